// Time counters: nested timing, paths, reset and the deletion rule that keeps
// counters held by code alive.
#include "base/TimeCounters.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

TEST(TimeCounter, NestedStartsTimeTheOutermostSpan) {
    TTimeCounter counter("c");
    counter.StartAt(10.0);
    counter.StartAt(10.5);
    counter.StopAt(10.75);
    EXPECT_EQ(counter.Depth(), 1);
    EXPECT_EQ(counter.Count(), 0);
    counter.StopAt(11.25);
    EXPECT_EQ(counter.Depth(), 0);
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_DOUBLE_EQ(counter.Total(), 1.25);
    EXPECT_DOUBLE_EQ(counter.StartTime(), 10.0);
}

TEST(TimeCounter, StopWithoutStartLeavesDepthNegative) {
    TTimeCounter counter("c");
    counter.StopAt(5.0);
    EXPECT_EQ(counter.Depth(), -1);
    EXPECT_EQ(counter.Count(), 0);
    counter.StartAt(6.0); // back at 0: no timing, StartTime untouched
    EXPECT_EQ(counter.Depth(), 0);
    EXPECT_DOUBLE_EQ(counter.StartTime(), 0.0);
    counter.StartAt(7.0);
    EXPECT_DOUBLE_EQ(counter.StartTime(), 7.0);
}

TEST(TimeCounter, PathsIgnoreCaseAndSlashKind) {
    TTimeCounter root("");
    TTimeCounter& a = root.GetCounter("Paint/Слой");
    TTimeCounter& b = root.GetCounter("pAINT\\слой");
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.Name(), "Слой");
    ASSERT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(root.Child(0).Name(), "Paint");
    EXPECT_EQ(a.Parent(), &root.Child(0));
    EXPECT_EQ(root.Child(0).Parent(), &root);
    EXPECT_TRUE(a.Held());
    EXPECT_FALSE(root.Child(0).Held());
    EXPECT_EQ(&root.FindOrAddChild("PAINT"), &root.Child(0));
}

TEST(TimeCounter, BlankPathFailsTheAssertion) {
    TTimeCounter root("");
    EXPECT_THROW(root.GetCounter(""), EAssertionFailed);
    EXPECT_THROW(root.GetCounter("  "), EAssertionFailed);
}

TEST(TimeCounter, ResetClearsTheSubtreeButKeepsRunningState) {
    TTimeCounter root("");
    TTimeCounter& parent = root.GetCounter("p");
    TTimeCounter& child = root.GetCounter("p/c");
    parent.StartAt(1.0);
    parent.StopAt(2.0);
    child.StartAt(1.0);
    child.StopAt(1.5);
    child.StartAt(3.0);
    parent.Reset();
    EXPECT_EQ(parent.Count(), 0);
    EXPECT_EQ(parent.Total(), 0.0);
    EXPECT_EQ(child.Count(), 0);
    EXPECT_EQ(child.Total(), 0.0);
    EXPECT_EQ(child.Depth(), 1);
    EXPECT_DOUBLE_EQ(child.StartTime(), 3.0);
}

TEST(TimeCounter, RemovingKeepsHeldCountersAndFreesTheRest) {
    TTimeCounter root("");
    TTimeCounter& held = root.GetCounter("a/held");
    root.FindOrAddChild("a").FindOrAddChild("loose");
    root.FindOrAddChild("b").FindOrAddChild("deep");
    held.StartAt(1.0);
    held.StopAt(2.0);

    RemoveTimeCounter(root.Child(0)); // "a" holds "held": reset, "loose" freed
    ASSERT_EQ(root.ChildCount(), 2);
    ASSERT_EQ(root.Child(0).ChildCount(), 1);
    EXPECT_EQ(&root.Child(0).Child(0), &held);
    EXPECT_EQ(held.Count(), 0);

    RemoveTimeCounter(root.Child(1)); // "b" held by no one: freed
    EXPECT_EQ(root.ChildCount(), 1);

    root.FindOrAddChild("c");
    RemoveTimeCounterChildren(root);
    ASSERT_EQ(root.ChildCount(), 1);
    held.StartAt(4.0);
    held.StopAt(4.5);
    EXPECT_EQ(held.Count(), 1);
    EXPECT_DOUBLE_EQ(held.Total(), 0.5);
}

TEST(TimeCounter, TheRootIsShared) {
    TTimeCounter& root = GetRootTimeCounter();
    EXPECT_EQ(&root, &GetRootTimeCounter());
    EXPECT_EQ(root.Name(), "");
    EXPECT_EQ(root.Parent(), nullptr);
}

} // namespace
} // namespace korvo
