#include "logdata/timetodistanceconverter.h"

#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"

#include <QElapsedTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// About this many table entries share a bucket of the look-up index.
constexpr qsizetype entriesPerBucket = 4;

} // namespace

void TimeToDistanceConverter::KeyIndex::build(const QList<DistanceTimePair> &table,
                                              double DistanceTimePair::*key)
{
    starts.clear();
    if (table.isEmpty())
        return;
    first = table.constFirst().*key;
    const double span = table.constLast().*key - first;
    const qsizetype buckets = std::max<qsizetype>(1, table.size() / entriesPerBucket);
    scale = span > 0 ? double(buckets) / span : 0;
    starts.resize(size_t(buckets) + 1);
    // The bucket of each entry, by the same arithmetic as a look-up, only grows along the table.
    qsizetype entry = 0;
    for (qsizetype b = 0; b <= buckets; ++b) {
        while (entry < table.size() && bucketOf(table[entry].*key) < b)
            ++entry;
        starts[size_t(b)] = quint32(entry);
    }
}

qsizetype TimeToDistanceConverter::KeyIndex::bucketOf(double key) const
{
    const double b = (key - first) * scale;
    // Keys beyond the last bucket (only the table's last key) count into it.
    return b <= 0 ? 0 : std::min(qsizetype(starts.size()) - 2, qsizetype(b));
}

void TimeToDistanceConverter::indexTable() const
{
    if (m_indexed)
        return;
    m_timeIndex.build(m_table, &DistanceTimePair::time);
    m_distanceIndex.build(m_table, &DistanceTimePair::distance);
    m_indexed = true;
}

// Looks up `key` along one coordinate of the table and answers the other: linear between the
// two entries around it, mirrored below the first entry, clamped from the last one on.
template <double DistanceTimePair::*Key, double DistanceTimePair::*Value>
double TimeToDistanceConverter::lookUp(const KeyIndex &index, double key) const
{
    if (m_table.isEmpty() || std::isnan(key))
        return qQNaN();
    double sign = 1;
    if (key < m_table.constFirst().*Key) {
        key = m_table.constFirst().*Key - key;
        sign = -1;
    }
    if (key >= m_table.constLast().*Key)
        return sign * m_table.constLast().*Value;
    if (key < m_table.constFirst().*Key)
        return qQNaN(); // only when the table does not start at the origin
    // The first entry whose key is greater lies within the key's bucket or at the next one's
    // start.
    const qsizetype b = index.bucketOf(key);
    const auto begin = m_table.cbegin() + index.starts[size_t(b)];
    const auto end = m_table.cbegin() + index.starts[size_t(b) + 1];
    const auto later = std::upper_bound(
        begin, end, key, [](double k, const DistanceTimePair &p) { return k < p.*Key; });
    const DistanceTimePair &a = *(later - 1), &c = *later;
    if (a.*Key == c.*Key)
        return sign * (a.*Value);
    return sign * (a.*Value + (c.*Value - a.*Value) / (c.*Key - a.*Key) * (key - a.*Key));
}

void TimeToDistanceConverter::reset()
{
    clear();
    m_table.append({0, 0});
    m_awaitingFirstMessage = true;
}

void TimeToDistanceConverter::inspect(const LogMessage &message, const uchar *)
{
    if (m_awaitingFirstMessage) [[unlikely]] {
        // The sweep is in time order: its first message is the log's first record.
        m_logStart = message.time();
        m_awaitingFirstMessage = false;
    }
    if (message.id() == m_speedChannelId)
        addSample(message.time(), message.value());
}

void TimeToDistanceConverter::finish(const LogMessage &message, const uchar *)
{
    closeTable(message.time());
}

void TimeToDistanceConverter::clear()
{
    m_runningDistance = qQNaN();
    m_lastSampleTime = qQNaN();
    m_table.clear();
    m_logStartEntry = false;
    tableChanged();
    m_sweptLogFile = nullptr;
}

void TimeToDistanceConverter::setSpeedChannel(TorvakId::Raw id)
{
    if (id == m_speedChannelId)
        return;
    clear();
    m_speedChannelId = id;
}

void TimeToDistanceConverter::addSample(double time, double speedKmh)
{
    double previous = m_lastSampleTime;
    if (std::isnan(previous)) {
        m_runningDistance = 0;
        // Nothing was logged before the log began, whatever its clock read then.
        previous = std::isfinite(m_logStart) ? std::min(m_logStart, time) : time;
        // The log's first record is at 0 m: without an entry there the distance would run up
        // from the origin instead, and a log whose clock starts late would not start at 0 m.
        if (!m_table.isEmpty() && m_table.constLast().time < previous && previous < time) {
            m_table.append({0, previous});
            m_logStartEntry = true;
        }
    }
    // A sample that goes back in time (or has none) would make the table run backwards.
    if (!(time >= previous))
        return;
    const double metresPerSecond = speedKmh / 3.6;
    // Two samples at the same microsecond, or an infinite speed, add nothing rather than
    // an infinite or undefined distance that every later entry would carry.
    if (metresPerSecond > 0 && std::isfinite(metresPerSecond)) {
        const double next = m_runningDistance + (time - previous) / 1e6 * metresPerSecond;
        if (std::isfinite(next))
            m_runningDistance = next;
    }
    m_lastSampleTime = time;
    m_table.append({m_runningDistance, time});
    tableChanged();
}

void TimeToDistanceConverter::closeTable(double endTime)
{
    tableChanged();
    if (m_table.size() - (m_logStartEntry ? 1 : 0) < 3) {
        m_table.clear();
        m_logStartEntry = false;
        return;
    }
    if (endTime > m_table.constLast().time)
        m_table.append({m_runningDistance, endTime});
}

void TimeToDistanceConverter::reSweep(const LogFile *log)
{
    if (log == m_sweptLogFile && m_speedChannelId == m_sweptSpeedChannelId)
        return;
    QElapsedTimer timer;
    timer.start();
    reset();
    m_awaitingFirstMessage = false;
    if (log) {
        m_logStart = double(log->firstRecordTimestamp());
        MultiChannelQuery query(QList<TorvakId>{m_speedChannelId}, log,
                                double(log->firstRecordTimestamp()),
                                double(log->lastRecordTimestamp()));
        while (const auto sample = query.next())
            addSample(sample->second.x, sample->second.y);
        closeTable(double(log->lastRecordTimestamp()));
    } else {
        m_table.clear();
        tableChanged();
    }
    qDebug() << "TimeToDistanceConverter::reSweep took" << timer.elapsed() << "ms";
    m_sweptLogFile = log;
    m_sweptSpeedChannelId = m_speedChannelId;
}

void TimeToDistanceConverter::rebuildFromSamples(const QList<SimpleResult> &samples, double endTime)
{
    m_sweptLogFile = nullptr;
    if (samples.isEmpty()) {
        clear();
        return;
    }
    reset();
    m_awaitingFirstMessage = false;
    for (const SimpleResult &s : samples)
        addSample(s.x, s.y);
    closeTable(endTime);
}

void TimeToDistanceConverter::fillFromCarPath(const QList<double> &times,
                                              const QList<double> &speedsKmh)
{
    if (m_table.size() - (m_logStartEntry ? 1 : 0) > 2)
        return;
    const qsizetype n = std::min(times.size(), speedsKmh.size());
    if (n == 0)
        return;
    reset();
    m_awaitingFirstMessage = false;
    for (qsizetype i = 0; i < n; ++i)
        addSample(times[i], speedsKmh[i]);
}

double TimeToDistanceConverter::timeToDistance(double time) const
{
    indexTable();
    return lookUp<&DistanceTimePair::time, &DistanceTimePair::distance>(m_timeIndex, time);
}

double TimeToDistanceConverter::timeToDistance(double time, qsizetype &hint) const
{
    const qsizetype n = m_table.size();
    // Mirrored, clamped and NaN answers as a single look-up gives them.
    if (n == 0 || !(time >= m_table.constFirst().time) || time >= m_table.constLast().time)
        return timeToDistance(time);
    // The first entry later than the time: one of the two after the hint when the times
    // follow the table (a channel's own samples), else the one the index finds.
    qsizetype later = -1;
    if (hint >= 0 && hint + 1 < n && m_table[hint].time <= time) {
        if (time < m_table[hint + 1].time)
            later = hint + 1;
        else if (hint + 2 < n && time < m_table[hint + 2].time)
            later = hint + 2;
    }
    if (later < 0) {
        indexTable();
        const qsizetype b = m_timeIndex.bucketOf(time);
        later = std::upper_bound(m_table.cbegin() + m_timeIndex.starts[size_t(b)],
                                 m_table.cbegin() + m_timeIndex.starts[size_t(b) + 1], time,
                                 [](double k, const DistanceTimePair &p) { return k < p.time; }) -
                m_table.cbegin();
    }
    hint = later - 1;
    const DistanceTimePair &a = m_table[later - 1], &c = m_table[later];
    if (a.time == c.time)
        return a.distance;
    return a.distance + (c.distance - a.distance) / (c.time - a.time) * (time - a.time);
}

double TimeToDistanceConverter::distanceToTime(double distance) const
{
    indexTable();
    return lookUp<&DistanceTimePair::distance, &DistanceTimePair::time>(m_distanceIndex, distance);
}

QList<DistanceTimePair> TimeToDistanceConverter::offsetTable(double timeOffset,
                                                             double distanceOffset) const
{
    QList<DistanceTimePair> shifted;
    shifted.reserve(m_table.size());
    for (const DistanceTimePair &p : m_table)
        shifted.append({p.distance + distanceOffset, p.time + timeOffset});
    return shifted;
}

QList<DistanceTimePair> TimeToDistanceConverter::offsetTableForTime(double timeOffset) const
{
    return offsetTable(timeOffset, timeToDistance(timeOffset));
}

QList<DistanceTimePair> TimeToDistanceConverter::offsetTableForDistance(double distanceOffset) const
{
    return offsetTable(distanceToTime(distanceOffset), distanceOffset);
}
