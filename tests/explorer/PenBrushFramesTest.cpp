// The pen and brush frames offscreen: which controls each style enables,
// the colour shown in the palette or in the extra cell, the scale text and
// the pen's mode kept, and OnChange on a palette choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFontMetrics>
#include <QTest>

#include <vector>

#include "baseui/GraphicComponents.h"
#include "explorer/PenBrushFrames.h"
#include "render/BrushSamples.h"
#include "render/GraphicUtilsDevPoints.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// Each test builds a pen or brush frame, loads it through SetPen or SetBrush, and then reads the
// child controls or the record returned by GetPen or GetBrush. FramePen supplies a pen with fixed
// width, scale and mode, so a test varies only style and colour. Colours are TColor values with
// red in the lowest byte, so 0x0000FF is red. Two tests touch shared state, the sample painter and
// the colour dialog's notify list, and put it back when they finish.
TPenInfo FramePen(TPenStyle style, TColor color) {
    TPenInfo pen;
    pen.Style = static_cast<uint8_t>(style);
    pen.Width = 0.5;
    pen.ForZoomScale = 1.0 / 2000;
    pen.Color = color;
    pen.Mode = 9;
    return pen;
}

TEST(PenBrushFramesTest, PenEnablingTable) {
    struct Case {
        TPenStyle Style;
        bool ColorEnabled;
        bool WidthEnabled;
    };
    for (const Case& c : {Case{TPenStyle::psClear, false, false}, Case{TPenStyle::psDash, true, false},
                          Case{TPenStyle::psDashDotDot, true, false}, Case{TPenStyle::psSolid, true, true}}) {
        // A new frame for each case keeps the enabled state left by one style from hiding a
        // missing update in the next.
        TPenPropertiesFrame frame;
        frame.SetPen(FramePen(c.Style, 0x0000FF));
        SCOPED_TRACE(int(c.Style));
        EXPECT_EQ(frame.PenPalette->isEnabled(), c.ColorEnabled);
        EXPECT_EQ(frame.SelectPenOtherColor->isEnabled(), c.ColorEnabled);
        // Width and zoom scale follow the solid style alone: psDash enables the colour controls
        // but leaves both of these disabled.
        EXPECT_EQ(frame.PenWidth->isEnabled(), c.WidthEnabled);
        EXPECT_EQ(frame.PenZoomScale->isEnabled(), c.WidthEnabled);
    }
}

TEST(PenBrushFramesTest, PenStyleCellsHoldTheirTexts) {
    TPenPropertiesFrame frame;
    frame.adjustSize();
    const TPenStyleGrid& grid = *frame.PenStyle;
    // The limits come from the grid's own font, so the test holds whatever font the platform
    // picks.
    const QFontMetrics metrics(grid.font());
    // Inside the three-pixel frames of a cell.
    EXPECT_GE(grid.width() / grid.ColCount() - 6, metrics.horizontalAdvance(QString::fromUtf8("Сплошная")));
    EXPECT_GE(grid.height() / grid.RowCount() - 6, metrics.height());
}

TEST(PenBrushFramesTest, BrushEnablingTable) {
    struct Case {
        TBrushStyle Style;
        uint8_t Transparency;
        bool TransparencyEnabled;
        bool BackEnabled;
        bool HatchEnabled;
    };
    // The two bsCross rows differ only in transparency: 1 disables the background colour and 0
    // enables it. The bsSolid row shows that the rule belongs to hatches, since there transparency
    // 1 leaves the background enabled.
    for (const Case& c : {Case{TBrushStyle::bsClear, 0, false, false, false},
                          Case{TBrushStyle::bsCross, 1, true, false, true},
                          Case{TBrushStyle::bsCross, 0, true, true, true},
                          Case{TBrushStyle::bsSolid, 1, true, true, false}}) {
        TBrushPropertiesFrame frame;
        frame.SetBrush(TBrushInfo{static_cast<uint8_t>(c.Style), 0x00FF00, 0x000000, c.Transparency});
        // Transparency is 0 or 1 in this table, so style times 100 plus transparency gives each
        // case its own number in a failure message.
        SCOPED_TRACE(int(c.Style) * 100 + c.Transparency);
        EXPECT_EQ(frame.Transparency->isEnabled(), c.TransparencyEnabled);
        EXPECT_EQ(frame.BackPalette->isEnabled(), c.BackEnabled);
        EXPECT_EQ(frame.SelectBackOtherColor->isEnabled(), c.BackEnabled);
        EXPECT_EQ(frame.HatchPalette->isEnabled(), c.HatchEnabled);
        EXPECT_EQ(frame.HatchColorLabel->isEnabled(), c.HatchEnabled);
        // The brush is read back for bsClear too, where the controls are disabled: disabling a
        // control must not lose the colour it holds.
        TBrushInfo back;
        frame.GetBrush(back);
        EXPECT_EQ(back.Style, static_cast<uint8_t>(c.Style));
        EXPECT_EQ(back.Transparency, c.Transparency);
        EXPECT_EQ(back.Color, 0x00FF00u);
    }
}

TEST(PenBrushFramesTest, ColourOutsideThePaletteShowsInTheExtraCell) {
    QWidget window;
    auto* frame = new TPenPropertiesFrame(&window);
    // isVisible is true only when the parent window is shown as well, so the checks on the extra
    // cell need this call.
    window.show();
    int changes = 0;
    frame->OnChange = [&changes](QObject*) { ++changes; };
    frame->SetPen(FramePen(TPenStyle::psSolid, 0x123456));
    EXPECT_TRUE(frame->PenPalette->NothingSelected());
    EXPECT_TRUE(frame->PenOtherColor->isVisible());
    EXPECT_EQ(frame->PenOtherColor->Colors().at(0), 0x123456u);

    const int red = frame->PenPalette->IndexOfColor(0x0000FF);
    // A negative index would mean the palette has no pure red, and the selection below would then
    // test nothing.
    ASSERT_GE(red, 0);
    frame->PenPalette->SetSelectedIndex(red);  // as a click on the cell
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(frame->PenOtherColor->isVisible());
    // The style grid draws its sample lines in the chosen colour, so a palette choice has to reach
    // it too.
    EXPECT_EQ(frame->PenStyle->LineColor(), 0x0000FFu);
}

TEST(PenBrushFramesTest, GetPenReadsTheScaleAndKeepsTheMode) {
    TPenPropertiesFrame frame;
    frame.SetPen(FramePen(TPenStyle::psSolid, 0));
    // The record stores the scale as a fraction while the edit shows its denominator: 1.0 / 2000
    // appears as "2000".
    EXPECT_EQ(frame.PenZoomScale->text(), "2000");
    TPenInfo pen = FramePen(TPenStyle::psDash, 0xFFFFFF);
    // This mode differs from the 9 given to SetPen, so the result shows whose mode survives:
    // GetPen leaves the caller's 4 alone, while the psDash style set above is overwritten with
    // psSolid.
    pen.Mode = 4;
    frame.GetPen(pen);
    EXPECT_DOUBLE_EQ(pen.ForZoomScale, 1.0 / 2000);
    EXPECT_EQ(pen.Style, static_cast<uint8_t>(TPenStyle::psSolid));
    EXPECT_EQ(pen.Mode, 4);
    // Zero has no reciprocal, so GetPen has to return 0.0 for it instead of dividing.
    frame.PenZoomScale->setText("0");
    frame.GetPen(pen);
    EXPECT_EQ(pen.ForZoomScale, 0.0);
}

// With the map's sample painter installed (as the program's start-up does),
// a transparent solid sample of the frame's grid draws blended.
TEST(PenBrushFramesTest, TransparentSamplesDrawBlended) {
    // Setting an empty painter returns the one installed before, which is kept so that it can be
    // restored after the grab.
    const TBrushSamplePainter previous = SetBrushSamplePainter({});
    InitMapBrushSamples();
    TBrushPropertiesFrame frame;
    // 0xFF0000 is blue in TColor order. The checks at the end expect transparency 6 to mix it
    // about half and half with the window colour.
    frame.SetBrush(TBrushInfo{static_cast<uint8_t>(TBrushStyle::bsSolid), 0xFF0000, 0x000000, 6});
    frame.show();
    // The style grids keep a usable size in the frames' layouts.
    ASSERT_GE(frame.BrushStyle->width(), 100);
    ASSERT_GE(frame.BrushStyle->height(), 160);
    TPenPropertiesFrame penFrame;
    penFrame.show();
    EXPECT_GE(penFrame.PenStyle->height(), 60);
    const QImage image = frame.BrushStyle->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The samples are already captured in the image, so the shared painter can go back before the
    // pixels are checked.
    SetBrushSamplePainter(previous);
    const TRect cell = frame.BrushStyle->CellRect(1, 0);
    // The middle of the cell keeps clear of its border and selection frame.
    const QColor middle = image.pixelColor((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    const QColor window = QColorOf(clWindow);
    EXPECT_NE(middle, QColor(0, 0, 255));
    EXPECT_NE(middle, window);
    // With a white window the half mix gives blue (255 + 255) / 2 = 255 and red 255 / 2 = 127, so
    // red is what tells it from solid blue. The tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(middle.blue(), (255 + window.blue()) / 2, 2);
    EXPECT_NEAR(middle.red(), window.red() / 2, 2);
}

// "Другой..." runs the colour dialog through the notify list: 0 before it
// shows, 1 after OK; a cancel leaves the colour and sends no 1.
TEST(PenBrushFramesTest, OtherColourButtonsGoThroughTheNotifyList) {
    std::vector<int> actions;
    TColorDialogNotifyClient client([&actions](uint8_t action, TColorDialog*) { actions.push_back(action); });
    // The list is given a pointer to a local object, so the client has to be removed before the
    // test returns.
    GetColorDialogNotifyList().AddClient(&client);

    TPenPropertiesFrame pen;
    pen.SetPen(FramePen(TPenStyle::psSolid, 0x0000FF));
    int changes = 0;
    pen.OnChange = [&changes](QObject*) { ++changes; };
    // The action is arranged before the click because the click does not return until the modal
    // dialog has closed.
    test::WhenFormModal<QColorDialog>([](QColorDialog& dialog) {
        EXPECT_EQ(dialog.currentColor(), QColor(255, 0, 0));
        // Red 0x56, green 0x34 and blue 0x12 become the TColor 0x123456, a value whose bytes all
        // differ, so a swapped channel would show.
        dialog.setCurrentColor(QColor(0x56, 0x34, 0x12));
        dialog.accept();
    });
    QTest::mouseClick(pen.SelectPenOtherColor, Qt::LeftButton);
    EXPECT_EQ(actions, (std::vector<int>{0, 1}));
    EXPECT_EQ(pen.PenStyle->LineColor(), 0x123456u);
    // The frame was never shown, so isVisible would be false in any case; isHidden tells whether
    // the cell itself was hidden.
    EXPECT_FALSE(pen.PenOtherColor->isHidden());
    EXPECT_GE(changes, 1);

    actions.clear();
    TBrushPropertiesFrame brush;
    brush.SetBrush(TBrushInfo{static_cast<uint8_t>(TBrushStyle::bsCross), 0x00FF00, 0x000000, 0});
    test::WhenFormModal<QColorDialog>([](QColorDialog& dialog) { dialog.reject(); });
    QTest::mouseClick(brush.SelectHatchOtherColor, Qt::LeftButton);
    EXPECT_EQ(actions, (std::vector<int>{0}));
    EXPECT_EQ(brush.BrushStyle->HatchColor(), 0x000000u);
    test::WhenFormModal<QColorDialog>([](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(0x10, 0x20, 0x30));
        dialog.accept();
    });
    QTest::mouseClick(brush.SelectBackOtherColor, Qt::LeftButton);
    // The list was not cleared after the cancelled dialog: the first 0 is from that one, and the 0
    // and 1 after it are from the accepted one.
    EXPECT_EQ(actions, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(brush.BrushStyle->BackColor(), 0x302010u);
    GetColorDialogNotifyList().RemoveClient(&client);
}

}  // namespace
}  // namespace korvo
