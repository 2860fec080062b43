#include "recordsort.h"

#include "logmessage.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <thread>
#include <vector>

namespace {

struct Record
{
    uchar bytes[LogMessage::recordSize];
};
static_assert(sizeof(Record) == LogMessage::recordSize && alignof(Record) == 1);

bool earlier(const Record &a, const Record &b)
{
    return recordTimestamp(a.bytes) < recordTimestamp(b.bytes);
}

// Below this many records one thread is faster than starting more.
constexpr qint64 parallelThreshold = 1 << 16;

} // namespace

bool recordsAreSorted(const uchar *records, qint64 count)
{
    quint64 previous = 0;
    for (qint64 i = 0; i < count; ++i) {
        const quint64 t = recordTimestamp(records + i * LogMessage::recordSize);
        if (t < previous)
            return false;
        previous = t;
    }
    return true;
}

void stableSortRecords(uchar *records, qint64 count, int threads)
{
    Record *first = reinterpret_cast<Record *>(records);
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (count < parallelThreshold || threads == 1) {
        std::stable_sort(first, first + count, earlier);
        return;
    }

    // Sort equal slices side by side, then merge neighbouring runs pairwise, level by level,
    // between the mapping and one buffer. Merging a left run with the run to its right keeps
    // equal records in their original order, so the whole sort stays stable.
    const int slices = std::min<qint64>(threads, count / (parallelThreshold / 4));
    std::vector<qint64> bounds(size_t(slices) + 1);
    for (int i = 0; i <= slices; ++i)
        bounds[size_t(i)] = count * i / slices;

    // A job whose thread cannot be started runs on the calling thread instead.
    auto runParallel = [](int jobs, auto &&job) {
        std::vector<std::thread> pool;
        pool.reserve(size_t(jobs));
        for (int j = 0; j < jobs; ++j) {
            try {
                pool.emplace_back(job, j);
            } catch (const std::system_error &) {
                job(j);
            }
        }
        for (std::thread &t : pool)
            t.join();
    };
    runParallel(slices, [&](int j) {
        std::stable_sort(first + bounds[size_t(j)], first + bounds[size_t(j) + 1], earlier);
    });

    // Without memory for the merge buffer, finish with the merge that needs none.
    std::unique_ptr<Record[]> buffer(new (std::nothrow) Record[size_t(count)]);
    if (!buffer) {
        std::stable_sort(first, first + count, earlier);
        return;
    }
    Record *from = first, *to = buffer.get();
    while (bounds.size() > 2) {
        const int pairs = int(bounds.size() - 1) / 2;
        const bool odd = (bounds.size() - 1) % 2 == 1;
        runParallel(pairs, [&](int j) {
            const qint64 a = bounds[size_t(2 * j)], b = bounds[size_t(2 * j + 1)],
                         c = bounds[size_t(2 * j + 2)];
            std::merge(from + a, from + b, from + b, from + c, to + a, earlier);
        });
        if (odd) {
            const qint64 a = bounds[bounds.size() - 2], b = bounds.back();
            std::copy(from + a, from + b, to + a);
        }
        std::vector<qint64> next;
        for (size_t i = 0; i < bounds.size(); i += 2)
            next.push_back(bounds[i]);
        if (next.back() != count)
            next.push_back(count);
        bounds.swap(next);
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + count, first);
    buffer.reset();
#if defined(__GLIBC__)
    // The sort's buffers are as large as the log; give them back to the system now rather
    // than keep them in the allocator's per-thread pools for the rest of the session.
    malloc_trim(0);
#endif
}
