/*
 * Checks that walking a LogFileQuery yields the records whose time lies between two inclusive
 * bounds and whose id or filter matches, in log order and up to a limit. initTestCase() writes one
 * device log from merged series and opens it in m_log. The slots after it build their queries on
 * that shared log and leave it as it is, so its times and counts fix what they expect. collect()
 * turns a walk into plain lists of times and ids.
 */
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "support/logfixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace LogFixtures;

namespace {

constexpr quint32 A = 0x01000064, B = 0x0101006A, Event = 0x21000064;

struct Delivered
{
    QList<double> times;
    QList<quint32> ids;
};

// Begins a new walk at each call, so collecting the same query twice walks it twice;
// secondWalkRestartsTheLimit() depends on that.
Delivered collect(LogFileQuery &query)
{
    Delivered d;
    for (auto it = query.begin(); it != query.end(); ++it) {
        d.times.append(it->time());
        d.ids.append(it->id());
    }
    return d;
}

} // namespace

// Channel A every 1000 µs from 10,000 µs; B at 10,500 + k·2000 µs; two A records share
// 20,000 µs (the second one with value 100), and an event with A's base id shares 30,000 µs.
class TestLogFileQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LogFile m_log;

private Q_SLOTS:
    void initTestCase()
    {
        // Forty-one records 1000 µs apart end at 10,000 + 40 · 1000 = 50,000 µs, the last
        // timestamp checked below. Index 10 holds 20,000 µs, so inserting the twin at 11 keeps the
        // list in time order.
        QList<LogMessage> a = series(A, 10'000, 1000, 41);
        a.insert(11, LogMessage(20'000, A, 100));
        const QList<LogMessage> all =
            merged({a, series(B, 10'500, 2000, 20), {LogMessage(30'000, Event, 1)}});
        const QString file = m_dir.filePath(QStringLiteral("query.qlo"));
        QVERIFY(writeDeviceLog(file, all));
        QCOMPARE(m_log.open(file), LogOpenError::NoError);
        QCOMPARE(m_log.firstRecordTimestamp(), 10'000ull);
        QCOMPARE(m_log.lastRecordTimestamp(), 50'000ull);
    }

    void ranges_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<QList<double>>("times");

        // A limit of 0 means no limit: 14,000 to 17,000 gives four records, one on each bound.
        QTest::newRow("inside") << 14'000.0 << 17'000.0 << quint64(0)
                                << QList<double>{14'000, 15'000, 16'000, 17'000};
        QTest::newRow("between records")
            << 14'500.0 << 16'000.0 << quint64(0) << QList<double>{15'000, 16'000};
        // A range starting before the log starts at its first record.
        QTest::newRow("from before the log")
            << 0.0 << 12'000.0 << quint64(0) << QList<double>{10'000, 11'000, 12'000};
        QTest::newRow("negative from")
            << -5e6 << 11'000.0 << quint64(0) << QList<double>{10'000, 11'000};
        QTest::newRow("to after the log")
            << 49'000.0 << 1e12 << quint64(0) << QList<double>{49'000, 50'000};
        QTest::newRow("one instant, two records")
            << 20'000.0 << 20'000.0 << quint64(0) << QList<double>{20'000, 20'000};
        QTest::newRow("limit 1") << 12'000.0 << 1e9 << quint64(1) << QList<double>{12'000};
        QTest::newRow("limit 3") << 12'000.0 << 1e9 << quint64(3)
                                 << QList<double>{12'000, 13'000, 14'000};
        // Reversed bounds and a NaN bound both make an empty walk.
        QTest::newRow("from after to") << 20'000.0 << 10'000.0 << quint64(0) << QList<double>{};
        QTest::newRow("NaN bound") << std::nan("") << 10'000.0 << quint64(0) << QList<double>{};
        QTest::newRow("after the log") << 60'000.0 << 70'000.0 << quint64(0) << QList<double>{};
        QTest::newRow("infinite range") << HUGE_VAL << HUGE_VAL << quint64(0) << QList<double>{};
        QTest::newRow("whole line")
            << -HUGE_VAL << HUGE_VAL << quint64(2) << QList<double>{10'000, 11'000};
    }

    void ranges()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(quint64, limit);
        QFETCH(QList<double>, times);
        LogFileQuery query(&m_log, from, to, A, limit);
        QCOMPARE(collect(query).times, times);
    }

    void idFilterMatchesAllBits()
    {
        // Event and A differ in a single bit, 0x20000000. A comparison that ignored it would
        // return the 42 records of A as well.
        LogFileQuery events(&m_log, 0, 1e9, Event);
        QCOMPARE(collect(events).times, QList<double>{30'000});
        LogFileQuery b(&m_log, 0, 1e9, B);
        QCOMPARE(collect(b).times.size(), 20);
    }

    void filterAndOrder()
    {
        LogFileQuery both(&m_log, 10'000, 13'000,
                          [](const LogMessage &m) { return m.id() == A || m.id() == B; });
        const Delivered d = collect(both);
        QCOMPARE(d.times, (QList<double>{10'000, 10'500, 11'000, 12'000, 12'500, 13'000}));
        QCOMPARE(d.ids, (QList<quint32>{A, B, A, A, B, A}));

        // A default-constructed filter selects nothing, so begin() already equals end().
        LogFileQuery none(&m_log, 0, 1e9, LogFileQuery::Filter());
        QVERIFY(none.begin() == none.end());
    }

    // Walking a query again starts the limit afresh.
    void secondWalkRestartsTheLimit()
    {
        LogFileQuery query(&m_log, 12'000, 1e9, A, 2);
        QCOMPARE(collect(query).times, (QList<double>{12'000, 13'000}));
        QCOMPARE(collect(query).times, (QList<double>{12'000, 13'000}));
    }
};

QTEST_GUILESS_MAIN(TestLogFileQuery)
#include "tst_logfilequery.moc"
