// The server transport's limits as a client meets them: a body takes memory
// only as its bytes arrive, a client that floods and never reads stalls only
// itself, the connection cap with its loopback reserve, and the memory a
// connection held is given back when it ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "ServerTestSupport.h"
#include "base/LogFiles.h"
#include "platform/CodePages.h"
#include "remote/LocalSockets.h"
#include "server/SimpleNetServer.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;
using test::Describe;
using test::PumpUntil;
using test::RawClient;

constexpr size_t MiB = size_t(1) << 20;

using test::Bytes;

struct ServerLimitsTest : ::testing::Test {
    TMessageQueue queue;
    std::vector<std::string> events; // "+n" connected, "-n" disconnected
    size_t executed = 0;             // requests run
    // Runs every request; none: an empty answer.
    std::function<void(std::string_view body, const ComPtr<IResponseWriter>&)> handler;
    TServerSide server{&queue}; // last: its end fires the events

    ServerLimitsTest() {
        server.SetOnClientConnect([this](TServerSide&, int32_t id) { events.push_back(test::Signed('+', id)); });
        server.SetOnClientDisconnect(
            [this](TServerSide&, int32_t id) { events.push_back(test::Signed('-', id)); });
        server.SetOnClientRequest([this](TServerSide&, int32_t, int32_t, int32_t, std::span<const uint8_t> request,
                                         const ComPtr<IResponseWriter>& writer) {
            ++executed;
            if (handler) handler({reinterpret_cast<const char*>(request.data()), request.size()}, writer);
        });
    }

    void Start() {
        server.SetActive(true);
    }

    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    size_t Taken() const { return test::ConnectEvents(events); }

    // A raw client the server has taken.
    std::unique_ptr<RawClient> Connect() {
        const size_t before = Taken();
        auto client = std::make_unique<RawClient>(queue, server.ListeningPort());
        EXPECT_TRUE(PumpUntil(queue, [&] { return Taken() > before; }));
        return client;
    }

    // Pumps until the server's side of client's connection has read every byte sent to it.
    bool WaitUntilServerReadAll(const RawClient& client) {
        const int fd = test::ConnectionDescriptor(server.ListeningPort(), client.LocalPort());
        return fd >= 0 && PumpUntil(queue, [&] { return test::UnreadBytes(fd) == 0; });
    }

    // Three connections made by connect each send partial, the start of a
    // body: the budget holds the first two, the third has no room and is
    // closed. The three clients.
    std::vector<std::unique_ptr<RawClient>>
    FillBodyBudget(const std::string& partial, const std::function<std::unique_ptr<RawClient>()>& connect) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (const char* held : {"the first body held", "the second body held"}) {
            clients.push_back(connect());
            clients.back()->Write(partial);
            EXPECT_TRUE(WaitUntilServerReadAll(*clients.back())) << held;
        }
        clients.push_back(connect());
        clients.back()->Write(partial);
        EXPECT_TRUE(clients.back()->WaitClosed()) << "no room for a third";
        return clients;
    }
};

// ---------------------------------------------------------------------------
// Announced bodies

TEST_F(ServerLimitsTest, HeaderAnnouncing200MBThenSilenceReservesAFewKB) {
    Start();
    auto client = Connect();
    // A first exchange: the connection's thread has its stack and allocator arena.
    client->Send(2, 1, 0, 0, "x");
    EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");

    const size_t before = test::AddressSpaceBytes();
    client->Write(test::HeaderBytes(2, 2, 0, 0, 200'000'000) + std::string(5000, 'b'));
    ASSERT_TRUE(WaitUntilServerReadAll(*client));
    const size_t grown = test::AddressSpaceBytes() - std::min(before, test::AddressSpaceBytes());
    // Today's figure is some 16 KB; the announced length would be 190 MiB.
    EXPECT_LT(grown, 4 * MiB) << grown;
    EXPECT_EQ(executed, 1u);
}

// ---------------------------------------------------------------------------
// Back-pressure

// A raw client that pipelines count requests (sequences 1 .. count, each
// with its sequence as a 4-byte body) from its own thread and reads nothing
// until told.
class Flood {
public:
    Flood(int port, int32_t count) : count_(count) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
        // One batch of packets, renumbered for every write.
        for (int i = 0; i < BatchPackets; ++i)
            batch_ += test::PacketBytes(2, 0, 0, 0, "seq#");
        writer_ = std::thread([this] { Write(); });
    }
    ~Flood() {
        // A writer still blocked fails once the socket is shut down.
        shutdown(fd_, SHUT_RDWR);
        writer_.join();
        close(fd_);
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Reads the answers, pumping queue meanwhile: true when each request got
    // one chunk of chunkSize bytes opening with its body, then its closing
    // packet, in order.
    bool ReadAnswers(TMessageQueue& queue, size_t chunkSize, std::string& failure) {
        std::vector<char> buffer(1 << 16);
        size_t filled = 0;
        int32_t sequence = 1;
        bool chunkDue = true;
        // The next packet, when it fits what the answer must be.
        const auto check = [&](const char* packet, size_t length) {
            const test::RawPacket p = test::ParseHeader(packet);
            const int32_t kind = chunkDue ? 3 : 4;
            const size_t size = chunkDue ? chunkSize : 0;
            if (p.Kind != kind || p.Sequence != sequence || length != size ||
                (size != 0 && std::memcmp(packet + 20, test::Int32Bytes(sequence).data(), 4) != 0)) {
                failure = "packet " + Describe(p) + " of " + std::to_string(length) + " bytes where " +
                          std::to_string(kind) + " " + std::to_string(sequence) + " was due";
                return false;
            }
            if (!chunkDue) ++sequence;
            chunkDue = !chunkDue;
            return true;
        };
        const bool done = PumpUntil(
            queue,
            [&] {
                for (;;) {
                    const ssize_t got = recv(fd_, buffer.data() + filled, buffer.size() - filled, MSG_DONTWAIT);
                    if (got <= 0) break;
                    filled += static_cast<size_t>(got);
                    size_t at = 0;
                    while (filled - at >= 20) {
                        const auto length = static_cast<size_t>(test::Int32At(buffer.data() + at + 16));
                        if (length > buffer.size() - 20) {
                            failure = "a packet of " + std::to_string(length) + " bytes";
                            return true;
                        }
                        if (filled - at < 20 + length) break;
                        if (!check(buffer.data() + at, length)) return true;
                        at += 20 + length;
                    }
                    std::memmove(buffer.data(), buffer.data() + at, filled - at);
                    filled -= at;
                }
                return sequence > count_;
            },
            120s);
        if (!done) failure = "answers stopped before " + std::to_string(sequence);
        return failure.empty();
    }

private:
    static constexpr int BatchPackets = 2048;
    static constexpr size_t PacketSize = 24;

    void Write() {
        int32_t sequence = 0;
        while (sequence < count_) {
            const int n = std::min(BatchPackets, count_ - sequence);
            for (int i = 0; i < n; ++i) {
                const std::string word = test::Int32Bytes(++sequence);
                std::memcpy(batch_.data() + PacketSize * i + 4, word.data(), 4);
                std::memcpy(batch_.data() + PacketSize * i + 20, word.data(), 4);
            }
            std::string_view bytes(batch_.data(), PacketSize * static_cast<size_t>(n));
            while (!bytes.empty()) {
                const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0) {
                    if (sent < 0 && errno == EINTR) continue;
                    return; // shut down
                }
                bytes.remove_prefix(static_cast<size_t>(sent));
            }
        }
    }

    const int32_t count_;
    int fd_ = -1;
    std::string batch_;
    std::thread writer_;
};

// The highest value a figure takes, sampled as requests run.
struct Peak {
    size_t base;
    size_t top;
    explicit Peak(size_t value) : base(value), top(value) {}
    void Sample(size_t value) { top = std::max(top, value); }
    size_t Growth() const { return top - base; }
};

// Pumps until total requests ran or none ran for a while (the rest waits
// for room); the requests run.
size_t PumpUntilStalled(TMessageQueue& queue, const size_t& executed, size_t total) {
    size_t seen = executed;
    auto still = std::chrono::steady_clock::now();
    PumpUntil(
        queue,
        [&] {
            if (executed != seen) {
                seen = executed;
                still = std::chrono::steady_clock::now();
            }
            return executed >= total || std::chrono::steady_clock::now() - still > 500ms;
        },
        120s);
    return executed;
}

// With idle connections beside it: none (the owner thread reads the
// sockets), and enough that the receiving thread reads them.
struct FloodTest : ServerLimitsTest, ::testing::WithParamInterface<size_t> {};

TEST_P(FloodTest, ClientThatFloodsAndNeverReadsStallsOnlyItselfAndLosesNothing) {
    // Each small request is answered by a 1000-byte chunk: 30 or 60 MB of
    // answers that the client does not read, far beyond the bound and what
    // the system's socket buffers take.
    constexpr size_t Bound = 2 * MiB;
    constexpr size_t ChunkSize = 1000;
    constexpr int32_t Requests = test::UnderSanitizers ? 30'000 : 60'000;
    // The sanitizers' redzones make every block larger.
    constexpr size_t Slack = test::UnderSanitizers ? 12 * MiB : 6 * MiB;
    server.SetMaxPendingAnswerBytes(Bound);
    Start();
    auto other = Connect();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (size_t i = 0; i < GetParam(); ++i)
        idle.push_back(Connect());

    Peak allocated(test::AllocatedBytes());
    Peak resident(test::ResidentBytes());
    handler = [&](std::string_view body, const ComPtr<IResponseWriter>& writer) {
        std::string chunk(body);
        chunk.resize(ChunkSize, '.');
        writer->Write(Bytes(chunk));
        if (executed % 256 == 0) {
            allocated.Sample(test::AllocatedBytes());
            resident.Sample(test::ResidentBytes());
        }
    };
    const size_t before = Taken();
    Flood flood(server.ListeningPort(), Requests);
    ASSERT_TRUE(PumpUntil(queue, [&] { return Taken() > before; }));

    // Pumped until every request has run or the flood no longer moves on.
    PumpUntilStalled(queue, executed, size_t(Requests));
    EXPECT_LT(executed, size_t(Requests)) << "the flood never stalled";

    // Meanwhile another connection is served as usual.
    other->Send(2, 7, 0, 0, "y");
    EXPECT_EQ(Describe(other->Read()), "3 7 0 0 y" + std::string(ChunkSize - 1, '.'));
    EXPECT_EQ(Describe(other->Read()), "4 7 0 0 ");

    // Once the client reads, every answer comes, in order.
    std::string failure;
    EXPECT_TRUE(flood.ReadAnswers(queue, ChunkSize, failure)) << failure;
    EXPECT_EQ(executed, size_t(Requests) + 1);

    // What the server held stayed near the bound (without it: some 60 MiB).
    EXPECT_LT(allocated.Growth(), Bound + Slack) << allocated.Growth();
    // The sanitizers' quarantine keeps freed blocks resident.
    if (!test::UnderSanitizers) {
        EXPECT_LT(resident.Growth(), Bound + 12 * MiB) << resident.Growth();
    }
}

INSTANTIATE_TEST_SUITE_P(IdleConnections, FloodTest, ::testing::Values(size_t(0), OwnerReceivingConnections));

// ---------------------------------------------------------------------------
// The connection cap

TEST(ConnectionCap, BelowTheCapAndOneAboveItForLoopback) {
    const auto address = [](const char* text) {
        in_addr a{};
        inet_aton(text, &a);
        return a;
    };
    const struct {
        size_t open;
        int32_t cap;
        const char* peer;
        bool admitted;
    } cases[] = {
        {3, 4, "10.0.0.1", true},     {4, 4, "10.0.0.1", false},     {4, 4, "127.0.0.1", true},
        {4, 4, "127.255.1.2", true},  {5, 4, "127.0.0.1", false},    {4, 4, "128.0.0.1", false},
        {4, 4, "126.255.255.255", false}, {99999, 0, "10.0.0.1", true}, {0, -1, "10.0.0.1", true},
        {0, 1, "10.0.0.1", true},     {1, 1, "10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionAdmitted(c.open, c.cap, address(c.peer)), c.admitted)
            << c.open << " " << c.cap << " " << c.peer;
}

TEST_F(ServerLimitsTest, AboveTheCapSocketsCloseAtOnceButOneLoopbackConnectionGetsIn) {
    test::TempDir dir;
    const std::string savedLog = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "server.Err");
    struct Restore {
        std::string name;
        ~Restore() { ErrorLog().SetFileName(name); }
    } restore{savedLog};

    server.SetMaxConnections(4);
    Start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(Connect());

    // A fifth from another address is closed at once, when this machine has one.
    if (const std::optional<in_addr> address = test::NonLoopbackAddress()) {
        RawClient outside(queue, server.ListeningPort(), *address);
        EXPECT_TRUE(outside.WaitClosed());
    }
    // A loopback one above the cap gets in and is served; a second one does not.
    clients.push_back(Connect());
    clients.back()->Send(2, 1, 0, 0, "");
    EXPECT_EQ(Describe(clients.back()->Read()), "4 1 0 0 ");
    RawClient refused(queue, server.ListeningPort());
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{1, 2, 3, 4, 5}));

    // After one closes, a new one is accepted.
    clients.front()->Close();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    clients.push_back(Connect());
    clients.back()->Send(2, 1, 0, 0, "");
    EXPECT_EQ(Describe(clients.back()->Read()), "4 1 0 0 ");
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{2, 3, 4, 5, 6}));

    // The refusals made one line in the error log.
    std::ifstream log(dir / "server.Err");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"max-connections\""), std::string::npos) << lines[0];
}

// ---------------------------------------------------------------------------
// Connections that have not logged on

// The number of the connection the server took last.
int32_t LastConnection(const TServerSide& server) {
    const TConnectionIDs ids = server.GetConnectionIDs();
    return ids.empty() ? 0 : ids.back();
}

TEST_F(ServerLimitsTest, BeforeLogonHeadersAreBoundAndBodiesShareOneBudget) {
    constexpr int32_t kBound = 16000;
    server.SetMaxPacketLengthBeforeLogon(kBound);
    // Room for two bodies of kBound, not for three.
    server.SetMaxBodyBytesBeforeLogon(40000);
    Start();
    const std::string partial = test::HeaderBytes(2, 1, 0, 0, kBound) + std::string(kBound - 1, 'p');

    auto above = Connect();
    above->Write(test::HeaderBytes(2, 1, 0, 0, kBound + 1));
    EXPECT_TRUE(above->WaitClosed()) << "a header above the bound";

    int32_t firstId = 0;
    const auto clients = FillBodyBudget(partial, [&] {
        auto client = Connect();
        if (firstId == 0) firstId = LastConnection(server);
        return client;
    });
    RawClient* const first = clients[0].get();

    // What a body held goes back to the budget when its connection ends.
    clients[1]->Close();
    ASSERT_TRUE(PumpUntil(queue, [&] { return server.GetConnectionIDs().size() == 1; }));
    auto fourth = Connect();
    fourth->Write(partial);
    EXPECT_TRUE(WaitUntilServerReadAll(*fourth)) << "room again";

    // Logged on, a connection is held to the bound of everybody.
    server.SetConnectionLoggedOn(firstId);
    EXPECT_TRUE(server.ConnectionLoggedOn(firstId));
    first->Write("p");
    EXPECT_EQ(Describe(first->Read()), "4 1 0 0 ");
    first->Send(2, 2, 0, 0, std::string(3 * kBound, 'q'));
    EXPECT_EQ(Describe(first->Read()), "4 2 0 0 ");
    EXPECT_EQ(executed, 2u);
}

TEST_F(ServerLimitsTest, APeersSilentConnectionsAreCappedAndClosedUntilTheyLogOn) {
    server.SetMaxPeerConnections(2);
    Start();
    auto logsOn = Connect();
    const int32_t logsOnId = LastConnection(server);
    auto silent = Connect();
    const int32_t silentId = LastConnection(server);
    RawClient third(queue, server.ListeningPort());
    EXPECT_TRUE(third.WaitClosed()) << "a third from the peer";

    // A logon gives the peer's place back.
    server.SetConnectionLoggedOn(logsOnId);
    auto another = Connect();
    const int32_t anotherId = LastConnection(server);
    another->Send(2, 1, 0, 0, "x");
    EXPECT_EQ(Describe(another->Read()), "4 1 0 0 ");

    // Only the connections that have not logged on are closed once silent.
    server.SetLogonTimeout(std::chrono::milliseconds(300));
    EXPECT_TRUE(silent->WaitClosed()) << "the silent one";
    EXPECT_TRUE(another->WaitClosed()) << "silent since its request";
    EXPECT_TRUE(Has(test::Signed('-', silentId)) && Has(test::Signed('-', anotherId)));
    logsOn->Send(2, 1, 0, 0, "x");
    EXPECT_EQ(Describe(logsOn->Read()), "4 1 0 0 ");
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{logsOnId}));
}

TEST_F(ServerLimitsTest, APeersSocketsAboveItsCapWaitForPlacesInTheirOrder) {
    server.SetMaxPeerConnections(2);
    server.SetMaxPeerWaiting(3);
    Start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawClient>(queue, server.ListeningPort()));
        clients.back()->Send(2, 1, 0, 0, "x");
    }
    EXPECT_EQ(Describe(clients[0]->Read()), "4 1 0 0 ");
    EXPECT_EQ(Describe(clients[1]->Read()), "4 1 0 0 ");
    ASSERT_TRUE(PumpUntil(queue, [&] { return server.WaitingSockets() == 3; })) << "three wait";
    RawClient above(queue, server.ListeningPort());
    EXPECT_TRUE(above.WaitClosed()) << "a sixth is above the bound";
    EXPECT_EQ(Taken(), 2u);

    // Each place freed serves the oldest waiting socket: by a logon, by an end.
    server.SetConnectionLoggedOn(server.GetConnectionIDs()[0]);
    EXPECT_EQ(Describe(clients[2]->Read()), "4 1 0 0 ");
    clients[1]->Close();
    EXPECT_EQ(Describe(clients[3]->Read()), "4 1 0 0 ");
    EXPECT_EQ(server.WaitingSockets(), 1u);
    EXPECT_EQ(Taken(), 4u);

    // A waiting socket too is closed once the logon time-out passed since it came.
    server.SetLogonTimeout(std::chrono::milliseconds(300));
    EXPECT_TRUE(clients[4]->WaitClosed()) << "the waiting one";
    EXPECT_TRUE(clients[3]->WaitClosed()) << "a served one";
    EXPECT_EQ(server.WaitingSockets(), 0u);
    clients[0]->Send(2, 2, 0, 0, "x");
    EXPECT_EQ(Describe(clients[0]->Read()), "4 2 0 0 ") << "the logged-on one stays";
}

TEST_F(ServerLimitsTest, ASocketAdmittedToWaitStaysUnderTheConnectionCapWhenItsPeersPlaceFrees) {
    server.SetMaxConnections(1); // two for a loopback peer
    server.SetMaxPeerConnections(1);
    server.SetMaxPeerWaiting(5);
    Start();
    auto a = Connect();
    server.SetConnectionLoggedOn(LastConnection(server));
    auto b = Connect();
    // The third is accepted while the second holds its peer's place: it is to
    // wait. The owner thread takes it only after that place is free.
    RawClient c(queue, server.ListeningPort());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (test::ConnectionDescriptor(server.ListeningPort(), c.LocalPort()) < 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the third accepted";
        std::this_thread::sleep_for(1ms);
    }
    server.SetConnectionLoggedOn(LastConnection(server));
    ASSERT_TRUE(PumpUntil(queue, [&] { return Taken() > 2 || server.WaitingSockets() == 1 || c.PeerClosed(); }));
    EXPECT_EQ(Taken(), 2u);
    EXPECT_EQ(server.GetConnectionIDs().size(), 2u);
}

TEST_F(ServerLimitsTest, TheLogonTimeOutCountsFromTheConnectionsStart) {
    Start();
    auto busy = Connect();
    server.SetLogonTimeout(std::chrono::milliseconds(400));
    // A request every 50 ms: never silent, still never logged on.
    int32_t sequence = 0;
    auto sent = std::chrono::steady_clock::now() - 1s;
    EXPECT_TRUE(PumpUntil(queue,
                          [&] {
                              if (busy->PeerClosed()) return true;
                              if (std::chrono::steady_clock::now() - sent >= 50ms) {
                                  try {
                                      busy->Send(2, ++sequence, 0, 0, "x");
                                  } catch (const std::runtime_error&) {
                                      return true; // closed meanwhile
                                  }
                                  sent = std::chrono::steady_clock::now();
                              }
                              return false;
                          }))
        << "closed after " << sequence << " requests";
}

// ---------------------------------------------------------------------------
// Turns

TEST_F(ServerLimitsTest, ConnectionsTakeTurnsOneRequestEach) {
    std::vector<std::string> order;
    handler = [&](std::string_view body, const ComPtr<IResponseWriter>&) { order.emplace_back(body); };
    Start();
    auto a = Connect();
    auto b = Connect();
    auto c = Connect();
    // All of them queued before the owner thread runs any.
    a->Write(test::PacketBytes(2, 1, 0, 0, "a1") + test::PacketBytes(2, 2, 0, 0, "a2") +
             test::PacketBytes(2, 3, 0, 0, "a3") + test::PacketBytes(2, 4, 0, 0, "a4"));
    b->Send(2, 1, 0, 0, "b1");
    c->Write(test::PacketBytes(2, 1, 0, 0, "c1") + test::PacketBytes(2, 2, 0, 0, "c2"));
    ASSERT_TRUE(PumpUntil(queue, [&] { return order.size() == 7; }));
    // Round after round, one request of each connection that has one left,
    // the connections in the order of the first round (the order in which
    // their sockets were read, which the clients do not decide).
    std::string first;
    for (size_t i = 0; i < 3; ++i)
        first += order[i].front();
    EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), std::string("abc").begin())) << first;
    const std::map<char, int> requests{{'a', 4}, {'b', 1}, {'c', 2}};
    std::vector<std::string> rounds;
    for (int round = 1; round <= 4; ++round)
        for (const char connection : first)
            if (round <= requests.at(connection)) rounds.push_back(connection + std::to_string(round));
    EXPECT_EQ(order, rounds);
    for (int32_t sequence = 1; sequence <= 4; ++sequence)
        EXPECT_EQ(Describe(a->Read()), "4 " + std::to_string(sequence) + " 0 0 ");
}

TEST_F(ServerLimitsTest, AConnectionGoesBackInLineAfterItsRequestHasRun) {
    std::vector<std::string> order;
    std::unique_ptr<RawClient> b;
    handler = [&](std::string_view body, const ComPtr<IResponseWriter>&) {
        order.emplace_back(body);
        if (body != "a1") return;
        // b's request comes while a1 runs, a2 and a3 queued before it.
        b->Send(2, 1, 0, 0, "b1");
        ASSERT_TRUE(PumpUntil(queue, [&] { return order.size() >= 3; }));
    };
    Start();
    auto a = Connect();
    b = Connect();
    a->Write(test::PacketBytes(2, 1, 0, 0, "a1") + test::PacketBytes(2, 2, 0, 0, "a2") +
             test::PacketBytes(2, 3, 0, 0, "a3"));
    ASSERT_TRUE(PumpUntil(queue, [&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
}

// ---------------------------------------------------------------------------
// The ledger of held bytes

// The answer of request sequence: its bytes, or the error text.
std::string ReadAnswerOf(RawClient& client, int32_t sequence) {
    std::string data;
    for (;;) {
        const test::RawPacket packet = client.Read();
        EXPECT_EQ(packet.Sequence, sequence);
        if (packet.Kind == 3) {
            data += packet.Body;
            continue;
        }
        return packet.Kind == 4 ? data : "error: " + Cp1251ToUtf8(packet.Body);
    }
}

// Each request is answered by a chunk of its body's number of MiB.
void AnswerWithMiBs(std::string_view body, const ComPtr<IResponseWriter>& writer) {
    writer->Write(Bytes(std::string(size_t(std::stoi(std::string(body))) * MiB, 'x')));
}

TEST_F(ServerLimitsTest, AConnectionsNextRequestRunsOnlyWhileItsUnsentAnswersLeaveRoom) {
    // 24 answers of 4 MiB, far beyond the bound and what the sockets' buffers take in.
    constexpr size_t Bound = 8 * MiB;
    constexpr int32_t Requests = 24;
    server.SetMaxPendingAnswerBytes(Bound);
    handler = AnswerWithMiBs;
    Start();
    auto client = Connect();
    std::string requests;
    for (int32_t sequence = 1; sequence <= Requests; ++sequence)
        requests += test::PacketBytes(2, sequence, 0, 0, "4");
    client->Write(requests);
    const size_t ran = PumpUntilStalled(queue, executed, Requests);
    EXPECT_LT(ran, size_t(Requests)) << "every answer was made while the client read none";
    // At most one answer beyond the bound is held.
    EXPECT_LE(server.HeldBytes(LastConnection(server)), Bound + 4 * MiB + 64 * 1024);
    // Reading, the client gets every answer, in order.
    for (int32_t sequence = 1; sequence <= Requests; ++sequence)
        EXPECT_EQ(ReadAnswerOf(*client, sequence).size(), 4 * MiB) << sequence;
}

// Before a logon the connections of one address share its bound, after it
// those of one account share the account's.
struct HolderBoundTest : ServerLimitsTest, ::testing::WithParamInterface<bool> {};

TEST_P(HolderBoundTest, ConnectionsOfOneHolderHoldNoMoreThanItsBoundTogether) {
    constexpr size_t Bound = 8 * MiB;
    constexpr int Connections = 6;
    constexpr int32_t Requests = 4;
    const bool loggedOn = GetParam();
    const std::string key(loggedOn ? MaxAccountHeldBytesKey : MaxPeerHeldBytesKey);
    if (loggedOn)
        server.SetMaxAccountHeldBytes(Bound);
    else
        server.SetMaxPeerHeldBytes(Bound);
    handler = AnswerWithMiBs;
    Start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < Connections; ++i) {
        clients.push_back(Connect());
        if (loggedOn) {
            ASSERT_EQ(server.SetConnectionLoggedOn(LastConnection(server), "bob"), TLogonAdmission::Admitted);
        }
    }
    std::string requests;
    for (int32_t sequence = 1; sequence <= Requests; ++sequence)
        requests += test::PacketBytes(2, sequence, 0, 0, "4");
    for (const auto& client : clients)
        client->Write(requests);
    PumpUntilStalled(queue, executed, Connections * Requests);
    size_t held = 0;
    for (const int32_t id : server.GetConnectionIDs())
        held += server.HeldBytes(id);
    EXPECT_LE(held, Bound + 64 * 1024) << "without the bound some " << Connections * Requests * 4 << " MiB";

    // Whatever did not fit was refused with its reason; the rest arrives whole.
    size_t refused = 0;
    for (const auto& client : clients)
        for (int32_t sequence = 1; sequence <= Requests; ++sequence) {
            const std::string answer = ReadAnswerOf(*client, sequence);
            if (answer.size() == 4 * MiB) continue;
            ++refused;
            EXPECT_NE(answer.find("не помещается в память сервера"), std::string::npos)
                << answer.substr(0, 300);
            EXPECT_NE(answer.find(key), std::string::npos) << answer.substr(0, 300);
        }
    EXPECT_GT(refused, 0u);
    // Once read, the room is there again.
    clients.front()->Send(2, 99, 0, 0, "4");
    EXPECT_EQ(ReadAnswerOf(*clients.front(), 99).size(), 4 * MiB);
}

INSTANTIATE_TEST_SUITE_P(Holders, HolderBoundTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Account" : "PeerBeforeLogon";
                         });

TEST_F(ServerLimitsTest, AboveTheServersBoundTheConnectionHoldingTheMostIsClosed) {
    constexpr size_t Bound = 8 * MiB;
    server.SetMaxHeldBytes(Bound);
    handler = AnswerWithMiBs;
    Start();
    auto holder = Connect();
    const int32_t holderId = LastConnection(server);
    auto other = Connect();
    // The holder reads nothing of 16 MiB of answers.
    std::string requests;
    for (int32_t sequence = 1; sequence <= 4; ++sequence)
        requests += test::PacketBytes(2, sequence, 0, 0, "4");
    holder->Write(requests);
    // The next comer's request is answered, and the holder goes.
    other->Send(2, 1, 0, 0, "1");
    EXPECT_EQ(ReadAnswerOf(*other, 1).size(), MiB);
    EXPECT_TRUE(PumpUntil(queue, [&] { return Has(test::Signed('-', holderId)); }));
}

// ---------------------------------------------------------------------------
// Connections that have logged on

TEST_F(ServerLimitsTest, LoggedOnConnectionsAreBoundPerAccountAndPerPeer) {
    server.SetMaxAccountConnections(2);
    server.SetMaxLoggedOnPeerConnections(3);
    Start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(Connect());
    const TConnectionIDs ids = server.GetConnectionIDs();
    const struct {
        size_t Connection;
        const char* Account;
        TLogonAdmission Admission;
    } steps[] = {
        {0, "x", TLogonAdmission::Admitted},    {1, "x", TLogonAdmission::Admitted},
        {2, "x", TLogonAdmission::AccountFull}, {0, "y", TLogonAdmission::Admitted},
        {2, "y", TLogonAdmission::Admitted},    {0, "x", TLogonAdmission::Admitted},
        {3, "z", TLogonAdmission::PeerFull},    {2, "y", TLogonAdmission::Admitted},
        {1, "y", TLogonAdmission::AccountFull},
    };
    for (const auto& step : steps)
        EXPECT_EQ(server.SetConnectionLoggedOn(ids[step.Connection], step.Account), step.Admission)
            << step.Connection << " " << step.Account;
    EXPECT_FALSE(server.ConnectionLoggedOn(ids[3]));
    EXPECT_EQ(server.SetConnectionLoggedOn(0, "x"), TLogonAdmission::Admitted) << "the server's own requests";

    // An end gives its places back.
    clients[0]->Close();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has(test::Signed('-', ids[0])); }));
    EXPECT_EQ(server.SetConnectionLoggedOn(ids[3], "z"), TLogonAdmission::Admitted);
    EXPECT_EQ(server.SetConnectionLoggedOn(ids[4], "y"), TLogonAdmission::PeerFull);
    EXPECT_EQ(server.SetConnectionLoggedOn(ids[1], "y"), TLogonAdmission::Admitted);
}

TEST_F(ServerLimitsTest, LoggedOnBodiesShareOneBudgetBeyondTheirFreeRoom) {
    // Room for two bodies' counted parts, not for three.
    constexpr size_t kCounted = 100 * 1024;
    server.SetMaxBodyBytes(2 * kCounted + kCounted / 2);
    Start();
    const int32_t length = int32_t(LoggedOnFreeBodyBytes + kCounted);
    const std::string partial = test::HeaderBytes(2, 1, 0, 0, length) + std::string(size_t(length) - 1, 'p');
    const auto loggedOn = [&] {
        auto client = Connect();
        EXPECT_EQ(server.SetConnectionLoggedOn(LastConnection(server)), TLogonAdmission::Admitted);
        return client;
    };
    const auto clients = FillBodyBudget(partial, loggedOn);

    // A body within its free room needs none of the budget.
    auto small = loggedOn();
    small->Send(2, 1, 0, 0, std::string(LoggedOnFreeBodyBytes, 's'));
    EXPECT_EQ(Describe(small->Read()), "4 1 0 0 ");
    // The held ones complete.
    clients[0]->Write("p");
    EXPECT_EQ(Describe(clients[0]->Read()), "4 1 0 0 ");
}

// The error log of the test's server in a folder of the test, for the time the object lives.
class TErrorLogHere {
public:
    TErrorLogHere() : saved_(ErrorLog().FileName()) { ErrorLog().SetFileName(dir_ / "server.Err"); }
    ~TErrorLogHere() { ErrorLog().SetFileName(saved_); }
    TErrorLogHere(const TErrorLogHere&) = delete;
    TErrorLogHere& operator=(const TErrorLogHere&) = delete;
    bool Has(const std::string& text) const {
        const std::string path = dir_ / "server.Err";
        return std::filesystem::exists(path) &&
               Cp1251ToUtf8(test::ReadFileBytes(path)).find(text) != std::string::npos;
    }

private:
    test::TempDir dir_;
    const std::string saved_;
};

TEST_F(ServerLimitsTest, UnfinishedBodiesGiveTheirRoomToTheNextComersSaveAndTheirConnectionsEnd) {
    const TErrorLogHere log;
    // Room for the two bodies left unfinished, not for a third user's save beside them.
    constexpr size_t kHeld = 200 * 1024;
    server.SetMaxBodyBytes(2 * kHeld + 20 * 1024);
    Start();
    const auto loggedOn = [&] {
        auto client = Connect();
        EXPECT_EQ(server.SetConnectionLoggedOn(LastConnection(server)), TLogonAdmission::Admitted);
        return client;
    };
    std::vector<std::unique_ptr<RawClient>> holders;
    std::vector<int32_t> holderIds;
    for (int i = 0; i < 2; ++i) {
        holders.push_back(loggedOn());
        holderIds.push_back(LastConnection(server));
        // A body of which all but its last byte comes.
        const int32_t length = int32_t(LoggedOnFreeBodyBytes + kHeld);
        holders.back()->Write(test::HeaderBytes(2, 1, 0, 0, length) + std::string(size_t(length) - 1, 'h'));
        ASSERT_TRUE(WaitUntilServerReadAll(*holders.back())) << i;
    }
    auto saver = loggedOn();
    saver->Send(2, 1, 0, 0, std::string(LoggedOnFreeBodyBytes + 100 * 1024, 's'));
    EXPECT_EQ(Describe(saver->Read()), "4 1 0 0 ");
    // One holder paid for the room, and the log says so.
    ASSERT_TRUE(PumpUntil(
        queue, [&] { return Has(test::Signed('-', holderIds[0])) || Has(test::Signed('-', holderIds[1])); }));
    EXPECT_FALSE(Has(test::Signed('-', holderIds[0])) && Has(test::Signed('-', holderIds[1])));
    EXPECT_TRUE(
        PumpUntil(queue, [&] { return log.Has("незаконченный запрос занимает больше всех памяти"); }));
}

TEST_F(ServerLimitsTest, UnfinishedBodiesOfOneAccountHoldNoMoreThanItsBoundTogether) {
    const TErrorLogHere log;
    constexpr size_t Bound = MiB + 100 * 1024;
    constexpr int Connections = 8;
    server.SetMaxAccountHeldBytes(Bound);
    Start();
    // Each sends 300 KiB of a 512 KiB body and falls silent: some 2.4 MiB without the bound.
    const std::string partial = test::HeaderBytes(2, 1, 0, 0, int32_t(MiB / 2)) + std::string(300 * 1024, 'p');
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<int32_t> ids;
    size_t refused = 0;
    for (int i = 0; i < Connections; ++i) {
        clients.push_back(Connect());
        ids.push_back(LastConnection(server));
        ASSERT_EQ(server.SetConnectionLoggedOn(ids.back(), "bob"), TLogonAdmission::Admitted) << i;
        clients.back()->Write(partial);
        // Refused, held whole, or left unread while the account has no room.
        const auto settled = [&] {
            if (Has(test::Signed('-', ids.back()))) return true;
            const int fd = test::ConnectionDescriptor(server.ListeningPort(), clients.back()->LocalPort());
            return (fd >= 0 && test::UnreadBytes(fd) == 0) || server.HolderAmount(ids.back()).Held >= Bound;
        };
        ASSERT_TRUE(PumpUntil(queue, settled)) << "the body of connection " << i;
        refused += Has(test::Signed('-', ids.back())) ? 1 : 0;
    }
    ASSERT_FALSE(Has(test::Signed('-', ids.front()))) << "the first body fits";
    EXPECT_LE(server.HolderAmount(ids.front()).Held, Bound);
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(PumpUntil(queue, [&] { return log.Has("незаконченному запросу нет места"); }));
    EXPECT_TRUE(log.Has(std::string(MaxAccountHeldBytesKey)));
    // Another account's save is not refused for them.
    auto other = Connect();
    ASSERT_EQ(server.SetConnectionLoggedOn(LastConnection(server), "alice"), TLogonAdmission::Admitted);
    other->Send(2, 1, 0, 0, std::string(300 * 1024, 's'));
    EXPECT_EQ(Describe(other->Read()), "4 1 0 0 ");
}

TEST_F(ServerLimitsTest, ALoggedOnConnectionsBodyThatStopsComingEndsItsConnection) {
    const TErrorLogHere log;
    server.SetBodyReceiveTimeout(200ms);
    Start();
    auto client = Connect();
    ASSERT_EQ(server.SetConnectionLoggedOn(LastConnection(server)), TLogonAdmission::Admitted);
    client->Write(test::HeaderBytes(2, 1, 0, 0, int32_t(MiB)) + std::string(LoggedOnFreeBodyBytes * 2, 'b'));
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(PumpUntil(queue, [&] { return log.Has("не получал данных"); }));
}

// ---------------------------------------------------------------------------
// Descriptors

TEST(ConnectionDescriptors, TheCapLeavesRoomInTheOpenFileLimit) {
    constexpr int32_t Each = DescriptorsPerConnection + 1;
    const struct {
        int32_t Cap;
        uint64_t Limit;
        int32_t Expected;
    } cases[] = {
        {1000, 1024, (1024 - ReservedDescriptors) / Each},
        {1000, 1'048'576, 1000},
        {1000, uint64_t(ReservedDescriptors) + 1000 * Each, 1000},
        {1000, uint64_t(ReservedDescriptors) + 1000 * Each - 1, 999},
        {0, 1024, (1024 - ReservedDescriptors) / Each},
        {5, 10, 1},
        {5, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionCapForDescriptors(c.Cap, c.Limit), c.Expected) << c.Cap << " " << c.Limit;

    // The soft limit goes up to the hard one.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const uint64_t raised = RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(raised, after.rlim_max == RLIM_INFINITY ? UINT64_MAX : uint64_t(after.rlim_max));
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(ServerLimitsTest, AConnectionTakesNoMoreDescriptorsThanCounted) {
    constexpr size_t Connections = 20;
    Start();
    auto first = Connect();
    const size_t before = test::OpenDescriptors();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < Connections; ++i)
        clients.push_back(Connect());
    // Each client holds its own socket in this process too.
    const size_t taken = test::OpenDescriptors() - before - Connections;
    EXPECT_LE(taken, Connections * DescriptorsPerConnection) << taken / Connections << " each";
}

// ---------------------------------------------------------------------------
// Memory at the end of connections

// Each request is answered by a chunk and the closing packet.
struct ConnectionMemoryTest : ServerLimitsTest {
    std::string chunk = std::string(200, 'c');
    // What the server counts for one answered request.
    size_t Held() const { return chunk.size() + 2 * (PacketHeaderSize + PacketHoldingOverhead); }

    ConnectionMemoryTest() {
        handler = [this](std::string_view, const ComPtr<IResponseWriter>& writer) { writer->Write(Bytes(chunk)); };
    }

    // Connects, floods until the server has run at least requests, then closes
    // without reading and waits until the server has ended the connection.
    void Cycle(size_t requests, const std::function<void()>& flooded = {}) {
        const size_t before = executed;
        const size_t connected = Taken();
        std::optional<Flood> flood(std::in_place, server.ListeningPort(), static_cast<int32_t>(2 * requests));
        ASSERT_TRUE(PumpUntil(queue, [&] { return Taken() > connected; }));
        const std::string id = test::Signed('-', server.GetConnectionIDs().back());
        ASSERT_TRUE(PumpUntil(queue, [&] { return executed - before >= requests; }));
        if (flooded) flooded();
        flood.reset();
        ASSERT_TRUE(PumpUntil(queue, [&] { return Has(id); }));
    }
};

TEST_F(ConnectionMemoryTest, NoGrowthAcrossAHundredConnectFloodCloseCycles) {
    constexpr size_t Bound = MiB / 4;
    chunk.resize(1000, 'c');
    server.SetMaxPendingAnswerBytes(Bound);
    Start();
    for (int i = 0; i < 10; ++i)
        Cycle(Bound / Held());
    const size_t allocated = test::AllocatedBytes();
    const size_t resident = test::ResidentBytes();
    for (int i = 0; i < 90; ++i)
        Cycle(Bound / Held());
    const auto growth = [](size_t now, size_t then) { return now - std::min(now, then); };
    EXPECT_LT(growth(test::AllocatedBytes(), allocated), MiB);
    if (!test::UnderSanitizers) {
        EXPECT_LT(growth(test::ResidentBytes(), resident), 2 * MiB);
    }
}

TEST_F(ConnectionMemoryTest, WhatAConnectionHeldGoesBackToTheSystemWhenItEnds) {
    // Small answers (a 200-byte chunk each): the allocator keeps such blocks
    // for reuse unless told to give them back.
    if (test::UnderSanitizers) GTEST_SKIP() << "the sanitizers' allocator keeps freed blocks in quarantine";
    constexpr size_t Bound = 16 * MiB;
    server.SetMaxPendingAnswerBytes(Bound);
    Start();
    Cycle(100); // the connection threads' first arena and stack
    const size_t before = test::ResidentBytes();
    size_t flooded = 0;
    Cycle(Bound / Held(), [&] { flooded = test::ResidentBytes(); });
    const size_t after = test::ResidentBytes();
    // Some 4 MiB of small answers were held (the rest sat in the system's
    // socket buffers); without giving them back the process kept them all.
    EXPECT_GT(flooded, before + 3 * MiB);
    EXPECT_LT(after, before + MiB) << (long long)(after - before);
}

} // namespace
} // namespace korvo
