/*
 * Checks the process counters twice: the parser of the kernel's status text against fixed input,
 * and the live counters against the test process itself. The parser rows pin which lines count,
 * the accepted unit and the limits of 64-bit byte values. The live tests cannot know exact
 * figures, so they take a reading, use memory or processor time, and compare a second reading with
 * the first.
 */
#include "platform/processcounters.h"

#include <QTest>

#include <cstring>
#include <memory>

// QTest data tables need a metatype for a column type, both in addColumn and in QFETCH.
Q_DECLARE_METATYPE(std::optional<platform::ProcessMemory>)

class TestProcessCounters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseProcStatus_data()
    {
        using Memory = std::optional<platform::ProcessMemory>;
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<Memory>("expected");

        // The expected pair is the working set, then the private bytes. Private is RssAnon plus
        // VmSwap: 102400 + 2048 = 104448 kB. VmPeak and RssFile must not enter either figure.
        QTest::newRow("kernel layout") << QByteArray("Name:\tquintrel\n"
                                                     "VmPeak:\t  901234 kB\n"
                                                     "VmRSS:\t  204800 kB\n"
                                                     "RssAnon:\t  102400 kB\n"
                                                     "RssFile:\t   98304 kB\n"
                                                     "VmSwap:\t    2048 kB\n"
                                                     "Threads:\t7\n")
                                       << Memory({204800ull * 1024, 104448ull * 1024});
        // A missing VmSwap line counts as zero, so private is RssAnon alone: 4 * 1024 = 4096.
        QTest::newRow("no swap line")
            << QByteArray("VmRSS:\t10 kB\nRssAnon:\t4 kB\n") << Memory({10240, 4096});
        QTest::newRow("no final newline")
            << QByteArray("RssAnon: 1 kB\nVmRSS: 2 kB") << Memory({2048, 1024});
        QTest::newRow("similar names are not taken")
            << QByteArray("VmRSSMax:\t99 kB\nVmRSS:\t3 kB\nXRssAnon:\t99 kB\nRssAnon:\t1 kB\n")
            << Memory({3072, 1024});
        // 18014398509481983 is 2^54 - 1. Times 1024 it gives 2^64 - 1024, the largest whole number
        // of kB that still fits in 64 bits.
        QTest::newRow("largest value") << QByteArray("VmRSS: 18014398509481983 kB\nRssAnon: 0 kB\n")
                                       << Memory({18014398509481983ull * 1024, 0});

        QTest::newRow("empty") << QByteArray() << Memory();
        QTest::newRow("no RssAnon (old kernel)") << QByteArray("VmRSS:\t10 kB\n") << Memory();
        QTest::newRow("no VmRSS") << QByteArray("RssAnon:\t10 kB\n") << Memory();
        QTest::newRow("other unit") << QByteArray("VmRSS:\t10 MB\nRssAnon:\t4 kB\n") << Memory();
        QTest::newRow("not a number")
            << QByteArray("VmRSS:\tlots kB\nRssAnon:\t4 kB\n") << Memory();
        QTest::newRow("negative") << QByteArray("VmRSS:\t-10 kB\nRssAnon:\t4 kB\n") << Memory();
        // One kB more is 2^54 * 1024 = 2^64, which would wrap to 0 bytes if the multiplication
        // went unchecked.
        QTest::newRow("overflows in bytes")
            << QByteArray("VmRSS: 18014398509481984 kB\nRssAnon: 1 kB\n") << Memory();
        // RssAnon and VmSwap each fit in 64 bits as bytes; only their sum does not, so the
        // addition needs its own check.
        QTest::newRow("sum overflows")
            << QByteArray(
                   "VmRSS: 1 kB\nRssAnon: 18014398509481983 kB\nVmSwap: 18014398509481983 kB\n")
            << Memory();
        // Unlike VmRSS and RssAnon, an unreadable VmSwap does not reject the whole text; it is
        // treated like a missing line.
        QTest::newRow("bad swap line")
            << QByteArray("VmRSS: 1 kB\nRssAnon: 1 kB\nVmSwap: x kB\n") << Memory({1024, 1024});
    }

    void parseProcStatus()
    {
        using Memory = std::optional<platform::ProcessMemory>;
        QFETCH(QByteArray, status);
        QFETCH(Memory, expected);
        const Memory memory = platform::parseProcStatus(status);
        // Must come before the field checks: QCOMPARE leaves the function on a mismatch, so memory
        // is dereferenced below only when it holds a value.
        QCOMPARE(memory.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(memory->workingSetBytes, expected->workingSetBytes);
            QCOMPARE(memory->privateBytes, expected->privateBytes);
        }
    }

    void memoryOfThisProcess()
    {
        const auto counters = platform::systemProcessCounters();
        const auto before = counters->memory();
        QVERIFY(before);
        QVERIFY(before->workingSetBytes > 0);
        QVERIFY(before->privateBytes > 0);

        // Memory written to is private and resident.
        constexpr std::size_t size = 64u << 20;
        const std::unique_ptr<char[]> block(new char[size]);
        // Writing to the block makes its pages resident; new char[size] alone leaves them
        // uninitialised and possibly without physical memory.
        std::memset(block.get(), 1, size);
        const auto after = counters->memory();
        QVERIFY(after);
        // Half of the 64 MiB is enough, which leaves 32 MiB of slack for other memory the process
        // gives back between the two readings.
        QVERIFY2(after->privateBytes >= before->privateBytes + size / 2,
                 qPrintable(QString::number(after->privateBytes - before->privateBytes)));
        QVERIFY(after->workingSetBytes >= before->workingSetBytes + size / 2);
        // Uses the block after the second reading, so that the writes to it are not without
        // effect.
        QCOMPARE(block[size - 1], char(1));
    }

    void timesOfThisProcess()
    {
        const auto counters = platform::systemProcessCounters();
        const platform::ProcessTimes first = counters->times();
        QVERIFY(first.clockNs > 0);
        // Spin until the processor time the kernel accounts to us moves on.
        platform::ProcessTimes later = first;
        // volatile keeps the compiler from removing the spinning loop.
        volatile std::uint64_t sink = 0;
        // The bound on the rounds makes counters that never advance fail the check below instead
        // of hanging the test.
        for (int round = 0;
             round < 100000 && later.userNs + later.kernelNs == first.userNs + first.kernelNs;
             ++round) {
            for (int i = 0; i < 100000; ++i)
                sink = sink + i;
            later = counters->times();
        }
        // Only the sum has to grow, because the time spent may be booked as user or as kernel
        // time. Neither part may go backwards.
        QVERIFY(later.userNs + later.kernelNs > first.userNs + first.kernelNs);
        QVERIFY(later.userNs >= first.userNs);
        QVERIFY(later.kernelNs >= first.kernelNs);
        QVERIFY(later.clockNs > first.clockNs);
    }
};

QTEST_APPLESS_MAIN(TestProcessCounters)
#include "tst_processcounters.moc"
