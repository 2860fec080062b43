/*
 * Keeps the samples of the listed channels in memory and cuts out the stretch to draw for an
 * interval. Samples arrive in one of three ways: during a log sweep through reset, inspect and
 * finish, ready-made through takeSweep, or by a query in reloadChannelsFromLogFile, which runs
 * whenever the id list changes. All three fill m_store, while m_storeLog notes which log it
 * belongs to, so a reload reads just the channels still lacking. Computed samples of math channels
 * are laid over the same store.
 */
#include "logdata/fullfidelitybarsloader.h"

#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

namespace {

bool laterThan(double time, const SimpleResult &sample)
{
    return time < sample.x;
}

} // namespace

FullFidelityBarsLoader::FullFidelityBarsLoader(QObject *parent, MathChannels *mathChannels)
    : QObject(parent), m_mathChannels(mathChannels)
{
    // Setting a different id list thus triggers the reload by itself; set_logFile only announces
    // the new log and leaves the store alone.
    connect(this, &FullFidelityBarsLoader::fullFidelityIdsChanged, this,
            &FullFidelityBarsLoader::reloadChannelsFromLogFile);
}

ChannelIDToSimpleResults FullFidelityBarsLoader::fullFidelityData() const
{
    ChannelIDToSimpleResults data;
    for (auto it = m_store.cbegin(); it != m_store.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

bool FullFidelityBarsLoader::set_logFile(const SharedLogFile &logFile)
{
    if (m_logFile.lock() == logFile)
        return false;
    m_logFile = logFile;
    Q_EMIT logFileChanged(logFile);
    return true;
}

bool FullFidelityBarsLoader::set_fullFidelityIds(const QList<TorvakId> &ids)
{
    if (!qtutil::assignIfChanged(m_fullFidelityIds, ids))
        return false;
    Q_EMIT fullFidelityIdsChanged(m_fullFidelityIds);
    return true;
}

void FullFidelityBarsLoader::reset()
{
    m_store.clear();
    // An entry per listed id, even an empty one, is what lets inspect() accept that channel;
    // messages of other ids find none and are dropped.
    for (TorvakId id : std::as_const(m_fullFidelityIds))
        m_store.insert(id, {});
    // With the log noted here, a later reload for the same log finds these channels held and does
    // not read them again.
    m_storeLog = m_logFile;
}

void FullFidelityBarsLoader::inspect(const LogMessage &message, const uchar *)
{
    if (m_store.isEmpty())
        return;
    const auto it = m_store.find(TorvakId(message.id()));
    if (it != m_store.end())
        it->append({message.time(), message.value()});
}

void FullFidelityBarsLoader::finish(const LogMessage &, const uchar *)
{
    squeeze();
}

bool FullFidelityBarsLoader::takeSweep(const SweptSamples &samples)
{
    // Equal size plus every id present means the same set of channels; the QSet keeps an id listed
    // twice from spoiling the count. On a mismatch the store is untouched.
    if (samples.size() !=
        QSet<TorvakId>(m_fullFidelityIds.cbegin(), m_fullFidelityIds.cend()).size())
        return false;
    for (TorvakId id : std::as_const(m_fullFidelityIds)) {
        if (!samples.contains(id))
            return false;
    }
    m_store = samples;
    m_storeLog = m_logFile;
    return true;
}

void FullFidelityBarsLoader::squeeze()
{
    // Lists grown sample by sample hold up to twice their samples.
    for (QList<SimpleResult> &samples : m_store)
        samples.squeeze();
}

void FullFidelityBarsLoader::reloadChannelsFromLogFile()
{
    const SharedLogFile log = logFile();
    if (!log || !log->isOpen()) {
        m_store.clear();
        m_storeLog.reset();
        for (TorvakId id : std::as_const(m_fullFidelityIds))
            m_store.insert(id, {});
        Q_EMIT fullFidelityDataChanged(fullFidelityData());
        return;
    }
    // Samples of another log must not survive under the same ids, or the loop below would take
    // those channels as read.
    if (m_storeLog.lock() != log) {
        m_store.clear();
        m_storeLog = log;
    }
    // Channels that left the list are dropped; the others are kept, whatever they hold: what
    // was read of a channel (perhaps nothing) is all the log has of it.
    const QSet<TorvakId> listed(m_fullFidelityIds.cbegin(), m_fullFidelityIds.cend());
    m_store.removeIf([&](const auto &entry) { return !listed.contains(entry.key()); });
    // A channel the log has no message of needs no pass over the log (math channels among
    // them, which the math-channel store fills).
    const QList<TorvakId> logged = log->channelIds();
    QList<TorvakId> toRead;
    for (TorvakId id : std::as_const(m_fullFidelityIds)) {
        if (m_store.contains(id))
            continue;
        // The entry goes in before reading, so an id listed twice is queried once and a channel
        // without messages is not looked for next time.
        m_store.insert(id, {});
        // The binary search relies on channelIds() being in ascending order.
        if (std::binary_search(logged.cbegin(), logged.cend(), id))
            toRead.append(id);
    }

    if (toRead.isEmpty()) {
        addAllMathChannelValues(false);
        qDebug() << "FullFidelityBarsLoader::reloadChannelsFromLogFile skipped (inspector already "
                    "populated) for"
                 << m_fullFidelityIds.size() << "channels";
        Q_EMIT fullFidelityDataChanged(fullFidelityData());
        return;
    }

    QElapsedTimer timer;
    timer.start();
    MultiChannelQuery query(toRead, log.get(), double(log->firstRecordTimestamp()),
                            double(log->lastRecordTimestamp()));
    // The lists of toRead only: the lists already held are neither read nor detached.
    QHash<TorvakId, QList<SimpleResult> *> reading;
    // Every entry exists by now, so taking these addresses inserts nothing that could move the
    // lists already pointed to.
    for (TorvakId id : std::as_const(toRead))
        reading.insert(id, &m_store[id]);
    while (const std::optional<ChannelSample> s = query.next()) {
        if (QList<SimpleResult> *samples = reading.value(s->first))
            samples->append(s->second);
    }
    for (QList<SimpleResult> *samples : std::as_const(reading))
        samples->squeeze();
    // False, since the signal follows below and listeners get one update with logged and computed
    // samples together.
    addAllMathChannelValues(false);
    qDebug() << "FullFidelityBarsLoader::reloadChannelsFromLogFile took" << timer.elapsed()
             << "ms for" << toRead.size() << "channels";
    Q_EMIT fullFidelityDataChanged(fullFidelityData());
}

void FullFidelityBarsLoader::addAllMathChannelValues(bool emitChangeSignal)
{
    if (m_mathChannels) {
        const ChannelIDToSimpleResults values = m_mathChannels->values();
        const SharedLogFile log = logFile();
        const QList<TorvakId> logged = log ? log->channelIds() : QList<TorvakId>();
        for (TorvakId id : std::as_const(m_fullFidelityIds)) {
            const auto found = values.constFind(id);
            if (found != values.cend()) {
                m_store.insert(id, *found);
            } else if (log && !std::binary_search(logged.cbegin(), logged.cend(), id)) {
                // A channel the log has no message of only ever held computed samples: once its
                // formula yields none for this log, the old ones must not stay drawn.
                if (const auto held = m_store.find(id); held != m_store.end())
                    held->clear();
            }
        }
    }
    if (emitChangeSignal)
        Q_EMIT fullFidelityDataChanged(fullFidelityData());
}

SharedBars FullFidelityBarsLoader::channelBarsInInterval(double from, double to, TorvakId id) const
{
    const auto found = m_store.constFind(id);
    if (found == m_store.cend() || !(from < to))
        return nullptr;
    const QList<SimpleResult> &samples = *found;
    // Samples must be in ascending time. For samples at 10, 20, 30, 40 and the interval 25 to 30,
    // `after` is 30, the bar starts at 20 and `end` is 40, so 20 and 30 are drawn; a sample
    // exactly at `to` is included.
    const auto after = std::upper_bound(samples.cbegin(), samples.cend(), from, laterThan);
    if (after == samples.cend())
        return nullptr;
    // The last sample at or before `from` leads, so that the line enters from the left edge.
    const auto begin = after == samples.cbegin() ? after : after - 1;
    const auto end = std::upper_bound(after, samples.cend(), to, laterThan);
    LogBar bar;
    bar.points.reserve(std::max<qsizetype>(0, end - begin));
    for (auto it = begin; it < end; ++it)
        bar.addPoint(*it);
    return std::make_shared<const Bars>(Bars{std::move(bar)});
}

ChannelIDToSharedBars FullFidelityBarsLoader::barsInInterval(double from, double to) const
{
    ChannelIDToSharedBars bars;
    // Each listed id gets an entry, a null one where the interval yields no bar.
    for (TorvakId id : std::as_const(m_fullFidelityIds))
        bars.insert(id, channelBarsInInterval(from, to, id));
    return bars;
}

qint64 FullFidelityBarsLoader::sampleBytes() const
{
    qint64 bytes = 0;
    // Capacity, not size, because reserved room takes memory too.
    for (const QList<SimpleResult> &samples : m_store)
        bytes += samples.capacity() * qint64(sizeof(SimpleResult));
    return bytes;
}
