// Entry point of Quintrel.

#include "presenter/toastmanager.h"
#include "service/applog.h"
#include "service/objectserializer.h"
#include "service/startup.h"
#include "settings/settingspresenter.h"

#include "log.pb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>
#include <QtDebug>

int main(int argc, char *argv[])
{
    Startup::setSceneGraphEnvironment();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);

    GOOGLE_PROTOBUF_VERIFY_VERSION;
    qInfo().noquote() << QStringLiteral("Compiled with Qt Version ") +
                             QStringLiteral(QT_VERSION_STR);

    Startup::loadApplicationFonts();
    Startup::setApplicationIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quintrel"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption openOption({QStringLiteral("o"), QStringLiteral("open")},
                                        QStringLiteral("Open a log file."), QStringLiteral("file"));
    const QCommandLineOption replaceOption({QStringLiteral("r"), QStringLiteral("replace")},
                                           QStringLiteral("Replace the open logs with a log file."),
                                           QStringLiteral("file"));
    parser.addOptions({openOption, replaceOption});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Log file to open."),
                                 QStringLiteral("[file]"));
    parser.process(app);

    // From here on the process is the application: its messages go to the log file too.
    AppLog::install();

    const QString startUpFile = Startup::startUpFile(
        parser.value(openOption), parser.value(replaceOption), parser.positionalArguments());
    if (!startUpFile.isEmpty())
        qInfo().noquote() << "Start-up file:" << startUpFile;

    ObjectSerializer serializer(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    SettingsPresenter settingsPresenter;
    ToastManager::registerQmlSingleton();

    int result;
    {
        QQuickView window;
        window.setTitle(QStringLiteral("Quintrel"));
        window.setColor(Qt::black);
        window.setMinimumSize(QSize(1250, 720));
        window.resize(1250, 720);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        // The common library's QML modules live in the resource folder "modules".
        window.engine()->addImportPath(QStringLiteral("qrc:/modules"));
        QObject::connect(window.engine(), &QQmlEngine::quit, &app, &QCoreApplication::quit);
        window.setSource(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
        if (window.status() == QQuickView::Error)
            return 1;
        window.show();
        result = app.exec();
    }

    google::protobuf::ShutdownProtobufLibrary();
    return result;
}
