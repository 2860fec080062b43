// Math-channel formula and function text from arbitrary bytes: the compiler must never crash,
// hang or read outside its texts, its diagnostics must point into the code they concern, code that
// compiles as written must compile with its work reports put in too, and a formula that compiles
// must run one sample within its loop limit.
//
// The input is a formula, optionally followed by "\n===\n" and the body of a user function
// "f" (inputs x and y, state s) that the formula may call.

#include "mathchannels/mathchannelscompiler.h"
#include "mathchannels/usercodetext.h"

#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace {

// The diagnostic's position lies in `code` (or is one of the "no position" marks).
void checkPosition(const UserCodeDiagnostic &d, const std::string &code)
{
    if (d.line == -1 && d.column == -1)
        return;
    int lines = 0;
    for (const char c : code)
        lines += c == '\n';
    if (d.line < 0 || d.column < 0 || d.line > lines || d.column > int(code.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string separator = "\n===\n";
    const std::size_t split = input.find(separator);
    const std::string formula = input.substr(0, split);
    const std::string body =
        split == std::string::npos ? std::string() : input.substr(split + separator.size());

    // The text checks on their own.
    UserCodeText::missingSemicolonLine(formula);
    UserCodeText::reservedSequencePositions(formula);
    int line = 0;
    int column = 0;
    UserCodeText::lineAndColumn(formula, int(formula.size() / 2), line, column);

    MathChannelsCompiler compiler;
    std::map<std::string, FunctionSource> functions;
    if (!body.empty()) {
        FunctionSource f;
        f.name = "f";
        f.code = body;
        f.parameters = {"x", "y"};
        f.stateVariables = {StateVariable{"s", 0, 1}};
        functions[f.name] = f;
    }
    compiler.setFunctions(functions);
    compiler.setFormulas({{"g", FormulaSource{"g", formula}}});
    compiler.setVariableNames({"rpm", "speed"});
    compiler.compileAll();
    for (const UserCodeDiagnostic &d : compiler.diagnostics()) {
        checkPosition(d, d.category == UserCodeDiagnostic::Formula ? formula : body);
        if (d.message.find("could not be prepared to run") != std::string::npos)
            std::abort();
    }

    FormulaCompilationContext &context = compiler.context("g");
    if (context.valid()) {
        if (context.usedVariableNames().size() >
            std::size_t(FormulaCompilationContext::maxVariables))
            std::abort();
        context.resetState();
        context.evaluate(std::vector<double>(context.usedVariableNames().size(), 1.5), 0.02, 10);
    }
    return 0;
}
