/*
 * Checks generated driving sessions from the circuit geometry up to the bytes of the finished log.
 * The session tests write a log into a temporary directory, read it back through the header frame
 * parser and the LZ4 stream decoder, and hold the records against the summary the writer filled
 * in. Others skip the file: they question the circuit directly, or run the simulator with a
 * callback that takes the records one at a time. The tests share no state, so they can run singly
 * or in another order. Reading back reports failure through a flag, which has to be checked before
 * the records are used.
 */
#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/headerframe.h"
#include "logfile/logconverter.h"
#include "logfile/streamdecoder.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "log.pb.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Result of reading a log back. The flag turns true only after the header has parsed and the whole
// body has been cut into records; on an earlier return the header may already be filled while the
// flag is still false.
struct ReadBack
{
    api::LogFileHeader header;
    QList<LogMessage> records;
    bool ok = false;
};

// Reads a generated device log: the header frame through the project's reader, then the
// LZ4 body decoded here.
ReadBack readDeviceLog(const QString &path)
{
    ReadBack r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return r;
    const QByteArray bytes = file.readAll();
    const auto *begin = reinterpret_cast<const uchar *>(bytes.constData());
    // The frame's pointers lead into the byte array, so that array has to stay alive and
    // unmodified until the body has been decoded.
    const HeaderFrameInfo frame = parseHeaderFrame(begin, begin + bytes.size());
    if (frame.result != LogOpenError::NoError || !frame.headerEnd ||
        !r.header.ParseFromArray(frame.headerBegin, frame.headerLength))
        return r;

    const std::unique_ptr<StreamDecoder> decoder =
        StreamDecoder::create(StreamDecoder::Format::Lz4Frame);
    QByteArray plain;
    QByteArray window(1 << 20, Qt::Uninitialized);
    // The compressed body starts where the header ends, and its size is what remains of the file
    // from there.
    const auto *body = reinterpret_cast<const char *>(frame.headerEnd);
    // A decoder that could not be created counts as a failed decode: the null test comes first and
    // stops the call from being made.
    const bool decoded =
        decoder &&
        decoder->decodeAll(body, size_t(bytes.constData() + bytes.size() - body), window.data(),
                           size_t(window.size()), [&plain](const char *data, size_t size) {
                               // Pieces are joined before any record is cut, because a piece
                               // handed over by the decoder need not end on a record boundary.
                               // Returning true asks for the next one.
                               plain.append(data, qsizetype(size));
                               return true;
                           });
    // A remainder means the last record is cut short, and the log is refused as a whole. This also
    // keeps the loop below inside the buffer, since it steps by full records. An empty body has no
    // remainder and gives a log without records.
    if (!decoded || plain.size() % LogMessage::recordSize != 0)
        return r;
    for (qsizetype i = 0; i < plain.size(); i += LogMessage::recordSize)
        r.records.append(LogMessage(reinterpret_cast<const uchar *>(plain.constData() + i)));
    r.ok = true;
    return r;
}

// Hashes the complete file, header and body together, so two equal results stand for identical
// bytes and not merely for equal records.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs the private slots as tests, and the slot with the _data suffix supplies the rows
// for its namesake. Files go into a QTemporaryDir local to the test, which removes them when the
// test returns, passed or failed.
class TestSessionGenerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void circuitIsClosedAndSmooth()
    {
        const Circuit circuit = Circuit::standard();
        QVERIFY(circuit.isValid());
        QVERIFY2(circuit.length() > 3000 && circuit.length() < 6500,
                 qPrintable(QString::number(circuit.length())));

        // No jumps in position or heading anywhere, across the start line included.
        Circuit::Point previous = circuit.pointAt(-1);
        // Sum of the signed heading changes. The samples run from 1 m before the start to the last
        // whole metre, so part of the final metre is counted twice; the tight tolerance on the sum
        // therefore needs the heading to be the same at both ends, as on a straight.
        double turned = 0;
        QSet<int> radii;
        for (double d = 0; d <= circuit.length(); d += 1) {
            const Circuit::Point p = circuit.pointAt(d);
            // Points 1 m apart along the track are at most 1 m apart in a straight line, so a
            // larger distance is a gap; the extra centimetre is margin.
            QVERIFY(std::hypot(p.x - previous.x, p.y - previous.y) < 1.01);
            double dh = p.heading - previous.heading;
            // Brings the difference into the range from -pi to pi, so that a heading that wraps
            // does not look like a jump: from 3.13 to -3.13 the plain difference is -6.26, the
            // remainder about 0.023.
            dh = std::remainder(dh, 2 * M_PI);
            // 0.08 rad in one metre corresponds to a radius of 12.5 m, so a tighter bend fails
            // here just as a kink does.
            QVERIFY(std::abs(dh) < 0.08);
            turned += dh;
            // Straights have zero curvature and no radius to divide out. Radii are rounded to
            // whole metres so that rounding noise does not pass for another corner, and the sign
            // is dropped so that left and right bends of one radius count once.
            if (p.curvature != 0)
                radii.insert(int(std::round(1 / std::abs(p.curvature))));
            previous = p;
        }
        // The outer absolute value allows either driving direction, as the sum is positive one way
        // round and negative the other.
        QVERIFY(std::abs(std::abs(turned) - 2 * M_PI) < 1e-6); // one full turn: a simple loop
        QVERIFY(radii.size() >= 5);                            // corners of different radii

        const QList<QPointF> line = circuit.centreline(10);
        QVERIFY(line.size() > 300);
        for (const QPointF &p : line) {
            // The points carry longitude in x and latitude in y, both in degrees. 0.05 degrees of
            // latitude is roughly 5.5 km.
            QVERIFY(std::abs(p.y() - circuit.originLatitude()) < 0.05);
            QVERIFY(std::abs(p.x() - circuit.originLongitude()) < 0.05);
        }
    }

    // Tests measure logged positions against the centreline: points set off it sideways by a
    // known amount, on straights and in corners, are found that far from it.
    void distanceFromCentreline()
    {
        const Circuit circuit = Circuit::standard();
        for (double d = 0; d < circuit.length(); d += 7.3) {
            const Circuit::Point p = circuit.pointAt(d);
            for (double offset : {0.0, 2.5, -4.0}) {
                // (-sin, cos) is the unit vector a quarter turn anticlockwise from the heading, so
                // the offset is in metres. With heading 0 an offset of 2.5 moves the point to y +
                // 2.5, and -4 puts it on the other side.
                const double x = p.x - offset * std::sin(p.heading);
                const double y = p.y + offset * std::cos(p.heading);
                double latitude, longitude, backX, backY;
                circuit.toGeodetic(x, y, latitude, longitude);
                circuit.toLocal(latitude, longitude, backX, backY);
                // Going to latitude and longitude and back must return the same metres, or
                // positions read from a log could not be measured against the track.
                QVERIFY(std::abs(backX - x) < 1e-6 && std::abs(backY - y) < 1e-6);
                // The distance has no sign, hence the absolute offset. The match also relies on no
                // other stretch of the track passing closer to the point than the one it was set
                // off from.
                QVERIFY2(std::abs(circuit.distanceFromCentreline(x, y) - std::abs(offset)) < 1e-6,
                         qPrintable(QStringLiteral("%1 m along, %2 m off").arg(d).arg(offset)));
            }
        }
    }

    void circuitRefusesCornersThatDoNotFit()
    {
        // The sides are only about 94 to 100 m long. Rounding the corner at (0, 0), some 58
        // degrees wide, with a 200 m radius would use up 200 / tan(29°), about 360 m, of each side
        // next to it.
        const Circuit tight({{{0, 0}, 200}, {{100, 0}, 200}, {{50, 80}, 200}}, 0, 0);
        QVERIFY(!tight.isValid());
        // The callback accepts every record, so a count of zero means the simulator produced none,
        // not that the receiver stopped it.
        QVERIFY(SessionSimulator(SessionOptions(), tight)
                    .run([](const LogMessage &) { return true; })
                    .records == 0);
    }

    void headerListsEveryChannel()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.qlo"));
        SessionOptions options;
        options.durationSeconds = 60;
        options.extraChannels = 3;
        QString error;
        // The summary is optional and passed as null here; the error text is wanted for the
        // failure message.
        QVERIFY2(writeSessionLog(path, options, nullptr, &error), qPrintable(error));

        const ReadBack log = readDeviceLog(path);
        QVERIFY(log.ok);
        QCOMPARE(log.header.fileidentity(), "TORVAKLOG");
        QCOMPARE(log.header.compressiontype(), api::LZ44KBlock);
        // The header holds the bare file name without its directory, which the byte comparison in
        // sameSeedSameBytes depends on.
        QCOMPARE(log.header.filename(), "session.qlo");

        // A simulator built from the same options gives the expected list, extra channels
        // included. The header must keep its order too, since entries are compared by position.
        const QList<LogChannelDescription> expected = SessionSimulator(options).channels();
        QCOMPARE(log.header.channelinfo_size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const api::LogChannelInfo &info = log.header.channelinfo(i);
            QCOMPARE(info.id(), expected[i].id);
            QCOMPARE(QString::fromStdString(info.name()), expected[i].name);
            QCOMPARE(QString::fromStdString(info.units()), expected[i].units);
        }
        // Picks a unit with a character outside ASCII to show that it survives as UTF-8. The
        // position is fixed, so reordering the channels means changing this index.
        QCOMPARE(QString::fromStdString(log.header.channelinfo(13).units()), QStringLiteral("°C"));
        // Extra channels come last and are numbered from 1, so with three of them the final entry
        // is number 3.
        QCOMPARE(log.header.channelinfo(expected.size() - 1).name(), "Extra Channel 3");

        // The log is one a device could have written: its header passes the device check.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        QByteArray converted;
        QDataStream out(&converted, QIODevice::WriteOnly);
        // The converted header is written to a buffer nobody reads; the result code is what
        // counts.
        QCOMPARE(DeviceLogConverter::convertDeviceLogHeader(in, out), LogOpenError::NoError);
    }

    void sessionIsARealisticRun()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.qlo"));
        SessionOptions options;
        options.durationSeconds = 900;
        SessionSummary summary;
        QVERIFY(writeSessionLog(path, options, &summary));
        const ReadBack log = readDeviceLog(path);
        QVERIFY(log.ok);
        QCOMPARE(quint64(log.records.size()), summary.records);

        QHash<quint32, QList<LogMessage>> byChannel;
        // Starts below zero so that a first record at time 0 would pass. Equal times are allowed,
        // as several channels may be sampled at the same instant.
        double previousTime = -1;
        for (const LogMessage &m : log.records) {
            QVERIFY(m.isValid());
            QVERIFY(m.time() >= previousTime);
            previousTime = m.time();
            // Records are appended in file order, so each channel's list is in time order and its
            // first and last entries are the start and end of the run.
            byChannel[m.id()].append(m);
        }
        QCOMPARE(log.records.first().time(), double(options.startTimeUs));
        // Asked with contains() before the lookups by operator[] further down, which would insert
        // an empty list for a missing channel and hide that it is missing.
        for (const auto &c : SessionChannels::channels)
            QVERIFY2(byChannel.contains(c.id), c.name);

        // Rates: fast channels at the base rate, GPS at a tenth of it.
        const double seconds = (log.records.last().time() - log.records.first().time()) / 1e6;
        // N samples span N - 1 intervals, so the quotient lies slightly above the true rate; over
        // a run of minutes the tolerance easily covers that.
        const double engineRate = byChannel[SessionChannels::EngineSpeed].size() / seconds;
        const double gpsRate = byChannel[SessionChannels::GpsSpeed].size() / seconds;
        QVERIFY(std::abs(engineRate - 100) < 1);
        QVERIFY(std::abs(gpsRate - 10) < 0.2);

        // Out-lap from standstill, flying laps, in-lap to a stop.
        const auto &speed = byChannel[SessionChannels::DriveSpeed];
        QVERIFY(speed.first().value() < 1);
        QVERIFY(speed.last().value() < 1);
        double top = 0;
        for (const LogMessage &m : speed)
            top = std::max(top, m.value());
        QVERIFY2(top > 200 && top < 320, qPrintable(QString::number(top)));

        const auto &laps = byChannel[SessionChannels::LapBeacon];
        // N laps lie between N + 1 crossings of the line: five laps need six lap beacons.
        QCOMPARE(laps.size(), summary.laps + 1);
        QVERIFY(summary.laps >= 4);
        // Two sector beacons for each time round, with the out-lap and in-lap added to the counted
        // laps. Five laps give 2 * 6 + 2 = 14, which is two for each of seven rounds.
        QCOMPARE(byChannel[SessionChannels::SectorBeacon].size(), 2 * (summary.laps + 1) + 2);
        // The summary's beacons are the beacon records, as written.
        QList<LogMessage> beacons;
        for (const LogMessage &m : log.records) {
            if (m.id() == SessionChannels::LapBeacon || m.id() == SessionChannels::SectorBeacon)
                beacons.append(m);
        }
        // Sizes are compared first, so the loop below stays inside both lists.
        QCOMPARE(summary.beacons.size(), beacons.size());
        for (qsizetype i = 0; i < beacons.size(); ++i) {
            QCOMPARE(summary.beacons[i].id(), beacons[i].id());
            QCOMPARE(summary.beacons[i].time(), beacons[i].time());
            QCOMPARE(summary.beacons[i].value(), beacons[i].value());
        }
        QCOMPARE(summary.circuitLengthMetres, Circuit::standard().length());
        // Entry 0 is left out and entry 1 is the yardstick for the rest: if it is 100 s, the later
        // laps have to lie between 95 and 105 s.
        for (int i = 1; i < summary.lapTimesSeconds.size(); ++i) {
            const double lap = summary.lapTimesSeconds[i];
            QVERIFY2(lap > 60 && lap < 150, qPrintable(QString::number(lap)));
            QVERIFY(std::abs(lap / summary.lapTimesSeconds[1] - 1) < 0.05);
        }
        QVERIFY(seconds <= options.durationSeconds);

        // Gear follows speed, the engine stays in its range, braking and throttle do not overlap.
        for (const LogMessage &m : byChannel[SessionChannels::Gear])
            QVERIFY(m.value() >= 0 && m.value() <= 6);
        for (const LogMessage &m : byChannel[SessionChannels::EngineSpeed])
            QVERIFY(m.value() > 900 && m.value() < 9600);
        const auto &throttle = byChannel[SessionChannels::ThrottlePosition];
        const auto &brake = byChannel[SessionChannels::BrakePressureFront];
        // Equal counts let the loop pair the two channels by index.
        QCOMPARE(throttle.size(), brake.size());
        int braking = 0;
        for (int i = 0; i < throttle.size(); ++i) {
            // A brake value of up to 1 is tolerated while the throttle is open.
            QVERIFY(!(throttle[i].value() > 0 && brake[i].value() > 1));
            braking += brake[i].value() > 50;
        }
        // Without some real braking the overlap check above would pass on a brake channel that
        // never leaves zero.
        QVERIFY(braking > 100);
    }

    // A drag run: staged at a standstill, the trigger rising at the launch, full power down a
    // straight strip past the quarter mile, then a stop; the summary says when each distance
    // was passed.
    void dragRunIsAStandingStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drag.qlo"));
        SessionOptions options;
        options.drag = true;
        SessionSummary summary;
        QVERIFY(writeSessionLog(path, options, &summary));
        const ReadBack log = readDeviceLog(path);
        QVERIFY(log.ok);
        QCOMPARE(quint64(log.records.size()), summary.records);
        QCOMPARE(log.header.channelinfo(log.header.channelinfo_size() - 1).name(), "Drag Trigger");

        QHash<quint32, QList<LogMessage>> byChannel;
        double previousTime = -1;
        for (const LogMessage &m : log.records) {
            QVERIFY(m.time() >= previousTime);
            previousTime = m.time();
            byChannel[m.id()].append(m);
        }
        // Looking up an absent id inserts an empty list, and an insertion can move the values of a
        // QHash. That is why this comes before references into the hash are taken below.
        QVERIFY(byChannel[SessionChannels::LapBeacon].isEmpty());

        // The trigger: 0 at the start, 1 at the launch, 0 once stopped.
        const QList<LogMessage> &trigger = byChannel[SessionChannels::DragTrigger];
        // The trigger is recorded when it changes, not at a sampling rate, so the whole run holds
        // three records.
        QCOMPARE(trigger.size(), 3);
        QCOMPARE(trigger[0].value(), 0.0);
        QCOMPARE(trigger[1].value(), 1.0);
        QCOMPARE(trigger[2].value(), 0.0);
        // Entry 0 is the launch and entry 4 the quarter mile; the distances between them must be
        // passed in rising order.
        QCOMPARE(summary.dragMarkTimesUs.size(), 5);
        const double launch = summary.dragMarkTimesUs[0];
        QCOMPARE(trigger[1].time(), launch);
        QCOMPARE(trigger[0].time(), double(options.startTimeUs));
        for (qsizetype i = 1; i < summary.dragMarkTimesUs.size(); ++i)
            QVERIFY(summary.dragMarkTimesUs[i] > summary.dragMarkTimesUs[i - 1]);
        const double quarterMile = (summary.dragMarkTimesUs[4] - launch) / 1e6;
        QVERIFY2(quarterMile > 7 && quarterMile < 13, qPrintable(QString::number(quarterMile)));

        // Still until the launch, moving after it, stopped at the end.
        for (const LogMessage &m : byChannel[SessionChannels::DriveSpeed]) {
            // The sample at the launch instant itself still reads zero. Past the quarter mile the
            // car may be slowing to a stop, so nothing is asked of those samples except that the
            // last is zero.
            if (m.time() <= launch)
                QCOMPARE(m.value(), 0.0);
            else if (m.time() < summary.dragMarkTimesUs[4])
                QVERIFY(m.value() > 0);
        }
        QCOMPARE(byChannel[SessionChannels::DriveSpeed].constLast().value(), 0.0);

        // On a straight: every GPS fix lies on the line from the first fix to the last.
        const Circuit circuit = Circuit::standard();
        const QList<LogMessage> &latitudes = byChannel[SessionChannels::GpsLatitude];
        const QList<LogMessage> &longitudes = byChannel[SessionChannels::GpsLongitude];
        QCOMPARE(latitudes.size(), longitudes.size());
        QList<QPointF> fixes;
        for (qsizetype i = 0; i < latitudes.size(); ++i) {
            double x, y;
            circuit.toLocal(latitudes[i].value(), longitudes[i].value(), x, y);
            fixes.append({x, y});
        }
        const QPointF along = fixes.constLast() - fixes.constFirst();
        const double length = std::hypot(along.x(), along.y());
        // Longer than the quarter mile of about 402 m, since the stop comes after it. It also
        // rules out a division by zero below.
        QVERIFY2(length > 500, qPrintable(QString::number(length)));
        for (const QPointF &p : std::as_const(fixes)) {
            const QPointF d = p - fixes.constFirst();
            // The cross product divided by the length of the line is the distance at right angles
            // to it. With along = (600, 0) and d = (300, 0.5) that is 300 / 600 = 0.5 m.
            const double off = std::abs(d.x() * along.y() - d.y() * along.x()) / length;
            QVERIFY2(off < 1, qPrintable(QString::number(off)));
        }
    }

    void sameSeedSameBytes()
    {
        QTemporaryDir dir;
        SessionOptions options;
        options.durationSeconds = 120;
        options.extraChannels = 2;
        const QString a = dir.filePath(QStringLiteral("a.qlo")),
                      b = dir.filePath(QStringLiteral("b.qlo"));
        const QString c = dir.filePath(QStringLiteral("c.qlo"));
        QVERIFY(writeSessionLog(a, options));
        // Same file name as a, so the header matches too.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("again")));
        const QString a2 = dir.filePath(QStringLiteral("again/a.qlo"));
        QVERIFY(writeSessionLog(a2, options));
        QCOMPARE(fileHash(a), fileHash(a2));
        options.seed = 2;
        QVERIFY(writeSessionLog(c, options));
        QVERIFY(writeSessionLog(b, options));
        QVERIFY(fileHash(c) != fileHash(a));
    }

    void optionsScaleTheLog_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("extra");
        QTest::newRow("slow rate") << 5 << 0;
        QTest::newRow("fast with extras") << 500 << 20;
    }

    void optionsScaleTheLog()
    {
        QFETCH(int, rate);
        QFETCH(int, extra);
        SessionOptions options;
        options.baseRateHz = rate;
        options.extraChannels = extra;
        options.durationSeconds = 30;
        quint64 count = 0;
        const SessionSummary summary = SessionSimulator(options).run([&](const LogMessage &) {
            ++count;
            return true;
        });
        QCOMPARE(summary.records, count);
        // The options predict the record rate, and 30 is the duration set above. A prediction of
        // 10000 records admits roughly 9800 to 10200, which leaves room for records at the ends of
        // the run.
        const double expected = options.recordsPerSecond() * 30;
        QVERIFY2(std::abs(double(count) / expected - 1) < 0.02,
                 qPrintable(QStringLiteral("%1 vs %2").arg(count).arg(expected)));
    }

    void unwritablePathFails()
    {
        QString error;
        // The parent directory does not exist, so the file cannot be created. The call has to
        // return false and also leave a text that can be shown.
        QVERIFY(!writeSessionLog(QStringLiteral("/nonexistent-dir/x.qlo"), SessionOptions(),
                                 nullptr, &error));
        QVERIFY(!error.isEmpty());
    }
};

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestSessionGenerator)
#include "tst_sessiongen.moc"
