// A cold start as an engineer makes one: the program's own entry point run with
// "--open <session>" on a home that has never seen it, drawn by OpenGL in a window of
// 1600 x 900. The window must open on the page to work from (speed, engine speed and throttle
// over the lap, the 3D track map, Lap Timing) and show the truth of the generated session: the
// reference lap's speed line in the window's picture lies, within a pixel, where the generator's
// speed puts it on the plot's own axes, and the lap matrix lists the laps the generator drove.

#include "laps/splittimestablemodel.h"
#include "lineplot/lineplot.h"
#include "logs/logsdatapresenter.h"
#include "panetestsupport.h"
#include "service/entrypoint.h"
#include "service/startup.h"
#include "sessiongen/sessionchannels.h"
#include "settings/settingspresenter.h"

#include <QAbstractItemModel>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

using namespace PaneTestSupport;

namespace {

// The session the program is started on, and what the generator knows of it.
struct Session
{
    QString path;
    SessionSummary summary;
    // The generator's GPS speed (km/h) by log time (µs).
    std::map<double, double> speed;
    // When each lap beacon was crossed (µs): lap k (k >= 1) starts at the k-th.
    QList<double> lapStarts;
};

Session &session()
{
    static Session s;
    return s;
}

// Writes the session and its circuit's track file into the track library, as a user who has
// imported the circuit has it.
bool writeSession(const QString &folder)
{
    SessionOptions options;
    options.seed = 7;
    options.durationSeconds = 720;
    Session &s = session();
    s.path = QDir(folder).filePath(QStringLiteral("session.qlo"));
    QString error;
    if (!writeSessionLog(s.path, options, &s.summary, &error) ||
        !QDir().mkpath(userTracksFolder()) ||
        !writeTrackFile(
            QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
            Circuit::standard(), &error)) {
        qWarning() << "cannot write the session" << error;
        return false;
    }
    SessionSimulator(options).run([&s](const LogMessage &m) {
        if (m.id() == SessionChannels::GpsSpeed)
            s.speed[m.time()] = m.value();
        return true;
    });
    for (const LogMessage &beacon : std::as_const(s.summary.beacons)) {
        if (beacon.id() == SessionChannels::LapBeacon)
            s.lapStarts.append(beacon.time());
    }
    if (s.summary.laps < 2 || s.speed.size() < 1000) {
        qWarning() << "the session has" << s.summary.laps << "laps," << s.speed.size()
                   << "speed samples";
        return false;
    }
    return true;
}

// Whether `pixel` is `colour`: the lines are filled whole pixels, without antialiasing.
bool sameColour(const QColor &pixel, const QColor &colour)
{
    return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
               std::abs(pixel.blue() - colour.blue()) <=
           12;
}

} // namespace

class TestColdStart : public QObject
{
    Q_OBJECT

    Application &m_app;

    QQuickWindow *window() const { return m_app.window(0); }
    LogsDataPresenter *logs() const { return m_app.logsDataPresenter(); }

    LinePlot *linePlot() const
    {
        const QList<QQuickItem *> plots = itemsNamed(window(), QStringLiteral("linePlot"));
        return plots.size() == 1 ? qobject_cast<LinePlot *>(plots.first()) : nullptr;
    }

public:
    explicit TestColdStart(Application &app) : m_app(app) {}

private Q_SLOTS:
    void initTestCase()
    {
        window()->resize(1600, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY(waitForLaps(window()));
        QCOMPARE(m_app.openLogPaths(), QStringList{session().path});
    }

    // The first tab of the window is the page to work from, and it is the one shown.
    void opensOnTheLapAnalysisPage()
    {
        PagesPresenter *pages = m_app.layoutPresenter(0)->selectedPagesPresenter();
        QVERIFY(pages);
        QCOMPARE(pages->tabNames().value(0), QStringLiteral("Lap Analysis"));
        QCOMPARE(pages->selectedPageIndex(), 0);
        QTRY_VERIFY(linePlot());
        QVERIFY(linePlot()->isVisible());
        QCOMPARE(itemsNamed(window(), QStringLiteral("lapTimingLoader")).size(), 1);
        // The 3D track map of the circuit, with the reference car on it.
        QTRY_COMPARE_WITH_TIMEOUT(itemsNamed(window(), QStringLiteral("trackMap")).size(), 1,
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(itemsNamed(window(), QStringLiteral("trackMap"))
                                     .first()
                                     ->property("carReferenceValid")
                                     .toBool(),
                                 60000);
    }

    // At times spread over the reference lap, the picture of the window has the speed line's
    // colour within a pixel of where the generator's speed at that time lies on the plot's
    // axes. Places under the measurement panel, the plot's buttons and the cursor are left out.
    void referenceSpeedIsDrawnWhereTheGeneratorPutsIt()
    {
        const TorvakId speed(m_app.settingsPresenter()->circuitSpeedChannelId());
        QCOMPARE(speed.raw(), SessionChannels::GpsSpeed);
        // The first plot has drawn once its data and scale are there.
        QTRY_VERIFY_WITH_TIMEOUT(!logs()->lapBarsForSection(speed, 0).isEmpty(), 60000);
        LinePlot *plot = linePlot();
        QVERIFY(plot);
        QTRY_VERIFY_WITH_TIMEOUT(plot->channelStatistics().contains(speed) &&
                                     std::isfinite(plot->channelStatistics().value(speed).min),
                                 30000);
        QCOMPARE(plot->channelSettings().value(0).channelID.raw(), speed.raw());

        const int lap = logs()->referenceLapID().lapIndex;
        const Session &s = session();
        QVERIFY2(lap >= 1 && lap < s.lapStarts.size(), qPrintable(QString::number(lap)));
        // The axis starts the reference lap at zero. The window times the lap where the GPS
        // path crosses the start line, milliseconds from the beacon: far below a pixel.
        const double lapStart = s.lapStarts.at(lap - 1);
        const double lapEnd = s.lapStarts.at(lap);

        // The generator's samples at tenths of the lap, away from its ends where the lap
        // markers stand.
        QList<std::pair<double, double>> chosen;
        for (int i = 1; i <= 9; ++i) {
            const auto sample = s.speed.lower_bound(lapStart + (lapEnd - lapStart) * i / 10);
            QVERIFY(sample != s.speed.end());
            chosen.append({sample->first - lapStart, sample->second});
        }

        QString failures;
        int checked = 0;
        // Until the line is drawn: the bars reach the plot before it repaints.
        const bool drawn = QTest::qWaitFor(
            [&] {
                const LinePlotDrawing::PlotDrawingInformation info = plot->plotDrawingInformation();
                const LinePlotDrawing::ChannelStatistics range =
                    plot->channelStatistics().value(speed);
                const QRect area = info.plotArea;
                const QColor colour = plot->configuredChannelColors().value(0);
                if (area.width() < 300 || area.height() < 150 || !colour.isValid() ||
                    !(range.max > range.min))
                    return false;
                const QImage picture = window()->grabWindow().convertToFormat(QImage::Format_RGB32);
                const QPointF origin = plot->mapToScene(QPointF(0, 0));

                QList<QRectF> covered;
                for (const char *name : {"measurementPanel", "configureButton", "maximiseButton"}) {
                    for (QQuickItem *item : itemsNamed(window(), QLatin1String(name)))
                        covered.append(
                            item->mapRectToScene(item->boundingRect()).adjusted(-2, -2, 2, 2));
                }
                const double cursor =
                    (logs()->cursorPosition() - info.xMin) * info.xPixelsPerUnit + area.left();

                failures.clear();
                checked = 0;
                const double scale = area.height() / (range.max - range.min);
                const double bottom = area.top() + area.height();
                for (const auto &[x, value] : std::as_const(chosen)) {
                    // The plot's own mapping, as its layers draw a point of the lap.
                    const double px = (x - info.xMin) * info.xPixelsPerUnit + area.left();
                    const double py = bottom - (value - range.min) * scale;
                    if (px < area.left() || px >= area.right() || std::abs(px - cursor) < 3)
                        continue;
                    const QPointF inWindow = origin + QPointF(px, py);
                    bool hidden = false;
                    for (const QRectF &rect : std::as_const(covered))
                        hidden = hidden || rect.contains(inWindow);
                    if (hidden)
                        continue;
                    ++checked;
                    const int column = int(inWindow.x());
                    const int row = int(inWindow.y());
                    bool found = false;
                    for (int dy = -1; dy <= 1 && !found; ++dy)
                        found = sameColour(picture.pixelColor(column, row + dy), colour);
                    if (!found)
                        failures += QStringLiteral(" %1 km/h at %2 s (%3, %4);")
                                        .arg(value)
                                        .arg(x / 1e6)
                                        .arg(column)
                                        .arg(row);
                }
                return checked >= 6 && failures.isEmpty();
            },
            30000);
        QVERIFY2(drawn, qPrintable(QStringLiteral("%1 places checked, no speed line at:%2")
                                       .arg(checked)
                                       .arg(failures)));
    }

    // The line plot draws each channel in the colour the page gives it, not in the channel
    // database's: four lines in four colours.
    void firstPageDrawsThePagesColours()
    {
        LinePlot *plot = linePlot();
        QVERIFY(plot);
        const PlotChannelSettingsList channels = plot->channelSettings();
        QCOMPARE(channels.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(plot->configuredChannelColors().size(), channels.size(), 30000);
        const QList<QColor> drawn = plot->configuredChannelColors();
        for (qsizetype i = 0; i < channels.size(); ++i) {
            QVERIFY2(!channels.at(i).plotColor.isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(drawn.at(i), QColor(channels.at(i).plotColor));
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY2(drawn.at(i) != drawn.at(j), qPrintable(drawn.at(i).name()));
        }
    }

    // The next tab's lap matrix: the out lap, every lap the generator drove with its time, the
    // in lap, each row shown.
    // Lap Timing marks as the fastest lap the one the generator drove fastest: the cell the
    // view marks is the totals cell of that lap's column.
    void lapTimingMarksTheBestLap()
    {
        const QList<double> &times = session().summary.lapTimesSeconds;
        QVERIFY(times.size() >= 2);
        QList<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        // Laps timed at the start line can be a few milliseconds off the beacons.
        if (sorted.at(1) - sorted.at(0) <= 0.020)
            QSKIP("the two fastest laps are too close to tell apart");
        const int best = int(times.indexOf(sorted.at(0))) + 1;

        QTRY_VERIFY_WITH_TIMEOUT(!itemsNamed(window(), QStringLiteral("splitTimeCell")).isEmpty(),
                                 30000);
        SplitTimesTableModel *model = logs()->splitTimesTableModel();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(model->lapCount() >= times.size(), 30000);
        // The view marks the totals cell that the model calls fastest, among the lap columns;
        // scroll the grid until that cell is made.
        int marked = -1;
        const auto markedColumn = [&] {
            for (QQuickItem *cell : itemsNamed(window(), QStringLiteral("splitTimeCell"))) {
                if (cell->property("bestLap").toBool())
                    return cell->property("tableColumn").toInt();
            }
            return -1;
        };
        for (QQuickItem *grid : itemsNamed(window(), QStringLiteral("splitTimesGrid"))) {
            for (int step = 0; step < 40 && marked < 0; ++step) {
                marked = markedColumn();
                if (marked < 0) {
                    grid->setProperty("contentX", grid->property("contentX").toDouble() + 60);
                    QTest::qWait(50);
                }
            }
        }
        if (marked < 0)
            marked = markedColumn();
        QVERIFY(marked > 0);
        QCOMPARE(model->index(0, marked).data(SplitTimesTableModel::ValueRole).toString(),
                 QStringLiteral("Lap %1").arg(best));
    }

    void lapMatrixListsTheLaps()
    {
        PagesPresenter *pages = m_app.layoutPresenter(0)->selectedPagesPresenter();
        QVERIFY(pages);
        const int tab = int(pages->tabNames().indexOf(QStringLiteral("Lap Matrix")));
        QCOMPARE(tab, 1);
        pages->set_selectedPageIndex(tab);
        QTRY_COMPARE_WITH_TIMEOUT(itemsNamed(window(), QStringLiteral("matrixTable")).size(), 1,
                                  10000);
        QQuickItem *table = itemsNamed(window(), QStringLiteral("matrixTable")).first();
        const auto *model = table->property("model").value<QAbstractItemModel *>();
        QVERIFY(model);
        const SessionSummary &summary = session().summary;
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), summary.laps + 2, 60000);

        QStringList labels{QStringLiteral("Out")};
        for (int k = 1; k <= summary.laps; ++k)
            labels.append(QStringLiteral("Lap %1").arg(k));
        labels.append(QStringLiteral("In"));
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, 0).data().toString());
        QCOMPARE(shown, labels);
        // With the circuit in the track library a lap is timed where the GPS path crosses its
        // start line: ten fixes a second, placed within 0.2 m, so the time can be a few
        // milliseconds off the generator's beacon, never more than 10.
        for (int k = 1; k <= summary.laps; ++k) {
            const double truth = summary.lapTimesSeconds.at(k - 1);
            const QString text = model->index(k, 1).data().toString();
            const QStringList parts = text.split(QLatin1Char(':'));
            const double seconds =
                parts.size() == 2 ? parts.at(0).toInt() * 60 + parts.at(1).toDouble() : qQNaN();
            QVERIFY2(std::abs(seconds - truth) <= 0.010,
                     qPrintable(QStringLiteral("lap %1 shown as %2, driven in %3 s")
                                    .arg(k)
                                    .arg(text)
                                    .arg(truth, 0, 'f', 6)));
        }

        // Every row is on screen, not only in the model.
        const auto everyRowShown = [&] {
            QStringList texts;
            for (QQuickItem *cell : itemsNamed(window(), QStringLiteral("cellText")))
                texts.append(cell->property("text").toString());
            for (const QString &label : std::as_const(labels)) {
                if (!texts.contains(label))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(everyRowShown(), 10000);
        pages->set_selectedPageIndex(0);
    }
};

int main(int argc, char **argv)
{
    // A home of its own: settings, application data with the track library, and the build's
    // channel database, set before anything reads them. The first start copies the layout and
    // the built-in pages that sit beside this program, as they sit beside the real one.
    QTemporaryDir home;
    if (!usePrivateHome(home.path(), QStringLiteral(QUINTREL_CHANNELS_DB)))
        qFatal("No private home with the channel database");
    Startup::setApplicationIdentity();
    QTemporaryDir sessions;
    if (!writeSession(sessions.path()))
        return 1;

    QByteArray program(argv[0]);
    QByteArray open("--open");
    QByteArray path = session().path.toLocal8Bit();
    char *arguments[] = {program.data(), open.data(), path.data(), nullptr};
    int result = 1;
    const int exitCode = runQuintrel(3, arguments, [&](Application &app) {
        TestColdStart test(app);
        result = QTest::qExec(&test, argc, argv);
        // The tests ran before the program's own event loop; it ends as soon as it starts.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    return result != 0 ? result : exitCode;
}

#include "tst_coldstart.moc"
