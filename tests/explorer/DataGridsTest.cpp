// The grid over in-memory tables, offscreen: both layouts and the widths
// text, "(нет данных)", a transposed grid in its box, text edits through the
// columns (a conversion error, an equal text, Escape, a refused bracket),
// Ctrl+0, value editors on Enter, the clipboard keys, moving between the
// grids of a list, and Null's caption and colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "editing/KorvoOptions.h"
#include "explorer/DataGrids.h"

namespace korvo {
namespace {

// Drives a TDataGrid over hand-built in-memory tables and checks what it shows, what it writes
// back and where the focus goes. AddColumn and AddRow fill a TMemDataTable, declared before its
// grid so that it outlives it. GridWindow supplies an active window, because key events and the
// in-place editor depend on the focus, and FocusGrid waits for that focus. Typed text sits in the
// grid's EditText and reaches the table when the cell is left. Grid coordinates count the fixed
// header row and column and table coordinates do not, so in the upright layout grid cell (1, 1) is
// table cell (0, 0).
constexpr uint8_t kInPlace = 1;
constexpr uint8_t kReadOnly = 2;
constexpr uint8_t kHasEditor = 4;
// The flags are single bits joined with |, so kInPlace | kNullable gives 1 + 8 = 9. A column
// without kNullable keeps its value on Ctrl+0.
constexpr uint8_t kNullable = 8;

// A column whose value editor answers a fixed value.
class EditorColumn final : public TDataColumn {
public:
    int calls = 0;
    bool answer = true;
    // Counts the call before looking at answer, so a declined edit is counted too. On a refusal
    // the value is left untouched, which lets a test tell "opened and declined" from "never
    // opened".
    bool EditValue(Variant& value, const std::string&, TDataTable&, int) override {
        ++calls;
        if (answer) value = Variant("из редактора");
        return answer;
    }
};

// The default argument makes a new plain column for each call. Caption and Flags are set before
// the move, since afterwards the table owns the column and the local pointer is null.
void AddColumn(TMemDataTable& table, const std::string& caption, uint8_t flags,
               std::unique_ptr<TDataColumn> column = std::make_unique<TDataColumn>()) {
    column->Caption = caption;
    column->Flags = flags;
    table.AddColumn(std::move(column));
}

// Values are given in column order, one cell each. The list's elements are const, so they are
// copied into the cells. A row keeps the cells it was made with: a column added later has no cell
// in it.
void AddRow(TMemDataTable& table, std::initializer_list<Variant> values) {
    auto row = std::make_unique<TMemDataRow>();
    for (const Variant& value : values) {
        auto cell = std::make_unique<TMemDataValue>();
        cell->Value = value;
        row->Add(std::move(cell));
    }
    table.AddRow(std::move(row));
}

// Measures with the grid's present font, so the expected width has to be asked for again after
// setFont. The 8 is the padding the grid adds to a caption's width.
int CaptionWidthPlus8(const TDataGrid& grid, const char* caption) {
    return TScreenCanvas(grid.font()).TextWidth(QString::fromUtf8(caption)) + 8;
}

// A shown, active window holding grids one under the other.
struct GridWindow {
    QWidget window;
    // Given the window as parent, the layout is freed with it. It relies on window being declared
    // first, because members are initialised in the order of their declaration.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    TDataGrid& AddGrid() {
        auto* grid = new TDataGrid(&window);
        grid->setMinimumSize(300, 80);
        layout->addWidget(grid);
        return *grid;
    }
    // ASSERT_TRUE returns from this function, not from the test that calls it. A failure is still
    // recorded as fatal, and in a fixture's SetUp it keeps the test body from running.
    void Show() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The focus may end on the in-place editor or, for a cell without one, on the grid itself, so
// either state ends the wait. Sending keys before that could deliver them to the wrong widget.
void FocusGrid(TDataGrid& grid) {
    grid.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&grid] {
        return grid.InplaceEditor()->hasFocus() || (grid.hasFocus() && !grid.InplaceEditor()->isVisible());
    }));
}

TEST(DataGridsTest, EmptyTableGivesTwoByTwoWithNoData) {
    TMemDataTable table;
    TDataGrid grid;
    EXPECT_EQ(grid.ColCount(), 1);  // no table: one empty cell
    EXPECT_EQ(grid.RowCount(), 1);
    grid.SetTable(&table);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FixedCols(), 1);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.CellKind(grid.TableCell(1, 1)), TDataCellKind::none);
    EXPECT_EQ(grid.CellKind(grid.TableCell(1, 0)), TDataCellKind::columnHeader);
    EXPECT_EQ(grid.CellKind(grid.TableCell(0, 1)), TDataCellKind::rowHeader);
    EXPECT_EQ(grid.CellKind(grid.TableCell(0, 0)), TDataCellKind::corner);

    grid.resize(200, 60);
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.CellRect(1, 1);
    const QColor back = grid.palette().color(QPalette::Button);
    int ink = 0;
    // QRect's right() and bottom() lie inside the rectangle, hence <=. Whatever differs from the
    // button colour counts as ink; an empty cell would give next to none, so more than 20 pixels
    // means that a text was drawn.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixelColor(x, y) != back) ++ink;
    EXPECT_GT(ink, 20);  // "(нет данных)"
}

TEST(DataGridsTest, WidthsTextInBothLayouts) {
    // Parsing stops at the first word that is not a whole number and drops that word and the rest:
    // "40 55x 7" gives 40 alone, neither 55 nor 7. Extra blanks are skipped, and a bad first word
    // gives an empty list.
    EXPECT_EQ(ParseColumnWidths("40 55x 7"), (std::vector<int>{40}));
    EXPECT_EQ(ParseColumnWidths("  12  30 "), (std::vector<int>{12, 30}));
    EXPECT_TRUE(ParseColumnWidths("a 40").empty());

    TMemDataTable table;
    AddColumn(table, "Имя", kInPlace);
    AddColumn(table, "Код", kInPlace);
    AddColumn(table, "Площадь участка", kInPlace);
    AddRow(table, {Variant("а"), Variant(1), Variant(2.5)});
    AddRow(table, {Variant("б"), Variant(2), Variant(3.5)});
    TDataGrid grid;
    grid.SetTable(&table);
    // Two widths for three data columns: 40 and 55 go to grid columns 1 and 2, after the 16 pixel
    // header column. Column 3 has no number and takes its caption's width plus 8. GetColumnWidths
    // then reports the widths in use, three numbers, while ColumnWidths keeps the text as given.
    grid.Rebuild(std::string("40 55"));
    EXPECT_EQ(grid.ColWidth(0), 16);
    EXPECT_EQ(grid.ColWidth(1), 40);
    EXPECT_EQ(grid.ColWidth(2), 55);
    EXPECT_EQ(grid.ColWidth(3), CaptionWidthPlus8(grid, "Площадь участка"));
    EXPECT_EQ(grid.GetColumnWidths(), "40 55 " + std::to_string(grid.ColWidth(3)));

    // Transposed, the fields become rows and the two records become columns 1 and 2. Column 0
    // holds the captions and is as wide as the longest. Both record columns take the first number
    // of the text, so the 55 is not used here.
    grid.SetTransposed(true);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.ColWidth(0), CaptionWidthPlus8(grid, "Площадь участка"));
    EXPECT_EQ(grid.ColWidth(1), 40);
    EXPECT_EQ(grid.ColWidth(2), 40);

    // A new font measures the captions again; the widths text stays.
    QFont large = grid.font();
    large.setPixelSize(30);
    grid.setFont(large);
    EXPECT_EQ(grid.ColWidth(0), CaptionWidthPlus8(grid, "Площадь участка"));
    EXPECT_EQ(grid.ColWidth(1), 40);

    // nullopt leaves the stored text alone, while a string replaces it. With "70" the one number
    // applies to record column 2 as well.
    grid.SetColumnWidths(std::nullopt);
    EXPECT_EQ(grid.ColumnWidths(), "40 55");
    grid.SetColumnWidths(std::string("70"));
    EXPECT_EQ(grid.ColWidth(2), 70);
}

TEST(DataGridsTest, UserResizeRefreshesTheWidthsText) {
    TMemDataTable table;
    AddColumn(table, "А", kInPlace);
    AddColumn(table, "Б", kInPlace);
    AddRow(table, {Variant("1"), Variant("2")});
    TDataGrid grid;
    grid.resize(300, 80);
    grid.SetTable(&table);
    grid.Rebuild(std::string("40 50"));
    grid.show();
    const QRect header = grid.CellRect(1, 0);
    QWidget* view = grid.viewport();
    // The new width is the distance from the cell's left edge to the release point, not the old
    // width plus the travel. A 40 pixel cell ends at left + 39, so releasing 20 pixels further
    // lies at left + 59 and gives 59; adding the 21 pixels of travel would give 61.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(header.right() - 1, header.center().y()));
    QTest::mouseMove(view, QPoint(header.right() + 20, header.center().y()));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(header.right() + 20, header.center().y()));
    EXPECT_EQ(grid.ColWidth(1), 59);  // the border follows the mouse
    EXPECT_EQ(grid.ColumnWidths(), "59 50");
    EXPECT_EQ(grid.GetColumnWidths(), "59 50");
}

TEST(DataGridsTest, TransposedOneRowFillsItsBox) {
    TMemDataTable table;
    AddColumn(table, "Имя", kInPlace);
    AddColumn(table, "Код", kInPlace);
    AddColumn(table, "Площадь", kInPlace);
    AddRow(table, {Variant("а"), Variant(1), Variant(2.5)});
    TExpandBoxSet set;
    // Without a border the content gets the full 300 pixels, which the width and geometry checks
    // below count on.
    set.SetBorderStyle(TExpandBoxBorderStyle::bsNone);
    set.resize(300, 200);
    set.show();
    auto* grid = new TDataGrid(set.ContentParent());
    grid->SetTransposed(true);
    grid->SetTable(&table);
    auto owned = std::make_unique<TDataGridBox>(grid);
    // The reference is taken before owned is moved into the set. The box itself stays where it is,
    // so the reference holds as long as the set keeps the box.
    TDataGridBox& box = *owned;
    EXPECT_EQ(grid->Box(), &box);
    EXPECT_FALSE(grid->isVisible());
    set.AddBox(std::move(owned));
    box.SetExpanded(true);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->RowCount(), 3);
    // One record gives two columns, captions and values, and together they fill the box's width.
    // The height is three fields times DefaultRowHeight, with nothing added for a header row, as a
    // transposed grid has none.
    EXPECT_EQ(grid->ColWidth(0) + grid->ColWidth(1), 300);
    EXPECT_EQ(box.ContentRect().Bottom - box.ContentRect().Top, 3 * TDataGrid::DefaultRowHeight);
    EXPECT_EQ(grid->geometry(), QRect(0, box.ContentRect().Top, 300, 3 * TDataGrid::DefaultRowHeight));
    EXPECT_EQ(grid->TableCell(0, 2).X, 2);
    EXPECT_EQ(grid->CellKind(grid->TableCell(0, 2)), TDataCellKind::columnHeader);
    EXPECT_EQ(grid->CellKind(grid->TableCell(1, 2)), TDataCellKind::data);

    box.SetExpanded(false);
    EXPECT_FALSE(grid->isVisible());
    // The grid may go before its box. The box then has to forget its pointer and stop being
    // active, or it would later reach a freed grid.
    delete grid;
    EXPECT_EQ(box.Grid(), nullptr);
    EXPECT_FALSE(box.Active());
}

// A focused grid over three columns and two rows: nullable text, a required number and a column
// with a value editor. The table is declared before the window, so the window and its grid are
// destroyed first. Errors raised during event handling land in errors, and begins and ends count
// the edit brackets, which have to balance.
struct DataGridsTestEdits : ::testing::Test {
    TMemDataTable table;
    GridWindow window;
    TDataGrid* grid = nullptr;
    int begins = 0;
    int ends = 0;
    std::vector<std::string> errors;

    void SetUp() override {
        Application().OnException = [this](const std::exception& error) { errors.emplace_back(error.what()); };
        AddColumn(table, "Текст", kInPlace | kNullable);
        AddColumn(table, "Число", kInPlace);
        AddColumn(table, "Справочник", kInPlace | kHasEditor, std::make_unique<EditorColumn>());
        AddRow(table, {Variant("abc"), Variant(int32_t{5}), Variant("x")});
        AddRow(table, {Variant("def"), Variant(int32_t{6}), Variant("y")});
        grid = &window.AddGrid();
        grid->SetTable(&table);
        grid->OnBeginEdit = [this](TDataGrid&) { ++begins; };
        grid->OnEndEdit = [this](TDataGrid&) { ++ends; };
        window.Show();
        FocusGrid(*grid);
    }
    void TearDown() override {
        window.window.close();  // leaving posts pending texts while errors are still caught
        // The handler captures this fixture, so it must not stay installed after the fixture is
        // gone.
        Application().OnException = nullptr;
    }
    QLineEdit& Editor() { return *grid->InplaceEditor(); }
    // The cast holds because SetUp puts an EditorColumn at table index 2, which is grid column 3.
    EditorColumn& Looked() { return static_cast<EditorColumn&>(*table.GetColumn(2)); }
};

TEST_F(DataGridsTestEdits, TypedTextGoesThroughTheColumnAndEscapeRestores) {
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->CurrentCell(), (TPoint{0, 0}));
    EXPECT_EQ(Editor().text(), "abc");
    // On entering the cell nothing is selected, so the letter is appended to "abc". After Escape
    // the restored text is selected, and the next letter replaces it.
    QTest::keyClicks(&Editor(), "d");
    EXPECT_EQ(grid->EditText(), "abcd");
    EXPECT_TRUE(grid->Modified());
    QTest::keyClick(&Editor(), Qt::Key_Escape);
    EXPECT_EQ(Editor().text(), "abc");
    EXPECT_EQ(grid->EditText(), "abc");
    EXPECT_EQ(grid->OriginalText(), "abc");

    QTest::keyClicks(&Editor(), "z");  // replaces the selected text
    QTest::keyClick(&Editor(), Qt::Key_Down);
    // Row() counts the header row, so 2 is the second record. Leaving the cell has written "z" to
    // record 0, marked that cell as modified and closed the bracket again.
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(table.GetValue(0, 0).AsString(), "z");
    EXPECT_TRUE(table.GetRow(0)->GetValue(0)->Modified);
    EXPECT_EQ(begins, ends);
    EXPECT_EQ(grid->UpdateCount(), 0);
}

TEST_F(DataGridsTestEdits, EqualTextWritesNothing) {
    int changes = 0;
    // Retypes the text by a detour: "abq", Backspace, "c". The editor has been changed but ends on
    // the original "abc", and it is this comparison that keeps the cell from being written.
    Editor().selectAll();
    QTest::keyClicks(&Editor(), "abq");
    QTest::keyClick(&Editor(), Qt::Key_Backspace);
    QTest::keyClicks(&Editor(), "c");
    EXPECT_EQ(grid->EditText(), "abc");
    // Taken after the typing, because the first keystroke can call OnBeginEdit itself. What is
    // checked is that leaving the cell adds no further call.
    const int beginsBefore = begins;
    table.SetOnChange([&changes](TObject*) { ++changes; });
    EXPECT_TRUE(grid->FocusCell(2, 1));
    EXPECT_EQ(begins, beginsBefore);  // no bracket: nothing posted
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(table.GetRow(0)->GetValue(0)->Modified);
}

TEST_F(DataGridsTestEdits, ConversionErrorKeepsTheGridOnTheCell) {
    ASSERT_TRUE(grid->FocusCell(2, 1));
    EXPECT_EQ(Editor().text(), "5");
    Editor().selectAll();
    QTest::keyClicks(&Editor(), "five");
    // Leaving the cell tries to post "five" into a number column. The error goes to OnException,
    // FocusCell answers false, the typed text stays for correction and the update count is back at
    // 0. Once the text is "7" the same move succeeds.
    EXPECT_FALSE(grid->FocusCell(3, 1));
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->EditText(), "five");
    EXPECT_EQ(table.GetValue(1, 0).AsString(), "5");
    EXPECT_EQ(grid->UpdateCount(), 0);
    EXPECT_EQ(errors.size(), 1u);
    Editor().selectAll();
    QTest::keyClicks(&Editor(), "7");
    EXPECT_TRUE(grid->FocusCell(3, 1));
    EXPECT_EQ(table.GetValue(1, 0).AsString(), "7");
}

TEST_F(DataGridsTestEdits, RefusedBracketChangesNothing) {
    // Throwing here refuses the edit before anything changes. Typing and Ctrl+0 both come through
    // this handler, hence two equal errors, and after each the text, the value and the update
    // count are as before. The focused column is nullable, so Ctrl+0 does get as far as the
    // bracket.
    grid->OnBeginEdit = [](TDataGrid&) { throw std::runtime_error("только чтение"); };
    QTest::keyClicks(&Editor(), "q");
    EXPECT_EQ(Editor().text(), "abc");
    EXPECT_EQ(grid->EditText(), "abc");
    EXPECT_EQ(grid->UpdateCount(), 0);
    EXPECT_FALSE(grid->Modified());
    QTest::keyClick(&Editor(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(grid->IsNull());
    EXPECT_EQ(grid->UpdateCount(), 0);
    EXPECT_EQ(errors, (std::vector<std::string>{"только чтение", "только чтение"}));
}

TEST_F(DataGridsTestEdits, CtrlZeroResetsOnlyNullableFields) {
    ASSERT_TRUE(grid->FocusCell(2, 1));  // "Число" is required
    const int beginsBefore = begins;
    QTest::keyClick(&Editor(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(grid->IsNull());
    EXPECT_EQ(begins, beginsBefore);

    ASSERT_TRUE(grid->FocusCell(1, 1));
    QTest::keyClick(&Editor(), Qt::Key_0, Qt::ControlModifier);
    // The reset is pending at first: the grid answers Null and the editor is empty, but the table
    // is checked for Null after the cell has been left.
    EXPECT_TRUE(grid->IsNull());
    EXPECT_EQ(Editor().text(), "");
    EXPECT_TRUE(grid->Modified());
    ASSERT_TRUE(grid->FocusCell(1, 2));
    EXPECT_TRUE(table.GetValue(0, 0).IsNull());
    ASSERT_TRUE(grid->FocusCell(1, 1));
    EXPECT_EQ(Editor().text(), "");  // a Null cell opens empty
    EXPECT_FALSE(grid->SetNull());   // already Null
}

TEST_F(DataGridsTestEdits, EnterOpensTheValueEditorThenMovesOn) {
    ASSERT_TRUE(grid->FocusCell(3, 1));
    QTest::keyClick(&Editor(), Qt::Key_Return);
    EXPECT_EQ(Looked().calls, 1);
    EXPECT_EQ(table.GetValue(2, 0).AsString(), "из редактора");
    // Column 3 is the last, so after a successful edit Enter wraps to column 1 of the next row. A
    // declined edit and a double click both leave the focus on the cell.
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 2);

    Looked().answer = false;
    ASSERT_TRUE(grid->FocusCell(3, 2));
    QTest::keyClick(&Editor(), Qt::Key_Return);
    EXPECT_EQ(Looked().calls, 2);
    EXPECT_EQ(grid->Col(), 3);  // declined: nothing else happens
    EXPECT_EQ(table.GetValue(2, 1).AsString(), "y");

    Looked().answer = true;
    QTest::mouseDClick(&Editor(), Qt::LeftButton);
    EXPECT_EQ(Looked().calls, 3);
    EXPECT_EQ(table.GetValue(2, 1).AsString(), "из редактора");
    EXPECT_EQ(grid->Col(), 3);
    EXPECT_EQ(begins, ends);
}

TEST_F(DataGridsTestEdits, NullShowsTheCaptionInItsColours) {
    TKorvoOptions& options = KorvoOptions();
    // The options are shared by the whole program, so both colours are saved and put back before
    // the results are checked.
    const TColor oldBack = options.NullBackgroundColor;
    const TColor oldFont = options.NullFontColor;
    options.NullBackgroundColor = 0x00FF00;  // green
    options.NullFontColor = 0x0000FF;        // red
    // Record 1 is grid row 2. The focus is on row 1, so the in-place editor does not cover the
    // cell being measured.
    table.SetValue(0, 1, Variant::Null());
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->CellRect(1, 2);
    int back = 0;
    int ink = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = cell.left(); x < cell.right(); ++x) {
            if (image.pixelColor(x, y) == QColorOf(options.NullBackgroundColor)) ++back;
            if (image.pixelColor(x, y) == QColorOf(options.NullFontColor)) ++ink;
        }
    options.NullBackgroundColor = oldBack;
    options.NullFontColor = oldFont;
    // The background has to fill more than half of the cell. For the text one exact pixel is
    // enough, since the smoothed edges of letters are mixtures of both colours and do not match.
    EXPECT_GT(back, cell.width() * cell.height() / 2);
    EXPECT_GT(ink, 0);
}

TEST(DataGridsTest, ListMovesBetweenVisibleGridsAndClipboardKeys) {
    TMemDataTable first;
    TMemDataTable hidden;
    TMemDataTable last;
    for (TMemDataTable* table : {&first, &hidden, &last}) {
        AddColumn(*table, "А", kInPlace);
        AddColumn(*table, "Б", kInPlace);
        AddRow(*table, {Variant("1"), Variant("2")});
    }
    // Added after the rows, so the row of last has two cells for three columns and its third value
    // reads as Null.
    AddColumn(last, "Только чтение", kReadOnly);
    GridWindow window;
    TDataGridList list;
    std::vector<TDataGrid*> actives;
    list.OnActiveGridChange = [&actives](TDataGrid* grid) { actives.push_back(grid); };
    for (TMemDataTable* table : {&first, &hidden, &last}) {
        TDataGrid& grid = window.AddGrid();
        grid.SetTable(table);
        list.Add(grid);
    }
    TDataGrid& one = *list.Grid(0);
    TDataGrid& three = *list.Grid(2);
    // A child hidden explicitly stays hidden when its window is shown, so moving from the first
    // grid has to skip this one.
    list.Grid(1)->hide();
    window.Show();
    FocusGrid(one);
    EXPECT_EQ(list.ActiveGrid(), &one);
    ASSERT_TRUE(one.FocusCell(2, 1));
    // Column 2 of the single row is the grid's last cell, so Enter leaves the grid for the next
    // visible one and arrives at its first cell. The change is waited for, as the focus need not
    // have moved when keyClick returns.
    QTest::keyClick(one.InplaceEditor(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.ActiveGrid() == &three; }));
    EXPECT_EQ(three.Row(), 1);
    EXPECT_EQ(three.Col(), 1);
    EXPECT_TRUE(three.EditorMode());

    // Up on the first row goes back to the previous visible grid's last row.
    QTest::keyClick(three.InplaceEditor(), Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.ActiveGrid() == &one; }));
    EXPECT_EQ(one.Row(), one.RowCount() - 1);

    // The clipboard keys outside editor mode (a column not edited in place).
    FocusGrid(three);
    ASSERT_TRUE(three.FocusCell(3, 1));
    ASSERT_FALSE(three.EditorMode());
    QTest::keyClick(&three, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());  // Null copies as an empty text
    ASSERT_TRUE(three.FocusCell(1, 1));
    // With the editor open the line edit would handle Ctrl+C itself. Closing it first lets the
    // grid copy the whole cell.
    three.SetEditorMode(false);
    QTest::keyClick(&three, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1");
    QGuiApplication::clipboard()->setText(QStringLiteral("вставка"));
    // Pasting outside editor mode opens the editor with the clipboard's text in place of the old
    // one, fully selected and counted as a change not yet posted.
    QTest::keyClick(&three, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_TRUE(three.EditorMode());
    EXPECT_EQ(three.InplaceEditor()->text(), QStringLiteral("вставка"));
    EXPECT_EQ(three.InplaceEditor()->selectedText(), QStringLiteral("вставка"));
    EXPECT_EQ(three.EditText(), "вставка");
    EXPECT_TRUE(three.Modified());

    // Remove takes the grid out of the list without deleting it: it is still asked for its List(),
    // which is now null.
    list.Remove(three);
    EXPECT_EQ(three.List(), nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(actives.empty());
}

} // namespace
} // namespace korvo
