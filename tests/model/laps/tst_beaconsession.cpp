#include "laps/racemilestonegenerator.h"
#include "laps/sectorgroup.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "support/logfixtures.h"

#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

struct Session
{
    QList<LogMessage> records;
    SessionSummary summary;
    QList<double> lapBeacons;   // µs
    QList<double> splitBeacons; // µs
};

// One generated session; every case writes an edited copy of its records.
const Session &generated()
{
    static const Session s = [] {
        Session out;
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 20;
        out.summary = SessionSimulator(options).run([&](const LogMessage &m) {
            out.records.append(m);
            return true;
        });
        for (const LogMessage &m : out.summary.beacons)
            (m.id() == SessionChannels::LapBeacon ? out.lapBeacons : out.splitBeacons)
                .append(m.time());
        return out;
    }();
    return s;
}

// How a case changes the generated records: drop a record (false), or keep it and add others
// after it.
using Edit = std::function<bool(const LogMessage &m, QList<LogMessage> &added)>;

bool isBeacon(const LogMessage &m)
{
    return m.id() == SessionChannels::LapBeacon || m.id() == SessionChannels::SectorBeacon;
}

} // namespace

Q_DECLARE_METATYPE(Edit)

// A generated session whose beacons or clock were spoiled the ways loggers spoil them, through
// the data model's laps, against the laps the generator drove.
class TestBeaconSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogDataModel> m_model;
    int m_count = 0;

    bool open(const Edit &edit)
    {
        QList<LogMessage> records;
        for (const LogMessage &m : generated().records) {
            QList<LogMessage> added;
            if (edit(m, added))
                records.append(m);
            records.append(added);
        }
        records = LogFixtures::merged({records});
        const QString path = m_dir.filePath(QStringLiteral("edited%1.qlo").arg(++m_count));
        if (!LogFixtures::writeDeviceLog(path, records))
            return false;
        Q_EMIT m_model->openLogFile(path);
        return m_model->logFile() != nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        QVERIFY(m_dir.isValid());
        QVERIFY(generated().summary.laps >= 4);
        QVERIFY(generated().splitBeacons.size() > 4);
    }

    void init()
    {
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
    }

    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    // The full laps of the lap list are the laps driven between two lap beacons the log holds,
    // each as long as it was driven and made of its three sectors; the best is the shortest of
    // them.
    void fullLaps_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QList<double>>("driven"); // s, the full laps the log holds
        const QList<double> laps = generated().summary.lapTimesSeconds;
        // The rows' edits read the session's beacon times when they run.
        static const QList<double> &beacon = generated().lapBeacons;
        static const QList<double> &splits = generated().splitBeacons;

        QTest::newRow("as logged")
            << Edit([](const LogMessage &, QList<LogMessage> &) { return true; }) << laps;
        QTest::newRow("clock from an hour")
            << Edit([](const LogMessage &m, QList<LogMessage> &added) {
                   added.append(LogMessage(m.time() + 3600e6, m.id(), m.value()));
                   return false;
               })
            << laps;
        QTest::newRow("starts mid-lap") << Edit([](const LogMessage &m, QList<LogMessage> &) {
            return m.time() >= (beacon[1] + beacon[2]) / 2;
        }) << laps.mid(2);
        QTest::newRow("first sample on a lap beacon")
            << Edit([](const LogMessage &m, QList<LogMessage> &) { return m.time() >= beacon[1]; })
            << laps.mid(1);
        QTest::newRow("last sample on a lap beacon")
            << Edit([](const LogMessage &m, QList<LogMessage> &) {
                   return m.time() <= beacon[beacon.size() - 2];
               })
            << laps.mid(0, laps.size() - 1);
        // The lap that misses its beacon runs on to the next one.
        QList<double> merged = laps;
        merged[1] += merged[2];
        merged.removeAt(2);
        QTest::newRow("missed lap beacon") << Edit([](const LogMessage &m, QList<LogMessage> &) {
            return !(m.id() == SessionChannels::LapBeacon && m.time() == beacon[2]);
        }) << merged;
        // The receiver sees one crossing twice, a fifth of a second apart.
        QTest::newRow("lap beacon triggered twice")
            << Edit([](const LogMessage &m, QList<LogMessage> &added) {
                   if (m.id() == SessionChannels::LapBeacon && m.time() == beacon[2])
                       added.append(LogMessage(m.time() + 200000, m.id(), m.value()));
                   return true;
               })
            << laps;
        QTest::newRow("split beacon triggered twice")
            << Edit([](const LogMessage &m, QList<LogMessage> &added) {
                   if (m.id() == SessionChannels::SectorBeacon && m.time() == splits[4])
                       added.append(LogMessage(m.time() + 150000, m.id(), m.value()));
                   return true;
               })
            << laps;
    }
    void fullLaps()
    {
        QFETCH(Edit, edit);
        QFETCH(QList<double>, driven);
        QVERIFY(open(edit));

        const QList<LapSummary> laps = m_model->logFileSummary().laps;
        QVERIFY(laps.size() >= 2);
        QVERIFY(laps.constFirst().outLap);
        QVERIFY(laps.constLast().inLap);
        const RaceMilestoneList milestones = m_model->raceMilestones();
        QList<double> shown;
        qsizetype best = -1;
        for (qsizetype k = 1; k + 1 < laps.size(); ++k) {
            QCOMPARE(laps[k].name, QStringLiteral("Lap %1").arg(k));
            shown.append(laps[k].time);
            if (laps[k].best) {
                QCOMPARE(best, -1);
                best = k - 1;
            }
        }
        QCOMPARE(shown.size(), driven.size());
        for (qsizetype i = 0; i < driven.size(); ++i) {
            QVERIFY2(std::abs(shown[i] - driven[i]) <= 1e-3,
                     qPrintable(QStringLiteral("lap %1: shown %2 s, driven %3 s")
                                    .arg(i + 1)
                                    .arg(shown[i])
                                    .arg(driven[i])));
        }
        QCOMPARE(best,
                 qsizetype(std::min_element(driven.cbegin(), driven.cend()) - driven.cbegin()));
        for (qsizetype k = 1; k + 1 < laps.size(); ++k) {
            // Its sectors: one per beacon up to the next lap's, adding up to the lap.
            const auto lap = lapStartMilestone(milestones, k);
            QVERIFY(lap);
            int sectors = 0;
            double sum = 0;
            for (const RaceMilestoneInformation &m : milestones) {
                if (m.type == RaceMilestoneType::sectorStart && m.startTime >= lap->startTime &&
                    m.startTime < lap->endTime) {
                    ++sectors;
                    sum += m.duration;
                }
            }
            // A missed lap beacon takes the sector it would have started with it.
            const bool missed =
                k == 2 && QByteArray(QTest::currentDataTag()) == "missed lap beacon";
            QCOMPARE(sectors, missed ? 5 : 3);
            QCOMPARE(sum, lap->duration);
        }
    }

    // A receiver that misses a split leaves that lap a sector short, and no other: every lap
    // keeps a name for each of its sectors, and the out lap's sectors are numbered as the lines
    // that start them, whichever lap the split was missed in.
    void missedSplit_data()
    {
        QTest::addColumn<int>("lap"); // the lap whose last split is missed; 0 for none
        QTest::newRow("as logged") << 0;
        QTest::newRow("lap 1 misses its last split") << 1;
        QTest::newRow("lap 3 misses its last split") << 3;
    }
    void missedSplit()
    {
        QFETCH(int, lap);
        const QList<double> &beacon = generated().lapBeacons;
        // Lap k runs from lap beacon k - 1 to lap beacon k.
        const double lapStart = lap > 0 ? beacon[lap - 1] : qQNaN();
        const double lapEnd = lap > 0 ? beacon[lap] : qQNaN();
        double missed = qQNaN();
        for (double t : generated().splitBeacons) {
            if (t > lapStart && t < lapEnd)
                missed = t;
        }
        QVERIFY(lap == 0 || !std::isnan(missed));
        QSignalSpy groups(m_model.get(), &LogDataModel::sectorGroupsChanged);
        QVERIFY(open([missed](const LogMessage &m, QList<LogMessage> &) {
            return !(m.id() == SessionChannels::SectorBeacon && m.time() == missed);
        }));

        QVERIFY(!groups.isEmpty());
        const SectorGroupList published = groups.constLast().at(0).value<SectorGroupList>();
        QCOMPARE(published.size(), 2);
        QStringList names;
        for (const TrackSector &line : published[1].sectors)
            names.append(line.name);
        QCOMPARE(names, (QStringList{"Sector 1", "Sector 2", "Sector 3"}));

        // The sector each beacon starts: a lap beacon the first, a split the one after the line
        // it marks.
        QHash<double, int> startedSector;
        for (const LogMessage &b : generated().summary.beacons)
            startedSector.insert(b.time(),
                                 b.id() == SessionChannels::LapBeacon ? 0 : int(b.value()));
        int checked = 0;
        for (const RaceMilestoneInformation &m : m_model->raceMilestones()) {
            if (m.type != RaceMilestoneType::sectorStart ||
                (m.startTime >= lapStart && m.startTime < lapEnd))
                continue;
            QVERIFY(startedSector.contains(m.startTime));
            QVERIFY2(m.groupIndex == startedSector.value(m.startTime),
                     qPrintable(QStringLiteral("%1 s: %2, started by the line of sector %3")
                                    .arg(m.startTime / 1e6)
                                    .arg(milestoneName(m))
                                    .arg(startedSector.value(m.startTime) + 1)));
            ++checked;
        }
        QVERIFY(checked > 10);
    }

    // A log without beacons is one "Session" lap as long as the log, and placing it at X 0 puts
    // the log's first sample there, wherever the log's clock started: the reference lap's
    // interval runs from 0 for the lap's length.
    void sessionLap_data()
    {
        QTest::addColumn<double>("shift"); // µs added to every time
        QTest::newRow("clock from 5 s") << 0.0;
        QTest::newRow("clock from an hour") << 3600e6;
    }
    void sessionLap()
    {
        QFETCH(double, shift);
        QVERIFY(open([shift](const LogMessage &m, QList<LogMessage> &added) {
            if (!isBeacon(m))
                added.append(LogMessage(m.time() + shift, m.id(), m.value()));
            return false;
        }));
        const QList<LapSummary> laps = m_model->logFileSummary().laps;
        QCOMPARE(laps.size(), 1);
        QCOMPARE(laps[0].name, QStringLiteral("Session"));
        const double first = double(m_model->logFile()->firstRecordTimestamp());
        const double last = double(m_model->logFile()->lastRecordTimestamp());
        QCOMPARE(first, generated().summary.firstTimeUs + shift);
        QCOMPARE(laps[0].time, (last - first) / 1e6);

        m_model->setLapXOffset(0, 0);
        QCOMPARE(m_model->leftXBoundary(), 0.0);
        QCOMPARE(m_model->rightXBoundary(), last - first);
        m_model->setLapXOffset(0, 10);
        QCOMPARE(m_model->leftXBoundary(), 10e6);
    }
};

QTEST_GUILESS_MAIN(TestBeaconSession)
#include "tst_beaconsession.moc"
