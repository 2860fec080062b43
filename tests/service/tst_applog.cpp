#include "service/applog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Records what reaches the handler after the log file.
struct Received
{
    QMutex mutex;
    QList<QPair<QtMsgType, QString>> messages;
    std::atomic<int> count = 0;
} received;

void recordingHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&received.mutex);
    received.messages.append({type, message});
    ++received.count;
}

void countingHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++received.count;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (!text.endsWith(QLatin1Char('\n')))
        return {QStringLiteral("<last line not ended>")};
    text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// A line is the local date and time as text, ": ", and the message.
QString messageOf(const QString &line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0 || !QDateTime::fromString(line.left(colon), Qt::TextDate).isValid())
        return QStringLiteral("<malformed: %1>").arg(line);
    return line.mid(colon + 2);
}

const QString startLine = QStringLiteral("=== App Start === \"1.0.6\"");

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

    QtMessageHandler testHandler = nullptr;
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.6"));
        testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testHandler);
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QMutexLocker locker(&received.mutex);
        received.messages.clear();
        received.count = 0;
    }

    void cleanup() { qInstallMessageHandler(testHandler); }

    // Each start keeps the previous run's file once; at most two logs exist.
    void startsAndRotates()
    {
        const QString folder = dir->filePath(QStringLiteral("Torvak/Quintrel"));
        const QString log = folder + QStringLiteral("/app.log");
        const QString old = folder + QStringLiteral("/app.log.old");
        qInstallMessageHandler(recordingHandler);

        AppLog::install(folder); // first start: the folder does not exist yet
        qInfo("first run");
        QCOMPARE(readLines(log).size(), 2);
        QCOMPARE(messageOf(readLines(log).at(0)), startLine);
        QCOMPARE(messageOf(readLines(log).at(1)), QStringLiteral("first run"));
        QVERIFY(!QFile::exists(old));

        AppLog::install(folder);
        qInfo("second run");
        QCOMPARE(readLines(old).size(), 2);
        QCOMPARE(messageOf(readLines(old).at(1)), QStringLiteral("first run"));
        QCOMPARE(readLines(log).size(), 2);
        QCOMPARE(messageOf(readLines(log).at(0)), startLine);
        QCOMPARE(messageOf(readLines(log).at(1)), QStringLiteral("second run"));

        AppLog::install(folder);
        QCOMPARE(messageOf(readLines(old).at(1)), QStringLiteral("second run"));
        QCOMPARE(readLines(log).size(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{QStringLiteral("app.log"), QStringLiteral("app.log.old")}));

        // Installing again did not chain the handler to itself: one delivery per message.
        QMutexLocker locker(&received.mutex);
        QCOMPARE(received.messages.size(), 5);
        QCOMPARE(received.messages.last().second, startLine);
    }

    // Every message is passed on unchanged to the handler installed before, and the file holds
    // the text exactly, whatever its type or characters.
    void passesMessagesOn_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("opening a.qlo");
        QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("Didn't load style file");
        QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("pellux: bad block");
        QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("disk full");
        QTest::newRow("not ascii") << int(QtInfoMsg) << QStringLiteral("Drehzahl \u2020 \u00e9");
    }

    void passesMessagesOn()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        qInstallMessageHandler(recordingHandler);
        AppLog::install(dir->path());
        switch (QtMsgType(type)) {
        case QtDebugMsg:
            qDebug().noquote() << text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << text;
            break;
        case QtWarningMsg:
            qWarning().noquote() << text;
            break;
        default:
            qCritical().noquote() << text;
            break;
        }
        const QStringList lines = readLines(dir->filePath(QStringLiteral("app.log")));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(messageOf(lines.at(1)), text);
        QMutexLocker locker(&received.mutex);
        QCOMPARE(received.messages.size(), 2);
        QCOMPARE(int(received.messages.at(1).first), type);
        QCOMPARE(received.messages.at(1).second, text);
    }

    // Lines of threads that log at the same moment never mix.
    void keepsWholeLinesAcrossThreads()
    {
        qInstallMessageHandler(countingHandler);
        AppLog::install(dir->path());
        const int threadCount = 8, perThread = 400;
        const QString padding(300, QLatin1Char('x'));
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back(QThread::create([t, &padding] {
                for (int i = 0; i < perThread; ++i)
                    qInfo().noquote()
                        << QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(padding);
            }));
        }
        for (auto &thread : threads)
            thread->start();
        for (auto &thread : threads)
            QVERIFY(thread->wait());

        const QStringList lines = readLines(dir->filePath(QStringLiteral("app.log")));
        QCOMPARE(lines.size(), 1 + threadCount * perThread);
        QCOMPARE(messageOf(lines.at(0)), startLine);
        const QRegularExpression pattern(QStringLiteral("^thread (\\d+) line (\\d+) x{300}$"));
        std::vector<int> next(threadCount, 0);
        for (qsizetype n = 1; n < lines.size(); ++n) {
            const QRegularExpressionMatch match = pattern.match(messageOf(lines.at(n)));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(n).left(120)));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]++); // each thread's lines in order
        }
        QCOMPARE(received.count.load(), 1 + threadCount * perThread);
    }

    // Without a file (the folder cannot be made) the application runs on and its messages
    // still reach the previous handler.
    void runsOnWithoutAFile()
    {
        const QString blocker = dir->filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qInstallMessageHandler(recordingHandler);

        AppLog::install(blocker + QStringLiteral("/data"));
        qWarning("still reported");
        AppLog::install(QString()); // no home folder: nothing lands in the working directory
        qWarning("still reported");

        QVERIFY(!QFile::exists(QStringLiteral("app.log")));
        QMutexLocker locker(&received.mutex);
        QCOMPARE(received.messages.size(), 4);
        QCOMPARE(received.messages.at(1).second, QStringLiteral("still reported"));
    }

    // A process that was silenced as a client prints again once it is the application.
    void endsTheClientSilence()
    {
        qInstallMessageHandler(nullptr);
        const QtMessageHandler defaultHandler =
            qInstallMessageHandler(AppLog::silentMessageHandler);
        // The start line now goes to the console again, so it shows in the test's output.
        const QtMessageHandler next = AppLog::install(dir->path());
        QVERIFY(next == defaultHandler);
        qInstallMessageHandler(testHandler);
    }
};

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
