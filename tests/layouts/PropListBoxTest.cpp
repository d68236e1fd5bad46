// The property inspector hooked to an image designer, driven by QTest key
// and mouse events: mixed values, sub-property rows, value cycling and the
// pick list, rejected values, the read-only strip, the divider and refreshes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include "baseui/Application.h"
#include "editing/PickStringList.h"
#include "figures/StdFigures.h"
#include "figures/StdObjProps.h"
#include "figures/TextFigures.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/ImageDesigners.h"
#include "layouts/PropListBoxes.h"
#include "platform/Lists.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using Geomet::TDRect;

// ColorToRGB turns system colours such as clWindow into real ones. A COLORREF keeps red in its low
// byte and QRgb keeps it in a high one, so the parts are taken out one by one: 0x0000FF is red
// here and becomes 0xFF0000 in Qt, apart from the alpha byte.
QRgb QtColorOf(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Pixels of the colour inside the rectangle.
int CountPixels(const QImage& image, const QRect& area, QRgb color) {
    int count = 0;
    // Clipped to the image, so an area reaching past its edge is counted only where there are
    // pixels. The mask in the loop drops the alpha byte, which is no part of the colour compared.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) ++count;
    return count;
}

// The leftmost column with a pixel other than the background, or -1.
int FirstInkColumn(const QImage& image, const QRect& area) {
    // Goes column by column from the left, so the first differing pixel found is in the leftmost
    // inked column. The area is not clipped here and must lie within the image.
    const QRgb background = QtColorOf(clWindow) & 0xFFFFFF;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) != background) return x;
    return -1;
}

// A number whose editor has only a dialog: it sets 7.5, or fails.
class TDialogTestProp : public TDoubleProp {
    KORVO_PROP_CLASS(TDialogTestProp, TProp)
};
// Names TDoubleProp's class as the parent and gives the function that makes a new property of this
// class. The address of this record is what the dialog test passes to register an editor and to
// fill a list.
const TPropClassInfo TDialogTestProp::ClassInfo{"TDialogTestProp", &TDoubleProp::ClassInfo,
                                                [] { return std::unique_ptr<TProp>(new TDialogTestProp); }};

// Read by TDialogTestEditor::Edit. It is global, so a test that sets it must clear it again or
// later dialogs would fail too.
bool dialogTestFails = false;

class TDialogTestEditor : public TDoublePropEditor {
    KORVO_PROP_CLASS(TDialogTestEditor, TPropEditor)
public:
    // Only a dialog is offered: no value list to open or to cycle through.
    TPropEditorAttributes GetAttributes() override { return paDialog; }
    void Edit(TProp& prop) override {
        // Thrown before the property is touched, so a failed dialog leaves its value as it was.
        if (dialogTestFails) throw Exception("Диалог не удался");
        // Only the one property passed in is set; giving the value to the others of the row is
        // left to the box.
        prop.SetFloatValue(7.5);
    }
};
const TPropEditorClassInfo TDialogTestEditor::ClassInfo{"TDialogTestEditor", &TDoublePropEditor::ClassInfo,
                                                        &NewPropEditor<TDialogTestEditor>};

class PropListBoxTest : public ::testing::Test {
protected:
    // The property classes are set up before anything shows properties, and the picture has its
    // figure source before a test adds figures. The box is hooked to the designer last, once it
    // has its size and is shown. Notices and reported errors are collected in vectors that the
    // tests read and clear.
    void SetUp() override {
        InitObjPropsUnit();
        InitStdObjPropsUnit();
        source = test::StdPictureSource();
        Editor().Picture().SetFigureSource(source.Get());
        designer.OnNotify = [this](TImageDesigner&, TImageDesignerNotify n) { notices.push_back(n); };
        box = std::make_unique<TPropListBox>();
        box->resize(300, 400);
        box->show();
        designer.SetPropListBox(box.get());
        Application().OnException = [this](const std::exception& error) { errors.emplace_back(error.what()); };
    }
    // The application outlives the fixture, so its handler, which captures `this`, is removed. The
    // designer lets go of the box before the box is destroyed.
    void TearDown() override {
        Application().OnException = nullptr;
        designer.SetPropListBox(nullptr);
        box.reset();
        DoneObjPropsUnit();
    }

    TImageEditor& Editor() { return designer.Editor(); }
    TVectImage& Picture() { return Editor().Picture(); }
    TPropEdit& Edit() { return box->Selection().Edit(); }

    // Bounds are in metres, so 0.02 is shown as 20 mm. The pen is read, given the new colour and
    // written back, which keeps its other settings. The picture owns the figure; the pointer
    // returned is for looking at it while it stays there.
    TRectFigure* AddRect(const TDRect& r, TColor penColor = clBlack) {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds(r);
        TPenProp pen;
        figure->GetPropValue(pnPen, pen);
        TPenInfo info = pen.Get();
        info.Color = penColor;
        pen.Set(info);
        figure->SetPropValue(pnPen, pen);
        figure->UpdateBounds();
        return static_cast<TRectFigure*>(Picture().Add(std::move(figure)));
    }

    // Gives the first row with that text, or -1. Names can repeat: both the pen and the font have
    // a "Стиль" row, so tests expand just one of them before looking for it.
    int RowOf(const std::string& text) {
        for (int i = 0; i < box->RowCount(); ++i)
            if (box->RowText(i) == text) return i;
        return -1;
    }

    // The old text is selected first, so the typed keys replace it instead of being added to it;
    // Return then commits. QTest types ASCII only, so other text has to be inserted directly.
    void TypeInto(int row, const QString& text) {
        box->SetItemIndex(row);
        Edit().selectAll();
        QTest::keyClicks(&Edit(), text);
        QTest::keyClick(&Edit(), Qt::Key_Return);
    }

    // Selects the shown row of that name.
    TPropEditInfo& SelectRow(const std::string& name) {
        const int row = RowOf(name);
        EXPECT_GE(row, 0) << name;
        box->SetItemIndex(row);
        return *box->RowInfo(box->ItemIndex());
    }

    // The row's editor is given all the properties of the row and fills the list in its own order,
    // the order in which the cycling test expects the values to follow one another.
    std::vector<std::string> ValuesOf(TPropEditInfo& info) {
        TStringList list;
        info.Editor().GetValuesFor(info.Props(), list);
        std::vector<std::string> values;
        for (int i = 0; i < list.Count(); ++i) values.push_back(list.Strings(i));
        return values;
    }

    // The name area of a row without its bottom line and the divider.
    QRect NameArea() { return QRect(0, 0, box->DividerPixels(), box->RowHeight() - 1); }

    // Members are destroyed in reverse order, so the figure source outlives the designer, whose
    // picture was given its pointer.
    ComPtr<TPictureSource> source;
    TImageDesigner designer;
    std::unique_ptr<TPropListBox> box;
    std::vector<TImageDesignerNotify> notices;
    std::vector<std::string> errors;
};

TEST_F(PropListBoxTest, MixedPenColoursGreyThePenRowAndOneTypedColourSetsBothInOneGroup) {
    // Colours have blue in the high byte: 0x0000FF is red and 0xFF0000 blue, so the two pens
    // disagree in colour only.
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01}, 0x0000FF);
    TRectFigure* b = AddRect({0.03, 0, 0.05, 0.01}, 0xFF0000);
    Editor().Select(a);
    Editor().Select(b);
    const int penRow = RowOf("Окантовка");
    ASSERT_GE(penRow, 0);
    TPropEditInfo* pen = box->RowInfo(penRow);
    EXPECT_FALSE(pen->AllEqual());
    // Figures that disagree have no common value to show, so the text is empty rather than the
    // first figure's.
    EXPECT_EQ(pen->ValueText(), "");

    // The name is drawn in the shadow colour; an agreed row's in the text colour.
    const QImage penImage = box->RowImage(penRow);
    EXPECT_GT(CountPixels(penImage, NameArea(), QtColorOf(clBtnShadow)), 0);
    EXPECT_EQ(CountPixels(penImage, NameArea(), QtColorOf(clWindowText)), 0);
    const QImage visibleImage = box->RowImage(RowOf("Видимый"));
    EXPECT_GT(CountPixels(visibleImage, NameArea(), QtColorOf(clWindowText)), 0);

    box->ToggleRow(penRow);
    const int colorRow = RowOf("Цвет");
    ASSERT_GT(colorRow, penRow);
    EXPECT_FALSE(box->RowInfo(colorRow)->AllEqual());
    // Counted before the edit, so the checks below see only the groups that the edit adds.
    const int groups = Editor().UndoCount();
    // Hexadecimal in the order blue, green, red: $0000FF00 is pure green, 0x00FF00 in the pens.
    TypeInto(colorRow, "$0000FF00");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(a->Pen().Color, 0x00FF00u);
    EXPECT_EQ(b->Pen().Color, 0x00FF00u);
    // `pen` was taken before the edit and is still used here: committing a value updates the row
    // in place and does not rebuild the list.
    EXPECT_TRUE(pen->AllEqual());
    EXPECT_EQ(Editor().UndoCount(), groups + 1);
    EXPECT_EQ(Editor().UndoCaption(), "Изменение свойства");

    // An edit that changes nothing leaves no group but reports the undo state.
    notices.clear();
    TypeInto(RowOf("Цвет"), "$0000FF00");
    EXPECT_EQ(Editor().UndoCount(), groups + 1);
    EXPECT_NE(std::find(notices.begin(), notices.end(), idnUndoChanged), notices.end());

    // The one group holds both figures.
    Editor().Undo();
    // Each figure gets back its own colour, so the group must have kept the old values separately
    // and not one for the row.
    EXPECT_EQ(a->Pen().Color, 0x0000FFu);
    EXPECT_EQ(b->Pen().Color, 0xFF0000u);
    EXPECT_EQ(Editor().UndoCount(), groups);
}

TEST_F(PropListBoxTest, ExpandedRowsAreIndentedFurtherAndCollapsingRemovesGrandchildren) {
    auto text = std::make_unique<TTextFigure>();
    TFigure* figure = Picture().Add(std::move(text));
    Editor().Select(figure);
    // The number of rows with everything collapsed; each collapse below must come back to it.
    const int rows = box->RowCount();
    const int penRow = RowOf("Окантовка");
    ASSERT_GE(penRow, 0);
    TPropEditInfo* pen = box->RowInfo(penRow);
    box->ToggleRow(penRow);
    ASSERT_EQ(box->RowCount(), rows + pen->ChildCount());
    for (int i = 0; i < pen->ChildCount(); ++i) {
        // The children take the rows right under their parent, in order, one indent step further
        // in.
        EXPECT_EQ(box->RowInfo(penRow + 1 + i), &pen->Child(i));
        EXPECT_EQ(box->RowInfo(penRow + 1 + i)->Indentation(), pen->Indentation() + kPropIndentStep);
    }
    // Drawn from the indentation: a child's name starts 12 pixels further in.
    const QRect nameArea(0, 0, box->DividerPixels(), box->RowHeight() - 2);
    const int topInk = FirstInkColumn(box->RowImage(RowOf("Видимый")), nameArea);
    const int childInk = FirstInkColumn(box->RowImage(penRow + 1), nameArea);
    // With a step of 12 pixels, a top row's name starts at 12 to 23 and a child's at 24 or later,
    // so the two ranges cannot overlap.
    EXPECT_GE(topInk, kPropIndentStep);
    EXPECT_LT(topInk, 2 * kPropIndentStep);
    EXPECT_GE(childInk, 2 * kPropIndentStep);
    box->ToggleRow(penRow);
    EXPECT_EQ(box->RowCount(), rows);

    // The font's style has parts of its own.
    const int fontRow = RowOf("Шрифт");
    ASSERT_GE(fontRow, 0);
    box->ToggleRow(fontRow);
    const int styleRow = RowOf("Стиль");
    ASSERT_GT(styleRow, fontRow);
    TPropEditInfo* style = box->RowInfo(styleRow);
    ASSERT_GT(style->ChildCount(), 0);
    box->ToggleRow(styleRow);
    EXPECT_GE(RowOf("Жирный"), 0);
    // A grandchild is selected before its grandparent is collapsed, which removes the selected row
    // along with two levels of children.
    box->SetItemIndex(RowOf("Жирный"));
    box->ToggleRow(fontRow);
    EXPECT_EQ(box->RowCount(), rows);
    EXPECT_EQ(RowOf("Жирный"), -1);
    // Collapsing the font also collapses the style inside it and takes away its row number, so
    // expanding the font again would not bring back the style's parts. The selection moves to the
    // row that was collapsed.
    EXPECT_FALSE(style->Expanded());
    EXPECT_EQ(style->Row(), -1);
    EXPECT_EQ(box->ItemIndex(), fontRow);

    // A double click on a row expands it too.
    const QRect fontRect = box->RowRect(fontRow);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, fontRect.center().y()));
    EXPECT_GT(box->RowCount(), rows);
}

TEST_F(PropListBoxTest, ANewSelectionKeepsTheRowOfTheSameName) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    TRectFigure* b = AddRect({0.03, 0, 0.05, 0.01});
    Editor().Select(a);
    box->SetItemIndex(RowOf("Ширина"));
    // The bracket joins both steps into one change. Without it the box could see an empty
    // selection in between, lose its rows and with them the row to keep.
    Editor().BeginSelectionUpdate();
    Editor().Deselect(a);
    Editor().Select(b);
    Editor().EndSelectionUpdate();
    ASSERT_GE(box->ItemIndex(), 0);
    EXPECT_EQ(box->RowText(box->ItemIndex()), "Ширина");
    EXPECT_EQ(box->Selection().EditInfo(), box->RowInfo(box->ItemIndex()));
    // The second rectangle runs from 0.03 to 0.05 m, so it is 20 mm wide as well.
    EXPECT_TRUE(Edit().text().startsWith("20"));
}

TEST_F(PropListBoxTest, CtrlEnterCyclesAnEnumerationAndWraps) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    box->ToggleRow(RowOf("Окантовка"));
    TPropEditInfo& info = SelectRow("Стиль");
    const std::vector<std::string> values = ValuesOf(info);
    // With only two values a step and a wrap would look the same, so there must be more.
    ASSERT_GT(values.size(), 2u);
    const size_t start = size_t(std::find(values.begin(), values.end(), info.ValueText()) - values.begin());
    ASSERT_LT(start, values.size());
    // As many steps as there are values, so the last one comes back to the start. With five values
    // and a start at 3 the expected places are 4, 0, 1, 2, 3.
    for (size_t k = 1; k <= values.size(); ++k) {
        QTest::keyClick(&Edit(), Qt::Key_Return, Qt::ControlModifier);
        const size_t now = (start + k) % values.size();
        EXPECT_EQ(Edit().text().toStdString(), values[now]);
        EXPECT_EQ(info.Editor().GetText(info.Props().GetProp(0)), values[now]);
        // The figure's own pen is put through the same editor, which shows that the step reached
        // the figure and not just the edit's text.
        TPenStyleProp style;
        style.Set(a->Pen().Style);
        EXPECT_EQ(info.Editor().GetText(style), values[now]);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(PropListBoxTest, AltDownOpensThePickListAtThePresentValue) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    TPropEditInfo* info = &SelectRow("Видимый");
    const std::vector<std::string> values = ValuesOf(*info);
    const int present = int(std::find(values.begin(), values.end(), info->ValueText()) - values.begin());
    // The value after the present one, wrapping at the end, so a different one is picked whichever
    // comes first.
    const int other = (present + 1) % int(values.size());

    // Neither a row nor the -1 of a list without a current row, so a handler that never ran cannot
    // pass for either.
    int preselected = -2;
    // Set before the key press, since the list is open and waiting while the key is being handled.
    // The form belongs to the box and is found among the visible top-level windows.
    test::WhenWindow<TPickListForm>(
        "the pick list",
        []() -> TPickListForm* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TPickListForm*>(w); form && form->isVisible()) return form;
            return nullptr;
        },
        [&preselected, other](TPickListForm& form) {
            preselected = form.ListBox().currentRow();
            form.ListBox().setCurrentRow(other);
            QTest::keyClick(&form.ListBox(), Qt::Key_Return);
        });
    QTest::keyClick(&Edit(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(preselected, present);
    EXPECT_EQ(Edit().text().toStdString(), values[size_t(other)]);
    EXPECT_EQ(info->ValueText(), values[size_t(other)]);
    EXPECT_FALSE(a->Visible());
    // The edit must not commit when it loses the focus to the list. Were the flag still set
    // afterwards, leaving the edit would no longer commit typed text.
    EXPECT_FALSE(Edit().SuppressCommit);
}

TEST_F(PropListBoxTest, ARejectedValueIsReportedReloadedAndItsGroupCloses) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    const int row = RowOf("Ширина");
    const int groups = Editor().UndoCount();
    // Emptied after the selection, so the notice found below can only come from the rejected edit.
    notices.clear();
    TypeInto(row, "abc");
    ASSERT_EQ(errors.size(), 1u);
    // The figure's 20 mm replaces the rejected text and the edit counts as unmodified, so leaving
    // the row does not try "abc" again.
    EXPECT_TRUE(Edit().text().startsWith("20"));
    EXPECT_FALSE(Edit().Modified());
    EXPECT_EQ(box->ItemIndex(), row);
    // The group opened for the edit holds nothing, so it is not kept, yet the undo state is still
    // reported.
    EXPECT_EQ(Editor().UndoCount(), groups);
    EXPECT_NE(std::find(notices.begin(), notices.end(), idnUndoChanged), notices.end());
    // The group was closed: the next edit makes its own.
    TypeInto(row, "25");
    EXPECT_NEAR(a->Rect().Width(), 0.025, 1e-9);
    EXPECT_EQ(Editor().UndoCount(), groups + 1);
    Editor().Undo();
    EXPECT_NEAR(a->Rect().Width(), 0.02, 1e-9);
}

// A size in millimetres is typed with a decimal comma or a point, blanks
// around dropped; a text that is no number is refused with a Russian message.
TEST_F(PropListBoxTest, ANumberIsTypedWithACommaOrAPoint) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    const int row = RowOf("Ширина");
    struct TCase {
        const char* Typed;
        double Width;
        const char* Refused;
    };
    // The cases run in order on one figure. Typed millimetres become metres: "25,5" gives 0.0255.
    // The refused third text must leave the width of the second, 0.02625.
    const TCase cases[] = {
        {"25,5", 0.0255, ""},
        {" 26.25 ", 0.02625, ""},
        {"27,5 мм", 0.02625, "«27,5 мм» — не число"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        errors.clear();
        // Typed as a user types it (QTest types ASCII only).
        box->SetItemIndex(row);
        Edit().selectAll();
        Edit().insert(QString::fromUtf8(c.Typed));
        QTest::keyClick(&Edit(), Qt::Key_Return);
        EXPECT_NEAR(a->Rect().Width(), c.Width, 1e-9);
        // An empty text in the table means that the value must be accepted without an error.
        if (*c.Refused) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.Refused), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(PropListBoxTest, ReadOnlyHidesEditAndButtonAndTheStripDrawsTheValue) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    // The pen's row has a button and the width's has an edit, so each is seen visible before the
    // box is made read-only.
    box->SetItemIndex(RowOf("Окантовка"));
    EXPECT_TRUE(box->Selection().Button().isVisible());
    box->SetItemIndex(RowOf("Ширина"));
    EXPECT_TRUE(Edit().isVisible());
    box->SetReadOnly(true);
    EXPECT_FALSE(Edit().isVisible());
    EXPECT_FALSE(box->Selection().Button().isVisible());
    QImage strip(box->Selection().size(), QImage::Format_RGB32);
    // Only the strip's background is rendered, without its children, so text found in the edit's
    // place was drawn by the strip itself.
    box->Selection().render(&strip, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_GT(CountPixels(strip, box->Selection().EditRect(), QtColorOf(clWindowText)), 0);
    box->SetReadOnly(false);
    box->Selection().render(&strip, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // With the edit back in place the strip must leave that area empty, or the value would be
    // drawn twice.
    EXPECT_EQ(CountPixels(strip, box->Selection().EditRect(), QtColorOf(clWindowText)), 0);
}

TEST_F(PropListBoxTest, TheStripCoversTheSelectedRowWithTheButtonForListsAndDialogs) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    TPropSelection& strip = box->Selection();
    SelectRow("Окантовка");
    const QRect row = box->RowRect(box->ItemIndex());
    // One pixel wider than the row on each side and two higher at the top, with the same bottom: a
    // row at 0, 32 of 300 x 16 gives a strip at -1, 30 of 302 x 18.
    EXPECT_EQ(strip.geometry(), QRect(row.left() - 1, row.top() - 2, row.width() + 2, row.height() + 2));
    EXPECT_EQ(strip.Button().Glyph(), TPropButtonGlyph::Ellipsis);
    EXPECT_EQ(strip.ButtonRect().width(), strip.Button().GlyphWidth() + 6);
    // QRect::right() is the last column inside, so in a strip 302 wide the button ends at column
    // 298, leaving three columns after it. For the same reason the next line adds 1 to find where
    // the button begins.
    EXPECT_EQ(strip.ButtonRect().right(), strip.width() - 2 - 1 - 1);
    EXPECT_EQ(strip.EditRect().right() + 1, strip.ButtonRect().left());
    EXPECT_EQ(strip.NameRect().left(), box->RowInfo(box->ItemIndex())->Indentation() + 1);
    SelectRow("Видимый");
    EXPECT_EQ(strip.Button().Glyph(), TPropButtonGlyph::DropDown);
    SelectRow("Ширина");
    // A plain number has neither a list nor a dialog, so its button takes no width and the edit
    // can use the space.
    EXPECT_EQ(strip.ButtonRect().width(), 0);
    EXPECT_FALSE(strip.Button().isVisible());
}

TEST_F(PropListBoxTest, ArrowsMoveTheRowAndLeavingTheEditCommitsUnlessSuppressed) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    const int row = RowOf("Ширина");
    box->SetItemIndex(row);
    Edit().selectAll();
    // Typed without Return, so the text is still pending when the arrow key moves away.
    QTest::keyClicks(&Edit(), "30");
    // Moving to another row commits the pending text.
    QTest::keyClick(&Edit(), Qt::Key_Up);
    EXPECT_EQ(box->ItemIndex(), row - 1);
    EXPECT_NEAR(a->Rect().Width(), 0.030, 1e-9);
    QTest::keyClick(&Edit(), Qt::Key_Down);
    EXPECT_EQ(box->ItemIndex(), row);
    QTest::keyClick(&Edit(), Qt::Key_PageDown);
    EXPECT_EQ(box->ItemIndex(), box->RowCount() - 1);
    QTest::keyClick(&Edit(), Qt::Key_PageUp);
    EXPECT_EQ(box->ItemIndex(), 0);

    box->SetItemIndex(row);
    Edit().selectAll();
    QTest::keyClicks(&Edit(), "31");
    Edit().SuppressCommit = true;
    // The event is sent directly, so the test does not depend on the window system really moving
    // the focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&Edit(), &out);
    // While suppressed, the width stays and the text remains marked as modified. That is why the
    // same event commits it once the flag is cleared.
    EXPECT_NEAR(a->Rect().Width(), 0.030, 1e-9);
    EXPECT_TRUE(Edit().Modified());
    Edit().SuppressCommit = false;
    QApplication::sendEvent(&Edit(), &out);
    EXPECT_NEAR(a->Rect().Width(), 0.031, 1e-9);
    EXPECT_FALSE(Edit().Modified());
}

// A name wider than the divider's place (a map's "Ось Y перевернута")
// moves the divider right, within two thirds of the width; a divider moved
// further by hand stays there.
TEST_F(PropListBoxTest, TheNamesShowWhole) {
    TMultiPropList lists;
    lists.AddPropList(LangStrings().Add("Ось Y перевернута"), &TBooleanProp::ClassInfo, 1);
    lists.AddPropList(LangStrings().Add("Видимый"), &TBooleanProp::ClassInfo, 1);
    box->SetPropLists(&lists);
    ASSERT_EQ(box->RowCount(), 2);
    const QFontMetrics metrics(box->font());
    for (int row = 0; row < box->RowCount(); ++row) {
        const QString name = QString::fromStdString(box->RowText(row));
        // The name starts at the row's indentation, so that and the name's width together must end
        // before the divider.
        EXPECT_LE(box->RowInfo(row)->Indentation() + metrics.horizontalAdvance(name), box->DividerPixels())
            << name.toStdString();
    }
    EXPECT_LE(box->DividerPixels(), box->viewport()->width() * 2 / 3);
    box->SetDividerPos(60);
    const int placed = box->DividerPixels();
    // Setting the lists again is when the divider would be fitted to the names; one placed by hand
    // must not move.
    box->SetPropLists(&lists);
    EXPECT_EQ(box->DividerPixels(), placed);
    // The lists are local to this test, so the box lets go of them before they are destroyed.
    box->SetPropLists(nullptr);
}

TEST_F(PropListBoxTest, DividerPosIsAPercentOfTheWidth) {
    box->resize(200, 300);
    // The percentage is taken of the viewport, which must be the full 200 pixels for 30 percent to
    // come to 60.
    ASSERT_EQ(box->viewport()->width(), 200);
    box->SetDividerPos(30);
    EXPECT_EQ(box->DividerPixels(), 60);
    EXPECT_EQ(box->DividerPos(), 30);
    box->resize(0, 300);
    // At zero width there is no percentage to work out, and 50 is returned instead of dividing by
    // zero.
    EXPECT_EQ(box->DividerPos(), 50);
}

TEST_F(PropListBoxTest, TheDividerDragsWithAnXorLineAndTheSplitCursor) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    QWidget* view = box->viewport();
    // Near the bottom of the box, where the picture taken below must show plain background beside
    // the line.
    const int y = view->height() - 5;
    const int start = box->DividerPixels() + 1;
    // One pixel from the line still counts as on the divider; twenty pixels away does not, and the
    // cursor goes back to the arrow.
    QTest::mouseMove(view, QPoint(start + 1, y));
    EXPECT_EQ(view->cursor().shape(), Qt::SplitHCursor);
    QTest::mouseMove(view, QPoint(start + 20, y));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(start + 2, y));
    ASSERT_TRUE(box->Dragging());
    QTest::mouseMove(view, QPoint(150, y));
    // Grabbed with the button still down, since the line is there only during the drag. It is one
    // pixel wide on its left side: column 149 keeps the background colour.
    const QImage shown = view->grab().toImage();
    // White XOR the white box is black.
    EXPECT_EQ(shown.pixel(150, y) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(149, y) & 0xFFFFFF, QtColorOf(clWindow) & 0xFFFFFF);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, y));
    EXPECT_FALSE(box->Dragging());
    // The divider goes to where the mouse is released; the two pixels by which the press missed
    // the line are not carried over.
    EXPECT_EQ(box->DividerPixels(), 150);
    EXPECT_EQ(box->Selection().EditRect().left(), 150 + 1 + 5);
}

TEST_F(PropListBoxTest, UpdateValuesRefreshesTheEditWithoutOnPropChange) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    box->SetItemIndex(RowOf("Ширина"));
    int fired = 0;
    // The designer's own handler is kept and called from the counting one, so edits still reach
    // the figure.
    const TOnPropChange hooked = box->OnPropChange;
    box->OnPropChange = [&](TPropListBox& sender, int nameID, TProp& prop, int index) {
        ++fired;
        hooked(sender, nameID, prop, index);
    };
    const int groups = Editor().UndoCount();
    a->SetBounds({0, 0, 0.035, 0.01});
    // The figure is changed past the inspector and then reported. The box must only reload its
    // text: firing OnPropChange would write the value back as if the user had typed it and could
    // open an undo group.
    Picture().FigureChanged(a);
    EXPECT_TRUE(Edit().text().startsWith("35"));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(Editor().UndoCount(), groups);
    // Undo of an edit refreshes as well.
    TypeInto(RowOf("Ширина"), "40");
    EXPECT_EQ(fired, 1);
    // Goes back to 35 and not to 20, because the direct change above was never recorded for undo.
    Editor().Undo();
    EXPECT_EQ(box->RowText(box->ItemIndex()), "Ширина");
    EXPECT_TRUE(Edit().text().startsWith("35"));
}

TEST_F(PropListBoxTest, AnotherBoxIsHookedAndTheOldOneLetGo) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    auto other = std::make_unique<TPropListBox>();
    other->resize(300, 400);
    designer.SetPropListBox(other.get());
    // The old box must lose its handlers, or an edit in it would still change the designer's
    // figures.
    EXPECT_FALSE(box->OnPropChange);
    EXPECT_FALSE(box->OnBeginChange);
    EXPECT_FALSE(box->OnEndChange);
    EXPECT_TRUE(other->OnPropChange);
    EXPECT_EQ(designer.PropListBox(), other.get());
    // The new box shows the selection at once.
    const int row = [&] {
        for (int i = 0; i < other->RowCount(); ++i)
            if (other->RowText(i) == "Ширина") return i;
        return -1;
    }();
    ASSERT_GE(row, 0);
    other->SetItemIndex(row);
    other->Selection().Edit().selectAll();
    QTest::keyClicks(&other->Selection().Edit(), "12");
    QTest::keyClick(&other->Selection().Edit(), Qt::Key_Return);
    EXPECT_NEAR(a->Rect().Width(), 0.012, 1e-9);
    // A box that goes first is forgotten.
    other.reset();
    EXPECT_EQ(designer.PropListBox(), nullptr);
    // A selection change after the box is gone: the designer must not reach for it any more.
    Editor().DeselectAll();
    EXPECT_EQ(Editor().Selection().Count(), 0);
}

TEST_F(PropListBoxTest, TheDialogSetsTheFirstAndTheOthersCopyItInsideOneChange) {
    // The designer lets go of the box, so the lists and handlers set below are the test's own.
    designer.SetPropListBox(nullptr);
    RegisterPropEditor(&TDialogTestProp::ClassInfo, &TDialogTestEditor::ClassInfo);
    TMultiPropList lists;
    lists.AddPropList(LangStrings().Add("Проба"), &TDialogTestProp::ClassInfo, 3);
    // Only the third of the three properties is set, so the row starts out with values that
    // differ.
    lists.GetPropList(0).GetProp(2).SetFloatValue(1);
    box->SetPropLists(&lists);
    ASSERT_EQ(box->RowCount(), 1);
    EXPECT_FALSE(box->RowInfo(0)->AllEqual());
    std::vector<std::string> events;
    box->OnBeginChange = [&](TPropListBox&) { events.push_back("begin"); };
    box->OnEndChange = [&](TPropListBox&) { events.push_back("end"); };
    box->OnPropChange = [&](TPropListBox&, int, TProp& prop, int index) {
        // The index shows which property was changed, and std::to_string writes six decimals,
        // hence "0=7.500000" for the first.
        events.push_back(std::to_string(index) + "=" + std::to_string(prop.GetFloatValue()));
    };
    box->SetItemIndex(0);
    QTest::keyClick(&Edit(), Qt::Key_Return, Qt::ControlModifier);
    // The dialog runs once, on the first property; the other two then get its value. All three
    // changes lie between one begin and one end, which is what lets an owner keep them as a single
    // undo step.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "0=7.500000", "1=7.500000", "2=7.500000", "end"}));
    EXPECT_TRUE(box->RowInfo(0)->AllEqual());
    EXPECT_FALSE(Edit().text().isEmpty());

    events.clear();
    dialogTestFails = true;
    QTest::keyClick(&Edit(), Qt::Key_Return, Qt::ControlModifier);
    dialogTestFails = false;
    // The end must come even when the dialog throws, or the change would stay open. No property is
    // reported, since none was changed.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(errors, std::vector<std::string>{"Диалог не удался"});
}

TEST_F(PropListBoxTest, CollapsingCommitsTheTextOfAChildRowFirst) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    Editor().Select(a);
    const int penRow = RowOf("Окантовка");
    box->ToggleRow(penRow);
    SelectRow("Цвет");
    Edit().selectAll();
    QTest::keyClicks(&Edit(), "$00FF0000");
    // The text is still uncommitted and its row is about to vanish with the edit on it, so it has
    // to be committed before the rows go.
    box->ToggleRow(penRow);
    EXPECT_EQ(a->Pen().Color, 0xFF0000u);
    EXPECT_EQ(box->ItemIndex(), penRow);

    // A rejected text keeps the rows as they were.
    const int rows = box->RowCount();
    box->ToggleRow(penRow);
    const int colorRow = RowOf("Цвет");
    box->SetItemIndex(colorRow);
    Edit().selectAll();
    QTest::keyClicks(&Edit(), "zz");
    // Called directly, the error passes through to the caller and is not reported to the
    // application. The commit fails before any row is removed, so the child row stays selected
    // with its old value reloaded.
    EXPECT_ANY_THROW(box->ToggleRow(penRow));
    EXPECT_GT(box->RowCount(), rows);
    EXPECT_EQ(box->ItemIndex(), colorRow);
    EXPECT_EQ(Edit().text().toStdString(), box->RowInfo(colorRow)->ValueText());
    // Through a double click the error goes to the user.
    QTest::keyClicks(&Edit(), "zz");
    const QRect penRect = box->RowRect(penRow);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, penRect.center().y()));
    // Exactly one: the direct call above threw past the handler, so this error can only be the
    // double click's.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_GT(box->RowCount(), rows);
}

TEST_F(PropListBoxTest, DeletingAndUndoingWithTheInspectorShown) {
    TRectFigure* a = AddRect({0, 0, 0.02, 0.01});
    TRectFigure* b = AddRect({0.03, 0, 0.05, 0.01});
    Editor().Select(a);
    Editor().Select(b);
    ASSERT_GT(box->RowCount(), 0);
    Editor().DeleteSelected();
    // With the figures gone there is nothing to show: the box is empty and its strip hidden, so no
    // row still refers to a deleted figure.
    EXPECT_EQ(box->RowCount(), 0);
    EXPECT_FALSE(box->Selection().isVisible());
    Editor().Undo();
    EXPECT_EQ(Editor().Selection().Count(), 2);
    EXPECT_GT(box->RowCount(), 0);
    TypeInto(RowOf("Ширина"), "10");
    // The figures are looked up again in the picture, since undoing a deletion need not bring back
    // the objects that `a` and `b` pointed to.
    EXPECT_NEAR(Picture().GetFigure(0)->GetRect().Width(), 0.01, 1e-9);
    EXPECT_NEAR(Picture().GetFigure(1)->GetRect().Width(), 0.01, 1e-9);
}

TEST_F(PropListBoxTest, TheButtonClicksOnReleaseInsideOnly) {
    TPropButton button(nullptr);
    button.resize(20, 16);
    button.show();
    int clicks = 0;
    button.OnClick = [&clicks] { ++clicks; };
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.State(), TPropButton::Pressed);
    // The button is 20 pixels wide, so x = 40 is outside. It no longer looks pressed, but stays
    // hot while the mouse button is held.
    QTest::mouseMove(&button, QPoint(40, 5));
    EXPECT_EQ(button.State(), TPropButton::Hot);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 5));
    // Letting go outside drops the click, so a press can be taken back by moving away.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.State(), TPropButton::Hot);
    EXPECT_TRUE(button.TimerActive());
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // One click from two presses: only the one released inside the button counted.
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace korvo
