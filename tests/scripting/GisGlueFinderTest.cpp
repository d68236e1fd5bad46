// The glue finder on small hand-built map objects: vertices before edges,
// edges and arcs, middle points, the style rules, crossings, the best-glue
// rule and glues added by a script handler of "MapEditors_AddGlues".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editing/GisGlues.h"
#include "model/MapObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "scripting/JScriptRun.h"
#include "scripting/KorvoEventSourceRig.h"
#include "support/LateBoundCalls.h"

namespace korvo::test {
namespace {

using ContoursAndComplex::ArcToCommand;
using ContoursAndComplex::CloseLineCommand;
using ContoursAndComplex::LineToCommand;
using ContoursAndComplex::MoveToCommand;
using Geomet::TDPoint;

TPaintParams GlueParams(double scale) {
    TPaintParams params;
    params.Scale = scale;
    return params;
}

// A finder whose world aperture is 1.
std::unique_ptr<TGisGlueFinder> MakeFinder(uint8_t flags = 0, TObjectShapeRef ref = {}) {
    // The world aperture is 1.0 / 1 = 1. Without a project view there are no layers to walk, so
    // the tests hand objects to SearchObject and raise the script event through RaiseAddGlues
    // themselves.
    return std::make_unique<TGisGlueFinder>(GlueParams(1), 1.0, flags, std::move(ref), nullptr, nullptr);
}

struct GlueShapeDef {
    std::vector<ContoursAndComplex::TContourCommand> Commands;
    // The default lets a shape pass the geometry-only filter; a test writes 0 to make a style that
    // does not define geometry.
    int32_t StyleFlags = zestDefineGeometry;
};

// Shape i gets a style named "S" plus its index. The finder uses the style's name as the hint, so
// hints such as "S0" tell the tests which shape a glue came from.
ComPtr<TMapObject> MakeGlueObject(const std::string& id, const std::vector<GlueShapeDef>& shapes) {
    ComPtr<TMapObject> object(new TMapObject(nullptr));
    object->ID = id;
    for (size_t i = 0; i < shapes.size(); ++i) {
        auto shape = std::make_unique<TShape>(nullptr);
        for (const auto& command : shapes[i].Commands)
            shape->Contour().AddCommand(command);
        ComPtr<TStyle> style(new TStyle(nullptr, "ST" + std::to_string(i)));
        style->Name = "S" + std::to_string(i);
        style->Flags = shapes[i].StyleFlags;
        shape->SetStyle(style.Get());
        object->Shapes().Add(std::move(shape));
    }
    return object;
}

struct GlueSummary {
    int Points = 0;
    int Edges = 0;
    int Crosses = 0;
};
// Counts the whole list by kind, whichever glue is currently the best. Any other kind is left out
// of all three counts.
GlueSummary Summarize(TGisGlueFinder& finder) {
    GlueSummary s;
    for (int32_t i = 0; i < finder.Glues().Count(); ++i) {
        switch (GlueKind(finder.Glues().GetItem(i))) {
        case TGlueKind::Point: ++s.Points; break;
        case TGlueKind::Edge: ++s.Edges; break;
        case TGlueKind::Cross: ++s.Crosses; break;
        default: break;
        }
    }
    return s;
}

// The first edge of shape 0 starts at its glued vertex and is also within reach, yet it is not
// listed. Shape 1 has its own vertices at x = -5 and 5, far outside the aperture, so its edge at
// distance 0.2 stays. Suppression is decided for each shape separately.
TEST(GisGlueFinderTest, AVertexWithinTheApertureSuppressesTheEdgesOfItsShapeOnly) {
    // Shape 0 has a vertex at (0.5, 0.5); shape 1 passes by at y = 0.2.
    const ComPtr<TMapObject> object = MakeGlueObject(
        "OBJ1", {{{MoveToCommand({0.5, 0.5}), LineToCommand({10, 0.5}), LineToCommand({10, 10}), CloseLineCommand()}},
                 {{MoveToCommand({-5, 0.2}), LineToCommand({5, 0.2})}}});
    auto finder = MakeFinder();
    finder->SearchObject({0, 0}, "LAY", *object, nullptr);
    const GlueSummary s = Summarize(*finder);
    EXPECT_EQ(s.Points, 1);
    EXPECT_EQ(s.Edges, 1);
    // The vertex is about 0.71 away and the edge only 0.2, so the vertex is best by its kind, not
    // by its distance.
    const auto* vertex = dynamic_cast<TMapObjectPointGlue*>(finder->BestGlue());
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->HintText, "S0");
    EXPECT_EQ(vertex->LayerID, "LAY");
    EXPECT_EQ(vertex->ObjectID, "OBJ1");
    EXPECT_EQ(vertex->ShapeIndex, 0);
    EXPECT_TRUE(IsMapObjectGlue(vertex));
}

// The aperture is a square for vertices, and its border counts as inside. (1, 1) glues although it
// is about 1.41 away, while (1.01, 0) is nearer but exceeds the limit on one axis.
TEST(GisGlueFinderTest, VerticesGlueOnlyWithinTheApertureOnBothAxes) {
    struct Case {
        TDPoint Vertex;
        bool Glues;
    };
    const Case cases[] = {{{1, 1}, true}, {{-1, 0.3}, true}, {{1.01, 0}, false}, {{0, -1.01}, false}};
    for (const Case& c : cases) {
        // A lone vertex.
        const ComPtr<TMapObject> object = MakeGlueObject("O", {{{MoveToCommand(c.Vertex)}}});
        auto finder = MakeFinder();
        finder->SearchObject({0, 0}, "L", *object, nullptr);
        EXPECT_EQ(Summarize(*finder).Points, c.Glues ? 1 : 0) << c.Vertex.X << "," << c.Vertex.Y;
        // A contour of a single move has no segment, so it can give a point but not an edge.
        EXPECT_EQ(Summarize(*finder).Edges, 0);
    }
}

// An edge glue sits at the foot of the perpendicular from the search point. For the segment from
// (-5, 0.5) to (5, 0.5) that is (0, 0.5), while the same segment at y = 1.5 is beyond the aperture
// of 1. Both arcs share their end points and differ only in the last argument, which picks the
// upper half for -1 and the lower one for 1.
TEST(GisGlueFinderTest, EdgesGlueAtTheirNearestPointAndArcsOnlyWithinTheirSweep) {
    struct Case {
        const char* Name;
        std::vector<ContoursAndComplex::TContourCommand> Commands;
        uint8_t Flags;
        int Points;
        int Edges;
        // Compared only when the case expects exactly one glue, so the cases without glues leave
        // it empty.
        TDPoint At;
    };
    // Half circles of radius 2 around (0, -1.5): the upper one passes
    // (0, 0.5); the lower one's sweep does not hold the angle of (0, 0).
    const Case cases[] = {
        {"segment", {MoveToCommand({-5, 0.5}), LineToCommand({5, 0.5})}, 0, 0, 1, {0, 0.5}},
        {"segment far", {MoveToCommand({-5, 1.5}), LineToCommand({5, 1.5})}, 0, 0, 0, {}},
        {"arc", {MoveToCommand({-2, -1.5}), ArcToCommand({2, -1.5}, -1)}, 0, 0, 1, {0, 0.5}},
        {"arc outside sweep", {MoveToCommand({-2, -1.5}), ArcToCommand({2, -1.5}, 1)}, 0, 0, 0, {}},
        {"middle point", {MoveToCommand({-3, 0.5}), LineToCommand({3, 0.5})}, kGlueMiddlePoints, 1, 0, {0, 0.5}},
        {"degenerate", {MoveToCommand({5, 5}), LineToCommand({5, 5})}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const ComPtr<TMapObject> object = MakeGlueObject("O", {{c.Commands}});
        auto finder = MakeFinder(c.Flags);
        finder->SearchObject({0, 0}, "L", *object, nullptr);
        const GlueSummary s = Summarize(*finder);
        EXPECT_EQ(s.Points, c.Points) << c.Name;
        EXPECT_EQ(s.Edges, c.Edges) << c.Name;
        // With a single expected glue, the best glue must be that one, which makes its position
        // well defined. The middle-point case lands at ((-3 + 3) / 2, 0.5) = (0, 0.5) as a point,
        // and that point suppresses the edge just as a vertex does.
        if (c.Points + c.Edges == 1) {
            ASSERT_NE(finder->BestGlue(), nullptr) << c.Name;
            EXPECT_NEAR(finder->BestGlue()->Point.X, c.At.X, 1e-9) << c.Name;
            EXPECT_NEAR(finder->BestGlue()->Point.Y, c.At.Y, 1e-9) << c.Name;
        }
    }
}

// Both shapes are edges 0.5 away from the search point, one above and one below, so distance never
// decides. Shape 0 has a style without the geometry flag and shape 1 has one with it.
TEST(GisGlueFinderTest, HiddenAndNonGeometryStylesAreSkippedButTheReferencedShapeIsNot) {
    const std::vector<GlueShapeDef> shapes = {{{MoveToCommand({-5, 0.5}), LineToCommand({5, 0.5})}, 0},
                                              {{MoveToCommand({-5, -0.5}), LineToCommand({5, -0.5})}}};
    const ComPtr<TMapObject> object = MakeGlueObject("OBJ", shapes);
    // A set that shows no style. Passing null instead, as the first three cases do, means that no
    // style is filtered by visibility.
    ComPtr<TVisibleStyles> hidden(new TVisibleStyles);
    hidden->HideAll();
    struct Case {
        const char* Name;
        uint8_t Flags;
        // The exemption needs both the object's ID and the shape's index to match. It lifts the
        // geometry filter for shape 0 (one edge becomes two) and the visibility filter for shape 1
        // (none becomes one), but a reference to "OTHER" changes nothing for "OBJ".
        TObjectShapeRef Ref;
        const TVisibleStyles* Visible;
        int Edges;
    };
    const Case cases[] = {
        {"all visible", 0, {}, nullptr, 2},
        {"geometry only", kGlueOnlyGeometry, {}, nullptr, 1},
        {"geometry only, referenced", kGlueOnlyGeometry, MakeObjectShapeRef("OBJ", 0, -1), nullptr, 2},
        {"hidden", 0, {}, hidden.Get(), 0},
        {"hidden, referenced", 0, MakeObjectShapeRef("OBJ", 1, -1), hidden.Get(), 1},
        {"hidden, other object", 0, MakeObjectShapeRef("OTHER", 1, -1), hidden.Get(), 0},
    };
    for (const Case& c : cases) {
        auto finder = MakeFinder(c.Flags, c.Ref);
        finder->SearchObject({0, 0}, "L", *object, c.Visible);
        EXPECT_EQ(Summarize(*finder).Edges, c.Edges) << c.Name;
    }
}

// In the far case each line is 0.9 from the search point, so both edges glue, but they meet at
// (0.9, 0.9), about 1.27 away, and give no crossing. The per-axis test used for vertices would
// have accepted that point. Overlapping collinear lines have no single crossing point and give
// none either.
TEST(GisGlueFinderTest, CrossingsWithinTheApertureBecomeOneCrossGlue) {
    struct Case {
        const char* Name;
        // A1 and A2 form the line of shape 0, B1 and B2 that of shape 1. All end points lie
        // outside the aperture, so no vertex can suppress an edge.
        ContoursAndComplex::TContourCommand A1, A2, B1, B2;
        int Crosses;
    };
    const Case cases[] = {
        {"crossing", MoveToCommand({-5, 0.3}), LineToCommand({5, 0.3}), MoveToCommand({0.4, -5}),
         LineToCommand({0.4, 5}), 1},
        {"overlap", MoveToCommand({-5, 0.3}), LineToCommand({5, 0.3}), MoveToCommand({-2, 0.3}),
         LineToCommand({7, 0.3}), 0},
        {"far crossing", MoveToCommand({-5, 0.9}), LineToCommand({5, 0.9}), MoveToCommand({0.9, -5}),
         LineToCommand({0.9, 5}), 0},
    };
    for (const Case& c : cases) {
        const ComPtr<TMapObject> object = MakeGlueObject("O", {{{c.A1, c.A2}}, {{c.B1, c.B2}}});
        auto finder = MakeFinder();
        finder->SearchObject({0, 0}, "L", *object, nullptr);
        // A precondition for the next step: crossings are formed between edges already in the
        // list, so a missing edge would make a count of zero crossings meaningless.
        ASSERT_EQ(Summarize(*finder).Edges, 2) << c.Name;
        finder->AddCrossGlues({0, 0});
        EXPECT_EQ(Summarize(*finder).Crosses, c.Crosses) << c.Name;
        if (c.Crosses == 1) {
            const TGlue* best = finder->BestGlue();
            ASSERT_EQ(GlueKind(best), TGlueKind::Cross);
            // The hint joins the names of both styles in the order the edges were found. The
            // crossing at (0.4, 0.3) is 0.5 away and still beats the edges at 0.3 and 0.4, so a
            // crossing outranks an edge.
            EXPECT_EQ(best->HintText, "S0 X S1");
            EXPECT_NEAR(best->Point.X, 0.4, 1e-12);
            EXPECT_NEAR(best->Point.Y, 0.3, 1e-12);
            EXPECT_TRUE(IsMapObjectGlue(best));
        }
    }
}

// The best glue is updated with each addition. The point at 0.5 replaces the edge at 0.1 because
// its kind ranks higher, and the second point, also at 0.5, does not replace the first, because a
// glue of equal rank has to be strictly nearer.
TEST(GisGlueFinderTest, BestGlueRankBeforeDistanceAndTiesKeepTheEarlier) {
    auto finder = MakeFinder();
    const TDPoint p{0, 0};
    ComPtr<TGlue> edge(new TEdgeGlue({0.1, 0}, "e", {{0.1, -1}, {0.1, 1}, 0}));
    ComPtr<TGlue> point(new TPointGlue({0.5, 0}, "p"));
    ComPtr<TGlue> tie(new TPointGlue({0, 0.5}, "tie"));
    finder->AddGlue(p, edge.Get());
    EXPECT_EQ(finder->BestGlue(), edge.Get());
    finder->AddGlue(p, point.Get());
    EXPECT_EQ(finder->BestGlue(), point.Get());
    finder->AddGlue(p, tie.Get());
    EXPECT_EQ(finder->BestGlue(), point.Get());
    // Losing the comparison does not remove a glue; the list keeps all three.
    EXPECT_EQ(finder->Glues().Count(), 3);
    EXPECT_FALSE(IsMapObjectGlue(edge.Get()));
}

// Option n flips the bit 1 << n and leaves the others alone. Option 1 on flags 3 clears bit 2 and
// returns 1, and option 2 on 0 returns 4. Option 3 is already out of range and throws.
TEST(GisGlueFinderTest, ToggleGlueOptionFlipsBitsAndRejectsAboveTwo) {
    EXPECT_EQ(ToggleGlueOption(0, 0), 1);
    EXPECT_EQ(ToggleGlueOption(1, 3), 1);
    EXPECT_EQ(ToggleGlueOption(2, 0), 4);
    EXPECT_THROW(ToggleGlueOption(3, 0), ERangeError);
}

// The paper size is divided by the scale: 0.0015 / 0.001 = 1.5. A scale of zero gives an aperture
// of 0 instead of a division by zero.
TEST(GisGlueFinderTest, ApertureIsPaperOverScaleAndZeroForAZeroScale) {
    TGisGlueFinder half(GlueParams(0.001), 0.0015, 0, {}, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(half.Aperture(), 1.5);
    TGisGlueFinder zero(GlueParams(0), 0.0015, 0, {}, nullptr, nullptr);
    EXPECT_EQ(zero.Aperture(), 0);
    // With a zero aperture a vertex glues only where it coincides with the search point, as the
    // border counts as inside. The first vertex does, and the second, 1e-9 away, does not, so one
    // point is found.
    const ComPtr<TMapObject> object =
        MakeGlueObject("O", {{{MoveToCommand({0, 0}), LineToCommand({1e-9, 0})}}});
    zero.SearchObject({0, 0}, "L", *object, nullptr);
    EXPECT_EQ(Summarize(zero).Points, 1);
}

class GisGlueFinderScriptTest : public KorvoEventSourceRigTest {};

// Script glues go through the same ranking as the others. "first" and "same" are both 0.5 away, so
// the earlier one stays until "nearer" at 0.25 replaces it. The script's edge passes through the
// search point itself, at distance 0, but ranks below any point.
TEST_F(GisGlueFinderScriptTest, AScriptGlueCompetesAndAKeptGluesObjectIgnoresLaterAdditions) {
    TJScriptRun script;
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    // The global variable holds on to the glues object after the handler returns, so that a later
    // script can try to use it once the event is over.
    script.Parse("var kept = null;\n"
                 "function MapEditors_AddGlues(aX, aY, aRadius, aGlues) {\n"
                 "  aGlues.AddVertexGlue(aX + 0.5, aY, 'same');\n"
                 "  aGlues.AddVertexGlue(aX + 0.25, aY, 'nearer');\n"
                 "  aGlues.AddEdgeGlue(aX, aY, aX, aY - 1, aX, aY + 1, 0);\n"
                 "  kept = aGlues; App.Add(aRadius);\n"
                 "}\n");
    source->ConnectScript(7, script.Dispatch());
    auto finder = MakeFinder();
    ComPtr<TGlue> first(new TPointGlue({0, 0.5}, "first"));
    finder->AddGlue({0, 0}, first.Get());
    // The search point and the world aperture reach the handler as aX, aY and aRadius; the logged
    // radius of 1.0 shows the latter.
    finder->RaiseAddGlues(source.Get(), {0, 0});
    ASSERT_EQ(owner->Items.size(), 1u);
    EXPECT_EQ(owner->Items[0].AsDouble(), 1.0);
    EXPECT_EQ(finder->Glues().Count(), 4);
    ASSERT_NE(finder->BestGlue(), nullptr);
    EXPECT_EQ(finder->BestGlue()->HintText, "nearer");
    // Item 0 is the glue added before the event, so the script's additions follow it in call
    // order.
    EXPECT_EQ(finder->Glues().GetItem(1)->HintText, "same");
    // The object was cut off from the finder when the event ended. The call goes through without
    // an error and adds nothing, so the count stays at 4.
    script.Parse("kept.AddVertexGlue(0, 0, 'late');\n");
    EXPECT_EQ(finder->Glues().Count(), 4);
    source->RemoveLinksOfCard(7);
}

// A raising script handler is swallowed and the subscribers after it still
// hear the event; a failing outside subscriber stops the event, raises to the
// caller and still leaves the glues object cut off.
TEST_F(GisGlueFinderScriptTest, AFailingScriptIsSwallowedAndAFailingSubscriberStopsTheEvent) {
    struct Case {
        const char* Name;
        const char* FailOn;
        bool Raises;
        std::vector<std::string> Journal;
    };
    const Case cases[] = {
        {"script raises", "", false, {"first: AddGlues 0 0 1 glues", "second: AddGlues 0 0 1 glues"}},
        {"subscriber fails", "AddGlues", true, {"first: AddGlues 0 0 1 glues"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new source for each case, so that subscribers advised in the previous case do not
        // write to this case's journal.
        source = ComPtr<TKorvoEventSource>(new TKorvoEventSource(static_cast<IDispatch*>(owner.Get()), &cards()));
        journal.clear();
        TJScriptRun script;
        // The vertex is added before the throw, so the test can tell a handler that ran partway
        // from one that was never called.
        script.Parse("var kept = null;\n"
                     "function MapEditors_AddGlues(aX, aY, aRadius, aGlues) {\n"
                     "  kept = aGlues;\n"
                     "  aGlues.AddVertexGlue(aX + 0.5, aY, 'до сбоя');\n"
                     "  throw new Error('Сбой обработчика');\n"
                     "}\n");
        source->ConnectScript(8, script.Dispatch());
        // Subscribers hear the event in the order they were advised. An empty FailOn makes none
        // fail. In the second case "first" still writes its journal line before it fails, and
        // "second" is then never reached.
        Advise(IID_IKorvoMapEditorsSink, "first")->FailOn = c.FailOn;
        Advise(IID_IKorvoMapEditorsSink, "second");

        auto finder = MakeFinder();
        bool raised = false;
        try {
            finder->RaiseAddGlues(source.Get(), {0, 0});
        } catch (const EOleError&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.Raises);
        EXPECT_EQ(journal, c.Journal);
        // The glue added before the script's error is kept in both cases, whether or not the event
        // as a whole raised to the caller.
        ASSERT_EQ(finder->Glues().Count(), 1);
        EXPECT_EQ(finder->BestGlue()->HintText, "до сбоя");
        // Tried after the raising case as well: the glues object must be detached on the error
        // path too, or this call would add a second glue.
        script.Parse("kept.AddVertexGlue(0, 0, 'поздно');\n");
        EXPECT_EQ(finder->Glues().Count(), 1);
        source->RemoveLinksOfCard(8);
    }
}

// The map editors' dispatcher called late-bound: a glues object reaches the
// script, any other object is refused.
TEST_F(GisGlueFinderScriptTest, LateBoundAddGluesTakesOnlyAGluesObject) {
    TJScriptRun script;
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    script.Parse("function MapEditors_AddGlues(aX, aY, aRadius, aGlues) {\n"
                 "  aGlues.AddEdgeGlue(aX, aY, aX - 1, aY, aX + 1, aY, 0, 'ребро');\n"
                 "  App.Add(aX + ' ' + aY + ' ' + aRadius);\n"
                 "}\n");
    source->ConnectScript(6, script.Dispatch());
    // The map editors' dispatcher is taken by its position in the source's sink list, so this
    // index has to follow any change of that order. Below, 7 is the dispatch ID of AddGlues.
    IDispatch* const editors = source->Sinks()[5].Get();
    auto finder = MakeFinder();
    // Built by hand with the search point (2, 3), since the event is called here directly and not
    // through RaiseAddGlues. The point must match the coordinates passed in the call, as glue
    // distances are measured from it.
    const ComPtr<TKorvoGlues> object(new TKorvoGlues(finder.get(), {2, 3}));
    IDispatch* const glues = static_cast<IKorvoGlues*>(object.Get());
    CallId(editors, 7, {Variant(2.0), Variant(3.0), Variant(1.0), Variant(glues)});
    // The script joins its numbers into text, and JScript writes whole doubles without a fraction,
    // hence "2 3 1".
    EXPECT_EQ(ListLines(*owner), std::vector<std::string>{"2 3 1"});
    ASSERT_EQ(finder->Glues().Count(), 1);
    EXPECT_EQ(GlueKind(finder->BestGlue()), TGlueKind::Edge);
    EXPECT_EQ(finder->BestGlue()->HintText, "ребро");

    EXPECT_EQ(FailureOf(editors, 7, DISPATCH_METHOD,
                        {Variant(2.0), Variant(3.0), Variant(1.0), Variant(static_cast<IDispatch*>(owner.Get()))}),
              "Interface not supported");
    // Still one entry, from the first call: the wrong object is refused before the script's
    // handler runs.
    EXPECT_EQ(owner->Items.size(), 1u);
    source->RemoveLinksOfCard(6);
}

} // namespace
} // namespace korvo::test
