// The report-style list view: column width bounds, check boxes, the focused
// and selected items and the top visible item.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "baseui/XListView.h"

namespace korvo {
namespace {

TEST(XListViewTest, ColumnWidthsStayInsideTheirBounds) {
    const struct {
        int width, minWidth, maxWidth, expected;
    } cases[] = {{50, 0, 0, 50}, {10, 40, 0, 40}, {500, 0, 200, 200}, {100, 40, 200, 100}, {30, 40, 200, 40}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampColumnWidth(c.width, c.minWidth, c.maxWidth), c.expected);

    TXListView list;
    EXPECT_EQ(list.AddColumn("Имя", 300, 40, 200), 0);
    EXPECT_EQ(list.AddColumn("Значение", 80), 1);
    EXPECT_EQ(list.headerItem()->text(0).toStdString(), "Имя");
    EXPECT_EQ(list.columnWidth(0), 200);
    EXPECT_EQ(list.ColumnMaxWidth(0), 200);
    // The user drags the column wider, then narrower, than its bounds.
    list.header()->resizeSection(0, 400);
    EXPECT_EQ(list.columnWidth(0), 200);
    list.header()->resizeSection(0, 10);
    EXPECT_EQ(list.columnWidth(0), 40);
    list.header()->resizeSection(1, 500);
    EXPECT_EQ(list.columnWidth(1), 500);
    list.SetColumnBounds(1, 0, 150);
    EXPECT_EQ(list.columnWidth(1), 150);
    EXPECT_FALSE(list.rootIsDecorated());
}

TEST(XListViewTest, CheckBoxesFocusAndSelection) {
    TXListView list;
    list.AddColumn("Имя", 100);
    QTreeWidgetItem* first = list.AddItem({"Первый"});
    QTreeWidgetItem* second = list.AddItem({"Второй", "2"});
    EXPECT_EQ(second->text(1).toStdString(), "2");
    EXPECT_FALSE(list.Checked(first));
    list.SetCheckboxes(true);
    EXPECT_TRUE(first->flags() & Qt::ItemIsUserCheckable);
    list.SetChecked(second, true);
    EXPECT_TRUE(list.Checked(second));
    EXPECT_FALSE(list.Checked(first));
    QTreeWidgetItem* third = list.AddItem({"Третий"});
    EXPECT_EQ(third->checkState(0), Qt::Unchecked);
    list.SetCheckboxes(false);
    EXPECT_FALSE(list.Checked(second));
    EXPECT_FALSE(second->flags() & Qt::ItemIsUserCheckable);

    EXPECT_EQ(list.Selected(), nullptr);
    list.SetItemFocused(second);
    EXPECT_EQ(list.ItemFocused(), second);
    EXPECT_EQ(list.Selected(), nullptr); // focusing does not select
    third->setSelected(true);
    EXPECT_EQ(list.Selected(), third);
}

TEST(XListViewTest, TheTopItemFollowsTheScrolling) {
    TXListView list;
    list.AddColumn("Имя", 100);
    EXPECT_EQ(list.TopItem(), nullptr);
    for (int i = 0; i < 100; ++i)
        list.AddItem({std::to_string(i)});
    list.resize(200, 150);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.TopItem(), list.topLevelItem(0));
    list.SetTopItem(list.topLevelItem(40));
    EXPECT_EQ(list.TopItem(), list.topLevelItem(40));
}

} // namespace
} // namespace korvo
