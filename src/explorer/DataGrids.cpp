// The data grid: layout rebuilds, cell texts and edit brackets, value
// editors, Null, keys and focus across a grid list, cell drawing, and the
// grid's box.
#include "explorer/DataGrids.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <charconv>
#include <exception>
#include <numeric>

#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "editing/KorvoOptions.h"
#include "model/MapObjectSemData.h"

namespace korvo {
namespace {

// Drawn in the cells that CellKind calls none, such as the one data row that Rebuild keeps for a
// table without rows.
const QString kDataGridNoDataText = QStringLiteral("(нет данных)");
const QColor kDataGridLineColor(192, 192, 192);
// How many pixels to the left of a header cell's last pixel column still count as its border. For
// a header that covers x 0 to 99, a press at 96 to 99 starts sizing.
constexpr int kDataGridSizingMargin = 3;

// An exception that reached an event handler of the grid.
void ReportDataGridError() {
    // Call this only from inside a catch block, since std::current_exception has nothing to hand
    // over anywhere else.
    if (ApplicationExists()) Application().HandleException(std::current_exception());
}

// The keypad flag is masked out in these three tests, so that a key on the numeric keypad counts
// the same as its twin on the main block. Any other extra modifier makes the test fail.
bool DataGridCtrlOnly(const QKeyEvent& event) {
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool DataGridShiftOnly(const QKeyEvent& event) {
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool DataGridNoModifiers(const QKeyEvent& event) { return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

// An etched edge along the bottom and, when asked, the right of a cell.
void DrawDataGridEtchedEdge(QPainter& painter, const QRect& rect, bool right) {
    // The dark line lies one pixel inside the light one, which takes the last pixel row or column
    // of the cell; together they look like a groove.
    const QPalette& palette = QApplication::palette();
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(rect.left(), rect.bottom() - 1, rect.right(), rect.bottom() - 1);
    if (right) painter.drawLine(rect.right() - 1, rect.top(), rect.right() - 1, rect.bottom());
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (right) painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}

} // namespace

// Reads widths separated by spaces and stops at the first word that is not a plain non-negative
// int, keeping what came before it: "40 60 x 80" gives 40 and 60. A number with trailing
// characters, a negative one and one too large for int stop it in the same way.
std::vector<int> ParseColumnWidths(std::string_view text) {
    std::vector<int> widths;
    size_t at = 0;
    while (true) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        int value = 0;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value);
        if (error != std::errc() || stop != text.data() + end || value < 0) break;
        widths.push_back(value);
        at = end;
    }
    return widths;
}

// ---- TScreenCanvas

TScreenCanvas::TScreenCanvas(const QFont& font) : font_(font) {}

int TScreenCanvas::TextWidth(const QString& text) const { return QFontMetrics(font_).horizontalAdvance(text); }

int TScreenCanvas::TextHeight() const { return QFontMetrics(font_).height(); }

// ---- TDataInplaceEdit

TDataInplaceEdit::TDataInplaceEdit(TDataGrid& grid, QWidget* parent) : QLineEdit(parent), grid_(grid) {
    setFrame(false);
    hide();
    // textEdited comes only from the user's editing, not from setText, so text that the grid
    // itself puts into the editor does not come back as an edit.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { grid_.SetEditText(text); });
}

void TDataInplaceEdit::PlaceOn(const QRect& cell) {
    // The editor is one pixel smaller than the cell at the right and at the bottom, where DrawCell
    // draws the grid lines: a cell of 100 by 20 gets an editor of 99 by 19. When the size already
    // fits, the editor is only moved.
    const QRect wanted(cell.topLeft(), QSize(std::max(0, cell.width() - 1), std::max(0, cell.height() - 1)));
    if (wanted.size() == size() || cell.size() == size())
        move(cell.topLeft());
    else
        setGeometry(wanted);
}

void TDataInplaceEdit::keyPressEvent(QKeyEvent* event) {
    if (DataGridCtrlOnly(*event) && event->key() == Qt::Key_0) {
        bool done = false;
        try {
            // SetNull returns false when the cell cannot become Null or already is; the key then
            // goes on to the switch below. A failure is reported here and counts as handled, so
            // the line edit does not see the key as well.
            done = grid_.SetNull();
        } catch (...) {
            ReportDataGridError();
            done = true;
        }
        if (done) {
            event->accept();
            return;
        }
    } else if (event->key() == Qt::Key_Escape && DataGridNoModifiers(*event)) {
        // Going back to originalText_ makes the two texts equal again, which is how PostCell knows
        // that there is nothing to write. Clearing the modified flag lets UpdateEditor refresh the
        // text again.
        grid_.editText_ = grid_.originalText_;
        setText(grid_.GetEditText());
        setModified(false);
        selectAll();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // These keys leave the cell or open its value editor, which is the grid's work. Moving
        // goes through SelectCell, which posts the text typed here before another cell is loaded.
        grid_.keyPressEvent(event);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void TDataInplaceEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    const TDataColumn* column = grid_.CurrentColumn();
    if (column != nullptr && (column->Flags & SemColumnHasEditor) != 0) {
        grid_.EditWithValueEditor(false);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TDataInplaceEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Grid and editor both report their focus events to FocusMoved, which treats the two as one
    // place; passing the focus between them is neither an exit nor an entry.
    grid_.FocusMoved();
}

void TDataInplaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    grid_.FocusMoved();
}

// ---- TDataGrid: cells

TDataGrid::TDataGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    // paintEvent fills the whole exposed area itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive only while a button is down, and the split cursor
    // over a header border would not show.
    viewport()->setMouseTracking(true);
    editor_ = new TDataInplaceEdit(*this, viewport());
    // With no table yet this makes a grid of one cell, so that the current cell is a valid index
    // from the start.
    Rebuild();
}

TDataGrid::~TDataGrid() {
    if (list_ != nullptr) list_->Remove(*this);
    // The table's change callback captures this grid and must not outlive it.
    if (table_ != nullptr) table_->SetOnChange({});
}

void TDataGrid::SetColWidth(int col, int width) {
    // A negative width, as when a border is dragged past the left edge of its column, becomes 0. A
    // column out of range throws through at().
    colWidths_.at(static_cast<size_t>(col)) = std::max(0, width);
    UpdateScrollBars();
    UpdateEditor();
    viewport()->update();
}

int TDataGrid::TotalColWidth() const { return std::accumulate(colWidths_.begin(), colWidths_.end(), 0); }

int TDataGrid::TotalRowHeight() const { return std::accumulate(rowHeights_.begin(), rowHeights_.end(), 0); }

// Gives the cell's place in viewport coordinates. Fixed cells ignore the scroll offset: with
// widths 16, 50, 50, one fixed column and an offset of 20, column 0 stays at 0 and column 2 starts
// at 66 - 20 = 46.
QRect TDataGrid::CellRect(int col, int row) const {
    auto position = [](const std::vector<int>& sizes, int fixed, int index, int offset) {
        const auto begin = sizes.begin();
        if (index < fixed) return std::accumulate(begin, begin + index, 0);
        return std::accumulate(begin, begin + index, 0) - offset;
    };
    const int x = position(colWidths_, fixedCols_, col, horizontalScrollBar()->value());
    const int y = position(rowHeights_, fixedRows_, row, verticalScrollBar()->value());
    return {x, y, ColWidth(col), RowHeight(row)};
}

// The reverse of CellRect. Use col and row only when the result is true, because col may have been
// written before the row lookup fails.
bool TDataGrid::CellAt(const QPoint& point, int& col, int& row) const {
    // A point over the fixed area belongs to a fixed cell; elsewhere the
    // scroll offset applies.
    auto locate = [](const std::vector<int>& sizes, int fixed, int pos, int offset, int& index) {
        const int fixedSize = std::accumulate(sizes.begin(), sizes.begin() + fixed, 0);
        // With widths 16, 50, 50, one fixed column and an offset of 20, x 10 is in column 0, while
        // x 50 becomes 70, past the edge at 66, and so is in column 2.
        const int at = pos < fixedSize ? pos : pos + offset;
        int edge = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            edge += sizes[i];
            if (at >= 0 && at < edge) {
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    return locate(colWidths_, fixedCols_, point.x(), horizontalScrollBar()->value(), col) &&
           locate(rowHeights_, fixedRows_, point.y(), verticalScrollBar()->value(), row);
}

// Every width and height falls back to its default here, so a caller has to apply its own widths
// afterwards and then set a current cell that fits the new size.
void TDataGrid::SetGridSize(int colCount, int rowCount, int fixedCols, int fixedRows) {
    colWidths_.assign(static_cast<size_t>(colCount), DefaultColWidth);
    rowHeights_.assign(static_cast<size_t>(rowCount), DefaultRowHeight);
    fixedCols_ = fixedCols;
    fixedRows_ = fixedRows;
}

// Only moves the indices. It neither posts the old cell nor loads the new one; SelectCell and
// Rebuild follow it with LoadCell to keep currentCell_ and the texts in step.
void TDataGrid::SetCurrent(int col, int row) {
    col_ = col;
    row_ = row;
}

bool TDataGrid::FocusCell(int col, int row) {
    // Targets outside the data area are pulled to its nearest cell, so key handlers can pass row_
    // - 1 or a whole page without checking. The inner min keeps the lower bound from passing the
    // upper one, which std::clamp requires.
    col = std::clamp(col, std::min(fixedCols_, ColCount() - 1), ColCount() - 1);
    row = std::clamp(row, std::min(fixedRows_, RowCount() - 1), RowCount() - 1);
    if (col == col_ && row == row_) return true;
    // When the old cell's text cannot be posted, the current cell stays where it is and the caller
    // gets false.
    if (!SelectCell(col, row)) return false;
    editorMode_ = true;  // the editor is always shown where it can be
    UpdateEditor();
    viewport()->update();
    return true;
}

void TDataGrid::SetEditorMode(bool value) {
    // The value is a wish: UpdateEditor turns the mode off again when the current cell has no
    // in-place editor. Callers that depend on the editor have to test editorMode_ afterwards, as
    // HandleListKey does.
    editorMode_ = value;
    UpdateEditor();
    viewport()->update();
}

void TDataGrid::UpdateScrollBars() {
    QScrollBar& h = *horizontalScrollBar();
    QScrollBar& v = *verticalScrollBar();
    h.setPageStep(std::max(1, viewport()->width()));
    // The range is what does not fit: columns of 300 pixels in a viewport of 200 can scroll by
    // 100, and columns that fit cannot scroll at all.
    h.setRange(0, std::max(0, TotalColWidth() - viewport()->width()));
    v.setPageStep(std::max(1, viewport()->height()));
    v.setRange(0, std::max(0, TotalRowHeight() - viewport()->height()));
}

void TDataGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    UpdateEditor();
}

// The caption widths follow the font; the widths text keeps the user's ones.
void TDataGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange && table_ != nullptr) Rebuild();
}

void TDataGrid::scrollContentsBy(int, int) {
    // The base class is not asked to shift the pixels, since the fixed cells have to stay in
    // place; the editor is moved to its cell and everything is painted again.
    UpdateEditor();
    viewport()->update();
}

// ---- TDataGrid: the table and the layout

void TDataGrid::SetTable(TMemDataTable* table) {
    if (table == table_) return;
    // The old table is released before the pointer changes, and the new one gets its callback only
    // after Rebuild has laid the grid out for it.
    if (table_ != nullptr) table_->SetOnChange({});
    table_ = table;
    Rebuild();
    if (table_ != nullptr) table_->SetOnChange([this](TObject*) { TableChanged(); });
}

void TDataGrid::TableChanged() {
    // Only a change made between BeginEdit and EndEdit counts as the grid's own edit. Other
    // changes of the table are just painted.
    if (updateCount_ > 0) modified_ = true;
    viewport()->update();
}

void TDataGrid::SetTransposed(bool value) {
    if (value == transposed_) return;
    transposed_ = value;
    Rebuild();
}

int TDataGrid::CaptionWidth(int tableCol) const {
    return TScreenCanvas(font()).TextWidth(QString::fromStdString(table_->GetColumn(tableCol)->Caption));
}

int TDataGrid::WidestCaption() const {
    int widest = 0;
    for (int i = 0; i < table_->GetColumnCount(); ++i) widest = std::max(widest, CaptionWidth(i));
    return widest;
}

void TDataGrid::ApplyWidths(const std::vector<int>& widths) {
    // Transposed, each record is a grid column and all of them share the first width: "120 80"
    // makes every record 120 wide.
    if (transposed_) {
        if (!widths.empty())
            for (int c = fixedCols_; c < ColCount(); ++c) colWidths_[static_cast<size_t>(c)] = widths.front();
        return;
    }
    // Width n belongs to table column n, which is grid column n + 1 after the fixed one. Surplus
    // widths are dropped, and columns without a width keep the one from their caption.
    const int count = std::min(static_cast<int>(widths.size()), table_->GetColumnCount());
    for (int i = 0; i < count; ++i) colWidths_[static_cast<size_t>(i + 1)] = widths[static_cast<size_t>(i)];
}

void TDataGrid::Rebuild(const std::optional<std::string>& widthsText) {
    // Without a text the last stored one is used again, so that rebuilding after a font, table or
    // orientation change keeps the widths the user chose.
    if (widthsText) columnWidths_ = *widthsText;
    if (table_ == nullptr) {
        // One cell and no fixed ones: CellKind gives none for it, so it shows the no-data text and
        // cannot be edited.
        SetGridSize(1, 1, 0, 0);
        SetCurrent(0, 0);
        LoadCell(TableCell(0, 0));
        editorMode_ = false;
        UpdateEditor();
        UpdateScrollBars();
        viewport()->update();
        RealignBox();
        return;
    }
    const int oldCol = col_;
    const int oldRow = row_;
    if (editor_) editor_->hide();
    const int tableCols = table_->GetColumnCount();
    const int tableRows = table_->GetRowCount();
    if (!transposed_) {
        // At least one data row and column remain even for an empty table. Three columns and no
        // records give a grid of 4 by 2, whose lower cells are of kind none.
        SetGridSize(std::max(tableCols + 1, 2), std::max(tableRows + 1, 2), 1, 1);
        colWidths_[0] = 16;
        for (int i = 0; i < tableCols; ++i) colWidths_[static_cast<size_t>(i + 1)] = CaptionWidth(i) + 8;
    } else {
        // Here records run across and table columns run down, with the captions in the fixed
        // column and no fixed row. Five table columns and three records give 4 by 5.
        SetGridSize(std::max(tableRows + 1, 2), std::max(tableCols, 1), 1, 0);
        colWidths_[0] = WidestCaption() + 8;
    }
    ApplyWidths(ParseColumnWidths(columnWidths_));

    // The position is kept by grid coordinates, not by table cell, and only if it is still a data
    // position in the new size; otherwise the first one after the fixed cells is taken.
    const bool keep = oldCol >= fixedCols_ && oldCol < ColCount() && oldRow >= fixedRows_ && oldRow < RowCount();
    SetCurrent(keep ? oldCol : fixedCols_, keep ? oldRow : fixedRows_);
    LoadCell(TableCell(col_, row_));
    // UpdateEditor below clears this again for a column that is not edited in place.
    editorMode_ = CellKind(currentCell_) == TDataCellKind::data;
    UpdateScrollBars();
    UpdateEditor();
    viewport()->update();
    RealignBox();
}

void TDataGrid::SetColumnWidths(const std::optional<std::string>& text) {
    if (!text) return;
    // The text is stored even without a table; the next Rebuild with one applies it.
    columnWidths_ = *text;
    if (table_ == nullptr) return;
    ApplyWidths(ParseColumnWidths(columnWidths_));
    UpdateScrollBars();
    UpdateEditor();
    viewport()->update();
    RealignBox();
}

// Writes the form that ParseColumnWidths reads, such as "40 60". The fixed column is left out, so
// that the first number belongs to the first data column, as ApplyWidths expects.
std::string TDataGrid::GetColumnWidths() const {
    std::string text;
    for (int c = fixedCols_; c < ColCount(); ++c) {
        if (!text.empty()) text += ' ';
        text += std::to_string(ColWidth(c));
    }
    return text;
}

void TDataGrid::ColWidthsChanged() {
    // Storing the dragged widths lets a later Rebuild restore them. The box is realigned because
    // wider columns may now need a horizontal scroll bar, which makes the box higher.
    columnWidths_ = GetColumnWidths();
    RealignBox();
}

void TDataGrid::RealignBox() const {
    if (box_ != nullptr && box_->Set() != nullptr) box_->Set()->Realign(true);
}

// ---- TDataGrid: cell texts

TPoint TDataGrid::TableCell(int col, int row) const {
    // In the result X is the table column and Y the record, and -1 marks a fixed cell on that
    // axis. Grid cell (4, 2) is {3, 1} in the normal layout and {2, 3} in the transposed one,
    // which has no fixed row.
    if (table_ == nullptr) return {-1, -1};
    if (transposed_) return {row - fixedRows_, col - fixedCols_};
    return {col - fixedCols_, row - fixedRows_};
}

TDataCellKind TDataGrid::CellKind(const TPoint& cell) const {
    // The order of the tests matters. Without a table TableCell gives {-1, -1}, which would
    // otherwise pass for the corner. Headers are decided before the upper bounds, so a header may
    // stand for a missing column or record, and DrawCell checks for that.
    if (table_ == nullptr) return TDataCellKind::none;
    if (cell.X < 0 && cell.Y < 0) return TDataCellKind::corner;
    if (cell.Y < 0) return TDataCellKind::columnHeader;
    if (cell.X < 0) return TDataCellKind::rowHeader;
    if (cell.X >= table_->GetColumnCount() || cell.Y >= table_->GetRowCount()) return TDataCellKind::none;
    return TDataCellKind::data;
}

TDataColumn* TDataGrid::CurrentColumn() const {
    // A column that is not null also proves that currentCell_ is a data cell within the table,
    // which is why the callers use it as their guard.
    return CellKind(currentCell_) == TDataCellKind::data ? table_->GetColumn(currentCell_.X) : nullptr;
}

void TDataGrid::LoadCell(const TPoint& cell) {
    // Afterwards editText_ equals originalText_, which means that no edit is pending, and the
    // editor is marked unmodified. The alternative text is the one for editing; DrawCell paints
    // the one from ValueToText.
    currentCell_ = cell;
    if (CellKind(cell) == TDataCellKind::data)
        editText_ = table_->GetColumn(cell.X)->ValueToAltText(table_->GetValue(cell.X, cell.Y));
    else
        editText_.clear();
    originalText_ = editText_;
    PutEditorText(GetEditText(), false);
}

void TDataGrid::PutEditorText(const QString& text, bool modified) {
    if (!editor_) return;
    // While the counter is above zero SetEditText ignores calls. It is a counter and not a flag
    // because these sections can nest. The modified flag is set after setText, which clears it.
    ++settingText_;
    editor_->setText(text);
    editor_->setModified(modified);
    --settingText_;
}

template <class Body> void TDataGrid::InEditBracket(Body&& body) {
    // BeginEdit stands outside the try block: when OnBeginEdit throws to refuse the edit, the body
    // does not run and EndEdit is not called. Once it has succeeded, EndEdit is called whether or
    // not the body throws.
    BeginEdit();
    try {
        body();
    } catch (...) {
        EndEdit();
        throw;
    }
    EndEdit();
}

void TDataGrid::BeginEdit() {
    // The handler runs before the counter goes up, so a refusal leaves the counter as it was.
    // Brackets may nest, as when SetNull calls PostCell, and the handlers then run for each level.
    if (OnBeginEdit) OnBeginEdit(*this);
    ++updateCount_;
}

void TDataGrid::EndEdit() {
    --updateCount_;
    if (OnEndEdit) OnEndEdit(*this);
}

void TDataGrid::PostCell() {
    // Writes the pending text to the table, or does nothing when the text is unchanged or the cell
    // holds no data. If the conversion or the table throws, originalText_ keeps its old value, so
    // the edit stays pending and a later call tries again.
    if (editText_ == originalText_ || CellKind(currentCell_) != TDataCellKind::data) return;
    const TPoint cell = currentCell_;
    InEditBracket([this, cell] {
        Variant value = table_->GetValue(cell.X, cell.Y);
        table_->GetColumn(cell.X)->TextToValue(value, editText_);
        table_->SetValue(cell.X, cell.Y, value);
    });
    originalText_ = editText_;
    modified_ = true;
}

bool TDataGrid::SelectCell(int col, int row) {
    try {
        // The old cell must be posted first, because LoadCell overwrites editText_ and
        // currentCell_. DoEnter calls this with the current cell just to load it afresh.
        PostCell();
    } catch (...) {
        ReportDataGridError();
        return false;
    }
    SetCurrent(col, row);
    LoadCell(TableCell(col, row));
    if (OnSelectCell) OnSelectCell(*this);
    return true;
}

// The Null marker in editText_ is not shown to the user: a Null cell gives an empty editor and an
// empty copy.
QString TDataGrid::GetEditText() const { return IsNull() ? QString() : QString::fromStdString(editText_); }

void TDataGrid::SetEditText(const QString& text) {
    // Takes only real edits: not while the grid itself sets text, and not when the editor is
    // unmodified. The text goes into editText_ alone; the table gets it when PostCell runs.
    if (settingText_ > 0 || editor_ == nullptr || !editor_->isModified()) return;
    if (CellKind(currentCell_) != TDataCellKind::data) return;
    ++settingText_;
    try {
        InEditBracket([this, &text] {
            editText_ = text.toStdString();
            modified_ = true;
        });
    } catch (...) {
        // Refused: the editor shows the cell's text again.
        editor_->setText(GetEditText());
        --settingText_;
        ReportDataGridError();
        return;
    }
    --settingText_;
}

bool TDataGrid::CanEditShow() const {
    const TDataColumn* column = CurrentColumn();
    // A read-only column may still show the editor, so that its text can be selected;
    // CanEditModify decides whether typing is allowed.
    return column != nullptr && (column->Flags & SemColumnInPlace) != 0;
}

bool TDataGrid::CanEditModify() const {
    const TDataColumn* column = CurrentColumn();
    return column != nullptr && (column->Flags & SemColumnInPlace) != 0 && (column->Flags & SemColumnReadOnly) == 0;
}

void TDataGrid::UpdateEditor() {
    if (!editor_) return;
    // Brings the editor widget in line with the current cell, the layout and editorMode_. It can
    // be called at any time and is needed after each change of size, scroll position or cell.
    if (!CanEditShow()) editorMode_ = false;
    if (!editorMode_) {
        if (editor_->isVisible()) {
            // The grid takes the focus first so that it stays inside.
            if (editor_->hasFocus()) setFocus();
            editor_->hide();
        }
        return;
    }
    editor_->setReadOnly(!CanEditModify());
    // A limit of 0 or less means none was set; 32767 is QLineEdit's own default.
    editor_->setMaxLength(CurrentColumn()->MaxLength > 0 ? CurrentColumn()->MaxLength : 32767);
    editor_->setFont(font());
    editor_->PlaceOn(CellRect(col_, row_));
    // Text the user has changed is left alone, so that scrolling or resizing does not wipe out an
    // edit.
    if (editor_->text() != GetEditText() && !editor_->isModified()) PutEditorText(GetEditText(), false);
    editor_->show();
    // The focus is passed on only if the grid has it; a mere layout change must not take it from
    // another widget.
    if (hasFocus()) editor_->setFocus();
}

bool TDataGrid::SetNull() {
    const TDataColumn* column = CurrentColumn();
    // False tells the caller that nothing was done: no data cell, a read-only or not nullable
    // column, a cell that is Null already, or a text being set right now.
    if (column == nullptr || settingText_ > 0 || (column->Flags & SemColumnReadOnly) != 0 ||
        (column->Flags & SemColumnNullable) == 0 || IsNull())
        return false;
    InEditBracket([this] {
        editText_ = std::string(NullText);
        // With the editor open the Null is only pending, like typed text, and is posted on leaving
        // the cell. Otherwise nothing would post it later on, so it is written at once.
        if (editorMode_ && editor_) {
            PutEditorText(QString(), false);
            modified_ = true;
        } else {
            PostCell();
            viewport()->update();
        }
    });
    return true;
}

// ---- TDataGrid: value editors and moving on

void TDataGrid::EditWithValueEditor(bool enterKey) {
    TDataColumn* column = CurrentColumn();
    if (column == nullptr) return;
    const TPoint cell = currentCell_;
    bool edited = false;
    try {
        InEditBracket([&] {
            Variant value = table_->GetValue(cell.X, cell.Y);
            // When the value editor returns false its value is dropped. After a double click, text
            // typed before it is still posted; after Enter it stays pending.
            if (!column->EditValue(value, editText_, *table_, cell.Y)) {
                if (!enterKey) PostCell();
                return;
            }
            edited = true;
            // A double click opens the value editor for a read-only column too, but its result is
            // not stored. For Enter, keyPressEvent has already sorted out the read-only columns.
            if (enterKey || (column->Flags & SemColumnReadOnly) == 0) {
                table_->SetValue(cell.X, cell.Y, value);
                editText_ = column->ValueToAltText(value);
                originalText_ = editText_;
                PutEditorText(GetEditText(), false);
            }
            PostCell();
            viewport()->update();
        });
    } catch (...) {
        ReportDataGridError();
        return;
    }
    // Moving on waits until the bracket is closed, so that OnEndEdit has run before the next cell
    // is selected.
    if (enterKey && edited) MoveToNextCell();
}

// Goes right, then to the first data column of the next row, then to the next grid in the list.
// With 4 by 3 cells and one fixed row and column, (3, 1) leads to (1, 2) and (3, 2) leaves the
// grid.
void TDataGrid::MoveToNextCell() {
    if (col_ < ColCount() - 1) {
        FocusCell(col_ + 1, row_);
    } else if (row_ == RowCount() - 1 || ColCount() <= fixedCols_) {
        FocusNeighbourGrid(1, true, editorMode_);
    } else {
        FocusCell(fixedCols_, row_ + 1);
    }
}

bool TDataGrid::FocusNeighbourGrid(int direction, bool toFirstColumn, bool editorMode) {
    if (list_ == nullptr || direction == 0) return false;
    for (int i = list_->IndexOf(this) + direction; i >= 0 && i < list_->Count(); i += direction) {
        TDataGrid& grid = *list_->Grid(i);
        // Hidden grids, such as those in collapsed boxes, are passed over.
        if (!grid.isVisible()) continue;
        // Taking the focus can run DoExit on this grid, which clears its editorMode_. The mode to
        // carry over is therefore the copy in the parameter.
        grid.setFocus(Qt::OtherFocusReason);
        // Going up enters the neighbour at its last row, going down at its first data row.
        const int row = direction < 1 ? grid.RowCount() - 1 : grid.FixedRows();
        const int col = toFirstColumn ? grid.FixedCols() : grid.Col();
        grid.FocusCell(col, row);
        if (editorMode) grid.SetEditorMode(true);
        return true;
    }
    return false;
}

// ---- TDataGrid: keys

bool TDataGrid::HandleListKey(QKeyEvent& event) {
    const int key = event.key();
    // With the editor open, the line edit does its own copying and pasting.
    if (!editorMode_ && ((DataGridCtrlOnly(event) && (key == Qt::Key_C || key == Qt::Key_Insert)))) {
        QGuiApplication::clipboard()->setText(GetEditText());
        return true;
    }
    if (!editorMode_ && ((DataGridCtrlOnly(event) && key == Qt::Key_V) || (DataGridShiftOnly(event) && key == Qt::Key_Insert))) {
        SetEditorMode(true);
        if (editorMode_ && editor_) {
            const QString text = QGuiApplication::clipboard()->text();
            // The text must be marked as modified, or SetEditText below would ignore it.
            PutEditorText(text, true);
            editText_ = text.toStdString();
            SetEditText(text);
            editor_->selectAll();
        }
        return true;
    }
    // Plain Up or Page Up in the first data row, and Down or Page Down in the last, lead to the
    // neighbouring grid. If there is none the result is false and the key takes its usual way,
    // where FocusCell keeps the cell in range.
    if (!DataGridNoModifiers(event)) return false;
    if ((key == Qt::Key_Up || key == Qt::Key_PageUp) && row_ == fixedRows_)
        return FocusNeighbourGrid(-1, false, editorMode_);
    if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && row_ == RowCount() - 1)
        return FocusNeighbourGrid(1, false, editorMode_);
    return false;
}

void TDataGrid::keyPressEvent(QKeyEvent* event) {
    if (list_ != nullptr && HandleListKey(*event)) {
        event->accept();
        return;
    }
    // One row less than fits, so that a page keeps a row of context: with ten default rows in view
    // it moves by nine. A very low viewport still moves by one.
    const int pageRows = std::max(1, viewport()->height() / DefaultRowHeight - 1);
    const bool ctrl = DataGridCtrlOnly(*event);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const TDataColumn* column = CurrentColumn()) {
            if ((column->Flags & SemColumnReadOnly) != 0 || (column->Flags & SemColumnHasEditor) == 0)
                MoveToNextCell();
            else
                EditWithValueEditor(true);
        }
        break;
    case Qt::Key_Up: FocusCell(col_, row_ - 1); break;
    case Qt::Key_Down: FocusCell(col_, row_ + 1); break;
    case Qt::Key_Left: FocusCell(col_ - 1, row_); break;
    case Qt::Key_Right: FocusCell(col_ + 1, row_); break;
    case Qt::Key_PageUp: FocusCell(col_, row_ - pageRows); break;
    case Qt::Key_PageDown: FocusCell(col_, row_ + pageRows); break;
    case Qt::Key_Home: FocusCell(fixedCols_, ctrl ? fixedRows_ : row_); break;
    case Qt::Key_End: FocusCell(ColCount() - 1, ctrl ? RowCount() - 1 : row_); break;
    case Qt::Key_F2: SetEditorMode(!editorMode_); break;
    default:
        // A typed character opens the editor with it; keys the editor let
        // through come back here and go no further.
        if (!event->text().isEmpty() && event->text().at(0).isPrint() && CanEditModify() && editor_ &&
            !editor_->hasFocus() && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
            SetEditorMode(true);
            if (editor_ && editor_->isVisible()) {
                editor_->setFocus();
                // The same key event is sent on to the editor, so the character that opened it is
                // typed as well; textEdited then takes it to SetEditText.
                QApplication::sendEvent(editor_, event);
            }
            break;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---- TDataGrid: mouse

void TDataGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    int col = 0;
    int row = 0;
    if (!CellAt(point, col, row)) return;
    // A press on a header row selects nothing; it can only begin sizing a data column. The
    // transposed layout has no fixed rows, so its columns cannot be sized with the mouse.
    if (row < fixedRows_) {
        const QRect rect = CellRect(col, row);
        if (point.x() >= rect.right() - kDataGridSizingMargin && col >= fixedCols_) {
            // A value of 0 or more means that a drag is under way. The width is measured from the
            // column's left edge: with the edge at 66, the mouse at 146 gives 80.
            sizingCol_ = col;
            sizingStart_ = rect.left();
        }
        return;
    }
    if (col >= fixedCols_) FocusCell(col, row);
}

void TDataGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (sizingCol_ >= 0) {
        SetColWidth(sizingCol_, point.x() - sizingStart_);
        return;
    }
    int col = 0;
    int row = 0;
    const bool onBorder = CellAt(point, col, row) && row < fixedRows_ && col >= fixedCols_ &&
                          point.x() >= CellRect(col, row).right() - kDataGridSizingMargin;
    if (onBorder)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

void TDataGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (sizingCol_ >= 0) {
        // The drag ends before the widths are stored and the box is realigned, which happens once
        // here and not at each mouse move.
        sizingCol_ = -1;
        ColWidthsChanged();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TDataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    int col = 0;
    int row = 0;
    const TDataColumn* column = CurrentColumn();
    // Only a double click on the current cell opens the value editor. If the first press could not
    // move there because the old cell's text was refused, nothing opens.
    if (CellAt(event->position().toPoint(), col, row) && col == col_ && row == row_ && column != nullptr &&
        (column->Flags & SemColumnHasEditor) != 0) {
        EditWithValueEditor(false);
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

// ---- TDataGrid: focus

void TDataGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    FocusMoved();
}

void TDataGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    FocusMoved();
}

void TDataGrid::FocusMoved() {
    const QWidget* focus = QApplication::focusWidget();
    const bool inside = focus != nullptr && (focus == this || focus == editor_.data());
    // Only a real change between inside and outside goes on, so DoEnter and DoExit alternate
    // however many focus events arrive.
    if (inside == focusInside_) return;
    focusInside_ = inside;
    if (inside)
        DoEnter();
    else
        DoExit();
}

void TDataGrid::DoEnter() {
    if (list_ != nullptr) list_->SetActiveGrid(this);
    if (editor_ && CanEditShow()) {
        // Posts what is still pending and reads the cell again, as the table may have changed
        // while the focus was elsewhere.
        SelectCell(col_, row_);
        editorMode_ = true;
        UpdateEditor();
        const QPointer<TDataInplaceEdit> editor = editor_;
        // Runs after the present event is finished. By then the editor may be hidden or destroyed,
        // hence the guarded pointer and the test; the call is dropped if the grid itself is gone.
        QMetaObject::invokeMethod(
            this, [editor] { if (editor && editor->isVisible()) editor->setFocus(); }, Qt::QueuedConnection);
    }
    if (box_ != nullptr) box_->SetActive(true);
    viewport()->update();
}

void TDataGrid::DoExit() {
    try {
        // The focus has already left, so a failure can only be reported. The text stays pending,
        // and the next SelectCell tries to post it again.
        PostCell();
    } catch (...) {
        ReportDataGridError();
    }
    if (editor_) editor_->hide();
    editorMode_ = false;
    // Another grid may have become the active one already; it must not be cleared from here.
    if (list_ != nullptr && list_->ActiveGrid() == this) list_->SetActiveGrid(nullptr);
    if (box_ != nullptr) box_->SetActive(false);
    viewport()->update();
}

// ---- TDataGrid: drawing

void TDataGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    const int fixedWidth = std::accumulate(colWidths_.begin(), colWidths_.begin() + fixedCols_, 0);
    const int fixedHeight = std::accumulate(rowHeights_.begin(), rowHeights_.begin() + fixedRows_, 0);
    const QRect whole = viewport()->rect();
    // Scrolled cells first, then the fixed rows, the fixed columns and the corner on top.
    const struct {
        bool fixedCol;
        bool fixedRow;
        QRect clip;
    } parts[] = {
        {false, false, whole.adjusted(fixedWidth, fixedHeight, 0, 0)},
        {false, true, whole.adjusted(fixedWidth, 0, 0, 0)},
        {true, false, whole.adjusted(0, fixedHeight, 0, 0)},
        {true, true, whole},
    };
    for (const auto& part : parts) {
        painter.save();
        // The clip keeps partly scrolled cells from painting over the fixed ones, and limits the
        // work to the exposed area.
        painter.setClipRect(part.clip & area);
        for (int r = 0; r < RowCount(); ++r) {
            if ((r < fixedRows_) != part.fixedRow) continue;
            for (int c = 0; c < ColCount(); ++c) {
                if ((c < fixedCols_) != part.fixedCol) continue;
                const QRect rect = CellRect(c, r);
                if (!rect.intersects(area)) continue;
                // In editor mode the current cell is drawn unselected.
                const bool selected = c == col_ && r == row_ && !editorMode_;
                painter.save();
                DrawCell(painter, c, r, rect, selected);
                painter.restore();
            }
        }
        painter.restore();
    }
}

// Fills the background, then draws the text, then the lines. Everything except a data cell returns
// from within the switch, so the code after it can rely on a valid table cell.
void TDataGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected) {
    const QPalette& pal = palette();
    const TPoint cell = TableCell(col, row);
    const TDataCellKind kind = CellKind(cell);
    const bool data = kind == TDataCellKind::data;
    QColor back = data ? pal.color(QPalette::Base) : pal.color(QPalette::Button);
    QColor fore = data ? pal.color(QPalette::Text) : pal.color(QPalette::WindowText);
    if (data && selected) {
        back = pal.color(QPalette::Highlight);
        fore = pal.color(QPalette::HighlightedText);
    }
    painter.fillRect(rect, back);
    painter.setFont(font());
    const QRect headerText = rect.adjusted(2, 0, 0, 0);
    auto drawHeader = [&](const QString& text, Qt::Alignment horizontal) {
        painter.setPen(fore);
        const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, headerText.width()));
        painter.drawText(headerText, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    switch (kind) {
    case TDataCellKind::columnHeader:
        drawHeader(cell.X < table_->GetColumnCount() ? QString::fromStdString(table_->GetColumn(cell.X)->Caption) : QString(),
                   Qt::AlignLeft);
        // The captions of the transposed layout are column headers too, but do not lie in a fixed
        // row and get no etched edge.
        if (row < fixedRows_) DrawDataGridEtchedEdge(painter, rect, col != ColCount() - 1);
        return;
    case TDataCellKind::rowHeader:
        drawHeader(cell.Y < table_->GetRowCount() ? QString::number(cell.Y + 1) : QString(), Qt::AlignHCenter);
        return;
    case TDataCellKind::corner:
        return;
    case TDataCellKind::none:
        painter.setPen(fore);
        painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         kDataGridNoDataText);
        return;
    case TDataCellKind::data:
        break;
    }
    QString text = QString::fromStdString(table_->GetColumn(cell.X)->ValueToText(table_->GetValue(cell.X, cell.Y)));
    // Null is recognised by its marker text and shown with the caption and colours from the
    // options. A selected cell keeps the highlight behind it, but takes the Null font colour.
    if (text.toStdString() == NullText) {
        const TKorvoOptions& options = KorvoOptions();
        text = QString::fromStdString(options.NullCaption);
        if (!selected) painter.fillRect(rect, QColorOf(options.NullBackgroundColor));
        fore = QColorOf(options.NullFontColor);
    }
    painter.setPen(fore);
    const QRect textRect = rect.adjusted(2, 2, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textRect.width())));
    painter.setPen(kDataGridLineColor);
    if (row != RowCount() - 1) painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    // The column divider is a short tick over the lowest quarter: a cell 20 high gets it from 5
    // pixels above its bottom line.
    if (!selected && col >= fixedCols_) painter.drawLine(rect.right(), rect.bottom() - rect.height() / 4, rect.right(), rect.bottom());
}

// ---- TDataGridList

TDataGridList::~TDataGridList() {
    // The list does not own its grids. Clearing their back pointers keeps a grid that lives longer
    // from calling Remove on a list that is gone.
    for (TDataGrid* grid : grids_) grid->list_ = nullptr;
}

void TDataGridList::Add(TDataGrid& grid) {
    if (IndexOf(&grid) >= 0) return;
    // A grid belongs to one list at a time. The order in which grids are added is the order in
    // which the keys walk through them.
    if (grid.list_ != nullptr) grid.list_->Remove(grid);
    grids_.push_back(&grid);
    grid.list_ = this;
}

void TDataGridList::Remove(TDataGrid& grid) {
    const int index = IndexOf(&grid);
    if (index < 0) return;
    grids_.erase(grids_.begin() + index);
    // The grid is out of the list before the active grid is cleared, so an OnActiveGridChange
    // handler already finds it removed.
    grid.list_ = nullptr;
    if (activeGrid_ == &grid) SetActiveGrid(nullptr);
}

int TDataGridList::IndexOf(const TDataGrid* grid) const {
    const auto found = std::find(grids_.begin(), grids_.end(), grid);
    return found == grids_.end() ? -1 : static_cast<int>(found - grids_.begin());
}

void TDataGridList::SetActiveGrid(TDataGrid* grid) {
    if (grid == activeGrid_) return;
    // Stored before the handler runs, so that the handler sees the new state and setting the same
    // grid again from within it does nothing.
    activeGrid_ = grid;
    if (OnActiveGridChange) OnActiveGridChange(grid);
}

// ---- TDataGridBox

TDataGridBox::TDataGridBox(TDataGrid* grid) : grid_(grid) {
    if (grid == nullptr) return;
    grid->box_ = this;
    // The grid stays hidden until the box is expanded and NotifyExpanded shows it.
    grid->hide();
    destroyed_ = QObject::connect(grid, &QObject::destroyed, [this] {
        grid_ = nullptr;
        SetActive(false);
    });
}

TDataGridBox::~TDataGridBox() {
    // The connection has no receiver object that would end it, and its lambda captures this box,
    // so it has to be cut by hand.
    QObject::disconnect(destroyed_);
    if (grid_) grid_->box_ = nullptr;
}

void TDataGridBox::MeasureContent(TRect& content) {
    TDataGrid* grid = grid_.data();
    if (grid == nullptr) {
        TExpandBox::MeasureContent(content);
        return;
    }
    if (Set() != nullptr && grid->parentWidget() != Set()->ContentParent()) {
        // setParent hides a widget, so the visibility is set again from the state of the box.
        const bool visible = Expanded();
        grid->setParent(Set()->ContentParent());
        grid->setVisible(visible);
    }
    // The box is as high as every row: a vertical bar would only narrow the
    // cells, bring a horizontal one and leave a row in sight.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int width = content.Right - content.Left;
    // With a single record its column takes all the room beside the captions: 300 wide with
    // captions of 90 leaves 210. The stored widths text is not touched by this.
    if (grid->Transposed() && grid->ColCount() == 2)
        grid->colWidths_[1] = std::max(0, width - grid->ColWidth(0));
    int height = grid->TotalRowHeight();
    // Columns that are too wide bring a horizontal scroll bar, which needs its own height or it
    // would cover the last row.
    if (grid->TotalColWidth() > width) height += grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    content.Bottom = content.Top + height;
    grid->setGeometry(content.Left, content.Top, width, height);
    // Needed even though resizeEvent does the same: an unchanged size sends no resize event, while
    // the column widths may be new.
    grid->UpdateScrollBars();
    grid->UpdateEditor();
}

void TDataGridBox::NotifyExpanded() {
    if (grid_) grid_->show();
}

void TDataGridBox::NotifyCollapsed() {
    if (grid_) grid_->hide();
}

} // namespace korvo
