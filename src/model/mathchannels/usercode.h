#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Small owning wrappers over the expression library (ExprTk, instantiated for double) that
// compiles and runs math-channel formulas and user functions. Only usercode.cpp includes the
// library: it is a very large header, so everything else sees these classes alone.
//
// The wrappers keep alive what a library object refers to (an expression its symbol tables, a
// compositor its auxiliary tables and functions), turn the library's error records into plain
// UserCodeError records, and refuse user code that the library would run unsafely:
// - every loop (while, for, repeat) is compiled with a UserCodeLoopGuard, so code that loops
//   forever stops after the guard's limit instead of hanging the thread that evaluates it, and
//   the work the code reports reaches the guard's work check;
// - vector definitions are refused: the library does not check vector indexes, so a vector
//   would let user code read and write outside its storage;
// - string literals are refused: a string doubled in a loop exhausts memory long before any
//   loop limit, and formulas yield doubles only;
// - a user function whose body names itself is refused: the library would let it recurse
//   until the stack overflows.

// One error of a compile.
struct UserCodeError
{
    // Character offset in the compiled text of the token at which the library stopped; -1
    // when unknown.
    int position = -1;
    // 1 syntax, 2 token, 3 numeric, 4 symbol table, 5 lexer, 6 helper, 7 parser, 0 any other
    // library mode; 8 in a record that was never converted.
    int kind = 8;
    // The library's message, which starts with its own error code.
    std::string diagnostic;
    // The text of that token.
    std::string token;
};

// Converts the library's error mode (1 syntax, 2 token, 4 numeric, 5 symbol table, 6 lexer,
// 7 helper, 8 parser) into UserCodeError::kind; every other value gives 0.
int userCodeErrorKind(int libraryMode);

// One token of user code as the library's lexer reads it (comments are skipped).
struct UserCodeToken
{
    enum Type { Symbol, Number, String, Punctuation, Error };
    Type type = Error;
    std::string text;
    int position = 0;
};

// The tokens of `text` up to the first one the lexer cannot read (which ends the list with an
// Error token).
std::vector<UserCodeToken> userCodeTokens(const std::string &text);

// What stops the code compiled with it, however it was written.
//
// Loops: each run of a loop may iterate at most `limit` times. The first loop that goes past it
// trips the guard, which then stops every loop of that code at its next iteration, so the
// evaluation unwinds at once; its value is meaningless and the caller drops it.
//
// Work: an iteration count says nothing of the work in an iteration, so the code also reports
// its work, in characters of code about to run, by calling the function workFunctionName (the
// compiler puts the calls into the code: one in every loop's condition, one at the start of every
// user function). Every checkInterval units the guard asks its work check whether the code may
// go on; when it may not, the guard trips and the evaluation is broken off at once (its value is
// NaN). A formula broken off inside a user function is compiled afresh before it runs again.
//
// Re-armed by the caller before the next evaluation.
class UserCodeLoopGuard
{
public:
    static constexpr std::uint64_t defaultLimit = 1000000;
    // Never a name user code can hold: "___" is reserved, and a state variable's name, which
    // follows it in the names the compiler makes, starts with a letter.
    static constexpr const char *workFunctionName = "work___0";
    // About a tenth of a millisecond of ordinary code between two checks (a millisecond of the
    // slowest), for one clock read per 65536 characters of code run.
    static constexpr std::uint64_t checkInterval = 65536;

    explicit UserCodeLoopGuard(std::uint64_t limit = defaultLimit);
    ~UserCodeLoopGuard();
    UserCodeLoopGuard(const UserCodeLoopGuard &) = delete;
    UserCodeLoopGuard &operator=(const UserCodeLoopGuard &) = delete;

    std::uint64_t limit() const { return m_limit; }
    // Takes effect from the next rearm() (at once when the guard has not tripped).
    void setLimit(std::uint64_t limit);
    // A loop went past the limit, or the work check said stop, since the last rearm().
    bool tripped() const { return m_tripped; }
    // Tripped because the work check said stop (not by a loop limit).
    bool stoppedByCheck() const { return m_stoppedByCheck; }
    void rearm();

    // From now on `check` is asked every checkInterval units of work whether the code may go
    // on; an empty one asks nothing. The work counted so far is forgotten.
    void setWorkCheck(std::function<bool()> check);
    // Counts `units` of work done or about to be done.
    void addWork(std::uint64_t units)
    {
        m_work += units;
        if (m_work >= m_nextCheck)
            checkWork();
    }

    struct Impl;
    Impl &impl() { return *d; }

private:
    friend struct Impl;
    void checkWork();
    void trip(bool byCheck);

    std::unique_ptr<Impl> d;
    std::uint64_t m_limit;
    std::uint64_t m_work = 0;
    std::uint64_t m_nextCheck = std::numeric_limits<std::uint64_t>::max();
    std::function<bool()> m_check;
    bool m_tripped = false;
    bool m_stoppedByCheck = false;
};

// Names that compiled code reads and writes: variables bound to doubles the caller owns, and
// the constants pi, epsilon and inf.
class UserCodeSymbolTable
{
public:
    struct Impl;

    UserCodeSymbolTable();
    // A second handle on a table the library owns (a compositor's): both see the same names.
    explicit UserCodeSymbolTable(std::unique_ptr<Impl> impl);
    ~UserCodeSymbolTable();
    UserCodeSymbolTable(const UserCodeSymbolTable &) = delete;
    UserCodeSymbolTable &operator=(const UserCodeSymbolTable &) = delete;

    void addConstants();
    // Binds `name` to `value` by reference: code reads and writes the double itself. False when
    // the name is not a valid identifier or is taken.
    bool addVariable(const std::string &name, double &value);
    void clearVariables();

    Impl &impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};

// One compiled formula or function check.
class UserCodeExpression
{
public:
    UserCodeExpression();
    ~UserCodeExpression();
    UserCodeExpression(const UserCodeExpression &) = delete;
    UserCodeExpression &operator=(const UserCodeExpression &) = delete;

    // Names are looked up in the tables in the order they were registered.
    void registerSymbolTable(const std::shared_ptr<UserCodeSymbolTable> &table);
    // Runs the compiled code with the current content of every bound double. NaN when nothing
    // was compiled into it.
    double value() const;

    struct Impl;
    Impl &impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};

// A user function as the compositor takes it: a name, a body and up to five parameter names.
class UserCodeFunction
{
public:
    static constexpr int maxParameters = 5;

    UserCodeFunction(std::string name, std::string body, std::vector<std::string> parameterNames);

    // False with more than maxParameters parameters.
    bool isValid() const { return m_valid; }
    const std::string &name() const { return m_name; }
    const std::string &body() const { return m_body; }
    const std::vector<std::string> &parameterNames() const { return m_parameterNames; }

private:
    bool m_valid;
    std::string m_name;
    std::string m_body;
    std::vector<std::string> m_parameterNames;
};

// The user functions one formula may call, each compiled when added against the compositor's
// own table and the auxiliary tables added before it.
class UserCodeFunctionCompositor
{
public:
    // Loops in the function bodies are bound by `guard` (by a guard of its own when null), and
    // the compositor's own table holds the guard's work function, for bodies and formulas to
    // report their work through.
    explicit UserCodeFunctionCompositor(std::shared_ptr<UserCodeLoopGuard> guard = {});
    ~UserCodeFunctionCompositor();
    UserCodeFunctionCompositor(const UserCodeFunctionCompositor &) = delete;
    UserCodeFunctionCompositor &operator=(const UserCodeFunctionCompositor &) = delete;

    // A view of the compositor's own table: it holds the functions added, and names added
    // through it are seen by every function added afterwards and every expression that
    // registers it.
    std::shared_ptr<UserCodeSymbolTable> symbolTable() const { return m_symbolTable; }
    void addSymbolTable(const std::shared_ptr<UserCodeSymbolTable> &table);
    // Compiles and defines the function. False, and nothing defined, when it is invalid, its
    // body does not compile, names itself, defines a vector or holds a string, or its name is
    // taken (the first definition of a name stays).
    bool addFunction(const std::shared_ptr<UserCodeFunction> &function);
    // Drops every function, the own table's names (but the work function) and the auxiliary
    // tables.
    void clear();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    std::shared_ptr<UserCodeSymbolTable> m_symbolTable;
    std::vector<std::shared_ptr<UserCodeSymbolTable>> m_auxiliaryTables;
    std::vector<std::shared_ptr<UserCodeFunction>> m_functions;
};

// Compiles text into an expression with all of the library's compile options on.
class UserCodeParser
{
public:
    // Loops in compiled code are bound by `guard` (by a guard of its own when null).
    explicit UserCodeParser(std::shared_ptr<UserCodeLoopGuard> guard = {});
    ~UserCodeParser();
    UserCodeParser(const UserCodeParser &) = delete;
    UserCodeParser &operator=(const UserCodeParser &) = delete;

    // With collection on, a compile takes every name it cannot resolve as a new variable of the
    // expression's first table (holding NaN) and lists it in unknownSymbols().
    void setCollectUnknownSymbols(bool collect);
    std::vector<std::string> unknownSymbols() const;

    bool compile(const std::string &text, const std::shared_ptr<UserCodeExpression> &expression);
    // The errors of the last compile, in the library's order; empty after a success.
    std::vector<UserCodeError> errors() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    std::shared_ptr<UserCodeExpression> m_expression;
};
