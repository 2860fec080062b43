#include "logfile/recordsort.h"

#include "logfile/paralleltasks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr qint64 recordSize = LogMessage::recordSize;

struct Record
{
    uchar bytes[LogMessage::recordSize];
};
static_assert(sizeof(Record) == LogMessage::recordSize && alignof(Record) == 1);

inline bool earlier(const Record &a, const Record &b)
{
    return recordSortKey(a.bytes) < recordSortKey(b.bytes);
}

// Below this many records one thread is faster than starting more.
constexpr qint64 parallelThreshold = 1 << 16;

// Runs job(j, worker) for j in [0, jobs) on up to `threads` workers taking jobs in turn, the
// calling thread (worker 0) among them, through runTasks, so every thread is joined however
// this is left. `afterJob` runs on the calling thread after each job it ran itself, which is
// where progress can be reported from.
template <typename Job, typename After>
void runJobs(int jobs, int threads, Job &&job, After &&afterJob)
{
    std::atomic<int> next{0};
    runTasks(std::max(1, std::min(threads, jobs)), [&](int worker) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < jobs;) {
            job(j, worker);
            if (worker == 0)
                afterJob();
        }
    });
}

template <typename Job> void runJobs(int jobs, int threads, Job &&job)
{
    runJobs(jobs, threads, std::forward<Job>(job), [] {});
}

std::vector<qint64> sliceBounds(qint64 count, qint64 slices)
{
    std::vector<qint64> bounds(size_t(slices) + 1);
    for (qint64 i = 0; i <= slices; ++i)
        bounds[size_t(i)] = count * i / slices;
    return bounds;
}

bool writeAll(int fd, const uchar *data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(length), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
        offset += n;
    }
    return true;
}

} // namespace

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

bool recordsAreSorted(const uchar *records, qint64 count)
{
    quint64 previous = 0;
    for (qint64 i = 0; i < count; ++i) {
        const quint64 key = recordSortKey(records + i * recordSize);
        if (key < previous)
            return false;
        previous = key;
    }
    return true;
}

void stableSortRecords(uchar *records, qint64 count, int threads)
{
    Record *first = reinterpret_cast<Record *>(records);
    if (threads <= 0)
        threads = usableCores();
    if (count < parallelThreshold || threads == 1) {
        std::stable_sort(first, first + count, earlier);
        return;
    }
    // Sorted slices merged pairwise in place, left run before right run, which keeps the sort
    // stable. inplace_merge takes a buffer the size of the shorter run when it can and merges
    // without one when it cannot.
    std::vector<qint64> bounds = sliceBounds(count, std::min<qint64>(threads, count / 4096));
    runJobs(int(bounds.size() - 1), threads, [&](int j, int) {
        std::stable_sort(first + bounds[size_t(j)], first + bounds[size_t(j) + 1], earlier);
    });
    while (bounds.size() > 2) {
        const int pairs = int(bounds.size() - 1) / 2;
        runJobs(pairs, threads, [&](int j, int) {
            std::inplace_merge(first + bounds[size_t(2 * j)], first + bounds[size_t(2 * j + 1)],
                               first + bounds[size_t(2 * j + 2)], earlier);
        });
        std::vector<qint64> next;
        for (size_t i = 0; i < bounds.size(); i += 2)
            next.push_back(bounds[i]);
        if (next.back() != count)
            next.push_back(count);
        bounds.swap(next);
    }
}

bool sortRecordsIntoFile(uchar *records, qint64 count, int fd, qint64 offset, int threads,
                         const std::function<void(double)> &progress)
{
    auto report = [&](double f) {
        if (progress)
            progress(f);
    };
    Record *first = reinterpret_cast<Record *>(records);
    if (threads <= 0)
        threads = usableCores();
    if (count < parallelThreshold) {
        std::stable_sort(first, first + count, earlier);
        return writeAll(fd, records, count * recordSize, offset);
    }

    // Many slices, a few sorted at a time: each std::stable_sort borrows a buffer the size of
    // its slice at most, so the slices in flight together borrow about an eighth of the records.
    const qint64 sliceCount = std::clamp<qint64>(count / 8192, 1, 8 * qint64(threads));
    const std::vector<qint64> bounds = sliceBounds(count, sliceCount);
    const int slices = int(sliceCount);
    std::atomic<int> sorted{0};
    runJobs(
        slices, threads,
        [&](int j, int) {
            std::stable_sort(first + bounds[size_t(j)], first + bounds[size_t(j) + 1], earlier);
            sorted.fetch_add(1, std::memory_order_relaxed);
        },
        [&] { report(0.5 * sorted.load(std::memory_order_relaxed) / slices); });
    report(0.5);

    // Cut the key range into parts of about equal size, from keys sampled evenly out of every
    // sorted slice. All records of one key fall into one part, so merging each part on its own
    // and laying the parts end to end keeps the sort stable.
    const int parts = 4 * threads;
    std::vector<quint64> samples;
    constexpr int samplesPerSlice = 64;
    samples.reserve(size_t(slices) * samplesPerSlice);
    for (int s = 0; s < slices; ++s) {
        const qint64 b = bounds[size_t(s)], e = bounds[size_t(s) + 1];
        for (int i = 0; i < samplesPerSlice; ++i)
            samples.push_back(recordSortKey(first[b + (e - b) * i / samplesPerSlice].bytes));
    }
    std::sort(samples.begin(), samples.end());
    std::vector<quint64> splitters; // part p takes keys in [splitters[p], splitters[p + 1])
    splitters.push_back(0);
    for (int p = 1; p < parts; ++p) {
        const quint64 key = samples[samples.size() * size_t(p) / size_t(parts)];
        if (key > splitters.back())
            splitters.push_back(key);
    }
    const int partCount = int(splitters.size());
    // cut[s * (partCount + 1) + p]: where part p begins inside slice s.
    std::vector<qint64> cut(size_t(slices) * size_t(partCount + 1));
    std::vector<qint64> partOffset(size_t(partCount) + 1, 0);
    for (int s = 0; s < slices; ++s) {
        Record *b = first + bounds[size_t(s)], *e = first + bounds[size_t(s) + 1];
        qint64 *row = &cut[size_t(s) * size_t(partCount + 1)];
        for (int p = 0; p < partCount; ++p) {
            const quint64 key = splitters[size_t(p)];
            row[p] = std::partition_point(
                         b, e, [key](const Record &r) { return recordSortKey(r.bytes) < key; }) -
                     first;
        }
        row[partCount] = bounds[size_t(s) + 1];
        for (int p = 0; p < partCount; ++p)
            partOffset[size_t(p) + 1] += row[p + 1] - row[p];
    }
    for (int p = 0; p < partCount; ++p)
        partOffset[size_t(p) + 1] += partOffset[size_t(p)];

    // Every worker's scratch is allocated here, before any thread starts: nothing inside a
    // thread may throw.
    constexpr qint64 outputRecords = (1 << 20) / recordSize;
    const int workers = std::min(threads, partCount);
    struct Head
    {
        quint64 key;
        int slice;
        bool operator<(const Head &o) const { return key != o.key ? key < o.key : slice < o.slice; }
    };
    struct Scratch
    {
        std::unique_ptr<Record[]> output;
        std::vector<Head> heap;
        std::vector<qint64> position;
    };
    std::vector<Scratch> scratch(static_cast<size_t>(workers));
    for (Scratch &s : scratch) {
        s.output.reset(new Record[size_t(outputRecords)]);
        s.heap.reserve(size_t(slices));
        s.position.resize(size_t(slices));
    }

    std::atomic<bool> failed{false};
    std::atomic<int> merged{0};
    runJobs(
        partCount, workers,
        [&](int p, int worker) {
            Scratch &w = scratch[size_t(worker)];
            std::vector<Head> &heap = w.heap;
            heap.clear();
            auto later = [](const Head &a, const Head &b) {
                return b < a;
            }; // a min-heap
            for (int s = 0; s < slices; ++s) {
                const qint64 *row = &cut[size_t(s) * size_t(partCount + 1)];
                w.position[size_t(s)] = row[p];
                if (row[p] < row[p + 1])
                    heap.push_back({recordSortKey(first[row[p]].bytes), s});
            }
            std::make_heap(heap.begin(), heap.end(), later);
            qint64 written = 0, used = 0;
            const qint64 base = offset + partOffset[size_t(p)] * recordSize;
            auto flush = [&] {
                if (!failed.load(std::memory_order_relaxed) &&
                    !writeAll(fd, reinterpret_cast<const uchar *>(w.output.get()),
                              used * recordSize, base + written * recordSize))
                    failed.store(true, std::memory_order_relaxed);
                written += used;
                used = 0;
            };
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), later);
                Head &top = heap.back();
                const int s = top.slice;
                qint64 &at = w.position[size_t(s)];
                w.output[size_t(used++)] = first[at];
                if (used == outputRecords)
                    flush();
                const qint64 end = cut[size_t(s) * size_t(partCount + 1) + size_t(p) + 1];
                if (++at < end) {
                    top.key = recordSortKey(first[at].bytes);
                    std::push_heap(heap.begin(), heap.end(), later);
                } else {
                    heap.pop_back();
                }
            }
            flush();
            merged.fetch_add(1, std::memory_order_relaxed);
        },
        [&] { report(0.5 + 0.5 * merged.load(std::memory_order_relaxed) / partCount); });
    report(1.0);
    return !failed.load();
}
