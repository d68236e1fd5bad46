// The broker against raw loopback clients (packets built and read by hand)
// and the client broker: object numbers, hand-outs and releases, refusals,
// the answering rule through stubs, cancels, the end of a connection during a
// request, nesting, and the timing log.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "platform/CodePages.h"
#include "server/DebugProfiler.h"
#include "server/SimpleOrbServer.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;
using test::Describe;
using test::Int32Bytes;
using test::PumpUntil;
using test::RawClient;

using test::Bytes;

// A remotable object that logs its stubs coming and going ("+name n", "-name n").
class TTestObject : public TOrbObject {
public:
    TTestObject(std::vector<std::string>& log, std::string name, bool failAdd = false)
        : log_(log), name_(std::move(name)), failAdd_(failAdd) {}

protected:
    void StubAdded(TOrbStub* stub) override {
        if (failAdd_) throw Exception("no stub for " + name_);
        log_.push_back("+" + name_ + " " + std::to_string(stub->ConnectionID()));
    }
    void StubRemoved(TOrbStub* stub) override {
        log_.push_back("-" + name_ + " " + std::to_string(stub->ConnectionID()));
    }

private:
    std::vector<std::string>& log_;
    const std::string name_;
    const bool failAdd_;
};

// An object that does not know its stubs.
class TPlainObject : public TInterfacedObject {};

class TTestServer;

class TTestStub : public TOrbStub {
public:
    TTestStub(TOrbServer& server, int32_t objectId, int32_t connectionId);
    void Invoke(int32_t connectionId, int32_t method, const ComPtr<IResponseWriter>& writer, TStrMarshal& results,
                TStrUnmarshal& arguments) override;

private:
    TTestServer& server_;
};

class TTestServer : public TOrbServer {
public:
    using TInvoke = std::function<void(TTestStub& stub, int32_t connectionId, int32_t method,
                                       const ComPtr<IResponseWriter>& writer, TStrMarshal& results,
                                       TStrUnmarshal& arguments)>;

    TTestServer(TMessageQueue& queue, std::vector<std::string>& log)
        : TOrbServer(&queue), root(new TTestObject(log, "root")), child(new TTestObject(log, "child")),
          failing(new TTestObject(log, "failing", true)), plain(new TPlainObject) {}

    ComPtr<TTestObject> root, child, failing;
    ComPtr<TPlainObject> plain;
    TInvoke onInvoke;

protected:
    void CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) override {
        const struct {
            const char* name;
            IUnknown* object;
            TOrbStubClass stubClass;
        } classes[] = {
            {"Root", static_cast<IOrbObject*>(root.Get()), MakeStub<TTestStub>},
            {"Plain", plain.Get(), MakeStub<TTestStub>},
            {"Failing", static_cast<IOrbObject*>(failing.Get()), MakeStub<TTestStub>},
            {"NoStub", static_cast<IOrbObject*>(root.Get()), nullptr},
        };
        for (const auto& c : classes)
            if (className == c.name) {
                object = c.object;
                stubClass = c.stubClass;
            }
    }
};

TTestStub::TTestStub(TOrbServer& server, int32_t objectId, int32_t connectionId)
    : TOrbStub(server, objectId, connectionId), server_(static_cast<TTestServer&>(server)) {}

void TTestStub::Invoke(int32_t connectionId, int32_t method, const ComPtr<IResponseWriter>& writer,
                       TStrMarshal& results, TStrUnmarshal& arguments) {
    server_.onInvoke(*this, connectionId, method, writer, results, arguments);
}

struct OrbServerTest : ::testing::Test {
    TMessageQueue queue;
    std::vector<std::string> log;    // the objects' stub events
    std::vector<std::string> events; // "-n": a connection ended
    std::function<void(int32_t connectionId, const ComPtr<IResponseWriter>&)> nested;
    int finished = 0; // methods that returned
    TTestServer server{queue, log};  // last: its end releases the stubs

    // Methods of the test stubs:
    //   1 answers the connection and CurrentConnectionID (two Int32)
    //   2 hands out the child object (its number)
    //   3 writes a chunk, waits for the cancel, writes "stopped"
    //   4 answers nothing
    //   5 runs nested (which may pump the loop)
    //   6 writes a chunk, then raises
    //   7 answers "re:" and its string argument
    OrbServerTest() {
        server.SetOnClientDisconnect([this](TServerSide&, int32_t id) { events.push_back(test::Signed('-', id)); });
        server.onInvoke = [this](TTestStub&, int32_t connectionId, int32_t method,
                                 const ComPtr<IResponseWriter>& writer, TStrMarshal& results,
                                 TStrUnmarshal& arguments) {
            switch (method) {
            case 1:
                results.WriteInteger(connectionId);
                results.WriteInteger(server.CurrentConnectionID());
                break;
            case 2:
                results.WriteInteger(
                    server.GetStub(static_cast<IOrbObject*>(server.child.Get()), connectionId, MakeStub<TTestStub>)
                        ->ObjectID());
                break;
            case 3: {
                writer->Write(Bytes("chunk"));
                const auto deadline = std::chrono::steady_clock::now() + 20s;
                while (!writer->IsCancelled() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                writer->Write(Bytes("stopped"));
                break;
            }
            case 5:
                if (nested) nested(connectionId, writer);
                break;
            case 6:
                writer->Write(Bytes("part"));
                throw Exception("Нет таблицы");
            case 7:
                results.WriteString("re:" + arguments.ReadString());
                break;
            default:
                break;
            }
            ++finished;
        };
        server.SetActive(true);
    }

    std::unique_ptr<RawClient> Connect() {
        const size_t before = server.GetConnectionIDs().size();
        auto client = std::make_unique<RawClient>(queue, server.ListeningPort());
        EXPECT_TRUE(PumpUntil(queue, [&] { return server.GetConnectionIDs().size() > before; }));
        return client;
    }

    static std::vector<std::string> Call(RawClient& client, int32_t sequence, int32_t receiver, int32_t command,
                                         std::string_view body = {}) {
        return test::CallOrb(client, sequence, receiver, command, body);
    }
    static std::vector<std::string> ReadAnswer(RawClient& client, int32_t sequence) {
        return test::ReadOrbAnswer(client, sequence);
    }
    static std::vector<std::string> Error(const std::string& text) { return {"error: " + text}; }
    static std::vector<std::string> Number(int32_t number) { return {Int32Bytes(number), "end"}; }
};

TEST_F(OrbServerTest, RootNumbersStartAt2AndEachHandOutNeedsItsRelease) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*client, 2, 0, -1, "Root"), Number(2));
    EXPECT_EQ(server.FindStub(2)->HandOutCount(), 2);
    EXPECT_EQ(Call(*client, 3, 2, -1), std::vector<std::string>{"end"});
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1"}));
    EXPECT_EQ(Call(*client, 4, 2, -1), std::vector<std::string>{"end"});
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "-root 1"}));
    EXPECT_EQ(Call(*client, 5, 2, -1), Error("Object request error: object stub not found"));
    EXPECT_EQ(Call(*client, 6, 77, 1), Error("Object request error: object stub not found"));

    // An object without a stub list is found among the server's stubs.
    EXPECT_EQ(Call(*client, 7, 0, -1, "Plain"), Number(3));
    EXPECT_EQ(Call(*client, 8, 0, -1, "Plain"), Number(3));
    EXPECT_EQ(server.Stubs().size(), 1u);
}

TEST_F(OrbServerTest, RefusalsOfNumbersClassesAndCommands) {
    auto a = Connect();
    auto b = Connect();
    EXPECT_EQ(Call(*a, 1, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*b, 1, 2, 1), Error("Object request error: object stub created in other connection"));
    EXPECT_EQ(Call(*b, 2, 2, -1), Error("Object request error: object stub created in other connection"));
    EXPECT_EQ(Call(*b, 3, 0, 5, "Root"), Error("Invalid server request: expected srCreateObject request."));
    EXPECT_EQ(Call(*b, 4, 0, -1, "Nope"), Error("Object creation error: invalid class name"));
    EXPECT_EQ(Call(*b, 5, 0, -1, "root"), Error("Object creation error: invalid class name"));
    EXPECT_EQ(Call(*b, 6, 0, -1, "NoStub"), Error("Object creation error: stub class undefined"));
    // A stub whose binding fails is freed; the object never counted it.
    EXPECT_EQ(Call(*b, 7, 0, -1, "Failing"), Error("no stub for failing"));
    EXPECT_EQ(server.failing->Stubs().size(), 0u);

    // The same object on another connection gets a stub of its own (the
    // failed stub had taken number 3).
    EXPECT_EQ(Call(*b, 8, 0, -1, "Root"), Number(4));
    EXPECT_EQ(Call(*a, 2, 2, 1), (std::vector<std::string>{Int32Bytes(1) + Int32Bytes(1), "end"}));
    EXPECT_EQ(Call(*b, 9, 4, 1), (std::vector<std::string>{Int32Bytes(2) + Int32Bytes(2), "end"}));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "+root 2"}));
    EXPECT_EQ(server.Stubs().size(), 2u);
    EXPECT_EQ(server.CurrentConnectionID(), 0);
}

TEST_F(OrbServerTest, MethodsAnswerTheirChunksThenOneClosingPacket) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    // A method that writes a chunk, then raises: the chunk, the error, no kind 4.
    EXPECT_EQ(Call(*client, 2, 2, 6), (std::vector<std::string>{"part", "error: Нет таблицы"}));
    // No results, nothing streamed: only the closing packet.
    EXPECT_EQ(Call(*client, 3, 2, 4), std::vector<std::string>{"end"});
    // Marshalled arguments and results: "abc" as a counted windows-1251 string.
    EXPECT_EQ(Call(*client, 4, 2, 7, test::HexString("03 00 00 00 61 62 63")),
              (std::vector<std::string>{test::HexString("06 00 00 00 72 65 3A 61 62 63"), "end"}));
    // Too short arguments fail in the stub and leave the connection usable.
    EXPECT_EQ(Call(*client, 5, 2, 7, "ab"), Error("Error unmarshaling: end of data reached"));
    EXPECT_EQ(Call(*client, 6, 2, 2), Number(3));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "+child 1"}));
}

TEST_F(OrbServerTest, DestroyedObjectsStubsAnswerSoUntilReleased) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    TTestObject* root = server.root.Get();
    FreeRef(root); // the owner frees it; the stubs stay
    server.root.Detach();
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "-root 1"}));
    EXPECT_EQ(Call(*client, 2, 2, 1), Error("Object request error: object destroyed"));
    EXPECT_EQ(Call(*client, 3, 2, -1), std::vector<std::string>{"end"});
    EXPECT_EQ(Call(*client, 4, 2, -1), Error("Object request error: object stub not found"));
}

TEST_F(OrbServerTest, ObjectNumbersWrapToOneAndSkipNumbersInUse) {
    const ComPtr<TPlainObject> kept(new TPlainObject);
    TOrbStub* first = server.GetStub(kept.Get(), 7, MakeStub<TTestStub>);
    EXPECT_EQ(first->ObjectID(), 2);
    for (int32_t expected = 3; expected <= 65535; ++expected) {
        const ComPtr<TPlainObject> object(new TPlainObject);
        TOrbStub* stub = server.GetStub(object.Get(), 7, MakeStub<TTestStub>);
        ASSERT_EQ(stub->ObjectID(), expected);
        server.ReleaseStubFully(stub);
    }
    const ComPtr<TPlainObject> a(new TPlainObject), b(new TPlainObject);
    EXPECT_EQ(server.GetStub(a.Get(), 7, MakeStub<TTestStub>)->ObjectID(), 1);
    EXPECT_EQ(server.GetStub(b.Get(), 7, MakeStub<TTestStub>)->ObjectID(), 3); // 2 is still in use
    EXPECT_EQ(server.FindStub(2), first);
    EXPECT_EQ(server.Stubs().size(), 3u);
}

TEST_F(OrbServerTest, CancelStopsTheChunksOfTheRunningCall) {
    ComPtr<TOrbClient> client(new TOrbClient(&queue));
    client->SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    client->Connect();
    // The client blocks on its answers: it runs off the pumped thread.
    auto call = std::async(std::launch::async, [&client] {
        ComPtr<TOrbProxy> root = client->CreateRootObject("Root", MakeProxy<TOrbProxy>);
        ComPtr<IResponseReader> reader = root->CallReader(3);
        std::vector<std::string> chunks;
        std::vector<uint8_t> data;
        while (reader->ReadResponse(data)) {
            chunks.emplace_back(data.begin(), data.end());
            reader->Cancel();
        }
        return chunks;
    });
    ASSERT_TRUE(PumpUntil(queue, [&] { return call.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(call.get(), (std::vector<std::string>{"chunk", "stopped"}));
    // The proxy's release came; the stub went with it.
    ASSERT_TRUE(PumpUntil(queue, [&] { return server.Stubs().empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "-root 1"}));
}

TEST_F(OrbServerTest, ClientBrokerFindsItsProxiesAndSeesServerErrors) {
    ComPtr<TOrbClient> client(new TOrbClient(&queue));
    client->SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    client->Connect();
    const auto offThread = [&](auto body) {
        auto done = std::async(std::launch::async, body);
        EXPECT_TRUE(PumpUntil(queue, [&] { return done.wait_for(0s) == std::future_status::ready; }));
        return done.get();
    };
    const std::string answer = offThread([&client] {
        ComPtr<TOrbProxy> first = client->CreateRootObject("Root", MakeProxy<TOrbProxy>);
        ComPtr<TOrbProxy> second = client->CreateRootObject("Root", MakeProxy<TOrbProxy>);
        std::string text = first == second ? "same proxy; " : "two proxies; ";
        TStrMarshal arguments;
        arguments.WriteString("Привет");
        text += first->CallResult(7, arguments.GetBytes()).ReadString() + "; ";
        try {
            client->CreateRootObject("Nope", MakeProxy<TOrbProxy>);
        } catch (const ERemote& e) {
            text += e.Message();
        }
        return text;
    });
    EXPECT_EQ(answer, "same proxy; re:Привет; Ошибка сервера:\r\nObject creation error: invalid class name");
    // Two hand-outs, one proxy, one release: the stub stays until the connection ends.
    ASSERT_TRUE(PumpUntil(queue, [&] { return server.FindStub(2) && server.FindStub(2)->HandOutCount() == 1; }));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1"}));
    client->Disconnect();
    ASSERT_TRUE(PumpUntil(queue, [&] { return !events.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "-root 1"}));
    EXPECT_TRUE(server.Stubs().empty());
}

TEST_F(OrbServerTest, ClientThatDisconnectsDuringACallLosesItsStubsOnce) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*client, 2, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*client, 3, 2, -1), std::vector<std::string>{"end"}); // one hand-out left
    EXPECT_EQ(Call(*client, 4, 2, 2), Number(3));
    nested = [&](int32_t, const ComPtr<IResponseWriter>& writer) {
        client->Close();
        ASSERT_TRUE(PumpUntil(queue, [&] { return !events.empty(); }));
        // The numbers are gone; the running call's stub lives until it returns.
        EXPECT_EQ(server.FindStub(2), nullptr);
        EXPECT_EQ(server.FindStub(3), nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "+child 1", "-child 1"}));
        writer->Write(Bytes("late")); // dropped with the connection
    };
    client->Send(2, 5, 2, 5);
    ASSERT_TRUE(PumpUntil(queue, [&] { return finished == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "+child 1", "-child 1", "-root 1"}));
    EXPECT_EQ(events, std::vector<std::string>{"-1"});
    EXPECT_TRUE(server.Stubs().empty());
    EXPECT_TRUE(server.root->Stubs().empty());
}

TEST_F(OrbServerTest, AReleaseWithNoHandOutsLeftIsRefusedWhileACallRuns) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    const TOrbStub* const stub = server.FindStub(2);
    nested = [&](int32_t, const ComPtr<IResponseWriter>&) {
        // The running call holds the stub; its one hand-out is released twice.
        client->Send(2, 6, 2, -1);
        ASSERT_TRUE(PumpUntil(queue, [&] { return stub->HandOutCount() == 0; }));
        client->Send(2, 7, 2, -1);
        client->Send(2, 8, 0, -1, "Plain"); // answered after the second release
        ASSERT_TRUE(PumpUntil(queue, [&] { return server.FindStub(3) != nullptr; }));
        EXPECT_EQ(stub->HandOutCount(), 0);
    };
    client->Send(2, 5, 2, 5);
    EXPECT_EQ(ReadAnswer(*client, 6), std::vector<std::string>{"end"});
    EXPECT_EQ(ReadAnswer(*client, 7), Error("Object request error: object stub not found"));
    EXPECT_EQ(ReadAnswer(*client, 8), Number(3));
    EXPECT_EQ(ReadAnswer(*client, 5), std::vector<std::string>{"end"});
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(server.FindStub(2), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"+root 1", "-root 1"}));
}

TEST_F(OrbServerTest, NestedRequestsRestoreTheOuterConnection) {
    auto a = Connect();
    auto b = Connect();
    auto c = Connect();
    EXPECT_EQ(Call(*a, 1, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*b, 1, 0, -1, "Root"), Number(3));
    EXPECT_EQ(Call(*c, 1, 0, -1, "Root"), Number(4));
    std::vector<std::string> seen; // "<connection>:<current>"
    const auto note = [&](int32_t connection) {
        seen.push_back(std::to_string(connection) + ":" + std::to_string(server.CurrentConnectionID()));
    };
    nested = [&](int32_t connection, const ComPtr<IResponseWriter>&) {
        note(connection);
        const int before = finished;
        if (connection == 1) b->Send(2, 2, 3, 5); // B nests inside A ...
        if (connection == 2) c->Send(2, 2, 4, 5); // ... and C inside B
        if (connection != 3) {
            ASSERT_TRUE(PumpUntil(queue, [&] { return finished > before; }));
        }
        note(connection);
    };
    a->Send(2, 2, 2, 5);
    for (RawClient* client : {a.get(), b.get(), c.get()})
        EXPECT_EQ(ReadAnswer(*client, 2), std::vector<std::string>{"end"});
    EXPECT_EQ(seen, (std::vector<std::string>{"1:1", "2:2", "3:3", "3:3", "2:2", "1:1"}));
    EXPECT_EQ(server.CurrentConnectionID(), 0);
    EXPECT_EQ(Call(*c, 3, 4, 1), (std::vector<std::string>{Int32Bytes(3) + Int32Bytes(3), "end"}));
}

TEST_F(OrbServerTest, TimingLogWritesSuccessfulOperations) {
    test::TempDir dir;
    const std::string file = dir / "server.prof";
    SetOperationTimeLogSettings({true, -1, file});
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "Root"), Number(2));
    EXPECT_EQ(Call(*client, 2, 2, 4), std::vector<std::string>{"end"});
    EXPECT_EQ(Call(*client, 3, 2, 6), (std::vector<std::string>{"part", "error: Нет таблицы"}));
    EXPECT_EQ(Call(*client, 4, 0, -1, "Nope"), Error("Object creation error: invalid class name"));
    EXPECT_EQ(Call(*client, 5, 2, -1), std::vector<std::string>{"end"});
    SetOperationTimeLogSettings({});

    std::vector<std::string> operations;
    const std::string text = test::ReadFileBytes(file);
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        operations.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"operation", "Create Root", "Invoke TTestStub.4",
                                                    "Destroy TTestStub"}));
}

} // namespace
} // namespace korvo
