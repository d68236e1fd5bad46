// Time counters: the counter tree, its paths and the window's deletion rule.
#include "base/TimeCounters.h"

#include <algorithm>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

TTimeCounter::TTimeCounter(std::string name) : name_(std::move(name)) {}

TTimeCounter::~TTimeCounter() = default;

TTimeCounter& TTimeCounter::Child(int32_t index) const {
    KORVO_ASSERT(index >= 0 && index < ChildCount());
    return *children_[size_t(index)];
}

TTimeCounter& TTimeCounter::FindOrAddChild(const std::string& name) {
    for (const auto& child : children_)
        if (AnsiSameText(child->name_, name)) return *child;
    children_.push_back(std::make_unique<TTimeCounter>(name));
    children_.back()->parent_ = this;
    return *children_.back();
}

TTimeCounter& TTimeCounter::GetCounter(const std::string& path) {
    KORVO_ASSERT(!Trim(path).empty());
    std::string normalized = path;
    std::replace(normalized.begin(), normalized.end(), '/', '\\');
    TTimeCounter* counter = this;
    size_t from = 0;
    for (;;) {
        const size_t at = normalized.find('\\', from);
        counter = &counter->FindOrAddChild(normalized.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    counter->held_ = true;
    return *counter;
}

void TTimeCounter::Start() {
    StartAt(Now());
}

void TTimeCounter::Stop() {
    StopAt(Now());
}

void TTimeCounter::StartAt(TDateTime time) {
    if (depth_ == 0) startTime_ = time;
    ++depth_;
}

void TTimeCounter::StopAt(TDateTime time) {
    --depth_;
    if (depth_ == 0) {
        total_ += time - startTime_;
        ++count_;
    }
}

void TTimeCounter::Reset() noexcept {
    count_ = 0;
    total_ = 0;
    for (const auto& child : children_) child->Reset();
}

bool TTimeCounter::HoldsHeld() const noexcept {
    return held_ || std::any_of(children_.begin(), children_.end(),
                                [](const auto& child) { return child->HoldsHeld(); });
}

TTimeCounter& GetRootTimeCounter() {
    static TTimeCounter root{std::string()};
    return root;
}

void RemoveTimeCounterChildren(TTimeCounter& counter) {
    // Back to front, so that freeing an item leaves the indices still to visit valid.
    for (size_t i = counter.children_.size(); i-- > 0;) RemoveTimeCounter(*counter.children_[i]);
}

void RemoveTimeCounter(TTimeCounter& counter) {
    if (counter.HoldsHeld() || counter.parent_ == nullptr) {
        counter.Reset();
        RemoveTimeCounterChildren(counter);
        return;
    }
    auto& siblings = counter.parent_->children_;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& child) { return child.get() == &counter; });
    KORVO_ASSERT(it != siblings.end());
    siblings.erase(it);
}

} // namespace korvo
