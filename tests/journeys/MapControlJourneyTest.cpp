// A5: the map control hosted by its container KorvoMapCtlHost opens the
// database and the project through its properties and renders them to PNG;
// the desktop's map window, at the same size and on the same project, shows
// the same picture.
#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "journeys/JourneyFixture.h"
#include "editing/ProjectMapWindows.h"
#include "support/ImageCompare.h"
#include "support/KorvoServerSessions.h"
#include "support/MapCtlHostRuns.h"

#if defined(KORVO_MAPCTL_HOST) && defined(KORVO_MAPCTL_LIBRARY)

namespace korvo::test {
namespace {

// The size of the container's window, which the control fills.
constexpr int kControlWidth = 640;
constexpr int kControlHeight = 480;
// The control's user: one user name has one connection to a database.
constexpr const char* kControlUser = "Петров";

class MapControlJourneyTest : public JourneyTest {
protected:
    // The container's answers to the session that opens the project and renders it to picture.
    HostLines RenderInTheControl(const std::string& picture) {
        HostLines commands{
            "register\t" KORVO_MAPCTL_LIBRARY,
            "create",
            "put\tSpatialServer\t127.0.0.1",
            "put\tSpatialDbID\t" + info_->ID,
            "put\tSpatialLogonName\t" + std::string(kControlUser),
            "put\tContextPaneVisible\tfalse",
            "put\tDbActive\ttrue",
            "put\tProjectID\t" + scene_.ProjectID,
            "put\tProjectActive\ttrue",
            "call\tExecuteKorvoAction\tActionsViewZoomAll",
        };
        // Each command lets the container's pending paints run.
        for (int i = 0; i < 5; ++i) commands.push_back("get\tProjectActive");
        commands.insert(commands.end(), {"render\t" + picture, "release", "unregister\t" KORVO_MAPCTL_LIBRARY});
        return RunMapCtlHost(KORVO_MAPCTL_HOST, commands, {QString("/port:%1").arg(server_->Port())});
    }
};

TEST_F(MapControlJourneyTest, TheControlRendersTheProjectAsTheDesktopShowsIt) {
    MakeScene();
    MakeTestUser(Server().DbClient(), kControlUser, {kAdministratorsGroupID});
    StartKorvo();
    OpenProjectAndLayer();
    // The map window at the control's size, showing the whole area as the control opens it.
    WaitFor("the map window takes the control's size", [this] {
        const QSize map = Form().MapWindow().size();
        if (map == QSize(kControlWidth, kControlHeight)) return true;
        Form().resize(Form().size() + QSize(kControlWidth, kControlHeight) - map);
        return false;
    });
    ClickToolButton("ActionsViewZoomAll");
    DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}, {100, 400}});
    DrawObject(kJourneyLineStyle, {{600, 100}, {900, 400}});
    DrawObject(kJourneyPointStyle, {{700, 700}});
    // The creation ends and nothing stays selected: the window shows the objects alone.
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    ClickToolButton("ActionsEditDeselectAll");
    const QImage desktop = MapImage().convertToFormat(QImage::Format_RGB32);

    const std::string picture = config_.Folder / "control.png";
    const HostLines answers = RenderInTheControl(picture);
    const auto answered = [&](const std::string& line) {
        return std::find(answers.begin(), answers.end(), line) != answers.end();
    };
    EXPECT_TRUE(answered("event\tOpenDbComplete")) << ::testing::PrintToString(answers);
    EXPECT_TRUE(answered("event\tOpenProjectComplete")) << ::testing::PrintToString(answers);
    const QImage control = QImage(QString::fromStdString(picture)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(control.isNull()) << ::testing::PrintToString(answers);

    // Objects are drawn: each style's colour where its object lies.
    EXPECT_EQ(control.pixelColor(PixelOf({250, 250})), ScreenColor(kJourneyPolygonColor));
    EXPECT_EQ(control.pixelColor(PixelOf({750, 250})), ScreenColor(kJourneyLineColor));
    EXPECT_EQ(control.pixelColor(PixelOf({700, 700})), ScreenColor(kJourneyPointColor));
    EXPECT_EQ(control.pixelColor(PixelOf({500, 800})), QColor(Qt::white));
    // The control's map window keeps its scroll bars over the map's right and
    // bottom edges; the rest is compared. The same painters draw both, so
    // pixels may differ only where antialiased edges fall slightly apart
    // (a half-pixel shift of an edge changes its blend by up to half the
    // contrast): a channel may differ by 32 of 255, and 0.5% of the pixels
    // (about an edge's length of the drawn objects) by more.
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect shown(0, 0, kControlWidth - bar, kControlHeight - bar);
    EXPECT_TRUE(ImagesMatch(control.copy(shown), desktop.copy(shown), {32, kControlWidth * kControlHeight / 200},
                            config_.Folder.Path(), "control"));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test

#endif
