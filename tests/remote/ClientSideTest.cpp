// The client connection against a scripted loopback server: requests and
// their readers, notifications and the end of the connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "LocalSockets.h"
#include "ScriptedServer.h"
#include "remote/SimpleNet.h"
#include "remote/WsaUtils.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;
using test::PacketBytes;
using test::ScriptedServer;

// Compared whole by every test that loses its connection during a wait, so a change to the
// client's wording has to be repeated here.
const char* const kWaitFailure =
    "Ошибка чтения данных: сбой ожидания пакета данных (возможно, разорвано соединение)";

// The conversion is byte for byte with no decoding, so embedded zeros and bytes above 127 survive
// a round trip through Bytes and Text.
std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}
std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The message of the ESimpleNet that action raises.
std::string NetFailure(const std::function<void()>& action) {
    // Catches ESimpleNet and whatever derives from it. Another exception type leaves the helper
    // and fails the test instead of passing for a network failure.
    try {
        action();
    } catch (const ESimpleNet& e) {
        return e.Message();
    }
    // An ordinary return value, so a call that raises nothing appears as a readable mismatch in
    // the caller's EXPECT_EQ.
    return "nothing raised";
}

// Googletest builds a new fixture for each test, so each starts with a new client, request numbers
// from 1 and empty logs. The test thread creates the queue and is its owner; the handlers below
// run when that thread processes the queue, which is why the counters and the message log need no
// lock. Tests with worker threads or a server script must leave these fields to the test thread.
struct ClientSideTest : ::testing::Test {
    // Declared before the client, which holds its address: members are destroyed in reverse order,
    // so the queue outlives the client.
    TMessageQueue queue;
    TClientSide client{&queue};
    int disconnects = 0;
    bool disconnectOnOwnerThread = false;
    std::vector<std::string> messages; // "receiver command body"
    std::function<void()> onMessage;   // runs after a message is logged

    ClientSideTest() {
        client.SetOnServerDisconnect([this](TClientSide&) {
            ++disconnects;
            disconnectOnOwnerThread = queue.IsOwnerThread();
        });
        // A notification is logged as one string, for example receiver 1, command 7 and body "b"
        // become "1 7 b". With an empty body the trailing space stays.
        client.SetOnServerMessage([this](TClientSide&, int32_t receiver, int32_t command,
                                         const std::vector<uint8_t>& data) {
            EXPECT_TRUE(queue.IsOwnerThread());
            messages.push_back(std::to_string(receiver) + " " + std::to_string(command) + " " + Text(data));
            // Runs after the push, so a hook that throws still leaves its message in the log, and
            // messages.size() tells the hook which message it is at.
            if (onMessage) onMessage();
        });
    }

    // The port comes from the server object, so the ScriptedServer has to be constructed first.
    void ConnectTo(const ScriptedServer& server) {
        client.SetHost("127.0.0.1:" + std::to_string(server.Port()));
        client.Connect();
    }

    // Pumps the owner queue until done holds (false after 10 s); counts what the handlers raise.
    bool PumpUntil(const std::function<bool()>& done, int* raised = nullptr) {
        // The condition is tested before the first wait, so one that already holds returns true
        // without touching the queue. A test that wants to show that nothing more arrives must
        // therefore process the queue itself afterwards.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            try {
                // The short wait matters for conditions that no queue message announces, such as a
                // socket's unread byte count: they are looked at again after each round.
                queue.WaitAndProcess(10ms);
            } catch (const Exception&) {
                // Without a counter a handler's exception goes on to the test. With one it is
                // counted and pumping continues, which lets a test see what is delivered after the
                // failure.
                if (!raised) throw;
                ++*raised;
            }
        }
        return true;
    }
};

TEST_F(ClientSideTest, PipelinedAnswersOutOfOrderReachTheirReaders) {
    ScriptedServer server([](ScriptedServer& s) {
        // Both requests are read before anything is answered, so the script gets past this point
        // only if the client sends the second without waiting for the first answer.
        const test::RawPacket first = s.ReadPacket();
        const test::RawPacket second = s.ReadPacket();
        EXPECT_EQ(first.Kind, 2);
        EXPECT_EQ(first.Sequence, 1);
        EXPECT_EQ(first.Receiver, 5);
        EXPECT_EQ(first.Command, 7);
        EXPECT_EQ(first.Body, "args");
        EXPECT_EQ(second.Kind, 2);
        EXPECT_EQ(second.Sequence, 2);
        // A request without arguments is an ordinary kind 2 packet with an empty body, and the
        // negative command arrives unchanged.
        EXPECT_EQ(second.Command, -1);
        EXPECT_EQ(second.Body, "");
        // The second request is answered first; an answer nobody asked for
        // is dropped; the notification marks the end.
        s.Write(PacketBytes(3, 2, 0, 0, "two") + PacketBytes(4, 2, 0, 0, "") +
                PacketBytes(3, 1, 0, 0, "one") + PacketBytes(4, 1, 0, 0, "") +
                PacketBytes(3, 99, 0, 0, "stray") + PacketBytes(1, 0, 1, 0, "end"));
        // Keeps the server's end open until the client closes, so the end of the connection is the
        // client's doing and not the script's.
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    EXPECT_TRUE(client.Connected());
    ComPtr<IResponseReader> one = client.Request(5, 7, Bytes("args"));
    ComPtr<IResponseReader> two = client.RequestNoArgs(0, -1);

    std::vector<uint8_t> data;
    // The answer to request 1 comes second on the wire. To reach it the client has to take in
    // "two" and keep it for the other reader.
    EXPECT_TRUE(one->ReadResponse(data));
    EXPECT_EQ(Text(data), "one");
    one.Reset(); // its closing packet goes with it
    EXPECT_TRUE(two->ReadResponse(data));
    EXPECT_EQ(Text(data), "two");
    EXPECT_FALSE(two->ReadResponse(data)); // the closing kind 4
    EXPECT_TRUE(data.empty());
    // The notification follows the stray answer 99 in the stream, so its arrival shows that the
    // stray was consumed without ending the connection.
    ASSERT_TRUE(PumpUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], "1 0 end");

    // A disconnect the client asks for fires no event.
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // Join comes after Disconnect because the script is waiting for the client to close. An empty
    // result means that the script ended without an error.
    EXPECT_EQ(server.Join(), "");
    // Processes whatever is already queued, so that a disconnect event posted by mistake would be
    // counted before the check.
    queue.ProcessMessages();
    EXPECT_EQ(disconnects, 0);
}

TEST_F(ClientSideTest, RequestsSentTogetherAreTheRequestsOfSingleCallsEachWithItsReader) {
    ScriptedServer server([](ScriptedServer& s) {
        // A single call, then three together: the same packets, numbered on.
        for (int sequence = 1; sequence <= 4; ++sequence) {
            const test::RawPacket request = s.ReadPacket();
            EXPECT_EQ(request.Kind, 2);
            EXPECT_EQ(request.Sequence, sequence);
            EXPECT_EQ(request.Receiver, 5);
            EXPECT_EQ(request.Command, 7);
            // Sequence 3 is the middle entry of the group, which has an empty body: the four
            // bodies are "q1", "q2", "" and "q4".
            EXPECT_EQ(request.Body, sequence == 3 ? "" : "q" + std::to_string(sequence));
        }
        // The answers go out in the order 4, 2, 3, 1, while the test reads 2, 3, 4, 1. Matching by
        // arrival would give the first reader "four" instead of "two".
        s.Write(PacketBytes(3, 4, 0, 0, "four") + PacketBytes(4, 4, 0, 0, "") + PacketBytes(3, 2, 0, 0, "two") +
                PacketBytes(4, 2, 0, 0, "") + PacketBytes(3, 3, 0, 0, "three") + PacketBytes(4, 3, 0, 0, "") +
                PacketBytes(3, 1, 0, 0, "one") + PacketBytes(4, 1, 0, 0, ""));
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    const ComPtr<IResponseReader> single = client.Request(5, 7, Bytes("q1"));
    // The spans below only refer to these vectors. They are named so that the bytes still exist in
    // both RequestEach calls.
    const std::vector<uint8_t> second = Bytes("q2"), fourth = Bytes("q4");
    const std::span<const uint8_t> bodies[] = {second, {}, fourth};
    const std::vector<ComPtr<IResponseReader>> readers = client.RequestEach(5, 7, bodies);
    ASSERT_EQ(readers.size(), 3u);
    std::vector<uint8_t> data;
    const std::string expected[] = {"two", "three", "four"};
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_TRUE(readers[i]->ReadResponse(data));
        EXPECT_EQ(Text(data), expected[i]);
    }
    EXPECT_TRUE(single->ReadResponse(data));
    EXPECT_EQ(Text(data), "one");
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
    // Without a connection the whole group is refused by an exception; the caller does not get
    // readers that fail later.
    try {
        client.RequestEach(5, 7, bodies);
        ADD_FAILURE() << "requests without a connection";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка передачи запроса: нет соединения");
    }
}

TEST_F(ClientSideTest, DisconnectSendsWhatWasQueuedFirst) {
    // Large bodies and a server that starts reading late: the socket's buffers
    // fill, so the disconnect finds packets still queued.
    const std::string big(1 << 20, 'x');
    // Eight bodies of 1 MiB each make 8 MiB, sent while the server is still asleep.
    constexpr int count = 8;
    ScriptedServer server([&](ScriptedServer& s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < count; ++i) {
            const test::RawPacket packet = s.ReadPacket();
            // Checks length as well as number: a cancel packet slipped in by a released reader
            // would have an empty body and stop the script here.
            if (packet.Sequence != i + 1 || packet.Body.size() != big.size())
                throw std::runtime_error("packet " + std::to_string(i) + " lost or out of order");
        }
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    std::vector<ComPtr<IResponseReader>> readers;
    for (int i = 0; i < count; ++i) readers.push_back(client.Request(0, -1, Bytes(big)));
    // Releases the readers while their requests may still be queued. Giving up a reader must not
    // withdraw its request, since the server expects all eight.
    readers.clear();
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, ErrorAfterTwoChunksComesAfterTheirBytes) {
    ScriptedServer server([](ScriptedServer& s) {
        const test::RawPacket request = s.ReadPacket();
        // "Нет таблицы" in windows-1251.
        s.Write(PacketBytes(3, request.Sequence, 0, 0, "abc") + PacketBytes(3, request.Sequence, 0, 0, "") +
                PacketBytes(3, request.Sequence, 0, 0, "defg") +
                PacketBytes(5, request.Sequence, 0, 0, test::HexString("CD E5 F2 20 F2 E0 E1 EB E8 F6 FB")));
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    TResponseReaderStream stream(client.Request(1, 2, Bytes("<query/>")));
    char buffer[8] = {};
    // The seven bytes are spread over packets of 3, 0 and 4 bytes. The empty kind 3 packet in the
    // middle must not be taken for the end of the answer, which only kind 4 marks.
    stream.ReadBuffer(buffer, 7);
    EXPECT_EQ(std::string(buffer, 7), "abcdefg");
    try {
        // The error appears only when a byte beyond the delivered data is asked for, and as an
        // exception, not as a short read that would look like a normal end.
        stream.Read(buffer, 1);
        ADD_FAILURE() << "no error";
    } catch (const ERemote& e) {
        // The packet carries the text in a single-byte encoding. The expected message shows it
        // converted, after the client's own prefix and line break.
        EXPECT_EQ(e.Message(), "Ошибка сервера:\r\nНет таблицы");
    }
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, PeerCloseFailsWaitersAndTellsTheOwnerOnce) {
    ScriptedServer server([](ScriptedServer& s) {
        // Both requests are taken off the socket before the close. Closing a TCP socket with
        // unread input can reset the connection and destroy the "last" packet on its way.
        s.ReadPacket();
        s.ReadPacket();
        // Carries data but no closing packet, so the reader of request 1 first succeeds and then
        // fails.
        s.Send(3, 1, "last"); // sent before the close: delivered
        s.Close();
    });
    ConnectTo(server);
    ComPtr<IResponseReader> answered = client.RequestNoArgs(3, 3);
    ComPtr<IResponseReader> reader = client.RequestNoArgs(3, 4);
    std::vector<uint8_t> data;
    EXPECT_EQ(NetFailure([&] { reader->ReadResponse(data); }), kWaitFailure);
    EXPECT_EQ(NetFailure([&] { reader->ReadResponse(data); }), kWaitFailure); // at once
    // Data received before the close stays readable after another reader has already failed.
    EXPECT_TRUE(answered->ReadResponse(data));
    EXPECT_EQ(Text(data), "last");
    EXPECT_EQ(NetFailure([&] { answered->ReadResponse(data); }), kWaitFailure);
    EXPECT_FALSE(client.Connected());
    // Until the owner hears of it, requests are taken and fail at once.
    ComPtr<IResponseReader> late = client.RequestNoArgs(3, 5);
    EXPECT_EQ(NetFailure([&] { late->ReadResponse(data); }), kWaitFailure);

    // Up to here the owner has processed no messages. The event comes through its queue, however
    // many readers have failed meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1; }));
    EXPECT_TRUE(disconnectOnOwnerThread);
    // One more round gives a second event the chance to arrive and be counted.
    queue.WaitAndProcess(20ms);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(server.Join(), "");

    // Readers that outlive their connection keep failing; new requests are refused.
    EXPECT_EQ(NetFailure([&] { reader->ReadResponse(data); }), kWaitFailure);
    // Once the event has been handled the request itself raises, unlike the late request above,
    // which was accepted and failed in its reader.
    try {
        client.RequestNoArgs(3, 6);
        ADD_FAILURE() << "request without a connection";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка передачи запроса: нет соединения");
    }
}

TEST_F(ClientSideTest, FailedConnectLeavesTheComponentUnconnected) {
    // A port that was free a moment ago: nobody listens there.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one, which
    // getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    // getsockname returns the port in network byte order, while SetPort takes the plain number.
    client.SetPort(ntohs(address.sin_port));
    EXPECT_THROW(client.Connect(), EWSA);
    EXPECT_FALSE(client.Connected());
    EXPECT_THROW(client.RequestNoArgs(1, 1), Exception);
    EXPECT_EQ(queue.Send(client.WindowHandle(), 0x0011), 1); // the session may end
}

TEST_F(ClientSideTest, SequenceContinuesAfterReconnectAndStaleMessagesDoNothing) {
    // Builds the script for one connection. The number is captured by value because the returned
    // lambda runs after this call has ended.
    auto expectSequence = [](int32_t sequence) {
        return [sequence](ScriptedServer& s) {
            EXPECT_EQ(s.ReadPacket().Sequence, sequence);
            // The cancel is a packet of its own that repeats the request's number, with receiver
            // and command zero.
            const test::RawPacket cancel = s.ReadPacket();
            EXPECT_EQ(cancel.Kind, 6);
            EXPECT_EQ(cancel.Sequence, sequence);
            EXPECT_EQ(cancel.Receiver, 0);
            EXPECT_EQ(cancel.Command, 0);
            s.Send(4, sequence);
            s.WaitForPeerClose();
        };
    };
    std::vector<uint8_t> data;
    {
        ScriptedServer first(expectSequence(1));
        ConnectTo(first);
        ComPtr<IResponseReader> reader = client.RequestNoArgs(1, 1);
        reader->Cancel();
        // A cancelled request ends like a finished one, with false and no exception.
        EXPECT_FALSE(reader->ReadResponse(data));
        client.Disconnect();
        EXPECT_EQ(first.Join(), "");
    }
    // The same client connects again and the server expects number 2: the counter belongs to the
    // client, not to the connection.
    ScriptedServer second(expectSequence(2));
    ConnectTo(second);
    ComPtr<IResponseReader> reader = client.RequestNoArgs(1, 1);
    reader->Cancel();
    EXPECT_FALSE(reader->ReadResponse(data));

    // News of the first thread (number 1) is ignored.
    queue.Post(client.WindowHandle(), WM_SERVER_DISCONNECT, 0, 1);
    queue.Post(client.WindowHandle(), WM_SERVER_MESSAGES, 0, 1);
    // Both posted messages carry thread number 1 and are handled here. If the number were not
    // compared, the first would pass for the end of the live connection.
    queue.ProcessMessages();
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(disconnects, 0);
    client.Disconnect();
    EXPECT_EQ(second.Join(), "");
}

TEST_F(ClientSideTest, NotificationsInOrderOneCallEachAlsoAfterAHandlerRaises) {
    ScriptedServer server([](ScriptedServer& s) {
        // All four go out in one write, so the client may find several at once. A handler that
        // fails on the first must not cost the other three.
        s.Write(PacketBytes(1, 0, 1, 0, "a") + PacketBytes(1, 0, 1, 7, "b") + PacketBytes(1, 0, 1, 0, "c") +
                PacketBytes(1, 0, 0, 0, ""));
        s.WaitForPeerClose();
    });
    onMessage = [this] {
        // The log holds one entry only during the first call, so this throws once, after "a" was
        // recorded.
        if (messages.size() == 1) throw Exception("handler failed");
    };
    ConnectTo(server);
    int raised = 0;
    ASSERT_TRUE(PumpUntil([&] { return messages.size() == 4; }, &raised));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(messages, (std::vector<std::string>{"1 0 a", "1 7 b", "1 0 c", "0 0 "}));
    // A further round would show "a" delivered again because its handler failed.
    queue.WaitAndProcess(20ms);
    EXPECT_EQ(messages.size(), 4u);
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, LargePacketsBothWaysAndQueueOrder) {
    std::string big(3 << 20, '\0');
    // The division makes blocks distinguishable. 4096 * 7 = 28672 is a multiple of 256, so i * 7
    // alone would repeat in every 4096-byte block; with i / 4096 added, byte 0 is 0 and byte 4096
    // is 1. A lost or swapped block then breaks the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    ScriptedServer server([&big](ScriptedServer& s) {
        // Two small requests queued behind a big one go out after it, in order.
        const test::RawPacket first = s.ReadPacket();
        const test::RawPacket second = s.ReadPacket();
        const test::RawPacket third = s.ReadPacket();
        EXPECT_EQ(first.Sequence, 1);
        // Compared as a bool because EXPECT_EQ would print both 3 MiB strings on a mismatch.
        EXPECT_TRUE(first.Body == big);
        EXPECT_EQ(second.Sequence, 2);
        EXPECT_EQ(second.Body, "x");
        EXPECT_EQ(third.Sequence, 3);
        // Three ways for an answer to end: data and then the closing packet, the closing packet
        // alone, and an error with no data before it.
        s.Write(PacketBytes(3, 1, 0, 0, first.Body) + PacketBytes(4, 1, 0, 0, "") +
                PacketBytes(4, 2, 0, 0, "") + PacketBytes(5, 3, 0, 0, "failed"));
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    ComPtr<IResponseReader> one = client.Request(1, 1, Bytes(big));
    ComPtr<IResponseReader> two = client.Request(1, 2, Bytes("x"));
    ComPtr<IResponseReader> three = client.RequestNoArgs(1, 3);
    std::vector<uint8_t> data;
    EXPECT_TRUE(one->ReadResponse(data));
    EXPECT_TRUE(Text(data) == big);
    EXPECT_FALSE(two->ReadResponse(data));
    try {
        three->ReadResponse(data);
        ADD_FAILURE() << "no error";
    } catch (const ERemote& e) {
        EXPECT_EQ(e.Message(), "Ошибка сервера:\r\nfailed");
    }
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, NotificationsReadByAWaitingReaderReachTheOwnerInOrderAndLaterOnesToo) {
    // The waiting caller reads the socket itself: the notifications before its
    // answer go to the owner as the I/O thread's would, and once the call is
    // over the I/O thread reads again.
    std::promise<void> answered;
    // The shared future can be copied, so the script may hold its own copy and stay copyable,
    // which a plain std::future would not allow.
    ScriptedServer server([done = answered.get_future().share()](ScriptedServer& s) {
        const test::RawPacket request = s.ReadPacket();
        s.Write(PacketBytes(1, 0, 4, 1, "before") + PacketBytes(1, 0, 4, 2, "also"));
        s.Write(PacketBytes(3, request.Sequence, 0, 0, "answer") + PacketBytes(4, request.Sequence, 0, 0, ""));
        // Holds back the third notification until the call has read its closing packet, so that no
        // waiting reader is left to pick it up.
        done.wait();
        s.Send(1, 0, "after", 4, 3);
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    ComPtr<IResponseReader> reader = client.Request(1, 1, Bytes("q"));
    std::vector<uint8_t> data;
    EXPECT_TRUE(reader->ReadResponse(data));
    EXPECT_EQ(Text(data), "answer");
    EXPECT_FALSE(reader->ReadResponse(data));
    // Lets the script go on; it would otherwise wait here without limit and Join would not return.
    answered.set_value();
    ASSERT_TRUE(PumpUntil([&] { return messages.size() == 3; }));
    // The order covers both routes: two notifications that came ahead of the answer and one sent
    // after the call.
    EXPECT_EQ(messages, (std::vector<std::string>{"4 1 before", "4 2 also", "4 3 after"}));
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, AnAnswerTheIOThreadReadBeforeTheWaitIsReadFromTheQueue) {
    ScriptedServer server([](ScriptedServer& s) {
        const test::RawPacket request = s.ReadPacket();
        s.Write(PacketBytes(3, request.Sequence, 0, 0, "early") + PacketBytes(4, request.Sequence, 0, 0, ""));
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    ComPtr<IResponseReader> reader = client.Request(1, 1, Bytes("q"));
    // The client's side of the connection has nothing unread once its I/O thread took the answer.
    const int fd = test::ConnectionDescriptor(0, server.Port());
    ASSERT_GE(fd, 0);
    // Nobody calls ReadResponse during this loop, so whatever empties the socket is not the
    // waiting reader.
    ASSERT_TRUE(PumpUntil([&] { return test::UnreadBytes(fd) == 0; }));
    std::vector<uint8_t> data;
    EXPECT_TRUE(reader->ReadResponse(data));
    EXPECT_EQ(Text(data), "early");
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, RequestsFromSeveralThreadsGetTheirOwnAnswers) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 25;
    ScriptedServer server([](ScriptedServer& s) {
        // Each request is answered with its own body and the closing packet.
        for (int i = 0; i < kThreads * kRequests; ++i) {
            // Requests of different threads arrive in no fixed order. Echoing the body lets each
            // caller recognise its own answer without the script knowing who asked.
            const test::RawPacket request = s.ReadPacket();
            s.Write(PacketBytes(3, request.Sequence, 0, 0, request.Body) +
                    PacketBytes(4, request.Sequence, 0, 0, ""));
        }
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    std::vector<std::thread> workers;
    std::atomic<int> answered{0};
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                // Unique among the 100 requests: "2/13" is the fourteenth request of thread 2. An
                // answer given to the wrong reader cannot match.
                const std::string body = std::to_string(t) + "/" + std::to_string(i);
                ComPtr<IResponseReader> reader = client.Request(1, 1, Bytes(body));
                std::vector<uint8_t> data;
                // The reader is released with its closing packet unread, so the client also has to
                // cope with packets for readers that are gone.
                if (reader->ReadResponse(data) && Text(data) == body) ++answered;
            }
        });
    // The workers use the client and locals of this test by reference, so they must finish before
    // the disconnect and before the count is compared.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(answered, kThreads * kRequests);
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, HeaderLengthOutsideTheBoundClosesTheConnection) {
    // One above the default bound, two negative lengths and one above a small bound. The negative
    // ones would pass a check that only compared with the maximum.
    const struct {
        int32_t bound;
        int32_t length;
    } cases[] = {
        {DefaultMaxPacketLength, DefaultMaxPacketLength + 1},
        {DefaultMaxPacketLength, -1},
        {DefaultMaxPacketLength, INT32_MIN},
        {16, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ScriptedServer server([&c](ScriptedServer& s) {
            const test::RawPacket request = s.ReadPacket();
            // Forty bytes follow the header, more than the 17 announced in the last case. The
            // failure there has to come from the length, not from a body that never completes.
            s.Write(test::HeaderBytes(3, request.Sequence, 0, 0, c.length) + std::string(40, 'z'));
            s.WaitForPeerClose(); // the client closes
        });
        // The counter runs on through all cases, so each one expects exactly one more than it
        // found.
        const int before = disconnects;
        client.SetMaxPacketLength(c.bound);
        ConnectTo(server);
        ComPtr<IResponseReader> reader = client.RequestNoArgs(1, 1);
        std::vector<uint8_t> data;
        EXPECT_EQ(NetFailure([&] { reader->ReadResponse(data); }), kWaitFailure);
        // Handles this connection's event before the next case connects the same client again.
        EXPECT_TRUE(PumpUntil([&] { return disconnects == before + 1; }));
        EXPECT_EQ(server.Join(), "");
    }

    // A body of exactly the bound passes.
    ScriptedServer server([](ScriptedServer& s) {
        // The bound is still 16 from the last case. Sixteen bytes pass where 17 were refused, so
        // the bound itself is allowed.
        s.Send(3, s.ReadPacket().Sequence, std::string(16, 'k'));
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    std::vector<uint8_t> data;
    EXPECT_TRUE(client.RequestNoArgs(1, 1)->ReadResponse(data));
    EXPECT_EQ(data.size(), 16u);
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(ClientSideTest, AnswerAnnouncing200MBThenSilenceReservesAFewKB) {
    // Set on the server's thread and read on the test's, and declared before the server so that it
    // outlives the script.
    std::atomic<bool> written{false};
    ScriptedServer server([&written](ScriptedServer& s) {
        s.Send(4, s.ReadPacket().Sequence);
        // Announces 200,000,000 bytes but sends 5000 and then nothing, so the packet stays
        // unfinished while memory is measured.
        s.Write(test::HeaderBytes(3, s.ReadPacket().Sequence, 0, 0, 200'000'000) + std::string(5000, 'b'));
        written = true;
        s.WaitForPeerClose();
    });
    ConnectTo(server);
    // A first answer: the connection's thread has its stack and allocator arena.
    std::vector<uint8_t> data;
    EXPECT_FALSE(client.RequestNoArgs(1, 1)->ReadResponse(data));

    // Taken after the first answer, so one-time costs of the connection's thread are already in
    // the figure.
    const size_t before = test::AddressSpaceBytes();
    ComPtr<IResponseReader> reader = client.RequestNoArgs(1, 2);
    const int fd = test::ConnectionDescriptor(0, server.Port());
    ASSERT_GE(fd, 0);
    // The flag is needed because the unread count is also zero before the server writes. Together
    // they mean that the client has taken in what was sent.
    ASSERT_TRUE(PumpUntil([&] { return written && test::UnreadBytes(fd) == 0; }));
    // Taken while the reader is still alive and its packet incomplete. The difference may be at
    // most 4 MiB; if the address space shrank, the min makes it 0 instead of letting the unsigned
    // subtraction wrap.
    const size_t after = test::AddressSpaceBytes();
    // Today's figure is some 16 KB; the announced length would be 190 MiB.
    EXPECT_LT(after - std::min(before, after), size_t(4) << 20) << after - before;
    client.Disconnect();
    EXPECT_EQ(server.Join(), "");
}

} // namespace
} // namespace korvo
