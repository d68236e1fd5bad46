// The database client connection against in-process stand-ins of the
// client connection and the database interface: the attaching and detaching
// order, the receive path fed with notification bodies written here, the
// channel readers, the single-call forms for an old server and the version
// text of a failing request.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "base/Versions.h"
#include "db/ResponseStreams.h"
#include "db/StrMarshals.h"
#include "platform/AppExceptions.h"
#include "platform/MessageQueue.h"
#include "remote/DbClients.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Every call the stand-ins below receive, as one text each.
using TDbClientCallLog = std::vector<std::string>;

// Stands in for one storage of the database. The one answer that matters is the subject number,
// which TScriptDb::GetStorage derives from the storage's place in StorageInfos; data calls give
// empty results and AppendData hands back the id it was given.
class TScriptStorage final : public TInterfacedObject, public IKorvoServerObjectStorage {
public:
    TScriptStorage(TDbClientCallLog& log, int32_t subject) : log_(log), subject_(subject) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    int32_t GetNotifySubject() override { return subject_; }
    void Lock(std::string_view) override {}
    void UnLock(std::string_view) override {}
    std::vector<uint8_t> GetData(std::string_view) override { return {}; }
    void Delete(std::string_view) override {}
    void UpdateData(std::string_view, std::span<const uint8_t>) override {}
    std::string AppendData(std::string_view id, std::span<const uint8_t>) override { return std::string(id); }
    ComPtr<IResponseReader> FetchData() override { return {}; }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerObjectStorage>::value) {
            *object = static_cast<IKorvoServerObjectStorage*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    [[maybe_unused]] TDbClientCallLog& log_;
    int32_t subject_;
};

class TScriptMapObjects final : public TInterfacedObject, public IKorvoServerMapObjects {
public:
    explicit TScriptMapObjects(TDbClientCallLog& log) : log_(log) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    std::vector<uint8_t> GetSectorData(std::string_view) override { return {}; }
    void UpdateSectorData(std::string_view, std::span<const uint8_t>) override {}
    bool IsObjectInfoExists(std::string_view) override { return false; }
    void GetObjectInfo(std::string_view, std::string&, std::string&) override {}
    // The three ids go into the log in argument order, object, layer, sector, parted by single
    // blanks, so a test sees swapped arguments as a different text.
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId, std::string_view sectorId) override {
        log_.push_back("UpdateObjectInfo " + std::string(objectId) + " " + std::string(layerId) + " " +
                       std::string(sectorId));
    }
    void DeleteObjectInfo(std::string_view id) override { log_.push_back("DeleteObjectInfo " + std::string(id)); }
    void DeleteObjectInfoForLayer(std::string_view) override {}
    ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view) override { return {}; }
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view) override { return {}; }
    Variant GetTopoLinks(std::string_view) override { return {}; }
    void SetTopoLinks(std::string_view, const Variant&) override {}

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerMapObjects>::value) {
            *object = static_cast<IKorvoServerMapObjects*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    TDbClientCallLog& log_;
};

// The database: subjects are given in registration order from 20; the
// storages have subjects 1-12 by kind.
class TScriptDb final : public TInterfacedObject, public IKorvoServerDb {
public:
    TScriptDb(TDbClientCallLog& log, std::string connParams) : log_(log), connParams_(std::move(connParams)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    std::vector<Variant> Published; // by Publish, in order
    // Runs parallel to Published: the same index in both vectors belongs to the same Publish call.
    std::vector<int32_t> PublishedSubjects;

    // The subject is the index in StorageInfos plus 1, so the first kind gets 1. A name that is
    // not in the table would get the table's size plus 1 and not fail here; the wrong name would
    // still show in the log.
    ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) override {
        log_.push_back("GetStorage " + std::string(name));
        const auto found = std::find_if(StorageInfos.begin(), StorageInfos.end(),
                                        [&](const TStorageInfo& info) { return info.Name == name; });
        return ComPtr<IKorvoServerObjectStorage>(
            new TScriptStorage(log_, static_cast<int32_t>(found - StorageInfos.begin()) + 1));
    }
    // The empty pointer is the case of a database without a user manager. The client then has no
    // subject for its users channel and uses 0, which the attach and detach logs show.
    ComPtr<IKorvoServerUserManager> GetUserManager() override {
        log_.push_back("GetUserManager");
        return {};
    }
    ComPtr<IKorvoServerMapObjects> GetMapObjects() override {
        log_.push_back("GetMapObjects");
        return ComPtr<IKorvoServerMapObjects>(new TScriptMapObjects(log_));
    }
    ComPtr<IKorvoServerModules> GetModules() override {
        log_.push_back("GetModules");
        return {};
    }
    ComPtr<IKorvoServerAddonData> GetAddonData() override {
        log_.push_back("GetAddonData");
        return {};
    }
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override { return {}; }
    std::string GetDbID() override { return "DB"; }
    std::string GetConnParams() override {
        log_.push_back("GetConnParams");
        return connParams_;
    }
    void WriteLog(std::string_view, std::string_view, std::string_view, const Variant&) override {}
    // Sixteen characters on purpose of the check: the client is expected to keep the first twelve,
    // ABCDEFGHIJKL, as its CurrentUserID.
    std::string GetCurrentUserID() override {
        log_.push_back("GetCurrentUserID");
        return "ABCDEFGHIJKLMNOP";
    }
    // The session's own number. In the notification bodies below, a sender of 7 therefore means a
    // change made by this client, and another number, such as 3, a remote one.
    int32_t GetConnectionID() override {
        log_.push_back("GetConnectionID");
        return 7;
    }
    int32_t BeginTransaction() override { return 0; }
    void Commit() override {}
    void Rollback() override {}
    std::string GenerateID() override { return {}; }
    int32_t GetSessionUniqueValue() override { return 0; }
    void Lock(std::string_view) override {}
    void Unlock(std::string_view resourceId) override { log_.push_back("Unlock " + std::string(resourceId)); }
    // Fills the results in the order state, count, name. TStorageClient::GetLockInfo takes the
    // name before the number, so three distinct answers are needed to notice a mix-up.
    void GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count, std::string& userName) override {
        log_.push_back("GetLockInfo " + std::string(resourceId));
        state = 1, count = 2, userName = "holder";
    }
    // Numbers are handed out per call and names are not looked up: registering a name twice would
    // give two subjects. Six registrations from a new object give 20 to 25.
    int32_t RegisterSubject(std::string_view name) override {
        log_.push_back("RegisterSubject " + std::string(name));
        return nextSubject_++;
    }
    void Subscribe(int32_t subject) override { log_.push_back("Subscribe " + std::to_string(subject)); }
    void Unsubscribe(int32_t subject) override { log_.push_back("Unsubscribe " + std::to_string(subject)); }
    // Keeps the call in the two public vectors and not in the log, so comparisons of the log are
    // not disturbed by publishing.
    int32_t Publish(int32_t subject, const Variant& data) override {
        PublishedSubjects.push_back(subject);
        Published.push_back(data);
        return 1;
    }
    std::string GlobalIDToLocalID(std::string_view, int32_t) override { return {}; }
    void LocalIDToGlobalID(std::string_view, std::string&, int32_t&) override {}
    Variant GetIDGroups() override { return {}; }
    int32_t AddIDGroup(std::string_view) override { return 0; }
    void EnsureIDGroupsForLocalIDs(const Variant&) override {}
    // The request may hold bytes that are no text, so it is logged as hexadecimal digits. The
    // empty response suffices because the tests check what was sent.
    ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) override {
        log_.push_back("DbXmlRequest " + test::ToHex(std::string(request.begin(), request.end())));
        return ComPtr<IResponseReader>(new TEmptyResponse);
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerDb>::value) {
            *object = static_cast<IKorvoServerDb*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    TDbClientCallLog& log_;
    std::string connParams_;
    int32_t nextSubject_ = 20;
};

// The server's root object: only the server XML request, answered with a
// fixed document or failing.
class TScriptRoot final : public TInterfacedObject, public IKorvoServer {
public:
    // An empty answer selects the failing mode: ServerXmlRequest then throws ERemote. Other text
    // is returned unchanged as the response.
    explicit TScriptRoot(std::string answer) : answer_(std::move(answer)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    int32_t GetVersion() override { return 5; }
    Variant GetDatabases() override { return {}; }
    void CheckAttachDb(std::string_view, std::string_view, std::string_view) override {}
    ComPtr<IKorvoServerDb> AttachDb(std::string_view, std::string_view, std::string_view) override { return {}; }
    Variant GetConnectionInfo() override { return {}; }
    ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view) override { return {}; }
    bool HasAdminPassword() override { return false; }
    ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t>) override {
        if (answer_.empty()) throw ERemote("нет ответа");
        const std::string answer = answer_;
        // The lambda holds its own copy of the answer, so writing the response does not depend on
        // this root object still being there.
        return MemoryResponseOf([answer](IResponseWriter& writer) {
            writer.Write(test::Bytes(answer));
        });
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServer>::value) {
            *object = static_cast<IKorvoServer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::string answer_;
};

// Stands in for the connection to the server. It keeps the message handler that TDbClient sets, in
// a public member, so that a test can call it as if a message had arrived, and it creates root
// objects that answer with the version document.
class TScriptClient final : public TInterfacedObject, public IKorvoClient {
public:
    explicit TScriptClient(std::string versionAnswer) : versionAnswer_(std::move(versionAnswer)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    TClientSide::TOnServerMessage OnMessage;
    void Set_OnDisconnect(TClientSide::TOnServerDisconnect) override {}
    // Replaces the former handler. An empty function passed at detaching leaves OnMessage empty,
    // which the detaching test checks.
    void Set_OnMessage(TClientSide::TOnServerMessage handler) override { OnMessage = std::move(handler); }
    void ProcessMessages() override {}
    ComPtr<IKorvoServer> CreateKorvoServer() override {
        return ComPtr<IKorvoServer>(new TScriptRoot(versionAnswer_));
    }
    bool Connected() override { return true; }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoClient>::value) {
            *object = static_cast<IKorvoClient*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::string versionAnswer_;
};

// The version goes between the quotes as it is, without escaping, so it must not contain quotes or
// other XML markup characters.
std::string ServerAnswer(const std::string& fileVersion) {
    return R"(<?xml version="1.0"?><GetServerParams FileVersion=")" + fileVersion + R"("/>)";
}
const std::string CurrentServerAnswer = ServerAnswer("0.1.0.3");
const std::string OldServerAnswer = R"(<?xml version="1.0"?><GetServerParams FileVersion="0.0.9.9"/>)";

// A notification body: Int32 sender, Int32 subject (little-endian, written
// here), then the payload in the marshalled variant form.
std::vector<uint8_t> DbClientNotificationBody(int32_t sender, int32_t subject, const Variant& payload) {
    // Eight bytes of head come first, the low byte of each number leading: subject 20 becomes 14
    // 00 00 00. The value is made unsigned before the shift so that a negative number is also
    // split into its plain bytes.
    std::vector<uint8_t> body;
    for (const int32_t value : {sender, subject})
        for (int shift = 0; shift < 32; shift += 8)
            body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    TStrMarshal marshal(MarshalAnsiStrings);
    marshal.WriteVariant(payload);
    body.insert(body.end(), marshal.GetBytes().begin(), marshal.GetBytes().end());
    return body;
}

// The items of an initializer list lie next to each other, so a span over them needs no copy. The
// C++ type of an item chooses the Variant constructor, which is why the callers spell out int8_t,
// int32_t or uint8_t.
Variant DbClientTestArray(std::initializer_list<Variant> items) {
    return Variant::CreateVariantArray(std::span<const Variant>(items.begin(), items.size()));
}

class DbClientScripted : public ::testing::Test {
protected:
    void Attach(const std::string& connParams = "", const std::string& versionAnswer = CurrentServerAnswer) {
        client_ = ComPtr<TScriptClient>(new TScriptClient(versionAnswer));
        db_ = ComPtr<TScriptDb>(new TScriptDb(log_, connParams));
        dbClient_.Connect(ComPtr<IKorvoClient>(client_.Get()), ComPtr<IKorvoServerDb>(db_.Get()));
    }
    // Through the message handler the client gave to its connection.
    void Deliver(int32_t receiver, int32_t sender, int32_t subject, const Variant& payload) {
        // A failed ASSERT leaves this helper and not the test that called it. It is here because
        // calling an empty std::function would throw.
        ASSERT_TRUE(client_->OnMessage);
        // The receiver is the object number the message is meant for. The tests use 1 for this
        // client's notifications and 2 for one that must be passed over.
        client_->OnMessage(side_, receiver, 0, DbClientNotificationBody(sender, subject, payload));
    }

    TMessageQueue queue_;
    TClientSide side_{&queue_}; // the sender argument only
    TDbClientCallLog log_;
    ComPtr<TScriptClient> client_;
    ComPtr<TScriptDb> db_;
    TDbClient dbClient_;
};

TEST_F(DbClientScripted, AttachAndDetachInTheirOrder) {
    std::vector<std::string> events;
    // Records the connection number as it is at the moment of the event. The texts 1:7 and 0:7
    // thus prove that the number is already set when attaching is announced and not yet reset when
    // detaching is.
    TDbNotifyClient listener([&](TDbClient& client, int32_t event) {
        events.push_back(std::to_string(event) + ":" + std::to_string(client.ConnectionID));
    });
    // The listener has to be in the list before Attach, or the attaching event would pass unheard.
    dbClient_.DbNotifyList.AddClient(&listener);
    Attach();
    EXPECT_EQ(events, std::vector<std::string>{"1:7"});
    EXPECT_EQ(dbClient_.ConnectionID, 7);
    EXPECT_EQ(dbClient_.CurrentUserID, "ABCDEFGHIJKL");
    EXPECT_EQ(dbClient_.ServerVersion, (TIntegerDynArray{0, 1, 0, 3}));

    TDbClientCallLog expected{"GetConnParams", "GetUserManager", "GetMapObjects", "GetAddonData", "GetModules",
                              "GetConnectionID", "GetCurrentUserID"};
    // For the storages, getting one and subscribing to it alternate. Kind 0 has subject 1, kind 1
    // has subject 2 and so on, the numbers TScriptDb::GetStorage gives.
    for (int kind = 0; kind < StorageKindCount; ++kind) {
        expected.push_back("GetStorage " + std::string(StorageInfos[kind].Name));
        expected.push_back("Subscribe " + std::to_string(kind + 1));
    }
    int subject = 20;
    for (const char* name : {"SysCommand", "SysMapImage", "SysBroadcastMessage", "SysMapObjects", "SysDbTable",
                             "SysPrefs"}) {
        expected.push_back(std::string("RegisterSubject ") + name);
        expected.push_back("Subscribe " + std::to_string(subject++));
    }
    expected.push_back("Subscribe 0"); // the users channel of a database without a user manager
    // Comparing the whole log fixes the order of the calls and also shows that no further call is
    // made.
    EXPECT_EQ(log_, expected);

    log_.clear();
    // Connecting to two empty pointers is how the client is detached.
    dbClient_.Connect({}, {});
    EXPECT_EQ(events, (std::vector<std::string>{"1:7", "0:7"}));
    TDbClientCallLog detached;
    // Not simply the subscribing order repeated: the users channel, 0, now goes before the
    // preferences, 25, and the storages come last instead of first.
    for (const int subject : {20, 21, 22, 23, 24, 0, 25})
        detached.push_back("Unsubscribe " + std::to_string(subject));
    for (int kind = 0; kind < StorageKindCount; ++kind)
        detached.push_back("Unsubscribe " + std::to_string(kind + 1));
    EXPECT_EQ(log_, detached);
    EXPECT_FALSE(dbClient_.Client);
    EXPECT_EQ(dbClient_.ConnectionID, 0);
    EXPECT_TRUE(dbClient_.CurrentUserID.empty());
    EXPECT_TRUE(dbClient_.ServerVersion.empty());
    // The connection object can outlive the attachment, as it does here through client_, so the
    // handler must be taken back or a late message would still reach the detached client.
    EXPECT_FALSE(client_->OnMessage);
    // The list was given the address of a local object, while dbClient_ belongs to the fixture and
    // lives longer. The tests below remove their listeners for the same reason.
    dbClient_.DbNotifyList.RemoveClient(&listener);
}

TEST_F(DbClientScripted, ADisconnectedDetachSendsNothing) {
    Attach();
    log_.clear();
    // Marks the connection as already lost. Detaching then has nobody to send Unsubscribe to, so
    // the log must stay empty, and both flags must be down again for the next attachment.
    dbClient_.Disconnected = true;
    dbClient_.Connect({}, {});
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(dbClient_.Disconnected);
    EXPECT_FALSE(dbClient_.Closing);
}

TEST_F(DbClientScripted, ReadOnlyOnlyForOne) {
    // The value decides, not the presence of the attribute: READONLY with 0 gives the same as no
    // parameters. The three cases run on one dbClient_ without a detach between them, so ReadOnly
    // is worked out anew by each Attach.
    const struct {
        std::string Params;
        bool ReadOnly;
    } cases[] = {{R"(READONLY="0")", false}, {"", false}, {R"(READONLY="1")", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Params);
        Attach(c.Params);
        EXPECT_EQ(dbClient_.ReadOnly, c.ReadOnly);
    }
}

// Follows storage notifications from the message handler to the listeners. A listener of the
// storage's NotifyList gets decoded values, while a handler registered directly on the subject
// gets the payload as it came, which makes the filtering of the storage channel visible.
TEST_F(DbClientScripted, StorageNotificationsAndTheReceivePath) {
    Attach();
    std::vector<std::string> seen;
    // Notes the call before throwing, so seen proves that the listener ran and reported proves
    // that its exception was caught on the way.
    TStorageNotifyClient first([&](bool remote, int32_t code, const std::string& id) {
        seen.push_back("first " + std::to_string(remote) + " " + std::to_string(code) + " " + id);
        throw std::runtime_error("listener failed");
    });
    TStorageNotifyClient second([&](bool remote, int32_t code, const std::string& id) {
        seen.push_back("second " + std::to_string(remote) + " " + std::to_string(code) + " " + id);
    });
    // Two handlers on one subject: the first raises, the second still runs.
    TStorageClient& projects = dbClient_.GetStorageClient(0);
    projects.NotifyList.AddClient(&first);
    // Reads the id straight from item 1 of the payload. It therefore sees all sixteen characters,
    // where the storage's listeners get the first twelve.
    TNotificationHandler extra([&](bool remote, const Variant& data) {
        seen.push_back("extra " + std::to_string(remote) + " " + data.GetElementAt(1).AsString());
    });
    dbClient_.RegisterHandler(projects.Subject, extra);
    std::vector<std::string> reported;
    // The earlier hook is kept and put back at the end, because the new one refers to the local
    // vector reported and must not be called after this test.
    const TAppExceptionHook saved =
        SetAppExceptionHook([&](const std::exception& error) { reported.emplace_back(error.what()); });

    // Sender 3 is not this session's 7, so remote is 1. The storage's own handler was registered
    // at attaching and extra after it, which gives the order first, extra.
    Deliver(1, 3, projects.Subject, DbClientTestArray({int8_t(0), Variant("0123456789ABCDEF")}));
    EXPECT_EQ(seen, (std::vector<std::string>{"first 1 0 0123456789AB", "extra 1 0123456789ABCDEF"}));
    EXPECT_EQ(reported, std::vector<std::string>{"listener failed"});

    projects.NotifyList.RemoveClient(&first);
    projects.NotifyList.AddClient(&second);
    seen.clear();
    Deliver(1, 7, projects.Subject, DbClientTestArray({int8_t(2), Variant("X")}));
    Deliver(2, 3, projects.Subject, DbClientTestArray({int8_t(1), Variant("ignored: object 2")}));
    // A True third item: a change a client announced itself; the other
    // sessions hear it, the announcing session (7, this one) does not.
    Deliver(1, 3, projects.Subject, DbClientTestArray({int8_t(1), Variant("Y"), true}));
    // The storage channel drops this one because its sender is 7 and its third item is true. The
    // plain handler still gets it, so the dropping happens in the storage's handler and not in the
    // receive path.
    Deliver(1, 7, projects.Subject, DbClientTestArray({int8_t(1), Variant("W"), true}));
    Deliver(1, 3, projects.Subject, DbClientTestArray({int8_t(1), Variant("Z"), false}));
    // Id X was sent by session 7 without a third item and still arrives, as a local change with
    // remote 0. The message for receiver 2 left no trace in either handler.
    EXPECT_EQ(seen, (std::vector<std::string>{"second 0 2 X", "extra 0 X", "second 1 1 Y", "extra 1 Y", "extra 0 W",
                                              "second 1 1 Z", "extra 1 Z"}));
    SetAppExceptionHook(saved);
    dbClient_.UnregisterHandler(extra);
    projects.NotifyList.RemoveClient(&second);
}

TEST_F(DbClientScripted, BadNotificationsAreLoggedAndIgnored) {
    Attach();
    test::TempDir dir;
    // The log is shared by the program, so its file name is remembered and restored before the
    // temporary folder is removed.
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    int calls = 0;
    TMapObjectsNotifyClient listener(
        [&](int32_t, const std::string&, bool, uint8_t, int32_t, const std::string&) { ++calls; });
    dbClient_.MapObjectsNotifyList.AddClient(&listener);
    const int32_t subject = dbClient_.MapObjectsSubject;
    // Two records of 13 bytes. A count of 3 would need 39, so the batch must be refused as a
    // whole: calls stays 0 although two records would fit.
    const uint8_t bytes26[26] = {};
    // Count 3 with the bytes of two records; a text instead of an array; a cut body.
    Deliver(1, 3, subject,
            DbClientTestArray({int8_t(5), Variant(""), Variant(""), int32_t(0), int32_t(3),
                               Variant::CreateByteArray(bytes26)}));
    Deliver(1, 3, subject, Variant("not an array"));
    // Three bytes cannot hold the eight-byte head of sender and subject. The handler is called
    // directly because Deliver writes a complete head.
    client_->OnMessage(side_, 1, 0, std::vector<uint8_t>{1, 0, 0});
    // Count 0 notifies nobody.
    Deliver(1, 3, subject, DbClientTestArray({int8_t(5), Variant(""), Variant(""), int32_t(0), int32_t(0),
                                              Variant::CreateByteArray({})}));
    ErrorLog().SetFileName(oldName);
    EXPECT_EQ(calls, 0);
    const std::string log = test::ReadFileBytes(dir.Path() / "errors.log");
    // One line for each of the three malformed bodies. The batch with count 0 is valid, so it adds
    // no line and calls no listener.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    dbClient_.MapObjectsNotifyList.RemoveClient(&listener);
}

TEST_F(DbClientScripted, MapObjectBatchesAndSingles) {
    Attach();
    std::vector<std::string> seen;
    TMapObjectsNotifyClient listener([&](int32_t code, const std::string& id, bool local, uint8_t state,
                                         int32_t param, const std::string& id2) {
        seen.push_back(std::to_string(code) + " " + id + " " + std::to_string(local) + " " + std::to_string(state) +
                       " " + std::to_string(param) + " " + id2);
    });
    dbClient_.MapObjectsNotifyList.AddClient(&listener);
    const int32_t subject = dbClient_.MapObjectsSubject;
    // Two 13-byte records: code, space (16-bit), number (32-bit), space, number.
    const std::vector<uint8_t> records = test::HexBytes("01 0200 04030201 0000 05000000"
                                                        "02 FFFF 00000080 0100 00000000");
    // Code 5 marks a batch; the 9 is the parameter shared by its records and the 2 their count. In
    // the first record the bytes 0200 are space 0002 and 04030201 is number 01020304, giving the
    // id 000201020304. In the second, 00000080 is 80000000, which must be read as unsigned.
    Deliver(1, 3, subject,
            DbClientTestArray({int8_t(5), Variant(""), Variant(""), int32_t(9), int32_t(2),
                               Variant::CreateByteArray(records)}));
    // The single form carries one change: code, first id, second id, parameter. The ids are passed
    // on as they are, so A and B need not look like real ones.
    Deliver(1, 3, subject, DbClientTestArray({int8_t(1), Variant("A"), Variant("B"), int32_t(4)}));
    // Own changes are not passed on.
    Deliver(1, 7, subject, DbClientTestArray({int8_t(1), Variant("C"), Variant("D"), int32_t(4)}));
    EXPECT_EQ(seen, (std::vector<std::string>{"1 000201020304 0 0 9 000000000005", "2 FFFF80000000 0 0 9 000100000000",
                                              "1 A 0 0 4 B"}));
    dbClient_.MapObjectsNotifyList.RemoveClient(&listener);

    // Publishing to a current server: one batch.
    dbClient_.PublishMapObject(3, "000100000002", 11, "");
    // Has to be an ASSERT: the next line takes the first element, which would be undefined
    // behaviour on an empty vector.
    ASSERT_EQ(db_->Published.size(), 1u);
    const Variant& batch = db_->Published[0];
    EXPECT_EQ(batch.GetElementAt(0).AsInteger(), 5);
    EXPECT_EQ(batch.GetElementAt(3).AsInteger(), 11);
    EXPECT_EQ(batch.GetElementAt(4).AsInteger(), 1);
    const std::span<const uint8_t> bytes = batch.GetElementAt(5).Bytes();
    // Code 03, then 000100000002 as space 0100 and number 02000000, low byte first. The empty
    // second id is written as six zero bytes, so a record keeps its 13 bytes.
    EXPECT_EQ(test::ToHex(std::string(bytes.begin(), bytes.end())), test::ToHex(test::HexBytes(
                                                                         "03 0100 02000000 0000 00000000")));
}

// Sends one or more notifications through the map image, broadcast and table channels and gathers
// what arrives in one vector, so the order across the channels is checked as well.
TEST_F(DbClientScripted, ChannelsReachTheirLists) {
    Attach();
    std::vector<std::string> seen;
    // X2 is the third of the four numbers in the payload. It is printed with std::to_string, which
    // gives six decimals, hence 3.500000.
    TMapImageNotifyClient image([&](int32_t source, int32_t kind, const Geomet::TDRect& rect, const std::string& id) {
        seen.push_back("image " + std::to_string(source) + " " + std::to_string(kind) + " " + id + " " +
                       std::to_string(rect.X2));
    });
    TBroadcastNotifyClient broadcast(
        [&](bool remote, const std::string& text) { seen.push_back("broadcast " + std::to_string(remote) + " " + text); });
    TDbTableNotifyClient table([&](bool remote, int32_t kind, const TDbTableChangeArray& changes, int32_t sender,
                                   const std::string& name, const std::string& id) {
        seen.push_back("table " + std::to_string(remote) + " " + std::to_string(kind) + " " +
                       std::to_string(changes.size()) + " " + std::to_string(sender) + " " + name + " " + id);
    });
    dbClient_.MapImageNotifyList.AddClient(&image);
    dbClient_.BroadcastNotifyList.AddClient(&broadcast);
    dbClient_.DbTableNotifyList.AddClient(&table);

    Deliver(1, 3, dbClient_.MapImageSubject,
            DbClientTestArray({int8_t(1), Variant("P1"), 1.0, 2.0, 3.5, 4.0}));
    Deliver(1, 7, dbClient_.MapImageSubject, DbClientTestArray({int8_t(1), Variant("P2"), 1.0, 2.0, 3.0, 4.0}));
    // A change published here is told to the local list at once, with source 0, and is also sent
    // to the database, where it becomes Published[0].
    dbClient_.PublishMapImageChange(0, "R1", Geomet::TDRect{0, 0, 8, 8});
    Deliver(1, 3, dbClient_.BroadcastSubject, Variant("привет"));
    // Kind 0 is answered with kind 2; kinds 1-3 reach nobody; 4 and above the list.
    Deliver(1, 7, dbClient_.DbTableSubject,
            DbClientTestArray({int8_t(0), Variant("T1"), Variant("Table"), int32_t(5), int32_t(6)}));
    Deliver(1, 3, dbClient_.DbTableSubject,
            DbClientTestArray({int8_t(3), Variant("T1"), Variant("Table"), int32_t(5), int32_t(6)}));
    // The listener's sender is the 5 inside the payload, not the 3 in the head of the body; the
    // head decides remote. The zero in the last place gives an empty list of changes.
    Deliver(1, 3, dbClient_.DbTableSubject,
            DbClientTestArray({int8_t(4), Variant("T1"), Variant("Table"), int32_t(5), uint8_t(0)}));
    // P2 is missing because session 7 sent it: the client's own image changes are not repeated to
    // its list when they come back.
    EXPECT_EQ(seen, (std::vector<std::string>{"image 1 1 P1 3.500000", "image 0 0 R1 8.000000",
                                              "broadcast 1 привет", "table 1 4 0 5 Table T1"}));
    ASSERT_EQ(db_->Published.size(), 2u);
    EXPECT_EQ(db_->PublishedSubjects[1], dbClient_.DbTableSubject);
    // The answer repeats the id, name and both numbers of the question and changes the kind from 0
    // to 2. It is given although the question came from session 7 itself.
    EXPECT_EQ(db_->Published[1], DbClientTestArray({int8_t(2), Variant("T1"), Variant("Table"), int32_t(5),
                                                    int32_t(6)}));
    dbClient_.MapImageNotifyList.RemoveClient(&image);
    dbClient_.BroadcastNotifyList.RemoveClient(&broadcast);
    dbClient_.DbTableNotifyList.RemoveClient(&table);
}

TEST_F(DbClientScripted, BatchRequestsToACurrentServer) {
    Attach();
    log_.clear();
    // Becomes operation 03, the count 1 in four bytes, then the id as a two-byte space and a
    // four-byte number: 0100 02000000.
    dbClient_.UnlockMapObjects({TBinId{1, 2}});
    // The first list holds updates of three ids each, object, layer and sector; the second holds
    // the objects to delete. Both travel in one request: operation 00, the count and ids of the
    // updates, then the count and ids of the deletions with no operation byte between them.
    dbClient_.UpdateObjectInfos({{{TBinId{1, 1}, TBinId{2, 2}, TBinId{3, 3}}}, {TBinId{4, 4}}});
    // Builds the expected log line: the binary body sits inside an XML comment behind a fixed
    // element, and the whole is turned into hexadecimal digits as TScriptDb::DbXmlRequest does.
    auto request = [](std::string_view body) {
        const std::vector<uint8_t> bytes = test::HexBytes(body);
        return "DbXmlRequest " +
               test::ToHex("<MapObjectsBinaryRequest/><!--" + std::string(bytes.begin(), bytes.end()) + "-->");
    };
    EXPECT_EQ(log_, (TDbClientCallLog{request("03 01000000 0100 02000000"),
                                      request("00 01000000 0100 01000000 0200 02000000 0300 03000000"
                                              "01000000 0400 04000000")}));
}

TEST_F(DbClientScripted, AnOldServerGetsSingleCalls) {
    Attach("", OldServerAnswer);
    EXPECT_FALSE(dbClient_.CanServeSemData());
    EXPECT_FALSE(dbClient_.CanBatchObjectInfo());
    EXPECT_FALSE(dbClient_.CanBatchUnlock());
    log_.clear();
    // The deletions are sent before the updates although they are the second argument. The
    // expected log fixes this order.
    dbClient_.UpdateObjectInfos(
        {{{TBinId{1, 1}, TBinId{2, 2}, TBinId{3, 3}}}, {TBinId{4, 4}, TBinId{5, 5}}});
    dbClient_.UnlockMapObjects({TBinId{1, 2}});
    // The unlocked resource is the word MapObjects, one backslash and the id as twelve hexadecimal
    // digits; the doubled backslash is C++ spelling.
    EXPECT_EQ(log_, (TDbClientCallLog{"DeleteObjectInfo 000400000004", "DeleteObjectInfo 000500000005",
                                      "UpdateObjectInfo 000100000001 000200000002 000300000003",
                                      "Unlock MapObjects\\000100000002"}));
    // The single form of each record.
    dbClient_.PublishMapObjects({{7, TBinId{1, 1}, TBinId{}}}, 3);
    ASSERT_EQ(db_->Published.size(), 1u);
    // In the single form an empty TBinId is sent as twelve zeros and not as an empty text.
    EXPECT_EQ(db_->Published[0],
              DbClientTestArray({int8_t(7), Variant("000100000001"), Variant("000000000000"), int32_t(3)}));
}

TEST_F(DbClientScripted, EachFeatureComesWithItsServerVersion) {
    struct Case {
        const char* Version;
        bool SemData, BatchObjectInfo, BatchUnlock;
    };
    for (const Case& c : {Case{"0.1.0", false, false, false}, Case{"0.1.0.0", false, false, false},
                          Case{"0.1.0.1", true, false, false}, Case{"0.1.0.2", true, true, false},
                          Case{"0.1.0.3", true, true, true}, Case{"0.1.1", false, false, false},
                          Case{"0.1.1.3", true, true, true}, Case{"1.2.0.9", true, true, true},
                          Case{"1.0.0.0", false, false, false}, Case{"x.1.0.3", true, true, true}}) {
        Attach("", ServerAnswer(c.Version));
        EXPECT_EQ(dbClient_.CanServeSemData(), c.SemData) << c.Version;
        EXPECT_EQ(dbClient_.CanBatchObjectInfo(), c.BatchObjectInfo) << c.Version;
        EXPECT_EQ(dbClient_.CanBatchUnlock(), c.BatchUnlock) << c.Version;
        // Detaches, so the next round starts from a client that remembers no version.
        dbClient_.Connect(nullptr, nullptr);
    }
    // The versions come one after the other, and this release's server has them all.
    EXPECT_TRUE(Geomet::IntArrayNotGreater(SemDataServerVersion, BatchObjectInfoVersion));
    EXPECT_TRUE(Geomet::IntArrayNotGreater(BatchObjectInfoVersion, BatchUnlockVersion));
    // The comparison above also accepts equal versions, so these two checks are needed to show
    // that the versions really differ.
    EXPECT_NE(SemDataServerVersion, BatchObjectInfoVersion);
    EXPECT_NE(BatchObjectInfoVersion, BatchUnlockVersion);
    // Ties the constants to the program's own version: raising BatchUnlockVersion above the
    // release number makes this fail.
    EXPECT_TRUE(Geomet::IntArrayNotGreater(BatchUnlockVersion,
                                           Geomet::SplitDottedNumbers(ProgramVersionInfo().GetFileVersion())));
}

TEST_F(DbClientScripted, AFailingVersionRequestGivesTheErrorText) {
    // The empty answer makes the server request throw. Attaching must still succeed, since the
    // version is not essential to it.
    Attach("", "");
    EXPECT_EQ(dbClient_.GetServerFileVersion(), "Ошибка загрузки версии сервера данных. Ошибка: нет ответа");
    // Without a readable version the client takes none of the newer abilities for granted, which
    // leaves it with the single-call forms.
    EXPECT_FALSE(dbClient_.CanServeSemData());
    EXPECT_FALSE(dbClient_.CanBatchObjectInfo());
    EXPECT_FALSE(dbClient_.CanBatchUnlock());
}

TEST_F(DbClientScripted, LockInfoNamesTheStorage) {
    Attach();
    int32_t state = 0, number = 0;
    std::string holder = "old";
    // Kind 1 is the second entry of StorageInfos. The holder starts as a different text, so the
    // check proves that it was overwritten.
    dbClient_.GetStorageClient(1).GetLockInfo("X1", state, holder, number);
    // The database gets one resource name made of the storage's name, a backslash and the object
    // id.
    EXPECT_EQ(log_.back(), "GetLockInfo " + std::string(StorageInfos[1].Name) + "\\X1");
    EXPECT_EQ(state, 1);
    EXPECT_EQ(holder, "holder");
    EXPECT_EQ(number, 2);
}

} // namespace
} // namespace korvo
