/*
 * Appends JSON text to one buffer, with beginValue deciding the separators and line breaks.
 * m_hasElements is a stack with a flag for each open container, telling whether a comma is due;
 * m_afterKey says that the next value belongs to a key just written. Containers up to
 * m_indentedDepth spread over lines, and those opened deeper stay on one line. Callers must pair
 * each begin with its end and follow each key with one value, as nothing here checks it.
 */
#include "plot/jsontextwriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <utility>

JsonTextWriter::JsonTextWriter(qsizetype reserve)
{
    m_out.reserve(reserve);
}

void JsonTextWriter::newline()
{
    m_out.append('\n');
    // Four spaces for each open container: with two open, the next line starts at column 8.
    m_out.append(QByteArray(4 * m_hasElements.size(), ' '));
}

void JsonTextWriter::beginValue()
{
    // The comma and line break were written in front of the key, so its value follows directly.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElements.isEmpty())
        return;
    // With two containers open and a depth of 1, the innermost is inline: its elements are parted
    // by a comma and a space, with no line break.
    const bool inlined = m_hasElements.size() > m_indentedDepth;
    if (m_hasElements.last())
        m_out.append(inlined ? ", " : ",", inlined ? 2 : 1);
    m_hasElements.last() = true;
    if (!inlined)
        newline();
}

void JsonTextWriter::key(QLatin1String name)
{
    beginValue();
    m_out.append('"');
    m_out.append(name.data(), name.size());
    m_out.append("\": ", 3);
    m_afterKey = true;
}

void JsonTextWriter::open(char bracket, Layout layout)
{
    beginValue();
    m_out.append(bracket);
    // Indentation is granted only if all enclosing containers are indented. With two open and a
    // depth of 1, a request for Indented leaves the depth at 1 and the new container inline.
    if (layout == Indented && m_indentedDepth == m_hasElements.size())
        ++m_indentedDepth;
    m_hasElements.append(false);
}

void JsonTextWriter::close(char bracket)
{
    const bool hadElements = m_hasElements.takeLast();
    // The flag is popped first, so the closing bracket aligns with the parent's level. With three
    // open and a depth of 3, two remain, the depth drops to 2 and the bracket is indented by 8.
    // With a depth of 2 the container was inline and the bracket follows at once.
    if (m_indentedDepth > m_hasElements.size()) {
        m_indentedDepth = m_hasElements.size();
        if (hadElements)
            newline();
    }
    m_out.append(bracket);
}

void JsonTextWriter::beginObject(Layout layout)
{
    open('{', layout);
}

void JsonTextWriter::endObject()
{
    close('}');
}

void JsonTextWriter::beginArray(Layout layout)
{
    open('[', layout);
}

void JsonTextWriter::endArray()
{
    close(']');
}

void JsonTextWriter::value(bool on)
{
    beginValue();
    if (on)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
}

void JsonTextWriter::value(int number)
{
    beginValue();
    writeNumber(number);
}

void JsonTextWriter::value(qint64 number)
{
    beginValue();
    writeNumber(number);
}

void JsonTextWriter::writeNumber(qint64 number)
{
    // The longest qint64 takes 20 characters with its sign, so to_chars always fits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonTextWriter::value(double number)
{
    beginValue();
    if (!std::isfinite(number)) {
        m_out.append("null", 4);
        return;
    }
    // Whole numbers a double holds exactly are written without a fraction or exponent.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // The limit also keeps the cast to qint64 in range. 12.0 is written as 12 and -0.0 as 0, while
    // 0.5 and 1e300 go on to the shortest form below.
    if (number == std::trunc(number) && std::fabs(number) < exactLimit) {
        writeNumber(qint64(number));
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonTextWriter::value(const QString &text)
{
    beginValue();
    writeString(text);
}

void JsonTextWriter::value(QLatin1String text)
{
    // Unlike a key, this text is escaped and converted to UTF-8 by way of QString.
    value(QString(text));
}

void JsonTextWriter::writeString(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_out.append('"');
    qsizetype plainStart = 0;
    // Plain bytes are copied in runs: for a"b, the quote at 1 flushes a, writes the escape and
    // moves plainStart to 2, and the final append adds b. Bytes of multi-byte UTF-8 characters are
    // 0x80 or above and never match an escape.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_out.append(utf8.constData() + plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c) {
        case '"':
            m_out.append("\\\"", 2);
            break;
        case '\\':
            m_out.append("\\\\", 2);
            break;
        case '\n':
            m_out.append("\\n", 2);
            break;
        case '\r':
            m_out.append("\\r", 2);
            break;
        case '\t':
            m_out.append("\\t", 2);
            break;
        case '\b':
            m_out.append("\\b", 2);
            break;
        case '\f':
            m_out.append("\\f", 2);
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            m_out.append(escaped, sizeof escaped);
        }
        }
    }
    m_out.append(utf8.constData() + plainStart, utf8.size() - plainStart);
    m_out.append('"');
}

void JsonTextWriter::value(const QJsonValue &json, Layout layout)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        value(json.toBool());
        break;
    case QJsonValue::Double:
        // toInteger gives 0 for a fraction, so 2.5 compares unequal and is written as a double.
        // Stored integers beyond 2^53 keep all their digits this way.
        if (json.isDouble() && json.toDouble() == double(json.toInteger()))
            value(json.toInteger());
        else
            value(json.toDouble());
        break;
    case QJsonValue::String:
        value(json.toString());
        break;
    case QJsonValue::Array: {
        // Elements are written without passing the layout on; inside an inline container, open
        // keeps them inline anyway.
        beginArray(layout);
        const QJsonArray array = json.toArray();
        for (const QJsonValue &element : array)
            value(element);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject(layout);
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Repeats the steps of key() but escapes the name, since the keys of an object can
            // hold any text.
            beginValue();
            writeString(it.key());
            m_out.append(": ", 2);
            m_afterKey = true;
            value(it.value());
        }
        endObject();
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        beginValue();
        m_out.append("null", 4);
        break;
    }
}

QByteArray JsonTextWriter::take()
{
    m_out.append('\n');
    // Leaves an empty buffer. Once all containers are closed, the stack and depth are back at
    // their start, so the writer can begin another text.
    return std::exchange(m_out, {});
}
