#include "logfile/headerframe.h"
#include "logfile/logconverter.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "logfile/mappedfile.h"
#include "logfile/recordsort.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <random>

#include <csignal>

#include <sched.h>
#include <sys/resource.h>

using namespace LogFixtures;
using Fault = DeviceLogDamage::HeaderFault;

namespace {

// Keeps every call the sweep makes.
class RecordingInspector : public LogMessageSweepInspector
{
public:
    QStringList calls;
    QList<LogMessage> inspected;
    void reset() override { calls << QStringLiteral("reset"); }
    void inspect(const LogMessage &m, const uchar *) override
    {
        if (calls.isEmpty() || calls.last() != QLatin1String("inspect"))
            calls << QStringLiteral("inspect");
        inspected.append(m);
    }
    void finish(const LogMessage &m, const uchar *) override
    {
        calls << QStringLiteral("finish %1 %2").arg(m.time()).arg(m.id());
    }
};

constexpr quint32 A = 0x01000064, B = 0x0101006A, E = 0x21010A82;

// Limits the calling thread, and so the threads it starts, to `cores` of the cores it may use,
// and restores its cores when it goes.
class CoreLimit
{
public:
    explicit CoreLimit(int cores)
    {
        sched_getaffinity(0, sizeof m_original, &m_original);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < CPU_SETSIZE && m_cores < cores; ++c) {
            if (CPU_ISSET(c, &m_original)) {
                CPU_SET(c, &set);
                ++m_cores;
            }
        }
        sched_setaffinity(0, sizeof set, &set);
    }
    ~CoreLimit() { sched_setaffinity(0, sizeof m_original, &m_original); }
    int cores() const { return m_cores; }

private:
    cpu_set_t m_original;
    int m_cores = 0;
};

// What an open log answers, for comparing opens.
struct OpenedLog
{
    QList<LogMessage> records;
    QList<TorvakId> ids;
    QList<std::pair<qint64, double>> bookmarks; // record number, time
    QList<LogFile::SampleValue> neighbours;
    QList<QList<quint32>> channelRecords; // per id: its record numbers
    qint64 mappedSize = 0;
};

OpenedLog describe(const LogFile &log)
{
    OpenedLog d;
    d.records = walk(log);
    d.ids = log.channelIds();
    for (TorvakId id : d.ids) {
        const std::span<const quint32> numbers = log.channelRecords(id);
        d.channelRecords.append(QList<quint32>(numbers.begin(), numbers.end()));
    }
    for (const LogBookmark &b : log.bookmarks())
        d.bookmarks.append({(b.position - log.firstRecord()) / LogMessage::recordSize, b.time});
    const double first = double(log.firstRecordTimestamp()),
                 last = double(log.lastRecordTimestamp());
    for (int q = 0; q <= 400; ++q) {
        const double time = first + (last - first) * q / 400 + (q % 3) - 1;
        const int bucket = log.timeBucket(time).index;
        for (TorvakId id : d.ids) {
            d.neighbours.append(log.findNextMessage(id, bucket, time));
            d.neighbours.append(log.findPreviousMessage(id, bucket, time));
        }
    }
    // The converted file: its header frame and the records.
    QBuffer frame;
    frame.open(QIODevice::WriteOnly);
    QDataStream stream(&frame);
    writeHeaderFrame(stream, log.header().ByteSizeLong());
    d.mappedSize = frame.size() + qint64(log.header().ByteSizeLong()) +
                   (log.lastSlot() + LogMessage::recordSize - log.firstRecord());
    return d;
}

// The bookmarks as a walk over every record places them: the first and the last record, and
// each record more than `step` bytes after the bookmark before it whose time differs from it.
QList<std::pair<qint64, double>> plainBookmarks(const QList<LogMessage> &records, qint64 step)
{
    QList<std::pair<qint64, double>> bookmarks;
    for (qint64 i = 0; i < records.size(); ++i) {
        const double t = records[i].time();
        if (i == records.size() - 1 || bookmarks.isEmpty() ||
            ((i - bookmarks.last().first) * LogMessage::recordSize > step &&
             t != bookmarks.last().second))
            bookmarks.append({i, t});
    }
    return bookmarks;
}

// Where each data block of the LZ4 frame of a device log starts (its 4-byte size word), and
// where the frame's end mark is.
QList<qint64> lz4BlockStarts(const QByteArray &log, qint64 &endMark)
{
    const auto *begin = reinterpret_cast<const uchar *>(log.constData());
    const HeaderFrameInfo header = parseHeaderFrame(begin, begin + log.size());
    qint64 pos = header.headerEnd - begin;
    const uchar flags = begin[pos + 4];
    const bool blockChecksum = flags & 0x10;
    pos += 4 + 2 + ((flags & 0x08) ? 8 : 0) + ((flags & 0x01) ? 4 : 0) + 1;
    QList<qint64> starts;
    for (;;) {
        const quint32 word = qFromLittleEndian<quint32>(begin + pos);
        if (word == 0)
            break;
        starts.append(pos);
        pos += 4 + (word & 0x7fffffff) + (blockChecksum ? 4 : 0);
    }
    endMark = pos;
    return starts;
}

// Records whose values compress in part, so that the frame holds compressed blocks, and a
// stretch in the middle that does not compress at all, held in stored blocks.
QList<LogMessage> partlyCompressibleRecords(int count)
{
    std::mt19937_64 random(17);
    QList<LogMessage> records;
    double time = 1000;
    for (int i = 0; i < count; ++i) {
        if (i >= count / 2 && i < count / 2 + 2000) {
            time += double(1 + random() % (1 << 24));
            records.append(LogMessage(time, quint32(random()), double(random() >> 11)));
            continue;
        }
        time += 10;
        const double value = i % 3 == 0 ? double(random() >> 11) : double(i / 64);
        records.append(LogMessage(time, quint32(0x01000000 + i % 7), value));
    }
    return records;
}

struct Converted
{
    LogOpenError::Code code = LogOpenError::NoError;
    QByteArray bytes;
    qint64 skippedRecords = 0;
    bool contentChecksumMismatch = false;
    // Progress came on the converting thread only, and never went back.
    bool progressInOrder = true;
    // The records were staged in memory; `bytes` holds the file and then them.
    bool staged = false;
};

// The source converted from memory, by the streaming decoder.
Converted convertInMemory(QByteArray source)
{
    Converted result;
    QBuffer in(&source);
    QBuffer out(&result.bytes);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    ConversionReport report;
    result.code = LogConverter::convert(in, out, {}, report);
    result.skippedRecords = report.skippedRecords;
    result.contentChecksumMismatch = report.contentChecksumMismatch;
    return result;
}

// The file converted into a temporary file as an open converts it, on `cores` cores, with
// records staged as far as `stagingBudget` allows, and held as far as `holdingBudget` does
// (`bytes` then holds the file and the held records after it).
Converted convertFile(const QString &file, int cores, qint64 stagingBudget = 0,
                      qint64 holdingBudget = 0)
{
    const CoreLimit limit(cores);
    Converted result;
    QFile in(file);
    QTemporaryFile out;
    if (!in.open(QIODevice::ReadOnly) || !out.open()) {
        result.code = LogOpenError::IoError;
        return result;
    }
    ConversionReport report;
    QThread *const thread = QThread::currentThread();
    qint64 last = 0;
    report.progress = [&](qint64 done, qint64) {
        result.progressInOrder =
            result.progressInOrder && QThread::currentThread() == thread && done >= last;
        last = done;
    };
    report.stagingBudget = stagingBudget;
    report.holdingBudget = holdingBudget;
    result.code = LogConverter::convert(in, out, {}, report);
    result.skippedRecords = report.skippedRecords;
    result.contentChecksumMismatch = report.contentChecksumMismatch;
    out.flush();
    out.seek(0);
    result.bytes = out.readAll();
    if (report.staged || report.held) {
        result.staged = bool(report.staged);
        const MappedFileRegion &staged = report.staged ? *report.staged : *report.held;
        // The file ends where the staged records start.
        if (staged.begin() == result.bytes.size())
            result.bytes.append(reinterpret_cast<const char *>(staged.fileStart() + staged.begin()),
                                staged.end() - staged.begin());
        else
            result.bytes.clear();
    }
    return result;
}

QByteArray fileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFileBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const char *codeName(LogOpenError::Code code)
{
    return QMetaEnum::fromType<LogOpenError::Code>().valueToKey(code);
}

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Files this process holds open in our temporary folder. The converted file may have no
    // name in the folder at all (an anonymous temporary file), so look at the open files.
    int convertedFiles() const
    {
        const QString tmp = QDir(m_dir.filePath(QStringLiteral("tmp"))).canonicalPath();
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            count += QFile::symLinkTarget(fds.filePath(fd)).startsWith(tmp);
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Converted files go to the system temporary folder; point it at ours to watch them.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("tmp")));
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("TMPDIR", m_oldTmp); }

    void opensGeneratedSession()
    {
        const QString file = path(QStringLiteral("session.qlo"));
        SessionOptions options;
        options.durationSeconds = 240;
        SessionSummary summary;
        QVERIFY(writeSessionLog(file, options, &summary));

        RecordingInspector first, second;
        {
            LogFile log;
            log.inspectors << &first << &second;
            QSignalSpy progress(&log, &LogFile::fractionLoadedChanged);
            QCOMPARE(log.open(file), LogOpenError::NoError);
            QVERIFY(log.isOpen());
            QVERIFY(log.isMapped());
            QCOMPARE(log.partialLoadCode(), LogOpenError::NoError);
            QCOMPARE(log.fileName(), file);
            QCOMPARE(log.messageCount(), qint64(summary.records));
            QCOMPARE(log.firstRecordTimestamp(), options.startTimeUs);
            QCOMPARE(double(log.lastRecordTimestamp()), summary.lastTimeUs);
            QCOMPARE(log.header().fileidentity(), "TORVAKLOG");
            QCOMPARE(log.header().compressiontype(), api::NoCompression);
            QCOMPARE(log.header().channelinfo_size(), SessionSimulator(options).channels().size());

            // Ascending ids, each once, exactly the channels that logged.
            const QList<TorvakId> ids = log.channelIds();
            QVERIFY(std::is_sorted(ids.begin(), ids.end()));
            QCOMPARE(ids.size(), SessionSimulator(options).channels().size());

            // Progress rises through the conversion (up to 0.5) and the sweep (0.6 to 1.0),
            // about a hundred steps each at most.
            QVERIFY(progress.size() > 10 && progress.size() <= 160);
            QVERIFY(progress.first().first().toFloat() < 0.5f);
            QCOMPARE(progress.last().first().toFloat(), 1.0f);
            QVERIFY(std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                return args.first().toFloat() > 0.6f && args.first().toFloat() < 1.0f;
            }));
            float previous = 0;
            for (const auto &args : progress) {
                QVERIFY(args.first().toFloat() > previous);
                previous = args.first().toFloat();
            }
            QCOMPARE(convertedFiles(), 1);
        }
        QVERIFY2(convertedFiles() == 0, "the converted file must go with the log");

        // Every inspector: reset, one inspect per record in time order, one finish.
        for (RecordingInspector *inspector : {&first, &second}) {
            QCOMPARE(inspector->inspected.size(), qsizetype(summary.records));
            QCOMPARE(inspector->calls.size(), 3);
            QCOMPARE(inspector->calls[0], QStringLiteral("reset"));
            QCOMPARE(inspector->calls[1], QStringLiteral("inspect"));
            const LogMessage &last = inspector->inspected.last();
            QCOMPARE(inspector->calls[2],
                     QStringLiteral("finish %1 %2").arg(last.time()).arg(last.id()));
            QVERIFY(std::is_sorted(
                inspector->inspected.begin(), inspector->inspected.end(),
                [](const LogMessage &a, const LogMessage &b) { return a.time() < b.time(); }));
        }
    }

    // A consumer with an id filter is called for the messages of its ids alone; every message
    // still reaches the consumers that want it in their list order.
    void filteredInspectors()
    {
        struct Inspector : LogMessageSweepInspector
        {
            Inspector(QString n, QStringList &o, QList<quint32> ids) : name(std::move(n)), order(o)
            {
                for (quint32 id : ids)
                    filter.add(id);
                filtered = !ids.isEmpty();
            }
            void reset() override { order << name + QStringLiteral(" reset"); }
            void inspect(const LogMessage &m, const uchar *) override
            {
                order << QStringLiteral("%1 %2 %3").arg(name).arg(m.time()).arg(m.id());
            }
            void finish(const LogMessage &, const uchar *) override
            {
                order << name + QStringLiteral(" finish");
            }
            const SweepIdFilter *idFilter() const override { return filtered ? &filter : nullptr; }
            QString name;
            QStringList &order;
            SweepIdFilter filter;
            bool filtered;
        };
        const QList<LogMessage> records =
            merged({series(A, 0, 1000, 3), series(B, 500, 1000, 3), {LogMessage(1200, E, 1)}});
        QStringList order;
        Inspector onlyB(QStringLiteral("b"), order, {B});
        Inspector all(QStringLiteral("all"), order, {});
        Inspector aAndE(QStringLiteral("ae"), order, {A, E});
        LogFile log;
        QCOMPARE(
            openLog(log, path(QStringLiteral("filtered.qlo")), records, {&onlyB, &all, &aAndE}),
            LogOpenError::NoError);
        QStringList expected = {"b reset", "all reset", "ae reset"};
        for (const LogMessage &m : records) {
            const QString tail = QStringLiteral(" %1 %2").arg(m.time()).arg(m.id());
            if (m.id() == B)
                expected << "b" + tail;
            expected << "all" + tail;
            if (m.id() != B)
                expected << "ae" + tail;
        }
        expected << "b finish"
                 << "all finish"
                 << "ae finish";
        QCOMPARE(order, expected);

        // Another sweep of the open log calls the same consumers in just the same way.
        order.clear();
        log.sweep({&onlyB, &all, &aAndE});
        QCOMPARE(order, expected);
        // A log that is not open has nothing to sweep.
        order.clear();
        LogFile unopened;
        unopened.sweep({&all});
        QVERIFY(order.isEmpty());
    }

    // Another sweep of an indexed log, for consumers of few channels, reads those channels'
    // records alone: the log's first record to every consumer, then each wanted record, in file
    // order, to the consumers that want its channel, and the last record to every finish.
    void sweepOfFewChannelsReadsTheirRecordsAlone()
    {
        struct Inspector : LogMessageSweepInspector
        {
            Inspector(QString n, QStringList &o, QList<quint32> ids)
                : name(std::move(n)), order(o), wanted(std::move(ids))
            {}
            void reset() override { order << name + QStringLiteral(" reset"); }
            void inspect(const LogMessage &m, const uchar *) override
            {
                order << QStringLiteral("%1 %2 %3").arg(name).arg(m.time()).arg(m.id());
            }
            void finish(const LogMessage &m, const uchar *) override
            {
                order << QStringLiteral("%1 finish %2").arg(name).arg(m.time());
            }
            bool wantsChannel(quint32 id) const override { return wanted.contains(id); }
            QString name;
            QStringList &order;
            QList<quint32> wanted;
        };
        QList<QList<LogMessage>> channels;
        for (quint32 c = 0; c < 12; ++c)
            channels.append(series(0x01000200 + c, 100 * c, 1000, 50));
        channels.append({LogMessage(25'050, E, 1)});
        const QList<LogMessage> records = merged(channels);
        LogFile log;
        QCOMPARE(openLog(log, path(QStringLiteral("fewchannels.qlo")), records), 0);
        QStringList order;
        Inspector events(QStringLiteral("e"), order, {E});
        Inspector two(QStringLiteral("two"), order, {0x01000203, 0x01000207});
        log.sweep({&events, &two});

        QStringList expected = {"e reset", "two reset"};
        const LogMessage &first = records.constFirst();
        for (const QString &n : {QStringLiteral("e"), QStringLiteral("two")})
            expected << QStringLiteral("%1 %2 %3").arg(n).arg(first.time()).arg(first.id());
        for (const LogMessage &m : records.mid(1)) {
            const QString tail = QStringLiteral(" %1 %2").arg(m.time()).arg(m.id());
            if (events.wanted.contains(m.id()))
                expected << "e" + tail;
            if (two.wanted.contains(m.id()))
                expected << "two" + tail;
        }
        expected << QStringLiteral("e finish %1").arg(records.constLast().time())
                 << QStringLiteral("two finish %1").arg(records.constLast().time());
        QCOMPARE(order, expected);
    }

    void sortsStably_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("small, one thread") << 50;
        QTest::newRow("large, all cores") << 300'000;
    }

    // Out-of-order records come back in time order, and records of one time keep file order.
    void sortsStably()
    {
        QFETCH(int, count);
        std::mt19937 random(42);
        QList<LogMessage> records;
        for (int i = 0; i < count; ++i) // few distinct times, so many records share one
            records.append(LogMessage(1000.0 * (random() % 97), i % 2 ? A : B, i));
        records.append(LogMessage(1e6, A, -1)); // a span over a millisecond
        const QString file = path(QStringLiteral("unsorted.qlo"));
        QVERIFY(writeDeviceLog(file, records));

        LogFile log;
        QSignalSpy progress(&log, &LogFile::fractionLoadedChanged);
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(walk(log), merged({records}));
        // The sort reports progress of its own, between conversion and sweep.
        if (count > 100'000) {
            QVERIFY(std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                return args.first().toFloat() > 0.5f && args.first().toFloat() < 0.6f;
            }));
        }
    }

    void parallelSortMatchesSequential()
    {
        std::mt19937 random(7);
        const int count = 200'000;
        QByteArray data(count * LogMessage::recordSize, Qt::Uninitialized);
        for (int i = 0; i < count; ++i)
            LogMessage(double(random() % 5000), quint32(i), 0)
                .serialize(reinterpret_cast<uchar *>(data.data()) + i * LogMessage::recordSize, 18);
        // Records without their marker sort before every other, those of time 0 included.
        LogMessage(0, 77, 0).serialize(reinterpret_cast<uchar *>(data.data()) + 3 * 18, 18);
        data[5 * 18] = 0;
        data[150'000 * 18] = 0x55;
        QByteArray reference = data;
        stableSortRecords(reinterpret_cast<uchar *>(reference.data()), count, 1);
        QVERIFY(recordsAreSorted(reinterpret_cast<const uchar *>(reference.constData()), count));
        QCOMPARE(reference.mid(0, 18), data.mid(5 * 18, 18));
        QCOMPARE(reference.mid(18, 18), data.mid(150'000 * 18, 18));
        QCOMPARE(reference.mid(36, 18), data.mid(3 * 18, 18));
        for (int threads : {2, 3, 8}) {
            QByteArray copy = data;
            stableSortRecords(reinterpret_cast<uchar *>(copy.data()), count, threads);
            QVERIFY2(copy == reference, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        }
        // The sort into a file gives the same order, at an offset, whatever the threads.
        for (int threads : {1, 2, 3, 8}) {
            QTemporaryFile out;
            QVERIFY(out.open());
            QByteArray copy = data;
            QList<double> fractions;
            QVERIFY(sortRecordsIntoFile(reinterpret_cast<uchar *>(copy.data()), count, out.handle(),
                                        7, threads, [&](double f) { fractions << f; }));
            QVERIFY(out.seek(7));
            QVERIFY2(out.readAll() == reference,
                     qPrintable(QStringLiteral("%1 threads").arg(threads)));
            QVERIFY(!fractions.isEmpty() && std::is_sorted(fractions.begin(), fractions.end()));
            QCOMPARE(fractions.last(), 1.0);
        }
    }

    // Logs far larger than a slice, opened on 1 to 8 cores: the records, the index, the
    // bookmarks and the look-ups come out the same however many threads took part, and the
    // bookmarks where a walk over every record puts them. Each time is shared by a run of
    // records longer than the distance between bookmarks, or each record has a time of its own
    // (the bookmarks then fall on no record of a new time that any thread could start from; the
    // count is such that the threads' stretches start out of step with the bookmarks).
    //
    // A shuffled log is the same whether its records were staged in memory before they went
    // into the file in order (the default), not at all, or in part (the rest written meanwhile).
    // A log in order is the same whether its records are held in memory (the default), go into
    // the file, or are held until the budget runs out; so is one in order only at its start,
    // whose held records are sorted into a file.
    void sameResultsWhateverTheCores_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<bool>("lateDisorder");
        QTest::addColumn<int>("recordsPerTime");
        QTest::addColumn<qint64>("stagingBudget");
        QTest::addColumn<qint64>("holdingBudget");
        QTest::newRow("in order") << false << false << 12 << qint64(-1) << qint64(-1);
        QTest::newRow("shuffled") << true << false << 12 << qint64(-1) << qint64(-1);
        QTest::newRow("shuffled, nothing staged") << true << false << 12 << qint64(0) << qint64(-1);
        QTest::newRow("shuffled, staged in part")
            << true << false << 12 << qint64(1024 * 1024) << qint64(-1);
        QTest::newRow("in order, a time for each record")
            << false << false << 1 << qint64(-1) << qint64(-1);
        QTest::newRow("in order, nothing held") << false << false << 12 << qint64(-1) << qint64(0);
        QTest::newRow("in order, held in part")
            << false << false << 12 << qint64(-1) << qint64(4 * 1024 * 1024);
        QTest::newRow("in order at the start only")
            << false << true << 12 << qint64(-1) << qint64(-1);
    }

    void sameResultsWhateverTheCores()
    {
        QFETCH(bool, shuffle);
        QFETCH(bool, lateDisorder);
        QFETCH(int, recordsPerTime);
        QFETCH(qint64, stagingBudget);
        QFETCH(qint64, holdingBudget);
        std::mt19937 random(5);
        QList<LogMessage> records;
        double t = 1000;
        for (int i = 0; i < 560'002; ++i) {
            if (i % recordsPerTime == 0)
                t += 1 + random() % 40;
            records.append(LogMessage(t, quint32(0x01000000 + (i % 12) * 0x101), i));
        }
        records.append(LogMessage(t + 5, E, -1)); // an event channel with one sample
        // The last sixth backwards: the first runs of the body are in order.
        if (lateDisorder)
            std::reverse(records.end() - records.size() / 6, records.end());
        const QString file = path(QStringLiteral("cores.qlo"));
        DeviceLogDamage damage;
        damage.shuffle = shuffle;
        QVERIFY(writeDeviceLog(file, records, damage));

        std::optional<OpenedLog> reference;
        for (int cores : {1, 2, 3, 8}) {
            const CoreLimit limit(cores);
            QCOMPARE(usableCores(), limit.cores());
            LogFile log;
            log.setStagingBudget(stagingBudget);
            log.setHoldingBudget(holdingBudget);
            QCOMPARE(log.open(file), 0);
            const OpenedLog opened = describe(log);
            if (!reference) {
                reference = opened;
                // The records as written, ordered by time; stably, where the file order is
                // known.
                if (shuffle) {
                    auto byTimeAndValue = [](const LogMessage &a, const LogMessage &b) {
                        return std::pair(a.time(), a.value()) < std::pair(b.time(), b.value());
                    };
                    QList<LogMessage> sorted = opened.records;
                    QVERIFY(std::is_sorted(sorted.begin(), sorted.end(),
                                           [](const LogMessage &a, const LogMessage &b) {
                                               return a.time() < b.time();
                                           }));
                    std::sort(sorted.begin(), sorted.end(), byTimeAndValue);
                    QCOMPARE(sorted, merged({records}));
                } else {
                    QCOMPARE(opened.records, merged({records}));
                }
                QCOMPARE(opened.ids.size(), 13);
                QList<QList<quint32>> numbers(opened.ids.size());
                for (qsizetype i = 0; i < opened.records.size(); ++i)
                    numbers[opened.ids.indexOf(TorvakId(opened.records[i].id()))].append(
                        quint32(i));
                QCOMPARE(opened.channelRecords, numbers);
                const qint64 step = std::max<qint64>(1, opened.mappedSize / 500'000);
                QVERIFY2(step > LogMessage::recordSize, "bookmarks must skip records");
                QCOMPARE(opened.bookmarks, plainBookmarks(opened.records, step));
                continue;
            }
            const QString context = QStringLiteral("%1 cores").arg(limit.cores());
            QVERIFY2(opened.records == reference->records, qPrintable(context));
            QVERIFY2(opened.ids == reference->ids, qPrintable(context));
            QVERIFY2(opened.bookmarks == reference->bookmarks, qPrintable(context));
            QVERIFY2(opened.neighbours == reference->neighbours, qPrintable(context));
            QVERIFY2(opened.channelRecords == reference->channelRecords, qPrintable(context));
        }
    }

    // The sort into a file on keys laid out to test its parts: most records of one time;
    // records that evenly spaced samples miss, so that one part holds most records; keys spread
    // over all 40 bits; and records on either side of the smallest and the largest sampled times,
    // each sampled many times and so given a part of its own. Whatever the threads, the order is
    // the stable one.
    void sortIntoFileWhateverTheKeys_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("most records of one time") << 0;
        QTest::newRow("samples miss most records") << 1;
        QTest::newRow("times over 40 bits") << 2;
        QTest::newRow("around the sampled times of their own parts") << 3;
    }

    void sortIntoFileWhateverTheKeys()
    {
        QFETCH(int, layout);
        std::mt19937_64 random(11);
        // 12 parts of 16384 records, sampled 32 times each: every 512th record is a sample.
        const int count = 12 * 16384;
        QByteArray data(count * LogMessage::recordSize, Qt::Uninitialized);
        for (int i = 0; i < count; ++i) {
            double time = 0;
            if (layout == 0)
                time = i % 5 ? 777'000.0 : double(random() % 2'000'000);
            else if (layout == 1)
                time = i % 512 == 0 ? 1e9 + i : double(random() % 1000);
            else if (layout == 3 && i % 512 == 0)
                time = i < count / 4 ? 5000 : i >= count * 3 / 4 ? 9000 : 6000 + i % 2000;
            else if (layout == 3)
                time = double(random() % 14'000);
            else
                time = double(random() % LogMessage::timestampLimit);
            LogMessage(time, quint32(i), i)
                .serialize(reinterpret_cast<uchar *>(data.data()) + i * LogMessage::recordSize, 18);
        }
        data[7 * 18] = 0; // one record without its marker
        QByteArray reference = data;
        stableSortRecords(reinterpret_cast<uchar *>(reference.data()), count, 1);
        QVERIFY(recordsAreSorted(reinterpret_cast<const uchar *>(reference.constData()), count));
        for (int threads : {1, 2, 3, 8}) {
            QTemporaryFile out;
            QVERIFY(out.open());
            QByteArray copy = data;
            QVERIFY(sortRecordsIntoFile(reinterpret_cast<uchar *>(copy.data()), count, out.handle(),
                                        5, threads));
            QVERIFY(copy == data); // the input stays as it was
            QVERIFY(out.seek(5));
            QVERIFY2(out.readAll() == reference,
                     qPrintable(QStringLiteral("%1 threads").arg(threads)));
        }
    }

    // A damaged block ends the body, and every block before it stays: the converted file is
    // the one the source cut just before that block gives, with the code of the damage. Only
    // a wrong content checksum, found after the last block, keeps every block.
    void damagedBlockKeepsTheBlocksBefore_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<double>("at"); // fraction of the blocks before the damaged one
        QTest::newRow("block size beyond the maximum, early") << "size" << 0.05;
        QTest::newRow("block size beyond the maximum, late") << "size" << 0.8;
        QTest::newRow("undecodable block, first") << "data" << 0.0;
        QTest::newRow("undecodable block, middle") << "data" << 0.5;
        QTest::newRow("undecodable block, last") << "data" << 1.0;
        QTest::newRow("content checksum") << "checksum" << 1.0;
    }

    void damagedBlockKeepsTheBlocksBefore()
    {
        QFETCH(QString, damage);
        QFETCH(double, at);
        const QString file = path(QStringLiteral("damagedblock.qlo"));
        QVERIFY(writeDeviceLog(file, partlyCompressibleRecords(200'000)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        qint64 endMark = 0;
        const QList<qint64> starts = lz4BlockStarts(whole, endMark);
        QVERIFY(starts.size() > 100);

        QByteArray damaged = whole;
        Converted expected;
        if (damage == QLatin1String("checksum")) {
            damaged[endMark + 4] = char(damaged[endMark + 4] ^ 0x5a);
            expected = convertInMemory(whole);
            QCOMPARE(expected.code, LogOpenError::NoError);
        } else {
            // The first compressed block from there on: a stored one is copied, not decoded.
            qsizetype k = std::min(starts.size() - 1, qsizetype(double(starts.size()) * at));
            auto word = [&](qsizetype b) {
                return qFromLittleEndian<quint32>(whole.constData() + starts[b]);
            };
            if (damage == QLatin1String("data")) {
                auto compressed = [&](qsizetype b) {
                    return !(word(b) & 0x80000000u);
                };
                qsizetype found = -1;
                for (qsizetype b = k; b < starts.size() && found < 0; ++b)
                    found = compressed(b) ? b : -1;
                for (qsizetype b = k; b >= 0 && found < 0; --b)
                    found = compressed(b) ? b : -1;
                QVERIFY(found >= 0);
                k = found;
                // Literal runs that reach past the block.
                std::fill_n(damaged.data() + starts[k] + 4, word(k), '\xf0');
            } else {
                qToLittleEndian<quint32>(1 << 24, damaged.data() + starts[k]);
            }
            expected = convertInMemory(whole.left(starts[k]));
            QCOMPARE(expected.code, LogOpenError::IoError);
        }
        // From memory by the streaming decoder, and from a file on all cores.
        const QString damagedFile = path(QStringLiteral("damagedblock-damaged.qlo"));
        QVERIFY(writeFileBytes(damagedFile, damaged));
        for (int cores : {0, 1, 3, 8}) {
            const Converted converted =
                cores == 0 ? convertInMemory(damaged) : convertFile(damagedFile, cores);
            const QByteArray context = QByteArray::number(cores) + " cores";
            QVERIFY2(converted.code == LogOpenError::DecompressionFailed,
                     context + ": " + codeName(converted.code));
            // Only the checksum's failure is told apart: the code alone reads as a cut.
            QVERIFY2(converted.contentChecksumMismatch == (damage == QLatin1String("checksum")),
                     context);
            QVERIFY2(converted.bytes.size() == expected.bytes.size(), context);
            QVERIFY2(converted.bytes == expected.bytes, context);
        }
    }

    // Bodies read from a file are decoded on all usable cores. Whatever the damage, the
    // converted file, the code and the records left out are the streaming decoder's, on 1 to 8
    // cores, with the records in the file or held in memory, and progress is told on the
    // converting thread only. Blocks that close after varying amounts of records, shorter or
    // longer than those at the frame's start, decode the same.
    void bodyDecodedOnAllCoresAsByTheStreamingDecoder_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<double>("at"); // fraction of the blocks where the damage is
        QTest::addColumn<LogOpenError::Code>("code");

        using E = LogOpenError;
        QTest::newRow("whole") << "" << 0.0 << E::NoError;
        QTest::newRow("cut inside a block header") << "cut header" << 0.4 << E::IoError;
        QTest::newRow("cut at a block's start") << "cut start" << 0.7 << E::IoError;
        QTest::newRow("cut inside a compressed block") << "cut compressed" << 0.3 << E::IoError;
        QTest::newRow("cut inside a stored block") << "cut stored" << 0.5 << E::IoError;
        QTest::newRow("cut inside the end mark") << "cut end" << 1.0 << E::IoError;
        QTest::newRow("content checksum cut") << "cut checksum" << 1.0 << E::IoError;
        QTest::newRow("byte changed in a compressed block")
            << "change compressed" << 0.2 << E::DecompressionFailed;
        QTest::newRow("byte changed in a stored block")
            << "change stored" << 0.5 << E::DecompressionFailed;
        QTest::newRow("content checksum changed")
            << "change checksum" << 1.0 << E::DecompressionFailed;
        QTest::newRow("record without its marker") << "unmarked" << 0.0 << E::NoError;
        QTest::newRow("last record cut in half, garbage after the frame")
            << "fragment" << 0.0 << E::NoError;
        QTest::newRow("blocks of varying sizes") << "varying blocks" << 0.0 << E::NoError;
        QTest::newRow("larger blocks after the first ones")
            << "larger blocks later" << 0.0 << E::NoError;
    }

    void bodyDecodedOnAllCoresAsByTheStreamingDecoder()
    {
        QFETCH(QString, damage);
        QFETCH(double, at);
        QFETCH(LogOpenError::Code, code);
        DeviceLogDamage written;
        if (damage == QLatin1String("unmarked"))
            written.unmarkedRecord = 90'001;
        if (damage == QLatin1String("fragment")) {
            written.trailingFragment = 7;
            written.garbageAfterEnd = QByteArray(100, '\xaa');
        }
        if (damage == QLatin1String("varying blocks"))
            written.blockSizes = {4096, 4096, 4096, 1500, 4096, 18, 4096, 3001};
        if (damage == QLatin1String("larger blocks later")) {
            // Far more small blocks than one run of the frame holds, then larger ones.
            written.blockSizes = QList<int>(400, 1024) + QList<int>(400, 4000);
        }
        const QString file = path(QStringLiteral("allcores.qlo"));
        QVERIFY(writeDeviceLog(file, partlyCompressibleRecords(200'000), written));
        QByteArray bytes = fileBytes(file);
        // Large enough for every thread to take part.
        QVERIFY(bytes.size() > 2 * 1024 * 1024);
        qint64 endMark = 0;
        const QList<qint64> starts = lz4BlockStarts(bytes, endMark);
        auto word = [&](qsizetype b) {
            return qFromLittleEndian<quint32>(bytes.constData() + starts[b]);
        };
        // The first block from `at` on that is stored, or compressed, as asked.
        auto blockAt = [&](bool stored) {
            for (qsizetype b = qsizetype(double(starts.size()) * at); b < starts.size(); ++b) {
                if (bool(word(b) & 0x80000000u) == stored)
                    return b;
            }
            return qsizetype(-1);
        };
        const qsizetype k = std::min(starts.size() - 1, qsizetype(double(starts.size()) * at));
        const bool stored = damage.endsWith(QLatin1String("stored"));
        const qsizetype block =
            damage.endsWith(QLatin1String("compressed")) || stored ? blockAt(stored) : k;
        QVERIFY(block >= 0);
        const qint64 blockMiddle = starts[block] + 4 + (word(block) & 0x7fffffff) / 2;
        if (damage == QLatin1String("cut header"))
            bytes.truncate(starts[k] + 2);
        else if (damage == QLatin1String("cut start"))
            bytes.truncate(starts[k]);
        else if (damage == QLatin1String("cut compressed") || damage == QLatin1String("cut stored"))
            bytes.truncate(blockMiddle);
        else if (damage == QLatin1String("cut end"))
            bytes.truncate(endMark + 2);
        else if (damage == QLatin1String("cut checksum"))
            bytes.truncate(endMark + 4 + 2);
        else if (damage.startsWith(QLatin1String("change")))
            bytes[damage.endsWith(QLatin1String("checksum")) ? endMark + 4 : blockMiddle] ^= 0x5a;
        QVERIFY(writeFileBytes(file, bytes));

        const Converted streamed = convertInMemory(bytes);
        QVERIFY2(streamed.code == code, codeName(streamed.code));
        // The blocks carry no checksums of their own: a changed byte decodes to other records,
        // which only the content checksum shows, after every block.
        QCOMPARE(streamed.contentChecksumMismatch, damage.startsWith(QLatin1String("change")));
        if (damage == QLatin1String("unmarked"))
            QCOMPARE(streamed.skippedRecords, 1);
        for (const auto &[cores, held] :
             {std::pair(1, false), std::pair(3, false), std::pair(8, false), std::pair(3, true),
              std::pair(8, true)}) {
            const Converted converted = convertFile(file, cores, 0, held ? qint64(1) << 30 : 0);
            const QByteArray context =
                QByteArray::number(cores) + " cores" + (held ? ", held" : "");
            QVERIFY2(converted.code == streamed.code, context + ": " + codeName(converted.code));
            QVERIFY2(converted.bytes.size() == streamed.bytes.size(),
                     context + ": " + QByteArray::number(converted.bytes.size()) + " bytes, " +
                         QByteArray::number(streamed.bytes.size()) + " streamed");
            QVERIFY2(converted.bytes == streamed.bytes, context);
            QCOMPARE(converted.skippedRecords, streamed.skippedRecords);
            QVERIFY2(converted.contentChecksumMismatch == streamed.contentChecksumMismatch,
                     context);
            QVERIFY2(converted.progressInOrder, context);
        }
    }

    // A converted file that cannot grow (a full disk) ends the conversion with IoError, and
    // what was written is the start of the whole conversion, whatever the cores.
    void writeFailureOnAllCores()
    {
        const QString file = path(QStringLiteral("nospace.qlo"));
        QVERIFY(writeDeviceLog(file, partlyCompressibleRecords(200'000)));
        const Converted whole = convertFile(file, 8);
        QCOMPARE(whole.code, LogOpenError::NoError);
        // Beyond the limit, writes fail with EFBIG instead of raising SIGXFSZ.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old;
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        for (rlim_t limit : {rlim_t(1'000'000), rlim_t(2'500'001)}) {
            for (int cores : {1, 8}) {
                rlimit smaller = old;
                smaller.rlim_cur = limit;
                QVERIFY(setrlimit(RLIMIT_FSIZE, &smaller) == 0);
                const Converted converted = convertFile(file, cores);
                setrlimit(RLIMIT_FSIZE, &old);
                const QByteArray context = QByteArray::number(cores) + " cores, " +
                                           QByteArray::number(quint64(limit)) + " bytes";
                QVERIFY2(converted.code == LogOpenError::IoError,
                         context + ": " + codeName(converted.code));
                QVERIFY2(converted.bytes.size() == qsizetype(limit), context);
                QVERIFY2(whole.bytes.startsWith(converted.bytes), context);
            }
        }
        std::signal(SIGXFSZ, oldHandler);
    }

    // Records out of order from the start are staged in memory, as far as the budget goes, and
    // are then exactly what the conversion would have written, whatever the cores; records in
    // order, and those the budget cannot hold whole, go into the file as without staging.
    void stagedRecordsAreTheConvertedOnes_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("staged");
        const qint64 all = qint64(1) << 30;
        QTest::newRow("in order") << false << all << false << false;
        QTest::newRow("shuffled") << true << all << false << true;
        QTest::newRow("shuffled, budget for a third")
            << true << qint64(1'200'000) << false << false;
        QTest::newRow("shuffled, budget below one run") << true << qint64(4096) << false << false;
        QTest::newRow("shuffled and cut") << true << all << true << true;
    }

    void stagedRecordsAreTheConvertedOnes()
    {
        QFETCH(bool, shuffle);
        QFETCH(qint64, budget);
        QFETCH(bool, cut);
        QFETCH(bool, staged);
        DeviceLogDamage damage;
        damage.shuffle = shuffle;
        const QString file = path(QStringLiteral("staged.qlo"));
        QVERIFY(writeDeviceLog(file, partlyCompressibleRecords(200'000), damage));
        if (cut) {
            const QByteArray bytes = fileBytes(file);
            QVERIFY(writeFileBytes(file, bytes.left(bytes.size() * 2 / 3)));
        }
        for (int cores : {1, 8}) {
            const QByteArray context = QByteArray::number(cores) + " cores";
            const Converted written = convertFile(file, cores);
            QVERIFY2(!written.staged, context);
            const Converted converted = convertFile(file, cores, budget);
            QVERIFY2(converted.staged == staged, context);
            QVERIFY2(converted.code == written.code, context + ": " + codeName(converted.code));
            QVERIFY2(converted.bytes.size() == written.bytes.size(),
                     context + ": " + QByteArray::number(converted.bytes.size()) + " bytes, " +
                         QByteArray::number(written.bytes.size()) + " written");
            QVERIFY2(converted.bytes == written.bytes, context);
            QCOMPARE(converted.skippedRecords, written.skippedRecords);
        }
    }

    // A disk that fills up while staged records are sorted into the file ends the open with
    // IoError rather than a log with records missing from its middle.
    void fullDiskWhileStagedRecordsArePlaced()
    {
        DeviceLogDamage damage;
        damage.shuffle = true;
        const QString file = path(QStringLiteral("stagedfull.qlo"));
        QVERIFY(writeDeviceLog(file, partlyCompressibleRecords(200'000), damage));
        {
            LogFile whole;
            QCOMPARE(whole.open(file), LogOpenError::NoError);
        }
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old;
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit smaller = old;
        smaller.rlim_cur = 1'000'000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &smaller) == 0);
        LogFile log;
        // Staged whatever the memory the system has available just now.
        log.setStagingBudget(qint64(1) << 30);
        const LogOpenError::Code code = log.open(file);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(code == LogOpenError::IoError, codeName(code));
        QVERIFY(!log.isOpen());
    }

    void openResults_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // raw file content, or empty to use `damage`
        QTest::addColumn<int>("fault");        // DeviceLogDamage::HeaderFault
        QTest::addColumn<LogOpenError::Code>("code");

        QTest::newRow("empty file") << QByteArray("") << -1 << LogOpenError::HeaderFrameUnreadable;
        QTest::newRow("seven bytes")
            << QByteArray("\x01\x02\x03\x04\x05\x06\x07") << -1 << LogOpenError::MissingFrameMarker;
        // A signature is looked for only in a source of eight bytes or more.
        QTest::newRow("zip signature, five bytes")
            << QByteArray("PK\x03\x04\x00", 5) << -1 << LogOpenError::MissingFrameMarker;
        QTest::newRow("zip archive") << QByteArray("PK\x03\x04"
                                                   "rest of it")
                                     << -1 << LogOpenError::IoError;
        QTest::newRow("foreign format") << QByteArray("TVLOG1.0"
                                                      "rest of it")
                                        << -1 << LogOpenError::IoError;
        QTest::newRow("no marker")
            << QByteArray() << int(Fault::NoMarker) << LogOpenError::MissingFrameMarker;
        QTest::newRow("zero header length")
            << QByteArray() << int(Fault::ZeroLength) << LogOpenError::EmptyHeader;
        QTest::newRow("huge header length")
            << QByteArray() << int(Fault::HugeLength) << LogOpenError::IoError;
        QTest::newRow("header cut short")
            << QByteArray() << int(Fault::CutShort) << LogOpenError::IoError;
        QTest::newRow("undecodable header")
            << QByteArray() << int(Fault::Undecodable) << LogOpenError::HeaderNotDecodable;
        QTest::newRow("wrong identity")
            << QByteArray() << int(Fault::WrongIdentity) << LogOpenError::NotALogFile;
        QTest::newRow("not compressed")
            << QByteArray() << int(Fault::Uncompressed) << LogOpenError::UnsupportedCompression;
        QTest::newRow("compression absent") << QByteArray() << int(Fault::NoCompressionField)
                                            << LogOpenError::UnsupportedCompression;
    }

    void openResults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, fault);
        QFETCH(LogOpenError::Code, code);
        const QString file = path(QStringLiteral("case.qlo"));
        if (fault < 0) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        } else {
            DeviceLogDamage damage;
            damage.headerFault = Fault(fault);
            QVERIFY(writeDeviceLog(file, series(A, 0, 1000, 100), damage));
        }
        LogFile log;
        QCOMPARE(log.open(file), code);
        QVERIFY(!log.isOpen());
    }

    void missingAndReadOnlyFiles()
    {
        LogFile missing;
        QCOMPARE(missing.open(path(QStringLiteral("no-such-file.qlo"))), LogOpenError::IoError);

        const QString file = path(QStringLiteral("readonly.qlo"));
        QVERIFY(writeDeviceLog(file, series(A, 0, 1000, 100)));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.messageCount(), 100);
    }

    // Damaged bodies keep what came before the damage and say so; nothing is invented. A
    // content checksum that does not match keeps every record, and the warning says that they
    // may be damaged, not that the log is cut off.
    void damagedBodies_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<qint64>("cutBodyAt");
        QTest::addColumn<int>("fragment");
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<bool>("badChecksum");
        QTest::addColumn<LogOpenError::Code>("code");
        QTest::addColumn<LogOpenError::Code>("partial");
        QTest::addColumn<QString>("warning");

        using E = LogOpenError;
        const auto cut = [](int code) {
            return QStringLiteral("\"damaged.qlo\" is cut off or damaged (error %1): only the "
                                  "records before that point are shown.")
                .arg(code);
        };
        const QString checksum =
            QStringLiteral("\"damaged.qlo\" could be read, but its content checksum does not "
                           "match: the records shown may be damaged.");
        QTest::newRow("garbage after the frame")
            << 2000 << qint64(-1) << 0 << QByteArray(300, '\xaa') << false << E::NoError
            << E::NoError << QString();
        QTest::newRow("long log cut mid-frame") << 20000 << qint64(90000) << 0 << QByteArray()
                                                << false << E::NoError << E::IoError << cut(15);
        QTest::newRow("short log cut mid-frame") << 400 << qint64(2500) << 0 << QByteArray()
                                                 << false << E::NoError << E::IoError << cut(15);
        QTest::newRow("cut inside the first block")
            << 400 << qint64(30) << 0 << QByteArray() << false << E::IoError << E::NoError
            << QString();
        QTest::newRow("last record cut in half") << 400 << qint64(-1) << 7 << QByteArray() << false
                                                 << E::NoError << E::InvalidRecords << cut(3);
        QTest::newRow("a lone fragment") << 0 << qint64(-1) << 17 << QByteArray() << false
                                         << E::InvalidRecords << E::NoError << QString();
        QTest::newRow("no records") << 0 << qint64(-1) << 0 << QByteArray() << false << E::NoRecords
                                    << E::NoError << QString();
        QTest::newRow("content checksum does not match")
            << 2000 << qint64(-1) << 0 << QByteArray() << true << E::NoError << E::NoError
            << checksum;
        QTest::newRow("content checksum does not match, last record cut in half")
            << 400 << qint64(-1) << 7 << QByteArray() << true << E::NoError << E::InvalidRecords
            << cut(3) + QLatin1Char(' ') + checksum;
        // The spoilt checksum is cut away with the rest: the cut is all there is to tell.
        QTest::newRow("cut before a spoilt content checksum")
            << 400 << qint64(2500) << 0 << QByteArray() << true << E::NoError << E::IoError
            << cut(15);
    }

    void damagedBodies()
    {
        QFETCH(int, records);
        QFETCH(qint64, cutBodyAt);
        QFETCH(int, fragment);
        QFETCH(QByteArray, garbage);
        QFETCH(bool, badChecksum);
        QFETCH(LogOpenError::Code, code);
        QFETCH(LogOpenError::Code, partial);
        QFETCH(QString, warning);

        const QList<LogMessage> all =
            merged({series(A, 0, 1000, records), series(B, 500, 1000, records)});
        DeviceLogDamage damage;
        damage.cutBodyAt = cutBodyAt;
        damage.trailingFragment = fragment;
        damage.garbageAfterEnd = garbage;
        damage.badContentChecksum = badChecksum;
        const QString file = path(QStringLiteral("damaged.qlo"));
        QVERIFY(writeDeviceLog(file, all, damage));

        RecordingInspector inspector;
        LogFile log;
        log.inspectors << &inspector;
        QCOMPARE(log.open(file), code);
        if (code != LogOpenError::NoError)
            return;
        QCOMPARE(log.partialLoadCode(), partial);
        QCOMPARE(log.partialLoad().isPartial(), !warning.isEmpty());
        QCOMPARE(partialOpenMessage(log.partialLoad(), file), warning);
        const QList<LogMessage> kept = walk(log);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(kept, all.mid(0, kept.size())); // a prefix, unchanged
        if (partial == LogOpenError::NoError || fragment > 0)
            QCOMPARE(kept.size(), all.size());
        else
            QVERIFY(kept.size() < all.size());
        // The inspectors see the kept records through to a finish, damaged or not.
        QCOMPARE(inspector.inspected.size(), kept.size());
        QVERIFY(inspector.calls.last().startsWith(QLatin1String("finish")));
        QCOMPARE(log.fractionLoaded(), 1.0f);
    }

    // What a cut leaves spans under a millisecond: the cut, not the short span, is the reason.
    void cutLeavingTooShortASpan()
    {
        const QString file = path(QStringLiteral("cutshort.qlo"));
        DeviceLogDamage damage;
        damage.cutBodyAt = 3000;
        QVERIFY(writeDeviceLog(file, series(A, 0, 1, 20000), damage));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::IoError);
    }

    void invalidRecordsAndShortSpans_data()
    {
        QTest::addColumn<QList<LogMessage>>("records");
        QTest::addColumn<int>("unmarked"); // index of a record whose marker is removed, or -1
        QTest::addColumn<LogOpenError::Code>("code");

        const QList<LogMessage> twoSeconds = series(A, 1000, 1000, 2000);
        QTest::newRow("unmarked first record") << twoSeconds << 0 << LogOpenError::NoError;
        QTest::newRow("unmarked record after a later one")
            << twoSeconds << 10 << LogOpenError::NoError;
        QTest::newRow("unmarked last record") << twoSeconds << 1999 << LogOpenError::NoError;
        QTest::newRow("only record unmarked")
            << series(A, 1000, 1000, 1) << 0 << LogOpenError::NoRecords;
        QTest::newRow("span of one millisecond")
            << series(A, 100, 100, 11) << -1 << LogOpenError::InvalidRecords;
        QTest::newRow("span just over a millisecond")
            << series(A, 100, 100, 12) << -1 << LogOpenError::NoError;
    }

    void invalidRecordsAndShortSpans()
    {
        QFETCH(QList<LogMessage>, records);
        QFETCH(int, unmarked);
        QFETCH(LogOpenError::Code, code);
        const QString file = path(QStringLiteral("invalid.qlo"));
        DeviceLogDamage damage;
        damage.unmarkedRecord = unmarked;
        QVERIFY(writeDeviceLog(file, records, damage));
        LogFile log;
        QCOMPARE(log.open(file), code);
        if (code != LogOpenError::NoError)
            return;
        // A damaged record costs only itself: the others are all there, in time order.
        QList<LogMessage> expected = records;
        if (unmarked >= 0)
            expected.removeAt(unmarked);
        QCOMPARE(walk(log), expected);
        QCOMPARE(log.partialLoad().skippedRecords, unmarked >= 0 ? 1 : 0);
        QCOMPARE(log.partialLoad().code, LogOpenError::NoError);
        QCOMPARE(log.partialLoad().isPartial(), unmarked >= 0);
    }

    // One damaged record in the middle of a whole session used to sort to time 0 and cut the
    // log there: now the session opens whole but for that record, and says so.
    void damagedRecordInASession()
    {
        const QString file = path(QStringLiteral("damaged-session.qlo"));
        SessionOptions options;
        options.durationSeconds = 60;
        SessionSummary summary;
        DeviceLogDamage damage;
        damage.unmarkedRecord = 12'345;
        QVERIFY(writeSessionLog(file, options, &summary, nullptr, damage));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.messageCount(), qint64(summary.records) - 1);
        QCOMPARE(double(log.lastRecordTimestamp()), summary.lastTimeUs);
        QCOMPARE(log.partialLoad().skippedRecords, 1);
        const QList<LogMessage> records = walk(log);
        QVERIFY(std::is_sorted(
            records.begin(), records.end(),
            [](const LogMessage &a, const LogMessage &b) { return a.time() < b.time(); }));
        const QString message = partialOpenMessage(log.partialLoad(), file);
        QVERIFY2(message.startsWith(QStringLiteral("One record of \"damaged-session.qlo\"")),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("cut off")), qPrintable(message));
    }

    void partialLoadMessages_data()
    {
        QTest::addColumn<LogOpenError::Code>("code");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("checksum");
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("lacks");
        QTest::newRow("cut off") << LogOpenError::IoError << qint64(0) << qint64(0) << false
                                 << QStringList{"cut off", "error 15"}
                                 << QStringList{"left out", "expands", "checksum"};
        QTest::newRow("records skipped") << LogOpenError::NoError << qint64(3) << qint64(0) << false
                                         << QStringList{"3 records of \"x.qlo\"", "left out"}
                                         << QStringList{"cut off", "expands"};
        QTest::newRow("cut and skipped")
            << LogOpenError::DecompressionFailed << qint64(2) << qint64(0) << false
            << QStringList{"cut off", "error 14", "2 records"} << QStringList{"expands"};
        QTest::newRow("expansion limit")
            << LogOpenError::NoError << qint64(0) << qint64(1000) << false
            << QStringList{"expands", "first 1000 records"} << QStringList{"cut off"};
        QTest::newRow("content checksum and skipped")
            << LogOpenError::NoError << qint64(2) << qint64(0) << true
            << QStringList{"\"x.qlo\" could be read, but its content checksum does not match: "
                           "the records shown may be damaged. 2 records"}
            << QStringList{"cut off", "error", "expands"};
    }

    void partialLoadMessages()
    {
        QFETCH(LogOpenError::Code, code);
        QFETCH(qint64, skipped);
        QFETCH(qint64, limit);
        QFETCH(bool, checksum);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);
        const QString message = partialOpenMessage({code, skipped, limit, checksum},
                                                   QStringLiteral("/some/folder/x.qlo"));
        QVERIFY(!message.contains(QStringLiteral("folder")));
        for (const QString &text : contains)
            QVERIFY2(message.contains(text), qPrintable(message));
        for (const QString &text : lacks)
            QVERIFY2(!message.contains(text), qPrintable(message));
    }

    // The neighbour look-ups agree with a plain search over the channel's samples, however the
    // times are spread: evenly, or with one far outlier that squeezes every other sample into
    // the first time bucket.
    void lookupsMatchPlainSearch_data()
    {
        QTest::addColumn<double>("outlier");
        QTest::newRow("even spread") << -1.0;
        QTest::newRow("one far outlier") << 4e11;
    }

    void lookupsMatchPlainSearch()
    {
        QFETCH(double, outlier);
        std::mt19937 random(3);
        QList<LogMessage> a, b;
        double t = 1000;
        for (int i = 0; i < 20'000; ++i) {
            t += 1 + random() % 200;
            (random() % 3 ? a : b).append(LogMessage(t, random() % 3 ? A : B, i));
        }
        QList<LogMessage> records = merged({a, b});
        if (outlier > 0)
            records.append(LogMessage(outlier, A, -1));
        const QString file = path(QStringLiteral("spread.qlo"));
        QVERIFY(writeDeviceLog(file, records));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);

        for (int q = 0; q < 2000; ++q) {
            const double time = 900 + double(random() % quint32(t + 200));
            const quint32 id = q % 2 ? A : B;
            const int bucket = log.timeBucket(time).index;
            std::optional<std::pair<double, double>> next, previous;
            for (const LogMessage &m : records) {
                if (m.id() != id)
                    continue;
                if (!next && m.time() > time && log.timeBucket(m.time()).index >= bucket)
                    next = std::make_pair(m.time(), m.value());
                if (m.time() < time)
                    previous = std::make_pair(m.time(), m.value());
            }
            if (bucket < 0) {
                QVERIFY(!log.findNextMessage(id, bucket, time) &&
                        !log.findPreviousMessage(id, bucket, time));
                continue;
            }
            QCOMPARE(log.findNextMessage(id, bucket, time), next);
            QCOMPARE(log.findPreviousMessage(id, bucket, time), previous);
        }
    }

    // Index memory follows the records, not the channel count: a small log of thousands of
    // channels used to take 48 KB per channel.
    void indexMemoryFollowsTheData()
    {
        QList<LogMessage> records;
        for (int c = 0; c < 4000; ++c) {
            records.append(LogMessage(1000, quint32(0x01000000 + c), c));
            records.append(LogMessage(900'000 + c, quint32(0x01000000 + c), c));
        }
        const QString file = path(QStringLiteral("wide.qlo"));
        QVERIFY(writeDeviceLog(file, merged({records})));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.channelIds().size(), 4000);
        QVERIFY2(log.indexBytes() < 2 * 1024 * 1024, qPrintable(QString::number(log.indexBytes())));
        QCOMPARE(log.findNextMessage(0x01000000 + 17, 0, 1000)->first, 900'017.0);
    }

    void tooManyChannels()
    {
        QList<LogMessage> records;
        for (int c = 0; c <= LogOpenError::maxChannels; ++c)
            records.append(LogMessage(1000.0 + c, quint32(c), c));
        const QString file = path(QStringLiteral("too-wide.qlo"));
        QVERIFY(writeDeviceLog(file, records));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::TooManyChannels);
        QVERIFY(!log.isOpen());
        QVERIFY(openErrorMessage(LogOpenError::TooManyChannels, file)
                    .contains(QStringLiteral("131072 channels")));
    }

    // Whatever is thrown inside an open (here by an inspector running out of memory) ends as a
    // code, and the converted file goes.
    void nothingEscapesAnOpen()
    {
        struct Throwing : LogMessageSweepInspector
        {
            void reset() override {}
            void inspect(const LogMessage &, const uchar *) override { throw std::bad_alloc(); }
            void finish(const LogMessage &, const uchar *) override {}
        } throwing;
        const QString file = path(QStringLiteral("throws.qlo"));
        QVERIFY(writeDeviceLog(file, series(A, 1000, 1000, 2000)));
        {
            LogFile log;
            log.inspectors << &throwing;
            QCOMPARE(log.open(file), LogOpenError::OutOfMemory);
            QVERIFY(!log.isOpen() && !log.isMapped());
            QCOMPARE(convertedFiles(), 0);
        }
    }

    // A every 100 µs and B every 700 µs from 1000 µs to 2,001,000 µs: buckets 1000 µs wide.

    // A season's log as devices write them: many channels sampled at one instant (runs of equal
    // times), records a little out of order, a jump in time, a channel that only logs at the end.
    // Every record must come back exactly once, and every look-up must agree with a plain search.
    void everyRecordOnceAndFoundByTime_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("longestRun");
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<bool>("inMemory");
        QTest::addColumn<double>("start");
        for (bool inMemory : {true, false}) {
            const char *where = inMemory ? "in memory" : "in the file";
            QTest::addRow("small, in order, %s", where)
                << 5'000 << 8 << false << inMemory << 5000.0;
            QTest::addRow("small, shuffled, %s", where) << 5'000 << 8 << true << inMemory << 5000.0;
            QTest::addRow("sparse bookmarks, long runs, %s", where)
                << 700'000 << 300 << false << inMemory << 5000.0;
            QTest::addRow("sparse bookmarks, shuffled, %s", where)
                << 700'000 << 40 << true << inMemory << 5000.0;
        }
        // Close to the largest timestamp a record holds, 2^40 - 1 µs, with the jump ending there.
        QTest::newRow("near the largest timestamp")
            << 5'000 << 8 << true << false << double(LogMessage::timestampLimit - 3'600'100'000);
    }

    void everyRecordOnceAndFoundByTime()
    {
        QFETCH(int, count);
        QFETCH(int, longestRun);
        QFETCH(bool, shuffled);
        QFETCH(bool, inMemory);
        QFETCH(double, start);
        std::mt19937 random(11);
        QList<LogMessage> records;
        double t = start;
        while (records.size() < count) {
            const int run = 1 + int(random() % quint32(longestRun));
            for (int i = 0; i < run && records.size() < count; ++i)
                records.append(LogMessage(t, 0x01000000u + random() % 3000, records.size()));
            t += records.size() == count / 2 ? 3.6e9 : 1 + random() % 50;
        }
        records.append(LogMessage(t, 0x01000BEEu, -1)); // a channel that appears at the end
        QList<LogMessage> written = records;
        if (shuffled) {
            // Out of order in short stretches, as a logger flushing its buffers in turn does.
            for (qsizetype i = 0; i + 64 <= written.size(); i += 64)
                std::shuffle(written.begin() + i, written.begin() + i + 64, random);
        }
        // Records of one time keep the order they were written in.
        const QList<LogMessage> expected = merged({written});
        QSet<quint32> ids;
        for (const LogMessage &m : expected)
            ids.insert(m.id());
        const QString file = path(QStringLiteral("season.qlo"));
        QVERIFY(writeDeviceLog(file, written));
        RecordingInspector inspector;
        LogFile log;
        if (!inMemory) {
            log.setStagingBudget(0);
            log.setHoldingBudget(0);
        }
        log.inspectors << &inspector;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QVERIFY(!log.partialLoad().isPartial());

        QCOMPARE(log.messageCount(), qint64(expected.size()));
        QVERIFY(walk(log) == expected);
        QVERIFY(inspector.inspected == expected);
        QCOMPARE(inspector.calls.last(), QStringLiteral("finish %1 %2").arg(t).arg(0x01000BEEu));
        QCOMPARE(log.channelIds().size(), ids.size());

        // The first record of each time; between times, the last record before.
        QList<double> times;
        QList<qint64> firstOfTime;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (times.isEmpty() || expected[i].time() != times.last()) {
                times.append(expected[i].time());
                firstOfTime.append(i);
            }
        }
        auto recordNumber = [&](const uchar *position) {
            return position ? (position - log.firstRecord()) / LogMessage::recordSize : -1;
        };
        for (qsizetype k = 0; k < times.size(); k += 1 + k % 7) {
            const uchar *position = nullptr;
            const LogMessage at = log.findMessageAtTime(quint64(times[k]), position);
            QCOMPARE(recordNumber(position), firstOfTime[k]);
            QCOMPARE(at, expected[firstOfTime[k]]);
            if (k + 1 < times.size() && times[k + 1] > times[k] + 1) {
                position = nullptr;
                const LogMessage before = log.findMessageAtTime(quint64(times[k]) + 1, position);
                QCOMPARE(recordNumber(position), firstOfTime[k + 1] - 1);
                QCOMPARE(before, expected[firstOfTime[k + 1] - 1]);
            }
        }

        // Queries over slices that start and end inside runs of one time.
        for (int q = 0; q < 40; ++q) {
            const qsizetype a = qsizetype(random() % quint32(times.size()));
            const qsizetype b = std::min(times.size() - 1, a + qsizetype(random() % 200));
            const double from = times[a] - (q % 2), to = times[b] + (q % 3 == 0 ? 0.5 : 0);
            const quint32 id = expected[firstOfTime[a]].id();
            QList<LogMessage> plain, queried;
            for (const LogMessage &m : expected) {
                if (m.time() >= from && m.time() <= to && m.id() == id)
                    plain.append(m);
            }
            LogFileQuery query(&log, from, to, TorvakId(id));
            for (const LogMessage &m : query)
                queried.append(m);
            QCOMPARE(queried, plain);
        }
    }

    // A header far larger than usual, with names, units and metadata in other scripts, comes back
    // from the open as the device wrote it, whichever way the records are held.
    void largeHeaderReadAsWritten_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("records in memory") << true;
        QTest::newRow("records in the file") << false;
    }

    void largeHeaderReadAsWritten()
    {
        QFETCH(bool, inMemory);
        QList<LogChannelDescription> channels;
        for (quint32 c = 0; c < 40'000; ++c)
            channels.append({0x01000000u + c,
                             QStringLiteral("Température huile n°%1 — 油温 🏁").arg(c),
                             c % 2 ? QStringLiteral("°C") : QString()});
        api::LogFileHeader header =
            DeviceLogWriter::makeHeader(QStringLiteral("Spa-Francorchamps/Séance 2.qlo"),
                                        QString(300'000, QChar(0x00E9)), 1'700'000'000, channels);
        QVERIFY(header.ByteSizeLong() > 2'000'000);
        const QString file = path(QStringLiteral("big-header.qlo"));
        DeviceLogWriter writer;
        QVERIFY(writer.open(file, header));
        const QList<LogMessage> records =
            merged({series(0x01000000u, 1000, 100, 3000), series(0x01009C3Fu, 1050, 100, 3000)});
        for (const LogMessage &m : records)
            QVERIFY(writer.append(m));
        QVERIFY2(writer.finish(), qPrintable(writer.errorString()));

        LogFile log;
        if (!inMemory) {
            log.setStagingBudget(0);
            log.setHoldingBudget(0);
        }
        QCOMPARE(log.open(file), LogOpenError::NoError);
        header.set_compressiontype(api::NoCompression);
        QCOMPARE(log.header().SerializeAsString(), header.SerializeAsString());
        QCOMPARE(QString::fromStdString(log.header().channelinfo(39'999).name()),
                 QStringLiteral("Température huile n°39999 — 油温 🏁"));
        QVERIFY(walk(log) == records);
    }

    // A damaged log keeps every good record before the damage, in order, and says it is partial.
    void damageKeepsEveryGoodRecord_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<bool>("inMemory");
        QTest::addColumn<qint64>("unmarked");
        QTest::addColumn<qint64>("cutBodyAt");
        QTest::addColumn<int>("fragment");
        for (bool shuffled : {false, true}) {
            for (bool inMemory : {true, false}) {
                const QByteArray name = QByteArray(shuffled ? "shuffled" : "in order") +
                                        (inMemory ? ", in memory" : ", in the file");
                QTest::addRow("%s, bad marker", name.constData())
                    << shuffled << inMemory << qint64(200'001) << qint64(-1) << 0;
                QTest::addRow("%s, cut", name.constData())
                    << shuffled << inMemory << qint64(-1) << qint64(1'500'000) << 0;
                QTest::addRow("%s, bad marker and cut", name.constData())
                    << shuffled << inMemory << qint64(7) << qint64(1'500'000) << 0;
                QTest::addRow("%s, last record cut in half", name.constData())
                    << shuffled << inMemory << qint64(-1) << qint64(-1) << 11;
            }
        }
    }

    void damageKeepsEveryGoodRecord()
    {
        QFETCH(bool, shuffled);
        QFETCH(bool, inMemory);
        QFETCH(qint64, unmarked);
        QFETCH(qint64, cutBodyAt);
        QFETCH(int, fragment);
        std::mt19937 random(5);
        QList<LogMessage> written;
        double t = 1000;
        for (int i = 0; i < 400'000; ++i) {
            if (i % 7 == 0)
                t += 1 + random() % 40;
            written.append(LogMessage(t, 0x01000000u + random() % 50, double(random())));
        }
        if (shuffled) {
            for (qsizetype i = 0; i + 100 <= written.size(); i += 100)
                std::shuffle(written.begin() + i, written.begin() + i + 100, random);
        }
        DeviceLogDamage damage;
        damage.unmarkedRecord = unmarked;
        damage.cutBodyAt = cutBodyAt;
        damage.trailingFragment = fragment;
        const QString file = path(QStringLiteral("damaged-season.qlo"));
        QVERIFY(writeDeviceLog(file, written, damage));

        LogFile log;
        if (!inMemory) {
            log.setStagingBudget(0);
            log.setHoldingBudget(0);
        }
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QVERIFY(log.partialLoad().isPartial());
        const qint64 skipped = unmarked >= 0 ? 1 : 0;
        QCOMPARE(log.partialLoad().skippedRecords, skipped);
        // The records the file still holds whole: those before the cut, less the damaged one.
        const qsizetype kept = qsizetype(log.messageCount() + skipped);
        QVERIFY(kept > 1000);
        QList<LogMessage> good = written.first(kept);
        if (unmarked >= 0)
            good.removeAt(unmarked);
        QVERIFY(walk(log) == merged({good}));
        if (cutBodyAt >= 0)
            QVERIFY(kept < written.size());
        else
            QCOMPARE(kept, written.size());
    }

    void lookups()
    {
        const QString file = path(QStringLiteral("lookups.qlo"));
        QVERIFY(writeDeviceLog(file,
                               merged({series(A, 1000, 100, 20001), series(B, 1000, 700, 2858)})));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.lastRecordTimestamp(), 2'001'000ull);
        QCOMPARE(log.channelIds(), (QList<TorvakId>{A, B}));

        // Buckets at and beyond both ends.
        const TimeBucketRange firstBucket = log.timeBucket(1000);
        QCOMPARE(firstBucket.index, 0);
        QCOMPARE(firstBucket.bucketStart, 1000.0);
        QCOMPARE(firstBucket.bucketEnd, 2000.0);
        const TimeBucketRange lastBucket = log.timeBucket(2'001'000);
        QCOMPARE(lastBucket.index, 1999);
        QCOMPARE(lastBucket.bucketEnd, 2'001'000.0);
        for (double outside : {999.0, 2'001'001.0, std::nan("")}) {
            const TimeBucketRange r = log.timeBucket(outside);
            QCOMPARE(r.index, -1);
            QVERIFY(std::isnan(r.bucketStart) && std::isnan(r.bucketEnd));
        }

        // The true neighbours of a time, in the middle and in the first and last buckets.
        auto next = [&](quint32 id, double t) {
            return log.findNextMessage(id, log.timeBucket(t).index, t);
        };
        auto previous = [&](quint32 id, double t) {
            return log.findPreviousMessage(id, log.timeBucket(t).index, t);
        };
        QCOMPARE(next(A, 6050)->first, 6100.0);
        QCOMPARE(previous(A, 6050)->first, 6000.0);
        QCOMPARE(next(B, 6050)->first, 6600.0);
        QCOMPARE(previous(B, 6050)->first, 5900.0);
        QCOMPARE(next(A, 6000)->first, 6100.0); // strictly after
        QCOMPARE(next(A, 2'000'950)->first, 2'001'000.0);
        QCOMPARE(next(A, 2'000'950)->second, 20000.0);
        QCOMPARE(previous(A, 1050)->first, 1000.0);
        QVERIFY(!next(A, 2'001'000));
        QVERIFY(!previous(A, 1000));
        QVERIFY(!next(0x01000099, 6050)); // a channel that never logged
        QVERIFY(!log.findNextMessage(A, -1, 6050));
        QVERIFY(!log.findPreviousMessage(A, 2000, 6050));
        // NaN: the first sample after the bucket, the last one before it.
        QCOMPARE(log.findNextMessage(A, 10, std::nan(""))->first, 12000.0);
        QCOMPARE(log.findPreviousMessage(A, 10, std::nan(""))->first, 10900.0);

        // Message at a time: the first of equal times, else the last before it.
        const uchar *position = nullptr;
        LogMessage m = log.findMessageAtTime(15000, position);
        QCOMPARE(m.time(), 15000.0);
        QCOMPARE(m.id(), A);
        QCOMPARE(log.messageAt(position).id(), A);
        m = log.findMessageAtTime(6050, position);
        QCOMPARE(m.time(), 6000.0);
        QCOMPARE(log.messageAt(position).time(), 6000.0);
        m = log.findMessageAtTime(2'001'000, position);
        QCOMPARE(m.time(), 2'001'000.0);
        QCOMPARE(position, log.lastSlot());
        position = log.firstRecord();
        QVERIFY(!log.findMessageAtTime(500, position).isValid());
        QCOMPARE(position, nullptr);
        position = log.firstRecord();
        QVERIFY(!log.findMessageAtTime(2'001'001, position).isValid());
        QCOMPARE(position, log.firstRecord()); // untouched

        // A small log gets one bookmark per distinct time, at its first record.
        QSet<double> times;
        for (const LogMessage &r : walk(log))
            times.insert(r.time());
        QCOMPARE(qsizetype(log.bookmarks().size()), times.size());
        double previousTime = -1;
        for (const LogBookmark &b : log.bookmarks()) {
            QVERIFY(b.time > previousTime);
            previousTime = b.time;
            const LogMessage at = log.messageAt(b.position);
            QCOMPARE(at.time(), b.time);
            QVERIFY(b.position == log.firstRecord() ||
                    log.messageAt(b.position - 18).time() < b.time);
        }
        QCOMPARE(log.findBookmark(500).first, 0);
        QCOMPARE(log.findBookmark(500).second, log.firstRecord());
        QCOMPARE(log.findBookmark(2'001'000).first, 9);
    }

    void writeFailureIsNotSuccess()
    {
        const QString file = path(QStringLiteral("full.qlo"));
        QVERIFY(writeDeviceLog(file, series(A, 0, 1000, 5000)));
        for (qint64 limit : {qint64(0), qint64(40), qint64(200), qint64(20000)}) {
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            FullDevice full(limit);
            LogConverter converter;
            ConversionReport report;
            const LogOpenError::Code code = converter.convert(in, full, {}, report);
            QVERIFY2(
                code == LogOpenError::IoError || code == LogOpenError::HeaderFrameUnreadable,
                qPrintable(QStringLiteral("limit %1: %2")
                               .arg(limit)
                               .arg(QMetaEnum::fromType<LogOpenError::Code>().valueToKey(code))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
