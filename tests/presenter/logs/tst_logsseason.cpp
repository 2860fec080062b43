#include "logdata/aggmanager.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/zippedcsvwriter.h"

#include "support/logfixtures.h"
#include "support/modelthreadsession.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// What a season of logs costs the application: the logs presenter over the open-logs model on
// a model worker thread, opening and closing generated device logs and zipped CSV logs one
// after the other. Whatever a log holds while it is open (its converted copy in the temporary
// folder, file handles, mappings, threads, kept samples) must be given back when it closes, or
// a day's work of opening logs ends in a full disk or an exhausted process.
class TestLogsSeason : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_logs; // device logs and zipped CSV logs, alternately
    ModelThreadSession m_session;

    static int entries(const QString &folder)
    {
        return int(
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    }

    // Mappings of files (the libraries, and a log's converted copy while it is open): the
    // allocator's anonymous ones come and go as it pleases.
    static int fileMappings()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return -1;
        int count = 0;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields.at(4) != "0")
                ++count;
        }
        return count;
    }

    // What is in the temporary folder, which the test gives the process a folder of its own
    // for: the system's is shared with everything else that runs on the machine.
    static QSet<QString> temporaryFiles()
    {
        const QStringList names = QDir::temp().entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        return QSet<QString>(names.cbegin(), names.cend());
    }

    struct Footprint
    {
        int descriptors = 0;
        int mappings = 0;
        int threads = 0;
        qint64 keptSamples = 0;
    };

    static Footprint footprint()
    {
        return {entries(QStringLiteral("/proc/self/fd")), fileMappings(),
                entries(QStringLiteral("/proc/self/task")), RawSampleCache::instance().usedBytes()};
    }

    void openLog(const QString &path)
    {
        m_session.presenter->openFile(path);
        m_session.exchange();
        QVERIFY2(m_session.presenter->logOpen(), qPrintable(path));
        QVERIFY(!m_session.presenter->loadingOrClosing());
    }

    void closeAll()
    {
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->loadingOrClosing());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("tmp")));
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
        QCOMPARE(QDir::tempPath(), m_dir.filePath(QStringLiteral("tmp")));
        registerOpenLogsMetaTypes();
        for (int k = 0; k < 2; ++k) {
            SessionOptions options;
            options.seed = 41 + k;
            options.durationSeconds = 300;
            options.baseRateHz = 20;
            const QString device = m_dir.filePath(QStringLiteral("device%1.qlo").arg(k));
            QVERIFY(writeSessionLog(device, options));
            const QString zipped = m_dir.filePath(QStringLiteral("ecu%1.qlf").arg(k));
            QString error;
            QVERIFY2(ZippedCsvWriter::writeSession(zipped, options, {}, nullptr, &error),
                     qPrintable(error));
            m_logs << device << zipped;
        }
        m_session.start();
        // Plots draw a channel: its pyramid is built, and its samples are kept, while a log is
        // open.
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
    }

    void cleanupTestCase() { m_session.stop(); }

    // A log's converted copy lives only while the log is open; a run that ends without
    // closing it (killed, crashed, the power gone) must not leave it in the temporary folder
    // for good, which a name on disk would: nothing clears it later. So the copy has no name
    // there even while the log is open.
    void convertedCopyHasNoNameOnDisk_data()
    {
        QTest::addColumn<int>("log");
        QTest::newRow("device log") << 0;
        QTest::newRow("zipped CSV log") << 1;
    }

    void convertedCopyHasNoNameOnDisk()
    {
        QFETCH(int, log);
        const QSet<QString> before = temporaryFiles();
        openLog(m_logs[log]);
        const QSet<QString> whileOpen = temporaryFiles() - before;
        closeAll();
        QVERIFY2(whileOpen.isEmpty(),
                 qPrintable(QStringList(whileOpen.cbegin(), whileOpen.cend()).join(u' ')));
        QCOMPARE(temporaryFiles() - before, QSet<QString>());
    }

    // Open and close, one log and several at once, closing one by one and all at once, and
    // replacing the logs (all closed, then another opened): after the first round, every
    // further round ends where the first did.
    void roundsGiveEverythingBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("one at a time") << QStringLiteral("single");
        QTest::newRow("all open, all closed") << QStringLiteral("all");
        QTest::newRow("all open, closed one by one") << QStringLiteral("each");
        QTest::newRow("replaced") << QStringLiteral("replace");
        QTest::newRow("closed while loading") << QStringLiteral("loading");
    }

    void roundsGiveEverythingBack()
    {
        QFETCH(QString, how);
        const auto round = [&] {
            if (how == QLatin1String("single")) {
                for (const QString &log : std::as_const(m_logs)) {
                    openLog(log);
                    closeAll();
                }
            } else if (how == QLatin1String("all")) {
                for (const QString &log : std::as_const(m_logs))
                    openLog(log);
                closeAll();
            } else if (how == QLatin1String("each")) {
                for (const QString &log : std::as_const(m_logs))
                    openLog(log);
                for (const QString &log : std::as_const(m_logs)) {
                    QVERIFY(QMetaObject::invokeMethod(m_session.model, "closeFile",
                                                      Qt::QueuedConnection, Q_ARG(QString, log)));
                    m_session.exchange();
                }
                QVERIFY(!m_session.presenter->logOpen());
            } else if (how == QLatin1String("replace")) {
                for (const QString &log : std::as_const(m_logs)) {
                    m_session.presenter->closeFile();
                    openLog(log);
                }
                closeAll();
            } else {
                // The close asked for before the open has run.
                for (const QString &log : std::as_const(m_logs)) {
                    m_session.presenter->openFile(log);
                    m_session.presenter->closeFile();
                    m_session.exchange();
                    QVERIFY(!m_session.presenter->logOpen());
                }
            }
        };
        const QSet<QString> before = temporaryFiles();
        round();
        if (QTest::currentTestFailed())
            return;
        const Footprint first = footprint();
        for (int k = 0; k < 3; ++k) {
            round();
            if (QTest::currentTestFailed())
                return;
        }
        const Footprint last = footprint();
        QCOMPARE(temporaryFiles() - before, QSet<QString>());
        // Growth is the fault: a pool's idle thread may also have ended meanwhile.
        QVERIFY2(last.descriptors <= first.descriptors,
                 qPrintable(QStringLiteral("descriptors %1 -> %2")
                                .arg(first.descriptors)
                                .arg(last.descriptors)));
        QVERIFY2(
            last.threads <= first.threads,
            qPrintable(QStringLiteral("threads %1 -> %2").arg(first.threads).arg(last.threads)));
        QVERIFY2(
            last.mappings <= first.mappings,
            qPrintable(
                QStringLiteral("file mappings %1 -> %2").arg(first.mappings).arg(last.mappings)));
        QCOMPARE(last.keptSamples, qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestLogsSeason)
#include "tst_logsseason.moc"
