/*
 * Checks the two lists behind the spatial relations. The vertex list collects the end points of
 * lines, and the edge list tells whether a point lies on its edges and how another edge meets
 * them, by single points or by overlapping stretches. Both start by scanning and switch to an
 * index once their count reaches a threshold, which must not change an answer. Edges are added
 * first together with a mode for their ends; splitting another edge against the list then yields
 * the middles of its free pieces and a status describing the contact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/SpatialRelations.h"

namespace korvo {
namespace {

using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geometry::TDPointWithDataArray;

struct TTagged {
    double X, Y;
    int32_t Tag;
};

std::vector<TTagged> Tagged(const TDPointWithDataArray& points) {
    std::vector<TTagged> result;
    for (int32_t i = 0; i < points.Count; ++i)
        result.push_back({points.GetItem(i).X, points.GetItem(i).Y, points.GetData(i)});
    return result;
}

void ExpectTagged(const TDPointWithDataArray& points, const std::vector<TTagged>& expected) {
    const std::vector<TTagged> actual = Tagged(points);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].X, expected[i].X, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-9) << "point " << i;
        EXPECT_EQ(actual[i].Tag, expected[i].Tag) << "point " << i;
    }
}

std::vector<TDPoint> Points(const TRelationVertexList& list) {
    std::vector<TDPoint> result;
    for (int32_t i = 0; i < list.Count(); ++i)
        result.push_back(list.GetItem(i)->P);
    return result;
}

// Convexity 0 gives a straight segment, 1 a half circle running counter-clockwise from the first
// point to the second: from (4, 1) to (6, 1) it dips to (5, 0).
TDArc Arc(double x1, double y1, double x2, double y2, double convexity = 0) {
    return {{x1, y1}, {x2, y2}, convexity};
}

// Toggling adds the two ends of a line, or removes an end that is already there, so a point stays
// while an odd number of toggled lines end in it. Inner vertices such as (5, 0) play no part.
TEST(SpatialRelationsLists, ToggleEndsKeepsTheOddEnds) {
    auto contour = test::NewContour();
    const Contours::TContourPart* a = test::AddRing(*contour, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, false);
    const Contours::TContourPart* b = test::AddRing(*contour, {{0, 0, 0}, {0, 3, 0}, {5, 5, 0}}, false);
    const Contours::TContourPart* c = test::AddRing(*contour, {{7, 7, 0}, {8, 8, 0}}, false);

    TRelationVertexList list(RelationIndexThreshold);
    list.ToggleEnds(*c);
    const std::vector<TDPoint> before = Points(list);
    list.ToggleEnds(*a);
    list.ToggleEnds(*a);
    EXPECT_EQ(Points(list), before);

    // Two lines sharing both ends leave no end of their own.
    list.ToggleEnds(*a);
    list.ToggleEnds(*b);
    EXPECT_EQ(Points(list), before);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.ToggleEnds(*a);
    list.ToggleEnds(*b);
    EXPECT_EQ(list.Count(), 0);

    // Ends are found within the tolerance.
    list.Add({1, 1});
    EXPECT_NE(list.Find({1 + 5e-9, 1 - 5e-9}), nullptr);
    EXPECT_EQ(list.Find({1 + 2e-8, 1}), nullptr);
}

TEST(SpatialRelationsLists, VertexListSwitchesToItsTreeAtTheThreshold) {
    TRelationVertexList list(100);
    for (int32_t i = 0; i < 99; ++i)
        list.Add({double(i % 10), double(i / 10) * 1000});
    EXPECT_FALSE(list.Indexed());
    list.Add({-500, -500});
    EXPECT_TRUE(list.Indexed());
    for (int32_t i = 0; i < 50; ++i)
        list.Add({1e6 + i, 3});
    EXPECT_EQ(list.Count(), 150);
    // The probes are the first point, the last one before the switch, the one that causes it and
    // the last one after it, so a point lost on the way into the tree would show.
    for (const TDPoint& p : {TDPoint{0, 0}, TDPoint{8, 9000}, TDPoint{-500, -500}, TDPoint{1e6 + 49, 3}}) {
        const Geometry::TPointClass* found = list.Find({p.X + 1e-9, p.Y});
        ASSERT_NE(found, nullptr) << p.X << " " << p.Y;
        EXPECT_EQ(found->P, p);
    }
    EXPECT_EQ(list.Find({0.5, 0}), nullptr);

    list.Remove(list.Find({8, 9000}));
    EXPECT_EQ(list.Find({8, 9000}), nullptr);
    EXPECT_EQ(list.Count(), 149);
    EXPECT_TRUE(list.Indexed()); // removals never switch back
    list.Clear();
    EXPECT_FALSE(list.Indexed());
    EXPECT_EQ(list.Find({0, 0}), nullptr);
}

// The mode names the ends that belong to the line's boundary, and such an end does not count as
// contained. EndModeStart thus excludes (0, 0) but keeps (10, 0).
TEST(SpatialRelationsLists, ContainsPointByEndMode) {
    const struct {
        uint8_t mode;
        bool atStart, atEnd;
    } cases[] = {{EndModeStart, false, true}, {EndModeNeither, true, true}, {EndModeEnd, true, false},
                 {EndModeBoth, false, false}};
    for (const auto& c : cases) {
        TRelationEdgeList list(RelationIndexThreshold);
        list.Add(Arc(0, 0, 10, 0), c.mode);
        EXPECT_EQ(list.ContainsPoint({5e-9, -5e-9}), c.atStart) << int(c.mode);
        EXPECT_EQ(list.ContainsPoint({10, 0}), c.atEnd) << int(c.mode);
        EXPECT_TRUE(list.ContainsPoint({4, 5e-9})) << int(c.mode);
        EXPECT_FALSE(list.ContainsPoint({4, 1e-6})) << int(c.mode);
    }
    // A line's inner vertex is held by its two edges, both without boundary ends.
    TRelationEdgeList line(RelationIndexThreshold);
    line.Add(Arc(0, 0, 5, 0), EndModeStart);
    line.Add(Arc(5, 0, 5, 5), EndModeEnd);
    EXPECT_TRUE(line.ContainsPoint({5, 0}));
    EXPECT_FALSE(line.ContainsPoint({5, 5}));
}

// SplitAgainst cuts the passed edge where list edges meet it and returns the middle of each piece
// that is not overlapped. An overlap from 3 to 6 on the edge from 0 to 10 leaves 0 to 3 and 6 to
// 10, with middles 1.5 and 8. Kind 4 is a point contact, 8 an overlap.
TEST(SpatialRelationsLists, SplitIntoFreePieces) {
    const TDArc e = Arc(0, 0, 10, 0);
    // A middle is tagged -1 for a plain piece, -4 if the piece ends where an arc touches, -3 if it
    // starts there, -5 for both. Arcs touching at 5 and 8 give the pieces 0 to 5, 5 to 8 and 8 to
    // 10, tagged -4, -5 and -3.
    const struct {
        const char* name;
        std::vector<TDArc> listEdges;
        std::vector<TTagged> middles;
        bool crossing;
        uint8_t kind;
    } cases[] = {
        {"crossed in the middle", {Arc(5, -5, 5, 5)}, {{2.5, 0, -1}, {7.5, 0, -1}}, true, 4},
        {"touched at its end only", {Arc(10, -5, 10, 5)}, {{5, 0, -1}}, false, 4},
        {"crossed at a shared vertex", {Arc(5, -5, 5, 0), Arc(5, 0, 6, 5)}, {{2.5, 0, -1}, {7.5, 0, -1}}, true, 4},
        {"overlapped in full", {Arc(10, 0, 0, 0)}, {}, false, 8},
        {"overlapped in the middle", {Arc(3, 0, 6, 0)}, {{1.5, 0, -1}, {8, 0, -1}}, false, 8},
        {"two stretches meeting", {Arc(2, 0, 5, 0), Arc(5, 0, 7, 0)}, {{1, 0, -1}, {8.5, 0, -1}}, false, 8},
        {"touched by an arc", {Arc(4, 1, 6, 1, 1)}, {{2.5, 0, -4}, {7.5, 0, -3}}, true, 4},
        {"touched by two arcs", {Arc(4, 1, 6, 1, 1), Arc(7, 1, 9, 1, 1)}, {{2.5, 0, -4}, {6.5, 0, -5}, {9, 0, -3}},
         true, 4},
        {"apart", {Arc(0, 1, 10, 1)}, {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRelationEdgeList list(RelationIndexThreshold);
        for (const TDArc& edge : c.listEdges)
            list.Add(edge, EndModeNeither);
        TRelationEdgeStatus status;
        TDPointWithDataArray middles;
        list.SplitAgainst(Geometry::ArcToEdge(e), middles, status);
        ExpectTagged(middles, c.middles);
        // Crossing stands for a point contact inside the edge, so here it is true even for an arc
        // that merely touches, and false for a contact at the edge's end.
        EXPECT_EQ(status.Crossing, c.crossing);
        EXPECT_EQ(status.ContactKind, c.kind);
        // No middles means either no contact or a full overlap, which ContactKind tells apart as 0
        // and 8. The first and last middle then fall back to the ends of the edge.
        if (!c.middles.empty()) {
            EXPECT_EQ(status.FirstMiddle.X, c.middles.front().X);
            EXPECT_EQ(status.LastMiddle.X, c.middles.back().X);
        } else {
            EXPECT_EQ(status.FirstMiddle, e.P1);
            EXPECT_EQ(status.LastMiddle, e.P2);
        }
    }
}

TEST(SpatialRelationsLists, ContactPlaces) {
    const TDArcInfo e = Geometry::ArcToEdge(Arc(0, 0, 10, 0));
    TRelationEdgeList list(RelationIndexThreshold);
    list.Add(Arc(10, 0, 0, 0), EndModeNeither);
    TRelationEdgeStatus status;
    TDPointWithDataArray points;
    int32_t counter = 5;
    // The counter supplies the tag of a stretch: both its ends get 5, then the counter moves on to
    // 6.
    list.Intersect(e, counter, status, points);
    EXPECT_EQ(counter, 6);
    EXPECT_TRUE(status.OverlapAtStart && status.OverlapAtEnd);
    EXPECT_FALSE(status.OverlapInside || status.PointAtStart || status.PointAtEnd || status.PointInside);
    ASSERT_EQ(points.Count, 2);
    EXPECT_EQ(points.GetData(0), 5);
    EXPECT_EQ(points.GetData(1), 5);

    // Two stretches of one call count on by two.
    TRelationEdgeList two(RelationIndexThreshold);
    two.Add(Arc(1, 0, 2, 0), EndModeNeither);
    two.Add(Arc(3, 1, 3, -1), EndModeNeither);
    two.Add(Arc(5, 0, 6, 0), EndModeNeither);
    counter = 1;
    // The status and points still hold the previous result. The call has to start afresh, or
    // OverlapAtStart would stay set and the two old points would remain.
    two.Intersect(e, counter, status, points);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(status.ContactKind, RelationPointContact | RelationOverlapContact);
    EXPECT_TRUE(status.OverlapInside && status.PointInside);
    EXPECT_FALSE(status.OverlapAtStart || status.PointAtEnd);
    ExpectTagged(points, {{1, 0, 1}, {2, 0, 1}, {3, 0, -1}, {5, 0, 2}, {6, 0, 2}});

    // A point at a boundary end of the list's edge still cuts, but is no
    // contact and no crossing: a line ending on the edge.
    const struct {
        uint8_t mode;
        bool contact;
    } ends[] = {{EndModeStart, false}, {EndModeNeither, true}, {EndModeEnd, true}, {EndModeBoth, false}};
    for (const auto& c : ends) {
        TRelationEdgeList line(RelationIndexThreshold);
        line.Add(Arc(5, 0, 5, 5), c.mode);
        line.Intersect(e, counter, status, points);
        ExpectTagged(points, {{5, 0, c.contact ? RelationTagCrossing : RelationTagCut}});
        EXPECT_EQ(status.PointInside, c.contact) << int(c.mode);
        EXPECT_EQ(status.ContactKind, c.contact ? RelationPointContact : 0) << int(c.mode);
        TDPointWithDataArray middles;
        line.SplitAgainst(e, middles, status);
        ExpectTagged(middles, {{2.5, 0, -1}, {7.5, 0, -1}});
        EXPECT_EQ(status.Crossing, c.contact) << int(c.mode);
    }
}

TEST(SpatialRelationsLists, ArcPiecesFollowTheArc) {
    // The upper half of the unit circle, counter-clockwise from (1, 0).
    const TDArcInfo e = Geometry::ArcToEdge(Arc(1, 0, -1, 0, 1));
    TRelationEdgeList list(RelationIndexThreshold);
    list.Add(Arc(0, 0, 0, 2), EndModeNeither);
    TRelationEdgeStatus status;
    TDPointWithDataArray middles;
    list.SplitAgainst(e, middles, status);
    // The cut at (0, 1) leaves two quarter circles, whose middles lie on the arc at 45 and 135
    // degrees. The middle of the first chord would be (0.5, 0.5) instead.
    const double h = std::sqrt(0.5);
    ExpectTagged(middles, {{h, h, -1}, {-h, h, -1}});
    EXPECT_TRUE(status.Crossing);
}

// An indexed list answers as a list that scans.
TEST(SpatialRelationsLists, EdgeListAnswersAlikeBeforeAndAfterTheSwitch) {
    std::mt19937 random(15);
    std::uniform_real_distribution<double> coordinate(0, 100);
    std::uniform_real_distribution<double> step(-8, 8);
    TRelationEdgeList scanning(1000000);
    TRelationEdgeList indexed(100);
    std::vector<TDArc> edges;
    for (int32_t i = 0; i < 300; ++i) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        // The order in which the two steps are drawn is unspecified, so coordinates may differ
        // between compilers. Both lists are filled from this one vector, which keeps them
        // comparable.
        edges.push_back(Arc(x, y, x + step(random), y + step(random)));
    }
    // Collinear neighbours give stretches, shared vertices give points at ends.
    edges.push_back(Arc(10, 10, 20, 10));
    edges.push_back(Arc(20, 10, 30, 10));
    for (const TDArc& edge : edges) {
        scanning.Add(edge, EndModeNeither);
        indexed.Add(edge, EndModeNeither);
    }
    EXPECT_FALSE(scanning.Indexed());
    EXPECT_TRUE(indexed.Indexed());

    int32_t withMiddles = 0;
    for (int32_t i = 0; i < 200; ++i) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        // The first probe runs from 5 to 25 along the collinear pair, so an overlap across the
        // shared vertex (20, 10) is covered; random probes would hardly hit it.
        const TDArcInfo e = Geometry::ArcToEdge(i == 0 ? Arc(5, 10, 25, 10) : Arc(x, y, x + step(random), y));
        TRelationEdgeStatus s1, s2;
        TDPointWithDataArray m1, m2;
        scanning.SplitAgainst(e, m1, s1);
        indexed.SplitAgainst(e, m2, s2);
        ASSERT_EQ(m1.Count, m2.Count) << i;
        for (int32_t k = 0; k < m1.Count; ++k) {
            EXPECT_EQ(m1.GetItem(k), m2.GetItem(k));
            EXPECT_EQ(m1.GetData(k), m2.GetData(k));
        }
        EXPECT_EQ(s1.ContactKind, s2.ContactKind);
        EXPECT_EQ(s1.Crossing, s2.Crossing);
        withMiddles += m1.Count > 0;
        const TDPoint probe{x, y};
        EXPECT_EQ(scanning.ContainsPoint(probe), indexed.ContainsPoint(probe));
        // A random probe rarely lies on an edge, but the end of a stored edge does under
        // EndModeNeither, so the positive answer is compared too.
        EXPECT_EQ(scanning.ContainsPoint(edges[size_t(i)].P2), indexed.ContainsPoint(edges[size_t(i)].P2));
    }
    EXPECT_GT(withMiddles, 20);
    EXPECT_TRUE(indexed.ContainsPoint(edges.front().P1));
}

} // namespace
} // namespace korvo
