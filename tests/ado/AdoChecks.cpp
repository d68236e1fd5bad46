// Checks shared by the SQLite and the PostgreSQL ADO tests.
#include "ado/AdoChecks.h"

#include <gtest/gtest.h>

#include "platform/DateTime.h"

namespace korvo::test {

using namespace korvo::ado;

namespace {

int64_t AdoCountRows(TAdoConnection& connection, const std::string& table) {
    std::shared_ptr<TAdoRecordset> rows = connection.Execute("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(rows && !rows->Eof());
    return rows->Field(0).Value().AsInt64();
}

std::vector<uint8_t> AdoTestBlob() {
    std::vector<uint8_t> bytes(100 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    bytes[10] = 0;
    return bytes;
}

} // namespace

void CheckAdoValuesRoundTrip(TAdoConnection& connection, const std::string& createTable) {
    connection.Execute(createTable, nullptr, adCmdText | adExecuteNoRecords);
    TAdoCommand insert;
    insert.SetActiveConnection(connection.shared_from_this());
    insert.SetCommandText(
        "INSERT INTO korvo_values (id, name, big, ratio, stamp, data, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.SetPrepared(true);
    // The parameter kinds of the relational drivers: integer, text, 64-bit
    // integer, double, date, long binary and long text.
    const struct {
        int32_t Type;
        int32_t Attributes;
    } kinds[] = {{adInteger, adParamSigned},  {adVarChar, 0}, {adBigInt, adParamSigned},
                 {adDouble, adParamSigned},   {adDate, 0},    {adBinary, adParamLong},
                 {adLongVarChar, adParamLong}};
    for (const auto& kind : kinds) {
        auto parameter = TAdoCommand::CreateParameter("", kind.Type, adParamInput, -1);
        parameter->SetAttributes(adParamNullable | kind.Attributes);
        insert.Parameters().Append(parameter);
    }
    const std::string text = "Привет, мир — Ёё";
    const int64_t big = (int64_t(1) << 53) + 1;
    const TDateTime stamp = EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
    const std::vector<uint8_t> blob = AdoTestBlob();
    const Variant first[] = {Variant(int32_t(1)),
                             Variant(text),
                             Variant(big),
                             Variant(3.25),
                             Variant::FromDate(stamp),
                             Variant::CreateByteArray(blob),
                             Variant::Null()};
    for (int32_t i = 0; i < 7; ++i)
        insert.Parameters().Item(i).SetValue(first[i]);
    int64_t affected = 0;
    EXPECT_EQ(insert.Execute(&affected), nullptr);
    EXPECT_EQ(affected, 1);
    // The same prepared statement again, with Nulls.
    insert.Parameters().Item(0).SetValue(Variant(int32_t(2)));
    for (int32_t i = 1; i < 7; ++i)
        insert.Parameters().Item(i).SetValue(Variant::Null());
    insert.Execute(&affected);
    EXPECT_EQ(affected, 1);

    std::shared_ptr<TAdoRecordset> rows =
        connection.Execute("SELECT id, name, big, ratio, stamp, data, note FROM korvo_values ORDER BY id");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->FieldCount(), 7);
    EXPECT_EQ(rows->Field(1).Name(), "name");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field("ID").Value().AsInteger(), 1);
    EXPECT_EQ(rows->Field("name").Value().AsString(), text);
    EXPECT_EQ(rows->Field("big").Value().AsInt64(), big);
    EXPECT_EQ(rows->Field("big").Type(), adBigInt);
    EXPECT_DOUBLE_EQ(rows->Field("ratio").Value().AsDouble(), 3.25);
    DateParts date;
    TimeParts time;
    DecodeDateTime(rows->Field("stamp").Value().AsDate(), date, time);
    EXPECT_EQ(std::make_tuple(date.Year, date.Month, date.Day, time.Hour, time.Minute, time.Second,
                              time.Millisecond),
              std::make_tuple(2024, 2, 29, 13, 45, 30, 250));
    const Variant& data = rows->Field("data").Value();
    ASSERT_TRUE(data.IsArray());
    EXPECT_TRUE(std::ranges::equal(data.Bytes(), blob));
    EXPECT_EQ(rows->Field("data").ActualSize(), int64_t(blob.size()));
    EXPECT_TRUE(rows->Field("note").Value().IsNull());
    EXPECT_EQ(rows->Field("note").ActualSize(), 0);
    rows->MoveNext();
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Field(0).Value().AsInteger(), 2);
    for (int32_t i = 1; i < 7; ++i)
        EXPECT_TRUE(rows->Field(i).Value().IsNull()) << rows->Field(i).Name();
    rows->MoveNext();
    EXPECT_TRUE(rows->Eof());
    EXPECT_THROW(rows->MoveNext(), EAdoError);
    rows->Close();
    EXPECT_EQ(rows->State(), adStateClosed);
    EXPECT_THROW(rows->Field(0), EAdoError);
}

void CheckAdoTransactions(TAdoConnection& connection) {
    EXPECT_EQ(connection.BeginTrans(), 1);
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (1)");
    connection.RollbackTrans();
    EXPECT_EQ(connection.TransactionLevel(), 0);
    EXPECT_EQ(AdoCountRows(connection, "korvo_trans"), 0);

    // An inner begin only counts: its commit leaves the outer transaction open.
    connection.BeginTrans();
    EXPECT_EQ(connection.BeginTrans(), 2);
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (2)");
    connection.CommitTrans();
    EXPECT_EQ(connection.TransactionLevel(), 1);
    connection.RollbackTrans();
    EXPECT_EQ(AdoCountRows(connection, "korvo_trans"), 0);

    connection.BeginTrans();
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (3)");
    connection.CommitTrans();
    std::shared_ptr<TAdoRecordset> rows = connection.Execute("SELECT v FROM korvo_trans");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field(0).Value().AsInteger(), 3);
    EXPECT_THROW(connection.CommitTrans(), EAdoError);

    // Closing inside a transaction rolls it back.
    connection.BeginTrans();
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (4)");
    connection.Close();
    connection.Open();
    EXPECT_EQ(connection.TransactionLevel(), 0);
    EXPECT_EQ(AdoCountRows(connection, "korvo_trans"), 1);
}

void CheckAdoUpdateAndSyntaxError(TAdoConnection& connection, const std::string& syntaxText) {
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (10)");
    connection.Execute("INSERT INTO korvo_trans (v) VALUES (11)");
    int64_t affected = 0;
    EXPECT_EQ(connection.Execute("UPDATE korvo_trans SET v = v + 1 WHERE v >= 10", &affected), nullptr);
    EXPECT_EQ(affected, 2);
    connection.Execute("UPDATE korvo_trans SET v = 0 WHERE v > 1000", &affected);
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(connection.Execute("SELECT v FROM korvo_trans", nullptr, adCmdText | adExecuteNoRecords),
              nullptr);
    try {
        connection.Execute("SELEC v FROM korvo_trans");
        ADD_FAILURE() << "a broken statement ran";
    } catch (const EAdoError& error) {
        ASSERT_FALSE(error.Errors().empty());
        EXPECT_EQ(error.Errors()[0].SQLState.size(), 5u);
        EXPECT_NE(error.Message().find("[" + error.Errors()[0].SQLState + "]"), std::string::npos)
            << error.Message();
        EXPECT_NE(error.Message().find(syntaxText), std::string::npos) << error.Message();
    }
}

} // namespace korvo::test
