/*
 * Splits a script in one pass over its characters, gathering the statement in progress in
 * `current`. Comments and quoted text are consumed whole by inner loops, so a semicolon seen by
 * the main loop ends a statement. Each branch also counts the newlines it consumes, which keeps
 * the reported start lines right.
 */
#include "channeldb/sqlscript.h"

QList<SqlStatement> splitSqlScript(const QString &script)
{
    QList<SqlStatement> statements;
    QString current;
    int line = 1;
    int startLine = 1;
    const auto finish = [&]() {
        const QString text = current.trimmed();
        if (!text.isEmpty())
            statements.append({text, startLine});
        current.clear();
    };

    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        // Until something other than blanks is collected the start moves along, so leading
        // comments and empty lines do not count.
        if (current.trimmed().isEmpty())
            startLine = line;
        if (c == QLatin1Char('\n'))
            ++line;

        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && script.at(i) != QLatin1Char('\n'))
                ++i;
            if (i < n) {
                ++line;
                // Keeps the words on either side of the comment apart; the space after a block
                // comment does the same.
                current += QLatin1Char('\n');
            }
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i += 2;
            while (i < n && !(script.at(i) == QLatin1Char('*') && i + 1 < n &&
                              script.at(i + 1) == QLatin1Char('/'))) {
                if (script.at(i) == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            ++i; // the closing '/'
            current += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote inside the literal stands for the quote itself.
            current += c;
            ++i;
            while (i < n) {
                const QChar q = script.at(i);
                current += q;
                if (q == QLatin1Char('\n'))
                    ++line;
                if (q == c) {
                    // In 'it''s; ok' the pair is copied and skipped together, so the literal goes
                    // on and its semicolon splits nothing.
                    if (i + 1 < n && script.at(i + 1) == c) {
                        current += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char(';')) {
            finish();
            continue;
        }
        current += c;
    }
    // The last statement needs no closing semicolon.
    finish();
    return statements;
}
