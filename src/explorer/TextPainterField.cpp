// The label field picker (see the header).
#include "explorer/TextPainterField.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>

#include "base/ZeSysUtils.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataTypes.h"
#include "model/FieldInfos.h"
#include "model/Layers.h"
#include "model/SemAccess.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// The geometric values under "Пространственный объект", by position.
constexpr const char* kGeometricRefs[] = {"Perimeter", "Square"};

// A node of the field tree: a table node carries its table, a field node its
// table and field, a geometric node its position.
class TFieldPickerNode final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Null on the geometric nodes and their parent. A borrowed pointer into the layer's tables, as
    // is Field, so those tables must outlive the tree.
    TSemTable* Table = nullptr;
    TFieldInfo* Field = nullptr;
    // Index into kGeometricRefs; stays -1 on table nodes, field nodes and the parent of the
    // geometric ones.
    int Geometric = -1;
};

// The item constructors attach the node at once, under parent or, when parent is null, at the top
// level, so the tree owns it. Every node has to come from here, because the form casts
// currentItem() to TFieldPickerNode unchecked.
TFieldPickerNode* NewPickerNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& caption) {
    auto* const node = parent ? new TFieldPickerNode(parent) : new TFieldPickerNode(tree);
    node->setText(0, QString::fromStdString(caption));
    return node;
}

// The text as an integer; -1 when it is not one.
int PickerIntegerOf(const QString& text) {
    // Trimmed first because from_chars does not skip spaces. It also stops quietly at the first
    // foreign character, so the end pointer is compared too: " 12 " gives 12, while "12a", "+5",
    // an empty text and a number too large for int give -1. "-3" gives -3, which callers drop with
    // their >= 0 tests.
    const std::string digits = text.trimmed().toStdString();
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return digits.empty() || error != std::errc() || end != digits.data() + digits.size() ? -1 : value;
}

// The null test on FieldType must stay ahead of the IsDisplayable call.
bool IsPickableField(const TFieldInfo& field) {
    return field.IsUserField() && field.FieldType && field.FieldType->IsDisplayable();
}

} // namespace

TSelectTextPainterFieldForm::TSelectTextPainterFieldForm(QWidget* parent) : TExForm(parent) {
    setObjectName("SelectTextPainterFieldForm");
    setWindowTitle(QString::fromUtf8("Поле семантических данных"));
    SetFormPosition(this, poOwnerFormCenter);
    auto* const layout = new QVBoxLayout(this);
    auto* const fieldLabel = new QLabel(QString::fromUtf8("Поле:"), this);
    FieldsTreeView = new QTreeWidget(this);
    FieldsTreeView->setObjectName("FieldsTreeView");
    FieldsTreeView->setHeaderHidden(true);
    FieldsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fieldLabel->setBuddy(FieldsTreeView);
    layout->addWidget(fieldLabel);
    layout->addWidget(FieldsTreeView, 1);

    RecNumGroupBox = new QGroupBox(QString::fromUtf8(" Количество записей: "), this);
    // Both radio buttons share the group box as parent, which is what makes Qt treat them as
    // mutually exclusive.
    RecNumAllRadioButton = new QRadioButton(QString::fromUtf8("Все"), RecNumGroupBox);
    RecNumRadioButton = new QRadioButton(QString::fromUtf8("С указанным номером:"), RecNumGroupBox);
    RecNumEdit = new QLineEdit(RecNumGroupBox);
    RecNumEdit->setObjectName("RecNumEdit");
    RecNumEdit->setEnabled(false);
    auto* const recNum = new QHBoxLayout(RecNumGroupBox);
    recNum->addWidget(RecNumAllRadioButton);
    recNum->addWidget(RecNumRadioButton);
    recNum->addWidget(RecNumEdit);
    layout->addWidget(RecNumGroupBox);

    FormatGroupBox = new QGroupBox(QString::fromUtf8(" Формат числа: "), this);
    PrecLabel = new QLabel(QString::fromUtf8("Всего цифр:"), FormatGroupBox);
    PrecEdit = new QLineEdit(FormatGroupBox);
    PrecEdit->setObjectName("PrecEdit");
    ScaleLabel = new QLabel(QString::fromUtf8("После запятой:"), FormatGroupBox);
    ScaleEdit = new QLineEdit(FormatGroupBox);
    ScaleEdit->setObjectName("ScaleEdit");
    auto* const format = new QHBoxLayout(FormatGroupBox);
    for (QWidget* widget : std::initializer_list<QWidget*>{PrecLabel, PrecEdit, ScaleLabel, ScaleEdit})
        format->addWidget(widget);
    layout->addWidget(FormatGroupBox);

    OkButton = new QPushButton(QString::fromUtf8("ОК"), this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QString::fromUtf8("Отмена"), this);
    CancelButton->setObjectName("CancelButton");
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(FieldsTreeView, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });
    // clicked fires on user action but not on setChecked, so code that switches these buttons has
    // to call UpdateControls itself, as Init does.
    for (QRadioButton* button : {RecNumAllRadioButton, RecNumRadioButton})
        connect(button, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    for (QLineEdit* edit : {RecNumEdit, PrecEdit, ScaleEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
}

// Rebuilds the tree and picks the starting row: an exact match (chosen) wins, otherwise the parent
// node it would have been under (fallback). An empty table means a geometric value; a negative
// scale or prec means not given.
void TSelectTextPainterFieldForm::Init(TLayer& layer, const std::string& table, int scale, int prec,
                                       const std::string& row, const std::string& field) {
    FieldsTreeView->clear();
    TFieldPickerNode* chosen = nullptr;
    TFieldPickerNode* fallback = nullptr;

    TFieldPickerNode* const object = NewPickerNode(FieldsTreeView, nullptr, "Пространственный объект");
    for (int position : {0, 1}) {
        // Positions, captions and kGeometricRefs go in step: 0 is the perimeter, 1 the area.
        // Another value needs this loop, the caption choice and the range check in GetReference
        // extended together.
        TFieldPickerNode* const node =
            NewPickerNode(FieldsTreeView, object, position == 0 ? "Периметр" : "Площадь");
        node->Geometric = position;
        if (table.empty() && SameText(field, kGeometricRefs[position])) chosen = node;
    }
    object->setExpanded(true);
    // An unknown geometric name lands on the parent node, whose SelectionKind is 0, so OK stays
    // disabled until a value is picked.
    if (table.empty()) fallback = object;

    const TSemTableList& tables = layer.SemTables();
    for (int i = 0; i < tables.Count(); ++i) {
        TSemTable* const semTable = tables.GetItem(i);
        TFieldPickerNode* const tableNode = NewPickerNode(FieldsTreeView, nullptr, semTable->Name);
        tableNode->Table = semTable;
        // A reference may name the table by either of its two names; GetReference writes back
        // Name.
        const bool named = !table.empty() &&
                           (AnsiSameText(table, semTable->Name) || AnsiSameText(table, semTable->TableName));
        const TFieldInfoList& fields = semTable->GetFieldInfos();
        for (int k = 0; k < fields.GetCount(); ++k) {
            TFieldInfo* const info = fields.GetItem(k);
            if (!IsPickableField(*info)) continue;
            TFieldPickerNode* const node = NewPickerNode(FieldsTreeView, tableNode, info->GetDisplayName());
            node->Table = semTable;
            node->Field = info;
            // With several matches the first one in tree order is kept, across tables as well as
            // within one.
            if (named && !chosen && (AnsiSameText(field, info->GetDisplayName()) || AnsiSameText(field, info->Name)))
                chosen = node;
        }
        // A table without pickable fields gets no row. Deleting the item also takes it out of the
        // tree, and this has to come before fallback is set, or fallback could point to a deleted
        // node.
        if (tableNode->childCount() == 0) {
            delete tableNode;
            continue;
        }
        tableNode->setExpanded(true);
        if (named && !fallback) fallback = tableNode;
    }
    // Both are null when the named table is not listed; then no row is current and SelectionKind
    // gives 0.
    FieldsTreeView->setCurrentItem(chosen ? chosen : fallback);

    RecNumEdit->setText(QString::fromStdString(row));
    (row.empty() ? RecNumAllRadioButton : RecNumRadioButton)->setChecked(true);
    if (prec >= 0) PrecEdit->setText(QString::number(prec));
    if (scale >= 0) ScaleEdit->setText(QString::number(scale));
    UpdateControls();
}

// 0 for no row or a top-level one, 1 for a geometric value, 2 for a field. Only for 2 are the
// node's Table and Field both set.
int TSelectTextPainterFieldForm::SelectionKind() const {
    const auto* const node = static_cast<const TFieldPickerNode*>(FieldsTreeView->currentItem());
    if (!node || !node->parent()) return 0;
    return node->Field ? 2 : 1;
}

// Builds the text without braces. A geometric value starts with a dot, as ".Perimeter"; a field is
// table, field and perhaps a row number, joined by dots.
std::string TSelectTextPainterFieldForm::GetReference() const {
    const auto* const node = static_cast<const TFieldPickerNode*>(FieldsTreeView->currentItem());
    std::string reference;
    switch (SelectionKind()) {
    case 0:
        return {};
    case 1:
        if (node->Geometric != 0 && node->Geometric != 1)
            RaiseInternalError("TSelectTextPainterFieldForm.GetReference", "Неверная позиция узла");
        reference = std::string(".") + kGeometricRefs[node->Geometric];
        break;
    default:
        reference = node->Table->Name + "." + node->Field->GetDisplayName();
        // The row number counts only for a one-to-many table with the second button checked, so
        // text left in the disabled edit is not written.
        if (node->Table->IsOneToMany() && RecNumRadioButton->isChecked() && !RecNumEdit->text().isEmpty())
            reference += "." + RecNumEdit->text().toStdString();
    }
    const int prec = PickerIntegerOf(PrecEdit->text());
    const int scale = PickerIntegerOf(ScaleEdit->text());
    // Width comes first, then decimals, and a missing width keeps its colon: 8 and 2 give ":8:2",
    // 2 decimals alone "::2", width 8 alone ":8".
    if (prec >= 0 && scale >= 0)
        reference += ":" + std::to_string(prec) + ":" + std::to_string(scale);
    else if (scale >= 0)
        reference += "::" + std::to_string(scale);
    else if (prec >= 0)
        reference += ":" + std::to_string(prec);
    return reference;
}

void TSelectTextPainterFieldForm::UpdateControls() {
    const auto* const node = static_cast<const TFieldPickerNode*>(FieldsTreeView->currentItem());
    const bool selected = SelectionKind() != 0;
    // Testing the kind first protects node, which may be null, and Table, which is null on
    // geometric nodes.
    const bool rowChoice = SelectionKind() == 2 && node->Table->IsOneToMany();
    SetControlsEnabled({RecNumGroupBox, RecNumAllRadioButton, RecNumRadioButton}, rowChoice);
    SetControlsEnabled({RecNumEdit}, rowChoice && RecNumRadioButton->isChecked());
    SetControlsEnabled({FormatGroupBox, PrecLabel, PrecEdit, ScaleLabel, ScaleEdit, OkButton}, selected);
    StatusBar->showMessage(QString::fromStdString("Подпись: {" + GetReference() + "}"));
}

bool ShowSelectTextPainterField(TLayer& layer, std::string& reference) {
    std::string_view inner = reference;
    // Braces are optional on input: "{.Square:8}" and ".Square:8" both parse as ".Square:8". inner
    // is a view into reference, so reference must not change before parsing is done.
    if (inner.size() >= 2 && inner.front() == '{' && inner.back() == '}') inner = inner.substr(1, inner.size() - 2);
    const TFieldRefSpec parsed = ParseFieldRefSpec(inner);
    std::string_view table;
    std::string_view field;
    std::string_view row;
    // Text that does not split into parts is looked up whole as a field name.
    if (!SplitRefParts(parsed.Ref, table, field, row)) field = parsed.Ref;
    TSelectTextPainterFieldForm form(DefaultOwnerWnd());
    // Decimals go before width here; both are plain ints, so the compiler would not catch a swap.
    form.Init(layer, std::string(table), parsed.Decimals, parsed.Width, std::string(row), std::string(field));
    // On cancel the caller's reference is left as it was.
    if (form.ShowModal() != mrOk) return false;
    reference = "{" + form.GetReference() + "}";
    return true;
}

} // namespace korvo
