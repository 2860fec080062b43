#include "laps/racemilestonegenerator.h"
#include "laps/sectorgroup.h"
#include "laps/splittimestablemodel.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "qtutil/property.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "support/lapstarts.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The logs presenter as the split-times table sees it.
class MilestoneHolder : public QObject
{
    Q_OBJECT
    TV_PROPERTY(RaceMilestoneList, raceMilestones)
};

// Lap times may differ from the driven ones by this much (µs): GPS at 20 Hz with a little
// noise in its position, crossings interpolated along the straight between two fixes.
constexpr double lapTolerance = 20'000;

} // namespace

// Laps and sectors of a generated session found from its track's lines, the track being the
// generator's circuit installed as a default track and chosen by the data model, against the
// lap times the generator drove.
class TestTrackSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_defaults;
    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_session;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogDataModel> m_model;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QVERIFY(userTracksFolder().startsWith(TestEnvironment::home() + QLatin1Char('/')));
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();

        QString error;
        QVERIFY2(writeTrackFile(m_defaults.filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                                Circuit::standard(), &error),
                 qPrintable(error));
        setDefaultTracksFolder(m_defaults.path());
        invalidateAvailableTrackFiles();

        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 200; // GPS at 20 Hz
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_path, options, &m_session));
        QVERIFY2(m_session.laps >= 3, qPrintable(QString::number(m_session.laps)));
    }

    void cleanupTestCase()
    {
        setDefaultTracksFolder({});
        invalidateAvailableTrackFiles();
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

    // The circuit is chosen; every lap between two crossings of its start line lasts what the
    // generator drove, within 20 ms, and starts where the lap beacon fired; its three sectors
    // add up to it; the split table shows the same laps.
    void lapTimesFromTheTrack()
    {
        Q_EMIT m_model->openLogFile(m_path);
        QVERIFY(m_model->logFile());
        QCOMPARE(m_model->trackMapInformation().name, QString::fromLatin1(TrackFileLayout::name));
        QCOMPARE(m_model->trackMapShortListIndex(), 0);

        const RaceMilestoneList milestones = m_model->raceMilestones();
        const QList<const RaceMilestoneInformation *> laps = lapStarts(milestones);
        QCOMPARE(laps.size(), m_session.lapTimesSeconds.size() + 2);
        QCOMPARE(laps.constFirst()->lapType, MilestoneLapType::out);
        QCOMPARE(laps.constLast()->lapType, MilestoneLapType::in);
        QCOMPARE(laps.constLast()->endTime, double(m_model->logFile()->lastRecordTimestamp()));

        QList<double> lapBeacons;
        for (const LogMessage &b : m_session.beacons) {
            if (b.id() == SessionChannels::LapBeacon)
                lapBeacons.append(b.time());
        }
        QCOMPARE(lapBeacons.size(), laps.size() - 1);
        for (qsizetype i = 1; i < laps.size(); ++i) {
            const RaceMilestoneInformation &lap = *laps[i];
            QCOMPARE(lap.lapIndex, int(i));
            QVERIFY2(std::abs(lap.startTime - lapBeacons[i - 1]) <= lapTolerance,
                     qPrintable(QStringLiteral("lap %1 starts %2 µs from its beacon")
                                    .arg(i)
                                    .arg(lap.startTime - lapBeacons[i - 1])));
            if (i + 1 == laps.size())
                break;
            QCOMPARE(lap.lapType, MilestoneLapType::normal);
            const double driven = m_session.lapTimesSeconds[i - 1] * 1e6;
            QVERIFY2(std::abs(lap.duration - driven) <= lapTolerance,
                     qPrintable(QStringLiteral("lap %1: %2 µs, driven %3 µs")
                                    .arg(i)
                                    .arg(lap.duration)
                                    .arg(driven)));

            double sectors = 0;
            QList<int> indices;
            for (const RaceMilestoneInformation &m : milestones) {
                if (m.type == RaceMilestoneType::sectorStart && m.lapIndex == lap.lapIndex) {
                    sectors += m.duration;
                    indices.append(m.groupIndex);
                }
            }
            QCOMPARE(indices, (QList<int>{0, 1, 2}));
            QVERIFY2(std::abs(sectors - lap.duration) < 1,
                     qPrintable(QStringLiteral("lap %1: sectors %2 µs, lap %3 µs")
                                    .arg(i)
                                    .arg(sectors)
                                    .arg(lap.duration)));
            QVERIFY(lap.startDistance > laps[i - 1]->startDistance);
        }

        MilestoneHolder holder;
        SplitTimesTableModel table(nullptr, &holder);
        holder.set_raceMilestones(milestones);
        QCOMPARE(table.lapCount(), int(m_session.lapTimesSeconds.size()));
        QCOMPARE(table.sectorCount(), 3);
        // Each sector time against the generator's beacons on the same lines.
        QList<double> lines;
        QList<qsizetype> lapLines;
        for (const LogMessage &b : m_session.beacons) {
            if (b.id() == SessionChannels::LapBeacon)
                lapLines.append(lines.size());
            lines.append(b.time());
        }
        for (int c = 1; c <= table.lapCount(); ++c) {
            QCOMPARE(lapLines[c] - lapLines[c - 1], qsizetype(3));
            for (int k = 0; k < 3; ++k) {
                const qsizetype first = lapLines[c - 1] + k;
                const double driven = (lines[first + 1] - lines[first]) / 1000;
                const QString text =
                    table.data(table.index(k + 1, c), SplitTimesTableModel::ValueRole).toString();
                const QTime shown = QTime::fromString(text, QStringLiteral("mm:ss.zzz"));
                QVERIFY2(shown.isValid() && std::abs(shown.msecsSinceStartOfDay() - driven) <=
                                                2 * lapTolerance / 1000,
                         qPrintable(QStringLiteral("lap %1 sector %2: %3, driven %4 ms")
                                        .arg(c)
                                        .arg(k + 1)
                                        .arg(text)
                                        .arg(driven)));
            }
        }
    }

    // GPS that drops out for a moment around a line (under a bridge, among trees): the steps
    // either side of the gap still cross it, the laps keep their count, their times and their
    // three sectors.
    void gpsDropout_data()
    {
        QTest::addColumn<int>("beacon"); // which beacon of the session the gap is around
        QTest::addColumn<double>("gap"); // s
        QTest::newRow("start line, 1 s") << 6 << 1.0;
        QTest::newRow("start line, 2 s") << 6 << 2.0;
        QTest::newRow("first split, 1 s") << 7 << 1.0;
        QTest::newRow("second split, 2 s") << 8 << 2.0;
    }
    void gpsDropout()
    {
        QFETCH(int, beacon);
        QFETCH(double, gap);
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 200;
        const SessionSimulator simulator(options);
        QList<LogMessage> records;
        const SessionSummary summary = simulator.run([&](const LogMessage &m) {
            records.append(m);
            return true;
        });
        QVERIFY(beacon < summary.beacons.size());
        const double at = summary.beacons[beacon].time();
        const QString path = m_dir.filePath(QStringLiteral("dropout.qlo"));
        DeviceLogWriter writer;
        QVERIFY(writer.open(path, DeviceLogWriter::makeHeader(QStringLiteral("dropout.qlo"),
                                                              QString(), 0, simulator.channels())));
        for (const LogMessage &m : std::as_const(records)) {
            const bool gps =
                m.id() == SessionChannels::GpsLatitude || m.id() == SessionChannels::GpsLongitude ||
                m.id() == SessionChannels::GpsAltitude || m.id() == SessionChannels::GpsHeading;
            if (!(gps && std::abs(m.time() - at) < gap * 1e6 / 2))
                QVERIFY(writer.append(m));
        }
        QVERIFY(writer.finish());
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile());
        QCOMPARE(m_model->trackMapInformation().name, QString::fromLatin1(TrackFileLayout::name));

        const RaceMilestoneList milestones = m_model->raceMilestones();
        const QList<const RaceMilestoneInformation *> laps = lapStarts(milestones);
        QCOMPARE(laps.size(), summary.lapTimesSeconds.size() + 2);
        QList<double> lines;
        for (const LogMessage &b : summary.beacons)
            lines.append(b.time());
        QList<double> found;
        for (const RaceMilestoneInformation &m : milestones) {
            if (m.type == RaceMilestoneType::sectorStart)
                found.append(m.startTime);
        }
        QCOMPARE(found.size(), lines.size());
        // Across the gap the crossing is placed by position along the straight between two
        // fixes: a little further off than between two fixes in a row.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const double tolerance = i == beacon ? 20 * lapTolerance : lapTolerance;
            QVERIFY2(
                std::abs(found[i] - lines[i]) <= tolerance,
                qPrintable(QStringLiteral("beacon %1: %2 µs off").arg(i).arg(found[i] - lines[i])));
        }
    }

    // A lap moved to the start of an axis starts there: the offsets reach the milestones once,
    // through the car path's values, in distance and in time alike.
    void lapOffsetCountsOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
        QTest::newRow("time") << int(SettingsPresenter::Time);
    }

    void lapOffsetCountsOnce()
    {
        QFETCH(int, mode);
        Q_EMIT m_model->openLogFile(m_path);
        m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode));
        const auto before = lapStartMilestone(m_model->raceMilestones(), 2);
        QVERIFY(before);
        QVERIFY(before->startDistance > 0);
        m_model->setLapXOffset(2, 0);
        const auto after = lapStartMilestone(m_model->raceMilestones(), 2);
        QVERIFY(after);
        QVERIFY2(std::abs(after->startX) < 1e-6, qPrintable(QString::number(after->startX)));
        QVERIFY(std::abs(after->startTime - (before->startTime + m_model->timeOffsetUS())) < 1e-3);
        QVERIFY(std::abs(after->startDistance -
                         (before->startDistance + m_model->distanceOffsetM())) < 1e-6);
        if (mode == SettingsPresenter::Distance)
            QVERIFY(std::abs(after->startDistance) < 1e-6);
        else
            QVERIFY(std::abs(after->startTime) < 1);
    }
};

QTEST_GUILESS_MAIN(TestTrackSession)
#include "tst_tracksession.moc"
