// The memory the process's allocator has handed out and not yet taken back,
// read from the allocator's own statistics: glibc's mallinfo2 (bytes in
// allocated blocks of every arena plus the blocks mapped on their own), or,
// in a build under AddressSanitizer, whose allocator replaces glibc's, the
// sanitizer's count of allocated bytes. Tests install a reading of their own.
#pragma once

#include <cstdint>
#include <functional>

namespace korvo {

// The allocator's statistics, whatever reading is installed.
uint64_t HeapAllocatedBytes();

using TAllocatedBytesReading = std::function<uint64_t()>;
// Installs reading (an empty one restores HeapAllocatedBytes) and returns the
// previous one (empty for the default).
TAllocatedBytesReading SetAllocatedBytesReading(TAllocatedBytesReading reading);

// The installed reading, else HeapAllocatedBytes. Any thread.
uint64_t AllocatedBytes();

} // namespace korvo
