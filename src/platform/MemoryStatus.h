// The memory the process's allocator has handed out and not yet taken back,
// read from the allocator's own statistics: glibc's mallinfo2 (bytes in
// allocated blocks of every arena plus the blocks mapped on their own), or,
// in a build under AddressSanitizer, whose allocator replaces glibc's, the
// sanitizer's count of allocated bytes. Tests install a reading of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvo {

// The allocator settings every program applies at start-up, before its
// threads start. glibc's defaults map each block above 128 KiB on its own and
// hand the top of the heap back once 128 KiB lie free there, so a program
// that keeps allocating and freeing blocks of some hundred KiB (sector
// blocks, answers) pays page faults for every one of them. Blocks up to
// AllocatorMmapThreshold come from the heap, which keeps up to
// AllocatorTrimThreshold free at its top (the data server gives memory back
// explicitly when a connection ends).
void ApplyAllocatorSettings();
constexpr int AllocatorMmapThreshold = 32 << 20;
constexpr int AllocatorTrimThreshold = 64 << 20;

// The allocator's statistics, whatever reading is installed.
uint64_t HeapAllocatedBytes();

// The process's writable private memory (data segment, heaps, private
// mappings), which holds every allocated byte; none where the system does not
// tell. A few microseconds, whatever the heap.
std::optional<uint64_t> WritablePrivateBytes();

using TAllocatedBytesReading = std::function<uint64_t()>;
// Installs reading (an empty one restores HeapAllocatedBytes) and returns the
// previous one (empty for the default).
TAllocatedBytesReading SetAllocatedBytesReading(TAllocatedBytesReading reading);

// The installed reading, else HeapAllocatedBytes. Any thread.
uint64_t AllocatedBytes();

// Whether AllocatedBytes is above limit. Reading glibc's statistics walks
// the free lists of every arena: tens of microseconds on a fresh heap, tens
// of milliseconds on one that holds millions of free blocks. So
// WritablePrivateBytes, when within the limit, stands for that reading, and a
// reading answers without a new one while RecentReadingAnswers holds. An
// installed reading is always taken. Any thread.
bool AllocatedBytesAbove(uint64_t limit);
constexpr auto RecentReadingAge = std::chrono::milliseconds(20);
constexpr uint64_t RecentReadingSlack = uint64_t(64) << 20;
constexpr int RecentReadingCostFactor = 20;

// Whether a reading of bytes, taken age ago and cost long, still answers for
// limit: it lay more than RecentReadingSlack below the limit and is younger
// than RecentReadingAge or RecentReadingCostFactor times its cost, whichever
// is longer (so readings take at most about a twentieth of the time).
bool RecentReadingAnswers(std::chrono::nanoseconds age, std::chrono::nanoseconds cost, uint64_t bytes,
                          uint64_t limit);

} // namespace korvo
