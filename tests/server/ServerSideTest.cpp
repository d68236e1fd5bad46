// The server transport against raw loopback clients and the client
// connection: numbering, the answering rule, cancels, notifications, the end
// of connections. The owner queue is pumped by hand; a handler that needs the
// client to act meanwhile acts for it (same thread).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "base/ZeSysUtilsStreams.h"
#include "db/MemTables.h"
#include "geometry/Complex.h"
#include "platform/CodePages.h"
#include "remote/WsaUtils.h"
#include "server/DataTransactionGates.h"
#include "server/SimpleNetServer.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;
using ContoursAndComplex::TContour;
using Geomet::DPoint;
using Geomet::DRect;
using test::Describe;
using test::PumpUntil;
using test::RawClient;

// The bytes are copied unconverted, so a body stays in whatever encoding it was sent in; an empty
// span gives an empty string.
std::string Text(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}
using test::Bytes;

// Tests drive the server through the queue: a client's packet turns into a call of the lambdas
// below while the queue is pumped, and the lambdas record it in the two vectors. A test then
// compares the vectors with literal strings, so their formats and their order are part of the
// checks.
struct ServerSideTest : ::testing::Test {
    using Handler = std::function<void(int32_t connection, std::string_view body, const ComPtr<IResponseWriter>&)>;

    // Declared before the server, which holds its address; members end in reverse order, so the
    // queue is still there while the server shuts down.
    TMessageQueue queue;
    std::vector<std::string> events;   // "+n" connected, "-n" disconnected
    std::vector<std::string> requests; // "connection receiver command body"
    Handler handler;                   // none: echo "re:" + body when there is one
    TServerSide server{&queue};        // last: its end fires the events

    // No port is set here, so tests ask ListeningPort() for the one in use. The callbacks are in
    // place before the start, so the first connection is recorded too.
    ServerSideTest() {
        server.SetOnClientConnect([this](TServerSide&, int32_t id) { events.push_back(test::Signed('+', id)); });
        server.SetOnClientDisconnect(
            [this](TServerSide&, int32_t id) { events.push_back(test::Signed('-', id)); });
        server.SetOnClientRequest([this](TServerSide&, int32_t connection, int32_t receiver, int32_t command,
                                         std::span<const uint8_t> request, const ComPtr<IResponseWriter>& writer) {
            // The vectors and the handler are used without a lock, which holds as long as requests
            // are served on the thread that pumps the queue.
            EXPECT_TRUE(queue.IsOwnerThread());
            const std::string body = Text(request);
            requests.push_back(std::to_string(connection) + " " + std::to_string(receiver) + " " +
                               std::to_string(command) + " " + body);
            // The handler is looked up at each request, so a test may set or replace it while the
            // server runs. An empty body gets no write at all and thus shows what the server sends
            // by itself.
            if (handler)
                handler(connection, body, writer);
            else if (!body.empty())
                writer->Write(Bytes("re:" + body));
        });
        server.SetActive(true);
    }

    // Whole entries are compared, so "-1" does not match "-10".
    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    // A raw client the server has taken.
    std::unique_ptr<RawClient> Connect() {
        // Connections already recorded are counted first, so the wait below ends on a new one.
        // Waiting here also makes the numbers follow the order of the Connect() calls, which tests
        // rely on when they write "-1" or "+3".
        const size_t before = test::ConnectEvents(events);
        auto client = std::make_unique<RawClient>(queue, server.ListeningPort());
        // A fatal ASSERT needs a function returning void; this one returns the client, so a failed
        // wait is recorded and the test goes on.
        EXPECT_TRUE(PumpUntil(queue, [&] { return test::ConnectEvents(events) > before; }));
        return client;
    }
};

TEST_F(ServerSideTest, ConnectionsAreNumberedFromOneAndNeverReused) {
    EXPECT_TRUE(server.Active());
    EXPECT_NE(server.ListeningPort(), 0);
    auto first = Connect();
    auto second = Connect();
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{1, 2}));

    first->Close();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    // The remaining connection keeps its number 2; the list does not close up.
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{2}));

    // Stopping closes what is open; numbering goes on after a new start.
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ListeningPort(), 0);
    EXPECT_TRUE(second->WaitClosed());
    server.SetActive(true);
    auto third = Connect();
    // "-2" comes from SetActive(false), and the connection after the new start is 3, although no
    // connection was open and 1 and 2 were both free by then.
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "-1", "-2", "+3"}));
}

TEST_F(ServerSideTest, RequestsInOneReadAreAnsweredInOrderEachWithItsClosingPacket) {
    auto client = Connect();
    // The arguments are kind, sequence, receiver, command and body. Both packets go out in one
    // write, so the server has to split them itself: the first asks receiver 5, command 7 with
    // "ab", the second has no body.
    client->Write(test::PacketBytes(2, 1, 5, 7, "ab") + test::PacketBytes(2, 2, 0, -1, ""));
    // Describe gives the same five values in the same order. Kind 3 is a piece of an answer and
    // kind 4 closes it; both carry the sequence of the request, with receiver and command 0.
    EXPECT_EQ(Describe(client->Read()), "3 1 0 0 re:ab");
    EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");
    EXPECT_EQ(Describe(client->Read()), "4 2 0 0 "); // no chunk for an empty answer
    // Each entry begins with the connection, not the sequence: "1 5 7 ab" is connection 1,
    // receiver 5, command 7.
    EXPECT_EQ(requests, (std::vector<std::string>{"1 5 7 ab", "1 0 -1 "}));
}

TEST_F(ServerSideTest, ManyConnectionsAreServedInTheOrderOfTheirRequestsWhoeverReadsThem) {
    // More connections than the owner thread reads itself: the receiving
    // thread reads them; as they close again, the owner thread reads the rest.
    std::vector<std::unique_ptr<RawClient>> clients;
    // Twice the number the owner thread reads itself, so both ways of reading are in use at once.
    for (size_t i = 0; i < 2 * OwnerReceivingConnections; ++i)
        clients.push_back(Connect());
    const auto roundOfRequests = [&](const std::string& word) {
        // All clients write before any answer is read, so requests of every connection are pending
        // together. The tag holds the round and the client's index, so an answer sent to the wrong
        // connection or left from an earlier round shows.
        for (size_t i = 0; i < clients.size(); ++i) {
            const std::string tag = word + std::to_string(i);
            clients[i]->Write(test::PacketBytes(2, 1, 0, 0, tag + "a") + test::PacketBytes(2, 2, 0, 0, tag + "b"));
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            const std::string tag = word + std::to_string(i);
            EXPECT_EQ(Describe(clients[i]->Read()), "3 1 0 0 re:" + tag + "a");
            EXPECT_EQ(Describe(clients[i]->Read()), "4 1 0 0 ");
            EXPECT_EQ(Describe(clients[i]->Read()), "3 2 0 0 re:" + tag + "b");
            EXPECT_EQ(Describe(clients[i]->Read()), "4 2 0 0 ");
        }
    };
    roundOfRequests("many");
    // A client that closes is seen as gone while the receiving thread reads it.
    clients.front()->Close();
    // The front client connected first, so it is connection 1.
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    clients.erase(clients.begin());
    roundOfRequests("again");
    // Down to as many as the owner thread reads itself, the rest is served as before.
    while (clients.size() > OwnerReceivingConnections - 1) {
        // The number of events is watched instead of a certain id; one close is seen through
        // before the next begins. With N for OwnerReceivingConnections, 2N - 1 clients are left
        // here and N of them close, which leaves N - 1.
        const size_t before = events.size();
        clients.back()->Close();
        ASSERT_TRUE(PumpUntil(queue, [&] { return events.size() > before; }));
        clients.pop_back();
    }
    roundOfRequests("few");
    server.SetActive(false);
    for (const auto& client : clients)
        EXPECT_TRUE(client->WaitClosed());
}

// The two cases show that the library's own exception type and a standard one end the request in
// the same way: kind 5 with the message, and no kind 4 after it.
TEST_F(ServerSideTest, HandlerThatWritesThenRaisesSendsTheChunkThenTheErrorTextOnly) {
    ComPtr<IResponseWriter> kept;
    const struct {
        std::function<void()> raise;
        std::string text; // windows-1251
    } cases[] = {
        {[] { throw Exception("Нет таблицы"); }, test::HexString("CD E5 F2 20 F2 E0 E1 EB E8 F6 FB")},
        {[] { throw std::runtime_error("boom"); }, "boom"},
    };
    auto client = Connect();
    // Runs on over both cases: 1 fails and 2 succeeds, then 3 fails and 4 succeeds, all on one
    // connection.
    int32_t sequence = 0;
    for (const auto& c : cases) {
        handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
            writer->Write(Bytes("part"));
            // Holding the writer keeps it usable after its request has ended, which the late write
            // below needs.
            kept = writer;
            if (body == "fail") c.raise();
        };
        client->Send(2, ++sequence, 3, 4, "fail");
        EXPECT_EQ(Describe(client->Read()), "3 " + std::to_string(sequence) + " 0 0 part");
        EXPECT_EQ(Describe(client->Read()), "5 " + std::to_string(sequence) + " 0 0 " + c.text);
        // A write after the end sends nothing; the connection stays usable.
        kept->Write(Bytes("late"));
        client->Send(2, ++sequence, 3, 4, "ok");
        // Packets arrive in order, so a "late" chunk that had been sent would be read here in
        // place of "part".
        EXPECT_EQ(Describe(client->Read()), "3 " + std::to_string(sequence) + " 0 0 part");
        EXPECT_EQ(Describe(client->Read()), "4 " + std::to_string(sequence) + " 0 0 ");
    }
    // A failed request does not cost the client its connection.
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{1}));
}

TEST_F(ServerSideTest, CancelReachesOnlyTheRunningRequest) {
    auto client = Connect();
    ComPtr<IResponseWriter> running;
    std::vector<std::string> seen; // what the running request saw of its flag
    // The handler is entered again while "long" is still inside it: its PumpUntil calls serve the
    // packets the client sends meanwhile, so "mark" and "queued" run nested.
    handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        if (body == "long") {
            running = writer;
            // Cancels of another sequence and of a request not yet running
            // change nothing; the nested requests look at the flag.
            client->Send(6, 99);
            // Request 3 is sent two lines further down, so this cancel comes too early and must
            // not be remembered for it.
            client->Send(6, 3);
            client->Send(2, 2, 0, 0, "mark");
            client->Send(2, 3, 0, 0, "queued");
            // Three entries are "long" itself and the two nested requests. Only after both have
            // looked at the flag is the real cancel sent.
            ASSERT_TRUE(PumpUntil(queue, [&] { return requests.size() == 3; }));
            client->Send(6, 1);
            ASSERT_TRUE(PumpUntil(queue, [&] { return writer->IsCancelled(); }));
            // Cancelling sets a flag for the handler to look at; it does not block the writer, so
            // this chunk is still delivered.
            writer->Write(Bytes("stopped"));
        } else {
            seen.push_back(std::string(body) + (running->IsCancelled() ? " cancelled" : " running") +
                           (writer->IsCancelled() ? " self-cancelled" : ""));
        }
    };
    client->Send(2, 1, 0, 0, "long");
    // The nested requests end before the outer one, so the answers come in the order 2, 3, 1.
    EXPECT_EQ(Describe(client->Read()), "4 2 0 0 ");
    EXPECT_EQ(Describe(client->Read()), "4 3 0 0 ");
    EXPECT_EQ(Describe(client->Read()), "3 1 0 0 stopped"); // the closing packet still comes
    EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");
    // Neither entry ends in " self-cancelled", so the early cancel of 3 left no trace on request
    // 3.
    EXPECT_EQ(seen, (std::vector<std::string>{"mark running", "queued running"}));
}

// Patterned bytes: a packet shifted or cut anywhere shows.
std::string Pattern(size_t size, char seed) {
    // With i * 7 alone the bytes would repeat every 256; i / 251 breaks that. With seed 'a' (97),
    // byte 0 is 97, while byte 256 is 97 + 1792 + 1 = 1890, which is 98 after the cut to 8 bits.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

TEST_F(ServerSideTest, AnswersLongerThanTheSocketTakesArriveWholeAndInOrder) {
    // 8 << 20 is 8388608 bytes, written in a single call; the client starts reading after the
    // request is sent, so the server has to keep the rest and send it bit by bit.
    const std::string big = Pattern(8 << 20, 'a');
    handler = [&](int32_t, std::string_view, const ComPtr<IResponseWriter>& writer) {
        writer->Write(Bytes(big));
        writer->Write(Bytes("tail"));
    };
    auto client = Connect();
    client->Send(2, 1, 0, 0, "x");
    const test::RawPacket first = client->Read();
    EXPECT_EQ(first.Kind, 3);
    // One write stays one packet however many sends it takes. Comparing inside EXPECT_TRUE keeps a
    // mismatch from printing both 8 MB strings.
    EXPECT_TRUE(first.Body == big);
    EXPECT_EQ(Describe(client->Read()), "3 1 0 0 tail");
    EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");
}

TEST_F(ServerSideTest, NotificationsReachOneOrEveryConnection) {
    auto first = Connect();
    auto second = Connect();
    // Connection 0 stands for every connection. The other numbers are receiver and command, and
    // the packet arrives as kind 1 with sequence 0, as in "1 0 1 0 all".
    server.SendNotification(0, 1, 0, Bytes("all"));
    server.SendNotification(2, 7, 8, Bytes("two"));
    server.SendNotification(99, 7, 8, Bytes("nobody")); // raises nothing
    server.SendNotification(1, 0, 0, Bytes("end1"));
    server.SendNotification(2, 0, 0, {});
    EXPECT_EQ(Describe(first->Read()), "1 0 1 0 all");
    // "end1" follows "all" directly, which shows that "two" went to connection 2 alone.
    EXPECT_EQ(Describe(first->Read()), "1 0 0 0 end1");
    EXPECT_EQ(Describe(second->Read()), "1 0 1 0 all");
    EXPECT_EQ(Describe(second->Read()), "1 0 7 8 two");
    EXPECT_EQ(Describe(second->Read()), "1 0 0 0 ");
}

TEST_F(ServerSideTest, ClientThatDisconnectsDuringItsRequestEndsOnce) {
    auto client = Connect();
    auto other = Connect();
    // Both branches end the connection while its own request is still running, so the server must
    // go on holding what the handler uses until it returns.
    handler = [&](int32_t connection, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        if (body == "peer-closes") {
            client->Close();
            // The peer's close is noticed by pumping the queue from inside the handler.
            ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
        } else if (body == "server-closes") {
            server.CloseConnection(connection);
            // No pumping is needed here: CloseConnection reports the end before it returns.
            EXPECT_TRUE(Has("-2"));
        } else {
            return;
        }
        // The answers go to a connection that has ended and are dropped.
        writer->Write(Bytes("late"));
        // The end of a connection is not a cancel, so a handler that looks only at this flag does
        // not learn that its client has gone.
        EXPECT_FALSE(writer->IsCancelled());
    };
    client->Send(2, 1, 0, 0, "peer-closes");
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    other->Send(2, 1, 0, 0, "server-closes");
    EXPECT_TRUE(other->WaitClosed());

    // A fresh connection is served; each ended connection was reported once.
    auto third = Connect();
    third->Send(2, 1, 0, 0, "");
    EXPECT_EQ(Describe(third->Read()), "4 1 0 0 ");
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "-1", "-2", "+3"}));
    EXPECT_EQ(server.GetConnectionIDs(), (TConnectionIDs{3}));
}

TEST_F(ServerSideTest, AWriterPastItsWaitLimitIsRefusedThoughTheIdleHolderEndsInTheSameLateTimerRun) {
    std::vector<TDataTransactionGate::TEnd> ends;
    // The callback has to call the gate it is passed to, which does not exist yet when the lambda
    // is made; the pointer is filled in right after construction.
    TDataTransactionGate* ending = nullptr;
    TDataTransactionGate gate(queue, [&](TDataTransactionGate::TEnd end) {
        ends.push_back(end);
        ending->End();
    });
    ending = &gate;
    gate.SetLimits(1000ms, 1000ms);
    handler = [&](int32_t connection, std::string_view, const ComPtr<IResponseWriter>& writer) {
        // Connection 99 holds the gate, so the client's connection 1 has to wait. "written" would
        // be the answer if the holder's end let the writer in.
        if (!gate.MustWait(connection)) return writer->Write(Bytes("written"));
        EXPECT_TRUE(server.KeepRequestWaiting([&](TWaitingRequest request) { gate.Park(std::move(request)); }));
        // The exception ends the handler without an answer, because the request has been kept; its
        // text does not reach the client.
        throw Exception("waits");
    };
    auto client = Connect();
    gate.Begin(99, "holder");
    client->Send(2, 1, 0, 0, "w");
    ASSERT_TRUE(PumpUntil(queue, [&] { return gate.WaitingCount() == 1; }));
    // The holder's idle time counts from now, after the writer's wait began.
    gate.Worked(99);
    // The queue is not served until both limits have passed, as when the timer fires late.
    const auto bothPassed = std::chrono::steady_clock::now() + 1500ms;
    // This is the thread that pumps the queue, so no timer message is handled during the sleep.
    // After 1500 ms both 1000 ms limits have passed and the next run finds them together.
    while (std::chrono::steady_clock::now() < bothPassed)
        std::this_thread::sleep_until(bothPassed);
    // The refusal names the limit and the holder, so it must be put together while the holder is
    // still known, before the idle end clears it.
    EXPECT_EQ(Describe(client->Read()),
              "5 1 0 0 " + Utf8ToCp1251(Format(TransactionWaitRefusedText, {LimitText(1000ms), "holder"})));
    // The idle end happened once, in the same run, and left the gate without a holder.
    EXPECT_EQ(ends, (std::vector<TDataTransactionGate::TEnd>{TDataTransactionGate::TEnd::Idle}));
    EXPECT_FALSE(gate.Holder());
}

TEST_F(ServerSideTest, ARequestKeptWaitingIsServedLaterFromItsStartOrRefused) {
    std::vector<TWaitingRequest> waiting;
    bool wait = true;
    handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        if (body == "part") writer->Write(Bytes("part"));
        // Bodies starting with "w" and the body "part" ask to wait; others are answered at once.
        // Once wait is false, the same request gets "done:" when it runs again.
        if (!body.starts_with("w") && body != "part") return writer->Write(Bytes("re:" + std::string(body)));
        if (!wait) return writer->Write(Bytes("done:" + std::string(body)));
        EXPECT_TRUE(server.KeepRequestWaiting(
            [&](TWaitingRequest request) { waiting.push_back(std::move(request)); }));
        // However the handler ends, the request is not answered now.
        if (body != "w-returns") throw Exception("waits");
    };
    EXPECT_FALSE(server.KeepRequestWaiting([](TWaitingRequest) {})) << "outside a request";
    auto client = Connect();
    // One write carries four requests; the first three are kept and "r" is answered, although its
    // sequence is the highest.
    client->Write(test::PacketBytes(2, 1, 0, 0, "w1") + test::PacketBytes(2, 2, 0, 0, "w-returns") +
                  test::PacketBytes(2, 3, 0, 0, "w3") + test::PacketBytes(2, 4, 0, 0, "r"));
    // The connection's later request is served while the others wait.
    EXPECT_EQ(Describe(client->Read()), "3 4 0 0 re:r");
    EXPECT_EQ(Describe(client->Read()), "4 4 0 0 ");
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].ConnectionID(), 1);

    // Resumed ones run again (from the queue, in order); one is refused;
    // one let go unended is refused with the dropped text.
    wait = false;
    // The third is resumed before the first, so that the order of resuming can be told from the
    // order of arrival.
    waiting[2].Resume();
    waiting[0].Resume();
    // Resuming uses the object up: it is empty afterwards and lets go of nothing when destroyed.
    EXPECT_FALSE(waiting[0]);
    waiting[1].Refuse("no");
    // The refusal is sent at once, while the resumed requests wait for the queue to be pumped;
    // hence 2 first, then 3 and 1.
    EXPECT_EQ(Describe(client->Read()), "5 2 0 0 no");
    EXPECT_EQ(Describe(client->Read()), "3 3 0 0 done:w3");
    EXPECT_EQ(Describe(client->Read()), "4 3 0 0 ");
    EXPECT_EQ(Describe(client->Read()), "3 1 0 0 done:w1");
    EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");
    // All three have been resumed or refused, so clearing them sends nothing more.
    waiting.clear();
    wait = true;
    client->Send(2, 5, 0, 0, "w5");
    ASSERT_TRUE(PumpUntil(queue, [&] { return waiting.size() == 1; }));
    // This one was neither resumed nor refused; destroying it sends the refusal, so the client is
    // not left without an answer.
    waiting.clear();
    EXPECT_EQ(Describe(client->Read()), "5 5 0 0 " + Utf8ToCp1251(WaitingRequestDroppedText));

    // A request that sent a part of its answer cannot wait: it fails.
    client->Send(2, 6, 0, 0, "part");
    // Running this request again from its start would send "part" twice. KeepRequestWaiting still
    // returns true in the handler, but the callback gets no request and the exception becomes the
    // answer.
    EXPECT_EQ(Describe(client->Read()), "3 6 0 0 part");
    EXPECT_EQ(Describe(client->Read()), "5 6 0 0 waits");
    EXPECT_TRUE(waiting.empty());

    // One whose connection ended meanwhile is not run again.
    client->Send(2, 7, 0, 0, "w7");
    ASSERT_TRUE(PumpUntil(queue, [&] { return waiting.size() == 1; }));
    client->Close();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    // Runs are counted, not requests: w1, w-returns, w3, r, then w3 and w1 again, w5, part and w7
    // make 9.
    const size_t served = requests.size();
    waiting[0].Resume();
    queue.ProcessMessages();
    EXPECT_EQ(requests.size(), served);
    EXPECT_EQ(requests.front(), "1 0 0 w1");
}

TEST_F(ServerSideTest, WritesFromAnotherThreadNeverFollowTheClosingPacketNorOutliveTheConnection) {
    auto client = Connect();
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writing;
    handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        if (body != "go") return;
        // The thread takes its own reference to the writer, so the writer outlives both the
        // request and the connection.
        writing = std::thread([kept = writer, &stop, &writes] {
            while (!stop) {
                kept->Write(Bytes("w"));
                ++writes;
            }
        });
        // The request ends while the other thread writes on.
        while (writes < 10) std::this_thread::yield();
    };
    client->Send(2, 1, 0, 0, "go");
    int chunks = 0;
    // How many chunks get in before the request ends depends on timing, so they are read until the
    // closing packet appears.
    for (std::string packet = Describe(client->Read()); packet != "4 1 0 0 "; packet = Describe(client->Read())) {
        ASSERT_EQ(packet, "3 1 0 0 w");
        ++chunks;
    }
    EXPECT_GE(chunks, 10);
    // Nothing after the closing packet: the next answer comes right after it.
    client->Send(2, 2, 0, 0, "");
    // A chunk written after the end would be read here first, since the thread is still writing.
    EXPECT_EQ(Describe(client->Read()), "4 2 0 0 ");
    // The connection ends and is let go of while the thread still writes.
    server.CloseConnection(1);
    EXPECT_TRUE(client->WaitClosed());
    stop = true;
    // The thread uses stop and writes by reference and must be joined before they go; destroying a
    // thread that is still joinable ends the program.
    writing.join();
}

TEST_F(ServerSideTest, HeadersAnnouncingANegativeOrOversizedBodyCloseTheConnection) {
    // The limit itself is allowed and counts the body alone: 1000 bytes pass below, 1001 are
    // refused.
    server.SetMaxPacketLength(1000);
    auto fits = Connect();
    fits->Write(test::PacketBytes(2, 1, 0, 0, std::string(1000, 'x')));
    EXPECT_EQ(fits->Read().Body, "re:" + std::string(1000, 'x'));
    EXPECT_EQ(fits->Read().Kind, 4);

    // The last value is the smallest int32_t, which stays negative even when negated in 32 bits,
    // so a check made through the absolute value would miss it.
    for (const int32_t length : {1001, -1, int32_t(0x80000000)}) {
        auto client = Connect();
        // The newest connection is last in the list; the first refused client is connection 2, so
        // "-2" is awaited.
        const std::string id = test::Signed('-', server.GetConnectionIDs().back());
        // Only the header is sent, so the server has to decide by the announced length without
        // waiting for the body.
        client->Write(test::HeaderBytes(2, 1, 0, 0, length));
        EXPECT_TRUE(client->WaitClosed()) << length;
        EXPECT_TRUE(PumpUntil(queue, [&] { return Has(id); })) << length;
    }
    // The one request is that of the client whose body fitted.
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ServerSideTest, PacketsOfOtherKindsAreIgnored) {
    auto client = Connect();
    // Kind 2 is a request and kind 6 a cancel, so both are left out. The ignored packets neither
    // close the connection nor get an answer, or the read below would meet it first.
    for (const int32_t kind : {1, 3, 4, 5, 0, 7, -2})
        client->Send(kind, 1, 0, 0, "x");
    client->Send(2, 9, 0, 0, "");
    EXPECT_EQ(Describe(client->Read()), "4 9 0 0 ");
    EXPECT_EQ(requests, (std::vector<std::string>{"1 0 0 "}));
}

TEST_F(ServerSideTest, PeerAddressAndHostName) {
    auto client = Connect();
    EXPECT_EQ(server.GetConnectionAddress(1), "127.0.0.1");
    // The name depends on the machine, so it is only checked to be there. Numbers without a
    // connection give an empty string instead of raising.
    EXPECT_FALSE(server.GetConnectionHostName(1).empty());
    EXPECT_EQ(server.GetConnectionAddress(0), "");
    EXPECT_EQ(server.GetConnectionAddress(5), "");
    EXPECT_EQ(server.GetConnectionHostName(0), "");
    EXPECT_EQ(server.GetConnectionHostName(5), "");
}

TEST_F(ServerSideTest, ClosingAConnectionReportsItOnceAndTheLateEndIsIgnored) {
    auto first = Connect();
    auto second = Connect();
    // A number that is not connected is passed over: no event and no exception.
    server.CloseConnection(42);
    server.CloseConnection(1);
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "-1"}));
    EXPECT_TRUE(first->WaitClosed());
    // The closed connection's own end message finds nothing.
    second->Send(2, 1, 0, 0, "");
    EXPECT_EQ(Describe(second->Read()), "4 1 0 0 ");
    // Handles what is still queued, so that a second report of connection 1 would show in the
    // comparison below.
    queue.ProcessMessages();
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "-1"}));
}

TEST_F(ServerSideTest, DisconnectFailuresDuringStopAreShownAndTheRestClosed) {
    std::vector<std::string> shown;
    server.SetOnShowError([&](const std::string& caption, const std::string& text) {
        shown.push_back(caption + ": " + text);
    });
    auto first = Connect();
    auto second = Connect();
    // Replaces the fixture's callback, so these ends go to the error display and not into events.
    server.SetOnClientDisconnect([](TServerSide&, int32_t id) { throw Exception("x" + std::to_string(id)); });
    server.SetActive(false);
    // The first exception does not stop the loop over the connections: both are reported, in the
    // order of their numbers.
    EXPECT_EQ(shown, (std::vector<std::string>{"SimpleNET: x1", "SimpleNET: x2"}));
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_TRUE(second->WaitClosed());
    EXPECT_TRUE(server.GetConnectionIDs().empty());
}

TEST_F(ServerSideTest, StartOnATakenPortRaisesAndStaysInactive) {
    TServerSide other(&queue);
    other.SetPort(server.ListeningPort());
    try {
        other.SetActive(true);
        ADD_FAILURE() << "listened twice on one port";
    } catch (const EWSA& e) {
        // Besides the error code, the failed start must leave the object inactive, as checked
        // below.
        EXPECT_EQ(e.ErrorCode(), WSAEADDRINUSE);
    }
    EXPECT_FALSE(other.Active());
}

TEST_F(ServerSideTest, ClientConnectionAsPeer) {
    TClientSide client(&queue);
    std::vector<std::string> messages;
    client.SetOnServerMessage([&](TClientSide&, int32_t receiver, int32_t command, const std::vector<uint8_t>& data) {
        messages.push_back(std::to_string(receiver) + " " + std::to_string(command) + " " + Text(data));
    });
    client.SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    client.Connect();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("+1"); }));
    handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        writer->Write(Bytes("re:" + std::string(body)));
        if (body == "fail") throw Exception("Нет таблицы");
    };

    // The caller blocks on its reader: it runs off the pumped thread.
    const auto call = [&](std::string_view body) {
        // The async policy forces a separate thread; a deferred call would run inside get() and
        // block the thread that has to serve it. The view in body stays valid because call() waits
        // for the answer before it returns.
        auto answer = std::async(std::launch::async, [&client, body] {
            std::string text;
            try {
                ComPtr<IResponseReader> reader = client.Request(3, 4, Bytes(body));
                std::vector<uint8_t> data;
                // Each chunk is followed by "|", so the text also shows how the answer was
                // divided: "re:abc|" is one chunk.
                while (reader->ReadResponse(data))
                    text += Text(data) + "|";
            } catch (const ERemote& e) {
                text += e.Message();
            }
            return text;
        });
        EXPECT_TRUE(PumpUntil(queue, [&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    };
    EXPECT_EQ(call("abc"), "re:abc|");
    // A request longer than the socket takes at once.
    const std::string big = Pattern(8 << 20, 'k');
    EXPECT_TRUE(call(big) == "re:" + big + "|");
    // The chunk sent before the exception is still read. The message comes back as UTF-8 with a
    // heading put before it on the client side.
    EXPECT_EQ(call("fail"), "re:fail|Ошибка сервера:\r\nНет таблицы");

    server.SendNotification(0, 1, 0, Bytes("hello"));
    ASSERT_TRUE(PumpUntil(queue, [&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], "1 0 hello");

    client.Disconnect();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("-1"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "-1"}));
}

TEST_F(ServerSideTest, CountedReadsOfAStreamedAnswerCheckTheBoundNotTheBytesSeen) {
    TClientSide client(&queue);
    client.SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    client.Connect();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("+1"); }));
    const std::string text(300, 'x'); // the long string form: 254, an Integer length
    TContour contour;
    contour.AddRect(DRect(0, 0, 2, 1), true);
    contour.MoveTo(DPoint(5, 5));
    contour.ArcTo(DPoint(7, 5), 1);
    TMemoryStream saved;
    contour.SaveToStream(saved);
    handler = [&](int32_t, std::string_view body, const ComPtr<IResponseWriter>& writer) {
        // Chunks of 16 bytes: the 300 characters alone need 300 / 16, so at least 18 chunk borders
        // lie inside the string.
        TResponseWriterStream stream(writer, 16); // every count crosses chunks
        if (body == "short") {
            // A string of 300 bytes announced, three sent.
            StreamWriteByte(stream, 254);
            StreamWriteInteger(stream, 300);
            stream.WriteBuffer("abc");
            return;
        }
        StreamWriteStr(stream, text);
        contour.SaveToStream(stream);
        StreamWriteStr(stream, "end");
    };
    const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
    // The caller blocks on its reader: it runs off the pumped thread.
    const auto call = [&](std::string_view body) {
        auto answer = std::async(std::launch::async, [&client, body] {
            std::vector<std::string> read;
            try {
                TResponseReaderStream stream(client.Request(3, 4, Bytes(body)));
                // The reads follow the order of the handler's writes: string, contour, string.
                // Nothing marks the parts, so another order would take one for the other.
                read.push_back(StreamReadStr(stream));
                TContour loaded;
                loaded.LoadFromStream(stream);
                // The contour is compared through its saved form: loading and saving again must
                // give the same bytes as the original.
                TMemoryStream again;
                loaded.SaveToStream(again);
                read.emplace_back(again.View());
                read.push_back(StreamReadStr(stream));
            } catch (const Exception& e) {
                read.push_back(e.Message());
            }
            return read;
        });
        EXPECT_TRUE(PumpUntil(queue, [&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    };
    EXPECT_EQ(call("long"), (std::vector<std::string>{text, std::string(saved.View()), "end"}));
    // An answer shorter than its counts is the read error, not a bound error.
    EXPECT_EQ(call("short"), std::vector<std::string>{"Stream read error"});
    client.Disconnect();
}

TEST_F(ServerSideTest, AMemoryTableTravelsWholeInAnAnswer) {
    TClientSide client(&queue);
    client.SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    client.Connect();
    ASSERT_TRUE(PumpUntil(queue, [&] { return Has("+1"); }));
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("Объекты");
    table->AddField("ID", TSemFieldType::FindByName("String"));
    table->AddField("N", TSemFieldType::FindByName("Integer"));
    // Rows run from "ID0" to "ID199999", enough for the answer to be far larger than a single
    // small packet.
    for (int32_t row = 0; row < 200000; ++row)
        table->AppendRow({0, 1}, {Variant("ID" + std::to_string(row)), Variant(row)});
    TMemoryStream saved;
    table->SaveToStream(AnsiStringEncoding(), saved);
    handler = [&](int32_t, std::string_view, const ComPtr<IResponseWriter>& writer) {
        table->SaveToResponse(AnsiStringEncoding(), writer);
    };
    // The caller blocks on its reader: it runs off the pumped thread.
    auto answer = std::async(std::launch::async, [&client] {
        const ComPtr<IMemTable> loaded = CreateMemTable();
        loaded->LoadFromResponse(AnsiStringEncoding(), client.Request(3, 4, Bytes("table")));
        TMemoryStream again;
        loaded->SaveToStream(AnsiStringEncoding(), again);
        return std::string(again.View());
    });
    ASSERT_TRUE(PumpUntil(queue, [&] { return answer.wait_for(0s) == std::future_status::ready; }));
    // Equal saved bytes cover the name, the fields and the rows in one comparison.
    EXPECT_TRUE(answer.get() == saved.View());
    client.Disconnect();
}

} // namespace
} // namespace korvo
