// The answer-sending thread of the data server.
#include "server/AnswerSenders.h"

#include <utility>

#include "remote/SimpleNet.h"

namespace korvo {

TAnswerSender::TAnswerSender() : thread_([this] { Run(); }) {}

TAnswerSender::~TAnswerSender() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TAnswerSender::Flush(std::shared_ptr<TWinSocketThread> connection) {
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        pending_.push_back(std::move(connection));
        wake = std::exchange(sleeping_, false);
    }
    if (wake) wake_.notify_one();
}

void TAnswerSender::Run() {
    std::vector<std::shared_ptr<TWinSocketThread>> batch;
    for (;;) {
        {
            std::unique_lock lock(lock_);
            while (pending_.empty() && !stop_) {
                sleeping_ = true;
                awake_.store(false, std::memory_order_relaxed);
                wake_.wait(lock, [this] { return !sleeping_ || stop_; });
                awake_.store(true, std::memory_order_relaxed);
            }
            if (pending_.empty()) return; // stopped with nothing left
            batch.swap(pending_);
        }
        for (const std::shared_ptr<TWinSocketThread>& connection : batch)
            connection->FlushSendQueue();
        // The last share of a connection may go here: it was stopped by then.
        batch.clear();
    }
}

} // namespace korvo
