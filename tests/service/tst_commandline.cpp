/*
 * Checks how the program's command line becomes a request and what a second start does with it.
 * One group of rows runs the parser helpers in this process and compares the request text and
 * start-up file. The others launch the real program as a child, with its folders redirected to a
 * temporary home, and compare exit code, output and, where a test instance listens, the calls that
 * instance received. Test and child meet through the shared runtime folder, so that folder must
 * exist and be set in both environments before a child starts.
 */
#include "instancerecorder.h"
#include "service/commandline.h"
#include "service/singleinstance.h"

#include <QCommandLineParser>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Owns the one temporary home used by the whole run. The rows share it and nothing empties it
// between them, so a file a child leaves there is still present for the next row.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // The program with its own home, runtime, settings and data folders, so that it finds
    // only the test's instance and never touches the user's files.
    bool startProgram(QProcess &process, const QStringList &arguments)
    {
        // Starting from the system environment keeps what the child needs to load and run; only
        // the four folder variables below are replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("runtime"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath("data"));
        process.setProcessEnvironment(environment);
        // Relative file arguments resolve against this folder, so "a.qlo" reaches the instance as
        // the home path plus "/a.qlo", which is what secondStart expects.
        process.setWorkingDirectory(m_home.path());
        process.start(QStringLiteral(QUINTREL_PROGRAM), arguments);
        // True means only that the process began. The caller still has to wait for its end, and on
        // false reads the reason from errorString().
        return process.waitForStarted(60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *folder : {"runtime", "config", "data"})
            QVERIFY(QDir(m_home.path()).mkdir(QLatin1String(folder)));
        // The XDG convention wants the runtime folder accessible to its owner alone, while mkdir
        // leaves the mode to the umask.
        QVERIFY(QFile::setPermissions(m_home.filePath("runtime"), QFileDevice::ReadOwner |
                                                                      QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner));
        // The test's own server listens where the program looks for the instance.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath("runtime")));
    }

    // Rows give file names relative; clientRequest adds the folder. Together they fix the
    // precedence: list-logs, list-log, close-logs, open, replace. The start-up file is judged
    // separately from the request, so a row can expect a request without a file and still name
    // one.
    void clientRequest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("startUpFile");

        QTest::newRow("nothing") << QStringList() << "FOCUS" << QString();
        // Of several positional files only the first counts; "b.qlo" appears in neither result.
        QTest::newRow("positional") << QStringList{"a.qlo", "b.qlo"} << "OPEN_FOCUS\ta.qlo"
                                    << "a.qlo";
        QTest::newRow("focus wins over positional") << QStringList{"--focus", "a.qlo"} << "FOCUS"
                                                    << "a.qlo";
        QTest::newRow("open") << QStringList{"-o", "a.qlo"} << "OPEN\ta.qlo"
                              << "a.qlo";
        QTest::newRow("open and focus")
            << QStringList{"--open", "a.qlo", "--focus"} << "OPEN_FOCUS\ta.qlo"
            << "a.qlo";
        QTest::newRow("replace") << QStringList{"--replace", "b.qlo"} << "REPLACE\tb.qlo"
                                 << "b.qlo";
        QTest::newRow("replace and focus")
            << QStringList{"--focus", "-r", "b.qlo"} << "REPLACE_FOCUS\tb.qlo"
            << "b.qlo";
        // The order on the command line does not matter: -r comes first and still loses, and the
        // positional "c.qlo" is dropped too.
        QTest::newRow("open wins over replace")
            << QStringList{"-r", "b.qlo", "-o", "a.qlo", "c.qlo"} << "OPEN\ta.qlo"
            << "a.qlo";
        QTest::newRow("close-logs wins over open")
            << QStringList{"--open", "a.qlo", "--close-logs"} << "CLOSE_LOGS"
            << "a.qlo";
        QTest::newRow("list-log wins over close-logs")
            << QStringList{"--close-logs", "--list-log"} << "LIST_LOG" << QString();
        QTest::newRow("list-logs wins over everything")
            << QStringList{"--list-log", "--list-logs", "--open", "a.qlo", "--focus"} << "LIST_LOGS"
            << "a.qlo";
    }

    void clientRequest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, request);
        QFETCH(QString, startUpFile);
        QCommandLineParser parser;
        CommandLine::addOptions(parser);
        // parse() only reports errors through its result, whereas process() could end the test
        // program. The first list entry stands for the program name, which the parser skips.
        QVERIFY(parser.parse(QStringList{QStringLiteral("Quintrel")} + arguments));
        // Files reach the instance as absolute paths of the starting process's folder.
        const QString here = QDir::currentPath() + QLatin1Char('/');
        // The tab separates command and file, so "OPEN\ta.qlo" gains the folder after the tab,
        // while "FOCUS" has no tab and stays as it is.
        request.replace(QLatin1Char('\t'), QLatin1Char('\t') + here);
        // An empty name means no file is expected; prefixing it would turn it into the folder's
        // path.
        if (!startUpFile.isEmpty())
            startUpFile.prepend(here);
        QCOMPARE(CommandLine::clientRequest(parser), request);
        QCOMPARE(CommandLine::startUpFile(parser), startUpFile);
    }

    // The calls are listed in the order the instance must receive them, with relative names in
    // brackets that secondStart completes. The output is compared byte for byte, including the
    // newline before and after the reply.
    void secondStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QByteArray>("output");

        const QByteArray ok = "\nOK\n";
        QTest::newRow("positional")
            << QStringList{"a.qlo"} << QStringList{"focus", "open[a.qlo]"} << ok;
        QTest::newRow("focus and positional")
            << QStringList{"--focus", "a.qlo"} << QStringList{"focus"} << ok;
        QTest::newRow("open and focus") << QStringList{"--open", "a.qlo", "--focus"}
                                        << QStringList{"focus", "open[a.qlo]"} << ok;
        QTest::newRow("list-logs and open")
            << QStringList{"--list-logs", "--open", "a.qlo"} << QStringList{"list"}
            << QByteArray("\n(no logs loaded)\n");
        // Closing has to come before opening, and without --focus no focus call is expected.
        QTest::newRow("replace") << QStringList{"--replace", "b.qlo"}
                                 << QStringList{"close", "open[b.qlo]"} << ok;
        QTest::newRow("nothing") << QStringList() << QStringList{"focus"} << ok;
        QTest::newRow("close-logs") << QStringList{"--close-logs"} << QStringList{"close"} << ok;
        QTest::newRow("list-log") << QStringList{"--list-log"} << QStringList{"reference"}
                                  << QByteArray("\n/logs/r.qlo\n");
    }

    // A second start sends its command to the running instance and prints the reply.
    void secondStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, output);
        // The program names its files by their absolute paths in the folder it started in.
        for (QString &call : calls)
            call.replace(QStringLiteral("["),
                         QStringLiteral("[") + m_home.path() + QLatin1Char('/'));

        // Declared before the server, so it is destroyed after it.
        InstanceRecorder recorder;
        recorder.referenceLog = QStringLiteral("/logs/r.qlo");
        InstanceServer instance(recorder.actions());
        QVERIFY(instance.listen());

        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        QVERIFY2(startProgram(process, arguments), qPrintable(process.errorString()));
        // The instance answers from this event loop while the program runs.
        if (!finished.wait(60000)) {
            // QFAIL leaves the function, so the child is ended and reaped first; its error output
            // then becomes the failure message.
            process.kill();
            process.waitForFinished();
            QFAIL(process.readAllStandardError().constData());
        }
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), output);
        // Retries while events are processed, so a call recorded only after the child has ended
        // still counts.
        QTRY_COMPARE(recorder.calls, calls);
    }

    // Standard output is matched by its beginning only, because the help text follows "Usage: ".
    // An empty errorOutput means standard error is not checked.
    void parserEndsTheProcess_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("outputStart");
        QTest::addColumn<QByteArray>("errorOutput");

        QTest::newRow("unknown option")
            << QStringList{"--nosuch", "a.qlo"} << 1 << QByteArray("Usage: ")
            << QByteArray("Unknown option(s): nosuch\n");
        // Only the unknown names are reported, in the order given and joined by a comma; the valid
        // --focus between them is left out.
        QTest::newRow("two unknown options")
            << QStringList{"--nosuch", "--focus", "--other"} << 1 << QByteArray("Usage: ")
            << QByteArray("Unknown option(s): nosuch, other\n");
        QTest::newRow("help") << QStringList{"--focus", "--help"} << 0 << QByteArray("Usage: ")
                              << QByteArray();
        // The version request wins over the unknown option: exit code 0 instead of 1.
        QTest::newRow("version") << QStringList{"--version", "--nosuch"} << 0
                                 << QByteArray("Quintrel 1.0.6\n") << QByteArray();
    }

    // Help, version and unknown options end the program before it looks for an instance; no
    // instance runs here, so a program that went on would start as the application.
    void parserEndsTheProcess()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, outputStart);
        QFETCH(QByteArray, errorOutput);

        QProcess process;
        QVERIFY2(startProgram(process, arguments), qPrintable(process.errorString()));
        // Blocking is fine here, as no server in this thread has to answer the child.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QByteArray output = process.readAllStandardOutput();
        QVERIFY2(output.startsWith(outputStart), output.constData());
        // Searched for rather than compared whole, so other text on standard error does not fail
        // the row.
        if (!errorOutput.isEmpty())
            QVERIFY(process.readAllStandardError().contains(errorOutput));
    }

    // Looks for each text only behind the previous match, so a missing entry and a misplaced one
    // both fail, while spacing and line breaks between entries are free.
    void helpListsTheOptionsInOrder()
    {
        QProcess process;
        QVERIFY2(startProgram(process, {QStringLiteral("--help")}),
                 qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(60000));
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        const QStringList expected = {
            "-h, --help",
            "-v, --version",
            "--list-logs",
            "Print all currently loaded log files",
            "--list-log",
            "Print the currently active log file",
            "--close-logs",
            "Close all open log files",
            "--focus",
            "Bring the Quintrel window into focus",
            "-o, --open <file>",
            "Open a log file",
            "-r, --replace <file>",
            "Close all open logs then open the specified log file",
            "Arguments:",
            "file",
            "Log file to open",
        };
        qsizetype from = 0;
        for (const QString &text : expected) {
            const qsizetype at = help.indexOf(text, from);
            QVERIFY2(at >= 0,
                     qPrintable(text + QStringLiteral(" missing or out of order in:\n") + help));
            from = at + text.size();
        }
        // These two are looked for anywhere in the text, outside the ordered search.
        QVERIFY(help.contains(QStringLiteral("Usage: ")));
        QVERIFY(help.contains(QStringLiteral("[options] [file]")));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop the listening instance
// needs, without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
