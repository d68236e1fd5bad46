// The MS SQL driver against the scripted ODBC driver (reached through the
// SQLOLEDB provider, the script named as the server): the statements it
// sends, the default schema, inserts, widened parameters and table changes;
// and the database listing, also against FreeTDS on a closed port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/ZeDbDrivers.h"
#include "db/mssql/MSSQLDriver.h"
#include "db/mssql/MSSQLZeDbs.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "support/MessageOf.h"
#include "support/ScriptedOdbc.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

// The statements and transaction steps of a journal.
const std::vector<std::string> MSSQLStatementSteps = {"prepare",    "execute", "direct",
                                                      "autocommit", "commit",  "rollback"};

class MSSQLScripted : public ::testing::Test {
protected:
    MSSQLScripted() : home_("XDG_CONFIG_HOME", config_.Path().string()) {
        EXPECT_TRUE(RegWriteString(AdoDriverSettingName("SQLOLEDB"), ScriptedOdbcDriverName));
    }

    // The connection parameters naming the script as the server.
    std::string Params(const std::string& more = {}) const {
        return "<driver name=\"ADO.MSSQL\"><param name=\"server\">" + odbc_.ScriptPath() + "</param>" + more +
               "</driver>";
    }

    ComPtr<TMSSQLDb> OpenDb(const std::string& script, const std::string& params = {}) {
        odbc_.SetScript(script);
        ComPtr<TMSSQLDb> db(new TMSSQLDb);
        db->Open(Params(params));
        odbc_.ClearJournal();
        opened_.push_back(db);
        return db;
    }

    std::vector<std::string> Steps() const { return odbc_.JournalOf(MSSQLStatementSteps); }

    void TearDown() override {
        for (const ComPtr<TMSSQLDb>& db : opened_)
            db->Close();
    }

    TempDir config_;
    ScopedEnv home_;
    ScriptedOdbc odbc_{""};
    std::vector<ComPtr<TMSSQLDb>> opened_;
};

TEST_F(MSSQLScripted, OpenSetsTheProviderPropertiesAndTimeouts) {
    ComPtr<TMSSQLDb> db = OpenDb("", R"(<param name="database">gis</param>)"
                                     R"(<param name="authentication">SSPI</param>)"
                                     R"(<param name="login-name">sa</param>)"
                                     R"(<param name="login-password">Se;cret}</param>)"
                                     R"(<param name="command-timeout">7</param>)"
                                     R"(<param name="connection-timeout">9</param>)");
    TAdoConnection& connection = *db->AdoConnection();
    EXPECT_EQ(connection.Provider(), "SQLOLEDB");
    EXPECT_EQ(connection.Property("Data Source").AsString(), odbc_.ScriptPath());
    EXPECT_EQ(connection.Property("Initial Catalog").AsString(), "gis");
    EXPECT_EQ(connection.Property("Integrated Security").AsString(), "SSPI");
    EXPECT_EQ(connection.Property("User ID").AsString(), "sa");
    // The password went into the connection string only.
    EXPECT_EQ(connection.Property("Password").AsString(), "");
    EXPECT_EQ(connection.CommandTimeout(), 300);
    EXPECT_EQ(connection.ConnectionTimeout(), 300);
    EXPECT_TRUE(db->GetConnected());
    EXPECT_TRUE(db->DefaultSchema().IsNull());

    // A later open without "authentication" is no trusted connection.
    db->Open(Params());
    EXPECT_EQ(connection.Property("Integrated Security").AsString(), "");
    EXPECT_EQ(connection.Property("Initial Catalog").AsString(), "");
}

TEST_F(MSSQLScripted, OpenWithSspiBuildsATrustedConnectionString) {
    const TAdoProperty properties[] = {{"Data Source", Variant("db1\\GIS")},
                                       {"Integrated Security", Variant("SSPI")},
                                       {"Password", Variant("a;b")}};
    EXPECT_EQ(AdoConnectionString("SQLOLEDB", properties),
              "DRIVER=" + ScriptedOdbcDriverName + ";SERVER=db1\\GIS;Trusted_Connection=Yes;PWD={a;b};");
}

TEST_F(MSSQLScripted, DefaultSchemaFromTheParameterOrTheServer) {
    // "schema-name" answers without a query.
    ComPtr<TMSSQLDb> db = OpenDb("", R"(<param name="schema-name">geo</param>)");
    EXPECT_EQ(db->GetDefaultSchema().AsString(), "geo");
    EXPECT_EQ(odbc_.Journal(), std::vector<std::string>{});

    db = OpenDb("statement SELECT SCHEMA_NAME()\ncolumn S WVARCHAR 128\nrow owner1\n");
    EXPECT_EQ(db->GetDefaultSchema().AsString(), "owner1");
    EXPECT_EQ(db->GetDefaultSchema().AsString(), "owner1");
    EXPECT_EQ(Steps(), std::vector<std::string>{"direct SELECT SCHEMA_NAME()"});
    db->Close();
    EXPECT_TRUE(db->DefaultSchema().IsNull());
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetDefaultSchema(); }),
              "Can't get schema name: database close");

    // SCHEMA_NAME() failing: SESSION_USER.
    db = OpenDb("statement SELECT SCHEMA_NAME()\nerror 42000 no such function\n"
                "statement SELECT SESSION_USER\ncolumn U WVARCHAR 128\nrow user2\n");
    EXPECT_EQ(db->GetDefaultSchema().AsString(), "user2");
    EXPECT_EQ(Steps(),
              (std::vector<std::string>{"direct SELECT SCHEMA_NAME()", "direct SELECT SESSION_USER"}));

    // Both failing (an error, no row): Unassigned, asked once.
    db = OpenDb("statement SELECT SESSION_USER\ncolumn U WVARCHAR 128\n");
    EXPECT_TRUE(db->GetDefaultSchema().IsEmpty());
    EXPECT_TRUE(db->GetDefaultSchema().IsEmpty());
    EXPECT_EQ(Steps(),
              (std::vector<std::string>{"direct SELECT SCHEMA_NAME()", "direct SELECT SESSION_USER"}));
}

TEST_F(MSSQLScripted, DboNamesAddressTheTableOfTheRest) {
    ComPtr<TMSSQLDb> db = OpenDb("statement *\n", R"(<param name="schema-name">geo</param>)");
    const std::pair<std::string, std::string> names[] = {
        {"DBO.x", "x"}, {"dbo.T", "T"}, {"Dbo.dbo.T", "dbo.T"}, {"dbo", "dbo"}, {"dbox", "dbox"}, {"T", "T"}};
    for (const auto& [name, table] : names) {
        std::string schema, part;
        db->SplitTableName(name, schema, part);
        EXPECT_EQ(part, table) << name;
        EXPECT_EQ(schema, "geo") << name;
    }
    db->DropTable("dbo.Roads");
    EXPECT_EQ(Steps(), std::vector<std::string>{"direct drop table [Roads]"});
    EXPECT_THROW(db->DropTable("T]; drop table [U"), EZeDbException);
    EXPECT_EQ(Steps().size(), 1u);
}

TEST_F(MSSQLScripted, TypeNamesAndLimits) {
    ComPtr<TMSSQLDb> db(new TMSSQLDb);
    const std::pair<TZeDbDataType, const char*> names[] = {
        {zdtBoolean, "bit"},       {zdtInteger, "Int"},   {zdtFloat, "Float"},   {zdtCurrency, "Money"},
        {zdtDateTime, "datetime"}, {zdtDate, "datetime"}, {zdtTime, "datetime"}, {zdtString, "varchar"},
        {zdtMemo, "text"},         {zdtBinary, "image"},  {zdtPicture, "image"}, {zdtOleDocument, "image"},
        {zdtInt64, "Bigint"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(db->GetTypeName(type), name) << type;
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetTypeName(0x0A00); }),
              "Ошибка получения описания типа данных: недопустимая комбинация типа и подтипа.");
    EXPECT_EQ(db->MapProviderType("whatever", adVarChar, true, 0, 0), zdtMemo);

    const TZeDbLimits limits = db->GetDataTypeInfo();
    const int32_t maxima[] = {128, 128, 128, 128, 8000, 8000, 16777216, 16777207, 8000};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(limits.NameLimits[i], (TZeDbNameLimit{0, maxima[i]})) << i;
    EXPECT_EQ(limits.Values, (std::array<int32_t, 3>{16, 1024, 8036}));
    EXPECT_EQ(limits.MinDate, EncodeDate(1753, 1, 1));
    EXPECT_EQ(limits.MaxDate, EncodeDate(9999, 1, 1));
}

// A table T: ID Int NOT NULL, NAME varchar(40), C varchar(10); the primary
// key PK_T on ID and the index T_Ind1 on C.
const char* const MSSQLScriptedTableT =
    "tables\n"
    "row TABLE_NAME=T|TABLE_TYPE=TABLE\n"
    "columns\n"
    "row TABLE_NAME=T|COLUMN_NAME=ID|DATA_TYPE=4|TYPE_NAME=int|COLUMN_SIZE=10|NULLABLE=0|ORDINAL_POSITION=1\n"
    "row TABLE_NAME=T|COLUMN_NAME=NAME|DATA_TYPE=12|TYPE_NAME=varchar|COLUMN_SIZE=40|NULLABLE=1|"
    "ORDINAL_POSITION=2\n"
    "row "
    "TABLE_NAME=T|COLUMN_NAME=C|DATA_TYPE=12|TYPE_NAME=varchar|COLUMN_SIZE=10|NULLABLE=1|ORDINAL_POSITION=3\n"
    "statistics\n"
    "row TABLE_NAME=T|NON_UNIQUE=0|INDEX_NAME=PK_T|TYPE=1|ORDINAL_POSITION=1|COLUMN_NAME=ID\n"
    "row TABLE_NAME=T|NON_UNIQUE=1|INDEX_NAME=T_Ind1|TYPE=3|ORDINAL_POSITION=1|COLUMN_NAME=C\n"
    "primarykeys\n"
    "row TABLE_NAME=T|COLUMN_NAME=ID|KEY_SEQ=1|PK_NAME=PK_T\n";

const std::string MSSQLInsertHead = "INSERT INTO \"T\" ( \"T\".\"ID\",\"T\".\"NAME\") VALUES ";

TEST_F(MSSQLScripted, InsertsOneStatementPerRowWithLiterals) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\naffected 1\n");
    db->InsertRows("dbo.T", {"ID", "NAME"}, {{Variant(int32_t(7)), Variant("abc")}});
    // The default schema was asked first (the script answers neither query).
    EXPECT_EQ(Steps(), (std::vector<std::string>{"direct SELECT SCHEMA_NAME()", "direct SELECT SESSION_USER",
                                                 "prepare " + MSSQLInsertHead + "(7,'abc')",
                                                 "execute " + MSSQLInsertHead + "(7,'abc')"}));

    // Three rows outside a transaction: one of their own; long or quoted
    // texts are parameters.
    odbc_.ClearJournal();
    db->InsertRows("T", {"ID", "NAME"},
                   {{Variant("8"), Variant::Null()},
                    {Variant(int32_t(9)), Variant("it's")},
                    {Variant(int32_t(10)), Variant("a text of more than twenty")}});
    EXPECT_EQ(odbc_.JournalOf({"prepare", "param", "autocommit", "commit", "rollback"}),
              (std::vector<std::string>{
                  "autocommit off",
                  "prepare " + MSSQLInsertHead + "(8,NULL)",
                  "prepare " + MSSQLInsertHead + "(9,?)",
                  "param 1 VARCHAR 4 it's",
                  "prepare " + MSSQLInsertHead + "(10,?)",
                  "param 1 VARCHAR 26 a text of more than twenty",
                  "commit",
                  "autocommit on",
              }));

    // Inside an open transaction no other is begun.
    odbc_.ClearJournal();
    db->BeginTransaction();
    db->InsertRows("T", {"ID", "NAME"},
                   {{Variant(int32_t(1)), Variant("a")}, {Variant(int32_t(2)), Variant("b")}});
    EXPECT_EQ(odbc_.JournalOf({"autocommit", "commit"}), std::vector<std::string>{"autocommit off"});
    db->Commit();

    // An integer column given no integer stops before any statement.
    odbc_.ClearJournal();
    EXPECT_EQ(MessageOf<Exception>([&] { db->InsertRows("T", {"ID"}, {{Variant("7; drop")}}); }),
              "Невозможно преобразовать \"7; drop\" к целому числу");
    EXPECT_EQ(odbc_.JournalOf({"prepare"}), std::vector<std::string>{});
    EXPECT_THROW(db->InsertRows("T", {"NAME\"x"}, {{Variant("a")}}), EZeDbException);
}

TEST_F(MSSQLScripted, AFailingRowRollsTheInsertBack) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement " + MSSQLInsertHead +
                                 "(2,'b')\nerror 23000 duplicate key\nstatement *\naffected 1\n");
    const std::string message = MessageOf<EZeDbException>([&] {
        db->InsertRows("T", {"ID", "NAME"},
                       {{Variant(int32_t(1)), Variant("a")},
                        {Variant(int32_t(2)), Variant("b")},
                        {Variant(int32_t(3)), Variant("c")}});
    });
    EXPECT_NE(message.find("duplicate key"), std::string::npos) << message;
    EXPECT_EQ(
        odbc_.JournalOf({"execute", "autocommit", "commit", "rollback"}),
        (std::vector<std::string>{"autocommit off", "execute " + MSSQLInsertHead + "(1,'a')",
                                  "execute " + MSSQLInsertHead + "(2,'b')", "rollback", "autocommit on"}));
    EXPECT_FALSE(db->GetInTransaction());
}

TEST_F(MSSQLScripted, VarcharParametersWidenAndPrepareAgain) {
    ComPtr<TMSSQLDb> db = OpenDb("statement UPDATE T SET A=?\naffected 1\n");
    ComPtr<IZeDbSQLCommand> command = db->CreateCommandA("UPDATE T SET A=?", {zdtString}, true);
    const std::string ten(10, 'x'), long300(300, 'y');
    command->ExecuteA({Variant(ten)});
    command->ExecuteA({Variant(long300)});
    command->ExecuteA({Variant("short")});
    command->ExecuteA({Variant::Null()});
    EXPECT_EQ(odbc_.JournalOf({"prepare", "execute", "param"}),
              (std::vector<std::string>{"prepare UPDATE T SET A=?", "execute UPDATE T SET A=?",
                                        "param 1 VARCHAR 10 " + ten, "prepare UPDATE T SET A=?",
                                        "execute UPDATE T SET A=?", "param 1 VARCHAR 300 " + long300,
                                        "execute UPDATE T SET A=?", "param 1 VARCHAR 300 short",
                                        "execute UPDATE T SET A=?", "param 1 VARCHAR 300 NULL"}));
    auto& adoCommand = dynamic_cast<TAdoSQLCommand&>(*command);
    EXPECT_EQ(adoCommand.Command()->Parameters().Item(0).Size(), 300);

    // Null and one-character texts need size 1; other types keep their size.
    command = db->CreateCommandA("UPDATE T SET A=?", {zdtString}, true);
    command->ExecuteA({Variant::Null()});
    EXPECT_EQ(dynamic_cast<TAdoSQLCommand&>(*command).Command()->Parameters().Item(0).Size(), 1);
    command = db->CreateCommandA("UPDATE T SET A=?", {zdtMemo}, true);
    command->ExecuteA({Variant(long300)});
    EXPECT_EQ(dynamic_cast<TAdoSQLCommand&>(*command).Command()->Parameters().Item(0).Size(), -1);
}

TEST_F(MSSQLScripted, CreateNamesIndexesAfterTheTable) {
    ComPtr<TMSSQLDb> db = OpenDb("statement *\n");
    ComPtr<IZeDbTableDef> table = db->GetTableDef("");
    table->SetTableName("dbo.N");
    table->AddField({"ID", zdtInteger, 0, true});
    table->AddField({"NAME", zdtString, 40, true});
    table->AddIndex({"anything", "NAME", false, false});
    table->AddIndex({"PK", "ID", true, true});
    table->AddIndex({"other", "NAME;ID", false, true});
    table->ApplyChanges();
    EXPECT_EQ(
        odbc_.JournalOf({"execute"}),
        (std::vector<std::string>{
            "execute CREATE TABLE [N] ([ID] Int NOT NULL, [NAME] varchar(40) NOT NULL, PRIMARY KEY ([ID]))",
            "execute CREATE INDEX [N_Ind1] ON [N] ([NAME])",
            "execute CREATE UNIQUE INDEX [N_Ind2] ON [N] ([NAME],[ID])",
        }));

    // A type outside the driver types: the lookup message and no statement.
    odbc_.ClearJournal();
    table = db->GetTableDef("");
    table->SetTableName("Bad");
    table->AddField({"X", 0x0A00, 0, false});
    EXPECT_EQ(MessageOf<EZeDbException>([&] { table->ApplyChanges(); }),
              "Ошибка получения описания типа данных: недопустимая комбинация типа и подтипа.");
    EXPECT_EQ(odbc_.JournalOf({"prepare", "execute", "direct"}), std::vector<std::string>{});
}

TEST_F(MSSQLScripted, IndexNamesAvoidTheOlderDefinition) {
    ComPtr<TMSSQLDb> db = OpenDb("");
    TTableDef older, def;
    def.Name = "dbo.T";
    for (const char* name : {"T_IND1", "T_Ind3"})
        older.Indexes.Add().Name = name;
    for (int i = 0; i < 4; ++i)
        def.Indexes.Add().Name = "I" + std::to_string(i);
    def.Indexes[1].Primary = true;
    ComPtr<TMSSQLTableDef> tableDef(new TMSSQLTableDef(db.Get()));
    tableDef->AssignIndexNames(&def, &older);
    EXPECT_EQ(def.Indexes[0].Name, "T_Ind2");
    EXPECT_EQ(def.Indexes[1].Name, "I1");
    EXPECT_EQ(def.Indexes[2].Name, "T_Ind4");
    EXPECT_EQ(def.Indexes[3].Name, "T_Ind5");
    EXPECT_EQ(AssertionOf([&] { tableDef->AssignIndexNames(nullptr, &older); }), "Object required");
}

TEST_F(MSSQLScripted, RenamingOnlyRunsOneSpRename) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetTableName("Roads");
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(Steps(), (std::vector<std::string>{"autocommit off", "prepare EXECUTE sp_rename '[T]', 'Roads'",
                                                 "execute EXECUTE sp_rename '[T]', 'Roads'", "commit",
                                                 "autocommit on"}));
}

TEST_F(MSSQLScripted, DroppingAnIndexedColumnDropsTheIndexFirst) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->DeleteField(def->IndexOfField("C"), true);
    TZeDbFieldDef name = def->GetField(1);
    name.Name = "TITLE";
    def->SetField(1, name, true);
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(odbc_.JournalOf({"execute", "commit", "rollback"}),
              (std::vector<std::string>{"execute DROP INDEX [T].[T_Ind1]",
                                        "execute EXECUTE sp_rename '[T].[NAME]', 'TITLE', 'COLUMN'",
                                        "execute ALTER TABLE [T] DROP COLUMN [C]", "commit"}));
}

TEST_F(MSSQLScripted, IndexChangesDropAndCreate) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetIndex(1, {"T_Ind1", "C", false, true});
    def->DeleteIndex(0);
    def->AddIndex({"x", "NAME", false, false});
    def->SetTableName("U");
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(odbc_.JournalOf({"execute"}),
              (std::vector<std::string>{"execute DROP INDEX [T].[T_Ind1]",
                                        "execute ALTER TABLE [T] DROP CONSTRAINT [PK_T]",
                                        "execute EXECUTE sp_rename '[T]', 'U'",
                                        "execute CREATE  UNIQUE INDEX [U_Ind1] ON [U] ([C])",
                                        "execute CREATE  INDEX [U_Ind2] ON [U] ([NAME])"}));
}

TEST_F(MSSQLScripted, AddingAFieldRebuildsThroughATemporaryTable) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetField(2, {"C", zdtString, 40, false}, false);
    def->AddField({"D", zdtInteger, 0, false});
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(
        odbc_.JournalOf({"execute", "direct drop", "autocommit", "commit", "tables"}),
        (std::vector<std::string>{
            "tables NULL|NULL|T|NULL",
            "autocommit off",
            "tables NULL|NULL|T_TMP0|NULL",
            "execute CREATE TABLE [T_TMP0] ([ID] Int NOT NULL, [NAME] varchar(40), [C] varchar(40), [D] Int)",
            "execute IF EXISTS(SELECT * FROM [T]) EXEC('INSERT INTO [T_TMP0] ([ID],[NAME],[C]) SELECT "
            "[ID],[NAME],CONVERT(varchar(40),[C]) FROM [T] TABLOCKX')",
            "execute ALTER TABLE [T_TMP0] ADD PRIMARY KEY ([ID])",
            "execute CREATE  INDEX [T_Ind2] ON [T_TMP0] ([C])",
            "direct drop table [T]",
            "execute EXECUTE sp_rename '[T_TMP0]', 'T'",
            "commit",
            "autocommit on",
            "tables NULL|NULL|T|NULL",
        }));
}

TEST_F(MSSQLScripted, ARebuildWithoutMappableFieldsCopiesNothing) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) + "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    while (def->GetFieldCount() > 0)
        def->DeleteField(0, true);
    def->AddField({"Z", zdtFloat, 0, false});
    odbc_.ClearJournal();
    def->ApplyChanges();
    EXPECT_EQ(odbc_.JournalOf({"execute", "direct drop"}),
              (std::vector<std::string>{"execute CREATE TABLE [T_TMP0] ([Z] Float)", "direct drop table [T]",
                                        "execute EXECUTE sp_rename '[T_TMP0]', 'T'"}));
}

TEST_F(MSSQLScripted, AFailingAlterationRollsBack) {
    ComPtr<TMSSQLDb> db = OpenDb(std::string(MSSQLScriptedTableT) +
                                 "statement EXECUTE sp_rename '[T]', 'U'\nerror 42000 rename refused\n"
                                 "statement *\n");
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetTableName("U");
    odbc_.ClearJournal();
    const std::string message = MessageOf<EZeDbException>([&] { def->ApplyChanges(); });
    EXPECT_NE(message.find("rename refused"), std::string::npos) << message;
    EXPECT_EQ(odbc_.JournalOf({"autocommit", "commit", "rollback"}),
              (std::vector<std::string>{"autocommit off", "rollback", "autocommit on"}));
    EXPECT_FALSE(db->GetInTransaction());

    // An unsafe new name stops before the transaction.
    odbc_.ClearJournal();
    def = db->GetTableDef("T");
    def->SetTableName("U', 'V");
    EXPECT_THROW(def->ApplyChanges(), EZeDbException);
    EXPECT_EQ(Steps(), std::vector<std::string>{});
}

// ---- the driver list entry and the database listing

TEST_F(MSSQLScripted, TheDriverListMakesMSSQLConnections) {
    ComPtr<IZeDb> connection = CreateDbConnection("<driver name=\"ado.mssql\"/>", false);
    EXPECT_NE(dynamic_cast<TMSSQLDb*>(connection.Get()), nullptr);
    connection = CreateDbConnection(Params(), true);
    EXPECT_TRUE(connection->GetConnected());
    connection->Close();
}

TEST_F(MSSQLScripted, LookupValuesListTheCatalogs) {
    odbc_.SetScript("tables\nrow TABLE_CAT=gis\nrow TABLE_CAT=master\n");
    const std::string request = "<query-lookup-values driver-name=\"ADO.MSSQL\" param-name=\"database\">"
                                "<param name=\"server\">" +
                                odbc_.ScriptPath() +
                                "</param><param name=\"login-name\">sa</param>"
                                "<param name=\"login-password\">pw</param></query-lookup-values>";
    const std::string answer = ProcessDriverRequest(request);
    EXPECT_EQ(answer, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                      "<response><value>gis</value><value>master</value></response>")
        << answer;
    EXPECT_EQ(odbc_.JournalOf({"connect", "tables"}), (std::vector<std::string>{"connect", "tables %|||"}));

    // Another parameter: an empty response, no connection.
    odbc_.ClearJournal();
    const std::string other =
        ProcessDriverRequest("<query-lookup-values driver-name=\"ADO.MSSQL\" param-name=\"schema-name\"/>");
    EXPECT_EQ(other, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><response/>") << other;
    EXPECT_EQ(odbc_.Journal(), std::vector<std::string>{});
}

// A loopback port bound but not listening: connections to it are refused.
class MSSQLClosedPort {
public:
    MSSQLClosedPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~MSSQLClosedPort() {
        if (fd_ >= 0) close(fd_);
    }
    MSSQLClosedPort(const MSSQLClosedPort&) = delete;
    MSSQLClosedPort& operator=(const MSSQLClosedPort&) = delete;

    int Port() const noexcept { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(MSSQLFreeTds, AnUnreachableServerListsNoDatabases) {
    const std::string library = KORVO_FREETDS_ODBC_DRIVER;
    if (library.empty() || library.ends_with("NOTFOUND"))
        GTEST_SKIP() << "FreeTDS was not found at build time";
    TempDir config;
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_TRUE(RegWriteString(AdoDriverSettingName("SQLOLEDB"), library));
    MSSQLClosedPort closed;
    ASSERT_NE(closed.Port(), 0);
    const std::string server = "127.0.0.1," + std::to_string(closed.Port());
    const ComPtr<TXmlDDocument> request = ParseXmlText(
        "<query-lookup-values driver-name=\"ADO.MSSQL\" param-name=\"database\"><param name=\"server\">" +
        server + "</param><param name=\"login-name\">sa</param></query-lookup-values>");
    EXPECT_EQ(MSSQLQueryLookupValues(*request, nullptr)->GetXml(),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><response/>");

    // Opening a database there fails with the driver's text; a trusted
    // connection is refused as well.
    for (const char* authentication : {"", "SSPI"}) {
        ComPtr<TMSSQLDb> db(new TMSSQLDb);
        const std::string params = "<driver name=\"ADO.MSSQL\"><param name=\"server\">" + server +
                                   "</param><param name=\"authentication\">" + authentication +
                                   "</param><param name=\"login-password\">Pw-77</param></driver>";
        const std::string message = MessageOf<Exception>([&] { db->Open(params); });
        EXPECT_NE(message.find("[FreeTDS]"), std::string::npos) << message;
        EXPECT_EQ(message.find("Pw-77"), std::string::npos) << message;
        EXPECT_FALSE(db->GetConnected());
    }
}

} // namespace
} // namespace korvo::test
