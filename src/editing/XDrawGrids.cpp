// The owner-drawn grid (see XDrawGrids.h).
#include "editing/XDrawGrids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace korvo {

namespace {

// How near a header border a press starts a resize.
constexpr int kGridResizeMargin = 3;
// This floor applies to dragging with the mouse only; SetColWidth itself accepts widths down to 0.
constexpr int kGridMinColWidth = 8;

} // namespace

TXDrawGrid::TXDrawGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change when merely passing over a header border.
    viewport()->setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    UpdateScrollBars();
}

void TXDrawGrid::SetRowCount(int count) {
    // At least one scrolling row always exists, so the clamps below have a valid range. With one
    // fixed row, a count of 0 becomes 2. The current and top rows are pulled back inside when the
    // grid shrinks, without calling OnSelectCell.
    rowCount_ = std::max(count, FixedRows + 1);
    row_ = std::clamp(row_, FixedRows, rowCount_ - 1);
    topRow_ = std::clamp(topRow_, FixedRows, rowCount_ - 1);
    UpdateScrollBars();
    InvalidateGrid();
}

void TXDrawGrid::SetColCount(int count) {
    // Existing columns keep their widths and added ones start at 64 pixels. As with rows, at least
    // one column beyond the fixed ones remains.
    colWidths_.resize(size_t(std::max(count, FixedCols + 1)), 64);
    col_ = std::clamp(col_, FixedCols, ColCount() - 1);
    UpdateScrollBars();
    InvalidateGrid();
}

void TXDrawGrid::SetDefaultRowHeight(int height) {
    // The row height is a divisor in the hit test and in the visible row counts, so it must not
    // reach 0.
    rowHeight_ = std::max(height, 1);
    UpdateScrollBars();
    InvalidateGrid();
}

void TXDrawGrid::SetColWidth(int col, int width) {
    // at() throws std::out_of_range for a column that does not exist, a negative one included.
    colWidths_.at(size_t(col)) = std::max(width, 0);
    UpdateScrollBars();
    InvalidateGrid();
}

void TXDrawGrid::SetCurrent(int col, int row) {
    // Clamping here lets the key handler pass positions such as row_ - 1 or row_ + page without
    // checking them.
    col = std::clamp(col, FixedCols, ColCount() - 1);
    row = std::clamp(row, FixedRows, rowCount_ - 1);
    if (col == col_ && row == row_) return;
    HideEditor();
    const int oldRow = row_;
    col_ = col;
    row_ = row;
    // Scrolling comes before the two row repaints because their rectangles depend on the top row.
    // OnSelectCell runs last and so sees the finished state.
    EnsureCurrentShown();
    InvalidateRow(oldRow);
    InvalidateRow(row_);
    if (OnSelectCell) OnSelectCell(col_, row_);
}

void TXDrawGrid::SetTopRow(int row) {
    row = std::clamp(row, FixedRows, std::max(FixedRows, rowCount_ - 1));
    if (row == topRow_) return;
    topRow_ = row;
    HideEditor();
    // Setting the bar calls back into scrollContentsBy, which would treat it as scrolling by the
    // user; the flag makes it return at once.
    syncingBars_ = true;
    verticalScrollBar()->setValue(topRow_ - FixedRows);
    syncingBars_ = false;
    InvalidateGrid();
}

int TXDrawGrid::VisibleRowCount() const {
    // Only rows that fit whole are counted. A viewport 110 pixels high with one fixed row of 20
    // gives 90 / 20 = 4, and the half row below is left out.
    const int height = viewport()->height() - FixedRows * rowHeight_;
    return std::max(0, std::min(height / rowHeight_, rowCount_ - topRow_));
}

int TXDrawGrid::FixedWidth() const {
    int width = 0;
    for (int c = 0; c < FixedCols; ++c)
        width += colWidths_[size_t(c)];
    return width;
}

int TXDrawGrid::ColLeft(int col) const {
    int left = 0;
    for (int c = 0; c < col; ++c)
        left += colWidths_[size_t(c)];
    // Fixed columns ignore the horizontal scroll. With widths 30 (fixed), 64 and 64 and an offset
    // of 20, column 2 starts at 30 + 64 - 20 = 74.
    return col < FixedCols ? left : left - leftOffset_;
}

// Returns an empty rectangle for a cell that does not exist or is scrolled out of view, and
// callers use that as their visibility test. With one fixed row, top row 5 and height 20, row 7
// lies at (1 + 7 - 5) * 20 = 60. A column partly under the fixed ones still gets its full
// rectangle.
QRect TXDrawGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_) return {};
    int top = 0;
    if (row >= FixedRows) {
        if (row < topRow_) return {};
        top = (FixedRows + row - topRow_) * rowHeight_;
        if (top >= viewport()->height()) return {};
    } else {
        top = row * rowHeight_;
    }
    const int left = ColLeft(col);
    const int width = colWidths_[size_t(col)];
    if (col >= FixedCols && (left + width <= FixedWidth() || left >= viewport()->width())) return {};
    return {left, top, width, rowHeight_};
}

bool TXDrawGrid::CellAt(const QPoint& point, int& col, int& row) const {
    if (point.y() < 0 || point.x() < 0) return false;
    const int line = point.y() / rowHeight_;
    row = line < FixedRows ? line : topRow_ + line - FixedRows;
    if (row >= rowCount_) return false;
    for (int c = 0; c < ColCount(); ++c) {
        const int left = ColLeft(c);
        // A scrolled column can reach under the fixed ones; a point there belongs to the fixed
        // column that covers it.
        if (c >= FixedCols && left < FixedWidth() && point.x() < FixedWidth()) continue;
        if (point.x() >= left && point.x() < left + colWidths_[size_t(c)]) {
            col = c;
            return true;
        }
    }
    return false;
}

void TXDrawGrid::InvalidateGrid() {
    ++GridInvalidations;
    viewport()->update();
}

void TXDrawGrid::InvalidateRow(int row) {
    // The row is recorded before the visibility test, so the list also holds rows that caused no
    // repaint.
    RowInvalidations.push_back(row);
    const QRect first = CellRect(0, row);
    if (first.isEmpty()) return;
    viewport()->update(QRect(0, first.top(), viewport()->width(), rowHeight_));
}

void TXDrawGrid::MoveColumn(int from, int to) {
    if (from < FixedCols || to < FixedCols || from >= ColCount() || to >= ColCount() || from == to) return;
    const int width = colWidths_[size_t(from)];
    colWidths_.erase(colWidths_.begin() + from);
    // After the erase, to is the final index of the column. Moving 1 to 3 in widths 30, 64, 100,
    // 50 gives 30, 100, 50, 64. The total width is unchanged, so the scroll bars need no update.
    colWidths_.insert(colWidths_.begin() + to, width);
    if (col_ == from) col_ = to;
    if (OnColumnMoved) OnColumnMoved(from, to);
    InvalidateGrid();
}

void TXDrawGrid::SetFocus() {
    if (QWidget* form = window(); form && form != this) {
        form->activateWindow();
        setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void TXDrawGrid::ShowEditor() {
    const QRect rect = CellRect(col_, row_);
    // No editor opens while the current cell is out of view.
    if (rect.isEmpty()) return;
    if (!editor_) {
        // Created on first use and then reused. As a child of the viewport it shares the
        // coordinates of CellRect and is destroyed with it.
        editor_ = new QLineEdit(viewport());
        editor_->setFrame(false);
        connect(editor_, &QLineEdit::editingFinished, this, [this] { HideEditor(); });
    }
    editor_->setText(OnGetEditText ? OnGetEditText(col_, row_) : QString());
    editor_->setGeometry(rect.adjusted(1, 1, -1, -1));
    editor_->show();
    editor_->setFocus();
}

void TXDrawGrid::HideEditor() {
    if (!editor_ || editor_->isHidden()) return;
    // Read before hiding, because a hidden widget loses the focus. The grid takes the focus back
    // only if the editor had it, so it is not pulled away from another control.
    const bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus) setFocus();
}

void TXDrawGrid::UpdateScrollBars() {
    // Changing a range can change the value as well. The flag keeps scrollContentsBy from writing
    // such a passing value into the top row or the offset.
    syncingBars_ = true;
    const int visible = std::max(1, (viewport()->height() - FixedRows * rowHeight_) / rowHeight_);
    // The vertical bar counts rows and the horizontal one pixels. With 100 rows, one of them
    // fixed, and 9 visible, the maximum is 100 - 1 - 9 = 90, which puts row 91 on top and row 99
    // at the bottom.
    verticalScrollBar()->setRange(0, std::max(0, rowCount_ - FixedRows - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setValue(topRow_ - FixedRows);
    int scrolling = 0;
    for (int c = FixedCols; c < ColCount(); ++c)
        scrolling += colWidths_[size_t(c)];
    const int room = std::max(0, viewport()->width() - FixedWidth());
    horizontalScrollBar()->setRange(0, std::max(0, scrolling - room));
    horizontalScrollBar()->setPageStep(std::max(1, room));
    // When columns shrink or the viewport widens, the old offset may exceed the new range and is
    // cut back.
    leftOffset_ = std::min(leftOffset_, horizontalScrollBar()->maximum());
    horizontalScrollBar()->setValue(leftOffset_);
    syncingBars_ = false;
}

void TXDrawGrid::EnsureCurrentShown() {
    const int visible = std::max(1, VisibleRowCount());
    if (row_ < topRow_)
        SetTopRow(row_);
    else if (row_ >= topRow_ + visible && VisibleRowCount() > 0)
        SetTopRow(row_ - visible + 1);
}

void TXDrawGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const bool focused = hasFocus();
    // The order matters because a partly scrolled column overlaps the fixed ones, which must be
    // painted last to cover it. The grid lines follow OnDrawCell in each cell, so its drawing does
    // not hide them.
    const auto paintRow = [&](int row) {
        // Scrolling columns first, then the fixed ones over them.
        for (int pass = 0; pass < 2; ++pass)
            for (int c = pass == 0 ? FixedCols : 0; c < (pass == 0 ? ColCount() : FixedCols); ++c) {
                const QRect rect = CellRect(c, row);
                if (rect.isEmpty() || !rect.intersects(event->rect())) continue;
                TGridDrawState state;
                state.Fixed = row < FixedRows || c < FixedCols;
                state.Selected = !state.Fixed && c == col_ && row == row_;
                state.Focused = state.Selected && focused;
                if (OnDrawCell) OnDrawCell(painter, c, row, rect, state);
                painter.setPen(palette().color(QPalette::Mid));
                painter.drawLine(rect.topRight(), rect.bottomRight());
                painter.drawLine(rect.bottomLeft(), rect.bottomRight());
            }
    };
    for (int r = 0; r < FixedRows; ++r)
        paintRow(r);
    for (int r = topRow_; r < rowCount_; ++r) {
        // Rows run downwards, so the first one without a rectangle ends the painting.
        if (CellRect(0, r).isEmpty()) break;
        paintRow(r);
    }
}

void TXDrawGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TXDrawGrid::scrollContentsBy(int, int) {
    if (syncingBars_) return;
    // The positions are read from the bars and the deltas are ignored. Everything is repainted
    // instead of shifting pixels, since the fixed rows and columns must stay in place.
    leftOffset_ = horizontalScrollBar()->value();
    const int top = FixedRows + verticalScrollBar()->value();
    if (top != topRow_) {
        topRow_ = std::clamp(top, FixedRows, std::max(FixedRows, rowCount_ - 1));
        HideEditor();
    }
    InvalidateGrid();
}

void TXDrawGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    int col = 0, row = 0;
    const QPoint point = event->position().toPoint();
    if (!CellAt(point, col, row)) return;
    if (row < FixedRows && event->button() == Qt::LeftButton) {
        const QRect rect = CellRect(col, row);
        // The grip lies inside the right edge of the column: at left 0 and width 64, right() is 63
        // and x from 60 on starts a resize. Elsewhere in the header a press starts a column drag,
        // which fixed columns do not allow.
        if (point.x() >= rect.right() - kGridResizeMargin) {
            resizeCol_ = col;
            resizeStartX_ = point.x();
            resizeStartWidth_ = colWidths_[size_t(col)];
        } else if (col >= FixedCols) {
            dragCol_ = col;
        }
        return;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) SetCurrent(col, row);
}

void TXDrawGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (resizeCol_ >= 0) {
        // The width is worked out from the state at the press, so the moves do not add up errors.
        // From width 64 pressed at x = 62, moving to 82 gives 84, and moving to 0 gives 2, raised
        // to 8.
        SetColWidth(resizeCol_, std::max(kGridMinColWidth, resizeStartWidth_ + point.x() - resizeStartX_));
        return;
    }
    int col = 0, row = 0;
    const bool onBorder = CellAt(point, col, row) && row < FixedRows &&
                          point.x() >= CellRect(col, row).right() - kGridResizeMargin;
    viewport()->setCursor(onBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TXDrawGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (dragCol_ >= 0) {
        int col = 0, row = 0;
        // A plain click on a header ends here with equal columns, which MoveColumn ignores. The
        // drop need not be on the header; any row under the pointer will do.
        if (CellAt(event->position().toPoint(), col, row) && col >= FixedCols) MoveColumn(dragCol_, col);
    }
    // -1 means that nothing is in progress. Both are reset even when the release falls outside the
    // cells.
    dragCol_ = -1;
    resizeCol_ = -1;
}

void TXDrawGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    int col = 0, row = 0;
    // The first press of the double click has already made this cell current, and the editor opens
    // on the current cell.
    if (CellAt(event->position().toPoint(), col, row) && row >= FixedRows && col >= FixedCols) ShowEditor();
}

void TXDrawGrid::keyPressEvent(QKeyEvent* event) {
    // At least 1, so the page keys still move when no whole row fits.
    const int page = std::max(1, VisibleRowCount());
    switch (event->key()) {
    case Qt::Key_Up:
        SetCurrent(col_, row_ - 1);
        break;
    case Qt::Key_Down:
        SetCurrent(col_, row_ + 1);
        break;
    case Qt::Key_Left:
        SetCurrent(col_ - 1, row_);
        break;
    case Qt::Key_Right:
        SetCurrent(col_ + 1, row_);
        break;
    case Qt::Key_PageUp:
        SetCurrent(col_, row_ - page);
        break;
    case Qt::Key_PageDown:
        SetCurrent(col_, row_ + page);
        break;
    case Qt::Key_Home:
        SetCurrent(col_, FixedRows);
        break;
    case Qt::Key_End:
        SetCurrent(col_, rowCount_ - 1);
        break;
    case Qt::Key_F2:
        ShowEditor();
        break;
    default:
        // Keys not handled here go to the base class, and the early return leaves accepting the
        // event to it.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TXDrawGrid::wheelEvent(QWheelEvent* event) {
    // The callback goes first, and when it returns true the grid itself does not scroll.
    if (OnMouseWheel && OnMouseWheel(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TXDrawGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus is part of the state passed to OnDrawCell for the selected cell, so the current
    // row is redrawn when it changes.
    InvalidateRow(row_);
}

void TXDrawGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateRow(row_);
}

} // namespace korvo
