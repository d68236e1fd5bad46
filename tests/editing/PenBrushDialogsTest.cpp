// The outline and fill dialogs driven as a user would: loading shows the
// record, the controls follow the style, the palettes and "Другой..." change
// the colours, and only OK writes the record.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFontMetrics>
#include <QTest>

#include "PropTesting.h"
#include "editing/ExPenBrushForms.h"
#include "geometry/GeometTexts.h"

namespace korvo {
namespace {

using test::WhenFormModal;

// Tests the outline and fill forms in two ways. Some tests load a record into a form they own and
// read it back with SavePen or SaveBrush; others run the Edit functions, which open the form
// modally and report whether OK was pressed. For a modal run, WhenFormModal has to be given its
// callback before the Edit call, because that call returns only once the callback has closed the
// form. kOffPalette is the colour that no palette cell matches, which forces the extra one-cell
// palette to appear.
constexpr TColor kOffPalette = 0x00123456;

TEST(PenBrushDialogsTest, PenColourOutsideThePaletteIsShownAndKept) {
    TExPenPropertiesForm form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Свойства окантовки"));
    // The scale is stored as a fraction but edited as its denominator, so 1/2000 passes through
    // the text "2000" and back. That is why it is compared with EXPECT_DOUBLE_EQ, while the width
    // 0.5 is compared exactly.
    form.LoadPen(MakePenInfo(kPenStyleSolid, kOffPalette, kPenModeCopy, 0.5, 1.0 / 2000), false);
    EXPECT_TRUE(form.PenPalette->NothingSelected());
    EXPECT_FALSE(form.PenOtherColor->isHidden());
    EXPECT_EQ(form.PenOtherColor->Colors()[0], kOffPalette);
    EXPECT_EQ(form.PenOtherColor->SelectedIndex(), 0);
    const TPenInfo saved = form.SavePen();
    EXPECT_EQ(saved.Color, kOffPalette);
    EXPECT_EQ(saved.Width, 0.5);
    EXPECT_DOUBLE_EQ(saved.ForZoomScale, 1.0 / 2000);

    // A palette cell replaces the colour and hides the one-cell palette.
    form.PenPalette->SetSelectedIndex(5);
    // Cell 5 is red. The style grid carries the chosen colour as its line colour, and SavePen has
    // to return the same one.
    EXPECT_EQ(form.PenStyle->LineColor(), clRed);
    EXPECT_TRUE(form.PenOtherColor->isHidden());
    EXPECT_EQ(form.SavePen().Color, clRed);

    // Every cell of the style grid holds "Сплошная" inside its three-pixel frames.
    const QFontMetrics metrics(form.PenStyle->font());
    // The 6 is three pixels of frame on each of two opposite sides. Integer division rounds the
    // cell size down, so the check errs towards demanding more room.
    EXPECT_GE(form.PenStyle->width() / form.PenStyle->ColCount() - 6,
              metrics.horizontalAdvance(QString::fromUtf8("Сплошная")));
    EXPECT_GE(form.PenStyle->height() / form.PenStyle->RowCount() - 6, metrics.height());
}

TEST(PenBrushDialogsTest, PenStyleDecidesWhatIsEnabled) {
    struct Case {
        // Solid and inside-frame lines allow both colour and width, styles 1 and 2 allow colour
        // but no width, and the clear style allows neither.
        uint8_t Style;
        bool Colors;
        bool Width;
    };
    const Case cases[] = {
        {kPenStyleSolid, true, true}, {1, true, false},        {2, true, false},
        {kPenStyleClear, false, false}, {kPenStyleInsideFrame, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Style));
        // A new form for each case keeps the enabled state left by the previous style from hiding
        // a missing update.
        TExPenPropertiesForm form;
        form.LoadPen(MakePenInfo(c.Style, clBlack, kPenModeCopy, 1, 1), false);
        EXPECT_EQ(form.PenPalette->isEnabled(), c.Colors);
        EXPECT_EQ(form.SelectPenOtherColor->isEnabled(), c.Colors);
        EXPECT_EQ(form.PenWidth->isEnabled(), c.Width);
        EXPECT_EQ(form.PenZoomScale->isEnabled(), c.Width);
    }
    // A style picked in the grid updates the controls at once.
    TExPenPropertiesForm form;
    form.LoadPen(MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 1, 1), false);
    // The style changes in the grid without another LoadPen, so the form has to react to the grid
    // itself.
    form.PenStyle->SetPenStyle(TPenStyle::psClear);
    EXPECT_FALSE(form.PenPalette->isEnabled());
    EXPECT_EQ(form.SavePen().Style, kPenStyleClear);
}

TEST(PenBrushDialogsTest, HideScaleSavesTheEditText) {
    // Mode 14 is there to be lost: after OK the record must hold the copy mode, which shows that
    // it was replaced whole and not field by field.
    TPenInfo pen = MakePenInfo(kPenStyleSolid, clRed, 14, 0.25, 1.0 / 25000);
    WhenFormModal<TExPenPropertiesForm>([](TExPenPropertiesForm& form) {
        EXPECT_TRUE(form.PenZoomScale->isHidden());
        EXPECT_TRUE(form.PenZoomScaleLabel1->isHidden());
        EXPECT_TRUE(form.PenZoomScaleLabel2->isHidden());
        EXPECT_FALSE(form.PenWidth->isHidden());
        // The edit is hidden but still filled, and OK reads it as usual. The text "25000"
        // therefore gives back 1/25000 and the scale survives a dialog that never showed it.
        EXPECT_EQ(form.PenZoomScale->text(), "25000");
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    ASSERT_TRUE(EditExPenProperties(pen, true));
    EXPECT_DOUBLE_EQ(pen.ForZoomScale, 1.0 / 25000);
    EXPECT_EQ(pen.Width, 0.25);
    // The whole record is replaced: the mode becomes copy.
    EXPECT_EQ(pen.Mode, kPenModeCopy);

    // The second run starts from the record the first one wrote, now with the scale visible. The
    // typed 10000 must come back as 1/10000.
    WhenFormModal<TExPenPropertiesForm>([](TExPenPropertiesForm& form) {
        EXPECT_FALSE(form.PenZoomScale->isHidden());
        form.PenZoomScale->setText("10000");
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    ASSERT_TRUE(EditExPenProperties(pen, false));
    EXPECT_DOUBLE_EQ(pen.ForZoomScale, 1.0 / 10000);
}

TEST(PenBrushDialogsTest, CancelLeavesTheRecords) {
    // Mode 14 would become the copy mode if the form wrote the record, so the final comparison
    // catches even a write that kept the other fields.
    const TPenInfo startPen = MakePenInfo(2, clRed, 14, 0.25, 1.0 / 25000);
    TPenInfo pen = startPen;
    WhenFormModal<TExPenPropertiesForm>([](TExPenPropertiesForm& form) {
        form.PenPalette->SetSelectedIndex(0);
        form.PenWidth->setText("3");
        EXPECT_EQ(form.Cancel->text().toStdString(), "Отмена");
        QTest::mouseClick(form.Cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(EditExPenProperties(pen, false));
    EXPECT_TRUE(SamePenInfo(pen, startPen));

    const TBrushInfo startBrush = MakeBrushInfo(3, clWhite, clRed, 0);
    TBrushInfo brush = startBrush;
    WhenFormModal<TExBrushPropertiesForm>([](TExBrushPropertiesForm& form) {
        form.BrushStyle->SetStyle(TBrushStyle::bsSolid);
        EXPECT_EQ(form.Cancel->text().toStdString(), "Отмена");
        // Leaves through reject() instead of a click on Cancel, so both ways out are covered
        // between the two dialogs.
        form.reject();
    });
    EXPECT_FALSE(EditExBrushProperties(brush));
    EXPECT_TRUE(SameBrushInfo(brush, startBrush));
}

TEST(PenBrushDialogsTest, OtherColourGoesThroughTheColourDialog) {
    std::vector<int> actions;
    TColorDialogNotifyClient client([&](uint8_t action, TColorDialog*) { actions.push_back(action); });
    // The list receives the address of a local object, so the client has to be removed again
    // before the test ends.
    GetColorDialogNotifyList().AddClient(&client);
    TExPenPropertiesForm form;
    form.LoadPen(MakePenInfo(kPenStyleSolid, clRed, kPenModeCopy, 1, 1), false);
    WhenFormModal<QColorDialog>([](QColorDialog& dialog) {
        EXPECT_EQ(dialog.currentColor(), QColor(255, 0, 0));
        // TColor keeps red in the lowest byte: red 0x56, green 0x34 and blue 0x12 make 0x00123456,
        // which is kOffPalette.
        dialog.setCurrentColor(QColor(0x56, 0x34, 0x12));
        dialog.accept();
    });
    // The click returns after the colour dialog has closed, so the results can be checked straight
    // away.
    QTest::mouseClick(form.SelectPenOtherColor, Qt::LeftButton);
    EXPECT_EQ(form.PenStyle->LineColor(), kOffPalette);
    EXPECT_FALSE(form.PenOtherColor->isHidden());
    EXPECT_EQ(actions, (std::vector<int>{0, 1}));
    GetColorDialogNotifyList().RemoveClient(&client);
}

TEST(PenBrushDialogsTest, BrushStyleDecidesWhatIsEnabled) {
    // Hatch colours need a hatched style such as 4. With that style, degree 1 switches the
    // background controls off while 0 and 6 leave them on; the clear style disables everything
    // checked here.
    struct Case {
        TBrushInfo Brush;
        bool Transparency;
        bool Back;
        bool Hatch;
    };
    const Case cases[] = {
        {MakeBrushInfo(kBrushStyleSolid, clWhite, clBlack, 0), true, true, false},
        {MakeBrushInfo(kBrushStyleClear, clWhite, clBlack, 0), false, false, false},
        {MakeBrushInfo(4, clWhite, clBlack, 0), true, true, true},
        {MakeBrushInfo(4, clWhite, clBlack, 1), true, false, true},
        {MakeBrushInfo(4, clWhite, clBlack, 6), true, true, true},
    };
    for (const Case& c : cases) {
        // Style and degree share one trace number: style 4 with degree 6 prints 406.
        SCOPED_TRACE(int(c.Brush.Style) * 100 + c.Brush.Transparency);
        TExBrushPropertiesForm form;
        form.LoadBrush(c.Brush);
        EXPECT_EQ(form.Transparency->isEnabled(), c.Transparency);
        EXPECT_EQ(form.BackPalette->isEnabled(), c.Back);
        EXPECT_EQ(form.BackColorLabel->isEnabled(), c.Back);
        EXPECT_EQ(form.HatchPalette->isEnabled(), c.Hatch);
        EXPECT_EQ(form.SelectHatchOtherColor->isEnabled(), c.Hatch);
        EXPECT_EQ(form.Transparency->currentIndex(), c.Brush.Transparency);
    }
}

TEST(PenBrushDialogsTest, FillDialogSavesWhatTheGridHolds) {
    // The background is off the palette and the hatch is red, so one extra palette must show and
    // the other stay hidden.
    TBrushInfo brush = MakeBrushInfo(2, kOffPalette, clRed, 1);
    WhenFormModal<TExBrushPropertiesForm>([](TExBrushPropertiesForm& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Свойства закраски"));
        EXPECT_FALSE(form.BackOtherColor->isHidden());
        EXPECT_TRUE(form.HatchOtherColor->isHidden());
        EXPECT_EQ(form.HatchPalette->SelectedIndex(), 5);
        EXPECT_EQ(form.Transparency->currentText(), QString::fromUtf8("Прозрачный"));
        // The list shows and the grid keeps the degree picked.
        form.Transparency->setCurrentIndex(6);
        // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test
        // emits it to reach the form's handler.
        emit form.Transparency->activated(6);
        EXPECT_EQ(form.BrushStyle->Transparency(), 6);
        // Leaving degree 1 for 6 gives a hatched fill its background colour back, so the palette
        // becomes usable at once.
        EXPECT_TRUE(form.BackPalette->isEnabled());
        form.HatchPalette->SetSelectedIndex(0);
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    ASSERT_TRUE(EditExBrushProperties(brush));
    EXPECT_TRUE(SameBrushInfo(brush, MakeBrushInfo(2, kOffPalette, clBlack, 6)));

    // A degree the list lacks shows no item and is saved as it was.
    TExBrushPropertiesForm form;
    form.LoadBrush(MakeBrushInfo(kBrushStyleSolid, clWhite, clBlack, 255));
    EXPECT_EQ(form.Transparency->currentIndex(), -1);
    EXPECT_EQ(form.SaveBrush().Transparency, 255);
}

} // namespace
} // namespace korvo
