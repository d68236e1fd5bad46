// The overlay operations objects: area, line and mixed operations on whole
// contours, simplification, splitting and buffer zones. Results are checked
// by area, length and part kinds; buffer areas against exact formulas (the
// bands' caps are true arcs). Stopping is checked with an activity that
// reports termination from its n-th question on.
#include "geometry/SpatialOperations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/HoleCalculators.h"
#include "geometry/WktTestSupport.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Contours::TContour;
using Contours::TContourList;
using Geomet::TDPoint;
using Geomet::TDRect;
using Geometry::TDVertex;
using test::AddRing;
using test::AddSquare;
using test::NewContour;

constexpr double kPi = std::numbers::pi;
// The operations tests pass this tolerance, apart from one that needs a finer one. Inputs are
// placed relative to it: an offset of kTol / 2 or 1e-7 counts as on the edge, 1e-5 counts as
// beside it.
constexpr double kTol = 1e-6;

using Path = std::vector<TDVertex>;

// A single closed ring with (x, y) as its lowest corner: Square(5, 5, 10) covers 5..15 in both
// directions.
ComPtr<TContour> Square(double x, double y, double size) {
    auto c = NewContour();
    AddSquare(*c, x, y, size);
    return c;
}

// One open part. The third value of a vertex is the bulge of the edge that arrives at it, the
// tangent of a quarter of the arc's angle. It is 0 for a straight edge, 1 for a half circle, and
// positive for a counter-clockwise arc. The first vertex of an open part has no arriving edge, so
// its bulge shapes nothing.
ComPtr<TContour> Line(const Path& path) {
    auto c = NewContour();
    AddRing(*c, path, false);
    return c;
}

// A lone point is represented as an open part with one vertex, so it counts as open in Kinds and
// adds no area.
ComPtr<TContour> Point(double x, double y) {
    return Line({{x, y, 0}});
}

// How many parts of a contour are rings and how many are lines or lone points. Both start at 0, so
// a contour without parts gives 0 and 0.
struct TKindCount {
    int closed = 0;
    int open = 0;
};

// Skips closed parts, so a ring's perimeter does not mix with the length of lines. Area and open
// length can then be checked separately on one mixed result.
double OpenLength(const TContour& c) {
    double length = 0;
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        if (!c.GetPart(i)->Closed()) length += c.GetPart(i)->GetLength();
    return length;
}

TKindCount Kinds(const TContour& c) {
    TKindCount n;
    // The conditional picks one of the two counters as an lvalue, and the increment applies to the
    // one picked.
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        ++(c.GetPart(i)->Closed() ? n.closed : n.open);
    return n;
}

// Every vertex of every part lies in the half plane y <= limit (or >= limit).
bool AllBelow(const TContour& c, double limit) {
    // Only vertices are looked at, so an arc that bulges past the limit between two vertices goes
    // unnoticed; the tests use this for straight cuts. A contour without parts passes, which is
    // why the callers check the area as well.
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        for (int32_t j = 0; j < c.GetPart(i)->GetVertexCount(); ++j)
            if (c.GetPart(i)->GetVertex(j).Y > limit + kTol) return false;
    return true;
}

// The mirror of AllBelow. The tolerance widens the half plane here too, so vertices lying on the
// cut itself satisfy both functions.
bool AllAbove(const TContour& c, double limit) {
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        for (int32_t j = 0; j < c.GetPart(i)->GetVertexCount(); ++j)
            if (c.GetPart(i)->GetVertex(j).Y < limit - kTol) return false;
    return true;
}

// Counts activities and records their captions; reports termination from
// its stopAt-th question on (never for INT_MAX).
class TProbe : public TTaskActivity {
public:
    // With stopAt 1 the very first question is answered with termination. The default leaves the
    // probe as a pure counter.
    explicit TProbe(int stopAt = INT_MAX) : stopAt_(stopAt) {}
    void BeginActivity(std::string_view caption, int32_t) override {
        ++begun;
        // The caption arrives as a view, so it is copied into a string that stays valid after the
        // call returns.
        captions.emplace_back(caption);
    }
    void SetCaption(std::string_view) override {}
    void SetText(std::string_view) override {}
    void Step() override {}
    void EndActivity() override { ++ended; }
    // The count goes up before the comparison. With stopAt 3 the answers are false, false, true,
    // and they stay true from then on, as for a task that was stopped for good. After a full run,
    // asked holds the number of questions put.
    bool Terminated() override { return ++asked >= stopAt_; }

    int begun = 0;
    int ended = 0;
    int asked = 0;
    std::vector<std::string> captions;

private:
    int stopAt_;
};

// A task wired to one probe. The probe is declared first because members are initialised in
// declaration order and the task's initialiser reads probe.Get(); swapping the two would hand over
// a pointer that is not set yet.
struct TProbedTask {
    ComPtr<TProbe> probe;
    TTaskExecution task;

    // With raise set, a stop may surface as EExecutionTerminated. Without it, the operation has to
    // return early in the ordinary way.
    explicit TProbedTask(int stopAt = INT_MAX, bool raise = false)
        : probe(new TProbe(stopAt)), task(nullptr, {probe.Get()}, {}) {
        if (raise) task.SetOptions(TaskRaiseWhenTerminated);
    }
};

// ---- Area and line operations --------------------------------------------------------

TEST(OverlayOperations, AreaAndLineOperationsOfTwoOperands) {
    // Squares 10 x 10 overlapping in 5 x 5; lines of length 10 overlapping in 5.
    const auto a = Square(0, 0, 10);
    // The overlap is 5..10 in both directions, area 25. Union is 100 + 100 - 25 = 175, difference
    // 100 - 25 = 75, symmetric difference 75 + 75 = 150.
    const auto b = Square(5, 5, 10);
    const auto la = Line({{0, 0, 0}, {10, 0, 0}});
    // The lines share x = 5..10. Union is 0..15, length 15. Difference keeps 0..5, length 5.
    // Symmetric difference keeps 0..5 and 10..15, length 10.
    const auto lb = Line({{5, 0, 0}, {15, 0, 0}});
    TAreaOperations areas(GetNullTaskExecution(), kTol);
    TLinearOperations lines(GetNullTaskExecution(), kTol);
    const TContour* const areaPair[] = {a.Get(), b.Get()};
    const TContour* const linePair[] = {la.Get(), lb.Get()};
    // The same operands are offered both as arrays and as lists, so the two forms of an operation
    // can be held to the same number.
    TContourList areaList(false);
    ContourArrayToList(areaPair, areaList);
    TContourList lineList(false);
    ContourArrayToList(linePair, lineList);
    TContourList areaFirst(false), areaSecond(false), lineFirst(false), lineSecond(false);
    areaFirst.Add(a.Get());
    areaSecond.Add(b.Get());
    lineFirst.Add(la.Get());
    lineSecond.Add(lb.Get());

    // In the array forms of the differences, {areaPair, 1} is a range of one pointer starting at
    // the first operand and {areaPair + 1, 1} is one starting at the second, so one array serves
    // as both sides.
    const struct {
        const char* name;
        std::function<void(TContour&)> run;
        double area;
        double length;
    } cases[] = {
        {"area union", [&](TContour& r) { areas.Union(areaPair, r); }, 175, 0},
        {"area union list", [&](TContour& r) { areas.UnionList(areaList, r); }, 175, 0},
        {"area intersection", [&](TContour& r) { areas.Intersection(areaPair, r); }, 25, 0},
        {"area difference", [&](TContour& r) { areas.DifferenceList(areaFirst, areaSecond, r); }, 75, 0},
        {"area difference array", [&](TContour& r) { areas.Difference({areaPair, 1}, {areaPair + 1, 1}, r); }, 75, 0},
        {"area symmetric difference", [&](TContour& r) { areas.XDifferenceList(areaList, r); }, 150, 0},
        {"line union", [&](TContour& r) { lines.UnionList(lineList, r); }, 0, 15},
        {"line intersection", [&](TContour& r) { lines.IntersectionList(lineList, r); }, 0, 5},
        {"line difference", [&](TContour& r) { lines.DifferenceList(lineFirst, lineSecond, r); }, 0, 5},
        {"line difference array", [&](TContour& r) { lines.Difference({linePair, 1}, {linePair + 1, 1}, r); }, 0, 5},
        {"line symmetric difference", [&](TContour& r) { lines.XDifferenceList(lineList, r); }, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = NewContour();
        // A leftover of this square would add 1 to the area. That shows in the line cases too,
        // since they expect an area of 0.
        AddSquare(*result, 100, 100, 1); // replaced
        c.run(*result);
        EXPECT_NEAR(result->GetArea(), c.area, 1e-9);
        EXPECT_NEAR(OpenLength(*result), c.length, 1e-9);
    }
    // The operands are left as they were.
    EXPECT_EQ(a->GetPart(0)->GetVertexCount(), 4);
    // The end of the other line, (10, 0), falls inside this one. A third vertex here would mean
    // that an operation had written its cut points back into its operand.
    EXPECT_EQ(lb->GetPart(0)->GetVertexCount(), 2);
}

// The line crosses the square, so area, line and mixed operations all get a list with one operand
// of their own kind in it.
TEST(OverlayOperations, EveryOperationReportsItsCaption) {
    const auto square = Square(0, 0, 10);
    const auto line = Line({{-5, 5, 0}, {15, 5, 0}});
    TContourList list(false);
    list.Add(square.Get());
    list.Add(line.Get());
    // An operations object is bound to its task when it is constructed, so the lambdas build one
    // for the probed task they are given instead of sharing one.
    const struct {
        std::function<void(TProbedTask&, TContour&)> run;
        const char* caption;
    } cases[] = {
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).UnionList(list, r); },
         "Объединение площадных контуров"},
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).IntersectionList(list, r); },
         "Пересечение площадных контуров"},
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).XDifferenceList(list, r); },
         "Симметрическая разность площадных контуров"},
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).Simplify(*square, r); },
         "Упрощение контура"},
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).Split(*square, *line, r, r); },
         "Разделение контура"},
        {[&](TProbedTask& t, TContour& r) { TAreaOperations(t.task, kTol).BufferZone(*square, r, 1); },
         "Построение буферной зоны"},
        {[&](TProbedTask& t, TContour& r) { TLinearOperations(t.task, kTol).UnionList(list, r); },
         "Объединение линейных контуров"},
        {[&](TProbedTask& t, TContour& r) { TLinearOperations(t.task, kTol).IntersectionList(list, r); },
         "Пересечение линейных контуров"},
        {[&](TProbedTask& t, TContour& r) { TLinearOperations(t.task, kTol).DifferenceList(list, list, r); },
         "Разность линейных контуров"},
        {[&](TProbedTask& t, TContour& r) { TLinearOperations(t.task, kTol).XDifferenceList(list, r); },
         "Симметрическая разность линейных контуров"},
        {[&](TProbedTask& t, TContour& r) { TSpatialOperations(t.task, kTol).UnionList(list, r); },
         "Объединение контуров"},
        {[&](TProbedTask& t, TContour& r) { TSpatialOperations(t.task, kTol).IntersectionList(list, r); },
         "Пересечение контуров"},
        {[&](TProbedTask& t, TContour& r) { TSpatialOperations(t.task, kTol).DifferenceList(list, list, r); },
         "Разность контуров"},
        {[&](TProbedTask& t, TContour& r) { TSpatialOperations(t.task, kTol).XDifferenceList(list, r); },
         "Симметрическая разность контуров"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // A new probe for each case. Captions from an earlier case would otherwise still stand at
        // the front of the list.
        TProbedTask t;
        auto result = NewContour();
        c.run(t, *result);
        // Asserted, not merely expected, because front() on an empty vector is undefined.
        ASSERT_FALSE(t.probe->captions.empty());
        // Only the first caption is compared. An operation may open further activities inside its
        // own, and their captions follow it.
        EXPECT_EQ(t.probe->captions.front(), c.caption);
        EXPECT_EQ(t.probe->begun, t.probe->ended);
    }
}

// ---- Simplify ---------------------------------------------------------------------

TEST(OverlayOperations, SimplifyKeepsCleanedClosedPartsOnly) {
    // Simplify goes by the even-odd rule: a spot covered by an even number of rings is outside. So
    // the ring passed twice vanishes, and the self-crossing ring yields two triangles of area 1.
    // The last case gives 10: rings of area 4, 6 and 2, less twice the 1 x 1 overlap of the first
    // and the third.
    const struct {
        const char* name;
        std::vector<Path> parts; // one vertex: a lone point; closed unless marked open below
        // Runs parallel to parts: closed[i] tells how parts[i] is added. The two lists must have
        // equal lengths.
        std::vector<bool> closed;
        int rings;
        double area;
    } cases[] = {
        {"square, line and point",
         {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{20, 0, 0}, {30, 0, 0}}, {{40, 40, 0}}},
         {true, false, false},
         1,
         100},
        {"a ring passed twice", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}},
         {true, true},
         0,
         0},
        {"a self-crossing ring", {{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}}, {true}, 2, 2},
        // Three rings along y = 4: where two pass, no boundary; where all three
        // pass (1 < x < 2), the overlap of two below meets the third above.
        {"three rings along one line",
         {{{1, 3, 0}, {1, 4, 0}, {5, 4, 0}, {5, 3, 0}},
          {{0, 4, 0}, {0, 7, 0}, {2, 7, 0}, {2, 4, 0}},
          {{0, 3, 0}, {0, 4, 0}, {2, 4, 0}, {2, 3, 0}}},
         {true, true, true},
         2,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewContour();
        for (size_t i = 0; i < c.parts.size(); ++i)
            AddRing(*source, c.parts[i], c.closed[i]);
        auto result = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).Simplify(*source, *result);
        EXPECT_EQ(Kinds(*result).closed, c.rings);
        // Lines and lone points must be dropped, not passed through, so no open part may remain.
        EXPECT_EQ(Kinds(*result).open, 0);
        EXPECT_NEAR(result->GetArea(), c.area, 1e-9);
    }
}

// The path's two diagonals cross at (1, 1). The lobes are the triangles (1, 1), (2, 2), (2, 0) and
// (1, 1), (0, 2), (0, 0), each with base 2 and height 1, hence area 1.
TEST(OverlayOperations, SimplifyOfAFigureEightMakesTheCrossingAVertexOfBothLobes) {
    auto source = NewContour();
    AddRing(*source, {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}});
    TAreaOperations ops(GetNullTaskExecution(), kTol);
    ops.Simplify(*source, *source); // into itself
    // Asserted, since the loop below reads parts 0 and 1 directly.
    ASSERT_EQ(source->GetPartCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const Contours::TContourPart& lobe = *source->GetPart(i);
        EXPECT_TRUE(lobe.Closed());
        // Two vertices of the source plus the crossing. The input has no vertex at (1, 1), so
        // finding it in both lobes shows that the cut was made and shared.
        EXPECT_EQ(lobe.GetVertexCount(), 3);
        EXPECT_NEAR(lobe.GetArea(), 1, 1e-9);
        bool crossing = false;
        for (int32_t j = 0; j < lobe.GetVertexCount(); ++j)
            crossing = crossing || (std::fabs(lobe.GetVertex(j).X - 1) < 1e-9 && std::fabs(lobe.GetVertex(j).Y - 1) < 1e-9);
        EXPECT_TRUE(crossing) << i;
    }
}

// ---- Split ------------------------------------------------------------------------

TEST(OverlayOperations, SplitByALineOrAClosedCutter) {
    // Split sends what lies to the right of an open cutter, seen along its direction, to the
    // inside result. For a closed cutter the inside result gets what the ring encloses.
    const auto square = Square(0, 0, 10);
    // Runs left to right, so its right side is the half below y = 5. It reaches 1 beyond the
    // square at both ends.
    const auto across = Line({{-1, 5, 0}, {11, 5, 0}});
    const auto backwards = Line({{11, 5, 0}, {-1, 5, 0}});
    const auto empty = NewContour();
    empty->NewPart(); // an open part without a vertex
    const auto bottom = Line({{0, 0, 0}, {10, 0, 0}});
    const auto crossing = Line({{-5, 5, 0}, {15, 5, 0}});
    auto mixed = Square(0, 0, 10);
    // This line lies exactly on the cut y = 5. With the open cutter its whole length of 20 goes to
    // the inside result. With the square as cutter, 0..10 is inside and the two ends of 5 are
    // outside.
    AddRing(*mixed, {{-5, 5, 0}, {15, 5, 0}}, false);
    const auto overlapping = Square(5, 5, 10);
    // An arc dipping 1.2 below y = 5 (radius 15.6, centre (5, 19.4)): inside
    // is the square below it (about 40.7 of 100); its ends are extended
    // along their tangents.
    const auto curved = Line({{-1, 5, 0}, {11, 5, 0.2}});
    // From the bulge: half the chord is 6, so the dip is 0.2 * 6 = 1.2 and the radius is (6 * 6 +
    // 1.2 * 1.2) / (2 * 1.2) = 15.6. The centre is at 5 - 1.2 + 15.6 = 19.4.
    const double radius = 15.6;
    // The arc's height over x is 19.4 - sqrt(r * r - (x - 5) * (x - 5)). This is its integral over
    // x = 0..10, the area between the square's bottom side and the arc.
    const double curvedInside =
        10 * 19.4 - (5 * std::sqrt(radius * radius - 25) + radius * radius * std::asin(5 / radius));

    // The contours are held by reference, so they must outlive the table; this is why they are
    // named variables and not temporaries in the rows.
    const struct {
        const char* name;
        const TContour& source;
        const TContour& cutter;
        double insideArea, outsideArea;
        double insideLength, outsideLength; // of the open parts
        int below;                          // 1: inside lies below y = 5, -1: above, 0: not tested
    } cases[] = {
        {"square by a line, inside on its right", *square, *across, 50, 50, 0, 0, 1},
        {"square by the reversed line", *square, *backwards, 50, 50, 0, 0, -1},
        {"cutter without a vertex", *square, *empty, 0, 100, 0, 0, 0},
        {"line on a closed cutter's boundary", *bottom, *square, 0, 0, 10, 0, 0},
        {"line across a closed cutter", *crossing, *square, 0, 0, 10, 10, 0},
        {"square and a line on the cut, by a line", *mixed, *across, 50, 50, 20, 0, 0},
        {"square and line by the square", *mixed, *square, 100, 0, 10, 10, 0},
        {"square by an overlapping square", *square, *overlapping, 25, 75, 0, 0, 0},
        {"square by a curved line", *square, *curved, curvedInside, 100 - curvedInside, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inside = NewContour();
        auto outside = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).Split(c.source, c.cutter, *inside, *outside);
        EXPECT_NEAR(inside->GetArea(), c.insideArea, 1e-6);
        EXPECT_NEAR(outside->GetArea(), c.outsideArea, 1e-6);
        EXPECT_NEAR(OpenLength(*inside), c.insideLength, 1e-9);
        EXPECT_NEAR(OpenLength(*outside), c.outsideLength, 1e-9);
        // Both halves have area 50, so the areas alone would not show swapped results. The
        // position check is what ties the inside result to the cutter's direction.
        if (c.below == 1) {
            EXPECT_TRUE(AllBelow(*inside, 5));
            EXPECT_TRUE(AllAbove(*outside, 5));
        } else if (c.below == -1) {
            EXPECT_TRUE(AllAbove(*inside, 5));
            EXPECT_TRUE(AllBelow(*outside, 5));
        }
    }
}

// ---- Buffer zones -------------------------------------------------------------------

TEST(OverlayOperations, BufferAreasMatchTheExactFormulas) {
    // Square side, distance, segment length and circle radius, named so that the expected areas
    // read as formulas.
    const double s = 10, d = 2, l = 10, r = 5;
    // A half circle of radius r from (r, 0) to (-r, 0), counter-clockwise.
    const auto halfCircle = Line({{r, 0, 0}, {-r, 0, 1}});
    // The same half circle with a distance just below its radius: the end
    // circles of its band do not meet, the inner circle is gone.
    const double nearR = r - kTol / 2;
    auto circle = NewContour();
    // Two half circles, both counter-clockwise. In a closed ring the first vertex's bulge belongs
    // to the closing edge, so both vertices carry 1. The ring runs against the orientation that
    // results have, and still a positive distance must grow it.
    AddRing(*circle, {{r, 0, 1}, {-r, 0, 1}});
    // A band has the area 2 * distance * length, and its two end caps together make one full disc.
    // For the segment: length 10, band 40, caps 4 * pi. The half circle: half the ring between
    // radius 6 and 4, 10 * pi, plus caps of pi. At the right angle the two bands overlap in a 1 x
    // 1 square, which is subtracted once, while the outer side gains a quarter disc. The bulge of
    // the three-quarter circle is the tangent of a quarter of 3 * pi / 2.
    const struct {
        const char* name;
        ComPtr<TContour> source;
        double distance;
        double area;
    } cases[] = {
        {"segment", Line({{0, 0, 0}, {l * 0.6, l * 0.8, 0}}), d, 2 * d * l + kPi * d * d},
        {"lone point", Point(3, 4), d, kPi * d * d},
        {"square, outward", Square(0, 0, s), d, s * s + 4 * s * d + kPi * d * d},
        {"square, inward", Square(0, 0, s), -d, (s - 2 * d) * (s - 2 * d)},
        {"half circle", halfCircle, 1, kPi * ((r + 1) * (r + 1) - (r - 1) * (r - 1)) / 2 + kPi},
        {"half circle, end circles apart", halfCircle, nearR, kPi * 4 * r * r / 2 + kPi * nearR * nearR},
        {"polyline with a right angle", Line({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), 1,
         2 * 1 * 20 - 1 + kPi + kPi / 4}, // a quarter disc outside the turn, a notch inside
        {"within the tolerance: the simplified source", Square(0, 0, s), kTol / 2, s * s},
        {"circle, outward", circle, 1, kPi * (r + 1) * (r + 1)},
        {"circle, inward", circle, -1, kPi * (r - 1) * (r - 1)},
        // Cut at its middle into two band pieces.
        {"three quarters of a circle", Line({{r, 0, 0}, {0, -r, std::tan(3 * kPi / 8)}}), 1,
         3 * kPi / 2 * 2 * r * 1 + kPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*c.source, *result, c.distance);
        // The bound is relative, a millionth of the expected area, because the cases range from
        // about 12 to over 300.
        EXPECT_NEAR(result->GetArea(), c.area, 1e-6 * c.area);
        EXPECT_EQ(Kinds(*result).open, 0);
        // The source may be the result too.
        auto inPlace = NewContour();
        // A copy is overwritten, not the source itself: the half circle and the full circle are
        // shared by two cases each, and the later one needs them unchanged.
        inPlace->Assign(c.source.Get());
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*inPlace, *inPlace, c.distance);
        EXPECT_NEAR(inPlace->GetArea(), c.area, 1e-6 * c.area);
    }
}

// The outline has two straight sides and two half circles, so four vertices are enough. More would
// mean that the caps were broken into pieces or that the band and its discs were not merged.
TEST(OverlayOperations, BufferOfASegmentIsOneStadium) {
    const auto segment = Line({{0, 0, 0}, {10, 0, 0}});
    auto result = NewContour();
    TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*segment, *result, 2);
    ASSERT_EQ(result->GetPartCount(), 1);
    const Contours::TContourPart& ring = *result->GetPart(0);
    EXPECT_TRUE(ring.Closed());
    EXPECT_EQ(ring.GetVertexCount(), 4);
    int caps = 0;
    // A bulge of size 1 is a half circle. The absolute value makes the count independent of the
    // ring's direction, and each true comparison adds 1.
    for (int32_t i = 0; i < 4; ++i)
        caps += std::fabs(std::fabs(ring.GetConvexity(i)) - 1) < 1e-9;
    EXPECT_EQ(caps, 2);
}

TEST(OverlayOperations, InwardBufferOfASquareKeepsTheInnerSquare) {
    // All four sides move in by 2, from 0..10 to 2..8. The corners stay sharp, so the bounds
    // describe the expected shape.
    const auto square = Square(0, 0, 10);
    auto result = NewContour();
    TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*square, *result, -2);
    ASSERT_EQ(result->GetPartCount(), 1);
    TDRect bounds;
    // Asserted because the corner checks below read what this call fills in.
    ASSERT_TRUE(result->GetBounds(bounds));
    EXPECT_NEAR(bounds.X1, 2, 1e-9);
    EXPECT_NEAR(bounds.Y1, 2, 1e-9);
    EXPECT_NEAR(bounds.X2, 8, 1e-9);
    EXPECT_NEAR(bounds.Y2, 8, 1e-9);
}

// An inward buffer that leaves pieces between the rounded hole and the
// shrunk outer ring: outer rings clockwise (positive signed area), holes
// counter-clockwise, like every other result.
TEST(OverlayOperations, InwardBufferKeepsTheRingOrientation) {
    // With 0.5 the first outer ring shrinks to 0.5..2.5 and the hole grows to the same extent with
    // rounded corners, so pieces remain in the four corners. In the second, 0.5..5.5 surrounds a
    // hole grown to 1.5..4.5, so a ring with a real hole remains.
    for (const char* wkt : {"POLYGON((0 0,3 0,3 3,0 3,0 0),(1 1,2 1,2 2,1 2,1 1))",
                            "POLYGON((0 0,6 0,6 6,0 6,0 0),(2 2,4 2,4 4,2 4,2 2))"}) {
        SCOPED_TRACE(wkt);
        const auto source = test::FromWkt(wkt);
        auto result = NewContour();
        TAreaOperations(GetNullTaskExecution(), kTol).BufferZone(*source, *result, -0.5);
        // Without a part the loop below would check nothing and the test would pass on an empty
        // result.
        ASSERT_GT(result->GetPartCount(), 0);
        // Which rings are holes is worked out separately from their direction and then compared
        // with the sign of the area. Calculate has to run on the finished result before IsHole is
        // asked.
        THoleCalculator holes(kTol);
        holes.Calculate(*result);
        for (int32_t i = 0; i < result->GetPartCount(); ++i) {
            const double signedArea = result->GetPart(i)->GetSignedArea();
            if (holes.IsHole(i))
                EXPECT_LT(signedArea, 0) << i;
            else
                EXPECT_GT(signedArea, 0) << i;
        }
    }
}

// ---- Mixed operations -----------------------------------------------------------------

TEST(OverlayOperations, MixedOperationsCutLinesByAreas) {
    const auto square = Square(0, 0, 10);
    // A diagonal of 6 by 6, so its length is sqrt(36 + 36) = sqrt(72), the number expected where
    // the line has to survive whole.
    const auto inner = Line({{2, 2, 0}, {8, 8, 0}});
    // Along the square's bottom side and beyond it, and across its interior.
    auto lines = NewContour();
    AddRing(*lines, {{-5, 0, 0}, {15, 0, 0}}, false);
    // Crosses the square from y = -5 to 15. The difference removes the inner 0..10 and leaves 5 +
    // 5 = 10. The line along the bottom side keeps its full 20, since a boundary is not interior.
    AddRing(*lines, {{5, -5, 0}, {5, 15, 0}}, false);
    // Its share inside the square is x = 0..10, length 10. The square contributes no area to that
    // intersection, because what an area and a line have in common is a line.
    const auto across = Line({{-5, 5, 0}, {15, 5, 0}});
    // The arrays hold plain pointers, so the contours above must stay alive until the last case
    // has run.
    const TContour* const squareAndInner[] = {square.Get(), inner.Get()};
    const TContour* const squareOnly[] = {square.Get()};
    const TContour* const linesOnly[] = {lines.Get()};
    const TContour* const squareAndAcross[] = {square.Get(), across.Get()};

    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    const struct {
        const char* name;
        std::function<void(TContour&)> run;
        double area;
        double lineLength;
    } cases[] = {
        {"union keeps a line inside the area", [&](TContour& r) { ops.Union(squareAndInner, r); }, 100,
         std::sqrt(72.0)},
        {"line minus area: the boundary piece stays, the inner piece goes",
         [&](TContour& r) { ops.Difference(linesOnly, squareOnly, r); }, 0, 20 + 10},
        {"area minus line: the area stays", [&](TContour& r) { ops.Difference(squareOnly, linesOnly, r); }, 100, 0},
        {"intersection: the line's share inside the area",
         [&](TContour& r) { ops.Intersection(squareAndAcross, r); }, 0, 10},
        {"symmetric difference keeps both kinds", [&](TContour& r) { ops.XDifference(squareAndInner, r); }, 100,
         std::sqrt(72.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = NewContour();
        c.run(*result);
        EXPECT_NEAR(result->GetArea(), c.area, 1e-9);
        EXPECT_NEAR(OpenLength(*result), c.lineLength, 1e-9);
    }
}

// The result may be one of the operands: the operation reads the operands
// as they were when it began.
// Every part as its closed flag and coordinates, for exact comparison.
std::vector<std::vector<double>> PartsOf(const TContour& c) {
    // The outer vector keeps the parts in their order, so two contours with the same parts in a
    // different order do not compare equal.
    std::vector<std::vector<double>> parts;
    for (int32_t i = 0; i < c.GetPartCount(); ++i) {
        const auto& part = *c.GetPart(i);
        // The vector starts with one element, the closed flag. Without it a ring and an open line
        // through the same vertices would look alike. The coordinates are then compared by plain
        // equality, without a tolerance.
        std::vector<double>& values = parts.emplace_back(1, part.Closed() ? 1 : 0);
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            values.insert(values.end(),
                          {part.GetVertex(k).X, part.GetVertex(k).Y, part.GetVertex(k).Convexity});
    }
    return parts;
}

// The result may be an operand, or hold parts of its own before: the same
// result as into a fresh contour, for lines and for lone points.
TEST(OverlayOperations, MixedResultInPlaceOfAnOperand) {
    const auto square = Square(0, 0, 10);
    const Path across = {{-5, 5, 0}, {15, 5, 0}};
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    // op picks intersection, difference or union. The line stands first, so the difference is line
    // minus square. The pointer array is built from the references passed in, so giving one
    // contour as both line and result makes the result a true alias of the operand.
    const auto run = [&](int op, TContour& line, TContour& result) {
        const TContour* const both[] = {&line, square.Get()};
        if (op == 0) ops.Intersection(both, result);
        if (op == 1) ops.Difference({both, 1}, {both + 1, 1}, result);
        if (op == 2) ops.Union(both, result);
    };
    // Factories rather than finished contours: a run in place overwrites its operand, so the next
    // one needs a new copy.
    const std::function<ComPtr<TContour>()> operands[] = {
        [&] { return Line(across); },
        [] {
            auto points = NewContour();
            // Two of the points lie inside the square and two outside, so both the intersection
            // and the difference have something to return.
            for (const TDPoint& p : {TDPoint{5, 5}, TDPoint{20, 5}, TDPoint{2, 3}, TDPoint{-1, -1}})
                AddRing(*points, {{p.X, p.Y, 0}}, false);
            return points;
        },
    };
    for (const auto& operand : operands) {
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(op);
            const auto line = operand();
            // The reference: a fresh result that is neither an operand nor filled beforehand.
            const auto apart = NewContour();
            run(op, *line, *apart);
            // Guards the comparisons below, which would also hold for empty results.
            EXPECT_GT(apart->GetPartCount(), 0);
            const auto inPlace = operand();
            run(op, *inPlace, *inPlace);
            EXPECT_EQ(PartsOf(*inPlace), PartsOf(*apart));
            // Lies away from the operands, so a part that was not cleared could not merge with the
            // result and would show up as an extra one.
            const auto stale = Square(30, 30, 1);
            run(op, *line, *stale);
            EXPECT_EQ(PartsOf(*stale), PartsOf(*apart));
        }
    }
}

// A line of two parts that run along each other: the stretch covered twice
// counts once, whether or not a point lies on it.
TEST(OverlayOperations, ADoubledLineStretchCountsOnce) {
    // The parts have lengths 4 and 2 and share 1..3. Counting the shared stretch twice would give
    // 6; the expected length is 4.
    const auto lines = test::FromWkt("MULTILINESTRING((0 0,4 0),(1 0,3 0))");
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    // The first point lies on the doubled stretch, the second far from the lines. Taking a point
    // away from a line removes no length, so 4 is right for the difference as well.
    for (const char* point : {"POINT(2 0)", "POINT(20 20)"}) {
        SCOPED_TRACE(point);
        const auto b = test::FromWkt(point);
        const TContour* const both[] = {lines.Get(), b.Get()};
        const TContour* const first[] = {lines.Get()};
        const TContour* const second[] = {b.Get()};
        const struct {
            const char* name;
            std::function<void(TContour&)> run;
        } cases[] = {
            {"union", [&](TContour& r) { ops.Union(both, r); }},
            {"difference", [&](TContour& r) { ops.Difference(first, second, r); }},
            {"symmetric difference", [&](TContour& r) { ops.XDifference(both, r); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto result = NewContour();
            c.run(*result);
            EXPECT_NEAR(OpenLength(*result), 4, 1e-9);
        }
    }
}

// Lone points with areas, as the net settles them: a point on a vertex or
// an edge of the area is no piece of either result, a repeated point counts
// once in its first place, and points near the boundary, or whose ray runs
// along an edge, keep the places they had. The two squares 0..10 and
// 20..30 (the second with an arc on its right side) are the area. Written
// into the points contour itself, the operations take their general path:
// the same points come out.
// The lone points' coordinates as the tests compare them.
std::vector<std::pair<double, double>> LonePointPairs(const std::vector<TDPoint>& list) {
    // Keeps the order of the list, so a comparison checks the places of the points as well as
    // their coordinates.
    std::vector<std::pair<double, double>> points;
    for (const TDPoint& p : list)
        points.emplace_back(p.X, p.Y);
    return points;
}

TEST(OverlayOperations, LonePointsWithAreas) {
    auto area = Square(0, 0, 10);
    // The last bulge belongs to the edge coming down from (30, 10) to (30, 0). A counter-clockwise
    // arc lies to the right of its chord, here to the left on the page, and dips by 0.4 * 5 = 2.
    // At y = 5 the ring therefore ends at x = 28, and both (30.5, 5) and (31, 5) are outside.
    AddRing(*area, {{20, 0, 0}, {20, 10, 0}, {30, 10, 0}, {30, 0, 0.4}}, true);
    struct TLonePointsCase {
        std::vector<TDPoint> points;
        std::vector<TDPoint> inside;
        std::vector<TDPoint> outside;
    };
    // In the first row (0, 0) is a vertex and (5, 0) lies on an edge, so neither result has them.
    // The second (5, 5) is dropped as a repeat. (5, 5) and (25, 3) are inside, (15, 5) and (40, 5)
    // outside. In the last row (25, 10 + 1e-7) is within the tolerance of the top edge and is in
    // neither list.
    const TLonePointsCase cases[] = {
        {{{5, 5}, {0, 0}, {5, 0}, {5, 5}, {15, 5}, {40, 5}, {25, 3}}, {{5, 5}, {25, 3}}, {{15, 5}, {40, 5}}},
        // Beyond and within the tolerance of the bottom edge.
        {{{5, 1e-5}, {5, 2e-7}, {-5, 5}}, {{5, 1e-5}}, {{-5, 5}}},
        // Rays along the top and bottom edges.
        {{{-5, 10}, {5, 10}, {15, 0}, {5, 3}}, {{5, 3}}, {{-5, 10}, {15, 0}}},
        {{{31, 5}, {30.5, 5}, {25, 10 + 1e-7}}, {}, {{31, 5}, {30.5, 5}}},
    };
    const auto pointsOf = [](const TContour& c) {
        std::vector<std::pair<double, double>> points;
        for (int32_t i = 0; i < c.GetPartCount(); ++i) {
            // A part with more vertices would be a piece of line, which these operands cannot
            // give. The failure is recorded and the loop goes on, so the list comparison reports
            // as well.
            EXPECT_EQ(c.GetPart(i)->GetVertexCount(), 1);
            points.emplace_back(c.GetPart(i)->GetVertex(0).X, c.GetPart(i)->GetVertex(0).Y);
        }
        return points;
    };
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    for (const TLonePointsCase& c : cases) {
        auto points = NewContour();
        // A part of its own for each point; vertices added to one part would form a line.
        for (const TDPoint& p : c.points)
            points->NewPart()->AddVertex(p, 0);
        const TContour* const pair[] = {points.Get(), area.Get()};
        auto inside = NewContour();
        auto outside = NewContour();
        ops.Intersection(pair, *inside);
        ops.Difference({pair, 1}, {pair + 1, 1}, *outside);
        EXPECT_EQ(pointsOf(*inside), LonePointPairs(c.inside));
        EXPECT_EQ(pointsOf(*outside), LonePointPairs(c.outside));
        // The second round starts from a new copy, because the first has replaced its operand with
        // the result.
        for (const bool difference : {false, true}) {
            auto inPlace = NewContour();
            inPlace->Assign(points.Get());
            // The first operand is the result contour itself. Building the array from points would
            // leave nothing aliased.
            const TContour* const own[] = {inPlace.Get(), area.Get()};
            if (difference)
                ops.Difference({own, 1}, {own + 1, 1}, *inPlace);
            else
                ops.Intersection(own, *inPlace);
            EXPECT_EQ(pointsOf(*inPlace), LonePointPairs(difference ? c.outside : c.inside));
        }
    }
}

// Lone points with straight rings are placed without a net by counting the
// edges their ray crosses, also where the ray runs along an edge or through
// vertices at the point's height, or through another point that lies on an
// edge (the net cuts the edge there); a line far away after the points makes
// the operations take the net instead (it is left out of the comparison).
// Rings: a square 0..10 with a hole 3..6, a square 20..30, a diamond round
// (45, 5).
TEST(OverlayOperations, LonePointsPlacedByCrossingsAsByTheNet) {
    auto area = Square(0, 0, 10);
    // A ring inside a ring is a hole here, so (5, 5) counts as outside while (1, 5) is inside.
    AddRing(*area, {{3, 3, 0}, {3, 6, 0}, {6, 6, 0}, {6, 3, 0}}, true);
    AddSquare(*area, 20, 0, 10);
    // A point is inside the diamond where |x - 45| + |y - 5| is below 5: (43, 3) gives 4 and is
    // inside, (42, 2) gives 6 and is outside, (47.5, 7.5) gives exactly 5 and lies on the edge.
    AddRing(*area, {{40, 5, 0}, {45, 10, 0}, {50, 5, 0}, {45, 0, 0}}, true);
    struct TCrossingCase {
        std::vector<TDPoint> points;
        std::vector<TDPoint> inside;
        std::vector<TDPoint> outside;
    };
    // Points on an edge or a vertex stand in neither list. In the third row (4, 3) is on the
    // hole's edge and drops out, and the other three are inside, so the outside list is empty.
    const TCrossingCase cases[] = {
        {{{5, 5}, {1, 5}, {-5, 0}, {-5, 10}}, {{1, 5}}, {{5, 5}, {-5, 0}, {-5, 10}}},
        {{{15, 3}, {25, 10}, {-1, 3}, {1, 3}}, {{1, 3}}, {{15, 3}, {-1, 3}}},
        {{{4, 3}, {2, 6}, {7, 4.5}, {8, 0.5}}, {{2, 6}, {7, 4.5}, {8, 0.5}}, {}},
        {{{35, 5}, {41, 5}, {45, 5}, {39, 5}, {42, 2}, {43, 3}}, {{41, 5}, {45, 5}, {43, 3}},
         {{35, 5}, {39, 5}, {42, 2}}},
        {{{-1, 6}, {12, 0}, {30.5, 10}, {47.5, 7.5}}, {}, {{-1, 6}, {12, 0}, {30.5, 10}}},
        // Rays through points on an edge: upright, level and slanting.
        {{{1, 5}, {10, 5}, {-1, 5}, {0, 5}}, {{1, 5}}, {{-1, 5}}},
        {{{-2, 10}, {5, 10}, {8, 10}, {12, 1}, {20, 1}}, {}, {{-2, 10}, {12, 1}}},
        {{{38, 7.5}, {42, 7.5}, {47.5, 7.5}, {44, 7.5}}, {{44, 7.5}}, {{38, 7.5}, {42, 7.5}}},
    };
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    // Skips parts with more than one vertex: in the difference the far line is part of the result
    // and has to be left out of the comparison.
    const auto pointsOf = [](const TContour& c) {
        std::vector<std::pair<double, double>> points;
        for (int32_t i = 0; i < c.GetPartCount(); ++i)
            if (c.GetPart(i)->GetVertexCount() == 1)
                points.emplace_back(c.GetPart(i)->GetVertex(0).X, c.GetPart(i)->GetVertex(0).Y);
        return points;
    };
    for (const TCrossingCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.points.front().X) + " " + testing::PrintToString(c.points.front().Y));
        auto points = NewContour();
        for (const TDPoint& p : c.points)
            points->NewPart()->AddVertex(p, 0);
        // The points go in first and the line last, so the points keep the places they have in the
        // run without the line.
        auto withLine = NewContour();
        withLine->Assign(points.Get());
        AddRing(*withLine, {{-100, -100, 0}, {-90, -100, 0}}, false);
        auto probe = NewContour();
        // Confirms that these operands are accepted without a net. If they were refused, both runs
        // below would take the net and their agreement would prove nothing.
        EXPECT_TRUE(ops.AreaOps().SplitWithoutNet(*points, *area, false, *probe));
        for (const bool difference : {false, true}) {
            SCOPED_TRACE(difference ? "difference" : "intersection");
            const auto run = [&](const TContour& source) {
                const TContour* const pair[] = {&source, area.Get()};
                auto result = NewContour();
                if (difference)
                    ops.Difference({pair, 1}, {pair + 1, 1}, *result);
                else
                    ops.Intersection(pair, *result);
                return pointsOf(*result);
            };
            const auto fast = run(*points);
            // First the two ways are compared with each other, then with the expected list, so an
            // error common to both is noticed too.
            EXPECT_EQ(fast, run(*withLine));
            EXPECT_EQ(fast, LonePointPairs(difference ? c.outside : c.inside));
        }
    }
}

// Lone points with an area of two rings that share a side: the shared side
// lies inside the area but is no line of either operand, so the intersection
// holds points only, whether the points are settled with or without a net.
// A ray from the point that passes a ring vertex just beyond four
// tolerances (2 + 4.00000002e-8): the point lies below the ring, outside it,
// as the net tells.
TEST(OverlayOperations, LonePointsWhoseRayPassesAVertexJustBeyondTheClearance) {
    // Finer than kTol: four tolerances are 4e-8, and the last ring vertex stands a tiny bit more
    // than that above the point's height of 2.
    const double tolerance = 1e-8;
    auto area = NewContour();
    // The hexadecimal literal gives the height to the last bit; rounding it could move the vertex
    // back within the four tolerances. The closing edge runs from there up to (2, 2.5), so at x =
    // 4 the ring begins at about y = 2.33, above the point (4, 2).
    AddRing(*area, {{2, 2.5, 0}, {2, 4, 0}, {8, 3.99, 0.3}, {8, 0x1.00000055e63b9p+1, 0}}, true);
    auto points = Point(4, 2);
    // Inside the ring: at x = 5 the lower edge is at 2.25, and the upper arc dips by 0.3 * 3 = 0.9
    // to about 3.1. One point goes to each result, so a wrong placement changes both.
    AddRing(*points, {{5, 3, 0}}, false);
    const TContour* const pair[] = {points.Get(), area.Get()};
    TSpatialOperations ops(GetNullTaskExecution(), tolerance);
    auto result = NewContour();
    ops.Intersection(pair, *result);
    ASSERT_EQ(result->GetPartCount(), 1);
    EXPECT_EQ(result->GetPart(0)->GetFirstVertex().X, 5);
    // The same result contour is used again; the point of the intersection has to be replaced, not
    // added to.
    ops.Difference({pair, 1}, {pair + 1, 1}, *result);
    ASSERT_EQ(result->GetPartCount(), 1);
    EXPECT_EQ(result->GetPart(0)->GetFirstVertex().X, 4);
}

// The squares meet along x = 5. A path in the intersection could only come from that common side.
TEST(OverlayOperations, LonePointsWithRingsSharingASide) {
    auto area = Square(0, 0, 5);
    AddSquare(*area, 5, 0, 5);
    // The lists all begin with (2, 2), which is inside, so the intersection is not empty. The
    // second points are in turn inside the other square, within the tolerance of the top edge,
    // outside at the height of the bottom side, and on the common vertex (5, 5).
    const std::vector<std::vector<TDPoint>> cases{
        {{2, 2}}, {{2, 2}, {7, 3}}, {{2, 2}, {3, 5 + 1e-7}}, {{2, 2}, {12, 0}}, {{2, 2}, {5, 5}}};
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    for (const auto& list : cases) {
        SCOPED_TRACE(testing::PrintToString(list.size()) + " points, last " + testing::PrintToString(list.back().X));
        auto points = NewContour();
        for (const TDPoint& p : list)
            points->NewPart()->AddVertex(p, 0);
        const TContour* const pair[] = {points.Get(), area.Get()};
        auto inside = NewContour();
        ops.Intersection(pair, *inside);
        ASSERT_GE(inside->GetPartCount(), 1);
        // The shared side would show up as a part with two vertices, so the vertex count is the
        // real check here and the length below confirms it.
        for (int32_t i = 0; i < inside->GetPartCount(); ++i)
            EXPECT_EQ(inside->GetPart(i)->GetVertexCount(), 1) << "part " << i;
        EXPECT_NEAR(OpenLength(*inside), 0, 1e-12);
    }
}

// Lone points with lone points: equal points are one point, in the place
// of its first appearance.
TEST(OverlayOperations, LonePointsWithLonePoints) {
    auto a = NewContour();
    for (const TDPoint& p : std::vector<TDPoint>{{1, 1}, {2, 2}, {1, 1}, {4, 4}})
        a->NewPart()->AddVertex(p, 0);
    auto b = NewContour();
    for (const TDPoint& p : std::vector<TDPoint>{{3, 3}, {2, 2}, {4, 4}})
        b->NewPart()->AddVertex(p, 0);
    const TContour* const pair[] = {a.Get(), b.Get()};
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    // Lists the x of each part in order, with -1 for a part that is not a lone point. No input has
    // that x, so such a part makes the comparison fail.
    const auto xs = [](const TContour& c) {
        std::vector<double> x;
        for (int32_t i = 0; i < c.GetPartCount(); ++i)
            x.push_back(c.GetPart(i)->GetVertexCount() == 1 ? c.GetPart(i)->GetVertex(0).X : -1);
        return x;
    };
    auto r = NewContour();
    // The first operand reduces to 1, 2, 4 and the second adds 3 behind them. 2 and 4 are in both,
    // which leaves 1 for the difference and 1, 3 for the symmetric difference. One result contour
    // serves all four calls, so they must each replace what it holds.
    ops.Union(pair, *r);
    EXPECT_EQ(xs(*r), (std::vector<double>{1, 2, 4, 3}));
    ops.Intersection(pair, *r);
    EXPECT_EQ(xs(*r), (std::vector<double>{2, 4}));
    ops.Difference({pair, 1}, {pair + 1, 1}, *r);
    EXPECT_EQ(xs(*r), (std::vector<double>{1}));
    ops.XDifference(pair, *r);
    EXPECT_EQ(xs(*r), (std::vector<double>{1, 3}));
}

// The line operations on one contour with parts (the others empty) give it
// back as it is only where the net changes nothing: paths meeting or crossing,
// a point on a path, a vertex near another edge and a start bulge of -0 come
// out as the net makes them.
TEST(OverlayOperations, LinesComeBackAsTheyAreOnlyWhereTheNetChangesNothing) {
    using Parts = std::vector<Path>;
    const auto contourOf = [](const Parts& parts) {
        auto c = NewContour();
        for (const Path& part : parts)
            AddRing(*c, part, false);
        return c;
    };
    const auto partsOf = [](const TContour& c) {
        Parts parts;
        for (int32_t i = 0; i < c.GetPartCount(); ++i) {
            Path& path = parts.emplace_back();
            for (int32_t k = 0; k < c.GetPart(i)->GetVertexCount(); ++k)
                path.push_back(c.GetPart(i)->GetVertex(k));
        }
        return parts;
    };
    // Contours are compared as text because 0 and -0 are equal as numbers. Of the bulge only the
    // sign is written, which is enough since the inputs are straight.
    const auto text = [](const Parts& parts) {
        std::string s;
        for (const Path& path : parts) {
            s += "(";
            for (const TDVertex& v : path)
                s += std::to_string(v.X) + " " + std::to_string(v.Y) +
                     (std::signbit(v.Convexity) ? " -0," : ",");
            s += ")";
        }
        return s;
    };
    // Close enough to the edge y = 0 for the net to join the vertex to it.
    const double near = kTol / 2;
    // Crossing paths stay two paths, and both gain the vertex (1, 1). Paths that meet end to end
    // become one. A point on a path becomes its vertex and disappears as a part. In the case near
    // an edge, the edge is bent through (1, near); the first path turns off there to (1, 1), and
    // the rest comes out from (2, 0) backwards, with a bulge of -0.
    const struct {
        const char* name;
        Parts input;
        Parts expected;
    } cases[] = {
        {"apart: as they are",
         {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {{5, 5, 0}, {6, 6, 0}}, {{9, 9, 0}}},
         {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {{5, 5, 0}, {6, 6, 0}}, {{9, 9, 0}}}},
        {"crossing paths",
         {{{0, 0, 0}, {2, 2, 0}}, {{0, 2, 0}, {2, 0, 0}}},
         {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {{0, 2, 0}, {1, 1, 0}, {2, 0, 0}}}},
        {"a path ending where another begins",
         {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 1, 0}}},
         {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}}},
        {"a point on a path", {{{0, 0, 0}, {2, 0, 0}}, {{1, 0, 0}}}, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}},
        {"a vertex near another edge",
         {{{0, 0, 0}, {2, 0, 0}}, {{1, near, 0}, {1, 1, 0}}},
         {{{0, 0, 0}, {1, near, 0}, {1, 1, 0}}, {{2, 0, 0}, {1, near, -0.0}}}},
        {"a start bulge of -0", {{{0, 0, -0.0}, {1, 0, 0}}}, {{{0, 0, 0}, {1, 0, 0}}}},
    };
    TLinearOperations ops(GetNullTaskExecution(), kTol);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = contourOf(c.input);
        TContourList one(false), none(false);
        one.Add(lines.Get());
        // The second side of the difference is a contour without parts, so nothing is taken away
        // and the result has to equal the union.
        none.Add(NewContour().Get());
        auto result = NewContour();
        ops.UnionList(one, *result);
        EXPECT_EQ(text(partsOf(*result)), text(c.expected));
        ops.DifferenceList(one, none, *result);
        EXPECT_EQ(text(partsOf(*result)), text(c.expected));
        ops.XDifferenceList(one, *result);
        EXPECT_EQ(text(partsOf(*result)), text(c.expected));
    }
}

// Lines that keep away from the area's boundary come out whole, in their
// order, with or without a line crossing the boundary beside them (the net
// cuts it and traces the pieces from the cuts).
TEST(OverlayOperations, LinesAwayFromTheBoundaryKeepTheirPaths) {
    auto area = Square(0, 0, 10);
    // A hole 4..6, so that a line can be away from the boundary, within the outer ring and still
    // outside the area.
    AddRing(*area, {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}}, true);
    const Path inside = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}};
    const Path inHole = {{4.5, 4.5, 0}, {5.5, 5.5, 0}};
    const Path outside = {{12, 0, 0}, {15, 3, 0}};
    const Path crossing = {{-1, 8, 0}, {11, 8, 0}};
    // Writes the vertices in path order, so a line that comes back reversed or in another place
    // gives a different text.
    const auto text = [](const TContour& c) {
        std::string s;
        for (int32_t i = 0; i < c.GetPartCount(); ++i) {
            s += "(";
            for (int32_t k = 0; k < c.GetPart(i)->GetVertexCount(); ++k)
                s += std::to_string(c.GetPart(i)->GetVertex(k).X) + " " +
                     std::to_string(c.GetPart(i)->GetVertex(k).Y) + ",";
            s += ")";
        }
        return s;
    };
    // The expected paths go through a contour and the same formatting as the result, so the two
    // texts cannot differ by the way they are written.
    const auto pathsText = [&](std::initializer_list<Path> paths) {
        auto c = NewContour();
        for (const Path& path : paths)
            AddRing(*c, path, false);
        return text(*c);
    };
    TSpatialOperations ops(GetNullTaskExecution(), kTol);
    for (const bool withCrossing : {false, true}) {
        SCOPED_TRACE(withCrossing);
        auto lines = NewContour();
        for (const Path& path : {inside, inHole, outside})
            AddRing(*lines, path, false);
        if (withCrossing) AddRing(*lines, crossing, false);
        // A lone point inside the area, 0.5 beside the crossing line. It is added last and must
        // also come out last, after the pieces of the lines.
        AddRing(*lines, {{2, 8.5, 0}}, false);
        const TContour* const pair[] = {lines.Get(), area.Get()};
        auto result = NewContour();
        ops.Intersection(pair, *result);
        // The crossing line's share inside runs from (10, 8) to (0, 8), against the input. In the
        // difference its two ends run from (-1, 8) and (11, 8) towards the square. The lines that
        // are not cut keep their direction and come before these pieces.
        EXPECT_EQ(text(*result), withCrossing ? pathsText({inside, {{10, 8, 0}, {0, 8, 0}}, {{2, 8.5, 0}}})
                                              : pathsText({inside, {{2, 8.5, 0}}}));
        ops.Difference({pair, 1}, {pair + 1, 1}, *result);
        EXPECT_EQ(text(*result),
                  withCrossing
                      ? pathsText({inHole, outside, {{-1, 8, 0}, {0, 8, 0}}, {{11, 8, 0}, {10, 8, 0}}})
                      : pathsText({inHole, outside}));
    }
}

TEST(OverlayOperations, MixedSplitHelpers) {
    auto mixed = Square(0, 0, 10);
    AddRing(*mixed, {{0, 0, 0}, {1, 1, 0}}, false);
    TContourList list(false), open(true), closed(true);
    list.Add(mixed.Get());
    // A contour without parts, to show that the lists stay aligned: it still gets its own, empty,
    // entry in the output.
    list.Add(NewContour().Get());
    open.AddNew(); // emptied first
    TSpatialOperations::SplitByClosed(list, open, closed);
    // Two entries for two inputs. The contour added beforehand would make it three if the list
    // were not emptied. Asserted because the items are read by index below.
    ASSERT_EQ(open.Count(), 2);
    ASSERT_EQ(closed.Count(), 2);
    EXPECT_EQ(Kinds(*open.GetItem(0)).open, 1);
    EXPECT_EQ(Kinds(*closed.GetItem(0)).closed, 1);
    EXPECT_EQ(open.GetItem(1)->GetPartCount(), 0);
    EXPECT_TRUE(TSpatialOperations::AnyNonEmpty(open));
    // An entry in the list is not enough; a contour has to have parts for the list to count as
    // non-empty.
    TContourList empties(true);
    empties.AddNew();
    EXPECT_FALSE(TSpatialOperations::AnyNonEmpty(empties));
}

// ---- Stopping -----------------------------------------------------------------------

TEST(OverlayOperations, NothingToDoOrAStoppedTaskLeavesTheResult) {
    // Both ways of doing nothing must leave the result contour as it was, not emptied: operands
    // without parts, and a task that is already stopped.
    const auto square = Square(0, 0, 10);
    const auto line = Line({{-1, 5, 0}, {11, 5, 0}});
    TContourList empties(true);
    empties.AddNew();
    empties.AddNew();
    const TContour* const pair[] = {square.Get(), line.Get()};

    // stopped chooses a probe that reports termination at the first question; the other cases run
    // to their normal end.
    const struct {
        const char* name;
        bool stopped;
        std::function<void(TTaskExecution&, TContour&)> run;
    } cases[] = {
        {"mixed union of contours without parts", false,
         [&](TTaskExecution& t, TContour& r) { TSpatialOperations(t, kTol).UnionList(empties, r); }},
        {"mixed difference of contours without parts", false,
         [&](TTaskExecution& t, TContour& r) { TSpatialOperations(t, kTol).DifferenceList(empties, empties, r); }},
        {"area union on a stopped task", true,
         [&](TTaskExecution& t, TContour& r) { TAreaOperations(t, kTol).Union(pair, r); }},
        {"line union on a stopped task", true,
         [&](TTaskExecution& t, TContour& r) { TLinearOperations(t, kTol).UnionList(empties, r); }},
        {"buffer on a stopped task", true,
         [&](TTaskExecution& t, TContour& r) { TAreaOperations(t, kTol).BufferZone(*square, r, 1); }},
        {"split on a stopped task", true,
         [&](TTaskExecution& t, TContour& r) { TAreaOperations(t, kTol).Split(*square, *line, r, r); }},
        {"mixed intersection on a stopped task", true,
         [&](TTaskExecution& t, TContour& r) { TSpatialOperations(t, kTol).Intersection(pair, r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raising is switched on for all cases, yet no exception is caught here. An operation that
        // finds its task stopped at the start has to return quietly, and a throw would fail the
        // test.
        TProbedTask t(c.stopped ? 1 : INT_MAX, true);
        auto result = NewContour();
        // A marker far from the operands. In the split case it is both results at once, so neither
        // of them may be touched.
        AddSquare(*result, 100, 100, 1);
        c.run(t.task, *result);
        ASSERT_EQ(result->GetPartCount(), 1);
        // A tolerance of 0 asks for exactly the marker's coordinate.
        EXPECT_NEAR(result->GetPart(0)->GetVertex(0).X, 100, 0);
        EXPECT_EQ(t.probe->begun, t.probe->ended);
        if (c.stopped) {
            // The stop has to be noticed before the operation opens an activity, so none may even
            // have begun.
            EXPECT_EQ(t.probe->begun, 0);
        }
    }
}

// Stopping at every question of a run: with raising ticks the operation
// raises, without them it ends early; either way every activity begun is
// ended (and the sanitizer sees no temporary left behind).
TEST(OverlayOperations, StoppingAnywhereEndsEveryActivity) {
    const auto square = Square(0, 0, 10);
    auto mixed = Square(0, 0, 10);
    // A line in the same contour as the square makes the operations handle both kinds of part,
    // which gives more places to stop at.
    AddRing(*mixed, {{-5, 5, 0}, {15, 5, 0}}, false);
    const auto line = Line({{-1, 5, 0}, {11, 5, 0}});
    const TContour* const pair[] = {mixed.Get(), line.Get()};
    const struct {
        const char* name;
        std::function<void(TTaskExecution&, TContour&)> run;
    } cases[] = {
        {"buffer", [&](TTaskExecution& t, TContour& r) { TAreaOperations(t, kTol).BufferZone(*square, r, 1); }},
        {"split", [&](TTaskExecution& t, TContour& r) { TAreaOperations(t, kTol).Split(*mixed, *line, r, r); }},
        {"mixed intersection",
         [&](TTaskExecution& t, TContour& r) { TSpatialOperations(t, kTol).Intersection(pair, r); }},
        {"mixed difference",
         [&](TTaskExecution& t, TContour& r) { TSpatialOperations(t, kTol).Difference({pair, 1}, {pair + 1, 1}, r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run without a stop measures how many questions the operation asks. The loops below
        // then stop it at each of them in turn, from 1 up to that number.
        TProbedTask full;
        auto result = NewContour();
        c.run(full.task, *result);
        const int questions = full.probe->asked;
        // Makes sure there are several places to stop at; with too few, the lower bound on raised
        // runs at the end would demand next to nothing.
        ASSERT_GT(questions, 3);
        int raisedRuns = 0;
        for (const bool raise : {true, false}) {
            for (int stopAt = 1; stopAt <= questions; ++stopAt) {
                SCOPED_TRACE(std::to_string(stopAt) + (raise ? " raising" : " quiet"));
                TProbedTask t(stopAt, raise);
                auto r = NewContour();
                bool raised = false;
                try {
                    // Only the termination exception is caught. Another type would escape and fail
                    // the test.
                    c.run(t.task, *r);
                } catch (const EExecutionTerminated& e) {
                    raised = true;
                    EXPECT_EQ(e.Message(), "Процесс остановлен");
                }
                // Checked after normal returns and after exceptions alike, so activities must be
                // closed while the stack unwinds too.
                EXPECT_EQ(t.probe->begun, t.probe->ended);
                if (!raise) {
                    EXPECT_FALSE(raised);
                }
                raisedRuns += raised;
            }
        }
        // Quiet runs add nothing, so this counts the raising ones. Up to two stops may pass
        // without an exception; a stop at the first question, for instance, can make the operation
        // return before it starts.
        EXPECT_GE(raisedRuns, questions - 2);
    }
}

} // namespace
} // namespace korvo
