// The Paradox database objects on a temporary folder: the statements the
// driver sends, reads beside writes, key seeks, tables that come and go,
// key violations and the windows-1251 order.
#include "db/bde/DbTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "base/LogFiles.h"
#include "platform/CodePages.h"
#include "platform/paradox/ParadoxFixtures.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::bde {
namespace {

using ::korvo::test::MessageOf;
using ::testing::HasSubstr;

// Each test gets a new session and a connected Paradox database over a new temporary folder.
// Tables and queries reach the database by session name and database name, not by pointer. The
// members are destroyed in reverse order, so the database goes first, then the session, and the
// folder last, after the objects that use its files.
class BdeTablesTest : public ::testing::Test {
protected:
    BdeTablesTest() : session_("BdeTablesTestSession") {
        db_.SetSessionName(session_.SessionName());
        db_.SetDatabaseName("BdeTablesTestDb");
        db_.SetLoginPrompt(false);
        db_.SetDriverName("STANDARD");
        db_.Params().Add("PATH=" + dir_.Path().string());
        // In the BDE, local Paradox tables accept transactions at this isolation level alone; the
        // rollback test below starts them on this connection.
        db_.SetTransIsolation(tiDirtyRead);
        db_.SetConnected(true);
    }

    // Sets up the object without creating or opening a table: the caller decides whether to
    // create, open, rename or delete. The session and database names say which folder the table
    // name belongs to, so they must be set before the table is used.
    std::unique_ptr<TTable> NewTable(const std::string& name) {
        auto table = std::make_unique<TTable>();
        table->SetSessionName(session_.SessionName());
        table->SetDatabaseName(db_.DatabaseName());
        table->SetTableName(name);
        table->SetTableType(ttParadox);
        table->SetCacheBlobs(false);
        return table;
    }

    std::unique_ptr<TQuery> NewQuery(const std::string& sql) {
        auto query = std::make_unique<TQuery>();
        query->SetSessionName(session_.SessionName());
        query->SetDatabaseName(db_.DatabaseName());
        query->SetRequestLive(true);
        query->SetUniDirectional(true);
        query->SetCacheBlobs(false);
        // ParamCheck has to be on before the text is set: setting the SQL then creates a parameter
        // for each :NAME in it, and Exec and Column rely on those entries when they call Items.
        query->SetParamCheck(true);
        query->SetSQL(sql);
        return query;
    }

    // Runs a statement with its parameters in order; the rows affected.
    int Exec(const std::string& sql, const std::vector<Variant>& values = {}) {
        auto query = NewQuery(sql);
        for (size_t i = 0; i < values.size(); ++i) {
            TParam& param = query->Params().Items(int(i));
            param.SetParamType(ptInput);
            param.SetValue(values[i]);
        }
        query->ExecSQL();
        return query->RowsAffected();
    }

    // The first column of every row, as text.
    std::vector<std::string> Column(const std::string& sql, const std::vector<Variant>& values = {}) {
        auto query = NewQuery(sql);
        for (size_t i = 0; i < values.size(); ++i)
            query->Params().Items(int(i)).SetValue(values[i]);
        query->Open();
        std::vector<std::string> out;
        for (; !query->Eof(); query->Next())
            out.push_back(query->Fields(0).AsString());
        return out;
    }

    // ID (key), NAME, BORN, DATA, PARENT, FLAG.
    void CreateObjects(const std::string& name) {
        // ID is required and its index has an empty name, which is how the primary key is marked.
        // The 10 of DATA is the part of a blob kept in the record itself; tests write both shorter
        // and longer values.
        auto table = NewTable(name);
        table->FieldDefs().Add("ID", ftInteger, 0, true);
        table->FieldDefs().Add("NAME", ftString, 40);
        table->FieldDefs().Add("BORN", ftDate);
        table->FieldDefs().Add("DATA", ftBlob, 10);
        table->FieldDefs().Add("PARENT", ftInteger);
        table->FieldDefs().Add("FLAG", ftBoolean);
        table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table->CreateTable();
    }

    test::TempDir dir_;
    TSession session_;
    TDatabase db_;
};

// The bytes rise by 7 and wrap at 256: size 4 and seed 1 give 1, 8, 15, 22. As 7 and 256 share no
// factor, a value repeats after 256 bytes and not sooner, so shifted or mixed up pieces show in a
// comparison.
Variant BytesOf(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return Variant::CreateByteArray(bytes);
}

TEST_F(BdeTablesTest, RunsTheStatementsTheDriverSends) {
    CreateObjects("OBJ");
    const std::string insert =
        "INSERT INTO \"OBJ\" ( \"OBJ\".\"ID\",\"OBJ\".\"NAME\",\"OBJ\".\"BORN\",\"OBJ\".\"DATA\",\"OBJ\".\"PARENT\") "
        "VALUES (:PARAM0,:PARAM1,:PARAM2,:PARAM3,:PARAM4)";
    const TDateTime born = 45000.0; // 2023-03-15
    // The three inserts leave FLAG out, so it stays null; later conditions depend on that. The
    // blobs of 100 and 5 bytes lie on both sides of the 10 bytes a record keeps.
    EXPECT_EQ(Exec(insert, {int32_t(1), "first", Variant::FromDate(born), BytesOf(100, 1), Variant::Null()}), 1);
    EXPECT_EQ(Exec(insert, {int32_t(2), "second", Variant::FromDate(born + 1), BytesOf(5, 2), int32_t(1)}), 1);
    EXPECT_EQ(Exec(insert, {int32_t(3), "third", Variant::Null(), Variant::Null(), int32_t(1)}), 1);

    EXPECT_EQ(Column("SELECT MAX(ID) FROM \"OBJ\""), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"OBJ\""), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("SELECT ID FROM \"OBJ\" WHERE ID IN (1, 3) ORDER BY ID DESC"),
              (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(Column("SELECT ID FROM \"OBJ\" WHERE PARENT IS NULL"), std::vector<std::string>{"1"});
    EXPECT_EQ(Column("SELECT DISTINCT PARENT FROM \"OBJ\" WHERE PARENT IS NOT NULL"), std::vector<std::string>{"1"});

    // The generic update (lower case, qualified SET names) and delete.
    EXPECT_EQ(Exec("update \"OBJ\" set \"OBJ\".\"NAME\"=:PARAM0,\"OBJ\".\"FLAG\"=:PARAM1 where (\"OBJ\".\"ID\"=:PARAM2)",
                   {"renamed", true, int32_t(2)}),
              1);
    EXPECT_EQ(Column("SELECT NAME FROM \"OBJ\" WHERE FLAG = True"), std::vector<std::string>{"renamed"});
    // A comparison with null is not true, so FLAG = False alone would find nothing here; rows 1
    // and 3 come from the IS NULL part.
    EXPECT_EQ(Column("SELECT ID FROM \"OBJ\" WHERE \"FLAG\" = False OR FLAG IS NULL ORDER BY ID"),
              (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Exec("DELETE FROM \"OBJ\" WHERE (\"OBJ\".\"ID\"=:PARAM0)", {int32_t(3)}), 1);
    EXPECT_EQ(Exec("DELETE FROM \"OBJ\" WHERE (\"OBJ\".\"ID\"=:PARAM0)", {int32_t(3)}), 0);

    // Field types of plain columns are the table's; dates and blobs come back.
    auto query = NewQuery("SELECT ID, NAME, BORN, DATA, PARENT, FLAG, ID + 0.5 AS HALF FROM \"OBJ\" WHERE ID = :PARAM0");
    query->Params().ParamByName("PARAM0").SetDataType(ftInteger);
    query->Params().ParamByName("PARAM0").SetValue(int32_t(1));
    query->Open();
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldByName("ID").DataType(), ftInteger);
    EXPECT_EQ(query->FieldByName("NAME").DataType(), ftString);
    EXPECT_EQ(query->FieldByName("NAME").Size(), 40);
    EXPECT_EQ(query->FieldByName("BORN").DataType(), ftDate);
    EXPECT_EQ(query->FieldByName("DATA").DataType(), ftBlob);
    EXPECT_EQ(query->FieldByName("FLAG").DataType(), ftBoolean);
    // A computed column has no field in the table to take its type from; ID + 0.5 comes out as a
    // float, 1.5 for row 1.
    EXPECT_EQ(query->FieldByName("HALF").DataType(), ftFloat);
    EXPECT_EQ(query->FieldByName("NAME").AsString(), "first");
    EXPECT_DOUBLE_EQ(query->FieldByName("BORN").AsDateTime(), born);
    EXPECT_TRUE(query->FieldByName("PARENT").IsNull());
    EXPECT_DOUBLE_EQ(query->FieldByName("HALF").AsFloat(), 1.5);
    const auto stream = query->CreateBlobStream(query->FieldByName("DATA"));
    const Variant blob = BytesOf(100, 1);
    const auto expected = blob.Bytes();
    // The size is settled first because std::equal below reads as many bytes from the stream's
    // memory as expected has.
    ASSERT_EQ(stream->Size(), 100);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream->Memory()));
    EXPECT_EQ(query->FieldByName("DATA").DataSize(), 100);
    query->Next();
    EXPECT_TRUE(query->Eof());
    query->Close();

    // A join of two tables.
    auto links = NewTable("LINKS");
    links->FieldDefs().Add("ID", ftInteger, 0, true);
    links->FieldDefs().Add("OBJ_ID", ftInteger);
    links->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    links->CreateTable();
    // The links point at the objects in reverse, 10 to 2 and 11 to 1, so ordering by l.ID must
    // give renamed before first. Rows returned in the order of OBJ would fail.
    Exec("INSERT INTO \"LINKS\" (\"LINKS\".\"ID\", \"LINKS\".\"OBJ_ID\") VALUES (:PARAM0, :PARAM1)", {int32_t(10), int32_t(2)});
    Exec("INSERT INTO \"LINKS\" (\"LINKS\".\"ID\", \"LINKS\".\"OBJ_ID\") VALUES (:PARAM0, :PARAM1)", {int32_t(11), int32_t(1)});
    EXPECT_EQ(Column("SELECT o.NAME FROM \"LINKS\" l JOIN \"OBJ\" o ON o.ID = l.OBJ_ID ORDER BY l.ID"),
              (std::vector<std::string>{"renamed", "first"}));
}

TEST_F(BdeTablesTest, ReadsBesideOtherQueriesAndWrites) {
    CreateObjects("T");
    {
        auto table = NewTable("T");
        table->Open();
        for (int32_t id = 1; id <= 1000; ++id) {
            table->Append();
            table->FieldByName("ID").SetAsInteger(id);
            table->FieldByName("NAME").SetAsString("n" + std::to_string(id));
            table->Post();
        }
    }
    auto first = NewQuery("SELECT ID, NAME FROM \"T\"");
    first->Open();
    std::vector<std::string> seen;
    // Ten rows are read and the cursor is left on the eleventh, so the statements below run while
    // this query is in the middle of the table.
    for (int i = 0; i < 10; ++i, first->Next())
        seen.push_back(first->Fields(1).AsString());

    // A second query on the same table while the first is open.
    EXPECT_EQ(Column("SELECT ID FROM \"T\" WHERE ID >= :PARAM0", {int32_t(500)}).size(), 501u);
    // A third one changes a row ahead of the first and adds one at the end.
    EXPECT_EQ(Exec("UPDATE \"T\" SET NAME = :PARAM0 WHERE ID = :PARAM1", {"changed", int32_t(800)}), 1);
    EXPECT_EQ(Exec("INSERT INTO \"T\" (ID, NAME) VALUES (:PARAM0, :PARAM1)", {int32_t(5000), "last"}), 1);

    for (; !first->Eof(); first->Next())
        seen.push_back(first->Fields(1).AsString());
    // An open query sees changes ahead of it rather than a snapshot: 1000 rows plus the inserted
    // one. Up to 999, position i holds the ID i + 1, so n11 at 10 shows that the cursor kept its
    // place, and the update of 800 shows at 799.
    ASSERT_EQ(seen.size(), 1001u);
    EXPECT_EQ(seen[0], "n1");
    EXPECT_EQ(seen[10], "n11");
    EXPECT_EQ(seen[799], "changed");
    EXPECT_EQ(seen[1000], "last");
}

// A Paradox long is stored high byte first with the sign bit turned over, so that comparing bytes
// gives the order of the numbers: 1 becomes 80 00 00 01 and -1 becomes 7F FF FF FF.
std::string BdeLongBytes(int32_t value) {
    const uint32_t u = uint32_t(value) ^ 0x80000000u;
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

TEST_F(BdeTablesTest, KeyLookupReadsOneDataBlock) {
    std::vector<std::string> records;
    records.reserve(100000);
    // IDs are written in ascending order because a seek by key relies on sorted records; VAL is
    // three times ID, so a hit on the wrong row shows in the result.
    for (int32_t id = 1; id <= 100000; ++id)
        records.push_back(BdeLongBytes(id) + BdeLongBytes(id * 3));
    test::WriteFileBytes(dir_.Path() / "BIG.DB",
                         test::pdox::HandTable({{0x04, 4, "ID"}, {0x04, 4, "VAL"}}, 1, records, 200, 2));
    // A second handle on the same file, kept for its counter. The counts below match only if the
    // query's reads reach this object too, so Open has to share the file object of a table.
    const auto engine = paradox::TParadoxTableFile::Open(dir_.Path().string(), "BIG", false);

    auto query = NewQuery("SELECT VAL FROM \"BIG\" WHERE ID = :PARAM0");
    query->Params().Items(0).SetDataType(ftInteger);
    query->Prepare();
    for (const int32_t id : {77777, 1, 100000}) {
        query->Params().Items(0).SetValue(id);
        const uint64_t before = engine->DataBlockReads();
        query->Open();
        ASSERT_FALSE(query->Eof());
        EXPECT_EQ(query->Fields(0).AsInteger(), id * 3);
        query->Next();
        EXPECT_TRUE(query->Eof());
        query->Close();
        // Exactly one block per lookup: the index leads straight to it, and the Next that finds
        // the end must not fetch another. Keys from the middle, the start and the end are tried.
        EXPECT_EQ(engine->DataBlockReads() - before, 1u) << id;
    }
    // A range reads only the blocks it covers.
    const uint64_t before = engine->DataBlockReads();
    EXPECT_EQ(Column("SELECT ID FROM \"BIG\" WHERE ID > 50000 AND ID <= 50400").size(), 400u);
    // The rows run from 50001 to 50400. The bound is an upper limit, not an exact count, because
    // the range may begin and end inside a block.
    EXPECT_LE(engine->DataBlockReads() - before, 4u);
}

TEST_F(BdeTablesTest, TablesCreatedRenamedAndDeletedAreSeenByTheNextStatement) {
    const std::string select = "SELECT COUNT(*) FROM \"PLACES\"";
    // Asked before the table exists, this also makes sure that the failure is not remembered: the
    // same statement has to work once PLACES is created.
    const std::string missing = MessageOf<Exception>([&] { Column(select); });
    EXPECT_THAT(missing, HasSubstr("PLACES"));
    EXPECT_THAT(missing, HasSubstr(select));

    CreateObjects("PLACES");
    auto other = NewQuery("INSERT INTO \"PLACES\" (ID) VALUES (:PARAM0)");
    other->Params().Items(0).SetValue(int32_t(1));
    other->ExecSQL();
    EXPECT_EQ(Column(select), std::vector<std::string>{"1"});
    TStringList names;
    session_.GetTableNames(db_.DatabaseName(), "", false, false, names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Strings(0), "PLACES");

    auto table = NewTable("PLACES");
    // The object follows the new name: DeleteTable on it further down removes SITES, not the
    // PLACES created in between.
    table->RenameTable("SITES");
    EXPECT_THAT(MessageOf<Exception>([&] { Column(select); }), HasSubstr("PLACES"));
    EXPECT_EQ(Column("SELECT ID FROM \"SITES\""), std::vector<std::string>{"1"});
    // With the third argument true the names carry the file extension. The list is replaced and
    // not extended, as the count is still 1.
    session_.GetTableNames(db_.DatabaseName(), "", true, false, names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Strings(0), "SITES.DB");

    // A table created again under an old name with another structure.
    auto places = NewTable("PLACES");
    // CODE did not exist in the former PLACES. A structure remembered under the name would make
    // the insert below fail on an unknown field.
    places->FieldDefs().Add("CODE", ftString, 8, true);
    places->IndexDefs().Add("", "CODE", ixPrimary);
    places->CreateTable();
    EXPECT_EQ(Exec("INSERT INTO \"PLACES\" (CODE) VALUES ('A1')"), 1);
    EXPECT_EQ(Column("SELECT CODE FROM \"PLACES\""), std::vector<std::string>{"A1"});

    table->DeleteTable();
    places->DeleteTable();
    EXPECT_THAT(MessageOf<Exception>([&] { Column("SELECT * FROM \"SITES\""); }), HasSubstr("SITES"));
    session_.GetTableNames(db_.DatabaseName(), "", false, false, names);
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(BdeTablesTest, DuplicateKeyIsAKeyViolationAndLeavesTheTable) {
    CreateObjects("OBJ");
    Exec("INSERT INTO \"OBJ\" (ID, NAME) VALUES (:PARAM0, :PARAM1)", {int32_t(1), "one"});
    const std::string message =
        MessageOf<Exception>([&] { Exec("INSERT INTO \"OBJ\" (ID, NAME) VALUES (:PARAM0, :PARAM1)", {int32_t(1), "two"}); });
    EXPECT_THAT(message, HasSubstr("Key violation"));
    EXPECT_THAT(message, HasSubstr("INSERT INTO"));
    EXPECT_EQ(Column("SELECT NAME FROM \"OBJ\""), std::vector<std::string>{"one"});
    // Moving a row onto another's key fails the same way.
    Exec("INSERT INTO \"OBJ\" (ID, NAME) VALUES (2, 'two')");
    EXPECT_THAT(MessageOf<Exception>([&] { Exec("UPDATE \"OBJ\" SET ID = 1 WHERE ID = 2"); }), HasSubstr("Key violation"));
    // The refused update must leave both rows under their old keys: removing row 2 before the
    // check on key 1 would lose it.
    EXPECT_EQ(Column("SELECT ID FROM \"OBJ\" ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(BdeTablesTest, CyrillicTextFollowsTheWindows1251Order) {
    auto table = NewTable("WORDS");
    table->FieldDefs().Add("WORD", ftString, 20, true);
    table->FieldDefs().Add("N", ftInteger);
    table->IndexDefs().Add("", "WORD", ixPrimary);
    table->CreateTable();
    // The letters ё and Ё lie outside the run of the other Cyrillic letters in windows-1251, and
    // capitals come in a block before small ones, so comparing raw bytes would put these words out
    // of alphabetical order.
    std::vector<std::string> words{"ёж", "Яблоко", "арбуз", "Ель", "берёза", "Берег", "ель", "яма", "Ёлка", "zebra"};
    // N keeps the position in the list before sorting, which is why берёза is looked up as 4 at
    // the end.
    for (size_t i = 0; i < words.size(); ++i)
        Exec("INSERT INTO \"WORDS\" (WORD, N) VALUES (:PARAM0, :PARAM1)", {words[i], int32_t(i)});
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
    // Key order (a plain walk) and ORDER BY agree.
    EXPECT_EQ(Column("SELECT WORD FROM \"WORDS\""), words);
    EXPECT_EQ(Column("SELECT WORD FROM \"WORDS\" ORDER BY WORD"), words);
    std::vector<std::string> above;
    std::copy_if(words.begin(), words.end(), std::back_inserter(above),
                 [](const std::string& w) { return AnsiCompareStr(w, "Берег") > 0; });
    EXPECT_EQ(Column("SELECT WORD FROM \"WORDS\" WHERE WORD > :PARAM0", {"Берег"}), above);
    EXPECT_EQ(Column("SELECT N FROM \"WORDS\" WHERE WORD = :PARAM0", {"берёза"}), std::vector<std::string>{"4"});
}

TEST_F(BdeTablesTest, BadStatementsRaiseBeforeRunning) {
    CreateObjects("OBJ");
    const std::string bad = "SELEC ID FROM \"OBJ\"";
    const std::string message = MessageOf<Exception>([&] { Column(bad); });
    EXPECT_THAT(message, HasSubstr("syntax error"));
    EXPECT_THAT(message, HasSubstr(bad));

    // Parameters the statement does not have: nothing runs.
    auto query = NewQuery("INSERT INTO \"OBJ\" (ID) VALUES (7)");
    // The text has no placeholders, so this added parameter is one too many. The mismatch must be
    // found before the insert, as the count of 0 confirms.
    query->Params().Add("PARAM0").SetValue(int32_t(1));
    EXPECT_THAT(MessageOf<Exception>([&] { query->ExecSQL(); }), HasSubstr("parameters"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"OBJ\""), std::vector<std::string>{"0"});
    auto unbound = NewQuery("INSERT INTO \"OBJ\" (ID) VALUES (:PARAM0)");
    EXPECT_THAT(MessageOf<Exception>([&] { unbound->ExecSQL(); }), HasSubstr("PARAM0"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"OBJ\""), std::vector<std::string>{"0"});
}

TEST_F(BdeTablesTest, PreparedQueryBindsTheParametersMadeSince) {
    CreateObjects("OBJ");
    auto query = NewQuery("INSERT INTO \"OBJ\" (ID, NAME) VALUES (:ID, :NAME)");
    query->Prepare();
    query->Params().ParamByName("ID").SetValue(int32_t(1));
    query->Params().ParamByName("NAME").SetValue("first");
    query->ExecSQL();
    // The new parameters come in the opposite order to the statement. Binding goes by name at each
    // run, otherwise the text "second" would land in ID.
    query->Params().Clear();
    query->Params().Add("NAME").SetValue("second");
    query->Params().Add("ID").SetValue(int32_t(2));
    query->ExecSQL();
    EXPECT_EQ(Column("SELECT NAME FROM \"OBJ\" ORDER BY ID"), (std::vector<std::string>{"first", "second"}));
    query->Params().Clear();
    // The number of parameters is right and one name is wrong: NAME is missing, so the run fails
    // and names it, and the table keeps its two rows.
    query->Params().Add("ID").SetValue(int32_t(3));
    query->Params().Add("OTHER").SetValue("third");
    EXPECT_THAT(MessageOf<Exception>([&] { query->ExecSQL(); }), HasSubstr("NAME"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"OBJ\""), std::vector<std::string>{"2"});
}

TEST_F(BdeTablesTest, DefinitionsReadBackAndFailedCreationLeavesNoFile) {
    auto table = NewTable("DEFS");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("TITLE", ftString, 30);
    table->FieldDefs().Add("NOTE", ftMemo, 240);
    table->FieldDefs().Add("PRICE", ftCurrency);
    table->FieldDefs().Add("AT", ftDateTime);
    table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    table->IndexDefs().Add("TITLE", "TITLE", 0);
    table->IndexDefs().Add("BYPRICE", "PRICE;AT", ixUnique);
    table->CreateTable();
    EXPECT_TRUE(table->Exists());

    auto read = NewTable("DEFS");
    read->FieldDefs().Update();
    ASSERT_EQ(read->FieldDefs().Count(), 5);
    EXPECT_EQ(read->FieldDefs().Items(1).DataType, ftString);
    EXPECT_EQ(read->FieldDefs().Items(1).Size, 30);
    EXPECT_EQ(read->FieldDefs().Items(2).DataType, ftMemo);
    EXPECT_EQ(read->FieldDefs().Items(2).Size, 240);
    EXPECT_EQ(read->FieldDefs().Items(3).DataType, ftCurrency);
    EXPECT_EQ(read->FieldDefs().Items(4).DataType, ftDateTime);
    read->IndexDefs().Update();
    ASSERT_EQ(read->IndexDefs().Count(), 3);
    EXPECT_EQ(read->IndexDefs().Items(0).Name, "");
    EXPECT_EQ(read->IndexDefs().Items(0).Options, ixPrimary | ixUnique);
    // The primary index is expected first, but the order of the secondary ones is left open, so
    // they are turned into name=fields texts and sorted before the comparison.
    std::vector<std::string> secondary{read->IndexDefs().Items(1).Name + "=" + read->IndexDefs().Items(1).Fields,
                                       read->IndexDefs().Items(2).Name + "=" + read->IndexDefs().Items(2).Fields};
    std::sort(secondary.begin(), secondary.end());
    EXPECT_EQ(secondary, (std::vector<std::string>{"BYPRICE=PRICE;AT", "TITLE=TITLE"}));

    // A duplicate field name fails and leaves nothing in the folder.
    auto broken = NewTable("BROKEN");
    broken->FieldDefs().Add("ID", ftInteger);
    // The two field names differ in case alone and still count as duplicates.
    broken->FieldDefs().Add("id", ftString, 5);
    EXPECT_THROW(broken->CreateTable(), Exception);
    EXPECT_FALSE(broken->Exists());
    // So does a unique secondary index over duplicate rows' fields of a
    // table whose key does not lead.
    auto unordered = NewTable("UNORDERED");
    // The key is on ID, the second field, while a Paradox key has to begin with the first field of
    // the table; creation is refused before a row is written.
    unordered->FieldDefs().Add("NAME", ftString, 5);
    unordered->FieldDefs().Add("ID", ftInteger);
    unordered->IndexDefs().Add("", "ID", ixPrimary);
    EXPECT_THROW(unordered->CreateTable(), EDatabaseError);
    // DEFS may consist of several files with different extensions, so the stem is compared. A file
    // left by BROKEN or UNORDERED would show up here.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        EXPECT_EQ(entry.path().stem().string(), "DEFS") << entry.path();
}

TEST_F(BdeTablesTest, TablesWithoutKeyAreChangedRowByRow) {
    auto table = NewTable("LOG");
    table->FieldDefs().Add("N", ftInteger);
    table->FieldDefs().Add("TEXT", ftMemo, 20);
    table->CreateTable();
    for (int32_t n = 1; n <= 5; ++n)
        Exec("INSERT INTO \"LOG\" (N, TEXT) VALUES (:PARAM0, :PARAM1)", {n, std::string(n * 10, char('a' + n))});
    // Rows 4 and 5 become 40 and 50. A changed row still meets N >= 4, so the walk must not visit
    // it again, which would turn 40 into 400; there is no key to tell the rows apart.
    EXPECT_EQ(Exec("UPDATE \"LOG\" SET N = N * 10 WHERE N >= 4"), 2);
    EXPECT_EQ(Exec("DELETE FROM \"LOG\" WHERE N = 2"), 1);
    EXPECT_EQ(Column("SELECT N FROM \"LOG\""), (std::vector<std::string>{"1", "3", "40", "50"}));
    // The text for n = 5 is 50 times f, as a + 5 is f. Finding it under the new N shows that the
    // memo stayed with its row.
    EXPECT_EQ(Column("SELECT TEXT FROM \"LOG\" WHERE N = 50"), std::vector<std::string>{std::string(50, 'f')});
}

TEST_F(BdeTablesTest, ConnectingNeedsTheStandardDriverAndAFolder) {
    TDatabase other;
    other.SetSessionName(session_.SessionName());
    other.SetDatabaseName("Other");
    other.SetDriverName("STANDARD");
    other.Params().Add("PATH=" + (dir_ / "missing"));
    EXPECT_THROW(other.SetConnected(true), EDatabaseError);
    EXPECT_FALSE(other.Connected());
    other.Params().Clear();
    other.Params().Add("PATH=" + dir_.Path().string());
    other.SetDriverName("OTHER");
    EXPECT_THROW(other.SetConnected(true), EDatabaseError);
    other.SetDriverName("STANDARD");
    other.SetConnected(true);
    EXPECT_TRUE(other.Connected());
    session_.AddPassword("secret");
    // Closing the session closes the databases under it, both the one made here and that of the
    // fixture.
    session_.Close();
    EXPECT_FALSE(other.Connected());
    EXPECT_FALSE(db_.Connected());
}

// A transaction of the database: what SQL and TTable wrote in two tables
// goes when it is rolled back, stays when it is committed; closing the
// database rolls back.
TEST_F(BdeTablesTest, RollbackPutsBackTheTablesWrittenInTheTransaction) {
    CreateObjects("OBJ");
    CreateObjects("MORE");
    const std::string insert = "INSERT INTO \"OBJ\" (ID, NAME, DATA) VALUES (:PARAM0, :PARAM1, :PARAM2)";
    for (int32_t id = 1; id <= 5; ++id)
        Exec(insert, {id, "object " + std::to_string(id), BytesOf(500, uint8_t(id))});
    const std::vector<std::string> names = Column("SELECT NAME FROM \"OBJ\" ORDER BY ID");

    // Used twice, and the second run works because the rollback took away the first: a row 6 in
    // OBJ or a row 1 in MORE left behind would be a key violation.
    const auto change = [&] {
        db_.StartTransaction();
        EXPECT_TRUE(db_.InTransaction());
        Exec(insert, {int32_t(6), "six", BytesOf(700, 6)});
        Exec("UPDATE \"OBJ\" SET NAME = :PARAM0, DATA = :PARAM1 WHERE ID = :PARAM2", {"renamed", BytesOf(900, 9), int32_t(2)});
        Exec("DELETE FROM \"OBJ\" WHERE ID = :PARAM0", {int32_t(4)});
        auto more = NewTable("MORE");
        more->Open();
        more->Append();
        more->FieldByName("ID").SetAsInteger(1);
        more->FieldByName("NAME").SetAsString("appended");
        more->Post();
        more->Close();
        EXPECT_EQ(Column("SELECT COUNT(*) FROM \"MORE\""), std::vector<std::string>{"1"});
        // Transactions do not nest. The refused second start must leave the first one running,
        // since the test goes on to roll it back or commit it.
        EXPECT_THAT(MessageOf<Exception>([&] { db_.StartTransaction(); }), HasSubstr("already"));
        // A table written in the transaction cannot go away meanwhile.
        EXPECT_THAT(MessageOf<Exception>([&] { NewTable("MORE")->DeleteTable(); }), HasSubstr("transaction"));
    };
    change();
    db_.Rollback();
    EXPECT_FALSE(db_.InTransaction());
    EXPECT_EQ(Column("SELECT NAME FROM \"OBJ\" ORDER BY ID"), names);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"MORE\""), std::vector<std::string>{"0"});
    EXPECT_THAT(MessageOf<Exception>([&] { db_.Commit(); }), HasSubstr("No transaction"));

    change();
    db_.Commit();
    EXPECT_EQ(Column("SELECT NAME FROM \"OBJ\" ORDER BY ID"),
              (std::vector<std::string>{"object 1", "renamed", "object 3", "object 5", "six"}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"MORE\""), std::vector<std::string>{"1"});

    db_.StartTransaction();
    Exec("DELETE FROM \"OBJ\"");
    db_.Close();
    db_.SetConnected(true);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM \"OBJ\""), std::vector<std::string>{"5"});
}

// Short, AutoInc, BCD, Bytes and formatted memo fields are made, written and
// read back; required flags are kept; text longer than an Alpha field and
// blob leaders longer than a record has room for still make a table.
TEST_F(BdeTablesTest, EveryParadoxFieldTypeIsMadeAndWritten) {
    auto table = NewTable("KINDS");
    table->FieldDefs().Add("ID", ftAutoInc, 0, true);
    table->FieldDefs().Add("SMALL", ftSmallint);
    table->FieldDefs().Add("AMOUNT", ftBCD, 2, true);
    table->FieldDefs().Add("RAW", ftBytes, 4);
    table->FieldDefs().Add("RICH", ftFmtMemo, 10);
    table->FieldDefs().Add("PATH", ftString, 300);
    table->FieldDefs().Add("DATA", ftBlob, 250);
    table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    table->CreateTable();

    // Update replaces the definitions asked for above by those read from the created table. The
    // two differ: the text of 300 became a memo, and the blob leader of 250 was cut to 240.
    table->FieldDefs().Update();
    const std::vector<std::tuple<std::string, TFieldType, int, bool>> expected = {
        {"ID", ftAutoInc, 0, true},  {"SMALL", ftSmallint, 0, false}, {"AMOUNT", ftBCD, 2, true},
        {"RAW", ftBytes, 4, false},  {"RICH", ftFmtMemo, 10, false},  {"PATH", ftMemo, 240, false},
        {"DATA", ftBlob, 240, false}};
    ASSERT_EQ(table->FieldDefs().Count(), int(expected.size()));
    for (int i = 0; i < table->FieldDefs().Count(); ++i) {
        const TFieldDef& def = table->FieldDefs().Items(i);
        EXPECT_EQ(std::tuple(def.Name, def.DataType, def.Size, def.Required), expected[size_t(i)]);
    }

    const std::string path(300, 'p');
    // ID is left out and numbered by the table. The amount is given as text with three decimals to
    // a field of two: 12.345 is stored as 12.35.
    EXPECT_EQ(Exec("INSERT INTO \"KINDS\" (SMALL, AMOUNT, RAW, RICH, PATH) VALUES (:PARAM0, :PARAM1, :PARAM2, :PARAM3, :PARAM4)",
                   {int32_t(-7), "12.345", BytesOf(4, 1), BytesOf(50, 2), path}),
              1);
    table->Open();
    table->Append();
    table->FieldByName("AMOUNT").SetAsCurrency(-0.5);
    table->Post();
    // AMOUNT is required, so an insert without it fails and names the field. No row comes of it:
    // the IDs read below are still 1 and 2.
    EXPECT_THAT(MessageOf<Exception>([&] {
                    Exec("INSERT INTO \"KINDS\" (SMALL) VALUES (:PARAM0)", {int32_t(1)});
                }),
                HasSubstr("\"AMOUNT\""));
    table->Close();

    EXPECT_EQ(Column("SELECT ID FROM \"KINDS\" ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Column("SELECT AMOUNT FROM \"KINDS\" WHERE AMOUNT > 0"), std::vector<std::string>{"12.35"});
    EXPECT_EQ(Column("SELECT SMALL FROM \"KINDS\" WHERE ID = 1"), std::vector<std::string>{"-7"});
    EXPECT_EQ(Column("SELECT PATH FROM \"KINDS\" WHERE ID = 1"), std::vector<std::string>{path});
    table->Open();
    EXPECT_EQ(table->FieldByName("AMOUNT").AsCurrency(), 12.35);
    const Variant raw = BytesOf(4, 1);
    EXPECT_EQ(table->FieldByName("RAW").AsBytes(), std::vector<uint8_t>(raw.Bytes().begin(), raw.Bytes().end()));
    EXPECT_EQ(table->FieldByName("RICH").AsBytes().size(), 50u);
    table->Next();
    EXPECT_EQ(table->FieldByName("AMOUNT").AsCurrency(), -0.5);
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
}

// A table a crash left with a change cut short is rolled back when a
// statement first reads it, and the program's error log says so.
TEST_F(BdeTablesTest, ATableRepairedAtOpeningLeavesALineInTheErrorLog) {
    CreateObjects("OBJ");
    Exec("INSERT INTO \"OBJ\" (ID, NAME) VALUES (:PARAM0, :PARAM1)", {int32_t(1), "one"});
    // The database is closed so that the file can be altered from outside and is read afresh after
    // reconnecting.
    db_.Close();
    // The header counting a record the blocks do not hold.
    const std::string path = dir_ / "OBJ.DB";
    std::string bytes = test::ReadFileBytes(path);
    bytes[0x06] = 2;
    test::WriteFileBytes(path, bytes);
    const std::string oldLog = ErrorLog().FileName();
    // The log is shared by the program, so its old file name is put back once the statement has
    // run. It is redirected before connecting so that the repair line lands in the temporary
    // folder.
    ErrorLog().SetFileName(dir_ / "errors.log");
    db_.SetConnected(true);
    const std::vector<std::string> names = Column("SELECT NAME FROM \"OBJ\"");
    ErrorLog().SetFileName(oldLog);
    // The repair goes by what the blocks hold, so the one real row survives.
    EXPECT_EQ(names, std::vector<std::string>{"one"});
    const std::string log = test::ReadFileBytes(dir_ / "errors.log");
    EXPECT_THAT(log, HasSubstr("OBJ.DB"));
    EXPECT_THAT(log, HasSubstr("repaired"));
}

} // namespace
} // namespace korvo::bde
