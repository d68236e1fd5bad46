// The holder of a database's data transaction, the requests waiting for its
// end, and the two limits.
#include "server/DataTransactionGates.h"

#include <algorithm>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr uintptr_t GateTimerId = 1;

} // namespace

std::string LimitText(std::chrono::milliseconds limit) {
    const int64_t ms = limit.count();
    return ms % 1000 == 0 ? IntToStr(ms / 1000) + " с" : IntToStr(ms) + " мс";
}

TDataTransactionGate::TDataTransactionGate(TMessageQueue& queue, std::function<void()> onIdle)
    : onIdle_(std::move(onIdle)),
      timerWindow_(queue, [this](uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
          if (message == WM_TIMER && wParam == GateTimerId) TimerFired();
          return 0;
      }) {}

TDataTransactionGate::~TDataTransactionGate() = default;

void TDataTransactionGate::SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds wait) {
    idleLimit_ = idle.count() > 0 ? idle : DefaultTransactionIdleTimeout;
    waitLimit_ = wait.count() > 0 ? wait : DefaultTransactionWaitTimeout;
    Arm();
}

void TDataTransactionGate::Begin(int32_t connection, const std::string& userName) {
    if (!holder_) {
        holder_ = connection;
        holderName_ = userName;
    }
    ++levels_;
    holderActive_ = TClock::now();
    Arm();
}

bool TDataTransactionGate::LeaveLevel() {
    if (levels_ > 0) --levels_;
    return levels_ == 0;
}

void TDataTransactionGate::End() {
    holder_.reset();
    holderName_.clear();
    levels_ = 0;
    // Each is served again from the queue, after what is queued already.
    std::deque<TWaiting> waiting = std::exchange(waiting_, {});
    for (TWaiting& item : waiting)
        item.Request.Resume();
    Arm();
}

bool TDataTransactionGate::MustWait(int32_t connection) const {
    if (const auto found = aborted_.find(connection); found != aborted_.end()) throw Exception(found->second);
    return holder_ && *holder_ != connection;
}

void TDataTransactionGate::Park(TWaitingRequest request) {
    // A transaction that ended meanwhile lets it through at once.
    if (!holder_) {
        request.Resume();
        return;
    }
    waiting_.push_back({std::move(request), TClock::now()});
    Arm();
}

void TDataTransactionGate::ConnectionActive(int32_t connection) {
    if (holder_ == connection) holderActive_ = TClock::now();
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

void TDataTransactionGate::TimerFired() {
    const TClock::time_point now = TClock::now();
    if (holder_ && now - holderActive_ >= idleLimit_ && onIdle_) onIdle_();
    // What waited longer than the limit is refused (the oldest come first).
    while (!waiting_.empty() && now - waiting_.front().Since >= waitLimit_) {
        TWaiting item = std::move(waiting_.front());
        waiting_.pop_front();
        item.Request.Refuse(Format(TransactionWaitRefusedText, {LimitText(waitLimit_), holderName_}));
    }
    Arm();
}

void TDataTransactionGate::Arm() {
    std::optional<TClock::time_point> due;
    if (holder_) due = holderActive_ + idleLimit_;
    if (!waiting_.empty())
        due = std::min(due.value_or(TClock::time_point::max()), waiting_.front().Since + waitLimit_);
    if (!due) {
        timerWindow_.KillTimer(GateTimerId);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - TClock::now());
    timerWindow_.SetTimer(GateTimerId, std::max(left, std::chrono::milliseconds(1)));
}

} // namespace korvo
