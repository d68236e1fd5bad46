/*
 * An event stays set through any number of waits until Reset, and a wait over several events
 * answers the lowest index that is set, or -1 on a timeout.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Events.h"

namespace korvo {
namespace {

using std::chrono::milliseconds;

TEST(Events, ManualResetStaysSetUntilReset) {
    TEvent event;
    EXPECT_FALSE(event.IsSet());
    event.Set();
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitFor(milliseconds(0)));
    EXPECT_TRUE(event.IsSet()); // waiting does not reset
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    event.Reset(); // resetting a clear event is harmless
    EXPECT_FALSE(event.WaitFor(milliseconds(1)));
    EXPECT_TRUE(TEvent(true).IsSet());
}

TEST(Events, WaitForEventsAnswersTheFirstSet) {
    TEvent a, b, c;
    EXPECT_EQ(WaitForEvents({&a, &b, &c}, milliseconds(1)), -1);
    c.Set();
    EXPECT_EQ(WaitForEvents({&a, &b, &c}), 2);
    b.Set();
    EXPECT_EQ(WaitForEvents({&a, &b, &c}), 1); // the lower index wins
}

TEST(Events, SetOnAnotherThreadWakesTheWaiter) {
    TEvent stop, data;
    // Set may run before or during the wait; the event stays set, so index 0 comes back either
    // way.
    std::thread setter([&] { data.Set(); });
    EXPECT_EQ(WaitForEvents({&data, &stop}), 0);
    setter.join();
}

} // namespace
} // namespace korvo
