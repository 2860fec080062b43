#pragma once

#include <string>
#include <vector>

// The checks the math-channel compiler makes on user code before the expression library sees
// it, and the mapping of a position to a line and column. Texts are UTF-8.
namespace UserCodeText {

// The character sequence reserved for the names the compiler makes (function + "___" + state).
inline constexpr const char *reservedSequence = "___";

// Where "___" occurs: each hit, then the search goes on behind it (six underscores in a row are
// two occurrences, four are one).
std::vector<int> reservedSequencePositions(const std::string &text);

bool isIdentifierCharacter(char c);
// `word` at `position` with no identifier character right before or after it.
bool isWholeWordAt(const std::string &text, std::size_t position, const std::string &word);
// Whole-word occurrences; with `ignoreCase` letters match regardless of case, as the expression
// library matches names.
int countWholeWords(const std::string &text, const std::string &word, bool ignoreCase = false);
// Every whole-word occurrence of `word` replaced by `replacement`; the search goes on behind
// each inserted text. With `ignoreCase` letters match regardless of case.
std::string replaceWholeWords(const std::string &text, const std::string &word,
                              const std::string &replacement, bool ignoreCase = false);

// `code` with calls of the work function `work` (see UserCodeLoopGuard) where its work is: in
// the condition of every while, for and repeat-until loop, reporting the characters of the loop
// at each iteration, and, when `entryUnits` is not 0 (for a function body), at its start,
// reporting those units at each call. A call adds 0 to a condition or stands as a statement of
// its own, so the code computes what it did. Code the lexer cannot read is returned as it is:
// it does not compile anyway.
std::string withWorkReports(const std::string &code, const std::string &work,
                            std::size_t entryUnits = 0);

// The 1-based number of the first line of a function body that looks like it lacks its final
// semicolon, or 0. Comments are left out first, so a comment never counts as a line; a line
// holding the whole word while, if or else, ending with "{", or ending with "}" when no line
// with code follows or the next one holds the word else is fine.
int missingSemicolonLine(const std::string &code);

// The 0-based line (newlines before the position) and column (characters since the line's
// start) of a byte position. A position at or before 0 gives (0, 0); one beyond the end counts
// as the end.
void lineAndColumn(const std::string &text, int position, int &line, int &column);

} // namespace UserCodeText
