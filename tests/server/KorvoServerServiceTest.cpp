// KorvoSrv as the service manager meets it: readiness and stopping notices,
// the indicator's datagrams, the single copy per port, the administration's
// Shutdown, the unit that --install writes and --uninstall removes, and that
// unit run by the user's own systemd where one answers.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "remote/KorvoClient.h"
#include "server/KorvoServerProgram.h"
#include "server/ServerProgramRig.h"
#include "service/KorvoServerService.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

std::string ServicePortSwitch(int port) {
    return "-port:" + std::to_string(port);
}

// The service program on a port with its common data folder.
struct ServiceProcess : TServerProgramProcess {
    // The empty third argument is where the other test file passes a command prefix such as
    // prlimit. The fourth puts KORVO_SERVICE_PROGRAM in place of the default program, so the
    // waiting, signalling and exit handling are inherited unchanged.
    ServiceProcess(const fs::path& common, std::vector<std::string> args)
        : TServerProgramProcess(common, std::move(args), {}, KORVO_SERVICE_PROGRAM) {}
};

// A listener on the indicator's abstract name that collects the states.
class FakeServerIndicator {
public:
    // Binds to an abstract socket name, so no file appears on disk. It has to run before the
    // service starts, because a datagram sent while nobody is bound is lost.
    FakeServerIndicator() {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The first character of ServerIndicatorSocket is dropped. The zero byte that marks an
        // abstract name comes from the zero-initialized sun_path[0], and the copy starts at index
        // 1.
        const std::string name = std::string(ServerIndicatorSocket).substr(1);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // In an abstract name every byte inside the given length counts. The length therefore
        // covers the leading zero and the name and stops there; with sizeof address the trailing
        // zeros would make it a different name.
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                      socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
        // Each datagram carries its sender's pid: other runs on the machine may send too.
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    }
    // Closing the descriptor also frees the abstract name, so another indicator can bind it later.
    ~FakeServerIndicator() { close(fd_); }
    // False when the name could not be bound, for instance because another process holds it. The
    // test asserts this first, as States would then find nothing.
    bool Bound() const { return bound_; }
    // The states sender sent so far; a datagram of another shape fails the test.
    std::vector<int32_t> States(pid_t sender) {
        std::vector<int32_t> states;
        // The zero timeout drains what is already queued and never waits. Call it after the sender
        // has exited, or late states are missed. Datagrams read here are gone, so a second call
        // returns just the newer ones.
        for (pollfd waiting{fd_, POLLIN, 0}; poll(&waiting, 1, 0) > 0; waiting.revents = 0) {
            char buffer[256];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            // The buffer is much larger than the expected 34 bytes, so an overlong datagram shows
            // up as a wrong size instead of being cut to a matching one.
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t received = recvmsg(fd_, &message, 0);
            const cmsghdr* const header = CMSG_FIRSTHDR(&message);
            ucred from{};
            // Without a credentials header the pid stays 0, which matches no started process, so
            // the datagram is skipped by the next check.
            if (header && header->cmsg_type == SCM_CREDENTIALS) std::memcpy(&from, CMSG_DATA(header), sizeof from);
            if (from.pid != sender) continue;
            const std::string bytes(buffer, received > 0 ? size_t(received) : 0);
            const std::string name = "MSG:Korvo.Server.Indicator";
            // The layout is 26 bytes of name, 4 of state and 4 zero bytes, 34 in all.
            EXPECT_EQ(bytes.size(), name.size() + 8);
            EXPECT_EQ(bytes.substr(0, name.size()), name);
            // The EXPECT above does not stop the function. This check keeps the substr and the
            // indexing below within the received bytes.
            if (bytes.size() != name.size() + 8) continue;
            EXPECT_EQ(bytes.substr(name.size() + 4), std::string(4, '\0'));
            uint32_t state = 0;
            // Assembles the state from its lowest byte up, whatever the byte order of the machine:
            // 04 03 02 01 gives 0x01020304.
            for (size_t i = 0; i < 4; ++i)
                state |= uint32_t(uint8_t(bytes[name.size() + i])) << (8 * i);
            states.push_back(int32_t(state));
        }
        return states;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(KorvoServerServiceTest, TheIndicatorDatagramHasTheNameThenStateAndZeroLittleEndian) {
    const std::string name = "MSG:Korvo.Server.Indicator";
    EXPECT_EQ(name.size(), 26u);
    // The explicit length of 8 is needed because the literal contains zero bytes; without it the
    // string would end after \x01.
    EXPECT_EQ(ServerIndicatorDatagram(1), name + std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(ServerIndicatorDatagram(0), name + std::string(8, '\0'));
    // Four different bytes make the order visible, which the states 0 and 1 alone would show less
    // fully.
    EXPECT_EQ(ServerIndicatorDatagram(0x01020304), name + std::string("\x04\x03\x02\x01\0\0\0\0", 8));
}

// READY=1 once the port answers, STOPPING=1 after SIGTERM, exit 0; the
// indicator hears 1 twice (main block, start handler) and 0 twice (stop
// handler, main block).
TEST(KorvoServerServiceTest, ASignalStopsTheServiceAndTheIndicatorHearsEveryState) {
    // Bound before the service is started, so that the first state it sends has a receiver.
    FakeServerIndicator indicator;
    ASSERT_TRUE(indicator.Bound());
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    ServiceProcess service(common.Path(), {ServicePortSwitch(port)});
    ASSERT_TRUE(service.WaitFor("READY=1"));
    {
        // The client is declared after the queue and so goes first. Both are gone before the
        // signal is sent.
        TMessageQueue queue;
        ComPtr<IKorvoClient> client;
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, client);
        EXPECT_EQ(client->CreateKorvoServer()->GetVersion(), 5);
    }
    service.Signal(SIGTERM);
    EXPECT_TRUE(service.WaitFor("STOPPING=1"));
    EXPECT_EQ(service.WaitExit(), 0);
    // Read after WaitExit, when the process can send nothing more. Filtering by pid keeps the
    // states of other running copies out of the list.
    EXPECT_EQ(indicator.States(service.Pid()), (std::vector<int32_t>{1, 1, 0, 0}));

    const fs::path folder = common.Path() / "Zendrax" / "Korvo";
    EXPECT_TRUE(fs::exists(folder / "KorvoServer.cfg"));
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    // Exactly two lines: an error logged anywhere between start and end would make a third and
    // fail here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front(), ServerStartedText);
    EXPECT_EQ(lines.back(), ServerEndedText);
}

TEST(KorvoServerServiceTest, ASecondCopyOnTheSamePortLogsAndEndsWithoutReadiness) {
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    ServiceProcess first(common.Path(), {ServicePortSwitch(port)});
    ASSERT_TRUE(first.WaitFor("READY=1"));
    {
        // It shares the first copy's data folder as well as its port, so both write to the one log
        // read below.
        ServiceProcess second(common.Path(), {ServicePortSwitch(port)});
        EXPECT_FALSE(second.WaitFor("READY=1"));
        // A second copy counts as a normal end, not a failure, hence exit code 0 without READY=1.
        EXPECT_EQ(second.WaitExit(), 0);
    }
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    EXPECT_GE(FindLogLine(lines, SecondServerCopyText), 0);
    {
        TMessageQueue queue;
        ComPtr<IKorvoClient> client;
        // Connects after the second copy has ended, to show that the first still serves the port.
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, client);
        EXPECT_EQ(client->CreateKorvoServer()->GetVersion(), 5);
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitExit(), 0);
}

TEST(KorvoServerServiceTest, TheAdministrationShutdownStopsTheService) {
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    ServiceProcess service(common.Path(), {ServicePortSwitch(port)});
    ASSERT_TRUE(service.WaitFor("READY=1"));
    {
        TMessageQueue queue;
        ComPtr<IKorvoClient> client;
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, client);
        // Without an administration password a loopback client is the administrator.
        client->CreateKorvoServer()->GetAdmin("")->Shutdown();
        // Waited for while the client is still connected: an open connection must not hold up the
        // shutdown.
        EXPECT_TRUE(service.WaitFor("STOPPING=1"));
        EXPECT_EQ(service.WaitExit(), 0);
    }
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ServerEndedText);
}

TEST(KorvoServerServiceTest, InstallWritesTheUnitWithoutStartingAndUninstallRemovesIt) {
    TempDir common;
    TempDir units;
    // Stays in force until the end of the test, since both the install and the uninstall run need
    // the same unit folder.
    const ScopedEnv unitFolder("KORVO_SYSTEMD_UNIT_DIR", units.Path().string());
    const fs::path unit = units.Path() / "KorvoServerService.service";
    {
        // The temporary port holder is gone once this statement ends, which is enough because
        // nothing is going to listen. The expected text below has no port, so the switch is not
        // carried into the unit.
        ServiceProcess install(common.Path(), {"--install", ServicePortSwitch(THeldLoopbackPort().Port())});
        EXPECT_FALSE(install.WaitFor("READY=1"));
        EXPECT_EQ(install.WaitExit(), 0);
    }
    // Compared byte for byte, so a change to the unit text has to be made here too.
    // StateDirectory=korvo makes systemd provide /var/lib/korvo for a system unit, the same folder
    // that KORVO_COMMON_DATA names.
    const std::string expected = "[Unit]\n"
                                 "Description=Сервер данных Korvo\n"
                                 "\n"
                                 "[Service]\n"
                                 "Type=notify\n"
                                 "ExecStart=" +
                                 fs::canonical(KORVO_SERVICE_PROGRAM).string() +
                                 "\n"
                                 "DynamicUser=yes\n"
                                 "StateDirectory=korvo\n"
                                 "Environment=KORVO_COMMON_DATA=/var/lib/korvo\n"
                                 "KillSignal=SIGTERM\n";
    EXPECT_EQ(ReadFileBytes(unit), expected);
    EXPECT_EQ(fs::status(unit).permissions(), fs::perms(0644));
    // One entry means that no temporary file or second unit was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(units.Path()), fs::directory_iterator()), 1);
    // Neither the configuration nor the logs were touched.
    EXPECT_FALSE(fs::exists(common.Path() / "Zendrax"));

    ServiceProcess uninstall(common.Path(), {"--uninstall"});
    EXPECT_EQ(uninstall.WaitExit(), 0);
    EXPECT_FALSE(fs::exists(unit));
}

TEST(KorvoServerServiceTest, BadSwitchesAndAnUnwritableUnitFolderFailCleanly) {
    TempDir common;
    TempDir units;
    // A regular file where a folder is expected fails for root too, which a folder without write
    // permission would not.
    const fs::path notAFolder = units.Path() / "file";
    WriteFileBytes(notAFolder, "x");
    const ScopedEnv unitFolder("KORVO_SYSTEMD_UNIT_DIR", notAFolder.string());
    // Exit code 2 stands for switches that are unknown or contradict each other, 1 for a valid
    // request that failed.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--start"}, 2},
        {{"--install", "--uninstall"}, 2},
        {{"--install"}, 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.args.front());
        ServiceProcess service(common.Path(), each.args);
        EXPECT_EQ(service.WaitExit(), each.exitCode);
    }
    // The one entry is the plain file made above.
    EXPECT_EQ(std::distance(fs::directory_iterator(units.Path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(common.Path() / "Zendrax"));
}

// Runs command through the shell; its output (with errors) and exit status.
struct TCommandResult {
    // Stays -1 when the shell could not be started, and is also -1 when the command did not exit
    // by itself.
    int Status = -1;
    std::string Output;
};
// The redirection is appended to the text, so in a command list joined by semicolons it would
// cover just the last command.
TCommandResult RunCommand(const std::string& command) {
    TCommandResult result;
    FILE* const pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    // Reads to the end of the output before pclose, so a command with much output is not stuck on
    // a full pipe.
    for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Output.append(buffer, read);
    const int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The unit --install writes, in the user manager's runtime unit folder, with a
// drop-in that runs it as the user on a free port with a temporary common
// data folder (a user manager has no dynamic users); removed at the end.
class UserServiceUnit {
public:
    // The environment variable is needed for the install run. WaitExit has to come before the unit
    // is read, as the file is written by the other process.
    UserServiceUnit(const fs::path& folder, const fs::path& common, int port)
        : unit_(folder / "KorvoServerService.service"), dropIn_(folder / "KorvoServerService.service.d") {
        fs::create_directories(folder);
        const ScopedEnv unitFolder("KORVO_SYSTEMD_UNIT_DIR", folder.string());
        ServiceProcess install(common, {"--install"});
        installed_ = install.WaitExit() == 0;
        const std::string text = ReadFileBytes(unit_);
        const size_t start = text.find("\nExecStart=");
        // Leaves without a drop-in when there is no usable unit. The constructor still completes,
        // so the destructor cleans up.
        if (!installed_ || start == std::string::npos) return;
        // Takes the whole line without its newlines, so the quoting chosen by --install is reused
        // unchanged.
        const std::string exec = text.substr(start + 1, text.find('\n', start + 1) - start - 1);
        fs::create_directories(dropIn_);
        // An empty ExecStart= clears the command inherited from the unit; without it the drop-in
        // would add a second one, which systemd refuses for Type=notify. The empty StateDirectory=
        // clears that setting likewise, and the later KORVO_COMMON_DATA replaces the earlier
        // value.
        WriteFileBytes(dropIn_ / "test.conf", "[Service]\nDynamicUser=no\nStateDirectory=\n"
                                               "Environment=KORVO_COMMON_DATA=" + common.string() +
                                                   "\nExecStart=\n" + exec + " " + ServicePortSwitch(port) + "\n");
        // The manager reads unit files on reload, so the new unit and drop-in would otherwise go
        // unnoticed.
        RunCommand("systemctl --user daemon-reload");
    }
    // Stops the service while its unit still exists, then removes the files and reloads so that
    // the manager forgets them. The error code overloads keep a missing file from throwing out of
    // the destructor.
    ~UserServiceUnit() {
        RunCommand("systemctl --user stop KorvoServerService");
        std::error_code ignored;
        fs::remove(unit_, ignored);
        fs::remove_all(dropIn_, ignored);
        RunCommand("systemctl --user daemon-reload");
    }
    bool Installed() const { return installed_; }

private:
    fs::path unit_, dropIn_;
    bool installed_ = false;
};

// Where "systemd-run --user" answers: the installed unit starts (Type=notify
// waits for READY=1), serves a client, and SIGTERM from "systemctl stop"
// ends it with exit code 0 and the start and end lines in its log.
// Elsewhere it is skipped, and the reason is printed.
TEST(KorvoSrvSystemdTest, TheInstalledUnitRunsUnderTheUsersServiceManager) {
    // Runs "true" as a transient unit: --wait passes on its exit status and --collect unloads it
    // even after a failure.
    const TCommandResult probe = RunCommand("systemd-run --user --quiet --wait --collect true");
    const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (probe.Status != 0 || !runtime || !*runtime) {
        const std::string reason = "KorvoSrvSystemdTest skipped: \"systemd-run --user\" is not available here (" +
                                   (probe.Status != 0 ? probe.Output.substr(0, probe.Output.find('\n'))
                                                      : std::string("no XDG_RUNTIME_DIR")) + ")";
        std::cout << reason << std::endl;
        GTEST_SKIP() << reason;
    }
    // Declared before the unit and so destroyed after it: the service is stopped before its data
    // folder and port are given up.
    TempDir common;
    const THeldLoopbackPort held;
    const int port = held.Port();
    const UserServiceUnit unit(fs::path(runtime) / "systemd" / "user", common.Path(), port);
    ASSERT_TRUE(unit.Installed());
    const TCommandResult started = RunCommand("systemctl --user start KorvoServerService");
    ASSERT_EQ(started.Status, 0) << started.Output;
    {
        TMessageQueue queue;
        ComPtr<IKorvoClient> client;
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, client);
        EXPECT_EQ(client->CreateKorvoServer()->GetVersion(), 5);
    }
    const TCommandResult stopped = RunCommand("systemctl --user stop KorvoServerService");
    EXPECT_EQ(stopped.Status, 0) << stopped.Output;
    // Asked after the stop: the manager still knows the unit because its file is removed only by
    // the destructor.
    const TCommandResult shown =
        RunCommand("systemctl --user show -p ExecMainCode -p ExecMainStatus -p Result KorvoServerService");
    EXPECT_NE(shown.Output.find("ExecMainStatus=0"), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("Result=success"), std::string::npos) << shown.Output;
    const std::vector<std::string> lines = ServerErrorLogLines(common.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), ServerStartedText);
    EXPECT_EQ(lines.back(), ServerEndedText);
}

TEST(KorvoServerServiceTest, UnitPathsWithBlanksAndSpecifiersAreQuoted) {
    // Checks the text alone, with nothing installed. The blanks call for quotes, and % is doubled
    // because systemd expands specifiers in ExecStart.
    const std::string text = KorvoServiceUnitText("/opt/my korvo/100%/KorvoSrv");
    EXPECT_NE(text.find("\nExecStart=\"/opt/my korvo/100%%/KorvoSrv\"\n"), std::string::npos) << text;
}

} // namespace
} // namespace korvo::test
