// Addresses, packets, the socket and the answer streams, each on its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "ScriptedServer.h"
#include "remote/SimpleNet.h"
#include "remote/WsaUtils.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + " " + std::to_string(ntohs(address.sin_port));
}

TEST(HostAddress, PortAfterColonWinsElseThePassedOne) {
    const struct {
        const char* host;
        bool anyWhenEmpty;
        const char* expected;
    } cases[] = {
        {"127.0.0.1:1234", false, "127.0.0.1 1234"},
        {":1234", false, "127.0.0.1 1234"},
        {"localhost:3061", false, "127.0.0.1 3061"},
        {"10.1.2.3", false, "10.1.2.3 99"}, // a dotted address keeps the port
        {"", false, "127.0.0.1 99"},        // empty: this machine
        {"", true, "0.0.0.0 99"},           // empty: any address
        {"1234", false, "0.0.4.210 99"},    // digits with nothing before them are no port
        {"10.1.2.3:70", true, "10.1.2.3 70"},
    };
    // 99 is the passed port and shows up wherever the host text carries none of its own. The row
    // "1234" is read as one 32-bit address: 1234 = 4 * 256 + 210, hence 0.0.4.210.
    for (const auto& c : cases)
        EXPECT_EQ(AddressText(ParseHostAddress(c.host, 99, c.anyWhenEmpty)), c.expected) << c.host;
    // A bare colon stays part of the host, which then does not resolve.
    EXPECT_EQ(AddressText(ParseHostAddress(":", 99, false)), "0.0.0.0 99");
    EXPECT_EQ(AddressText(ParseHostAddress("127.0.0.1:", 99, false)), "0.0.0.0 99");
}

TEST(HostAddress, PortRanges) {
    // The bounds may be given in either order and come back with the lower one first.
    EXPECT_EQ(MakePortRange(5000, 4000), (TPortRange{4000, 5000}));
    EXPECT_EQ(MakePortRange(4000, 5000), (TPortRange{4000, 5000}));
    // A default range is the empty one, and the socket tests pass it as {}. The range from 0 to 1
    // is not empty, although its low bound is zero.
    EXPECT_TRUE(PortRangeIsEmpty(TPortRange{}));
    EXPECT_FALSE(PortRangeIsEmpty(MakePortRange(0, 1)));
}

TEST(Packets, LayoutIsFiveLittleEndianWordsThenTheBody) {
    // 0x0102 comes out as 02 01 00 00, which tells little-endian words from big-endian ones, and
    // the command -1 fills its word with FF. The fifth word counts the body alone, 3 here, not the
    // 20 header bytes.
    const TPacket packet = MakePacket(2, 1, 0x0102, -1, "abc", 3);
    EXPECT_EQ(test::ToHex(packet.Data(), packet.Size()),
              "02 00 00 00 01 00 00 00 02 01 00 00 FF FF FF FF 03 00 00 00 61 62 63");
    EXPECT_EQ(packet.Kind(), 2);
    EXPECT_EQ(packet.Command(), -1);
    EXPECT_EQ(PacketBody(packet), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // A null body is allowed together with length 0. The packet is then the bare header, 5 words
    // of 4 bytes.
    const TPacket empty = MakePacket(4, 7, 0, 0, nullptr, 0);
    EXPECT_EQ(empty.Size(), 20u);
    EXPECT_TRUE(PacketBody(empty).empty());

}

TEST(Packets, IncomingBodyRoomGrowsWithTheBytesThatCame) {
    // Rooms of a body received piece by piece: a few KB first, then doubling
    // up to the announced length; the header is kept as it came.
    const struct {
        int32_t length;
        // The sizes expected one after another. For 20000 the first is 4096, then each matches
        // what has already come: 4096 makes 8192, 8192 makes 16384, and the last room is the 3616
        // still missing.
        std::vector<size_t> rooms;
        // The larger of this and the bytes already received sets the next room. With 5904 waiting,
        // 4096 grows by 5904 to 10000, and then the 10000 received outweigh the 5904. With 50000
        // waiting for a length of 20000, the room ends at 20000 - 4096 = 15904.
        size_t waiting = 0; // bytes waiting when a room is asked for after the first
    } cases[] = {
        {0, {}},
        {1, {1}},
        {4096, {4096}},
        {4097, {4096, 1}},
        {20000, {4096, 4096, 8192, 3616}},
        {200'000'000, {4096, 4096, 8192, 16384}}, // the rest never came
        // Bytes known to wait on the socket grow the room at once, never past the length.
        {20000, {4096, 15904}, 50000},
        {200'000'000, {4096, 5904, 10000}, 5904},
    };
    for (const auto& c : cases) {
        const std::string header = test::HeaderBytes(3, 9, 8, 7, c.length);
        TIncomingPacket incoming(reinterpret_cast<const uint8_t*>(header.data()));
        std::string body;
        std::vector<size_t> rooms;
        // The second condition ends the rows whose body stays unfinished. Without it the loop
        // would go on filling rooms until all 200'000'000 bytes were there.
        while (!incoming.Complete() && rooms.size() < c.rooms.size()) {
            const std::span<uint8_t> room = incoming.Room(rooms.empty() ? 0 : c.waiting);
            rooms.push_back(room.size());
            for (uint8_t& byte : room) {
                // The pattern repeats every 23 bytes, and none of the room sizes is a multiple of
                // 23, so a piece stored at the wrong place in the body is out of step and fails
                // the last comparison.
                byte = static_cast<uint8_t>('a' + body.size() % 23);
                body.push_back(static_cast<char>(byte));
            }
            incoming.RoomFilled();
        }
        EXPECT_EQ(rooms, c.rooms) << c.length;
        // Take is only for a complete packet, so the unfinished rows end with the check of their
        // rooms.
        if (!incoming.Complete()) continue;
        const TPacket packet = incoming.Take();
        EXPECT_EQ(packet.Size(), 20u + c.length);
        EXPECT_EQ(test::ToHex(packet.Data(), 20), test::ToHex(header));
        EXPECT_EQ(packet.Sequence(), 9);
        EXPECT_EQ(packet.Receiver(), 8);
        // Comparing inside EXPECT_TRUE means that a mismatch prints no bodies, which run up to
        // 20000 bytes here.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(packet.Body()), packet.Size() - 20) == body);
    }
}

// ---------------------------------------------------------------------------
// Receiving packets off a stream

// A connected pair of stream sockets; the reading end does not block.
struct SocketPair {
    int reader = -1;
    int writer = -1;
    SocketPair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        reader = fds[0];
        writer = fds[1];
    }
    ~SocketPair() {
        close(reader);
        // CloseWriter leaves -1 behind, so a writer closed early is not closed again. A second
        // close could hit another descriptor that has been given the same number since.
        if (writer >= 0) close(writer);
    }
    void Write(std::string_view bytes) const {
        while (!bytes.empty()) {
            // send may take only a part, so the rest is sent from where it stopped. MSG_NOSIGNAL
            // makes a closed peer show as a failed call, where a SIGPIPE would end the whole test
            // program. The call blocks on a full socket and these tests read only afterwards, so
            // bytes written at once must fit the socket's buffer.
            const ssize_t sent = send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(sent, 0);
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }
    void CloseWriter() {
        close(writer);
        writer = -1;
    }
};

// The packets a receiver hands out, each as its bytes; it stops after stopAfter packets.
struct CollectingSink : TPacketSink {
    std::vector<std::string> packets;
    size_t stopAfter = SIZE_MAX;
    // The packet is stored before the limit is checked, so the one that reaches the limit is kept
    // too. With stopAfter 1 the first packet is stored, 1 < 1 is false, and the receiver is told
    // to pause.
    bool PacketArrived(TPacket packet) override {
        packets.emplace_back(reinterpret_cast<const char*>(packet.Data()), packet.Size());
        return packets.size() < stopAfter;
    }
};

// One Receive: what the socket holds now, handed out.
TPacketReceiver::TStatus ReceiveOnce(TPacketReceiver& receiver, int fd, CollectingSink& sink, int32_t maxLength) {
    // The error code is dropped here; the tests tell the outcomes apart by the returned status.
    int32_t error = 0;
    return receiver.Receive(fd, maxLength, sink, error);
}

TEST(PacketReceiver, StreamsCutAnywhereGiveThePacketsWholeAndInOrder) {
    // Packets built by hand: empty bodies, a short one, one longer than the
    // receiver's own buffer, back to back.
    const std::string longBody = [] {
        std::string body(3 * TPacketReceiver::BufferSize + 123, '\0');
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        return body;
    }();
    const std::vector<std::string> packets = {
        test::PacketBytes(2, 1, 3, 19, "Resource-1"), test::PacketBytes(4, 1, 0, 0),
        test::PacketBytes(3, 2, 0, 0, longBody),     test::PacketBytes(1, 0, 5, -1, "abc"),
        test::PacketBytes(5, 3, 0, 0, "x")};
    std::string stream;
    for (const std::string& packet : packets)
        stream += packet;
    // Where the stream is cut into writes: whole, inside the first header,
    // byte by byte through two packets, inside the long body.
    const std::vector<std::vector<size_t>> cuts = {
        {}, {7}, {1, 2, 3, 5, 8, 13, 21, 29, 30, 31, 40, 49, 50}, {60, 100, 5000, 9000, 20000}};
    // The first packet takes 20 + 10 = 30 bytes and the empty second one ends at 50, so the cuts
    // 29, 30 and 31 fall just before, on and just after a packet border. The third header runs
    // from 50 to 70 and is split at 60; 100 lies in its body.
    for (const std::vector<size_t>& cut : cuts) {
        SocketPair pair;
        TPacketReceiver receiver;
        CollectingSink sink;
        size_t from = 0;
        std::vector<size_t> ends = cut;
        // The end of the stream is the last cut of each row, so the row without cuts writes
        // everything at once and the others send whatever remains.
        ends.push_back(stream.size());
        for (const size_t end : ends) {
            pair.Write(std::string_view(stream).substr(from, end - from));
            from = end;
            // Drained is expected after each piece, also when it ends in the middle of a header or
            // body. The receiver has to keep the unfinished part between calls, which is why one
            // receiver serves the whole row.
            EXPECT_EQ(ReceiveOnce(receiver, pair.reader, sink, DefaultMaxPacketLength),
                      TPacketReceiver::TStatus::Drained);
        }
        // This must stop the test on a mismatch, because the loop below indexes sink.packets by
        // the expected count.
        ASSERT_EQ(sink.packets.size(), packets.size()) << cut.size();
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(test::ToHex(sink.packets[i]), test::ToHex(packets[i])) << i;
        // Then the peer's close, after everything before it.
        pair.CloseWriter();
        EXPECT_EQ(ReceiveOnce(receiver, pair.reader, sink, DefaultMaxPacketLength),
                  TPacketReceiver::TStatus::PeerClosed);
    }
}

TEST(PacketReceiver, LengthsOutsideTheBoundEndTheReceivingAfterThePacketsBefore) {
    const struct {
        // The bound applies to the length word of the header. 101 against 100 is one too many, and
        // the two negative lengths lie below zero.
        int32_t length;
        int32_t maxLength;
    } cases[] = {{-1, 100}, {101, 100}, {INT32_MIN, 100}, {DefaultMaxPacketLength + 1, DefaultMaxPacketLength}};
    for (const auto& c : cases) {
        SocketPair pair;
        // A good packet is followed by a header with the bad length and only two bytes behind it.
        // The status has to come from the header alone, since the announced body never arrives.
        pair.Write(test::PacketBytes(3, 1, 0, 0, "ok") + test::HeaderBytes(3, 2, 0, 0, c.length) + "zz");
        TPacketReceiver receiver;
        CollectingSink sink;
        EXPECT_EQ(ReceiveOnce(receiver, pair.reader, sink, c.maxLength), TPacketReceiver::TStatus::BadLength)
            << c.length;
        // The good packet is handed out by the same call that returns BadLength, so packets can
        // have reached the sink even when the receiving ends with an error.
        ASSERT_EQ(sink.packets.size(), 1u);
        EXPECT_EQ(sink.packets[0], test::PacketBytes(3, 1, 0, 0, "ok"));
    }
}

TEST(PacketReceiver, ASinkThatStopsGetsTheRestLaterWithoutNewBytes) {
    SocketPair pair;
    pair.Write(test::PacketBytes(2, 1, 0, 0, "a") + test::PacketBytes(2, 2, 0, 0, "b") +
               test::PacketBytes(2, 3, 0, 0, "c"));
    TPacketReceiver receiver;
    CollectingSink sink;
    sink.stopAfter = 1;
    EXPECT_EQ(ReceiveOnce(receiver, pair.reader, sink, DefaultMaxPacketLength), TPacketReceiver::TStatus::Stopped);
    EXPECT_EQ(sink.packets.size(), 1u);
    // Bytes read beyond the first packet now sit in the receiver, where poll on the socket cannot
    // see them. A caller that went back to waiting on the socket alone could wait forever with
    // whole packets at hand.
    EXPECT_TRUE(receiver.HasBuffered());
    sink.stopAfter = SIZE_MAX;
    // Nothing was written in between, so the second and third packets come from what is already
    // there. The sink keeps its first packet, and the count goes from 1 to 3.
    EXPECT_EQ(ReceiveOnce(receiver, pair.reader, sink, DefaultMaxPacketLength), TPacketReceiver::TStatus::Drained);
    ASSERT_EQ(sink.packets.size(), 3u);
    EXPECT_EQ(sink.packets[2], test::PacketBytes(2, 3, 0, 0, "c"));
    EXPECT_FALSE(receiver.HasBuffered());
}

// A connection thread that drops what it receives.
class SendingThread : public TWinSocketThread {
public:
    using TWinSocketThread::TWinSocketThread;
    // The thread has to end while this object is still whole. Once this destructor is done, the
    // override of PacketReceived is gone, and a thread still running in the base could no longer
    // call it.
    ~SendingThread() override { StopAndWait(); }

protected:
    void PacketReceived(TPacket) override {}
};

TEST(WinSocketThread, PacketsSentTogetherArriveWholeInOrderAlsoPastAFullSocket) {
    // The first batch is far more than the socket takes at once: the rest of
    // it, and the second batch behind it, go out from the queue.
    std::string big(4 << 20, '\0');
    // i * 13 alone would repeat every 256 bytes once cut to a char. Adding i / 1000 shifts the
    // pattern after each 1000 bytes, so lost or swapped blocks do not look alike.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 + i / 1000);
    const auto bytes = [](std::string_view text) {
        // The span owns nothing. Both the literals and big outlive the thread, so the view stays
        // valid for as long as a queue could use it.
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    const std::vector<std::string> expected = {
        test::PacketBytes(3, 7, 0, 0, "chunk"), test::PacketBytes(3, 7, 0, 0, big), test::PacketBytes(4, 7, 0, 0),
        test::PacketBytes(1, 0, 2, -1, "note"), test::PacketBytes(5, 8, 0, 0, "text")};
    test::ScriptedServer server([&](test::ScriptedServer& s) {
        // Each packet is put together again by hand from its parsed fields, so one comparison
        // covers header and body. The script uses expected by reference, and the vector is
        // therefore filled before the server is made and left alone afterwards.
        for (size_t i = 0; i < expected.size(); ++i) {
            const test::RawPacket p = s.ReadPacket();
            EXPECT_TRUE(test::PacketBytes(p.Kind, p.Sequence, p.Receiver, p.Command, p.Body) == expected[i]) << i;
        }
        s.WaitForPeerClose();
    });
    auto socket = std::make_unique<TWinSocket>();
    socket->Connect("127.0.0.1", server.Port(), {});
    // The socket is connected before it is moved into the thread. From here on the local pointer
    // is null, and sending goes through the thread.
    SendingThread thread(1, std::move(socket));
    thread.Resume();
    const TOutgoingPacket first[] = {{3, 7, 0, 0, bytes("chunk")}, {3, 7, 0, 0, bytes(big)}, {4, 7, 0, 0, {}}};
    thread.SendPackets(first);
    const TOutgoingPacket second[] = {{1, 0, 2, -1, bytes("note")}, {5, 8, 0, 0, bytes("text")}};
    thread.SendPackets(second);
    // Packets may still be queued at this point. Closing the sending side at once would cut them
    // off, and the server would miss part of the five it expects.
    thread.ShutdownSend(); // once the queue is empty
    EXPECT_EQ(server.Join(), "");
}

// A listening socket on 127.0.0.1; connections wait in its backlog.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes a connection into the backlog without an accept, so a test can call
        // Connect first and Accept later on the same thread.
        EXPECT_EQ(listen(fd_, 8), 0);
        // The socket was bound to port 0, which lets the system choose. The chosen port is known
        // only after bind and is read back here.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int Port() const { return port_; }
    int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_;
    int port_ = 0;
};

// A socket bound to a local port of 0.0.0.0 (0: any), holding it; -1 when taken.
int HoldPort(int port) {
    // Binding is enough to take the port. The socket is never told to listen, so a connect to the
    // port is still refused.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A result of -1 gives the caller nothing to close, so the descriptor must go here.
        close(fd);
        return -1;
    }
    return fd;
}

// Serves bound and connected sockets alike, also when the system picked the port.
int LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Two neighbouring local ports P and P + 1 held by this process.
bool HoldTwoPorts(int fds[2]) {
    // The system picks the first port, and its neighbour may belong to someone else. Then the
    // first is given back and another pair is tried, 20 times at most. On true the caller has to
    // close both descriptors; on false none is left open.
    for (int attempt = 0; attempt < 20; ++attempt) {
        fds[0] = HoldPort(0);
        fds[1] = HoldPort(LocalPort(fds[0]) + 1);
        if (fds[1] >= 0) return true;
        close(fds[0]);
    }
    return false;
}

// Gives the code of the raised EWSA, or 0 when Connect returns normally. An exception of another
// kind passes through and fails the test.
int32_t ConnectError(TWinSocket& socket, const std::string& host, int port, TPortRange range) {
    try {
        socket.Connect(host, port, range);
    } catch (const EWSA& e) {
        return e.ErrorCode();
    }
    return 0;
}

TEST(WinSocket, ConnectsOnceAndReportsRefusal) {
    Listener listener;
    TWinSocket socket;
    socket.Connect("127.0.0.1", listener.Port(), {});
    EXPECT_TRUE(socket.IsOpen());
    try {
        socket.Connect("127.0.0.1", listener.Port(), {});
        ADD_FAILURE() << "connected twice";
    } catch (const ESimpleNet& e) {
        EXPECT_EQ(e.Message(), "Ошибка соединения: соединение уже установлено");
    }
    // Close makes the same object ready for another Connect, which the attempts below rely on.
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());

    // A port nobody listens on refuses.
    const int free = HoldPort(0);
    const int port = LocalPort(free);
    close(free);
    try {
        // The empty host stands for this machine, as in the address cases above.
        socket.Connect("", port, {});
        ADD_FAILURE() << "connected to a closed port";
    } catch (const EWSA& e) {
        EXPECT_EQ(e.ErrorCode(), WSAECONNREFUSED);
        EXPECT_EQ(e.Message(), "Отказано в соединении.\r\n\r\nВозможно, не запущено серверное приложение, с "
                               "которым устанавливается соединение.");
    }
    // An address that resolved to nothing does not reach this machine.
    EXPECT_EQ(ConnectError(socket, "0.0.0.0", listener.Port(), {}), WSAEADDRNOTAVAIL);
    EXPECT_FALSE(socket.IsOpen());
}

TEST(WinSocket, LocalPortRangeSkipsTakenPorts) {
    Listener listener;
    int held[2];
    ASSERT_TRUE(HoldTwoPorts(held));
    const int low = LocalPort(held[0]);
    close(held[1]); // P + 1 is free again, P stays taken

    TWinSocket socket;
    // The bounds are passed high first and put in order by MakePortRange. P is still held, so P +
    // 1 is the only port in the range that can serve.
    socket.Connect("127.0.0.1", listener.Port(), MakePortRange(low + 1, low));
    EXPECT_EQ(LocalPort(socket.Handle()), low + 1);
    socket.Close();
    close(held[0]);
}

TEST(WinSocket, FullPortRangeRaisesTheLastErrorAndLeavesNothingOpen) {
    Listener listener;
    int held[2];
    ASSERT_TRUE(HoldTwoPorts(held));
    const int low = LocalPort(held[0]);
    // Counted after the listener and both held ports are open, so a later difference can only come
    // from sockets that the failed attempts left behind.
    const size_t before = test::OpenDescriptors();
    TWinSocket socket;
    EXPECT_EQ(ConnectError(socket, "127.0.0.1", listener.Port(), MakePortRange(low, low + 1)), WSAEADDRINUSE);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(test::OpenDescriptors(), before);
    close(held[0]);
    close(held[1]);
}

int IntOption(int fd, int level, int name) {
    // Starting from -1 keeps an option that could not be read from passing for 0, which means
    // switched off.
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
}

TEST(WinSocket, KeepAliveReachesTheSocketOnlyWhenSwitched) {
    Listener listener;
    TWinSocket socket;
    // Closed: stored only.
    EXPECT_FALSE(socket.SetKeepAliveValues(false, 1500, 2001));
    EXPECT_EQ(socket.KeepAliveTime(), 1500u);
    socket.Connect("127.0.0.1", listener.Port(), {});
    const int fd = socket.Handle();

    EXPECT_FALSE(socket.SetKeepAliveValues(false, 1500, 2001)); // the same switch: not applied
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_TRUE(socket.SetKeepAliveValues(true, 1500, 2001));
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // 1500 ms becomes 2 seconds and 2001 ms becomes 3, as these options take whole seconds.
    // Cutting the fraction off would give 1 and 2.
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2); // seconds, rounded up
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);

    EXPECT_FALSE(socket.SetKeepAliveValues(true, 60000, 60000)); // times alone are only stored
    // The socket keeps its 2 seconds while the getters below already return 60000, so the stored
    // times can differ from those in force.
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
    EXPECT_EQ(socket.KeepAliveTime(), 60000u);
    EXPECT_EQ(socket.KeepAliveInterval(), 60000u);

    EXPECT_TRUE(socket.SetKeepAliveValues(false, 0, 0));
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 0);

    socket.SetNoDelay(true);
    EXPECT_NE(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
}

// Waits up to 10 seconds for the peer's bytes, since the checks that follow do not wait
// themselves. poll also reports errors and hangups without being asked, so a reset connection
// counts as readable too.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
}

TEST(WinSocket, TransfersMoveOnWithoutBlockingAndReportFailures) {
    Listener listener;
    TWinSocket socket;
    std::vector<int32_t> errors;
    // The handler closes the socket from inside the failing call, so that call has to finish
    // properly on a socket that is no longer open.
    socket.SetOnError([&](int32_t code) {
        errors.push_back(code);
        socket.Close(); // as the connection thread does
    });
    socket.Connect("127.0.0.1", listener.Port(), {});
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    uint8_t buffer[5] = {};
    socket.BeginReceive(buffer, sizeof buffer);
    EXPECT_FALSE(socket.CheckReceiveDone());
    // True needs both a running receive and POLLIN. Without the event it is false here, with it
    // true below, and once the transfer has ended POLLIN alone gives false.
    EXPECT_FALSE(socket.ReceiveSignalled(0));
    EXPECT_TRUE(socket.PollEvents() & POLLIN);
    ASSERT_EQ(send(peer, "hel", 3, 0), 3);
    ASSERT_TRUE(Readable(socket.Handle()));
    EXPECT_TRUE(socket.ReceiveSignalled(POLLIN));
    EXPECT_FALSE(socket.CheckReceiveDone()); // 3 of 5
    ASSERT_EQ(send(peer, "lo", 2, 0), 2);
    ASSERT_TRUE(Readable(socket.Handle()));
    EXPECT_TRUE(socket.CheckReceiveDone());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    EXPECT_FALSE(socket.ReceiveSignalled(POLLIN)); // no transfer runs

    // A small send completes at once and waits only for its check.
    socket.BeginSend(reinterpret_cast<const uint8_t*>("ping"), 4);
    EXPECT_TRUE(socket.TransferCompleted());
    // The bytes are already out, so no poll event is needed and 0 is enough. CheckSendDone then
    // ends the transfer, after which TransferCompleted is false again.
    EXPECT_TRUE(socket.SendSignalled(0));
    EXPECT_TRUE(socket.CheckSendDone());
    EXPECT_FALSE(socket.TransferCompleted());
    char echo[4];
    ASSERT_EQ(recv(peer, echo, 4, MSG_WAITALL), 4);

    // The peer resets the connection: the receive fails through OnError.
    const linger reset{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(peer);
    ASSERT_TRUE(Readable(socket.Handle()));
    socket.BeginReceive(buffer, sizeof buffer);
    EXPECT_FALSE(socket.CheckReceiveDone());
    // One report only: closing the socket in the handler adds no second one. False from
    // CheckReceiveDone can mean a failure as well as "not yet", and IsOpen tells the two apart.
    EXPECT_EQ(errors, std::vector<int32_t>{WSAECONNRESET});
    EXPECT_FALSE(socket.IsOpen());
}

TEST(WinSocket, PeerCloseCountsOnceEverythingBeforeItIsRead) {
    Listener listener;
    TWinSocket socket;
    socket.Connect("127.0.0.1", listener.Port(), {});
    socket.SelectEvents(FD_CLOSE);
    const int peer = listener.Accept();
    ASSERT_EQ(send(peer, "abc", 3, 0), 3);
    // Only the peer's sending side is shut down, so the three bytes stay readable and the end
    // comes after them.
    shutdown(peer, SHUT_WR);

    pollfd p{socket.Handle(), POLLRDHUP, 0}; // the close follows the data
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_TRUE(p.revents & POLLRDHUP);
    // POLLRDHUP is raised as soon as the peer's end has arrived, even with data still in front of
    // it. Counting it as a close at once would lose those bytes, so the same event gives FD_CLOSE
    // only after they are read.
    EXPECT_EQ(socket.EnumEvents(p.revents), 0u); // three bytes still unread
    uint8_t buffer[3];
    socket.BeginReceive(buffer, 3);
    EXPECT_TRUE(socket.CheckReceiveDone());
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(socket.EnumEvents(p.revents), FD_CLOSE);
    close(peer);
}

// ---------------------------------------------------------------------------
// Streams over answers

struct RecordingWriter : TInterfacedObject, IResponseWriter {
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override { return false; }
    // Each call is copied into a chunk of its own, so the tests can compare where the chunks were
    // cut and not only the bytes.
    void Write(std::span<const uint8_t> data) override { chunks.emplace_back(data.begin(), data.end()); }
    std::vector<std::string> chunks;
};

TEST(ResponseWriterStream, ChunksOfTheCapacityLastNeverEmpty) {
    const struct {
        std::vector<std::string> writes;
        std::vector<std::string> whileOpen;
        std::vector<std::string> afterEnd;
    } cases[] = {
        {{"0123456789"}, {"0123", "4567"}, {"0123", "4567", "89"}},
        {{"0123"}, {"0123"}, {"0123"}}, // an exactly full chunk goes at once
        {{"012", "345"}, {"0123"}, {"0123", "45"}},
        {{"01", "23", "4567"}, {"0123", "4567"}, {"0123", "4567"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        ComPtr<RecordingWriter> writer(new RecordingWriter);
        {
            // The capacity is 4. With "012" and "345" the first write is held back, the second
            // fills the chunk to "0123" and leaves "45", which goes out only when the stream is
            // destroyed.
            TResponseWriterStream stream(writer, 4);
            for (const std::string& w : c.writes)
                EXPECT_EQ(stream.Write(w.data(), int64_t(w.size())), int64_t(w.size()));
            EXPECT_EQ(writer->chunks, c.whileOpen);
            EXPECT_THROW(stream.Read(nullptr, 1), Exception);
        }
        // The stream is gone by now and its destructor has sent the remainder. After exactly
        // "0123" nothing remains, and no empty chunk may follow.
        EXPECT_EQ(writer->chunks, c.afterEnd);
    }
}

struct ScriptedReader : TInterfacedObject, IResponseReader {
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool ReadResponse(std::vector<uint8_t>& data) override {
        // The call that finds nothing is counted as well, so the number shows whether the end was
        // asked for more than once.
        ++reads;
        data.clear();
        if (chunks.empty()) return false;
        data.assign(chunks.front().begin(), chunks.front().end());
        chunks.pop_front();
        return true;
    }
    void Cancel() override {}
    std::deque<std::string> chunks;
    int reads = 0;
};

TEST(ResponseReaderStream, JoinsChunksSkipsEmptyOnesAndStopsAtTheEnd) {
    ComPtr<ScriptedReader> reader(new ScriptedReader);
    reader->chunks = {"ab", "", "cde"};
    TResponseReaderStream stream(reader);
    char buffer[16] = {};
    // The read takes "ab", passes over the empty chunk and adds "c" from "cde"; "de" waits for the
    // next read. An empty chunk is not the end, only a false result is.
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // 10 bytes are asked for and 2 are left, so the count comes back short without an error. The
    // position is then 3 + 2 = 5.
    EXPECT_EQ(stream.Read(buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(stream.Read(buffer, 10), 0);
    // Three chunks and the one call that returned false make 4.
    EXPECT_EQ(reader->reads, 4); // the end is not asked for again
    EXPECT_THROW(stream.Write("x", 1), Exception);
}

} // namespace
} // namespace korvo
