// The overlay of two clean rings without a net (TRingOverlay, taken by the
// area operations): on the cases that matter the operations give the net's
// result vertex for vertex, bulges' signs included, and ask the task the
// same questions; where the net's answer is not certain the overlay
// declines. Also the bucket sort of the shared clean-ring sweep.
#include "geometry/RingOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/SpatialOperations.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Contours::TContour;
using Contours::TContourPart;
using Geometry::TDVertex;
using test::AddRing;
using test::ExactText;
using test::NewContour;

constexpr double kRingTol = 1e-8;

// A ring of n corners on a circle, turned by phase; reversed runs the
// other way round.
ComPtr<TContour> RingOfCorners(int n, double cx, double cy, double radius, double phase, bool reversed = false) {
    std::vector<TDVertex> corners;
    for (int k = 0; k < n; ++k) {
        const double t = phase + (reversed ? -1 : 1) * 2 * std::numbers::pi * k / n;
        corners.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t), 0});
    }
    auto c = NewContour();
    AddRing(*c, corners);
    return c;
}

ComPtr<TContour> RingOf(const std::vector<TDVertex>& corners) {
    auto c = NewContour();
    AddRing(*c, corners);
    return c;
}

// Records every call a task makes of its activity, and reports termination
// from its stopAt-th question on.
class TRingOverlayProbe : public TTaskActivity {
public:
    explicit TRingOverlayProbe(int stopAt) : stopAt_(stopAt) {}
    void BeginActivity(std::string_view caption, int32_t) override { log += "B(" + std::string(caption) + ")"; }
    void SetCaption(std::string_view caption) override { log += "C(" + std::string(caption) + ")"; }
    void SetText(std::string_view) override { log += "T"; }
    void Step() override { log += "S"; }
    void EndActivity() override { log += "E"; }
    bool Terminated() override {
        log += "?";
        return ++asked_ >= stopAt_;
    }

    std::string log;

private:
    int asked_ = 0;
    int stopAt_;
};

enum class TOp { Union, Intersection, Difference, XDifference };
constexpr TOp kAllOps[] = {TOp::Union, TOp::Intersection, TOp::Difference, TOp::XDifference};

void RunOp(TAreaOperations& ops, TOp op, const TContour& a, const TContour& b, TContour& result) {
    const TContour* const pair[] = {&a, &b};
    switch (op) {
    case TOp::Union:
        ops.Union(pair, result);
        break;
    case TOp::Intersection:
        ops.Intersection(pair, result);
        break;
    case TOp::Difference:
        ops.Difference({pair, 1}, {pair + 1, 1}, result);
        break;
    case TOp::XDifference:
        ops.XDifferenceList(TContourArrayList(pair), result);
        break;
    }
}

// The result of one path (with or without the net) and what the task saw.
struct TPathRun {
    std::string result;
    std::string log;
    bool raised = false;
    int32_t netEdges = 0; // the net's edges after the run: none without the net
};

TPathRun RunPath(bool withoutNet, TOp op, const TContour& a, const TContour& b, int stopAt = INT_MAX,
                 bool raise = false) {
    const ComPtr<TRingOverlayProbe> probe(new TRingOverlayProbe(stopAt));
    TTaskExecution task(nullptr, {probe.Get()}, {});
    if (raise) task.SetOptions(TaskRaiseWhenTerminated);
    TAreaOperations ops(task, kRingTol);
    ops.SetRingsWithoutNet(withoutNet);
    auto result = NewContour();
    test::AddSquare(*result, 100, 100, 1); // what a stopped task must leave
    TPathRun run;
    try {
        RunOp(ops, op, a, b, *result);
    } catch (const EExecutionTerminated&) {
        run.raised = true;
    }
    run.result = ExactText(*result);
    run.log = probe->log;
    run.netEdges = ops.Net().GetEdgeCount();
    return run;
}

TEST(RingOverlay, GivesTheNetsResultWhereItApplies) {
    // Corners on circles, never two at one X where it would matter.
    // Large enough together for the operations to try without the net.
    const auto big = RingOfCorners(49, 0, 0, 10, 0.1);
    const auto small = RingOfCorners(37, 0.3, 0.2, 3, 0.2);
    const auto other = RingOfCorners(48, 6, 1, 8, 0.3);
    const auto otherReversed = RingOfCorners(48, 6, 1, 8, 0.3, true);
    const auto far = RingOfCorners(36, 40, 3, 5, 0.4);
    // big with one more corner on its right, at the height of the middle of
    // small's piece that ends at its leftmost corner: where small is a hole,
    // a plain count cannot locate it in big.
    const auto bigCornerAtHole = [&small] {
        std::vector<TDVertex> corners;
        for (int k = 0; k < 49; ++k) {
            const double t = 0.1 + 2 * std::numbers::pi * k / 49;
            corners.push_back({10 * std::cos(t), 10 * std::sin(t), 0});
        }
        const TContourPart& part = *small->GetPart(0);
        const int32_t n = part.GetVertexCount();
        int32_t left = 0;
        for (int32_t k = 1; k < n; ++k)
            if (part.GetVertex(k).X < part.GetVertex(left).X) left = k;
        corners.push_back({10.05, (part.GetVertex(left).Y + part.GetVertex((left + n - 1) % n).Y) / 2, 0});
        return RingOf(corners);
    }();
    const struct {
        const char* name;
        const TContour& a;
        const TContour& b;
        int rings[4]; // result rings of union, intersection, difference, symmetric difference
    } cases[] = {
        {"crossing", *big, *other, {1, 1, 1, 2}},
        {"crossing, B the other way round", *big, *otherReversed, {1, 1, 1, 2}},
        {"crossing, A the other way round", *otherReversed, *big, {1, 1, 1, 2}},
        {"apart", *big, *far, {2, 0, 1, 2}},
        {"B inside A", *big, *small, {1, 1, 2, 2}},
        {"A inside B", *small, *big, {1, 1, 0, 2}},
        {"B inside A, a corner of A at the height of the hole", *bigCornerAtHole, *small, {1, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        for (size_t k = 0; k < 4; ++k) {
            const TOp op = kAllOps[k];
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(k));
            auto direct = NewContour();
            ASSERT_TRUE(TRingOverlay().Run(TRingOverlayOp(op), c.a, c.b, kRingTol, *direct));
            EXPECT_EQ(direct->GetPartCount(), c.rings[k]);
            const TPathRun withNet = RunPath(false, op, c.a, c.b);
            const TPathRun without = RunPath(true, op, c.a, c.b);
            EXPECT_EQ(without.result, withNet.result);
            EXPECT_EQ(ExactText(*direct), withNet.result);
            EXPECT_EQ(without.log, withNet.log);
            EXPECT_EQ(without.netEdges, 0);
            EXPECT_GT(withNet.netEdges, 0);
        }
    }
}

// Zero convexities keep their sign as the net keeps it: with corners that
// hold -0, A's or B's, the result is the net's bit for bit.
TEST(RingOverlay, KeepsTheSignOfZeroConvexities) {
    std::vector<TDVertex> corners;
    for (int k = 0; k < 49; ++k) {
        const double t = 0.1 + 2 * std::numbers::pi * k / 49;
        corners.push_back({10 * std::cos(t), 10 * std::sin(t), k % 3 == 0 ? -0.0 : 0.0});
    }
    const auto negativeZeros = RingOf(corners);
    const auto other = RingOfCorners(48, 6, 1, 8, 0.3);
    for (size_t k = 0; k < 4; ++k)
        for (const bool first : {true, false}) {
            SCOPED_TRACE("operation " + std::to_string(k) + (first ? ", -0 in A" : ", -0 in B"));
            const TContour& a = first ? *negativeZeros : *other;
            const TContour& b = first ? *other : *negativeZeros;
            auto direct = NewContour();
            ASSERT_TRUE(TRingOverlay().Run(TRingOverlayOp(kAllOps[k]), a, b, kRingTol, *direct));
            const std::string text = ExactText(*direct);
            EXPECT_EQ(text, RunPath(false, kAllOps[k], a, b).result);
            EXPECT_NE(text.find(",-0x0p+0"), std::string::npos);
        }
}

// In the symmetric difference every crossing has four result edges: the
// two rings of A - B and B - A both pass it.
TEST(RingOverlay, SymmetricDifferencePassesEachCrossingTwice) {
    const auto a = RingOfCorners(9, 0, 0, 10, 0.1);
    const auto b = RingOfCorners(8, 6, 1, 8, 0.3);
    auto result = NewContour();
    ASSERT_TRUE(TRingOverlay().Run(TRingOverlayOp::XDifference, *a, *b, kRingTol, *result));
    ASSERT_EQ(result->GetPartCount(), 2);
    auto both = NewContour();
    ASSERT_TRUE(TRingOverlay().Run(TRingOverlayOp::Intersection, *a, *b, kRingTol, *both));
    // The intersection's corners that are crossings (not corners of a or b)
    // stand in both rings of the symmetric difference.
    const auto isCorner = [](const TContour& c, double x, double y) {
        const TContourPart& part = *c.GetPart(0);
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            if (part.GetVertex(k).X == x && part.GetVertex(k).Y == y) return true;
        return false;
    };
    int crossings = 0;
    const TContourPart& common = *both->GetPart(0);
    for (int32_t k = 0; k < common.GetVertexCount(); ++k) {
        const double x = common.GetVertex(k).X;
        const double y = common.GetVertex(k).Y;
        if (isCorner(*a, x, y) || isCorner(*b, x, y)) continue;
        ++crossings;
        int rings = 0;
        for (int32_t i = 0; i < result->GetPartCount(); ++i) {
            const TContourPart& part = *result->GetPart(i);
            for (int32_t v = 0; v < part.GetVertexCount(); ++v)
                if (part.GetVertex(v).X == x && part.GetVertex(v).Y == y) ++rings;
        }
        EXPECT_EQ(rings, 2);
    }
    EXPECT_EQ(crossings, 2);
}

// Where the net's answer is not certain the overlay declines and the
// operations give the net's result all the same.
// A ring of n corners round (cx, cy) whose radius waves `waves` times; with
// a grid, the X of every corner is rounded to it (upright sides, corners at
// one X).
ComPtr<TContour> WavyRing(int n, int waves, double amplitude, double cx, double cy, double phase, double grid = 0) {
    std::vector<TDVertex> corners;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        const double r = 10 + amplitude * std::sin(waves * t + phase);
        TDVertex corner{cx + r * std::cos(t), cy + r * std::sin(t), 0};
        if (grid > 0) corner.X = std::round(corner.X / grid) * grid;
        if (corners.empty() || corners.back().X != corner.X || corners.back().Y != corner.Y)
            corners.push_back(corner);
    }
    return RingOf(corners);
}

// Many result rings, rings that start at a corner next to a crossing or
// between corners at one X, upright sides: the rings traced are the net's.
// One overlay serves every case in turn, larger before smaller, as the
// operations keep theirs.
TEST(RingOverlay, TracesTheNetsRingsFromEveryStart) {
    const auto manyWaves = WavyRing(400, 25, 3, 0, 0, 0);
    const auto manyWavesMoved = WavyRing(390, 23, 3, 0.9, 0.4, 1.5);
    const auto waves = WavyRing(200, 9, 1.5, 0, 0, 0);
    const auto wavesMoved = WavyRing(180, 11, 1.5, 0.7, 0.3, 0.5);
    const auto wavesUpright = WavyRing(200, 9, 1.5, 0, 0, 0, 0.25);
    const auto wavesMovedUpright = WavyRing(180, 11, 1.5, 0.7, 0.3, 0.5, 0.25);
    const struct {
        const char* name;
        const TContour& a;
        const TContour& b;
        int rings[4]; // as in GivesTheNetsResultWhereItApplies; -1 where the overlay declines
    } cases[] = {
        {"many waves", *manyWaves, *manyWavesMoved, {1, 1, 25, 50}},
        {"waves", *waves, *wavesMoved, {1, 1, 10, 20}},
        {"upright sides in A", *wavesUpright, *wavesMoved, {-1, 1, -1, -1}},
        {"upright sides in B", *waves, *wavesMovedUpright, {1, -1, -1, -1}},
    };
    TRingOverlay overlay;
    for (const auto& c : cases) {
        for (size_t k = 0; k < 4; ++k) {
            const TOp op = kAllOps[k];
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(k));
            auto direct = NewContour();
            const bool taken = overlay.Run(TRingOverlayOp(op), c.a, c.b, kRingTol, *direct);
            ASSERT_EQ(taken, c.rings[k] >= 0);
            if (!taken) continue;
            EXPECT_EQ(direct->GetPartCount(), c.rings[k]);
            auto fresh = NewContour();
            ASSERT_TRUE(TRingOverlay().Run(TRingOverlayOp(op), c.a, c.b, kRingTol, *fresh));
            EXPECT_EQ(ExactText(*direct), ExactText(*fresh));
            EXPECT_EQ(ExactText(*direct), RunPath(false, op, c.a, c.b).result);
        }
    }
}

TEST(RingOverlay, DeclinesWhereTheNetMustDecide) {
    const auto square = RingOf({{0, 0.1, 0}, {1.2, 0, 0}, {1.3, 1.1, 0}, {0.1, 1.2, 0}});
    const double near = 2 * kRingTol;
    const struct {
        const char* name;
        ComPtr<TContour> a;
        ComPtr<TContour> b;
        bool declines[4] = {true, true, true, true}; // union, intersection, difference, symmetric difference
    } cases[] = {
        {"a corner of B near an edge of A", square,
         RingOf({{0.6, 0.05 + near, 0}, {2, 0.3, 0}, {1.9, 2, 0}})},
        {"a shared corner", square, RingOf({{1.2, 0, 0}, {2, 0.3, 0}, {1.9, 2, 0}})},
        {"B a copy of A", square, RingOf({{0, 0.1, 0}, {1.2, 0, 0}, {1.3, 1.1, 0}, {0.1, 1.2, 0}})},
        {"B shifted by a few tolerances", square,
         RingOf({{0, 0.1 + 3 * kRingTol, 0}, {1.2, 3 * kRingTol, 0}, {1.3, 1.1 + 3 * kRingTol, 0},
                 {0.1, 1.2 + 3 * kRingTol, 0}})},
        // Only where they are leftmost in the result.
        {"two leftmost corners at one X", square, RingOf({{-0.5, 0.5, 0}, {0.5, -0.45, 0}, {0.6, 0.5, 0}, {-0.5, 0.8, 0}}),
         {true, false, false, true}},
        // A piece's middle at the height of a corner of the other ring (the
        // symmetric difference locates nothing).
        {"a ray through a corner", square, RingOf({{-0.5, 0.5, 0}, {0.5, -0.5, 0}, {0.6, 0.5, 0}, {-0.4, 0.8, 0}}),
         {true, true, true, false}},
        {"an arc", square, RingOf({{0.5, 0.5, 0.3}, {2, 0.3, 0}, {1.9, 2, 0}})},
        {"a hole", [] {
             auto c = RingOf({{0, 0.1, 0}, {1.2, 0, 0}, {1.3, 1.1, 0}, {0.1, 1.2, 0}});
             AddRing(*c, {{0.5, 0.5, 0}, {0.6, 0.7, 0}, {0.7, 0.5, 0}});
             return c;
         }(),
         RingOf({{0.6, 0.3, 0}, {2, 0.3, 0}, {1.9, 2, 0}})},
    };
    for (const auto& c : cases) {
        for (size_t k = 0; k < 4; ++k) {
            const TOp op = kAllOps[k];
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(k));
            auto direct = NewContour();
            EXPECT_EQ(TRingOverlay().Run(TRingOverlayOp(op), *c.a, *c.b, kRingTol, *direct), !c.declines[k]);
            EXPECT_EQ(RunPath(true, op, *c.a, *c.b).result, RunPath(false, op, *c.a, *c.b).result);
        }
    }
}

// Stopped at every question, quietly or raising, both paths leave the same
// result and the task sees the same calls.
TEST(RingOverlay, StoppingAnywhereEndsAsTheNetsRun) {
    const auto a = RingOfCorners(49, 0, 0, 10, 0.1);
    const auto b = RingOfCorners(48, 6, 1, 8, 0.3);
    for (const TOp op : kAllOps) {
        const TPathRun full = RunPath(false, op, *a, *b);
        const int questions = int(std::count(full.log.begin(), full.log.end(), '?'));
        ASSERT_GT(questions, 2);
        for (const bool raise : {false, true})
            for (int stopAt = 1; stopAt <= questions + 1; ++stopAt) {
                SCOPED_TRACE(std::to_string(int(op)) + " at " + std::to_string(stopAt) + (raise ? " raising" : ""));
                const TPathRun withNet = RunPath(false, op, *a, *b, stopAt, raise);
                const TPathRun without = RunPath(true, op, *a, *b, stopAt, raise);
                EXPECT_EQ(without.result, withNet.result);
                EXPECT_EQ(without.log, withNet.log);
                EXPECT_EQ(without.raised, withNet.raised);
            }
    }
}

TEST(RingOverlay, BucketSortKeepsTheOrderOfEqualKeys) {
    std::mt19937 random(7);
    for (const int n : {0, 1, 63, 64, 1000, 5000}) {
        std::vector<CleanRings::TKeyed> items;
        for (int i = 0; i < n; ++i) {
            // Clustered keys with repeats, and a few far out.
            const double key = i % 97 == 0 ? 1e6 * (i % 3) : std::floor(std::cos(0.001 * random()) * 300) / 7;
            items.push_back({key, i});
        }
        std::vector<CleanRings::TKeyed> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const CleanRings::TKeyed& x, const CleanRings::TKeyed& y) { return x.Key < y.Key; });
        CleanRings::SortKeyed(items);
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].Key, expected[i].Key);
            EXPECT_EQ(items[i].Index, expected[i].Index);
        }
    }
}

} // namespace
} // namespace korvo
