#include "logfile/zippedcsv/csvtextsource.h"

#include "logfile/zippedcsv/zipreader.h"

#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Room kept beyond a piece's target size, so that text arriving in decoder-sized bites rarely
// makes the buffer grow.
constexpr qsizetype pieceSlack = 512 * 1024;
// Output of one inflate call.
constexpr qsizetype inflateBite = 256 * 1024;

// After the first two line ends, or null.
const char *afterSecondLine(const char *begin, const char *end)
{
    const void *first = std::memchr(begin, '\n', size_t(end - begin));
    if (!first)
        return nullptr;
    const char *second = static_cast<const char *>(first) + 1;
    const void *found = std::memchr(second, '\n', size_t(end - second));
    return found ? static_cast<const char *>(found) + 1 : nullptr;
}

} // namespace

// Gathers text as it is decoded and cuts it into pieces of whole lines of about the target size.
// A line longer than that makes a longer piece: a piece never ends inside a line, since rows are
// parsed whole.
class CsvPieceCutter
{
public:
    CsvPieceCutter(qsizetype target, CsvBufferPool &buffers)
        : m_target(target), m_nextCheck(target), m_buffers(buffers)
    {}

    // Room for `size` more bytes at the end of the text; commit() says how many were written.
    char *room(qsizetype size)
    {
        if (m_buffer.size() - m_used < size) {
            QByteArray larger = m_buffers.take(
                std::max({m_used + size, 2 * m_buffer.size(), m_target + pieceSlack}));
            if (m_used > 0)
                std::memcpy(larger.data(), m_buffer.constData(), size_t(m_used));
            m_buffer = std::move(larger);
        }
        return m_buffer.data() + m_used;
    }
    void commit(qsizetype size) { m_used += size; }
    void append(QByteArrayView text)
    {
        if (text.isEmpty())
            return;
        std::memcpy(room(text.size()), text.data(), size_t(text.size()));
        commit(text.size());
    }

    // A piece once the text has reached the target size and holds a line end.
    bool cut(CsvPiece &piece)
    {
        if (m_used < m_nextCheck)
            return false;
        const char *begin = m_buffer.constData();
        const void *lastLineEnd = nullptr;
        if (!m_first || afterSecondLine(begin, begin + m_used))
            lastLineEnd = memrchr(begin, '\n', size_t(m_used));
        if (!lastLineEnd) {
            // Looked at again only after as much text again, so a long line costs linear time.
            m_nextCheck = std::max(2 * m_used, m_used + m_target);
            return false;
        }
        take(static_cast<const char *>(lastLineEnd) + 1 - begin, piece);
        return true;
    }
    // The rest of the text, at its end.
    bool finish(CsvPiece &piece)
    {
        if (m_used == 0)
            return false;
        take(m_used, piece);
        return true;
    }

private:
    void take(qsizetype end, CsvPiece &piece)
    {
        const qsizetype rest = m_used - end;
        QByteArray next = m_buffers.take(std::max(rest, m_target) + pieceSlack);
        std::memcpy(next.data(), m_buffer.constData() + end, size_t(rest));
        piece.owned = std::move(m_buffer);
        piece.owned.truncate(end);
        piece.data = piece.owned.constData();
        piece.size = end;
        m_buffer = std::move(next);
        m_used = rest;
        m_first = false;
        m_nextCheck = m_target;
    }

    QByteArray m_buffer; // text from 0 to m_used, then room
    qsizetype m_used = 0;
    const qsizetype m_target;
    qsizetype m_nextCheck;
    bool m_first = true;
    CsvBufferPool &m_buffers;
};

QByteArray CsvBufferPool::take(qsizetype size)
{
    // Pieces and blocks of one pool are mostly of one size; a spare too small for this one is
    // let go rather than kept for a smaller one.
    if (std::optional<QByteArray> spare = m_spares.tryPop(); spare && spare->capacity() >= size) {
        spare->resize(size); // within its capacity: nothing is allocated
        return std::move(*spare);
    }
    // Not QByteArray::resize, which rounds the allocation up to a power of two.
    return QByteArray(size, Qt::Uninitialized);
}

void CsvBufferPool::give(QByteArray buffer)
{
    if (!buffer.isNull() && buffer.isDetached())
        m_spares.offer(std::move(buffer));
}

CsvTextSource::~CsvTextSource() = default;

CsvTextSource::BlockStep CsvTextSource::runBlockStage(int, QByteArray &)
{
    return BlockStep::End;
}

void CsvTextSource::takeBlock(QByteArray, bool) {}

void CsvTextSource::fail(int error, const QString &text)
{
    const std::lock_guard lock(m_failure);
    if (m_failed)
        return;
    m_failed = true;
    m_error = error;
    m_errorString = text;
}

int CsvTextSource::error() const
{
    const std::lock_guard lock(m_failure);
    return m_error;
}

QString CsvTextSource::errorString() const
{
    const std::lock_guard lock(m_failure);
    return m_errorString;
}

MemoryTextSource::MemoryTextSource(QByteArrayView text, std::vector<qsizetype> cuts)
    : m_text(text), m_cuts(std::move(cuts))
{}

CsvTextSource::Step MemoryTextSource::nextPiece(CsvPiece &piece)
{
    if (m_next + 1 >= m_cuts.size())
        return Step::End;
    piece.data = m_text.data() + m_cuts[m_next];
    piece.size = m_cuts[m_next + 1] - m_cuts[m_next];
    ++m_next;
    m_textBytes += piece.size;
    setSourceBytes(m_cuts[m_next]);
    return Step::Piece;
}

ArchiveTextSource::ArchiveTextSource(ZipReader &reader)
    : m_reader(reader), m_cutter(std::make_unique<CsvPieceCutter>(csvPieceSize, m_pieceBuffers))
{}

ArchiveTextSource::~ArchiveTextSource() = default;

qint64 ArchiveTextSource::expectedPieces() const
{
    const qint64 size = m_reader.entrySize();
    return size < 0 ? -1 : std::max<qint64>(1, (size + csvPieceSize - 1) / csvPieceSize);
}

CsvTextSource::Step ArchiveTextSource::nextPiece(CsvPiece &piece)
{
    if (m_ended)
        return Step::End;
    for (;;) {
        QByteArrayView block;
        const ZipReader::BlockResult result = m_reader.readBlock(block);
        setSourceBytes(m_reader.sourcePosition());
        switch (result) {
        case ZipReader::BlockResult::Block:
            m_cutter->append(block);
            if (m_cutter->cut(piece)) {
                m_textBytes += piece.size;
                return Step::Piece;
            }
            break;
        case ZipReader::BlockResult::End:
            m_ended = true;
            if (m_cutter->finish(piece)) {
                m_textBytes += piece.size;
                return Step::Piece;
            }
            return Step::End;
        case ZipReader::BlockResult::Failed:
            fail(m_reader.error(), m_reader.errorString());
            return Step::Failed;
        case ZipReader::BlockResult::TooLarge:
            return Step::TooLarge;
        }
    }
}

struct RawEntryTextSource::Inflater
{
    z_stream stream{};
    bool streaming = false;
    libdeflate_decompressor *whole = nullptr;

    ~Inflater()
    {
        if (streaming)
            inflateEnd(&stream);
        if (whole)
            libdeflate_free_decompressor(whole);
    }
};

RawEntryTextSource::RawEntryTextSource(QIODevice &source, const ZipLocalEntry &entry,
                                       QByteArrayView password)
    : m_source(source), m_entry(entry), m_cipher(password),
      // Blocks small enough that progress moves often, large enough that a step is worth its
      // hand-over.
      m_blockSize(std::clamp<qint64>(entry.compressedSize / 128, 64 * 1024, 1024 * 1024)),
      m_cutter(std::make_unique<CsvPieceCutter>(csvPieceSize, m_pieceBuffers)),
      m_inflater(std::make_unique<Inflater>())
{}

qint64 RawEntryTextSource::expectedPieces() const
{
    return std::max<qint64>(1, (m_entry.uncompressedSize + csvPieceSize - 1) / csvPieceSize);
}

RawEntryTextSource::~RawEntryTextSource()
{
    if (m_whole)
        munmap(m_whole, size_t(m_entry.uncompressedSize));
}

bool RawEntryTextSource::startReading()
{
    if (m_source.seek(m_entry.dataOffset))
        return true;
    fail(EIO, QStringLiteral("cannot seek to the entry's data"));
    return false;
}

bool RawEntryTextSource::readSource(char *into, qint64 size)
{
    while (size > 0) {
        const qint64 got = m_source.read(into, size);
        if (got <= 0) {
            fail(EIO, QStringLiteral("cannot read the entry's data"));
            return false;
        }
        into += got;
        size -= got;
    }
    return true;
}

CsvTextSource::BlockStep RawEntryTextSource::runBlockStage(int stage, QByteArray &block)
{
    if (stage == 0) {
        if (m_blockRead == 0 && !startReading())
            return BlockStep::Failed;
        const qint64 size = std::min(m_blockSize, m_entry.compressedSize - m_blockRead);
        if (size == 0)
            return BlockStep::End;
        block = m_blocks.take(size);
        if (!readSource(block.data(), size))
            return BlockStep::Failed;
        m_blockRead += size;
        setSourceBytes(m_entry.dataOffset + m_blockRead);
        return BlockStep::Block;
    }
    m_cipher.decrypt(reinterpret_cast<uchar *>(block.data()), block.size());
    if (!m_headerChecked) {
        // The first block starts with the encryption header, whose last byte checks the
        // password: a wrong one shows here 255 times in 256, and the CRC catches the rest.
        constexpr qsizetype header = ZipLocalEntry::encryptionHeaderSize;
        if (block.size() < header || !m_entry.checkByteMatches(uchar(block[header - 1]))) {
            fail(EACCES, QStringLiteral("incorrect password"));
            return BlockStep::Failed;
        }
        block.remove(0, header);
        m_headerChecked = true;
    }
    return BlockStep::Block;
}

void RawEntryTextSource::takeBlock(QByteArray block, bool last)
{
    m_blocks.give(std::move(m_input));
    m_input = std::move(block);
    m_inputUsed = 0;
    m_inputEnded = last;
}

CsvTextSource::Step RawEntryTextSource::nextPiece(CsvPiece &piece)
{
    if (m_textDone)
        return Step::End;
    if (m_entry.method == ZipLocalEntry::stored)
        return copyStored(piece);
    return m_entry.encrypted ? inflateStreamed(piece) : inflateWhole(piece);
}

bool RawEntryTextSource::countText(const char *data, qsizetype size)
{
    // More text than the header declares is damage, and stops here rather than at the end:
    // the declared size is what the size limit was checked against.
    if (size > m_entry.uncompressedSize - m_produced) {
        fail(EILSEQ, QStringLiteral("the entry is larger than its header says"));
        return false;
    }
    m_crc = libdeflate_crc32(m_crc, data, size_t(size));
    m_produced += size;
    return true;
}

CsvTextSource::Step RawEntryTextSource::givePiece(CsvPiece &piece)
{
    m_textBytes += piece.size;
    return Step::Piece;
}

CsvTextSource::Step RawEntryTextSource::finishText(CsvPiece &piece)
{
    m_textDone = true;
    if (m_produced != m_entry.uncompressedSize) {
        fail(EILSEQ, QStringLiteral("the entry is smaller than its header says"));
        return Step::Failed;
    }
    if (m_crc != m_entry.crc) {
        fail(EILSEQ, QStringLiteral("CRC mismatch"));
        return Step::Failed;
    }
    return m_cutter->finish(piece) ? givePiece(piece) : Step::End;
}

CsvTextSource::Step RawEntryTextSource::copyStored(CsvPiece &piece)
{
    for (;;) {
        if (m_entry.encrypted) {
            if (m_inputUsed == m_input.size()) {
                if (!m_inputEnded)
                    return Step::NeedBlock;
                return finishText(piece);
            }
            const QByteArrayView text(m_input.constData(), m_input.size());
            if (!countText(text.data(), text.size()))
                return Step::Failed;
            m_cutter->append(text);
            m_inputUsed = m_input.size();
        } else {
            if (m_textRead == 0 && !startReading())
                return Step::Failed;
            const qint64 size = std::min(m_blockSize, m_entry.compressedSize - m_textRead);
            if (size == 0)
                return finishText(piece);
            char *into = m_cutter->room(size);
            if (!readSource(into, size) || !countText(into, size))
                return Step::Failed;
            m_cutter->commit(size);
            m_textRead += size;
            setSourceBytes(m_entry.dataOffset + m_textRead);
        }
        if (m_cutter->cut(piece))
            return givePiece(piece);
    }
}

CsvTextSource::Step RawEntryTextSource::inflateStreamed(CsvPiece &piece)
{
    z_stream &z = m_inflater->stream;
    if (!m_inflater->streaming) {
        // Raw deflate: a zip entry has no zlib header.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            fail(ENOMEM, QStringLiteral("cannot start the inflater"));
            return Step::Failed;
        }
        m_inflater->streaming = true;
    }
    for (;;) {
        if (m_streamEnded)
            return finishText(piece);
        if (m_inputUsed == m_input.size()) {
            if (m_inputEnded) {
                fail(EILSEQ, QStringLiteral("truncated compressed data"));
                return Step::Failed;
            }
            return Step::NeedBlock;
        }
        z.next_in = reinterpret_cast<Bytef *>(m_input.data() + m_inputUsed);
        z.avail_in = uInt(m_input.size() - m_inputUsed);
        char *out = m_cutter->room(inflateBite);
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = uInt(inflateBite);
        const int result = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = inflateBite - qsizetype(z.avail_out);
        const qsizetype consumed = (m_input.size() - m_inputUsed) - qsizetype(z.avail_in);
        m_inputUsed += consumed;
        if (produced > 0) {
            if (!countText(out, produced))
                return Step::Failed;
            m_cutter->commit(produced);
        }
        if (result == Z_STREAM_END) {
            // Bytes after the end of the stream are not looked at.
            m_streamEnded = true;
            continue;
        }
        if ((result != Z_OK && result != Z_BUF_ERROR) || (produced == 0 && consumed == 0)) {
            fail(EILSEQ, QStringLiteral("invalid compressed data (%1)")
                             .arg(QString::fromUtf8(z.msg ? z.msg : "no progress")));
            return Step::Failed;
        }
        if (m_cutter->cut(piece))
            return givePiece(piece);
    }
}

CsvTextSource::Step RawEntryTextSource::inflateWhole(CsvPiece &piece)
{
    const qsizetype size = m_entry.uncompressedSize;
    if (!m_whole && size > 0) {
        // The compressed bytes are all in the archive, whose size bounds them.
        QByteArray compressed(m_entry.compressedSize, Qt::Uninitialized);
        if (!startReading())
            return Step::Failed;
        while (m_textRead < m_entry.compressedSize) {
            const qint64 bite = std::min(m_blockSize, m_entry.compressedSize - m_textRead);
            if (!readSource(compressed.data() + m_textRead, bite))
                return Step::Failed;
            m_textRead += bite;
            setSourceBytes(m_entry.dataOffset + m_textRead);
        }
        // Address space for the declared size, not memory: pages are taken only as the text
        // fills them, so a size the archive merely claims costs nothing.
        void *whole = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (whole == MAP_FAILED)
            throw std::bad_alloc();
        m_whole = static_cast<char *>(whole);
        m_inflater->whole = libdeflate_alloc_decompressor();
        if (!m_inflater->whole)
            throw std::bad_alloc();
        size_t consumed = 0, produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            m_inflater->whole, compressed.constData(), size_t(compressed.size()), m_whole,
            size_t(size), &consumed, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            fail(EILSEQ, QStringLiteral("the entry is larger than its header says"));
            return Step::Failed;
        }
        if (result != LIBDEFLATE_SUCCESS) {
            fail(EILSEQ, QStringLiteral("invalid compressed data"));
            return Step::Failed;
        }
        m_produced = qint64(produced);
        m_crc = libdeflate_crc32(0, m_whole, produced);
        if (m_produced != m_entry.uncompressedSize || m_crc != m_entry.crc)
            return finishText(piece);
    }
    if (m_wholeGiven == size) {
        m_textDone = true;
        return m_entry.uncompressedSize == m_produced && m_crc == m_entry.crc ? Step::End
                                                                              : finishText(piece);
    }
    const char *text = m_whole;
    qsizetype cut = std::min(size, m_wholeGiven + csvPieceSize);
    if (m_wholeGiven == 0) {
        const char *second = afterSecondLine(text, text + size);
        cut = std::max(cut, second ? second - text : size);
    }
    if (cut < size) {
        const void *lineEnd = std::memchr(text + cut - 1, '\n', size_t(size - cut + 1));
        cut = lineEnd ? static_cast<const char *>(lineEnd) + 1 - text : size;
    }
    piece.data = text + m_wholeGiven;
    piece.size = cut - m_wholeGiven;
    m_wholeGiven = cut;
    return givePiece(piece);
}
