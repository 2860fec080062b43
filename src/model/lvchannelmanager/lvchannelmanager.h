#pragma once

#include "channeldatabase.h"
#include "channelmanagercommon.h"
#include "channelproperties.h"
#include "legacyidmap.h"
#include "property.h"
#include "torvakid.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LogFile;

// Per open log (keyed by its full path and file name), a list of channel ids.
using FullPathAndFileNameToIdList = QMap<QString, QList<TorvakId>>;
// One user channel as the math-channel model hands it over.
using UserChannel = QPair<ChannelProperties, TorvakId>;
using VariableNameToId = QMap<QString, TorvakId>;

// The application's channel manager: one ChannelProperties definition for every channel the
// application can show, gathered from the channel database, the headers of the open logs, the
// user (math) channels and the two time-delta ids, and the id sets derived from them.
//
// It lives on the model worker thread, where every change happens. The query slots of
// ChannelManagerCommon (name, units, decPlaces, ...) and channelProperties() are also called
// from the GUI thread: they read an immutable snapshot of the definitions that each change
// replaces whole. Everything else belongs to the worker thread.
class LVChannelManager : public ChannelManagerCommon
{
    Q_OBJECT
    TV_READONLY_PROPERTY(QList<TorvakId>, allIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, databaseIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, selectedLogLoggedIds)
    TV_READONLY_PROPERTY(FullPathAndFileNameToIdList, allLogsLoggedlIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, atLeastOneLogLoggedIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, selectedLogSpecificlIds)
    TV_READONLY_PROPERTY(FullPathAndFileNameToIdList, allLogsSpecificlIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, userIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, hardCodedIds)
    TV_READONLY_PROPERTY(QList<TorvakId>, channelsWithAvailableDataInSelectedLog)
    TV_READONLY_PROPERTY(QList<TorvakId>, channelsWithAvailableDataInAtLeastOneLog)
    Q_PROPERTY(ChannelIdToProperties channelProperties READ channelProperties NOTIFY
                   channelPropertiesChanged)
    TV_READONLY_PROPERTY(QStringList, units)
    TV_READONLY_PROPERTY(QSet<TorvakId>, enumChannels)
    TV_READONLY_PROPERTY(EnumIntToText, enumIntToText)

public:
    explicit LVChannelManager(QObject *parent = nullptr);
    ~LVChannelManager() override;

    // The definitions as last published; safe to call from any thread.
    ChannelIdToProperties channelProperties() const;

    void populateFromLogFile(LogFile *logFile, const QString &fullPathAndFileName);
    void changeSelectedLog(const QString &fullPathAndFileName);
    void deleteLogChannels(const QString &fullPathAndFileName);

    // 1 and 2 give the time-delta ids 0x01010A91 and 0x01020A91; anything else gives 0.
    static TorvakId getPredefinedChannelId(int kind);
    LegacyIdMap legacyIdUpgradeMap() const { return m_legacyIdMap; }
    QString channelDescription(TorvakId id) const;

    // "User" followed by the name without the characters formulas cannot take.
    static QString makeUserVariableName(const QString &name);

    // User channels. Ids are 0x11000000 | counter; 0 when every counter value is taken.
    TorvakId getNextUserId();
    TorvakId getHighestUserId() const { return m_highestUserId; }
    void setHighestUserId(TorvakId id) { m_highestUserId = id.raw(); }
    TorvakId registerUserChannel(const ChannelProperties &properties);
    void registerUserChannels(const QList<UserChannel> &channels);
    void updateUserChannel(TorvakId id, const ChannelProperties &properties);
    void removeUserChannel(TorvakId id);

    // The variable names of all defined channels, for the formula compiler.
    std::set<std::string> getAllVariableNames() const;
    // The id of each name (0 for an unknown one), in the order of the names.
    QList<TorvakId> getIdsForVariableNames(std::vector<std::string> names) const;

signals:
    void channelPropertiesChanged(ChannelIdToProperties channelProperties);
    void channelsRefreshedFromFile();

public slots:
    QString name(TorvakId::Raw id) const override;
    QString variableName(TorvakId::Raw id) const override;
    QString displayValue(TorvakId::Raw id, const QVariant &value, bool convertUnits) const override;
    QString units(TorvakId::Raw id) const override;
    int decPlaces(TorvakId::Raw id) const override;
    double value(TorvakId::Raw id, double rawValue) const override;
    double rawValue(TorvakId::Raw id, double value) const override;
    AccessLevel::Level accessLevel(TorvakId::Raw id) const override;
    QByteArray getPreferencesDatabaseAsBytes() const override;
    void setPreferencesDatabaseFromBytes(const QByteArray &data) override;
    bool exportEnabled(TorvakId::Raw id) const override;

    void rebuildVariableNameIndex();

public:
    using ChannelManagerCommon::displayValue;

private:
    using Snapshot = std::shared_ptr<const ChannelIdToProperties>;

    void loadChannelDatabase();
    void refreshIdSets();
    // Makes the working definitions the ones every thread reads.
    void publishProperties();
    void publishAndNotify();
    Snapshot snapshot() const;
    std::optional<ChannelProperties> definition(TorvakId id) const;
    // Puts back the definition an open log gives `id`, the log registered last winning.
    void restoreLogDefinition(TorvakId id);

    // What each open log's header defines, kept so that a log's definition of an id can
    // return when a user channel with that id goes away.
    struct LogDefinitions
    {
        quint64 sequence = 0;
        ChannelIdToProperties channels;
    };
    QMap<QString, LogDefinitions> m_logDefinitions;
    quint64 m_logSequence = 0;

    // The worker thread's definitions; readers see them through m_snapshot.
    ChannelIdToProperties m_channelProperties;
    mutable std::mutex m_snapshotMutex;
    Snapshot m_snapshot;

    TorvakId::Raw m_highestUserId = 0;
    VariableNameToId m_variableNameToId;
    QString m_selectedLogFile;
    LegacyIdMap m_legacyIdMap;
};
