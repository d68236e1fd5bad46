// Lines minus areas without the nets the general path builds: the union of
// clean rings built as the area net builds it, and lines split outside the
// rings by a net without the frame round them. Each case is run both ways
// and the results compared vertex for vertex, convexity signs included; so
// are splits on the separating nets the operations keep against new ones.
#include "geometry/SpatialOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Contours::TContour;
using Contours::TContourList;
using Geomet::TDRect;
using Geometry::TDVertex;
using test::AddRing;
using test::ExactText;
using test::NewContour;

constexpr double kOutsideTol = 1e-6;

using OutsidePath = std::vector<TDVertex>;

ComPtr<TContour> RingsOf(const std::vector<OutsidePath>& rings) {
    auto c = NewContour();
    for (const OutsidePath& ring : rings)
        AddRing(*c, ring, true);
    return c;
}

// The frameless split of lines by united rings against the split by the
// frame with the rings as holes (which it stands for): the same pieces.
// Returns the framed split.
ComPtr<TContour> ExpectSplitAsWithTheFrame(TAreaOperations& ops, const TContour& united, const TContour& lines) {
    const TDRect frame = GrownBounds(united, lines);
    auto cutter = NewContour();
    AddRectPart(*cutter, frame);
    cutter->AppendParts(united);
    auto framed = NewContour();
    ops.SplitByContour(&lines, nullptr, *cutter, *framed, true);
    auto unframed = NewContour();
    ops.SplitOutsideRingsInFrame(lines, united, frame, *unframed);
    EXPECT_EQ(ExactText(*unframed), ExactText(*framed));
    return framed;
}

ComPtr<TContour> NetUnion(TAreaOperations& ops, const TContour& rings) {
    TContourList list(false);
    list.Add(const_cast<TContour*>(&rings));
    auto united = NewContour();
    ops.UnionList(list, *united);
    return united;
}

// Clockwise by the builder's sign (positive area), and the same ring the
// other way round.
const OutsidePath kOuter = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
const OutsidePath kOuterBack = {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
const OutsidePath kHole = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
const OutsidePath kHoleBack = {{6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4, 0}};
const OutsidePath kIsland = {{4.5, 4.5, 0}, {4.5, 5.5, 0}, {5.5, 5.5, 0}, {5.5, 4.5, 0}};
const OutsidePath kBeside = {{12, 1, 0}, {13, 4, 0}, {15, 2, 0}};
const OutsidePath kStar = {{20, 5, 0}, {23, 6, 0}, {24, 9, 0}, {25, 6, 0}, {28, 5, 0}, {25, 4, 0}, {24, 1, 0}, {23, 4, 0}};

TEST(LinesOutsideRings, CleanRingsAreUnitedAsTheNetUnitesThem) {
    const std::vector<std::vector<OutsidePath>> cases = {
        {kOuter},
        {kOuterBack},
        {kOuter, kHole},
        {kOuter, kHoleBack},
        {kOuterBack, kHole},
        {kOuter, kHole, kIsland},
        {kHole, kOuter},
        {kBeside, kOuter},
        {kStar},
        {kOuter, kStar, kBeside},
    };
    TAreaOperations ops(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto rings = RingsOf(cases[i]);
        auto united = NewContour();
        ASSERT_TRUE(ops.UniteCleanRings(*rings, *united));
        EXPECT_EQ(ExactText(*united), ExactText(*NetUnion(ops, *rings)));
    }
}

TEST(LinesOutsideRings, RingsTheNetWouldChangeAreLeftToIt) {
    const OutsidePath touching = {{10, 10, 0}, {10, 12, 0}, {12, 12, 0}, {12, 10, 0}};
    const OutsidePath nearEdge = {{10 + 2 * kOutsideTol, 3, 0}, {12, 4, 0}, {12, 2, 0}};
    const OutsidePath crossing = {{8, 8, 0}, {8, 12, 0}, {12, 12, 0}, {12, 8, 0}};
    const OutsidePath bulging = {{0, 0, 0}, {0, 10, 0.5}, {10, 10, 0}, {10, 0, 0}};
    const std::vector<std::vector<OutsidePath>> cases = {
        {kOuter, touching}, {kOuter, nearEdge}, {kOuter, crossing}, {bulging}};
    TAreaOperations ops(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto united = NewContour();
        EXPECT_FALSE(ops.UniteCleanRings(*RingsOf(cases[i]), *united));
        EXPECT_EQ(united->GetPartCount(), 0);
    }
}

// The operations keep their separating nets from split to split: each
// split on them gives what it gives on new operations, whatever the splits
// before left in the nets' trees (zigzags that split the trees, near and
// across the default root's middle lines, in an order that grows and
// shrinks them).
TEST(LinesOutsideRings, KeptSplitNetsGiveWhatNewNetsGive) {
    struct TKeptNetCase {
        int Edges;
        double By;
    };
    const std::vector<TKeptNetCase> cases = {{30, 44995}, {10, 0},  {28, 44995}, {12, 44995}, {30, 0},
                                             {26, 44995}, {8, 44995}, {30, 44995}, {30, 5e6},   {10, 0},
                                             {30, 5e6},   {24, 5e6}, {30, 1e5}};
    TAreaOperations kept(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const double by = cases[i].By;
        OutsidePath zigzag;
        for (int k = 0; k <= cases[i].Edges; ++k)
            zigzag.push_back({by - 1 + 0.25 * k, by + (k % 2 == 0 ? 2.0 : 3.0), 0});
        const auto rings = RingsOf({{{by, by, 0}, {by, by + 10, 0}, {by + 10, by + 10, 0}, {by + 10, by, 0}},
                                    {{by + 4, by + 4, 0}, {by + 4, by + 6, 0}, {by + 6, by + 6, 0}, {by + 6, by + 4, 0}}});
        auto lines = NewContour();
        AddRing(*lines, zigzag, false);
        AddRing(*lines, {{by + 5, by + 12, 0}, {by + 5, by + 5, 0}}, false);
        auto united = NewContour();
        ASSERT_TRUE(kept.UniteCleanRings(*rings, *united));
        const TDRect frame = GrownBounds(*united, *lines);
        auto cutter = NewContour();
        AddRectPart(*cutter, frame);
        cutter->AppendParts(*united);

        TAreaOperations fresh(GetNullTaskExecution(), kOutsideTol);
        auto keptFramed = NewContour();
        auto freshFramed = NewContour();
        kept.SplitByContour(lines.Get(), nullptr, *cutter, *keptFramed, true);
        fresh.SplitByContour(lines.Get(), nullptr, *cutter, *freshFramed, true);
        EXPECT_EQ(ExactText(*keptFramed), ExactText(*freshFramed));
        EXPECT_GT(keptFramed->GetPartCount(), 0);

        TAreaOperations freshAgain(GetNullTaskExecution(), kOutsideTol);
        auto keptUnframed = NewContour();
        auto freshUnframed = NewContour();
        kept.SplitOutsideRingsInFrame(*lines, *united, frame, *keptUnframed);
        freshAgain.SplitOutsideRingsInFrame(*lines, *united, frame, *freshUnframed);
        EXPECT_EQ(ExactText(*keptUnframed), ExactText(*freshUnframed));
        EXPECT_EQ(ExactText(*keptUnframed), ExactText(*keptFramed));
    }
}

// Two pairs of lines and a ring, one near the origin and one far beyond the
// trees' default root, whose lines cross themselves and the ring often: their
// mixed operations, one after the other on the same operations, give what
// each gives on new operations (a split net that kept the bounds of what it
// held last for its root orders the cuts of the far pair otherwise).
TEST(LinesOutsideRings, KeptSplitNetsForgetTheLastPlace) {
    const std::vector<OutsidePath> nearLines = {
        {{0x1.4b851eb851eb8p+1, 0x1.1c28f779d9f6cp+0, 0}, {0x1.465db8dfbf467p+0, 0x1.5a7396921d7f3p+0, 0},
         {0x1.db00290a7847dp-1, 0x1.6edadda2dc112p+1, 0}, {0x1.3a51f1e84e3c1p+1, 0x1.3a25ae8d3f6afp+1, 0}},
        {{0x1.1c28f5c28f5c2p+0, 0x1.d99999999999ap+0, 0}}};
    const OutsidePath nearRing = {{0x1.1c28f5c28f5c2p+1, 0x1.7ae147ae147aep-1, 0},
                                  {0x1.4b851eb851eb8p+1, 0x1.7ae147ae147aep-1, 0},
                                  {0x1.4b851eb851eb8p+1, 0x1.7ae147ae147aep-2, 0},
                                  {0x1.1c28f5c28f5c2p+1, 0x1.7ae147ae147aep-2, 0}};
    const std::vector<OutsidePath> farLines = {
        {{0x1.3176a9c6f6999p+22, 0x1.313f575076f3cp+22, 0}, {0x1.316b8p+22, 0x1.312dp+22, 0},
         {0x1.31333e82bc5b9p+22, 0x1.3160c5bc8cb4ap+22, 0}, {0x1.313cap+22, 0x1.317b2p+22, 0},
         {0x1.319decdc78d96p+22, 0x1.317651c2e07c2p+22, 0}, {0x1.31704d9719d2cp+22, 0x1.315c32b2f50afp+22, 0},
         {0x1.3187bfef83cf1p+22, 0x1.318ad9fcbed16p+22, 0}, {0x1.318c67753497ap+22, 0x1.31593e0d0a95ep+22, 0},
         {0x1.31a59ae1af32dp+22, 0x1.316282eb08442p+22, 0}, {0x1.319a6p+22, 0x1.313c9fffffe2ep+22, 0},
         {0x1.314aa0dcfcdd8p+22, 0x1.31600460b37fcp+22, 0}},
        {{0x1.317a24a3283d6p+22, 0x1.312d5bd9b378bp+22, 0}, {0x1.318acp+22, 0x1.319a6p+22, 0},
         {0x1.312efa479b1a7p+22, 0x1.317aeb8614639p+22, 0}, {0x1.3135c29b9b5cbp+22, 0x1.3171ea65e6176p+22, 0},
         {0x1.31aap+22, 0x1.318acp+22, 0}, {0x1.316c87ebd4367p+22, 0x1.3149cb9c17764p+22, 0},
         {0x1.313c88abb96bep+22, 0x1.3185f0cace8bdp+22, 0}, {0x1.316b8p+22, 0x1.312cffffffd57p+22, 0},
         {0x1.319640fd1471fp+22, 0x1.31721a4d9af89p+22, 0}, {0x1.317b2p+22, 0x1.317b2p+22, 0},
         {0x1.3191143edc04ap+22, 0x1.312f54b699d7p+22, 0}, {0x1.31625d1d46b78p+22, 0x1.31799e56c1deep+22, 0}}};
    const OutsidePath farRing = {{0x1.31a33a840a41fp+22, 0x1.316b800000326p+22, 0},
                                 {0x1.318a9371c0f42p+22, 0x1.3135acc424e86p+22, 0},
                                 {0x1.3154e77645706p+22, 0x1.31445ce2e33e5p+22, 0},
                                 {0x1.312dp+22, 0x1.316b8p+22, 0},
                                 {0x1.315bep+22, 0x1.318ac0000024p+22, 0},
                                 {0x1.317e6e832f9b5p+22, 0x1.318c4a67e226dp+22, 0}};
    const auto linesOf = [](const std::vector<OutsidePath>& paths) {
        auto lines = NewContour();
        for (const OutsidePath& path : paths)
            AddRing(*lines, path, false);
        return lines;
    };
    // The five mixed operations of lines and ring, one result text each, on
    // kept operations, or with none each on new ones.
    const auto run = [](TSpatialOperations* kept, const TContour& lines, const TContour& ring) {
        std::vector<std::string> texts;
        const TContour* pair[] = {&lines, &ring};
        const TContour* back[] = {&ring, &lines};
        for (int op = 0; op < 5; ++op) {
            std::optional<TSpatialOperations> fresh;
            TSpatialOperations& ops = kept ? *kept : fresh.emplace(GetNullTaskExecution(), kOutsideTol);
            auto result = NewContour();
            switch (op) {
            case 0:
                ops.Intersection(pair, *result);
                break;
            case 1:
                ops.Difference({pair, 1}, {pair + 1, 1}, *result);
                break;
            case 2:
                ops.Union(pair, *result);
                break;
            case 3:
                ops.XDifference(pair, *result);
                break;
            default:
                ops.Difference({back, 1}, {back + 1, 1}, *result);
                break;
            }
            texts.push_back(ExactText(*result));
        }
        return texts;
    };
    const auto near = linesOf(nearLines);
    const auto far = linesOf(farLines);
    const auto nearArea = RingsOf({nearRing});
    const auto farArea = RingsOf({farRing});
    TSpatialOperations kept(GetNullTaskExecution(), kOutsideTol);
    const std::vector<std::string> nearKept = run(&kept, *near, *nearArea);
    const std::vector<std::string> farKept = run(&kept, *far, *farArea);
    const std::vector<std::string> nearAlone = run(nullptr, *near, *nearArea);
    const std::vector<std::string> farAlone = run(nullptr, *far, *farArea);
    for (size_t op = 0; op < farAlone.size(); ++op) {
        EXPECT_EQ(nearKept[op], nearAlone[op]) << op;
        EXPECT_EQ(farKept[op], farAlone[op]) << op;
    }
}

// Lines crossing the boundary, through a vertex, along an edge, through the
// hole, ending on the boundary, a lone point whose ray grazes a vertex left
// of the rings, and a zigzag long enough to send the split back to the
// frame: the split without the frame gives what the framed net gives.
TEST(LinesOutsideRings, SplitWithoutTheFrameAgreesWithTheFramedNet) {
    // Zigzags of 10 to 30 edges across the left side: the longer ones split
    // the trees with the frame (about 28 items) or without it.
    std::vector<OutsidePath> zigzags;
    for (int edges = 10; edges <= 30; edges += 2) {
        OutsidePath zigzag;
        for (int k = 0; k <= edges; ++k)
            zigzag.push_back({-1 + 0.25 * k, k % 2 == 0 ? 2.0 : 3.0, 0});
        zigzags.push_back(zigzag);
    }
    std::vector<std::vector<OutsidePath>> cases = {
        {{{-1, 8, 0}, {11, 8, 0}}},
        {{{-1, 1, 0}, {1, -1, 0}}, {{9, 11, 0}, {11, 9, 0}, {12, 12, 0}}},
        {{{-1, 0, 0}, {12, 0, 0}}, {{4, 3, 0}, {4, 7, 0}}},
        {{{2, 5, 0}, {8, 5.5, 0}}, {{5, 1, 0}, {5, 9, 0}, {7, 9, 0}, {7, 1, 0}}},
        {{{5, 12, 0}, {5, 10, 0}}, {{3, 5, 0}, {4, 5, 0}}, {{-3, 3, 0}, {0, 3, 0}, {5, 4, 0}}},
        {{{-5, 10 + 0.5 * kOutsideTol, 0}}, {{-5, 6 - 0.5 * kOutsideTol, 0}}, {{-2, 2, 0}, {3, 3, 0}}},
    };
    for (const OutsidePath& zigzag : zigzags)
        cases.push_back({zigzag});
    // Also where the trees' first middle lines run through the rings (the
    // trees' default root is centred at 45000), so that a split reorders
    // what they hold.
    const auto moved = [](const OutsidePath& path, double by) {
        OutsidePath out = path;
        for (TDVertex& v : out) {
            v.X += by;
            v.Y += by;
        }
        return out;
    };
    TAreaOperations ops(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < 2 * cases.size(); ++i) {
        SCOPED_TRACE(i);
        const double by = i < cases.size() ? 0 : 44995;
        const auto rings = RingsOf({moved(kOuter, by), moved(kHole, by)});
        auto united = NewContour();
        ASSERT_TRUE(ops.UniteCleanRings(*rings, *united));
        auto lines = NewContour();
        for (const OutsidePath& path : cases[i % cases.size()])
            AddRing(*lines, moved(path, by), false);
        EXPECT_GT(ExpectSplitAsWithTheFrame(ops, *united, *lines)->GetPartCount(), 0);
    }
}

// A ray that passes a vertex within the tolerance, where the line through the
// point misses the shallow edge at that vertex: the point left of the rings
// stays outside them, with the frame's net as without it.
TEST(LinesOutsideRings, ARayGrazingAVertexLeftOfTheRingsCountsAsWithTheFrame) {
    constexpr double tolerance = 1e-3;
    const auto rings = RingsOf({{{4000, 7999.999403, 0}, {6999.999266, 8000, 0}, {7000, 5999.998956, 0}, {4000, 6000, 0}}});
    auto lines = NewContour();
    AddRing(*lines, {{4252.093147, 5048.056471, 0}, {6000, 5000, 0}}, false);
    AddRing(*lines, {{0, 6000.000985, 0}}, false);
    TAreaOperations ops(GetNullTaskExecution(), tolerance);
    auto united = NewContour();
    ASSERT_TRUE(ops.UniteCleanRings(*rings, *united));
    const auto outside = ExpectSplitAsWithTheFrame(ops, *united, *lines);
    ASSERT_EQ(outside->GetPartCount(), 2);
    EXPECT_EQ(outside->GetPart(1)->GetVertexCount(), 1);
}

// The split that takes the united rings as clean (the net adds them apart
// from the lines) gives what the split of any rings gives: lines across,
// along, near and round the rings, far from them, long enough to send the
// split to the framed net, and all of it where the trees' first middle
// lines run through the rings.
TEST(LinesOutsideRings, CleanRingsSplitAsAnyRings) {
    OutsidePath zigzag;
    for (int k = 0; k <= 30; ++k)
        zigzag.push_back({-1 + 0.25 * k, k % 2 == 0 ? 2.0 : 3.0, 0});
    const double justOff = 10 + 5 * kOutsideTol;
    const std::vector<std::vector<OutsidePath>> cases = {
        {{{-1, 8, 0}, {11, 8, 0}}},
        {{{-1, 0, 0}, {12, 0, 0}}, {{4, 3, 0}, {4, 7, 0}}},
        {{{justOff, 2, 0}, {justOff, 8, 0}}, {{5, 5, 0}, {5, 5.5, 0}}},
        {{{-3, 12, 0}, {-3, -3, 0}, {12, -3, 0}}, {{11, 11, 0}}},
        {{{20, 20, 0}, {25, 22, 0}}, {{-8, -8, 0}}},
        {zigzag},
        {zigzag, {{12, 4, 0}, {16, 3, 0}}},
    };
    TAreaOperations ops(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < 2 * cases.size(); ++i) {
        SCOPED_TRACE(i);
        const double by = i < cases.size() ? 0 : 44995;
        std::vector<OutsidePath> rings = {kOuter, kHole, kBeside};
        for (OutsidePath& ring : rings)
            for (TDVertex& v : ring)
                v.X += by, v.Y += by;
        auto united = NewContour();
        ASSERT_TRUE(ops.UniteCleanRings(*RingsOf(rings), *united));
        auto lines = NewContour();
        for (OutsidePath path : cases[i % cases.size()]) {
            for (TDVertex& v : path)
                v.X += by, v.Y += by;
            AddRing(*lines, path, false);
        }
        const TDRect frame = GrownBounds(*united, *lines);
        auto any = NewContour();
        ops.SplitOutsideRingsInFrame(*lines, *united, frame, *any);
        auto clean = NewContour();
        ops.SplitOutsideRingsInFrame(*lines, *united, frame, *clean, true);
        EXPECT_EQ(ExactText(*clean), ExactText(*any));
        EXPECT_GT(any->GetPartCount(), 0);
    }
}

// Sharp turns, each told without the net only where the net keeps the edges
// as they are: a spike whose sides end more than four tolerances off each
// other's line, one whose sides end nearer, and sides that fold back along
// each other. The rings are united and cut lone points, the paths come back,
// as the net would have it.
TEST(LinesOutsideRings, SharpTurnsAreToldAsTheNetTellsThem) {
    const double t = kOutsideTol;
    const auto spike = [](double width) {
        return OutsidePath{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 5 + width / 2, 0}, {1, 5, 0},
                           {10, 5 - width / 2, 0}, {10, 0, 0}};
    };
    const OutsidePath folding = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 6, 0}, {1, 5, 0}, {5.5, 5.5, 0}, {10, 0, 0}};
    const struct {
        OutsidePath ring;
        bool clean;
    } rings[] = {{spike(40 * t), true}, {spike(5 * t), true}, {spike(3 * t), false}, {folding, false}};
    TAreaOperations ops(GetNullTaskExecution(), kOutsideTol);
    auto points = NewContour();
    for (const Geomet::TDPoint& p : {Geomet::TDPoint{-5, -5}, Geomet::TDPoint{5, 2}, Geomet::TDPoint{20, 5}})
        points->NewPart()->AddVertex(p, 0);
    for (size_t i = 0; i < std::size(rings); ++i) {
        SCOPED_TRACE(i);
        const auto ring = RingsOf({rings[i].ring});
        auto united = NewContour();
        EXPECT_EQ(ops.UniteCleanRings(*ring, *united), rings[i].clean);
        if (rings[i].clean) {
            EXPECT_EQ(ExactText(*united), ExactText(*NetUnion(ops, *ring)));
        }
        auto inside = NewContour();
        // The lone points keep well off every ring: only the ring's own edges decide.
        EXPECT_EQ(ops.SplitWithoutNet(*points, *ring, false, *inside), i < 2);
    }

    const struct {
        OutsidePath path;
        bool comesBack;
    } paths[] = {
        {{{10, 5 + 20 * t, 0}, {1, 5, 0}, {10, 5 - 20 * t, 0}}, true},
        {{{10, 5 + 2.5 * t, 0}, {1, 5, 0}, {10, 5 - 2.5 * t, 0}}, true},
        {{{10, 5 + 1.5 * t, 0}, {1, 5, 0}, {10, 5 - 1.5 * t, 0}}, false},
        {{{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}, false},
        {{{0, 0, 0}, {0.005, 0, 0}, {0.005, 1, 0}}, true},
        {{{1e9, 1e9, 0}, {1e9 + 10, 1e9, 0}, {1e9 + 10, 1e9 + 10, 0}}, true},
    };
    TLinearOperations lineOps(GetNullTaskExecution(), kOutsideTol);
    for (size_t i = 0; i < std::size(paths); ++i) {
        SCOPED_TRACE(i);
        auto lines = NewContour();
        AddRing(*lines, paths[i].path, false);
        EXPECT_EQ(lineOps.LinesComeBack(*lines), paths[i].comesBack);
        TContourList list(false);
        list.Add(lines.Get());
        auto united = NewContour();
        lineOps.UnionOfChangingLines(list, *united);
        if (paths[i].comesBack) {
            EXPECT_EQ(ExactText(*united), ExactText(*lines));
        }
    }
}

} // namespace
} // namespace korvo
