// The ADO layer against a PostgreSQL server that the test program starts.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <tuple>

#include "ado/AdoChecks.h"
#include "ado/AdoTestServers.h"
#include "platform/DateTime.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;
using test::MessageOf;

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

// Numeric columns read as decimals with every digit; currency and decimal
// parameters write theirs.
TEST_F(AdoPostgres, DecimalsKeepEveryDigit) {
    connection_->Execute("CREATE TABLE korvo_rs (code numeric(10,0), amount numeric(20,4), fine numeric(38,10))");
    TAdoCommand insert;
    insert.SetActiveConnection(connection_);
    insert.SetCommandText("INSERT INTO korvo_rs (code, amount, fine) VALUES (?, ?, ?)");
    insert.Parameters().Append(
        TAdoCommand::CreateParameter("", adInteger, adParamInput, 0, Variant(int32_t(1234567890))));
    insert.Parameters().Append(TAdoCommand::CreateParameter("", adCurrency, adParamInput, 0,
                                                            Variant(Currency::FromRaw(1234567890123456789))));
    const Decimal fine = Decimal::FromText("-1234567890123456789.0123456789");
    insert.Parameters().Append(TAdoCommand::CreateParameter("", adDecimal, adParamInput, 0, Variant(fine)));
    insert.Execute();
    // A decimal in a parameter of another type converts as the type says.
    insert.Parameters().Item(0).SetValue(Variant(Decimal::FromText("7.5")));
    insert.Parameters().Item(1).SetValue(Variant(Decimal::FromText("0.00015")));
    insert.Parameters().Item(2).SetType(adNumeric);
    insert.Parameters().Item(2).SetValue(Variant("0.000000000125"));
    insert.Execute();

    std::shared_ptr<TAdoRecordset> rows = connection_->Execute("SELECT code, amount, fine FROM korvo_rs ORDER BY code");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field(0).Value(), Variant(Decimal::FromText("8")));
    EXPECT_EQ(rows->Field(1).Value(), Variant(Decimal::FromText("0.0002")));
    EXPECT_EQ(rows->Field(2).Value(), Variant(Decimal::FromText("0.0000000001")));
    rows->MoveNext();
    EXPECT_EQ(rows->Field(0).Value(), Variant(Decimal::FromText("1234567890")));
    EXPECT_EQ(rows->Field(0).Value().AsInt64(), 1234567890);
    EXPECT_EQ(rows->Field(1).Value(), Variant(Decimal::FromText("123456789012345.6789")));
    EXPECT_EQ(rows->Field(1).Value().AsCurrency(), Currency::FromRaw(1234567890123456789));
    EXPECT_EQ(rows->Field(2).Value(), Variant(fine));
    EXPECT_EQ(std::make_tuple(rows->Field(2).Type(), rows->Field(2).Precision(), rows->Field(2).NumericScale()),
              std::make_tuple(adNumeric, 38, 10));

    // Beyond the decimal's 96 bits a numeric reads as a double.
    rows = connection_->Execute("SELECT CAST('1e40' AS numeric), CAST('NaN' AS numeric), CAST(NULL AS numeric)");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field(0).Value(), Variant(1e40));
    EXPECT_TRUE(std::isnan(rows->Field(1).Value().AsDouble()));
    EXPECT_TRUE(rows->Field(2).Value().IsNull());
}

// A return value and outputs of every kind, read when the call has run.
TEST_F(AdoPostgres, OutputParametersGetTheirValues) {
    struct Case {
        const char* ReturnType;
        const char* Body;
        int32_t AdoType;
        int64_t Size;
        Variant Expected;
    };
    const uint8_t bytes[] = {0, 1, 255};
    const Case cases[] = {
        {"integer", "select a * 2", adInteger, 0, Variant(int32_t(42))},
        {"bigint", "select a * 10000000000", adBigInt, 0, Variant(int64_t(210000000000))},
        {"double precision", "select a / 8.0", adDouble, 0, Variant(2.625)},
        {"boolean", "select a > 20", adBoolean, 0, Variant(true)},
        {"numeric", "select a / 8.0", adNumeric, 0, Variant(Decimal::FromText("2.625"))},
        {"numeric", "select a * 1.5", adCurrency, 0, Variant(Currency::FromRaw(315000))},
        {"varchar", "select 'Карта ' || a", adVarWChar, 20, Variant("Карта 21")},
        {"varchar", "select 'Карта ' || a", adVarWChar, 3, Variant("Кар")},
        {"bytea", "select '\\x0001ff'::bytea", adVarBinary, 10,
         Variant::CreateByteArray(std::span<const uint8_t>(bytes))},
        {"timestamp", "select timestamp '2024-03-01 10:20:30' + a * interval '1 day'", adDBTimeStamp, 0,
         Variant::FromDate(EncodeDateTime(2024, 3, 22, 10, 20, 30, 0))},
        {"integer", "select null::integer", adInteger, 0, Variant::Null()},
    };
    for (const Case& c : cases) {
        connection_->Execute(std::string("CREATE OR REPLACE FUNCTION korvo_f(a integer) RETURNS ") + c.ReturnType +
                             " LANGUAGE sql AS $$" + c.Body + "$$");
        TAdoCommand call;
        call.SetActiveConnection(connection_);
        call.SetCommandText("{? = call korvo_f(?)}");
        call.Parameters().Append(TAdoCommand::CreateParameter("", c.AdoType, adParamReturnValue, c.Size));
        call.Parameters().Append(TAdoCommand::CreateParameter("", adInteger, adParamInput, 0, Variant(21)));
        EXPECT_EQ(call.Execute(), nullptr) << c.Body;
        EXPECT_EQ(call.Parameters().Item(0).Value(), c.Expected) << c.Body;
        EXPECT_EQ(call.Parameters().Item(1).Value(), Variant(21));
        connection_->Execute("DROP FUNCTION korvo_f(integer)");
    }
}

// An in-out parameter of a procedure that also gives a row: its value comes
// once the row is read, or when the recordset is closed before.
TEST_F(AdoPostgres, InOutParametersArriveWithTheEndOfTheRecordset) {
    connection_->Execute("CREATE OR REPLACE PROCEDURE korvo_p(INOUT a integer, INOUT t varchar) LANGUAGE plpgsql "
                         "AS $$ BEGIN a := a + 1; t := t || '!'; END $$");
    TAdoCommand call;
    call.SetActiveConnection(connection_);
    call.SetCommandText("CALL korvo_p(?, ?)");
    call.SetPrepared(true);
    call.Parameters().Append(TAdoCommand::CreateParameter("", adInteger, adParamInputOutput, 0, Variant(7)));
    call.Parameters().Append(TAdoCommand::CreateParameter("", adVarWChar, adParamInputOutput, 10, Variant("да")));
    std::shared_ptr<TAdoRecordset> rows = call.Execute();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(call.Parameters().Item(0).Value(), Variant(7));
    ASSERT_FALSE(rows->Eof());
    rows->MoveNext();
    EXPECT_TRUE(rows->Eof());
    EXPECT_EQ(call.Parameters().Item(0).Value(), Variant(int32_t(8)));
    EXPECT_EQ(call.Parameters().Item(1).Value(), Variant("да!"));

    call.Parameters().Item(0).SetValue(Variant(100));
    rows = call.Execute();
    rows->Close();
    EXPECT_EQ(call.Parameters().Item(0).Value(), Variant(int32_t(101)));
    EXPECT_EQ(call.Parameters().Item(1).Value(), Variant("да!!"));
    connection_->Execute("DROP PROCEDURE korvo_p(integer, varchar)");
}

TEST_F(AdoPostgres, OutputsWithoutRoomAndUnknownDirectionsRaise) {
    TAdoCommand call;
    call.SetActiveConnection(connection_);
    call.SetCommandText("{? = call version()}");
    call.Parameters().Append(TAdoCommand::CreateParameter("", adVarWChar, adParamReturnValue, 0));
    EXPECT_EQ(MessageOf<EAdoError>([&] { call.Execute(); }),
              "Parameter object is improperly defined. Inconsistent or incomplete information was provided.");
    call.Parameters().Item(0).SetSize(200);
    EXPECT_EQ(call.Execute(), nullptr);
    EXPECT_EQ(call.Parameters().Item(0).Value().AsString().rfind("PostgreSQL", 0), 0u);
    for (const int32_t direction : {0, 5, -1})
        EXPECT_THROW(TAdoCommand::CreateParameter("", adInteger, direction, 0), EAdoError) << direction;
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
