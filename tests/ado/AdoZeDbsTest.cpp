// The ADO driver base against the scripted ODBC driver: what it sends (the
// journal) and how it reads what the provider answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ado/AdoTestServers.h"
#include "ado/TestAdoDb.h"
#include "base/CacheManagers.h"
#include "db/SemDataServers.h"
#include "db/StrMarshals.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "support/MessageOf.h"
#include "support/ScriptedOdbc.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

// MapAdoType decides from four inputs, but precision and scale matter only in the numeric rows of
// this table. Rows that end in zdtNone are ADO types without a driver type; they must map to that
// value and not to a near match.
TEST(AdoTypes, AdoTypesMapToDriverTypes) {
    struct Case {
        int32_t AdoType;
        bool Long;
        int32_t Precision, Scale;
        TZeDbDataType Expected;
    };
    // The Long flag separates the text types: adLongVarChar gives zdtMemo with it and zdtString
    // without it, while binary stays zdtBinary either way. The numeric rows sit on the limits: 10
    // digits without decimals are still zdtInteger, 11 are zdtFloat. A negative scale adds digits,
    // so 8,-2 counts as 10 and stays zdtInteger, but 9,-2 counts as 11. Scale 4 at precision 20
    // gives zdtCurrency, scale 5 zdtFloat.
    const Case cases[] = {
        {adSmallInt, false, 0, 0, zdtInteger},
        {adInteger, false, 0, 0, zdtInteger},
        {adTinyInt, false, 0, 0, zdtInteger},
        {adUnsignedTinyInt, false, 0, 0, zdtInteger},
        {adUnsignedSmallInt, false, 0, 0, zdtInteger},
        {adSingle, false, 0, 0, zdtFloat},
        {adDouble, false, 0, 0, zdtFloat},
        {adCurrency, false, 0, 0, zdtCurrency},
        {adDate, false, 0, 0, zdtDateTime},
        {adDBDate, false, 0, 0, zdtDateTime},
        {adDBTime, false, 0, 0, zdtDateTime},
        {adDBTimeStamp, false, 0, 0, zdtDateTime},
        {adBSTR, false, 0, 0, zdtString},
        {adChar, false, 0, 0, zdtString},
        {adWChar, true, 0, 0, zdtMemo},
        {adVarChar, false, 0, 0, zdtString},
        {adLongVarChar, true, 0, 0, zdtMemo},
        {adLongVarChar, false, 0, 0, zdtString},
        {adVarWChar, false, 0, 0, zdtString},
        {adLongVarWChar, true, 0, 0, zdtMemo},
        {adBoolean, false, 0, 0, zdtBoolean},
        {adBigInt, false, 0, 0, zdtInt64},
        {adBinary, false, 0, 0, zdtBinary},
        {adVarBinary, false, 0, 0, zdtBinary},
        {adLongVarBinary, true, 0, 0, zdtBinary},
        {adNumeric, false, 10, 0, zdtInteger},
        {adDecimal, false, 11, 0, zdtFloat},
        {adVarNumeric, false, 20, 4, zdtCurrency},
        {adNumeric, false, 20, 5, zdtFloat},
        {adNumeric, false, 5, 2, zdtFloat},
        {adNumeric, false, 8, -2, zdtInteger},
        {adNumeric, false, 9, -2, zdtFloat},
        {adUnsignedInt, false, 0, 0, zdtNone},
        {adUnsignedBigInt, false, 0, 0, zdtNone},
        {adGUID, false, 0, 0, zdtNone},
        {adVariant, false, 0, 0, zdtNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapAdoType(c.AdoType, c.Long, c.Precision, c.Scale), c.Expected)
            << c.AdoType << " " << c.Precision << "," << c.Scale;
}

TEST(AdoTypes, DriverTypesMapToParameterTypes) {
    // This is not the inverse of MapAdoType: zdtDate, zdtTime and zdtDateTime share adDate, which
    // maps back to zdtDateTime. The value -1 stands for a driver type that has no parameter type.
    const std::pair<TZeDbDataType, int32_t> cases[] = {
        {zdtBoolean, adBoolean},  {zdtInteger, adInteger}, {zdtFloat, adDouble}, {zdtCurrency, adCurrency},
        {zdtDateTime, adDate},    {zdtDate, adDate},       {zdtTime, adDate},    {zdtString, adVarChar},
        {zdtMemo, adLongVarChar}, {zdtBinary, adBinary},   {zdtInt64, adBigInt}, {zdtPicture, -1},
        {zdtOleDocument, -1},     {zdtNone, -1},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(AdoParameterType(type), expected) << type;
}

// The drivers of the providers reach the scripted driver through the registry
// setting; "Data Source" names the script.
TEST(ScriptedOdbcDriver, AnswersThroughTheSqlOleDbProvider) {
    TempDir config;
    // The variable must be redirected before the registry write below, so that the test works on
    // its own configuration directory. Locals are destroyed in reverse order, so this object goes
    // before the directory it names.
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_TRUE(RegWriteString(AdoDriverSettingName("SQLOLEDB"), ScriptedOdbcDriverName));
    // A script is plain lines: a statement, then the columns and rows it answers with. Here SELECT
    // 1 gives one INTEGER column with a single row.
    ScriptedOdbc odbc("statement SELECT 1\ncolumn X INTEGER\nrow 1\n");
    auto connection = TAdoConnection::Create();
    connection->SetProvider("SQLOLEDB");
    connection->SetProperty("Data Source", Variant(odbc.ScriptPath()));
    connection->SetProperty("User ID", Variant("sa"));
    connection->Open({}, "Secret-7");
    EXPECT_EQ(connection->Execute("SELECT 1")->Field(0).Value().AsInteger(), 1);
    // "direct" marks a statement run without a prepare. The connect entry carries neither the user
    // nor the password given above.
    EXPECT_EQ(odbc.Journal(), (std::vector<std::string>{"connect", "direct SELECT 1"}));
}

// A database of the MS SQL dialect on the scripted driver.
class AdoScripted : public ::testing::Test {
protected:
    // Opens a database on script (with the connection parameters given).
    ComPtr<TTestAdoDb> OpenDb(const std::string& script, const std::string& params = {},
                              bool caseSensitive = false) {
        // The script is set before opening because the connection reads it through the properties
        // the callback sets. The journal is cleared after opening, so tests see only the entries
        // of their own calls. The fixture has one script for all its databases, so after a second
        // call a test goes on with the new database only.
        odbc_.SetScript(script);
        ComPtr<TTestAdoDb> db(new TTestAdoDb(
            TAdoTestDialect::MsSql, [this](TAdoConnection& c) { odbc_.SetProperties(c); }, caseSensitive));
        db->OpenTest(params);
        odbc_.ClearJournal();
        opened_.push_back(db);
        return db;
    }

    // Cached definitions hold their database until it closes.
    void TearDown() override {
        // Some tests have already closed their database, so Close has to accept a second call.
        // TearDown runs before the fixture's members are destroyed, so the scripted driver still
        // exists here.
        for (const ComPtr<TTestAdoDb>& db : opened_)
            db->Close();
    }

    ScriptedOdbc odbc_{""};
    // Declared after odbc_ and therefore destroyed before it: the callback in each database refers
    // to the fixture and its odbc_.
    std::vector<ComPtr<TTestAdoDb>> opened_;
};

TEST_F(AdoScripted, OpenReadsTheTimeoutsAndCachesTheConnectedState) {
    // The parameters are XML param elements; both values differ from the defaults checked at the
    // end, so a setting that was ignored would show.
    ComPtr<TTestAdoDb> db = OpenDb("", R"(<param name="command-timeout">7</param>)"
                                       R"(<param name="connection-timeout">9</param>)");
    EXPECT_EQ(db->AdoConnection()->CommandTimeout(), 7);
    EXPECT_EQ(db->AdoConnection()->ConnectionTimeout(), 9);
    EXPECT_TRUE(db->GetConnected());
    // The state was read once: a connection closed behind the database's back
    // still counts as open until the next open.
    db->AdoConnection()->Close();
    EXPECT_TRUE(db->GetConnected());
    db->Close();
    EXPECT_FALSE(db->GetConnected());

    // A new database without parameters has the usual ADO defaults of 30 and 15 seconds, and
    // nothing of the 7 and 9 of the first one.
    db = OpenDb("");
    EXPECT_EQ(db->AdoConnection()->CommandTimeout(), 30);
    EXPECT_EQ(db->AdoConnection()->ConnectionTimeout(), 15);
}

// The attribute-data server's client SQL over ADO: its statements get the
// budget as their command time-out (whole seconds); the connection keeps its
// own for everything else.
TEST_F(AdoScripted, ClientSqlOfTheAttributeServerRunsUnderTheBudget) {
    ComPtr<TTestAdoDb> db = OpenDb("statement SELECT 1\ncolumn X INTEGER\nrow 1\n");
    TCacheCoordinator coordinator;
    const ComPtr<TSemDataServer> server(new TSemDataServer(&coordinator, {}, {}, {}));
    // The server works on the test's own database object, so the time-outs it applies can be read
    // from db afterwards.
    server->SetSharedConnection("<driver/>", ComPtr<IZeDb>(static_cast<IZeDb*>(db.Get())));
    TSemDataAccess access;
    // 2500 ms is not a whole number of seconds on purpose: the expected time-out is 3, so the
    // budget is rounded up. Cutting it off would give 2 and end a statement before its budget is
    // used.
    access.StatementBudget = std::chrono::milliseconds(2500);
    server->SetAccess(access);
    TStrMarshal request(MarshalAnsiStrings);
    // The function code goes first and the statement with its empty lists follows, as the server
    // is given one byte buffer for the whole request.
    request.WriteByte(sdrExecSql);
    WriteExecSql(request, {"SELECT 1", {}, {}});
    // Cleared just before the request, so the single 3 expected below can only come from the
    // statement the server runs.
    db->CommandTimeouts.clear();
    server->DispatchRequest(request.GetBytes(), ComPtr<IResponseWriter>(new TLocalResponse));
    EXPECT_EQ(db->CommandTimeouts, std::vector<int32_t>{3});
    EXPECT_EQ(db->AdoConnection()->CommandTimeout(), 30);
    db->CommandTimeouts.clear();
    // A statement run on the database itself after the request gets 30 again, which shows that the
    // budget does not stay behind on the shared connection.
    db->ExecSQL("SELECT 1", false);
    EXPECT_EQ(db->CommandTimeouts, std::vector<int32_t>{30});
    server->SetConnectionText({});
}

TEST_F(AdoScripted, DefaultSchemaNeedsAnOpenDatabase) {
    // Built by hand because OpenDb returns a database that is already open, and the first check
    // needs a closed one. It is not in opened_, so TearDown does not close it; the test fetches no
    // table definition.
    ComPtr<TTestAdoDb> db(
        new TTestAdoDb(TAdoTestDialect::MsSql, [this](TAdoConnection& c) { odbc_.SetProperties(c); }));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetDefaultSchema(); }),
              "Can't get schema name: database close");
    db->OpenTest();
    EXPECT_TRUE(db->GetDefaultSchema().IsEmpty());
    std::string table;
    // A dot does not split a name here: the schema comes back empty and the whole of "dbo.T" is
    // the table part. Code that needs a schema must not expect one from such a name.
    EXPECT_TRUE(db->SplitSchemaName("dbo.T", table).IsEmpty());
    EXPECT_EQ(table, "dbo.T");
    EXPECT_EQ(db->TablePartOfName("dbo.T"), "dbo.T");
}

TEST_F(AdoScripted, TransactionsAreCountedAndEndOnTheConnection) {
    ComPtr<TTestAdoDb> db = OpenDb("statement *\n");
    db->BeginTransaction();
    db->BeginTransaction();
    // Two begins give a depth of 1, not 2. GetInTransaction is the check for an open transaction:
    // it stays true after the first Commit and turns false with the second.
    EXPECT_EQ(db->TransactionDepth(), 1);
    EXPECT_TRUE(db->GetInTransaction());
    db->Commit();
    EXPECT_TRUE(db->GetInTransaction());
    db->Commit();
    EXPECT_FALSE(db->GetInTransaction());
    db->BeginTransaction();
    db->Rollback();
    EXPECT_EQ(db->TransactionDepth(), 0);
    // The nested pair leaves no trace in the journal: two begins and two commits send one
    // "autocommit off" and one "commit". Autocommit comes back on only after the commit or
    // rollback has been sent, both for the nested case and for the single transaction after it.
    EXPECT_EQ(odbc_.Journal(), (std::vector<std::string>{"autocommit off", "commit", "autocommit on",
                                                         "autocommit off", "rollback", "autocommit on"}));
    // Closing inside a transaction rolls it back; the next open starts afresh.
    db->BeginTransaction();
    db->Close();
    EXPECT_EQ(db->TransactionDepth(), 0);
    // Opened directly and not through OpenDb, so the journal keeps its earlier entries. The four
    // expected below are the nested commit, the explicit rollback, the rollback made by Close and
    // the commit after this open.
    db->OpenTest();
    db->BeginTransaction();
    db->Commit();
    EXPECT_EQ(odbc_.JournalOf({"commit", "rollback"}),
              (std::vector<std::string>{"commit", "rollback", "rollback", "commit"}));
}

TEST_F(AdoScripted, PreparedParametersCarryTypesAndAttributes) {
    ComPtr<TTestAdoDb> db = OpenDb("statement INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?)\naffected 1\n");
    const TZeDbDataTypeDynArray types = {zdtBoolean, zdtInteger, zdtFloat,  zdtCurrency, zdtDateTime,
                                         zdtString,  zdtMemo,    zdtBinary, zdtInt64};
    ComPtr<IZeDbSQLCommand> command =
        db->CreateCommandA("INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?)", types, true);
    // The cast to a reference throws if the command is of another class, so the test fails here
    // and does not go on with a null pointer.
    auto& adoCommand = dynamic_cast<TAdoSQLCommand&>(*command);
    // In the order of types above. Every parameter is nullable; the numeric ones (integer, float,
    // currency, int64) are also signed, and memo and binary are also long.
    const int32_t attributes[] = {
        adParamNullable,
        adParamNullable | adParamSigned,
        adParamNullable | adParamSigned,
        adParamNullable | adParamSigned,
        adParamNullable,
        adParamNullable,
        adParamNullable | adParamLong,
        adParamNullable | adParamLong,
        adParamNullable | adParamSigned,
    };
    TAdoParameters& parameters = adoCommand.Command()->Parameters();
    ASSERT_EQ(parameters.Count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(parameters.Item(i).Type(), AdoParameterType(types[size_t(i)])) << i;
        EXPECT_EQ(parameters.Item(i).Attributes(), attributes[i]) << i;
        // No value is known yet, so the size is -1. It is found at execution: the journal below
        // shows 3 for "abc" and 2 for the two bytes.
        EXPECT_EQ(parameters.Item(i).Size(), -1) << i;
        EXPECT_EQ(parameters.Item(i).Direction(), adParamInput) << i;
    }
    EXPECT_TRUE(adoCommand.Command()->Prepared());
    const uint8_t bytes[] = {1, 0xAB};
    // One value for each type, in the same order. The Null stands in the memo place to show that a
    // Null still goes out under the declared type, and 1 << 40 needs more than 32 bits, so a value
    // cut to int32 would be noticed.
    const TVariantDynArray values = {Variant(true),
                                     Variant(int32_t(7)),
                                     Variant(2.5),
                                     Variant(Currency::FromDouble(12.3456)),
                                     Variant::FromDate(EncodeDateTime(2024, 3, 1, 10, 20, 30, 0)),
                                     Variant("abc"),
                                     Variant::Null(),
                                     Variant::CreateByteArray(bytes),
                                     Variant(int64_t(1) << 40)};
    // False means that the statement gave no cursor; the count of changed rows is then read
    // separately.
    EXPECT_FALSE(command->ExecuteA(values));
    EXPECT_EQ(command->GetRowsAffected(), 1);
    // Each param entry holds the position, SQL type, size and value. Currency travels as DECIMAL
    // with precision 19 and keeps its four decimals, dates go as a timestamp with milliseconds,
    // and the Null memo is sent with size 1.
    EXPECT_EQ(odbc_.Journal(), (std::vector<std::string>{
                                   "prepare INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?)",
                                   "execute INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?)",
                                   "param 1 BIT 0 1",
                                   "param 2 INTEGER 0 7",
                                   "param 3 DOUBLE 15 2.5",
                                   "param 4 DECIMAL 19 12.3456",
                                   "param 5 TYPE_TIMESTAMP 23 2024-03-01 10:20:30.000",
                                   "param 6 VARCHAR 3 abc",
                                   "param 7 LONGVARCHAR 1 NULL",
                                   "param 8 LONGVARBINARY 2 01AB",
                                   "param 9 BIGINT 0 1099511627776",
                               }));
}

TEST_F(AdoScripted, ValuesThatAskForItArePreparedAgain) {
    ComPtr<TTestAdoDb> db = OpenDb("statement UPDATE T SET A=?\naffected 2\n");
    ComPtr<IZeDbSQLCommand> command = db->CreateCommandA("UPDATE T SET A=?", {zdtString}, true);
    command->ExecuteA({Variant("a")});
    command->ExecuteA({Variant("bb")});
    // Without the flag one prepare serves both runs, although the second text is longer than the
    // first.
    EXPECT_EQ(odbc_.JournalOf({"prepare"}).size(), 1u);
    odbc_.ClearJournal();
    // Set before the command is created. Two runs then give two prepares, one ahead of each
    // execution, and creating the command adds no third one.
    db->PrepareAgainOnEveryValue = true;
    command = db->CreateCommandA("UPDATE T SET A=?", {zdtString}, true);
    command->ExecuteA({Variant("a")});
    command->ExecuteA({Variant("bb")});
    EXPECT_EQ(odbc_.JournalOf({"prepare", "execute"}),
              (std::vector<std::string>{"prepare UPDATE T SET A=?", "execute UPDATE T SET A=?",
                                        "prepare UPDATE T SET A=?", "execute UPDATE T SET A=?"}));
    // A statement not prepared is never prepared.
    command = db->CreateCommandA("UPDATE T SET A=?", {zdtString}, false);
    odbc_.ClearJournal();
    command->ExecuteA({Variant("c")});
    EXPECT_EQ(odbc_.JournalOf({"prepare", "direct"}), (std::vector<std::string>{"direct UPDATE T SET A=?"}));
}

TEST_F(AdoScripted, UpdateGivesNoCursorAndItsRowCount) {
    ComPtr<TTestAdoDb> db = OpenDb("statement UPDATE T SET A=1\naffected 3\n"
                                   "statement DELETE FROM T\n"
                                   "statement SELECT A FROM T\ncolumn A INTEGER\nrow 5\n");
    ComPtr<IZeDbSQLCommand> command = db->CreateCommand("UPDATE T SET A=1", nullptr, 0, true);
    EXPECT_FALSE(command->Execute(nullptr, 0));
    EXPECT_EQ(command->GetRowsAffected(), 3);
    command = db->CreateCommand("DELETE FROM T", nullptr, 0, false);
    EXPECT_FALSE(command->Execute(nullptr, 0));
    // The script gives DELETE no "affected" line, so the count is unknown and reads as -1. Callers
    // must not take that for zero rows.
    EXPECT_EQ(command->GetRowsAffected(), -1);
    ComPtr<IZeDbCursor> rows = db->ExecSQL("SELECT A FROM T", true);
    ASSERT_TRUE(rows);
    // The field is named "a" while the column is "A": cursor fields are found without regard to
    // case.
    EXPECT_EQ(rows->GetAsInteger(Variant("a"), 0), 5);
    rows->Next();
    EXPECT_TRUE(rows->Eof());
}

TEST_F(AdoScripted, ProviderErrorsPassThroughTheBaseWrapping) {
    ComPtr<TTestAdoDb> db = OpenDb("statement INSERT INTO T VALUES (?)\nerror 23000 duplicate key value\n");
    ComPtr<IZeDbSQLCommand> command = db->CreateCommandA("INSERT INTO T VALUES (?)", {zdtInteger}, true);
    // The wrapped message has to keep four things: the statement, the value of its parameter, the
    // provider's text and the SQLSTATE (23000, an integrity constraint violation). Each check
    // prints the full message when it fails.
    const std::string message = MessageOf<EZeDbException>([&] { command->ExecuteA({Variant(int32_t(42))}); });
    EXPECT_NE(message.find("INSERT INTO T VALUES (?)"), std::string::npos) << message;
    EXPECT_NE(message.find("42"), std::string::npos) << message;
    EXPECT_NE(message.find("duplicate key value"), std::string::npos) << message;
    EXPECT_NE(message.find("23000"), std::string::npos) << message;
}

TEST_F(AdoScripted, CursorReadsFieldsByTheLongRule) {
    // In a row the bars separate the values; nothing between two bars is an empty text, while NULL
    // is a real Null. Row 1 therefore has an empty NOTE and row 2 a Null one, the difference the
    // checks below depend on.
    ComPtr<TTestAdoDb> db =
        OpenDb("statement SELECT * FROM T\n"
               "column ID INTEGER\ncolumn NOTE WLONGVARCHAR 0\ncolumn AMOUNT NUMERIC 20 4\n"
               "column DATA LONGVARBINARY 0\ncolumn NAME VARCHAR 40\n"
               "row 1||12.5|0102|abc\n"
               "row 2|NULL|NULL|NULL|NULL\n"
               "row 3|long text|1|FF|\n");
    ComPtr<IZeDbCursor> rows = db->ExecSQL("SELECT * FROM T", false);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->GetFieldCount(), 5);
    EXPECT_EQ(rows->IndexOfField("note"), 1);
    EXPECT_EQ(rows->IndexOfField("missing"), -1);
    EXPECT_EQ(rows->GetFieldName(2), "AMOUNT");
    // AMOUNT is NUMERIC 20 4 and so becomes zdtCurrency, by the same rule as in the type table at
    // the top.
    const TZeDbDataType types[] = {zdtInteger, zdtMemo, zdtCurrency, zdtBinary, zdtString};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(rows->GetFieldType(Variant(i)), types[i]) << i;
    // A long field with ActualSize 0 reads its value: an empty text, not Null.
    EXPECT_FALSE(rows->IsNull(Variant("NOTE")));
    EXPECT_EQ(rows->GetAsString(Variant("NOTE"), "default"), "");
    EXPECT_EQ(rows->GetDataSize(Variant("NOTE")), 0);
    EXPECT_EQ(rows->GetAsCurrency(Variant("AMOUNT"), Currency()), Currency::FromDouble(12.5));
    const Variant bytes = rows->GetAsBytes(Variant("DATA"));
    EXPECT_EQ(std::vector<uint8_t>(bytes.Bytes().begin(), bytes.Bytes().end()), (std::vector<uint8_t>{1, 2}));
    // Reading bytes from a text field is not converted; it raises an assertion.
    EXPECT_EQ(AssertionOf([&] { rows->GetAsBytes(Variant("NAME")); }),
              "GetBlob return value of unknown type");
    rows->Next();
    EXPECT_TRUE(rows->IsNull(Variant("NOTE")));
    // Now the field is Null, so the caller's default is returned. In row 1 the same call gave ""
    // because an empty text counts as a value.
    EXPECT_EQ(rows->GetAsString(Variant("NOTE"), "default"), "default");
    EXPECT_TRUE(rows->GetAsBytes(Variant("DATA")).IsNull());
    rows->Next();
    EXPECT_FALSE(rows->IsNull(Variant("NOTE")));
    // The size is in bytes, not characters: "long text" has 9 characters, and a WLONGVARCHAR takes
    // 2 bytes for each, which makes 18.
    EXPECT_EQ(rows->GetDataSize(Variant("NOTE")), 18);
    EXPECT_EQ(rows->GetAsString(Variant("NOTE"), ""), "long text");
    rows->Next();
    EXPECT_TRUE(rows->Eof());
}

TEST_F(AdoScripted, CursorsWithoutRowsAndAfterATransaction) {
    ComPtr<TTestAdoDb> db = OpenDb("statement SELECT A FROM T\ncolumn A INTEGER\nrow 1\nrow 2\n");
    // A cursor that never got a recordset reports Eof, so a loop over it simply ends, but asking
    // for its fields is an error of the caller and raises an assertion.
    ComPtr<TAdoCursor> bare(new TAdoCursor(db.Get()));
    EXPECT_TRUE(bare->Eof());
    EXPECT_EQ(AssertionOf([&] { bare->GetFieldCount(); }), "Recordset not initialized");
    // The end of a transaction closes the cursors of the connection.
    db->BeginTransaction();
    ComPtr<IZeDbCursor> rows = db->ExecSQL("SELECT A FROM T", false);
    EXPECT_EQ(rows->GetAsInteger(Variant(0), 0), 1);
    // The second row is still unread at this point. After the commit Eof is true all the same, so
    // a loop would stop early without notice; only reading a value throws.
    db->Commit();
    EXPECT_TRUE(rows->Eof());
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows->GetAsInteger(Variant(0), 0); }), ZeDbCursorClosedText);
}

// The rows of a table "T" the columns and indexes rowsets read from.
const char* const AdoScriptedTableT =
    "tables\n"
    "row TABLE_NAME=T|TABLE_TYPE=TABLE\n"
    "columns\n"
    "row TABLE_NAME=T|COLUMN_NAME=LAST|DATA_TYPE=12|TYPE_NAME=varchar|COLUMN_SIZE=10|NULLABLE=1\n"
    "row TABLE_NAME=T|COLUMN_NAME=NAME|DATA_TYPE=12|TYPE_NAME=varchar|COLUMN_SIZE=40|NULLABLE=1|"
    "ORDINAL_POSITION=2\n"
    "row "
    "TABLE_NAME=T|COLUMN_NAME=ID|DATA_TYPE=4|TYPE_NAME=int|COLUMN_SIZE=10|NULLABLE=NULL|ORDINAL_POSITION=1\n"
    "row TABLE_NAME=T|COLUMN_NAME=NOTE|DATA_TYPE=-1|TYPE_NAME=text|COLUMN_SIZE=2147483647|NULLABLE=0|"
    "ORDINAL_POSITION=3\n"
    "row TABLE_NAME=T|COLUMN_NAME=PRICE|DATA_TYPE=2|TYPE_NAME=numeric|COLUMN_SIZE=20|DECIMAL_DIGITS=4|"
    "NULLABLE=1|ORDINAL_POSITION=4\n"
    "statistics\n"
    "row TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=T_TWO|TYPE=3|COLUMN_NAME=LAST\n"
    "row TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=T_TWO|TYPE=3|ORDINAL_POSITION=2|COLUMN_NAME=PRICE\n"
    "row TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=t_two|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME=NAME\n"
    "row TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=PK_T|TYPE=1|ORDINAL_POSITION=1|COLUMN_NAME=ID\n"
    "primarykeys\n"
    "row TABLE_NAME=T|COLUMN_NAME=ID|KEY_SEQ=1|PK_NAME=PK_T\n";

TEST_F(AdoScripted, DefinitionsReadColumnsAndIndexFieldsInOrdinalOrder) {
    ComPtr<TTestAdoDb> db = OpenDb(AdoScriptedTableT);
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    EXPECT_EQ(def->GetTableName(), "T");
    // ORDINAL_POSITION Null goes last; NULLABLE Null (IS_NULLABLE false) is required.
    const TZeDbFieldDef fields[] = {{"ID", zdtInteger, 0, true},
                                    {"NAME", zdtString, 40, false},
                                    {"NOTE", zdtMemo, 2147483647, true},
                                    {"PRICE", zdtCurrency, 0, false},
                                    {"LAST", zdtString, 10, false}};
    ASSERT_EQ(def->GetFieldCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(def->GetField(i), fields[i]) << i;
    // Index names match without case unless the definition is case-sensitive.
    ASSERT_EQ(def->GetIndexCount(), 2);
    // The rows for T_TWO and t_two become one index under the name seen first. Its fields are
    // sorted by position: NAME has 1, PRICE has 2 and LAST has none, so it ends the list. The
    // indexes themselves stay in the order of the rows, so the primary key is second.
    EXPECT_EQ(def->GetIndex(0), (TZeDbIndexDef{"T_TWO", "NAME;PRICE;LAST", false, false}));
    EXPECT_EQ(def->GetIndex(1), (TZeDbIndexDef{"PK_T", "ID", true, true}));

    db = OpenDb(AdoScriptedTableT, {}, true);
    def = db->GetTableDef("T");
    ASSERT_EQ(def->GetIndexCount(), 3);
    // With case-sensitive names the same rows give two indexes, and NAME moves to t_two on its
    // own. PK_T is the third.
    EXPECT_EQ(def->GetIndex(0), (TZeDbIndexDef{"T_TWO", "PRICE;LAST", false, false}));
    EXPECT_EQ(def->GetIndex(1), (TZeDbIndexDef{"t_two", "NAME", false, false}));
    // OpenDb cleared the journal, so this is the second database's query alone. The columns are
    // asked for once, with only the table name filled in.
    EXPECT_EQ(odbc_.JournalOf({"columns"}), (std::vector<std::string>{"columns NULL|NULL|T|NULL"}));
}

TEST_F(AdoScripted, DefinitionsWithoutNamesFailTheirAssertions) {
    // The column row has no COLUMN_NAME. A definition with a nameless column or index field would
    // be of no use, so both raise an assertion that names the table, while a missing type, tested
    // in between, is accepted.
    ComPtr<TTestAdoDb> db = OpenDb("tables\nrow TABLE_NAME=T|TABLE_TYPE=TABLE\n"
                                   "columns\nrow TABLE_NAME=T|DATA_TYPE=4|NULLABLE=1|ORDINAL_POSITION=1\n");
    EXPECT_EQ(AssertionOf([&] { db->GetTableDef("T"); }), "Unknown column name for table \"T\"");
    // A column of a type the layer cannot name has no driver type.
    db = OpenDb("tables\nrow TABLE_NAME=T|TABLE_TYPE=TABLE\n"
                "columns\nrow TABLE_NAME=T|COLUMN_NAME=ID|NULLABLE=1|ORDINAL_POSITION=1\n");
    EXPECT_EQ(db->GetTableDef("T")->GetField(0).DataType, zdtNone);
    db = OpenDb("tables\nrow TABLE_NAME=T|TABLE_TYPE=TABLE\n"
                "statistics\nrow TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=I|TYPE=3|ORDINAL_POSITION=1\n");
    EXPECT_EQ(AssertionOf([&] { db->GetTableDef("T"); }), "Unknown index field name, for table \"T\"");
}

TEST_F(AdoScripted, CreateTableWritesTheStatementsOfTheDefinition) {
    ComPtr<TTestAdoDb> db = OpenDb("statement *\n");
    TTableDef def;
    def.Name = "T";
    TFieldDef& id = def.Fields.Add();
    id.Name = "ID";
    id.DataType = zdtInteger;
    id.Required = true;
    // Each reference is filled in completely before the next Add, so the code does not depend on
    // earlier items keeping their place when the list grows.
    TFieldDef& name = def.Fields.Add();
    name.Name = "NAME";
    name.DataType = zdtString;
    name.Size = 40;
    TIndexDef& key = def.Indexes.Add();
    key.Name = "PK";
    key.Primary = true;
    key.Fields = {"ID"};
    TIndexDef& unique = def.Indexes.Add();
    unique.Name = "T_I";
    unique.Unique = true;
    unique.Fields = {"NAME"};
    TIndexDef& plain = def.Indexes.Add();
    plain.Name = "T_J";
    plain.Fields = {"NAME", "ID"};

    // The definition reaches the driver through ApplyChanges of a new table.
    ComPtr<IZeDbTableDef> table = db->GetTableDef("");
    table->SetTableName("T");
    for (int32_t i = 0; i < def.Fields.Count(); ++i)
        table->AddField(def.Fields[i].ToRecord());
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TZeDbIndexDef index = def.Indexes[i].ToRecord();
        index.Name = def.Indexes[i].Name;
        table->AddIndex(index);
    }
    table->ApplyChanges();
    // The primary key becomes part of CREATE TABLE and its own name "PK" is not used; the other
    // indexes follow as statements of their own, since they need the table to exist. Required
    // gives NOT NULL and Size gives varchar(40). "direct" is in the filter so that a statement
    // sent without a prepare would show up as an extra entry.
    EXPECT_EQ(odbc_.JournalOf({"prepare", "execute", "direct"}),
              (std::vector<std::string>{
                  "prepare CREATE TABLE [T] ([ID] Int NOT NULL, [NAME] varchar(40), PRIMARY KEY ([ID]))",
                  "execute CREATE TABLE [T] ([ID] Int NOT NULL, [NAME] varchar(40), PRIMARY KEY ([ID]))",
                  "prepare CREATE UNIQUE INDEX [T_I] ON [T] ([NAME])",
                  "execute CREATE UNIQUE INDEX [T_I] ON [T] ([NAME])",
                  "prepare CREATE INDEX [T_J] ON [T] ([NAME],[ID])",
                  "execute CREATE INDEX [T_J] ON [T] ([NAME],[ID])",
              }));
}

TEST_F(AdoScripted, CreateTableWithoutIndexesAndWithUnsafeNames) {
    ComPtr<TTestAdoDb> db = OpenDb("statement *\n");
    TTableDef def;
    TFieldDef& id = def.Fields.Add();
    id.Name = "ID";
    id.DataType = zdtInteger;
    id.Required = true;
    TIndexDef& key = def.Indexes.Add();
    key.Name = "PK";
    key.Primary = true;
    key.Fields = {"ID"};
    TIndexDef& other = def.Indexes.Add();
    other.Name = "T_I";
    other.Fields = {"ID"};
    ComPtr<TTestAdoTableDef> probe = db->NewTableDef();
    // The last argument tells whether indexes are written. With false the primary key is left out
    // too, not just T_I.
    probe->CreateTable("T", def, false);
    EXPECT_EQ(odbc_.JournalOf({"execute"}),
              (std::vector<std::string>{"execute CREATE TABLE [T] ([ID] Int NOT NULL)"}));

    // A name that could change the statement stops everything before it runs.
    odbc_.ClearJournal();
    // The "]" would end the bracket quoting of the name, and the rest would be read as SQL.
    EXPECT_THROW(probe->CreateTable("T] (X Int); DROP TABLE [U", def, true), EZeDbException);
    other.Name = "I]";
    // Here the table name is fine and only an index name is refused. The empty journal below
    // proves that the index names are checked before CREATE TABLE is sent, so no table is left
    // without its indexes.
    EXPECT_THROW(probe->CreateTable("T", def, true), EZeDbException);
    EXPECT_TRUE(odbc_.JournalOf({"prepare", "execute"}).empty());
    // Without indexes the index names are not used.
    EXPECT_NO_THROW(probe->CreateTable("T", def, false));
}

TEST_F(AdoScripted, TableExistsAsksForTheSchemaAndTable) {
    ComPtr<TTestAdoDb> db = OpenDb(AdoScriptedTableT);
    EXPECT_TRUE(db->TableExists("T"));
    EXPECT_FALSE(db->TableExists("U"));
    // The parts are catalog, schema, table and table type. Only the table is given; the default
    // schema of this dialect is empty, so it is passed as NULL.
    EXPECT_EQ(odbc_.JournalOf({"tables"}),
              (std::vector<std::string>{"tables NULL|NULL|T|NULL", "tables NULL|NULL|U|NULL"}));
}

TEST_F(AdoScripted, FindProviderTypeMatchesNamesWithoutCase) {
    ComPtr<TTestAdoDb> db = OpenDb("typeinfo\n"
                                   "row TYPE_NAME=int|DATA_TYPE=4|COLUMN_SIZE=10\n"
                                   "row TYPE_NAME=decimal|DATA_TYPE=3|COLUMN_SIZE=38|MINIMUM_SCALE=0|"
                                   "MAXIMUM_SCALE=38\n"
                                   "row TYPE_NAME=text|DATA_TYPE=-1|COLUMN_SIZE=2147483647\n");
    // The start values differ from what the first lookup must return, so an output that was not
    // written would fail its check.
    int32_t adoType = 0, minScale = -1, maxScale = -1;
    int64_t size = 0;
    bool isLong = true;
    ASSERT_TRUE(db->FindProviderType("DECIMAL", adoType, size, minScale, maxScale, isLong));
    EXPECT_EQ(adoType, adDecimal);
    EXPECT_EQ(size, 38);
    EXPECT_EQ(minScale, 0);
    EXPECT_EQ(maxScale, 38);
    EXPECT_FALSE(isLong);
    ASSERT_TRUE(db->FindProviderType("INT", adoType, size, minScale, maxScale, isLong));
    EXPECT_EQ(adoType, adInteger);
    EXPECT_EQ(minScale, 0) << "Null reads as 0";
    ASSERT_TRUE(db->FindProviderType("Text", adoType, size, minScale, maxScale, isLong));
    EXPECT_TRUE(isLong);
    EXPECT_FALSE(db->FindProviderType("money", adoType, size, minScale, maxScale, isLong));
}

// The rows of a metadata cursor, each value as text ("NULL" for Null), joined by "|".
std::vector<std::string> AdoMetadataRows(IZeDbCursor& rows) {
    // Reads the cursor to its end, so a cursor can be listed only once. IsNull is asked first,
    // which keeps a Null apart from an empty text.
    std::vector<std::string> result;
    for (; !rows.Eof(); rows.Next()) {
        std::string line;
        for (int32_t i = 0; i < rows.GetFieldCount(); ++i)
            line += (i ? "|" : "") +
                    (rows.IsNull(Variant(i)) ? std::string("NULL") : rows.GetAsString(Variant(i), ""));
        result.push_back(line);
    }
    return result;
}

TEST_F(AdoScripted, MetadataOfTablesLiteralsAndTypes) {
    ComPtr<TTestAdoDb> db = OpenDb("tables\n"
                                   "row TABLE_NAME=A|TABLE_TYPE=TABLE\n"
                                   "row TABLE_NAME=B|TABLE_TYPE=system table\n"
                                   "row TABLE_NAME=C|TABLE_TYPE=VIEW\n"
                                   "row TABLE_NAME=D|TABLE_TYPE=SYSTEM VIEW\n"
                                   "row TABLE_NAME=E|TABLE_TYPE=SYNONYM\n"
                                   "info MAX_TABLE_NAME_LEN=128\n"
                                   "info MAX_COLUMN_NAME_LEN=64\n"
                                   "info MAX_IDENTIFIER_LEN=30\n"
                                   "typeinfo\n"
                                   "row TYPE_NAME=Int|DATA_TYPE=4|COLUMN_SIZE=10\n"
                                   "row TYPE_NAME=smallint|DATA_TYPE=5|COLUMN_SIZE=5\n"
                                   "row TYPE_NAME=varchar|DATA_TYPE=12|COLUMN_SIZE=8000\n"
                                   "row TYPE_NAME=text|DATA_TYPE=-1|COLUMN_SIZE=2147483647\n"
                                   "row TYPE_NAME=money|DATA_TYPE=3|COLUMN_SIZE=19|MINIMUM_SCALE=4|"
                                   "MAXIMUM_SCALE=4\n"
                                   "row TYPE_NAME=uniqueidentifier|DATA_TYPE=-11|COLUMN_SIZE=36\n");
    // The columns are the name, whether it is a system object, and 0 for a table or 1 for a view.
    // "system table" in lower case is still recognised. SYNONYM is neither kind, so it stays in
    // the list with Null in both places.
    EXPECT_EQ(AdoMetadataRows(*db->GetMetadata(zmkRelations)),
              (std::vector<std::string>{"A|False|0", "B|True|0", "C|False|1", "D|True|1", "E|NULL|NULL"}));
    // The column name limit (64) comes first, then the identifier limit (30), then the table name
    // limit (128). The other places of each row stay Null.
    EXPECT_EQ(AdoMetadataRows(*db->GetMetadata(zmkLiteralInfo)),
              (std::vector<std::string>{"1|64|NULL|NULL|NULL|NULL|NULL", "2|30|NULL|NULL|NULL|NULL|NULL",
                                        "0|128|NULL|NULL|NULL|NULL|NULL"}));
    // Only the provider types the driver writes itself.
    EXPECT_EQ(AdoMetadataRows(*db->GetMetadata(zmkDataTypesInfo)),
              (std::vector<std::string>{"512|Int|10|NULL|NULL", "1536|varchar|8000|NULL|NULL",
                                        "1792|text|2147483647|NULL|NULL", "1024|money|19|4|4"}));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetMetadata(4); }), "Capability not supported");
}

TEST_F(AdoScripted, ReservedWordsMergeTheBuiltInListWithTheProvidersSorted) {
    ComPtr<TTestAdoDb> db = OpenDb("info KEYWORDS=ZEBRA,select,AARDVARK,Backup\n");
    const std::vector<std::string> words = AdoMetadataRows(*db->GetMetadata(zmkReservedWords));
    // 228 built-in entries with END and EXEC twice, three new words.
    EXPECT_EQ(words.size(), 226u + 3u);
    EXPECT_EQ(words.front(), "AARDVARK");
    EXPECT_EQ(words.back(), "ZONE");
    // When a word is in both lists the built-in spelling stays and the provider's is dropped; a
    // new word such as "Backup" keeps the provider's spelling.
    EXPECT_EQ(std::count(words.begin(), words.end(), "SELECT"), 1);
    EXPECT_EQ(std::count(words.begin(), words.end(), "select"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "END"), 1);
    EXPECT_EQ(std::count(words.begin(), words.end(), "EXEC"), 1);
    EXPECT_NE(std::find(words.begin(), words.end(), "Backup"), words.end());
    // The order ignores case, so the check needs the same comparison. By plain character codes
    // "Backup" would belong after every upper-case word that starts with B.
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return AnsiCompareText(a, b) < 0;
    }));
}

} // namespace
} // namespace korvo::test
