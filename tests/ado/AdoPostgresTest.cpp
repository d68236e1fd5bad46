// The ADO layer against a PostgreSQL server that the test program starts.
#include <gtest/gtest.h>

#include "ado/AdoChecks.h"
#include "ado/AdoTestServers.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

class AdoPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        connection_ = AdoPostgresConnection();
        connection_->SetProperty("Password", Variant(AdoPostgresTestServer().Password));
        connection_->Open();
        for (const char* table : {"korvo_values", "korvo_trans", "korvo_rs"})
            connection_->Execute(std::string("DROP TABLE IF EXISTS ") + table);
    }

    std::shared_ptr<TAdoConnection> connection_;
};

TEST_F(AdoPostgres, ValuesRoundTripThroughPreparedParameters) {
    CheckAdoValuesRoundTrip(*connection_,
                            "CREATE TABLE korvo_values (id integer PRIMARY KEY, name varchar(100), "
                            "big bigint, ratio double precision, stamp timestamp, data bytea, note text)");
}

TEST_F(AdoPostgres, TransactionsRollBackAndCommit) {
    connection_->Execute("CREATE TABLE korvo_trans (v integer)");
    CheckAdoTransactions(*connection_);
}

TEST_F(AdoPostgres, UpdateGivesCountAndBrokenStatementRaises) {
    connection_->Execute("CREATE TABLE korvo_trans (v integer)");
    CheckAdoUpdateAndSyntaxError(*connection_, "syntax error");
}

TEST_F(AdoPostgres, ColumnsIndexesAndKeysRowsets) {
    connection_->Execute(
        "CREATE TABLE korvo_rs (id integer NOT NULL, code numeric(10,0), amount numeric(20,4), "
        "note text, name varchar(40), PRIMARY KEY (id))");
    connection_->Execute("CREATE INDEX korvo_rs_two ON korvo_rs (name, code)");

    const Variant columnsOf[] = {Variant(), Variant(), Variant("korvo_rs")};
    std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaColumns, columnsOf);
    struct Column {
        std::string Name;
        int32_t Type, Precision, Scale;
        bool Long, Nullable;
    };
    std::vector<Column> columns;
    for (; !rows->Eof(); rows->MoveNext()) {
        auto number = [&](const char* name) {
            const Variant& value = rows->Field(name).Value();
            return value.IsNull() ? -1 : value.AsInteger();
        };
        columns.push_back({rows->Field("COLUMN_NAME").Value().AsString(), number("DATA_TYPE"),
                           number("NUMERIC_PRECISION"), number("NUMERIC_SCALE"),
                           (number("COLUMN_FLAGS") & DBCOLUMNFLAGS_ISLONG) != 0,
                           rows->Field("IS_NULLABLE").Value().AsBoolean()});
    }
    ASSERT_EQ(columns.size(), 5u);
    const char* order[] = {"id", "code", "amount", "note", "name"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(columns[i].Name, order[i]);
    EXPECT_FALSE(columns[0].Nullable);
    EXPECT_TRUE(columns[1].Nullable);
    EXPECT_EQ(std::make_tuple(columns[1].Type, columns[1].Precision, columns[1].Scale),
              std::make_tuple(adNumeric, 10, 0));
    EXPECT_EQ(std::make_tuple(columns[2].Type, columns[2].Precision, columns[2].Scale),
              std::make_tuple(adNumeric, 20, 4));
    EXPECT_TRUE(columns[3].Long);
    EXPECT_FALSE(columns[4].Long);
    EXPECT_FALSE(columns[0].Long);

    const Variant indexesOf[] = {Variant(), Variant(), Variant(), Variant(), Variant("korvo_rs")};
    rows = connection_->OpenSchema(adSchemaIndexes, indexesOf);
    std::vector<std::tuple<std::string, bool, int, std::string>> indexes;
    for (; !rows->Eof(); rows->MoveNext())
        indexes.emplace_back(rows->Field("INDEX_NAME").Value().AsString(),
                             rows->Field("PRIMARY_KEY").Value().AsBoolean(),
                             rows->Field("ORDINAL_POSITION").Value().AsInteger(),
                             rows->Field("COLUMN_NAME").Value().AsString());
    std::sort(indexes.begin(), indexes.end());
    using Row = std::tuple<std::string, bool, int, std::string>;
    EXPECT_EQ(indexes,
              (std::vector<Row>{Row{"korvo_rs_pkey", true, 1, "id"}, Row{"korvo_rs_two", false, 1, "name"},
                                Row{"korvo_rs_two", false, 2, "code"}}));

    rows = connection_->OpenSchema(adSchemaPrimaryKeys, columnsOf);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("COLUMN_NAME").Value().AsString(), "id");
    EXPECT_EQ(rows->Field("ORDINAL").Value().AsInteger(), 1);
    rows->MoveNext();
    EXPECT_TRUE(rows->Eof());

    // The fields of a result carry the same types.
    rows = connection_->Execute("SELECT code, amount, note FROM korvo_rs");
    EXPECT_EQ(
        std::make_tuple(rows->Field(1).Type(), rows->Field(1).Precision(), rows->Field(1).NumericScale()),
        std::make_tuple(adNumeric, 20, 4));
    EXPECT_EQ(rows->Field(2).Attributes() & adFldLong, adFldLong);
    EXPECT_EQ(rows->Field(0).Attributes() & adFldLong, 0);
}

// numeric(10,0) reads as an integer, numeric(20,4) as an exact currency.
TEST_F(AdoPostgres, DecimalsThroughCurrencyParameters) {
    connection_->Execute("CREATE TABLE korvo_rs (code numeric(10,0), amount numeric(20,4))");
    TAdoCommand insert;
    insert.SetActiveConnection(connection_);
    insert.SetCommandText("INSERT INTO korvo_rs (code, amount) VALUES (?, ?)");
    insert.Parameters().Append(
        TAdoCommand::CreateParameter("", adInteger, adParamInput, 0, Variant(int32_t(1234567890))));
    insert.Parameters().Append(TAdoCommand::CreateParameter("", adCurrency, adParamInput, 0,
                                                            Variant(Currency::FromRaw(1234567890123456789))));
    insert.Execute();
    std::shared_ptr<TAdoRecordset> rows = connection_->Execute("SELECT code, amount FROM korvo_rs");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field(0).Value().AsInt64(), 1234567890);
    EXPECT_EQ(rows->Field(1).Value(), Variant(Currency::FromRaw(1234567890123456789)));
}

TEST_F(AdoPostgres, CatalogsTypesKeywordsAndLiterals) {
    std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaCatalogs);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("CATALOG_NAME").Value().AsString(), "postgres");

    const Variant numericOnly[] = {Variant(adNumeric)};
    rows = connection_->OpenSchema(adSchemaProviderTypes, numericOnly);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("TYPE_NAME").Value().AsString(), "numeric");
    EXPECT_EQ(rows->Field("DATA_TYPE").Value().AsInteger(), adNumeric);

    // This driver lists no keywords of its own; the rowset is there all the same.
    rows = connection_->OpenSchema(adSchemaDBInfoKeywords);
    EXPECT_EQ(rows->Field(0).Name(), "KEYWORD");
    rows = connection_->OpenSchema(adSchemaDBInfoLiterals);
    bool tableName = false;
    for (; !rows->Eof(); rows->MoveNext())
        if (rows->Field("LITERAL").Value().AsInteger() == 17)
            tableName = rows->Field("MAXLEN").Value().AsInteger() > 0;
    EXPECT_TRUE(tableName);
    EXPECT_THROW(connection_->OpenSchema(2), EAdoError);
}

// Brace-quoted, the second keyword stays inside the password; unquoted it
// would have won and logged in.
TEST_F(AdoPostgres, PasswordCannotAddKeywords) {
    auto connection = AdoPostgresConnection();
    const std::string password = "wrong;PWD=" + AdoPostgresTestServer().Password;
    connection->SetProperty("Password", Variant(password));
    try {
        connection->Open();
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const EAdoError& error) {
        EXPECT_FALSE(error.Errors().empty());
        EXPECT_EQ(error.Message().find(AdoPostgresTestServer().Password), std::string::npos)
            << error.Message();
    }
    EXPECT_EQ(connection->State(), adStateClosed);
}

} // namespace
} // namespace korvo::test
