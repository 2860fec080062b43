#include "devicelogwriter.h"

#include "headerframe.h"

#include "log.pb.h"

#include <QDataStream>

#include <lz4frame.h>

namespace {

// Records are compressed in batches of this many bytes (a whole number of records).
constexpr qsizetype batchBytes = LogMessage::recordSize * 58'254; // just under 1 MiB

LZ4F_preferences_t preferences()
{
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.frameInfo.blockSizeID = LZ4F_max4MB;
    prefs.frameInfo.blockMode = LZ4F_blockIndependent;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    return prefs;
}

} // namespace

DeviceLogWriter::DeviceLogWriter() = default;

DeviceLogWriter::~DeviceLogWriter()
{
    if (m_context)
        LZ4F_freeCompressionContext(m_context);
    // An unfinished QSaveFile is discarded on destruction.
}

api::LogFileHeader DeviceLogWriter::makeHeader(const QString &fileName, const QString &description,
                                               quint64 timestamp,
                                               const QList<LogChannelDescription> &channels)
{
    api::LogFileHeader header;
    header.set_fileidentity("TORVAKLOG");
    header.set_version(1);
    header.set_compressiontype(api::LZ44KBlock);
    header.set_timestamp(timestamp);
    header.set_filename(fileName.toStdString());
    header.set_description(description.toStdString());
    header.set_totallogsnumber(1);
    header.set_thislognumber(1);
    for (const LogChannelDescription &c : channels) {
        api::LogChannelInfo *info = header.add_channelinfo();
        info->set_id(c.id);
        info->set_name(c.name.toStdString());
        info->set_units(c.units.toStdString());
    }
    return header;
}

bool DeviceLogWriter::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_open = false;
    m_file.cancelWriting();
    return false;
}

bool DeviceLogWriter::writeBytes(const char *data, size_t size)
{
    if (m_file.write(data, qint64(size)) != qint64(size))
        return fail(QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    return true;
}

bool DeviceLogWriter::open(const QString &path, const api::LogFileHeader &header)
{
    m_error.clear();
    m_records = 0;
    m_used = 0;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(path, m_file.errorString()));
    m_open = true;

    const std::string serialized = header.SerializeAsString();
    QByteArray frame;
    {
        QDataStream stream(&frame, QIODevice::WriteOnly);
        if (writeHeaderFrame(stream, serialized.size()) != 0)
            return fail(QStringLiteral("cannot encode the header frame"));
    }
    if (!writeBytes(frame.constData(), size_t(frame.size())) ||
        !writeBytes(serialized.data(), serialized.size()))
        return false;

    if (!m_context && LZ4F_isError(LZ4F_createCompressionContext(&m_context, LZ4F_VERSION)))
        return fail(QStringLiteral("cannot create an LZ4 compression context"));
    const LZ4F_preferences_t prefs = preferences();
    m_buffer.resize(batchBytes);
    m_compressed.resize(qsizetype(LZ4F_compressBound(size_t(batchBytes), &prefs)) + LZ4F_HEADER_SIZE_MAX);
    const size_t begun = LZ4F_compressBegin(m_context, m_compressed.data(), size_t(m_compressed.size()), &prefs);
    if (LZ4F_isError(begun))
        return fail(QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(begun))));
    return writeBytes(m_compressed.constData(), begun);
}

bool DeviceLogWriter::append(const LogMessage &message)
{
    if (!m_open)
        return false;
    if (m_used + LogMessage::recordSize > m_buffer.size() && !flushRecords())
        return false;
    if (!message.serialize(reinterpret_cast<uchar *>(m_buffer.data() + m_used), LogMessage::recordSize))
        return fail(QStringLiteral("record %1 has a time that does not fit a log").arg(m_records));
    m_used += LogMessage::recordSize;
    ++m_records;
    return true;
}

bool DeviceLogWriter::flushRecords()
{
    if (m_used == 0)
        return true;
    const size_t n = LZ4F_compressUpdate(m_context, m_compressed.data(), size_t(m_compressed.size()),
                                         m_buffer.constData(), size_t(m_used), nullptr);
    if (LZ4F_isError(n))
        return fail(QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(n))));
    m_used = 0;
    return writeBytes(m_compressed.constData(), n);
}

bool DeviceLogWriter::finish()
{
    if (!m_open || !flushRecords())
        return false;
    const size_t n = LZ4F_compressEnd(m_context, m_compressed.data(), size_t(m_compressed.size()), nullptr);
    if (LZ4F_isError(n))
        return fail(QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(n))));
    if (!writeBytes(m_compressed.constData(), n))
        return false;
    m_open = false;
    if (!m_file.commit())
        return fail(QStringLiteral("cannot save %1: %2").arg(m_file.fileName(), m_file.errorString()));
    return true;
}
