/*
 * Checks how a net over one turn of the circle cuts angles into intervals that count the arcs
 * covering them, and how a builder reads shared ranges and mere touch points back from it. Arcs go
 * into the net first; the builder is then made over the filled net and built for a level.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "geometry/SegmentTopoNets.h"

namespace korvo {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Start above end means the arc crosses the seam, as 6.0..0.5 does.
struct Range {
    double start;
    double end;
};

TEST(SegmentTopoNet, BuildsRangesAndTouchPointsOfTwoArcs) {
    // Arcs as (start, end) counter-clockwise angles; answers of Build(2).
    const struct {
        Range a, b;
        std::vector<Range> ranges;
        std::vector<double> points;
    } cases[] = {
        {{0.1, 0.5}, {0.3, 0.8}, {{0.3, 0.5}}, {}},
        {{0.1, 0.5}, {0.5, 0.8}, {}, {0.5}},
        {{0.1, 0.5}, {0.6, 0.8}, {}, {}},
        {{6.0, 0.5}, {6.2, 0.3}, {{6.2, 0.3}}, {}}, // joined across the seam
        {{5.0, 0.0}, {0.0, 1.0}, {}, {0.0}},        // meeting at the seam
        {{0.1, 0.5}, {0.5, 0.1}, {}, {0.1, 0.5}},   // full cover end to end
        {{0.1, 0.5}, {0.1, 0.5}, {{0.1, 0.5}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.a.start << ".." << c.a.end << " with " << c.b.start << ".." << c.b.end);
        TSegmentTopoNet net(1e-8, 0, kTwoPi);
        // End goes first: the net covers from the second argument counter-clockwise to the first,
        // so swapping them would mark the rest of the circle.
        net.AddSegment(c.a.end, c.a.start);
        net.AddSegment(c.b.end, c.b.start);
        TIntervalBuilder builder(net);
        builder.Build(2);
        // Fatal on a mismatch, since the loop indexes the expected ranges by the builder's count.
        ASSERT_EQ(builder.Ranges().Count(), int32_t(c.ranges.size()));
        for (int32_t i = 0; i < builder.Ranges().Count(); ++i) {
            EXPECT_NEAR(double(builder.Ranges().GetItem(i).Start), c.ranges[size_t(i)].start, 1e-12);
            EXPECT_NEAR(double(builder.Ranges().GetItem(i).End), c.ranges[size_t(i)].end, 1e-12);
        }
        ASSERT_EQ(builder.Points().GetCount(), int32_t(c.points.size()));
        for (int32_t i = 0; i < builder.Points().GetCount(); ++i)
            EXPECT_NEAR(builder.Points().GetItem(i), c.points[size_t(i)], 1e-12);
    }
}

TEST(SegmentTopoNet, KeepsIntervalsInOrderWithLevels) {
    // Bounds are given high first; Lo and Hi still come out in ascending order.
    TSegmentTopoNet net(1e-8, kTwoPi, 0);
    EXPECT_EQ(net.Lo(), 0);
    EXPECT_NEAR(double(net.Hi()), kTwoPi, 1e-15);
    net.AddSegment(0.5, 6.0);        // wraps: [0, 0.5] and [6.0, 2pi]
    net.AddSegment(0.3, 0.3 + 1e-9); // not longer than the tolerance: nothing
    const struct {
        int32_t level;
        double start, end;
    } expected[] = {{1, 0, 0.5}, {0, 0.5, 6.0}, {1, 6.0, kTwoPi}};
    // The wrapping segment cuts the turn at 0.5 and 6.0, giving three intervals; had the 1e-9
    // sliver been kept, it would have cut [0, 0.5] too.
    ASSERT_EQ(net.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(net.GetInterval(i).Level, expected[i].level);
        EXPECT_NEAR(double(net.GetInterval(i).Start), expected[i].start, 1e-15);
        EXPECT_NEAR(double(net.GetInterval(i).End), expected[i].end, 1e-15);
    }
    // Must precede the next segment, which turns the flag on.
    EXPECT_FALSE(net.Touched());
    net.AddSegment(1.0, 0.0);
    EXPECT_TRUE(net.Touched());
    EXPECT_NEAR(double(net.Wrap(-0.5)), kTwoPi - 0.5, 1e-15);
    // The upper bound stays itself rather than folding to 0, though both are the same angle.
    EXPECT_EQ(net.Wrap(net.Hi()), net.Hi());
}

} // namespace
} // namespace korvo
