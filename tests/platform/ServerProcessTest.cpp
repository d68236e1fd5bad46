// The process pieces of the server program: the instance name held per
// port, the readiness datagram and the termination signals.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Processes.h"
#include "platform/ProgStartSync.h"
#include "platform/ServiceNotify.h"
#include "platform/TerminationSignals.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

std::string UniqueInstanceName(const char* what) {
    return std::string("Korvo.Test.") + what + "." + std::to_string(getpid());
}

TEST(InstanceNameTest, OneHolderPerNameUntilItGoes) {
    const std::string name = UniqueInstanceName("Mutex3060");
    {
        const TInstanceName first(name);
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(first.Error(), 0);
        const TInstanceName second(name);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Error(), EADDRINUSE);
        const TInstanceName other(name + "1");
        EXPECT_TRUE(other.Held());
    }
    const TInstanceName again(name);
    EXPECT_TRUE(again.Held());
}

TEST(InstanceNameTest, ANameTooLongForTheSocketIsAnErrorNotAHold) {
    const TInstanceName tooLong(std::string(200, 'x'));
    EXPECT_FALSE(tooLong.Held());
    EXPECT_EQ(tooLong.Error(), ENAMETOOLONG);
}

// A datagram socket bound to an abstract name or a path, read by the test.
class NotifyReceiver {
public:
    explicit NotifyReceiver(const std::string& name) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    }
    ~NotifyReceiver() { close(fd_); }
    bool Bound() const { return bound_; }
    std::string Receive() const {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 10000) <= 0) return "(nothing)";
        char buffer[256];
        const ssize_t received = recv(fd_, buffer, sizeof buffer, 0);
        return std::string(buffer, received > 0 ? size_t(received) : 0);
    }

private:
    int fd_;
    bool bound_ = false;
};

TEST(ServiceNotifyTest, TheStateGoesToTheAbstractNameOrThePathNamed) {
    TempDir folder;
    for (const std::string& name : {"@" + UniqueInstanceName("notify"), folder / "notify.socket"}) {
        SCOPED_TRACE(name);
        const NotifyReceiver receiver(name);
        ASSERT_TRUE(receiver.Bound());
        const ScopedEnv env("NOTIFY_SOCKET", name);
        EXPECT_TRUE(NotifyServiceManager("READY=1"));
        EXPECT_EQ(receiver.Receive(), "READY=1");
        EXPECT_TRUE(NotifyServiceManager("STOPPING=1"));
        EXPECT_EQ(receiver.Receive(), "STOPPING=1");
    }
}

TEST(ServiceNotifyTest, NothingIsSentWithoutAUsableSocketName) {
    for (const std::string& name : {std::string(), std::string("relative/name"), std::string(200, '/')}) {
        const ScopedEnv env("NOTIFY_SOCKET", name);
        EXPECT_FALSE(NotifyServiceManager("READY=1")) << name;
    }
}

TEST(TerminationSignalsTest, BothSignalsReachTheHandlerOnItsThread) {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<int> signals;
    std::thread::id handlerThread;
    {
        const TTerminationSignals watcher([&](int signal) {
            std::lock_guard guard(lock);
            signals.push_back(signal);
            handlerThread = std::this_thread::get_id();
            arrived.notify_all();
        });
        for (const int signal : {SIGTERM, SIGINT}) {
            ASSERT_EQ(raise(signal), 0);
            std::unique_lock guard(lock);
            arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !signals.empty() && signals.back() == signal; });
        }
    }
    EXPECT_EQ(signals, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST(TerminationSignalsTest, ThePreviousHandlingComesBack) {
    struct sigaction ignore {}, before {}, after {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
    { const TTerminationSignals watcher([](int) {}); }
    sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// The administration program is started with its arguments and not waited for.
TEST(StartProgramTest, StartsWithArgumentsAndReportsAMissingProgram) {
    TempDir folder;
    const std::string made = folder / "made by the program";
    ASSERT_TRUE(StartProgram({"/usr/bin/touch", made}));
    for (int i = 0; i < 1000 && !std::filesystem::exists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_FALSE(StartProgram({folder / "KorvoServerAdmin", "localhost:3060"}));
    EXPECT_FALSE(StartProgram({}));
}

TEST(StartProgramTest, RunWhileWaitingServesTheWaiterUntilTheProgramEnds) {
    TempDir folder;
    const std::string go = folder / "go", made = folder / "made";
    // The program ends only after the waiter has run.
    const char* script = "while [ ! -e \"$0\" ]; do sleep 0.01; done; touch \"$1\"";
    EXPECT_EQ(RunProgramWhileWaiting({"/bin/sh", "-c", script, go, made}, [&] { WriteFileBytes(go, ""); }), 0);
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_EQ(RunProgramWhileWaiting({folder / "missing"}, {}), ENOENT);
}

} // namespace
} // namespace korvo::test
