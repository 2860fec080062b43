/*
 * Stress-tests LVChannelManager by letting one thread change its set of channels while another
 * reads everything it offers. Three small logs are written to disk and reopened first, because
 * both threads need finished, unchanging LogFile objects. The worker then registers, renames and
 * removes channels in rounds that end where they began, and the reader repeats its queries until
 * the worker sets a flag. Answers may therefore differ from one read to the next, so the reader
 * checks only what must hold at each moment and counts failures. The test asserts on that count,
 * and on the manager's final state, after both threads have joined.
 */
#include "channeldbenvironment.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"

#include <QByteArrayList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

// The GUI thread asks the channel manager about channels (QML, channel property bindings)
// while the model worker thread registers and closes logs and user channels. Run under
// ThreadSanitizer, any unsynchronised access between the two fails the test.
class tst_LVChannelManagerThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void queriesDuringChanges();

private:
    // Returns null if writing, finishing or reopening the log fails, so the caller has to check
    // the pointer before using it.
    std::unique_ptr<const LogFile> openLog(const QString &name,
                                           const QList<LogChannelDescription> &channels);

    ChannelDbEnvironment m_environment;
    // The directory and the logs in it last as long as the test object, which outlives the LogFile
    // objects opened from them.
    QTemporaryDir m_logs;
};

namespace {

// Looks for the first neighbouring pair that does not strictly rise. For 1, 2, 2 the pair (2, 2)
// is found and the result is false; an empty list or a single id has no pair and passes.
bool isAscendingAndDistinct(const QList<TorvakId> &ids)
{
    return std::adjacent_find(ids.cbegin(), ids.cend(),
                              [](TorvakId a, TorvakId b) { return !(a < b); }) == ids.cend();
}

// The methods QML can call on the manager: public slots and invokables of the channel
// interface and below, by signature.
QByteArrayList qmlCallableMethods(const QMetaObject &mo)
{
    QByteArrayList signatures;
    // Starting at this class's method offset leaves out what QObject itself declares, such as
    // deleteLater, while methods added by derived classes are still included.
    for (int i = ChannelManagerCommon::staticMetaObject.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod method = mo.method(i);
        if (method.methodType() != QMetaMethod::Signal && method.access() == QMetaMethod::Public)
            signatures.append(method.methodSignature());
    }
    // An override of an interface slot appears twice.
    std::sort(signatures.begin(), signatures.end());
    // std::unique drops only neighbouring duplicates, so it relies on the sort before it. The
    // caller relies on that order too, since it compares the result with the keys of a std::map.
    signatures.erase(std::unique(signatures.begin(), signatures.end()), signatures.end());
    return signatures;
}

} // namespace

void tst_LVChannelManagerThreads::initTestCase()
{
    QVERIFY(m_environment.useShippedDatabase());
    QVERIFY(m_logs.isValid());
}

std::unique_ptr<const LogFile>
tst_LVChannelManagerThreads::openLog(const QString &name,
                                     const QList<LogChannelDescription> &channels)
{
    const QString path = m_logs.filePath(name);
    DeviceLogWriter writer;
    if (!writer.open(path, DeviceLogWriter::makeHeader(name, QString(), 0, channels)))
        return nullptr;
    // Each channel gets ten samples, at times 1000 to 10000 in steps of 1000, with the values 0 to
    // 9.
    for (int i = 0; i < 10; ++i) {
        for (const LogChannelDescription &c : channels) {
            if (!writer.append(LogMessage(1000.0 * (i + 1), c.id, i)))
                return nullptr;
        }
    }
    if (!writer.finish())
        return nullptr;
    auto log = std::make_unique<LogFile>();
    return log->open(path) == LogOpenError::NoError ? std::move(log) : nullptr;
}

void tst_LVChannelManagerThreads::queriesDuringChanges()
{
    // Id 0x01004000 is in this log and in the second one under another name and unit, so its
    // properties have two possible sources while the worker adds and deletes logs.
    const auto first = openLog(
        QStringLiteral("a.qlo"),
        {{SessionChannels::EngineSpeed, QStringLiteral("Engine Speed"), QStringLiteral("rpm")},
         {0x01004000, QStringLiteral("Boost"), QStringLiteral("kPa")},
         {0x00000777, QStringLiteral("Old Boost"), QStringLiteral("psi")}});
    const auto second = openLog(QStringLiteral("b.qlo"),
                                {{0x01004000, QStringLiteral("Boost B"), QStringLiteral("bar")},
                                 {0x01004001, QStringLiteral("Wastegate"), QStringLiteral("%")}});
    // The first log's file again, rewritten with fewer channels.
    const auto firstRewritten =
        openLog(QStringLiteral("a2.qlo"),
                {{0x00000777, QStringLiteral("Old Boost"), QStringLiteral("psi")}});
    // Checked before any thread starts, because the worker hands these raw pointers to the manager
    // without testing them.
    QVERIFY(first && second && firstRewritten);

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
    // The counters and the flag are atomic because both threads, or a thread and the final checks,
    // use them; plain variables would themselves be a data race.
    std::atomic<bool> done{false};
    std::atomic<int> readerFailures{0};
    std::atomic<long> reads{0};

    // Every method QML can call, as the GUI thread calls it. A method missing here would go
    // untested, so the list must cover all of them.
    const TorvakId::Raw probe = 0x01004000;
    // The keys must match Qt's normalised signatures exactly. The map keeps them sorted, which
    // lets the list built from it be compared directly with the sorted result of
    // qmlCallableMethods.
    const std::map<QByteArray, std::function<bool()>> callable{
        {"name(TorvakId::Raw)",
         [&] {
             return !manager.name(probe).isEmpty();
         }},
        {"variableName(TorvakId::Raw)",
         [&] {
             return !manager.variableName(probe).isEmpty();
         }},
        {"displayValue(TorvakId::Raw,QVariant,bool)",
         [&] {
             return !manager.displayValue(probe, QVariant(1.25), false).isEmpty();
         }},
        {"displayValue(TorvakId::Raw,QVariant)",
         [&] {
             return !manager.displayValue(probe, QVariant(1.25)).isEmpty();
         }},
        {"units(TorvakId::Raw)",
         [&] {
             return !manager.units(probe).isEmpty();
         }},
        {"decPlaces(TorvakId::Raw)",
         [&] {
             // The two calls may see different states of the channel, so each result has to be
             // within 0 to 7 by itself.
             return manager.decPlaces(probe) >= 0 && manager.decPlaces(probe) <= 7;
         }},
        {"value(TorvakId::Raw,double)",
         [&] {
             return manager.value(probe, 2.0) == 2.0;
         }},
        {"rawValue(TorvakId::Raw,double)",
         [&] {
             return manager.rawValue(probe, 3.0) == 3.0;
         }},
        {"accessLevel(TorvakId::Raw)",
         [&] {
             return manager.accessLevel(probe) == AccessLevel::Level::All;
         }},
        {"getPreferencesDatabaseAsBytes()",
         [&] {
             return manager.getPreferencesDatabaseAsBytes().isEmpty();
         }},
        {"setPreferencesDatabaseFromBytes(QByteArray)",
         [&] {
             // The setter returns nothing to check. The getter's entry still expects an empty
             // result on later passes, after this call has been made.
             manager.setPreferencesDatabaseFromBytes(QByteArray("x"));
             return true;
         }},
        {"exportEnabled(TorvakId::Raw)",
         [&] {
             return !manager.exportEnabled(probe);
         }},
    };
    QByteArrayList covered;
    for (const auto &entry : callable)
        covered.append(entry.first);
    QCOMPARE(qmlCallableMethods(*manager.metaObject()), covered);

    const QMetaObject &mo = *manager.metaObject();
    QList<QMetaProperty> properties;
    // Starting at the property offset takes only the properties that the manager's own class
    // declares. The fixed count makes the test fail when one is added or removed, so that the
    // change is noticed here.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        properties.append(mo.property(i));
    QCOMPARE(properties.size(), 15);
    const QList<TorvakId> hardCoded{0x01010A91, 0x01020A91};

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
            // Replaces the channels of log "a" while "b" is still registered: 0x01004000 is then
            // no longer in "a" but remains in "b".
            manager.populateFromLogFile(firstRewritten.get(), QStringLiteral("a"));
            manager.deleteLogChannels(QStringLiteral("a"));
            manager.registerUserChannels({{renamed, 0x11000002}});
            manager.removeUserChannel(user);
            manager.deleteLogChannels(QStringLiteral("b"));
            manager.removeUserChannel(0x11000002);
            // Puts the user id counter back, so that rounds do not build on the ids handed out
            // before.
            manager.setHighestUserId(0);
        }
        // Set only after the last round, so the reader overlaps with the worker's changes for as
        // long as there are any.
        done = true;
    });

    // The GUI thread's part: the queries QML and the bindings make, and every property QML
    // binds to, read through the meta-object as QML reads it.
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
                // The expected values hold for each queried id whether or not it is registered at
                // that moment: conversion leaves numbers unchanged, export is off and access is
                // open to all.
                if (manager.value(id, 2.0) != 2.0 || manager.rawValue(id, 3.0) != 3.0 ||
                    manager.exportEnabled(id) || manager.accessLevel(id) != AccessLevel::Level::All)
                    ++readerFailures;
                ++reads;
            }
            for (const auto &entry : callable) {
                if (!entry.second())
                    ++readerFailures;
            }
            for (const QMetaProperty &property : std::as_const(properties)) {
                if (!property.read(&manager).isValid())
                    ++readerFailures;
            }
            const ChannelIdToProperties all = manager.channelProperties();
            // Engine speed must be present even while no log is registered, since the database
            // supplies it as well.
            if (!all.contains(SessionChannels::EngineSpeed))
                ++readerFailures;
            const QList<TorvakId> allIds = manager.allIds();
            if (!isAscendingAndDistinct(allIds) || !allIds.contains(SessionChannels::EngineSpeed))
                ++readerFailures;
            // The list of ids logged in at least one log is expected to be empty even while the
            // worker has logs registered.
            if (manager.hardCodedIds() != hardCoded || manager.databaseIds().isEmpty() ||
                manager.units().isEmpty() || manager.enumChannels().isEmpty() ||
                manager.enumIntToText().isEmpty() || !manager.atLeastOneLogLoggedIds().isEmpty())
                ++readerFailures;
            if (!manager.channelsWithAvailableDataInAtLeastOneLog().contains(hardCoded.first()) ||
                !manager.channelsWithAvailableDataInSelectedLog().contains(hardCoded.first()))
                ++readerFailures;
            const FullPathAndFileNameToIdList specific = manager.allLogsSpecificlIds();
            for (const QList<TorvakId> &ids : specific) {
                if (!isAscendingAndDistinct(ids))
                    ++readerFailures;
            }
            // What these return depends on how far the worker has got, so the results are dropped;
            // the calls matter as concurrent reads.
            manager.allLogsLoggedlIds();
            manager.selectedLogLoggedIds();
            manager.selectedLogSpecificlIds();
            manager.userIds();
        } while (!done);
    });

    // Both joins come before the first check, because a failing QCOMPARE returns from the function
    // and destroying a thread that is still joinable ends the program.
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
