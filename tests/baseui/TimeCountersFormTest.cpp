// The time counters window: the row texts, the copied text, and deletion of a
// counter that code still holds, driven as the user does.
#include "baseui/TimeCountersForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include "baseui/XListView.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

TEST(TimeCountersRows, TextsOfATwoLevelTreeAndTheirCopy) {
    TTimeCounter root("");
    TTimeCounter& map = root.GetCounter("Карта");
    TTimeCounter& layer = root.GetCounter("Карта/Слой отрисовки");
    map.StartAt(1.0);
    map.StopAt(1.25);
    map.StartAt(2.0);
    map.StopAt(2.25);
    layer.StartAt(1.0);
    layer.StopAt(1.25);
    layer.Reset();
    layer.StartAt(3.0);
    layer.StopAt(3.25);
    const std::vector<TTimeCounterRow> rows = TimeCounterRows(root);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Counter, &map);
    EXPECT_EQ(rows[1].Counter, &layer);
    const std::string half = std::string("50") + UserFormatSettings().DecimalSeparator + "00";
    EXPECT_EQ(rows[0].Texts, (std::vector<std::string>{"Карта", "2", "12:00:00  000", "06:00:00  000", ""}));
    EXPECT_EQ(rows[1].Texts,
              (std::vector<std::string>{"    Слой отрисовки", "1", "06:00:00  000", "06:00:00  000", half}));
    EXPECT_EQ(TimeCounterRowsText(rows), "Карта\t2\t\"12:00:00  000\"\t\"06:00:00  000\"\t\r\n"
                                         "\"    Слой отрисовки\"\t1\t\"06:00:00  000\"\t\"06:00:00  000\"\t" +
                                             half);
}

TEST(TimeCountersRows, ACounterNeverCountedShowsItsTotalAsAverage) {
    TTimeCounter root("");
    root.FindOrAddChild("idle");
    const std::vector<TTimeCounterRow> rows = TimeCounterRows(root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Texts, (std::vector<std::string>{"idle", "0", "00:00:00  000", "00:00:00  000", ""}));
}

void ClickTimeCounterRow(TTimeCountersForm& form, int row) {
    TXListView* list = form.CountersListView;
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(TimeCountersFormTest, DeletingAHeldCounterResetsIt) {
    TTimeCounter& root = GetRootTimeCounter();
    RemoveTimeCounterChildren(root);
    TTimeCounter& held = root.GetCounter("Отрисовка");
    root.FindOrAddChild("Отрисовка").FindOrAddChild("Временный");
    root.FindOrAddChild("Лишний");
    held.StartAt(1.0);
    held.StopAt(1.5);

    TTimeCountersForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Счетчики времени");
    ASSERT_EQ(form.CountersListView->topLevelItemCount(), 3);
    EXPECT_EQ(form.CountersListView->columnWidth(0), 163);
    EXPECT_EQ(form.CountersListView->columnWidth(4), 41);
    EXPECT_EQ(form.DeleteButton->text().toStdString(), "Удалить");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ClickTimeCounterRow(form, 0);
    QTest::mouseClick(form.DeleteButton, Qt::LeftButton);
    ASSERT_EQ(form.CountersListView->topLevelItemCount(), 2);
    EXPECT_EQ(form.CountersListView->topLevelItem(0)->text(0).toStdString(), "Отрисовка");
    EXPECT_EQ(form.CountersListView->topLevelItem(0)->text(1).toStdString(), "0");
    EXPECT_EQ(held.Count(), 0);
    held.StartAt(2.0);
    held.StopAt(2.25);
    EXPECT_EQ(held.Count(), 1);

    QTest::mouseClick(form.DeleteAllButton, Qt::LeftButton);
    ASSERT_EQ(form.CountersListView->topLevelItemCount(), 1);
    EXPECT_EQ(held.Count(), 0);
    EXPECT_EQ(&root.Child(0), &held);

    // Without a selection the row actions do nothing.
    held.StartAt(3.0);
    held.StopAt(3.5);
    form.Fill();
    QTest::mouseClick(form.ClearButton, Qt::LeftButton);
    EXPECT_EQ(held.Count(), 1);
    QTest::mouseClick(form.ClearAllButton, Qt::LeftButton);
    EXPECT_EQ(held.Count(), 0);
}

TEST(TimeCountersFormTest, CtrlCCopiesTheRowsAndEscapeCloses) {
    TTimeCounter& root = GetRootTimeCounter();
    RemoveTimeCounterChildren(root);
    root.FindOrAddChild("Отрисовка");
    root.FindOrAddChild("Поиск");
    QApplication::clipboard()->setText("before");

    TTimeCountersForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ClickTimeCounterRow(form, 1);
    QTest::keyClick(form.CountersListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Отрисовка\t0\t\"00:00:00  000\"\t\"00:00:00  000\"\t\r\n"
              "Поиск\t0\t\"00:00:00  000\"\t\"00:00:00  000\"\t");

    QTest::keyClick(form.CountersListView, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    RemoveTimeCounterChildren(root);
}

} // namespace
} // namespace korvo
