// The attribute grid view offscreen over an in-memory table: columns and
// their value types, display texts and styles, the layout keys, the changes a
// user's edits, inserts and deletions send, the own-echo rule and the queue of
// announced changes, keys, value editors, and the .xlsx export read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QTest>

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/SimpleHash.h"
#include "baseui/Application.h"
#include "editing/KorvoOptions.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/SemGridTesting.h"
#include "model/GisDatabases.h"
#include "platform/UIServices.h"
#include "platform/gdi/Canvas.h"
#include "render/ClipboardUtils.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Tests address these columns by position: 0 is ID, 1 NAME, 2 PHOTO, 3 NOTE and 4 COST. ID is the
// key that leads the rows of updates and deletions, so reordering the list breaks cell indices and
// expected messages alike.
const std::vector<TTestField> kRoadFields{{"ID", "Integer"}, {"NAME", "String"}, {"PHOTO", "Picture"},
                                          {"NOTE", "Memo"},   {"COST", "Currency"}};

// Shows the view and opens the cell's in-place editor as a double click does; the editor.
QLineEdit* OpenCellEditor(TTestGridView& view, const QModelIndex& cell) {
    // The view is sized and shown before the edit starts, because the tests then work with a real
    // editor widget laid out over the cell.
    view.resize(400, 200);
    view.show();
    QTableView* grid = view.GetGrid();
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // The editor is looked up first as the widget of the cell and only then as some line edit
    // inside the viewport. The result is null when no line edit opened, so callers assert on it
    // before typing.
    if (auto* edit = qobject_cast<QLineEdit*>(grid->indexWidget(cell))) return edit;
    return grid->viewport()->findChild<QLineEdit*>();
}

// Messages the code under test shows go to a recording prompter and are read from its Shown list.
// Each test gets a new fixture and so starts with an empty list, but within a test the list keeps
// growing: a test either clears it before a step or expects a running total.
class SemDataTableViewTest : public ::testing::Test {
protected:
    SemDataTableViewTest() { SetPrompter(prompter_); }
    // The prompter is registered globally, so it is unregistered here and does not carry over into
    // the next test.
    ~SemDataTableViewTest() override { SetPrompter(nullptr); }

    // The member initializer runs before the constructor's body, so SetPrompter receives a live
    // object although this member is declared below it.
    std::shared_ptr<TGridRecordingPrompter> prompter_ = std::make_shared<TGridRecordingPrompter>();
};

// Each field type becomes one column in the order given. The expected value type is checked twice,
// on the column and on the data controller, since both must agree for a cell to be read and edited
// correctly.
TEST_F(SemDataTableViewTest, ColumnsAreNamedInOrderAndTypedByFieldType) {
    const std::vector<std::pair<const char*, TGridValueType>> cases{
        {"Boolean", TGridValueType::Boolean},    {"Integer", TGridValueType::Integer},
        {"Float", TGridValueType::Float},        {"Currency", TGridValueType::Currency},
        {"DateTime", TGridValueType::DateTime},  {"Date", TGridValueType::DateTime},
        {"Time", TGridValueType::DateTime},      {"Int64", TGridValueType::LargeInt},
        {"String", TGridValueType::String},      {"FileName", TGridValueType::String},
        {"FolderName", TGridValueType::String},  {"Url", TGridValueType::String},
        {"MapObjectGlobalId", TGridValueType::String}, {"Memo", TGridValueType::String},
        {"RtfMemo", TGridValueType::String},     {"Binary", TGridValueType::Variant},
        {"Picture", TGridValueType::Variant},    {"OleDocument", TGridValueType::Variant},
        {"FileContent", TGridValueType::Variant},
    };
    std::vector<TTestField> fields;
    // A field is named after its type, so "Boolean" gives the field CBoolean. The caption takes
    // that name, while the column's own name is built from its index: F0, F1 and so on.
    for (const auto& [type, valueType] : cases) fields.push_back({std::string("C") + type, type});
    TTestGridView view(fields);
    ASSERT_EQ(view.ColumnCount(), static_cast<int>(cases.size()));
    for (int i = 0; i < view.ColumnCount(); ++i) {
        SCOPED_TRACE(cases[static_cast<size_t>(i)].first);
        EXPECT_EQ(view.Column(i)->Name, "F" + std::to_string(i));
        EXPECT_EQ(view.Column(i)->Caption, fields[static_cast<size_t>(i)].Name);
        EXPECT_EQ(view.Column(i)->ValueType, cases[static_cast<size_t>(i)].second);
        EXPECT_EQ(view.DataController().ColumnType(i), cases[static_cast<size_t>(i)].second);
    }
    const TSemFieldType unknown("Other", "Другое", zdtNone, {VclFieldType_Unknown}, 0, varEmpty);
    // A try block is used in place of EXPECT_THROW because the exact message is checked as well.
    // FAIL leaves the test at once if AddColumn returns normally.
    try {
        view.AddColumn("X", &unknown);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Invalid column type");
    }
    // The refused type must not leave a half-made column behind, so the count is the same as
    // before the call.
    EXPECT_EQ(view.ColumnCount(), static_cast<int>(cases.size()));
}

// A new column shows its whole caption, however long; a short one keeps the usual width.
TEST_F(SemDataTableViewTest, ANewColumnShowsItsWholeCaption) {
    // One caption is short enough for the default width and the other is not, so both branches of
    // the width choice are covered by a single view.
    TTestGridView view({{"ID", "Integer"}, {"Кадастровый номер участка", "String"}});
    QHeaderView& header = *view.GetGrid()->horizontalHeader();
    const QFontMetrics metrics(header.font());
    // The comparison is strict: a column exactly as wide as its text would have no room for the
    // header's margins.
    EXPECT_GT(view.ColumnWidth(*view.Column(1)), metrics.horizontalAdvance(QString::fromUtf8("Кадастровый номер участка")));
    EXPECT_EQ(view.ColumnWidth(*view.Column(0)), header.defaultSectionSize());
}

TEST_F(SemDataTableViewTest, CreateSettings) {
    TTestGridView view(kRoadFields);
    QTableView* grid = view.GetGrid();
    // The row header stays visible, and its sections are fixed so that the user cannot drag row
    // heights.
    EXPECT_FALSE(grid->verticalHeader()->isHidden());
    EXPECT_EQ(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_TRUE(grid->showGrid());
    EXPECT_TRUE(grid->styleSheet().contains(QColor(0xEE, 0xEC, 0xEA).name()));
    // With these two triggers off, moving to a cell or clicking a selected one does not open an
    // editor; a deliberate action is needed.
    EXPECT_FALSE(grid->editTriggers() & QAbstractItemView::SelectedClicked);
    EXPECT_FALSE(grid->editTriggers() & QAbstractItemView::CurrentChanged);
    EXPECT_EQ(view.DefaultSummaryFormat(), "0");
    // Large values are not edited in the cell; an emptied number is null.
    view.AddRecord({Variant(int32_t(1))});
    TSemDataController& data = view.DataController();
    EXPECT_FALSE(data.flags(data.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(data.flags(data.index(0, 1)) & Qt::ItemIsEditable);
    // Column 4 is COST, a number. An empty text typed there is a valid edit that clears the cell,
    // unlike the text tried next.
    view.EditCell(0, 4, QString());
    ASSERT_EQ(view.Sent.size(), 1u);
    // A sent update row holds the key first and the new value after it, so index 1 is the value
    // typed and index 0 the ID.
    EXPECT_TRUE(view.Sent[0].Rows[0][1].IsNull());
    // A text that is no number is refused and reported; the cell keeps its value.
    view.EditCell(0, 0, QString("abc"));
    EXPECT_EQ(view.GetCellValue(0, view.Column(0)).AsInteger(), 1);
    // One message in total also shows that clearing COST above raised none.
    EXPECT_EQ(prompter_->Shown.size(), 1u);
    // A refused text must end the edit completely. A controller left in an edit state would still
    // treat the record as being changed.
    EXPECT_EQ(data.EditState(), TDataEditState::None);
    EXPECT_EQ(view.EditRecord(), -1);
}

TEST_F(SemDataTableViewTest, DisplayTexts) {
    TTestGridView view({{"ID", "Integer"},
                        {"NAME", "String"},
                        {"PHOTO", "Picture"},
                        {"NOTE", "Memo"},
                        {"DOC", "OleDocument"},
                        {"FILE", "FileContent"},
                        {"RTF", "RtfMemo"}});
    view.UpdateBands();
    const std::string nullCaption = KorvoOptions().NullCaption;
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1, 2, 3});
    // This marker text stands in a cell whose large value exists but has not been fetched yet.
    const Variant notLoaded{std::string(NotLoadedValueText)};
    struct TCase {
        int Column;
        Variant Value;
        std::string Text;
    };
    // For large values the case of the caption carries meaning: "(Рисунок)" is a null cell,
    // "(РИСУНОК)" one that has data. Data not loaded yet counts as data, so the user sees that
    // there is something to open. Ordinary columns show their value or the null caption.
    const std::vector<TCase> cases{
        {2, Variant::Null(), "(Рисунок)"},  {2, bytes, "(РИСУНОК)"},      {2, notLoaded, "(РИСУНОК)"},
        {3, notLoaded, "(ТЕКСТ)"},          {3, Variant::Null(), "(Текст)"}, {4, Variant::Null(), "(Документ)"},
        {5, bytes, "(ФАЙЛ)"},               {6, notLoaded, "(ТЕКСТ)"},     {1, Variant::Null(), nullCaption},
        {1, Variant(std::string("Тверская")), "Тверская"},               {0, Variant(int32_t(42)), "42"},
        {0, Variant::Null(), nullCaption},
    };
    // One record serves all the cases, each of which overwrites its own cell before reading the
    // text back.
    const int record = view.AddRecord({});
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Text);
        view.SetCellValue(record, view.Column(item.Column), item.Value);
        EXPECT_EQ(view.GetCellDisplayText(record, view.Column(item.Column)), item.Text);
        const QModelIndex index = view.DataController().index(record, item.Column);
        // The grid paints from the model's display role, while other code asks the view for the
        // text. Both routes must give the same string.
        EXPECT_EQ(view.DataController().data(index, Qt::DisplayRole).toString().toStdString(), item.Text);
    }
    // The cases above compare with the option itself, so this line pins the wording they share.
    EXPECT_EQ(nullCaption, "<пусто>");
}

TEST_F(SemDataTableViewTest, NumbersAreTypedWithACommaOrAPointAndShownWithAComma) {
    TTestGridView view({{"ID", "Integer"}, {"LEN", "Float"}, {"COST", "Currency"}, {"BIG", "Int64"}});
    view.UpdateBands();
    view.AddRecord({Variant(int32_t(1))});
    struct TCase {
        int Column;
        const char* Typed;
        Variant Stored;
    };
    // Either separator is accepted, as are blanks around the number, a sign and an exponent:
    // "1,5E3" is stored as 1500. A raw currency unit is one ten-thousandth, so 99,95 is 99.95 *
    // 10000 = 999500.
    const TCase stored[] = {
        {1, "1234,5", Variant(1234.5)},           {1, " 1234.25 ", Variant(1234.25)},
        {1, "-0,125", Variant(-0.125)},           {1, "1,5E3", Variant(1500.0)},
        {2, "99,95", Variant(Currency::FromRaw(999500))}, {2, "10.5", Variant(Currency::FromRaw(105000))},
        {3, "1234567890123", Variant(int64_t(1234567890123))},
    };
    for (const TCase& c : stored) {
        SCOPED_TRACE(c.Typed);
        view.EditCell(0, c.Column, QString::fromUtf8(c.Typed));
        EXPECT_TRUE(VariantsEqual(view.GetCellValue(0, view.Column(c.Column)), c.Stored));
    }
    // None of the accepted forms may raise a message on the way.
    EXPECT_TRUE(prompter_->Shown.empty());
    // A fraction is shown with the decimal comma, as it is typed.
    view.EditCell(0, 1, QString("1234.5"));
    view.EditCell(0, 2, QString("7,25"));
    EXPECT_EQ(view.GetCellDisplayText(0, view.Column(1)), "1234,5");
    EXPECT_EQ(view.DataController().data(view.DataController().index(0, 1), Qt::DisplayRole).toString(), "1234,5");
    EXPECT_EQ(view.GetCellDisplayText(0, view.Column(2)), "7,25");
    // Texts that are no number of the column are refused with a Russian message.
    const std::pair<int, const char*> refused[] = {{1, "12,5 м"}, {1, "1.234,5"}, {0, "12,5"}, {0, "99999999999"}};
    for (const auto& [column, typed] : refused) {
        SCOPED_TRACE(typed);
        // The list is emptied for each text, so exactly one message has to belong to that text.
        prompter_->Shown.clear();
        // The model is called directly here, because its false result is part of what is checked.
        EXPECT_FALSE(view.DataController().setData(view.DataController().index(0, column), QString::fromUtf8(typed),
                                                   Qt::EditRole));
        ASSERT_EQ(prompter_->Shown.size(), 1u);
        // The message must quote the typed text in guillemets, so that the user recognises which
        // input was refused.
        EXPECT_NE(prompter_->Shown[0].find(std::string("«") + typed + "»"), std::string::npos) << prompter_->Shown[0];
        EXPECT_EQ(prompter_->Shown[0].find("Could not"), std::string::npos);
    }
    // Two of the refused texts were aimed at this cell, and it still holds the 1234.5 stored
    // earlier.
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsDouble(), 1234.5);
}

TEST_F(SemDataTableViewTest, TheNumberEditorKeepsATextThatIsNoNumberUntilItIsCorrected) {
    TTestGridView view({{"ID", "Integer"}, {"LEN", "Float"}});
    view.UpdateBands();
    view.AddRecord({Variant(int32_t(1)), Variant(0.123456789)});
    QTableView* grid = view.GetGrid();
    // The editor is opened for real here, since the test is about the widget staying open, which a
    // direct call to the model would not show.
    QLineEdit* edit = OpenCellEditor(view, view.DataController().index(0, 1));
    ASSERT_NE(edit, nullptr);
    // The editor holds every digit the cell holds, with the decimal comma.
    EXPECT_EQ(edit->text(), QString("0,123456789"));
    edit->setText(QString::fromUtf8("12,5 м"));
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_NE(prompter_->Shown[0].find("«12,5 м» — не число"), std::string::npos) << prompter_->Shown[0];
    // The same pointer is expected: the editor has to stay open with its text, not close and be
    // replaced by a new one holding the old value.
    ASSERT_EQ(grid->viewport()->findChild<QLineEdit*>(), edit);
    EXPECT_EQ(edit->text(), QString::fromUtf8("12,5 м"));
    // The cell keeps its full value while the wrong text is still standing in the editor.
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsDouble(), 0.123456789);
    edit->setText(QString("12,5"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The delegate commits on the next turn of the event loop.
    QApplication::processEvents();
    // Still one message, the one from the first attempt; the corrected text is accepted silently.
    EXPECT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsDouble(), 12.5);
    // A single change is sent although Return was pressed twice, so the refused attempt reached no
    // one.
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsDouble(), 12.5);
}

// Leaving the cell with a text that is no number: the editor, its text and
// the cell stay, and the refusal is reported once per attempt.
TEST_F(SemDataTableViewTest, TheNumberEditorKeepsItsCellWhenTheUserLeavesIt) {
    TTestGridView view({{"ID", "Integer"}, {"LEN", "Float"}});
    view.UpdateBands();
    view.AddRecord({Variant(int32_t(1)), Variant(2.5)});
    // The second row gives the user somewhere to go, by a click or by the Down key.
    view.AddRecord({Variant(int32_t(2)), Variant(3.5)});
    view.resize(400, 200);
    view.show();
    QTableView* grid = view.GetGrid();
    const QModelIndex cell = view.DataController().index(0, 1);
    struct TLeave {
        const char* Name;
        std::function<void()> Leave;
    };
    // Both ways of leaving are run through the same checks. The lambdas look up the cell rectangle
    // and the editor only when called, because the editor does not exist yet when this array is
    // built.
    const TLeave leaves[] = {
        {"a click into another cell",
         [&] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(view.DataController().index(1, 0)).center());
         }},
        {"the Down key", [&] { QTest::keyClick(grid->indexWidget(cell), Qt::Key_Down); }},
    };
    for (const TLeave& leave : leaves) {
        SCOPED_TRACE(leave.Name);
        prompter_->Shown.clear();
        // The cell is made current and opened anew in each pass, as the pass before ended by
        // closing its editor.
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto* edit = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8("12,5 м"));
        leave.Leave();
        QApplication::processEvents();
        ASSERT_EQ(prompter_->Shown.size(), 1u);
        EXPECT_NE(prompter_->Shown[0].find("«12,5 м» — не число"), std::string::npos) << prompter_->Shown[0];
        // The editor must survive the attempt to leave as the very same widget, with the current
        // cell held back on it as well. If the focus moved on, the typed text would belong to a
        // cell the user no longer sees as current.
        ASSERT_EQ(grid->indexWidget(cell), edit);
        EXPECT_EQ(edit->text(), QString::fromUtf8("12,5 м"));
        EXPECT_EQ(grid->currentIndex(), cell);
        EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsDouble(), 2.5);
        // Corrected, the cell may be left.
        edit->setText(QString("7,25"));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsDouble(), 7.25);
        // No widget on the cell means that the corrected value has closed the editor, and the cell
        // is free to be left.
        EXPECT_EQ(grid->indexWidget(cell), nullptr);
        // The first value is put back so that the next pass starts from 2.5, which its check of
        // the unchanged cell relies on.
        view.SetCellValue(0, view.Column(1), Variant(2.5));
    }
    // The list was cleared at the start of the last pass, so one entry means that correcting the
    // text there added no second message.
    EXPECT_EQ(prompter_->Shown.size(), 1u);
}

TEST_F(SemDataTableViewTest, StylesAlternateByVisibleBand) {
    // The third member of a test field is its band, so each of the four columns stands alone in a
    // band and hiding a column hides its band.
    TTestGridView view({{"A", "Integer", 0}, {"B", "Integer", 1}, {"C", "Integer", 2}, {"D", "Integer", 3}});
    view.SetColumnVisible(*view.Column(1), false); // band 1 hidden
    // Band visibility and styles are worked out from the columns here, so this call has to follow
    // the hiding of the column.
    view.UpdateBands();
    EXPECT_TRUE(view.Band(0).Visible);
    EXPECT_FALSE(view.Band(1).Visible);
    const TColor nullFont = KorvoOptions().NullFontColor;
    // Band 0 scheme 0, hidden band 1 and band 2 scheme 1, band 3 scheme 0.
    EXPECT_EQ(view.BandStyles(0)[1].TextColor, nullFont);
    EXPECT_EQ(view.BandStyles(0)[4].TextColor, nullFont);
    EXPECT_EQ(view.BandStyles(1)[1].TextColor, 0xF0CAA6u);
    EXPECT_EQ(view.BandStyles(2)[1].TextColor, 0xF0CAA6u);
    EXPECT_EQ(view.BandStyles(3)[1].TextColor, nullFont);
    for (int band = 0; band < 4; ++band)
        for (size_t i : {0u, 2u, 3u, 5u}) {
            // The remaining styles are the same in all bands and come straight from the shared
            // table.
            EXPECT_EQ(view.BandStyles(band)[i].TextColor, SemDataStyleScheme[i].TextColor);
            EXPECT_EQ(view.BandStyles(band)[i].Color, SemDataStyleScheme[i].Color);
        }
    // These values are pinned as numbers because the loop above compares the styles only with the
    // table itself.
    EXPECT_EQ(SemDataStyleScheme[0].Color, 0xFFF8F8u);
    EXPECT_EQ(SemDataStyleScheme[4].Color, 0xE0FFFFu);
    EXPECT_EQ(SemDataStyleScheme[3].Color, 0xDCF5F5u);
    EXPECT_EQ(SemDataStyleScheme[2].TextColor, 0x353535u);
    EXPECT_FALSE(view.BandHeader()->parentWidget()->isHidden());

    // A null cell takes kind 1, a value kind 2, a blank cell kind 0.
    const int record = view.AddRecord({Variant::Null(), Variant(int32_t(1)), Variant(int32_t(2))});
    // Column C holds the value 2 but is marked blank, and the blank mark has to win over the value
    // when the style is chosen.
    view.BlankCells.push_back({record, 2});
    EXPECT_EQ(view.GetContentStyleOf(record, view.Column(0)).TextColor, nullFont);
    EXPECT_EQ(view.GetContentStyleOf(record, view.Column(0)).Color, clWindow);
    EXPECT_EQ(view.GetContentStyleOf(record, view.Column(2)).Color, 0xFFF8F8u);
    EXPECT_EQ(view.GetContentStyleOf(record, view.Column(3)).TextColor, nullFont);
    const QModelIndex index = view.DataController().index(record, 2);
    // A TColor holds its bytes as blue, green, red, while QColor takes red first. So 0xFFF8F8
    // becomes red F8, green F8, blue FF.
    EXPECT_EQ(view.DataController().data(index, Qt::BackgroundRole).value<QColor>(), QColor(0xF8, 0xF8, 0xFF));

    // One visible band: no band header.
    TTestGridView single({{"A", "Integer", 0}, {"B", "Integer", 1}});
    single.SetColumnVisible(*single.Column(1), false);
    single.UpdateBands();
    // The header belongs to a container widget, and it is the container that is hidden or shown.
    EXPECT_TRUE(single.BandHeader()->parentWidget()->isHidden());
}

TEST_F(SemDataTableViewTest, LayoutKeysAndUnstoredPositionsFirst) {
    TMapPrefs prefs;
    const std::string id = "000000000010";
    // The helper returns a reference made by operator[], so it serves for writing and reading.
    // Reading an absent key creates it as an empty string, which is why the mere presence of a key
    // is tested further down with count.
    const auto at = [&](const std::string& name) -> std::string& { return prefs.Values[{psUser, id, name}]; };
    at("B/Pos") = "0";
    at("A/Pos") = "1";
    at("A/Width") = "155";
    // C has no stored position: it goes first.
    TTestGridView view({{"A", "Integer"}, {"B", "String"}, {"C", "Float"}});
    // The preferences are set before UpdateBands, so the stored layout can take effect when the
    // columns are arranged.
    view.SetPrefs(&prefs);
    view.UpdateBands();
    // Stored positions give only the order of the columns that have one. B was stored as 0 and A
    // as 1; with C put in front they move to 1 and 2.
    EXPECT_EQ(view.ColumnPosition(*view.Column(2)), 0);
    EXPECT_EQ(view.ColumnPosition(*view.Column(1)), 1);
    EXPECT_EQ(view.ColumnPosition(*view.Column(0)), 2);
    EXPECT_EQ(view.ColumnWidth(*view.Column(0)), 155);
    const QHeaderView* header = view.GetGrid()->horizontalHeader();
    // The header must agree with the view's own account: visual place 0 shows logical column 2,
    // which is C, and visual place 2 shows column 0, which is A.
    EXPECT_EQ(header->logicalIndex(0), 2);
    EXPECT_EQ(header->logicalIndex(2), 0);
    // Saved back: every column's width and position inside its band, the band's keys.
    EXPECT_EQ(at("C/Pos"), "0");
    EXPECT_EQ(at("B/Pos"), "1");
    EXPECT_EQ(at("A/Pos"), "2");
    EXPECT_EQ(at("A/Width"), "155");
    EXPECT_EQ(at("BandPos"), "0");
    // Only the presence of the width is checked, not its size.
    EXPECT_TRUE(prefs.Values.count({psUser, id, std::string("BandWidth")}));

    // A resize by the user is saved at once; nothing is saved while the database is not active.
    view.GetGrid()->horizontalHeader()->resizeSection(1, 77);
    EXPECT_EQ(at("B/Width"), "77");
    view.Storable = false;
    view.GetGrid()->horizontalHeader()->resizeSection(1, 99);
    // The width on screen did change to 99, while the stored value stays at the last one written
    // when storing was allowed.
    EXPECT_EQ(at("B/Width"), "77");
}

TEST_F(SemDataTableViewTest, BandPositionsAreRestored) {
    TMapPrefs prefs;
    // Each band keeps its layout under the identifier of its own table: the one ending in 10 for
    // band 0, in 11 for band 1. The stored positions swap the two.
    prefs.Values[{psUser, "000000000010", "BandPos"}] = "1";
    prefs.Values[{psUser, "000000000011", "BandPos"}] = "0";
    TTestGridView view({{"A", "Integer", 0}, {"B", "Integer", 1}});
    view.SetPrefs(&prefs);
    view.UpdateBands();
    EXPECT_EQ(view.Band(0).Position, 1);
    EXPECT_EQ(view.Band(1).Position, 0);
    // The first place on screen belongs to column 1, so the columns moved together with their
    // bands.
    EXPECT_EQ(view.GetGrid()->horizontalHeader()->logicalIndex(0), 1);
}

// ---- sent changes

TEST_F(SemDataTableViewTest, EditedKeySendsOldKeyAndNewValue) {
    TTestGridView view(kRoadFields);
    const int record = view.AddRecord({Variant(int32_t(7)), Variant(std::string("Лесная"))});
    // The edited field is the key itself, the case where the old and the new key both have to be
    // sent.
    view.EditCell(record, 0, 8);
    ASSERT_EQ(view.Sent.size(), 1u);
    const TDbTableChange& change = view.Sent[0];
    EXPECT_EQ(change.Kind, DbTableChangeUpdate);
    EXPECT_EQ(change.SemTableID, "000000000010");
    EXPECT_EQ(change.TableName, "ROADS");
    // The first KeyCount names are the key that finds the row, and the names after them are the
    // fields to write. Changing the key therefore lists ID twice: the row 7, 8 reads as "where ID
    // is 7, set ID to 8".
    EXPECT_EQ(change.FieldNames, (TStringDynArray{"ID", "ID"}));
    EXPECT_EQ(change.KeyCount, 1);
    ASSERT_EQ(change.Rows.size(), 1u);
    EXPECT_EQ(change.Rows[0][0].AsInteger(), 7);
    EXPECT_EQ(change.Rows[0][1].AsInteger(), 8);
    // What the user replaced goes along, to be checked by the server.
    EXPECT_EQ(change.SeenValues, (TVariantTable{{Variant(int32_t(7))}}));
    EXPECT_EQ(view.GetCellValue(record, view.Column(0)).AsInteger(), 8);
    // With no record and no item being edited, the view is ready for the next change.
    EXPECT_EQ(view.EditRecord(), -1);
    EXPECT_EQ(view.EditItem(), nullptr);

    view.EditCell(record, 1, QString::fromUtf8("Полевая"));
    ASSERT_EQ(view.Sent.size(), 2u);
    EXPECT_EQ(view.Sent[1].FieldNames, (TStringDynArray{"ID", "NAME"}));
    // The second edit finds its row by 8, the key as changed by the first edit. With the old 7 it
    // would address a row that no longer exists.
    EXPECT_EQ(view.Sent[1].Rows[0][0].AsInteger(), 8);
    EXPECT_EQ(view.Sent[1].Rows[0][1].AsString(), "Полевая");
    EXPECT_EQ(view.Sent[1].SeenValues, (TVariantTable{{Variant(std::string("Лесная"))}}));
}

// The server refused the edit: the value it holds now goes into the cell and
// the refusal's text (what was typed included) is shown.
TEST_F(SemDataTableViewTest, ARefusedEditShowsTheStoredValue) {
    class TRefusingView final : public TTestGridView {
    public:
        using TTestGridView::TTestGridView;
        void SendChanges(const TDbTableChangeArray& changes) override {
            // The refusal is built as a server would report it: the field, the value stored now
            // and the value that was typed. The typed value stands at index 1 of the row, after
            // the single key.
            TSemWriteRefusal refusal;
            refusal.FieldName = "NAME";
            refusal.Stored = Variant(std::string("Иванов"));
            refusal.Typed = changes.at(0).Rows.at(0).at(1);
            throw ESemWriteConflict("отказано", {refusal});
        }
    };
    TRefusingView view(kRoadFields);
    const int record = view.AddRecord({Variant(int32_t(1)), Variant::Null()});
    view.EditCell(record, 1, QString::fromUtf8("Сидоров"));
    // The cell takes neither the typed text nor the null it held before, but the value from the
    // refusal, so the user sees what is really stored.
    EXPECT_EQ(view.GetCellValue(record, view.Column(1)).AsString(), "Иванов");
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "отказано");
    EXPECT_EQ(view.EditItem(), nullptr);
    // The lock counter has to return to zero even though sending threw; if it did not, later
    // changes would be treated as made under a lock.
    EXPECT_EQ(view.UpdateLock(), 0);
}

TEST_F(SemDataTableViewTest, NewRecordSendsItsNonNullCells) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1))});
    TSemDataController& data = view.DataController();
    // Insert opens a new record that is not sent yet; its cells are filled first and the last edit
    // posts the whole record.
    const int record = data.Insert();
    view.SetCellValue(record, view.Column(0), Variant(int32_t(2)));
    // A null set on purpose is left out of the insert just as an untouched cell is, so PHOTO does
    // not appear among the sent fields.
    view.SetCellValue(record, view.Column(2), Variant::Null());
    view.EditCell(record, 4, 12.5);
    ASSERT_EQ(view.Sent.size(), 1u);
    const TDbTableChange& change = view.Sent[0];
    EXPECT_EQ(change.Kind, DbTableChangeInsert);
    // An insert looks for no existing row, so no leading columns act as a key and ID travels as a
    // plain value.
    EXPECT_EQ(change.KeyCount, 0);
    EXPECT_EQ(change.FieldNames, (TStringDynArray{"ID", "COST"}));
    ASSERT_EQ(change.Rows.size(), 1u);
    EXPECT_EQ(change.Rows[0][0].AsInteger(), 2);
    // 12.5 in raw currency units is 12.5 * 10000 = 125000; the double typed in has become currency
    // by the time it is sent.
    EXPECT_EQ(change.Rows[0][1].AsCurrency(), Currency::FromRaw(125000));
    EXPECT_FALSE(view.Inserting());
    EXPECT_EQ(data.EditState(), TDataEditState::None);
}

TEST_F(SemDataTableViewTest, DeletionSendsItsKeysAndNothingUnderUpdateLock) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1))});
    view.AddRecord({Variant(int32_t(2))});
    view.AddRecord({Variant(int32_t(3))});
    // Records count from zero, so record 1 is the row with key 2.
    view.DataController().DeleteRecord(1);
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Kind, DbTableChangeDelete);
    EXPECT_EQ(view.Sent[0].FieldNames, (TStringDynArray{"ID"}));
    EXPECT_EQ(view.Sent[0].KeyCount, 1);
    EXPECT_EQ(view.Sent[0].Rows[0][0].AsInteger(), 2);
    // Both ends of the range are included: 0 to 1 removes the two rows left. The count of sent
    // changes stays at one, since rows removed this way are not reported as deletions by the user.
    view.DeleteRecordRange(0, 1);
    EXPECT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.DataController().RecordCount(), 0);
}

TEST_F(SemDataTableViewTest, EditOfNoTableIsUndoneAndReported) {
    TTestGridView view(kRoadFields);
    const int record = view.AddRecord({Variant(int32_t(1)), Variant(std::string("Старая"))});
    // Without a table identifier the band has no table to send a change to.
    view.TableIDs[0].clear();
    view.EditCell(record, 1, QString::fromUtf8("Новая"));
    EXPECT_TRUE(view.Sent.empty());
    EXPECT_EQ(view.GetCellValue(record, view.Column(1)).AsString(), "Старая");
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    // The user gets a message as well as the old value, so the text does not vanish from the cell
    // without a reason given.
    EXPECT_EQ(prompter_->Shown[0], SemDataNotSentText);
    EXPECT_EQ(view.EditItem(), nullptr);

    // A new record of no table goes again.
    const int inserted = view.DataController().Insert();
    view.EditCell(inserted, 0, 5);
    // The record count is back to the single old row: an insert that cannot be sent leaves no row
    // behind.
    EXPECT_EQ(view.DataController().RecordCount(), 1);
    EXPECT_EQ(prompter_->Shown.size(), 2u);

    // A failed send puts the old value back as well; the error passes on
    // naming the field and what was typed.
    view.TableIDs[0] = "000000000010";
    // The table is known again and only the sending fails, so this reaches the other way of
    // undoing an edit.
    view.FailSend = true;
    view.EditCell(record, 1, QString::fromUtf8("Третья"));
    EXPECT_EQ(view.GetCellValue(record, view.Column(1)).AsString(), "Старая");
    ASSERT_EQ(prompter_->Shown.size(), 3u);
    // The message joins three parts: the field's name, the text of the error and the typed value,
    // which the user could not get back from the restored cell.
    EXPECT_EQ(prompter_->Shown[2], "Значение поля «NAME» не сохранено: send failed Вы ввели: «Третья».");
    EXPECT_EQ(view.UpdateLock(), 0);
}

// ---- announced changes

TDbTableChangeArray NameUpdate(int32_t key, const char* name) {
    TDbTableChange change;
    // The value fields are passed before the key fields here, but a row is filled key first. That
    // is the same layout the view uses for the changes it sends.
    change.InitUpdate("000000000010", "ROADS", 0, {"NAME"}, {"ID"});
    change.AddRow({Variant(key), Variant(std::string(name))});
    return {change};
}

TEST_F(SemDataTableViewTest, OwnEchoIsSkippedOnlyWhenNothingCameBetween) {
    struct TCase {
        bool Remote;
        bool OwnSender;
        bool OtherBetween;
        bool Applied;
    };
    // Only the first case is skipped: a local notification, from this view, with nothing in
    // between. Changing any one of the three conditions makes the view apply it.
    const std::vector<TCase> cases{
        {false, true, false, false}, {true, true, false, true},  {false, false, false, true},
        {false, true, true, true},   {true, false, false, true}, {true, true, true, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << item.Remote << item.OwnSender << item.OtherBetween);
        TTestGridView view(kRoadFields);
        const int record = view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
        // The edit has already put "b" into the cell, which is why hearing of it again brings
        // nothing new.
        view.EditCell(record, 1, QString("b"));
        // The sender's number is compared as 32 bits, so it is narrowed here; adding one gives a
        // number that is not this view's.
        const auto own = static_cast<int32_t>(view.Sender());
        // Another user's "c" arrives after the view wrote "b". The echo of "b" then comes later
        // still and is the final value, so skipping it would leave "c" in the cell.
        if (item.OtherBetween) view.HandleTableNotification(true, 5, NameUpdate(1, "c"), own + 1, "ROADS", "000000000010");
        // The count is taken after the change in between, so the difference below belongs to the
        // echo alone.
        const int before = view.Updates;
        view.HandleTableNotification(item.Remote, 5, NameUpdate(1, "b"), item.OwnSender ? own : own + 1, "ROADS",
                                     "000000000010");
        EXPECT_EQ(view.Updates - before, item.Applied ? 1 : 0);
        EXPECT_TRUE(view.PendingChanges().empty());
        // Only queued notifications count.
        EXPECT_EQ(view.NotifyCount(), (item.OtherBetween ? 1 : 0) + (item.Applied ? 1 : 0));
    }
}

// An open editor the user has not typed into follows a change announced for
// its cell (he sees it); once he typed, it keeps his text, and his write
// carries the value he saw, for the server to refuse.
TEST_F(SemDataTableViewTest, AnEditorTypedIntoKeepsItsTextAndTheValueSeen) {
    TTestGridView view(kRoadFields);
    view.UpdateBands();
    view.AddRecord({Variant(int32_t(1)), Variant::Null()});
    QLineEdit* edit = OpenCellEditor(view, view.DataController().index(0, 1));
    ASSERT_NE(edit, nullptr);
    view.HandleTableNotification(true, 5, NameUpdate(1, "Иванов"), 12345, "ROADS", "000000000010");
    // Nothing is typed yet, so the editor takes the new value, and from now on this is the value
    // the user has seen.
    EXPECT_EQ(edit->text().toStdString(), "Иванов");

    for (const QChar ch : QString::fromUtf8("Сидоров")) {
        // The letters are Cyrillic, so each event carries its character as text with key code 0;
        // the line edit inserts that text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
    // The text is read back from the editor, since it already held a name and the test does not
    // rely on how the typed letters combine with it.
    const std::string typed = edit->text().toStdString();
    view.HandleTableNotification(true, 5, NameUpdate(1, "Петров"), 12345, "ROADS", "000000000010");
    EXPECT_EQ(edit->text().toStdString(), typed);
    // The model moves on to the new value under the open editor; only the widget keeps the user's
    // text.
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsString(), "Петров");
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsString(), typed);
    // The value seen is the one the editor showed before typing began, not the null of the start
    // and not the value announced later. Sending the latest value would hide from the server that
    // someone else changed the field.
    EXPECT_EQ(view.Sent[0].SeenValues, (TVariantTable{{Variant(std::string("Иванов"))}}));
}

// A row above the open editor goes while the user types (another user deleted
// it), then his cell changes: the editor moved up with its row, and his write
// still carries the value he saw, not the one stored under his editor since.
TEST_F(SemDataTableViewTest, TheValueSeenFollowsTheEditorsRowWhenRowsAboveGo) {
    TTestGridView view(kRoadFields);
    view.UpdateBands();
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
    view.AddRecord({Variant(int32_t(2)), Variant(std::string("Иванов"))});
    // The second row is opened, so a deletion of the first one shifts it.
    QLineEdit* edit = OpenCellEditor(view, view.DataController().index(1, 1));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "x");
    const std::string typed = edit->text().toStdString();

    TDbTableChange erase;
    erase.InitDelete("000000000010", "ROADS", 0, {"ID"});
    erase.AddRow({Variant(int32_t(1))});
    view.HandleTableNotification(true, 5, {erase}, 12345, "ROADS", "000000000010");
    ASSERT_EQ(view.DataController().RecordCount(), 1);
    // The user's row has moved from index 1 to index 0 by now. The change finds it by key 2, and
    // the remembered value has to have moved along with the editor.
    view.HandleTableNotification(true, 5, NameUpdate(2, "Петров"), 12345, "ROADS", "000000000010");
    EXPECT_EQ(edit->text().toStdString(), typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsString(), typed);
    // If the remembered value were tied to the old row number, it would be lost or replaced here
    // by the one announced last.
    EXPECT_EQ(view.Sent[0].SeenValues, (TVariantTable{{Variant(std::string("Иванов"))}}));
}

TEST_F(SemDataTableViewTest, ChangeDuringEditWaitsForThePost) {
    TTestGridView view(kRoadFields);
    const int record = view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
    view.AddRecord({Variant(int32_t(2)), Variant(std::string("x"))});
    TSemDataController& data = view.DataController();
    // The edit is driven step by step, without the helper that also posts, so that a notification
    // can arrive while the record is still open.
    data.Edit(record);
    view.EditValueChanged(record, 1);
    view.SetCellValue(record, view.Column(1), Variant(std::string("b")));
    view.HandleTableNotification(true, 5, NameUpdate(2, "y"), 12345, "ROADS", "000000000010");
    // The change is kept in the queue although it concerns another row, because an edit is in
    // progress on the view.
    EXPECT_EQ(view.PendingChanges().size(), 1u);
    EXPECT_EQ(view.Updates, 0);
    // Posting sends the user's own change and then applies the waiting one. One change sent in
    // total shows that the applied row was not sent back.
    data.Post();
    EXPECT_TRUE(view.PendingChanges().empty());
    EXPECT_EQ(view.Updates, 1);
    EXPECT_EQ(view.GetCellValue(1, view.Column(1)).AsString(), "y");
    EXPECT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.RefreshCount(), 0);
    EXPECT_EQ(view.UpdateLock(), 0);
}

TEST_F(SemDataTableViewTest, OtherKindsAndOtherTables) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1))});
    // The identifier belongs to no band of this view, so the notification is dropped before it is
    // counted.
    view.HandleTableNotification(true, 5, NameUpdate(1, "z"), 1, "OTHER", "0000000000FF");
    EXPECT_EQ(view.NotifyCount(), 0);
    // Kind 4 carries no rows and makes the view reload; kind 3, tried next, leaves it untouched
    // even with rows attached. Kind 5 is the one that brings changes to apply.
    view.HandleTableNotification(true, 4, {}, 1, "ROADS", "000000000010");
    EXPECT_EQ(view.Reloads, 1);
    view.HandleTableNotification(true, 3, NameUpdate(1, "z"), 1, "ROADS", "000000000010");
    EXPECT_EQ(view.NotifyCount(), 0);

    TDbTableChange insert;
    insert.InitInsert("000000000010", "ROADS", 0, {"ID", "NAME"});
    insert.AddRow({Variant(int32_t(9)), Variant(std::string("n"))});
    TDbTableChange erase;
    erase.InitDelete("000000000010", "ROADS", 0, {"ID"});
    erase.AddRow({Variant(int32_t(1))});
    // Two changes in one notification are both applied: key 9 comes in, key 1 goes, and the one
    // row left stands at index 0.
    view.HandleTableNotification(true, 5, {insert, erase}, 1, "ROADS", "000000000010");
    EXPECT_EQ(view.Inserts, 1);
    EXPECT_EQ(view.Deletes, 1);
    ASSERT_EQ(view.DataController().RecordCount(), 1);
    EXPECT_EQ(view.GetCellValue(0, view.Column(0)).AsInteger(), 9);
    EXPECT_TRUE(view.Sent.empty()); // applied rows send nothing
}

TEST_F(SemDataTableViewTest, FailedApplyLeavesCountersBalancedAndQueueEmpty) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1))});
    view.FailApply = true;
    EXPECT_THROW(view.HandleTableNotification(true, 5, NameUpdate(1, "q"), 1, "ROADS", "000000000010"),
                 std::runtime_error);
    // An exception in the middle of applying must still release the lock, the refresh counter and
    // the controller's full update, or the grid would stay frozen for later changes.
    EXPECT_EQ(view.UpdateLock(), 0);
    EXPECT_EQ(view.RefreshCount(), 0);
    EXPECT_FALSE(view.DataController().InFullUpdate());
    // The failing change is dropped from the queue, so it does not block or repeat before the next
    // one.
    EXPECT_TRUE(view.PendingChanges().empty());
    view.FailApply = false;
    view.HandleTableNotification(true, 5, NameUpdate(1, "q"), 1, "ROADS", "000000000010");
    EXPECT_EQ(view.Updates, 1);
}

TEST_F(SemDataTableViewTest, NotificationsOfTheDatabaseReachTheView) {
    // Locals are destroyed in reverse order, so the configuration folder outlives the database,
    // and the database outlives the view that listens to it.
    TProgConfigFolder config;
    TGisDatabase database;
    TTestGridView view(kRoadFields, &database);
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
    // The change is announced through the database's list and not handed to the view, so the test
    // fails if the view did not subscribe.
    database.DbClient().DbTableNotifyList.Notify(true, 5, NameUpdate(1, "b"), 77, "ROADS", "000000000010");
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsString(), "b");
}

TEST_F(SemDataTableViewTest, ChangeEventsCoalesce) {
    TTestGridView view(kRoadFields);
    int fired = 0;
    view.OnChange = [&](TSemDataTableView&) { ++fired; };
    // Two requests are made before the message loop runs. The event is delivered by the loop, and
    // the requests waiting for it merge into one call.
    view.PostChangeEvent();
    view.PostChangeEvent();
    Application().ProcessMessages();
    EXPECT_EQ(fired, 1);
}

// ---- keys and value editors

TEST_F(SemDataTableViewTest, ShiftInsertShowsTheClipboardText) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1))});
    view.SetFocusedCell(0, view.Column(1));
    WinClipboard().SetText("из буфера");
    QTest::keyClick(view.GetGrid(), Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "из буфера");
    // Insert alone could add a record; with Shift held it must not, so the row count is checked
    // along with the message.
    EXPECT_EQ(view.DataController().RecordCount(), 1);
    EXPECT_TRUE(view.Sent.empty());
}

TEST_F(SemDataTableViewTest, EnterOpensTheValueEditorOnTheFetchedValue) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(3)), Variant(std::string("a")), Variant::Null(),
                    Variant(std::string(NotLoadedValueText))});
    view.SetFocusedCell(0, view.Column(3));
    std::string shown;
    // The step is arranged before the key press, because the window runs modally and the press
    // returns only after it is closed.
    WhenFormModal<TTextForm>([&](TTextForm& form) {
        shown = form.Memo->toPlainText().toStdString();
        form.Memo->setPlainText(QString::fromUtf8("новый текст"));
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    QTest::keyClick(view.GetGrid(), Qt::Key_Return);
    // The cell held only the marker, so the value is fetched before the window opens. Editing the
    // marker itself would store it as the user's text.
    EXPECT_EQ(view.Fetches, 1);
    EXPECT_EQ(shown, "stored text");
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].FieldNames, (TStringDynArray{"ID", "NOTE"}));
    EXPECT_EQ(view.Sent[0].Rows[0][0].AsInteger(), 3);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsString(), "новый текст");
    // The cell now holds the text, yet a memo column goes on showing its fixed caption.
    EXPECT_EQ(view.GetCellDisplayText(0, view.Column(3)), "(ТЕКСТ)");

    // A column without an editor leaves the key and the double click to the grid.
    EXPECT_FALSE(view.EditCellInEditor(0, view.Column(1)));
    EXPECT_FALSE(view.CellDblClick(0, 1));
}

// The row under an open editor goes (another user deleted it): the editor
// goes with it, and the user is told what he had typed there; an editor
// nobody typed into goes without a word.
TEST_F(SemDataTableViewTest, ARowRemovedUnderTheEditorTellsWhatWasTyped) {
    TTestGridView view(kRoadFields);
    view.UpdateBands();
    for (int32_t key = 1; key <= 2; ++key)
        view.AddRecord({Variant(key), Variant(std::string("n"))});
    const auto erase = [&view](int32_t key) {
        TDbTableChange change;
        change.InitDelete("000000000010", "ROADS", 0, {"ID"});
        change.AddRow({Variant(key)});
        view.HandleTableNotification(true, 5, {change}, 12345, "ROADS", "000000000010");
        // The event loop is run so that what the removal leaves for later, such as deleting the
        // editor, is finished before the checks.
        QApplication::processEvents();
    };
    ASSERT_NE(OpenCellEditor(view, view.DataController().index(1, 1)), nullptr);
    // The user only opened this editor, so there is no text to lose and no reason for a message.
    erase(2);
    EXPECT_TRUE(prompter_->Shown.empty());

    // A guarded pointer is used since the editor is deleted together with its row, and a plain one
    // would be left dangling.
    QPointer<QLineEdit> edit = OpenCellEditor(view, view.DataController().index(0, 1));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "x");
    const std::string typed = edit->text().toStdString();
    erase(1);
    EXPECT_EQ(view.DataController().RecordCount(), 0);
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    // The message has to name the field and quote the text, as the row that could have shown
    // either is gone.
    EXPECT_NE(prompter_->Shown[0].find("Значение поля «NAME» не сохранено"), std::string::npos)
        << prompter_->Shown[0];
    EXPECT_NE(prompter_->Shown[0].find("Вы ввели: «" + typed + "»"), std::string::npos)
        << prompter_->Shown[0];
    EXPECT_TRUE(view.Sent.empty());
}

// Rows go while the value editor window is open (another user deleted them):
// the value typed there goes into its own row, with what was seen of it;
// when its row itself went, nothing is written and the message keeps the text.
TEST_F(SemDataTableViewTest, TheValueEditorsTextGoesIntoItsOwnRowWhenRowsGoMeanwhile) {
    TTestGridView view(kRoadFields);
    for (int32_t key = 1; key <= 3; ++key)
        view.AddRecord({Variant(key), Variant(std::string("n")), Variant::Null(),
                        Variant("note " + std::to_string(key))});
    const auto erase = [&view](int32_t key) {
        TDbTableChange change;
        change.InitDelete("000000000010", "ROADS", 0, {"ID"});
        change.AddRow({Variant(key)});
        view.HandleTableNotification(true, 5, {change}, 12345, "ROADS", "000000000010");
    };
    const auto typeWhileErased = [&](int32_t key, const char* text) {
        // The inner lambda runs later, when the window is open, so it copies the key, the text and
        // the erase helper, which are locals of this call. The returned step is kept by the caller
        // while the window is driven.
        return WhenFormModal<TTextForm>([erase, key, text](TTextForm& form) {
            erase(key);
            form.Memo->setPlainText(QString::fromUtf8(text));
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        });
    };

    // The row of key 2 is edited; key 1 goes meanwhile.
    {
        const auto step = typeWhileErased(1, "правка");
        // Record 1 is the row with key 2. When key 1 is erased it becomes record 0, so writing by
        // the remembered record number would hit the row with key 3.
        EXPECT_TRUE(view.CellDblClick(1, 3));
    }
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Rows[0][0].AsInteger(), 2);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsString(), "правка");
    // What was seen is the text of the edited row, not of the row that now stands at the old
    // number.
    EXPECT_EQ(view.Sent[0].SeenValues, (TVariantTable{{Variant(std::string("note 2"))}}));
    EXPECT_EQ(view.GetCellValue(0, view.Column(3)).AsString(), "правка");
    // The neighbour that moved into record 1 keeps its own note.
    EXPECT_EQ(view.GetCellValue(1, view.Column(3)).AsString(), "note 3");

    // The row of key 3 is edited, and goes itself.
    std::string refusal;
    {
        const auto step = typeWhileErased(3, "пропадёт");
        try {
            // Record 1 is now the row with key 3. The call is expected to end in an exception,
            // whose text holds what was typed.
            view.CellDblClick(1, 3);
        } catch (const Exception& error) {
            refusal = error.what();
        }
    }
    // The count is unchanged from the first half, so no write was tried for the vanished row.
    EXPECT_EQ(view.Sent.size(), 1u);
    ASSERT_EQ(view.DataController().RecordCount(), 1);
    // The surviving row must not receive the text meant for the other one.
    EXPECT_EQ(view.GetCellValue(0, view.Column(3)).AsString(), "правка");
    EXPECT_EQ(view.EditItem(), nullptr);
    EXPECT_NE(refusal.find("в таблице больше нет. Вы ввели: «пропадёт»"), std::string::npos) << refusal;
}

// The server refuses what was typed in the value editor window: the refusal
// is told, and the window opens again on the typed text; OK there stores it
// over the value stored meanwhile, unchanged as it is.
TEST_F(SemDataTableViewTest, ARefusedValueEditorOpensAgainOnTheTypedText) {
    class TRefusingOnceView final : public TTestGridView {
    public:
        using TTestGridView::TTestGridView;
        void SendChanges(const TDbTableChangeArray& changes) override {
            // Only the first write is refused. Later ones go to the base class, which records
            // them, so Sent counts just the accepted write.
            if (refused_) return TTestGridView::SendChanges(changes);
            refused_ = true;
            TSemWriteRefusal refusal;
            refusal.FieldName = "NOTE";
            refusal.Stored = Variant(std::string("заметка Иванова"));
            refusal.Typed = changes.at(0).Rows.at(0).at(1);
            throw ESemWriteConflict("Значение поля «NOTE» не сохранено", {refusal});
        }

    private:
        bool refused_ = false;
    };
    TRefusingOnceView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("a")), Variant::Null(), Variant(std::string("было"))});
    const QString typed = QString::fromUtf8("Длинная заметка о границах участка,\nнабранная вручную");
    QString reopened;
    // The flag separates the two drives of the same kind of form: the second step waits until the
    // first has typed its text and pressed OK.
    bool typedIn = false;
    const TModalStep first = WhenFormModal<TTextForm>([&](TTextForm& form) {
        form.Memo->setPlainText(typed);
        typedIn = true;
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    // The same window, shown again once the first drive is over.
    const TModalStep second = WhenFormModalAgain<TTextForm>(
        "the window opened again", typedIn,
        [&](TTextForm& again) {
            reopened = again.Memo->toPlainText();
            QTest::mouseClick(again.OkButton, Qt::LeftButton);
        });
    // One double click covers both appearances of the window; it returns after the second OK has
    // been stored.
    EXPECT_TRUE(view.CellDblClick(0, 3));
    // The refusal is told once, and the accepted second write adds nothing.
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "Значение поля «NOTE» не сохранено");
    EXPECT_EQ(reopened, typed) << "the typed text was lost";
    ASSERT_EQ(view.Sent.size(), 1u);
    EXPECT_EQ(view.Sent[0].Rows[0][1].AsString(), typed.toStdString());
    // The value seen is now the one the refusal reported, not the "было" that the window first
    // opened on. Without this renewal a server comparing the values would refuse the second write
    // too.
    EXPECT_EQ(view.Sent[0].SeenValues, (TVariantTable{{Variant(std::string("заметка Иванова"))}}));
    EXPECT_EQ(view.GetCellValue(0, view.Column(3)).AsString(), typed.toStdString());
}

// The table's fields change under a cell holding typed text: the user is
// told whether its field went, the rows staying, or the rebuild closed the
// editor, each time with what he typed.
TEST_F(SemDataTableViewTest, ARestructuredTableTellsWhatWasTypedInTheCell) {
    TTestGridView view(kRoadFields);
    // The outer lambda's argument is gone when the rebuild runs, so the inner one keeps its own
    // copy of the fields. It does what a reload after a change of structure does: clears the
    // columns, then adds a band, the columns and the row anew.
    const auto rebuildWith = [&view](std::vector<TTestField> fields) {
        return [&view, fields] {
            view.ClearColumns();
            view.Fields.clear();
            view.AddBand("Band 0");
            for (const TTestField& field : fields) {
                TGridColumn* const column = view.AddColumn(field.Name, SemType(field.Type));
                // The view finds a field by its column's index, so the list is grown to that index
                // before the field is stored.
                view.Fields.resize(static_cast<size_t>(column->Index) + 1);
                view.Fields[static_cast<size_t>(column->Index)] = field;
            }
            // The row returns with the same key, so the user's record still exists and only its
            // fields may differ.
            view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
        };
    };
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("a"))});
    const struct {
        std::vector<TTestField> Fields;
        const char* Format;
    } cases[] = {{{{"ID", "Integer"}, {"NAME", "String"}}, SemTableRestructuredFormat},
                 {{{"ID", "Integer"}, {"NOTE", "Memo"}}, SemFieldGoneFormat}};
    for (const auto& item : cases) {
        prompter_->Shown.clear();
        QPointer<QLineEdit> edit = OpenCellEditor(view, view.DataController().index(0, 1));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "xyz");
        const std::string typed = edit->text().toStdString();
        view.RebuildKeepingWord("Дороги", rebuildWith(item.Fields));
        QApplication::processEvents();
        // The whole list is compared, so exactly one message is allowed, with the field, the
        // table's title and the typed text filled in.
        EXPECT_EQ(prompter_->Shown, std::vector<std::string>{Format(item.Format, {"NAME", "Дороги", "«" + typed + "»"})});
    }
}

TEST_F(SemDataTableViewTest, DoubleClickOpensTheEditorAndFocusLoadsOpenEditors) {
    TTestGridView view(kRoadFields);
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("a")), Variant::Null(), Variant(std::string("first"))});
    view.AddRecord({Variant(int32_t(2)), Variant(std::string("b")), Variant::Null(), Variant(std::string("second"))});
    bool opened = false;
    // Escape closes the window without accepting it, and the check that nothing was sent follows
    // from that.
    WhenFormModal<TTextForm>([&](TTextForm& form) {
        opened = true;
        QTest::keyClick(form.Memo, Qt::Key_Escape);
    });
    EXPECT_TRUE(view.CellDblClick(1, 3));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(view.Sent.empty()); // cancelled: nothing changes

    auto editor = std::make_unique<TMemoValueEditor>();
    // The view takes ownership of the editor in the call below; the plain pointer is kept only to
    // ask it for its value afterwards.
    TMemoValueEditor* memo = editor.get();
    view.ValueEditors().Add("000000000010", "NOTE", std::move(editor));
    // The focus goes to the ID column, not to NOTE: an editor registered for a field loads that
    // field of the focused record whichever column is current.
    view.SetFocusedCell(1, view.Column(0));
    Variant loaded;
    memo->GetValue(loaded);
    EXPECT_EQ(loaded.AsString(), "second");
}

TEST_F(SemDataTableViewTest, PrintShowsThePreview) {
    TTestGridView view(kRoadFields);
    for (int i = 0; i < 80; ++i) view.AddRecord({Variant(int32_t(i)), Variant("Улица " + std::to_string(i))});
    view.UpdateBands();
    bool shown = false;
    WhenFormModal<QPrintPreviewDialog>([&](QPrintPreviewDialog& preview) {
        shown = true;
        // The preview is modal, so it has to be closed from here for Print to return.
        preview.reject();
    });
    view.Print();
    EXPECT_TRUE(shown);
}

TEST_F(SemDataTableViewTest, UnitHelpers) {
    QComboBox combo;
    int a = 0;
    int b = 0;
    // The objects are stored as void pointers, which is how the helpers compare and return them;
    // the visible text plays no part.
    combo.addItem("a", QVariant::fromValue(static_cast<void*>(&a)));
    combo.addItem("b", QVariant::fromValue(static_cast<void*>(&b)));
    SelectComboObject(combo, &b);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(GetComboObject(combo), &b);
    // A null object clears the selection instead of looking for an item, and reading it back gives
    // null again.
    SelectComboObject(combo, nullptr);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(GetComboObject(combo), nullptr);

    TTestGridView view(kRoadFields);
    TcxGridColumnArray columns;
    AppendColumn(view.Column(2), columns);
    EXPECT_EQ(columns, (TcxGridColumnArray{view.Column(2)}));
    // Names are matched without regard to case, and a name that is not found leaves a null in its
    // place, so the result lines up with the names asked for. The column already in the array is
    // replaced.
    view.FindColumnsByFieldNames({"name", "NONE", "Id"}, columns);
    EXPECT_EQ(columns, (TcxGridColumnArray{view.Column(1), nullptr, view.Column(0)}));
    view.AddRecord({Variant(int32_t(1)), Variant(std::string("x"))});
    view.AddRecord({Variant(int32_t(2)), Variant::Null()});
    TIntDictionary dictionary(16, 2);
    // The text of a key joins its values with a carriage return, and a null adds nothing. Record
    // 1, with ID 2 and a null name, gives "2\r"; record 0 gives "1\rx".
    dictionary.Add("2\r", 20);
    dictionary.Add("1\rx", 10);
    TIntegerMapDynArray map;
    view.MapRecordsByKeyText({view.Column(0), view.Column(1)}, dictionary, map);
    // Each pair is a record number and the value found for its key text. The pairs follow the
    // records, not the order in which the dictionary was filled.
    EXPECT_EQ(map, (TIntegerMapDynArray{{0, 10}, {1, 20}}));
}

// ---- export

// The files of a zip archive, inflated.
std::map<std::string, std::string> ReadZip(const std::string& bytes) {
    // Numbers in a zip archive are little-endian. Each byte is made unsigned before widening, or a
    // byte above 127 would be extended with its sign.
    const auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The closing record is at least 22 bytes long and may be followed by a comment, so its
    // signature is searched for backwards from the last place it can start. The archive must be at
    // least that long, which the caller checks, as the subtraction would wrap otherwise.
    size_t end = bytes.size() - 22;
    while (u32(end) != 0x06054b50) --end;
    const size_t entries = u16(end + 10);
    // The central directory is read instead of walking the local headers, because it holds the
    // final sizes and the offset of each file.
    size_t at = u32(end + 16);
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < entries; ++i) {
        EXPECT_EQ(u32(at), 0x02014b50u);
        const size_t method = u16(at + 10);
        const size_t packed = u32(at + 20);
        const size_t size = u32(at + 24);
        const std::string name = bytes.substr(at + 46, u16(at + 28));
        const size_t local = u32(at + 42);
        // The data starts after the local header, whose name and extra field have lengths of their
        // own. They can differ from those in the directory, so they are read again here.
        const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        std::string content(size, '\0');
        if (method == 0) {
            content = bytes.substr(data, size);
        } else {
            z_stream stream{};
            // Negative window bits mean raw deflate data: a zip entry has no zlib header or
            // checksum around it.
            inflateInit2(&stream, -15);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + data));
            stream.avail_in = static_cast<uInt>(packed);
            stream.next_out = reinterpret_cast<Bytef*>(content.data());
            stream.avail_out = static_cast<uInt>(size);
            // The output buffer has exactly the declared size, so a sound entry ends within this
            // single call; any other result means that the sizes or the data do not match.
            EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << name;
            inflateEnd(&stream);
        }
        files[name] = content;
        // The next directory entry follows the fixed 46 bytes and three parts of variable length:
        // name, extra field and comment.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return files;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(SemDataTableViewTest, ExportedWorkbookHoldsEveryRowAndColumn) {
    // The process number in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("semgrid" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "roads.xlsx").string();
    TTestGridView view({{"ID", "Integer"}, {"NAME", "String"}, {"COST", "Currency"}, {"PHOTO", "Picture"}});
    view.UpdateBands();
    const int records = 25;
    for (int i = 0; i < records; ++i)
        view.AddRecord({Variant(int32_t(i)), Variant("Улица " + std::to_string(i)), Variant(i * 1.5),
                        Variant::CreateByteArray(std::vector<uint8_t>{1})});
    view.ExportToXlsxFile(file);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 22u);
    const auto files = ReadZip(bytes);
    ASSERT_TRUE(files.count("xl/worksheets/sheet1.xml"));
    const std::string& sheet = files.at("xl/worksheets/sheet1.xml");
    // 25 records and the caption row make 26 rows, and with four columns 104 cells. The trailing
    // space in the searched text keeps longer tag names from being counted.
    EXPECT_EQ(CountOf(sheet, "<row "), size_t(records + 1));
    EXPECT_EQ(CountOf(sheet, "<c "), size_t((records + 1) * 4));
    const std::string& strings = files.at("xl/sharedStrings.xml");
    // Captions, the first and the last street and the picture's caption are looked for. Texts
    // stand in a table of shared strings, apart from the sheet, and a picture is exported as its
    // caption, not as its bytes.
    for (const char* caption : {"ID", "NAME", "COST", "PHOTO", "Улица 0", "Улица 24", "(РИСУНОК)"})
        EXPECT_NE(strings.find(caption), std::string::npos) << caption;
    EXPECT_NE(sheet.find("<v>36</v>"), std::string::npos); // 24 * 1.5
    // Only the workbook is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // A failed export leaves neither a partial nor a temporary file.
    const std::string missing = (folder / "no-such-folder" / "x.xlsx").string();
    EXPECT_THROW(view.ExportToXlsxFile(missing), Exception);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(folder);
}

class TSaveTo : public TUIServices {
public:
    std::string FileName;
    TOpenFileRequest Asked;
    bool SaveFileDialog(TOpenFileRequest& request) override {
        // The request is copied before the name is filled in, so the copy shows what the view
        // itself asked for.
        Asked = request;
        request.FileName = FileName;
        return true;
    }
};

TEST_F(SemDataTableViewTest, ExportToExcelAsksForTheFileAndReportsAFailure) {
    const auto services = std::make_shared<TSaveTo>();
    services->FileName = "/nonexistent-folder-of-korvo/x.xlsx";
    // The services are global. The previous ones are put back right after the export and before
    // the checks, so a failed assertion cannot leave this object installed for other tests.
    const auto previous = SetUIServices(services);
    TTestGridView view(kRoadFields);
    view.ExportToExcel();
    SetUIServices(previous);
    EXPECT_EQ(services->Asked.Caption, "Экспорт в Excel");
    EXPECT_EQ(services->Asked.Filter, "Файлы Excel (*.xlsx)|*.xlsx");
    ASSERT_EQ(prompter_->Shown.size(), 1u); // the error; no question to open
    // The failure is reported and the question about opening the file is left out, since there is
    // no file to open.
    EXPECT_NE(prompter_->Shown[0], SemDataOpenExportedText);
}

TEST_F(SemDataTableViewTest, ExportToExcelOffersToOpenTheFile) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("semgridq" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto services = std::make_shared<TSaveTo>();
    services->FileName = (folder / "a.xlsx").string();
    const auto previous = SetUIServices(services);
    // The answer is No, so the test ends with the question and starts no other program.
    prompter_->Answer = IDNO;
    TTestGridView view(kRoadFields);
    view.ExportToExcel();
    SetUIServices(previous);
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "Открыть созданный файл в Excel?");
    // Declining to open the file must not remove it.
    EXPECT_TRUE(std::filesystem::exists(services->FileName));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace korvo::test
