// The holder of a database's data transaction, the requests waiting for its
// end in the order they came, and the three limits.
#include "server/DataTransactionGates.h"

#include <algorithm>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Lets one connection at a time hold the transaction and queues the writes of the others. A
// request that must wait is parked; Park, End and a served turn lead to Dispatch, which resumes
// the oldest one and counts it in turns_ until its callback reports back. One timer covers the
// three limits: Arm sets it to the nearest deadline, and TimerFired refuses late waiters and asks
// the owner, through onEnd_, to end an idle or overlong transaction.
constexpr uintptr_t GateTimerId = 1;

} // namespace

std::string LimitText(std::chrono::milliseconds limit) {
    const int64_t ms = limit.count();
    return ms % 1000 == 0 ? IntToStr(ms / 1000) + " с" : IntToStr(ms) + " мс";
}

TDataTransactionGate::TDataTransactionGate(TMessageQueue& queue, std::function<void(TEnd)> onEnd)
    : onEnd_(std::move(onEnd)),
      timerWindow_(queue,
                   [this](uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
                       if (message == WM_TIMER && wParam == GateTimerId) TimerFired();
                       return 0;
                   }),
      self_(std::make_shared<TDataTransactionGate*>(this)) {}

TDataTransactionGate::~TDataTransactionGate() = default;

void TDataTransactionGate::SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds wait,
                                     std::chrono::milliseconds lifetime) {
    idleLimit_ = idle.count() > 0 ? idle : DefaultTransactionIdleTimeout;
    waitLimit_ = wait.count() > 0 ? wait : DefaultTransactionWaitTimeout;
    lifetime_ = lifetime.count() > 0 ? lifetime : DefaultTransactionMaxLifetime;
    // The new limits also apply to time already spent: a request waiting 20 s under a new limit of
    // 10 s is refused at the next timer message.
    Arm();
}

void TDataTransactionGate::Begin(int32_t connection, const std::string& userName) {
    const TClock::time_point now = TClock::now();
    // A nested begin keeps holderSince_, so the lifetime counts from the first level.
    if (!holder_) {
        holder_ = connection;
        holderName_ = userName;
        holderSince_ = now;
    }
    ++levels_;
    holderActive_ = now;
    holderWorked_ = true;
    Arm();
}

bool TDataTransactionGate::LeaveLevel() {
    // After two begins the first call goes from 2 to 1 and answers false, the second reaches 0 and
    // answers true. The holder stays set even then; End releases it.
    if (levels_ > 0) --levels_;
    if (holder_) Worked(*holder_);
    return levels_ == 0;
}

void TDataTransactionGate::End() {
    // The holder must be cleared before Dispatch, which resumes nothing while one is set.
    holder_.reset();
    holderName_.clear();
    levels_ = 0;
    holderWorked_ = false;
    Dispatch();
}

bool TDataTransactionGate::MustWait(int32_t connection) const {
    // The mark is read, not removed, so further writes of the connection raise the same reason
    // until TakeAborted or ConnectionGone clears it.
    if (const auto found = aborted_.find(connection); found != aborted_.end()) throw Exception(found->second);
    if (holder_) return *holder_ != connection;
    // The server's own writes cannot queue; they take no transaction either.
    if (connection == 0 || turns_.contains(connection)) return false;
    // turns_ counts too: a resumed request has already left waiting_ but has not finished its
    // write.
    return !waiting_.empty() || !turns_.empty();
}

void TDataTransactionGate::Park(TWaitingRequest request) {
    // A request parked again keeps its first arrival time and so returns ahead of later ones;
    // equal times keep their parking order.
    const TClock::time_point since = request.FirstKept();
    // Behind those that came before it, also when it waits again.
    const auto place = std::upper_bound(waiting_.begin(), waiting_.end(), since,
                                        [](TClock::time_point time, const TWaiting& item) { return time < item.Since; });
    waiting_.insert(place, TWaiting{std::move(request), since});
    // A transaction that ended meanwhile lets the oldest through at once.
    Dispatch();
}

void TDataTransactionGate::Worked(int32_t connection) {
    if (holder_ != connection) return;
    // Arm is not needed here. The idle deadline only moves later, so the old timer at worst fires
    // early, finds nothing due and is set again.
    holderActive_ = TClock::now();
    holderWorked_ = true;
}

void TDataTransactionGate::ConnectionActive(int32_t connection) {
    // The flag lets one call restart the idle time after work was done. If a write's request ends
    // at 12 s, a 30 s limit runs out at 42 s, and later keep-alives do not move it.
    if (holder_ != connection || !holderWorked_) return;
    holderActive_ = TClock::now();
    holderWorked_ = false;
    Arm();
}

void TDataTransactionGate::ConnectionGone(int32_t connection) {
    aborted_.erase(connection);
    // Their answers have nowhere to go.
    std::erase_if(waiting_,
                  [connection](const TWaiting& item) { return item.Request.ConnectionID() == connection; });
    Arm();
}

void TDataTransactionGate::Abort(int32_t connection, std::string reason) {
    aborted_[connection] = std::move(reason);
}

std::optional<std::string> TDataTransactionGate::TakeAborted(int32_t connection) {
    const auto found = aborted_.find(connection);
    if (found == aborted_.end()) return std::nullopt;
    std::string reason = std::move(found->second);
    aborted_.erase(found);
    return reason;
}

void TDataTransactionGate::Dispatch() {
    // A request resumed from inside (its server gone) calls back at once.
    if (dispatching_) {
        // The running loop takes another round instead of recursing, so a series of dropped
        // requests does not deepen the stack.
        dispatchAgain_ = true;
        return;
    }
    dispatching_ = true;
    do {
        dispatchAgain_ = false;
        if (holder_ || !turns_.empty() || waiting_.empty()) break;
        TWaiting item = std::move(waiting_.front());
        waiting_.pop_front();
        const int32_t connection = item.Request.ConnectionID();
        // Counted before Resume, because the callback may run inside it and takes the count down
        // again.
        ++turns_[connection];
        // The callback may outlive the gate; the weak pointer then makes it do nothing.
        item.Request.Resume([gate = std::weak_ptr<TDataTransactionGate*>(self_), connection] {
            if (const std::shared_ptr<TDataTransactionGate*> alive = gate.lock()) (*alive)->TurnServed(connection);
        });
    } while (dispatchAgain_);
    dispatching_ = false;
    Arm();
}

void TDataTransactionGate::TurnServed(int32_t connection) {
    // The entry must go at 0: Dispatch waits for turns_ to be empty, and MustWait lets a
    // connection found there pass when nobody holds the transaction.
    if (const auto found = turns_.find(connection); found != turns_.end() && --found->second <= 0)
        turns_.erase(found);
    Dispatch();
}

void TDataTransactionGate::TimerFired() {
    const TClock::time_point now = TClock::now();
    // What waited longer than the limit since it first came is refused (the
    // oldest come first), before an end of the holder's would let it through
    // late: a timer that fires late keeps the limits' order.
    while (!waiting_.empty() && now - waiting_.front().Since >= waitLimit_) {
        TWaiting item = std::move(waiting_.front());
        waiting_.pop_front();
        item.Request.Refuse(Format(TransactionWaitRefusedText, {LimitText(waitLimit_), holderName_}));
    }
    if (holder_ && onEnd_) {
        // Idle is tested first, so one timer message asks for at most one end. The lifetime
        // matters only if a waiter is left after the refusals above.
        if (now - holderActive_ >= idleLimit_)
            onEnd_(TEnd::Idle);
        else if (!waiting_.empty() && now - holderSince_ >= lifetime_)
            onEnd_(TEnd::Lifetime);
    }
    Arm();
}

void TDataTransactionGate::Arm() {
    std::optional<TClock::time_point> due;
    const auto earliest = [&due](TClock::time_point time) { due = std::min(due.value_or(time), time); };
    if (holder_) earliest(holderActive_ + idleLimit_);
    if (!waiting_.empty()) {
        earliest(waiting_.front().Since + waitLimit_);
        if (holder_) earliest(holderSince_ + lifetime_);
    }
    if (!due) {
        timerWindow_.KillTimer(GateTimerId);
        return;
    }
    // Rounding up keeps the timer from firing before the deadline; a deadline already past gives a
    // negative rest, raised to 1 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - TClock::now());
    timerWindow_.SetTimer(GateTimerId, std::max(left, std::chrono::milliseconds(1)));
}

} // namespace korvo
