// The owner-thread message queue: what hidden windows, their messages and
// their timers are on the desktop platform. A queue belongs to the thread that
// creates it. Any thread may post to it; only the owner thread delivers, when
// it pumps the queue: GUI programs from the Qt event loop (the wake hook tells
// them that something arrived), the servers from Run, tests by hand with
// ProcessMessages and a manual clock.
//
// Message targets (TMessageWindow) are registered under a handle that is never
// reused; messages and timers of a target that is gone are dropped.
//
// Delivery order: posts in FIFO order; a timer when it is due, ordered with the
// posts by time (a post made before the timer's due time comes first). One pass
// of ProcessMessages delivers what was posted before the pass began and fires
// every timer that was due then, each at most once, so a 0 ms timer or a
// handler that posts again cannot make a pass endless.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvo {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
// The handle of a message target; 0 is none.
using HWND = uint64_t;

// The session-end query; the hidden windows of the connection components allow the end.
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_TIMER = 0x0113; // wParam: the timer id
constexpr uint32_t WM_USER = 0x0400;

using TMessageClock = std::function<std::chrono::steady_clock::time_point()>;
using TMessageHandler = std::function<LRESULT(uint32_t msg, WPARAM wParam, LPARAM lParam)>;

// A clock that moves only when told: for tests of timers.
class TManualClock {
public:
    std::chrono::steady_clock::time_point Now() const noexcept { return now_; }
    void Advance(std::chrono::milliseconds delta) noexcept { now_ += delta; }
    // A TMessageClock reading this clock (which must outlive the queue).
    TMessageClock AsClock() {
        return [this] { return now_; };
    }

private:
    std::chrono::steady_clock::time_point now_{};
};

class TMessageQueue {
public:
    // The owner is the calling thread; clock defaults to steady_clock.
    explicit TMessageQueue(TMessageClock clock = {});
    // Pending cross-thread sends are released with result 0.
    ~TMessageQueue();
    TMessageQueue(const TMessageQueue&) = delete;
    TMessageQueue& operator=(const TMessageQueue&) = delete;

    // The first queue created on the calling thread and still alive; nullptr when none.
    static TMessageQueue* Current() noexcept;
    bool IsOwnerThread() const noexcept;

    // From any thread. False when the target is unknown (nothing is queued).
    bool Post(HWND target, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // A callable run on the owner thread, in FIFO order with the messages.
    void Post(std::function<void()> call);

    // Runs the handler at once on the owner thread; from another thread queues
    // the message and waits until the owner has processed it. 0 for an unknown
    // target or one that goes before the message is delivered. An exception of
    // the handler reaches the sender.
    LRESULT Send(HWND target, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void Send(std::function<void()> call);

    // A repeating timer: WM_TIMER with wParam = id every interval. Setting an
    // existing id restarts it with the new interval. False for an unknown target.
    bool SetTimer(HWND target, uintptr_t id, std::chrono::milliseconds interval);
    bool KillTimer(HWND target, uintptr_t id);

    // Owner thread only (EInvalidOperation otherwise). Delivers what is pending
    // and due (see the header note) and returns the number delivered. An
    // exception of a posted handler leaves the pass; the rest stays queued.
    int ProcessMessages();
    // Blocks until a message arrives, a timer is due, Quit is called or
    // timeout passes, then processes. Returns the number delivered.
    int WaitAndProcess(std::chrono::milliseconds timeout);
    // Processes until Quit; a Quit made before Run ends Run at once. Run
    // clears the request when it returns.
    void Run();
    // From any thread.
    void Quit();
    bool QuitRequested() const;

    // Called (on the posting thread, outside the queue's lock) after every
    // post, cross-thread send, timer change and quit, so that an event loop
    // can schedule a pump. Must be safe to call from any thread.
    void SetWakeHook(std::function<void()> hook);
    // How long until something can be delivered: zero when messages are
    // pending, the time to the next timer, nullopt when nothing is waiting.
    std::optional<std::chrono::milliseconds> TimeToNextEvent() const;

    // A wait of the owner's own, for a loop that also waits on descriptors
    // of its own (a server reading its sockets on this thread). Installed,
    // it is called on the owner thread wherever the queue would sleep, with
    // the queue's wake descriptor (readable once something is posted from
    // another thread, a timer is set or Quit is called) and the longest time
    // to wait (none: without limit; zero: look, do not wait); it returns at
    // the latest when the descriptor becomes readable or the time is up. It
    // is also called with zero while messages are pending, once before each
    // pass of Run, so that its descriptors are looked at under a steady
    // stream of posts too. Nullptr goes back to the queue's own sleep.
    using TIdleWait = std::function<void(int wakeDescriptor, std::optional<std::chrono::milliseconds> wait)>;
    void SetIdleWait(TIdleWait wait);

    class Core;

private:
    friend class TMessageWindow;
    std::shared_ptr<Core> core_;
};

// A message target with its handler: the stand-in for a hidden window.
// Created and destroyed on the queue's owner thread; destruction drops its
// pending messages, kills its timers and releases senders waiting on it.
class TMessageWindow {
public:
    TMessageWindow(TMessageQueue& queue, TMessageHandler handler);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const noexcept { return handle_; }

    bool Post(uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT Send(uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool SetTimer(uintptr_t id, std::chrono::milliseconds interval);
    bool KillTimer(uintptr_t id);

private:
    // Shared with the queue so that a window outliving its queue is harmless.
    std::shared_ptr<TMessageQueue::Core> core_;
    HWND handle_;
};

} // namespace korvo
