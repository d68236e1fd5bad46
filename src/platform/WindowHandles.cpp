// The table of wide window ids (see the header).
#include "platform/WindowHandles.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace korvo {

namespace {

// Gives native window ids a 32-bit form and turns them back. Ids below the base pass through
// without touching the table; larger ones are numbered in the order they are first asked for,
// under one lock for both directions. Entries are never removed, so a number keeps its id until
// the process ends.
struct TWindowHandleTable {
    std::mutex Lock;
    std::unordered_map<uint64_t, HWND32> Handles;
    std::vector<uint64_t> Ids; // by handle - kWindowHandleTableBase
};

TWindowHandleTable& WindowHandleTable() {
    static TWindowHandleTable table;
    return table;
}

} // namespace

HWND32 WindowHandle32(uint64_t nativeId) {
    if (nativeId < kWindowHandleTableBase) return HWND32(nativeId);
    TWindowHandleTable& table = WindowHandleTable();
    std::lock_guard guard(table.Lock);
    if (const auto found = table.Handles.find(nativeId); found != table.Handles.end()) return found->second;
    // The last number is 0xFFFFFFFF, so the table holds 0x20000000 ids; ids already in it are
    // still found when it is full.
    if (table.Ids.size() > uint64_t(UINT32_MAX - kWindowHandleTableBase)) return 0;
    const HWND32 handle = kWindowHandleTableBase + HWND32(table.Ids.size());
    table.Ids.push_back(nativeId);
    table.Handles.emplace(nativeId, handle);
    return handle;
}

uint64_t NativeWindowId(HWND32 handle) {
    if (handle < kWindowHandleTableBase) return handle;
    TWindowHandleTable& table = WindowHandleTable();
    std::lock_guard guard(table.Lock);
    const uint64_t index = handle - kWindowHandleTableBase;
    return index < table.Ids.size() ? table.Ids[index] : 0;
}

} // namespace korvo
