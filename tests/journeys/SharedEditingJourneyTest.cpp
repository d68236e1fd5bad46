// Journey of two users editing one area at once, each at his own Korvo
// window: the titles name the users; an area drawn with a style that names
// no closing comes out closed and filled on both screens; the contour
// editors of one object hear of each other, each word over its user's own
// window; an undo that would overwrite the other user's later move is
// refused with the object and that user named and both moves stay, and
// Ctrl+Z with nothing left says why; a
// deletion under the other user's open editor warns first, then ends that
// editor with a word; and a drag refused while the other user's move grows
// the layer costs the second workstation nothing.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editing/EditingMarks.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ShapeEditors.h"
#include "explorer/ProjectTreeViews.h"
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
        areaStyleID_ = style->ID();
    }
    // Both users at their windows on the project, the first one's current.
    void StartBoth() {
        MakeScene();
        MakeAreaStyle();
        MakeTestUser(Server().DbClient(), kPetrov, {kAdministratorsGroupID});
        StartKorvo();
        StartSecondKorvo(kPetrov);
        OpenProjectAndLayer();
        SwitchWorkstation();
        OpenProjectAndLayer();
        SwitchWorkstation();
    }
    // Selects the object at inside and opens "Редактор контура" on it.
    void EditAt(const TDPoint& inside, const std::string& id) {
        ClickToolButton("ActionsEditStartSelection");
        ClickMap(inside);
        WaitFor("the object is selected", [&] {
            return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == id;
        });
        ClickToolButton("ActionsEditReshapeSelection");
        WaitFor("the contour editor opens", [&] { return LayerEditor().HandlerMode() == lhmEditShape; });
    }
    // Whether "Правка ▸ Создать" offers the style.
    bool CreateMenuOffers(const std::string& style) {
        QMenu* edit = MainMenu("MenuEdit");
        emit edit->aboutToShow();
        for (QAction* item : edit->actions())
            if (item->text().remove('&') == "Создать" && item->menu()) {
                emit item->menu()->aboutToShow();
                for (QAction* entry : item->menu()->actions())
                    if (entry->text().remove('&').toStdString() == style) return true;
            }
        return false;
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
    std::string areaStyleID_;
    // A box holding text shown over the current workstation's window, with its title.
    bool ShownOverOwnWindow(const std::string& text) {
        return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
            return box.Text.find(text) != std::string::npos && box.Owner == &Form() &&
                   box.Caption == MessageTitleOf(Form());
        });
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
    const std::string title = "Объект " + area + " слоя «" + kJourneyLayer + "»";
    editArea();
    SwitchWorkstation();
    editArea();
    WaitFor("the second editor is told whose came first", [&] {
        return ShownOverOwnWindow(title + " уже редактирует пользователь «" + kJourneyUser + "»");
    });
    // The first editor is told of the second, over its own window.
    SwitchWorkstation();
    WaitFor("the first editor is told of the second", [&] {
        return ShownOverOwnWindow(title + " открыл в редакторе контура пользователь «" + kPetrov + "»");
    });
    SwitchWorkstation();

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
    WaitFor("the undo is refused naming the area and the other user", [&] {
        return Shown("Откатка «Перемещение вершин» не выполнена: объект " + area + " слоя «" + kJourneyLayer +
                     "» изменён пользователем «" + kJourneyUser + "» после этого действия");
    });
    EXPECT_TRUE(ServerHasVertexNear(area, {firstMove.X, firstMove.Y})) << "the first user's move was lost";
    EXPECT_TRUE(ServerHasVertexNear(area, {secondMove.X, secondMove.Y}));
    EXPECT_TRUE(FilledAt({170, 160}));
    // Nothing is left to undo: Ctrl+Z says why.
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    WaitFor("Ctrl+Z says why nothing is undone", [&] {
        return Shown("Откатывать нечего: действия, откатка которых не выполнена из-за изменений другого "
                     "пользователя, убраны из списка откатки.");
    });

    // The first user leaves his editor and opens it again: told of the second's, still open.
    SwitchWorkstation();
    Activate();
    PressKey(Qt::Key_Escape);
    WaitFor("the first editor ends", [&] { return LayerEditor().HandlerMode() == lhmNone; });
    editArea();
    WaitFor("the first editor, opened again, is told of the second", [&] {
        return ShownOverOwnWindow(title + " уже редактирует пользователь «" + kPetrov + "»");
    });
    Activate();
    PressKey(Qt::Key_Escape);
    WaitFor("the first editor ends again", [&] { return LayerEditor().HandlerMode() == lhmNone; });

    // The first user deletes the area under the second user's open editor, warned first.
    WaitFor("the server names the second user's editor of the area",
            [&] { return ObjectEditorElsewhere(Server().DbClient(), area) == kPetrov; });
    ClickToolButton("ActionsEditStartSelection");
    ClickMap({350, 350});
    WaitFor("the area is selected again", [&] { return Form().Selection().GetCount() == 1; });
    ClickToolButton("ActionsEditDelete");
    ASSERT_FALSE(errors_->Questions.empty());
    EXPECT_EQ(errors_->Questions.back(), title + " открыт в редакторе контура пользователя «" + kPetrov +
                                             "».\n\nУдаление 1 объекта(ов). Вы уверены ?");
    WaitFor("the deletion reaches the server", [&] {
        const std::vector<std::string> ids = ServerObjectIDs();
        return std::find(ids.begin(), ids.end(), area) == ids.end();
    });
    SwitchWorkstation();
    WaitFor("the second editor ends with a word", [&] {
        return LayerEditor().HandlerMode() == lhmNone &&
               ShownOverOwnWindow(title + " удалён пользователем «" + kJourneyUser + "»");
    });
    // The second user also heard the first open his editor again.
    EXPECT_TRUE(ShownOverOwnWindow(title + " открыл в редакторе контура пользователь «" + kJourneyUser + "»"));
    EXPECT_EQ(errors_->Errors.size(), 7u) << "unexpected messages: " << ::testing::PrintToString(errors_->Errors);
}

// One user drags a vertex of an area beyond the area's bounds, the layer's
// root grows; the other user's drag of the same area, refused meanwhile,
// costs his workstation nothing: the layer keeps its styles in the tree and
// in "Правка ▸ Создать", and the area stays drawn with its style.
TEST_F(SharedEditingJourneyTest, ARefusedDragBesideAGrowingLayerLosesNothing) {
    StartBoth();
    // Both see beyond the area's bounds.
    for (int i = 0; i < 2; ++i) {
        ChooseMenu(MainMenu("MenuView"), {"Уменьшить масштаб в два раза"});
        SwitchWorkstation();
    }
    std::vector<std::string> known;
    Activate();
    ChooseMenu(MainMenu("MenuEdit"), {"Создать", kAreaStyle});
    const TDPoint inside{750, 450};
    const std::string area = DrawArea("the area", {{600, 300}, {900, 300}, {900, 600}, {600, 600}}, 4, inside, known);
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    WaitFilledOnOther("the area is filled on the other screen", inside);
    EditAt(inside, area);
    SwitchWorkstation();
    EditAt(inside, area);
    SwitchWorkstation();

    // The first user's drag goes past the area's right edge and holds the area.
    const Geomet::TDRect world = VisibleWorld();
    ASSERT_GT(world.X2, 1030) << "the window shows nothing right of the area";
    const TDPoint beyond{std::min(world.X2 - 15, 1100.0), 640};
    Activate();
    DragOnMap({900, 600}, beyond, false);
    // The second user's drag of another vertex is refused.
    SwitchWorkstation();
    Activate();
    DragOnMap({900, 300}, {950, 250});
    WaitFor("the second user's drag is refused", [&] {
        return Shown("Объект " + area + " слоя «" + kJourneyLayer + "» сейчас изменяет пользователь «" +
                     kJourneyUser + "». Действие «Перемещение вершин» не сохранено, его можно повторить.");
    });
    SwitchWorkstation();
    QTest::mouseRelease(&Form().MapWindow(), Qt::LeftButton, {}, PixelOf(beyond));
    QCoreApplication::processEvents();
    WaitFor("the first user's move reaches the server", [&] { return ServerHasVertexNear(area, beyond); });
    const TDPoint moved = ServerVertexNear(area, beyond);

    SwitchWorkstation();
    WaitFor("the second user's editor follows the move", [&] {
        const auto* editor = dynamic_cast<TObjectShapeEditor*>(LayerEditor().Handler());
        return editor && editor->Net().FindVertex(moved) != nullptr;
    });
    WaitFor("the area stays filled on the second screen", [&] { return FilledAt(inside); });
    EXPECT_TRUE(CreateMenuOffers(kAreaStyle)) << "the layer lost its style list";
    EXPECT_NE(Form().ProjectTree->NodeSources().FindNode(areaStyleID_), nullptr) << "the tree lost the style";
    Activate();
    PressKey(Qt::Key_Escape);
    WaitFor("the second editor ends", [&] { return LayerEditor().HandlerMode() == lhmNone; });
    EXPECT_TRUE(FilledAt(inside)) << "the area vanished from the second screen";
    EXPECT_TRUE(FilledAt({(moved.X + 900) / 2, 600})) << "the moved part is not drawn";
}

} // namespace
} // namespace korvo::test
