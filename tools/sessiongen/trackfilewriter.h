#pragma once

#include "sessiongen/circuit.h"

#include <QByteArray>
#include <QString>

// The track file of a generated circuit: a GeoJSON feature collection with the inner and outer
// edges of the driving surface, the start line where the simulator's laps begin, the sector
// lines (the first on the start line, the others where its sector beacons fire), and the header
// that marks it the default track.
struct TrackFileLayout
{
    static constexpr double trackWidth = 12;  // metres, edge to edge
    static constexpr double lineOverhang = 2; // metres a line reaches past each edge
    static constexpr double edgeStep = 5;     // metres along the lap between edge points
    static constexpr const char *name = "Quintrel Circuit";
    static constexpr const char *fileName = "quintrel-circuit.geojson";

    // The ends of the line across the track at `distance` along the lap, in local metres: the
    // first on the driver's left, the second on the right.
    static QPointF lineStart(const Circuit &circuit, double distance);
    static QPointF lineEnd(const Circuit &circuit, double distance);
};

QByteArray trackFileDocument(const Circuit &circuit);

// Writes the circuit's track file to `path`; false, with a reason in `error`, when it cannot.
bool writeTrackFile(const QString &path, const Circuit &circuit, QString *error = nullptr);
