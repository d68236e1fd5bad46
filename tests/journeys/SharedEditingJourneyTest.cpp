// Journey of two users editing one area at once, each at his own Korvo
// window: the titles name the users; an area drawn with a style that names
// no closing comes out closed and filled on both screens; the second user's
// contour editor on the same object is told whose editor came first; an
// undo that would overwrite the other user's later move is refused with the
// object named and both moves stay; and an object deleted under the other
// user's open editor ends that editor with a word.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ShapeEditors.h"
#include "journeys/JourneyFixture.h"
#include "model/Layers.h"
#include "model/StdPainters.h"
#include "model/Styles.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;

constexpr const char* kPetrov = "Петров";
// A style made in the explorer as most are: a filled painter, no closing named.
constexpr const char* kAreaStyle = "Полигон";
constexpr uint32_t kAreaColor = 0xC08000;

class SharedEditingJourneyTest : public JourneyTest {
protected:
    void MakeAreaStyle() {
        TStyle* style = Server().CreateStyle(scene_.LayerID, kAreaStyle, zestDefineGeometry, TShapeOptions{});
        const ComPtr<TStdPainter> painter = CreateDefaultStdPainter();
        painter->Brush.Color = kAreaColor;
        painter->Pen.Color = kAreaColor;
        style->Painters().Add(painter.Get());
        style->Save();
    }
    // The current workstation's window active, so that its shortcuts work.
    void Activate() {
        Form().activateWindow();
        WaitFor("the window becomes active", [this] { return QApplication::activeWindow() == &Form(); });
    }
    TLayerEditor& LayerEditor() { return Form().MapWindow().LayerEditor(); }
    // Whether the area's fill colour is on the current screen at world.
    bool FilledAt(const TDPoint& world) { return MapImage().pixelColor(PixelOf(world)) == ScreenColor(kAreaColor); }
    void WaitFilledOnOther(const std::string& step, const TDPoint& world) {
        SwitchWorkstation();
        WaitFor(step, [&] { return FilledAt(world); });
        SwitchWorkstation();
    }
    // The new object once the server has it.
    std::string NewObject(const std::string& step, std::vector<std::string>& known) {
        std::string found;
        WaitFor(step, [&] {
            for (const std::string& id : ServerObjectIDs())
                if (std::find(known.begin(), known.end(), id) == known.end()) found = id;
            return !found.empty();
        });
        known.push_back(found);
        return found;
    }
    // The server's vertex of id nearest to world.
    TDPoint ServerVertexNear(const std::string& id, const TDPoint& world) {
        TDPoint best{1e300, 1e300};
        for (const TDPoint& v : ServerObject(id).Points)
            if (std::hypot(v.X - world.X, v.Y - world.Y) < std::hypot(best.X - world.X, best.Y - world.Y)) best = v;
        return best;
    }
    bool ServerHasVertexNear(const std::string& id, const TDPoint& world) {
        const TDPoint v = ServerVertexNear(id, world);
        return std::hypot(v.X - world.X, v.Y - world.Y) < 3;
    }
    // Clicks, Enter, and the new object on the server: closed with its vertices and filled on this screen.
    std::string DrawArea(const std::string& what, const std::vector<TDPoint>& clicks, size_t vertices,
                         const TDPoint& inside, std::vector<std::string>& known) {
        for (const TDPoint& p : clicks) ClickMap(p);
        PressKey(Qt::Key_Return);
        const std::string id = NewObject(what + " reaches the server", known);
        EXPECT_TRUE(ServerObject(id).Closed) << what;
        EXPECT_EQ(ServerObject(id).Points.size(), vertices) << what;
        WaitFor(what + " is filled on this screen", [&] { return FilledAt(inside); });
        return id;
    }
    bool Shown(const std::string& text) const {
        return std::ranges::any_of(errors_->Errors, [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }
};

// Items of two users on one area, through both windows and checked on the
// server through a third connection and on both screens.
TEST_F(SharedEditingJourneyTest, TwoUsersOnOneAreaLoseNothingOfEachOther) {
    MakeScene();
    MakeAreaStyle();
    MakeTestUser(Server().DbClient(), kPetrov, {kAdministratorsGroupID});
    StartKorvo();
    StartSecondKorvo(kPetrov);
    // The titles tell the two windows apart.
    EXPECT_NE(Form().windowTitle().toStdString().find(std::string("[") + kJourneyUser + "]"), std::string::npos)
        << Form().windowTitle().toStdString();
    SwitchWorkstation();
    EXPECT_NE(Form().windowTitle().toStdString().find(std::string("[") + kPetrov + "]"), std::string::npos)
        << Form().windowTitle().toStdString();
    OpenProjectAndLayer();
    SwitchWorkstation();
    OpenProjectAndLayer();

    // An area from "Правка ▸ Создать ▸ Полигон": four clicks and Enter close it.
    std::vector<std::string> known;
    Activate();
    ChooseMenu(MainMenu("MenuEdit"), {"Создать", kAreaStyle});
    const std::string area = DrawArea("the area", {{200, 200}, {500, 200}, {500, 500}, {200, 500}}, 4, {350, 350}, known);
    WaitFilledOnOther("the area is filled on the other screen", {350, 350});
    // Clicking the first vertex again closes it too.
    DrawArea("the triangle", {{600, 200}, {900, 200}, {750, 450}, {600, 200}}, 3, {750, 280}, known);
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);

    // Both open "Редактор контура" on the area: the second is told whose came first.
    const auto editArea = [&] {
        ClickToolButton("ActionsEditStartSelection");
        ClickMap({350, 350});
        WaitFor("the area is selected", [&] {
            return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == area;
        });
        ClickToolButton("ActionsEditReshapeSelection");
        WaitFor("the contour editor opens", [&] { return LayerEditor().HandlerMode() == lhmEditShape; });
    };
    editArea();
    SwitchWorkstation();
    editArea();
    WaitFor("the second editor is told whose came first",
            [&] { return Shown(std::string("уже редактирует пользователь «") + kJourneyUser + "»"); });

    // The second user moves a vertex, then the first another one.
    DragOnMap({500, 500}, {560, 580});
    WaitFor("the second user's move reaches the server", [&] { return ServerHasVertexNear(area, {560, 580}); });
    const TDPoint secondMove = ServerVertexNear(area, {560, 580});
    SwitchWorkstation();
    WaitFor("the first user's editor follows the second's move", [&] {
        const auto* editor = dynamic_cast<TObjectShapeEditor*>(LayerEditor().Handler());
        return editor && editor->Net().FindVertex(secondMove) != nullptr;
    });
    DragOnMap({200, 200}, {150, 120});
    WaitFor("the first user's move reaches the server", [&] { return ServerHasVertexNear(area, {150, 120}); });
    const TDPoint firstMove = ServerVertexNear(area, {150, 120});

    // The second user's Ctrl+Z would put the area back over the first user's move: refused.
    SwitchWorkstation();
    WaitFor("the second screen shows the first user's move", [&] { return FilledAt({170, 160}); });
    Activate();
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    WaitFor("the undo is refused naming the area",
            [&] { return Shown("Откатка «Перемещение вершин» не выполнена: объект " + area + " слоя «" +
                               kJourneyLayer + "» изменён другим пользователем"); });
    EXPECT_TRUE(ServerHasVertexNear(area, {firstMove.X, firstMove.Y})) << "the first user's move was lost";
    EXPECT_TRUE(ServerHasVertexNear(area, {secondMove.X, secondMove.Y}));
    EXPECT_TRUE(FilledAt({170, 160}));

    // The first user deletes the area under the second user's open editor.
    SwitchWorkstation();
    Activate();
    PressKey(Qt::Key_Escape);
    WaitFor("the first editor ends", [&] { return LayerEditor().HandlerMode() == lhmNone; });
    ClickToolButton("ActionsEditStartSelection");
    ClickMap({350, 350});
    WaitFor("the area is selected again", [&] { return Form().Selection().GetCount() == 1; });
    ClickToolButton("ActionsEditDelete");
    WaitFor("the deletion reaches the server", [&] {
        const std::vector<std::string> ids = ServerObjectIDs();
        return std::find(ids.begin(), ids.end(), area) == ids.end();
    });
    SwitchWorkstation();
    WaitFor("the second editor ends with a word", [&] {
        return LayerEditor().HandlerMode() == lhmNone &&
               Shown("Объект " + area + " слоя «" + kJourneyLayer + "» удалён другим пользователем");
    });
    EXPECT_EQ(errors_->Errors.size(), 3u) << "unexpected messages: " << errors_->Errors.back();
}

} // namespace
} // namespace korvo::test
