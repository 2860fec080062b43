#include "service/commandline.h"

#include "platform/console.h"
#include "service/startup.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace CommandLine {

namespace {

const QString listLogsName = QStringLiteral("list-logs");
const QString listLogName = QStringLiteral("list-log");
const QString closeLogsName = QStringLiteral("close-logs");
const QString focusName = QStringLiteral("focus");
const QString openName = QStringLiteral("open");
const QString replaceName = QStringLiteral("replace");

} // namespace

void addOptions(QCommandLineParser &parser)
{
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        QCommandLineOption(listLogsName, QStringLiteral("Print all currently loaded log files")),
        QCommandLineOption(listLogName, QStringLiteral("Print the currently active log file")),
        QCommandLineOption(closeLogsName, QStringLiteral("Close all open log files")),
        QCommandLineOption(focusName, QStringLiteral("Bring the Quintrel window into focus")),
        QCommandLineOption({QStringLiteral("o"), openName}, QStringLiteral("Open a log file"),
                           QStringLiteral("file")),
        QCommandLineOption({QStringLiteral("r"), replaceName},
                           QStringLiteral("Close all open logs then open the specified log file"),
                           QStringLiteral("file")),
    });
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Log file to open"),
                                 QStringLiteral("[file]"));
}

void process(QCommandLineParser &parser, const QStringList &arguments)
{
    addOptions(parser);
    // parse rather than process: Qt's own handling would report unknown options in its words
    // and would also stop at a missing option value, which is not an error here.
    parser.parse(arguments);

    if (parser.isSet(QStringLiteral("help"))) {
        platform::Console::pushEnter();
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Qt prints the help that includes its own options only from inside process().
        platform::Console::pushEnter();
        parser.process(arguments);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        platform::Console::pushEnter();
        parser.showVersion();
    }
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QByteArray message =
            "Unknown option(s): " + unknown.join(QStringLiteral(", ")).toLocal8Bit() + '\n';
        std::fputs(message.constData(), stderr);
        std::fflush(stderr);
        platform::Console::pushEnter();
        parser.showHelp(1);
    }
}

// A file named relative to where the user typed the command. The instance runs in a folder of
// its own, so the path it is sent must not depend on the working folder; a URL stays as it is.
QString absoluteFilePath(const QString &path)
{
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return path;
    return QFileInfo(path).absoluteFilePath();
}

QString clientRequest(const QCommandLineParser &parser)
{
    const bool focus = parser.isSet(focusName);
    if (parser.isSet(listLogsName))
        return QStringLiteral("LIST_LOGS");
    if (parser.isSet(listLogName))
        return QStringLiteral("LIST_LOG");
    if (parser.isSet(closeLogsName))
        return QStringLiteral("CLOSE_LOGS");
    if (parser.isSet(openName))
        return (focus ? QStringLiteral("OPEN_FOCUS\t") : QStringLiteral("OPEN\t")) +
               absoluteFilePath(parser.value(openName));
    if (parser.isSet(replaceName))
        return (focus ? QStringLiteral("REPLACE_FOCUS\t") : QStringLiteral("REPLACE\t")) +
               absoluteFilePath(parser.value(replaceName));
    if (focus)
        return QStringLiteral("FOCUS");
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        return QStringLiteral("OPEN_FOCUS\t") + absoluteFilePath(positional.first());
    return QStringLiteral("FOCUS");
}

QString startUpFile(const QCommandLineParser &parser)
{
    return absoluteFilePath(Startup::startUpFile(parser.value(openName), parser.value(replaceName),
                                                 parser.positionalArguments()));
}

} // namespace CommandLine
