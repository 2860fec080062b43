#include "laps/racemilestonegenerator.h"
#include "laps/trackmilestones.h"
#include "logdata/logdatatypes.h"
#include "sessiongen/circuit.h"
#include "sessiongen/splitmix.h"
#include "sessiongen/trackfilewriter.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TrackSector line(const QString &name, double x0, double z0, double x1, double z1)
{
    return TrackSector::fromFeature({name, {GeoPoint(x0, 0, z0), GeoPoint(x1, 0, z1)}});
}

// A car path whose sample i is at X and time i seconds (in µs) and 10·i m, plus the offsets.
struct Path
{
    double timeOffset = 0;
    double distanceOffset = 0;
    CarPathSamples samples;

    Path &at(double x, double z, double altitude = 0)
    {
        const double i = double(samples.positions.size());
        samples.positions.append({z, x, altitude, 0});
        samples.x.append(i * 1e6 + timeOffset);
        samples.time.append(i * 1e6 + timeOffset);
        samples.distance.append(i * 10 + distanceOffset);
        return *this;
    }
};

// A square loop of side 4 around the origin, run anticlockwise from its bottom-left corner:
// the position `s` along it (taken modulo the lap of 16).
std::pair<double, double> onSquare(double s)
{
    s = std::fmod(s, 16);
    if (s < 4)
        return {-2 + s, -2};
    if (s < 8)
        return {2, -2 + (s - 4)};
    if (s < 12)
        return {2 - (s - 8), 2};
    return {-2, 2 - (s - 12)};
}

// The start line across the bottom side (at s 2), sector 1 across the right side (s 6),
// sector 2 across the left side (s 14).
TrackMapInformation squareTrack()
{
    TrackMapInformation track;
    track.startFinishLines = {line(QStringLiteral("start"), 0, -3, 0, -1)};
    track.sectors = {line(QStringLiteral("sector1"), 1, 0, 3, 0),
                     line(QStringLiteral("sector2"), -3, 0, -1, 0)};
    return track;
}

// One line per milestone: its kind, lap, group index and start time in seconds.
QStringList described(const RaceMilestoneList &milestones)
{
    QStringList lines;
    for (const RaceMilestoneInformation &m : milestones) {
        QString kind;
        switch (m.type) {
        case RaceMilestoneType::lapStart:
            kind = m.lapType == MilestoneLapType::out  ? QStringLiteral("out lap")
                   : m.lapType == MilestoneLapType::in ? QStringLiteral("in lap")
                                                       : QStringLiteral("lap");
            break;
        case RaceMilestoneType::sectorStart:
            kind = m.groupType == MilestoneGroupType::sectors ? QStringLiteral("sector")
                                                              : QStringLiteral("corner");
            break;
        case RaceMilestoneType::trackFinish:
            kind = QStringLiteral("finish");
            break;
        default:
            kind = QStringLiteral("other");
        }
        lines.append(QStringLiteral("%1 %2/%3 @%4")
                         .arg(kind)
                         .arg(m.lapIndex)
                         .arg(m.groupIndex)
                         .arg(m.startTime / 1e6));
    }
    return lines;
}

const LogEnd logEnd{1000e6, 1000e6, 10000};

// The crossings of every step against every line in the track's order, each line counting in
// the direction most of its crossings go (the first one's on a tie): the search the index must
// agree with.
RaceMilestoneList scanEveryLine(const CarPathSamples &path, const TrackMapInformation &track)
{
    const SectorGroupList groups = TrackMilestones::buildSectorGroups(track);
    struct Found
    {
        qsizetype before, after;
        const SectorGroup *group;
        int line;
        double u;
        int direction;
    };
    QList<Found> found;
    QHash<QPair<const SectorGroup *, int>, QList<int>> directions;
    qsizetype previous = -1;
    for (qsizetype i = 0; i < path.positions.size(); ++i) {
        const CarPathCoordinate &d = path.positions[i];
        if (std::isnan(d.latitude) || std::isnan(d.longitude))
            continue;
        if (previous >= 0) {
            const CarPathCoordinate &c = path.positions[previous];
            for (const SectorGroup &group : groups) {
                for (qsizetype l = 0; l < group.sectors.size(); ++l) {
                    const GeoPoint &a = group.sectors[l].first, &b = group.sectors[l].last;
                    const double sx = d.longitude - c.longitude, sz = d.latitude - c.latitude;
                    const double rx = b.x() - a.x(), rz = b.z() - a.z();
                    const double den = sz * rx - sx * rz;
                    const double dx = a.x() - c.longitude, dz = a.z() - c.latitude;
                    const double u = (dz * rx - dx * rz) / den;
                    const double w = (dz * sx - dx * sz) / den;
                    if (den == 0 || !(u > 0 && u <= 1 && w >= 0 && w <= 1))
                        continue;
                    found.append({previous, i, &group, int(l), u, den > 0 ? 1 : -1});
                    directions[{&group, int(l)}].append(den > 0 ? 1 : -1);
                    break;
                }
            }
        }
        previous = i;
    }

    RaceMilestoneList milestones;
    RaceMilestoneInformation opening;
    opening.type = RaceMilestoneType::lapStart;
    opening.lapIndex = 0;
    opening.groupType = MilestoneGroupType::trackExtremeties;
    opening.startX = path.x[0];
    opening.startTime = path.time[0];
    opening.startDistance = path.distance[0];
    milestones.append(opening);
    int laps = 0;
    for (const Found &f : found) {
        const QList<int> &all = directions[{f.group, f.line}];
        const qsizetype forward = all.count(1), backward = all.count(-1);
        const int driven = forward > backward ? 1 : backward > forward ? -1 : all.first();
        const RaceMilestoneType type =
            TrackMilestones::milestoneTypeForSector(f.group->groupType, f.group->sectors[f.line]);
        if (f.direction != driven || type == RaceMilestoneType::invalid)
            continue;
        if (type == RaceMilestoneType::lapStart)
            ++laps;
        RaceMilestoneInformation m;
        m.type = type;
        m.lapIndex = laps;
        m.groupType = f.group->groupType;
        m.groupIndex = f.line;
        const double u = f.u;
        m.startX = (1 - u) * path.x[f.before] + u * path.x[f.after];
        m.startTime = (1 - u) * path.time[f.before] + u * path.time[f.after];
        m.startDistance = (1 - u) * path.distance[f.before] + u * path.distance[f.after];
        milestones.append(m);
    }
    if (milestones.size() == 1)
        milestones.clear();
    finishMilestones(milestones, logEnd);
    assignLapKinds(milestones);
    return milestones;
}

// ---- A car round the generator's circuit, on the track file written for it ----

constexpr double sampleInterval = 0.05; // s: GPS at 20 Hz

// One leg of a drive: to `to` metres along the lap (beyond a lap or below 0 for further laps,
// below where the car is for reversing) at `speed` m/s; or, with speed 0, standing still for
// `seconds` where the car is, its GPS wandering a metre about.
struct Leg
{
    double to = 0;
    double speed = 0;
    double seconds = 0;
};

Leg driveTo(double to, double speed)
{
    return {to, speed, 0};
}

Leg stand(double seconds)
{
    return {0, 0, seconds};
}

// When the car first crossed the start line into each lap, in seconds: at once when driving,
// any time from its arrival to its departure when it stood on the line.
struct Passage
{
    double from;
    double to;
};

struct Drive
{
    CarPathSamples samples;
    QList<Passage> passages;
};

// A path of the circuit from `from` along `legs`. Its positions have the GPS noise of the
// session generator while the car moves (20 cm) and a metre while it stands. Its distances are
// what the speed channel integrates: the metres driven either way, still while it stands but
// for the speed sensor's noise; or none at all, as in a log without a distance table.
Drive driveRound(const Circuit &circuit, double from, const QList<Leg> &legs, bool withDistances)
{
    struct Piece
    {
        double t0, t1, s0, s1, noise;
    };
    QList<Piece> pieces;
    double t = 0, s = from;
    for (const Leg &leg : legs) {
        const double seconds = leg.speed > 0 ? std::abs(leg.to - s) / leg.speed : leg.seconds;
        const double to = leg.speed > 0 ? leg.to : s;
        pieces.append({t, t + seconds, s, to, leg.speed > 0 ? 0.2 : 1.0});
        t += seconds;
        s = to;
    }

    Drive drive;
    const double lap = circuit.length();
    const double way = s > from ? 1 : -1;
    double furthest = from;
    for (const Piece &p : pieces) {
        if (p.s0 == p.s1) {
            if (!drive.passages.isEmpty() && drive.passages.last().to == p.t0 &&
                std::abs(std::remainder(p.s0, lap)) < 1e-9) {
                drive.passages.last().from -= sampleInterval;
                drive.passages.last().to = p.t1;
            }
            continue;
        }
        if ((p.s1 - p.s0) * way < 0)
            continue;
        for (double m = std::floor(std::min(p.s0, p.s1) / lap) * lap; m <= std::max(p.s0, p.s1);
             m += lap) {
            if ((m - furthest) * way > 0 && (p.s1 - m) * way >= 0) {
                const double at = p.t0 + (m - p.s0) / (p.s1 - p.s0) * (p.t1 - p.t0);
                drive.passages.append({at, at});
            }
        }
        if ((p.s1 - furthest) * way > 0)
            furthest = p.s1;
    }
    // The passages of a leg backwards come out in ascending metres.
    std::sort(drive.passages.begin(), drive.passages.end(),
              [](const Passage &a, const Passage &b) { return a.from < b.from; });

    SplitMix64 noise(11);
    qsizetype piece = 0;
    double driven = 0, pieceStart = 0;
    for (int k = 0; k * sampleInterval <= t; ++k) {
        const double time = k * sampleInterval;
        while (piece + 1 < pieces.size() && time > pieces[piece].t1) {
            pieceStart += std::abs(pieces[piece].s1 - pieces[piece].s0);
            ++piece;
        }
        const Piece &p = pieces[piece];
        const double f = p.t1 > p.t0 ? (time - p.t0) / (p.t1 - p.t0) : 1;
        const double along = p.s0 + f * (p.s1 - p.s0);
        const Circuit::Point c = circuit.pointAt(along);
        double latitude, longitude;
        circuit.toGeodetic(c.x + p.noise * noise.uniform(), c.y + p.noise * noise.uniform(),
                           latitude, longitude);
        // A speed sensor reads a few hundredths of a km/h at a standstill.
        driven = std::max(driven, pieceStart + std::abs(along - p.s0)) +
                 0.05 / 3.6 * sampleInterval * std::abs(noise.uniform());
        drive.samples.positions.append({latitude, longitude, circuit.altitudeAt(along), 0});
        drive.samples.x.append(time * 1e6);
        drive.samples.time.append(time * 1e6);
        drive.samples.distance.append(withDistances ? driven : NaN);
    }
    return drive;
}

TrackMapInformation circuitTrack(const Circuit &circuit)
{
    QByteArray document = trackFileDocument(circuit);
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    return readTrackDevice(&buffer).trackMapInformation;
}

} // namespace

Q_DECLARE_METATYPE(QList<Leg>)

// Laps, sectors, corners and straights where the car path crosses the lines of its track.
class TestTrackMilestones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerLogDataMetaTypes(); }

    // Three laps of the square from its left side: a sector before the first start crossing
    // in the out lap, then laps 1 to 3, the last the in lap; every lap lasts 32 samples, and
    // each ends where the next starts.
    void lapsOfALoop()
    {
        Path path;
        for (int i = 0; i < 86; ++i) {
            const auto [x, z] = onSquare(12.25 + 0.5 * i);
            path.at(x, z);
        }
        const MilestoneSourceResult r =
            TrackMilestones::generate(path.samples, squareTrack(), logEnd);
        QCOMPARE(described(r.raceMilestones), (QStringList{
                                                  "out lap 0/-1 @0",
                                                  "sector 0/1 @3.5",
                                                  "lap 1/0 @11.5",
                                                  "sector 1/0 @19.5",
                                                  "sector 1/1 @35.5",
                                                  "lap 2/0 @43.5",
                                                  "sector 2/0 @51.5",
                                                  "sector 2/1 @67.5",
                                                  "in lap 3/0 @75.5",
                                                  "sector 3/0 @83.5",
                                              }));
        const RaceMilestoneList &m = r.raceMilestones;
        QCOMPARE(m[2].duration, 32e6);
        QCOMPARE(m[2].endTime, m[5].startTime);
        QCOMPARE(m[2].startX, 11.5e6);
        QCOMPARE(m[2].startDistance, 115.0);
        QCOMPARE(m[2].endDistance, 435.0);
        // The last of each kind runs to the end of the log.
        QCOMPARE(m[8].endTime, logEnd.time);
        QCOMPARE(m[9].endDistance, logEnd.distance);
        QCOMPARE(m[1].endTime, m[3].startTime);

        QCOMPARE(r.sectorGroups.size(), 3);
        QCOMPARE(r.sectorGroups[0].groupType, MilestoneGroupType::trackExtremeties);
        QCOMPARE(r.sectorGroups[1].groupType, MilestoneGroupType::sectors);
        QCOMPARE(r.sectorGroups[2].groupType, MilestoneGroupType::cornersAndStraights);
        QCOMPARE(r.sectorGroups[1].sectors, squareTrack().sectors);
        for (const SectorGroup &g : r.sectorGroups)
            QCOMPARE(g.groupID, -1);
    }

    // The times, distances and X values of the path already carry the log's offsets: a
    // crossing takes them once, as they are.
    void offsetsCountOnce()
    {
        Path path;
        path.timeOffset = -5e6;
        path.distanceOffset = 1000;
        path.at(-1, -2).at(1, -2).at(3, -2);
        const RaceMilestoneList m =
            TrackMilestones::generate(path.samples, squareTrack(), logEnd).raceMilestones;
        QCOMPARE(m.size(), 2);
        QCOMPARE(m[0].startTime, -5e6);
        QCOMPARE(m[0].startDistance, 1000.0);
        QCOMPARE(m[1].startTime, 0.5e6 - 5e6);
        QCOMPARE(m[1].startX, 0.5e6 - 5e6);
        QCOMPARE(m[1].startDistance, 1005.0);
    }

    // How often a path meets the start line (from (0, -3) to (0, -1)) by the way it runs.
    void crossingsOfOneLine_data()
    {
        QTest::addColumn<QList<QPointF>>("samples"); // (longitude, latitude)
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("straight through") << QList<QPointF>{{-1, -2}, {1, -2}, {2, -2}}
                                          << QStringList{"out lap 0/-1 @0", "in lap 1/0 @0.5"};
        // A sample on the line ends one step and starts the next; only the step that ends
        // there crosses, or the lap would be counted twice, the second lasting no time.
        QTest::newRow("a sample exactly on the line")
            << QList<QPointF>{{-1, -2}, {0, -2}, {1, -2}, {2, -2}}
            << QStringList{"out lap 0/-1 @0", "in lap 1/0 @1"};
        QTest::newRow("a sample on the line's end point")
            << QList<QPointF>{{-1, -1.5}, {0, -1}, {1, -0.5}}
            << QStringList{"out lap 0/-1 @0", "in lap 1/0 @1"};
        QTest::newRow("the first sample on the line")
            << QList<QPointF>{{0, -2}, {1, -2}, {2, -2}} << QStringList{};
        // A line counts only the way the car drives it, the way most crossings of it go: here
        // one each way, and the first decides.
        QTest::newRow("reversing back over it")
            << QList<QPointF>{{-1, -2}, {1, -2}, {-1, -2}}
            << QStringList{"out lap 0/-1 @0", "in lap 1/0 @0.5"};
        QTest::newRow("driven the other way, with one step forwards")
            << QList<QPointF>{{1, -2}, {-1, -2}, {1, -2}, {-1, -2}}
            << QStringList{"out lap 0/-1 @0", "lap 1/0 @0.5", "in lap 2/0 @2.5"};
        QTest::newRow("along the line")
            << QList<QPointF>{{0, -3.5}, {0, -2}, {0, -0.5}} << QStringList{};
        QTest::newRow("short of it") << QList<QPointF>{{-1, -2}, {-0.01, -2}} << QStringList{};
        QTest::newRow("past its end") << QList<QPointF>{{-1, -0.5}, {1, -0.5}} << QStringList{};
        QTest::newRow("one sample") << QList<QPointF>{{-1, -2}} << QStringList{};
    }

    void crossingsOfOneLine()
    {
        QFETCH(QList<QPointF>, samples);
        QFETCH(QStringList, expected);
        Path path;
        for (const QPointF &p : samples)
            path.at(p.x(), p.y());
        const MilestoneSourceResult r =
            TrackMilestones::generate(path.samples, squareTrack(), logEnd);
        QCOMPARE(described(r.raceMilestones), expected);
        QCOMPARE(r.sectorGroups.size(), 3);
    }

    // Laps round the generator's circuit from its own track file, whose edges give the track a
    // length: a car that stops on a line with its GPS wandering across it, or reverses over a
    // line and drives on, crosses it many times but starts one lap, and every full lap has its
    // three sectors once. The short run to the line before the first lap is an out lap of its
    // own.
    void lapsRoundTheCircuit_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<QList<Leg>>("legs");
        QTest::addColumn<bool>("withDistances");
        const double lap = Circuit::standard().length();
        const double fast = 40;
        const QList<Leg> laps{driveTo(3 * lap + 200, fast)};
        const QList<Leg> standingOnTheLine{driveTo(lap, fast), stand(30),
                                           driveTo(3 * lap + 200, fast)};
        const QList<Leg> reversing{driveTo(lap + 15, fast), driveTo(lap - 10, 2),
                                   driveTo(3 * lap + 200, fast)};
        QTest::newRow("laps") << -100.0 << laps << true;
        QTest::newRow("standing on the start line") << -100.0 << standingOnTheLine << true;
        QTest::newRow("reversing over the start line") << -100.0 << reversing << true;
        QTest::newRow("standing on a sector line")
            << -100.0
            << QList<Leg>{driveTo(lap + lap / 3, fast), stand(30), driveTo(3 * lap + 200, fast)}
            << true;
        QTest::newRow("the other way round")
            << 100.0 << QList<Leg>{driveTo(-3 * lap - 200, fast)} << true;
        // Without distances the distance driven is the length of the GPS path.
        QTest::newRow("laps, no distances") << -100.0 << laps << false;
        QTest::newRow("reversing, no distances") << -100.0 << reversing << false;
        QTest::newRow("standing on the start line, no distances")
            << -100.0 << QList<Leg>{driveTo(lap, fast), stand(10), driveTo(3 * lap + 200, fast)}
            << false;
    }

    void lapsRoundTheCircuit()
    {
        QFETCH(double, from);
        QFETCH(QList<Leg>, legs);
        QFETCH(bool, withDistances);
        const Circuit circuit = Circuit::standard();
        const TrackMapInformation track = circuitTrack(circuit);
        QCOMPARE(track.sectors.size(), 3);
        const Drive drive = driveRound(circuit, from, legs, withDistances);
        QVERIFY(drive.passages.size() >= 3);

        const RaceMilestoneList m =
            TrackMilestones::generate(drive.samples, track, logEnd).raceMilestones;
        QList<const RaceMilestoneInformation *> laps;
        for (const RaceMilestoneInformation &milestone : m) {
            if (milestone.type == RaceMilestoneType::lapStart)
                laps.append(&milestone);
        }
        QCOMPARE(laps.size(), drive.passages.size() + 1);
        QCOMPARE(laps.constFirst()->startTime, 0.0);
        // GPS at 20 Hz with a little noise, crossings interpolated between fixes.
        constexpr double tolerance = 0.02;
        for (qsizetype k = 1; k < laps.size(); ++k) {
            const Passage &p = drive.passages[k - 1];
            const double start = laps[k]->startTime / 1e6;
            QCOMPARE(laps[k]->lapIndex, int(k));
            QVERIFY2(start >= p.from - tolerance && start <= p.to + tolerance,
                     qPrintable(QStringLiteral("lap %1 starts at %2 s, crossed from %3 to %4 s")
                                    .arg(k)
                                    .arg(start)
                                    .arg(p.from)
                                    .arg(p.to)));
            if (k + 1 == laps.size())
                break;
            QList<int> sectors;
            for (const RaceMilestoneInformation &milestone : m) {
                if (milestone.groupType == MilestoneGroupType::sectors && milestone.lapIndex == k)
                    sectors.append(milestone.groupIndex);
            }
            std::sort(sectors.begin(), sectors.end());
            QCOMPARE(sectors, (QList<int>{0, 1, 2}));
        }
    }

    // A step gives at most one milestone per group: the first line in the track's order that
    // it crosses, not the first it meets; the groups in their order.
    void oneMilestonePerGroupPerStep()
    {
        TrackMapInformation track;
        track.startFinishLines = {line(QStringLiteral("start"), 0.2, -1, 0.2, 1)};
        track.sectors = {line(QStringLiteral("sector1"), 0.5, -1, 0.5, 1),
                         line(QStringLiteral("sector2"), -0.5, -1, -0.5, 1)};
        track.cornersAndStraights = {line(QStringLiteral("c1"), -0.3, -1, -0.3, 1),
                                     line(QStringLiteral("s1"), -0.6, -1, -0.6, 1)};
        Path path;
        path.at(-1, 0).at(1, 0);
        QCOMPARE(described(TrackMilestones::generate(path.samples, track, logEnd).raceMilestones),
                 (QStringList{"out lap 0/-1 @0", "in lap 1/0 @0.6", "sector 1/0 @0.75",
                              "corner 1/0 @0.35"}));
    }

    // What a start/finish line starts follows its flags, which follow its name in any case:
    // "Start" a lap, "FINISH" a finish, a line with both flags a lap, and a line with neither
    // nothing.
    void startAndFinishLines()
    {
        TrackMapInformation track;
        track.startFinishLines = {line(QStringLiteral("Start"), -0.5, -1, -0.5, 1),
                                  line(QStringLiteral("FINISH"), 0.5, -1, 0.5, 1)};
        TrackSector neither = line(QStringLiteral("start"), 1.5, -1, 1.5, 1);
        neither.isStart = false;
        TrackSector both = line(QStringLiteral("start"), 2.5, -1, 2.5, 1);
        both.isFinish = true;
        track.startFinishLines << neither << both;
        Path path;
        path.at(-1, 0).at(0, 0).at(1, 0).at(2, 0).at(3, 0);
        QCOMPARE(
            described(TrackMilestones::generate(path.samples, track, logEnd).raceMilestones),
            (QStringList{"out lap 0/-1 @0", "lap 1/0 @0.5", "finish 1/1 @1.5", "in lap 2/3 @3.5"}));
    }

    // A sample without a position is left out: the step runs from the one before it to the
    // one after, the crossing is still found there, and the laps are still counted on: a
    // missing fix is no new start of the count.
    void samplesWithoutPosition()
    {
        Path path;
        for (int i = 0; i < 70; ++i) {
            const auto [x, z] = onSquare(0.25 + 0.5 * i);
            path.at(x, z);
        }
        // On both sides of the second crossing of the start line (s 18, sample 35.5), and one
        // with only its altitude missing, which the search does not use.
        path.samples.positions[35].latitude = NaN;
        path.samples.positions[36].longitude = NaN;
        path.samples.positions[60].altitude = NaN;
        path.samples.positions[10] = {NaN, NaN, 0, 0};
        const RaceMilestoneList m =
            TrackMilestones::generate(path.samples, squareTrack(), logEnd).raceMilestones;
        QCOMPARE(described(m), (QStringList{
                                   "out lap 0/-1 @0",
                                   "lap 1/0 @3.5",
                                   "sector 1/0 @11.5",
                                   "sector 1/1 @27.5",
                                   "lap 2/0 @35.5",
                                   "sector 2/0 @43.5",
                                   "sector 2/1 @59.5",
                                   "in lap 3/0 @67.5",
                               }));
    }

    // The lists walk together: samples beyond the shortest are not visited.
    void listsOfDifferentLengths()
    {
        Path path;
        path.at(-1, -2).at(1, -2).at(2, -2).at(3, -2);
        CarPathSamples s = path.samples;
        s.positions.resize(1);
        QVERIFY(TrackMilestones::generate(s, squareTrack(), logEnd).raceMilestones.isEmpty());
        s = path.samples;
        s.x.resize(1);
        QVERIFY(TrackMilestones::generate(s, squareTrack(), logEnd).raceMilestones.isEmpty());
        s = path.samples;
        s.distance.resize(1);
        QVERIFY(TrackMilestones::generate(s, squareTrack(), logEnd).raceMilestones.isEmpty());
        s = path.samples;
        s.x[0] = NaN;
        s.x[1] = NaN;
        // A crossing without an X value has no place on the axis.
        QVERIFY(TrackMilestones::generate(s, squareTrack(), logEnd).raceMilestones.isEmpty());
    }

    // The search through the index finds what testing every step against every line finds:
    // random tracks of lines of every size (some without length or ends) and random walks
    // with long jumps, away from and across the track.
    void indexAgreesWithTestingEveryLine()
    {
        QRandomGenerator random(20240611);
        qsizetype crossings = 0;
        const auto uniform = [&](double from, double to) {
            return from + (to - from) * random.generateDouble();
        };
        for (int round = 0; round < 60; ++round) {
            TrackMapInformation track;
            const int lines = 1 + int(random.bounded(60));
            for (int l = 0; l < lines; ++l) {
                const double x = uniform(-1, 1), z = uniform(-1, 1);
                const double size = std::pow(10.0, uniform(-4, 0.3));
                const double angle = uniform(0, 6.3);
                TrackSector s = line(QStringLiteral("sector"), x, z, x + size * std::cos(angle),
                                     z + size * std::sin(angle));
                if (l % 17 == 5)
                    s.last = s.first;
                if (l % 23 == 7)
                    s.first = GeoPoint(NaN, 0, z);
                switch (random.bounded(3)) {
                case 0:
                    s.isStart = random.bounded(4) != 0;
                    s.isFinish = !s.isStart;
                    track.startFinishLines.append(s);
                    break;
                case 1:
                    track.sectors.append(s);
                    break;
                default:
                    track.cornersAndStraights.append(s);
                }
            }
            Path path;
            double x = uniform(-1.5, 1.5), z = uniform(-1.5, 1.5);
            for (int i = 0; i < 3000; ++i) {
                const double step = random.bounded(50) == 0 ? 1.0 : 0.01;
                x += uniform(-step, step);
                z += uniform(-step, step);
                // Now and then a step exactly onto a line's end.
                if (random.bounded(200) == 0 && !track.sectors.isEmpty()) {
                    x = track.sectors[0].last.x();
                    z = track.sectors[0].last.z();
                }
                path.at(x, z);
            }
            path.samples.positions[100].latitude = NaN;
            const RaceMilestoneList expected = scanEveryLine(path.samples, track);
            const RaceMilestoneList found =
                TrackMilestones::generate(path.samples, track, logEnd).raceMilestones;
            QCOMPARE(found.size(), expected.size());
            QCOMPARE(found, expected);
            crossings += found.size();
        }
        // Enough of them to mean something.
        QVERIFY(crossings > 1000);
    }

    // The data model's generator takes this way when the track has a start line and the car
    // path has positions, and rebuilds when either changes.
    void generatorTakesTheTrack()
    {
        RaceMilestoneGenerator g;
        g.set_endOfLogX(logEnd.x);
        g.set_endOfLogTime(logEnd.time);
        g.set_endOfLogDistance(logEnd.distance);
        Path path;
        for (int i = 0; i < 86; ++i) {
            const auto [x, z] = onSquare(12.25 + 0.5 * i);
            path.at(x, z);
        }
        g.set_carPathTimeValues(path.samples.time);
        g.set_carPathDistanceValues(path.samples.distance);
        g.set_carPathTemporalCoordinates(path.samples.x);
        g.set_carPathSpatialCoordinates(path.samples.positions);
        QVERIFY(g.raceMilestones().isEmpty());
        g.set_trackMapInformation(squareTrack());
        QCOMPARE(g.raceMilestones(),
                 TrackMilestones::generate(path.samples, squareTrack(), logEnd).raceMilestones);
        QCOMPARE(g.sectorGroups(), TrackMilestones::buildSectorGroups(squareTrack()));

        // Half the path: half the laps.
        CarPathSpatialCoordinates half = path.samples.positions;
        half.resize(43);
        g.set_carPathSpatialCoordinates(half);
        QCOMPARE(described(g.raceMilestones()).size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestTrackMilestones)
#include "tst_trackmilestones.moc"
