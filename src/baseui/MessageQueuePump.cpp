// The queue pump (see the header).
#include "baseui/MessageQueuePump.h"

#include <QMetaObject>

#include <chrono>
#include <mutex>

#include "platform/MessageQueue.h"

namespace korvo {

// The pump as the wake hook sees it: the hook posts to it only under the
// lock and only while it is set, so no call reaches a pump that is gone.
struct TMessageQueuePump::WakeTarget {
    std::mutex mutex;
    TMessageQueuePump* pump = nullptr;

    void Wake() {
        std::lock_guard lock(mutex);
        if (pump) QMetaObject::invokeMethod(pump, [p = pump] { p->Schedule(); }, Qt::QueuedConnection);
    }
};

TMessageQueuePump::TMessageQueuePump(TMessageQueue& queue, TErrorHandler onError)
    : queue_(queue), onError_(std::move(onError)), wake_(std::make_shared<WakeTarget>()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TMessageQueuePump::Pump);
    wake_->pump = this;
    queue_.SetWakeHook([wake = wake_] { wake->Wake(); });
    Schedule();
}

TMessageQueuePump::~TMessageQueuePump() {
    queue_.SetWakeHook({});
    std::lock_guard lock(wake_->mutex);
    wake_->pump = nullptr;
}

void TMessageQueuePump::Pump() {
    try {
        queue_.ProcessMessages();
    } catch (...) {
        if (onError_) onError_(std::current_exception());
    }
    Schedule();
}

void TMessageQueuePump::Schedule() {
    const auto next = queue_.TimeToNextEvent();
    if (!next) {
        timer_.stop();
        return;
    }
    const auto wait = std::chrono::milliseconds(std::max<long long>(0, next->count()));
    // An earlier pass already set wins; a later one is brought forward.
    if (timer_.isActive() && std::chrono::milliseconds(timer_.remainingTime()) <= wait) return;
    timer_.start(wait);
}

} // namespace korvo
