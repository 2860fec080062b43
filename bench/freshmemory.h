#pragma once

// Fresh memory as a floor pays for it. Code that makes new pages (a converted log, an output
// list) pays for each page it touches first; the least it could pay is what the cheapest way the
// system offers costs: huge pages (one fault per 2 MiB) or a mapping populated at once (no fault
// at all, the pages entered in one call). Which is cheaper changes with the machine and its
// moment, so a floor tries both in every round and keeps the faster.

#include "alternate.h"

#include <algorithm>
#include <cstddef>
#include <utility>

enum class FreshPages { Huge, Populated };

// `bytes` of anonymous memory made in the way asked, given back when the object goes.
class FreshMemory
{
public:
    FreshMemory(size_t bytes, FreshPages how);
    ~FreshMemory();
    FreshMemory(const FreshMemory &) = delete;
    FreshMemory &operator=(const FreshMemory &) = delete;

    char *data() const { return m_data; }
    size_t size() const { return m_bytes; }

private:
    char *m_data = nullptr;
    size_t m_bytes = 0;
    size_t m_mapped = 0;
    char *m_mapping = nullptr;
};

// Runs `work(char *memory)` on fresh memory of `bytes` made each way, and gives the seconds of
// the faster run, the making of the memory included and its giving back left out. Negative when
// a run fails (`work` returning false).
template <typename Work> double secondsOnCheapestFreshMemory(size_t bytes, Work &&work)
{
    double best = -1;
    for (FreshPages how : {FreshPages::Huge, FreshPages::Populated}) {
        bool ok = true;
        double seconds = 0;
        {
            const double start = wallSeconds();
            FreshMemory memory(bytes, how);
            ok = work(memory.data());
            seconds = wallSeconds() - start;
        }
        if (!ok)
            return -1;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}
