// The database objects of the Paradox driver on SQL-server databases, against
// the scripted ODBC driver (reached through the SQLOLEDB and Oracle
// providers, the script named as the server): queries passed to the server,
// field definitions from the columns schema, indexes from sp_indexes_rowset,
// the indexes schema and the Oracle key constraints, with their fall-backs;
// the owner split and the ADO type table.
#include <gtest/gtest.h>

#include "db/bde/DbTables.h"
#include "db/oracle/OracleZeDbs.h"
#include "platform/Registry.h"
#include "support/MessageOf.h"
#include "support/ScriptedOdbc.h"

namespace korvo::test {
namespace {

using namespace korvo::bde;
using korvo::ado::AdoDriverSettingName;

TEST(BdeServerNames, OwnerAndNameSplitAtTheLastFullStopOutsideQuotes) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"("o.x".t)", R"("o.x")", "t"},
        {"o.t", "o", "t"},
        {".t", "", ".t"},
        {"t", "", "t"},
        {"a.b.c", "a.b", "c"},
        {R"("a.b")", "", R"("a.b")"},
        {R"(o."t.u")", "o", R"("t.u")"},
        {"o.", "o", ""},
    };
    for (const auto& [name, owner, table] : cases) {
        const TBdeTableOwnerName split = SplitBdeTableOwner(name);
        EXPECT_EQ(split.Owner, owner) << name;
        EXPECT_EQ(split.Name, table) << name;
    }
}

TEST(BdeServerTypes, AdoColumnTypesAndFlagsGiveFieldTypes) {
    using namespace korvo::ado;
    constexpr int32_t L = DBCOLUMNFLAGS_ISLONG, F = DBCOLUMNFLAGS_ISFIXEDLENGTH;
    const std::tuple<int32_t, int32_t, TFieldType, TFieldAttributes> cases[] = {
        {adSmallInt, 0, ftSmallint, 0},
        {adTinyInt, 0, ftSmallint, 0},
        {adInteger, F, ftInteger, 0},
        {adSingle, 0, ftFloat, 0},
        {adDouble, 0, ftFloat, 0},
        {adDecimal, 0, ftFloat, 0},
        {adBigInt, 0, ftFloat, 0},
        {adNumeric, 0, ftFloat, 0},
        {adVarNumeric, 0, ftFloat, 0},
        {adCurrency, 0, ftCurrency, 0},
        {adDate, 0, ftDate, 0},
        {adBSTR, 0, ftString, 0},
        {adChar, F, ftString, faFixed},
        {adVarChar, 0, ftString, 0},
        {adLongVarChar, L, ftMemo, 0},
        {adVarChar, L | F, ftMemo, 0},
        {adBoolean, 0, ftBoolean, 0},
        {adUnsignedTinyInt, 0, ftWord, 0},
        {adUnsignedSmallInt, 0, ftWord, 0},
        {adBinary, F, ftBytes, faFixed},
        {adBinary, L, ftBlob, 0},
        {adWChar, F, ftWideString, faFixed},
        {adVarWChar, 0, ftWideString, 0},
        {adLongVarWChar, L, ftWideMemo, 0},
        {adDBDate, 0, ftDateTime, 0},
        {adDBTime, 0, ftDateTime, 0},
        {adDBTimeStamp, 0, ftDateTime, 0},
        {adVarBinary, 0, ftBlob, 0},
        {adLongVarBinary, L | F, ftBlob, faFixed},
        {adGUID, 0, ftUnknown, 0},
        {adUnsignedInt, 0, ftUnknown, 0},
    };
    for (const auto& [adoType, flags, type, attributes] : cases) {
        TFieldAttributes found = 0xFF;
        EXPECT_EQ(FieldTypeOfAdoColumn(adoType, flags, found), type) << adoType << " " << flags;
        EXPECT_EQ(found, attributes) << adoType << " " << flags;
    }
}

TEST(BdeServerNames, NamedParametersBecomeMarkersOutsideQuotedSpans) {
    std::vector<std::string> names;
    EXPECT_EQ(
        SqlTextWithMarkers("SELECT * FROM T WHERE A = :A AND B = ':B' AND C = \":C\" AND D = :A", names),
        "SELECT * FROM T WHERE A = ? AND B = ':B' AND C = \":C\" AND D = ?");
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(ParseSqlParamNames("x = :A or y = :a or z = :B"), (std::vector<std::string>{"A", "B"}));
}

// Table T of dbo: the columns as the catalogue gives them, out of ordinal order.
const std::string BdeServerColumnsOfT =
    "columns\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|COLUMN_NAME=NOTE|DATA_TYPE=12|TYPE_NAME=varchar|COLUMN_SIZE=0|"
    "NULLABLE=1|ORDINAL_POSITION=3\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|COLUMN_NAME=ID|DATA_TYPE=4|TYPE_NAME=int|COLUMN_SIZE=10|"
    "NULLABLE=0|ORDINAL_POSITION=1\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|COLUMN_NAME=TITLE|DATA_TYPE=-9|TYPE_NAME=nvarchar|COLUMN_SIZE=40|"
    "NULLABLE=1|ORDINAL_POSITION=4\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|COLUMN_NAME=CODE|DATA_TYPE=1|TYPE_NAME=char|COLUMN_SIZE=10|"
    "NULLABLE=1|ORDINAL_POSITION=2\n";

// Its indexes in the catalogue: the key PK_T (ID) and IX_T (TITLE desc, CODE).
const std::string BdeServerIndexesOfT =
    "tables\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|TABLE_TYPE=TABLE\n"
    "primarykeys\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|COLUMN_NAME=ID|KEY_SEQ=1|PK_NAME=PK_T\n"
    "statistics\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=PK_T|TYPE=1|ORDINAL_POSITION=1|"
    "COLUMN_NAME=ID|ASC_OR_DESC=A\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=IX_T|TYPE=3|ORDINAL_POSITION=2|"
    "COLUMN_NAME=CODE|ASC_OR_DESC=A\n"
    "row TABLE_SCHEM=dbo|TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=IX_T|TYPE=3|ORDINAL_POSITION=1|"
    "COLUMN_NAME=TITLE|ASC_OR_DESC=D\n";

const std::string BdeServerSessionUser =
    "statement SELECT SESSION_USER\ncolumn USER_NAME WVARCHAR 128\nrow dbo\n";

// The columns of sp_indexes_rowset's answer.
const std::string BdeServerIndexColumns =
    "column INDEX_NAME WVARCHAR 128\ncolumn COLUMN_NAME WVARCHAR 128\n"
    "column PRIMARY_KEY BIT\ncolumn UNIQUE BIT\ncolumn COLLATION SMALLINT\n";

class BdeServerTables : public ::testing::Test {
protected:
    BdeServerTables() {
        EXPECT_TRUE(RegWriteString(AdoDriverSettingName("SQLOLEDB"), ScriptedOdbcDriverName));
        EXPECT_TRUE(
            RegWriteString(AdoDriverSettingName(std::string(OracleProviderName)), ScriptedOdbcDriverName));
        // The data source that the ODBC-based MS SQL descriptions name.
        WriteFileBytes(config_.Path() / "user.ini", "[GisSource]\nDriver = " + ScriptedOdbcDriverName +
                                                        "\nServer = " + odbc_.ScriptPath() + "\n");
    }

    // The database of driver on script, connected; the journal starts afresh.
    TDatabase& Connect(const std::string& driver, const std::string& script) {
        odbc_.SetScript(script);
        database_.SetSessionName(session_.SessionName());
        database_.SetDatabaseName("GisServer");
        database_.SetLoginPrompt(false);
        database_.SetDriverName(driver);
        TStringList& params = database_.Params();
        params.Clear();
        if (driver == "MSSQL" || driver == "ORACLE")
            params.Add("SERVER NAME=" + odbc_.ScriptPath());
        else
            params.Add("ODBC DSN=GisSource");
        params.Add(driver == "ORACLE" ? "USER NAME=scott" : "USER NAME=sa");
        params.Add("PASSWORD=pw");
        database_.Open();
        odbc_.ClearJournal();
        return database_;
    }

    std::unique_ptr<TTable> Table(const std::string& name) const {
        auto table = std::make_unique<TTable>();
        table->SetSessionName(session_.SessionName());
        table->SetDatabaseName(database_.DatabaseName());
        table->SetTableName(name);
        return table;
    }

    std::vector<std::string> Statements() const {
        return odbc_.JournalOf({"direct ", "prepare ", "execute "});
    }

    // Each index as "name (fields) options".
    static std::vector<std::string> Indexes(TTable& table) {
        std::vector<std::string> indexes;
        for (int i = 0; i < table.IndexDefs().Count(); ++i) {
            const bde::TIndexDef& index = table.IndexDefs().Items(i);
            indexes.push_back(index.Name + " (" + index.Fields + ") " + std::to_string(index.Options));
        }
        return indexes;
    }

    TempDir config_;
    ScopedEnv home_{"XDG_CONFIG_HOME", config_.Path().string()};
    ScopedEnv userIni_{"ODBCINI", (config_.Path() / "user.ini").string()};
    ScriptedOdbc odbc_{""};
    TSession session_{"BdeServerSession"};
    TDatabase database_;
};

TEST_F(BdeServerTables, EveryServerDriverNameConnectsAndOthersAreRefused) {
    for (const char* driver :
         {"SQL Server", "MSSQL", "SQL Native Client", "SQL Server Native Client 10.0", "ORACLE"}) {
        TDatabase& database = Connect(driver, "");
        EXPECT_TRUE(database.Connected()) << driver;
        EXPECT_TRUE(database.IsServer()) << driver;
        EXPECT_NE(MessageOf<Exception>([&] { database.Directory(); }), "") << driver;
        database.Close();
    }
    database_.SetDriverName("SYBASE");
    EXPECT_EQ(MessageOf<Exception>([&] { database_.Open(); }), "Unknown driver: SYBASE");
}

TEST_F(BdeServerTables, QueriesReachTheServerWithTheirParametersBound) {
    Connect("MSSQL", "statement SELECT NAME FROM T WHERE ID = ? AND NOTE = ':X' AND CODE = ?\n"
                     "column NAME WVARCHAR 40\nrow first\nrow second\n"
                     "statement UPDATE T SET NAME = ? WHERE ID = ?\naffected 3\n");
    TQuery select;
    select.SetSessionName(session_.SessionName());
    select.SetDatabaseName("GisServer");
    select.SetSQL("SELECT NAME FROM T WHERE ID = :ID AND NOTE = ':X' AND CODE = :ID");
    ASSERT_EQ(select.Params().Count(), 1);
    select.Params().Items(0).SetDataType(ftInteger);
    select.Params().Items(0).SetValue(Variant(7));
    select.Open();
    ASSERT_EQ(select.FieldCount(), 1);
    EXPECT_EQ(select.Fields(0).FieldName(), "NAME");
    EXPECT_EQ(select.Fields(0).DataType(), ftWideString);
    EXPECT_EQ(select.Fields(0).AsString(), "first");
    select.Next();
    EXPECT_EQ(select.Fields(0).AsString(), "second");
    select.Next();
    EXPECT_TRUE(select.Eof());
    select.Close();

    TQuery update;
    update.SetSessionName(session_.SessionName());
    update.SetDatabaseName("GisServer");
    update.SetSQL("UPDATE T SET NAME = :NAME WHERE ID = :ID");
    update.Params().ParamByName("NAME").SetDataType(ftString);
    update.Params().ParamByName("NAME").SetValue(Variant("it's"));
    update.Params().ParamByName("ID").SetDataType(ftInteger);
    update.Params().ParamByName("ID").SetValue(Variant::Null());
    update.ExecSQL();
    EXPECT_EQ(update.RowsAffected(), 3);
    EXPECT_EQ(odbc_.JournalOf({"direct ", "param "}),
              (std::vector<std::string>{"direct SELECT NAME FROM T WHERE ID = ? AND NOTE = ':X' AND CODE = ?",
                                        "param 1 INTEGER 0 7", "param 2 INTEGER 0 7",
                                        "direct UPDATE T SET NAME = ? WHERE ID = ?",
                                        "param 1 WVARCHAR 4 it's", "param 2 INTEGER 0 NULL"}));
}

// Decimal and numeric columns are float fields, so their values are doubles.
TEST_F(BdeServerTables, NumericColumnsGiveFloatFields) {
    Connect("MSSQL", "statement SELECT AMOUNT FROM T\ncolumn AMOUNT NUMERIC 20 4\nrow 12.5\nrow NULL\n");
    TQuery select;
    select.SetSessionName(session_.SessionName());
    select.SetDatabaseName("GisServer");
    select.SetSQL("SELECT AMOUNT FROM T");
    select.Open();
    EXPECT_EQ(select.Fields(0).DataType(), ftFloat);
    EXPECT_EQ(select.Fields(0).Value(), Variant(12.5));
    select.Next();
    EXPECT_TRUE(select.Fields(0).IsNull());
}

TEST_F(BdeServerTables, SqlServerColumnsComeFromTheSchemaOfTheSessionUser) {
    Connect("SQL Server", BdeServerSessionUser + BdeServerColumnsOfT);
    const std::unique_ptr<TTable> table = Table("T");
    table->FieldDefs().Update();
    const TFieldDefs& defs = table->FieldDefs();
    ASSERT_EQ(defs.Count(), 4);
    const std::tuple<const char*, TFieldType, int, bool, TFieldAttributes> expected[] = {
        {"ID", ftInteger, 0, true, 0},
        {"CODE", ftString, 10, false, faFixed},
        {"NOTE", ftMemo, 0, false, 0},
        {"TITLE", ftWideString, 40, false, 0},
    };
    for (int i = 0; i < 4; ++i) {
        const auto& [name, type, size, required, attributes] = expected[i];
        EXPECT_EQ(defs.Items(i).Name, name);
        EXPECT_EQ(defs.Items(i).DataType, type) << name;
        EXPECT_EQ(defs.Items(i).Size, size) << name;
        EXPECT_EQ(defs.Items(i).Required, required) << name;
        EXPECT_EQ(defs.Items(i).Attributes, attributes) << name;
    }
    EXPECT_EQ(defs.Items(0).Precision, 10);
    // A connection of its own, the session user as the owner.
    EXPECT_EQ(odbc_.JournalOf({"connect", "direct ", "columns ", "disconnect"}),
              (std::vector<std::string>{"connect", "direct SELECT SESSION_USER", "columns NULL|dbo|T|NULL",
                                        "disconnect"}));

    // An owner in the name is used as written.
    odbc_.ClearJournal();
    const std::unique_ptr<TTable> owned = Table("dbo.T");
    owned->FieldDefs().Update();
    EXPECT_EQ(owned->FieldDefs().Count(), 4);
    EXPECT_EQ(odbc_.JournalOf({"direct ", "columns "}),
              (std::vector<std::string>{"columns NULL|dbo|T|NULL"}));
}

TEST_F(BdeServerTables, AFailingSchemaPathFallsBackToTheDatabaseCatalogue) {
    Connect("SQL Server",
            "statement SELECT SESSION_USER\nerror 42000 no such function\n" + BdeServerColumnsOfT);
    const std::unique_ptr<TTable> table = Table("T");
    table->FieldDefs().Update();
    EXPECT_EQ(table->FieldDefs().Count(), 4);
    EXPECT_EQ(odbc_.JournalOf({"columns "}), (std::vector<std::string>{"columns NULL|NULL|T|NULL"}));
}

TEST_F(BdeServerTables, SpIndexesRowsetGroupsRowsIntoIndexes) {
    Connect("MSSQL",
            BdeServerColumnsOfT + "statement EXEC sp_indexes_rowset @table_name = ?, @table_schema = ?\n" +
                BdeServerIndexColumns +
                "row PK_T|ID|1|1|1\nrow IX_T|TITLE|0|0|2\nrow IX_T|CODE|0|0|1\nrow UQ_T|NOTE|0|1|NULL\n");
    const std::unique_ptr<TTable> table = Table("dbo.T");
    table->IndexDefs().Update();
    EXPECT_EQ(table->FieldDefs().Count(), 4);
    EXPECT_EQ(Indexes(*table),
              (std::vector<std::string>{"PK_T (ID) 3", "IX_T (TITLE;CODE) 4", "UQ_T (NOTE) 2"}));
    // Name and owner reach the server as bound values only.
    EXPECT_EQ(odbc_.JournalOf({"direct ", "param "}),
              (std::vector<std::string>{"direct EXEC sp_indexes_rowset @table_name = ?, @table_schema = ?",
                                        "param 1 WVARCHAR 1 T", "param 2 WVARCHAR 3 dbo"}));
}

TEST_F(BdeServerTables, SpIndexesRowsetWithoutRowsFallsBackToTheCatalogue) {
    const std::string script = BdeServerColumnsOfT + BdeServerIndexesOfT +
                               "statement EXEC sp_indexes_rowset @table_name = ?\n" + BdeServerIndexColumns;
    Connect("MSSQL", script);
    const std::vector<std::string> catalogue{"PK_T (ID) 3", "IX_T (TITLE;CODE) 4"};
    const std::unique_ptr<TTable> table = Table("T");
    table->IndexDefs().Update();
    EXPECT_EQ(Indexes(*table), catalogue);
    EXPECT_EQ(Statements(), (std::vector<std::string>{"direct EXEC sp_indexes_rowset @table_name = ?"}));

    // A name with a quote is a value like any other; the server's failure falls back too.
    odbc_.SetScript(BdeServerColumnsOfT + BdeServerIndexesOfT +
                    "statement EXEC sp_indexes_rowset @table_name = ?\nerror 42000 failed\n");
    odbc_.ClearJournal();
    const std::unique_ptr<TTable> quoted = Table("T'; DROP TABLE T --");
    quoted->IndexDefs().Update();
    EXPECT_EQ(quoted->IndexDefs().Count(), 0);
    EXPECT_EQ(odbc_.JournalOf({"direct ", "param "}),
              (std::vector<std::string>{"direct EXEC sp_indexes_rowset @table_name = ?",
                                        "param 1 WVARCHAR 19 T'; DROP TABLE T --"}));
}

TEST_F(BdeServerTables, OtherSqlServerDriversReadTheIndexesSchemaOnTheirOwnConnection) {
    for (const char* driver : {"SQL Server", "SQL Native Client", "SQL Server Native Client 10.0"}) {
        Connect(driver, BdeServerSessionUser + BdeServerColumnsOfT + BdeServerIndexesOfT);
        const std::unique_ptr<TTable> table = Table("T");
        table->IndexDefs().Update();
        EXPECT_EQ(Indexes(*table), (std::vector<std::string>{"PK_T (ID) 3", "IX_T (TITLE;CODE) 4"}))
            << driver;
        EXPECT_EQ(odbc_.JournalOf({"statistics "}), (std::vector<std::string>{"statistics NULL|dbo|T"}))
            << driver;
        EXPECT_EQ(odbc_.JournalOf({"connect"}).size(), std::string(driver) == "SQL Server" ? 2u : 1u)
            << driver;
        database_.Close();
    }
}

// Oracle: T of SCOTT with the index SYS_C0042 on C, A, B that backs the key.
const std::string BdeServerOracleT =
    "tables\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|TABLE_TYPE=TABLE\n"
    "columns\n"
    "row TABLE_SCHEM=SCOTT|TABLE_NAME=T|COLUMN_NAME=A|DATA_TYPE=3|TYPE_NAME=NUMBER|COLUMN_SIZE=10|"
    "DECIMAL_DIGITS=0|NULLABLE=0|ORDINAL_POSITION=1\n"
    "statistics\n"
    "row "
    "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=T_IND00|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME=A\n"
    "row "
    "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=SYS_C0042|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME="
    "C\n"
    "row "
    "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=SYS_C0042|TYPE=3|ORDINAL_POSITION=2|COLUMN_NAME="
    "A\n"
    "row "
    "TABLE_SCHEM=SCOTT|TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=SYS_C0042|TYPE=3|ORDINAL_POSITION=3|COLUMN_NAME="
    "B\n";

const std::string BdeServerOracleConstraints =
    "statement select * from ALL_CONSTRAINTS where TABLE_NAME=? and CONSTRAINT_TYPE in ('P', 'U') and "
    "OWNER=?\n"
    "column OWNER VARCHAR 30\ncolumn CONSTRAINT_NAME VARCHAR 30\ncolumn CONSTRAINT_TYPE VARCHAR 1\n"
    "row SCOTT|PK_T|P\n"
    "statement select COLUMN_NAME, POSITION from ALL_CONS_COLUMNS  where CONSTRAINT_NAME=? and TABLE_NAME=? "
    "and OWNER=?\n"
    "column COLUMN_NAME VARCHAR 30\ncolumn POSITION NUMERIC 10\nrow B|NULL\nrow A|2\nrow c|1\n";

TEST_F(BdeServerTables, AnOracleKeyConstraintNamesItsIndex) {
    Connect("ORACLE", BdeServerOracleT + BdeServerOracleConstraints);
    const std::unique_ptr<TTable> table = Table("T");
    table->IndexDefs().Update();
    EXPECT_EQ(Indexes(*table), (std::vector<std::string>{"T_IND00 (A) 0", "PK_T (C;A;B) 3"}));
    // The user's schema, upper-cased; every name a bound value.
    EXPECT_EQ(
        odbc_.JournalOf({"direct ", "param "}),
        (std::vector<std::string>{
            "direct select * from ALL_CONSTRAINTS where TABLE_NAME=? and CONSTRAINT_TYPE in ('P', 'U') and "
            "OWNER=?",
            "param 1 WVARCHAR 1 T", "param 2 WVARCHAR 5 SCOTT",
            "direct  select COLUMN_NAME, POSITION from ALL_CONS_COLUMNS  where CONSTRAINT_NAME=? and "
            "TABLE_NAME=? and OWNER=?",
            "param 1 WVARCHAR 4 PK_T", "param 2 WVARCHAR 1 T", "param 3 WVARCHAR 5 SCOTT"}));
}

TEST_F(BdeServerTables, AFailingOracleCompletionKeepsWhatWasRead) {
    Connect("ORACLE", BdeServerOracleT);
    const std::unique_ptr<TTable> table = Table("T");
    table->IndexDefs().Update();
    EXPECT_EQ(Indexes(*table), (std::vector<std::string>{"T_IND00 (A) 0", "SYS_C0042 (C;A;B) 2"}));
}

} // namespace
} // namespace korvo::test
