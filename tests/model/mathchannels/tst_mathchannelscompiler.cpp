/*
 * Compiles small formulas and functions through MathChannelsCompiler and checks the diagnostics,
 * the values and the work limits that result. Most tests build a Compiled object, which loads the
 * sources and compiles them at once, then ask it for one owner's messages or for a formula's
 * context to evaluate. Evaluation takes the channel values in ascending name order, followed by
 * the two times, and keeps function state in the context until resetState. A few tests call the
 * text helpers directly, with no compiler. Expected numbers are worked out by hand, so a change to
 * a limit or to how work is counted has to be carried into the tables.
 */
#include "mathchannels/mathchannelscompiler.h"
#include "mathchannels/usercodetext.h"

#include <QTest>

#include <cmath>

namespace {

// States are given as pairs of name and initial value. The field between them is set to NaN, so a
// test that gets the right number must have had it from the initial value.
FunctionSource function(const std::string &name, const std::string &code,
                        std::vector<std::string> parameters = {},
                        std::vector<std::pair<std::string, double>> states = {})
{
    FunctionSource f;
    f.name = name;
    f.code = code;
    f.parameters = std::move(parameters);
    for (const auto &[stateName, initial] : states)
        f.stateVariables.push_back(StateVariable{stateName, std::nan(""), initial});
    return f;
}

// A compiler over the given formulas and functions, compiled, reading the channel variables
// "speed" and "rpm".
using Formulas = std::map<std::string, std::string>;

struct Compiled
{
    // The default variables sort as rpm, speed. A formula that uses both takes rpm first, while
    // one that uses only speed takes a single value.
    explicit Compiled(const Formulas &formulas, const std::vector<FunctionSource> &functions = {},
                      std::set<std::string> variables = {"rpm", "speed"})
    {
        std::map<std::string, FormulaSource> f;
        for (const auto &[name, code] : formulas)
            f[name] = FormulaSource{name, code};
        // Sources are keyed by name, so the order in which a test lists its functions is lost, and
        // a second function of the same name would replace the first.
        std::map<std::string, FunctionSource> g;
        for (const FunctionSource &source : functions)
            g[source.name] = source;
        compiler.setFormulas(f);
        compiler.setFunctions(g);
        compiler.setVariableNames(std::move(variables));
        compiler.compileAll();
    }

    // Keeps the compiler's order, which lets tests rely on front() being the first problem
    // reported.
    std::vector<UserCodeDiagnostic> of(const std::string &owner, int category) const
    {
        std::vector<UserCodeDiagnostic> out;
        for (const UserCodeDiagnostic &d : compiler.diagnostics()) {
            if (d.owner == owner && d.category == category)
                out.push_back(d);
        }
        return out;
    }

    // Gives an empty string when there is no matching diagnostic, so tests can use it both to look
    // for a message and to show that there is none.
    QString messages(const std::string &owner, int category) const
    {
        QStringList texts;
        for (const UserCodeDiagnostic &d : of(owner, category))
            texts.append(QString::fromStdString(d.message));
        return texts.join(QStringLiteral(" | "));
    }

    // Mutable so that a const Compiled can still hand out contexts whose evaluation changes their
    // state.
    mutable MathChannelsCompiler compiler;
};

const int formula = UserCodeDiagnostic::Formula;
const int functionCategory = UserCodeDiagnostic::Function;

} // namespace

// The compiler of formulas and user functions: the text checks it makes before the expression
// library sees the code, the function checks, the channel variables a formula binds, each
// formula's own function state, and the limits that keep user code from hanging the thread.
class tst_MathChannelsCompiler : public QObject
{
    Q_OBJECT

    std::vector<FunctionSource> m_workFunctions;

private Q_SLOTS:
    // The text used for checking a function declares its parameters and then its states, ahead of
    // the body. The prefix is the length of all that comes before the body, which is what is
    // needed to turn a position in this text into one in the user's code.
    void checkText()
    {
        int prefix = 0;
        const std::string text = MathChannelsCompiler::functionCheckText(
            function("f", "a + b + s", {"a", "b"}, {{"s", 1}}), &prefix);
        QCOMPARE(text, std::string("// Generated variables\nvar a;\nvar b;\nvar s;\n\n\n"
                                   "// Real Function Body\na + b + s"));
        // The body "a + b + s" is the last 9 characters of the text.
        QCOMPARE(prefix, int(text.size()) - 9);
        // The prefix pointer may be null, and a function without variables still gets the same
        // headings and blank lines.
        QCOMPARE(MathChannelsCompiler::functionCheckText(function("g", "1"), nullptr),
                 std::string("// Generated variables\n\n\n// Real Function Body\n1"));
    }

    void reservedSequence_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("three") << "a___b" << 1 << 0 << 1;
        // Matches do not overlap: the first three underscores are used up and the one left over is
        // no match. Six underscores therefore count as two matches, at columns 0 and 3.
        QTest::newRow("four") << "a____b" << 1 << 0 << 1;
        QTest::newRow("six") << "______" << 2 << 0 << 0;
        QTest::newRow("second line") << "speed +\n  x___y" << 1 << 1 << 3;
        QTest::newRow("two") << "__" << 0 << 0 << 0;
    }

    void reservedSequence()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(int, line);
        QFETCH(int, column);
        // The same text serves as a formula and as a function body, because the two are treated
        // differently once the sequence is found.
        const Compiled c(Formulas{{"f", code.toStdString()}}, {function("g", code.toStdString())});
        const std::vector<UserCodeDiagnostic> onFormula = c.of("f", formula);
        FormulaCompilationContext &context = c.compiler.context("f");
        if (count == 0) {
            // For two underscores only the scan is checked. Whether the expression library accepts
            // them as a name is left open.
            QVERIFY(UserCodeText::reservedSequencePositions(code.toStdString()).empty());
            return;
        }
        // Nothing else is reported: the formula is not compiled at all.
        QCOMPARE(int(onFormula.size()), count);
        QVERIFY(!context.valid());
        // The diagnostic has the kind Warning, yet the context counts as having errors, so the
        // kind alone does not tell whether a formula can be used.
        QVERIFY(context.hasErrors());
        QCOMPARE(onFormula.front().kind, int(UserCodeDiagnostic::Warning));
        QCOMPARE(onFormula.front().message, std::string("Illegal character sequence \"___\""));
        QCOMPARE(onFormula.front().line, line);
        QCOMPARE(onFormula.front().column, column);
        QVERIFY(onFormula.front().detail.empty());
        // A function is still compiled: its reserved sequences come first.
        const std::vector<UserCodeDiagnostic> onFunction = c.of("g", functionCategory);
        // At least, not exactly: compiling the function may add diagnostics of its own after
        // these.
        QVERIFY(int(onFunction.size()) >= count);
        QCOMPARE(onFunction.front().message, onFormula.front().message);
    }

    void semicolonHeuristic_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("line");
        // Lines count from 1 here and 0 means that nothing is missing, unlike the line in a
        // diagnostic, which counts from 0.
        QTest::newRow("last line") << "x := 1" << 1;
        QTest::newRow("after a good line") << "y := 2;\nx := 1" << 2;
        QTest::newRow("brace before else")
            << "if (a > 0)\n{\n  x := 1;\n}\nelse\n{\n  x := 2;\n};" << 0;
        QTest::newRow("brace as last line") << "{\n  x := 1;\n}" << 0;
        QTest::newRow("brace before a statement") << "{\n  x := 1;\n}\ny := 2;" << 3;
        // An if or while anywhere in the code turns the check off, even for a last line that has
        // no semicolon. Only the whole word counts, so "diff" below is still reported.
        QTest::newRow("if anywhere") << "if (a) x := 1" << 0;
        QTest::newRow("while") << "while (a < 1) a += 1" << 0;
        QTest::newRow("if inside a word") << "diff := 1" << 1;
        QTest::newRow("empty lines") << "\n\nx := 1;\n\n" << 0;
        QTest::newRow("comment line") << "// the input, scaled\nx := 1;" << 0;
        QTest::newRow("hash comment") << "# note\nx;" << 0;
        QTest::newRow("block comment") << "/* a\n   b */\nx := 1;" << 0;
        QTest::newRow("trailing comment") << "x := 1; // done" << 0;
        // The comment is set aside before the end of the line is judged; the code before it ends
        // in 1, not in a semicolon.
        QTest::newRow("missing before a comment") << "x := 1 // not done" << 1;
        QTest::newRow("brace, then comment lines") << "{\n  x := 1;\n}\n// end\n" << 0;
        QTest::newRow("trailing blanks") << "x := 1;   \t" << 0;
    }

    void semicolonHeuristic()
    {
        QFETCH(QString, code);
        QFETCH(int, line);
        QCOMPARE(UserCodeText::missingSemicolonLine(code.toStdString()), line);
        const Compiled c(Formulas{},
                         {function("f", code.toStdString(), {"a"}, {{"x", 0}, {"y", 0}})});
        const QString messages = c.messages("f", functionCategory);
        // The library may report other things about these snippets, so the test looks only for the
        // semicolon message or for its absence.
        if (line > 0)
            QVERIFY2(messages.contains(
                         QStringLiteral(
                             "ERR000 Function f appears to have missing semicolon on line %1.")
                             .arg(line)),
                     qPrintable(messages));
        else
            QVERIFY2(!messages.contains(QStringLiteral("semicolon")), qPrintable(messages));
    }

    void positions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("start") << "abc" << 0 << 0 << 0;
        QTest::newRow("negative") << "abc" << -5 << 0 << 0;
        QTest::newRow("first line") << "abc" << 2 << 0 << 2;
        QTest::newRow("second line") << "ab\ncd" << 4 << 1 << 1;
        // The newline character still belongs to the line it ends.
        QTest::newRow("at a newline") << "ab\ncd" << 2 << 0 << 2;
        QTest::newRow("beyond the end") << "ab\ncd" << 99 << 1 << 2;
        // The degree sign takes two bytes in UTF-8, so byte 5 is the blank before x, which is the
        // character at column 4.
        QTest::newRow("characters, not bytes") << "°C + x" << 5 << 0 << 4;
    }

    void positions()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(int, line);
        QFETCH(int, column);
        // Start values that no row expects, so the test fails if the call leaves either of them
        // unset.
        int l = -7;
        int c = -7;
        UserCodeText::lineAndColumn(text.toStdString(), position, l, c);
        QCOMPARE(l, line);
        QCOMPARE(c, column);
    }

    void libraryErrorsCarryPositions()
    {
        const Compiled c(Formulas{{"f", "speed +\n  foo"}},
                         {function("g", "var a := 1;\na + bar;", {"x"})});
        const std::vector<UserCodeDiagnostic> onFormula = c.of("f", formula);
        QVERIFY(!onFormula.empty());
        QCOMPARE(onFormula.front().kind, int(UserCodeDiagnostic::Error));
        QCOMPARE(onFormula.front().detail, std::string("foo"));
        QCOMPARE(onFormula.front().line, 1);
        QCOMPARE(onFormula.front().column, 2);
        QCOMPARE(onFormula.front().message.substr(0, 3), std::string("ERR"));

        // In a function the generated declarations are not counted.
        const std::vector<UserCodeDiagnostic> onFunction = c.of("g", functionCategory);
        QVERIFY(!onFunction.empty());
        QCOMPARE(onFunction.front().detail, std::string("bar"));
        QCOMPARE(onFunction.front().line, 1);
        QCOMPARE(onFunction.front().column, 4);
    }

    void multipleCallsOfAFunctionWithState_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("reported");
        QTest::newRow("once") << "acc(speed)" << false;
        // Both calls would add to the same total within one sample, so a function with state may
        // be called only once in a formula. The name is matched as a whole word in any letter
        // case.
        QTest::newRow("twice") << "acc(speed) + acc(rpm)" << true;
        QTest::newRow("twice, other case") << "acc(speed) + ACC(rpm)" << true;
        QTest::newRow("inside a longer name") << "acc(speed) + acc2(rpm)" << false;
        QTest::newRow("stateless twice") << "acc2(speed) + acc2(rpm)" << false;
    }

    void multipleCallsOfAFunctionWithState()
    {
        QFETCH(QString, code);
        QFETCH(bool, reported);
        const Compiled c(Formulas{{"f", code.toStdString()}},
                         {function("acc", "total += x; total;", {"x"}, {{"total", 0}}),
                          function("acc2", "x * 2;", {"x"})});
        const QString messages = c.messages("f", formula);
        QCOMPARE(messages.contains(QStringLiteral(
                     "ERR000 Multiple calls to the function acc but it has state variables.")),
                 reported);
        // The report also makes the formula unusable; it is not just a hint.
        QCOMPARE(c.compiler.context("f").valid(), !reported);
    }

    void stateVariablesAreRenamed()
    {
        // Only x standing alone is replaced, not the x in exp, xx, x1 or x_. The new name contains
        // the three underscores that user code may not use, which keeps it apart from names a user
        // can write.
        QCOMPARE(UserCodeText::replaceWholeWords("exp(x) + xx + x1 + x_ + x", "x", "f___x"),
                 std::string("exp(f___x) + xx + x1 + x_ + f___x"));
        // With the last argument true, X is replaced as well, while Xs and exp stay as they are.
        QCOMPARE(UserCodeText::replaceWholeWords("X + x + Xs + exp(X)", "x", "f___x", true),
                 std::string("f___x + f___x + Xs + exp(f___x)"));
    }

    // The library reads names without regard to letter case, so a state variable written in
    // another case is the same variable, and keeps its value from sample to sample.
    void stateVariablesInAnyLetterCase()
    {
        const Compiled c(Formulas{{"f", "acc(speed)"}},
                         {function("acc", "TOTAL += x;\nTotal;", {"x"}, {{"total", 10}})});
        QVERIFY2(c.compiler.diagnostics().empty(),
                 qPrintable(c.messages("f", formula) + c.messages("acc", functionCategory)));
        FormulaCompilationContext &context = c.compiler.context("f");
        // The state starts at 10, so the first sample gives 10 + 1 = 11 and the second 11 + 2 =
        // 13. A state lost between samples would give 12.
        QCOMPARE(context.evaluate({1}, 0.02, 0), 11.0);
        QCOMPARE(context.evaluate({2}, 0.02, 0), 13.0);
    }

    // A state variable may share its function's name (a peak hold that keeps its peak): the
    // name in the body is the state, which runs from sample to sample, not a call of itself.
    void stateNamedAfterItsFunction_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("same case") << "peak";
        QTest::newRow("other case") << "Peak";
    }

    void stateNamedAfterItsFunction()
    {
        QFETCH(QString, state);
        const Compiled c(
            Formulas{{"f", "peak(speed)"}},
            {function("peak", "peak := max(peak, x);\npeak;", {"x"}, {{state.toStdString(), 0}})});
        QVERIFY2(c.compiler.diagnostics().empty(),
                 qPrintable(c.messages("peak", functionCategory) + c.messages("f", formula)));
        FormulaCompilationContext &context = c.compiler.context("f");
        // The inputs 3, 1, 5 must give 3, 3, 5: the middle sample shows that the earlier maximum
        // was kept.
        QCOMPARE(context.evaluate({3}, 0.02, 0), 3.0);
        QCOMPARE(context.evaluate({1}, 0.02, 0), 3.0);
        QCOMPARE(context.evaluate({5}, 0.02, 0), 5.0);
    }

    // Work reports go into every loop's condition, and at the start of a function body.
    void workReports_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("entryUnits");
        QTest::addColumn<QString>("expected");
        // The number reported is the length of the loop's own text, here 25 characters from
        // "while" to the closing brace. It is added to the condition, so the condition keeps its
        // meaning only if the report function returns 0.
        QTest::newRow("while with a block")
            << "while (x < 3) { x += 1; }; x" << 0 << "while (w(25) + (x < 3)) { x += 1; }; x";
        // Without a block the loop ends before the semicolon, so "while (x < 3) x += 1" counts 20.
        QTest::newRow("while with one statement")
            << "while (x < 3) x += 1; x" << 0 << "while (w(20) + (x < 3)) x += 1; x";
        QTest::newRow("for") << "for (var i := 0; i < 3; i += 1) { x += i; }; x" << 0
                             << "for (var i := 0; w(43) + (i < 3); i += 1) { x += i; }; x";
        // Without a condition a for loop runs its body once: it must stay so.
        QTest::newRow("for without a condition") << "for (var i := 0;; i += 1) { x += i; }; x" << 0
                                                 << "for (var i := 0;; i += 1) { x += i; }; x";
        QTest::newRow("repeat") << "repeat x += 1; until (x > 3); x" << 0
                                << "repeat x += 1; until (w(28) + (x > 3)); x";
        // The outer loop's 64 characters include the 45 of the inner one, which also reports its
        // own at each of its passes. The original letter case is kept.
        QTest::newRow("nested, any case")
            << "WHILE (x < 3) { for (var i := 0; (i < 2); i += 1) { x += 1; }; }; x" << 0
            << "WHILE (w(64) + (x < 3)) { for (var i := 0; w(45) + ((i < 2)); i += 1) { x += 1; "
               "}; }; x";
        QTest::newRow("words in comments and names")
            << "# while (x)\nwhile_x + forx" << 0 << "# while (x)\nwhile_x + forx";
        // A function body can report a fixed amount on entry, as a statement of its own before the
        // code; 0 leaves that statement out.
        QTest::newRow("function body") << "x * 2;" << 600 << "w(600); x * 2;";
        QTest::newRow("function body with a loop")
            << "while (x < 3) x += 1; x;" << 24 << "w(24); while (w(20) + (x < 3)) x += 1; x;";
        // The quote is never closed, so the text cannot be split reliably and comes back
        // unchanged.
        QTest::newRow("unreadable")
            << "while (x < 3) { x := 'a; }" << 0 << "while (x < 3) { x := 'a; }";
    }

    void workReports()
    {
        QFETCH(QString, code);
        QFETCH(int, entryUnits);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(UserCodeText::withWorkReports(code.toStdString(), "w",
                                                                      std::size_t(entryUnits))),
                 expected);
    }

    // A short function that calls nothing is counted by the code that calls it, at each call
    // site; a longer one, or one that calls others, reports its work itself when called.
    void workOfCalledFunctions()
    {
        // The function "twice" is short and calls nothing. The function "wrap" calls another one
        // and "big" is over 300 characters long, so those two report for themselves.
        const std::string code = "twice(speed) + TWICE(rpm) + wrap(speed) + big(speed)";
        const Compiled c(Formulas{{"f", code}},
                         {function("twice", "x * 2;", {"x"}),
                          function("wrap", "twice(x) + 1;", {"x"}),
                          function("big", std::string(300, ' ') + "x;", {"x"})});
        FormulaCompilationContext &context = c.compiler.context("f");
        QVERIFY2(context.valid(), qPrintable(c.messages("f", formula)));
        // The formula's 52 characters plus one, and 6 for the body "x * 2;" at each of the two
        // direct calls of twice, make 65. The call inside wrap is not part of this sum.
        QCOMPARE(quint64(context.sampleWork()), quint64(code.size() + 1 + 2 * 6));
        // With rpm 10 and speed 1 the terms are 2, 20, 2 + 1 = 3 and 1.
        QCOMPARE(context.evaluate({10, 1}, 0.02, 0), 2.0 + 20 + 3 + 1);
    }

    // What the formulas compute is what they computed before their work was reported.
    void workReportsChangeNoValue_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("value");
        // The single input is 7, so n counts up to 7. The other rows follow from the same input: 7
        // + 6 + ... + 1 = 28, and steps of 2 first reach 7 or more at 8.
        QTest::newRow("while") << "var n := 0; while (n < speed) { n += 1; }; n" << 7.0;
        // The condition is the number n itself. Whatever is added to it has to be zero, or the
        // loop would not end when n reaches 0.
        QTest::newRow("condition that is not a comparison")
            << "var n := speed; var s := 0; while (n) { s += n; n -= 1; }; s" << 28.0;
        // Adds 0 to 7 and breaks at 8, so break must still leave the loop after the condition has
        // been rewritten.
        QTest::newRow("for with break")
            << "var s := 0; for (var i := 0; i < 100; i += 1) { if (i > speed) break; s += i; }; s"
            << 28.0;
        // (The library then runs the body once, without the initialiser.)
        QTest::newRow("for without a condition")
            << "var s := 1; for (var i := 5;; i += 1) { s += 2; }; s" << 3.0;
        QTest::newRow("repeat") << "var n := 0; repeat n += 2; until (n >= speed); n" << 8.0;
        QTest::newRow("loop in a function") << "triangle(speed)" << 28.0;
        // The state starts at 10 and the loop adds 1 seven times.
        QTest::newRow("state and a loop") << "acc(speed)" << 17.0;
    }

    void workReportsChangeNoValue()
    {
        QFETCH(QString, code);
        QFETCH(double, value);
        const Compiled c(
            Formulas{{"f", code.toStdString()}},
            {function("triangle", "var s := 0;\nfor (var i := 1; i <= x; i += 1) { s += i; };\ns;",
                      {"x"}),
             function("acc", "var i := 0;\nwhile (i < x) { total += 1; i += 1; };\ntotal;", {"x"},
                      {{"total", 10}})});
        FormulaCompilationContext &context = c.compiler.context("f");
        QVERIFY2(context.valid(), qPrintable(c.messages("f", formula)));
        QCOMPARE(context.evaluate({7}, 0.02, 0), value); // speed, the one input
    }

    // A sample that would run for minutes ends when the work check says so, wherever the work
    // is: in a loop of the formula, in a loop of a function, or in calls without loops.
    void workCheckStopsASample_data()
    {
        // Joins count copies of the term with plus signs, to make one expression that is costly to
        // evaluate yet within the length limit.
        const auto sum = [](const std::string &term, int count) {
            std::string out = term;
            for (int i = 1; i < count; ++i)
                out += " + " + term;
            return out;
        };
        // 99 calls of g, each making 100 calls of f, are 9999 calls altogether. That stays under
        // the 10000 at which a formula is refused, so this one compiles and has to be stopped
        // while it runs.
        std::string calls = "g(speed)";
        for (int i = 1; i < 99; ++i)
            calls += " + g(speed)";
        std::string fCalls = "f(x)";
        for (int i = 1; i < 100; ++i)
            fCalls += " + f(x)";
        QTest::addColumn<QString>("code");
        // A single loop may run 1000000 times. With 999999 passes the loop limit cannot be what
        // ends the sample, which leaves the work check.
        QTest::newRow("loop") << QString::fromStdString(
            "var n := 0; for (var i := 0; i < 999999; i += 1) { n += " +
            sum("(speed + i * 0.5)", 780) + "; }; n");
        QTest::newRow("loop in a function") << "spin(speed)";
        QTest::newRow("calls") << QString::fromStdString(calls);
        // Kept in a member because the test function needs the same functions for each row; Qt
        // Test runs this data function before the first row. The body of f comes to 19198
        // characters, just within the 20000 allowed.
        m_workFunctions = {function("spin",
                                    "var n := 0; for (var i := 0; i < 999999; i += 1) { n += " +
                                        sum("(x + i * 0.5)", 780) + "; }; n;",
                                    {"x"}),
                           function("f", sum("(x * 0.5 + 1)", 1200) + ";", {"x"}),
                           function("g", fCalls + ";", {"x"})};
    }

    void workCheckStopsASample()
    {
        QFETCH(QString, code);
        const Compiled c(Formulas{{"f", code.toStdString()}}, m_workFunctions);
        FormulaCompilationContext &context = c.compiler.context("f");
        QVERIFY2(context.valid(), qPrintable(c.messages("f", formula)));
        int checks = 0;
        // Allows 19 checks and refuses the 20th.
        context.guard().setWorkCheck([&checks] { return ++checks < 20; });
        context.evaluate({1}, 0.02, 0);
        // Exactly 20 also shows that the check is not asked again once it has said no.
        QCOMPARE(checks, 20);
        QVERIFY(context.guard().tripped());
        QVERIFY(context.guard().stoppedByCheck());
        // Being stopped by the check and reaching the loop limit are separate outcomes, and only
        // the first may be reported here.
        QVERIFY(!context.loopLimitHit());
        context.guard().setWorkCheck({});
        // The guard stays tripped until the state is reset.
        context.resetState();
        QVERIFY(!context.guard().tripped());
    }

    void channelVariables_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<bool>("valid");
        // Only channel variables are listed as used. The times and constants such as pi are known
        // to the formula without being inputs.
        QTest::newRow("time first") << "DeltaTSeconds * speed" << QStringList{"speed"} << true;
        QTest::newRow("time last") << "speed * DeltaTSeconds" << QStringList{"speed"} << true;
        QTest::newRow("constant") << "pi * speed" << QStringList{"speed"} << true;
        QTest::newRow("two, ascending")
            << "speed + rpm / TotalTSeconds" << QStringList{"rpm", "speed"} << true;
        QTest::newRow("none") << "TotalTSeconds * 2" << QStringList{} << true;
        QTest::newRow("assigned") << "speed := speed * 2; speed" << QStringList{"speed"} << true;
        // The list is filled even when the formula does not compile: speed is found although the
        // name before it is unknown.
        QTest::newRow("after an unknown name")
            << "nothing + speed" << QStringList{"speed"} << false;
        // Channel variables are matched by exact letter case, unlike the names that the library
        // resolves itself, so Speed is an unknown name.
        QTest::newRow("other case is another name") << "Speed * 2" << QStringList{} << false;
    }

    void channelVariables()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, used);
        QFETCH(bool, valid);
        const Compiled c(Formulas{{"f", code.toStdString()}});
        FormulaCompilationContext &context = c.compiler.context("f");
        QStringList names;
        for (const std::string &name : context.usedVariableNames())
            names.append(QString::fromStdString(name));
        QCOMPARE(names, used);
        QVERIFY2(context.valid() == valid, qPrintable(c.messages("f", formula)));
        QCOMPARE(context.hasErrors(), !valid);
    }

    void evaluateBindsValuesAndTimes()
    {
        // With rpm 5, speed 2 and the times 0.5 and 7 the sum is 20 + 5 + 500 + 7 = 532. The
        // factors keep the parts apart, so a swapped slot or time changes the result.
        const Compiled c(
            Formulas{{"f", "speed * 10 + rpm + DeltaTSeconds * 1000 + TotalTSeconds"}});
        FormulaCompilationContext &context = c.compiler.context("f");
        QVERIFY(context.valid());
        // rpm is slot 0, speed slot 1.
        QCOMPARE(context.evaluate({5, 2}, 0.5, 7), 20.0 + 5 + 500 + 7);
        // 26 values are more than a formula can read, and the answer is NaN.
        QVERIFY(std::isnan(context.evaluate(std::vector<double>(26, 1.0), 0.5, 7)));
    }

    void atMostTwentyFiveChannelVariables()
    {
        std::set<std::string> variables;
        std::string code25;
        for (int i = 0; i < 26; ++i) {
            // Starting at 100 gives each name three digits, c100 to c125, so the names sort in the
            // order of their numbers.
            const std::string name = "c" + std::to_string(100 + i);
            variables.insert(name);
            if (i < 25)
                code25 += (i ? " + " : "") + name;
        }
        const std::string code26 = code25 + " + c125";
        const Compiled c(Formulas{{"f25", code25}, {"f26", code26}}, {}, variables);
        QVERIFY(c.compiler.context("f25").valid());
        QCOMPARE(c.compiler.context("f25").usedVariableNames().size(), std::size_t(25));
        QVERIFY(!c.compiler.context("f26").valid());
        // An exact comparison: the limit is the only problem reported for this formula.
        QCOMPARE(c.messages("f26", formula),
                 QStringLiteral("ERR000 Formula f26 reads 26 channel variables but at most 25 "
                                "are allowed."));
    }

    void eachFormulaHasItsOwnState()
    {
        const Compiled c(Formulas{{"a", "acc(1)"}, {"b", "acc(10)"}},
                         {function("acc", "total += x; total;", {"x"}, {{"total", 5}})});
        // Both contexts are held at the same time and used in turn, to show that the two formulas
        // call acc without sharing its total.
        FormulaCompilationContext &a = c.compiler.context("a");
        FormulaCompilationContext &b = c.compiler.context("b");
        QVERIFY(a.valid());
        QCOMPARE(a.evaluate({}, 0.02, 0), 6.0);
        QCOMPARE(a.evaluate({}, 0.02, 0), 7.0);
        // 5 + 10: the two samples already run by the other formula have not touched this total.
        QCOMPARE(b.evaluate({}, 0.02, 0), 15.0);
        QCOMPARE(a.evaluate({}, 0.02, 0), 8.0);
        a.resetState();
        QCOMPARE(a.evaluate({}, 0.02, 0), 6.0);
        // 15 + 10: resetting the first formula's state leaves this one as it was.
        QCOMPARE(b.evaluate({}, 0.02, 0), 25.0);
    }

    void unknownFormulaHasAFreshContext()
    {
        Compiled c(Formulas{{"f", "1"}});
        // Asking for an unknown name gives a usable context that is neither valid nor in error and
        // evaluates to NaN, so a caller cannot read the lack of errors as success.
        FormulaCompilationContext &context = c.compiler.context("never compiled");
        QVERIFY(!context.valid());
        QVERIFY(!context.hasErrors());
        QVERIFY(std::isnan(context.evaluate({}, 0.02, 0)));
    }

    void functions_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QString>("functionMessage");
        QTest::addColumn<QString>("formulaCode");
        QTest::addColumn<double>("value");
        QTest::newRow("constants") << "x * pi + epsilon * 0 + (inf > 0);" << QStringList{"x"}
                                   << QString() << "g(2)" << 2 * M_PI + 1;
        // The function base sorts before g, so it is already defined when g is compiled: (2 + 1) *
        // 3 = 9.
        QTest::newRow("calls an earlier function")
            << "base(x) * 3;" << QStringList{"x"} << QString() << "g(2)" << 9.0;
        QTest::newRow("five inputs") << "a + b + c + d + e;" << QStringList{"a", "b", "c", "d", "e"}
                                     << QString() << "g(1, 2, 3, 4, 5)" << 15.0;
        // A function that is refused also makes the formula calling it invalid. NaN in the value
        // column stands for that.
        QTest::newRow("six inputs")
            << "a + b + c + d + e + f" << QStringList{"a", "b", "c", "d", "e", "f"}
            << "ERR000 Function g has 6 inputs but at most 5 are allowed."
            << "g(1, 2, 3, 4, 5, 6)" << qQNaN();
        QTest::newRow("calls itself") << "if (x > 0) g(x - 1) else 0" << QStringList{"x"}
                                      << "ERR000 Function g calls itself, and recursion is not "
                                         "supported."
                                      << "g(3)" << qQNaN();
    }

    void functions()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, parameters);
        QFETCH(QString, functionMessage);
        QFETCH(QString, formulaCode);
        QFETCH(double, value);
        std::vector<std::string> names;
        for (const QString &p : parameters)
            names.push_back(p.toStdString());
        const Compiled c(
            Formulas{{"f", formulaCode.toStdString()}},
            {function("base", "x + 1;", {"x"}), function("g", code.toStdString(), names)});
        const QString messages = c.messages("g", functionCategory);
        if (functionMessage.isEmpty())
            QVERIFY2(messages.isEmpty(), qPrintable(messages));
        else
            QVERIFY2(messages.contains(functionMessage), qPrintable(messages));
        FormulaCompilationContext &context = c.compiler.context("f");
        // NaN marks the rows whose formula must not compile, so there is nothing to evaluate.
        if (std::isnan(value)) {
            QVERIFY(!context.valid());
            return;
        }
        QVERIFY2(context.valid(), qPrintable(c.messages("f", formula)));
        QCOMPARE(context.evaluate({}, 0.02, 0), value);
    }

    void functionsSeeOnlyEarlierFunctions()
    {
        // Functions are defined in name order: "a" cannot call "b".
        const Compiled c(Formulas{}, {function("a", "b(x);", {"x"}), function("b", "x;", {"x"})});
        // The error belongs to the caller a alone; b has the same form and compiles.
        QVERIFY(!c.of("a", functionCategory).empty());
        QVERIFY(c.of("b", functionCategory).empty());
    }

    void nameTakenByTheLanguage()
    {
        // The name sin is already a function of the expression library, so the definition is
        // refused whatever its body says.
        const Compiled c(Formulas{}, {function("sin", "x * 2", {"x"})});
        QVERIFY2(c.messages("sin", functionCategory).contains(QStringLiteral("cannot be defined")),
                 qPrintable(c.messages("sin", functionCategory)));
    }

    void loopLimits_data()
    {
        QTest::addColumn<qint64>("loops");
        QTest::addColumn<quint64>("limit");
        // A sample has a budget of 1000000 passes, and each of n loops may run up to its n-th
        // root, as if all were nested: 1000 for two, 100 for three, 10 for six. For 40 loops the
        // root is about 1.4, which becomes 1; with no loop the whole budget stands.
        QTest::newRow("none") << qint64(0) << quint64(1000000);
        QTest::newRow("one") << qint64(1) << quint64(1000000);
        QTest::newRow("two") << qint64(2) << quint64(1000);
        QTest::newRow("three") << qint64(3) << quint64(100);
        QTest::newRow("six") << qint64(6) << quint64(10);
        QTest::newRow("many") << qint64(40) << quint64(1);
    }

    void loopLimits()
    {
        QFETCH(qint64, loops);
        QFETCH(quint64, limit);
        QCOMPARE(quint64(MathChannelsCompiler::loopLimitFor(loops)), limit);
    }

    // Loops in the formula and in the functions it calls, each call site counted, share the
    // budget of one sample.
    void loopsOfCalledFunctionsCount()
    {
        // Loops are counted at call sites: "two" has none of its own but calls spin twice, and
        // "nested" has one of its own plus the one in spin. Both therefore count two loops and get
        // 1000.
        const Compiled c(
            Formulas{{"plain", "speed"},
                     {"one", "spin(speed)"},
                     {"two", "spin(speed) + spin(rpm)"},
                     {"nested", "var n := 0; for (var i := 0; i < 3; i += 1) { n += spin(i) }; n"}},
            {function("spin", "var n := 0; while (n < x) { n += 1; }; n", {"x"})});
        QCOMPARE(quint64(c.compiler.context("plain").loopLimit()), quint64(1000000));
        QCOMPARE(quint64(c.compiler.context("one").loopLimit()), quint64(1000000));
        QCOMPARE(quint64(c.compiler.context("two").loopLimit()), quint64(1000));
        QCOMPARE(quint64(c.compiler.context("nested").loopLimit()), quint64(1000));
        FormulaCompilationContext &nested = c.compiler.context("nested");
        QVERIFY2(nested.valid(), qPrintable(c.messages("nested", formula)));
        QCOMPARE(nested.evaluate({}, 0.02, 0), 3.0); // 0 + 1 + 2
    }

    void endlessLoopIsStopped()
    {
        const Compiled c(Formulas{{"f", "var n := 0; while (speed >= 0) { n += 1; }; n"}});
        FormulaCompilationContext &context = c.compiler.context("f");
        QVERIFY(context.valid());
        // The condition holds for good with speed 1, so the call returns only because the limit
        // ends it. Its value is not checked.
        context.evaluate({1}, 0.02, 0);
        QVERIFY(context.loopLimitHit());
        context.resetState();
        QVERIFY(!context.loopLimitHit());
        // With speed -1 the loop does not run, so n stays 0 and the limit is not reached, which
        // shows that the formula can be used again after the reset.
        QCOMPARE(context.evaluate({-1}, 0.02, 0), 0.0);
        QVERIFY(!context.loopLimitHit());
    }

    void callsThatMultiplyAreRefused()
    {
        // Each function calls the one before it twice, so the number of calls doubles with each
        // step although the code stays short.
        std::vector<FunctionSource> chain{function("f00", "x + 1", {"x"})};
        for (int i = 1; i <= 14; ++i) {
            const std::string previous = chain.back().name;
            chain.push_back(
                function(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                         previous + "(x) + " + previous + "(x)", {"x"}));
        }
        const Compiled c(Formulas{{"small", "f10(1)"}, {"large", "f14(1)"}}, chain);
        QVERIFY(c.compiler.context("small").valid());
        // f00(1) is 2, and ten doublings make 2048. That takes 1024 calls of f00, whereas f14
        // would need 16384 and is refused.
        QCOMPARE(c.compiler.context("small").evaluate({}, 0.02, 0), 2048.0);
        QVERIFY(!c.compiler.context("large").valid());
        QVERIFY2(c.messages("large", formula).contains(QStringLiteral("more than 10000 times")),
                 qPrintable(c.messages("large", formula)));
    }

    // Texts that could exhaust the stack, memory or time: refused, or run within the limits.
    void pathologicalCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        // 10005 characters are within the length limit, so the refusal must come from the nesting.
        // The same goes for the unary chain, with 8005.
        QTest::newRow("deep parentheses")
            << QString(5000, QLatin1Char('(')) + "speed" + QString(5000, QLatin1Char(')')) << false;
        QTest::newRow("long unary chain") << QString(8000, QLatin1Char('-')) + "speed" << false;
        QTest::newRow("huge vector") << "var v[1000000000]; v[0]" << false;
        // The string doubles at each pass, so 60 passes would make it 2 to the power of 61
        // characters long. The loop limit alone would allow that.
        QTest::newRow("string doubled") << "var s := 'ab'; for (var i := 0; i < 60; i += 1) "
                                           "{ s := s + s; }; 1"
                                        << false;
        // Accepted, because the limit of 100 passes for each of the three loops keeps a sample to
        // at most 1000000 passes.
        QTest::newRow("three nested loops")
            << "var n := 0; for (var i := 0; i < 1e9; i += 1) { for (var j := 0; j < 1e9; j += 1)"
               " { for (var k := 0; k < 1e9; k += 1) { n += 1; }; }; }; n"
            << true;
    }

    void pathologicalCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        const Compiled c(Formulas{{"f", code.toStdString()}});
        FormulaCompilationContext &context = c.compiler.context("f");
        QCOMPARE(context.valid(), valid);
        if (!valid) {
            // A refusal has to come with at least one diagnostic on the formula, so the user can
            // see why there is no result.
            QVERIFY(!c.of("f", formula).empty());
            return;
        }
        QCOMPARE(quint64(context.loopLimit()), quint64(100)); // the cube root of the budget
        context.evaluate({1}, 0.02, 0);
        QVERIFY(context.loopLimitHit());
    }

    void overlongCodeIsNotCompiled()
    {
        // One character over the limit, nearly all of it blanks: the length of the text counts,
        // not what is in it.
        const std::string longCode = std::string(MathChannelsCompiler::maxCodeLength, ' ') + "1";
        const Compiled c(Formulas{{"f", longCode}}, {function("g", longCode)});
        QVERIFY(!c.compiler.context("f").valid());
        QVERIFY(c.messages("f", formula).contains(QStringLiteral("longer than 20000")));
        QVERIFY(c.messages("g", functionCategory).contains(QStringLiteral("longer than 20000")));
    }

    void diagnosticsOrder()
    {
        // Functions are reported before formulas, and within the function the library's error
        // comes before the semicolon check.
        const Compiled c(Formulas{{"f", "foo"}}, {function("g", "bar")});
        const std::vector<UserCodeDiagnostic> all = c.compiler.diagnostics();
        QCOMPARE(all.size(), std::size_t(3)); // bar, the missing semicolon, then foo
        QCOMPARE(all.front().category, functionCategory);
        QCOMPARE(all.back().category, formula);
    }
};

// Runs the tests on a QCoreApplication, without a GUI; nothing here needs a window.
QTEST_GUILESS_MAIN(tst_MathChannelsCompiler)
#include "tst_mathchannelscompiler.moc"
