// The call gate of the script engines (see the header).
#include "platform/activescript/ScriptCallGates.h"

namespace korvo {

// Admits one thread at a time into the engine: depth_ counts its nested calls, callThread_ names
// it, and other threads wait on idle_. Each Enter needs one Leave. A close asked for from inside
// sets closePending_, and the Leave that brings depth_ to 0 frees the script.
bool TScriptCallGate::Enter() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    idle_.wait(lock, [&] { return depth_ == 0 || callThread_ == self; });
    callThread_ = self;
    return ++depth_ == 1;
}

void TScriptCallGate::Leave() {
    bool freeNow = false;
    {
        std::lock_guard lock(mutex_);
        if (--depth_ == 0) {
            freeNow = closePending_;
            closePending_ = false;
        }
    }
    // The mutex is released by now, so freeScript_ can use the gate itself without blocking on it.
    if (freeNow) freeScript_();
    idle_.notify_all();
}

bool TScriptCallGate::DeferCloseToRunningCall() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    idle_.wait(lock, [&] { return depth_ == 0 || callThread_ == self; });
    const bool runningHere = depth_ > 0;
    if (runningHere) closePending_ = true;
    return runningHere;
}

} // namespace korvo
