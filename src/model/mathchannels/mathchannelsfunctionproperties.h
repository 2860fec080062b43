#pragma once

#include "mathchannels/stringdoubleitem.h"
#include "mathchannels/usercodediagnostic.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// One user function: a named piece of code with inputs and state variables that formulas call.
struct MathChannelsFunctionProperties
{
    QString name;
    QString code;
    QString description;
    // The inputs in call order; each item's text is an input's name.
    QList<StringDoubleItem> parameters;
    // The state variables: each item holds a name and an initial value.
    QList<StringDoubleItem> persistentVariables;
    QList<UserCodeDiagnostic> diagnostics;
    // Which function of this run the record stands for, given by the model when the function
    // joins its list and carried by every copy: an edit sent by list index is recognised as
    // stale when a removal has moved another function to that index. Never stored.
    quint64 serial = 0;

    // Every field but the diagnostics and the serial; numbers compare NaN equal to NaN.
    friend bool operator==(const MathChannelsFunctionProperties &a,
                           const MathChannelsFunctionProperties &b);

    // Fills this record from a function object; false, and nothing changed, when the object's
    // "object" tag is not "MathChannelsFunctionProperties".
    bool fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    QString debugString() const;
};

Q_DECLARE_METATYPE(MathChannelsFunctionProperties)
