// The attribute-table item and its structure page (see the header).
#include "explorer/BrowsedSemTables.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/ArrayUtils.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataTypes.h"
#include "desktop/GisAccessProviders.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/EditFieldInfo.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/DbTableInfos.h"
#include "model/Layers.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr int kSemPageObjectRole = Qt::UserRole;
// The size a variable-size field gets when it had none.
constexpr int32_t kSemPageDefaultSize = 20;

void* SemPageItemObject(const QTreeWidgetItem* item) {
    return item ? item->data(0, kSemPageObjectRole).value<void*>() : nullptr;
}

QTreeWidgetItem* SemPageSelectedItem(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void SelectSemPageItem(QTreeWidget& list, int index) {
    if (index < 0 || index >= list.topLevelItemCount()) return;
    QTreeWidgetItem* const item = list.topLevelItem(index);
    list.setCurrentItem(item);
    item->setSelected(true);
}

// The row carrying object; nil when none.
QTreeWidgetItem* FindSemPageRow(const QTreeWidget& list, const void* object) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (SemPageItemObject(list.topLevelItem(i)) == object) return list.topLevelItem(i);
    return nullptr;
}

// Rebuilds list with one row per item of items, in order, each carrying its
// item and filled by update; the row of current is selected again.
template <class TItems, class TItem>
void FillSemPageList(QTreeWidget& list, const TItems& items, const TItem* current,
                     const std::function<void(QTreeWidgetItem&)>& update) {
    const QSignalBlocker block(&list);
    list.setUpdatesEnabled(false);
    list.clear();
    for (int i = 0; i < items.Count(); ++i) {
        auto* const row = new QTreeWidgetItem(&list);
        row->setData(0, kSemPageObjectRole, QVariant::fromValue(static_cast<void*>(items.GetItem(i))));
        update(*row);
    }
    if (QTreeWidgetItem* const row = current ? FindSemPageRow(list, current) : nullptr) {
        list.setCurrentItem(row);
        row->setSelected(true);
    }
    list.setUpdatesEnabled(true);
}

// Takes item out of the structure's list (which reports the change).
void RemoveSemPageListItem(TDbTableItemList& list, TObject* item) {
    const int at = list.IndexOf(item);
    if (at >= 0) list.Delete(at);
}

QTreeWidget* MakeSemPageList(const QStringList& columns, QWidget* parent) {
    auto* const list = new QTreeWidget(parent);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    return list;
}

// A popup entry of a list with its shortcut, active while the list has the focus.
QAction* SemPageMenuItem(QTreeWidget* list, const char* caption, Qt::Key key) {
    auto* const action = new QAction(QString::fromUtf8(caption), list);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(action);
    return action;
}

QLabel* SemPageLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* const label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

std::string SemPageText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// Sets the text without running the edit's change handler.
void SetSemPageText(QLineEdit* edit, const std::string& text) {
    const QSignalBlocker block(edit);
    edit->setText(QString::fromStdString(text));
}

bool IsSemKeyFieldName(const std::string& name) {
    return AnsiSameText(name, "ID") || AnsiSameText(name, "SIMID");
}

// The reference-book link in one text, to see whether the dialog changed it.
std::string SemRefBookLinkText(const TSemFieldInfo& extra) {
    return extra.RefBookID + "#" + extra.KeyField + "#" + JoinStrArray(extra.DisplayFields, "\r\n");
}

} // namespace

// ---- TBrowsedSemTable

TBrowsedSemTable::TBrowsedSemTable(TObjectBrowser* browser, TStoredObject* table)
    : TBrowsedStoredObject(browser, table) {}

int TBrowsedSemTable::GetImageIndex() {
    return ExplorerIconSemTable;
}

const TBrowsedPropertiesClass* TBrowsedSemTable::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedSemTableProperties>();
}

// ---- TBrowsedSemTableFrame

TBrowsedSemTableFrame::TBrowsedSemTableFrame(QWidget* parent) : QFrame(parent) {
    Pages = new QTabWidget(this);

    auto* const tablePage = new QWidget(Pages);
    Caption = new QLineEdit(tablePage);
    Caption->setMaxLength(64);
    TableName = new QLineEdit(tablePage);
    TableName->setMaxLength(SemTableNameMaxLength);
    auto* const linkBox = new QGroupBox(" Тип связи ", tablePage);
    LinkOneToOne = new QRadioButton("Один объект - одна запись (один к одному)", linkBox);
    LinkOneToMany = new QRadioButton("Один объект - много записей (один ко многим)", linkBox);
    LinkType = new QButtonGroup(this);
    LinkType->addButton(LinkOneToOne, 0);
    LinkType->addButton(LinkOneToMany, 1);
    auto* const linkLayout = new QVBoxLayout(linkBox);
    linkLayout->addWidget(LinkOneToOne);
    linkLayout->addWidget(LinkOneToMany);
    auto* const tableLayout = new QFormLayout(tablePage);
    tableLayout->addRow(SemPageLabel("Название:", Caption, tablePage), Caption);
    tableLayout->addRow(SemPageLabel("Имя файла таблицы:", TableName, tablePage), TableName);
    tableLayout->addRow(linkBox);
    Pages->addTab(tablePage, "Таблица");

    auto* const fieldPage = new QWidget(Pages);
    FieldList = MakeSemPageList({"Название", "Тип", "Размер", "Спр."}, fieldPage);
    MenuFieldAdd = SemPageMenuItem(FieldList, "Добавить", Qt::Key_Insert);
    MenuFieldDelete = SemPageMenuItem(FieldList, "Удалить", Qt::Key_Delete);
    AddField = new QPushButton("Добавить", fieldPage);
    DeleteField = new QPushButton("Удалить", fieldPage);
    auto* const fieldBox = new QGroupBox(" Свойства поля ", fieldPage);
    FieldName = new QLineEdit(fieldBox);
    FieldType = new QComboBox(fieldBox);
    FieldSize = new QLineEdit(fieldBox);
    FieldCaption = new QLineEdit(fieldBox);
    UseRefBook = new QCheckBox("Использовать справочник", fieldBox);
    SelectRefBook = new QPushButton("Справочник...", fieldBox);
    FieldNameLabel = SemPageLabel("Название поля:", FieldName, fieldBox);
    FieldTypeLabel = SemPageLabel("Тип поля:", FieldType, fieldBox);
    FieldSizeLabel = SemPageLabel("Размер:", FieldSize, fieldBox);
    FieldCaptionLabel = SemPageLabel("Заголовок:", FieldCaption, fieldBox);
    auto* const fieldBoxLayout = new QGridLayout(fieldBox);
    fieldBoxLayout->addWidget(FieldNameLabel, 0, 0);
    fieldBoxLayout->addWidget(FieldName, 0, 1, 1, 3);
    fieldBoxLayout->addWidget(FieldTypeLabel, 1, 0);
    fieldBoxLayout->addWidget(FieldType, 1, 1);
    fieldBoxLayout->addWidget(FieldSizeLabel, 1, 2);
    fieldBoxLayout->addWidget(FieldSize, 1, 3);
    fieldBoxLayout->addWidget(FieldCaptionLabel, 2, 0);
    fieldBoxLayout->addWidget(FieldCaption, 2, 1, 1, 3);
    fieldBoxLayout->addWidget(UseRefBook, 3, 0, 1, 2);
    fieldBoxLayout->addWidget(SelectRefBook, 3, 3);
    MoveUpButton = new QPushButton(QString::fromUtf8("\u25B2"), fieldPage);
    MoveDownButton = new QPushButton(QString::fromUtf8("\u25BC"), fieldPage);
    auto* const moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(MoveUpButton);
    moves->addWidget(MoveDownButton);
    moves->addStretch(1);
    auto* const fieldButtons = new QHBoxLayout;
    fieldButtons->addWidget(AddField);
    fieldButtons->addWidget(DeleteField);
    fieldButtons->addStretch(1);
    auto* const fieldGrid = new QGridLayout(fieldPage);
    fieldGrid->addWidget(FieldList, 0, 0);
    fieldGrid->addLayout(moves, 0, 1);
    fieldGrid->addLayout(fieldButtons, 1, 0);
    fieldGrid->addWidget(fieldBox, 2, 0, 1, 2);
    Pages->addTab(fieldPage, "Поля");

    auto* const indexPage = new QWidget(Pages);
    IndexList = MakeSemPageList({"Поля"}, indexPage);
    MenuIndexAdd = SemPageMenuItem(IndexList, "Добавить", Qt::Key_Insert);
    MenuIndexDelete = SemPageMenuItem(IndexList, "Удалить", Qt::Key_Delete);
    AddIndex = new QPushButton("Добавить", indexPage);
    DeleteIndex = new QPushButton("Удалить", indexPage);
    auto* const indexBox = new QGroupBox(" Свойства индекса ", indexPage);
    IndexFields = new QLineEdit(indexBox);
    IndexFields->setReadOnly(true);
    EditIndexFields = new QPushButton("...", indexBox);
    IndexFieldsLabel = SemPageLabel("Поля:", IndexFields, indexBox);
    auto* const indexBoxLayout = new QHBoxLayout(indexBox);
    indexBoxLayout->addWidget(IndexFieldsLabel);
    indexBoxLayout->addWidget(IndexFields, 1);
    indexBoxLayout->addWidget(EditIndexFields);
    auto* const indexButtons = new QHBoxLayout;
    indexButtons->addWidget(AddIndex);
    indexButtons->addWidget(DeleteIndex);
    indexButtons->addStretch(1);
    auto* const indexLayout = new QVBoxLayout(indexPage);
    indexLayout->addWidget(IndexList, 1);
    indexLayout->addLayout(indexButtons);
    indexLayout->addWidget(indexBox);
    Pages->addTab(indexPage, "Индексы");

    ValidationPanel = new QFrame(this);
    auto* const strip = new QFrame(ValidationPanel);
    strip->setFixedWidth(4);
    strip->setStyleSheet("background-color: red;");
    ValidationLabel = new QLabel(ValidationPanel);
    auto* const validationLayout = new QHBoxLayout(ValidationPanel);
    validationLayout->addWidget(strip);
    validationLayout->addWidget(ValidationLabel, 1);
    ValidationPanel->setVisible(false);

    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pages, 1);
    layout->addWidget(ValidationPanel);

    connect(Caption, &QLineEdit::textChanged, this, [this] { CaptionChange(); });
    connect(TableName, &QLineEdit::textChanged, this, [this] { TableNameChange(); });
    connect(LinkType, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) LinkTypeClick();
    });
    connect(FieldList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* const item = SemPageSelectedItem(*FieldList))
            SetCurrentField(static_cast<TDbFieldInfo*>(SemPageItemObject(item)));
    });
    connect(IndexList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* const item = SemPageSelectedItem(*IndexList))
            SetCurrentIndex(static_cast<TDbIndexInfo*>(SemPageItemObject(item)));
    });
    connect(FieldName, &QLineEdit::textChanged, this, [this] { FieldNameChange(); });
    connect(FieldCaption, &QLineEdit::textChanged, this, [this] { FieldCaptionChange(); });
    connect(FieldType, &QComboBox::currentIndexChanged, this, [this] { FieldTypeChange(); });
    connect(FieldSize, &QLineEdit::textChanged, this, [this] { FieldSizeChange(); });
    connect(UseRefBook, &QCheckBox::toggled, this, [this] { UseRefBookClick(); });
    connect(SelectRefBook, &QPushButton::clicked, this, [this] { Guard([this] { SelectRefBookClick(); }); });
    connect(AddField, &QPushButton::clicked, this, [this] { AddFieldClick(); });
    connect(MenuFieldAdd, &QAction::triggered, this, [this] { AddFieldClick(); });
    connect(DeleteField, &QPushButton::clicked, this, [this] { DeleteFieldClick(); });
    connect(MenuFieldDelete, &QAction::triggered, this, [this] { DeleteFieldClick(); });
    connect(MoveUpButton, &QPushButton::clicked, this, [this] { MoveField(-1); });
    connect(MoveDownButton, &QPushButton::clicked, this, [this] { MoveField(+1); });
    connect(AddIndex, &QPushButton::clicked, this, [this] { AddIndexClick(); });
    connect(MenuIndexAdd, &QAction::triggered, this, [this] { AddIndexClick(); });
    connect(DeleteIndex, &QPushButton::clicked, this, [this] { DeleteIndexClick(); });
    connect(MenuIndexDelete, &QAction::triggered, this, [this] { DeleteIndexClick(); });
    connect(EditIndexFields, &QPushButton::clicked, this,
            [this] { Guard([this] { EditIndexFieldsClick(); }); });
}

TBrowsedSemTableFrame::~TBrowsedSemTableFrame() {
    Done();
}

void TBrowsedSemTableFrame::Init() {
    structure_ = std::make_unique<TSemTableInfo>();
    structure_->OnChange = [this](TObject* item) { OnStructureChange(item); };
    FieldControls.AddControls({FieldNameLabel, FieldName, FieldCaptionLabel, FieldCaption, FieldTypeLabel,
                               FieldType, FieldSizeLabel, FieldSize, UseRefBook, SelectRefBook, DeleteField,
                               MenuFieldDelete, MoveUpButton, MoveDownButton});
    IndexControls.AddControls({IndexFieldsLabel, IndexFields, EditIndexFields, DeleteIndex, MenuIndexDelete});
    TypeControls.AddControls({FieldTypeLabel, FieldType, FieldSizeLabel, FieldSize});
    Pages->setCurrentIndex(0);
    UpdateControls();
}

void TBrowsedSemTableFrame::Done() {
    if (!structure_) return;
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    structure_->OnChange = nullptr;
    structure_.reset();
}

TSemTable* TBrowsedSemTableFrame::Table() const {
    return Properties ? dynamic_cast<TSemTable*>(Properties->Stored()) : nullptr;
}

void TBrowsedSemTableFrame::BeginEdit() {
    if (Properties) Properties->BeginEdit();
}

void TBrowsedSemTableFrame::Guard(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

int32_t TBrowsedSemTableFrame::SizeForType(const TSemFieldType* type, int32_t size) {
    if (!type || !type->IsVariableSize()) return 0;
    return size == 0 ? kSemPageDefaultSize : size;
}

int TBrowsedSemTableFrame::KeyFieldCount() const {
    return LinkType->checkedId() == 1 ? 2 : 1;
}

// ---- loading and applying

void TBrowsedSemTableFrame::LoadFromTable(TSemTable& table) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    TStoredObjectProvider* const provider = table.Provider();
    if (!provider) throw Exception("Таблица не принадлежит базе данных");
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(provider->GetProvider(sokLayers)).AcquireLayer(table.LayerID);
    TSemDataClient& client = SemDataClientOf(table);
    const bool saved = Loading;
    Loading = true;
    try {
        const bool exists = !table.TableName.empty() && client.TableExists(table.TableName);
        if (Properties) Properties->TableExists = exists;
        bool loaded = false;
        if (exists) {
            try {
                structure_->LoadFromSemTable(table);
                loaded = true;
            } catch (...) {
                Application().HandleException(std::current_exception());
            }
        }
        if (!loaded) {
            auto& tables = static_cast<TSemTableProvider&>(*provider);
            const std::string name = client.MakeUniqueTableName(
                layer->Name, SemTableNameMaxLength,
                [&tables](const std::string& candidate) { return tables.IsTableNameUsed(candidate); });
            table.TableName = name;
            structure_->InitNew(client, table.LayerID, table.LinkType, table.ID());
            structure_->SetTableName(name);
        }
        Properties->DbFrame()->Caption->setText(QString::fromStdString(table.Name));
        SetSemPageText(Caption, table.Name);
        SetSemPageText(TableName, table.TableName);
        {
            const QSignalBlocker block(LinkType);
            (table.LinkType >= 1 ? LinkOneToMany : LinkOneToOne)->setChecked(true);
        }
        FillFieldList();
        FillIndexList();
        ValidateTableName();
        structure_->SetModifications(0);
        UpdateControls();
    } catch (...) {
        Loading = saved;
        throw;
    }
    Loading = saved;
}

bool TBrowsedSemTableFrame::ApplyToTable(TSemTable& table) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    const uint8_t changes = structure_->GetModifications();
    if (changes != 0) CheckStructureRight();
    if (changes & DbTableRenamed) {
        auto& tables = static_cast<TSemTableProvider&>(*table.Provider());
        if (tables.IsTableNameTaken(structure_->GetTableName(), &table)) {
            AppMessageBox(SemTableNameTakenText, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    if (changes & (DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged))
        structure_->ApplyToSemTable(table);
    structure_->SaveToSemTable(table);
    table.Name = SemPageText(Caption);
    return true;
}

// ---- the structure's change event and the lists

void TBrowsedSemTableFrame::OnStructureChange(TObject* item) {
    if (Loading) return;
    if (auto* const field = dynamic_cast<TDbFieldInfo*>(item)) {
        if (QTreeWidgetItem* const listItem = FieldItem(field)) UpdateFieldItem(*listItem);
    } else if (auto* const index = dynamic_cast<TDbIndexInfo*>(item)) {
        if (QTreeWidgetItem* const listItem = IndexItem(index)) UpdateIndexItem(*listItem);
    } else {
        FillFieldList();
        FillIndexList();
    }
    if (Properties) Properties->ControlChanged();
}

QTreeWidgetItem* TBrowsedSemTableFrame::FieldItem(const TDbFieldInfo* field) const {
    return FindSemPageRow(*FieldList, field);
}

QTreeWidgetItem* TBrowsedSemTableFrame::IndexItem(const TDbIndexInfo* index) const {
    return FindSemPageRow(*IndexList, index);
}

void TBrowsedSemTableFrame::FillFieldList() {
    FillSemPageList(*FieldList, structure_->Fields(), currentField_.Get(),
                    [this](QTreeWidgetItem& item) { UpdateFieldItem(item); });
    // A field that left the structure leaves the box.
    if (currentField_ && structure_->Fields().IndexOf(currentField_.Get()) < 0) SetCurrentField(nullptr);
}

void TBrowsedSemTableFrame::FillIndexList() {
    FillSemPageList(*IndexList, structure_->Indexes(), currentIndex_.Get(),
                    [this](QTreeWidgetItem& item) { UpdateIndexItem(item); });
    if (currentIndex_ && structure_->Indexes().IndexOf(currentIndex_.Get()) < 0) SetCurrentIndex(nullptr);
}

void TBrowsedSemTableFrame::UpdateFieldItem(QTreeWidgetItem& item) {
    auto* const field = static_cast<TDbFieldInfo*>(SemPageItemObject(&item));
    if (!field) return;
    const TSemFieldInfo& extra = GetFieldExtra(*field);
    item.setText(0, QString::fromStdString(extra.Caption));
    item.setText(1, field->FieldType() ? QString::fromStdString(field->FieldType()->Caption) : QString());
    item.setText(2, QString::number(field->Size()));
    TRefBook* const book = extra.RefBookID.empty() ? nullptr : FindRefBook(extra.RefBookID);
    item.setText(3, book ? QString::fromStdString(book->Name) : QString());
}

void TBrowsedSemTableFrame::UpdateIndexItem(QTreeWidgetItem& item) {
    if (auto* const index = static_cast<TDbIndexInfo*>(SemPageItemObject(&item)))
        item.setText(0, QString::fromStdString(index->Fields()));
}

// ---- the field and index boxes

void TBrowsedSemTableFrame::SetCurrentField(TDbFieldInfo* field) {
    if (field == currentField_.Get()) return;
    currentField_ = nullptr;
    if (field) {
        SetSemPageText(FieldName, field->Name());
        SetSemPageText(FieldCaption, GetFieldExtra(*field).Caption);
        {
            const QSignalBlocker block(FieldType);
            FieldType->clear();
            TStringList types;
            FillTypeList(types);
            for (int i = 0; i < types.Count(); ++i)
                FieldType->addItem(
                    QString::fromStdString(types.Strings(i)),
                    QVariant::fromValue(static_cast<void*>(static_cast<TSemFieldType*>(types.Objects(i)))));
            SelectComboObject(*FieldType, field->FieldType());
        }
        SetSemPageText(FieldSize, std::to_string(field->Size()));
        {
            const QSignalBlocker block(UseRefBook);
            UseRefBook->setChecked(GetFieldExtra(*field).HasRefBook);
        }
        currentField_ = field;
    } else {
        SetSemPageText(FieldName, "");
        SetSemPageText(FieldCaption, "");
        {
            const QSignalBlocker block(FieldType);
            FieldType->setCurrentIndex(-1);
        }
        SetSemPageText(FieldSize, "");
        const QSignalBlocker block(UseRefBook);
        UseRefBook->setChecked(false);
        // No row stays selected while the box is empty.
        const QSignalBlocker blockList(FieldList);
        FieldList->clearSelection();
    }
    UpdateControls();
}

void TBrowsedSemTableFrame::SetCurrentIndex(TDbIndexInfo* index) {
    if (index == currentIndex_.Get()) return;
    currentIndex_ = nullptr;
    SetSemPageText(IndexFields, index ? index->Fields() : std::string());
    if (!index) {
        const QSignalBlocker block(IndexList);
        IndexList->clearSelection();
    }
    currentIndex_ = index;
    UpdateControls();
}

TSemFieldInfo& TBrowsedSemTableFrame::GetFieldExtra(TDbFieldInfo& field) {
    if (!field.SemInfo)
        field.SemInfo = std::make_unique<TSemFieldInfo>(DefaultFieldCaption(field), field.Required(),
                                                        TStringDynArray{}, std::string(), std::string());
    return *field.SemInfo;
}

std::string TBrowsedSemTableFrame::DefaultFieldCaption(const TDbFieldInfo& field) const {
    const TDbFieldList& fields = structure_->Fields();
    const int position = fields.IndexOf(const_cast<TDbFieldInfo*>(&field));
    if (position == 0 && AnsiSameText(field.Name(), "ID")) return "ID";
    if (position == 1 && AnsiSameText(field.Name(), "SIMID")) return "SIMID";
    const auto taken = [&](const std::string& caption) {
        for (int i = 0; i < fields.Count(); ++i) {
            const TDbFieldInfo* const other = fields.GetItem(i);
            if (other != &field && other->SemInfo && AnsiSameText(other->SemInfo->Caption, caption))
                return true;
        }
        return false;
    };
    for (int number = position < 0 ? 1 : position;; ++number) {
        std::string caption = "Поле" + std::to_string(number);
        if (!taken(caption)) return caption;
    }
}

TRefBook* TBrowsedSemTableFrame::FindRefBook(const std::string& id) const {
    TSemTable* const table = Table();
    if (!table || !table->Provider() || id.empty()) return nullptr;
    return static_cast<TRefBookProvider&>(table->Provider()->GetProvider(sokRefBooks)).FindRefBook(id);
}

void TBrowsedSemTableFrame::UpdateControls() {
    if (TDbFieldInfo* const field = currentField_.Get()) {
        const bool system = IsSemKeyFieldName(field->Name());
        const bool linked = GetFieldExtra(*field).HasRefBook;
        FieldControls.SetEnabled(!system);
        TypeControls.SetEnabled(!system && !linked);
        if (!system && !linked) {
            const bool sized = field->FieldType() && field->FieldType()->IsVariableSize();
            FieldSize->setEnabled(sized);
            FieldSizeLabel->setEnabled(sized);
        }
        QTreeWidgetItem* const selected = SemPageSelectedItem(*FieldList);
        const int at = selected ? FieldList->indexOfTopLevelItem(selected) : -1;
        const int count = FieldList->topLevelItemCount();
        const int keys = KeyFieldCount();
        MoveUpButton->setEnabled(!system && at >= keys + 1 && at <= count - 1);
        MoveDownButton->setEnabled(!system && at >= keys && at <= count - 2);
        SelectRefBook->setEnabled(linked && !system);
    } else {
        FieldControls.Disable();
    }
    IndexControls.SetEnabled(currentIndex_ && !currentIndex_->Primary());
}

void TBrowsedSemTableFrame::MoveField(int delta) {
    QTreeWidgetItem* const selected = SemPageSelectedItem(*FieldList);
    if (!selected) return;
    const int from = FieldList->indexOfTopLevelItem(selected);
    const int to = from + delta;
    if (to < KeyFieldCount() || to >= FieldList->topLevelItemCount()) return;
    Guard([&] {
        BeginEdit();
        structure_->MoveField(from, to);
        SelectSemPageItem(*FieldList, to);
        FieldList->setFocus();
        UpdateControls();
    });
}

void TBrowsedSemTableFrame::CheckStructureRight() {
    TSemTable* const table = Table();
    if (!table) return;
    if (table->TableName.empty() || !SemDataClientOf(*table).TableExists(table->TableName)) return;
    if (!table->GetAccessControl().HasRights(SemTableStructureRight))
        throw Exception(SemTableNoStructureRightText);
}

void TBrowsedSemTableFrame::ValidateTableName() {
    std::string message;
    TSemTable* const table = Table();
    const std::string text = SemPageText(TableName);
    if (table && !text.empty() && !AnsiSameText(text, table->TableName) &&
        SemDataClientOf(*table).TableExists(text))
        message = std::string("\r\n") + SemTableNameExistsText;
    ValidationLabel->setText(QString::fromStdString(message));
    ValidationPanel->setVisible(!message.empty());
}

// ---- handlers

void TBrowsedSemTableFrame::CaptionChange() {
    if (!Loading) Guard([this] { BeginEdit(); });
}

void TBrowsedSemTableFrame::TableNameChange() {
    Guard([this] {
        const std::string text = SemPageText(TableName);
        if (!Loading && text != structure_->GetTableName()) {
            BeginEdit();
            structure_->SetTableName(text);
        }
        ValidateTableName();
    });
}

void TBrowsedSemTableFrame::LinkTypeClick() {
    if (Loading) return;
    Guard([this] {
        const int index = LinkType->checkedId();
        if (index < 0 || index == structure_->NewLinkType) return;
        BeginEdit();
        structure_->SetLinkType(static_cast<uint8_t>(index));
        UpdateControls();
    });
}

void TBrowsedSemTableFrame::FieldNameChange() {
    TDbFieldInfo* const field = currentField_.Get();
    const std::string text = SemPageText(FieldName);
    if (!field || Loading || field->Name() == text) return;
    Guard([&] {
        BeginEdit();
        field->SetName(text);
    });
}

void TBrowsedSemTableFrame::FieldCaptionChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    Guard([&] {
        BeginEdit();
        GetFieldExtra(*field).Caption = SemPageText(FieldCaption);
        if (QTreeWidgetItem* const item = FieldItem(field)) UpdateFieldItem(*item);
    });
}

void TBrowsedSemTableFrame::FieldTypeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    const auto* const type = static_cast<const TSemFieldType*>(GetComboObject(*FieldType));
    if (!type || type == field->FieldType()) return;
    Guard([&] {
        BeginEdit();
        const ComPtr<TDbFieldInfo> keep(field);
        field->SetFieldType(type);
        const int32_t size = SizeForType(type, field->Size());
        field->SetSize(size);
        SetSemPageText(FieldSize, type->IsVariableSize() ? std::to_string(size) : std::string());
        UpdateControls();
    });
}

void TBrowsedSemTableFrame::FieldSizeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    const std::string text = SemPageText(FieldSize);
    if (text == std::to_string(field->Size())) return;
    Guard([&] {
        const int32_t size = IsIntStr(text) ? StrToInt(text) : 0;
        if (size != field->Size()) BeginEdit();
        field->SetSize(size);
    });
}

void TBrowsedSemTableFrame::UseRefBookClick() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field || Loading) return;
    TSemFieldInfo& extra = GetFieldExtra(*field);
    if (UseRefBook->isChecked() == extra.HasRefBook) return;
    const ComPtr<TDbFieldInfo> keep(field);
    Guard([&] {
        if (UseRefBook->isChecked()) {
            try {
                SelectRefBookClick();
            } catch (...) {
                const QSignalBlocker block(UseRefBook);
                UseRefBook->setChecked(GetFieldExtra(*keep).HasRefBook);
                throw;
            }
            const QSignalBlocker block(UseRefBook);
            UseRefBook->setChecked(GetFieldExtra(*keep).HasRefBook);
        } else {
            GetFieldExtra(*keep).HasRefBook = false;
        }
        UpdateControls();
        BeginEdit();
        if (QTreeWidgetItem* const item = FieldItem(keep.Get())) UpdateFieldItem(*item);
    });
}

void TBrowsedSemTableFrame::SelectRefBookClick() {
    const ComPtr<TDbFieldInfo> field(currentField_.Get());
    TSemTable* const table = Table();
    if (!field || !table) return;
    auto& books = static_cast<TRefBookProvider&>(table->Provider()->GetProvider(sokRefBooks));
    TFieldInfoForm dialog(this);
    dialog.SetProvider(books);
    TSemFieldInfo& extra = GetFieldExtra(*field);
    dialog.SetRefBook(FindRefBook(extra.RefBookID));
    dialog.SetKeyField(extra.KeyField);
    dialog.SetDisplayFields(extra.DisplayFields);
    const std::string before = SemRefBookLinkText(extra);
    if (dialog.ShowModal() == mrOk && dialog.RefBook()) {
        extra.RefBookID = dialog.RefBook()->ID();
        extra.KeyField = dialog.GetKeyField();
        extra.DisplayFields = dialog.GetDisplayFields();
        extra.HasRefBook = true;
        const ComPtr<TRefBook> book = books.AcquireRefBook(extra.RefBookID);
        const TSemTableDef def = SemDataClientOf(*book).GetTableDef(book->TableName);
        const TSemFieldDef* const key = def.FindField(extra.KeyField);
        if (!key) throw Exception(Format(SemTableNoKeyFieldFormat, {extra.KeyField}));
        const int32_t size = SizeForType(key->FieldType, key->Size);
        {
            const bool saved = Loading;
            Loading = true;
            SetSemPageText(FieldSize, std::to_string(size));
            SelectComboObject(*FieldType, key->FieldType);
            Loading = saved;
        }
        if (SemRefBookLinkText(extra) != before) BeginEdit();
        field->SetSize(size);
        field->SetFieldType(key->FieldType);
        if (QTreeWidgetItem* const item = FieldItem(field.Get())) UpdateFieldItem(*item);
    }
    UpdateControls();
}

void TBrowsedSemTableFrame::AddFieldClick() {
    Guard([this] {
        BeginEdit();
        const std::string name = structure_->MakeNewFieldName(FieldList->topLevelItemCount());
        structure_->AddField(name, TSemFieldType::FindByName("String"), -1, false, 0, kSemPageDefaultSize);
        SelectSemPageItem(*FieldList, FieldList->topLevelItemCount() - 1);
    });
}

void TBrowsedSemTableFrame::DeleteFieldClick() {
    const ComPtr<TDbFieldInfo> field(currentField_.Get());
    if (!field || IsSemKeyFieldName(field->Name())) return;
    Guard([&] {
        BeginEdit();
        SetCurrentField(nullptr);
        RemoveSemPageListItem(structure_->Fields(), field.Get());
    });
}

void TBrowsedSemTableFrame::AddIndexClick() {
    Guard([this] {
        BeginEdit();
        structure_->AddIndex(currentField_ ? currentField_->Name() : std::string(), false, -1, false);
        SelectSemPageItem(*IndexList, IndexList->topLevelItemCount() - 1);
    });
}

void TBrowsedSemTableFrame::DeleteIndexClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index) return;
    Guard([&] {
        BeginEdit();
        SetCurrentIndex(nullptr);
        RemoveSemPageListItem(structure_->Indexes(), index.Get());
    });
}

void TBrowsedSemTableFrame::EditIndexFieldsClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index || Loading) return;
    try {
        CheckStructureRight();
        TTableIndexEdit dialog(this);
        dialog.Init(*structure_, *index);
        if (dialog.ShowModal() == mrOk) {
            if (dialog.IndexFieldsText() != index->Fields()) BeginEdit();
            dialog.Store(*index);
            SetSemPageText(IndexFields, index->Fields());
        }
    } catch (...) {
        SetSemPageText(IndexFields, index->Fields());
        throw;
    }
}

// ---- TBrowsedSemTableProperties

TBrowsedSemTableProperties::~TBrowsedSemTableProperties() {
    if (semFrame_) semFrame_->Done();
}

void TBrowsedSemTableProperties::Build(TBrowsedDbFrame& frame) {
    semFrame_ = new TBrowsedSemTableFrame(&frame);
    semFrame_->setObjectName("TBrowsedSemTableFrame");
    semFrame_->Properties = this;
    semFrame_->Init();
    auto* const layout = static_cast<QVBoxLayout*>(frame.layout());
    layout->insertWidget(layout->count() - 1, semFrame_, 1);
}

void TBrowsedSemTableProperties::Detach() {
    if (semFrame_) {
        BeginUpdate();
        try {
            semFrame_->SetCurrentField(nullptr);
            semFrame_->SetCurrentIndex(nullptr);
            semFrame_->Structure().Clear();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    TBrowsedDbProperties::Detach();
}

void TBrowsedSemTableProperties::Refresh() {
    TBrowsedDbProperties::Refresh();
    if (TableExists || !semFrame_ || !Stored()) return;
    semFrame_->Structure().SetModifications(DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged);
    SetModified(true);
}

void TBrowsedSemTableProperties::LoadFromObject() {
    auto* const table = dynamic_cast<TSemTable*>(Stored());
    if (table && semFrame_) semFrame_->LoadFromTable(*table);
}

bool TBrowsedSemTableProperties::SaveToObject() {
    auto* const table = dynamic_cast<TSemTable*>(Stored());
    return !table || !semFrame_ || semFrame_->ApplyToTable(*table);
}

} // namespace korvo
