#include "channeldbenvironment.h"
#include "devicelogwriter.h"
#include "logfile.h"
#include "lvchannelmanager.h"
#include "sessionchannels.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

// The GUI thread asks the channel manager about channels (QML, channel property bindings)
// while the model worker thread registers and closes logs and user channels. Run under
// ThreadSanitizer, any unsynchronised access between the two fails the test.
class tst_LVChannelManagerThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queriesDuringChanges();

private:
    std::unique_ptr<LogFile> openLog(const QString &name,
                                     const QList<LogChannelDescription> &channels);

    ChannelDbEnvironment m_environment;
    QTemporaryDir m_logs;
};

void tst_LVChannelManagerThreads::initTestCase()
{
    QVERIFY(m_environment.useShippedDatabase());
    QVERIFY(m_logs.isValid());
}

std::unique_ptr<LogFile>
tst_LVChannelManagerThreads::openLog(const QString &name,
                                     const QList<LogChannelDescription> &channels)
{
    const QString path = m_logs.filePath(name);
    DeviceLogWriter writer;
    if (!writer.open(path, DeviceLogWriter::makeHeader(name, QString(), 0, channels)))
        return nullptr;
    for (int i = 0; i < 10; ++i) {
        for (const LogChannelDescription &c : channels) {
            if (!writer.append(LogMessage(1000.0 * (i + 1), c.id, i)))
                return nullptr;
        }
    }
    if (!writer.finish())
        return nullptr;
    auto log = std::make_unique<LogFile>();
    return log->open(path) == 0 ? std::move(log) : nullptr;
}

void tst_LVChannelManagerThreads::queriesDuringChanges()
{
    const auto first = openLog(
        QStringLiteral("a.qlo"),
        {{SessionChannels::EngineSpeed, QStringLiteral("Engine Speed"), QStringLiteral("rpm")},
         {0x01004000, QStringLiteral("Boost"), QStringLiteral("kPa")},
         {0x00000777, QStringLiteral("Old Boost"), QStringLiteral("psi")}});
    const auto second = openLog(QStringLiteral("b.qlo"),
                                {{0x01004000, QStringLiteral("Boost B"), QStringLiteral("bar")},
                                 {0x01004001, QStringLiteral("Wastegate"), QStringLiteral("%")}});
    QVERIFY(first && second);

    LVChannelManager manager;
    const QList<TorvakId::Raw> queried{SessionChannels::EngineSpeed,
                                       SessionChannels::Gear,
                                       0x01004000,
                                       0x01004001,
                                       0x00000777,
                                       0x11000001,
                                       0x11000002,
                                       0x01010A91,
                                       5,
                                       0x01000999};
    std::atomic<bool> done{false};
    std::atomic<int> readerFailures{0};
    std::atomic<long> reads{0};

    // The worker thread's part: every kind of change, over and over.
    std::thread worker([&] {
        for (int round = 0; round < 150; ++round) {
            manager.populateFromLogFile(first.get(), QStringLiteral("a"));
            manager.changeSelectedLog(QStringLiteral("a"));
            const TorvakId user = manager.registerUserChannel([] {
                ChannelProperties p;
                p.set_name(QStringLiteral("Power"));
                p.set_units(QStringLiteral("kW"));
                p.set_variableName(QStringLiteral("Power"));
                return p;
            }());
            manager.populateFromLogFile(second.get(), QStringLiteral("b"));
            ChannelProperties renamed;
            renamed.set_name(QStringLiteral("Power %1").arg(round));
            renamed.set_decPlaces(round % 5);
            manager.updateUserChannel(user, renamed);
            manager.deleteLogChannels(QStringLiteral("a"));
            manager.registerUserChannels({{renamed, 0x11000002}});
            manager.removeUserChannel(user);
            manager.deleteLogChannels(QStringLiteral("b"));
            manager.removeUserChannel(0x11000002);
            manager.setHighestUserId(0);
        }
        done = true;
    });

    // The GUI thread's part: the queries QML and the bindings make.
    std::thread gui([&] {
        do {
            for (TorvakId::Raw id : queried) {
                const QString name = manager.name(id);
                const QString units = manager.units(id);
                const int places = manager.decPlaces(id);
                const QString text = manager.displayValue(id, QVariant(1.25));
                const QString variable = manager.variableName(id);
                // Every id has a name (its number at least); user channels here have no units
                // or variable name, others do or show "---".
                if (name.isEmpty() || places < 0 || places > 7 || text.isEmpty() ||
                    (units.isEmpty() && !TorvakId(id).isUser() && variable.isEmpty()))
                    ++readerFailures;
                if (manager.value(id, 2.0) != 2.0 || manager.rawValue(id, 3.0) != 3.0 ||
                    manager.exportEnabled(id) || manager.accessLevel(id) != AccessLevel::Level::All)
                    ++readerFailures;
                ++reads;
            }
            const ChannelIdToProperties all = manager.channelProperties();
            if (!all.contains(SessionChannels::EngineSpeed))
                ++readerFailures;
        } while (!done);
    });

    worker.join();
    gui.join();
    QCOMPARE(readerFailures.load(), 0);
    QVERIFY(reads.load() > 0);

    // Every change has been undone: only the database and the time-delta ids remain.
    QVERIFY(manager.userIds().isEmpty());
    QVERIFY(manager.allLogsLoggedlIds().isEmpty());
    QVERIFY(!manager.channelProperties().contains(0x01004000));
    QCOMPARE(manager.name(SessionChannels::EngineSpeed), QStringLiteral("Engine Speed"));
}

QTEST_GUILESS_MAIN(tst_LVChannelManagerThreads)
#include "tst_lvchannelmanager_threads.moc"
