// Block-compressed recordings: records written by the sample-data writer read back in order,
// and damaged blocks and records end the iteration without a read outside the data.

#include "allocationprobe.h"
#include "service/log22.h"
#include "sessiongen/log22writer.h"
#include "sessiongen/sessionsimulator.h"

#include <QByteArray>
#include <QMetaType>
#include <QTest>
#include <QtEndian>

#include <lz4.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct Expected
{
    quint32 timestamp;
    QList<quint32> ids;
    QList<double> values;
};

const QList<Expected> sampleRecords = {
    {1000, {5, 6, 0x12345678}, {1.5, -2.25, 1e300}},
    {1001, {}, {}},
    {1005, {5}, {std::nan("")}},
    {0xffffffff, {6, 5}, {0.0, -0.0}},
};

QByteArray sampleBlock(quint8 headerByte = 0)
{
    Log22Writer writer;
    for (const Expected &r : sampleRecords)
        writer.addRecord(r.timestamp, r.ids, r.values);
    return writer.block(headerByte);
}

// Reads every record that `log` hands out from its current position.
QList<Expected> readAll(log22::Log &log)
{
    QList<Expected> records;
    while (const log22::Record *record = log.next()) {
        Expected e{record->timestamp, {}, {}};
        for (const log22::Record::Entry &entry : record->entries) {
            e.ids.append(entry.channelId);
            e.values.append(entry.value);
        }
        records.append(e);
        if (records.size() > 100000)
            break; // a reader that never ends would otherwise hang the test
    }
    return records;
}

// Values compare bit for bit, so NaN and -0.0 count as themselves.
bool sameRecords(const QList<Expected> &a, const QList<Expected> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].timestamp != b[i].timestamp || a[i].ids != b[i].ids ||
            a[i].values.size() != b[i].values.size())
            return false;
        for (qsizetype j = 0; j < a[i].values.size(); ++j) {
            if (std::memcmp(&a[i].values[j], &b[i].values[j], sizeof(double)) != 0)
                return false;
        }
    }
    return true;
}

QByteArray withStoredSize(QByteArray block, quint32 size)
{
    qToLittleEndian<quint32>(size, reinterpret_cast<uchar *>(block.data()) + 5);
    return block;
}

} // namespace

class TestLog22 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsRecordsInOrder()
    {
        const QByteArray block = sampleBlock(0x42);
        QCOMPARE(block.left(4), QByteArray::fromHex("beefcafe"));
        log22::Log log(block);
        QVERIFY(!log.isValid());
        QCOMPARE(log.decompressedSize(), 0);
        QCOMPARE(log.headerByte(), quint8(0x42));

        QVERIFY(sameRecords(readAll(log), sampleRecords));
        QVERIFY(log.isValid());
        QCOMPARE(log.decompressedSize(), 7 * 4 + 12 * 6);
        QCOMPARE(log.position(), 7 * 4 + 12 * 6);
        QCOMPARE(log.next(), nullptr); // and it stays at the end
        QCOMPARE(log.position(), 7 * 4 + 12 * 6);
    }

    void bothConstructorsReadTheSame()
    {
        const QByteArray block = sampleBlock();
        log22::Log fromBytes(block);
        log22::Log fromVector(std::vector<quint8>(block.cbegin(), block.cend()));
        QVERIFY(sameRecords(readAll(fromBytes), sampleRecords));
        QVERIFY(sameRecords(readAll(fromVector), sampleRecords));
    }

    // The data logger reads a recording twice: once for the channels, once for the values.
    void seekRestarts()
    {
        log22::Log log(sampleBlock());
        log.seek(0);
        QVERIFY(log.isValid());
        QCOMPARE(log.position(), 0);
        QCOMPARE(readAll(log).size(), sampleRecords.size());
        log.seek(0);
        QVERIFY(sameRecords(readAll(log), sampleRecords));
        // To the start of the third record: after a 3-value and an empty record.
        log.seek(7 + 36 + 7);
        QVERIFY(sameRecords(readAll(log), sampleRecords.mid(2)));
    }

    // Positions that are not the start of a record end the iteration.
    void seekOutsideTheRecords_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("negative") << -1;
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
        QTest::newRow("inside a record") << 3;
        QTest::newRow("end") << 7 * 4 + 12 * 6;
        QTest::newRow("past the end") << 7 * 4 + 12 * 6 + 1;
        QTest::newRow("far past the end") << std::numeric_limits<int>::max();
    }

    void seekOutsideTheRecords()
    {
        QFETCH(int, position);
        log22::Log log(sampleBlock());
        log.seek(position);
        QCOMPARE(log.next(), nullptr);
        QCOMPARE(log.position(), position);
        log.seek(0);
        QVERIFY(log.next() != nullptr);
    }

    void mapsChannelIds()
    {
        log22::Log log(sampleBlock());
        log.mapChannelId(5, 9);
        log.mapChannelId(0x12345678, 1);
        log.mapChannelId(0x12345678, 2); // replaces the earlier entry
        const QList<Expected> records = readAll(log);
        QCOMPARE(records.size(), 4);
        QCOMPARE(records[0].ids, (QList<quint32>{9, 6, 2}));
        QCOMPARE(records[2].ids, QList<quint32>{9});
        QCOMPARE(records[3].ids, (QList<quint32>{6, 9}));
    }

    void recordWithoutValues()
    {
        Log22Writer writer;
        QVERIFY(writer.addRecord(77, {}, {}));
        QCOMPARE(writer.recordData().size(), 7);
        log22::Log log(writer.block());
        const log22::Record *record = log.next();
        QVERIFY(record);
        QCOMPARE(record->timestamp, 77u);
        QVERIFY(record->entries.empty());
        QCOMPARE(log.position(), 7);
        QCOMPARE(log.next(), nullptr);
    }

    // Stored size 0 and the one-byte empty LZ4 block: ten bytes, valid, no records.
    void emptyBlock()
    {
        const QByteArray block = QByteArray::fromHex("beefcafe07000000"
                                                     "0000");
        QCOMPARE(Log22Writer::compressBlock(QByteArray(), 7), block);
        log22::Log log(block);
        QCOMPARE(log.next(), nullptr);
        QVERIFY(log.isValid());
        QCOMPARE(log.decompressedSize(), 0);
        QCOMPARE(log.headerByte(), quint8(7));
    }

    void headerByteOfShortBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("headerByte");
        QTest::newRow("empty") << QByteArray() << 0xff;
        QTest::newRow("4 bytes") << QByteArray::fromHex("beefcafe") << 0xff;
        QTest::newRow("5 bytes") << QByteArray::fromHex("beefcafe3c") << 0x3c;
    }

    void headerByteOfShortBlocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, headerByte);
        log22::Log log(block);
        QCOMPARE(int(log.headerByte()), headerByte);
        QCOMPARE(log.next(), nullptr);
        QVERIFY(!log.isValid());
    }

    // Blocks that cannot be used yield no records; a declared size that the compressed bytes
    // cannot produce is refused before anything is allocated.
    void unusableBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("reported");
        const QByteArray good = sampleBlock();
        const qsizetype dataSize = 7 * 4 + 12 * 6;

        QTest::newRow("8 bytes") << good.left(8) << false;
        QTest::newRow("9 bytes, no data") << withStoredSize(good.left(9), 0) << true;
        QByteArray wrongMagic = good;
        wrongMagic[3] = char(0xFF);
        QTest::newRow("wrong magic") << wrongMagic << false;
        QTest::newRow("size one too big") << withStoredSize(good, quint32(dataSize + 1)) << true;
        QTest::newRow("size one too small") << withStoredSize(good, quint32(dataSize - 1)) << true;
        QTest::newRow("64 MiB declared") << withStoredSize(good, 64 << 20) << true;
        QTest::newRow("4 GiB declared") << withStoredSize(good, 0xffffffff) << true;
        QTest::newRow("2 GiB declared") << withStoredSize(good, 0x80000000) << true;
        QTest::newRow("cut short") << good.chopped(3) << true;
        QByteArray garbage = good;
        for (qsizetype i = 9; i < garbage.size(); ++i)
            garbage[i] = char(0xF0 ^ i);
        QTest::newRow("garbage data") << garbage << true;
    }

    void unusableBlocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, reported);
        if (reported)
            QTest::ignoreMessage(QtInfoMsg, "decompression failure");
        log22::Log log(block);
        const std::size_t largest = AllocationProbe::largestDuring([&] { log.seek(0); });
        // Nothing beyond what the compressed bytes could produce is ever allocated, give or
        // take the message that reports the failure.
        QVERIFY2(largest <= std::size_t(255 * block.size() + 64 * 1024),
                 qPrintable(QString::number(largest)));
        QVERIFY(!log.isValid());
        QCOMPARE(log.decompressedSize(), 0);
        QCOMPARE(log.next(), nullptr);
        // Decompression is tried once only.
        log.seek(0);
        QCOMPARE(log.next(), nullptr);
    }

    // The largest size the LZ4 bound allows still decompresses when the data is really that
    // long, so the bound refuses nothing genuine.
    void highlyCompressibleBlock()
    {
        Log22Writer writer;
        const QList<quint32> ids(5000, 0);
        const QList<double> values(5000, 0.0);
        for (int i = 0; i < 20; ++i)
            QVERIFY(writer.addRecord(0, ids, values));
        const QByteArray block = writer.block();
        QVERIFY(block.size() - 9 < writer.recordData().size() / 200);
        log22::Log log(block);
        int count = 0;
        while (const log22::Record *record = log.next()) {
            QCOMPARE(record->entries.size(), std::size_t(5000));
            ++count;
        }
        QCOMPARE(count, 20);
    }

    // Record data that the writer would never produce, wrapped in a sound block: the readable
    // records come out, and the damaged one ends the iteration with the position left on it.
    void damagedRecords_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("stopsAt");

        Log22Writer writer;
        writer.addRecord(1, {1, 2}, {1.0, 2.0});
        const QByteArray one = writer.recordData(); // 31 bytes
        writer.addRecord(2, {3}, {3.0});
        const QByteArray two = writer.recordData(); // 31 + 19 bytes

        QByteArray badMarker = two;
        badMarker[31] = char(0xAB);
        QTest::newRow("marker missing") << badMarker << 1 << 31;
        QTest::newRow("header cut short") << two.left(31 + 6) << 1 << 31;
        QTest::newRow("values cut short") << two.chopped(1) << 1 << 31;
        QByteArray tooMany = one;
        qToLittleEndian<quint16>(0xffff, reinterpret_cast<uchar *>(tooMany.data()) + 5);
        QTest::newRow("count beyond the data") << tooMany << 0 << 0;
        QTest::newRow("trailing zero bytes") << one + QByteArray(20, '\0') << 1 << 31;
        QTest::newRow("one stray byte") << QByteArray(1, char(0xAA)) << 0 << 0;
    }

    void damagedRecords()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, records);
        QFETCH(int, stopsAt);
        log22::Log log(Log22Writer::compressBlock(data));
        QCOMPARE(readAll(log).size(), records);
        QVERIFY(log.isValid());
        QCOMPARE(log.position(), stopsAt);
        QCOMPARE(log.next(), nullptr);
    }

    void writerRefusesWhatItCannotStore()
    {
        Log22Writer writer;
        QVERIFY(!writer.addRecord(1, {1, 2}, {1.0}));
        QVERIFY(!writer.addRecord(1, QList<quint32>(65536, 1), QList<double>(65536, 1.0)));
        QVERIFY(writer.addRecord(1, QList<quint32>(65535, 1), QList<double>(65535, 1.0)));
        QCOMPARE(writer.recordCount(), 1);
        QCOMPARE(writer.recordData().size(), 7 + 12 * 65535);
    }

    // The data logger receives the log through the meta-object system under this name.
    void metaTypeName()
    {
        QCOMPARE(QByteArray(QMetaType::fromType<std::shared_ptr<log22::Log>>().name()),
                 QByteArray("std::shared_ptr<log22::Log>"));
    }

    void simulatedSession()
    {
        SessionOptions options;
        options.durationSeconds = 20;
        quint64 samples = 0;
        const SessionSummary summary = SessionSimulator(options).run([&](const LogMessage &) {
            ++samples;
            return true;
        });
        const QByteArray block = log22FromSession(options);
        QVERIFY(!block.isEmpty());

        log22::Log log(block);
        quint64 values = 0;
        qint64 previous = -1;
        while (const log22::Record *record = log.next()) {
            QVERIFY(qint64(record->timestamp) > previous);
            previous = record->timestamp;
            values += record->entries.size();
        }
        QVERIFY(log.isValid());
        QCOMPARE(values, samples);
        QCOMPARE(values, summary.records);
        QCOMPARE(quint64(previous), quint64(summary.lastTimeUs / 1000));
    }
};

QTEST_GUILESS_MAIN(TestLog22)
#include "tst_log22.moc"
