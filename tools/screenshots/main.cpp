// Pictures of the application's QML views, filled with a generated session, for people to
// look at: each view is shown in a real window and grabbed into a PNG file.
//
//   quintrel-screenshots [output folder]

#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "sessiongen/sessionwriter.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardItemModel>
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

bool grab(QQuickWindow *window, const QString &path)
{
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path))
        return fail(QStringLiteral("%1 could not be written").arg(path));
    std::printf("%s\n", qPrintable(path));
    return true;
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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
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
    registerMathChannelsMetaTypes();
    return mathChannelsSetup(dir, out) ? 0 : 1;
}
