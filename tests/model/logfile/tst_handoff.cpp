#include "logfile/handoff.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Long enough for a thread that is not blocked to have run to its end many times over; a
// result is only ever checked for what a blocked thread must not have done yet, or waited for
// as long as a stuck thread would need to fail the test instead of hanging it.
constexpr auto settle = 50ms;
constexpr auto stuck = 10s;

} // namespace

class TestHandoff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A full queue holds a producer until a consumer takes an item, and the items come out in
    // the order they went in.
    void boundedPushWaitsForPop()
    {
        Handoff<int> queue(2);
        QVERIFY(queue.push(1));
        QVERIFY(queue.push(2));
        std::atomic<bool> pushed{false};
        std::future<bool> third = std::async(std::launch::async, [&] {
            const bool ok = queue.push(3);
            pushed = true;
            return ok;
        });
        std::this_thread::sleep_for(settle);
        QVERIFY(!pushed);
        QCOMPARE(queue.pop(), std::optional<int>(1));
        QVERIFY(third.wait_for(stuck) == std::future_status::ready);
        QVERIFY(third.get());
        QCOMPARE(queue.pop(), std::optional<int>(2));
        QCOMPARE(queue.pop(), std::optional<int>(3));
    }

    // Closing wakes a producer waiting for room and a consumer waiting for an item.
    void closeWakesBothSides()
    {
        Handoff<int> full(1);
        QVERIFY(full.push(1));
        Handoff<int> empty(1);
        std::future<bool> producer = std::async(std::launch::async, [&] { return full.push(2); });
        std::future<std::optional<int>> consumer =
            std::async(std::launch::async, [&] { return empty.pop(); });
        std::this_thread::sleep_for(settle);
        QVERIFY(producer.wait_for(0s) == std::future_status::timeout);
        QVERIFY(consumer.wait_for(0s) == std::future_status::timeout);
        full.close();
        empty.close();
        QVERIFY(producer.wait_for(stuck) == std::future_status::ready);
        QVERIFY(consumer.wait_for(stuck) == std::future_status::ready);
        QVERIFY(!producer.get());
        QCOMPARE(consumer.get(), std::nullopt);
        // What was in the queue before it closed is still handed out.
        QCOMPARE(full.pop(), std::optional<int>(1));
        QCOMPARE(full.pop(), std::nullopt);
    }

    // A closed queue takes nothing more and drains what it held, in order.
    void popDrainsAfterClose()
    {
        Handoff<std::unique_ptr<int>> queue(4);
        for (int i = 0; i < 3; ++i)
            QVERIFY(queue.push(std::make_unique<int>(i)));
        queue.close();
        QVERIFY(!queue.push(std::make_unique<int>(9)));
        queue.offer(std::make_unique<int>(9));
        for (int i = 0; i < 3; ++i) {
            std::optional<std::unique_ptr<int>> item = queue.pop();
            QVERIFY(item && *item);
            QCOMPARE(**item, i);
        }
        QVERIFY(!queue.pop());
        QVERIFY(!queue.tryPop());
    }

    // offer never waits and drops what does not fit; tryPop never waits and finds nothing in
    // an empty queue.
    void offerAndTryPop()
    {
        Handoff<int> queue(2);
        QCOMPARE(queue.tryPop(), std::nullopt);
        queue.offer(1);
        queue.offer(2);
        queue.offer(3); // full: dropped
        QCOMPARE(queue.tryPop(), std::optional<int>(1));
        QCOMPARE(queue.tryPop(), std::optional<int>(2));
        QCOMPARE(queue.tryPop(), std::nullopt);
    }

    // Room made by tryPop lets a waiting producer go on, and an item offered reaches a waiting
    // consumer: neither waits for some other call to wake it.
    void nonWaitingCallsWakeTheOtherSide()
    {
        Handoff<int> full(1);
        QVERIFY(full.push(1));
        std::future<bool> producer = std::async(std::launch::async, [&] { return full.push(2); });
        std::this_thread::sleep_for(settle);
        QCOMPARE(full.tryPop(), std::optional<int>(1));
        const bool produced = producer.wait_for(stuck) == std::future_status::ready;
        full.close(); // lets a stuck producer end, so that a failure does not hang the test
        QVERIFY(produced);
        QVERIFY(producer.get());

        Handoff<int> empty(1);
        std::future<std::optional<int>> consumer =
            std::async(std::launch::async, [&] { return empty.pop(); });
        std::this_thread::sleep_for(settle);
        empty.offer(7);
        const bool consumed = consumer.wait_for(stuck) == std::future_status::ready;
        empty.close();
        QVERIFY(consumed);
        QCOMPARE(consumer.get(), std::optional<int>(7));
    }

    // Many producers and consumers through a small queue: every item arrives exactly once, and
    // each consumer sees each producer's items in the order they were pushed.
    void manyProducersAndConsumers()
    {
        constexpr int producers = 4, consumers = 4, perProducer = 20000;
        Handoff<std::pair<int, int>> queue(8);
        std::vector<std::vector<int>> seen(consumers, std::vector<int>(producers, -1));
        std::vector<std::atomic<int>> received(size_t(producers) * perProducer);
        std::atomic<bool> outOfOrder{false};
        {
            std::vector<std::jthread> threads;
            for (int c = 0; c < consumers; ++c) {
                threads.emplace_back([&, c] {
                    while (std::optional<std::pair<int, int>> item = queue.pop()) {
                        const auto [producer, n] = *item;
                        if (n <= seen[size_t(c)][size_t(producer)])
                            outOfOrder = true;
                        seen[size_t(c)][size_t(producer)] = n;
                        ++received[size_t(producer * perProducer + n)];
                    }
                });
            }
            std::vector<std::jthread> pushing;
            for (int p = 0; p < producers; ++p) {
                pushing.emplace_back([&, p] {
                    for (int n = 0; n < perProducer; ++n)
                        queue.push({p, n});
                });
            }
            pushing.clear(); // joins the producers
            queue.close();
        }
        QVERIFY(!outOfOrder);
        for (const std::atomic<int> &count : received)
            QCOMPARE(count.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHandoff)
#include "tst_handoff.moc"
