#pragma once

#include <QByteArray>
#include <QList>

struct SessionOptions;

// Writes block-compressed recordings as the data logger receives them: records of a
// millisecond timestamp and the values of some channels, compressed into one LZ4 block behind
// the magic bytes BE EF CA FE, a header byte and the size of the record data.
class Log22Writer
{
public:
    // False, with nothing added, when ids and values differ in number or there are more than
    // 65535 of them.
    bool addRecord(quint32 timestamp, const QList<quint32> &ids, const QList<double> &values);

    const QByteArray &recordData() const { return m_records; }
    int recordCount() const { return m_count; }

    // The whole block; empty when the record data cannot be compressed.
    QByteArray block(quint8 headerByte = 0) const { return compressBlock(m_records, headerByte); }

    // Wraps any record data in a block, so that tests can build damaged records.
    static QByteArray compressBlock(const QByteArray &recordData, quint8 headerByte = 0);

private:
    QByteArray m_records;
    int m_count = 0;
};

// A simulated session as one recording: the samples of each millisecond make one record, in
// the simulator's order. Empty when the block cannot be built.
QByteArray log22FromSession(const SessionOptions &options, quint8 headerByte = 0);
