// The shared structure-editing frame (see the header).
#include "explorer/TableStructureFrames.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataTypes.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/DbTableInfos.h"
#include "model/RefBooks.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Edits a table structure through a field list and an index list, each with a property box for the
// current row. An edit runs in a circle: a handler calls BeginEdit and changes the structure
// object, and the structure's change event returns through OnStructureChange to refresh the rows.
// Rows hold raw object pointers, while currentField_ and currentIndex_ name the objects the boxes
// write to. The pages and TableName must exist before FinishFrame connects them, and InitStructure
// then supplies the structure, which Done releases. Loading marks changes made by code, which must
// not count as user edits.
constexpr int kStructureRowObjectRole = Qt::UserRole;
// The size a variable-size field gets when it had none.
constexpr int32_t kStructureDefaultFieldSize = 20;

// The row carrying object; nil when none.
QTreeWidgetItem* FindStructureRow(const QTreeWidget& list, const void* object) {
    // Only addresses are compared; object itself is never dereferenced.
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (list.topLevelItem(i)->data(0, kStructureRowObjectRole).value<void*>() == object)
            return list.topLevelItem(i);
    return nullptr;
}

// Widens or narrows every column but the last to its longest text, so that
// none is cut ("Вещественное число").
void FitStructureColumns(QTreeWidget& list) {
    // The last column is left out because a tree's header stretches it over the remaining width by
    // default.
    for (int column = 0; column + 1 < list.columnCount(); ++column) list.resizeColumnToContents(column);
}

// Rebuilds list with one row per item of items, in order, each carrying its
// item and filled by update; the row of current is selected again.
template <class TItems, class TItem>
void FillStructureList(QTreeWidget& list, const TItems& items, const TItem* current,
                       const std::function<void(QTreeWidgetItem&)>& update) {
    // Without the blocker, clearing and reselecting would emit itemSelectionChanged and switch the
    // current object in the middle of the refill.
    const QSignalBlocker block(&list);
    // This also silences the refit handler set in MakeList. The blocker covers the list but not
    // its model, whose dataChanged still fires for each text set, so that handler tests
    // updatesEnabled instead.
    list.setUpdatesEnabled(false);
    list.clear();
    for (int i = 0; i < items.Count(); ++i) {
        auto* const row = new QTreeWidgetItem(&list);
        // The row doesn't own the object. As the type is lost in void*, RowObject's callers must
        // cast back to exactly the type GetItem returns here.
        row->setData(0, kStructureRowObjectRole, QVariant::fromValue(static_cast<void*>(items.GetItem(i))));
        update(*row);
    }
    if (QTreeWidgetItem* const row = current ? FindStructureRow(list, current) : nullptr) {
        list.setCurrentItem(row);
        row->setSelected(true);
    }
    FitStructureColumns(list);
    list.setUpdatesEnabled(true);
}

// Takes item out of the structure's list (which reports the change).
void RemoveStructureListItem(TDbTableItemList& list, TObject* item) {
    const int at = list.IndexOf(item);
    // An item that isn't in the list is passed over without a change.
    if (at >= 0) list.Delete(at);
}

QHBoxLayout* MakeStructureButtonRow(QPushButton* add, QPushButton* remove) {
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    return buttons;
}

} // namespace

TTableStructureFrame::TTableStructureFrame(QWidget* parent) : QFrame(parent) {
    Pages = new QTabWidget(this);
}

TTableStructureFrame::~TTableStructureFrame() {
    // OnChange captures this frame, and structure_ is destroyed only after this body, as a member.
    // Clearing the handler keeps the structure's teardown from calling into a frame that is
    // already going away.
    if (structure_) structure_->OnChange = nullptr;
}

// ---- building

TTableStructureFrame::TFieldPageParts TTableStructureFrame::BuildFieldPage(const QStringList& columns,
                                                                           const TStructureFrameTexts& texts) {
    // Creates the controls but gives the page itself no layout; LayOutFieldPage must follow with
    // the returned parts to arrange them and add the tab. The box's grid uses rows 0 and 1 over
    // four columns, so a caller can add its own rows from 2 on through the returned layout.
    auto* const page = new QWidget(Pages);
    FieldList = MakeList(columns, page);
    AddField = new QPushButton(QString::fromUtf8(texts.AddField), page);
    DeleteField = new QPushButton(QString::fromUtf8(texts.DeleteField), page);
    auto* const box = new QGroupBox(" Свойства поля ", page);
    FieldName = new QLineEdit(box);
    FieldType = new QComboBox(box);
    FieldSize = new QLineEdit(box);
    FieldNameLabel = MakeLabel(texts.FieldName, FieldName, box);
    FieldTypeLabel = MakeLabel(texts.FieldType, FieldType, box);
    FieldSizeLabel = MakeLabel("Размер:", FieldSize, box);
    auto* const boxLayout = new QGridLayout(box);
    boxLayout->addWidget(FieldNameLabel, 0, 0);
    boxLayout->addWidget(FieldName, 0, 1, 1, 3);
    boxLayout->addWidget(FieldTypeLabel, 1, 0);
    boxLayout->addWidget(FieldType, 1, 1);
    boxLayout->addWidget(FieldSizeLabel, 1, 2);
    boxLayout->addWidget(FieldSize, 1, 3);
    return {page, box, boxLayout};
}

void TTableStructureFrame::LayOutFieldPage(const TFieldPageParts& parts, QLayout* side) {
    QHBoxLayout* const buttons = MakeStructureButtonRow(AddField, DeleteField);
    // With a side layout, the list and side share the top row and the property box spans both
    // columns below. Without one, everything is stacked and the list takes the spare height.
    if (side) {
        auto* const grid = new QGridLayout(parts.Page);
        grid->addWidget(FieldList, 0, 0);
        grid->addLayout(side, 0, 1);
        grid->addLayout(buttons, 1, 0);
        grid->addWidget(parts.Box, 2, 0, 1, 2);
    } else {
        auto* const layout = new QVBoxLayout(parts.Page);
        layout->addWidget(FieldList, 1);
        layout->addLayout(buttons);
        layout->addWidget(parts.Box);
    }
    Pages->addTab(parts.Page, "Поля");
}

TTableStructureFrame::TIndexPageParts TTableStructureFrame::BuildIndexPage(
    const QStringList& columns, const TStructureFrameTexts& texts, const std::function<void(QGroupBox&)>& leading) {
    auto* const page = new QWidget(Pages);
    IndexList = MakeList(columns, page);
    AddIndex = new QPushButton(QString::fromUtf8(texts.AddIndex), page);
    DeleteIndex = new QPushButton(QString::fromUtf8(texts.DeleteIndex), page);
    auto* const box = new QGroupBox(" Свойства индекса ", page);
    // Runs before the standard index controls are created, so widgets made by leading come earlier
    // in the default tab order, which follows creation. The box is returned without a layout, so
    // arranging it is left to the caller.
    if (leading) leading(*box);
    IndexFields = new QLineEdit(box);
    IndexFields->setReadOnly(true);
    EditIndexFields = new QPushButton("...", box);
    IndexFieldsLabel = MakeLabel("Поля:", IndexFields, box);
    return {page, box};
}

void TTableStructureFrame::LayOutIndexPage(const TIndexPageParts& parts) {
    QHBoxLayout* const buttons = MakeStructureButtonRow(AddIndex, DeleteIndex);
    auto* const layout = new QVBoxLayout(parts.Page);
    layout->addWidget(IndexList, 1);
    layout->addLayout(buttons);
    layout->addWidget(parts.Box);
    Pages->addTab(parts.Page, "Индексы");
}

void TTableStructureFrame::FinishFrame() {
    ValidationPanel = new QFrame(this);
    auto* const strip = new QFrame(ValidationPanel);
    strip->setFixedWidth(4);
    strip->setStyleSheet("background-color: red;");
    ValidationLabel = new QLabel(ValidationPanel);
    auto* const validationLayout = new QHBoxLayout(ValidationPanel);
    validationLayout->addWidget(strip);
    validationLayout->addWidget(ValidationLabel, 1);
    // The strip stays hidden until ValidateTableName has a message to show.
    ValidationPanel->setVisible(false);

    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pages, 1);
    layout->addWidget(ValidationPanel);

    connect(TableName, &QLineEdit::textChanged, this, [this] { TableNameChange(); });
    // An empty selection is ignored, so the box goes on showing the current field when its row is
    // merely deselected. Clearing the box takes an explicit SetCurrentField(nullptr).
    connect(FieldList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* const item = SelectedRow(*FieldList))
            SetCurrentField(static_cast<TDbFieldInfo*>(RowObject(item)));
    });
    connect(IndexList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* const item = SelectedRow(*IndexList))
            SetCurrentIndex(static_cast<TDbIndexInfo*>(RowObject(item)));
    });
    connect(FieldName, &QLineEdit::textChanged, this, [this] { FieldNameChange(); });
    connect(FieldType, &QComboBox::currentIndexChanged, this, [this] { FieldTypeChange(); });
    connect(FieldSize, &QLineEdit::textChanged, this, [this] { FieldSizeChange(); });
    connect(AddField, &QPushButton::clicked, this, [this] { AddFieldClick(); });
    connect(DeleteField, &QPushButton::clicked, this, [this] { DeleteFieldClick(); });
    connect(AddIndex, &QPushButton::clicked, this, [this] { AddIndexClick(); });
    connect(DeleteIndex, &QPushButton::clicked, this, [this] { DeleteIndexClick(); });
    // The other click handlers call Guard themselves. EditIndexFieldsClick rethrows after
    // restoring its text, so the guard is put around it here.
    connect(EditIndexFields, &QPushButton::clicked, this,
            [this] { Guard([this] { EditIndexFieldsClick(); }); });
}

// Takes ownership of the structure, which must not be null. The control groups are filled here, so
// the widgets must already exist. TypeControls repeats four members of FieldControls, which is why
// UpdateControls sets the two groups in a fixed order.
void TTableStructureFrame::InitStructure(std::unique_ptr<TDbTableInfo> structure) {
    structure_ = std::move(structure);
    structure_->OnChange = [this](TObject* item) { OnStructureChange(item); };
    FieldControls.AddControls(
        {FieldNameLabel, FieldName, FieldTypeLabel, FieldType, FieldSizeLabel, FieldSize, DeleteField});
    IndexControls.AddControls({IndexFieldsLabel, IndexFields, EditIndexFields, DeleteIndex});
    TypeControls.AddControls({FieldTypeLabel, FieldType, FieldSizeLabel, FieldSize});
}

void TTableStructureFrame::Done() {
    if (!structure_) return;
    // Both boxes are emptied while the structure is still alive, and the handler is removed before
    // the reset so that destruction can't report changes to this frame. A second call finds no
    // structure and returns.
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    structure_->OnChange = nullptr;
    structure_.reset();
}

// ---- small helpers

void TTableStructureFrame::BeginEdit() {
    TBrowsedDbProperties* const page = Page();
    // Filling the controls from code is not an edit, so nothing starts while Loading is set;
    // without a page there is nothing to notify.
    if (page && !Loading) page->BeginEdit();
}

// Handlers run from Qt signals, which exceptions must not cross. As this is noexcept, one that got
// past RunHandlingErrors would end the program.
void TTableStructureFrame::Guard(const std::function<void()>& handler) noexcept {
    RunHandlingErrors(handler);
}

int32_t TTableStructureFrame::SizeForType(const TSemFieldType* type, int32_t size) {
    // A missing or fixed-size type gives 0 whatever size was. For a variable-size type, 0 becomes
    // 20, while 50 stays 50.
    if (!type || !type->IsVariableSize()) return 0;
    return size == 0 ? kStructureDefaultFieldSize : size;
}

void* TTableStructureFrame::RowObject(const QTreeWidgetItem* item) {
    return item ? item->data(0, kStructureRowObjectRole).value<void*>() : nullptr;
}

QTreeWidgetItem* TTableStructureFrame::SelectedRow(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void TTableStructureFrame::SelectRow(QTreeWidget& list, int index) {
    // The add handlers pass the row count minus one, which is -1 for an empty list, so an index
    // out of range is simply ignored.
    if (index < 0 || index >= list.topLevelItemCount()) return;
    QTreeWidgetItem* const item = list.topLevelItem(index);
    // Signals are not blocked here on purpose of use: the selection change makes the row's object
    // current and fills its box.
    list.setCurrentItem(item);
    item->setSelected(true);
}

QTreeWidget* TTableStructureFrame::MakeList(const QStringList& columns, QWidget* parent) {
    auto* const list = new QTreeWidget(parent);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A changed row refits the columns; a refill fits them once at its end.
    connect(list->model(), &QAbstractItemModel::dataChanged, list, [list] {
        if (list->updatesEnabled()) FitStructureColumns(*list);
    });
    return list;
}

QAction* TTableStructureFrame::AddListMenuItem(QTreeWidget* list, const char* caption, int key) {
    auto* const action = new QAction(QString::fromUtf8(caption), list);
    action->setShortcut(QKeySequence(key));
    // The shortcut fires only while this list has the focus, so the field and index lists can use
    // the same key without ambiguity.
    action->setShortcutContext(Qt::WidgetShortcut);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addAction(action);
    return action;
}

QLabel* TTableStructureFrame::MakeLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* const label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

std::string TTableStructureFrame::TextOf(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void TTableStructureFrame::SetTextOf(QLineEdit* edit, const std::string& text) {
    // Blocking textChanged keeps text set by code from reaching the change handlers as if it had
    // been typed.
    const QSignalBlocker block(edit);
    edit->setText(QString::fromStdString(text));
}

QTreeWidgetItem* TTableStructureFrame::FieldItem(const TDbFieldInfo* field) const {
    return FindStructureRow(*FieldList, field);
}

QTreeWidgetItem* TTableStructureFrame::IndexItem(const TDbIndexInfo* index) const {
    return FindStructureRow(*IndexList, index);
}

// ---- the structure's change event and the lists

void TTableStructureFrame::OnStructureChange(TObject* item) {
    // During loading the lists stay as they are, unless ListsFollowWhileLoading asks for them to
    // keep up. Even then ControlChanged below is not called.
    if (Loading && !ListsFollowWhileLoading) return;
    // A change to one field or index refreshes just its row. Anything else, including null, for
    // which both casts fail, means a wider change and rebuilds both lists.
    if (auto* const field = dynamic_cast<TDbFieldInfo*>(item)) {
        if (QTreeWidgetItem* const row = FieldItem(field)) UpdateFieldItem(*row);
    } else if (auto* const index = dynamic_cast<TDbIndexInfo*>(item)) {
        if (QTreeWidgetItem* const row = IndexItem(index)) UpdateIndexItem(*row);
    } else {
        FillFieldList();
        FillIndexList();
    }
    TBrowsedDbProperties* const page = Page();
    if (page && !Loading) page->ControlChanged();
}

void TTableStructureFrame::FillFieldList() {
    FillStructureList(*FieldList, structure_->Fields(), currentField_.Get(),
                      [this](QTreeWidgetItem& item) { UpdateFieldItem(item); });
    // A field that left the structure leaves the box.
    if (currentField_ && structure_->Fields().IndexOf(currentField_.Get()) < 0) SetCurrentField(nullptr);
}

void TTableStructureFrame::FillIndexList() {
    FillStructureList(*IndexList, structure_->Indexes(), currentIndex_.Get(),
                      [this](QTreeWidgetItem& item) { UpdateIndexItem(item); });
    // The refill can't reselect an index that has left the structure, so the box is cleared too;
    // otherwise it would go on editing a removed object.
    if (currentIndex_ && structure_->Indexes().IndexOf(currentIndex_.Get()) < 0) SetCurrentIndex(nullptr);
}

void TTableStructureFrame::UpdateFieldItem(QTreeWidgetItem& item) {
    auto* const field = static_cast<TDbFieldInfo*>(RowObject(&item));
    if (!field) return;
    item.setText(0, QString::fromStdString(field->Name()));
    item.setText(1, field->FieldType() ? QString::fromStdString(field->FieldType()->Caption) : QString());
    item.setText(2, QString::number(field->Size()));
}

void TTableStructureFrame::UpdateIndexItem(QTreeWidgetItem& item) {
    if (auto* const index = static_cast<TDbIndexInfo*>(RowObject(&item)))
        item.setText(0, QString::fromStdString(index->Fields()));
}

// ---- the field and index boxes

void TTableStructureFrame::SetCurrentField(TDbFieldInfo* field) {
    // Selecting the current field again changes nothing, which spares the type list a rebuild.
    if (field == currentField_.Get()) return;
    // With no current field, the name, type and size handlers return at once. That protects the
    // old field from values being filled in for the new one, so currentField_ is set only after
    // ShowFieldDetails.
    currentField_ = nullptr;
    if (field) {
        SetTextOf(FieldName, field->Name());
        {
            // Clearing the combo box and adding its first item both change the current index,
            // which would otherwise call FieldTypeChange.
            const QSignalBlocker block(FieldType);
            FieldType->clear();
            TStringList types;
            // The list is built afresh for each newly shown field. Each type pointer is stored
            // with its caption, and FieldTypeChange reads it back from the selected item.
            FillTypeList(types);
            for (int i = 0; i < types.Count(); ++i)
                FieldType->addItem(
                    QString::fromStdString(types.Strings(i)),
                    QVariant::fromValue(static_cast<void*>(static_cast<TSemFieldType*>(types.Objects(i)))));
            SelectComboObject(*FieldType, field->FieldType());
            FitComboToItems(*FieldType);
        }
        SetTextOf(FieldSize, std::to_string(field->Size()));
    } else {
        SetTextOf(FieldName, "");
        {
            const QSignalBlocker block(FieldType);
            FieldType->setCurrentIndex(-1);
        }
        SetTextOf(FieldSize, "");
    }
    ShowFieldDetails(field);
    currentField_ = field;
    UpdateControls();
}

void TTableStructureFrame::SetCurrentIndex(TDbIndexInfo* index) {
    // Unlike SetCurrentField, this doesn't return early for the same object, so a repeated call
    // reloads the text. The index is again detached while its details are shown.
    currentIndex_ = nullptr;
    SetTextOf(IndexFields, index ? index->Fields() : std::string());
    ShowIndexDetails(index);
    currentIndex_ = index;
    UpdateControls();
}

void TTableStructureFrame::UpdateControls() {
    if (TDbFieldInfo* const field = currentField_.Get()) {
        const bool fixed = IsFixedField(*field);
        const bool locked = IsFieldTypeLocked(*field);
        FieldControls.SetEnabled(!fixed);
        // This must come after FieldControls, which contains the same type and size controls and
        // would enable them again. For a field that is locked but not fixed, the name and
        // DeleteField stay enabled while type and size are disabled.
        TypeControls.SetEnabled(!fixed && !locked);
        if (!fixed && !locked) {
            // The size can be edited only for a variable-size type. This narrows what TypeControls
            // has just enabled, so it too has to come last.
            const bool sized = field->FieldType() && field->FieldType()->IsVariableSize();
            FieldSize->setEnabled(sized);
            FieldSizeLabel->setEnabled(sized);
        }
    } else {
        FieldControls.Disable();
    }
    IndexControls.SetEnabled(currentIndex_ && !IsFixedIndex(*currentIndex_));
}

void TTableStructureFrame::ValidateTableName() {
    std::string message;
    TStoredObject* const owner = Owner();
    const std::string text = TextOf(TableName);
    // The tests run from cheap to costly: TableExists is asked only for a non-empty name that
    // differs from the owner's. The table's own name would be found as existing, so it must not
    // count as a clash.
    if (owner && !text.empty() && !AnsiSameText(text, OwnerTableName()) && SemDataClientOf(*owner).TableExists(text))
        message = std::string("\r\n") + SemTableNameExistsText;
    ValidationLabel->setText(QString::fromStdString(message));
    ValidationPanel->setVisible(!message.empty());
}

// ---- handlers

void TTableStructureFrame::TableNameChange() {
    Guard([this] {
        const std::string text = TextOf(TableName);
        // While loading, the name is not written back, but the check below still runs, so the
        // warning matches the loaded text.
        if (!Loading && text != structure_->GetTableName()) {
            BeginEdit();
            structure_->SetTableName(text);
        }
        ValidateTableName();
    });
}

void TTableStructureFrame::FieldNameChange() {
    TDbFieldInfo* const field = currentField_.Get();
    const std::string text = TextOf(FieldName);
    // Text equal to the stored name is no change, so no edit is started for it.
    if (!field || Loading || field->Name() == text) return;
    Guard([&] {
        BeginEdit();
        field->SetName(text);
    });
}

void TTableStructureFrame::FieldTypeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    const auto* const type = static_cast<const TSemFieldType*>(GetComboObject(*FieldType));
    if (!type || type == field->FieldType()) return;
    Guard([&] {
        BeginEdit();
        // The setters report changes, which can lead to SetCurrentField and replace currentField_.
        // This reference keeps the field alive until the handler is done with it.
        const ComPtr<TDbFieldInfo> keep(field);
        field->SetFieldType(type);
        // The old size is fitted to the new type: a field of size 0 gets 20 when it becomes
        // variable-size, and one of size 50 drops to 0 when its type is fixed.
        const int32_t size = SizeForType(type, field->Size());
        field->SetSize(size);
        // SetTextOf blocks signals, so writing the adjusted size doesn't call FieldSizeChange.
        SetTextOf(FieldSize, type->IsVariableSize() ? std::to_string(size) : std::string());
        UpdateControls();
    });
}

void TTableStructureFrame::FieldSizeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    const std::string text = TextOf(FieldSize);
    if (text == std::to_string(field->Size())) return;
    Guard([&] {
        // Empty or non-numeric text counts as 0. The next test then compares numbers, not text, so
        // "007" for a size of 7, or cleared text for a size of 0, starts no edit.
        const int32_t size = IsIntStr(text) ? StrToInt(text) : 0;
        if (size == field->Size()) return;
        BeginEdit();
        field->SetSize(size);
    });
}

void TTableStructureFrame::AddFieldClick() {
    Guard([this] {
        BeginEdit();
        const std::string name = structure_->MakeNewFieldName(FieldList->topLevelItemCount());
        structure_->AddField(name, TSemFieldType::FindByName("String"), -1, false, 0, kStructureDefaultFieldSize);
        // The new field is the last row only because the structure's change event has already
        // rebuilt the list. Selecting it puts it in the box, ready to be renamed.
        SelectRow(*FieldList, FieldList->topLevelItemCount() - 1);
    });
}

void TTableStructureFrame::DeleteFieldClick() {
    // Holds the field through the removal, since the box and the structure's list both let go of
    // it below.
    const ComPtr<TDbFieldInfo> field(currentField_.Get());
    if (!field || IsFixedField(*field)) return;
    Guard([&] {
        BeginEdit();
        // The box is emptied before the field leaves the structure, so the refill that follows
        // finds no current field to select or edit.
        SetCurrentField(nullptr);
        RemoveStructureListItem(structure_->Fields(), field.Get());
    });
}

void TTableStructureFrame::AddIndexClick() {
    Guard([this] {
        BeginEdit();
        // A new index starts with the current field as its only one, or with an empty field list
        // when none is current.
        structure_->AddIndex(currentField_ ? currentField_->Name() : std::string(), false, -1, false);
        SelectRow(*IndexList, IndexList->topLevelItemCount() - 1);
    });
}

void TTableStructureFrame::DeleteIndexClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index) return;
    Guard([&] {
        BeginEdit();
        // As with fields, the box lets go first, and the local reference keeps the index valid for
        // the removal.
        SetCurrentIndex(nullptr);
        RemoveStructureListItem(structure_->Indexes(), index.Get());
    });
}

void TTableStructureFrame::EditIndexFieldsClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index || Loading) return;
    try {
        CheckIndexFieldsRight();
        TTableIndexEdit dialog(this);
        dialog.Init(*structure_, *index);
        if (dialog.ShowModal() == mrOk) {
            // Confirming the dialog without changing the field list starts no edit. The comparison
            // must come before Store, which makes the two texts the same.
            if (dialog.IndexFieldsText() != index->Fields()) BeginEdit();
            dialog.Store(*index);
            // OnStructureChange refreshes only the index's row in the list, so the text in the box
            // has to be updated here.
            SetTextOf(IndexFields, index->Fields());
        }
    } catch (...) {
        // After a failure the box again shows what the index really holds, and the exception goes
        // on to the Guard around this handler.
        SetTextOf(IndexFields, index->Fields());
        throw;
    }
}

void InsertStructureFrame(TBrowsedDbFrame& pageFrame, QWidget* frame) {
    // The page's layout must be a QVBoxLayout with at least one item, as the cast is unchecked.
    // The frame goes in before the last item: with three items it is inserted at 2 and the former
    // last one stays at the bottom. Stretch 1 gives the frame a share of the spare height.
    auto* const layout = static_cast<QVBoxLayout*>(pageFrame.layout());
    layout->insertWidget(layout->count() - 1, frame, 1);
}

} // namespace korvo
