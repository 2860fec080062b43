#pragma once

#include "mathchannels/stringdoublelistmodel.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>
#include <QString>

// The editable properties of the user function selected in the setup dialog. The dialog edits
// the rows of `parameters` and `persistentVariables` in place; they are read back when the
// function is sent to the model.
class FunctionPropertiesPresenter : public QObject
{
    Q_OBJECT
    // Which function of the model's list these are, for the editors: a new serial is another
    // function, whatever its index.
    TV_PROPERTY(double, serial)
    TV_PROPERTY(QString, name)
    TV_PROPERTY(QString, code)
    TV_PROPERTY(QString, description)
    TV_READONLY_PROPERTY(StringDoubleListModel *, parameters)
    TV_READONLY_PROPERTY(StringDoubleListModel *, persistentVariables)
    TV_READONLY_PROPERTY(StringDoubleListModel *, errors)
    // The 0-based lines of the code that diagnostics point at, ascending, for the editor's
    // markers.
    TV_READONLY_PROPERTY(QList<int>, errorLines)
    TV_PROPERTY(bool, valid)

public:
    explicit FunctionPropertiesPresenter(QObject *parent = nullptr);
};
