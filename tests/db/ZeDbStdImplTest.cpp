// The in-memory cursor: room growth, the conversions of appended values,
// field lookup with case, data sizes, and reading at the end.
#include "db/ZeDbStdImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestZeDb.h"
#include "support/MessageOf.h"
#include "platform/DateTime.h"

namespace korvo {
namespace {

using test::MessageOf;

const char* const kCursorClosed = "Ошибка доступа к данным: курсор закрыт";

using test::AssertionOf;

class InMemoryCursorTest : public ::testing::Test {
protected:
    void SetUp() override { db->OpenTest(); }

    ComPtr<TInMemoryCursor> MakeCursor(int32_t capacity, const TZeDbFieldDefs& columns) {
        return ComPtr<TInMemoryCursor>(new TInMemoryCursor(db.Get(), capacity, columns));
    }

    ComPtr<test::TTestDb> db{new test::TTestDb};
    const TZeDbFieldDefs nameAndCount{{"NAME", zdtString, -1, true}, {"COUNT", zdtInteger, -1, false}};
};

TEST_F(InMemoryCursorTest, RoomGrowsByTenRows) {
    const ComPtr<TInMemoryCursor> cursor = MakeCursor(1, nameAndCount);
    EXPECT_EQ(cursor->Capacity(), 1);
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 12; ++i) {
        cursor->AddRow(std::vector<Variant>{"row", i});
        capacities.push_back(cursor->Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 21, 21}));
    EXPECT_EQ(cursor->RowCount(), 12);
    for (int32_t i = 0; i < 12; ++i, cursor->Next())
        EXPECT_EQ(cursor->GetAsInteger("COUNT", -1), i);
    EXPECT_TRUE(cursor->Eof());
    EXPECT_EQ(MakeCursor(0, nameAndCount)->Capacity(), 0);
}

TEST_F(InMemoryCursorTest, ValuesAreStoredInTheirColumnsForm) {
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{7, 8});
    const TDateTime day = EncodeDate(2020, 2, 29);
    const struct {
        TZeDbDataType type;
        Variant given;
        Variant stored;
    } cases[] = {
        {zdtBoolean, Variant(int32_t(1)), Variant(true)},
        {zdtInteger, Variant("42"), Variant(int32_t(42))},
        {zdtFloat, Variant("2.5"), Variant(2.5)},
        {zdtCurrency, Variant(1.23456), Variant(Currency::FromRaw(12346))},
        {zdtDateTime, Variant(day + 0.5), Variant::FromDate(day + 0.5)},
        {zdtDate, Variant(day), Variant::FromDate(day)},
        {zdtTime, Variant(0.25), Variant::FromDate(0.25)},
        {zdtString, Variant(int32_t(7)), Variant("7")},
        {zdtMemo, Variant::AnsiString("текст"), Variant("текст")},
        {zdtInt64, Variant(int32_t(-5)), Variant(int64_t(-5))},
        {zdtPicture, bytes, bytes},
        {zdtOleDocument, bytes, bytes},
        {zdtInteger, Variant::Null(), Variant::Null()},
    };
    for (const auto& c : cases) {
        const ComPtr<TInMemoryCursor> cursor = MakeCursor(1, {{"V", c.type, -1, false}});
        cursor->AddRow(std::vector<Variant>{c.given});
        EXPECT_EQ(cursor->GetAsVariant(0), c.stored) << c.type;
    }
}

TEST_F(InMemoryCursorTest, ReadersConvertAndReturnDefaultsForNull) {
    const ComPtr<TInMemoryCursor> cursor = MakeCursor(2, nameAndCount);
    cursor->AddRow(std::vector<Variant>{"12", 3});
    cursor->AddRow(std::vector<Variant>{"x", Variant::Null()});
    EXPECT_EQ(cursor->GetAsInteger("NAME", 0), 12);
    EXPECT_EQ(cursor->GetAsFloat(1, 0), 3.0);
    EXPECT_EQ(cursor->GetAsString(1, ""), "3");
    EXPECT_EQ(cursor->GetAsCurrency(1, {}), Currency::FromRaw(30000));
    EXPECT_TRUE(cursor->GetAsBoolean(1, false));
    EXPECT_EQ(cursor->GetAsInt64(1, 0), 3);
    cursor->Next();
    EXPECT_TRUE(cursor->IsNull("COUNT"));
    EXPECT_EQ(cursor->GetAsInteger("COUNT", -9), -9);
    EXPECT_EQ(cursor->GetAsDateTime("COUNT", 1.5), 1.5);
    EXPECT_TRUE(cursor->GetAsBytes("COUNT").IsNull());
    EXPECT_NE(AssertionOf([&] { cursor->GetAsBytes("NAME"); }).find("Blob field must return array of byte"),
              std::string::npos);
}

TEST_F(InMemoryCursorTest, AddRowFailures) {
    const ComPtr<TInMemoryCursor> cursor = MakeCursor(
        1, {{"N", zdtInteger, -1, false}, {"B", zdtBinary, -1, false}, {"S", zdtString, -1, false}});
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1});
    const struct {
        std::vector<Variant> row;
        const char* failure;
    } cases[] = {
        {{1, Variant::Null()}, "Invalid procedure argument"},
        {{1, Variant::Null(), Variant()}, "Unknown value"},
        {{"one", Variant::Null(), "s"}, "Invalid argument value (index = 0). "},
        {{1, bytes, "s"}, "Invalid argument value (index = 1). BLOB field not supported"},
    };
    for (const auto& c : cases) {
        const std::string failure = AssertionOf([&] { cursor->AddRow(c.row); });
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure);
    }
    EXPECT_EQ(cursor->RowCount(), 0);
    EXPECT_TRUE(cursor->Eof());
    cursor->AddRow(std::vector<Variant>{Variant::Null(), Variant::Null(), "s"});
    EXPECT_EQ(cursor->RowCount(), 1);

    EXPECT_EQ(AssertionOf([&] { MakeCursor(1, {{"", zdtInteger, -1, false}}); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { MakeCursor(1, {{"A", zdtNone, -1, false}}); }), "Assertion failure");
}

TEST_F(InMemoryCursorTest, FieldsAreFoundByExactName) {
    const ComPtr<TInMemoryCursor> cursor = MakeCursor(1, nameAndCount);
    cursor->AddRow(std::vector<Variant>{"a", 1});
    IZeDbCursor& rows = *cursor;
    EXPECT_EQ(rows.IndexOfField("NAME"), 0);
    EXPECT_EQ(rows.IndexOfField("name"), -1);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows.GetAsString("name", ""); }), "Не найдено поле \"name\"");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows.GetFieldType(2); }), "Не найдено поле \"2\"");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows.GetFieldName(-1); }), "Не найдено поле \"-1\"");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows.IsNull(Variant::Null()); }), "Не верный параметр");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows.GetFieldType(Variant()); }), "Не верный параметр");
    EXPECT_EQ(rows.GetFieldCount(), 2);
    EXPECT_EQ(rows.GetFieldName(1), "COUNT");
    EXPECT_EQ(rows.GetFieldType("COUNT"), zdtInteger);
}

TEST_F(InMemoryCursorTest, DataSizeOfStringsAndBytes) {
    const ComPtr<TInMemoryCursor> cursor = MakeCursor(1, {{"S", zdtString, -1, false},
                                                          {"M", zdtMemo, -1, false},
                                                          {"I", zdtInteger, -1, false},
                                                          {"P", zdtPicture, -1, false}});
    cursor->AddRow(
        std::vector<Variant>{"ёлка", "abc", 12345, Variant::CreateByteArray(std::vector<uint8_t>{1, 2})});
    cursor->AddRow(std::vector<Variant>{Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    EXPECT_EQ(cursor->GetDataSize("S"), 4);
    EXPECT_EQ(cursor->GetDataSize("M"), 3);
    EXPECT_EQ(cursor->GetDataSize("I"), -1);
    EXPECT_EQ(cursor->GetDataSize("P"), -1);
    EXPECT_EQ(cursor->GetAsBytes("P").ElementCount(), 2);
    cursor->Next();
    EXPECT_EQ(cursor->GetDataSize("S"), 0);
}

TEST_F(InMemoryCursorTest, ReadingAtTheEndFails) {
    const ComPtr<TInMemoryCursor> empty = MakeCursor(1, nameAndCount);
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(MessageOf<EZeDbException>([&] { empty->GetAsInteger("COUNT", 0); }), kCursorClosed);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { empty->GetDataSize(0); }), kCursorClosed);
    EXPECT_EQ(empty->GetFieldType(0), zdtString) << "field information needs no row";

    const ComPtr<TInMemoryCursor> cursor = MakeCursor(1, nameAndCount);
    cursor->AddRow(std::vector<Variant>{"a", 1});
    cursor->Next();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { cursor->IsNull(0); }), kCursorClosed);

    const ComPtr<TInMemoryCursor> closed = MakeCursor(1, nameAndCount);
    closed->AddRow(std::vector<Variant>{"a", 1});
    closed->Close();
    EXPECT_TRUE(closed->Eof());
    EXPECT_EQ(closed->RowCount(), 0);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { closed->GetAsString(0, ""); }), kCursorClosed);
}

TEST_F(InMemoryCursorTest, MetadataRowsOfTheTestDriver) {
    db->LiteralInfoRows = {
        {0, 30, false, Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}};
    const ComPtr<IZeDbCursor> info = db->GetMetadata(zmkLiteralInfo);
    EXPECT_EQ(info->GetAsInteger("MAXNAMELEN", 0), 30);
    EXPECT_EQ(info->GetFieldName(6), "INVALIDSTARTINGCHARS");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetMetadata(zmkRelations); }), "Capability not supported");
}

} // namespace
} // namespace korvo
