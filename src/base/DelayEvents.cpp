// Delayed events: the pending flag and the hidden-window timer behind it.
#include "base/DelayEvents.h"

#include "platform/Exceptions.h"

namespace korvo {

TDelayedEvent::TDelayedEvent(TEventHandler onEvent) : OnEvent(std::move(onEvent)) {}

void TDelayedEvent::Post() {
    if (!pending_) Schedule();
    pending_ = true;
}

void TDelayedEvent::Fire() {
    pending_ = false;
    try {
        if (OnEvent) OnEvent(*this);
    } catch (...) {
        AfterFire();
        throw;
    }
    AfterFire();
}

namespace {

TMessageQueue& DelayedEventQueueOrCurrent(TMessageQueue* queue) {
    if (queue == nullptr) queue = TMessageQueue::Current();
    KORVO_ASSERT_MSG(queue != nullptr, "No message queue on this thread");
    return *queue;
}

} // namespace

TMessageBasedDelayedEvent::TMessageBasedDelayedEvent(TEventHandler onEvent, TMessageQueue* queue)
    : TDelayedEvent(std::move(onEvent)),
      window_(DelayedEventQueueOrCurrent(queue),
              [this](uint32_t msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); }) {}

void TMessageBasedDelayedEvent::Schedule() {
    window_.SetTimer(TimerId, std::chrono::milliseconds(0));
}

LRESULT TMessageBasedDelayedEvent::WndProc(uint32_t msg, WPARAM wParam, LPARAM /*lParam*/) {
    if (msg == WM_TIMER && wParam == TimerId) {
        window_.KillTimer(TimerId);
        ClearPending();
        Fire();
        return 0;
    }
    if (msg == WM_QUERYENDSESSION) return 1;
    return 0;
}

} // namespace korvo
