// The table figure's editing window (see GridFiguresForms.h).
#include "layouts/GridFiguresForms.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "base/ZeSysUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/Prompter.h"
#include "editing/ExPenBrushForms.h"
#include "layouts/TextFormatForms.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

constexpr int kGridFormHeaderSize = 18;

struct TGridFormAction {
    QAction* TGridFiguresForm::*Field;
    const char* Name;
    const char* Caption;
    const char* Hint;
};
// The position matters beyond the order on the toolbar: it also picks the icon from the image
// list, and the separator follows index 5, between the size actions and the last two.
constexpr std::array<TGridFormAction, 8> kGridFormActions{{
    {&TGridFiguresForm::ActionsAddCol, "ActionsAddCol", "Добавить столбец", "Добавить столбец в конец таблицы"},
    {&TGridFiguresForm::ActionsAddRow, "ActionsAddRow", "Добавить строку", "Добавить строку в конец таблицы"},
    {&TGridFiguresForm::ActionsInsertCol, "ActionsInsertCol", "Вставить столбец",
     "Вставить столбец перед текущим столбцом"},
    {&TGridFiguresForm::ActionsInsertRow, "ActionsInsertRow", "Вставить строку",
     "Вставить строку перед текущей строкой"},
    {&TGridFiguresForm::ActionsDeleteCol, "ActionsDeleteCol", "Удалить столбец", "Удалить текущий столбец"},
    {&TGridFiguresForm::ActionsDeleteRow, "ActionsDeleteRow", "Удалить строку", "Удалить текущую строку"},
    {&TGridFiguresForm::ActionsApply, "ActionsApply", "Применить изменения", "Применить изменения"},
    {&TGridFiguresForm::ActionsRevert, "ActionsRevert", "Вернуть изменения", "Вернуть изменения"},
}};

// Tab index to target: "Ячейка", "Строка", "Столбец".
constexpr std::array<TGridFiguresForm::TTarget, 3> kGridFormTabTargets{
    TGridFiguresForm::ftCells, TGridFiguresForm::ftRows, TGridFiguresForm::ftCols};

// Decides which elements the list shows and which ones ReadSelection asks for; a target other than
// columns or rows is treated as cells.
TGridElementMask GridFormTargetMask(int target) {
    switch (target) {
    case TGridFiguresForm::ftCols: return kGridColumnTargetMask;
    case TGridFiguresForm::ftRows: return kGridRowTargetMask;
    default: return kGridCellTargetMask;
    }
}

// Gives the saved form of an item as bytes, so that IsModified can compare two of them without a
// comparison for each type inside.
template <class T> std::string GridFormStreamBytes(const T& item) {
    TMemoryStream stream;
    item.SaveToStream(stream);
    return std::string(stream.View());
}

QColor GridFormColor(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

} // namespace

TGridFiguresForm::TGridFiguresForm(QWidget* parent) : TExForm(parent, Qt::Window) {
    setWindowTitle(QString::fromUtf8("Таблица"));
    setModal(false);
    resize(640, 420);

    ToolBar = new QToolBar(this);
    TImageList icons;
    const bool haveIcons = LoadTableFigureActionIcons(icons);
    for (size_t i = 0; i < kGridFormActions.size(); ++i) {
        const TGridFormAction& a = kGridFormActions[i];
        QAction* action = new QAction(QString::fromUtf8(a.Caption), this);
        action->setObjectName(a.Name);
        action->setToolTip(QString::fromUtf8(a.Hint));
        action->setStatusTip(QString::fromUtf8(a.Hint));
        // With no icons, or fewer icons than actions, the remaining actions simply show their
        // captions.
        if (haveIcons && int(i) < icons.Count()) action->setIcon(QIcon(icons.Image(int(i))));
        this->*a.Field = action;
        ToolBar->addAction(action);
        if (i == 5) ToolBar->addSeparator();
    }

    Grid = new QTableWidget(this);
    Grid->setObjectName(QString::fromUtf8("Содержимое"));
    Grid->horizontalHeader()->setFixedHeight(kGridFormHeaderSize);
    Grid->verticalHeader()->setFixedWidth(kGridFormHeaderSize * 2);
    Grid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The filter sees the key presses before the grid does, so the space shortcuts can be taken
    // from it.
    Grid->installEventFilter(this);

    auto* pane = new QWidget(this);
    pane->setObjectName(QString::fromUtf8("Формат"));
    Tabs = new QTabBar(pane);
    for (const char* caption : {"Ячейка", "Строка", "Столбец"}) Tabs->addTab(QString::fromUtf8(caption));
    Elements = new QListWidget(pane);
    // Items are added in element order, so the row in the list equals the element number;
    // ElementItem depends on this.
    for (int e = 0; e < kGridElementCount; ++e) {
        auto* item = new QListWidgetItem(QString::fromUtf8(std::string(GridElementDefs[size_t(e)].Name).c_str()),
                                         Elements);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setData(Qt::UserRole, e);
        item->setCheckState(Qt::Unchecked);
    }
    Sample = new QWidget(pane);
    Sample->setMinimumSize(120, 60);
    // The sample is a plain widget without a class of its own; its painting is done from
    // eventFilter.
    Sample->installEventFilter(this);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->addWidget(Tabs);
    paneLayout->addWidget(Elements, 1);
    paneLayout->addWidget(Sample);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(Grid);
    splitter->addWidget(pane);
    splitter->setStretchFactor(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar);
    layout->addWidget(splitter, 1);

    // Turns a toolbar action into a shift. In a table of 4 columns with column 2 current, adding
    // starts at 4, inserting and deleting at 2. The other axis starts at its end, so nothing is
    // moved along it. Without a current cell, -1 is raised to 0.
    const auto shift = [this](bool insert, bool col, int32_t delta) {
        TGridShift s;
        if (col) {
            s.ColFrom = insert || delta < 0 ? std::max(Grid->currentColumn(), 0) : colCount_;
            s.ColCount = 1;
            s.RowFrom = rowCount_;
        } else {
            s.RowFrom = insert || delta < 0 ? std::max(Grid->currentRow(), 0) : rowCount_;
            s.RowCount = 1;
            s.ColFrom = colCount_;
        }
        ChangeSize(s, delta > 0, col ? delta : 0, col ? 0 : delta);
    };
    connect(ActionsAddCol, &QAction::triggered, this, [shift] { shift(false, true, 1); });
    connect(ActionsAddRow, &QAction::triggered, this, [shift] { shift(false, false, 1); });
    connect(ActionsInsertCol, &QAction::triggered, this, [shift] { shift(true, true, 1); });
    connect(ActionsInsertRow, &QAction::triggered, this, [shift] { shift(true, false, 1); });
    connect(ActionsDeleteCol, &QAction::triggered, this, [shift] { shift(false, true, -1); });
    connect(ActionsDeleteRow, &QAction::triggered, this, [shift] { shift(false, false, -1); });
    connect(ActionsApply, &QAction::triggered, this, [this] { Apply(); });
    connect(ActionsRevert, &QAction::triggered, this, [this] { Revert(); });
    // The tab signal also fires when SetTarget changes the tab itself; the updating_ test keeps
    // that from calling SetTarget again. The other handlers use the same test to tell the user's
    // actions from the form's own updates.
    connect(Tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (updating_ == 0 && index >= 0) SetTarget(kGridFormTabTargets[size_t(index)]);
    });
    connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] {
        if (updating_ == 0) ReadSelection();
    });
    // The current cell is left unshaded, so the shading has to be redone when it moves, even if
    // the selection stays the same.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this] {
        if (updating_ == 0) ShadeSelection(SelectionRect());
    });
    connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (updating_ == 0) contents_.SetText(item->column(), item->row(), item->text().toStdString());
    });
    connect(Elements, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (updating_ == 0) ElementChecked(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
    });
    connect(Elements, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int element = item->data(Qt::UserRole).toInt();
        // Elements that do not apply to the current target are ignored, like their hidden rows in
        // the list.
        if (!(GridFormTargetMask(target_) & GridElementBit(element))) return;
        if (EditElement(element)) ApplyElements(GridElementBit(element));
        else ShowElements();
    });
}

TGridFiguresForm::~TGridFiguresForm() = default;

void TGridFiguresForm::Open(TGridFigure& table) {
    // Only a plain pointer is kept, so the table has to outlive the form's use of it; the link
    // stored in the table detaches the form when it is freed.
    table_ = &table;
    LoadWorking();
}

void TGridFiguresForm::LoadWorking() {
    if (!table_) return;
    colCount_ = table_->ColCount();
    rowCount_ = table_->RowCount();
    // The form edits its own contents and formats. The table sees nothing of them until Apply.
    contents_ = table_->Contents();
    formats_ = table_->Formats();
    UpdateGrid();
    ReadSelection();
}

void TGridFiguresForm::UpdateGrid() {
    // A counter and not a flag, so that nested updates work: signals are taken as the user's again
    // only after the outermost update has ended.
    ++updating_;
    Grid->setColumnCount(colCount_);
    Grid->setRowCount(rowCount_);
    QStringList cols, rows;
    for (int32_t c = 0; c < colCount_; ++c) cols << QString::number(c);
    for (int32_t r = 0; r < rowCount_; ++r) rows << QString::number(r);
    Grid->setHorizontalHeaderLabels(cols);
    Grid->setVerticalHeaderLabels(rows);
    for (int32_t r = 0; r < rowCount_; ++r)
        for (int32_t c = 0; c < colCount_; ++c) {
            const QString text = QString::fromStdString(contents_.GetText(c, r));
            QTableWidgetItem* item = Grid->item(r, c);
            // Growing the grid leaves the new cells without items, so they are made here; existing
            // ones are reused and written only if the text differs.
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
                Grid->setItem(r, c, item);
            }
            if (item->text() != text) item->setText(text);
        }
    // Gives the insert and delete actions a cell to work from as soon as the table is shown.
    if (Grid->currentRow() < 0 && rowCount_ > 0 && colCount_ > 0) Grid->setCurrentCell(0, 0);
    --updating_;
    UpdateActions();
}

void TGridFiguresForm::UpdateActions() {
    // The last column and the last row cannot be deleted; ChangeSize enforces the same lower
    // limit.
    ActionsDeleteCol->setEnabled(colCount_ > 1);
    ActionsDeleteRow->setEnabled(rowCount_ > 1);
}

void TGridFiguresForm::SetWorkingSize(int32_t colCount, int32_t rowCount) {
    // Apply sets the table's size from the working one.
    if (updating_ > 0) return;
    colCount_ = colCount;
    rowCount_ = rowCount;
    UpdateGrid();
    ReadSelection();
}

void TGridFiguresForm::SetTarget(TTarget target) {
    target_ = target;
    ++updating_;
    // The tab is looked up through the target table because the order of the tabs need not follow
    // the enumeration's values.
    const auto tab = std::find(kGridFormTabTargets.begin(), kGridFormTabTargets.end(), target);
    Tabs->setCurrentIndex(int(tab - kGridFormTabTargets.begin()));
    --updating_;
    ReadSelection();
}

TGridRect TGridFiguresForm::SelectionRect() const {
    // The result when nothing is selected and no cell is current: right and bottom lie before left
    // and top, so the rectangle is empty.
    TGridRect rect{0, 0, -1, -1};
    bool any = false;
    // Several selected ranges are merged into the rectangle around them. Columns 1 to 2 in rows 0
    // to 1, together with the cell at column 4, row 3, give columns 1 to 4 and rows 0 to 3,
    // including the cells between that are not selected.
    for (const QTableWidgetSelectionRange& range : Grid->selectedRanges()) {
        if (!any) rect = TGridRect{range.leftColumn(), range.topRow(), range.rightColumn(), range.bottomRow()};
        rect = TGridRect{std::min(rect.Left, range.leftColumn()), std::min(rect.Top, range.topRow()),
                         std::max(rect.Right, range.rightColumn()), std::max(rect.Bottom, range.bottomRow())};
        any = true;
    }
    if (!any && Grid->currentRow() >= 0 && Grid->currentColumn() >= 0)
        rect = TGridRect{Grid->currentColumn(), Grid->currentRow(), Grid->currentColumn(), Grid->currentRow()};
    // A -1 on one axis addresses whole columns or rows, the same convention as for position
    // formats. The example above becomes {1, -1, 4, -1} for columns.
    if (target_ == ftCols) rect.Top = rect.Bottom = -1;
    if (target_ == ftRows) rect.Left = rect.Right = -1;
    return rect;
}

void TGridFiguresForm::ReadSelection() {
    const TGridRect rect = SelectionRect();
    // Elements of the previous selection must not survive in current_, as they would show up as
    // checked for the new one.
    current_.Clear();
    formats_.GetElements(rect, GridFormTargetMask(target_), current_);
    ShadeSelection(rect);
    ShowElements();
}

// Marks the columns or rows the target covers, beyond the cells selected; for the cell target the
// shading is removed. The update counter is needed because setting a background fires itemChanged,
// whose handler would write the text back into contents_.
void TGridFiguresForm::ShadeSelection(const TGridRect& rect) {
    ++updating_;
    const QBrush face = palette().button();
    for (int32_t r = 0; r < Grid->rowCount(); ++r)
        for (int32_t c = 0; c < Grid->columnCount(); ++c) {
            QTableWidgetItem* item = Grid->item(r, c);
            if (!item) continue;
            const bool inColumns = target_ == ftCols && c >= rect.Left && c <= rect.Right;
            const bool inRows = target_ == ftRows && r >= rect.Top && r <= rect.Bottom;
            const bool focused = r == Grid->currentRow() && c == Grid->currentColumn();
            const QBrush wanted = (inColumns || inRows) && !focused ? face : QBrush();
            if (item->background() != wanted) item->setBackground(wanted);
        }
    --updating_;
}

QListWidgetItem* TGridFiguresForm::ElementItem(int element) const {
    return Elements->item(element);
}

void TGridFiguresForm::ShowElements() {
    // Without the guard each check mark set here would arrive in ElementChecked and open an editor
    // or drop an element.
    ++updating_;
    const TGridElementMask mask = GridFormTargetMask(target_);
    for (int e = 0; e < kGridElementCount; ++e) {
        QListWidgetItem* item = ElementItem(e);
        item->setHidden(!(mask & GridElementBit(e)));
        item->setCheckState(current_.HasElement(e) ? Qt::Checked : Qt::Unchecked);
    }
    --updating_;
    Sample->update();
}

void TGridFiguresForm::ApplyElements(TGridElementMask mask) {
    // The new values also become the program-wide defaults, so the next element of that kind
    // starts from the last one used. An element that was just dropped is not in current_ and
    // leaves its default alone.
    if (TFormatDataList* defaults = GridDefaultFormats())
        for (int e = 0; e < kGridElementCount; ++e)
            if ((mask & GridElementBit(e)) && current_.HasElement(e)) defaults->CopyElement(e, current_);
    formats_.SetElements(SelectionRect(), mask, current_);
    ShowElements();
}

bool TGridFiguresForm::EditElement(int element) {
    // Remembered before the next line creates a missing element, so that a cancelled edit can
    // remove it again and leave current_ as it was.
    const bool existed = current_.HasElement(element);
    TGridElementValue& value = current_.GetOrCreateElement(element);
    bool confirmed = false;
    // The editor is chosen by the type the element holds, not by its number, so all pens share one
    // dialog and all indents and sizes another. The dialogs work directly on the value in
    // current_.
    if (auto* font = std::get_if<TFontInfo>(&value)) {
        confirmed = EditFontInfo(*font);
    } else if (auto* format = std::get_if<int32_t>(&value)) {
        confirmed = EditTextFormat(*format);
    } else if (auto* brush = std::get_if<TBrushInfo>(&value)) {
        confirmed = EditExBrushProperties(*brush);
    } else if (auto* pen = std::get_if<TPenInfo>(&value)) {
        confirmed = EditExPenProperties(*pen, false);
    } else if (auto* size = std::get_if<double>(&value)) {
        // Sizes are kept in metres and shown in millimetres: 0.005 is offered as 5, and 7.5 typed
        // is stored as 0.0075. Text that is not a number counts as cancelling and leaves the size
        // unchanged.
        std::string text = FloatToStrInvariant(*size * 1000);
        double typed = 0;
        confirmed = UIServices().InputBox(0, "Значение в мм.:", std::string(GridElementDefs[size_t(element)].Name),
                                          text) &&
                    TryStrToFloatInvariant(text, typed);
        if (confirmed) *size = typed / 1000;
    }
    if (!confirmed && !existed) current_.DropElement(element);
    return confirmed;
}

// Unchecking drops the element without a question. Checking needs a value first, so the editor
// opens, and when it is cancelled ShowElements takes the check mark back.
void TGridFiguresForm::ElementChecked(int element, bool checked) {
    if (!checked) {
        current_.DropElement(element);
    } else if (!EditElement(element)) {
        ShowElements();
        return;
    }
    ApplyElements(GridElementBit(element));
}

void TGridFiguresForm::SelectWhole(bool columns, bool rows) {
    TGridRect r = SelectionRect();
    // For the column and row targets one axis is -1 and not a real cell range, so it is replaced
    // by the current cell before the selection is extended.
    if (r.Left < 0) r.Left = r.Right = std::max(Grid->currentColumn(), 0);
    if (r.Top < 0) r.Top = r.Bottom = std::max(Grid->currentRow(), 0);
    // In a table of 5 rows, a selection in columns 1 to 2 grows to rows 0 to 4. With both flags
    // set the whole table is selected.
    if (columns) r.Top = 0, r.Bottom = rowCount_ - 1;
    if (rows) r.Left = 0, r.Right = colCount_ - 1;
    // Older ranges have to go, or SelectionRect would merge them with the new one.
    Grid->clearSelection();
    Grid->setRangeSelected(QTableWidgetSelectionRange(r.Top, r.Left, r.Bottom, r.Right), true);
    ReadSelection();
}

void TGridFiguresForm::ChangeSize(const TGridShift& shift, bool insert, int32_t colDelta, int32_t rowDelta) {
    // A table keeps at least one column and one row. This is checked before anything moves, so a
    // refused change leaves the working data intact.
    if (colCount_ + colDelta < 1 || rowCount_ + rowDelta < 1) return;
    // Contents and formats get the same shift so that each text keeps its format. Both are moved
    // before UpdateGrid, which fills the cells from the moved contents.
    if (insert) {
        contents_.InsertColsRows(shift);
        formats_.InsertColsRows(shift);
    } else if (colDelta < 0 || rowDelta < 0) {
        contents_.DeleteColsRows(shift);
        formats_.DeleteColsRows(shift);
    }
    colCount_ += colDelta;
    rowCount_ += rowDelta;
    UpdateGrid();
    ReadSelection();
}

bool TGridFiguresForm::IsModified() const {
    if (!table_) return false;
    // The cheap size comparisons come first; the streams are written only when the sizes agree.
    return colCount_ != table_->ColCount() || rowCount_ != table_->RowCount() ||
           GridFormStreamBytes(contents_) != GridFormStreamBytes(table_->Contents()) ||
           GridFormStreamBytes(formats_) != GridFormStreamBytes(table_->Formats());
}

void TGridFiguresForm::Apply() {
    // Cells and formats beyond the working size are removed before the comparison, so leftovers
    // outside the table do not count as a change.
    contents_.Trim(colCount_, rowCount_);
    formats_.Trim(colCount_, rowCount_);
    if (!table_ || !IsModified()) return;
    ++updating_;
    TGridFigure& table = *table_;
    // The sizes are set before the contents and formats, so whatever resizing does to those is
    // replaced by the working state.
    table.SetColCount(colCount_);
    table.SetRowCount(rowCount_);
    table.Contents() = contents_;
    table.Formats() = formats_;
    --updating_;
    // Fired after everything is stored, so listeners find the finished table.
    table.Changed();
}

void TGridFiguresForm::Revert() {
    // Without changes there is nothing to lose, so neither the question nor the reload takes
    // place.
    if (!IsModified()) return;
    if (ShowMessageBox("Отменить изменения. Вы уверены?", windowTitle().toStdString(), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    LoadWorking();
}

void TGridFiguresForm::closeEvent(QCloseEvent* event) {
    // Closing the window keeps the edits; to discard them the user has to revert first.
    Apply();
    TExForm::closeEvent(event);
    if (TGridFigure* table = table_) {
        // Cleared before SetEditor, because freeing the link calls back into this form. The link's
        // destructor also schedules the form's deletion, so nothing here deletes it.
        table_ = nullptr;
        table->SetEditor(nullptr);
    }
}

bool TGridFiguresForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
        // Ctrl+Space extends the selection to whole columns, Shift+Space to whole rows, and both
        // keys together select everything. Returning true keeps the grid from handling the space
        // as well.
        if (key->key() == Qt::Key_Space && (ctrl || shift)) {
            SelectWhole(ctrl, shift);
            return true;
        }
    }
    if (watched == Sample && event->type() == QEvent::Paint) {
        PaintSample(Sample);
        // The event ends here, so the widget's own paint handler does not run after the sample is
        // drawn.
        return true;
    }
    return TExForm::eventFilter(watched, event);
}

void TGridFiguresForm::PaintSample(QWidget* box) {
    QPainter painter(box);
    const QRect r = box->rect().adjusted(4, 4, -4, -4);
    // An inch is 0.0254 m, so 96 dpi gives about 3780 pixels per metre, and an indent of 0.005 m
    // becomes 18 pixels after truncation.
    const double pixelsPerMetre = box->logicalDpiX() / 0.0254;
    if (const TBrushInfo* brush = current_.Get<TBrushInfo>(geBrush); brush && brush->Style != kBrushStyleClear)
        painter.fillRect(r, GridFormColor(brush->Color));
    // The order is left, top, right, bottom, to match the pen elements, which index this array by
    // their distance from geLeftPen.
    const std::array<QLine, 4> edges{QLine(r.topLeft(), r.bottomLeft()), QLine(r.topLeft(), r.topRight()),
                                     QLine(r.topRight(), r.bottomRight()), QLine(r.bottomLeft(), r.bottomRight())};
    for (int e = geLeftPen; e <= geBottomPen; ++e)
        if (const TPenInfo* pen = current_.Get<TPenInfo>(e); pen && pen->Style != kPenStyleClear) {
            // The width is divided by 1000 to get metres: at 96 dpi a width of 0.5 gives about 1.9
            // pixels. Thinner lines are raised to one pixel so that they stay visible.
            painter.setPen(QPen(GridFormColor(pen->Color), std::max(1.0, pen->Width / 1000 * pixelsPerMetre)));
            painter.drawLine(edges[size_t(e - geLeftPen)]);
        }
    const auto indent = [&](int e) {
        const double* v = current_.Get<double>(e);
        return v ? int(*v * pixelsPerMetre) : 0;
    };
    const QRect text = r.adjusted(indent(geLeftIndent), indent(geTopIndent), -indent(geRightIndent),
                                  -indent(geBottomIndent));
    const int32_t* format = current_.Get<int32_t>(geTextFormat);
    // Without a text format element the sample text is centred both ways.
    const int32_t f = format ? *format : zetfHorAlignCenter | zetfVerAlignCenter;
    constexpr Qt::Alignment kHor[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    constexpr Qt::Alignment kVer[3] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    // The low four bits hold the horizontal alignment and the next four the vertical one. 0x21
    // gives 1 and 2, so centred horizontally and at the bottom; values above 2 are capped to stay
    // inside the arrays.
    const Qt::Alignment align = kHor[std::min(f & 15, 2)] | kVer[std::min((f >> 4) & 15, 2)];
    QFont font = painter.font();
    if (const TFontInfo* info = current_.Get<TFontInfo>(geFont)) {
        font.setFamily(QString::fromStdString(info->Name));
        // Qt accepts only point sizes above zero, so smaller values are raised to 1.
        font.setPointSize(std::max<int>(1, info->Size));
        painter.setPen(GridFormColor(info->Color));
    }
    painter.setFont(font);
    painter.drawText(text, int(align.toInt()) | ((f & zetfWordBreak) ? int(Qt::TextWordWrap) : 0),
                     QString::fromUtf8("Текст"));
}

} // namespace korvo
