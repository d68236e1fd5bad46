// The statement meter and SQLite's counting allocator.
#include "db/sqlite/SqliteStatementMeters.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "base/LogFiles.h"
#include "db/sqlite/SqliteGuardApi.h"

namespace korvo {

namespace {

// sqlite3_config: the allocator's routines.
constexpr int kSqliteConfigMalloc = 4;
constexpr std::string_view kSqliteConfigNames[] = {"sqlite3_config"};

// SQLite's sqlite3_mem_methods.
struct TSqliteMemMethods {
    // SQLite reads this struct by position, so the members keep its order and types.
    void* (*Malloc)(int);
    void (*Free)(void*);
    void* (*Realloc)(void*, int);
    int (*Size)(void*);
    int (*Roundup)(int);
    int (*Init)(void*);
    void (*Shutdown)(void*);
    void* AppData;
};

// The clock is read after this many blocks or bytes.
constexpr uint32_t kClockBlocks = 256;
// Whichever comes first: 256 small blocks, or a single one of 65536 bytes.
constexpr size_t kClockBytes = size_t(1) << 16;

// The innermost meter of this thread; outer_ links it to the one it replaced.
thread_local TSqliteStatementMeter* tlsMeter = nullptr;
std::atomic<bool> gHeapMetered{false};

// Asks the meter before allocating, and SQLite takes the null of a refusal as out of memory. What
// is counted is the usable size, which may exceed the request, so that MeteredFree can take off
// the same amount.
void* MeteredMalloc(int bytes) {
    TSqliteStatementMeter* const meter = tlsMeter;
    if (meter && !meter->Admit(size_t(bytes))) return nullptr;
    void* const block = std::malloc(size_t(bytes));
    if (block && meter) meter->Count(int64_t(malloc_usable_size(block)));
    return block;
}

void MeteredFree(void* block) {
    if (!block) return;
    if (TSqliteStatementMeter* const meter = tlsMeter) meter->Count(-int64_t(malloc_usable_size(block)));
    std::free(block);
}

// Only growth needs admission: from 104 usable bytes to 200 the meter is asked for 96. After a
// refusal or a failed realloc the old block stays valid and the count unchanged. The old size is
// read first, as realloc may free the block.
void* MeteredRealloc(void* block, int bytes) {
    TSqliteStatementMeter* const meter = tlsMeter;
    const size_t before = block ? malloc_usable_size(block) : 0;
    if (meter && size_t(bytes) > before && !meter->Admit(size_t(bytes) - before)) return nullptr;
    void* const moved = std::realloc(block, size_t(bytes));
    if (moved && meter) meter->Count(int64_t(malloc_usable_size(moved)) - int64_t(before));
    return moved;
}

int MeteredSize(void* block) {
    return block ? int(malloc_usable_size(block)) : 0;
}

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
int MeteredRoundup(int bytes) {
    return (bytes + 7) & ~7;
}

int MeteredInit(void*) {
    return SQLITE_OK;
}

void MeteredShutdown(void*) {}

} // namespace

TSqliteStatementMeter::TSqliteStatementMeter(sqlite3* handle, TClock::time_point deadline, int64_t heapLimit)
    : handle_(handle), deadline_(deadline), heapLimit_(heapLimit), outer_(tlsMeter) {
    // Binds the limit's entry point here, never inside an allocation.
    if (handle_) sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, -1);
    // Set last, so that if binding raises above, the outer meter is still the current one.
    tlsMeter = this;
}

// Meters end in the reverse order of their making, on the same thread, or tlsMeter would point at
// the wrong one. The connection must still be open here if its limit was lowered.
TSqliteStatementMeter::~TSqliteStatementMeter() {
    tlsMeter = outer_;
    if (chokedFrom_ < 0) return;
    try {
        sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, chokedFrom_);
    } catch (const std::exception& e) {
        LogException(e, "TSqliteStatementMeter");
    }
}

TSqliteStatementMeter* TSqliteStatementMeter::Current() noexcept {
    return tlsMeter;
}

bool TSqliteStatementMeter::Expired() noexcept {
    bytesSinceClock_ = 0;
    blocksSinceClock_ = 0;
    // A deadline of time_point::max() means none, and the clock is then not read.
    if (!timeSpent_ && deadline_ != TClock::time_point::max() && TClock::now() >= deadline_) {
        timeSpent_ = true;
        Trip();
    }
    return Spent();
}

// With a limit of 1000 and 900 held, 100 more bytes pass and 101 trip the meter; a limit of 0 or
// less is none. A spent meter refuses the block only while SqlitePreparing(); otherwise the
// lowered length limit is what stops the statement.
bool TSqliteStatementMeter::Admit(size_t bytes) noexcept {
    if (!heapSpent_ && heapLimit_ > 0 && held_ + int64_t(bytes) > heapLimit_) {
        heapSpent_ = true;
        Trip();
    }
    bytesSinceClock_ += bytes;
    if (++blocksSinceClock_ >= kClockBlocks || bytesSinceClock_ >= kClockBytes) Expired();
    return !(Spent() && SqlitePreparing());
}

void TSqliteStatementMeter::Trip() noexcept {
    // Lowers the limit once only: a second call would return 1 as the previous value, and the
    // destructor would then restore 1 instead of the connection's own limit.
    if (chokedFrom_ >= 0 || !handle_) return;
    try {
        chokedFrom_ = sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, 1);
    } catch (...) {
        // Bound when the meter was made: cannot fail here.
    }
}

bool InstallSqliteMeteredAllocator(const TSQLLiteLibraryLoader& library) {
    static const TSqliteMemMethods methods{MeteredMalloc, MeteredFree,  MeteredRealloc,  MeteredSize,
                                           MeteredRoundup, MeteredInit, MeteredShutdown, nullptr};
    try {
        const std::vector<void*> config = library.BindEntryPointSet(kSqliteConfigNames);
        // The entry point takes its arguments after the option as C varargs.
        const auto sqliteConfig = reinterpret_cast<int (*)(int, ...)>(config.front());
        // SQLite accepts a new allocator only before it is initialised, so this has to run before
        // any connection is opened.
        if (sqliteConfig(kSqliteConfigMalloc, &methods) == SQLITE_OK) {
            gHeapMetered.store(true);
            return true;
        }
        LogError("SQLite: the library was initialised before it was loaded here; the heap of client "
                 "statements is not metered");
    } catch (const std::exception& e) {
        LogException(e, "InstallSqliteMeteredAllocator");
    }
    return false;
}

bool SqliteHeapMetered() noexcept {
    return gHeapMetered.load();
}

} // namespace korvo
