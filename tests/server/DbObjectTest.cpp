// The database object on a real SQLite GIS database: the three states,
// logons, the server binding, the connection records with the close timer on
// a manual clock, transactions, storages and the list's lookup.
#include "server/DbObjects.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/CacheManagers.h"
#include "platform/Exceptions.h"
#include "server/CreateSysTables.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoServerLogs.h"
#include "server/LockManagers.h"
#include "server/MapObjectsRig.h"
#include "server/UserManagers.h"
#include "db/SemDataServers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/SysUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;

class TDbObjectTestLogs : public TKorvoServerLogManager {
public:
    void StartHook() override {}

protected:
    ComPtr<TKorvoLogStorage> CreateStorage(const std::string& dbId, const ComPtr<IZeDb>&,
                                           const ComPtr<ISimpleParams>&) override {
        return ComPtr<TKorvoLogStorage>(new TNullKorvoServerLog(dbId));
    }
};

// A GIS database file made by the upgrade code, its first user with password "secret".
std::string MakeDbObjectFile(const test::TempDir& dir) {
    const std::string path = dir / "gis.db";
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
    int32_t version = 0;
    OpenOrCreateKorvoDb(*db, version, true, "Test", MakePasswordDigest("secret"));
    db->Close();
    return path;
}

struct DbObjectTest : ::testing::Test {
    test::TempDir dir;
    std::string path = MakeDbObjectFile(dir);
    TManualClock clock;
    TMessageQueue queue{clock.AsClock()};
    test::TMapObjectsIdleServer server{queue};
    TCacheCoordinator coordinator;
    TDbObjectTestLogs serverLogs;
    int stateChanges = 0;
    ComPtr<TDbObject> db = Make("SERVER-A");

    ComPtr<TDbObject> Make(const std::string& serverId, const std::string& readOnly = "") {
        return ComPtr<TDbObject>(new TDbObject(server, queue, &coordinator, serverLogs,
                                               CreateConnParams({"ENGINE", "SQLite", "FILE", path, "READONLY",
                                                                 readOnly}),
                                               "", "", serverId, [this](TDbObject&) { ++stateChanges; }));
    }
    ~DbObjectTest() override {
        if (db) db->ReleaseLinks();
    }
    std::string Admin() const { return "Администратор"; }
};

TEST_F(DbObjectTest, OpensAndClosesThroughTheStates) {
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    db->SetState(TDbObject::StateOpen);
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    EXPECT_EQ(db->Caption(), "Test");
    EXPECT_FALSE(db->DbID().empty());
    EXPECT_TRUE(db->IDManager().Opened());
    EXPECT_EQ(db->GetStorage("Sectors").StorageName(), "Sectors");
    EXPECT_NE(db->OpenTime(), 0);
    EXPECT_EQ(db->Db()->ExecSQL("PRAGMA journal_mode", false)->GetAsString(0, ""), "wal");
    EXPECT_EQ(db->Db()->ExecSQL("PRAGMA synchronous", false)->GetAsString(0, ""), "1");
    db->SetState(TDbObject::StateConnected);
    EXPECT_EQ(db->State(), TDbObject::StateConnected);
    EXPECT_TRUE(db->UserManager().Opened());
    db->SetState(TDbObject::StateClosed);
    EXPECT_FALSE(db->IDManager().Opened());
    EXPECT_EQ(db->OpenTime(), 0);
    EXPECT_EQ(stateChanges, 3);
}

TEST_F(DbObjectTest, AnswersStoragesAndParameters) {
    EXPECT_EQ(MessageOf<Exception>([&] { db->GetStorage("sectors"); }), "Не найден список системных объектов (sectors)");
    EXPECT_EQ(db->GetConnParams(), "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\">");
    EXPECT_EQ(db->NotifyManager().SubjectName(18), "SysCommand");
    EXPECT_EQ(db->NotifyManager().SubjectName(20), "SysDbTable");
    EXPECT_EQ(db->SysBroadcastMessageSubject(), 19);
}

TEST_F(DbObjectTest, RefusesAFileWithoutTheInfoTable) {
    const std::string other = dir / "empty.db";
    ComPtr<TDbObject> empty(new TDbObject(server, queue, &coordinator, serverLogs,
                                          CreateConnParams({"ENGINE", "SQLite", "FILE", other}), "", "", "S"));
    EXPECT_EQ(MessageOf<Exception>([&] { empty->SetState(TDbObject::StateOpen); }),
              "Ошибка открытия базы: База данных не найдена");
    EXPECT_EQ(empty->State(), TDbObject::StateClosed);
    EXPECT_EQ(empty->LastError(), "Ошибка открытия базы: База данных не найдена");
    empty->ReleaseLinks();
}

TEST_F(DbObjectTest, ALogonFailureLeavesTheDatabaseClosed) {
    EXPECT_EQ(MessageOf<Exception>([&] { db->CheckLogon(Admin(), "wrong"); }),
              "Ошибка присоединения пользователя: неверно указано имя пользователя или пароль.");
    EXPECT_EQ(MessageOf<Exception>([&] { db->CheckLogon("nobody", "secret"); }),
              "Ошибка присоединения пользователя: неверно указано имя пользователя или пароль.");
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    db->CheckLogon(Admin(), "secret");
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    db->AttachUser(Admin(), "secret");
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    EXPECT_EQ(db->PendingUserID(), std::string(FirstUserId));
}

TEST_F(DbObjectTest, ASecondLogonNeedsTheRightOnTheDatabase) {
    db->AttachUser(Admin(), "secret");
    db->ConnectionAttached(5);
    EXPECT_EQ(MessageOf<Exception>([&] { db->Logon(Admin(), "secret"); }),
              "Ошибка присединения пользователя: пользователь уже присоединен");
    db->Db()->ExecSQL("INSERT INTO KORVO_ACL (OBJECTID, SUBCLASSID, USERID, USERKIND, SETOPERATIONS, CLEAROPERATIONS) "
                      "VALUES ('NOID', 'NOID', '" + std::string(FirstUserId) + "', 1, 64, 0)",
                      false);
    db->UserManager().LoadCaches();
    EXPECT_EQ(db->Logon(Admin(), "secret"), std::string(FirstUserId));
}

TEST_F(DbObjectTest, ABindingToAnotherServerRefusesOpening) {
    db->SetState(TDbObject::StateConnected);
    db->BindToServer();
    db->SetState(TDbObject::StateClosed);
    db->ReleaseLinks();
    db = Make("SERVER-B");
    EXPECT_EQ(MessageOf<Exception>([&] { db->SetState(TDbObject::StateOpen); }), ServerBindingText);
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    EXPECT_EQ(db->LastError(), ServerBindingText);
    EXPECT_EQ(MessageOf<Exception>([&] { db->CheckLogon(Admin(), "secret"); }), ServerBindingText);

    db->ReleaseLinks();
    db = Make("SERVER-B", "1");
    db->SetState(TDbObject::StateOpen);
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    EXPECT_EQ(db->BoundServerID(), "SERVER-A");

    db->SetState(TDbObject::StateClosed);
    db->ReleaseLinks();
    db = Make("SERVER-B");
    db->ChangeGenerator();
    EXPECT_EQ(db->BoundServerID(), "");
    db->SetState(TDbObject::StateOpen);
}

TEST_F(DbObjectTest, TheLastClientLeavingStartsTheCloseTimer) {
    db->AttachUser(Admin(), "secret");
    db->ConnectionAttached(7);
    EXPECT_FALSE(db->CloseTimerEnabled());
    db->Db()->BeginTransaction();
    db->Connections().Find(7)->TransactionOpen = true;
    db->Db()->ExecSQL("UPDATE KORVO_DBINFO SET DBCAPTION = 'changed'", false);
    db->LockManager().Lock(7, "R1");
    db->LockManager().Lock(7, "R2");

    db->ConnectionDetached(7);
    EXPECT_EQ(db->LockManager().Count(), 0u);
    EXPECT_EQ(db->Connections().Count(), 0u);
    EXPECT_TRUE(db->CloseTimerEnabled());
    const ComPtr<IZeDbCursor> caption = db->Db()->ExecSQL("SELECT DBCAPTION FROM KORVO_DBINFO", false);
    EXPECT_EQ(caption->GetAsString(0, ""), "Test");

    clock.Advance(std::chrono::minutes(9));
    queue.ProcessMessages();
    db->ConnectionAttached(8);
    EXPECT_FALSE(db->CloseTimerEnabled());
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    db->ConnectionDetached(8);

    clock.Advance(std::chrono::minutes(10));
    queue.ProcessMessages();
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    EXPECT_FALSE(db->CloseTimerEnabled());
    db->ConnectionAttached(9);
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
}

TEST_F(DbObjectTest, ACallerWithoutRecordIsRefused) {
    db->SetState(TDbObject::StateOpen);
    EXPECT_EQ(MessageOf<Exception>([&] { db->BeginTransaction(); }), "Caller connection not found");
}

TEST_F(DbObjectTest, SetCaptionWritesTheInfoTableAndRestoresTheState) {
    db->SetCaption("Новая");
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    EXPECT_EQ(db->Caption(), "Новая");
    db->SetState(TDbObject::StateConnected);
    EXPECT_EQ(db->Caption(), "Новая");
}

TEST_F(DbObjectTest, ConnectionOptionsAreTakenOver) {
    db->UpdateConnectionOptions(R"(<DB ENGINE="SQLite" FILE="/other.db" READONLY="1" RASTERSFOLDER="/r">)");
    EXPECT_EQ(db->GetConnParams(), "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\" READONLY=\"1\" RASTERSFOLDER=\"/r\">");
    db->UpdateConnectionOptions(R"(<DB ENGINE="SQLite" FILE="/other.db">)");
    EXPECT_EQ(db->GetConnParams(), "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\">");
}

TEST_F(DbObjectTest, TheListFindsByTheExactIdentifier) {
    TDbObjectList list;
    const auto made = [&](const std::string& id) {
        return ComPtr<TDbObject>(new TDbObject(server, queue, &coordinator, serverLogs,
                                               CreateConnParams({"ENGINE", "SQLite", "FILE", path}), "", id, "S"));
    };
    const ComPtr<TDbObject> upper = made("DB"), lower = made("db");
    list.Add(upper);
    list.Add(lower);
    EXPECT_EQ(list.FindByID("db"), lower.Get());
    EXPECT_EQ(list.FindByID("DB"), upper.Get());
    EXPECT_EQ(list.FindByID("Db"), nullptr);
    upper->ReleaseLinks();
    lower->ReleaseLinks();
}

// Outside a request the broker's calling connection is 0: the tests attach
// connection 0 as the caller.
struct DbObjectRequestTest : DbObjectTest {
    DbObjectRequestTest() {
        db->AttachUser(Admin(), "secret");
        db->ConnectionAttached(0);
        db->ConnectionAttached(5);
        db->Connections().Find(5)->UserName = "Петров";
    }
    std::string Answer(const std::string& request) {
        const ComPtr<TMemoryResponse> answer(new TMemoryResponse);
        db->DbRequest(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), *answer);
        std::string text;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) text.append(chunk.begin(), chunk.end());
        return text;
    }
};

TEST_F(DbObjectRequestTest, LockInfoNamesTheHolder) {
    int32_t state = -1, count = -1;
    std::string name = "x";
    db->GetLockInfo("R", state, count, name);
    EXPECT_EQ(std::tie(state, count, name), std::make_tuple(0, 0, std::string()));
    db->Lock("R");
    db->Lock("R");
    db->GetLockInfo("R", state, count, name);
    EXPECT_EQ(std::tie(state, count, name), std::make_tuple(1, 2, Admin()));
    db->LockManager().Lock(5, "Q");
    db->LockManager().Lock(5, "Q");
    db->GetLockInfo("Q", state, count, name);
    EXPECT_EQ(std::tie(state, count, name), std::make_tuple(2, 2, std::string("Петров")));
    db->Unlock("R");
    db->GetLockInfo("R", state, count, name);
    EXPECT_EQ(count, 1);
}

TEST_F(DbObjectRequestTest, ClientsMayNotPublishOnServerChannels) {
    const int32_t prefs = db->RegisterSubject("SysPrefs");
    EXPECT_EQ(MessageOf<Exception>([&] { db->Publish(prefs, Variant(1)); }),
              "Ошибка публикации: канал \"SysPrefs\" используется только сервером");
    db->Subscribe(prefs);
    const int32_t image = db->RegisterSubject("SysMapImage");
    db->Subscribe(image);
    EXPECT_EQ(db->Publish(image, Variant(1)), 1);
    const int32_t maps = db->GetStorage("Maps").GetNotifySubject();
    const std::array<Variant, 3> serverForm{Variant(1), Variant(std::string("000100000001")), Variant(false)};
    const std::array<Variant, 3> clientForm{Variant(1), Variant(std::string("000100000001")), Variant(true)};
    EXPECT_THROW(db->Publish(maps, Variant::CreateVariantArray(serverForm)), Exception);
    EXPECT_NO_THROW(db->Publish(maps, Variant::CreateVariantArray(clientForm)));
}

TEST_F(DbObjectRequestTest, TransactionsMarkTheCaller) {
    const int32_t first = db->BeginTransaction();
    EXPECT_TRUE(db->Connections().Find(0)->TransactionOpen);
    db->Commit();
    EXPECT_FALSE(db->Connections().Find(0)->TransactionOpen);
    EXPECT_EQ(db->BeginTransaction(), first + 1);
    db->Rollback();
    EXPECT_ANY_THROW(db->Commit());
    EXPECT_FALSE(db->Connections().Find(0)->TransactionOpen);
    EXPECT_EQ(db->GetCurrentUserID(), std::string(FirstUserId));
    EXPECT_EQ(db->GetConnectionID(), 0);
}

TEST_F(DbObjectRequestTest, GeneratedIdentifiersBindTheDatabase) {
    EXPECT_EQ(db->GenerateID().size(), 12u);
    EXPECT_EQ(db->BoundServerID(), "SERVER-A");
}

TEST_F(DbObjectRequestTest, DispatchesTheDatabaseRequests) {
    EXPECT_NE(Answer(R"(<Profile><SetStr Scope="Global" ID="" Key="K">v</SetStr></Profile>)").find("<Profile"),
              std::string::npos);
    EXPECT_NE(Answer(R"(<Profile><GetStr Scope="Global" ID="" Key="K"/></Profile>)").find(">v<"), std::string::npos);
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { Answer("<Other/>"); }).find("Unknown database XML request:\r\n"),
              0u);
    // A map-object request of an unknown code reaches the manager.
    EXPECT_NE(MessageOf<Exception>([&] { Answer(std::string("<MapObjectsBinaryRequest/><!--") + '\x7f' + "-->"); })
                  .find("TMapObjectManager.HandleBinaryRequest"),
              std::string::npos);
}

TEST_F(DbObjectRequestTest, AClientEndingInItsRequestKeepsNoLock) {
    db->ConnectionDetached(0);
    db->LockManager().Lock(0, "R"); // the rest of the request
    queue.ProcessMessages();
    int32_t state = -1, count = -1;
    std::string name;
    db->GetLockInfo("R", state, count, name);
    EXPECT_EQ(std::tie(state, count), std::make_tuple(0, 0));
}

TEST_F(DbObjectRequestTest, AttributeRequestsReachTheAttributeServer) {
    EXPECT_EQ(MessageOf<Exception>([&] { Answer(std::string("<SemDataServerBinaryRequest/><!--") + '\x7f' + "-->"); }),
              Format(SemDataUnknownRequestFormat, {int32_t(127)}));
}

TEST_F(DbObjectRequestTest, TableChangesArePublishedOnTheTableChannel) {
    db->Subscribe(db->SysDbTableSubject());
    EXPECT_EQ(db->PublishTableChange(2, "T1", {}, 7, "ROADS"), 1);
    db->Unsubscribe(db->SysDbTableSubject());
    EXPECT_EQ(db->PublishTableChange(2, "T1", {}, 7, "ROADS"), 0);
}

} // namespace
} // namespace korvo
