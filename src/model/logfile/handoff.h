#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// A bounded first-in first-out queue between the threads of one job (the stages of a
// conversion, a pool of spare buffers). A producer that finds it full waits for room; a consumer
// that finds it empty waits for an item. Closing it wakes both sides: a closed queue takes
// nothing more and still hands out what it holds, so a consumer drains it and then sees the end.
template <typename T> class Handoff
{
public:
    explicit Handoff(size_t limit) : m_limit(limit > 0 ? limit : 1) {}
    Handoff(const Handoff &) = delete;
    Handoff &operator=(const Handoff &) = delete;

    // Waits for room; false, with the item dropped, once the queue is closed.
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_closed || m_items.size() < m_limit; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_filled.notify_one();
        return true;
    }
    // Never waits: drops the item when the queue is full (a pool of spares that has enough) or
    // closed.
    void offer(T item)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_closed && m_items.size() < m_limit) {
            m_items.push_back(std::move(item));
            m_filled.notify_one();
        }
    }
    // Waits for an item; nothing once the queue is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_filled.wait(lock, [&] { return m_closed || !m_items.empty(); });
        return take();
    }
    // Never waits: nothing when the queue is empty.
    std::optional<T> tryPop()
    {
        const std::lock_guard lock(m_mutex);
        return take();
    }
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_room.notify_all();
        m_filled.notify_all();
    }

private:
    std::optional<T> take()
    {
        if (m_items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        // A producer may be waiting for the room this leaves.
        m_room.notify_one();
        return item;
    }

    // Each change wakes one thread that waits for it: every item taken makes room for one, and
    // every item put in is for one consumer.
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::condition_variable m_filled;
    std::deque<T> m_items;
    const size_t m_limit;
    bool m_closed = false;
};
