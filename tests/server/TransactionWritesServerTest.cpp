// Writes of several connections to one database of the built KorvoServer
// while one of them holds a data transaction. A write of another connection
// is kept until the transaction ends, so that no end of it (a rollback asked
// for, the connection's end, the server's own rollback of a client fallen
// silent) undoes what another connection was told was saved; a commit is in
// the file once it is acknowledged; a write that would wait too long is
// refused before anything is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/ZeDbs.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerMethods.h"
#include "remote/SimpleOrb.h"
#include "server/ServerProgramRig.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

constexpr const char* kAdministrator = "Администратор";

// Sends a write of the caller's own preference key := value; the answer is
// read through the reader given back.
ComPtr<IResponseReader> SendPrefWrite(IKorvoServerDb& db, const std::string& key, const std::string& value) {
    const std::string request =
        "<Profile><SetStr Scope=\"User\" ID=\"NOID\" Key=\"" + key + "\">" + value + "</SetStr></Profile>";
    return db.DbXmlRequest({reinterpret_cast<const uint8_t*>(request.data()), request.size()});
}

// Reads an answer to its end, which is the request's (a refusal raises).
void ReadThrough(IResponseReader& answer) {
    for (std::vector<uint8_t> chunk; answer.ReadResponse(chunk);) {
    }
}

void WritePref(IKorvoServerDb& db, const std::string& key, const std::string& value) {
    ReadThrough(*SendPrefWrite(db, key, value));
}

// Sends a call of a method without arguments and does not wait for its answer.
ComPtr<IResponseReader> SendCall(IKorvoServerDb& db, int32_t method) {
    auto* proxy = dynamic_cast<TOrbProxy*>(&db);
    if (!proxy) throw std::logic_error("not a proxy");
    return proxy->CallReader(method);
}

// The server serves a connection's requests in order: once one is answered,
// every request the connection sent before it has been taken up.
void SyncWith(IKorvoServerDb& db) {
    db.GetDbID();
}

// The values stored under key in the database file, read as another program
// reads it: what was committed.
std::vector<std::string> PrefsInFile(const std::filesystem::path& file, const std::string& key) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open("<driver name=\"SQLite\"><param name=\"file\">" + file.string() + "</param></driver>");
    std::vector<std::string> values;
    {
        const ComPtr<IZeDbSQLCommand> select =
            db->CreateCommandA("SELECT DATA FROM KORVO_PREFS WHERE KEYNAME = ?", {zdtString}, false);
        for (const ComPtr<IZeDbCursor> rows = select->ExecuteA({Variant(key)}); rows && !rows->Eof();
             rows->Next())
            values.push_back(rows->GetAsString(Variant(0), ""));
    }
    db->Close();
    return values;
}

struct TSession {
    ComPtr<IKorvoClient> Client;
    ComPtr<IKorvoServerDb> Db;
};

class TransactionWritesServer : public ::testing::Test {
protected:
    explicit TransactionWritesServer(const std::string& configAttributes = {})
        : server_({}, configAttributes), admin_(Attach(kAdministrator)) {}

    // A new connection of a new user (one session per user: a second logon
    // of a user needs a right of its own).
    TSession AttachNewUser(const std::string& userName) const {
        admin_.Db->GetUserManager()->AddUser("", userName, "", "", "");
        return Attach(userName);
    }
    TSession Attach(const std::string& userName) const {
        TSession session;
        session.Client = server_.Connect();
        session.Db = server_.AttachDb(*session.Client, userName);
        return session;
    }
    std::vector<std::string> InFile(const std::string& key) const {
        return PrefsInFile(server_.DatabasePath(), key);
    }
    // A begins its transaction (levels deep) and writes keyA := "a"; B sends
    // its write keyB := "b" meanwhile, taken up by the server on return.
    static ComPtr<IResponseReader> WriteWhileATransactionIsOpen(const TSession& a, const TSession& b,
                                                                int levels, const std::string& keyA,
                                                                const std::string& keyB) {
        for (int level = 0; level < levels; ++level)
            a.Db->BeginTransaction();
        WritePref(*a.Db, keyA, "a");
        ComPtr<IResponseReader> write = SendPrefWrite(*b.Db, keyB, "b");
        SyncWith(*b.Db);
        return write;
    }
    // Serves the queue until done answers true; false after a generous wait.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue_.WaitAndProcess(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool ErrorLogHas(const std::string& text) const {
        return FindLogLine(ServerErrorLogLines(server_.CommonDataFolder()), text) >= 0;
    }

    TMessageQueue queue_;
    TKorvoServerFixture server_;
    const TSession admin_;
};

using Strings = std::vector<std::string>;

TEST_F(TransactionWritesServer, AWriteOfAnotherConnectionOutlastsTheTransactionsEnd) {
    struct TEnd {
        const char* Name;
        int Levels; // of A's transaction
        std::function<void(TSession& a)> End;
        bool Kept; // what the transaction wrote stays
    };
    const TEnd ends[] = {
        {"rollback", 1, [](TSession& a) { a.Db->Rollback(); }, false},
        {"rollback after an inner commit", 2,
         [](TSession& a) {
             a.Db->Commit();
             a.Db->Rollback();
         },
         false},
        {"connection closed", 1,
         [](TSession& a) {
             a.Db.Reset();
             a.Client.Reset();
         },
         false},
        {"commit", 1, [](TSession& a) { a.Db->Commit(); }, true},
    };
    const TSession b = AttachNewUser("B");
    for (const TEnd& end : ends) {
        SCOPED_TRACE(end.Name);
        const std::string keyA = std::string("A, ") + end.Name;
        const std::string keyB = std::string("B, ") + end.Name;
        TSession a = AttachNewUser(std::string("A, ") + end.Name);
        const ComPtr<IResponseReader> write = WriteWhileATransactionIsOpen(a, b, end.Levels, keyA, keyB);
        end.End(a);
        ReadThrough(*write);
        EXPECT_EQ(InFile(keyB), Strings{"b"});
        EXPECT_EQ(InFile(keyA), end.Kept ? Strings{"a"} : Strings{});
    }
}

TEST_F(TransactionWritesServer, TwoWorkstationsCommittingAtOnceBothSaveAndAnAcknowledgedCommitIsInTheFile) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    a.Db->BeginTransaction();
    WritePref(*a.Db, "A1", "a1");
    // B starts its own commit while A's is under way.
    const ComPtr<IResponseReader> bBegins = SendCall(*b.Db, KorvoServerDb::BeginTransaction.Number);
    SyncWith(*b.Db);
    WritePref(*a.Db, "A2", "a2");
    a.Db->Commit();
    EXPECT_EQ(InFile("A1"), Strings{"a1"});
    EXPECT_EQ(InFile("A2"), Strings{"a2"});

    ReadThrough(*bBegins);
    WritePref(*b.Db, "B1", "b1");
    b.Db->Commit();
    EXPECT_EQ(InFile("B1"), Strings{"b1"});
    EXPECT_EQ(InFile("A1"), Strings{"a1"});
}

TEST_F(TransactionWritesServer, ACommitOrRollbackOfAConnectionWithoutATransactionTouchesNoOther) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    a.Db->BeginTransaction();
    WritePref(*a.Db, "A1", "a1");
    b.Db->Rollback();
    EXPECT_NE(MessageOf<Exception>([&] { b.Db->Commit(); }).find("транзакция не была начата"),
              std::string::npos);
    EXPECT_TRUE(InFile("A1").empty());
    WritePref(*a.Db, "A2", "a2");
    a.Db->Commit();
    EXPECT_EQ(InFile("A1"), Strings{"a1"});
    EXPECT_EQ(InFile("A2"), Strings{"a2"});
}

// A small idle limit; writers wait longer than it.
class IdleTransactionServer : public TransactionWritesServer {
protected:
    IdleTransactionServer()
        : TransactionWritesServer(R"(transaction-idle-timeout="1500" transaction-wait-timeout="60000")") {}
};

TEST_F(IdleTransactionServer, ATransactionWhoseClientFallsSilentIsRolledBackAndTheWaitingWriteGoesOn) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    const ComPtr<IResponseReader> write = WriteWhileATransactionIsOpen(a, b, 1, "A1", "B1");

    // A sends nothing more: the server rolls its transaction back by itself and says so.
    ASSERT_TRUE(WaitUntil([&] { return ErrorLogHas("отменена"); })) << "the idle transaction's rollback";
    ReadThrough(*write);
    EXPECT_EQ(InFile("B1"), Strings{"b"});
    EXPECT_TRUE(InFile("A1").empty());

    // When A comes back, its writes and its commit are refused: nothing of its
    // transaction is saved by halves.
    EXPECT_NE(MessageOf<Exception>([&] { WritePref(*a.Db, "A2", "a2"); }).find("Транзакция отменена"),
              std::string::npos);
    EXPECT_NE(MessageOf<Exception>([&] { a.Db->Commit(); }).find("Транзакция отменена"), std::string::npos);
    EXPECT_TRUE(InFile("A2").empty());
    // Its client's rollback ends it; the next transaction works as before.
    a.Db->Rollback();
    a.Db->BeginTransaction();
    WritePref(*a.Db, "A3", "a3");
    a.Db->Commit();
    EXPECT_EQ(InFile("A3"), Strings{"a3"});
}

// Writers give up long before an idle transaction would be rolled back.
class BusyTransactionServer : public TransactionWritesServer {
protected:
    BusyTransactionServer()
        : TransactionWritesServer(R"(transaction-idle-timeout="600000" transaction-wait-timeout="500")") {}
};

TEST_F(BusyTransactionServer, AWriteThatWaitsTooLongIsRefusedBeforeAnythingIsWritten) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    const ComPtr<IResponseReader> write = WriteWhileATransactionIsOpen(a, b, 1, "A1", "B1");
    const std::string refusal = MessageOf<Exception>([&] { ReadThrough(*write); });
    EXPECT_NE(refusal.find("«A»"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Повторите"), std::string::npos) << refusal;
    a.Db->Commit();
    EXPECT_EQ(InFile("A1"), Strings{"a"});
    EXPECT_TRUE(InFile("B1").empty());
    // Once the transaction is over, B writes as usual.
    WritePref(*b.Db, "B1", "b1");
    EXPECT_EQ(InFile("B1"), Strings{"b1"});
}

} // namespace
} // namespace korvo::test
