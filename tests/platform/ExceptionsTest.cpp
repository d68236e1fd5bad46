/*
 * The assertion macros throw EAssertionFailed with a text that ends in the bare file name and
 * line, and derived errors are caught as their bases.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

TEST(Exceptions, AssertionReportsFileAndLine) {
    try {
        KORVO_ASSERT_MSG(false, "Объект не инициализирован");
        FAIL();
    } catch (const EAssertionFailed& e) {
        // rfind from position 0 can match only at the front, so this prefix test leaves the line
        // number free.
        EXPECT_EQ(e.Message().rfind("Объект не инициализирован (ExceptionsTest.cpp, line ", 0), 0u) << e.Message();
        EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
    }
    EXPECT_THROW(KORVO_ASSERT(1 == 2), EAssertionFailed);
    try {
        KORVO_ASSERT(false);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message().rfind("Assertion failure (", 0), 0u);
    }
}

TEST(Exceptions, HierarchyAndCodes) {
    EXPECT_THROW(throw EReadError("Stream read error"), EStreamError);
    EXPECT_THROW(throw EVariantTypeCastError("x"), EConvertError);
    EOleError ole("failed", -2147352570);
    EXPECT_EQ(ole.ErrorCode(), -2147352570);
}

} // namespace
} // namespace korvo
