/*
 * Merges channel definitions and id lists from the channel database, the registered logs, two
 * fixed ids and the user's channels, and publishes them as immutable snapshots. Changes are first
 * made in working members such as m_channelProperties and m_userIds, which no lock guards, so
 * calls that touch them must not overlap. refreshIdSets(), publishDefinitions() or publishValue()
 * then copies them into a new Published object, swaps it in under the mutex and emits the signals.
 * Lookups such as name() and units() read the snapshot through definition(), while the variable
 * name lookups read the working maps directly.
 */
#include "lvchannelmanager/lvchannelmanager.h"

#include "logfile/logfile.h"
#include "qtutil/property.h"

#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <bitset>

namespace {

// User ids run from 0x11000000 to 0x1100FFFF: the low 16 bits are the counter, the rest is fixed.
constexpr TorvakId::Raw userIdBase = 0x11000000;
constexpr TorvakId::Raw userCounterMask = 0xFFFF;

// Current-numbering ids first, then legacy ones; by raw value within each group.
bool channelListLess(TorvakId a, TorvakId b)
{
    if (a.version() != b.version())
        return a.version() > b.version();
    return a.raw() < b.raw();
}

QList<TorvakId> distinctInChannelListOrder(QList<TorvakId> ids)
{
    // Equal ids must be adjacent here, because std::unique only drops neighbouring duplicates.
    std::sort(ids.begin(), ids.end(), channelListLess);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The result is in the default order of TorvakId, which the std::binary_search in refreshIdSets()
// depends on.
QList<TorvakId> distinctAscending(QList<TorvakId> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A copy with data of its own, not an implicitly shared one: Qt decides whether shared data
// may be changed in place with a relaxed read of its reference count, which does not order the
// worker's change after another thread's last use of a copy.
template <typename T> T detached(T value)
{
    value.detach();
    return value;
}

// Detaching only the outer map would copy its list objects, which would go on sharing their
// elements with the working map, so each list is detached by itself. Being no template, this
// overload is preferred for this type.
FullPathAndFileNameToIdList detached(const FullPathAndFileNameToIdList &lists)
{
    FullPathAndFileNameToIdList copy;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it)
        copy.insert(it.key(), detached(it.value()));
    return copy;
}

} // namespace

LVChannelManager::LVChannelManager(QObject *parent)
    : ChannelManagerCommon(parent), m_snapshot(std::make_shared<const Published>())
{
    // Direct: the index must be current before any caller looks a name up again.
    connect(this, &LVChannelManager::channelPropertiesChanged, this,
            &LVChannelManager::rebuildVariableNameIndex, Qt::DirectConnection);
    // Both the connection above and these ids must be in place before loadChannelDatabase(): its
    // refreshIdSets() merges the ids into the published lists, and the signal it emits builds the
    // variable name index.
    m_hardCodedIds = {getPredefinedChannelId(1), getPredefinedChannelId(2)};
    publishValue(&Published::hardCodedIds, m_hardCodedIds, &LVChannelManager::hardCodedIdsChanged);
    loadChannelDatabase();
}

LVChannelManager::~LVChannelManager() = default;

void LVChannelManager::loadChannelDatabase()
{
    m_databaseIds.clear();
    // With this variable set, m_databaseIds stays empty, so populateFromLogFile() takes the
    // definition of each channel from the log header.
    if (!qEnvironmentVariableIsEmpty("TORVAK_ONLY_FILE_CHANNELS"))
        return;
    const std::optional<ChannelDatabaseContents> database =
        readChannelDatabase(channelDatabasePath());
    if (!database)
        return;
    for (auto it = database->channels.cbegin(); it != database->channels.cend(); ++it)
        define(it.key(), it.value());
    // Must be in ascending order, since populateFromLogFile() searches this list with
    // std::binary_search.
    m_databaseIds = database->channels.keys();
    m_legacyIdMap = database->legacyIds;
    refreshIdSets();
    set_units(database->units);
    set_enumChannels(database->enumChannels);
    set_enumIntToText(database->enumIntToText);
}

// The lock covers only the copying of the pointer. The caller's copy keeps that snapshot alive and
// unchanged while later ones are published. Writers start from this snapshot and publish a changed
// copy, so two of them at once would lose one change.
LVChannelManager::Snapshot LVChannelManager::published() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void LVChannelManager::publish(Snapshot next)
{
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot.swap(next);
    // `next` now holds the previous snapshot, released by the caller outside the lock.
}

// Replaces any earlier definition of the id, but only in the working map. Snapshot readers see it
// after the next refreshIdSets() or publishDefinitions().
void LVChannelManager::define(TorvakId id, const ChannelProperties &properties)
{
    m_channelProperties.insert(id, properties);
    m_definitionsChanged = true;
}

// `next` must start as a copy of the current snapshot: when nothing was defined or removed since
// the last call, it simply keeps that snapshot's map and the deep copy is saved.
void LVChannelManager::takeDefinitions(Published &next)
{
    if (!m_definitionsChanged)
        return;
    next.channelProperties = detached(m_channelProperties);
    m_definitionsChanged = false;
}

// For edits that leave every id list as it was; anything that adds or removes ids has to go
// through refreshIdSets().
void LVChannelManager::publishDefinitions()
{
    auto next = std::make_shared<Published>(*published());
    takeDefinitions(*next);
    publish(next);
    Q_EMIT channelPropertiesChanged(next->channelProperties);
}

template <typename T>
bool LVChannelManager::publishValue(T Published::*field, const T &value,
                                    void (LVChannelManager::*notify)(T))
{
    const Snapshot current = published();
    // An equal value publishes nothing and emits nothing, so setting the same value repeatedly
    // does not wake receivers.
    if (qtutil::propertyEquals((*current).*field, value))
        return false;
    auto next = std::make_shared<Published>(*current);
    (*next).*field = detached(value);
    publish(next);
    Q_EMIT(this->*notify)((*next).*field);
    return true;
}

bool LVChannelManager::set_allIds(const QList<TorvakId> &value)
{
    return publishValue(&Published::allIds, value, &LVChannelManager::allIdsChanged);
}

bool LVChannelManager::set_units(const QStringList &value)
{
    return publishValue(&Published::units, value, &LVChannelManager::unitsChanged);
}

bool LVChannelManager::set_enumChannels(const QSet<TorvakId> &value)
{
    return publishValue(&Published::enumChannels, value, &LVChannelManager::enumChannelsChanged);
}

bool LVChannelManager::set_enumIntToText(const EnumIntToText &value)
{
    return publishValue(&Published::enumIntToText, value, &LVChannelManager::enumIntToTextChanged);
}

std::optional<ChannelProperties> LVChannelManager::definition(TorvakId id) const
{
    // The local pointer keeps the map alive while the iterator is in use, even if another snapshot
    // is published meanwhile. The result is a copy and may outlive both.
    const Snapshot current = published();
    const auto it = current->channelProperties.constFind(id);
    if (it == current->channelProperties.constEnd())
        return std::nullopt;
    return *it;
}

// One snapshot holds the whole refresh, so a reader never sees id sets from before it next to
// definitions from after it; the signals then follow in their fixed order, each carrying the
// value its getter now returns.
void LVChannelManager::refreshIdSets()
{
    const Snapshot previous = published();
    auto next = std::make_shared<Published>(*previous);

    // The selected path may name a log that is not registered yet or no longer is; the
    // selected-log lists are then empty until populateFromLogFile() registers it.
    const bool haveSelected =
        !m_selectedLogFile.isEmpty() && m_allLogsLoggedlIds.contains(m_selectedLogFile);
    next->selectedLogLoggedIds =
        haveSelected ? detached(m_allLogsLoggedlIds.value(m_selectedLogFile)) : QList<TorvakId>();

    // A channel appears once in a list a user picks from, whichever sources provide it.
    QList<TorvakId> inAnyLog = m_userIds + m_hardCodedIds;
    for (const QList<TorvakId> &ids : std::as_const(m_allLogsLoggedlIds))
        inAnyLog += ids;
    // User and hard-coded channels count as available even with no log selected.
    next->channelsWithAvailableDataInSelectedLog =
        distinctInChannelListOrder(m_userIds + m_hardCodedIds + next->selectedLogLoggedIds);
    next->channelsWithAvailableDataInAtLeastOneLog = distinctInChannelListOrder(inAnyLog);

    const bool haveSelectedSpecific =
        !m_selectedLogFile.isEmpty() && m_allLogsSpecificlIds.contains(m_selectedLogFile);
    next->selectedLogSpecificlIds = haveSelectedSpecific
                                        ? detached(m_allLogsSpecificlIds.value(m_selectedLogFile))
                                        : QList<TorvakId>();

    // Ascending raw order, so that the list is the same from run to run and only changes
    // when its content does.
    QList<TorvakId> all = m_databaseIds + m_hardCodedIds + m_userIds;
    for (const QList<TorvakId> &ids : std::as_const(m_allLogsSpecificlIds))
        all += ids;
    all = distinctAscending(all);
    // `next` began as a copy of the previous snapshot, so an unchanged list is left as it is and
    // allIdsChanged is not emitted.
    const bool allIdsDiffer = !qtutil::propertyEquals(previous->allIds, all);
    if (allIdsDiffer)
        next->allIds = all;
    // An id that has left every source loses its definition. When the only log naming a channel is
    // removed, for example, the channel is in previous->allIds but not in `all`, and is erased
    // here. This has to come before takeDefinitions(), or the snapshot would still contain it.
    for (TorvakId id : previous->allIds) {
        if (!std::binary_search(all.cbegin(), all.cend(), id) && m_channelProperties.remove(id))
            m_definitionsChanged = true;
    }

    next->databaseIds = detached(m_databaseIds);
    next->hardCodedIds = detached(m_hardCodedIds);
    next->userIds = detached(m_userIds);
    next->allLogsLoggedlIds = detached(m_allLogsLoggedlIds);
    next->allLogsSpecificlIds = detached(m_allLogsSpecificlIds);
    takeDefinitions(*next);
    publish(next);

    Q_EMIT channelsWithAvailableDataInSelectedLogChanged(
        next->channelsWithAvailableDataInSelectedLog);
    Q_EMIT channelsWithAvailableDataInAtLeastOneLogChanged(
        next->channelsWithAvailableDataInAtLeastOneLog);
    Q_EMIT selectedLogLoggedIdsChanged(next->selectedLogLoggedIds);
    Q_EMIT selectedLogSpecificlIdsChanged(next->selectedLogSpecificlIds);
    if (allIdsDiffer)
        Q_EMIT allIdsChanged(next->allIds);
    // Receivers on other threads get the published map, which nothing changes any more.
    Q_EMIT channelPropertiesChanged(next->channelProperties);
}

void LVChannelManager::populateFromLogFile(const LogFile *logFile,
                                           const QString &fullPathAndFileName)
{
    if (!logFile)
        return;
    const api::LogFileHeader header = logFile->header();
    LogDefinitions definitions;
    // Grows with each registration, so that restoreLogDefinition() can tell which of several logs
    // defining an id was registered last.
    definitions.sequence = ++m_logSequence;
    for (const api::LogChannelInfo &info : header.channelinfo()) {
        const TorvakId id = info.id();
        // Database channels keep their database definition and are not counted as specific to this
        // log.
        if (std::binary_search(m_databaseIds.cbegin(), m_databaseIds.cend(), id))
            continue;
        ChannelProperties p;
        QString name = fromUtf8(info.name()).trimmed();
        // The suffix is added before the variable name is derived, so it enters that name as well
        // and helps to keep a legacy channel apart from a current one with the same name.
        if (id.version() == 0)
            name += legacyNameSuffix;
        p.set_name(name);
        p.set_units(fromUtf8(info.units()).trimmed());
        p.set_interpolate(true);
        p.set_variableName(makeUserVariableName(name).trimmed());
        definitions.channels.insert(id, p);
    }

    // The first map takes all the ids the log reports, the second only those the database does not
    // define. refreshIdSets() builds the availability lists from the first and allIds from the
    // second.
    m_allLogsLoggedlIds.insert(fullPathAndFileName, logFile->channelIds());
    m_allLogsSpecificlIds.insert(fullPathAndFileName, definitions.channels.keys());
    for (auto it = definitions.channels.cbegin(); it != definitions.channels.cend(); ++it) {
        // A user's math channel keeps its own definition, whatever a log file calls the id.
        if (!m_userIds.contains(it.key()))
            define(it.key(), it.value());
    }
    // The same log registered again (its file changed) may no longer name some ids.
    const LogDefinitions replaced = m_logDefinitions.take(fullPathAndFileName);
    m_logDefinitions.insert(fullPathAndFileName, definitions);
    restoreDroppedDefinitions(replaced.channels, definitions.channels);
    refreshIdSets();
    Q_EMIT channelsRefreshedFromFile();
}

// The path is kept even if no such log is registered, and takes effect when one is registered
// under it.
void LVChannelManager::changeSelectedLog(const QString &fullPathAndFileName)
{
    m_selectedLogFile = fullPathAndFileName;
    refreshIdSets();
}

void LVChannelManager::deleteLogChannels(const QString &fullPathAndFileName)
{
    m_allLogsLoggedlIds.remove(fullPathAndFileName);
    m_allLogsSpecificlIds.remove(fullPathAndFileName);
    // Taken out before the restore, so that the closed log's own definitions cannot be chosen
    // again. The empty second argument below marks all its ids as dropped.
    const LogDefinitions closed = m_logDefinitions.take(fullPathAndFileName);
    restoreDroppedDefinitions(closed.channels, {});
    refreshIdSets();
}

void LVChannelManager::restoreDroppedDefinitions(const ChannelIdToProperties &before,
                                                 const ChannelIdToProperties &after)
{
    // An id that another open log defines too goes back to that log's definition.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // User channels are skipped because their definition does not come from a log and must
        // survive the log's closing.
        if (!after.contains(it.key()) && !m_userIds.contains(it.key()))
            restoreLogDefinition(it.key());
    }
}

// The log with the highest sequence wins. If no log defines the id, the working definition stays,
// and the next refreshIdSets() erases it should no source list the id any more.
void LVChannelManager::restoreLogDefinition(TorvakId id)
{
    const ChannelProperties *latest = nullptr;
    quint64 latestSequence = 0;
    for (const LogDefinitions &log : std::as_const(m_logDefinitions)) {
        const auto it = log.channels.constFind(id);
        if (it != log.channels.constEnd() && log.sequence > latestSequence) {
            latest = &it.value();
            latestSequence = log.sequence;
        }
    }
    if (latest)
        define(id, *latest);
}

TorvakId LVChannelManager::getPredefinedChannelId(int kind)
{
    switch (kind) {
    case 1:
        return TorvakId(0x01010A91);
    case 2:
        return TorvakId(0x01020A91);
    default:
        return TorvakId();
    }
}

QString LVChannelManager::channelDescription(TorvakId id) const
{
    const std::optional<ChannelProperties> p = definition(id);
    return QStringLiteral("ID : %1 ").arg(id.raw()) + (p ? p->name() : QStringLiteral("???"));
}

QString LVChannelManager::makeUserVariableName(const QString &name)
{
    static const QRegularExpression removed(QStringLiteral("[ *./():<>\\\\]"));
    QString variable = name;
    // This replacement must come first, or the plus sign inside would turn into "Pos". "Brake Bias
    // (-/+) %" becomes "UserBrakeBiasPercent". Different names can give the same result, as "A-B"
    // and "AB" both give "UserAB"; rebuildVariableNameIndex() settles which id such a name finds.
    variable.replace(QStringLiteral("(-/+)"), QString())
        .replace(QStringLiteral("+"), QStringLiteral("Pos"))
        .replace(QStringLiteral("-"), QString())
        .replace(QStringLiteral("%"), QStringLiteral("Percent"))
        .replace(QStringLiteral("&"), QStringLiteral("And"))
        .replace(QStringLiteral("#"), QStringLiteral("Num"));
    variable.remove(removed);
    return QStringLiteral("User") + variable;
}

TorvakId LVChannelManager::getNextUserId()
{
    // Counters whose id some source already uses: a new channel must not take over another
    // channel's definition or data when the counter comes round again.
    std::bitset<userCounterMask + 1> used;
    const auto mark = [&used](TorvakId id) {
        // Ids outside the user range are ignored, which also keeps the index within the bitset.
        if ((id.raw() & ~userCounterMask) == userIdBase)
            used.set(id.raw() & userCounterMask);
    };
    for (TorvakId id : std::as_const(m_userIds))
        mark(id);
    const ChannelIdToProperties &defined = m_channelProperties;
    // The map is sorted by id, so the walk starts at the first possible user id and stops after
    // the last instead of visiting every channel.
    for (auto it = defined.lowerBound(TorvakId(userIdBase));
         it != defined.cend() && it.key().raw() <= (userIdBase | userCounterMask); ++it)
        mark(it.key());
    for (const QList<TorvakId> &ids : std::as_const(m_allLogsLoggedlIds)) {
        for (TorvakId id : ids)
            mark(id);
    }

    const TorvakId::Raw counter = m_highestUserId & userCounterMask;
    // Tries each of the 65,536 counters once, starting after the last one given out and ending
    // with that one itself. From 0x11000005 the order is 6 up to 0xFFFF, then 0 up to 5.
    for (TorvakId::Raw step = 1; step <= userCounterMask + 1; ++step) {
        const TorvakId::Raw next = (counter + step) & userCounterMask;
        if (!used.test(next)) {
            m_highestUserId = userIdBase | next;
            return TorvakId(m_highestUserId);
        }
    }
    // All counters are taken; registerUserChannel() recognises this result by its raw value of 0.
    return TorvakId();
}

TorvakId LVChannelManager::registerUserChannel(const ChannelProperties &properties)
{
    const TorvakId id = getNextUserId();
    if (id.raw() == 0) {
        qWarning() << "No free user channel id: the channel" << properties.name()
                   << "is not registered";
        return id;
    }
    m_userIds.append(id);
    define(id, properties);
    refreshIdSets();
    // refreshIdSets() publishes the user ids without announcing them, so the signal is emitted
    // here, once the getter returns the new list.
    Q_EMIT userIdsChanged(published()->userIds);
    return id;
}

void LVChannelManager::registerUserChannels(const QList<UserChannel> &channels)
{
    // A store may restore thousands of channels: look registrations up in a set.
    QSet<TorvakId> registered(m_userIds.cbegin(), m_userIds.cend());
    for (const UserChannel &channel : channels) {
        const TorvakId id = channel.second;
        if (!id.isUser())
            continue;
        // Moves the starting point for new ids past the restored ones: with the highest at
        // 0x11000003, restoring 0x11000007 makes the search begin at 0x11000008.
        if ((id.raw() & userCounterMask) > (m_highestUserId & userCounterMask))
            m_highestUserId = id.raw();
        if (!registered.contains(id)) {
            registered.insert(id);
            m_userIds.append(id);
        }
        // Runs for ids already registered too, so when an id occurs twice the last definition
        // holds while the id is listed once.
        define(id, channel.first);
    }
    // One refresh after the loop publishes the whole batch in a single snapshot, instead of
    // rebuilding all lists for each channel.
    refreshIdSets();
    Q_EMIT userIdsChanged(published()->userIds);
}

void LVChannelManager::updateUserChannel(TorvakId id, const ChannelProperties &properties)
{
    if (!m_userIds.contains(id))
        return;
    define(id, properties);
    publishDefinitions();
}

void LVChannelManager::removeUserChannel(TorvakId id)
{
    // The id has to leave m_userIds before the refresh, or it would still count as present. A log
    // that defines the same id then supplies its definition again.
    m_userIds.removeAll(id);
    restoreLogDefinition(id);
    refreshIdSets();
    Q_EMIT userIdsChanged(published()->userIds);
}

// Reads the working map, not the signal's argument, and runs on the thread that emits the signal.
void LVChannelManager::rebuildVariableNameIndex()
{
    m_variableNameToId.clear();
    // Ascending ids: where channels share a name the largest id wins, so a legacy id that
    // copied its current id's variable name resolves to the current id.
    for (auto it = m_channelProperties.cbegin(); it != m_channelProperties.cend(); ++it) {
        if (it.key().raw() == 0 || it.value().variableName().isEmpty())
            continue;
        m_variableNameToId.insert(it.value().variableName(), it.key());
    }
}

// Channels without a variable name are not filtered out, so the set may contain one empty string.
// Shared names appear once.
std::set<std::string> LVChannelManager::getAllVariableNames() const
{
    std::set<std::string> names;
    for (const ChannelProperties &p : m_channelProperties)
        names.insert(p.variableName().toStdString());
    return names;
}

QList<TorvakId> LVChannelManager::getIdsForVariableNames(std::vector<std::string> names) const
{
    QList<TorvakId> ids;
    ids.reserve(qsizetype(names.size()));
    // The result has one id per name in the same order, so callers can match them by position; an
    // unknown name gives a default TorvakId.
    for (const std::string &name : names)
        ids.append(m_variableNameToId.value(fromUtf8(name)));
    return ids;
}

// An id without a definition is shown as its decimal number, with the legacy suffix when its
// version is 0.
QString LVChannelManager::name(TorvakId::Raw id) const
{
    if (const std::optional<ChannelProperties> p = definition(id))
        return p->name();
    QString text = QString::number(id);
    if (TorvakId(id).version() == 0)
        text += legacyNameSuffix;
    return text;
}

QString LVChannelManager::variableName(TorvakId::Raw id) const
{
    const std::optional<ChannelProperties> p = definition(id);
    return p ? p->variableName() : QStringLiteral("---");
}

// An unknown id has 0 decimal places, so 12.7 is shown as "13". A value that cannot be converted
// to a number is shown as zero.
QString LVChannelManager::displayValue(TorvakId::Raw id, const QVariant &value, bool) const
{
    // Values are stored in display units here, so there is nothing to convert.
    return QString::number(value.toDouble(), 'f', decPlaces(id));
}

QString LVChannelManager::units(TorvakId::Raw id) const
{
    const std::optional<ChannelProperties> p = definition(id);
    return p ? p->units() : QStringLiteral("---");
}

int LVChannelManager::decPlaces(TorvakId::Raw id) const
{
    const std::optional<ChannelProperties> p = definition(id);
    return p ? p->decPlaces() : 0;
}

// Returns its input, as rawValue() does, so converting in one direction and back changes nothing.
// Altering one of them requires the inverse change in the other.
double LVChannelManager::value(TorvakId::Raw, double rawValue) const
{
    return rawValue;
}

double LVChannelManager::rawValue(TorvakId::Raw, double value) const
{
    return value;
}

AccessLevel::Level LVChannelManager::accessLevel(TorvakId::Raw) const
{
    // The application shows every channel it knows to everyone.
    return AccessLevel::Level::All;
}

QByteArray LVChannelManager::getPreferencesDatabaseAsBytes() const
{
    return {};
}

void LVChannelManager::setPreferencesDatabaseFromBytes(const QByteArray &) {}

bool LVChannelManager::exportEnabled(TorvakId::Raw) const
{
    return false;
}
