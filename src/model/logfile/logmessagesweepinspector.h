#pragma once

#include "logfile/logmessage.h"

#include <array>

// The message ids a sweep consumer looks at, kept as one bit per hash of the id. The sweep
// calls such a consumer only for messages whose id has its bit set, so that a consumer of a
// few channels costs a bit test, not a call, for every other message. An id that shares a bit
// with a wanted one still reaches the consumer, which tells them apart itself.
class SweepIdFilter
{
public:
    void clear() { m_words.fill(0); }
    void add(quint32 id)
    {
        const unsigned bit = bitOf(id);
        m_words[bit / 64] |= quint64(1) << (bit % 64);
    }
    // Every id of `other` too.
    void add(const SweepIdFilter &other)
    {
        for (size_t i = 0; i < m_words.size(); ++i)
            m_words[i] |= other.m_words[i];
    }
    bool mayContain(quint32 id) const
    {
        const unsigned bit = bitOf(id);
        return (m_words[bit / 64] >> (bit % 64)) & 1;
    }

private:
    static constexpr unsigned bits = 12;
    static unsigned bitOf(quint32 id) { return (id * 0x9E3779B1u) >> (32 - bits); }
    std::array<quint64, (1u << bits) / 64> m_words{};
};

// A consumer of the single pass over a log's messages. The log file calls `reset` once before
// the first message, `inspect` for every message in time order, and `finish` once with the
// last message when the pass reaches the end of the records.
class LogMessageSweepInspector
{
public:
    virtual ~LogMessageSweepInspector() = default;
    virtual void reset() = 0;
    // `record` points at the message's 18-byte record inside the log file's mapping.
    virtual void inspect(const LogMessage &message, const uchar *record) = 0;
    virtual void finish(const LogMessage &message, const uchar *record) = 0;
    // The ids whose messages `inspect` wants, read when a sweep starts; null (the default)
    // for every message.
    virtual const SweepIdFilter *idFilter() const { return nullptr; }
    // Whether `inspect` wants the messages of channel `id`, asked after `reset` once per channel
    // of a log whose channels are indexed: such a sweep reads the wanted channels' records
    // alone, and hands the log's first record to every consumer first. By default, what the id
    // filter says.
    virtual bool wantsChannel(quint32 id) const
    {
        const SweepIdFilter *filter = idFilter();
        return !filter || filter->mayContain(id);
    }
};
