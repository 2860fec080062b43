#pragma once

#include "channels/torvakid.h"

#include <QMap>
#include <QString>

// Everything the device channel manager knows about one fixed or user channel or event: the
// database's description, the user's overrides and the values derived from both. The channel
// list models read these records in place from the manager's lists.
struct ChannelDefinition
{
    TorvakId id;
    QString name;
    QString abbreviation;
    // Units of the stored values, and the display units chosen from the user's override.
    quint32 baseUnitsId = 0;
    quint32 unitsId = 0;
    quint32 overrideUnitsId = 0;
    QString baseUnits;
    QString units;
    QString quantity;
    bool isEvent = false;
    bool isString = false;
    bool isRuntime = true;
    QString category;
    QString color;
    // decPlaces is defaultDecPlaces adjusted to the display units; values are shown with
    // decPlaces + decPlacesOffset digits, the offset being the user's.
    int defaultDecPlaces = 0;
    int decPlaces = 0;
    int decPlacesOffset = 0;
    double displayMin = 0;
    double displayMax = 100;
    double warningMin = 0;
    double warningMax = 100;
    bool neverStale = false;
    bool interpolate = false;
    // The override wins when it is not 0; the time constant follows the effective frequency.
    double lowpassFrequencyHz = 0;
    double lowpassFrequencyOverrideHz = 0;
    double effectiveLowpassFrequencyHz = 0;
    double lowpassTimeConstant = 0;
    QString variableName;
    // Implicitly shared, so copies of a record share the value texts.
    QMap<int, QString> enumValues;
    int accessLevel = 0; // an AccessLevel::Level value
};
