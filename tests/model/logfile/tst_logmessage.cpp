/*
 * Checks how a LogMessage is read from and written to its 18-byte record. makeRecord() lays out
 * the bytes independently of the class, so decoding and encoding are each compared with a second
 * description of the format rather than only with each other. Values are compared through bitsOf()
 * wherever NaN or the sign of zero matters. The failing cases matter as much as the good ones: a
 * refused read or write must leave the message or the buffer as it was.
 */
#include "logfile/logmessage.h"

#include <QTest>

#include <array>
#include <cmath>
#include <cstring>

using Record = std::array<uchar, LogMessage::recordSize>;

namespace {

// Compares doubles by representation: NaN is unequal to itself and -0.0 equals 0.0, so a
// comparison by value would miss a lost payload or sign.
quint64 bitsOf(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// AA | 40-bit time | 32-bit id | 64-bit value, all little-endian.
Record makeRecord(quint64 time, quint32 id, quint64 valueBits, uchar marker = 0xAA)
{
    Record r{};
    r[0] = marker;
    // Five bytes hold the time, so bits from 2^40 upwards are dropped here without notice; callers
    // stay below that.
    for (int i = 0; i < 5; ++i)
        r[1 + i] = uchar(time >> (8 * i));
    for (int i = 0; i < 4; ++i)
        r[6 + i] = uchar(id >> (8 * i));
    for (int i = 0; i < 8; ++i)
        r[10 + i] = uchar(valueBits >> (8 * i));
    return r;
}

} // namespace

class TestLogMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultMessageIsInvalidNaN()
    {
        const LogMessage m;
        QCOMPARE(m.time(), 0.0);
        QCOMPARE(m.id(), 0u);
        QCOMPARE(bitsOf(m.value()), 0x7FF8000000000000ull);
        QVERIFY(!m.isValid());
    }

    void decodesRecordLayout()
    {
        const Record r = makeRecord(123456789, 0x0102006A, bitsOf(-12.5));
        int result = 0;
        const LogMessage m(r.data(), result);
        // Success returns the number of bytes consumed: 1 marker + 5 time + 4 id + 8 value = 18.
        QCOMPARE(result, 18);
        QVERIFY(m.isValid());
        QCOMPARE(m.time(), 123456789.0);
        QCOMPARE(m.id(), 0x0102006Au);
        QCOMPARE(m.value(), -12.5);
        QCOMPARE(m.timeAndValue(), std::make_pair(123456789.0, -12.5));
    }

    void timestampByteFiveIsMostSignificant()
    {
        // The byte at index 5 is the top byte of the time: 0x80 · 2^32 + 1 = 549755813889. The
        // remaining bytes are zero.
        const uchar bytes[18] = {0xAA, 0x01, 0x00, 0x00, 0x00, 0x80};
        const LogMessage m(bytes);
        QCOMPARE(m.time(), 549755813889.0);
        QCOMPARE(recordTimestamp(bytes), 549755813889ull);
    }

    void missingMarker_data()
    {
        QTest::addColumn<bool>("nullPointer");
        QTest::newRow("wrong marker") << false;
        QTest::newRow("null pointer") << true;
    }

    void missingMarker()
    {
        QFETCH(bool, nullPointer);
        const Record bad = makeRecord(77, 5, bitsOf(1.0), 0xAB);
        const uchar *p = nullPointer ? nullptr : bad.data();

        int result = 0;
        const LogMessage fresh(p, result);
        QCOMPARE(result, -1);
        QVERIFY(!fresh.isValid());
        QCOMPARE(fresh.time(), 0.0);
        QCOMPARE(fresh.id(), 0u);
        QVERIFY(std::isnan(fresh.value()));
        QCOMPARE(recordTimestamp(p), 0ull);

        // A message reused for a bad record keeps everything it had, the valid flag included.
        const Record good = makeRecord(10, 20, bitsOf(30.0));
        // Unlike the fresh message above, which ends up invalid, this one was valid before the
        // failed read. Callers that reuse a message must therefore look at the result of
        // deserialize(), because isValid() still speaks of the previous record.
        LogMessage reused(good.data());
        QCOMPARE(reused.deserialize(p), -1);
        QVERIFY(reused.isValid());
        QCOMPARE(reused.time(), 10.0);
        QCOMPARE(reused.id(), 20u);
        QCOMPARE(reused.value(), 30.0);
    }

    void serializeNeedsWholeRecord()
    {
        const LogMessage m(42, 7, 1.5);
        // One byte longer than a record: the last byte must still be 0x55 after a successful
        // write, which shows that nothing is written past 18 bytes.
        std::array<uchar, 19> buffer;
        buffer.fill(0x55);
        QVERIFY(!m.serialize(buffer.data(), 17));
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0x55; }));

        QVERIFY(m.serialize(buffer.data(), 18));
        const Record expected = makeRecord(42, 7, bitsOf(1.5));
        QVERIFY(std::equal(expected.begin(), expected.end(), buffer.begin()));
        QCOMPARE(buffer[18], uchar(0x55));
    }

    void serializeTime_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("written");
        QTest::addColumn<quint64>("timestamp");
        const double limit = std::ldexp(1.0, 40);
        QTest::newRow("fraction truncated") << 1.9 << true << 1ull;
        QTest::newRow("zero") << 0.0 << true << 0ull;
        QTest::newRow("largest") << limit - 1 << true << (1ull << 40) - 1;
        // Truncation happens before the range matters: 2^40 - 0.5 becomes 2^40 - 1, which still
        // fits in 40 bits.
        QTest::newRow("just below limit") << limit - 0.5 << true << (1ull << 40) - 1;
        // Times a record cannot hold are refused rather than wrapped onto earlier times.
        QTest::newRow("2^40") << limit << false << 0ull;
        QTest::newRow("far beyond") << 1e30 << false << 0ull;
        QTest::newRow("negative") << -1.0 << false << 0ull;
        // Truncated, -0.5 would become 0 and look like a good time, so the sign has to be tested
        // before the conversion.
        QTest::newRow("negative fraction") << -0.5 << false << 0ull;
        QTest::newRow("NaN") << std::nan("") << false << 0ull;
        QTest::newRow("infinity") << HUGE_VAL << false << 0ull;
        QTest::newRow("minus infinity") << -HUGE_VAL << false << 0ull;
    }

    void serializeTime()
    {
        QFETCH(double, time);
        QFETCH(bool, written);
        QFETCH(quint64, timestamp);
        Record buffer;
        buffer.fill(0x55);
        QCOMPARE(LogMessage(time, 1, 2.0).serialize(buffer.data(), int(buffer.size())), written);
        if (written)
            QCOMPARE(recordTimestamp(buffer.data()), timestamp);
        else
            QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0x55; }));
    }

    void roundTripKeepsEveryBit_data()
    {
        QTest::addColumn<quint64>("valueBits");
        QTest::newRow("ordinary") << bitsOf(3.25);
        QTest::newRow("negative zero") << 0x8000000000000000ull;
        QTest::newRow("quiet NaN payload") << 0x7FF8DEADBEEF0001ull;
        QTest::newRow("signalling NaN payload") << 0x7FF0000000000123ull;
        QTest::newRow("infinity") << 0x7FF0000000000000ull;
        QTest::newRow("denormal") << 0x0000000000000001ull;
    }

    void roundTripKeepsEveryBit()
    {
        QFETCH(quint64, valueBits);
        // Time and id have all their bits set, so a field that was cut short or overlapped its
        // neighbour would show up in the comparison of whole records.
        const Record in = makeRecord((1ull << 40) - 1, 0xFFFFFFFF, valueBits);
        const LogMessage m(in.data());
        Record out{};
        QVERIFY(m.serialize(out.data(), int(out.size())));
        QCOMPARE(out, in);
        QCOMPARE(bitsOf(m.value()), valueBits);
    }

    void valueForMatchesAllBits()
    {
        const LogMessage m(100, 0x21000002, 4.0);
        QCOMPARE(m.valueFor(0x21000002), std::make_tuple(100.0, 4.0, true));
        const auto [time, value, matched] = m.valueFor(0x01000002); // event bit differs
        QVERIFY(!matched);
        QCOMPARE(bitsOf(time), 0x7FF8000000000000ull);
        QCOMPARE(bitsOf(value), 0x7FF8000000000000ull);
    }

    void invalidateKeepsFields()
    {
        LogMessage m(5, 6, 7);
        m.invalidate();
        QVERIFY(!m.isValid());
        QCOMPARE(m.time(), 5.0);
        QCOMPARE(m.id(), 6u);
        QCOMPARE(m.value(), 7.0);
    }
};

QTEST_APPLESS_MAIN(TestLogMessage)
#include "tst_logmessage.moc"
