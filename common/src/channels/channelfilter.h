#pragma once

#include <QObject>

// A placeholder the data logger owns for choosing channels; it has no behaviour yet.
class ChannelFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};
