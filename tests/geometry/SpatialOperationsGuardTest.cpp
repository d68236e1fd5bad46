// Results of the overlay operations and the relation matrix on a seeded set
// of grid shapes (rectangles with holes, shared edges, collinear overlaps,
// lines) and on a pair of wavy rings, held against a table of the values
// they gave before the speed work: the area of the intersection, union,
// difference and symmetric difference, the length of the intersection's
// lines, and the DE-9IM matrix of A against B.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/TaskExecutions.h"
#include "geometry/ContoursTestSupport.h"
#include "geometry/SpatialOperations.h"
#include "geometry/SpatialRelations.h"

namespace korvo {
namespace {

using Contours::TContour;
using Geometry::TDVertex;

// Shapes on an 8 x 8 grid: one or two rectangles, each with a hole or not,
// and zero to two lines of two to four grid points.
class TGuardGridShapes {
public:
    explicit TGuardGridShapes(uint32_t seed) : random_(seed) {}

    ComPtr<TContour> Next() {
        ComPtr<TContour> c = test::NewContour();
        const int rectangles = Int(1, 2);
        for (int k = 0; k < rectangles; ++k) {
            const int left = rectangles == 1 ? 0 : 4 * k;
            const int width = rectangles == 1 ? 7 : 3;
            const int x1 = left + Int(0, width - 2);
            const int x2 = Int(x1 + 1, left + width);
            const int y1 = Int(0, 5);
            const int y2 = Int(y1 + 1, 7);
            Rect(*c, x1, y1, x2, y2);
            if (x2 - x1 >= 3 && y2 - y1 >= 3 && Int(0, 1) == 1) {
                const int hx = Int(x1 + 1, x2 - 2);
                const int hy = Int(y1 + 1, y2 - 2);
                // Drawn top first: the table below was recorded in that order.
                const int hy2 = Int(hy + 1, y2 - 1);
                const int hx2 = Int(hx + 1, x2 - 1);
                Rect(*c, hx, hy, hx2, hy2);
            }
        }
        const int lines = Int(0, 2);
        for (int k = 0; k < lines; ++k) {
            std::vector<TDVertex> line;
            const int vertices = Int(2, 4);
            while (int(line.size()) < vertices) {
                const TDVertex v{double(Int(0, 7)), double(Int(0, 7)), 0};
                if (!line.empty() && line.back().X == v.X && line.back().Y == v.Y) continue;
                line.push_back(v);
            }
            test::AddRing(*c, line, false);
        }
        return c;
    }

private:
    // The raw generator's output, so that the shapes do not depend on the
    // library's distributions.
    int Int(int lo, int hi) { return lo + int(random_() % uint32_t(hi - lo + 1)); }

    static void Rect(TContour& c, int x1, int y1, int x2, int y2) {
        test::AddRing(c, {{double(x1), double(y1), 0},
                          {double(x2), double(y1), 0},
                          {double(x2), double(y2), 0},
                          {double(x1), double(y2), 0}});
    }

    std::mt19937 random_;
};

ComPtr<TContour> GuardWavyRing(int vertices, double cx, double cy, double phase) {
    ComPtr<TContour> c = test::NewContour();
    std::vector<TDVertex> ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * std::numbers::pi * i / vertices;
        const double r = 1000 + 100 * std::sin(40 * a + phase);
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    }
    test::AddRing(*c, ring);
    return c;
}

struct TGuardRow {
    double Intersection, Union, Difference, XDifference, LineLength;
    const char* DE9IM;
};

TGuardRow GuardRowOf(const TContour& a, const TContour& b) {
    TSpatialOperations ops(GetNullTaskExecution(), 1e-8);
    const TContour* pair[] = {&a, &b};
    ComPtr<TContour> intersection = test::NewContour(), union_ = test::NewContour(),
                     difference = test::NewContour(), xdifference = test::NewContour();
    ops.Intersection(pair, *intersection);
    ops.Union(pair, *union_);
    ops.Difference({pair, 1}, {pair + 1, 1}, *difference);
    ops.XDifference(pair, *xdifference);
    double lineLength = 0;
    for (int32_t i = 0; i < intersection->GetPartCount(); ++i)
        if (!intersection->GetPart(i)->Closed()) lineLength += intersection->GetPart(i)->GetLength();
    return {intersection->GetArea(), union_->GetArea(), difference->GetArea(),
            xdifference->GetArea(),  lineLength,        nullptr};
}

std::string GuardDE9IM(const TContour& a, const TContour& b) {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(a);
    TRelationClassMatrix table;
    calculator.Calculate(b, table);
    TDE9IMMatrix m;
    RelationClassMatrixToDE9IM(table, m);
    std::string text;
    for (const auto& row : m)
        for (const uint8_t cell : row)
            text += "F012T*"[cell];
    return text;
}

void ExpectGuardRow(const TContour& a, const TContour& b, const TGuardRow& expected) {
    const TGuardRow got = GuardRowOf(a, b);
    const double tolerance = 1e-10 * std::max(1.0, expected.Union);
    EXPECT_NEAR(got.Intersection, expected.Intersection, tolerance);
    EXPECT_NEAR(got.Union, expected.Union, tolerance);
    EXPECT_NEAR(got.Difference, expected.Difference, tolerance);
    EXPECT_NEAR(got.XDifference, expected.XDifference, tolerance);
    EXPECT_NEAR(got.LineLength, expected.LineLength, 1e-9);
    EXPECT_EQ(GuardDE9IM(a, b), expected.DE9IM);
}

const TGuardRow kGuardGridRows[] = {
    {1, 23, 19, 22, 8.36067467587, "212001212"},
    {2, 18, 12, 16, 0, "212111212"},
    {2, 6, 3, 4, 0, "212F11212"},
    {1, 18, 16, 17, 0, "212F11212"},
    {1, 16, 11, 15, 0, "212101212"},
    {0, 16, 10, 16, 0, "FF2FF1212"},
    {3, 13, 9, 10, 3.44180107247, "212011212"},
    {2, 17, 7, 15, 3.40225835647, "212101212"},
    {2, 35, 32, 33, 3.05941170816, "212011212"},
    {0, 10, 6, 10, 3.49424495931, "112111212"},
    {0, 17, 3, 17, 0, "FF2F01212"},
    {1, 10, 1, 9, 3.16227766017, "212111212"},
    {2, 12, 3, 10, 1.04001569847, "212111212"},
    {0, 6, 4, 6, 0, "FF2FF1212"},
    {3, 21, 7, 18, 0, "212111212"},
    {8, 28, 14, 20, 0, "212111212"},
};

TEST(SpatialOperationsGuard, GridPairsKeepTheirResults) {
    TGuardGridShapes shapes(2024);
    for (const TGuardRow& expected : kGuardGridRows) {
        const ComPtr<TContour> a = shapes.Next();
        const ComPtr<TContour> b = shapes.Next();
        ExpectGuardRow(*a, *b, expected);
    }
}

TEST(SpatialOperationsGuard, WavyRingsKeepTheirResults) {
    const ComPtr<TContour> a = GuardWavyRing(1000, 0, 0, 0);
    const ComPtr<TContour> b = GuardWavyRing(1000, 37, 11, 0.5);
    ExpectGuardRow(*a, *b, {2949796.54615, 3363776.15663, 206989.80524, 413979.61048, 0, "212101212"});
}

// The mixed operations build no net for the areas (or lines) of an operand
// pair when one side has none: the full operations give nothing there.
TEST(SpatialOperationsGuard, EmptySideGivesNothing) {
    TSpatialOperations ops(GetNullTaskExecution(), 1e-8);
    TGuardGridShapes shapes(34);
    for (int i = 0; i < 40; ++i) {
        const ComPtr<TContour> shape = shapes.Next();
        const ComPtr<TContour> lines = test::NewContour(), areas = test::NewContour();
        Contours::SplitContourPartsByClosed(*shape, *lines, *areas);
        const ComPtr<TContour> empty = test::NewContour();
        ComPtr<TContour> got = test::NewContour();
        const TContour* const emptyFirst[] = {empty.Get(), areas.Get()};
        ops.AreaOps().Intersection(emptyFirst, *got);
        EXPECT_EQ(got->GetPartCount(), 0);
        const TContour* const emptySecond[] = {areas.Get(), empty.Get()};
        ops.AreaOps().Intersection(emptySecond, *got);
        EXPECT_EQ(got->GetPartCount(), 0);
        ops.AreaOps().Difference({emptyFirst, 1}, {emptyFirst + 1, 1}, *got);
        EXPECT_EQ(got->GetPartCount(), 0);
        const TContour* const noLines[] = {lines.Get(), empty.Get()};
        ops.LinearOps().IntersectionList(TContourArrayList(noLines), *got);
        EXPECT_EQ(got->GetPartCount(), 0);
    }
}

} // namespace
} // namespace korvo
