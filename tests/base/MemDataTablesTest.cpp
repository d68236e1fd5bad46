// Column text forms, and the in-memory table's marks, events, row shapes and
// deleted rows.
#include "base/MemDataTables.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

// Each value is wrapped and handed over to the row, which owns it. The row may be shorter or
// longer than the table's columns; AddRow fits it.
std::unique_ptr<TMemDataRow> RowOf(std::initializer_list<Variant> values) {
    auto row = std::make_unique<TMemDataRow>();
    for (const Variant& v : values) {
        auto value = std::make_unique<TMemDataValue>();
        value->Value = v;
        row->Add(std::move(value));
    }
    return row;
}

class MemDataTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            table.AddColumn(std::make_unique<TDataColumn>());
        // Set after the columns are added, so the counter starts with the test's own calls. AddRow
        // raises the event too, which is why tests set the counter back to zero after filling the
        // table.
        table.SetOnChange([this](TObject* sender) {
            EXPECT_EQ(sender, &table);
            ++changes;
        });
    }

    TMemDataTable table;
    int changes = 0;
};

TEST(DataColumn, TextForms) {
    const TDataColumn column;
    // Null has a text of its own, one zero character, so that it can be told from an empty string,
    // which has no characters.
    EXPECT_EQ(NullText.size(), 1u);
    EXPECT_EQ(NullText[0], '\0');
    EXPECT_EQ(column.ValueToText(Variant::Null()), NullText);
    EXPECT_EQ(column.ValueToText(Variant(true)), "Да");
    EXPECT_EQ(column.ValueToAltText(Variant(false)), "Нет");
    EXPECT_EQ(column.ValueToText(Variant(12)), "12");
    EXPECT_EQ(column.ValueToText(Variant("")), "");

    // The present type of the value decides how the text is read: "12" becomes an integer over 5
    // but stays a string over null. NullText gives null whatever was there before.
    const struct {
        Variant before;
        std::string_view text;
        Variant after;
    } cases[] = {
        {Variant(5), NullText, Variant::Null()}, {Variant(5), "12", Variant(12)},
        {Variant::Null(), "12", Variant("12")},  {Variant(), "", Variant("")},
        {Variant(1.5), "2.25", Variant(2.25)},
    };
    for (const auto& c : cases) {
        Variant value = c.before;
        column.TextToValue(value, c.text);
        EXPECT_EQ(value.Type(), c.after.Type()) << c.text;
        if (!c.after.IsNull()) {
            EXPECT_EQ(value.AsString(), c.after.AsString()) << c.text;
        }
    }
    // A text that does not convert raises and leaves the old value in place.
    Variant number(5);
    EXPECT_THROW(column.TextToValue(number, "abc"), EConvertError);
    EXPECT_EQ(number.AsInteger(), 5);
}

TEST_F(MemDataTableTest, RowsAreFittedToTheColumns) {
    // With three columns, a row of five values loses the last two and a row of one value is filled
    // up with nulls. GetValue takes the column first and the row second.
    EXPECT_EQ(table.AddRow(RowOf({1, 2, 3, 4, 5})), 0);
    EXPECT_EQ(table.AddRow(RowOf({7})), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(table.GetRow(0)->Count(), 3);
    EXPECT_EQ(table.GetValue(2, 0).AsInteger(), 3);
    EXPECT_EQ(table.GetRow(1)->Count(), 3);
    EXPECT_EQ(table.GetValue(0, 1).AsInteger(), 7);
    EXPECT_TRUE(table.GetValue(1, 1).IsNull());
    EXPECT_TRUE(table.GetValue(2, 1).IsNull());
    EXPECT_THROW(table.GetValue(3, 0), EListError);
    EXPECT_THROW(table.GetValue(0, 2), EListError);
}

TEST_F(MemDataTableTest, SetValueMarksOnlyChanges) {
    table.AddRow(RowOf({1, "a", Variant::Null()}));
    changes = 0;
    // Writing an equal value, null over null included, neither marks the cell nor raises the
    // event.
    table.SetValue(0, 0, Variant(1));
    table.SetValue(2, 0, Variant::Null());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(table.GetRow(0)->GetValue(0)->Modified);

    table.SetValue(1, 0, Variant("b"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(table.GetRow(0)->GetValue(1)->Modified);
    EXPECT_EQ(table.GetValue(1, 0).AsString(), "b");

    table.ClearModified();
    EXPECT_FALSE(table.GetRow(0)->GetValue(1)->Modified);
}

TEST_F(MemDataTableTest, DeletedRowsWaitForClearModified) {
    table.AddRow(RowOf({1}));
    table.AddRow(RowOf({2}));
    changes = 0;
    // The row leaves the table but stays readable in DeletedRows until ClearModified drops it. The
    // row after it moves up to index 0.
    table.DeleteRow(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(table.GetRowCount(), 1);
    ASSERT_EQ(table.DeletedRows().Count(), 1);
    EXPECT_EQ(table.DeletedRows().GetRow(0)->GetValue(0)->Value.AsInteger(), 1);
    table.ClearModified();
    EXPECT_EQ(table.DeletedRows().Count(), 0);
    EXPECT_EQ(table.GetValue(0, 0).AsInteger(), 2);
}

TEST_F(MemDataTableTest, ColumnOperationsKeepRowsInStep) {
    table.AddRow(RowOf({1, 2, 3}));
    changes = 0;
    // The new column puts a null at index 1, so 1, 2, 3 becomes 1, null, 2, 3. Deleting column 0
    // then leaves null, 2, 3. Neither step raises the change event.
    table.InsertColumn(1, std::make_unique<TDataColumn>());
    EXPECT_EQ(table.GetColumnCount(), 4);
    EXPECT_EQ(table.GetRow(0)->Count(), 4);
    EXPECT_TRUE(table.GetValue(1, 0).IsNull());
    EXPECT_EQ(table.GetValue(2, 0).AsInteger(), 2);
    table.DeleteColumn(0);
    EXPECT_EQ(table.GetRow(0)->Count(), 3);
    EXPECT_TRUE(table.GetValue(0, 0).IsNull());
    EXPECT_EQ(changes, 0);
    // Index 5 lies beyond the three columns. The call must fail before it touches the rows, or
    // they would no longer match the columns.
    EXPECT_THROW(table.InsertColumn(5, std::make_unique<TDataColumn>()), EListError);
    EXPECT_EQ(table.GetRow(0)->Count(), 3);

    // Deleting the row first gives Clear a deleted row to drop as well.
    table.DeleteRow(0);
    table.Clear();
    EXPECT_EQ(table.GetColumnCount(), 0);
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_EQ(table.DeletedRows().Count(), 0);
}

} // namespace
} // namespace korvo
