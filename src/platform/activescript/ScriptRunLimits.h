// How long a host lets its scripts run: the site side of an engine's
// QueryContinue (ActiveScript.h). A run lasts from an engine's entry into a
// script to its leaving, nested entries belonging to the outermost one; it
// has lasted too long once Timeout milliseconds passed without the program
// waiting for the user (a negative time-out never ends a run). The window
// layer tells of such waits (NoteUserWait, UIServices.h): a script showing a
// message box or pumping a progress window keeps the program usable and is
// not stopped for the time it spends there. A stop can also be asked for the
// run under way (its host goes while the script runs).
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/MessageQueue.h"

namespace korvo {

// Milliseconds a script run may last unless its host says otherwise.
constexpr int32_t DefaultScriptTimeout = 10000;

class TScriptRunLimit {
public:
    enum class TVerdict : uint8_t { Continue, TimedOut, Stopped };

    explicit TScriptRunLimit(int32_t timeout = DefaultScriptTimeout, TMessageClock clock = {});

    int32_t Timeout() const noexcept { return timeout_; }
    void SetTimeout(int32_t milliseconds) noexcept { timeout_ = milliseconds; }

    void Enter();
    void Leave();
    bool Running() const noexcept { return depth_ > 0; }
    // The run under way stops at its engine's next question; nothing without one.
    void RequestStop() noexcept;
    // The answer to the engine's question.
    TVerdict Verdict();

private:
    using TTime = std::chrono::steady_clock::time_point;
    TTime Now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

    int32_t timeout_;
    TMessageClock clock_;
    int32_t depth_ = 0;
    TTime start_{};
    uint64_t waitsSeen_ = 0;
    bool stopRequested_ = false;
};

} // namespace korvo
