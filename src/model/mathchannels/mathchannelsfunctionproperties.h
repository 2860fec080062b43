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

    // Every field but the diagnostics; numbers compare NaN equal to NaN.
    friend bool operator==(const MathChannelsFunctionProperties &a,
                           const MathChannelsFunctionProperties &b);

    // Fills this record from a function object; false, and nothing changed, when the object's
    // "object" tag is not "MathChannelsFunctionProperties".
    bool fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    QString debugString() const;
};

Q_DECLARE_METATYPE(MathChannelsFunctionProperties)
