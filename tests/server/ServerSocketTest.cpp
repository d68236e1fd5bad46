// The server operations of the socket: bind, listen, accept, peer texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/SimpleNet.h"
#include "remote/WsaUtils.h"

namespace korvo {
namespace {

// The result starts at -1, which stays if getsockopt fails, so a failed query cannot pass for a
// flag of 0 or 1 in the tests' comparisons.
int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
}

int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Waits until the listening socket has a connection to accept.
std::unique_ptr<TWinSocket> AcceptOne(TWinSocket& listening) {
    // Accept returns null when nothing is pending, so the test first waits for the listening
    // socket to become readable; the 10 second limit turns a lost connection into a failed check.
    pollfd p{listening.Handle(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    return listening.Accept();
}

TEST(ServerSocket, AcceptedSocketsTakeTheStoredKeepAliveOfTheListeningOne) {
    TWinSocket listening;
    // Neither time is a whole number of seconds, so the direction of rounding shows: rounding up
    // gives 2 and 3, while rounding down would give 1 and 2.
    listening.StoreKeepAliveValues(true, 1500, 2001);
    // Port 0 lets the system pick a free port; LocalPort then tells which one.
    listening.Bind(0);
    listening.Listen(SOMAXCONN);
    ASSERT_TRUE(listening.IsOpen());
    EXPECT_EQ(IntOption(listening.Handle(), SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(IntOption(listening.Handle(), SOL_SOCKET, SO_KEEPALIVE), 0); // stored, not applied
    const int port = listening.LocalPort();
    ASSERT_NE(port, 0);

    EXPECT_EQ(listening.Accept(), nullptr); // nothing pending

    const int client = ConnectLoopback(port);
    std::unique_ptr<TWinSocket> accepted = AcceptOne(listening);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(IntOption(accepted->Handle(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(accepted->Handle(), IPPROTO_TCP, TCP_KEEPIDLE), 2); // seconds, rounded up
    EXPECT_EQ(IntOption(accepted->Handle(), IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_TRUE(accepted->KeepAliveOn());
    EXPECT_EQ(accepted->PeerAddress(), "127.0.0.1");
    EXPECT_FALSE(accepted->PeerHostName().empty());
    accepted->Close();
    EXPECT_EQ(accepted->PeerAddress(), "");
    EXPECT_EQ(accepted->PeerHostName(), "");
    close(client);

    // Switched off: accepted sockets keep the system's default.
    listening.StoreKeepAliveValues(false, 1500, 2001);
    // The listening socket stayed open while its stored values changed, so this second connection
    // shows that they are read at each accept.
    const int second = ConnectLoopback(port);
    accepted = AcceptOne(listening);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(IntOption(accepted->Handle(), SOL_SOCKET, SO_KEEPALIVE), 0);
    close(second);
}

TEST(ServerSocket, BindFailureLeavesTheSocketClosed) {
    TWinSocket first;
    first.Bind(0);
    // The first socket has to listen: on Linux, SO_REUSEADDR can let two sockets bind one port as
    // long as neither listens.
    first.Listen(4);
    TWinSocket second;
    try {
        second.Bind(first.LocalPort());
        second.Listen(4);
        ADD_FAILURE() << "bound twice";
    } catch (const EWSA& e) {
        EXPECT_EQ(e.ErrorCode(), WSAEADDRINUSE);
    }
    // After the exception no half-made socket remains: the handle is gone and the port reads 0.
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.LocalPort(), 0);
    EXPECT_THROW(first.Bind(0), ESimpleNet); // already open
}

} // namespace
} // namespace korvo
