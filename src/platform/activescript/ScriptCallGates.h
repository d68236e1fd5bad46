// The calls into a script engine from outside, counted so that Close never
// frees the script under a running call. Calls of one thread nest; a call
// from another thread waits until the running ones have returned. A Close
// made while a call of its own thread runs (a script pumping messages) is
// left to the outermost call's return; one from another thread waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace korvo {

class TScriptCallGate {
public:
    // freeScript runs when a Close left pending meets the end of the outermost call.
    explicit TScriptCallGate(std::function<void()> freeScript) : freeScript_(std::move(freeScript)) {}
    TScriptCallGate(const TScriptCallGate&) = delete;
    TScriptCallGate& operator=(const TScriptCallGate&) = delete;

    // True for the outermost call of its thread.
    bool Enter();
    void Leave();
    // Close's side: waits for the calls of other threads; true when a call of
    // this thread runs, and the freeing is then left to its return.
    bool DeferCloseToRunningCall();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int32_t depth_ = 0;
    std::thread::id callThread_;
    bool closePending_ = false;
    std::function<void()> freeScript_;
};

// Counts one call for its scope.
class TScriptCall {
public:
    explicit TScriptCall(TScriptCallGate& gate) : gate_(gate), outermost_(gate_.Enter()) {}
    ~TScriptCall() { gate_.Leave(); }
    TScriptCall(const TScriptCall&) = delete;
    TScriptCall& operator=(const TScriptCall&) = delete;

    bool Outermost() const noexcept { return outermost_; }

private:
    TScriptCallGate& gate_;
    bool outermost_;
};

} // namespace korvo
