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
     {{rcLineInterior, rcAreaBoundary, 4}, {rcLineInterior, rcAreaInterior, 8}, {rcLineInterior, rcExterior, 8}}},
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
    {"PointOnABoundary", {PointPart(0, 5)}, {SquarePart(0, 0, 10)}, "F0FFFF212", RelationIntersects | RelationTouches, {}},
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
     {PointPart(20, 20), PointPart(20, 20), LinePart({{0, 0, 0}, {10, 0, 0}}), LinePart({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}})},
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

TEST(SpatialRelations, PointAgainstPointComputesFourCells) {
    for (const TDPoint& at : {TDPoint{1, 1}, TDPoint{2, 1}}) {
        const TRelationClassMatrix result = Compare({PointPart(1, 1)}, {PointPart(at.X, at.Y)});
        for (int32_t a = 0; a < RelationClassCount; ++a)
            for (int32_t b = 0; b < RelationClassCount; ++b) {
                const bool computed = (a == rcPoint || a == rcExterior) && (b == rcPoint || b == rcExterior);
                EXPECT_EQ(result.R[size_t(a)][size_t(b)] == RelationCellNotComputed, !computed) << a << ", " << b;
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
    table.R[rcPoint][rcLineEnd] = 4;         // interior / boundary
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
        EXPECT_TRUE(calculator.Original().AreaEdges().Indexed() || calculator.Original().LineEdges().Indexed());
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
