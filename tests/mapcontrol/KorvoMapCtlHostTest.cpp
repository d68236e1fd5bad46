// KorvoMapCtlHost on a command file against the built KorvoServer: the
// database list, opening the database through the properties with its event,
// the application object's path to the database's identifier, a wrong
// password's version text, saving and loading into a new control without
// the password, the library free to unload once the control is gone, and
// zoom all on the fitted project keeping its picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MapCtlHostRuns.h"
#include "support/ProgConfigFolder.h"

#if defined(KORVO_MAPCTL_HOST) && defined(KORVO_MAPCTL_LIBRARY)

namespace korvo::test {
namespace {

using Lines = HostLines;

// The host's answers to the commands, one a line.
Lines RunHost(const Lines& commands, const QStringList& arguments = {},
              const std::string& program = KORVO_MAPCTL_HOST) {
    return RunMapCtlHost(program, commands, arguments);
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

class KorvoMapCtlHostTest : public ::testing::Test {
protected:
    TProgConfigFolder config_;
};

TEST_F(KorvoMapCtlHostTest, AHostOpensTheDatabaseThroughTheControl) {
    TKorvoServerFixture server;
    const ComPtr<TDbInfo> info = FixtureDbInfo(server);
    const std::string saved = config_.Folder / "control.bag";
    const std::string picture = config_.Folder / "control.png";
    const Lines answers = RunHost({
        "register\t" KORVO_MAPCTL_LIBRARY,
        "create",
        "dblist\t" + info->Server,
        "put\tSpatialServer\t" + info->Server,
        "put\tSpatialDbID\t" + info->ID,
        "put\tSpatialLogonName\t" + std::string(kTestAdministratorName),
        "put\tSpatialLogonPassword\tnot-the-password",
        "put\tDbActive\ttrue",
        "put\tSpatialLogonPassword\t",
        "put\tDbActive\ttrue",
        "get\tDbActive",
        "get\tKorvo.ActiveDb.ID",
        "save\t" + saved,
        "release",
        "create",
        "load\t" + saved,
        "get\tSpatialServer",
        "get\tSpatialLogonPassword",
        "get\tDbActive",
        "render\t" + picture,
        "call\tCreateObject\t1\t0",
        "release",
        "unregister\t" KORVO_MAPCTL_LIBRARY,
    });
    const Lines expectedHeads{
        "ok",
        "ok",
        "db\t" + info->ID + "\t",
        "ok\t1",
        "ok",
        "ok",
        "ok",
        "ok",
        "error\t",
        "ok",
        "event\tOpenDbComplete",
        "ok",
        "value\ttrue",
        "value\t" + info->ID,
        "ok",
        "ok\tS_OK",
        "ok",
        "ok",
        "value\t" + info->Server,
        "value\t",
        // Loading only stores: the database is opened by a later put.
        "value\ttrue",
        "ok",
        "error\tОшибка создания объекта (Application.CreateObject): некорректный класс объекта [1]",
    };
    // The lines up to the second release (events of closing and painting may follow it).
    ASSERT_GE(answers.size(), expectedHeads.size()) << ::testing::PrintToString(answers);
    size_t at = 0;
    for (const std::string& head : expectedHeads) {
        while (at < answers.size() && StartsWith(answers[at], "event\t") && !StartsWith(head, "event\t"))
            ++at;
        ASSERT_LT(at, answers.size()) << head;
        EXPECT_TRUE(StartsWith(answers[at], head)) << answers[at] << " / " << head;
        ++at;
    }
    // The wrong password's failure ends in the version text.
    const auto failure = std::find_if(answers.begin(), answers.end(),
                                      [](const std::string& line) { return StartsWith(line, "error\t"); });
    ASSERT_NE(failure, answers.end());
    EXPECT_NE(failure->find("Версия MapCtl: "), std::string::npos) << *failure;
    EXPECT_EQ(failure->find("not-the-password"), std::string::npos);
    // The saved state has no password.
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SpatialServer"), std::string::npos);
    EXPECT_EQ(text.find("Password"), std::string::npos);
    EXPECT_EQ(answers.back(), "ok");
}

TEST_F(KorvoMapCtlHostTest, TheHostsPortSwitchIsTheDataServersPort) {
    TKorvoServerFixture server;
    const ComPtr<TDbInfo> info = FixtureDbInfo(server);
    const std::string port = std::to_string(server.Port());
    // A host program of another name: the control's configuration is
    // "reportMapCtl", read from the program's folder.
    const std::filesystem::path report = config_.Folder / "report";
    std::filesystem::copy_file(KORVO_MAPCTL_HOST, report);
    const Lines commands{"register\t" KORVO_MAPCTL_LIBRARY, "create", "dblist\t127.0.0.1", "release"};
    const auto listsTheDatabase = [&](const Lines& found) {
        return std::find_if(found.begin(), found.end(), [&](const std::string& line) {
                   return StartsWith(line, "db\t" + info->ID + "\t");
               }) != found.end();
    };
    const Lines switched = RunHost(commands, {QString::fromStdString("/port:" + port)}, report.string());
    EXPECT_TRUE(std::find(switched.begin(), switched.end(), "ok\t1") != switched.end())
        << ::testing::PrintToString(switched);
    EXPECT_TRUE(listsTheDatabase(switched)) << ::testing::PrintToString(switched);
    // Without the switch the configuration's "server-port".
    WriteFileBytes(config_.Folder / "reportMapCtl.cfg", "<config server-port=\"" + port + "\"/>");
    const Lines configured = RunHost(commands, {}, report.string());
    EXPECT_TRUE(listsTheDatabase(configured)) << ::testing::PrintToString(configured);
    // A switch that is not a number beats the configuration with the built-in
    // port (MapCtlServerPort's test), where the fixture's server is not.
    const Lines missed = RunHost(commands, {"-PORT:abc"}, report.string());
    EXPECT_TRUE(std::any_of(missed.begin(), missed.end(), [](const std::string& line) {
        return StartsWith(line, "ok\t");
    })) << ::testing::PrintToString(missed);
    EXPECT_FALSE(listsTheDatabase(missed)) << ::testing::PrintToString(missed);
}

// Zoom all on a project that opened fitted leaves the view where it is:
// the same scale and the same picture, the area's frame still drawn.
TEST_F(KorvoMapCtlHostTest, ZoomAllAfterTheProjectOpensKeepsTheFittedPicture) {
    TKorvoServerFixture server;
    const ComPtr<TDbInfo> info = FixtureDbInfo(server);
    const std::string project = MakeFixtureProject(*info, "Проект");
    const std::string fitted = config_.Folder / "fitted.png";
    const std::string zoomed = config_.Folder / "zoomed.png";
    const std::string scale = "get\tKorvo.MainWindow.MapWindow.Navigator.ZoomScale";
    // Each command lets the container's pending paints run.
    const Lines settle(3, "get\tProjectActive");
    Lines commands{
        "register\t" KORVO_MAPCTL_LIBRARY,
        "create",
        "put\tSpatialServer\t" + info->Server,
        "put\tSpatialDbID\t" + info->ID,
        "put\tSpatialLogonName\t" + std::string(kTestAdministratorName),
        "put\tContextPaneVisible\tfalse",
        "put\tProjectID\t" + project,
        "put\tProjectActive\ttrue",
    };
    for (const Lines& tail :
         {settle, Lines{scale, "render\t" + fitted, "call\tExecuteKorvoAction\tActionsViewZoomAll"}, settle,
          Lines{scale, "render\t" + zoomed, "release"}})
        commands.insert(commands.end(), tail.begin(), tail.end());
    Lines scales;
    for (const std::string& line : RunHost(commands))
        if (StartsWith(line, "value\t0.")) scales.push_back(line);
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_EQ(scales[1], scales[0]);

    const QImage before = QImage(QString::fromStdString(fitted)).convertToFormat(QImage::Format_RGB32);
    const QImage after = QImage(QString::fromStdString(zoomed)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // The area's frame is red; nothing else on the empty project is.
    const auto redPixels = [](const QImage& image) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 128 && c.green() < 96 && c.blue() < 96;
            }
        return red;
    };
    EXPECT_GT(redPixels(before), 100);
    EXPECT_TRUE(after == before) << "red pixels before " << redPixels(before) << ", after "
                                 << redPixels(after);
}

TEST_F(KorvoMapCtlHostTest, CreateWithoutAGuiApplicationFails) {
    const Lines answers =
        RunHost({"register\t" KORVO_MAPCTL_LIBRARY, "create", "get\tSpatialServer"}, {"--no-gui"});
    ASSERT_EQ(answers.size(), 3u) << ::testing::PrintToString(answers);
    EXPECT_EQ(answers[0], "ok");
    EXPECT_TRUE(StartsWith(answers[1], "error\tдля create нужно графическое приложение Qt")) << answers[1];
    EXPECT_TRUE(StartsWith(answers[2], "error\tнет элемента управления: сначала create")) << answers[2];
}

// The identifiers ProjectID takes come from the host's "projects"; a path
// through a name the object lacks, or through a value, is refused in Russian.
TEST_F(KorvoMapCtlHostTest, ProjectsListsTheIdentifiersAndWrongPathsAreRefusedInRussian) {
    TKorvoServerFixture server;
    const ComPtr<TDbInfo> info = FixtureDbInfo(server);
    const std::string project = MakeFixtureProject(*info, "Генплан");
    const Lines answers = RunHost({
        "register\t" KORVO_MAPCTL_LIBRARY,
        "create",
        "put\tSpatialServer\t" + info->Server,
        "put\tSpatialDbID\t" + info->ID,
        "put\tSpatialLogonName\t" + std::string(kTestAdministratorName),
        "put\tDbActive\ttrue",
        "projects",
        "get\tKorvo.ActiveDb.Projects",
        "get\tSpatialServer.Name",
        "frobnicate\tx",
        "release",
    });
    const auto has = [&](const std::string& head) {
        return std::any_of(answers.begin(), answers.end(),
                           [&](const std::string& line) { return StartsWith(line, head); });
    };
    EXPECT_TRUE(has("project\t" + project + "\tГенплан\t")) << ::testing::PrintToString(answers);
    EXPECT_TRUE(has("ok\t1")) << ::testing::PrintToString(answers);
    EXPECT_TRUE(has("error\tнеизвестное имя «Projects»")) << ::testing::PrintToString(answers);
    EXPECT_TRUE(has("error\t«SpatialServer» — не объект")) << ::testing::PrintToString(answers);
    EXPECT_TRUE(has("error\tнеизвестная команда frobnicate")) << ::testing::PrintToString(answers);
    for (const std::string& line : answers) {
        if (StartsWith(line, "error\t")) {
            EXPECT_EQ(line.find(" is not "), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace korvo::test

#endif
