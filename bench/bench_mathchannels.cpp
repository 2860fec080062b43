// Math channels: evaluating compiled formulas on a time grid, and compiling a user's set of
// formulas and functions.
//
// - A formula of two interpolated channels ("speed * 2 + rpm / 100") over ten million grid
//   samples, against the same arithmetic written as a plain C++ loop over the same
//   interpolated inputs (the same input look-up, the same output list).
// - A formula that calls a user function with state (a first-order low-pass filter), against
//   the filter written in C++ in the same loop.
// - Compiling 50 formulas and 10 functions, against compiling the same 60 texts once each with
//   a bare parser and every name already bound.
// - The whole evaluation of that two-channel formula over a generated log of ten million
//   records, on the finest grid a formula may have (10 ms), against its own pass over the log
//   that reads the two inputs.
// - A recomputation of twenty formulas over a one-hour log, one of them careless (half a minute
//   for each sample), against the recomputation's or the formula's budget: wall time, as the
//   budgets are.
//
// A grid figure evaluates into a fresh output list, as the application does for every
// evaluation; its floor writes into fresh memory made the cheapest way (huge pages or a
// populated mapping, whichever is faster in the round): a list of ten million samples costs a
// page fault every 4 KiB, which on a virtual machine can cost more than the evaluation itself.
//
// Each figure is measured against its floor in the same run, alternated (alternate.h); times
// are of the wall clock.

#include "alternate.h"
#include "benchlogs.h"
#include "freshmemory.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelscompiler.h"
#include "mathchannels/mathchannelsevaluation.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/usercode.h"
#include "sessiongen/sessionchannels.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <time.h>

namespace {

using namespace MathChannelsEvaluation;

constexpr double spanSeconds = 10000;
constexpr double gridIntervalS = 0.001; // ten million grid samples
constexpr double firstUs = 5e6;

// A channel logged at `rateHz` with a little jitter on its times, values a smooth curve.
QList<SimpleResult> channel(double rateHz, double scale, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    QList<SimpleResult> samples;
    const double step = 1e6 / rateHz;
    const qsizetype n = qsizetype(spanSeconds * rateHz) + 1;
    samples.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double t = firstUs + double(i) * step + (i > 0 ? jitter(random) * step : 0);
        samples.append({t, scale * (1.2 + std::sin(t * 1e-6 * 0.7) + 0.3 * std::sin(t * 1e-5))});
    }
    return samples;
}

struct Inputs
{
    QList<SimpleResult> rpm = channel(100, 4000, 1); // slot 0 ("rpm" sorts first)
    QList<SimpleResult> speed = channel(50, 100, 2); // slot 1
    double first = firstUs;
    double last = firstUs + spanSeconds * 1e6;

    QList<Input> fresh() const
    {
        return {Input{rpm.constData(), rpm.size(), 0, true},
                Input{speed.constData(), speed.size(), 0, true}};
    }
};

const Inputs &inputs()
{
    static const Inputs in;
    return in;
}

struct GridFigures
{
    double formulaPerSecond = std::nan("");
    double floorPerSecond = std::nan("");
    double ratio = std::nan("");
    qint64 samples = 0;
};
GridFigures simpleFigures;
GridFigures functionFigures;

// Compiles `formula` with the low-pass function available, reading "rpm" and "speed".
MathChannelsCompiler &compiled(MathChannelsCompiler &compiler, const std::string &formula)
{
    FunctionSource lowpass;
    lowpass.name = "lowpass";
    lowpass.code = "if (started == 0) { y := x; started := 1; } "
                   "else { y += (x - y) * dt / max(tau, dt); }; y;";
    lowpass.parameters = {"x", "tau", "dt"};
    lowpass.stateVariables = {StateVariable{"y", 0, 0}, StateVariable{"started", 0, 0}};
    compiler.setFunctions({{lowpass.name, lowpass}});
    compiler.setFormulas({{"f", FormulaSource{"f", formula}}});
    compiler.setVariableNames({"rpm", "speed"});
    compiler.compileAll();
    return compiler;
}

// Seconds of one evaluation of the formula over the grid into a fresh list, which `out` then
// holds (given back outside the timing); negative when it fails.
double timeFormula(FormulaCompilationContext &context, QList<SimpleResult> &out)
{
    QList<Input> in = inputs().fresh();
    out = {};
    QList<SimpleResult> fresh;
    context.resetState();
    const double start = wallSeconds();
    const GridStatus status = evaluateGrid(context, in, inputs().first, inputs().last,
                                           gridIntervalS, fresh, nullptr, 1e9);
    const double seconds = wallSeconds() - start;
    out = std::move(fresh);
    return status == GridStatus::Done ? seconds : -1;
}

// The same grid and the same look-ups, with the arithmetic in C++, into `out`; the samples
// written. (By value: each run starts from the arithmetic's initial state.)
template <typename Arithmetic> qsizetype evaluateInCpp(Arithmetic arithmetic, SimpleResult *out)
{
    QList<Input> in = inputs().fresh();
    const double first = inputs().first;
    const double step = gridIntervalS * 1e6;
    const std::int64_t n = gridSize(first, inputs().last, step);
    qsizetype written = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const double t = first + double(k) * step;
        const double rpm = valueAt(in.data()[0], t);
        const double speed = valueAt(in.data()[1], t);
        const double w = arithmetic(rpm, speed);
        if (!std::isnan(w))
            out[written++] = SimpleResult{t, w};
    }
    return written;
}

// The floor: that arithmetic into fresh memory made the cheapest way.
template <typename Arithmetic> double timeFloor(Arithmetic arithmetic)
{
    const size_t n = size_t(gridSize(inputs().first, inputs().last, gridIntervalS * 1e6));
    return secondsOnCheapestFreshMemory(n * sizeof(SimpleResult), [&](char *memory) {
        benchmark::DoNotOptimize(
            evaluateInCpp(arithmetic, reinterpret_cast<SimpleResult *>(memory)));
        return true;
    });
}

bool sameSamples(const QList<SimpleResult> &a, const QList<SimpleResult> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || std::abs(a[i].y - b[i].y) > 1e-9 * std::max(1.0, std::abs(b[i].y)))
            return false;
    }
    return true;
}

template <typename Arithmetic>
void runGrid(benchmark::State &state, const std::string &formula, Arithmetic arithmetic,
             GridFigures &figures)
{
    MathChannelsCompiler compiler;
    FormulaCompilationContext &context = compiled(compiler, formula).context("f");
    if (!context.valid()) {
        const std::vector<UserCodeDiagnostic> d = compiler.diagnostics();
        state.SkipWithError(d.empty() ? "the formula does not compile" : d.front().message.c_str());
        return;
    }
    QList<SimpleResult> byFormula;
    // The floor's arithmetic gives the formula's samples.
    QList<SimpleResult> byFloor(gridSize(inputs().first, inputs().last, gridIntervalS * 1e6));
    byFloor.resize(evaluateInCpp(arithmetic, byFloor.data()));
    const Rounds rounds = alternate(state, {[&] { return timeFormula(context, byFormula); },
                                            [&] {
                                                return timeFloor(arithmetic);
                                            }});
    if (rounds.failed)
        return;
    if (!sameSamples(byFormula, byFloor)) {
        state.SkipWithError("the formula and its floor disagree");
        return;
    }
    figures.samples = byFormula.size();
    figures.formulaPerSecond = rounds.rate(0, double(figures.samples)).median;
    figures.floorPerSecond = rounds.rate(1, double(figures.samples)).median;
    figures.ratio = rounds.ratio().median;
    reportFigure("formula \"" + formula + "\", 10 M grid samples into a fresh list / C++",
                 Target::none("x"), rounds.ratio());
    state.SetItemsProcessed(int64_t(state.iterations()) * figures.samples);
    state.counters["M_samples_per_s"] = figures.formulaPerSecond / 1e6;
    state.counters["floor_M_per_s"] = figures.floorPerSecond / 1e6;
    state.counters["x_floor"] = figures.ratio;
}

void BM_SimpleFormula(benchmark::State &state)
{
    runGrid(
        state, "speed * 2 + rpm / 100",
        [](double rpm, double speed) { return speed * 2 + rpm / 100; }, simpleFigures);
}
BENCHMARK(BM_SimpleFormula)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_FormulaCallingAFunction(benchmark::State &state)
{
    const double dt = gridIntervalS;
    runGrid(
        state, "lowpass(speed, 0.2, DeltaTSeconds) + rpm / 100",
        [y = 0.0, started = false, dt](double rpm, double speed) mutable {
            if (!started) {
                y = speed;
                started = true;
            } else {
                y += (speed - y) * dt / std::max(0.2, dt);
            }
            return y + rpm / 100;
        },
        functionFigures);
}
BENCHMARK(BM_FormulaCallingAFunction)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

// ---- Compiling

struct Sources
{
    std::map<std::string, FormulaSource> formulas;
    std::map<std::string, FunctionSource> functions;
    std::set<std::string> variables;
};

// 50 formulas and 10 functions of the kinds users write: scaled channels, sums and ratios of a
// few channels, filters and rates through stateful functions, a conditional or two.
const Sources &sources()
{
    static const Sources s = [] {
        Sources out;
        const char *channels[] = {"EngineSpeed",
                                  "DriveSpeed",
                                  "ThrottlePosition1",
                                  "Gear",
                                  "BrakePressureFront",
                                  "SteeringAngle",
                                  "LateralAcceleration",
                                  "LongitudinalAcceleration",
                                  "CoolantTemperature",
                                  "OilTemperature",
                                  "OilPressure",
                                  "FuelPressure",
                                  "AirTemperature",
                                  "BatteryVoltage",
                                  "GPSSpeed",
                                  "GPSHeading"};
        for (const char *c : channels)
            out.variables.insert(c);
        for (int i = 0; i < 300; ++i) // the rest of a channel database
            out.variables.insert("Channel" + std::to_string(i));
        const auto function = [&](const std::string &name, const std::string &code,
                                  std::vector<std::string> parameters,
                                  std::vector<std::string> states) {
            FunctionSource f;
            f.name = name;
            f.code = code;
            f.parameters = std::move(parameters);
            for (const std::string &state : states)
                f.stateVariables.push_back(StateVariable{state, 0, 0});
            out.functions[name] = f;
        };
        function("lowpass",
                 "if (started == 0)\n{\n  y := x;\n  started := 1;\n}\nelse\n{\n"
                 "  y += (x - y) * (1 - exp(-dt / max(tau, epsilon)));\n};\ny;",
                 {"x", "tau", "dt"}, {"y", "started"});
        function("rate",
                 "var r := 0;\nif (started == 0)\n{\n  started := 1;\n}\nelse\n{\n"
                 "  r := (x - previous) / dt;\n};\nprevious := x;\nr;",
                 {"x", "dt"}, {"previous", "started"});
        function("bounded", "min(max(x, low), high);", {"x", "low", "high"}, {});
        function("hypot2", "sqrt(a^2 + b^2);", {"a", "b"}, {});
        function("integral", "total += x * dt;\ntotal;", {"x", "dt"}, {"total"});
        function("peak", "top := max(top, x);\ntop;", {"x"}, {"top"});
        function("deadband", "abs(x) < width ? 0 : x;", {"x", "width"}, {});
        function("ratio", "b == 0 ? 0 : a / b;", {"a", "b"}, {});
        function("wrap360", "x - 360 * floor(x / 360);", {"x"}, {});
        function("mix", "a * w + b * (1 - w);", {"a", "b", "w"}, {});
        const char *codes[] = {
            "DriveSpeed / 3.6",
            "EngineSpeed / 1000",
            "lowpass(abs(LateralAcceleration), 0.25, DeltaTSeconds)",
            "hypot2(LateralAcceleration, LongitudinalAcceleration)",
            "rate(DriveSpeed / 3.6, DeltaTSeconds) / 9.81",
            "bounded(ThrottlePosition1, 0, 100) * (BrakePressureFront < 2)",
            "integral(DriveSpeed / 3.6, DeltaTSeconds) / 1000",
            "peak(CoolantTemperature)",
            "ratio(EngineSpeed, DriveSpeed)",
            "OilPressure - 0.5 * (EngineSpeed / 1000)",
        };
        for (int i = 0; i < 50; ++i) {
            const std::string name = "formula" + std::to_string(i);
            std::string code = codes[i % 10];
            if (i >= 10)
                code += " + Channel" + std::to_string(i * 5) + " * " + std::to_string(i);
            if (i % 7 == 0)
                code = "if (Gear > 0) { " + code + " } else { 0 }";
            out.formulas[name] = FormulaSource{name, code};
        }
        return out;
    }();
    return s;
}

struct CompileFigures
{
    double compileMs = std::nan("");
    double floorMs = std::nan("");
    double ratio = std::nan("");
    size_t diagnostics = 0;
} compileFigures;

std::string firstDiagnostic;

double timeCompile(size_t &diagnostics)
{
    const double start = wallSeconds();
    MathChannelsCompiler compiler;
    compiler.setFunctions(sources().functions);
    compiler.setFormulas(sources().formulas);
    compiler.setVariableNames(sources().variables);
    compiler.compileAll();
    const double seconds = wallSeconds() - start;
    diagnostics = compiler.diagnostics().size();
    if (diagnostics > 0)
        firstDiagnostic =
            compiler.diagnostics().front().owner + ": " + compiler.diagnostics().front().message;
    return seconds;
}

// Every formula and function text compiled once, with a fresh parser and expression each, and
// every name it reads already bound: the library's own cost of the texts.
double timeBareCompiles()
{
    const double start = wallSeconds();
    std::vector<double> storage(sources().variables.size() + 64, 0.0);
    auto table = std::make_shared<UserCodeSymbolTable>();
    table->addConstants();
    size_t slot = 0;
    for (const std::string &name : sources().variables)
        table->addVariable(name, storage[slot++]);
    table->addVariable("DeltaTSeconds", storage[slot++]);
    for (const auto &[name, f] : sources().functions) {
        for (const std::string &p : f.parameters)
            table->addVariable(p, storage[slot++]);
        for (const StateVariable &s : f.stateVariables)
            table->addVariable(s.name, storage[slot++]);
    }
    auto compositor = std::make_shared<UserCodeFunctionCompositor>();
    int failures = 0;
    for (const auto &[name, f] : sources().functions) {
        auto e = std::make_shared<UserCodeExpression>();
        e->registerSymbolTable(table);
        UserCodeParser parser;
        failures += !parser.compile(f.code, e);
    }
    // Defined once, for the formulas to call; not part of the per-text figure's floor otherwise.
    compositor->symbolTable()->addConstants();
    for (const auto &[name, f] : sources().functions)
        compositor->addFunction(std::make_shared<UserCodeFunction>(name, "0", f.parameters));
    for (const auto &[name, f] : sources().formulas) {
        auto e = std::make_shared<UserCodeExpression>();
        e->registerSymbolTable(compositor->symbolTable());
        e->registerSymbolTable(table);
        UserCodeParser parser;
        failures += !parser.compile(f.code, e);
    }
    const double seconds = wallSeconds() - start;
    return failures == 0 ? seconds : -1;
}

void BM_CompileFiftyFormulasTenFunctions(benchmark::State &state)
{
    size_t diagnostics = 0;
    const Rounds rounds = alternate(state, {[&] { return timeCompile(diagnostics); },
                                            [&] {
                                                return timeBareCompiles();
                                            }});
    if (rounds.failed)
        return;
    compileFigures = {rounds.of(0).median * 1e3, rounds.of(1).median * 1e3, rounds.ratio().median,
                      diagnostics};
    if (diagnostics != 0) {
        state.SkipWithError(
            ("the benchmark's formulas do not all compile: " + firstDiagnostic).c_str());
        return;
    }
    reportFigure("compiling 50 formulas and 10 functions / bare compiles of the 60 texts",
                 Target::none("x"), rounds.ratio());
    state.counters["compile_ms"] = compileFigures.compileMs;
    state.counters["bare_ms"] = compileFigures.floorMs;
    state.counters["x_bare"] = compileFigures.ratio;
}
BENCHMARK(BM_CompileFiftyFormulasTenFunctions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(11);

// ---- A whole log

struct LogFigures
{
    double evaluationMs = std::nan("");
    double inputPassMs = std::nan("");
    double ratio = std::nan("");
    qint64 samples = 0;
    quint64 records = 0;
} logFigures;

void BM_WholeLog(benchmark::State &state)
{
    const GeneratedLog &generated = generateSessionLog(QStringLiteral("session.qlo"), 10000000);
    const LogFile &log = openOnce(generated);
    // The channels as the log names them: no channel database on a benchmark machine.
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    LVChannelManager channels;
    channels.populateFromLogFile(&log, generated.path);
    QTemporaryDir dir;
    MathChannelsModel model(nullptr, &channels,
                            {dir.filePath(QStringLiteral("math_channels.json")), QString()});
    model.addFormula(QStringLiteral("f"));
    MathChannelsFormulaProperties f = model.formulas().constFirst();
    f.code = QStringLiteral("UserDriveSpeed * 2 + UserEngineSpeed / 100");
    f.sampleIntervalS = MathChannelsEvaluation::minimumSampleIntervalS;
    model.updateFormula(0, f);
    if (!model.formulas().constFirst().diagnostics.isEmpty()) {
        state.SkipWithError(model.formulas().constFirst().diagnostics.constFirst().message.c_str());
        return;
    }

    qint64 samples = 0;
    const auto evaluate = [&] {
        const double start = wallSeconds();
        const ChannelIDToSimpleResults result = model.computeMathChannelValues(&log);
        const double seconds = wallSeconds() - start;
        samples = result.value(f.id).size();
        return samples > 0 ? seconds : -1;
    };
    // What the evaluation reads before its grid: both inputs, in one pass, into sample lists.
    const auto inputPass = [&] {
        const double start = wallSeconds();
        QHash<TorvakId, QList<SimpleResult>> lists;
        MultiChannelQuery query(
            QList<TorvakId>{SessionChannels::DriveSpeed, SessionChannels::EngineSpeed}, &log,
            double(log.firstRecordTimestamp()), double(log.lastRecordTimestamp()));
        while (const auto s = query.next())
            lists[s->first].append(s->second);
        const double seconds = wallSeconds() - start;
        return lists.size() == 2 ? seconds : -1;
    };
    const Rounds rounds = alternate(state, {evaluate, inputPass});
    if (rounds.failed)
        return;
    logFigures = {rounds.of(0).median * 1e3, rounds.of(1).median * 1e3, rounds.ratio().median,
                  samples, generated.records};
    reportFigure("a formula over a 10 M-record log / its pass reading the inputs",
                 Target::none("x"), rounds.ratio());
    state.counters["grid_samples"] = double(samples);
    state.counters["input_pass_ms"] = logFigures.inputPassMs;
    state.counters["x_input_pass"] = logFigures.ratio;
}
BENCHMARK(BM_WholeLog)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// ---- A recomputation with a hostile formula

struct BudgetFigures
{
    double budgetS = std::nan("");
    double totalS = std::nan("");
    double floorS = std::nan("");
    double overS = std::nan("");
    qint64 computed = 0;
};
BudgetFigures ownBudgetFigures;
BudgetFigures recomputationBudgetFigures;

double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Twenty formulas over a generated one-hour log, the eleventh a careless one: a loop of a million
// iterations over a body of some 19 KB, half a minute for each of its 180000 samples. With
// range(0) 0 the formula's own budget (1 s) stops it and the other formulas are computed within
// the recomputation's budget (3 s); with 1 the recomputation's budget (1 s) stops it. Each
// recomputation must end within 0.1 s of its budget. The floor is the same recomputation without
// the careless formula, and without budgets.
void BM_RecomputationWithAHostileFormula(benchmark::State &state)
{
    const bool ownBudget = state.range(0) == 0;
    SessionOptions options;
    options.durationSeconds = 3600;
    static const QString path = writeBenchSession(QStringLiteral("hour.qlo"), options);
    static const GeneratedLog generated{path, 0};
    const LogFile &log = openOnce(generated);
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    LVChannelManager channels;
    channels.populateFromLogFile(&log, generated.path);
    QTemporaryDir dir;
    MathChannelsModel model(nullptr, &channels,
                            {dir.filePath(QStringLiteral("math_channels.json")), QString()});
    model.addFunction(QStringLiteral("lowpass"));
    MathChannelsFunctionProperties lowpass = model.functions().constFirst();
    lowpass.code = QStringLiteral("if (started == 0) { y := x; started := 1; } "
                                  "else { y += (x - y) * dt / max(tau, dt); }; y;");
    lowpass.parameters = {
        {QStringLiteral("x"), 0}, {QStringLiteral("tau"), 0}, {QStringLiteral("dt"), 0}};
    lowpass.persistentVariables = {{QStringLiteral("y"), 0}, {QStringLiteral("started"), 0}};
    model.updateFunction(0, lowpass);

    const QStringList ordinary{
        QStringLiteral("UserDriveSpeed / 3.6"),
        QStringLiteral("UserEngineSpeed / 1000"),
        QStringLiteral("UserDriveSpeed * 2 + UserEngineSpeed / 100"),
        QStringLiteral("lowpass(UserDriveSpeed, 0.25, DeltaTSeconds)"),
        QStringLiteral("UserEngineSpeed > 6000 ? 1 : 0"),
    };
    QString hostileCode =
        QStringLiteral("var n := 0; for (var i := 0; i < 999999; i += 1) { n += ");
    for (int i = 0; i < 660; ++i)
        hostileCode +=
            (i ? QStringLiteral(" + ") : QString()) + QStringLiteral("(UserDriveSpeed + i * 0.5)");
    hostileCode += QStringLiteral("; }; n");
    const int hostileIndex = 10;
    for (int i = 0; i < 20; ++i) {
        model.addFormula(QStringLiteral("f%1").arg(i));
        MathChannelsFormulaProperties f = model.formulas().constLast();
        f.code = i == hostileIndex ? hostileCode : ordinary[i % ordinary.size()];
        model.updateFormula(i, f);
        if (!model.formulas().constLast().diagnostics.isEmpty()) {
            state.SkipWithError(
                model.formulas().constLast().diagnostics.constFirst().message.c_str());
            return;
        }
    }
    const TorvakId hostile = model.formulas()[hostileIndex].id;
    const MathChannelsModel::EvaluationBudgets budgets =
        ownBudget ? MathChannelsModel::EvaluationBudgets{1.0, 3.0}
                  : MathChannelsModel::EvaluationBudgets{60.0, 1.0};

    qint64 computed = 0;
    const auto recompute = [&] {
        // Forgets that the formula ran out of its budget; the compile, as a log's open makes
        // one, spares the recomputation the fresh compile of the formula broken off last time.
        model.setEvaluationBudgets(budgets);
        model.compileMathChannels();
        const double start = wallSeconds();
        const ChannelIDToSimpleResults result = model.computeMathChannelValues(&log);
        const double seconds = wallSeconds() - start;
        computed = result.size();
        return result.contains(hostile) ? -1 : seconds;
    };
    // The same recomputation without the careless formula: what the others take.
    const auto withoutIt = [&] {
        MathChannelsFormulaProperties f = model.formulas()[hostileIndex];
        const QString code = f.code;
        f.code = QStringLiteral("1");
        model.updateFormula(hostileIndex, f);
        model.setEvaluationBudgets({60.0, 60.0});
        const double start = wallSeconds();
        const ChannelIDToSimpleResults result = model.computeMathChannelValues(&log);
        const double seconds = wallSeconds() - start;
        f.code = code;
        model.updateFormula(hostileIndex, f);
        return result.size() == 20 ? seconds : -1;
    };
    const Rounds rounds = alternate(state, {recompute, withoutIt});
    if (rounds.failed)
        return;
    const std::vector<double> &times = rounds.times[0];
    BudgetFigures &figures = ownBudget ? ownBudgetFigures : recomputationBudgetFigures;
    figures.budgetS = ownBudget ? budgets.formulaSeconds : budgets.recomputationSeconds;
    figures.totalS = *std::max_element(times.begin(), times.end());
    figures.floorS = rounds.of(1).median;
    figures.computed = computed;
    // The figure: how far past its budget the careless formula, or the recomputation, went.
    // With the formula's own budget, each recomputation less the other formulas' time measured
    // right beside it: an estimate, as that time varies on a busy machine.
    std::vector<double> overMs;
    for (size_t i = 0; i < times.size(); ++i)
        overMs.push_back((times[i] - (ownBudget ? rounds.times[1][i] : 0.0) - figures.budgetS) *
                         1e3);
    const double over = spreadOf(overMs).max / 1e3;
    figures.overS = over;
    if (ownBudget)
        reportFigure("20 formulas over a 1 h log, one hostile: past the formula's own budget "
                     "(estimate)",
                     Target::none("ms"), spreadOf(overMs));
    else
        reportFigure("20 formulas over a 1 h log, one hostile: past the recomputation's budget",
                     Target::atMost(100, "ms"), spreadOf(overMs));
    const double recomputationOver = figures.totalS - budgets.recomputationSeconds;
    state.counters["budget_s"] = figures.budgetS;
    state.counters["worst_s"] = figures.totalS;
    state.counters["others_s"] = figures.floorS;
    state.counters["formulas_computed"] = double(computed);
    state.counters["over_budget_ms"] = over * 1e3;
    if (recomputationOver > 0.1)
        state.SkipWithError("the recomputation ran more than 0.1 s past its budget");
}
BENCHMARK(BM_RecomputationWithAHostileFormula)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void printSummary()
{
    std::printf("\nSummary (wall time; medians, ratios are medians of the rounds' ratios):\n");
    for (const auto &[label, f] :
         {std::pair<const char *, const GridFigures &>{"speed * 2 + rpm / 100", simpleFigures},
          {"lowpass(speed, ...) + rpm / 100", functionFigures}}) {
        if (std::isnan(f.ratio))
            continue;
        std::printf("  %-32s %6.1f M grid samples/s; C++ floor %6.1f M/s (%.2f x its time),"
                    " %lld samples\n",
                    label, f.formulaPerSecond / 1e6, f.floorPerSecond / 1e6, f.ratio,
                    static_cast<long long>(f.samples));
    }
    const CompileFigures &c = compileFigures;
    if (!std::isnan(c.ratio))
        std::printf("  compile 50 formulas + 10 functions %7.1f ms; bare compiles of the 60 texts"
                    " %7.1f ms (%.2f x)\n",
                    c.compileMs, c.floorMs, c.ratio);
    for (const auto &[label, b] : {std::pair<const char *, const BudgetFigures &>{
                                       "the formula's own budget", ownBudgetFigures},
                                   {"the recomputation's budget", recomputationBudgetFigures}}) {
        if (std::isnan(b.totalS))
            continue;
        std::printf(
            "  20 formulas, 1 h log, one careless, stopped by %s of %.1f s: at worst %.1f ms"
            " past it; slowest recomputation %.3f s (the other formulas alone %.3f s),"
            " %lld formulas computed\n",
            label, b.budgetS, b.overS * 1e3, b.totalS, b.floorS,
            static_cast<long long>(b.computed));
    }
    const LogFigures &l = logFigures;
    if (!std::isnan(l.ratio))
        std::printf("  whole log (%.1f M records, %lld grid samples) %7.1f ms; its input pass"
                    " alone %7.1f ms (%.2f x)\n",
                    double(l.records) / 1e6, static_cast<long long>(l.samples), l.evaluationMs,
                    l.inputPassMs, l.ratio);
}

} // namespace

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    return runBenchmarks(argc, argv, BenchmarkProgram().after(printSummary));
}
