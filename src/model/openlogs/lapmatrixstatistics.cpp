#include "openlogs/lapmatrixstatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// A selection gathers at most this many values of one bin; a fuller bin is cut again.
constexpr std::size_t gatherLimit = std::size_t(1) << 16;
// Up to this many values a selection among all of them costs less than binning them.
constexpr std::size_t fewValues = 256;
// The passes over many values keep this many sums and counts apart: a sum, a minimum or a count
// would otherwise wait for the one before it, and a smooth signal's values fall in the same bin
// one after another.
constexpr std::size_t lanes = 4;
constexpr quint8 noSlot = 0xff;

std::size_t binsFor(std::size_t values)
{
    return std::clamp<std::size_t>(values / 32, 64, 2048);
}

// The values of a cell where they lie, NaN samples skipped.
struct InPlace
{
    static constexpr bool mayHoldNaN = true;
    const SimpleResult *first;
    const SimpleResult *last;

    std::size_t size() const { return std::size_t(last - first); }
    double at(std::size_t i) const { return first[i].y; }
};

// The values of a cell copied into the room, NaN samples already left out.
struct Copied
{
    static constexpr bool mayHoldNaN = false;
    const double *first;
    const double *last;

    std::size_t size() const { return std::size_t(last - first); }
    double at(std::size_t i) const { return first[i]; }
};

template <typename Values, typename F> void forEach(const Values &values, F &&f)
{
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values.at(i);
        if (Values::mayHoldNaN && std::isnan(v))
            continue;
        f(v);
    }
}

// Cuts [low, high] into bins of equal width. A larger value never lands in a lower bin, so the
// values of one bin are a run of the sorted values, and a rank lies in the bin before which
// fewer values than the rank lie.
class Binning
{
public:
    // None when the bounds cannot be cut: equal, or not both finite.
    static std::optional<Binning> over(double low, double high, std::size_t count)
    {
        if (!(low < high))
            return std::nullopt;
        Binning b;
        b.m_count = count;
        // Halves keep the width finite when the values span more than the largest double.
        b.m_factor = std::isfinite(high - low) ? 1.0 : 0.5;
        b.m_low = low * b.m_factor;
        const double width = high * b.m_factor - b.m_low;
        b.m_scale = double(count) / width;
        if (!std::isfinite(width) || !(width > 0) || !std::isfinite(b.m_scale))
            return std::nullopt;
        return b;
    }

    // For a value within the bounds.
    std::size_t operator()(double v) const
    {
        const auto bin = static_cast<std::int64_t>((v * m_factor - m_low) * m_scale);
        return std::size_t(std::min(bin, std::int64_t(m_count) - 1));
    }
    std::size_t count() const { return m_count; }

private:
    double m_factor = 1;
    double m_low = 0;
    double m_scale = 0;
    std::size_t m_count = 1;
};

// Where `rank` lies among binned values: its bin, and its rank among that bin's values.
std::pair<std::size_t, std::size_t> binOfRank(const std::vector<quint32> &counts, std::size_t rank)
{
    std::size_t before = 0;
    std::size_t bin = 0;
    while (before + counts[bin] <= rank)
        before += counts[bin++];
    return {bin, rank - before};
}

double selectAmong(std::vector<double> &values, std::size_t rank)
{
    std::nth_element(values.begin(), values.begin() + qsizetype(rank), values.end());
    return values[rank];
}

// Counts the values per bin into `counts` and sums their squared deviations from the mean: the
// pass over every value that a selection cannot do without.
template <typename Values>
double countBins(const Values &values, const Binning &binning, double mean,
                 std::vector<quint32> &counts)
{
    const std::size_t bins = binning.count();
    counts.assign(bins * lanes, 0);
    quint32 *laneCounts = counts.data();
    // One sum per lane, each in a register of its own.
    std::array<double, lanes> squares{};
    const auto add = [&](std::size_t lane, double v) {
        if (Values::mayHoldNaN && std::isnan(v))
            return;
        squares[lane] += (v - mean) * (v - mean);
        ++laneCounts[lane * bins + binning(v)];
    };
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        add(0, values.at(i));
        add(1, values.at(i + 1));
        add(2, values.at(i + 2));
        add(3, values.at(i + 3));
    }
    for (; i < n; ++i)
        add(0, values.at(i));
    for (std::size_t b = 0; b < bins; ++b) {
        for (std::size_t k = 1; k < lanes; ++k)
            laneCounts[b] += laneCounts[k * bins + b];
    }
    counts.resize(bins);
    return (squares[0] + squares[1]) + (squares[2] + squares[3]);
}

// The order statistics of one cell's n values, and the sum of their squared deviations from the
// mean, in as few passes over the values as the values allow.
template <typename Values> class Selection
{
public:
    Selection(const Values &values, LapMatrixScratch &room) : m_values(values), m_room(room) {}

    void run(std::size_t n, double low, double high, double mean,
             const std::array<std::size_t, 4> &ranks, std::array<double, 4> &ranked,
             double &squares)
    {
        squares = 0;
        if (low == high) {
            ranked.fill(low);
            return;
        }
        const std::optional<Binning> binning =
            n > fewValues ? Binning::over(low, high, binsFor(n)) : std::nullopt;
        if (!binning) {
            // Few values, or a span that bins cannot cut (infinities): select among them all.
            std::vector<double> &all = m_room.gathered[0];
            all.clear();
            forEach(m_values, [&](double v) {
                squares += (v - mean) * (v - mean);
                all.push_back(v);
            });
            for (std::size_t i = 0; i < ranks.size(); ++i)
                ranked[i] = selectAmong(all, ranks[i]);
            return;
        }

        std::vector<quint32> &counts = m_room.counts;
        squares = countBins(m_values, *binning, mean, counts);
        std::array<std::size_t, 4> bin{};
        std::array<std::size_t, 4> rankInBin{};
        // Ranks in one bin share the first one's gathered values.
        std::array<std::size_t, 4> owner{};
        std::vector<quint8> &slotOf = m_room.slots;
        slotOf.assign(binning->count(), noSlot);
        bool gathers = false;
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            std::tie(bin[i], rankInBin[i]) = binOfRank(counts, ranks[i]);
            owner[i] = i > 0 && bin[i] == bin[i - 1] ? owner[i - 1] : i;
            m_room.gathered[i].clear();
            if (owner[i] == i && counts[bin[i]] <= gatherLimit) {
                slotOf[bin[i]] = quint8(i);
                gathers = true;
            }
        }

        // The ranks' bins in one pass, each bin's values into a list of its own.
        if (gathers) {
            forEach(m_values, [&](double v) {
                const quint8 slot = slotOf[(*binning)(v)];
                if (slot != noSlot)
                    m_room.gathered[slot].push_back(v);
            });
        }
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            ranked[i] = slotOf[bin[i]] != noSlot
                            ? selectAmong(m_room.gathered[owner[i]], rankInBin[i])
                            : refine(*binning, bin[i], rankInBin[i]);
        }
    }

private:
    // The value of rank `rank` among the values of bin `bin`, a bin too full to gather: its values
    // are cut into bins again, and again, until the rank's bin is small enough to gather or holds
    // one value alone. Every cut leaves fewer values, since the lowest and the highest of them
    // land in different bins.
    double refine(const Binning &first, std::size_t bin, std::size_t rank)
    {
        std::vector<std::pair<Binning, std::size_t>> chain{{first, bin}};
        auto within = [&chain](double v) {
            for (const auto &[binning, b] : chain) {
                if (binning(v) != b)
                    return false;
            }
            return true;
        };
        std::vector<double> &refined = m_room.refined;
        for (;;) {
            std::size_t m = 0;
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            forEach(m_values, [&](double v) {
                if (within(v)) {
                    ++m;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            });
            if (low == high)
                return low;
            const std::optional<Binning> next =
                m > gatherLimit ? Binning::over(low, high, binsFor(m)) : std::nullopt;
            if (!next) {
                refined.clear();
                forEach(m_values, [&](double v) {
                    if (within(v))
                        refined.push_back(v);
                });
                return selectAmong(refined, rank);
            }
            std::vector<quint32> &counts = m_room.counts;
            counts.assign(next->count(), 0);
            forEach(m_values, [&](double v) {
                if (within(v))
                    ++counts[(*next)(v)];
            });
            std::size_t b;
            std::tie(b, rank) = binOfRank(counts, rank);
            chain.emplace_back(*next, b);
        }
    }

    const Values &m_values;
    LapMatrixScratch &m_room;
};

template <typename Values>
LapMatrixCellStats statisticsOf(const Values &values, std::size_t n, double low, double high,
                                double sum, LapMatrixScratch &room)
{
    LapMatrixCellStats stats;
    if (n == 0)
        return stats;
    const double mean = sum / double(n);
    const std::size_t mid = n / 2;
    // First quartile, the two middle values (one when n is odd), third quartile: ascending.
    const std::array<std::size_t, 4> ranks{n / 4, n % 2 == 0 ? mid - 1 : mid, mid, 3 * n / 4};
    std::array<double, 4> ranked{};
    double squares = 0;
    Selection<Values>(values, room).run(n, low, high, mean, ranks, ranked, squares);
    stats.min = low;
    stats.max = high;
    stats.mean = mean;
    stats.median = (ranked[1] + ranked[2]) / 2.0;
    stats.q1 = ranked[0];
    stats.q3 = ranked[3];
    stats.stddev = std::sqrt(squares / double(n));
    stats.population = qint32(std::min<std::size_t>(n, std::numeric_limits<qint32>::max()));
    return stats;
}

// The first pass over the samples where they lie: how many values (not NaN), their least,
// greatest and sum, each value copied to `out` when it is given. A NaN compares false, so the
// minimum and maximum pass it by and it adds nothing.
struct FirstPass
{
    std::size_t n = 0;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    double sum = 0;
};

FirstPass firstPass(const SimpleResult *first, const SimpleResult *last, double *out)
{
    double low[lanes];
    double high[lanes];
    double sum[lanes];
    std::size_t n[lanes];
    for (std::size_t k = 0; k < lanes; ++k) {
        low[k] = std::numeric_limits<double>::infinity();
        high[k] = -low[k];
        sum[k] = 0;
        n[k] = 0;
    }
    std::size_t written = 0;
    const std::size_t count = std::size_t(last - first);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const double v = first[i + k].y;
            const bool number = v == v;
            if (out) {
                out[written] = v;
                written += number;
            }
            n[k] += number;
            low[k] = std::min(low[k], v);
            high[k] = std::max(high[k], v);
            sum[k] += number ? v : 0.0;
        }
    }
    for (; i < count; ++i) {
        const double v = first[i].y;
        const bool number = v == v;
        if (out) {
            out[written] = v;
            written += number;
        }
        n[0] += number;
        low[0] = std::min(low[0], v);
        high[0] = std::max(high[0], v);
        sum[0] += number ? v : 0.0;
    }
    FirstPass pass;
    for (std::size_t k = 0; k < lanes; ++k) {
        pass.n += n[k];
        pass.low = std::min(pass.low, low[k]);
        pass.high = std::max(pass.high, high[k]);
    }
    pass.sum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    return pass;
}

} // namespace

LapMatrixCellStats sampleStatistics(const SimpleResult *first, const SimpleResult *last,
                                    LapMatrixScratch &scratch)
{
    const std::size_t samples = std::size_t(last - first);
    if (samples <= lapMatrixCopiedSamples) {
        // The one read of the samples where they lie; every later pass runs over the copy.
        if (scratch.values.size() < samples)
            scratch.values.resize(samples);
        const FirstPass pass = firstPass(first, last, scratch.values.data());
        const Copied values{scratch.values.data(), scratch.values.data() + pass.n};
        return statisticsOf(values, pass.n, pass.low, pass.high, pass.sum, scratch);
    }
    const FirstPass pass = firstPass(first, last, nullptr);
    return statisticsOf(InPlace{first, last}, pass.n, pass.low, pass.high, pass.sum, scratch);
}

LapMatrixCellStats sampleStatistics(const SimpleResult *first, const SimpleResult *last)
{
    LapMatrixScratch scratch;
    return sampleStatistics(first, last, scratch);
}
