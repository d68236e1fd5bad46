// Writes of several connections to one database of the built KorvoServer
// while one of them holds a data transaction. A write of another connection
// is kept until the transaction ends, so that no end of it (a rollback asked
// for, the connection's end, the server's own rollback of a client fallen
// silent or holding the database too long) undoes what another connection
// was told was saved; a commit is in the file once it is acknowledged; a
// write that would wait too long is refused before anything is written; the
// waiting writers are served in the order they came; identifiers handed out
// inside a transaction are not handed out again after the server was killed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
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
    // Serves the queue for a while (a pause between the steps of a client).
    void Pause(std::chrono::milliseconds pause) {
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) queue_.WaitAndProcess(std::chrono::milliseconds(20));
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

TEST_F(TransactionWritesServer, IdentifiersHandedOutInATransactionAreNotHandedOutAgainAfterAKill) {
    TSession a = AttachNewUser("A");
    std::set<std::string> handedOut;
    a.Db->BeginTransaction();
    for (int i = 0; i < 3; ++i) handedOut.insert(a.Db->GenerateID());
    WritePref(*a.Db, "A1", "a1");

    // The transaction dies with the server; its client keeps what it was given.
    server_.Kill();
    a = {};
    server_.Start();
    const TSession c = Attach(kAdministrator);
    c.Db->GetUserManager()->AddUser("", "D", "", "", "");
    const TSession d = Attach("D");
    for (int i = 0; i < 3; ++i) {
        const std::string id = c.Db->GenerateID();
        EXPECT_FALSE(handedOut.contains(id)) << id;
        EXPECT_GT(id, *handedOut.rbegin()) << id;
        handedOut.insert(id);
    }
    EXPECT_TRUE(InFile("A1").empty());
    // Inside a transaction, and for another connection meanwhile, they come
    // without waiting for its end.
    c.Db->BeginTransaction();
    handedOut.insert(c.Db->GenerateID());
    handedOut.insert(d.Db->GenerateID());
    c.Db->Commit();
    handedOut.insert(d.Db->GenerateID());
    EXPECT_EQ(handedOut.size(), 9u);
}

// Writers wait long; the holder's transaction is never idle here.
class FairTransactionServer : public TransactionWritesServer {
protected:
    FairTransactionServer()
        : TransactionWritesServer(R"(transaction-idle-timeout="600000" transaction-wait-timeout="20000")") {}
};

TEST_F(FairTransactionServer, AWaitingBeginGoesBeforeTheNextBeginOfAPipeliningHolder) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        a.Db->BeginTransaction();
        WritePref(*a.Db, "A", "a");
        const ComPtr<IResponseReader> bBegins = SendCall(*b.Db, KorvoServerDb::BeginTransaction.Number);
        SyncWith(*b.Db);
        // A sends its commit and its next begin together.
        const ComPtr<IResponseReader> aCommits = SendCall(*a.Db, KorvoServerDb::Commit.Number);
        const ComPtr<IResponseReader> aBegins = SendCall(*a.Db, KorvoServerDb::BeginTransaction.Number);
        ReadThrough(*aCommits);
        // B came first: it holds the transaction, A's begin waits for its end.
        ReadThrough(*bBegins);
        WritePref(*b.Db, "B", "b" + std::to_string(round));
        b.Db->Commit();
        ReadThrough(*aBegins);
        WritePref(*a.Db, "A", "a" + std::to_string(round));
        a.Db->Commit();
        EXPECT_EQ(InFile("B"), Strings{"b" + std::to_string(round)});
        EXPECT_EQ(InFile("A"), Strings{"a" + std::to_string(round)});
    }
}

// A short idle limit and a wait limit a little longer.
class QueuedTransactionServer : public TransactionWritesServer {
protected:
    QueuedTransactionServer()
        : TransactionWritesServer(R"(transaction-idle-timeout="1500" transaction-wait-timeout="2500")") {}
};

TEST_F(QueuedTransactionServer, AWriterThatMustWaitAgainCountsItsWaitFromItsFirstArrival) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    const TSession c = AttachNewUser("C");
    a.Db->BeginTransaction();
    WritePref(*a.Db, "A", "a");
    // C asks to begin first, then B to write.
    const ComPtr<IResponseReader> cBegins = SendCall(*c.Db, KorvoServerDb::BeginTransaction.Number);
    SyncWith(*c.Db);
    const ComPtr<IResponseReader> bWrites = SendPrefWrite(*b.Db, "B", "b");
    SyncWith(*b.Db);
    // A works on for most of B's wait limit, then commits: C takes the
    // transaction and keeps it without a word until the idle limit.
    for (int i = 0; i < 8; ++i) {
        WritePref(*a.Db, "A", "a" + std::to_string(i));
        Pause(std::chrono::milliseconds(200));
    }
    a.Db->Commit();
    ReadThrough(*cBegins);
    // B's limit ran out while C held the transaction, before C's idle limit
    // would have let it through.
    const std::string refusal = MessageOf<Exception>([&] { ReadThrough(*bWrites); });
    EXPECT_NE(refusal.find("Повторите"), std::string::npos) << refusal;
    EXPECT_TRUE(InFile("B").empty());
    c.Db->Rollback();
}

// A short idle limit; writers wait longer than it.
TEST_F(IdleTransactionServer, RequestsThatDoNoTransactionalWorkDoNotKeepATransactionOpen) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    const ComPtr<IResponseReader> write = WriteWhileATransactionIsOpen(a, b, 1, "A1", "B1");
    // A's client asks the server for nothing of its transaction, again and again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ErrorLogHas("отменена") && std::chrono::steady_clock::now() < deadline) {
        a.Db->GetDbID();
        a.Client->CreateKorvoServer()->GetVersion();
        Pause(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(ErrorLogHas("отменена")) << "the transaction kept open by requests of other kinds";
    ReadThrough(*write);
    EXPECT_EQ(InFile("B1"), Strings{"b"});
    EXPECT_TRUE(InFile("A1").empty());
    EXPECT_NE(MessageOf<Exception>([&] { a.Db->Commit(); }).find("Транзакция отменена"), std::string::npos);
}

// A short lifetime; neither the idle nor the wait limit ends anything here.
class LongTransactionServer : public TransactionWritesServer {
protected:
    LongTransactionServer()
        : TransactionWritesServer(R"(transaction-idle-timeout="600000" transaction-wait-timeout="60000" )"
                                  R"(transaction-max-lifetime="1500")") {}
};

TEST_F(LongTransactionServer, ATransactionThatWritesOnIsEndedOnceItOutlivesTheLimitWhileOthersWait) {
    const TSession a = AttachNewUser("A");
    const TSession b = AttachNewUser("B");
    a.Db->BeginTransaction();
    // Alone, it may last longer than the limit.
    for (int i = 0; i < 10; ++i) {
        WritePref(*a.Db, "A", "a" + std::to_string(i));
        Pause(std::chrono::milliseconds(200));
    }
    const ComPtr<IResponseReader> write = SendPrefWrite(*b.Db, "B", "b");
    SyncWith(*b.Db);
    // A keeps writing; the server ends its transaction for B.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string refusal;
    for (int i = 0; refusal.empty() && std::chrono::steady_clock::now() < deadline; ++i) {
        try {
            WritePref(*a.Db, "A", "late" + std::to_string(i));
        } catch (const Exception& e) {
            refusal = e.Message();
        }
        Pause(std::chrono::milliseconds(100));
    }
    EXPECT_NE(refusal.find("Транзакция отменена"), std::string::npos) << refusal;
    ReadThrough(*write);
    EXPECT_EQ(InFile("B"), Strings{"b"});
    EXPECT_TRUE(InFile("A").empty());
    EXPECT_TRUE(ErrorLogHas("длилась дольше"));
    a.Db->Rollback();
}

} // namespace
} // namespace korvo::test
