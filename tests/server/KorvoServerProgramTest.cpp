// The KorvoServer program as a user starts it: its files, its single copy per
// port, its ends (SIGTERM, SIGINT, a start failure) and its readiness notices.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/KorvoServerProgram.h"
#include "server/ServerProgramRig.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

std::string PortSwitch(int port) {
    return "-port:" + std::to_string(port);
}

// A loopback TCP connection; -1 when refused.
int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Both signals end the server as the administration's Shutdown does.
TEST(KorvoServerProgramTest, ATerminationSignalStopsTheServerWithExitZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir common;
        const int port = FreeLoopbackPort();
        TServerProgramProcess server(common.Path(), {PortSwitch(port)});
        ASSERT_TRUE(server.WaitFor("READY=1"));
        const int client = ConnectLoopback(port);
        EXPECT_GE(client, 0);
        server.Signal(signal);
        EXPECT_TRUE(server.WaitFor("STOPPING=1"));
        EXPECT_EQ(server.WaitExit(), 0);
        if (client >= 0) close(client);

        const fs::path folder = common.Path() / "Zendrax" / "Korvo";
        EXPECT_TRUE(fs::exists(folder / "KorvoServer.cfg"));
        const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
        ASSERT_EQ(lines.size(), 2u) << ReadFileBytes(folder / "KorvoServer.Err");
        EXPECT_EQ(lines[0], ServerStartedText);
        EXPECT_EQ(lines[1], ServerEndedText);
    }
}

TEST(KorvoServerProgramTest, ASecondCopyOnTheSamePortLogsAndLeavesTheFirstAlone) {
    TempDir common;
    const int port = FreeLoopbackPort();
    TServerProgramProcess first(common.Path(), {PortSwitch(port)});
    ASSERT_TRUE(first.WaitFor("READY=1"));

    TServerProgramProcess second(common.Path(), {PortSwitch(port)});
    EXPECT_EQ(second.WaitExit(), 0);
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    const int secondStart = FindLogLine(lines, ServerStartedText, 1);
    ASSERT_GT(secondStart, 0);
    EXPECT_EQ(FindLogLine(lines, SecondServerCopyText, secondStart), secondStart + 1);
    EXPECT_EQ(FindLogLine(lines, ServerEndedText, secondStart), secondStart + 2);

    // Another port is another server.
    const int otherPort = FreeLoopbackPort();
    TServerProgramProcess third(common.Path(), {PortSwitch(otherPort)});
    ASSERT_TRUE(third.WaitFor("READY=1"));
    const int a = ConnectLoopback(port);
    const int b = ConnectLoopback(otherPort);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    close(a);
    close(b);

    first.Signal(SIGTERM);
    third.Signal(SIGTERM);
    EXPECT_EQ(first.WaitExit(), 0);
    EXPECT_EQ(third.WaitExit(), 0);
}

TEST(KorvoServerProgramTest, APortInUseIsAStartFailureWithExitOne) {
    TempDir common;
    const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(busy, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);

    TServerProgramProcess server(common.Path(), {PortSwitch(ntohs(address.sin_port))});
    EXPECT_FALSE(server.WaitFor("READY=1"));
    EXPECT_EQ(server.WaitExit(), 1);
    close(busy);
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), ServerStartedText);
    EXPECT_NE(FindLogLine(lines, "(Main)"), -1);
    EXPECT_EQ(lines.back(), ServerEndedText);
}

// "-ConfigFilePath:DIR" moves the configuration; its "log-file" moves the error log.
TEST(KorvoServerProgramTest, TheConfigurationFolderSwitchAndTheLogFileKey) {
    TempDir common;
    TempDir elsewhere;
    const std::string log = elsewhere / "server-errors.log";
    WriteFileBytes(elsewhere.Path() / "KorvoServer.cfg",
                   "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<config log-file=\"" + log + "\"/>\n");
    const int port = FreeLoopbackPort();
    TServerProgramProcess server(common.Path(), {PortSwitch(port), "-ConfigFilePath:" + elsewhere.Path().string()});
    ASSERT_TRUE(server.WaitFor("READY=1"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(), 0);
    EXPECT_FALSE(fs::exists(common.Path() / "Zendrax" / "Korvo" / "KorvoServer.cfg"));
    EXPECT_FALSE(fs::exists(common.Path() / "Zendrax" / "Korvo" / "KorvoServer.Err"));
    ASSERT_TRUE(fs::exists(log));
    EXPECT_NE(ReadFileBytes(log).find("\t\xC7\xE0\xEF\xF3\xF1\xEA \xF1\xE5\xF0\xE2\xE5\xF0\xE0\r\n"), std::string::npos)
        << "the start line in windows-1251";
}

TEST(KorvoServerProgramTest, AMalformedConfigurationIsLoggedAndTheDefaultsServe) {
    TempDir common;
    const fs::path folder = common.Path() / "Zendrax" / "Korvo";
    fs::create_directories(folder);
    WriteFileBytes(folder / "KorvoServer.cfg", "<config port=\"1\"><unclosed></config>");
    const int port = FreeLoopbackPort();
    TServerProgramProcess server(common.Path(), {PortSwitch(port)});
    ASSERT_TRUE(server.WaitFor("READY=1"));
    const int client = ConnectLoopback(port);
    EXPECT_GE(client, 0);
    if (client >= 0) close(client);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(), 0);
    EXPECT_NE(FindLogLine(ServerErrorLogLines(common.Path()), "ProgConfig: "), -1);
}

// Out of descriptors, the server neither spins nor stops taking connections:
// once the flood has gone a client is served again.
TEST(KorvoServerProgramTest, RunningOutOfDescriptorsIsLoggedAndOutlived) {
    TempDir common;
    const int port = FreeLoopbackPort();
    TServerProgramProcess server(common.Path(), {PortSwitch(port)}, {"prlimit", "--nofile=64:64", "--"});
    ASSERT_TRUE(server.WaitFor("READY=1"));
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) flood.push_back(fd);
    }
    // Every connection is either taken or closed by the server: reads end or wait.
    for (const int fd : flood)
        close(fd);
    const int late = ConnectLoopback(port);
    ASSERT_GE(late, 0);
    close(late);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(), 0);

    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    int failures = 0;
    for (const std::string& line : lines)
        failures += line.find("Too many open files") != std::string::npos ? 1 : 0;
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 2) << "one line a minute for the accept thread and one for the connection set-up";
}

} // namespace
} // namespace korvo::test
