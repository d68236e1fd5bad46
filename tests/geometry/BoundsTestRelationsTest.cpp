/*
 * Checks a grid that sorts the ground around one contour, A, into In, Out and Border cells, so
 * that a second contour or a rectangle can be placed against A. TPrepared fills A, initializes the
 * relation from it and passes each query contour B to Test. In and Out are definite answers,
 * Border leaves the case to an exact relation, and btrUntestable reports that A or B gives nothing
 * to compare. The tests go from the choice of grid sizes, through the answers to queries, to the
 * cells themselves, which are compared with a direct check of A's edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "geometry/BoundsTestRelations.h"
#include "geometry/ContoursTestSupport.h"

namespace korvo {
namespace {

using Geomet::TDArc;
using Geomet::TDRect;
using test::AddRing;
using test::AddSquare;
using test::NewContour;

// Wanted cells per level: the first count sizes the top grid, the second the grid inside a divided
// cell. For a square A that gives 32 x 32 cells, and 3 x 3 in each divided one.
constexpr int32_t kQueryCounts[] = {1024, 10};

// A prepared relation over a contour built by fill.
struct TPrepared {
    ComPtr<Contours::TContour> A = NewContour();
    // The constructor's initializer takes precedence over this default, so a test can pass its own
    // counts.
    TBoundsTestRelation Relation{kQueryCounts};

    explicit TPrepared(const std::function<void(Contours::TContour&)>& fill,
                       std::span<const int32_t> counts = kQueryCounts)
        : Relation(counts) {
        // A must have its rings before Initialize runs, because the grid is laid over the bounds
        // and edges found then.
        fill(*A);
        Relation.Initialize(A.Get());
    }

    // Each call builds a fresh B, so one prepared relation can answer many queries without rings
    // piling up.
    int32_t Test(const std::function<void(Contours::TContour&)>& fill) {
        auto b = NewContour();
        fill(*b);
        return Relation.Test(*b);
    }
};

// Recurses through divided cells, which are matrices themselves, so f sees the undivided cells of
// every level and never a divided parent.
void ForEachLeaf(TBoundsTestRelationMatrix& matrix, const std::function<void(TBoundsTestRelationCell&)>& f) {
    for (auto e = matrix.CreateEnumerator(); !e->Eof(); e->Next()) {
        TBoundsTestRelationCell& cell = *e->Current();
        if (cell.IsDivided())
            ForEachLeaf(cell, f);
        else
            f(cell);
    }
}

void Square(Contours::TContour& c, double x, double y, double size) {
    AddSquare(c, x, y, size);
}

// A polygon of n vertices whose radius wobbles, around (cx, cy).
void Wobbly(Contours::TContour& c, int n, double cx, double cy, double radius) {
    std::vector<Geometry::TDVertex> vertices;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        // The factor stays between 0.6 and 1.4, so a radius of 50 never falls below 30 and the
        // ring keeps clear of its centre.
        const double r = radius * (1 + 0.3 * std::sin(7 * a) + 0.1 * std::cos(23 * a));
        vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    }
    AddRing(c, vertices);
}

TEST(BoundsTestRelations, LevelShapes) {
    struct Case {
        int32_t n;
        double w, h;
        int32_t rows, columns;
    } const cases[] = {
        {1024, 10, 10, 32, 32}, // square
        {10, 1, 1, 3, 3},       // 9 cells: 12 would be too many
        {10, 2, 1, 2, 5},       // 2 x 4 leaves 2 over, 2 x 5 none
        {1024, 0, 5, 2, 1},     // no width: 1 x 1, and the extra row leaves less over
        {1024, 5, 0, 2, 1},     // no height
        {1024, 1e-6, 1000, 1024, 1}, // thin: never more cells along an axis than wanted
        {0, 4, 4, 1, 1},
    };
    // For 10 cells over 2 x 1 the shape is 2 rows by 5 columns, so a cell is 0.4 wide and 0.5
    // high. A zero width or height gives a zero cell size, which the same division covers.
    for (const Case& c : cases) {
        const auto info = TBoundsTestRelationMatrixInfo::Create(c.n, c.w, c.h);
        EXPECT_EQ(info.Rows, c.rows) << c.n << " " << c.w << " " << c.h;
        EXPECT_EQ(info.Columns, c.columns) << c.n << " " << c.w << " " << c.h;
        EXPECT_DOUBLE_EQ(info.CellWidth, c.w / c.columns);
        EXPECT_DOUBLE_EQ(info.CellHeight, c.h / c.rows);
    }

    TBoundsTestRelationMatrixInfoList list;
    EXPECT_TRUE(list.Build({0, 0, 10, 10}, kQueryCounts));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(1)->Columns, 3);
    // The second level splits one top cell, not the whole bounds: 10 / 32 = 0.3125, then a third
    // of that, about 0.104.
    EXPECT_DOUBLE_EQ(list.GetItem(1)->CellWidth, 10.0 / 32 / 3);
    // Cells 1e-15 wide or high or less: no level.
    EXPECT_FALSE(list.Build({0, 0, 1e-16, 1e-16}, kQueryCounts));
    // A refused Build also drops the two levels left by the successful one before it.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Build({0, 0, 0, 5}, kQueryCounts));
    // Below 1e-8 a level is one cell, which keeps the size.
    EXPECT_TRUE(list.Build({0, 0, 1e-14, 1e-14}, kQueryCounts));
    // Splitting 1e-14 into 32 columns would give cells of about 3e-16, under the limit; one cell
    // per level keeps 1e-14, and both levels stand.
    EXPECT_EQ(list.Count(), 2);
}

TEST(BoundsTestRelations, SquareAgainstSquares) {
    TPrepared p([](auto& a) { Square(a, 0, 0, 10); });
    struct Case {
        const char* name;
        std::function<void(Contours::TContour&)> b;
        int32_t expected;
    } const cases[] = {
        {"inside", [](auto& b) { Square(b, 4, 4, 2); }, btrIn},
        {"far", [](auto& b) { Square(b, 20, 20, 2); }, btrOut},
        {"beside, within the grid's reach", [](auto& b) { Square(b, 10.5, 2, 1); }, btrOut},
        {"crossing", [](auto& b) { Square(b, 8, 8, 4); }, btrBorder},
        {"touching from outside", [](auto& b) { Square(b, 10, 2, 1); }, btrBorder},
        {"point inside", [](auto& b) { AddRing(b, {{3, 3, 0}}); }, btrIn},
        {"point on the boundary", [](auto& b) { AddRing(b, {{0, 3, 0}}); }, btrBorder},
        {"line across", [](auto& b) { AddRing(b, {{-1, 5, 0}, {11, 5, 0}}, false); }, btrBorder},
        {"ring around", [](auto& b) { Square(b, -5, -5, 20); }, btrBorder},
        {"C around, centre outside",
         [](auto& b) {
             // The C is a band 2 wide, open to the right between y = -3 and y = 13, so A's centre
             // (5, 5) lies outside it. The full square of the case before covers that centre and
             // gives Border.
             AddRing(b, {{-5, -5, 0}, {15, -5, 0}, {15, -3, 0}, {-3, -3, 0}, {-3, 13, 0}, {15, 13, 0},
                         {15, 15, 0}, {-5, 15, 0}});
         },
         btrOut},
        {"one part in, one out", [](auto& b) {
             // Alone, the first square would give In and the second Out; differing answers combine
             // to Border.
             Square(b, 4, 4, 2);
             Square(b, 20, 4, 2);
         },
         btrBorder},
        {"no bounds", [](auto&) {}, btrUntestable},
        {"parts without edges", [](auto& b) { b.NewPart(); }, btrUntestable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.Test(c.b), c.expected) << c.name;
}

// Nested rings alternate: solid from 0 to 10, a hole from 3 to 7, solid again from 4.5 to 5.5.
TEST(BoundsTestRelations, HolesAreLocatedAndFlooded) {
    TPrepared p([](auto& a) {
        Square(a, 0, 0, 10);
        Square(a, 3, 3, 4);
        Square(a, 4.5, 4.5, 1); // an island in the hole
    });
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 3.5, 3.5, 0.5); }), btrOut);
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 4.8, 4.8, 0.4); }), btrIn);
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 1, 1, 1); }), btrIn);
    // B's edges lie in In cells, but B covers the hole.
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 2, 2, 6); }), btrBorder);
    // The reverse case: B's sides at 4 and 6 run through the hole, in Out cells, but B covers the
    // island, so Out would be wrong.
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 4, 4, 2); }), btrBorder);
}

TEST(BoundsTestRelations, PartsOfAInsideBNeedTheExactRelation) {
    // B's edges all lie in Out cells around one of A's parts, while B's bounds
    // do not contain A's.
    TPrepared twoParts([](auto& a) {
        Square(a, 0, 0, 1);
        Square(a, 10, 0, 1);
    });
    EXPECT_EQ(twoParts.Test([](auto& b) { Square(b, -1, -1, 3); }), btrBorder);
    // This B spans x from 3 to 6, between the two parts. It lies within A's range of x yet covers
    // neither part, so Out is definite.
    EXPECT_EQ(twoParts.Test([](auto& b) { Square(b, 3, -1, 3); }), btrOut);

    // An annulus A inside the solid part of a holed B: the centre of A's
    // bounds lies in B's hole, yet A lies within B.
    TPrepared annulus([](auto& a) {
        Square(a, 1, 1, 8);
        Square(a, 3, 3, 4);
    });
    // B's outer sides run outside A's bounds of 1 to 9, and its hole's sides at 4 and 6 run inside
    // A's hole of 3 to 7. No edge of B meets A, so neither the edges nor the centre reveal the
    // overlap.
    EXPECT_EQ(annulus.Test([](auto& b) {
        Square(b, 0, 0, 10);
        Square(b, 4, 4, 2);
    }),
              btrBorder);
}

TEST(BoundsTestRelations, DegenerateContoursAreUntestable) {
    const std::function<void(Contours::TContour&)> shapes[] = {
        [](auto& a) { AddRing(a, {{5, 0, 0}, {5, 10, 0}}, false); },
        [](auto& a) { AddRing(a, {{0, 5, 0}, {10, 5, 0}}, false); },
        [](auto& a) { AddRing(a, {{5, 5, 0}}); },
        [](auto&) {},
    };
    // A vertical line, a horizontal line, a point and an empty contour: none has bounds with both
    // a width and a height to divide into cells.
    for (const auto& shape : shapes) {
        TPrepared p(shape);
        EXPECT_TRUE(p.Relation.NotTestable());
        EXPECT_EQ(p.Test([](auto& b) { Square(b, 4, 4, 2); }), btrUntestable);
        // Once Initialize has run, even on such a contour, a query returns btrUntestable instead
        // of raising.
        EXPECT_EQ(p.Relation.TestRect({0, 0, 1, 1}), btrUntestable);
    }
}

TEST(BoundsTestRelations, CreationAndUseBeforeInitialize) {
    EXPECT_THROW(TBoundsTestRelation{std::span<const int32_t>()}, EAssertionFailed);

    TBoundsTestRelation relation(kQueryCounts);
    auto b = NewContour();
    Square(*b, 0, 0, 1);
    // The exact text both queries must raise; it says that the matrix was not initialized because
    // Initialize was not called.
    const char* const message = "Матрица не была инициализирована, метод Initialize не был вызван";
    try {
        relation.Test(*b);
        // FAIL returns from the test, so a call that raises nothing cannot pass unnoticed.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
    try {
        relation.TestRect({0, 0, 1, 1});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(BoundsTestRelations, OneLevelNeverDivides) {
    const int32_t one[] = {1024};
    TPrepared p([](auto& a) { Wobbly(a, 200, 0, 0, 50); }, one);
    int leaves = 0;
    ForEachLeaf(p.Relation, [&](TBoundsTestRelationCell& cell) {
        ++leaves;
        EXPECT_EQ(cell.Depth(), 0);
    });
    const TBoundsTestRelationMatrixInfo& top = *p.Relation.GetInfo();
    EXPECT_EQ(leaves, top.Rows * top.Columns);
    // Rows times columns need not hit the wanted count exactly, as whole rows and columns must fit
    // the shape of the bounds.
    EXPECT_NEAR(leaves, 1024, 40);
    EXPECT_EQ(p.Test([](auto& b) { Square(b, -2, -2, 4); }), btrIn);
}

// Exactly the leaves an edge of A meets are Border; every other leaf is In or
// Out as its centre lies in A; some top cells are divided.
void CheckClassification(TPrepared& p) {
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, 1e-8);
    // Guards the check itself: with no divided top cell, the leaves below would cover a single
    // level.
    int divided = 0;
    for (auto e = p.Relation.CreateEnumerator(); !e->Eof(); e->Next())
        divided += e->Current()->IsDivided();
    EXPECT_GT(divided, 0);
    int border = 0;
    ForEachLeaf(p.Relation, [&](TBoundsTestRelationCell& cell) {
        const TDRect r = cell.GetRect();
        bool touched = false;
        Contours::TContourEdgeWalker w;
        for (bool more = w.First(*p.A, 0, 0); more && !touched; more = w.Next())
            touched = Geometry::EdgeMeetsRect(context, w.Edge, r);
        if (touched) {
            ++border;
            // ASSERT inside the lambda leaves just this call, so the remaining leaves are still
            // checked after a failure.
            ASSERT_EQ(cell.State, bcsBorder) << cell.Column << " " << cell.Row << " depth " << cell.Depth();
        } else {
            // No edge passes through this leaf, so it lies wholly on one side of A and its centre
            // answers for all of it. LocatePoint gives 1 for a point inside.
            const int32_t where = p.A->LocatePoint(r.Center(), 1e-8);
            ASSERT_EQ(cell.State, where == 1 ? bcsIn : bcsOut) << cell.Column << " " << cell.Row;
        }
    });
    EXPECT_GT(border, 0);
}

TEST(BoundsTestRelations, WaveClassifiesEveryLeafAcrossLevels) {
    TPrepared wobbly([](auto& a) { Wobbly(a, 400, 100, 200, 500); });
    CheckClassification(wobbly);

    // Arcs, a hole and a separate island.
    TPrepared arcs([](auto& a) {
        // A vertex's convexity bends the edge that arrives at it. Here the edge from (0, 0) to
        // (10, 0) becomes a half circle through (5, -5), so the ring is a half disc below the x
        // axis and the next square is a hole in it.
        AddRing(a, {{0, 0, 0}, {10, 0, 1}});
        Square(a, 4, -3, 2);
        // The bottom edge bows out of the island and the top one, with the opposite sign, into it,
        // so arcs bending both ways are classified.
        AddRing(a, {{20, -5, 0}, {24, -5, 0.5}, {24, 5, 0}, {20, 5, -0.5}});
    });
    CheckClassification(arcs);
    EXPECT_EQ(arcs.Test([](auto& b) { Square(b, 4.5, -2.5, 1); }), btrOut);
    EXPECT_EQ(arcs.Test([](auto& b) { Square(b, 21, -1, 2); }), btrIn);
    EXPECT_EQ(arcs.Test([](auto& b) { Square(b, 14, -1, 2); }), btrOut);
}

TEST(BoundsTestRelations, TestRectWithAnEdgeCountsOnlyTheCellsItMeets) {
    TPrepared p([](auto& a) { AddRing(a, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}); });
    // The triangle's hypotenuse runs from (0, 0) to (10, 10); a line below it
    // has bounds over Border cells but meets only In ones.
    const TDArc below{{3, 1}, {9, 7}, 0};
    const TDRect box = Geometry::RectFromPoints(below.P1, below.P2);
    EXPECT_EQ(p.Relation.TestRect(box), btrBorder);
    EXPECT_EQ(p.Relation.TestRect(box, &below), btrIn);
    const TDArc above{{1, 3}, {7, 9}, 0};
    // This line is y = x + 2, on the empty side of the hypotenuse, so the cells it meets are Out
    // although its box crosses the Border cells.
    EXPECT_EQ(p.Relation.TestRect(Geometry::RectFromPoints(above.P1, above.P2), &above), btrOut);
    EXPECT_EQ(p.Relation.TestRect({20, 20, 30, 30}), btrOut);
    // No cell counted at all.
    const TDArc away{{20, 20}, {30, 30}, 0};
    // The box overlaps the grid, but the edge starts at (20, 20), beyond it, so no cell is both in
    // the box and met by the edge. The answer is then Out.
    EXPECT_EQ(p.Relation.TestRect({5, 5, 30, 30}, &away), btrOut);
}

TEST(BoundsTestRelations, GridCellsAndEnumerators) {
    TPrepared p([](auto& a) { Square(a, 0, 0, 10); });
    TBoundsTestRelationGrid& grid = p.Relation.Grid();
    ASSERT_EQ(grid.Columns(), 32);
    ASSERT_EQ(grid.Rows(), 32);
    // GetCell accepts a margin one cell wide round the grid, indices -1 and 32 here, whose cells
    // read as Border. One step further raises, as the two checks after the loop show.
    for (const auto& [c, r] : {std::pair{-1, 0}, {32, 5}, {4, -1}, {4, 32}}) {
        TBoundsTestRelationCell* outside = grid.GetCell(c, r);
        EXPECT_EQ(outside->Column, c);
        EXPECT_EQ(outside->Row, r);
        EXPECT_EQ(outside->State, bcsBorder);
    }
    EXPECT_THROW(grid.GetCell(-2, 0), EAssertionFailed);
    EXPECT_THROW(grid.GetCell(0, 33), EAssertionFailed);

    const TDRect r = grid.GetCell(1, 2)->GetRect();
    EXPECT_DOUBLE_EQ(r.X1, 10.0 / 32);
    EXPECT_DOUBLE_EQ(r.Y1, 20.0 / 32);
    EXPECT_DOUBLE_EQ(r.X2, 20.0 / 32);

    // Column by column, row by row.
    auto e = p.Relation.CreateEnumerator();
    e->Next();
    EXPECT_EQ(e->Current(), grid.GetCell(0, 1));
    // One step has been taken already, so 31 more make 32, a full column of rows, and lead to the
    // top of the next column.
    for (int i = 0; i < 31; ++i)
        e->Next();
    EXPECT_EQ(e->Current(), grid.GetCell(1, 0));

    // The corner cell is touched by two sides and divided 3 x 3; sub-cells
    // the boundary misses are In or Out.
    TBoundsTestRelationCell& corner = *grid.GetCell(0, 0);
    ASSERT_TRUE(corner.IsDivided());
    EXPECT_EQ(corner.GetInfo(), p.Relation.Infos().GetItem(1));
    // Sub-cells are about 0.104 wide, so (2, 2) starts near 0.208 on both axes and misses the
    // sides at x = 0 and y = 0, which (0, 0) touches.
    EXPECT_EQ(corner.SubGrid.GetCell(2, 2)->State, bcsIn);
    EXPECT_EQ(corner.SubGrid.GetCell(0, 0)->State, bcsBorder);
    EXPECT_EQ(corner.SubGrid.GetCell(2, 2)->ParentCell(), &corner);
    EXPECT_EQ(corner.EdgeInfos.size(), 2u);
    EXPECT_EQ(grid.GetCell(5, 5)->State, bcsIn);
    EXPECT_FALSE(grid.GetCell(5, 5)->IsDivided());
}

TEST(BoundsTestRelations, InitializeAgainReplacesTheGrid) {
    TPrepared p([](auto& a) { Square(a, 0, 0, 10); });
    auto other = NewContour();
    Square(*other, 100, 100, 1);
    // p.A still holds the first square; the relation now answers for the other contour, so the
    // spot at 4 to 6 that was inside turns Out.
    p.Relation.Initialize(other.Get());
    EXPECT_EQ(p.Relation.Contour(), other.Get());
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 4, 4, 2); }), btrOut);
    EXPECT_EQ(p.Test([](auto& b) { Square(b, 100.25, 100.25, 0.5); }), btrIn);
}

} // namespace
} // namespace korvo
