// Picking map objects at a point of a project map window over a database on
// the built KorvoServer: the best touched visible object across layer views
// by hit class, distance and order; the shapes under a point in the view and
// through a plain walk that sees hidden styles too.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <tuple>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "editing/GisPopupItems.h"
#include "editing/ObjectPicking.h"
#include "editing/TouchEnums.h"
#include "model/GisAccessProviders.h"
#include "model/MapObjects.h"
#include "model/SemTables.h"
#include "remote/AccessProvider.h"
#include "render/DeviceInfos.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {
namespace {

// A second layer "Слой 2" with an outline style and a filled one.
class ObjectPickingServerTest : public GisMapWindowServerFixture {
protected:
    // Builds on the map and layer_ of the base fixture. Styles are created before ShowAll, and the
    // second layer's view and its style views are then switched on one by one, so each test starts
    // with both layers visible and hides what it needs hidden.
    ObjectPickingServerTest() {
        second_ = db_.CreateLayer(map_->ID(), "Слой 2", 0, 0);
        outline2_ = AddStyleTo(second_, "Контур 2", kBrushStyleClear);
        filled_ = AddStyleTo(layer_, "Заливка", kBrushStyleSolid);
        ShowAll();
        TLayerView* view2 = view_.FindLayerView(second_->ID());
        EXPECT_NE(view2, nullptr);
        // The missing view is recorded with EXPECT and then guarded, because the fatal ASSERT
        // macros return from the function and cannot be used in a constructor.
        if (view2) {
            view2->SetVisible(true);
            for (int i = 0; i < view2->GetStyleViewCount(); ++i) view2->GetStyleView(i)->SetVisible(true);
        }
        InitEditWindowPaintParams(*window_, params_);
    }
    // The brush is what separates the two kinds of style: with kBrushStyleClear a shape is just
    // its outline, with kBrushStyleSolid its inside can be touched too. The pen is the same for
    // both.
    TStyle* AddStyleTo(TLayer* layer, const std::string& name, int32_t brushStyle) {
        TStyle* style = db_.CreateStyle(layer->ID(), name, zestDefineGeometry, {});
        auto* painter = new TStdPainter;
        painter->Pen = MakePenInfo(0, 0, 4, 0, 0);
        painter->Brush = MakeBrushInfo(brushStyle, 0xFF, 0, 0);
        style->Painters().Add(painter);
        return style;
    }
    // Stores one object with a single shape and returns the ID that CreateObject fills in. The
    // contour and style are set before the shape is moved into the list, as the local pointer is
    // empty afterwards.
    std::string AddTo(TLayer* layer, const std::vector<cc::TContourCommand>& contour, TStyle* style) {
        TStoredObjectProvider* styles = &db_.GetProvider(sokStyles);
        TShapeList shapes(styles);
        auto shape = std::make_unique<TShape>(styles);
        for (const cc::TContourCommand& c : contour) shape->Contour().AddCommand(c);
        shape->SetStyle(style);
        shapes.Add(std::move(shape));
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        std::string id;
        t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
        t->Commit();
        return id;
    }
    TLayerView* View1() const { return view_.FindLayerView(layer_->ID()); }
    TLayerView* View2() const { return view_.FindLayerView(second_->ID()); }
    // Picking works on device pixels, so a world point is rounded to a pixel here. Tests that
    // depend on exact pixel distances start from a pixel and convert back to world coordinates.
    TPoint Device(const TDPoint& world) const { return window_->DeviceInfo().WorldToDevice(world); }
    // (layer view, object, shape) of the best touched object at world.
    std::tuple<TLayerView*, std::string, int32_t> Touched(const std::vector<TLayerView*>& views,
                                                           const TDPoint& world) {
        TTouchedVisibleObject found;
        // A stale index that no case expects. The rows that find nothing expect -1, so they pass
        // only if the search resets the field itself.
        found.ShapeIndex = 7;
        FindTouchedVisibleObject(views, params_, Device(world), found, &window_->Theme());
        return {found.LayerView, found.ObjectID, found.ShapeIndex};
    }
    // (layer, object, shape, style) of each pick in order.
    using TPickRow = std::tuple<std::string, std::string, int32_t, std::string>;
    // Flattens the list so that one comparison covers both content and order. Size is left out
    // because it depends on the pen and is checked separately.
    static std::vector<TPickRow> Rows(const TPickObjectInfoList& picks) {
        std::vector<TPickRow> rows;
        for (int i = 0; i < picks.Count(); ++i) {
            const TPickObjectInfo& p = *picks.GetItem(i);
            rows.emplace_back(p.LayerID, p.ObjectID, p.ShapeIndex, p.StyleName);
        }
        return rows;
    }

    TLayer* second_ = nullptr;
    TStyle* outline2_ = nullptr;
    // Belongs to layer_, not to second_, so layer 1 has both an outline style and a filled one.
    TStyle* filled_ = nullptr;
    TPaintParams params_;
};

TEST_F(ObjectPickingServerTest, BestTouchedObjectTable) {
    // Inside a filled square of layer 1 and on the edge of an outline of layer 2.
    const std::string filled = AddTo(layer_, WorldBox(50, 50, 70, 70), filled_);
    // The point (60, 60) is a corner of this box, so it lies on the edge, while it is 10 units
    // inside the filled square that spans 50 to 70. Hit class therefore has to outweigh the view
    // order.
    const std::string edge2 = AddTo(second_, WorldBox(60, 40, 80, 60), outline2_);
    // Two outlines of layer 1 with edges one pixel left and three pixels right of a pixel near x = 130.
    const TPoint pixel = Device({130, 130});
    // Converting the pixel back gives a world point that maps onto that pixel without a rounding
    // remainder, and px is the world width of one pixel.
    const TDPoint at = window_->DeviceInfo().DeviceToWorld(pixel);
    const double px = window_->DeviceInfo().DeviceToWorld({pixel.X + 1, pixel.Y}).X - at.X;
    // At the pixel itself the right edge of this box is 1 pixel away and the left edge of the
    // other is 3 away, so this one wins. Two pixels to the right the distances are 3 and 1, and
    // the result flips.
    const std::string nearer = AddTo(layer_, WorldBox(120, 120, at.X - px, 140), geometry_);
    const std::string farther = AddTo(layer_, WorldBox(at.X + 3 * px, 120, 140, 140), geometry_);
    // The same square in both layers.
    const std::string twin1 = AddTo(layer_, WorldBox(150, 50, 160, 60), geometry_);
    // Both squares have their left edge at x = 150, so the point (150, 55) touches each at the
    // same distance and with the same class. Only the order of the views passed in can decide.
    const std::string twin2 = AddTo(second_, WorldBox(150, 50, 160, 60), outline2_);
    TLayerView* const v1 = View1();
    TLayerView* const v2 = View2();
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    struct TCase {
        const char* name;
        std::vector<TLayerView*> views;
        TDPoint at;
        TLayerView* view;
        std::string id;
        int32_t shape;
    };
    const TCase cases[] = {
        {"an edge beats an inside of an earlier view", {v1, v2}, {60, 60.0}, v2, edge2, 0},
        {"only the inside", {v1}, {60, 60.0}, v1, filled, 0},
        {"equal class, smaller distance", {v1}, at, v1, nearer, 0},
        {"the other side", {v1}, {at.X + 2 * px, at.Y}, v1, farther, 0},
        {"a tie keeps the earlier view", {v2, v1}, {150, 55}, v2, twin2, 0},
        {"a tie keeps the earlier view, reversed", {v1, v2}, {150, 55}, v1, twin1, 0},
        {"nothing there", {v1, v2}, {300, 300}, nullptr, "", -1},
        {"no views", {}, {150, 55}, nullptr, "", -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Touched(c.views, c.at), std::make_tuple(c.view, c.id, c.shape)) << c.name;
    // An invisible layer view adds nothing.
    v2->SetVisible(false);
    // With both views visible this same order gave twin2, so the change to twin1 comes from the
    // visibility flag alone.
    EXPECT_EQ(Touched({v2, v1}, {150, 55}), std::make_tuple(v1, twin1, 0));
    EXPECT_EQ(Touched({v2}, {150, 55}), std::make_tuple(nullptr, std::string(), -1));
}

TEST_F(ObjectPickingServerTest, PicksInTheView) {
    // Two shapes of one object under the point, then an object of layer 2.
    const std::string both =
        AddObject({{WorldBox(100, 90, 110, 110), geometry_}, {WorldBox(100, 80, 120, 100), filled_}});
    // The point (100, 100) is a corner of this box. It also lies on the left edge of the object's
    // first shape and on a corner of its second, so three shapes are hit in total.
    const std::string other = AddTo(second_, WorldBox(100, 100, 130, 130), outline2_);
    const TDPoint at{100, 100};
    TPickObjectInfoList picks;
    PickObjectsInView(view_, nullptr, params_, &window_->Theme(), picks, Device(at));
    // Layer by layer in the map view's order, shapes by index.
    const std::vector<TPickRow> first = {{layer_->ID(), both, 0, "Граница"}, {layer_->ID(), both, 1, "Заливка"}};
    const std::vector<TPickRow> second = {{second_->ID(), other, 0, "Контур 2"}};
    TMapView* mapView = view_.FindMapView(map_->ID());
    std::vector<TPickRow> expected;
    // The expected rows follow the map view's own layer order, so the test does not assume which
    // layer comes first. Any view that is not of layer_ is taken to be of second_, which holds
    // while the map has just these two layers.
    for (int i = 0; i < mapView->GetLayerViewCount(); ++i) {
        const auto& rows = &mapView->GetLayerView(i)->Layer() == layer_ ? first : second;
        expected.insert(expected.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(Rows(picks), expected);
    // Sizes are the painted rectangles: 10 x 20, 20 x 20 and 30 x 30, grown by the pen.
    std::vector<double> sizes(3);
    for (int i = 0; i < picks.Count(); ++i)
        sizes[picks.GetItem(i)->StyleName == "Граница" ? 0 : picks.GetItem(i)->StyleName == "Заливка" ? 1 : 2] =
            picks.GetItem(i)->Size;
    // Size behaves as an area: 10 x 20 gives at least 200, and the other two start from 400 and
    // 900. The pen only enlarges them, so a lower bound and the order are checked rather than
    // exact values.
    EXPECT_GE(sizes[0], 200);
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);

    // Appends; one layer view searches its layer only.
    PickObjectsInView(view_, View2(), params_, &window_->Theme(), picks, Device(at));
    // The list was not cleared, so the three earlier picks stay and the single hit of layer 2
    // lands at index 3.
    EXPECT_EQ(picks.Count(), 4);
    EXPECT_EQ(picks.GetItem(3)->ObjectID, other);
    picks.Clear();

    // A layer in two views of the map is searched once.
    TLayerView* twin = mapView->InsertLayerView(mapView->GetLayerViewCount(), *second_);
    // Made visible so that both views of layer 2 qualify for the search; without the check for
    // repeated layers its object would be listed twice.
    twin->SetVisible(true);
    PickObjectsInView(view_, nullptr, params_, &window_->Theme(), picks, Device(at));
    EXPECT_EQ(Rows(picks), expected);
    // The extra view has to go before the next step, which hides View2() and expects nothing from
    // layer 2. A second visible view of that layer would spoil this.
    mapView->DeleteLayerView(twin);
    picks.Clear();

    // An invisible layer view, or a hidden map, adds nothing.
    View2()->SetVisible(false);
    // Naming the layer view explicitly does not bypass its visibility.
    PickObjectsInView(view_, View2(), params_, &window_->Theme(), picks, Device(at));
    EXPECT_EQ(picks.Count(), 0);
    PickObjectsInView(view_, nullptr, params_, &window_->Theme(), picks, Device(at));
    EXPECT_EQ(Rows(picks), first);
    picks.Clear();
    // The view of layer 1 is still visible and has just yielded two rows, so the empty result
    // below is due to the map view's flag.
    mapView->SetVisible(false);
    PickObjectsInView(view_, nullptr, params_, &window_->Theme(), picks, Device(at));
    EXPECT_EQ(picks.Count(), 0);
}

TEST_F(ObjectPickingServerTest, PlainWalkPicksHiddenStylesToo) {
    // The point (100, 90) lies on the y = 90 edge of the outline and inside the filled box, which
    // spans 95 to 105 by 85 to 105, so both shapes are hit.
    const std::string id =
        AddObject({{WorldBox(90, 90, 110, 110), geometry_}, {WorldBox(95, 85, 105, 105), filled_}});
    View1()->FindStyleView(geometry_->ID())->SetVisible(false);
    const TDPoint at{100, 90};
    TPickObjectInfoList picks;
    {
        // The view's walk: only the filled shape makes the object count, yet every hit shape is listed.
        TTouchedVisibleObjectEnum walk(view_, nullptr);
        // With the outline style hidden above, this leaves the object without a visible shape, and
        // the view's walk skips it altogether. The style is hidden after the walk was built, so
        // visibility has to be read during the pick.
        View1()->FindStyleView(filled_->ID())->SetVisible(false);
        PickObjectsAtPoint(walk, db_, {layer_}, picks, Device(at), params_);
        EXPECT_EQ(picks.Count(), 0);
    }
    // This walk is built from the database's map objects without a view, so the two style views
    // that are still hidden have no effect. Nothing was added to second_ here, so it contributes
    // no rows.
    TTouchedObjectEnum walk(db_.MapObjects(), nullptr);
    PickObjectsAtPoint(walk, db_, {layer_, second_}, picks, Device(at), params_);
    EXPECT_EQ(Rows(picks), (std::vector<TPickRow>{{layer_->ID(), id, 0, "Граница"}, {layer_->ID(), id, 1, "Заливка"}}));
}

// ---- Menus

// (caption, checked, enabled) of each item; separators as "-".
std::vector<std::tuple<std::string, bool, bool>> MenuRows(const QMenu& menu) {
    std::vector<std::tuple<std::string, bool, bool>> rows;
    for (const QAction* action : menu.actions())
        rows.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(), action->isChecked(),
                          action->isEnabled());
    return rows;
}
using TMenuRows = std::vector<std::tuple<std::string, bool, bool>>;

TEST_F(ObjectPickingServerTest, ProjectsMenuOpensAndCloses) {
    TProject* alpha = db_.CreateProject(map_->AreaID, "альфа");
    QMenu menu;
    // A leftover entry, which must be gone after filling: the menu is rebuilt, not extended.
    menu.addAction("старый пункт");
    FillProjectsMenu(&menu, &view_);
    EXPECT_EQ(MenuRows(menu), (TMenuRows{{"альфа", false, true}, {"Проект", true, true}, {"-", false, true},
                                         {"Закрыть", false, true}}));
    auto* item = dynamic_cast<TProjectPopupItem*>(menu.actions().at(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ProjectID(), alpha->ID());
    EXPECT_EQ(item->Kind(), 0);
    item->Click();
    EXPECT_EQ(view_.ProjectID(), alpha->ID());
    // The check marks are set while filling, so the menu is filled again to see the switch. The
    // earlier item pointer is not used past this point, since its entry is replaced.
    FillProjectsMenu(&menu, &view_);
    EXPECT_EQ(std::get<1>(MenuRows(menu).at(0)), true);
    EXPECT_EQ(std::get<1>(MenuRows(menu).at(1)), false);
    // Index 3 is the closing item, after two projects and the separator. Casting to a reference
    // throws on a wrong type instead of yielding null.
    dynamic_cast<TProjectPopupItem&>(*menu.actions().at(3)).Click();
    EXPECT_FALSE(view_.Active());
    // Without an open project: only the projects.
    FillProjectsMenu(&menu, &view_);
    EXPECT_EQ(MenuRows(menu), (TMenuRows{{"альфа", false, true}, {"Проект", false, true}}));
    // Kind 1 is the closing item, while project entries report kind 0. Without a parent the
    // unique_ptr is its sole owner, and it is disabled because no project is open.
    const std::unique_ptr<TProjectPopupItem> close = CreateProjectMenuItem(&view_, 1, nullptr);
    EXPECT_EQ(close->text().toStdString(), "Закрыть");
    EXPECT_FALSE(close->isEnabled());
    EXPECT_EQ(close->parent(), nullptr);
}

TEST_F(ObjectPickingServerTest, AttributeTablesMenuFollowsTheActiveLayer) {
    db_.CreateSemTable(layer_->ID(), "бета", "", SemLinkOneToOne);
    // Created after "бета" but expected before it, so the menu is ordered by name and not by
    // creation. The table of the second layer must not show up at all.
    db_.CreateSemTable(layer_->ID(), "Альфа", "", SemLinkOneToOne);
    db_.CreateSemTable(second_->ID(), "Чужая", "", SemLinkOneToOne);
    QMenu menu;
    view_.SetActiveLayerView(View1());
    FillSemTablesMenu(&menu, window_.get());
    EXPECT_EQ(MenuRows(menu), (TMenuRows{{"Альфа", false, true}, {"бета", false, true}}));
    auto* item = dynamic_cast<TSemTablePopupItem*>(menu.actions().at(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->MapWindow(), window_.get());
    EXPECT_EQ(item->SemTable()->Name, "Альфа");
    // Without an active layer the fill still removes the previous entries, leaving an empty menu.
    view_.SetActiveLayerView(nullptr);
    FillSemTablesMenu(&menu, window_.get());
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(ObjectPickingServerTest, AttributeTableWithoutViewRightRaises) {
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Закрытая", "", SemLinkOneToOne);
    const std::string petrovID = test::MakeTestUser(db_.DbClient(), "Петров");
    TAccessRightsList denied;
    denied.Add(new TAccessRights(kAccountKindUser, petrovID, 0, 128));
    // Set through the fixture's own connection before Петров logs on, so his session starts with
    // the restriction in place.
    db_.AccessProvider().SetAccessRights(table->ID(), "NOID", denied);
    TGisDatabase petrov;
    {
        // SetUIServices replaces a shared object and returns the former one, so the replacement is
        // limited to the logon and undone straight after it.
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        petrov.SetDbInfo(info_.Get());
        petrov.SetLogonName("Петров");
        petrov.SetActive(true);
        SetUIServices(previous);
    }
    TSemTable* seen = static_cast<TSemTableProvider&>(petrov.GetProvider(sokSemTables)).GetSemTable(table->ID());
    // The restriction does not hide the table itself: Петров can still look it up and see its
    // name, and the refusal comes on the click.
    ASSERT_NE(seen, nullptr);
    // No map window is needed, because the click is refused with the message before a table could
    // be opened in one.
    TSemTablePopupItem item(nullptr, seen);
    EXPECT_EQ(item.text().toStdString(), "Закрытая");
    EXPECT_EQ(test::MessageOf<Exception>([&] { item.Click(); }),
              "У Вас нет прав на просмотр содержимого семантической таблицы");
}

} // namespace
} // namespace korvo::editing_test
