// The proxy helpers against a loopback server that answers from a table:
// the lost-connection handling in its three branches, the empty results of a
// disconnected helper, the preference cache, the layer object lists, TryLock
// and the XML requests (bodies checked against text written here).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "base/LogFiles.h"
#include "platform/CodePages.h"
#include "platform/DebugOutput.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "remote/ProxyHelpers.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::RawPacket;
using test::ScriptedServer;

// The server's answer to one request.
struct TReply {
    std::optional<std::string> Chunk;
    std::optional<std::string> Error; // a kind-5 packet instead
    bool Drop = false;                // close the connection without answering
};
using TResponder = std::function<TReply(const RawPacket&)>;

// Object numbers of the proxies below.
constexpr int32_t DbObject = 3, StorageObject = 5, UsersObject = 6, MapObject = 7;

// A server that answers every request by the responder and records them;
// releases are recorded apart and not answered.
class AnsweringServer {
public:
    explicit AnsweringServer(TResponder responder)
        : responder_(std::move(responder)), server_([this](ScriptedServer& s) { Serve(s); }) {}

    int Port() const { return server_.Port(); }
    std::vector<RawPacket> Requests() {
        std::lock_guard lock(lock_);
        return requests_;
    }
    // Waits (at most 10 s) until count requests came: calls with streamed
    // answers return before the server has read them.
    std::vector<RawPacket> WaitForRequests(size_t count) {
        std::unique_lock lock(lock_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
        return requests_;
    }

private:
    void Serve(ScriptedServer& s) {
        for (;;) {
            RawPacket request;
            try {
                request = s.ReadPacket();
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) != "the client closed the connection") throw;
                s.Close();
                return;
            }
            if (request.Command == -1) continue;
            {
                std::lock_guard lock(lock_);
                requests_.push_back(request);
            }
            arrived_.notify_all();
            const TReply reply = responder_(request);
            if (reply.Drop) {
                s.Close();
                return;
            }
            if (reply.Error) {
                s.Send(5, request.Sequence, *reply.Error);
                continue;
            }
            if (reply.Chunk) s.Send(3, request.Sequence, *reply.Chunk);
            s.Send(4, request.Sequence);
        }
    }

    TResponder responder_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<RawPacket> requests_;
    ScriptedServer server_;
};

// The database helper with its map-object, user and storage helpers over
// the proxies of one connection.
class ProxyHelpers : public ::testing::Test {
protected:
    ProxyHelpers() { LogServerErrorsOnly = false; }
    ~ProxyHelpers() override { LogServerErrorsOnly = true; }

    void Open(AnsweringServer& server) {
        client_ = ComPtr<TOrbClient>(new TOrbClient(&queue_));
        client_->SetHost("127.0.0.1");
        client_->SetPort(server.Port());
        client_->Connect();
        db_.Db = QueryInterfaceAs<IKorvoServerDb>(
            client_->FindOrCreateProxy(DbObject, MakeProxy<TKorvoServerDbProxy>));
        storage_.Storage = QueryInterfaceAs<IKorvoServerObjectStorage>(
            client_->FindOrCreateProxy(StorageObject, MakeProxy<TKorvoServerObjectStorageProxy>));
        storage_.StorageKind = 6;
        users_.UserManager = QueryInterfaceAs<IKorvoServerUserManager>(
            client_->FindOrCreateProxy(UsersObject, MakeProxy<TKorvoServerUserManagerProxy>));
        map_.MapObjects = QueryInterfaceAs<IKorvoServerMapObjects>(
            client_->FindOrCreateProxy(MapObject, MakeProxy<TKorvoServerMapObjectsProxy>));
    }

    TMessageQueue queue_;
    ComPtr<TOrbClient> client_;
    TDbHelper db_;
    TStorageHelper storage_{&db_};
    TUserManagerHelper users_{&db_};
    TMapObjectsHelper map_{&db_};
};

TReply Drop(const RawPacket&) {
    return {.Drop = true};
}

const std::string LostText = "При обращении к серверу данных произошла следующая ошибка:\r\n\r\n"
                             "Ошибка чтения данных: сбой ожидания пакета данных (возможно, разорвано соединение)"
                             "\r\n\r\nВозможно, потеряна связь с сервером данных. База данных будет закрыта.";

TEST_F(ProxyHelpers, NoDatabaseRaisesWithTheOperationText) {
    try {
        db_.GetDbID();
        FAIL();
    } catch (const EProxyHelper& e) {
        EXPECT_STREQ(e.what(), "Ошибка получения идентификатора БД: не открыта база данных");
    }
    try {
        storage_.GetData("x");
        FAIL();
    } catch (const EProxyHelper& e) {
        EXPECT_STREQ(e.what(), "Ошибка получения данных: не открыта база данных");
    }
    // A helper without an owner counts as disconnected.
    TMapObjectsHelper orphan(nullptr);
    EXPECT_FALSE(orphan.IsObjectInfoExists("x"));
}

TEST_F(ProxyHelpers, LostConnectionWhileClosingDisconnectsAndLaterCallsSendNothing) {
    AnsweringServer server(Drop);
    Open(server);
    db_.Closing = true;
    EXPECT_EQ(db_.GetDbID(), "");
    EXPECT_TRUE(db_.Disconnected);
    EXPECT_TRUE(storage_.IsDisconnected());

    // Without Closing a call that went out would raise EServerDisconnect now.
    db_.Closing = false;
    EXPECT_EQ(db_.GetConnectionID(), 0);
    EXPECT_FALSE(db_.TryLock("r"));
    int32_t state = 9, number = 9;
    std::string holder = "x";
    db_.GetLockInfo("r", state, holder, number);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(holder, "");
    EXPECT_EQ(number, 0);
    std::vector<uint8_t> chunk;
    EXPECT_FALSE(storage_.FetchData()->ReadResponse(chunk));
    EXPECT_TRUE(storage_.AppendData("", std::vector<uint8_t>{1}).empty());
    EXPECT_EQ(users_.DoReadProfile(1, "id", "key", "default"), "default");
    EXPECT_EQ(users_.ReadProfileString(1, "id", "key", "d"), "d");
    EXPECT_TRUE(map_.GetLayerObjectIDs("L").empty());
    map_.AddTopoLinks({"a"});
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ProxyHelpers, LostConnectionInNormalUseRaisesServerDisconnect) {
    AnsweringServer server(Drop);
    Open(server);
    try {
        storage_.GetData("x");
        FAIL();
    } catch (const EServerDisconnect& e) {
        EXPECT_EQ(std::string(e.what()), LostText);
    }
    EXPECT_FALSE(db_.Disconnected);
}

TEST_F(ProxyHelpers, LostConnectionIsOnlyLoggedWhenTheFlagIsOn) {
    test::TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    LogServerErrorsOnly = true;
    AnsweringServer server(Drop);
    Open(server);
    EXPECT_EQ(storage_.GetData("x"), std::vector<uint8_t>());
    EXPECT_FALSE(db_.Disconnected);
    ErrorLog().SetFileName(oldName);

    const std::string log = test::ReadFileBytes(dir.Path() / "errors.log");
    const std::string expectedEnd = Utf8ToCp1251(LostText + " (Layers.GetData)") + "\r\n";
    ASSERT_GE(log.size(), expectedEnd.size());
    EXPECT_EQ(log.substr(log.size() - expectedEnd.size()), expectedEnd);
    // One line: date, tab, time, tab, text.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\t'), 2);
}

// In the library's default mode a lost server is only logged, and the calls
// made after it answer their empty results: a layer's object list is empty,
// not a reader that is not there.
TEST_F(ProxyHelpers, ALostServerInTheLoggingModeAnswersEmptyResults) {
    LogServerErrorsOnly = true;
    AnsweringServer server(Drop);
    Open(server);
    EXPECT_EQ(storage_.GetData("x"), std::vector<uint8_t>()); // the server goes
    EXPECT_FALSE(db_.Disconnected);
    const ComPtr<IResponseReader> reader = map_.GetObjectInfoForLayer("000100000001");
    ASSERT_TRUE(reader);
    std::vector<uint8_t> chunk;
    EXPECT_FALSE(reader->ReadResponse(chunk));
    EXPECT_TRUE(map_.GetLayerObjectIDs("000100000001").empty());
    EXPECT_FALSE(storage_.FetchData()->ReadResponse(chunk));
    // A lock asked of the lost server is told apart from a refused one.
    bool lost = false;
    EXPECT_FALSE(db_.TryLock("r", &lost));
    EXPECT_TRUE(lost);
}

TEST_F(ProxyHelpers, PreferenceCacheAsksTheServerOncePerKey) {
    AnsweringServer server([](const RawPacket& request) -> TReply {
        if (request.Command == 17) return {.Chunk = "PREFS ITEM DOES NOT EXIST"};
        return {};
    });
    Open(server);
    const auto requests = [&] { return server.Requests().size(); };

    EXPECT_EQ(users_.ReadProfileString(1, "ID", "Key", "d"), "d");
    EXPECT_EQ(users_.ReadProfileString(1, "ID", "Key", "e"), "e");
    EXPECT_EQ(requests(), 1u);

    users_.WriteProfileString(1, "ID", "Key", "v");
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(server.Requests().back().Command, 18);
    users_.WriteProfileString(1, "ID", "Key", "v");
    EXPECT_EQ(users_.ReadProfileString(1, "ID", "Key", "d"), "v");
    EXPECT_EQ(requests(), 2u);

    // Other scopes and keys are items of their own, in any order.
    users_.ReadProfileString(0, "ID", "Key", "");
    users_.ReadProfileString(1, "ID", "A", "");
    users_.ReadProfileString(3, "A", "Key", "");
    EXPECT_EQ(requests(), 5u);
    EXPECT_EQ(users_.ReadProfileString(1, "ID", "Key", "d"), "v");

    users_.ReadProfileString(2, "ABCDEFGHIJKLMNO", "K", "");
    EXPECT_EQ(requests(), 6u);
    EXPECT_EQ(users_.FindPrefsCacheItem(2, "ABCDEFGHIJKLXYZ", "K").ID, "ABCDEFGHIJKL");
    EXPECT_EQ(requests(), 6u);

    users_.DropCachedProfileKey(1, "ID", "Key");
    EXPECT_EQ(requests(), 6u);
    EXPECT_EQ(users_.ReadProfileString(1, "ID", "Key", "d"), "d");
    EXPECT_EQ(requests(), 7u);

    users_.SetProfileProjectID("P");
    EXPECT_EQ(users_.PrefsCacheCount(), 0u);
}

TEST_F(ProxyHelpers, LayerObjectIDsTryLockAndXmlRequests) {
    std::string profileAnswer;
    AnsweringServer server([&](const RawPacket& request) -> TReply {
        if (request.Receiver == MapObject && request.Command == 9)
            return {.Chunk = "AAAAAAAAAAAABBBBBBBBBBBBCCCCCC"};
        if (request.Receiver == DbObject && request.Command == 17) return {.Error = Utf8ToCp1251("занято")};
        if (request.Receiver == DbObject && request.Command == 29) return {.Chunk = profileAnswer};
        if (request.Receiver == DbObject && request.Command == 23) return {.Chunk = test::Int32Bytes(2)};
        return {};
    });
    Open(server);

    const std::unique_ptr<TStringList> list = map_.GetLayerObjectIDList("L");
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Strings(0), "AAAAAAAAAAAA");
    EXPECT_EQ(list->Strings(1), "BBBBBBBBBBBB");

    bool lost = true;
    EXPECT_FALSE(db_.TryLock("R", &lost));
    EXPECT_FALSE(lost);
    try {
        db_.Lock("R");
        FAIL();
    } catch (const ERemote& e) {
        EXPECT_EQ(std::string(e.what()), "Ошибка сервера:\r\nзанято");
    }

    // An open database but no interface of the helper's own: not open either.
    TStorageHelper bare(&db_);
    EXPECT_THROW(bare.GetData("x"), EProxyHelper);

    const size_t before = server.Requests().size();
    map_.AddTopoLinks({});
    map_.RemoveTopoLinksFor({});
    EXPECT_EQ(server.Requests().size(), before);
    map_.AddTopoLinks({"a", "b"});
    map_.RemoveTopoLinksFor({"X1"});
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    const std::vector<RawPacket> sent = server.WaitForRequests(before + 2);
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before].Body,
              declaration + "<AddTopoLinks><TopoLink>a</TopoLink><TopoLink>b</TopoLink></AddTopoLinks>");
    EXPECT_EQ(sent[before + 1].Body,
              declaration + "<RemoveTopoLinksFor><MapObject ID=\"X1\"/></RemoveTopoLinksFor>");

    profileAnswer = "<Profile><GetStr Value=\"1\"/></Profile>";
    EXPECT_TRUE(users_.ProfileKeyExists(3, "ID", "Key"));
    EXPECT_EQ(server.Requests().back().Body,
              declaration + "<Profile><GetStr Scope=\"UserAndProject\" ID=\"ID\" Key=\"Key\"/></Profile>");
    profileAnswer = "<Profile/>";
    EXPECT_FALSE(users_.ProfileKeyExists(3, "ID", "Key"));

    std::vector<std::string> traced;
    SetDebugOutputSink([&](std::string_view line) { traced.emplace_back(line); });
    EXPECT_EQ(db_.Publish(5, Variant(int32_t(1))), 2);
    SetDebugOutputSink({});
    EXPECT_EQ(traced, std::vector<std::string>{"Publish: 5"});
}

TEST_F(ProxyHelpers, SectorBlocksInTurnAreTheRequestsOfSingleCallsAnsweredInOrder) {
    // Each block is "block:" and the request's body; a body naming "S-bad" is refused.
    AnsweringServer server([](const RawPacket& request) -> TReply {
        if (request.Body.find("S-bad") != std::string::npos) return {.Error = "нет блока"};
        return {.Chunk = "block:" + request.Body};
    });
    Open(server);
    const auto text = [](std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string single = text(map_.GetSectorData("S0"));

    // More sectors than go ahead at once.
    std::vector<std::string> ids;
    for (size_t i = 0; i < 3 * TMapObjectsHelper::SectorRequestsAhead; ++i) ids.push_back("S" + std::to_string(i));
    std::vector<std::string> blocks;
    map_.GetSectorDataInTurn(ids, [&](size_t index, const TSharedBytes& block) {
        EXPECT_EQ(index, blocks.size());
        blocks.push_back(text(block.Bytes()));
    });
    const std::vector<RawPacket> requests = server.Requests();
    ASSERT_EQ(requests.size(), ids.size() + 1);
    ASSERT_EQ(blocks.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const RawPacket& sent = requests[i + 1];
        EXPECT_EQ(sent.Kind, requests[0].Kind);
        EXPECT_EQ(sent.Receiver, requests[0].Receiver);
        EXPECT_EQ(sent.Command, requests[0].Command);
        EXPECT_EQ(blocks[i], "block:" + sent.Body);
        EXPECT_NE(sent.Body.find(ids[i]), std::string::npos);
    }
    EXPECT_EQ(requests[1].Body, requests[0].Body); // "S0" both times
    EXPECT_EQ(blocks[0], single);

    // What take raises stops the rest; the answers still on their way are
    // dropped and the connection goes on.
    size_t taken = 0;
    EXPECT_THROW(map_.GetSectorDataInTurn(ids,
                                          [&](size_t index, const TSharedBytes&) {
                                              ++taken;
                                              if (index == 2) throw std::runtime_error("stop");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(text(map_.GetSectorData("S7")), blocks[7]);

    // A refused block fails as the single call fails, after the blocks before it.
    std::string singleFailure;
    try {
        map_.GetSectorData("S-bad");
    } catch (const std::exception& e) {
        singleFailure = e.what();
    }
    EXPECT_NE(singleFailure, "");
    const std::vector<std::string> withBad = {"S1", "S-bad", "S2"};
    taken = 0;
    try {
        map_.GetSectorDataInTurn(withBad, [&](size_t, const TSharedBytes&) { ++taken; });
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), singleFailure);
    }
    EXPECT_EQ(taken, 1u);
    const std::string afterFailure = text(map_.GetSectorData("S2")); // before the requests are read
    EXPECT_EQ(afterFailure, "block:" + server.Requests().back().Body);
}

} // namespace
} // namespace korvo
