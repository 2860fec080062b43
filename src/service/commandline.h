#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The program's command line: its options, the handling of help, version and unknown options,
// and what a start asks of an instance that already runs.
namespace CommandLine {

// Registers Qt's help and version options, the program's options and the positional "file",
// in the order the help text lists them.
void addOptions(QCommandLineParser &parser);

// `addOptions`, then parses `arguments` (the program name first). Help and version are printed
// by Qt and end the process with 0; unknown options are named on standard error, followed by
// the help text, and end it with 1. Other parse errors, such as a missing file after "open",
// are not reported: the option then counts as given with an empty value.
void process(QCommandLineParser &parser, const QStringList &arguments);

// The one-line request (without its line feed) that a start with these options sends to the
// running instance. The first matching rule wins: "list-logs", "list-log", "close-logs",
// "open" (with "focus": "OPEN_FOCUS"), "replace" (with "focus": "REPLACE_FOCUS"), "focus",
// the first positional argument ("OPEN_FOCUS"), and "FOCUS" when nothing is given.
QString clientRequest(const QCommandLineParser &parser);

// Files are given to the instance as absolute paths, resolved against this process's working
// folder; URLs are passed on as they are.
QString absoluteFilePath(const QString &path);

// The file the application opens when it starts as the instance: the value of "open", else of
// "replace", else the first positional argument, else empty.
QString startUpFile(const QCommandLineParser &parser);

} // namespace CommandLine
