// An editable grid over an in-memory table (TMemDataTable), in the usual
// layout (a grid row per table row) or transposed (a grid row per table
// column, captions down the left edge). Cell texts come from the columns'
// conversions and edits go back through them; columns with a value editor
// open it on Enter or a double-click; Null shows the program's null caption
// and colours. Grids of one TDataGridList act as one for the keyboard, and a
// TDataGridBox shows a grid in a collapsible box (ExpandBoxes.h).
//
// The grid is our own widget on QAbstractScrollArea: cells are laid out from
// per-column widths and per-row heights, fixed columns and rows stay put while
// the rest scrolls by pixels, and a TDataInplaceEdit edits the current cell.
// Every change made for the user runs inside an edit bracket (BeginEdit,
// EndEdit); an exception of OnBeginEdit refuses the change before anything
// moves. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/MemDataTables.h"
#include "explorer/ExpandBoxes.h"
#include "platform/Types.h"

namespace korvo {

class TDataGrid;
class TDataGridBox;
class TDataGridList;

// The numbers of a widths text, up to its first non-number.
std::vector<int> ParseColumnWidths(std::string_view text);

// Measures texts in the primary screen's font metrics.
class TScreenCanvas {
public:
    explicit TScreenCanvas(const QFont& font);
    int TextWidth(const QString& text) const;
    int TextHeight() const;

private:
    QFont font_;
};

class TDataInplaceEdit final : public QLineEdit {
    Q_OBJECT
public:
    TDataInplaceEdit(TDataGrid& grid, QWidget* parent);

    // 1 pixel narrower and lower than asked, unless the size stays.
    void PlaceOn(const QRect& cell);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TDataGrid& grid_;
};

enum class TDataCellKind { none, columnHeader, rowHeader, corner, data };

class TDataGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    using TDataGridEvent = std::function<void(TDataGrid& grid)>;

    explicit TDataGrid(QWidget* parent = nullptr);
    ~TDataGrid() override;

    // ---- the grid's cells
    int ColCount() const noexcept { return static_cast<int>(colWidths_.size()); }
    int RowCount() const noexcept { return static_cast<int>(rowHeights_.size()); }
    int FixedCols() const noexcept { return fixedCols_; }
    int FixedRows() const noexcept { return fixedRows_; }
    int ColWidth(int col) const { return colWidths_.at(static_cast<size_t>(col)); }
    void SetColWidth(int col, int width);
    int RowHeight(int row) const { return rowHeights_.at(static_cast<size_t>(row)); }
    static constexpr int DefaultRowHeight = 17;
    static constexpr int DefaultColWidth = 64;
    int Col() const noexcept { return col_; }
    int Row() const noexcept { return row_; }
    // Moves to a cell through SelectCell; false when posting refused the move.
    bool FocusCell(int col, int row);
    bool EditorMode() const noexcept { return editorMode_; }
    void SetEditorMode(bool value);
    // The cell's rectangle in viewport coordinates.
    QRect CellRect(int col, int row) const;
    // The grid cell at a viewport point; false outside the cells.
    bool CellAt(const QPoint& point, int& col, int& row) const;
    int TotalColWidth() const;
    int TotalRowHeight() const;
    TDataInplaceEdit* InplaceEditor() const { return editor_.data(); }

    // ---- the table
    TDataGridList* List() const noexcept { return list_; }
    TDataGridBox* Box() const noexcept { return box_; }
    TMemDataTable* Table() const noexcept { return table_; }
    void SetTable(TMemDataTable* table);
    bool Transposed() const noexcept { return transposed_; }
    void SetTransposed(bool value);
    void Rebuild(const std::optional<std::string>& widthsText = std::nullopt);
    const std::string& ColumnWidths() const noexcept { return columnWidths_; }
    void SetColumnWidths(const std::optional<std::string>& text);
    std::string GetColumnWidths() const;

    // Table coordinates (column, row) of a grid cell, and the cell's kind.
    TPoint TableCell(int col, int row) const;
    TDataCellKind CellKind(const TPoint& cell) const;
    const TPoint& CurrentCell() const noexcept { return currentCell_; }
    const std::string& OriginalText() const noexcept { return originalText_; }
    const std::string& EditText() const noexcept { return editText_; }
    bool Modified() const noexcept { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    int UpdateCount() const noexcept { return updateCount_; }

    void LoadCell(const TPoint& cell);
    // Writes a changed text of a data cell back through its column; the
    // conversion error reaches the caller and the text stays pending.
    void PostCell();
    void BeginEdit();
    void EndEdit();
    bool SetNull();
    bool IsNull() const { return editText_ == NullText; }
    TDataColumn* CurrentColumn() const;
    bool FocusNeighbourGrid(int direction, bool toFirstColumn, bool editorMode);

    TDataGridEvent OnBeginEdit;
    TDataGridEvent OnEndEdit;
    TDataGridEvent OnSelectCell;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected);

private:
    friend class TDataInplaceEdit;
    friend class TDataGridList;
    friend class TDataGridBox;

    // Runs body inside an edit bracket that is closed on every path.
    template <class Body> void InEditBracket(Body&& body);
    // Posts, loads the new cell, fires OnSelectCell; false when posting raised.
    bool SelectCell(int col, int row);
    void SetCurrent(int col, int row);
    void SetGridSize(int colCount, int rowCount, int fixedCols, int fixedRows);
    void ApplyWidths(const std::vector<int>& widths);
    int CaptionWidth(int tableCol) const;
    int WidestCaption() const;
    QString GetEditText() const;
    // Sets the editor's text without it counting as typed.
    void PutEditorText(const QString& text, bool modified);
    void SetEditText(const QString& text);
    bool CanEditShow() const;
    bool CanEditModify() const;
    void UpdateEditor();
    void UpdateScrollBars();
    void MoveToNextCell();
    void EditWithValueEditor(bool enterKey);
    void RealignBox() const;
    bool HandleListKey(QKeyEvent& event);
    void DoEnter();
    void DoExit();
    void FocusMoved();
    void ColWidthsChanged();
    void TableChanged();

    std::vector<int> colWidths_{DefaultColWidth, DefaultColWidth};
    std::vector<int> rowHeights_{DefaultRowHeight};
    int fixedCols_ = 0;
    int fixedRows_ = 0;
    int col_ = 0;
    int row_ = 0;
    bool editorMode_ = false;
    QPointer<TDataInplaceEdit> editor_;

    TDataGridList* list_ = nullptr;
    TDataGridBox* box_ = nullptr;
    TMemDataTable* table_ = nullptr;
    bool transposed_ = false;
    TPoint currentCell_{-1, -1};
    std::string originalText_;
    std::string editText_;
    bool modified_ = false;
    int updateCount_ = 0;
    int settingText_ = 0;
    std::string columnWidths_;
    bool focusInside_ = false;
    int sizingCol_ = -1;
    int sizingStart_ = 0;
};

// Grids that act as one for the keyboard; ActiveGrid has the focus.
class TDataGridList {
public:
    TDataGridList() = default;
    ~TDataGridList();
    TDataGridList(const TDataGridList&) = delete;
    TDataGridList& operator=(const TDataGridList&) = delete;

    void Add(TDataGrid& grid);
    void Remove(TDataGrid& grid);
    int Count() const noexcept { return static_cast<int>(grids_.size()); }
    TDataGrid* Grid(int index) const { return grids_.at(static_cast<size_t>(index)); }
    int IndexOf(const TDataGrid* grid) const;

    TDataGrid* ActiveGrid() const noexcept { return activeGrid_; }
    void SetActiveGrid(TDataGrid* grid);
    std::function<void(TDataGrid* grid)> OnActiveGridChange;

private:
    std::vector<TDataGrid*> grids_;
    TDataGrid* activeGrid_ = nullptr;
};

// A box whose content is a grid: the content height is the grid's rows
// (plus a horizontal scroll bar when the columns are wider than the box);
// expanding shows the grid, collapsing hides it. The grid stays the
// caller's; when it is destroyed the box lets go of it.
class TDataGridBox : public TExpandBox {
public:
    explicit TDataGridBox(TDataGrid* grid);
    ~TDataGridBox() override;

    TDataGrid* Grid() const { return grid_.data(); }

protected:
    void MeasureContent(TRect& content) override;
    void NotifyExpanded() override;
    void NotifyCollapsed() override;

private:
    QPointer<TDataGrid> grid_;
    QMetaObject::Connection destroyed_;
};

} // namespace korvo
