// The ADO layer against the SQLite ODBC driver, on files in a temporary folder.
#include <gtest/gtest.h>

#include "ado/AdoChecks.h"
#include "ado/AdoTestServers.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

class AdoSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        connection_ = AdoSqliteConnection(folder_ / "test.db");
        connection_->Open();
    }

    TempDir folder_;
    std::shared_ptr<TAdoConnection> connection_;
};

TEST_F(AdoSqlite, ValuesRoundTripThroughPreparedParameters) {
    CheckAdoValuesRoundTrip(*connection_,
                            "CREATE TABLE korvo_values (id integer PRIMARY KEY, name varchar(100), "
                            "big bigint, ratio double, stamp timestamp, data blob, note text)");
}

TEST_F(AdoSqlite, TransactionsRollBackAndCommit) {
    connection_->Execute("CREATE TABLE korvo_trans (v integer)");
    CheckAdoTransactions(*connection_);
}

TEST_F(AdoSqlite, UpdateGivesCountAndBrokenStatementRaises) {
    connection_->Execute("CREATE TABLE korvo_trans (v integer)");
    CheckAdoUpdateAndSyntaxError(*connection_, "syntax error");
}

// Decimal parameters cross as their exact text; this driver has no outputs,
// so an in-out parameter keeps the value it went in with.
TEST_F(AdoSqlite, DecimalParametersAreExactAndInOutKeepTheirValue) {
    connection_->Execute("CREATE TABLE korvo_values (v text, d decimal(10,2))");
    TAdoCommand insert;
    insert.SetActiveConnection(connection_);
    insert.SetCommandText("INSERT INTO korvo_values (v, d) VALUES (?, ?)");
    const Decimal large = Decimal::FromText("-79228162514264337593543950335");
    insert.Parameters().Append(TAdoCommand::CreateParameter("", adDecimal, adParamInput, 0, Variant(large)));
    insert.Parameters().Append(
        TAdoCommand::CreateParameter("", adNumeric, adParamInputOutput, 0, Variant(Decimal::FromText("12.3"))));
    insert.Execute();
    EXPECT_EQ(insert.Parameters().Item(1).Value(), Variant(Decimal::FromText("12.3")));
    std::shared_ptr<TAdoRecordset> rows = connection_->Execute("SELECT v, d FROM korvo_values");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field(0).Value(), Variant("-79228162514264337593543950335"));
    EXPECT_EQ(rows->Field(0).Value().AsDecimal(), large);
    EXPECT_EQ(rows->Field(1).Value().AsDecimal(), Decimal::FromText("12.3"));
}

TEST_F(AdoSqlite, ClosedConnectionRaises) {
    auto command = std::make_unique<TAdoCommand>();
    command->SetActiveConnection(connection_);
    command->SetCommandText("SELECT 1");
    std::shared_ptr<TAdoRecordset> rows = command->Execute();
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(connection_->State(), adStateOpen);
    connection_->Close();
    EXPECT_EQ(connection_->State(), adStateClosed);
    EXPECT_THROW(rows->MoveNext(), EAdoError);
    EXPECT_THROW(command->Execute(), EAdoError);
    EXPECT_THROW(connection_->Execute("SELECT 1"), EAdoError);
    EXPECT_THROW(connection_->BeginTrans(), EAdoError);
    EXPECT_THROW(connection_->OpenSchema(adSchemaTables), EAdoError);
    // Opened again, it works again.
    connection_->Open();
    EXPECT_EQ(connection_->Execute("SELECT 7")->Field(0).Value().AsInteger(), 7);
    EXPECT_THROW(connection_->Open(), EAdoError);
}

TEST_F(AdoSqlite, TablesAndColumnsRowsets) {
    connection_->Execute("CREATE TABLE korvo_a (b integer, a text)");
    connection_->Execute("CREATE TABLE korvoXa (c integer)");
    // "_" is a pattern character for ODBC; the rowset matches names exactly.
    const Variant tables[] = {Variant(), Variant(), Variant("korvo_a")};
    std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaTables, tables);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("TABLE_NAME").Value().AsString(), "korvo_a");
    EXPECT_EQ(rows->Field("TABLE_TYPE").Value().AsString(), "TABLE");
    rows->MoveNext();
    EXPECT_TRUE(rows->Eof());
    rows = connection_->OpenSchema(adSchemaColumns, tables);
    std::vector<std::string> names;
    for (; !rows->Eof(); rows->MoveNext())
        names.push_back(rows->Field("COLUMN_NAME").Value().AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
    rows = connection_->OpenSchema(adSchemaDBInfoKeywords);
    std::vector<std::string> keywords;
    for (; !rows->Eof(); rows->MoveNext())
        keywords.push_back(rows->Field("KEYWORD").Value().AsString());
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "SELECT"), keywords.end());
}

// "SQLOLEDB" takes its ODBC driver from the registry stand-in.
TEST_F(AdoSqlite, ProviderDriverFromRegistrySetting) {
    TempDir config;
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_TRUE(RegWriteString(AdoDriverSettingName("SQLOLEDB"), AdoSqliteDriverName));
    auto connection = TAdoConnection::Create();
    connection->SetProvider("SQLOLEDB");
    connection->SetProperty("Initial Catalog", Variant(folder_ / "other.db"));
    connection->Open();
    EXPECT_EQ(connection->Execute("SELECT 'ок'")->Field(0).Value().AsString(), "ок");
}

} // namespace
} // namespace korvo::test
