// The touched-object walks and the shape set operations over a database on
// the built KorvoServer: objects made through data transactions, walks
// started at device points of a 96-dpi window whose world is its paper, the
// shape dialog and the buffer dialog answered by timers, results read by a
// second session.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PropTesting.h"
#include "TopoTesting.h"
#include "baseui/LongOperationTaskActivities.h"
#include "baseui/LongOperations.h"
#include "editing/BufferZoneOptionsForms.h"
#include "editing/GeoAlg.h"
#include "editing/GeoAlgForms.h"
#include "editing/TouchEnums.h"
#include "geometry/ContoursAndComplex.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/SelectedObjects.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "model/UndoManagers.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::topo_test {
namespace {

using Geomet::TDRect;
using test::MessageOf;
using test::WhenFormModal;

// Callers pass the smaller coordinate of each axis first, so every ring turns the same way and its
// area is simply (x2 - x1) * (y2 - y1).
TCommands Box(double x1, double y1, double x2, double y2) {
    return Ring({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
}

// An activity that reports termination once armed.
class TStopSwitch final : public TTaskActivity {
public:
    // Terminated() reads this at each call, so a test can flip it between two runs of the same
    // activity object.
    bool Armed = false;
    void BeginActivity(std::string_view, int32_t) override {}
    void SetCaption(std::string_view) override {}
    void SetText(std::string_view) override {}
    void Step() override {}
    void EndActivity() override {}
    bool Terminated() override { return Armed; }
};

// Every test gets its own database holding one area, map and layer. Of the two styles, only
// geometry_ carries zestDefineGeometry; label_ stands for shapes that must not count as an
// object's geometry.
class GeoAlgServerFixture : public ::testing::Test {
protected:
    // The order matters: the connection info must exist before Open, and each object is created
    // under the ID of the one before it, from area to map to layer to style.
    GeoAlgServerFixture() {
        info_ = FixtureDbInfo(server_);
        Open(db_);
        area_ = db_.CreateArea("Участок", {-1000, -1000, 1000, 1000}, 0, 0);
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 0);
        layer_ = db_.CreateLayer(map_->ID(), "Слой", 0, 0);
        geometry_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        label_ = db_.CreateStyle(layer_->ID(), "Подпись", 0, {});
        SetLongOperationFormMode(2);
    }
    // The mode is set through a free function and not held by a member, so it would outlive this
    // fixture and reach later tests if it were not put back.
    ~GeoAlgServerFixture() override { SetLongOperationFormMode(0); }

    // The connection info and the logon name have to be in place before SetActive, which opens the
    // session with them.
    void Open(TGisDatabase& db, const std::string& userName = test::kTestAdministratorName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // A session of another user, who reads what the first one stored.
    void OpenSecond(TGisDatabase& db) {
        // The user is made once per test. A test that needs the ID earlier, to build access rights
        // with it, fills secondUserID_ itself; this block is then skipped, and with it the table
        // view right.
        if (secondUserID_.empty()) {
            secondUserID_ = test::MakeTestUser(db_.DbClient(), "Петров");
            test::GrantTableViewRight(db_.DbClient(), secondUserID_);
        }
        // The name must match the one given to MakeTestUser, here and in any test that creates the
        // user itself.
        Open(db, "Петров");
    }
    // Only adds the object to the caller's transaction; nothing is stored until the caller
    // commits. A null layer means layer_.
    std::string Create(IDataTransaction& t, const std::vector<TCommands>& contours, TStyle* style,
                       TLayer* layer = nullptr) {
        std::string id;
        // The shape list is held by a temporary that dies at the end of this statement, so the
        // pointer is good for the duration of the call only.
        t.CreateObject(layer ? layer : layer_, "", MakeShapes(contours, style, &db_.GetProvider(sokStyles)).get(),
                       nullptr, nullptr, id);
        return id;
    }
    // Commits a transaction of its own for each object, so the object is stored on return and
    // another session can read it. A null style means geometry_.
    std::string CreateOne(const std::vector<TCommands>& contours, TStyle* style = nullptr) {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        const std::string id = Create(*t, contours, style ? style : geometry_);
        t->Commit();
        return id;
    }
    // The sum of the shapes' areas of an object as a session reads it.
    static double AreaOf(TGisDatabase& db, const std::string& id) {
        const ComPtr<TMapObject> object = db.MapObjects().GetObject(id);
        double area = 0;
        // Each shape is measured alone and the areas are added, so ground covered by two shapes
        // counts twice. An object whose shape 0 has 200 units and whose shape 1 covers 100 of the
        // same units gives 300.
        for (int32_t i = 0; i < object->Shapes().GetCount(); ++i) {
            const ComPtr<Contours::TContour> contour(new Contours::TContour);
            // The area is computed on a TContour, so the shape's stored contour is converted
            // first.
            ContoursAndComplex::ComplexToContour(&object->Shapes().GetShape(i)->Contour(), *contour);
            area += contour->GetArea();
        }
        return area;
    }

    // Members are built in this order and destroyed in reverse. That keeps server_ and info_ alive
    // until db_ has gone, so a new member that needs the server belongs below it.
    TMessageQueue queue_;
    test::TProgConfigFolder config_;
    test::TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // These raw pointers come from db_ and are not deleted here; they are of use only while db_ is
    // alive.
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* geometry_ = nullptr;
    TStyle* label_ = nullptr;
    // Empty means that no second user has been created yet.
    std::string secondUserID_;
};

// ---- touched objects

class TouchEnumsServerTest : public GeoAlgServerFixture {
protected:
    // The device info must be complete before InitPaintParams, which derives the paint parameters
    // from it. Both test styles then get a painter, since the walks decide by painters and not by
    // bounds alone.
    TouchEnumsServerTest() {
        info.SetDevice(TPoint{96, 96}, TRect{0, 0, 400, 400});
        info.SetClipRect(TRect{0, 0, 400, 400});
        info.SetOrigin(Geomet::TDPoint{0, 0});
        InitPaintParams(nullptr, info, {}, params);
        outline_ = db_.CreateStyle(layer_->ID(), "Контур", zestDefineGeometry, {});
        auto* pen = new TStdPainter;
        pen->Pen = MakePenInfo(0, 0, 4, 0, 0);
        // With a clear brush only the pen leaves a mark, so points inside such a shape are not
        // hits.
        pen->Brush = MakeBrushInfo(kBrushStyleClear, 0, 0, 0);
        outline_->Painters().Add(pen);
        auto* fill = new TStdPainter;
        fill->Pen = MakePenInfo(0, 0, 4, 0, 0);
        fill->Brush = MakeBrushInfo(kBrushStyleSolid, 0xFF, 0, 0);
        // From here on geometry_ fills its shapes for all tests of this class, so the objects
        // CreateOne makes by default can be touched anywhere inside.
        geometry_->Painters().Add(fill);
    }
    // The world rectangle under device points (x1, y1) .. (x2, y2).
    TCommands DeviceBox(int x1, int y1, int x2, int y2) const {
        // Device and world axes need not run the same way, so the corners are sorted after the
        // conversion rather than taken as they come.
        const Geomet::TDPoint a = info.DeviceToWorld({x1, y1});
        const Geomet::TDPoint b = info.DeviceToWorld({x2, y2});
        return Box(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    }
    // The identifiers and shape indexes the walk gives at the device point.
    std::vector<std::pair<std::string, int32_t>> Touched(TTouchedObjectEnum& walk, int x, int y,
                                                         bool withAccess = true) {
        // The walk receives a plain pointer to this object, so it has to live until the loop below
        // has finished. Each call restarts the walk with a fresh one.
        TSemTableAccess access(layer_->SemTables(), &db_.MapObjects());
        TDRect extent;
        layer_->GetPaintExtent(params, extent);
        walk.StartAtPoint(layer_->GetRootSector(), params, extent, withAccess ? &access : nullptr, {x, y});
        // The hits are kept in the order of the walk, so comparing the result with an expected
        // list checks the order as well as the content.
        std::vector<std::pair<std::string, int32_t>> found;
        // Current() is null when nothing is left, which also covers a walk that found nothing at
        // all.
        for (; walk.Current(); walk.Next()) found.emplace_back(walk.Current()->ID, walk.CurrentHit().ShapeIndex);
        return found;
    }
    using TFound = std::vector<std::pair<std::string, int32_t>>;

    TDeviceInfo info;
    TPaintParams params;
    TStyle* outline_ = nullptr;
};

TEST_F(TouchEnumsServerTest, ObjectsCountWhereTheirPaintersHitThePoint) {
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    // An outline only: its inside is not drawn.
    const std::string hollow = Create(*t, {DeviceBox(100, 100, 200, 200)}, outline_);
    const std::string filled = Create(*t, {DeviceBox(250, 250, 350, 350)}, geometry_);
    t->Commit();
    // One walk object serves all the cases, which also shows that StartAtPoint drops whatever the
    // previous point had found.
    TTouchedObjectEnum walk(db_.MapObjects(), nullptr);
    struct TCase {
        int X, Y;
        TFound Expected;
    };
    // The hollow square spans device points 100 to 200 and the filled one 250 to 350. A hit
    // expects shape index 0 because each object has a single shape.
    const TCase cases[] = {
        {150, 150, {}},              // inside the outline: the bounds hold it, no painter hits
        {100, 150, {{hollow, 0}}},   // on its edge
        {300, 270, {{filled, 0}}},    // inside the filled square
        {20, 20, {}},                // nowhere
    };
    for (const TCase& c : cases) EXPECT_EQ(Touched(walk, c.X, c.Y), c.Expected) << c.X << "," << c.Y;
    // Without attribute access nothing is accepted.
    EXPECT_TRUE(Touched(walk, 100, 150, false).empty());
}

TEST_F(TouchEnumsServerTest, TheLastShapeThatHitsIsKept) {
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    std::string id;
    // The order of adding fixes the indexes: the filled square becomes shape 0 and the small
    // outline, added below, becomes shape 1.
    auto shapes = MakeShapes({DeviceBox(250, 250, 350, 350)}, geometry_, &db_.GetProvider(sokStyles));
    auto edge = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
    // The small square spans x 280 to 320 and y 290 to 330, so the tested point (300, 290) sits in
    // the middle of one of its sides and well inside the large fill.
    for (const auto& c : DeviceBox(280, 290, 320, 330)) edge->Contour().AddCommand(c);
    edge->SetStyle(outline_);
    shapes->Add(std::move(edge));
    t->CreateObject(layer_, "", shapes.get(), nullptr, nullptr, id);
    t->Commit();
    TTouchedObjectEnum walk(db_.MapObjects(), nullptr);
    // Inside the fill (class 2), then on the small square's edge (class 1, nearer): the second shape.
    EXPECT_EQ(Touched(walk, 300, 290), (TFound{{id, 1}}));
    // The walk is started by hand because Touched returns only identifiers and indexes, not the
    // hit class. The lambda returns the hit by value, so it stays usable after the access object
    // and the extent have gone.
    const TTouchedObjectHit hit = [&] {
        TSemTableAccess access(layer_->SemTables(), &db_.MapObjects());
        TDRect extent;
        layer_->GetPaintExtent(params, extent);
        walk.StartAtPoint(layer_->GetRootSector(), params, extent, &access, {300, 290});
        return walk.CurrentHit();
    }();
    EXPECT_EQ(hit.Hit.HitClass, 1);
}

TEST_F(TouchEnumsServerTest, VisibleWalkKeepsToTheViewsStylesAndClipContour) {
    const std::string id = CreateOne({DeviceBox(100, 100, 300, 300)});
    TProject* project = db_.CreateProject(area_->ID(), "Проект");
    // The view has a database but no project yet, so no layer view can be found for the layer.
    TProjectView view;
    view.SetDatabase(&db_);
    {
        // A layer without a view in the project: every style is tested.
        TTouchedVisibleObjectEnum walk(view, nullptr);
        EXPECT_EQ(Touched(walk, 150, 150), (TFound{{id, 0}}));
    }
    project->AddMap(map_->ID());
    // The map joins the project before the view is pointed at it, and the layer view is looked up
    // after both steps.
    view.SetProjectID(project->ID());
    TLayerView* layerView = view.FindLayerView(layer_->ID());
    // The pointer is used at the end of the test to hide a style, so there is no point in going on
    // without it.
    ASSERT_NE(layerView, nullptr);
    // This walk is built once and restarted after each change to the view. It holds the view by
    // reference, so clip mode and style visibility must take effect at the next start without a
    // new walk.
    TTouchedVisibleObjectEnum walk(view, nullptr);
    EXPECT_EQ(Touched(walk, 150, 150), (TFound{{id, 0}}));
    // Clipped to the left half: a point right of it touches nothing.
    const Geomet::TDPoint a = info.DeviceToWorld({0, 400});
    // Device points (0, 400) and (200, 0) are opposite corners of the left half of the window. The
    // tested x of 150 falls inside it and 250 outside.
    const Geomet::TDPoint b = info.DeviceToWorld({200, 0});
    view.ClipContour().AddRect({a.X, a.Y, b.X, b.Y}, true);
    view.ClipMode = 2;
    EXPECT_EQ(Touched(walk, 150, 150), (TFound{{id, 0}}));
    EXPECT_TRUE(Touched(walk, 250, 150).empty());
    // The clip contour stays in the view and only the mode changes, so the point at 250 is found
    // again because clipping is off and not because the contour was emptied.
    view.ClipMode = 0;
    EXPECT_EQ(Touched(walk, 250, 150), (TFound{{id, 0}}));
    // A hidden style is not tested.
    layerView->FindStyleView(geometry_->ID())->SetVisible(false);
    EXPECT_TRUE(Touched(walk, 250, 150).empty());
}

// ---- shape set operations

class GeoAlgServerTest : public GeoAlgServerFixture {
protected:
    // The manager takes the selection by reference, which is why selection is declared above it:
    // it is built earlier and destroyed later.
    GeoAlgServerTest() : manager(db_, nullptr, nullptr, selection) {
        // Set in the constructor body, when the counter has already been initialised. The handler
        // holds this, and the manager cannot outlive the fixture that owns it.
        manager.OnChange = [this](TGeoAlgManager&) { ++changes; };
    }
    // Replaces the whole selection inside one update bracket. A shape index of -1 selects the
    // object as a whole, and an empty list just clears.
    void Select(const std::vector<std::pair<std::string, int32_t>>& items) {
        selection.BeginUpdate();
        selection.Clear(0);
        for (const auto& [id, shape] : items) selection.Add(id, shape, 0);
        selection.EndUpdate();
    }
    // Goes through the real selection, so afterwards the captured object is also the selected one;
    // tests then call Select to choose the operands. A failed ASSERT here leaves this helper only,
    // and the calling test carries on.
    void Capture(const std::string& id, int32_t shape) {
        Select({{id, shape}});
        manager.CaptureShape();
        ASSERT_EQ(manager.CapturedID(), id);
    }

    TSelectedObjectList selection;
    TGeoAlgManager manager;
    int changes = 0;
};

TEST_F(GeoAlgServerTest, StatesFollowTheCaptureAndTheSelection) {
    const std::string a = CreateOne({Box(0, 0, 10, 10)});
    const std::string b = CreateOne({Box(20, 0, 30, 10)});
    const std::string c = CreateOne({Box(0, 20, 10, 30), Box(20, 20, 30, 30)});
    EXPECT_EQ(manager.GetState(), GeoAlgNothingCaptured);
    // The object with two shapes is captured at shape 0, so that the table can tell its captured
    // shape from its other one.
    Capture(c, 0);
    struct TCase {
        std::vector<std::pair<std::string, int32_t>> Selected;
        int32_t State;
    };
    // Shape 1 of the captured object is a valid operand only when it is selected alone. Selecting
    // c whole includes shape 0, and adding a second object to shape 1 also gives
    // GeoAlgCapturedSelected.
    const TCase cases[] = {
        {{}, GeoAlgNothingSelected},
        {{{a, -1}, {b, -1}}, GeoAlgReady},
        {{{c, 1}}, GeoAlgOtherShapeSelected},
        {{{c, 0}}, GeoAlgCapturedSelected},
        {{{c, -1}}, GeoAlgCapturedSelected},
        {{{c, 1}, {a, -1}}, GeoAlgCapturedSelected},
    };
    for (const TCase& item : cases) {
        // Taken anew for each case, so a change must be reported for this very selection and not
        // just at some time before.
        const int before = changes;
        Select(item.Selected);
        EXPECT_EQ(manager.GetState(), item.State) << item.Selected.size();
        // Clearing the selection is left out of the check; the test makes no demand on whether an
        // empty selection is reported.
        if (!item.Selected.empty()) {
            EXPECT_GT(changes, before); // every completed change is heard
        }
    }
    // Switching the option has to report exactly once, while a selection change above may report
    // more often.
    const int before = changes;
    manager.SetRemoveObjects(true);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(GeoAlgServerTest, CaptureAsksForTheShapeOfAWholeObject) {
    const std::string a = CreateOne({Box(0, 0, 10, 10)});
    const std::string c = CreateOne({Box(0, 20, 10, 30), Box(20, 20, 30, 30), Box(40, 20, 50, 30)});
    Capture(a, -1); // one shape: no dialog
    // The selection said -1, the whole object, but the capture has resolved it to the only shape
    // there is.
    EXPECT_EQ(manager.CapturedShapeIndex(), 0);

    // The whole object of three shapes: the dialog; Cancel keeps the capture.
    Select({{c, -1}});
    // The answer must be set up before CaptureShape, because that call does not return until the
    // modal dialog is closed.
    WhenFormModal<TGeoAlgForm>([](TGeoAlgForm& form) {
        // One row for each shape of the object, with the style's caption in column 1. OK stays
        // disabled until a row is chosen, so the dialog cannot be accepted without a shape.
        EXPECT_EQ(form.ShapeListView->topLevelItemCount(), 3);
        EXPECT_EQ(form.ShapeListView->topLevelItem(1)->text(1), QString::fromUtf8("Граница"));
        EXPECT_FALSE(form.OkButton->isEnabled());
        form.CancelButton->click();
    });
    manager.CaptureShape();
    EXPECT_EQ(manager.CapturedID(), a);

    // Choosing the third row selects it on the map and captures it.
    WhenFormModal<TGeoAlgForm>([](TGeoAlgForm& form) {
        form.ShapeListView->topLevelItem(2)->setSelected(true);
        EXPECT_TRUE(form.OkButton->isEnabled());
        form.OkButton->click();
    });
    manager.CaptureShape();
    EXPECT_EQ(manager.CapturedID(), c);
    EXPECT_EQ(manager.CapturedShapeIndex(), 2);
    // The selected item went in with index -1 and now carries the chosen shape, so map and capture
    // agree.
    EXPECT_EQ(selection.GetItem(0).ShapeIndex, 2);

}

TEST_F(GeoAlgServerTest, ShapesOfAStyleTheUserMayNotChangeAreNotCaptured) {
    const std::string a = CreateOne({Box(0, 0, 10, 10)});
    const std::string d = CreateOne({Box(0, 40, 10, 50)}, label_);
    // The user is needed before the second session opens, because the rights below name it by ID.
    secondUserID_ = test::MakeTestUser(db_.DbClient(), "Петров");
    TAccessRightsList rights;
    // One rights record serves both styles. It is stored as a grant on geometry_, then turned into
    // a denial of the same right and stored on label_, so the two styles differ in nothing else
    // for this user.
    rights.Add(new TAccessRights(kAccountKindUser, secondUserID_, zeaoStyleChangeShape, 0));
    db_.AccessProvider().SetAccessRights(geometry_->ID(), "NOID", rights);
    rights.GetItem(0)->Granted = 0;
    rights.GetItem(0)->Denied = zeaoStyleChangeShape;
    db_.AccessProvider().SetAccessRights(label_->ID(), "NOID", rights);
    TGisDatabase second;
    // The session is opened after the rights are stored, so it starts with them in force.
    OpenSecond(second);
    TSelectedObjectList secondSelection;
    TGeoAlgManager secondManager(second, nullptr, nullptr, secondSelection);
    secondSelection.Add(a, -1, 0);
    secondManager.CaptureShape();
    // The allowed style comes first as a control: it shows that the user can capture at all, and
    // it leaves a capture for the refusal to drop.
    ASSERT_EQ(secondManager.CapturedID(), a);
    secondSelection.SelectOnly(d, -1, 0);
    EXPECT_EQ(MessageOf<Exception>([&] { secondManager.CaptureShape(); }),
              "У Вас нет прав на изменение форм со стилем: \"Подпись\"");
    // The previous capture is gone too.
    EXPECT_EQ(secondManager.CapturedID(), "");
    EXPECT_EQ(secondManager.GetState(), GeoAlgNothingCaptured);
}

TEST_F(GeoAlgServerTest, UnionWithRemovalIsOneCommitAndOneUndoGroup) {
    const std::string a = CreateOne({Box(0, 0, 10, 10)});
    const std::string b = CreateOne({Box(5, 0, 15, 10)});
    // A and B together cover 15 by 10, or 150. The first shape of D adds only its upper half, 10
    // by 5, and the far unit square adds 1, so 201 is expected. Both shapes of a whole object must
    // take part.
    const std::string d = CreateOne({Box(0, 5, 10, 15), Box(100, 100, 101, 101)}, nullptr);
    Capture(a, 0);
    Select({{b, -1}, {d, -1}});
    manager.SetRemoveObjects(true);
    // Read after all the objects exist, so the difference counts the operation alone. Changing A
    // and deleting B and D must come to one group.
    const int undoBefore = db_.UndoManager().GetCount();
    manager.ExecuteUnion();
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Выполнение пространственной операции");

    TGisDatabase second;
    // Another session has to see the result, which proves that it was stored and not merely held
    // in db_.
    OpenSecond(second);
    // A: the union of A, B and both shapes of D.
    EXPECT_NEAR(AreaOf(second, a), 15 * 10 + 10 * 5 + 1, 1e-9);
    EXPECT_FALSE(second.MapObjects().ObjectExists(b));
    EXPECT_FALSE(second.MapObjects().ObjectExists(d));
    // A single undo has to bring back A's old contour and the removed objects together.
    db_.UndoManager().Undo();
    EXPECT_NEAR(AreaOf(db_, a), 100, 1e-9);
    EXPECT_TRUE(db_.MapObjects().ObjectExists(b));
}

TEST_F(GeoAlgServerTest, OperationsOnTwoGeometryShapesUniteThemFirst) {
    const std::string a = CreateOne({Box(0, 0, 10, 10)});
    // Two bands of E that do not meet each other.
    const std::string e = CreateOne({Box(5, 0, 15, 4), Box(5, 6, 15, 10)});
    // The second shape lies wholly inside the first, so the union of F is still the 10 by 10 box.
    const std::string f = CreateOne({Box(5, 0, 15, 10), Box(5, 0, 6, 1)}, nullptr);
    // The capture is made once. The loop updates the object in place under the same ID, so the
    // capture stays usable through all the cases.
    Capture(a, 0);
    struct TCase {
        int32_t Operation;
        std::string Operand;
        double Area;
    };
    // Taking the operand's shapes one after another would give other numbers. Intersecting with
    // one band and then the other leaves 0 instead of 40, and the symmetric difference with F
    // would count the small unit square again and give 101 instead of 100.
    const TCase cases[] = {
        {GeoAlgIntersection, e, 5 * 4 + 5 * 4},
        {GeoAlgDifference, f, 50},
        {GeoAlgXDifference, f, 100},
    };
    for (const TCase& c : cases) {
        // Start from the square each time.
        const ComPtr<IDataTransaction> reset = db_.StartTransaction(nullptr, "Сброс", false);
        // Each operation replaces the captured shape, so without this reset the next case would
        // start from the previous result.
        reset->UpdateObject(a, MakeShapes({Box(0, 0, 10, 10)}, geometry_, &db_.GetProvider(sokStyles)).get(), nullptr,
                            nullptr, 0);
        reset->Commit();
        Select({{c.Operand, -1}});
        manager.Execute(c.Operation);
        EXPECT_NEAR(AreaOf(db_, a), c.Area, 1e-9) << c.Operation;
    }
}

TEST_F(GeoAlgServerTest, BadOperandsAndAStoppedTaskStoreNothing) {
    const std::string a = CreateOne({Box(0, 0, 10, 10), Box(20, 0, 30, 10)});
    // Its style lacks zestDefineGeometry, so although it overlaps the captured shape it offers
    // nothing to unite with.
    const std::string labels = CreateOne({Box(5, 0, 15, 10)}, label_);
    Capture(a, 0);
    Select({{labels, -1}});
    EXPECT_EQ(MessageOf<Exception>([&] { manager.ExecuteUnion(); }),
              "Выделенные объекты не содержат форм, определяющих геометрию объекта");
    // Only the captured object, whole: the empty message.
    Select({{a, -1}});
    EXPECT_EQ(MessageOf<Exception>([&] { manager.ExecuteUnion(); }), "");
    // Its other shape is the operand.
    Select({{a, 1}});
    EXPECT_EQ(manager.GetState(), GeoAlgOtherShapeSelected);
    // The raw pointer is there to flip Armed. The ComPtr below holds a reference of its own, so
    // the activity survives whatever the task execution releases.
    auto* stop = new TStopSwitch;
    const ComPtr<TTaskActivity> stopRef(stop);
    // The factory wraps the same activity each time, so arming it affects the next run. It
    // captures a local by reference, so the manager must not run an operation after this test body
    // has ended.
    manager.SetTaskFactory([&] {
        return TTaskExecution::CreateSimple(GetNullTaskOverview(), stop, GetNullLog());
    });
    stop->Armed = true;
    const int undoBefore = db_.UndoManager().GetCount();
    // A stopped task ends quietly: no exception may come out of the call, and neither the undo
    // list nor the object may change.
    manager.ExecuteUnion();
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore);
    EXPECT_NEAR(AreaOf(db_, a), 200, 1e-9);
    stop->Armed = false;
    // The same call with the switch off goes through, which shows that the stop alone held it back
    // before.
    manager.ExecuteUnion();
    EXPECT_NEAR(AreaOf(db_, a), 300, 1e-9); // shape 0 became both squares, shape 1 stays
    EXPECT_EQ(db_.MapObjects().GetObject(a)->Shapes().GetCount(), 2);
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
}

TEST_F(GeoAlgServerTest, BufferZoneLandsInTheActiveLayerWithTheChosenStyle) {
    const double s = 10;
    const double distance = 2.5;
    const std::string a = CreateOne({Box(0, 0, s, s)});
    TLayer* other = db_.CreateLayer(map_->ID(), "Зоны", 0, 0);
    // The style without geometry is created first, so a dialog that simply took the first style of
    // the list would be caught.
    db_.CreateStyle(other->ID(), "Надпись", 0, {});
    TStyle* zoneStyle = db_.CreateStyle(other->ID(), "Зона", zestDefineGeometry, {});
    TProject* project = db_.CreateProject(area_->ID(), "Проект");
    project->AddMap(map_->ID());
    TProjectView view;
    view.SetDatabase(&db_);
    view.SetProjectID(project->ID());
    // The source object lives in layer_ while the active layer is another one, so the test can
    // tell that the zone follows the active layer.
    Capture(a, 0);
    // Without an active layer the dialog refuses.
    view.SetActiveLayerView(nullptr);
    EXPECT_EQ(MessageOf<Exception>([&] { manager.BuildBufferZone(view); }), "Не установлен активный слой");
    // The zone's layer and the list of styles both come from this layer view.
    view.SetActiveLayerView(view.FindLayerView(other->ID()));
    WhenFormModal<TBufferZoneOptionsForm>([&](TBufferZoneOptionsForm& form) {
        EXPECT_EQ(form.StyleBox->count(), 2);
        EXPECT_EQ(form.SelectedStyleID(), zoneStyle->ID()); // the first geometry style
        form.RadiusEdit->SetValue(distance);
        form.OkButton->click();
    });
    const int undoBefore = db_.UndoManager().GetCount();
    manager.BuildBufferZone(view);
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Построение буферной зоны");
    TGisDatabase second;
    OpenSecond(second);
    std::vector<std::string> zones;
    second.MapObjects().ForEachObjectOfLayer(other->ID(), [&](TMapObject& object, bool&) {
        zones.push_back(object.ID);
        EXPECT_EQ(object.Shapes().GetShape(0)->GetStyleID(), zoneStyle->ID());
    });
    // The source object is in another layer, so the new zone is the only object here. The check
    // also guards the zones[0] used below.
    ASSERT_EQ(zones.size(), 1u);
    // The square itself, a strip along each side and four quarter discs at the corners that make
    // one full disc: 100 + 4 * 10 * 2.5 + pi * 6.25, about 219.63. acos(-1) is pi.
    const double expected = s * s + 4 * s * distance + std::acos(-1.0) * distance * distance;
    EXPECT_NEAR(AreaOf(second, zones[0]), expected, expected * 1e-9);

    // Cancel: nothing more.
    WhenFormModal<TBufferZoneOptionsForm>([](TBufferZoneOptionsForm& form) { form.CancelButton->click(); });
    // The count stays one above undoBefore, which is the zone built earlier.
    manager.BuildBufferZone(view);
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
}

TEST_F(GeoAlgServerTest, SplitKeepsTheInsideAndMovesTheOutsideToANewObject) {
    const std::string square = CreateOne({Box(0, 0, 10, 10)});
    const std::string inside = CreateOne({Box(1, 1, 4, 4)});
    const std::string outside = CreateOne({Box(20, 0, 30, 10)});
    // A label shape goes with the larger side: 3 of its 4 units lie outside.
    std::string labelled;
    {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Подпись", false);
        // The labelled object is put together by hand, because MakeShapes gives all its shapes a
        // single style and this one needs two.
        auto shapes = MakeShapes({Box(0, 20, 10, 30)}, geometry_, &db_.GetProvider(sokStyles));
        auto label = MakeShapes({Box(4, 20, 8, 21)}, label_, &db_.GetProvider(sokStyles));
        // The label is built in a list of its own, so its shape is copied to be appended as shape
        // 1.
        shapes->Add(std::make_unique<TShape>(*label->GetShape(0)));
        t->CreateObject(layer_, "", shapes.get(), nullptr, nullptr, labelled);
        t->Commit();
    }
    // The square's attribute row goes to its new half too.
    test::MakeSemTablesTable(db_.SemDataClient(), "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    // The table is linked to the layer one to one, so an object made by the split needs its own
    // row under its own ID.
    db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
    test::InsertSemTablesRows(db_.SemDataClient(), "SVOISTVA", {"ID", "KOD"}, {{Variant(square), Variant(7)}});
    // The cutter: a rectangle over the left half of the square.
    const std::string cutter = CreateOne({Box(-5, -5, 5, 40)});
    Capture(cutter, 0);
    Select({{square, -1}, {inside, -1}, {outside, -1}, {labelled, -1}});
    const int undoBefore = db_.UndoManager().GetCount();
    manager.SplitObjects();
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Деление контуров");

    TGisDatabase second;
    OpenSecond(second);
    std::vector<std::string> ids;
    second.MapObjects().ForEachObjectOfLayer(layer_->ID(), [&](TMapObject& object, bool&) {
        ids.push_back(object.ID);
    });
    // The cutter lies in the same layer and counts among the five, though it was not selected for
    // splitting.
    EXPECT_EQ(ids.size(), 5u + 2u); // two new objects
    EXPECT_NEAR(AreaOf(second, square), 50, 1e-9);
    const ComPtr<TMapObject> left = second.MapObjects().GetObject(square);
    TDRect bounds{};
    left->Shapes().GetShape(0)->Contour().GetBounds(bounds);
    // The area alone would fit either half. A right bound of 5 shows that the old object kept the
    // part inside the cutter.
    EXPECT_NEAR(bounds.X2, 5, 1e-9);
    // Objects wholly inside or wholly outside the cutter keep their contours, and no new object is
    // made from them.
    EXPECT_NEAR(AreaOf(second, inside), 9, 1e-9);
    EXPECT_NEAR(AreaOf(second, outside), 100, 1e-9);
    // The labelled object keeps its left half; the label went to the new object.
    const ComPtr<TMapObject> kept = second.MapObjects().GetObject(labelled);
    // Only the geometry is left; the label must not stay behind as a second shape.
    ASSERT_EQ(kept->Shapes().GetCount(), 1);
    EXPECT_NEAR(AreaOf(second, labelled), 50, 1e-9);
    int newObjects = 0;
    for (const std::string& id : ids) {
        if (id == square || id == inside || id == outside || id == labelled || id == cutter) continue;
        ++newObjects;
        const ComPtr<TMapObject> made = second.MapObjects().GetObject(id);
        EXPECT_EQ(made->LayerID(), layer_->ID());
        const double area = AreaOf(second, id);
        // The new half of the square has 50 units, and that of the labelled object has 50 plus the
        // whole uncut label of 4.
        EXPECT_TRUE(std::abs(area - 50) < 1e-9 || std::abs(area - (50 + 4)) < 1e-9) << area;
        // An area of exactly 50 marks the half that came from the square, the only object with an
        // attribute row, so only there can the copied value be checked.
        if (std::abs(area - 50) < 1e-9) {
            EXPECT_EQ(second.SemDataClient().GetObjectFieldValue("SVOISTVA", "KOD", "", id).AsInteger(), 7);
        }
    }
    EXPECT_EQ(newObjects, 2);
}

TEST_F(GeoAlgServerTest, SplitCommitsAfterEvery256thObject) {
    std::vector<std::pair<std::string, int32_t>> selected;
    {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        // Each box is 0.5 wide and 2 high and starts at its own whole x, so none of them touch.
        // The cutter reaches up to y = 1 and halves every one.
        for (int i = 0; i < 600; ++i) selected.emplace_back(Create(*t, {Box(i, 0, i + 0.5, 2)}, geometry_), -1);
        t->Commit();
    }
    const std::string cutter = CreateOne({Box(-1, -1, 700, 1)});
    Capture(cutter, 0);
    Select(selected);
    // Read after the objects and the cutter have been stored, so only the commits of the split are
    // counted: 257 objects, then 256, then the remaining 87.
    const int undoBefore = db_.UndoManager().GetCount();
    manager.SplitObjects();
    // After the 257th, after the 513th and at the end.
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 3);
    // The last object belongs to the final, incomplete batch, so its area of 0.5 shows that the
    // remainder was processed too.
    EXPECT_NEAR(AreaOf(db_, selected[599].first), 0.5, 1e-9);
}

TEST(LongOperationTaskActivityTest, CaptionsStackAndRepeatsShowOnce) {
    const ComPtr<TLongOperationTaskActivity> activity(new TLongOperationTaskActivity(false));
    SetLongOperationFormMode(2);
    activity->BeginActivity("Деление объектов", 10);
    // The same words in another letter case are still pushed as an entry, but the joined caption
    // shows them once.
    activity->BeginActivity("ДЕЛЕНИЕ объектов", -1);
    activity->BeginActivity("", -1);
    EXPECT_EQ(activity->JoinedCaption(), "Деление объектов");
    // Replaces the top entry, here the repeated caption, and leaves the one below it alone. The
    // joined text therefore shows both parts.
    activity->SetCaption("Разрезание");
    EXPECT_EQ(activity->JoinedCaption(), "Деление объектов\\Разрезание");
    activity->EndActivity(); // the empty begin pushed nothing: this pops "Разрезание"
    EXPECT_EQ(activity->JoinedCaption(), "Деление объектов");
    activity->EndActivity();
    // Three begins pushed only two entries, so this end finds nothing to pop and has to be
    // harmless.
    activity->EndActivity();
    EXPECT_EQ(activity->JoinedCaption(), "");
    EXPECT_FALSE(activity->Terminated());
    // This test has no fixture to put the mode back, so it does so itself.
    SetLongOperationFormMode(0);
}

} // namespace
} // namespace korvo::topo_test
