// Counts the heap allocations of a benchmark program: the global operator new
// is replaced by one that counts each call. Include this header in exactly one
// source file of the program; AllocationCount() is the running total.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace korvo::bench {

inline std::atomic<int64_t> allocationCount{0};

inline int64_t AllocationCount() noexcept {
    return allocationCount.load(std::memory_order_relaxed);
}

} // namespace korvo::bench

// The replacements pair malloc with free; g++ cannot see that they replace
// the global pair and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    korvo::bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
