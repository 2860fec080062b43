// Pictures of the application's QML views, filled with a generated session, for people to
// look at: each view is shown in a real window and grabbed into a PNG file.
//
//   quintrel-screenshots [output folder]

#include "gauges/floatinggaugespresenter.h"
#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "logfile/logfile.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "openlogs/logsdatamodel.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "presenter/toastmanager.h"
#include "privatehome/privatehome.h"
#include "service/application.h"
#include "service/qmltypes.h"
#include "service/startup.h"
#include "service/tvquickview.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "settings/settingspresenter.h"
#include "tracks/tracklibrary.h"
#include "workspaces/workspacemanager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool fail(const QString &message)
{
    std::fprintf(stderr, "quintrel-screenshots: %s\n", qPrintable(message));
    return false;
}

const QByteArray setupWindow = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/qml/mathchannels"

ApplicationWindow {
    width: 1200
    height: 800
    visible: true
    color: "#202020"

    MathChannelsSetup {
        objectName: "setup"
        mathChannelsPresenter: presenter
        units: unitList
        channelModel: channelList
    }
}
)";

// The item named `objectName`, through the item tree (the rows of views and the items of
// loaders are not always QObject children), or among the QObject children.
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

int countItems(QQuickItem *item, const QString &objectName)
{
    int count = item->objectName() == objectName ? 1 : 0;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        count += countItems(child, objectName);
    return count;
}

// A picture of one colour is a view that drew nothing.
bool isBlank(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2)
            if (line[x] != first)
                return false;
    }
    return true;
}

bool save(const QImage &image, const QString &path)
{
    if (image.isNull() || isBlank(image))
        return fail(QStringLiteral("%1 would be blank").arg(path));
    if (!image.save(path))
        return fail(QStringLiteral("%1 could not be written").arg(path));
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool grab(QQuickWindow *window, const QString &path)
{
    return save(window->grabWindow(), path);
}

// The part of the window that one item covers.
bool grabItem(QQuickWindow *window, const QString &objectName, const QString &path)
{
    QQuickItem *item = findItem(window->contentItem(), objectName);
    if (!item)
        return fail(QStringLiteral("%1 is not in the window").arg(objectName));
    const QRectF area = item->mapRectToScene(item->boundingRect());
    const QImage whole = window->grabWindow();
    const qreal ratio = whole.devicePixelRatio();
    return save(whole.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect()), path);
}

// The setup dialog on a generated session's channels: the formula page with a formula whose
// code has an error, then the function page.
bool mathChannelsSetup(const QTemporaryDir &dir, const QString &out)
{
    const QString session = dir.filePath(QStringLiteral("session.qlo"));
    SessionOptions options;
    options.durationSeconds = 300;
    QString error;
    if (!writeSessionLog(session, options, nullptr, &error))
        return fail(QStringLiteral("the session could not be written: %1").arg(error));
    LogFile log;
    if (log.open(session) != 0)
        return fail(QStringLiteral("the session could not be opened"));
    LVChannelManager channels;
    channels.populateFromLogFile(&log, session);

    MathChannelsModel model(nullptr, &channels,
                            {dir.filePath(QStringLiteral("math_channels.json")),
                             QStringLiteral(":/mathchannels/default_math_channels.json")});
    MathChannelsPresenter presenter(nullptr, &model);
    settle(50);
    FormulasPresenter *formulas = presenter.formulasPresenter();
    formulas->add(QStringLiteral("BrakeBalance"));
    settle(50);
    FormulaPropertiesPresenter *formula = formulas->selectedFormula();
    formula->set_units(QStringLiteral("%"));
    formula->set_decPlaces(1);
    formula->set_displayMax(100);
    formula->set_color(QStringLiteral("#e53935"));
    formula->set_code(QStringLiteral("// Share of the braking done by the front axle\n"
                                     "var front := BrakePressureFront;\n"
                                     "100 * front / (front + OilPressure\n"));
    formulas->applySelectedFormulaChangesToModel();
    settle(100);

    QStandardItemModel channelList;
    channelList.setItemRoleNames({{Qt::UserRole, "name"}, {Qt::UserRole + 1, "variableName"}});
    for (const TorvakId id : log.channelIds()) {
        auto *row = new QStandardItem;
        row->setData(channels.name(id.raw()), Qt::UserRole);
        row->setData(channels.variableName(id.raw()), Qt::UserRole + 1);
        channelList.appendRow(row);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/modules"));
    engine.rootContext()->setContextProperty(QStringLiteral("presenter"), &presenter);
    engine.rootContext()->setContextProperty(QStringLiteral("unitList"), channels.units());
    engine.rootContext()->setContextProperty(QStringLiteral("channelList"), &channelList);
    QQmlComponent component(&engine);
    component.setData(setupWindow, QUrl(QStringLiteral("qrc:/screenshots/MathChannelsSetup.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return fail(component.errorString());
    applyApplicationPalette(window);
    QObject *setup = root->findChild<QObject *>(QStringLiteral("setup"));
    QMetaObject::invokeMethod(setup, "open");
    settle(800);
    if (!grab(window, out + QStringLiteral("/math-channels-setup.png")))
        return false;

    presenter.functionsPresenter()->changeSelection(0);
    presenter.set_currentTabIndex(1);
    settle(500);
    return grab(window, out + QStringLiteral("/math-channels-functions.png"));
}

// Waits for `done`, up to `ms` milliseconds.
template <typename Done> bool settleUntil(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        settle(50);
    }
    return true;
}

QObject *find(QQuickWindow *window, const char *objectName)
{
    const QString name = QLatin1String(objectName);
    if (QQuickItem *item = findItem(window->contentItem(), name))
        return item;
    return window->contentItem()->findChild<QObject *>(name);
}

// The application started on the session the generator writes to `session` (seed 7,
// `durationSeconds` long), once its laps are listed; its first window wide enough for the logs,
// the pages and the measurements panel side by side. Nothing when that fails.
std::unique_ptr<Application> startOnSession(const QString &session, int durationSeconds)
{
    SessionOptions options;
    options.seed = 7;
    options.durationSeconds = durationSeconds;
    QString error;
    if (!writeSessionLog(session, options, nullptr, &error)) {
        fail(QStringLiteral("the session could not be written: %1").arg(error));
        return nullptr;
    }
    auto app = std::make_unique<Application>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), session);
    QQuickWindow *window = app->window(0);
    window->resize(1600, 900);
    if (!settleUntil(
            [window] {
                return countItems(window->contentItem(), QStringLiteral("lapDelegate")) > 2;
            },
            60000)) {
        fail(QStringLiteral("the session's laps were not listed"));
        return nullptr;
    }
    return app;
}

// The track map of the opened session in a window of its own, as a pane shows it: zoomed out
// over the whole circuit, then chasing the reference car at a cursor a third into its lap.
bool trackMapViews(Application &app, const QString &out)
{
    LogsDataPresenter *logs = app.logsDataPresenter();
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("logsDataPresenter"), logs);
    view.rootContext()->setContextProperty(QStringLiteral("settingsPresenter"),
                                           app.settingsPresenter());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(960, 600);
    view.setSource(QUrl(QStringLiteral("qrc:/qml/plots/TrackMap.qml")));
    QObject *map = view.rootObject();
    if (!map)
        return fail(QStringLiteral("the track map did not load"));
    // The laps in the application style's colours, as the pane gives them.
    view.engine()->addImportPath(QStringLiteral("qrc:/modules"));
    QQmlComponent styleReader(view.engine());
    styleReader.setData("import QtQml\nimport Torvak.UIComponents\n"
                        "QtObject { readonly property var colours: Style.colorsOverlay }",
                        QUrl());
    const std::unique_ptr<QObject> style(styleReader.create());
    const QVariantList colours = style ? style->property("colours").toList() : QVariantList();
    if (colours.size() != 3)
        return fail(QStringLiteral("the style gives no lap colours"));
    for (int i = 0; i < 3; ++i)
        map->setProperty(qPrintable(QStringLiteral("colorOverlay%1").arg(i + 1)), colours.at(i));
    view.show();
    const CarPathTemporalCoordinates xs = logs->lapCarPathXValues().value(logs->referenceLapID());
    if (xs.isEmpty())
        return fail(QStringLiteral("the reference lap has no car path"));
    logs->moveCursor(xs.first() + (xs.last() - xs.first()) / 3);
    if (!settleUntil([map] { return map->property("carReferenceValid").toBool(); }, 20000))
        return fail(QStringLiteral("the track map shows no car"));
    for (const auto &[zoom, name] :
         {std::pair(0.0, "track-map"), std::pair(2.0, "track-map-chase")}) {
        map->setProperty("cameraZoom", zoom);
        QMetaObject::invokeMethod(map, "maintainCamera");
        settle(1500);
        if (!grab(&view, out + QStringLiteral("/%1.png").arg(QLatin1String(name))))
            return false;
    }
    // The 3D scene goes while its window is still there: Qt 3D lets go of the window only once
    // the scene's engine is deleted, later, and a window deleted before that crashes it.
    view.setSource(QUrl());
    settle(500);
    return true;
}

// The workspace explorer over three workspaces, and the workspace search narrowed by a few
// letters.
bool workspaceViews(Application &app, const QString &out)
{
    QQuickWindow *window = app.window(0);
    app.workspaceManager()->createWorkspace(QStringLiteral("Qualifying"));
    app.workspaceManager()->createWorkspace(QStringLiteral("Race day"));
    QObject *loader = find(window, "workspacesLoader");
    QObject *workspaces = loader ? loader->property("item").value<QObject *>() : nullptr;
    if (!workspaces)
        return fail(QStringLiteral("the workspace views did not load"));
    QMetaObject::invokeMethod(workspaces, "showExplorer");
    settle(800);
    if (!grab(window, out + QStringLiteral("/workspace-explorer.png")))
        return false;
    QMetaObject::invokeMethod(find(window, "workspaceExplorerPopup"), "close");
    settle(300);
    QMetaObject::invokeMethod(workspaces, "showSearch");
    settle(300);
    if (QObject *field = find(window, "workspaceSearchField"))
        field->setProperty("text", QStringLiteral("ra"));
    settle(500);
    if (!grab(window, out + QStringLiteral("/workspace-search.png")))
        return false;
    QMetaObject::invokeMethod(find(window, "workspaceSearchPopup"), "close");
    settle(300);
    return true;
}

// The main window with a page of a scatter plot (lateral against longitudinal acceleration of
// the reference lap, coloured by speed) beside a track map, the car a third into the lap; then
// the same scatter plot with two of its range boxes hidden. The page's tab is closed again, so
// the 3D scene leaves while its window is still there.
bool plotPanes(Application &app, const QString &out)
{
    QQuickWindow *window = app.window(0);
    LayoutPresenter *layout = app.layoutPresenter(0);
    layout->createPage();
    PagesPresenter *pages = layout->pagesPresenters().value(layout->selectedSubWindowIndex());
    PlotPresenter *scatter =
        pages && pages->currentPage() ? pages->currentPage()->rootPlot() : nullptr;
    if (!scatter)
        return fail(QStringLiteral("a page for the plot panes could not be made"));
    const int tab = pages->selectedPageIndex();
    scatter->set_plotType(PlotPresenter::ScatterPlot);
    scatter->clearChannelSettings();
    for (const quint32 id :
         {SessionChannels::AccelerationLateral, SessionChannels::AccelerationLongitudinal,
          SessionChannels::DriveSpeed})
        scatter->appendChannelSettings(int(id));
    scatter->set_showXAxis(true);
    scatter->set_showYAxis(true);
    scatter->setColorPointCount(2, 3);
    scatter->setColorPoint(2, 0, 60, QStringLiteral("#3333FF"));
    scatter->setColorPoint(2, 1, 140, QStringLiteral("#ffff00"));
    scatter->setColorPoint(2, 2, 220, QStringLiteral("#ff2200"));
    scatter->addRight();
    scatter->set_splitRatio(0.55);
    scatter->secondChild()->set_plotType(PlotPresenter::TrackMap);
    scatter = scatter->firstChild();

    LogsDataPresenter *logs = app.logsDataPresenter();
    const CarPathTemporalCoordinates xs = logs->lapCarPathXValues().value(logs->referenceLapID());
    if (!xs.isEmpty())
        logs->moveCursor(xs.first() + (xs.last() - xs.first()) / 3);
    if (!settleUntil(
            [window] {
                QObject *map = find(window, "trackMap");
                return map && map->property("carReferenceValid").toBool();
            },
            20000))
        return fail(QStringLiteral("the track-map pane shows no car"));
    settle(2000);
    if (!grab(window, out + QStringLiteral("/main-window-plot-panes.png")))
        return false;

    scatter->setChannelSetting(2, QStringLiteral("rangeMode"), true);
    scatter->fillRangeInterpolate(2, 60, 220, 5);
    scatter->rangeBoxToggle(2, 1);
    scatter->rangeBoxToggle(2, 3);
    settle(1000);
    if (!grabItem(window, QStringLiteral("scatterPlotPane"),
                  out + QStringLiteral("/scatter-plot-pane-ranges.png")))
        return false;
    pages->closePage(tab);
    settle(500);
    return true;
}

// The application's own windows on a generated session: the main window with the session's
// laps, the open-file dialog, the settings, Lap Timing, the lap matrix and two windows.
bool applicationWindows(const QTemporaryDir &dir, const QString &out)
{
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    QDir().mkpath(sessions);
    QSettings().setValue(QStringLiteral("settings/rootPath"), sessions);
    // The circuit's track file in the library, so that the track map has its surface.
    QString error;
    if (!QDir().mkpath(userTracksFolder()) ||
        !writeTrackFile(
            QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
            Circuit::standard(), &error))
        return fail(QStringLiteral("the track file could not be written: %1").arg(error));

    auto app = startOnSession(sessions + QStringLiteral("/demo-session.qlo"), 900);
    if (!app)
        return false;
    QQuickWindow *window = app->window(0);
    // The first page as a cold start shows it: the speed, engine speed and throttle of the
    // reference lap, the track map with the car at the cursor, Lap Timing.
    if (!settleUntil(
            [window] {
                QObject *map = find(window, "trackMap");
                return find(window, "linePlot") && map &&
                       map->property("carReferenceValid").toBool();
            },
            30000))
        return fail(QStringLiteral("the first page shows no line plot or no car on the track"));
    // Past the toasts of the open, which would cover Lap Timing.
    settle(5000);
    if (!grab(window, out + QStringLiteral("/main-window.png")) ||
        !grabItem(window, QStringLiteral("lapTimingLoader"),
                  out + QStringLiteral("/lap-timing.png")))
        return false;
    // The lap matrix is the next tab.
    PagesPresenter *firstPages = app->layoutPresenter(0)->selectedPagesPresenter();
    const int matrixTab =
        firstPages ? int(firstPages->tabNames().indexOf(QStringLiteral("Lap Matrix"))) : -1;
    if (matrixTab < 0)
        return fail(QStringLiteral("the Lap Matrix page is not open"));
    firstPages->set_selectedPageIndex(matrixTab);
    settle(1500);
    if (!grabItem(window, QStringLiteral("lapMatrixLoader"),
                  out + QStringLiteral("/lap-matrix.png")))
        return false;
    firstPages->set_selectedPageIndex(0);
    settle(500);

    QObject *root = window->contentItem()->childItems().value(0);
    QMetaObject::invokeMethod(root, "openLogDialog", Q_ARG(QVariant, false));
    settle(1500);
    // The session's row as the application lists it, its type named: an empty type is a
    // picture of a setup the application never runs in.
    QObject *sessionRow = find(window, "fileRow");
    if (!sessionRow || sessionRow->property("typeText").toString().isEmpty())
        return fail(QStringLiteral("the open-file dialog lists no log with its type"));
    if (!grab(window, out + QStringLiteral("/open-file-dialog.png")))
        return false;
    if (auto *dialog = find(window, "logFilesSelection"))
        QMetaObject::invokeMethod(dialog, "close");
    settle(300);

    if (!find(window, "settingsView"))
        return fail(QStringLiteral("the settings view did not load"));
    QMetaObject::invokeMethod(find(window, "settingsPopup"), "open");
    settle(800);
    if (!grab(window, out + QStringLiteral("/settings.png")))
        return false;
    QMetaObject::invokeMethod(find(window, "settingsPopup"), "close");
    settle(300);
    if (!workspaceViews(*app, out))
        return false;
    if (!trackMapViews(*app, out))
        return false;
    if (!plotPanes(*app, out))
        return false;

    app->settingsPresenter()->set_windowCount(2);
    settle(2000);
    if (app->windowCount() != 2)
        return fail(QStringLiteral("a second window did not open"));
    app->window(1)->resize(1600, 900);
    settle(1000);
    const QImage first = app->window(0)->grabWindow();
    const QImage second = app->window(1)->grabWindow();
    QImage both(first.width() + second.width() + 16, std::max(first.height(), second.height()),
                QImage::Format_RGB32);
    both.fill(QColor(60, 60, 60));
    QPainter painter(&both);
    painter.drawImage(0, 0, first);
    painter.drawImage(first.width() + 16, 0, second);
    painter.end();
    if (!save(both, out + QStringLiteral("/two-windows.png")))
        return false;
    app->settingsPresenter()->set_windowCount(1);
    settle(500);

    // The list of the keyboard shortcuts, as Help > Keyboard Shortcuts... opens it.
    QObject *shortcutsLoader = find(window, "shortcutsDialogLoader");
    QObject *shortcuts =
        shortcutsLoader ? shortcutsLoader->property("item").value<QObject *>() : nullptr;
    if (!shortcuts)
        return fail(QStringLiteral("the shortcuts dialog did not load"));
    QMetaObject::invokeMethod(shortcuts, "open");
    settle(800);
    if (!grab(window, out + QStringLiteral("/shortcuts.png")))
        return false;
    QMetaObject::invokeMethod(shortcuts, "close");
    settle(300);
    app.reset();
    return true;
}

// The four kinds of floating gauge at fixture values (a car at 187 km/h turning left at 1.2 g
// lateral and 0.9 g braking, the engine near its limit), each on its own and together, and a
// gauge area whose gauges do not fit, shown scaled down and read only.
const QByteArray gaugesWindow = R"(
import QtQuick
import "qrc:/qml/gauges"

Window {
    width: 1000
    height: 620
    visible: true
    color: "#1b1f23"

    QtObject {
        id: standIn
        property bool logOpen: true
        property var channelProps: ({
            "101": { "name": "Ground Speed", "units": "km/h" },
            "102": { "name": "Engine Speed", "units": "rpm" },
            "103": { "name": "Steering Angle", "units": "deg" },
            "104": { "name": "Lateral Acceleration", "units": "g" },
            "105": { "name": "Longitudinal Acceleration", "units": "g" },
            "106": { "name": "Throttle Position", "units": "%" }
        })
        property var values: ({ "101": 187.25, "102": 11250, "103": -90, "104": 1.2,
                                "105": -0.9, "106": 64.5 })
        property var texts: ({ "101": "187.3", "102": "11250", "103": "-90.0", "104": "1.20",
                               "105": "-0.90", "106": "64.5" })
        signal cursorMeasurementsChanged()
        function cursorChannelValueForRef(id) {
            const v = values[String(id)]
            return v === undefined ? NaN : v
        }
        function formattedCursorChannelValue(id, lapType) {
            const t = texts[String(id)]
            return t === undefined ? "" : t
        }
    }

    Item {
        id: layer
        objectName: "gaugeLayer"
        x: 0
        y: 0
        width: 720
        height: 300
        Repeater {
            model: gauges.gauges.length
            FloatingGaugeItem {
                required property int index
                objectName: "gauge" + index
                gauge: gauges.gauges[index]
                gaugesPresenter: gauges
                logs: standIn
            }
        }
    }

    GaugeArea {
        objectName: "gaugeArea"
        x: 24
        y: 320
        width: 560
        height: 280
        gaugesPresenter: areaGauges
        logs: standIn
    }
}
)";

// Gauges as a layout document holds them; colours by the usual speed, engine and grip limits.
const QByteArray gaugeLayout = R"([
    {"id": 1, "channelId": 101, "x": 24, "y": 24, "gaugeWidth": 300, "gaugeHeight": 56,
     "maxValue": 300, "gaugeOpacity": 1,
     "colorBands": [{"threshold": 0, "color": "#00f06a"}, {"threshold": 200, "color": "#ffb300"},
                    {"threshold": 260, "color": "#ff3b30"}]},
    {"id": 2, "channelId": 106, "x": 650, "y": 24, "gaugeWidth": 64, "gaugeHeight": 262,
     "label": "TPS", "barDirection": "btt", "gaugeOpacity": 1,
     "colorBands": [{"threshold": 0, "color": "#00f06a"}, {"threshold": 90, "color": "#ffb300"}]},
    {"id": 3, "channelId": 102, "x": 24, "y": 96, "gaugeType": "radial", "gaugeWidth": 190,
     "gaugeHeight": 190, "maxValue": 13000, "gaugeOpacity": 1,
     "colorBands": [{"threshold": 0, "color": "#00f06a"}, {"threshold": 10500, "color": "#ffb300"},
                    {"threshold": 12000, "color": "#ff3b30"}]},
    {"id": 4, "channelId": 103, "x": 240, "y": 96, "gaugeType": "steeringWheel",
     "gaugeWidth": 190, "gaugeHeight": 190, "gaugeOpacity": 1},
    {"id": 5, "channelId": 104, "secondaryChannelId": 105, "x": 446, "y": 96,
     "gaugeType": "force", "gaugeWidth": 190, "gaugeHeight": 190, "minValue": -2, "maxValue": 2,
     "label": "G-G", "gaugeOpacity": 1,
     "colorBands": [{"threshold": 0, "color": "#00f06a"}, {"threshold": 0.6, "color": "#ffb300"},
                    {"threshold": 0.9, "color": "#ff3b30"}]}
])";

bool floatingGauges(const QString &out)
{
    FloatingGaugesPresenter gauges;
    gauges.fromJson(QJsonDocument::fromJson(gaugeLayout).array());
    // The same dashboard laid out on a wider screen than the pane that shows it.
    FloatingGaugesPresenter areaGauges;
    QJsonArray wide = QJsonDocument::fromJson(gaugeLayout).array();
    for (int i = 0; i < wide.size(); ++i) {
        QJsonObject gauge = wide[i].toObject();
        gauge[QStringLiteral("x")] = gauge[QStringLiteral("x")].toDouble() * 1.8;
        wide[i] = gauge;
    }
    areaGauges.fromJson(wide);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("gauges"), &gauges);
    engine.rootContext()->setContextProperty(QStringLiteral("areaGauges"), &areaGauges);
    QQmlComponent component(&engine);
    component.setData(gaugesWindow, QUrl(QStringLiteral("qrc:/screenshots/FloatingGauges.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return fail(component.errorString());
    applyApplicationPalette(window);
    settle(800);
    const char *const names[] = {"bar", "bar-vertical", "radial", "steering-wheel", "force"};
    for (int i = 0; i < 5; ++i) {
        if (!grabItem(window, QStringLiteral("gauge%1").arg(i),
                      out + QStringLiteral("/floating-gauge-%1.png").arg(QLatin1String(names[i]))))
            return false;
    }
    return grabItem(window, QStringLiteral("gaugeLayer"),
                    out + QStringLiteral("/floating-gauges.png")) &&
           grabItem(window, QStringLiteral("gaugeArea"),
                    out + QStringLiteral("/gauge-area-scaled.png"));
}

// The main window with a dashboard: floating gauges of the window over the plots of a page,
// a gauge-area pane beside a line plot, and the measurements panel at the right, at a cursor
// mid-lap on a generated session.
bool windowGauges(const QTemporaryDir &dir, const QString &out)
{
    QSettings().setValue(QStringLiteral("settings/viewMeasurementsDrawerClosed"), false);
    QSettings().setValue(QStringLiteral("settings/viewMeasurementsDrawerWidth"), 260.0);
    auto app = startOnSession(dir.filePath(QStringLiteral("gauges-session.qlo")), 600);
    if (!app)
        return false;
    QQuickWindow *window = app->window(0);
    LogsDataPresenter *logs = app->logsDataPresenter();

    // The "Driver Inputs" page, its lower plot split with a gauge area at its right.
    LayoutPresenter *layout = app->layoutPresenter(0);
    PagesPresenter *pages = layout->selectedPagesPresenter();
    if (!pages)
        return fail(QStringLiteral("the window has no selected subwindow"));
    if (!pages->tabNames().contains(QStringLiteral("Driver Inputs")))
        layout->addPageByShortNameToCurrentPageView(QStringLiteral("Driver Inputs"));
    const int pageIndex = pages->tabNames().indexOf(QStringLiteral("Driver Inputs"));
    if (pageIndex < 0)
        return fail(QStringLiteral("the Driver Inputs page is not open"));
    pages->set_selectedPageIndex(pageIndex);
    settle(300);
    PlotPresenter *root = pages->currentPage() ? pages->currentPage()->rootPlot() : nullptr;
    if (!root || !root->hasChildren() || root->secondChild()->hasChildren())
        return fail(QStringLiteral("the Driver Inputs page is not two plots"));
    PlotPresenter *lower = root->secondChild();
    lower->addRight();
    lower->set_splitRatio(0.5);
    PlotPresenter *area = lower->secondChild();
    area->set_plotType(PlotPresenter::GaugeArea);
    const auto id = [](quint32 channel) {
        return double(channel);
    };
    QJsonArray areaGauges{
        QJsonObject{
            {"id", 1},
            {"channelId", id(SessionChannels::EngineSpeed)},
            {"x", 8},
            {"y", 40},
            {"gaugeType", "radial"},
            {"gaugeWidth", 140},
            {"gaugeHeight", 140},
            {"maxValue", 9000},
            {"gaugeOpacity", 1},
            {"colorBands", QJsonArray{QJsonObject{{"threshold", 0}, {"color", "#00f06a"}},
                                      QJsonObject{{"threshold", 7000}, {"color", "#ffb300"}},
                                      QJsonObject{{"threshold", 8200}, {"color", "#ff3b30"}}}}},
        QJsonObject{
            {"id", 2},
            {"channelId", id(SessionChannels::AccelerationLateral)},
            {"secondaryChannelId", id(SessionChannels::AccelerationLongitudinal)},
            {"x", 156},
            {"y", 40},
            {"gaugeType", "force"},
            {"gaugeWidth", 140},
            {"gaugeHeight", 140},
            {"minValue", -2},
            {"maxValue", 2},
            {"label", "G-G"},
            {"gaugeOpacity", 1},
            {"colorBands", QJsonArray{QJsonObject{{"threshold", 0}, {"color", "#00f06a"}},
                                      QJsonObject{{"threshold", 0.8}, {"color", "#ffb300"}},
                                      QJsonObject{{"threshold", 1.3}, {"color", "#ff3b30"}}}}},
        QJsonObject{{"id", 3},
                    {"channelId", id(SessionChannels::ThrottlePosition)},
                    {"x", 8},
                    {"y", 192},
                    {"gaugeWidth", 288},
                    {"gaugeHeight", 40},
                    {"label", "Throttle"},
                    {"gaugeOpacity", 1}}};
    area->floatingGaugesPresenter()->fromJson(areaGauges);

    // The window's own gauges, over the upper plot.
    const QJsonArray windowGaugeSet{
        QJsonObject{
            {"id", 1},
            {"channelId", id(SessionChannels::DriveSpeed)},
            {"x", 500},
            {"y", 250},
            {"gaugeWidth", 280},
            {"gaugeHeight", 50},
            {"maxValue", 300},
            {"gaugeOpacity", 0.95},
            {"colorBands", QJsonArray{QJsonObject{{"threshold", 0}, {"color", "#00f06a"}},
                                      QJsonObject{{"threshold", 200}, {"color", "#ffb300"}},
                                      QJsonObject{{"threshold", 260}, {"color", "#ff3b30"}}}}},
        QJsonObject{{"id", 2},
                    {"channelId", id(SessionChannels::SteeringAngle)},
                    {"x", 660},
                    {"y", 60},
                    {"gaugeType", "steeringWheel"},
                    {"gaugeWidth", 130},
                    {"gaugeHeight", 130},
                    {"gaugeOpacity", 0.95}}};
    layout->floatingGaugesPresenter()->fromJson(windowGaugeSet);

    // A cursor into the second flying lap, once the plots have their data.
    settle(3000);
    logs->moveCursor(logs->leftXBoundary() +
                     0.37 * (logs->rightXBoundary() - logs->leftXBoundary()));
    if (!settleUntil([&] { return !logs->cursorInformation().isEmpty(); }, 20000))
        return fail(QStringLiteral("the cursor has no measurements"));
    // Past the toasts of the open.
    settle(4000);
    if (countItems(window->contentItem(), QStringLiteral("measurementsPanel")) != 1 ||
        countItems(window->contentItem(), QStringLiteral("gaugeArea")) != 1 ||
        countItems(window->contentItem(), QStringLiteral("floatingGauge")) != 5)
        return fail(QStringLiteral("the gauges or the measurements panel are not shown"));
    if (!grab(window, out + QStringLiteral("/main-window-gauges.png")) ||
        !grabItem(window, QStringLiteral("measurementsPanel"),
                  out + QStringLiteral("/measurements-panel.png")))
        return false;
    app.reset();
    return true;
}

// The main window with a page of one line plot of a generated session: speed, engine speed and
// throttle of the reference lap and an overlay lap, the lap and sector milestones above them,
// the cursor a third into the lap and the measurement panel with the values at it.
bool linePlotWindow(const QTemporaryDir &dir, const QString &out)
{
    // The measurements panel wide enough for the values of both laps.
    QSettings().setValue(QStringLiteral("settings/viewMeasurementsDrawerWidth"), 360.0);
    auto app = startOnSession(dir.filePath(QStringLiteral("line-plot-session.qlo")), 600);
    if (!app)
        return false;
    QQuickWindow *window = app->window(0);
    LogsDataPresenter *logs = app->logsDataPresenter();

    LayoutPresenter *layout = app->layoutPresenter(0);
    layout->createPage();
    PagesPresenter *pages = layout->pagesPresenters().value(layout->selectedSubWindowIndex());
    PlotPresenter *pane =
        pages && pages->currentPage() ? pages->currentPage()->rootPlot() : nullptr;
    if (!pane)
        return fail(QStringLiteral("a new page did not open"));
    pane->set_plotType(PlotPresenter::LinePlot);
    for (const quint32 channel : {SessionChannels::GpsSpeed, SessionChannels::EngineSpeed,
                                  SessionChannels::ThrottlePosition})
        pane->addChannel(int(channel));
    pane->set_showRaceMilestones(true);
    pane->set_showXAxis(true);
    pane->set_showYAxis(true);

    // The next lap as the first overlay.
    const LapIdentifier reference = logs->referenceLapID();
    LogsDataModel *model = app->logsDataModel();
    const LapIdentifier overlay{reference.path, reference.lapIndex + 1};
    QMetaObject::invokeMethod(
        model, [model, overlay] { model->changeLapSelection(overlay, 1); }, Qt::QueuedConnection);
    const TorvakId speed(SessionChannels::GpsSpeed);
    if (!settleUntil(
            [&] {
                return logs->sectionIsBeingDisplayed(1) &&
                       !logs->lapBarsForSection(speed, 0).isEmpty() &&
                       !logs->lapBarsForSection(speed, 1).isEmpty();
            },
            30000))
        return fail(QStringLiteral("the line plot has no bars of the two laps"));

    // The window shows the reference lap; the cursor a third into it.
    logs->moveCursor(logs->navigationLeftX() +
                     (logs->navigationRightX() - logs->navigationLeftX()) / 3);
    if (!settleUntil([&] { return !logs->cursorInformation().isEmpty(); }, 20000))
        return fail(QStringLiteral("the cursor has no measurements"));
    // Past the toasts of the open.
    settle(4000);
    if (countItems(window->contentItem(), QStringLiteral("linePlot")) != 1 ||
        countItems(window->contentItem(), QStringLiteral("measurementPanel")) != 1)
        return fail(QStringLiteral("the line plot is not shown"));
    if (!grab(window, out + QStringLiteral("/line-plot.png")))
        return false;
    app.reset();
    return true;
}

// The main window with the preview strip under its pages: the page's preview channel over the
// whole session with its laps, the bar on the second lap, the cursor in it.
bool previewStrip(const QTemporaryDir &dir, const QString &out)
{
    auto app = startOnSession(dir.filePath(QStringLiteral("preview-session.qlo")), 900);
    if (!app)
        return false;
    QQuickWindow *window = app->window(0);
    LogsDataPresenter *logs = app->logsDataPresenter();
    LayoutPresenter *layout = app->layoutPresenter(0);
    // A built-in page, whose preview channel is the GPS speed.
    PagesPresenter *pages = layout->selectedPagesPresenter();
    const int pageIndex =
        pages ? int(pages->tabNames().indexOf(QStringLiteral("Lap Analysis"))) : -1;
    if (pageIndex < 0)
        return fail(QStringLiteral("the Lap Analysis page is not open"));
    pages->set_selectedPageIndex(pageIndex);
    if (!settleUntil(
            [&] {
                return layout->previewChannelId() != 0 &&
                       !logs->previewBars(TorvakId(layout->previewChannelId())).isEmpty();
            },
            60000))
        return fail(QStringLiteral("the preview strip has no preview of the session"));
    layout->set_showLaps(true);
    RaceMilestoneList laps;
    const RaceMilestoneList milestones = logs->raceMilestones();
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart)
            laps.append(m);
    }
    if (laps.size() < 3)
        return fail(QStringLiteral("the session has fewer than three laps"));
    logs->setVisibleWindowLeftAndRight(laps[2].startX, laps[2].endX);
    logs->moveCursor(laps[2].startX + (laps[2].endX - laps[2].startX) / 3);
    // Past the toasts of the open.
    settle(4000);
    if (!grab(window, out + QStringLiteral("/main-window-preview.png")) ||
        !grabItem(window, QStringLiteral("previewLoader"),
                  out + QStringLiteral("/preview-strip.png")))
        return false;
    app.reset();
    return true;
}

// Warnings of the QML engine mean a view that is broken in a way a picture may not show.
QStringList qmlWarnings;
QtMessageHandler defaultHandler = nullptr;

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool fromQml =
        (context.category &&
         (qstrcmp(context.category, "qml") == 0 || qstrcmp(context.category, "js") == 0)) ||
        message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml:"));
    if (type >= QtWarningMsg && fromQml)
        qmlWarnings.append(message);
    if (defaultHandler)
        defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Startup::loadApplicationFonts();
    Startup::setApplicationPalette();
    Startup::setApplicationIdentity();
    const QString out =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    if (!QDir().mkpath(out)) {
        fail(QStringLiteral("the folder %1 cannot be made").arg(out));
        return 1;
    }
    // Settings, data and the channel database the build ships in a private home, so that the
    // pictures never depend on, or change, the user's own. The system's data folders stay as
    // the application sees them: the file types that the open-file dialog shows come from the
    // MIME database there, and the private copy of the channel database is found before any
    // installed one.
    QTemporaryDir dir;
    if (!dir.isValid() || !usePrivateHome(dir.path(), QStringLiteral(QUINTREL_CHANNELS_DB))) {
        fail(QStringLiteral("the private home could not be set up"));
        return 1;
    }
    defaultHandler = qInstallMessageHandler(recordQmlWarnings);
    registerQmlTypes();
    ToastManager::registerQmlSingleton();
    const bool drawn = applicationWindows(dir, out) && mathChannelsSetup(dir, out) &&
                       floatingGauges(out) && windowGauges(dir, out) && linePlotWindow(dir, out) &&
                       previewStrip(dir, out);
    if (!qmlWarnings.isEmpty()) {
        fail(QStringLiteral("the views warned:\n%1").arg(qmlWarnings.join(QLatin1Char('\n'))));
        return 1;
    }
    return drawn ? 0 : 1;
}
