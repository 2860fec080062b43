/*
 * Checks the presenter that turns process counters into a processor load in percent and memory
 * figures in whole MB. Most tests give it fake counters, change their figures and call its update
 * slot directly, so no test waits for the timer. The load comes from the difference between two
 * readings, so the order matters: construct the presenter, advance the counters, then refresh.
 * Signals are counted as well as values, since an unchanged figure must stay silent. The last test
 * uses the shared instance with its real timer and counters.
 */
#include "presenter/processpresenter.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Nanoseconds, the unit of the clock and processor times.
constexpr std::uint64_t second = 1000000000;
constexpr std::uint64_t mebibyte = 1048576;

// Counters whose figures the test sets before each refresh.
class FakeCounters : public platform::ProcessCounters
{
public:
    platform::ProcessTimes times() const override { return nowTimes; }
    std::optional<platform::ProcessMemory> memory() const override { return nowMemory; }

    // The totals start above zero, so a presenter that measured from zero instead of from its
    // first reading would give a wrong load.
    platform::ProcessTimes nowTimes{5 * second, 2 * second, 3 * second};
    std::optional<platform::ProcessMemory> nowMemory;
};

void refresh(ProcessPresenter &presenter)
{
    // Called by name, so the slot need not be public. invokeMethod returns false if no such slot
    // exists.
    QVERIFY(QMetaObject::invokeMethod(&presenter, "update"));
}

} // namespace

// Lets the optional be a column of the memory table.
Q_DECLARE_METATYPE(std::optional<platform::ProcessMemory>)

class TestProcessPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAtZeroAndRefreshesEverySecond()
    {
        auto counters = std::make_shared<FakeCounters>();
        counters->nowMemory = platform::ProcessMemory{300 * mebibyte, 200 * mebibyte};
        ProcessPresenter presenter(counters);
        // The counters already offer memory figures here, yet all three values stay 0 until the
        // first refresh.
        QCOMPARE(presenter.cpuUsage(), 0.0);
        QCOMPARE(presenter.physicalMemUsageMB(), 0.0);
        QCOMPARE(presenter.reservedMemUsageMB(), 0.0);
        const QTimer *timer = presenter.findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(!timer->isSingleShot());

        // Read-only for QML.
        const QMetaObject *mo = presenter.metaObject();
        for (const char *name : {"cpuUsage", "physicalMemUsageMB", "reservedMemUsageMB"}) {
            const QMetaProperty property = mo->property(mo->indexOfProperty(name));
            // indexOfProperty gives -1 for an unknown name, which leads to an invalid property, so
            // a renamed one fails here with its name shown.
            QVERIFY2(property.isValid() && !property.isWritable(), name);
            QVERIFY(property.hasNotifySignal());
        }
    }

    void cpuUsage_data()
    {
        QTest::addColumn<std::uint64_t>("elapsedNs");
        QTest::addColumn<std::uint64_t>("kernelNs");
        QTest::addColumn<std::uint64_t>("userNs");
        QTest::addColumn<double>("expected");
        // Kernel and user time add up: 0.1 s + 0.15 s = 0.25 s within 1 s, which is 25 %.
        QTest::newRow("quarter of one processor")
            << second << second / 10 << 3 * second / 20 << 25.0;
        // The load is not divided by the number of processors, so it may exceed 100: 0.5 s + 1 s
        // within 1 s gives 150.
        QTest::newRow("one and a half processors") << second << second / 2 << second << 150.0;
        QTest::newRow("idle") << second << std::uint64_t(0) << std::uint64_t(0) << 0.0;
        QTest::newRow("one decimal") << 3 * second << std::uint64_t(0) << second << 33.3;
        // Halves of a tenth round away from zero, not to even.
        QTest::newRow("0.05 rounds up") << 2000 * second << std::uint64_t(0) << second << 0.1;
        // 5 s within 2000 s is 0.25 %. Rounding to even would give 0.2 instead of 0.3.
        QTest::newRow("0.25 rounds up") << 2000 * second << 2 * second << 3 * second << 0.3;
        QTest::newRow("half a second") << second / 2 << second / 4 << std::uint64_t(0) << 50.0;
    }

    void cpuUsage()
    {
        QFETCH(std::uint64_t, elapsedNs);
        QFETCH(std::uint64_t, kernelNs);
        QFETCH(std::uint64_t, userNs);
        QFETCH(double, expected);
        auto counters = std::make_shared<FakeCounters>();
        ProcessPresenter presenter(counters);
        QSignalSpy spy(&presenter, &ProcessPresenter::cpuUsageChanged);
        // Advanced only after construction, because the presenter has taken its baseline by then.
        counters->nowTimes.clockNs += elapsedNs;
        counters->nowTimes.kernelNs += kernelNs;
        counters->nowTimes.userNs += userNs;
        refresh(presenter);
        QCOMPARE(presenter.cpuUsage(), expected);
        // The figure starts at 0, so an idle result changes nothing and sends no signal.
        QCOMPARE(spy.count(), expected == 0.0 ? 0 : 1);
    }

    void eachRefreshMeasuresFromThePreviousOne()
    {
        auto counters = std::make_shared<FakeCounters>();
        ProcessPresenter presenter(counters);
        QSignalSpy spy(&presenter, &ProcessPresenter::cpuUsageChanged);
        counters->nowTimes.clockNs += second;
        counters->nowTimes.userNs += second / 4;
        refresh(presenter);
        counters->nowTimes.clockNs += second;
        counters->nowTimes.userNs += second / 4;
        refresh(presenter); // same load: no signal
        counters->nowTimes.clockNs += second;
        counters->nowTimes.kernelNs += second;
        counters->nowTimes.userNs += second / 2;
        // Since the previous refresh 1.5 s were used within 1 s, hence 150. Measured from
        // construction it would be 2 s within 3 s, about 66.7.
        refresh(presenter);
        // Three refreshes but two signals, for 0 to 25 and 25 to 150.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toDouble(), 25.0);
        QCOMPARE(spy.at(1).at(0).toDouble(), 150.0);
    }

    // Without elapsed time there is no load to compute: the figure stays, nothing divides by
    // zero, and the next refresh measures from the old baseline.
    void refreshWithinOneClockTickKeepsTheFigure()
    {
        auto counters = std::make_shared<FakeCounters>();
        ProcessPresenter presenter(counters);
        counters->nowTimes.clockNs += second;
        counters->nowTimes.userNs += second / 2;
        refresh(presenter);
        QCOMPARE(presenter.cpuUsage(), 50.0);

        QSignalSpy spy(&presenter, &ProcessPresenter::cpuUsageChanged);
        // Processor time moves while the clock stands still; this 0.1 s must not be lost.
        counters->nowTimes.userNs += second / 10;
        refresh(presenter);
        QCOMPARE(presenter.cpuUsage(), 50.0);
        QCOMPARE(spy.count(), 0);

        counters->nowTimes.clockNs += second;
        refresh(presenter);
        // The 0.1 s from the skipped refresh now counts against 1 s, giving 10. Had that refresh
        // moved the baseline, the result would be 0.
        QCOMPARE(presenter.cpuUsage(), 10.0);
        QCOMPARE(spy.count(), 1);
    }

    void memory_data()
    {
        using Memory = std::optional<platform::ProcessMemory>;
        QTest::addColumn<Memory>("memory");
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("reserved");
        QTest::newRow("whole mebibytes")
            << Memory({300 * mebibyte, 200 * mebibyte}) << 300.0 << 200.0;
        // 0.5 MB becomes 1 and 2.5 MB becomes 3; rounding to even would give 0 and 2.
        QTest::newRow("halves round up") << Memory({mebibyte / 2, 5 * mebibyte / 2}) << 1.0 << 3.0;
        // One byte below half a mebibyte gives 0, and one byte above 10 MB still gives 10.
        QTest::newRow("below half rounds down")
            << Memory({mebibyte / 2 - 1, 10 * mebibyte + 1}) << 0.0 << 10.0;
        QTest::newRow("unreadable") << Memory() << 0.0 << 0.0;
    }

    void memory()
    {
        using Memory = std::optional<platform::ProcessMemory>;
        QFETCH(Memory, memory);
        QFETCH(double, physical);
        QFETCH(double, reserved);
        auto counters = std::make_shared<FakeCounters>();
        ProcessPresenter presenter(counters);
        counters->nowMemory = memory;
        refresh(presenter);
        QCOMPARE(presenter.physicalMemUsageMB(), physical);
        QCOMPARE(presenter.reservedMemUsageMB(), reserved);
    }

    void unreadableMemoryFallsBackToZero()
    {
        auto counters = std::make_shared<FakeCounters>();
        counters->nowMemory = platform::ProcessMemory{40 * mebibyte, 30 * mebibyte};
        ProcessPresenter presenter(counters);
        // Brings the figures to 40 and 30 before the spies exist, so the drop to 0 is the first
        // change they see.
        refresh(presenter);
        QSignalSpy physical(&presenter, &ProcessPresenter::physicalMemUsageMBChanged);
        QSignalSpy reserved(&presenter, &ProcessPresenter::reservedMemUsageMBChanged);
        counters->nowMemory.reset();
        refresh(presenter);
        QCOMPARE(physical.count(), 1);
        QCOMPARE(physical.at(0).at(0).toDouble(), 0.0);
        QCOMPARE(reserved.count(), 1);
        QCOMPARE(reserved.at(0).at(0).toDouble(), 0.0);
        // The figures are already 0, so a second failed reading must not signal again.
        refresh(presenter);
        QCOMPARE(physical.count(), 1);
        QCOMPARE(reserved.count(), 1);
    }

    void timerRefreshesFromTheSystem()
    {
        ProcessPresenter *presenter = ProcessPresenter::instance();
        QCOMPARE(ProcessPresenter::instance(), presenter);
        // Without a parent, no other QObject deletes the shared instance along with itself.
        QVERIFY(!presenter->parent());
        // The working set of a running process is never empty.
        QSignalSpy spy(presenter, &ProcessPresenter::physicalMemUsageMBChanged);
        // The wait runs the event loop that the timer needs. A tick is due after 1 s, and the
        // first one lifts the figure from 0, so 5 s leaves room for a slow machine.
        QVERIFY(spy.wait(5000));
        QVERIFY(presenter->physicalMemUsageMB() > 0);
        QVERIFY(presenter->cpuUsage() >= 0);
    }
};

// Creates a QCoreApplication, which the timer test needs for its event loop; no window system is
// involved.
QTEST_GUILESS_MAIN(TestProcessPresenter)
#include "tst_processpresenter.moc"
