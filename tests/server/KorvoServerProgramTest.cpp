// The KorvoServer program as a user starts it: its files, its single copy per
// port, its ends (SIGTERM, SIGINT, a start failure) and its readiness notices.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/Sanitizers.h"
#include "remote/KorvoClient.h"
#include "server/KorvoServerObjects.h"
#include "server/KorvoServerProgram.h"
#include "server/ServerProgramRig.h"
#include "server/StoragesRig.h"
#include "support/KorvoServerFixture.h"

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

// A client of the program on this machine. The queue must be the calling thread's.
struct ProgramClient {
    ComPtr<IKorvoClient> Client;
    ComPtr<IKorvoServer> Root;

    explicit ProgramClient(int port) {
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, Client);
        Root = Client->CreateKorvoServer();
    }
    // The first database of the list, attached as its first user.
    ComPtr<IKorvoServerDb> AttachFirstDatabase() const {
        const Variant databases = Root->GetDatabases();
        const std::string dbId = databases.GetElementAt(0).GetElementAt(0).AsString();
        return Root->AttachDb(dbId, "Администратор", "");
    }
};

// Both signals end the server as the administration's Shutdown does. A
// display that cannot be reached leaves the server without a window, as no
// display does: it neither ends the program nor fails the start.
TEST(KorvoServerProgramTest, ATerminationSignalStopsTheServerWithExitZero) {
    struct Case {
        int Signal;
        std::vector<std::string> Environment;
    };
    for (const Case& c : {Case{SIGTERM, {}}, Case{SIGINT, {}}, Case{SIGTERM, {"DISPLAY=:4711"}}}) {
        SCOPED_TRACE(c.Signal);
        TempDir common;
        const THeldLoopbackPort held;
        const int port = held.Port();
        TServerProgramProcess server(common.Path(), {PortSwitch(port)}, {}, {}, c.Environment);
        ASSERT_TRUE(server.WaitFor("READY=1"));
        TMessageQueue queue;
        {
            const ProgramClient client(port);
            EXPECT_EQ(client.Root->GetVersion(), 5);
            server.Signal(c.Signal);
            EXPECT_TRUE(server.WaitFor("STOPPING=1"));
            EXPECT_EQ(server.WaitExit(), 0);
        }

        const fs::path folder = common.Path() / "Zendrax" / "Korvo";
        EXPECT_TRUE(fs::exists(folder / "KorvoServer.cfg"));
        const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
        ASSERT_EQ(lines.size(), 2u) << ReadFileBytes(folder / "KorvoServer.Err");
        EXPECT_EQ(lines[0], ServerStartedText);
        EXPECT_EQ(lines[1], ServerEndedText);
    }
}

// The fixtures' port: no other program can bind it on any local address
// while it is held (one bound on another address would keep the server from
// its wildcard bind), a connection is refused until the server listens, and
// the server listens on it, also once more after a restart.
TEST(KorvoServerProgramTest, AHeldPortIsNobodyElsesButTheServerListensOnIt) {
    const THeldLoopbackPort held;
    const auto bindsTo = [](const char* host, int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host, &address.sin_addr);
        const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return bound;
    };
    const char* const hosts[] = {"127.0.0.1", "127.0.0.2", "0.0.0.0"};
    for (const char* host : hosts)
        EXPECT_FALSE(bindsTo(host, held.Port())) << host;
    EXPECT_NE(THeldLoopbackPort().Port(), held.Port());
    EXPECT_LT(ConnectLoopback(held.Port()), 0);
    TempDir common;
    for (int run = 0; run < 2; ++run) {
        TServerProgramProcess server(common.Path(), {PortSwitch(held.Port())});
        ASSERT_TRUE(server.WaitFor("READY=1")) << run;
        const int fd = ConnectLoopback(held.Port());
        EXPECT_GE(fd, 0) << run;
        close(fd);
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitExit(), 0) << run;
    }
    for (const char* host : hosts)
        EXPECT_FALSE(bindsTo(host, held.Port())) << host;
}

// A fixture whose program cannot start says why: how the program ended and
// its error log (here another listener took the held port's loopback address).
TEST(KorvoServerProgramTest, AFixtureThatCannotStartSaysWhy) {
    TMessageQueue queue;
    TKorvoServerFixture fixture;
    fixture.Kill();
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(fixture.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    std::string why;
    try {
        fixture.Start();
    } catch (const std::runtime_error& error) {
        why = error.what();
    }
    close(other);
    EXPECT_NE(why.find("KorvoServer did not get ready on port " + std::to_string(fixture.Port()) +
                       ": ended with exit code 1; states sent: none; its error log:\n  " + ServerStartedText),
              std::string::npos)
        << why;
    EXPECT_NE(why.find("(Main)"), std::string::npos) << why;
}

TEST(KorvoServerProgramTest, ASecondCopyOnTheSamePortLogsAndLeavesTheFirstAlone) {
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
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
    const THeldLoopbackPort otherHeld;
    const int otherPort = otherHeld.Port();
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
    const THeldLoopbackPort held;
    const int port = held.Port();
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
    const THeldLoopbackPort held;
    const int port = held.Port();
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
#if defined(KORVO_ASAN)
    // The sanitizers test memory through a pipe of their own: out of
    // descriptors they report every object as invalid.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    // The server bounds its connections by the limit (two here); a limit its
    // own few descriptors (some 18) nearly fill still runs out with them.
    TServerProgramProcess server(common.Path(), {PortSwitch(port)}, {"prlimit", "--nofile=24:24", "--"});
    ASSERT_TRUE(server.WaitFor("READY=1"));
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) flood.push_back(fd);
    }
    // Every connection is either taken or closed by the server: reads end or wait.
    for (const int fd : flood)
        close(fd);
    // Connections still waiting from the flood may take the last descriptors
    // for a moment: a client that is turned away tries again.
    TMessageQueue queue;
    int32_t version = 0;
    for (int attempt = 0; attempt < 600 && version == 0; ++attempt) {
        try {
            const ProgramClient late(port);
            version = late.Root->GetVersion();
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(version, KorvoServerVersion);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(), 0);

    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    int failures = 0;
    for (const std::string& line : lines)
        failures += line.find("Too many open files") != std::string::npos ? 1 : 0;
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 2) << "one line a minute for the accept thread and one for the connection set-up";
}

TEST(KorvoServerProgramTest, TheAdministrationShutdownEndsTheProgramWithExitZero) {
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    TServerProgramProcess server(common.Path(), {PortSwitch(port)});
    ASSERT_TRUE(server.WaitFor("READY=1"));
    TMessageQueue queue;
    {
        const ProgramClient client(port);
        // Without an administration password a loopback client is the administrator.
        const ComPtr<IKorvoServerAdminObject> admin = client.Root->GetAdmin("");
        admin->Shutdown();
        EXPECT_EQ(server.WaitExit(), 0);
    }
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ServerEndedText);
}

// Every append the server acknowledged is in the database after the process
// was killed in the middle of a stream of appends and started again.
TEST(KorvoServerProgramTest, AcknowledgedAppendsSurviveAKill) {
    TempDir common;
    const std::string database = common / "Korvo.db";
    const THeldLoopbackPort held;
    const int port = held.Port();
    const std::vector<std::string> args{PortSwitch(port), "-default-database:" + database};
    TMessageQueue queue;
    std::vector<std::string> acknowledged;
    auto record = [](size_t i) { return TStorageRecordBytes().Text("P" + std::to_string(i), 129).Id("").Str(); };
    {
        TServerProgramProcess server(common.Path(), args);
        ASSERT_TRUE(server.WaitFor("READY=1"));
        const ProgramClient client(port);
        // The session stays attached: writes need a logged-on connection.
        const ComPtr<IKorvoServerDb> db = client.AttachFirstDatabase();
        const ComPtr<IKorvoServerObjectStorage> projects = db->GetStorage("Projects");
        std::thread killer;
        try {
            for (size_t i = 0; i < 100000; ++i) {
                acknowledged.push_back(projects->AppendData("", Bytes(record(i))));
                if (i == 50) killer = std::thread([&server] { server.Signal(SIGKILL); });
            }
        } catch (const std::exception&) {
            // The connection went with the process.
        }
        if (killer.joinable()) killer.join();
        EXPECT_EQ(server.WaitExit(), -1);
    }
    ASSERT_GT(acknowledged.size(), 50u);

    TServerProgramProcess again(common.Path(), args);
    ASSERT_TRUE(again.WaitFor("READY=1"));
    const ProgramClient client(port);
    const ComPtr<IKorvoServerObjectStorage> projects = client.AttachFirstDatabase()->GetStorage("Projects");
    for (size_t i = 0; i < acknowledged.size(); ++i) {
        const std::vector<uint8_t> data = projects->GetData(acknowledged[i]);
        ASSERT_EQ(std::string(data.begin(), data.end()), record(i)) << acknowledged[i];
    }
    again.Signal(SIGTERM);
    EXPECT_EQ(again.WaitExit(), 0);
}

} // namespace
} // namespace korvo::test

namespace korvo::test {
namespace {

// A request that raises is logged and the loop serves on until the quit.
TEST(HeadlessServerShellTest, ALoopExceptionIsLoggedAndTheLoopGoesOn) {
    TempDir dir;
    const std::string savedErrorLog = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    TMessageQueue queue;
    THeadlessServerShell shell(queue);
    bool after = false;
    queue.Post([] { throw Exception("сбой запроса"); });
    queue.Post([&] { after = true; });
    queue.Post([&] { shell.Quit(); });
    const ScopedEnv common("KORVO_COMMON_DATA", dir / "common");
    const ComPtr<TProgConfig> config(new TProgConfig(dir.Path().string(), "Zendrax", "Korvo", "KorvoServer", true));
    {
        TKorvoServer server(*config, &queue);
        shell.Run(server);
    }
    config->ReleaseLinks();
    ErrorLog().SetFileName(savedErrorLog);
    EXPECT_TRUE(after);
    EXPECT_NE(Cp1251ToUtf8(ReadFileBytes(dir / "errors.log")).find("сбой запроса (Application.OnException)"),
              std::string::npos);
}

} // namespace
} // namespace korvo::test
