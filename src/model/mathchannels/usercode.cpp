// The one translation unit that includes the expression library. It takes minutes and more than
// a gigabyte to compile: keep what it holds to the wrappers, so that changes elsewhere never
// rebuild it.

#include "mathchannels/usercode.h"

// The file and console packages must never be reachable from user code. (Strings cannot be
// compiled out: the function compositor needs them. User code with a string literal is refused
// instead, see findUnsupported.)
#define exprtk_disable_rtl_io
#define exprtk_disable_rtl_io_file
#define exprtk_disable_rtl_vecops
#include <mrpt/3rdparty/exprtk.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

namespace {

using SymbolTable = exprtk::symbol_table<double>;
using Expression = exprtk::expression<double>;
using Parser = exprtk::parser<double>;
using Compositor = exprtk::function_compositor<double>;

// Every compile option of the library: replacer, joiner, numeric check, bracket check,
// sequence check, commutative check and strength reduction.
constexpr std::size_t allCompileOptions = 127;
static_assert(allCompileOptions == Parser::settings_store::compile_all_opts);

// The compositor compiles function bodies with a parser of its own and offers no way to give
// that parser a loop check. An explicit instantiation may name a private member; the friend
// function it defines hands the member pointer out, so the guard can be registered on it.
template <typename Tag, typename Tag::type Member> struct PrivateMember
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-template-friend"
#endif
    friend typename Tag::type privateMember(Tag)
    {
        return Member;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

struct CompositorParser
{
    using type = Parser Compositor::*;
    friend type privateMember(CompositorParser);
};

template struct PrivateMember<CompositorParser, &Compositor::parser_>;

Parser &parserOf(Compositor &compositor)
{
    return compositor.*privateMember(CompositorParser());
}

bool sameName(const std::string &a, const std::string &b)
{
    // The library compares names without regard to letter case.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

UserCodeToken::Type tokenType(exprtk::lexer::token::token_type type)
{
    using T = exprtk::lexer::token;
    switch (type) {
    case T::e_symbol:
        return UserCodeToken::Symbol;
    case T::e_number:
        return UserCodeToken::Number;
    case T::e_none:
    case T::e_error:
    case T::e_err_symbol:
    case T::e_err_number:
    case T::e_err_string:
    case T::e_err_sfunc:
        return UserCodeToken::Error;
    case T::e_string:
        return UserCodeToken::String;
    default:
        return UserCodeToken::Punctuation;
    }
}

int clampedPosition(std::size_t position)
{
    // The library marks an unknown position with the largest size_t, which truncates to -1.
    return static_cast<int>(static_cast<unsigned int>(position));
}

// The first use of what math channels leave out, as an error: a vector definition ("var
// name[...]"), or a string literal (strings let a loop exhaust memory by doubling one). False
// when there is none.
bool findUnsupported(const std::vector<UserCodeToken> &tokens, UserCodeError &error)
{
    for (const UserCodeToken &token : tokens) {
        if (token.type == UserCodeToken::String) {
            error.position = token.position;
            error.kind = userCodeErrorKind(exprtk::parser_error::e_parser);
            error.diagnostic = "ERR000 Strings are not supported in math channels";
            error.token = token.text;
            return true;
        }
    }
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].type == UserCodeToken::Symbol && sameName(tokens[i].text, "var") &&
            tokens[i + 1].type == UserCodeToken::Symbol && tokens[i + 2].text == "[") {
            error.position = tokens[i + 1].position;
            error.kind = userCodeErrorKind(exprtk::parser_error::e_parser);
            error.diagnostic =
                "ERR000 Vectors are not supported in math channels: '" + tokens[i + 1].text + "'";
            error.token = tokens[i + 1].text;
            return true;
        }
    }
    return false;
}

} // namespace

int userCodeErrorKind(int libraryMode)
{
    switch (libraryMode) {
    case exprtk::parser_error::e_syntax:
        return 1;
    case exprtk::parser_error::e_token:
        return 2;
    case exprtk::parser_error::e_numeric:
        return 3;
    case exprtk::parser_error::e_symtab:
        return 4;
    case exprtk::parser_error::e_lexer:
        return 5;
    case exprtk::parser_error::e_helper:
        return 6;
    case exprtk::parser_error::e_parser:
        return 7;
    default:
        return 0;
    }
}

std::vector<UserCodeToken> userCodeTokens(const std::string &text)
{
    exprtk::lexer::generator lexer;
    const bool complete = lexer.process(text);
    std::vector<UserCodeToken> tokens;
    tokens.reserve(lexer.size());
    for (std::size_t i = 0; i < lexer.size(); ++i) {
        const exprtk::lexer::token &t = lexer[i];
        UserCodeToken token;
        token.type = tokenType(t.type);
        token.text = t.value;
        token.position = clampedPosition(t.position);
        const bool error = token.type == UserCodeToken::Error;
        tokens.push_back(std::move(token));
        if (error)
            break;
    }
    if (!complete && (tokens.empty() || tokens.back().type != UserCodeToken::Error))
        tokens.push_back(UserCodeToken{UserCodeToken::Error, std::string(), int(text.size())});
    return tokens;
}

// ---- UserCodeLoopGuard

struct UserCodeLoopGuard::Impl : exprtk::loop_runtime_check
{
    explicit Impl(UserCodeLoopGuard *owner) : guard(owner) {}

    void handle_runtime_violation(const violation_context &) override
    {
        // Not the library's exception: unwind by stopping every loop at its next check.
        guard->trip(false);
    }

    UserCodeLoopGuard *guard;
};

UserCodeLoopGuard::UserCodeLoopGuard(std::uint64_t limit)
    : d(std::make_unique<Impl>(this)), m_limit(limit)
{
    d->loop_set = exprtk::loop_runtime_check::e_all_loops;
    d->max_loop_iterations = limit;
}

UserCodeLoopGuard::~UserCodeLoopGuard() = default;

void UserCodeLoopGuard::setLimit(std::uint64_t limit)
{
    m_limit = limit;
    if (!m_tripped)
        d->max_loop_iterations = limit;
}

void UserCodeLoopGuard::rearm()
{
    m_tripped = false;
    m_stoppedByCheck = false;
    d->max_loop_iterations = m_limit;
    m_work = 0;
    m_nextCheck = m_check ? checkInterval : std::numeric_limits<std::uint64_t>::max();
}

void UserCodeLoopGuard::setWorkCheck(std::function<bool()> check)
{
    m_check = std::move(check);
    m_work = 0;
    m_nextCheck = m_check && !m_tripped ? checkInterval : std::numeric_limits<std::uint64_t>::max();
}

void UserCodeLoopGuard::checkWork()
{
    m_nextCheck = m_work + checkInterval;
    if (m_check && !m_check())
        trip(true);
}

void UserCodeLoopGuard::trip(bool byCheck)
{
    if (!m_tripped)
        m_stoppedByCheck = byCheck;
    m_tripped = true;
    d->max_loop_iterations = 0;
    // Nothing more to ask: the code only unwinds from here.
    m_nextCheck = std::numeric_limits<std::uint64_t>::max();
}

namespace {

// Thrown through the library's evaluation when the work check says stop: stopping the loops is
// not enough, as code without loops (thousands of calls of a long function) goes on to its end.
// UserCodeExpression::value catches it. A user function it leaves midway goes on counting that
// call as one in progress, and would save and restore its variables around every later call:
// the caller compiles such a formula afresh before running it again.
struct WorkStopped
{};

// The function through which compiled code reports its work to a guard. Its value is 0, so
// that adding it to a loop's condition leaves the condition as it was.
struct WorkFunction : exprtk::ifunction<double>
{
    using exprtk::ifunction<double>::operator();

    explicit WorkFunction(UserCodeLoopGuard *target) : exprtk::ifunction<double>(1), guard(target)
    {
        // Never folded away, even with a constant argument.
        exprtk::enable_has_side_effects(*this);
    }

    double operator()(const double &units) override
    {
        // User code could call it too: any number it passes counts as at least one unit.
        guard->addWork(units >= 1 ? (units < 1e9 ? std::uint64_t(units) : std::uint64_t(1e9)) : 1);
        if (guard->stoppedByCheck())
            throw WorkStopped();
        return 0;
    }

    UserCodeLoopGuard *guard;
};

} // namespace

// ---- UserCodeSymbolTable

struct UserCodeSymbolTable::Impl
{
    SymbolTable table;
};

UserCodeSymbolTable::UserCodeSymbolTable() : d(std::make_unique<Impl>()) {}

UserCodeSymbolTable::UserCodeSymbolTable(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

UserCodeSymbolTable::~UserCodeSymbolTable() = default;

void UserCodeSymbolTable::addConstants()
{
    d->table.add_constants();
}

bool UserCodeSymbolTable::addVariable(const std::string &name, double &value)
{
    return d->table.add_variable(name, value);
}

void UserCodeSymbolTable::clearVariables()
{
    d->table.clear();
}

// ---- UserCodeExpression

struct UserCodeExpression::Impl
{
    Expression expression;
    std::vector<std::shared_ptr<UserCodeSymbolTable>> tables;
    // The loops of the compiled code refer to it.
    std::shared_ptr<UserCodeLoopGuard> guard;
    bool compiled = false;
};

UserCodeExpression::UserCodeExpression() : d(std::make_unique<Impl>()) {}

UserCodeExpression::~UserCodeExpression()
{
    // The compiled code goes before the tables and the guard it refers to.
    d->expression.release();
}

void UserCodeExpression::registerSymbolTable(const std::shared_ptr<UserCodeSymbolTable> &table)
{
    if (!table)
        return;
    d->tables.push_back(table);
    d->expression.register_symbol_table(table->impl().table);
}

double UserCodeExpression::value() const
{
    if (!d->compiled)
        return std::numeric_limits<double>::quiet_NaN();
    try {
        return d->expression.value();
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// ---- UserCodeFunction

UserCodeFunction::UserCodeFunction(std::string name, std::string body,
                                   std::vector<std::string> parameterNames)
    : m_valid(parameterNames.size() <= std::size_t(maxParameters)), m_name(std::move(name)),
      m_body(std::move(body)), m_parameterNames(std::move(parameterNames))
{}

// ---- UserCodeFunctionCompositor

struct UserCodeFunctionCompositor::Impl
{
    std::shared_ptr<UserCodeLoopGuard> guard;
    std::unique_ptr<WorkFunction> work;
    std::unique_ptr<Compositor> compositor;

    void make(SymbolTable table)
    {
        table.add_function(UserCodeLoopGuard::workFunctionName, *work);
        compositor = std::make_unique<Compositor>(table);
        parserOf(*compositor).register_loop_runtime_check(guard->impl());
    }
};

UserCodeFunctionCompositor::UserCodeFunctionCompositor(std::shared_ptr<UserCodeLoopGuard> guard)
    : d(std::make_unique<Impl>())
{
    d->guard = guard ? std::move(guard) : std::make_shared<UserCodeLoopGuard>();
    d->work = std::make_unique<WorkFunction>(d->guard.get());
    d->make(SymbolTable());
    auto view = std::make_unique<UserCodeSymbolTable::Impl>();
    view->table = d->compositor->symbol_table();
    m_symbolTable = std::make_shared<UserCodeSymbolTable>(std::move(view));
}

UserCodeFunctionCompositor::~UserCodeFunctionCompositor()
{
    // The functions go before the auxiliary tables their bodies refer to.
    d->compositor.reset();
}

void UserCodeFunctionCompositor::addSymbolTable(const std::shared_ptr<UserCodeSymbolTable> &table)
{
    if (!table)
        return;
    m_auxiliaryTables.push_back(table);
    d->compositor->add_auxiliary_symtab(table->impl().table);
}

bool UserCodeFunctionCompositor::addFunction(const std::shared_ptr<UserCodeFunction> &function)
{
    if (!function || !function->isValid())
        return false;
    const std::vector<UserCodeToken> tokens = userCodeTokens(function->body());
    UserCodeError unsupported;
    if (findUnsupported(tokens, unsupported))
        return false;
    for (const UserCodeToken &token : tokens) {
        if (token.type == UserCodeToken::Symbol && sameName(token.text, function->name()))
            return false;
    }
    Compositor::function definition(function->name(), function->body());
    for (const std::string &parameter : function->parameterNames())
        definition.var(parameter);
    m_functions.push_back(function);
    try {
        return d->compositor->add(definition);
    } catch (...) {
        return false;
    }
}

void UserCodeFunctionCompositor::clear()
{
    // The library's clear keeps its list of auxiliary tables, which would then point at tables
    // this object lets go: make a new compositor over the same own table instead.
    SymbolTable table = d->compositor->symbol_table();
    d->compositor.reset();
    table.clear();
    d->make(table);
    m_auxiliaryTables.clear();
    m_functions.clear();
}

// ---- UserCodeParser

namespace {

// Takes every unknown name as a new variable of the expression's first table.
struct UnknownSymbolCollector : Parser::unknown_symbol_resolver
{
    UnknownSymbolCollector() : Parser::unknown_symbol_resolver(e_usrmode_extended) {}

    bool process(const std::string &name, SymbolTable &table, std::string &) override
    {
        names.push_back(name);
        return table.create_variable(name, std::numeric_limits<double>::quiet_NaN());
    }

    std::vector<std::string> names;
};

} // namespace

struct UserCodeParser::Impl
{
    Impl() : parser(Parser::settings_store(allCompileOptions)) {}

    Parser parser;
    std::shared_ptr<UserCodeLoopGuard> guard;
    UnknownSymbolCollector collector;
    bool collect = false;
    // An error found before the library saw the text.
    std::vector<UserCodeError> ownErrors;
};

UserCodeParser::UserCodeParser(std::shared_ptr<UserCodeLoopGuard> guard)
    : d(std::make_unique<Impl>())
{
    d->guard = guard ? std::move(guard) : std::make_shared<UserCodeLoopGuard>();
    d->parser.register_loop_runtime_check(d->guard->impl());
}

UserCodeParser::~UserCodeParser() = default;

void UserCodeParser::setCollectUnknownSymbols(bool collect)
{
    d->collect = collect;
    if (collect)
        d->parser.enable_unknown_symbol_resolver(&d->collector);
    else
        d->parser.disable_unknown_symbol_resolver();
}

std::vector<std::string> UserCodeParser::unknownSymbols() const
{
    return d->collector.names;
}

bool UserCodeParser::compile(const std::string &text,
                             const std::shared_ptr<UserCodeExpression> &expression)
{
    m_expression = expression;
    d->ownErrors.clear();
    d->collector.names.clear();
    if (!expression)
        return false;
    UserCodeExpression::Impl &target = expression->impl();
    target.compiled = false;
    target.guard = d->guard;

    UserCodeError unsupported;
    if (findUnsupported(userCodeTokens(text), unsupported)) {
        d->ownErrors.push_back(std::move(unsupported));
        return false;
    }
    try {
        target.compiled = d->parser.compile(text, target.expression);
    } catch (const std::bad_alloc &) {
        d->ownErrors.push_back(UserCodeError{-1, 0, "ERR000 Out of memory while compiling", {}});
    } catch (...) {
        d->ownErrors.push_back(UserCodeError{-1, 0, "ERR000 The code could not be compiled", {}});
    }
    return target.compiled;
}

std::vector<UserCodeError> UserCodeParser::errors() const
{
    std::vector<UserCodeError> errors = d->ownErrors;
    if (!errors.empty() || (m_expression && m_expression->impl().compiled))
        return errors;
    for (std::size_t i = 0; i < d->parser.error_count(); ++i) {
        const exprtk::parser_error::type error = d->parser.get_error(i);
        UserCodeError converted;
        converted.position = clampedPosition(error.token.position);
        converted.kind = userCodeErrorKind(error.mode);
        converted.diagnostic = error.diagnostic;
        converted.token = error.token.value;
        errors.push_back(std::move(converted));
    }
    return errors;
}
