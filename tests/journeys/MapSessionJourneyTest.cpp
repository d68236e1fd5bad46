// Journeys of a map session: the project opened from the menu, objects drawn
// with the style menus, the attribute table from the toolbar, a vertex moved
// and undone, an object deleted, another workstation's deletion, and the
// next start at the same view.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include <QTreeWidgetItem>

#include "journeys/JourneyFixture.h"
#include "desktop/OpenDbForms.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemTableForms.h"
#include "model/DataTransactions.h"
#include "model/SelectedObjects.h"
#include "queries/ObjectSets.h"
#include "queries/SimpleQueryBuilders.h"
#include "support/ModalForms.h"
#include "editing/ProjectMapWindows.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "base/LogFiles.h"
#include "platform/CodePages.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

class MapSessionJourneyTest : public JourneyTest {};

// J2: a project made while Korvo runs is in "Файл ▸ Проект" and opens on the whole area.
TEST_F(MapSessionJourneyTest, ProjectMadeMeanwhileOpensOnTheWholeArea) {
    StartKorvo();
    MakeScene();
    OpenProjectFromMenu();
    const TDRect seen = VisibleWorld();
    EXPECT_LE(seen.X1, 0);
    EXPECT_LE(seen.Y1, 0);
    EXPECT_GE(seen.X2, 1000);
    EXPECT_GE(seen.Y2, 1000);
    // The area fills the window along one side at least.
    EXPECT_GT(std::max(1000 / seen.Width(), 1000 / seen.Height()), 0.8)
        << "seen " << seen.X1 << " " << seen.Y1 << " " << seen.X2 << " " << seen.Y2;
    // The zoom toolbar's "zoom in" halves what the window shows, about its centre.
    ClickToolButton("ActionsViewZoomIn");
    const TDRect zoomed = VisibleWorld();
    EXPECT_NEAR(zoomed.Width(), seen.Width() / 2, seen.Width() * 1e-6);
    EXPECT_NEAR((zoomed.X1 + zoomed.X2) / 2, (seen.X1 + seen.X2) / 2, seen.Width() * 1e-6);
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J3: a polygon from "Правка ▸ Создать", a line and a point from the pencil's
// drop-down, each by clicks on the map; each reaches the server where it was
// clicked and is drawn in its style's colour.
TEST_F(MapSessionJourneyTest, ObjectsDrawnByClicksReachTheServerAndTheScreen) {
    MakeScene();
    StartKorvo();
    OpenProjectFromMenu();
    ClickInTree(scene_.LayerID);
    WaitFor("the layer becomes active", [this] { return Form().ProjectView().ActiveLayerView() != nullptr; });
    // A pixel's width in the world: clicked points come back within it.
    const TDPoint o = WorldOf({0, 0}), x = WorldOf({1, 0});
    const double pixel = std::hypot(x.X - o.X, x.Y - o.Y);
    const auto near = [&](const TDPoint& a, const TDPoint& b) {
        return std::abs(a.X - b.X) <= pixel && std::abs(a.Y - b.Y) <= pixel;
    };
    const auto drawn = [&](const std::vector<TDPoint>& clicks, const std::string& styleID, bool closed) {
        WaitFor("the object reaches the server", [&] { return ServerObjectIDs().size() > 0; });
        for (const std::string& id : ServerObjectIDs()) {
            const TServerObject object = ServerObject(id);
            if (object.StyleID != styleID) continue;
            EXPECT_EQ(object.Closed, closed);
            EXPECT_EQ(object.Points.size(), clicks.size());
            for (size_t i = 0; i < std::min(object.Points.size(), clicks.size()); ++i)
                EXPECT_TRUE(near(object.Points[i], clicks[i]))
                    << "vertex " << i << " at " << object.Points[i].X << " " << object.Points[i].Y;
            return id;
        }
        ADD_FAILURE() << "no object of style " << styleID << " on the server";
        return std::string();
    };

    const std::vector<TDPoint> polygon{{100, 100}, {400, 100}, {400, 400}, {100, 400}};
    ChooseMenu(MainMenu("MenuEdit"), {"Создать", kJourneyPolygonStyle});
    for (size_t i = 0; i + 1 < polygon.size(); ++i) ClickMap(polygon[i]);
    DoubleClickMap(polygon.back());
    drawn(polygon, scene_.PolygonStyleID, true);

    // The pencil's face ends the polygons; its drop-down starts the lines.
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    const std::vector<TDPoint> line{{600, 100}, {900, 400}};
    ChooseFromButton(Button("ButtonsEditStartObjectCreation"), kJourneyLineStyle);
    ClickMap(line[0]);
    DoubleClickMap(line[1]);
    WaitFor("the line reaches the server", [&] { return ServerObjectIDs().size() == 2; });
    drawn(line, scene_.LineStyleID, false);

    const TDPoint point{700, 700};
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    ChooseFromButton(Button("ButtonsEditStartObjectCreation"), kJourneyPointStyle);
    ClickMap(point);
    WaitFor("the point reaches the server", [&] { return ServerObjectIDs().size() == 3; });
    drawn({point}, scene_.PointStyleID, false);

    const QImage image = MapImage();
    EXPECT_EQ(image.pixelColor(PixelOf({250, 250})), ScreenColor(kJourneyPolygonColor));
    EXPECT_EQ(image.pixelColor(PixelOf({750, 250})), ScreenColor(kJourneyLineColor));
    EXPECT_EQ(image.pixelColor(PixelOf(point)), ScreenColor(kJourneyPointColor));
    EXPECT_EQ(image.pixelColor(PixelOf({500, 800})), QColor(Qt::white));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J4: the attribute table from the toolbar, a value typed for the polygon,
// the window closed; the server holds the value and the query by attribute
// data finds exactly that object.
TEST_F(MapSessionJourneyTest, ValueTypedInTheAttributeTableIsStoredAndFound) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    const std::string polygon = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    const std::string line = DrawObject(kJourneyLineStyle, {{600, 100}, {900, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);

    TSemTableForm* const table = &OpenSemTable(kJourneyTable);
    TMapObjectsTableView& view = *table->View();
    TGridColumn* const name = view.FindColumn(scene_.SemTableID, "NAME");
    ASSERT_NE(name, nullptr);
    int row = -1;
    for (int r = 0; r < view.DataController().rowCount(); ++r)
        if (view.GetRowObjectID(r) == polygon) row = r;
    ASSERT_GE(row, 0) << "no row of the polygon";
    EXPECT_EQ(view.DataController().rowCount(), 2);
    // Double click the cell, type, Enter.
    QAbstractItemView* const grid = view.GetGrid();
    const QModelIndex cell = view.DataController().index(row, name->Index);
    grid->scrollTo(cell);
    const QRect rect = grid->visualRect(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    WaitFor("the cell editor opens", [&] { return QApplication::focusWidget() && QApplication::focusWidget() != grid; });
    TypeText(QApplication::focusWidget(), QString::fromUtf8("Пашня"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    table->close();
    WaitFor("the value reaches the server", [&] {
        return Server().SemDataClient().SelectValue("SVEDENIYA", "NAME", {Variant(polygon)}, {"ID"}).AsString() ==
               "Пашня";
    });

    WhenFormModal<TSimpleQueryBuilderForm>([](TSimpleQueryBuilderForm& form) {
        QTreeWidgetItem* shown = nullptr;
        for (QTreeWidgetItem* item : form.FieldsTV->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
            if (item->text(0) == QString::fromUtf8("Название") || item->text(0) == "NAME") shown = item;
        ASSERT_NE(shown, nullptr) << "no field \"Название\" in the builder";
        form.FieldsTV->SetCheckState(shown, NODE_CHECKED);
        form.QueryMemo->setFocus();
        TypeText(form.QueryMemo, QString::fromUtf8("{Сведения.NAME} = 'Пашня'"));
        form.OkBtn->click();
    });
    ChooseMenu(MainMenu("MenuAnalysis"), {"Запрос по семантическим данным..."});
    TObjectSetManager& sets = Form().ObjectSetManager();
    ASSERT_EQ(sets.Count(), 1);
    EXPECT_EQ(sets.GetItem(0)->Count(), 1);
    EXPECT_TRUE(sets.GetItem(0)->Contains(polygon));
    EXPECT_FALSE(sets.GetItem(0)->Contains(line));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J5: a vertex moved with the shape editor and the move undone, then the
// line deleted; the server follows each step.
TEST_F(MapSessionJourneyTest, VertexMovedUndoneAndLineDeleted) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    const std::string polygon = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    const std::string line = DrawObject(kJourneyLineStyle, {{600, 100}, {900, 400}});
    ClickToolButton("ActionsEditStartSelection");
    const TDPoint o = WorldOf({0, 0}), x = WorldOf({1, 0});
    const double pixel = std::hypot(x.X - o.X, x.Y - o.Y);
    const auto vertexAt = [&](const TDPoint& p) {
        for (const TDPoint& v : ServerObject(polygon).Points)
            if (std::abs(v.X - p.X) <= pixel && std::abs(v.Y - p.Y) <= pixel) return true;
        return false;
    };

    ClickMap({300, 200});
    WaitFor("the polygon is selected", [&] {
        return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == polygon;
    });
    ClickToolButton("ActionsEditReshapeSelection");
    DragOnMap({400, 400}, {450, 480});
    WaitFor("the moved vertex reaches the server", [&] { return vertexAt({450, 480}) && !vertexAt({400, 400}); });
    ClickToolButton("ActionsEditUndo");
    WaitFor("the undone move reaches the server", [&] { return vertexAt({400, 400}) && !vertexAt({450, 480}); });

    ClickToolButton("ActionsEditStartSelection");
    ClickMap({750, 250});
    WaitFor("the line is selected", [&] {
        return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == line;
    });
    ClickToolButton("ActionsEditDelete");
    WaitFor("the deletion reaches the server", [&] { return ServerObjectIDs() == std::vector<std::string>{polygon}; });
    EXPECT_EQ(errors_->Questions.size(), 1u);
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J6: another workstation deletes the selected point; the map window drops
// it from the screen and from the selection without a user's action.
TEST_F(MapSessionJourneyTest, ObjectDeletedElsewhereLeavesScreenAndSelection) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    const TDPoint at{700, 700};
    const std::string point = DrawObject(kJourneyPointStyle, {at});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    const QColor drawn = ScreenColor(kJourneyPointColor);
    WaitFor("the point is drawn", [&] { return MapImage().pixelColor(PixelOf(at)) == drawn; });
    ClickMap(at);
    WaitFor("the point is selected", [&] { return Form().Selection().GetCount() == 1; });

    const ComPtr<IDataTransaction> deletion = Server().StartTransaction(nullptr, "Удаление", false);
    deletion->DeleteObject(point);
    deletion->Commit();
    WaitFor("the selection drops the point", [&] { return Form().Selection().GetCount() == 0; });
    WaitFor("the window repaints without the point", [&] { return MapImage().pixelColor(PixelOf(at)) != drawn; });
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// The database Korvo opened from its command line is the one the open-database
// dialog offers, selected: OK opens it again.
TEST_F(MapSessionJourneyTest, OpenDatabaseDialogOffersTheOpenDatabase) {
    StartKorvo();
    bool offered = false;
    WhenFormModal<TOpenDbForm>([&](TOpenDbForm& dialog) {
        ASSERT_EQ(dialog.DbLinks->topLevelItemCount(), 1);
        TDbInfo* const selected = dialog.GetSelectedDbInfo();
        offered = selected && selected->ID == info_->ID;
        dialog.OK->click();
    });
    ChooseMenu(MainMenu("MenuFile"), {"Открыть базу данных..."});
    EXPECT_TRUE(offered);
    WaitFor("the database opens again", [this] { return Form().Database().Active(); });
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J8: Korvo closes with its session and the next start reopens the last
// project at the view it had.
TEST_F(MapSessionJourneyTest, NextStartReopensTheLastProjectAtTheSameView) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    ClickToolButton("ActionsViewZoomIn");
    ClickToolButton("ActionsViewZoomIn");
    const TDRect seen = VisibleWorld();
    const std::string savedWorkLog = WorkLog().FileName();
    WorkLog().SetFileName(config_.Folder / "work.log");
    CloseKorvo();
    WorkLog().SetFileName(savedWorkLog);
    // The session ended: its disconnection is in the work log.
    EXPECT_NE(Cp1251ToUtf8(ReadFileBytes(config_.Folder / "work.log")).find(std::string(kJourneyUser) +
                                                                            "\tОтсоединение от БД"),
              std::string::npos);
    StartKorvo();
    WaitFor("the last project reopens", [this] { return Form().ProjectView().Active(); });
    EXPECT_EQ(Form().ProjectView().ProjectID(), scene_.ProjectID);
    const TDRect again = VisibleWorld();
    EXPECT_NEAR(again.X1, seen.X1, seen.Width() * 1e-6);
    EXPECT_NEAR(again.Y1, seen.Y1, seen.Width() * 1e-6);
    EXPECT_NEAR(again.Width(), seen.Width(), seen.Width() * 1e-6);
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test
