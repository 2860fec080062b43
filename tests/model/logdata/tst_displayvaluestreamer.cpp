/*
 * Tests how DisplayValueStreamer picks its target address and packs channel values into UDP
 * datagrams. One listener socket, bound to the IPv4 loopback for the whole run, receives what the
 * streamers send. The target comes from an environment variable that is set before each test, so a
 * test wanting another target must change it before constructing its streamer. Tests then send a
 * map of values, drain the listener and check the raw bytes or the parsed records.
 */
#include "logdata/displayvaluestreamer.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char target[] = "QUINTREL_STREAMING_TARGET";

// `count` values with ids 0x01000001 upwards, the value of each its index.
QMap<TorvakId, double> values(int count)
{
    QMap<TorvakId, double> map;
    for (int i = 0; i < count; ++i)
        map.insert(0x01000001 + quint32(i), i);
    return map;
}

struct Record
{
    quint32 id;
    // Kept as raw bits because comparing doubles would fail for equal NaNs and would not tell -0.0
    // from 0.0.
    quint64 valueBits;
};

// A datagram read back field by field, as a listener would.
QList<Record> parse(const QByteArray &datagram)
{
    QList<Record> records;
    const auto *p = reinterpret_cast<const uchar *>(datagram.constData());
    // Records start after the one leading byte and take 12 bytes each, 4 of id and 8 of value. A
    // 13-byte datagram gives one record; a trailing partial record is ignored.
    for (qsizetype at = 1; at + 12 <= datagram.size(); at += 12)
        records.append(
            {qFromLittleEndian<quint32>(p + at), qFromLittleEndian<quint64>(p + at + 4)});
    return records;
}

} // namespace

class TestDisplayValueStreamer : public QObject
{
    Q_OBJECT

    QUdpSocket m_listener;

    // Every datagram that arrives until none has come for a short while.
    QList<QByteArray> received()
    {
        QList<QByteArray> datagrams;
        // The 300 ms wait starts afresh after each batch, so a test that expects nothing still
        // waits it out once.
        while (m_listener.hasPendingDatagrams() || m_listener.waitForReadyRead(300)) {
            while (m_listener.hasPendingDatagrams())
                datagrams.append(m_listener.receiveDatagram().data());
        }
        return datagrams;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here stops the whole run, since Qt Test skips the test functions when
        // initTestCase fails.
        QVERIFY2(m_listener.bind(QHostAddress::LocalHost, DisplayValueStreamer::port),
                 qPrintable(m_listener.errorString()));
    }

    // Runs before every test function and data row, so a target left by an earlier one doesn't
    // carry over. It must be IPv4 to reach the listener; the unset default is the IPv6 loopback.
    void init() { qputenv(target, "127.0.0.1"); }

    void cleanupTestCase() { qunsetenv(target); }

    void targets_data()
    {
        QTest::addColumn<QByteArray>("value"); // null: unset
        QTest::addColumn<QHostAddress>("address");
        QTest::newRow("unset") << QByteArray() << QHostAddress(QHostAddress::LocalHostIPv6);
        QTest::newRow("empty") << QByteArray("") << QHostAddress(QHostAddress::LocalHostIPv6);
        QTest::newRow("IPv4") << QByteArray("192.168.1.20") << QHostAddress("192.168.1.20");
        QTest::newRow("IPv6") << QByteArray("fe80::1") << QHostAddress("fe80::1");
    }

    void targets()
    {
        QFETCH(QByteArray, value);
        QFETCH(QHostAddress, address);
        // Tests for null, not empty: QByteArray("") is not null, so the "empty" row goes through
        // qputenv.
        if (value.isNull())
            qunsetenv(target);
        else
            qputenv(target, value);
        QCOMPARE(DisplayValueStreamer().targetAddress(), address);
    }

    // A host name or a typo is said once, when the streamer is made; sends then stay quiet.
    void unusableTargetIsReportedOnce()
    {
        qputenv(target, "localhost");
        // Must precede the constructor, which gives the warning; the test fails if the message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "QUINTREL_STREAMING_TARGET.*localhost")));
        DisplayValueStreamer streamer;
        QVERIFY(streamer.targetAddress().isNull());
        // Set only after construction, so that any warning from the two sends fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        streamer.sendValues(values(3));
        streamer.sendValues(values(1));
        QVERIFY(received().isEmpty());
    }

    void datagramSizes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("1") << 1 << QList<int>{13};
        QTest::newRow("41") << 41 << QList<int>{493};
        // The size is 1 + 12 * count up to 42 values: 1 + 504 = 505. The 43rd value starts a
        // second datagram of 13 bytes, while 84 values fill two exactly, with no empty third.
        QTest::newRow("42") << 42 << QList<int>{505};
        QTest::newRow("43") << 43 << QList<int>{505, 13};
        QTest::newRow("84") << 84 << QList<int>{505, 505};
    }

    void datagramSizes()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);
        DisplayValueStreamer streamer;
        streamer.sendValues(values(count));
        const QList<QByteArray> datagrams = received();
        QList<int> got;
        QList<quint32> ids;
        for (const QByteArray &d : datagrams) {
            got.append(int(d.size()));
            QCOMPARE(d.at(0), char(1));
            for (const Record &r : parse(d))
                ids.append(r.id);
        }
        // Ids are gathered across datagrams, so the order check also covers the split. A wrong
        // count returns here, before constFirst() could run on an empty list.
        QCOMPARE(got, sizes);
        // Every value once, in ascending id.
        QCOMPARE(ids.size(), count);
        QVERIFY(std::is_sorted(ids.cbegin(), ids.cend()));
        QCOMPARE(ids.constFirst(), 0x01000001u);
    }

    void bytes()
    {
        DisplayValueStreamer streamer;
        streamer.sendValues({{0x10203, 1.0}});
        // The leading 01, then the id 0x00010203 as 03 02 01 00, then 1.0 (0x3FF0000000000000),
        // both little-endian.
        QCOMPARE(received(), QList<QByteArray>{QByteArray::fromHex("0103020100000000000000f03f")});
    }

    // Flags and NaN payloads go out exactly as they are.
    void bitsAreKept()
    {
        const quint64 nanBits = 0x7FF8000000000123ull;
        double nan;
        std::memcpy(&nan, &nanBits, sizeof nan);
        const quint32 event = 0x21010A82;
        DisplayValueStreamer streamer;
        // Listed with the larger id first; the map sorts by id, so 0x01000090 is expected as the
        // first record.
        streamer.sendValues({{event, nan}, {0x01000090, -0.0}});
        const QList<QByteArray> datagrams = received();
        QCOMPARE(datagrams.size(), 1);
        const QList<Record> records = parse(datagrams[0]);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].id, 0x01000090u);
        QCOMPARE(records[0].valueBits, 0x8000000000000000ull);
        QCOMPARE(records[1].id, event);
        QCOMPARE(records[1].valueBits, nanBits);
    }

    void emptyMapSendsNothing()
    {
        DisplayValueStreamer streamer;
        streamer.sendValues({});
        QVERIFY(received().isEmpty());
        // Checks the packing itself too: no values give no datagram, not one holding just the
        // leading byte.
        QVERIFY(DisplayValueStreamer::datagrams({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDisplayValueStreamer)
#include "tst_displayvaluestreamer.moc"
