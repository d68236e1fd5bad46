// Buffer zones against what they stand for: the union of a band piece round
// every edge of the cleaned area and of the lines (straight sides, round
// caps; an arc's piece an annulus piece with the same caps) and a circle
// round every lone point, added to the area or taken from it. The pieces
// are united by the overlay here; the zone must cover the same ground
// (their symmetric difference has no area) for random rings with and
// without holes, some edges arcs, lines and lone points, outward and inward.
// Also: the winding classificator on hand-made nets.
#include "geometry/SpatialOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/Geometry.h"
#include "geometry/WktTestSupport.h"

namespace korvo {
namespace {

using Contours::TContour;
using Contours::TContourList;
using Contours::TContourPart;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geometry::TDVertex;
using test::AddRing;
using test::NewContour;

constexpr double kPi = std::numbers::pi;
constexpr double kTol = 1e-8;

// ---- The band pieces ---------------------------------------------------------------

void AddPiece(TContourList& pieces, std::initializer_list<TDVertex> ring) {
    TContourPart& part = *pieces.AddNew()->NewPart();
    for (const TDVertex& v : ring)
        part.AddVertex({v.X, v.Y}, v.Convexity);
    part.SetClosed(true);
}

TDPoint OnRay(const TDPoint& center, const TDPoint& p, double r, double radius) {
    const double f = radius / r;
    return {center.X + (p.X - center.X) * f, center.Y + (p.Y - center.Y) * f};
}

// The piece of half-width d round one edge.
void AddBandPiece(TContourList& pieces, const TDArcInfo& edge, double d, double t) {
    if (Geometry::Distance(edge.P1, edge.P2) <= t) return;
    if (Geometry::ArcIsFlat(edge, t)) {
        Geometry::TCoordSys frame;
        frame.Init(edge.P1, edge.P2);
        const double l = Geometry::Distance(edge.P1, edge.P2);
        const auto at = [&](double x, double y, double convexity) {
            return Geometry::DVertex(frame.LocalToGlobal({x, y}), convexity);
        };
        AddPiece(pieces, {at(0, d, -1), at(l, d, 0), at(l, -d, -1), at(0, -d, 0)});
        return;
    }
    const bool counterClockwise = edge.Convexity >= 0;
    const TDPoint& a = counterClockwise ? edge.P2 : edge.P1;
    const TDPoint& b = counterClockwise ? edge.P1 : edge.P2;
    const double k = std::fabs(edge.Convexity);
    const double r = std::fabs(edge.Radius);
    const TDPoint& c = edge.Center;
    const TDPoint outerA = OnRay(c, a, r, r + d);
    const TDPoint outerB = OnRay(c, b, r, r + d);
    if (r - t > d) {
        AddPiece(pieces, {Geometry::DVertex(outerA, -1), Geometry::DVertex(outerB, -k),
                          Geometry::DVertex(OnRay(c, b, r, r - d), -1), Geometry::DVertex(OnRay(c, a, r, r - d), k)});
        return;
    }
    // The caps meet where the inner circle would be.
    const double half = Geometry::Distance(a, b) / 2;
    Geometry::TCoordSys frame;
    frame.Init(a, b);
    const TDPoint q = frame.LocalToGlobal({half, -std::sqrt(std::max(0.0, d * d - half * half))});
    AddPiece(pieces, {Geometry::DVertex(outerA, Geometry::ConvexityFromCenter(q, a, outerA, true)),
                      Geometry::DVertex(outerB, -k),
                      Geometry::DVertex(q, Geometry::ConvexityFromCenter(outerB, b, q, true))});
}

// The zone as the union of the pieces, with the area added or taken away.
ComPtr<TContour> ZoneOfPieces(const TContour& source, double distance) {
    const double d = std::fabs(distance);
    TAreaOperations ops(GetNullTaskExecution(), kTol);
    auto area = NewContour();
    ops.Simplify(source, *area);
    TContourList pieces(true);
    Contours::TContourEdgeWalker walker;
    for (bool more = walker.First(*area, 0, kTol); more; more = walker.Next())
        AddBandPiece(pieces, Geometry::ArcToEdge(walker.Edge), d, kTol);
    Geometry::TDPointArray points;
    Contours::AddStartPointsOfSmallParts(source, points, kTol);
    for (int32_t i = 0; i < points.Count; ++i) {
        const TDPoint& p = points.GetItem(i);
        AddPiece(pieces, {Geometry::DVertexXY(p.X - d, p.Y, -1), Geometry::DVertexXY(p.X + d, p.Y, -1)});
    }
    Contours::TPartEdgeEnum e;
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        if (part.Closed()) continue;
        for (bool more = e.First(part, kTol); more; more = e.Next()) {
            const TDArcInfo edge = Geometry::ArcToEdge(e.Edge);
            if (std::fabs(edge.Convexity) > 1) {
                const TDPoint m = Geometry::ArcMidPoint(edge, kTol);
                AddBandPiece(pieces, Geometry::SubArcEdge(edge.P1, m, edge), d, kTol);
                AddBandPiece(pieces, Geometry::SubArcEdge(m, edge.P2, edge), d, kTol);
            } else {
                AddBandPiece(pieces, edge, d, kTol);
            }
        }
    }
    auto band = NewContour();
    ops.UnionList(pieces, *band);
    // United with or taken from the cleaned area: a source whose rings
    // overlap has its area where an odd number of them lie.
    auto zone = NewContour();
    if (distance > 0) {
        const TContour* const both[] = {band.Get(), area.Get()};
        ops.Union(both, *zone);
    } else {
        const TContour* const from[] = {area.Get()};
        const TContour* const away[] = {band.Get()};
        ops.Difference(from, away, *zone);
    }
    return zone;
}

// ---- Random shapes -------------------------------------------------------------------

class TShapes {
public:
    explicit TShapes(uint32_t seed) : random_(seed) {}

    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // A ring round (cx, cy) at radii between lo and hi, its vertices at
    // growing angles; a few edges arcs of small bulge.
    std::vector<TDVertex> Star(double cx, double cy, double lo, double hi, bool arcs) {
        const int n = Int(3, 9);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(Real(0, 2 * kPi));
        std::sort(angles.begin(), angles.end());
        std::vector<TDVertex> ring;
        for (const double a : angles) {
            const double r = Real(lo, hi);
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a), arcs && Int(0, 2) == 0 ? Real(-0.3, 0.3) : 0});
        }
        return ring;
    }

    ComPtr<TContour> Shape(bool arcs) {
        auto c = NewContour();
        const int kind = Int(0, 5);
        AddRing(*c, Star(0, 0, 5, 10, arcs));
        if (kind == 1 || kind == 4) AddRing(*c, Star(Real(-1, 1), Real(-1, 1), 1, 3, arcs));
        if (kind == 2) AddRing(*c, Star(Real(8, 20), Real(-5, 5), 2, 6, arcs));
        if (kind == 3 || kind == 4) {
            std::vector<TDVertex> line;
            for (int i = Int(2, 4); i > 0; --i)
                line.push_back({Real(-15, 15), Real(-15, 15), arcs && Int(0, 1) == 0 ? Real(-1.5, 1.5) : 0});
            AddRing(*c, line, false);
        }
        if (kind == 5) AddRing(*c, {{Real(-15, 15), Real(-15, 15), 0}}, false);
        return c;
    }

    // Rectangles and lines on a grid of whole units, so that rings share
    // sides and corners and lines run back over themselves.
    ComPtr<TContour> GridShape() {
        auto c = NewContour();
        for (int k = Int(1, 3); k > 0; --k) {
            const double x = Int(0, 6), y = Int(0, 6);
            const double x2 = x + Int(1, 4), y2 = y + Int(1, 4);
            AddRing(*c, {{x, y, 0}, {x, y2, 0}, {x2, y2, 0}, {x2, y, 0}});
        }
        if (Int(0, 2) == 0) {
            std::vector<TDVertex> line;
            for (int i = Int(2, 4); i > 0; --i)
                line.push_back({double(Int(0, 8)), double(Int(0, 8)), 0});
            AddRing(*c, line, false);
        }
        return c;
    }

private:
    std::mt19937 random_;
};

// The zone and the united pieces cover the same ground, with closed parts only.
void ExpectZoneOfPieces(const TContour& source, double distance, int k) {
    SCOPED_TRACE("case " + std::to_string(k) + ", distance " + std::to_string(distance) + ": " +
                 test::ExactText(source));
    auto zone = NewContour();
    TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(source, *zone, distance);
    const auto expected = ZoneOfPieces(source, distance);
    const TContour* const pair[] = {zone.Get(), expected.Get()};
    auto apart = NewContour();
    TSpatialOperations(GetNullTaskExecution(), kTol).XDifference(pair, *apart);
    EXPECT_NEAR(zone->GetArea(), expected->GetArea(), 1e-7 * (1 + expected->GetArea()));
    EXPECT_LT(apart->GetArea(), 1e-7 * (1 + expected->GetArea()));
    for (int32_t i = 0; i < zone->GetPartCount(); ++i)
        EXPECT_TRUE(zone->GetPart(i)->Closed());
}

TEST(BufferZone, OnAGridCoversTheUnionOfBandPieces) {
    TShapes shapes(11);
    for (int k = 0; k < 300; ++k) {
        const auto source = shapes.GridShape();
        // Off the grid's quarters: a cap that just touches a side is left
        // out (the united pieces come out as one ring through the touch).
        ExpectZoneOfPieces(*source, (k % 2 == 0 ? 1 : -1) * (0.25 * shapes.Int(1, 6) + 0.01), k);
    }
}

TEST(BufferZone, CoversTheUnionOfBandPieces) {
    TShapes shapes(99);
    for (int k = 0; k < 300; ++k) {
        const auto source = shapes.Shape(k % 2 == 1);
        ExpectZoneOfPieces(*source, (k % 4 < 2 ? 1 : -1) * shapes.Real(0.05, 4), k);
    }
}

// Rings of straight edges alone, the case the zone is built without a net
// for when the offsets cross only round the corners: rectangles with a
// hole or without, both ways, against the formulas.
TEST(BufferZone, RectanglesMatchTheFormulas) {
    const double w = 6, h = 5, d = 0.5;
    const double hole = 2; // a square hole at (2, 1.5)
    const struct {
        const char* name;
        bool withHole;
        double distance;
        double area;
        int32_t rings;
    } cases[] = {
        {"outward", false, d, w * h + 2 * d * (w + h) + kPi * d * d, 1},
        {"inward", false, -d, (w - 2 * d) * (h - 2 * d), 1},
        {"outward, the hole shrinks", true, d,
         w * h + 2 * d * (w + h) + kPi * d * d - (hole - 2 * d) * (hole - 2 * d), 2},
        {"inward, the hole grows", true, -d,
         (w - 2 * d) * (h - 2 * d) - (hole * hole + 4 * hole * d + kPi * d * d), 2},
        {"outward, the hole closes", true, 1.5, w * h + 3 * (w + h) + kPi * 1.5 * 1.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewContour();
        AddRing(*source, {{0, 0, 0}, {0, h, 0}, {w, h, 0}, {w, 0, 0}});
        if (c.withHole)
            AddRing(*source, {{2, 1.5, 0}, {2 + hole, 1.5, 0}, {2 + hole, 1.5 + hole, 0}, {2, 1.5 + hole, 0}});
        auto zone = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*source, *zone, c.distance);
        EXPECT_NEAR(zone->GetArea(), c.area, 1e-9 * c.area);
        ASSERT_EQ(zone->GetPartCount(), c.rings);
        // The outer ring clockwise (a positive signed area), the hole not.
        EXPECT_GT(zone->GetPart(0)->GetSignedArea(), 0);
        if (c.rings == 2) {
            EXPECT_LT(zone->GetPart(1)->GetSignedArea(), 0);
        }
    }
}

// A convex ring's zone outward is the ring, a strip along each side and the
// sectors at the corners: its area A + P d + pi d^2, whatever the turns,
// both ways round: needles that turn back by nearly half a circle (within
// and beyond the rounding a turn back allows) and corners that turn so
// little that the turn's cross product is subnormal. Alone the ring is
// offset without the net, with a lone point far off (its circle adds pi d^2)
// through it. A straight line, walked there and back (turning back exactly
// at its ends), is such a ring of no area.
TEST(BufferZone, ConvexRingsOfEveryTurnMatchTheFormula) {
    const double subnormal = 1e-310;
    const std::vector<std::vector<TDVertex>> rings = {
        {{0, 0, 0}, {10, 0, 0}, {0, 1e-3, 0}},
        {{0, 0, 0}, {10, 0, 0}, {0, 2e-5, 0}},
        {{0, 0, 0}, {10, 0, 0}, {0, 5e-7, 0}},
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 10 + subnormal, 0}, {0, 10, 0}},
        {{0, 0, 0}, {5, -1e-12, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
        {{1, 2, 0}, {7, -3, 0}},
    };
    for (const double d : {1.0, 0.01}) {
        for (size_t i = 0; i < rings.size(); ++i) {
            for (const int32_t variant : {0, 1, 2, 3}) {
                const bool reversed = variant % 2 == 1;
                const bool point = variant >= 2;
                SCOPED_TRACE(testing::Message() << "ring " << i << " distance " << d << " reversed " << reversed
                                                << " point " << point);
                std::vector<TDVertex> ring = rings[i];
                if (reversed) std::reverse(ring.begin(), ring.end());
                auto source = NewContour();
                const TContourPart& part = *AddRing(*source, ring, ring.size() > 2);
                const double perimeter = part.GetLength() * (ring.size() > 2 ? 1 : 2);
                const double area = part.GetArea() + perimeter * d + kPi * d * d * (point ? 2 : 1);
                if (point) AddRing(*source, {{1000, 0, 0}}, false);
                auto zone = NewContour();
                TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*source, *zone, d);
                EXPECT_NEAR(zone->GetArea(), area, 1e-9 * area);
                EXPECT_EQ(zone->GetPartCount(), point ? 2 : 1);
            }
        }
    }
}

// Wavy rings long enough that the curves' pieces deep in the band stay out
// of the net: the zone covers the pieces' ground, and it is the zone the
// whole net gives, which a lone point far off (a source with a point goes
// through the whole net) shows, its circle traced last.
TEST(BufferZone, LongRingsLeaveTheDeepPiecesOutOfTheNet) {
    const auto wave = [](int n, double cx, double cy, double r, double phase, int waves = 16) {
        std::vector<TDVertex> ring;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n;
            const double radius = r + r / 10 * std::sin(waves * a + phase);
            ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), 0});
        }
        return ring;
    };
    // Then a ring of many more waves, as far out and in as several of its
    // waves are wide: its zone against the whole net's only.
    struct TCase {
        bool Holes;
        bool Long;
        double Distance;
    };
    std::vector<TCase> cases;
    for (const bool holes : {false, true})
        for (const double distance : {2.0, 6.0, -2.0, -6.0})
            cases.push_back({holes, false, distance});
    for (const double distance : {20.0, 60.0, -20.0, -60.0})
        cases.push_back({false, true, distance});
    for (const auto& [holes, isLong, distance] : cases) {
        SCOPED_TRACE(std::string(holes ? "holes, " : "") + (isLong ? "long, " : "") + std::to_string(distance));
        auto source = NewContour();
        AddRing(*source, isLong ? wave(1000, 0, 0, 1000, 0.5, 40) : wave(400, 0, 0, 100, 0.3));
        if (holes)
            for (int j = 0; j < 3; ++j)
                AddRing(*source, wave(60, 50 * std::cos(2 * kPi * j / 3), 50 * std::sin(2 * kPi * j / 3), 15, j));
        if (!isLong) ExpectZoneOfPieces(*source, distance, holes ? 1 : 0);
        auto zone = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*source, *zone, distance);
        auto withPoint = NewContour();
        withPoint->Assign(source.Get());
        AddRing(*withPoint, {{isLong ? 5000.0 : 1000.0, 0, 0}}, false);
        auto whole = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*withPoint, *whole, distance);
        ASSERT_EQ(whole->GetPartCount(), zone->GetPartCount() + (distance > 0 ? 1 : 0));
        for (int32_t i = 0; i < zone->GetPartCount(); ++i) {
            const TContourPart& a = *zone->GetPart(i);
            const TContourPart& b = *whole->GetPart(i);
            ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
            for (int32_t k = 0; k < a.GetVertexCount(); ++k) {
                EXPECT_EQ(a.GetVertex(k).X, b.GetVertex(k).X);
                EXPECT_EQ(a.GetVertex(k).Y, b.GetVertex(k).Y);
                EXPECT_EQ(a.GetVertex(k).Convexity, b.GetVertex(k).Convexity);
            }
        }
    }
}

// Nothing to buffer, or nothing left inward of a source without area: an
// empty zone (the result is emptied).
TEST(BufferZone, WithoutAreaInwardOrWithoutPartsIsEmpty) {
    auto empty = NewContour();
    auto lines = NewContour();
    AddRing(*lines, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
    AddRing(*lines, {{20, 20, 0}}, false);
    const struct {
        const char* name;
        const TContour* source;
        double distance;
    } cases[] = {{"no parts, outward", empty.Get(), 1},
                 {"no parts, inward", empty.Get(), -1},
                 {"lines and a point, inward", lines.Get(), -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = NewContour();
        AddRing(*zone, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*c.source, *zone, c.distance);
        EXPECT_EQ(zone->GetPartCount(), 0);
    }
}

// Coordinates or a distance that are no numbers are refused as before: the
// net raises on the first edge it cannot place, with lines or without.
TEST(BufferZone, RefusesCoordinatesAndDistancesThatAreNoNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, distance;
    } cases[] = {{nan, 1}, {inf, -1}, {1, nan}, {1, inf}, {1, -inf}};
    for (const bool line : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.distance) + (line ? ", with a line" : ""));
            auto source = NewContour();
            AddRing(*source, {{0, 0, 0}, {c.x, 3, 0}, {4, 4, 0}, {4, 0, 0}});
            if (line) AddRing(*source, {{5, 5, 0}, {6, 7, 0}}, false);
            auto zone = NewContour();
            EXPECT_THROW(TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*source, *zone, c.distance),
                         Exception);
        }
    }
}

// ---- The winding classificator --------------------------------------------------------

// Rings with their orientation kept (counter-clockwise counts +1 inside)
// through a net classified by winding number.
TEST(BufferZone, WindingClassificatorKeepsWhereTheWindingNumberIsPositive) {
    const std::vector<TDVertex> ccw10{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const std::vector<TDVertex> ccwShifted{{5, 5, 0}, {15, 5, 0}, {15, 15, 0}, {5, 15, 0}};
    const std::vector<TDVertex> cwInner{{2, 2, 0}, {2, 8, 0}, {8, 8, 0}, {8, 2, 0}};
    const std::vector<TDVertex> ccwInner{{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}};
    const std::vector<TDVertex> circle{{-5, 0, 1}, {5, 0, 1}}; // counter-clockwise, radius 5
    const struct {
        const char* name;
        std::vector<std::vector<TDVertex>> rings;
        int32_t sign;
        double area;
    } cases[] = {
        {"two overlapping", {ccw10, ccwShifted}, 1, 175},
        {"a ring with one the other way inside", {ccw10, cwInner}, 1, 64},
        {"two nested the same way", {ccw10, ccwInner}, 1, 100},
        {"negative: none", {ccw10, ccwShifted}, -1, 0},
        {"negative: the inner ring the other way", {cwInner}, -1, 36},
        {"an arc ring over a square", {ccw10, circle}, 1, 100 + 25 * kPi - 25 * kPi / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto contour = NewContour();
        for (const auto& ring : c.rings)
            AddRing(*contour, ring);
        TopoNets::TTopoNet net(GetNullTaskExecution(), kTol, TopoNets::TopoNetClosedParts);
        net.AddContour(*contour);
        TWindingClassificator(net, c.sign).Classify(GetNullTaskExecution());
        auto result = NewContour();
        TAreaContourBuilderByData(net).Build(*result);
        EXPECT_NEAR(result->GetArea(), c.area, 1e-9 * (1 + c.area));
    }
}

} // namespace
} // namespace korvo
