// Journey of two Korvo workstations on one project: what one user draws,
// moves and deletes appears, moves and leaves on the other's map window
// without an action there; an object held by one user's edit is refused to
// the other naming the holder and saying the move can be repeated; and a
// message to every user shows over each user's own window.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editing/ProjectMapWindows.h"
#include "journeys/JourneyFixture.h"
#include "remote/KorvoServerXMLRequests.h"
#include "support/KorvoServerSessions.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;

constexpr const char* kSecondUser = "Сидоров";

class WorkstationsJourneyTest : public JourneyTest {
protected:
    // Whether the point's colour is on the current workstation's map window
    // around world (a selection's vertex mark may cover the centre).
    bool PointDrawnAt(const TDPoint& world) {
        const QImage image = MapImage();
        const QPoint centre = PixelOf(world);
        const QColor drawn = ScreenColor(kJourneyPointColor);
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (image.valid(centre + QPoint(dx, dy)) && image.pixelColor(centre + QPoint(dx, dy)) == drawn)
                    return true;
        return false;
    }
    // Waits on the other workstation, without touching it, until its map window shows drawn.
    void WaitOnOther(const std::string& step, const TDPoint& at, bool drawn) {
        SwitchWorkstation();
        WaitFor(step, [&] { return PointDrawnAt(at) == drawn; });
        SwitchWorkstation();
    }
    // Whether the server has the point within a few units of world.
    bool ServerPointNear(const std::string& id, const TDPoint& world) {
        const TServerObject object = ServerObject(id);
        return !object.Points.empty() && std::abs(object.Points[0].X - world.X) < 5 &&
               std::abs(object.Points[0].Y - world.Y) < 5;
    }
    bool ErrorShown(const std::string& part) const {
        return std::ranges::any_of(errors_->Errors,
                                   [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
};

// A4
TEST_F(WorkstationsJourneyTest, ChangesOfOneAppearOnTheOtherAndALockIsReported) {
    MakeScene();
    MakeTestUser(Server().DbClient(), kSecondUser, {kAdministratorsGroupID});
    StartKorvo();
    StartSecondKorvo(kSecondUser);
    OpenProjectAndLayer();
    SwitchWorkstation();
    OpenProjectAndLayer();
    SwitchWorkstation();

    // Drawn on the first: the second shows it.
    const TDPoint at{300, 300}, to{600, 650};
    const std::string point = DrawObject(kJourneyPointStyle, {at});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    WaitOnOther("the other workstation draws the new point", at, true);

    // Moved on the first by its vertex: the second follows.
    ClickToolButton("ActionsEditStartSelection");
    ClickMap(at);
    WaitFor("the point is selected", [&] {
        return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == point;
    });
    ClickToolButton("ActionsEditReshapeSelection");
    DragOnMap(at, to);
    WaitFor("the move reaches the server", [&] { return ServerPointNear(point, to); });
    WaitOnOther("the other workstation draws the point at its new place", to, true);
    WaitOnOther("the other workstation clears the old place", at, false);

    // Held by the first user's drag: the second user's drag is refused with the holder's name.
    DragOnMap(to, at, false);
    SwitchWorkstation();
    ClickToolButton("ActionsEditStartSelection");
    ClickMap(to);
    WaitFor("the other selects the point", [&] { return Form().Selection().GetCount() == 1; });
    ClickToolButton("ActionsEditReshapeSelection");
    DragOnMap(to, {500, 500});
    const std::string refused = "Объект " + point + " слоя «" + kJourneyLayer + "» сейчас изменяет пользователь «" +
                                kJourneyUser + "». Действие «Перемещение вершин» не сохранено, его можно повторить.";
    WaitFor("the other is told who holds the point and that the move can be repeated",
            [&] { return ErrorShown(refused); });
    EXPECT_FALSE(ErrorShown("Ошибка сервера")) << ::testing::PrintToString(errors_->Errors);
    EXPECT_TRUE(ServerPointNear(point, to)) << "the refused drag moved the point";
    SwitchWorkstation();
    QTest::mouseRelease(&Form().MapWindow(), Qt::LeftButton, {}, PixelOf(at));
    QCoreApplication::processEvents();
    WaitFor("the first user's move reaches the server", [&] { return ServerPointNear(point, at); });
    WaitOnOther("the other workstation follows the first user's move", at, true);
    errors_->Errors.clear();

    // Deleted on the first: the second drops it.
    ClickToolButton("ActionsEditStartSelection");
    ClickMap(at);
    WaitFor("the point is selected again", [&] { return Form().Selection().GetCount() == 1; });
    ClickToolButton("ActionsEditDelete");
    WaitFor("the deletion reaches the server", [&] { return ServerObjectIDs().empty(); });
    WaitOnOther("the other workstation drops the point", at, false);
    SwitchWorkstation();
    EXPECT_EQ(Form().Selection().GetCount(), 0);
    SwitchWorkstation();
    // The second user's contour editor, still open on the point, ends with a word.
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{"Объект " + point + " слоя «" + kJourneyLayer +
                                                        "» удалён пользователем «" + kJourneyUser +
                                                        "». Редактирование контура завершено."});
}

// A message of the administration to every user shows at each workstation
// over its own main window, titled with that window's title led by its user
// (a window manager cuts a long title in the middle, where the user's name
// ends the window's own).
TEST_F(WorkstationsJourneyTest, AMessageToEveryUserShowsOverEachUsersOwnWindow) {
    MakeScene();
    MakeTestUser(Server().DbClient(), kSecondUser, {kAdministratorsGroupID});
    StartKorvo();
    StartSecondKorvo(kSecondUser);
    const std::string text = "Сервер остановится в 18:00.";
    const ComPtr<IKorvoServer> server = Server().DbClient().Client->CreateKorvoServer();
    const ComPtr<IKorvoServerAdminObject> admin = server->GetAdmin("");
    TServerXMLRequest requests;
    requests.Init(server.Get());
    requests.BroadcastUserMessage(text);
    requests.Done();
    for (const char* user : {kJourneyUser, kSecondUser}) {
        const std::string window = Form().windowTitle().toStdString();
        EXPECT_NE(window.find(std::string("[") + user + "]"), std::string::npos) << window;
        const std::string title = MessageTitleOf(Form());
        EXPECT_EQ(title, std::string(user) + " — " + window.substr(0, window.find(" [")) +
                             window.substr(window.find(']') + 1));
        WaitFor(std::string("the message shows over the window of ") + user, [&] {
            return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
                return box.Text == text && box.Owner == &Form() && box.Caption == title;
            });
        });
        SwitchWorkstation();
    }
    EXPECT_EQ(errors_->OwnedBoxes.size(), 2u);
}

} // namespace
} // namespace korvo::test
