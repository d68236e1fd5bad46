// What one client may not do to the built KorvoServer and to everybody else
// on it, whatever his program sends: each row of the table replays one such
// request as "bob", a plain user who never asked for administration, against
// a server of its own. The request is refused with its own text (or stopped
// by the statement budget or the size bounds), and then the server still
// answers another client, the administrator's data is as it was, and the
// row's own check holds.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "RawDbSessions.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "remote/SimpleNet.h"
#include "server/KorvoServerObjects.h"

namespace korvo::test {
namespace {

constexpr const char* kBob = "bob";
// Long enough to see a statement stopped, short enough for the tests.
constexpr const char* kBudgetSetting = "client-sql-budget-ms=\"300\"";
constexpr int32_t kBudgetMs = 300;
// A recursion of 150 million rows: half a minute and more without a bound.
constexpr const char* kLongCount = "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i "
                                   "< 150000000) SELECT count(*) FROM c)";

struct TUntrustedRig {
    TMessageQueue queue;
    TKorvoServerFixture server{{}, kBudgetSetting};
    TRawDbSession admin, bob;

    TUntrustedRig() {
        admin.Attach(server, "Администратор");
        admin.Db.UserManager.AddUser("", kBob, "", "", "");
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
};

std::function<void(TUntrustedRig&)> BobSql(std::string sql) {
    return [sql = std::move(sql)](TUntrustedRig& rig) { rig.bob.Sql(sql); };
}

std::string Denied(const char* format, const std::string& what) {
    return Format(format, {what});
}

const std::string kBudgetSpent = Format(SemDataBudgetSpentFormat, {kBudgetMs});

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
         [](TUntrustedRig& rig) { rig.bob.Rows("PRICES", {"ID"}, std::string(kLongCount) + " > 0"); },
         kBudgetSpent,
         {}},
        // Item 6: a value and an answer beyond the packet bound.
        {"LongValue",
         BobSql("SELECT length(zeroblob(300000000))"),
         Format(SemDataValueTooLongFormat, {DefaultMaxPacketLength}),
         {}},
        {"LargeAnswer",
         BobSql("SELECT zeroblob(200000000)"),
         Format(SemDataAnswerTooLargeFormat, {DefaultMaxPacketLength}),
         {}},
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
    TUntrustedRig rig;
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

} // namespace
} // namespace korvo::test
