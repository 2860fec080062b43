// Whole logs from arbitrary bytes: conversion, mapping, ordering and indexing must never read
// outside the converted file, and a log that opens must answer its lookups consistently. The
// body of a device log is decoded on all cores when it is read from a file and by the
// streaming decoder when it is read from memory: the two must agree.

#include "logfile/devicelog/devicelogformat.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"

#include <google/protobuf/stubs/logging.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

// The input is written here, because opening a log starts from a path.
std::unique_ptr<QTemporaryDir> workDir;
QString inputPath;

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The times worth asking about: the ends, just outside them, the middle, and a few taken from
// the input so the fuzzer can steer them.
std::vector<quint64> probeTimes(const LogFile &log, const uint8_t *data, size_t size)
{
    const quint64 first = log.firstRecordTimestamp(), last = log.lastRecordTimestamp();
    std::vector<quint64> times = {first, last, first + (last - first) / 2, last + 1};
    if (first > 0)
        times.push_back(first - 1);
    for (size_t i = 0; i + 4 <= size && times.size() < 12; i += size / 8 + 4) {
        quint32 r;
        std::memcpy(&r, data + i, sizeof r);
        times.push_back(first + quint64(r) % (last - first + 2));
    }
    return times;
}

void checkMessageAtTime(const LogFile &log, quint64 time)
{
    const uchar *position = nullptr;
    const LogMessage m = log.findMessageAtTime(time, position);
    // A message comes with the record it was read from, and no message with no record.
    check(m.isValid() == (position != nullptr));
    if (m.isValid()) {
        const LogMessage again = log.messageAt(position);
        check(again.isValid() && again.time() == m.time() && again.id() == m.id());
        check(m.time() <= double(time));
    }
    // In a log without damage some message lies at or before every time inside it.
    if (log.partialLoadCode() == LogOpenError::NoError && time >= log.firstRecordTimestamp() &&
        time <= log.lastRecordTimestamp())
        check(m.isValid());
}

void checkNeighbours(const LogFile &log, TorvakId id, double time)
{
    const TimeBucketRange range = log.timeBucket(time);
    const bool inside =
        time >= double(log.firstRecordTimestamp()) && time <= double(log.lastRecordTimestamp());
    check(inside == (range.index >= 0));
    if (!inside)
        return;
    check(range.index < LogFile::bucketCount && range.bucketStart <= range.bucketEnd);
    if (const LogFile::SampleValue next = log.findNextMessage(id, range.index, time))
        check(next->first > time);
    if (const LogFile::SampleValue previous = log.findPreviousMessage(id, range.index, time))
        check(previous->first < time);
    // NaN asks for any sample in a later (earlier) bucket; a whole bucket's width leaves room
    // for rounding in the bucket bounds.
    if (const LogFile::SampleValue next =
            log.findNextMessage(id, range.index, LogMessage::quietNaN()))
        check(next->first >= range.bucketStart);
    if (const LogFile::SampleValue previous =
            log.findPreviousMessage(id, range.index, LogMessage::quietNaN()))
        check(previous->first <= range.bucketEnd);
}

void checkQueries(const LogFile &log, const QList<TorvakId> &ids)
{
    const double first = double(log.firstRecordTimestamp()),
                 last = double(log.lastRecordTimestamp());
    LogFileQuery all(&log, first, last, [](const LogMessage &) { return true; });
    qint64 count = 0;
    double previous = -1;
    for (const LogMessage &m : all) {
        check(m.isValid() && m.time() >= previous && m.time() >= first && m.time() <= last);
        previous = m.time();
        ++count;
    }
    check(count <= log.messageCount());
    // Without damage the whole span holds every message the sweep counted.
    if (log.partialLoadCode() == LogOpenError::NoError)
        check(count == log.messageCount());

    if (ids.isEmpty())
        return;
    const TorvakId id = ids.first();
    constexpr quint64 limit = 3;
    LogFileQuery one(&log, first, last, id, limit);
    quint64 delivered = 0;
    for (const LogMessage &m : one) {
        check(m.id() == id.raw());
        ++delivered;
    }
    check(delivered <= limit);
}

// The input as a device log, converted from the file and from memory: the same code, the same
// converted bytes, the same records left out.
void checkDeviceLogDecodersAgree(const uint8_t *data, size_t size)
{
    QFile source(inputPath);
    QTemporaryFile fromFile(workDir->filePath(QStringLiteral("converted-XXXXXX")));
    if (!source.open(QIODevice::ReadOnly) || !fromFile.open())
        std::abort();
    ConversionReport fileReport;
    const LogOpenError::Code fileCode = deviceLogFormat.convert(source, fromFile, {}, fileReport);
    check(fromFile.flush() && fromFile.seek(0));
    const QByteArray fileBytes = fromFile.readAll();

    QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray memoryBytes;
    QBuffer in(&input);
    QBuffer out(&memoryBytes);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    ConversionReport memoryReport;
    const LogOpenError::Code memoryCode = deviceLogFormat.convert(in, out, {}, memoryReport);

    check(fileCode == memoryCode);
    check(fileBytes == memoryBytes);
    check(fileReport.skippedRecords == memoryReport.skippedRecords);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The open reports stage timings and damage through Qt logging, and protobuf complains about
    // invalid UTF-8 on stderr; only the result codes and the checks below matter here.
    qInstallMessageHandler(silence);
    google::protobuf::SetLogHandler(nullptr);
    workDir = std::make_unique<QTemporaryDir>();
    if (!workDir->isValid())
        std::abort();
    inputPath = workDir->filePath(QStringLiteral("input.qlo"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile input(inputPath);
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            input.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    checkDeviceLogDecodersAgree(data, size);

    LogFile log;
    const LogOpenError::Code code = log.open(inputPath);
    check((code == LogOpenError::NoError) == log.isOpen());
    if (code != LogOpenError::NoError)
        return 0;

    check(log.messageCount() >= 1);
    check(log.firstRecordTimestamp() < log.lastRecordTimestamp());
    const std::span<const LogBookmark> bookmarks = log.bookmarks();
    check(!bookmarks.empty());
    for (std::size_t i = 1; i < bookmarks.size(); ++i)
        check(bookmarks[i - 1].time <= bookmarks[i].time);

    const QList<TorvakId> ids = log.channelIds();
    for (qsizetype i = 1; i < ids.size(); ++i)
        check(ids[i - 1] < ids[i]);

    const std::vector<quint64> times = probeTimes(log, data, size);
    for (const quint64 t : times) {
        checkMessageAtTime(log, t);
        log.findBookmark(t);
        for (qsizetype i = 0; i < ids.size() && i < 8; ++i)
            checkNeighbours(log, ids[i], double(t));
    }
    check(log.timeBucket(LogMessage::quietNaN()).index == -1);

    checkQueries(log, ids);
    return 0;
}
