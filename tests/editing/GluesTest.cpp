// Glues: the ranking of two glues, the kinds, the cross glue's hint, the
// edge enumeration and the glue list.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "editing/Glues.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using Geomet::TDArc;
using Geomet::TDPoint;

ComPtr<TGlue> PointGlue(double x, double y, const char* hint = "") {
    return ComPtr<TGlue>(new TPointGlue({x, y}, hint));
}

// The edge runs from one unit left of the point to one unit right of it, so a glue at (2, 2) has
// an edge from (1, 2) to (3, 2). The last test relies on that start point.
ComPtr<TEdgeGlue> EdgeGlue(double x, double y, const char* hint = "") {
    return ComPtr<TEdgeGlue>(new TEdgeGlue({x, y}, hint, Geomet::DArc({x - 1, y}, {x + 1, y}, 0)));
}

// The edges come in as plain pointers, so the tests keep each edge in a ComPtr of their own while
// the cross is in use.
ComPtr<TCrossGlue> CrossGlue(double x, double y, std::vector<TEdgeGlue*> edges, const char* hint = "") {
    return ComPtr<TCrossGlue>(new TCrossGlue({x, y}, hint, edges));
}

} // namespace

// The digit in a glue's name is its distance from the origin, the point the comparison measures
// from. A negative result puts the first glue ahead.
TEST(GluesTest, CompareGluesPrefersPointsAndCrossesThenTheNearer) {
    const ComPtr<TEdgeGlue> e1 = EdgeGlue(1, 0), e2 = EdgeGlue(2, 0), e1b = EdgeGlue(0, 1);
    const ComPtr<TGlue> p3 = PointGlue(3, 0), p1 = PointGlue(1, 0), p2 = PointGlue(0, -2);
    const ComPtr<TCrossGlue> c2 = CrossGlue(2, 0, {e1.Get(), e2.Get()}), c1 = CrossGlue(0, 1, {e1.Get()});
    // Against an edge the class decides: the point 3 away still beats the edge 1 away. Between
    // points and crosses, or between two edges, the distance decides, and equal distances give 0
    // even when the classes differ.
    const struct {
        const char* name;
        const TGlue* a;
        const TGlue* b;
        int expected;
    } cases[] = {
        {"point 3 away before edge 1 away", p3.Get(), e1.Get(), -1},
        {"edge 1 away after point 3 away", e1.Get(), p3.Get(), 1},
        {"cross before edge", c2.Get(), e1.Get(), -1},
        {"edge after cross", e1.Get(), c2.Get(), 1},
        {"nearer of two edges", e1.Get(), e2.Get(), -1},
        {"farther of two edges", e2.Get(), e1.Get(), 1},
        {"point nearer than cross", p1.Get(), c2.Get(), -1},
        {"cross nearer than point", c1.Get(), p2.Get(), -1},
        {"point farther than cross", p2.Get(), c1.Get(), 1},
        {"equal points", p1.Get(), p1.Get(), 0},
        {"equal distances of two edges", e1.Get(), e1b.Get(), 0},
        {"equal distances of point and cross", p1.Get(), c1.Get(), 0},
    };
    // The row's name is printed on failure, since the pointers alone would not tell which pair was
    // compared.
    for (const auto& c : cases)
        EXPECT_EQ(CompareGlues({0, 0}, c.a, c.b), c.expected) << c.name;
}

TEST(GluesTest, KindsFollowTheClasses) {
    const ComPtr<TEdgeGlue> e = EdgeGlue(0, 0);
    // A glue of the base class has no kind of its own, which gives the None case below.
    const ComPtr<TGlue> p = PointGlue(0, 0), plain(new TGlue({0, 0}, "plain"));
    const ComPtr<TCrossGlue> c = CrossGlue(0, 0, {e.Get()});
    EXPECT_EQ(GlueKind(p.Get()), TGlueKind::Point);
    EXPECT_EQ(GlueKind(e.Get()), TGlueKind::Edge);
    EXPECT_EQ(GlueKind(c.Get()), TGlueKind::Cross);
    EXPECT_EQ(GlueKind(plain.Get()), TGlueKind::None);
    // One glue of each kind, so over the nine pairs the kinds match exactly when both pointers are
    // the same object.
    const TGlue* all[] = {p.Get(), e.Get(), c.Get()};
    for (const TGlue* a : all)
        for (const TGlue* b : all)
            EXPECT_EQ(SameGlueKind(a, b), a == b);
    // Two different objects at different places still match, because the kind is compared and not
    // the identity or the point.
    EXPECT_TRUE(SameGlueKind(p.Get(), PointGlue(5, 5).Get()));
    // None equals nothing, not even itself. Two glues without a kind are therefore never taken as
    // alike.
    EXPECT_FALSE(SameGlueKind(plain.Get(), plain.Get()));
}

// The joined text is built only when no hint is given: edges "a" and "b" make "a X b", while a
// hint of its own replaces it. One edge gives its hint without a separator, and no edges give an
// empty text.
TEST(GluesTest, CrossGlueJoinsTheHintsOfItsEdges) {
    const ComPtr<TEdgeGlue> a = EdgeGlue(0, 0, "a"), b = EdgeGlue(0, 0, "b");
    const ComPtr<TCrossGlue> joined = CrossGlue(0, 0, {a.Get(), b.Get()});
    EXPECT_EQ(joined->HintText, "a X b");
    ASSERT_EQ(joined->EdgeCount(), 2);
    EXPECT_EQ(joined->GetEdge(0), a.Get());
    EXPECT_EQ(joined->GetEdge(1), b.Get());
    EXPECT_EQ(CrossGlue(0, 0, {a.Get(), b.Get()}, "own")->HintText, "own");
    EXPECT_EQ(CrossGlue(0, 0, {})->HintText, "");
    EXPECT_EQ(CrossGlue(0, 0, {a.Get()})->HintText, "a");
}

TEST(GluesTest, EdgeEnumerationVisitsTheEdgesOfAGlue) {
    const ComPtr<TEdgeGlue> a = EdgeGlue(0, 0, "a"), b = EdgeGlue(0, 0, "b"), c = EdgeGlue(0, 0, "c");
    const ComPtr<TGlue> point = PointGlue(0, 0);
    const ComPtr<TCrossGlue> cross = CrossGlue(0, 0, {a.Get(), b.Get(), c.Get()});
    // A point has no edges, an edge counts as its own single edge, and a cross lists its edges in
    // the order they were given.
    const struct {
        const TGlue* glue;
        std::vector<const TEdgeGlue*> edges;
    } cases[] = {
        {point.Get(), {}},
        {a.Get(), {a.Get()}},
        {cross.Get(), {a.Get(), b.Get(), c.Get()}},
    };
    for (const auto& c : cases) {
        std::vector<const TEdgeGlue*> seen;
        TGlueEdgeEnum e;
        for (InitGlueEdgeEnum(e, c.glue, 0); !GlueEdgeEnumDone(e); GlueEdgeEnumNext(e))
            seen.push_back(GlueEdgeEnumCurrent(e));
        EXPECT_EQ(seen, c.edges);
        // Past the end the current edge is null, also for the point, where the loop body never
        // ran.
        EXPECT_EQ(GlueEdgeEnumCurrent(e), nullptr);
    }
}

TEST(GluesTest, GlueListAssignKeepsOrderAndReferences) {
    const ComPtr<TGlue> p = PointGlue(1, 1);
    const ComPtr<TEdgeGlue> e = EdgeGlue(2, 2);
    {
        // The lists live in an inner block so that they are destroyed before the glues are read
        // again at the end of the test.
        TGlueList source, target;
        source.Add(p.Get());
        source.Add(e.Get());
        // An item already in the target shows that Assign replaces the contents: the count
        // afterwards is 2, not 3.
        target.Add(PointGlue(9, 9).Get());
        target.Assign(&source);
        ASSERT_EQ(target.Count(), 2);
        EXPECT_EQ(target.GetItem(0), p.Get());
        EXPECT_EQ(target.GetItem(1), e.Get());
        // Assigning a list to itself must not empty it before the copy.
        target.Assign(&target);
        EXPECT_EQ(target.Count(), 2);
        // A search that may match only at position 0 is a starts-with test, so the rest of the
        // message, after the source name, is left open. The refused call leaves the two items in
        // place.
        EXPECT_EQ(test::MessageOf<EAssertionFailed>([&] { target.Assign(nullptr); }).rfind(
                      "Assertion failure (Glues.cpp", 0),
                  0u);
        EXPECT_EQ(target.Count(), 2);
    }
    // The lists gave their references back; the glues are still whole.
    EXPECT_EQ(p->Point, (TDPoint{1, 1}));
    EXPECT_EQ(e->Edge.P1, (TDPoint{1, 2}));
}

} // namespace korvo
