#include "service/entrypoint.h"

#include "platform/console.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/applog.h"
#include "service/commandline.h"
#include "service/qmltypes.h"
#include "service/singleinstance.h"
#include "service/startup.h"

#include "log.pb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <memory>
#include <optional>

namespace {

void openWhenReady(Application *const &application, const QString &path)
{
    if (application)
        application->openLogQueued(path);
    else
        QTimer::singleShot(100, [&application, path] { openWhenReady(application, path); });
}

} // namespace

InstanceActions instanceActions(Application *const &application)
{
    InstanceActions actions;
    actions.openLogPaths = [&application] {
        return application ? application->openLogPaths() : QStringList();
    };
    actions.referenceLogPath = [&application] {
        return application ? application->referenceLogPath() : QString();
    };
    actions.closeLogs = [&application] {
        if (application)
            application->closeAllLogs();
    };
    actions.openLog = [&application](const QString &path) {
        openWhenReady(application, path);
    };
    actions.focusWindows = [&application] {
        if (application)
            application->focusAllWindows();
    };
    return actions;
}

int runQuintrel(int argc, char **argv, const std::function<void(Application &)> &started)
{
    // A client started from a terminal prints its reply and nothing else.
    const bool attached = platform::Console::attachedToParent();
    if (attached)
        qInstallMessageHandler(AppLog::silentMessageHandler);

    Startup::setSceneGraphEnvironment();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication qtApplication(argc, argv);

    GOOGLE_PROTOBUF_VERIFY_VERSION;
    qInfo().noquote() << QStringLiteral("Compiled with Qt Version ") +
                             QStringLiteral(QT_VERSION_STR);

    Startup::loadApplicationFonts();
    Startup::setApplicationPalette();
    Startup::setApplicationIdentity();

    QCommandLineParser parser;
    CommandLine::process(parser, QCoreApplication::arguments());
    if (const std::optional<int> clientResult = SingleInstance::runAsClientIfInstanceRuns(parser))
        return *clientResult;

    Application *application = nullptr;
    InstanceServer server(instanceActions(application));
    server.listen();
    // Tearing down the windows and the models takes a while after the event loop has ended,
    // and nothing answers a command meanwhile: a start coming then must find no instance to
    // talk to, so that it waits for this one to end and runs as the instance itself.
    QObject::connect(&qtApplication, &QCoreApplication::aboutToQuit, &server,
                     &InstanceServer::stopListening);

    // From here on the process is the application: its messages go to the log file too.
    if (attached)
        qInstallMessageHandler(nullptr);
    AppLog::install();

    const QString startUpFile = CommandLine::startUpFile(parser);
    registerQmlTypes();
    ToastManager::registerQmlSingleton();

    int result = 0;
    {
        Application running(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                            startUpFile);
        application = &running;
        if (started)
            started(running);
        result = QApplication::exec();
        application = nullptr;
    }
    google::protobuf::ShutdownProtobufLibrary();
    return result;
}
