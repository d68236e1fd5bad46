// Allocated bytes from the allocator in use, with a replaceable reading.
#include "platform/MemoryStatus.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/Sanitizers.h"

#ifdef KORVO_ASAN
// The sanitizer run time's count of bytes currently allocated through it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace korvo {
namespace {

struct ReadingSlot {
    std::mutex lock;
    TAllocatedBytesReading reading;
};

ReadingSlot& InstalledReading() {
    static ReadingSlot slot;
    return slot;
}

} // namespace

void ApplyAllocatorSettings() {
    mallopt(M_MMAP_THRESHOLD, AllocatorMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, AllocatorTrimThreshold);
}

uint64_t HeapAllocatedBytes() {
#ifdef KORVO_ASAN
    // mallinfo2 answers zeros here: glibc's arenas are not in use.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#endif
}

std::optional<uint64_t> WritablePrivateBytes() {
    // The sixth field of statm: the pages of the data segment, the stack and
    // every other private writable mapping.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages[6] = {};
    for (uint64_t& field : pages) statm >> field;
    if (!statm) return std::nullopt;
    return pages[5] * uint64_t(sysconf(_SC_PAGESIZE));
}

TAllocatedBytesReading SetAllocatedBytesReading(TAllocatedBytesReading reading) {
    ReadingSlot& slot = InstalledReading();
    const std::lock_guard<std::mutex> guard(slot.lock);
    std::swap(slot.reading, reading);
    return reading;
}

uint64_t AllocatedBytes() {
    TAllocatedBytesReading reading;
    {
        ReadingSlot& slot = InstalledReading();
        const std::lock_guard<std::mutex> guard(slot.lock);
        reading = slot.reading;
    }
    return reading ? reading() : HeapAllocatedBytes();
}

bool RecentReadingAnswers(std::chrono::nanoseconds age, std::chrono::nanoseconds cost, uint64_t bytes,
                          uint64_t limit) {
    const std::chrono::nanoseconds fresh = std::max<std::chrono::nanoseconds>(RecentReadingAge,
                                                                           cost * RecentReadingCostFactor);
    return age < fresh && bytes + RecentReadingSlack < limit;
}

bool AllocatedBytesAbove(uint64_t limit) {
    using Clock = std::chrono::steady_clock;
    // The last reading of the allocator's statistics, when it was taken and how long it took.
    static std::mutex recentLock;
    static std::optional<Clock::time_point> recentTime;
    static Clock::duration recentCost{};
    static uint64_t recentBytes = 0;
    TAllocatedBytesReading reading;
    {
        ReadingSlot& slot = InstalledReading();
        const std::lock_guard<std::mutex> guard(slot.lock);
        reading = slot.reading;
    }
    if (reading) return reading() > limit;
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> guard(recentLock);
        if (recentTime && RecentReadingAnswers(now - *recentTime, recentCost, recentBytes, limit)) return false;
    }
    // Every allocated byte lies in the process's writable private memory: while
    // that is within the limit, so are they, and the free lists need no walk.
    std::optional<uint64_t> bytes = WritablePrivateBytes();
    if (!bytes || *bytes > limit) bytes = HeapAllocatedBytes();
    const Clock::time_point read = Clock::now();
    const std::lock_guard<std::mutex> guard(recentLock);
    recentTime = read;
    recentCost = read - now;
    recentBytes = *bytes;
    return *bytes > limit;
}

} // namespace korvo
