#pragma once

#include "logfile/handoff.h"
#include "logfile/zippedcsv/zipentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;
class ZipReader;
class CsvPieceCutter;

// A stretch of CSV text that ends just after a line end, except the last one of the text. The
// first piece of a text holds its first two lines whole (the header row and the line after it),
// or the whole text.
struct CsvPiece
{
    QByteArray owned; // the piece's own bytes; empty when it points into a text held elsewhere
    const char *data = nullptr;
    qsizetype size = 0;
};

// Buffers given back once their bytes are used, for the next ones: text and blocks land in
// memory that is already there rather than in fresh pages, which cost a fault every few
// kilobytes. Used from any thread.
class CsvBufferPool
{
public:
    // A buffer of `size` bytes, whatever they hold.
    QByteArray take(qsizetype size);
    void give(QByteArray buffer);

private:
    // A few are enough: the pipeline holds only so many pieces and blocks at once.
    Handoff<QByteArray> m_spares{8};
};

// Where the loading pipeline gets the CSV text from, in serial steps that the pipeline runs one
// at a time, each on whichever of its threads is free: block stages that read (and decrypt) the
// entry's bytes ahead of the text stage, and the text stage, which turns them into pieces of
// text. Each stage runs on one thread at a time, but the stages run side by side. A source answers
// for its own checks: the text stage ends with End only when the whole text came out and passed
// every check the entry carries.
class CsvTextSource
{
public:
    enum class Step { Piece, NeedBlock, End, Failed, TooLarge };
    enum class BlockStep { Block, End, Failed };

    virtual ~CsvTextSource();

    // How many block stages run ahead of the text stage, each fed by the one before it.
    virtual int blockStages() const { return 0; }
    // Whether the text stage does work of its own (decoding), worth a thread beside the parsing.
    virtual bool decodes() const { return true; }
    // How many pieces the text will come in, as far as is known beforehand; -1 when unknown.
    virtual qint64 expectedPieces() const { return -1; }
    // One step of block stage `stage`: the first stage makes a block; every other one gets the
    // block the stage before it made and turns it into its own.
    virtual BlockStep runBlockStage(int stage, QByteArray &block);
    // Before the text step that follows NeedBlock: the next block, or `last` with none.
    virtual void takeBlock(QByteArray block, bool last);
    // One step of the text stage: gives a piece, asks for a block, or ends.
    virtual Step nextPiece(CsvPiece &piece) = 0;

    // Gives back the buffer of a piece whose text has been parsed; any thread.
    void recycle(QByteArray buffer) { m_pieceBuffers.give(std::move(buffer)); }

    // Source bytes consumed so far, read on any thread.
    qint64 sourceBytes() const { return m_sourceBytes.load(std::memory_order_relaxed); }
    // Bytes of text given out. Read after the pipeline has ended.
    qint64 textBytes() const { return m_textBytes; }
    // Why a stage failed (an errno value and a text). Read after the pipeline has ended.
    int error() const;
    QString errorString() const;

protected:
    void setSourceBytes(qint64 bytes) { m_sourceBytes.store(bytes, std::memory_order_relaxed); }
    // Records why a stage failed; the first failure is the one told. Both stages may fail at
    // once.
    void fail(int error, const QString &text);

    qint64 m_textBytes = 0;
    CsvBufferPool m_pieceBuffers;

private:
    std::atomic<qint64> m_sourceBytes{0};
    mutable std::mutex m_failure;
    bool m_failed = false;
    int m_error = 0;
    QString m_errorString;
};

// The target size of a piece of a streamed text.
constexpr qsizetype csvPieceSize = 2 * 1024 * 1024;

// A text already in memory, cut at the given offsets: piece i runs from cuts[i] to cuts[i + 1].
class MemoryTextSource : public CsvTextSource
{
public:
    MemoryTextSource(QByteArrayView text, std::vector<qsizetype> cuts);
    bool decodes() const override { return false; }
    qint64 expectedPieces() const override { return qint64(m_cuts.size()) - 1; }
    Step nextPiece(CsvPiece &piece) override;

private:
    QByteArrayView m_text;
    std::vector<qsizetype> m_cuts;
    size_t m_next = 0;
};

// The text of a zip entry as the archive library decodes it: entries under WinZip AES and any
// the loader does not read itself. The library checks the entry as it reads.
class ArchiveTextSource : public CsvTextSource
{
public:
    // `reader` is at the entry and beginRead has succeeded.
    explicit ArchiveTextSource(ZipReader &reader);
    ~ArchiveTextSource() override;
    qint64 expectedPieces() const override;
    Step nextPiece(CsvPiece &piece) override;

private:
    ZipReader &m_reader;
    std::unique_ptr<CsvPieceCutter> m_cutter;
    bool m_ended = false;
};

// The text of a stored or deflated entry, plain or under traditional encryption, read from the
// archive's bytes directly: the encrypted bytes are decrypted in the block stage and inflated by
// zlib in the text stage as they come; a plain deflated entry, whose bytes are all at hand at
// once, is inflated whole by libdeflate. The CRC of the text, the entry's sizes and (under
// encryption) the check byte are checked here.
class RawEntryTextSource : public CsvTextSource
{
public:
    // `source` must outlive this; `entry` is usable.
    RawEntryTextSource(QIODevice &source, const ZipLocalEntry &entry, QByteArrayView password);
    ~RawEntryTextSource() override;

    // Encrypted entries are read in one block stage and decrypted in the next, so that reading
    // costs the decryption, whose every byte waits for the one before, no time.
    int blockStages() const override { return m_entry.encrypted ? 2 : 0; }
    qint64 expectedPieces() const override;
    BlockStep runBlockStage(int stage, QByteArray &block) override;
    void takeBlock(QByteArray block, bool last) override;
    Step nextPiece(CsvPiece &piece) override;

    // Whether libdeflate inflates the entry.
    bool inflatesWhole() const
    {
        return !m_entry.encrypted && m_entry.method == ZipLocalEntry::deflated;
    }

private:
    struct Inflater;
    Step copyStored(CsvPiece &piece);
    Step inflateStreamed(CsvPiece &piece);
    Step inflateWhole(CsvPiece &piece);
    bool startReading();
    bool readSource(char *into, qint64 size);
    bool countText(const char *data, qsizetype size);
    Step finishText(CsvPiece &piece);
    Step givePiece(CsvPiece &piece);

    QIODevice &m_source;
    const ZipLocalEntry m_entry;
    TraditionalCipher m_cipher;
    const qint64 m_blockSize;
    CsvBufferPool m_blocks;
    // Block stages.
    qint64 m_blockRead = 0; // compressed bytes read, the encryption header included
    bool m_headerChecked = false;
    // Text stage.
    std::unique_ptr<CsvPieceCutter> m_cutter;
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_input; // the block being consumed
    qsizetype m_inputUsed = 0;
    qint64 m_textRead = 0; // compressed bytes read by the text stage itself
    qint64 m_produced = 0; // text bytes out of the entry
    quint32 m_crc = 0;
    bool m_inputEnded = false;
    bool m_streamEnded = false;
    bool m_textDone = false;
    // The whole text inflated by libdeflate, mapped anonymously, and how much of it has been
    // given out.
    char *m_whole = nullptr;
    qsizetype m_wholeGiven = 0;
};
