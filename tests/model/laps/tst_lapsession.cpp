#include "laps/racemilestonegenerator.h"
#include "laps/sectorgroup.h"
#include "laps/splittimestablemodel.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "qtutil/property.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The logs presenter as the split-times table sees it.
class MilestoneHolder : public QObject
{
    Q_OBJECT
    TV_PROPERTY(RaceMilestoneList, raceMilestones)
};

QList<const RaceMilestoneInformation *> lapStarts(const RaceMilestoneList &milestones)
{
    QList<const RaceMilestoneInformation *> laps;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart)
            laps.append(&m);
    }
    return laps;
}

} // namespace

// Laps and sectors of a generated session, found from its beacons by the data model, against
// the lap times the generator knows.
class TestLapSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_session;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogDataModel> m_model;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 20;
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_path, options, &m_session));
        QVERIFY2(m_session.laps >= 3, qPrintable(QString::number(m_session.laps)));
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

    // Every lap between two lap beacons lasts what the generator drove, within a millisecond,
    // and its sectors add up to it; the table of split times shows the same laps.
    void lapTimesFromBeacons()
    {
        QSignalSpy groups(m_model.get(), &LogDataModel::sectorGroupsChanged);
        Q_EMIT m_model->openLogFile(m_path);
        QVERIFY(m_model->logFile());
        const RaceMilestoneList milestones = m_model->raceMilestones();
        const QList<const RaceMilestoneInformation *> laps = lapStarts(milestones);
        // Out lap, one lap per lap time, the in lap after the last beacon.
        QCOMPARE(laps.size(), m_session.lapTimesSeconds.size() + 2);
        QCOMPARE(laps.constFirst()->lapType, MilestoneLapType::out);
        QCOMPARE(laps.constLast()->lapType, MilestoneLapType::in);
        QCOMPARE(laps.constFirst()->startTime, m_session.firstTimeUs);
        QCOMPARE(laps.constLast()->endTime, double(m_model->logFile()->lastRecordTimestamp()));

        for (qsizetype i = 1; i + 1 < laps.size(); ++i) {
            const RaceMilestoneInformation &lap = *laps[i];
            QCOMPARE(lap.lapType, MilestoneLapType::normal);
            const double expected = m_session.lapTimesSeconds[i - 1] * 1e6;
            QVERIFY2(std::abs(lap.duration - expected) <= 1000,
                     qPrintable(QStringLiteral("lap %1: %2 µs, driven %3 µs")
                                    .arg(i)
                                    .arg(lap.duration)
                                    .arg(expected)));
            // Its sectors: the sector starts from its own start up to the next lap's.
            double sectors = 0;
            int count = 0;
            for (const RaceMilestoneInformation &m : milestones) {
                if (m.type == RaceMilestoneType::sectorStart && m.lapIndex == lap.lapIndex + 1) {
                    sectors += m.duration;
                    ++count;
                }
            }
            QCOMPARE(count, 3);
            QCOMPARE(sectors, lap.duration);
            QVERIFY(lap.startDistance > laps[i - 1]->startDistance);
        }

        // The sectors the generator's lines make, named.
        QVERIFY(!groups.isEmpty());
        const SectorGroupList published = groups.constLast().at(0).value<SectorGroupList>();
        QCOMPARE(published.size(), 2);
        QCOMPARE(published[1].sectors.size(), 3);
        QCOMPARE(published[1].sectors[2].name, QStringLiteral("Sector 3"));

        // The split table: the laps between the out and the in lap, each total within a
        // millisecond per sector of the driven time (each sector is cut to whole milliseconds).
        MilestoneHolder holder;
        SplitTimesTableModel table(nullptr, &holder);
        holder.set_raceMilestones(milestones);
        QCOMPARE(table.lapCount(), int(m_session.lapTimesSeconds.size()));
        QCOMPARE(table.sectorCount(), 3);
        for (int c = 1; c <= table.lapCount(); ++c) {
            const QString total =
                table.data(table.index(table.totalsY(), c), SplitTimesTableModel::ValueRole)
                    .toString();
            const QTime shown = QTime::fromString(total, QStringLiteral("mm:ss.zzz"));
            QVERIFY2(shown.isValid(), qPrintable(total));
            const double driven = m_session.lapTimesSeconds[c - 1] * 1000;
            QVERIFY2(std::abs(shown.msecsSinceStartOfDay() - driven) <= 3, qPrintable(total));
        }
    }

    // Every cell of the split table against the beacons the generator wrote: sector k of lap
    // c runs from the line that starts it to the next one, cut to whole milliseconds; each
    // sector's fastest lap, the fastest lap, and the best composite lap's times follow.
    void splitTableCellsFromBeacons()
    {
        Q_EMIT m_model->openLogFile(m_path);
        QVERIFY(m_model->logFile());
        QList<double> lines;
        QList<qsizetype> lapLines;
        for (const LogMessage &b : m_session.beacons) {
            if (b.id() == SessionChannels::LapBeacon)
                lapLines.append(lines.size());
            if (b.id() == SessionChannels::LapBeacon || b.id() == SessionChannels::SectorBeacon)
                lines.append(b.time());
        }
        MilestoneHolder holder;
        SplitTimesTableModel table(nullptr, &holder);
        holder.set_raceMilestones(m_model->raceMilestones());
        QCOMPARE(table.lapCount(), int(lapLines.size() - 1));
        QCOMPARE(table.sectorCount(), 3);
        const auto shown = [&table](int r, int c) {
            return table.data(table.index(r, c), SplitTimesTableModel::ValueRole).toString();
        };
        const auto msText = [](qint64 us) {
            const qint64 ms = us / 1000;
            return QStringLiteral("%1:%2.%3")
                .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                .arg(ms % 1000, 3, 10, QLatin1Char('0'));
        };
        QList<qint64> best(3, std::numeric_limits<qint64>::max());
        QList<int> bestLap(3, -1);
        qint64 bestTotal = std::numeric_limits<qint64>::max();
        int fastest = -1;
        for (int c = 1; c <= table.lapCount(); ++c) {
            const qsizetype first = lapLines[c - 1];
            QCOMPARE(lapLines[c] - first, qsizetype(3));
            for (int k = 0; k < 3; ++k) {
                const qint64 us = qint64(lines[first + k + 1] - lines[first + k]);
                QCOMPARE(shown(k + 1, c), msText(us));
                if (us < best[k]) {
                    best[k] = us;
                    bestLap[k] = c;
                }
            }
            const qint64 total = qint64(lines[first + 3] - lines[first]);
            QCOMPARE(shown(table.totalsY(), c), msText(total));
            if (total < bestTotal) {
                bestTotal = total;
                fastest = c;
            }
        }
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(shown(k + 1, table.specialLapsX()), msText(best[k]));
            for (int c = 1; c <= table.lapCount(); ++c)
                QCOMPARE(table.data(table.index(k + 1, c), SplitTimesTableModel::FastestSectorRole)
                             .toBool(),
                         c == bestLap[k]);
        }
        for (int c = 1; c <= table.lapCount(); ++c)
            QCOMPARE(
                table.data(table.index(table.totalsY(), c), SplitTimesTableModel::FastestSectorRole)
                    .toBool(),
                c == fastest);
    }

    // A lap lined up on one axis, then the log shown on the other: every milestone's X is its
    // time or its distance on that axis, offsets included, at its start and at its end.
    void lapLinedUpThenAxisSwitched_data()
    {
        QTest::addColumn<int>("first");
        QTest::newRow("lined up in time, shown in distance") << int(SettingsPresenter::Time);
        QTest::newRow("lined up in distance, shown in time") << int(SettingsPresenter::Distance);
    }

    void lapLinedUpThenAxisSwitched()
    {
        QFETCH(int, first);
        Q_EMIT m_model->openLogFile(m_path);
        m_model->set_xAxisMode(SettingsPresenter::XAxisMode(first));
        m_model->setLapXOffset(2, 0);
        const int second = first == SettingsPresenter::Time ? SettingsPresenter::Distance
                                                            : SettingsPresenter::Time;
        m_model->set_xAxisMode(SettingsPresenter::XAxisMode(second));
        for (const RaceMilestoneInformation &m : m_model->raceMilestones()) {
            const double own = second == SettingsPresenter::Time ? m.startTime : m.startDistance;
            QVERIFY2(std::abs(m.startX - own) < 1e-3,
                     qPrintable(QStringLiteral("X %1, own %2").arg(m.startX).arg(own)));
            const double ownEnd = second == SettingsPresenter::Time ? m.endTime : m.endDistance;
            QVERIFY2(std::abs(m.endX - ownEnd) < 1e-3,
                     qPrintable(QStringLiteral("end X %1, own %2").arg(m.endX).arg(ownEnd)));
        }
    }

    // A lap moved to the start of the distance axis starts there in its milestones: at X 0 and
    // 0 m, its offset counted once.
    void lapOffsetDistances()
    {
        Q_EMIT m_model->openLogFile(m_path);
        m_model->set_xAxisMode(SettingsPresenter::Distance);
        const auto before = lapStartMilestone(m_model->raceMilestones(), 2);
        QVERIFY(before);
        QVERIFY(before->startDistance > 0);
        m_model->setLapXOffset(2, 0);
        QCOMPARE(m_model->distanceOffsetM(), -before->startDistance);
        const auto after = lapStartMilestone(m_model->raceMilestones(), 2);
        QVERIFY(after);
        QVERIFY(std::abs(after->startX) < 1e-6);
        QVERIFY(std::abs(after->startDistance) < 1e-6);
        QCOMPARE(after->startTime, before->startTime + m_model->timeOffsetUS());
        // The summary's laps carry no offset.
        QCOMPARE(m_model->logFileSummary().laps.at(2).startDistance, before->startDistance);
    }
};

QTEST_GUILESS_MAIN(TestLapSession)
#include "tst_lapsession.moc"
