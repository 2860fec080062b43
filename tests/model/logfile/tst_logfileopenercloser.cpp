/*
 * Drives LogFileOpenerCloser through opening, reopening, sharing and closing logs, and checks the
 * exact order of its signals as well as the state it ends in. The sample logs are written once
 * into a temporary folder, and most tests tell them apart by their message counts. SignalLog turns
 * the opener's signals into a list of strings to compare, while TracingInspector records how the
 * sweep calls its inspectors. Both see only what happens after they are attached, so the point at
 * which a test creates them decides what its expected list contains. The later tests cover readers
 * on another thread and handlers that call back into the opener while it is still emitting.
 */
#include "logfile/logfileopenercloser.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "support/logfixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <unistd.h>

using namespace LogFixtures;

namespace {

// First argument of series(): the other.qlo log is written with B, and the logs written elsewhere
// here use A.
constexpr quint32 A = 0x01000064;
constexpr quint32 B = 0x01000065;

// Readers get the file read-only, and only the opener publishes it.
template <typename T>
concept PublishableFromOutside = requires(T &opener)
{
    // Access counts as part of the check. If this call is ill-formed, because the setter is
    // private or absent, the concept is false instead of stopping the build, and that false is
    // what the assertion below needs.
    opener.set_logFile(SharedLogFile());
};
static_assert(!PublishableFromOutside<LogFileOpenerCloser>);
// The match is exact: a getter returning a reference, or a pointer to a non-const LogFile, would
// fail to compile here. Callers therefore get their own share in the file.
static_assert(std::is_same_v<decltype(std::declval<const LogFileOpenerCloser &>().logFile()),
                             std::shared_ptr<const LogFile>>);

// Writes its calls, in the order the sweeps make them, to a log shared with other inspectors.
class TracingInspector : public LogMessageSweepInspector
{
public:
    TracingInspector(QString name, QStringList &trace) : m_name(std::move(name)), m_trace(trace) {}
    // Not cleared by reset(), so it adds up over sweeps: a log of 5000 messages followed by one of
    // 3000 gives 8000.
    qint64 inspected = 0;
    void reset() override { m_trace << m_name + QStringLiteral(" reset"); }
    void inspect(const LogMessage &, const uchar *) override { ++inspected; }
    void finish(const LogMessage &m, const uchar *) override
    {
        m_trace << m_name + QStringLiteral(" finish %1").arg(m.value());
    }

private:
    QString m_name;
    // A reference, so that several inspectors write to one list and their relative order shows.
    // The list must outlive the inspector.
    QStringList &m_trace;
};

// Records the opener's signals in order, and checks at every one of them that the file the
// opener publishes is alive.
class SignalLog : public QObject
{
public:
    QStringList events;
    // Addresses only, kept for comparison. They must not be dereferenced, since the objects are
    // gone.
    QSet<const QObject *> deleted;
    bool sawDeletedFile = false;

    // Connects at once, so signals emitted before construction are missing from events. Tests that
    // want only the second of two calls create the log between them.
    explicit SignalLog(LogFileOpenerCloser &opener) : m_opener(opener)
    {
        auto check = [this] {
            // The shared pointer returned by logFile() is a temporary that is gone once f is set,
            // so this check does not prolong the file's life. After that f serves only as an
            // address to look up.
            if (const LogFile *f = m_opener.logFile().get(); f && deleted.contains(f))
                sawDeletedFile = true;
        };
        connect(&opener, &LogFileOpenerCloser::logFileChanged, this,
                [this, check](const SharedLogFile &f) {
                    check();
                    events << (f ? QStringLiteral("logFile") : QStringLiteral("logFile null"));
                    // The handler captures the raw pointer on purpose. A captured SharedLogFile
                    // would keep the file alive, so destroyed would not be emitted and the check
                    // could not detect anything.
                    if (const LogFile *file = f.get())
                        connect(file, &QObject::destroyed, this,
                                [this, file] { deleted.insert(file); });
                });
        connect(&opener, &LogFileOpenerCloser::fractionLoadedChanged, this, [this, check](float v) {
            check();
            // Progress during the sweep is summarised as one entry.
            const QString e =
                v == 0 ? QStringLiteral("fraction 0") : QStringLiteral("fraction rising");
            // Only neighbouring equal entries are folded: the values 0, 0.3, 0.7, 1 give "fraction
            // 0", "fraction rising". A zero that follows a zero is folded too, so the list cannot
            // show a repeated reset.
            if (events.isEmpty() || events.last() != e)
                events << e;
        });
        connect(&opener, &LogFileOpenerCloser::openFileNameChanged, this,
                [this, check](const QString &n) {
                    check();
                    events << QStringLiteral("name '%1'").arg(n);
                });
        connect(&opener, &LogFileOpenerCloser::openPathAndFileNameChanged, this,
                [this, check](const QString &p) {
                    check();
                    // The path itself is left out because it contains the temporary folder, which
                    // differs from run to run. Tests compare it through openPathAndFileName()
                    // instead.
                    events << (p.isEmpty() ? "path ''" : "path");
                });
        connect(&opener, &LogFileOpenerCloser::logFileOpened, this, [this, check] {
            check();
            events << "opened";
        });
        connect(&opener, &LogFileOpenerCloser::fileOpenFailed, this,
                [this, check](const QString &m) {
                    check();
                    events << QStringLiteral("failed: %1").arg(m);
                });
        connect(&opener, &LogFileOpenerCloser::fileOpenWarning, this,
                [this, check](const QString &m) {
                    check();
                    events << QStringLiteral("warning: %1").arg(m);
                });
    }

private:
    // Read at every signal, so the opener has to be declared before the log and outlive it.
    LogFileOpenerCloser &m_opener;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The tests share the folder and the logs in it but create their own
// openers, so no opener state passes from one to the next.
class TestLogFileOpenerCloser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds 5000 messages against 3000 in m_other, so a walk's count alone tells which of the two
    // was read.
    QString m_good;
    QString m_other;
    QString m_cut;

private Q_SLOTS:
    // Runs once before the other tests. If a check fails here, Qt Test does not run the rest,
    // which would have no logs to open.
    void initTestCase()
    {
        m_good = m_dir.filePath(QStringLiteral("good.qlo"));
        QVERIFY(writeDeviceLog(m_good, series(A, 0, 100, 5000)));
        m_other = m_dir.filePath(QStringLiteral("other.qlo"));
        QVERIFY(writeDeviceLog(m_other, series(B, 0, 100, 3000)));
        m_cut = m_dir.filePath(QStringLiteral("cut.qlo"));
        DeviceLogDamage damage;
        // The shortened log must still open and sweep past the halfway mark, because
        // handlerClosesOrOpens waits for progress above 0.5 in it, and it must end in a warning
        // when left to finish.
        damage.cutBodyAt = 40'000;
        QVERIFY(writeDeviceLog(m_cut, series(A, 0, 100, 20000), damage));
    }

    void openAfterOpen()
    {
        LogFileOpenerCloser opener;
        opener.open(m_good);
        SignalLog log(opener);
        opener.open(m_good); // the same path again still makes a new file
        // No "logFile null" appears: the new file replaces the old one directly. Name and path are
        // cleared first and return only after the sweep, just before "opened".
        QCOMPARE(log.events, (QStringList{"name ''", "path ''", "fraction 0", "logFile",
                                          "fraction rising", "name 'good.qlo'", "path", "opened"}));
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
        // The file is published before the outcome of the open is known, so a failure has to
        // withdraw it with a null before reporting. The message leaves out the "sub/" folder.
        QCOMPARE(log.events,
                 (QStringList{"name ''", "path ''", "fraction 0", "logFile", "logFile null",
                              "failed: Cannot open \"missing.qlo\": the file does not exist "
                              "(error 15)."}));
        QVERIFY(!log.sawDeletedFile);
        QCOMPARE(opener.logFile(), nullptr);
        // Unlike close(), a failed open does not keep a path, not even that of the log that was
        // open before.
        QVERIFY(opener.openPathAndFileName().isEmpty());
        QVERIFY(opener.openFileName().isEmpty());
    }

    // A null content writes a log of a foreign identity; "/" makes a folder; "-" makes nothing.
    void messages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a log")
            << QByteArray("hello, world") << "Cannot open \"x %2.qlo\": error 19.";
        QTest::newRow("foreign identity")
            << QByteArray() << "Cannot open \"x %2.qlo\": not a valid Torvak log file.";
        // The file system's own causes: the engineer can act on these, not on a number.
        QTest::newRow("missing") << QByteArray("-")
                                 << "Cannot open \"x %2.qlo\": the file does not exist (error 15).";
        QTest::newRow("a folder") << QByteArray("/")
                                  << "Cannot open \"x %2.qlo\": it is a folder, not a log file "
                                     "(error 15).";
        QTest::newRow("empty") << QByteArray("")
                               << "Cannot open \"x %2.qlo\": the file is empty (error 18).";
        // "!" writes a log the user may not read.
        QTest::newRow("no read permission") << QByteArray("!")
                                            << "Cannot open \"x %2.qlo\": there is no permission "
                                               "to read it (error 15).";
    }

    // Messages name the file only, even one whose name looks like a placeholder.
    void messages()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // The "%2" catches messages built with chained QString::arg calls. Putting this name into
        // "%1: error %2" and then the number 19 would also replace the "%2" in the name and give
        // "x 19.qlo".
        const QString file = m_dir.filePath(QStringLiteral("x %2.qlo"));
        // All rows share this name, and an earlier row may have left a file or a folder there.
        // Each call removes only its own kind, so both are made and their results are ignored.
        QFile::remove(file);
        QDir(m_dir.path()).rmdir(QStringLiteral("x %2.qlo"));
        // This has to be isNull(), not isEmpty(): the "empty" row holds an array that is empty but
        // not null, and must reach the last branch to create a file of no bytes.
        if (content.isNull()) {
            DeviceLogDamage damage;
            damage.headerFault = DeviceLogDamage::HeaderFault::WrongIdentity;
            QVERIFY(writeDeviceLog(file, series(A, 0, 100, 50), damage));
        } else if (content == "/") {
            QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("x %2.qlo")));
        } else if (content == "!") {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(writeDeviceLog(file, series(A, 0, 100, 50)));
            // Replaces the whole set of permissions, so naming only WriteOwner takes away the
            // right to read. It has to come after the log is written.
            QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
        } else if (content != "-") {
            // Leaving this block destroys f, which flushes and closes it, so the opener below
            // finds the content on disk.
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
        // With no path remembered, reopen still reports a failure instead of doing nothing, and
        // the message carries an empty name.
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
        // There is no "path ''" entry, in contrast to the start of a new open. The remembered path
        // is what lets reopen() below work.
        QCOMPARE(log.events, (QStringList{"logFile null", "fraction 0", "name ''"}));
        opener.close();
        QCOMPARE(log.events.size(), 3); // nothing the second time
        QCOMPARE(opener.openPathAndFileName(), m_good);
        opener.reopen();
        QVERIFY(opener.logFile() && opener.logFile()->isOpen());
        QVERIFY(!log.sawDeletedFile);
    }

    // A reader that took the file keeps all of it after the opener has moved on.
    void readersKeepTheirFile()
    {
        LogFileOpenerCloser opener;
        // Each entry is a share in the file, so the opener's move to the next log cannot destroy
        // it.
        QList<SharedLogFile> held;
        connect(&opener, &LogFileOpenerCloser::logFileChanged, &opener,
                [&held](const SharedLogFile &f) {
                    // close() publishes a null, which is skipped here. That leaves exactly one
                    // entry for each of the two opens.
                    if (f)
                        held << f;
                });
        opener.open(m_good);
        opener.open(m_other);
        opener.close();
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.at(0)->fileName(), m_good);
        // Walking the whole log, rather than just testing the pointer, shows that its contents can
        // still be read after the opener has closed.
        QCOMPARE(walk(*held.at(0)).size(), 5000);
        QCOMPARE(held.at(1)->fileName(), m_other);
        QCOMPARE(walk(*held.at(1)).size(), 3000);
    }

    // The owner's inspectors sweep every file the opener opens, in the owner's order.
    void inspectorsSweepEveryFile()
    {
        // Declared before the inspectors, and they before the opener, because destruction runs in
        // reverse: the opener goes first, then the inspectors it was given by address, then the
        // list they write to.
        QStringList trace;
        TracingInspector first(QStringLiteral("first"), trace),
            second(QStringLiteral("second"), trace);
        LogFileOpenerCloser opener;
        opener.setInspectors({&first, &second});
        opener.open(m_good);
        // Both resets come before either finish, so the inspectors share one sweep instead of
        // having one each. finish gets the last message, whose value is 4999 as the 5000 messages
        // count up from 0.
        QCOMPARE(trace, (QStringList{"first reset", "second reset", "first finish 4999",
                                     "second finish 4999"}));
        QCOMPARE(first.inspected, 5000);
        opener.open(m_other);
        // Skips the four entries of the first sweep.
        QCOMPARE(trace.mid(4), (QStringList{"first reset", "second reset", "first finish 2999",
                                            "second finish 2999"}));
        QCOMPARE(second.inspected, 8000);
    }

    // An opener given a log that another opener has open publishes that very log and sweeps
    // it through its own inspectors, announcing it as opened; it converts nothing. A log that
    // is not open is a failed open.
    void openSharedSweepsItsOwnInspectors()
    {
        QStringList trace;
        TracingInspector first(QStringLiteral("first"), trace),
            second(QStringLiteral("second"), trace);
        LogFileOpenerCloser owner;
        owner.setInspectors({&first});
        owner.open(m_good);
        const SharedLogFile log = owner.logFile();
        QVERIFY(log && log->isOpen());
        // Drops the entries of the owner's sweep, so whatever follows comes from the borrower.
        trace.clear();

        LogFileOpenerCloser borrower;
        borrower.setInspectors({&second});
        SignalLog signalLog(borrower);
        borrower.openShared(log);
        // Compares the pointers, so an equal copy of the log would not pass.
        QCOMPARE(borrower.logFile(), log);
        QCOMPARE(trace, (QStringList{"second reset", "second finish 4999"}));
        QCOMPARE(second.inspected, 5000);
        // Still the count from the owner's own open: sharing the log did not run the owner's
        // inspectors again.
        QCOMPARE(first.inspected, 5000);
        QCOMPARE(signalLog.events,
                 (QStringList{"logFile", "fraction rising", "name 'good.qlo'", "path", "opened"}));
        QCOMPARE(borrower.openPathAndFileName(), m_good);
        QCOMPARE(borrower.fractionLoaded(), 1.0f);

        // Closing one holder leaves the other's log open.
        owner.close();
        QVERIFY(borrower.logFile()->isOpen());
        QCOMPARE(walk(*borrower.logFile()).size(), 5000);

        signalLog.events.clear();
        LogFile unopened;
        // The log lives on the stack, so the deleter does nothing; the default one would call
        // delete on it. It is also destroyed before borrower, which therefore must not still hold
        // it, as the next check confirms.
        borrower.openShared(SharedLogFile(&unopened, [](const LogFile *) {}));
        QVERIFY(!borrower.logFile());
        QVERIFY(signalLog.events.contains(QStringLiteral("logFile null")));
        QVERIFY(signalLog.events.constLast().startsWith(QStringLiteral("failed: ")));
        // Unchanged, so a log that is not open is turned down without being swept.
        QCOMPARE(second.inspected, 5000);
    }

    // The file travels through queued connections, as from the model thread to presenters.
    void publishedThroughQueuedConnections()
    {
        // Qt only warns when it cannot queue an argument type, and then drops the call. This makes
        // that warning a failure with a clear cause, rather than a timeout further down.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot queue")));
        LogFileOpenerCloser opener;
        QList<SharedLogFile> received;
        connect(
            &opener, &LogFileOpenerCloser::logFileChanged, &opener,
            [&received](const SharedLogFile &f) { received << f; }, Qt::QueuedConnection);
        opener.open(m_good);
        // A queued call is delivered only when events are processed, which this macro does while
        // it waits. Right after open() the list is still empty.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first(), opener.logFile());
    }

    // A reader on another thread takes each file once it has opened and reads it while the
    // model thread closes it and opens the next; the last reference may go on either thread.
    // The hand-over goes through a std::mutex: Qt is not built with ThreadSanitizer, which
    // therefore cannot see the ordering that Qt's event queue gives queued signals.
    void readersOnAnotherThread()
    {
        // Everything the thread captures by reference is declared before it and must stay alive
        // until the join.
        std::mutex mutex;
        std::condition_variable changed;
        QList<SharedLogFile> mailbox;
        bool done = false;
        std::thread modelThread([&] {
            // Created inside the thread so that it belongs to it. The handler below then runs
            // directly within open(), and the file is in the mailbox before close() is called.
            LogFileOpenerCloser opener;
            connect(&opener, &LogFileOpenerCloser::logFileOpened, &opener, [&] {
                const std::lock_guard lock(mutex);
                mailbox << opener.logFile();
                changed.notify_one();
            });
            opener.open(m_good);
            opener.close();
            opener.open(m_other);
            opener.close();
            // Setting done under the lock keeps the reader from missing it between testing its
            // condition and going to sleep.
            const std::lock_guard lock(mutex);
            done = true;
            changed.notify_one();
        });

        QList<qsizetype> readCounts;
        for (;;) {
            SharedLogFile file;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !mailbox.isEmpty() || done; });
                // An empty mailbox after the wait means that done is set. Testing the mailbox
                // rather than done makes sure that files posted before the end are still read.
                if (mailbox.isEmpty())
                    break;
                // Moves the reference out and then leaves the block, which frees the mutex. The
                // slow walk thus runs unlocked, and the model thread can close and open logs
                // meanwhile.
                file = mailbox.takeFirst();
            }
            readCounts << walk(*file).size();
        }
        // Must come before the comparison: a failing QCOMPARE returns from the function, and
        // destroying a std::thread that has not been joined ends the program.
        modelThread.join();
        QCOMPARE(readCounts, (QList<qsizetype>{5000, 3000}));
    }

    void handlerClosesOrOpens_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("opensAnother");
        // Three triggers with two actions each give six rows, such as "progress: close".
        for (const char *trigger : {"logFileChanged", "progress", "logFileOpened"}) {
            QTest::addRow("%s: close", trigger) << QString::fromLatin1(trigger) << false;
            QTest::addRow("%s: open another", trigger) << QString::fromLatin1(trigger) << true;
        }
    }

    // A handler closes the opener or opens another file while an open is under way. The open it
    // cut short publishes nothing more (the cut-off log would add a warning), and the opener
    // ends in the state the handler's call left.
    void handlerClosesOrOpens()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, opensAnother);
        LogFileOpenerCloser opener;

        bool acted = false;
        // outer keeps the first file published, that of the open being interrupted. Holding a
        // share also stops its address from being reused, so the f == outer test below stays
        // reliable.
        SharedLogFile outer, seen;
        QStringList after; // what a receiver saw once the handler had acted
        // The recorders are connected before the acting handler, and Qt calls receivers in the
        // order of connection. The signal that triggers the action thus reaches them while acted
        // is still false and is not recorded.
        connect(&opener, &LogFileOpenerCloser::logFileChanged, &opener,
                [&](const SharedLogFile &f) {
                    seen = f;
                    if (!outer)
                        outer = f;
                    if (acted)
                        after << (!f ? QStringLiteral("null") : f == outer ? "outer" : "another");
                });
        connect(&opener, &LogFileOpenerCloser::logFileOpened, &opener, [&] {
            if (acted)
                after << QStringLiteral("opened %1").arg(opener.openFileName());
        });
        connect(&opener, &LogFileOpenerCloser::fileOpenWarning, &opener,
                [&] { after << "warning"; });
        connect(&opener, &LogFileOpenerCloser::fileOpenFailed, &opener, [&] { after << "failed"; });

        auto act = [&] {
            if (acted)
                return;
            // Set before the call, because opening or closing emits the same signals again.
            // Without it, publishing other.qlo would trigger the handler once more, and so on
            // without end.
            acted = true;
            if (opensAnother)
                opener.open(m_other);
            else
                opener.close();
        };
        if (trigger == QLatin1String("logFileChanged")) {
            connect(&opener, &LogFileOpenerCloser::logFileChanged, &opener,
                    [&](const SharedLogFile &f) {
                        if (f)
                            act();
                    });
        } else if (trigger == QLatin1String("progress")) {
            connect(&opener, &LogFileOpenerCloser::fractionLoadedChanged, &opener, [&](float v) {
                // Acts in the middle of the sweep, after the file is published but before the log
                // is announced as opened.
                if (v > 0.5f)
                    act();
            });
        } else {
            // connect copies the lambda, but its captures are references, so the copy works on the
            // same acted flag.
            connect(&opener, &LogFileOpenerCloser::logFileOpened, &opener, act);
        }

        opener.open(m_cut);
        QVERIFY(acted);
        QCOMPARE(seen, opener.logFile());
        QVERIFY(outer);
        if (opensAnother) {
            // Traced for "logFileChanged": cut.qlo is published and becomes outer, the handler
            // opens other.qlo, which adds "another" and "opened other.qlo", and the interrupted
            // open then returns without adding "opened" or "warning".
            QCOMPARE(after, (QStringList{"another", "opened other.qlo"}));
            QVERIFY(opener.logFile()->isOpen());
            QCOMPARE(opener.logFile()->fileName(), m_other);
            QCOMPARE(walk(*opener.logFile()).size(), 3000);
            QCOMPARE(opener.fractionLoaded(), 1.0f);
            QCOMPARE(opener.openFileName(), QStringLiteral("other.qlo"));
            QCOMPARE(opener.openPathAndFileName(), m_other);
        } else {
            QCOMPARE(after, QStringList{"null"});
            QCOMPARE(opener.logFile(), nullptr);
            QCOMPARE(opener.fractionLoaded(), 0.0f);
            QCOMPARE(opener.openFileName(), QString());
            // close keeps the path of a log that opened; one cut short never had it.
            QCOMPARE(opener.openPathAndFileName(),
                     trigger == QLatin1String("logFileOpened") ? m_cut : QString());
        }
    }

    // Receivers after one that closed the opener are given the file current at their turn,
    // never the one that was closed.
    void laterReceiversSeeTheCurrentFile()
    {
        LogFileOpenerCloser opener;
        // Connected first, so it closes the opener before the second receiver has been told about
        // the file.
        connect(&opener, &LogFileOpenerCloser::logFileChanged, &opener,
                [&opener](const SharedLogFile &f) {
                    if (f)
                        opener.close();
                });
        QList<SharedLogFile> told;
        connect(&opener, &LogFileOpenerCloser::logFileChanged, &opener,
                [&told](const SharedLogFile &f) { told << f; });
        QSignalSpy opened(&opener, &LogFileOpenerCloser::logFileOpened);
        opener.open(m_good);
        // Two nulls: close() emits one from within the first receiver, then the outer emission
        // carries on to this receiver and also delivers null. The open file is not seen here at
        // all.
        QCOMPARE(told.size(), 2);
        QVERIFY(!told.first() && !told.last());
        QCOMPARE(opened.size(), 0);
        QCOMPARE(opener.logFile(), nullptr);
    }

    void damagedLogOpensWithAWarning_data()
    {
        QTest::addColumn<bool>("badChecksum");
        QTest::addColumn<QString>("warning");
        // Only the start of the message is compared, so whatever follows "is cut off" is left
        // open.
        QTest::newRow("cut off") << false << "warning: \"cut.qlo\" is cut off";
        QTest::newRow("content checksum does not match")
            << true
            << "warning: \"checksum.qlo\" could be read, but its content checksum does not "
               "match: the records shown may be damaged.";
    }

    // The log opens, with all it holds, and the warning comes last.
    void damagedLogOpensWithAWarning()
    {
        QFETCH(bool, badChecksum);
        QFETCH(QString, warning);
        QString file = m_cut;
        if (badChecksum) {
            file = m_dir.filePath(QStringLiteral("checksum.qlo"));
            DeviceLogDamage damage;
            damage.badContentChecksum = true;
            QVERIFY(writeDeviceLog(file, series(A, 0, 100, 5000), damage));
        }
        LogFileOpenerCloser opener;
        SignalLog log(opener);
        opener.open(file);
        QVERIFY(opener.logFile() && opener.logFile()->isOpen());
        // The count is known only here, where the records are complete and just the checksum is
        // wrong. The cut log has lost part of its body.
        if (badChecksum)
            QCOMPARE(opener.logFile()->messageCount(), 5000);
        // The second entry from the end, so nothing may come between "opened" and the warning.
        QCOMPARE(log.events.at(log.events.size() - 2), QStringLiteral("opened"));
        QVERIFY2(log.events.last().startsWith(warning), qPrintable(log.events.last()));
        QVERIFY(!log.events.last().contains(m_dir.path()));
    }
};

// Runs the tests with a QCoreApplication and no GUI, which is enough for the event processing that
// the queued connection test needs. The moc include below is required because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLogFileOpenerCloser)
#include "tst_logfileopenercloser.moc"
