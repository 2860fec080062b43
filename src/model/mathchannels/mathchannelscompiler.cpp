/*
 * Turns user-written functions and formulas into compiled expressions that give one value per
 * sample, and collects diagnostics about them. compileAll first works out the shape of each
 * function (its loops and calls), then checks the functions one by one against a shared
 * compositor, and finally builds a context for each formula with its own copy of the functions and
 * their state. The compiled expression reads variables bound to members of that context, so
 * evaluate only has to write the sample's values there before running it. Call compileAll after
 * functions, formulas or variable names change: recompile rebuilds a single formula from the
 * shapes and reaches that the last compileAll left behind.
 */
#include "mathchannels/mathchannelscompiler.h"

#include "mathchannels/usercodetext.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

const std::string deltaTName = "DeltaTSeconds";
const std::string totalTName = "TotalTSeconds";
// Ceiling for loop and call counts, 2 to the power 50. Two values at the ceiling add up to 2 to
// the power 51, which still fits in 64 bits, so saturatingAdd can add first and clamp afterwards.
constexpr std::int64_t saturated = std::int64_t(1) << 50;

std::string lowered(std::string text)
{
    // The cast matters for characters outside ASCII: where char is signed they are negative, and
    // std::tolower is undefined for such values.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isLoopKeyword(const std::string &symbol)
{
    const std::string word = lowered(symbol);
    return word == "while" || word == "for" || word == "repeat";
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return std::min(saturated, a + b);
}

std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing first avoids computing a product that overflows. With a and b both 2 to the power
    // 30, saturated / b is 2 to the power 20, a is larger, and the result is the ceiling. The zero
    // test above also keeps this division from dividing by zero.
    return a > saturated / b ? saturated : a * b;
}

UserCodeDiagnostic diagnostic(int kind, int category, const std::string &owner, int line,
                              int column, std::string message, std::string detail = {})
{
    UserCodeDiagnostic d;
    d.kind = kind;
    d.category = category;
    d.owner = owner;
    d.line = line;
    d.column = column;
    d.message = std::move(message);
    d.detail = std::move(detail);
    return d;
}

// A message about the formula or function as a whole: at line 0, column 0, marking no line.
UserCodeDiagnostic aboutItem(int kind, int category, const std::string &owner, std::string message,
                             std::string detail = {})
{
    UserCodeDiagnostic d =
        diagnostic(kind, category, owner, 0, 0, std::move(message), std::move(detail));
    d.positioned = false;
    return d;
}

// Gives one warning for each place where the text holds the sequence that mangled puts between a
// function's name and a state variable's name. checkFunction goes on after these warnings, while
// compileFormula stops at them.
std::vector<UserCodeDiagnostic> reservedSequenceDiagnostics(const std::string &code, int category,
                                                            const std::string &owner)
{
    std::vector<UserCodeDiagnostic> out;
    for (const int position : UserCodeText::reservedSequencePositions(code)) {
        int line = 0;
        int column = 0;
        UserCodeText::lineAndColumn(code, position, line, column);
        out.push_back(diagnostic(UserCodeDiagnostic::Warning, category, owner, line, column,
                                 std::string("Illegal character sequence \"") +
                                     UserCodeText::reservedSequence + "\""));
    }
    return out;
}

// A library error as a diagnostic, its position taken `offset` characters into the compiled
// text.
UserCodeDiagnostic fromError(const UserCodeError &error, int category, const std::string &owner,
                             const std::string &code, int offset)
{
    int line = 0;
    int column = 0;
    // A negative position means the library gave none, and the error goes to the start of the
    // code. Otherwise the offset removes text placed before the user's code: with 54 characters in
    // front, position 60 becomes character 6 of what the user wrote.
    UserCodeText::lineAndColumn(code, error.position < 0 ? 0 : error.position - offset, line,
                                column);
    return diagnostic(UserCodeDiagnostic::Error, category, owner, line, column, error.diagnostic,
                      error.token);
}

// The function's name is part of the result, so two functions can each have a state variable of
// the same name without sharing it.
std::string mangled(const std::string &function, const std::string &state)
{
    return function + UserCodeText::reservedSequence + state;
}

// The code with its state variables under the names that reach the state of the formula calling
// it (written in any letter case, as the library reads names).
std::string withStateNames(const FunctionSource &function)
{
    std::string body = function.code;
    for (const StateVariable &state : function.stateVariables)
        body = UserCodeText::replaceWholeWords(body, state.name, mangled(function.name, state.name),
                                               true);
    return body;
}

// The body as the function runs: its state renamed, and the work it does reported to the
// formula's guard, `entryUnits` at each call.
std::string runningBody(const FunctionSource &function, std::uint64_t entryUnits)
{
    // State names are replaced first, so the work reports are inserted into the text that refers
    // to the mangled variables.
    return UserCodeText::withWorkReports(
        withStateNames(function), UserCodeLoopGuard::workFunctionName, std::size_t(entryUnits));
}

bool validFunctionName(const std::string &name)
{
    // The empty test has to come first, because front() on an empty string is undefined.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front())))
        return false;
    return std::all_of(name.begin(), name.end(), UserCodeText::isIdentifierCharacter);
}

} // namespace

// ---- FormulaCompilationContext

FormulaCompilationContext::FormulaCompilationContext(MathChannelsCompiler *compiler)
    : m_loopGuard(std::make_shared<UserCodeLoopGuard>()), m_compiler(compiler)
{
    // Until evaluate supplies values, each channel variable reads as NaN.
    m_values.fill(std::nan(""));
}

FormulaCompilationContext::~FormulaCompilationContext()
{
    // The compiled formula refers to the compositor's functions: it goes first.
    m_expression.reset();
}

// Writes the initial values into this context's own function copies. The compiled code is bound to
// these same doubles, so the change takes effect without compiling again.
void FormulaCompilationContext::resetState()
{
    for (auto &[name, function] : m_functions) {
        for (StateVariable &state : function.stateVariables)
            state.value = state.initialValue;
    }
    m_loopGuard->rearm();
}

// Values must come in the order of m_usedVariableNames, because value i lands in the slot bound to
// name i. The size test is against the slot array, not the number of names in use: a shorter list
// leaves the remaining slots with their previous values, and one longer than the array gives NaN
// without running.
double FormulaCompilationContext::evaluate(const std::vector<double> &values, double deltaTSeconds,
                                           double totalTSeconds)
{
    m_deltaTSeconds = deltaTSeconds;
    m_totalTSeconds = totalTSeconds;
    if (values.size() > m_values.size())
        return std::nan("");
    std::copy(values.begin(), values.end(), m_values.begin());
    return run(deltaTSeconds, totalTSeconds);
}

// ---- MathChannelsCompiler

MathChannelsCompiler::MathChannelsCompiler() = default;

MathChannelsCompiler::~MathChannelsCompiler()
{
    // Contexts hold a pointer to this compiler, so they are destroyed while its other members
    // still exist.
    m_contexts.clear();
}

// Each key must equal the name inside its FunctionSource: state variables are mangled from the key
// in addFunctions but from the inner name in withStateNames, and the two must meet. Nothing is
// compiled here, and shapes and reaches stay those of the previous functions until compileAll.
void MathChannelsCompiler::setFunctions(std::map<std::string, FunctionSource> functions)
{
    m_functions = std::move(functions);
}

void MathChannelsCompiler::setFormulas(std::map<std::string, FormulaSource> formulas)
{
    m_formulas = std::move(formulas);
}

void MathChannelsCompiler::setVariableNames(std::set<std::string> names)
{
    m_variableNames = std::move(names);
}

// Finds or creates the context. A new one has a name but no code until compileAll or recompile
// fills it. The reference survives the adding of other contexts, but recompile of this formula and
// compileAll destroy the object behind it.
FormulaCompilationContext &MathChannelsCompiler::context(const std::string &formulaName)
{
    std::unique_ptr<FormulaCompilationContext> &slot = m_contexts[formulaName];
    if (!slot) {
        slot = std::make_unique<FormulaCompilationContext>(this);
        slot->m_name = formulaName;
    }
    return *slot;
}

// Work units that a function reports at each call. A short function that calls no user function
// reports 0, and its callers carry its length instead, through smallCalleeWork. A caller of 300
// characters with two calls to such a function of 20 characters reports 300 + 2 * 20 = 340.
std::uint64_t MathChannelsCompiler::entryWork(const std::string &function) const
{
    const auto source = m_functions.find(function);
    const auto shape = m_shapes.find(function);
    if (source == m_functions.end() || shape == m_shapes.end())
        return 1;
    if (shape->second.calls.empty() && source->second.code.size() < smallFunction)
        return 0;
    return source->second.code.size() + smallCalleeWork(shape->second);
}

std::uint64_t MathChannelsCompiler::smallCalleeWork(const FunctionShape &shape) const
{
    std::uint64_t units = 0;
    for (const auto &[callee, sites] : shape.calls) {
        // An entry work of 0 is returned only for a function found in m_functions, so at() cannot
        // throw here.
        if (entryWork(callee) == 0)
            units += std::uint64_t(sites) * m_functions.at(callee).code.size();
    }
    return units;
}

void MathChannelsCompiler::recompile(const std::string &formulaName)
{
    const auto source = m_formulas.find(formulaName);
    if (source == m_formulas.end())
        return;
    // The old context is dropped rather than reused, so the formula starts with fresh function
    // copies and state, and references to the old context become invalid. An unknown formula name
    // has already returned and changes nothing.
    m_contexts.erase(formulaName);
    FormulaCompilationContext &c = context(formulaName);
    c.m_functions = m_functions;
    c.m_code = source->second.code;
    compileFormula(c); // the same diagnostics as the last compileAll's
}

// Declares parameters and state variables as plain variables in front of the body, so that the
// body can be compiled by itself under the names the user wrote. The prefix length lets fromError
// map positions back: one parameter x and no state gives 23 + 7 + 24 = 54 characters.
std::string MathChannelsCompiler::functionCheckText(const FunctionSource &function,
                                                    int *prefixLength)
{
    std::string text = "// Generated variables\n";
    for (const std::string &parameter : function.parameters)
        text += "var " + parameter + ";\n";
    for (const StateVariable &state : function.stateVariables)
        text += "var " + state.name + ";\n";
    text += "\n\n// Real Function Body\n";
    if (prefixLength)
        *prefixLength = int(text.size());
    return text + function.code;
}

// Passes allowed for each loop so that the product stays within loopBudget even if all the loops
// are nested. Were the budget 1000000, two loops would get 1000 each and three would get 100. The
// small addend matters because pow can land just below a whole root, which floor would turn into
// 99.
std::uint64_t MathChannelsCompiler::loopLimitFor(std::int64_t loops)
{
    if (loops <= 1)
        return std::uint64_t(loopBudget);
    const double root = std::floor(std::pow(loopBudget, 1.0 / double(loops)) + 1e-9);
    return std::max<std::uint64_t>(1, std::uint64_t(root));
}

MathChannelsCompiler::FunctionShape MathChannelsCompiler::shapeOf(const std::string &code,
                                                                  const std::string &self) const
{
    // Names match as the library matches them, without regard to case; where two functions'
    // names differ only in case, the library keeps the first added.
    std::map<std::string, std::string> byLowered;
    for (const auto &[name, function] : m_functions)
        byLowered.emplace(lowered(name), name);

    FunctionShape shape;
    // Counts places in the text, not runs: a call inside a loop counts once. A symbol that matches
    // a function's name counts as a call whether or not a parenthesis follows it.
    for (const UserCodeToken &token : userCodeTokens(code)) {
        if (token.type != UserCodeToken::Symbol)
            continue;
        if (isLoopKeyword(token.text)) {
            ++shape.loops;
            continue;
        }
        const auto found = byLowered.find(lowered(token.text));
        if (found == byLowered.end())
            continue;
        // Formulas pass an empty self, so this branch applies to functions only. A self-call sets
        // the flag and stays out of calls, which keeps reachOf from following it.
        if (!self.empty() && lowered(self) == found->first)
            shape.callsItself = true;
        else
            ++shape.calls[found->second];
    }
    return shape;
}

// Adds what each callee brings, once for each call site. Code with 2 loops that calls a function
// with 1 loop at 3 places reaches 2 + 3 * 1 = 5 loops. Counts multiply along a chain of calls: ten
// levels with two calls each make 1024 out of one innermost loop, hence the saturating arithmetic.
MathChannelsCompiler::Reach MathChannelsCompiler::reachOfCode(const FunctionShape &shape)
{
    Reach reach;
    reach.loops = shape.loops;
    for (const auto &[callee, sites] : shape.calls) {
        const Reach called = reachOf(callee);
        reach.loops = saturatingAdd(reach.loops, saturatingMultiply(sites, called.loops));
        reach.expansion =
            saturatingAdd(reach.expansion, saturatingMultiply(sites, called.expansion));
    }
    return reach;
}

// Works out a function's reach once and keeps it in m_reach until the next compileAll. Without
// that, a function called along many paths would be worked out again for each of them.
MathChannelsCompiler::Reach MathChannelsCompiler::reachOf(const std::string &function)
{
    if (const auto known = m_reach.find(function); known != m_reach.end())
        return known->second;
    // Names that call each other cannot both compile (a function can only call those defined
    // before it): a call back into a function being worked out adds nothing.
    if (m_reaching.count(function))
        return Reach{0, 0};
    // The name stays in m_reaching only while its callees are followed, so a later call from
    // elsewhere finds the finished result rather than the zero reach.
    m_reaching.insert(function);
    const auto shape = m_shapes.find(function);
    const Reach reach = shape == m_shapes.end() ? Reach{} : reachOfCode(shape->second);
    m_reaching.erase(function);
    m_reach[function] = reach;
    return reach;
}

// The cached shapes and reaches depend on the function texts, so they go first. The shapes of all
// functions must be ready before the first check, because checkFunction asks entryWork for a
// function's cost and that looks at the shapes of its callees.
void MathChannelsCompiler::compileAll()
{
    m_diagnostics.clear();
    m_shapes.clear();
    m_reach.clear();
    m_reaching.clear();
    // Of the code as it runs: a state variable that shares the function's name (a "peak" that
    // keeps its peak) is the state, not a call.
    for (const auto &[name, function] : m_functions)
        m_shapes[name] = shapeOf(withStateNames(function), name);

    m_checkStateTables.clear();
    m_checkStateValues.clear();
    m_checkCompositor = std::make_shared<UserCodeFunctionCompositor>();
    m_checkCompositor->symbolTable()->addConstants();
    // The map runs in name order, which decides what "defined before" means: function b can call
    // a, but a cannot call b.
    for (const auto &[name, function] : m_functions) {
        const std::vector<UserCodeDiagnostic> found = checkFunction(function);
        m_diagnostics.insert(m_diagnostics.end(), found.begin(), found.end());
    }
    // The compositor goes before the state tables and values that its functions are bound to.
    m_checkCompositor.reset();
    m_checkStateTables.clear();
    m_checkStateValues.clear();

    m_contexts.clear();
    for (const auto &[name, formula] : m_formulas) {
        FormulaCompilationContext &c = context(name);
        // Each formula gets its own copy, so two formulas that use the same function keep separate
        // state.
        c.m_functions = m_functions;
        c.m_code = formula.code;
        const std::vector<UserCodeDiagnostic> found = compileFormula(c);
        m_diagnostics.insert(m_diagnostics.end(), found.begin(), found.end());
    }
}

// Gathers as many problems as it can rather than stopping at the first, then defines the function
// in the check compositor so that later functions can call it. Only code beyond the length limit
// returns early, and such a function is left undefined for the ones after it.
std::vector<UserCodeDiagnostic> MathChannelsCompiler::checkFunction(const FunctionSource &function)
{
    const std::string &name = function.name;
    const int category = UserCodeDiagnostic::Function;
    std::vector<UserCodeDiagnostic> out =
        reservedSequenceDiagnostics(function.code, category, name);

    if (function.code.size() > std::size_t(maxCodeLength)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Function " + name + " is longer than " +
                                    std::to_string(maxCodeLength) + " characters.",
                                name));
        return out;
    }
    if (!validFunctionName(name)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Function name " + name +
                                    " must start with a letter and hold only letters, digits "
                                    "and underscores.",
                                name));
    }
    if (function.parameters.size() > std::size_t(UserCodeFunction::maxParameters)) {
        out.push_back(
            aboutItem(UserCodeDiagnostic::Error, category, name,
                      "ERR000 Function " + name + " has " +
                          std::to_string(function.parameters.size()) + " inputs but at most " +
                          std::to_string(UserCodeFunction::maxParameters) + " are allowed.",
                      name));
    }
    // A result of 0 means that no missing semicolon was found.
    if (const int line = UserCodeText::missingSemicolonLine(function.code)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Function " + name +
                                    " appears to have missing semicolon on line " +
                                    std::to_string(line) + ".",
                                name));
    }
    const bool callsItself = m_shapes[name].callsItself;
    if (callsItself) {
        out.push_back(aboutItem(
            UserCodeDiagnostic::Error, category, name,
            "ERR000 Function " + name + " calls itself, and recursion is not supported.", name));
    }

    // The check sees what a formula's copy of the function sees: the constants and the
    // functions defined before it.
    int prefixLength = 0;
    // The text checked here keeps the user's own names and has no work reports, so errors point
    // into what the user wrote. The body that really runs is the one given to the compositor
    // below.
    const std::string text = functionCheckText(function, &prefixLength);
    auto expression = std::make_shared<UserCodeExpression>();
    auto table = std::make_shared<UserCodeSymbolTable>();
    table->addConstants();
    expression->registerSymbolTable(table);
    expression->registerSymbolTable(m_checkCompositor->symbolTable());
    UserCodeParser parser;
    const bool compiled = parser.compile(text, expression);
    if (!compiled) {
        for (const UserCodeError &error : parser.errors())
            out.push_back(fromError(error, category, name, function.code, prefixLength));
    }
    expression.reset();

    auto states = std::make_shared<UserCodeSymbolTable>();
    for (const StateVariable &state : function.stateVariables) {
        // Each value has its own allocation because the symbol table keeps a reference to it, and
        // growing the vector would move doubles stored directly in it.
        m_checkStateValues.push_back(std::make_unique<double>(state.initialValue));
        states->addVariable(mangled(name, state.name), *m_checkStateValues.back());
    }
    m_checkStateTables.push_back(states);
    m_checkCompositor->addSymbolTable(states);
    const bool defined = m_checkCompositor->addFunction(std::make_shared<UserCodeFunction>(
        name, runningBody(function, entryWork(name)), function.parameters));
    // A refusal is reported only when nothing found above already explains it: a body that does
    // not compile, a self-call, a bad name or too many parameters would each make the message
    // about a taken name misleading.
    if (compiled && !defined && !callsItself && validFunctionName(name) &&
        function.parameters.size() <= std::size_t(UserCodeFunction::maxParameters)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Function " + name +
                                    " cannot be defined: its name is taken by a built-in "
                                    "function, a keyword or another function.",
                                name));
    }
    return out;
}

// Defines the context's functions in name order, as compileAll does for the check. Their state
// variables are bound to the doubles inside c.m_functions, so that map and its state vectors must
// not be replaced or resized while the compiled formula is in use.
void MathChannelsCompiler::addFunctions(FormulaCompilationContext &c)
{
    c.m_compositor->clear();
    c.m_stateTables.clear();
    // Before the functions, so that their bodies can use pi, epsilon and inf.
    c.m_compositorSymbols->addConstants();
    for (auto &[name, function] : c.m_functions) {
        if (function.code.size() > std::size_t(maxCodeLength))
            continue; // reported on the function
        auto states = std::make_shared<UserCodeSymbolTable>();
        for (StateVariable &state : function.stateVariables)
            states->addVariable(mangled(name, state.name), state.value);
        c.m_stateTables.push_back(states);
        c.m_compositor->addSymbolTable(states);
        c.m_compositor->addFunction(std::make_shared<UserCodeFunction>(
            name, runningBody(function, entryWork(name)), function.parameters));
    }
}

std::vector<std::string> MathChannelsCompiler::discoverVariables(FormulaCompilationContext &c,
                                                                 std::vector<UserCodeError> *errors)
{
    // Every name the formula reads that nothing else defines is collected in one compile; the
    // channel variables among them are the formula's inputs. The time variables are bound as
    // they will be in the final compile, so they are never taken for channels.
    double scratch = std::nan("");
    auto table = std::make_shared<UserCodeSymbolTable>();
    table->addVariable(deltaTName, scratch);
    table->addVariable(totalTName, scratch);
    auto expression = std::make_shared<UserCodeExpression>();
    expression->registerSymbolTable(table);
    expression->registerSymbolTable(c.m_compositorSymbols);
    UserCodeParser parser;
    parser.setCollectUnknownSymbols(true);
    // A failed compile does not stop the search, since the symbols collected so far are still
    // read. The caller may pass null for errors, as compileFormula does, because its own compile
    // reports them.
    if (!parser.compile(c.m_code, expression) && errors)
        *errors = parser.errors();
    // The set removes duplicates and sorts the names. That order becomes the order of the value
    // slots, and so the order that evaluate expects.
    std::set<std::string> found;
    for (const std::string &symbol : parser.unknownSymbols()) {
        if (m_variableNames.count(symbol))
            found.insert(symbol);
    }
    return std::vector<std::string>(found.begin(), found.end());
}

// Rebuilds the context from its m_code and m_functions, which must be set beforehand. The context
// counts as invalid until the last lines, so each early return leaves it unusable with m_hasErrors
// set.
std::vector<UserCodeDiagnostic> MathChannelsCompiler::compileFormula(FormulaCompilationContext &c)
{
    const std::string &name = c.m_name;
    const int category = UserCodeDiagnostic::Formula;
    c.m_valid = false;
    c.m_hasErrors = false;
    c.m_loopGuard = std::make_shared<UserCodeLoopGuard>();
    c.m_channelVariables = std::make_shared<UserCodeSymbolTable>();
    c.m_expression = std::make_shared<UserCodeExpression>();
    c.m_compositor = std::make_shared<UserCodeFunctionCompositor>(c.m_loopGuard);
    c.m_compositorSymbols = c.m_compositor->symbolTable();

    std::vector<UserCodeDiagnostic> out = reservedSequenceDiagnostics(c.m_code, category, name);
    // These diagnostics are warnings, yet they end the compile: a formula that holds the sequence
    // could spell a mangled name and reach a function's state directly.
    if (!out.empty()) {
        c.m_hasErrors = true;
        return out;
    }
    if (c.m_code.size() > std::size_t(maxCodeLength)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Formula " + name + " is longer than " +
                                    std::to_string(maxCodeLength) + " characters."));
        c.m_hasErrors = true;
        return out;
    }

    for (const auto &[functionName, function] : c.m_functions) {
        if (function.stateVariables.empty())
            continue;
        // The library matches names without regard to case, so F(x) calls f.
        if (UserCodeText::countWholeWords(c.m_code, functionName, true) > 1) {
            out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                    "ERR000 Multiple calls to the function " + functionName +
                                        " but it has state variables.",
                                    functionName));
        }
    }

    const FunctionShape shape = shapeOf(c.m_code, std::string());
    const Reach reach = reachOfCode(shape);
    // Tested before addFunctions, so a formula whose calls multiply too far is refused before its
    // functions are compiled into the context.
    if (reach.expansion > maxCallExpansion) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Formula " + name + " would run user functions more than " +
                                    std::to_string(maxCallExpansion) + " times for each sample."));
        c.m_hasErrors = true;
        return out;
    }
    c.m_loopGuard->setLimit(loopLimitFor(reach.loops));
    // The formula's own length plus the small functions it calls directly, which report nothing on
    // entry. A formula of 30 characters that calls a small function of 20 characters twice costs
    // 30 + 1 + 40 = 71; the added 1 keeps an empty formula above zero.
    c.m_sampleWork = c.m_code.size() + 1 + smallCalleeWork(shape);

    // The functions must be defined before discoverVariables runs, or their names would turn up
    // among the unknown symbols.
    addFunctions(c);
    c.resetState();

    const std::vector<std::string> used = discoverVariables(c, nullptr);
    // Must come before the binding loop, which indexes m_values with the position of each name and
    // would run past the array.
    if (used.size() > std::size_t(FormulaCompilationContext::maxVariables)) {
        out.push_back(aboutItem(UserCodeDiagnostic::Error, category, name,
                                "ERR000 Formula " + name + " reads " + std::to_string(used.size()) +
                                    " channel variables but at most " +
                                    std::to_string(FormulaCompilationContext::maxVariables) +
                                    " are allowed."));
        c.m_hasErrors = true;
        return out;
    }
    c.m_usedVariableNames = used;
    c.m_values.fill(std::nan(""));
    c.m_channelVariables->clearVariables();
    // Binds each name to its slot by reference. evaluate later overwrites the slots in place, so
    // m_values must stay where it is for as long as the expression is used.
    for (std::size_t i = 0; i < used.size(); ++i)
        c.m_channelVariables->addVariable(used[i], c.m_values[i]);
    c.m_channelVariables->addVariable(deltaTName, c.m_deltaTSeconds);
    c.m_channelVariables->addVariable(totalTName, c.m_totalTSeconds);
    c.m_expression->registerSymbolTable(c.m_compositorSymbols);
    c.m_expression->registerSymbolTable(c.m_channelVariables);

    UserCodeParser parser(c.m_loopGuard);
    // The first compile is of the code as the user wrote it, so that error positions fit that
    // text. If adding work reports leaves the text unchanged, this expression is also the one that
    // runs.
    if (!parser.compile(c.m_code, c.m_expression)) {
        for (const UserCodeError &error : parser.errors())
            out.push_back(fromError(error, category, name, c.m_code, 0));
    } else if (const std::string running = UserCodeText::withWorkReports(
                   c.m_code, UserCodeLoopGuard::workFunctionName, false);
               running != c.m_code) {
        // The diagnostics are of the code as written; what runs reports the work of its loops.
        auto expression = std::make_shared<UserCodeExpression>();
        expression->registerSymbolTable(c.m_compositorSymbols);
        expression->registerSymbolTable(c.m_channelVariables);
        UserCodeParser runningParser(c.m_loopGuard);
        // The expression is replaced only once the reporting version has compiled. A failure is
        // reported for the formula as a whole, because its positions would refer to text the user
        // never saw.
        if (runningParser.compile(running, expression)) {
            c.m_expression = expression;
        } else {
            const std::vector<UserCodeError> errors = runningParser.errors();
            out.push_back(aboutItem(
                UserCodeDiagnostic::Error, category, name,
                "ERR000 Formula " + name + " compiles but could not be prepared to run: " +
                    (errors.empty() ? std::string() : errors.front().diagnostic)));
        }
    }
    // One diagnostic of any kind is enough to make the formula invalid, including the one about
    // repeated calls, even when the expression itself compiled.
    c.m_valid = out.empty();
    c.m_hasErrors = !c.m_valid;
    return out;
}
