// Delayed events: coalesced posts, posts made while firing, AfterFire on an
// exception, and the hidden-window timer driven by hand.
#include "base/DelayEvents.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvo {
namespace {

// Counts firings; Schedule only records that it was asked.
class TRecordingDelayedEvent : public TDelayedEvent {
public:
    using TDelayedEvent::TDelayedEvent;
    int schedules = 0;
    int afterFires = 0;

protected:
    void Schedule() override { ++schedules; }
    void AfterFire() override { ++afterFires; }
};

TEST(DelayedEvent, PostsBeforeTheFiringScheduleOnce) {
    int fired = 0;
    TRecordingDelayedEvent event([&](TDelayedEvent&) { ++fired; });
    for (int i = 0; i < 10; ++i) event.Post();
    EXPECT_TRUE(event.Pending());
    EXPECT_EQ(event.schedules, 1);
    event.Fire();
    EXPECT_FALSE(event.Pending());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(event.afterFires, 1);
}

TEST(DelayedEvent, AfterFireRunsWhenTheHandlerRaises) {
    TRecordingDelayedEvent event([](TDelayedEvent&) { throw std::runtime_error("handler"); });
    event.Post();
    EXPECT_THROW(event.Fire(), std::runtime_error);
    EXPECT_EQ(event.afterFires, 1);
    EXPECT_FALSE(event.Pending());
}

TEST(MessageBasedDelayedEvent, TenPostsInOnePassFireOnce) {
    TManualClock clock;
    TMessageQueue queue(clock.AsClock());
    int fired = 0;
    TMessageBasedDelayedEvent event([&](TDelayedEvent&) { ++fired; }, &queue);
    for (int i = 0; i < 10; ++i) event.Post();
    EXPECT_EQ(fired, 0);
    queue.ProcessMessages();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(event.Pending());
    // The timer was killed at the tick: nothing more comes.
    clock.Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(queue.ProcessMessages(), 0);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(queue.TimeToNextEvent().has_value());
}

TEST(MessageBasedDelayedEvent, APostInsideTheHandlerFiresExactlyOnceMore) {
    TManualClock clock;
    TMessageQueue queue(clock.AsClock());
    int fired = 0;
    TMessageBasedDelayedEvent event(
        [&](TDelayedEvent& sender) {
            if (++fired == 1) {
                sender.Post();
                sender.Post();
            }
        },
        &queue);
    event.Post();
    for (int pass = 0; pass < 3; ++pass) {
        queue.ProcessMessages();
        clock.Advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(event.Pending());
    EXPECT_FALSE(queue.TimeToNextEvent().has_value());
}

TEST(MessageBasedDelayedEvent, AnswersTheSessionEndQuery) {
    TMessageQueue queue;
    TMessageBasedDelayedEvent event({}, &queue);
    EXPECT_EQ(event.WndProc(WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(event.WndProc(WM_USER, 0, 0), 0);
}

TEST(MessageBasedDelayedEvent, UsesTheThreadsQueueByDefault) {
    TMessageQueue queue;
    int fired = 0;
    TMessageBasedDelayedEvent event([&](TDelayedEvent&) { ++fired; });
    event.Post();
    queue.ProcessMessages();
    EXPECT_EQ(fired, 1);
}

} // namespace
} // namespace korvo
