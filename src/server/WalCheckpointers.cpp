// Background checkpoints of a SQLite write-ahead log.
#include "server/WalCheckpointers.h"

#include <future>

#include "db/ZeDbManagers.h"
#include "db/sqlite/SQLiteHeader.h"
#include "platform/SysUtils.h"

namespace korvo {

TWalCheckpointer::TWalCheckpointer(IZeDb& main, const std::string& connectionText) {
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    // A connection answers on the thread that opened it only.
    thread_ = std::thread([this, connectionText, &opened] {
        try {
            // A connection of the process's shared cache would share the main
            // connection's pages and lock: the checkpoint would hold it up
            // all along. The driver turns the shared cache on again once open.
            sqlite3_enable_shared_cache(0);
            db_ = GetZeDbManager()->OpenDatabase(connectionText, true);
        } catch (const std::exception&) {
            opened.set_value(false);
            return;
        }
        opened.set_value(true);
        Run();
    });
    if (!result.get()) {
        // Without a connection of its own the main connection keeps checkpointing as before.
        thread_.join();
        return;
    }
    try {
        main.ExecSQL(Format("PRAGMA wal_autocheckpoint=%d", {MainConnectionCheckpointPages}), false);
    } catch (...) {
        Stop();
        throw;
    }
}

TWalCheckpointer::~TWalCheckpointer() {
    Stop();
}

void TWalCheckpointer::Stop() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TWalCheckpointer::Run() {
    std::unique_lock lock(lock_);
    while (!stopped_.wait_for(lock, Interval, [this] { return stop_; })) {
        lock.unlock();
        try {
            // Passive: readers and the writer go on meanwhile.
            db_->ExecSQL("PRAGMA wal_checkpoint(PASSIVE)", false);
        } catch (const std::exception&) {
            // Busy with a checkpoint of the main connection: the next turn tries again.
        }
        lock.lock();
    }
    lock.unlock();
    try {
        db_->Close();
    } catch (const std::exception&) {
        // Nothing left to checkpoint for: the main connection closes the log.
    }
    db_.Reset();
}

} // namespace korvo
