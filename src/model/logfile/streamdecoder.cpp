/*
 * Drives the LZ4 frame and Zstandard streaming decoders through one interface. The base class
 * keeps the hint and error state, and two private subclasses wrap the library calls. Whole-buffer
 * decoding repeats single steps, each moving the input on by what the library took. The hint from
 * the last good call tells whether a frame is complete and how much input to offer next. After a
 * failure every further step fails until the decoder is reset.
 */
#include "logfile/streamdecoder.h"

#include <lz4frame.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

#include <algorithm>

namespace {

class Lz4FrameDecoder final : public StreamDecoder
{
public:
    // Four magic bytes start a frame and four bytes start a block; blockInput() relies on both
    // sizes.
    explicit Lz4FrameDecoder(LZ4F_dctx *context)
        : StreamDecoder(Format::Lz4Frame, 4, 4), m_context(context)
    {}
    ~Lz4FrameDecoder() override { LZ4F_freeDecompressionContext(m_context); }

protected:
    size_t call(const void *in, size_t &inSize, void *out, size_t &outSize) override
    {
        return LZ4F_decompress(m_context, out, &outSize, in, &inSize, nullptr);
    }
    bool isError(size_t code) const override { return LZ4F_isError(code); }
    const char *errorText(size_t code) const override { return LZ4F_getErrorName(code); }
    bool isContentChecksumError(size_t code) const override
    {
        return isLz4ContentChecksumError(code);
    }
    void restart() override { LZ4F_resetDecompressionContext(m_context); }

private:
    // Owned: freed once in the destructor, as the base class cannot be copied.
    LZ4F_dctx *m_context;
};

class ZstdDecoder final : public StreamDecoder
{
public:
    explicit ZstdDecoder(ZSTD_DCtx *context)
        : StreamDecoder(Format::Zstandard, 4, 3), m_context(context)
    {}
    ~ZstdDecoder() override { ZSTD_freeDCtx(m_context); }

protected:
    size_t call(const void *in, size_t &inSize, void *out, size_t &outSize) override
    {
        // Both positions start at 0 because the caller has already advanced the pointers, so
        // afterwards they are the byte counts of this call alone.
        ZSTD_outBuffer output{out, outSize, 0};
        ZSTD_inBuffer input{in, inSize, 0};
        const size_t code = ZSTD_decompressStream(m_context, &output, &input);
        inSize = input.pos;
        outSize = output.pos;
        return code;
    }
    bool isError(size_t code) const override { return ZSTD_isError(code); }
    const char *errorText(size_t code) const override { return ZSTD_getErrorName(code); }
    bool isContentChecksumError(size_t code) const override
    {
        return ZSTD_isError(code) && ZSTD_getErrorCode(code) == ZSTD_error_checksum_wrong;
    }
    // Resets only the session: decoding parameters set on the context would stay.
    void restart() override { ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only); }

private:
    ZSTD_DCtx *m_context;
};

} // namespace

std::unique_ptr<StreamDecoder> StreamDecoder::create(Format format)
{
    if (format == Format::Lz4Frame) {
        LZ4F_dctx *context = nullptr;
        if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)) || !context)
            return nullptr;
        return std::make_unique<Lz4FrameDecoder>(context);
    }
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (!context)
        return nullptr;
    return std::make_unique<ZstdDecoder>(context);
}

StreamDecoder::StreamDecoder(Format format, size_t magic, size_t blockHeader)
    : m_format(format), m_magic(magic), m_blockHeader(blockHeader)
{}

StreamDecoder::Step StreamDecoder::decode(const void *in, size_t inSize, void *out, size_t outSize)
{
    Step step;
    // A failure sticks, so the library is not called again on a context left in an error state.
    if (m_failed) {
        step.failed = true;
        return step;
    }
    // Between frames, a call without input can change nothing (the libraries would answer
    // with what a new frame needs first).
    if (inSize == 0 && m_hint == 0)
        return step;
    // The sizes go in as limits and come back as the bytes used and written.
    step.consumed = inSize;
    step.produced = outSize;
    const size_t code = call(in, step.consumed, out, step.produced);
    if (isError(code)) {
        m_failed = true;
        m_error = code;
        // The counts are dropped even if the library moved on before the error, so the caller's
        // position stays where this call began.
        return {0, 0, true};
    }
    m_hint = code;
    return step;
}

void StreamDecoder::reset()
{
    restart();
    m_hint = 0;
    m_error = 0;
    m_failed = false;
}

// LZ4 names its error codes only in its static interface, so the name it gives the error is
// what tells.
bool StreamDecoder::isLz4ContentChecksumError(size_t code)
{
    return LZ4F_isError(code) &&
           std::strcmp(LZ4F_getErrorName(code), "ERROR_contentChecksum_invalid") == 0;
}

const char *StreamDecoder::errorName() const
{
    return m_failed ? errorText(m_error) : "";
}

size_t StreamDecoder::blockInput(size_t available, bool outputFull) const
{
    if (outputFull)
        return 0;
    // At a frame's start only the magic is offered; the hint that follows then sizes the next
    // read.
    if (m_hint == 0)
        return std::min(available, m_magic);
    // A hint can include the header of the next block, which is held back: with 4-byte headers, a
    // hint of 1004 gives 1000 bytes, then a hint of 4 is taken whole.
    return std::min(available, m_hint > m_blockHeader ? m_hint - m_blockHeader : m_hint);
}

bool StreamDecoder::decodeAll(const void *in, size_t size, void *window, size_t windowSize,
                              const std::function<bool(const char *, size_t)> &sink)
{
    const auto *input = static_cast<const char *>(in);
    size_t position = 0;
    bool outputFull = false;
    // Input may run out while the decoder still holds output, so a filled window earns another
    // call with no input.
    while (position < size || (outputFull && !atFrameEnd())) {
        const Step step = decode(input + position, size - position, window, windowSize);
        if (step.failed)
            return false;
        position += step.consumed;
        outputFull = step.produced == windowSize;
        if (step.produced > 0 && !sink(static_cast<const char *>(window), step.produced))
            return true;
        // No progress on either side would repeat forever, for example with a window of size 0.
        if (step.consumed == 0 && step.produced == 0)
            break;
    }
    return atFrameEnd();
}

std::ptrdiff_t StreamDecoder::decodeInto(const void *in, size_t size, void *out, size_t capacity)
{
    const auto *input = static_cast<const char *>(in);
    auto *output = static_cast<char *>(out);
    size_t position = 0;
    size_t decoded = 0;
    // Once `out` is full, calls go on with no room left, so a frame's closing bytes can still be
    // read when the content fits exactly.
    while (position < size) {
        const Step step =
            decode(input + position, size - position, output + decoded, capacity - decoded);
        if (step.failed)
            return -1;
        position += step.consumed;
        decoded += step.produced;
        if (step.consumed == 0 && step.produced == 0)
            break;
    }
    // Input left over, or a frame not complete, means more output than there was room for or
    // a stream cut short.
    return position == size && atFrameEnd() ? std::ptrdiff_t(decoded) : -1;
}
