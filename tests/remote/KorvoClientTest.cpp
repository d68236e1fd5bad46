// Connecting through CreateKorvoClient: which hosts count as local, the
// retries after a local start (with a fake clock and starter), and a real
// start of a stand-in KorvoServer program that outlives its client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ScriptedServer.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoClient.h"
#include "remote/WsaUtils.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;

// The table pins down the matching rule: a host of blanks only and a padded "localhost" count as
// local, but another letter case, an added port or a padded address does not.
TEST(IsLocalHost, Table) {
    const struct {
        const char* Host;
        bool Local;
    } cases[]{
        {"", true},           {"  ", true},           {" localhost ", true},   {"localhost", true},
        {"127.0.0.1", true},  {"LOCALHOST", false},   {"localhost:3061", false}, {" 127.0.0.1", false},
        {"server", false},    {"127.0.0.2", false},
    };
    // The host is streamed in quotes so that a failing row with blanks or an empty string can
    // still be told apart in the output.
    for (const auto& c : cases)
        EXPECT_EQ(IsLocalHost(c.Host), c.Local) << '"' << c.Host << '"';
}

// A loopback port that refuses connections until Listen; then it serves one
// connection by reading until the client closes (or, after ListenFull, none).
class LateListener {
public:
    // Port 0 in the zeroed address makes the system pick a free port, and getsockname reads back
    // which one. The socket is bound but not listening, so a connect to it is refused until Listen
    // runs, while the number stays reserved for this object.
    LateListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // The join comes before the closes because the thread still uses fd_. It returns only when the
    // client has closed its end or the poll ran out, so a test must let go of its client before
    // the listener is destroyed.
    ~LateListener() {
        if (thread_.joinable()) thread_.join();
        if (filler_ >= 0) close(filler_);
        close(fd_);
    }
    LateListener(const LateListener&) = delete;
    LateListener& operator=(const LateListener&) = delete;

    int Port() const { return port_; }
    void Listen() {
        ASSERT_EQ(listen(fd_, 1), 0);
        thread_ = std::thread([this] {
            // The wait is limited to 10 seconds: if no client ever connects, the thread ends by
            // itself and the destructor's join does not hang.
            pollfd waiting{fd_, POLLIN, 0};
            if (poll(&waiting, 1, 10000) != 1) return;
            const int connection = accept(fd_, nullptr, nullptr);
            char buffer[256];
            // The received bytes are dropped and nothing is answered; read returns 0 once the
            // client closes, or a negative value on an error, and both end the loop.
            while (read(connection, buffer, sizeof buffer) > 0) {
            }
            close(connection);
        });
    }

    // Listens with a full accept queue instead: the system drops every
    // further connect request unanswered, as a host that never answers does.
    void ListenFull() {
        // A backlog of 0 still leaves room for one completed connection on Linux. The filler takes
        // that place and is never accepted, so it has to stay open in filler_ for as long as the
        // queue must be full.
        ASSERT_EQ(listen(fd_, 0), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port_));
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "filler";
    }

private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class KorvoClientConnect : public ::testing::Test {
protected:
    TMessageQueue queue_;
};

TEST_F(KorvoClientConnect, NegativeKeepAliveRaisesBeforeAnyAttemptWithTheClientHandedOut) {
    // Each pair makes just one of the two values negative, the keep-alive time first and the
    // interval second, so a check of only one of them would fail the test.
    for (const auto& [time, interval] : {std::pair{-1, 0}, std::pair{0, -1}}) {
        LateListener server;
        int starts = 0;
        TConnectHooks hooks;
        // The comma operator counts the call and then answers true. The host is local, auto start
        // is on and the port refuses connections, so an attempt to connect would be followed by a
        // start; a count of 0 shows that none was made.
        hooks.StartServer = [&] { return ++starts, true; };
        ComPtr<IKorvoClient> client;
        EXPECT_THROW(CreateKorvoClient("127.0.0.1", server.Port(), {}, true, time, interval, true, client, hooks),
                     ERangeError);
        // The client is an out parameter that is already set when the exception leaves the call.
        EXPECT_TRUE(client);
        EXPECT_EQ(starts, 0);
    }
}

TEST_F(KorvoClientConnect, RetriesAfterALocalStart) {
    enum class TEnd { Raises, Connects };
    const struct {
        const char* Name;
        const char* Host;
        bool AutoStart;
        bool StartAnswer;
        // Number of the sleep during which the port begins to listen. With 3, the first attempt
        // and those after sleeps 1 and 2 are refused, and the one after sleep 3 connects.
        int ListenAtSleep; // 0: never
        int Starts;
        int Sleeps;
        TEnd End;
    } cases[]{
        {"no auto start", "127.0.0.1", false, true, 1, 0, 0, TEnd::Raises},
        {"remote host", "127.0.0.2", true, true, 1, 0, 0, TEnd::Raises},
        {"start refused", "", true, false, 1, 1, 0, TEnd::Raises},
        {"answers at the third retry", "localhost", true, true, 3, 1, 3, TEnd::Connects},
        // 100 ms of fake time a sleep: the deadline is passed after the 101st.
        {"never answers", "127.0.0.1", true, true, 0, 1, 101, TEnd::Raises},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LateListener server;
        // The fake clock starts at zero and moves only in the Sleep hook, so the whole retry
        // period passes without real waiting.
        std::chrono::steady_clock::time_point now{};
        int starts = 0, sleeps = 0;
        TConnectHooks hooks;
        hooks.Now = [&] { return now; };
        hooks.Sleep = [&](std::chrono::milliseconds step) {
            EXPECT_EQ(step, 100ms);
            now += step;
            // Listening starts inside the sleep, so the very next attempt already finds the port
            // open. A ListenAtSleep of 0 never matches, because the counter is raised before the
            // comparison.
            if (++sleeps == c.ListenAtSleep) server.Listen();
        };
        hooks.StartServer = [&] { return ++starts, c.StartAnswer; };
        // Declared after the listener and therefore destroyed before it: the connection closes,
        // the listener's read loop ends, and its destructor can join the thread.
        ComPtr<IKorvoClient> client;
        // The macros run the same call; only the expected ending differs. The catch is on the base
        // Exception, as the rows do not tell the kinds of failure apart.
        if (c.End == TEnd::Raises)
            EXPECT_THROW(CreateKorvoClient(c.Host, server.Port(), {}, false, 0, 0, c.AutoStart, client, hooks),
                         Exception);
        else
            EXPECT_NO_THROW(CreateKorvoClient(c.Host, server.Port(), {}, false, 0, 0, c.AutoStart, client, hooks));
        EXPECT_TRUE(client);
        EXPECT_EQ(starts, c.Starts);
        // The exact count also shows that no sleep takes place when the start was not tried or was
        // refused.
        EXPECT_EQ(sleeps, c.Sleeps);
    }
}

// Restores the program's connect time-out.
class ScopedConnectTimeout {
public:
    // The old value is read in the initializer, before the body replaces it; the other way round
    // the destructor would restore the new value.
    explicit ScopedConnectTimeout(std::chrono::milliseconds timeout) : previous_(ClientConnectTimeout()) {
        SetClientConnectTimeout(timeout);
    }
    ~ScopedConnectTimeout() { SetClientConnectTimeout(previous_); }
    ScopedConnectTimeout(const ScopedConnectTimeout&) = delete;
    ScopedConnectTimeout& operator=(const ScopedConnectTimeout&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// A server that never answers ends the connect at the program's time-out
// with the connection error, not at the system's own after minutes.
TEST_F(KorvoClientConnect, AServerThatNeverAnswersEndsAtTheConnectTimeout) {
    // Checked before the override below, so it also notices another test that left a changed
    // time-out behind.
    EXPECT_EQ(ClientConnectTimeout(), DefaultConnectTimeout);
    EXPECT_EQ(DefaultConnectTimeout, 5000ms);
    LateListener server;
    server.ListenFull();
    // Shortens the wait from the default 5000 ms to 200 ms for this scope, also when an assertion
    // or an exception leaves it early.
    const ScopedConnectTimeout timeout(200ms);
    ComPtr<IKorvoClient> client;
    try {
        CreateKorvoClient("127.0.0.1", server.Port(), {}, false, 0, 0, false, client);
        // Reached only if the call returns normally. The catch takes EWSA alone, so another
        // exception type fails the test as well.
        ADD_FAILURE() << "connected to a full queue";
    } catch (const EWSA& error) {
        EXPECT_EQ(error.ErrorCode(), WSAETIMEDOUT);
    }
}

// The root object holds the connection once the client reference is gone.
TEST_F(KorvoClientConnect, ConnectKorvoServerGivesTheRootObject) {
    std::vector<test::RawPacket> seen;
    test::ScriptedServer server([&](test::ScriptedServer& s) {
        // The first answer is the number of the root object, 2, and the second is the version, 5.
        // Each goes out as a packet of kind 3 with the data and one of kind 4 that ends the
        // answer, both under the sequence number of their request.
        for (const std::string& answer : {test::Int32Bytes(2), test::Int32Bytes(5)}) {
            seen.push_back(s.ReadPacket());
            s.Send(3, seen.back().Sequence, answer);
            s.Send(4, seen.back().Sequence);
        }
        seen.push_back(s.ReadPacket()); // the release, not answered
        s.WaitForPeerClose();
        s.Close();
    });
    TConnectHooks hooks;
    // The server is already listening, so a start would be a mistake; the hook records a failure
    // if it is called.
    hooks.StartServer = [] { return ADD_FAILURE(), false; };
    ComPtr<IKorvoServer> root = ConnectKorvoServer("127.0.0.1", server.Port(), {}, false, 0, 0, hooks);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetVersion(), 5);
    // Dropping the last reference sends the release request and lets the connection close, which
    // the script waits for. Without it the Join below would not see the script end.
    root = nullptr;
    EXPECT_EQ(server.Join(), "");
    ASSERT_EQ(seen.size(), 3u);
    // The root object is asked for with receiver 0 and command -1, its name being the body. The
    // answer 2 then becomes the receiver of the calls that follow.
    EXPECT_EQ(seen[0].Receiver, 0);
    EXPECT_EQ(seen[0].Command, -1);
    EXPECT_EQ(seen[0].Body, "KorvoServer");
    EXPECT_EQ(seen[1].Receiver, 2);
    EXPECT_EQ(seen[1].Command, 1);
    EXPECT_EQ(seen[2].Receiver, 2);
    // Command -1 on an existing object number is its release.
    EXPECT_EQ(seen[2].Command, -1);
}

// The directory is empty, so there is no program to run. Both ways of starting report the failure
// by returning false, without an exception.
TEST(LocalServerStart, MissingProgramOrServiceAnswersFalse) {
    test::TempDir dir;
    EXPECT_FALSE(StartLocalServerProgram(dir.Path().string()));
    EXPECT_FALSE(StartLocalServerService());
}

// The probe never listens, so its destructor has no thread to join and just closes the socket. The
// port is then free again for the server program to bind.
int FreePort() {
    LateListener probe;
    return probe.Port();
}

bool ProcessExists(pid_t pid) {
    // Signal 0 only checks for the process. An error other than ESRCH, such as EPERM, still means
    // that it exists; a zombie counts as existing too, which is why ProcessState is needed beside
    // this.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may hold blanks or a ')' itself, so the last ')'
    // is searched. In "12 (a) b) S 1" the state 'S' is two characters after it; an unreadable or
    // short file gives '?'.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

TEST_F(KorvoClientConnect, StartsTheServerProgramWhichOutlivesTheClient) {
    test::TempDir dir;
    std::filesystem::create_symlink(KORVO_TEST_FAKE_SERVER, dir.Path() / "KorvoServer");
    const int port = FreePort();
    // Both variables are set before the connect below, since the program is started from within
    // that call.
    const test::ScopedEnv portVariable("KORVO_TEST_PORT", std::to_string(port));
    const test::ScopedEnv pidVariable("KORVO_TEST_PIDFILE", dir / "pid");

    int starts = 0;
    TConnectHooks hooks;
    hooks.StartServer = [&] { return ++starts, StartLocalServerProgram(dir.Path().string()); };
    ComPtr<IKorvoClient> client;
    ASSERT_NO_THROW(CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, true, client, hooks));
    EXPECT_EQ(starts, 1);
    // The client goes first, so the checks that follow look at a server with no client left.
    client = nullptr;

    // Ready means the pid file was written before.
    pid_t pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessExists(pid));
    // A zombie would still pass the check above, as its process entry remains until it is reaped.
    EXPECT_NE(ProcessState(pid), 'Z');
    // A session id equal to its own pid means the server leads a session of its own and is not
    // tied to that of the test.
    EXPECT_EQ(getsid(pid), pid);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The detached waiter reaps it: the process disappears instead of staying a zombie.
    for (int i = 0; i < 1000 && ProcessExists(pid); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ProcessExists(pid));
}

} // namespace
} // namespace korvo
