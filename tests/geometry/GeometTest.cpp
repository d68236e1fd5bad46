/*
 * Checks the basic types of the geometry library: points, rectangles, the local coordinate frame,
 * the point array, the point list, and the segment and rectangle tests. Most tests run a table of
 * cases through one function, with rows chosen at borders, ends and degenerate shapes. PointsOf
 * and Fill move points between a TDPointList and plain vectors so that whole lists can be
 * compared. Stream tests depend on the global StreamVersion, which TStreamVersionSaver changes for
 * one scope and then restores. Several calls are made with an object as its own argument, because
 * the functions must cope with that.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "support/MessageOf.h"
#include "geometry/Geomet.h"
#include "geometry/GeometTestSupport.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo::Geomet {
namespace {

using test::HexString;
using test::MessageOf;
using test::Near;
using test::ToHex;
using testing::HasSubstr;

// Copies the points through GetPoint so that lists compare with ==. The Closed flag is not part of
// the result and has to be checked separately.
std::vector<TDPoint> PointsOf(const TDPointList& list) {
    std::vector<TDPoint> points;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        points.push_back(list.GetPoint(i));
    return points;
}

// Clears the list first, so one list can be refilled within a test.
void Fill(TDPointList& list, std::initializer_list<TDPoint> points, bool closed) {
    list.Clear();
    for (const TDPoint& p : points)
        list.Add(p);
    list.SetClosed(closed);
}

// ---- Points -------------------------------------------------------------------

TEST(Geomet, DPointToPointRoundsHalvesToEven) {
    // A half goes to the even neighbour: 2.5 gives 2 and 1.5 gives 2. The range is checked after
    // rounding, so -2147483648.5 is accepted: it rounds to the even -2147483648, the smallest
    // int32.
    const struct {
        TDPoint p;
        TPoint expected;
    } cases[] = {
        {{2.5, -2.5}, {2, -2}},
        {{0.5, 1.5}, {0, 2}},
        {{-0.5, -1.5}, {0, -2}},
        {{2.4999, 2.5001}, {2, 3}},
        {{2147483646.5, -2147483648.5}, {2147483646, -2147483648}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DPointToPoint(c.p), c.expected) << c.p.X << " " << c.p.Y;
    // 2147483647.5 rounds to the even 2147483648, one more than an int32 holds. NaN is refused as
    // well. The bad value is in Y, with a good X beside it.
    for (const double bad : {2147483647.5, -2147483649.0, 3e9, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(DPointToPoint({0, bad}), ERangeError) << bad;
    EXPECT_EQ(PointToDPoint({-3, 7}), DPoint(-3, 7));
}

TEST(Geomet, PointOperations) {
    TDPoint p = DPoint(1, 2);
    // Offset changes the point itself, while OffsetPoint below returns a moved copy; the length of
    // 5 afterwards shows that p is still (3, 4).
    p.Offset(2, 2);
    EXPECT_EQ(p, DPoint(3, 4));
    EXPECT_EQ(p.OffsetPoint(-3, -4), DPoint(0, 0));
    EXPECT_EQ(DPointLength(p), 5);
    EXPECT_EQ(DPointNormalize(p), DPoint(0.6, 0.8));
    EXPECT_EQ(DPointDot(p, DPoint(2, -1)), 2);
    // p - (p + p) is -p = (-3, -4), and doubled (-6, -8).
    EXPECT_EQ(DPointScale(DPointSub(p, DPointAdd(p, p)), 2), DPoint(-6, -8));
    EXPECT_EQ(p.DistanceTo({0, 0}), 5);
    // A box with its border, not a circle.
    EXPECT_TRUE(p.IsNear({4, 5}, 1));
    EXPECT_FALSE(p.IsNear({4, 5.01}, 1));
}

TEST(Geomet, DistanceFromSegmentAndLine) {
    const TDPoint a{0, 0}, b{4, 0};
    // The two distances differ once the foot of the perpendicular is off the segment: (-3, 4) is 4
    // from the line but 5 from the end (0, 0), a 3-4-5 triangle.
    const struct {
        TDPoint p;
        double segment;
        double line;
    } cases[] = {
        {{2, 3}, 3, 3}, {{-3, 4}, 5, 4}, {{7, -4}, 5, 4}, {{4, 0}, 0, 0}, {{1, -1}, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.p.DistanceFromSegment(a, b), c.segment) << c.p.X;
        EXPECT_DOUBLE_EQ(c.p.DistanceFromLine(a, b), c.line) << c.p.X;
    }
    // A segment of no length still has a distance, the one to its point. A line through two equal
    // points has no direction, so that call throws.
    EXPECT_EQ(TDPoint({3, 4}).DistanceFromSegment(a, a), 5);
    EXPECT_EQ(MessageOf<Exception>([&] {
                  TDPoint({3, 4}).DistanceFromLine({1, 2.5}, {1, 2.5});
              }),
              "Singular line (1.00, 2.50) (TDPoint.DistanceFromLine)");
}

// ---- Rectangles ---------------------------------------------------------------

TEST(Geomet, RectOperations) {
    TDRect r;
    // Any two opposite corners will do: the smaller and larger coordinates are sorted into place.
    r.InitByPoints({4, 1}, {0, 3});
    EXPECT_EQ(r, DRect(0, 1, 4, 3));
    EXPECT_EQ(r.Width(), 4);
    EXPECT_EQ(r.Height(), 2);
    EXPECT_EQ(r.Center(), DPoint(2, 2));
    EXPECT_EQ(r.MinXMaxY(), DPoint(0, 3));
    EXPECT_EQ(r.MaxXMinY(), DPoint(4, 1));

    // Disjoint rectangles intersect into an inverted one.
    TDRect disjoint = r;
    // Takes the larger minimum and the smaller maximum: (5, 5) and (4, 3). Nothing is reset, so
    // callers must ask HasArea before using the result.
    disjoint.Intersect(DRect(5, 5, 6, 6));
    EXPECT_EQ(disjoint, DRect(5, 5, 4, 3));
    EXPECT_FALSE(disjoint.HasArea());

    TDRect u = r;
    u.Union(DRect(-1, 2, 1, 7));
    EXPECT_EQ(u, DRect(-1, 1, 4, 7));
    // A rectangle without area is not skipped as empty: its point (0, 0) pulls the lower Y from 1
    // to 0.
    u.Include(DRect(0, 0, 0, 0));
    EXPECT_EQ(u, DRect(-1, 0, 4, 7));

    // Borders count.
    EXPECT_TRUE(r.Intersects(DRect(4, 3, 5, 5)));
    EXPECT_FALSE(r.Intersects(DRect(4.01, 3, 5, 5)));
    EXPECT_TRUE(r.ContainsRect(DRect(0, 1, 4, 2)));
    EXPECT_FALSE(r.ContainsRect(DRect(0, 0.5, 4, 2)));
    EXPECT_TRUE(r.ContainsPoint({4, 3}));
    EXPECT_FALSE(r.ContainsPoint({4, 3.5}));

    TDRect moved = r;
    // Offset gives (1, 0, 5, 2), then Inflate moves each side outwards by 1 in X and 2 in Y, to
    // (0, -2, 6, 4).
    moved.Offset(1, -1);
    moved.Inflate(1, 2);
    EXPECT_EQ(moved, DRect(0, -2, 6, 4));
    // Adds coordinate to coordinate and is no union: a union with this rectangle would change
    // nothing, while here all four values grow by 1.
    moved.AddRect(DRect(1, 1, 1, 1));
    EXPECT_EQ(moved, DRect(1, -1, 7, 5));

    // IsZero has a tiny tolerance: 1e-16 still counts as zero and 1e-15 no longer does.
    EXPECT_TRUE(DRect(1e-16, -1e-16, 0, 0).IsZero());
    EXPECT_FALSE(DRect(0, 0, 1e-15, 0).IsZero());
    moved.Clear();
    EXPECT_TRUE(moved.IsZero());

    TDRect swapped = DRect(3, 4, 1, 2);
    swapped.Normalize();
    EXPECT_EQ(swapped, DRect(1, 2, 3, 4));

    const TDPoint points[] = {{1, 1}, {-2, 5}, {3, -1}};
    TDRect bounds;
    bounds.InitByPointArray(points);
    EXPECT_EQ(bounds, DRect(-2, -1, 3, 5));
    // No points means no bounds, so an empty array raises an error instead of giving a zero
    // rectangle.
    EXPECT_THROW(bounds.InitByPointArray({}), ERangeError);
}

// ---- Local frame --------------------------------------------------------------

TEST(Geomet, FrameByTwoPoints) {
    TCoordSys frame;
    // The local X axis runs from the first point towards the second, in direction (0.6, 0.8), so
    // the second point has local coordinates (Length, 0).
    frame.InitPoints({1, 1}, {4, 5});
    EXPECT_EQ(frame.Mode, 1);
    EXPECT_EQ(frame.Length, 5);
    EXPECT_EQ(frame.GlobalToLocal({4, 5}), DPoint(5, 0));
    // Local +Y is a quarter turn counter-clockwise from +X.
    EXPECT_TRUE(Near(frame.GlobalToLocal({-3, 4}), {0, 5}));
    EXPECT_EQ(frame.LocalX({4, 5}), 5);
    EXPECT_TRUE(Near(frame.LocalXYToGlobal(0, 5), {-3, 4}));
    TDPoint p{7.25, -3.5};
    // Both Var forms overwrite their argument, so the pair has to bring p back to its start.
    frame.GlobalToLocalVar(p);
    frame.LocalToGlobalVar(p);
    EXPECT_TRUE(Near(p, {7.25, -3.5}));
    // InitPoints does not work out the angle. The first GetAngle does, stores it and sets
    // AngleValid, so code reading the stored angle directly must check that flag.
    EXPECT_FALSE(frame.AngleValid);
    EXPECT_DOUBLE_EQ(double(frame.GetAngle()), std::atan2(4.0, 3.0));
    EXPECT_TRUE(frame.AngleValid);

    // The origin may be taken from the frame itself.
    frame.InitPoints(frame.Second, frame.Origin);
    // The two ends have changed places. That works only if both arguments are taken before the
    // fields are overwritten; otherwise the points would coincide and the call would throw.
    EXPECT_EQ(frame.Origin, DPoint(4, 5));
    EXPECT_EQ(frame.LocalX({1, 1}), 5);

    // Two equal points give no direction for the X axis.
    EXPECT_EQ(MessageOf<Exception>([&] {
                  frame.InitPoints({2, 2}, {2, 2});
              }),
              "Invalid params (TCoordSys.InitPoints)");
}

TEST(Geomet, FrameByAngle) {
    TCoordSys frame;
    // With an angle given, Mode is 0 and the angle is valid at once. A quarter turn makes local +X
    // point up and local +Y point left: (1, 3) is 2 above the origin, so it becomes (2, 0).
    frame.InitAngle({1, 1}, std::numbers::pi / 2);
    EXPECT_EQ(frame.Mode, 0);
    EXPECT_TRUE(frame.AngleValid);
    EXPECT_TRUE(Near(frame.GlobalToLocal({1, 3}), {2, 0}));
    EXPECT_TRUE(Near(frame.GlobalToLocal({0, 1}), {0, 1}));
    // Two up and one to the left of (1, 1).
    EXPECT_TRUE(Near(frame.LocalXYToGlobal(2, 1), {0, 3}));
    EXPECT_EQ(double(frame.GetAngle()), std::numbers::pi / 2);
}

// ---- Point array --------------------------------------------------------------

TEST(Geomet, PointArrayGrowthAndCopies) {
    // Items.size() is the capacity and GetCount the number of points in use. Add returns the new
    // index and doubles a full array: 1, 2, 4, 4, 8.
    TDPointArray a;
    std::vector<size_t> capacities;
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.Add({double(i), 0}), i);
        capacities.push_back(a.Items.size());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(a.IndexOf({3, 0}), 3);
    EXPECT_EQ(a.IndexOf({3, 1}), -1);
    a.Exchange(0, 4);
    EXPECT_EQ(a.GetItem(0), DPoint(4, 0));

    // The capacity becomes exactly the new count, also when it was larger.
    TDPointArray b;
    b.SetCapacity(10);
    b.Add({9, 9});
    // One point plus five makes 6, and the earlier capacity of 10 shrinks to that. The last point
    // is (0, 0), because a had its ends exchanged before.
    b.AddArray(a);
    EXPECT_EQ(b.GetCount(), 6);
    EXPECT_EQ(b.Items.size(), 6u);
    EXPECT_EQ(b.GetItem(5), DPoint(0, 0));
    // Appending an array to itself must use the count from before the growth: 6 points become 12,
    // and index 6 repeats index 0.
    b.AddArray(b);
    EXPECT_EQ(b.GetCount(), 12);
    EXPECT_EQ(b.GetItem(6), DPoint(9, 9));
    b.Assign(a);
    EXPECT_EQ(b.GetCount(), 5);
    // Assigning an array to itself must not empty it.
    b.Assign(b);
    EXPECT_EQ(b.GetCount(), 5);

    // A negative capacity is treated as 0.
    b.SetCapacity(-1);
    EXPECT_EQ(b.Items.size(), 0u);
    // Index 5 still fits the capacity of 8, but the check goes by the count, so unused slots
    // cannot be read.
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { a.GetItem(5); }),
                HasSubstr("Index \"5\" out of bounds [0, 5)"));
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { a.Exchange(0, -1); }),
                HasSubstr("Index \"-1\" out of bounds"));
}

// ---- Point list ---------------------------------------------------------------

TEST(Geomet, PointListNeighbours) {
    TDPointList list;
    Fill(list, {{0, 0}, {1, 0}, {1, 1}}, false);
    // The tables run in parallel. An open list answers -1 past its ends, a closed one wraps round,
    // and the index -1 gives -1 in both, so a missing neighbour can be passed on without a check.
    const int32_t indexes[] = {-1, 0, 1, 2};
    const int32_t openPrev[] = {-1, -1, 0, 1}, openNext[] = {-1, 1, 2, -1};
    const int32_t closedPrev[] = {-1, 2, 0, 1}, closedNext[] = {-1, 1, 2, 0};
    for (size_t i = 0; i < std::size(indexes); ++i) {
        list.SetClosed(false);
        EXPECT_EQ(list.PrevIndex(indexes[i]), openPrev[i]) << indexes[i];
        EXPECT_EQ(list.NextIndex(indexes[i]), openNext[i]) << indexes[i];
        list.SetClosed(true);
        EXPECT_EQ(list.PrevIndex(indexes[i]), closedPrev[i]) << indexes[i];
        EXPECT_EQ(list.NextIndex(indexes[i]), closedNext[i]) << indexes[i];
    }
}

TEST(Geomet, PointListEditing) {
    TDPointList list;
    TDRect bounds = DRect(7, 7, 7, 7);
    // An empty list has no bounds: the result is false and the rectangle keeps its old values.
    EXPECT_FALSE(list.GetBounds(bounds));
    EXPECT_EQ(bounds, DRect(7, 7, 7, 7));
    EXPECT_EQ(list.Add({1, 1}), 0);
    EXPECT_EQ(list.Add({3, -2}), 1);
    // Inserting at 0 moves the others up, so index 2 is now (3, -2), which SetPoint replaces. The
    // lower Y of the bounds is therefore 1 and not -2.
    list.Insert(0, {-1, 4});
    list.SetPoint(2, {5, 5});
    EXPECT_EQ(PointsOf(list), (std::vector<TDPoint>{{-1, 4}, {1, 1}, {5, 5}}));
    EXPECT_TRUE(list.GetBounds(bounds));
    EXPECT_EQ(bounds, DRect(-1, 1, 5, 5));
    list.SetClosed(true);

    TDPointList copy;
    // Assign takes over the points and the Closed flag. The copy is independent: deleting from it
    // leaves the source at 3 points.
    copy.Assign(list);
    EXPECT_TRUE(copy.Closed());
    copy.Delete(0);
    EXPECT_EQ(PointsOf(copy), (std::vector<TDPoint>{{1, 1}, {5, 5}}));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_THROW(copy.GetPoint(2), EArray);
    EXPECT_THROW(copy.SetPoint(-1, {}), EArray);
}

TEST(Geomet, PointListInside) {
    // The ray runs towards smaller X: (5, 0) crosses the diamond twice and (-5, 0) not at all. An
    // odd number of crossings means inside. At a vertex the results fit a rule that counts an edge
    // at its lower end but not at its upper one, so a side vertex counts once.
    TDPointList diamond;
    Fill(diamond, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, true);
    // Rays along y = 0 pass through the vertices (1, 0) and (-1, 0): each is
    // counted once.
    const struct {
        TDPoint p;
        int32_t crossings;
        bool inside;
    } cases[] = {
        {{0.5, 0}, 1, true},      {{5, 0}, 2, false}, {{-5, 0}, 0, false},    {{0, 0.5}, 1, true},
        {{0.25, -0.25}, 1, true}, {{2, 1}, 0, false}, {{0.9, 0.9}, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diamond.CountRayCrossings(c.p), c.crossings) << c.p.X << " " << c.p.Y;
        EXPECT_EQ(diamond.IsPointInside(c.p), c.inside) << c.p.X << " " << c.p.Y;
    }

    // An apex on the ray counts twice or not at all.
    TDPointList triangle;
    Fill(triangle, {{0, 0}, {2, 0}, {1, 2}}, true);
    // At y = 2 the ray meets both sides at their upper ends, which count for nothing. At y = 0 the
    // flat base is skipped and the two sides count at their lower ends, which gives 2.
    EXPECT_EQ(triangle.CountRayCrossings({5, 2}), 0);
    EXPECT_EQ(triangle.CountRayCrossings({5, 0}), 2);
    EXPECT_TRUE(triangle.IsPointInside({1, 1}));

    // The closing edge is counted whatever Closed says, but only a closed
    // list of more than 2 points has an inside.
    triangle.SetClosed(false);
    // One crossing would mean inside, but the list is now open, so the next check is false.
    EXPECT_EQ(triangle.CountRayCrossings({1, 1}), 1);
    EXPECT_FALSE(triangle.IsPointInside({1, 1}));
    TDPointList two;
    Fill(two, {{0, 0}, {2, 2}}, true);
    EXPECT_EQ(two.CountRayCrossings({2, 1}), 2); // the same segment twice
    EXPECT_FALSE(two.IsPointInside({2, 1}));
}

TEST(Geomet, PointListFindSegmentAt) {
    TDPointList list;
    // The result is the index of the segment's first point. Segment 3 goes from the last point
    // back to point 0 and exists only in a closed list. At (4, 0) segments 0 and 1 both fit and
    // the lower index wins. A point exactly 0.1 off the line is not within a tolerance of 0.1, so
    // a tolerance of 0 finds nothing.
    Fill(list, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false);
    const struct {
        TDPoint p;
        double tol;
        int32_t open, closed;
    } cases[] = {
        {{2, 0.05}, 0.1, 0, 0},  {{4, 0}, 0.1, 0, 0},    {{4.05, 2}, 0.1, 1, 1}, {{0, 2}, 0.1, -1, 3},
        {{2, 0.1}, 0.1, -1, -1}, {{-0.1, 0}, 0.1, 0, 0}, {{2, 0}, 0, -1, -1},
    };
    for (const auto& c : cases) {
        list.SetClosed(false);
        EXPECT_EQ(list.FindSegmentAt(c.p, c.tol), c.open) << c.p.X << " " << c.p.Y;
        list.SetClosed(true);
        EXPECT_EQ(list.FindSegmentAt(c.p, c.tol), c.closed) << c.p.X << " " << c.p.Y;
    }
    Fill(list, {{0, 0}}, true);
    // A single point forms no segment, even when the list is closed.
    EXPECT_EQ(list.FindSegmentAt({0, 0}, 1), -1);
}

// Runs of equal neighbours shrink to one point. In a closed list the last point is also a
// neighbour of the first, so {a, a, b, b, a, a} ends as {a, b}, while an open list keeps its final
// a. At least one point stays.
TEST(Geomet, RemoveRepeatedPoints) {
    const TDPoint a{0, 0}, b{1, 0}, c{1, 1};
    const struct {
        std::vector<TDPoint> points;
        bool closed;
        std::vector<TDPoint> expected;
    } cases[] = {
        {{a, b, c, a}, true, {a, b, c}}, // the ring's last point equals the first
        {{a, b, c, a}, false, {a, b, c, a}},
        {{a, a, b, b, b, c}, false, {a, b, c}},
        {{a, a, b, b, a, a}, true, {a, b}},
        {{a, a, b}, true, {a, b}}, // a repeat of point 0 goes too
        {{a, a, a}, true, {a}},    // point 0 of a closed list stays
        {{a, a}, false, {a}},
        {{a}, true, {a}},
    };
    for (const auto& t : cases) {
        TDPointList list;
        for (const TDPoint& p : t.points)
            list.Add(p);
        list.SetClosed(t.closed);
        list.RemoveRepeatedPoints();
        EXPECT_EQ(PointsOf(list), t.expected) << t.points.size() << (t.closed ? " closed" : " open");
    }
}

TEST(Geomet, PointListStreamVersions) {
    EXPECT_EQ(StreamVersion, 284);
    // Count 2, (1, 2), (-0.5, 3), Closed.
    const std::string points = "02 00"
                               "00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40"
                               "00 00 00 00 00 00 E0 BF  00 00 00 00 00 00 08 40";
    const std::vector<TDPoint> expected{{1, 2}, {-0.5, 3}};

    TDPointList list;
    Fill(list, {{1, 2}, {-0.5, 3}}, true);
    TMemoryStream out;
    // The current version writes the Closed flag as one byte after the points.
    list.SaveToStream(out);
    EXPECT_EQ(ToHex(out.View()), ToHex(HexString(points + "01")));

    {
        // From version 257 on, the flag is read from the stream. The saver works until the end of
        // its block.
        const TStreamVersionSaver version(257);
        TMemoryStream in;
        in.WriteBuffer(HexString(points + "01"));
        // Writing left the position at the end, so it goes back to the start before loading.
        in.SetPosition(0);
        TDPointList read;
        read.LoadFromStream(in);
        EXPECT_EQ(PointsOf(read), expected);
        EXPECT_TRUE(read.Closed());
        EXPECT_EQ(in.Position(), in.Size());
    }
    {
        const TStreamVersionSaver version(256);
        EXPECT_EQ(StreamVersion, 256);
        TMemoryStream in;
        in.WriteBuffer(HexString(points + "01"));
        in.SetPosition(0);
        TDPointList read;
        // Set beforehand to show that loading version 256, which has no flag, resets the list to
        // open instead of keeping the old state.
        read.SetClosed(true);
        read.LoadFromStream(in);
        EXPECT_EQ(PointsOf(read), expected);
        EXPECT_FALSE(read.Closed());
        EXPECT_EQ(in.Position(), in.Size() - 1); // the byte after is not ours
    }
    // Both savers have gone out of scope, so the global version is back.
    EXPECT_EQ(StreamVersion, 284);

    // Damaged streams: a missing Closed byte, a count beyond the data, a negative count.
    for (const std::string& bad :
         {points, std::string("03 00") + points.substr(5), std::string("FF FF 01")}) {
        // The second text swaps the first five characters, the count, for a 3 while the data still
        // holds two points. These run at the current version, where the Closed byte is required.
        TMemoryStream in;
        in.WriteBuffer(HexString(bad));
        in.SetPosition(0);
        TDPointList read;
        EXPECT_THROW(read.LoadFromStream(in), EReadError) << bad;
    }
}

// ---- Segment and rectangle tests --------------------------------------------

TEST(Geomet, PointOnSegmentTol) {
    const TDPoint a{0, 0}, b{4, 0};
    const struct {
        TDPoint p;
        double tol;
        bool on;
    } cases[] = {
        {{2, 0.09}, 0.1, true},  {{2, 0.1}, 0.1, false}, // strict across
        {{4.1, 0}, 0.1, true},   {{-0.1, 0.05}, 0.1, true},
        {{4.11, 0}, 0.1, false}, {{2, 0}, 0, false}, // a tolerance of 0 never holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointOnSegmentTol(c.p, a, b, c.tol), c.on) << c.p.X << " " << c.p.Y;
    // Without a length the point must be strictly closer than the tolerance: 0.05 passes and 0.1
    // does not.
    EXPECT_TRUE(PointOnSegmentTol({0.05, 0}, a, a, 0.1));
    EXPECT_FALSE(PointOnSegmentTol({0.1, 0}, a, a, 0.1));
}

// Of p just the Y is used, so its X of 9 does not matter: at y = 2 the segment has x = 1. The
// exception is p equal to b, which gives false, whereas p equal to a counts. A horizontal segment
// has no single crossing and gives false.
TEST(Geomet, SegmentCrossingXAtY) {
    const struct {
        TDPoint a, b, p;
        bool crosses;
        double x;
    } cases[] = {
        {{0, 0}, {2, 4}, {9, 2}, true, 1},    {{2, 4}, {0, 0}, {9, 2}, true, 1},
        {{0, 0}, {2, 4}, {9, 0}, true, 0},    {{0, 0}, {2, 4}, {9, 4}, true, 2}, // both ends inclusive
        {{0, 0}, {2, 4}, {2, 4}, false, 0},                                      // p equals b
        {{0, 0}, {2, 4}, {0, 0}, true, 0},                                       // p equals a
        {{0, 1}, {5, 1}, {3, 1}, false, 0},                                      // horizontal
        {{0, 0}, {2, 4}, {9, 4.5}, false, 0},
    };
    for (const auto& c : cases) {
        // An impossible x, which must survive when there is no crossing.
        double x = -99;
        EXPECT_EQ(SegmentCrossingXAtY(c.a, c.b, c.p, x), c.crosses) << c.p.X << " " << c.p.Y;
        EXPECT_EQ(x, c.crosses ? c.x : -99);
    }
}

TEST(Geomet, IntersectSegmentWithLines) {
    TDPointArray points;
    // A leftover point, to show that the call empties the array before it adds its own results.
    points.Add({7, 7});
    EXPECT_TRUE(IntersectSegmentWithHorizontal({{0, 0}, {4, 2}}, 1, points));
    EXPECT_EQ(points.GetCount(), 1);
    EXPECT_EQ(points.GetItem(0), DPoint(2, 1));
    // A segment lying on the line gives both its ends, in its own direction. There is no
    // tolerance: 1e-14 off the line gives nothing, and the array is emptied then too.
    EXPECT_TRUE(IntersectSegmentWithHorizontal({{3, 1}, {-1, 1}}, 1, points));
    EXPECT_EQ(points.GetCount(), 2);
    EXPECT_EQ(points.GetItem(0), DPoint(3, 1));
    EXPECT_FALSE(IntersectSegmentWithHorizontal({{3, 1}, {-1, 1}}, 1 + 1e-14, points));
    EXPECT_EQ(points.GetCount(), 0);
    EXPECT_FALSE(IntersectSegmentWithHorizontal({{0, 0}, {4, 2}}, 2.5, points));

    // The end of the segment counts, so x = 4 is a hit.
    EXPECT_TRUE(IntersectSegmentWithVertical({{0, 0}, {4, 2}}, 4, points));
    EXPECT_EQ(points.GetCount(), 1);
    EXPECT_EQ(points.GetItem(0), DPoint(4, 2));
    EXPECT_TRUE(IntersectSegmentWithVertical({{1, 5}, {1, -5}}, 1, points));
    EXPECT_EQ(points.GetCount(), 2);
    EXPECT_EQ(points.GetItem(1), DPoint(1, -5));
}

TEST(Geomet, RectPointRelation) {
    // The corners are given in reverse, so the function has to sort them itself. The result is 0
    // outside, 1 inside and 2 on the border, where a point 1e-16 off still counts as on it.
    const TDRect r = DRect(10, 10, 0, 0); // not normalised
    const struct {
        TDPoint p;
        int32_t relation;
    } cases[] = {
        {{5, 5}, 1},     {{0, 5}, 2},      {{10, 10}, 2}, {{5, 1e-16}, 2},
        {{5, 9.999}, 1}, {{10.001, 5}, 0}, {{-1, -1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RectPointRelation(r, c.p), c.relation) << c.p.X << " " << c.p.Y;
}

TEST(Geomet, SegmentRectRelation) {
    const TDRect r = DRect(0, 0, 10, 10);
    // In these rows 1 is border to border, 2 inside, 3 right through, 4 entering and 5 leaving. 0
    // covers the rest and does not mean that the list is empty: going from inside to the border
    // gives 0 with one point. A corner belongs to two sides but is listed once.
    const struct {
        TDSegment seg;
        int32_t relation;
        std::vector<TDPoint> points;
    } cases[] = {
        {{{-5, -5}, {-1, -1}}, 0, {}},
        {{{12, 0}, {15, 0}}, 0, {}},       // on the line of a side, beyond it
        {{{5, 5}, {10, 5}}, 0, {{10, 5}}}, // inside to the border
        {{{0, 5}, {10, 5}}, 1, {{0, 5}, {10, 5}}},
        {{{1, 1}, {2, 2}}, 2, {}},
        {{{-5, 5}, {15, 5}}, 3, {{0, 5}, {10, 5}}},
        {{{15, 5}, {-5, 5}}, 3, {{10, 5}, {0, 5}}}, // the crossing nearer P1 first
        {{{-5, 5}, {5, 5}}, 4, {{0, 5}}},
        {{{5, 5}, {15, 5}}, 5, {{10, 5}}},
        {{{-5, 15}, {15, -5}}, 3, {{0, 10}, {10, 0}}}, // through two corners, each once
        {{{-5, 0}, {5, 0}}, 4, {{0, 0}, {5, 0}}},      // along a side: the overlap's ends
        {{{20, 0}, {5, 0}}, 4, {{10, 0}, {5, 0}}},
        {{{-5, 10}, {0, 10}}, 4, {{0, 10}}}, // touching a corner along the side's line
    };
    for (const auto& c : cases) {
        TDPointArray points;
        EXPECT_EQ(SegmentRectRelation(r, c.seg, points), c.relation) << c.seg.P1.X << " " << c.seg.P1.Y;
        // Items may hold spare capacity after the used points, so just the first Count are
        // compared.
        EXPECT_EQ(std::vector<TDPoint>(points.Items.begin(), points.Items.begin() + points.Count), c.points)
            << c.seg.P1.X << " " << c.seg.P1.Y;
    }
}

TEST(Geomet, SetPointTrackChange) {
    TDPoint current{1, 2};
    bool changed = false;
    // The new value goes to the last argument, and the flag is set if it differs from the first.
    // Both may be the same variable, so the comparison has to come before the write.
    SetPointTrackChange(current, {1, 2}, changed, current);
    EXPECT_FALSE(changed);
    SetPointTrackChange(current, {1, 3}, changed, current); // dest is current
    EXPECT_TRUE(changed);
    EXPECT_EQ(current, DPoint(1, 3));
    TDPoint dest;
    // An equal value leaves the flag as it was, so one flag can gather changes over several calls;
    // the caller has to reset it.
    SetPointTrackChange(current, current, changed, dest); // never cleared
    EXPECT_TRUE(changed);
    EXPECT_EQ(dest, DPoint(1, 3));
}

} // namespace
} // namespace korvo::Geomet
