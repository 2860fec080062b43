/*
 * Turns a circuit into a GeoJSON document and saves it. Points are worked out in local metres as
 * offsets to the side of the centreline, then converted to longitude and latitude one by one. One
 * walk along the lap collects both edges and sums the enclosed area, whose sign decides which edge
 * is the inner one. The lines across the track come from the same offset calculation, so they sit
 * square to the edges.
 */
#include "sessiongen/trackfilewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

// The point `offset` metres to the left of the centreline at `distance` (right when negative).
QPointF besideCentreline(const Circuit &circuit, double distance, double offset)
{
    // The unit vector to the left of a heading h is (-sin h, cos h). At (100, 0) with heading 0,
    // an offset of 6 gives (100, 6) and -6 gives (100, -6).
    const Circuit::Point p = circuit.pointAt(distance);
    return {p.x - offset * std::sin(p.heading), p.y + offset * std::cos(p.heading)};
}

QJsonArray position(const Circuit &circuit, QPointF local, double altitude)
{
    // toGeodetic() fills both by reference. GeoJSON puts longitude before latitude, the reverse of
    // the argument order here.
    double latitude, longitude;
    circuit.toGeodetic(local.x(), local.y(), latitude, longitude);
    return {longitude, latitude, altitude};
}

QJsonObject lineString(const QString &name, const QJsonArray &positions)
{
    return {{QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("name"), name}}},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")},
                         {QStringLiteral("coordinates"), positions}}}};
}

QJsonObject crossLine(const Circuit &circuit, const QString &name, double distance)
{
    // Both ends take the centreline's altitude, so the line is level across the track.
    const double altitude = circuit.altitudeAt(distance);
    return lineString(name,
                      {position(circuit, TrackFileLayout::lineStart(circuit, distance), altitude),
                       position(circuit, TrackFileLayout::lineEnd(circuit, distance), altitude)});
}

} // namespace

QPointF TrackFileLayout::lineStart(const Circuit &circuit, double distance)
{
    // 12 / 2 + 2 = 8 metres from the centreline, which is 2 metres past the edge.
    return besideCentreline(circuit, distance, trackWidth / 2 + lineOverhang);
}

QPointF TrackFileLayout::lineEnd(const Circuit &circuit, double distance)
{
    return besideCentreline(circuit, distance, -(trackWidth / 2 + lineOverhang));
}

QByteArray trackFileDocument(const Circuit &circuit)
{
    QJsonArray left, right;
    // Twice the area the centreline encloses, positive when the lap runs counter-clockwise.
    double area = 0;
    // Starts one step before the line, so that the sum below also covers the stretch that closes
    // the lap.
    QPointF previous = besideCentreline(circuit, circuit.length() - TrackFileLayout::edgeStep, 0);
    // Stops short of the full length, so the start point is not repeated at the end: a lap of 1003
    // m gives points at 0, 5, ... 1000, 201 per edge. An invalid circuit gives empty edges.
    for (double d = 0; circuit.isValid() && d < circuit.length(); d += TrackFileLayout::edgeStep) {
        const double altitude = circuit.altitudeAt(d);
        left.append(position(circuit, besideCentreline(circuit, d, TrackFileLayout::trackWidth / 2),
                             altitude));
        right.append(position(
            circuit, besideCentreline(circuit, d, -TrackFileLayout::trackWidth / 2), altitude));
        const QPointF here = besideCentreline(circuit, d, 0);
        // Shoelace term: going from (10, 0) to (0, 10) adds 10 * 10 - 0 * 0 = 100, positive for a
        // counter-clockwise step. Only the sign of the total is used, so it is not halved.
        area += previous.x() * here.y() - here.x() * previous.y();
        previous = here;
    }
    const bool clockwise = area < 0;
    // The inner edge is on the side the lap turns towards.
    const QJsonArray &inner = clockwise ? right : left;
    const QJsonArray &outer = clockwise ? left : right;

    QJsonArray features = {lineString(QStringLiteral("trackouter"), outer),
                           lineString(QStringLiteral("trackinner"), inner),
                           crossLine(circuit, QStringLiteral("start"), 0)};
    // The first sector begins on the start line, as the lap beacon starts the first sector of
    // a lap; each further one where a sector beacon fires. So the sectors of a lap add up to it.
    QList<double> sectors = {0};
    // Two beacon lines give three features: sector1 at 0, then sector2 and sector3 at the beacons.
    sectors.append(circuit.sectorLineDistances());
    for (qsizetype i = 0; i < sectors.size(); ++i)
        features.append(crossLine(circuit, QStringLiteral("sector%1").arg(i + 1), sectors[i]));

    const QJsonObject document{
        {QStringLiteral("type"), QStringLiteral("FeatureCollection")},
        {QStringLiteral("name"), QString::fromLatin1(TrackFileLayout::name)},
        {QStringLiteral("header"), QJsonObject{{QStringLiteral("loop"), true},
                                               {QStringLiteral("clockwise"), clockwise},
                                               {QStringLiteral("default"), true}}},
        {QStringLiteral("description"),
         QJsonObject{{QStringLiteral("country"), QStringLiteral("United Kingdom")},
                     {QStringLiteral("description"),
                      QStringLiteral("The generated circuit of the sample sessions, %1 m long.")
                          .arg(qRound(circuit.length()))}}},
        {QStringLiteral("features"), features}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

bool writeTrackFile(const QString &path, const Circuit &circuit, QString *error)
{
    // Data goes to a temporary file that replaces `path` only in commit(), so after a failure a
    // file already there is unchanged.
    QSaveFile file(path);
    const QByteArray bytes = trackFileDocument(circuit);
    // An unfinished QSaveFile is discarded on destruction.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
