#include "logdata/eventloader.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <QTemporaryDir>
#include <QTest>

// A generated session opened once with the distance axis and the events fed by its sweep, in
// the data model's order, compared with what the generator knows it drove.
class TestSessionSweep : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    SessionSummary m_summary;
    LogFile m_log;
    TimeToDistanceConverter m_converter;
    EventLoader m_events;

private Q_SLOTS:
    void initTestCase()
    {
        SessionOptions options;
        options.durationSeconds = 900;
        const QString path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(path, options, &m_summary));
        QVERIFY(m_summary.laps >= 4);

        // Ground speed: the drive wheels read up to 1 % high under throttle, as they slip.
        m_converter.setSpeedChannel(SessionChannels::GpsSpeed);
        m_events.setConverter(&m_converter);
        m_log.inspectors = {&m_converter, &m_events};
        QCOMPARE(m_log.open(path), 0);
        QVERIFY(!m_converter.isEmpty());
    }

    // The distance between two lap beacons is one lap of the circuit.
    void distancePerLap()
    {
        QList<double> lapStarts;
        for (const LogMessage &b : std::as_const(m_summary.beacons)) {
            if (b.id() == SessionChannels::LapBeacon)
                lapStarts.append(b.time());
        }
        QCOMPARE(lapStarts.size(), m_summary.laps + 1);
        const double circuit = m_summary.circuitLengthMetres;
        for (qsizetype i = 1; i < lapStarts.size(); ++i) {
            const double lap = m_converter.timeToDistance(lapStarts[i]) -
                               m_converter.timeToDistance(lapStarts[i - 1]);
            QVERIFY2(
                qAbs(lap / circuit - 1) < 0.005,
                qPrintable(QStringLiteral("lap %1: %2 m of %3 m").arg(i).arg(lap).arg(circuit)));
        }
        // The out-lap starts from standstill at the pit exit, at the start of the log.
        QCOMPARE(m_converter.timeToDistance(double(m_log.firstRecordTimestamp())), 0.0);
    }

    // On the flying laps the car never stops, so the way back from the distance at any time
    // is that time, on samples and between them.
    void distanceToTimeInvertsOnTheFlyingLaps()
    {
        QList<double> lapStarts;
        for (const LogMessage &b : std::as_const(m_summary.beacons)) {
            if (b.id() == SessionChannels::LapBeacon)
                lapStarts.append(b.time());
        }
        QVERIFY(lapStarts.size() >= 3);
        for (double t = lapStarts.constFirst(); t < lapStarts.constLast(); t += 123'457) {
            const double back = m_converter.distanceToTime(m_converter.timeToDistance(t));
            QVERIFY2(qAbs(back - t) < 1, qPrintable(QStringLiteral("%1 µs: %2").arg(t).arg(back)));
        }
    }

    // Every beacon the generator wrote comes back as an event at its crossing time, placed on
    // the distance axis.
    void beaconsAreEvents()
    {
        const QList<EventPoint> events = m_events.events();
        QCOMPARE(events.size(), m_summary.beacons.size());
        for (qsizetype i = 0; i < events.size(); ++i) {
            const LogMessage &beacon = m_summary.beacons[i];
            QCOMPARE(events[i].id, beacon.id());
            QCOMPARE(events[i].rawTime, beacon.time());
            QCOMPARE(events[i].value, beacon.value());
            QCOMPARE(events[i].distance, m_converter.timeToDistance(beacon.time()));
            QCOMPARE(events[i].x, events[i].distance);
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionSweep)
#include "tst_sessionsweep.moc"
