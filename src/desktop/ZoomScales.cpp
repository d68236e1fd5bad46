// The zoom scale list: its profile entries, its menu and its editing window
// (see the header).
#include "desktop/ZoomScales.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/ZeSysUtils.h"
#include "baseui/MenuUtils.h"
#include "baseui/FormUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Turns zoom scales into box texts and back, keeps a list of scale denominators in the profile and
// edits that list in a grid. Entries stay texts throughout; loading, saving, filling the menu and
// reading the grid each skip what does not read as a number, so a blank or half-typed row simply
// drops out. The grid's row operations first finish an open cell editor, then change the rows,
// then reopen the editor on the new current cell. The delegate remembers the open editor to make
// that possible. Editing changes only the list passed in, and only after OK; writing it to the
// profile is a separate call.
constexpr const char* kZoomScaleFixedText = "1:";

std::string ZoomScaleItemName(int index) {
    return std::string(kZoomScaleItemName) + std::to_string(index);
}

} // namespace

std::string ZoomScaleBoxText(double scale) {
    // Zero has to leave here, before the division in the last line.
    if (scale == 0) return {};
    if (scale > 1) return Format("%.0f:1", {scale});
    return Format("1:%.0f", {1 / scale});
}

// The plain number is tried first: "10000" gives 1 / 10000 = 0.0001. A pair is divided as written,
// so "1:2000" gives 0.0005 and "2:1" gives 2. On false, scale keeps its former value.
bool ParseZoomScaleBoxText(std::string_view text, double& scale) {
    double x = 0;
    if (TryStrToFloatInvariant(text, x)) {
        if (x <= 0) return false;
        scale = 1 / x;
        return true;
    }
    const size_t colon = text.find(':');
    double a = 0, b = 0;
    if (colon == std::string_view::npos || !TryStrToFloatInvariant(text.substr(0, colon), a) ||
        !TryStrToFloatInvariant(text.substr(colon + 1), b) || a <= 0 || b <= 0)
        return false;
    scale = a / b;
    return true;
}

// An entry that is not numeric is skipped, so the list can end up shorter than the stored count.
// Without a stored count nothing is loaded.
void LoadZoomScaleList(TPrefs& prefs, TStringList& list) {
    list.Clear();
    const int32_t count = prefs.ReadInteger(psUserAndProject, "", kZoomScaleCountName, 0);
    for (int32_t i = 0; i < count; ++i) {
        const std::string item = prefs.ReadString(psUserAndProject, "", ZoomScaleItemName(i), "");
        if (IsFloatStr(item)) list.Add(item);
    }
}

// The index advances only for entries written, which closes gaps: "500", "abc", "1000" are stored
// as 0: "500" and 1: "1000" with a count of 2.
void SaveZoomScaleList(TPrefs& prefs, const TStringList& list) {
    int32_t written = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (!IsFloatStr(list.Strings(i))) continue;
        prefs.WriteString(psUserAndProject, "", ZoomScaleItemName(written), list.Strings(i));
        ++written;
    }
    prefs.WriteInteger(psUserAndProject, "", kZoomScaleCountName, written);
}

// ZoomScale of an item is the denominator itself, 10000 for "1:10000", not the ratio 0.0001 that
// ParseZoomScaleBoxText returns.
void FillZoomScalesMenu(QMenu* menu, const TStringList& list, const TZoomScaleClick& onClick) {
    ClearMenuItem(menu);
    for (int i = 0; i < list.Count(); ++i) {
        double scale = 0;
        if (!TryStrToFloatInvariant(list.Strings(i), scale)) continue;
        auto* item = new TZoomScaleItem(menu);
        item->setText(QString::fromUtf8(kZoomScaleFixedText) + QString::fromStdString(list.Strings(i)));
        item->SetZoomScale(scale);
        // The item is also the connection's context, so the connection ends with it and the
        // captured pointer is not used afterwards. An empty onClick is not connected, since
        // calling it would throw.
        if (onClick) QObject::connect(item, &QAction::triggered, item, [item, onClick] { onClick(item); });
        menu->addAction(item);
    }
}

// ---- TZoomScaleGrid

// Enter inside the cell editor keeps the text, closes the editor and goes on
// as Enter in the grid does.
class TZoomScaleGrid::TDelegate : public QStyledItemDelegate {
public:
    // The grid becomes the parent and frees the delegate; setItemDelegate itself takes no
    // ownership.
    explicit TDelegate(TZoomScaleGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* const editor = QStyledItemDelegate::createEditor(parent, option, index);
        // createEditor is const, hence the mutable member. The QPointer turns null by itself when
        // the view destroys the editor.
        editor_ = editor;
        return editor;
    }

    void Commit() {
        if (editor_) emit commitData(editor_);
    }
    // Keeps the text and closes the editor; false when none is open.
    bool Finish() {
        if (!editor_) return false;
        QWidget* const editor = editor_;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        // The view deletes a closed editor later, so the pointer is cleared by hand; otherwise a
        // second Finish would still take the editor for open.
        editor_ = nullptr;
        return true;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter is caught before the base class can close the editor in its own way. Finish
            // has closed it by the time EnterPressed runs, so AddRow sees no open editor and does
            // not reopen one; the Reedit(true) below does that for both the next and the appended
            // row.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && object == editor_) {
                Finish();
                grid_->EnterPressed();
                grid_->Reedit(true);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TZoomScaleGrid* grid_;
    mutable QPointer<QWidget> editor_;
};

TZoomScaleGrid::TZoomScaleGrid(QWidget* parent) : QTableWidget(0, 2, parent), delegate_(new TDelegate(this)) {
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    // Without this the header's minimum section width could keep column 0 wider than its "1:".
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    FitColumns();
}

void TZoomScaleGrid::InitRow(int row) {
    auto* fixed = new QTableWidgetItem(QString::fromUtf8(kZoomScaleFixedText));
    // Enabled only: the fixed cell can be neither selected nor edited.
    fixed->setFlags(Qt::ItemIsEnabled);
    setItem(row, 0, fixed);
    setItem(row, 1, new QTableWidgetItem(QString()));
}

std::string TZoomScaleGrid::Denominator(int row) const {
    const QTableWidgetItem* const cell = item(row, 1);
    return cell ? cell->text().toStdString() : std::string();
}

void TZoomScaleGrid::SetDenominator(int row, const std::string& text) {
    if (QTableWidgetItem* cell = item(row, 1)) cell->setText(QString::fromStdString(text));
}

// Opens the editor on whichever cell is current, so callers set the current cell first.
void TZoomScaleGrid::Reedit(bool wasEditing) {
    if (wasEditing && currentIndex().isValid()) edit(currentIndex());
}

void TZoomScaleGrid::AddRow() {
    // The typed text must reach its cell before the rows change, and the result tells whether to
    // go on editing in the new row.
    const bool wasEditing = FinishEdit();
    const int row = rowCount();
    insertRow(row);
    InitRow(row);
    setCurrentCell(row, 1);
    Reedit(wasEditing);
}

void TZoomScaleGrid::InsertRow() {
    const bool wasEditing = FinishEdit();
    // With no current cell currentRow is -1; the new row then goes to the top.
    const int row = std::max(currentRow(), 0);
    insertRow(row);
    InitRow(row);
    setCurrentCell(row, 1);
    Reedit(wasEditing);
}

void TZoomScaleGrid::DeleteRow() {
    if (rowCount() <= 1) return;
    const bool wasEditing = FinishEdit();
    const int row = std::max(currentRow(), 0);
    // Worked out before removeRow changes the count. Of three rows, deleting row 2 leads to row 1;
    // deleting row 1 stays at 1, where the former row 2 has moved up.
    const int next = row == rowCount() - 1 ? row - 1 : row;
    removeRow(row);
    setCurrentCell(next, 1);
    Reedit(wasEditing);
}

void TZoomScaleGrid::EnterPressed() {
    const int row = currentRow();
    // An empty grid gives -1 >= -1 and so appends a row too.
    if (row >= rowCount() - 1)
        AddRow();
    else
        setCurrentCell(row + 1, 1);
}

void TZoomScaleGrid::CommitEdit() {
    if (state() == QAbstractItemView::EditingState) delegate_->Commit();
}

bool TZoomScaleGrid::FinishEdit() {
    return state() == QAbstractItemView::EditingState && delegate_->Finish();
}

void TZoomScaleGrid::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric pad carries KeypadModifier, so it is let through as well. Combinations
    // with Ctrl, Shift or Alt go to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Insert:
            InsertRow();
            return;
        case Qt::Key_Delete:
            DeleteRow();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EnterPressed();
            return;
        default:
            break;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void TZoomScaleGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    FitColumns();
}

void TZoomScaleGrid::FitColumns() {
    const int fixedWidth = fontMetrics().horizontalAdvance(QString::fromUtf8(kZoomScaleFixedText)) + 4;
    setColumnWidth(0, fixedWidth);
    // The viewport's width leaves out a visible scroll bar, so the two columns fill it without
    // horizontal scrolling; the limit of 0 covers a grid narrower than column 0.
    setColumnWidth(1, std::max(viewport()->width() - fixedWidth, 0));
}

// ---- TZoomScaleListForm

namespace {

QAction* NewZoomScaleAction(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* action = new QAction(QString::fromUtf8(text), parent);
    action->setObjectName(name);
    action->setToolTip(QString::fromUtf8(hint));
    return action;
}

} // namespace

TZoomScaleListForm::TZoomScaleListForm(const TStringList& list, QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Список масштабов"));
    AddAction = NewZoomScaleAction(this, "AddAction", "Добавить", "Добавить (Ins)");
    InsertAction = NewZoomScaleAction(this, "InsertAction", "Вставить", "Вставить (Ctrl+Ins)");
    DeleteAction = NewZoomScaleAction(this, "DeleteAction", "Удалить", "Удалить (Del)");
    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addAction(AddAction);
    toolbar->addAction(InsertAction);
    toolbar->addAction(DeleteAction);
    AddButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(AddAction));
    InsertButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(InsertAction));
    DeleteButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(DeleteAction));

    Grid = new TZoomScaleGrid(this);
    Grid->setObjectName("Grid");
    // The right-click menu is built from the grid's own actions, the same objects as on the
    // toolbar.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->addActions({AddAction, InsertAction, DeleteAction});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(Grid);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    resize(240, 320);

    for (int i = 0; i < list.Count(); ++i) {
        if (!IsFloatStr(list.Strings(i))) continue;
        Grid->AddRow();
        Grid->SetDenominator(Grid->rowCount() - 1, list.Strings(i));
    }
    // An empty list still gets one row to type into, in line with DeleteRow, which keeps the last
    // row.
    if (Grid->rowCount() == 0) Grid->AddRow();
    Grid->setCurrentCell(0, 1);

    connect(AddAction, &QAction::triggered, Grid, &TZoomScaleGrid::AddRow);
    connect(InsertAction, &QAction::triggered, Grid, &TZoomScaleGrid::InsertRow);
    connect(DeleteAction, &QAction::triggered, Grid, &TZoomScaleGrid::DeleteRow);
    connect(OkButton, &QPushButton::clicked, this, [this] {
        // GetList reads the cells, not the editor, so text still being typed has to be stored
        // before the window closes.
        Grid->CommitEdit();
        SetModalResult(mrOk);
    });
}

void TZoomScaleListForm::GetList(TStringList& list) const {
    list.Clear();
    for (int row = 0; row < Grid->rowCount(); ++row) {
        const std::string denominator = Grid->Denominator(row);
        if (IsFloatStr(denominator)) list.Add(denominator);
    }
}

// The form works on its own rows, so list stays as it was on any result other than mrOk.
bool EditZoomScaleList(TStringList& list) {
    TZoomScaleListForm form(list, DefaultOwnerWnd());
    if (form.ShowModal() != mrOk) return false;
    form.GetList(list);
    return true;
}

} // namespace korvo
