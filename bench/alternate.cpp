/*
 * Times a set of runs in rotating rounds, reduces the times to spreads, and collects the judged
 * figures in one table for the process. Times gathered round by round become rates or per-round
 * ratios, which are then sorted into a minimum, median and maximum. Reporting a figure turns its
 * spread and target into a stored row; printing reads those rows and leaves them in place, so it
 * belongs after the last report, and a second call would append the same rows to the file again.
 */
#include "alternate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct Row
{
    std::string figure;
    std::string target;
    std::string unit;
    Spread measured;
    std::string met; // "yes", "no" or "-"
    double load = 0;
};

std::vector<Row> &rows()
{
    static std::vector<Row> table;
    return table;
}

std::string numberOrDash(double value)
{
    return std::isnan(value) ? std::string("-") : formatFigure(value);
}

} // namespace

Spread spreadOf(std::vector<double> values)
{
    // NaN has no place in the ordering std::sort relies on, so it has to go before the sort.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorted values 1, 2, 3, 4 give (2 + 3) / 2 = 2.5; with 1, 2, 3 the index 3 / 2 = 1 picks 2.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

bool Rounds::runRound(const std::vector<Run> &runs)
{
    // A failure is sticky: later calls return here without running anything. A list whose size
    // differs from `times` counts as a failure too.
    if (failed || runs.size() != times.size()) {
        failed = true;
        return false;
    }
    const size_t n = runs.size();
    // The rounds recorded so far choose the starter: with 2 runs, round 0 goes 0, 1 and round 1
    // goes 1, 0. The test for zero avoids a modulo by zero.
    const size_t first = n == 0 ? 0 : count() % n;
    std::vector<double> round(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t r = (first + k) % n;
        const double t = runs[r]();
        // Written as a negation so that NaN, which compares false with everything, is caught along
        // with negative times.
        if (!(t >= 0)) {
            failed = true;
            return false;
        }
        round[r] = t;
    }
    // Stored only after every run has succeeded, which keeps all the vectors equally long; count()
    // reads just the first, and ratios() pairs entries by index.
    for (size_t r = 0; r < n; ++r)
        times[r].push_back(round[r]);
    return true;
}

Spread Rounds::of(size_t run) const
{
    return run < times.size() ? spreadOf(times[run]) : Spread{};
}

Spread Rounds::rate(size_t run, double amount) const
{
    std::vector<double> rates;
    if (run < times.size()) {
        // A zero time becomes NaN, which spreadOf drops. The minimum rate comes from the longest
        // time.
        for (double t : times[run])
            rates.push_back(t > 0 ? amount / t : std::nan(""));
    }
    return spreadOf(std::move(rates));
}

std::vector<double> Rounds::ratios(size_t run, size_t against) const
{
    std::vector<double> r;
    if (run >= times.size() || against >= times.size())
        return r;
    for (size_t i = 0; i < times[run].size() && i < times[against].size(); ++i)
        r.push_back(times[against][i] > 0 ? times[run][i] / times[against][i] : std::nan(""));
    return r;
}

Rounds alternate(int count, const std::vector<Rounds::Run> &runs)
{
    Rounds rounds(runs.size());
    for (int i = 0; i < count && rounds.runRound(runs); ++i) {
    }
    return rounds;
}

bool Target::met(const Spread &measured) const
{
    switch (m_kind) {
    case Kind::AtMost:
        return measured.median <= m_bound;
    case Kind::AtLeast:
        return measured.median >= m_bound;
    case Kind::None:
        break;
    }
    return false;
}

std::string Target::text() const
{
    if (m_kind == Kind::None)
        return "-";
    return std::string(m_kind == Kind::AtMost ? "<= " : ">= ") + formatFigure(m_bound) + ' ' +
           m_unit;
}

std::string formatFigure(double value)
{
    if (std::isnan(value))
        return "nan";
    const double magnitude = std::abs(value);
    // 123.4 prints as "123", 12.34 as "12.3", 1.234 as "1.23" and 0.1234 as "0.123".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double loadAverage()
{
    double load = std::nan("");
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = std::nan("");
        std::fclose(f);
    }
    return load;
}

void reportFigure(const std::string &figure, const Target &target, const Spread &measured)
{
    // met() returns false for a target without a bound and for a NaN median, so both cases are
    // sorted out first and show "-" instead of "no".
    const char *met = !target.bounded() || measured.empty() ? "-"
                      : target.met(measured)                ? "yes"
                                                            : "no";
    rows().push_back({figure, target.text(), target.unit(), measured, met, loadAverage()});
}

void printFigureTable(const char *program, std::FILE *out)
{
    if (rows().empty())
        return;
    // Starts at the length of the heading "figure", so the column is never narrower than its
    // title.
    size_t width = 6;
    for (const Row &row : rows())
        width = std::max(width, row.figure.size());
    std::fprintf(out, "\n%-*s  %-14s  %-30s  %-4s  %s\n", int(width), "figure", "target",
                 "measured (min / median / max)", "met", "load");
    for (const Row &row : rows()) {
        const std::string measured = numberOrDash(row.measured.min) + " / " +
                                     numberOrDash(row.measured.median) + " / " +
                                     numberOrDash(row.measured.max) + ' ' + row.unit;
        std::fprintf(out, "%-*s  %-14s  %-30s  %-4s  %.1f\n", int(width), row.figure.c_str(),
                     row.target.c_str(), measured.c_str(), row.met.c_str(), row.load);
    }
    const char *file = std::getenv("QUINTREL_BENCH_TABLE");
    if (!file || !*file)
        return;
    std::FILE *table = std::fopen(file, "a");
    if (!table)
        return;
    const char *name = std::strrchr(program, '/');
    name = name ? name + 1 : program;
    for (const Row &row : rows())
        std::fprintf(table, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.1f\n", name, row.figure.c_str(),
                     row.target.c_str(), numberOrDash(row.measured.min).c_str(),
                     numberOrDash(row.measured.median).c_str(),
                     numberOrDash(row.measured.max).c_str(), row.unit.c_str(), row.met.c_str(),
                     row.load);
    std::fclose(table);
}
