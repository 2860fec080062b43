#pragma once

#include "mathchannels/usercode.h"
#include "mathchannels/usercodediagnostic.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class MathChannelsCompiler;

struct FormulaSource
{
    std::string name;
    std::string code;
};

// A state variable of a user function: its value carries over from one sample to the next.
struct StateVariable
{
    std::string name;
    double value = std::nan("");
    double initialValue = std::nan("");
};

struct FunctionSource
{
    std::string name;
    std::string code;
    std::vector<std::string> parameters;
    std::vector<StateVariable> stateVariables;
};

// The compiled form of one formula: its own copy of every user function (so its state is its
// own), the channel variables it reads bound to slots of `values`, and the two time variables.
// The library refers to these doubles by address, so a context never moves once compiled.
class FormulaCompilationContext
{
public:
    static constexpr int maxVariables = 25;

    explicit FormulaCompilationContext(MathChannelsCompiler *compiler = nullptr);
    ~FormulaCompilationContext();
    FormulaCompilationContext(const FormulaCompilationContext &) = delete;
    FormulaCompilationContext &operator=(const FormulaCompilationContext &) = delete;

    // The last compile reported nothing about the formula.
    bool valid() const { return m_valid; }
    bool hasErrors() const { return m_hasErrors; }
    const std::string &name() const { return m_name; }

    // Every state variable back to its initial value, and the loop guard re-armed.
    void resetState();
    // The channel variables the formula reads, ascending; slot i of the values belongs to the
    // i-th.
    std::vector<std::string> usedVariableNames() const { return m_usedVariableNames; }

    // Stores the times, copies the values into the slots and runs the formula. NaN with more
    // than maxVariables values or when nothing is compiled.
    double evaluate(const std::vector<double> &values, double deltaTSeconds, double totalTSeconds);

    // The per-sample path of an evaluation: write the slots, then run.
    double *slots() { return m_values.data(); }
    double run(double deltaTSeconds, double totalTSeconds)
    {
        m_deltaTSeconds = deltaTSeconds;
        m_totalTSeconds = totalTSeconds;
        return m_expression ? m_expression->value() : std::nan("");
    }
    // A loop went past the guard's limit since the last reset: the values since are void.
    bool loopLimitHit() const { return m_loopGuard->tripped() && !m_loopGuard->stoppedByCheck(); }
    std::uint64_t loopLimit() const { return m_loopGuard->limit(); }
    // What stops the formula's code: its loop limit, and the work check of whoever runs it.
    UserCodeLoopGuard &guard() { return *m_loopGuard; }
    // The work of one run of the formula's own code and of the small functions it calls, in the
    // guard's units (its loops and the other functions report theirs themselves).
    std::uint64_t sampleWork() const { return m_sampleWork; }

private:
    friend class MathChannelsCompiler;

    bool m_hasErrors = false;
    bool m_valid = false;
    std::map<std::string, FunctionSource> m_functions;
    std::string m_name;
    std::string m_code;
    std::shared_ptr<UserCodeLoopGuard> m_loopGuard;
    std::shared_ptr<UserCodeExpression> m_expression;
    std::shared_ptr<UserCodeFunctionCompositor> m_compositor;
    std::shared_ptr<UserCodeSymbolTable> m_compositorSymbols;
    std::shared_ptr<UserCodeSymbolTable> m_channelVariables;
    // The tables of the functions' state variables, bound to the state in m_functions.
    std::vector<std::shared_ptr<UserCodeSymbolTable>> m_stateTables;
    std::vector<std::string> m_usedVariableNames;
    std::array<double, maxVariables> m_values;
    MathChannelsCompiler *m_compiler = nullptr;
    double m_deltaTSeconds = std::nan("");
    double m_totalTSeconds = std::nan("");
    std::uint64_t m_sampleWork = 1;
};

// Turns the formula and function sources into compiled formulas and diagnostics. Everything is
// rebuilt by each compileAll; formulas and functions are handled in ascending byte order of
// their names.
//
// Besides what the expression library reports, it refuses code that could stop the thread that
// runs it: text longer than maxCodeLength, calls that multiply beyond maxCallExpansion body
// runs per sample, and it bounds the loops of each formula (see loopLimitFor).
class MathChannelsCompiler
{
public:
    static constexpr int maxCodeLength = 20000;
    static constexpr std::int64_t maxCallExpansion = 10000;
    // The loop iterations one sample may take, over all nested loops together.
    static constexpr double loopBudget = 1e6;

    MathChannelsCompiler();
    ~MathChannelsCompiler();
    MathChannelsCompiler(const MathChannelsCompiler &) = delete;
    MathChannelsCompiler &operator=(const MathChannelsCompiler &) = delete;

    void setFunctions(std::map<std::string, FunctionSource> functions);
    void setFormulas(std::map<std::string, FormulaSource> formulas);
    void setVariableNames(std::set<std::string> names);
    const std::set<std::string> &variableNames() const { return m_variableNames; }

    void compileAll();
    // Of the last compileAll: the functions' first, then the formulas'.
    std::vector<UserCodeDiagnostic> diagnostics() const { return m_diagnostics; }

    // The context of a formula; a new one (neither valid nor with errors) for a name the last
    // compile did not see.
    FormulaCompilationContext &context(const std::string &formulaName);
    // Replaces the formula's context with a fresh compile of the sources of the last compileAll:
    // for a context whose evaluation was broken off (see UserCodeLoopGuard). References to the
    // old context are void.
    void recompile(const std::string &formulaName);

    // The text a function is checked in: its parameters and state variables declared as
    // variables, then its code. `prefixLength` receives the length before the code.
    static std::string functionCheckText(const FunctionSource &function, int *prefixLength);
    // How often each run of a loop may iterate when the formula and the functions it calls hold
    // `loops` loops between them: loops may nest that deep, so the limit is the loop budget's
    // loops-th root.
    static std::uint64_t loopLimitFor(std::int64_t loops);

    // A function shorter than this that calls no other function reports no work when called:
    // the code calling it counts the function's length at each call site instead. That spares
    // a call of the work function where it would cost the most, in a filter run at every
    // sample, and leaves at most 10000 such calls (maxCallExpansion) of 256 characters
    // unreported between two reports.
    static constexpr std::size_t smallFunction = 256;

private:
    // What the lexer shows of one function: its loops and the calls it makes.
    struct FunctionShape
    {
        std::int64_t loops = 0;
        std::map<std::string, int> calls; // function name -> call sites
        bool callsItself = false;
    };
    struct Reach
    {
        std::int64_t loops = 0;
        std::int64_t expansion = 1;
    };

    std::vector<UserCodeDiagnostic> checkFunction(const FunctionSource &function);
    std::vector<UserCodeDiagnostic> compileFormula(FormulaCompilationContext &context);
    void addFunctions(FormulaCompilationContext &context);
    std::vector<std::string> discoverVariables(FormulaCompilationContext &context,
                                               std::vector<UserCodeError> *errors);
    FunctionShape shapeOf(const std::string &code, const std::string &self) const;
    Reach reachOf(const std::string &function);
    Reach reachOfCode(const FunctionShape &shape);
    // The units a function reports at each call: 0 for a small one that calls nothing.
    std::uint64_t entryWork(const std::string &function) const;
    // The units of the small functions called from code of `shape`, at each run of that code.
    std::uint64_t smallCalleeWork(const FunctionShape &shape) const;

    std::map<std::string, FormulaSource> m_formulas;
    std::map<std::string, FunctionSource> m_functions;
    std::map<std::string, std::unique_ptr<FormulaCompilationContext>> m_contexts;
    std::set<std::string> m_variableNames;
    std::vector<UserCodeDiagnostic> m_diagnostics;

    // Rebuilt by compileAll: each function's shape and, memoised, what a call of it reaches.
    std::map<std::string, FunctionShape> m_shapes;
    std::map<std::string, Reach> m_reach;
    std::set<std::string> m_reaching; // functions whose reach is being worked out
    // The functions as a formula sees them, for the check compile of each function: every
    // function added so far, with scratch storage for their state.
    std::shared_ptr<UserCodeFunctionCompositor> m_checkCompositor;
    std::vector<std::shared_ptr<UserCodeSymbolTable>> m_checkStateTables;
    std::vector<std::unique_ptr<double>> m_checkStateValues;
};
