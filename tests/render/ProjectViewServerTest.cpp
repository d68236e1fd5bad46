// Project views against the built KorvoServer: a project of vector maps with
// layers, styles and objects saved into the layers' root sectors. Opening
// and closing with the database and the project ID, map order and active map
// from the user's profile, notifications in their brackets, the reactions to
// the project's contents, the views' rights and preferences, the drawing
// order of the paint orders (a recording painter kind), the label preload
// (attribute requests counted on the session's database interface), pixels of
// the synchronous paint with the clip modes, painting errors and vertex marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorResolvers.h"
#include "gdi/GdiTestImage.h"
#include "model/Areas.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabaseRecorders.h"
#include "model/PaintFilters.h"
#include "model/ProjectViews.h"
#include "model/Sectors.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "platform/SysUtils.h"
#include "render/MapScenes.h"
#include "render/RasterFileProviders.h"
#include "support/ForwardingServerDb.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

// An image of width x height pixels at 96 dpi whose device rectangle is
// (0, 0) .. (device, device) and whose clip is the whole image.
struct TPaintWindow {
    // Canvas takes its device context from Image in its own initialiser, so Image must stay
    // declared before it.
    TGdiTestImage Image;
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;

    // Height of the paper in pixels, kept to turn paper coordinates, which grow upwards, into
    // image rows, which grow downwards. With Device 400, At(120, 120) reads row 400 - 1 - 120 =
    // 279; with Device 300, a y of 100 reads row 199.
    int Device;

    // The image size and the device size are separate so that a test can have an image larger than
    // its paper. The clip follows the image, so anything missing between the two edges was held
    // back by the device rectangle and not by the clip.
    explicit TPaintWindow(int size = 400, int device = 400, TPaintOptions options = {})
        : Image(size, size), Device(device) {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, device, device});
        Info.SetClipRect(TRect{0, 0, size, size});
        Info.SetOrigin(TDPoint{0, 0});
        InitPaintParams(&Canvas, Info, options, Params);
    }
    // The pixel at device x and y counted from the bottom of the paper.
    COLORREF At(int x, int yFromBottom) const { return Image.At(x, Device - 1 - yFromBottom); }
    // Scans the whole image, including any part outside the device rectangle, so a comparison with
    // width times height covers stray pixels too.
    int Count(COLORREF colour) const {
        int n = 0;
        for (int y = 0; y < Image.Image.height(); ++y)
            for (int x = 0; x < Image.Image.width(); ++x) n += Image.At(x, y) == colour;
        return n;
    }
};

// Every operation as "<code> <param> <id>".
struct TOperationLog {
    std::vector<std::string> Lines;
    TProjectViewNotifyClient Client{
        [this](TProjectView*, TProjectViewOperation operation, bool param, const std::string& id) {
            // The ID comes last and may be empty, which leaves a trailing space: an opening
            // bracket is logged as "0 1 " and expected lists must spell it that way.
            Lines.push_back(std::to_string(int(operation)) + (param ? " 1 " : " 0 ") + id);
        }};
    size_t CountOf(TProjectViewOperation operation) const {
        // The space after the number belongs to the match. Without it, operation 1 would also
        // count the lines of operation 10, such as "10 0 <id>".
        const std::string head = std::to_string(int(operation)) + " ";
        return size_t(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& line) {
            return line.starts_with(head);
        }));
    }
};

// Gives each test a running server, an open database with one area and one empty project, and a
// view that is built on first use. Tests fill the project through the helpers, open it with
// SetProjectID and then compare the logged operations, the view tree or the pixels.
class ProjectViewServerTest : public ::testing::Test {
protected:
    ProjectViewServerTest() {
        Open(db_, kTestAdministratorName);
        area_ = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        project_ = db_.CreateProject(area_->ID(), "Проект");
    }
    // The view goes first, while the database and the log it is attached to are still alive. The
    // raster options are set through a free function and not held by the fixture, so the vertex
    // marks that one test turns on must be reset here or they would show up in the pixels of the
    // next one.
    ~ProjectViewServerTest() override {
        view_.reset();
        SetRasterProgramOptions({});
    }

    // The connection info and the user must be set before the database is activated. Also used for
    // a second database under another user, and to bring db_ up again after a test has shut it
    // down.
    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // Creating the map puts it in the area only; it is the AddMap call that makes it part of the
    // project and so visible to a view. With the project already open, the view reacts at once.
    TVectMap* AddVectMap(const std::string& name) {
        TVectMap* map = db_.CreateVectMap(area_->ID(), name, 0, 0);
        project_->AddMap(map->ID());
        return map;
    }
    // The painter comes as a bare new pointer and is handed to the style's list; null makes a
    // style that draws nothing. The flags carry the paint order, which is why some tests pass
    // plain numbers such as 16 or 32 here.
    TStyle* AddStyle(TLayer& layer, const std::string& name, int32_t flags, TPainter* painter) {
        TStyle* style = db_.CreateStyle(layer.ID(), name, flags, {});
        if (painter) style->Painters().Add(painter);
        return style;
    }
    // Returns a new painter that nobody holds yet: the caller must hand it to a style or keep it
    // in a ComPtr.
    static TStdPainter* Fill(COLORREF colour) {
        auto* painter = new TStdPainter;
        painter->Brush = MakeBrushInfo(0, colour, 0, 0);
        painter->Pen = MakePenInfo(5, 0, 4, 0, 0);
        return painter;
    }
    void PutObject(TGisDatabase& db, TLayer& layer, const std::string& id,
                   const std::vector<std::pair<TDRect, TStyle*>>& shapes) {
        PutSceneObject(db, layer, id, shapes);
    }
    // The log is attached before the database, so it hears whatever the view reports from then on.
    // Tests that compare exact lines therefore clear the log just before the step they examine.
    // The view has no project until SetProjectID is called.
    TProjectView& View() {
        if (!view_) {
            view_ = std::make_unique<TProjectView>();
            view_->NotifyList().AddClient(&log_.Client);
            view_->SetDatabase(&db_);
        }
        return *view_;
    }
    // Lists the names from index 0, the topmost map, downwards. Painting runs the other way, from
    // the last index to the first.
    std::vector<std::string> MapOrder() {
        std::vector<std::string> names;
        for (int i = 0; i < View().GetMapViewCount(); ++i) names.push_back(View().GetMapView(i)->Map().Name);
        return names;
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    // Built from server_, so it must be declared after it.
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TGisDatabase db_;
    TArea* area_ = nullptr;
    TProject* project_ = nullptr;
    // The view's notify list is given a pointer to this log's client, so the log is declared
    // before view_ and outlives it.
    TOperationLog log_;
    std::unique_ptr<TProjectView> view_;
};

TEST_F(ProjectViewServerTest, StoredMapOrderFollowsTheUnnamedMapsAndOpenRestoresTheActiveMap) {
    for (const char* name : {"A", "B", "C", "D"}) AddVectMap(name);
    // A content entry that names no map is skipped.
    db_.CreateProjectContent(project_->ID(), "0001F0999999");
    // Four maps and the entry without a map make five, while the view below must end up with four.
    ASSERT_EQ(project_->Contents().Count(), 5);
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    ASSERT_TRUE(view.Active());
    // Without a stored order: the order of the project's contents.
    const std::vector<std::string> content = MapOrder();
    // An assertion that ends the test, because the elements 0 to 3 are indexed further down.
    ASSERT_EQ(content.size(), 4u);
    std::vector<std::string> contentMaps;
    for (int i = 0; i < project_->Contents().Count(); ++i)
        if (project_->GetContent(i)->MapID != "0001F0999999") contentMaps.push_back(project_->GetContent(i)->MapID);
    // Compared by ID against the contents as the project lists them, so the test does not depend
    // on the order in which the maps were added.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.GetMapView(i)->Map().ID(), contentMaps[size_t(i)]);
    EXPECT_EQ(view.ActiveMapView(), view.GetMapView(0)); // nothing remembered: the first

    // Stored [C, A] with contents [A, B, C, D] gives B, D, C, A.
    view.Prefs().WriteStringList("", "Карта", {view.GetMapView(2)->Map().ID(), view.GetMapView(0)->Map().ID()},
                                 psUserAndProject);
    // Written while the project is still open, since preferences of this scope are dropped without
    // one. Closing and reopening below makes the view read them afresh.
    view.Prefs().WriteString(psUserAndProject, "", "Активная карта", "NOSUCHMAP");
    view.SetProjectID("");
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(view.GetMapViewCount(), 0);
    view.SetProjectID(project_->ID());
    // The stored list holds content[2] and content[0]. The maps it does not name, content[1] and
    // content[3], come first in content order, and the stored two follow in stored order.
    EXPECT_EQ(MapOrder(), (std::vector<std::string>{content[1], content[3], content[2], content[0]}));
    // The remembered map is gone: the first map view.
    EXPECT_EQ(view.ActiveMapView(), view.GetMapView(0));
    // The number of entries is kept beside the list. It is still 2 and not 4, so opening the
    // project did not write the completed order back; the default of -1 would show that the count
    // is missing.
    EXPECT_EQ(view.Prefs().ReadInteger(psUserAndProject, "", "КартаКол", -1), 2);
}

TEST_F(ProjectViewServerTest, BracketsNestAndClosingQuietly) {
    AddVectMap("A");
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    log_.Lines.clear();
    view.BeginUpdate();
    view.BeginUpdate();
    view.GetMapView(0)->SetVisible(false);
    view.EndUpdate();
    view.EndUpdate();
    // Two nested brackets give a single opening line and a single closing line around the change,
    // so listeners can refresh once at the outer end.
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"0 1 ", "10 0 " + view.GetMapView(0)->Map().ID(), "1 0 "}));

    // A project ID that names no project raises and keeps the project open.
    EXPECT_EQ(MessageOf<Exception>([&] { view.SetProjectID("NOPROJECT"); }),
              "Ошибка открытия проекта: не найден проект [NOPROJECT].");
    EXPECT_TRUE(view.Active());

    log_.Lines.clear();
    const std::string id = project_->ID();
    view.SetProjectID("");
    EXPECT_FALSE(view.Active());
    // Closing reports itself with operations 4 and 5 inside one bracket. The map that was open
    // gets no removal line of its own, and the ID is still the one of the project being closed.
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"0 1 ", "4 0 " + id, "5 0 " + id, "1 0 "}));
}

TEST_F(ProjectViewServerTest, RemovingTheActiveMapDeactivatesLayerThenMapThenRemoves) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    AddVectMap("B");
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    // Activating a layer also makes its map the active one, which the next assertion confirms
    // before the removal is tried.
    view.ActivateLayerView(view.FindLayerView(layer->ID()));
    ASSERT_EQ(view.ActiveMapView(), view.FindMapView(map->ID()));
    log_.Lines.clear();
    project_->RemoveMap(map->ID());
    // Operation 9 with 0 is the layer losing its active state, 8 with 0 the map losing it, and 6
    // with 0 the removal itself. Listeners thus let go of the layer before its map and of the map
    // before it disappears.
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"0 1 ", "9 0 " + layer->ID(), "8 0 " + map->ID(),
                                                    "6 0 " + map->ID(), "1 0 "}));
    // Map B is still there but is not activated in its place.
    EXPECT_EQ(view.ActiveMapView(), nullptr);
    EXPECT_EQ(view.ActiveLayerView(), nullptr);
    EXPECT_EQ(MapOrder(), (std::vector<std::string>{"B"}));

    // An added map comes on top, with its layers.
    log_.Lines.clear();
    project_->AddMap(map->ID());
    // A returns at index 0 and not at its earlier place among the contents.
    EXPECT_EQ(MapOrder(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(view.GetMapView(0)->GetLayerViewCount(), 1);
    EXPECT_EQ(log_.CountOf(pvoAddMap), 1u);
}

TEST_F(ProjectViewServerTest, UserAndProjectPrefsAreKeptOnlyWhileOpen) {
    TProjectView& view = View();
    // No project is open yet, so this write has nowhere to go and the read returns its default.
    // The user scope two lines down needs no project and keeps its value.
    view.ScopePrefs(psUserAndProject).WriteString("Ключ", "закрыт");
    EXPECT_EQ(view.ScopePrefs(psUserAndProject).ReadString("Ключ", "нет"), "нет");
    view.ScopePrefs(psUser).WriteString("Ключ", "пользователь");
    view.SetProjectID(project_->ID());
    // Opening the project must not bring back the value that was written before it was open.
    EXPECT_EQ(view.ScopePrefs(psUserAndProject).ReadString("Ключ", "нет"), "нет");
    EXPECT_EQ(view.ScopePrefs(psUser).ReadString("Ключ", "нет"), "пользователь");
    view.ScopePrefs(psUserAndProject).WriteString("Ключ", "открыт");
    EXPECT_EQ(view.ScopePrefs(psUserAndProject).ReadString("Ключ", "нет"), "открыт");
    // Lists fall back to scope 0 without their count in the scope asked.
    view.Prefs().WriteStringList("", "Список", {"x", "y"}, psGlobal);
    EXPECT_EQ(view.Prefs().ReadStringList("", "Список", psUserAndProject), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ProjectViewServerTest, ViewsSortStylesKeepFlagsAndReactToNewStylesAndLayers) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    AddStyle(*layer, "b", 0, nullptr);
    // A style that forbids creating objects still gets its view; the flag limits editing and not
    // what is shown.
    AddStyle(*layer, "z", zestDisableObjectCreation, nullptr);
    AddStyle(*layer, "A", 0, nullptr);
    TRasterMap* raster = db_.CreateRasterMap(area_->ID(), "Растр", 0, 0, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0,
                                             0, 0);
    project_->AddMap(raster->ID());
    TProjectView& view = View();
    view.SetProjectID(project_->ID());

    TLayerView* layerView = view.FindLayerView(layer->ID());
    ASSERT_NE(layerView, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < layerView->GetStyleViewCount(); ++i) names.push_back(layerView->GetStyleView(i)->Style().Name);
    // Sorted by name, where the creation order was b, z, A.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "z"}));

    TMapView* rasterView = view.FindMapView(raster->ID());
    ASSERT_NE(rasterView, nullptr);
    EXPECT_EQ(rasterView->GetLayerViewCount(), 0);
    // A raster map has no layer views. An index out of range and an unknown ID both give null, and
    // moving null views is accepted without an error.
    EXPECT_EQ(rasterView->GetLayerView(0), nullptr);
    EXPECT_EQ(rasterView->FindLayerView(layer->ID()), nullptr);
    rasterView->MoveLayerView(nullptr, nullptr, true);

    // Hiding a hidden map still notifies; flags of a hidden map are stored silently.
    rasterView->SetVisible(false);
    log_.Lines.clear();
    rasterView->SetVisible(false);
    EXPECT_EQ(log_.CountOf(pvoShowMap), 1u);
    log_.Lines.clear();
    rasterView->SetPaintFlags(MapPaintGrid | MapPaintColouring);
    EXPECT_TRUE(log_.Lines.empty());
    // Both flags together are stored as 3, although the map is hidden and no listener was told.
    EXPECT_EQ(view.Prefs().ReadInteger(psUserAndProject, raster->ID(), "Флаги рисования", 0), 3);
    EXPECT_TRUE(rasterView->ShowColouring());
    rasterView->SetVisible(true);
    log_.Lines.clear();
    rasterView->SetPaintFlags(MapPaintGrid);
    // On a visible map a change of flags is announced as the map being shown again, operation 10
    // with 1, so listeners repaint without needing an operation for flags.
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"0 1 ", "10 1 " + raster->ID(), "1 0 "}));

    // A new style goes where the layer lists it; a new layer on top.
    log_.Lines.clear();
    // The view is open here, so its new style view must come from its reaction to the database and
    // not from a reload.
    TStyle* added = AddStyle(*layer, "B", 0, nullptr);
    EXPECT_NE(layerView->FindStyleView(added->ID()), nullptr);
    EXPECT_EQ(log_.CountOf(pvoAddStyle), 1u);
    TLayer* top = db_.CreateLayer(map->ID(), "Новый", 0, 0);
    EXPECT_EQ(view.FindMapView(map->ID())->GetLayerView(0)->Layer().ID(), top->ID());
    EXPECT_EQ(log_.CountOf(pvoAddLayer), 1u);
    // Order saved and restored.
    view.FindMapView(map->ID())->MoveLayerView(view.FindLayerView(top->ID()), layerView, false);
    view.SetProjectID("");
    view.SetProjectID(project_->ID());
    // The new layer started at index 0 and was moved behind layerView, which the argument false
    // asks for. It must still be at index 1 after the project was closed and opened again.
    EXPECT_EQ(view.FindMapView(map->ID())->GetLayerView(1)->Layer().ID(), top->ID());
}

TEST_F(ProjectViewServerTest, LayerWithoutViewRightStartsHiddenAndCannotBeShown) {
    TVectMap* map = AddVectMap("A");
    TLayer* open = db_.CreateLayer(map->ID(), "Открытый", 0, 0);
    TLayer* closed = db_.CreateLayer(map->ID(), "Закрытый", 0, 0);
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // Every right on the area's projects, maps, layers and styles; the view right denied on one layer.
    const auto write = [&](const std::string& objectID, const char* classID, uint32_t granted, uint32_t denied) {
        TAccessRightsList list;
        list.Add(new TAccessRights(kAccountKindUser, userID, granted, denied));
        db_.AccessProvider().SetAccessRights(objectID, classID, list);
    };
    // The rights are granted on the area, once for each class, and the objects inside inherit
    // them. The denial that follows is set on the layer itself and has to win over the inherited
    // grant.
    for (const char* classID : {"PROJECT", "VECTMAP", "LAYER", "STYLE"}) write(area_->ID(), classID, 0x7FFFFFFFu, 0);
    write(closed->ID(), "NOID", 0, ViewObjectsRight);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    // A view of its own, since View() is tied to the administrator's database. It is declared
    // after petrov so that it is destroyed before the database it uses.
    TProjectView view;
    view.SetDatabase(&petrov);
    view.SetProjectID(project_->ID());
    ASSERT_TRUE(view.Active());
    TLayerView* hidden = view.FindLayerView(closed->ID());
    // The layer is still present in the tree; the missing right shows in its visibility, not in
    // its absence.
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->Visible());
    EXPECT_TRUE(view.FindLayerView(open->ID())->Visible());
    // Showing and activating are refused with different messages, one about the layer's image and
    // one about its objects. Neither attempt may change the state, which the last check makes sure
    // of.
    EXPECT_EQ(MessageOf<Exception>([&] { hidden->SetVisible(true); }), "У Вас нет прав на просмотр изображения слоя");
    EXPECT_EQ(MessageOf<Exception>([&] { view.ActivateLayerView(hidden); }),
              "У Вас нет прав на просмотр объектов слоя");
    EXPECT_FALSE(hidden->Visible());
}

TEST_F(ProjectViewServerTest, DrawingOrderOfThePaintOrders) {
    std::vector<std::string> log;
    std::vector<TLayer*> layers;
    for (const char* mapName : {"M1", "M2"}) {
        TVectMap* map = AddVectMap(mapName);
        for (const char* layerName : {"L1", "L2"}) {
            TLayer* layer = db_.CreateLayer(map->ID(), std::string(mapName) + layerName, 0, 0);
            std::vector<std::pair<TDRect, TStyle*>> shapes;
            for (const int32_t order : {0, 16, 32, 48, 64}) {
                const std::string tag = layer->Name + "/" + std::to_string(order);
                // The loop value is passed as the style's flags, so it becomes the style's paint
                // order directly, and the tag repeats it in the log.
                shapes.emplace_back(PxRect(10, 10, 20, 20), AddStyle(*layer, tag, order, new TRecordingPainter(log, tag)));
            }
            // A second object, with only the shapes of order 0 and 32.
            PutObject(db_, *layer, ObjectIDOf(int(layers.size()) * 2 + 1), shapes);
            // The shapes are put in with 32 before 0. The log must still show 0 first, which
            // proves that the paint order decides and not the order of the shapes.
            PutObject(db_, *layer, ObjectIDOf(int(layers.size()) * 2 + 2), {shapes[2], shapes[0]});
            // Added after the objects, because the size before it is the index of the current
            // layer: layer 0 gets objects 1 and 2, layer 3 gets 7 and 8. The lookup below repeats
            // this formula.
            layers.push_back(layer);
        }
    }
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    TPaintWindow window;
    view.Paint(nullptr, window.Params, nullptr);

    // Expected from the views' order: bottom map and layer first.
    std::vector<std::string> expected;
    // Finds the layer by address, which works because the view refers to the same layer objects
    // that the database handed out. The third layer has index 2, so its first object is number 2 *
    // 2 + 1 = 5.
    const auto objectOf = [&](TLayer& layer, int n) {
        const auto index = std::find(layers.begin(), layers.end(), &layer) - layers.begin();
        return ObjectIDOf(int(index) * 2 + n);
    };
    // Shapes of order 48 wait until the last map is done, so they are gathered here across maps
    // and appended at the end.
    std::vector<std::string> afterAll;
    for (int m = view.GetMapViewCount() - 1; m >= 0; --m) {
        TMapView& mapView = *view.GetMapView(m);
        // Orders 0 and 16 are finished layer by layer, and within a layer order 0 goes through
        // both objects before 16 starts.
        for (int l = mapView.GetLayerViewCount() - 1; l >= 0; --l) {
            TLayer& layer = mapView.GetLayerView(l)->Layer();
            expected.push_back(layer.Name + "/0:" + objectOf(layer, 1));
            expected.push_back(layer.Name + "/0:" + objectOf(layer, 2));
            expected.push_back(layer.Name + "/16:" + objectOf(layer, 1));
        }
        // Order 32 needs a second run over the layers, since it is drawn after the last layer of
        // its own map but before the next map.
        for (int l = mapView.GetLayerViewCount() - 1; l >= 0; --l) {
            TLayer& layer = mapView.GetLayerView(l)->Layer();
            expected.push_back(layer.Name + "/32:" + objectOf(layer, 1));
            expected.push_back(layer.Name + "/32:" + objectOf(layer, 2));
            afterAll.push_back(layer.Name + "/48:" + objectOf(layer, 1));
        }
    }
    expected.insert(expected.end(), afterAll.begin(), afterAll.end());
    // Four layers with 3 + 2 + 1 lines each make 24. Order 64 has shapes in the scene but no
    // expected line: it must not be drawn at all.
    EXPECT_EQ(log, expected);
}

TEST_F(ProjectViewServerTest, EventsAndFiltersAroundEveryPaintWithABoundSource) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    std::vector<std::string> log;
    AddStyle(*layer, "S", 0, new TRecordingPainter(log, "S"));
    struct TFilter final : TPaintFilter {
        std::vector<std::string>& Log;
        explicit TFilter(std::vector<std::string>& log) : Log(log) {}
        void PaintProject(uint8_t stage, TPaintParams&, bool) override { Log.push_back("P" + std::to_string(stage)); }
        void PaintMap(uint8_t stage, TPaintParams&, uint8_t visible, TMap&, bool) override {
            // The visible flag is a byte; to_string turns it into a number, so it is logged as a
            // digit and not as a character.
            Log.push_back("M" + std::to_string(stage) + std::to_string(visible));
        }
        void PaintLayer(uint8_t stage, TPaintParams&, uint8_t visible, TLayer&, bool) override {
            Log.push_back("L" + std::to_string(stage) + std::to_string(visible));
        }
    };
    db_.PaintFilters().Add(new TFilter(log));
    const ComPtr<TRecordingEventSource> events(new TRecordingEventSource);
    db_.SetEventSource(events.Get());
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    TPaintWindow window;
    view.Paint(nullptr, window.Params, nullptr);
    // Stage 1 comes before the content and stage 0 after it, nested from project to map to layer;
    // the second digit is the visible flag. The layer has no objects, so its painter adds no line.
    EXPECT_EQ(log, (std::vector<std::string>{"P1", "M11", "L11", "L01", "M01", "P0"}));
    EXPECT_EQ(events->Lines,
              (std::vector<std::string>{"ProjectWillPaint " + project_->ID(), "MapWillPaint " + map->ID() + " 1",
                                        "LayerWillPaint " + layer->ID() + " 1",
                                        "LayerPaintComplete " + layer->ID() + " 1",
                                        "MapPaintComplete " + map->ID() + " 1",
                                        "ProjectPaintComplete " + project_->ID()}));
    // Detached before the local reference to the source goes out of scope.
    db_.SetEventSource(nullptr);
}

TEST_F(ProjectViewServerTest, LabelsAreLoadedOncePerTableAndArea) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    MakeSemTablesTable(db_.SemDataClient(), "PODPISI", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TVariantTable rows;
    // The rows stop at 299 while the objects below go up to 300, so the last object has no
    // attribute row.
    for (int i = 1; i < 300; ++i) rows.push_back({Variant(ObjectIDOf(i)), Variant("П" + std::to_string(i))});
    InsertSemTablesRows(db_.SemDataClient(), "PODPISI", {"ID", "NAME"}, rows);
    TSemTable* table = db_.CreateSemTable(layer->ID(), "Подписи", "PODPISI", SemLinkOneToOne);
    // Reads the field descriptions now, before the counter exists, so that the count below is
    // about the label texts.
    table->GetFieldInfos();
    auto* text = new TTextPainter;
    // One reference that can be resolved, then an unknown field, an unknown table and a table
    // without a field. The last three must not cost a request or stop the label from being drawn.
    text->Text = "{Подписи.NAME} {Подписи.NOFIELD} {Нет.NAME} {Подписи}";
    TStyle* label = AddStyle(*layer, "Подпись", 0, text);
    {
        auto& sectors = static_cast<TSectorProvider&>(db_.GetProvider(sokSectors));
        const ComPtr<TSector> root = sectors.AcquireSector(layer->RootSectorID());
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        for (int i = 1; i <= 300; ++i) {
            const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
            object->ID = ObjectIDOf(i);
            // Spreads the labels over the paper: x runs from 10 to 300 and y from 10 to 310.
            // Object 29 lands at (300, 10) and object 300 at (10, 310), so the whole set lies
            // inside the 400 pixels and is wanted by one paint.
            const double x = 10 + (i % 30) * 10, y = 10 + (i / 30) * 30;
            object->Bounds = PxRect(x, y, x + 5, y + 1);
            auto shape = std::make_unique<TShape>(objects->StyleProvider());
            shape->Contour().MoveTo({Px(x), Px(y)});
            shape->Contour().LineTo({Px(x + 5), Px(y)});
            shape->SetStyle(label);
            object->Shapes().Add(std::move(shape));
            objects->Add(object.Get());
        }
        // Saved once after the loop. The block then releases the sector and its objects before the
        // view opens the project.
        root->SaveObjects();
    }
    TProjectView& view = View();
    view.SetProjectID(project_->ID());

    TDbClient& client = db_.DbClient();
    TSemDataRequestCounter counter(client);

    TPaintWindow window;
    view.Paint(nullptr, window.Params, nullptr);
    // One request serves 300 objects. The cache also holds an entry without texts for object 300,
    // which keeps a missing row from being asked for again at the next paint.
    EXPECT_EQ(counter.Requests, 1);
    EXPECT_EQ(table->TextCache().GetCount(), 300);
    ASSERT_NE(table->TextCache().FindItem(ObjectIDOf(300), "NAME"), nullptr);
    EXPECT_TRUE(table->TextCache().FindItem(ObjectIDOf(300), "NAME")->Texts.empty());
    EXPECT_EQ(table->TextCache().FindItem(ObjectIDOf(7), "NAME")->Texts, TStringDynArray{"П7"});
    EXPECT_LT(window.Count(RGB(255, 255, 255)), 400 * 400); // the labels drew

    counter.Requests = 0;
    TPaintWindow again;
    view.Paint(nullptr, again.Params, nullptr);
    // A new window over the same area finds every text in the cache.
    EXPECT_EQ(counter.Requests, 0);

    // Emptied first, so that a count of zero in the last check shows that this text mode skips the
    // preload, and not that the texts were already there.
    table->ClearTextCache();
    TPaintOptions drawText;
    drawText.DrawTextMode = 1;
    TPaintWindow textMode(400, 400, drawText);
    view.Paint(nullptr, textMode.Params, nullptr);
    EXPECT_EQ(counter.Requests, 0);
    EXPECT_EQ(table->TextCache().GetCount(), 0);
}

TEST_F(ProjectViewServerTest, TemplatesReferenceTablesAndFieldsOfTheLayer) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    MakeSemTablesTable(db_.SemDataClient(), "SHABLON", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TSemTable* table = db_.CreateSemTable(layer->ID(), "Шаблон", "SHABLON", SemLinkOneToOne);
    TStdPainter* painter = Fill(RGB(0, 0, 0));
    // This painter belongs to no style, so the reference here keeps it alive for the whole loop.
    const ComPtr<TPainter> held(painter);
    struct TCase {
        const char* Template;
        size_t Queues;
        bool Known;
    };
    // The first template has a lower-case table name and no closing brace, and is still
    // recognised. A table without a field and an unknown table give no queue. An unknown field
    // gives a queue without field info. The last one names the same field twice, once with a
    // suffix, and both share one queue.
    for (const TCase& c : {TCase{"{шаблон.NAME", 1, true}, TCase{"{Шаблон}", 0, false}, TCase{"{Нет.NAME}", 0, false},
                           TCase{"{Шаблон.NOFIELD}", 1, false}, TCase{"{Шаблон.NAME:5} {Шаблон.NAME}", 1, true}}) {
        TLayerQueue queue(*layer);
        TPainterQueue& painterQueue = queue.GetPainterQueue(*painter);
        queue.ParseTemplate(painterQueue, c.Template);
        // Ends the test on a mismatch, because the first queue is accessed next.
        ASSERT_EQ(painterQueue.TextQueues.size(), c.Queues) << c.Template;
        if (c.Queues) {
            EXPECT_EQ(painterQueue.TextQueues[0]->FieldInfo() != nullptr, c.Known) << c.Template;
        }
        // Must come after the check of FieldInfo, since it removes the queues whose field was not
        // found. For "{Шаблон.NOFIELD}" one queue exists before the call and no table queue is
        // left after it.
        queue.DropUnknownFields();
        EXPECT_EQ(queue.SemTableQueues().size(), c.Known ? 1u : 0u) << c.Template;
        if (c.Known) {
            EXPECT_EQ(&queue.SemTableQueues()[0]->TextQueues[0]->Table(), table);
        }
    }
}

TEST_F(ProjectViewServerTest, PixelsOfTheProjectPaintAndItsClipModes) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* red = AddStyle(*layer, "Красный", 0, Fill(RGB(255, 0, 0)));
    TStyle* blue = AddStyle(*layer, "Синий", zestPaintOrderAfterMap, Fill(RGB(0, 0, 255)));
    auto* text = new TTextPainter;
    text->Text = "ЖЖЖ";
    text->Font = MakeFontInfo("Arial", 0, 0, 20, 0, 0, 204);
    TStyle* label = AddStyle(*layer, "Подпись", zestPaintOrderAfterLayer, text);
    // The blue square drawn first in shape order but painted after the map over the red one.
    PutObject(db_, *layer, ObjectIDOf(1), {{PxRect(150, 150, 250, 250), blue}, {PxRect(100, 100, 200, 200), red}});
    PutObject(db_, *layer, ObjectIDOf(2), {{PxRect(20, 320, 200, 330), label}});
    TProjectView& view = View();
    view.SetProjectID(project_->ID());

    TPaintWindow plain;
    view.Paint(nullptr, plain.Params, nullptr);
    EXPECT_EQ(plain.At(120, 120), RGB(255, 0, 0));
    // Inside the overlap of the squares, 150 to 200 in both directions. Red comes later in the
    // shape list, so blue here shows that its paint order was respected.
    EXPECT_EQ(plain.At(175, 175), RGB(0, 0, 255));
    EXPECT_EQ(plain.At(230, 230), RGB(0, 0, 255));
    EXPECT_EQ(plain.At(300, 300), RGB(255, 255, 255));
    int ink = 0;
    // Looks for black in a strip that starts one pixel above the label's base line at 320. The
    // threshold is low because the exact glyph pixels depend on the font rendering.
    for (int x = 20; x < 120; ++x)
        for (int y = 321; y < 360; ++y) ink += plain.At(x, y) == RGB(0, 0, 0);
    EXPECT_GT(ink, 20);

    // Clip mode 2 with an empty area paints no map.
    view.ClipMode = 2;
    TPaintWindow empty;
    view.Paint(nullptr, empty.Params, nullptr);
    // The label and both squares are gone, so the image is white throughout.
    EXPECT_EQ(empty.Count(RGB(255, 255, 255)), 400 * 400);

    // A square area: the maps inside it, its shadow outside, nothing else.
    view.ClipContour().AddRect(PxRect(110, 110, 190, 190), true);
    view.ClipPen = MakePenInfo(5, 0, 4, 0, 0);
    TPaintWindow square;
    view.Paint(nullptr, square.Params, nullptr);
    // Both points lie inside the clip square of 110 to 190. The point at 230 is blue without
    // clipping and has to be white now.
    EXPECT_EQ(square.At(120, 120), RGB(255, 0, 0));
    EXPECT_EQ(square.At(180, 180), RGB(0, 0, 255));
    EXPECT_EQ(square.At(230, 230), RGB(255, 255, 255));
    EXPECT_EQ(square.At(105, 105), RGB(255, 255, 255));
    // 2 mm right and down: about 7.6 pixels.
    EXPECT_EQ(square.At(195, 150), RGB(0, 0, 0));
    EXPECT_EQ(square.At(150, 105), RGB(0, 0, 0));
    EXPECT_EQ(square.At(150, 195), RGB(255, 255, 255));
    EXPECT_EQ(square.At(105, 150), RGB(255, 255, 255));
    // The four colours must add up to the whole image, so no blended or foreign pixel is allowed
    // anywhere.
    EXPECT_EQ(square.Count(RGB(255, 0, 0)) + square.Count(RGB(0, 0, 255)) + square.Count(RGB(0, 0, 0)) +
                  square.Count(RGB(255, 255, 255)),
              400 * 400);

    // Mode 1: everything, and the frame.
    view.ClipMode = 1;
    TPaintWindow frame;
    view.Paint(nullptr, frame.Params, nullptr);
    // Outside the clip square but painted: in this mode the area does not cut the maps.
    EXPECT_EQ(frame.At(230, 230), RGB(0, 0, 255));
    EXPECT_EQ(frame.At(300, 300), RGB(255, 255, 255));
    EXPECT_EQ(ProjectViewPaintCounter().Depth(), 0);
    // Four paints were made in this test. The counter may have counted earlier ones as well, hence
    // a lower bound, whereas its depth must be back at zero.
    EXPECT_GE(ProjectViewPaintCounter().Count(), 4);
}

TEST_F(ProjectViewServerTest, PaintErrorsNameTheLayerAndObjectAndVerticesStayInsideThePaper) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    std::vector<std::string> log;
    // The third argument makes the painter raise an error when it draws.
    TStyle* failing = AddStyle(*layer, "Сбой", 0, new TRecordingPainter(log, "F", true));
    PutObject(db_, *layer, ObjectIDOf(1), {{PxRect(10, 10, 20, 20), failing}});
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    TPaintWindow window;
    // Caught by hand and not through MessageOf, because the ID of the source is checked along with
    // the text.
    try {
        view.Paint(nullptr, window.Params, nullptr);
        FAIL() << "no error";
    } catch (const EPaintException& error) {
        EXPECT_EQ(error.SourceID, layer->ID());
        EXPECT_EQ(error.Message(), "Слой: Слой\r\nОшибка отрисовки объекта: " + ObjectIDOf(1) +
                                       "\r\nФорма: 0\r\nCтиль: Сбой\r\nсбой рисования");
    }
    // The paint counter has to be released even when the paint is left by an exception, or the
    // view would seem to be painting for ever.
    EXPECT_EQ(ProjectViewPaintCounter().Depth(), 0);

    // Vertex marks: the paper is 300 pixels wide inside a 400-pixel image.
    TStyle* plain = AddStyle(*layer, "Пусто", 0, new TRecordingPainter(log, "P"));
    // Hidden so that the next paint does not stop at the failing object again.
    view.FindStyleView(failing->ID())->SetVisible(false);
    PutObject(db_, *layer, ObjectIDOf(2), {{PxRect(100, 100, 340, 200), plain}});
    TRasterProgramOptions options;
    options.ShowVertexes = true;
    SetRasterProgramOptions(options);
    // The image and its clip are 400 pixels wide, so the object's right side at x = 340 would fit
    // into them. It lies beyond the paper's 300 pixels, which is the reason its marks must be
    // missing.
    TPaintWindow marks(400, 300);
    view.Paint(nullptr, marks.Params, nullptr);
    // Counts red in the 7 by 7 pixels around a corner, so the test does not depend on the exact
    // shape of the mark.
    const auto redAround = [&](int x, int y) {
        int n = 0;
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy) n += marks.At(x + dx, y + dy) == RGB(255, 0, 0);
        return n;
    };
    EXPECT_GT(redAround(100, 100), 4);
    EXPECT_GT(redAround(100, 200), 4);
    EXPECT_EQ(redAround(340, 100), 0);
    EXPECT_EQ(redAround(340, 200), 0);
}

TEST_F(ProjectViewServerTest, RasterMapsReportAMissingTileOnceAndDrawGridAndColouring) {
    TRasterMap* raster = db_.CreateRasterMap(area_->ID(), "Растр", 0, 0, {0, 0}, {Px(100), Px(100)}, {1, 1},
                                             {1, 1}, {0, 0}, 0, 0, 0);
    project_->AddMap(raster->ID());
    // A map of sub-cells one pixel wide draws no grid.
    TRasterMap* fine = db_.CreateRasterMap(area_->ID(), "Мелкий", 0, 0, {0, 0}, {Px(1), Px(1)}, {1, 1}, {1, 1},
                                           {0, 0}, 0, 0, 0);
    project_->AddMap(fine->ID());
    auto& rasters = db_.GetProvider(sokRasters);
    const ComPtr<TRaster> tile(static_cast<TRaster*>(rasters.CreateObject(db_.DbClient().GenerateID(), 0)));
    // The fields are filled in before Append, which is what adds the tile to the map. The number 1
    // in both directions places it on the cell from pixel 100 to 200, as cells are counted from 0.
    tile->MapID = raster->ID();
    tile->NumX = 1;
    tile->NumY = 1;
    tile->Color = RGB(0, 128, 0);
    tile->FileName = "нет.bmp";
    tile->Append();
    ASSERT_EQ(raster->Rasters().Count(), 1);
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    // Grid lines one pixel apart would blacken the paper. The white pixel checked at (50, 50)
    // shows that they were left out although the flag is on.
    view.FindMapView(fine->ID())->SetPaintFlags(MapPaintGrid);

    // The error list is shared beyond this fixture, so it is emptied before the paints and again
    // after the checks to keep the counts exact.
    ErrorManager().Clear();
    std::vector<std::string> progress;
    TPaintOptions options;
    options.OnPainted = [&](TObject* obj, bool&) { progress.push_back(static_cast<TPaintedText*>(obj)->Text); };
    // Two paints of the same view: the missing file must be reported once in total, while the
    // progress text arrives in both.
    for (int pass = 0; pass < 2; ++pass) {
        TPaintWindow window(400, 400, options);
        view.Paint(nullptr, window.Params, nullptr);
        // The grid of the 100-pixel cells goes on after the missing tile.
        EXPECT_EQ(window.At(100, 50), RGB(0, 0, 0));
        EXPECT_EQ(window.At(150, 150), RGB(255, 255, 255));
        EXPECT_EQ(window.At(50, 50), RGB(255, 255, 255));
    }
    ASSERT_EQ(ErrorManager().GetCount(), 1);
    const TErrorResolver& error = *ErrorManager().GetResolver(0);
    EXPECT_EQ(error.Path(), "Отображение карты");
    EXPECT_EQ(error.Text(), "Растровая карта: Растр");
    EXPECT_EQ(error.Details(), "Невозможно отобразить растр, так как не найден файл \"нет.bmp\".");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "Растр (1)"), 2);
    ErrorManager().Clear();

    // Not shown at the paint (the filter rejects it) but coloured: the tablet hatched in the tile's colour.
    view.FindMapView(raster->ID())->SetPaintFlags(MapPaintColouring);
    TPaintOptions hidden;
    // Rejects the raster map itself and lets other objects through.
    hidden.ObjectFilter = [&](TObject* obj) { return obj != raster; };
    TPaintWindow coloured(400, 400, hidden);
    view.Paint(nullptr, coloured.Params, nullptr);
    int green = 0;
    for (int x = 100; x < 200; ++x)
        for (int y = 100; y < 200; ++y) green += coloured.At(x, y) == RGB(0, 128, 0);
    // Hatching covers part of the cell, so a fair number of green pixels is enough. The next check
    // compares with the whole image and makes sure that no green lies outside the cell.
    EXPECT_GT(green, 100);
    EXPECT_EQ(coloured.Count(RGB(0, 128, 0)), green);
    // Colouring needs the tile's colour and not its file, so the missing file is no error here.
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

TEST_F(ProjectViewServerTest, FollowsTheDatabaseAndTheDeletionOfLayersStylesAndTheProject) {
    TVectMap* map = AddVectMap("A");
    TLayer* first = db_.CreateLayer(map->ID(), "Первый", 0, 0);
    TLayer* second = db_.CreateLayer(map->ID(), "Второй", 0, 0);
    TStyle* style = AddStyle(*first, "Заливка", 0, Fill(RGB(255, 0, 0)));
    TProjectView& view = View();
    view.SetProjectID(project_->ID());
    TLayerView* firstView = view.FindLayerView(first->ID());
    view.ActivateLayerView(firstView);

    // The layers selection works on: the active one, or every visible one.
    TPaintWindow window;
    std::vector<TLayerView*> work;
    view.GetWorkLayerViews(window.Params, work);
    // With SelectInVisibleLayers not yet set, the active layer is the sole result even though the
    // second layer is visible.
    EXPECT_EQ(work, std::vector<TLayerView*>{firstView});
    view.SelectInVisibleLayers = true;
    // Hidden so that the other mode can be told apart from "all layers": the first layer alone
    // must come back again.
    view.FindLayerView(second->ID())->SetVisible(false);
    view.GetWorkLayerViews(window.Params, work);
    EXPECT_EQ(work, std::vector<TLayerView*>{firstView});
    EXPECT_TRUE(view.IsLayerShown(first->ID()));
    EXPECT_FALSE(view.IsLayerShown(second->ID()));
    EXPECT_FALSE(view.FindMapView(map->ID())->AreAllLayersVisible(true));
    EXPECT_TRUE(view.AreAllMapsVisible(true));
    TPalColors colors(window.Image.DC);
    view.CollectPaintColors(colors, window.Params);
    EXPECT_FALSE(colors.Items().empty());

    // A deleted style and the deleted active layer leave their views.
    log_.Lines.clear();
    // The ID is copied first, because the style must not be touched once it has been deleted.
    const std::string styleID = style->ID();
    style->Delete();
    EXPECT_EQ(view.FindStyleView(styleID), nullptr);
    // Removal is reported with the same operation as adding, so one line is expected here; the
    // layer below behaves alike.
    EXPECT_EQ(log_.CountOf(pvoAddStyle), 1u);
    const std::string firstID = first->ID();
    first->Delete();
    EXPECT_EQ(view.FindLayerView(firstID), nullptr);
    EXPECT_EQ(view.ActiveLayerView(), nullptr);
    // The active layer is cleared without a deactivation notice, unlike the removal of a map from
    // the project, which reports one for the layer and one for the map.
    EXPECT_EQ(log_.CountOf(pvoActivateLayer), 0u);
    EXPECT_EQ(log_.CountOf(pvoAddLayer), 1u);

    // The database going down closes the view, coming up opens it again.
    db_.SetActive(false);
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(view.GetMapViewCount(), 0);
    // Nobody calls SetProjectID again: the view has kept the project's ID and opens it by itself.
    Open(db_, kTestAdministratorName);
    EXPECT_TRUE(view.Active());
    EXPECT_EQ(view.GetMapViewCount(), 1);

    // Deleting the project closes it.
    log_.Lines.clear();
    // The project is looked up anew, because project_ was obtained before the database was closed.
    static_cast<TProjectProvider&>(db_.GetProvider(sokProjects)).FindObject(view.ProjectID())->Delete();
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(log_.CountOf(pvoCloseComplete), 1u);
}

TEST_F(ProjectViewServerTest, ThePassTellsEveryTenthObjectAndStopsWhenAborted) {
    TVectMap* map = AddVectMap("A");
    TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    std::vector<std::string> log;
    TStyle* now = AddStyle(*layer, "Сразу", 0, new TRecordingPainter(log, "N"));
    TStyle* later = AddStyle(*layer, "Позже", zestPaintOrderAfterLayer, new TRecordingPainter(log, "L"));
    // Twenty-five objects in the first pass give messages at 10 and 20. The single object of the
    // later paint order is kept for a pass of its own.
    for (int i = 1; i <= 25; ++i) PutObject(db_, *layer, ObjectIDOf(i), {{PxRect(i, 10, i + 1, 20), now}});
    PutObject(db_, *layer, ObjectIDOf(26), {{PxRect(30, 10, 31, 20), later}});
    TProjectView& view = View();
    view.SetProjectID(project_->ID());

    std::vector<std::string> progress;
    TPaintOptions options;
    options.OnPainted = [&](TObject* obj, bool&) { progress.push_back(static_cast<TPaintedText*>(obj)->Text); };
    TPaintWindow all(400, 400, options);
    view.Paint(nullptr, all.Params, nullptr);
    // The plain name announces the layer and the numbers follow the objects drawn. The later pass
    // reports itself with 0, as its count starts afresh.
    EXPECT_EQ(progress, (std::vector<std::string>{"Слой", "Слой (10)", "Слой (20)", "Слой (0)"}));
    EXPECT_EQ(log.size(), 26u);

    log.clear();
    options.OnPainted = [&](TObject* obj, bool& aborted) {
        // Assigned at each message, so it turns true at the tenth object and not before.
        aborted = static_cast<TPaintedText*>(obj)->Text == "Слой (10)";
    };
    TPaintWindow stopped(400, 400, options);
    view.Paint(nullptr, stopped.Params, nullptr);
    EXPECT_TRUE(stopped.Params.Aborted);
    // The message comes after the tenth object has been drawn, so exactly ten are logged. The rest
    // of the pass and the later paint order are skipped.
    EXPECT_EQ(log.size(), 10u);
}

} // namespace
} // namespace korvo::test
