#pragma once

#include "channels/torvakid.h"

#include <QtGlobal>

#include <limits>
#include <tuple>
#include <utility>

// One sample of one channel (or one event) decoded from an 18-byte log record.
//
// Record layout, little-endian, no padding:
//   0      marker 0xAA
//   1..5   timestamp, unsigned 40-bit microseconds
//   6..9   channel id (raw TorvakId)
//   10..17 value, IEEE-754 double
//
// Decoding is a fixed read straight from mapped file memory, so this type stays a small plain
// value that sweeps and queries pass by reference.
class LogMessage
{
public:
    static constexpr int recordSize = 18;
    static constexpr quint8 marker = 0xAA;
    // Timestamps are 40 bits wide; a time at or above this cannot be stored.
    static constexpr quint64 timestampLimit = quint64(1) << 40;

    LogMessage() = default;
    // A valid message for writers that build records rather than read them.
    LogMessage(double time, quint32 id, double value)
        : m_time(time), m_id(id), m_value(value), m_valid(true)
    {}
    explicit LogMessage(const uchar *record) { deserialize(record); }
    // Also reports deserialize's result (recordSize or -1) through `result`.
    LogMessage(const uchar *record, int &result) { result = deserialize(record); }

    // Fills the message from a record; returns recordSize, or -1 (message untouched) when the
    // pointer is null or the record does not start with the marker.
    int deserialize(const uchar *record);

    // Writes one record; false, with nothing written, when the buffer is shorter than a record
    // or when the time cannot be stored in 40 bits (negative, NaN, infinite, or 2^40 µs and
    // later). Fractions of a microsecond are truncated.
    bool serialize(uchar *buffer, int length) const;

    std::pair<double, double> timeAndValue() const { return {m_time, m_value}; }
    // (time, value, true) when the message belongs to `id` in all 32 bits, else (NaN, NaN, false).
    std::tuple<double, double, bool> valueFor(TorvakId id) const;

    double time() const { return m_time; }
    quint32 id() const { return m_id; }
    double value() const { return m_value; }
    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }

    static double quietNaN() { return std::numeric_limits<double>::quiet_NaN(); }

    // Whether `time` (microseconds) can be written into a record.
    static bool isStorableTime(double time)
    {
        return time >= 0.0 && time < double(timestampLimit); // false for NaN as well
    }

private:
    double m_time = 0.0;
    quint32 m_id = 0;
    double m_value = quietNaN();
    bool m_valid = false;
};

// Sort key of a raw record: its 40-bit timestamp, or 0 when the marker is missing.
quint64 recordTimestamp(const uchar *record);
