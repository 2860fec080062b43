// Pictures of the application's QML views, filled with a generated session, for people to
// look at: each view is shown in a real window and grabbed into a PNG file.
//
//   quintrel-screenshots [output folder]

#include "gauges/floatinggaugespresenter.h"
#include "logfile/logfile.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/qmltypes.h"
#include "service/startup.h"
#include "service/tvquickview.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "settings/settingspresenter.h"
#include "tracks/tracklibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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

// The channel database the build ships, in a private folder, so that the pictures do not
// depend on the machine's own.
bool useShippedChannelDatabase(const QTemporaryDir &dir)
{
    const QString folder = dir.filePath(QStringLiteral("programdata/Torvak/Quintrel"));
    if (!QDir().mkpath(folder) ||
        !QFile::copy(QStringLiteral(QUINTREL_CHANNELS_DB), folder + QStringLiteral("/channels.db")))
        return false;
    QDir().mkpath(dir.filePath(QStringLiteral("xdg-home")));
    // Settings and application data of a private home, so the pictures never depend on, or
    // change, the user's own.
    for (const char *name : {"config", "cache"})
        QDir().mkpath(dir.filePath(QLatin1String(name)));
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("PROGRAMDATA", dir.filePath(QStringLiteral("programdata")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg-home")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("xdg-dirs")).toUtf8());
    return true;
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
    engine.rootContext()->setContextProperty(QStringLiteral("presenter"), &presenter);
    engine.rootContext()->setContextProperty(QStringLiteral("unitList"), channels.units());
    engine.rootContext()->setContextProperty(QStringLiteral("channelList"), &channelList);
    QQmlComponent component(&engine);
    component.setData(setupWindow, QUrl(QStringLiteral("qrc:/screenshots/MathChannelsSetup.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return fail(component.errorString());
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

// The application's own windows on a generated session: the main window with the session's
// laps, the open-file dialog, the settings, Lap Timing, the lap matrix and two windows.
bool applicationWindows(const QTemporaryDir &dir, const QString &out)
{
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    QDir().mkpath(sessions);
    const QString session = sessions + QStringLiteral("/demo-session.qlo");
    SessionOptions options;
    options.seed = 7;
    options.durationSeconds = 900;
    QString error;
    if (!writeSessionLog(session, options, nullptr, &error))
        return fail(QStringLiteral("the session could not be written: %1").arg(error));
    QSettings().setValue(QStringLiteral("settings/rootPath"), sessions);
    // The circuit's track file in the library, so that the track map has its surface.
    if (!QDir().mkpath(userTracksFolder()) ||
        !writeTrackFile(
            QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
            Circuit::standard(), &error))
        return fail(QStringLiteral("the track file could not be written: %1").arg(error));

    auto app = std::make_unique<Application>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), session);
    QQuickWindow *window = app->window(0);
    const auto lapRows = [window] {
        return countItems(window->contentItem(), QStringLiteral("lapDelegate"));
    };
    if (!settleUntil([&] { return lapRows() > 2; }, 60000))
        return fail(QStringLiteral("the session's laps were not listed"));
    // Past the toasts of the open, which would cover the lap matrix.
    settle(5000);
    if (!grab(window, out + QStringLiteral("/main-window.png")) ||
        !grabItem(window, QStringLiteral("lapTimingLoader"),
                  out + QStringLiteral("/lap-timing.png")) ||
        !grabItem(window, QStringLiteral("lapMatrixLoader"),
                  out + QStringLiteral("/lap-matrix.png")))
        return false;

    QObject *root = window->contentItem()->childItems().value(0);
    QMetaObject::invokeMethod(root, "openLogDialog", Q_ARG(QVariant, false));
    settle(1500);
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
    if (!trackMapViews(*app, out))
        return false;

    app->settingsPresenter()->set_windowCount(2);
    settle(2000);
    if (app->windowCount() != 2)
        return fail(QStringLiteral("a second window did not open"));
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
    QTemporaryDir dir;
    if (!dir.isValid() || !useShippedChannelDatabase(dir)) {
        fail(QStringLiteral("the channel database could not be set up"));
        return 1;
    }
    defaultHandler = qInstallMessageHandler(recordQmlWarnings);
    registerQmlTypes();
    ToastManager::registerQmlSingleton();
    const bool drawn =
        applicationWindows(dir, out) && mathChannelsSetup(dir, out) && floatingGauges(out);
    if (!qmlWarnings.isEmpty()) {
        fail(QStringLiteral("the views warned:\n%1").arg(qmlWarnings.join(QLatin1Char('\n'))));
        return 1;
    }
    return drawn ? 0 : 1;
}
