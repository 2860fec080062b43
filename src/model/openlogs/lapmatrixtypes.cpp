#include "openlogs/lapmatrixtypes.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace LapMatrixRequests {

namespace {

struct Ledger
{
    std::mutex mutex;
    // Per requester, the oldest generation still wanted. A retired requester keeps an entry
    // that wants nothing: its requests may still wait in the model's queue.
    std::unordered_map<quintptr, int> oldestWanted;
};

Ledger &ledger()
{
    static Ledger instance;
    return instance;
}

} // namespace

quintptr newRequester()
{
    static std::atomic<quintptr> last{0};
    return ++last;
}

void note(quintptr requester, int generation)
{
    Ledger &l = ledger();
    const std::lock_guard lock(l.mutex);
    int &oldest = l.oldestWanted.try_emplace(requester, generation).first->second;
    oldest = std::max(oldest, generation);
}

void retire(quintptr requester)
{
    note(requester, std::numeric_limits<int>::max());
}

bool isWanted(quintptr requester, int generation)
{
    Ledger &l = ledger();
    const std::lock_guard lock(l.mutex);
    const auto found = l.oldestWanted.find(requester);
    return found == l.oldestWanted.end() || generation >= found->second;
}

} // namespace LapMatrixRequests
