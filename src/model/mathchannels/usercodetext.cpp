#include "mathchannels/usercodetext.h"

#include <algorithm>
#include <cctype>

namespace UserCodeText {

namespace {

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
    if (word.empty() || from > text.size())
        return std::string::npos;
    const auto hit = std::search(text.begin() + std::ptrdiff_t(from), text.end(), word.begin(),
                                 word.end(), sameLetter);
    return hit == text.end() ? std::string::npos : std::size_t(hit - text.begin());
}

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
            for (int k = 0; k < 2 && i < out.size(); ++k)
                out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

std::vector<int> reservedSequencePositions(const std::string &text)
{
    std::vector<int> positions;
    const std::string sequence = reservedSequence;
    for (std::size_t at = text.find(sequence); at != std::string::npos;
         at = text.find(sequence, at + sequence.size()))
        positions.push_back(int(at));
    return positions;
}

bool isIdentifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isWholeWordAt(const std::string &text, std::size_t position, const std::string &word)
{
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
                              const std::string &replacement)
{
    if (word.empty())
        return text;
    std::string out = text;
    std::size_t at = out.find(word);
    while (at != std::string::npos) {
        if (wholeWordAt(out, at, word.size())) {
            out.replace(at, word.size(), replacement);
            at = out.find(word, at + replacement.size());
        } else {
            at = out.find(word, at + word.size());
        }
    }
    return out;
}

int missingSemicolonLine(const std::string &code)
{
    std::vector<std::string> lines;
    const std::string stripped = withoutComments(code);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = stripped.find('\n', start);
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
