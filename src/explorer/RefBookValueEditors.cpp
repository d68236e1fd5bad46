// The reference-book value editor and its window; see RefBookValueEditors.h.
#include "explorer/RefBookValueEditors.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/AutoUtils.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/RefBooks.h"
#include "model/SemDataClients.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Text width padding of a list column, on each side of the measure.
constexpr int kRefBookColumnPadding = 8;

// A value that cannot be turned into text gives an empty string. The list, the column widths and
// the filter all use this text, so the filter matches what the user sees.
std::string RefBookCellText(const Variant& value) {
    std::string text;
    if (!VarTryToStr(value, text)) text.clear();
    return text;
}

bool RefBookHasValue(const Variant& value) {
    return !value.IsEmptyOrNull();
}

} // namespace

// Keeps the field's own list in front, so the key stays in column 0, where SelectVisibleRow and
// Fill look for it. For a list of ID and Name and a table of ID, NAME, a BLOB and Code the result
// is ID, Name, Code. The lambda looks at names as it grows, so a field just appended counts as
// listed too.
TStringDynArray RefBookEditorFieldNames(const TFieldInfo& field, const TSemTableDef& bookTable) {
    TStringDynArray names = field.GetRefBookFields();
    const auto listed = [&names](std::string_view name) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return SameText(n, name); });
    };
    for (const TSemFieldDef& def : bookTable.Fields) {
        if (def.FieldType && def.FieldType->IsBlob()) continue;
        if (!listed(def.Name)) names.push_back(def.Name);
    }
    return names;
}

// ---- TRefBookRowsModel

TRefBookRowsModel::TRefBookRowsModel(TRefBookValueEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), editor_(editor) {}

// A valid parent has no children: the tree view shows a flat list and would otherwise find the
// same rows again under each row.
int TRefBookRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(editor_.VisibleRows().size());
}

int TRefBookRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(editor_.FieldNames().size());
}

// Goes through two indexes: the list row picks an entry of VisibleRows, and that entry picks the
// row of Rows. With visible rows 0 and 3, list row 1 shows row 3 of the book.
QVariant TRefBookRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto& visible = editor_.VisibleRows();
    if (index.row() < 0 || static_cast<size_t>(index.row()) >= visible.size()) return {};
    const TVariantDynArray& row =
        editor_.Rows()[static_cast<size_t>(visible[static_cast<size_t>(index.row())])];
    // A row shorter than the field list shows blank cells at its end.
    if (static_cast<size_t>(index.column()) >= row.size()) return {};
    return QString::fromStdString(RefBookCellText(row[static_cast<size_t>(index.column())]));
}

QVariant TRefBookRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || static_cast<size_t>(section) >= editor_.FieldNames().size()) return {};
    return QString::fromStdString(editor_.FieldNames()[static_cast<size_t>(section)]);
}

// The model keeps no copy of the rows, so a reset is enough to make the list read the editor
// again. The reset also drops the current row, which is why the form's Fill sets it afterwards.
void TRefBookRowsModel::Refresh() {
    beginResetModel();
    endResetModel();
}

// ---- TRefBookValueForm

TRefBookValueForm::TRefBookValueForm(TRefBookValueEditor& editor)
    : TExForm(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint),
      editor_(editor) {
    setObjectName("RefBookValueForm");
    setWindowTitle(QString::fromUtf8("Справочник"));
    SetFormPosition(this, poScreenCenter);
    setSizeGripEnabled(true);
    DisplayTexts = new QTreeView(this);
    DisplayTexts->setObjectName("DisplayTexts");
    DisplayTexts->setRootIsDecorated(false);
    DisplayTexts->setItemsExpandable(false);
    DisplayTexts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DisplayTexts->setSelectionBehavior(QAbstractItemView::SelectRows);
    DisplayTexts->setSelectionMode(QAbstractItemView::SingleSelection);
    DisplayTexts->setUniformRowHeights(true);
    // The model reads straight from the editor, so the editor's field names and rows must be in
    // place before the window is made.
    Rows = new TRefBookRowsModel(editor, this);
    DisplayTexts->setModel(Rows);
    Buttons = new QWidget(this);
    Buttons->setObjectName("Buttons");
    Filter = new QLineEdit(Buttons);
    Filter->setObjectName("Filter");
    Ok = NewNamedButton(Buttons, "Ok", "ОК");
    Cancel = NewNamedButton(Buttons, "Cancel", "Отмена");
    // As the default button it lets Enter accept the choice while the focus stays in the filter.
    Ok->setDefault(true);
    auto* row = new QHBoxLayout(Buttons);
    row->addWidget(Filter, 1);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DisplayTexts, 1);
    layout->addWidget(Buttons);

    // Column widths: the caption or the widest text of the column, padded.
    const QFontMetrics metrics(DisplayTexts->font());
    for (size_t c = 0; c < editor.FieldNames().size(); ++c) {
        // The caption takes the padding here and again at the resize, a cell text only at the
        // resize: a caption of 40 and a widest text of 60 give max(48, 60) + 8 = 68.
        int width =
            metrics.horizontalAdvance(QString::fromStdString(editor.FieldNames()[c])) + kRefBookColumnPadding;
        // Measures every row of the book and not just the visible ones, so the widths fit whatever
        // the filter lets through later.
        for (const TVariantDynArray& r : editor.Rows())
            if (c < r.size())
                width =
                    std::max(width, metrics.horizontalAdvance(QString::fromStdString(RefBookCellText(r[c]))));
        DisplayTexts->header()->resizeSection(static_cast<int>(c), width + kRefBookColumnPadding);
    }

    connect(Ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(Filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { editor_.SetFilter(text.toStdString()); });
    // This connection must follow setModel, which gives the view a new selection model.
    connect(DisplayTexts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!filling_ && current.isValid()) editor_.SelectVisibleRow(current.row());
            });
    connect(DisplayTexts, &QTreeView::doubleClicked, this, [this] {
        if (FocusedRow() >= 0) SetModalResult(mrOk);
    });
    Filter->installEventFilter(this);
    Filter->setFocus();
    resize(480, 360);
}

// The flag covers only the model reset, so a change of current row raised by it chooses nothing.
// The current row is set with the flag down and so reaches SelectVisibleRow through the signal.
// With no visible rows nothing is focused and the editor's value stays as it was.
void TRefBookValueForm::Fill(int focusIndex) {
    filling_ = true;
    Rows->Refresh();
    filling_ = false;
    if (Rows->rowCount() == 0) return;
    const QModelIndex index = Rows->index(focusIndex, 0);
    DisplayTexts->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    DisplayTexts->scrollTo(index);
}

int TRefBookValueForm::FocusedRow() const {
    const QModelIndex current = DisplayTexts->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// The focus stays in the filter while these four keys move through the list. The list gets a copy
// of the key press, and returning true keeps the original from the line edit; every other key goes
// the normal way.
bool TRefBookValueForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Filter && event->type() == QEvent::KeyPress) {
        auto& key = static_cast<QKeyEvent&>(*event);
        switch (key.key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            QKeyEvent copy(QEvent::KeyPress, key.key(), key.modifiers());
            QCoreApplication::sendEvent(DisplayTexts, &copy);
            return true;
        }
        default:
            break;
        }
    }
    return TExForm::eventFilter(watched, event);
}

// ---- TRefBookValueEditor

TRefBookValueEditor::TRefBookValueEditor(const TFieldInfo& field, const TNameSpace* nameSpace) {
    // Without a name space there is no database to ask, so both cases end in the same exception.
    TGisDatabase* database = nameSpace ? TGisDatabase::FromNameSpace(*nameSpace) : nullptr;
    if (!database) throw Exception("Нет открытой базы данных для справочника поля " + field.Name);
    auto& books = static_cast<TRefBookProvider&>(database->GetProvider(sokRefBooks));
    const ComPtr<TRefBook> book = books.AcquireRefBook(field.RefBookID);
    TSemDataClient* client = TSemDataClient::ForStoredObject(*book);
    if (!client) throw Exception("Нет открытой базы данных для справочника поля " + field.Name);
    // The names must be settled before the cache is asked for rows, since cell c of a row belongs
    // to field c.
    fieldNames_ = RefBookEditorFieldNames(field, client->GetTableDef(book->TableName));
    rows_ = book->GetCache(fieldNames_)->Rows();
}

// Neither constructor works out the visible rows; the list of them is empty until WriteValue,
// SetFilter or CreateForm calls Fill.
TRefBookValueEditor::TRefBookValueEditor(TStringDynArray fieldNames, TVariantTable rows)
    : fieldNames_(std::move(fieldNames)), rows_(std::move(rows)) {}

// The window goes to Fill as an argument because it has not been returned to the base class yet.
TExForm* TRefBookValueEditor::CreateForm() {
    auto* form = new TRefBookValueForm(*this);
    Fill(value_, form);
    return form;
}

// Works without a window as well: then only the visible rows are worked out.
void TRefBookValueEditor::WriteValue(const Variant& value) {
    value_ = value;
    Fill(value_, HasForm() ? Form() : nullptr);
}

// Passing an empty value means that the row of the present key gets no exemption from the filter.
// With the window open the first match becomes the value as the user types; when nothing matches,
// the old value stays.
void TRefBookValueEditor::SetFilter(std::string_view text) {
    filter_.SetText(text);
    Fill(Variant(), HasForm() ? Form() : nullptr);
}

// The comparison makes a repeated choice harmless. Fill can choose the same row twice, through the
// list's signal and by its own call, and Changed runs only for the first. value_ is set before
// Changed, so code run from there reads the new key.
void TRefBookValueEditor::SelectVisibleRow(int index) {
    if (index < 0 || static_cast<size_t>(index) >= visibleRows_.size()) return;
    const TVariantDynArray& row = rows_[static_cast<size_t>(visibleRows_[static_cast<size_t>(index)])];
    const Variant key = row.empty() ? Variant() : row[0];
    if (VariantsEqual(key, value_)) return;
    value_ = key;
    Changed();
}

void TRefBookValueEditor::Fill(const Variant& value, TRefBookValueForm* form) {
    // Taken before the form is filled, because value may refer to value_ itself, which choosing a
    // row replaces.
    const bool hasValue = RefBookHasValue(value);
    visibleRows_.clear();
    int focusIndex = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const TVariantDynArray& row = rows_[r];
        // The row of the key skips the filter. focusIndex is its place among the visible rows, not
        // in rows_: if it is row 5 and two rows before it passed, the index is 2. Should several
        // rows carry the key, the last one gets the focus.
        if (hasValue && !row.empty() && VariantsEqual(row[0], value)) {
            focusIndex = static_cast<int>(visibleRows_.size());
            visibleRows_.push_back(static_cast<int>(r));
            continue;
        }
        if (filter_.Words().Count() > 0) {
            // The cells are joined with spaces into one text, so words typed together may match in
            // different columns: the cells 7 and Oak are searched as "7 Oak".
            std::string text;
            for (const Variant& cell : row) {
                if (!text.empty()) text += ' ';
                text += RefBookCellText(cell);
            }
            if (!filter_.Matches(text)) continue;
        }
        visibleRows_.push_back(static_cast<int>(r));
    }
    if (!form) return;
    form->Fill(focusIndex);
    if (!hasValue && !visibleRows_.empty()) SelectVisibleRow(form->FocusedRow());
}

} // namespace korvo
