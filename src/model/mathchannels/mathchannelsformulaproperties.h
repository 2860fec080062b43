#pragma once

#include "channels/torvakid.h"
#include "mathchannels/usercodediagnostic.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// One formula: the code that yields one computed channel, and that channel's display settings.
// The id is the user channel that carries the formula's values.
struct MathChannelsFormulaProperties
{
    TorvakId id;
    QString name;
    QString code;
    QString units;
    QColor color;
    int decPlaces = 3;
    double displayMin = 0.0;
    double displayMax = 0.0;
    double warningMin = 0.0;
    double warningMax = 0.0;
    bool interpolate = true;
    // Seconds between two computed samples.
    double sampleIntervalS = 0.02;
    // What the last compile (and evaluations since) reported about this formula; never stored.
    QList<UserCodeDiagnostic> diagnostics;

    // Every field but the diagnostics. Numbers compare as values, NaN equal to NaN: a formula
    // read without limits must equal itself, or every resend of an unchanged formula would be
    // saved, compiled and announced again.
    friend bool operator==(const MathChannelsFormulaProperties &a,
                           const MathChannelsFormulaProperties &b);

    // Fills this record from a formula object; false, and nothing changed, when the object's
    // "object" tag is not "MathChannelsFormulaProperties". Missing or mistyped values take the
    // reading defaults: decimal places 0, limits NaN, interpolate true, interval 0.02 s.
    bool fromJson(const QJsonObject &object);
    // Every field but the diagnostics; numbers that are not finite are written as null, and a
    // colour that is not set as an empty text.
    QJsonObject toJson() const;
    QString debugString() const;
};

Q_DECLARE_METATYPE(MathChannelsFormulaProperties)
