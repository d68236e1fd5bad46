// The map-window object, its navigator and its paint surface over a shown
// project map window on the built KorvoServer: creation starts with the
// flags cut to two bits, the cursor, a world rectangle invalidated on a
// rotated map, a surface made anew after its release, navigation without
// history, the fit modes and the angle in radians, and a JScript handler
// that paints through the surface and stops the layer editor's click.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "automation/KorvoMapWindowImpl.h"
#include "editing/GisMapWindowServerRig.h"
#include "editing/LayerEditors.h"
#include "jscript/ScriptTestObjects.h"
#include "model/MapImagePainters.h"
#include "render/MasterContours.h"
#include "scripting/JScriptRun.h"
#include "scripting/KorvoEvents.h"
#include "scripting/ZeUIImpl.h"
#include "support/CountedObject.h"
#include "support/LateBoundCalls.h"

namespace korvo::editing_test {
namespace {

using test::CallId;
using test::Disp;
using test::FailureOf;
using test::GetId;
using test::PutId;

// The owner handed to the map window object; it takes note of no child that goes.
class TMapWindowTestOwner final : public test::TCounted<IChildOwner> {
public:
    void ChildGoingAway(TChildIntf*) override {}
};

// Keeps the device's clip rectangle of the last paint: the part being repainted.
class TClipRecorder final : public TEditor {
public:
    // Each paint overwrites it, so pending repaints must be flushed before the one that is to be
    // measured.
    TRect Clip{};
    void Paint(TCanvas&) override { Clip = GetDeviceInfo().ClipRect(); }
};

// Dispatch ids of IKorvoMapWindow and the navigators.
constexpr DISPID kStopHandler = 1, kSurface = 2, kNavigator = 3, kStartObjectCreation = 4,
                 kStartShapeCreation = 5, kCursor = 6, kInvalidateRect = 8;
constexpr DISPID kNavNavigate = 3, kNavFitWorldBounds = 4, kNavCenterX = 100, kNavCenterY = 101,
                 kNavZoomScale = 102, kNavXAngle = 103;

// Puts a map window object over the base fixture's shown window and keeps both the dispatch
// reference and the raw object, the latter for calls that are not dispatch members.
class KorvoMapWindowObjectsTest : public GisMapWindowServerFixture {
protected:
    // Hides the base function of the same name, so the base set-up is called explicitly once the
    // types are registered.
    static void SetUpTestSuite() {
        RegisterKorvoMapWindowTypes();
        RegisterKorvoEventTypes();
        GisMapWindowServerFixture::SetUpTestSuite();
    }

    KorvoMapWindowObjectsTest() {
        // The base fixture is built by now, so its window and database can be passed on, and
        // owner_ is ready because members are initialised before this body.
        raw_ = new TKorvoMapWindow(db_.DbIntfs(), ComPtr<IUnknown>(owner_.Get()), *window_);
        mapWindow_ = OwnDispatch(raw_);
    }
    // Runs before the base fixture's destructor, so the object is released while the window it
    // refers to still exists.
    ~KorvoMapWindowObjectsTest() override { mapWindow_.Reset(); }

    // Paints whatever is invalid now, so that the next paint shows only what follows.
    void Flush() {
        window_->Update();
        queue_.ProcessMessages();
        window_->Update();
    }
    // Asks the map window for the navigator anew at each call; the caller holds the result.
    ComPtr<IDispatch> NavigatorObject() { return ComPtr<IDispatch>(GetId(mapWindow_.Get(), kNavigator).AsDispatch()); }

    const ComPtr<TMapWindowTestOwner> owner_{new TMapWindowTestOwner};
    TKorvoMapWindow* raw_ = nullptr; // held by mapWindow_
    ComPtr<IDispatch> mapWindow_;
};

TEST_F(KorvoMapWindowObjectsTest, CreationStartsCutTheFlagsToTwoBitsAndPassTheErrorsOn) {
    std::vector<int> flags;
    std::vector<std::string> objects;
    TLayerEditorTools& tools = LayerEditorTools();
    // The table of tools is shared beyond this test, and the replacement captures local variables
    // by reference, so the old creator is kept here and put back at the end.
    const auto previous = tools.MakeShapeCreator;
    // Records what the layer editor passes on and returns no editor; the mode changes checked
    // below do not depend on one.
    tools.MakeShapeCreator = [&](TLayerEditor&, const TShapeCreation& creation) {
        flags.push_back(creation.Flags);
        objects.push_back(creation.ObjectID);
        return ComPtr<TEditor>();
    };
    const std::string object = AddObject(WorldBox(90, 90, 110, 110));
    // 7 is binary 111 and keeps its lower two bits as 3; 6 is binary 110 and becomes 2. Hence the
    // flags 3 and 2 expected below.
    CallId(mapWindow_.Get(), kStartObjectCreation, {Variant(geometry_->ID()), Variant(7)});
    EXPECT_EQ(window_->LayerEditor().HandlerMode(), lhmCreateObject);
    CallId(mapWindow_.Get(), kStartShapeCreation, {Variant(object), Variant(geometry_->ID()), Variant(6)});
    EXPECT_EQ(window_->LayerEditor().HandlerMode(), lhmCreateShape);
    EXPECT_EQ(flags, (std::vector<int>{3, 2}));
    // Creating an object names no existing one, so its id is empty, while creating a shape passes
    // on the id of the object it is added to.
    EXPECT_EQ(objects, (std::vector<std::string>{"", object}));

    // An unknown style: the provider's error; a refused start: the layer editor's.
    std::string unknown;
    // The expected text is taken from the provider itself, so the test checks that the error
    // passes through unchanged and does not fix its wording.
    try {
        static_cast<TStyleProvider&>(db_.GetProvider(sokStyles)).AcquireStyle("000000000000");
    } catch (const std::exception& error) {
        unknown = error.what();
    }
    // If the provider had accepted the id there would be no text to compare with.
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(FailureOf(mapWindow_.Get(), kStartObjectCreation, DISPATCH_METHOD,
                        {Variant(std::string("000000000000")), Variant(0)}),
              unknown);
    EXPECT_EQ(FailureOf(mapWindow_.Get(), kStartShapeCreation, DISPATCH_METHOD,
                        {Variant(std::string("0001F9999999")), Variant(geometry_->ID()), Variant(0)}),
              "Попытка пририсовать форму к несуществующему объекту \"0001F9999999\"");
    tools.MakeShapeCreator = previous;
}

TEST_F(KorvoMapWindowObjectsTest, CursorAndWorldRectanglesOnARotatedMap) {
    PutId(mapWindow_.Get(), kCursor, Variant(-21));
    EXPECT_EQ(GetId(mapWindow_.Get(), kCursor).AsInteger(), -21);
    EXPECT_EQ(window_->GetCursor(), -21);

    const ComPtr<IDispatch> navigator = NavigatorObject();
    // A turn of 30 degrees: a rectangle along the world axes now lies aslant on the paper, and its
    // bounds there depend on all four corners.
    PutId(navigator.Get(), kNavXAngle, Variant(std::numbers::pi / 6));
    auto* const clip = static_cast<TClipRecorder*>(window_->AddEditor(new TClipRecorder));
    // Turning the map makes the window invalid, and that repaint has to be over before the
    // rectangle is invalidated, or the recorded clip would be larger.
    Flush();
    const TDeviceInfo& info = window_->DeviceInfo();
    const TDRect world{95, 97, 104, 101};
    // The bounds start inside out, so the first corner sets all four of them.
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (const TDPoint corner : {TDPoint{95, 97}, TDPoint{104, 97}, TDPoint{104, 101}, TDPoint{95, 101}}) {
        const TDPoint p = info.Projection().Forward(corner);
        x1 = std::min(x1, p.X), y1 = std::min(y1, p.Y), x2 = std::max(x2, p.X), y2 = std::max(y2, p.Y);
    }
    const TRect device = info.PaperRectToDeviceRect({x1, y1, x2, y2});
    // The invalidated area is one pixel wider on each side than the converted rectangle.
    const TRect expected{device.Left - 1, device.Top - 1, device.Right + 1, device.Bottom + 1};
    // The last argument tells the kind of coordinates: 0 for world, as here, and 1 for paper, as
    // further down.
    CallId(mapWindow_.Get(), kInvalidateRect,
           {Variant(world.X1), Variant(world.Y1), Variant(world.X2), Variant(world.Y2), Variant(0)});
    window_->Update();
    EXPECT_EQ(clip->Clip, expected);
    // The two corners alone would give a smaller rectangle.
    const TRect twoCorners = info.PaperRectToDeviceRect(
        {info.Projection().Forward({95, 97}).X, info.Projection().Forward({95, 97}).Y,
         info.Projection().Forward({104, 101}).X, info.Projection().Forward({104, 101}).Y});
    EXPECT_NE(expected, (TRect{twoCorners.Left - 1, twoCorners.Top - 1, twoCorners.Right + 1, twoCorners.Bottom + 1}));

    // Paper coordinates go as they are.
    const TDRect paper = info.DeviceRectToPaperRect({100, 100, 200, 150});
    CallId(mapWindow_.Get(), kInvalidateRect,
           {Variant(paper.X1), Variant(paper.Y1), Variant(paper.X2), Variant(paper.Y2), Variant(1)});
    window_->Update();
    EXPECT_EQ(clip->Clip, (TRect{99, 99, 201, 151}));
    // The recorder is removed at the end, and clip is not used after this.
    window_->RemoveEditor(clip);
}

TEST_F(KorvoMapWindowObjectsTest, TheSurfaceIsKeptWhileHeldAndMadeAnewAfterItsRelease) {
    ComPtr<IDispatch> surface(GetId(mapWindow_.Get(), kSurface).AsDispatch());
    ASSERT_NE(surface, nullptr);
    // Two requests give the same object while the first reference is held.
    EXPECT_EQ(Disp(GetId(mapWindow_.Get(), kSurface)), surface.Get());
    EXPECT_EQ(GetId(surface.Get(), 17).AsInteger(), zedtScreen);
    auto& held = GetImplObjectAs<TKorvoPaintSurface>(surface.Get());
    // The pen serves as a mark. After the release a new surface could get the same address, so a
    // pen back at its default colour shows what comparing pointers could not.
    held.SetPen(MakePenInfo(0, RGB(1, 2, 3), 4, 0, 0));
    surface.Reset();
    const ComPtr<IDispatch> again(GetId(mapWindow_.Get(), kSurface).AsDispatch());
    EXPECT_EQ(GetImplObjectAs<TKorvoPaintSurface>(again.Get()).Pen().Color, InitPenInfo().Color) << "a new surface";
    // The surface's device is the window's, at each call.
    EXPECT_EQ(GetId(again.Get(), 16).AsInteger(), window_->DeviceInfo().DeviceRect().Bottom);
}

TEST_F(KorvoMapWindowObjectsTest, NavigatorMovesTheWindowWithoutHistoryFitsAndTurnsInRadians) {
    const ComPtr<IDispatch> navigator = NavigatorObject();
    ASSERT_NE(navigator, nullptr);
    // The navigator must also answer for the matrix projection interface, not just for plain
    // dispatch calls.
    ComPtr<IUnknown> matrix;
    EXPECT_EQ(navigator->QueryInterface(IID_IKorvoMatrixProjectionNavigator, reinterpret_cast<void**>(matrix.Put())),
              S_OK);
    // The window's own navigator, read directly to show that the script object moves the same map.
    TMatrixProjectionNavigator& own = window_->MapNavigator();
    // Starting from an empty history means that a count of 0 later on proves that no step was
    // recorded.
    own.ClearHistory();
    // The arguments are the centre's X and Y and the scale, read back one by one below.
    CallId(navigator.Get(), kNavNavigate, {Variant(120.0), Variant(80.0), Variant(0.002)});
    EXPECT_EQ(own.History().Count(), 0);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterX).AsDouble(), 120, 1e-6);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterY).AsDouble(), 80, 1e-6);
    EXPECT_NEAR(GetId(navigator.Get(), kNavZoomScale).AsDouble(), 0.002, 1e-12);

    // XAngle in radians keeps the centre and the scale.
    PutId(navigator.Get(), kNavXAngle, Variant(0.5));
    // The window's navigator holds the same number, so the value is passed on without a conversion
    // from degrees.
    EXPECT_DOUBLE_EQ(own.XAngle(), 0.5);
    EXPECT_DOUBLE_EQ(GetId(navigator.Get(), kNavXAngle).AsDouble(), 0.5);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterX).AsDouble(), 120, 1e-6);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterY).AsDouble(), 80, 1e-6);
    EXPECT_NEAR(GetId(navigator.Get(), kNavZoomScale).AsDouble(), 0.002, 1e-12);
    // The map is turned back so that the fit checks below work on an unrotated view; the history
    // must still be empty after all these moves.
    PutId(navigator.Get(), kNavXAngle, Variant(0.0));
    EXPECT_EQ(own.History().Count(), 0);

    // Fit modes: 0 only centres; 1 centres what fits and zooms what does not; 2 always zooms.
    const auto fit = [&](const TDRect& r, int mode) {
        CallId(navigator.Get(), kNavFitWorldBounds,
               {Variant(r.X1), Variant(r.Y1), Variant(r.X2), Variant(r.Y2), Variant(mode)});
        return GetId(navigator.Get(), kNavZoomScale).AsDouble();
    };
    const TDRect small{100, 100, 102, 102}, large{0, 0, 1000, 1000};
    // The large rectangle does not fit at 0.002, yet mode 0 leaves the scale alone and only moves
    // the centre to 500.
    EXPECT_NEAR(fit(large, 0), 0.002, 1e-12);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterX).AsDouble(), 500, 1e-6);
    // A square of 2 by 2 fits at the current scale, so mode 1 only centres it at 101.
    EXPECT_NEAR(fit(small, 1), 0.002, 1e-12);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterX).AsDouble(), 101, 1e-6);
    // Mode 1 has to zoom out for the large rectangle, so the scale drops below 0.002. Mode 2 then
    // zooms in on the small one, although it would already fit, and the scale rises above 0.002.
    EXPECT_LT(fit(large, 1), 0.002);
    EXPECT_GT(fit(small, 2), 0.002);
    EXPECT_NEAR(GetId(navigator.Get(), kNavCenterY).AsDouble(), 101, 1e-6);
}

TEST_F(KorvoMapWindowObjectsTest, AScriptPaintsThroughTheSurfaceAndStopsTheLayerEditorsClick) {
    const std::string object = AddObject(WorldBox(90, 90, 110, 110));
    view_.SetActiveLayerView(view_.FindLayerView(layer_->ID()));
    const ComPtr<TContextCards> cards(new TContextCards());
    const ComPtr<test::TTestList> log(new test::TTestList());
    const ComPtr<TKorvoEventSource> source(new TKorvoEventSource(static_cast<IDispatch*>(log.Get()), cards.Get()));
    test::TJScriptRun script;
    // A closed square from 140 to 160 by 90 to 110, well apart from the object at 90 to 110, so
    // black pixels on its sides can come only from the script's handler.
    const ComPtr<TMasterContour> contour(new TMasterContour);
    TMasterContourPart* const part = contour->InsertPart(-1);
    for (const TDPoint& p : {TDPoint{140, 90}, {160, 90}, {160, 110}, {140, 110}}) part->Part().AddVertex(p, 0);
    part->Part().SetClosed(true);
    // The script reaches these objects by the names given here.
    script.AddItem("MapWindow", mapWindow_);
    script.AddItem("Box", ComPtr<IDispatch>(contour->GetContourIntf()));
    script.AddItem("Log", ComPtr<IDispatch>(log.Get()));
    // stop is a global of the script, so a later Parse on the same run can change it without
    // connecting the handlers again.
    script.Parse("var stop = false;\n"
                 "function MapEditors_Paint(aSurface) { MapWindow.Surface.PaintContour(Box, true); }\n"
                 "function MapEditors_MouseDown(aButton, aShift, aX, aY) {\n"
                 "  Log.Add('down');\n"
                 "  if (stop) MapWindow.StopHandler();\n"
                 "}\n");
    // Searches 3 by 3 pixels around the point, because rounding can put the line one pixel to the
    // side. The mask drops the alpha byte, leaving pure black as 0.
    const auto blackNear = [this](const TDPoint& world) {
        const TPoint p = window_->DeviceInfo().WorldToDevice(world);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((window_->BackingImage().pixel(p.X + dx, p.Y + dy) & 0xFFFFFF) == 0) return true;
        return false;
    };
    const auto paint = [this] {
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        // The map image is built in steps, and the loop runs them until the painter is idle. The
        // limit of 10000 keeps a painter that never finishes from hanging the test.
        for (int n = 0; n < 10000 && !painter.IsIdle(); ++n) painter.Step();
        window_->PaintMap(window_->Canvas());
    };
    paint();
    EXPECT_FALSE(blackNear({140, 100})) << "nothing drawn there before the handler";
    // The handler draws only during a paint, so the source and the script are connected first and
    // the map is painted again after that.
    db_.SetEventSource(source.Get());
    source->ConnectScript(1, script.Dispatch());
    paint();
    // The two points are the middles of the square's left and right sides, at y 100.
    EXPECT_TRUE(blackNear({140, 100}));
    EXPECT_TRUE(blackNear({160, 100}));
    // An error inside a handler is looked for here, so that it is not mistaken for a drawing
    // problem.
    EXPECT_TRUE(script.Errors().empty());

    // The click reaches the script first; stopped there, the layer editor selects nothing.
    // With an active layer view the layer editor marks every press handled, so the
    // window's own OnMouseDown stays silent: scripts hear the press from the map
    // window's editor, which comes before the layer editor.
    int windowDowns = 0;
    window_->SetOnMouseDown([&windowDowns](TEditWindow&, TMouseButton, TShiftState, const TPoint&) { ++windowDowns; });
    // The point lies on the left side of the object's box, which runs from 90 to 110. With stop
    // still false the press passes through the script and selects the object.
    Click({90, 100});
    EXPECT_EQ(Selected(), std::vector<std::string>{object}) << "not stopped: selected";
    // Cleared so that the second click, at the same place, cannot pass or fail on the first one's
    // result.
    selection_.Clear(0);
    script.Parse("stop = true;");
    Click({90, 100});
    EXPECT_TRUE(Selected().empty());
    // One entry for each click: the stopped press reached the script as well and was held back
    // only after it.
    EXPECT_EQ(log->Items.size(), 2u);
    EXPECT_EQ(windowDowns, 0);
    // The callback refers to the local counter and the event source is local too, while the window
    // and the database belong to the fixture, so both are detached before the test ends.
    window_->SetOnMouseDown(nullptr);
    db_.SetEventSource(nullptr);
}

TEST_F(KorvoMapWindowObjectsTest, MembersFailOnceTheOwnerLetTheObjectGo) {
    // Both children are fetched beforehand, because the map window object can no longer provide
    // them after its links are released.
    const ComPtr<IDispatch> navigator = NavigatorObject();
    const ComPtr<IDispatch> surface(GetId(mapWindow_.Get(), kSurface).AsDispatch());
    // The map window object let go by its owner: it and its children fail.
    raw_->ReleaseLinks();
    EXPECT_EQ(FailureOf(mapWindow_.Get(), kCursor, DISPATCH_PROPERTYGET), "Объект не действителен");
    EXPECT_EQ(FailureOf(navigator.Get(), kNavZoomScale, DISPATCH_PROPERTYGET), "Объект не действителен");
    EXPECT_EQ(FailureOf(surface.Get(), 1, DISPATCH_PROPERTYGET), "Объект не действителен");
}

} // namespace
} // namespace korvo::editing_test
