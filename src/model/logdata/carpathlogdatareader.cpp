#include "logdata/carpathlogdatareader.h"

#include "tracks/geodetic.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Metres per degree of latitude, also taken for longitude by the start trim.
constexpr double metresPerDegree = 111120;
// A step between neighbouring samples longer than this (squared metres) is a jump.
constexpr double jumpSquared = 400;

} // namespace

CarPathLogDataReader::CarPathLogDataReader()
{
    rebuildIdFilter();
}

void CarPathLogDataReader::reset()
{
    m_appliedTimeOffset = 0;
    m_groupStartTime = qQNaN();
    m_pendingSample = CarPathCoordinate();
    m_samples.clear();
    m_sampleTimes.clear();
    m_timesAtOffset.clear();
    m_timesAtOffsetValid = false;
    m_derivedSpeeds.clear();
    m_previousWorldPosition = {qQNaN(), qQNaN(), qQNaN()};
    m_previousWorldTime = qQNaN();
    // A sweep that stopped early never reached finish: nothing of it may carry over.
    m_worldPositionInput = false;
    m_trimPending = false;
    m_sweptChannels = gpsChannels();
}

void CarPathLogDataReader::inspect(const LogMessage &message, const uchar *)
{
    const quint32 id = message.id();
    // The sweep filters already; callers that feed messages themselves may not.
    if (id == 0 || !m_idFilter.mayContain(id))
        return;
    double CarPathCoordinate::*field;
    if (id == m_latitudeChannel) {
        field = &CarPathCoordinate::latitude;
        m_worldPositionInput = false;
    } else if (id == m_longitudeChannel) {
        field = &CarPathCoordinate::longitude;
        m_worldPositionInput = false;
    } else if (id == m_altitudeChannel) {
        field = &CarPathCoordinate::altitude;
        m_worldPositionInput = false;
    } else if (id == m_headingChannel) {
        field = &CarPathCoordinate::heading;
    } else if (id == worldPositionX) {
        field = &CarPathCoordinate::latitude;
        m_worldPositionInput = true;
    } else if (id == worldPositionZ) {
        field = &CarPathCoordinate::longitude;
        m_worldPositionInput = true;
    } else if (id == worldPositionY) {
        field = &CarPathCoordinate::altitude;
        m_worldPositionInput = true;
    } else {
        return;
    }

    const double t = message.time();
    if (std::isnan(m_groupStartTime))
        m_groupStartTime = t;
    // Too late to belong with what came before, or a value the sample has already from a
    // while ago: this message starts the next sample. Were a fix that lost a message (at 20 Hz
    // and faster, within the window of the next) to take the next fix's value, every later
    // sample would pair the rest of one fix with the start of the next, one fix early.
    if (float(t - m_groupStartTime) > groupingWindowUs ||
        (!std::isnan(m_pendingSample.*field) && t - m_groupStartTime >= nextFixAfterUs)) {
        m_groupStartTime = t;
        m_pendingSample = CarPathCoordinate();
    }
    m_pendingSample.*field = message.value();
    const CarPathCoordinate &p = m_pendingSample;
    if (std::isnan(p.latitude) || std::isnan(p.longitude) || std::isnan(p.altitude) ||
        std::isnan(p.heading))
        return;
    completeSample(t);
}

void CarPathLogDataReader::completeSample(double time)
{
    if (m_worldPositionInput) {
        const double x = m_pendingSample.latitude;  // north
        const double y = m_pendingSample.altitude;  // up
        const double z = m_pendingSample.longitude; // east
        const GeodeticPosition position =
            localXYToGeodetic(worldOriginLatitude, worldOriginLongitude, z, x);
        m_worldPositionInput = false;
        if (std::isnan(position.latitude) || std::isnan(position.longitude)) {
            // No place on earth projects there: the fix is dropped, not stored half made.
            clearPending();
            return;
        }
        appendDerivedSpeed(x, y, z, time);
        m_pendingSample.latitude = position.latitude;
        m_pendingSample.longitude = position.longitude;
        m_trimPending = true;
    }
    m_samples.append(m_pendingSample);
    m_sampleTimes.append(m_groupStartTime);
    m_timesAtOffsetValid = false;
    clearPending();
}

void CarPathLogDataReader::appendDerivedSpeed(double x, double y, double z, double time)
{
    double speed = 0;
    const std::array<double, 3> &p = m_previousWorldPosition;
    if (!std::isnan(p[0]) && !std::isnan(p[1]) && !std::isnan(p[2])) {
        const double seconds = (time - m_previousWorldTime) / 1000000;
        const double metres =
            std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
        speed = metres / seconds * 3.6;
        // Two fixes completed in the same microsecond have no speed between them; an infinite
        // one would carry into every later distance.
        if (!(seconds > 0) || !std::isfinite(speed))
            speed = m_derivedSpeeds.isEmpty() ? 0.0 : m_derivedSpeeds.constLast();
    }
    m_derivedSpeeds.append(speed);
    m_previousWorldPosition = {x, y, z};
    m_previousWorldTime = time;
}

void CarPathLogDataReader::clearPending()
{
    m_pendingSample = CarPathCoordinate();
    m_groupStartTime = qQNaN();
}

void CarPathLogDataReader::finish(const LogMessage &, const uchar *)
{
    if (m_trimPending) {
        m_trimPending = false;
        trimStart();
    }
    m_worldPositionInput = false;
    if (m_keepSweptPath)
        m_sweptPath = SweptPath{m_samples, m_sampleTimes, m_derivedSpeeds, m_sweptChannels};
    Q_EMIT lastLogRead();
}

void CarPathLogDataReader::setKeepSweptPath(bool keep)
{
    m_keepSweptPath = keep;
    if (!keep)
        m_sweptPath.reset();
}

std::optional<CarPathLogDataReader::SweptPath> CarPathLogDataReader::takeSweptPath()
{
    return std::exchange(m_sweptPath, std::nullopt);
}

bool CarPathLogDataReader::takeSweep(const SweptPath &path)
{
    if (path.channels != gpsChannels())
        return false;
    reset();
    m_samples = path.samples;
    m_sampleTimes = path.sampleTimes;
    m_derivedSpeeds = path.derivedSpeeds;
    Q_EMIT lastLogRead();
    return true;
}

void CarPathLogDataReader::trimStart()
{
    // World positions jump from wherever the device started to where the car is once it has
    // a fix: everything up to the last jump near the start goes.
    const qsizetype n = m_samples.size();
    if (n == 0)
        return;
    const qsizetype count = std::min(std::max<qsizetype>(n / 5, 20), n - 1);
    qsizetype last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const CarPathCoordinate &a = m_samples[i];
        const CarPathCoordinate &b = m_samples[i + 1];
        const double north = (a.latitude - b.latitude) * metresPerDegree;
        const double east = (a.longitude - b.longitude) * metresPerDegree;
        const double up = a.altitude - b.altitude;
        if (north * north + east * east + up * up > jumpSquared)
            last = i;
    }
    if (last < 0)
        return;
    const qsizetype removed = last + 1;
    m_samples.remove(0, removed);
    m_sampleTimes.remove(0, removed);
    m_timesAtOffsetValid = false;
    if (m_derivedSpeeds.size() >= removed) {
        m_derivedSpeeds.remove(0, removed);
        // The speed of the first remaining sample was measured across the jump; from the start
        // of the log it would add the jump's distance as if driven.
        if (!m_derivedSpeeds.isEmpty())
            m_derivedSpeeds[0] = 0;
    }
}

void CarPathLogDataReader::setGPSChannels(TorvakId::Raw longitudeChannel,
                                          TorvakId::Raw latitudeChannel,
                                          TorvakId::Raw altitudeChannel,
                                          TorvakId::Raw headingChannel)
{
    m_longitudeChannel = longitudeChannel;
    m_latitudeChannel = latitudeChannel;
    m_altitudeChannel = altitudeChannel;
    m_headingChannel = headingChannel;
    rebuildIdFilter();
}

std::array<TorvakId::Raw, 4> CarPathLogDataReader::gpsChannels() const
{
    return {m_longitudeChannel, m_latitudeChannel, m_altitudeChannel, m_headingChannel};
}

void CarPathLogDataReader::rebuildIdFilter()
{
    m_idFilter.clear();
    for (TorvakId::Raw id : {m_longitudeChannel, m_latitudeChannel, m_altitudeChannel,
                             m_headingChannel, worldPositionX, worldPositionY, worldPositionZ}) {
        if (id != 0)
            m_idFilter.add(id);
    }
}

QList<double> CarPathLogDataReader::timesWithOffset(double offset)
{
    // Made from the log times, not moved from the last offset: a NaN offset would leave
    // nothing to move back from.
    if (!m_timesAtOffsetValid || !(offset == m_appliedTimeOffset)) {
        m_timesAtOffset.resize(m_sampleTimes.size());
        for (qsizetype i = 0; i < m_sampleTimes.size(); ++i)
            m_timesAtOffset[i] = m_sampleTimes[i] + offset;
        m_appliedTimeOffset = offset;
        m_timesAtOffsetValid = true;
    }
    return m_timesAtOffset;
}

void CarPathLogDataReader::removeSamplesBeyond(const CarPathCentre::Position &centre, double radius)
{
    const double radiusSquared = radius * radius;
    const qsizetype speeds = m_derivedSpeeds.size();
    qsizetype kept = 0, keptSpeeds = 0;
    for (qsizetype i = 0; i < m_samples.size(); ++i) {
        const double dLatitude = centre.z - m_samples[i].latitude;
        const double dLongitude = centre.x - m_samples[i].longitude;
        if (dLatitude * dLatitude + dLongitude * dLongitude >= radiusSquared)
            continue;
        m_samples[kept] = m_samples[i];
        m_sampleTimes[kept] = m_sampleTimes[i];
        ++kept;
        if (i < speeds)
            m_derivedSpeeds[keptSpeeds++] = m_derivedSpeeds[i];
    }
    m_samples.resize(kept);
    m_sampleTimes.resize(kept);
    m_timesAtOffsetValid = false;
    if (speeds > 0)
        m_derivedSpeeds.resize(keptSpeeds);
}
