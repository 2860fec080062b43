/*
 * Compiles short formulas and evaluates them against doubles owned by the test. A symbol table
 * receives variables or constants and is registered with an expression, a parser compiles the text
 * into that expression, and value() runs it. User functions go into a compositor, whose own symbol
 * table makes them callable from formulas and from later functions. A loop guard can be shared by
 * parser, compositor and test: it ends runaway code, the test then asks it whether it tripped, and
 * rearm() prepares it for another run.
 */
#include "mathchannels/usercode.h"

#include <QTest>

#include <cmath>
#include <memory>

namespace {

using Expression = std::shared_ptr<UserCodeExpression>;

// Compiles `text` against one table of variables; returns the expression, or null with the
// errors in `errors`.
Expression compiled(const std::string &text, const std::shared_ptr<UserCodeSymbolTable> &table,
                    std::vector<UserCodeError> *errors = nullptr,
                    std::shared_ptr<UserCodeLoopGuard> guard = {})
{
    // The table is registered before compiling because the parser resolves names against it. The
    // variables behind it must outlive the expression, which goes on reading them.
    auto expression = std::make_shared<UserCodeExpression>();
    expression->registerSymbolTable(table);
    UserCodeParser parser(std::move(guard));
    if (parser.compile(text, expression))
        return expression;
    // Written only on failure, so the caller's vector stays as it was when the code compiles.
    if (errors)
        *errors = parser.errors();
    return nullptr;
}

} // namespace

// The wrappers over the expression library: binding by reference, user functions, the error
// records, and what they refuse or stop so that user code cannot hang or corrupt the program.
class tst_UserCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundVariableIsReadAtEachValue()
    {
        double x = 3;
        auto table = std::make_shared<UserCodeSymbolTable>();
        // The table binds x itself and not its current value, so the later change to 10 shows
        // without compiling again: 2 * 3 + 1 = 7, then 2 * 10 + 1 = 21. A name that starts with a
        // digit is refused; in a formula, 2x means 2 * x.
        QVERIFY(table->addVariable("x", x));
        QVERIFY(!table->addVariable("x", x)); // taken
        QVERIFY(!table->addVariable("2x", x));
        const Expression e = compiled("2x + 1", table); // implicit multiplication
        QVERIFY(e);
        QCOMPARE(e->value(), 7.0);
        x = 10;
        QCOMPARE(e->value(), 21.0);
    }

    void assignmentsWriteThrough()
    {
        double state = 1;
        auto table = std::make_shared<UserCodeSymbolTable>();
        table->addVariable("s", state);
        // The last statement gives the value and the assignment lasts between calls: s becomes 2
        // and the result is 2.5, then s becomes 4 and the result is 4.5.
        const Expression e = compiled("s := s * 2; s + 0.5", table);
        QVERIFY(e);
        QCOMPARE(e->value(), 2.5);
        QCOMPARE(e->value(), 4.5);
        QCOMPARE(state, 4.0);
    }

    void constants()
    {
        auto table = std::make_shared<UserCodeSymbolTable>();
        std::vector<UserCodeError> errors;
        QVERIFY(!compiled("pi", table, &errors));
        table->addConstants();
        // The constants are unknown until they are added to the table. The epsilon term is 0 and
        // the comparison with inf counts as 1, which leaves pi + 1.
        const Expression e = compiled("pi + epsilon * 0 + (inf > 1e308)", table);
        QVERIFY(e);
        QCOMPARE(e->value(), M_PI + 1);
    }

    // Uses one parser and one expression for a failing and then a good compile. After the failure
    // the expression evaluates to NaN, and the next compile starts with an empty error list.
    void errorsOfOneCompileOnly()
    {
        auto table = std::make_shared<UserCodeSymbolTable>();
        auto expression = std::make_shared<UserCodeExpression>();
        expression->registerSymbolTable(table);
        UserCodeParser parser;
        QVERIFY(!parser.compile("1 + speed", expression));
        const std::vector<UserCodeError> errors = parser.errors();
        QVERIFY(!errors.empty());
        QCOMPARE(errors.front().token, std::string("speed"));
        // Positions count characters from 0: in "1 + speed" the unknown name starts at 4.
        QCOMPARE(errors.front().position, 4);
        QCOMPARE(errors.front().kind, 1); // syntax
        QCOMPARE(errors.front().diagnostic.substr(0, 3), std::string("ERR"));
        QVERIFY(std::isnan(expression->value()));

        QVERIFY(parser.compile("1 + 2", expression));
        QVERIFY(parser.errors().empty());
        QCOMPARE(expression->value(), 3.0);
    }

    // Modes 0 to 2 keep their number. Mode 3 is a gap, so 4 to 8 move down by one to kinds 3 to 7.
    // The gap and anything outside the range, negative numbers included, give 0.
    void errorKinds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::newRow("unknown") << 0 << 0;
        QTest::newRow("syntax") << 1 << 1;
        QTest::newRow("token") << 2 << 2;
        QTest::newRow("3 is no mode") << 3 << 0;
        QTest::newRow("numeric") << 4 << 3;
        QTest::newRow("symbol table") << 5 << 4;
        QTest::newRow("lexer") << 6 << 5;
        QTest::newRow("helper") << 7 << 6;
        QTest::newRow("parser") << 8 << 7;
        QTest::newRow("beyond") << 9 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void errorKinds()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QCOMPARE(userCodeErrorKind(mode), kind);
        // A record nobody has filled in is recognizable: position -1 is no offset in a text, and
        // kind 8 is not a result of any mode in the table above.
        const UserCodeError fresh;
        QCOMPARE(fresh.position, -1);
        QCOMPARE(fresh.kind, 8);
    }

    // Five parameters are the most a function may have. A sixth makes it invalid on construction,
    // the compositor then refuses it, and a formula that calls it does not compile.
    void functionParameterCount()
    {
        const std::vector<std::string> five{"a", "b", "c", "d", "e"};
        std::vector<std::string> six = five;
        six.push_back("f");
        QVERIFY(UserCodeFunction("sum5", "a+b+c+d+e", five).isValid());
        const auto tooMany = std::make_shared<UserCodeFunction>("sum6", "a+b+c+d+e+f", six);
        QVERIFY(!tooMany->isValid());

        UserCodeFunctionCompositor compositor;
        QVERIFY(
            compositor.addFunction(std::make_shared<UserCodeFunction>("sum5", "a+b+c+d+e", five)));
        QVERIFY(!compositor.addFunction(tooMany));
        std::vector<UserCodeError> errors;
        QVERIFY(compiled("sum5(1,2,3,4,5)", compositor.symbolTable()));
        QVERIFY(!compiled("sum6(1,2,3,4,5,6)", compositor.symbolTable(), &errors));
    }

    void firstDefinitionStays()
    {
        UserCodeFunctionCompositor compositor;
        QVERIFY(compositor.addFunction(
            std::make_shared<UserCodeFunction>("f", "x + 1", std::vector<std::string>{"x"})));
        QVERIFY(!compositor.addFunction(
            std::make_shared<UserCodeFunction>("f", "x + 100", std::vector<std::string>{"x"})));
        // A later function calls an earlier one.
        QVERIFY(compositor.addFunction(
            std::make_shared<UserCodeFunction>("g", "f(x) * 2", std::vector<std::string>{"x"})));
        // g(1) is f(1) * 2 = (1 + 1) * 2 = 4. Had the second definition replaced the first, it
        // would be 202.
        const Expression e = compiled("g(1)", compositor.symbolTable());
        QVERIFY(e);
        QCOMPARE(e->value(), 4.0);
    }

    void auxiliaryTableHoldsState()
    {
        double total = 0;
        // The function keeps its running total in a variable of this extra table. The table and
        // the constants are added before the function, because its body uses names from both.
        auto state = std::make_shared<UserCodeSymbolTable>();
        state->addVariable("acc___total", total);
        UserCodeFunctionCompositor compositor;
        compositor.symbolTable()->addConstants();
        compositor.addSymbolTable(state);
        QVERIFY(compositor.addFunction(std::make_shared<UserCodeFunction>(
            "acc", "acc___total += x; acc___total * (pi > 3)", std::vector<std::string>{"x"})));
        const Expression e = compiled("acc(2)", compositor.symbolTable());
        QVERIFY(e);
        // Each call adds 2 to total, and pi > 3 counts as 1, so the results are 2 and 4. The state
        // lives in the test's variable and lasts from one evaluation to the next.
        QCOMPARE(e->value(), 2.0);
        QCOMPARE(e->value(), 4.0);
        QCOMPARE(total, 4.0);

        compositor.clear();
        QVERIFY(!compiled("acc(2)", compositor.symbolTable()));
    }

    // Code from a shared file must not be able to stop the thread that runs it.
    void loopsStopAtTheGuardsLimit_data()
    {
        QTest::addColumn<QString>("code");
        // (A constant condition is refused by the library itself.)
        QTest::newRow("while") << "while (x >= 0) { x += 1; }; 5";
        // The loop runs on its own variable i, while x counts the iterations for the check
        // afterwards.
        QTest::newRow("for") << "for (var i := 0; i >= 0; i += 1) { x += 1; }; 5";
        QTest::newRow("repeat") << "repeat x += 1; until (x < 0); 5";
        // Ending the inner loop is not enough here: the outer condition still holds and would
        // start it again.
        QTest::newRow("nested") << "while (x >= 0) { while (x >= 0) { x += 1; }; }; 5";
    }

    void loopsStopAtTheGuardsLimit()
    {
        QFETCH(QString, code);
        double x = 0;
        auto table = std::make_shared<UserCodeSymbolTable>();
        table->addVariable("x", x);
        auto guard = std::make_shared<UserCodeLoopGuard>(1000);
        std::vector<UserCodeError> errors;
        const Expression e = compiled(code.toStdString(), table, &errors, guard);
        // The code must compile, as the guard acts while it runs. If it does not, the library's
        // message is shown.
        QVERIFY2(e, errors.empty() ? "" : errors.front().diagnostic.c_str());
        e->value();
        QVERIFY(guard->tripped());
        // x is bound by reference, so it still tells how far the loop came after the stop. The
        // small margin allows for loop forms that count an iteration or two differently.
        QVERIFY(x >= 1000 && x <= 1002);
        guard->rearm();
        QVERIFY(!guard->tripped());
    }

    void loopsInFunctionsAreGuarded()
    {
        // Only the compositor gets the guard. The formula is compiled without one, so the trip
        // must come from the loop inside the function body.
        auto guard = std::make_shared<UserCodeLoopGuard>(100);
        UserCodeFunctionCompositor compositor(guard);
        QVERIFY(compositor.addFunction(std::make_shared<UserCodeFunction>(
            "spin", "var n := 0; while (x > 0) { n += 1; }; n", std::vector<std::string>{"x"})));
        const Expression e = compiled("spin(1)", compositor.symbolTable());
        QVERIFY(e);
        e->value();
        QVERIFY(guard->tripped());

        // Clears the earlier trip, so that the last check speaks for the second call alone. With x
        // = 0 the loop is never entered and n stays 0.
        guard->rearm();
        const Expression finite = compiled("spin(0)", compositor.symbolTable());
        QCOMPARE(finite->value(), 0.0);
        QVERIFY(!guard->tripped());
    }

    // Code reports its work through the compositor's work function; the guard asks its check
    // once per checkInterval units, and a "no" stops every loop, which a loop limit would not
    // have done yet.
    void workCheckStopsLoops()
    {
        double x = 0;
        auto table = std::make_shared<UserCodeSymbolTable>();
        table->addVariable("x", x);
        // A limit of 2 to the power of 40 is out of reach here, so only the work check can end the
        // loop.
        auto guard = std::make_shared<UserCodeLoopGuard>(std::uint64_t(1) << 40);
        UserCodeFunctionCompositor compositor(guard);
        // The body of step uses x, so the table is added before the function is compiled.
        compositor.addSymbolTable(table);
        QVERIFY(compositor.addFunction(std::make_shared<UserCodeFunction>(
            "step", "work___0(1000); x += 1;", std::vector<std::string>{})));
        auto expression = std::make_shared<UserCodeExpression>();
        // The formula needs both tables: the compositor's for step and work___0, the plain one for
        // x.
        expression->registerSymbolTable(compositor.symbolTable());
        expression->registerSymbolTable(table);
        UserCodeParser parser(guard);
        // Each pass reports 24 units in the condition and 1000 in step. As x >= 0 stays true, the
        // loop would not end by itself.
        QVERIFY(parser.compile("while (work___0(24) + (x >= 0)) { step(); }; 5", expression));

        int checks = 0;
        // Answers yes twice and no the third time, counting how often it is asked.
        guard->setWorkCheck([&checks] { return ++checks < 3; });
        // An evaluation broken off by the check gives NaN instead of the 5 after the loop.
        QVERIFY(std::isnan(expression->value()));
        QVERIFY(guard->tripped());
        QVERIFY(guard->stoppedByCheck());
        QCOMPARE(checks, 3);
        // Each iteration reports 1024 units, so the third check comes in the 192nd; its "no"
        // breaks the evaluation off at once, before that iteration's increment.
        QCOMPARE(x, 3.0 * double(UserCodeLoopGuard::checkInterval) / 1024 - 1);

        // Re-armed, the same code is checked again from the start; without a check it runs to
        // its loop limit.
        guard->setLimit(100);
        // An empty function removes the check. With the limit lowered to 100, the loop now ends by
        // count, and rearm() must also have cleared the record that a check had stopped it.
        guard->setWorkCheck({});
        guard->rearm();
        QVERIFY(!guard->tripped());
        x = 0;
        expression->value();
        QVERIFY(guard->tripped());
        QVERIFY(!guard->stoppedByCheck());
        // Exactly one increment for each iteration the limit allows.
        QCOMPARE(x, 100.0);
    }

    void loopsWithinTheLimitRun()
    {
        double x = 0;
        auto table = std::make_shared<UserCodeSymbolTable>();
        table->addVariable("x", x);
        // The limit equals the number of iterations, which pins the boundary: 1000 passes under a
        // limit of 1000 do not trip the guard, and the code after the loop still gives its value.
        auto guard = std::make_shared<UserCodeLoopGuard>(1000);
        const Expression e =
            compiled("for (var i := 0; i < 1000; i += 1) { x += 1; }; x", table, nullptr, guard);
        QCOMPARE(e->value(), 1000.0);
        QVERIFY(!guard->tripped());
    }

    // The library neither checks vector indexes nor bounds string growth.
    void refusedConstructs_data()
    {
        // The second column is the token the error must name: the vector's name, or the text of
        // the string without its quotes.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("token");
        QTest::newRow("vector") << "var v[3] := {1, 2, 3}; v[100] := 1; v[0]"
                                << "v";
        // Upper case and a comment between the keyword and the name must not hide the declaration.
        QTest::newRow("vector, comment between") << "VAR /* c */ big[1000000000]; 1"
                                                 << "big";
        QTest::newRow("string") << "var s := 'ab'; 1"
                                << "ab";
    }

    void refusedConstructs()
    {
        QFETCH(QString, code);
        QFETCH(QString, token);
        auto table = std::make_shared<UserCodeSymbolTable>();
        std::vector<UserCodeError> errors;
        // Refused at compile time with a single error, so none of this code is ever evaluated.
        QVERIFY(!compiled(code.toStdString(), table, &errors));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(errors.front().token), token);
        QVERIFY(errors.front().diagnostic.find("not supported") != std::string::npos);

        // The same code must not get in as a function body either.
        UserCodeFunctionCompositor compositor;
        QVERIFY(!compositor.addFunction(std::make_shared<UserCodeFunction>(
            "f", code.toStdString(), std::vector<std::string>{"x"})));
    }

    void recursionIsRefused()
    {
        UserCodeFunctionCompositor compositor;
        // Names ignore case, so DOWN inside the body is the function itself. The refused function
        // leaves nothing behind that a formula could call.
        QVERIFY(!compositor.addFunction(std::make_shared<UserCodeFunction>(
            "down", "if (x > 0) DOWN(x - 1) else 0", std::vector<std::string>{"x"})));
        QVERIFY(!compiled("down(3)", compositor.symbolTable()));
    }

    void tokens()
    {
        // Both comment forms are skipped but still count for positions. The seven tokens are a,
        // :=, 12.5, while, (, b and ), with the number at 5 and b at 31.
        const std::vector<UserCodeToken> tokens =
            userCodeTokens("a := 12.5 // note\n# more\nwhile(b)");
        QCOMPARE(tokens.size(), std::size_t(7));
        QCOMPARE(tokens[0].type, UserCodeToken::Symbol);
        QCOMPARE(tokens[0].text, std::string("a"));
        QCOMPARE(tokens[2].type, UserCodeToken::Number);
        QCOMPARE(tokens[2].position, 5);
        QCOMPARE(tokens[3].text, std::string("while"));
        QCOMPARE(tokens[5].text, std::string("b"));
        QCOMPARE(tokens[5].position, 31);
        // The list ends at the character that cannot be read: the error is the last token although
        // a 2 follows it.
        QCOMPARE(userCodeTokens("1 $ 2").back().type, UserCodeToken::Error);
    }
};

QTEST_GUILESS_MAIN(tst_UserCode)
#include "tst_usercode.moc"
