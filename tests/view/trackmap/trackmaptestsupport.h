#pragma once

#include "sessiongen/circuit.h"
#include "support/synthetictracks.h"

#include "../../support/logspresenterfixture.h"

#include <cmath>
#include <numbers>

// The logs presenter as the track map sees it, fed through the signals of a recording model
// that stands in for the open-logs model: a track, laps with car paths in the three sections,
// the visible window and the cursors.
namespace TrackMapTestSupport {

// The logs, laps and queued-call delivery every presenter fixture shares.
using namespace LogsPresenterTest;

// One lap's car path: the x of each sample (metres along the lap) and the samples.
struct SampledLap
{
    CarPathTemporalCoordinates xs;
    CarPathSpatialCoordinates points;
};

// The compass heading (degrees clockwise from north) of the circuit's direction at `p`.
inline double compassHeading(const Circuit::Point &p)
{
    const double degrees = 90.0 - p.heading * 180.0 / std::numbers::pi;
    return std::fmod(degrees + 720.0, 360.0);
}

// A lap of the circuit sampled every `step` metres from `from` (along the lap), at the
// ground's altitude, `left` metres left of the centreline.
inline SampledLap sampledLap(const Circuit &circuit, double step, double from = 0, double left = 0)
{
    SampledLap lap;
    for (double d = 0; d < circuit.length(); d += step) {
        const Circuit::Point p = circuit.pointAt(from + d);
        CarPathCoordinate sample;
        circuit.toGeodetic(p.x - left * std::sin(p.heading), p.y + left * std::cos(p.heading),
                           sample.latitude, sample.longitude);
        sample.altitude = circuit.altitudeAt(from + d);
        sample.heading = compassHeading(p);
        lap.xs.append(d);
        lap.points.append(sample);
    }
    return lap;
}

inline GeoPoint geoPointOf(const CarPathCoordinate &sample)
{
    return {sample.longitude, sample.altitude, sample.latitude};
}

inline QVector3D scenePoint(const GeoPoint &origin, const GeoPoint &p)
{
    const LocalPoint local = toLocalCoordinates(origin, p);
    return {local.x, local.y, local.z};
}

class PresenterFixture : public LogsPresenterFixture
{
public:
    PresenterFixture() { presenter->applyCoordinateSystem(0, 10000, 0, 10000, {}); }

    void showTrack(const TrackMapInformation &track)
    {
        Q_EMIT model->trackMapInformationChanged(track);
        deliverQueuedCalls();
    }

    // The laps shown: the reference lap in section 0, overlays in sections 1 and 2 (a lap
    // without samples is not shown).
    void showLaps(const SampledLap &reference, const SampledLap &firstOverlay = {},
                  const SampledLap &secondOverlay = {})
    {
        LapIDToInt sections{{referenceLap, 0}};
        LapIDToCarPathTemporalCoordinates xs{{referenceLap, reference.xs}};
        LapIDToCarPathSpatialCoordinates points{{referenceLap, reference.points}};
        const std::pair<const LapIdentifier *, const SampledLap *> overlays[] = {
            {&firstOverlayLap, &firstOverlay}, {&secondOverlayLap, &secondOverlay}};
        for (int k = 0; k < 2; ++k) {
            const auto &[lap, samples] = overlays[k];
            if (samples->points.isEmpty())
                continue;
            sections.insert(*lap, k + 1);
            xs.insert(*lap, samples->xs);
            points.insert(*lap, samples->points);
        }
        Q_EMIT model->fileSummariesChanged({}, sections, {});
        Q_EMIT model->referenceLapChanged({referenceLog, -1}, referenceLap);
        Q_EMIT model->carPathCoordinatesChanged(xs, points);
        deliverQueuedCalls();
    }
};

} // namespace TrackMapTestSupport
