// The typed editing grid as a user meets it: typed texts read by type, the
// current cell and its rows, check boxes and nulls by keys and mouse, moves
// by Tab and Enter, the drop-down pop-up, and validation messages with their
// hint.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <map>
#include <utility>

#include "admin/SimpleDropDowns.h"
#include "admin/SimpleGrids.h"
#include "admin/Validation.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::ScopedPrompter;

// Drives the drop-down once its loop runs.
void WhenDropDownShown(std::function<void(TSimpleDropDownForm&)> drive, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
    // Has to be called before the action that opens the drop-down, because that action does not
    // return until the drop-down closes. The default arguments for file and line are evaluated at
    // the call, so a report names the test and not this helper.
    test::WhenWindow<TSimpleDropDownForm>(
        "the drop-down",
        [] {
            // Null keeps the wait going: a form that exists but is not visible yet cannot take
            // keys or clicks.
            TSimpleDropDownForm* shown = TSimpleDropDownForm::Shown();
            return shown && shown->isVisible() ? shown : nullptr;
        },
        std::move(drive), file, line);
}

// A mouse move over widget to pos (with buttons held).
void MoveMouse(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
    // A move is not caused by a button, so the button argument is NoButton and the held ones go
    // into the buttons argument. A drag is recognised by the latter. The event is delivered
    // synchronously, which is why it can live on the stack.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::NoButton, buttons, {});
    QApplication::sendEvent(widget, &move);
}

// Shared by the parser test and the grid test, which must see the same wording from the parser and
// in the prompter.
constexpr const char* kBooleanMessage = "Ошибка ввода данных: ожидается логическое выражение (\"ДА\" или \"НЕТ\")";

// The Russian forms of dates and times for the scope.
class ScopedRussianFormats {
public:
    // The old settings are saved in the initialiser, before the body replaces the shared ones, so
    // the destructor can put them back even when a test leaves early.
    ScopedRussianFormats() : previous_(UserFormatSettings()) {
        TFormatSettings fs;
        fs.DecimalSeparator = ',';
        fs.DateSeparator = '.';
        fs.ShortDateFormat = "dd.mm.yyyy";
        // Minutes are "nn", because "mm" already stands for the month in the date format.
        fs.LongTimeFormat = "hh:nn:ss";
        SetUserFormatSettings(fs);
    }
    ~ScopedRussianFormats() { SetUserFormatSettings(previous_); }

private:
    TFormatSettings previous_;
};

// The table pairs typed texts with the exact variant they must become. Booleans accept a first
// letter, either case and trailing spaces; numbers accept a dot as well as the comma of the
// settings; strings keep their spaces.
TEST(SimpleGridParsing, TypedTextsByDataType) {
    const ScopedRussianFormats formats;
    struct Case {
        TSimpleGridDataType type;
        const char* text;
        Variant expected;
    };
    // Currency is held in ten-thousandths, so "2,25" becomes the raw value 2.25 * 10000 = 22500.
    const Case accepted[] = {
        {gdtBoolean, "д", Variant(true)},
        {gdtBoolean, "ДА ", Variant(true)},
        {gdtBoolean, "нет ", Variant(false)},
        {gdtBoolean, "Н", Variant(false)},
        {gdtInteger, " 42 ", Variant(int32_t(42))},
        {gdtDouble, "1,5", Variant(1.5)},
        {gdtDouble, "1.5", Variant(1.5)},
        {gdtCurrency, "2,25", Variant(Currency::FromRaw(22500))},
        {gdtDate, "05.03.2021", Variant::FromDate(EncodeDate(2021, 3, 5))},
        {gdtTime, "10:20:30", Variant::FromDate(EncodeTime(10, 20, 30, 0))},
        {gdtDateTime, "05.03.2021 10:20:30", Variant::FromDate(EncodeDateTime(2021, 3, 5, 10, 20, 30, 0))},
        {gdtString, " as typed ", Variant(" as typed ")},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        const Variant value = ParseSimpleGridText(c.type, c.text);
        // The type is checked apart from the value, so that a number of the wrong type cannot pass
        // just because the two compare as equal.
        EXPECT_EQ(value.Type(), c.expected.Type());
        EXPECT_TRUE(value == c.expected);
    }
    // The string type is not in this table, since a text such as "x" is a valid string.
    const std::pair<TSimpleGridDataType, const char*> refused[] = {
        {gdtBoolean, kBooleanMessage},
        {gdtInteger, "Ошибка ввода данных: ожидается целое число"},
        {gdtDouble, "Ошибка ввода данных: ожидается вещественное число"},
        {gdtCurrency, "Ошибка ввода данных: ожидается денежное число"},
        {gdtDateTime, "Ошибка ввода данных: ожидается дата и время"},
        {gdtDate, "Ошибка ввода данных: ожидается дата"},
        {gdtTime, "Ошибка ввода данных: ожидается время"},
    };
    for (const auto& [type, message] : refused) {
        SCOPED_TRACE(message);
        // A plain try block is used so that the message can be compared. If the text is accepted,
        // the failure is recorded and the loop goes on to the next type.
        try {
            ParseSimpleGridText(type, "x");
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), message);
        }
    }
    // A date that does not exist is refused too.
    EXPECT_THROW(ParseSimpleGridText(gdtDate, "31.02.2021"), EConvertError);
}

// The third argument is the text for Null and the fourth the text for an empty variant, two states
// the grid keeps apart. Numbers and dates follow the user's format settings, so 1.5 shows with a
// comma.
TEST(SimpleGridParsing, ValueTextsByDataType) {
    const ScopedRussianFormats formats;
    EXPECT_EQ(SimpleGridValueText(gdtBoolean, Variant(true), "N", "E"), "Да");
    EXPECT_EQ(SimpleGridValueText(gdtBoolean, Variant(false), "N", "E"), "Нет");
    EXPECT_EQ(SimpleGridValueText(gdtInteger, Variant::Null(), "N", "E"), "N");
    EXPECT_EQ(SimpleGridValueText(gdtInteger, Variant(), "N", "E"), "E");
    EXPECT_EQ(SimpleGridValueText(gdtDouble, Variant(1.5), "", ""), "1,5");
    EXPECT_EQ(SimpleGridValueText(gdtDate, Variant::FromDate(EncodeDate(2021, 3, 5)), "", ""), "05.03.2021");
    EXPECT_EQ(SimpleGridValueText(gdtTime, Variant::FromDate(EncodeTime(7, 8, 9, 0)), "", ""), "07:08:09");
    // A value of another type than its column's shows as it is.
    EXPECT_EQ(SimpleGridValueText(gdtInteger, Variant("abc"), "", ""), "abc");
}

// A grid over a map of values with a record of what it reported.
class SimpleGridFixture : public ::testing::Test {
protected:
    // The grid holds no data of its own. It asks for values through OnGetDataValue and hands edits
    // to OnSetDataValue, so the map is the data and the three lists record what the grid reported
    // and in what order.
    void SetUp() override {
        grid = std::make_unique<TSimpleGrid>();
        grid->resize(500, 300);
        // Reads with find and leaves the variant untouched for an unknown cell. Painting or
        // selecting a cell therefore adds no entry, and tests can tell from the map whether the
        // grid wrote anything.
        grid->OnGetDataValue = [this](int col, int row, Variant& value) {
            const auto found = values.find({col, row});
            if (found != values.end()) value = found->second;
        };
        grid->OnSetDataValue = [this](int col, int row, const Variant& value) { values[{col, row}] = value; };
        grid->OnDataCellSelect = [this](int col, int row) { selects.emplace_back(col, row); };
        grid->OnInitRowEditing = [this](int row) { rowsEntered.push_back(row); };
        grid->OnApplyRowEditing = [this](int row) { rowsApplied.push_back(row); };
    }

    // The grid goes before the records its handlers write to.
    void TearDown() override { grid.reset(); }

    // Returns the grid's own column, so a test can go on setting it up in the same statement.
    TSimpleGridColumn& AddColumn(const char* caption, TSimpleGridDataType type) {
        TSimpleGridColumn& column = grid->Columns().Add();
        column.SetCaption(caption);
        column.SetDataType(type);
        return column;
    }

    // Keys reach the grid only in an active window, so the helper waits for activation before it
    // sets the focus. A failed ASSERT here ends just this helper, and the calling test goes on.
    void ShowGrid(int rows) {
        grid->SetDataRowCount(rows);
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        grid->setFocus();
    }

    // The widget that takes the keys of the current cell.
    QWidget* KeyTarget() const {
        // Cells without a text editor leave the keys to the grid itself. A move may show or hide
        // the editor, so the target has to be asked for again before each key.
        return grid->InplaceEdit()->isVisible() ? static_cast<QWidget*>(grid->InplaceEdit()) : grid.get();
    }

    // Indexing the map creates an empty entry for a cell that has none. To learn whether the grid
    // wrote a cell, ask Has before calling this.
    Variant& At(int col, int row) { return values[{col, row}]; }
    bool Has(int col, int row) const { return values.count({col, row}) != 0; }

    // These are data coordinates, which leave out the header row and header column. Without a
    // current cell both are -1.
    std::pair<int, int> Current() const { return {grid->CurrentDataCol(), grid->CurrentDataRow()}; }

    std::unique_ptr<TSimpleGrid> grid;
    std::map<std::pair<int, int>, Variant> values;
    std::vector<std::pair<int, int>> selects;
    std::vector<int> rowsEntered;
    std::vector<int> rowsApplied;
};

// Leaving a cell parses its text by the column's type. A refusal shows one message and must leave
// everything as it was: the cell, the typed text, the focus and the stored data.
TEST_F(SimpleGridFixture, TypedTextIsCommittedByTypeAndABadOneKeepsTheCell) {
    const ScopedPrompter scoped;
    AddColumn("Флаг", gdtBoolean);
    AddColumn("Число", gdtInteger);
    ShowGrid(2);
    ASSERT_TRUE(grid->SelectDataCell(0, 0));
    // The same editor object serves one cell after another, so the pointer stays usable after the
    // moves below.
    TSimpleInplaceEdit* edit = grid->InplaceEdit();
    ASSERT_TRUE(edit->isVisible());

    // Selecting the old text first makes the typed text replace it.
    edit->selectAll();
    QTest::keyClicks(edit, "x");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, kBooleanMessage);
    EXPECT_EQ(Current(), std::make_pair(0, 0));
    EXPECT_EQ(edit->text(), "x");
    EXPECT_TRUE(edit->hasFocus());
    // Reads add nothing to the map, so an empty map proves that the refused text was never handed
    // over.
    EXPECT_TRUE(values.empty());

    edit->selectAll();
    // The letter is inserted directly, because QTest's keyClicks works with Latin-1 characters and
    // would lose Cyrillic ones.
    edit->insert(QString::fromUtf8("д"));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    ASSERT_TRUE(Has(0, 0));
    EXPECT_TRUE(At(0, 0) == Variant(true));

    // Leaving the cell by Enter: "нет " is False and the row stays.
    grid->SelectDataCell(0, 0);
    edit->selectAll();
    edit->insert(QString::fromUtf8("нет "));
    // Clearing the extra options lets Enter commit without moving on, so the editor still shows
    // the cell that was just stored.
    grid->SetOptionsEx(0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(At(0, 0) == Variant(false));
    // After the commit the editor shows the stored value in its standard form: the typed "нет "
    // with its trailing space has become "Нет".
    EXPECT_EQ(edit->text(), QString::fromUtf8("Нет"));
    EXPECT_EQ(scoped.prompter->asked.size(), 1u);
}

// The grid stays drawable without data, and the current cell has to stay inside the data rows when
// their number drops.
TEST_F(SimpleGridFixture, NoDataRowsShowOneRowAndLoweringTheCountReselects) {
    AddColumn("A", gdtString);
    AddColumn("B", gdtString);
    ShowGrid(0);
    // One header row and one blank row stand in for no data. The three grid columns are the row
    // header and the two data columns.
    EXPECT_EQ(grid->GridRowCount(), 2);
    EXPECT_EQ(grid->GridColCount(), 3);
    EXPECT_EQ(Current(), std::make_pair(-1, -1));
    EXPECT_FALSE(grid->InplaceEdit()->isVisible());

    grid->SetDataRowCount(5);
    ASSERT_TRUE(grid->SelectDataCell(1, 4));
    selects.clear();
    rowsEntered.clear();
    // Row 4 no longer exists, so the selection is clamped to the last row, 1, and keeps its
    // column. The move is reported once, with the entry into the new row.
    grid->SetDataRowCount(2);
    EXPECT_EQ(Current(), std::make_pair(1, 1));
    EXPECT_EQ(selects, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(rowsEntered, std::vector<int>{1});

    selects.clear();
    rowsEntered.clear();
    // Losing the last row is reported as a selection of (-1, -1), but no row is entered, so no row
    // editing may start.
    grid->SetDataRowCount(0);
    EXPECT_EQ(Current(), std::make_pair(-1, -1));
    EXPECT_EQ(selects, (std::vector<std::pair<int, int>>{{-1, -1}}));
    EXPECT_TRUE(rowsEntered.empty());
}

// Orientation and row header shift the grid coordinates of a cell, while its data coordinates have
// to stay the same through each change.
TEST_F(SimpleGridFixture, LayoutChangesKeepTheCurrentDataCell) {
    AddColumn("A", gdtString);
    AddColumn("B", gdtString);
    AddColumn("C", gdtString);
    ShowGrid(3);
    ASSERT_TRUE(grid->SelectDataCell(1, 2));
    for (const auto& [orientation, header] :
         {std::pair{gorVertical, grhNone}, std::pair{gorHorizontal, grhNone}, std::pair{gorHorizontal, grhState},
          std::pair{gorVertical, grhNumber}}) {
        // Two separate setters, so the selection also has to survive the layouts that lie between
        // the listed pairs.
        grid->SetOrientation(orientation);
        grid->SetRowHeader(header);
        EXPECT_EQ(Current(), std::make_pair(1, 2));
    }
    // Fewer columns: the cell is clamped into them.
    grid->Columns().Delete(2);
    // The selection is still valid after column 2 goes. Deleting column 1, the current one, is
    // what clamps it to column 0, while row 2 is kept.
    grid->Columns().Delete(1);
    EXPECT_EQ(Current(), std::make_pair(0, 2));
}

// Two conditions must hold together for Ctrl+0 to clear a cell: the option on the grid and a
// nullable column. Each is taken away in turn, and the value has to stay.
TEST_F(SimpleGridFixture, CtrlZeroSetsNullOnlyInNullableColumns) {
    AddColumn("Nullable", gdtInteger).SetNullable(true);
    AddColumn("Fixed", gdtInteger);
    grid->SetOptionsEx(sgoCtr0UseForSetNull);
    At(0, 0) = Variant(int32_t(5));
    At(1, 0) = Variant(int32_t(6));
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    QTest::keyClick(KeyTarget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(At(0, 0).IsNull());
    grid->SelectDataCell(1, 0);
    QTest::keyClick(KeyTarget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(At(1, 0) == Variant(int32_t(6)));
    // Without the option Ctrl+0 leaves a nullable cell alone.
    grid->SetOptionsEx(0);
    At(0, 0) = Variant(int32_t(5));
    grid->SelectDataCell(0, 0);
    QTest::keyClick(KeyTarget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(At(0, 0) == Variant(int32_t(5)));
}

// A check-box column has no in-place editor, so the grid itself takes the keys and the clicks.
// From Null the first toggle gives True and the next one False.
TEST_F(SimpleGridFixture, SpaceAndClicksToggleCheckBoxes) {
    TSimpleGridColumn& check = AddColumn("Check", gdtBoolean);
    check.SetNullable(true);
    check.SetEditorOptions(ceoCheckBoxEditor);
    AddColumn("Text", gdtString);
    At(0, 0) = Variant::Null();
    ShowGrid(2);
    grid->SelectDataCell(0, 0);
    EXPECT_FALSE(grid->InplaceEdit()->isVisible());
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_TRUE(At(0, 0) == Variant(true));
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_TRUE(At(0, 0) == Variant(false));

    // A click on the current check-box cell toggles it; the first click on
    // another cell only selects it.
    const QRect cell = grid->DataCellRect(0, 1);
    // Has is asked before At here, since At would create the entry whose absence is being checked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(Current(), std::make_pair(0, 1));
    EXPECT_FALSE(Has(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(At(0, 1) == Variant(true));

    // Without OnSetDataValue a click changes nothing.
    grid->OnSetDataValue = nullptr;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_TRUE(At(0, 1) == Variant(true));
    // Reads the value back through the grid's own handler, so the grid and the map are seen to
    // agree.
    EXPECT_TRUE(grid->DataValue(0, 1) == Variant(true));
}

// Tab runs through the columns of a record and then on to the next record, whichever way the
// records are laid out. The moves are checked in data coordinates, and the grid coordinates show
// that the layout really differs.
TEST_F(SimpleGridFixture, TabWrapsRowsInBothOrientations) {
    AddColumn("A", gdtString);
    AddColumn("B", gdtString);
    for (const TSimpleGridOrientation orientation : {gorVertical, gorHorizontal}) {
        SCOPED_TRACE(int(orientation));
        grid->SetOrientation(orientation);
        ShowGrid(2);
        // Starts in the last column of the first row, where the next Tab has to wrap to column 0
        // of row 1.
        grid->SelectDataCell(1, 0);
        const int gridRow = grid->CurrentGridRow(), gridCol = grid->CurrentGridCol();
        QTest::keyClick(KeyTarget(), Qt::Key_Tab);
        EXPECT_EQ(Current(), std::make_pair(0, 1));
        // Horizontally the next record is the next grid column.
        if (orientation == gorHorizontal) EXPECT_EQ(grid->CurrentGridCol(), gridCol + 1);
        else EXPECT_EQ(grid->CurrentGridRow(), gridRow + 1);
        QTest::keyClick(KeyTarget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(Current(), std::make_pair(1, 0));
        // Qt may report Shift+Tab as Tab with the modifier or as the separate Backtab key, so both
        // have to move backwards.
        QTest::keyClick(KeyTarget(), Qt::Key_Backtab);
        EXPECT_EQ(Current(), std::make_pair(0, 0));
        // Into a cell without an in-place editor the move stops there.
        grid->Columns().Items(1).SetTextEditable(false);
        grid->SelectDataCell(0, 0);
        // Unlike Enter, Tab does not pass over a column whose text cannot be edited.
        QTest::keyClick(KeyTarget(), Qt::Key_Tab);
        EXPECT_EQ(Current(), std::make_pair(1, 0));
        EXPECT_FALSE(grid->InplaceEdit()->isVisible());
        // Put back so that the second pass of the loop starts with the same columns.
        grid->Columns().Items(1).SetTextEditable(true);
        // At the ends Tab is the window's.
        grid->SelectDataCell(1, 1);
        // The move does not wrap from the last cell to the first. The current cell stays, and the
        // key is left for moving the focus inside the window.
        QTest::keyClick(KeyTarget(), Qt::Key_Tab);
        EXPECT_EQ(Current(), std::make_pair(1, 1));
    }
}

// Enter looks for the next column that can be edited: from column 0 it passes over the read-only
// column 1 and lands on 2. From there it goes on to the first column of the next row.
TEST_F(SimpleGridFixture, EnterMovesToTheNextColumnThatTakesInput) {
    AddColumn("A", gdtString);
    AddColumn("Read-only", gdtString).SetTextEditable(false);
    AddColumn("C", gdtString);
    ShowGrid(2);
    grid->SelectDataCell(0, 0);
    QTest::keyClick(KeyTarget(), Qt::Key_Return);
    EXPECT_EQ(Current(), std::make_pair(2, 0));
    QTest::keyClick(KeyTarget(), Qt::Key_Return);
    EXPECT_EQ(Current(), std::make_pair(0, 1));
    // The first Enter stayed inside row 0 and applied nothing. The row is applied once, when the
    // second Enter leaves it.
    EXPECT_EQ(rowsApplied, std::vector<int>{0});
}

// In vertical orientation a grid column is a data column, so a drag changes the column's own
// width. In horizontal orientation a grid column is a record, and its width must not end up in the
// data columns.
TEST_F(SimpleGridFixture, ResizingWritesWidthsBackInVerticalOrientationOnly) {
    AddColumn("A", gdtString).SetWidth(60);
    AddColumn("B", gdtString).SetWidth(70);
    ShowGrid(2);
    // A drag on the header border of the first data column.
    const QRect header = grid->GridCellRect(1, 0);
    // QRect's right() is the last pixel inside the header, so one more lands on the border where a
    // drag can begin.
    const QPoint border(header.right() + 1, header.center().y());
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, border);
    // The drag is 25 pixels long, which takes the width from 60 to 85. The move has to carry the
    // held button, or the grid would see a plain hover.
    MoveMouse(grid->viewport(), border + QPoint(25, 0), Qt::LeftButton);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, border + QPoint(25, 0));
    EXPECT_EQ(grid->Columns().Items(0).Width(), 85);

    grid->SelectDataCell(1, 0);
    grid->SetOrientation(gorHorizontal);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    // Grid column 1 is now the first record. Its new width is kept by the grid, and the data
    // columns still have 85 and 70.
    grid->SetGridColWidth(1, 150);
    EXPECT_EQ(grid->GridColWidth(1), 150);
    EXPECT_EQ(grid->Columns().Items(0).Width(), 85);
    EXPECT_EQ(grid->Columns().Items(1).Width(), 70);
    // The record keeps its width when the grid is laid out again.
    grid->SetDataRowCount(3);
    EXPECT_EQ(grid->GridColWidth(1), 150);
}

// Each list entry pairs a stored value with a caption. The list opens on the entry of the current
// value, and the chosen entry's value goes into the cell.
TEST_F(SimpleGridFixture, ValueListDropDownSetsTheChosenValue) {
    TSimpleGridColumn& column = AddColumn("Kind", gdtInteger);
    column.SetDropDown(gddValueList);
    column.AddLookupValue(Variant(int32_t(1)), "one");
    column.AddLookupValue(Variant(int32_t(2)), "two");
    At(0, 0) = Variant(int32_t(1));
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    EXPECT_TRUE(grid->DropDownButton()->isVisible());
    bool driven = false;
    // Registered before the key press below, because the key press runs the drop-down's own loop
    // and returns after it has closed. The flag proves that the callback ran, as its checks would
    // otherwise be skipped silently.
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        driven = true;
        EXPECT_EQ(form.List->currentRow(), 0);
        QTest::keyClick(form.List, Qt::Key_Down);
        QTest::keyClick(form.List, Qt::Key_Return);
    });
    QTest::keyClick(KeyTarget(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(driven);
    EXPECT_TRUE(At(0, 0) == Variant(int32_t(2)));
    // The editor shows the stored value 2, not the caption "two".
    EXPECT_EQ(grid->InplaceEdit()->text(), "2");
}

// For these two kinds the grid shows no pop-up of its own. It calls the owner's handler with the
// cell, its text and a rectangle to place a window by.
TEST_F(SimpleGridFixture, DialogAndCustomDropDownGoToTheOwner) {
    TSimpleGridColumn& dialog = AddColumn("Dialog", gdtString);
    dialog.SetCustomDialog(true);
    dialog.SetCustomDialogButtonHint("Choose");
    AddColumn("Custom", gdtString).SetDropDown(gddCustom);
    values[{0, 0}] = Variant("v");
    std::vector<std::string> calls;
    grid->OnCustomDialog = [&](int col, int row, const std::string& text, const QRect& rect) {
        calls.push_back("dialog " + std::to_string(col) + "," + std::to_string(row) + " " + text);
        // The dialog handler gets the rectangle in the coordinates of the viewport.
        EXPECT_EQ(rect, grid->DataCellRect(col, row));
    };
    grid->OnCustomDropDown = [&](int col, int row, const std::string& text, const QRect& rect) {
        calls.push_back("drop " + std::to_string(col) + "," + std::to_string(row) + " " + text);
        // The drop-down handler, in contrast, gets global screen coordinates, so a handler must
        // not treat the two rectangles alike.
        EXPECT_EQ(rect.topLeft(), grid->viewport()->mapToGlobal(grid->DataCellRect(col, row).topLeft()));
    };
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    ASSERT_TRUE(grid->DialogButton()->isVisible());
    EXPECT_FALSE(grid->DropDownButton()->isVisible());
    EXPECT_EQ(grid->DialogButton()->toolTip(), "Choose");
    // The editor leaves room for the button at the cell's right edge.
    EXPECT_EQ(grid->DialogButton()->geometry().right(), grid->DataCellRect(0, 0).right());
    EXPECT_LT(grid->InplaceEdit()->geometry().right(), grid->DialogButton()->geometry().left());
    // Ctrl+Enter and a click on the button lead to the same handler, which is why two equal dialog
    // calls are expected.
    QTest::keyClick(KeyTarget(), Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(grid->DialogButton(), Qt::LeftButton);
    grid->SelectDataCell(1, 0);
    QTest::keyClick(KeyTarget(), Qt::Key_Down, Qt::AltModifier);
    // The last entry ends in a space because cell (1, 0) has no value and so an empty text.
    EXPECT_EQ(calls, (std::vector<std::string>{"dialog 0,0 v", "dialog 0,0 v", "drop 1,0 "}));
}

// The hook fires for clickable columns and gets the data column. The second click is on grid
// column 2, which is data column 1 after the row header; the plain column reports nothing.
TEST_F(SimpleGridFixture, ClickableHeadersCallTheHook) {
    AddColumn("Plain", gdtString);
    AddColumn("Clickable", gdtString).SetClickable(true);
    std::vector<int> clicks;
    grid->OnHeaderClick = [&](int col) { clicks.push_back(col); };
    ShowGrid(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->GridCellRect(1, 0).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->GridCellRect(2, 0).center());
    EXPECT_EQ(clicks, std::vector<int>{1});
}

// Moving the focus to another widget counts as leaving the cell: the typed text is parsed and
// stored first, and then the row is applied.
TEST_F(SimpleGridFixture, LeavingTheGridCommitsAndAppliesTheRow) {
    AddColumn("Число", gdtInteger);
    QWidget window;
    // The parent window owns this edit and deletes it, so the raw pointer needs no delete.
    auto* other = new QLineEdit(&window);
    grid->setParent(&window);
    grid->move(0, 30);
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->SetDataRowCount(1);
    grid->SelectDataCell(0, 0);
    // Drops whatever the setup reported, so that the entry checked below comes from leaving the
    // grid.
    rowsApplied.clear();
    grid->InplaceEdit()->selectAll();
    QTest::keyClicks(grid->InplaceEdit(), "17");
    other->setFocus();
    EXPECT_TRUE(At(0, 0) == Variant(int32_t(17)));
    EXPECT_EQ(rowsApplied, std::vector<int>{0});
    // A QWidget deletes its children. The grid belongs to the fixture's unique_ptr, so it has to
    // leave the window before the window is destroyed, or it would be deleted twice.
    grid->setParent(nullptr);
}

// The memo drop-down hands back a text with line breaks, which a one-line editor could not take. A
// click on its status panel accepts the text.
TEST_F(SimpleGridFixture, MemoDropDownSetsAChangedTextAndReportsTheChange) {
    AddColumn("Memo", gdtMemo).SetDropDown(gddMemoEditor);
    values[{0, 0}] = Variant("first");
    int changes = 0;
    grid->OnChange = [&] { ++changes; };
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        EXPECT_EQ(form.Memo->toPlainText(), "first");
        form.Memo->setPlainText("first\nsecond");
        QTest::mouseClick(form.StatusPanel, Qt::LeftButton);
    });
    // Ctrl+Space opens the drop-down as Alt+Down does in the other tests. The call returns after
    // the pop-up has closed, so the result can be checked at once.
    QTest::keyClick(KeyTarget(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(At(0, 0).AsString(), "first\nsecond");
    EXPECT_EQ(changes, 1);
}

// An edit mask is advice, not a barrier. An incomplete text fails the check and moves the caret,
// yet leaving the cell still works, shows no message and stores a value.
TEST_F(SimpleGridFixture, EditMaskNeverRefusesAndMovesTheCaret) {
    const ScopedPrompter scoped;
    AddColumn("Code", gdtString).SetTextEditMask("99-99;1;_");
    AddColumn("Next", gdtString);
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    TSimpleInplaceEdit* edit = grid->InplaceEdit();
    edit->setText("1");
    EXPECT_FALSE(edit->CheckEditMask());
    // The caret stands after the single character entered, at the first place still to be filled.
    EXPECT_EQ(edit->cursorPosition(), 1);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    EXPECT_TRUE(scoped.prompter->asked.empty());
    EXPECT_TRUE(Has(0, 0));
}

// Painting and editing take their mask character from two different hooks, so both are set. The
// in-place editor is shared between cells and has to return to normal echo in the next column.
TEST_F(SimpleGridFixture, PasswordCellsShowEightMaskCharacters) {
    AddColumn("Password", gdtString);
    AddColumn("Other", gdtString);
    grid->OnInitDataView = [](int col, int, TSimpleGridDataView& view) {
        if (col == 0) view.PasswordChar = U'*';
    };
    grid->OnInitDataEditor = [](int col, int, TSimpleGridDataEditor& editor) {
        if (col == 0) editor.PasswordChar = U'*';
    };
    values[{0, 0}] = Variant("secret");
    ShowGrid(1);
    grid->SelectDataCell(0, 0);
    EXPECT_EQ(grid->InplaceEdit()->echoMode(), QLineEdit::Password);
    grid->SelectDataCell(1, 0);
    EXPECT_EQ(grid->InplaceEdit()->echoMode(), QLineEdit::Normal);
    // The painted cell holds no trace of the text: it looks as a cell of eight stars does.
    const QRect cell = grid->DataCellRect(0, 0);
    // Column 1 is current at this point, so the picture shows the painted cell and not the editor
    // lying over it.
    const QImage secret = grid->viewport()->grab(cell).toImage();
    // The stored text has six characters, but the picture must equal that of eight plain stars, so
    // not even the length shows. The view hook is removed so that these stars are painted as
    // ordinary text.
    values[{0, 0}] = Variant("********");
    grid->OnInitDataView = nullptr;
    // Nothing tells the grid that the map or the hook has changed, so the repaint has to be asked
    // for.
    grid->RepaintData(-1, -1);
    EXPECT_EQ(grid->viewport()->grab(cell).toImage(), secret);
}

// Compares pictures of whole cells, since the state of a check box is visible to the user through
// its painting alone.
TEST_F(SimpleGridFixture, CheckBoxesAndSeverityIconsArePainted) {
    TSimpleGridColumn& check = AddColumn("Check", gdtBoolean);
    check.SetNullable(true);
    check.SetEditorOptions(ceoCheckBoxEditor);
    AddColumn("Text", gdtString);
    values[{0, 0}] = Variant::Null();
    values[{0, 1}] = Variant(true);
    values[{0, 2}] = Variant(false);
    values[{0, 3}] = Variant(false);
    grid->OnValidateCell = [](int col, int row, TValidationMessageList& messages) {
        if (col == 0 && row == 3) messages.Add("Ошибка", vmsError);
    };
    ShowGrid(4);
    // Puts the current cell in the text column, so the check-box cells are not painted as current
    // and differ just by value and message.
    grid->SelectDataCell(1, 0);
    const auto box = [&](int row) {
        const QRect cell = grid->DataCellRect(0, row);
        return grid->viewport()->grab(cell).toImage();
    };
    // Grey for null, checked for True, clear for False: three different pictures.
    EXPECT_NE(box(0), box(1));
    EXPECT_NE(box(0), box(2));
    EXPECT_NE(box(1), box(2));
    // The error icon sits 2 pixels inside the cell's top-left corner.
    const QImage icon = ValidationSeverityImage(vmsError).convertToFormat(QImage::Format_RGB32);
    // Both pictures are brought to the same format without transparency, so that single pixels can
    // be compared.
    const QImage flagged = box(3).convertToFormat(QImage::Format_RGB32);
    // Samples the middle of the icon: for an icon 16 pixels wide the point is 2 + 8 = 10 pixels
    // from the cell's left edge.
    const QPoint centre(2 + icon.width() / 2, 2 + icon.height() / 2);
    EXPECT_EQ(flagged.pixel(centre), icon.pixel(icon.width() / 2, icon.height() / 2));
    // Rows 2 and 3 both hold False, so the icon is the one thing that can make them differ.
    EXPECT_NE(box(2), box(3));
}

// The pop-up goes below the cell if it fits: 100 + 20 = 120. For the cell at 500, 520 + 150 passes
// 600, so it goes above, at 500 - 150 = 350. At the right edge 740 + 100 passes 800, so its right
// side meets the cell's at 800 and it starts at 700. With a height of 590 neither side has room,
// and below wins.
TEST(SimpleDropDown, PlacedBelowOrAboveTheCell) {
    const QRect area(0, 0, 800, 600);
    EXPECT_EQ(DropDownPlace(QRect(10, 100, 80, 20), QSize(100, 150), area), QPoint(10, 120));
    // Near the bottom: above the cell.
    EXPECT_EQ(DropDownPlace(QRect(10, 500, 80, 20), QSize(100, 150), area), QPoint(10, 350));
    // Near the right edge: right-aligned with the cell.
    EXPECT_EQ(DropDownPlace(QRect(740, 100, 60, 20), QSize(100, 150), area), QPoint(700, 120));
    // Too tall to go above either: stays below.
    EXPECT_EQ(DropDownPlace(QRect(10, 100, 80, 20), QSize(100, 590), area), QPoint(10, 120));
}

// Shows the form on the real screen, and at the same time gives it a value that is not in the
// list.
TEST(SimpleDropDown, ShownAboveACellAtTheScreenBottomAndUnmatchedListGivesNothing) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The cell leaves 11 pixels free below it, too few for the list, so the form has to open
    // upwards and end right above the cell.
    const QRect cell(work.left() + 20, work.bottom() - 30, 120, 20);
    TDropDownList list;
    list.Add(Variant(int32_t(1)), "one");
    list.Add(Variant(int32_t(2)), "two");
    Variant value(int32_t(3));
    bool driven = false;
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        driven = true;
        EXPECT_EQ(form.geometry().bottom(), cell.top() - 1);
        EXPECT_EQ(form.x(), cell.left());
        EXPECT_TRUE(form.List->selectedItems().isEmpty());
        QTest::keyClick(form.List, Qt::Key_Return);
    });
    // The value 3 selects no entry, so Enter has nothing to give: the call returns false and the
    // value stays as it was.
    EXPECT_FALSE(TSimpleDropDownForm::ShowDropDown(cell, ddkList, value, &list, nullptr));
    EXPECT_TRUE(driven);
    EXPECT_TRUE(value == Variant(int32_t(3)));
}

// Activating another window closes the drop-down as a cancel. An entry is selected at that moment,
// so false comes from the lost activation and not from a missing choice.
TEST(SimpleDropDown, DeactivationCancels) {
    TDropDownList list;
    list.Add(Variant(int32_t(1)), "one");
    Variant value(int32_t(1));
    QWidget other;
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        EXPECT_EQ(form.List->currentRow(), 0);
        other.show();
        other.activateWindow();
    });
    EXPECT_FALSE(TSimpleDropDownForm::ShowDropDown(QRect(10, 10, 100, 20), ddkList, value, &list, nullptr));
}

// Enter belongs to the text in a memo, so accepting needs Ctrl+Enter, as the status panel says.
TEST(SimpleDropDown, MemoTakesEnterAsANewLineAndAcceptsWithCtrlEnter) {
    Variant value("ab");
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        EXPECT_EQ(form.StatusPanel->text(), QString::fromUtf8("Ctrl-Enter: принять изменения"));
        // Moves the caret behind "ab", so that the new line and "cd" are added after the old text.
        form.Memo->moveCursor(QTextCursor::End);
        QTest::keyClick(form.Memo, Qt::Key_Return);
        QTest::keyClicks(form.Memo, "cd");
        QTest::keyClick(form.Memo, Qt::Key_Return, Qt::ControlModifier);
    });
    ASSERT_TRUE(TSimpleDropDownForm::ShowDropDown(QRect(10, 10, 100, 20), ddkMemo, value, nullptr, nullptr));
    EXPECT_EQ(value.AsString(), "ab\ncd");
}

// The calendar starts on the value's date and, once accepted, writes the chosen day back as a date
// variant, not as a text.
TEST(SimpleDropDown, CalendarOpensOnTheValueAndGivesTheChosenDate) {
    Variant value = Variant::FromDate(EncodeDate(2020, 2, 10));
    WhenDropDownShown([&](TSimpleDropDownForm& form) {
        EXPECT_EQ(form.Calendar->selectedDate(), QDate(2020, 2, 10));
        form.Calendar->setSelectedDate(QDate(2020, 2, 12));
        form.Accept();
    });
    ASSERT_TRUE(TSimpleDropDownForm::ShowDropDown(QRect(10, 10, 100, 20), ddkCalendar, value, nullptr, nullptr));
    EXPECT_EQ(value.Type(), varDate);
    EXPECT_EQ(value.AsDate(), EncodeDate(2020, 2, 12));
}

// The worst severity wins whatever the order of adding. The joined text leaves out the empty
// message and shows a repeated one once, even when its two copies differ in severity.
TEST(ValidationMessages, WorstSeverityAndDistinctSortedText) {
    TValidationMessageList messages;
    EXPECT_EQ(messages.WorstSeverity(), vmsNone);
    messages.Add("Проверьте значение", vmsWarning);
    messages.Add("Для сведения", vmsInformation);
    messages.Add("Проверьте значение", vmsInformation);
    messages.Add("", vmsInformation);
    EXPECT_EQ(messages.WorstSeverity(), vmsWarning);
    EXPECT_EQ(messages.Text(), "Для сведения\r\nПроверьте значение");
    messages.Add("Ошибка", vmsError);
    EXPECT_EQ(messages.WorstSeverity(), vmsError);
    EXPECT_TRUE(ValidationSeverityImage(vmsNone).isNull());
    for (int severity : {vmsError, vmsWarning, vmsInformation}) EXPECT_FALSE(ValidationSeverityImage(severity).isNull());
}

// The hint depends on the mouse being over the cell's icon, not just over the cell, and it joins
// equal messages into one.
TEST_F(SimpleGridFixture, HintShowsTheCellsMessagesOnceOverItsIcon) {
    AddColumn("A", gdtString);
    grid->OnValidateCell = [](int, int row, TValidationMessageList& messages) {
        if (row != 0) return;
        messages.Add("Значение повторяется", vmsWarning);
        messages.Add("Значение повторяется", vmsInformation);
    };
    // This is a reference to the settings the grids share, so a copy is kept and put back at the
    // end; otherwise later tests would run with the changed pauses.
    TSimpleGridHintPauses& pauses = SimpleGridHintPauses();
    const TSimpleGridHintPauses saved = pauses;
    pauses = {0, 0, 60000};
    ShowGrid(2);
    const QRect cell = grid->DataCellRect(0, 0);
    // The icon begins 2 pixels inside the cell's corner, so a point 5 pixels in lies on it.
    MoveMouse(grid->viewport(), cell.topLeft() + QPoint(5, 5));
    // The hint appears through the event loop, which qWaitFor keeps running while it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->CellHint()->Window() != nullptr; }));
    EXPECT_EQ(grid->CellHint()->Window()->text(), QString::fromUtf8("Значение повторяется"));
    // Away from the icon the hint goes.
    MoveMouse(grid->viewport(), grid->DataCellRect(0, 1).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->CellHint()->Window() == nullptr; }));
    pauses = saved;
}

// The painter is a singleton, and its constructor enforces this by throwing once an instance
// exists.
TEST(SimpleGridFramePainter, OneInstanceOnly) {
    // Makes sure the one instance exists, so that the object below is really the second.
    TSimpleGridFramePainter::Instance();
    try {
        TSimpleGridFramePainter second;
        ADD_FAILURE() << "a second painter was made";
    } catch (const EInvalidOperation& error) {
        EXPECT_EQ(error.Message(), "Нельзя создавать экземпляры класса TSimpleGridFramePainter");
    }
}

// Follows the column's setters through the grid's layout, and then a copy into a column of another
// grid.
TEST(SimpleGridColumns, SettersNotifyOnlyOnChangeAndAssignCopies) {
    TSimpleGrid grid;
    TSimpleGridColumn& column = grid.Columns().Add();
    // The column's change re-lays the grid out: seen through the widths.
    column.SetWidth(77);
    // Grid column 0 is the row header, so the first data column is grid column 1.
    EXPECT_EQ(grid.GridColWidth(1), 77);
    column.SetDataType(gdtBoolean);
    column.SetEditorOptions(ceoCheckBoxEditor | ceoCheckBoxChangeValueOnClick);
    EXPECT_EQ(column.EditorOptions(), ceoCheckBoxEditor | ceoCheckBoxChangeValueOnClick);
    // Changing the data type clears the editor options, since check-box options have no meaning
    // for an integer. Code that sets both has to set the type first.
    column.SetDataType(gdtInteger);
    EXPECT_EQ(column.EditorOptions(), 0);
    column.SetCaption("Имя");
    column.AddLookupValue(Variant(int32_t(1)), "one");
    TSimpleGrid other;
    TSimpleGridColumn& copy = other.Columns().Add();
    copy.Assign(column);
    EXPECT_EQ(copy.Caption(), "Имя");
    EXPECT_EQ(copy.Width(), 77);
    EXPECT_EQ(copy.DataType(), gdtInteger);
    ASSERT_EQ(copy.LookupList().size(), 1u);
    EXPECT_EQ(copy.DisplayName(), "Имя");
    // A lookup value keeps an equal value of another type apart.
    TSimpleGridLookupValue item(Variant(int32_t(1)), "one");
    // 1 and 1.0 are equal as numbers, so a setter that skipped equal values would keep the
    // integer. The stored type has to become double.
    item.SetValue(Variant(1.0));
    EXPECT_EQ(item.Value().Type(), varDouble);
}

} // namespace
} // namespace korvo
