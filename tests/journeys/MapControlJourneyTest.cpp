// A5: the map control hosted by its container KorvoMapCtlHost opens the
// database and the project through its properties and renders them to PNG;
// the desktop's map window, at the same size and on the same project, shows
// the same picture.
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "journeys/JourneyFixture.h"
#include "support/ImageCompare.h"
#include "support/KorvoServerSessions.h"
#include "support/MapCtlHostRuns.h"

#if defined(KORVO_MAPCTL_HOST) && defined(KORVO_MAPCTL_LIBRARY)

namespace korvo::test {
namespace {

// The size of the container's window, which the control fills.
constexpr int kControlWidth = 640;
constexpr int kControlHeight = 480;

class MapControlJourneyTest : public JourneyTest {
protected:
    // The container's answers to the session that opens the project and renders it to picture.
    HostLines RenderInTheControl(const std::string& picture) {
        HostLines commands{
            "register\t" KORVO_MAPCTL_LIBRARY,
            "create",
            "put\tSpatialServer\t127.0.0.1",
            "put\tSpatialDbID\t" + info_->ID,
            "put\tSpatialLogonName\t" + std::string(kTestAdministratorName),
            "put\tDbActive\ttrue",
            "put\tProjectID\t" + scene_.ProjectID,
            "put\tProjectActive\ttrue",
        };
        // Each command lets the container's pending paints run.
        for (int i = 0; i < 5; ++i) commands.push_back("get\tProjectActive");
        commands.insert(commands.end(), {"render\t" + picture, "release", "unregister\t" KORVO_MAPCTL_LIBRARY});
        return RunMapCtlHost(KORVO_MAPCTL_HOST, commands, {QString("/port:%1").arg(server_->Port())});
    }
};

TEST_F(MapControlJourneyTest, TheControlRendersTheProjectAsTheDesktopShowsIt) {
    MakeScene();
    StartKorvo();
    // The map window at the control's size, before the project fits its area into it.
    const QSize map = Form().MapWindow().size();
    Form().resize(Form().size() + QSize(kControlWidth, kControlHeight) - map);
    WaitFor("the map window takes the control's size",
            [this] { return Form().MapWindow().size() == QSize(kControlWidth, kControlHeight); });
    OpenProjectAndLayer();
    DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}, {100, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    DrawObject(kJourneyLineStyle, {{600, 100}, {900, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    DrawObject(kJourneyPointStyle, {{700, 700}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    const QImage desktop = MapImage().convertToFormat(QImage::Format_RGB32);

    const std::string picture = (config_.Folder / "control.png").string();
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
    // The same painters draw both, so pixels differ only where antialiased
    // edges fall slightly apart (text and curve edges): a channel may differ
    // by 48 of 255, and up to 1% of the pixels by more.
    EXPECT_TRUE(ImagesMatch(control, desktop, {48, kControlWidth * kControlHeight / 100}, config_.Folder,
                            "control"));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test

#endif
