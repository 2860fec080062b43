// Track files from arbitrary bytes: the reader must give a clean result or the empty value, and
// whatever it accepts must be a track the library and the track views can use without harm.

#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkSector(const TrackSector &s)
{
    // A line is either the empty sector or named after its feature, with the flags its name
    // allows.
    if (s.name.isEmpty())
        check(!s.hasValidLine() && !s.isStart && !s.isFinish);
    check(!s.isStart || s.name.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0);
    check(!s.isFinish || s.name.compare(QLatin1String("finish"), Qt::CaseInsensitive) == 0);
    check(!(s.isStart && s.isFinish));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Reader warnings (oversized input) are not findings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const TrackFileContents t = readTrackDevice(&buffer);
    if (!t.valid) {
        check(t == TrackFileContents());
        return 0;
    }
    const TrackMapInformation &m = t.trackMapInformation;
    check(!m.innerEdge.isEmpty() || !m.outerEdge.isEmpty());
    check(!m.flag);
    for (const QList<TrackSector> *list : {&m.startFinishLines, &m.sectors, &m.cornersAndStraights})
        for (const TrackSector &s : *list)
            checkSector(s);

    // What the library and the track views do with a track: its position, distances from it.
    // Nothing infinite reaches them: the reference is a place, or no place at all (NaN), and
    // every kept point has a place around a real reference.
    const GeoPoint reference = t.referencePosition();
    const bool placed = std::isfinite(reference.x()) && std::isfinite(reference.y()) &&
                        std::isfinite(reference.z());
    check(placed || (std::isnan(reference.x()) && std::isnan(reference.z())));
    const TrackFileSummaryInformation summary{m.name, QString(), reference, t.isDefault};
    tracksNearPosition({summary}, reference);
    nearestTrackIndex({summary}, reference);
    for (const QList<GeoPoint> *edge : {&m.innerEdge, &m.outerEdge}) {
        for (const GeoPoint &p : *edge) {
            const LocalPoint local = toLocalCoordinates(reference, p);
            check(!placed ||
                  (std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z)));
        }
    }
    for (const TrackSector &s : m.startFinishLines)
        LineSegment::intersection(s.first, s.last, m.outerEdge.value(0), m.outerEdge.value(1));
    return 0;
}
