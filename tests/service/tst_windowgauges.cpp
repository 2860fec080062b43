#include "gauges/floatinggaugespresenter.h"
#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "logs/logsdatapresenter.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "settings/settingspresenter.h"
#include "windowtestmain.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr quint32 speedId = SessionChannels::DriveSpeed;

void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == objectName)
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
}

// The visible items named `objectName` under `item`, through the item tree (loaders and the
// rows of views do not make their items QObject children).
QList<QQuickItem *> itemsNamed(QQuickItem *item, const QString &objectName)
{
    QList<QQuickItem *> found;
    collectItems(item, objectName, found);
    return found;
}

QList<QQuickItem *> itemsNamed(QQuickView *window, const QString &objectName)
{
    return itemsNamed(window->contentItem(), objectName);
}

// Whether a visible text item under `item` reads `text`: what the user sees, not a property.
bool showsText(QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return false;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return true;
    const auto children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(),
                       [&text](QQuickItem *child) { return showsText(child, text); });
}

// The number of decimals a formatted number shows.
int decimalsOf(const QString &text)
{
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(text.size() - point - 1);
}

// The generator's samples of one channel, in time order.
struct Samples
{
    QList<double> times;
    QList<double> values;

    // The value at `time` as the cursor reads it: between two samples on the straight line
    // through them.
    double at(double time) const
    {
        const auto after = std::lower_bound(times.cbegin(), times.cend(), time);
        if (after == times.cend())
            return values.last();
        const qsizetype i = after - times.cbegin();
        if (i == 0 || *after == time)
            return values[i];
        const double share = (time - times[i - 1]) / (times[i] - times[i - 1]);
        return values[i - 1] + share * (values[i] - values[i - 1]);
    }
};

} // namespace

// The window's floating gauges, its measurements panel and a gauge-area pane in the running
// application, on a generated session whose true speeds the test knows.
class TestWindowGauges : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_session;
    SessionOptions m_options;
    Samples m_speed;
    std::unique_ptr<Application> m_app;

    LogsDataPresenter *logs() const { return m_app->logsDataPresenter(); }
    TvQuickView *window() const { return m_app->window(0); }
    FloatingGaugesPresenter *windowGauges() const
    {
        return m_app->layoutPresenter(0)->floatingGaugesPresenter();
    }

    QObject *action(const char *name) const
    {
        return window()->rootObject()->findChild<QObject *>(QLatin1String(name));
    }

    void startOnTheSession()
    {
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), m_session);
        QTRY_VERIFY_WITH_TIMEOUT(logs()->logOpen() && !logs()->loadingOrClosing(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!logs()->cursorInformation().isEmpty(), 30000);
    }

    // Moves the primary cursor to `share` of the log's X range and waits until the cursor's
    // measurements for it are there; `time` is the log time the cursor then reads, µs.
    bool moveCursorTo(double share, double *time)
    {
        QSignalSpy measured(logs(), &LogsDataPresenter::cursorMeasurementsChanged);
        const double left = logs()->leftXBoundary();
        const double right = logs()->rightXBoundary();
        const double target = left + share * (right - left);
        logs()->moveCursor(target);
        const bool arrived = QTest::qWaitFor(
            [&] {
                const QList<CursorInformation> cursors = logs()->cursorInformation();
                return !measured.isEmpty() && !cursors.isEmpty() &&
                       std::abs(cursors.first().position - target) <=
                           1e-6 * std::max(1.0, std::abs(target));
            },
            30000);
        if (arrived)
            *time = logs()->cursorInformation().first().rawTime;
        return arrived;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_options.seed = 45;
        m_options.durationSeconds = 420;
        m_options.baseRateHz = 20;
        m_session = m_dir.filePath(QStringLiteral("session.qlo"));
        QString error;
        QVERIFY2(writeSessionLog(m_session, m_options, nullptr, &error), qPrintable(error));
        SessionSimulator(m_options).run([this](const LogMessage &record) {
            if (record.id() == speedId) {
                m_speed.times.append(record.time());
                m_speed.values.append(record.value());
            }
            return true;
        });
        QVERIFY(m_speed.times.size() > 100);
    }

    // Each case starts from nothing stored: no settings, no layout, no pages of an earlier one.
    void init()
    {
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        startOnTheSession();
    }

    void cleanup() { m_app.reset(); }

    // A bar gauge of the speed channel, added from the window's menu, reads the generator's
    // speed at the cursor with the channel's decimals, and follows the cursor.
    void barGaugeShowsTheSpeedAtTheCursor()
    {
        QObject *add = action("addFloatingGaugeAction");
        QVERIFY(add);
        QMetaObject::invokeMethod(add, "trigger");
        QCOMPARE(windowGauges()->gauges().size(), 1);
        // The new gauge lands on the pages, its position counted from the data view's corner,
        // not over the logs list or the measurements panel.
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("floatingGauge")).size(), 1);
        QQuickItem *added = itemsNamed(window(), QStringLiteral("floatingGauge")).first();
        QQuickItem *dataView = itemsNamed(window(), QStringLiteral("dataViewLoader")).value(0);
        QVERIFY(dataView);
        QTRY_VERIFY(added->width() > 0);
        const QVariantMap placed = windowGauges()->gauges().first().toMap();
        const QPointF corner = dataView->mapToScene(QPointF(0, 0));
        QCOMPARE(added->mapToScene(QPointF(0, 0)),
                 corner + QPointF(placed.value(QStringLiteral("x")).toDouble(),
                                  placed.value(QStringLiteral("y")).toDouble()));
        const QRectF pages(corner, QSizeF(dataView->width(), dataView->height()));
        QVERIFY(
            pages.contains(added->mapRectToScene(QRectF(0, 0, added->width(), added->height()))));

        const int id = windowGauges()->gauges().first().toMap().value(QStringLiteral("id")).toInt();
        windowGauges()->setGaugeProperties(id, {{QStringLiteral("channelId"), speedId},
                                                {QStringLiteral("maxValue"), 300.0},
                                                {QStringLiteral("x"), 200.0},
                                                {QStringLiteral("y"), 200.0}});
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("floatingGauge")).size(), 1);
        QQuickItem *gauge = itemsNamed(window(), QStringLiteral("floatingGauge")).first();
        QCOMPARE(gauge->property("kind").toString(), QStringLiteral("bar"));

        const int decimals = logs()->getDecimalPlacesForChannelID(speedId);
        double lastValue = qQNaN();
        for (const double share : {0.31, 0.58}) {
            double time = 0;
            QVERIFY(moveCursorTo(share, &time));
            const double truth = m_speed.at(time);
            QTRY_VERIFY(std::abs(gauge->property("value").toDouble() - truth) <= 1e-3);
            const QString text = gauge->property("valueText").toString();
            QCOMPARE(decimalsOf(text), decimals);
            QVERIFY2(std::abs(text.toDouble() - truth) <= 0.5 * std::pow(10.0, -decimals) + 1e-3,
                     qPrintable(QStringLiteral("%1 shown, %2 driven").arg(text).arg(truth)));
            QVERIFY(showsText(gauge, text));
            // The bar fills by the share of its scale the value reaches.
            QVERIFY(std::abs(gauge->property("ratio").toDouble() -
                             std::clamp(truth / 300.0, 0.0, 1.0)) <= 1e-5);
            QVERIFY(gauge->property("value").toDouble() != lastValue);
            lastValue = gauge->property("value").toDouble();
        }
    }

    // Dragging a gauge over the page stores where it was let go; a drag past the edge keeps it
    // inside the layer; the grip resizes it; a locked gauge stays put.
    void gaugesAreDraggedAndResizedOverThePage()
    {
        const int id = windowGauges()->addGauge();
        windowGauges()->setGaugeProperties(
            id, {{QStringLiteral("x"), 150.0}, {QStringLiteral("y"), 150.0}});
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("floatingGauge")).size(), 1);
        QQuickItem *gauge = itemsNamed(window(), QStringLiteral("floatingGauge")).first();
        QQuickItem *layer = itemsNamed(window(), QStringLiteral("floatingGaugeLayer")).value(0);
        QVERIFY(layer);
        QTRY_VERIFY(gauge->width() > 0);
        const auto stored = [this](const char *key) {
            return windowGauges()->gauges().first().toMap().value(QLatin1String(key)).toDouble();
        };
        const auto drag = [this](QPointF from, QPointF to) {
            const QPoint start = from.toPoint();
            QTest::mousePress(window(), Qt::LeftButton, {}, start);
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(window(), (from + (to - from) * step / 8.0).toPoint(), 10);
            QTest::mouseRelease(window(), Qt::LeftButton, {}, to.toPoint(), 10);
        };

        const QPointF middle = gauge->mapToScene(QPointF(gauge->width() / 2, gauge->height() / 2));
        drag(middle, middle + QPointF(60, 40));
        QTRY_COMPARE(stored("x"), 210.0);
        QCOMPARE(stored("y"), 190.0);

        const QPointF moved = gauge->mapToScene(QPointF(gauge->width() / 2, gauge->height() / 2));
        drag(moved, QPointF(window()->width() - 2, window()->height() - 2));
        QTRY_COMPARE(stored("x"), layer->width() - gauge->width());
        QCOMPARE(stored("y"), layer->height() - gauge->height());

        windowGauges()->setGaugeProperties(
            id, {{QStringLiteral("x"), 100.0}, {QStringLiteral("y"), 120.0}});
        QTRY_COMPARE(gauge->x(), 100.0);
        const QPointF corner = gauge->mapToScene(QPointF(gauge->width() - 4, gauge->height() - 4));
        QTest::mouseMove(window(), corner.toPoint());
        QTRY_VERIFY(!itemsNamed(gauge, QStringLiteral("gaugeResizeGrip")).isEmpty());
        drag(corner, corner + QPointF(100, 30));
        QTRY_COMPARE(stored("gaugeWidth"), 360.0);
        QCOMPARE(stored("gaugeHeight"), 74.0);

        windowGauges()->setGaugeProperty(id, QStringLiteral("locked"), true);
        const QPointF locked = gauge->mapToScene(QPointF(gauge->width() / 2, gauge->height() / 2));
        drag(locked, locked + QPointF(50, 50));
        QTest::qWait(100);
        QCOMPARE(stored("x"), 100.0);
        QCOMPARE(stored("y"), 120.0);
    }

    // The panel lists every channel of the session with data, each with its value at the
    // cursor, and follows the cursor; hidden from the View menu, it is gone, and it stays hidden
    // at the next start.
    void measurementsPanelListsTheChannelsAndFollowsTheCursor()
    {
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("measurementsPanel")).size(), 1);
        QQuickItem *panel = itemsNamed(window(), QStringLiteral("measurementsPanel")).first();
        auto *rows = panel->findChild<QAbstractItemModel *>(QStringLiteral("measurementsFilter"));
        QVERIFY(rows);
        const QList<TorvakId::Raw> withData = logs()->channelsWithAvailableDataInAtLeastOneLog();
        QTRY_COMPARE(rows->rowCount(), int(withData.size()));
        const int nameRole = rows->roleNames().key("name");
        QStringList names;
        for (int row = 0; row < rows->rowCount(); ++row)
            names << rows->data(rows->index(row, 0), nameRole).toString();
        const QVariantMap props = logs()->channelProps();
        for (const SessionChannels::Channel &channel : SessionChannels::channels) {
            if (channel.rate == SessionChannels::Event)
                continue;
            QVERIFY2(withData.contains(channel.id), channel.name);
            const QString name = props.value(QString::number(channel.id))
                                     .toMap()
                                     .value(QStringLiteral("name"))
                                     .toString();
            QVERIFY2(names.contains(name), qPrintable(name));
        }

        // Narrowed to the speed, the one row shows the speed the generator drove at the cursor.
        QQuickItem *search = itemsNamed(panel, QStringLiteral("measurementsSearch")).value(0);
        QVERIFY(search);
        const QString speedName =
            props.value(QString::number(speedId)).toMap().value(QStringLiteral("name")).toString();
        search->setProperty("text", speedName);
        QTRY_VERIFY(rows->rowCount() < int(withData.size()));
        const auto speedRow = [panel, &speedName]() -> QQuickItem * {
            const QList<QQuickItem *> shown = itemsNamed(panel, QStringLiteral("measurementRow"));
            for (QQuickItem *row : shown) {
                const QQuickItem *name =
                    itemsNamed(row, QStringLiteral("measurementName")).value(0);
                if (name && name->property("text").toString() == speedName)
                    return row;
            }
            return nullptr;
        };
        QTRY_VERIFY(speedRow());
        const int decimals = logs()->getDecimalPlacesForChannelID(speedId);
        QString lastText;
        for (const double share : {0.42, 0.77}) {
            double time = 0;
            QVERIFY(moveCursorTo(share, &time));
            const double truth = m_speed.at(time);
            QQuickItem *row = speedRow();
            QVERIFY(row);
            QTRY_VERIFY(!itemsNamed(row, QStringLiteral("measurementValue")).isEmpty());
            QQuickItem *value = itemsNamed(row, QStringLiteral("measurementValue")).first();
            QTRY_COMPARE(
                value->property("text").toString(),
                logs()->formattedCursorChannelValue(speedId, LogsDataPresenter::ReferenceLap));
            const QString text = value->property("text").toString();
            QCOMPARE(decimalsOf(text), decimals);
            QVERIFY(std::abs(text.toDouble() - truth) <= 0.5 * std::pow(10.0, -decimals) + 1e-3);
            QVERIFY(text != lastText);
            lastText = text;
            QCOMPARE(itemsNamed(panel, QStringLiteral("lapName")).value(0)->property("text"),
                     QVariant(logs()->cursorPositionLapName()));
        }

        QObject *toggle = action("measurementsPanelAction");
        QVERIFY(toggle);
        QVERIFY(toggle->property("checked").toBool());
        QMetaObject::invokeMethod(toggle, "trigger");
        QVERIFY(m_app->settingsPresenter()->viewMeasurementsDrawerClosed());
        QVERIFY(!toggle->property("checked").toBool());
        QTRY_VERIFY(itemsNamed(window(), QStringLiteral("measurementsPanel")).isEmpty());
        // Gone, not only hidden: nothing of it follows the cursor.
        QTRY_VERIFY(
            !window()->rootObject()->findChild<QObject *>(QStringLiteral("measurementsPanel")));

        m_app.reset();
        startOnTheSession();
        QTest::qWait(200);
        QVERIFY(itemsNamed(window(), QStringLiteral("measurementsPanel")).isEmpty());
        QMetaObject::invokeMethod(action("measurementsPanelAction"), "trigger");
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("measurementsPanel")).size(), 1);
        QVERIFY(!m_app->settingsPresenter()->viewMeasurementsDrawerClosed());
    }

    // A pane of the opened page turned into a gauge area shows its own gauges on the session.
    void gaugeAreaPaneShowsOnTheSession()
    {
        LayoutPresenter *layout = m_app->layoutPresenter(0);
        PagesPresenter *pages = layout->selectedPagesPresenter();
        QVERIFY(pages);
        // The window's first layout opens the built-in pages; a new one does as well.
        if (!pages->currentPage())
            layout->createPage();
        QTRY_VERIFY(pages->currentPage());
        PlotPresenter *root = pages->currentPage()->rootPlot();
        QVERIFY(root);
        PlotPresenter *leaf = root;
        while (leaf->hasChildren())
            leaf = leaf->secondChild();
        leaf->set_plotType(PlotPresenter::GaugeArea);
        FloatingGaugesPresenter *paneGauges = leaf->floatingGaugesPresenter();
        const int id = paneGauges->addGauge();
        paneGauges->setGaugeProperties(id, {{QStringLiteral("channelId"), speedId},
                                            {QStringLiteral("x"), 10.0},
                                            {QStringLiteral("y"), 40.0}});
        QTRY_COMPARE(itemsNamed(window(), QStringLiteral("gaugeArea")).size(), 1);
        QQuickItem *area = itemsNamed(window(), QStringLiteral("gaugeArea")).first();
        QTRY_COMPARE(itemsNamed(area, QStringLiteral("floatingGauge")).size(), 1);
        QQuickItem *gauge = itemsNamed(area, QStringLiteral("floatingGauge")).first();
        // Not the window's: the window has none.
        QVERIFY(windowGauges()->gauges().isEmpty());

        double time = 0;
        QVERIFY(moveCursorTo(0.5, &time));
        const double truth = m_speed.at(time);
        QTRY_VERIFY(std::abs(gauge->property("value").toDouble() - truth) <= 1e-3);
        const QString text =
            logs()->formattedCursorChannelValue(speedId, LogsDataPresenter::ReferenceLap);
        QTRY_VERIFY(showsText(gauge, text));
        QVERIFY(!area->property("readOnly").toBool());
        // The gauge area's dialog offers the session's channels.
        QCOMPARE(area->property("channelModel").value<QObject *>(),
                 static_cast<QObject *>(logs()->channelListModel()));
    }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestWindowGauges>(argc, argv);
}

#include "tst_windowgauges.moc"
