// The running time of a host's scripts (see the header).
#include "platform/activescript/ScriptRunLimits.h"

#include "platform/UIServices.h"

namespace korvo {

// Times a run from its outermost Enter to the matching Leave and judges it when asked, a requested
// stop outranking the clock.
TScriptRunLimit::TScriptRunLimit(int32_t timeout, TMessageClock clock) : timeout_(timeout), clock_(std::move(clock)) {}

void TScriptRunLimit::Enter() {
    if (depth_++ > 0) return;
    start_ = Now();
    waitsSeen_ = UserWaitCount();
    stopRequested_ = false;
}

void TScriptRunLimit::Leave() {
    if (depth_ > 0 && --depth_ == 0) stopRequested_ = false;
}

void TScriptRunLimit::RequestStop() noexcept {
    if (depth_ > 0) stopRequested_ = true;
}

TScriptRunLimit::TVerdict TScriptRunLimit::Verdict() {
    if (stopRequested_) return TVerdict::Stopped;
    if (depth_ == 0 || timeout_ < 0) return TVerdict::Continue;
    const TTime now = Now();
    if (const uint64_t waits = UserWaitCount(); waits != waitsSeen_) {
        waitsSeen_ = waits;
        // A wait renews the whole allowance: with 10000 ms, one noticed at 9000 ms moves the end
        // to 19000 ms.
        start_ = now;
    }
    // A time-out of 0 ends the run at the first question.
    return now - start_ >= std::chrono::milliseconds(timeout_) ? TVerdict::TimedOut : TVerdict::Continue;
}

} // namespace korvo
