/*
 * Works on user code as text, without compiling it: finds and replaces whole words, inserts work
 * reports into loops, locates a line that seems to lack its semicolon, and turns offsets into
 * lines and columns. No state is kept between calls. The word functions scan raw characters and
 * share one test of what belongs to an identifier, while withWorkReports reads the tokens of
 * userCodeTokens, so keywords inside comments do not count as loops there. missingSemicolonLine
 * blanks out comments itself before it looks at lines.
 */
#include "mathchannels/usercodetext.h"

#include "mathchannels/usercode.h"

#include <algorithm>
#include <cctype>

namespace UserCodeText {

namespace {

// The casts matter: std::tolower is undefined for negative values, which the bytes of non-ASCII
// text are where char is signed.
bool sameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

std::size_t find(const std::string &text, const std::string &word, std::size_t from,
                 bool ignoreCase)
{
    if (!ignoreCase)
        return text.find(word, from);
    // A start past the end would form an invalid iterator. A start equal to the size is fine and
    // searches an empty range, which happens when the previous hit was the last character.
    if (word.empty() || from > text.size())
        return std::string::npos;
    const auto hit = std::search(text.begin() + std::ptrdiff_t(from), text.end(), word.begin(),
                                 word.end(), sameLetter);
    return hit == text.end() ? std::string::npos : std::size_t(hit - text.begin());
}

// The start and the end of the text count as word boundaries. In "rate2" the hit "rate" at 0 is
// refused because "2" continues the identifier.
bool wholeWordAt(const std::string &text, std::size_t position, std::size_t length)
{
    if (position > 0 && isIdentifierCharacter(text[position - 1]))
        return false;
    const std::size_t end = position + length;
    return end >= text.size() || !isIdentifierCharacter(text[end]);
}

bool holdsWord(const std::string &line, const char *word)
{
    return countWholeWords(line, word) > 0;
}

std::string trimmedRight(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The code with comments ("#" and "//" to the end of the line, "/* */" anywhere) blanked out;
// newlines stay, so line numbers hold.
std::string withoutComments(const std::string &code)
{
    std::string out = code;
    std::size_t i = 0;
    while (i < out.size()) {
        const char c = out[i];
        const char next = i + 1 < out.size() ? out[i + 1] : '\0';
        if (c == '#' || (c == '/' && next == '/')) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && next == '*') {
            out[i++] = ' ';
            out[i++] = ' ';
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            // Blanks the closing pair; the bounds test covers a comment that runs to the end of
            // the text without one.
            for (int k = 0; k < 2 && i < out.size(); ++k)
                out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

// Byte offsets in ascending order. Hits do not overlap, since the search resumes behind each one.
std::vector<int> reservedSequencePositions(const std::string &text)
{
    std::vector<int> positions;
    const std::string sequence = reservedSequence;
    for (std::size_t at = text.find(sequence); at != std::string::npos;
         at = text.find(sequence, at + sequence.size()))
        positions.push_back(int(at));
    return positions;
}

// ASCII only and independent of the locale, so a byte of a multi-byte UTF-8 character acts as a
// word boundary.
bool isIdentifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isWholeWordAt(const std::string &text, std::size_t position, const std::string &word)
{
    // The length test must come first: compare throws when the position lies beyond the text.
    return position + word.size() <= text.size() &&
           text.compare(position, word.size(), word) == 0 &&
           wholeWordAt(text, position, word.size());
}

int countWholeWords(const std::string &text, const std::string &word, bool ignoreCase)
{
    if (word.empty())
        return 0;
    int count = 0;
    for (std::size_t at = find(text, word, 0, ignoreCase); at != std::string::npos;
         at = find(text, word, at + 1, ignoreCase)) {
        if (wholeWordAt(text, at, word.size()))
            ++count;
    }
    return count;
}

std::string replaceWholeWords(const std::string &text, const std::string &word,
                              const std::string &replacement, bool ignoreCase)
{
    if (word.empty())
        return text;
    std::string out = text;
    std::size_t at = find(out, word, 0, ignoreCase);
    while (at != std::string::npos) {
        if (wholeWordAt(out, at, word.size())) {
            out.replace(at, word.size(), replacement);
            // Resuming behind the replacement keeps it from being replaced again, which could go
            // on forever. With x replaced by x+1, "x*x" becomes "x+1*x", the search goes on at 3,
            // and the result is "x+1*x+1".
            at = find(out, word, at + replacement.size(), ignoreCase);
        } else {
            at = find(out, word, at + word.size(), ignoreCase);
        }
    }
    return out;
}

// Collects insertions from the tokens, then splices them into the unchanged code. With work "w"
// and no entry units, "while (x<3) {x+=1;}" becomes "while (w(19) + (x<3)) {x+=1;}", 19 being the
// characters from the keyword to the closing brace. The work function must yield 0 for the sum to
// keep the condition's value. Offsets shift, but no line break is added by the calls themselves.
std::string withWorkReports(const std::string &code, const std::string &work,
                            std::size_t entryUnits)
{
    const std::vector<UserCodeToken> tokens = userCodeTokens(code);
    // The token list stops at the unreadable token, so brackets and loops behind it are unknown.
    // The code goes back as it came, even without the entry call.
    if (!tokens.empty() && tokens.back().type == UserCodeToken::Error)
        return code;
    const std::size_t n = tokens.size();
    // False for an index past the end, so callers may look one token ahead without a test of their
    // own. keyword below has no such test and needs i < n.
    const auto is = [&](std::size_t i, const char *text) {
        return i < n && tokens[i].type == UserCodeToken::Punctuation && tokens[i].text == text;
    };
    const auto keyword = [&](std::size_t i) {
        std::string word = tokens[i].type == UserCodeToken::Symbol ? tokens[i].text : std::string();
        for (char &c : word)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return word;
    };

    // The bracket that closes each opening one (n where none does).
    std::vector<std::size_t> closing(n, n);
    // Stack of the brackets still open. A closer of the wrong kind still pops its opener, whose
    // entry stays n, and a closer with nothing open is skipped.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        if (is(i, "(") || is(i, "[") || is(i, "{")) {
            open.push_back(i);
        } else if (is(i, ")") || is(i, "]") || is(i, "}")) {
            if (open.empty())
                continue;
            const std::string &o = tokens[open.back()].text;
            if ((o == "(" && tokens[i].text == ")") || (o == "[" && tokens[i].text == "]") ||
                (o == "{" && tokens[i].text == "}"))
                closing[open.back()] = i;
            open.pop_back();
        }
    }
    // Where the statement that starts at token i ends: behind its closing brace when it is a
    // block, else at the first ";" outside brackets.
    const auto statementEnd = [&](std::size_t i) -> std::size_t {
        if (i >= n)
            return code.size();
        if (is(i, "{") && closing[i] < n)
            return std::size_t(tokens[closing[i]].position) + 1;
        int depth = 0;
        for (std::size_t k = i; k < n; ++k) {
            if (is(k, "(") || is(k, "[") || is(k, "{"))
                ++depth;
            else if (is(k, ")") || is(k, "]") || is(k, "}"))
                --depth;
            // A negative depth means the bracket around the statement closes, which ends a last
            // statement without ";", as b in "{while (a) b}".
            if (depth < 0 || (depth == 0 && is(k, ";")))
                return std::size_t(tokens[k].position);
        }
        return code.size();
    };

    struct Insertion
    {
        std::size_t position;
        std::string text;
    };
    std::vector<Insertion> insertions;
    // The condition is tokens first to last; the loop spans loopStart to loopEnd in the text.
    const auto report = [&](std::size_t first, std::size_t last, std::size_t loopStart,
                            std::size_t loopEnd) {
        // An empty condition has nothing to wrap: for "while ()" last is the opening bracket, one
        // before first.
        if (first > last)
            return;
        const std::size_t units = loopEnd > loopStart ? loopEnd - loopStart : 1;
        // The inner brackets are needed because + binds tighter than comparisons: without them x<3
        // would be read as (w(19) + x) < 3.
        insertions.push_back(
            {std::size_t(tokens[first].position), work + "(" + std::to_string(units) + ") + ("});
        insertions.push_back({std::size_t(tokens[last].position) + tokens[last].text.size(), ")"});
    };
    // Starts of the repeats still waiting for their until; the innermost one is on top, so nested
    // loops pair correctly.
    std::vector<std::size_t> repeats;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string word = keyword(i);
        if (word == "repeat") {
            repeats.push_back(std::size_t(tokens[i].position));
            continue;
        }
        if ((word != "while" && word != "for" && word != "until") || !is(i + 1, "("))
            continue;
        const std::size_t close = closing[i + 1];
        // Without a closing bracket the extent of the condition is unknown, so the loop is left as
        // written.
        if (close >= n)
            continue;
        const std::size_t start = std::size_t(tokens[i].position);
        if (word == "while") {
            report(i + 2, close - 1, start, statementEnd(close + 1));
        } else if (word == "until") {
            const std::size_t loopStart = repeats.empty() ? 0 : repeats.back();
            if (!repeats.empty())
                repeats.pop_back();
            report(i + 2, close - 1, loopStart, std::size_t(tokens[close].position) + 1);
        } else {
            // for (initialiser; condition; incrementer): a loop without a condition runs its
            // body once, and stays so.
            std::vector<std::size_t> separators;
            int depth = 0;
            // Only semicolons at depth 0 divide the header; those inside nested brackets belong to
            // one of its parts.
            for (std::size_t k = i + 2; k < close; ++k) {
                if (is(k, "(") || is(k, "[") || is(k, "{"))
                    ++depth;
                else if (is(k, ")") || is(k, "]") || is(k, "}"))
                    --depth;
                else if (depth == 0 && is(k, ";"))
                    separators.push_back(k);
            }
            if (separators.size() != 2)
                continue;
            report(separators[0] + 1, separators[1] - 1, start, statementEnd(close + 1));
        }
    }

    std::string out;
    out.reserve(code.size() + insertions.size() * 24 + 32);
    if (entryUnits > 0)
        out += work + "(" + std::to_string(entryUnits) + "); ";
    // Made in the order of the text, each opening before its closing.
    std::stable_sort(
        insertions.begin(), insertions.end(),
        [](const Insertion &a, const Insertion &b) { return a.position < b.position; });
    // Positions refer to the original code, so they must ascend, or the length copied below would
    // wrap round. The sort is needed when a loop stands inside another's condition, since the
    // outer closing bracket is recorded before the inner texts.
    std::size_t copied = 0;
    for (const Insertion &insertion : insertions) {
        out.append(code, copied, insertion.position - copied);
        out += insertion.text;
        copied = insertion.position;
    }
    out.append(code, copied, std::string::npos);
    return out;
}

// A guess by line endings, giving the first suspect line counted from 1, or 0 for none. "x := 1"
// followed by "y := 2;" gives 1. Even the last line of the code is expected to end in ";" unless
// one of the exceptions below applies.
int missingSemicolonLine(const std::string &code)
{
    std::vector<std::string> lines;
    const std::string stripped = withoutComments(code);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = stripped.find('\n', start);
        // On the last line end is npos, and substr cuts the huge length down to what is left.
        // Trimming also drops blanked comments and carriage returns, so back() below sees the last
        // character of code.
        lines.push_back(trimmedRight(stripped.substr(start, end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty() || holdsWord(line, "while") || holdsWord(line, "if") ||
            holdsWord(line, "else") || line.back() == '{' || line.back() == ';')
            continue;
        // A closing brace may stand without ";" only at the end of the code or before a line
        // holding else; blank lines between are skipped.
        if (line.back() == '}') {
            std::size_t next = i + 1;
            while (next < lines.size() && lines[next].empty())
                ++next;
            if (next == lines.size() || holdsWord(lines[next], "else"))
                continue;
        }
        return int(i) + 1;
    }
    return 0;
}

void lineAndColumn(const std::string &text, int position, int &line, int &column)
{
    line = 0;
    column = 0;
    if (position <= 0)
        return;
    // An offset beyond the text is cut to its end, so it yields the place behind the last
    // character.
    const std::size_t end = std::min(std::size_t(position), text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++column; // continuation bytes of a UTF-8 character do not count
        }
    }
}

} // namespace UserCodeText
