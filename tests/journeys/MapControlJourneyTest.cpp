// A5: the map control hosted by its container KorvoMapCtlHost opens the
// database and the project through its properties and renders them to PNG;
// the desktop's map window, at the same size and on the same project, shows
// the same picture. A new user follows README.md's map-control recipe line
// for line: its own commands list the database and project ids it needs, and
// the first picture shows the whole area.
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "editing/ProjectMapWindows.h"
#include "journeys/JourneyFixture.h"
#include "support/ImageCompare.h"
#include "support/KorvoServerSessions.h"
#include "support/MapCtlHostRuns.h"
#include "support/TestSupport.h"

#if defined(KORVO_MAPCTL_HOST) && defined(KORVO_MAPCTL_LIBRARY) && defined(KORVO_README) &&                  \
    defined(KORVO_BUILD_DIR)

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
    // The control's map shows its window less the scroll bars; the desktop's
    // map window, without scroll bars, takes that size and shows the whole
    // area as the control opens it.
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize shown(kControlWidth - bar, kControlHeight - bar);
    WaitFor("the map window takes the size the control's map shows", [&] {
        const QSize map = Form().MapWindow().size();
        if (map == shown) return true;
        Form().resize(Form().size() + shown - map);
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

    // Objects are drawn: each style's colour where its object lies (the
    // one-pixel line at its first vertex, the pixel it starts on).
    EXPECT_EQ(control.pixelColor(PixelOf({250, 250})), ScreenColor(kJourneyPolygonColor));
    EXPECT_EQ(control.pixelColor(PixelOf({600, 100})), ScreenColor(kJourneyLineColor));
    EXPECT_EQ(control.pixelColor(PixelOf({700, 700})), ScreenColor(kJourneyPointColor));
    EXPECT_EQ(control.pixelColor(PixelOf({500, 800})), QColor(Qt::white));
    // The control's map beside its scroll bars is compared. The same painters
    // draw both, so pixels may differ only where antialiased edges fall
    // slightly apart (a half-pixel shift of an edge changes its blend by up
    // to half the contrast): a channel may differ by 32 of 255, and 0.5% of
    // the pixels (about an edge's length of the drawn objects) by more.
    EXPECT_TRUE(ImagesMatch(control.copy(QRect(QPoint(0, 0), shown)), desktop,
                            {32, kControlWidth * kControlHeight / 200}, config_.Folder.Path(), "control"));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// The folder of README.md, where its lines run.
std::filesystem::path Checkout() {
    return std::filesystem::path(KORVO_README).parent_path();
}

// The ```sh blocks of README.md's section under heading, in order.
std::vector<std::string> ReadmeShellBlocks(const std::string& heading) {
    const std::string text = ReadFileBytes(KORVO_README);
    const size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    size_t end = std::min(text.find("\n## ", start + 1), text.find("\n### ", start + 1));
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> blocks;
    const std::string open = "\n```sh\n", close = "\n```";
    for (size_t at = text.find(open, start); at < end; at = text.find(open, at)) {
        const size_t from = at + open.size(), to = text.find(close, from);
        if (to == std::string::npos || to > end) break;
        blocks.push_back(text.substr(from, to - from));
        at = to + close.size();
    }
    return blocks;
}

// The lines of a README block run by bash in the checkout, with the words
// replaced; what it printed, a line each as tab-separated words.
std::vector<std::vector<std::string>>
RunReadmeLines(const std::string& step, std::string lines,
               const std::vector<std::pair<std::string, std::string>>& words) {
    for (const auto& [word, replacement] : words)
        for (size_t at = lines.find(word); at != std::string::npos;
             at = lines.find(word, at + replacement.size()))
            lines.replace(at, word.size(), replacement);
    QProcess bash;
    bash.setWorkingDirectory(QString::fromStdString(Checkout().string()));
    bash.start("bash", {"-c", QString::fromStdString(lines)});
    EXPECT_TRUE(bash.waitForStarted()) << step;
    bash.closeWriteChannel();
    if (!bash.waitForFinished(kMapCtlHostDeadlineMs)) {
        ADD_FAILURE() << "step \"" << step << "\": the lines still ran after " << kMapCtlHostDeadlineMs / 1000
                      << " s";
        bash.kill();
        bash.waitForFinished();
    }
    EXPECT_EQ(bash.exitCode(), 0) << step << ": " << bash.readAllStandardError().toStdString();
    std::vector<std::vector<std::string>> printed;
    for (const QByteArray& line : bash.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        std::vector<std::string> parts;
        for (const QByteArray& part : line.split('\t'))
            parts.push_back(part.toStdString());
        printed.push_back(std::move(parts));
    }
    return printed;
}

// The printed lines whose first word is head.
std::vector<std::vector<std::string>> LinesOf(const std::vector<std::vector<std::string>>& printed,
                                              const std::string& head) {
    std::vector<std::vector<std::string>> found;
    std::copy_if(printed.begin(), printed.end(), std::back_inserter(found),
                 [&](const std::vector<std::string>& line) { return !line.empty() && line[0] == head; });
    return found;
}

// The dotted red frame of the area in a picture: its long rows and columns
// of red pixels (the layers pane's icons make only short ones).
struct TAreaFrame {
    std::vector<int> Rows, Columns;
    int RowFrom = -1, RowTo = -1; // the first long row's red pixels, first and last
};

TAreaFrame AreaFrameOf(const QImage& image) {
    const auto red = [&image](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 128 && c.green() < 96 && c.blue() < 96;
    };
    const int longLine = std::min(image.width(), image.height()) / 5;
    TAreaFrame frame;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0, from = -1, to = -1;
        for (int x = 0; x < image.width(); ++x)
            if (red(x, y)) {
                ++count;
                if (from < 0) from = x;
                to = x;
            }
        if (count < longLine) continue;
        if (frame.Rows.empty()) std::tie(frame.RowFrom, frame.RowTo) = std::pair(from, to);
        frame.Rows.push_back(y);
    }
    for (int x = 0; x < image.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += red(x, y);
        if (count >= longLine) frame.Columns.push_back(x);
    }
    return frame;
}

// J-A5b: README.md's recipe word for word, against the scene's server: the
// database id from its "dblist" lines, the project id from its "projects"
// lines, then the project opened and rendered, the whole area in the picture.
TEST_F(MapControlJourneyTest, TheReadmeRecipeOpensTheProjectAndShowsTheWholeArea) {
    MakeScene();
    // The recipe logs on as the administrator, whose one connection is the control's.
    second_.reset();
    const std::vector<std::string> blocks = ReadmeShellBlocks("### The map control (libKorvoMapCtl)");
    ASSERT_EQ(blocks.size(), 3u) << "the databases, the projects, the picture";
    const std::string picture = config_.Folder / "map.png";
    std::vector<std::pair<std::string, std::string>> words{
        // This build's folder, seen from the checkout the lines run in.
        {"build/release", std::filesystem::relative(KORVO_BUILD_DIR, Checkout()).string()},
        {"/port:3060", "/port:" + std::to_string(server_->Port())},
        {"/tmp/map.png", picture},
    };

    SCOPED_TRACE("step: the database ids from \"dblist\"");
    const auto databases = LinesOf(RunReadmeLines("dblist", blocks[0], words), "db");
    ASSERT_EQ(databases.size(), 1u);
    ASSERT_GE(databases[0].size(), 2u);
    EXPECT_EQ(databases[0][1], info_->ID);
    words.emplace_back("<database id>", databases[0][1]);

    SCOPED_TRACE("step: the project ids from \"projects\"");
    const auto projects = LinesOf(RunReadmeLines("projects", blocks[1], words), "project");
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_EQ(projects[0].size(), 4u);
    EXPECT_EQ(projects[0][1], scene_.ProjectID);
    EXPECT_EQ(projects[0][2], kJourneyProject);
    words.emplace_back("<project id>", projects[0][1]);

    SCOPED_TRACE("step: the project opened and rendered");
    const auto printed = RunReadmeLines("render", blocks[2], words);
    for (const char* event : {"OpenDbComplete", "OpenProjectComplete"}) {
        EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [&](const std::vector<std::string>& line) {
            return line.size() >= 2 && line[0] == "event" && line[1] == event;
        })) << event;
    }
    EXPECT_TRUE(LinesOf(printed, "error").empty());
    const QImage image = QImage(QString::fromStdString(picture)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());

    SCOPED_TRACE("step: the picture holds the whole area, fitted");
    // The square area fills the width of the map beside the layers pane, its
    // left edge at the picture's and its right one at the vertical scroll
    // bar, and is centred between the picture's top and the horizontal bar:
    // its top, bottom and left edges show.
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const TAreaFrame frame = AreaFrameOf(image);
    ASSERT_EQ(frame.Rows.size(), 2u) << "the top and bottom edges";
    ASSERT_FALSE(frame.Columns.empty()) << "the left edge";
    EXPECT_LE(frame.Columns.front(), 1);
    EXPECT_LE(frame.RowFrom, 1);
    const int width = frame.RowTo - frame.RowFrom, height = frame.Rows[1] - frame.Rows[0];
    // The dotted rows end up to a dot short of the frame's corners.
    EXPECT_NEAR(width, height, 6);
    const int above = frame.Rows[0], below = image.height() - bar - 1 - frame.Rows[1];
    EXPECT_GE(below, 0);
    EXPECT_NEAR(above, below, 2);
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J-A5c: the recipe beside a Korvo of the same user, as after scripts/run:
// the control's logon is refused with a message that names the user and
// what to do, on one line without doubled blanks or an empty version, and
// "projects" repeats why the database is not open; after what README.md says
// to do first ("Файл ▸ Закрыть базу данных" in that Korvo) the same lines list
// the project.
TEST_F(MapControlJourneyTest, TheReadmeRecipeBesideAKorvoOfTheSameUserSaysWhatToDoFirst) {
    MakeScene();
    second_.reset();
    StartKorvo({}, "Администратор");
    const std::vector<std::string> blocks = ReadmeShellBlocks("### The map control (libKorvoMapCtl)");
    ASSERT_EQ(blocks.size(), 3u) << "the databases, the projects, the picture";
    const std::string readme = ReadFileBytes(KORVO_README);
    const size_t section = readme.find("### The map control (libKorvoMapCtl)");
    ASSERT_NE(readme.find("first choose \"Файл ▸ Закрыть базу данных\"", section), std::string::npos)
        << "README.md says what to do first beside a running Korvo";
    std::vector<std::pair<std::string, std::string>> words{
        {"build/release", std::filesystem::relative(KORVO_BUILD_DIR, Checkout()).string()},
        {"/port:3060", "/port:" + std::to_string(server_->Port())},
    };
    const auto databases = LinesOf(RunReadmeLines("dblist", blocks[0], words), "db");
    ASSERT_EQ(databases.size(), 1u);
    words.emplace_back("<database id>", info_->ID);

    SCOPED_TRACE("step: \"projects\" while Korvo holds Администратор's connection");
    const auto refused = RunReadmeLines("projects beside Korvo", blocks[1], words);
    const auto errors = LinesOf(refused, "error");
    ASSERT_EQ(errors.size(), 2u) << "put DbActive and projects";
    ASSERT_EQ(errors[0].size(), 2u);
    const std::string& logon = errors[0][1];
    for (const char* said : {"Ошибка присоединения пользователя: пользователь «Администратор» уже присоединен",
                             "«Многократный вход в систему»", "«Файл ▸ Закрыть базу данных»", "SpatialLogonName"})
        EXPECT_NE(logon.find(said), std::string::npos) << said << " in: " << logon;
    EXPECT_EQ(logon.find("  "), std::string::npos) << logon;
    EXPECT_EQ(logon.find("(неизвестна)"), std::string::npos) << logon;
    EXPECT_TRUE(QString::fromStdString(logon).contains(QRegularExpression("Версия MapCtl: [0-9]"))) << logon;
    ASSERT_EQ(errors[1].size(), 2u);
    EXPECT_EQ(errors[1][1], "база данных не открыта: " + logon);
    EXPECT_TRUE(LinesOf(refused, "project").empty());
    EXPECT_TRUE(Form().Database().Active()) << "Korvo keeps its connection";

    SCOPED_TRACE("step: \"Файл ▸ Закрыть базу данных\" in Korvo, then the same lines");
    ChooseMenu(MainMenu("MenuFile"), {"Закрыть базу данных"});
    WaitFor("Korvo closes its database", [this] { return !Form().Database().Active(); });
    const auto listed = RunReadmeLines("projects", blocks[1], words);
    EXPECT_TRUE(LinesOf(listed, "error").empty()) << ::testing::PrintToString(listed);
    const auto projects = LinesOf(listed, "project");
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_GE(projects[0].size(), 3u);
    EXPECT_EQ(projects[0][1], scene_.ProjectID);
    EXPECT_EQ(projects[0][2], kJourneyProject);
}

} // namespace
} // namespace korvo::test

#endif
