// The style grids: cell arithmetic of both wrap styles, the selection by keys
// and clicks, the frames and disabled look, and the samples of the brush, pen
// and colour grids checked by their pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "baseui/GraphicComponents.h"
#include "platform/Exceptions.h"
#include "render/BrushSamples.h"

namespace korvo {
namespace {

// The pixel of a grabbed widget as a colour of the system's form.
COLORREF StyleGridPixel(const QImage& image, int x, int y) {
    // QRgb keeps red in the high colour byte while COLORREF keeps it in the low one, so the
    // channels are taken apart and repacked. Red therefore reads as 0x0000FF in the checks, and
    // blue as 0xFF0000.
    const QRgb p = image.pixel(x, y);
    return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

// Grabbing paints the widget within the call, so draw handlers and sample painters have already
// run when the image comes back. The fixed format gives the pixel checks the same 32-bit layout
// whatever the pixmap's own format is.
QImage GrabStyleGrid(QWidget& grid) {
    return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels inside rect that differ from the window colour.
int StyleGridInkCount(const QImage& image, const TRect& rect) {
    // Right and Bottom are exclusive, so neighbouring cells share no pixel.
    int count = 0;
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x)
            if (StyleGridPixel(image, x, y) != ColorToRGB(clWindow)) ++count;
    return count;
}

// The sample area of a cell: inside its three frames.
TRect StyleGridSampleRect(const TStyleGrid& grid, int col, int row) {
    // Each frame is one pixel wide and the result is half-open like the cell: a cell of 30 by 30
    // leaves a sample of 24 by 24.
    const TRect cell = grid.CellRect(col, row);
    return TRect{cell.Left + 3, cell.Top + 3, cell.Right - 3, cell.Bottom - 3};
}

// The arguments of one painter call, kept so that they can be checked after the paint is over.
struct TRecordedBrushSample {
    TBrushInfo Brush;
    TRect Rect;
};

// Installs a recording brush-sample painter for the scope.
class ScopedBrushSampleRecorder {
public:
    // Installing the painter hands back the one in force, which is kept for the destructor.
    // Members are initialised in the order of their declaration, so samples already exists when
    // the lambda that fills it is installed.
    ScopedBrushSampleRecorder()
        : previous_(SetBrushSamplePainter([this](TCanvas&, const TBrushInfo& brush, const TRect& rect) {
              samples.push_back({brush, rect});
          })) {}
    // The body runs before the members are destroyed, so the recording lambda is out of use before
    // samples goes away.
    ~ScopedBrushSampleRecorder() { SetBrushSamplePainter(previous_); }
    // The installed lambda holds this, so a copy would leave it recording into the first object
    // and would put the previous painter back twice.
    ScopedBrushSampleRecorder(const ScopedBrushSampleRecorder&) = delete;
    ScopedBrushSampleRecorder& operator=(const ScopedBrushSampleRecorder&) = delete;

    std::vector<TRecordedBrushSample> samples;

private:
    // Has to stay declared after samples, since initialising it is what installs the recorder.
    TBrushSamplePainter previous_;
};

TEST(StyleGridTest, CellArithmeticOfBothWrapStyles) {
    TBrushStyleGrid grid;
    grid.resize(200, 50);
    EXPECT_EQ(grid.Count(), 8);
    EXPECT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.RowCount(), 8);
    EXPECT_EQ(grid.SelectedIndex(), 0);
    // Eight cells in 4 columns make 2 rows, so the 200 by 50 widget is divided into cells of 50 by
    // 25.
    grid.SetColCount(4);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.DefaultColWidth(), 50);
    EXPECT_EQ(grid.DefaultRowHeight(), 25);

    // With 4 columns and 2 rows, wrHorVer counts along the rows: cell (1, 1) is 1 * 4 + 1 = 5.
    // wrVerHor counts down the columns: the same cell is 1 * 2 + 1 = 3, and index 5 lies in column
    // 5 / 2 = 2, row 5 % 2 = 1.
    const struct {
        TWrapStyle wrap;
        int index11, col5, row5;
    } cases[] = {{TWrapStyle::wrHorVer, 5, 1, 1}, {TWrapStyle::wrVerHor, 3, 2, 1}};
    for (const auto& c : cases) {
        grid.SetWrapStyle(c.wrap);
        EXPECT_EQ(grid.CellIndex(1, 1), c.index11);
        EXPECT_EQ(grid.ColOfIndex(5), c.col5);
        EXPECT_EQ(grid.RowOfIndex(5), c.row5);
        // Going from index to cell and back must give the same index for all the cells, which ties
        // the two directions of the arithmetic together.
        for (int i = 0; i < grid.Count(); ++i)
            EXPECT_EQ(grid.CellIndex(grid.ColOfIndex(i), grid.RowOfIndex(i)), i) << i;
    }
    grid.SetWrapStyle(TWrapStyle::wrHorVer);
    grid.SetSelectedIndex(grid.CellIndex(1, 1));
    EXPECT_EQ(grid.Style(), TBrushStyle::bsBDiagonal);
    EXPECT_TRUE(grid.IsValidIndex(7));
    EXPECT_FALSE(grid.IsValidIndex(8));
    EXPECT_FALSE(grid.IsValidIndex(-1));

    // More columns than cells are refused.
    grid.SetColCount(9);
    // The refused call leaves the former 4 in place; the value is not cut down to 8.
    EXPECT_EQ(grid.ColCount(), 4);
}

TEST(StyleGridTest, ColumnAndCellCountsKeepTheirRules) {
    TStyleGrid grid;
    grid.resize(120, 40);
    int changes = 0;
    grid.SetOnChanged([&](QObject* sender) {
        EXPECT_EQ(sender, &grid);
        ++changes;
    });
    // The count goes first because a column count above the number of cells is refused. Six cells
    // in 4 columns round up to 2 rows.
    grid.SetCount(6);
    grid.SetColCount(4);
    EXPECT_EQ(grid.RowCount(), 2);
    grid.SetSelectedIndex(5);
    // The counter has run since before the counts were set, so this is the total for all three
    // calls.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.Row(), 1);
    // Selecting the index that is already selected is not reported as a change.
    grid.SetSelectedIndex(5);
    EXPECT_EQ(changes, 1);

    // A count below the column count lowers it.
    grid.SetCount(3);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.DefaultColWidth(), 40);

    // No columns: no rows and nothing selected.
    grid.SetSelectedIndex(2);
    // A cell has to be selected here, or dropping the columns would have nothing to clear and no
    // change to report.
    changes = 0;
    grid.SetColCount(0);
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_TRUE(grid.NothingSelected());
    EXPECT_EQ(changes, 1);
    // Without columns there is nothing to divide by: positions come out as 0, and a cell takes the
    // whole 120 by 40 of the widget.
    EXPECT_EQ(grid.ColOfIndex(2), 0);
    EXPECT_EQ(grid.RowOfIndex(2), 0);
    EXPECT_EQ(grid.DefaultColWidth(), 120);
    EXPECT_EQ(grid.DefaultRowHeight(), 40);

    // An invalid index selects nothing.
    grid.SetColCount(3);
    grid.SetSelectedIndex(1);
    changes = 0;
    // With three cells, 7 is out of range and gives -1, not the nearest valid index. Losing the
    // selection counts as one change, and clearing it again as none.
    grid.SetSelectedIndex(7);
    EXPECT_EQ(grid.SelectedIndex(), -1);
    EXPECT_EQ(changes, 1);
    grid.ClearSelection();
    EXPECT_EQ(changes, 1);
}

// A grid of eight cells in two rows inside a window with an edit after it.
struct TDrivenStyleGrid {
    // Owns the grid and the edit as their Qt parent, so the raw pointers below must not be
    // deleted.
    QWidget window;
    TStyleGrid* grid;
    QLineEdit* next;
    int changes = 0;
    // Indexes in the order they were drawn. It grows with every paint, so a test clears it before
    // the grab it wants to look at.
    std::vector<int> drawn;

    TDrivenStyleGrid() {
        auto* layout = new QVBoxLayout(&window);
        grid = new TStyleGrid(&window);
        // With 4 columns and 2 rows this gives cells of 40 by 30.
        grid->setFixedSize(160, 60);
        next = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(next);
        grid->SetCount(8);
        grid->SetColCount(4);
        grid->SetOnChanged([this](QObject*) { ++changes; });
        grid->SetOnDrawStyle([this](TCanvas&, int index, const TRect&) { drawn.push_back(index); });
        window.show();
        window.activateWindow();
    }

    // In the grid's own coordinates, as the mouse events need: cell (3, 0) spans 120 to 160 and 0
    // to 30, so its centre is (140, 15).
    QPoint CellCentre(int col, int row) const {
        const TRect r = grid->CellRect(col, row);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
};

TEST(StyleGridTest, KeysAndClicksMoveTheSelection) {
    TDrivenStyleGrid driven;
    // A widget gets the keyboard focus only in an active window, and activation arrives
    // asynchronously, so the test waits for it before setting the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&driven.window));
    TStyleGrid& grid = *driven.grid;
    grid.setFocus();
    ASSERT_TRUE(grid.hasFocus());

    // The steps build on each other, each starting where the last one ended: 0, 1, 5, 7, 4, 0, 7,
    // 0. Down adds the 4 columns; End and Home stay in the row, and with Ctrl they go to the last
    // and first cell. Reordering the rows changes the expected values.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int selected;
    } keys[] = {{Qt::Key_Right, Qt::NoModifier, 1},    {Qt::Key_Down, Qt::NoModifier, 5},
                {Qt::Key_End, Qt::NoModifier, 7},      {Qt::Key_Home, Qt::NoModifier, 4},
                {Qt::Key_Up, Qt::NoModifier, 0},       {Qt::Key_End, Qt::ControlModifier, 7},
                {Qt::Key_Home, Qt::ControlModifier, 0}};
    for (const auto& k : keys) {
        driven.changes = 0;
        QTest::keyClick(&grid, k.key, k.modifiers);
        EXPECT_EQ(grid.SelectedIndex(), k.selected) << k.key;
        EXPECT_EQ(driven.changes, 1) << k.key;
    }
    // At the edge nothing moves.
    driven.changes = 0;
    // Neither key wraps round to the other end of the grid.
    QTest::keyClick(&grid, Qt::Key_Left);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.SelectedIndex(), 0);
    EXPECT_EQ(driven.changes, 0);

    // The right button selects as the left one does.
    QTest::mouseClick(&grid, Qt::RightButton, Qt::NoModifier, driven.CellCentre(3, 0));
    EXPECT_EQ(grid.SelectedIndex(), 3);
    EXPECT_EQ(driven.changes, 1);
    // Column 2 of row 1 is index 1 * 4 + 2 = 6.
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, driven.CellCentre(2, 1));
    EXPECT_EQ(grid.SelectedIndex(), 6);
    EXPECT_EQ(driven.changes, 2);
    // The keys go on from the clicked cell, and from the selected one after
    // the columns change.
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(grid.SelectedIndex(), 5);
    // The index stays 5 while its cell moves: in 2 columns it is column 1, row 2. Down then adds 2
    // and gives 7, so the current cell must have followed the new layout.
    grid.SetColCount(2);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.Row(), 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.SelectedIndex(), 7);
    grid.SetColCount(4);

    // Tab leaves the grid.
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_TRUE(driven.next->hasFocus());
}

TEST(StyleGridTest, ADisabledGridTakesNoInputAndDrawsNoSamples) {
    TDrivenStyleGrid driven;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&driven.window));
    TStyleGrid& grid = *driven.grid;
    // Showing the window may already have painted the grid, so those entries are dropped first.
    driven.drawn.clear();
    GrabStyleGrid(grid);
    EXPECT_EQ(driven.drawn, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    grid.setEnabled(false);
    // On an enabled grid the key would select 1 and the click 6. The change counter also rules out
    // a selection that moved and came back.
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, driven.CellCentre(2, 1));
    EXPECT_EQ(grid.SelectedIndex(), 0);
    EXPECT_EQ(driven.changes, 0);
    driven.drawn.clear();
    const QImage image = GrabStyleGrid(grid);
    EXPECT_TRUE(driven.drawn.empty());
    // The sunken look: face, shadow, highlight frames, then face inside.
    const TRect cell = grid.CellRect(1, 0);
    EXPECT_EQ(StyleGridPixel(image, cell.Left, cell.Top), ColorToRGB(clBtnFace));
    EXPECT_EQ(StyleGridPixel(image, cell.Left + 1, cell.Top + 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(StyleGridPixel(image, cell.Right - 2, cell.Bottom - 2), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(StyleGridPixel(image, cell.Left + 2, cell.Top + 2), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(StyleGridPixel(image, cell.Right - 3, cell.Bottom - 3), ColorToRGB(clBtnShadow));
    EXPECT_EQ(StyleGridPixel(image, cell.Left + 10, cell.Top + 10), ColorToRGB(clBtnFace));
}

TEST(StyleGridTest, FramesOfTheSelectedAndOtherCellsAndTheFocus) {
    TDrivenStyleGrid driven;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&driven.window));
    TStyleGrid& grid = *driven.grid;
    grid.SetCount(7); // the last cell of the second row lies outside
    // The focus is moved away so that the selected cell is first seen without its dotted frame.
    driven.next->setFocus();
    QImage image = GrabStyleGrid(grid);

    const TRect selected = grid.CellRect(0, 0);
    EXPECT_EQ(StyleGridPixel(image, selected.Left, selected.Top), ColorToRGB(clBlack));
    EXPECT_EQ(StyleGridPixel(image, selected.Left + 1, selected.Top + 1), ColorToRGB(clWhite));
    EXPECT_EQ(StyleGridPixel(image, selected.Left + 2, selected.Top + 2), ColorToRGB(clBlack));
    EXPECT_EQ(StyleGridPixel(image, selected.Right - 3, selected.Bottom - 3), ColorToRGB(clBlack));
    // An unselected cell has a bevel instead of even rings, so its top-left and bottom-right
    // corners are checked separately.
    const TRect other = grid.CellRect(1, 0);
    EXPECT_EQ(StyleGridPixel(image, other.Left, other.Top), ColorToRGB(clBtnFace));
    EXPECT_EQ(StyleGridPixel(image, other.Left + 1, other.Top + 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(StyleGridPixel(image, other.Right - 2, other.Bottom - 2), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(StyleGridPixel(image, other.Left + 2, other.Top + 2), ColorToRGB(clBlack));
    EXPECT_EQ(StyleGridPixel(image, other.Right - 3, other.Bottom - 3), ColorToRGB(clBtnFace));
    const TRect outside = grid.CellRect(3, 1);
    EXPECT_EQ(StyleGridInkCount(image, outside), 0);

    // With the focus, a dotted frame over the white one of the selected cell.
    grid.setFocus();
    image = GrabStyleGrid(grid);
    // Both pixels lie on the second ring, side by side: a dot of the focus frame and the white
    // showing through its gap.
    EXPECT_EQ(StyleGridPixel(image, selected.Left + 1, selected.Top + 1), ColorToRGB(clBlack));
    EXPECT_EQ(StyleGridPixel(image, selected.Left + 2, selected.Top + 1), ColorToRGB(clWhite));
    EXPECT_EQ(StyleGridPixel(image, other.Left + 1, other.Top + 1), ColorToRGB(clBtnShadow));
}

TEST(BrushStyleGridTest, SamplesAskThePainterForTheBrushOfEachCell) {
    ScopedBrushSampleRecorder recorder;
    TBrushStyleGrid grid;
    grid.resize(240, 30);
    grid.SetColCount(8);
    // The three settings differ from each other, so a mix-up between the fields of the brush would
    // show.
    grid.SetBackColor(0x123456);
    grid.SetHatchColor(0x654321);
    grid.SetTransparency(3);
    const QImage image = GrabStyleGrid(grid);

    const uint8_t styles[] = {0, 2, 3, 4, 5, 6, 7}; // solid, then the hatches
    // Asserted, not expected, because the loop indexes samples by this length.
    ASSERT_EQ(recorder.samples.size(), std::size(styles));
    for (size_t i = 0; i < std::size(styles); ++i) {
        const TRecordedBrushSample& sample = recorder.samples[i];
        EXPECT_EQ(sample.Brush.Style, styles[i]);
        EXPECT_EQ(sample.Brush.Color, 0x123456u);
        EXPECT_EQ(sample.Brush.HatchColor, 0x654321u);
        EXPECT_EQ(sample.Brush.Transparency, 3);
        const TRect area = StyleGridSampleRect(grid, int(i) + 1, 0);
        // The painter is given a rectangle one pixel larger at the right and bottom than the
        // sample area: for cell 1 the area is 33, 3, 57, 27 and the painter gets 33, 3, 58, 28.
        EXPECT_EQ(sample.Rect, (TRect{area.Left, area.Top, area.Right + 1, area.Bottom + 1}));
    }
    // Cell 0 shows its text.
    EXPECT_GT(StyleGridInkCount(image, StyleGridSampleRect(grid, 0, 0)), 10);

    EXPECT_EQ(grid.Style(), TBrushStyle::bsClear);
    grid.SetStyle(TBrushStyle::bsCross);
    EXPECT_EQ(grid.SelectedIndex(), 6);
    grid.ClearSelection();
    // With nothing selected there is no style to return, so reading it throws.
    EXPECT_THROW(grid.Style(), ERangeError);
}

TEST(BrushStyleGridTest, TheDefaultPainterFillsSolidHatchedAndClearSamples) {
    TBrushStyleGrid grid;
    grid.resize(240, 34);
    grid.SetColCount(8);
    grid.SetBackColor(0x00FFFF);  // yellow
    grid.SetHatchColor(0x0000FF); // red
    QImage image = GrabStyleGrid(grid);

    // Cells are 30 wide, so cell 6 starts at 180 and its sample covers x from 183 to 206 and y
    // from 3 to 30.
    const TRect cross = StyleGridSampleRect(grid, 6, 0);
    int hatch = 0;
    for (int y = cross.Top; y < cross.Bottom; ++y)
        for (int x = cross.Left; x < cross.Right; ++x) {
            // The hatch is aligned to the widget's origin and not to the cell: its lines fall at x
            // = 184, 192, 200 and y = 8, 16, 24.
            const bool line = x % 8 == 0 || y % 8 == 0;
            // Stops at the first wrong pixel, as a shifted pattern would otherwise report hundreds
            // of failures.
            ASSERT_EQ(StyleGridPixel(image, x, y), line ? 0x0000FFu : 0x00FFFFu) << x << "," << y;
            hatch += line;
        }
    EXPECT_GT(hatch, 40);
    // The fill stays inside the cell's frames.
    EXPECT_EQ(StyleGridPixel(image, cross.Right, cross.Top + 1), ColorToRGB(clBtnFace));
    EXPECT_EQ(StyleGridPixel(image, cross.Left + 1, cross.Bottom), ColorToRGB(clBtnFace));
    const TRect solid = StyleGridSampleRect(grid, 1, 0);
    EXPECT_EQ(StyleGridPixel(image, solid.Left, solid.Top), 0x00FFFFu);
    EXPECT_EQ(StyleGridPixel(image, solid.Right - 1, solid.Bottom - 1), 0x00FFFFu);

    // Transparent: the hatch over the window colour, and no solid fill at all.
    grid.SetTransparency(1);
    image = GrabStyleGrid(grid);
    // Both points lie in the cross sample. 185 is off the hatch lines and shows the background,
    // while 184 is a multiple of 8 and stays red.
    EXPECT_EQ(StyleGridPixel(image, 185, 5), ColorToRGB(clWindow));
    EXPECT_EQ(StyleGridPixel(image, 184, 5), 0x0000FFu);
    EXPECT_EQ(StyleGridInkCount(image, solid), 0);
}

TEST(PenStyleGridTest, SamplesAndStyles) {
    TPenStyleGrid grid;
    grid.resize(240, 30);
    grid.SetColCount(6);
    grid.SetLineColor(0x0000FF);
    const QImage image = GrabStyleGrid(grid);

    const auto redIn = [&](const TRect& r) {
        int count = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                count += StyleGridPixel(image, x, y) == 0x0000FFu;
        return count;
    };
    // Dashed lines at the middle row, 4 pixels in from the sides.
    for (int cell = 1; cell <= 4; ++cell) {
        // For cell 1 the area runs from 43 to 77 across and 3 to 27 down, so the middle row is 15
        // and the line spans 47 to 73, or 26 pixels.
        const TRect area = StyleGridSampleRect(grid, cell, 0);
        const int middle = (area.Top + area.Bottom) / 2;
        const TRect line{area.Left + 4, middle, area.Right - 4, middle + 1};
        EXPECT_GT(redIn(line), 3) << cell;
        EXPECT_LT(redIn(line), line.Right - line.Left) << cell; // with gaps
        // Equal counts mean that no red lies outside that single row or in the 4 pixels at either
        // side.
        EXPECT_EQ(redIn(area), redIn(line)) << cell;
    }
    // "Сплошная" in the line colour, "Нет" in the window text colour.
    EXPECT_GT(redIn(StyleGridSampleRect(grid, 5, 0)), 10);
    EXPECT_EQ(redIn(StyleGridSampleRect(grid, 0, 0)), 0);
    EXPECT_GT(StyleGridInkCount(image, StyleGridSampleRect(grid, 0, 0)), 10);

    EXPECT_EQ(grid.GetPenStyle(), TPenStyle::psClear);
    // psInsideFrame has no cell of its own: it selects the solid one and therefore reads back as
    // psSolid.
    grid.SetPenStyle(TPenStyle::psInsideFrame);
    EXPECT_EQ(grid.SelectedIndex(), 5);
    EXPECT_EQ(grid.GetPenStyle(), TPenStyle::psSolid);
    grid.SetPenStyle(TPenStyle::psDashDot);
    EXPECT_EQ(grid.SelectedIndex(), 3);
    grid.ClearSelection();
    EXPECT_THROW(grid.GetPenStyle(), ERangeError);
}

TEST(ColorPaletteTest, ColoursInTheirOrder) {
    TColorPalette palette;
    palette.resize(160, 40);
    palette.SetColCount(8);
    ASSERT_EQ(palette.ColorCount(), 16);
    EXPECT_EQ(palette.Colors(),
              std::vector<TColor>(kStandardPaletteColors.begin(), kStandardPaletteColors.end()));
    // Colours are written with blue in the high byte and red in the low one.
    EXPECT_EQ(palette.Colors()[5], 0x0000FFu); // red
    EXPECT_EQ(palette.Colors()[9], 0xFF0000u); // blue
    EXPECT_EQ(palette.IndexOfColor(0x00FFFF), 13);
    EXPECT_EQ(palette.IndexOfColor(0x123456), -1);
    EXPECT_EQ(palette.GetSelectedColor(), 0u);

    const QImage image = GrabStyleGrid(palette);
    // Cells are 20 by 20, and the pixel is taken 2 in from the edge of the sample, clear of the
    // frames.
    const TRect red = StyleGridSampleRect(palette, 5, 0);
    EXPECT_EQ(StyleGridPixel(image, red.Left + 2, red.Top + 2), 0x0000FFu);

    // Twenty cells in 8 columns need a third, partly filled row. The added entries start out
    // white.
    palette.SetColorCount(20);
    EXPECT_EQ(palette.Count(), 20);
    EXPECT_EQ(palette.RowCount(), 3);
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(palette.Colors()[size_t(i)], 0xFFFFFFu);
    palette.SetPaletteColor(17, 0x123456);
    EXPECT_EQ(palette.IndexOfColor(0x123456), 17);
    // Valid indexes end at 19, and writing past them throws instead of growing the palette.
    EXPECT_THROW(palette.SetPaletteColor(20, 0), ERangeError);
    palette.SetSelectedIndex(17);
    EXPECT_EQ(palette.GetSelectedColor(), 0x123456u);
    palette.ClearSelection();
    // Unlike the style getters of the other grids, this one does not throw without a selection but
    // returns white, so the colour alone cannot tell a selected white cell from none.
    EXPECT_EQ(palette.GetSelectedColor(), 0xFFFFFFu);
}

} // namespace
} // namespace korvo
