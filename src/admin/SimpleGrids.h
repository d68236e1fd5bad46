// A virtual, typed editing grid. TSimpleGrid keeps no data: it asks its
// owner for every value through its events, shows values by the type of
// their column, edits them in place (text, check boxes, value lists, a
// calendar, a memo, a custom dialog) and reports changes row by row.
//
// Coordinates: "grid" cells count the fixed header row and column; "data"
// cells are a column of Columns and a data row (0 .. DataRowCount - 1). In
// vertical orientation data columns are grid columns; in horizontal
// orientation they are grid rows and records are grid columns. The current
// data cell is (-1, -1) whenever the current grid cell holds no data (a grid
// with no data rows still shows one empty row).
//
// Errors raised by the owner's handlers or by parsing a typed text are
// reported through ShowFormError; a failed commit keeps the typed text and
// the focus in the cell and cancels the move.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/SimpleDropDowns.h"
#include "admin/Validation.h"
#include "platform/Variant.h"
#include "platform/gdi/Canvas.h"

class QLabel;

namespace korvo {

enum TSimpleGridDataType : uint8_t {
    gdtNone, gdtBoolean, gdtInteger, gdtDouble, gdtCurrency, gdtDateTime, gdtDate, gdtTime, gdtString, gdtMemo
};
enum TSimpleGridDropDownType : uint8_t { gddNone, gddValueList, gddDatePicker, gddMemoEditor, gddCustom };
// Bits of the column editor options.
using TSimpleGridColumnEditorOptions = uint8_t;
constexpr TSimpleGridColumnEditorOptions ceoCheckBoxEditor = 1, ceoCheckBoxChangeValueOnClick = 2;
enum TSimpleGridOrientation : uint8_t { gorVertical, gorHorizontal };
enum TSimpleGridRowHeader : uint8_t { grhNone, grhNumber, grhState };
// Bits of OptionsEx.
using TSimpleGridOptions = uint8_t;
constexpr TSimpleGridOptions sgoReturnUseForMoveNext = 1, sgoCtr0UseForSetNull = 2, sgoHideSelection = 4;
enum TSimpleGridRowState : uint8_t { grsNormal, grsModified, grsNew };
enum TSimpleGridAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

constexpr TColor clSimpleGridHighlight = 0xFF000000 | COLOR_HIGHLIGHT;
constexpr TColor clSimpleGridHighlightText = 0xFF000000 | COLOR_HIGHLIGHTTEXT;
constexpr TColor clSimpleGrid3DDkShadow = 0xFF000000 | COLOR_3DDKSHADOW;

// How null or empty values look.
struct TSpecialValueDisplayParams {
    std::string Caption;
    TColor FontColor = clSimpleGridHighlight;
    TColor BackgroundColor = clWindow;
    void Assign(const TSpecialValueDisplayParams& source) { *this = source; }
};

class TSimpleGridLookupValue {
public:
    TSimpleGridLookupValue(Variant value, std::string caption) : value_(std::move(value)), caption_(std::move(caption)) {}
    const Variant& Value() const noexcept { return value_; }
    // Changes the value only when the new one differs in type or content.
    void SetValue(const Variant& value);
    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

private:
    Variant value_;
    std::string caption_;
};

class TSimpleGridColumns;

// One column. Every setter does nothing for an unchanged value, else tells
// the collection (and through it the grid) of the change.
class TSimpleGridColumn {
public:
    explicit TSimpleGridColumn(TSimpleGridColumns* collection) : collection_(collection) {}

    int Index() const;
    // Caption when not empty, else the item's class name.
    std::string DisplayName() const;
    // Copies Caption, Width, Alignment, DataType, DropDown, CustomDialog,
    // TextEditable, TextEditMask, the button image and hint and the lookup list.
    void Assign(const TSimpleGridColumn& source);

    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(const std::string& value);
    int Width() const noexcept { return width_; }
    void SetWidth(int value);
    TSimpleGridAlignment Alignment() const noexcept { return alignment_; }
    void SetAlignment(TSimpleGridAlignment value);
    TSimpleGridDataType DataType() const noexcept { return dataType_; }
    // Any type but gdtBoolean removes both check-box editor options.
    void SetDataType(TSimpleGridDataType value);
    TSimpleGridDropDownType DropDown() const noexcept { return dropDown_; }
    void SetDropDown(TSimpleGridDropDownType value);
    bool CustomDialog() const noexcept { return customDialog_; }
    void SetCustomDialog(bool value);
    const QImage& CustomDialogButtonImage() const noexcept { return buttonImage_; }
    void SetCustomDialogButtonImage(const QImage& value);
    const std::string& CustomDialogButtonHint() const noexcept { return buttonHint_; }
    void SetCustomDialogButtonHint(const std::string& value);
    bool TextEditable() const noexcept { return textEditable_; }
    void SetTextEditable(bool value);
    const std::string& TextEditMask() const noexcept { return textEditMask_; }
    void SetTextEditMask(const std::string& value);
    int TextEditLimit() const noexcept { return textEditLimit_; }
    void SetTextEditLimit(int value);
    TSimpleGridColumnEditorOptions EditorOptions() const noexcept { return editorOptions_; }
    void SetEditorOptions(TSimpleGridColumnEditorOptions value);
    bool Nullable() const noexcept { return nullable_; }
    void SetNullable(bool value);
    bool Clickable() const noexcept { return clickable_; }
    void SetClickable(bool value);

    const std::vector<TSimpleGridLookupValue>& LookupList() const noexcept { return lookupList_; }
    void AddLookupValue(const Variant& value, const std::string& caption);
    void ClearLookupList();

private:
    void Changed();

    TSimpleGridColumns* collection_;
    std::string caption_;
    int width_ = 50;
    TSimpleGridAlignment alignment_ = taLeftJustify;
    TSimpleGridDataType dataType_ = gdtString;
    TSimpleGridDropDownType dropDown_ = gddNone;
    bool customDialog_ = false;
    QImage buttonImage_;
    std::string buttonHint_;
    bool textEditable_ = true;
    std::string textEditMask_;
    int textEditLimit_ = 0;
    std::vector<TSimpleGridLookupValue> lookupList_;
    TSimpleGridColumnEditorOptions editorOptions_ = 0;
    bool nullable_ = false;
    bool clickable_ = false;
};

class TSimpleGrid;

// The grid's columns. A change of one column calls the grid with its index,
// a change of the whole collection with -1.
class TSimpleGridColumns {
public:
    explicit TSimpleGridColumns(TSimpleGrid* grid) : grid_(grid) {}

    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TSimpleGridColumn& Items(int index) const;
    TSimpleGridColumn& Add();
    void Delete(int index);
    void Clear();
    void Assign(const TSimpleGridColumns& source);
    int IndexOf(const TSimpleGridColumn* column) const;
    // Changes between BeginUpdate and EndUpdate are told once, at the end.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

    void Changed(const TSimpleGridColumn* column);

private:
    TSimpleGrid* grid_;
    std::vector<std::unique_ptr<TSimpleGridColumn>> items_;
    int updateCount_ = 0;
    bool pendingChange_ = false;
};

// What a data cell shows.
struct TSimpleGridDataView {
    Variant Value;
    std::string Text;
    TColor BackgroundColor = clWindow;
    TColor FontColor = clWindowText;
    uint8_t FontStyle = 0;
    std::string FontName;
    int FontSize = 0;
    TSimpleGridAlignment Alignment = taLeftJustify;
    char32_t PasswordChar = 0;
};

// How the current data cell is edited.
struct TSimpleGridDataEditor {
    std::string Text;
    TSimpleGridDropDownType DropDown = gddNone;
    bool CustomDialog = false;
    bool TextEditable = false;
    std::string TextEditMask;
    int TextEditLimit = 0;
    bool Nullable = false;
    char32_t PasswordChar = 0;
    TSimpleGridDataType DataType = gdtNone;
    TSimpleGridColumnEditorOptions EditorOptions = 0;
    QImage CustomDialogButtonImage;
    std::string CustomDialogButtonHint;
};

// The values of a value list about to open.
struct TSimpleGridDataLookup {
    std::string Text;
    bool NoList = false;
    IDropDownListPtr List;
};

// The text of value in a column of dataType; nullText and emptyText for
// null and empty values.
std::string SimpleGridValueText(TSimpleGridDataType dataType, const Variant& value, const std::string& nullText,
                                const std::string& emptyText);
// A typed text read by dataType; EConvertError with the type's input message
// when it does not parse.
Variant ParseSimpleGridText(TSimpleGridDataType dataType, std::string_view text);

// Draws the grid's check boxes, headers and buttons with the application's
// style. One instance serves every grid (Instance()); making a second one
// raises EInvalidOperation.
class TSimpleGridFramePainter {
public:
    TSimpleGridFramePainter();
    ~TSimpleGridFramePainter();
    TSimpleGridFramePainter(const TSimpleGridFramePainter&) = delete;
    TSimpleGridFramePainter& operator=(const TSimpleGridFramePainter&) = delete;

    static TSimpleGridFramePainter& Instance();

    // 0 clear, 1 checked, 2 grey.
    enum TCheckState : uint8_t { csUnchecked, csChecked, csGrayed };
    QSize CheckBoxSize(const QWidget* widget) const;
    // Where the check box goes in cellRect: vertically centred, 1 pixel
    // from the left, at the right or in the centre by alignment.
    QRect CheckBoxRect(const QRect& cellRect, TSimpleGridAlignment alignment, const QWidget* widget) const;
    void DrawCheckBox(QPainter& painter, const QRect& cellRect, TSimpleGridAlignment alignment, TCheckState state,
                      bool hot, bool pressed, bool enabled, const QWidget* widget) const;
    void DrawHeader(QPainter& painter, const QRect& rect, bool hot, bool pressed, const QWidget* widget) const;
};

class TSimpleGridCellHintWindow;

// An editor button: the dialog button ("…" or an image) or the drop-down
// button (the style's arrow), as wide as its glyph + 6 pixels.
class TSimpleButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum TKind : uint8_t { sbDialog, sbDropDown };
    TSimpleButton(QWidget* parent, TKind kind);
    TKind Kind() const noexcept { return kind_; }
    void SetImage(const QImage& image);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TKind kind_;
    QImage image_;
};

// The single-line in-place editor. It masks its text with PasswordChar and
// hands the keys it does not use to the grid.
class TSimpleInplaceEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit TSimpleInplaceEdit(TSimpleGrid* grid);
    char32_t PasswordChar() const noexcept { return passwordChar_; }
    void SetPasswordChar(char32_t value);
    // The edit mask (the grid's "mask;literals;blank" form); empty for none.
    void SetEditMask(const std::string& mask);
    const std::string& EditMask() const noexcept { return mask_; }
    // False (the caret moved to the first wrong place) when a non-blank text
    // does not fit the mask; nothing is refused.
    bool CheckEditMask();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TSimpleGrid* grid_;
    char32_t passwordChar_ = 0;
    std::string mask_;
};

class TSimpleGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TSimpleGrid(QWidget* parent = nullptr);
    ~TSimpleGrid() override;

    // ---- properties
    TSimpleGridColumns& Columns() { return columns_; }
    const TSimpleGridColumns& Columns() const { return columns_; }
    void SetColumns(const TSimpleGridColumns& value) { columns_.Assign(value); }
    TSimpleGridOrientation Orientation() const noexcept { return orientation_; }
    void SetOrientation(TSimpleGridOrientation value);
    TSimpleGridRowHeader RowHeader() const noexcept { return rowHeader_; }
    void SetRowHeader(TSimpleGridRowHeader value);
    int DataRowCount() const noexcept { return dataRowCount_; }
    void SetDataRowCount(int value);
    TSpecialValueDisplayParams& NullDisplayParams() { return nullParams_; }
    TSpecialValueDisplayParams& EmptyDisplayParams() { return emptyParams_; }
    void SetNullDisplayParams(const TSpecialValueDisplayParams& value);
    void SetEmptyDisplayParams(const TSpecialValueDisplayParams& value);
    TSimpleGridOptions OptionsEx() const noexcept { return optionsEx_; }
    void SetOptionsEx(TSimpleGridOptions value);

    // ---- events (data column, data row first where present)
    std::function<void(int col, int row, Variant& value)> OnGetDataValue;
    std::function<void(int col, int row, const Variant& value)> OnSetDataValue;
    std::function<void(int col, int row, TSimpleGridDataView& view)> OnInitDataView;
    std::function<void(int col, int row, TSimpleGridDataEditor& editor)> OnInitDataEditor;
    std::function<void(int col, int row, const std::string& text)> OnAcceptDataEditor;
    std::function<void(int col, int row, TSimpleGridDataLookup& lookup)> OnInitDataLookup;
    std::function<void(int col, int row, const Variant& value)> OnAcceptDataLookup;
    // cellRect in screen coordinates.
    std::function<void(int col, int row, const std::string& text, const QRect& cellRect)> OnCustomDropDown;
    // cellRect in grid (viewport) coordinates.
    std::function<void(int col, int row, const std::string& text, const QRect& cellRect)> OnCustomDialog;
    std::function<void(int row)> OnInitRowEditing;
    std::function<void(int row)> OnApplyRowEditing;
    std::function<void(int row, TSimpleGridRowState& state)> OnGetRowState;
    std::function<void(int row, std::string& caption)> OnGetRowCaption;
    std::function<void()> OnChange;
    std::function<void(int col, int row)> OnDataCellSelect;
    std::function<void(int col, int row, TValidationMessageList& messages)> OnValidateCell;
    std::function<void()> OnViewChanged;
    // The click on a clickable column header; nothing by default.
    std::function<void(int col)> OnHeaderClick;

    // ---- operations
    // Makes the data cell (clamped to the valid ranges) current and focuses
    // the grid; false when the commit of the old cell failed.
    bool SelectDataCell(int col, int row);
    // Repaints a column, a row, a cell or everything (-1 as a wildcard);
    // sets the editor up again when the current cell is among them.
    void RepaintData(int col, int row);
    int CurrentDataCol() const;
    int CurrentDataRow() const;
    // Re-reads the layout (done by every property change).
    void LayoutChanged();

    // ---- geometry (grid cells; tests and the owner's dialogs use them)
    int GridColCount() const noexcept { return colCount_; }
    int GridRowCount() const noexcept { return rowCount_; }
    int FixedCols() const noexcept { return fixedCols_; }
    int FixedRows() const noexcept { return fixedRows_; }
    int GridColWidth(int col) const;
    // Sets a grid column's width as a user's resize does.
    void SetGridColWidth(int col, int width);
    int DefaultRowHeight() const noexcept { return rowHeight_; }
    int CurrentGridCol() const noexcept { return col_; }
    int CurrentGridRow() const noexcept { return row_; }
    // The rectangle of a grid cell in viewport coordinates (empty when hidden).
    QRect GridCellRect(int col, int row) const;
    // The rectangle of a data cell in viewport coordinates.
    QRect DataCellRect(int col, int row) const;
    // The grid cell of a data cell and back; false when there is none.
    bool DataToGrid(int dataCol, int dataRow, int& col, int& row) const;
    bool GridToData(int col, int row, int& dataCol, int& dataRow) const;
    enum TCellKind : uint8_t { gckColumnHeader, gckRowHeader, gckCorner, gckData, gckOutside };
    TCellKind CellKind(int col, int row) const;

    // ---- the editor's parts
    TSimpleInplaceEdit* InplaceEdit() const { return edit_; }
    TSimpleButton* DialogButton() const { return dialogButton_; }
    TSimpleButton* DropDownButton() const { return dropDownButton_; }
    TSimpleGridCellHintWindow* CellHint() const { return hint_.get(); }
    const TSimpleGridDataEditor& CurrentEditor() const noexcept { return editor_; }
    // The editor's text differs from the text last accepted into it.
    bool EditorModified() const;

    // Data of a cell, for painting and tests.
    Variant DataValue(int col, int row);
    TSimpleGridDataView DataView(int col, int row);
    TSimpleGridDataEditor DataEditor(int col, int row);
    // A data row's header caption (OnGetRowCaption or the number from 1).
    std::string RowCaption(int row);

    // Handles a key of the grid or of its editor; false when the key is not
    // the grid's (the editor then processes it).
    bool HandleGridKey(QKeyEvent* event);
    // Commits the editor's text; false (reported, the keep-focus flag set)
    // when it failed.
    bool CommitEditor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TSimpleGridColumns;
    friend class TSimpleInplaceEdit;

    void ColumnsChanged(int index);
    void UpdateScrollBars();
    int TopRow() const;
    int LeftCol() const;
    int RowHeaderWidth();
    int HorizontalCaptionWidth();
    void ClampCurrent();
    bool IsCurrentDataCell() const { return CurrentDataCol() >= 0; }
    // The grid's cell move: commits and fires the row and select events;
    // false when the commit failed.
    bool SelectGridCell(int col, int row);
    void SetUpEditor();
    void PlaceEditor();
    void HideEdit();
    void HideEditorParts();
    bool CanShowEditor() const;
    void SetValue(int col, int row, const Variant& value);
    void ApplyRowEditing(int row);
    void InitRowEditing(int row);
    void RepaintRowHeader(int row);
    // Moves to the next (+1) or previous (-1) data cell, wrapping rows;
    // false at the ends. filter, when given, picks the columns to stop at.
    bool MoveDataCell(int step, const std::function<bool(const TSimpleGridColumn&)>& filter = {});
    void MoveGrid(int dCol, int dRow);
    void ToggleCheckBox(int col, int row);
    void SetNull();
    void DropDown();
    void CustomDialogClick();
    void ScrollInView(int col, int row);
    bool IsModifiable(int col, int row);
    bool IsCheckBoxCell(int col, int row);
    // The focus left the grid's editor or the grid itself: unless it moved
    // between them, the text is committed and the row's editing applied.
    void LeaveGrid();
    // Reports error and keeps the focus in the cell.
    void ReportFailure(const std::exception& error);

    void PaintCell(QPainter& painter, int col, int row, const QRect& rect);
    void PaintDataCell(QPainter& painter, int dataCol, int dataRow, const QRect& rect, bool current);
    void PaintHeaderCell(QPainter& painter, int col, int row, const QRect& rect, TCellKind kind);
    int ColumnSizingBorder(const QPoint& pos) const;
    // The grid cell under a viewport point; false (and -1s) outside the cells.
    bool CellAt(const QPoint& pos, int& col, int& row) const;
    void SetHoverCell(int col, int row);

    TSimpleGridColumns columns_;
    TSimpleGridOrientation orientation_ = gorVertical;
    TSimpleGridRowHeader rowHeader_ = grhNumber;
    int dataRowCount_ = 1;
    TSpecialValueDisplayParams nullParams_;
    TSpecialValueDisplayParams emptyParams_;
    TSimpleGridOptions optionsEx_ = sgoReturnUseForMoveNext;

    // The grid: counts, widths, the current cell.
    int colCount_ = 0;
    int rowCount_ = 0;
    int fixedCols_ = 0;
    int fixedRows_ = 1;
    std::vector<int> colWidths_;
    // Widths the user gave the records' columns in horizontal orientation (0: default).
    std::vector<int> recordWidths_;
    int rowHeight_ = 20;
    int col_ = 0;
    int row_ = 1;
    // The orientation col_ and row_ were laid out in.
    TSimpleGridOrientation laidOutOrientation_ = gorVertical;

    // The editor record of the current cell and the text last accepted into it.
    TSimpleGridDataEditor editor_;
    std::string acceptedText_;
    int updating_ = 0;
    bool committing_ = false;
    bool keepFocus_ = false;
    bool destroying_ = false;

    TSimpleInplaceEdit* edit_ = nullptr;
    TSimpleButton* dialogButton_ = nullptr;
    TSimpleButton* dropDownButton_ = nullptr;
    std::unique_ptr<TSimpleGridCellHintWindow> hint_;

    // The hovered or pressed cell (grid coordinates, -1 when none).
    int hotCol_ = -1, hotRow_ = -1;
    int pressedCol_ = -1, pressedRow_ = -1;
    // Column sizing by the mouse: the grid column and where it started.
    int sizingCol_ = -1;
    int sizingStartX_ = 0;
    int sizingStartWidth_ = 0;
};

// The application's hint pauses (milliseconds) that the cell hint follows.
struct TSimpleGridHintPauses {
    int HintPause = 500;
    int HintShortPause = 50;
    int HintHidePause = 2500;
};
TSimpleGridHintPauses& SimpleGridHintPauses();

// The hint of a cell's validation messages, shown when the mouse rests on
// the cell's severity icon.
class TSimpleGridCellHintWindow final : public QObject {
    Q_OBJECT
public:
    explicit TSimpleGridCellHintWindow(TSimpleGrid* grid);
    ~TSimpleGridCellHintWindow() override;

    // The mouse moved onto data cell (col, row) at a screen point.
    void CellEntered(int col, int row, const QPoint& globalPos);
    void MouseMoved(const QPoint& globalPos) { cursor_ = globalPos; }
    // Collects the cell's messages and shows them when the cursor is on the
    // cell's icon, else hides.
    void ShowAtCursor();
    void Hide();

    bool Showing() const noexcept { return showing_; }
    int Col() const noexcept { return col_; }
    int Row() const noexcept { return row_; }
    // The window while a hint is showing (nullptr otherwise).
    QLabel* Window() const { return showing_ ? window_.get() : nullptr; }
    // 0 show, 1 hide.
    int TimerMode() const noexcept { return timerMode_; }
    bool TimerActive() const;

private:
    void TimerFired();

    TSimpleGrid* grid_;
    int col_ = -1;
    int row_ = -1;
    bool showing_ = false;
    QTimer timer_;
    int timerMode_ = 0;
    QPoint cursor_;
    std::unique_ptr<QLabel> window_;
};

} // namespace korvo
