// Background checkpoints of a SQLite write-ahead log.
#include "server/WalCheckpointers.h"

#include "db/ZeDbManagers.h"
#include "platform/SysUtils.h"

namespace korvo {

TWalCheckpointer::TWalCheckpointer(IZeDb& main, const std::string& connectionText) {
    main.ExecSQL(Format("PRAGMA wal_autocheckpoint=%d", {MainConnectionCheckpointPages}), false);
    db_ = GetZeDbManager()->OpenDatabase(connectionText, true);
    thread_ = std::thread([this] { Run(); });
}

TWalCheckpointer::~TWalCheckpointer() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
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
