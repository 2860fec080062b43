#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// Decodes a stream of LZ4 frames or of Zstandard frames in steps, into output buffers that the
// caller provides: the one place that drives either library's streaming decoder. Both formats
// behave alike here; only the messages of their errors differ.
class StreamDecoder
{
public:
    enum class Format { Lz4Frame, Zstandard };

    struct Step
    {
        size_t consumed = 0; // input bytes used
        size_t produced = 0; // output bytes written
        bool failed = false; // the input cannot be decoded; nothing of this call is output
    };

    // Null when the library cannot set up a decoder.
    static std::unique_ptr<StreamDecoder> create(Format format);
    virtual ~StreamDecoder() = default;
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    Format format() const { return m_format; }

    // One call of the library's decoder: reads at most `inSize` bytes of `in` and writes at most
    // `outSize` bytes to `out`. When `out` fills, the decoder may still hold output, which later
    // calls hand out, with or without more input.
    Step decode(const void *in, size_t inSize, void *out, size_t outSize);
    // Starts again at the beginning of a stream.
    void reset();

    // The last call completed a frame and handed out all of it, so the stream may end here; so
    // it may before the first call.
    bool atFrameEnd() const { return m_hint == 0; }
    // Why the last failed call failed, in the library's words.
    const char *errorName() const;
    // The last failed call failed on the checksum of a frame's whole content: every block
    // was handed out, but none of them is known to be sound.
    bool failedOnContentChecksum() const { return m_failed && isContentChecksumError(m_error); }
    // The same for a code of LZ4's own frame decoder.
    static bool isLz4ContentChecksumError(size_t code);

    // How much of the `available` input the next call should take so that it decodes one block
    // at most and never also reads the header of the next: a call that fails outputs nothing, so
    // a damaged block, block header or checksum then costs no output of the good blocks before
    // it. Nothing while the last call filled its output: the decoder may still hold some.
    size_t blockInput(size_t available, bool outputFull) const;

    // Decodes the whole of `in` through `window`, handing the output of each step to `sink`
    // (false from it stops early, which is no failure). False when the input cannot be decoded
    // or ends inside a frame.
    bool decodeAll(const void *in, size_t size, void *window, size_t windowSize,
                   const std::function<bool(const char *data, size_t size)> &sink);
    // Decodes the whole of `in` into `out`: the bytes decoded, or -1 when the input cannot be
    // decoded, ends inside a frame or decodes to more than `capacity` bytes.
    std::ptrdiff_t decodeInto(const void *in, size_t size, void *out, size_t capacity);

protected:
    // `magic` bytes start a frame; `blockHeader` bytes start a block.
    StreamDecoder(Format format, size_t magic, size_t blockHeader);

    // The library's call: updates the sizes to what it consumed and produced, and returns its
    // hint of the input it expects next (0 at the end of a frame) or an error code.
    virtual size_t call(const void *in, size_t &inSize, void *out, size_t &outSize) = 0;
    virtual bool isError(size_t code) const = 0;
    virtual const char *errorText(size_t code) const = 0;
    virtual bool isContentChecksumError(size_t code) const = 0;
    virtual void restart() = 0;

private:
    const Format m_format;
    const size_t m_magic;
    const size_t m_blockHeader;
    size_t m_hint = 0;  // input the decoder expects next; 0 between frames
    size_t m_error = 0; // the code of the last failed call
    bool m_failed = false;
};
