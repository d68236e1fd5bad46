// The project tree over a project view on the test KorvoServer: an area, a
// project of a vector map with two layers and three styles and a raster map,
// the project map window registered in the database's name space. Images by
// state and image clicks, the saved and restored state, the project view's
// operations, drag and drop, the context menu, keys and rights.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/ExploreDb.h"
#include "explorer/ProjectTreeViews.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SelectedObjects.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "remote/AccessProvider.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/SelectInTreeView.h"
#include "support/ErrorBoxRecorders.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// GoogleTest builds a new fixture for each test, so a test may hide, move or drop objects without
// undoing it. Edits go through db_, the view reflects them and the tree follows the view; the
// helpers look nodes and views up by object ID, so a test names the stored object and not a node
// pointer.
class ProjectTreeServerTest : public ::testing::Test {
protected:
    // The order matters: painter types are registered before AddStyle creates painters, the
    // recorder is in place before the database opens, and the objects exist before the view opens
    // the project. SetProjectID comes after the tree is attached, so the tree is filled by the
    // view's change of project and not by a view that was already open.
    ProjectTreeServerTest() {
        RegisterStdPainterTypes();
        info_ = FixtureDbInfo(server_);
        // The returned services are kept, because the destructor has to put them back for the
        // tests that follow in the same process.
        previousServices_ = SetUIServices(errors_);
        // Exceptions that reach the application go into the same list as the error boxes, so one
        // check of errors_->Errors at the end of a test covers both.
        Application().OnException = [this](const std::exception& error) { errors_->Errors.emplace_back(error.what()); };
        Open(db_, kTestAdministratorName);
        area_ = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        project_ = db_.CreateProject(area_->ID(), "Проект");
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 1e9);
        project_->AddMap(map_->ID());
        roads_ = db_.CreateLayer(map_->ID(), "Дороги", 0, 1e9);
        rivers_ = db_.CreateLayer(map_->ID(), "Реки", 0, 1e9);
        // The names are chosen so that order tells something: by name alone "Бровка" would precede
        // "ось", so finding "ось" first shows that styles allowing object creation are grouped
        // ahead of the others.
        axis_ = AddStyle(*roads_, "ось", 0);
        edge_ = AddStyle(*roads_, "Бровка", zestDisableObjectCreation);
        stream_ = AddStyle(*rivers_, "Русло", 0);
        raster_ = db_.CreateRasterMap(area_->ID(), "Растр", 0, 0, {0, 0}, {10, 10}, TPoint{1, 1}, TPoint{1, 1},
                                      TPoint{0, 0}, 0, 0, 0);
        project_->AddMap(raster_->ID());

        // The selection holds no database of its own here; it asks this callback for the layer an
        // object belongs to.
        selection_.SetOnGetLayerID([this](const TID& id) { return db_.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&db_);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        // The name space gets a raw pointer while window_ stays the owner, which is why the
        // destructor extracts the entry before it destroys the window.
        db_.NameSpace().AddObject(ProjectMapWindowName, window_.get());
        tree_ = std::make_unique<TProjectTreeView>();
        tree_->resize(300, 400);
        tree_->SetProjectView(&view_);
        view_.SetProjectID(project_->ID());
        tree_->show();
    }
    // Teardown runs from the users to what they use: the explorer form, if a test opened one, then
    // the tree, then the window's name space entry and the window itself. The exception handler
    // captures this, so it is cleared before the fixture goes away.
    ~ProjectTreeServerTest() override {
        if (TExploreDbForm* form = ExploreDbForm()) delete form;
        tree_.reset();
        db_.NameSpace().ExtractObject(ProjectMapWindowName);
        window_.reset();
        Application().OnException = nullptr;
        SetUIServices(previousServices_);
    }

    void Open(TGisDatabase& db, const std::string& userName) { OpenTestDatabase(db, *info_, userName); }
    // A style with one standard painter, so that objects can be drawn with it.
    TStyle* AddStyle(TLayer& layer, const std::string& name, int32_t flags) {
        TStyle* style = db_.CreateStyle(layer.ID(), name, flags, {});
        auto* painter = new TStdPainter;
        painter->Pen = MakePenInfo(0, 0, 4, 0, 0);
        style->Painters().Add(painter);
        return style;
    }
    // Changes to the project come back as server messages, so they are processed before each
    // evaluation of the condition. Callers assert the result before using a node that the change
    // should have brought.
    bool Until(const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            return done();
        });
    }
    // Runs the posted menu clicks (on the thread's first queue, the application's).
    static void RunPosted() {
        // This is a different queue from queue_, which Until pumps; a test that clicks a menu item
        // or presses a shortcut needs this call before it looks at the effect.
        TMessageQueue::Current()->ProcessMessages();
        QApplication::processEvents();
    }

    TProjectTreeViewNodeSourceList& Sources() { return tree_->NodeSources(); }
    // The node is looked up afresh on each call, so it stays right after the tree has been emptied
    // and rebuilt. The result is null for an object that is not in the tree, which some tests wait
    // for.
    PVirtualNode Node(const TStoredObject* object) { return Sources().FindNode(object->ID()); }
    int Image(const TStoredObject* object) { return tree_->ImageIndex(Node(object)); }
    // The view is dereferenced unchecked, as in LayerView below, so the project must be open and
    // must contain the map.
    TMapView& MapView() { return *view_.FindMapView(map_->ID()); }
    TLayerView& LayerView(const TLayer* layer) { return *view_.FindLayerView(layer->ID()); }
    // Gives the direct children in the order the tree shows them, which lets the tests check
    // sorting by comparing captions.
    std::vector<std::string> Texts(PVirtualNode parent) {
        std::vector<std::string> texts;
        for (int i = 0; i < tree_->ChildCount(parent); ++i) texts.push_back(tree_->Text(tree_->Child(parent, i)));
        return texts;
    }
    // Sends a real mouse click, so the node has to be on screen with its parents expanded. A
    // failed assertion here leaves this helper but not the calling test.
    void ClickImage(const TStoredObject* object) {
        const QRect rect = tree_->NodeImageRect(Node(object));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // The captions of the menu built for the focused node, hidden items included.
    std::vector<std::string> MenuCaptions() {
        std::vector<std::string> captions;
        TContextMenu& menu = tree_->ContextMenu();
        for (int i = 0; i < menu.Count(); ++i) captions.push_back(menu.GetItem(i)->Caption());
        return captions;
    }
    // Null when the focused node's menu has no such caption; a test can therefore wait for an item
    // to appear.
    TContextItem* MenuItem(const std::string& caption) { return tree_->ContextMenu().FindByCaption(caption); }
    void Focus(const TStoredObject* object) { SelectTreeNode(tree_.get(), Node(object)); }
    TProjectPrefs& Prefs() { return view_.Prefs(); }

    const std::shared_ptr<TErrorBoxRecorder> errors_ = std::make_shared<TErrorBoxRecorder>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Members are destroyed from the bottom up, so the selection and the view go before the
    // database, and the database before the server it is connected to. Keep that order when adding
    // members.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    // These objects come from db_ and are not deleted by the fixture; they are handles for naming
    // nodes and views.
    TArea* area_ = nullptr;
    TProject* project_ = nullptr;
    TVectMap* map_ = nullptr;
    TRasterMap* raster_ = nullptr;
    TLayer* roads_ = nullptr;
    TLayer* rivers_ = nullptr;
    TStyle* axis_ = nullptr;
    TStyle* edge_ = nullptr;
    TStyle* stream_ = nullptr;
    std::unique_ptr<TProjectTreeView> tree_;
};

TEST_F(ProjectTreeServerTest, TreeShowsTheProjectWithItsViewObjects) {
    ASSERT_EQ(tree_->ChildCount(nullptr), 2);
    EXPECT_EQ(Texts(Node(map_)), (std::vector<std::string>{"Дороги", "Реки"}));
    // Creatable styles first, each group by name without case.
    EXPECT_EQ(Texts(Node(roads_)), (std::vector<std::string>{"ось", "Бровка"}));
    // Two maps, two layers and three styles make seven, one source per node, including the nodes
    // under collapsed layers.
    EXPECT_EQ(Sources().Count(), 7);
    // std::get throws when the variant holds another kind, so these lines check the kind of the
    // view object as well as its identity.
    EXPECT_EQ(std::get<TMapView*>(tree_->GetNodeObject(Node(map_))), &MapView());
    EXPECT_EQ(std::get<TLayerView*>(tree_->GetNodeObject(Node(rivers_))), &LayerView(rivers_));
    TStyleView* const styleView = view_.FindStyleView(edge_->ID());
    EXPECT_EQ(std::get<TStyleView*>(tree_->GetNodeObject(Node(edge_))), styleView);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(tree_->GetNodeObject(nullptr)));
    EXPECT_EQ(FindProjectTreeNode(tree_.get(), styleView), Node(edge_));
    EXPECT_EQ(FindProjectTreeNode(tree_.get(), &LayerView(roads_)), Node(roads_));
    EXPECT_EQ(FindProjectTreeNode(nullptr, &LayerView(roads_)), nullptr);

    // Closing the project empties the tree; the sources go with their nodes.
    view_.SetProjectID("");
    EXPECT_EQ(tree_->ChildCount(nullptr), 0);
    EXPECT_EQ(Sources().Count(), 0);
    // The project is opened again so that the next step detaches the view while the tree is full;
    // that has to empty the tree just as closing the project does.
    view_.SetProjectID(project_->ID());
    EXPECT_EQ(Sources().Count(), 7);
    tree_->SetProjectView(nullptr);
    EXPECT_EQ(tree_->TotalCount(), 0);
    // Comparing the whole list, and not just its size, makes a failure print the messages that
    // were recorded.
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, ImagesFollowVisibilityAndActivation) {
    // Layers start collapsed, and the style rows must be on screen before their images can be
    // clicked.
    tree_->SetExpanded(Node(roads_), true);
    QApplication::processEvents();
    view_.ActivateLayerView(&LayerView(roads_));
    ASSERT_TRUE(MapView().IsActive());
    // Expected image numbers per node. For the vector map 7 is active and fully shown, 9 active
    // and partly hidden, 6 and 5 inactive, partly hidden and hidden. The raster map has 0
    // inactive, 2 active, 3 active and hidden. Layers show 10 and 11 when inactive, shown or
    // hidden, 13 when active, 15 and 12 when partly hidden, active or not. Styles use 16 and 17
    // when creatable, 18 and 19 otherwise.
    struct TCase {
        const char* name;
        std::function<void()> change;
        int map, raster, roads, rivers, axis, edge;
    };
    // The cases form one sequence: each change acts on the state left by the case before it, so
    // they cannot be reordered or run singly. For example, edge_ hidden in the fourth case keeps
    // its 19 to the end.
    const std::vector<TCase> cases = {
        {"start", [] {}, 7, 0, 13, 10, 16, 18},
        {"a click hides the inactive layer", [&] { ClickImage(rivers_); }, 9, 0, 13, 11, 16, 18},
        {"a click shows it again", [&] { ClickImage(rivers_); }, 7, 0, 13, 10, 16, 18},
        {"a hidden style mixes its layer and map", [&] { ClickImage(edge_); }, 9, 0, 15, 10, 16, 19},
        {"the raster map active", [&] { view_.ActivateMapView(view_.FindMapView(raster_->ID())); }, 6, 2, 12, 10, 16,
         19},
        {"the raster map hidden", [&] { ClickImage(raster_); }, 6, 3, 12, 10, 16, 19},
        {"the vector map hidden", [&] { ClickImage(map_); }, 5, 3, 12, 10, 16, 19},
        {"a hidden creatable style", [&] { ClickImage(axis_); }, 5, 3, 12, 10, 17, 19},
    };
    for (const TCase& c : cases) {
        c.change();
        EXPECT_EQ(Image(map_), c.map) << c.name;
        EXPECT_EQ(Image(raster_), c.raster) << c.name;
        EXPECT_EQ(Image(roads_), c.roads) << c.name;
        EXPECT_EQ(Image(rivers_), c.rivers) << c.name;
        EXPECT_EQ(Image(axis_), c.axis) << c.name;
        EXPECT_EQ(Image(edge_), c.edge) << c.name;
    }
    // The clicks must have changed the views themselves and not just the pictures in the tree.
    EXPECT_FALSE(view_.FindMapView(raster_->ID())->Visible());
    EXPECT_FALSE(view_.FindStyleView(edge_->ID())->Visible());
    EXPECT_EQ(ProjectTreeImages().Count(), kProjectTreeImageCount);

    // The hand cursor over an image only.
    const QRect image = tree_->NodeImageRect(Node(rivers_));
    // The event is sent straight to the viewport with no button pressed, so the result does not
    // depend on where the real mouse is.
    const auto moveTo = [&](const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, tree_->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree_->viewport(), &move);
    };
    moveTo(image.center());
    EXPECT_EQ(tree_->viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveTo(QPoint(image.right() + 30, image.center().y()));
    EXPECT_EQ(tree_->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, StateIsStoredAndRestored) {
    // Defaults: vector maps expanded, layers not.
    EXPECT_TRUE(tree_->Expanded(Node(map_)));
    // Both layers are checked because the rest of the test expands just rivers_ and later expects
    // roads_ to be still collapsed.
    EXPECT_FALSE(tree_->Expanded(Node(roads_)));
    EXPECT_FALSE(tree_->Expanded(Node(rivers_)));
    // Expanding stores at once.
    tree_->SetExpanded(Node(rivers_), true);
    // The preference is read while the project is still open, so it was not written by closing it.
    EXPECT_TRUE(Prefs().GetExpanded(rivers_->ID()));

    // Long names scroll sideways; two rows fit.
    tree_->resize(60, 2 * tree_->NodeRect(Node(map_)).height() + 2 * tree_->frameWidth() + 30);
    QApplication::processEvents();
    QScrollBar* const bar = tree_->horizontalScrollBar();
    // Without a scroll range the position would be 0 before and after, and the comparison below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    Focus(stream_);
    tree_->SetTopNode(Node(rivers_));
    // The top node and the focused node differ on purpose, so a mix-up of the two stored IDs would
    // show.
    ASSERT_EQ(tree_->TopNode(), Node(rivers_));
    bar->setValue(bar->maximum());
    const int position = bar->value();
    // Closing the project stores the tree's state and opening it again restores it; the checks
    // below look at the stored values and the rebuilt tree in turn.
    view_.SetProjectID("");
    view_.SetProjectID(project_->ID());
    // The default of -1 cannot be a scroll position, so a missing value is told apart from a
    // stored one.
    EXPECT_EQ(Prefs().ReadInteger(psUserAndProject, "", ProjectTreeHorPosPref, -1), position);
    EXPECT_EQ(Prefs().ReadString(psUserAndProject, "", ProjectTreeTopItemPref, ""), rivers_->ID());
    EXPECT_EQ(tree_->TopNode(), Node(rivers_));
    EXPECT_EQ(Prefs().ReadString(psUserAndProject, "", ProjectTreeSelectedPref, ""), stream_->ID());
    EXPECT_TRUE(Prefs().GetExpanded(map_->ID()));
    // With true as the fallback, a result of false shows that the collapsed state was really
    // stored.
    EXPECT_FALSE(Prefs().GetExpanded(roads_->ID(), true));
    EXPECT_TRUE(tree_->Expanded(Node(rivers_)));
    EXPECT_FALSE(tree_->Expanded(Node(roads_)));
    EXPECT_EQ(tree_->FocusedNode(), Node(stream_));
    EXPECT_EQ(bar->value(), position);

    // A selection stored under a collapsed map selects the map.
    tree_->SetProjectView(nullptr);
    // The tree is detached first, so that storing its own state cannot overwrite the values
    // written here by hand.
    Prefs().SetExpanded(map_->ID(), false);
    Prefs().WriteString(psUserAndProject, "", ProjectTreeSelectedPref, stream_->ID());
    tree_->SetProjectView(&view_);
    EXPECT_FALSE(tree_->Expanded(Node(map_)));
    // stream_ lies under rivers_, which is stored as expanded, and under map_, which is now
    // collapsed. The selection therefore moves up to map_, the node that can be seen.
    EXPECT_EQ(tree_->FocusedNode(), Node(map_));
    EXPECT_TRUE(tree_->Selected(Node(map_)));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, ProjectViewOperationsReachTheTree) {
    const auto topLevel = [&] {
        std::vector<std::string> ids;
        for (int i = 0; i < tree_->ChildCount(nullptr); ++i)
            ids.push_back(TProjectTreeView::NodeSource(tree_->Child(nullptr, i))->ObjectID());
        return ids;
    };
    const auto viewOrder = [&] {
        std::vector<std::string> ids;
        for (int i = 0; i < view_.GetMapViewCount(); ++i) ids.push_back(view_.GetMapView(i)->Map().ID());
        return ids;
    };
    EXPECT_EQ(topLevel(), viewOrder());
    // A map added to the project stands at its view's index.
    TVectMap* const added = db_.CreateVectMap(area_->ID(), "Новая", 0, 1e9);
    project_->AddMap(added->ID());
    // The view learns of the new map from the server, so its node is not there right after AddMap.
    ASSERT_TRUE(Until([&] { return Node(added) != nullptr; }));
    EXPECT_EQ(topLevel(), viewOrder());
    EXPECT_EQ(view_.FindMapView(added->ID())->GetIndex(), 0);
    // Reordering sorts the top level by the views' indexes.
    const std::vector<std::string> before = topLevel();
    view_.MoveMapView(view_.GetMapView(0), view_.GetMapView(view_.GetMapViewCount() - 1), false);
    // Shows that the move did something; a move without effect would still pass the comparison
    // with the view's order below.
    EXPECT_NE(topLevel(), before);
    EXPECT_EQ(topLevel(), viewOrder());
    // Removed from the project: the node goes.
    project_->RemoveMap(added->ID());
    ASSERT_TRUE(Until([&] { return Node(added) == nullptr; }));
    EXPECT_EQ(topLevel(), viewOrder());
    // The lookup by map ID must forget the map as well, not just the general lookup that Node
    // uses.
    EXPECT_EQ(Sources().FindMapNode(added->ID()), nullptr);

    // A style added sorts creatable styles first, then by name without case;
    // the menu of its focused layer offers it.
    Focus(roads_);
    AddStyle(*roads_, "альфа", zestDisableObjectCreation);
    TStyle* const beta = AddStyle(*roads_, "Бета", 0);
    // Waits for the node and the menu item together, as the menu of a node that is already focused
    // has to be brought up to date too.
    ASSERT_TRUE(Until([&] { return Node(beta) != nullptr && MenuItem("Бета") != nullptr; }));
    // "Бета" and "ось" allow creation and so lead. In the second group "альфа" precedes "Бровка",
    // although a comparison by character code would put the capital letter first.
    EXPECT_EQ(Texts(Node(roads_)), (std::vector<std::string>{"Бета", "ось", "альфа", "Бровка"}));
    // Index 0 is the search item and index 1 a separator, so the first style stands at index 2.
    EXPECT_EQ(MenuCaptions()[2], "Бета");

    // Layers follow their map's order.
    LayerView(roads_).MapView()->MoveLayerView(&LayerView(roads_), &LayerView(rivers_), false);
    // With false as the last argument the moved view lands behind its target: "Дороги" was first
    // and now follows "Реки".
    EXPECT_EQ(Texts(Node(map_)), (std::vector<std::string>{"Реки", "Дороги"}));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, MapsAndLayersAreDroppedOntoTheirKind) {
    TVectMap* const other = db_.CreateVectMap(area_->ID(), "Другая", 0, 1e9);
    TLayer* const otherLayer = db_.CreateLayer(other->ID(), "Чужой", 0, 1e9);
    project_->AddMap(other->ID());
    // Waiting for the layer's node implies that its map's node has arrived as well.
    ASSERT_TRUE(Until([&] { return Node(otherLayer) != nullptr; }));
    struct TCase {
        const char* name;
        const TStoredObject* source;
        const TStoredObject* target;
        TDropMode mode;
        bool accepted;
    };
    // A drop needs two different nodes of one kind, maps or layers of the same map, and must land
    // on the node itself and not beside it. Styles are not dropped on each other.
    const std::vector<TCase> cases = {
        {"map on map", raster_, map_, dmOnNode, true},
        {"map above a map", raster_, map_, dmAbove, false},
        {"map on itself", map_, map_, dmOnNode, false},
        {"map on a layer", raster_, roads_, dmOnNode, false},
        {"layer on a layer of its map", rivers_, roads_, dmOnNode, true},
        {"layer on a layer of another map", rivers_, otherLayer, dmOnNode, false},
        {"layer on its map", rivers_, map_, dmOnNode, false},
        {"style on a style", axis_, edge_, dmOnNode, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(tree_->AcceptsDrop(Node(c.source), Node(c.target), c.mode), c.accepted) << c.name;

    // Dropping a layer moves its view: the map's layers re-sort.
    ASSERT_EQ(Texts(Node(map_)), (std::vector<std::string>{"Дороги", "Реки"}));
    // The dropped layer takes the place before its target: rivers_ goes from index 1 to 0 and
    // roads_ moves to 1.
    tree_->DropNode(Node(rivers_), Node(roads_), dmOnNode);
    EXPECT_EQ(LayerView(rivers_).GetIndex(), 0);
    EXPECT_EQ(Texts(Node(map_)), (std::vector<std::string>{"Реки", "Дороги"}));
    // A refused drop changes nothing.
    tree_->DropNode(Node(roads_), Node(otherLayer), dmOnNode);
    EXPECT_EQ(Texts(Node(map_)), (std::vector<std::string>{"Реки", "Дороги"}));
    // Through the tree's own drag events: onto a node only.
    ASSERT_TRUE(tree_->BeginNodeDrag(Node(roads_)));
    // Plays one drag over a node and returns whether the move was accepted. The enter event goes
    // first, as Qt delivers it, and the mime data carries just the tree's format, since the
    // dragged node is the one given to BeginNodeDrag. dy shifts the point from the middle of the
    // row.
    const auto dragOver = [&](const TStoredObject* target, int dy) {
        const QRect rect = tree_->NodeRect(Node(target));
        QMimeData mime;
        mime.setData(TVirtualStringTree::DragFormat(), QByteArray());
        QDragMoveEvent move(QPoint(rect.center().x(), rect.center().y() + dy), Qt::MoveAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QDragEnterEvent enter(move.position().toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree_->viewport(), &enter);
        QApplication::sendEvent(tree_->viewport(), &move);
        return move.isAccepted();
    };
    EXPECT_TRUE(dragOver(rivers_, 0));
    // The offset puts the mouse near the top edge of the row, which counts as above the node. With
    // a row 20 pixels high it is -9.
    EXPECT_FALSE(dragOver(rivers_, -tree_->NodeRect(Node(rivers_)).height() / 2 + 1));
    EXPECT_FALSE(dragOver(map_, 0));
    tree_->EndNodeDrag();
    // Styles cannot be dragged at all, so the drag is refused at its start and not at the drop.
    EXPECT_FALSE(tree_->BeginNodeDrag(Node(axis_)));

    // A map dropped on the top map goes before it.
    TMapView* const top = view_.GetMapView(0);
    TMapView* const bottom = view_.GetMapView(view_.GetMapViewCount() - 1);
    tree_->DropNode(FindProjectTreeNode(tree_.get(), bottom), FindProjectTreeNode(tree_.get(), top), dmOnNode);
    EXPECT_EQ(view_.GetMapView(0), bottom);
    // The first row must carry the very view that was moved, which ties the tree's order to the
    // view's.
    EXPECT_EQ(TProjectTreeView::NodeSource(tree_->Child(nullptr, 0))->Data(), TProjectViewObject(bottom));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, ContextMenuOfEachKind) {
    Focus(roads_);
    const std::vector<std::string> common{"-", "Показать все карты", "Скрыть все карты", "Показать все слои",
                                          "Скрыть все слои", "Показать все стили", "Скрыть все стили", "-"};
    // The layer's styles follow the search item in the tree's order; an unavailable style keeps
    // its entry and is just disabled.
    std::vector<std::string> layerItems{"Найти...", "-", "ось", "Бровка", "-"};
    layerItems.insert(layerItems.end(), common.begin(), common.end());
    layerItems.insert(layerItems.end(), {"Активизировать слой", "Скрыть слой", "Параметры слоя..."});
    EXPECT_EQ(MenuCaptions(), layerItems);
    // Every map is visible at this point, so there is nothing to show but something to hide.
    EXPECT_TRUE(MenuItem("Показать все карты")->Flags() & CI_DISABLED);
    EXPECT_FALSE(MenuItem("Скрыть все карты")->Flags() & CI_DISABLED);
    // The item is hidden yet still in the list, which is why MenuCaptions reports it and the
    // expected captions begin with it.
    EXPECT_TRUE(MenuItem("Найти...")->Flags() & CI_HIDDEN);
    EXPECT_TRUE(dynamic_cast<TCreateShapeItem*>(MenuItem("ось")));
    EXPECT_TRUE(MenuItem("Бровка")->Flags() & CI_DISABLED);
    // MapReadOnly drops the style items and the parameters.
    tree_->SetMapReadOnly(true);
    std::vector<std::string> readOnly{"Найти...", "-"};
    readOnly.insert(readOnly.end(), common.begin(), common.end());
    readOnly.insert(readOnly.end(), {"Активизировать слой", "Скрыть слой"});
    EXPECT_EQ(MenuCaptions(), readOnly);
    // Must be switched back, because the raster map's menu below is expected with its parameters
    // item.
    tree_->SetMapReadOnly(false);

    Focus(raster_);
    // The common block cannot be reused here: a raster map's menu has no items for styles, and
    // without style entries of its own two separators stand side by side.
    EXPECT_EQ(MenuCaptions(),
              (std::vector<std::string>{"Найти...", "-", "-", "Показать все карты", "Скрыть все карты",
                                        "Показать все слои", "Скрыть все слои", "-", "Активизировать карту",
                                        "Скрыть карту", "Исключить из проекта", "Параметры карты...",
                                        "Спрятать сетку", "Показать расцветку"}));

    // "Создать объект" is the default only when the style allows creating.
    Focus(axis_);
    // The flags are compared as a whole, so the item is the default and is neither disabled nor
    // hidden. Adding a shape stays disabled as long as nothing is selected.
    EXPECT_EQ(MenuItem("Создать объект")->Flags(), CI_DEFAULT);
    EXPECT_EQ(MenuItem("Пририсовать форму")->Flags(), CI_DISABLED);
    Focus(edge_);
    EXPECT_EQ(MenuItem("Создать объект")->Flags(), CI_DISABLED);
    EXPECT_EQ(MenuItem("Пририсовать форму")->Flags(), CI_DISABLED);
    // With one object selected in the active layer a shape can be added.
    view_.ActivateLayerView(&LayerView(roads_));
    selection_.SelectOnly("000000000001", -1, 0);
    // edge_ is still focused, so a style that forbids creating objects can nevertheless add a
    // shape to an existing one. As the default item it also takes the Return key.
    EXPECT_EQ(MenuItem("Пририсовать форму")->Flags(), CI_DEFAULT);
    EXPECT_EQ(MenuItem("Пририсовать форму")->ShortCut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, DefaultItemAndKeys) {
    // A double-click on a creatable style activates its layer and starts creating an object.
    Focus(stream_);
    const QRect rect = tree_->NodeRect(Node(stream_));
    // The point lies at the right end of the row, away from the image, where a click would toggle
    // visibility.
    QTest::mouseDClick(tree_->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 2, rect.center().y()));
    RunPosted();
    EXPECT_TRUE(LayerView(rivers_).IsActive());
    EXPECT_EQ(window_->LayerEditor().HandlerMode(), lhmCreateObject);
    // Ends the creation begun by the double-click, so the editor is idle for the rest of the test.
    window_->LayerEditor().StopHandler();

    // Enter runs the default item, Space shows or hides.
    Focus(roads_);
    QTest::keyClick(tree_.get(), Qt::Key_Return);
    RunPosted();
    // The double-click left rivers_ active, so this shows that Enter really switched the layer.
    EXPECT_TRUE(LayerView(roads_).IsActive());
    QTest::keyClick(tree_.get(), Qt::Key_Space);
    RunPosted();
    EXPECT_FALSE(LayerView(roads_).Visible());
    // 14 is the image of an active layer that is hidden, where 13 stands for the same layer shown.
    EXPECT_EQ(tree_->ImageIndex(Node(roads_)), 14);

    // Alt+Enter opens the explorer at the node's object.
    Focus(rivers_);
    QTest::keyClick(tree_.get(), Qt::Key_Return, Qt::AltModifier);
    RunPosted();
    ASSERT_NE(ExploreDbForm(), nullptr);
    // The browser reaches the object while messages are pumped, and until then it may have no
    // current object, hence the null check.
    ASSERT_TRUE(Until([&] {
        TBrowsedObject* const current = ExploreDbForm()->Browser().Current();
        return current && current->GetID() == rivers_->ID();
    }));

    // A right click focuses the node under the mouse first.
    const QRect mapRect = tree_->NodeRect(Node(map_));
    QTest::mouseClick(tree_->viewport(), Qt::RightButton, {}, QPoint(mapRect.right() - 2, mapRect.center().y()));
    // The click also opened the context menu, which has to be closed before keys are sent to the
    // tree again.
    tree_->Popup()->close();
    EXPECT_EQ(tree_->FocusedNode(), Node(map_));

    // A letter opens the search with it; so does Ctrl+F, empty.
    std::string searched = "-";
    // Must be armed before each key press: the search form is modal and holds up the call that
    // opened it until this handler reads the filter and cancels. The initial "-" differs from both
    // expected texts, so a dialog that never opened is noticed.
    const auto answerSearch = [&searched] {
        WhenFormModal<TSearchInTreeForm>(
            [&searched](TSearchInTreeForm& dialog) {
                searched = dialog.Filter()->text().toStdString();
                dialog.Cancel()->click();
            },
            "the search dialog");
    };
    answerSearch();
    // A letter opens the dialog from within the key press, so no RunPosted is needed, while Ctrl+F
    // below goes through a posted menu click.
    QTest::keyClick(tree_.get(), Qt::Key_R);
    EXPECT_EQ(searched, "r");
    answerSearch();
    QTest::keyClick(tree_.get(), Qt::Key_F, Qt::ControlModifier);
    RunPosted();
    EXPECT_EQ(searched, "");
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(ProjectTreeServerTest, NodesWithoutTheRightAreHiddenAndRefusalsReachTheUser) {
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // The granted mask comes before the denied one. The rights are written through the
    // administrator's database.
    const auto write = [&](const std::string& objectID, const char* classID, uint32_t granted, uint32_t denied) {
        WriteTestUserRights(db_, userID, objectID, granted, denied, classID);
    };
    // The area grants rights for every class in the project, and the three denials that follow
    // take viewing away from single objects. Without the grants the remaining nodes could not be
    // expected to be visible.
    for (const char* classID : {"PROJECT", "VECTMAP", "RASTMAP", "LAYER", "STYLE"})
        write(area_->ID(), classID, 0x7FFFFFFFu, 0);
    write(raster_->ID(), "NOID", 0, ViewObjectsRight);
    write(rivers_->ID(), "NOID", 0, ViewObjectsRight);
    write(edge_->ID(), "NOID", 0, 256);
    // A second connection to the same server with its own view and tree; the fixture's tree stays
    // with the administrator. Declared in this order, the tree is destroyed before its view and
    // the view before its database.
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TProjectView view;
    view.SetDatabase(&petrov);
    TProjectTreeView tree;
    tree.SetProjectView(&view);
    view.SetProjectID(project_->ID());
    // Nodes without the right are still created and counted; they are hidden, which is why
    // visibility is checked separately.
    ASSERT_EQ(tree.TotalCount(), 7);
    const auto visible = [&](const TStoredObject* object) {
        return tree.NodeVisible(tree.NodeSources().FindNode(object->ID()));
    };
    EXPECT_TRUE(visible(map_));
    EXPECT_FALSE(visible(raster_));
    EXPECT_TRUE(visible(roads_));
    EXPECT_FALSE(visible(rivers_));
    EXPECT_TRUE(visible(axis_));
    EXPECT_FALSE(visible(edge_));

    // Showing every map fails at the raster map: the user is told, the tree stays.
    SelectTreeNode(&tree, tree.NodeSources().FindNode(map_->ID()));
    TContextItem* const showAll = tree.ContextMenu().FindByCaption("Показать все карты");
    ASSERT_NE(showAll, nullptr);
    tree.ContextMenu().PostClick(showAll);
    RunPosted();
    // The one test that expects a recorded message: exactly one, so the refusal is reported once
    // and nothing else fails along the way.
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{"У Вас нет прав на просмотр изображения карты"});
    EXPECT_EQ(tree.TotalCount(), 7);
    EXPECT_FALSE(visible(raster_));
    tree.SetProjectView(nullptr);
}

} // namespace
} // namespace korvo::test
