#pragma once

#include <atomic>
#include <cstddef>

// Measures the largest single heap allocation made while some code runs, so that a test can
// show that a size read from untrusted input is refused before it is allocated (the outcome of
// the call alone would look the same either way). It hooks the AddressSanitizer allocator, so it
// works in the sanitized development build only; elsewhere isAvailable() is false.
#if defined(__SANITIZE_ADDRESS__)
#define QUINTREL_ALLOCATION_PROBE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINTREL_ALLOCATION_PROBE 1
#endif
#endif

#ifdef QUINTREL_ALLOCATION_PROBE
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void *));
#endif

namespace AllocationProbe {

inline std::atomic<std::size_t> largest{0};

inline void onAllocation(const volatile void *, std::size_t size)
{
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

inline void onFree(const volatile void *) {}

inline bool isAvailable()
{
#ifdef QUINTREL_ALLOCATION_PROBE
    // The runtime takes only a few hooks per process: install once.
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree) != 0;
    return installed;
#else
    return false;
#endif
}

// The size of the largest allocation `run` makes; 0 when the probe is not available.
template <typename Function> std::size_t largestDuring(Function &&run)
{
    isAvailable();
    largest.store(0);
    run();
    return largest.load();
}

} // namespace AllocationProbe
