// The Oracle driver against the scripted ODBC driver with Oracle-shaped
// answers (DUAL, ALL_CONSTRAINTS, the catalogue): the statements it sends
// (the journal), the parameters it binds and how it reads what comes back.
#include <gtest/gtest.h>

#include "db/ZeDbDrivers.h"
#include "db/oracle/OracleZeDbs.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "support/MessageOf.h"
#include "support/ScriptedOdbc.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

TEST(OracleNames, BracketsOutsideQuotedSpansBecomeDoubleQuotes) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(SELECT [a] FROM [T] WHERE x='[b]' AND y="[c]")",
         R"(SELECT "a" FROM "T" WHERE x='[b]' AND y="[c]")"},
        {"DROP INDEX [T_IND00]", R"(DROP INDEX "T_IND00")"},
        {"SELECT 'it''s [x]' FROM [T]", R"(SELECT 'it''s [x]' FROM "T")"},
        {"SELECT 1 FROM DUAL", "SELECT 1 FROM DUAL"},
    };
    for (const auto& [sql, expected] : cases)
        EXPECT_EQ(OracleQuotedNames(sql), expected) << sql;
}

TEST(OracleNames, IndexNamesFitThirtyBytes) {
    const std::string table28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12";
    EXPECT_EQ(OracleIndexName("T", 0, 30), "T_IND00");
    EXPECT_EQ(OracleIndexName("T", 1, 30), "T_IND01");
    EXPECT_EQ(OracleIndexName("T", 255, 30), "T_INDFF");
    EXPECT_EQ(OracleIndexName("T", 256, 30), "T_IND100");
    EXPECT_EQ(OracleIndexName(table28, 0, 30), "ABCDEFGHIJKLMNOPQRSTUVWX_IND00");
    EXPECT_EQ(OracleIndexName(table28.substr(0, 24), 0, 30), "ABCDEFGHIJKLMNOPQRSTUVWX_IND00");
    // A name is never cut inside a character.
    EXPECT_EQ(OracleIndexName("ТаблицаТаблица", 0, 30), "ТаблицаТабли_IND00");
}

TEST(OracleTypes, TypeNamesAndProviderTypes) {
    const std::pair<TZeDbDataType, const char*> names[] = {
        {zdtBoolean, "NUMBER(1,0)"}, {zdtInteger, "NUMBER(10,0)"},
        {zdtFloat, "NUMBER"},        {zdtCurrency, "NUMBER(20,4)"},
        {zdtDateTime, "DATE"},       {zdtDate, "DATE"},
        {zdtTime, "DATE"},           {zdtString, "VARCHAR2"},
        {zdtMemo, "CLOB"},           {zdtBinary, "BLOB"},
        {zdtPicture, "BLOB"},        {zdtOleDocument, "BLOB"},
        {zdtInt64, "NUMBER(25, 0)"}, {zdtNone, ""},
    };
    for (const auto& [type, name] : names)
        EXPECT_EQ(OracleTypeName(type), name) << type;
    ComPtr<TOracleDb> db(new TOracleDb);
    EXPECT_EQ(db->MapProviderType("", adNumeric, false, 1, 0), zdtBoolean);
    EXPECT_EQ(db->MapProviderType("", adDecimal, false, 1, 0), zdtBoolean);
    EXPECT_EQ(db->MapProviderType("", adVarNumeric, false, 1, 0), zdtBoolean);
    EXPECT_EQ(db->MapProviderType("", adNumeric, false, 10, 0), zdtInteger);
    EXPECT_EQ(db->MapProviderType("", adNumeric, false, 20, 4), zdtCurrency);
    EXPECT_EQ(db->MapProviderType("", adNumeric, false, 25, 0), zdtFloat);
    EXPECT_EQ(db->MapProviderType("", adInteger, false, 1, 0), zdtInteger);
    const TZeDbLimits limits = db->GetDataTypeInfo();
    EXPECT_EQ(limits.NameLimits[1], (TZeDbNameLimit{zluUtf8Bytes, 30}));
    EXPECT_EQ(limits.NameLimits[6], (TZeDbNameLimit{zluUtf8Bytes, 16777216}));
    EXPECT_EQ(limits.Values, (std::array<int32_t, 3>{32, 1000, 255000}));
    EXPECT_EQ(limits.MinDate, EncodeDate(1, 1, 1));
    EXPECT_EQ(limits.MaxDate, EncodeDate(9999, 1, 1));
}

// The answer to the default-schema query.
const std::string OracleScriptUser = "statement SELECT USER FROM DUAL\ncolumn USER VARCHAR 30\nrow SCOTT\n";

// A table T of SCOTT: ID NUMBER(10,0) with its key SYS_C001 (the indexes
// rowset does not flag it), NAME VARCHAR2(40) with the index T_IND00.
const std::string OracleScriptTableT =
    OracleScriptUser +
    "tables\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|TABLE_TYPE=TABLE\n"
    "columns\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|COLUMN_NAME=ID|DATA_TYPE=3|TYPE_NAME=NUMBER|COLUMN_SIZE=10|"
    "DECIMAL_DIGITS=0|NULLABLE=0|ORDINAL_POSITION=1\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|COLUMN_NAME=NAME|DATA_TYPE=12|TYPE_NAME=VARCHAR2|COLUMN_SIZE=40|"
    "NULLABLE=1|ORDINAL_POSITION=2\n"
    "statistics\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=SYS_C001|TYPE=3|ORDINAL_POSITION=1|"
    "COLUMN_NAME=ID\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=T_IND00|TYPE=3|ORDINAL_POSITION=1|"
    "COLUMN_NAME=NAME\n"
    "statement SELECT * FROM ALL_CONSTRAINTS WHERE TABLE_NAME=? and CONSTRAINT_TYPE = 'P' and OWNER=?\n"
    "column OWNER VARCHAR 30\ncolumn CONSTRAINT_NAME VARCHAR 30\ncolumn INDEX_NAME VARCHAR 30\n"
    "row SCOTT|SYS_C001|SYS_C001\n";

// Databases of the driver list's "ADO.ORACLE" on the scripted driver, which
// the provider reaches through its registry setting.
class OracleScripted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            RegWriteString(AdoDriverSettingName(std::string(OracleProviderName)), ScriptedOdbcDriverName));
    }

    void TearDown() override {
        for (const ComPtr<IZeDb>& db : opened_)
            db->Close();
    }

    std::string ConnectionXml(const std::string& params = {}) const {
        return "<driver name=\"ADO.ORACLE\"><param name=\"service-name\">" + odbc_.ScriptPath() +
               "</param><param name=\"login-name\">scott</param>"
               "<param name=\"login-password\">Tiger;7</param>" +
               params + "</driver>";
    }

    // An open database on script; the journal starts afresh.
    ComPtr<TOracleDb> OpenDb(const std::string& script, const std::string& params = {}) {
        odbc_.SetScript(script);
        ComPtr<IZeDb> db = CreateDbConnection(ConnectionXml(params), true);
        opened_.push_back(db);
        odbc_.ClearJournal();
        auto* oracle = dynamic_cast<TOracleDb*>(db.Get());
        EXPECT_NE(oracle, nullptr);
        return ComPtr<TOracleDb>(oracle);
    }

    // The statements run, without the reading of definitions.
    std::vector<std::string> Statements() const {
        std::vector<std::string> lines;
        for (const std::string& line : odbc_.JournalOf({"execute ", "direct "}))
            if (line.find("ALL_CONSTRAINTS") == std::string::npos && line.find("DUAL") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    TempDir config_;
    ScopedEnv home_{"XDG_CONFIG_HOME", config_.Path().string()};
    ScriptedOdbc odbc_{""};
    std::vector<ComPtr<IZeDb>> opened_;
};

TEST_F(OracleScripted, OpensThroughTheProviderWithTheConnectionParameters) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptUser, R"(<param name="command-timeout">7</param>)");
    const TAdoConnection& connection = *db->AdoConnection();
    EXPECT_EQ(connection.Provider(), "OraOLEDB.Oracle");
    EXPECT_EQ(connection.Property("Data Source").AsString(), odbc_.ScriptPath());
    EXPECT_EQ(connection.Property("User ID").AsString(), "scott");
    EXPECT_EQ(connection.Property("Password").AsString(), "Tiger;7");
    EXPECT_TRUE(connection.Property("Persist Security Info").AsBoolean());
    EXPECT_EQ(connection.CommandTimeout(), 7);
    EXPECT_EQ(connection.ConnectionTimeout(), 15);
    EXPECT_TRUE(db->GetConnected());
}

TEST_F(OracleScripted, DefaultSchemaIsTheUserAskedOncePerOpen) {
    ComPtr<TOracleDb> db =
        OpenDb(OracleScriptUser + "tables\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=T|TABLE_TYPE=TABLE\n");
    EXPECT_EQ(db->GetDefaultSchema().AsString(), "SCOTT");
    EXPECT_TRUE(db->TableExists("T"));
    EXPECT_FALSE(db->TableExists("U"));
    EXPECT_EQ(odbc_.JournalOf({"direct", "tables"}),
              (std::vector<std::string>{"direct SELECT USER FROM DUAL", "tables NULL|SCOTT|T|NULL",
                                        "tables NULL|SCOTT|U|NULL"}));
    db->Close();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetDefaultSchema(); }),
              "Can't get schema name: database close");

    // No row: no schema; a failing query passes the server's error on.
    db = OpenDb("statement SELECT USER FROM DUAL\ncolumn USER VARCHAR 30\n");
    EXPECT_TRUE(db->GetDefaultSchema().IsEmpty());
    db = OpenDb("statement SELECT USER FROM DUAL\nerror 28000 ORA-01017 invalid username/password\n");
    const std::string message = MessageOf<Exception>([&] { db->GetDefaultSchema(); });
    EXPECT_NE(message.find("ORA-01017"), std::string::npos) << message;
    EXPECT_EQ(message.find("Tiger"), std::string::npos) << message;
}

TEST_F(OracleScripted, StatementsReachTheServerWithDoubleQuotedNames) {
    ComPtr<TOracleDb> db =
        OpenDb(OracleScriptUser + R"(statement SELECT "a" FROM "T" WHERE x='[b]' AND y="[c]")"
                                  "\ncolumn a INTEGER\nrow 1\nstatement drop table \"T\"\n");
    ComPtr<IZeDbCursor> rows = db->ExecSQL(R"(SELECT [a] FROM [T] WHERE x='[b]' AND y="[c]")", false);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->GetAsInteger(Variant("a"), 0), 1);
    db->DropTable("T");
    EXPECT_EQ(Statements(),
              (std::vector<std::string>{R"(direct SELECT "a" FROM "T" WHERE x='[b]' AND y="[c]")",
                                        R"(direct drop table "T")"}));
    EXPECT_THROW(db->DropTable("T\" cascade constraints --"), EZeDbException);
}

TEST_F(OracleScripted, ParametersGoOutWithOracleTypesAndSizes) {
    ComPtr<TOracleDb> db = OpenDb("statement INSERT INTO \"T\" VALUES (?,?,?,?,?,?,?,?)\naffected 1\n");
    const TZeDbDataTypeDynArray types = {zdtBoolean,  zdtCurrency, zdtInteger, zdtFloat,
                                         zdtDateTime, zdtInt64,    zdtString,  zdtDate};
    ComPtr<IZeDbSQLCommand> command =
        db->CreateCommandA("INSERT INTO [T] VALUES (?,?,?,?,?,?,?,?)", types, true);
    TAdoParameters& parameters = dynamic_cast<TAdoSQLCommand&>(*command).Command()->Parameters();
    struct Expected {
        int32_t Type;
        int32_t Attributes;
        int64_t Size;
    };
    const Expected expected[] = {
        {adInteger, adParamNullable | adParamSigned, 0},
        {adDouble, adParamNullable | adParamSigned, 0},
        {adInteger, adParamNullable | adParamSigned, 0},
        {adDouble, adParamNullable | adParamSigned, 0},
        {adDate, adParamNullable, 0},
        {adBigInt, adParamNullable | adParamSigned, 0},
        {adVarChar, adParamNullable, -1},
        {adDate, adParamNullable, -1},
    };
    ASSERT_EQ(parameters.Count(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(parameters.Item(i).Type(), expected[i].Type) << i;
        EXPECT_EQ(parameters.Item(i).Attributes(), expected[i].Attributes) << i;
        EXPECT_EQ(parameters.Item(i).Size(), expected[i].Size) << i;
    }
    // True goes out as the integer the variant's true converts to: -1.
    command->ExecuteA({Variant(true), Variant(Currency::FromDouble(12.5)), Variant(int32_t(7)), Variant(2.5),
                       Variant::FromDate(EncodeDateTime(2024, 3, 1, 10, 20, 30, 0)),
                       Variant(int64_t(1) << 40), Variant("abc"), Variant::Null()});
    EXPECT_EQ(odbc_.JournalOf({"execute", "param"}),
              (std::vector<std::string>{
                  "execute INSERT INTO \"T\" VALUES (?,?,?,?,?,?,?,?)", "param 1 INTEGER 0 -1",
                  "param 2 DOUBLE 15 12.5", "param 3 INTEGER 0 7", "param 4 DOUBLE 15 2.5",
                  "param 5 TYPE_TIMESTAMP 23 2024-03-01 10:20:30.000", "param 6 BIGINT 0 1099511627776",
                  "param 7 VARCHAR 3 abc", "param 8 TYPE_TIMESTAMP 23 NULL"}));
}

TEST_F(OracleScripted, NumbersReadByPrecisionAndScale) {
    ComPtr<TOracleDb> db = OpenDb(
        OracleScriptUser +
        "statement SELECT * FROM \"V\"\n"
        "column FLAG NUMERIC 1 0\ncolumn N NUMERIC 10 0\ncolumn BIG NUMERIC 25 0\n"
        "column MONEY NUMERIC 20 4\ncolumn NAME VARCHAR 10\ncolumn AT TYPE_TIMESTAMP\n"
        "row 1|42|12345678901|3.5|abc|2024-03-01 10:20:30\n"
        "row 0|NULL|NULL|NULL|NULL|NULL\n"
        "tables\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=V|TABLE_TYPE=TABLE\n"
        "columns\n"
        "row TABLE_SCHEM=SCOTT|TABLE_NAME=V|COLUMN_NAME=FLAG|DATA_TYPE=3|COLUMN_SIZE=1|DECIMAL_DIGITS=0|"
        "NULLABLE=1|ORDINAL_POSITION=1\n"
        "row TABLE_SCHEM=SCOTT|TABLE_NAME=V|COLUMN_NAME=N|DATA_TYPE=3|COLUMN_SIZE=10|DECIMAL_DIGITS=0|"
        "NULLABLE=1|ORDINAL_POSITION=2\n"
        "row TABLE_SCHEM=SCOTT|TABLE_NAME=V|COLUMN_NAME=BIG|DATA_TYPE=3|COLUMN_SIZE=25|DECIMAL_DIGITS=0|"
        "NULLABLE=1|ORDINAL_POSITION=3\n"
        "row TABLE_SCHEM=SCOTT|TABLE_NAME=V|COLUMN_NAME=MONEY|DATA_TYPE=3|COLUMN_SIZE=20|DECIMAL_DIGITS=4|"
        "NULLABLE=1|ORDINAL_POSITION=4\n"
        "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("V");
    ASSERT_EQ(def->GetFieldCount(), 4);
    EXPECT_EQ(def->GetField(0).DataType, zdtBoolean);
    EXPECT_EQ(def->GetField(1).DataType, zdtInteger);
    EXPECT_EQ(def->GetField(2).DataType, zdtFloat) << "an Int64 column comes back as NUMBER(25, 0)";
    EXPECT_EQ(def->GetField(3).DataType, zdtCurrency);

    ComPtr<IZeDbCursor> rows = db->ExecSQL("SELECT * FROM [V]", false);
    ASSERT_TRUE(rows);
    const TZeDbDataType types[] = {zdtBoolean, zdtInteger, zdtFloat, zdtCurrency, zdtString, zdtDateTime};
    const TVarType variants[] = {varBoolean, varInteger, varDouble, varCurrency, varOleStr, varDate};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rows->GetFieldType(Variant(i)), types[i]) << i;
        EXPECT_EQ(rows->GetAsVariant(Variant(i)).BaseType(), variants[i]) << i;
    }
    EXPECT_TRUE(rows->GetAsVariant(Variant("FLAG")).AsBoolean());
    EXPECT_EQ(rows->GetAsVariant(Variant("N")).AsInteger(), 42);
    EXPECT_EQ(rows->GetAsVariant(Variant("MONEY")).AsCurrency(), Currency::FromDouble(3.5));
    EXPECT_EQ(rows->GetAsVariant(Variant("NAME")).AsString(), "abc");
    rows->Next();
    EXPECT_FALSE(rows->GetAsVariant(Variant("FLAG")).AsBoolean());
    EXPECT_TRUE(rows->GetAsVariant(Variant("N")).IsNull());
    EXPECT_TRUE(rows->GetAsVariant(Variant("AT")).IsNull());
}

// The rows of a metadata cursor, each value as text ("NULL" for Null), joined by "|".
std::vector<std::string> OracleMetadataRows(IZeDbCursor& rows) {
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

TEST_F(OracleScripted, DataTypesAreTheEightTheDriverWrites) {
    ComPtr<TOracleDb> db =
        OpenDb(OracleScriptUser + "typeinfo\n"
                                  "row TYPE_NAME=NUMBER|DATA_TYPE=3|COLUMN_SIZE=38|MINIMUM_SCALE=-84|"
                                  "MAXIMUM_SCALE=127\n"
                                  "row TYPE_NAME=VARCHAR2|DATA_TYPE=12|COLUMN_SIZE=4000\n"
                                  "row TYPE_NAME=clob|DATA_TYPE=-1|COLUMN_SIZE=2147483647|"
                                  "MINIMUM_SCALE=0|MAXIMUM_SCALE=0\n");
    EXPECT_EQ(OracleMetadataRows(*db->GetMetadata(zmkDataTypesInfo)),
              (std::vector<std::string>{"256|NUMBER(1,0)|NULL|NULL|NULL", "512|NUMBER(10,0)|NULL|NULL|NULL",
                                        "768|NUMBER|NULL|NULL|NULL", "1024|NUMBER(20,4)|NULL|NULL|NULL",
                                        "1280|DATE|NULL|NULL|NULL", "1536|VARCHAR2|4000|0|0",
                                        "1792|CLOB|2147483647|0|0", "2048|BLOB|NULL|NULL|NULL"}));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetMetadata(4); }), "Capability not supported");
}

TEST_F(OracleScripted, PrimaryKeyFromAllConstraintsWithBoundNames) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptTableT);
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    ASSERT_EQ(def->GetIndexCount(), 2);
    EXPECT_EQ(def->GetIndex(0), (TZeDbIndexDef{"SYS_C001", "ID", true, true}));
    EXPECT_EQ(def->GetIndex(1), (TZeDbIndexDef{"T_IND00", "NAME", false, false}));
    EXPECT_EQ(
        odbc_.JournalOf({"direct", "param", "primarykeys"}),
        (std::vector<std::string>{
            "direct SELECT USER FROM DUAL",
            // the indexes rowset reads the key of each table it lists
            "primarykeys NULL|SCOTT|T",
            "direct SELECT * FROM ALL_CONSTRAINTS WHERE TABLE_NAME=? and CONSTRAINT_TYPE = 'P' and OWNER=?",
            "param 1 VARCHAR 1 T", "param 2 VARCHAR 5 SCOTT"}));
}

// T with the key ID and two indexes; ALL_CONSTRAINTS answers nothing.
std::string OracleScriptKeyByColumns(const std::string& keyColumn) {
    return OracleScriptUser +
           "tables\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=T|TABLE_TYPE=TABLE\n"
           "columns\n"
           "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|COLUMN_NAME=ID|DATA_TYPE=3|COLUMN_SIZE=10|DECIMAL_DIGITS=0|"
           "NULLABLE=0|ORDINAL_POSITION=1\n"
           "statistics\n"
           "row "
           "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=A|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME="
           "NAME\n"
           "row "
           "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=B|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME="
           "NAME\n"
           "row "
           "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=B|TYPE=3|ORDINAL_POSITION=2|COLUMN_NAME="
           "ID\n"
           "primarykeys\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=T|COLUMN_NAME=" +
           keyColumn +
           "|KEY_SEQ=1|PK_NAME=PK_T\n"
           "statement SELECT * FROM ALL_CONSTRAINTS WHERE TABLE_NAME=? and CONSTRAINT_TYPE = 'P' and "
           "OWNER=?\n"
           "column INDEX_NAME VARCHAR 30\n";
}

TEST_F(OracleScripted, PrimaryKeyFromTheKeyColumnsWhenTheConstraintsSayNothing) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptKeyByColumns("ID"));
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    ASSERT_EQ(def->GetIndexCount(), 2);
    EXPECT_FALSE(def->GetIndex(0).Primary);
    EXPECT_TRUE(def->GetIndex(1).Primary) << "the first index holding every key column";
    // No index holds the key: nothing is primary.
    db = OpenDb(OracleScriptKeyByColumns("CODE"));
    def = db->GetTableDef("T");
    EXPECT_FALSE(def->GetIndex(0).Primary);
    EXPECT_FALSE(def->GetIndex(1).Primary);
}

TEST_F(OracleScripted, NewTablesGetIndexNamesNoIndexHasYet) {
    const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12";
    auto create = [&](ComPtr<TOracleDb>& db) {
        ComPtr<IZeDbTableDef> def = db->GetTableDef("");
        def->SetTableName(table);
        def->AddField({"ID", zdtInt64, 0, true});
        def->AddField({"NAME", zdtString, 40, false});
        def->AddIndex({"PK", "ID", true, true});
        def->AddIndex({"X", "NAME", false, false});
        def->AddIndex({"Y", "NAME;ID", false, true});
        def->ApplyChanges();
    };
    const std::string otherIndex = "tables\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=OTHER|TABLE_TYPE=TABLE\n"
                                   "statistics\nrow TABLE_SCHEM=SCOTT|TABLE_NAME=OTHER|NON_UNIQUE=1|"
                                   "INDEX_NAME=ABCDEFGHIJKLMNOPQRSTUVWX_IND00|TYPE=3|ORDINAL_POSITION=1|"
                                   "COLUMN_NAME=A\n";
    ComPtr<TOracleDb> db = OpenDb(OracleScriptUser + "statement *\n");
    create(db);
    const std::string head =
        "execute CREATE TABLE \"" + table +
        "\" (\"ID\" NUMBER(25, 0) NOT NULL, \"NAME\" VARCHAR2(40 CHAR), PRIMARY KEY (\"ID\"))";
    EXPECT_EQ(Statements(),
              (std::vector<std::string>{
                  head,
                  "execute CREATE INDEX \"ABCDEFGHIJKLMNOPQRSTUVWX_IND00\" ON \"" + table + "\" (\"NAME\")",
                  "execute CREATE UNIQUE INDEX \"ABCDEFGHIJKLMNOPQRSTUVWX_IND01\" ON \"" + table +
                      "\" (\"NAME\",\"ID\")",
              }));
    db = OpenDb(OracleScriptUser + otherIndex + "statement *\n");
    create(db);
    EXPECT_EQ(Statements(),
              (std::vector<std::string>{
                  head,
                  "execute CREATE INDEX \"ABCDEFGHIJKLMNOPQRSTUVWX_IND01\" ON \"" + table + "\" (\"NAME\")",
                  "execute CREATE UNIQUE INDEX \"ABCDEFGHIJKLMNOPQRSTUVWX_IND02\" ON \"" + table +
                      "\" (\"NAME\",\"ID\")",
              }));
}

TEST_F(OracleScripted, AddingAFieldRebuildsThroughASavedCopy) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptTableT + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->AddField({"NOTE", zdtString, 10, false});
    odbc_.ClearJournal();
    def->ApplyChanges();
    const std::vector<std::string> rebuilt = {
        R"(execute ALTER TABLE "T" RENAME TO "T_SAVE0")",
        R"(execute CREATE TABLE "T" ("ID" NUMBER(10,0) NOT NULL, "NAME" VARCHAR2(40 CHAR), )"
        R"("NOTE" VARCHAR2(10 CHAR), PRIMARY KEY ("ID")))",
        // T_IND00 still belongs to the saved copy.
        R"(execute CREATE INDEX "T_IND01" ON "T" ("NAME"))",
        R"(execute INSERT INTO "T" ("ID","NAME") SELECT "ID","NAME" FROM "T_SAVE0")",
    };
    std::vector<std::string> expected = rebuilt;
    expected.push_back(R"(direct drop table "T_SAVE0")");
    EXPECT_EQ(Statements(), expected);

    // A failing copy drops the new table and gives the saved one its name back.
    db = OpenDb(OracleScriptTableT +
                "statement INSERT INTO \"T\" (\"ID\",\"NAME\") SELECT \"ID\",\"NAME\" FROM \"T_SAVE0\"\n"
                "error 42000 ORA-01400 cannot insert NULL\nstatement *\n");
    def = db->GetTableDef("T");
    def->AddField({"NOTE", zdtString, 10, true});
    odbc_.ClearJournal();
    const std::string message = MessageOf<EZeDbException>([&] { def->ApplyChanges(); });
    EXPECT_NE(message.find("ORA-01400"), std::string::npos) << message;
    expected = rebuilt;
    expected[1] = R"(execute CREATE TABLE "T" ("ID" NUMBER(10,0) NOT NULL, "NAME" VARCHAR2(40 CHAR), )"
                  R"("NOTE" VARCHAR2(10 CHAR) NOT NULL, PRIMARY KEY ("ID")))";
    expected.push_back(R"(direct drop table "T")");
    expected.push_back(R"(execute ALTER TABLE "T_SAVE0" RENAME TO "T")");
    EXPECT_EQ(Statements(), expected);
}

TEST_F(OracleScripted, ARebuildUnderANewNameCopiesFromTheStoredTable) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptTableT + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetTableName("U");
    def->AddField({"NOTE", zdtString, 10, false});
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(Statements(),
              (std::vector<std::string>{
                  R"(execute CREATE TABLE "U" ("ID" NUMBER(10,0) NOT NULL, "NAME" VARCHAR2(40 CHAR), )"
                  R"("NOTE" VARCHAR2(10 CHAR), PRIMARY KEY ("ID")))",
                  R"(execute CREATE INDEX "U_IND00" ON "U" ("NAME"))",
                  R"(execute INSERT INTO "U" ("ID","NAME") SELECT "ID","NAME" FROM "T")",
                  R"(direct drop table "T")",
              }));
}

TEST_F(OracleScripted, AFailedIndexOfARebuildDropsTheHalfBuiltTable) {
    ComPtr<TOracleDb> db =
        OpenDb(OracleScriptTableT + "statement CREATE INDEX \"T_IND01\" ON \"T\" (\"NAME\")\n"
                                    "error 42000 ORA-01652 unable to extend\nstatement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->AddField({"NOTE", zdtString, 10, false});
    odbc_.ClearJournal();
    const std::string message = MessageOf<EZeDbException>([&] { def->ApplyChanges(); });
    EXPECT_NE(message.find("ORA-01652"), std::string::npos) << message;
    EXPECT_EQ(Statements(),
              (std::vector<std::string>{
                  R"(execute ALTER TABLE "T" RENAME TO "T_SAVE0")",
                  R"(execute CREATE TABLE "T" ("ID" NUMBER(10,0) NOT NULL, "NAME" VARCHAR2(40 CHAR), )"
                  R"("NOTE" VARCHAR2(10 CHAR), PRIMARY KEY ("ID")))",
                  R"(execute CREATE INDEX "T_IND01" ON "T" ("NAME"))",
                  R"(direct drop table "T")",
                  R"(execute ALTER TABLE "T_SAVE0" RENAME TO "T")",
              }));
}

TEST_F(OracleScripted, ARenamedTableWithAChangedIndex) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptTableT + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetTableName("U");
    def->SetIndex(1, {"", "NAME", false, true});
    odbc_.ClearJournal();
    def->ApplyChanges();
    const std::vector<std::string> changed = {
        R"(execute ALTER TABLE "T" RENAME TO "U")",
        R"(execute DROP INDEX "T_IND00")",
        R"(execute CREATE UNIQUE INDEX "U_IND00" ON "U" ("NAME"))",
    };
    EXPECT_EQ(Statements(), changed);

    // A failing index step renames the table back.
    db = OpenDb(OracleScriptTableT + "statement CREATE UNIQUE INDEX \"U_IND00\" ON \"U\" (\"NAME\")\n"
                                     "error 42000 ORA-01452 duplicate keys found\nstatement *\n");
    def = db->GetTableDef("T");
    def->SetTableName("U");
    def->SetIndex(1, {"", "NAME", false, true});
    odbc_.ClearJournal();
    const std::string message = MessageOf<EZeDbException>([&] { def->ApplyChanges(); });
    EXPECT_NE(message.find("ORA-01452"), std::string::npos) << message;
    std::vector<std::string> expected = changed;
    expected.push_back(R"(execute ALTER TABLE "U" RENAME TO "T")");
    EXPECT_EQ(Statements(), expected);
}

TEST_F(OracleScripted, IndexesDroppedAndAddedInPlace) {
    ComPtr<TOracleDb> db = OpenDb(OracleScriptTableT + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->DeleteIndex(1);
    def->SetIndex(0, {"", "ID;NAME", true, true});
    def->AddIndex({"", "NAME;ID", false, false});
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(Statements(), (std::vector<std::string>{
                                R"(execute ALTER TABLE "T" DROP CONSTRAINT "SYS_C001")",
                                R"(execute ALTER TABLE "T" ADD PRIMARY KEY ("ID","NAME"))",
                                R"(execute CREATE INDEX "T_IND01" ON "T" ("NAME","ID"))",
                                R"(execute DROP INDEX "T_IND00")",
                            }));
}

} // namespace
} // namespace korvo::test
