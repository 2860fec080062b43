#pragma once

#include "channels/channelproperties.h"
#include "channels/torvakid.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

// What the channel list models read of the logs presenter: the channels known to the open logs,
// which of them have data, their properties, and their values at the cursors. The logs
// presenter offers it through a thin adapter; tests give a stand-in. GUI thread only.
class ChannelDataSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Raw ids of every channel known to the open logs.
    virtual QList<TorvakId::Raw> allIds() const = 0;
    virtual QList<TorvakId::Raw> channelsWithAvailableDataInSelectedLog() const = 0;
    virtual QList<TorvakId::Raw> channelsWithAvailableDataInAtLeastOneLog() const = 0;
    // Default properties (empty texts, 3 decimal places) for a channel without an entry.
    virtual ChannelProperties channelProperties(TorvakId id) const = 0;
    // The channel's value at the cursor for each lap marker number from 0 to the highest in use,
    // NaN where that lap has none; empty when the channel has no cursor measurement.
    virtual QList<QVariant> cursorChannelValues(TorvakId id) const = 0;
    // The channel's change between the two cursors; 0 outside dual-cursor mode.
    virtual double cursorDeltaValue(TorvakId id) const = 0;
    virtual bool isEnumChannel(TorvakId::Raw id) const = 0;
    virtual QString enumChannelValue(TorvakId::Raw id, int value) const = 0;

Q_SIGNALS:
    void allIdsChanged();
    void channelsWithAvailableDataInSelectedLogChanged();
    void channelsWithAvailableDataInAtLeastOneLogChanged();
    void channelPropertiesChanged();
    void cursorMeasurementsChanged();
};
