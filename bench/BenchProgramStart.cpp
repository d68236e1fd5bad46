// Linked into every benchmark program: the benchmarks time code of the
// programs, so they run with what the programs set up at start-up before
// anything else (the allocator settings).
#include "platform/MemoryStatus.h"

namespace {

[[maybe_unused]] const bool programStarted = [] {
    korvo::ApplyAllocatorSettings();
    return true;
}();

} // namespace
