// The database object on a real SQLite GIS database: the three states,
// logons, the server binding, the connection records with the close timer on
// a manual clock, transactions, storages, the extra information, the remote
// interface, clients on real loopback connections, a commit acknowledged to a
// client surviving a killed server process, and the list's lookup.
#include "server/DbObjects.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "ServerTestSupport.h"
#include "base/CacheManagers.h"
#include "base/ProgConfigs.h"
#include "platform/Exceptions.h"
#include "server/CreateSysTables.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbLogs.h"
#include "server/KorvoDbServerLogs.h"
#include "server/KorvoServerLogs.h"
#include "server/LockManagers.h"
#include "server/MapObjectManager.h"
#include "server/StoragesRig.h"
#include "server/UserManagers.h"
#include "db/SemDataServers.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerProxy.h"
#include "server/KorvoServerStubs.h"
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

// Stubs of the database object that serve no method (connections attach by
// creating the object); the real stub serves it where a test needs that.
class TDbObjectSocketStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;
    void Invoke(int32_t, int32_t, const ComPtr<IResponseWriter>&, TStrMarshal&, TStrUnmarshal&) override {}
};

// A broker that hands out its database object for the class name "Db".
class TDbObjectSocketServer : public TOrbServer {
public:
    explicit TDbObjectSocketServer(TMessageQueue& queue) : TOrbServer(&queue) {}
    TDbObject* Db = nullptr;
    TOrbStubClass Stub = MakeStub<TDbObjectSocketStub>;

protected:
    void CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) override {
        if (className != "Db" || !Db) return;
        object = static_cast<IOrbObject*>(Db);
        stubClass = Stub;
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

// The answer of a database request made by the caller, its chunks joined.
std::string DbObjectAnswer(TDbObject& db, const std::string& request) {
    const ComPtr<TLocalResponse> answer(new TLocalResponse);
    db.DbRequest(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), *answer);
    std::string text;
    for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) text.append(chunk.begin(), chunk.end());
    return text;
}

struct DbObjectTest : ::testing::Test {
    test::TempDir dir;
    std::string path = MakeDbObjectFile(dir);
    TManualClock clock;
    TMessageQueue queue{clock.AsClock()};
    TDbObjectSocketServer server{queue};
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
    EXPECT_EQ(std::as_const(*db).GetStorage("Sectors").StorageName(), "Sectors");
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
    // A check opens no session: it proves the password of an attached user.
    db->CheckLogon(Admin(), "secret");
    EXPECT_EQ(MessageOf<Exception>([&] { db->CheckLogon(Admin(), "wrong"); }),
              "Ошибка присоединения пользователя: неверно указано имя пользователя или пароль.");
    db->Db()->ExecSQL("INSERT INTO KORVO_ACL (OBJECTID, SUBCLASSID, USERID, USERKIND, SETOPERATIONS, CLEAROPERATIONS) "
                      "VALUES ('NOID', 'NOID', '" + std::string(FirstUserId) + "', 1, 64, 0)",
                      false);
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    EXPECT_EQ(db->Connections().Count(), 1u);
    db->UserManager().LoadCaches();
    EXPECT_EQ(db->Logon(Admin(), "secret"), std::string(FirstUserId));
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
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

TEST_F(DbObjectTest, JournalLinesOfOtherConnectionsWaitForATransactionAndOutlastItsRollback) {
    db->ReleaseLinks();
    TDbKorvoServerLogManager tableLogs;
    db = ComPtr<TDbObject>(new TDbObject(server, queue, &coordinator, tableLogs,
                                         CreateConnParams({"ENGINE", "SQLite", "FILE", path}), "", "",
                                         "SERVER-A"));
    const ComPtr<TXmlDDocument> journals =
        ParseXmlText(R"(<ExtraDbInfo><log name="KorvoAuditLog" enabled="1"/></ExtraDbInfo>)");
    db->SetExtraInfo(*journals->GetDocumentElement());
    db->AttachUser(Admin(), "secret");
    db->ConnectionAttached(5);
    const auto connectedLines = [&] {
        return db->Db()
            ->ExecSQL("SELECT count(*) FROM KORVO_LOGS WHERE OPERATION = " +
                          IntToStr(LogOperationCodeValue(loConnected)),
                      false)
            ->GetAsString(0, "");
    };
    EXPECT_EQ(connectedLines(), "1");

    // While 5's transaction is open, 6 comes: its line waits in memory.
    db->Db()->BeginTransaction();
    db->TransactionGate().Begin(5, "");
    db->ConnectionAttached(6);
    EXPECT_EQ(db->DbLogManager().HeldCount(), 1u);
    // 5 goes: its transaction rolls back, then 6's line is written.
    db->ConnectionDetached(5);
    EXPECT_EQ(db->DbLogManager().HeldCount(), 0u);
    EXPECT_EQ(connectedLines(), "2");
    db->ConnectionDetached(6);
    db->ReleaseLinks();
    db.Reset();
}

TEST_F(DbObjectTest, TheLastClientLeavingStartsTheCloseTimer) {
    db->AttachUser(Admin(), "secret");
    db->ConnectionAttached(7);
    EXPECT_FALSE(db->CloseTimerEnabled());
    db->Db()->BeginTransaction();
    db->Db()->ExecSQL("UPDATE KORVO_DBINFO SET DBCAPTION = 'changed'", false);
    // The write was 7's, in its transaction.
    db->TransactionGate().Begin(7, "");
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
    std::string Answer(const std::string& request) { return DbObjectAnswer(*db, request); }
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

// The server names a session lock's holder as that session's user: a
// connection takes its own session lock only, in any case of the name.
TEST_F(DbObjectRequestTest, AConnectionTakesOnlyItsOwnSessionLock) {
    for (const std::string name : {"KorvoSessions\\5", "korvosessions\\5", "KorvoSessions\\x"})
        EXPECT_EQ(MessageOf<Exception>([&] { db->Lock(name); }),
                  "Операция запрещена: блокировка \"" + name + "\" принадлежит сеансу другого соединения")
            << name;
    EXPECT_NO_THROW(db->Lock(SessionLockName(0)));
    db->LockManager().Lock(5, SessionLockName(5));
    int32_t state = -1, count = -1;
    std::string name;
    db->GetLockInfo(SessionLockName(5), state, count, name);
    EXPECT_EQ(name, "Петров");
}

TEST_F(DbObjectRequestTest, ClientsMayNotPublishOnServerChannels) {
    const int32_t prefs = db->RegisterSubject("SysPrefs");
    EXPECT_EQ(MessageOf<Exception>([&] { db->Publish(prefs, Variant(1)); }),
              "Ошибка публикации: канал \"SysPrefs\" используется только сервером");
    db->Subscribe(prefs);
    const int32_t image = db->RegisterSubject("SysMapImage");
    db->Subscribe(image);
    EXPECT_EQ(db->Publish(image, Variant(1)), 1);
    const int32_t maps = db->GetStorage("Maps")->GetNotifySubject();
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

// A client's free SQL reads the system tables but writes none of them, and
// the database serves on after the refusal.
TEST_F(DbObjectRequestTest, FreeSqlOfAClientMayNotWriteTheSystemTables) {
    const auto execSql = [&](const std::string& sql) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrExecSql);
        WriteExecSql(m, {sql, {}, {}});
        const std::vector<uint8_t>& bytes = m.GetBytes();
        const std::string answer =
            Answer("<SemDataServerBinaryRequest/><!--" + std::string(bytes.begin(), bytes.end()) + "-->");
        TStrUnmarshal u(test::Bytes(answer), MarshalAnsiStrings);
        return ReadExecSqlResult(u);
    };
    const std::string membershipsBefore = db->Db()->ExecSQL("SELECT COUNT(*) FROM KORVO_USR_GRP", false)->GetAsString(0, "");
    for (const char* sql : {"UPDATE KORVO_USERS SET USERNAME = USERNAME || 'x'", "DELETE FROM KORVO_USR_GRP",
                            "ATTACH DATABASE ':memory:' AS other"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(MessageOf<Exception>([&] { execSql(sql); }), SemDataSystemChangeDeniedText);
    }
    EXPECT_EQ(db->Db()->ExecSQL("SELECT COUNT(*) FROM KORVO_USR_GRP", false)->GetAsString(0, ""), membershipsBefore);
    EXPECT_EQ(execSql("SELECT USERNAME FROM KORVO_USERS").Rows.at(0).at(0).AsString(), Admin());
    EXPECT_NE(Answer(R"(<Profile><GetStr Scope="Global" ID="" Key="K"/></Profile>)").find("<Profile"),
              std::string::npos);
}

// A data transaction of one client: the attribute rows, the sector blocks,
// the records and the object entries written in it go back together with a
// rollback, memory included, and stay together with a commit.
struct DbObjectTransactionTest : DbObjectRequestTest {
    static constexpr const char* Layer = "000100000011";
    static constexpr const char* Sector = "000100000012";
    static constexpr const char* Object = "000100000013";

    DbObjectTransactionTest() {
        test::TStorageRecordBytes sector;
        sector.Id(Layer).Zeros(32);
        for (int i = 0; i < 4; ++i) sector.Id("");
        db->GetStorage("Sectors")->AppendData(Sector, sector.Vector());
        db->MapObjectManager().UpdateSectorData(Sector, Block("old"));
        db->Db()->ExecSQL("CREATE TABLE PRICES (ID VARCHAR(12), V INTEGER)", false);
    }
    static std::vector<uint8_t> Block(const std::string& text) { return {text.begin(), text.end()}; }
    // One row of PRICES through the attribute-data server, as a client sends it.
    void InsertPrice(const std::string& id) {
        TDbTableChange insert;
        insert.InitInsert("", "PRICES", 0, {"ID", "V"});
        insert.AddRow({Variant(id), Variant(5)});
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrApplyTableChanges);
        WriteDbTableChanges(m, {insert});
        m.WriteInt64(0);
        const std::vector<uint8_t>& bytes = m.GetBytes();
        Answer("<SemDataServerBinaryRequest/><!--" + std::string(bytes.begin(), bytes.end()) + "-->");
    }
    std::string Prices() { return db->Db()->ExecSQL("SELECT count(*) FROM PRICES", false)->GetAsString(0, ""); }
    void WriteEverything() {
        InsertPrice("a");
        db->MapObjectManager().UpdateSectorData(Sector, Block("new"));
        db->GetStorage("Projects")->AppendData("000100000014", test::TStorageRecordBytes().Text("П", 129).Id("").Vector());
        db->MapObjectManager().UpdateObjectInfo(Object, Layer, Sector);
    }
};

TEST_F(DbObjectTransactionTest, ARollbackTakesBackEverythingTheTransactionWrote) {
    db->BeginTransaction();
    WriteEverything();
    EXPECT_EQ(db->MapObjectManager().GetSectorData(Sector), Block("new"));
    db->Rollback();
    EXPECT_EQ(db->MapObjectManager().GetSectorData(Sector), Block("old"));
    EXPECT_ANY_THROW(db->GetStorage("Projects")->GetData("000100000014"));
    EXPECT_FALSE(db->MapObjectManager().IsObjectInfoExists(Object));
    EXPECT_EQ(Prices(), "0");

    // A client that goes in its transaction leaves the same.
    db->ConnectionAttached(6);
    db->Db()->BeginTransaction();
    db->SemDataServer().BeginTransaction();
    WriteEverything();
    // The writes were 6's, in its transaction.
    db->TransactionGate().Begin(6, "");
    db->ConnectionDetached(6);
    EXPECT_EQ(db->MapObjectManager().GetSectorData(Sector), Block("old"));
    EXPECT_ANY_THROW(db->GetStorage("Projects")->GetData("000100000014"));
    EXPECT_EQ(Prices(), "0");
}

TEST_F(DbObjectTransactionTest, AFailureThatRolledTheConnectionBackEndsTheTransactionForItsHolder) {
    db->BeginTransaction();
    InsertPrice("a");
    // What a failure inside the transaction does to the connection.
    db->Db()->Rollback();
    // The holder's later writes would not belong to its transaction: refused.
    EXPECT_NE(MessageOf<Exception>([&] {
                  db->MapObjectManager().UpdateSectorData(Sector, Block("new"));
              }).find(TransactionFailedAbortedText),
              std::string::npos);
    queue.ProcessMessages();
    EXPECT_EQ(MessageOf<Exception>([&] { db->Commit(); }), TransactionFailedAbortedText);
    EXPECT_EQ(db->MapObjectManager().GetSectorData(Sector), Block("old"));
    EXPECT_EQ(Prices(), "0");
    // The next transaction is the holder's as before.
    db->BeginTransaction();
    InsertPrice("b");
    db->Commit();
    EXPECT_EQ(Prices(), "1");
}

TEST_F(DbObjectTransactionTest, ACommitKeepsEverythingTheTransactionWrote) {
    db->BeginTransaction();
    WriteEverything();
    db->Commit();
    EXPECT_EQ(db->MapObjectManager().GetSectorData(Sector), Block("new"));
    EXPECT_TRUE(db->MapObjectManager().IsObjectInfoExists(Object));
    EXPECT_EQ(Prices(), "1");
    EXPECT_TRUE(db->SemDataServer().SharesConnection());
}

TEST_F(DbObjectRequestTest, BinaryPrefixesAreRecognisedOnTheRawBytes) {
    const std::string sem = "<SemDataServerBinaryRequest/><!--";
    const std::string maps = "<MapObjectsBinaryRequest/><!--";
    ASSERT_EQ(sem.size(), 33u);
    ASSERT_EQ(maps.size(), 30u);
    // The trailer overlapping the prefix's dashes leaves an empty request.
    EXPECT_EQ(MessageOf<Exception>([&] { Answer(maps + "->"); }).rfind(test::EndOfData, 0), 0u);
    EXPECT_EQ(MessageOf<Exception>([&] { Answer(maps + "-->"); }).rfind(test::EndOfData, 0), 0u);
    EXPECT_EQ(MessageOf<Exception>([&] { Answer(sem + "->"); }).rfind(test::EndOfData, 0), 0u);
    // One byte short of a prefix: an XML document, which this one is not.
    const std::string shortOfPrefix = MessageOf<Exception>([&] { Answer(sem.substr(0, 32)); });
    EXPECT_FALSE(shortOfPrefix.empty());
    EXPECT_EQ(shortOfPrefix.find(test::EndOfData), std::string::npos) << shortOfPrefix;
}

TEST_F(DbObjectRequestTest, TableChangesArePublishedOnTheTableChannel) {
    db->Subscribe(db->SysDbTableSubject());
    EXPECT_EQ(db->PublishTableChange(2, "T1", {}, 7, "ROADS"), 1);
    db->Unsubscribe(db->SysDbTableSubject());
    EXPECT_EQ(db->PublishTableChange(2, "T1", {}, 7, "ROADS"), 0);
}

// ---- the extra information

// A "startup" element of the server configuration with a database
// description whose attribute data lie in another SQLite file.
ComPtr<TConfigElement> DbObjectStartupElement(const std::string& semFile) {
    ComPtr<TConfigElement> startup(new TConfigElement(nullptr, "startup"));
    TConfigElement* korvoDb = startup->AddChild("KorvoDb");
    TConfigElement* driver = korvoDb->AddChild("SemDbConnectionParams")->AddChild("driver");
    driver->SetAttr("name", "SQLite");
    TConfigElement* file = driver->AddChild("param");
    file->SetAttr("name", "file");
    file->SetText(semFile);
    startup->AddChild("Rasters")->SetAttr("Folder", "/r");
    return startup;
}

TEST_F(DbObjectTest, TheConfigurationBecomesTheExtraInformation) {
    db->ReleaseLinks();
    const std::string semFile = dir / "sem.db";
    const ComPtr<TConfigElement> startup = DbObjectStartupElement(semFile);
    db = ComPtr<TDbObject>(new TDbObject(server, queue, &coordinator, serverLogs,
                                         CreateConnParams({"ENGINE", "SQLite", "FILE", path}), "", "", "S", {},
                                         startup.Get()));
    EXPECT_EQ(db->ExtraInfo().TagName(), "ExtraDbInformation");
    EXPECT_EQ(db->ExtraInfo().GetAttributeDef("caption", "none"), "none");
    db->SetState(TDbObject::StateOpen);
    EXPECT_EQ(db->ExtraInfo().GetAttributeDef("caption", ""), "Test");
    const std::string semText = startup->ElementByPath("KorvoDb/SemDbConnectionParams/driver", false)->ToXml()->GetXml();
    EXPECT_NE(semText.find(semFile), std::string::npos);
    EXPECT_EQ(db->GetSemConnectionText(), semText);
    EXPECT_EQ(db->SemDataServer().ConnectionText(), semText);
    db->SemDataServer().GetDb();
    EXPECT_TRUE(std::filesystem::exists(semFile));

    db->SetCaption("Другая");
    EXPECT_EQ(db->ExtraInfo().GetAttributeDef("caption", ""), "Другая");
    EXPECT_EQ(db->GetExtraInfoXml(),
              "<extra-db-information caption=\"Другая\">" + startup->GetChild(0)->ToXml()->GetXml() +
                  startup->GetChild(1)->ToXml()->GetXml() +
                  R"(<log name="SysObjectLog" caption="Журнал изменений метаданных" enabled="false" )"
                  R"(description="Отслеживается создание, изменение, удаление метаобъектов (Территории, Карты, Слои, ...)."/>)"
                  R"(<log name="MapObjectsLog" caption="Журнал изменений объектов" enabled="false" )"
                  R"(description="Отслеживается создание, изменение, удаление пространственных объектов."/>)"
                  R"(<log name="KorvoAuditLog" caption="Журнал аудита" enabled="false" )"
                  R"(description="Отслеживается подключение к базе, печать, создание растров."/>)"
                  "</extra-db-information>");
}

TEST_F(DbObjectTest, NewExtraInformationReplacesTheOldAndSetsTheJournals) {
    const ComPtr<TXmlDDocument> doc = ParseXmlText(R"(<ExtraDbInfo><sem-location driver="STANDARD"><param name="PATH">/p</param></sem-location>)"
                            R"(<log name="KorvoAuditLog" enabled="1"/><log name="mapobjectslog" enabled="true"/>)"
                            "</ExtraDbInfo>");
    db->SetExtraInfo(*doc->GetDocumentElement());
    EXPECT_EQ(db->ExtraInfo().ChildNodes()->GetLength(), 3);
    EXPECT_FALSE(db->DbLogManager().Journals()[0].Enabled);
    EXPECT_TRUE(db->DbLogManager().Journals()[1].Enabled);
    EXPECT_TRUE(db->DbLogManager().Journals()[2].Enabled);
    EXPECT_EQ(db->GetSemConnectionText(),
              R"(<driver name="BDE.Paradox"><param name="folder">/p</param></driver>)");
    // Given its own root, nothing is lost.
    db->SetExtraInfo(db->ExtraInfo());
    EXPECT_EQ(db->ExtraInfo().ChildNodes()->GetLength(), 3);

    const ComPtr<TXmlDDocument> empty = ParseXmlText("<ExtraDbInfo/>");
    db->SetExtraInfo(*empty->GetDocumentElement());
    EXPECT_FALSE(db->DbLogManager().Journals()[2].Enabled);
    // Without a location the attribute data lie in the GIS database.
    EXPECT_EQ(db->GetSemConnectionText(), db->ConnParams().ToDriverXml());
}

TEST(DbObjectSemConnectionText, ReadsEveryFormOfTheLocation) {
    const struct {
        const char* extraInfo;
        const char* text;
    } cases[] = {
        {R"(<e><KorvoDb><VectorDbConnectionParams><driver name="SQLite"/></VectorDbConnectionParams></KorvoDb></e>)",
         R"(<driver name="SQLite"/>)"},
        {R"(<e><KorvoDb><VectorDbConnectionParams><driver name="SQLite"/></VectorDbConnectionParams>)"
         R"(<SemDbConnectionParams><driver name="BDE.Paradox"/></SemDbConnectionParams></KorvoDb>)"
         R"(<sem-location driver="STANDARD"/></e>)",
         R"(<driver name="BDE.Paradox"/>)"},
        {R"(<e><sem-location driver="MSSQL"><param name="SERVER NAME">srv</param>)"
         R"(<param name="DATABASE NAME">gis</param><param name="USER NAME">u</param>)"
         R"(<param name="PASSWORD">p</param><param name="COMMAND TIMEOUT">120</param></sem-location></e>)",
         R"(<driver name="ADO.MSSQL"><param name="server">srv</param><param name="database">gis</param>)"
         R"(<param name="login-name">u</param><param name="login-password">p</param>)"
         R"(<param name="command-timeout">120</param></driver>)"},
        {R"(<e><sem-location driver="ORACLE"><param name="PATH">/p</param></sem-location></e>)",
         R"(<driver name=""/>)"},
        {"<e><other/></e>", ""},
    };
    for (const auto& c : cases) {
        const ComPtr<TXmlDDocument> doc = ParseXmlText(c.extraInfo);
        EXPECT_EQ(GetSemConnectionText(*doc->GetDocumentElement()), c.text) << c.extraInfo;
    }
}

// ---- the remote interface

TEST_F(DbObjectTest, ServesTheRemoteDatabaseInterface) {
    const ComPtr<IKorvoServerDb> remote = QueryInterfaceAs<IKorvoServerDb>(static_cast<IOrbObject*>(db.Get()));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->GetStorage("Maps").Get(), static_cast<IKorvoServerObjectStorage*>(&std::as_const(*db).GetStorage("Maps")));
    EXPECT_EQ(MessageOf<Exception>([&] { remote->GetStorage("maps"); }), "Не найден список системных объектов (maps)");
    EXPECT_EQ(remote->GetMapObjects().Get(), static_cast<IKorvoServerMapObjects*>(&db->MapObjectManager()));
    EXPECT_EQ(remote->GetUserManager().Get(), static_cast<IKorvoServerUserManager*>(&db->UserManager()));
    EXPECT_TRUE(remote->GetModules());
    EXPECT_TRUE(remote->GetAddonData());
    EXPECT_TRUE(remote->GetRemoteComputer());
    EXPECT_EQ(remote->GetConnParams(), "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\">");

    // The identifier conversions open the database.
    std::string group = "x";
    int32_t number = -1;
    remote->LocalIDToGlobalID("000100000001", group, number);
    EXPECT_EQ(db->State(), TDbObject::StateOpen);
    EXPECT_EQ(remote->GetDbID(), db->DbID());
    const int32_t local = remote->AddIDGroup("{G}");
    EXPECT_EQ(remote->GlobalIDToLocalID("{G}", 0x1234), Format("%.4X%.8X", {local, int32_t(0x1234)}));
    remote->LocalIDToGlobalID(Format("%.4X%.8X", {local, int32_t(0x1234)}), group, number);
    EXPECT_EQ(std::tie(group, number), std::make_tuple(std::string("{G}"), 0x1234));
    EXPECT_EQ(remote->GetIDGroups().ElementCount(), int32_t(db->IDManager().Groups().size()));
}

TEST_F(DbObjectTest, TheMapObjectManagerServesItsRemoteInterface) {
    db->SetState(TDbObject::StateOpen);
    const ComPtr<IKorvoServerMapObjects> remote = db->GetMapObjects();
    remote->UpdateObjectInfo("000100000001", "000100000002", "000100000003");
    const ComPtr<IResponseReader> answer = remote->GetObjectSectorsForLayer("000100000002");
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(answer->ReadResponse(chunk));
    EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "000100000001000100000003");
    EXPECT_FALSE(answer->ReadResponse(chunk));
}

// ---- clients on real connections

TEST_F(DbObjectTest, ClosingTheOpenDatabaseClosesEveryClientConnection) {
    server.Db = db.Get();
    server.SetActive(true);
    db->AttachUser(Admin(), "secret");
    test::RawClient first(queue, server.ListeningPort());
    first.Send(2, 1, 0, -1, "Db");
    EXPECT_EQ(first.Read().Kind, 3);
    EXPECT_EQ(first.Read().Kind, 4);
    db->SetResolveHostNames(true);
    test::RawClient second(queue, server.ListeningPort());
    second.Send(2, 1, 0, -1, "Db");
    EXPECT_EQ(second.Read().Kind, 3);
    EXPECT_EQ(second.Read().Kind, 4);
    ASSERT_EQ(db->Connections().Count(), 2u);
    const TDbConnection& plain = db->Connections().Get(0);
    const TDbConnection& named = db->Connections().Get(1);
    EXPECT_EQ(plain.Host, "127.0.0.1");
    EXPECT_EQ(plain.Address, "127.0.0.1");
    EXPECT_EQ(plain.UserID, std::string(FirstUserId));
    EXPECT_EQ(named.Address, "127.0.0.1");
    EXPECT_EQ(named.Host, server.GetConnectionHostName(named.Connection));
    EXPECT_FALSE(named.Host.empty());

    db->SetState(TDbObject::StateClosed); // what the request "CloseDb" does
    EXPECT_EQ(db->State(), TDbObject::StateClosed);
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_TRUE(test::PumpUntil(queue, [&] { return db->Connections().Count() == 0; }));
    EXPECT_TRUE(server.GetConnectionIDs().empty());
    server.SetActive(false);
}

// ---- durability

// A child process serves the database to a client of this process, which
// begins a transaction, writes a value, has the commit acknowledged and kills
// the server with SIGKILL at once. The file keeps the value and is in the
// write-ahead journal mode the server sets, whose committed frames a new
// connection takes over.
TEST_F(DbObjectTest, ACommitAcknowledgedToAClientSurvivesAKilledServer) {
    int portPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int32_t port = 0;
        try {
            server.Db = db.Get();
            server.Stub = MakeStub<TKorvoServerDbStub>;
            server.SetActive(true);
            db->AttachUser(Admin(), "secret");
            port = server.ListeningPort();
        } catch (...) {
        }
        if (write(portPipe[1], &port, sizeof port) != sizeof port || port == 0) _exit(2);
        for (;;) queue.WaitAndProcess(std::chrono::milliseconds(1000));
    }
    close(portPipe[1]);
    int32_t port = 0;
    EXPECT_EQ(read(portPipe[0], &port, sizeof port), ssize_t(sizeof port));
    close(portPipe[0]);
    const auto killChild = [child] {
        kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    if (port == 0) {
        killChild();
        FAIL() << "the server did not start";
    }

    {
        const ComPtr<TOrbClient> client(new TOrbClient(&queue));
        client->SetHost("127.0.0.1:" + std::to_string(port));
        client->Connect();
        const ComPtr<IKorvoServerDb> remote =
            QueryInterfaceAs<IKorvoServerDb>(client->CreateRootObject("Db", MakeProxy<TKorvoServerDbProxy>));
        ASSERT_TRUE(remote);
        remote->BeginTransaction();
        const std::string write = R"(<Profile><SetStr Scope="Global" ID="" Key="K">committed</SetStr></Profile>)";
        const ComPtr<IResponseReader> answer = remote->DbXmlRequest(test::Bytes(write));
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) {
        }
        remote->Commit();
        EXPECT_TRUE(killChild());
    }

    const ComPtr<IZeDb> file = CreateSQLiteZeDB();
    file->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
    EXPECT_EQ(file->ExecSQL("PRAGMA journal_mode", false)->GetAsString(0, ""), "wal");
    file->Close();
    db->AttachUser(Admin(), "secret");
    db->ConnectionAttached(0);
    EXPECT_NE(DbObjectAnswer(*db, R"(<Profile><GetStr Scope="Global" ID="" Key="K"/></Profile>)").find(">committed<"),
              std::string::npos);
}

} // namespace
} // namespace korvo
