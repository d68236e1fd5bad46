// Memory tables: the column conversions, pages and null flags, indexes kept
// through append, update and delete, grouped views and the memory database.
#include "db/MemTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

const TSemFieldType* SemType(std::string_view name) { return TSemFieldType::FindByName(name); }

// prefix + n (appended: GCC 12 -O3 raises a false -Wrestrict on operator+).
std::string Numbered(const char* prefix, int32_t n) {
    std::string text(prefix);
    text.append(std::to_string(n));
    return text;
}

// A one-row table with one field of the type.
struct OneCell {
    explicit OneCell(std::string_view type) : Table(CreateMemTable()) {
        Table->AddField("F", SemType(type));
        Table->SetRowCount(1);
    }
    TMemField& Column() { return *Table->GetObject()->GetField(0); }
    uint8_t* Item() { return Column().Item(0); }

    ComPtr<IMemTable> Table;
};

// ---- conversions

TEST(MemFieldConversion, TableCases) {
    {
        OneCell c("Boolean");
        c.Table->SetValue(0, 0, Variant(true));
        EXPECT_EQ(c.Column().GetAsString(c.Item()), "-1");
        EXPECT_EQ(c.Column().GetAsCurrency(c.Item()).Value, 10000);
    }
    {
        OneCell c("Currency");
        c.Column().SetAsDouble(c.Item(), 1.23456);
        EXPECT_EQ(c.Column().GetAsCurrency(c.Item()).Value, 12346);
        EXPECT_EQ(c.Column().GetAsInteger(c.Item()), 1);
        EXPECT_DOUBLE_EQ(c.Column().GetAsDouble(c.Item()), 1.2346);
    }
    {
        OneCell c("Int64");
        c.Column().SetAsInt64(c.Item(), int64_t(1) << 40);
        EXPECT_THROW(c.Column().GetAsInteger(c.Item()), ERangeError);
        EXPECT_EQ(c.Column().GetAsByte(c.Item()), 0);
        EXPECT_EQ(c.Column().GetAsString(c.Item()), "1099511627776");
    }
    {
        const ComPtr<IMemTable> t = CreateMemTable();
        t->AddField("F", SemType("Integer"));
        // The null-flag column is the byte column of the table.
        TByteMemField bytes(t->GetObject(), SemType("Integer"), "B");
        uint8_t item = 0;
        bytes.SetAsInteger(&item, 300);
        EXPECT_EQ(item, 44);
        bytes.SetAsDouble(&item, -1.9);
        EXPECT_EQ(item, 255);
        EXPECT_EQ(bytes.GetAsVariant(&item).Type(), varByte);
    }
    {
        OneCell c("Integer");
        c.Column().SetAsInteger(c.Item(), 300);
        EXPECT_THROW(c.Column().GetAsByte(c.Item()), ERangeError);
        c.Column().SetAsDouble(c.Item(), -2.7);
        EXPECT_EQ(c.Column().GetAsInteger(c.Item()), -2);
        c.Column().SetAsInt64(c.Item(), (int64_t(1) << 32) + 5);
        EXPECT_EQ(c.Column().GetAsInteger(c.Item()), 5); // low 32 bits
    }
    {
        OneCell c("Float");
        c.Column().SetAsDouble(c.Item(), 300.9);
        EXPECT_THROW(c.Column().GetAsByte(c.Item()), ERangeError);
        EXPECT_EQ(c.Column().GetAsInteger(c.Item()), 300);
        EXPECT_EQ(c.Column().GetAsString(c.Item()), "300.9");
        c.Column().SetAsString(c.Item(), "2.5");
        EXPECT_DOUBLE_EQ(c.Column().GetAsDouble(c.Item()), 2.5);
    }
    {
        OneCell c("DateTime");
        c.Column().SetAsVariant(c.Item(), Variant("2020-01-02T03:04:05"));
        EXPECT_EQ(c.Column().GetAsVariant(c.Item()).Type(), varDate);
        EXPECT_EQ(c.Column().GetAsInteger(c.Item()), 43832);
    }
}

TEST(MemFieldConversion, TextColumnsGoThroughTheText) {
    OneCell c("String");
    c.Column().SetAsBoolean(c.Item(), true);
    EXPECT_EQ(c.Column().GetAsString(c.Item()), "-1");
    EXPECT_TRUE(c.Column().GetAsBoolean(c.Item()));
    c.Column().SetAsInteger(c.Item(), 300);
    EXPECT_EQ(c.Column().GetAsByte(c.Item()), 44);
    EXPECT_EQ(c.Column().GetAsInt64(c.Item()), 300);
    c.Column().SetAsString(c.Item(), "abc");
    EXPECT_THROW(c.Column().GetAsInteger(c.Item()), EConvertError);
    EXPECT_EQ(MessageOf<EConvertError>([&] { c.Column().GetAsBinary(c.Item()); }),
              "Value of this column can not be converted to Binary");
}

TEST(MemFieldConversion, PooledTextSetTwiceKeepsBothInThePool) {
    OneCell c("String");
    auto& column = static_cast<TStringWithCharPoolMemField&>(c.Column());
    EXPECT_EQ(column.GetAsString(c.Item()), ""); // handle 0
    column.SetAsString(c.Item(), "первый");
    column.SetAsString(c.Item(), "второй");
    EXPECT_EQ(column.GetAsString(c.Item()), "второй");
    ASSERT_EQ(column.Pool().GetBlockCount(), 1);
    EXPECT_EQ(column.Pool().Used(), (1 + 6) + (1 + 6));
}

TEST(MemFieldConversion, BinaryTakesOnlyByteArrays) {
    OneCell c("Binary");
    TMemField& column = c.Column();
    EXPECT_TRUE(column.GetAsVariant(c.Item()).IsEmpty());
    const std::vector<uint8_t> bytes{1, 2, 3};
    column.SetAsVariant(c.Item(), Variant::CreateByteArray(bytes));
    EXPECT_EQ(column.GetAsBinary(c.Item()), bytes);
    const Variant v = column.GetAsVariant(c.Item());
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(std::vector<uint8_t>(v.Bytes().begin(), v.Bytes().end()), bytes);
    EXPECT_EQ(MessageOf<EConvertError>([&] { column.SetAsVariant(c.Item(), Variant("x")); }),
              "Value for this column can not be converted from Binary");
    EXPECT_EQ(MessageOf<EConvertError>([&] { column.GetAsInteger(c.Item()); }),
              "Value of this column can not be converted to Integer");
}

// ---- fields, pages and null flags

TEST(MemTable, AddFieldErrors) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->SetName("T");
    EXPECT_EQ(MessageOf<Exception>([&] { t->AddField("A", nullptr); }),
              "Ошибка создания поля. Не задан тип данных.");
    const TSemFieldType odd("Odd", "Странный", 0x0A00, {}, 0, varInteger);
    EXPECT_EQ(MessageOf<Exception>([&] { t->AddField("A", &odd); }),
              "Ошибка создания поля\". Неподдерживаемый тип данных \"Странный\".");
    EXPECT_EQ(t->GetFieldCount(), 0);
    t->AddField("Name", SemType("String"));
    EXPECT_EQ(t->IndexOfField("NAME"), 0);
    EXPECT_EQ(t->IndexOfField("X"), -1);
    EXPECT_EQ(MessageOf<Exception>([&] { t->GetFieldIndexes({"Name", "X"}); }),
              "Не найдено поле \"X\" в таблице \"T\".");
    EXPECT_THROW(t->GetFieldName(1), EAssertionFailed);
    EXPECT_THROW(t->GetValue(0, 0), EAssertionFailed);
}

TEST(MemTable, NinthFieldMakesTheSecondNullFlagColumn) {
    const ComPtr<IMemTable> t = CreateMemTable();
    for (int i = 0; i < 8; ++i) t->AddField(Numbered("F", i), SemType("Integer"));
    EXPECT_EQ(t->GetObject()->GetNullFlagColumnCount(), 1);
    EXPECT_EQ(t->AddField("F8", SemType("Integer")), 8);
    EXPECT_EQ(t->GetObject()->GetNullFlagColumnCount(), 2);

    const int32_t row = t->AppendRow({8, 0}, {Variant(int32_t(7)), Variant::Null()});
    EXPECT_FALSE(t->IsNull(8, row));
    EXPECT_TRUE(t->IsNull(0, row));
    EXPECT_TRUE(t->GetValue(3, row).IsNull()); // never given
    EXPECT_EQ(t->GetValue(8, row), Variant(int32_t(7)));
    t->SetNull(8, row);
    EXPECT_TRUE(t->IsNull(8, row));
}

TEST(MemTable, PagesOf65536Rows) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("N", SemType("Integer"));
    TMemTable& table = *t->GetObject();
    EXPECT_EQ(t->GetRowCount(), 0);
    EXPECT_EQ(table.GetPageCount(), 1);
    EXPECT_EQ(table.GetLastPageCapacity(), 16);

    t->SetRowCount(65536);
    EXPECT_EQ(table.GetPageCount(), 2);
    EXPECT_EQ(table.GetLastPageRows(), 0);
    EXPECT_EQ(t->AppendRow({0}, {Variant(int32_t(1))}), 65536);
}

TEST(MemTable, DeletingFromAFullPageDropsTheEmptyPage) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("N", SemType("Integer"));
    t->SetRowCount(65536);
    for (int32_t r = 0; r < 65536; ++r) t->SetInteger(0, r, r);
    t->DeleteRow(0);
    TMemTable& table = *t->GetObject();
    EXPECT_EQ(t->GetRowCount(), 65535);
    EXPECT_EQ(table.GetPageCount(), 1);
    EXPECT_EQ(table.GetLastPageCapacity(), 65536);
    EXPECT_EQ(t->GetValue(0, 0), Variant(int32_t(1)));
    EXPECT_EQ(t->GetValue(0, 65534), Variant(int32_t(65535)));
    EXPECT_EQ(t->AppendRow({}, {}), 65535);
    EXPECT_TRUE(t->IsNull(0, 65535));
}

TEST(MemTable, DeleteMovesLaterRowsAcrossPages) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("S", SemType("String"));
    t->AddField("B", SemType("Binary"));
    t->SetRowCount(65540);
    for (int32_t r = 65530; r < 65540; ++r) t->SetString(0, r, Numbered("r", r));
    t->SetValue(1, 65536, Variant::CreateByteArray(std::vector<uint8_t>{9}));
    t->DeleteRow(65531);
    EXPECT_EQ(t->GetRowCount(), 65539);
    EXPECT_EQ(t->GetValue(0, 65531).AsString(), "r65532");
    EXPECT_EQ(t->GetValue(0, 65535).AsString(), "r65536");
    EXPECT_EQ(t->GetValue(0, 65538).AsString(), "r65539");
    EXPECT_FALSE(t->IsNull(1, 65535));
    EXPECT_TRUE(t->IsNull(1, 65536));
}

TEST(MemTable, SmallerRowCountClearsTheRowsCutOff) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("S", SemType("String"));
    t->AppendRow({0}, {Variant("a")});
    t->AppendRow({0}, {Variant("b")});
    t->SetRowCount(1);
    t->SetRowCount(2);
    EXPECT_TRUE(t->IsNull(0, 1));
    EXPECT_EQ(t->GetValue(0, 0).AsString(), "a");

    // Across pages: the rows copied into the new, smaller last page are cleared too.
    t->SetRowCount(65536 * 2 + 3);
    t->SetString(0, 65536 + 5, "x");
    t->SetRowCount(65536 + 3);
    t->SetRowCount(65536 + 10);
    EXPECT_TRUE(t->IsNull(0, 65536 + 5));
}

TEST(MemTable, ValueSettersConvertThroughTheColumn) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("C", SemType("Currency"));
    t->AddField("I", SemType("Int64"));
    t->SetRowCount(1);
    t->SetString(0, 0, "12.5");
    EXPECT_EQ(t->GetValue(0, 0).AsCurrency().Value, 125000);
    t->SetInteger(1, 0, -3);
    EXPECT_EQ(t->GetRowValues({1, 0}, 0), (TVariantDynArray{Variant(int64_t(-3)), Variant(Currency::FromRaw(125000))}));
}

// ---- indexes

TEST(MemIndex, NullAndEmptyTextGiveTheSameKey) {
    EXPECT_EQ(MemIndexKey({Variant::Null(), Variant("x")}), "x");
    EXPECT_EQ(MemIndexKey({Variant("x"), Variant::Null()}), "x\x01");
    EXPECT_EQ(MemIndexKey({Variant("a"), Variant(int32_t(2))}), "a\x01" "2");

    const ComPtr<IMemTable> t = CreateMemTable();
    const int32_t a = t->AddField("A", SemType("String"));
    const int32_t b = t->AddField("B", SemType("String"));
    t->AppendRow({b}, {Variant("y")});
    const int32_t row = t->AppendRow({a, b}, {Variant::Null(), Variant("x")});
    const ComPtr<IMemIndex> index = t->GetIndex({"A", "B"});
    EXPECT_EQ(index->GetRows({Variant(""), Variant("x")}), TIntegerDynArray{row});
    EXPECT_TRUE(index->GetRows({Variant("z"), Variant("x")}).empty());
    EXPECT_EQ(t->GetIndex({"a", "b"}).Get(), index.Get()); // kept by the table
}

TEST(MemIndex, KeptThroughAppendUpdateAndDelete) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("K", SemType("Integer"));
    for (int32_t r = 0; r < 6; ++r) t->AppendRow({0}, {Variant(int32_t(r % 2 ? 1 : 100 + r))});
    const ComPtr<IMemIndex> index = t->GetIndex({"K"});
    EXPECT_EQ(index->GetRows({Variant(int32_t(1))}), (TIntegerDynArray{1, 3, 5}));

    t->DeleteRow(3);
    EXPECT_EQ(index->GetRows({Variant(int32_t(1))}), (TIntegerDynArray{1, 4}));
    EXPECT_EQ(index->GetRows({Variant(int32_t(104))}), (TIntegerDynArray{3}));

    t->UpdateRow({0}, 1, {Variant(int32_t(7))});
    EXPECT_EQ(index->GetRows({Variant(int32_t(1))}), (TIntegerDynArray{4}));
    EXPECT_EQ(index->GetRows({Variant(int32_t(7))}), (TIntegerDynArray{1}));

    t->DeleteRow(1);
    EXPECT_TRUE(index->GetRows({Variant(int32_t(7))}).empty());
    const int32_t row = t->AppendRow({0}, {Variant(int32_t(1))});
    EXPECT_EQ(index->GetRows({Variant(int32_t(1))}), (TIntegerDynArray{3, row}));
    EXPECT_EQ(t->FindRows({0}, {{Variant(int32_t(1))}, {Variant(int32_t(100))}}), (TIntegerDynArray{3, row, 0}));
}

TEST(MemIndex, DeleteRowsByKeysDeletesASharedRowOnce) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("A", SemType("String"));
    t->AddField("N", SemType("Integer"));
    for (int32_t r = 0; r < 5; ++r) t->AppendRow({0, 1}, {Variant(r == 2 ? "k" : "o"), Variant(r)});
    // Two keys of the same text reach row 2 twice.
    t->DeleteRowsByKeys({"A"}, {{Variant("k")}, {Variant("K")}, {Variant("none")}});
    EXPECT_EQ(t->GetRowCount(), 4);
    EXPECT_EQ(t->GetValue(1, 2), Variant(int32_t(3)));
    EXPECT_EQ(t->GetIndex({"A"})->GetRows({Variant("o")}), (TIntegerDynArray{0, 1, 2, 3}));
}

TEST(MemIndex, ARefusedValueChangesNeitherTheTableNorItsIndexes) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("K", SemType("Integer"));
    t->AddField("S", SemType("String"));
    t->AddField("B", SemType("Binary"));
    t->AddField("C", SemType("Currency"));
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1, 2});
    const TVariantDynArray before{Variant(int32_t(1)), Variant("one"), bytes, Variant(Currency::FromRaw(50000))};
    t->AppendRow({0, 1, 2, 3}, before);
    const ComPtr<IMemIndex> byK = t->GetIndex({"K"});
    const ComPtr<IMemIndex> byS = t->GetIndex({"S"});

    const Variant newBytes = Variant::CreateByteArray(std::vector<uint8_t>{7});
    struct Case {
        const char* Name;
        TIntegerDynArray Fields;
        TVariantDynArray Values;
    };
    const Case cases[] = {
        {"currency overflow last", {0, 1, 2, 3}, {Variant(int32_t(9)), Variant("nine"), newBytes, Variant(1e300)}},
        {"currency overflow first", {3, 0, 1}, {Variant(-1e300), Variant(int32_t(9)), Variant("nine")}},
        {"text for a binary", {0, 1, 2}, {Variant(int32_t(9)), Variant("nine"), Variant("not bytes")}},
        {"text for an integer", {1, 2, 0}, {Variant("nine"), newBytes, Variant("nine")}},
        {"no such field", {0, 1, 4}, {Variant(int32_t(9)), Variant("nine"), Variant(int32_t(1))}},
        {"counts differ", {0, 1}, {Variant(int32_t(9))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(t->AppendRow(c.Fields, c.Values), Exception);
        EXPECT_THROW(t->UpdateRow(c.Fields, 0, c.Values), Exception);
        EXPECT_EQ(t->GetRowCount(), 1);
        EXPECT_EQ(t->GetRowValues({0, 1, 2, 3}, 0), before);
        EXPECT_EQ(byK->GetRows({Variant(int32_t(1))}), TIntegerDynArray{0});
        EXPECT_EQ(byS->GetRows({Variant("one")}), TIntegerDynArray{0});
        EXPECT_TRUE(byK->GetRows({Variant(int32_t(9))}).empty());
        EXPECT_TRUE(byS->GetRows({Variant("nine")}).empty());
    }

    // A field named twice keeps its last value; a null clears the flag.
    t->UpdateRow({0, 2, 0, 1}, 0, {Variant(int32_t(5)), newBytes, Variant(int32_t(6)), Variant::Null()});
    EXPECT_EQ(t->GetRowValues({0, 1, 2}, 0), (TVariantDynArray{Variant(int32_t(6)), Variant::Null(), newBytes}));
    EXPECT_EQ(byK->GetRows({Variant(int32_t(6))}), TIntegerDynArray{0});
    EXPECT_TRUE(byK->GetRows({Variant(int32_t(1))}).empty());
    EXPECT_EQ(byS->GetRows({Variant("")}), TIntegerDynArray{0});
}

// ---- grouped views

TEST(MemTableGroupedView, OneGroupPerKeyInOrder) {
    const ComPtr<IMemTable> t = CreateMemTable();
    t->AddField("K", SemType("Integer"));
    t->AddField("V", SemType("String"));
    t->AppendRow({0, 1}, {Variant(int32_t(1)), Variant("a")});
    t->AppendRow({0}, {Variant(int32_t(2))});
    t->AppendRow({0, 1}, {Variant(int32_t(1)), Variant("c")});
    const ComPtr<IMemTableGroupedView> view =
        t->GroupByField({"V"}, "K", {Variant(int32_t(2)), Variant(int32_t(9)), Variant(int32_t(1))});
    ASSERT_EQ(view->GetGroupCount(), 3);
    EXPECT_EQ(view->GetGroupRowCount(0), 1);
    EXPECT_EQ(view->GetGroupRowCount(1), 0);
    EXPECT_EQ(view->GetGroupRowCount(2), 2);
    EXPECT_TRUE(view->IsNull(0, 0, 0));
    EXPECT_EQ(view->GetValue(0, 2, 1).AsString(), "c");
    EXPECT_EQ(view->GetFieldNames(), TStringDynArray{"V"});
    EXPECT_EQ(view->GetFieldType(0), SemType("String"));
    EXPECT_EQ(view->GetFieldIndexes({"v", "K"}), (TIntegerDynArray{0, -1}));
    EXPECT_THROW(t->GroupBy({"X"}, {"K"}, {}), Exception);
}

// ---- memory database

TEST(MemDb, MostRecentlyUsedOrderAndDrops) {
    const ComPtr<IMemDb> db = CreateMemDb();
    const ComPtr<IMemTable> a = db->CreateTable();
    a->SetName("Alpha");
    const ComPtr<IMemTable> b = CreateMemTable();
    b->SetName("Бета");
    db->AddTable(b.Get());
    const ComPtr<IMemTable> c = db->CreateTable();
    c->SetName("Gamma");

    EXPECT_EQ(db->FindTable("ALPHA").Get(), a.Get());
    EXPECT_EQ(db->FindTable("бЕТА").Get(), b.Get());
    EXPECT_EQ(db->FindTable("none").Get(), nullptr);
    // Least recently used is now Gamma, then Alpha.
    ASSERT_TRUE(db->DropLeastRecentlyUsed());
    EXPECT_EQ(db->FindTable("Gamma").Get(), nullptr);
    db->DropTableByName("alpha");
    EXPECT_EQ(db->FindTable("Alpha").Get(), nullptr);
    db->DropTableByName("alpha"); // nothing left of that name
    ASSERT_TRUE(db->DropLeastRecentlyUsed());
    EXPECT_FALSE(db->DropLeastRecentlyUsed());
    EXPECT_EQ(b->GetName(), "Бета"); // our reference outlives the database's
}

} // namespace
} // namespace korvo
