/*
 * Checks the frame in front of a log's header, a marker byte 0xaa and the header's length as a
 * varint, and the rewriting of a device log's header into a converted one. The stream reader and
 * the in-memory parser run over the same rows and must agree, the writer is held to exact bytes,
 * and the check of the header's end takes the parser's result as input. The conversion tests build
 * a valid header, frame it with the writer, spoil one thing, and look at both the returned code
 * and the bytes written.
 */
#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/headerframe.h"
#include "logfile/logopenerror.h"

#include "log.pb.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

namespace {

// Puts the production writer's frame before the bytes, so the length is right for whatever is
// passed, even bytes that are no protobuf. An empty header would give an empty array, because
// writeHeaderFrame refuses length 0 and writes nothing.
QByteArray frameOf(const QByteArray &header)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writeHeaderFrame(out, quint64(header.size()));
    return bytes + header;
}

QByteArray serialize(const api::LogFileHeader &header)
{
    const std::string s = header.SerializeAsString();
    // The size is passed along because serialized protobuf may contain zero bytes, at which a
    // conversion from a C string would stop.
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A header the converter accepts as it stands. The malformed rows each start from it, so a refusal
// comes from the change that row makes; a new check in the converter may need a field set here
// too.
api::LogFileHeader deviceHeader()
{
    api::LogFileHeader h;
    h.set_fileidentity("TORVAKLOG");
    h.set_version(3);
    h.set_compressiontype(api::LZ44KBlock);
    h.set_timestamp(1780000000);
    h.set_filename("session.qlo");
    h.set_description("practice");
    auto *c = h.add_channelinfo();
    c->set_id(0x01000064);
    c->set_name("Engine Speed");
    c->set_units("rpm");
    return h;
}

// The code and the output are kept together so that a test can also see what a refused conversion
// wrote.
struct Converted
{
    LogOpenError::Code result;
    QByteArray output;
};

Converted convert(const QByteArray &input)
{
    // The QDataStream constructor that takes an open mode wants a pointer to a non-const array,
    // hence the copy.
    QByteArray in = input;
    QDataStream inStream(&in, QIODevice::ReadOnly);
    Converted c;
    QDataStream outStream(&c.output, QIODevice::WriteOnly);
    c.result = DeviceLogConverter::convertDeviceLogHeader(inStream, outStream);
    return c;
}

} // namespace

class TestHeaderFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // prefixLength counts the marker and the length bytes consumed, so it is also the offset of
    // the header's first byte when the frame is good.
    void readFrame_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<LogOpenError::Code>("result");
        QTest::addColumn<int>("headerLength");
        QTest::addColumn<int>("prefixLength");

        QTest::newRow("empty") << QByteArray() << LogOpenError::HeaderFrameUnreadable << 0 << 0;
        QTest::newRow("no marker")
            << QByteArray::fromHex("00") << LogOpenError::MissingFrameMarker << 0 << 0;
        QTest::newRow("zero length")
            << QByteArray::fromHex("aa00") << LogOpenError::EmptyHeader << 0 << 2;
        // A length that is not there gives the same code as a length of zero; only the prefix, 1
        // instead of 2, tells them apart.
        QTest::newRow("no length")
            << QByteArray::fromHex("aa") << LogOpenError::EmptyHeader << 0 << 1;
        // 0x80 holds seven zero bits and announces another byte, but the input ends there. The
        // byte that was read still counts in the prefix.
        QTest::newRow("length cut short")
            << QByteArray::fromHex("aa80") << LogOpenError::EmptyHeader << 0 << 2;
        QTest::newRow("127") << QByteArray::fromHex("aa7f") << LogOpenError::NoError << 127 << 2;
        QTest::newRow("128") << QByteArray::fromHex("aa8001") << LogOpenError::NoError << 128 << 3;
        // Each length byte gives seven bits, lowest first: 0xac gives 44, 0x02 gives 2 * 128 =
        // 256, together 300. With the marker the prefix is 3 bytes.
        QTest::newRow("300") << QByteArray::fromHex("aaac02") << LogOpenError::NoError << 300 << 3;
        // The largest length accepted, as headerLength is compared as an int: four bytes give 28
        // one bits and 0x07 three more, 31 in all.
        QTest::newRow("2^31-1") << QByteArray::fromHex("aaffffffff07") << LogOpenError::NoError
                                << 0x7FFFFFFF << 6;
        // One more than an int holds: 8 << 28 = 2^31. The length is refused and reported as 0,
        // though all six prefix bytes were consumed.
        QTest::newRow("2^31") << QByteArray::fromHex("aa8080808008") << LogOpenError::EmptyHeader
                              << 0 << 6;
        QTest::newRow("2^35-1") << QByteArray::fromHex("aaffffffff7f") << LogOpenError::EmptyHeader
                                << 0 << 6;
        // Reading stops after nine bytes even though the ninth says another follows.
        QTest::newRow("nine bytes, small value") << QByteArray::fromHex("aa818080808080808080"
                                                                        "01")
                                                 << LogOpenError::NoError << 1 << 10;
        // Nine bytes with the value 1 in each group of seven bits: the last alone adds 2^56, so
        // the limit on the bytes read does not spare the check of the value.
        QTest::newRow("nine bytes, too large")
            << QByteArray::fromHex("aa818181818181818181") << LogOpenError::EmptyHeader << 0 << 10;
    }

    void readFrame()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(LogOpenError::Code, result);
        QFETCH(int, headerLength);
        QFETCH(int, prefixLength);

        QDataStream stream(bytes);
        const HeaderFrameInfo streamed = readHeaderFrame(stream);
        QCOMPARE(streamed.result, result);
        QCOMPARE(streamed.headerLength, headerLength);
        // Without a marker there is no prefix to speak of, so its length is left unchecked for
        // these two codes.
        if (result != LogOpenError::HeaderFrameUnreadable &&
            result != LogOpenError::MissingFrameMarker)
            QCOMPARE(int(streamed.prefixLength), prefixLength);
        // The caller reads the header from the stream next, so the reader must not consume a byte
        // beyond the length.
        if (result == LogOpenError::NoError)
            QCOMPARE(stream.device()->pos(), qint64(prefixLength)); // at the header's first byte

        // The in-memory parser agrees, except that it has no "nothing to read" code.
        const auto *begin = reinterpret_cast<const uchar *>(bytes.constData());
        const HeaderFrameInfo parsed = parseHeaderFrame(begin, begin + bytes.size());
        // An empty input is the one row where the two differ: the stream reports a failed read,
        // the parser a missing marker.
        QCOMPARE(parsed.result, result == LogOpenError::HeaderFrameUnreadable
                                    ? LogOpenError::MissingFrameMarker
                                    : result);
        QCOMPARE(parsed.headerLength, headerLength);
        if (result == LogOpenError::NoError) {
            QCOMPARE(int(parsed.prefixLength), prefixLength);
            QCOMPARE(parsed.headerBegin, begin + prefixLength);
        }
    }

    void writeFrame_data()
    {
        QTest::addColumn<quint64>("length");
        QTest::addColumn<LogOpenError::Code>("result");
        QTest::addColumn<QByteArray>("bytes");
        // Length 0 must leave the output empty, without even a marker. The literals are ull
        // because the column is quint64 and a row's values must match the column types.
        QTest::newRow("0") << 0ull << LogOpenError::EmptyHeader << QByteArray();
        QTest::newRow("1") << 1ull << LogOpenError::NoError << QByteArray::fromHex("aa01");
        QTest::newRow("127") << 127ull << LogOpenError::NoError << QByteArray::fromHex("aa7f");
        QTest::newRow("128") << 128ull << LogOpenError::NoError << QByteArray::fromHex("aa8001");
        QTest::newRow("300") << 300ull << LogOpenError::NoError << QByteArray::fromHex("aaac02");
        // 64 bits need ten length bytes, nine of seven bits and one for the last bit. The writer
        // takes any length but 0, while the readers stop at nine bytes and refuse values above
        // 2^31-1.
        QTest::newRow("2^64-1") << ~0ull << LogOpenError::NoError
                                << QByteArray::fromHex("aaffffffffffffffffff01");
    }

    void writeFrame()
    {
        QFETCH(quint64, length);
        QFETCH(LogOpenError::Code, result);
        QFETCH(QByteArray, bytes);
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        QCOMPARE(writeHeaderFrame(stream, length), result);
        QCOMPARE(out.toHex(), bytes.toHex());
    }

    void writeToFailingStreamReportsUnreadableFrame()
    {
        QByteArray storage;
        QBuffer readOnly(&storage);
        // A buffer opened for reading only refuses every write, which stands in for a device that
        // fails.
        readOnly.open(QIODevice::ReadOnly);
        QDataStream stream(&readOnly);
        QCOMPARE(writeVarint(stream, 5), LogOpenError::HeaderFrameUnreadable);
        QCOMPARE(writeHeaderFrame(stream, 5), LogOpenError::HeaderFrameUnreadable);
        QCOMPARE(writeHeader(stream, convertedLogHeader()), LogOpenError::HeaderFrameUnreadable);
    }

    void checkHeaderEnd_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<LogOpenError::Code>("result");
        // The header's end is at 2 + 3 = 5, and the byte there decides: a record's marker 0xaa is
        // good, the end of the file means no records, and another value means the length was
        // wrong.
        QTest::newRow("followed by a record")
            << QByteArray::fromHex("aa03112233aa") << LogOpenError::NoError;
        QTest::newRow("ends at end of file")
            << QByteArray::fromHex("aa03112233") << LogOpenError::NoRecords;
        QTest::newRow("followed by another byte")
            << QByteArray::fromHex("aa0311223300") << LogOpenError::HeaderOutOfBounds;
        QTest::newRow("runs past the end")
            << QByteArray::fromHex("aa051122") << LogOpenError::HeaderOutOfBounds;
        QTest::newRow("claims 2^31-1 bytes")
            << QByteArray::fromHex("aaffffffff07aa") << LogOpenError::HeaderOutOfBounds;
    }

    void checkHeaderEnd()
    {
        QFETCH(QByteArray, file);
        QFETCH(LogOpenError::Code, result);
        const auto *data = reinterpret_cast<const uchar *>(file.constData());
        const HeaderFrameInfo info = parseHeaderFrame(data, data + file.size());
        // Each row's frame parses, even the one claiming 2^31-1 bytes, since the parser does not
        // compare the length with the file's size. That is left to checkHeaderEnd.
        QCOMPARE(info.result, LogOpenError::NoError);
        // The :: is needed: inside the class the plain name finds the test slot, not the function
        // under test.
        QCOMPARE(::checkHeaderEnd(data, file.size(), info), result);
    }

    // The last two rows are accepted headers, one for each block size, so that a converter
    // refusing everything would fail too.
    void convertRejectsMalformedHeaders_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<LogOpenError::Code>("result");

        auto with = [](auto change) {
            api::LogFileHeader h = deviceHeader();
            change(h);
            return frameOf(serialize(h));
        };
        QTest::newRow("empty file") << QByteArray() << LogOpenError::HeaderFrameUnreadable;
        QTest::newRow("no marker")
            << QByteArray::fromHex("0102") << LogOpenError::MissingFrameMarker;
        QTest::newRow("zero length") << QByteArray::fromHex("aa00") << LogOpenError::EmptyHeader;
        // The frame still promises the full length, so the read of the header comes up three bytes
        // short.
        QTest::newRow("header cut short")
            << frameOf(serialize(deviceHeader())).chopped(3) << LogOpenError::IoError;
        // A tiny file claiming a 2 GiB header is refused without reserving that memory.
        QTest::newRow("10-byte file, huge length")
            << QByteArray::fromHex("aaffffffff07aabbccdd") << LogOpenError::IoError;
        QTest::newRow("not a protobuf")
            << frameOf(QByteArray::fromHex("ffffffffffff")) << LogOpenError::HeaderNotDecodable;
        // 0xc3 opens a two-byte UTF-8 sequence, which 0x28 cannot continue; protobuf refuses to
        // parse such a string field.
        QTest::newRow("invalid UTF-8 name")
            << frameOf(QByteArray::fromHex("0a02c328")) << LogOpenError::HeaderNotDecodable;
        QTest::newRow("identity too short")
            << with([](auto &h) { h.set_fileidentity("TORVAKLO"); }) << LogOpenError::NotALogFile;
        QTest::newRow("identity with a space")
            << with([](auto &h) { h.set_fileidentity("TORVAKLOG "); }) << LogOpenError::NotALogFile;
        QTest::newRow("no identity")
            << with([](auto &h) { h.clear_fileidentity(); }) << LogOpenError::NotALogFile;
        QTest::newRow("uncompressed")
            << with([](auto &h) { h.set_compressiontype(api::NoCompression); })
            << LogOpenError::UnsupportedCompression;
        QTest::newRow("compression absent") << with([](auto &h) { h.clear_compressiontype(); })
                                            << LogOpenError::UnsupportedCompression;
        // Both fields are wrong here, so the code shows which check runs first: a foreign file is
        // reported as not a log, not as one with unsupported compression.
        QTest::newRow("identity checked first") << with([](auto &h) {
            h.set_fileidentity("OTHER");
            h.clear_compressiontype();
        }) << LogOpenError::NotALogFile;
        QTest::newRow("LZ4 1K blocks")
            << with([](auto &h) { h.set_compressiontype(api::LZ41KBlock); })
            << LogOpenError::NoError;
        QTest::newRow("LZ4 4K blocks")
            << frameOf(serialize(deviceHeader())) << LogOpenError::NoError;
    }

    void convertRejectsMalformedHeaders()
    {
        QFETCH(QByteArray, input);
        QFETCH(LogOpenError::Code, result);
        const Converted c = convert(input);
        QCOMPARE(c.result, result);
        // A refused header must leave nothing behind, so the converter may write only after all
        // its checks have passed.
        if (result != LogOpenError::NoError)
            QVERIFY(c.output.isEmpty());
    }

    void convertChangesOnlyCompression()
    {
        // Field 99 is unknown to the schema and must survive the rewrite.
        const QByteArray unknownField = QByteArray::fromHex("9a0603616263"); // field 99, "abc"
        // Protobuf fields may be appended to a serialized message. The key is 99 * 8 + 2 = 794 (2
        // marks a length-delimited field), as a varint 9a 06, then the length 3 and the text.
        const QByteArray stored = serialize(deviceHeader()) + unknownField;
        const QByteArray records = QByteArray::fromHex("aa0102030405");
        const Converted c = convert(frameOf(stored) + records);
        QCOMPARE(c.result, LogOpenError::NoError);

        const auto *data = reinterpret_cast<const uchar *>(c.output.constData());
        const HeaderFrameInfo info = parseHeaderFrame(data, data + c.output.size());
        QCOMPARE(info.result, LogOpenError::NoError);
        // The output must end where the header ends.
        QCOMPARE(qint64(info.prefixLength) + info.headerLength,
                 c.output.size()); // records not copied
        api::LogFileHeader rewritten;
        QVERIFY(rewritten.ParseFromArray(info.headerBegin, info.headerLength));
        QCOMPARE(rewritten.compressiontype(), api::NoCompression);

        api::LogFileHeader expected;
        // The expected header is parsed from the same stored bytes, so it holds the unknown field
        // as well, and the two serializations may differ only if the converter changed more than
        // the compression.
        QVERIFY(expected.ParseFromArray(stored.constData(), int(stored.size())));
        expected.set_compressiontype(api::NoCompression);
        QCOMPARE(serialize(rewritten), serialize(expected));
        QVERIFY(serialize(rewritten).contains(unknownField));
        QCOMPARE(rewritten.channelinfo(0).name(), "Engine Speed");
    }
};

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestHeaderFrame)
#include "tst_headerframe.moc"
