// Time counters: a tree of named stopwatches that sum time and call counts.
// The root, without a name, lives for the program's lifetime; code that
// measures takes its counter once with GetCounter and keeps it. Main thread
// only.
//
// Invariant: a counter is owned by its parent's list (the root by the
// program); Parent is the counter whose list holds it. A counter returned by
// GetCounter is "held": RemoveTimeCounter never frees it or its ancestors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace korvo {

class TTimeCounter {
public:
    explicit TTimeCounter(std::string name);
    // Frees the children.
    ~TTimeCounter();
    TTimeCounter(const TTimeCounter&) = delete;
    TTimeCounter& operator=(const TTimeCounter&) = delete;

    const std::string& Name() const noexcept { return name_; }
    TTimeCounter* Parent() const noexcept { return parent_; }
    // Completed outermost timings.
    int32_t Count() const noexcept { return count_; }
    // Nesting of Start; negative after a Stop without a Start.
    int32_t Depth() const noexcept { return depth_; }
    // Summed time in days.
    double Total() const noexcept { return total_; }
    TDateTime StartTime() const noexcept { return startTime_; }
    bool Held() const noexcept { return held_; }

    int32_t ChildCount() const noexcept { return int32_t(children_.size()); }
    TTimeCounter& Child(int32_t index) const;

    // Path must not be blank; "/" is read as "\", each part selects the child
    // of that name (without case), made and appended when missing. The
    // counter reached is marked held.
    TTimeCounter& GetCounter(const std::string& path);
    TTimeCounter& FindOrAddChild(const std::string& name);

    void Start();
    void Stop();
    // Nested starts time only the outermost span.
    void StartAt(TDateTime time);
    void StopAt(TDateTime time);
    // Count and Total become 0 here and below (Depth and StartTime stay).
    void Reset() noexcept;

    // True when this counter or one below it is held.
    bool HoldsHeld() const noexcept;

private:
    friend void RemoveTimeCounter(TTimeCounter& counter);
    friend void RemoveTimeCounterChildren(TTimeCounter& counter);

    std::string name_;
    TTimeCounter* parent_ = nullptr;
    std::vector<std::unique_ptr<TTimeCounter>> children_;
    int32_t count_ = 0;
    int32_t depth_ = 0;
    double total_ = 0;
    TDateTime startTime_ = 0;
    bool held_ = false;
};

TTimeCounter& GetRootTimeCounter();

// Deletion from the counters window. A counter that code does not hold (nor
// any counter below it) is freed with its subtree and taken out of its
// parent's list; a held one, or one holding held counters, is reset and
// stays, only the unheld counters below it are freed. The root is never freed.
void RemoveTimeCounter(TTimeCounter& counter);
// RemoveTimeCounter of every child, in list order.
void RemoveTimeCounterChildren(TTimeCounter& counter);

} // namespace korvo
