#pragma once

// Figures measured against their floors in the same run, and the one table the benchmarks report
// their targets in.
//
// A figure and what it is held against (its floor, or the figure it must not fall behind) run
// one after the other in rounds, the order turning every round, so that the load of a shared
// machine falls on both alike; the ratio is taken within each round. Each figure is reported as
// the minimum, median and maximum over the rounds, judged by the median, with the machine's load
// average beside it.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The minimum, median and maximum of a set of values; NaN where there are none.
struct Spread
{
    double min = std::nan("");
    double median = std::nan("");
    double max = std::nan("");

    bool empty() const { return std::isnan(median); }
    // Every value times `factor` (a positive one).
    Spread scaled(double factor) const { return {min * factor, median * factor, max * factor}; }
};

// Of an even number of values, the median is the mean of the two in the middle. NaN values are
// left out.
Spread spreadOf(std::vector<double> values);

// Seconds since an arbitrary start, of the wall clock: the figures are waits a user sees, on as
// many threads as the code takes.
inline double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The seconds `work` takes.
template <typename Work> double secondsOf(Work &&work)
{
    const double start = wallSeconds();
    std::forward<Work>(work)();
    return wallSeconds() - start;
}

// The times of a figure (run 0) and the runs measured beside it, in seconds, round by round:
// times[k][r] is run k in round r.
class Rounds
{
public:
    // One measurement: its seconds, or a negative or NaN value when it failed.
    using Run = std::function<double()>;

    explicit Rounds(size_t runs = 0) : times(runs) {}

    // Runs each measurement once, starting with run `round` modulo their number and going on in
    // order, so that over the rounds each comes first as often. False, with the round left
    // unrecorded, once a measurement fails; `failed` is set then and no later round runs.
    bool runRound(const std::vector<Run> &runs);

    size_t count() const { return times.empty() ? 0 : times.front().size(); }
    Spread of(size_t run) const;
    // `amount` per second of each round of the run: throughput.
    Spread rate(size_t run, double amount) const;
    // times[run][r] / times[against][r] of each round.
    std::vector<double> ratios(size_t run = 0, size_t against = 1) const;
    Spread ratio(size_t run = 0, size_t against = 1) const
    {
        return spreadOf(ratios(run, against));
    }

    std::vector<std::vector<double>> times;
    bool failed = false;
};

// `count` rounds of the runs, run 0 the figure.
Rounds alternate(int count, const std::vector<Rounds::Run> &runs);

// The same inside a Google Benchmark loop: one round per iteration, the iteration's time being
// the figure's (the benchmark uses manual time). A failure skips the benchmark with an error.
template <typename State> Rounds alternate(State &state, const std::vector<Rounds::Run> &runs)
{
    Rounds rounds(runs.size());
    for (auto _ : state) {
        if (!rounds.runRound(runs)) {
            state.SkipWithError("a measurement failed");
            break;
        }
        state.SetIterationTime(rounds.times.front().back());
    }
    return rounds;
}

// What a figure must meet, judged by the median of its rounds.
class Target
{
public:
    static Target atMost(double bound, const char *unit) { return {Kind::AtMost, bound, unit}; }
    static Target atLeast(double bound, const char *unit) { return {Kind::AtLeast, bound, unit}; }
    // A figure shown beside the others, with no bound of its own.
    static Target none(const char *unit) { return {Kind::None, std::nan(""), unit}; }

    bool bounded() const { return m_kind != Kind::None; }
    bool met(const Spread &measured) const;
    const char *unit() const { return m_unit; }
    // "<= 2 x", ">= 1.5 GB/s", "-" for none.
    std::string text() const;

private:
    enum class Kind { None, AtMost, AtLeast };
    Target(Kind kind, double bound, const char *unit) : m_kind(kind), m_bound(bound), m_unit(unit)
    {}
    Kind m_kind;
    double m_bound;
    const char *m_unit;
};

// A number as the table shows it: three significant digits, no exponent.
std::string formatFigure(double value);

// The machine's load average over the last minute; NaN where it cannot be read.
double loadAverage();

// Adds a row to this program's table: the figure, its target, and what was measured in the unit
// of the target. The load average at the time goes beside it.
void reportFigure(const std::string &figure, const Target &target, const Spread &measured);

// Prints the table of every figure reported so far to `out`, and appends its rows to the file
// that the environment variable QUINTREL_BENCH_TABLE names, if any (tab-separated: program,
// figure, target, minimum, median, maximum, unit, met, load), for scripts/bench to gather.
void printFigureTable(const char *program, std::FILE *out = stdout);

// What a benchmark program does around its runs, beyond what every one does; set in a chain,
// as in BenchmarkProgram().acceptUnknownArguments().
struct BenchmarkProgram
{
    // Whether an argument that Google Benchmark does not know ends the program with 1.
    bool rejectUnknownArguments = true;
    // After the command line is read, before the first benchmark.
    std::function<void()> beforeRuns;
    // After the last benchmark, before the table of figures.
    std::function<void()> afterRuns;

    BenchmarkProgram &acceptUnknownArguments()
    {
        rejectUnknownArguments = false;
        return *this;
    }
    BenchmarkProgram &before(std::function<void()> work)
    {
        beforeRuns = std::move(work);
        return *this;
    }
    BenchmarkProgram &after(std::function<void()> work)
    {
        afterRuns = std::move(work);
        return *this;
    }
};

// The end of every benchmark program's main: reads the command line, runs the benchmarks it
// selects, prints the table of figures and gives the program's exit code.
int runBenchmarks(int argc, char **argv, const BenchmarkProgram &program = {});
