// The driver base through the scripted driver: thread and open checks,
// detaching on Close, counted transactions, the table-definition cache, the
// SQL texts of the generic insert, update and delete, command checks and the
// execution error text, and the SQL value helpers.
#include "db/ZeDbUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestZeDb.h"
#include "support/MessageOf.h"
#include "platform/DateTime.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TTestDb;

const char* const kOtherThread = "Попытка вызова методов IZeDb из другого потока";
const char* const kClosed = "Ошибка: Операция не может быть выполнена, база данных закрыта";
const char* const kExecFailed = "Ошибка выполнения запроса:\r\n Запрос:";

// The class and message of what f raises; empty when nothing.
struct Failure {
    std::string ClassName;
    std::string Message;
};

Failure FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return {e.ClassName(), e.Message()};
    } catch (const std::exception& e) {
        return {"std::exception", e.what()};
    }
    return {};
}

Failure FailureOnOtherThread(const std::function<void()>& f) {
    Failure failure;
    std::thread thread([&] { failure = FailureOf(f); });
    thread.join();
    return failure;
}

TVariantDynArray Row(std::initializer_list<Variant> values) {
    return TVariantDynArray(values);
}

class ZeDbUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db->Tables["T"] = {{"ID", zdtInteger, -1, true}, {"NAME", zdtString, 50, false}};
        db->Answers["SELECT ID FROM T"] = {{{"ID", zdtInteger, -1, true}}, {Row({1}), Row({2})}};
        db->OpenTest();
    }
    // Cached definitions hold the connection until it closes.
    void TearDown() override { db->Close(); }

    ComPtr<TTestDb> db{new TTestDb};
    IZeDb& zedb = *db;
};

// ---- checks

struct NamedCall {
    const char* Name;
    std::function<void(IZeDb&)> Call;
};

// The methods that check the thread and the open connection.
std::vector<NamedCall> CheckedCalls() {
    const TZeDbDataTypeDynArray noTypes;
    return {
        {"GetInTransaction", [](IZeDb& d) { d.GetInTransaction(); }},
        {"BeginTransaction", [](IZeDb& d) { d.BeginTransaction(); }},
        {"Commit", [](IZeDb& d) { d.Commit(); }},
        {"Rollback", [](IZeDb& d) { d.Rollback(); }},
        {"CreateCommand", [](IZeDb& d) { d.CreateCommand("SELECT 1", nullptr, 0, false); }},
        {"CreateCommandA", [noTypes](IZeDb& d) { d.CreateCommandA("SELECT 1", noTypes, false); }},
        {"ExecSQL", [](IZeDb& d) { d.ExecSQL("SELECT 1", false); }},
        {"InsertRows", [](IZeDb& d) { d.InsertRows("T", {"ID"}, {Row({1})}); }},
        {"UpdateRows",
         [](IZeDb& d) {
             d.UpdateRows("T", {"ID", "NAME"}, 1, {Row({1, "a"})});
         }},
        {"DeleteRows", [](IZeDb& d) { d.DeleteRows("T", {"ID"}, {Row({1})}); }},
        {"GetMetadata", [](IZeDb& d) { d.GetMetadata(zmkLiteralInfo); }},
        {"GetTableDef", [](IZeDb& d) { d.GetTableDef("T"); }},
        {"TableExists", [](IZeDb& d) { d.TableExists("T"); }},
        {"DropTable", [](IZeDb& d) { d.DropTable("T"); }},
    };
}

TEST_F(ZeDbUtilsTest, CheckedMethodsRefuseOtherThreadsAndClosedConnections) {
    for (const NamedCall& c : CheckedCalls()) {
        const Failure failure = FailureOnOtherThread([&] { c.Call(zedb); });
        EXPECT_EQ(failure.ClassName, "Exception") << c.Name;
        EXPECT_EQ(failure.Message, kOtherThread) << c.Name;
    }
    const Failure open = FailureOnOtherThread([&] { db->OpenTest(); });
    EXPECT_EQ(open.Message, kOtherThread);
    EXPECT_TRUE(db->Log.empty());

    db->Close();
    for (const NamedCall& c : CheckedCalls()) {
        const Failure failure = FailureOf([&] { c.Call(zedb); });
        EXPECT_EQ(failure.ClassName, "EZeDbException") << c.Name;
        EXPECT_EQ(failure.Message, kClosed) << c.Name;
    }
}

TEST_F(ZeDbUtilsTest, UncheckedMethodsWorkFromAnyThreadAndWhenClosed) {
    const Failure failure = FailureOnOtherThread([&] {
        EXPECT_TRUE(zedb.GetConnected());
        zedb.ResetTableDef("T");
        std::string schema;
        std::string table;
        zedb.SplitTableName("S.T", schema, table);
        EXPECT_EQ(table, "T");
        EXPECT_EQ(zedb.GetConnectionParams()->GetAsString("File", ""), "base.db");
        EXPECT_EQ(zedb.GetDataTypeInfo(), TZeDbLimits{});
        zedb.Close();
    });
    EXPECT_EQ(failure.Message, "");
    EXPECT_FALSE(zedb.GetConnected());
    zedb.Close(); // closed already: nothing
}

TEST_F(ZeDbUtilsTest, OpenKeepsTheParametersAndClosesOnFailure) {
    ComPtr<TTestDb> fresh(new TTestDb);
    EXPECT_EQ(fresh->GetConnectionParams()->GetText(), "<ConnectionParams/>");
    EXPECT_EQ(fresh->OpenTime(), 0);
    EXPECT_GT(db->OpenTime(), 0);

    // Texts that do not parse (a document without an element among them) change nothing.
    for (const char* text : {"<driver", "<?xml version=\"1.0\"?>"}) {
        EXPECT_FALSE(MessageOf<Exception>([&] { db->Open(text); }).empty());
        EXPECT_TRUE(db->GetConnected()) << text;
    }

    db->OpenFailure = "no such file";
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { db->Open(R"(<driver name="x"><param name="File">b.db</param></driver>)"); }),
              "no such file");
    EXPECT_FALSE(db->GetConnected()) << "closed again after the failure";
    EXPECT_EQ(db->GetConnectionParams()->GetAsString("File", ""), "b.db");
}

TEST_F(ZeDbUtilsTest, OpenKeepsParametersOutsideWindows1251) {
    // Neither the CJK characters nor "ü" have a windows-1251 byte.
    const std::string file = "/data/地図-Müll-карта.db";
    db->Open("<driver name=\"x\"><param name=\"File\">" + file + "</param></driver>");
    EXPECT_EQ(db->GetConnectionParams()->GetAsString("File", ""), file);
}

TEST_F(ZeDbUtilsTest, ObjectsAreDetachedOnCloseAndCheckTheirThread) {
    const ComPtr<IZeDbSQLCommand> command = zedb.CreateCommand("SELECT 1", nullptr, 0, false);
    const ComPtr<IZeDbCursor> cursor = zedb.ExecSQL("SELECT ID FROM T", false);
    const ComPtr<IZeDbTableDef> def = zedb.GetTableDef("T");

    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"Execute", [&] { command->Execute(nullptr, 0); }},
        {"Eof", [&] { cursor->Eof(); }},
        {"GetAsInteger", [&] { cursor->GetAsInteger(0, 0); }},
        {"Next", [&] { cursor->Next(); }},
        {"Close", [&] { cursor->Close(); }},
        {"Refresh", [&] { def->Refresh(); }},
        {"ApplyChanges", [&] { def->ApplyChanges(); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(FailureOnOtherThread(call).Message, kOtherThread) << name;

    db->Close();
    EXPECT_EQ(db->RefCount(), 1) << "every object let go of the connection";
    for (const auto& [name, call] : calls) {
        const Failure failure = FailureOf(call);
        EXPECT_EQ(failure.ClassName, "EZeDbException") << name;
        EXPECT_EQ(failure.Message, kClosed) << name;
    }
    // The copies stay readable without a connection.
    EXPECT_EQ(def->GetFieldCount(), 2);
    def->SetTableName("U");
    EXPECT_EQ(def->GetTableName(), "U");

    db->OpenTest();
    EXPECT_EQ(FailureOf([&] { command->Execute(nullptr, 0); }).Message, kClosed) << "detached for good";
}

// ---- transactions

TEST_F(ZeDbUtilsTest, TransactionLevelsAreCounted) {
    zedb.BeginTransaction();
    zedb.BeginTransaction();
    EXPECT_EQ(db->TransactionLevel(), 2);
    zedb.Commit();
    EXPECT_EQ(db->Log, std::vector<std::string>{"begin"});
    EXPECT_TRUE(zedb.GetInTransaction());
    zedb.Commit();
    EXPECT_EQ(db->Log, (std::vector<std::string>{"begin", "commit"}));
    EXPECT_FALSE(zedb.GetInTransaction());

    zedb.BeginTransaction();
    zedb.BeginTransaction();
    zedb.Rollback();
    EXPECT_EQ(db->TransactionLevel(), 0);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { zedb.Commit(); }), "Datatabase not in transaction mode");
    zedb.Rollback(); // no transaction: nothing
    EXPECT_EQ(db->LogFrom(2), (std::vector<std::string>{"begin", "rollback"}));
}

TEST_F(ZeDbUtilsTest, LevelsThatDisagreeWithTheBackEndAreAnAssertion) {
    zedb.BeginTransaction();
    db->LoseTransaction();
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { zedb.BeginTransaction(); }, [&] { zedb.Commit(); }})
        EXPECT_NE(MessageOf<EAssertionFailed>(call).find("Invalid transaction mode"), std::string::npos);
}

TEST_F(ZeDbUtilsTest, CloseEndsTheLevelsWithTheConnection) {
    zedb.BeginTransaction();
    zedb.Close();
    db->OpenTest();
    zedb.BeginTransaction();
    EXPECT_EQ(db->TransactionLevel(), 1);
    zedb.Commit();
}

TEST_F(ZeDbUtilsTest, EndOfTransactionClosesCursors) {
    for (const bool commit : {true, false}) {
        zedb.BeginTransaction();
        const ComPtr<IZeDbCursor> cursor = zedb.ExecSQL("SELECT ID FROM T", false);
        EXPECT_FALSE(cursor->Eof());
        commit ? zedb.Commit() : zedb.Rollback();
        EXPECT_TRUE(cursor->Eof()) << commit;
    }
}

// ---- table definitions

TEST_F(ZeDbUtilsTest, TableDefsAreCachedByTheUpperCasedTablePart) {
    const ComPtr<IZeDbTableDef> def = zedb.GetTableDef("dbo.T");
    EXPECT_EQ(zedb.GetTableDef("dbo.T"), def);
    EXPECT_EQ(zedb.GetTableDef("t"), def);
    EXPECT_EQ(zedb.GetTableDef("other.t"), def);
    EXPECT_EQ(db->TableDefReads, 1);
    EXPECT_EQ(def->GetFieldCount(), 2);

    zedb.ResetTableDef("x.T");
    const ComPtr<IZeDbTableDef> second = zedb.GetTableDef("T");
    EXPECT_NE(second, def);
    zedb.ResetTableDef("");
    EXPECT_NE(zedb.GetTableDef("T"), second);
    EXPECT_EQ(db->TableDefReads, 3);

    // An empty name: a new empty definition every time, never cached.
    const ComPtr<IZeDbTableDef> empty = zedb.GetTableDef(" ");
    EXPECT_EQ(empty->GetFieldCount(), 0);
    EXPECT_NE(zedb.GetTableDef(" "), empty);
    EXPECT_EQ(db->TableDefReads, 3);
}

TEST_F(ZeDbUtilsTest, EditingADefinitionDropsItFromTheCache) {
    const ComPtr<IZeDbTableDef> def = zedb.GetTableDef("T");
    def->AddField({"EXTRA", zdtInteger, -1, false});
    EXPECT_TRUE(def->IsModified());
    EXPECT_NE(zedb.GetTableDef("T"), def);

    zedb.BeginTransaction();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { def->ApplyChanges(); }), "DDL transactions not supported");
    zedb.Rollback();
    def->ApplyChanges();
    EXPECT_EQ(db->Log.back(), "alter T");
    EXPECT_FALSE(def->IsModified());
    EXPECT_EQ(zedb.GetTableDef("T")->GetFieldCount(), 3);

    const ComPtr<IZeDbTableDef> fresh = zedb.GetTableDef("");
    fresh->SetTableName("NEW");
    fresh->AddField({"A", zdtString, 10, true});
    fresh->ApplyChanges();
    EXPECT_EQ(db->Log.back(), "create NEW");
    EXPECT_EQ(fresh->GetField(0), (TZeDbFieldDef{"A", zdtString, 10, true}));
}

TEST_F(ZeDbUtilsTest, FieldChangesFollowIntoIndexes) {
    const ComPtr<IZeDbTableDef> def = zedb.GetTableDef("T");
    def->AddIndex({"PK", "ID;name", true, true});
    def->AddIndex({"BY_NAME", "NAME", false, false});
    EXPECT_EQ(def->FindIndex("name; id"), 0);
    EXPECT_EQ(def->FindIndex("ID;MISSING"), -1);
    EXPECT_EQ(def->FindIndex(" ; "), -1);

    def->SetField(1, {"TITLE", zdtString, 80, false}, true);
    EXPECT_EQ(def->GetIndex(0).Fields, "ID;TITLE");
    def->DeleteField(1, true);
    EXPECT_EQ(def->GetIndexCount(), 1) << "an index left without fields goes";
    EXPECT_EQ(def->GetIndex(0), (TZeDbIndexDef{"PK", "ID", true, true}));
}

// ---- generic insert, update and delete

struct GoldenCase {
    const char* Name;
    std::function<void(IZeDb&)> Operation;
    std::vector<std::string> Log;
    // The start of the failure's message; "" when the operation succeeds.
    std::string Failure;
};

const std::string kInsert = R"(INSERT INTO "T" ( "T"."ID","T"."NAME") VALUES (?,?))";
const std::string kUpdate = R"(update "T" set "T"."NAME"=? where ("T"."ID"=?))";
const std::string kDelete = R"(DELETE FROM "T" WHERE ("T"."ID"=?))";

TEST_F(ZeDbUtilsTest, GenericStatementsWriteTheirTexts) {
    const GoldenCase cases[] = {
        {"insert one row: no transaction",
         [](IZeDb& d) {
             d.InsertRows("T", {"ID", "NAME"}, {Row({"1", "a"})});
         },
         {"prepare kept " + kInsert, "exec " + kInsert + " [1, 'a']"},
         ""},
        {"insert two rows: own transaction",
         [](IZeDb& d) {
             d.InsertRows("T", {"ID", "NAME"}, {Row({1, "a"}), Row({2, Variant::Null()})});
         },
         {"begin", "prepare kept " + kInsert, "exec " + kInsert + " [1, 'a']",
          "exec " + kInsert + " [2, NULL]", "commit"},
         ""},
        {"insert two rows: the second fails",
         [](IZeDb& d) {
             d.InsertRows("T", {"ID", "NAME"}, {Row({1, "a"}), Row({666, "b"})});
         },
         {"begin", "prepare kept " + kInsert, "exec " + kInsert + " [1, 'a']", "rollback"},
         kExecFailed},
        {"insert two rows in the caller's transaction",
         [](IZeDb& d) {
             d.BeginTransaction();
             d.InsertRows("T", {"ID", "NAME"}, {Row({1, "a"}), Row({2, "b"})});
             d.Commit();
         },
         {"begin", "prepare kept " + kInsert, "exec " + kInsert + " [1, 'a']",
          "exec " + kInsert + " [2, 'b']", "commit"},
         ""},
        {"insert into an unknown column",
         [](IZeDb& d) {
             d.InsertRows("T", {"ID", "X"}, {Row({1, 2})});
         },
         {},
         "Не найдено поле \"X\""},
        {"update with a Null key row",
         [](IZeDb& d) {
             d.UpdateRows("T", {"ID", "NAME"}, 1,
                          {Row({2, "b"}), Row({Variant::Null(), "it's"}), Row({3, "c"})});
         },
         {"begin", R"(prepare UPDATE "T" SET "T"."NAME"=? WHERE "T"."ID" IS NULL)",
          R"(exec UPDATE "T" SET "T"."NAME"=? WHERE "T"."ID" IS NULL ['it's'])", "prepare kept " + kUpdate,
          "exec " + kUpdate + " ['b', 2]", "exec " + kUpdate + " ['c', 3]", "commit"},
         ""},
        {"update by a Null and a literal key",
         [](IZeDb& d) {
             d.UpdateRows("T", {"ID", "NAME", "ID"}, 2, {Row({Variant::Null(), "k", 5})});
         },
         {R"(prepare UPDATE "T" SET "T"."ID"=5 WHERE "T"."ID" IS NULL AND "T"."NAME"='k')",
          R"(exec UPDATE "T" SET "T"."ID"=5 WHERE "T"."ID" IS NULL AND "T"."NAME"='k')"},
         ""},
        {"update every row with one set of values",
         [](IZeDb& d) { d.UpdateRows("T", {"NAME"}, 0, {Row({"z"})}); },
         {R"(prepare kept update "T" set "T"."NAME"=?)", R"(exec update "T" set "T"."NAME"=? ['z'])"},
         ""},
        {"update every row with two sets of values",
         [](IZeDb& d) {
             d.UpdateRows("T", {"NAME"}, 0, {Row({"y"}), Row({"z"})});
         },
         {},
         "Задано несколько наборов значений для обновления всех записей таблицы. (IZeDb.UpdateRecords)"},
        {"update with only key columns", [](IZeDb& d) { d.UpdateRows("T", {"ID"}, 1, {Row({1})}); }, {}, ""},
        {"delete one key row: literals",
         [](IZeDb& d) {
             d.DeleteRows("T", {"ID", "NAME"}, {Row({5, "x"})});
         },
         {R"(prepare DELETE FROM "T" WHERE "T"."ID"=5 AND "T"."NAME"='x')",
          R"(exec DELETE FROM "T" WHERE "T"."ID"=5 AND "T"."NAME"='x')"},
         ""},
        {"delete two key rows: one prepared statement",
         [](IZeDb& d) {
             d.DeleteRows("T", {"ID"}, {Row({5}), Row({6})});
         },
         {"begin", "prepare kept " + kDelete, "exec " + kDelete + " [5]", "exec " + kDelete + " [6]",
          "commit"},
         ""},
        {"delete two key rows, one with Null",
         [](IZeDb& d) {
             d.DeleteRows("T", {"ID"}, {Row({5}), Row({Variant::Null()})});
         },
         {"begin", R"(prepare DELETE FROM "T" WHERE "T"."ID"=5)", R"(exec DELETE FROM "T" WHERE "T"."ID"=5)",
          R"(prepare DELETE FROM "T" WHERE "T"."ID" IS NULL)",
          R"(exec DELETE FROM "T" WHERE "T"."ID" IS NULL)", "commit"},
         ""},
        {"delete without key columns",
         [](IZeDb& d) { d.DeleteRows("s.T", {}, {Row({})}); },
         {R"(prepare DELETE FROM "T")", R"(exec DELETE FROM "T")"},
         ""},
        {"a row of the wrong width",
         [](IZeDb& d) {
             d.InsertRows("T", {"ID", "NAME"}, {Row({1, "a"}), Row({2})});
         },
         {},
         "Число параметров в SQL запросе не соответствует числу переданных параметров"},
        {"a quote in a column name",
         [](IZeDb& d) { d.InsertRows("T", {"ID\" FROM X --"}, {Row({1})}); },
         {},
         "Недопустимое имя в запросе SQL: \"ID\" FROM X --\""},
        {"a bracket in a table name",
         [](IZeDb& d) { d.DeleteRows("[T]", {"ID"}, {Row({1})}); },
         {},
         "Недопустимое имя в запросе SQL: \"[T]\""},
    };
    db->OnExecute = [](const test::TExecutedSql& call) {
        if (!call.Values.empty() && call.Values[0] == Variant(int32_t(666)))
            throw Exception("constraint failed");
    };
    for (const GoldenCase& c : cases) {
        const size_t start = db->Log.size();
        const Failure failure = FailureOf([&] { c.Operation(zedb); });
        EXPECT_EQ(db->LogFrom(start), c.Log) << c.Name;
        EXPECT_EQ(failure.Message.substr(0, c.Failure.size()), c.Failure) << c.Name;
        EXPECT_EQ(failure.Message.empty(), c.Failure.empty()) << c.Name << ": " << failure.Message;
        EXPECT_FALSE(zedb.GetInTransaction()) << c.Name;
    }
}

TEST_F(ZeDbUtilsTest, InsertConvertsValuesToTheColumnTypes) {
    zedb.InsertRows("T", {"ID", "NAME"}, {Row({"7", 8})});
    ASSERT_EQ(db->Executed.size(), 1u);
    EXPECT_EQ(db->Executed[0].Types, (TZeDbDataTypeDynArray{zdtInteger, zdtString}));
    EXPECT_EQ(db->Executed[0].Values, (TVariantDynArray{Variant(int32_t(7)), Variant("8")}));
}

// ---- commands

TEST_F(ZeDbUtilsTest, CommandChecksItsParameters) {
    const TZeDbDataTypeDynArray types{zdtInteger, zdtBinary};
    const ComPtr<IZeDbSQLCommand> command = zedb.CreateCommandA("SELECT ?, ?", types, false);
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1, 2});
    EXPECT_EQ(MessageOf<EZeDbException>([&] { command->ExecuteA({1}); }),
              "Число параметров в SQL запросе не соответствует числу переданных параметров");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { command->ExecuteA({1, Variant()}); }), "Не задан 2 параметр");
    EXPECT_EQ(MessageOf<EZeDbException>([&] {
                  command->ExecuteA({1, "bytes"});
              }),
              "Blob должен передаваться в виде одномерного массива байт, либо быть равным Null");
    EXPECT_TRUE(db->Executed.empty());
    command->ExecuteA({1, bytes});
    command->ExecuteA({Variant::Null(), Variant::Null()});
    EXPECT_EQ(db->Executed.size(), 2u);
    EXPECT_EQ(command->GetRowsAffected(), 1);

    // No types and no values.
    EXPECT_EQ(zedb.CreateCommandA("DELETE FROM T", {}, false)->Execute(nullptr, 0), nullptr);
    const ComPtr<IZeDbCursor> rows = zedb.ExecSQL("SELECT ID FROM T", true);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetAsInteger("ID", 0), 1);
}

TEST_F(ZeDbUtilsTest, PrepareFailureNamesTheStatement) {
    db->OnPrepare = [](const std::string& sql) {
        if (sql == "SELEC 1") throw Exception("near \"SELEC\": syntax error");
    };
    EXPECT_EQ(MessageOf<EZeDbException>([&] { zedb.ExecSQL("SELEC 1", false); }),
              "Запрос \"SELEC 1\". near \"SELEC\": syntax error");
}

TEST_F(ZeDbUtilsTest, ExecutionErrorListsTheParameters) {
    db->OnExecute = [](const test::TExecutedSql&) { throw Exception("disk full"); };
    EXPECT_EQ(MessageOf<EZeDbException>([&] { zedb.ExecSQL("SELECT 1", false); }),
              "Ошибка выполнения запроса:\r\n Запрос:SELECT 1\r\n Ошибка:disk full");
    const TZeDbDataTypeDynArray types{zdtInteger, zdtString};
    EXPECT_EQ(
        MessageOf<EZeDbException>([&] {
            zedb.CreateCommandA("SELECT ?, ?", types, false)->ExecuteA({5, Variant::Null()});
        }),
        "Ошибка выполнения запроса:\r\n Запрос:SELECT ?, ? Параметры:\r\nЦелое число 5\r\nСтрока <<NULL>>"
        "\r\n Ошибка:disk full");
}

TEST(ZeDbExecutionError, EveryTypeRendersItsValue) {
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1, 2, 3});
    const struct {
        TZeDbDataType type;
        Variant value;
        const char* line;
    } cases[] = {
        {zdtBoolean, Variant(true), "Логический true"},
        {zdtBoolean, Variant(int32_t(0)), "Логический false"},
        {zdtInteger, Variant(int32_t(-3)), "Целое число -3"},
        {zdtFloat, Variant(2.5), "Вещественное число 2.5"},
        {zdtCurrency, Variant(Currency::FromRaw(12345)), "Денежная единица 1.2345"},
        {zdtDateTime, Variant::FromDate(EncodeDate(2021, 3, 4) + 0.5), "Дата и время 2021-03-04 12:00:00"},
        {zdtDate, Variant::FromDate(EncodeDate(2021, 3, 4)), "Дата 2021-03-04"},
        {zdtTime, Variant::FromDate(0.25), "Время 06:00:00"},
        {zdtString, Variant("слово"), "Строка слово"},
        {zdtMemo, Variant("длинный"), "Текст <<ТЕКСТ ДЛИНОЙ 7>>"},
        {zdtBinary, bytes, "Двоичные данные <<ДАННЫЕ ДЛИНОЙ 3>>"},
        {zdtPicture, bytes, "РисунокOLE <<НЕ ЗАДАННО>>"},
        {zdtInt64, Variant(int64_t(1) << 40), "Целое большое 1099511627776"},
        {zdtInteger, Variant::Null(), "Целое число <<NULL>>"},
        {zdtMemo, Variant(), "Текст <<EMPTY>>"},
        {zdtBoolean, Variant("not a boolean"), "Логический <<НЕ ЗАДАННО>>"},
        {0x0A00, Variant(int32_t(1)), " <<НЕ ЗАДАННО>>"},
    };
    for (const auto& c : cases) {
        const TZeDbDataType types[] = {c.type};
        const Variant values[] = {c.value};
        EXPECT_EQ(FormatExecutionError("Q", types, values, "E"),
                  std::string("Ошибка выполнения запроса:\r\n Запрос:Q Параметры:\r\n") + c.line +
                      "\r\n Ошибка:E")
            << c.line;
    }
}

// ---- SQL helpers

TEST(ZeDbSqlValues, LiteralsAndParameters) {
    const struct {
        Variant value;
        TZeDbDataType type;
        const char* sql;
        TZeDbDataType paramType; // zdtNone: no parameter
    } cases[] = {
        {Variant("abc"), zdtString, "'abc'", zdtNone},
        {Variant("abc"), zdtNone, "'abc'", zdtNone},
        {Variant("1234567890123456789"), zdtString, "'1234567890123456789'", zdtNone},
        {Variant("12345678901234567890"), zdtString, "?", zdtString},
        {Variant("it's"), zdtString, "?", zdtString},
        {Variant("say \"hi\""), zdtString, "?", zdtString},
        {Variant("a\tb"), zdtString, "?", zdtString},
        {Variant("ёжик"), zdtString, "'ёжик'", zdtNone},
        {Variant("abc"), zdtMemo, "?", zdtMemo},
        {Variant("12"), zdtInteger, "12", zdtNone},
        {Variant(int32_t(-7)), zdtNone, "-7", zdtNone},
        {Variant(int16_t(3)), zdtNone, "3", zdtNone},
        {Variant(2.5), zdtNone, "?", zdtFloat},
        {Variant(int64_t(5)), zdtNone, "?", zdtInt64},
        {Variant::Null(), zdtInteger, "NULL", zdtNone},
    };
    for (const auto& c : cases) {
        std::string sql = "=";
        TZeDbDataTypeDynArray types;
        TVariantDynArray values;
        FormatSqlValue(c.value, c.type, sql, types, values);
        EXPECT_EQ(sql, std::string("=") + c.sql) << c.sql;
        if (c.paramType == zdtNone) {
            EXPECT_TRUE(types.empty() && values.empty()) << c.sql;
        } else {
            EXPECT_EQ(types, TZeDbDataTypeDynArray{c.paramType}) << c.sql;
            EXPECT_EQ(values, TVariantDynArray{c.value}) << c.sql;
        }
    }
}

TEST(ZeDbSqlValues, IntegerColumnRefusesOtherText) {
    for (const char* text : {"12x", "1; DROP TABLE T", ""}) {
        std::string sql;
        TZeDbDataTypeDynArray types;
        TVariantDynArray values;
        const Failure failure =
            FailureOf([&] { FormatSqlValue(Variant(text), zdtInteger, sql, types, values); });
        EXPECT_EQ(failure.ClassName, "Exception");
        EXPECT_EQ(failure.Message, std::string("Невозможно преобразовать \"") + text + "\" к целому числу");
        EXPECT_EQ(sql, "");
    }
}

TEST(ZeDbSqlValues, PlaceholdersOutsideQuotes) {
    EXPECT_EQ(
        FormatSqlPlaceholders(R"(select ?, '?', "a?b", :x from t where a=? and b=':')", "?:", {"$1", "@"}),
        R"(select $1, '?', "a?b", @x from t where a=$1 and b=':')");
    EXPECT_EQ(FormatSqlPlaceholders("'it''s ?' ?", "?", {"@p"}), "'it''s ?' @p");
    EXPECT_EQ(FormatSqlPlaceholders("select 1", "", {}), "select 1");
    EXPECT_NE(
        MessageOf<EAssertionFailed>([] { FormatSqlPlaceholders("?", "?", {}); }).find("Invalid parametrs"),
        std::string::npos);
}

TEST(ZeDbSqlValues, SqlNames) {
    for (const char* good : {"T", "имя таблицы", "A_B.C"})
        EXPECT_NO_THROW(CheckSqlName(good)) << good;
    for (const char* bad : {"", "a\"b", "a'b", "a`b", "[a]", "a\nb", "a\x7f"})
        EXPECT_EQ(MessageOf<EZeDbException>([&] { CheckSqlName(bad); }),
                  std::string("Недопустимое имя в запросе SQL: \"") + bad + "\"");
}

TEST(ZeDbSqlValues, OnlyASelectReadsByItsText) {
    const std::pair<const char*, bool> cases[] = {
        {"SELECT A FROM T", true},
        {"  ( select a from t) union select b from u", true},
        {"select*from t", true},
        {"", true},
        {"INSERT INTO T VALUES (1)", false},
        {"WITH X AS (SELECT 1) DELETE FROM T", false},
        {"-- a remark\nSELECT 1", false},
        {"SELECTED", false},
        {"EXEC DoIt", false},
    };
    for (const auto& [sql, reads] : cases)
        EXPECT_EQ(SqlTextOnlySelects(sql), reads) << sql;
}

} // namespace
} // namespace korvo
