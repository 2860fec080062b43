#include "layouts/channelvaluelistmodel.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"

#include "support/modelthreadsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// What the generator drove: the samples of a few channels and where each lap began.
struct DrivenSession
{
    QString path;
    QMap<quint32, QList<std::pair<double, double>>> samples; // id -> (time µs, value)
    QList<double> lapStartsUs;                               // lap index -> start, out lap first

    // The range the log can show at `time`: between the samples either side of it, so that
    // interpolated and held values both fit.
    std::pair<double, double> valueRange(quint32 id, double time) const
    {
        const QList<std::pair<double, double>> &s = samples.value(id);
        const auto after = std::lower_bound(
            s.cbegin(), s.cend(), time,
            [](const std::pair<double, double> &p, double t) { return p.first < t; });
        if (after == s.cbegin() || after == s.cend())
            return {qQNaN(), qQNaN()};
        const double a = std::prev(after)->second;
        const double b = after->second;
        return {std::min(a, b), std::max(a, b)};
    }
};

constexpr quint32 probedChannels[] = {SessionChannels::DriveSpeed, SessionChannels::OilTemperature,
                                      SessionChannels::GpsLatitude, SessionChannels::GpsLongitude};

bool writeDrivenSession(const QString &path, quint64 seed, DrivenSession *session)
{
    SessionOptions options;
    options.seed = seed;
    options.durationSeconds = 900;
    options.baseRateHz = 20;
    if (!writeSessionLog(path, options))
        return false;
    session->path = path;
    // The simulator gives the same records for the same options: run it again to keep them.
    const SessionSimulator simulator(options);
    session->lapStartsUs = {double(options.startTimeUs)};
    simulator.run([&](const LogMessage &m) {
        if (m.id() == SessionChannels::LapBeacon)
            session->lapStartsUs.append(m.time());
        for (quint32 id : probedChannels) {
            if (m.id() == id)
                session->samples[id].append({m.time(), m.value()});
        }
        return true;
    });
    return session->lapStartsUs.size() >= 7;
}

} // namespace

// What every view of the cursor reads after the reference lap, the overlays or the selected log
// change while the cursor stays where it is: the real open-logs model on a worker thread and the
// logs presenter on the test thread, on generated sessions whose samples and laps are known.
class TestCursorReadouts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DrivenSession m_sessions[2];
    ModelThreadSession m_session{3, 120};

    // The lap time of the cursor: a fixed point of every lap, far enough in for all laps.
    static constexpr double lapTimeUs = 30e6;

    // Every read-out of the cursor in `section` agrees with what the generator drove in lap
    // `lap` of session `log` at the cursor's lap time: the floating gauge (reference only),
    // the cursor-value list, the line plot's measurement panel and the track map's car.
    void checkReadouts(int section, int log, int lap)
    {
        const DrivenSession &driven = m_sessions[log];
        const double time = driven.lapStartsUs.value(lap) + lapTimeUs;
        QAbstractItemModel *list = m_session.presenter->channelValueListModel();
        for (quint32 id : {SessionChannels::DriveSpeed, SessionChannels::OilTemperature}) {
            const auto [low, high] = driven.valueRange(id, time);
            const auto within = [low = low, high = high](double v) {
                return v >= low - 1e-6 && v <= high + 1e-6;
            };
            const QString where = QStringLiteral("channel %1, section %2: lap %3 of log %4 has "
                                                 "%5..%6")
                                      .arg(id, 0, 16)
                                      .arg(section)
                                      .arg(lap)
                                      .arg(log)
                                      .arg(low)
                                      .arg(high);
            const QString panel = m_session.presenter->formattedCursorChannelValue(
                id, LogsDataPresenter::LapType(section));
            QVERIFY2(within(panel.toDouble()), qPrintable(where + ", panel " + panel));
            if (section == 0) {
                const double gauge = m_session.presenter->cursorChannelValueForRef(int(id));
                QVERIFY2(within(gauge), qPrintable(where + ", gauge " + QString::number(gauge)));
            }
            int row = 0;
            while (row < list->rowCount() &&
                   list->index(row, 0).data(ChannelValueListModel::ChannelIdRole).toUInt() != id)
                ++row;
            QVERIFY(row < list->rowCount());
            const QVariantList values =
                list->index(row, 0).data(ChannelValueListModel::ValuesRole).toList();
            QVERIFY2(within(values.value(section, qQNaN()).toDouble()),
                     qPrintable(where + ", list " +
                                QString::number(values.value(section, qQNaN()).toDouble())));
        }
        // The car stands between the GPS fixes either side of that moment.
        const CarPathCoordinate car =
            m_session.presenter->sectionCarPositionsAtCursors().value(section).value(0);
        const auto [latLow, latHigh] = driven.valueRange(SessionChannels::GpsLatitude, time);
        const auto [lonLow, lonHigh] = driven.valueRange(SessionChannels::GpsLongitude, time);
        QVERIFY2(car.latitude >= latLow - 1e-7 && car.latitude <= latHigh + 1e-7 &&
                     car.longitude >= lonLow - 1e-7 && car.longitude <= lonHigh + 1e-7,
                 qPrintable(QStringLiteral("car of section %1 at %2, %3; lap %4 of log %5 "
                                           "drove %6..%7, %8..%9")
                                .arg(section)
                                .arg(car.latitude, 0, 'f', 7)
                                .arg(car.longitude, 0, 'f', 7)
                                .arg(lap)
                                .arg(log)
                                .arg(latLow, 0, 'f', 7)
                                .arg(latHigh, 0, 'f', 7)
                                .arg(lonLow, 0, 'f', 7)
                                .arg(lonHigh, 0, 'f', 7)));
    }

    // The primary cursor stays where the user put it, at the same time into the reference lap.
    void checkCursorInReferenceLap(int lap)
    {
        QCOMPARE(m_session.presenter->cursorPosition(), lapTimeUs);
        QCOMPARE(m_session.presenter->cursorPositions().value(0), lapTimeUs);
        QCOMPARE(m_session.presenter->cursorPositionLapName(), QStringLiteral("Lap %1").arg(lap));
        QCOMPARE(m_session.presenter->cursorPositionLapTime(), lapTimeUs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(writeDrivenSession(m_dir.filePath(QStringLiteral("session%1.qlo").arg(i)),
                                       31 + i, &m_sessions[i]));
        }
        m_session.start();
        m_session.presenter->openFile(m_sessions[0].path);
        m_session.exchange();
        QVERIFY(m_session.presenter->logOpen());
    }

    void cleanupTestCase() { m_session.stop(); }

    // Another reference lap under a cursor that stays put: every read-out shows the new lap at
    // the same time into it, not the old lap's value.
    void referenceLapChanged()
    {
        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_sessions[0].path, 3})));
        m_session.presenter->moveCursor(lapTimeUs);
        m_session.exchange();
        checkCursorInReferenceLap(3);
        checkReadouts(0, 0, 3);

        QSignalSpy refreshed(m_session.presenter->channelValueListModel(),
                             &QAbstractItemModel::dataChanged);
        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_sessions[0].path, 5})));
        checkCursorInReferenceLap(5);
        checkReadouts(0, 0, 5);
        QVERIFY(!refreshed.isEmpty());
    }

    // An overlay shown and taken off again: its values and its car come and go with it, the
    // reference's stay.
    void overlayAddedAndRemoved()
    {
        const LapIdentifier overlay{m_sessions[0].path, 2};
        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, overlay), Q_ARG(int, 1));
        checkCursorInReferenceLap(5);
        checkReadouts(0, 0, 5);
        checkReadouts(1, 0, 2);

        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, overlay), Q_ARG(int, 0));
        checkReadouts(0, 0, 5);
        QCOMPARE(m_session.presenter->formattedCursorChannelValue(SessionChannels::DriveSpeed,
                                                                  LogsDataPresenter::OverlayLap1),
                 QStringLiteral("N/A"));
        QVERIFY(std::isnan(
            m_session.presenter->sectionCarPositionsAtCursors().value(1).value(0).latitude));
    }

    // A second log opened for comparison leaves what the reference lap shows at the cursor as
    // it was.
    void secondLogOpened()
    {
        m_session.presenter->openFile(m_sessions[1].path);
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{m_sessions[0].path, 5}));
        checkCursorInReferenceLap(5);
        checkReadouts(0, 0, 5);
    }

    // With two logs open, a lap of the other log overlaid and then made the reference: the
    // read-outs follow the log whose lap each section shows.
    void selectedLogChanged()
    {
        m_session.callModel("changeLapSelection",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_sessions[1].path, 2})),
                            Q_ARG(int, 1));
        checkReadouts(0, 0, 5);
        checkReadouts(1, 1, 2);

        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_sessions[1].path, 4})));
        checkCursorInReferenceLap(4);
        checkReadouts(0, 1, 4);
        checkReadouts(1, 1, 2);

        m_session.callModel("changeLapSelection",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_sessions[0].path, 3})),
                            Q_ARG(int, 2));
        checkReadouts(0, 1, 4);
        checkReadouts(1, 1, 2);
        checkReadouts(2, 0, 3);
    }
};

QTEST_GUILESS_MAIN(TestCursorReadouts)
#include "tst_cursorreadouts.moc"
