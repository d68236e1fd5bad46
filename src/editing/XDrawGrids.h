// TXDrawGrid: a grid whose cells the owner paints, with one fixed header row
// and one fixed column, rows of one height, columns the user may resize and
// move by dragging their header cells, and a current cell. The grid keeps no
// cell contents: OnDrawCell paints a cell, OnGetEditText gives the text its
// cell editor opens with (nothing typed there is kept). Repaints are asked
// for by whole grid or by row; the counts of both are kept so that callers
// can tell what was asked. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace korvo {

struct TGridDrawState {
    bool Fixed = false;
    bool Selected = false; // the current cell
    bool Focused = false;  // the current cell of a focused grid
};

class TXDrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TXDrawGrid(QWidget* parent = nullptr);

    static constexpr int FixedRows = 1;
    static constexpr int FixedCols = 1;

    int RowCount() const noexcept { return rowCount_; }
    void SetRowCount(int count);
    int ColCount() const noexcept { return int(colWidths_.size()); }
    void SetColCount(int count);
    int DefaultRowHeight() const noexcept { return rowHeight_; }
    void SetDefaultRowHeight(int height);
    int ColWidth(int col) const { return colWidths_.at(size_t(col)); }
    void SetColWidth(int col, int width);

    // The current cell; never a fixed one while there is a data row.
    int Row() const noexcept { return row_; }
    int Col() const noexcept { return col_; }
    // Moves the current cell (clamped) and tells OnSelectCell when it changed.
    void SetCurrent(int col, int row);
    // The first data row shown below the header.
    int TopRow() const noexcept { return topRow_; }
    void SetTopRow(int row);
    // Data rows fully shown.
    int VisibleRowCount() const;
    // In viewport coordinates; empty when the cell is not shown.
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point; false outside the cells.
    bool CellAt(const QPoint& point, int& col, int& row) const;

    void InvalidateGrid();
    void InvalidateRow(int row);
    int GridInvalidations = 0;
    std::vector<int> RowInvalidations;

    // Moves column from to position to (both past the fixed column), with its
    // width, as a drag on the header does, and tells OnColumnMoved.
    void MoveColumn(int from, int to);
    // Through the form the grid is on, or directly without one.
    void SetFocus();
    // Opens the editor on the current cell with OnGetEditText's text.
    void ShowEditor();
    void HideEditor();
    QLineEdit* Editor() const { return editor_; }

    std::function<void(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state)>
        OnDrawCell;
    std::function<void(int col, int row)> OnSelectCell;
    std::function<void(int from, int to)> OnColumnMoved;
    // True when the wheel event was used.
    std::function<bool(QWheelEvent* event)> OnMouseWheel;
    std::function<QString(int col, int row)> OnGetEditText;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int ColLeft(int col) const;
    int FixedWidth() const;
    void UpdateScrollBars();
    void EnsureCurrentShown();

    int rowCount_ = 2;
    int rowHeight_ = 18;
    std::vector<int> colWidths_{18, 64};
    int row_ = 1;
    int col_ = 1;
    int topRow_ = 1;
    int leftOffset_ = 0; // pixels of the scrolling columns hidden on the left
    bool syncingBars_ = false;
    // Header drag: resizing a column, or moving one.
    int resizeCol_ = -1;
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
    int dragCol_ = -1;
    QPointer<QLineEdit> editor_;
};

} // namespace korvo
