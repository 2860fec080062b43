/*
 * Encodes channel groups, frames, events, metadata and checksums as a stream of entries behind a
 * file header, optionally compressed with LZ4 or Zstandard, and writes simulated sessions in that
 * form. Every entry passes through entry(), which collects it in m_body and updates the checksum;
 * flushBody() compresses a batch and writeOut() stores it. m_groups mirrors what a reader knows of
 * each group, and frame() uses it to choose between absolute and delta frames. Open the writer
 * first, define a group before calling frame() for it, and check finish(), because most methods
 * return nothing.
 */
#include "sessiongen/pelluxwriter.h"

#include "qtutil/savefile.h"

#include "sessiongen/sessionchannels.h"

#include <QIODevice>
#include <QtEndian>

#include <lz4frame.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Entries are compressed in batches of about this size.
constexpr qsizetype batchBytes = 1024 * 1024;
// One step is 0.1 ms, the unit of group intervals and of delta corrections.
constexpr qint64 nanosecondsPerStep = 100'000;

// Used both to begin the frame and to compute output bounds. The two must agree, or the bound
// might not cover what LZ4 writes.
LZ4F_preferences_t lz4Preferences()
{
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    return prefs;
}

template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

PelluxWriter::PelluxWriter(const PelluxWriterOptions &options) : m_options(options) {}

PelluxWriter::~PelluxWriter()
{
    if (m_lz4)
        LZ4F_freeCompressionContext(m_lz4);
    if (m_zstd)
        ZSTD_freeCCtx(m_zstd);
    // An unfinished QSaveFile is discarded on destruction.
}

// Scales to a fixed-point integer: 12.3456 with 3 decimals becomes 12346. NaN and infinity become
// 0, and the clamp comes before the cast because converting an out-of-range double to an integer
// is undefined.
qint32 PelluxWriter::rawValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0;
    const double scaled = std::round(value * std::pow(10.0, decimals));
    return qint32(std::clamp(scaled, double(std::numeric_limits<qint32>::min()),
                             double(std::numeric_limits<qint32>::max())));
}

double PelluxWriter::convertedValue(qint32 raw, int decimals)
{
    return double(raw) / std::pow(10.0, decimals);
}

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
// The loop runs at least once, so 0 still takes one byte, and a 32-bit value takes at most five.
void PelluxWriter::appendVarint(QByteArray &out, quint32 value)
{
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.append(char(byte));
    } while (value != 0);
}

// Copies non-zero bytes and replaces a run of zeros with a 0 and its length: 05 00 00 00 07
// becomes 05 00 03 07. A lone zero therefore grows to two bytes.
QByteArray PelluxWriter::zeroRunCoded(const QByteArray &bytes)
{
    // A reader takes at least one unit even for a group without channels.
    if (bytes.isEmpty())
        return QByteArray(2, '\0');
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size();) {
        if (bytes[i] != 0) {
            out.append(bytes[i++]);
            continue;
        }
        qsizetype run = 0;
        // The length has to fit one byte, so a longer run is split: 300 zeros become 00 FF 00 2D.
        while (i < bytes.size() && bytes[i] == 0 && run < 255) {
            ++run;
            ++i;
        }
        out.append('\0');
        out.append(char(run));
    }
    return out;
}

// Keeps the first message only. With a caller's device there is no file to cancel, so bytes
// already written to it stay there.
bool PelluxWriter::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_open = false;
    if (m_file)
        m_file->cancelWriting();
    return false;
}

bool PelluxWriter::open(const QString &path)
{
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(path, m_file->errorString()));
    m_device = m_file.get();
    return begin();
}

// The device remains the caller's: it must outlive the writing, and finish() does not close it.
bool PelluxWriter::open(QIODevice *device)
{
    if (!device || !device->isWritable())
        return fail(QStringLiteral("the device is not open for writing"));
    m_device = device;
    return begin();
}

bool PelluxWriter::begin()
{
    // Set before anything is written, because writeOut() refuses while the writer is not open.
    m_open = true;
    QByteArray header(pelluxSignature);
    header.append(18, '\0');
    header.append(char(m_options.compression));
    header.append(5, '\0');
    if (m_options.compression == PelluxCompression::Lz4) {
        if (LZ4F_isError(LZ4F_createCompressionContext(&m_lz4, LZ4F_VERSION)))
            return fail(QStringLiteral("cannot create an LZ4 context"));
        const LZ4F_preferences_t prefs = lz4Preferences();
        m_compressed.resize(qsizetype(
            std::max<size_t>(LZ4F_HEADER_SIZE_MAX, LZ4F_compressBound(batchBytes, &prefs))));
        const size_t n =
            LZ4F_compressBegin(m_lz4, m_compressed.data(), size_t(m_compressed.size()), &prefs);
        if (LZ4F_isError(n))
            return fail(QStringLiteral("LZ4: %1").arg(QString::fromLatin1(LZ4F_getErrorName(n))));
        // The LZ4 frame header goes out together with the file header. Zstandard needs no such
        // step, as it emits its own with the first compressed data.
        header.append(m_compressed.constData(), qsizetype(n));
    } else if (m_options.compression == PelluxCompression::Zstd) {
        m_zstd = ZSTD_createCCtx();
        if (!m_zstd)
            return fail(QStringLiteral("cannot create a Zstandard context"));
        ZSTD_CCtx_setParameter(m_zstd, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(m_zstd, ZSTD_c_checksumFlag, 1);
        // Only a chunk size: flushBody() empties this buffer as often as needed, whereas the LZ4
        // path needs one large enough for a whole batch.
        m_compressed.resize(qsizetype(ZSTD_CStreamOutSize()));
    }
    return writeOut(header.constData(), header.size());
}

// cutAt counts bytes of the file, header included. With cutAt 50 and 40 bytes written, a piece of
// 20 is trimmed to 10; later pieces are dropped but still succeed, so the writer carries on to a
// normal finish.
bool PelluxWriter::writeOut(const char *data, qint64 size)
{
    if (!m_open)
        return false;
    if (m_options.cutAt >= 0)
        size = std::clamp<qint64>(m_options.cutAt - m_fileBytes, 0, size);
    m_fileBytes += size;
    if (size > 0 && m_device->write(data, size) != size)
        return fail(QStringLiteral("cannot write: %1").arg(m_device->errorString()));
    return true;
}

bool PelluxWriter::flushBody(bool end)
{
    if (!m_open)
        return false;
    const QByteArray body = std::exchange(m_body, {});
    switch (m_options.compression) {
    case PelluxCompression::Lz4: {
        const LZ4F_preferences_t prefs = lz4Preferences();
        const size_t bound = LZ4F_compressBound(size_t(body.size()), &prefs);
        // An entry can push the batch past batchBytes, so the buffer grows when the actual size
        // needs it.
        if (m_compressed.size() < qsizetype(bound))
            m_compressed.resize(qsizetype(bound));
        size_t n = LZ4F_compressUpdate(m_lz4, m_compressed.data(), size_t(m_compressed.size()),
                                       body.constData(), size_t(body.size()), nullptr);
        if (LZ4F_isError(n))
            return fail(QStringLiteral("LZ4: %1").arg(QString::fromLatin1(LZ4F_getErrorName(n))));
        // The update may return 0 bytes while LZ4 holds data back in its context; LZ4F_compressEnd
        // brings out the rest.
        if (!writeOut(m_compressed.constData(), qint64(n)))
            return false;
        if (end) {
            n = LZ4F_compressEnd(m_lz4, m_compressed.data(), size_t(m_compressed.size()), nullptr);
            if (LZ4F_isError(n))
                return fail(
                    QStringLiteral("LZ4: %1").arg(QString::fromLatin1(LZ4F_getErrorName(n))));
            return writeOut(m_compressed.constData(), qint64(n));
        }
        return true;
    }
    case PelluxCompression::Zstd: {
        ZSTD_inBuffer in{body.constData(), size_t(body.size()), 0};
        const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            ZSTD_outBuffer out{m_compressed.data(), size_t(m_compressed.size()), 0};
            const size_t left = ZSTD_compressStream2(m_zstd, &out, &in, mode);
            if (ZSTD_isError(left))
                return fail(QStringLiteral("Zstandard: %1")
                                .arg(QString::fromLatin1(ZSTD_getErrorName(left))));
            if (!writeOut(m_compressed.constData(), qint64(out.pos)))
                return false;
            // When ending, consumed input is not enough: Zstandard may still hold output, and only
            // a return of 0 means the frame is complete. Otherwise it is enough that the input has
            // been taken in.
            if (end ? left == 0 : in.pos == in.size)
                return true;
        }
    }
    default:
        return writeOut(body.constData(), body.size());
    }
}

// inBlock tells whether the bytes count towards the running checksum. Checksum entries pass false,
// which also stops the automatic checksum() below from calling itself again. Failures are not
// returned here; they close the writer and show up in finish().
void PelluxWriter::entry(const QByteArray &bytes, bool inBlock)
{
    if (!m_open)
        return;
    m_body.append(bytes);
    m_bodyBytes += quint64(bytes.size());
    if (inBlock) {
        m_crc = quint32(crc32_z(m_crc, reinterpret_cast<const Bytef *>(bytes.constData()),
                                size_t(bytes.size())));
        ++m_sinceChecksum;
    }
    if (m_body.size() >= batchBytes)
        flushBody(false);
    if (inBlock && m_options.checksumEvery > 0 && m_sinceChecksum >= m_options.checksumEvery)
        checksum();
}

void PelluxWriter::defineGroup(quint32 groupId, const QList<PelluxChannelDefinition> &channels,
                               quint32 intervalTenthMs)
{
    QByteArray e;
    // The kind sits above the low three bits of the first byte; frames use the lowest of these to
    // mark zero-run coding.
    e.append(char(PelluxKind::GroupDefinition << 3));
    appendLittleEndian<quint32>(e, groupId);
    appendLittleEndian<quint16>(e, quint16(channels.size()));
    for (const PelluxChannelDefinition &c : channels) {
        appendLittleEndian<quint32>(e, c.id);
        e.append(char(c.decimals));
        // The length is stored in one byte, so longer texts are cut to 255 bytes.
        const QByteArray name = c.name.left(255), units = c.units.left(255);
        e.append(char(name.size()));
        e.append(name);
        e.append(char(units.size()));
        e.append(units);
    }
    appendLittleEndian<quint32>(e, intervalTenthMs);
    entry(e, true);

    Group &g = m_groups[groupId];
    g.channels = channels;
    g.interval = intervalTenthMs;
    // A reader starts a newly defined group from zeros, and so does the mirror. Time 0 means that
    // there is no base for a delta, so the next frame() call writes an absolute frame.
    g.lastTimestamp = 0;
    g.raw = QList<qint32>(channels.size(), 0);
}

QByteArray PelluxWriter::frameBytes(quint8 kind, quint32 groupId, const QByteArray &time,
                                    const QList<qint32> &values, bool zeroRun) const
{
    QByteArray e;
    e.append(char((kind << 3) | (zeroRun ? 1 : 0)));
    appendLittleEndian<quint32>(e, groupId);
    e.append(time);
    QByteArray varints;
    for (const qint32 v : values)
        appendVarint(varints, zigzag(v));
    // Only the values are run-coded; the time in front of them stays as it is.
    e.append(zeroRun ? zeroRunCoded(varints) : varints);
    return e;
}

void PelluxWriter::absoluteFrame(quint32 groupId, quint64 timestampNs, const QList<qint32> &values,
                                 bool zeroRun)
{
    QByteArray time;
    appendLittleEndian<quint64>(time, timestampNs);
    entry(frameBytes(PelluxKind::AbsoluteFrame, groupId, time, values, zeroRun), true);
    const auto g = m_groups.find(groupId);
    if (g == m_groups.end())
        return;
    // A 0 means "unchanged" and leaves the mirror alone: with 5 and 7 known, the values 0 and 9
    // give 5 and 9. The shorter of the two lists sets the limit, so a frame with the wrong number
    // of values can still be written.
    for (qsizetype i = 0; i < std::min(values.size(), g->raw.size()); ++i) {
        if (values[i] != 0)
            g->raw[i] = values[i];
    }
    g->lastTimestamp = timestampNs;
}

void PelluxWriter::deltaFrame(quint32 groupId, qint32 correction, const QList<qint32> &values,
                              bool zeroRun)
{
    QByteArray time;
    appendVarint(time, zigzag(correction));
    entry(frameBytes(PelluxKind::DeltaFrame, groupId, time, values, zeroRun), true);
    const auto g = m_groups.find(groupId);
    if (g == m_groups.end())
        return;
    // Added as unsigned numbers so that an overflow wraps around, where signed overflow would be
    // undefined. frame() subtracts in the same way, so the two cancel out.
    for (qsizetype i = 0; i < std::min(values.size(), g->raw.size()); ++i)
        g->raw[i] = qint32(quint32(g->raw[i]) + quint32(values[i]));
    if (g->lastTimestamp != 0) {
        // The correction is added to the group's interval: interval 100 with correction -2 moves
        // the time on by 98 steps, or 9.8 ms. A negative step stops at 0, which again means no
        // base.
        const qint64 step = (qint64(g->interval) + correction) * nanosecondsPerStep;
        g->lastTimestamp =
            step >= 0 ? g->lastTimestamp + quint64(step)
                      : (g->lastTimestamp > quint64(-step) ? g->lastTimestamp - quint64(-step) : 0);
    }
}

void PelluxWriter::event(quint64 timestampNs, quint32 eventId, quint32 value)
{
    QByteArray e;
    e.append(char(PelluxKind::Event << 3));
    appendLittleEndian<quint64>(e, timestampNs);
    appendLittleEndian<quint32>(e, eventId);
    appendLittleEndian<quint32>(e, value);
    entry(e, true);
}

void PelluxWriter::metadata(const QByteArray &key, const QByteArray &value)
{
    const QByteArray k = key.left(255), v = value.left(255);
    QByteArray e;
    e.append(char(PelluxKind::Metadata << 3));
    e.append(char(k.size()));
    e.append(k);
    e.append(char(v.size()));
    e.append(v);
    entry(e, true);
}

void PelluxWriter::checksum()
{
    // Checksums are counted from 0. The chosen one has both copies spoiled alike, so they agree
    // with each other but not with the data.
    const quint32 crc = m_checksums == m_options.corruptChecksum ? m_crc ^ 0x5A5A5A5Au : m_crc;
    checksum(crc, crc);
}

// Stores the two numbers as given, so they may differ from each other. The running checksum
// restarts at 0 and covers the entries from here to the next checksum.
void PelluxWriter::checksum(quint32 stored, quint32 copy)
{
    QByteArray e;
    e.append(char(PelluxKind::Checksum << 3));
    e.append(8, '\0');
    appendLittleEndian<quint32>(e, stored);
    appendLittleEndian<quint32>(e, copy);
    m_crc = 0;
    m_sinceChecksum = 0;
    ++m_checksums;
    entry(e, false);
}

// Appends the bytes as they are, outside the checksum and without touching the mirrored groups.
void PelluxWriter::rawBytes(const QByteArray &bytes)
{
    entry(bytes, false);
}

void PelluxWriter::frame(quint32 groupId, quint64 timestampNs, const QList<qint32> &raw)
{
    // Counted in calls of frame() across all groups: a value of 3 puts the stray frame before the
    // fourth call, once. The search runs down from the highest id until it finds one that no group
    // uses.
    if (m_options.unknownGroupAfter >= 0 && m_frameCalls == quint64(m_options.unknownGroupAfter)) {
        quint32 undefined = 0xFFFFFFFFu;
        while (m_groups.contains(undefined))
            --undefined;
        absoluteFrame(undefined, timestampNs, {}, false);
    }
    ++m_frameCalls;
    const auto found = m_groups.find(groupId);
    if (found == m_groups.end() || found->raw.size() != raw.size()) {
        fail(QStringLiteral("frame of group %1 does not match its definition").arg(groupId));
        return;
    }
    Group &g = *found;

    // A delta frame can express any step that is a whole number of 0.1 ms.
    std::optional<qint32> correction;
    // Both times stay below 2^62, so they fit a signed 64-bit number and their difference cannot
    // overflow.
    constexpr quint64 safeLimit = quint64(1) << 62;
    if (g.lastTimestamp != 0 && timestampNs != 0 && g.lastTimestamp < safeLimit &&
        timestampNs < safeLimit) {
        const qint64 difference = qint64(timestampNs) - qint64(g.lastTimestamp);
        if (difference % nanosecondsPerStep == 0) {
            // With interval 100, a step from 1000000000 to 1010200000 ns is 102 units of 0.1 ms,
            // which gives a correction of 2.
            const qint64 c = difference / nanosecondsPerStep - qint64(g.interval);
            if (c >= std::numeric_limits<qint32>::min() && c <= std::numeric_limits<qint32>::max())
                correction = qint32(c);
        }
    }
    // In an absolute frame 0 means "unchanged", so it cannot bring a value back to 0.
    bool absolutePossible = true;
    for (qsizetype i = 0; i < raw.size(); ++i)
        absolutePossible = absolutePossible && !(raw[i] == 0 && g.raw[i] != 0);
    // Counted per group: absoluteEvery 50 asks for absolute frames at the group's frames 0, 50,
    // 100 and so on.
    const bool keyframe =
        m_options.absoluteEvery > 0 && g.frames % quint64(m_options.absoluteEvery) == 0;
    ++g.frames;

    QList<qint32> values(raw.size());
    // An absolute frame is used when it is due or when no delta can express the time. If a value
    // has returned to 0, a due one gives way to a delta and is not made up for until the next
    // multiple.
    if ((keyframe || !correction) && absolutePossible) {
        for (qsizetype i = 0; i < raw.size(); ++i)
            values[i] = raw[i] == g.raw[i] ? 0 : raw[i];
        absoluteFrame(groupId, timestampNs, values, m_options.zeroRun);
    } else if (correction) {
        // Unsigned subtraction wraps: going from 2000000000 to -2000000000 stores 294967296, and
        // the wrapping addition in deltaFrame() arrives at the right value.
        for (qsizetype i = 0; i < raw.size(); ++i)
            values[i] = qint32(quint32(raw[i]) - quint32(g.raw[i]));
        deltaFrame(groupId, *correction, values, m_options.zeroRun);
    } else {
        // Neither fits: defining the group again starts every value from 0.
        const quint64 frames = g.frames;
        // The channels are copied because defineGroup() overwrites the very entry that g refers
        // to. The raw values can then be sent unchanged, since a 0 now agrees with the fresh
        // state.
        defineGroup(groupId, QList<PelluxChannelDefinition>(g.channels), g.interval);
        m_groups[groupId].frames = frames;
        absoluteFrame(groupId, timestampNs, raw, m_options.zeroRun);
    }
}

// Returns false if anything failed earlier, which is how errors from the methods without a result
// come to light. It adds no checksum entry of its own.
bool PelluxWriter::finish()
{
    if (!m_open)
        return false;
    if (!flushBody(true))
        return false;
    m_open = false;
    if (m_file && !qtutil::commitSaveFile(*m_file))
        return fail(
            QStringLiteral("cannot write %1: %2").arg(m_file->fileName(), m_file->errorString()));
    return true;
}

// Decimals trade precision for range within 32 bits: 7 allow about ±214.7, enough for degrees, and
// 3 allow about ±2147483. The writer and pelluxSessionValue() both ask here, so they round alike.
int pelluxSessionDecimals(quint32 channelId)
{
    using namespace SessionChannels;
    switch (channelId) {
    case GpsLatitude:
    case GpsLongitude:
        return 7;
    case EngineSpeed:
        return 1;
    case Gear:
        return 0;
    default:
        return 3;
    }
}

namespace {

bool isEvent(quint32 channelId)
{
    for (const auto &c : SessionChannels::channels) {
        if (c.id == channelId)
            return c.rate == SessionChannels::Event;
    }
    return false;
}

// Rounds to the nearest whole number, so 2.6 becomes 3; negative and non-finite values become 0.
quint32 eventValue(double value)
{
    return std::isfinite(value) ? quint32(std::clamp(std::round(value), 0.0, 4294967295.0)) : 0;
}

} // namespace

// Gives the value as it reads back from a written session, for example 12.3456 as 12.346 with 3
// decimals, by running the same conversions as the writer.
double pelluxSessionValue(quint32 channelId, double value)
{
    if (isEvent(channelId))
        return double(eventValue(value));
    const int decimals = pelluxSessionDecimals(channelId);
    return PelluxWriter::convertedValue(PelluxWriter::rawValue(value, decimals), decimals);
}

// Sorts the simulated channels into groups, then turns the sample stream into frames and events.
// The summary and body size are filled in once the file could be opened, even if finish() then
// fails; the error text is set only on failure.
bool writePelluxSession(const QString &path, const SessionOptions &options,
                        const PelluxWriterOptions &writerOptions, SessionSummary *summary,
                        QString *error, quint64 *bodyBytes)
{
    using namespace SessionChannels;
    // The simulator and the intervals below must use the same normalized options, or the declared
    // rate would not match the samples.
    const SessionOptions o = options.normalized();
    const SessionSimulator simulator(o);

    // Group 1: the fast channels; 2: GPS and the slow channels; 3: the extra channels (fast).
    struct Slot
    {
        quint32 group;
        qsizetype index;
    };
    QHash<quint32, Slot> placement;
    QList<PelluxChannelDefinition> groups[3];
    const QList<LogChannelDescription> described = simulator.channels();
    for (const LogChannelDescription &c : described) {
        // Event channels get no slot, and a missing slot is how the sample loop recognises them.
        if (isEvent(c.id))
            continue;
        Rate rate = Fast;
        for (const auto &known : SessionChannels::channels) {
            if (known.id == c.id)
                rate = known.rate;
        }
        const int g = c.id >= FirstExtra && c.id < FirstExtra + quint32(maxExtraChannels) ? 2
                      : rate == Fast                                                      ? 0
                                                                                          : 1;
        // Recorded before the append, while the list's size is still the index the channel will
        // get. Group ids start at 1, leaving 0 to mean that no frame is pending.
        placement.insert(c.id, {quint32(g + 1), groups[g].size()});
        groups[g].append(
            {c.id, quint8(pelluxSessionDecimals(c.id)), c.name.toUtf8(), c.units.toUtf8()});
    }
    const int slowDivider = o.baseRateHz >= 10 ? 10 : 1;
    // Converts the rate to 0.1 ms units: 100 Hz gives 100, and the slow group then gets 1000.
    const quint32 fastInterval = quint32(std::lround(1e4 / o.baseRateHz));

    PelluxWriter writer(writerOptions);
    bool ok = writer.open(path);
    if (ok) {
        writer.metadata("generator", "quintrel-gen");
        writer.metadata("seed", QByteArray::number(o.seed));
        for (int g = 0; g < 3; ++g) {
            if (!groups[g].isEmpty())
                writer.defineGroup(quint32(g + 1), groups[g],
                                   g == 1 ? fastInterval * quint32(slowDivider) : fastInterval);
        }

        // Samples of one group at one time make one frame, written when the next one starts.
        quint32 pendingGroup = 0;
        double pendingTime = -1;
        QList<qint32> pendingValues;
        // The latest values of each group, from which its next frame starts, so a channel without
        // a new sample repeats its old value. The zeros match a freshly defined group.
        QList<qint32> last[3] = {QList<qint32>(groups[0].size(), 0),
                                 QList<qint32>(groups[1].size(), 0),
                                 QList<qint32>(groups[2].size(), 0)};
        auto flush = [&] {
            if (pendingGroup == 0)
                return;
            // Sample times are multiplied by 1000 to give nanoseconds, after dropping any
            // fraction.
            writer.frame(pendingGroup, quint64(pendingTime) * 1000, pendingValues);
            last[pendingGroup - 1] = pendingValues;
            pendingGroup = 0;
        };
        const SessionSummary result = simulator.run([&](const LogMessage &m) {
            const auto slot = placement.constFind(m.id());
            if (slot == placement.constEnd()) {
                // The pending frame goes out first, so entries keep the order in which the
                // simulator produced them.
                flush();
                writer.event(quint64(m.time()) * 1000, m.id(), eventValue(m.value()));
                return true;
            }
            if (slot->group != pendingGroup || m.time() != pendingTime) {
                flush();
                pendingGroup = slot->group;
                pendingTime = m.time();
                pendingValues = last[slot->group - 1];
            }
            // A second sample of the same channel at the same time replaces the first.
            pendingValues[slot->index] =
                PelluxWriter::rawValue(m.value(), pelluxSessionDecimals(m.id()));
            return true;
        });
        // The last frame has no successor to trigger its writing, so it must be flushed before
        // finish().
        flush();
        ok = writer.finish();
        if (summary)
            *summary = result;
        if (bodyBytes)
            *bodyBytes = writer.bodyBytes();
    }
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}
