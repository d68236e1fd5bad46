#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/SpatialRelations.h"
#include "geometry/WktTestSupport.h"

namespace korvo {
namespace {

using Geomet::TDPoint;

struct TPartSpec {
    bool Closed;
    std::vector<Geometry::TDVertex> Vertices;
};
using TShape = std::vector<TPartSpec>;

TPartSpec SquarePart(double x, double y, double size) {
    return {true, {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}}};
}
TPartSpec LinePart(std::vector<Geometry::TDVertex> vertices) {
    return {false, std::move(vertices)};
}
TPartSpec PointPart(double x, double y) {
    return {false, {{x, y, 0}}};
}

ComPtr<Contours::TContour> MakeShape(const TShape& shape) {
    auto contour = test::NewContour();
    for (const TPartSpec& part : shape)
        test::AddRing(*contour, part.Vertices, part.Closed);
    return contour;
}

std::string DE9IMText(const TRelationClassMatrix& table) {
    TDE9IMMatrix m;
    RelationClassMatrixToDE9IM(table, m);
    std::string text;
    for (const auto& row : m)
        for (const uint8_t cell : row)
            text += "F012T*"[cell];
    return text;
}

TRelationClassMatrix Compare(const TShape& a, const TShape& b) {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*MakeShape(a));
    TRelationClassMatrix result;
    calculator.Calculate(*MakeShape(b), result);
    return result;
}

struct TCellValue {
    int32_t A, B;
    uint8_t Value;
};

struct TMatrixCase {
    const char* Name;
    TShape A, B;
    const char* DE9IM;
    int32_t Mask;
    std::vector<TCellValue> Cells;
};

void PrintTo(const TMatrixCase& c, std::ostream* os) {
    *os << c.Name;
}

std::string Transposed(const std::string& de9im) {
    std::string t = de9im;
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            t[3 * i + j] = de9im[3 * j + i];
    return t;
}

class SpatialRelationMatrix : public testing::TestWithParam<TMatrixCase> {};

TEST_P(SpatialRelationMatrix, Compare) {
    const TMatrixCase& c = GetParam();
    const TRelationClassMatrix result = Compare(c.A, c.B);
    EXPECT_EQ(DE9IMText(result), c.DE9IM);
    EXPECT_EQ(RelationMaskOfClassMatrix(result), c.Mask);
    for (const TCellValue& cell : c.Cells)
        EXPECT_EQ(int(result.R[size_t(cell.A)][size_t(cell.B)]), int(cell.Value)) << cell.A << ", " << cell.B;
    // The other way round, the matrix is transposed.
    EXPECT_EQ(DE9IMText(Compare(c.B, c.A)), Transposed(c.DE9IM));
}

const TMatrixCase kMatrixCases[] = {
    {"SquaresSideBySide",
     {SquarePart(0, 0, 10)},
     {SquarePart(10, 0, 10)},
     "FF2F11212",
     RelationIntersects | RelationTouches,
     {{rcAreaBoundary, rcAreaBoundary, 8}, {rcAreaInterior, rcAreaInterior, RelationCellEmpty}}},
    {"SquareInside",
     {SquarePart(0, 0, 10)},
     {SquarePart(2, 2, 2)},
     "212FF1FF2",
     RelationIntersects | RelationContains,
     {{rcAreaInterior, rcAreaBoundary, 8},
      {rcAreaInterior, rcAreaInterior, 16},
      {rcExterior, rcAreaInterior, RelationCellEmpty},
      {rcExterior, rcAreaBoundary, RelationCellEmpty}}},
    {"SameSquare",
     {SquarePart(0, 0, 10)},
     {SquarePart(0, 0, 10)},
     "2FFF1FFF2",
     RelationIntersects | RelationContains | RelationWithin,
     {{rcAreaInterior, rcAreaInterior, 16}}},
    {"SquaresApart", {SquarePart(0, 0, 1)}, {SquarePart(5, 5, 1)}, "FF2FF1212", 0, {}},
    {"LineCrossingABoundaryOnce",
     {LinePart({{-5, 5, 0}, {5, 5, 0}})},
     {SquarePart(0, 0, 10)},
     "1010F0212",
     RelationIntersects,
     {{rcLineInterior, rcAreaBoundary, 4},
      {rcLineInterior, rcAreaInterior, 8},
      {rcLineInterior, rcExterior, 8}}},
    {"PointOnALine",
     {PointPart(3, 0)},
     {LinePart({{0, 0, 0}, {10, 0, 0}})},
     "0FFFFF102",
     RelationIntersects | RelationWithin,
     {{rcPoint, rcLineInterior, 4},
      {rcPoint, rcExterior, RelationCellEmpty},
      {rcExterior, rcLineInterior, 8},
      {rcExterior, rcLineEnd, 4}}},
    // A point of A at the very middle of B's edge leaves the rest of the edge outside A.
    {"PointAtTheMiddleOfALine",
     {PointPart(5, 0)},
     {LinePart({{0, 0, 0}, {10, 0, 0}})},
     "0FFFFF102",
     RelationIntersects | RelationWithin,
     {{rcExterior, rcLineInterior, 8}}},
    {"PointOnABoundary",
     {PointPart(0, 5)},
     {SquarePart(0, 0, 10)},
     "F0FFFF212",
     RelationIntersects | RelationTouches,
     {}},
    // A line's end on the other's interior touches it; the interiors do not meet.
    {"LinesMeetingInAT",
     {LinePart({{0, 0, 0}, {0, 5, 0}})},
     {LinePart({{-5, 0, 0}, {5, 0, 0}})},
     "FF10F0102",
     RelationIntersects | RelationTouches,
     {}},
    {"LineEndingOnABoundary",
     {LinePart({{-5, 5, 0}, {0, 5, 0}})},
     {SquarePart(0, 0, 10)},
     "FF1F00212",
     RelationIntersects | RelationTouches,
     {}},
    {"LineInsideEndingOnABoundary",
     {LinePart({{5, 5, 0}, {10, 5, 0}})},
     {SquarePart(0, 0, 10)},
     "1FF00F212",
     RelationIntersects | RelationWithin,
     {}},
    {"CrossingLines",
     {LinePart({{0, -5, 0}, {0, 5, 0}})},
     {LinePart({{-5, 0, 0}, {5, 0, 0}})},
     "0F1FF0102",
     RelationIntersects,
     {}},
    // Two points at one place are both points; two lines sharing both ends have none.
    {"SharedEndsAndDoublePoints",
     {PointPart(20, 20), PointPart(20, 20), LinePart({{0, 0, 0}, {10, 0, 0}}),
      LinePart({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}})},
     {SquarePart(-1, -1, 30)},
     "1FFFFF212",
     RelationIntersects | RelationWithin,
     {{rcPoint, rcAreaInterior, 4}, {rcLineEnd, rcAreaInterior, RelationCellNotComputed}}},
    // A ring whose hole lies inside A: A's interior meets B's exterior.
    {"HoleOfBInsideA",
     {SquarePart(2, 2, 6)},
     {SquarePart(0, 0, 10), SquarePart(4, 4, 2)},
     "2121FF212",
     RelationIntersects,
     {{rcAreaInterior, rcExterior, 16}}},
    {"HoleOfAInsideB",
     {SquarePart(0, 0, 10), SquarePart(4, 4, 2)},
     {SquarePart(2, 2, 6)},
     "2121F12F2",
     RelationIntersects,
     {{rcExterior, rcAreaInterior, 16}}},
    {"InsideAHole", {SquarePart(0, 0, 10), SquarePart(3, 3, 4)}, {SquarePart(4, 4, 2)}, "FF2FF1212", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpatialRelationMatrix, testing::ValuesIn(kMatrixCases),
                         [](const testing::TestParamInfo<TMatrixCase>& info) { return info.param.Name; });

// Several rings, holes, closed and self-touching lines: the standard DE-9IM
// either way round, and relation masks that agree (contains <-> within).
struct TWktCase {
    const char* Name;
    const char* A;
    const char* B;
    const char* DE9IM;
};

void PrintTo(const TWktCase& c, std::ostream* os) {
    *os << c.Name;
}

// Contains and within trade places when A and B do.
int32_t SwappedMask(int32_t mask) {
    return (mask & ~(RelationContains | RelationWithin)) | ((mask & RelationContains) ? RelationWithin : 0) |
           ((mask & RelationWithin) ? RelationContains : 0);
}

TRelationClassMatrix CompareWkt(const char* a, const char* b) {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*test::FromWkt(a));
    TRelationClassMatrix result;
    calculator.Calculate(*test::FromWkt(b), result);
    return result;
}

class SpatialRelationWkt : public testing::TestWithParam<TWktCase> {};

TEST_P(SpatialRelationWkt, BothWays) {
    const TWktCase& c = GetParam();
    const TRelationClassMatrix forward = CompareWkt(c.A, c.B);
    const TRelationClassMatrix backward = CompareWkt(c.B, c.A);
    EXPECT_EQ(DE9IMText(forward), c.DE9IM);
    EXPECT_EQ(DE9IMText(backward), Transposed(c.DE9IM));
    TDE9IMMatrix expected;
    ParseDE9IM(expected, c.DE9IM);
    EXPECT_EQ(RelationMaskOfClassMatrix(forward), RelationMaskOfMatrix(expected));
    EXPECT_EQ(RelationMaskOfClassMatrix(backward), SwappedMask(RelationMaskOfMatrix(expected)));
}

// Four squares meeting at the corners of the square (1 1, 3 3) between them.
constexpr const char* kSquaresAroundAGap = "MULTIPOLYGON(((1 -1,3 -1,3 1,1 1,1 -1)),((3 1,5 1,5 3,3 3,3 1)),"
                                           "((1 3,3 3,3 5,1 5,1 3)),((-1 1,1 1,1 3,-1 3,-1 1)))";

const TWktCase kWktCases[] = {
    {"PartOfAApartFromB", "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((5 5,6 5,6 6,5 6,5 5)))",
     "POLYGON((0 0,4 0,4 4,0 4,0 0))", "2F2111212"},
    {"HoleOfAInsideB", "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 2,1 1))",
     "POLYGON((0 0,3 0,3 3,0 3,0 0))", "2121112F2"},
    {"LinePartApartFromB", "MULTILINESTRING((0 0,1 1),(5 5,6 6))", "POLYGON((0 0,4 0,4 4,0 4,0 0))",
     "1F1000212"},
    {"BoundaryOfBInsideA", "POLYGON((0 0,4 0,4 4,0 4,0 0))",
     "POLYGON((0 0,5 0,5 5,0 5,0 0),(1 1,2 1,2 2,1 2,1 1))", "21211F212"},
    {"RingAgainstLineAlongItsBoundary", "POLYGON((0 0,1 0,1 1,0 1,0 0))", "LINESTRING(0 0,1 0,1 1,0 1,0 0)",
     "FF21FFFF2"},
    {"SameHorizontalLine", "LINESTRING(0 0,2 0)", "LINESTRING(0 0,2 0)", "1FFF0FFF2"},
    {"TipOfALineTurningBack", "LINESTRING(0 0,1 0,1 1,1 0,2 0)", "POINT(1 1)", "0F1FF0FF2"},
    {"ClosingPointOfAClosedLine", "LINESTRING(0 0,2 0)", "LINESTRING(1 0,2 1,0 1,1 0)", "0F1FF01F2"},
    {"RepeatedEndVertex", "POLYGON((0 0,2 0,2 2,0 2,0 0))", "LINESTRING(3 1,2 1,2 1)", "FF2F01102"},
    {"LineEndOnItsOwnInterior", "POINT(1 1)", "LINESTRING(1 0,1 2,0 2,1 1)", "F0FFFF102"},
    // Parts and rings that touch only at points: the exterior they enclose
    // is exterior all the same.
    {"DiamondOverSquaresMeetingAtCorners", "POLYGON((2 0,4 2,2 4,0 2,2 0))", kSquaresAroundAGap, "21210F212"},
    {"HoleAtTheShellInsideB", "POLYGON((0 0,6 0,6 6,0 6,0 0),(6 3,5 4,5 2,6 3))",
     "POLYGON((4 1,6 1,6 5,4 5,4 1))", "2121112F2"},
    {"PolygonInAHoleTouchingIt",
     "MULTIPOLYGON(((0 0,6 0,6 6,0 6,0 0),(1 1,5 1,5 5,1 5,1 1)),((3 1,5 3,3 5,1 3,3 1)))",
     "POLYGON((1 1,5 1,5 5,1 5,1 1))", "2F21112F2"},
    {"GapAmongSquares", kSquaresAroundAGap, "POLYGON((1 1,3 1,3 3,1 3,1 1))", "FF2F112F2"},
    {"LineAcrossTheGapCornerToCorner", kSquaresAroundAGap, "LINESTRING(1 1,3 3)", "FF2F011F2"},
    {"PointInTheGap", kSquaresAroundAGap, "POINT(2 2)", "FF2FF10F2"},
    {"LineThroughWhereAHoleTouchesTheShell", "POLYGON((0 0,6 0,6 6,0 6,0 0),(0 3,2 1,2 5,0 3))",
     "LINESTRING(1 3,0 3,-1 3)", "FF20F1102"},
    // A line's end is its boundary wherever its own interior passes too (mod 2
    // over all line ends).
    {"LineEndOnItsOwnPath", "LINESTRING(20 110,200 110)",
     "LINESTRING(200 200,20 20,200 20,110 110,20 200,110 200,110 110)", "F01FF0102"},
    {"LineEndInsideItsOwnEdge", "POLYGON((2 0,4 0,4 4,2 4,2 0))", "LINESTRING(3 2,0 2,1 1,2 2)", "102F011F2"},
    {"LineEndWhereItRunsBackOverItself", "POLYGON((1 0,1 7,3 7,3 0,1 0))", "LINESTRING(1 1,0 1,3 1)",
     "1F2F011F2"},
    {"TwoLinesEndingAtACorner", "POLYGON((2 0,4 0,4 2,2 2,2 0))", "MULTILINESTRING((0 0,2 0),(0 1,2 0))",
     "FF20F1102"},
    {"TwoLinesEndingOnALine", "LINESTRING(2 -1,2 1)", "MULTILINESTRING((0 0,2 0),(0 1,2 0))", "0F1FF0102"},
    {"ThreeLinesEndingOnALine", "LINESTRING(2 -1,2 1)", "MULTILINESTRING((0 0,2 0),(0 1,2 0),(4 0,2 0))",
     "F01FF0102"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpatialRelationWkt, testing::ValuesIn(kWktCases),
                         [](const testing::TestParamInfo<TWktCase>& info) { return info.param.Name; });

// A side that two rings share lies inside their area: no exterior beside it,
// so neither way round does it put one interior against the other's exterior.
TEST(SpatialRelations, SideTwoRingsShareHasNoExteriorBeside) {
    const char* rect = "POLYGON((0 0,2 0,2 1,0 1,0 0))";
    const char* halves = "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((1 0,2 0,2 1,1 1,1 0)))";
    for (const auto& [a, b] : {std::pair{rect, halves}, std::pair{halves, rect}}) {
        const std::string m = DE9IMText(CompareWkt(a, b));
        SCOPED_TRACE(m);
        EXPECT_EQ(m[2], 'F');
        EXPECT_EQ(m[6], 'F');
    }
}

// Random small shapes on a grid: rectangles with and without holes, several
// of them apart, and lines of several parts that cross, touch, close and run
// back on themselves. Either order gives the transposed matrix, and the mask
// never says within (contains) while a sampled point of A (of B) lies
// outside the other.
class TGridShapes {
public:
    explicit TGridShapes(uint32_t seed) : random_(seed) {}

    TShape Next() {
        switch (Int(0, 2)) {
        case 0:
            return Areas();
        case 1:
            return Lines();
        default: {
            TShape mixed = Areas();
            for (const TPartSpec& part : Lines())
                mixed.push_back(part);
            return mixed;
        }
        }
    }

private:
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random_); }

    static TPartSpec Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        return {true,
                {{double(x1), double(y1), 0},
                 {double(x2), double(y1), 0},
                 {double(x2), double(y2), 0},
                 {double(x1), double(y2), 0}}};
    }

    // One or two rectangles in separate columns, each with a hole or not.
    TShape Areas() {
        TShape shape;
        const int32_t count = Int(1, 2);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t left = count == 1 ? 0 : 4 * k;
            const int32_t width = count == 1 ? 7 : 3;
            const int32_t x1 = left + Int(0, width - 2);
            const int32_t x2 = Int(x1 + 1, left + width);
            const int32_t y1 = Int(0, 5);
            const int32_t y2 = Int(y1 + 1, 7);
            shape.push_back(Rect(x1, y1, x2, y2));
            if (x2 - x1 >= 3 && y2 - y1 >= 3 && Int(0, 1) == 1) {
                const int32_t hx = Int(x1 + 1, x2 - 2);
                const int32_t hy = Int(y1 + 1, y2 - 2);
                shape.push_back(Rect(hx, hy, Int(hx + 1, x2 - 1), Int(hy + 1, y2 - 1)));
            }
        }
        return shape;
    }

    TShape Lines() {
        TShape shape;
        const int32_t count = Int(1, 2);
        for (int32_t k = 0; k < count; ++k) {
            TPartSpec line{false, {}};
            const int32_t vertices = Int(2, 4);
            while (int32_t(line.Vertices.size()) < vertices) {
                const Geometry::TDVertex v{double(Int(0, 7)), double(Int(0, 7)), 0};
                if (!line.Vertices.empty() && line.Vertices.back().X == v.X && line.Vertices.back().Y == v.Y)
                    continue;
                line.Vertices.push_back(v);
            }
            if (Int(0, 3) == 0) line.Vertices.push_back(line.Vertices.front()); // closed
            shape.push_back(line);
        }
        return shape;
    }

    std::mt19937 random_;
};

// Points of the shape: its vertices, points along its edges, and lattice
// points inside its areas.
std::vector<TDPoint> SamplePoints(const TShape& shape, const Contours::TContour& contour) {
    std::vector<TDPoint> points;
    bool area = false;
    for (const TPartSpec& part : shape) {
        area = area || part.Closed;
        const size_t n = part.Vertices.size();
        for (size_t i = 0; i < n; ++i) {
            const Geometry::TDVertex& v = part.Vertices[i];
            points.push_back({v.X, v.Y});
            if (i + 1 == n && !part.Closed) break;
            const Geometry::TDVertex& w = part.Vertices[(i + 1) % n];
            for (int32_t k = 1; k < 16; ++k)
                points.push_back({v.X + (w.X - v.X) * k / 16, v.Y + (w.Y - v.Y) * k / 16});
        }
    }
    if (area)
        for (double x = 0.125; x < 8; x += 0.25)
            for (double y = 0.125; y < 8; y += 0.25)
                if (contour.LocatePoint({x, y}, RelationTolerance) == 1) points.push_back({x, y});
    return points;
}

bool SomePointOutside(const std::vector<TDPoint>& points, const Contours::TContour& other) {
    for (const TDPoint& p : points)
        if (other.LocatePoint(p, RelationTolerance) == 0) return true;
    return false;
}

std::string ShapeText(const TShape& shape) {
    std::string text;
    for (const TPartSpec& part : shape) {
        text += part.Closed ? "ring(" : "line(";
        for (const Geometry::TDVertex& v : part.Vertices)
            text += std::to_string(int(v.X)) + " " + std::to_string(int(v.Y)) + ",";
        text += ") ";
    }
    return text;
}

TEST(SpatialRelations, RandomGridShapes) {
    TGridShapes shapes(33);
    for (int32_t i = 0; i < 400; ++i) {
        const TShape a = shapes.Next();
        const TShape b = shapes.Next();
        SCOPED_TRACE("A " + ShapeText(a) + " B " + ShapeText(b));
        const auto contourA = MakeShape(a);
        const auto contourB = MakeShape(b);
        TSpatialRelationMatrixCalculator forward, backward;
        forward.SetContour(*contourA);
        backward.SetContour(*contourB);
        TRelationClassMatrix ab, ba;
        forward.Calculate(*contourB, ab);
        backward.Calculate(*contourA, ba);
        EXPECT_EQ(DE9IMText(ba), Transposed(DE9IMText(ab)));
        const int32_t mask = RelationMaskOfClassMatrix(ab);
        EXPECT_EQ(RelationMaskOfClassMatrix(ba), SwappedMask(mask));
        EXPECT_FALSE((mask & RelationWithin) && SomePointOutside(SamplePoints(a, *contourA), *contourB));
        EXPECT_FALSE((mask & RelationContains) && SomePointOutside(SamplePoints(b, *contourB), *contourA));
    }
}

// A single clean ring is prepared without the net (an empty second part
// sends the same ring through it): the same area, turned clockwise from its
// leftmost vertex, and the same cells for B on, near and across its boundary.
TEST(SpatialRelations, CleanRingAgreesWithTheNet) {
    const TPartSpec ring{true, {{0, 1, 0}, {4, 0, 0}, {10, 2, 0}, {9, 8, 0}, {5, 6, 0}, {2, 9, 0}}};
    const TShape clean{ring};
    const TShape throughNet{ring, {true, {}}};
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*MakeShape(clean));
    const Contours::TContour& area = calculator.Original().Area();
    ASSERT_EQ(area.GetPartCount(), 1);
    const std::vector<TDPoint> expected{{0, 1}, {2, 9}, {5, 6}, {9, 8}, {10, 2}, {4, 0}};
    ASSERT_EQ(area.GetPart(0)->GetVertexCount(), int32_t(expected.size()));
    for (int32_t i = 0; i < area.GetPart(0)->GetVertexCount(); ++i) {
        EXPECT_EQ(area.GetPart(0)->GetVertex(i).X, expected[size_t(i)].X) << i;
        EXPECT_EQ(area.GetPart(0)->GetVertex(i).Y, expected[size_t(i)].Y) << i;
    }
    const TShape others[] = {
        {PointPart(5, 6)},
        {PointPart(7, 1)},
        {PointPart(7, 1 + 1e-9)},
        {PointPart(7, 3)},
        {PointPart(5, 7)},
        {SquarePart(4, -1, 2)},
        {SquarePart(3, 3, 2)},
        {{true, {{5, 6, 0}, {5, 9, 0}, {7, 9, 0}}}},
        {LinePart({{-1, 5, 0}, {11, 5, 0}})},
        {LinePart({{2, 9, 0}, {5, 6, 0}, {9, 8, 0}})},
        {SquarePart(-5, -5, 20), SquarePart(1, 1, 3)},
    };
    for (const TShape& b : others) {
        SCOPED_TRACE(ShapeText(b));
        const TRelationClassMatrix viaClean = Compare(clean, b);
        const TRelationClassMatrix viaNet = Compare(throughNet, b);
        EXPECT_EQ(viaClean.R, viaNet.R);
        EXPECT_EQ(viaClean.TangentTouch, viaNet.TangentTouch);
    }
}

// A of a few clean rings (a shell with a hole beside a second shell) and
// of clean lines is prepared without the nets; an empty closed part sends
// the rings through the area net, a repeated vertex the lines through the
// line net. Both give the same area (each ring once, the hole flagged) and
// the same relation for B on, near and across every ring, inside the hole
// and along the lines.
TEST(SpatialRelations, CleanRingsAndLinesAgreeWithTheNets) {
    const TPartSpec shell{true, {{0, 0, 0}, {0, 6, 0}, {3, 6, 0}, {6, 6, 0}, {6, 0, 0}}};
    const TPartSpec hole{true, {{2, 2, 0}, {2, 4, 0}, {4, 4, 0}, {4, 2, 0}}};
    const TPartSpec second{true, {{8, 0, 0}, {8, 3, 0}, {11, 0, 0}}};
    const TPartSpec line = LinePart({{-2, 8, 0}, {4, 8, 0}, {7, 9, 0}});
    const TPartSpec lineRepeated = LinePart({{-2, 8, 0}, {4, 8, 0}, {4, 8, 0}, {7, 9, 0}});
    const TShape clean{shell, hole, second, line};
    const TShape throughNets{shell, hole, second, {true, {}}, lineRepeated};
    const TShape others[] = {
        {PointPart(3, 3)},
        {PointPart(1, 1)},
        {PointPart(2, 3)},
        {PointPart(2 + 1e-9, 3)},
        {PointPart(3, 6)},
        {PointPart(1, 8)},
        {PointPart(4, 8)},
        {SquarePart(2, 2, 2)},
        {SquarePart(2.5, 2.5, 1)},
        {SquarePart(1, 1, 4)},
        {SquarePart(4, 4, 2)},
        {SquarePart(6, 0, 2)},
        {SquarePart(5, -1, 4)},
        {SquarePart(-5, -5, 20)},
        {SquarePart(-5, -5, 20), SquarePart(-1, -1, 8)},
        {LinePart({{-1, 3, 0}, {12, 3, 0}})},
        {LinePart({{3, 5, 0}, {3, 10, 0}})},
        {LinePart({{0, 8, 0}, {4, 8, 0}})},
        {LinePart({{2, 2, 0}, {4, 2, 0}, {4, 4, 0}})},
        {{true, {{4, 8, 0}, {5, 10, 0}, {6, 7, 0}}}},
    };
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*MakeShape(clean));
    const Contours::TContour& area = calculator.Original().Area();
    ASSERT_EQ(area.GetPartCount(), 3);
    const TBooleanArray& holes = calculator.Original().Holes();
    EXPECT_FALSE(holes.GetItem(0));
    EXPECT_TRUE(holes.GetItem(1));
    EXPECT_FALSE(holes.GetItem(2));
    EXPECT_EQ(calculator.Original().LineEdges().Count(), 2);
    for (const TShape& b : others) {
        SCOPED_TRACE(ShapeText(b));
        TRelationClassMatrix viaClean;
        calculator.Calculate(*MakeShape(b), viaClean);
        const TRelationClassMatrix viaNets = Compare(throughNets, b);
        EXPECT_EQ(DE9IMText(viaClean), DE9IMText(viaNets));
        EXPECT_EQ(viaClean.TangentTouch, viaNets.TangentTouch);
        // A fresh calculator for every B: the area net is then built for the first point near a ring.
        EXPECT_EQ(DE9IMText(Compare(clean, b)), DE9IMText(viaNets));
    }
}

// Two straight clean rings are told apart, nested or crossing by one sweep
// over their edges; where anything lies near, the sweep declines. Either
// way the cells are those of the lists (an empty second part of B sends B
// through them) and of A through the net (the same for A).
TEST(SpatialRelations, RingSweepAgreesWithTheLists) {
    const TPartSpec ring{true, {{0, 1, 0}, {4, 0, 0}, {10, 2, 0}, {9, 8, 0}, {5, 6, 0}, {2, 9, 0}}};
    // Just beyond the edge (0, 1)-(4, 0), on the far side from (2, 3).
    const double away = 2e-7 / std::sqrt(17.0);
    const struct {
        const char* Name;
        TPartSpec B;
        bool BySweep;
    } cases[] = {
        {"apart", SquarePart(20, 20, 3), true},
        {"B inside A", {true, {{4, 2, 0}, {6, 2, 0}, {5, 4, 0}}}, true},
        {"A inside B", SquarePart(-5, -5, 20), true},
        {"crossing twice", SquarePart(8, 3, 4), true},
        {"crossing four times", {true, {{-1, 4, 0}, {11, 4, 0}, {11, 5, 0}, {-1, 5, 0}}}, true},
        {"a vertex on an edge", {true, {{2, 0.5, 0}, {2, -3, 0}, {-3, -3, 0}}}, false},
        {"a shared vertex", {true, {{4, 0, 0}, {6, -3, 0}, {2, -3, 0}}}, false},
        {"a spike just across an edge",
         {true, {{2 - 1e-6, 3, 0}, {2 - away, 0.5 - 4 * away, 0}, {2 + 1e-6, 3, 0}, {2, 4, 0}}},
         false},
        {"B crossing itself", {true, {{3, 3, 0}, {7, 5, 0}, {7, 3, 0}, {3, 5, 0}}}, false},
        {"B with an arc", {true, {{8, 3, 0}, {12, 3, 0.5}, {12, 7, 0}, {8, 7, 0}}}, false},
    };
    const TShape clean{ring};
    const TShape throughNet{ring, {true, {}}};
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*MakeShape(clean));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRelationClassMatrix bySweep, byLists;
        calculator.Calculate(*MakeShape({c.B}), bySweep);
        EXPECT_EQ(calculator.ByRingSweep(), c.BySweep);
        calculator.Calculate(*MakeShape({c.B, {true, {}}}), byLists);
        EXPECT_FALSE(calculator.ByRingSweep());
        const TRelationClassMatrix viaNet = Compare(throughNet, {c.B});
        EXPECT_EQ(bySweep.R, byLists.R);
        EXPECT_EQ(bySweep.TangentTouch, byLists.TangentTouch);
        EXPECT_EQ(bySweep.R, viaNet.R);
        EXPECT_EQ(bySweep.TangentTouch, viaNet.TangentTouch);
    }
    // The answers themselves, for the cases the sweep takes.
    const auto text = [&](const TPartSpec& b) { return DE9IMText(Compare(clean, {b})); };
    EXPECT_EQ(text(cases[0].B), "FF2FF1212");
    EXPECT_EQ(text(cases[1].B), "212FF1FF2");
    EXPECT_EQ(text(cases[2].B), "2FF1FF212");
    EXPECT_EQ(text(cases[3].B), "212101212");
}

// A ring of A waits for the first B: a ring sweep that answers proves it
// clean on the way, anything else settles it first, through the net where
// it is not clean. Each A is given to a fresh calculator, so that the first
// B meets it unsettled, and the cells and the area are those of A through
// the net.
TEST(SpatialRelations, RingOfAWaitsForTheFirstComparison) {
    const TPartSpec clean{true, {{0, 1, 0}, {4, 0, 0}, {10, 2, 0}, {9, 8, 0}, {5, 6, 0}, {2, 9, 0}}};
    // A vertex within the tolerance of the edge (0, 1)-(4, 0) it does not
    // join, and an edge shorter than the tolerance: the net snaps both.
    const double near = 5e-9 / std::sqrt(17.0);
    const TPartSpec vertexNearEdge{
        true, {{0, 1, 0}, {4, 0, 0}, {10, 2, 0}, {9, 8, 0}, {2 + near, 0.5 + 4 * near, 0}, {2, 9, 0}}};
    const TPartSpec shortEdge{true, {{0, 1, 0}, {4, 0, 0}, {4 + 4e-9, 3e-9, 0}, {10, 2, 0}, {9, 8, 0}}};
    const TPartSpec rings[] = {clean, vertexNearEdge, shortEdge};
    const TShape others[] = {
        {SquarePart(20, 20, 3)},
        {{true, {{4, 2, 0}, {6, 2, 0}, {5, 4, 0}}}},
        {SquarePart(-5, -5, 20)},
        {SquarePart(8, 3, 4)},
        {{true, {{2, 0.5, 0}, {2, -3, 0}, {-3, -3, 0}}}},
        {PointPart(7, 3)},
        {LinePart({{-1, 5, 0}, {11, 5, 0}})},
    };
    for (size_t i = 0; i < std::size(rings); ++i)
        for (const TShape& b : others) {
            SCOPED_TRACE(std::to_string(i) + ": " + ShapeText(b));
            TSpatialRelationMatrixCalculator lazy;
            lazy.SetContour(*MakeShape({rings[i]}));
            TRelationClassMatrix first, again;
            lazy.Calculate(*MakeShape(b), first);
            lazy.Calculate(*MakeShape(b), again);
            const TRelationClassMatrix viaNet = Compare({rings[i], {true, {}}}, b);
            EXPECT_EQ(first.R, viaNet.R);
            EXPECT_EQ(first.TangentTouch, viaNet.TangentTouch);
            EXPECT_EQ(again.R, viaNet.R);
            EXPECT_EQ(again.TangentTouch, viaNet.TangentTouch);
            // Looked at from outside, A is the one the net makes.
            TOriginalRelationContour prepared;
            prepared.Prepare(*MakeShape({rings[i], {true, {}}}));
            const Contours::TContour& area = lazy.Original().Area();
            ASSERT_EQ(area.GetPartCount(), prepared.Area().GetPartCount());
            for (int32_t k = 0; k < area.GetPartCount(); ++k) {
                ASSERT_EQ(area.GetPart(k)->GetVertexCount(), prepared.Area().GetPart(k)->GetVertexCount());
                for (int32_t v = 0; v < area.GetPart(k)->GetVertexCount(); ++v) {
                    EXPECT_EQ(area.GetPart(k)->GetVertex(v).X, prepared.Area().GetPart(k)->GetVertex(v).X);
                    EXPECT_EQ(area.GetPart(k)->GetVertex(v).Y, prepared.Area().GetPart(k)->GetVertex(v).Y);
                }
            }
            EXPECT_EQ(lazy.Original().AreaEdges().Count(), prepared.AreaEdges().Count());
            EXPECT_EQ(lazy.Original().Presence(), prepared.Presence());
        }
}

// Where the bands answer, they answer as the walk over every edge does; they
// leave points near an edge or at a vertex's height to it, and decline arcs.
TEST(SpatialRelations, RingBandsLocateAsTheRingsDo) {
    auto rings = test::NewContour();
    std::vector<Geometry::TDVertex> outer, hole;
    for (int32_t i = 0; i < 120; ++i) {
        const double a = 2 * std::numbers::pi * i / 120;
        const double r = 10 + 3 * std::sin(7 * a);
        outer.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    for (const TDPoint& p : {TDPoint{-2, -2}, TDPoint{-2, 2}, TDPoint{2, 2}, TDPoint{2, -2}})
        hole.push_back({p.X, p.Y, 0});
    test::AddRing(*rings, outer, true);
    test::AddRing(*rings, hole, true);
    Geomet::TDRect bounds;
    ASSERT_TRUE(rings->GetBounds(bounds));
    TRingBands bands;
    ASSERT_TRUE(bands.Build(*rings, bounds, 1e-7));
    int32_t answered = 0;
    for (double y = -14; y <= 14; y += 0.37)
        for (double x = -14; x <= 14; x += 0.29) {
            const int32_t where = bands.Locate({x, y});
            if (where < 0) continue;
            ++answered;
            EXPECT_EQ(where, rings->LocatePoint({x, y}, RelationTolerance)) << x << ", " << y;
        }
    EXPECT_GT(answered, 7000);
    EXPECT_EQ(bands.Locate({2, 0}), -1);
    EXPECT_EQ(bands.Locate({0, 2}), -1);
    EXPECT_EQ(bands.Locate({5, 2 + 1e-9}), -1);
    rings->GetPart(0)->SetConvexity(3, 0.5);
    EXPECT_FALSE(bands.Build(*rings, bounds, 1e-7));
    EXPECT_FALSE(bands.Built());
}

// B touching A's boundary from one side at a single point sets the
// tangent-touch flag, at a joint of B's edges or inside one of them; B
// crossing there leaves it clear.
TEST(SpatialRelations, TangentTouchFlag) {
    const TShape square{SquarePart(0, 0, 10)};
    const struct {
        const char* What;
        TShape B;
        bool Tangent;
    } cases[] = {
        {"ring corner on an edge, outside", {{true, {{5, 0, 0}, {7, -3, 0}, {3, -3, 0}}}}, true},
        {"line corner on an edge, inside", {LinePart({{3, 3, 0}, {5, 0, 0}, {7, 3, 0}})}, true},
        {"line crossing at its vertex", {LinePart({{5, -3, 0}, {5, 0, 0}, {5, 3, 0}})}, false},
        {"line crossing an edge", {LinePart({{5, -3, 0}, {5, 3, 0}})}, false},
        {"apart", {SquarePart(20, 20, 1)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Compare(square, c.B).TangentTouch, c.Tangent);
    }
}

TEST(SpatialRelations, PointAgainstPointComputesFourCells) {
    for (const TDPoint& at : {TDPoint{1, 1}, TDPoint{2, 1}}) {
        const TRelationClassMatrix result = Compare({PointPart(1, 1)}, {PointPart(at.X, at.Y)});
        for (int32_t a = 0; a < RelationClassCount; ++a)
            for (int32_t b = 0; b < RelationClassCount; ++b) {
                const bool computed = (a == rcPoint || a == rcExterior) && (b == rcPoint || b == rcExterior);
                EXPECT_EQ(result.R[size_t(a)][size_t(b)] == RelationCellNotComputed, !computed)
                    << a << ", " << b;
            }
        EXPECT_EQ(DE9IMText(result), at.X == 1 ? "0FFFFFFF2" : "FF0FFF0F2");
    }
}

TEST(SpatialRelations, CalculationsAreIndependent) {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*MakeShape({SquarePart(0, 0, 10)}));
    const auto inside = MakeShape({SquarePart(2, 2, 2)});
    const auto beside = MakeShape({SquarePart(10, 0, 10)});
    TRelationClassMatrix first, second, again;
    calculator.Calculate(*inside, first);
    calculator.Calculate(*beside, second);
    calculator.Calculate(*inside, again);
    EXPECT_EQ(first.R, again.R);
    EXPECT_EQ(DE9IMText(second), "FF2F11212");
    // A replaced.
    calculator.SetContour(*MakeShape({SquarePart(2, 2, 2)}));
    calculator.Calculate(*inside, first);
    EXPECT_EQ(DE9IMText(first), "2FFF1FFF2");

    TSpatialRelationMatrixCalculatorList list;
    list.Add(std::make_unique<TSpatialRelationMatrixCalculator>());
    EXPECT_EQ(list.Count(), 1);
}

TEST(SpatialRelations, DE9IMFromTheClassTable) {
    TRelationClassMatrix table;
    for (auto& row : table.R)
        row.fill(RelationCellNotComputed);
    table.R[rcPoint][rcLineEnd] = 4;          // interior / boundary
    table.R[rcLineInterior][rcExterior] = 12; // interior / exterior: the line bit wins
    table.R[rcExterior][rcAreaInterior] = 20; // exterior / interior: the area bit wins
    table.R[rcAreaBoundary][rcAreaBoundary] = RelationCellEmpty;
    TDE9IMMatrix m;
    RelationClassMatrixToDE9IM(table, m);
    EXPECT_EQ(m, (TDE9IMMatrix{{{0, 1, 2}, {0, 0, 0}, {3, 0, 0}}}));
}

// Contours past the lists' threshold: the quadtrees answer, and either order
// of the two contours gives the transposed matrix.
TEST(SpatialRelations, LargeContoursBothWays) {
    TPartSpec ring{true, {}};
    TPartSpec line{false, {}};
    for (int32_t i = 0; i < 400; ++i) {
        const double a = 2 * std::numbers::pi * i / 400;
        const double r = 100 + 10 * std::sin(8 * a);
        ring.Vertices.push_back({r * std::cos(a), r * std::sin(a), 0});
        line.Vertices.push_back({-150 + 0.75 * i, 30 * std::sin(a * 3), 0});
    }
    std::mt19937 random(15);
    std::uniform_real_distribution<double> at(-130, 130);
    std::set<std::string> seen;
    for (const TShape& a : {TShape{ring}, TShape{line}}) {
        TSpatialRelationMatrixCalculator calculator;
        calculator.SetContour(*MakeShape(a));
        EXPECT_TRUE(calculator.Original().AreaEdges().Indexed() ||
                    calculator.Original().LineEdges().Indexed());
        for (int32_t i = 0; i < 60; ++i) {
            const double x = at(random);
            const double y = at(random);
            const TShape b = i % 3 == 2 ? TShape{LinePart({{x, y, 0}, {x + 9, y + 4, 0}, {x + 3, y + 12, 0}})}
                                        : TShape{SquarePart(x, y, 7 + i % 5)};
            TRelationClassMatrix result;
            calculator.Calculate(*MakeShape(b), result);
            const std::string forward = DE9IMText(result);
            EXPECT_EQ(DE9IMText(Compare(b, a)), Transposed(forward)) << x << " " << y;
            seen.insert(forward);
        }
    }
    // Inside, across and outside the ring; across and apart from the line.
    for (const char* expected : {"212FF1FF2", "212101212", "FF2FF1212", "FF1FF0212"})
        EXPECT_TRUE(seen.count(expected)) << expected;
}

} // namespace
} // namespace korvo
