// The style grids: cell arithmetic, selection, keys and clicks, and the cell
// painting through the canvas over a backing image (see the header).
#include "baseui/GraphicComponents.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "baseui/Application.h"
#include "platform/RunTimeErrors.h"
#include "render/BrushSamples.h"

namespace korvo {

namespace {

// Lays out equal cells, keeps one of them selected and paints them all into an image that is then
// copied to the widget. Keys and clicks both end in MoveCurrent, which asks SelectCell to select
// the cell and run OnChanged, then moves the current cell and repaints. Painting goes through
// DrawCell, which draws three one-pixel frames and leaves the inside to the virtual DrawStyle. The
// derived grids add a table of styles or colours whose order is the cell order. Row count and cell
// size are derived values, refreshed whenever the count, the columns or the widget size change.
constexpr uint32_t kStyleGridTextFormat = DT_SINGLELINE | DT_CENTER | DT_VCENTER;

// A centred single line in the canvas font, over the window colour.
void DrawStyleGridText(TCanvas& canvas, const TRect& rect, std::string_view text) {
    canvas.RequireTools();
    SetBkColor(canvas.Handle(), clWindow);
    TRect r = rect;
    DrawText(canvas.Handle(), text, &r, kStyleGridTextFormat);
}

// The style in the table of cells of the selected cell; ERangeError when none is selected.
template <class Style, size_t N>
Style StyleOfSelectedCell(const TStyleGrid& grid, const std::array<Style, N>& cells) {
    // Stops both -1 and an index past the table, which is possible because SetCount is public and
    // may exceed N.
    CheckRange(grid.SelectedIndex(), int(N));
    return cells[size_t(grid.SelectedIndex())];
}

// Selects the first cell of style; nothing when the table lacks it.
template <class Style, size_t N>
void SelectCellOfStyle(TStyleGrid& grid, const std::array<Style, N>& cells, Style style) {
    const auto found = std::find(cells.begin(), cells.end(), style);
    if (found != cells.end()) grid.SetSelectedIndex(int(found - cells.begin()));
}

} // namespace

// ---- Shared helpers ------------------------------------------------------------------

void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int width) {
    TCanvasPen& pen = canvas.Pen();
    pen.Width = 1;
    for (; width > 0; --width) {
        // LineTo leaves out its end pixel. For 0,0 .. 10,10 the top colour runs from (0,9) up and
        // across to (8,0), the bottom colour from (9,0) down and back to (0,9), and rect becomes
        // 1,1 .. 9,9.
        const int right = rect.Right - 1, bottom = rect.Bottom - 1;
        pen.Color = topColor;
        canvas.MoveTo(rect.Left, bottom);
        canvas.LineTo(rect.Left, rect.Top);
        canvas.LineTo(right, rect.Top);
        pen.Color = bottomColor;
        canvas.LineTo(right, bottom);
        canvas.LineTo(rect.Left - 1, bottom);
        rect = TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
    }
}

TCanvasFont CanvasFontOf(const QFont& font, TColor color) {
    TCanvasFont result;
    result.Name = font.family().toStdString();
    // QFontInfo gives pixels even for a font set in points, where QFont itself answers -1. A
    // negative height means character height in GDI, without the internal leading.
    result.Height = -std::max(1, QFontInfo(font).pixelSize());
    result.Style = uint8_t((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                           (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
    result.Color = color;
    return result;
}

void ReportControlException(std::exception_ptr error) {
    // Queued, so the handler runs after the failing event has returned to the loop. The captured
    // pointer keeps the exception alive until then, and the application is looked up only at
    // delivery.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [error] {
            if (ApplicationExists()) Application().HandleException(error);
        },
        Qt::QueuedConnection);
}

// ---- TStyleGrid ----------------------------------------------------------------------------

TStyleGrid::TStyleGrid(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt need not clear the background, because paintEvent covers the whole widget with its image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateCellSize(false);
}

void TStyleGrid::SetCount(int value) {
    count_ = std::max(0, value);
    // Passing count_ itself always meets SetColCount's limit. With 4 columns, a count of 3 gives 3
    // columns in one row; a count of 0 empties the grid.
    if (count_ < colCount_)
        SetColCount(count_);
    else
        UpdateRowCount();
    UpdateCellSize(true);
}

void TStyleGrid::SetColCount(int value) {
    if (value < 0 || value > count_) return;
    colCount_ = value;
    UpdateRowCount();
    UpdateCellSize(true);
}

void TStyleGrid::UpdateRowCount() {
    // Leaves before the division below. Clearing an existing selection runs OnChanged.
    if (colCount_ == 0) {
        rowCount_ = 0;
        col_ = row_ = 0;
        ClearSelection();
        return;
    }
    // Rounds up: 8 cells in 3 columns make (8 - 1) / 3 + 1 = 3 rows. count_ is at least colCount_
    // here, so never 0.
    rowCount_ = (count_ - 1) / colCount_ + 1;
    // The current cell stays with the selection, else inside the grid.
    if (IsValidIndex(selectedIndex_)) {
        // The index stays and its place changes: row by row, index 5 moves from column 1 to column
        // 2 when 4 columns become 3.
        col_ = ColOfIndex(selectedIndex_);
        row_ = RowOfIndex(selectedIndex_);
    } else {
        col_ = std::min(col_, colCount_ - 1);
        row_ = std::min(row_, rowCount_ - 1);
    }
}

void TStyleGrid::SetWrapStyle(TWrapStyle value) {
    wrapStyle_ = value;
    // The same index lies in another cell under the new numbering, so the current cell is worked
    // out again.
    if (colCount_ > 0) UpdateRowCount();
    update();
}

void TStyleGrid::SetSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    if (IsValidIndex(index)) {
        selectedIndex_ = index;
        col_ = ColOfIndex(index);
        row_ = RowOfIndex(index);
    } else {
        // Any invalid index is stored as -1. col_ and row_ stay, so the keys go on from the last
        // current cell.
        selectedIndex_ = -1;
    }
    update();
    DoChanged();
}

int TStyleGrid::CellIndex(int col, int row) const noexcept {
    // With 4 columns and 2 rows, column 2 of row 1 is 1 * 4 + 2 = 6 row by row, but 2 * 2 + 1 = 5
    // column by column.
    return wrapStyle_ == TWrapStyle::wrHorVer ? row * colCount_ + col : col * rowCount_ + row;
}

int TStyleGrid::ColOfIndex(int index) const noexcept {
    if (wrapStyle_ == TWrapStyle::wrHorVer) return colCount_ > 0 ? index % colCount_ : 0;
    // Column by column with 2 rows, index 5 gives column 5 / 2 = 2, and RowOfIndex gives 5 % 2 =
    // 1.
    return rowCount_ > 0 ? index / rowCount_ : 0;
}

int TStyleGrid::RowOfIndex(int index) const noexcept {
    if (wrapStyle_ == TWrapStyle::wrHorVer) return colCount_ > 0 ? index / colCount_ : 0;
    return rowCount_ > 0 ? index % rowCount_ : 0;
}

TRect TStyleGrid::CellRect(int col, int row) const noexcept {
    const int left = col * colWidth_, top = row * rowHeight_;
    return TRect{left, top, left + colWidth_, top + rowHeight_};
}

void TStyleGrid::UpdateCellSize(bool repaint) {
    // Whole pixels only: 100 pixels over 3 columns give 33, and the pixel left over at the right
    // belongs to no cell.
    colWidth_ = colCount_ > 0 ? width() / colCount_ : width();
    rowHeight_ = rowCount_ > 0 && colCount_ > 0 ? height() / rowCount_ : height();
    if (repaint) update();
}

void TStyleGrid::DrawStyle(TCanvas& canvas, int index, const TRect& rect) {
    if (onDrawStyle_) onDrawStyle_(canvas, index, rect);
}

bool TStyleGrid::SelectCell(int col, int row) {
    const int index = CellIndex(col, row);
    if (!IsValidIndex(index)) return false;
    selectedIndex_ = index;
    // Called from MoveCurrent, the handler already sees the new SelectedIndex while Col and Row
    // still name the old cell.
    DoChanged();
    return true;
}

void TStyleGrid::DoChanged() {
    if (onChanged_) onChanged_(this);
}

void TStyleGrid::MoveCurrent(int col, int row) {
    // The index is compared too, so that a click on the current cell selects it again after
    // ClearSelection.
    if (col == col_ && row == row_ && CellIndex(col, row) == selectedIndex_) return;
    // Refuses places past the last cell: 8 cells in 3 columns leave column 2 of row 2 with index
    // 8, and the current cell stays.
    if (!SelectCell(col, row)) return;
    col_ = col;
    row_ = row;
    update();
}

void TStyleGrid::DrawCell(TCanvas& canvas, int col, int row, TRect rect) {
    const int index = CellIndex(col, row);
    canvas.Pen().Style = TPenStyle::psSolid;
    // A place in the grid's last row or column that has no cell shows as plain window colour.
    if (!IsValidIndex(index)) {
        canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
        canvas.FillRect(rect);
    } else if (!isEnabled()) {
        // Three frames, as in the enabled look, so the inside has the same size in both states.
        Frame3D(canvas, rect, clBtnFace, clBtnFace, 1);
        Frame3D(canvas, rect, clBtnShadow, clBtnHighlight, 1);
        Frame3D(canvas, rect, clBtnHighlight, clBtnShadow, 1);
        canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clBtnFace};
        canvas.FillRect(rect);
    } else {
        const bool selected = index == selectedIndex_;
        const TColor edge = selected ? clBlack : clBtnFace;
        Frame3D(canvas, rect, edge, edge, 1);
        if (selected)
            Frame3D(canvas, rect, clWhite, clWhite, 1);
        else
            Frame3D(canvas, rect, clBtnShadow, clBtnHighlight, 1);
        Frame3D(canvas, rect, clBlack, edge, 1);
        // Set before the sample, so an OnDrawStyle handler can write text in the widget's font.
        canvas.Font() = CanvasFontOf(font(), clWindowText);
        DrawStyle(canvas, index, rect);
        if (selected && hasFocus()) {
            // Dotted black over the white frame.
            const TRect focus{rect.Left - 2, rect.Top - 2, rect.Right + 2, rect.Bottom + 2};
            SetTextColor(canvas.Handle(), clBlack);
            SetBkColor(canvas.Handle(), clWhite);
            DrawFocusRect(canvas.Handle(), focus);
        }
    }
    // The canvas is shared by all cells of one painting, so the pen mode and brush a sample left
    // behind must not reach the next one.
    canvas.Pen().Mode = TPenMode::pmCopy;
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
}

void TStyleGrid::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QImage image(size(), QImage::Format_RGB32);
    const COLORREF window = ColorToRGB(clWindow);
    image.fill(QColor(GetRValue(window), GetGValue(window), GetBValue(window)));
    const HDC dc = CreateImageDC(image);
    try {
        // Lives inside the try block so that it is gone before DeleteDC, also when a cell raises.
        // What was painted up to then is still shown.
        TCanvas canvas(dc);
        for (int row = 0; row < rowCount_; ++row)
            for (int col = 0; col < colCount_; ++col)
                DrawCell(canvas, col, row, CellRect(col, row));
    } catch (...) {
        ReportControlException(std::current_exception());
    }
    DeleteDC(dc);
    QPainter(this).drawImage(0, 0, image);
}

void TStyleGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No repaint is asked for, since Qt sends a paint event after a resize.
    UpdateCellSize(false);
}

void TStyleGrid::keyPressEvent(QKeyEvent* event) {
    // An empty grid has no cell to move to, and the clamps below need an upper bound of at least
    // 0.
    if (colCount_ <= 0 || rowCount_ <= 0) return QWidget::keyPressEvent(event);
    const bool control = event->modifiers() & Qt::ControlModifier;
    int col = col_, row = row_;
    switch (event->key()) {
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Home:
        col = 0;
        if (control) row = 0;
        break;
    case Qt::Key_End:
        col = colCount_ - 1;
        if (control) row = rowCount_ - 1;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Also taken when the cell cannot move, so an arrow key at the edge does not pass to the
    // parent.
    event->accept();
    // Moves stop at the edges and do not wrap to the next row or column.
    col = std::clamp(col, 0, colCount_ - 1);
    row = std::clamp(row, 0, rowCount_ - 1);
    if (col == col_ && row == row_) return;
    try {
        MoveCurrent(col, row);
    } catch (...) {
        ReportControlException(std::current_exception());
    }
}

void TStyleGrid::mousePressEvent(QMouseEvent* event) {
    // The right button selects as the left one does.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    // Cell sizes are 0 when the widget has fewer pixels than columns or rows. Negative positions
    // are refused first because division truncates towards zero: -5 / 33 would hit column 0.
    if (colWidth_ <= 0 || rowHeight_ <= 0 || at.x() < 0 || at.y() < 0) return;
    const int col = at.x() / colWidth_, row = at.y() / rowHeight_;
    // Catches the left-over pixels: with three columns of 33, x = 99 gives column 3.
    if (col >= colCount_ || row >= rowCount_) return;
    try {
        MoveCurrent(col, row);
    } catch (...) {
        ReportControlException(std::current_exception());
    }
}

void TStyleGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

void TStyleGrid::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TStyleGrid::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ---- TBrushStyleGrid ---------------------------------------------------------------------

TBrushStyleGrid::TBrushStyleGrid(QWidget* parent) : TStyleGrid(parent) {
    // The base starts with one column and cell 0 selected, so this gives eight rows until
    // SetColCount is called.
    SetCount(int(kCellStyles.size()));
}

TBrushStyle TBrushStyleGrid::Style() const {
    return StyleOfSelectedCell(*this, kCellStyles);
}

void TBrushStyleGrid::SetStyle(TBrushStyle style) {
    SelectCellOfStyle(*this, kCellStyles, style);
}

void TBrushStyleGrid::SetTransparency(uint8_t value) {
    if (value == transparency_) return;
    transparency_ = value;
    update();
}

void TBrushStyleGrid::SetBackColor(TColor value) {
    if (value == backColor_) return;
    backColor_ = value;
    update();
}

void TBrushStyleGrid::SetHatchColor(TColor value) {
    if (value == hatchColor_) return;
    hatchColor_ = value;
    update();
}

void TBrushStyleGrid::DrawStyle(TCanvas& canvas, int index, const TRect& rect) {
    // A count set above the table leaves the extra cells with frames but no sample.
    if (index < 0 || index >= int(kCellStyles.size())) return;
    if (index == 0) {
        canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
        canvas.FillRect(rect);
        canvas.Font() = CanvasFontOf(font(), clWindowText);
        DrawStyleGridText(canvas, rect, "Нет");
        return;
    }
    // Reaches one pixel into the innermost frame at the right and bottom: 3 .. 37 becomes 3 .. 38.
    const TRect widened{rect.Left, rect.Top, rect.Right + 1, rect.Bottom + 1};
    const TBrushInfo brush{uint8_t(kCellStyles[size_t(index)]), backColor_, hatchColor_, transparency_};
    BrushSamplePainter()(canvas, brush, widened);
}

// ---- TPenStyleGrid ----------------------------------------------------------------------

TPenStyleGrid::TPenStyleGrid(QWidget* parent) : TStyleGrid(parent) {
    SetCount(int(kCellStyles.size()));
}

TPenStyle TPenStyleGrid::GetPenStyle() const {
    return StyleOfSelectedCell(*this, kCellStyles);
}

void TPenStyleGrid::SetPenStyle(TPenStyle style) {
    // psInsideFrame has no cell of its own, and without this mapping the selection would stay as
    // it was.
    SelectCellOfStyle(*this, kCellStyles, style == TPenStyle::psInsideFrame ? TPenStyle::psSolid : style);
}

void TPenStyleGrid::SetLineColor(TColor value) {
    lineColor_ = value;
    update();
}

QSize TPenStyleGrid::minimumSizeHint() const {
    // Three pixels of frames on each side of a cell and two of room.
    constexpr int kCellPadding = 10;
    const QFontMetrics metrics(font());
    // Keeps the hint at least one cell large for an empty grid. Two columns and three rows with a
    // text of 60 x 15 pixels ask for 140 x 75.
    const int cols = std::max(1, ColCount());
    const int rows = std::max(1, RowCount());
    const int cellWidth = metrics.horizontalAdvance(QString::fromUtf8("Сплошная")) + kCellPadding;
    const int cellHeight = metrics.height() + kCellPadding;
    return {cols * cellWidth, rows * cellHeight};
}

void TPenStyleGrid::DrawStyle(TCanvas& canvas, int index, const TRect& rect) {
    if (index < 0 || index >= int(kCellStyles.size())) return;
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWindow};
    canvas.FillRect(rect);
    // GDI fills the gaps of a broken line with the background colour when the background mode is
    // opaque.
    SetBkColor(canvas.Handle(), clWindow);
    const TPenStyle style = kCellStyles[size_t(index)];
    if (style == TPenStyle::psSolid || style == TPenStyle::psClear) {
        canvas.Font() = CanvasFontOf(font(), style == TPenStyle::psSolid ? lineColor_ : clWindowText);
        DrawStyleGridText(canvas, rect, style == TPenStyle::psSolid ? "Сплошная" : "Нет");
        return;
    }
    TCanvasPen& pen = canvas.Pen();
    pen.Style = style;
    pen.Color = lineColor_;
    // An inside of 3 .. 37 puts the line at height 20, with four pixels of room at each end.
    const int y = (rect.Top + rect.Bottom) / 2;
    canvas.MoveTo(rect.Left + 4, y);
    canvas.LineTo(rect.Right - 4, y);
    pen.Style = TPenStyle::psSolid;
}

// ---- TColorPalette ------------------------------------------------------------------------

TColorPalette::TColorPalette(QWidget* parent)
    : TStyleGrid(parent), colors_(kStandardPaletteColors.begin(), kStandardPaletteColors.end()) {
    SetCount(int(colors_.size()));
}

void TColorPalette::SetColorCount(int value) {
    // Resized before SetCount, which may run OnChanged, so a handler finds the new list. Growing
    // keeps the colours already there.
    colors_.resize(size_t(std::max(0, value)), clWhite);
    SetCount(value);
}

void TColorPalette::SetPaletteColor(int index, TColor color) {
    CheckRange(index, int(colors_.size()));
    colors_[size_t(index)] = color;
    update();
}

TColor TColorPalette::GetSelectedColor() const {
    const int index = SelectedIndex();
    // Lowering the count can leave the selected index past the end, so the upper bound is checked
    // as well as -1.
    return index >= 0 && index < int(colors_.size()) ? colors_[size_t(index)] : clWhite;
}

int TColorPalette::IndexOfColor(TColor color) const {
    const auto found = std::find(colors_.begin(), colors_.end(), color);
    return found == colors_.end() ? -1 : int(found - colors_.begin());
}

void TColorPalette::DrawStyle(TCanvas& canvas, int index, const TRect& rect) {
    // SetCount called directly does not lengthen colors_, so cells beyond the list get frames
    // only.
    if (index < 0 || index >= int(colors_.size())) return;
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, colors_[size_t(index)]};
    canvas.FillRect(rect);
}

} // namespace korvo
