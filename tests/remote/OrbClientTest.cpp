/*
 * Plays fixed exchanges between the ORB client with its proxies and a loopback server, and checks
 * the results, the error texts and in places the exact packets sent. The script runs on the
 * server's thread and takes one request per Answer, releases included, so its steps must stand in
 * the order in which the test body makes its calls. Tests that look at the recorded packets do so
 * after Join has ended that thread, so the vector needs no lock. The fixture's client sets a flag
 * when destroyed, which lets the tests follow who still holds it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "platform/MessageQueue.h"
#include "remote/SimpleOrb.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::Int32Bytes;
using test::RawPacket;
using test::ScriptedServer;

// Reads one request, keeps it, and answers with an optional chunk and the closing kind 4.
void Answer(ScriptedServer& s, std::vector<RawPacket>& seen, std::optional<std::string> chunk = {}) {
    // Both answer packets carry the request's own sequence number. Without a chunk the client sees
    // kind 4 alone, which is an empty result.
    const RawPacket request = s.ReadPacket();
    seen.push_back(request);
    if (chunk) s.Send(3, request.Sequence, *chunk);
    s.Send(4, request.Sequence);
}

// Last step of a script. Any byte that comes before the client closes makes it throw, so a surplus
// request turns up as a failure text from Join.
void EndScript(ScriptedServer& s) {
    s.WaitForPeerClose();
    s.Close();
}

// A client that reports its destruction.
class TTestClient : public TOrbClient {
public:
    TTestClient(TMessageQueue& queue, bool& destroyed) : TOrbClient(&queue), destroyed_(destroyed) {}
    ~TTestClient() override { destroyed_ = true; }

private:
    // Refers to the fixture's flag, which outlives the client because the tests hold their
    // references in locals.
    bool& destroyed_;
};

class TOtherProxy : public TOrbProxy {
public:
    using TOrbProxy::TOrbProxy;
};

class OrbClient : public ::testing::Test {
protected:
    // A connected client held by one reference.
    ComPtr<TOrbClient> Connect(ScriptedServer& server, bool& destroyed) {
        ComPtr<TOrbClient> client(new TTestClient(queue_, destroyed));
        client->SetHost("127.0.0.1");
        client->SetPort(server.Port());
        client->Connect();
        return client;
    }

    TMessageQueue queue_;
    bool destroyed_ = false;
};

TEST_F(OrbClient, ProxyIdentityResultsAndReleases) {
    std::vector<RawPacket> seen;
    std::promise<void> released;
    ScriptedServer server([&](ScriptedServer& s) {
        Answer(s, seen, Int32Bytes(2)); // root object
        Answer(s, seen, Int32Bytes(5)); // an interface result, twice
        Answer(s, seen, Int32Bytes(5));
        Answer(s, seen);                 // an empty raw string: kind 4 alone
        Answer(s, seen, "\xDF\x20\x31"); // "Я 1"
        Answer(s, seen);                 // marshalled arguments, no result
        Answer(s, seen);                 // release of 5
        Answer(s, seen);                 // release of 2
        // Fulfilled after the eighth answer, when both releases have been read, so the test body
        // knows that it may drop the client.
        released.set_value();
        EndScript(s);
    });
    ComPtr<TOrbClient> client = Connect(server, destroyed_);

    ComPtr<TOrbProxy> root = client->CreateRootObject("KorvoServer", MakeProxy<TOrbProxy>);
    EXPECT_EQ(root->ObjectID(), 2);
    EXPECT_EQ(root->Client(), client.Get());

    ComPtr<TOrbProxy> first =
        client->FindOrCreateProxy(root->CallResult(1).ReadInteger(), MakeProxy<TOrbProxy>);
    // The server names object 5 again, so the client returns the proxy it already has; the other
    // factory makes no difference to the pointer.
    ComPtr<TOrbProxy> second =
        client->FindOrCreateProxy(root->CallResult(1).ReadInteger(), MakeProxy<TOtherProxy>);
    EXPECT_EQ(first->ObjectID(), 5);
    EXPECT_EQ(first.Get(), second.Get());

    EXPECT_EQ(RawStringResult(root->CallResult(2)), "");
    // The answer's bytes are windows-1251 and the result is UTF-8, so three bytes on the wire
    // become four here.
    EXPECT_EQ(RawStringResult(root->CallResult(3)), "Я 1");

    // An integer goes out as an Int32 and a string as an Int32 length followed by its bytes: 7 and
    // "ok" make 4 + 4 + 2 = 10 bytes.
    TStrMarshal arguments;
    arguments.WriteInteger(7);
    arguments.WriteString("ok");
    root->CallWait(4, arguments.GetBytes());

    // Sends nothing, since second still holds the same proxy.
    first.Reset();
    second.Reset(); // the last reference: one release of 5
    root.Reset();
    // Releases do not wait for their answers: see them arrive before the disconnect.
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    client.Reset(); // the last reference: disconnects
    EXPECT_TRUE(destroyed_);
    ASSERT_EQ(server.Join(), "");

    // One row per request, in the order sent. Command -1 to object 0 with a class name creates an
    // object; command -1 to another object with an empty body releases it. Object 5 was returned
    // twice but is released once.
    const struct {
        int32_t Receiver, Command;
        std::string Body;
    } expected[] = {
        {0, -1, "KorvoServer"},
        {2, 1, ""},
        {2, 1, ""},
        {2, 2, ""},
        {2, 3, ""},
        {2, 4, Int32Bytes(7) + Int32Bytes(2) + "ok"},
        {5, -1, ""},
        {2, -1, ""},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].Kind, 2);
        // Numbers start at 1 and have no gaps; releases take one as calls do.
        EXPECT_EQ(seen[i].Sequence, int32_t(i + 1));
        EXPECT_EQ(seen[i].Receiver, expected[i].Receiver);
        EXPECT_EQ(seen[i].Command, expected[i].Command);
        EXPECT_EQ(seen[i].Body, expected[i].Body);
    }
}

TEST_F(OrbClient, ProxiesKeepTheClientAndSendNothingWhenDisconnected) {
    std::vector<RawPacket> seen;
    ScriptedServer server([&](ScriptedServer& s) {
        Answer(s, seen, Int32Bytes(2));
        EndScript(s); // any release before the close would fail the script
    });
    ComPtr<TOrbClient> client = Connect(server, destroyed_);
    ComPtr<TOrbProxy> root = client->CreateRootObject("KorvoServer", MakeProxy<TOrbProxy>);
    // A borrowed pointer, usable after client.Reset() only because the root proxy holds a
    // reference.
    TOrbClient* const raw = client.Get();
    client.Reset();
    EXPECT_FALSE(destroyed_); // the proxy holds it
    EXPECT_EQ(raw->RefCount(), 1);

    raw->Disconnect();
    EXPECT_EQ(test::ErrorOf([&] { root->CallWait(1); }), "ESimpleOrb: Object request error: server disconnected");
    // Dropping the proxy after the disconnect raises nothing and sends no release, but it gives up
    // the last reference to the client.
    EXPECT_EQ(test::ErrorOf([&] { root.Reset(); }), "(no error)");
    EXPECT_TRUE(destroyed_);
    EXPECT_EQ(server.Join(), "");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(OrbClient, ExplicitlyDestroyedClientOrphansItsProxies) {
    std::vector<RawPacket> seen;
    ScriptedServer server([&](ScriptedServer& s) {
        Answer(s, seen, Int32Bytes(2));
        EndScript(s);
    });
    ComPtr<TOrbClient> client = Connect(server, destroyed_);
    ComPtr<TOrbProxy> root = client->CreateRootObject("KorvoServer", MakeProxy<TOrbProxy>);
    // Detach hands over the pointer without giving up its reference, so the client is deleted
    // while the proxy still counts on it. Its destruction must clear the proxy's pointer, or the
    // calls below would reach freed memory.
    delete client.Detach();
    EXPECT_TRUE(destroyed_);
    EXPECT_EQ(root->Client(), nullptr);
    EXPECT_EQ(test::ErrorOf([&] { root->CallResult(1); }), "ESimpleOrb: Object request error: server disconnected");
    EXPECT_EQ(test::ErrorOf([&] { root->CallReader(1); }), "ESimpleOrb: Object request error: server disconnected");
    root.Reset();
    EXPECT_EQ(server.Join(), "");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(OrbClient, ServerFailuresAndShortAnswers) {
    std::vector<RawPacket> seen;
    ScriptedServer server([&](ScriptedServer& s) {
        RawPacket request = s.ReadPacket(); // an unknown class: the server's text, windows-1251
        // The bytes ED E5 F2 are "нет" in windows-1251; the client puts its own heading before the
        // text and raises ERemote.
        s.Send(5, request.Sequence, "Class \xED\xE5\xF2");
        Answer(s, seen); // no object number
        Answer(s, seen, Int32Bytes(3));
        request = s.ReadPacket(); // a method that fails
        s.Send(5, request.Sequence, "boom");
        Answer(s, seen, "\x01\x00"); // shorter than the Int32 result
        EndScript(s);
    });
    ComPtr<TOrbClient> client = Connect(server, destroyed_);
    EXPECT_EQ(test::ErrorOf([&] { client->CreateRootObject("Nothing", MakeProxy<TOrbProxy>); }),
              "ERemote: Ошибка сервера:\r\nClass нет");
    EXPECT_EQ(test::ErrorOf([&] { client->CreateRootObject("KorvoServer", MakeProxy<TOrbProxy>); }),
              "Exception: Error unmarshaling: end of data reached");
    // Neither a refused creation nor an answer without a number ends the connection, so the third
    // attempt gets object 3.
    ComPtr<TOrbProxy> root = client->CreateRootObject("KorvoServer", MakeProxy<TOrbProxy>);
    EXPECT_EQ(test::ErrorOf([&] { root->CallWait(1); }), "ERemote: Ошибка сервера:\r\nboom");
    EXPECT_EQ(test::ErrorOf([&] { root->CallResult(2).ReadInteger(); }),
              "Exception: Error unmarshaling: end of data reached");
    // Disconnecting first keeps root.Reset() from sending a release, which EndScript would report
    // as unexpected bytes.
    client->Disconnect();
    root.Reset();
    client.Reset();
    EXPECT_EQ(server.Join(), "");
}

} // namespace
} // namespace korvo
