// The lap matrix's cells one at a time on one thread: the statistics of every cell of 200 laps x
// 20 channels, each cell the samples of one lap of a 1 kHz channel (1000 samples, one second's
// worth; 4000 for how it scales), against its floor, one pass copying every sample's value out
// of the samples, and beside the same statistics by a full sort of each cell. Then, on the GUI
// thread, a sort of the filled table by a channel column against its floor, std::sort of that
// column's values. The targets are 50 ms for the statistics and 2 ms for the sort; the whole
// refresh on the model thread, on every thread, is bench_lapmatrixrefresh's.

#include "lapmatrix/lapmatrixmodel.h"
#include "lapmatrix/lapmatrixrecords.h"
#include "openlogs/lapmatrixstatistics.h"

#include "alternate.h"
#include "benchlogs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int lapCount = 200;
constexpr int channelCount = 20;

// Per lap, per channel: `samples` samples of a noisy, slowly varying signal.
using Samples = QList<SimpleResult>;
using MatrixSamples = QList<QList<Samples>>;

const MatrixSamples &matrixSamples(int samples)
{
    static std::map<int, MatrixSamples> made;
    auto it = made.find(samples);
    if (it != made.end())
        return it->second;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1);
    MatrixSamples matrix;
    for (int lap = 0; lap < lapCount; ++lap) {
        QList<Samples> row;
        for (int channel = 0; channel < channelCount; ++channel) {
            Samples cell;
            cell.reserve(samples);
            double level = 50 + channel;
            for (int i = 0; i < samples; ++i) {
                level += noise(random) * 0.1;
                cell.append(SimpleResult{double(i) * 1000, level + noise(random)});
            }
            row.append(cell);
        }
        matrix.append(row);
    }
    return made.emplace(samples, std::move(matrix)).first->second;
}

LapMatrixCellStats statisticsOf(const Samples &cell, LapMatrixScratch &scratch)
{
    return sampleStatistics(cell.constData(), cell.constData() + cell.size(), scratch);
}

double msPerIteration(const benchmark::State &state, std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(state.iterations());
}

// The floor: every sample's value copied out into the working room, cell by cell.
void copySamples(const MatrixSamples &matrix, std::vector<double> &scratch)
{
    double checksum = 0;
    for (const QList<Samples> &row : matrix) {
        for (const Samples &cell : row) {
            scratch.clear();
            for (const SimpleResult &point : cell)
                scratch.push_back(point.y);
            checksum += scratch.back();
        }
    }
    benchmark::DoNotOptimize(checksum);
}

// Every cell's statistics, as one worker of the model thread computes them, against the floor;
// alternated.
void BM_CellStatistics(benchmark::State &state)
{
    const int samples = int(state.range(0));
    const MatrixSamples &matrix = matrixSamples(samples);
    LapMatrixScratch scratch;
    std::vector<double> room;
    room.reserve(4096);
    const Rounds rounds =
        alternate(state, {[&] {
                              return secondsOf([&] {
                                  double checksum = 0;
                                  for (const QList<Samples> &row : matrix) {
                                      for (const Samples &cell : row)
                                          checksum += statisticsOf(cell, scratch).q3;
                                  }
                                  benchmark::DoNotOptimize(checksum);
                              });
                          },
                          [&] {
                              return secondsOf([&] { copySamples(matrix, room); });
                          }});
    if (rounds.failed)
        return;
    const std::string name = "lap-matrix statistics, 200 laps x 20 channels of " +
                             std::to_string(samples) + " samples, one thread";
    reportFigure(name, samples == 1000 ? Target::atMost(50, "ms") : Target::none("ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure(name + " / copying the samples out", Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["x_copy"] = rounds.ratio().median;
}
BENCHMARK(BM_CellStatistics)
    ->ArgName("samples")
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

// For comparison: the same figures by a full sort of every cell.
void BM_CellStatisticsBySort(benchmark::State &state)
{
    const int samples = int(state.range(0));
    const MatrixSamples &matrix = matrixSamples(samples);
    std::vector<double> scratch;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double checksum = 0;
        for (const QList<Samples> &row : matrix) {
            for (const Samples &cell : row) {
                scratch.clear();
                for (const SimpleResult &point : cell) {
                    if (!std::isnan(point.y))
                        scratch.push_back(point.y);
                }
                std::sort(scratch.begin(), scratch.end());
                const size_t n = scratch.size();
                double sum = 0;
                for (double v : scratch)
                    sum += v;
                const double mean = sum / double(n);
                double squares = 0;
                for (double v : scratch)
                    squares += (v - mean) * (v - mean);
                checksum += scratch[3 * n / 4] + scratch[n / 4] + std::sqrt(squares / double(n));
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["ms"] = msPerIteration(state, start);
}
BENCHMARK(BM_CellStatisticsBySort)
    ->ArgName("samples")
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

// The filled table of 200 laps by 20 channels.
LapMatrixModel &filledModel()
{
    static LapMatrixModel model;
    static bool filled = false;
    if (!filled) {
        const MatrixSamples &matrix = matrixSamples(1000);
        LapMatrixScratch scratch;
        QStringList names;
        for (int c = 0; c < channelCount; ++c)
            names.append(QStringLiteral("Channel %1").arg(c));
        QList<LapMatrixRow> rows;
        for (int lap = 0; lap < lapCount; ++lap) {
            LapMatrixRow row;
            row.lapId = LapIdentifier{QStringLiteral("/logs/session"), lap};
            row.label = QStringLiteral("Lap %1").arg(lap);
            row.lapTimeSeconds = 90 + lap % 7;
            for (int c = 0; c < channelCount; ++c)
                row.cells.append(statisticsOf(matrix[lap][c], scratch));
            rows.append(row);
        }
        model.setChannelNames(names);
        model.setRows(rows);
        filled = true;
    }
    return model;
}

// The table sorted by a channel column, ascending and descending in turn, as header clicks do,
// against its floor, std::sort of that column's values taken out of the rows; alternated.
void BM_SortByColumn(benchmark::State &state)
{
    LapMatrixModel &model = filledModel();
    bool ascending = true, valuesAscending = true;
    const Rounds rounds = alternate(
        state, {[&] {
                    return secondsOf([&] {
                        model.sort(3 + 5, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
                        ascending = !ascending;
                    });
                },
                [&] {
                    return secondsOf([&] {
                        std::vector<double> values;
                        values.reserve(size_t(model.rows().size()));
                        for (const LapMatrixRow &row : model.rows())
                            values.push_back(row.cells[5].median);
                        if (valuesAscending)
                            std::sort(values.begin(), values.end());
                        else
                            std::sort(values.begin(), values.end(), std::greater<>());
                        valuesAscending = !valuesAscending;
                        benchmark::DoNotOptimize(values.data());
                    });
                }});
    if (rounds.failed)
        return;
    reportFigure("lap matrix sorted by a column, 200 laps", Target::atMost(2, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("lap matrix sorted by a column, 200 laps / std::sort of its values",
                 Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["x_std_sort"] = rounds.ratio().median;
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(BM_SortByColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installQuietMessageHandler();
    return runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments());
}
