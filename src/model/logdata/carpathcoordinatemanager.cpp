/*
 * Turns the position fixes a reader gathers from a log into the car path and publishes it as
 * parallel lists against time or distance. When the reader has its last record, the path's centre
 * is worked out and far outliers are dropped. Once the log's data is ready, distances are derived
 * from the fix times and the lists go out by signal. Later axis changes then send new x values
 * alone, as the positions stay as they were. A centre whose spread is NaN marks a log without a
 * usable path, for which empty lists are published.
 */
#include "logdata/carpathcoordinatemanager.h"

#include "logdata/eventloader.h"
#include "logdata/multichannelquery.h"
#include "logdata/timetodistanceconverter.h"

#include <cmath>

// The converter is kept as a bare pointer and used without a null check, so it must be given and
// must outlive this object. The axis mode is asked for afresh at each publication.
CarPathCoordinateManager::CarPathCoordinateManager(QObject *parent,
                                                   const TimeToDistanceConverter *converter,
                                                   std::function<int()> effectiveXAxisMode)
    : QObject(parent), m_converter(converter), m_effectiveXAxisMode(std::move(effectiveXAxisMode))
{
    connect(&m_reader, &CarPathLogDataReader::lastLogRead, this,
            &CarPathCoordinateManager::finaliseData);
}

void CarPathCoordinateManager::logFileChanged(const SharedLogFile &logFilePtr)
{
    m_logFile = logFilePtr;
    // Without a log the old path stays in the members, but both slots that publish test the log
    // first and send empty lists.
    if (!m_logFile)
        return;
    m_distanceOffset = 0;
    // What was published belongs to the log before: the new one has none until it is swept.
    m_published = false;
    m_reader.reset();
}

void CarPathCoordinateManager::setGPSChannels(TorvakId::Raw longitudeChannel,
                                              TorvakId::Raw latitudeChannel,
                                              TorvakId::Raw altitudeChannel,
                                              TorvakId::Raw headingChannel)
{
    m_reader.setGPSChannels(longitudeChannel, latitudeChannel, altitudeChannel, headingChannel);
    // Gathering again costs a read of the log, so it is done only when the ids differ from those
    // the samples were swept with.
    if (m_logFile && m_logFile->isOpen() && m_reader.sweptGPSChannels() != m_reader.gpsChannels())
        gatherAgain();
}

void CarPathCoordinateManager::gatherAgain()
{
    // The reader only looks at its channels' messages, so feeding it those alone, in the
    // log's order, gathers what a sweep with these ids would have.
    QList<TorvakId> ids;
    // An id of 0 stands for no channel, and one id given for two roles is queried once.
    for (TorvakId::Raw id : m_reader.gpsChannels()) {
        if (id != 0 && !ids.contains(TorvakId(id)))
            ids.append(TorvakId(id));
    }
    for (TorvakId::Raw id :
         {CarPathLogDataReader::worldPositionX, CarPathLogDataReader::worldPositionY,
          CarPathLogDataReader::worldPositionZ}) {
        if (!ids.contains(TorvakId(id)))
            ids.append(TorvakId(id));
    }
    m_reader.reset();
    MultiChannelQuery query(ids, m_logFile.get(), double(m_logFile->firstRecordTimestamp()),
                            double(m_logFile->lastRecordTimestamp()));
    while (const auto sample = query.next())
        m_reader.inspect(LogMessage(sample->second.x, sample->first.raw(), sample->second.y),
                         nullptr);
    m_reader.finish(LogMessage(), nullptr);
}

void CarPathCoordinateManager::finaliseData()
{
    // The centre is taken from the middle third of the path, where the car is on the circuit
    // rather than leaving or entering the pits. A receiver without a fix reports latitude and
    // longitude 0, a point in the ocean: such fixes are no part of the path, so the third is
    // taken of the fixes it had, or a log that waited long in the garage for one would be
    // placed far from its circuit, or at none at all.
    CarPathCentre centre;
    centre.spread = qQNaN();
    QList<const CarPathCoordinate *> fixes;
    // This local list must live as long as the pointers to its elements in `fixes` and `used`.
    const CarPathSpatialCoordinates samples = m_reader.samples();
    for (const CarPathCoordinate &s : samples) {
        if (!std::isnan(s.latitude) && !std::isnan(s.longitude) &&
            !(s.latitude == 0 && s.longitude == 0))
            fixes.append(&s);
    }
    const qsizetype n = fixes.size();
    if (n >= minimumSamplesForCentre) {
        // Rounding down keeps the highest index, 66 * step, below n. With 1000 fixes the step is
        // 10 and the 34 fixes from 330 to 660 are used; with 250 it is 2 and they run from 66 to
        // 132.
        const qsizetype step = n / 100;
        QList<const CarPathCoordinate *> used;
        double latitudeSum = 0, longitudeSum = 0;
        for (qsizetype i = 33; i <= 66; ++i) {
            const CarPathCoordinate &s = *fixes[i * step];
            used.append(&s);
            latitudeSum += s.latitude;
            longitudeSum += s.longitude;
        }
        if (!used.isEmpty()) {
            const double meanLatitude = latitudeSum / double(used.size());
            const double meanLongitude = longitudeSum / double(used.size());
            // The mean of a closed circuit can lie far from the track, so the centre is the used
            // fix nearest to it.
            const CarPathCoordinate *nearest = nullptr;
            double nearestSquared = 0, squaredSum = 0;
            for (const CarPathCoordinate *s : std::as_const(used)) {
                const double dLatitude = s->latitude - meanLatitude;
                const double dLongitude = s->longitude - meanLongitude;
                const double squared = dLatitude * dLatitude + dLongitude * dLongitude;
                squaredSum += squared;
                if (!nearest || squared < nearestSquared) {
                    nearest = s;
                    nearestSquared = squared;
                }
            }
            // Root mean square distance from the mean, in degrees: two fixes 0.03 and 0.04 away
            // give sqrt((0.0009 + 0.0016) / 2), about 0.035.
            centre.spread = std::sqrt(squaredSum / double(used.size()));
            centre.position = {nearest->longitude, 0, nearest->latitude};
        }
    }
    m_carPathCentre = centre;
    if (!std::isnan(centre.spread))
        m_reader.removeSamplesBeyond(centre.position, outlierRadius);
}

void CarPathCoordinateManager::publishEmpty()
{
    m_temporalCoordinates.clear();
    m_spatialCoordinates.clear();
    // From here on an axis change is answered with an empty list, until a path is published again.
    m_published = false;
    Q_EMIT carPathCoordinatesChanged({}, {}, {}, {}, 0, 0, 0);
}

void CarPathCoordinateManager::rawLogFileDataReady(LogXValue, LogXValue, LogXValue offsetTime,
                                                   LogXValue offsetDistance)
{
    if (!m_logFile || std::isnan(m_carPathCentre.spread) || m_converter->isEmpty()) {
        publishEmpty();
        return;
    }
    // Distances are looked up by the log's own times; the time offset is applied only to the lists
    // sent out.
    const QList<double> times = m_reader.timesWithOffset(0);
    m_plainDistances.resize(times.size());
    qsizetype hint = 0;
    for (qsizetype i = 0; i < times.size(); ++i)
        m_plainDistances[i] = m_converter->timeToDistance(times[i], hint);
    // Needed although offsetDistanceComponents follows: that returns early when offset and list
    // size are unchanged, and would leave the sums of the earlier distances in place.
    m_distances.resize(times.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        m_distances[i] = m_plainDistances[i] + m_distanceOffset;

    switch (m_effectiveXAxisMode()) {
    case XAxis::Time: {
        // Distances are published in time mode too, so their offset must be brought up to date in
        // both modes.
        offsetDistanceComponents(offsetDistance);
        m_temporalCoordinates = m_reader.timesWithOffset(offsetTime);
        m_spatialCoordinates = m_reader.samples();
        m_published = true;
        Q_EMIT carPathCoordinatesChanged(m_temporalCoordinates, m_spatialCoordinates,
                                         m_temporalCoordinates, m_distances, offsetTime,
                                         offsetDistance, offsetTime);
        break;
    }
    case XAxis::Distance: {
        offsetDistanceComponents(offsetDistance);
        // The member holds the x values of whichever axis is in use, here distances in spite of
        // its name.
        m_temporalCoordinates = m_distances;
        m_spatialCoordinates = m_reader.samples();
        m_published = true;
        Q_EMIT carPathCoordinatesChanged(m_distances, m_spatialCoordinates,
                                         m_reader.timesWithOffset(offsetTime), m_distances,
                                         offsetTime, offsetDistance, offsetDistance);
        break;
    }
    default:
        publishEmpty();
        break;
    }
}

void CarPathCoordinateManager::offsetDistanceComponents(LogXValue XOffsetM)
{
    // NaN equals nothing, so a NaN offset is always applied anew.
    if (XOffsetM == m_distanceOffset && m_distances.size() == m_plainDistances.size())
        return;
    // From the plain distances, so that a NaN offset once given does not stay in them.
    m_distanceOffset = XOffsetM;
    m_distances.resize(m_plainDistances.size());
    // A plain distance of 1200 with an offset of -200 gives 1000, whatever offset was applied
    // before.
    for (qsizetype i = 0; i < m_plainDistances.size(); ++i)
        m_distances[i] = m_plainDistances[i] + XOffsetM;
}

void CarPathCoordinateManager::coordinateSystemChanged(LogXValue, LogXValue, LogXValue, LogXValue,
                                                       const QList<LogXValue> &, double,
                                                       const QString &, int xAxisMode,
                                                       LogXValue XOffset)
{
    if (!m_logFile || !m_published) {
        Q_EMIT carPathTemporalCoordinateSystemChanged({});
        return;
    }
    // XOffset belongs to the axis given by xAxisMode: a time in one case, a distance in the other.
    switch (xAxisMode) {
    case XAxis::Time:
        m_temporalCoordinates = m_reader.timesWithOffset(XOffset);
        break;
    case XAxis::Distance:
        offsetDistanceComponents(XOffset);
        m_temporalCoordinates = m_distances;
        break;
    default:
        // The path still counts as published, so a later change back to time or distance is
        // answered in full.
        Q_EMIT carPathTemporalCoordinateSystemChanged({});
        return;
    }
    Q_EMIT carPathTemporalCoordinateSystemChanged(m_temporalCoordinates);
}
