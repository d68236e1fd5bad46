// Registered window messages: one number per name, letter case ignored.
#include <gtest/gtest.h>

#include "platform/RegisteredMessages.h"

namespace korvo {
namespace {

TEST(RegisteredMessagesTest, EachNameHasOneNumberInTheRegisteredRange) {
    const uint32_t click = RegisterWindowMessage("RegisteredMessagesTest.Click");
    const uint32_t other = RegisterWindowMessage("RegisteredMessagesTest.Other");
    EXPECT_GE(click, 0xC000u);
    EXPECT_LE(click, 0xFFFFu);
    EXPECT_NE(click, other);
    EXPECT_EQ(RegisterWindowMessage("registeredmessagestest.CLICK"), click);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

} // namespace
} // namespace korvo
