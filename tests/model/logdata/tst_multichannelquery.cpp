#include "logdata/channelidset.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

using namespace LogFixtures;

namespace {

constexpr quint32 A = 0x01000064, B = 0x0101006A, C = 0x01000072;
// An event channel, and the same id without the event flag.
constexpr quint32 Event = 0x21000099, EventWithoutFlag = 0x01000099;

using Walk = QList<std::pair<quint32, double>>; // (id, time) in the order handed out

Walk drain(MultiChannelQuery &query)
{
    Walk walk;
    while (const auto s = query.next())
        walk.append({s->first.raw(), s->second.x});
    return walk;
}

} // namespace

Q_DECLARE_METATYPE(Walk)

// A every 1000 µs from 10,000 to 50,000 µs (values 0 to 40); B at 10,500 + k·2000 µs; C once at
// 20,000 µs, written after A's record of that time; an event at 30,000 µs.
class TestMultiChannelQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LogFile m_log;

private Q_SLOTS:
    void initTestCase()
    {
        const QList<LogMessage> records = merged({series(A, 10'000, 1000, 41),
                                                  series(B, 10'500, 2000, 20),
                                                  {LogMessage(20'000, C, 7)},
                                                  {LogMessage(30'000, Event, 1)}});
        QCOMPARE(openLog(m_log, m_dir.filePath(QStringLiteral("q.qlo")), records), 0);
        QCOMPARE(m_log.lastRecordTimestamp(), 50'000ull);
    }

    void walks_data()
    {
        QTest::addColumn<QList<TorvakId>>("ids");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<Walk>("walk");

        Walk everyA;
        for (int i = 0; i <= 40; ++i)
            everyA.append({A, 10'000.0 + 1000 * i});
        QTest::newRow("one channel, first to last")
            << QList<TorvakId>{A} << 10'000.0 << 50'000.0 << everyA;
        QTest::newRow("two channels interleave as in the file")
            << QList<TorvakId>{B, A} << 10'000.0 << 13'000.0
            << Walk{{A, 10'000}, {B, 10'500}, {A, 11'000}, {A, 12'000}, {B, 12'500}, {A, 13'000}};
        QTest::newRow("equal times keep file order")
            << QList<TorvakId>{C, A} << 19'500.0 << 20'000.0 << Walk{{A, 20'000}, {C, 20'000}};
        QTest::newRow("both ends included") << QList<TorvakId>{A} << 12'000.0 << 14'000.0
                                            << Walk{{A, 12'000}, {A, 13'000}, {A, 14'000}};
        QTest::newRow("begins before the log")
            << QList<TorvakId>{A} << -1e6 << 11'000.0 << Walk{{A, 10'000}, {A, 11'000}};
        QTest::newRow("begins at the last message")
            << QList<TorvakId>{A} << 50'000.0 << 50'000.0 << Walk{{A, 50'000}};
        QTest::newRow("ends beyond the log")
            << QList<TorvakId>{A} << 49'000.0 << 1e12 << Walk{{A, 49'000}, {A, 50'000}};
        QTest::newRow("from after to") << QList<TorvakId>{A} << 20'000.0 << 10'000.0 << Walk{};
        QTest::newRow("after the log") << QList<TorvakId>{A} << 60'000.0 << 70'000.0 << Walk{};
        QTest::newRow("no channels") << QList<TorvakId>{} << 0.0 << 1e9 << Walk{};
        QTest::newRow("channels not in the log")
            << QList<TorvakId>{0x01000001, 0x01000002} << 0.0 << 1e9 << Walk{};
        QTest::newRow("event with its flag")
            << QList<TorvakId>{Event} << 0.0 << 1e9 << Walk{{Event, 30'000}};
        QTest::newRow("event without its flag")
            << QList<TorvakId>{EventWithoutFlag} << 0.0 << 1e9 << Walk{};
        QTest::newRow("NaN from") << QList<TorvakId>{A} << qQNaN() << 20'000.0 << Walk{};
        QTest::newRow("NaN to") << QList<TorvakId>{A} << 10'000.0 << qQNaN() << Walk{};
    }

    void walks()
    {
        QFETCH(QList<TorvakId>, ids);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(Walk, walk);
        MultiChannelQuery query(ids, &m_log, from, to);
        QCOMPARE(drain(query), walk);
        // Over is over.
        QVERIFY(!query.next());
        QVERIFY(!query.next());
    }

    // Few channels of many are read through the channel index, many through the forward
    // pass: either way the same messages in the same order as a walk of the whole log, equal
    // times included.
    void indexAndPassAgreeWithAWalk()
    {
        std::mt19937 random(7);
        QList<QList<LogMessage>> channels;
        for (quint32 c = 0; c < 24; ++c) {
            // Rates from every 100 µs to every 5 ms, some on the same ticks as others.
            const double spacing = 100.0 * (1 + c % 6) * (1 + c / 12 * 9);
            channels.append(series(0x01000100 + c, 1000 + 100 * (c % 3), spacing, 2000));
        }
        LogFile log;
        QCOMPARE(openLog(log, m_dir.filePath(QStringLiteral("many.qlo")), merged(channels)), 0);
        const QList<LogMessage> all = walk(log);
        const double first = double(log.firstRecordTimestamp());
        const double last = double(log.lastRecordTimestamp());
        std::uniform_int_distribution<int> channel(0, 23), count(1, 24);
        std::uniform_real_distribution<double> time(first - 1000, last + 1000);
        for (int round = 0; round < 60; ++round) {
            QList<TorvakId> ids;
            for (int n = round % 3 == 0 ? count(random) : 1 + round % 3; n > 0; --n)
                ids.append(TorvakId(0x01000100 + quint32(channel(random))));
            double from = time(random), to = time(random);
            if (round % 5 == 0)
                std::swap(from, to);
            Walk expected;
            for (const LogMessage &m : all) {
                if (ids.contains(TorvakId(m.id())) && m.time() >= std::max(from, first) &&
                    m.time() <= std::min(to, last))
                    expected.append({m.id(), m.time()});
            }
            MultiChannelQuery query(ids, &log, from, to);
            QCOMPARE(drain(query), expected);
        }
    }

    void valuesComeWithTheirTimes()
    {
        MultiChannelQuery query(QList<TorvakId>{A, C}, &m_log, 19'000, 20'000);
        QList<SimpleResult> samples;
        while (const auto s = query.next())
            samples.append(s->second);
        QCOMPARE(samples, (QList<SimpleResult>{{19'000, 9}, {20'000, 10}, {20'000, 7}}));
    }

    void setFormMatchesListForm()
    {
        const QSet<TorvakId> ids{A, B, C, Event};
        MultiChannelQuery fromSet(ids, &m_log, 15'000, 35'000);
        MultiChannelQuery fromList(ids.values(), &m_log, 15'000, 35'000);
        const Walk walk = drain(fromList);
        QCOMPARE(walk.size(), 21 + 10 + 1 + 1);
        QCOMPARE(drain(fromSet), walk);
    }

    // The bounds of the time bucket of a time outside the log are NaN: a query over them,
    // as the cursor measurements make one, reads nothing.
    void bucketOutsideTheLogReadsNothing()
    {
        const TimeBucketRange bucket = m_log.timeBucket(60'000);
        QCOMPARE(bucket.index, -1);
        MultiChannelQuery query(QList<TorvakId>{A, B}, &m_log, bucket.bucketStart,
                                bucket.bucketEnd);
        QVERIFY(!query.next());
    }

    // The membership test of the walk, against QSet, with the ids at the ends of the range
    // (the free-slot marker must move out of the way) and many that collide.
    void channelIdSet()
    {
        std::mt19937 random(3);
        QList<TorvakId> many;
        for (int i = 0; i < 1000; ++i)
            many.append(random() & 0x2100FFFF);
        const QList<QList<TorvakId>> sets{{}, {0}, {A, A, B}, {0xFFFFFFFF, 0xFFFFFFFE, 0, 1}, many};
        for (const QList<TorvakId> &ids : sets) {
            const ChannelIdSet set(ids);
            const QSet<TorvakId> reference(ids.cbegin(), ids.cend());
            QCOMPARE(set.size(), reference.size());
            QList<quint32> probes{0, 1, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, A, B, C};
            for (int i = 0; i < 2000; ++i)
                probes.append(random() & 0x2100FFFF);
            for (quint32 raw : probes)
                QVERIFY2(set.contains(raw) == reference.contains(raw),
                         qPrintable(QString::number(raw)));
        }
        QVERIFY(!ChannelIdSet().contains(0xFFFFFFFF));
    }

    void nullLogReadsNothing()
    {
        MultiChannelQuery query(QList<TorvakId>{A}, nullptr, 0, 1e9);
        QVERIFY(!query.next());
        QVERIFY(!query.next());
    }
};

QTEST_GUILESS_MAIN(TestMultiChannelQuery)
#include "tst_multichannelquery.moc"
