#pragma once

#include "channels/torvakid.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/carpathlogdatareader.h"
#include "logdata/logxvalue.h"
#include "logfile/logfile.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TimeToDistanceConverter;

// The car path of one log for its data model: the reader gathers the samples during the log's
// sweep; once the sweep ends the manager finds the path's centre and drops the samples far
// from it, then publishes the path on the x axis in effect, with the model's offsets, each
// time the model asks. A path of fewer than 100 samples, or a log without a distance table,
// publishes as empty: consumers take an empty path for the absence of one.
//
// It lives on the model thread with its data model, which calls its slots directly or through
// connections that run at once.
class CarPathCoordinateManager : public QObject
{
    Q_OBJECT

public:
    // Samples this far (degrees) or further from the centre are not part of the path.
    static constexpr double outlierRadius = 1.0 / 6;
    static constexpr int minimumSamplesForCentre = 100;

    // `converter` (not owned) gives the distances; `effectiveXAxisMode` answers the model's
    // x-axis mode in effect (0 time, 1 distance).
    CarPathCoordinateManager(QObject *parent, const TimeToDistanceConverter *converter,
                             std::function<int()> effectiveXAxisMode);

    CarPathLogDataReader *carPathLogDataReader() { return &m_reader; }
    const CarPathLogDataReader &reader() const { return m_reader; }

    // The path as last published.
    CarPathSpatialCoordinates carPathSpatialCoordinates() const { return m_spatialCoordinates; }
    CarPathTemporalCoordinates carPathTemporalCoordinates() const { return m_temporalCoordinates; }
    // The centre of the last swept path; spread and position NaN when it had no centre.
    CarPathCentre carPathCentre() const { return m_carPathCentre; }

public Q_SLOTS:
    void logFileChanged(const SharedLogFile &logFilePtr);
    // Publishes the path with these offsets on the axis in effect; the boundaries are not used.
    void rawLogFileDataReady(LogXValue leftXBoundary, LogXValue rightXBoundary,
                             LogXValue offsetTime, LogXValue offsetDistance);
    void offsetDistanceComponents(LogXValue XOffsetM);
    // Only the mode and its offset are used.
    void coordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                 LogXValue visibleLeftX, LogXValue visibleRightX,
                                 const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                 const QString &xAxisTitle, int xAxisMode, LogXValue XOffset);
    // The GPS channels of later sweeps. Ids that differ from those the open log was swept with
    // gather its path again from the log (the log's own header may define them, and the
    // channel manager learns those only after the sweep).
    void setGPSChannels(TorvakId::Raw longitudeChannel, TorvakId::Raw latitudeChannel,
                        TorvakId::Raw altitudeChannel, TorvakId::Raw headingChannel);
    // The sweep ended: centre, then outliers.
    void finaliseData();

Q_SIGNALS:
    void carPathCoordinatesChanged(const CarPathTemporalCoordinates &carPathTemporalCoordinates,
                                   const CarPathSpatialCoordinates &carPathSpatialCoordinates,
                                   const CarPathTemporalCoordinates &carPathTimeValues,
                                   const CarPathTemporalCoordinates &carPathDistanceValues,
                                   LogXValue timeOffsetUS, LogXValue distanceOffsetM,
                                   LogXValue offsetX);
    void carPathTemporalCoordinateSystemChanged(
        const CarPathTemporalCoordinates &carPathTemporalCoordinates);

private:
    void publishEmpty();
    void gatherAgain();

    CarPathLogDataReader m_reader;
    const TimeToDistanceConverter *m_converter;
    std::function<int()> m_effectiveXAxisMode;
    SharedLogFile m_logFile;
    CarPathCentre m_carPathCentre;
    double m_distanceOffset = 0;
    QList<double> m_plainDistances; // distance travelled at each sample
    QList<double> m_distances;      // the same plus m_distanceOffset
    CarPathTemporalCoordinates m_temporalCoordinates;
    CarPathSpatialCoordinates m_spatialCoordinates;
    // Whether the last publication was a path: without one, a change of axis publishes no x
    // values either, so the four lists never differ in length.
    bool m_published = false;
};
