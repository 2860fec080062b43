#include "logfile/recordsort.h"

#include "logfile/mappedfile.h"
#include "logfile/paralleltasks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 recordSize = LogMessage::recordSize;

struct Record
{
    uchar bytes[LogMessage::recordSize];
};
static_assert(sizeof(Record) == LogMessage::recordSize && alignof(Record) == 1);

// A type rather than a function pointer, so that the sorts inline the comparison.
struct Earlier
{
    bool operator()(const Record &a, const Record &b) const
    {
        return recordSortKey(a.bytes) < recordSortKey(b.bytes);
    }
};
constexpr Earlier earlier;

// Below this many records one thread is faster than starting more.
constexpr qint64 parallelThreshold = 1 << 16;

} // namespace

qint64 writeAt(int fd, const void *bytes, qint64 length, qint64 offset)
{
    const auto *data = static_cast<const uchar *>(bytes);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

bool writeAll(int fd, const void *bytes, qint64 length, qint64 offset)
{
    return writeAt(fd, bytes, length, offset) == length;
}

qint64 availableMemory()
{
    FILE *meminfo = std::fopen("/proc/meminfo", "r");
    if (!meminfo)
        return 0;
    long long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo)) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
            break;
    }
    std::fclose(meminfo);
    return qint64(std::max(kib, 0LL)) * 1024;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

bool recordsAreSorted(const uchar *records, qint64 count, int threads)
{
    if (threads <= 0)
        threads = usableCores();
    const int slices = int(std::clamp<qint64>(count / parallelThreshold, 1, threads));
    const std::vector<qint64> bounds = sliceBounds(count, slices);
    std::atomic<bool> sorted{true};
    runJobs(slices, slices, [&](int s, int) {
        // Each slice from the last record of the one before it. Once one slice has found records
        // out of order, the others stop at their next look.
        constexpr qint64 look = 1 << 12;
        const qint64 from = std::max<qint64>(bounds[size_t(s)] - 1, 0);
        quint64 previous = 0;
        for (qint64 i = from; i < bounds[size_t(s) + 1]; ++i) {
            if (i % look == 0 && !sorted.load(std::memory_order_relaxed))
                return;
            const quint64 key = recordSortKey(records + i * recordSize);
            if (key < previous) {
                sorted.store(false, std::memory_order_relaxed);
                return;
            }
            previous = key;
        }
    });
    return sorted.load(std::memory_order_relaxed);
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

namespace {

// The last part whose first key is at or below `key` (splitters[0] is 0, the smallest key),
// without a branch per step, so that the unpredictable keys of a shuffled log cost no
// mispredictions.
inline int partOf(const quint64 *splitters, int count, quint64 key)
{
    const quint64 *base = splitters;
    for (int n = count; n > 1;) {
        const int half = n / 2;
        base = base[half] <= key ? base + half : base;
        n -= half;
    }
    return int(base - splitters);
}

// The part of a key, through a table of the part at the start of each of equal slices of the
// sampled key range: the search is then among the few parts that lie in the key's slice, most
// often one, where a search among all parts takes a dozen dependent reads per record.
class PartFinder
{
public:
    // `splitters` sorted, the first 0; `low` and `high` the smallest and largest key sampled.
    PartFinder(const quint64 *splitters, int parts, quint64 low, quint64 high)
        : m_splitters(splitters), m_parts(parts), m_low(low)
    {
        const quint64 span = high - low;
        m_shift = std::max(0, int(std::bit_width(span)) - tableBits);
        m_last = qint64(span >> m_shift);
        m_first.resize(size_t(m_last) + 2);
        for (qint64 b = 0; b <= m_last; ++b)
            m_first[size_t(b)] = partOf(splitters, parts, low + (quint64(b) << m_shift));
        m_first[size_t(m_last) + 1] = parts - 1; // keys past the sampled range
    }

    int operator()(quint64 key) const
    {
        if (key < m_low)
            return partOf(m_splitters, m_parts, key);
        const qint64 slice = std::min(qint64((key - m_low) >> m_shift), m_last);
        // The key's part is at or after the part of its slice's start, and at or before the
        // part of the next slice's start.
        const int first = m_first[size_t(slice)];
        return first + partOf(m_splitters + first, m_first[size_t(slice) + 1] - first + 1, key);
    }

private:
    static constexpr int tableBits = 16;
    const quint64 *m_splitters;
    int m_parts;
    quint64 m_low;
    int m_shift = 0;
    qint64 m_last = 0; // the last slice
    std::vector<int> m_first;
};

// Sorts values by their bits [shift, shift + bits), stably, through `scratch` of the same
// size; the result ends in `values`.
void radixSort(quint64 *values, quint64 *scratch, qint64 count, int shift, int bits)
{
    constexpr int digitBits = 8;
    quint64 *from = values, *to = scratch;
    for (int done = 0; done < bits; done += digitBits) {
        const int at = shift + done;
        qint64 counts[1 << digitBits] = {};
        for (qint64 i = 0; i < count; ++i)
            ++counts[(from[i] >> at) & 0xff];
        qint64 sum = 0;
        for (qint64 &c : counts)
            sum += std::exchange(c, sum);
        for (qint64 i = 0; i < count; ++i)
            to[counts[(from[i] >> at) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != values)
        std::copy(from, from + count, values);
}

} // namespace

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
    if (count < parallelThreshold || count > qint64(std::numeric_limits<quint32>::max())) {
        std::stable_sort(first, first + count, earlier);
        return writeAll(fd, records, count * recordSize, offset);
    }
    auto keyAt = [records](qint64 i) {
        return recordSortKey(records + i * recordSize);
    };

    // A sample sort that leaves the records where they are. Keys sampled evenly through the
    // records cut the key range into parts of about partRecords records; each part's record
    // numbers are gathered, in record order, into one array (four bytes a record beside the
    // records), and each part is then sorted in a cache-sized buffer and written to the file
    // in place. Sorting by (key, record number) keeps records of equal keys in their order.
    constexpr qint64 partRecords = 1 << 14;
    constexpr int samplesPerPart = 32;
    const qint64 wantedParts = std::clamp<qint64>(count / partRecords, 1, 1 << 16);
    std::vector<quint64> samples(size_t(wantedParts * samplesPerPart));
    // Read on all threads: a sample is often the first read of its page, which costs far more
    // than the read itself.
    const qint64 sampleCount = qint64(samples.size());
    const std::vector<qint64> sampleBounds = sliceBounds(sampleCount, threads);
    runJobs(threads, threads, [&](int t, int) {
        for (qint64 i = sampleBounds[size_t(t)]; i < sampleBounds[size_t(t) + 1]; ++i)
            samples[size_t(i)] = keyAt(i * count / sampleCount);
    });
    std::sort(samples.begin(), samples.end());
    std::vector<quint64> splitters{0}; // part p takes keys in [splitters[p], splitters[p + 1])
    for (qint64 p = 1; p < wantedParts; ++p) {
        const quint64 key = samples[size_t(p * samplesPerPart)];
        if (key <= splitters.back())
            continue;
        splitters.push_back(key);
        // A key sampled more than once holds many records: a part of its own needs no sorting.
        const auto [low, high] = std::equal_range(samples.begin(), samples.end(), key);
        if (high - low > 1)
            splitters.push_back(key + 1);
    }
    const int parts = int(splitters.size());
    const quint64 *const split = splitters.data();
    const PartFinder partOfKey(split, parts, samples.front(), samples.back());

    // Records per part in each slice, then where each slice's records of a part go.
    const int slices = int(std::min<qint64>(threads, count / parallelThreshold + 1));
    const std::vector<qint64> bounds = sliceBounds(count, slices);
    std::vector<qint64> where(size_t(slices) * size_t(parts), 0);
    runJobs(slices, threads, [&](int s, int) {
        qint64 *row = &where[size_t(s) * size_t(parts)];
        for (qint64 i = bounds[size_t(s)]; i < bounds[size_t(s) + 1]; ++i)
            ++row[partOfKey(keyAt(i))];
    });
    std::vector<qint64> partStart(size_t(parts) + 1, 0);
    for (int p = 0; p < parts; ++p) {
        qint64 at = partStart[size_t(p)];
        for (int s = 0; s < slices; ++s)
            at += std::exchange(where[size_t(s) * size_t(parts) + size_t(p)], at);
        partStart[size_t(p) + 1] = at;
    }
    const HugePageArray<quint32> numbers = makeHugePageArray<quint32>(size_t(count));
    runJobs(slices, threads, [&](int s, int) {
        qint64 *row = &where[size_t(s) * size_t(parts)];
        for (qint64 i = bounds[size_t(s)]; i < bounds[size_t(s) + 1]; ++i)
            numbers[size_t(row[partOfKey(keyAt(i))]++)] = quint32(i);
    });
    report(0.3);

    // Every worker's scratch is allocated here, before any thread starts. A part larger than
    // the buffers (an unlucky sample) is sorted through its record numbers instead.
    constexpr qint64 bufferRecords = 4 * partRecords;
    constexpr qint64 outputRecords = (1 << 20) / recordSize;
    struct Scratch
    {
        std::unique_ptr<Record[]> gathered{new Record[size_t(bufferRecords)]};
        std::unique_ptr<quint64[]> order{new quint64[size_t(bufferRecords)]};
        std::unique_ptr<quint64[]> radix{new quint64[size_t(bufferRecords)]};
        std::unique_ptr<Record[]> output{new Record[size_t(outputRecords)]};
    };
    const int workers = std::min(threads, parts);
    std::vector<Scratch> scratch(static_cast<size_t>(workers));
    // The sorted records go straight into a mapping of the file where it can be had, and
    // through write calls from each worker's output buffer otherwise. The mapping reserves
    // the file's blocks first, so a full disk is a failed reservation, never a fault on a store;
    // the file keeps its size.
    struct stat fileStatus;
    const bool sized = ::fstat(fd, &fileStatus) == 0;
    MappedFileRegion region(fd, offset, count * recordSize);
    Record *const mapped =
        sized ? reinterpret_cast<Record *>(region.reserve(count * recordSize)) : nullptr;

    std::atomic<bool> failed{false};
    std::atomic<int> written{0};
    // The first record of the part each worker is sorting. Parts are taken in order, so every
    // part before the earliest of them is done, and its pages can leave resident memory: the
    // sorted records must not stay resident beside the ones being sorted. (A part taken but not
    // yet marked may lose its pages early: the file keeps them, and a store maps them again.)
    constexpr qint64 idle = std::numeric_limits<qint64>::max();
    std::unique_ptr<std::atomic<qint64>[]> sorting(new std::atomic<qint64>[size_t(workers)]);
    for (int k = 0; k < workers; ++k)
        sorting[size_t(k)].store(idle);
    // Every part before the earliest one the workers but `except` are sorting is done.
    auto sortedUpTo = [&](int except = -1) {
        qint64 done = count;
        for (int k = 0; k < workers; ++k) {
            if (k != except)
                done = std::min(done, sorting[size_t(k)].load(std::memory_order_acquire));
        }
        return done;
    };
    // By any worker that finds no other doing it: the one that would is not always running.
    std::mutex releasing;
    auto releaseSorted = [&] {
        const std::unique_lock lock(releasing, std::try_to_lock);
        if (lock.owns_lock())
            region.copiedUpTo(reinterpret_cast<const char *>(mapped + sortedUpTo()));
    };
    // Nor may the workers run far ahead of one that is held up (a busy machine): the parts
    // they sort meanwhile would stay resident, as none before them could be let go. A worker
    // waits with its part marked, or the parts it and the others wait with would be let go as
    // sorted, and stay resident once written.
    constexpr qint64 furthestAhead = (16 << 20) / recordSize;
    runJobs(
        parts, workers,
        [&](int p, int worker) {
            Scratch &w = scratch[size_t(worker)];
            const qint64 begin = partStart[size_t(p)], end = partStart[size_t(p) + 1];
            sorting[size_t(worker)].store(begin, std::memory_order_release);
            while (mapped && begin - sortedUpTo(worker) > furthestAhead) {
                releaseSorted();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const qint64 size = end - begin;
            quint32 *const part = numbers.get() + begin;
            qint64 used = 0, flushed = 0;
            auto put = [&](const Record &r) {
                if (mapped) {
                    mapped[begin + flushed++] = r;
                    return;
                }
                w.output[size_t(used++)] = r;
                if (used == outputRecords) {
                    if (!failed.load(std::memory_order_relaxed) &&
                        !writeAll(fd, reinterpret_cast<const uchar *>(w.output.get()),
                                  used * recordSize, offset + (begin + flushed) * recordSize))
                        failed.store(true, std::memory_order_relaxed);
                    flushed += used;
                    used = 0;
                }
            };
            const bool oneKey = p + 1 < parts && split[p] + 1 == split[p + 1];
            if (oneKey || size > bufferRecords) {
                if (!oneKey) {
                    std::stable_sort(part, part + size,
                                     [&](quint32 a, quint32 b) { return keyAt(a) < keyAt(b); });
                }
                for (qint64 i = 0; i < size; ++i)
                    put(first[part[i]]);
            } else {
                // Gathered in record order with their keys, then ordered by (key, position).
                quint64 low = std::numeric_limits<quint64>::max(), high = 0;
                bool ordered = true;
                quint64 previous = 0;
                for (qint64 i = 0; i < size; ++i) {
                    if (i + 16 < size)
                        __builtin_prefetch(first + part[i + 16]);
                    w.gathered[size_t(i)] = first[part[i]];
                    const quint64 key = recordSortKey(w.gathered[size_t(i)].bytes);
                    w.order[size_t(i)] = key;
                    ordered = ordered && key >= previous;
                    previous = key;
                    low = std::min(low, key);
                    high = std::max(high, key);
                }
                if (ordered) {
                    for (qint64 i = 0; i < size; ++i)
                        put(w.gathered[size_t(i)]);
                } else {
                    constexpr int positionBits = 16;
                    static_assert(bufferRecords <= qint64(1) << positionBits);
                    const int keyBits = int(std::bit_width(high - low));
                    for (qint64 i = 0; i < size; ++i)
                        w.order[size_t(i)] =
                            ((w.order[size_t(i)] - low) << positionBits) | quint64(i);
                    if (keyBits <= 32)
                        radixSort(w.order.get(), w.radix.get(), size, positionBits, keyBits);
                    else
                        std::sort(w.order.get(), w.order.get() + size);
                    constexpr quint64 positionMask = (quint64(1) << positionBits) - 1;
                    for (qint64 i = 0; i < size; ++i)
                        put(w.gathered[size_t(w.order[size_t(i)] & positionMask)]);
                }
            }
            if (used > 0 && !failed.load(std::memory_order_relaxed) &&
                !writeAll(fd, reinterpret_cast<const uchar *>(w.output.get()), used * recordSize,
                          offset + (begin + flushed) * recordSize))
                failed.store(true, std::memory_order_relaxed);
            written.fetch_add(1, std::memory_order_relaxed);
            sorting[size_t(worker)].store(idle, std::memory_order_release);
            if (mapped)
                releaseSorted();
        },
        [&] { report(0.3 + 0.7 * written.load(std::memory_order_relaxed) / parts); });
    region.release();
    // The mapping's last window may have reserved blocks past the file's end (a reservation
    // that failed part way too).
    if (sized &&
        ::ftruncate(fd, std::max<qint64>(fileStatus.st_size, offset + count * recordSize)) != 0)
        failed.store(true);
    report(1.0);
    return !failed.load();
}
