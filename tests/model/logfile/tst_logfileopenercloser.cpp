#include "logfileopenercloser.h"
#include "logfixtures.h"
#include "logopenerror.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace LogFixtures;

namespace {

constexpr quint32 A = 0x01000064;

// Records the opener's signals in order, and checks at every one of them that the file the
// opener publishes is alive.
class SignalLog : public QObject
{
public:
    QStringList events;
    QSet<const QObject *> deleted;
    bool sawDeletedFile = false;

    explicit SignalLog(LogFileOpenerCloser &opener) : m_opener(opener)
    {
        auto check = [this] {
            if (LogFile *f = m_opener.logFile(); f && deleted.contains(f))
                sawDeletedFile = true;
        };
        connect(&opener, &LogFileOpenerCloser::logFileChanged, this, [this, check](LogFile *f) {
            check();
            events << (f ? QStringLiteral("logFile") : QStringLiteral("logFile null"));
            if (f)
                connect(f, &QObject::destroyed, this, [this, f] { deleted.insert(f); });
        });
        connect(&opener, &LogFileOpenerCloser::fractionLoadedChanged, this, [this, check](float v) {
            check();
            // Progress during the sweep is summarised as one entry.
            const QString e = v == 0 ? QStringLiteral("fraction 0") : QStringLiteral("fraction rising");
            if (events.isEmpty() || events.last() != e)
                events << e;
        });
        connect(&opener, &LogFileOpenerCloser::openFileNameChanged, this,
                [this, check](const QString &n) { check(); events << QStringLiteral("name '%1'").arg(n); });
        connect(&opener, &LogFileOpenerCloser::openPathAndFileNameChanged, this,
                [this, check](const QString &p) { check(); events << (p.isEmpty() ? "path ''" : "path"); });
        connect(&opener, &LogFileOpenerCloser::logFileOpened, this, [this, check] { check(); events << "opened"; });
        connect(&opener, &LogFileOpenerCloser::fileOpenFailed, this,
                [this, check](const QString &m) { check(); events << QStringLiteral("failed: %1").arg(m); });
        connect(&opener, &LogFileOpenerCloser::fileOpenWarning, this,
                [this, check](const QString &m) { check(); events << QStringLiteral("warning: %1").arg(m); });
    }

private:
    LogFileOpenerCloser &m_opener;
};

} // namespace

class TestLogFileOpenerCloser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_good;
    QString m_cut;

private slots:
    void initTestCase()
    {
        m_good = m_dir.filePath(QStringLiteral("good.qlo"));
        QVERIFY(writeDeviceLog(m_good, series(A, 0, 100, 5000)));
        m_cut = m_dir.filePath(QStringLiteral("cut.qlo"));
        DeviceLogDamage damage;
        damage.cutBodyAt = 40'000;
        QVERIFY(writeDeviceLog(m_cut, series(A, 0, 100, 20000), damage));
    }

    void openAfterOpen()
    {
        LogFileOpenerCloser opener;
        opener.open(m_good);
        SignalLog log(opener);
        opener.open(m_good); // the same path again still makes a new file
        QCOMPARE(log.events, (QStringList{"name ''", "path ''", "fraction 0", "logFile", "fraction rising",
                                          "name 'good.qlo'", "path", "opened"}));
        QVERIFY(!log.sawDeletedFile);
        QCOMPARE(opener.fractionLoaded(), 1.0f);
        QCOMPARE(opener.openPathAndFileName(), m_good);
        QVERIFY(opener.logFile()->isOpen());
    }

    void failureAfterSuccess()
    {
        LogFileOpenerCloser opener;
        opener.open(m_good);
        SignalLog log(opener);
        const QString missing = m_dir.filePath(QStringLiteral("sub/missing.qlo"));
        opener.open(missing);
        QCOMPARE(log.events, (QStringList{"name ''", "path ''", "fraction 0", "logFile", "logFile null",
                                          "failed: Cannot open \"missing.qlo\": error 15."}));
        QVERIFY(!log.sawDeletedFile);
        QCOMPARE(opener.logFile(), nullptr);
        QVERIFY(opener.openPathAndFileName().isEmpty());
        QVERIFY(opener.openFileName().isEmpty());
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a log") << QByteArray("hello, world") << "Cannot open \"x %2.qlo\": error 19.";
        QTest::newRow("foreign identity") << QByteArray() << "Cannot open \"x %2.qlo\": not a valid Torvak log file.";
    }

    // Messages name the file only, even one whose name looks like a placeholder.
    void messages()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString file = m_dir.filePath(QStringLiteral("x %2.qlo"));
        if (content.isEmpty()) {
            DeviceLogDamage damage;
            damage.headerFault = DeviceLogDamage::HeaderFault::WrongIdentity;
            QVERIFY(writeDeviceLog(file, series(A, 0, 100, 50), damage));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        LogFileOpenerCloser opener;
        QSignalSpy failed(&opener, &LogFileOpenerCloser::fileOpenFailed);
        opener.open(file);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), message);
    }

    void reopenBeforeAnyOpen()
    {
        LogFileOpenerCloser opener;
        QSignalSpy failed(&opener, &LogFileOpenerCloser::fileOpenFailed);
        opener.reopen();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Cannot open \"\": error 15."));
    }

    void closeKeepsThePath()
    {
        LogFileOpenerCloser opener;
        opener.open(m_good);
        SignalLog log(opener);
        opener.close();
        QCOMPARE(log.events, (QStringList{"logFile null", "fraction 0", "name ''"}));
        opener.close();
        QCOMPARE(log.events.size(), 3); // nothing the second time
        QCOMPARE(opener.openPathAndFileName(), m_good);
        opener.reopen();
        QVERIFY(opener.logFile() && opener.logFile()->isOpen());
        QVERIFY(!log.sawDeletedFile);
    }

    void cutOffLogOpensWithAWarning()
    {
        LogFileOpenerCloser opener;
        SignalLog log(opener);
        opener.open(m_cut);
        QVERIFY(opener.logFile() && opener.logFile()->isOpen());
        QCOMPARE(log.events.at(log.events.size() - 2), QStringLiteral("opened"));
        QVERIFY(log.events.last().startsWith(QStringLiteral("warning: \"cut.qlo\" is cut off")));
        QVERIFY(!log.events.last().contains(m_dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestLogFileOpenerCloser)
#include "tst_logfileopenercloser.moc"
