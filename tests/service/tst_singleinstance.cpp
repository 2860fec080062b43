/*
 * Plays both sides of the single-instance protocol in one process and one thread. An
 * InstanceServer listens on a socket in a temporary runtime folder and acts through an
 * InstanceRecorder, which notes the calls; exchange() is the raw client, and
 * runAsClientIfInstanceRuns() stands for a later start of the program. The table behind requests()
 * covers the wire format, and the remaining tests cover who holds the lock, who owns the socket
 * file and when another server may take over.
 */
#include "instancerecorder.h"
#include "service/commandline.h"
#include "service/singleinstance.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_runtime;
    // Holds both the answers the server asks for (openLogs, referenceLog), set before a request,
    // and the calls it made, in order, compared afterwards.
    InstanceRecorder m_recorder;

    // One connection as a client that does not block the server in this thread: sends
    // `request` (one byte per write when `byteByByte`), then collects everything up to the
    // server's close.
    static QByteArray exchange(const QByteArray &request, bool byteByByte = false)
    {
        QLocalSocket client;
        // A listening local socket completes the connection in the system, before the server
        // accepts it, so this blocking wait succeeds although the server cannot run meanwhile.
        client.connectToServer(SingleInstance::socketPath());
        if (!client.waitForConnected(5000))
            return "<not connected>";
        if (byteByByte) {
            for (char byte : request) {
                client.write(&byte, 1);
                client.waitForBytesWritten(5000);
                // Lets the server see this byte alone before the next one comes.
                QCoreApplication::processEvents();
            }
        } else {
            client.write(request);
            // Writes what the socket takes at once; the rest of a long request goes out while the
            // loop below runs events.
            client.flush();
        }
        QByteArray reply;
        const QDeadlineTimer deadline(10000);
        // The server's close ends the reply, not an END line, which may also occur in the body.
        // After 10 s the part received so far is returned, so a silent server fails the comparison
        // instead of hanging the test.
        while (client.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            reply += client.readAll();
        }
        // Needed when the loop was never entered: sent byte by byte, a request can be answered and
        // the connection closed during the last processEvents() above.
        reply += client.readAll();
        // Lets the server run what it queued while replying.
        QCoreApplication::processEvents();
        return reply;
    }

    // The mask drops the file type, so a folder's 040755 becomes 0755. A failed stat gives
    // mode_t(-1), which no masked mode can equal.
    static mode_t modeOf(const QString &path)
    {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777
                                                                       : mode_t(-1);
    }

private Q_SLOTS:
    // QtTest calls this before each row of requests() too, so calls recorded for one row cannot
    // show up in the next.
    void init()
    {
        // A fresh runtime folder per test, so that no lock or socket carries over.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        // The socket and lock paths follow this variable, so it must be set before a test asks for
        // them or makes a server.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        m_recorder = InstanceRecorder();
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("byteByByte");
        QTest::addColumn<QStringList>("openLogs");
        QTest::addColumn<QString>("referenceLog");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QStringList>("calls");

        const QByteArray ok = "OK\nEND\n", unknown = "ERROR: unknown command\nEND\n";
        // The printed form starts with a line feed and loses the END line: "OK\nEND\n" becomes
        // "\nOK\n".
        const QByteArray printedOk = "\nOK\n", printedUnknown = "\nERROR: unknown command\n";
        const QStringList none;

        QTest::newRow("FOCUS") << QByteArray("FOCUS\n") << false << none << QString() << ok
                               << printedOk << QStringList{"focus"};
        QTest::newRow("sent byte by byte")
            << QByteArray("OPEN\ta.qlo\n") << true << none << QString() << ok << printedOk
            << QStringList{"open[a.qlo]"};
        QTest::newRow("blanks, CR and line feeds around FOCUS")
            << QByteArray("\n \r\n\t FOCUS \t\r\n\n") << false << none << QString() << ok
            << printedOk << QStringList{"focus"};
        QTest::newRow("lower-case focus") << QByteArray("focus\n") << false << none << QString()
                                          << unknown << printedUnknown << none;
        // 5 bytes of command and tab, 65536 of path and a line feed make 65542, over the limit;
        // the request is refused whole, not cut to a shorter path.
        QTest::newRow("longer than 64 KiB")
            << "OPEN\t" + QByteArray(64 * 1024, 'a') + "\n"
            << false << none << QString() << unknown << printedUnknown << none;
        // The 6 bytes are "OPEN\t" and the line feed: 5 + 65530 + 1 = 65536, the longest request
        // shown to be accepted, line feed included.
        const QByteArray longestPath(64 * 1024 - 6, 'a');
        QTest::newRow("exactly 64 KiB") << "OPEN\t" + longestPath + "\n"
                                        << false << none << QString() << ok << printedOk
                                        << QStringList{"open[" + longestPath + "]"};
        QTest::newRow("OPEN keeps leading blanks of the path, not trailing ones")
            << QByteArray("OPEN\t  a b.qlo \t \r\n") << false << none << QString() << ok
            << printedOk << QStringList{"open[  a b.qlo]"};
        QTest::newRow("OPEN without a path") << QByteArray("OPEN\t\n") << false << none << QString()
                                             << unknown << printedUnknown << none;
        // The empty call list matters here: the path must be checked before the first step, or the
        // open logs would be closed for a request that opens nothing.
        QTest::newRow("REPLACE_FOCUS with only blanks as path")
            << QByteArray("REPLACE_FOCUS\t  \n") << false << none << QString() << unknown
            << printedUnknown << none;
        // The open may come after the reply has gone, which is why exchange() runs the event loop
        // once more before the calls are compared.
        QTest::newRow("OPEN_FOCUS opens after the focus, from the event loop")
            << QByteArray("OPEN_FOCUS\t/logs/a.qlo\n") << false << none << QString() << ok
            << printedOk << QStringList{"focus", "open[/logs/a.qlo]"};
        QTest::newRow("REPLACE closes, then opens")
            << QByteArray("REPLACE\tb.qlo\n") << false << none << QString() << ok << printedOk
            << QStringList{"close", "open[b.qlo]"};
        QTest::newRow("REPLACE_FOCUS")
            << QByteArray("REPLACE_FOCUS\tb.qlo\n") << false << none << QString() << ok << printedOk
            << QStringList{"close", "focus", "open[b.qlo]"};
        QTest::newRow("CLOSE_LOGS") << QByteArray("CLOSE_LOGS\n") << false << none << QString()
                                    << ok << printedOk << QStringList{"close"};
        QTest::newRow("only the first line counts")
            << QByteArray("CLOSE_LOGS\nFOCUS\n") << false << none << QString() << ok << printedOk
            << QStringList{"close"};
        // Paths travel as UTF-8, so the ü is the two bytes c3 bc. The dot after \xbc ends the
        // escape; a hex digit there would be taken into it.
        QTest::newRow("LIST_LOGS with three logs")
            << QByteArray("LIST_LOGS\n") << false
            << QStringList{"/logs/a.qlo", "/logs/b ü.qlo", "/logs/c.qlf"} << QString()
            << QByteArray("/logs/a.qlo\n/logs/b \xc3\xbc.qlo\n/logs/c.qlf\nEND\n")
            << QByteArray("\n/logs/a.qlo\n/logs/b \xc3\xbc.qlo\n/logs/c.qlf\n")
            << QStringList{"list"};
        QTest::newRow("LIST_LOGS with none")
            << QByteArray("LIST_LOGS\n") << false << none << QString()
            << QByteArray("(no logs loaded)\nEND\n") << QByteArray("\n(no logs loaded)\n")
            << QStringList{"list"};
        // A client that stopped at the first END would lose a.qlo. clientOutput() leaves out both
        // END lines, the one in the body as well as the last.
        QTest::newRow("reply body containing END")
            << QByteArray("LIST_LOGS\n") << false << QStringList{"END", "a.qlo"} << QString()
            << QByteArray("END\na.qlo\nEND\n") << QByteArray("\na.qlo\n") << QStringList{"list"};
        QTest::newRow("LIST_LOG") << QByteArray("LIST_LOG\n") << false << none << "/logs/r.qlo"
                                  << QByteArray("/logs/r.qlo\nEND\n")
                                  << QByteArray("\n/logs/r.qlo\n") << QStringList{"reference"};
        QTest::newRow("LIST_LOG with none")
            << QByteArray("LIST_LOG\n") << false << none << QString()
            << QByteArray("(no log open)\nEND\n") << QByteArray("\n(no log open)\n")
            << QStringList{"reference"};
    }

    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, byteByByte);
        QFETCH(QStringList, openLogs);
        QFETCH(QString, referenceLog);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, printed);
        QFETCH(QStringList, calls);

        m_recorder.openLogs = openLogs;
        m_recorder.referenceLog = referenceLog;
        // Lives for one row; its end frees the lock and the socket before init() replaces the
        // folder.
        InstanceServer server(m_recorder.actions());
        QVERIFY(server.listen());

        const QByteArray received = exchange(request, byteByByte);
        QCOMPARE(received, reply);
        QCOMPARE(SingleInstance::clientOutput(received), printed);
        QCOMPARE(m_recorder.calls, calls);
    }

    // No bytes give no output, not even the line feed that other outputs start with.
    void clientOutputOfNothingIsNothing()
    {
        QCOMPARE(SingleInstance::clientOutput(QByteArray()), QByteArray());
    }

    void folderIsTheOwnersOnly()
    {
        // Also an older folder that others could enter.
        const QString folder = m_runtime->path() + QStringLiteral("/Quintrel");
        QVERIFY(QDir().mkdir(folder));
        // The mode mkdir gives depends on the process's umask, so chmod makes sure that the folder
        // starts out wider than 0700.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

        InstanceServer server(m_recorder.actions());
        QVERIFY(server.listen());
        QCOMPARE(SingleInstance::folder(), folder);
        // listen() must narrow a folder that already exists, not just create new ones with the
        // right mode.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(QFileInfo(SingleInstance::socketPath()).absolutePath(), folder);
        QCOMPARE(QFileInfo(SingleInstance::lockPath()).absolutePath(), folder);
    }

    void secondServerLeavesTheFirstAlone()
    {
        // Held by pointer so that it can be ended in the middle of the test.
        auto first = std::make_unique<InstanceServer>(m_recorder.actions());
        QVERIFY(first->listen());
        InstanceRecorder secondRecorder;
        InstanceServer second(secondRecorder.actions());
        QVERIFY(!second.listen());
        QVERIFY(!second.isListening());

        QVERIFY(QFile::exists(SingleInstance::socketPath()));
        // The socket file alone proves little; an answer recorded by the first recorder shows that
        // the failed listen() left the first server working.
        QCOMPARE(exchange("FOCUS\n"), QByteArray("OK\nEND\n"));
        QCOMPARE(m_recorder.calls, QStringList{"focus"});

        // Once the first has gone, the other may take over.
        first.reset();
        // The same object tries again, so a failed listen() must leave it fit for another attempt.
        QVERIFY(second.listen());
        QCOMPARE(exchange("FOCUS\n"), QByteArray("OK\nEND\n"));
        QCOMPARE(secondRecorder.calls, QStringList{"focus"});
    }

    void socketOfAnEndedInstanceIsReplaced()
    {
        // What an instance that was killed leaves behind: its socket, and no live lock.
        QFile leftover(SingleInstance::socketPath());
        // A plain file is enough to occupy the path, which binding a socket would refuse. init()
        // makes just the runtime folder, so asking for the path has to have created the folder
        // inside it.
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        InstanceServer server(m_recorder.actions());
        QVERIFY(server.listen());
        QCOMPARE(exchange("CLOSE_LOGS\n"), QByteArray("OK\nEND\n"));
    }

    void startWithoutInstanceKeepsTheLockForItsServer()
    {
        QCommandLineParser parser;
        CommandLine::addOptions(parser);
        QVERIFY(parser.parse({QStringLiteral("Quintrel")}));

        // No value means that the caller should go on as the instance; a value is the exit code to
        // end with. The lock taken during this call stays held.
        QCOMPARE(SingleInstance::runAsClientIfInstanceRuns(parser), std::nullopt);
        QLockFile other(SingleInstance::lockPath());
        // A second QLockFile fails even within the same process, and a wait of 0 makes it give up
        // at once.
        QVERIFY(!other.tryLock(0));

        InstanceServer server(m_recorder.actions());
        // The server must take over the lock already held; trying to lock afresh would fail just
        // as the other lock did.
        QVERIFY(server.listen());
        QCOMPARE(exchange("FOCUS\n"), QByteArray("OK\nEND\n"));
    }

    // An instance that has stopped listening while it ends keeps its lock: a start meanwhile
    // neither talks to it nor becomes a second instance beside it, and once it has gone a start
    // becomes the instance.
    void endingInstanceIsNeitherReachedNorReplaced()
    {
        auto ending = std::make_unique<InstanceServer>(m_recorder.actions());
        QVERIFY(ending->listen());
        // Removes the socket but keeps the lock, which goes when the server is destroyed.
        ending->stopListening();
        QVERIFY(!ending->isListening());
        QVERIFY(!QFile::exists(SingleInstance::socketPath()));

        QCommandLineParser parser;
        CommandLine::addOptions(parser);
        QVERIFY(parser.parse({QStringLiteral("Quintrel"), QStringLiteral("a.qlo")}));
        // Exit code 1, not an empty value: the start found the lock taken and no socket to talk
        // to, so it must not go on as the instance.
        QCOMPARE(SingleInstance::runAsClientIfInstanceRuns(parser), std::optional<int>(1));
        QVERIFY(m_recorder.calls.isEmpty());

        ending.reset();
        // This call now takes the lock, and the next server listens with it, as in a normal start.
        QCOMPARE(SingleInstance::runAsClientIfInstanceRuns(parser), std::nullopt);
        InstanceRecorder nextRecorder;
        InstanceServer next(nextRecorder.actions());
        QVERIFY(next.listen());
        QCOMPARE(exchange("FOCUS\n"), QByteArray("OK\nEND\n"));
        QCOMPARE(nextRecorder.calls, QStringList{"focus"});
    }

    void instanceThatCannotBeReachedIsReportedNotReplaced()
    {
        // A live process holds the lock but takes no connections.
        QLockFile instance(SingleInstance::lockPath());
        // 0 turns off expiry by age, so the lock cannot be taken for a stale one however long the
        // start waits.
        instance.setStaleLockTime(0);
        QVERIFY(instance.tryLock(0));

        QCommandLineParser parser;
        CommandLine::addOptions(parser);
        QVERIFY(parser.parse({QStringLiteral("Quintrel"), QStringLiteral("a.qlo")}));
        QCOMPARE(SingleInstance::runAsClientIfInstanceRuns(parser), std::optional<int>(1));
        // The failed start must not leave a socket of its own, and a server made directly is
        // refused by the same lock.
        QVERIFY(!QFile::exists(SingleInstance::socketPath()));
        InstanceServer server(m_recorder.actions());
        QVERIFY(!server.listen());
    }
};

// Local sockets and the event loop need just a QCoreApplication, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
