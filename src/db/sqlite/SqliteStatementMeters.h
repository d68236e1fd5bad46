// The heap and the time of the statements a budget runs. While a
// TSqliteStatementMeter lives, every block SQLite allocates or frees on its
// thread is counted, and the clock is read every so many blocks or bytes. A
// statement that holds more than the meter's heap limit, or that still runs
// at its deadline, is stopped where SQLite makes its next value: the meter
// lowers its connection's length limit to one byte, so that the next string,
// blob or record fails with SQLite's "too big" (an error that rolls back no
// transaction, where a refused allocation would roll back the whole open
// transaction of the connection, whoever's writes it holds). While a
// statement is being prepared nothing runs yet, and the allocation itself is
// refused then. The meter puts the length limit back when it goes.
//
// The counting allocator replaces SQLite's own (SQLITE_CONFIG_MALLOC) when the
// process's library is loaded, before anything initialises it; a library
// that was initialised before (by another user of it in the process) keeps
// its allocator, and then no heap is metered (SqliteHeapMetered).
//
// A meter is its thread's: made, used and freed on one thread. Meters nest;
// the inner one meters until it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

class TSqliteStatementMeter {
public:
    using TClock = std::chrono::steady_clock;

    // handle: the connection whose statement is stopped; deadline: when it
    // must stop (TClock::time_point::max(): never); heapLimit: the most bytes
    // it may hold (0: no bound).
    TSqliteStatementMeter(sqlite3* handle, TClock::time_point deadline, int64_t heapLimit);
    ~TSqliteStatementMeter();
    TSqliteStatementMeter(const TSqliteStatementMeter&) = delete;
    TSqliteStatementMeter& operator=(const TSqliteStatementMeter&) = delete;

    // The thread's meter; nil when none meters.
    static TSqliteStatementMeter* Current() noexcept;

    bool TimeSpent() const noexcept { return timeSpent_; }
    bool HeapSpent() const noexcept { return heapSpent_; }
    bool Spent() const noexcept { return timeSpent_ || heapSpent_; }
    // The bytes allocated and not freed since the meter began (less than 0
    // when the statement freed more than it took).
    int64_t Held() const noexcept { return held_; }

    // For work that allocates nothing (a function's loop): reads the clock;
    // true when the statement must stop now.
    bool Expired() noexcept;

    // The allocator's side: whether a block of bytes may be allocated (false
    // only while a statement is being prepared, once a bound was passed),
    // then what the blocks allocated (positive) or freed (negative) took.
    bool Admit(size_t bytes) noexcept;
    void Count(int64_t bytes) noexcept { held_ += bytes; }

private:
    void Trip() noexcept;

    sqlite3* handle_;
    TClock::time_point deadline_;
    int64_t heapLimit_;
    int64_t held_ = 0;
    size_t bytesSinceClock_ = 0;
    uint32_t blocksSinceClock_ = 0;
    bool timeSpent_ = false;
    bool heapSpent_ = false;
    // The connection's length limit before the meter lowered it (-1: not lowered).
    int chokedFrom_ = -1;
    TSqliteStatementMeter* outer_;
};

// Replaces the allocator of the loaded library with the counting one; false
// (and a line in the error log) when the library was initialised before. Called
// once, by the process's loader, right after it bound the library.
bool InstallSqliteMeteredAllocator(const TSQLLiteLibraryLoader& library);
// The counting allocator is the library's.
bool SqliteHeapMetered() noexcept;

} // namespace korvo
