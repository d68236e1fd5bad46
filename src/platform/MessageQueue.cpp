// The owner-thread message queue. All state lives in a Core shared by the
// queue and its windows and guarded by one mutex; handlers always run outside
// that lock, so they may post, send to themselves, set timers and destroy
// windows. Cross-thread senders wait on a state of their own, which stays
// valid whatever happens to the queue.
#include "platform/MessageQueue.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The first queue built on a thread takes this place. Later ones leave it alone, and it becomes
// null again when that first queue goes, even if others remain.
thread_local TMessageQueue* currentQueue = nullptr;

// The completion of one cross-thread send.
struct SendState {
    std::mutex mutex;
    std::condition_variable done;
    // The predicate for Wait: it covers spurious wake-ups and a Finish that comes before the
    // sender starts to wait.
    bool finished = false;
    LRESULT result = 0;
    std::exception_ptr error;

    // Whoever calls this has already taken the entry out of the queue under the Core's lock, so
    // delivery, Unregister and Close cannot finish the same send twice.
    void Finish(LRESULT value, std::exception_ptr failure = nullptr) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            result = value;
            error = std::move(failure);
        }
        done.notify_all();
    }

    LRESULT Wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        // An exception thrown by the handler on the owner thread surfaces here, in the sender's
        // thread.
        if (error) std::rethrow_exception(error);
        return result;
    }
};

// A posted message or call; send is set for a cross-thread send.
struct Entry {
    // Given under the Core's lock together with the push, so numbers rise from front to back of
    // the queue. A pass uses them to tell where it ends.
    uint64_t seq = 0;
    // When it was queued, on the Core's clock; DeliverNext weighs it against the due times of
    // timers.
    TimePoint time;
    // 0 marks a call: window handles start at 1.
    HWND target = 0;
    uint32_t msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> call;
    std::shared_ptr<SendState> send;
};

struct Timer {
    HWND target = 0;
    uintptr_t id = 0;
    std::chrono::milliseconds interval{0};
    TimePoint due;
    uint64_t order = 0;    // ties of due times go in the order the timers were set
    uint64_t lastPass = 0; // the pass that fired it last
};

Entry MessageEntry(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    Entry entry;
    entry.target = target;
    entry.msg = msg;
    entry.wParam = wParam;
    entry.lParam = lParam;
    return entry;
}

Entry CallEntry(std::function<void()> call) {
    Entry entry;
    entry.call = std::move(call);
    return entry;
}

using HandlerPtr = std::shared_ptr<TMessageHandler>;

// Sleeps while word holds seen, at most wait (none: without limit); may
// return early. One futex call: the pump wakes without a lock to take.
void WaitForWord(std::atomic<uint32_t>& word, uint32_t seen,
                 std::optional<std::chrono::steady_clock::duration> wait) {
    timespec relative{};
    if (wait) {
        // The futex takes a relative time split in two: 1500 ms becomes 1 s and 500,000,000 ns.
        // Wait returns before coming here when nothing is left to wait, so the value is not
        // negative.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
        relative.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        relative.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    // The kernel reads a plain 32-bit word at this address, so the atomic must add nothing to it.
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    // The kernel compares the word with seen before it sleeps, so a change made just before this
    // call ends it at once. The result is ignored because Wait checks its conditions again
    // whatever the cause of the return.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, wait ? &relative : nullptr,
            nullptr, 0);
}

// Waking one waiter is enough, since only the owner thread sleeps on the word.
void WakeWordWaiter(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
using WakeHookPtr = std::shared_ptr<const std::function<void()>>;
using IdleWaitPtr = std::shared_ptr<const TMessageQueue::TIdleWait>;

} // namespace

// Windows hold this object too, so it can outlive its queue. By then closed_ is set: posts and
// timers from such a window are refused, while Unregister still works.
class TMessageQueue::Core {
public:
    explicit Core(TMessageClock clock)
        : clock_(clock ? std::move(clock) : TMessageClock([] { return std::chrono::steady_clock::now(); })),
          owner_(std::this_thread::get_id()) {}
    ~Core() {
        if (wakeDescriptor_ >= 0) close(wakeDescriptor_);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }

    // Handles count up and are not handed out again after Unregister, so a stale handle does not
    // reach a newer window. The handler sits behind a shared pointer so that a running call can
    // hold on to it.
    HWND Register(TMessageHandler handler) {
        std::lock_guard lock(mutex_);
        const HWND handle = nextHandle_++;
        targets_.emplace(handle, std::make_shared<TMessageHandler>(std::move(handler)));
        return handle;
    }

    // Target, timers and queued entries go in one locked step, so nothing left in the queue refers
    // to the handle. A handler that destroys its own window keeps running on the pointer its
    // caller holds.
    void Unregister(HWND handle) {
        std::vector<std::shared_ptr<SendState>> released;
        {
            std::lock_guard lock(mutex_);
            targets_.erase(handle);
            std::erase_if(timers_, [handle](const Timer& t) { return t.target == handle; });
            std::erase_if(entries_, [handle, &released](const Entry& e) {
                if (e.target != handle) return false;
                if (e.send) released.push_back(e.send);
                return true;
            });
        }
        // Senders whose message was dropped get 0. They are released after the lock, so one that
        // posts again straight away does not run into it.
        for (auto& send : released)
            send->Finish(0);
    }

    // The queue itself goes: later posts are refused, waiting senders released.
    void Close() {
        // Declared outside the locked block, so dropped calls and whatever they captured are
        // destroyed with the mutex free.
        std::deque<Entry> dropped;
        {
            std::lock_guard lock(mutex_);
            // Set under the same lock as the swap: a concurrent post either lands before it and is
            // dropped here, or is refused. Either way no sender is left waiting.
            closed_ = true;
            dropped.swap(entries_);
            timers_.clear();
        }
        for (auto& entry : dropped)
            if (entry.send) entry.send->Finish(0);
    }

    bool Post(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
        return Enqueue(MessageEntry(target, msg, wParam, lParam));
    }

    void Post(std::function<void()> call) { Enqueue(CallEntry(std::move(call))); }

    // On the owner thread the handler runs at once, ahead of messages already queued. Queueing and
    // waiting there would block the one thread that can deliver. An unknown target gives 0.
    LRESULT Send(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
        if (IsOwnerThread()) {
            const HandlerPtr handler = FindHandler(target);
            return handler ? (*handler)(msg, wParam, lParam) : 0;
        }
        return SendAndWait(MessageEntry(target, msg, wParam, lParam));
    }

    void Send(std::function<void()> call) {
        if (IsOwnerThread()) {
            call();
            return;
        }
        SendAndWait(CallEntry(std::move(call)));
    }

    // A timer is known by target and id together; setting it again restarts the existing one
    // instead of adding a second.
    bool SetTimer(HWND target, uintptr_t id, std::chrono::milliseconds interval) {
        interval = std::max(interval, std::chrono::milliseconds(0));
        TWake wake;
        {
            std::lock_guard lock(mutex_);
            wake = TakeWake();
            if (closed_ || !targets_.contains(target)) return false;
            const TimePoint due = clock_() + interval;
            auto found = FindTimer(target, id);
            if (found == timers_.end()) {
                // Passes count from 1, so a last pass of 0 means it has not fired yet. The branch
                // below keeps lastPass, so a timer restarted by its own handler does not fire
                // twice in one pass.
                timers_.push_back(Timer{target, id, interval, due, nextTimerOrder_++, 0});
            } else {
                found->interval = interval;
                found->due = due;
                found->order = nextTimerOrder_++;
            }
        }
        // The pump may be asleep until a later due time and has to work out its wait again.
        Wake(wake);
        return true;
    }

    // Timers fire straight from the list and are not queued as entries, so there is no pending
    // message to remove. A pump sleeping towards this timer just wakes, finds nothing due and
    // sleeps on.
    bool KillTimer(HWND target, uintptr_t id) {
        std::lock_guard lock(mutex_);
        auto found = FindTimer(target, id);
        if (found == timers_.end()) return false;
        timers_.erase(found);
        return true;
    }

    int ProcessMessages() {
        CheckOwner();
        TimePoint now;
        uint64_t lastSeq = 0;
        uint64_t pass = 0;
        {
            std::lock_guard lock(mutex_);
            now = clock_();
            // Fixes the end of the pass. With entries 5 and 6 queued, nextSeq_ is 7 and lastSeq 6;
            // a message that a handler posts now gets 7 and waits for the next pass, so a handler
            // that keeps posting to itself cannot hold the pass open.
            lastSeq = nextSeq_ - 1;
            pass = ++pass_;
        }
        int count = 0;
        while (DeliverNext(now, lastSeq, pass))
            ++count;
        return count;
    }

    // Waits for work; no timeout waits until something arrives or quit.
    void Wait(std::optional<std::chrono::milliseconds> timeout) {
        CheckOwner();
        // The timeout runs on the real steady clock even when the queue was given another clock;
        // only due times are read from that one.
        const auto realStart = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        for (bool first = true;; first = false) {
            if (quit_ || !entries_.empty()) {
                // The idle wait looks at its own descriptors before a pass, also under a steady stream of posts.
                if (first && !quit_ && idleWait_) {
                    // Holds the function while it runs unlocked, even if it replaces itself
                    // through SetIdleWait.
                    const IdleWaitPtr idle = idleWait_;
                    lock.unlock();
                    (*idle)(wakeDescriptor_, std::chrono::milliseconds(0));
                }
                return;
            }
            std::optional<std::chrono::steady_clock::duration> wait;
            if (const auto next = NextDue()) {
                const auto untilDue = *next - clock_();
                // A due timer counts as work: the caller's next pass fires it.
                if (untilDue <= untilDue.zero()) return;
                wait = untilDue;
            }
            if (timeout) {
                // With a timeout of 50 ms, 20 ms gone and a timer due in 10 ms, left is 30 ms and
                // the wait becomes 10 ms.
                const auto left = *timeout - (std::chrono::steady_clock::now() - realStart);
                if (left <= left.zero()) return;
                wait = wait ? std::min(*wait, left) : left;
            }
            // Asleep until a post changes the word or writes the wake
            // descriptor (or the wait is over).
            const uint32_t seen = wakeWord_.load(std::memory_order_acquire);
            // Set after reading the word and before unlocking. A post that gets in before the
            // sleep begins then sees the mark and changes the word, and the futex call returns at
            // once.
            sleeping_ = true;
            const IdleWaitPtr idle = idleWait_;
            lock.unlock();
            // The idle wait takes whole milliseconds, rounded up: 0.4 ms becomes 1. Rounded down
            // to 0 it would spin until the timer is due.
            if (idle) {
                (*idle)(wakeDescriptor_,
                        wait ? std::optional(std::chrono::ceil<std::chrono::milliseconds>(*wait)) : std::nullopt);
                DrainWakeDescriptor();
            } else {
                WaitForWord(wakeWord_, seen, wait);
            }
            lock.lock();
            // A sleep that ended by timeout still has the mark set, and later posts would make
            // needless wake calls.
            sleeping_ = false;
        }
    }

    void SetIdleWait(TMessageQueue::TIdleWait wait) {
        CheckOwner();
        // An empty function becomes null, which puts the pump back on the futex.
        auto shared = wait ? std::make_shared<const TMessageQueue::TIdleWait>(std::move(wait)) : nullptr;
        std::lock_guard lock(mutex_);
        if (shared && wakeDescriptor_ < 0) {
            // Starts at 0, so the descriptor is not readable until something is written to it.
            wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeDescriptor_ < 0) RaiseLastOSError();
        }
        idleWait_ = std::move(shared);
    }

    // Leaves queued messages in place; Run stops once the pass in progress is over.
    void Quit() {
        TWake wake;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            wake = TakeWake();
        }
        Wake(wake);
    }

    bool QuitRequested() const {
        std::lock_guard lock(mutex_);
        return quit_;
    }

    void ClearQuit() {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }

    // A poster calls the hook from its own thread through a copied pointer, so a replaced hook may
    // still run once for news queued before the change.
    void SetWakeHook(std::function<void()> hook) {
        auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
        std::lock_guard lock(mutex_);
        wakeHook_ = std::move(shared);
    }

    std::optional<std::chrono::milliseconds> TimeToNextEvent() const {
        std::lock_guard lock(mutex_);
        if (!entries_.empty()) return std::chrono::milliseconds(0);
        const auto next = NextDue();
        if (!next) return std::nullopt;
        // Rounded up, so that a caller who sleeps this long finds the timer due: 2.3 ms left gives
        // 3. An overdue timer gives 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - clock_());
        return std::max(left, std::chrono::milliseconds(0));
    }

    void CheckOwner() const {
        if (!IsOwnerThread()) throw EInvalidOperation("Message queue pumped outside its owner thread");
    }

private:
    bool Enqueue(Entry entry) {
        TWake wake;
        {
            std::lock_guard lock(mutex_);
            // A refused post returns before TakeWake and leaves the pump's sleep mark as it was.
            if (closed_ || (entry.target != 0 && !targets_.contains(entry.target))) return false;
            entry.seq = nextSeq_++;
            entry.time = clock_();
            entries_.push_back(std::move(entry));
            wake = TakeWake();
        }
        Wake(wake);
        return true;
    }

    LRESULT SendAndWait(Entry entry) {
        auto state = std::make_shared<SendState>();
        entry.send = state;
        // A refused entry is never delivered, so waiting on its state would not end.
        if (!Enqueue(std::move(entry))) return 0;
        return state->Wait();
    }

    // Rouses the pump when it sleeps (only the owner thread waits; a busy
    // pump costs the poster no system call, nor does the owner's own news)
    // and calls the wake hook, read under the lock that queued the news.
    // Called without the lock, so that the pump does not wake into a lock
    // still held.
    struct TWake {
        WakeHookPtr hook;
        bool asleep = false;
        bool descriptor = false; // the pump sleeps in the idle wait
    };
    // What the news just queued must wake; under the lock.
    TWake TakeWake() {
        if (IsOwnerThread()) return {wakeHook_};
        // The first post clears the mark and takes on the wake; further posts before the pump runs
        // again cost no system call.
        return {wakeHook_, std::exchange(sleeping_, false), idleWait_ != nullptr};
    }
    void Wake(const TWake& wake) {
        if (wake.asleep && wake.descriptor) {
            descriptorWritten_.store(true, std::memory_order_release);
            const uint64_t one = 1;
            static_cast<void>(write(wakeDescriptor_, &one, sizeof one));
        } else if (wake.asleep) {
            // The word changes before the wake call, so a pump that has not reached the futex yet
            // will not fall asleep on the old value.
            wakeWord_.fetch_add(1, std::memory_order_release);
            WakeWordWaiter(wakeWord_);
        }
        if (wake.hook) (*wake.hook)();
    }
    // Empties the wake descriptor after an idle wait, when a post wrote it.
    void DrainWakeDescriptor() {
        if (!descriptorWritten_.exchange(false, std::memory_order_acq_rel)) return;
        uint64_t count = 0;
        // One read takes the whole count and resets it to zero, however many posts wrote. The
        // descriptor is non-blocking, so an empty one does not stall the pump.
        static_cast<void>(read(wakeDescriptor_, &count, sizeof count));
    }

    // Returns a shared pointer, so the caller can run the handler unlocked even if the window is
    // unregistered meanwhile.
    HandlerPtr FindHandler(HWND target) const {
        std::lock_guard lock(mutex_);
        auto found = targets_.find(target);
        return found == targets_.end() ? nullptr : found->second;
    }

    // Call with mutex_ held; the iterator is good only until timers_ changes.
    std::vector<Timer>::iterator FindTimer(HWND target, uintptr_t id) {
        return std::find_if(timers_.begin(), timers_.end(),
                            [&](const Timer& t) { return t.target == target && t.id == id; });
    }

    std::optional<TimePoint> NextDue() const {
        std::optional<TimePoint> next;
        for (const Timer& t : timers_)
            if (!next || t.due < *next) next = t.due;
        return next;
    }

    // Delivers the next message of the pass; false when the pass is over.
    bool DeliverNext(TimePoint now, uint64_t lastSeq, uint64_t pass) {
        std::unique_lock lock(mutex_);
        Timer* timer = nullptr;
        for (Timer& t : timers_) {
            if (t.due > now || t.lastPass == pass) continue;
            // The earliest due time wins. Of two timers due at the same moment with orders 3 and
            // 5, the one with 3 fires first.
            if (!timer || t.due < timer->due || (t.due == timer->due && t.order < timer->order)) timer = &t;
        }
        // Looking at the front is enough, as sequence numbers rise along the queue.
        const bool postReady = !entries_.empty() && entries_.front().seq <= lastSeq;
        // Timers and messages are merged by time, and a tie goes to the message: against an entry
        // queued at 100, a timer due at 99 goes first and one due at 100 goes after.
        if (timer && (!postReady || timer->due < entries_.front().time)) {
            // Without this mark a timer with interval 0 would be due again at once and the pass
            // would not end.
            timer->lastPass = pass;
            // Counted from the start of the pass, so missed ticks merge: a 10 ms timer due at 100
            // and reached by a pass at 135 fires once and is next due at 145.
            timer->due = now + timer->interval;
            // Copied before unlocking: the handler may set or kill timers, which moves the
            // elements this pointer refers to.
            const HWND target = timer->target;
            const uintptr_t id = timer->id;
            lock.unlock();
            if (const HandlerPtr handler = FindHandler(target)) (*handler)(WM_TIMER, id, 0);
            return true;
        }
        if (!postReady) return false;
        // Taken off the queue before it runs, so a nested pass or a throwing handler does not
        // deliver it again.
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        lock.unlock();
        Deliver(entry);
        return true;
    }

    void Deliver(Entry& entry) {
        auto run = [&]() -> LRESULT {
            if (entry.call) {
                entry.call();
                return 0;
            }
            // Looked up at delivery, not when posted: if the window has gone since, nothing runs
            // and the result is 0.
            const HandlerPtr handler = FindHandler(entry.target);
            return handler ? (*handler)(entry.msg, entry.wParam, entry.lParam) : 0;
        };
        // With no sender to tell, an exception passes through ProcessMessages to its caller; the
        // entries behind it stay queued.
        if (!entry.send) {
            run();
            return;
        }
        try {
            entry.send->Finish(run());
        } catch (...) {
            // The failure belongs to the waiting sender, so the pump carries on with the next
            // message.
            entry.send->Finish(0, std::current_exception());
        }
    }

    // Called with mutex_ held, so a supplied clock must not call back into the queue.
    const TMessageClock clock_;
    const std::thread::id owner_;
    mutable std::mutex mutex_;
    // The pump sleeps on the word while sleeping_ is set (under mutex_); a
    // post that finds it asleep changes the word and wakes it.
    std::atomic<uint32_t> wakeWord_{0};
    bool sleeping_ = false;
    std::deque<Entry> entries_;
    std::unordered_map<HWND, HandlerPtr> targets_;
    std::vector<Timer> timers_;
    WakeHookPtr wakeHook_;
    // The owner's own wait and the eventfd that posts write while it sleeps
    // there (made with the first idle wait, kept while the queue lives).
    IdleWaitPtr idleWait_;
    int wakeDescriptor_ = -1;
    std::atomic<bool> descriptorWritten_{false};
    // Starting at 1 gives the first pass on an unused queue a lastSeq of 0, which no entry
    // matches.
    uint64_t nextSeq_ = 1;
    HWND nextHandle_ = 1;
    uint64_t nextTimerOrder_ = 1;
    uint64_t pass_ = 0;
    bool quit_ = false;
    bool closed_ = false;
};

TMessageQueue::TMessageQueue(TMessageClock clock) : core_(std::make_shared<Core>(std::move(clock))) {
    if (!currentQueue) currentQueue = this;
}

TMessageQueue::~TMessageQueue() {
    if (currentQueue == this) currentQueue = nullptr;
    // Closes explicitly, because windows may keep the Core alive and its destructor would then
    // come too late for waiting senders.
    core_->Close();
}

TMessageQueue* TMessageQueue::Current() noexcept {
    return currentQueue;
}
bool TMessageQueue::IsOwnerThread() const noexcept {
    return core_->IsOwnerThread();
}

bool TMessageQueue::Post(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // Target 0 is stopped here, since Enqueue lets it through as a call.
    return target != 0 && core_->Post(target, msg, wParam, lParam);
}
void TMessageQueue::Post(std::function<void()> call) {
    core_->Post(std::move(call));
}

LRESULT TMessageQueue::Send(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return target == 0 ? 0 : core_->Send(target, msg, wParam, lParam);
}
void TMessageQueue::Send(std::function<void()> call) {
    core_->Send(std::move(call));
}

bool TMessageQueue::SetTimer(HWND target, uintptr_t id, std::chrono::milliseconds interval) {
    return core_->SetTimer(target, id, interval);
}
bool TMessageQueue::KillTimer(HWND target, uintptr_t id) {
    return core_->KillTimer(target, id);
}

int TMessageQueue::ProcessMessages() {
    return core_->ProcessMessages();
}

// Returns the number of messages and timers handled, 0 when the time ran out with nothing to do.
int TMessageQueue::WaitAndProcess(std::chrono::milliseconds timeout) {
    core_->Wait(timeout);
    return core_->ProcessMessages();
}

void TMessageQueue::Run() {
    // Checked before the loop, so a call from another thread throws even when quit is already
    // requested and the loop would not run.
    core_->CheckOwner();
    while (!core_->QuitRequested()) {
        core_->Wait(std::nullopt);
        core_->ProcessMessages();
    }
    // Uses up the request so that Run can be called again. One made before Run starts ends it
    // without handling a message.
    core_->ClearQuit();
}

void TMessageQueue::Quit() {
    core_->Quit();
}
bool TMessageQueue::QuitRequested() const {
    return core_->QuitRequested();
}
void TMessageQueue::SetWakeHook(std::function<void()> hook) {
    core_->SetWakeHook(std::move(hook));
}
std::optional<std::chrono::milliseconds> TMessageQueue::TimeToNextEvent() const {
    return core_->TimeToNextEvent();
}
void TMessageQueue::SetIdleWait(TIdleWait wait) {
    core_->SetIdleWait(std::move(wait));
}

TMessageWindow::TMessageWindow(TMessageQueue& queue, TMessageHandler handler)
    : core_(queue.core_), handle_(core_->Register(std::move(handler))) {}

// May run after the queue has gone, as the window shares ownership of the Core.
TMessageWindow::~TMessageWindow() {
    core_->Unregister(handle_);
}

bool TMessageWindow::Post(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return core_->Post(handle_, msg, wParam, lParam);
}
LRESULT TMessageWindow::Send(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return core_->Send(handle_, msg, wParam, lParam);
}
bool TMessageWindow::SetTimer(uintptr_t id, std::chrono::milliseconds interval) {
    return core_->SetTimer(handle_, id, interval);
}
bool TMessageWindow::KillTimer(uintptr_t id) {
    return core_->KillTimer(handle_, id);
}

} // namespace korvo
