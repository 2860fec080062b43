// Pictures of the application's QML views, filled with a generated session, for people to
// look at: each view is shown in a real window and grabbed into a PNG file.
//
//   quintrel-screenshots [output folder]

#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/qmltypes.h"
#include "service/startup.h"
#include "service/tvquickview.h"
#include "sessiongen/sessionwriter.h"
#include "settings/settingspresenter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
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
    const bool drawn = applicationWindows(dir, out) && mathChannelsSetup(dir, out);
    if (!qmlWarnings.isEmpty()) {
        fail(QStringLiteral("the views warned:\n%1").arg(qmlWarnings.join(QLatin1Char('\n'))));
        return 1;
    }
    return drawn ? 0 : 1;
}
