// The preview strip on generated sessions of different kinds, opened by the open-logs model on
// its worker thread: two logs at once, a log with fewer samples than the strip has pixels, a
// log without GPS. What the strip paints is held against the session's own span: the reference
// lap's line runs over the whole log.
#include "preview/previewplot.h"

#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "support/modelthreadsession.h"

#include "previewstripview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

enum Log { Long, Other, Short, Blind, Tiny, LogCount };

bool isGps(quint32 id)
{
    using namespace SessionChannels;
    return id == GpsLatitude || id == GpsLongitude || id == GpsAltitude || id == GpsHeading ||
           id == GpsSpeed;
}

} // namespace

class TestPreviewLogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[LogCount];
    SessionSummary m_summaries[LogCount];
    ModelThreadSession m_session{3, 100};
    std::unique_ptr<QQmlPropertyMap> m_layout;
    std::unique_ptr<QQuickView> m_view;

    PreviewPlot *strip() const { return qobject_cast<PreviewPlot *>(m_view->rootObject()); }

    QList<double> lapStarts(int log) const
    {
        QList<double> starts;
        for (const LogMessage &beacon : m_summaries[log].beacons) {
            if (beacon.id() == SessionChannels::LapBeacon)
                starts.append(beacon.time());
        }
        return starts;
    }

    bool write(int log, const SessionOptions &options, bool gps)
    {
        m_paths[log] = m_dir.filePath(QStringLiteral("session%1.qlo").arg(log));
        if (gps)
            return writeSessionLog(m_paths[log], options, &m_summaries[log], nullptr);
        const SessionSimulator simulator(options);
        QList<LogChannelDescription> channels;
        for (const LogChannelDescription &channel : simulator.channels()) {
            if (!isGps(channel.id))
                channels.append(channel);
        }
        DeviceLogWriter writer;
        if (!writer.open(
                m_paths[log],
                DeviceLogWriter::makeHeader(
                    QStringLiteral("blind.qlo"), QStringLiteral("Session"),
                    quint64(QDateTime(QDate(2026, 6, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()),
                    channels)))
            return false;
        m_summaries[log] =
            simulator.run([&](const LogMessage &m) { return isGps(m.id()) || writer.append(m); });
        return writer.finish();
    }

    bool open(int log)
    {
        const auto hasPreview = [this, log] {
            const auto laps =
                m_session.presenter->previewBars(TorvakId(SessionChannels::DriveSpeed));
            for (auto it = laps.cbegin(); it != laps.cend(); ++it) {
                if (it.key().path == m_paths[log] && !it.value().isEmpty())
                    return true;
            }
            return false;
        };
        // Only the reference log's preview comes unasked; a further log's comes with a lap of
        // it overlaid, so for that one the open is waited for until the model is idle.
        const bool first = !m_session.presenter->logOpen();
        m_session.presenter->openFile(m_paths[log]);
        const auto opened = [&, this] {
            const LogsDataPresenter &presenter = *m_session.presenter;
            return presenter.logOpen() && !presenter.loadingOrClosing() && !presenter.busy() &&
                   (!first || hasPreview());
        };
        QDeadlineTimer deadline(60000);
        do {
            m_session.exchange();
        } while (!opened() && !deadline.hasExpired());
        if (!opened())
            return false;
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        return true;
    }

    // The strip as it paints itself, without the selection bar over it.
    QImage paint() const
    {
        QImage image(int(strip()->width()), int(strip()->height()), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        strip()->paint(&painter);
        return image;
    }

    // The columns of the plot area below the lap boxes that hold a pixel of `colour`.
    QList<int> columnsOf(const QImage &image, const QColor &colour) const
    {
        const QRect area = strip()->plotDrawingInformation().plotArea;
        const int top = strip()->raceMilestoneDrawArea().bottom() + 1;
        QList<int> columns;
        for (int x = area.left(); x <= area.right(); ++x) {
            for (int y = std::max(top, area.top()); y <= area.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) < 40 &&
                    std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40) {
                    columns.append(x);
                    break;
                }
            }
        }
        return columns;
    }

    // The columns from `from` to `to` (pixels) that hold no pixel of the line.
    static QList<int> gaps(const QList<int> &columns, int from, int to)
    {
        QList<int> missing;
        for (int x = from; x <= to; ++x) {
            if (!columns.contains(x))
                missing.append(x);
        }
        return missing;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerOpenLogsMetaTypes();
        registerPreviewPlotTypes();
        SessionOptions options;
        options.seed = 11;
        options.durationSeconds = 600;
        options.baseRateHz = 20;
        QVERIFY(write(Long, options, true));
        options.seed = 12;
        options.durationSeconds = 500;
        QVERIFY(write(Other, options, true));
        options.seed = 13;
        options.durationSeconds = 300;
        options.baseRateHz = 1;
        QVERIFY(write(Short, options, true));
        options.seed = 14;
        options.durationSeconds = 400;
        options.baseRateHz = 20;
        QVERIFY(write(Blind, options, false));
        options.seed = 15;
        options.durationSeconds = 30;
        options.baseRateHz = 1;
        QVERIFY(write(Tiny, options, true));

        m_session.start();
        const QString error = showPreviewStrip(m_session.presenter, m_layout, m_view);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(strip());
    }

    void cleanup()
    {
        m_session.presenter->closeFile();
        QDeadlineTimer deadline(20000);
        do {
            m_session.exchange();
        } while (m_session.presenter->logOpen() && !deadline.hasExpired());
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_session.stop();
    }

    // The reference lap's line runs over its whole log, with no column left out, however few
    // samples the log has; an overlaid lap of another log runs over the whole of its own log.
    // The lap boxes are hidden, so that only the lines are in the plot area.
    void linesOverTheWholeLogs_data()
    {
        QTest::addColumn<QList<int>>("logs"); // opened in this order; the first is the reference
        QTest::addColumn<bool>("overlay");    // a lap of the second log overlaid
        QTest::addColumn<SettingsPresenter::XAxisMode>("axis");
        QTest::newRow("one log") << QList<int>{Long} << false << SettingsPresenter::Time;
        QTest::newRow("fewer samples than pixels")
            << QList<int>{Short} << false << SettingsPresenter::Time;
        QTest::newRow("no laps, 30 samples")
            << QList<int>{Tiny} << false << SettingsPresenter::Time;
        QTest::newRow("no GPS") << QList<int>{Blind} << false << SettingsPresenter::Time;
        QTest::newRow("two logs") << QList<int>{Long, Other} << false << SettingsPresenter::Time;
        QTest::newRow("two logs, overlay")
            << QList<int>{Long, Other} << true << SettingsPresenter::Time;
        QTest::newRow("two logs, overlay, distance")
            << QList<int>{Long, Other} << true << SettingsPresenter::Distance;
    }
    void linesOverTheWholeLogs()
    {
        QFETCH(QList<int>, logs);
        QFETCH(bool, overlay);
        QFETCH(SettingsPresenter::XAxisMode, axis);
        m_layout->insert(QStringLiteral("showLaps"), false);
        const auto laps =
            qScopeGuard([this] { m_layout->insert(QStringLiteral("showLaps"), true); });
        for (int log : logs)
            QVERIFY2(open(log), qPrintable(m_paths[log]));
        LogsDataModel *model = m_session.model;
        const int first = logs.first();
        const LapIdentifier reference{m_paths[first], lapStarts(first).isEmpty() ? 0 : 1};
        const LapIdentifier overlaid{m_paths[logs.last()], 2};
        m_session.worker.call([=] {
            model->changeLapReference(reference);
            if (overlay)
                model->changeLapSelection(overlaid, 1);
            model->switchXAxisMode(axis);
        });
        const auto timeAxis = qScopeGuard([=, this] {
            m_session.worker.call([=] { model->switchXAxisMode(SettingsPresenter::Time); });
            m_session.exchange();
        });
        m_session.exchange();
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        QTRY_VERIFY(!m_session.presenter->dataIntervalThrottleActive());
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), reference);
        QCOMPARE(m_session.presenter->sectionIsBeingDisplayed(1), overlay);

        // Where each drawn lap's log starts and ends on the x axis: on the time axis, the
        // generator's first and last records less the lap's start (the first record for the
        // whole-log lap 0); on the distance axis, the lap's car path, which holds every fix of
        // its log on that lap's axis.
        const auto span = [&, this](const LapIdentifier &lap) {
            if (axis == SettingsPresenter::Time) {
                const int log = int(std::find(m_paths, m_paths + LogCount, lap.path) - m_paths);
                const double start =
                    lapStarts(log).value(lap.lapIndex - 1, m_summaries[log].firstTimeUs);
                return std::pair{m_summaries[log].firstTimeUs - start,
                                 m_summaries[log].lastTimeUs - start};
            }
            const CarPathTemporalCoordinates xs =
                m_session.presenter->lapCarPathXValues().value(lap);
            return std::pair{xs.value(0, qQNaN()), xs.value(xs.size() - 1, qQNaN())};
        };
        // The cursor line is drawn over the lines.
        const int cursor = int(strip()->dataXToMouseX(m_session.presenter->cursorPosition()));
        const QImage image = paint();
        QList<std::pair<LapIdentifier, int>> drawn{{reference, 0}};
        if (overlay)
            drawn.append({overlaid, 1});
        for (const auto &[lap, section] : drawn) {
            const auto [left, right] = span(lap);
            QVERIFY2(std::isfinite(left) && left < right,
                     qPrintable(QStringLiteral("%1 .. %2").arg(left).arg(right)));
            // The fixes come a tenth of the fast rate apart: the line may start and end a
            // little inside them.
            const double slack =
                strip()->dataDistanceToMouseDistance(axis == SettingsPresenter::Time ? 2e6 : 150.0);
            const int from = int(strip()->dataXToMouseX(left) + slack) + 1;
            const int to = int(strip()->dataXToMouseX(right) - slack) - 1;
            QVERIFY2(to - from > 100, qPrintable(QStringLiteral("%1 .. %2").arg(from).arg(to)));
            // The reference is drawn last, on top: where it crosses an overlay, the overlay's
            // column may show only the reference.
            QList<int> columns = columnsOf(image, strip()->overlayPreviewColors().value(section));
            if (section != 0)
                columns += columnsOf(image, strip()->overlayPreviewColors().value(0));
            QList<int> missing = gaps(columns, from, to);
            missing.removeIf([cursor](int x) { return std::abs(x - cursor) <= 1; });
            QVERIFY2(missing.isEmpty(),
                     qPrintable(QStringLiteral("section %1 from %2 to %3 misses %4 columns: %5")
                                    .arg(section)
                                    .arg(from)
                                    .arg(to)
                                    .arg(missing.size())
                                    .arg(missing.value(0))));
        }
    }
};

QTEST_MAIN(TestPreviewLogs)
#include "tst_previewlogs.moc"
