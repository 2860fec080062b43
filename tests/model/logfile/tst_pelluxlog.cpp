/*
 * Tests the conversion of Pellux logs into a header frame followed by fixed-size records. Bodies
 * are written with PelluxWriter through build(), or byte by byte for particular damage, and
 * convert() runs them through convertPelluxLog() in memory and gathers code, records, warnings and
 * counts. A conversion with default options often serves as the reference for the same file
 * converted with other piece sizes, slices and thread counts, which must not change the result.
 * Warnings arrive through a message handler installed by initTestCase(). Whole sessions go through
 * LogFile::open() and are compared with the simulator's records.
 */
#include "logfile/headerframe.h"
#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "logfile/pellux/pelluxentries.h"
#include "logfile/pellux/pelluxlog.h"
#include "sessiongen/pelluxwriter.h"
#include "sessiongen/sessionchannels.h"
#include "support/logfixtures.h"

#include "log.pb.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <lz4frame.h>
#include <zstd.h>

#include <functional>
#include <limits>
#include <new>
#include <random>
#include <thread>

namespace {

// recordText() prints ids in decimal, so these appear in the expected texts as 257, 258, 259 and,
// for the event id E, 2304.
constexpr quint32 A = 0x101, B = 0x102, C = 0x103, E = 0x900;
constexpr quint64 second = 1'000'000'000; // ns

// Conversions may warn from their helper threads too.
QMutex captureMutex;
// Null while nothing is being collected. The list it points to is a local variable of the function
// that runs the conversion, so the pointer has to be cleared before that function returns.
QStringList *capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Messages of other types or without the prefix are not collected, so an unrelated warning
    // cannot upset a comparison of lists. Collected or not, each message still goes on to the
    // previous handler and appears in the test output.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("pellux: "))) {
        const QMutexLocker lock(&captureMutex);
        if (capturedWarnings)
            capturedWarnings->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

PelluxChannelDefinition channel(quint32 id, int decimals, const QByteArray &name = "n",
                                const QByteArray &units = "u")
{
    return {id, quint8(decimals), name, units};
}

// The cast cuts the time to whole microseconds and keeps a large one such as 1099511627775 out of
// exponent form. The value gets the fewest digits that read back as the same double, so a raw
// -12345 with three decimals prints as -12.345 and texts can be compared instead of doubles.
QString recordText(const LogMessage &m)
{
    return QStringLiteral("%1 %2 %3")
        .arg(qint64(m.time()))
        .arg(m.id())
        .arg(QString::number(m.value(), 'g', QLocale::FloatingPointShortest));
}

// A file written in memory through the writer.
QByteArray build(const std::function<void(PelluxWriter &)> &write,
                 const PelluxWriterOptions &options = {})
{
    // An empty result means that the writer failed to open or to finish. Tests that take a file
    // from here can check isEmpty() first, so that a failed writer is not mistaken for a failed
    // conversion.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PelluxWriter writer(options);
    if (!writer.open(&buffer))
        return {};
    write(writer);
    if (!writer.finish())
        return {};
    return buffer.data();
}

// One conversion as the tests look at it: what convertPelluxLog() returned and reported, and its
// output taken apart by readOutput(). skippedRecords counts samples left out because of their
// time. recordLimit stays 0 unless the conversion stopped at a bound on the number of records, and
// then equals the number written.
struct Converted
{
    LogOpenError::Code code = LogOpenError::Code(-1);
    QByteArray output;
    bool hasHeader = false;
    api::LogFileHeader header;
    QStringList records;
    QList<LogMessage> messages;
    QStringList warnings;
    bool wellFormed = true; // a header frame followed by whole records, or nothing at all
    qint64 skippedRecords = 0;
    qint64 recordLimit = 0;
    bool contentChecksumMismatch = false;
};

// Splits converted bytes into the header and the records.
void readOutput(Converted &result)
{
    // Empty output leaves hasHeader false and wellFormed true, because a body with nothing to
    // convert writes no header either. Tests that need a header must therefore check hasHeader and
    // not rely on wellFormed.
    const QByteArray &out = result.output;
    if (out.isEmpty())
        return;
    const auto *begin = reinterpret_cast<const uchar *>(out.constData());
    const HeaderFrameInfo info = parseHeaderFrame(begin, begin + out.size());
    if (info.result != LogOpenError::NoError || !info.headerEnd ||
        !result.header.ParseFromArray(info.headerBegin, int(info.headerEnd - info.headerBegin))) {
        result.wellFormed = false;
        return;
    }
    result.hasHeader = true;
    // The records begin directly where the header message ends. A remainder after dividing by the
    // record size means that a record was torn; the loop below stops before such a remainder, so
    // it does not read past the end of the output.
    const qsizetype first = info.headerEnd - begin;
    if ((out.size() - first) % LogMessage::recordSize != 0)
        result.wellFormed = false;
    for (qsizetype at = first; at + LogMessage::recordSize <= out.size();
         at += LogMessage::recordSize) {
        const LogMessage m(begin + at);
        result.wellFormed = result.wellFormed && m.isValid();
        result.messages.append(m);
        result.records.append(recordText(m));
    }
}

Converted convert(const QByteArray &file, const PelluxConversionOptions &options = {})
{
    Converted result;
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    QBuffer target;
    // The target must be readable as well as writable: when a group is defined after the header
    // has gone out, the header grows and the records behind it have to be moved.
    target.open(QIODevice::ReadWrite);
    QStringList warnings;
    capturedWarnings = &warnings;
    ConversionReport report;
    result.code = convertPelluxLog(source, target, options, &report);
    result.skippedRecords = report.skippedRecords;
    result.recordLimit = report.recordLimit;
    result.contentChecksumMismatch = report.contentChecksumMismatch;
    {
        // Helper threads log through the same handler, so the pointer is cleared under the mutex
        // that the handler holds while appending. Once it is null, the list no longer changes and
        // can be copied.
        const QMutexLocker lock(&captureMutex);
        capturedWarnings = nullptr;
    }
    result.warnings = warnings;
    result.output = target.data();
    readOutput(result);
    return result;
}

// Each expected warning is the start of the warning logged in its place.
bool warningsMatch(const QStringList &actual, const QStringList &expected)
{
    // The number of warnings has to match exactly, and so does their order. Only the tail of each
    // text is free, which lets an expectation leave out a position or a computed checksum.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (!actual[i].startsWith(expected[i]))
            return false;
    }
    return true;
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (const int b : list)
        out.append(char(b));
    return out;
}

// Builds the 32 bytes that precede the body. The compression byte stands at offset 26, behind the
// signature and 18 filler bytes, with five more filler bytes after it. A file cut to 26 bytes has
// therefore lost it, while 27 bytes are enough.
QByteArray fileHeader(quint8 compression)
{
    QByteArray head(pelluxSignature);
    head.append(18, '\x5C'); // not interpreted
    head.append(char(compression));
    head.append(5, '\x5C');
    return head;
}

// What a session written by writePelluxSession converts back to.
struct ExpectedSession
{
    QStringList records;
    QList<LogChannelDescription> channels; // those the header lists
};

ExpectedSession expectedSession(const SessionOptions &options)
{
    ExpectedSession expected;
    const SessionSimulator simulator(options);
    // A negative origin means that no record has been seen yet. The first record's time becomes
    // the origin and is subtracted from every time, as the converter does: a first record at t is
    // expected at 0, one at t + 500 at 500. The value passes through pelluxSessionValue(), so that
    // both sides have gone through the same change.
    double origin = -1;
    simulator.run([&](const LogMessage &m) {
        if (origin < 0)
            origin = m.time();
        expected.records.append(recordText(
            LogMessage(m.time() - origin, m.id(), pelluxSessionValue(m.id(), m.value()))));
        return true;
    });
    // The two beacon ids are left out because the header lists the channels of groups, while ids
    // that occur only in events are not listed. Their records are still among the expected ones
    // above.
    for (const LogChannelDescription &c : simulator.channels()) {
        if (c.id != SessionChannels::LapBeacon && c.id != SessionChannels::SectorBeacon)
            expected.channels.append(c);
    }
    return expected;
}

SessionOptions shortSession()
{
    SessionOptions options;
    options.durationSeconds = 150;
    options.baseRateHz = 20;
    options.extraChannels = 2;
    return options;
}

// A Zstandard frame of raw blocks whose header declares `declaredSize` bytes of content.
QByteArray zstdRawFrame(const QList<QByteArray> &blocks, quint64 declaredSize)
{
    // The descriptor byte 0xC0 announces an eight-byte content size, and the zero after it is the
    // window descriptor. The size follows in little-endian order and need not agree with the
    // blocks, which is what zstdDeclaredSizeNotTrusted() uses.
    QByteArray frame =
        bytes({0x28, 0xB5, 0x2F, 0xFD, 0xC0, 0x00}); // 8-byte content size, 1 KiB window
    for (int i = 0; i < 8; ++i)
        frame.append(char(declaredSize >> (8 * i)));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // A block header has three little-endian bytes: bit 0 marks the last block, bits 1 and 2
        // give the type, 0 for raw, and the size starts at bit 3. For 200 bytes that are not last,
        // 200 << 3 = 0x640 gives 40 06 00; for 100 last bytes, (100 << 3) | 1 = 0x321 gives 21 03
        // 00.
        const quint32 head = (quint32(blocks[i].size()) << 3) | (i + 1 == blocks.size() ? 1u : 0u);
        frame.append(char(head)).append(char(head >> 8)).append(char(head >> 16));
        frame.append(blocks[i]);
    }
    return frame;
}

// A Zstandard frame whose raw block `good` is followed by a block header of the reserved type.
QByteArray zstdFrameWithBadBlock(const QByteArray &good)
{
    QByteArray frame =
        bytes({0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x30}); // no content size, 64 KiB window
    // The last-block bit stays clear, so the decoder goes on to the next header after the good
    // block. There it finds 0x06: bits 1 and 2 both set, the reserved type, with a size of 0. The
    // error thus comes after `good` has been decoded.
    const quint32 head = quint32(good.size()) << 3;
    frame.append(char(head)).append(char(head >> 8)).append(char(head >> 16));
    frame.append(good);
    return frame + bytes({0x06, 0x00, 0x00});
}

// The body as one LZ4 frame of one block; with `checksum`, the frame ends with a content checksum.
QByteArray lz4Frame(const QByteArray &body, bool checksum)
{
    // The body must fit in 64 KiB for the frame to hold one block. Without the checksum, the frame
    // ends with its four-byte end mark, and decoderDamageIndependentOfPieces() relies on that when
    // it cuts off four bytes to put a bad block header there.
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    prefs.frameInfo.contentChecksumFlag =
        checksum ? LZ4F_contentChecksumEnabled : LZ4F_noContentChecksum;
    QByteArray frame(qsizetype(LZ4F_compressFrameBound(size_t(body.size()), &prefs)),
                     Qt::Uninitialized);
    const size_t n = LZ4F_compressFrame(frame.data(), size_t(frame.size()), body.constData(),
                                        size_t(body.size()), &prefs);
    // A compression error becomes an empty frame, so the test that uses it fails on missing
    // records instead of reading an error code as a length.
    frame.resize(LZ4F_isError(n) ? 0 : qsizetype(n));
    return frame;
}

QByteArray zstdFrame(const QByteArray &body)
{
    ZSTD_CCtx *context = ZSTD_createCCtx();
    // With this flag the frame's last four bytes are a checksum of the content. Changing the final
    // byte then damages nothing but the checksum, and the blocks before it still decode.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    QByteArray frame(qsizetype(ZSTD_compressBound(size_t(body.size()))), Qt::Uninitialized);
    const size_t n = ZSTD_compress2(context, frame.data(), size_t(frame.size()), body.constData(),
                                    size_t(body.size()));
    ZSTD_freeCCtx(context);
    frame.resize(ZSTD_isError(n) ? 0 : qsizetype(n));
    return frame;
}

// A group of `channels` unnamed channels whose zero-run coded frames, all zero, take a few bytes
// each and make a record per channel: a small file that expands beyond any genuine log.
QByteArray expandingFile(quint8 compression, int channels, int frames)
{
    // With 256 channels and 1000 frames this makes 256,000 records. Each frame names its channels
    // by zero runs instead of one byte per value, so even the uncompressed body is tiny compared
    // with its records, and compression of the repeating frames does the rest.
    PelluxWriterOptions options;
    options.compression = compression;
    return build(
        [&](PelluxWriter &w) {
            QList<PelluxChannelDefinition> definitions;
            for (int i = 0; i < channels; ++i)
                definitions.append({quint32(0x10000 + i), 0, {}, {}});
            w.defineGroup(1, definitions, 10);
            const QList<qint32> zeros(channels, 0);
            // The absolute frame gives the group its reference time. The delta frames that follow
            // have correction 0 and advance by the interval alone, so their bytes are identical
            // and compress extremely well.
            w.absoluteFrame(1, 5 * second, zeros, true);
            for (int i = 1; i < frames; ++i)
                w.deltaFrame(1, 0, zeros, true);
        },
        options);
}

// A body of one group of two channels and 60 000 frames, half a megabyte stored: compressed,
// far smaller than one block of the larger LZ4 block sizes.
QByteArray rampBody()
{
    // Returns the body alone: mid(32) removes the file header, so that a caller can compress the
    // same bytes in different ways and put its own header in front.
    return build([](PelluxWriter &w) {
               w.defineGroup(1, {channel(A, 3), channel(B, 1)}, 10);
               for (int i = 1; i <= 60'000; ++i)
                   w.frame(1, 4 * second + quint64(i) * 1'000'000, {i * 7, 3 * i % 50});
           })
        .mid(32);
}

// Throws std::bad_alloc from its first read or write once `after` bytes have passed through.
class ThrowingDevice : public QBuffer
{
public:
    // `after` is a number of bytes that may be requested before the device starts to fail. The
    // largest qint64 therefore makes a device that behaves like a plain QBuffer.
    explicit ThrowingDevice(qint64 after) : m_after(after) {}

protected:
    qint64 readData(char *data, qint64 length) override
    {
        passed(length);
        return QBuffer::readData(data, length);
    }
    qint64 writeData(const char *data, qint64 length) override
    {
        passed(length);
        return QBuffer::writeData(data, length);
    }

private:
    void passed(qint64 length)
    {
        // The check comes before the addition, so the call that crosses the mark still succeeds
        // and the next one throws. With `after` at 1, the first write goes through whatever its
        // length, and the second one throws. Requested lengths are counted, not the bytes really
        // moved.
        if (m_passed >= m_after)
            throw std::bad_alloc();
        m_passed += length;
    }

    qint64 m_after;
    qint64 m_passed = 0;
};

} // namespace

class TestPelluxLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A session of a few hundred kilobytes in the given compression, written once.
    QString sessionFile(quint8 compression)
    {
        // The file is reused when it exists, so several rows of progress() and
        // exceptionsJoinThreads() share one session per compression. The tests must not modify it.
        // An empty path reports that writing failed, and callers check for that.
        const QString path = m_dir.filePath(QStringLiteral("session-%1.tvlog").arg(compression));
        if (!QFileInfo::exists(path)) {
            SessionOptions session = shortSession();
            session.durationSeconds = 300;
            PelluxWriterOptions writerOptions;
            writerOptions.compression = compression;
            if (!writePelluxSession(path, session, writerOptions))
                return {};
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The handler returned here is both the one captureWarnings() forwards to and the one
        // cleanupTestCase() puts back. Installing has to come before any conversion whose warnings
        // are compared; otherwise the lists would stay empty.
        previousHandler = qInstallMessageHandler(captureWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Each byte carries seven bits, lowest group first, and its top bit says that another byte
    // follows. The position column is the offset after reading: behind the number when it is
    // complete, behind the available bytes when the data ends too early, and behind the fifth byte
    // when a sixth would be needed.
    void varints_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("result");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<qsizetype>("position");
        const int complete = int(PelluxRead::Complete), incomplete = int(PelluxRead::Incomplete),
                  invalid = int(PelluxRead::Invalid);
        QTest::newRow("zero") << bytes({0x00}) << complete << 0u << qsizetype(1);
        QTest::newRow("one byte") << bytes({0x7F}) << complete << 127u << qsizetype(1);
        QTest::newRow("two bytes") << bytes({0x80, 0x01}) << complete << 128u << qsizetype(2);
        // F1 C0 01 gives 0x71 + (0x40 << 7) + (1 << 14) = 113 + 8192 + 16384 = 24689, which zigzag
        // decoding turns into -12345.
        QTest::newRow("zigzag -12345")
            << bytes({0xF1, 0xC0, 0x01}) << complete << 24689u << qsizetype(3);
        // Four bytes supply 28 bits, so the fifth has room for just four more. 0x0F fills them;
        // the higher payload bits of the next two rows fall outside 32 bits and are dropped
        // without making the number invalid.
        QTest::newRow("five bytes")
            << bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) << complete << 0xFFFFFFFFu << qsizetype(5);
        QTest::newRow("fifth byte: high payload bits dropped")
            << bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) << complete << 0xFFFFFFFFu << qsizetype(5);
        QTest::newRow("fifth byte: bit 32 dropped")
            << bytes({0x80, 0x80, 0x80, 0x80, 0x10}) << complete << 0u << qsizetype(5);
        // The fifth byte still has its continuation bit set. Reading stops there as invalid, at
        // position 5, without looking at the sixth byte.
        QTest::newRow("sixth byte needed")
            << bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}) << invalid << 0u << qsizetype(5);
        QTest::newRow("cut") << bytes({0x80, 0x80}) << incomplete << 0u << qsizetype(2);
        QTest::newRow("empty") << QByteArray() << incomplete << 0u << qsizetype(0);
    }

    void varints()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, result);
        QFETCH(quint32, value);
        QFETCH(qsizetype, position);
        // The value is compared only for a complete read. The position is compared for every
        // outcome, because a caller has to know where an unfinished number stopped.
        qsizetype at = 0;
        quint32 read = 0;
        QCOMPARE(int(readPelluxVarint(reinterpret_cast<const uchar *>(data.constData()),
                                      data.size(), at, read)),
                 result);
        QCOMPARE(at, position);
        if (result == int(PelluxRead::Complete))
            QCOMPARE(read, value);
    }

    // Signs alternate so that small magnitudes stay small: an even code n stands for n / 2 and an
    // odd one for -(n + 1) / 2. So 3 is -2, 4 is 2 and 24689 is -12345. The two last rows are the
    // ends of the 32-bit range, where a careless negation would overflow.
    void zigzag_data()
    {
        QTest::addColumn<quint32>("coded");
        QTest::addColumn<qint32>("number");
        QTest::newRow("0") << 0u << 0;
        QTest::newRow("1") << 1u << -1;
        QTest::newRow("2") << 2u << 1;
        QTest::newRow("3") << 3u << -2;
        QTest::newRow("4") << 4u << 2;
        QTest::newRow("24689") << 24689u << -12345;
        QTest::newRow("largest") << 0xFFFFFFFEu << std::numeric_limits<qint32>::max();
        QTest::newRow("smallest") << 0xFFFFFFFFu << std::numeric_limits<qint32>::min();
    }

    void zigzag()
    {
        QFETCH(quint32, coded);
        QFETCH(qint32, number);
        QCOMPARE(pelluxZigzag(coded), number);
        QCOMPARE(PelluxWriter::zigzag(number), coded);
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("zeroRun");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<quint32>>("values");
        QTest::addColumn<qsizetype>("position");
        const int complete = int(PelluxRead::Complete), incomplete = int(PelluxRead::Incomplete),
                  invalid = int(PelluxRead::Invalid);
        // Three values are wanted and the data holds four. Decoding stops after the third, at
        // position 4, and leaves 0x09 for whatever comes next.
        QTest::newRow("plain") << bytes({0x02, 0x80, 0x01, 0x00, 0x09}) << false << 3 << complete
                               << QList<quint32>{2, 128, 0} << qsizetype(4);
        QTest::newRow("plain, none")
            << QByteArray() << false << 0 << complete << QList<quint32>{} << qsizetype(0);
        QTest::newRow("plain, cut")
            << bytes({0x02, 0x80}) << false << 2 << incomplete << QList<quint32>{} << qsizetype(2);
        QTest::newRow("plain, invalid") << bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}) << false << 1
                                        << invalid << QList<quint32>{} << qsizetype(5);
        // In zero-run coding a 0x00 is followed by a count byte. 00 03 thus supplies three zeros
        // in two bytes, and 0x44 is not touched.
        QTest::newRow("zero run 00 03, three channels")
            << bytes({0x00, 0x03, 0x44}) << true << 3 << complete << QList<quint32>{0, 0, 0}
            << qsizetype(2);
        // A run may claim more zeros than there are channels left. The surplus is dropped with the
        // run and does not carry over into the next frame, so the position is again 2.
        QTest::newRow("zero run longer than needed")
            << bytes({0x00, 0x05, 0x44}) << true << 3 << complete << QList<quint32>{0, 0, 0}
            << qsizetype(2);
        QTest::newRow("zero run across varints")
            << bytes({0x80, 0x01, 0x00, 0x01, 0x04}) << true << 3 << complete
            << QList<quint32>{128, 0, 4} << qsizetype(5);
        // 00 00 is a run of no zeros. It uses two bytes and fills no channel, so decoding goes on
        // to 0x0A for the one value wanted. entryPastTheLimitIsDamage() builds a huge frame from
        // such runs.
        QTest::newRow("empty run stands for nothing")
            << bytes({0x00, 0x00, 0x0A}) << true << 1 << complete << QList<quint32>{10}
            << qsizetype(3);
        // With no channels the zero-run decoder still consumes one unit, either a single number or
        // a run with its count, and reports incomplete data if there is none. The plain decoder
        // consumes nothing in the same case, as the row "plain, none" shows.
        QTest::newRow("no channels: one byte unit")
            << bytes({0x05, 0x06}) << true << 0 << complete << QList<quint32>{} << qsizetype(1);
        QTest::newRow("no channels: one run unit") << bytes({0x00, 0x00, 0x06}) << true << 0
                                                   << complete << QList<quint32>{} << qsizetype(2);
        QTest::newRow("no channels: no unit")
            << QByteArray() << true << 0 << incomplete << QList<quint32>{} << qsizetype(0);
        // The count byte may simply not have arrived yet, so a lone 0x00 at the end is incomplete
        // rather than invalid.
        QTest::newRow("run without count byte")
            << bytes({0x00}) << true << 1 << incomplete << QList<quint32>{} << qsizetype(0);
        QTest::newRow("zero run, cut varint")
            << bytes({0x80}) << true << 1 << incomplete << QList<quint32>{} << qsizetype(1);
        QTest::newRow("zero run, invalid") << bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) << true << 1
                                           << invalid << QList<quint32>{} << qsizetype(5);
    }

    void values()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, zeroRun);
        QFETCH(int, count);
        QFETCH(int, result);
        QFETCH(QList<quint32>, values);
        QFETCH(qsizetype, position);
        QList<quint32> decoded(count);
        qsizetype at = 0;
        QCOMPARE(int(decodePelluxValues(reinterpret_cast<const uchar *>(data.constData()),
                                        data.size(), at, zeroRun, count, decoded.data())),
                 result);
        // The decoded values count only when the read is complete. For incomplete data neither
        // values nor position are compared, so the positions given in those rows are not checked;
        // for invalid data the position is, since it shows where decoding gave up.
        if (result == int(PelluxRead::Complete)) {
            QCOMPARE(decoded, values);
            QCOMPARE(at, position);
        }
        if (result == int(PelluxRead::Invalid))
            QCOMPARE(at, position);
    }

    void fileHeaders_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<LogOpenError::Code>("code");
        // Twenty-six bytes end just before the compression byte, so the file is reported as cut
        // short. One byte more is accepted as a log with an empty body, although the rest of the
        // 32-byte header is missing.
        QTest::newRow("26 bytes") << fileHeader(0).left(26) << LogOpenError::IoError;
        QTest::newRow("27 bytes, no compression")
            << fileHeader(0).left(27) << LogOpenError::NoError;
        QTest::newRow("32 bytes, no compression") << fileHeader(0) << LogOpenError::NoError;
        QTest::newRow("empty LZ4 body") << fileHeader(1) << LogOpenError::NoError;
        QTest::newRow("empty Zstandard body") << fileHeader(2) << LogOpenError::NoError;
        QTest::newRow("compression 3") << fileHeader(3) << LogOpenError::UnsupportedCompression;
        QByteArray other = fileHeader(0);
        // Changes a byte inside the signature. The compression byte is still good, so the code
        // must come from the signature check.
        other[7] = '1';
        QTest::newRow("other signature") << other << LogOpenError::NotALogFile;
        // The two compressions report garbage with different codes, DecompressionFailed for LZ4
        // and UnsupportedCompression for Zstandard. Callers that look at the code cannot treat
        // them as one.
        QTest::newRow("garbage LZ4 body")
            << fileHeader(1) + QByteArray(40, 'x') << LogOpenError::DecompressionFailed;
        QTest::newRow("garbage Zstandard body")
            << fileHeader(2) + QByteArray(40, 'x') << LogOpenError::UnsupportedCompression;
    }

    // None of these has an entry to convert: nothing at all is written.
    void fileHeaders()
    {
        QFETCH(QByteArray, file);
        QFETCH(LogOpenError::Code, code);
        const Converted result = convert(file);
        QCOMPARE(result.code, code);
        QVERIFY(result.output.isEmpty());
    }

    void devicesNotOpen()
    {
        // First neither device is open; then the source is open and the target is not. Both calls
        // return IoError, so it takes an open target as well as an open source to get any further.
        QBuffer source, target;
        QCOMPARE(convertPelluxLog(source, target), LogOpenError::IoError);
        source.setData(fileHeader(0));
        source.open(QIODevice::ReadOnly);
        QCOMPARE(convertPelluxLog(source, target), LogOpenError::IoError);
    }

    void entries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<LogOpenError::Code>("code");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("warnings");
        // Positions in the expected warnings count from the start of the body. A definition of one
        // channel with the default name and units takes 20 bytes, and an absolute frame with a
        // one-byte value takes 1 kind + 4 group + 8 time + 1 value = 14. That is why so many rows
        // name position 34, the entry after one definition and one frame.
        const LogOpenError::Code ok = LogOpenError::NoError,
                                 damaged = LogOpenError::HeaderNotDecodable;

        QTest::newRow("absolute frame, three decimals") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {-12345});
        }) << ok << QStringList{"0 257 -12.345"} << QStringList{};

        // A raw zero means "unchanged" even in an absolute frame. The second frame holds {0, 8}: A
        // stays at 1500, printed as 1.5, and B becomes 8. The delta frame adds nothing to either
        // and only moves the time on by 1000 µs.
        QTest::newRow("zero keeps the value in both kinds of frame") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3), channel(B, 0)}, 10);
            w.absoluteFrame(1, 5 * second, {1500, 7});
            w.absoluteFrame(1, 6 * second, {0, 8});
            w.deltaFrame(1, 0, {0, 0});
        }) << ok << QStringList{"0 257 1.5",     "0 258 7",         "1000000 257 1.5",
                                "1000000 258 8", "1001000 257 1.5", "1001000 258 8"}
                                                                     << QStringList{};

        // Interval and correction are both counted in units of 100 µs: 10 - 1 = 9 units is 900 µs.
        // The value 2 is added to the raw 1 before scaling, which gives 0.003.
        QTest::newRow("interval 10, correction -1: 900 us later") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {1});
            w.deltaFrame(1, -1, {2});
        }) << ok << QStringList{"0 257 0.001", "900 257 0.003"} << QStringList{};

        // Each group steps from its own last time. Group 1 goes 0, then 10,000, then 10,000 +
        // 10,000 + 300 = 20,300 µs. Group 2 starts at 3000 and goes to 3000 + 100,000 - 200 =
        // 102,800. Records are written in file order, so group 1's 30,300 comes after it and the
        // output is not sorted by time.
        QTest::newRow("groups keep their own rates and times") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 2)}, 100);  // 10 ms
            w.defineGroup(2, {channel(B, 0)}, 1000); // 100 ms
            w.absoluteFrame(1, 5 * second, {100});
            w.absoluteFrame(2, 5 * second + 3'000'000, {7});
            w.deltaFrame(1, 0, {1});
            w.deltaFrame(1, 3, {1});
            w.deltaFrame(2, -2, {1});
            w.deltaFrame(1, 0, {-2});
            w.event(5 * second + 250'000'000, E, 9);
        }) << ok << QStringList{"0 257 1",      "3000 258 7",  "10000 257 1.01", "20300 257 1.02",
                                "102800 258 8", "30300 257 1", "250000 2304 9"}
                                                               << QStringList{};

        // The running value is a 32-bit number: 2147483647 + 1 becomes -2147483648, without a
        // warning.
        QTest::newRow("delta values wrap round in 32 bits") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 0)}, 10);
            w.absoluteFrame(1, 5 * second, {std::numeric_limits<qint32>::max()});
            w.deltaFrame(1, 0, {1});
        }) << ok << QStringList{"0 257 2147483647", "1000 257 -2147483648"}
                                                            << QStringList{};

        // Without an absolute frame there is no time to step from, so both frames are written at
        // time 0. The values still add up from zero, 5 and then 5 + 1 = 6 thousandths. Both
        // warnings name position 20, the first delta frame, and the second frame adds none.
        QTest::newRow("delta frames before any reference: time 0, warned once")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.deltaFrame(1, 0, {5});
                   w.deltaFrame(1, 0, {1});
               })
            << ok << QStringList{"0 257 0.005", "0 257 0.006"}
            << QStringList{"pellux: delta update for group 1 but no reference timestamp available "
                           "at pos 20",
                           "pellux: group 1 emitted frames with zero timestamp at pos 20"};

        // The reference lies 1 ms after zero, and the step is 1 ms - 100 ms. The result would be
        // negative, so the time is held at 0 instead of wrapping round to a huge unsigned one. The
        // group has a reference here, so only the warning about zero timestamps appears.
        QTest::newRow("delta stepping below zero gives time 0")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 1'000'000, {1});
                   w.deltaFrame(1, -1000, {0});
               })
            << ok << QStringList{"0 257 0.001", "0 257 0.001"}
            << QStringList{"pellux: group 1 emitted frames "
                           "with zero timestamp at pos"};

        // The first time in the file is the origin, and an earlier one is written as 0 rather than
        // as a negative time. The last event shows that nanoseconds are cut and not rounded:
        // 500,000,999 ns becomes 500,000 µs. Its value also shows that event values are unsigned.
        QTest::newRow("before the origin: time 0") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {1});
            w.event(4 * second, E, 3);
            w.event(5 * second + 500'000'999, E, 4294967295u);
        }) << ok << QStringList{"0 257 0.001", "0 2304 3", "500000 2304 4294967295"}
                                                   << QStringList{};

        // Unlike the findings about a group, which are reported once, this warning is repeated for
        // each event.
        QTest::newRow("events with zero timestamps: warned each time")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.event(0, E, 1);
                   w.event(0, E, 2);
               })
            << ok << QStringList{"0 257 0.001", "0 2304 1", "0 2304 2"}
            << QStringList{"pellux: Event id 2304 has zero timestamp at pos",
                           "pellux: Event id 2304 has zero timestamp at pos"};

        // All values of the first frame are covered by one run, and they are written as 0 because
        // the group has had no other value yet. In the second frame only the middle channel
        // changes.
        QTest::newRow("zero-run coded values") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3), channel(B, 0), channel(C, 1)}, 10);
            w.absoluteFrame(1, 5 * second, {0, 0, 0}, true);
            w.absoluteFrame(1, 6 * second, {0, 300, 0}, true);
        }) << ok << QStringList{"0 257 0",       "0 258 0",         "0 259 0",
                                "1000000 257 0", "1000000 258 300", "1000000 259 0"}
                                               << QStringList{};

        // The new definition is identical to the old one and still starts the group afresh. Had
        // the values been kept, the delta frame would give 5 and 10 instead of 1 and 1, and its
        // time would be 1000 µs instead of 0.
        QTest::newRow("redefining a group resets values and reference")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3), channel(B, 0)}, 10);
                   w.absoluteFrame(1, 5 * second, {4, 9});
                   w.defineGroup(1, {channel(A, 3), channel(B, 0)}, 10);
                   w.deltaFrame(1, 0, {1, 1});
               })
            << ok << QStringList{"0 257 0.004", "0 258 9", "0 257 0.001", "0 258 1"}
            << QStringList{"pellux: delta update for group 1",
                           "pellux: group 1 emitted frames with zero timestamp"};

        // The entry kind sits above bit 2: 0x1E >> 3 = 3, an event. Bit 0 marks zero-run coding
        // for frames, and the two bits set here have no effect. The remaining bytes are the time
        // 0x3B9ACA00 ns, one second, then the id 0x900 and the value 7.
        QTest::newRow("kind bits 1 and 2 are not read") << build([](PelluxWriter &w) {
            w.rawBytes(
                bytes({0x1E, 0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0, 0x00, 0x09, 0, 0, 0x07, 0, 0, 0}));
        }) << ok << QStringList{"0 2304 7"} << QStringList{};

        QTest::newRow("matching checksums: conversion goes on") << build([](PelluxWriter &w) {
            w.metadata("driver", "anonymous");
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {1});
            w.checksum();
            w.absoluteFrame(1, 6 * second, {2});
            w.checksum();
            w.event(7 * second, E, 1);
        }) << ok << QStringList{"0 257 0.001", "1000000 257 0.002", "2000000 2304 1"}
                                                                << QStringList{};

        // Both stored copies agree, so they are believed and compared with the checksum computed
        // over the block. The computed value is not spelled out in the expectation. The records of
        // the block itself are kept, and conversion stops there, so the frame at 6 s is missing.
        QTest::newRow("checksum mismatch keeps the records before it")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.checksum(0xDEADBEEF, 0xDEADBEEF);
                   w.absoluteFrame(1, 6 * second, {2});
               })
            << damaged << QStringList{"0 257 0.001"}
            << QStringList{
                   "pellux: crc mismatch for block ending at pos 34 expected=deadbeef got="};

        // Copies that disagree are reported as such, before any comparison with the computed
        // checksum.
        QTest::newRow("checksum copies differ")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.checksum(1, 2);
                   w.absoluteFrame(1, 6 * second, {2});
               })
            << damaged << QStringList{"0 257 0.001"}
            << QStringList{"pellux: checksum duplicated value mismatch at pos 34"};

        // Without its definition a frame of group 9 has no known number of values, so its end
        // cannot be found. Conversion stops even though the frame after it would be readable.
        QTest::newRow("unknown group") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {1});
            w.absoluteFrame(9, 6 * second, {2});
            w.absoluteFrame(1, 7 * second, {3});
        }) << damaged << QStringList{"0 257 0.001"}
                                       << QStringList{"pellux: unknown groupId 9 at pos 34"};

        QTest::newRow("undefined entry kind")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.rawBytes(bytes({6 << 3, 0, 0, 0}));
                   w.absoluteFrame(1, 6 * second, {2});
               })
            << damaged << QStringList{"0 257 0.001"}
            << QStringList{"pellux: unknown entry kind 6 at pos 34"};

        // The frame is written out by hand: kind 0x10, group 1, eight bytes of time, then a number
        // whose fifth byte still asks for another. The end of the data is not to blame here, so
        // the code says damaged, unlike the cut frame further down, which logs the same text.
        QTest::newRow("value varint of six bytes")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.rawBytes(bytes({0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0x80, 0x80,
                                     0x80, 0x80, 0x01}));
               })
            << damaged << QStringList{"0 257 0.001"}
            << QStringList{"pellux: incomplete/invalid values for group 1 at "
                           "pos 34"};

        QTest::newRow("time correction of six bytes")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.rawBytes(bytes({0x08, 1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x02}));
               })
            << damaged << QStringList{"0 257 0.001"}
            << QStringList{"pellux: invalid time correction for group 1"};

        // The raw 100000 is coded as 200000, which takes three bytes. Cutting one off leaves a
        // number whose continuation bit promises more. Data that merely ends is an IoError, and
        // the frame before it is kept.
        QByteArray cut = build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.absoluteFrame(1, 5 * second, {1});
            w.absoluteFrame(1, 6 * second, {100000});
        });
        cut.chop(1);
        QTest::newRow("body ends inside a frame")
            << cut << LogOpenError::IoError << QStringList{"0 257 0.001"}
            << QStringList{"pellux: incomplete/invalid values for group 1 at "
                           "pos 34"};

        // An event takes 17 bytes, so the second starts at position 17 and has lost its last five
        // bytes.
        QByteArray cutEvent = build([](PelluxWriter &w) {
            w.event(5 * second, E, 1);
            w.event(6 * second, E, 2);
        });
        cutEvent.chop(5);
        QTest::newRow("body ends inside an event")
            << cutEvent << LogOpenError::IoError << QStringList{"0 2304 1"}
            << QStringList{"pellux: incomplete Event entry at pos 17"};

        QTest::newRow("body ends inside a metadata key")
            << fileHeader(0) + bytes({0x20, 5, 'a', 'b'}) << LogOpenError::IoError << QStringList{}
            << QStringList{"pellux: incomplete Meta key at pos 0"};

        // The count field says 65535 channels, and the whole body is 15 bytes long. The result is
        // that of a file cut short, with no output and no warning.
        QTest::newRow("group definition claims more channels than it holds")
            << fileHeader(0) + bytes({0x00, 1, 0, 0, 0, 0xFF, 0xFF, 1, 1, 0, 0, 0, 0, 'a', 0})
            << LogOpenError::IoError << QStringList{} << QStringList{};

        QTest::newRow("events without groups are kept") << build([](PelluxWriter &w) {
            w.event(5 * second, E, 1);
            w.event(6 * second, E, 2);
        }) << ok << QStringList{"0 2304 1", "1000000 2304 2"}
                                                        << QStringList{};

        // A record's time has 40 bits, so 2^40 - 1 = 1099511627775 µs is the last that fits. The
        // frame at 2^40 and the event near the end of the 64-bit range are left out, with one
        // warning for both, and the later frame that fits is still converted. Code and success are
        // not affected.
        QTest::newRow("time 2^40 us after the origin is left out")
            << build([](PelluxWriter &w) {
                   w.defineGroup(1, {channel(A, 3)}, 10);
                   w.absoluteFrame(1, 5 * second, {1});
                   w.absoluteFrame(1, 5 * second + (quint64(1) << 40) * 1000, {2});
                   w.event(std::numeric_limits<quint64>::max(), E, 1);
                   w.absoluteFrame(1, 5 * second + ((quint64(1) << 40) - 1) * 1000, {3});
               })
            << ok << QStringList{"0 257 0.001", "1099511627775 257 0.003"}
            << QStringList{"pellux: timestamp too far after the start of the log at pos 34"};

        // The step would pass the end of the 64-bit nanosecond range, so the time stops at 2^64 -
        // 1. That is one nanosecond after the origin, which is 0 whole microseconds.
        QTest::newRow("delta far past the last time saturates") << build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 0xFFFFFFFFu);
            w.absoluteFrame(1, std::numeric_limits<quint64>::max() - 1, {1});
            w.deltaFrame(1, std::numeric_limits<qint32>::max(), {1});
        }) << ok << QStringList{"0 257 0.001", "0 257 0.002"} << QStringList{};
    }

    void entries()
    {
        QFETCH(QByteArray, file);
        QFETCH(LogOpenError::Code, code);
        QFETCH(QStringList, records);
        QFETCH(QStringList, warnings);
        QVERIFY(!file.isEmpty());
        const Converted result = convert(file);
        QCOMPARE(result.code, code);
        QVERIFY(result.wellFormed);
        QCOMPARE(result.records, records);
        QVERIFY2(warningsMatch(result.warnings, warnings),
                 qPrintable(result.warnings.join(QLatin1Char('\n'))));
        // A header whenever a record was written, and none for a body with nothing to convert.
        QCOMPARE(result.hasHeader, !records.isEmpty());

        // The same in 3-byte pieces, with the header written as early as it can be and the body
        // decoded and the records written on helper threads.
        PelluxConversionOptions helpers;
        // Three-byte pieces cut nearly every entry several times. holdBytes 0 lets the header go
        // out before later groups are known, and helperThreadsFrom 0 turns on helper threads for
        // files of any size; elsewhere -1 turns them off.
        helpers.window = 3;
        helpers.holdBytes = 0;
        helpers.helperThreadsFrom = 0;
        const Converted threaded = convert(file, helpers);
        QCOMPARE(threaded.code, result.code);
        QCOMPARE(threaded.warnings, result.warnings);
        // The outputs are compared with == inside QVERIFY, so the bytes have to agree down to the
        // header and not just the decoded records.
        QVERIFY(threaded.output == result.output);
    }

    void entriesInParallel_data() { entries_data(); }

    // The same in parallel, in slices as small as one record, on one to eight threads that
    // write records: the same bytes, code and warnings in the same order.
    void entriesInParallel()
    {
        QFETCH(QByteArray, file);
        QVERIFY(!file.isEmpty());
        const Converted reference = convert(file);
        for (const int threads : {1, 2, 8}) {
            for (const qsizetype slice : {1, 2, 1 << 16}) {
                // Slices of a single record put a boundary between the channels of one frame, and
                // 1 << 16 puts a whole test file into one slice. The middle size is also combined
                // with holdBytes 0, so parallel writing meets a header that has to be rewritten.
                PelluxConversionOptions options;
                options.helperThreadsFrom = 0;
                options.parseThreads = threads;
                options.sliceRecords = slice;
                options.holdBytes = slice == 2 ? 0 : options.holdBytes;
                const Converted parallel = convert(file, options);
                const QByteArray context = QByteArray::number(threads) + " threads, slices of " +
                                           QByteArray::number(slice);
                QVERIFY2(parallel.code == reference.code, context);
                QVERIFY2(parallel.warnings == reference.warnings, context);
                QVERIFY2(parallel.output == reference.output, context);
            }
        }
    }

    // A checksum mismatch shows the first 64 bytes of its block, however the body was cut into
    // pieces on the way.
    void mismatchShowsBlockStart()
    {
        const QByteArray file = build([](PelluxWriter &w) {
            w.metadata("a", "b");
            w.checksum();
            w.defineGroup(1, {channel(A, 3)}, 10);
            for (int i = 1; i <= 10; ++i)
                w.absoluteFrame(1, quint64(4 + i) * second, {i});
            w.checksum(7, 7);
        });
        // The second block starts after the 32-byte header, the metadata entry of 1 + 2 + 2 bytes
        // and the first checksum entry of 17. Its length of 160 is the definition's 20 bytes plus
        // ten frames of 14.
        const QByteArray block = file.mid(32 + 5 + 17, 64);
        QString sample;
        // The expected sample has two hex digits per byte and a space after every sixteenth, the
        // last included. As the match is made with endsWith(), that final space is part of it.
        for (qsizetype i = 0; i < block.size(); ++i)
            sample += QStringLiteral("%1").arg(uchar(block[i]), 2, 16, QLatin1Char('0')) +
                      (i % 16 == 15 ? QStringLiteral(" ") : QString());
        // In five-byte pieces the block's first 64 bytes are long gone from the current piece when
        // the checksum is read, so the converter must have kept a copy of them.
        for (const qsizetype window : {qsizetype(5), qsizetype(1 << 20)}) {
            PelluxConversionOptions options;
            options.window = window;
            const Converted result = convert(file, options);
            QCOMPARE(result.code, LogOpenError::HeaderNotDecodable);
            QCOMPARE(result.records.size(), 10);
            QCOMPARE(result.warnings.size(), 1);
            QVERIFY2(result.warnings[0].endsWith(QStringLiteral("blockLen=160 sample=") + sample),
                     qPrintable(result.warnings[0]));
        }
    }

    void headerFrame()
    {
        QBuffer output;
        output.open(QIODevice::WriteOnly);
        QCOMPARE(writePelluxHeader(output, {{A, QStringLiteral("Alpha"), QStringLiteral("bar")},
                                            {B, QStringLiteral("Beta"), QString()}}),
                 LogOpenError::NoError);
        Converted result;
        result.output = output.data();
        readOutput(result);
        QVERIFY(result.hasHeader && result.wellFormed && result.records.isEmpty());
        QCOMPARE(result.header.fileidentity(), "TORVAKLOG");
        QCOMPARE(result.header.compressiontype(), api::NoCompression);
        QCOMPARE(result.header.channelinfo_size(), 2);
        QCOMPARE(result.header.channelinfo(0).name(), "Alpha");
        QCOMPARE(result.header.channelinfo(1).id(), B);
    }

    void emptyGroupStillListed()
    {
        // A defined group is enough for a header to be written, even if no frame follows. This
        // differs from a body without any entry, which leaves the output empty.
        const Converted result =
            convert(build([](PelluxWriter &w) { w.defineGroup(1, {channel(A, 3)}, 10); }));
        QCOMPARE(result.code, LogOpenError::NoError);
        QVERIFY(result.hasHeader);
        QCOMPARE(result.header.channelinfo_size(), 1);
        QVERIFY(result.records.isEmpty());
    }

    void headerListsEveryGroup_data()
    {
        QTest::addColumn<qsizetype>("holdBytes");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<bool>("threads");
        // 600 records of 18 bytes are 10,800 bytes. They stay in memory below 16 MiB, go out at
        // once with 0, and pass the mark of 1000 bytes halfway through the first group. In the
        // last cases the second group is found when the header is already written.
        QTest::newRow("records held in memory") << qsizetype(16 * 1024 * 1024) << false << false;
        QTest::newRow("header rewritten in a buffer") << qsizetype(0) << false << false;
        QTest::newRow("header rewritten in a file") << qsizetype(0) << true << false;
        QTest::newRow("header rewritten after some records") << qsizetype(1000) << true << false;
        QTest::newRow("header rewritten, helper threads") << qsizetype(1000) << true << true;
    }

    // Groups defined late in the file are listed in the header with their names and units; a
    // channel id in two groups is listed once, as first defined.
    void headerListsEveryGroup()
    {
        QFETCH(qsizetype, holdBytes);
        QFETCH(bool, toFile);
        QFETCH(bool, threads);
        QStringList expected;
        // `expected` is filled inside the callback, next to the frame each text belongs to. It is
        // complete once build() has returned, and the callback must run exactly once.
        const QByteArray file = build([&](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3, "Alpha", "bar"), channel(B, 0, "Beta", "rpm")}, 10);
            for (int i = 0; i < 300; ++i) {
                w.frame(1, 5 * second + quint64(i) * 1'000'000, {i, 2 * i});
                expected << recordText(LogMessage(i * 1000, A, i / 1000.0))
                         << recordText(LogMessage(i * 1000, B, 2 * i));
            }
            // The string for the degree sign is split before the C, because a hexadecimal escape
            // takes as many hex digits as follow and would swallow it. Channel A comes back with
            // other decimals: its raw 250 is scaled by this group's two, giving 2.5, while the
            // header keeps the first name and units.
            w.defineGroup(2,
                          {channel(C, 1, "Gamma",
                                   "\xc2\xb0"
                                   "C"),
                           channel(A, 2, "Alpha again", "Pa")},
                          10);
            w.frame(2, 6 * second, {15, 250});
            expected << "1000000 259 1.5"
                     << "1000000 257 2.5";
        });
        PelluxConversionOptions options;
        options.holdBytes = holdBytes;
        options.helperThreadsFrom = threads ? 0 : -1;

        Converted result;
        QBuffer source;
        source.setData(file);
        source.open(QIODevice::ReadOnly);
        if (toFile) {
            QTemporaryFile target;
            QVERIFY(target.open());
            // Six bytes stand before the output. Rewriting the header must seek relative to where
            // the conversion began; seeking to 0 would destroy them and misplace the header. The
            // check below cuts the same six bytes off again.
            target.write("prefix"); // the conversion starts where the device stands
            result.code = convertPelluxLog(source, target, options);
            QVERIFY(target.seek(0));
            result.output = target.readAll().mid(6);
        } else {
            QBuffer target;
            target.open(QIODevice::ReadWrite);
            result.code = convertPelluxLog(source, target, options);
            result.output = target.data();
        }
        readOutput(result);
        QCOMPARE(result.code, LogOpenError::NoError);
        QVERIFY(result.wellFormed);
        QCOMPARE(result.header.fileidentity(), "TORVAKLOG");
        QCOMPARE(result.header.compressiontype(), api::NoCompression);
        QCOMPARE(result.header.channelinfo_size(), 3);
        const char *names[] = {"Alpha", "Beta", "Gamma"};
        const char *units[] = {"bar", "rpm",
                               "\xc2\xb0"
                               "C"};
        const quint32 ids[] = {A, B, C};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(result.header.channelinfo(i).id(), ids[i]);
            QCOMPARE(result.header.channelinfo(i).name(), names[i]);
            QCOMPARE(result.header.channelinfo(i).units(), units[i]);
        }
        QCOMPARE(result.records, expected);
    }

    void namesThatAreNotUtf8()
    {
        const QString path = m_dir.filePath(QStringLiteral("latin1.tvlog"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(build([](PelluxWriter &w) {
            // In Latin-1, E9 and B0 are letters of their own, but in UTF-8 they are not valid
            // here. Each such byte becomes one U+FFFD, and the letters around it stay. Protobuf
            // strings must hold valid UTF-8, so the replacement has to happen before the header is
            // written.
            w.defineGroup(1,
                          {channel(A, 1, "Temp\xe9rature",
                                   "\xb0"
                                   "C")},
                          10);
            w.absoluteFrame(1, 5 * second, {1});
            w.absoluteFrame(1, 6 * second, {2});
        }));
        file.close();
        LogFile log;
        QCOMPARE(log.open(path), LogOpenError::NoError);
        QCOMPARE(log.header().channelinfo_size(), 1);
        QCOMPARE(QString::fromStdString(log.header().channelinfo(0).name()),
                 QStringLiteral("Temp\ufffdrature"));
        QCOMPARE(QString::fromStdString(log.header().channelinfo(0).units()),
                 QStringLiteral("\ufffd"
                                "C"));
    }

    void splitAcrossPieces_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<qsizetype>("window");
        QTest::addColumn<qsizetype>("holdBytes");
        QTest::addColumn<bool>("threads");
        const std::pair<quint8, const char *> compressions[] = {{PelluxCompression::None, "none"},
                                                                {PelluxCompression::Lz4, "lz4"},
                                                                {PelluxCompression::Zstd, "zstd"}};
        for (const auto &[compression, name] : compressions) {
            // The smallest sizes cut inside numbers and fixed fields, the middle ones between
            // entries, and 4096 holds many entries at a time. Primes such as 7 and 61 make the
            // cuts fall at a different place in each entry.
            for (const qsizetype window : {1, 2, 3, 7, 16, 61, 4096})
                QTest::addRow("%s, %d-byte pieces", name, int(window))
                    << compression << window << qsizetype(1 << 24) << false;
            QTest::addRow("%s, 5-byte pieces, header rewritten", name)
                << compression << qsizetype(5) << qsizetype(0) << false;
            QTest::addRow("%s, 3-byte pieces, helper threads", name)
                << compression << qsizetype(3) << qsizetype(1 << 24) << true;
            QTest::addRow("%s, 64-byte pieces, helper threads, header rewritten", name)
                << compression << qsizetype(64) << qsizetype(0) << true;
        }
    }

    // Entries cut by the end of a piece of decompressed data convert whole once the rest has
    // arrived: the result does not depend on how the body is cut into pieces.
    void splitAcrossPieces()
    {
        QFETCH(quint8, compression);
        QFETCH(qsizetype, window);
        QFETCH(qsizetype, holdBytes);
        QFETCH(bool, threads);
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        writerOptions.checksumEvery = 7;
        const auto body = [](PelluxWriter &w) {
            w.metadata("circuit", "test");
            w.defineGroup(1, {channel(A, 3, "Alpha", "bar"), channel(B, 0, "Beta", "rpm")}, 100);
            for (int i = 0; i < 120; ++i) {
                // Values from 70,000 up need three-byte numbers and the others one, so the frames
                // differ in length and the cuts wander through them.
                w.frame(1, 5 * second + quint64(i) * 10'000'000,
                        {(i * 37) % 11 - 5, i % 3 == 0 ? 0 : 70000 + i});
                if (i % 17 == 0)
                    w.event(5 * second + quint64(i) * 10'000'000 + 1000, E, quint32(i));
                if (i == 60)
                    w.defineGroup(2, {channel(C, 2, "Gamma", "V")}, 1000);
                if (i > 60 && i % 10 == 0)
                    w.frame(2, 5 * second + quint64(i) * 10'000'000, {i * 1000});
            }
            w.absoluteFrame(1, 7 * second, {0, 0}, true);
            w.deltaFrame(1, 3, {0, 1}, true);
        };
        const QByteArray file = build(body, writerOptions);
        const Converted reference = convert(file);
        QCOMPARE(reference.code, LogOpenError::NoError);
        // 120 frames of two records, 8 events for the multiples of 17, 5 frames of the late group
        // and 2 final frames of two records make 257. The test needs more than the 240 of the
        // plain frames, so that the other entries are known to be present.
        QVERIFY(reference.records.size() > 240);
        QCOMPARE(reference.header.channelinfo_size(), 3);

        PelluxConversionOptions options;
        options.window = window;
        options.holdBytes = holdBytes;
        options.helperThreadsFrom = threads ? 0 : -1;
        const Converted pieces = convert(file, options);
        QCOMPARE(pieces.code, reference.code);
        QCOMPARE(pieces.warnings, reference.warnings);
        QVERIFY(pieces.output == reference.output);

        // Zero-run coding and checksums change the bytes, not the records.
        writerOptions.zeroRun = true;
        writerOptions.checksumEvery = 0;
        const Converted zeroRun = convert(build(body, writerOptions), options);
        QCOMPARE(zeroRun.code, LogOpenError::NoError);
        QCOMPARE(zeroRun.records, reference.records);
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<bool>("zeroRun");
        QTest::addColumn<int>("checksumEvery");
        QTest::addColumn<int>("absoluteEvery");
        QTest::newRow("none") << quint8(PelluxCompression::None) << false << 0 << 50;
        QTest::newRow("none, zero runs, checksums")
            << quint8(PelluxCompression::None) << true << 25 << 50;
        QTest::newRow("lz4") << quint8(PelluxCompression::Lz4) << false << 0 << 50;
        QTest::newRow("lz4, zero runs, checksums")
            << quint8(PelluxCompression::Lz4) << true << 100 << 10;
        QTest::newRow("zstd") << quint8(PelluxCompression::Zstd) << false << 0 << 50;
        QTest::newRow("zstd, zero runs, checksums")
            << quint8(PelluxCompression::Zstd) << true << 3 << 1;
        // With absoluteEvery at 0 the rest of the session hangs on a chain of delta frames: one
        // wrong step would shift all later times and values of the group, so this row catches
        // errors that the next absolute frame would hide.
        QTest::newRow("zstd, delta frames only")
            << quint8(PelluxCompression::Zstd) << false << 0 << 0;
    }

    // A simulated session written in the foreign format opens through LogFile::open with every
    // record and every channel's name and units.
    void roundTrip()
    {
        QFETCH(quint8, compression);
        QFETCH(bool, zeroRun);
        QFETCH(int, checksumEvery);
        QFETCH(int, absoluteEvery);
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        writerOptions.zeroRun = zeroRun;
        writerOptions.checksumEvery = checksumEvery;
        writerOptions.absoluteEvery = absoluteEvery;
        const SessionOptions options = shortSession();
        // The file is named after the data row, so each combination gets its own and no row opens
        // what another one wrote.
        const QString path =
            m_dir.filePath(QStringLiteral("session-%1.tvlog").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(writePelluxSession(path, options, writerOptions, nullptr, &error),
                 qPrintable(error));

        const ExpectedSession expected = expectedSession(options);
        // Guards against a comparison that proves little: the session must be long, and at least
        // one lap beacon must have been recorded, since beacons take a different path from
        // ordinary channels.
        QVERIFY(expected.records.size() > 30'000);
        QVERIFY(expected.records.filter(QStringLiteral(" %1 ").arg(SessionChannels::LapBeacon))
                    .size() >= 1);

        QStringList warnings;
        capturedWarnings = &warnings;
        LogFile log;
        const LogOpenError::Code code = log.open(path);
        // Cleared right after open(), before any check: a failing QCOMPARE returns from the
        // function, and the handler would be left with a pointer to a list that is gone.
        capturedWarnings = nullptr;
        QCOMPARE(code, LogOpenError::NoError);
        QCOMPARE(log.partialLoadCode(), LogOpenError::NoError);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));

        const api::LogFileHeader header = log.header();
        QCOMPARE(header.channelinfo_size(), expected.channels.size());
        for (int i = 0; i < header.channelinfo_size(); ++i) {
            QCOMPARE(header.channelinfo(i).id(), expected.channels[i].id);
            QCOMPARE(QString::fromStdString(header.channelinfo(i).name()),
                     expected.channels[i].name);
            QCOMPARE(QString::fromStdString(header.channelinfo(i).units()),
                     expected.channels[i].units);
        }
        QStringList records;
        for (const LogMessage &m : LogFixtures::walk(log))
            records.append(recordText(m));
        // The sizes are compared first because a missing record is easier to recognise from two
        // numbers than from the first pair of texts that differ.
        QCOMPARE(records.size(), expected.records.size());
        QCOMPARE(records, expected.records);
    }

    void damagedFilesOpenPartially_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<int>("fault");
        QTest::addColumn<LogOpenError::Code>("code");
        enum Fault { Checksum, UnknownGroup, Cut };
        const std::pair<quint8, const char *> compressions[] = {{PelluxCompression::None, "none"},
                                                                {PelluxCompression::Lz4, "lz4"},
                                                                {PelluxCompression::Zstd, "zstd"}};
        for (const auto &[compression, name] : compressions) {
            QTest::addRow("%s, wrong checksum", name)
                << compression << int(Checksum) << LogOpenError::HeaderNotDecodable;
            QTest::addRow("%s, unknown group", name)
                << compression << int(UnknownGroup) << LogOpenError::HeaderNotDecodable;
            QTest::addRow("%s, cut", name) << compression << int(Cut) << LogOpenError::IoError;
        }
    }

    // The records before the damage open; the log says it is partial and why.
    void damagedFilesOpenPartially()
    {
        QFETCH(quint8, compression);
        QFETCH(int, fault);
        QFETCH(LogOpenError::Code, code);
        // Long enough for several compressed blocks: a cut block is lost whole.
        SessionOptions options = shortSession();
        options.durationSeconds = 600;
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        writerOptions.checksumEvery = 40;
        const QString whole = m_dir.filePath(QStringLiteral("whole-%1.tvlog").arg(compression));
        // An undamaged file is written first just to learn its size, from which the place of the
        // cut is computed. The session and the writer options are the same, so the size applies to
        // the damaged file too.
        QVERIFY(writePelluxSession(whole, options, writerOptions));
        const qint64 size = QFileInfo(whole).size();
        if (fault == 0)
            writerOptions.corruptChecksum = 30;
        else if (fault == 1)
            writerOptions.unknownGroupAfter = 1500;
        else // uncompressed: one byte short of the end, which is inside the last frame
            writerOptions.cutAt = compression == PelluxCompression::None ? size - 1 : size * 3 / 4;
        const QString path = m_dir.filePath(QStringLiteral("damaged.tvlog"));
        QVERIFY(writePelluxSession(path, options, writerOptions));

        const ExpectedSession expected = expectedSession(options);
        QStringList warnings;
        capturedWarnings = &warnings;
        LogFile log;
        const LogOpenError::Code result = log.open(path);
        capturedWarnings = nullptr;
        QCOMPARE(result, LogOpenError::NoError);
        // Opening succeeds because there are records to show. The reason for the early end is kept
        // apart in partialLoadCode(), so a caller that looks only at the result of open() would
        // take the log for complete.
        QCOMPARE(log.partialLoadCode(), code);
        if (fault != 2) // a cut inside a checksum entry passes without a message
            QVERIFY(!warnings.isEmpty());
        QStringList records;
        for (const LogMessage &m : LogFixtures::walk(log))
            records.append(recordText(m));
        // Three conditions together describe a proper part: enough records to mean something,
        // fewer than the session has, and all of them equal to the beginning of the session. The
        // header still lists every channel.
        QVERIFY(records.size() > 1000);
        QVERIFY(records.size() < expected.records.size());
        QCOMPARE(records, expected.records.mid(0, records.size()));
        QCOMPARE(log.header().channelinfo_size(), expected.channels.size());
    }

    void contentChecksumMismatchKeepsEveryRecord_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::newRow("lz4") << quint8(PelluxCompression::Lz4);
        QTest::newRow("zstd") << quint8(PelluxCompression::Zstd);
    }

    // The frame's checksum is its last bytes: when it does not match, every record is there and
    // is shown, and the user is told the records may be damaged, not that the log is cut.
    void contentChecksumMismatchKeepsEveryRecord()
    {
        QFETCH(quint8, compression);
        SessionOptions options = shortSession();
        options.durationSeconds = 120;
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        const QString path = m_dir.filePath(QStringLiteral("checksum.tvlog"));
        QVERIFY(writePelluxSession(path, options, writerOptions));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The last byte belongs to the frame's checksum. Reading it moves the position on, so a
        // second seek is needed to write it back in place, and XOR with a nonzero number always
        // changes it.
        QVERIFY(file.seek(file.size() - 1));
        char last = 0;
        QVERIFY(file.getChar(&last));
        QVERIFY(file.seek(file.size() - 1));
        QVERIFY(file.putChar(char(last ^ 0x55)));
        file.close();

        LogFile log;
        QCOMPARE(log.open(path), LogOpenError::NoError);
        // No partial-load code is set, since every record was decoded. The mismatch is reported
        // through partialLoad() instead, from which the message is made.
        QCOMPARE(log.partialLoadCode(), LogOpenError::NoError);
        QCOMPARE(partialOpenMessage(log.partialLoad(), path),
                 QStringLiteral("\"checksum.tvlog\" could be read, but its content checksum does "
                                "not match: the records shown may be damaged."));
        QStringList records;
        for (const LogMessage &m : LogFixtures::walk(log))
            records.append(recordText(m));
        QCOMPARE(records, expectedSession(options).records);
    }

    void sessionsInParallel_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<int>("variant");
        enum Variant { Plain, ZeroRuns, DeltasOnly, WrongChecksum, UnknownGroup, Cut };
        const std::pair<quint8, const char *> compressions[] = {{PelluxCompression::None, "none"},
                                                                {PelluxCompression::Lz4, "lz4"},
                                                                {PelluxCompression::Zstd, "zstd"}};
        for (const auto &[compression, name] : compressions) {
            QTest::addRow("%s", name) << compression << int(Plain);
            QTest::addRow("%s, zero runs, checksums", name) << compression << int(ZeroRuns);
            QTest::addRow("%s, delta frames only", name) << compression << int(DeltasOnly);
            QTest::addRow("%s, wrong checksum", name) << compression << int(WrongChecksum);
            QTest::addRow("%s, unknown group", name) << compression << int(UnknownGroup);
            QTest::addRow("%s, cut", name) << compression << int(Cut);
        }
    }

    // Sessions, whole and damaged, convert in parallel to the same bytes, code and warnings as
    // one after the other, however many threads write records, however small the slices and
    // however the body is cut into pieces.
    void sessionsInParallel()
    {
        QFETCH(quint8, compression);
        QFETCH(int, variant);
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        // The numbers follow the order of the enum in sessionsInParallel_data(), which is not
        // visible here: 1 zero runs, 2 deltas only, 3 wrong checksum, 4 unknown group, 5 cut. A
        // new variant in the middle would shift them.
        writerOptions.zeroRun = variant == 1;
        writerOptions.checksumEvery = variant == 1 || variant == 3 ? 30 : 0;
        writerOptions.absoluteEvery = variant == 2 ? 0 : 20;
        writerOptions.corruptChecksum = variant == 3 ? 40 : -1;
        writerOptions.unknownGroupAfter = variant == 4 ? 2000 : -1;
        const QString path = m_dir.filePath(QStringLiteral("parallel.tvlog"));
        SessionOptions session = shortSession();
        session.durationSeconds = 60;
        if (variant == 5) {
            // One byte short: the last entry, or the end of the compressed frame, is missing.
            QVERIFY(writePelluxSession(path, session, writerOptions));
            writerOptions.cutAt = QFileInfo(path).size() - 1;
        }
        QVERIFY(writePelluxSession(path, session, writerOptions));
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray file = source.readAll();

        const Converted reference = convert(file);
        QVERIFY(reference.records.size() > 5000);
        // The first three variants are whole files and must convert with code 0; the damaged ones
        // must not. Without this check, a fault that failed to take effect would still pass the
        // comparisons below.
        QCOMPARE(reference.code == 0, variant < 3);
        // Each pair is a number of threads and a slice size. 37 is odd and does not match the
        // number of channels in a frame, so slice boundaries fall at changing places within the
        // frames.
        const std::pair<int, qsizetype> runs[] = {{1, 4096}, {2, 1}, {3, 37}, {5, 4096}, {8, 37}};
        for (const auto &[threads, slice] : runs) {
            for (const qsizetype window : {61, 1 << 20}) {
                PelluxConversionOptions options;
                options.helperThreadsFrom = 0;
                options.parseThreads = threads;
                options.sliceRecords = slice;
                options.window = window;
                options.holdBytes = window == 61 ? 0 : options.holdBytes;
                const Converted parallel = convert(file, options);
                const QByteArray context = QByteArray::number(threads) + " threads, slices of " +
                                           QByteArray::number(slice) + ", window " +
                                           QByteArray::number(window);
                QVERIFY2(parallel.code == reference.code, context);
                QVERIFY2(parallel.warnings == reference.warnings, context);
                QVERIFY2(parallel.output == reference.output, context);
            }
        }
    }

    void zstdDeclaredSizeNotTrusted_data()
    {
        QTest::addColumn<bool>("honest");
        QTest::addColumn<qsizetype>("window");
        QTest::newRow("declared size right") << true << qsizetype(16);
        QTest::newRow("2^40 bytes declared, small pieces") << false << qsizetype(16);
        QTest::newRow("2^40 bytes declared, default pieces") << false << qsizetype(4 * 1024 * 1024);
    }

    // The content size a Zstandard frame declares is never allocated: the body is streamed, and
    // a frame whose content falls short of its declared size ends in a decoding error after
    // what it did hold.
    void zstdDeclaredSizeNotTrusted()
    {
        QFETCH(bool, honest);
        QFETCH(qsizetype, window);
        const QByteArray body = build([](PelluxWriter &w) {
                                    w.defineGroup(1, {channel(A, 3)}, 10);
                                    for (int i = 1; i <= 20; ++i)
                                        w.absoluteFrame(1, quint64(4 + i) * second, {i});
                                }).mid(32);
        // The body has 20 + 20 · 14 = 300 bytes, so the blocks hold 200 and 100. The first block
        // ends inside a frame, and that frame must be completed from the second.
        const QList<QByteArray> blocks = {body.left(200), body.mid(200)};
        const QByteArray file =
            fileHeader(PelluxCompression::Zstd) +
            zstdRawFrame(blocks, honest ? quint64(body.size()) : quint64(1) << 40);
        PelluxConversionOptions options;
        options.window = window;
        const Converted result = convert(file, options);
        QVERIFY(result.wellFormed);
        if (honest) {
            QCOMPARE(result.code, LogOpenError::NoError);
            QCOMPARE(result.records.size(), 20);
        } else {
            QCOMPARE(result.code, LogOpenError::UnsupportedCompression);
            QVERIFY(result.records.size() < 20);
            // The records have to be the beginning of what the honest frame gives. How many there
            // are may depend on the piece size, so a number is not fixed; with pieces of 16 bytes
            // there must be at least one.
            QCOMPARE(result.records, convert(file.left(32) + zstdRawFrame(blocks, body.size()))
                                         .records.mid(0, result.records.size()));
            if (window == 16)
                QVERIFY(!result.records.isEmpty());
        }
    }

    // Warn-once findings are per conversion: a second file reports its own.
    void warningsOncePerConversion()
    {
        const QByteArray file = build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3)}, 10);
            w.deltaFrame(1, 0, {1});
            w.deltaFrame(1, 0, {1});
        });
        // Each conversion yields two warnings: no reference time and zero timestamps. If the note
        // of what was already reported outlived a conversion, the second round would yield none.
        for (int i = 0; i < 2; ++i) {
            const Converted result = convert(file);
            QCOMPARE(result.warnings.size(), 2);
        }
    }

    void outputFailure_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("threads");
        // Ten bytes are too few for the header, while 100 are meant to let it pass and stop among
        // the 50 · 18 = 900 bytes of records.
        QTest::newRow("header") << qint64(10) << false;
        QTest::newRow("records") << qint64(100) << false;
        QTest::newRow("header, helper threads") << qint64(10) << true;
        QTest::newRow("records, helper threads") << qint64(100) << true;
    }

    // A full disk while writing is a failure, never a complete conversion.
    void outputFailure()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, threads);
        const QByteArray file = build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3, "Alpha", "bar")}, 10);
            for (int i = 1; i <= 50; ++i)
                w.absoluteFrame(1, quint64(4 + i) * second, {i});
        });
        QBuffer source;
        source.setData(file);
        source.open(QIODevice::ReadOnly);
        // With a helper thread writing, the failure happens on that thread and has to find its way
        // back into the return value here.
        LogFixtures::FullDevice target(limit);
        PelluxConversionOptions options;
        options.helperThreadsFrom = threads ? 0 : -1;
        QCOMPARE(convertPelluxLog(source, target, options), LogOpenError::IoError);
    }

    void expansionIsBounded_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::newRow("lz4") << quint8(PelluxCompression::Lz4);
        QTest::newRow("zstd") << quint8(PelluxCompression::Zstd);
    }

    // A small file that expands beyond any genuine log stops at 64 records per file byte, on a
    // frame boundary, whatever the pieces and threads: what came before is kept and the stop is
    // reported, not taken for damage.
    void expansionIsBounded()
    {
        QFETCH(quint8, compression);
        constexpr int channels = 256, frames = 1000;
        const QByteArray file = expandingFile(compression, channels, frames);
        const qint64 limit = 64 * file.size();
        // 256,000 records must exceed twice the limit of 64 per byte, which holds for a file under
        // 2000 bytes. The stop therefore comes well before the end of the body and cannot be
        // confused with it.
        QVERIFY(qint64(channels) * frames > 2 * limit);

        QByteArray first;
        for (const auto &[window, threads] : {std::pair{qsizetype(1 << 20), false},
                                              {qsizetype(7), true},
                                              {qsizetype(4096), false}}) {
            PelluxConversionOptions options;
            options.window = window;
            options.holdBytes = threads ? 0 : options.holdBytes;
            options.helperThreadsFrom = threads ? 0 : -1;
            const Converted result = convert(file, options);
            QCOMPARE(result.code, LogOpenError::NoError);
            QVERIFY(result.wellFormed);
            QCOMPARE(result.recordLimit, result.records.size());
            QVERIFY(result.records.size() <= limit);
            // A frame is converted whole or not at all. For a file of 1001 bytes the limit would
            // be 64,064: 250 frames make 64,000 records, and a 251st would pass it. The result
            // thus lies less than one frame below the limit and divides by 256.
            QVERIFY(result.records.size() > limit - channels);
            QCOMPARE(result.records.size() % channels, 0);
            QCOMPARE(result.skippedRecords, 0);
            QVERIFY2(warningsMatch(result.warnings, {"pellux: the body expands"}),
                     qPrintable(result.warnings.join(QLatin1Char('\n'))));
            // The first run sets the output that the other two have to reproduce byte for byte,
            // though they cut the body differently and one of them uses threads.
            if (first.isEmpty())
                first = result.output;
            QVERIFY(result.output == first);
        }
    }

    // The same through LogFile::open: the log opens with what came before the stop, as a partial
    // load that says why.
    void expansionOpensPartially()
    {
        const QString path = m_dir.filePath(QStringLiteral("expanding.tvlog"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(expandingFile(PelluxCompression::Zstd, 256, 1000));
        file.close();
        LogFile log;
        QCOMPARE(log.open(path), LogOpenError::NoError);
        const PartialLoad partial = log.partialLoad();
        QVERIFY(partial.isPartial());
        // The load is partial although its code is NoError. Callers must ask isPartial() or look
        // at recordLimit; testing the code alone would miss this case.
        QCOMPARE(partial.code, LogOpenError::NoError);
        QVERIFY(partial.recordLimit > 0);
        QVERIFY(partial.recordLimit <= 64 * QFileInfo(path).size());
        QCOMPARE(log.messageCount(), partial.recordLimit);
        QVERIFY(partialOpenMessage(partial, path).contains(QString::number(partial.recordLimit)));
    }

    void recordCeiling_data()
    {
        QTest::addColumn<qsizetype>("window");
        QTest::addColumn<bool>("threads");
        QTest::newRow("whole") << qsizetype(1 << 20) << false;
        QTest::newRow("3-byte pieces") << qsizetype(3) << false;
        QTest::newRow("5-byte pieces, helper threads") << qsizetype(5) << true;
    }

    // The absolute ceiling stops a conversion the same way, at the entry that would pass it.
    void recordCeiling()
    {
        QFETCH(qsizetype, window);
        QFETCH(bool, threads);
        const QByteArray file = build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3), channel(B, 0)}, 100);
            for (int i = 0; i < 200; ++i) {
                w.frame(1, 5 * second + quint64(i) * 10'000'000, {i, 1000 - i});
                if (i % 17 == 0)
                    w.event(5 * second + quint64(i) * 10'000'000 + 1000, E, quint32(i));
            }
        });
        const Converted reference = convert(file);
        QCOMPARE(reference.code, LogOpenError::NoError);
        QCOMPARE(reference.recordLimit, 0);
        QVERIFY(reference.records.size() > 400);

        PelluxConversionOptions options;
        options.window = window;
        options.holdBytes = 0;
        options.helperThreadsFrom = threads ? 0 : -1;
        // An odd ceiling, while frames bring two records. Up to i = 48 there are 49 frames and the
        // events at 0, 17 and 34, which makes 98 + 3 = 101, so the next frame would pass the
        // ceiling.
        options.maxRecords = 101;
        const Converted result = convert(file, options);
        QCOMPARE(result.code, LogOpenError::NoError);
        QVERIFY(result.wellFormed);
        // Frames of two records and events of one: the stop comes at 100 or 101 records.
        QVERIFY(result.records.size() >= 100 && result.records.size() <= 101);
        QCOMPARE(result.recordLimit, result.records.size());
        // What was converted must be the beginning of the full conversion. Stopping early may not
        // drop or reorder anything before the stop.
        QCOMPARE(result.records, reference.records.mid(0, result.records.size()));
    }

    void decoderDamageIndependentOfPieces_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("decodable"); // the body bytes before the damage
        QTest::addColumn<LogOpenError::Code>("code");
        QTest::addColumn<bool>("checksumMismatch");
        const QByteArray body = build([](PelluxWriter &w) {
                                    w.defineGroup(1, {channel(A, 3), channel(B, 1)}, 10);
                                    for (int i = 1; i <= 300; ++i)
                                        w.frame(1, quint64(4 + i) * second, {i * 7, 3 * i % 50});
                                }).mid(32);
        // Two thirds of the body need not end on an entry, so the last one may be incomplete. The
        // expected records come from converting exactly these bytes uncompressed, and nothing is
        // said about the code of that conversion.
        const QByteArray good = body.left(body.size() * 2 / 3);

        // Dropping four bytes removes the end mark, and a block header of 0x7FFFFFFF takes its
        // place. Its size is far beyond the 64 KiB allowed for a block, so the decoder fails right
        // after the good data.
        QTest::newRow("lz4, bad block header after a good block")
            << fileHeader(PelluxCompression::Lz4) + lz4Frame(good, false).chopped(4) +
                   bytes({0xFF, 0xFF, 0xFF, 0x7F})
            << good << LogOpenError::DecompressionFailed << false;
        QTest::newRow("zstd, bad block header after a good block")
            << fileHeader(PelluxCompression::Zstd) + zstdFrameWithBadBlock(good) << good
            << LogOpenError::UnsupportedCompression << false;
        QByteArray lz4 = lz4Frame(body, true);
        // The checksum comes after every block, so all of the body is decodable and only
        // contentChecksumMismatch distinguishes these rows from damage.
        lz4.back() = char(lz4.back() ^ 0x55);
        // A checksum that does not match is told apart from damage: every block was decoded.
        QTest::newRow("lz4, wrong content checksum")
            << fileHeader(PelluxCompression::Lz4) + lz4 << body << LogOpenError::DecompressionFailed
            << true;
        QByteArray zstd = zstdFrame(body);
        zstd.back() = char(zstd.back() ^ 0x55);
        QTest::newRow("zstd, wrong checksum") << fileHeader(PelluxCompression::Zstd) + zstd << body
                                              << LogOpenError::DecompressionFailed << true;
    }

    // A body that cannot be decoded past some point keeps every entry decoded before it, and
    // which entries those are does not depend on the pieces the parser is given or on threads.
    void decoderDamageIndependentOfPieces()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, decodable);
        QFETCH(LogOpenError::Code, code);
        QFETCH(bool, checksumMismatch);
        const QStringList expected =
            convert(fileHeader(PelluxCompression::None) + decodable).records;
        // Makes sure that the comparison covers a good number of records and that the damage does
        // not sit at the very start.
        QVERIFY(expected.size() > 100);
        for (const bool threads : {false, true}) {
            for (const qsizetype window : {1, 2, 5, 64, 4096, 1 << 20}) {
                PelluxConversionOptions options;
                options.window = window;
                options.helperThreadsFrom = threads ? 0 : -1;
                const Converted result = convert(file, options);
                const QByteArray context = QByteArray::number(window) + (threads ? " threads" : "");
                QVERIFY2(result.code == code, context);
                QVERIFY2(result.contentChecksumMismatch == checksumMismatch, context);
                QVERIFY2(result.wellFormed, context);
                QVERIFY2(result.records == expected,
                         context + " " + QByteArray::number(result.records.size()));
            }
        }
    }

    // An entry still incomplete past 64 MiB is damage: here a zero-run frame of empty runs
    // (0x00 0x00 stands for nothing), which would complete only after 66 MiB.
    void entryPastTheLimitIsDamage()
    {
        PelluxWriterOptions writerOptions;
        writerOptions.compression = PelluxCompression::Zstd;
        const QByteArray file = build(
            [](PelluxWriter &w) {
                w.defineGroup(1, {channel(A, 3)}, 10);
                w.absoluteFrame(1, 5 * second, {1});
                // 0x11 is an absolute frame with the zero-run bit set. It has one channel, and
                // each 00 00 leaves that channel unfilled, so the decoder has to go on through 33
                // million pairs before 0x04 would complete the frame with the raw value 2.
                QByteArray frame = bytes({0x11, 1, 0, 0, 0}); // absolute, zero-run coded
                char time[8];
                qToLittleEndian<quint64>(6 * second, time);
                frame.append(time, 8);
                frame.append(QByteArray(qsizetype(66) << 20, '\0'));
                frame.append(char(0x04));
                w.rawBytes(frame);
                w.absoluteFrame(1, 7 * second, {3});
            },
            writerOptions);
        // The zeros compress so well that the file stays below 1 MiB. The size of the file gives
        // no hint of the entry's length, so the bound has to apply to the data after
        // decompression.
        QVERIFY(file.size() < 1024 * 1024);
        const Converted result = convert(file);
        QCOMPARE(result.code, LogOpenError::HeaderNotDecodable);
        // The frame before the long entry is kept. The one at 7 s is not, because without the end
        // of the long entry there is no telling where the next one begins.
        QCOMPARE(result.records, QStringList{"0 257 0.001"});
        QVERIFY2(warningsMatch(result.warnings, {"pellux: an entry runs past"}),
                 qPrintable(result.warnings.join(QLatin1Char('\n'))));
    }

    void channelBudget_data()
    {
        QTest::addColumn<QList<quint32>>("groups");   // the group id of each definition
        QTest::addColumn<QList<quint32>>("firstIds"); // the first channel id of each definition
        QTest::addColumn<LogOpenError::Code>("code");
        QTest::addColumn<int>("events"); // one after each definition
        const LogOpenError::Code ok = LogOpenError::NoError,
                                 damaged = LogOpenError::HeaderNotDecodable;
        // A definition counts its channels in 16 bits, so 65,535 is a full group. Two make
        // 131,070, which is accepted, and a third would make 196,605. The first ids lie 0x20000
        // apart, so the ranges do not overlap.
        QTest::newRow("two full groups fit")
            << QList<quint32>{1, 2} << QList<quint32>{0x10000, 0x30000} << ok << 2;
        QTest::newRow("a third full group is damage")
            << QList<quint32>{1, 2, 3} << QList<quint32>{0x10000, 0x30000, 0x50000} << damaged << 2;
        QTest::newRow("a redefined group counts once")
            << QList<quint32>{1, 1, 1} << QList<quint32>{0x10000, 0x10000, 0x10000} << ok << 3;
        // One group redefined with new ids each time. The channels in use never exceed one group's
        // worth, but the header must list every id that has records, and that list is what grows
        // too long.
        QTest::newRow("more channels to list than any log has")
            << QList<quint32>{1, 1, 1} << QList<quint32>{0x10000, 0x30000, 0x50000} << damaged << 2;
    }

    // The channels of all groups, and the channels the header lists, stay within what a log can
    // have: a definition beyond that is damage, and the records before it open.
    void channelBudget()
    {
        QFETCH(QList<quint32>, groups);
        QFETCH(QList<quint32>, firstIds);
        QFETCH(LogOpenError::Code, code);
        QFETCH(int, events);
        const QByteArray file = build([&](PelluxWriter &w) {
            for (qsizetype i = 0; i < groups.size(); ++i) {
                QList<PelluxChannelDefinition> channels;
                for (quint32 c = 0; c < 65535; ++c)
                    channels.append({firstIds[i] + c, 0, {}, {}});
                w.defineGroup(groups[i], channels, 10);
                // An event after each definition shows how far the conversion got: a refused third
                // definition leaves two events, and an accepted one gives three.
                w.event(quint64(5 + i) * second, E, quint32(i));
            }
        });
        const Converted result = convert(file);
        QCOMPARE(result.code, code);
        QVERIFY(result.wellFormed);
        QCOMPARE(result.records.size(), events);
        QVERIFY(result.header.channelinfo_size() <= LogOpenError::maxChannels);
        if (code != LogOpenError::NoError)
            QVERIFY2(warningsMatch(result.warnings, {"pellux: group"}),
                     qPrintable(result.warnings.join(QLatin1Char('\n'))));
    }

    // Samples whose times a record cannot hold are left out and counted, the rest is converted.
    void timesARecordCannotHoldAreCounted()
    {
        const QByteArray file = build([](PelluxWriter &w) {
            w.defineGroup(1, {channel(A, 3), channel(B, 0)}, 10);
            w.absoluteFrame(1, 5 * second, {1, 1});
            w.absoluteFrame(1, 5 * second + (quint64(1) << 40) * 1000, {2, 2});
            w.event(std::numeric_limits<quint64>::max(), E, 1);
            w.absoluteFrame(1, 6 * second, {3, 3});
        });
        const Converted result = convert(file);
        QCOMPARE(result.code, LogOpenError::NoError);
        QCOMPARE(result.records.size(), 4);
        // The frame beyond the range has two channels and counts as two, the event as one. The
        // warning appears once, so the count is the only way to learn how much is missing.
        QCOMPARE(result.skippedRecords, 3);
        QCOMPARE(result.recordLimit, 0);
        QCOMPARE(result.warnings.size(), 1);

        // The same bytes are opened as a file to show that the count reaches partialLoad(), where
        // no error code is set either.
        const QString path = m_dir.filePath(QStringLiteral("far.tvlog"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        LogFile log;
        QCOMPARE(log.open(path), LogOpenError::NoError);
        QCOMPARE(log.partialLoad().code, LogOpenError::NoError);
        QCOMPARE(log.partialLoad().skippedRecords, 3);
        QCOMPARE(log.messageCount(), 4);
    }

    void progress_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<bool>("threads");
        const std::pair<quint8, const char *> compressions[] = {{PelluxCompression::None, "none"},
                                                                {PelluxCompression::Lz4, "lz4"},
                                                                {PelluxCompression::Zstd, "zstd"}};
        for (const auto &[compression, name] : compressions) {
            QTest::addRow("%s", name) << compression << false;
            QTest::addRow("%s, helper threads", name) << compression << true;
        }
    }

    // Progress comes from the calling thread only, in source bytes, rising by about a percent
    // at least each time, up to the source size.
    void progress()
    {
        QFETCH(quint8, compression);
        QFETCH(bool, threads);
        const QString path = sessionFile(compression);
        QVERIFY(!path.isEmpty());
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const qint64 size = source.size();
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        QList<std::pair<qint64, qint64>> calls;
        bool otherThread = false;
        const std::thread::id caller = std::this_thread::get_id();
        ConversionReport report;
        report.progress = [&](qint64 done, qint64 total) {
            // The pairs are collected without a lock. That is permissible because the calls are
            // expected on the calling thread, which `otherThread` checks at the same time.
            calls.append({done, total});
            otherThread = otherThread || std::this_thread::get_id() != caller;
        };
        PelluxConversionOptions options;
        options.helperThreadsFrom = threads ? 0 : -1;
        QCOMPARE(convertPelluxLog(source, target, options, &report), LogOpenError::NoError);
        QVERIFY(!otherThread);
        QVERIFY(!calls.isEmpty());
        // With steps of at least a hundredth of the size there can be 100 regular calls and one
        // final one that is shorter. The loop checks each step, leaves the last out of the
        // minimum, and requires the values to rise.
        QVERIFY(calls.size() <= 101);
        for (qsizetype i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i].second, size);
            QVERIFY(calls[i].first > (i == 0 ? 0 : calls[i - 1].first));
            if (i + 1 < calls.size())
                QVERIFY(calls[i].first - (i == 0 ? 0 : calls[i - 1].first) >= size / 100);
        }
        QCOMPARE(calls.back().first, size);
    }

    void exceptionsJoinThreads_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::addColumn<int>("thrower");
        enum { Progress, Output, Source };
        for (const auto &[compression, name] :
             {std::pair{quint8(PelluxCompression::Lz4), "lz4"},
              std::pair{quint8(PelluxCompression::Zstd), "zstd"}}) {
            QTest::addRow("%s, progress on the calling thread", name)
                << compression << int(Progress);
            QTest::addRow("%s, output on the writing thread", name) << compression << int(Output);
            QTest::addRow("%s, source on the decoding thread", name) << compression << int(Source);
        }
    }

    // Running out of memory on any thread of a conversion reaches the caller as std::bad_alloc,
    // with every helper thread joined.
    void exceptionsJoinThreads()
    {
        QFETCH(quint8, compression);
        QFETCH(int, thrower);
        const QString path = sessionFile(compression);
        QVERIFY(!path.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));

        // The source may give out the 32 bytes of the file header and then fails, so the exception
        // arises while the compressed body is being read. Devices that are not meant to fail get a
        // mark they cannot reach.
        ThrowingDevice source(thrower == 2 ? 32 : std::numeric_limits<qint64>::max());
        source.setData(file.readAll());
        // Unbuffered, each read goes straight to readData(). With QIODevice's own buffer a small
        // read would fetch a larger chunk, and the count would no longer reflect what the
        // converter asked for.
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        ThrowingDevice target(thrower == 1 ? 1 : std::numeric_limits<qint64>::max());
        QVERIFY(target.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        ConversionReport report;
        if (thrower == 0)
            report.progress = [](qint64, qint64) {
                throw std::bad_alloc();
            };
        PelluxConversionOptions options;
        // Nothing is held back for the header, so output starts early and the second write, the
        // one that throws, comes while the other threads are still at work.
        options.holdBytes = 0;
        options.helperThreadsFrom = 0;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                                 convertPelluxLog(source, target, options, &report));
    }

    void compressedBodyForms_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("body");
        const QByteArray body = rampBody();
        const auto lz4 = [&body](LZ4F_blockSizeID_t blockSize, bool blockChecksum, bool independent,
                                 bool contentSize, int frames) {
            QByteArray out = fileHeader(PelluxCompression::Lz4);
            // Rounding up keeps the tail: ten bytes in three frames are cut into 4, 4 and 2. mid()
            // shortens the last piece by itself. The cuts ignore entries, so an entry may begin in
            // one frame and end in the next.
            const qsizetype part = body.size() / frames + 1;
            for (int f = 0; f < frames; ++f) {
                const QByteArray piece = body.mid(f * part, part);
                LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
                prefs.frameInfo.blockSizeID = blockSize;
                prefs.frameInfo.blockChecksumFlag =
                    blockChecksum ? LZ4F_blockChecksumEnabled : LZ4F_noBlockChecksum;
                prefs.frameInfo.blockMode = independent ? LZ4F_blockIndependent : LZ4F_blockLinked;
                // A content size of 0 means that the frame does not state one. The decoder must
                // manage both with and without it.
                prefs.frameInfo.contentSize = contentSize ? quint64(piece.size()) : 0;
                prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
                QByteArray frame(qsizetype(LZ4F_compressFrameBound(size_t(piece.size()), &prefs)),
                                 Qt::Uninitialized);
                const size_t n =
                    LZ4F_compressFrame(frame.data(), size_t(frame.size()), piece.constData(),
                                       size_t(piece.size()), &prefs);
                // An empty array makes the check for more than 32 bytes in the test fail, so a
                // compression error is not taken for an empty body.
                if (LZ4F_isError(n))
                    return QByteArray();
                out += frame.left(qsizetype(n));
            }
            return out;
        };
        // The command-line tool's default: blocks far larger than a piece of decoded output.
        QTest::newRow("lz4, 4 MB blocks") << lz4(LZ4F_max4MB, false, false, false, 1) << body;
        QTest::newRow("lz4, 4 MB blocks, block checksums, content size")
            << lz4(LZ4F_max4MB, true, false, true, 1) << body;
        QTest::newRow("lz4, 1 MB independent blocks")
            << lz4(LZ4F_max1MB, true, true, true, 1) << body;
        QTest::newRow("lz4, three frames one after the other")
            << lz4(LZ4F_max64KB, true, true, false, 3) << body;
        // The first eight bytes are the magic number 0x184D2A50 of a skippable frame and the
        // length 4. The four bytes after them must be passed over without reaching the parser.
        QByteArray zstd = fileHeader(PelluxCompression::Zstd) +
                          bytes({0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4}); // skippable
        const qsizetype part = body.size() / 3 + 1;
        for (int f = 0; f < 3; ++f)
            zstd += zstdFrame(body.mid(f * part, part));
        QTest::newRow("zstd, skippable frame and three frames") << zstd << body;
    }

    // Bodies compressed as other tools write them convert to the records of the same body
    // stored plainly, one after the other and on helper threads.
    void compressedBodyForms()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, body);
        QVERIFY(file.size() > 32);
        const Converted plain = convert(fileHeader(PelluxCompression::None) + body);
        QCOMPARE(plain.code, LogOpenError::NoError);
        for (const bool threads : {false, true}) {
            PelluxConversionOptions options;
            options.helperThreadsFrom = threads ? 0 : -1;
            const Converted result = convert(file, options);
            QCOMPARE(result.code, LogOpenError::NoError);
            QCOMPARE(result.records.size(), plain.records.size());
            QVERIFY(result.output == plain.output);
        }
    }

    // Frames of random lengths, with varints of one to five bytes and now and then one of six,
    // walked for helper threads convert to the same bytes and code as one after the other.
    void randomFramesInParallel()
    {
        // The fixed seed produces the same bodies on each run, so the round named in a failure can
        // be reproduced.
        std::mt19937 random(7);
        for (int round = 0; round < 100; ++round) {
            const int count = 1 + int(random() % 40);
            // The definition is put together by hand: kind 0, group 1, a 16-bit channel count,
            // then for each channel a 32-bit id, the decimals, the name "x" with its length and
            // empty units. The interval of 10 units closes it.
            QByteArray body = bytes({0x00, 1, 0, 0, 0, count, 0});
            for (int c = 0; c < count; ++c) {
                char id[4];
                qToLittleEndian<quint32>(quint32(0x200 + c), id);
                body.append(id, 4).append(char(c % 4)).append(char(1)).append('x').append('\0');
            }
            body += bytes({10, 0, 0, 0});
            const int frames = 1 + int(random() % 30);
            for (int f = 0; f < frames; ++f) {
                // The first frame is always absolute, so the delta frames after it have a time to
                // step from. Later ones are absolute about one time in three.
                const bool absolute = f == 0 || random() % 3 == 0;
                body += bytes({absolute ? 0x10 : 0x08, 1, 0, 0, 0});
                if (absolute) {
                    char time[8];
                    qToLittleEndian<quint64>(5 * second + quint64(f) * 1'000'000, time);
                    body.append(time, 8);
                } else {
                    PelluxWriter::appendVarint(body,
                                               PelluxWriter::zigzag(qint32(random() % 7) - 3));
                }
                for (int c = 0; c < count; ++c) {
                    if (random() % 400 == 0) {
                        // The fifth byte, 0x90, still has its continuation bit set, which makes
                        // the number invalid. The body goes on after it, so the walk that hands
                        // frames to the threads must stop at the same entry as the sequential
                        // decoder.
                        body += bytes({0x80, 0x81, 0xFF, 0x80, 0x90, 0x01});
                        continue;
                    }
                    const int length = 1 + int(random() % 5);
                    // Leading bytes get the continuation bit and the last one does not. Numbers
                    // are therefore often longer than necessary, for example 80 00 for zero, and
                    // must be read by their length and not by their value.
                    for (int b = 0; b < length - 1; ++b)
                        body.append(char(0x80 | (random() & 0x7F)));
                    body.append(char(random() & 0x7F));
                }
            }
            const QByteArray file = fileHeader(PelluxCompression::None) + body;
            const Converted reference = convert(file);
            for (const qsizetype slice : {1, 3, 1 << 16}) {
                PelluxConversionOptions options;
                options.helperThreadsFrom = 0;
                options.sliceRecords = slice;
                options.parseThreads = 2;
                const Converted parallel = convert(file, options);
                const QByteArray context = "round " + QByteArray::number(round) + ", slices of " +
                                           QByteArray::number(slice);
                QVERIFY2(parallel.code == reference.code, context);
                QVERIFY2(parallel.output == reference.output, context);
            }
        }
    }

    void lateGroupAfterHeldRecords_data()
    {
        QTest::addColumn<quint8>("compression");
        QTest::newRow("stored, helper threads") << quint8(PelluxCompression::None);
        QTest::newRow("zstd, one thread") << quint8(PelluxCompression::Zstd);
    }

    // A group defined after more records than are held back for the header opens with its name
    // and units: the records already written move up behind the grown header, in several chunks.
    void lateGroupAfterHeldRecords()
    {
        QFETCH(quint8, compression);
        PelluxWriterOptions writerOptions;
        writerOptions.compression = compression;
        constexpr int frames = 400'000; // 1.6 million records, 29 MB converted
        const QByteArray file = build(
            [](PelluxWriter &w) {
                w.defineGroup(1,
                              {channel(A, 0, "Alpha", "bar"), channel(B, 0, "Beta", "rpm"),
                               channel(0x104, 0, "D", "x"), channel(0x105, 0, "E", "y")},
                              10);
                w.absoluteFrame(1, 5 * second, {1, 2, 3, 4});
                quint32 r = 1;
                for (int i = 1; i < frames; ++i) {
                    // A simple generator supplies two four-bit numbers per frame, shifted to -8 to
                    // 7. Each takes one byte, so a stored frame has 1 + 4 + 1 + 4 = 10 bytes and
                    // the file about 4 MB. Zstandard removes the constant part and gets it below 1
                    // MiB.
                    r = r * 1103515245u + 12345u;
                    w.deltaFrame(1, 0, {1, qint32(r >> 28) - 8, qint32(r >> 20 & 15) - 8, 1});
                }
                // By now the records written take 28.8 MB. The new channel makes the header
                // longer, so all of them must move without overwriting parts that have not been
                // copied yet.
                w.defineGroup(2, {channel(C, 1, "Gamma", "V")}, 10);
                w.absoluteFrame(2, 5 * second + quint64(frames) * 1'000'000, {15});
            },
            writerOptions);
        const QString path = m_dir.filePath(QStringLiteral("late.tvlog"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // Stored, the file is large enough for helper threads; compressed, it is not.
        QCOMPARE(file.size() >= 1024 * 1024, compression == PelluxCompression::None);

        LogFile log;
        QCOMPARE(log.open(path), LogOpenError::NoError);
        QCOMPARE(log.partialLoadCode(), LogOpenError::NoError);
        QCOMPARE(log.header().channelinfo_size(), 5);
        QCOMPARE(log.header().channelinfo(4).name(), "Gamma");
        QCOMPARE(log.header().channelinfo(4).units(), "V");
        // The first and last records below bracket the moved data: an error in moving would show
        // at one end or in this count.
        QCOMPARE(log.messageCount(), qint64(frames) * 4 + 1);
        const QList<LogMessage> all = LogFixtures::walk(log);
        QCOMPARE(recordText(all.first()), QStringLiteral("0 257 1"));
        // The last frame of group 1 is number frames - 1 at 1000 µs each. Its fourth channel, id
        // 0x105 = 261, starts at 4 and gains 1 in each of 399,999 delta frames, ending at 400,003
        // = frames + 3.
        QCOMPARE(recordText(all[all.size() - 2]),
                 QStringLiteral("%1 261 %2").arg(qint64(frames - 1) * 1000).arg(frames + 3));
        QCOMPARE(recordText(all.last()), QStringLiteral("%1 259 1.5").arg(qint64(frames) * 1000));
    }
};

QTEST_GUILESS_MAIN(TestPelluxLog)
#include "tst_pelluxlog.moc"
