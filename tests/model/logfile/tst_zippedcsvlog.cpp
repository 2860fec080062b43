#include "logfile/headerframe.h"
#include "logfile/logconverter.h"
#include "logfile/logfile.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/zipentry.h"
#include "logfile/zippedcsv/zippedcsvlog.h"
#include "logfile/zippedcsv/zipreader.h"
#include "sessiongen/zippedcsvwriter.h"
#include "support/logfixtures.h"
#include "support/testfiles.h"

#include "log.pb.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>

Q_DECLARE_METATYPE(ZipEncryption)

// The sanitizer runtimes (the tests always run under AddressSanitizer or ThreadSanitizer) call
// these hooks on every allocation; weak, so that a build without them only skips what needs it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *))
    __attribute__((weak));

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// The largest single allocation, on any thread, while watching is on.
namespace AllocationWatch {

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void onMalloc(const volatile void *, size_t size)
{
    if (!watching.load(std::memory_order_relaxed))
        return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void *) {}

bool install()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

template <typename F> size_t largestDuring(F &&work)
{
    largest = 0;
    watching = true;
    work();
    watching = false;
    return largest;
}

} // namespace AllocationWatch

constexpr quint32 A = 0x01000064, B = 0x0101006A, C = 0x01000080;

QList<LogMessage> decode(const QByteArray &bytes)
{
    QList<LogMessage> out;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype at = 0; at + LogMessage::recordSize <= bytes.size();
         at += LogMessage::recordSize)
        out.append(LogMessage(p + at));
    return out;
}

// The shortest text that reads back as the same double, with the sign of a zero.
QString shortest(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Records as "time id value" lines, so that a failed comparison shows what differs.
QString describe(const QList<LogMessage> &records)
{
    QStringList lines;
    for (const LogMessage &m : records) {
        lines << QStringLiteral("%1 %2 %3%4")
                     .arg(quint64(m.time()))
                     .arg(m.id())
                     .arg(shortest(m.value()))
                     .arg(m.isValid() ? QString() : QStringLiteral(" (invalid)"));
    }
    return lines.join(QLatin1Char('\n'));
}

// The records bytes parseCsvRecords writes for `csv`.
QByteArray parseToBytes(const QByteArray &csv, int threads, const LegacyIdMap &map = {},
                        LogOpenError::Code *code = nullptr)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    const int result = parseCsvRecords(csv, map, out, threads);
    if (code)
        *code = LogOpenError::Code(result);
    return bytes;
}

// The rules of the format applied in one plain pass over the rows, as a reference for the
// chunked, threaded parser: a record where a value changes, after a record that holds the
// previous value at the previous row's time, and at the end a record that holds each value at
// the last row's time.
QList<LogMessage> expectedRecords(const QList<LogMessage> &records)
{
    QList<quint32> columns;
    for (const LogMessage &m : records) {
        if (!columns.contains(m.id()))
            columns.append(m.id());
    }
    // Rows as the writer makes them: one per time, a new one when a channel repeats.
    QList<QList<std::optional<double>>> rows;
    QList<quint64> times;
    for (const LogMessage &m : records) {
        const int column = int(columns.indexOf(m.id()));
        if (rows.isEmpty() || times.last() != quint64(m.time()) || rows.last()[column]) {
            rows.append(QList<std::optional<double>>(columns.size()));
            times.append(quint64(m.time()));
        }
        rows.last()[column] = m.value();
    }
    QList<LogMessage> out;
    QList<double> last(columns.size(), std::numeric_limits<double>::quiet_NaN());
    QList<quint64> lastChange(columns.size());
    quint64 previous = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const std::optional<double> v = rows[r][c];
            if (!v || *v == last[c])
                continue;
            if (previous != 0 && previous != times[r] && !std::isnan(last[c]))
                out.append(LogMessage(double(previous), columns[c], last[c]));
            last[c] = *v;
            lastChange[c] = times[r];
            out.append(LogMessage(double(times[r]), columns[c], *v));
        }
        previous = times[r];
    }
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (previous != 0 && !std::isnan(last[c]) && lastChange[c] != previous)
            out.append(LogMessage(double(previous), columns[c], last[c]));
    }
    return out;
}

QList<LogMessage> sortedByTime(QList<LogMessage> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const LogMessage &a, const LogMessage &b) { return a.time() < b.time(); });
    return records;
}

QByteArray encode(const QList<LogMessage> &records)
{
    QByteArray bytes(records.size() * LogMessage::recordSize, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    for (const LogMessage &m : records) {
        m.serialize(p, LogMessage::recordSize);
        p += LogMessage::recordSize;
    }
    return bytes;
}

// Where two record sequences part, with the records around it.
QString firstDifference(const QByteArray &got, const QByteArray &expected)
{
    const QList<LogMessage> a = decode(got), b = decode(expected);
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && encode({a[at]}) == encode({b[at]}))
        ++at;
    const qsizetype from = std::max<qsizetype>(at - 2, 0);
    return QStringLiteral("%1 records, %2 expected; from record %3 got\n%4\nexpected\n%5")
        .arg(a.size())
        .arg(b.size())
        .arg(from)
        .arg(describe(a.mid(from, 5)), describe(b.mid(from, 5)));
}

// A stretch of a session: fast channels every 10 ms, slow ones changing now and then, so that
// chunk starts fall between changes of the slow ones.
QList<LogMessage> sessionLikeRecords(int rows)
{
    QList<LogMessage> records;
    for (int i = 0; i < rows; ++i) {
        const double t = 1'000'000.0 + 10'000.0 * i;
        records.append(LogMessage(t, A, std::sin(i * 0.01) * 1000));
        if (i % 10 == 0)
            records.append(LogMessage(t, B, double((i / 500) % 7)));
        if (i % 3 == 0)
            records.append(LogMessage(t, C, 80.0 + (i / 2000)));
    }
    return records;
}

} // namespace

class TestZippedCsvLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes the archive's one entry claim `size` uncompressed bytes, in its local header and in
    // the central directory.
    static bool declareEntrySize(const QString &file, quint32 size)
    {
        QByteArray bytes = readFile(file);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        if (central <= 0)
            return false;
        qToLittleEndian<quint32>(size, bytes.data() + 22);
        qToLittleEndian<quint32>(size, bytes.data() + central + 24);
        return writeFile(file, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("QuintrelTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_zippedcsvlog"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        QSettings().remove(QLatin1String(zippedCsvPasswordKey));
    }

    void cleanup() { QSettings().remove(QLatin1String(zippedCsvPasswordKey)); }

    // A simulated session written by the sample-data writer opens through LogFile::open in
    // every encryption, with the records the rules give, in time order.
    void roundTrip_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<bool>("compress");
        QTest::newRow("traditional, deflated") << ZipEncryption::Traditional << true;
        QTest::newRow("traditional, stored") << ZipEncryption::Traditional << false;
        QTest::newRow("AES-256 AE-2, deflated") << ZipEncryption::Aes256 << true;
        QTest::newRow("AES-256 AE-2, stored") << ZipEncryption::Aes256 << false;
        QTest::newRow("AES-256 AE-1, deflated") << ZipEncryption::Aes256Ae1 << true;
        QTest::newRow("AES-256 AE-1, stored") << ZipEncryption::Aes256Ae1 << false;
        QTest::newRow("not encrypted") << ZipEncryption::None << true;
    }

    void roundTrip()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(bool, compress);

        SessionOptions session;
        session.durationSeconds = 60;
        QList<LogMessage> records;
        SessionSimulator(session).run([&](const LogMessage &m) {
            records.append(m);
            return true;
        });
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = compress;
        const QString file = path(QStringLiteral("session.qlf"));
        QString error;
        QVERIFY2(ZippedCsvWriter::writeSession(file, session, options, nullptr, &error),
                 qPrintable(error));
        QVERIFY(readFile(file).startsWith("PK\x03\x04"));

        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.partialLoadCode(), LogOpenError::NoError);
        QCOMPARE(log.header().fileidentity(), "TORVAKLOG");
        QCOMPARE(log.header().compressiontype(), api::NoCompression);
        QCOMPARE(log.header().channelinfo_size(), 0);
        const QList<LogMessage> expected = sortedByTime(expectedRecords(records));
        const QList<LogMessage> got = LogFixtures::walk(log);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(describe(got), describe(expected));
        QCOMPARE(log.firstRecordTimestamp(), session.startTimeUs);
    }

    // Rows, cells and header cells as the format defines them, and the faults it leaves open
    // mended: times that cannot be stored, ids wider than 32 bits, text after a number.
    void rows_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("legacy"); // "from>to" pairs separated by blanks
        QTest::addColumn<QString>("expected");

        const QString none;
        QTest::newRow("changes only, with hold records")
            << QByteArray("Time,5,6\nunits\n1,10,20\n2,10,21\n3,11,21\n") << none
            << "1000000 5 10\n1000000 6 20\n1000000 6 20\n2000000 6 21\n"
               "2000000 5 10\n3000000 5 11\n3000000 6 21";
        QTest::newRow("a change on two rows in a row repeats the first as hold")
            << QByteArray("t,5\n\n1,1\n2,2\n3,3\n") << none
            << "1000000 5 1\n1000000 5 1\n2000000 5 2\n2000000 5 2\n3000000 5 3";
        QTest::newRow("same time as the row before: no hold")
            << QByteArray("t,5\n\n1,1\n1,2\n") << none << "1000000 5 1\n1000000 5 2";
        QTest::newRow("after a row at time 0: no hold")
            << QByteArray("t,5\n\n0,1\n1,2\n") << none << "0 5 1\n1000000 5 2";
        QTest::newRow("header cells: digits first, blanks, letters, signs, empty")
            << QByteArray("t,12ab, 7,abc,-5,,9\n\n1,1,2,3,4,5,6\n") << none
            << "1000000 12 1\n1000000 7 2\n1000000 9 6";
        QTest::newRow("repeated id: the first column wins")
            << QByteArray("t,5,5\n\n1,1,2\n") << none << "1000000 5 1";
        QTest::newRow("legacy ids are mapped, and a mapped repeat is ignored")
            << QByteArray("t,3,7,4\n\n1,1,2,3\n") << QStringLiteral("3>7 4>8")
            << "1000000 7 1\n1000000 8 3";
        QTest::newRow("an id wider than 32 bits names no channel")
            << QByteArray("t,4294967301,5\n\n1,1,2\n") << none << "1000000 5 2";
        QTest::newRow("fewer and more cells than columns")
            << QByteArray("t,5,6\n\n1,1\n2,2,3,99,98\n") << none
            << "1000000 5 1\n1000000 5 1\n2000000 5 2\n2000000 6 3";
        QTest::newRow("trailing empty cell, then the next row")
            << QByteArray("t,5,6\n\n1,1,\n2,2,3\n") << none
            << "1000000 5 1\n1000000 5 1\n2000000 5 2\n2000000 6 3";
        QTest::newRow("empty and blank cells")
            << QByteArray("t,5,6\n\n1,,  \n2, 4 ,\t5\n") << none << "2000000 5 4\n2000000 6 5";
        QTest::newRow("text after a number does not shift the columns")
            << QByteArray("t,5,6\n\n1.0s,1.5 V,2x\n") << none << "1000000 5 1.5\n1000000 6 2";
        QTest::newRow("time cell that is not a number: the row is skipped")
            << QByteArray("t,5\n\nx,1\n,2\n3,3\n") << none << "3000000 5 3";
        QTest::newRow("number syntax of strtod, '.' as decimal point")
            << QByteArray("t,1,2,3,4,5,6,7,8,9,10,11,12,13\n\n"
                          "1,+5,-2.5e2,.5,1e400,-1e400,1e-400,+-5,0x10,-0X1.8p1,0x,0xg,0x1p2000,"
                          "-0x1p-2000\n")
            << none
            << "1000000 1 5\n1000000 2 -250\n1000000 3 0.5\n1000000 4 inf\n1000000 5 -inf\n"
               "1000000 6 0\n1000000 8 16\n1000000 9 -3\n1000000 10 0\n1000000 11 0\n"
               "1000000 12 inf\n1000000 13 -0";
        QTest::newRow("0 and -0 are equal: the first one stays")
            << QByteArray("t,5,6\n\n1,0,-0\n2,-0,0\n3,1,1\n") << none
            << "1000000 5 0\n1000000 6 -0\n2000000 5 0\n2000000 6 -0\n3000000 5 1\n3000000 6 1";
        QTest::newRow("nan is always a change") << QByteArray("t,5\n\n1,nan\n2,nan\n3,1\n") << none
                                                << "1000000 5 nan\n2000000 5 nan\n3000000 5 1";
        QTest::newRow("time rounded to the nearest microsecond")
            << QByteArray("t,5\n\n0.0000026,1\n2.0000004,2\n") << none
            << "3 5 1\n3 5 1\n2000000 5 2";
        QTest::newRow("CRLF line ends and blank lines")
            << QByteArray("t,5,6\r\nunits\r\n1,1,2\r\n\r\n\n2,3,2\r\n") << none
            << "1000000 5 1\n1000000 6 2\n1000000 5 1\n2000000 5 3\n2000000 6 2";
        QTest::newRow("last line without a line end")
            << QByteArray("t,5\n\n1,1\n2,2") << none << "1000000 5 1\n1000000 5 1\n2000000 5 2";
        QTest::newRow("times that cannot be stored: the rows are skipped")
            << QByteArray("t,5\n\n-1,1\nnan,2\ninf,3\n1099511.627776,4\n1e300,5\n"
                          "1099511.627775,6\n-0.0000001,7\n")
            // The last row goes back in time: its records come as parsed, for LogFile to sort.
            << none << "1099511627775 5 6\n1099511627775 5 6\n0 5 7";
        QTest::newRow("header row with only the time cell")
            << QByteArray("Time\n\n1\n2\n") << none << QString();
        QTest::newRow("no second line") << QByteArray("t,5\n1,1") << none << QString();
        QTest::newRow("no data rows") << QByteArray("t,5\nunits\n") << none << QString();
        QTest::newRow("header at the end of the text") << QByteArray("t,5,") << none << QString();
        QTest::newRow("empty text") << QByteArray() << none << QString();
    }

    void rows()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, legacy);
        QFETCH(QString, expected);

        LegacyIdMap map;
        for (const QString &pair : legacy.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.insert(pair.section(QLatin1Char('>'), 0, 0).toUInt(),
                       pair.section(QLatin1Char('>'), 1, 1).toUInt());
        for (int threads : {1, 2, 8}) {
            if (csv.contains("\n-1,"))
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("^qlfloader: skipped 5 rows"));
            LogOpenError::Code code = LogOpenError::Code(-1);
            const QByteArray bytes = parseToBytes(csv, threads, map, &code);
            QCOMPARE(code, LogOpenError::NoError);
            QCOMPARE(bytes.size() % LogMessage::recordSize, 0);
            QVERIFY2(
                describe(decode(bytes)) == expected,
                qPrintable(
                    QStringLiteral("%1 threads:\n%2").arg(threads).arg(describe(decode(bytes)))));
        }
    }

    // The same file gives the same records whatever the number of parsing threads: each chunk
    // carries on from the values the chunks before it ended with.
    void sameRecordsForAnyThreadCount_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("slow channels across chunk starts")
            << ZippedCsvWriter::csvText(sessionLikeRecords(20'000));
        QTest::newRow("one constant channel")
            << ZippedCsvWriter::csvText(series(A, 1000, 1000, 5000, 0.0));
        QTest::newRow("values repeating at chunk starts")
            << ZippedCsvWriter::csvText(alternating(4000));
        QTest::newRow("0 and -0 across chunk starts")
            << ZippedCsvWriter::csvText(signedZeros(3000));
        QTest::newRow("several rounds of chunks (over 16 MiB)")
            << ZippedCsvWriter::csvText(sessionLikeRecords(700'000));
    }

    void sameRecordsForAnyThreadCount()
    {
        QFETCH(QByteArray, csv);
        const QByteArray one = parseToBytes(csv, 1);
        QVERIFY(!one.isEmpty());
        for (int threads : {2, 3, 8}) {
            const QByteArray many = parseToBytes(csv, threads);
            if (many != one) {
                QCOMPARE(many.size(), one.size());
                QFAIL(qPrintable(QStringLiteral("%1 threads give other records").arg(threads)));
            }
        }
    }

    // Rows whose times never go back give records in time order as they are parsed, exactly as
    // a stable sort by time puts the records that the rules make in file order (rows in order,
    // a hold record before its change), so LogFile::open has nothing left to sort. Rows whose
    // times go back are written as they come, and the stable sort that LogFile::open applies
    // then gives that same order; the open itself is checked too.
    void recordsInTimeOrder_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("session, times only go forward") << "forward";
        QTest::newRow("rows that repeat a time") << "repeats";
        QTest::newRow("times going back once, a clock reset") << "reset";
        QTest::newRow("times going back now and then") << "jitter";
        QTest::newRow("times going back, several rounds of chunks") << "reset large";
    }

    void recordsInTimeOrder()
    {
        QFETCH(QString, fixture);
        QList<LogMessage> records;
        if (fixture == QLatin1String("forward")) {
            records = sessionLikeRecords(30'000);
        } else if (fixture == QLatin1String("repeats")) {
            // The writer starts a new row when a channel repeats at one time.
            for (int i = 0; i < 6000; ++i) {
                const double t = 1000.0 * (i / 3 + 1);
                records.append(LogMessage(t, A, i % 5));
                if (i % 2 == 0)
                    records.append(LogMessage(t, B, i / 4));
            }
        } else if (fixture.startsWith(QLatin1String("reset"))) {
            // A later stretch of the session first, then an earlier one that overlaps it.
            const int rows = fixture.endsWith(QLatin1String("large")) ? 450'000 : 15'000;
            const QList<LogMessage> session = sessionLikeRecords(rows);
            records = session.mid(session.size() / 2) + session.mid(0, session.size() * 2 / 3);
        } else {
            records = sessionLikeRecords(20'000);
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (i % 97 < 5)
                    records[i] =
                        LogMessage(records[i].time() - 35'000, records[i].id(), records[i].value());
            }
        }
        const QList<LogMessage> inTimeOrder = sortedByTime(expectedRecords(records));
        const QByteArray expected = encode(inTimeOrder);
        const QByteArray csv = ZippedCsvWriter::csvText(records);
        const bool forward =
            fixture == QLatin1String("forward") || fixture == QLatin1String("repeats");
        for (int threads : {1, 2, 3, 8}) {
            const QByteArray parsed = parseToBytes(csv, threads);
            const QByteArray got = forward ? parsed : encode(sortedByTime(decode(parsed)));
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("%1 threads: %2")
                                     .arg(threads)
                                     .arg(firstDifference(got, expected))));
        }
        if (forward || records.size() > 100'000)
            return;
        const QString file = m_dir.filePath(QStringLiteral("back-%1.qlf").arg(fixture));
        QVERIFY(ZippedCsvWriter::writeRecords(file, records));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(LogFixtures::walk(log), inTimeOrder);
    }

    // Qt applications take the user's locale for the C library, where a decimal comma would
    // make strtod stop at the ".".
    void numbersIgnoreTheLocale()
    {
        const QByteArray previous = std::setlocale(LC_ALL, nullptr);
        QByteArray commaLocale;
        // Common decimal-comma locales, and whatever is compiled into its own folder; no
        // `locale -a` child process, which the ThreadSanitizer build cannot fork.
        QStringList candidates;
        for (const char *language : {"de_DE", "fr_FR", "it_IT", "es_ES", "nl_NL", "pt_BR", "ru_RU",
                                     "pl_PL", "sv_SE", "da_DK", "fi_FI", "cs_CZ", "nb_NO"}) {
            for (const char *codeset : {".UTF-8", ".utf8", ""})
                candidates << QLatin1String(language) + QLatin1String(codeset);
        }
        candidates +=
            QDir(QStringLiteral("/usr/lib/locale")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : std::as_const(candidates)) {
            if (name.isEmpty() || !std::setlocale(LC_ALL, name.toLocal8Bit().constData()))
                continue;
            if (*std::localeconv()->decimal_point == ',') {
                commaLocale = name.toLocal8Bit();
                break;
            }
        }
        if (commaLocale.isEmpty()) {
            std::setlocale(LC_ALL, previous.constData());
            QSKIP("no locale with a decimal comma is installed (see `locale -a`), so the "
                  "locale independence of the number parser cannot be shown here");
        }
        const QByteArray bytes = parseToBytes("t,5\n\n1.25,2.5\n2.5,1e-1\n", 2);
        std::setlocale(LC_ALL, previous.constData());
        QCOMPARE(describe(decode(bytes)),
                 QStringLiteral("1250000 5 2.5\n1250000 5 2.5\n2500000 5 0.1"));
    }

    void recordLayout()
    {
        QByteArray buffer("x");
        writeCsvRecord(buffer, 0x12'3456'789AULL, 0xA1B2C3D4, -2.5);
        QCOMPARE(buffer.size(), 1 + LogMessage::recordSize);
        uchar expected[LogMessage::recordSize];
        QVERIFY(LogMessage(double(0x12'3456'789AULL), 0xA1B2C3D4, -2.5)
                    .serialize(expected, LogMessage::recordSize));
        QCOMPARE(buffer.mid(1),
                 QByteArray(reinterpret_cast<const char *>(expected), LogMessage::recordSize));
        QCOMPARE(buffer.mid(1, 6), QByteArray("\xAA\x9A\x78\x56\x34\x12", 6));
    }

    // More channel columns than any log has is an attempt to exhaust memory and is refused;
    // columns that name no channel (empty, repeated) cost no state and do not count.
    void channelLimit_data()
    {
        QTest::addColumn<int>("channels"); // distinct ids 1, 2, ...
        QTest::addColumn<int>("repeats");  // then this many columns repeating id 1
        QTest::addColumn<int>("ignored");  // and this many empty header cells before them all
        QTest::addColumn<LogOpenError::Code>("result");

        const int max = LogOpenError::maxChannels;
        QTest::newRow("at the limit") << max << 0 << 0 << LogOpenError::NoError;
        QTest::newRow("one over the limit") << max + 1 << 0 << 0 << LogOpenError::TooManyChannels;
        QTest::newRow("at the limit, and repeated ids") << max << max << 0 << LogOpenError::NoError;
        QTest::newRow("millions of empty header cells")
            << 2 << 0 << (1 << 21) << LogOpenError::NoError;
    }

    void channelLimit()
    {
        QFETCH(int, channels);
        QFETCH(int, repeats);
        QFETCH(int, ignored);
        QFETCH(LogOpenError::Code, result);

        QByteArray header = "t" + QByteArray(ignored, ',');
        QByteArray row = "1" + QByteArray(ignored, ',');
        for (int i = 1; i <= channels; ++i) {
            header += ',' + QByteArray::number(i);
            row += ",1";
        }
        for (int i = 0; i < repeats; ++i) {
            header += ",1";
            row += ",1";
        }
        if (result == LogOpenError::TooManyChannels)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qlfloader: more than"));
        LogOpenError::Code code = LogOpenError::Code(-1);
        const QByteArray bytes = parseToBytes(header + "\n\n" + row + "\n", 2, {}, &code);
        QCOMPARE(code, result);
        QCOMPARE(bytes.size(),
                 result == LogOpenError::NoError ? channels * LogMessage::recordSize : 0);
    }

    // Rows whose time a record cannot hold are left out, counted in the conversion's report
    // (so the open says the log is partial) and warned about once.
    void skippedRowsReported()
    {
        const QByteArray csv = "t,5\n\n1,1\n-1,2\nnan,3\n2,4\n1e300,5\ninf,6\n3,7\n-2,8\n";
        const QString file = path(QStringLiteral("skipped.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, {}));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qlfloader: skipped 5 rows"));
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer temporary;
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        ConversionReport report;
        QCOMPARE(convertZippedCsvLog(source, temporary, {}, 3, &report), LogOpenError::NoError);
        QCOMPARE(report.skippedRecords, qint64(5));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qlfloader: skipped 5 rows"));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.partialLoad().skippedRecords, qint64(5));
        QVERIFY(log.partialLoad().isPartial());
    }

    // Progress is the archive's bytes read against its size, reported on the calling thread
    // only, never more often than about every percent, and complete at the end.
    void progressReported()
    {
        const QString file = path(QStringLiteral("progress.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(
            file, ZippedCsvWriter::csvText(sessionLikeRecords(150'000)), {}));
        const qint64 size = QFileInfo(file).size();

        struct Call
        {
            Qt::HANDLE thread;
            qint64 done, total;
        };
        QList<Call> calls;
        QMutex mutex; // only to keep a wrong call from another thread from being a data race
        ConversionReport report;
        report.progress = [&](qint64 done, qint64 total) {
            const QMutexLocker lock(&mutex);
            calls.append({QThread::currentThreadId(), done, total});
        };
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer temporary;
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        QCOMPARE(convertZippedCsvLog(source, temporary, {}, 8, &report), LogOpenError::NoError);

        QVERIFY2(calls.size() >= 3, qPrintable(QString::number(calls.size())));
        QVERIFY2(calls.size() <= 102, qPrintable(QString::number(calls.size())));
        qint64 previous = 0;
        for (const Call &call : std::as_const(calls)) {
            QCOMPARE(call.thread, QThread::currentThreadId());
            QCOMPARE(call.total, size);
            QVERIFY(call.done >= previous && call.done <= size);
            previous = call.done;
        }
        QCOMPARE(calls.last().done, size);
    }

    // Output that stops accepting bytes (a full disk) ends the parse with IoError; what was
    // written is a prefix of the whole, which LogFile::open keeps as a partial load.
    void outputFailureKeepsPrefix()
    {
        const QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(5000));
        const QByteArray whole = parseToBytes(csv, 4);
        QVERIFY(whole.size() > 100'000);

        LogFixtures::FullDevice full(50'000);
        QDataStream out(&full);
        QCOMPARE(LogOpenError::Code(parseCsvRecords(csv, {}, out, 4)), LogOpenError::IoError);
        QVERIFY(!full.written.isEmpty());
        QVERIFY(whole.startsWith(full.written));

        // Through the whole converter: the header frame, then records.
        const QString file = path(QStringLiteral("prefix.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, {}));
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        LogFixtures::FullDevice temporary(10'000);
        QCOMPARE(convertZippedCsvLog(source, temporary, {}), LogOpenError::IoError);
        const auto *bytes = reinterpret_cast<const uchar *>(temporary.written.constData());
        const HeaderFrameInfo frame = parseHeaderFrame(bytes, bytes + temporary.written.size());
        QCOMPARE(frame.result, LogOpenError::NoError);
        QVERIFY(whole.startsWith(temporary.written.mid(frame.headerEnd - bytes)));
    }

    // Containers that cannot be read give IoError and say why, and nothing is converted: a
    // damaged entry is never shown as good data.
    void unreadableContainers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<QString>("warning");

        QTest::newRow("not a zip")
            << "garbage" << ZipEncryption::None << "qlfloader: failed to open zip, error";
        QTest::newRow("wrong password, traditional")
            << "password" << ZipEncryption::Traditional << "qlfloader: error reading zip entry";
        QTest::newRow("wrong password, AE-2")
            << "password" << ZipEncryption::Aes256 << "qlfloader: error reading zip entry";
        QTest::newRow("wrong password, AE-1")
            << "password" << ZipEncryption::Aes256Ae1 << "qlfloader: error reading zip entry";
        QTest::newRow("checksum mismatch, plain")
            << "flip" << ZipEncryption::None << "qlfloader: error reading zip entry";
        QTest::newRow("checksum mismatch, traditional")
            << "flip" << ZipEncryption::Traditional << "qlfloader: error reading zip entry";
        // AE-2 has no CRC: the authentication code alone must catch a changed byte.
        QTest::newRow("authentication mismatch, AE-2")
            << "flip" << ZipEncryption::Aes256 << "qlfloader: error reading zip entry";
        QTest::newRow("authentication code changed, AE-2")
            << "flip code" << ZipEncryption::Aes256 << "qlfloader: error reading zip entry";
        QTest::newRow("authentication mismatch, AE-1")
            << "flip" << ZipEncryption::Aes256Ae1 << "qlfloader: error reading zip entry";
        // The check byte is the time's when the header says a data descriptor follows, the
        // CRC's otherwise; one that fits only the other rule is a wrong password.
        QTest::newRow("check byte of the other form, traditional")
            << "descriptor flag" << ZipEncryption::Traditional
            << "qlfloader: error reading zip entry";
        QTest::newRow("declared size of 4 GB")
            << "huge size" << ZipEncryption::Traditional << "qlfloader: zip entry too large, limit";
        QTest::newRow("declared size smaller than the entry")
            << "small size" << ZipEncryption::None << "qlfloader: error reading zip entry";
    }

    void unreadableContainers()
    {
        QFETCH(QString, fault);
        QFETCH(ZipEncryption, encryption);
        QFETCH(QString, warning);

        QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(2000));
        const QString file = path(QStringLiteral("broken.qlf"));
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = false; // the text lies in the file as it is, to be damaged
        if (fault == QLatin1String("password"))
            options.password = "not the password";
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
        QByteArray bytes = readFile(file);
        // The writer takes the check byte from the clock (the high byte of the time); where it
        // happens to be the CRC's as well, the other rule accepts it too: the text then gets a
        // row more.
        for (int tries = 0;
             fault == QLatin1String("descriptor flag") && tries < 4 && bytes[11] == bytes[17];
             ++tries) {
            csv.append("9,1\n");
            QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
            bytes = readFile(file);
        }
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        if (fault == QLatin1String("garbage")) {
            bytes = QByteArray("PK\x03\x04 and nothing of a zip after it");
        } else if (fault == QLatin1String("flip")) {
            const qsizetype at = central / 2;
            bytes[at] = char(bytes[at] ^ 0x01);
        } else if (fault == QLatin1String("descriptor flag")) {
            QVERIFY(bytes[6] & 0x08);
            bytes[6] = char(bytes[6] & ~0x08);
            bytes[central + 8] = char(bytes[central + 8] & ~0x08);
        } else if (fault == QLatin1String("flip code")) {
            // The last of the 10 bytes of the authentication code, just before the directory.
            bytes[central - 1] = char(bytes[central - 1] ^ 0x01);
        } else if (fault.endsWith(QLatin1String("size"))) {
            // The uncompressed size in the local header and in the central directory.
            const quint32 size = fault.startsWith(QLatin1String("huge")) ? 0xFFFF'FFF0u : 100u;
            qToLittleEndian<quint32>(size, bytes.data() + 22);
            qToLittleEndian<quint32>(size, bytes.data() + central + 24);
        }
        QVERIFY(writeFile(file, bytes));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u'^' + QRegularExpression::escape(warning)));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::IoError);
        QVERIFY(!log.isOpen());
    }

    void noEntries()
    {
        // An archive of nothing but its end record. The decoder does not take it for an archive at
        // all; either way nothing is converted.
        const QString file = path(QStringLiteral("empty.qlf"));
        QVERIFY(writeFile(file, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer temporary;
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^qlfloader: (no entries in zip|failed to open zip)"));
        QCOMPARE(convertZippedCsvLog(source, temporary, {}), LogOpenError::IoError);
        QVERIFY(temporary.data().isEmpty());
    }

    // An entry under PKWARE strong encryption (general-purpose flag bit 6) starts with a header
    // no decoder here reads; it is refused before any decoder sees it, leaking nothing.
    void strongEncryptionRefused()
    {
        const QString file = path(QStringLiteral("strong.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(
            file, ZippedCsvWriter::csvText(sessionLikeRecords(500)), {}));
        QByteArray bytes = readFile(file);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        bytes[6] = char(bytes[6] | 0x40);
        bytes[central + 8] = char(bytes[central + 8] | 0x40);
        QVERIFY(writeFile(file, bytes));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^qlfloader: failed to open zip entry.*strong"));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::IoError);
        QVERIFY(!log.isOpen());
    }

    // Opening a zipped CSV log sets nothing aside by a size the archive merely declares, nor
    // scratch space for other formats: buffers grow with the bytes that actually arrive.
    void buffersByNeed_data()
    {
        QTest::addColumn<quint32>("declared"); // forged uncompressed size, 0: as written
        QTest::addColumn<LogOpenError::Code>("result");
        QTest::newRow("small log") << 0u << LogOpenError::NoError;
        QTest::newRow("declares 200 MB, holds 300 kB") << 200'000'000u << LogOpenError::IoError;
    }

    void buffersByNeed()
    {
        QFETCH(quint32, declared);
        QFETCH(LogOpenError::Code, result);
        if (!AllocationWatch::install())
            QSKIP("needs a sanitizer runtime to watch allocations");

        const QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(10'000)).left(300'000);
        const QString file = path(QStringLiteral("byneed.qlf"));
        ZippedCsvOptions options;
        options.compress = false;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
        if (declared != 0) {
            QVERIFY(declareEntrySize(file, declared));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^qlfloader: error reading zip entry"));
        }

        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer temporary;
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        LogOpenError::Code code = LogOpenError::Code(-1);
        const size_t largest = AllocationWatch::largestDuring([&] {
            LogConverter converter;
            ConversionReport report;
            code = converter.convert(source, temporary, {}, report);
        });
        QCOMPARE(code, result);
        QVERIFY2(largest < 4 * 1024 * 1024,
                 qPrintable(QStringLiteral("an allocation of %1 bytes").arg(largest)));
    }

    // The sample-data writer stores WinZip AES as archivers do: AE-2 with a CRC of 0, whose
    // authentication code is the only check, and AE-1 with the CRC. Both read back whole.
    void aesForms_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("compress");
        QTest::newRow("AE-2, deflated") << ZipEncryption::Aes256 << 2 << true;
        QTest::newRow("AE-2, stored") << ZipEncryption::Aes256 << 2 << false;
        QTest::newRow("AE-1, deflated") << ZipEncryption::Aes256Ae1 << 1 << true;
        QTest::newRow("AE-1, stored") << ZipEncryption::Aes256Ae1 << 1 << false;
    }

    void aesForms()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(int, version);
        QFETCH(bool, compress);

        const QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(3000));
        const QString file = path(QStringLiteral("form.qlf"));
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = compress;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));

        const QByteArray bytes = readFile(file);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        // The AES extra field: id 0x9901, size 7, then the version.
        const QByteArray field("\x01\x99\x07\x00", 4);
        const qsizetype localField = bytes.indexOf(field);
        const qsizetype centralField = bytes.indexOf(field, central);
        QVERIFY(localField > 0 && localField < central && centralField > central);
        QCOMPARE(qFromLittleEndian<quint16>(data + localField + 4), quint16(version));
        QCOMPARE(qFromLittleEndian<quint16>(data + centralField + 4), quint16(version));
        const quint32 crc = version == 2
                                ? 0
                                : quint32(crc32(0, reinterpret_cast<const Bytef *>(csv.constData()),
                                                uInt(csv.size())));
        QCOMPARE(qFromLittleEndian<quint32>(data + 14), crc);
        QCOMPARE(qFromLittleEndian<quint32>(data + central + 16), crc);

        ZipReader reader;
        QVERIFY(reader.open(file, defaultZippedCsvPassword()));
        QVERIFY(reader.openEntry());
        QByteArray read;
        QCOMPARE(reader.readEntry(read), ZipReader::ReadResult::Ok);
        QCOMPARE(read, csv);
    }

    // What an entry may expand to is bounded before anything is allocated, and the read stops
    // at the bound even when the archive declares less than the entry holds.
    void extractionLimits_data()
    {
        QTest::addColumn<qint64>("maxSize"); // -1: the default
        QTest::addColumn<qint64>("maxRatio");
        QTest::addColumn<qint64>("slack");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<quint32>("declared"); // forged uncompressed size, 0: as written
        QTest::addColumn<bool>("fits");

        const qint64 ratio = ZipReader::Limits().maxRatio;
        const qint64 slack = ZipReader::Limits().slack;
        QTest::newRow("default limits") << qint64(-1) << ratio << slack << true << 0u << true;
        QTest::newRow("size limit equal to the entry")
            << qint64(300'000) << ratio << slack << true << 0u << true;
        QTest::newRow("size limit a byte short")
            << qint64(299'999) << ratio << slack << true << 0u << false;
        QTest::newRow("expands more than the ratio allows")
            << qint64(-1) << qint64(2) << qint64(0) << true << 0u << false;
        QTest::newRow("declares less than it expands to")
            << qint64(-1) << qint64(2) << qint64(0) << true << 100u << false;
        QTest::newRow("stored at ratio 1")
            << qint64(-1) << qint64(1) << qint64(0) << false << 0u << true;
    }

    void extractionLimits()
    {
        QFETCH(qint64, maxSize);
        QFETCH(qint64, maxRatio);
        QFETCH(qint64, slack);
        QFETCH(bool, compress);
        QFETCH(quint32, declared);
        QFETCH(bool, fits);

        // 300,000 bytes of CSV that deflate shrinks a great deal.
        QByteArray csv = "t,5\n\n";
        while (csv.size() < 300'000)
            csv += "1,1\n";
        csv.truncate(300'000);
        const QString file = path(QStringLiteral("limits.qlf"));
        ZippedCsvOptions options;
        options.compress = compress;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
        if (declared != 0) {
            QVERIFY(declareEntrySize(file, declared));
        }

        ZipReader::Limits limits;
        if (maxSize > 0)
            limits.maxSize = maxSize;
        limits.maxRatio = maxRatio;
        limits.slack = slack;
        ZipReader reader;
        QVERIFY(reader.open(file, defaultZippedCsvPassword()));
        QVERIFY(reader.gotoFirstEntry());
        QVERIFY(reader.openEntry());
        QByteArray data;
        const ZipReader::ReadResult result = reader.readEntry(data, limits);
        QCOMPARE(result, fits ? ZipReader::ReadResult::Ok : ZipReader::ReadResult::TooLarge);
        QCOMPARE(data, fits ? csv : QByteArray());
    }

    // The password comes from the settings; unset, every existing file still opens.
    void passwordSetting()
    {
        QCOMPARE(zippedCsvPassword(), defaultZippedCsvPassword());
        QCOMPARE(defaultZippedCsvPassword().size(), 64);

        const QByteArray csv = ZippedCsvWriter::csvText(series(A, 0, 1000, 3000, 1.0));
        const QString standard = path(QStringLiteral("standard.qlf"));
        const QString own = path(QStringLiteral("own.qlf"));
        // AES: a wrong password is caught at once, where the traditional check lets one in 256
        // through to fail only when the entry is read.
        ZippedCsvOptions standardOptions;
        standardOptions.encryption = ZipEncryption::Aes256;
        QVERIFY(ZippedCsvWriter::writeArchive(standard, csv, standardOptions));
        ZippedCsvOptions options;
        options.encryption = ZipEncryption::Aes256;
        options.password = "Ünïcode and spaces";
        QVERIFY(ZippedCsvWriter::writeArchive(own, csv, options));

        QSettings().setValue(QLatin1String(zippedCsvPasswordKey),
                             QString::fromUtf8(options.password));
        QCOMPARE(zippedCsvPassword(), options.password);
        {
            LogFile log;
            QCOMPARE(log.open(own), LogOpenError::NoError);
        }
        {
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    "^qlfloader: (failed to open zip entry|error reading zip entry)"));
            LogFile log;
            QCOMPARE(log.open(standard), LogOpenError::IoError);
        }
        QSettings().remove(QLatin1String(zippedCsvPasswordKey));
        LogFile log;
        QCOMPARE(log.open(standard), LogOpenError::NoError);
    }

    // An empty password setting cannot open any log: the built-in one stands in, with a
    // warning that names the setting.
    void emptyPasswordSetting()
    {
        const QByteArray csv = ZippedCsvWriter::csvText(series(A, 0, 1000, 3000, 1.0));
        const QString standard = path(QStringLiteral("standard-empty-setting.qlf"));
        ZippedCsvOptions options;
        options.encryption = ZipEncryption::Aes256;
        QVERIFY(ZippedCsvWriter::writeArchive(standard, csv, options));

        QSettings().setValue(QLatin1String(zippedCsvPasswordKey), QString());
        const QString warning =
            QStringLiteral("qlfloader: the setting formats/qlfPassword is empty; the built-in "
                           "password is used");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(zippedCsvPassword(), defaultZippedCsvPassword());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        LogFile log;
        QCOMPARE(log.open(standard), LogOpenError::NoError);
    }

    // The legacy-id map given to LogFile::open reaches the column ids.
    void legacyIdsThroughOpen()
    {
        QList<LogMessage> records;
        for (int i = 0; i < 3000; ++i) {
            records.append(LogMessage(1000.0 * i, 5, i));
            records.append(LogMessage(1000.0 * i, 6, -i));
        }
        const QString file = path(QStringLiteral("legacy.qlf"));
        QVERIFY(ZippedCsvWriter::writeRecords(file, records));
        LogFile log;
        QCOMPARE(log.open(file, LegacyIdMap{{5, A}}), LogOpenError::NoError);
        QCOMPARE(log.channelIds(), (QList<TorvakId>{6, A}));
    }

    // Through LogFile::open, a container whose CSV gives no records has only its header.
    void noRecords()
    {
        const QString file = path(QStringLiteral("norecords.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(file, "Time,5\nunits\n", {}));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoRecords);
    }

    // An entry the directory marks as something other than a file (here a folder) holds no
    // bytes for the archive library, whatever follows its header; nor for the loader.
    void entryThatIsNoFile()
    {
        const QString file = path(QStringLiteral("folder.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(
            file, ZippedCsvWriter::csvText(sessionLikeRecords(500)), {}));
        QByteArray bytes = readFile(file);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        QCOMPARE(quint8(bytes[central + 5]), quint8(3)); // made on Unix: the mode is looked at
        qToLittleEndian<quint16>(0040755, bytes.data() + central + 40);
        QVERIFY(writeFile(file, bytes));

        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoRecords);
    }

    // The rows after a value's last change still hold it: the log runs to the file's last row,
    // and every channel's value there is the one the file gives, also when nothing changes at
    // the end (the car parked with logging on) or ever.
    void lastRowsKept_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<quint64>("first"); // µs
        QTest::addColumn<quint64>("last");
        QTest::addColumn<QString>("atEnd"); // "id value" of each channel's last record

        QTest::newRow("values constant in the last rows")
            << QByteArray("t,5,6\nunits\n1,1,2\n2,1,3\n3,1,3\n4,1,3\n") << quint64(1'000'000)
            << quint64(4'000'000) << "5 1\n6 3";
        QTest::newRow("every value constant throughout")
            << QByteArray("t,5\nunits\n10,7\n11,7\n12,7\n") << quint64(10'000'000)
            << quint64(12'000'000) << "5 7";
        QTest::newRow("a slow channel whose cells are empty after its last sample")
            << QByteArray("t,5,6\r\nunits\r\n1,1,9\r\n2,2,\r\n3,3,\r\n") << quint64(1'000'000)
            << quint64(3'000'000) << "5 3\n6 9";
    }

    void lastRowsKept()
    {
        QFETCH(QByteArray, csv);
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(QString, atEnd);

        const QString file = path(QStringLiteral("last-rows.qlf"));
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, {}));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::NoError);
        QCOMPARE(log.firstRecordTimestamp(), first);
        QCOMPARE(log.lastRecordTimestamp(), last);
        QMap<quint32, LogMessage> lastOfChannel;
        for (const LogMessage &m : LogFixtures::walk(log))
            lastOfChannel.insert(m.id(), m);
        QStringList got;
        for (const LogMessage &m : std::as_const(lastOfChannel)) {
            QCOMPARE(quint64(m.time()), last);
            got << QStringLiteral("%1 %2").arg(m.id()).arg(shortest(m.value()));
        }
        QCOMPARE(got.join(QLatin1Char('\n')), atEnd);
    }

    // An archive whose directory and local header describe the first entry apart is damaged in
    // one of them. Which record to believe is the archive library's call, and the loader, which
    // reads local headers itself, leaves such an archive to it: the same archive gives the same
    // answer either way, and a header whose CRC was lost (zero) no longer refuses a sound entry.
    void headersThatDisagree_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<bool>("opens");

        QTest::newRow("directory's CRC, deflated")
            << "directory crc" << ZipEncryption::None << true << true;
        QTest::newRow("directory's CRC, stored, traditional")
            << "directory crc" << ZipEncryption::Traditional << false << true;
        QTest::newRow("header's CRC, deflated")
            << "header crc" << ZipEncryption::None << true << false;
        QTest::newRow("header's CRC, stored, traditional")
            << "header crc" << ZipEncryption::Traditional << false << false;
        QTest::newRow("header's CRC zero, deflated")
            << "header crc zero" << ZipEncryption::None << true << true;
        QTest::newRow("header's CRC zero, stored")
            << "header crc zero" << ZipEncryption::None << false << true;
    }

    void headersThatDisagree()
    {
        QFETCH(QString, field);
        QFETCH(ZipEncryption, encryption);
        QFETCH(bool, compress);
        QFETCH(bool, opens);

        const QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(3000));
        const QString file = path(QStringLiteral("disagree.qlf"));
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = compress;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
        QByteArray bytes = readFile(file);
        QBuffer intact(&bytes);
        QVERIFY(intact.open(QIODevice::ReadOnly));
        QBuffer expected;
        QVERIFY(expected.open(QIODevice::WriteOnly));
        QCOMPARE(convertZippedCsvLog(intact, expected, {}, 3), LogOpenError::NoError);

        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        if (field == QLatin1String("header crc zero")) {
            qToLittleEndian<quint32>(0, bytes.data() + 14);
        } else {
            const qsizetype at = field == QLatin1String("directory crc") ? central + 16 : 14;
            bytes[at] = char(bytes[at] ^ 0x01);
        }
        QBuffer damaged(&bytes);
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QBuffer converted;
        QVERIFY(converted.open(QIODevice::WriteOnly));
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^qlfloader: error reading zip entry"));
        const LogOpenError::Code code = convertZippedCsvLog(damaged, converted, {}, 3);
        QCOMPARE(code, opens ? LogOpenError::NoError : LogOpenError::IoError);
        if (opens)
            QCOMPARE(converted.data(), expected.data());
    }

    // Every kind of entry, read by the loader itself or by the archive library, gives the records
    // of the in-memory parse of its text, into a file through the mapping and into any other
    // device, whatever the number of threads; also with lines longer than the pieces the text is
    // cut into, and line ends split between pieces.
    void streamedLoads_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("shape");

        const struct
        {
            const char *name;
            ZipEncryption encryption;
            bool compress;
        } kinds[] = {
            {"traditional, deflated", ZipEncryption::Traditional, true},
            {"traditional, stored", ZipEncryption::Traditional, false},
            {"plain, deflated", ZipEncryption::None, true},
            {"plain, stored", ZipEncryption::None, false},
            {"AES-256, deflated", ZipEncryption::Aes256, true},
        };
        for (const auto &kind : kinds) {
            for (const char *shape : {"session", "long lines", "CRLF"})
                QTest::addRow("%s, %s", kind.name, shape)
                    << kind.encryption << kind.compress << QString::fromLatin1(shape);
        }
    }

    void streamedLoads()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(bool, compress);
        QFETCH(QString, shape);

        QByteArray csv;
        if (shape == QLatin1String("long lines")) {
            // A header row and data rows each longer than a piece: columns 5 and 6 with two
            // and a half million ignored columns between them.
            const QByteArray gap(2'500'000, ',');
            csv = "t,5" + gap + ",6\nunits\n";
            for (int row = 1; row <= 3; ++row)
                csv += QByteArray::number(row) + ',' + QByteArray::number(row % 2) + gap + ',' +
                       QByteArray::number(row * 10) + '\n';
        } else {
            csv = ZippedCsvWriter::csvText(sessionLikeRecords(200'000));
            if (shape == QLatin1String("CRLF"))
                csv.replace("\n", "\r\n");
        }
        const QByteArray expected = parseToBytes(csv, 2);
        QVERIFY(!expected.isEmpty());

        const QString file = path(QStringLiteral("streamed.qlf"));
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = compress;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));

        for (int threads : {1, 8}) {
            QFile source(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QTemporaryFile temporary(m_dir.filePath(QStringLiteral("converted-XXXXXX")));
            QVERIFY(temporary.open());
            QCOMPARE(convertZippedCsvLog(source, temporary, {}, threads), LogOpenError::NoError);
            QCOMPARE(temporary.pos(), temporary.size());
            QVERIFY(temporary.seek(0));
            const QByteArray converted = temporary.readAll();
            const auto *bytes = reinterpret_cast<const uchar *>(converted.constData());
            const HeaderFrameInfo frame = parseHeaderFrame(bytes, bytes + converted.size());
            QCOMPARE(frame.result, LogOpenError::NoError);
            const QByteArray records = converted.mid(frame.headerEnd - bytes);
            if (records != expected)
                QFAIL(qPrintable(QStringLiteral("%1 threads: %2")
                                     .arg(threads)
                                     .arg(firstDifference(records, expected))));
        }
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer temporary;
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        QCOMPARE(convertZippedCsvLog(source, temporary, {}, 3), LogOpenError::NoError);
        QVERIFY(temporary.data().endsWith(expected));
    }

    // An entry that fails its check at the very end of its text, after most of its records
    // went into the output, leaves the output as it was: the records are taken back.
    void lateDamageTakesRecordsBack_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<bool>("compress");
        QTest::newRow("traditional, deflated") << ZipEncryption::Traditional << true;
        QTest::newRow("traditional, stored") << ZipEncryption::Traditional << false;
        QTest::newRow("plain, stored") << ZipEncryption::None << false;
        QTest::newRow("AES-256, stored") << ZipEncryption::Aes256 << false;
    }

    void lateDamageTakesRecordsBack()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(bool, compress);

        const QByteArray csv = ZippedCsvWriter::csvText(sessionLikeRecords(200'000));
        const QString file = path(QStringLiteral("late.qlf"));
        ZippedCsvOptions options;
        options.encryption = encryption;
        options.compress = compress;
        QVERIFY(ZippedCsvWriter::writeArchive(file, csv, options));
        QByteArray bytes = readFile(file);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 1000);
        // Inside the last line of the text (before the data descriptor or the authentication
        // code that may follow it).
        bytes[central - 40] = char(bytes[central - 40] ^ 0x20);
        QVERIFY(writeFile(file, bytes));

        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QTemporaryFile temporary(m_dir.filePath(QStringLiteral("converted-XXXXXX")));
        QVERIFY(temporary.open());
        QCOMPARE(temporary.write("kept"), qint64(4));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^qlfloader: error reading zip entry"));
        QCOMPARE(convertZippedCsvLog(source, temporary, {}, 4), LogOpenError::IoError);
        QVERIFY(temporary.seek(0));
        QCOMPARE(temporary.readAll(), QByteArray("kept"));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^qlfloader: error reading zip entry"));
        LogFile log;
        QCOMPARE(log.open(file), LogOpenError::IoError);
    }

    // The loader reads only entries whose local header it understands whole and whose every
    // field fits the archive; anything else is left to the archive library.
    void localHeader_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable");
        QTest::newRow("stored, plain") << "" << true;
        QTest::newRow("deflated, traditional") << "deflate encrypt" << true;
        QTest::newRow("data descriptor with its fields stated") << "descriptor" << true;
        QTest::newRow("data descriptor, CRC left to it") << "descriptor nocrc" << false;
        QTest::newRow("data descriptor, sizes left to it") << "descriptor nosize" << false;
        QTest::newRow("WinZip AES") << "aes" << false;
        QTest::newRow("bzip2") << "bzip2" << false;
        QTest::newRow("strong encryption") << "strong" << false;
        QTest::newRow("ZIP64 sizes") << "zip64" << false;
        QTest::newRow("not a local header") << "signature" << false;
        QTest::newRow("cut inside the fixed part") << "cut fixed" << false;
        QTest::newRow("name past the bytes at hand") << "long name" << false;
        QTest::newRow("data past the archive") << "large compressed" << false;
        QTest::newRow("stored sizes that differ") << "stored mismatch" << false;
        QTest::newRow("encrypted, shorter than its header") << "encrypt tiny" << false;
    }

    void localHeader()
    {
        QFETCH(QString, change);
        QFETCH(bool, usable);

        const QStringList changes = change.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        auto has = [&](const char *word) {
            return changes.contains(QLatin1String(word));
        };
        quint16 flags = 0, method = ZipLocalEntry::stored;
        quint32 crc = 0x12345678, compressed = 100, uncompressed = 100;
        if (has("deflate"))
            method = ZipLocalEntry::deflated, uncompressed = 300;
        if (has("encrypt"))
            flags |= 1, compressed += 12;
        if (has("descriptor"))
            flags |= 8;
        if (has("nocrc"))
            crc = 0;
        if (has("nosize"))
            compressed = uncompressed = 0;
        if (has("aes"))
            flags |= 1, method = 99;
        if (has("bzip2"))
            method = 12;
        if (has("strong"))
            flags |= 0x41;
        if (has("zip64"))
            compressed = uncompressed = 0xffffffff;
        if (has("large"))
            compressed = 10'000;
        if (has("mismatch"))
            uncompressed = 99;
        if (has("tiny"))
            flags |= 1, compressed = 11, method = ZipLocalEntry::deflated;
        const QByteArray name = has("long") ? QByteArray(40, 'n') : QByteArray("log.csv");

        QByteArray header(30, '\0');
        auto *h = reinterpret_cast<uchar *>(header.data());
        qToLittleEndian<quint32>(has("signature") ? 0x02014b50 : 0x04034b50, h);
        qToLittleEndian<quint16>(20, h + 4);
        qToLittleEndian<quint16>(flags, h + 6);
        qToLittleEndian<quint16>(method, h + 8);
        qToLittleEndian<quint16>(0x6627, h + 10);
        qToLittleEndian<quint32>(crc, h + 14);
        qToLittleEndian<quint32>(compressed, h + 18);
        qToLittleEndian<quint32>(uncompressed, h + 22);
        qToLittleEndian<quint16>(quint16(name.size()), h + 26);
        QByteArray archive = header + name + QByteArray(qsizetype(compressed % 1000), 'x');
        archive += QByteArray(100, 'c'); // as if a directory followed
        QByteArrayView atHand(archive);
        if (has("cut"))
            atHand = atHand.first(29);
        if (has("long"))
            atHand = atHand.first(40);

        const ZipLocalEntry entry = ZipLocalEntry::parse(atHand, archive.size());
        QCOMPARE(entry.usable, usable);
        if (usable) {
            QCOMPARE(entry.dataOffset, 30 + name.size());
            QCOMPARE(entry.compressedSize, qint64(compressed));
            QCOMPARE(entry.uncompressedSize, qint64(uncompressed));
            QCOMPARE(entry.crc, crc);
            QCOMPARE(entry.encrypted, bool(flags & 1));
        }
    }

private:
    static QList<LogMessage> series(quint32 id, double start, double spacing, int count,
                                    double step)
    {
        QList<LogMessage> list;
        for (int i = 0; i < count; ++i)
            list.append(LogMessage(start + i * spacing, id, i * step));
        return list;
    }

    // Zeros that change sign without changing value, then a change: the hold record keeps
    // the sign the value had when it was first written.
    static QList<LogMessage> signedZeros(int rows)
    {
        QList<LogMessage> list;
        for (int i = 0; i < rows; ++i) {
            const bool late = i >= rows / 3;
            list.append(LogMessage(1000.0 * (i + 1), A, late ? -0.0 : 0.0));
            list.append(LogMessage(1000.0 * (i + 1), B, late ? 0.0 : -0.0));
        }
        list.append(LogMessage(1000.0 * (rows + 1), A, 5));
        list.append(LogMessage(1000.0 * (rows + 1), B, 6));
        return list;
    }

    // Two channels whose values come back again and again: 1,2,1,2 and 5,5,6,6.
    static QList<LogMessage> alternating(int rows)
    {
        QList<LogMessage> list;
        for (int i = 0; i < rows; ++i) {
            list.append(LogMessage(1000.0 * (i + 1), A, 1 + i % 2));
            list.append(LogMessage(1000.0 * (i + 1), B, 5 + (i / 2) % 2));
        }
        return list;
    }
};

QTEST_GUILESS_MAIN(TestZippedCsvLog)
#include "tst_zippedcsvlog.moc"
