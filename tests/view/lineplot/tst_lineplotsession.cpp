// The line-plot pane end to end on a generated session: the open-logs model on a model worker
// thread, the real logs presenter and a pane plotting GPS speed, shown in a window as the
// application shows it. The reference lap's speed line in the window's picture lies where the
// generator's speed puts it, and the cursor line and the measurement panel's texts stand where
// the generator's lap starts put the cursor.

#include "lineplot/lineplot.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotpresenter.h"
#include "qtutil/bossmodelfilter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "support/modelthreadsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

namespace {

QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

QObject *findObject(QObject *root, const QString &objectName)
{
    return root->objectName() == objectName ? root : root->findChild<QObject *>(objectName);
}

// Seconds of a time the measurement panel shows, as "m:ss.mmm" or as "s.mmm s"; NaN for
// anything else.
double secondsOf(QString text)
{
    text = text.trimmed();
    if (text.endsWith(QLatin1String(" s")))
        text.chop(2);
    const QStringList parts = text.split(QLatin1Char(':'));
    bool ok = parts.size() <= 2;
    double seconds = 0;
    for (const QString &part : parts) {
        bool partOk = false;
        seconds = seconds * 60 + part.toDouble(&partOk);
        ok = ok && partOk;
    }
    return ok ? seconds : qQNaN();
}

} // namespace

class TestLinePlotSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The generator's GPS speed (km/h) by log time (µs).
    std::map<double, double> m_speed;
    SessionSummary m_summary;
    ModelThreadSession m_session{3, 150, ModelThreadSession::WithEvents};
    PlotPresenter *m_pane = nullptr;
    QQuickView *m_view = nullptr;
    LinePlot *m_plot = nullptr;

    // The generator's speed at log time `t`, between the samples around it.
    double generatorSpeedAt(double t) const
    {
        const auto after = m_speed.lower_bound(t);
        if (after == m_speed.end() || after == m_speed.begin())
            return qQNaN();
        const auto before = std::prev(after);
        const double f = (t - before->first) / (after->first - before->first);
        return before->second + (after->second - before->second) * f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        registerPlotChannelSettingsMetaTypes();
        registerLinePlotTypes();
        registerLogsDataPresenter();
        registerPlotPresenter();
        qmlRegisterType<BossModelFilter>("Torvak", 1, 0, "BossModelFilter");

        SessionOptions options;
        options.seed = 7;
        options.durationSeconds = 400;
        const QString session = m_dir.filePath(QStringLiteral("session.qlo"));
        QString error;
        QVERIFY2(writeSessionLog(session, options, nullptr, &error), qPrintable(error));
        m_summary = SessionSimulator(options).run([&](const LogMessage &m) {
            if (m.id() == SessionChannels::GpsSpeed)
                m_speed[m.time()] = m.value();
            return true;
        });
        QVERIFY(m_speed.size() > 1000);

        m_session.start();

        // The pane, and its channels handed to the presenter as the application's union does.
        m_pane = new PlotPresenter;
        m_pane->addChannel(int(SessionChannels::GpsSpeed));
        m_pane->set_showXAxis(true);
        m_pane->set_showYAxis(true);
        QList<TorvakId> ids;
        const auto plotted = m_pane->collectPlottedChannelIds();
        for (const PlotPresenter::PlottedChannel &channel : plotted)
            ids.append(TorvakId(channel.channelId));
        m_session.presenter->set_normalFidelityIds(ids);

        m_view = new QQuickView;
        m_view->engine()->addImportPath(QStringLiteral("qrc:/modules"));
        m_view->setInitialProperties(
            {{QStringLiteral("pane"), QVariant::fromValue(m_pane)},
             {QStringLiteral("logs"), QVariant::fromValue(m_session.presenter)}});
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(900, 520);
        m_view->setSource(
            QUrl::fromLocalFile(QStringLiteral(QUINTREL_QML_DIR "/view/panes/LinePlotPane.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready,
                 qPrintable(QDebug::toString(m_view->errors())));
        m_plot = qobject_cast<LinePlot *>(m_view->rootObject());
        QVERIFY(m_plot);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));

        m_session.presenter->openFile(session);
        const TorvakId speed(SessionChannels::GpsSpeed);
        QDeadlineTimer deadline(60000);
        do {
            m_session.exchange();
        } while ((!m_session.presenter->logOpen() ||
                  m_session.presenter->lapBarsForSection(speed, 0).isEmpty() ||
                  !m_plot->isVisible()) &&
                 !deadline.hasExpired());
        QVERIFY(m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->lapBarsForSection(speed, 0).isEmpty());
    }

    void cleanupTestCase()
    {
        delete m_view;
        m_session.stop();
        delete m_pane;
    }

    // At 20 places across the data area, the picture of the window has the reference lap's
    // colour within 3 pixels of where the generator's speed at that moment lies on the pane's
    // scale. Places under the measurement panel, the buttons and the cursor are left out.
    void referenceSpeedIsDrawn()
    {
        QTest::qWait(200);
        const LinePlotDrawing::PlotDrawingInformation info = m_plot->plotDrawingInformation();
        const QRect area = info.plotArea;
        QVERIFY2(area.width() > 500 && area.height() > 300, qPrintable(QDebug::toString(area)));
        const LinePlotDrawing::ChannelStatistics range =
            m_plot->channelStatistics().value(TorvakId(SessionChannels::GpsSpeed));
        QVERIFY(range.min < range.max);
        const QColor colour = m_plot->configuredChannelColors().value(0);
        QVERIFY(colour.isValid());
        const QImage picture = m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.width(), m_view->width());

        QList<QRectF> covered;
        for (const char *name : {"measurementPanel", "configureButton", "maximiseButton"}) {
            QQuickItem *item = findItem(m_view->contentItem(), QLatin1String(name));
            QVERIFY(item);
            covered.append(item->mapRectToScene(item->boundingRect()).adjusted(-4, -4, 4, 4));
        }
        const double cursorPixel =
            LinePlotDrawing::xToPixel(m_session.presenter->cursorPosition(), info);

        // Every x the samples are taken at first, then where the log was at each: moving the
        // cursor there repaints the pane.
        QList<int> columns;
        for (int i = 0; i < 20; ++i)
            columns.append(area.left() + 10 + (area.width() - 20) * i / 19);
        QList<double> times;
        for (const int column : std::as_const(columns)) {
            m_session.presenter->moveCursor(LinePlotDrawing::pixelToX(column, info));
            m_session.exchange();
            times.append(m_session.presenter->cursorInformation().value(0).rawTime);
        }

        int checked = 0;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const int column = columns.at(i);
            const double value = generatorSpeedAt(times.at(i));
            QVERIFY2(std::isfinite(value), qPrintable(QString::number(times.at(i))));
            const double y =
                area.bottom() - (value - range.min) / (range.max - range.min) * area.height();
            bool hidden = std::abs(column - cursorPixel) < 3;
            for (const QRectF &rect : std::as_const(covered))
                hidden = hidden || rect.contains(QPointF(column, y));
            if (hidden)
                continue;
            bool found = false;
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                for (int dy = -3; dy <= 3 && !found; ++dy) {
                    const QColor pixel = picture.pixelColor(column + dx, int(std::lround(y)) + dy);
                    found = std::abs(pixel.red() - colour.red()) +
                                std::abs(pixel.green() - colour.green()) +
                                std::abs(pixel.blue() - colour.blue()) <
                            90;
                }
            }
            QVERIFY2(found, qPrintable(QStringLiteral("no speed line at (%1, %2) for %3 km/h")
                                           .arg(column)
                                           .arg(y)
                                           .arg(value)));
            ++checked;
        }
        QVERIFY2(checked >= 12, qPrintable(QString::number(checked)));
    }

    // The cursor a third into the reference lap, moved while bars of a new window are on their
    // way (they were computed before the model took the move): the line is drawn where that
    // time lies on the axis, and the measurement panel reads the lap and the time into it and
    // into the session that the generator's lap starts give for it.
    void cursorLineAndTextsMatchTheGenerator()
    {
        QList<double> lapStarts;
        for (const LogMessage &beacon : std::as_const(m_summary.beacons)) {
            if (beacon.id() == SessionChannels::LapBeacon)
                lapStarts.append(beacon.time());
        }
        // Lap 0 is the out lap; lap k starts at the k-th beacon.
        const int lap = m_session.presenter->referenceLapID().lapIndex;
        QVERIFY2(lap >= 1 && lap <= lapStarts.size(), qPrintable(QString::number(lap)));
        const double lapStart = lapStarts.at(lap - 1);
        QVERIFY(lapStart > m_summary.firstTimeUs + 10e6);

        QQmlComponent component(m_view->engine(), QUrl::fromLocalFile(QStringLiteral(
                                                      QUINTREL_QML_DIR "/MeasurementsPanel.qml")));
        std::unique_ptr<QObject> panel(component.createWithInitialProperties(
            {{QStringLiteral("logsPresenter"), QVariant::fromValue(m_session.presenter)}}));
        QVERIFY2(panel, qPrintable(component.errorString()));

        const double left = m_session.presenter->navigationLeftX();
        const double right = m_session.presenter->navigationRightX();
        QVERIFY(right > left);
        const double x = left + (right - left) / 3;
        m_session.presenter->moveCursor(x);
        m_session.presenter->setVisibleWindowLeftAndRight(left, right + (right - left) / 4);
        m_session.exchange();
        m_session.exchange();
        QTest::qWait(200);

        QCOMPARE(m_session.presenter->cursorPosition(), x);
        const CursorInformation cursor = m_session.presenter->cursorInformation().value(0);
        QCOMPARE(cursor.position, x);
        // The axis starts the reference lap at zero.
        QVERIFY2(std::abs(cursor.rawTime - (lapStart + x)) < 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(cursor.rawTime).arg(lapStart + x)));

        const auto text = [&](const char *name) {
            QObject *item = findObject(panel.get(), QLatin1String(name));
            return item ? item->property("text").toString() : QStringLiteral("(no %1)").arg(name);
        };
        // The last beacon starts the in lap.
        QCOMPARE(text("lapName"), lap < lapStarts.size() ? QStringLiteral("Lap %1").arg(lap)
                                                         : QStringLiteral("In Lap"));
        const auto near = [](const QString &shown, double us) {
            return std::abs(secondsOf(shown) - us / 1e6) <= 0.0011;
        };
        QVERIFY2(near(text("lapTime"), x), qPrintable(text("lapTime")));
        QVERIFY2(near(text("sessionTime"), lapStart + x - m_summary.firstTimeUs),
                 qPrintable(text("sessionTime")));

        // The line: the columns whose pixels are the cursor's colour laid over the background
        // (a line between two pixel centres covers each in part), weighed over many rows.
        const LinePlotDrawing::PlotDrawingInformation info = m_plot->plotDrawingInformation();
        const QRect area = info.plotArea;
        const double windowLeft = m_session.presenter->navigationLeftX();
        const double windowRight = m_session.presenter->navigationRightX();
        const double expected =
            area.left() + (x - windowLeft) / (windowRight - windowLeft) * area.width();
        const QColor colour = m_plot->cursorColor();
        const QColor background = m_plot->backgroundColor();
        QVERIFY(colour.isValid() && background.isValid());
        const QImage picture = m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
        const auto cover = [&](const QColor &pixel) {
            const double r =
                double(pixel.red() - background.red()) / (colour.red() - background.red());
            const double g =
                double(pixel.green() - background.green()) / (colour.green() - background.green());
            const double b =
                double(pixel.blue() - background.blue()) / (colour.blue() - background.blue());
            const bool even = std::max({r, g, b}) - std::min({r, g, b}) < 0.15;
            return even && r > 0.2 ? std::min(r, 1.0) : 0.0;
        };
        QList<double> weight(area.width() + 1, 0.0);
        for (int row = area.top() + 4; row < area.bottom() - 4; row += 5) {
            for (int column = area.left(); column <= area.right(); ++column)
                weight[column - area.left()] += cover(picture.pixelColor(column, row));
        }
        const auto heaviest = std::max_element(weight.cbegin(), weight.cend());
        QVERIFY2(*heaviest > area.height() / 5 * 0.3, "no cursor line in the picture");
        const qsizetype at = heaviest - weight.cbegin();
        double sum = 0, moment = 0;
        for (qsizetype i = std::max<qsizetype>(0, at - 1);
             i <= std::min<qsizetype>(weight.size() - 1, at + 1); ++i) {
            sum += weight.at(i);
            moment += weight.at(i) * (area.left() + i + 0.5);
        }
        const double line = moment / sum;
        QVERIFY2(std::abs(line - expected) <= 1,
                 qPrintable(
                     QStringLiteral("cursor line at %1, its time at %2").arg(line).arg(expected)));
    }

    // Zoomed into a stretch of the reference lap, the axis switched to distance shows the same
    // stretch of the log, with the cursor at the same moment; switched back, the same window.
    void zoomKeptAcrossAxisSwitch()
    {
        const double lapLeft = m_session.presenter->navigationLeftX();
        const double lapRight = m_session.presenter->navigationRightX();
        const double left = lapLeft + (lapRight - lapLeft) * 0.3;
        const double right = lapLeft + (lapRight - lapLeft) * 0.4;
        m_session.presenter->setVisibleWindowLeftAndRight(left, right);
        m_session.exchange();
        QCOMPARE(m_session.presenter->navigationLeftX(), left);
        QCOMPARE(m_session.presenter->navigationRightX(), right);

        // Log times at the window's ends and in its middle.
        const auto timeAt = [this](double x) {
            m_session.presenter->moveCursor(x);
            m_session.exchange();
            return m_session.presenter->cursorInformation().value(0).rawTime;
        };
        const double leftTime = timeAt(left);
        const double rightTime = timeAt(right);
        const double middleTime = timeAt((left + right) / 2);

        const auto switchTo = [this](SettingsPresenter::XAxisMode mode) {
            m_session.worker.call([this, mode] { m_session.model->set_xAxisMode(mode); });
            m_session.exchange();
            m_session.exchange();
        };
        switchTo(SettingsPresenter::Distance);
        QCOMPARE(m_session.presenter->xAxisMode(), SettingsPresenter::Distance);
        const double distanceLeft = m_session.presenter->navigationLeftX();
        const double distanceRight = m_session.presenter->navigationRightX();
        const double cursor = m_session.presenter->cursorPosition();
        QVERIFY2(distanceLeft < cursor && cursor < distanceRight,
                 qPrintable(QStringLiteral("cursor %1 in [%2, %3]")
                                .arg(cursor)
                                .arg(distanceLeft)
                                .arg(distanceRight)));
        // A tenth of a second: the speed channel's sample spacing is what distance rests on.
        const double slack = 0.1e6;
        const double middleAfter = m_session.presenter->cursorInformation().value(0).rawTime;
        QVERIFY2(std::abs(middleAfter - middleTime) < slack,
                 qPrintable(QStringLiteral("%1 against %2").arg(middleAfter).arg(middleTime)));
        const double leftAfter = timeAt(distanceLeft);
        const double rightAfter = timeAt(distanceRight);
        QVERIFY2(std::abs(leftAfter - leftTime) < slack && std::abs(rightAfter - rightTime) < slack,
                 qPrintable(QStringLiteral("[%1, %2] against [%3, %4]")
                                .arg(leftAfter)
                                .arg(rightAfter)
                                .arg(leftTime)
                                .arg(rightTime)));

        switchTo(SettingsPresenter::Time);
        QCOMPARE(m_session.presenter->xAxisMode(), SettingsPresenter::Time);
        QVERIFY2(std::abs(m_session.presenter->navigationLeftX() - left) < slack &&
                     std::abs(m_session.presenter->navigationRightX() - right) < slack,
                 qPrintable(QStringLiteral("[%1, %2] against [%3, %4]")
                                .arg(m_session.presenter->navigationLeftX())
                                .arg(m_session.presenter->navigationRightX())
                                .arg(left)
                                .arg(right)));
        m_session.presenter->setVisibleWindowLeftAndRight(lapLeft, lapRight);
        m_session.exchange();
    }

    // Zoomed into the lap, another lap laid over it keeps the window: the laps are compared
    // over the same stretch of lap time.
    void zoomKeptWhenALapIsOverlaid()
    {
        const LapIdentifier reference = m_session.presenter->referenceLapID();
        const double lapLeft = m_session.presenter->navigationLeftX();
        const double lapRight = m_session.presenter->navigationRightX();
        const double left = lapLeft + (lapRight - lapLeft) * 0.2;
        const double right = lapLeft + (lapRight - lapLeft) * 0.25;
        m_session.presenter->setVisibleWindowLeftAndRight(left, right);
        m_session.exchange();
        QCOMPARE(m_session.presenter->navigationLeftX(), left);

        // The session's laps are the out lap and the reference.
        QVERIFY(reference.lapIndex >= 1);
        const LapIdentifier other{reference.path, reference.lapIndex - 1};
        m_session.worker.call([this, other] { m_session.model->changeLapSelection(other, 1); });
        m_session.exchange();
        m_session.exchange();
        QCOMPARE(m_session.presenter->lapIdOfSection(1), other);
        QCOMPARE(m_session.presenter->navigationLeftX(), left);
        QCOMPARE(m_session.presenter->navigationRightX(), right);

        m_session.worker.call([this, other] { m_session.model->changeLapSelection(other, 0); });
        m_session.presenter->setVisibleWindowLeftAndRight(lapLeft, lapRight);
        m_session.exchange();
    }
};

int main(int argc, char **argv)
{
    // The software scene graph in the GUI thread: the picture is what the items painted.
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    TestLinePlotSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lineplotsession.moc"
