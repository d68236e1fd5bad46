// What connections that never log on may hold of the built KorvoServer: a
// flood of silent connections from one peer keeps neither the connection cap
// nor its places (each closes at once above the peer's cap, the rest after
// the logon time-out), and large bodies sent before a logon take no memory
// beyond their bound and budget; another client logs on all the while.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "remote/WirePackets.h"
#include "support/KorvoServerFixture.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t MiB = size_t(1) << 20;

// A socket of the test, closed when it goes.
class TPeerSocket {
public:
    // Connected to 127.0.0.1:port from source (blocking; the kernel accepts).
    TPeerSocket(int port, const char* source) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, source, &address.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    ~TPeerSocket() { close(fd_); }
    TPeerSocket(const TPeerSocket&) = delete;
    TPeerSocket& operator=(const TPeerSocket&) = delete;

    int Fd() const noexcept { return fd_; }
    // Sends what the server takes; false once it closed the connection.
    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

private:
    int fd_;
};

// How many of the sockets the server has closed (their end of stream or reset
// can be read).
size_t ClosedCount(const std::vector<std::unique_ptr<TPeerSocket>>& sockets) {
    std::vector<pollfd> fds;
    for (const auto& socket : sockets)
        fds.push_back({socket->Fd(), POLLIN | POLLRDHUP, 0});
    if (poll(fds.data(), fds.size(), 0) < 0) return 0;
    return static_cast<size_t>(std::count_if(fds.begin(), fds.end(), [](const pollfd& fd) {
        return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }));
}

// Waits (checking every 10 ms) until condition holds; false after the deadline.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline = 60s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        poll(nullptr, 0, 10);
    }
    return true;
}

// A client that logs on as the administrator and reads the database's identifier.
std::string LogOn(const TKorvoServerFixture& server) {
    const ComPtr<IKorvoClient> client = server.Connect();
    return server.AttachDb(*client)->GetDbID();
}

// The soft limit of open descriptors raised towards wanted, as far as the
// hard limit allows (the server program started afterwards inherits it); the
// limit in force then.
rlim_t RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    }
    return limit.rlim_cur;
}

// The silent connections come from 127.0.0.2 (a socket of the test may bind
// that source, the client library may not), the client from 127.0.0.1.
TEST(PreLogonLimitsTest, SilentConnectionsFromOnePeerHoldNeitherTheCapNorTheirPlaces) {
    // Ten more than the connection cap and its one loopback place.
    constexpr size_t kSilent = 1010;
    constexpr size_t kAboveCap = kSilent - 1001;
    // The test holds a descriptor per connection; a server that kept them
    // all would need some eight each.
    if (const rlim_t limit = RaiseDescriptorLimit(10 * kSilent); limit < kSilent + 256)
        GTEST_SKIP() << "the limit of open descriptors is " << limit << ", below " << kSilent + 256;
    TMessageQueue queue;
    TKorvoServerFixture server({}, "max-connections=\"1000\" logon-timeout=\"1500\"");

    std::vector<std::unique_ptr<TPeerSocket>> silent;
    for (size_t i = 0; i < kSilent; ++i)
        silent.push_back(std::make_unique<TPeerSocket>(server.Port(), "127.0.0.2"));
    // The server has taken them all in: those above every cap are closed.
    ASSERT_TRUE(WaitFor([&] { return ClosedCount(silent) >= kAboveCap; })) << "the flood taken in";

    EXPECT_FALSE(LogOn(server).empty()) << "a client logs on during the flood";
    EXPECT_TRUE(WaitFor([&] { return ClosedCount(silent) == kSilent; }))
        << "every silent connection closed; still open: " << kSilent - ClosedCount(silent);
    EXPECT_FALSE(LogOn(server).empty()) << "a client logs on after the flood";
}

TEST(PreLogonLimitsTest, BodiesBeforeALogonTakeNoMemoryBeyondTheirBoundAndBudget) {
    const struct {
        const char* What;
        std::string Settings;
        int32_t Announced; // the body length each header announces
        size_t Sent;       // the body bytes each connection sends (fewer than announced)
        bool Allocates;    // the server takes (and frees again) room for the bodies
    } rows[] = {
        {"headers above the bound before logon", "", 200 * int32_t(MiB), 32 * MiB, false},
        {"bodies within the bound over the budget",
         "max-packet-length-before-logon=\"8388608\" max-body-bytes-before-logon=\"4194304\"", 8 * int32_t(MiB),
         8 * MiB - 1, true},
    };
    // Eight times the bodies of each row would be 256 and 64 MiB.
    constexpr size_t kGrowthBound = 32 * MiB;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TMessageQueue queue;
        TKorvoServerFixture server({}, row.Settings);
        const std::string dbId = LogOn(server);
        const size_t before = ResidentBytes(server.Pid());

        constexpr int kConnections = 8;
        std::vector<std::unique_ptr<TPeerSocket>> peers;
        const std::string body(row.Sent, 'b');
        for (int i = 0; i < kConnections; ++i) {
            peers.push_back(std::make_unique<TPeerSocket>(server.Port(), "127.0.0.1"));
            // A request to create an object: what a client sends first.
            if (peers.back()->SendAll(HeaderBytes(2, 1, 0, -1, row.Announced))) peers.back()->SendAll(body);
        }
        const size_t after = ResidentBytes(server.Pid());
        // The allocator of the sanitizers keeps what was freed in quarantine.
        if (!(UnderSanitizers && row.Allocates)) {
            EXPECT_LT(after - std::min(before, after), kGrowthBound) << "grown from " << before << " to " << after;
        }
        EXPECT_TRUE(WaitFor([&] { return ClosedCount(peers) == peers.size(); })) << "every sender closed";
        EXPECT_EQ(LogOn(server), dbId) << "a client logs on";
    }
}

} // namespace
} // namespace korvo::test
