// The clean-ring sweep (CleanRings): the bands meet every pair of edges
// whose boxes, grown by the clearance, overlap, once each, whether the
// caller gives the box of the ends or not; and the shortcut for joined
// edges answers as the distances do.
#include "geometry/CleanRings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace korvo {
namespace {

using CleanRings::TEdge;
using Geomet::TDPoint;
using Geomet::TDRect;

constexpr double kSweepClearance = 0.01;

// n edges of random direction and length (3 to 40 clearances) about the
// unit square, on a grid of 0.01 where onGrid (equal left sides, shared
// ends).
std::vector<TEdge> RandomSweepEdges(std::mt19937_64& random, int n, bool onGrid) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<TEdge> edges;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * unit(random);
        const double length = kSweepClearance * (3 + 37 * unit(random));
        TDPoint p1{unit(random), unit(random)};
        TDPoint p2{p1.X + length * std::cos(angle), p1.Y + length * std::sin(angle)};
        if (onGrid) {
            for (TDPoint* p : {&p1, &p2})
                *p = {std::round(p->X * 100) / 100, std::round(p->Y * 100) / 100};
            if (p1.X == p2.X && p1.Y == p2.Y) p2.X += 0.05;
        }
        edges.push_back({p1, p2, 0, i});
    }
    return edges;
}

// A ring of n edges in ring order, as the relation matrix and the overlay
// sweep them: wavy (radius 40 with 9 waves of 4) or the outline of a 50 by
// 30 rectangle cut into equal edges (runs of equal left sides up its
// sides, rising and falling runs along the top and bottom).
std::vector<TEdge> RingSweepEdges(int n, bool wavy) {
    std::vector<TDPoint> points;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        if (wavy) {
            const double a = 2 * std::numbers::pi * t;
            const double r = 40 + 4 * std::sin(9 * a);
            points.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
            continue;
        }
        // Along the outline from (0, 0): up, right, down, left.
        const double d = 160 * t;
        if (d < 30)
            points.push_back({0, d});
        else if (d < 80)
            points.push_back({d - 30, 30});
        else if (d < 110)
            points.push_back({50, 110 - d});
        else
            points.push_back({160 - d, 0});
    }
    std::vector<TEdge> edges;
    for (int i = 0; i < n; ++i)
        edges.push_back({points[size_t(i)], points[size_t((i + 1) % n)], 0, i});
    return edges;
}

// The pairs whose grown boxes overlap, as the sweep tests them.
std::set<std::pair<int32_t, int32_t>> PairsOfOverlappingBoxes(const std::vector<TEdge>& edges) {
    std::set<std::pair<int32_t, int32_t>> pairs;
    const double c = kSweepClearance;
    for (const TEdge& e : edges)
        for (const TEdge& f : edges) {
            if (e.Index >= f.Index) continue;
            if (f.Left() > e.Right() + c || e.Left() > f.Right() + c) continue;
            if (f.Bottom() > e.Top() + c || e.Bottom() > f.Top() + c) continue;
            pairs.insert({e.Index, f.Index});
        }
    return pairs;
}

TDRect BoxOfEnds(const std::vector<TEdge>& edges) {
    TDRect box{edges[0].P1.X, edges[0].P1.Y, edges[0].P1.X, edges[0].P1.Y};
    for (const TEdge& e : edges)
        for (const TDPoint& p : {e.P1, e.P2}) {
            box.X1 = std::min(box.X1, p.X);
            box.Y1 = std::min(box.Y1, p.Y);
            box.X2 = std::max(box.X2, p.X);
            box.Y2 = std::max(box.Y2, p.Y);
        }
    return box;
}

// The edge sets of the sweep tests: random edges (within a band below 64
// the order by left side is a plain sort, from 64 on it goes by columns; on
// the grid many left sides are equal) and rings in ring order (long runs
// along each band, merged).
std::vector<std::vector<TEdge>> SweepEdgeSets(std::mt19937_64& random, std::initializer_list<int> counts) {
    std::vector<std::vector<TEdge>> sets;
    for (const int n : counts)
        for (const bool onGrid : {false, true})
            sets.push_back(RandomSweepEdges(random, n, onGrid));
    for (const bool wavy : {false, true})
        sets.push_back(RingSweepEdges(2000, wavy));
    return sets;
}

TEST(CleanRings, SweepMeetsEachPairOfOverlappingGrownBoxesOnce) {
    std::mt19937_64 random(34);
    for (const std::vector<TEdge>& edges : SweepEdgeSets(random, {10, 63, 64, 300, 2000}))
        for (const bool withBox : {false, true}) {
            const size_t n = edges.size();
            const TDRect box = BoxOfEnds(edges);
            std::multiset<std::pair<int32_t, int32_t>> met;
            const bool swept = CleanRings::SweepEdgePairs(
                edges, kSweepClearance,
                [&met](const TEdge& e, const TEdge& f) {
                    met.insert({std::min(e.Index, f.Index), std::max(e.Index, f.Index)});
                    return true;
                },
                withBox ? &box : nullptr);
            ASSERT_TRUE(swept);
            using TPairs = std::set<std::pair<int32_t, int32_t>>;
            const TPairs expected = PairsOfOverlappingBoxes(edges);
            EXPECT_EQ(TPairs(met.begin(), met.end()), expected) << n << " edges, box " << withBox;
            EXPECT_EQ(met.size(), expected.size()) << "a pair met twice";
        }
}

TEST(CleanRings, BandsFromTheCallersBoxAreTheBandsFromTheEdges) {
    std::mt19937_64 random(35);
    for (const std::vector<TEdge>& edges : SweepEdgeSets(random, {50, 500})) {
        const CleanRings::TEdgeBands* bands = nullptr;
        ASSERT_TRUE(CleanRings::BandEdges(edges, kSweepClearance, bands));
        const CleanRings::TEdgeBands own = *bands;
        const TDRect box = BoxOfEnds(edges);
        ASSERT_TRUE(CleanRings::BandEdges(edges, kSweepClearance, bands, &box));
        EXPECT_EQ(bands->Items, own.Items);
        EXPECT_EQ(bands->Lefts, own.Lefts);
        EXPECT_EQ(bands->Start, own.Start);
        EXPECT_EQ(bands->Bottom, own.Bottom);
        EXPECT_EQ(bands->Scale, own.Scale);
        // Each band by left side, equal left sides by edge.
        for (size_t b = 0; b + 1 < own.Start.size(); ++b)
            for (uint32_t s = own.Start[b] + 1; s < own.Start[b + 1]; ++s) {
                const TEdge& e = edges[own.Items[s - 1] & ~CleanRings::TEdgeBands::kFirstBand];
                const TEdge& f = edges[own.Items[s] & ~CleanRings::TEdgeBands::kFirstBand];
                EXPECT_TRUE(e.Left() < f.Left() || (e.Left() == f.Left() && e.Index < f.Index));
                EXPECT_EQ(own.Lefts[s], f.Left());
            }
    }
}

// Joined edges: the shortcut (near the origin) and the distances agree.
TEST(CleanRings, JoinedEdgesAnswerAsTheDistancesDo) {
    const double c = kSweepClearance;
    struct TJoint {
        double Turn;    // degrees from e's direction to f's
        double LengthE; // in clearances
        double LengthF;
        bool Clean;
    };
    const TJoint joints[] = {
        {0, 30, 30, true},       // straight on: the shortcut
        {90, 30, 30, true},      // a right angle: still the shortcut
        {90, 2.001, 2.001, true},
        {90, 1.5, 30, true},     // too short for the shortcut, clean all the same
        {91, 30, 30, true},      // past a right angle: the distances
        {179.5, 30, 30, false},  // folded back: f's far end 0.26 clearance from e
        {178, 30, 30, true},     // 1.05 clearances
        {179.5, 1.9, 1.9, false},
        {150, 1.5, 1.5, false},  // each far end 0.75 clearance from the other edge
        {120, 3, 3, true},       // each far end 2.6 clearances from the other edge
        {-90, 30, 2.001, true},
        {-179, 30, 30, false},
    };
    for (const double offset : {0.0, 1e3, 4e8, 6e13}) // in clearances; 2^46 is the limit
        for (const TJoint& joint : joints)
            for (const double heading : {0.0, 0.3, 2.0, 4.1}) {
                const TDPoint b{offset * c, -offset * c};
                const double turn = heading + joint.Turn * std::numbers::pi / 180;
                const TDPoint a{b.X - joint.LengthE * c * std::cos(heading), b.Y - joint.LengthE * c * std::sin(heading)};
                const TDPoint d{b.X + joint.LengthF * c * std::cos(turn), b.Y + joint.LengthF * c * std::sin(turn)};
                const TEdge e{a, b, 0, 4};
                const TEdge f{b, d, 0, 5};
                const bool measured = CleanRings::JoinedPairClean(e, f, c, false);
                EXPECT_EQ(measured, joint.Clean) << joint.Turn << " degrees, heading " << heading;
                EXPECT_EQ(CleanRings::JoinedPairClean(e, f, c, true), measured)
                    << joint.Turn << " degrees, heading " << heading << ", offset " << offset;
                // Either order of the pair in a ring of 9 edges.
                EXPECT_EQ(CleanRings::RingPairClean(f, e, 9, c, true), measured);
                EXPECT_EQ(CleanRings::RingPairClean(e, f, 9, c, false), measured);
            }
}

} // namespace
} // namespace korvo
