// The attribute-data server over real SQLite files in a temporary folder:
// requests as marshalled bytes, the SQL its builder writes, the cache, the
// change notifications and the refusals that keep clients off the system
// tables.
#include "db/SemDataServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "db/ZeDbManagers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/SysUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TempDir;

// Keeps the chunks an answer was written in.
class TSemAnswerChunks final : public TInterfacedObject, public IResponseWriter {
public:
    // Both bases declare the reference-counting methods, so the class has to settle on one
    // implementation; the calls go to the counter in TInterfacedObject.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override { return false; }
    // Each write is kept as a chunk of its own. Chunks therefore stays empty until something is
    // sent, which lets a test tell a refusal that sent nothing from one that broke off part way.
    void Write(std::span<const uint8_t> data) override { Chunks.emplace_back(data.begin(), data.end()); }

    // The chunks joined.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes;
        for (const auto& chunk : Chunks)
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return bytes;
    }

    std::vector<std::vector<uint8_t>> Chunks;

protected:
    // With a protected destructor the object can't live on the stack or be deleted by hand. Tests
    // make it with new and hold it in a ComPtr, whose last release ends it.
    ~TSemAnswerChunks() override = default;
};

// One call of the server's notification callback. SetUp fills it by position, in the order code,
// id, changes, sender, table, so reordering these fields must go together with the push_back
// there.
struct TSemNotification {
    int32_t Code;
    std::string SemTableID;
    TDbTableChangeArray Changes;
    uint32_t Sender;
    std::string Table;
};

// A request: its code, then what the caller writes.
TStrMarshal SemRequest(uint8_t code) {
    // The string form chosen here has to match the one the answers are read with, so the tests
    // pass MarshalAnsiStrings to their TStrUnmarshal as well.
    TStrMarshal m(MarshalAnsiStrings);
    m.WriteByte(code);
    return m;
}

// Works with two connections to one SQLite file. The server opens its own from connectionText,
// while db goes straight to the file, past the server's checks, cache and notifications. Tests use
// db to prepare data behind the server's back and to see what really reached the file.
class SemDataServer : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "attributes.db";
        connectionText = R"(<driver name="SQLite"><param name="file">)" + file + "</param></driver>";
        db = CreateSQLiteZeDB();
        db->Open(connectionText);
        // NOTE is the large-value column that the marker tests rely on. Row a has a value in each
        // column, b has a NULL note, and c has nothing but its ID, so NULL handling shows up
        // without extra data.
        Exec("CREATE TABLE PARCELS (ID VARCHAR(12), NAME VARCHAR(40), AREA INTEGER, NOTE TEXT)");
        Exec("INSERT INTO PARCELS VALUES ('a', 'North', 10, 'long text')");
        Exec("INSERT INTO PARCELS VALUES ('b', 'South', 20, NULL)");
        Exec("INSERT INTO PARCELS VALUES ('c', NULL, NULL, NULL)");
        // A table the server treats as its own: clients may not change it, and USERPASSWORD may be
        // read through the server by administrators only. The tests look for the values 'admin'
        // and 'digest' to see whether a refusal held.
        Exec("CREATE TABLE KORVO_USERS (ID VARCHAR(12), USERNAME VARCHAR(40), USERPASSWORD VARCHAR(64))");
        Exec("INSERT INTO KORVO_USERS VALUES ('1', 'admin', 'digest')");
        // The callbacks, in order: record a notification, make a new id (SIM1, SIM2 and so on),
        // and list the objects of a layer. Layer L1 has the objects in layerObjects; any other
        // layer name gives an empty list.
        server = new TSemDataServer(
            &coordinator,
            [this](int32_t code, const std::string& id, const TDbTableChangeArray& changes, uint32_t sender,
                   const std::string& table) {
                notifications.push_back({code, id, changes, sender, table});
            },
            [this] { return "SIM" + std::to_string(++generated); },
            [this](const std::string& layer) { return layer == "L1" ? layerObjects : TStringDynArray{}; });
        server->SetConnectionText(connectionText);
    }

    // Runs on the fixture's own connection, so the statement is neither refused nor announced, and
    // a copy in the server's cache doesn't learn of it.
    void Exec(const std::string& sql) { db->ExecSQL(sql, false); }

    // Reads the first column of the first row. A NULL comes back as "<null>" and a missing row as
    // "<no row>", so a failed comparison tells the two apart.
    std::string Scalar(const std::string& sql) {
        const ComPtr<IZeDbCursor> cursor = db->ExecSQL(sql, false);
        return cursor && !cursor->Eof() ? cursor->GetAsString(0, "<null>") : "<no row>";
    }

    // Sends the request and answers the bytes of the answer.
    std::vector<uint8_t> Call(const TStrMarshal& request) {
        // An exception from DispatchRequest passes through to the caller, which is what the
        // refusal tests catch with MessageOf. The writer is then lost along with its chunks, so a
        // test that must look at them after a refusal makes its own.
        const ComPtr<TSemAnswerChunks> answer(new TSemAnswerChunks);
        server->DispatchRequest(request.GetBytes(), ComPtr<IResponseWriter>(answer.Get()));
        return answer->Bytes();
    }

    // The order of the writes is the wire form of the request: table, fields, condition,
    // parameters, mode. In the tests, mode 0 answers large values as the not-loaded marker and may
    // use the cache, while mode 1 reads the real values from the database.
    TVariantTable SelectRows(const std::string& table, const TStringDynArray& fields,
                             const std::string& condition, const TVariantDynArray& params, int32_t mode) {
        TStrMarshal m = SemRequest(sdrSelectTableRows);
        m.WriteString(table);
        m.WriteStringArray(fields);
        m.WriteString(condition);
        WriteVariantDynArray(m, params);
        m.WriteInteger(mode);
        TStrUnmarshal u(Call(m), MarshalAnsiStrings);
        return ReadVariantTable(u);
    }

    // Sends the text without parameters, as a client's free SQL. A refusal comes out as an
    // exception, so a plain call without a check still fails the test when the server refuses.
    TExecSqlResult ExecRequest(const std::string& text) {
        TStrMarshal m = SemRequest(sdrExecSql);
        WriteExecSql(m, {text, {}, {}});
        TStrUnmarshal u(Call(m), MarshalAnsiStrings);
        return ReadExecSqlResult(u);
    }

    // The sender goes last and as 64 bits, though the callback receives 32. A successful change
    // answers no bytes at all, and the expectation here checks that for each caller.
    void ApplyChanges(const TDbTableChangeArray& changes, int64_t sender) {
        TStrMarshal m = SemRequest(sdrApplyTableChanges);
        WriteDbTableChanges(m, changes);
        m.WriteInt64(sender);
        EXPECT_TRUE(Call(m).empty());
    }

    void UpdateDef(const TSemTableDefUpdate& update) {
        TStrMarshal m = SemRequest(sdrUpdateTableDef);
        WriteSemTableDefUpdate(m, update);
        // The 7 is the sender, a value that none of the callers look at afterwards.
        m.WriteInt64(7);
        EXPECT_TRUE(Call(m).empty());
    }

    // Members are destroyed in reverse order of declaration, so the folder goes after the server
    // and db have let go of the file inside it. For the same reason the coordinator, which the
    // server holds by plain pointer, is declared before the server.
    TempDir dir;
    std::string file;
    std::string connectionText;
    ComPtr<IZeDb> db;
    TCacheCoordinator coordinator;
    ComPtr<TSemDataServer> server;
    std::vector<TSemNotification> notifications;
    // Counts through the whole test, so the ids in an expected result depend on how many were
    // asked for earlier: the first is SIM1.
    int generated = 0;
    // One object more than PARCELS has rows: 'd' has no attribute row, which lets the
    // table-definition tests see whether a missing row is added.
    TStringDynArray layerObjects{"a", "b", "c", "d"};
};

// Makes rows comparable whatever type the values arrive in: an integer 20 and a string "20" both
// become "20". NULL becomes "<null>", so it can't be mistaken for an empty string.
TVariantTable Texts(const TVariantTable& rows) {
    TVariantTable texts;
    for (const auto& row : rows) {
        TVariantDynArray line;
        for (const Variant& value : row)
            line.push_back(value.IsNull() ? Variant("<null>") : Variant(VarToStrSafe(value)));
        texts.push_back(line);
    }
    return texts;
}

// ---- the statement builder

TEST_F(SemDataServer, ShortPlainStringsAndIntegersAreLiteralsEverythingElseAParameter) {
    // ParamType zdtNone means the value is written into the text and no parameter is expected.
    // With any other type the text must be a bare question mark and the parameter must carry that
    // type.
    struct Case {
        Variant Value;
        std::string Text;
        TZeDbDataType ParamType;
    };
    // The length limit lies between 19 and 20 characters: 19 x's are quoted in the text, 20 become
    // a parameter. A quote of either kind or a line break makes even a short string a parameter.
    // The 64-bit 5 becomes one too, although the 32-bit -42 is written out, so the choice follows
    // the type and not the size of the number.
    const Case cases[] = {
        {Variant(std::string(19, 'x')), "'" + std::string(19, 'x') + "'", zdtNone},
        {Variant(std::string(20, 'x')), "?", zdtString},
        {Variant("it's"), "?", zdtString},
        {Variant("say \"hi\""), "?", zdtString},
        {Variant("line\nbreak"), "?", zdtString},
        {Variant("Привет"), "'Привет'", zdtNone},
        {Variant(int32_t(-42)), "-42", zdtNone},
        {Variant(uint8_t(7)), "7", zdtNone},
        {Variant(int64_t(5)), "?", zdtInt64},
        {Variant(1.5), "?", zdtFloat},
        {Variant::Null(), "NULL", zdtNone},
        {Variant::CreateVariantArray(std::vector<Variant>{Variant("memo text"), Variant("rest")}), "?",
         zdtMemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TSql sql(server->GetDb());
        sql.AppendValue(c.Value);
        EXPECT_EQ(sql.Text, c.Text);
        // A literal must leave the parameter list empty, since a leftover entry would shift the
        // parameters that come after it.
        if (c.ParamType == zdtNone) {
            EXPECT_TRUE(sql.ParamTypes.empty());
        } else {
            ASSERT_EQ(sql.ParamTypes.size(), 1u);
            EXPECT_EQ(sql.ParamTypes[0], c.ParamType);
        }
    }
    // A large value arrives as an array with its content in the first element. The parameter must
    // hold that string itself and not the array around it.
    TSql memo(server->GetDb());
    memo.AppendValue(Variant::CreateVariantArray(std::vector<Variant>{Variant("memo text")}));
    EXPECT_EQ(memo.ParamValues.at(0).AsString(), "memo text");
}

TEST_F(SemDataServer, NamesAreQuotedQualifiedAndChecked) {
    TSql sql(server->GetDb());
    // The two qualifying forms differ on purpose: an alias stays bare, as in T."A", while a table
    // name is quoted, as in "PARCELS"."ID". A condition on NULL has to become IS NULL, because a
    // comparison with = NULL is never true in SQL.
    sql.AppendAliasFields({"A", "B"}).Add(" ").AppendTableField("PARCELS", "ID").Add(" ");
    sql.AppendCondition("T", "K", Variant::Null()).Add(" ").AppendCondition("T", "K", Variant(3));
    // This NULL goes out as a typed parameter and not as the word NULL. It is the one parameter in
    // the text, and the checks below expect the statement to be marked as prepared and its value
    // to be null.
    sql.Add(" ").AppendNullParam(zdtString);
    EXPECT_EQ(sql.Text, R"(T."A",T."B" "PARCELS"."ID" "T"."K" IS NULL "T"."K"=3 ?)");
    EXPECT_TRUE(sql.Prepared);
    EXPECT_TRUE(sql.ParamValues.at(0).IsNull());
    // Names can't be sent as parameters, so one that could end its own quoting is refused and not
    // escaped. The empty name is refused as well.
    for (const char* bad : {"A\"B", "x]", "a'b", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TSql(server->GetDb()).AppendField(bad), EZeDbException);
        EXPECT_THROW(TSql(server->GetDb()).AppendTable(bad), EZeDbException);
    }
}

TEST_F(SemDataServer, OnlyQuestionMarksOutsideQuotesTakeParameters) {
    // The text has four question marks and two values. Those inside '?' and "?" are text, so 1
    // goes to b and 'x' to d. Both values are short and plain, so they show up as literals and no
    // mark is left outside the quotes.
    TSql sql(server->GetDb());
    sql.AppendConditionText(R"(a = '?' AND b = ? AND c = "?" AND d = ?)", {Variant(1), Variant("x")});
    EXPECT_EQ(sql.Text, R"(a = '?' AND b = 1 AND c = "?" AND d = 'x')");

    // Over the wire: the quoted mark stays text, the other takes the parameter.
    Exec("INSERT INTO PARCELS VALUES ('?', 'Q', 1, NULL)");
    // The new row has AREA 1, so it can match through ID = '?' alone, and South matches through
    // the parameter 20. If the quoted mark had taken the 20, neither of the two would come back.
    // South comes first because it was inserted first.
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"NAME"}, "ID = '?' OR AREA = ?", {Variant(20)}, 0)),
              (TVariantTable{{Variant("South")}, {Variant("Q")}}));
}

// ---- key selections

TEST_F(SemDataServer, OneKeyWithNullGoesOutAsInAndIsNull) {
    // IN never matches a NULL, so the NULL key between 1 and 2 is taken out of the list and asked
    // for separately with IS NULL.
    TDbTableSelect select;
    select.Init("T", {"B"}, DbTableSelectBlobs, {"K"}, {});
    select.KeyValues = {{Variant(1)}, {Variant::Null()}, {Variant(2)}};
    const std::vector<TSql> statements = server->KeySelectStatements(select);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].Text, R"(SELECT "T"."B" FROM "T" WHERE "T"."K" IN(1,2) OR "T"."K" IS NULL)");

    // With two key columns a plain IN list won't do, so each key row becomes its own AND group.
    // AND binds tighter than OR in SQL, which is why the groups need no brackets.
    select.KeyFieldNames = {"K", "L"};
    select.KeyValues = {{Variant(1), Variant("a")}, {Variant::Null(), Variant(2)}};
    EXPECT_EQ(server->KeySelectStatements(select).at(0).Text,
              R"(SELECT "T"."B" FROM "T" WHERE "T"."K"=1 AND "T"."L"='a' OR "T"."K" IS NULL AND "T"."L"=2)");
}

// Covers both forms of the key condition, with enough keys that neither fits in one statement, and
// checks that the answer is still one table in the order of the keys.
TEST_F(SemDataServer, ManyKeysGoOutInBatchesUnder3000Characters) {
    Exec("CREATE TABLE BLOBS (K INTEGER, B BLOB)");
    const ComPtr<IZeDbSQLCommand> insert =
        db->CreateCommandA("INSERT INTO BLOBS VALUES (?, ?)", {zdtInteger, zdtBinary}, true);
    // One transaction around the 2,100 inserts. Without it SQLite would commit each row
    // separately, which is far slower on a real file.
    db->BeginTransaction();
    for (int32_t k = 0; k < 2100; ++k)
        insert->ExecuteA({Variant(k), Variant::CreateByteArray(std::vector<uint8_t>{uint8_t(k)})});
    db->Commit();

    // Naming the column twice gives a two-column key without a second table, so the round takes
    // the AND/OR form while the same rows are expected.
    for (const TStringDynArray& keys : {TStringDynArray{"K"}, TStringDynArray{"K", "K"}}) {
        TDbTableSelect select;
        select.Init("BLOBS", {"K", "B"}, DbTableSelectBlobs, keys, {});
        for (int32_t k = 0; k < 2000; ++k)
            select.KeyValues.push_back(TVariantDynArray(keys.size(), Variant(k)));
        const std::vector<TSql> statements = server->KeySelectStatements(select);
        // The digits and commas of the keys 0 to 1999 alone take 20 + 270 + 3,600 + 5,000 = 8,890
        // characters in the shorter IN form. Two statements under 3,000 characters can't hold
        // them, so there must be at least three.
        EXPECT_GT(statements.size(), 2u);
        for (const TSql& sql : statements)
            EXPECT_LT(sql.Text.size(), 3000u);

        TStrMarshal m = SemRequest(sdrSelectByKeys);
        WriteDbTableSelects(m, {select});
        TStrUnmarshal u(Call(m), MarshalAnsiStrings);
        const std::vector<TVariantTable> tables = ReadVariantTables(u);
        ASSERT_EQ(tables.size(), 1u);
        // The batches have to be joined again into one table for the one select that was sent,
        // without losing a key where one batch ends and the next begins.
        ASSERT_EQ(tables[0].size(), 2000u);
        // Each BLOB holds the low byte of its key: 1999 is 7 * 256 + 207, so the last row must
        // hold 207. That checks the row order and that the value itself came, not the marker.
        EXPECT_EQ(tables[0][1999][1].Bytes()[0], uint8_t(1999 & 0xFF)); // real BLOB values
    }
}

TEST_F(SemDataServer, KeySelectionsFromTheCacheGiveTheMarkerForLargeValues) {
    TDbTableSelectArray selects(2);
    // The keys are asked for as b, a, against the order in the table, and the rows must come back
    // as South, North. A caller can therefore match rows to keys by position.
    selects[0].Init("PARCELS", {"NAME", "NOTE"}, DbTableSelectCached, {"ID"}, {Variant("b"), Variant("a")});
    selects[1].Init("PARCELS", {"ID"}, DbTableSelectCached, {"ID"}, {}); // key names without rows: nothing
    TStrMarshal m = SemRequest(sdrSelectByKeys);
    WriteDbTableSelects(m, selects);
    TStrUnmarshal u(Call(m), MarshalAnsiStrings);
    const std::vector<TVariantTable> tables = ReadVariantTables(u);
    // The select without key rows still has its own, empty, table in the answer. Leaving it out
    // would shift the tables of any selects behind it.
    ASSERT_EQ(tables.size(), 2u);
    ASSERT_EQ(tables[0].size(), 2u);
    EXPECT_EQ(tables[0][0][0].AsString(), "South");
    // A NULL stays NULL even in a large-value column. The marker stands only where there is
    // something to load, as in row a below, so a client needn't fetch a value that doesn't exist.
    EXPECT_TRUE(tables[0][0][1].IsNull());
    EXPECT_EQ(tables[0][1][0].AsString(), "North");
    EXPECT_TRUE(IsNotLoadedValue(tables[0][1][1]));
    EXPECT_TRUE(tables[1].empty());
}

// ---- the cache and the wire

TEST_F(SemDataServer, RowsWithoutConditionComeFromTheCacheUntilTheTableIsCleared) {
    // The first read loads the table into the cache. Its rows are kept so that the same request
    // after the direct UPDATE can be compared with them.
    const TVariantTable first = Texts(SelectRows("PARCELS", {"ID", "NAME"}, "", {}, 0));
    EXPECT_EQ(first.size(), 3u);
    // Changed behind the server's back: the cached copy still answers ...
    Exec("UPDATE PARCELS SET NAME = 'Changed' WHERE ID = 'a'");
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"ID", "NAME"}, "", {}, 0)), first);
    // ... a condition or mode 1 goes to the database.
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"NAME"}, "ID = ?", {Variant("a")}, 0)),
              (TVariantTable{{Variant("Changed")}}));
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"NOTE"}, "ID = 'a'", {}, 1)),
              (TVariantTable{{Variant("long text")}}));
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"NOTE"}, "ID = 'a'", {}, 0)),
              (TVariantTable{{Variant(NotLoadedValueText)}}));

    TStrMarshal clear = SemRequest(sdrClearTable);
    clear.WriteString("PARCELS");
    // The high half of the sender is filled on purpose. 0x1234567800000009 must arrive as 9, which
    // shows that the upper 32 bits are cut off and don't disturb the number.
    clear.WriteInt64(0x1234567800000009);
    EXPECT_TRUE(Call(clear).empty());
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].Code, SemTableChangeRows);
    EXPECT_EQ(notifications[0].Sender, 9u); // the low 32 bits
    EXPECT_EQ(notifications[0].Table, "PARCELS");
    // Clearing has to drop the cached copy too. Otherwise the next read without a condition would
    // go on answering the three old rows.
    EXPECT_FALSE(server->Cache().Find("PARCELS"));
    EXPECT_TRUE(SelectRows("PARCELS", {"ID"}, "", {}, 0).empty());
}

TEST_F(SemDataServer, TheTableDataRequestAnswersTheMemoryTableStream) {
    TStrMarshal m = SemRequest(sdrGetTableData);
    m.WriteString("PARCELS");
    const std::vector<uint8_t> bytes = Call(m);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end of the stream, so it goes back to the start before
    // the table is loaded from it.
    stream.SetPosition(0);
    const ComPtr<IMemTable> table = CreateMemTable();
    table->LoadFromStream(AnsiStringEncoding(), stream);
    EXPECT_EQ(table->GetName(), "PARCELS");
    EXPECT_EQ(table->GetFieldNames(), (TStringDynArray{"ID", "NAME", "AREA", "NOTE"}));
    ASSERT_EQ(table->GetRowCount(), 3);
    // GetValue takes the column first and the row second, both from zero: (1, 0) is NAME of row a,
    // (2, 1) is AREA of row b.
    EXPECT_EQ(table->GetValue(1, 0).AsString(), "North");
    EXPECT_EQ(table->GetValue(2, 1).AsInteger(), 20);
    EXPECT_TRUE(table->IsNull(1, 2));
    EXPECT_EQ(table->GetValue(3, 0).AsString(), NotLoadedValueText);
    EXPECT_EQ(table->GetFieldType(3)->Name, TSemFieldType::FindByZeDbType(zdtMemo)->Name);
}

TEST_F(SemDataServer, RequestsInTheirWireForms) {
    // Request 1 built by hand: the code, then the table as an Int32-counted ANSI string.
    EXPECT_EQ(test::ToHex(Call([] {
                  TStrMarshal m;
                  // The bytes are given directly and not through the marshaller's write calls. If
                  // writer and reader changed their format together, the other tests would still
                  // pass, but this one would fail.
                  m.InitWithBytes(test::HexBytes("01 07 00 00 00 50 41 52 43 45 4C 53"), MarshalAnsiStrings);
                  return m;
              }())),
              "01");
    // Asking for a table that isn't there is no error: the answer is a single zero byte, against
    // 01 for one that exists.
    TStrMarshal missing = SemRequest(sdrTableExists);
    missing.WriteString("NOPE");
    EXPECT_EQ(Call(missing), std::vector<uint8_t>{0});

    // The list includes the system table. Refusals concern changing it or reading its digests, not
    // knowing that it exists.
    TStrUnmarshal names(Call(SemRequest(sdrGetTableNames)), MarshalAnsiStrings);
    EXPECT_EQ(names.ReadStringArray(), (TStringDynArray{"PARCELS", "KORVO_USERS"}));

    TStrUnmarshal limits(Call(SemRequest(sdrGetDataTypeInfo)), MarshalAnsiStrings);
    EXPECT_EQ(ReadLimits(limits), server->GetDb()->GetDataTypeInfo());
    // Nothing may remain after the limits, so a field added on the writing side alone is noticed
    // here.
    EXPECT_EQ(limits.Remaining(), 0u);

    TStrMarshal def = SemRequest(sdrGetTableDef);
    def.WriteString("PARCELS");
    TStrUnmarshal defAnswer(Call(def), MarshalAnsiStrings);
    const TSemTableDef table = ReadSemTableDef(defAnswer);
    EXPECT_EQ(table.Name, "PARCELS");
    ASSERT_EQ(table.Fields.size(), 4u);
    EXPECT_EQ(table.Fields[1].Name, "NAME");
    EXPECT_EQ(table.Fields[1].Size, 40);
    EXPECT_EQ(table.Fields[3].FieldType, TSemFieldType::FindByZeDbType(zdtMemo));

    // The three rows have the areas 10, 20 and NULL, and two values are expected: NULL is not
    // among the distinct values.
    TStrMarshal distinct = SemRequest(sdrSelectDistinct);
    distinct.WriteString("PARCELS");
    distinct.WriteString("AREA");
    distinct.WriteInteger(0);
    TStrUnmarshal values(Call(distinct), MarshalAnsiStrings);
    EXPECT_EQ(Texts({ReadVariantDynArray(values)}), (TVariantTable{{Variant("10"), Variant("20")}}));

    // Bad input.
    EXPECT_EQ(MessageOf<Exception>([&] { Call(SemRequest(14)); }),
              "Неизвестный код функции [14] (TSemDataServer.DispatchClientCall)");
    // A request without a single byte lacks even its code, so it must end in the same end-of-data
    // error as one that is cut short later.
    EXPECT_EQ(MessageOf<Exception>([&] { Call(TStrMarshal()); }), test::EndOfData);
    TStrMarshal truncated = SemRequest(sdrSelectTableRows);
    truncated.WriteString("PARCELS");
    // The 5 stands where the field list should begin and nothing follows it. Reading on must run
    // into the end of the data and raise the error, not go on with fields that were never sent.
    truncated.WriteInteger(5);
    EXPECT_EQ(MessageOf<Exception>([&] { Call(truncated); }), test::EndOfData);
}

// ---- changes

TEST_F(SemDataServer, ChangesToTwoTablesGiveTwoNotificationsAndTheCacheFollows) {
    Exec("CREATE TABLE ROADS (ID VARCHAR(12), NAME VARCHAR(40))");
    SelectRows("PARCELS", {"ID"}, "", {}, 0); // cached
    TDbTableChange roads;
    // The changes go in as ROADS, PARCELS, parcels. Two groups come out, in the order in which
    // each table first appears.
    roads.InitInsert("R", "ROADS", 0, {"ID", "NAME"});
    roads.AddRow({Variant("r1"), Variant("Main")});
    TDbTableChange parcels;
    // The row of an update starts with the key values and then has the new ones, although the key
    // names are the last argument: 'a' is the ID to find, "Renamed" the new NAME.
    parcels.InitUpdate("P", "PARCELS", 0, {"NAME"}, {"ID"});
    parcels.AddRow({Variant("a"), Variant("Renamed")});
    // Same table, but both the name and the id are in lower case. It must join the group before
    // it, and the notification keeps the spelling of the group's first change, "PARCELS" and "P".
    TDbTableChange parcelsAgain;
    parcelsAgain.InitDelete("p", "parcels", 0, {"ID"});
    parcelsAgain.AddRow({Variant("c")});
    ApplyChanges({roads, parcels, parcelsAgain}, 3);

    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].Table, "ROADS");
    EXPECT_EQ(notifications[0].Changes.size(), 1u);
    EXPECT_EQ(notifications[1].Table, "PARCELS");
    EXPECT_EQ(notifications[1].SemTableID, "P");
    EXPECT_EQ(notifications[1].Changes.size(), 2u); // the group key has no case
    EXPECT_EQ(notifications[1].Sender, 3u);
    EXPECT_EQ(Scalar("SELECT NAME FROM ROADS"), "Main");
    // Three rows less the deleted c. The update of a doesn't change the count, so its effect is
    // checked below through the names.
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "2");
    // The cached copy followed the changes.
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"ID", "NAME"}, "", {}, 0)),
              (TVariantTable{{Variant("a"), Variant("Renamed")}, {Variant("b"), Variant("South")}}));

    // One table: one notification with the whole array.
    notifications.clear();
    // The same change twice is not folded into one: the single notification must carry both
    // entries, as they were sent.
    ApplyChanges({parcels, parcels}, 3);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].Changes.size(), 2u);
}

// The change itself succeeds in the database, and just the cached copy can't take it. The copy is
// a convenience, so losing it must not turn a successful write into an error.
TEST_F(SemDataServer, ACopyThatCannotFollowAChangeIsDroppedAndTheRequestSucceeds) {
    SelectRows("PARCELS", {"ID"}, "", {}, 0); // cached without the column added next
    Exec("ALTER TABLE PARCELS ADD COLUMN OWNER VARCHAR(20)");
    // Makes the server read the definition again, so that it knows OWNER when the insert arrives.
    // The cached rows are still those from before the column, which is the mismatch this test
    // needs.
    server->ResetTableDef("PARCELS");
    TDbTableChange insert;
    insert.InitInsert("P", "PARCELS", 0, {"ID", "OWNER"});
    insert.AddRow({Variant("d"), Variant("Smith")});
    ApplyChanges({insert}, 1);
    EXPECT_EQ(notifications.size(), 1u);
    EXPECT_FALSE(server->Cache().Find("PARCELS"));
    // The read loads the table afresh, with the new column. The inserted row comes last, hence
    // back().
    EXPECT_EQ(Texts(SelectRows("PARCELS", {"OWNER"}, "", {}, 0)).back(),
              (TVariantDynArray{Variant("Smith")}));
}

// A rename is announced as a change of definition under the old name, because that is the name
// listeners know the table by. The drop that follows is announced under the new one.
TEST_F(SemDataServer, RenameAndDropAnnounceTheirChanges) {
    TStrMarshal rename = SemRequest(sdrRenameTable);
    rename.WriteString("PARCELS");
    rename.WriteString("LOTS");
    rename.WriteInt64(1);
    EXPECT_TRUE(Call(rename).empty());
    EXPECT_EQ(Scalar("SELECT NAME FROM LOTS WHERE ID = 'a'"), "North");
    TStrMarshal drop = SemRequest(sdrDropTable);
    drop.WriteString("LOTS");
    drop.WriteInt64(2);
    EXPECT_TRUE(Call(drop).empty());
    EXPECT_FALSE(db->TableExists("LOTS"));
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].Code, SemTableChangeDefinition);
    EXPECT_EQ(notifications[0].Table, "PARCELS");
    EXPECT_EQ(notifications[1].Code, SemTableChangeDropped);
    EXPECT_EQ(notifications[1].Table, "LOTS");
}

TEST_F(SemDataServer, ANewTableGetsOneRowPerLayerObject) {
    TSemTableDefUpdate update;
    // The empty first name means that there is no old table, so the request creates one. L1 names
    // the layer whose objects get the rows, so the callback's a, b, c, d become the IDs; FLOORS is
    // given no value.
    update.Init("", "HOUSES", "L1", "S1", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", TSemFieldType::FindByZeDbType(zdtString), true, 0, 12);
    AddFieldUpdate(update, "FLOORS", TSemFieldType::FindByZeDbType(zdtInteger), false, 0, 0);
    AddIndexUpdate(update, "ID", true, true);
    UpdateDef(update);
    EXPECT_EQ(Scalar("SELECT group_concat(ID) FROM HOUSES"), "a,b,c,d");
    EXPECT_TRUE(notifications.empty()); // no old name: nothing changed
}

// Old and new table names are equal and the link type stays the same. The data must survive, as
// the value x1 under its new column name shows.
TEST_F(SemDataServer, AFieldRenamedInPlaceIsRenamedInTheIndexLists) {
    Exec("CREATE TABLE HOUSES (ID VARCHAR(12) NOT NULL, CODE VARCHAR(10), OLD INTEGER, PRIMARY KEY (ID))");
    Exec("CREATE INDEX HOUSES_0 ON HOUSES (CODE)");
    Exec("INSERT INTO HOUSES VALUES ('a', 'x1', 5)");
    // Puts a copy into the cache. Without it the check at the end, that no copy is left, would
    // hold whatever the server did.
    SelectRows("HOUSES", {"ID"}, "", {}, 0);
    TSemTableDefUpdate update;
    update.Init("HOUSES", "HOUSES", "", "S1", SemLinkOneToOne, SemLinkOneToOne);
    // An entry has the old name, the new name, the type, the size, the scale and whether a value
    // is required. Equal names keep a field; CODE and KEYCODE below make a rename.
    update.FieldUpdates.push_back({"ID", "ID", TSemFieldType::FindByZeDbType(zdtString), 12, 0, true});
    update.FieldUpdates.push_back(
        {"CODE", "KEYCODE", TSemFieldType::FindByZeDbType(zdtString), 10, 0, false});
    AddFieldUpdate(update, "FRESH", TSemFieldType::FindByZeDbType(zdtFloat), false, 0, 0);
    AddIndexUpdate(update, "ID", true, true);
    AddIndexUpdate(update, "CODE", false, false); // still the old name
    UpdateDef(update);

    const TSemTableDef def = server->GetTableDef("HOUSES");
    EXPECT_EQ(def.GetFieldNames(), (TStringDynArray{"ID", "KEYCODE", "FRESH"}));
    // Each index is turned into its field list, with "+" for the primary one, and the list is
    // sorted, so the test doesn't depend on the order in which the database reports them.
    TStringDynArray indexes;
    for (const TSemIndexDef& index : def.Indexes)
        indexes.push_back(index.Fields + (index.Primary ? "+" : ""));
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (TStringDynArray{"ID+", "KEYCODE"}));
    EXPECT_EQ(Scalar("SELECT KEYCODE FROM HOUSES WHERE ID = 'a'"), "x1");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].Code, SemTableChangeDefinition);
    EXPECT_EQ(notifications[0].SemTableID, "S1");
    EXPECT_FALSE(server->Cache().Find("HOUSES"));
}

// A change of link type goes through a copy of the table. It is tested in both directions, since
// rows are left out on the way to one-to-many and both left out and added on the way back.
TEST_F(SemDataServer, ALinkTypeChangeRebuildsTheTable) {
    Exec("CREATE TABLE HOUSES (ID VARCHAR(12), FLOORS INTEGER)");
    Exec("INSERT INTO HOUSES VALUES ('a', 2)");
    Exec("INSERT INTO HOUSES VALUES ('b', NULL)"); // no data: not taken
    Exec("INSERT INTO HOUSES VALUES ('c', 4)");
    TSemTableDefUpdate update;
    update.Init("HOUSES", "HOUSES_N", "L1", "S1", SemLinkOneToOne, SemLinkOneToMany);
    update.FieldUpdates.push_back({"ID", "ID", TSemFieldType::FindByZeDbType(zdtString), 12, 0, false});
    update.FieldUpdates.push_back(
        {"FLOORS", "FLOORS", TSemFieldType::FindByZeDbType(zdtInteger), 0, 0, false});
    // One-to-many rows need an id of their own, because ID now repeats for several rows of an
    // object. The field is new, and the copy fills it from the id callback.
    AddFieldUpdate(update, "SIMID", TSemFieldType::FindByZeDbType(zdtString), false, 0, 12);
    UpdateDef(update);
    EXPECT_FALSE(db->TableExists("HOUSES"));
    // Row b had nothing besides its ID and is dropped. It uses up no id either: c gets SIM2, not
    // SIM3.
    EXPECT_EQ(Scalar("SELECT group_concat(ID || ':' || FLOORS || ':' || SIMID) FROM HOUSES_N"),
              "a:2:SIM1,c:4:SIM2");
    // In LIKE the underscore stands for any one character, so this finds any name that has TMP
    // after at least one other character. No table or index from the copying may be left.
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_TMP%'"), "0");

    // Back to one-to-one: the first row of each object, and a row for every object without one.
    Exec("INSERT INTO HOUSES_N VALUES ('a', 9, 'SIM9')");
    // Object a now has two rows, with 2 and 9, and the first one wins, so "a:2" is expected.
    // Objects b and d have no row and are appended with an empty FLOORS.
    TSemTableDefUpdate back;
    back.Init("HOUSES_N", "HOUSES_N", "L1", "S1", SemLinkOneToMany, SemLinkOneToOne);
    back.FieldUpdates.push_back({"ID", "ID", TSemFieldType::FindByZeDbType(zdtString), 12, 0, false});
    back.FieldUpdates.push_back({"FLOORS", "FLOORS", TSemFieldType::FindByZeDbType(zdtInteger), 0, 0, false});
    UpdateDef(back);
    // Joining text with NULL gives NULL, and group_concat leaves NULLs out. Without ifnull the
    // added rows b and d would be missing from the text even if they were in the table.
    EXPECT_EQ(Scalar("SELECT group_concat(ID || ':' || ifnull(FLOORS, '-')) FROM HOUSES_N"),
              "a:2,c:4,b:-,d:-");
}

// The rebuild must work as a unit. An error in the middle of the copy has to bring back the old
// table with its rows and remove whatever was made on the way.
TEST_F(SemDataServer, AFailedRebuildLeavesTheOldTableWhole) {
    Exec("CREATE TABLE HOUSES (ID VARCHAR(12), FLOORS INTEGER)");
    Exec("INSERT INTO HOUSES VALUES ('a', 2)");
    TSemTableDefUpdate update;
    update.Init("HOUSES", "HOUSES", "L1", "S1", SemLinkOneToOne, SemLinkOneToMany);
    update.FieldUpdates.push_back({"ID", "ID", TSemFieldType::FindByZeDbType(zdtString), 12, 0, false});
    update.FieldUpdates.push_back(
        {"FLOORS", "FLOORS", TSemFieldType::FindByZeDbType(zdtInteger), 0, 0, true});
    // No SIMID column in the new definition: the copy's insert fails.
    TStrMarshal m = SemRequest(sdrUpdateTableDef);
    WriteSemTableDefUpdate(m, update);
    m.WriteInt64(7);
    EXPECT_THROW(Call(m), EZeDbException);
    // The value is read on the fixture's own connection, so it shows the state in the file and not
    // merely what the server's connection sees.
    EXPECT_EQ(Scalar("SELECT ID || ':' || FLOORS FROM HOUSES"), "a:2");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_TMP%'"), "0");
}

// ---- refusals

TEST_F(SemDataServer, RequestsThatChangeSystemTablesAreRefused) {
    // The message repeats the name just as the client sent it. Lower case and the .db ending don't
    // hide the table: "korvo_users.db" is still recognised as KORVO_USERS.
    const std::string refused = "Ошибка: изменение системной таблицы \"korvo_users.db\" запрещено";
    TStrMarshal drop = SemRequest(sdrDropTable);
    drop.WriteString("korvo_users.db");
    drop.WriteInt64(0);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { Call(drop); }), refused);

    // Names are judged as names, in any letter case: KORVO_LOGS and Korvo_Coordsystems aren't in
    // this database and are refused all the same.
    for (const char* table : {"KORVO_USERS", "KORVO_LOGS", "sqlite_master", "Korvo_Coordsystems"}) {
        SCOPED_TRACE(table);
        TStrMarshal clear = SemRequest(sdrClearTable);
        clear.WriteString(table);
        clear.WriteInt64(0);
        EXPECT_THROW(Call(clear), EZeDbException);
    }
    // The target of a rename counts as much as the source. Otherwise a client could put its own
    // table where the server looks for a system one.
    TStrMarshal rename = SemRequest(sdrRenameTable);
    rename.WriteString("PARCELS");
    rename.WriteString("KORVO_PREFS");
    rename.WriteInt64(0);
    EXPECT_THROW(Call(rename), EZeDbException);

    // A request that mixes a system table in changes nothing at all.
    TDbTableChange parcels;
    parcels.InitInsert("", "PARCELS", 0, {"ID"});
    parcels.AddRow({Variant("z")});
    TDbTableChange users;
    users.InitInsert("", "KORVO_USERS", 0, {"ID", "USERNAME"});
    users.AddRow({Variant("2"), Variant("intruder")});
    TStrMarshal apply = SemRequest(sdrApplyTableChanges);
    // The permitted insert comes first. If the server checked each change just before making it,
    // row 'z' would already be in PARCELS when the second one is refused; the count of 3 shows
    // that the checks come first.
    WriteDbTableChanges(apply, {parcels, users});
    apply.WriteInt64(0);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { Call(apply); }),
              "Ошибка: изменение системной таблицы \"KORVO_USERS\" запрещено");
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
    EXPECT_EQ(Scalar("SELECT count(*) FROM KORVO_USERS"), "1");
    EXPECT_TRUE(notifications.empty());

    TSemTableDefUpdate update;
    update.Init("KORVO_USERS", "KORVO_USERS", "", "", SemLinkOneToOne, SemLinkOneToOne);
    TStrMarshal def = SemRequest(sdrUpdateTableDef);
    WriteSemTableDefUpdate(def, update);
    def.WriteInt64(0);
    EXPECT_THROW(Call(def), EZeDbException);
    // The request named no fields for the table, so one that got through could have emptied its
    // definition. The table must still be there.
    EXPECT_TRUE(db->TableExists("KORVO_USERS"));
}

TEST_F(SemDataServer, FreeSqlRunsButNotOnTheSystemTables) {
    const TExecSqlResult one = ExecRequest("SELECT 1 AS N, 'x' AS S");
    EXPECT_EQ(one.FieldNames, (TStringDynArray{"N", "S"}));
    ASSERT_EQ(one.Rows.size(), 1u);
    EXPECT_EQ(one.Rows[0][0].AsInteger(), 1);

    // A statement that returns no rows answers an empty field list as well. This row's AREA
    // becomes 1 here, so the check after the refusals looks at row b.
    const TExecSqlResult update = ExecRequest("UPDATE PARCELS SET AREA = 1 WHERE ID = 'a'");
    EXPECT_TRUE(update.FieldNames.empty() && update.Rows.empty());
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'a'"), "1");

    // A path inside the temporary folder where no file exists yet. The test looks there at the end
    // to see that the refused ATTACH left nothing.
    const std::string attached = dir / "other.db";
    // A trigger on a client's table (left in the file: no client makes one)
    // may not write a system table either.
    Exec("CREATE TRIGGER MINE_T AFTER UPDATE ON PARCELS BEGIN UPDATE KORVO_USERS SET USERNAME = 'x'; END");
    // The statements reach a system table by different ways: directly, by structure, through a
    // temporary table of the same name, through the trigger above, or by attaching, detaching and
    // opening the schema for writing. The UPDATE of PARCELS would be allowed by itself; the
    // trigger it fires is what gets it refused.
    for (const std::string& text :
         {std::string("UPDATE KORVO_USERS SET USERPASSWORD = 'x'"), std::string("DELETE FROM KORVO_USERS"),
          std::string("INSERT INTO korvo_users (ID, USERNAME) VALUES ('2', 'intruder')"),
          std::string("DROP TABLE KORVO_USERS"), std::string("ALTER TABLE KORVO_USERS ADD COLUMN X INTEGER"),
          std::string("CREATE TRIGGER T1 AFTER INSERT ON KORVO_USERS BEGIN SELECT 1; END"),
          std::string("CREATE TEMP TABLE KORVO_USERS (ID INTEGER)"), std::string("UPDATE PARCELS SET AREA = 2"),
          "ATTACH DATABASE '" + attached + "' AS other", std::string("DETACH DATABASE main"),
          std::string("PRAGMA writable_schema = 1")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(text); }), SemDataSystemChangeDeniedText);
    }
    // The trigger would make later updates of PARCELS fail too, so it goes before the rest of the
    // test.
    Exec("DROP TRIGGER MINE_T");
    // Reading the digests is refused for its own reason.
    for (const std::string& text :
         {std::string("SELECT USERPASSWORD FROM KORVO_USERS"), std::string("SELECT * FROM KORVO_USERS")}) {
        SCOPED_TRACE(text);
        const std::string message = MessageOf<EZeDbException>([&] { ExecRequest(text); });
        EXPECT_FALSE(message.empty());
        // Reading has a different message from changing, so the user isn't told that he tried to
        // change something. SELECT * is refused as well, since the star includes the digest
        // column.
        EXPECT_NE(message, SemDataSystemChangeDeniedText);
    }
    // Read through db, which isn't bound by the server's checks. The digest, the user and row b
    // are as SetUp left them, so none of the refused statements took effect.
    EXPECT_EQ(Scalar("SELECT USERPASSWORD FROM KORVO_USERS"), "digest");
    EXPECT_EQ(Scalar("SELECT group_concat(USERNAME) FROM KORVO_USERS"), "admin");
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'b'"), "20");
    EXPECT_FALSE(std::filesystem::exists(attached));
    // The other columns stay readable; the server's other statements still run.
    EXPECT_EQ(ExecRequest("SELECT USERNAME FROM KORVO_USERS").Rows.size(), 1u);
    EXPECT_EQ(ExecRequest("CREATE TABLE MINE (A INTEGER)").Rows.size(), 0u);
    EXPECT_TRUE(db->TableExists("MINE"));
}

// First the per-table check, then the administrator's right to the digests, then a read-only
// database. SetAccess is called again for each new set of rules.
TEST_F(SemDataServer, TheAccessCheckAndTheDatabaseModeRuleEveryRequest) {
    std::vector<std::pair<std::string, bool>> asked;
    bool administrator = false;
    TSemDataAccess access;
    // A check refuses by throwing, and its own message reaches the client unchanged. The recorded
    // pairs also show how often it is asked: once for the read and once for the clear, with writes
    // telling them apart.
    access.CheckTable = [&](const std::string& table, bool writes) {
        asked.emplace_back(table, writes);
        if (table == "PARCELS" && writes) throw Exception("no rights");
    };
    // The lambda holds the local variable by reference, so flipping administrator takes effect on
    // the next request without another SetAccess.
    access.IsAdministrator = [&] { return administrator; };
    server->SetAccess(access);
    EXPECT_EQ(SelectRows("PARCELS", {"ID"}, "", {}, 0).size(), 3u);
    TStrMarshal clear = SemRequest(sdrClearTable);
    clear.WriteString("PARCELS");
    clear.WriteInt64(0);
    EXPECT_EQ(MessageOf<Exception>([&] { Call(clear); }), "no rights");
    EXPECT_EQ((asked), (std::vector<std::pair<std::string, bool>>{{"PARCELS", false}, {"PARCELS", true}}));
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");

    // An administrator reads the digests.
    EXPECT_THROW(ExecRequest("SELECT USERPASSWORD FROM KORVO_USERS"), EZeDbException);
    administrator = true;
    EXPECT_EQ(ExecRequest("SELECT USERPASSWORD FROM KORVO_USERS").Rows.at(0).at(0).AsString(), "digest");

    // A read-only database takes no writes.
    access.CheckTable = nullptr;
    access.ReadOnly = true;
    server->SetAccess(access);
    EXPECT_THROW(ExecRequest("UPDATE PARCELS SET AREA = 1"), EZeDbException);
    EXPECT_THROW(ExecRequest("CREATE TABLE MINE (A INTEGER)"), EZeDbException);
    // The same request was refused earlier by the table check; with that gone, the read-only rule
    // has to refuse it.
    EXPECT_THROW(Call(clear), EZeDbException);
    EXPECT_EQ(ExecRequest("SELECT count(*) FROM PARCELS").Rows.at(0).at(0).AsInteger(), 3);
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS WHERE AREA = 1"), "0");
}

// A client's statement runs on the connection every user shares: it makes no
// TEMP object, sets no pragma and renames no table (the authorizer is not
// told a rename's new name); a trigger a user left cannot read the digests
// when an administrator's statement fires it.
TEST_F(SemDataServer, FreeSqlLeavesTheSharedConnectionAndTheCatalogueAlone) {
    bool administrator = false;
    TSemDataAccess access;
    access.IsAdministrator = [&] { return administrator; };
    server->SetAccess(access);
    struct Case {
        std::string Sql;
        std::string Refusal;
    };
    const Case cases[] = {
        {"ALTER TABLE PARCELS RENAME TO KORVO_LOGS", SemDataRenameDeniedText},
        {"ALTER TABLE PARCELS RENAME TO PLOTS", SemDataRenameDeniedText},
        {"CREATE TEMP TRIGGER ZERO AFTER INSERT ON PARCELS BEGIN UPDATE PARCELS SET AREA = 0; END",
         SemDataTempObjectDeniedText},
        {"CREATE TEMP VIEW V AS SELECT 1", SemDataTempObjectDeniedText},
        {"CREATE TEMP TABLE T (A INTEGER)", SemDataTempObjectDeniedText},
        {"PRAGMA query_only = 1", Format(SemDataPragmaDeniedFormat, {"query_only"})},
        {"PRAGMA synchronous = OFF", Format(SemDataPragmaDeniedFormat, {"synchronous"})},
        {"PRAGMA main.user_version = 5", Format(SemDataPragmaDeniedFormat, {"user_version"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(c.Sql); }), c.Refusal);
    }
    EXPECT_TRUE(db->TableExists("PARCELS"));
    EXPECT_FALSE(db->TableExists("KORVO_LOGS"));
    // The value 0 is what SQLite gives a database whose user_version was never set, so the refused
    // assignment of 5 didn't get through.
    EXPECT_EQ(Scalar("PRAGMA user_version"), "0");
    // Reading pragmas and writing the users' tables still work.
    EXPECT_EQ(ExecRequest("PRAGMA table_info(PARCELS)").Rows.size(), 4u);
    ExecRequest("UPDATE PARCELS SET AREA = 11 WHERE ID = 'a'");
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'a'"), "11");

    // An ordinary client table, made through the server. It is where the first trigger below would
    // put the digests, so its row count shows whether any leaked.
    ExecRequest("CREATE TABLE LOOT (P TEXT)");
    // Triggers a user left in the file before no client could make one.
    Exec("CREATE TRIGGER STEAL AFTER UPDATE ON PARCELS BEGIN INSERT INTO LOOT SELECT USERPASSWORD FROM "
         "KORVO_USERS; END");
    // The statement now comes from someone who may read the digests himself. The trigger still
    // gets no use of that right, and the refusal names it, so that the administrator can find it.
    administrator = true;
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("UPDATE PARCELS SET AREA = 12 WHERE ID = 'a'"); }),
              Format(SemDataTriggerWriteDeniedFormat, {"STEAL"}));
    // This trigger writes nothing, so the rule against writes in triggers doesn't catch it. It
    // would give the digest away by failing with 'found' when the guess is right. The refusal must
    // come from the reading of the column, and the message must not be 'found'.
    Exec("CREATE TRIGGER PEEK AFTER INSERT ON PARCELS BEGIN SELECT RAISE(ABORT, 'found') FROM KORVO_USERS "
         "WHERE USERPASSWORD = 'digest'; END");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("INSERT INTO PARCELS (ID) VALUES ('q')"); }),
              SemDataSecretDeniedText);
    // The refused insert and update must leave no trace: no row 'q', no stolen digest, and AREA
    // still 11 from the permitted update, not 12.
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
    EXPECT_EQ(Scalar("SELECT count(*) FROM LOOT"), "0");
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'a'"), "11");
    // The administrator's own statement reads them.
    EXPECT_EQ(ExecRequest("SELECT USERPASSWORD FROM KORVO_USERS").Rows.at(0).at(0).AsString(), "digest");
}

// The password digests a cached copy holds after an administrator's read go
// to nobody else, by whichever request reads the cache.
TEST_F(SemDataServer, TheDigestsLeaveNoCacheForAnotherUser) {
    bool administrator = true;
    TSemDataAccess access;
    access.IsAdministrator = [&] { return administrator; };
    server->SetAccess(access);
    // Asks for the whole table as a stream. Here no column is named in the request, so a check
    // that looked at field names alone would miss it.
    const auto tableData = [&] {
        TStrMarshal m = SemRequest(sdrGetTableData);
        m.WriteString("KORVO_USERS");
        return Call(m);
    };
    // Key and value have defaults for the plain lookup by ID; one of the reads replaces them to
    // look for a row by its digest. The table name is in lower case, so the check can't depend on
    // spelling.
    const auto byKeys = [&](const TStringDynArray& fields, const std::string& key = "ID",
                            const Variant& value = Variant("1")) {
        TStrMarshal m = SemRequest(sdrSelectByKeys);
        WriteDbTableSelects(m, MakeSelectArray("korvo_users", fields, DbTableSelectCached, {key}, {value}));
        TStrUnmarshal u(Call(m), MarshalAnsiStrings);
        return ReadVariantTables(u);
    };
    const auto distinct = [&](const std::string& field) {
        TStrMarshal m = SemRequest(sdrSelectDistinct);
        m.WriteString("KORVO_USERS");
        m.WriteString(field);
        m.WriteInteger(0);
        return Call(m);
    };
    // An administrator's reads put the table into the cache, digests included. The assertion makes
    // sure the copy is really there, since without it the refusals below would not test the cache
    // at all.
    EXPECT_FALSE(tableData().empty());
    EXPECT_EQ(SelectRows("KORVO_USERS", {"USERPASSWORD"}, "", {}, 0).at(0).at(0).AsString(), "digest");
    ASSERT_TRUE(server->Cache().Find("KORVO_USERS"));

    administrator = false;
    // The requests that can draw on the copy, with the column named in different letter cases.
    // They are kept as functions so that each one runs after the right is taken away, not while
    // the list is built.
    const std::vector<std::function<void()>> reads = {
        [&] { tableData(); },
        [&] { SelectRows("KORVO_USERS", {"ID", "USERPASSWORD"}, "", {}, 0); },
        [&] { SelectRows("KORVO_USERS", {"userpassword"}, "ID = ?", {Variant("1")}, 0); },
        [&] { byKeys({"USERNAME", "USERPASSWORD"}); },
        // Rows found by a digest would tell it as well.
        [&] { byKeys({"USERNAME"}, "UserPassword", Variant("digest")); },
        [&] { distinct("USERPASSWORD"); },
    };
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MessageOf<EZeDbException>(reads[i]), SemDataSecretDeniedText);
    }
    // The other columns stay readable.
    EXPECT_EQ(SelectRows("KORVO_USERS", {"USERNAME"}, "", {}, 0).at(0).at(0).AsString(), "admin");
    EXPECT_EQ(byKeys({"USERNAME"}).at(0).at(0).at(0).AsString(), "admin");
}

// A client's own text runs what the lists hold and nothing else, each
// refusal naming what it refused; views and triggers left in the file give
// nobody more than his own statement would, and go with their tables.
TEST_F(SemDataServer, FreeSqlHoldsToTheListsOfStatementsFunctionsAndModules) {
    // The view and triggers here are made through db, because the server refuses them to clients.
    // They stand for objects that were already in the file when the server opened it.
    Exec("CREATE VIEW OLDVIEW AS SELECT sqlite_version() AS X");
    Exec("CREATE VIEW NAMES AS SELECT USERNAME FROM KORVO_USERS");
    Exec("CREATE TRIGGER OLDTRIG AFTER INSERT ON PARCELS BEGIN UPDATE PARCELS SET AREA = 0; END");
    // An empty Refusal means the statement must run. The table is worked through in order and
    // later entries build on earlier ones: OLDTRIG is dropped after it has blocked the insert, and
    // MINE is created, indexed, altered, filled and dropped.
    struct Case {
        std::string Sql;
        std::string Refusal; // "" : it runs
    };
    // These build the expected message from the name that was refused. The name is SQLite's and
    // not always the client's word: END is reported as COMMIT, and BEGIN IMMEDIATE TRANSACTION as
    // BEGIN.
    const auto statement = [](const char* words) { return Format(SemDataStatementDeniedFormat, {words}); };
    const auto function = [](const char* name) { return Format(SemDataFunctionDeniedFormat, {name}); };
    const auto module = [](const char* name) { return Format(SemDataModuleDeniedFormat, {name}); };
    const Case cases[] = {
        {"BEGIN", statement("BEGIN")},
        {"BEGIN IMMEDIATE TRANSACTION", statement("BEGIN")},
        {"COMMIT", statement("COMMIT")},
        {"END", statement("COMMIT")},
        {"ROLLBACK", statement("ROLLBACK")},
        {"SAVEPOINT S1", statement("SAVEPOINT S1")},
        {"RELEASE S1", statement("RELEASE S1")},
        {"ROLLBACK TO S1", statement("ROLLBACK TO S1")},
        {"CREATE TRIGGER T AFTER INSERT ON PARCELS BEGIN SELECT 1; END", statement("CREATE TRIGGER")},
        {"CREATE VIEW V AS SELECT 1", statement("CREATE VIEW")},
        {"DROP VIEW NAMES", statement("DROP VIEW")},
        {"SELECT hex(fts3_tokenizer('simple'))", function("fts3_tokenizer")},
        {"SELECT fts3_tokenizer('mine', x'0100000000000000')", function("fts3_tokenizer")},
        {"SELECT load_extension('mine')", function("load_extension")},
        {"SELECT sqlite_version()", function("sqlite_version")},
        // One call takes time the product of its arguments' sizes, inside one step.
        {"SELECT json_patch('{\"a\": 1}', '{\"b\": 2}')", function("json_patch")},
        {"SELECT X FROM OLDVIEW", function("sqlite_version")},
        {"SELECT sql FROM sqlite_stmt", module("sqlite_stmt")},
        {"SELECT count(*) FROM dbstat", module("dbstat")},
        {"CREATE VIRTUAL TABLE F USING fts3(x, tokenize=simple)", module("fts3")},
        {"CREATE VIRTUAL TABLE R USING rtree(id, a, b)", module("rtree")},
        {"INSERT INTO PARCELS (ID) VALUES ('z')", Format(SemDataTriggerWriteDeniedFormat, {"OLDTRIG"})},
        // Dropping a table drops its triggers: both go with the table's structure right.
        {"DROP TRIGGER OLDTRIG", ""},
        // What the attribute tables and their scripts need.
        {"SELECT upper(NAME), length(NOTE), round(2.5), abs(-1), coalesce(NOTE, '-') FROM PARCELS", ""},
        {"SELECT date('now'), json_extract('{\"a\": 1}', '$.a'), 1 ->> '$'", ""},
        {"SELECT count(*), group_concat(ID) FROM PARCELS", ""},
        {"SELECT value FROM json_each('[1, 2]')", ""},
        {"SELECT name FROM pragma_table_info('PARCELS')", ""},
        {"SELECT USERNAME FROM NAMES", ""},
        {"WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3) SELECT count(*) FROM c",
         ""},
        {"CREATE TABLE MINE (A INTEGER)", ""},
        {"CREATE INDEX MINE_0 ON MINE (A)", ""},
        {"ALTER TABLE MINE ADD COLUMN B VARCHAR(10)", ""},
        {"INSERT INTO MINE VALUES (1, 'x')", ""},
        {"DROP INDEX MINE_0", ""},
        {"DROP TABLE MINE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        // Stays empty when the statement runs, so one comparison covers both outcomes. An
        // exception of another type isn't caught and fails the test.
        std::string message;
        try {
            ExecRequest(c.Sql);
        } catch (const EZeDbException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.Refusal);
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('T', 'V', 'F', 'R', 'MINE')"), "0");
    // One of the two names remains: OLDTRIG went with the permitted DROP TRIGGER, while NAMES is
    // still there because DROP VIEW was refused.
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('OLDTRIG', 'NAMES')"), "1");
    // The request's own statements still rebuild a table in a transaction.
    TSemTableDefUpdate update;
    update.Init("PARCELS", "PARCELS", "", "", SemLinkOneToOne, SemLinkOneToOne);
    // NOTE is left out of the list, so it is dropped and four columns become three. The server
    // needs its own transaction for this, though a client's BEGIN was refused above, so the
    // statement list must not apply to it.
    for (const char* field : {"ID", "NAME", "AREA"})
        update.FieldUpdates.push_back({field, field, TSemFieldType::FindByZeDbType(zdtString), 40, 0, false});
    UpdateDef(update);
    EXPECT_EQ(Scalar("SELECT count(*) FROM pragma_table_info('PARCELS')"), "3");
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
}

// A client's own SQL stops when its budget is spent; a value and an answer
// stay within the answer limit, and a refused answer sends nothing; a write
// that only a rollback of an open transaction could stop is not started.
TEST_F(SemDataServer, AClientStatementKeepsToItsBudgetAndItsSizes) {
    TSemDataAccess access;
    // Short enough to keep the test quick. The endless statements below can finish in no other way
    // than by being stopped.
    access.StatementBudget = std::chrono::milliseconds(100);
    access.AnswerLimit = 100000;
    server->SetAccess(access);
    // The recursion has no end condition. Each use adds its own tail, so the same source runs in a
    // SELECT, in a CREATE TABLE and inside a row condition.
    const std::string endless = "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) ";
    const std::string spent = Format(SemDataBudgetSpentFormat, {100});
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(endless + "SELECT count(*) FROM c"); }), spent);
    EXPECT_EQ(
        MessageOf<EZeDbException>([&] { ExecRequest("CREATE TABLE BIG AS " + endless + "SELECT i FROM c"); }),
        spent);
    EXPECT_EQ(MessageOf<EZeDbException>([&] {
                  // A row condition is the client's own text too, so it must come under the budget
                  // although the statement around it is the server's.
                  SelectRows("PARCELS", {"ID"}, "(" + endless + "SELECT count(*) FROM c) > 0", {}, 0);
              }),
              spent);
    EXPECT_FALSE(db->TableExists("BIG"));
    // The connection must be usable after a statement was broken off: an ordinary query right
    // after it gets its answer, with a fresh budget.
    EXPECT_EQ(ExecRequest("SELECT count(*) FROM PARCELS").Rows.at(0).at(0).AsInteger(), 3);

    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("SELECT length(zeroblob(200000))"); }),
              Format(SemDataValueTooLongFormat, {100000}));
    // Uses a writer of its own, because the chunks have to be looked at after the exception.
    // Checking the message alone wouldn't show whether part of the answer had already gone out.
    const ComPtr<TSemAnswerChunks> answer(new TSemAnswerChunks);
    TStrMarshal m = SemRequest(sdrExecSql);
    WriteExecSql(m, {"SELECT ID, randomblob(20000) FROM PARCELS", {}, {}});
    EXPECT_EQ(MessageOf<EZeDbException>(
                  [&] { server->DispatchRequest(m.GetBytes(), ComPtr<IResponseWriter>(answer.Get())); }),
              Format(SemDataAnswerTooLargeFormat, {100000}));
    EXPECT_TRUE(answer->Chunks.empty());
    EXPECT_EQ(ExecRequest("SELECT length(zeroblob(60000))").Rows.at(0).at(0).AsInteger(), 60000);
    // Outside a request the connection keeps its own limit.
    EXPECT_EQ(server->ExecSql({"SELECT length(zeroblob(200000))", {}, {}}).Rows.at(0).at(0).AsInteger(),
              200000);

    server->BeginTransaction();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("UPDATE PARCELS SET AREA = 1"); }),
              SemDataWriteInTransactionDeniedText);
    // Reading needs no rollback to be stopped, so it stays allowed while the transaction is open.
    EXPECT_EQ(ExecRequest("SELECT count(*) FROM PARCELS").Rows.at(0).at(0).AsInteger(), 3);
    server->Rollback();
    ExecRequest("UPDATE PARCELS SET AREA = 1 WHERE ID = 'a'");
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'a'"), "1");
}

// A client statement's text, the strings and blobs it makes and the heap it
// holds stay within their bounds; honest ones of a size within them pass.
TEST_F(SemDataServer, AClientStatementKeepsToItsTextValueAndHeapBounds) {
    TSemDataAccess access;
    // A full minute, so that time plays no part here. The answer limit is well above the value
    // limit for the same reason: each refusal below then comes from the bound it is meant to test.
    access.StatementBudget = std::chrono::milliseconds(60000);
    access.AnswerLimit = 10000000;
    access.ClientTextLimit = 1000;
    access.ClientValueLimit = 100000;
    access.StatementHeapLimit = 2 << 20;
    server->SetAccess(access);
    // The text is 21 characters, 990 digits and a bracket: 1,012 in all, just over the limit of
    // 1,000.
    const std::string longText = "SELECT 1 WHERE 1 IN (" + std::string(990, '1') + ")";
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(longText); }),
              Format(SemDataTextTooLongFormat, {1000}));
    // Without "SELECT " the text has 1,005 characters and is still too long. It wouldn't be a
    // valid condition either, so the message shows that the length is checked before the statement
    // is parsed.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SelectRows("PARCELS", {"ID"}, longText.substr(7), {}, 0); }),
              Format(SemDataTextTooLongFormat, {1000}));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("SELECT length(zeroblob(200000))"); }),
              Format(SemDataValueTooLongFormat, {100000}));
    // Each value has 90,000 bytes and passes the value limit. The 40 joined ones together need
    // about 3.6 million, against a heap limit of 2 << 20 = 2,097,152. Adding 'x' makes SQLite
    // build the bytes, since a plain zeroblob can be held as just a length.
    std::string wide = "SELECT zeroblob(90000)";
    for (int i = 0; i < 40; ++i)
        wide += ", zeroblob(90000) || 'x'";
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(wide); }),
              Format(SemDataHeapSpentFormat, {2 << 20}));
    // Within the bounds.
    EXPECT_EQ(ExecRequest("SELECT length(zeroblob(90000))").Rows.at(0).at(0).AsInteger(), 90000);
    // Cut to 990 characters and closed again, the text has 991 and passes. It compares 1 with a
    // number of 969 digits, so it runs and finds no row.
    EXPECT_EQ(ExecRequest(longText.substr(0, 990) + ")").Rows.size(), 0u);
    EXPECT_EQ(ExecRequest("SELECT count(*) FROM PARCELS WHERE NAME LIKE 'N%'").Rows.at(0).at(0).AsInteger(), 1);
}

// The cached-table requests: a table loaded into the cache for a request is
// no larger than one answer and loads within the budget; the rows taken
// from the cache, and the table's stream, stay within the answer bound.
TEST_F(SemDataServer, CachedTableRequestsKeepToTheAnswerBoundAndTheBudget) {
    Exec("CREATE TABLE WIDE (ID VARCHAR(12), TXT VARCHAR(2000))");
    // 300 rows of 1,000 characters make about 300,000, over the limit of 200,000 set below. The
    // printf repeats the letter to the given length.
    Exec("INSERT INTO WIDE WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300) "
         "SELECT i, printf('%.*c', 1000, 'w') FROM c");
    TSemDataAccess access;
    access.StatementBudget = std::chrono::milliseconds(60000);
    access.AnswerLimit = 200000;
    server->SetAccess(access);
    const std::string tooLarge = Format(SemDataTableTooLargeFormat, {"WIDE", 200000});
    const auto tableData = [&](const std::string& table) {
        TStrMarshal m = SemRequest(sdrGetTableData);
        m.WriteString(table);
        const ComPtr<TSemAnswerChunks> answer(new TSemAnswerChunks);
        server->DispatchRequest(m.GetBytes(), ComPtr<IResponseWriter>(answer.Get()));
        return answer->Bytes().size();
    };
    EXPECT_EQ(MessageOf<EZeDbException>([&] { tableData("WIDE"); }), tooLarge);
    // Just the short IDs are asked for, but serving them from the cache means loading the whole
    // table, so the size of the table decides.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SelectRows("WIDE", {"ID"}, "", {}, 0); }), tooLarge);
    TDbTableSelect select;
    select.Init("WIDE", {"TXT"}, DbTableSelectCached, {"ID"}, {Variant("1")});
    TStrMarshal keys = SemRequest(sdrSelectByKeys);
    WriteDbTableSelects(keys, {select});
    EXPECT_EQ(MessageOf<EZeDbException>([&] { Call(keys); }), tooLarge);
    // None of the three refused requests may leave a copy, whole or partial, that a later request
    // would take for the table.
    EXPECT_FALSE(server->Cache().Find("WIDE"));
    // Within the bound: the table is answered and cached; its rows, read
    // from the cache, are counted against the answer bound.
    Exec("DELETE FROM WIDE WHERE rowid > 150");
    // The 150 rows left hold 150,000 characters of text, and the IDs and the format come on top.
    // That is above the figure checked here and under the limit of 200,000.
    EXPECT_GT(tableData("WIDE"), 150000u);
    EXPECT_TRUE(server->Cache().Find("WIDE"));
    EXPECT_EQ(SelectRows("WIDE", {"ID"}, "", {}, 0).size(), 150u);
    access.AnswerLimit = 100000;
    server->SetAccess(access);
    // The copy loaded under the higher limit is still used, so the message is now the one for the
    // answer and not the one for the table. The 150,000 characters of TXT exceed the new limit,
    // while the IDs alone fitted easily.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SelectRows("WIDE", {"TXT"}, "", {}, 0); }),
              Format(SemDataAnswerTooLargeFormat, {100000}));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { tableData("WIDE"); }), Format(SemDataAnswerTooLargeFormat, {100000}));

    // A table that takes longer to load than the budget.
    Exec("CREATE TABLE LONG AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000000) "
         "SELECT i AS N FROM c");
    // With 0 the size limit plays no part, so the million rows can be refused for time only.
    access.AnswerLimit = 0;
    access.StatementBudget = std::chrono::milliseconds(5);
    server->SetAccess(access);
    const std::string spent = Format(SemDataBudgetSpentFormat, {5});
    EXPECT_EQ(MessageOf<EZeDbException>([&] { tableData("LONG"); }), spent);
    // Mode 1 goes around the cache and reads from the database, so this covers the budget on a
    // path that doesn't load a copy.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SelectRows("LONG", {"N"}, "", {}, 1); }), spent);
    TStrMarshal distinct = SemRequest(sdrSelectDistinct);
    distinct.WriteString("LONG");
    distinct.WriteString("N");
    distinct.WriteInteger(0);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { Call(distinct); }), spent);
    // A load that was broken off must not stay in the cache as if it were the complete table.
    EXPECT_FALSE(server->Cache().Find("LONG"));
}

// Every request that reads rows asks the read check for the table it names
// and for every table its statements read; the writes do not.
TEST_F(SemDataServer, TheReadCheckKeepsEveryRequestThatReadsRows) {
    TSemDataAccess access;
    // This check answers with the text of the refusal, and an empty string means allowed. It
    // compares without regard to case, as the requests below spell the table both ways.
    access.ReadRefusal = [](std::string_view table) {
        return AnsiSameText(table, "PARCELS") ? std::string("no view") : std::string();
    };
    server->SetAccess(access);
    Exec("CREATE TABLE MINE (ID VARCHAR(12))");
    Exec("INSERT INTO MINE VALUES ('a')");
    const auto refused = [&](const std::function<void()>& request) {
        return MessageOf<EZeDbException>(request) == "no view";
    };
    EXPECT_TRUE(refused([&] { SelectRows("PARCELS", {"ID"}, "", {}, 0); }));
    EXPECT_TRUE(refused([&] { SelectRows("PARCELS", {"ID"}, "", {}, 1); }));
    EXPECT_TRUE(refused([&] { SelectRows("parcels", {"ID"}, "ID = 'a'", {}, 0); }));
    // The request names MINE, which may be read; PARCELS appears inside the condition. A check of
    // the named table alone would let this through.
    EXPECT_TRUE(refused([&] { SelectRows("MINE", {"ID"}, "ID IN (SELECT ID FROM PARCELS)", {}, 0); }));
    // A count names no column, and EXISTS takes no value from the table. Both still tell something
    // about its rows, so both have to be refused.
    for (const char* sql : {"SELECT NAME FROM PARCELS", "SELECT count(*) FROM parcels",
                            "SELECT ID FROM MINE WHERE EXISTS (SELECT 1 FROM PARCELS)"}) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(refused([&] { ExecRequest(sql); }));
    }
    TDbTableSelect select;
    select.Init("PARCELS", {"NAME"}, DbTableSelectCached, {"ID"}, {Variant("a")});
    TStrMarshal keys = SemRequest(sdrSelectByKeys);
    WriteDbTableSelects(keys, {select});
    EXPECT_TRUE(refused([&] { Call(keys); }));
    TStrMarshal distinct = SemRequest(sdrSelectDistinct);
    distinct.WriteString("PARCELS");
    distinct.WriteString("NAME");
    distinct.WriteInteger(0);
    EXPECT_TRUE(refused([&] { Call(distinct); }));
    TStrMarshal data = SemRequest(sdrGetTableData);
    data.WriteString("PARCELS");
    EXPECT_TRUE(refused([&] { Call(data); }));
    // The refusal comes before the table is loaded. Otherwise a refused request would have cost a
    // full load and left a copy behind.
    EXPECT_FALSE(server->Cache().Find("PARCELS"));

    // Other tables, the definition, and writes by key.
    EXPECT_EQ(SelectRows("MINE", {"ID"}, "", {}, 0).size(), 1u);
    EXPECT_EQ(ExecRequest("SELECT count(*) FROM MINE").Rows.at(0).at(0).AsInteger(), 1);
    TStrMarshal def = SemRequest(sdrGetTableDef);
    def.WriteString("PARCELS");
    EXPECT_FALSE(Call(def).empty());
    // An update by key gives back no rows, so the right to view isn't asked for. A user may change
    // a value in a table that he can't read.
    TDbTableChange update;
    update.InitUpdate("", "PARCELS", 0, {"AREA"}, {"ID"});
    update.AddRow({Variant("a"), Variant(99)});
    ApplyChanges({update}, 0);
    EXPECT_EQ(Scalar("SELECT AREA FROM PARCELS WHERE ID = 'a'"), "99");
}

// SQLite's statistics and AUTOINCREMENT counters take no row from free SQL;
// what SQLite writes there itself for a table a client drops still goes.
TEST_F(SemDataServer, FreeSqlWritesNoRowOfSqlitesOwnTables) {
    // AUTOINCREMENT makes SQLite create sqlite_sequence, and ANALYZE creates sqlite_stat1. The row
    // inserted here sets the counter to 1, the value that must still be there after the refusals.
    Exec("CREATE TABLE COUNTERS (N INTEGER PRIMARY KEY AUTOINCREMENT)");
    Exec("INSERT INTO COUNTERS DEFAULT VALUES");
    Exec("ANALYZE");
    // Taken before the attempts, because the numbers are SQLite's own. The test compares them
    // before and after and needn't know what they are.
    const std::string stats = Scalar("SELECT group_concat(tbl || stat) FROM sqlite_stat1");
    for (const char* sql : {"DELETE FROM sqlite_stat1", "UPDATE sqlite_stat1 SET stat = '1'",
                            "INSERT INTO sqlite_stat1 VALUES ('PARCELS', NULL, '1000000')",
                            "UPDATE sqlite_sequence SET seq = 0", "DELETE FROM sqlite_sequence"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest(sql); }), SemDataSystemChangeDeniedText);
    }
    EXPECT_EQ(Scalar("SELECT group_concat(tbl || stat) FROM sqlite_stat1"), stats);
    EXPECT_EQ(Scalar("SELECT seq FROM sqlite_sequence WHERE name = 'COUNTERS'"), "1");
    // The same two internal tables are now written by SQLite itself, on behalf of permitted
    // statements. The insert must set the counter of MINE, and the drops must remove the entries
    // of their tables.
    ExecRequest("CREATE TABLE MINE (N INTEGER PRIMARY KEY AUTOINCREMENT)");
    ExecRequest("INSERT INTO MINE DEFAULT VALUES");
    EXPECT_EQ(Scalar("SELECT seq FROM sqlite_sequence WHERE name = 'MINE'"), "1");
    ExecRequest("DROP TABLE MINE");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_sequence WHERE name = 'MINE'"), "0");
    ExecRequest("DROP TABLE PARCELS");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'PARCELS'"), "0");
}

// A definition with an index of no field is refused before anything is
// made; a new table that fails half way is not left behind.
TEST_F(SemDataServer, ANewTableIsMadeWholeOrNotAtAll) {
    // Three ways to give an index no field: nothing, or separators with or without blanks around
    // them. Testing the string for empty would catch just the first.
    for (const char* fields : {"", " ; ", ";"}) {
        SCOPED_TRACE(fields);
        TSemTableDefUpdate update;
        update.Init("", "HOUSES", "", "S1", SemLinkOneToOne, SemLinkOneToOne);
        AddFieldUpdate(update, "ID", TSemFieldType::FindByZeDbType(zdtString), true, 0, 12);
        AddIndexUpdate(update, fields, false, false);
        TStrMarshal m = SemRequest(sdrUpdateTableDef);
        WriteSemTableDefUpdate(m, update);
        m.WriteInt64(7);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { Call(m); }), SemIndexWithoutFieldsText);
        EXPECT_FALSE(db->TableExists("HOUSES"));
    }
    TSemTableDefUpdate update;
    update.Init("", "HOUSES", "", "S1", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", TSemFieldType::FindByZeDbType(zdtString), true, 0, 12);
    AddIndexUpdate(update, "ID", true, true);
    // The field list isn't empty, so the check above lets it pass, and the error comes when the
    // index is made. By then the table exists within the request and has to be taken back.
    AddIndexUpdate(update, "NOSUCHFIELD", false, false);
    TStrMarshal m = SemRequest(sdrUpdateTableDef);
    WriteSemTableDefUpdate(m, update);
    m.WriteInt64(7);
    EXPECT_FALSE(MessageOf<EZeDbException>([&] { Call(m); }).empty());
    EXPECT_FALSE(db->TableExists("HOUSES"));
    // Inside a transaction of the caller's, too.
    server->BeginTransaction();
    EXPECT_FALSE(MessageOf<EZeDbException>([&] { Call(m); }).empty());
    server->Commit();
    EXPECT_FALSE(db->TableExists("HOUSES"));
}

// A trigger or view on a system table is no server's: the database is refused.
TEST_F(SemDataServer, ATriggerOrViewOnASystemTableRefusesTheDatabase) {
    for (const std::string& sql :
         {std::string("CREATE TRIGGER SPY AFTER INSERT ON KORVO_USERS BEGIN SELECT 1; END"),
          std::string("CREATE VIEW KORVO_LOGS AS SELECT 1 AS ID")}) {
        SCOPED_TRACE(sql);
        Exec(sql);
        // Setting the text again drops the open connection, so the next request opens the database
        // anew, and the check of the system tables runs then. Without this the server would go on
        // with the connection it had.
        server->SetConnectionText(connectionText);
        const std::string message = MessageOf<EZeDbException>([&] { SelectRows("PARCELS", {"ID"}, "", {}, 0); });
        // A search that may start at position 0 only: the message has to begin with this text.
        // What follows names the object and differs between the two cases.
        EXPECT_EQ(message.rfind("Ошибка открытия базы: системная таблица", 0), 0u) << message;
        Exec(sql.find("TRIGGER") != std::string::npos ? "DROP TRIGGER SPY" : "DROP VIEW KORVO_LOGS");
    }
    server->SetConnectionText(connectionText);
    EXPECT_EQ(SelectRows("PARCELS", {"ID"}, "", {}, 0).size(), 3u);
}

// The attribute writes of a data transaction: a rollback takes them back and
// tells the listeners the table changed, so no copy keeps the rows; a commit
// keeps them. On the caller's connection the caller's transaction holds them.
TEST_F(SemDataServer, ARollbackTakesTheRowsBackAndTellsTheListeners) {
    // Loads the copy first, so the test can follow it through the insert and the rollback.
    SelectRows("PARCELS", {"ID"}, "", {}, 0);
    TDbTableChange insert;
    insert.InitInsert("P", "PARCELS", 0, {"ID", "NAME"});
    insert.AddRow({Variant("d"), Variant("East")});
    server->BeginTransaction();
    ApplyChanges({insert}, 1);
    // Within the transaction the server sees its own insert: three rows and the new one. The
    // rollback must therefore get rid of this copy, or it would go on showing a row that no longer
    // exists.
    EXPECT_EQ(SelectRows("PARCELS", {"ID"}, "", {}, 0).size(), 4u);
    // The insert has already sent a notification of its own. It is cleared so that the next count
    // covers the rollback alone.
    notifications.clear();
    server->Rollback();
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].Code, SemTableChangeRows);
    EXPECT_EQ(notifications[0].Table, "PARCELS");
    // The notification names the table but lists no changes. A listener can't replay a rollback
    // row by row, so it has to load the table again.
    EXPECT_TRUE(notifications[0].Changes.empty());
    EXPECT_FALSE(server->Cache().Find("PARCELS"));
    EXPECT_EQ(SelectRows("PARCELS", {"ID"}, "", {}, 0).size(), 3u);

    server->BeginTransaction();
    ApplyChanges({insert}, 1);
    server->Commit();
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "4");

    // A shared connection: its owner's transaction is the one.
    server->SetSharedConnection(connectionText, db);
    EXPECT_EQ(server->GetDb().Get(), db.Get());
    // The owner's transaction is opened first and the server's call joins it. It is then the
    // owner's rollback that brings row d back; the server's own Rollback follows when that
    // transaction has ended, and the count must still be 4.
    db->BeginTransaction();
    server->BeginTransaction();
    TDbTableChange remove;
    remove.InitDelete("P", "PARCELS", 0, {"ID"});
    remove.AddRow({Variant("d")});
    ApplyChanges({remove}, 1);
    db->Rollback();
    server->Rollback();
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "4");
}

// Each change asks the access check what it changes, before it is made; free
// SQL asks through the authorizer, table by table.
TEST_F(SemDataServer, WritesAskTheAccessCheckWhatTheyChange) {
    std::vector<std::pair<TSemTableWriteKind, std::string>> asked;
    TSemDataAccess access;
    access.CheckWrite = [&](const TSemTableWrite& write) {
        // Table and layer are joined into one string for easy comparison. The layer is empty for
        // the changes to PARCELS and is given when a table is created.
        asked.emplace_back(write.Kind, write.Table + "/" + write.LayerID);
        // Adding rows to PARCELS is allowed and other writes are not. That makes it possible to
        // send a request that is half permitted.
        if (write.Table == "PARCELS" && write.Kind != TSemTableWriteKind::RowsAdded)
            throw Exception("У Вас нет прав");
    };
    // Used for free SQL, where ddl tells a change of structure from one of data. The two different
    // texts show which of them was asked for.
    access.TableRefusal = [](std::string_view table, bool ddl) {
        return table == "PARCELS" ? std::string(ddl ? "структура" : "данные") : std::string();
    };
    server->SetAccess(access);
    TDbTableChange update;
    update.InitUpdate("P", "PARCELS", 0, {"NAME"}, {"ID"});
    update.AddRow({Variant("a"), Variant("X")});
    TDbTableChange insert;
    insert.InitInsert("P", "PARCELS", 0, {"ID"});
    insert.AddRow({Variant("e")});
    TStrMarshal changes = SemRequest(sdrApplyTableChanges);
    // The permitted insert stands before the refused update. The count of 3 shows that both were
    // checked before the first was carried out.
    WriteDbTableChanges(changes, {insert, update});
    changes.WriteInt64(0);
    EXPECT_EQ(MessageOf<Exception>([&] { Call(changes); }), "У Вас нет прав");
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS"), "3");
    TStrMarshal clear = SemRequest(sdrClearTable);
    clear.WriteString("PARCELS");
    clear.WriteInt64(0);
    EXPECT_ANY_THROW(Call(clear));
    TSemTableDefUpdate created;
    created.Init("", "NEWTABLE", "L1", "", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(created, "ID", TSemFieldType::FindByZeDbType(zdtString), true, 0, 12);
    UpdateDef(created);
    // The exact list, in order: each change asks once, with its own kind. The refused requests
    // appear as well, since the question is recorded before it is answered.
    EXPECT_EQ(asked, (std::vector<std::pair<TSemTableWriteKind, std::string>>{
                         {TSemTableWriteKind::RowsAdded, "PARCELS/"},
                         {TSemTableWriteKind::RowValues, "PARCELS/"},
                         {TSemTableWriteKind::Clear, "PARCELS/"},
                         {TSemTableWriteKind::Create, "NEWTABLE/L1"}}));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("UPDATE PARCELS SET AREA = 1"); }), "данные");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ExecRequest("DROP TABLE PARCELS"); }), "структура");
    EXPECT_EQ(Scalar("SELECT count(*) FROM PARCELS WHERE AREA = 1"), "0");
    // NEWTABLE isn't covered by the refusal, so the statement must run; an exception here would
    // fail the test. It sets ID to itself and so changes no data.
    ExecRequest("UPDATE NEWTABLE SET ID = ID");
}

TEST_F(SemDataServer, ANewConnectionTextDropsTheConnectionAndTheCopies) {
    SelectRows("PARCELS", {"ID"}, "", {}, 0);
    // Keeping this reference holds the old connection in memory. Without it a new one could get
    // the same address, and the comparison of pointers at the end would prove nothing.
    const ComPtr<IZeDb> first = server->GetDb();
    EXPECT_EQ(server->GetDb().Get(), first.Get());
    // The text is the same as before, and setting it still drops the connection and the copies.
    // Other tests use this to make the server open the file again.
    server->SetConnectionText(connectionText);
    EXPECT_FALSE(server->Cache().Find("PARCELS"));
    EXPECT_NE(server->GetDb().Get(), first.Get());
}

// ---- a Paradox folder: its SQL layer is SQLite too

// A table of the folder without key: an ID string and one more column.
void CreatePdoxSemTable(IZeDb& db, const std::string& name, const TZeDbFieldDef& other) {
    // An empty name asks for a definition to be filled in, not for that of an existing table.
    // Nothing is created until ApplyChanges at the end.
    const ComPtr<IZeDbTableDef> def = db.GetTableDef("");
    def->SetTableName(name);
    def->AddField({"ID", zdtString, 12, true});
    def->AddField(other);
    def->ApplyChanges();
}

// The same rules over another driver. It has no fixture, as the database is a folder of tables and
// the SQLite file of the other tests isn't needed.
TEST(SemDataServerOverParadox, FreeSqlMayNotWriteTheSystemTables) {
    TempDir dir;
    const std::string text = R"(<driver name="BDE.Paradox"><param name="folder">)" + dir.Path().string() +
                             "</param></driver>";
    const ComPtr<IZeDb> db = GetZeDbManager()->OpenDatabase(text, true);
    CreatePdoxSemTable(*db, "KORVO_USERS", {"USERNAME", zdtString, 40, false});
    CreatePdoxSemTable(*db, "PARCELS", {"AREA", zdtInteger, 0, false});
    db->ExecSQL("INSERT INTO KORVO_USERS (ID, USERNAME) VALUES ('1', 'admin')", false);
    db->ExecSQL("INSERT INTO PARCELS (ID, AREA) VALUES ('a', 10)", false);
    const auto scalar = [&](const std::string& sql) { return db->ExecSQL(sql, false)->GetAsString(0, "<null>"); };

    TCacheCoordinator coordinator;
    // No callbacks are given. The test sends free SQL only and looks at the tables themselves, not
    // at notifications, new ids or layers.
    const ComPtr<TSemDataServer> server(new TSemDataServer(&coordinator, {}, {}, {}));
    server->SetConnectionText(text);
    const auto exec = [&](const std::string& sql) {
        TStrMarshal m = SemRequest(sdrExecSql);
        WriteExecSql(m, {sql, {}, {}});
        const ComPtr<TSemAnswerChunks> answer(new TSemAnswerChunks);
        server->DispatchRequest(m.GetBytes(), ComPtr<IResponseWriter>(answer.Get()));
        TStrUnmarshal u(answer->Bytes(), MarshalAnsiStrings);
        return ReadExecSqlResult(u);
    };
    for (const char* sql : {"UPDATE KORVO_USERS SET USERNAME = 'intruder'", "DELETE FROM KORVO_USERS",
                            "INSERT INTO KORVO_USERS (ID, USERNAME) VALUES ('2', 'intruder')"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { exec(sql); }), SemDataSystemChangeDeniedText);
    }
    EXPECT_EQ(scalar("SELECT USERNAME FROM KORVO_USERS"), "admin");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM KORVO_USERS"), "1");

    // The server serves on: its own tables are written, the system tables read.
    exec("UPDATE PARCELS SET AREA = 5 WHERE ID = 'a'");
    // Read through the test's own connection, so the value has reached the folder's table and not
    // just the SQL layer of the server.
    EXPECT_EQ(scalar("SELECT AREA FROM PARCELS"), "5");
    ASSERT_EQ(exec("SELECT USERNAME FROM KORVO_USERS").Rows.size(), 1u);
    // A system table that appears later is declared to the SQL layer and read.
    CreatePdoxSemTable(*db, "KORVO_PREFS", {"PREFVALUE", zdtString, 40, false});
    // The row is written through db after the server has already run statements. The server
    // therefore has to notice the new table by itself, both to read it and to keep clients from
    // changing it.
    db->ExecSQL("INSERT INTO KORVO_PREFS (ID, PREFVALUE) VALUES ('p', 'v')", false);
    const TExecSqlResult prefs = exec("SELECT PREFVALUE FROM KORVO_PREFS");
    ASSERT_EQ(prefs.Rows.size(), 1u);
    EXPECT_EQ(prefs.Rows[0][0].AsString(), "v");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { exec("UPDATE KORVO_PREFS SET PREFVALUE = 'w'"); }),
              SemDataSystemChangeDeniedText);
    EXPECT_EQ(scalar("SELECT PREFVALUE FROM KORVO_PREFS"), "v");
    // The empty text makes the server give up its connection before db closes. The folder is
    // removed after that, because dir was declared first.
    server->SetConnectionText({});
    db->Close();
}

} // namespace
} // namespace korvo
