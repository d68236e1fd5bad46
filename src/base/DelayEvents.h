// Delayed events: an event that a burst of changes may request many times but
// that runs once, later, when the main thread's message queue is idle. Painters
// and views use it to coalesce repaints and refreshes. Main thread only.
#pragma once

#include <functional>

#include "platform/MessageQueue.h"

namespace korvo {

class TDelayedEvent {
public:
    using TEventHandler = std::function<void(TDelayedEvent& sender)>;

    explicit TDelayedEvent(TEventHandler onEvent = {});
    virtual ~TDelayedEvent() = default;
    TDelayedEvent(const TDelayedEvent&) = delete;
    TDelayedEvent& operator=(const TDelayedEvent&) = delete;

    TEventHandler OnEvent;

    // True from a Post until the firing begins.
    bool Pending() const noexcept { return pending_; }
    // Schedules a firing unless one is pending: any number of posts before
    // the firing run OnEvent once.
    void Post();
    // Clears Pending, runs OnEvent when assigned, then AfterFire, also when
    // OnEvent raised (the exception passes on). A Post inside OnEvent
    // schedules a new firing.
    void Fire();

protected:
    // Arranges a later Fire.
    virtual void Schedule() = 0;
    virtual void AfterFire() = 0;
    void ClearPending() noexcept { pending_ = false; }

private:
    bool pending_ = false;
};

// Fires from a 0 ms timer of a hidden window of its own, so the firing comes
// after the input and paint messages already waiting.
class TMessageBasedDelayedEvent : public TDelayedEvent {
public:
    static constexpr uintptr_t TimerId = 1;

    // queue defaults to the calling thread's current queue, which must exist.
    explicit TMessageBasedDelayedEvent(TEventHandler onEvent = {}, TMessageQueue* queue = nullptr);

    // The timer message kills the timer, clears Pending and fires; the
    // session-end query is answered 1; other messages give 0.
    LRESULT WndProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

protected:
    void Schedule() override;
    void AfterFire() override {}

private:
    TMessageWindow window_;
};

} // namespace korvo
