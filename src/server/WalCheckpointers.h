// Checkpoints of a SQLite database's write-ahead log, made on a thread of
// their own through a connection of their own, so that copying the log back
// into the database (and the syncs that go with it) never holds up the
// requests the server's main thread runs. The main connection keeps a far
// larger automatic checkpoint of its own as a bound on the log, in case this
// thread falls behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "db/ZeDbs.h"

namespace korvo {

// Log pages past which the main connection checkpoints by itself.
constexpr int32_t MainConnectionCheckpointPages = 10000;

class TWalCheckpointer {
public:
    static constexpr std::chrono::milliseconds Interval{200};

    // Starts the thread, which opens a connection of its own to the same
    // database (connectionText), and sets the main connection's own bound.
    // When that connection cannot be opened, the main connection checkpoints
    // as before and no thread runs.
    TWalCheckpointer(IZeDb& main, const std::string& connectionText);
    // Stops the thread; its connection closes on it.
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

private:
    void Run();
    // Ends the thread, if it runs, and waits for it.
    void Stop();

    ComPtr<IZeDb> db_; // opened, used and closed on the thread
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false; // under the lock
    std::thread thread_;
};

} // namespace korvo
