/*
 * Checks GetSystemMetrics against a table of fixed sizes, where both frame names give the same
 * value and unknown indexes, negative ones included, give 0 instead of failing.
 */
#include <gtest/gtest.h>

#include "platform/SystemMetrics.h"

namespace korvo {
namespace {

TEST(SystemMetricsTest, ClassicValuesAndUnknownIndex) {
    const struct {
        int index;
        int value;
    } cases[] = {
        {SM_CXFRAME, 4}, {SM_CXSIZEFRAME, 4}, {SM_CXBORDER, 1}, {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17},
        {SM_CXDLGFRAME, 3}, {SM_CXEDGE, 2}, {SM_CYCAPTION, 19}, {SM_CXSMICON, 16}, {1000, 0}, {-1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
}

} // namespace
} // namespace korvo
