// The editing grid's behaviour: layout, the current cell and its commit,
// the in-place editor and its buttons, keys, the mouse and the drop-downs.
// Painting is in SimpleGridsPaint.cpp.
#include "admin/SimpleGrids.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "base/AutoUtils.h"
#include "baseui/FormUtils.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Runs on scope exit (restores the grid's flags on every path).
template <class F> class TSimpleGridScopeExit {
public:
    explicit TSimpleGridScopeExit(F f) : f_(std::move(f)) {}
    // The function runs during unwinding too, and a destructor must not throw, so the function
    // must not throw either.
    ~TSimpleGridScopeExit() { f_(); }
    // A copy would run the function a second time.
    TSimpleGridScopeExit(const TSimpleGridScopeExit&) = delete;
    TSimpleGridScopeExit& operator=(const TSimpleGridScopeExit&) = delete;

private:
    F f_;
};

// Empty and Null count as false, so toggling such a cell gives true.
bool SimpleGridValueIsTrue(const Variant& value) {
    return !value.IsEmptyOrNull() && VariantsEqual(value, Variant(true));
}

// The columns Enter moves to with sgoReturnUseForMoveNext.
bool SimpleGridColumnTakesInput(const TSimpleGridColumn& column) {
    // Looks at the column's own settings; what OnInitDataEditor changes for a single cell is not
    // considered.
    return column.TextEditable() || column.CustomDialog() || column.DropDown() != gddNone;
}

// The width of a record in horizontal orientation until the user drags it to another.
constexpr int kSimpleGridRecordWidth = 100;
// How many pixels to either side of a column border still catch it for resizing.
constexpr int kSimpleGridSizingMargin = 3;

} // namespace

// ---- The in-place editor ------------------------------------------------------------------

TSimpleInplaceEdit::TSimpleInplaceEdit(TSimpleGrid* grid) : QLineEdit(grid->viewport()), grid_(grid) {
    setObjectName("InplaceEdit");
    setFrame(false);
    // Stays hidden until PlaceEditor finds a cell for it. Its parent is the viewport, so cell
    // rectangles serve directly as its geometry.
    hide();
}

void TSimpleInplaceEdit::SetPasswordChar(char32_t value) {
    if (passwordChar_ == value) return;
    passwordChar_ = value;
    // Qt masks with the style's character; any password character masks.
    setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
}

// The mask is kept as given for the comparison, and Qt gets it without its second field:
// "00.00.0000;1;_" becomes "00.00.0000;_". A mask of one field passes unchanged.
void TSimpleInplaceEdit::SetEditMask(const std::string& mask) {
    if (mask_ == mask) return;
    mask_ = mask;
    // "mask;literals;blank": Qt's form has no literals field.
    QStringList parts = QString::fromStdString(mask).split(';');
    if (parts.size() >= 2) parts.removeAt(1);
    setInputMask(mask.empty() ? QString() : parts.join(';'));
}

bool TSimpleInplaceEdit::CheckEditMask() {
    if (mask_.empty() || text().trimmed().isEmpty() || hasAcceptableInput()) return true;
    // The caret goes to the first blank place of the mask.
    const QString shown = displayText();
    // For the shown text "12.__.____" the search stops at position 3.
    int position = 0;
    while (position < shown.size() && shown[position] != ' ' && shown[position] != '_') ++position;
    setCursorPosition(position);
    return false;
}

void TSimpleInplaceEdit::keyPressEvent(QKeyEvent* event) {
    // Keys of the numeric pad carry an extra modifier, which must not make an arrow or Home look
    // like a key combination.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // To the grid only when the whole text is selected and no modifier is held.
        if (modifiers == Qt::NoModifier && (text().isEmpty() || selectedText() == text()) &&
            grid_->HandleGridKey(event))
            return;
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape:
        // The grid has the first choice of these keys. What it declines, such as Esc with nothing
        // typed, goes on to the line edit.
        if (grid_->HandleGridKey(event)) return;
        break;
    default:
        // Read-only text has no use for typed keys, so Space can open a drop-down. Combinations
        // such as Ctrl+0 are offered to the grid first, and the ones it declines keep their usual
        // meaning in the line edit.
        if ((isReadOnly() || (modifiers & (Qt::ControlModifier | Qt::AltModifier))) && grid_->HandleGridKey(event))
            return;
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void TSimpleInplaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // LeaveGrid finds out whether the focus left the whole grid or just moved to another part of
    // it.
    grid_->LeaveGrid();
}

// ---- The grid -------------------------------------------------------------------------------

TSimpleGrid::TSimpleGrid(QWidget* parent) : QAbstractScrollArea(parent), columns_(this) {
    setObjectName("SimpleGrid");
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a pressed button are needed for the resize cursor, the hover state and the
    // cell hints.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    edit_ = new TSimpleInplaceEdit(this);
    // textEdited comes from the user's typing and not from setText, so loading a cell does not
    // call OnChange.
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        if (OnChange) OnChange();
    });
    dialogButton_ = new TSimpleButton(viewport(), TSimpleButton::sbDialog);
    dialogButton_->setObjectName("DialogButton");
    dropDownButton_ = new TSimpleButton(viewport(), TSimpleButton::sbDropDown);
    dropDownButton_->setObjectName("DropDownButton");
    connect(dialogButton_, &QAbstractButton::clicked, this, [this] { CustomDialogClick(); });
    connect(dropDownButton_, &QAbstractButton::clicked, this, [this] { DropDown(); });
    hint_ = std::make_unique<TSimpleGridCellHintWindow>(this);
    // Comes last because the layout places and hides the editor and the buttons created above.
    LayoutChanged();
}

TSimpleGrid::~TSimpleGrid() {
    // The editor goes first, so that its focus leaving reaches no handler.
    destroying_ = true;
    // Deleting the child also takes it out of the viewport, so Qt does not delete it again.
    delete edit_;
}

void TSimpleGrid::SetOrientation(TSimpleGridOrientation value) {
    if (orientation_ == value) return;
    orientation_ = value;
    LayoutChanged();
}

void TSimpleGrid::SetRowHeader(TSimpleGridRowHeader value) {
    if (rowHeader_ == value) return;
    rowHeader_ = value;
    LayoutChanged();
}

void TSimpleGrid::SetNullDisplayParams(const TSpecialValueDisplayParams& value) {
    nullParams_.Assign(value);
    viewport()->update();
}

void TSimpleGrid::SetEmptyDisplayParams(const TSpecialValueDisplayParams& value) {
    emptyParams_.Assign(value);
    viewport()->update();
}

void TSimpleGrid::SetOptionsEx(TSimpleGridOptions value) {
    optionsEx_ = value;
    viewport()->update();
}

void TSimpleGrid::SetDataRowCount(int value) {
    value = std::max(value, 0);
    if (dataRowCount_ == value) return;
    // Read before the count changes, as the old cell can no longer be expressed in data terms
    // afterwards. Example: with row 9 current and the count cut from 10 to 5, the layout moves to
    // row 4, and the handlers below are told of row 4. With a count of 0 they get -1 and no row
    // editing starts.
    const int oldRow = CurrentDataRow();
    dataRowCount_ = value;
    LayoutChanged();
    // The current row went away: the grid's clamped cell becomes current.
    if (oldRow >= value) {
        if (OnDataCellSelect) OnDataCellSelect(CurrentDataCol(), CurrentDataRow());
        if (value >= 1 && CurrentDataRow() >= 0) InitRowEditing(CurrentDataRow());
    }
}

void TSimpleGrid::ColumnsChanged(int /*index*/) {
    // SetGridColWidth raises the counter while it writes a width back to the column; it updates
    // the view itself, and a full layout is not needed for that.
    if (updating_ > 0) return;
    LayoutChanged();
}

void TSimpleGrid::LayoutChanged() {
    // The current cell in data terms, read in the layout it was made in, so
    // that it stays current whatever the new layout (clamped to the rows).
    int keepCol = -1, keepRow = -1;
    // Uses the orientation and fixed counts of the previous layout. Example: vertical with a row
    // header and grid cell (3, 5) means data column 2, record 4; after a turn to horizontal, also
    // with a header, the same cell is (5, 3).
    if (col_ >= fixedCols_ && row_ >= fixedRows_) {
        const bool vertical = laidOutOrientation_ == gorVertical;
        keepCol = vertical ? col_ - fixedCols_ : row_ - fixedRows_;
        keepRow = vertical ? row_ - fixedRows_ : col_ - fixedCols_;
    }
    // At least one record is laid out even without data. GridToData rejects it because it checks
    // the real row count.
    const int dataRows = std::max(dataRowCount_, 1);
    const int columns = columns_.Count();
    const bool header = rowHeader_ != grhNone;
    std::vector<int> widths;
    if (orientation_ == gorVertical) {
        fixedRows_ = 1;
        fixedCols_ = header ? 1 : 0;
        colCount_ = columns + fixedCols_;
        rowCount_ = dataRows + 1;
        if (header) widths.push_back(RowHeaderWidth());
        for (int i = 0; i < columns; ++i) widths.push_back(columns_.Items(i).Width());
    } else {
        fixedCols_ = 1;
        fixedRows_ = header ? 1 : 0;
        colCount_ = dataRows + 1;
        rowCount_ = columns + fixedRows_;
        widths.push_back(HorizontalCaptionWidth());
        // Records keep the widths the user gave them.
        for (int i = 1; i < colCount_; ++i)
            widths.push_back(size_t(i) < recordWidths_.size() && recordWidths_[size_t(i)] > 0 ? recordWidths_[size_t(i)]
                                                                                             : kSimpleGridRecordWidth);
    }
    colWidths_ = std::move(widths);
    laidOutOrientation_ = orientation_;
    if (keepCol >= 0 && columns > 0) {
        keepCol = std::min(keepCol, columns - 1);
        keepRow = std::min(keepRow, dataRows - 1);
        col_ = (orientation_ == gorVertical ? keepCol : keepRow) + fixedCols_;
        row_ = (orientation_ == gorVertical ? keepRow : keepCol) + fixedRows_;
    }
    // Must come before the scroll bars and the editor, which rely on a current cell that fits the
    // new counts.
    ClampCurrent();
    UpdateScrollBars();
    // Typed text that is not committed survives a new layout: the editor is merely moved. An
    // unmodified editor is loaded afresh, as its column may have changed.
    if (!IsCurrentDataCell()) {
        HideEditorParts();
    } else if (!EditorModified()) {
        SetUpEditor();
    } else {
        PlaceEditor();
    }
    viewport()->update();
}

int TSimpleGrid::RowHeaderWidth() {
    if (rowHeader_ == grhState) return 17;
    const QFontMetrics metrics(font());
    const int rows = std::max(dataRowCount_, 1);
    // Captions from a handler can have any length, so the caption of every row is asked for and
    // measured; the cost grows with the number of rows.
    if (OnGetRowCaption) {
        int width = metrics.horizontalAdvance("  ") + 6;
        for (int row = 0; row < rows; ++row)
            width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(" " + RowCaption(row) + " ")) + 6);
        return width;
    }
    // Without a handler the captions are numbers, so one string with as many digits as the last
    // number is measured: 120 rows give " 000 ".
    const std::string digits(std::to_string(rows).size(), '0');
    return metrics.horizontalAdvance(QString::fromStdString(" " + digits + " ")) + 6;
}

// In horizontal orientation all column captions share one grid column, so the widest one decides.
// A negative column width means that the caption text is measured instead.
int TSimpleGrid::HorizontalCaptionWidth() {
    const QFontMetrics metrics(font());
    int width = 0;
    for (int i = 0; i < columns_.Count(); ++i) {
        const TSimpleGridColumn& column = columns_.Items(i);
        width = std::max(width, column.Width() >= 0
                                    ? column.Width()
                                    : metrics.horizontalAdvance(QString::fromStdString(column.Caption())) + 6);
    }
    return width;
}

// The handler receives the number counted from 1 as a default and may replace it; row itself
// counts from 0.
std::string TSimpleGrid::RowCaption(int row) {
    std::string caption = std::to_string(row + 1);
    if (OnGetRowCaption) OnGetRowCaption(row, caption);
    return caption;
}

// The inner max keeps the upper bound from falling below the lower one, which std::clamp does not
// allow. Without columns the cell then lies outside the grid, and GridToData treats it as no data
// cell.
void TSimpleGrid::ClampCurrent() {
    col_ = std::clamp(col_, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    row_ = std::clamp(row_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
}

int TSimpleGrid::GridColWidth(int col) const {
    return col >= 0 && size_t(col) < colWidths_.size() ? colWidths_[size_t(col)] : 0;
}

// Sets a width and refreshes what depends on it without a new layout, so it can run on every mouse
// move of a drag. Widths below 1 become 1.
void TSimpleGrid::SetGridColWidth(int col, int width) {
    if (col < 0 || size_t(col) >= colWidths_.size()) return;
    width = std::max(width, 1);
    colWidths_[size_t(col)] = width;
    // Written back to the column in vertical orientation only.
    if (orientation_ == gorHorizontal) {
        // Indexed by grid column. The entries filled in by the resize are 0, which LayoutChanged
        // reads as "not set by the user".
        if (recordWidths_.size() <= size_t(col)) recordWidths_.resize(size_t(col) + 1, 0);
        recordWidths_[size_t(col)] = width;
    } else if (col >= fixedCols_) {
        ++updating_;
        // Lowers the counter even if the setter throws; otherwise later column changes would be
        // ignored.
        const TSimpleGridScopeExit done([this] { --updating_; });
        columns_.Items(col - fixedCols_).SetWidth(width);
    }
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
    if (OnViewChanged) OnViewChanged();
}

// ---- Geometry ---------------------------------------------------------------------------------

int TSimpleGrid::TopRow() const {
    // The scroll bar counts whole rows behind the fixed ones, not pixels.
    return fixedRows_ + verticalScrollBar()->value();
}

int TSimpleGrid::LeftCol() const {
    return fixedCols_ + horizontalScrollBar()->value();
}

// Each row and column takes one more pixel for its grid line. Example: with a row height of 17, a
// viewport 200 high and one fixed row, (200 - 18) / 18 gives 10 rows; with 30 scrolling rows the
// bar runs from 0 to 20.
void TSimpleGrid::UpdateScrollBars() {
    const QSize area = viewport()->size();
    const int fixedHeight = fixedRows_ * (rowHeight_ + 1);
    const int rowsFit = std::max(1, (area.height() - fixedHeight) / (rowHeight_ + 1));
    const int scrollRows = rowCount_ - fixedRows_;
    verticalScrollBar()->setRange(0, std::max(0, scrollRows - rowsFit));
    verticalScrollBar()->setPageStep(rowsFit);
    int fixedWidth = 0;
    for (int col = 0; col < fixedCols_ && col < colCount_; ++col) fixedWidth += GridColWidth(col) + 1;
    // The last left column that still shows every column to the end.
    int left = colCount_ - 1, used = 0;
    while (left >= fixedCols_ && used + GridColWidth(left) + 1 <= area.width() - fixedWidth) used += GridColWidth(left--) + 1;
    // Example: five columns of 100, none fixed, in a width of 250. Two columns take 202 and a
    // third does not fit, so the loop stops at column 2 and the maximum is 3, which shows columns
    // 3 and 4 in full.
    horizontalScrollBar()->setRange(0, std::max(0, left + 1 - fixedCols_));
    horizontalScrollBar()->setPageStep(1);
}

// Gives an empty rectangle for cells outside the grid or scrolled off to the left or top. Cells
// beyond the right or bottom edge still get theirs, so callers compare it with the viewport. The
// grid line is not part of the rectangle.
QRect TSimpleGrid::GridCellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
    const auto position = [](int index, int fixed, int first, const std::function<int(int)>& size) -> int {
        int at = 0;
        if (index < fixed) {
            for (int i = 0; i < index; ++i) at += size(i) + 1;
            return at;
        }
        if (index < first) return -1;
        // Fixed cells stay in place and the scrolled ones follow from the first shown. With a row
        // height of 17, one fixed row and row 5 on top, row 7 starts at 18 + 2 * 18 = 54.
        for (int i = 0; i < fixed; ++i) at += size(i) + 1;
        for (int i = first; i < index; ++i) at += size(i) + 1;
        return at;
    };
    const int x = position(col, fixedCols_, LeftCol(), [this](int c) { return GridColWidth(c); });
    const int y = position(row, fixedRows_, TopRow(), [this](int) { return rowHeight_; });
    if (x < 0 || y < 0) return {};
    return QRect(x, y, GridColWidth(col), rowHeight_);
}

// The outputs count only when the result is true: they may be written for a cell that then fails
// the last check, such as the record laid out without data.
bool TSimpleGrid::GridToData(int col, int row, int& dataCol, int& dataRow) const {
    if (col < fixedCols_ || row < fixedRows_ || col >= colCount_ || row >= rowCount_) return false;
    if (orientation_ == gorVertical) {
        dataCol = col - fixedCols_;
        dataRow = row - fixedRows_;
    } else {
        dataCol = row - fixedRows_;
        dataRow = col - fixedCols_;
    }
    return dataCol < columns_.Count() && dataRow < dataRowCount_;
}

// The reverse of GridToData for real data cells. On false the outputs keep their values.
bool TSimpleGrid::DataToGrid(int dataCol, int dataRow, int& col, int& row) const {
    if (dataCol < 0 || dataRow < 0 || dataCol >= columns_.Count() || dataRow >= dataRowCount_) return false;
    if (orientation_ == gorVertical) {
        col = dataCol + fixedCols_;
        row = dataRow + fixedRows_;
    } else {
        col = dataRow + fixedCols_;
        row = dataCol + fixedRows_;
    }
    return true;
}

QRect TSimpleGrid::DataCellRect(int col, int row) const {
    int gridCol = 0, gridRow = 0;
    return DataToGrid(col, row, gridCol, gridRow) ? GridCellRect(gridCol, gridRow) : QRect();
}

// The fixed row and column trade roles with the orientation: the fixed row names the columns in
// vertical layout and the records in horizontal.
TSimpleGrid::TCellKind TSimpleGrid::CellKind(int col, int row) const {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return gckOutside;
    const bool fixedCol = col < fixedCols_, fixedRow = row < fixedRows_;
    if (fixedCol && fixedRow) return gckCorner;
    if (fixedRow) return orientation_ == gorVertical ? gckColumnHeader : gckRowHeader;
    if (fixedCol) return orientation_ == gorVertical ? gckRowHeader : gckColumnHeader;
    int dataCol = 0, dataRow = 0;
    return GridToData(col, row, dataCol, dataRow) ? gckData : gckOutside;
}

// The local result is not returned on failure, since GridToData may have written to it; -1 means
// that no data cell is current.
int TSimpleGrid::CurrentDataCol() const {
    int dataCol = -1, dataRow = -1;
    return GridToData(col_, row_, dataCol, dataRow) ? dataCol : -1;
}

int TSimpleGrid::CurrentDataRow() const {
    int dataCol = -1, dataRow = -1;
    return GridToData(col_, row_, dataCol, dataRow) ? dataRow : -1;
}

void TSimpleGrid::ScrollInView(int col, int row) {
    if (row >= fixedRows_) {
        QScrollBar* bar = verticalScrollBar();
        // A row above the view moves to its top, and one below moves to its last full line. With a
        // page of 10 and one fixed row, row 15 sets the bar to 15 - 1 - 10 + 1 = 5, which shows
        // rows 6 to 15.
        if (row < TopRow()) bar->setValue(row - fixedRows_);
        else if (row >= TopRow() + bar->pageStep()) bar->setValue(row - fixedRows_ - bar->pageStep() + 1);
    }
    if (col >= fixedCols_) {
        QScrollBar* bar = horizontalScrollBar();
        if (col < LeftCol()) bar->setValue(col - fixedCols_);
        else
            while (bar->value() < bar->maximum() && GridCellRect(col, fixedRows_).right() >= viewport()->width())
                bar->setValue(bar->value() + 1);
    }
}

void TSimpleGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The ranges come first: a larger viewport can lower a maximum and so shift the cell under the
    // editor.
    UpdateScrollBars();
    PlaceEditor();
    if (OnViewChanged) OnViewChanged();
}

void TSimpleGrid::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // The bars move by cells, so the pixel distances are of no use and the editor is placed anew
    // from its cell.
    PlaceEditor();
    viewport()->update();
    if (OnViewChanged) OnViewChanged();
}

// ---- Data and the editor ----------------------------------------------------------------------

Variant TSimpleGrid::DataValue(int col, int row) {
    // Without a handler the value stays empty.
    Variant value;
    if (OnGetDataValue) OnGetDataValue(col, row, value);
    return value;
}

// Builds the editor's settings in layers: the column's defaults, then the changes of
// OnInitDataEditor for this cell, then the grid's enabled state. The last comes after the handler
// so that a disabled grid stays read-only whatever the handler sets.
TSimpleGridDataEditor TSimpleGrid::DataEditor(int col, int row) {
    const TSimpleGridColumn& column = columns_.Items(col);
    TSimpleGridDataEditor editor;
    const Variant value = DataValue(col, row);
    // Empty and Null start as blank text, so the user does not edit their display captions.
    editor.Text = value.IsEmptyOrNull() ? std::string() : SimpleGridValueText(column.DataType(), value, "", "");
    editor.DropDown = column.DropDown();
    editor.CustomDialog = column.CustomDialog();
    editor.TextEditable = column.TextEditable();
    editor.TextEditMask = column.TextEditMask();
    editor.TextEditLimit = column.TextEditLimit();
    editor.Nullable = column.Nullable();
    editor.DataType = column.DataType();
    editor.EditorOptions = column.EditorOptions();
    editor.CustomDialogButtonImage = column.CustomDialogButtonImage();
    editor.CustomDialogButtonHint = column.CustomDialogButtonHint();
    if (OnInitDataEditor) OnInitDataEditor(col, row, editor);
    if (!isEnabled()) editor.TextEditable = false;
    return editor;
}

// Modified means different from the last loaded or accepted text. Typing a change and undoing it
// by hand counts as unmodified.
bool TSimpleGrid::EditorModified() const {
    return IsCurrentDataCell() && edit_->text().toStdString() != acceptedText_;
}

// A value list shows its text box even when typing is not allowed; SetUpEditor makes it read-only.
// Check box cells have no text box.
bool TSimpleGrid::CanShowEditor() const {
    return IsCurrentDataCell() && (editor_.TextEditable || editor_.DropDown == gddValueList) &&
           !(editor_.EditorOptions & ceoCheckBoxEditor);
}

void TSimpleGrid::HideEdit() {
    // A focused widget that hides passes the focus on as Tab would, which
    // would move the current cell: the grid takes the focus first.
    if (edit_->hasFocus()) setFocus();
    edit_->hide();
}

void TSimpleGrid::HideEditorParts() {
    HideEdit();
    dialogButton_->hide();
    dropDownButton_->hide();
}

// Loads the current cell into the editor and forgets what was typed, so callers commit first or
// check EditorModified where the text matters.
void TSimpleGrid::SetUpEditor() {
    if (!IsCurrentDataCell()) {
        HideEditorParts();
        return;
    }
    // Read before anything is changed, because hiding the editor moves the focus.
    const bool focused = hasFocus() || edit_->hasFocus();
    editor_ = DataEditor(CurrentDataCol(), CurrentDataRow());
    edit_->SetPasswordChar(editor_.PasswordChar);
    // The mask is set before the text, so that the new text is fitted to the new cell's mask and
    // not to the previous one's.
    edit_->SetEditMask(editor_.TextEditMask);
    edit_->setMaxLength(editor_.TextEditLimit > 0 ? editor_.TextEditLimit : 32767);
    edit_->setText(QString::fromStdString(editor_.Text));
    edit_->setReadOnly(!editor_.TextEditable);
    // Read back from the editor rather than taken from editor_.Text: the mask or the length limit
    // may have altered it, and an untouched cell would look modified.
    acceptedText_ = edit_->text().toStdString();
    dialogButton_->SetImage(editor_.CustomDialogButtonImage);
    dialogButton_->setToolTip(QString::fromStdString(editor_.CustomDialogButtonHint));
    PlaceEditor();
    if (edit_->isVisible() && focused) {
        edit_->setFocus();
        edit_->selectAll();
    } else if (focused && !hasFocus()) {
        setFocus();
    }
}

void TSimpleGrid::PlaceEditor() {
    if (!IsCurrentDataCell()) {
        HideEditorParts();
        return;
    }
    QRect rect = GridCellRect(col_, row_);
    if (rect.isEmpty() || rect.top() >= viewport()->height() || rect.left() >= viewport()->width()) {
        HideEditorParts();
        return;
    }
    // The buttons are placed from the right edge inwards, and each takes its width off the
    // rectangle. In a cell 100 wide at x = 0 with two buttons of 17, the dialog button starts at
    // 83, the drop-down button at 66, and 66 pixels remain for the text.
    for (auto [button, shown] : {std::pair{dialogButton_, editor_.CustomDialog},
                                 std::pair{dropDownButton_, editor_.DropDown != gddNone}}) {
        if (!shown) {
            button->hide();
            continue;
        }
        const int width = button->sizeHint().width();
        button->setGeometry(rect.right() + 1 - width, rect.top(), width, rect.height());
        rect.setRight(rect.right() - width);
        button->show();
    }
    if (!CanShowEditor()) {
        HideEdit();
        return;
    }
    edit_->setGeometry(rect.adjusted(2, 1, -1, -1));
    edit_->show();
}

// A negative column or row stands for all of them. If the current cell is among those named, its
// editor is loaded again and typed text is replaced.
void TSimpleGrid::RepaintData(int col, int row) {
    viewport()->update();
    const int currentCol = CurrentDataCol(), currentRow = CurrentDataRow();
    if (currentCol >= 0 && (col < 0 || col == currentCol) && (row < 0 || row == currentRow)) SetUpEditor();
}

// The grid stores no values itself. After the handler has taken the value the cell is read again,
// so what is shown is what the handler kept.
void TSimpleGrid::SetValue(int col, int row, const Variant& value) {
    if (!OnSetDataValue) return;
    OnSetDataValue(col, row, value);
    RepaintData(col, row);
}

void TSimpleGrid::ReportFailure(const std::exception& error) {
    // Set before the message appears: if the message takes the focus, LeaveGrid must not commit
    // the same bad text again.
    keepFocus_ = true;
    ShowFormError(error);
    if (edit_->isVisible()) edit_->setFocus();
}

// True means that the caller may leave the cell: the text was unchanged, was accepted, or is
// already being committed further up the call chain. False means that the error has been shown and
// the cell must stay current.
bool TSimpleGrid::CommitEditor() {
    if (committing_ || !EditorModified()) return true;
    // A handler can move the focus and so bring LeaveGrid back here; the flag stops a second
    // commit of the same text.
    committing_ = true;
    const TSimpleGridScopeExit done([this] { committing_ = false; });
    const int col = CurrentDataCol(), row = CurrentDataRow();
    const std::string text = edit_->text().toStdString();
    try {
        edit_->CheckEditMask();
        // With this handler set, parsing and storing are its task; otherwise the text is parsed by
        // the cell's type and goes through SetValue.
        if (OnAcceptDataEditor) OnAcceptDataEditor(col, row, text);
        else SetValue(col, row, ParseSimpleGridText(editor_.DataType, text));
        // Unless the value set up the editor again, the typed text is accepted.
        if (edit_->text().toStdString() == text) acceptedText_ = text;
    } catch (const std::exception& error) {
        ReportFailure(error);
        return false;
    }
    return true;
}

void TSimpleGrid::ApplyRowEditing(int row) {
    if (OnApplyRowEditing) OnApplyRowEditing(row);
    RepaintRowHeader(row);
}

void TSimpleGrid::InitRowEditing(int row) {
    if (OnInitRowEditing) OnInitRowEditing(row);
    RepaintRowHeader(row);
}

void TSimpleGrid::RepaintRowHeader(int /*row*/) {
    viewport()->update();
}

// The order matters. The typed text is committed while the old cell is still current, and a
// refusal leaves everything in place. Then the old row is applied, the position moves, and the new
// row is opened before its editor is loaded, so that the editor shows values set by
// OnInitRowEditing. A move within one record calls neither row handler.
bool TSimpleGrid::SelectGridCell(int col, int row) {
    int oldCol = -1, oldRow = -1, newCol = -1, newRow = -1;
    const bool oldData = GridToData(col_, row_, oldCol, oldRow);
    if (oldData && !CommitEditor()) return false;
    const bool newData = GridToData(col, row, newCol, newRow);
    if (oldData && (!newData || newRow != oldRow)) ApplyRowEditing(oldRow);
    col_ = col;
    row_ = row;
    ScrollInView(col, row);
    if (newData && (!oldData || newRow != oldRow)) InitRowEditing(newRow);
    SetUpEditor();
    viewport()->update();
    if (OnDataCellSelect) OnDataCellSelect(newData ? newCol : -1, newData ? newRow : -1);
    return true;
}

bool TSimpleGrid::SelectDataCell(int col, int row) {
    if (columns_.Count() == 0 || dataRowCount_ == 0) return false;
    int gridCol = 0, gridRow = 0;
    // The clamped indexes are always valid here, so the result of DataToGrid needs no check.
    DataToGrid(std::clamp(col, 0, columns_.Count() - 1), std::clamp(row, 0, dataRowCount_ - 1), gridCol, gridRow);
    if (!SelectGridCell(gridCol, gridRow)) return false;
    if (edit_->isVisible()) edit_->setFocus();
    else setFocus();
    return true;
}

// Walks the cells record by record and goes on to the next or previous record at the ends: with
// three columns, a step of 1 from column 2 of row 0 leads to column 0 of row 1. A filter skips
// columns that it rejects. False means that the walk ran off the data.
bool TSimpleGrid::MoveDataCell(int step, const std::function<bool(const TSimpleGridColumn&)>& filter) {
    const int columns = columns_.Count();
    if (columns == 0 || dataRowCount_ == 0) return false;
    int col = CurrentDataCol(), row = CurrentDataRow();
    if (col < 0) return false;
    // Limits the walk to the number of cells, so it ends even when the filter accepts no column.
    for (int guard = columns * dataRowCount_; guard > 0; --guard) {
        col += step;
        if (col >= columns) {
            col = 0;
            ++row;
        } else if (col < 0) {
            col = columns - 1;
            --row;
        }
        if (row < 0 || row >= dataRowCount_) return false;
        if (filter && !filter(columns_.Items(col))) continue;
        int gridCol = 0, gridRow = 0;
        DataToGrid(col, row, gridCol, gridRow);
        SelectGridCell(gridCol, gridRow);
        // True also when a refused commit kept the old cell: the key is used up, and Tab does not
        // carry the focus out of the grid.
        return true;
    }
    return false;
}

// Works in grid coordinates, so "down" is the next record in one orientation and the next column
// in the other. Steps that are too large stop at the edge, which Home and End make use of.
void TSimpleGrid::MoveGrid(int dCol, int dRow) {
    const int col = std::clamp(col_ + dCol, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    const int row = std::clamp(row_ + dRow, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    if (col != col_ || row != row_) SelectGridCell(col, row);
}

bool TSimpleGrid::IsCheckBoxCell(int col, int row) {
    if (col < 0 || row < 0) return false;
    // The current cell has its options in editor_, where OnInitDataEditor may have changed them;
    // for other cells the column's setting is used.
    if (col == CurrentDataCol() && row == CurrentDataRow()) return editor_.EditorOptions & ceoCheckBoxEditor;
    return columns_.Items(col).EditorOptions() & ceoCheckBoxEditor;
}

bool TSimpleGrid::IsModifiable(int col, int row) {
    if (!isEnabled()) return false;
    if (col == CurrentDataCol() && row == CurrentDataRow()) return editor_.TextEditable;
    // For a cell that is not current the settings are built on the spot, which calls the grid's
    // handlers.
    return DataEditor(col, row).TextEditable;
}

void TSimpleGrid::ToggleCheckBox(int col, int row) {
    SetValue(col, row, Variant(!SimpleGridValueIsTrue(DataValue(col, row))));
}

void TSimpleGrid::SetNull() {
    const int col = CurrentDataCol(), row = CurrentDataRow();
    // Nullable is taken from the prepared editor, so a handler can allow or forbid it for a single
    // cell.
    if (col < 0 || !editor_.Nullable) return;
    SetValue(col, row, Variant::Null());
}

void TSimpleGrid::DropDown() {
    const int col = CurrentDataCol(), row = CurrentDataRow();
    if (col < 0) return;
    const QRect cell = DataCellRect(col, row);
    // The pop-up is placed in screen coordinates, while cell rectangles are relative to the
    // viewport.
    const QRect screenCell(viewport()->mapToGlobal(cell.topLeft()), cell.size());
    const std::string text = edit_->text().toStdString();
    const TSimpleGridColumn& column = columns_.Items(col);
    try {
        switch (editor_.DropDown) {
        case gddValueList: {
            TSimpleGridDataLookup lookup{text, false, std::make_shared<TDropDownList>()};
            for (const TSimpleGridLookupValue& item : column.LookupList()) lookup.List->Add(item.Value(), item.Caption());
            // A boolean column without lookup values gets a Yes and a No entry. The handler below
            // can still change the list, or call the whole thing off through NoList.
            if (column.LookupList().empty() && editor_.DataType == gdtBoolean) {
                lookup.List->Add(Variant(true), "Да");
                lookup.List->Add(Variant(false), "Нет");
            }
            if (OnInitDataLookup) OnInitDataLookup(col, row, lookup);
            if (lookup.NoList || !lookup.List) return;
            Variant value = DataValue(col, row);
            if (!TSimpleDropDownForm::ShowDropDown(screenCell, ddkList, value, lookup.List.get(), edit_)) return;
            if (OnAcceptDataLookup) OnAcceptDataLookup(col, row, value);
            else SetValue(col, row, value);
            // OnAcceptDataLookup may store the value without telling the grid, so the editor is
            // loaded again here.
            SetUpEditor();
            return;
        }
        case gddDatePicker: {
            Variant value = DataValue(col, row);
            if (TSimpleDropDownForm::ShowDropDown(screenCell, ddkCalendar, value, nullptr, edit_))
                SetValue(col, row, value);
            return;
        }
        case gddMemoEditor: {
            // Typed text that is not committed yet opens in the memo, so nothing of it is lost;
            // otherwise the stored value does.
            const Variant opening = EditorModified() ? Variant(text) : DataValue(col, row);
            Variant value = opening;
            if (!TSimpleDropDownForm::ShowDropDown(screenCell, ddkMemo, value, nullptr, edit_)) return;
            // Compared as text, because the memo returns a string whatever the type of the value
            // was. Unchanged text is not written back.
            if (VarToStrSafe(value) == VarToStrSafe(opening)) return;
            SetValue(col, row, value);
            if (OnChange) OnChange();
            return;
        }
        case gddCustom:
            if (OnCustomDropDown) OnCustomDropDown(col, row, text, screenCell);
            return;
        default: return;
        }
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TSimpleGrid::CustomDialogClick() {
    const int col = CurrentDataCol(), row = CurrentDataRow();
    if (col < 0 || !OnCustomDialog) return;
    try {
        // The rectangle is in viewport coordinates, unlike the one passed to OnCustomDropDown.
        OnCustomDialog(col, row, edit_->text().toStdString(), DataCellRect(col, row));
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// ---- Keys -----------------------------------------------------------------------------------

bool TSimpleGrid::HandleGridKey(QKeyEvent* event) {
    // A new key ends the protection set by ReportFailure, so leaving the grid afterwards commits
    // again.
    keepFocus_ = false;
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool dataCell = IsCurrentDataCell();
    // Goes to the next column that takes input, or simply to the next cell when no column does, as
    // the filter would then find nothing.
    const auto moveNext = [this] {
        bool anyTakesInput = false;
        for (int i = 0; i < columns_.Count(); ++i) anyTakesInput = anyTakesInput || SimpleGridColumnTakesInput(columns_.Items(i));
        if (anyTakesInput) MoveDataCell(1, SimpleGridColumnTakesInput);
        else MoveDataCell(1);
    };
    try {
        switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
            // At the first or last cell the result is false, and the key is free to move the focus
            // on.
            return MoveDataCell(event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) ? -1 : 1);
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (modifiers != Qt::NoModifier) return false;
            MoveDataCell(event->key() == Qt::Key_Left ? -1 : 1);
            return true;
        case Qt::Key_Up:
            MoveGrid(0, -1);
            return true;
        case Qt::Key_Down:
            if (modifiers & Qt::AltModifier) DropDown();
            else MoveGrid(0, 1);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int page = std::max(1, verticalScrollBar()->pageStep());
            MoveGrid(0, event->key() == Qt::Key_PageUp ? -page : page);
            return true;
        }
        case Qt::Key_Home:
        case Qt::Key_End: {
            const bool home = event->key() == Qt::Key_Home;
            // A step of the full count passes the edge from wherever the cell is, and MoveGrid
            // clamps it to the first or last cell.
            if (modifiers & Qt::ControlModifier) MoveGrid(0, home ? -rowCount_ : rowCount_);
            else MoveGrid(home ? -colCount_ : colCount_, 0);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!dataCell) return false;
            if (modifiers & Qt::ControlModifier) {
                if (editor_.CustomDialog) CustomDialogClick();
                return true;
            }
            // In a cell without typing, Enter opens the drop-down or else the dialog. In a text
            // cell it commits, and a refused text keeps the cell current, so the move below is
            // skipped.
            if (!editor_.TextEditable) {
                if (editor_.DropDown != gddNone) DropDown();
                else if (editor_.CustomDialog) CustomDialogClick();
            } else if (!CommitEditor()) {
                return true;
            }
            if (optionsEx_ & sgoReturnUseForMoveNext) moveNext();
            return true;
        case Qt::Key_Space:
            if (!dataCell) return false;
            if (modifiers & Qt::ControlModifier) {
                if (editor_.CustomDialog) CustomDialogClick();
                else if (editor_.DropDown != gddNone) DropDown();
                return true;
            }
            if (modifiers != Qt::NoModifier) return false;
            if (editor_.EditorOptions & ceoCheckBoxEditor) {
                if (IsModifiable(CurrentDataCol(), CurrentDataRow())) {
                    ToggleCheckBox(CurrentDataCol(), CurrentDataRow());
                    CommitEditor();
                }
                return true;
            }
            // In a text cell Space is an ordinary character and goes back to the line edit.
            if (editor_.TextEditable) return false;
            if (editor_.DropDown != gddNone) {
                DropDown();
                moveNext();
            } else if (editor_.CustomDialog) {
                CustomDialogClick();
            }
            return true;
        case Qt::Key_0:
            if (!(modifiers & Qt::ControlModifier) || !(optionsEx_ & sgoCtr0UseForSetNull)) return false;
            if (dataCell) SetNull();
            return true;
        case Qt::Key_Escape:
            // Esc is used up only when there is typing to undo. Otherwise it is passed on, so that
            // a surrounding dialog can close on it.
            if (!EditorModified()) return false;
            edit_->setText(QString::fromStdString(acceptedText_));
            edit_->selectAll();
            return true;
        default: return false;
        }
    } catch (const std::exception& error) {
        // Errors of the handlers end here, as an exception must not pass through Qt's event
        // delivery. The key counts as used.
        ShowFormError(error);
        return true;
    }
}

void TSimpleGrid::keyPressEvent(QKeyEvent* event) {
    if (!HandleGridKey(event)) QAbstractScrollArea::keyPressEvent(event);
}

bool TSimpleGrid::focusNextPrevChild(bool next) {
    // Qt hands Tab in a child widget up to its parents, so this also serves the in-place editor.
    if (MoveDataCell(next ? 1 : -1)) return true;
    // At the ends the key is the window's: focus goes on past the editor.
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---- Focus ------------------------------------------------------------------------------------

void TSimpleGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Text that was typed and refused is still in the editor when the focus returns and must not
    // be overwritten.
    if (!EditorModified()) SetUpEditor();
    if (edit_->isVisible()) edit_->setFocus();
    viewport()->update();
}

void TSimpleGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    LeaveGrid();
}

// Decides whether the grid as a whole has lost the focus, and if so commits the text and applies
// the row. Moves among the grid, its editor and its buttons do not count.
void TSimpleGrid::LeaveGrid() {
    if (destroying_) return;
    viewport()->update();
    // A pop-up of the grid (its drop-down) takes the focus without leaving.
    if (TSimpleDropDownForm::Shown()) return;
    QWidget* now = QApplication::focusWidget();
    if (now == this || now == edit_ || now == dialogButton_ || now == dropDownButton_) return;
    // The flag works once: the focus loss that follows a reported error is passed over, the next
    // one is handled normally.
    if (keepFocus_) {
        keepFocus_ = false;
        return;
    }
    if (!IsCurrentDataCell()) return;
    const int row = CurrentDataRow();
    // A row with refused text is not applied.
    if (CommitEditor()) ApplyRowEditing(row);
}

void TSimpleGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The enabled state decides whether the text may be edited, so the editor's settings are
        // built again.
        if (IsCurrentDataCell()) SetUpEditor();
        viewport()->update();
    }
}

// ---- Mouse ------------------------------------------------------------------------------------

int TSimpleGrid::ColumnSizingBorder(const QPoint& pos) const {
    // Columns can be resized in the strip of the fixed row alone; without such a row there is no
    // border to catch.
    if (fixedRows_ == 0 || pos.y() >= fixedRows_ * (rowHeight_ + 1)) return -1;
    for (int col = 0; col < colCount_; ++col) {
        const QRect rect = GridCellRect(col, 0);
        if (rect.isEmpty()) continue;
        // A column at 0 with a width of 100 has its grid line at 100 and is caught from 97 to 103.
        // Where the ranges of narrow columns overlap, the left one wins.
        if (std::abs(pos.x() - (rect.right() + 1)) <= kSimpleGridSizingMargin) return col;
    }
    return -1;
}

bool TSimpleGrid::CellAt(const QPoint& pos, int& col, int& row) const {
    col = row = -1;
    // Measured along a row and a column that are never scrolled away.
    const int shownRow = fixedRows_ > 0 ? 0 : TopRow(), shownCol = fixedCols_ > 0 ? 0 : LeftCol();
    // A cell owns the grid lines at its right and bottom.
    for (int c = 0; c < colCount_ && col < 0; ++c) {
        const QRect rect = GridCellRect(c, shownRow);
        if (!rect.isEmpty() && pos.x() >= rect.left() && pos.x() <= rect.right() + 1) col = c;
    }
    for (int r = 0; r < rowCount_ && row < 0; ++r) {
        const QRect rect = GridCellRect(shownCol, r);
        if (!rect.isEmpty() && pos.y() >= rect.top() && pos.y() <= rect.bottom() + 1) row = r;
    }
    // Both indexes must be found; a hit in one direction alone is reported as no cell.
    if (col >= 0 && row >= 0) return true;
    col = row = -1;
    return false;
}

void TSimpleGrid::SetHoverCell(int col, int row) {
    // Avoids a repaint for each mouse move inside the same cell.
    if (col == hotCol_ && row == hotRow_) return;
    hotCol_ = col;
    hotRow_ = row;
    viewport()->update();
}

void TSimpleGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // Checked before the cells, because the margin around a border lies over the headers on both
    // sides.
    sizingCol_ = ColumnSizingBorder(pos);
    if (sizingCol_ >= 0) {
        sizingStartX_ = pos.x();
        sizingStartWidth_ = GridColWidth(sizingCol_);
        return;
    }
    int col = -1, row = -1;
    CellAt(pos, col, row);
    const TCellKind kind = CellKind(col, row);
    int dataCol = -1, dataRow = -1;
    if (kind == gckColumnHeader) {
        const int index = orientation_ == gorVertical ? col - fixedCols_ : row - fixedRows_;
        if (index >= 0 && index < columns_.Count() && columns_.Items(index).Clickable()) {
            // The press is just remembered here; the click takes effect on release over the same
            // header.
            pressedCol_ = col;
            pressedRow_ = row;
            viewport()->update();
        }
        return;
    }
    if (kind != gckData || !GridToData(col, row, dataCol, dataRow)) return;
    const bool wasCurrent = col == col_ && row == row_;
    // A refused commit ends the click, and the old cell with its text stays current.
    if (!wasCurrent && !SelectGridCell(col, row)) return;
    if (edit_->isVisible()) edit_->setFocus();
    else setFocus();
    // A check box toggles on a click in the cell that was already current. In another cell the
    // first click merely selects, unless the column has ceoCheckBoxChangeValueOnClick.
    if (IsCheckBoxCell(dataCol, dataRow) &&
        (wasCurrent || (columns_.Items(dataCol).EditorOptions() & ceoCheckBoxChangeValueOnClick)) &&
        IsModifiable(dataCol, dataRow)) {
        pressedCol_ = col;
        pressedRow_ = row;
        viewport()->update();
    }
}

void TSimpleGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (sizingCol_ >= 0) {
        // Computed from the width and position at the press, so rounding or clamping on the way
        // does not add up. Pressed at 100 with a width of 100 and now at 130, the width is 130.
        SetGridColWidth(sizingCol_, sizingStartWidth_ + pos.x() - sizingStartX_);
        return;
    }
    viewport()->setCursor(ColumnSizingBorder(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    int col = -1, row = -1;
    CellAt(pos, col, row);
    const TCellKind kind = CellKind(col, row);
    int dataCol = -1, dataRow = -1;
    bool hot = false;
    if (kind == gckColumnHeader) {
        const int index = orientation_ == gorVertical ? col - fixedCols_ : row - fixedRows_;
        hot = index >= 0 && index < columns_.Count() && columns_.Items(index).Clickable();
    } else if (kind == gckData && GridToData(col, row, dataCol, dataRow)) {
        hot = IsCheckBoxCell(dataCol, dataRow);
        const QPoint global = event->globalPosition().toPoint();
        // The hint is told of a new cell once; moves within that cell are reported separately
        // below.
        if (dataCol != hint_->Col() || dataRow != hint_->Row()) hint_->CellEntered(dataCol, dataRow, global);
        hint_->MouseMoved(global);
    }
    SetHoverCell(hot ? col : -1, hot ? row : -1);
}

void TSimpleGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (sizingCol_ >= 0) {
        sizingCol_ = -1;
        return;
    }
    if (pressedCol_ < 0) return;
    const int col = pressedCol_, row = pressedRow_;
    // Cleared before the handlers run, so a press is handled once even if a handler throws or
    // opens a window.
    pressedCol_ = pressedRow_ = -1;
    viewport()->update();
    // Releasing outside the pressed cell cancels the click. The rectangle grows by one pixel to
    // include the grid lines that CellAt counts as part of the cell.
    if (!GridCellRect(col, row).adjusted(0, 0, 1, 1).contains(event->position().toPoint())) return;
    int dataCol = -1, dataRow = -1;
    try {
        if (CellKind(col, row) == gckColumnHeader) {
            if (OnHeaderClick) OnHeaderClick(orientation_ == gorVertical ? col - fixedCols_ : row - fixedRows_);
        } else if (GridToData(col, row, dataCol, dataRow)) {
            ToggleCheckBox(dataCol, dataRow);
        }
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TSimpleGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a quick pair as a double click; treated as a press, it lets
    // fast clicks toggle a check box each time.
    mousePressEvent(event);
}

void TSimpleGrid::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    // No move event follows once the mouse is outside, so the highlight is removed here.
    SetHoverCell(-1, -1);
}

} // namespace korvo
