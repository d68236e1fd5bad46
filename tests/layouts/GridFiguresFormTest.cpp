// The table figure in the designer, offscreen: its editing window (typing,
// apply on close, revert, element check boxes and the fills they leave, size
// actions), the text format dialog, the context menu of a single table, and
// the table's rows in the property inspector.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "baseui/ImageLists.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "editing/PropTesting.h"
#include "figures/GridFormatProps.h"
#include "figures/StdObjProps.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/GridFiguresDesign.h"
#include "layouts/GridFiguresForms.h"
#include "layouts/ImageDesigners.h"
#include "layouts/PropListBoxes.h"
#include "layouts/TextFormatForms.h"
#include "platform/UIServices.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using test::WhenFormModal;

// Answers every question with one button and counts them.
class TGridTestPrompter : public TPrompter {
public:
    explicit TGridTestPrompter(int answer) : answer_(answer) {}
    // The caption and the flags are ignored. The length of questions tells whether a question was
    // put at all, so a fresh prompter starts again from none.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        questions.push_back(text);
        return answer_;
    }
    std::vector<std::string> questions;

private:
    int answer_;
};

// Answers input boxes with a fixed text.
class TGridTestServices : public TUIServices {
public:
    explicit TGridTestServices(std::string text) : text_(std::move(text)) {}
    bool InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) override {
        // The offered value is joined in before the next line overwrites it, so asked shows what
        // the caller proposed, as in "ШирСтолбца|Значение в мм.:|20".
        asked = caption + "|" + prompt + "|" + value;
        value = text_;
        return true;
    }
    std::string asked;

private:
    std::string text_;
};

// Holds one table outside a picture; GridFigureDesignerTest adds a designer to it. The table's own
// calls take the column first and the Qt grid takes the row first, so GetText(1, 0) and
// Grid->item(0, 1) mean the same cell.
class GridFiguresFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitObjPropsUnit();
        InitStdObjPropsUnit();
        InitGridFiguresUnit();
        table = std::make_unique<TGridFigure>();
        // In metres: 40 mm wide and 20 mm high, from 10 to 50 mm across and from 10 to 30 mm up.
        // The painting test picks its points from these numbers.
        table->SetBounds(TDRect{0.01, 0.01, 0.05, 0.03});
    }
    // The editors are closed while the table still exists. Qt leaves deferred deletions to an
    // event loop, so they are run by hand here, before the units are shut down and not after.
    void TearDown() override {
        if (table) table->CloseEditors();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DoneGridFiguresUnit();
        DoneObjPropsUnit();
    }

    TGridFiguresForm& OpenForm() { return OpenGridFigureEditor(*table, nullptr); }
    // Takes the corners row first, both ends included. setCurrentCell may itself change the
    // selection, so the range is set after it; the other way round the range could shrink to one
    // cell.
    void SelectCells(TGridFiguresForm& form, int top, int left, int bottom, int right) {
        form.Grid->clearSelection();
        form.Grid->setCurrentCell(top, left);
        form.Grid->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }

    std::unique_ptr<TGridFigure> table;
};

TEST_F(GridFiguresFormTest, TypingAndClosingChangesTheTableAndRevertRestoresIt) {
    table->SetText(1, 1, "до");
    TGridFiguresForm& form = OpenForm();
    EXPECT_EQ(form.windowTitle().toStdString(), "Таблица");
    EXPECT_EQ(form.Grid->horizontalHeaderItem(0)->text(), "0");
    EXPECT_EQ(form.Grid->verticalHeaderItem(1)->text(), "1");
    EXPECT_EQ(form.Grid->item(1, 1)->text().toStdString(), "до");
    EXPECT_EQ(form.ActionsInsertCol->toolTip().toStdString(), "Вставить столбец перед текущим столбцом");

    int changes = 0;
    // Counting starts after the first SetText and the opening of the window. Typing goes to the
    // working copy and must add nothing until it is applied.
    table->SetOnChange([&changes](TFigure*) { ++changes; });
    form.Grid->item(0, 1)->setText(QString::fromUtf8("новый"));
    EXPECT_TRUE(form.IsModified());
    EXPECT_EQ(table->GetText(1, 0), "");

    // Revert, refused and then confirmed.
    auto prompter = std::make_shared<TGridTestPrompter>(IDNO);
    auto previous = SetPrompter(prompter);
    form.ActionsRevert->trigger();
    EXPECT_EQ(form.WorkingContents().GetText(1, 0), "новый");
    auto yes = std::make_shared<TGridTestPrompter>(IDYES);
    SetPrompter(yes);
    form.ActionsRevert->trigger();
    ASSERT_EQ(yes->questions.size(), 1u);
    EXPECT_EQ(yes->questions[0], "Отменить изменения. Вы уверены?");
    EXPECT_EQ(form.WorkingContents().GetText(1, 0), "");
    EXPECT_EQ(form.Grid->item(0, 1)->text(), "");
    EXPECT_FALSE(form.IsModified());
    // Nothing to revert: no question.
    form.ActionsRevert->trigger();
    EXPECT_EQ(yes->questions.size(), 1u);
    SetPrompter(previous);

    form.Grid->item(1, 0)->setText(QString::fromUtf8("текст"));
    // Closing applies the working copy as one change: the counter goes from 0 to 1, and the
    // reverted typing has left no trace in it.
    form.close();
    EXPECT_EQ(table->GetText(0, 1), "текст");
    EXPECT_EQ(table->GetText(1, 1), "до");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(table->Editor(), nullptr);
}

TEST_F(GridFiguresFormTest, SizeActionsAndTheLastColumnOrRow) {
    table->SetText(0, 0, "a");
    table->SetText(1, 0, "b");
    TGridFiguresForm& form = OpenForm();
    form.Grid->setCurrentCell(0, 0);
    // The new column goes in front of the current one: "a", "b" becomes empty, "a", "b", which
    // puts "a" at column 1.
    form.ActionsInsertCol->trigger();
    EXPECT_EQ(form.WorkingColCount(), 3);
    EXPECT_EQ(form.WorkingContents().GetText(1, 0), "a");
    form.ActionsAddRow->trigger();
    EXPECT_EQ(form.WorkingRowCount(), 3);
    form.Grid->setCurrentCell(0, 0);
    // Both deletions hit column 0, first the empty column and then "a". The current cell is not
    // set again between them, so it has to stay in column 0 for "b" to be what remains.
    form.ActionsDeleteCol->trigger();
    form.ActionsDeleteCol->trigger();
    EXPECT_EQ(form.WorkingColCount(), 1);
    EXPECT_EQ(form.WorkingContents().GetText(0, 0), "b");
    // The last column cannot be deleted, so this action goes off at one column, while three rows
    // leave the row action on.
    EXPECT_FALSE(form.ActionsDeleteCol->isEnabled());
    EXPECT_TRUE(form.ActionsDeleteRow->isEnabled());
    form.ActionsApply->trigger();
    EXPECT_EQ(table->ColCount(), 1);
    EXPECT_EQ(table->RowCount(), 3);
    EXPECT_EQ(table->GetText(0, 0), "b");
    // A size change from outside reaches the window.
    table->SetColCount(4);
    EXPECT_EQ(form.WorkingColCount(), 4);
    EXPECT_EQ(form.Grid->columnCount(), 4);
}

TEST_F(GridFiguresFormTest, UncheckingTheFillShowsTheRowAndColumnFillsAgain) {
    const TBrushInfo red = MakeBrushInfo(kBrushStyleSolid, TColor(RGB(255, 0, 0)), clBlack, 0);
    const TBrushInfo green = MakeBrushInfo(kBrushStyleSolid, TColor(RGB(0, 255, 0)), clBlack, 0);
    // An index of -1 stands for the whole line: (0, -1) is the format of column 0. The two cells
    // of that column get their own green, which hides the red.
    table->Formats().FindOrAdd(0, -1).GetOrCreateElement(geBrush) = red;
    table->Formats().FindOrAdd(0, 0).GetOrCreateElement(geBrush) = green;
    table->Formats().FindOrAdd(0, 1).GetOrCreateElement(geBrush) = green;

    // Paints the table into a fresh image and reads one pixel at a point given in millimetres. At
    // 254 dots per inch a millimetre is 10 pixels. Pixel rows count from the top and y from the
    // bottom, so (15, 27) is read at pixel (150, 230).
    const auto paintAt = [this](double xmm, double ymm) {
        test::TGdiTestImage image(500, 500);
        TCanvas canvas(image.DC);
        TDeviceInfo info;
        info.SetDevice(TPoint{254, 254}, TRect{0, 0, 500, 500});
        info.SetClipRect(TRect{0, 0, 500, 500});
        info.SetOrigin(TDPoint{0, 0});
        TPaintParams params;
        InitPaintParams(&canvas, info, TPaintOptions(), params);
        table->Paint(params);
        return image.At(int(xmm * 10), int(500 - ymm * 10));
    };
    EXPECT_EQ(paintAt(15, 27), RGB(0, 255, 0));

    TGridFiguresForm& form = OpenForm();
    EXPECT_EQ(form.Target(), TGridFiguresForm::ftCells);
    SelectCells(form, 0, 0, 1, 0);
    QListWidgetItem* fill = form.ElementItem(geBrush);
    EXPECT_EQ(fill->text().toStdString(), "Закраска");
    EXPECT_EQ(fill->checkState(), Qt::Checked);
    EXPECT_TRUE(form.ElementItem(geColWidth)->isHidden());
    fill->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form.CurrentFormat().HasElement(geBrush));
    // The fill was the one element in this cell's format, so the emptied format is dropped as a
    // whole and not kept as a blank entry.
    EXPECT_EQ(form.WorkingFormats().Find(0, 0), nullptr);
    form.close();
    EXPECT_FALSE(table->HasFormat(0, 0));
    EXPECT_FALSE(table->HasFormat(0, 1));
    // With no cell format left, the red of the column shows through. The heights 27 and 19 mm lie
    // on either side of the table's middle at 20 mm.
    EXPECT_EQ(paintAt(15, 27), RGB(255, 0, 0));
    EXPECT_EQ(paintAt(15, 19), RGB(255, 0, 0));
}

TEST_F(GridFiguresFormTest, TargetsAndTheSizePromptInMillimetres) {
    TGridFiguresForm& form = OpenForm();
    form.Tabs->setCurrentIndex(2);
    EXPECT_EQ(form.Target(), TGridFiguresForm::ftCols);
    EXPECT_FALSE(form.ElementItem(geColWidth)->isHidden());
    EXPECT_TRUE(form.ElementItem(geRowHeight)->isHidden());
    form.Grid->setCurrentCell(0, 1);
    EXPECT_EQ(form.SelectionRect().Left, 1);
    // A Top of -1 means no particular row, the same convention by which Find(1, -1) below reads
    // the format of column 1.
    EXPECT_EQ(form.SelectionRect().Top, -1);
    // The selected column is shaded but for the focused cell.
    EXPECT_EQ(form.Grid->item(1, 1)->background(), form.palette().button());
    EXPECT_EQ(form.Grid->item(0, 1)->background(), QBrush());
    EXPECT_EQ(form.Grid->item(1, 0)->background(), QBrush());

    auto services = std::make_shared<TGridTestServices>("12.5");
    auto previous = SetUIServices(services);
    form.ElementItem(geColWidth)->setCheckState(Qt::Checked);
    EXPECT_EQ(services->asked, "ШирСтолбца|Значение в мм.:|20");
    const double* width = form.WorkingFormats().Find(1, -1)->Get<double>(geColWidth);
    ASSERT_NE(width, nullptr);
    EXPECT_DOUBLE_EQ(*width, 0.0125);
    // The program-wide defaults take what was applied.
    EXPECT_DOUBLE_EQ(*GridDefaultFormats()->Get<double>(geColWidth), 0.0125);

    // A text the invariant parser refuses changes nothing and unchecks the box again.
    auto bad = std::make_shared<TGridTestServices>("12 мм");
    SetUIServices(bad);
    form.Grid->setCurrentCell(0, 0);
    form.ElementItem(geColWidth)->setCheckState(Qt::Checked);
    EXPECT_EQ(form.WorkingFormats().Find(0, -1), nullptr);
    EXPECT_EQ(form.ElementItem(geColWidth)->checkState(), Qt::Unchecked);
    SetUIServices(previous);

    // Ctrl+Space in the row target selects whole columns of the selection.
    form.Tabs->setCurrentIndex(1);
    form.Grid->setCurrentCell(1, 0);
    // Sent as Shift+Space with the current cell in row 1. The result is the whole of that row:
    // Left is -1 and both grid columns are selected.
    QTest::keyClick(form.Grid, Qt::Key_Space, Qt::ShiftModifier);
    const TGridRect r = form.SelectionRect();
    EXPECT_EQ(r.Left, -1);
    EXPECT_EQ(r.Top, 1);
    EXPECT_EQ(form.Grid->selectedRanges().front().columnCount(), 2);
}

TEST_F(GridFiguresFormTest, EditTextFormatKeepsItsBits) {
    // Start goes in, Confirm picks OK or Cancel, and Expected is what the variable must hold
    // afterwards. OK does not hand back unknown parts: the extra 0x1000 in 0x1121 is lost, and
    // 0x33 returns as 0x22. Cancel leaves 0x1121 as it was.
    struct TCase {
        int32_t Start;
        bool Confirm;
        int32_t Expected;
    };
    // 0x121 is centred across, at the bottom and wrapped; 0x111 is centred both ways.
    for (const TCase c : {TCase{0x121, true, 0x121}, TCase{0x111, true, 0x111}, TCase{0x1121, true, 0x121},
                          TCase{0x1121, false, 0x1121}, TCase{0x33, true, 0x22}}) {
        SCOPED_TRACE(c.Start);
        // The handler is set up before EditTextFormat is called, since the modal call does not
        // return until the dialog is closed from inside the handler.
        WhenFormModal<TTextFormatForm>([c](TTextFormatForm& form) {
            const char* vertical = c.Start == 0x111 ? "По центру" : "Снизу";
            if (c.Start == 0x121 || c.Start == 0x111) {
                EXPECT_EQ(form.HorGroup->checkedButton()->text().toStdString(), "По центру");
                EXPECT_EQ(form.VerGroup->checkedButton()->text().toStdString(), vertical);
                EXPECT_TRUE(form.WordBreak->isChecked());
            }
            QTest::mouseClick(c.Confirm ? form.OK : form.Cancel, Qt::LeftButton);
        });
        int32_t format = c.Start;
        EXPECT_EQ(EditTextFormat(format), c.Confirm);
        EXPECT_EQ(format, c.Expected);
    }
    TImageList icons;
    ASSERT_TRUE(LoadTableFigureActionIcons(icons));
    EXPECT_EQ(icons.Count(), 8);
}

// Adds a designer whose picture knows the table kind: the kind is registered in the standard
// source, the source gets the editor's link, and the picture gets the source.
class GridFigureDesignerTest : public GridFiguresFormTest {
protected:
    void SetUp() override {
        GridFiguresFormTest::SetUp();
        source = test::StdPictureSource();
        RegisterGridFigureSource(*source);
        source->SetDesignerLink(&designer.Editor().Link());
        designer.Editor().Picture().SetFigureSource(source.Get());
    }
    // The inspector is let go of before its box is freed, the figures are gone before the source
    // loses its link, and the base part, which shuts down the units, comes last.
    void TearDown() override {
        designer.SetPropListBox(nullptr);
        box.reset();
        designer.Editor().Picture().Clear();
        source->SetDesignerLink(nullptr);
        GridFiguresFormTest::TearDown();
    }

    // Members are destroyed in reverse order, so the box and the designer go while the source is
    // still held.
    ComPtr<TPictureSource> source;
    TImageDesigner designer;
    std::unique_ptr<TPropListBox> box;
};

TEST_F(GridFigureDesignerTest, TheKindAndTheMenuOfASingleTable) {
    TFigureSource* kind = source->FindSourceByType(7);
    ASSERT_NE(kind, nullptr);
    std::string caption;
    kind->GetDescription(nullptr, caption);
    EXPECT_EQ(caption, "Таблица");
    EXPECT_EQ(kind->FigureClass(), std::type_index(typeid(TGridFigure)));

    TVectImage& picture = designer.Editor().Picture();
    auto* grid = static_cast<TGridFigure*>(picture.Add(std::make_unique<TGridFigure>()));
    auto* rect = picture.Add(std::make_unique<TRectFigure>());
    const auto captions = [this] {
        TContextMenu menu;
        designer.Editor().FillContextMenu(menu);
        return menu.FindByCaption("Редактор таблицы") != nullptr;
    };
    designer.Editor().Select(rect);
    EXPECT_FALSE(captions());
    // Select adds to the selection, so the rectangle is still in it and the menu item stays away.
    designer.Editor().Select(grid);
    EXPECT_FALSE(captions()); // two figures
    designer.Editor().DeselectAll();
    designer.Editor().Select(grid);
    EXPECT_TRUE(captions());

    TContextMenu menu;
    designer.Editor().FillContextMenu(menu);
    EXPECT_NE(menu.FindByCaption("Вставить данные из буфера обмена"), nullptr);
    EXPECT_NE(menu.FindByCaption("Скопировать данные в буфер обмена"), nullptr);
    menu.FindByCaption("Редактор таблицы")->Execute();
    TGridFiguresForm* first = GridFigureEditorForm(*grid);
    ASSERT_NE(first, nullptr);
    menu.FindByCaption("Редактор таблицы")->Execute();
    EXPECT_EQ(GridFigureEditorForm(*grid), first);
    // Counting the visible windows of the whole application also catches a second editor that
    // GridFigureEditorForm would not report.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TGridFiguresForm*>(w) && w->isVisible()) ++windows;
    EXPECT_EQ(windows, 1);
    // Leaving the picture closes the window without applying.
    first->Grid->item(0, 0)->setText("x");
    // Unlike form.close() in the first test, CloseEditors drops the typed "x".
    grid->CloseEditors();
    EXPECT_EQ(GridFigureEditorForm(*grid), nullptr);
    EXPECT_EQ(grid->GetText(0, 0), "");
}

TEST_F(GridFigureDesignerTest, TheRowsPropertyExpandsIntoItsFiveElements) {
    box = std::make_unique<TPropListBox>();
    box->resize(300, 600);
    box->show();
    designer.SetPropListBox(box.get());
    TGridFigure* grid =
        static_cast<TGridFigure*>(designer.Editor().Picture().Add(std::make_unique<TGridFigure>()));
    designer.Editor().Select(grid);
    TPropListBox& list = *box;
    // Finds a row by its caption, or gives -1. Opening a row shifts the ones below it, so row
    // numbers are looked up again after a toggle.
    const auto rowOf = [&list](const std::string& text) {
        for (int i = 0; i < list.RowCount(); ++i)
            if (list.RowText(i) == text) return i;
        return -1;
    };
    const int rowsRow = rowOf("Строки");
    ASSERT_GE(rowsRow, 0);
    EXPECT_EQ(list.RowInfo(rowsRow)->ValueText(), "(формат)");
    const int before = list.RowCount();
    list.ToggleRow(rowsRow);
    ASSERT_EQ(list.RowCount(), before + 5);
    for (const char* name : {"ЛевГраница", "ВерхГраница", "ПравГраница", "НижнГраница", "ВысСтроки"})
        EXPECT_GT(rowOf(name), rowsRow) << name;
    const int heightRow = rowOf("ВысСтроки");
    list.SetItemIndex(heightRow);
    list.Selection().Edit().selectAll();
    QTest::keyClicks(&list.Selection().Edit(), "10");
    QTest::keyClick(&list.Selection().Edit(), Qt::Key_Return);
    const double* height = grid->RowFormat().Get<double>(geRowHeight);
    ASSERT_NE(height, nullptr);
    EXPECT_DOUBLE_EQ(*height, 0.01);
    // Just the height was typed, yet the row format ends up with its full set of elements.
    EXPECT_EQ(grid->RowFormat().Elements(), kGridRowFormatMask);

    // The text format packs its three parts.
    const int cellsRow = rowOf("Ячейки");
    list.ToggleRow(cellsRow);
    const int formatRow = rowOf("ФорматТекста");
    ASSERT_GT(formatRow, cellsRow);
    list.ToggleRow(formatRow);
    EXPECT_GE(rowOf("ГорВыравнивание"), 0);
    EXPECT_GE(rowOf("ПеренСлов"), 0);
}

} // namespace
} // namespace korvo
