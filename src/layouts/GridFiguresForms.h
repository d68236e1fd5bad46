// "Таблица", the editing window of one table figure: the grid of cell texts,
// the format pane (cell, row or column target) with its element check boxes
// and sample, and the size, apply and revert actions. It works on copies of
// the table's size, contents and formats and copies them back on apply and
// when it closes.
// Main thread only.
#pragma once

#include <cstdint>

#include "baseui/FormUtils.h"
#include "figures/GridFigures.h"

class QAction;
class QListWidget;
class QListWidgetItem;
class QTabBar;
class QTableWidget;
class QToolBar;
class QWidget;

namespace korvo {

class TGridFiguresForm : public TExForm {
    Q_OBJECT
public:
    // Format targets.
    enum TTarget : int { ftCols = 0, ftRows = 1, ftCells = 2 };

    explicit TGridFiguresForm(QWidget* parent = nullptr);
    ~TGridFiguresForm() override;

    // Binds the window to the table and loads the working copies.
    void Open(TGridFigure& table);
    // Forgets the table: closing then applies nothing.
    void Detach() { table_ = nullptr; }
    TGridFigure* Table() const { return table_; }
    // The table's size changed from outside.
    void SetWorkingSize(int32_t colCount, int32_t rowCount);

    // Drops what lies outside the working size; when modified copies the
    // size, contents and formats to the table and fires its change.
    void Apply();
    // When modified and confirmed, reloads the working copies from the table.
    void Revert();
    // The sizes differ, or the stream bytes of the working contents or formats do.
    bool IsModified() const;

    int Target() const { return target_; }
    void SetTarget(TTarget target);
    // The selected positions: columns and rows, -1 for whole rows or columns by the target.
    TGridRect SelectionRect() const;
    // Algorithm of reading the selection into the current set.
    void ReadSelection();
    // Copies the present elements of mask into the program-wide defaults and
    // onto the selected positions.
    void ApplyElements(TGridElementMask mask);
    // The element's value edited by its dialog or prompt; false when cancelled.
    bool EditElement(int element);
    // The user checked or unchecked an element.
    void ElementChecked(int element, bool checked);
    // Ctrl+Space whole columns, Shift+Space whole rows, both the whole table.
    void SelectWhole(bool columns, bool rows);

    const TFormatDataList& CurrentFormat() const { return current_; }
    int32_t WorkingColCount() const { return colCount_; }
    int32_t WorkingRowCount() const { return rowCount_; }
    const TGridContents& WorkingContents() const { return contents_; }
    const TGridFormats& WorkingFormats() const { return formats_; }
    // The check box item of an element.
    QListWidgetItem* ElementItem(int element) const;

    QTableWidget* Grid;
    QTabBar* Tabs;
    QListWidget* Elements;
    QWidget* Sample;
    QToolBar* ToolBar;
    QAction* ActionsAddCol;
    QAction* ActionsAddRow;
    QAction* ActionsInsertCol;
    QAction* ActionsInsertRow;
    QAction* ActionsDeleteCol;
    QAction* ActionsDeleteRow;
    QAction* ActionsApply;
    QAction* ActionsRevert;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadWorking();
    void UpdateGrid();
    void UpdateActions();
    void ShowElements();
    // In the column or row target the selected columns or rows, but the
    // focused cell, take the button face colour.
    void ShadeSelection(const TGridRect& rect);
    void ChangeSize(const TGridShift& shift, bool insert, int32_t colDelta, int32_t rowDelta);
    void PaintSample(QWidget* box);

    TGridFigure* table_ = nullptr;
    int32_t colCount_ = 0, rowCount_ = 0;
    TGridContents contents_;
    TGridFormats formats_;
    TFormatDataList current_;
    int target_ = ftCells;
    int updating_ = 0;
};

} // namespace korvo
