#pragma once

#include "channels/torvakid.h"
#include "logdata/simpleresult.h"
#include "logfile/logmessagesweepinspector.h"

#include <QList>
#include <QMetaType>

#include <tuple>
#include <vector>

class LogFile;

// One entry of the distance axis: the distance travelled up to a log time.
struct DistanceTimePair
{
    double distance = 0; // metres
    double time = 0;     // microseconds of log time

    friend bool operator==(const DistanceTimePair &, const DistanceTimePair &) = default;
};

// The distance axis of one log: the speed channel (km/h) integrated over log time into a table
// of (distance, time) pairs, built during the log's one sweep and looked up in both
// directions. Below its first entry a lookup mirrors (a time before the origin maps to minus
// the distance as far after it), above its last one it clamps.
//
// The table starts at the origin (0 m, 0 µs); the first speed sample integrates from the time
// of the log's first record, so that a log whose clock does not start at 0 starts at 0 m
// (an entry holds 0 m up to that record when it is later than the origin).
// Every entry is finite, and times and distances never decrease along the table.
class TimeToDistanceConverter : public LogMessageSweepInspector
{
public:
    // Empties the table and starts it at the origin.
    void reset() override;
    void inspect(const LogMessage &message, const uchar *record) override;
    // The speed channel; the log's start comes with the first record, which every sweep hands
    // to every consumer.
    bool wantsChannel(quint32 id) const override { return id == m_speedChannelId; }
    void finish(const LogMessage &message, const uchar *record) override;

    // Empties the table, without an origin.
    void clear();
    // A different channel empties the table; the caller builds it again.
    void setSpeedChannel(TorvakId::Raw id);
    TorvakId::Raw speedChannel() const { return m_speedChannelId; }

    // Integrates one speed sample: the interval since the previous sample at this speed.
    // Speeds that are not finite and positive add no distance; a sample earlier than the
    // previous one, or at a NaN time, is left out.
    void addSample(double time, double speedKmh);
    // A table of fewer than three entries (the origin and one sample) is dropped; otherwise
    // the last distance is held up to `endTime`.
    void closeTable(double endTime);

    // Builds the table again from the log, over the speed channel; does nothing when the last
    // such build was of the same log and channel and no sweep came between.
    void reSweep(const LogFile *log);
    // Builds the table from computed samples (x time, y km/h); an empty list leaves no table.
    void rebuildFromSamples(const QList<SimpleResult> &samples, double endTime);
    // A fallback for logs whose speed channel gave no usable table: speeds derived from the car
    // path. Does nothing when the table holds more than two entries.
    void fillFromCarPath(const QList<double> &times, const QList<double> &speedsKmh);

    // Where the first speed sample integrates from when no sweep has said; 0 until then.
    void setLogStartTime(double time) { m_logStart = time; }
    double logStartTime() const { return m_logStart; }

    bool isEmpty() const { return m_table.isEmpty(); }
    // The distance the table ends at; NaN for an empty table.
    double maximumDistance() const
    {
        return m_table.isEmpty() ? qQNaN() : m_table.constLast().distance;
    }
    QList<DistanceTimePair> table() const { return m_table; }

    // NaN for an empty table or a NaN argument.
    double timeToDistance(double time) const;
    double distanceToTime(double distance) const;
    // The same as timeToDistance, for times looked up in ascending order: `hint` (start it at
    // 0) is the entry the last look-up stopped at, and the next entries are tried first.
    double timeToDistance(double time, qsizetype &hint) const;

    // Copies of the table with offsets added to every entry.
    QList<DistanceTimePair> offsetTable(double timeOffset, double distanceOffset) const;
    QList<DistanceTimePair> offsetTableForTime(double timeOffset) const;
    QList<DistanceTimePair> offsetTableForDistance(double distanceOffset) const;

private:
    // Where in the table a key can lie: the keys of one coordinate cut into buckets of equal
    // width, each with the first entry whose key falls in it or later, so that a look-up
    // searches a handful of entries near each other rather than the whole table.
    struct KeyIndex
    {
        double first = 0;
        double scale = 0;            // buckets per unit of the key
        std::vector<quint32> starts; // one more than the buckets; the last is the table's size

        void build(const QList<DistanceTimePair> &table, double DistanceTimePair::*key);
        qsizetype bucketOf(double key) const;
    };
    template <double DistanceTimePair::*Key, double DistanceTimePair::*Value>
    double lookUp(const KeyIndex &index, double key) const;
    void indexTable() const;
    void tableChanged() { m_indexed = false; }

    double m_runningDistance = qQNaN();
    double m_lastSampleTime = qQNaN();
    double m_logStart = 0;
    bool m_awaitingFirstMessage = false;
    // Whether the table holds (0 m, log start) between the origin and the first sample; it
    // is not a sample, so it does not make a table usable.
    bool m_logStartEntry = false;
    TorvakId::Raw m_speedChannelId = 0;
    QList<DistanceTimePair> m_table;
    const LogFile *m_sweptLogFile = nullptr;
    TorvakId::Raw m_sweptSpeedChannelId = 0;
    // Built at the first look-up after the table changed.
    mutable KeyIndex m_timeIndex;
    mutable KeyIndex m_distanceIndex;
    mutable bool m_indexed = false;
};

// A log's distance table in its offset coordinates, with the indices of the entries where the
// lap changes: what a lap's time variance is measured against.
using OffsetTimeDistanceData = std::tuple<QList<DistanceTimePair>, QList<int>>;

Q_DECLARE_METATYPE(DistanceTimePair)
