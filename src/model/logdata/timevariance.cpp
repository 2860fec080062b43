#include "logdata/timevariance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TimeVariance {

namespace {

constexpr double microsecondsPerSecond = 1000000.0;

// Linear between a and c at key k of the coordinate `Key`, answering the other coordinate.
template <double DistanceTimePair::*Key, double DistanceTimePair::*Value>
double between(const DistanceTimePair &a, const DistanceTimePair &c, double k)
{
    return a.*Value + (c.*Value - a.*Value) * (k - a.*Key) / (c.*Key - a.*Key);
}

// The own table's time at a distance, for distances asked in ascending order: `hint` is the
// entry the last search stopped at.
class OwnTime
{
public:
    explicit OwnTime(const QList<DistanceTimePair> &own) : m_own(own) {}

    double at(double g)
    {
        if (m_own.isEmpty() || !(g >= m_own.constFirst().distance) ||
            !(g <= m_own.constLast().distance))
            return qQNaN();
        // A distance a little behind the last one asked (the start of a lap between two
        // reference entries) steps back from there.
        while (m_hint > 0 && m_own[m_hint].distance > g)
            --m_hint;
        qsizetype later = m_hint;
        while (later < m_own.size() && !(m_own[later].distance > g))
            ++later;
        if (later == m_own.size() || later == 0)
            return qQNaN();
        m_hint = later - 1;
        return between<&DistanceTimePair::distance, &DistanceTimePair::time>(m_own[later - 1],
                                                                             m_own[later], g);
    }

private:
    const QList<DistanceTimePair> &m_own;
    qsizetype m_hint = 0;
};

} // namespace

QList<DistanceTimePair> build(const QList<DistanceTimePair> &reference,
                              const QList<DistanceTimePair> &own, const QList<double> &restarts)
{
    QList<DistanceTimePair> variance;
    variance.reserve(reference.size());
    OwnTime ownTime(own);
    // Restarts that are not known (a lap without a distance) are passed over.
    qsizetype k = 0;
    const auto nextRestart = [&] {
        while (k < restarts.size() && std::isnan(restarts[k]))
            ++k;
        return k < restarts.size() ? restarts[k] : std::numeric_limits<double>::infinity();
    };
    double restart = nextRestart();
    double base = 0;
    const DistanceTimePair *previous = nullptr;
    for (const DistanceTimePair &entry : reference) {
        const double g = entry.distance;
        const DistanceTimePair *before = previous;
        previous = &entry;
        double l = ownTime.at(g);
        if (std::isnan(l))
            continue;
        l = (l - entry.time) / microsecondsPerSecond;
        while (g > restart) {
            // The variance where the lap starts: the reference's time there lies between the
            // previous reference entry and this one.
            double atRestart = qQNaN();
            if (before && before->distance <= restart && before->distance < g) {
                const double h = between<&DistanceTimePair::distance, &DistanceTimePair::time>(
                    *before, entry, restart);
                atRestart = (ownTime.at(restart) - h) / microsecondsPerSecond;
            }
            if (std::isnan(atRestart)) {
                // Nothing to close the lap with: the new lap starts from this entry.
                base = l;
            } else {
                variance.append({restart, atRestart - base});
                base = atRestart;
                variance.append({restart, 0});
            }
            ++k;
            restart = nextRestart();
        }
        variance.append({g, l - base});
    }
    return variance;
}

double atDistance(const QList<DistanceTimePair> &variance, double distance)
{
    if (variance.isEmpty() || std::isnan(distance))
        return qQNaN();
    const auto later =
        std::upper_bound(variance.cbegin(), variance.cend(), distance,
                         [](double d, const DistanceTimePair &p) { return d < p.distance; });
    if (later == variance.cbegin())
        return later->time;
    if (later == variance.cend())
        return distance == variance.constLast().distance ? variance.constLast().time : qQNaN();
    return between<&DistanceTimePair::distance, &DistanceTimePair::time>(*(later - 1), *later,
                                                                         distance);
}

LapWalker::LapWalker(const RaceMilestoneList &milestones)
{
    for (const RaceMilestoneInformation &m : milestones) {
        // A lap without a known range holds no position.
        if (m.type != RaceMilestoneType::lapStart || std::isnan(m.startX) || std::isnan(m.endX))
            continue;
        if (!m_laps.isEmpty() &&
            (m.startX < m_laps.constLast().startX || m.endX < m_laps.constLast().endX))
            m_ascending = false;
        m_laps.append({m.startX, m.endX, m.lapIndex});
    }
}

qint32 LapWalker::lapAt(LogXValue x)
{
    if (std::isnan(x))
        return -1;
    if (!m_ascending) {
        for (const Lap &lap : std::as_const(m_laps)) {
            if (lap.startX <= x && x <= lap.endX)
                return lap.lapIndex;
        }
        return -1;
    }
    // Laps before m_first end before x; the first one that does not is the only candidate,
    // since every later lap starts no earlier than it.
    if (m_first > 0 && m_laps[m_first - 1].endX >= x)
        m_first = 0;
    while (m_first < m_laps.size() && m_laps[m_first].endX < x)
        ++m_first;
    if (m_first < m_laps.size() && m_laps[m_first].startX <= x)
        return m_laps[m_first].lapIndex;
    return -1;
}

qint32 lapIndexAtX(const RaceMilestoneList &milestones, LogXValue x)
{
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart && m.startX <= x && x <= m.endX)
            return m.lapIndex;
    }
    return -1;
}

} // namespace TimeVariance
