#include "logfile/streamdecoder.h"

#include <QByteArray>
#include <QTest>

#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using Format = StreamDecoder::Format;

// Compressible but not trivially: numbers written out, a few hundred kilobytes, so that both
// formats cut it into several blocks.
QByteArray sampleBody(int lines, int seed)
{
    QByteArray body;
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < lines; ++i) {
        x = x * 1664525u + 1013904223u;
        body += QByteArray::number(i) + ',' + QByteArray::number(x % 1000) + ',' +
                QByteArray::number(x >> 20) + '\n';
    }
    return body;
}

QByteArray lz4Frame(const QByteArray &body, bool endMark = true)
{
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    QByteArray frame(qsizetype(LZ4F_compressFrameBound(size_t(body.size()), &prefs)),
                     Qt::Uninitialized);
    const size_t n = LZ4F_compressFrame(frame.data(), size_t(frame.size()), body.constData(),
                                        size_t(body.size()), &prefs);
    frame.resize(LZ4F_isError(n) ? 0 : qsizetype(n));
    return endMark ? frame : frame.chopped(4); // no content checksum: the end mark is 4 bytes
}

QByteArray zstdFrame(const QByteArray &body)
{
    QByteArray frame(qsizetype(ZSTD_compressBound(size_t(body.size()))), Qt::Uninitialized);
    const size_t n =
        ZSTD_compress(frame.data(), size_t(frame.size()), body.constData(), size_t(body.size()), 3);
    frame.resize(ZSTD_isError(n) ? 0 : qsizetype(n));
    return frame;
}

QByteArray compressed(Format format, const QByteArray &body)
{
    return format == Format::Lz4Frame ? lz4Frame(body) : zstdFrame(body);
}

// A stream whose blocks decode to `good`, followed by a block header that cannot be decoded.
QByteArray damagedAfter(Format format, const QByteArray &good)
{
    if (format == Format::Lz4Frame)
        return lz4Frame(good, false) + QByteArray("\xFF\xFF\xFF\x7F", 4);
    // A Zstandard frame without content size, of raw blocks, then a block of the reserved type.
    QByteArray frame("\x28\xB5\x2F\xFD\x00\x30", 6);
    for (qsizetype at = 0; at < good.size(); at += 1000) {
        const QByteArray block = good.mid(at, 1000);
        const quint32 head = quint32(block.size()) << 3;
        frame.append(char(head)).append(char(head >> 8)).append(char(head >> 16)).append(block);
    }
    return frame + QByteArray("\x06\x00\x00", 3);
}

std::unique_ptr<StreamDecoder> decoderFor(Format format)
{
    std::unique_ptr<StreamDecoder> decoder = StreamDecoder::create(format);
    if (decoder && decoder->format() != format)
        return nullptr;
    return decoder;
}

struct Fed
{
    QByteArray output;
    bool failed = false;
    bool atFrameEnd = false;
};

// Feeds the stream the way a reader that cares about damage does: one block at a time, in
// chunks of `chunk` input bytes, with `window` bytes of room for each call's output.
Fed feedBlockwise(StreamDecoder &decoder, const QByteArray &stream, qsizetype chunk,
                  qsizetype window)
{
    Fed fed;
    QByteArray room(window, Qt::Uninitialized);
    for (qsizetype chunkStart = 0; chunkStart < stream.size(); chunkStart += chunk) {
        const qsizetype got = std::min(chunk, stream.size() - chunkStart);
        qsizetype position = 0;
        bool outputFull = false;
        do {
            const size_t offered = decoder.blockInput(size_t(got - position), outputFull);
            const StreamDecoder::Step step =
                decoder.decode(stream.constData() + chunkStart + position, offered, room.data(),
                               size_t(room.size()));
            if (step.failed) {
                fed.failed = true;
                return fed;
            }
            if (step.consumed > offered)
                return fed; // never expected; the comparison of the output catches it
            position += qsizetype(step.consumed);
            outputFull = step.produced == size_t(room.size());
            fed.output.append(room.constData(), qsizetype(step.produced));
        } while (position < got || (outputFull && !decoder.atFrameEnd()));
    }
    fed.atFrameEnd = decoder.atFrameEnd();
    return fed;
}

} // namespace

Q_DECLARE_METATYPE(StreamDecoder::Format)

class TestStreamDecoder : public QObject
{
    Q_OBJECT

    void formats()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("lz4 frame") << Format::Lz4Frame;
        QTest::newRow("zstandard") << Format::Zstandard;
    }

private Q_SLOTS:
    void wholeStream_data() { formats(); }

    // Any window gives back the body, also across several frames one after the other.
    void wholeStream()
    {
        QFETCH(Format, format);
        const QByteArray first = sampleBody(20000, 1), second = sampleBody(3000, 2);
        const QByteArray stream = compressed(format, first) + compressed(format, second);
        QVERIFY(first.size() > 200'000);
        for (const size_t window : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
            const std::unique_ptr<StreamDecoder> decoder = decoderFor(format);
            QVERIFY(decoder);
            QVERIFY(decoder->atFrameEnd());
            QByteArray output;
            QByteArray room(qsizetype(window), Qt::Uninitialized);
            QVERIFY(decoder->decodeAll(stream.constData(), size_t(stream.size()), room.data(),
                                       window, [&output](const char *data, size_t size) {
                                           output.append(data, qsizetype(size));
                                           return true;
                                       }));
            QVERIFY(decoder->atFrameEnd());
            QVERIFY2(output == first + second, QByteArray::number(qulonglong(window)));
        }
    }

    void decodeInto_data() { formats(); }

    // Decoding into one buffer needs room for all of it.
    void decodeInto()
    {
        QFETCH(Format, format);
        const QByteArray body = sampleBody(20000, 3);
        const QByteArray stream = compressed(format, body);
        QByteArray out(body.size(), Qt::Uninitialized);
        const std::unique_ptr<StreamDecoder> decoder = decoderFor(format);
        QVERIFY(decoder);
        QCOMPARE(decoder->decodeInto(stream.constData(), size_t(stream.size()), out.data(),
                                     size_t(out.size())),
                 std::ptrdiff_t(body.size()));
        QVERIFY(out == body);
        // The same decoder again, from the start of a stream.
        decoder->reset();
        QCOMPARE(decoder->decodeInto(stream.constData(), size_t(stream.size()), out.data(),
                                     size_t(out.size()) - 1),
                 std::ptrdiff_t(-1));
        decoder->reset();
        QCOMPARE(decoder->decodeInto(stream.constData(), 0, out.data(), size_t(out.size())),
                 std::ptrdiff_t(0));
    }

    void blockwise_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<qsizetype>("window");
        for (const auto &[format, name] :
             {std::pair{Format::Lz4Frame, "lz4 frame"}, std::pair{Format::Zstandard, "zstd"}}) {
            QTest::addRow("%s, bytes one by one", name) << format << qsizetype(1) << qsizetype(64);
            QTest::addRow("%s, small output", name) << format << qsizetype(4096) << qsizetype(1);
            QTest::addRow("%s, large pieces", name)
                << format << (qsizetype(1) << 20) << (qsizetype(1) << 20);
        }
    }

    // Fed a block at a time, the decoder gives the whole body however the input and the
    // output are cut up; a damaged block after good ones costs none of their output.
    void blockwise()
    {
        QFETCH(Format, format);
        QFETCH(qsizetype, chunk);
        QFETCH(qsizetype, window);
        const QByteArray body = sampleBody(20000, 4);
        std::unique_ptr<StreamDecoder> decoder = decoderFor(format);
        QVERIFY(decoder);
        const Fed whole = feedBlockwise(*decoder, compressed(format, body), chunk, window);
        QVERIFY(!whole.failed);
        QVERIFY(whole.atFrameEnd);
        QVERIFY(whole.output == body);

        const QByteArray good = body.left(60000);
        decoder->reset();
        const Fed damaged = feedBlockwise(*decoder, damagedAfter(format, good), chunk, window);
        QVERIFY(damaged.failed);
        QVERIFY(qstrlen(decoder->errorName()) > 0);
        QVERIFY(damaged.output == good);
        // A failed decoder stays failed until it is reset.
        char byte = 0;
        QVERIFY(decoder->decode(body.constData(), 1, &byte, 1).failed);
        decoder->reset();
        QVERIFY(!decoder->decode(body.constData(), 0, &byte, 1).failed);
    }

    void cutOrGarbage_data() { formats(); }

    // A stream cut inside its frame gives what it holds and says it is not complete; bytes that
    // are no stream fail at once.
    void cutOrGarbage()
    {
        QFETCH(Format, format);
        const QByteArray body = sampleBody(20000, 5);
        const QByteArray stream = compressed(format, body);
        QByteArray output;
        QByteArray room(4096, Qt::Uninitialized);
        const auto append = [&output](const char *data, size_t size) {
            output.append(data, qsizetype(size));
            return true;
        };
        std::unique_ptr<StreamDecoder> decoder = decoderFor(format);
        QVERIFY(decoder);
        QVERIFY(!decoder->decodeAll(stream.constData(), size_t(stream.size() / 2), room.data(),
                                    size_t(room.size()), append));
        QVERIFY(!decoder->atFrameEnd());
        QVERIFY(!output.isEmpty() && output.size() < body.size());
        QVERIFY(body.startsWith(output));

        decoder->reset();
        output.clear();
        const QByteArray garbage(64, 'x');
        QVERIFY(!decoder->decodeAll(garbage.constData(), size_t(garbage.size()), room.data(),
                                    size_t(room.size()), append));
        QVERIFY(output.isEmpty());
        QVERIFY(qstrlen(decoder->errorName()) > 0);
    }
};

QTEST_GUILESS_MAIN(TestStreamDecoder)
#include "tst_streamdecoder.moc"
