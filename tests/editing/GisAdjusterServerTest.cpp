// The GIS adjuster: glues on auxiliary lines by table, the shared state
// passing settings and lines from tool to tool, and snapping and snap-point
// marks against the objects of a database on the built KorvoServer shown in
// a project map window.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "baseui/MenuUtils.h"
#include "editing/GisAdjusters.h"
#include "editing/GisGlues.h"
#include "model/MapObjects.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {
namespace {

using Geomet::TDArc;

// ---- Glues on auxiliary lines

// The glues AddAuxiliaryGlues (and then AddCrossGlues) gives at point with
// aperture 1 world unit.
struct TAuxiliaryRun {
    // No map view, theme or shared state is needed: glues on auxiliary lines depend only on the
    // lines, the aperture and the point.
    ComPtr<TGisAdjuster> Adjuster{new TGisAdjuster(nullptr, nullptr, nullptr)};
    // Kept as a member because it owns the glue list; the glue pointers the tests hold stay valid
    // as long as this run does. It is null until Run is called.
    std::unique_ptr<TGisGlueFinder> Finder;

    void Run(const std::vector<TDArc>& lines, const TDPoint& point, bool crosses = false) {
        for (const TDArc& line : lines)
            AddAuxiliaryEdge(Adjuster->AuxiliaryEdges(), line);
        TPaintParams params;
        // Aperture over scale: 0.0015 / 0.0015 is exactly 1.
        params.Scale = Adjuster->Aperture;
        Finder = std::make_unique<TGisGlueFinder>(params, Adjuster->Aperture, kGlueOnlyGeometry,
                                                  TObjectShapeRef{}, nullptr, nullptr);
        // Compared exactly on purpose: several cases lie right on the limit of the aperture, and a
        // rounding error here would move them to the other side.
        ASSERT_EQ(Finder->Aperture(), 1.0);
        Adjuster->AddAuxiliaryGlues(*Finder, point);
        // The crossings come last, when the glues of the lines are already in the finder.
        if (crosses) Finder->AddCrossGlues(point);
    }
    TGlueList& Glues() { return Finder->Glues(); }
};

void ExpectPoint(const TDPoint& actual, const TDPoint& expected, const char* name) {
    EXPECT_NEAR(actual.X, expected.X, 1e-9) << name;
    EXPECT_NEAR(actual.Y, expected.Y, 1e-9) << name;
}

// The circle of radius 10 about the origin, as the arc of its upper half.
const TDArc kCircle = Geomet::DArc({10, 0}, {-10, 0}, 1);
// Convexity 0 makes it straight. The end points only give the position and direction, as the glue
// carries on past them.
const TDArc kLine = Geomet::DArc({0, 0}, {10, 0}, 0);

TEST(GisAdjusterTest, AuxiliaryGluesTable) {
    struct TCase {
        const char* name;
        TDArc line;
        TDPoint point;
        TGlueKind kind; // None: no glue
        const char* hint;
        TDPoint at;
    };
    // A glue on a line needs a distance below 1: 0.5 gives one, exactly 1 does not. The circle is
    // used whole although the arc covers only its upper half, so (0, -10.5) snaps to (0, -10). The
    // point (5, 0) is 5 units from both centre and circle and gets nothing. A line with equal ends
    // has no direction and is passed over.
    const TCase cases[] = {
        {"half an aperture from a line", kLine, {3, 0.5}, TGlueKind::Edge, "Прямая", {3, 0}},
        {"below a line, beyond its end", kLine, {14, -0.5}, TGlueKind::Edge, "Прямая", {14, 0}},
        {"an aperture from a line", kLine, {3, 1}, TGlueKind::None, "", {}},
        {"near a circle's centre", kCircle, {0.3, 0.2}, TGlueKind::Point, "Центр окружности", {0, 0}},
        {"near the circle", kCircle, {0, -10.5}, TGlueKind::Edge, "Окружность", {0, -10}},
        {"inside near the circle", kCircle, {-9.5, 0}, TGlueKind::Edge, "Окружность", {-10, 0}},
        {"outside the band", kCircle, {11.5, 0}, TGlueKind::None, "", {}},
        {"well inside the circle", kCircle, {5, 0}, TGlueKind::None, "", {}},
        {"a degenerate line", Geomet::DArc({1, 1}, {1, 1}, 0), {1, 1}, TGlueKind::None, "", {}},
    };
    for (const TCase& c : cases) {
        // A fresh run for each case, so that no line or glue is carried over from the one before.
        TAuxiliaryRun run;
        run.Run({c.line}, c.point);
        if (c.kind == TGlueKind::None) {
            EXPECT_EQ(run.Glues().Count(), 0) << c.name;
            continue;
        }
        // There is exactly one glue, so it must also be the one BestGlue picks.
        ASSERT_EQ(run.Glues().Count(), 1) << c.name;
        const TGlue* glue = run.Glues().GetItem(0);
        EXPECT_EQ(GlueKind(glue), c.kind) << c.name;
        EXPECT_EQ(glue->HintText, c.hint) << c.name;
        ExpectPoint(glue->Point, c.at, c.name);
        EXPECT_EQ(run.Finder->BestGlue(), glue) << c.name;
    }
}

TEST(GisAdjusterTest, AStraightLineGlueCarriesAFourApertureEdge) {
    TAuxiliaryRun run;
    run.Run({kLine}, {3, 0.5});
    ASSERT_EQ(run.Glues().Count(), 1);
    const auto* glue = dynamic_cast<const TEdgeGlue*>(run.Glues().GetItem(0));
    ASSERT_NE(glue, nullptr);
    // The foot of the point is (3, 0), and the edge extends two apertures to each side of it, from
    // x = 1 to x = 5.
    ExpectPoint(glue->Edge.P1, {1, 0}, "start");
    ExpectPoint(glue->Edge.P2, {5, 0}, "end");
    EXPECT_EQ(glue->Edge.Convexity, 0);
}

TEST(GisAdjusterTest, ACircleGlueCarriesTheArcOfTheBandThroughTheNearestPoint) {
    TAuxiliaryRun run;
    // d = 10.5, q = 9.5, l = sqrt(100 - 90.25).
    run.Run({kCircle}, {10.5, 0});
    ASSERT_EQ(run.Glues().Count(), 1);
    const auto* glue = dynamic_cast<const TEdgeGlue*>(run.Glues().GetItem(0));
    ASSERT_NE(glue, nullptr);
    // The ends lie on the circle, since 9.5 squared plus l squared is 100; l is about 3.12.
    const double l = std::sqrt(100 - 9.5 * 9.5);
    ExpectPoint(glue->Edge.P1, {9.5, l}, "start");
    ExpectPoint(glue->Edge.P2, {9.5, -l}, "end");
    TDPoint middle;
    // The ends alone do not show which way the arc bulges. With the opposite sign of convexity the
    // middle would be at (9, 0) instead of (10, 0).
    ASSERT_TRUE(Geomet::ArcMidPoint(glue->Edge.P1, glue->Edge.P2, glue->Edge.Convexity, middle));
    ExpectPoint(middle, {10, 0}, "through the nearest point");
}

TEST(GisAdjusterTest, ExactlyRadiusPlusApertureGivesAPointGlue) {
    TDPoint center;
    double radius = 0;
    // Centre and radius are taken from the code under test instead of being written as 0 and 10,
    // because the values it computes from the arc may differ in the last digits.
    ASSERT_TRUE(AuxiliaryCircle(kCircle, center, radius));
    TAuxiliaryRun run;
    const TDPoint point{center.X, center.Y - (radius + 1)};
    // The case is a single floating-point value. If the distance came out a little smaller or
    // larger, the test would check the arc or the empty case instead.
    ASSERT_EQ(point.DistanceTo(center), radius + 1) << "the case needs an exact distance";
    run.Run({kCircle}, point);
    ASSERT_EQ(run.Glues().Count(), 1);
    // At a distance of 11 the band's chord sits at 11 - 1 = 10, the radius itself, so its half
    // length is 0 and no arc remains. The glue becomes a point, unlike a straight line, which
    // gives nothing at its limit.
    EXPECT_EQ(GlueKind(run.Glues().GetItem(0)), TGlueKind::Point);
    EXPECT_EQ(run.Glues().GetItem(0)->HintText, "Окружность");
    ExpectPoint(run.Glues().GetItem(0)->Point, {center.X, center.Y - radius}, "nearest");
}

TEST(GisAdjusterTest, TwoCrossingLinesGiveOneCrossGlue) {
    TAuxiliaryRun run;
    // The point is 0.4 from the first line and 0.3 from the second, so both give an edge glue and
    // can cross.
    run.Run({kLine, Geomet::DArc({5, -5}, {5, 5}, 0)}, {5.3, 0.4}, true);
    std::vector<const TGlue*> crosses;
    for (int32_t i = 0; i < run.Glues().Count(); ++i)
        if (GlueKind(run.Glues().GetItem(i)) == TGlueKind::Cross) crosses.push_back(run.Glues().GetItem(i));
    // The list also holds the two edge glues, so only the crossings are counted.
    ASSERT_EQ(crosses.size(), 1u);
    ExpectPoint(crosses[0]->Point, {5, 0}, "crossing");
    EXPECT_EQ(crosses[0]->HintText, "Прямая X Прямая");
    // The crossing is 0.5 away, farther than the feet on either line, and still has to win.
    EXPECT_EQ(run.Finder->BestGlue(), crosses[0]);
}

// ---- The shared state

TEST(GisAdjusterTest, TheStatePassesFromToolToToolAndResets) {
    // Declared before the adjusters, so it is still there when they write back to it on being
    // released.
    TAdjusterState state;
    {
        // The inner block ends this tool: releasing the last reference is what saves its settings
        // and lines.
        ComPtr<TGisAdjuster> first(new TGisAdjuster(nullptr, nullptr, &state));
        EXPECT_FALSE(first->AutoAdjust());
        EXPECT_EQ(first->GlueOptions(), kGlueOnlyGeometry);
        first->SetAutoAdjust(true);
        first->SetGlueOptions(kGlueMiddlePoints);
        first->SetShowGluePoints(false);
        AddAuxiliaryEdge(first->AuxiliaryEdges(), kLine);
        AddAuxiliaryEdge(first->AuxiliaryEdges(), kCircle);
        // A guide edge is added only so that the second tool can be seen to start without it.
        first->GuideEdges().Add(first->AuxiliaryEdges().Get(0));
        EXPECT_EQ(state.AuxiliaryEdges.Count(), 0) << "saved only when the tool ends";
    }
    EXPECT_TRUE(state.AutoAdjust);
    EXPECT_EQ(state.GlueOptions, kGlueMiddlePoints);
    EXPECT_FALSE(state.ShowGluePoints);
    ASSERT_EQ(state.AuxiliaryEdges.Count(), 2);

    // A new tool picks up settings and lines in its constructor, with no further call.
    ComPtr<TGisAdjuster> next(new TGisAdjuster(nullptr, nullptr, &state));
    EXPECT_TRUE(next->AutoAdjust());
    EXPECT_EQ(next->GlueOptions(), kGlueMiddlePoints);
    EXPECT_FALSE(next->ShowGluePoints());
    ASSERT_EQ(next->AuxiliaryEdges().Count(), 2);
    EXPECT_NE(FindAuxiliaryEdge(next->AuxiliaryEdges(), kLine), nullptr);
    EXPECT_NE(FindAuxiliaryEdge(next->AuxiliaryEdges(), kCircle), nullptr);
    EXPECT_EQ(next->GuideEdges().Count(), 0) << "guides are not kept";
    // The tool's list is its own copy.
    next->AuxiliaryEdges().Clear();
    EXPECT_EQ(state.AuxiliaryEdges.Count(), 2);
    // Ending the second tool saves its emptied list over the stored one, so the last tool to end
    // decides what is kept.
    next = nullptr;
    EXPECT_EQ(state.AuxiliaryEdges.Count(), 0);

    // Each field is moved away from its default first, otherwise Reset could skip one unnoticed.
    state.AutoAdjust = true;
    state.GlueOptions = kGlueMiddlePoints;
    state.ShowGluePoints = false;
    AddAuxiliaryEdge(state.AuxiliaryEdges, kLine);
    state.Reset();
    ComPtr<TGisAdjuster> after(new TGisAdjuster(nullptr, nullptr, &state));
    EXPECT_FALSE(after->AutoAdjust());
    EXPECT_EQ(after->GlueOptions(), kGlueOnlyGeometry);
    EXPECT_TRUE(after->ShowGluePoints());
    EXPECT_EQ(after->AuxiliaryEdges().Count(), 0);
}

TEST(GisAdjusterTest, ANilAdjusterFailsTheAssertion) {
    TAdjusterState state;
    // Only the start of the message is compared, as the rest of the text is not fixed by this
    // test.
    EXPECT_TRUE(
        test::MessageOf<EAssertionFailed>([&] { state.ApplyTo(nullptr); }).starts_with("Assertion failure"));
    EXPECT_TRUE(
        test::MessageOf<EAssertionFailed>([&] { state.SaveFrom(nullptr); }).starts_with("Assertion failure"));
}

TEST(GisAdjusterTest, TheUnitStartUpMakesTheSharedState) {
    // The unit may already have been started, so the test first brings it to a known state.
    DoneGisAdjustersUnit();
    EXPECT_EQ(GetAdjusterState(), nullptr);
    InitGisAdjustersUnit();
    TAdjusterState* const state = GetAdjusterState();
    ASSERT_NE(state, nullptr);
    InitGisAdjustersUnit();
    // The same pointer proves that a second start neither replaces the state nor loses what tools
    // saved in it.
    EXPECT_EQ(GetAdjusterState(), state) << "runs once";
    DoneGisAdjustersUnit();
    // The local pointer is dead from here on, so only the getter may be asked.
    EXPECT_EQ(GetAdjusterState(), nullptr);
}

// ---- Against the server's objects

class GisAdjusterServerTest : public GisMapWindowServerFixture {
protected:
    GisAdjusterServerTest() {
        // A null state keeps settings and lines from passing between tests.
        adjuster_ = new TGisAdjuster(&view_, &window_->Theme(), nullptr);
        window_->AddEditor(adjuster_.Get());
    }
    // The adjuster must leave the window before adjuster_ and the base fixture's members are
    // destroyed, which happens after this body.
    ~GisAdjusterServerTest() override { DetachEditor(adjuster_.Get()); }

    // The snapping glue with automatic snapping at the point.
    const TGlue* SnapAt(const TDPoint& world) {
        // Must be on before the move, because the move is what runs the search. The glue returned
        // belongs to the adjuster, so tests read it before moving again.
        adjuster_->SetAutoAdjust(true);
        MoveTo(world);
        return adjuster_->Glue();
    }
    // The marks as (squares, small circles, reach circles) by their sizes on paper.
    struct TMarks {
        // The defaulted comparison lets a test check all three counts at once.
        int Squares = 0, Middles = 0, Reach = 0;
        friend bool operator==(const TMarks&, const TMarks&) = default;
    };
    TMarks Marks() const {
        TMarks marks;
        const cc::TContour& contour = adjuster_->GluePointsMark().Contour();
        cc::TContourPartEnum parts;
        // All marks share one contour, so each part is copied out to be measured by itself.
        for (parts.First(contour, 0); !parts.Eof(); parts.Next()) {
            cc::TContour part;
            for (int32_t i = parts.FirstIndex; i <= parts.LastIndex; ++i)
                part.AddCommand(contour.GetCommand(i));
            TDRect bounds;
            if (!part.GetBounds(bounds)) continue;
            // Sizes are in metres on paper: squares of 1 mm, small circles of 2 mm, and a reach
            // circle of 160 mm, which is twice the 80 mm radius. Parts of any other size are not
            // counted.
            const double width = bounds.X2 - bounds.X1;
            if (std::abs(width - 0.001) < 1e-9 && parts.Closed) ++marks.Squares;
            if (std::abs(width - 0.002) < 1e-9 && !parts.Closed) ++marks.Middles;
            if (std::abs(width - 0.16) < 1e-9 && !parts.Closed) ++marks.Reach;
        }
        return marks;
    }

    ComPtr<TGisAdjuster> adjuster_;
};

TEST_F(GisAdjusterServerTest, AVertexWithinTheApertureGivesAPointGlueHintedWithTheStyle) {
    const std::string id = AddObject(WorldBox(90, 90, 100, 100));
    // The aperture is 1.5 mm on paper: 1.5 m at 1:1000.
    const TGlue* glue = SnapAt({100.4, 100.3});
    ASSERT_NE(glue, nullptr);
    // The vertex is 0.5 m away while the two edges beside it are only 0.4 and 0.3 m away, yet the
    // point has to win over them.
    const auto* point = dynamic_cast<const TMapObjectPointGlue*>(glue);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->ObjectID, id);
    EXPECT_EQ(point->HintText, "Граница");
    ExpectPoint(point->Point, {100, 100}, "vertex");
    ExpectPoint(adjuster_->AdjustedPoint(), {100, 100}, "adjusted");
    // Far from everything: no glue.
    EXPECT_EQ(SnapAt({130, 130}), nullptr);
}

TEST_F(GisAdjusterServerTest, OptionZeroIgnoresShapesWithoutGeometryInGluesAndMarks) {
    AddObject(WorldBox(90, 90, 100, 100), label_);
    // The option for geometry only is on by default, so nothing has been set here.
    EXPECT_EQ(SnapAt({100.4, 100.3}), nullptr);
    EXPECT_EQ(Marks().Squares, 0);
    // Clearing the option reruns the search at once.
    adjuster_->SetGlueOptions(0);
    // No move was made in between, so the glue must come from the search that the setter itself
    // ran.
    ASSERT_NE(adjuster_->Glue(), nullptr);
    EXPECT_EQ(adjuster_->Glue()->HintText, "Подпись");
    // The marks follow at the next move.
    EXPECT_EQ(Marks().Squares, 0);
    MoveTo({100.5, 100.5});
    // One square for each vertex of the box.
    EXPECT_EQ(Marks().Squares, 4);
}

TEST_F(GisAdjusterServerTest, MarksNeedAutoAdjustReachEightyMillimetresAndMiddlesOption) {
    // Vertices at 50, 70.7 and 50 m of the cursor at (100, 100); a ring within
    // the 80 m square whose vertices all lie farther than 80 m.
    AddObject(WorldRing({{150, 100}, {150, 150}, {100, 150}}));
    // Its nearest vertex is 60 m off on both axes, about 84.9 m in all, while the 80 m square
    // reaches to 180. A search by bounds alone would mark it by mistake.
    AddObject(WorldRing({{160, 160}, {175, 160}, {175, 175}}));
    adjuster_->SetAutoAdjust(false);
    MoveTo({100, 100});
    EXPECT_EQ(Marks(), TMarks{}) << "no marks without auto-adjust";
    adjuster_->SetAutoAdjust(true);
    MoveTo({100, 100});
    // Three vertices of the first ring, no middles while that option is off, and one circle for
    // the reach.
    EXPECT_EQ(Marks(), (TMarks{3, 0, 1}));
    adjuster_->SetGlueOptions(kGlueOnlyGeometry | kGlueMiddlePoints);
    MoveTo({100, 100});
    // Middles (150, 125) and (125, 150) at 55.9 m; (125, 125) at 35.4 m.
    EXPECT_EQ(Marks(), (TMarks{3, 3, 1}));
    // This takes effect at once, without the move that a change of glue options needs.
    adjuster_->SetShowGluePoints(false);
    EXPECT_EQ(Marks(), TMarks{}) << "switched off";
}

TEST_F(GisAdjusterServerTest, HiddenLayersAndScalesOutOfRangeGiveNothing) {
    AddObject(WorldBox(90, 90, 100, 100));
    AddObject(WorldBox(120, 120, 125, 125), smallScale_);
    // Checked first as a control, so the empty results below can only come from what is switched
    // off.
    ASSERT_NE(SnapAt({100.4, 100.3}), nullptr);
    EXPECT_EQ(Marks().Squares, 4) << "the small-scale style is not shown at 1:1000";
    EXPECT_EQ(SnapAt({125.3, 125.3}), nullptr);

    TLayerView* layerView = view_.FindLayerView(layer_->ID());
    layerView->SetVisible(false);
    EXPECT_EQ(SnapAt({100.4, 100.3}), nullptr);
    EXPECT_EQ(Marks().Squares, 0);
    // Each switch is put back before the next one is tried, so every empty result has a single
    // cause.
    layerView->SetVisible(true);
    view_.FindMapView(map_->ID())->SetVisible(false);
    EXPECT_EQ(SnapAt({100.4, 100.3}), nullptr);
    EXPECT_EQ(Marks().Squares, 0);
    view_.FindMapView(map_->ID())->SetVisible(true);

    // A layer shown only at scales above 1:500.
    layer_->VisibleMax = 0.002;
    EXPECT_EQ(SnapAt({100.4, 100.3}), nullptr);
    EXPECT_EQ(Marks().Squares, 0);
    // Zero lifts the limit again, so the navigation below is not affected by it.
    layer_->VisibleMax = 0;

    // Below 1:10000 the small-scale style shows too; the aperture is 30 m.
    Navigate(0.00005);
    const TGlue* glue = SnapAt({125.3, 125.3});
    // The other box's nearest corner is about 35.8 m away, beyond the 30 m aperture, so the glue
    // can come only from the small-scale object.
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(glue->HintText, "Мелкий масштаб");
}

TEST_F(GisAdjusterServerTest, FTwoOnAnObjectEdgeMakesItsLine) {
    AddObject(WorldBox(90, 90, 100, 100));
    adjuster_->SetAutoAdjust(true);
    // The point is 0.3 m above the top side and 5 m from the nearest corner, so it snaps to the
    // edge and not to a vertex.
    MoveTo({95, 100.3});
    ASSERT_NE(adjuster_->Glue(), nullptr);
    // What F2 runs.
    adjuster_->MenuCommand(2);
    ASSERT_EQ(adjuster_->AuxiliaryEdges().Count(), 1);
    // The line goes on beyond the edge: a point past the square snaps to it.
    MoveTo({130, 100.4});
    ASSERT_NE(adjuster_->Glue(), nullptr);
    EXPECT_EQ(adjuster_->Glue()->HintText, "Прямая");
    // The mouse position is a whole device pixel, so its world X is not exactly 130. The expected
    // X is converted back from the cursor, while Y is exactly that of the line.
    ExpectPoint(adjuster_->AdjustedPoint(),
                {window_->DeviceInfo().DeviceToWorld(adjuster_->CursorPos()).X, 100}, "foot");
}

TEST_F(GisAdjusterServerTest, AnAuxiliaryLineCrossesAnObjectEdge) {
    AddObject(WorldBox(90, 90, 100, 100));
    // The defining piece is one metre long near y = 0, yet the line must reach the box's top side
    // at y = 100.
    AddAuxiliaryEdge(adjuster_->AuxiliaryEdges(), Geomet::DArc({95, 0}, {95, 1}, 0));
    const TGlue* glue = SnapAt({95.4, 100.3});
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(GlueKind(glue), TGlueKind::Cross);
    EXPECT_EQ(glue->HintText, "Граница X Прямая");
    ExpectPoint(glue->Point, {95, 100}, "crossing");
    // A crossing counts as a map object glue even when only one of its two lines belongs to an
    // object.
    EXPECT_TRUE(IsMapObjectGlue(glue));
}

TEST_F(GisAdjusterServerTest, TheContextItemsToggleTheOptions) {
    window_->RebuildContextMenu();
    TContextMenu& menu = window_->ContextMenu();
    struct TItem {
        const char* caption;
        uint8_t checked;
    };
    const TItem before[] = {{"Только к формам определяющим геометрию", CI_CHECKED},
                            {"Подравнивание к серединам ребер", 0},
                            {"Показывать точки подравнивания", CI_CHECKED}};
    for (const TItem& item : before) {
        TContextItem* found = menu.FindByCaption(item.caption);
        ASSERT_NE(found, nullptr) << item.caption;
        // The mask leaves the check mark alone, so other flags of the item do not matter.
        EXPECT_EQ(found->Flags() & CI_CHECKED, item.checked) << item.caption;
    }
    for (const TItem& item : before)
        menu.FindByCaption(item.caption)->Execute();
    // Each item was run once: geometry only went off and middles went on, so exactly one option is
    // left.
    EXPECT_EQ(adjuster_->GlueOptions(), kGlueMiddlePoints);
    EXPECT_FALSE(adjuster_->ShowGluePoints());
    // The check marks are set while the menu is built, so it is rebuilt and the items are looked
    // up afresh.
    window_->RebuildContextMenu();
    // Subtracting from CI_CHECKED turns each expected mark round: a checked item gives 0, an
    // unchecked one gives CI_CHECKED.
    for (const TItem& item : before)
        EXPECT_EQ(window_->ContextMenu().FindByCaption(item.caption)->Flags() & CI_CHECKED,
                  CI_CHECKED - item.checked)
            << item.caption;
}

} // namespace
} // namespace korvo::editing_test
