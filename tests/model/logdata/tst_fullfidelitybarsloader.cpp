#include "logdata/fullfidelitybarsloader.h"
#include "logdata/mathchannels.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const double NaN = qQNaN();
// A at 10, 20, 30 and 40 µs; B every millisecond to 5 ms; C every 2 ms; an event.
constexpr quint32 A = 0x01000064, B = 0x01000065, C = 0x01000066, Event = 0x21010A82;
// Listed, but without a message in the log; and a math channel.
constexpr quint32 Silent = 0x01000099, Math = 0x11000001;

QList<LogMessage> fixtureRecords()
{
    return LogFixtures::merged({LogFixtures::series(A, 10, 10, 4),
                                LogFixtures::series(B, 0, 1000, 6),
                                LogFixtures::series(C, 0, 2000, 3),
                                {LogMessage(2500, Event, 1)}});
}

QList<double> timesOf(const SharedBars &bars)
{
    QList<double> times;
    for (const SimpleResult &p : bars->constFirst().points)
        times.append(p.x);
    return times;
}

const char skipped[] = "FullFidelityBarsLoader::reloadChannelsFromLogFile skipped (inspector "
                       "already populated) for %1 channels";

void expectSkipped(int channels)
{
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QString::fromLatin1(skipped).arg(channels)));
}

void expectRead(int channels)
{
    QTest::ignoreMessage(
        QtDebugMsg,
        QRegularExpression(
            QStringLiteral("^FullFidelityBarsLoader::reloadChannelsFromLogFile took \\d+ ms for "
                           "%1 channels$")
                .arg(channels)));
}

} // namespace

class TestFullFidelityBarsLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    MathChannels m_math;
    int m_logs = 0;

    // A log of the fixture records, opened with the loader as the opener gives it: announced
    // before the open and swept by it.
    std::shared_ptr<LogFile> openWith(FullFidelityBarsLoader *loader)
    {
        auto log = std::make_shared<LogFile>();
        if (loader)
            loader->set_logFile(log);
        const QString path = m_dir.filePath(QStringLiteral("%1.qlo").arg(++m_logs));
        QList<LogMessageSweepInspector *> inspectors;
        if (loader)
            inspectors.append(loader);
        if (LogFixtures::openLog(*log, path, fixtureRecords(), inspectors) != 0)
            return nullptr;
        return log;
    }

private Q_SLOTS:
    void properties()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        QSignalSpy ids(&loader, &FullFidelityBarsLoader::fullFidelityIdsChanged);
        QSignalSpy data(&loader, &FullFidelityBarsLoader::fullFidelityDataChanged);
        QVERIFY(!loader.logFile());
        QVERIFY(loader.set_fullFidelityIds({A, B}));
        QVERIFY(!loader.set_fullFidelityIds({A, B}));
        QVERIFY(loader.set_fullFidelityIds({B, A})); // another order is another list
        QCOMPARE(ids.size(), 2);
        // Without a log every listed channel has an empty list, and the store is announced.
        QCOMPARE(data.size(), 2);
        const ChannelIDToSimpleResults store = loader.fullFidelityData();
        QCOMPARE(store.keys(), (QList<TorvakId>{A, B}));
        QVERIFY(store.value(A).isEmpty());

        const QMetaObject *meta = loader.metaObject();
        QCOMPARE(meta->indexOfSignal("logFileChanged(SharedLogFile)") <
                     meta->indexOfSignal("fullFidelityIdsChanged(QList<TorvakId>)"),
                 true);
        QVERIFY(!meta->property(meta->indexOfProperty("fullFidelityData")).isWritable());
    }

    // Channels listed before the open come from its sweep; removing or reordering them reads
    // nothing.
    void sweepFillsListedChannels()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, C});
        const auto log = openWith(&loader);
        QVERIFY(log);
        const ChannelIDToSimpleResults store = loader.fullFidelityData();
        QCOMPARE(store.keys(), (QList<TorvakId>{A, C}));
        QCOMPARE(store.value(A), (QList<SimpleResult>{{10, 0}, {20, 1}, {30, 2}, {40, 3}}));
        QCOMPARE(store.value(C).size(), 3);
        // 16 bytes a sample, with nothing spare.
        QCOMPARE(loader.sampleBytes(), 7 * 16);

        QSignalSpy data(&loader, &FullFidelityBarsLoader::fullFidelityDataChanged);
        expectSkipped(2);
        loader.set_fullFidelityIds({C, A});
        expectSkipped(1);
        loader.set_fullFidelityIds({C});
        QCOMPARE(data.size(), 2);
        QCOMPARE(data.constLast().at(0).value<ChannelIDToSimpleResults>().keys(),
                 QList<TorvakId>{C});
    }

    // Adding a channel reads that channel only: the samples already held stay as they are.
    void addingAChannelReadsOnlyIt()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, C});
        const auto log = openWith(&loader);
        const SimpleResult *heldA = loader.fullFidelityData().value(A).constData();

        expectRead(1);
        loader.set_fullFidelityIds({A, C, B});
        const ChannelIDToSimpleResults store = loader.fullFidelityData();
        QCOMPARE(store.value(B).size(), 6);
        QCOMPARE(store.value(B).constLast(), (SimpleResult{5000, 5}));
        QCOMPARE(store.value(A).constData(), heldA);
        QCOMPARE(loader.sampleBytes(), 13 * 16);

        // An event channel is found with its flag.
        expectRead(1);
        loader.set_fullFidelityIds({A, C, B, Event});
        QCOMPARE(loader.fullFidelityData().value(Event), (QList<SimpleResult>{{2500, 1}}));
    }

    // A listed channel the log has no message of is as held as any other: it does not make
    // every later change of the list a full reload.
    void channelWithoutMessages()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, Silent});
        const auto log = openWith(&loader);
        QVERIFY(loader.fullFidelityData().value(Silent).isEmpty());
        expectSkipped(2);
        loader.set_fullFidelityIds({Silent, A});
        expectRead(1);
        loader.set_fullFidelityIds({Silent, A, B});
        expectSkipped(3);
        loader.set_fullFidelityIds({B, Silent, A});

        // Listed later, it needs no pass over the log either.
        expectSkipped(2);
        loader.set_fullFidelityIds({B, TorvakId(0x010000AA)});
    }

    void mathChannels()
    {
        m_math.setValues({{TorvakId(Math), {{15, 1}, {25, 2}}}, {TorvakId(B), {{1, 99}}}});
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, Math});
        const auto log = openWith(&loader);
        QVERIFY(loader.fullFidelityData().value(Math).isEmpty()); // the sweep has none of it
        QSignalSpy data(&loader, &FullFidelityBarsLoader::fullFidelityDataChanged);
        loader.addAllMathChannelValues();
        QCOMPARE(data.size(), 1);
        QCOMPARE(loader.fullFidelityData().value(Math).constData(),
                 m_math.values().value(Math).constData());
        loader.addAllMathChannelValues(false);
        QCOMPARE(data.size(), 1);

        // A listed channel that the math store does not list keeps the log's samples; one it
        // lists takes the math samples whenever the list changes.
        expectRead(1);
        loader.set_fullFidelityIds({A, Math, B});
        QCOMPARE(loader.fullFidelityData().value(B), (QList<SimpleResult>{{1, 99}}));
        QCOMPARE(loader.fullFidelityData().value(A).size(), 4);
        m_math.setValues({});
    }

    // A recomputation in which a formula yields nothing for this log (an input the log lacks,
    // an error brought in by an edit) empties its channel: the old samples are not drawn on.
    // The log's own channels keep theirs.
    void mathChannelWithoutNewValues()
    {
        m_math.setValues({{TorvakId(Math), {{15, 1}, {25, 2}}}});
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, Math});
        const auto log = openWith(&loader);
        loader.addAllMathChannelValues();
        QCOMPARE(loader.fullFidelityData().value(Math).size(), 2);
        QVERIFY(loader.barsInInterval(0, 40).value(Math));

        m_math.setValues({});
        QSignalSpy data(&loader, &FullFidelityBarsLoader::fullFidelityDataChanged);
        loader.addAllMathChannelValues();
        QCOMPARE(data.size(), 1);
        const ChannelIDToSimpleResults store = loader.fullFidelityData();
        QCOMPARE(store.keys(), (QList<TorvakId>{A, Math}));
        QVERIFY(store.value(Math).isEmpty());
        QCOMPARE(store.value(A).size(), 4);
        QVERIFY(!loader.barsInInterval(0, 40).value(Math));
    }

    void intervals_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QList<double>>("times");

        QTest::newRow("(15, 35)") << 15.0 << 35.0 << false << QList<double>{10, 20, 30};
        QTest::newRow("(20, 40)") << 20.0 << 40.0 << false << QList<double>{20, 30, 40};
        QTest::newRow("(5, 25)") << 5.0 << 25.0 << false << QList<double>{10, 20};
        QTest::newRow("(1, 5): a bar without points") << 1.0 << 5.0 << false << QList<double>{};
        QTest::newRow("(45, 50)") << 45.0 << 50.0 << true << QList<double>{};
        QTest::newRow("from equal to to") << 20.0 << 20.0 << true << QList<double>{};
        QTest::newRow("reversed") << 30.0 << 20.0 << true << QList<double>{};
        QTest::newRow("NaN from") << NaN << 30.0 << true << QList<double>{};
        QTest::newRow("NaN to") << 10.0 << NaN << true << QList<double>{};
    }

    void intervals()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, isNull);
        QFETCH(QList<double>, times);

        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A, Silent});
        const auto log = openWith(&loader);
        const SharedBars bars = loader.channelBarsInInterval(from, to, A);
        QCOMPARE(!bars, isNull);
        if (bars) {
            QCOMPARE(bars->size(), 1);
            QCOMPARE(timesOf(bars), times);
        }
        // One entry per listed channel; null where the channel has nothing after `from`, and
        // for a channel the store does not hold.
        const ChannelIDToSharedBars all = loader.barsInInterval(from, to);
        QCOMPARE(all.keys(), (QList<TorvakId>{A, Silent}));
        QVERIFY(!all.value(Silent));
        QCOMPARE(!all.value(A), isNull);
        QVERIFY(!loader.channelBarsInInterval(0, 100, B));
    }

    // A store read from one log is not taken for another's; a closed log is not read.
    void logChanges()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A});
        auto first = openWith(&loader);
        QCOMPARE(loader.fullFidelityData().value(A).size(), 4);

        // A second log the loader did not sweep: the next change reads everything from it.
        auto second = openWith(nullptr);
        QVERIFY(loader.set_logFile(second));
        expectRead(2);
        loader.set_fullFidelityIds({A, B});
        QCOMPARE(loader.fullFidelityData().value(A).size(), 4);

        // Closed: the loader no longer has it, and a change of the list reads nothing.
        second.reset();
        first.reset();
        QVERIFY(!loader.logFile());
        loader.set_fullFidelityIds({B});
        QVERIFY(loader.fullFidelityData().value(B).isEmpty());
    }

    // A sweep that stops early (no finish) leaves the samples it collected.
    void sweepWithoutFinish()
    {
        FullFidelityBarsLoader loader(nullptr, &m_math);
        loader.set_fullFidelityIds({A});
        loader.reset();
        loader.inspect(LogMessage(10, A, 1), nullptr);
        loader.inspect(LogMessage(11, B, 2), nullptr);
        QCOMPARE(loader.fullFidelityData().value(A), (QList<SimpleResult>{{10, 1}}));
        QCOMPARE(timesOf(loader.channelBarsInInterval(0, 20, A)), QList<double>{10});
    }
};

QTEST_GUILESS_MAIN(TestFullFidelityBarsLoader)
#include "tst_fullfidelitybarsloader.moc"
