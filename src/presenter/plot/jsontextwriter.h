#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

// Writes indented JSON text straight from values, as QJsonDocument's indented form reads, in the
// order the members are given. Page files are rewritten on every edit; building a QJsonObject
// and then its text takes several times as long as writing the text at once.
//
// Members are a key() followed by one value or container; array elements are values or
// containers on their own. Keys are plain ASCII names and are written as they are.
class JsonTextWriter
{
public:
    explicit JsonTextWriter(qsizetype reserve = 0);

    // An inline container is written on one line, with everything inside it: small records
    // (a channel's settings, a gauge) read best, and parse fastest, one to a line.
    enum Layout { Indented, Inline };

    void beginObject(Layout layout = Indented);
    void endObject();
    void beginArray(Layout layout = Indented);
    void endArray();
    void key(QLatin1String name);

    void value(bool on);
    void value(int number);
    void value(qint64 number);
    // Integral values as integers, others in their shortest exact form; NaN and infinities, which
    // JSON cannot hold, as null (as QJsonDocument writes them).
    void value(double number);
    void value(const QString &text);
    void value(QLatin1String text);
    void value(const QJsonValue &json, Layout layout = Indented);

    // The text, ending in a newline.
    QByteArray take();

private:
    void beginValue();
    void newline();
    void open(char bracket, Layout layout);
    void close(char bracket);
    void writeString(const QString &text);
    void writeNumber(qint64 number);

    QByteArray m_out;
    // For each open container, whether it has an element yet.
    QList<bool> m_hasElements;
    // How many of the open containers, counted from the outside, are indented; those inside
    // them are inline.
    qsizetype m_indentedDepth = 0;
    bool m_afterKey = false;
};
