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

#include "journeys/JourneyFixture.h"
#include "editing/ProjectMapWindows.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"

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

// The colour a painter stores (0x00BBGGRR) as the screen shows it.
QColor ScreenColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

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

} // namespace
} // namespace korvo::test
