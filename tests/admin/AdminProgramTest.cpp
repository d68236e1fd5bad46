// The built KorvoServerAdmin started offscreen: connected to a started
// KorvoServer by its command line and ended by SIGTERM with exit code 0; an
// error it showed is in its error log.
#include <gtest/gtest.h>

#include <signal.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/CodePages.h"
#include "server/ServerProgramRig.h"
#include "support/HelpPages.h"
#include "support/KorvoServerFixture.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::TKorvoServerFixture;
using test::TServerProgramProcess;

constexpr int AdminProgramWaitMs = 60000;

std::string AdminProgramFileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return Cp1251ToUtf8(text.str());
}

// The program with its configuration and home in folder.
class AdminProgramTest : public ::testing::Test {
protected:
    std::unique_ptr<TServerProgramProcess> Start(const std::string& host) {
        return std::make_unique<TServerProgramProcess>(
            folder.Path() / "common",
            std::vector<std::string>{host, "-ConfigFilePath:" + folder.Path().string()},
            std::vector<std::string>{}, KORVO_ADMIN_PROGRAM,
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "HOME=" + folder.Path().string(),
                                     "XDG_DATA_HOME=" + (folder.Path() / "data").string()});
    }

    const test::TempDir folder;
};

TEST_F(AdminProgramTest, ConnectsByItsParameterAndEndsOnSigtermOrSigint) {
    const TKorvoServerFixture fixture;
    const std::string host = "localhost:" + std::to_string(fixture.Port());
    for (const int signal : {SIGTERM, SIGINT}) {
        const fs::path config = folder.Path() / "KorvoServerAdmin.cfg";
        fs::remove(config);
        const auto program = Start(host);
        // A successful connection puts the host into the program's recent hosts.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return AdminProgramFileText(config).find("\"" + host + "\"") != std::string::npos; },
            AdminProgramWaitMs))
            << signal;
        program->Signal(signal);
        EXPECT_EQ(program->WaitExit(), 0) << signal;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "KorvoServerAdmin.Err"));
}

TEST_F(AdminProgramTest, AShownErrorIsLogged) {
    const test::THeldLoopbackPort closed;
    const std::string host = "localhost:" + std::to_string(closed.Port());
    const auto program = Start(host);
    const fs::path log = folder.Path() / "KorvoServerAdmin.Err";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !AdminProgramFileText(log).empty(); }, AdminProgramWaitMs));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(), 0);
    const std::string text = AdminProgramFileText(log);
    // The refused connection's message, as the box showed it.
    EXPECT_NE(text.find("Отказано в соединении"), std::string::npos) << text;
}

TEST(AdminHelpTest, TheHelpPagesLieBesideTheProgramAndLinkOnlyToEachOther) {
    const std::string folder = HelpFolderOf(std::string(KORVO_ADMIN_PROGRAM) + ".CHM");
    EXPECT_EQ(test::HelpFolderFaults(folder, {"index.html", "connect.html", "databases.html", "connections.html",
                                              "server.html"}),
              std::vector<std::string>{});
}

} // namespace
} // namespace korvo
