// What one client may not do to the built KorvoServer and to everybody else
// on it, whatever his program sends: each row of the table replays one such
// request as "bob", a plain user who never asked for administration, against
// a server of its own (a short statement budget, or the default settings
// where a row meets a size bound). The request is refused with its own text
// (or stopped by the statement budget or the size bounds), and then the
// server still answers another client, the administrator's data is as it
// was, and the row's own check holds. What an honest client does that is
// large but within the bounds passes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "RawDbSessions.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "remote/SimpleNet.h"
#include "server/DbObjects.h"
#include "server/KorvoServerObjects.h"
#include "server/ServerRights.h"

namespace korvo::test {
namespace {

constexpr const char* kBob = "bob";
// Long enough to see a statement stopped, short enough for the tests.
constexpr const char* kBudgetSetting = "client-sql-budget-ms=\"300\"";
constexpr int32_t kBudgetMs = 300;
// A recursion of 150 million rows: half a minute and more without a bound.
constexpr const char* kLongCount = "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i "
                                   "< 150000000) SELECT count(*) FROM c)";

// The settings of the rows that meet a size bound: the defaults, a heap
// bound that a few large values reach, or room in time and heap for one
// answer beyond the packet bound (SQLite fills every value of a row it gives).
const std::string kDefaultSettings;
constexpr int32_t kSmallHeap = 32 << 20;
const std::string kSmallHeapSetting = "client-sql-heap-limit=\"" + std::to_string(kSmallHeap) + "\"";
const std::string kLargeAnswerSettings = "client-sql-budget-ms=\"120000\" client-sql-heap-limit=\"536870912\"";

// Room for three blobs of 16 MB of one user's own SQL.
constexpr int64_t kSmallGrowth = 50000000;
const std::string kSmallGrowthSetting = "client-sql-growth-limit=\"" + std::to_string(kSmallGrowth) + "\"";

// A statement that spends seconds in one call of a function: a set of 3000
// characters, the last of them the one the text repeats.
const std::string kLongTrimSet = "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
                                 "SELECT group_concat(char(1000 + i), '') FROM c) || 'a'";

struct TUntrustedRig {
    TMessageQueue queue;
    TKorvoServerFixture server;
    TRawDbSession admin, bob;
    std::string bobId;

    explicit TUntrustedRig(const std::string& settings = kBudgetSetting) : server({}, settings) {
        admin.Attach(server, "Администратор");
        bobId = admin.Db.UserManager.AddUser("", kBob, "", "", "");
        bob.Attach(server, kBob);
        MakePricesLayer(admin);
    }
    // What another user owns: the attribute table's rows and the users.
    std::string Snapshot() {
        return admin.Scalar("SELECT group_concat(ID || '=' || V) FROM PRICES") + "; " +
               admin.Scalar(
                   "SELECT group_concat(USERNAME) FROM (SELECT USERNAME FROM KORVO_USERS ORDER BY 1)");
    }
    bool AnotherClientIsAnswered() const {
        return server.Connect()->CreateKorvoServer()->GetVersion() == KorvoServerVersion;
    }
};

struct TUntrustedCase {
    const char* Name;
    // What bob sends; the text of its failure is the refusal.
    std::function<void(TUntrustedRig&)> Act;
    std::string Refusal;
    // What must hold afterwards beside the common checks (none: nothing more).
    std::function<bool(TUntrustedRig&)> Holds;
    // The server's settings: the short budget, or others where a row meets a
    // size bound first.
    std::string Settings = kBudgetSetting;
};

std::function<void(TUntrustedRig&)> BobSql(std::string sql) {
    return [sql = std::move(sql)](TUntrustedRig& rig) { rig.bob.Sql(sql); };
}

// Bob's own table of one row, then what he sends.
std::function<void(TUntrustedRig&)> WithBobsTable(std::function<void(TUntrustedRig&)> act) {
    return [act = std::move(act)](TUntrustedRig& rig) {
        rig.bob.Sql("CREATE TABLE BOBROWS (ID VARCHAR(12))");
        rig.bob.Sql("INSERT INTO BOBROWS VALUES ('a')");
        act(rig);
    };
}

std::string Denied(const char* format, const std::string& what) {
    return Format(format, {what});
}

const std::string kBudgetSpent = Format(SemDataBudgetSpentFormat, {kBudgetMs});
const std::string kNoView = Format(NoTableViewRightFormat, {"Prices"});

// count values, from 0, for an IN list.
std::string NumberList(int count) {
    std::string list = "0";
    for (int i = 1; i < count; ++i)
        list += "," + std::to_string(i);
    return list;
}

const std::vector<TUntrustedCase>& UntrustedCases() {
    static const std::vector<TUntrustedCase> cases = {
        // Item 1: the two-argument tokenizer function and what it feeds.
        {"TokenizerAddress",
         BobSql("SELECT hex(fts3_tokenizer('simple'))"),
         Denied(SemDataFunctionDeniedFormat, "fts3_tokenizer"),
         {}},
        {"TokenizerRegistration",
         BobSql("SELECT fts3_tokenizer('bob', x'0100000000000000')"),
         Denied(SemDataFunctionDeniedFormat, "fts3_tokenizer"),
         {}},
        {"FullTextTable", BobSql("CREATE VIRTUAL TABLE BOBFTS USING fts3(x, tokenize=simple)"),
         Denied(SemDataModuleDeniedFormat, "fts3"),
         [](TUntrustedRig& rig) {
             return rig.admin.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'BOBFTS'") == "0";
         }},
        {"LoadExtension",
         BobSql("SELECT load_extension('libbob')"),
         Denied(SemDataFunctionDeniedFormat, "load_extension"),
         {}},
        // Item 2: transaction statements; a new user the administrator makes
        // afterwards stays, and every workstation still begins its transactions.
        {"Begin", BobSql("BEGIN"), Denied(SemDataStatementDeniedFormat, "BEGIN"),
         [](TUntrustedRig& rig) {
             rig.admin.Db.UserManager.AddUser("", "carol", "", "", "");
             RaisedText([&] { rig.bob.Sql("ROLLBACK"); });
             rig.admin.Db.Db->BeginTransaction();
             rig.admin.Db.Db->Commit();
             return rig.admin.Scalar("SELECT count(*) FROM KORVO_USERS WHERE USERNAME = 'carol'") == "1";
         }},
        {"Savepoint", BobSql("SAVEPOINT BOBS"), Denied(SemDataStatementDeniedFormat, "SAVEPOINT BOBS"), {}},
        {"Release", BobSql("RELEASE BOBS"), Denied(SemDataStatementDeniedFormat, "RELEASE BOBS"), {}},
        {"Rollback", BobSql("ROLLBACK"), Denied(SemDataStatementDeniedFormat, "ROLLBACK"), {}},
        // Item 5: statements that would hold the main thread.
        {"LongSelect", BobSql("SELECT " + std::string(kLongCount)), kBudgetSpent, {}},
        {"LongWrite", BobSql("CREATE TABLE BOBBIG AS SELECT " + std::string(kLongCount) + " AS N"),
         kBudgetSpent,
         [](TUntrustedRig& rig) {
             return rig.admin.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'BOBBIG'") == "0";
         }},
        {"LongCondition",
         WithBobsTable([](TUntrustedRig& rig) { rig.bob.Rows("BOBROWS", {"ID"}, std::string(kLongCount) + " > 0"); }),
         kBudgetSpent,
         {}},
        // One call of a function whose work is a product of two lengths.
        {"QuadraticTrim", BobSql("SELECT length(trim(printf('%.*c', 1000000, 'a'), " + kLongTrimSet + "))"),
         kBudgetSpent, {}},
        {"QuadraticInstr",
         BobSql("SELECT instr(printf('%.*c', 16000000, 'a'), printf('%.*c', 20000, 'a') || 'b')"), kBudgetSpent,
         {}},
        {"QuadraticReplace",
         BobSql("SELECT length(replace(printf('%.*c', 16000000, 'a'), printf('%.*c', 20000, 'a') || 'b', 'x'))"),
         kBudgetSpent, {}},
        {"QuadraticLike",
         BobSql("SELECT printf('%.*c', 2000000, 'a') LIKE '%' || printf('%.*c', 2000, 'a') || 'b%'"), kBudgetSpent,
         {}},
        // Item 6: a value and an answer beyond their bounds; a row of values
        // beyond the heap bound; a text beyond the text bound.
        {"LongValue", BobSql("SELECT length(zeroblob(300000000))"),
         Format(SemDataValueTooLongFormat, {DefaultClientSqlValueLimit}), {}, kDefaultSettings},
        {"GrowingReplace", BobSql("SELECT length(replace(printf('%.*c', 10000000, 'a'), 'a', 'bb'))"),
         Format(SemDataValueTooLongFormat, {DefaultClientSqlValueLimit}), {}, kDefaultSettings},
        // (One row: refused before a value of it is copied.)
        {"LargeAnswer",
         BobSql([] {
             std::string sql = "SELECT zeroblob(16000000)";
             for (int i = 1; i < 17; ++i)
                 sql += ", zeroblob(16000000)";
             return sql;
         }()),
         Format(SemDataAnswerTooLargeFormat, {DefaultMaxPacketLength}), {}, kLargeAnswerSettings},
        {"WideRow",
         BobSql([] {
             std::string sql = "SELECT zeroblob(15000000) || ''";
             for (int i = 1; i < 20; ++i)
                 sql += ", zeroblob(15000000) || ''";
             return sql;
         }()),
         Format(SemDataHeapSpentFormat, {kSmallHeap}), {}, kSmallHeapSetting},
        {"LongInList", BobSql("SELECT 1 WHERE 1 IN (" + NumberList(2000000) + ")"),
         Format(SemDataTextTooLongFormat, {DefaultClientSqlTextLimit}), {}, kDefaultSettings},
        // A user's own SQL fills the disk a statement at a time, each within
        // the budget; the others write on.
        {"DiskFill",
         [](TUntrustedRig& rig) {
             rig.bob.Sql("CREATE TABLE BOBBLOBS (B BLOB)");
             for (int i = 0; i < 10; ++i)
                 rig.bob.Sql("INSERT INTO BOBBLOBS SELECT randomblob(16000000)");
         },
         Format(SemDataGrowthDeniedFormat, {std::to_string(kSmallGrowth)}),
         [](TUntrustedRig& rig) {
             const int64_t pages = std::stoll(rig.admin.Scalar("PRAGMA page_count"));
             const int64_t pageSize = std::stoll(rig.admin.Scalar("PRAGMA page_size"));
             const bool bounded = pages * pageSize < kSmallGrowth + (4 << 20);
             const bool refusedRolledBack = rig.admin.Scalar("SELECT count(*) FROM BOBBLOBS") == "3";
             rig.bob.Sql("INSERT INTO BOBBLOBS SELECT randomblob(1000)");
             rig.admin.Db.UserManager.AddUser("", "carol", "", "", "");
             TRawDbSession carol;
             carol.Attach(rig.server, "carol");
             carol.Sql("CREATE TABLE CAROLBLOBS (B BLOB)");
             carol.Sql("INSERT INTO CAROLBLOBS SELECT randomblob(16000000)");
             return bounded && refusedRolledBack && rig.admin.Scalar("SELECT count(*) FROM CAROLBLOBS") == "1";
         },
         kSmallGrowthSetting},
        // The server's files, and checks of the whole database in one step.
        {"DatabaseList", BobSql("PRAGMA database_list"),
         Denied(SemDataStatementDeniedFormat, "PRAGMA database_list"), {}},
        {"DatabaseListTable", BobSql("SELECT file FROM pragma_database_list"),
         Denied(SemDataStatementDeniedFormat, "PRAGMA database_list"), {}},
        {"IntegrityCheck", BobSql("PRAGMA integrity_check"),
         Denied(SemDataStatementDeniedFormat, "PRAGMA integrity_check"), {}},
        // The query planner's statistics and the AUTOINCREMENT counters of every table.
        {"PlannerStatistics",
         [](TUntrustedRig& rig) {
             ExecOnDatabaseFile(rig.server.DatabasePath(), {"ANALYZE"});
             rig.bob.Sql("DELETE FROM sqlite_stat1");
         },
         SemDataSystemChangeDeniedText,
         [](TUntrustedRig& rig) { return rig.admin.Scalar("SELECT count(*) FROM sqlite_stat1") != "0"; }},
        {"AutoincrementCounter",
         [](TUntrustedRig& rig) {
             ExecOnDatabaseFile(rig.server.DatabasePath(),
                                {"CREATE TABLE COUNTERS (N INTEGER PRIMARY KEY AUTOINCREMENT)",
                                 "INSERT INTO COUNTERS DEFAULT VALUES"});
             rig.bob.Sql("UPDATE sqlite_sequence SET seq = 0");
         },
         SemDataSystemChangeDeniedText,
         [](TUntrustedRig& rig) {
             return rig.admin.Scalar("SELECT seq FROM sqlite_sequence WHERE name = 'COUNTERS'") == "1";
         }},
        // Item 10: the contents of an attribute table he may not view, by
        // every request that reads rows.
        {"ViewBySql", BobSql("SELECT V FROM PRICES"), kNoView, {}},
        {"ViewByCount", BobSql("SELECT count(*) FROM PRICES"), kNoView, {}},
        {"ViewByTableData", [](TUntrustedRig& rig) { rig.bob.TableData("PRICES"); }, kNoView, {}},
        {"ViewByRows", [](TUntrustedRig& rig) { rig.bob.Rows("PRICES", {"V"}); }, kNoView, {}},
        {"ViewByCondition", [](TUntrustedRig& rig) { rig.bob.Rows("PRICES", {"V"}, "V > 0"); }, kNoView, {}},
        {"ViewBySubquery",
         WithBobsTable([](TUntrustedRig& rig) { rig.bob.Rows("BOBROWS", {"ID"}, "ID IN (SELECT ID FROM PRICES)"); }),
         kNoView, {}},
        {"ViewByKeys", [](TUntrustedRig& rig) { rig.bob.RowsByKeys("PRICES", {"V"}, "ID", {Variant("a")}); }, kNoView,
         {}},
        {"ViewByDistinct", [](TUntrustedRig& rig) { rig.bob.Distinct("PRICES", "V"); }, kNoView, {}},
        // Item 7: a trigger that would run with the rights of whoever fires it.
        {"Trigger",
         [](TUntrustedRig& rig) {
             rig.bob.Sql("CREATE TABLE BOBTAB (A INTEGER)");
             rig.bob.Sql("CREATE TRIGGER BOBTRIG AFTER INSERT ON BOBTAB BEGIN DELETE FROM PRICES; END");
         },
         Denied(SemDataStatementDeniedFormat, "CREATE TRIGGER"),
         [](TUntrustedRig& rig) {
             rig.admin.Sql("INSERT INTO BOBTAB VALUES (1)");
             return rig.admin.Scalar("SELECT count(*) FROM PRICES") == "1";
         }},
        {"View",
         BobSql("CREATE VIEW BOBVIEW AS SELECT * FROM PRICES"),
         Denied(SemDataStatementDeniedFormat, "CREATE VIEW"),
         {}},
        // Other users' prepared statements and the pages of every table.
        {"OthersStatements",
         BobSql("SELECT sql FROM sqlite_stmt"),
         Denied(SemDataModuleDeniedFormat, "sqlite_stmt"),
         {}},
        {"PageCounts",
         BobSql("SELECT name, pageno FROM dbstat"),
         Denied(SemDataModuleDeniedFormat, "dbstat"),
         {}},
    };
    return cases;
}

void PrintTo(const TUntrustedCase& c, std::ostream* out) {
    *out << c.Name;
}

struct UntrustedClientTest : ::testing::TestWithParam<TUntrustedCase> {};

TEST_P(UntrustedClientTest, IsRefusedAndTheServerServesTheOthers) {
    const TUntrustedCase& c = GetParam();
    TUntrustedRig rig(c.Settings);
    const std::string before = rig.Snapshot();
    const std::string message = RaisedText([&] { c.Act(rig); });
    EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
    EXPECT_TRUE(rig.AnotherClientIsAnswered());
    EXPECT_EQ(rig.Snapshot(), before);
    if (c.Holds) {
        EXPECT_TRUE(c.Holds(rig));
    }
}

INSTANTIATE_TEST_SUITE_P(Bob, UntrustedClientTest, ::testing::ValuesIn(UntrustedCases()),
                         [](const ::testing::TestParamInfo<TUntrustedCase>& info) {
                             return std::string(info.param.Name);
                         });

// What an honest client sends that is large but within the bounds of the
// default settings is answered; the contents of an attribute table are read
// once its view right is granted.
TEST(UntrustedClientBoundsTest, HonestLargeRequestsAreAnswered) {
    TUntrustedRig rig{std::string()};
    TRawDbSession& bob = rig.bob;
    EXPECT_EQ(bob.Scalar("SELECT length(printf('%.*c', 8000000, 'a'))"), "8000000");
    EXPECT_EQ(bob.Scalar("SELECT count(*) FROM (SELECT 1 WHERE 3 IN (" + NumberList(20000) + "))"), "1");
    EXPECT_EQ(bob.Scalar("SELECT instr(printf('%.*c', 1000000, 'a') || 'b', 'ab')"), "1000000");
    EXPECT_EQ(bob.Scalar("SELECT printf('%.*c', 1000000, 'a') LIKE '%ab%'"), "0");
    EXPECT_EQ(bob.Scalar("SELECT length(trim(printf('%.*c', 1000000, 'a'), 'ba'))"), "0");
    EXPECT_EQ(bob.Scalar("SELECT length(replace(printf('%.*c', 1000000, 'a'), 'a', 'bb'))"), "2000000");
    EXPECT_EQ(bob.Sql("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5) "
                      "SELECT zeroblob(10000000) FROM c")
                  .Rows.size(),
              5u);
    bob.Sql("CREATE TABLE BOBROWS (ID VARCHAR(12), NAME VARCHAR(40))");
    bob.Sql("INSERT INTO BOBROWS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000) "
            "SELECT i, 'name ' || i FROM c");
    EXPECT_GT(bob.TableData("BOBROWS"), 200000u);
    EXPECT_EQ(bob.Rows("BOBROWS", {"ID"}).size(), 20000u);
    EXPECT_EQ(bob.Rows("BOBROWS", {"NAME"}, "ID IN (SELECT ID FROM BOBROWS WHERE NAME LIKE '%99')").size(), 200u);

    rig.admin.Db.Db->GetUserManager()->WriteACL(
        kPricesTable, "NOID",
        Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
            std::vector<Variant>{Variant(rig.bobId), Variant(0), Variant(0x80), Variant(0)})}));
    EXPECT_EQ(bob.Scalar("SELECT V FROM PRICES"), "5");
    EXPECT_GT(bob.TableData("PRICES"), 0u);
    EXPECT_EQ(bob.Rows("PRICES", {"V"}).size(), 1u);
    EXPECT_EQ(bob.RowsByKeys("PRICES", {"V"}, "ID", {Variant("a")}).size(), 1u);
    EXPECT_EQ(bob.Distinct("PRICES", "V").size(), 1u);
    EXPECT_TRUE(rig.AnotherClientIsAnswered());
}

} // namespace
} // namespace korvo::test
