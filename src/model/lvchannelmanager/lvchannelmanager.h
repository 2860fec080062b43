#pragma once

#include "channels/channeldatabase.h"
#include "channels/channelmanagercommon.h"
#include "channels/channelproperties.h"
#include "channels/legacyidmap.h"
#include "channels/torvakid.h"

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

// A read-only property whose getter reads the published snapshot, never the worker's state.
#define LV_PUBLISHED_PROPERTY(type, name)                                                          \
    Q_PROPERTY(type name READ name NOTIFY name##Changed)                                           \
public:                                                                                            \
    type name() const                                                                              \
    {                                                                                              \
        return published()->name;                                                                  \
    }                                                                                              \
    Q_SIGNAL void name##Changed(type name);                                                        \
                                                                                                   \
private:

// The application's channel manager: one ChannelProperties definition for every channel the
// application can show, gathered from the channel database, the headers of the open logs, the
// user (math) channels and the two time-delta ids, and the id sets derived from them.
//
// It lives on the model worker thread, where every change happens. QML reads its properties
// and calls its query slots on the GUI thread, and the channel property bindings call the
// queries too: everything they can reach reads an immutable snapshot of the definitions and
// id sets that each change replaces whole. The rest belongs to the worker thread.
class LVChannelManager : public ChannelManagerCommon
{
    Q_OBJECT
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, allIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, databaseIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, selectedLogLoggedIds)
    LV_PUBLISHED_PROPERTY(FullPathAndFileNameToIdList, allLogsLoggedlIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, atLeastOneLogLoggedIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, selectedLogSpecificlIds)
    LV_PUBLISHED_PROPERTY(FullPathAndFileNameToIdList, allLogsSpecificlIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, userIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, hardCodedIds)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, channelsWithAvailableDataInSelectedLog)
    LV_PUBLISHED_PROPERTY(QList<TorvakId>, channelsWithAvailableDataInAtLeastOneLog)
    LV_PUBLISHED_PROPERTY(ChannelIdToProperties, channelProperties)
    LV_PUBLISHED_PROPERTY(QStringList, units)
    LV_PUBLISHED_PROPERTY(QSet<TorvakId>, enumChannels)
    LV_PUBLISHED_PROPERTY(EnumIntToText, enumIntToText)

public:
    explicit LVChannelManager(QObject *parent = nullptr);
    ~LVChannelManager() override;

    // Worker thread: each stores the value and announces it when it differs.
    bool set_allIds(const QList<TorvakId> &value);
    bool set_units(const QStringList &value);
    bool set_enumChannels(const QSet<TorvakId> &value);
    bool set_enumIntToText(const EnumIntToText &value);

    void populateFromLogFile(const LogFile *logFile, const QString &fullPathAndFileName);
    void changeSelectedLog(const QString &fullPathAndFileName);
    // The log last given to changeSelectedLog; read on the thread that changes it.
    const QString &selectedLogFile() const { return m_selectedLogFile; }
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

Q_SIGNALS:
    void channelsRefreshedFromFile();

public Q_SLOTS:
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

public:
    using ChannelManagerCommon::displayValue;

private Q_SLOTS:
    // Worker thread only (it reads the worker's definitions), so QML cannot reach it.
    void rebuildVariableNameIndex();

private:
    // What every thread reads: the value of each property. Nothing in it shares data with the
    // worker's state, which the worker changes in place.
    struct Published
    {
        QList<TorvakId> allIds;
        QList<TorvakId> databaseIds;
        QList<TorvakId> selectedLogLoggedIds;
        FullPathAndFileNameToIdList allLogsLoggedlIds;
        QList<TorvakId> atLeastOneLogLoggedIds;
        QList<TorvakId> selectedLogSpecificlIds;
        FullPathAndFileNameToIdList allLogsSpecificlIds;
        QList<TorvakId> userIds;
        QList<TorvakId> hardCodedIds;
        QList<TorvakId> channelsWithAvailableDataInSelectedLog;
        QList<TorvakId> channelsWithAvailableDataInAtLeastOneLog;
        ChannelIdToProperties channelProperties;
        QStringList units;
        QSet<TorvakId> enumChannels;
        EnumIntToText enumIntToText;
    };
    using Snapshot = std::shared_ptr<const Published>;

    void loadChannelDatabase();
    void refreshIdSets();
    Snapshot published() const;
    void publish(Snapshot next);
    // Copies the worker's definitions into `next` when they changed since the last copy.
    void takeDefinitions(Published &next);
    // Publishes a change of the definitions alone and announces it.
    void publishDefinitions();
    template <typename T>
    bool publishValue(T Published::*field, const T &value, void (LVChannelManager::*notify)(T));
    void define(TorvakId id, const ChannelProperties &properties);
    std::optional<ChannelProperties> definition(TorvakId id) const;
    // Puts back the definition an open log gives `id`, the log registered last winning.
    void restoreLogDefinition(TorvakId id);
    // Ids that `before` defined and `after` does not go back to another open log's definition.
    void restoreDroppedDefinitions(const ChannelIdToProperties &before,
                                   const ChannelIdToProperties &after);

    // What each open log's header defines, kept so that a log's definition of an id can
    // return when a user channel with that id goes away.
    struct LogDefinitions
    {
        quint64 sequence = 0;
        ChannelIdToProperties channels;
    };
    QMap<QString, LogDefinitions> m_logDefinitions;
    quint64 m_logSequence = 0;

    // The worker thread's definitions and the sources of the id sets; readers see them
    // through m_snapshot.
    ChannelIdToProperties m_channelProperties;
    bool m_definitionsChanged = false;
    QList<TorvakId> m_databaseIds;
    QList<TorvakId> m_hardCodedIds;
    QList<TorvakId> m_userIds;
    FullPathAndFileNameToIdList m_allLogsLoggedlIds;
    FullPathAndFileNameToIdList m_allLogsSpecificlIds;

    mutable std::mutex m_snapshotMutex;
    Snapshot m_snapshot;

    TorvakId::Raw m_highestUserId = 0;
    VariableNameToId m_variableNameToId;
    QString m_selectedLogFile;
    LegacyIdMap m_legacyIdMap;
};
