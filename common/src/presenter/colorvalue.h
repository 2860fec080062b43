#pragma once

#include "qtutil/property.h"

#include <QColor>
#include <QObject>

// Holds one colour, so that a colour edit field has a single owner of the value it edits
// instead of a two-way binding between the field and its user.
class ColorValue : public QObject
{
    Q_OBJECT
    TV_PROPERTY(QColor, value)

public:
    explicit ColorValue(QObject *parent = nullptr) : QObject(parent) {}
};
