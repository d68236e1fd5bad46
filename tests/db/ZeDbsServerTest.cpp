// The data server's SQL helpers: the statement texts and parameter types
// through the scripted driver, refused names, the small text helpers, and
// one-row reads and writes on a real SQLite file.
#include "db/ZeDbsServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestZeDb.h"
#include "db/sqlite/SQLiteAuthorizers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/Objects.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TTestDb;

class ZeDbsServerTest : public ::testing::Test {
protected:
    void SetUp() override { db->OpenTest(); }
    void TearDown() override { db->Close(); }

    ComPtr<TTestDb> db{new TTestDb};
    IZeDb& zedb = *db;
};

TEST_F(ZeDbsServerTest, StatementsWriteBracketedTableQualifiedNames) {
    const TZeDbParamArray id{MakeIntegerParam("ID")};
    const TZeDbParamArray values{MakeStringParam("USERNAME"), MakeDateTimeParam("LOGIN")};
    const struct {
        std::function<void()> build;
        const char* logged;
        TZeDbDataTypeDynArray types;
    } cases[] = {
        {[&] {
             BuildSelectCommand(zedb, "KORVO_USERS", {"ID", "USERNAME"}, true, id)->ExecuteA({Variant(1)});
         },
         "SELECT [KORVO_USERS].[ID],[KORVO_USERS].[USERNAME] FROM [KORVO_USERS] WHERE ([KORVO_USERS].[ID]=?)",
         {zdtInteger}},
        {[&] { SelectAll(zedb, "T"); }, "SELECT * FROM [T] ", {}},
        {[&] {
             SelectRows(zedb, "T", {"A"}, {"K", "L"}, {Variant("x"), Variant(int64_t{2})});
         },
         "SELECT [T].[A] FROM [T] WHERE ([T].[K]=?) AND ([T].[L]=?)",
         {zdtString, zdtInt64}},
        {[&] {
             BuildInsertCommand(zedb, "T", values, false)->ExecuteA({Variant("u"), Variant(1.0)});
         },
         "INSERT INTO [T] ([T].[USERNAME],[T].[LOGIN]) VALUES(?,?)",
         {zdtString, zdtDateTime}},
        {[&] {
             BuildUpdateCommand(zedb, "T", values, id, false)
                 ->ExecuteA({Variant("u"), Variant(1.0), Variant(7)});
         },
         "UPDATE [T] SET [T].[USERNAME]=?,[T].[LOGIN]=? WHERE ([T].[ID]=?)",
         {zdtString, zdtDateTime, zdtInteger}},
        {[&] { BuildUpdateCommand(zedb, "T", id, {}, false)->ExecuteA({Variant(7)}); },
         "UPDATE [T] SET [T].[ID]=? ",
         {zdtInteger}},
    };
    for (const auto& c : cases) {
        db->Executed.clear();
        c.build();
        ASSERT_EQ(db->Executed.size(), 1u) << c.logged;
        EXPECT_EQ(db->Executed[0].Sql, c.logged);
        EXPECT_EQ(db->Executed[0].Types, c.types) << c.logged;
    }
}

TEST_F(ZeDbsServerTest, NamesWithQuotesOrBracketsRunNothing) {
    for (const char* name : {"T'x", "T]x", "[T", "T\"x", "T\rx"}) {
        SCOPED_TRACE(name);
        const std::string refused = "Недопустимое имя в запросе SQL: \"" + std::string(name) + "\"";
        EXPECT_EQ(MessageOf<EZeDbException>([&] { SelectAll(zedb, name); }), refused);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { BuildSelectCommand(zedb, "T", {name}, false, {}); }),
                  refused);
        EXPECT_EQ(
            MessageOf<EZeDbException>([&] { BuildInsertCommand(zedb, "T", {MakeStringParam(name)}, false); }),
            refused);
        EXPECT_EQ(MessageOf<EZeDbException>([&] {
                      BuildUpdateCommand(zedb, "T", {MakeStringParam("A")}, {MakeIntegerParam(name)}, false);
                  }),
                  refused);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { DeleteRow(zedb, name, {"ID"}, {Variant(1)}); }), refused);
    }
    EXPECT_TRUE(db->Log.empty()) << db->Log.front();
}

TEST(ZeDbsServer, TextAndParameterHelpers) {
    EXPECT_EQ(RepeatText("?", 3, ","), "?,?,?");
    EXPECT_EQ(RepeatText("?", 0, ","), "");
    EXPECT_EQ(RepeatText("?", -1, ","), "");
    EXPECT_EQ(JoinParamNames({MakeStringParam("A"), MakeIntegerParam("B")}, "[%s]=?", " AND "),
              "[A]=? AND [B]=?");
    EXPECT_EQ(JoinParamNames({}, "[%s]", ","), "");
    EXPECT_EQ(JoinStrings({"A", "B"}, "x.%s", ", "), "x.A, x.B");

    EXPECT_EQ(MakeParams({"S", "I", "D", "B"}, {Variant("s"), Variant(int16_t{1}), Variant::FromDate(2.0),
                                                Variant::CreateByteArray(std::vector<uint8_t>{1})}),
              (TZeDbParamArray{{"S", zdtString}, {"I", zdtInteger}, {"D", zdtDateTime}, {"B", zdtBinary}}));
    const char* const bad = "Некорректный параметр Sql запроса";
    const ComPtr<IUnknown> object(new TInterfacedObject);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { MakeParams({"A"}, {Variant(object)}); }), bad);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { DataTypeOfVariantStrict(Variant::Null()); }), bad);
    EXPECT_THROW(MakeParams({"A", "B"}, {Variant(1)}), EZeDbException);

    EXPECT_EQ(MakeFieldDef("F", zdtString, 20, true), (TZeDbFieldDef{"F", zdtString, 20, true}));
    EXPECT_EQ(MakeIndexDef("A;B", true, false), (TZeDbIndexDef{"", "A;B", true, false}));
    EXPECT_EQ(MakeOneRowTable({Variant(1), Variant("a")}), (TVariantTable{{Variant(1), Variant("a")}}));
}

// One-row reads and writes on SQLite, through the table definitions the
// generic statements read.
TEST(ZeDbsServer, OneRowOperationsOnSqlite) {
    const test::TempDir dir;
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + (dir / "server.db") + "</param></driver>");
    db->ExecSQL(
        "CREATE TABLE [KORVO_USERS] ([ID] INTEGER NOT NULL, [USERNAME] VARCHAR(40), PRIMARY KEY ([ID]))",
        false);
    EXPECT_TRUE(SelectAll(*db, "KORVO_USERS")->Eof());

    InsertRow(*db, "KORVO_USERS", {"ID", "USERNAME"}, {Variant(1), Variant("admin")});
    InsertRow(*db, "KORVO_USERS", {"ID", "USERNAME"}, {Variant(2), Variant("Гость")});
    UpdateRow(*db, "KORVO_USERS", {"ID", "USERNAME"}, 1, {Variant(2), Variant("guest")});
    ComPtr<IZeDbCursor> row = SelectRows(*db, "KORVO_USERS", {"USERNAME"}, {"ID"}, {Variant(2)});
    ASSERT_FALSE(row->Eof());
    EXPECT_EQ(row->GetAsString("USERNAME", ""), "guest");
    row->Next();
    EXPECT_TRUE(row->Eof());

    // Without keys every row changes.
    UpdateRow(*db, "KORVO_USERS", {"USERNAME"}, 0, {Variant("same")});
    DeleteRow(*db, "KORVO_USERS", {"ID"}, {Variant(1)});
    std::vector<std::string> rows;
    for (row = SelectAll(*db, "KORVO_USERS"); !row->Eof(); row->Next())
        rows.push_back(row->GetAsString("ID", "") + " " + row->GetAsString("USERNAME", ""));
    EXPECT_EQ(rows, std::vector<std::string>{"2 same"});

    const ComPtr<IZeDbSQLCommand> update =
        BuildUpdateCommand(*db, "KORVO_USERS", {MakeStringParam("USERNAME")}, {MakeIntegerParam("ID")}, true);
    update->ExecuteA({Variant("x'y"), Variant(2)});
    EXPECT_EQ(update->GetRowsAffected(), 1);
    EXPECT_EQ(SelectRows(*db, "KORVO_USERS", {}, {"ID"}, {Variant(2)})->GetAsString("USERNAME", ""), "x'y");
    db->Close();
}

// The parameters of a SQLite connection on a file of the folder.
std::string SqliteParams(const test::TempDir& dir, const std::string& file) {
    return R"(<driver name="SQLite"><param name="file">)" + (dir / file) + "</param></driver>";
}

// A SQLite connection on a new file of the folder, with a table T (ID, NAME).
ComPtr<IZeDb> OpenWithTableT(const test::TempDir& dir, const std::string& file) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(SqliteParams(dir, file));
    db->ExecSQL("CREATE TABLE T (ID INTEGER, NAME VARCHAR(40))", false);
    return db;
}

// The rows of the table, "ID NAME" each, in identifier order.
std::vector<std::string> NamesOf(IZeDb& db, const std::string& column) {
    std::vector<std::string> rows;
    for (ComPtr<IZeDbCursor> row = db.ExecSQL("SELECT ID, " + column + " FROM T ORDER BY ID", false);
         !row->Eof(); row->Next())
        rows.push_back(row->GetAsString(0, "") + " " + row->GetAsString(1, ""));
    return rows;
}

// The insert and update a connection keeps for the next write of the same
// columns follow a table changed under them, and a column gone fails as a
// new statement fails.
TEST(ZeDbsServer, KeptRowStatementsFollowTheTableOnSqlite) {
    const test::TempDir dir;
    const ComPtr<IZeDb> db = OpenWithTableT(dir, "kept.db");
    const ComPtr<IZeDb> other = CreateSQLiteZeDB();
    other->Open(SqliteParams(dir, "kept.db"));
    for (int32_t id : {1, 2})
        InsertRow(*db, "T", {"ID", "NAME"}, {Variant(id), Variant("n" + std::to_string(id))});
    UpdateRow(*db, "T", {"ID", "NAME"}, 1, {Variant(2), Variant("two")});

    // Rebuilt by another connection with one more column: the same writes go to the new table.
    other->ExecSQL("DROP TABLE T", false);
    other->ExecSQL("CREATE TABLE T (ID INTEGER, EXTRA INTEGER, NAME VARCHAR(40))", false);
    InsertRow(*db, "T", {"ID", "NAME"}, {Variant(3), Variant("n3")});
    UpdateRow(*db, "T", {"ID", "NAME"}, 1, {Variant(3), Variant("three")});
    EXPECT_EQ(NamesOf(*db, "NAME"), std::vector<std::string>{"3 three"});

    // Rebuilt without the column: the statement text names it, as a new one would.
    other->ExecSQL("DROP TABLE T", false);
    other->ExecSQL("CREATE TABLE T (ID INTEGER, TITLE VARCHAR(40))", false);
    const std::string message = MessageOf<EZeDbException>([&] {
        InsertRow(*db, "T", {"ID", "NAME"}, {Variant(4), Variant("n4")});
    });
    EXPECT_EQ(message,
              "Запрос \"INSERT INTO \"T\" ( \"ID\",\"NAME\") VALUES (?,?)\". SQL error or missing database");
    db->ResetTableDef("T");
    InsertRow(*db, "T", {"ID", "TITLE"}, {Variant(4), Variant("t4")});
    EXPECT_EQ(NamesOf(*db, "TITLE"), std::vector<std::string>{"4 t4"});

    // A new handle prepares again.
    db->Close();
    db->Open(SqliteParams(dir, "kept.db"));
    InsertRow(*db, "T", {"ID", "TITLE"}, {Variant(5), Variant("t5")});
    EXPECT_EQ(NamesOf(*db, "TITLE"), (std::vector<std::string>{"4 t4", "5 t5"}));
    other->Close();
    db->Close();
}

// Inside an authorizer's scope a write is prepared anew, so that the rules
// see it, though the same write was kept before.
TEST(ZeDbsServer, WritesUnderAnAuthorizerArePreparedAnewOnSqlite) {
    const test::TempDir dir;
    const ComPtr<IZeDb> db = OpenWithTableT(dir, "checked.db");
    InsertRow(*db, "T", {"ID", "NAME"}, {Variant(1), Variant("kept")});
    {
        TSqliteStatementRules rules;
        rules.IsProtectedTable = [](std::string_view table) { return table == "T"; };
        const TSqliteAuthorizerScope scope(*db, std::move(rules));
        EXPECT_THROW(InsertRow(*db, "T", {"ID", "NAME"}, {Variant(2), Variant("refused")}), EZeDbException);
        EXPECT_EQ(scope.LastDenial(), TSqliteDenial::SystemChange);
    }
    InsertRow(*db, "T", {"ID", "NAME"}, {Variant(3), Variant("again")});
    EXPECT_EQ(NamesOf(*db, "NAME"), (std::vector<std::string>{"1 kept", "3 again"}));
    db->Close();
}

// A read check that fails refuses the statement that asked it, and the next
// statement asks it again: a failure is never kept as a leave to read.
TEST(ZeDbsServer, AFailedReadCheckIsAskedAgainOnSqlite) {
    const test::TempDir dir;
    const ComPtr<IZeDb> db = OpenWithTableT(dir, "read.db");
    InsertRow(*db, "T", {"ID", "NAME"}, {Variant(1), Variant("kept")});
    {
        TSqliteStatementRules rules;
        bool failed = false;
        rules.ReadRefusal = [&failed](std::string_view) -> std::string {
            if (!std::exchange(failed, true)) throw std::runtime_error("the rights could not be read");
            return "no view";
        };
        const TSqliteAuthorizerScope scope(*db, std::move(rules));
        for (const char* attempt : {"first", "second"}) {
            SCOPED_TRACE(attempt);
            EXPECT_THROW(NamesOf(*db, "NAME"), EZeDbException);
        }
    }
    db->Close();
}

// Transactions begin and commit on statements kept from the first one.
TEST(ZeDbsServer, RepeatedTransactionsOnSqlite) {
    const test::TempDir dir;
    const ComPtr<IZeDb> db = OpenWithTableT(dir, "txn.db");
    for (int32_t id : {1, 2, 3}) {
        db->BeginTransaction();
        InsertRow(*db, "T", {"ID", "NAME"}, {Variant(id), Variant("n")});
        if (id == 2)
            db->Rollback();
        else
            db->Commit();
        EXPECT_FALSE(db->GetInTransaction());
    }
    EXPECT_EQ(NamesOf(*db, "NAME"), (std::vector<std::string>{"1 n", "3 n"}));
    db->Close();
}

} // namespace
} // namespace korvo
