// Control helpers: the auto-completion enumerator and a driven edit, message
// boxes with the application title and the default cursor, list view column
// widths and checks, placement texts, the work area, moving and enabling
// controls.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/ScriptedPrompter.h"
#include "baseui/ShellAutoComplete.h"
#include "baseui/XListView.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Canvas.h"
#include "support/MessageOf.h"

namespace korvo::zecontrolutils_test {

TStringList& CandidateStreets() {
    static TStringList list;
    if (list.Count() == 0)
        for (const char* s : {"ул. Ленина", "улица Мира", "Проспект Мира", "Улан-Удэ"})
            list.Add(s);
    return list;
}

std::vector<std::string> NextStrings(IEnumString* e, uint32_t count, HRESULT& hr) {
    std::vector<std::u16string> out(count);
    uint32_t fetched = 99;
    hr = e->Next(count, out.data(), &fetched);
    std::vector<std::string> result;
    for (uint32_t i = 0; i < fetched; ++i)
        result.push_back(QString::fromStdU16String(out[i]).toStdString());
    return result;
}

TEST(ZeControlUtilsTest, TheEnumeratorWalksTheItemsByItsRules) {
    const ComPtr<TEditAutoComplete> source(new TEditAutoComplete(nullptr));
    source->SetItems(CandidateStreets());
    EXPECT_EQ(source->Items().Count(), 4);
    EXPECT_EQ(source->AutoComplete(), nullptr); // no edit, no completion object

    const ComPtr<TEditAutoCompleteItemsEnum> e(new TEditAutoCompleteItemsEnum(source.Get()));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(NextStrings(e.Get(), 2, hr), (std::vector<std::string>{"ул. Ленина", "улица Мира"}));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(NextStrings(e.Get(), 3, hr), (std::vector<std::string>{"Проспект Мира", "Улан-Удэ"}));
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_TRUE(NextStrings(e.Get(), 1, hr).empty());
    EXPECT_EQ(hr, S_FALSE);

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Position(), 0);
    EXPECT_EQ(e->Skip(3), S_OK);
    EXPECT_EQ(e->Position(), 3);
    EXPECT_EQ(e->Skip(1), S_FALSE); // reaches the end: back to the start
    EXPECT_EQ(e->Position(), 0);

    EXPECT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumString> clone;
    ASSERT_EQ(e->Clone(clone.Put()), S_OK);
    EXPECT_EQ(NextStrings(clone.Get(), 1, hr), std::vector<std::string>{"улица Мира"});
    EXPECT_EQ(e->Position(), 1); // the clone moves on its own

    const ComPtr<IEnumString> empty(new TEditAutoCompleteItemsEnum(nullptr));
    EXPECT_TRUE(NextStrings(empty.Get(), 1, hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

// Types text into widget a character at a time (QTest's typing knows ASCII only).
void TypeCyrillic(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

TEST(ZeControlUtilsTest, TypingOffersTheMatchingItemsAndEnterTakesOne) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* layout = new QHBoxLayout(&form);
    layout->addWidget(edit);
    const ComPtr<IEditAutoComplete> completion = CreateEditAutoComplete(edit);
    ASSERT_TRUE(QueryInterfaceAs<IEditAutoComplete>(completion.Get()));
    completion->SetItems(CandidateStreets());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    edit->setFocus();

    QCompleter* completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    TypeCyrillic(edit, QString::fromUtf8("ул"));
    ASSERT_TRUE(completer->popup()->isVisible());
    QStringList offered;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        offered << completer->completionModel()->index(row, 0).data().toString();
    EXPECT_EQ(offered, QStringList({"ул. Ленина", "улица Мира", "Улан-Удэ"}));

    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(edit->text().toStdString(), "ул. Ленина");
    EXPECT_FALSE(completer->popup()->isVisible());

    // Down in the edit with the list closed opens it.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_TRUE(completer->popup()->isVisible());
    completer->popup()->hide();
}

TEST(ZeControlUtilsTest, TheCompletionLeavesTheEditWithItsObject) {
    QLineEdit edit;
    ComPtr<IEditAutoComplete> completion = CreateEditAutoComplete(&edit);
    completion->SetItems(CandidateStreets());
    ASSERT_NE(edit.completer(), nullptr);
    completion.Reset();
    EXPECT_EQ(edit.completer(), nullptr);

    // The edit may go first.
    auto* shortLived = new QLineEdit;
    completion = CreateEditAutoComplete(shortLived);
    completion->SetItems(CandidateStreets());
    delete shortLived;
    completion->SetItems(CandidateStreets());
}

// Records whether the cursor was the default one while a box was shown.
class TCursorRecordingPrompter final : public TPrompter {
public:
    std::vector<test::PromptRecord> asked;
    std::vector<bool> defaultCursor;
    int answer = IDYES;

    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        asked.push_back({text, caption, flags});
        defaultCursor.push_back(QGuiApplication::overrideCursor() == nullptr);
        return answer;
    }
};

TEST(ZeControlUtilsTest, MessageBoxesCarryTheTitleAndTheDefaultCursor) {
    const std::string oldTitle = Application().Title();
    Application().SetTitle("Korvo ГИС");
    auto prompter = std::make_shared<TCursorRecordingPrompter>();
    const std::shared_ptr<TPrompter> previous = SetPrompter(prompter);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    EXPECT_EQ(AppMessageBox("Готово", MB_OK | MB_ICONINFORMATION), IDYES);
    EXPECT_TRUE(AskYesNo("Удалить?"));
    prompter->answer = IDNO;
    EXPECT_FALSE(AskYesNo("Удалить?"));

    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QGuiApplication::restoreOverrideCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetPrompter(previous);
    Application().SetTitle(oldTitle);

    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[0].text, "Готово");
    EXPECT_EQ(prompter->asked[0].caption, "Korvo ГИС");
    EXPECT_EQ(prompter->asked[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(prompter->asked[1].flags, MB_ICONQUESTION | MB_YESNO);
    EXPECT_EQ(prompter->defaultCursor, std::vector<bool>({true, true, true}));
}

TEST(ZeControlUtilsTest, TheFocusedItemGetsSelected) {
    TXListView list;
    list.AddColumn("Имя", 100);
    SelectFocusedListItem(&list); // empty: nothing
    QTreeWidgetItem* first = list.AddItem({"Первый"});
    QTreeWidgetItem* second = list.AddItem({"Второй"});
    SelectFocusedListItem(&list);
    EXPECT_EQ(list.ItemFocused(), first);
    EXPECT_TRUE(first->isSelected());
    list.SetItemFocused(second);
    SelectFocusedListItem(&list);
    EXPECT_EQ(list.Selected(), second);
    EXPECT_FALSE(first->isSelected());
}

TEST(ZeControlUtilsTest, ColumnsFitTheirTextsWithinTheirBounds) {
    const struct {
        bool checkboxes;
        int padding;
    } cases[] = {{false, 28}, {true, 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padding);
        TXListView list;
        list.AddColumn("Имя", 10);
        list.AddColumn("Значение", 10, 0, 60);
        list.AddColumn("Т", 10, 300, 0);
        list.AddColumn("Примечание", 10);
        list.SetCheckboxes(c.checkboxes);
        list.AddItem({"Короткое", "Очень длинное значение"});
        list.AddItem({"Самое длинное имя строки", "1", "2", "Длинная строка примечания", "лишний текст"});
        FitListViewColumns(&list, true);
        const QFontMetrics fm(list.font());
        EXPECT_EQ(list.columnWidth(0), c.padding + fm.horizontalAdvance("Самое длинное имя строки"));
        EXPECT_EQ(list.columnWidth(1), 60);  // MaxWidth caps
        EXPECT_EQ(list.columnWidth(2), 300); // MinWidth floors
        EXPECT_EQ(list.columnWidth(3), c.padding + fm.horizontalAdvance("Длинная строка примечания"));
    }
    TXListView noColumns;
    FitListViewColumns(&noColumns, true);
    EXPECT_EQ(noColumns.columnCount(), 0);
}

TEST(ZeControlUtilsTest, OnlyTheVisibleRowsAreMeasuredUnlessAllAreAsked) {
    TXListView list;
    list.AddColumn("Имя", 10);
    for (int i = 0; i < 60; ++i)
        list.AddItem({i == 50 ? "Строка, что видна только после прокрутки" : "Строка"});
    list.resize(300, 150);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QFontMetrics fm(list.font());
    FitListViewColumns(&list, false);
    EXPECT_EQ(list.columnWidth(0), 28 + fm.horizontalAdvance("Строка"));
    FitListViewColumns(&list, true);
    EXPECT_EQ(list.columnWidth(0), 28 + fm.horizontalAdvance("Строка, что видна только после прокрутки"));
    list.SetTopItem(list.topLevelItem(48));
    list.setColumnWidth(0, 10);
    FitListViewColumns(&list, false);
    EXPECT_EQ(list.columnWidth(0), 28 + fm.horizontalAdvance("Строка, что видна только после прокрутки"));
}

TEST(ZeControlUtilsTest, CheckAllListItemsSetsEveryMark) {
    TXListView list;
    list.AddColumn("Имя", 100);
    CheckAllListItems(&list, true); // empty: nothing
    list.SetCheckboxes(true);
    for (int i = 0; i < 3; ++i)
        list.AddItem({std::to_string(i)});
    CheckAllListItems(&list, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.Checked(list.topLevelItem(i)));
    CheckAllListItems(&list, false);
    EXPECT_FALSE(list.Checked(list.topLevelItem(1)));
    EXPECT_TRUE(list.updatesEnabled());
}

// A work area with room around a 200 x 150 window in every direction.
QRect PlacementArea() {
    const TRect a = GetDesktopWorkArea();
    return QRect(QPoint(a.Left, a.Top), QPoint(a.Right - 1, a.Bottom - 1));
}

TEST(ZeControlUtilsTest, ReadPlacesAreKeptWhereTheFormWouldBeCentred) {
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    TExForm centred;
    centred.resize(200, 100);
    SetFormPosition(&centred, poScreenCenter);
    centred.show();
    EXPECT_EQ(centred.frameGeometry().center(), screenCentre);

    using TReader = void (*)(QWidget*, std::string_view, bool);
    for (const TReader read : {TReader(SetFormPositionFromStr), TReader(SetFormPlacementFromStr)}) {
        TExForm placed;
        placed.resize(200, 100);
        SetFormPosition(&placed, poScreenCenter);
        read(&placed, "10 20 200 100", false);
        EXPECT_EQ(FormPosition(&placed), poDesigned);
        placed.show();
        EXPECT_EQ(placed.geometry().topLeft(), QPoint(10, 20));
        // Shown again, it stays where it was put.
        placed.hide();
        placed.move(30, 40);
        placed.show();
        EXPECT_EQ(placed.pos(), QPoint(30, 40));
    }
    // Too few numbers: nothing read, the form is centred still.
    TExForm unread;
    unread.resize(200, 100);
    SetFormPosition(&unread, poScreenCenter);
    SetFormPositionFromStr(&unread, "10 20", false);
    EXPECT_EQ(FormPosition(&unread), poScreenCenter);
}

TEST(ZeControlUtilsTest, AFormCentredOnItsOwnerComesUpOverIt) {
    QWidget owner;
    owner.setGeometry(100, 80, 400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    TExForm form(&owner);
    form.resize(100, 60);
    SetFormPosition(&form, poOwnerFormCenter);
    form.show();
    EXPECT_EQ(form.frameGeometry().center(), owner.frameGeometry().center());
}

TEST(ZeControlUtilsTest, TheWorkAreaIsTheScreensAvailableGeometry) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(PlacementArea(), available);
}

TEST(ZeControlUtilsTest, AMaximisedFormKeepsItsRestoredRectangle) {
    const QRect area = PlacementArea();
    const QRect normal(area.x() + 40, area.y() + 30, 300, 200);
    QWidget form;
    form.setGeometry(normal);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(FormPlacementToStr(&form), Format("%d %d 300 200 normal restoreToNormal", {normal.x(), normal.y()}));
    form.setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY(form.geometry() != normal);
    const std::string text = FormPlacementToStr(&form);
    EXPECT_EQ(text, Format("%d %d 300 200 maximized restoreToMaximized", {normal.x(), normal.y()}));

    QWidget restored;
    SetFormPlacementFromStr(&restored, text, false);
    restored.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&restored));
    EXPECT_TRUE(restored.isMaximized());
    restored.setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(restored.geometry(), normal);

    // Minimised from maximised: it restores to maximised.
    QWidget minimized;
    const std::string minimizedText =
        Format("%d %d 300 200 minimized restoreToMaximized", {normal.x(), normal.y()});
    SetFormPlacementFromStr(&minimized, minimizedText, false);
    EXPECT_EQ(minimized.windowState(), Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_EQ(FormPlacementToStr(&minimized), minimizedText);

    // Too few numbers: nothing changes.
    SetFormPlacementFromStr(&restored, "1 2 3", false);
    EXPECT_EQ(restored.geometry(), normal);
    EXPECT_FALSE(restored.isMaximized());
    SetFormPositionFromStr(&restored, "1 2", false);
    EXPECT_EQ(restored.geometry(), normal);
}

TEST(ZeControlUtilsTest, BoundsTextsApplyWhatTheyHold) {
    QWidget form;
    form.setGeometry(10, 20, 640, 480);
    EXPECT_EQ(FormBoundsToStr(&form), "10 20 640 480");
    SetFormBoundsFromStr(&form, "100 200", false);
    EXPECT_EQ(form.geometry(), QRect(100, 200, 640, 480));
    SetFormBoundsFromStr(&form, "5 6 70", false);
    EXPECT_EQ(form.geometry(), QRect(5, 6, 70, 480));
    SetFormBoundsFromStr(&form, "", false);
    EXPECT_EQ(form.geometry(), QRect(5, 6, 70, 480));

    // A form without a window yet has no restore word.
    EXPECT_EQ(FormPlacementToStr(&form), "5 6 70 480 normal");
}

TEST(ZeControlUtilsTest, PositionTextsMoveAndKeepTheSize) {
    const QRect area = PlacementArea();
    QWidget form;
    form.setGeometry(area.x() + 10, area.y() + 10, 200, 150);
    SetFormPositionFromStr(&form, Format("%d %d 999 999  normal ", {area.x() + 50, area.y() + 60}), false);
    EXPECT_EQ(form.geometry(), QRect(area.x() + 50, area.y() + 60, 200, 150));
    EXPECT_FALSE(form.isMaximized());
    SetFormPositionFromStr(&form, Format("%d %d 0 0 maximized", {area.x() + 20, area.y() + 30}), false);
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.normalGeometry(), QRect(area.x() + 20, area.y() + 30, 200, 150));

    // Kept in the work area when asked.
    QWidget other;
    other.setGeometry(area.x() + 10, area.y() + 10, 200, 150);
    SetFormPositionFromStr(&other, Format("%d %d 0 0", {area.x() - 500, area.y() - 500}), true);
    EXPECT_EQ(other.geometry().topLeft(), area.topLeft());
}

TEST(ZeControlUtilsTest, ControlsAreFittedIntoTheWorkArea) {
    const QRect a = PlacementArea();
    const int right = a.x() + a.width();
    const int bottom = a.y() + a.height();
    const struct {
        const char* name;
        QRect before;
        QPoint after;
    } cases[] = {
        {"inside", QRect(a.x() + 10, a.y() + 10, 100, 80), QPoint(a.x() + 10, a.y() + 10)},
        {"left and above", QRect(a.x() - 50, a.y() - 40, 100, 80), QPoint(a.x(), a.y())},
        {"right and below", QRect(right - 10, bottom - 5, 100, 80), QPoint(right - 100, bottom - 80)},
        {"wider and taller", QRect(a.x() + 20, a.y() + 30, a.width() + 100, a.height() + 50), QPoint(a.x(), a.y())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        form.setGeometry(c.before);
        FitControlToWorkArea(&form);
        EXPECT_EQ(form.geometry(), QRect(c.after, c.before.size()));
    }
}

TEST(ZeControlUtilsTest, AFormIsCentredInTheWorkAreaAtItsSizeCutToTheArea) {
    const QRect a = PlacementArea();
    QWidget form;
    form.resize(a.width() / 2, a.height() / 3);
    CentreFormOnWorkArea(&form);
    EXPECT_EQ(form.geometry(), QRect(a.x() + (a.width() - a.width() / 2) / 2, a.y() + (a.height() - a.height() / 3) / 2,
                                     a.width() / 2, a.height() / 3));
    QWidget large;
    large.resize(a.width() + 100, a.height() + 50);
    CentreFormOnWorkArea(&large);
    EXPECT_EQ(large.geometry(), a);
}

TEST(ZeControlUtilsTest, MoveControlsTakesEveryChildInOrder) {
    QWidget from, to;
    auto* first = new QLabel("1", &from);
    auto* second = new QPushButton("2", &from);
    second->hide();
    auto* third = new QLabel("3", &from);
    new QLabel("0", &to);
    MoveControls(&from, &to);
    EXPECT_TRUE(from.findChildren<QWidget*>().isEmpty());
    const QList<QWidget*> moved = to.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(moved.size(), 4);
    EXPECT_EQ(moved[1], first);
    EXPECT_EQ(moved[2], second);
    EXPECT_EQ(moved[3], third);
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(test::AssertionOf([&] { MoveControls(&to, &to); }), "MoveControls invalid arguments");
}

QColor SystemColorForTest(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TEST(ZeControlUtilsTest, EditsTakeTheirColoursWithTheirState) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* button = new QPushButton("ОК", &form);
    SetControlsEnabled({edit, nullptr, button}, false);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), SystemColorForTest(clBtnFace));
    EXPECT_EQ(edit->palette().color(QPalette::Text), SystemColorForTest(clBtnShadow));
    SetControlsEnabled({edit, button}, true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), SystemColorForTest(clWindow));
    EXPECT_EQ(edit->palette().color(QPalette::Text), SystemColorForTest(clWindowText));
}

} // namespace korvo::zecontrolutils_test
