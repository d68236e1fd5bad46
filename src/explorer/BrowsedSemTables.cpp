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
#include "base/GisTypes.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataTypes.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/EditFieldInfo.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/DbTableInfos.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Edits the structure of an attribute table: its name and link type, its fields with captions and
// reference books, and its indexes. Loading fills a structure object from the stored table, or
// starts a new structure with a unique table name when none could be read. The change handlers
// write to that structure and announce edits with BeginEdit, but stand aside while Loading is set,
// because code then fills the same controls. Applying reads the structure's change flags, checks
// rights, name and data that would be lost, and then updates the table.
bool IsSemKeyFieldName(const std::string& name) {
    return AnsiSameText(name, "ID") || AnsiSameText(name, "SIMID");
}

// The reference-book link in one text, to see whether the dialog changed it.
std::string SemRefBookLinkText(const TSemFieldInfo& extra) {
    // HasRefBook is not part of the text, so ticking the box again with the same book reads as no
    // change here; UseRefBookClick calls BeginEdit for that case itself.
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

TBrowsedSemTableFrame::TBrowsedSemTableFrame(QWidget* parent) : TTableStructureFrame(parent) {
    static constexpr TStructureFrameTexts texts{"Добавить", "Удалить", "Название поля:", "Тип поля:", "Добавить", "Удалить"};
    auto* const tablePage = new QWidget(Pages);
    Caption = new QLineEdit(tablePage);
    Caption->setMaxLength(64);
    TableName = new QLineEdit(tablePage);
    TableName->setMaxLength(SemTableNameMaxLength);
    auto* const linkBox = new QGroupBox(" Тип связи ", tablePage);
    LinkOneToOne = new QRadioButton("Один объект - одна запись (один к одному)", linkBox);
    LinkOneToMany = new QRadioButton("Один объект - много записей (один ко многим)", linkBox);
    LinkType = new QButtonGroup(this);
    // The button IDs are the link type values themselves: LinkTypeClick passes the checked ID to
    // SetLinkType, and KeyFieldCount reads it.
    LinkType->addButton(LinkOneToOne, 0);
    LinkType->addButton(LinkOneToMany, 1);
    auto* const linkLayout = new QVBoxLayout(linkBox);
    linkLayout->addWidget(LinkOneToOne);
    linkLayout->addWidget(LinkOneToMany);
    auto* const tableLayout = new QFormLayout(tablePage);
    tableLayout->addRow(MakeLabel("Название:", Caption, tablePage), Caption);
    tableLayout->addRow(MakeLabel("Имя файла таблицы:", TableName, tablePage), TableName);
    tableLayout->addRow(linkBox);
    Pages->addTab(tablePage, "Таблица");

    const TFieldPageParts fieldPage = BuildFieldPage({"Название", "Тип", "Размер", "Спр."}, texts);
    MenuFieldAdd = AddListMenuItem(FieldList, "Добавить", Qt::Key_Insert);
    MenuFieldDelete = AddListMenuItem(FieldList, "Удалить", Qt::Key_Delete);
    FieldCaption = new QLineEdit(fieldPage.Box);
    UseRefBook = new QCheckBox("Использовать справочник", fieldPage.Box);
    SelectRefBook = new QPushButton("Справочник...", fieldPage.Box);
    FieldCaptionLabel = MakeLabel("Заголовок:", FieldCaption, fieldPage.Box);
    fieldPage.BoxLayout->addWidget(FieldCaptionLabel, 2, 0);
    fieldPage.BoxLayout->addWidget(FieldCaption, 2, 1, 1, 3);
    fieldPage.BoxLayout->addWidget(UseRefBook, 3, 0, 1, 2);
    fieldPage.BoxLayout->addWidget(SelectRefBook, 3, 3);
    MoveUpButton = new QPushButton(QString::fromUtf8("\u25B2"), fieldPage.Page);
    MoveDownButton = new QPushButton(QString::fromUtf8("\u25BC"), fieldPage.Page);
    auto* const moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(MoveUpButton);
    moves->addWidget(MoveDownButton);
    moves->addStretch(1);
    LayOutFieldPage(fieldPage, moves);

    const TIndexPageParts indexPage = BuildIndexPage({"Поля"}, texts, {});
    MenuIndexAdd = AddListMenuItem(IndexList, "Добавить", Qt::Key_Insert);
    MenuIndexDelete = AddListMenuItem(IndexList, "Удалить", Qt::Key_Delete);
    auto* const indexBoxLayout = new QHBoxLayout(indexPage.Box);
    indexBoxLayout->addWidget(IndexFieldsLabel);
    indexBoxLayout->addWidget(IndexFields, 1);
    indexBoxLayout->addWidget(EditIndexFields);
    LayOutIndexPage(indexPage);

    FinishFrame();
    connect(Caption, &QLineEdit::textChanged, this, [this] { CaptionChange(); });
    connect(LinkType, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // idToggled fires twice for one switch, for the button that goes off and for the one that
        // goes on; just the latter counts.
        if (checked) LinkTypeClick();
    });
    connect(FieldCaption, &QLineEdit::textChanged, this, [this] { FieldCaptionChange(); });
    connect(UseRefBook, &QCheckBox::toggled, this, [this] { UseRefBookClick(); });
    // Guarded here because SelectRefBookClick can throw; UseRefBookClick calls it inside a Guard
    // of its own.
    connect(SelectRefBook, &QPushButton::clicked, this, [this] { Guard([this] { SelectRefBookClick(); }); });
    connect(MenuFieldAdd, &QAction::triggered, this, [this] { AddFieldClick(); });
    connect(MenuFieldDelete, &QAction::triggered, this, [this] { DeleteFieldClick(); });
    connect(MoveUpButton, &QPushButton::clicked, this, [this] { MoveField(-1); });
    connect(MoveDownButton, &QPushButton::clicked, this, [this] { MoveField(+1); });
    connect(MenuIndexAdd, &QAction::triggered, this, [this] { AddIndexClick(); });
    connect(MenuIndexDelete, &QAction::triggered, this, [this] { DeleteIndexClick(); });
}

TBrowsedSemTableFrame::~TBrowsedSemTableFrame() {
    // Called here while this class's overrides still apply; in the base destructor virtual calls
    // would no longer reach them. The page's destructor calls Done too, so it can run twice for
    // one frame.
    Done();
}

void TBrowsedSemTableFrame::Init() {
    InitStructure(std::make_unique<TSemTableInfo>());
    FieldControls.AddControls({FieldCaptionLabel, FieldCaption, UseRefBook, SelectRefBook, MenuFieldDelete,
                               MoveUpButton, MoveDownButton});
    IndexControls.AddControls({MenuIndexDelete});
    Pages->setCurrentIndex(0);
    UpdateControls();
}

TSemTableInfo& TBrowsedSemTableFrame::Structure() const {
    return static_cast<TSemTableInfo&>(TTableStructureFrame::Structure());
}

TSemTable* TBrowsedSemTableFrame::Table() const {
    // Null without a page or when the page shows something other than an attribute table, so
    // callers have to allow for it.
    return Properties ? dynamic_cast<TSemTable*>(Properties->Stored()) : nullptr;
}

TBrowsedDbProperties* TBrowsedSemTableFrame::Page() const {
    return Properties;
}

TStoredObject* TBrowsedSemTableFrame::Owner() const {
    return Table();
}

std::string TBrowsedSemTableFrame::OwnerTableName() const {
    TSemTable* const table = Table();
    return table ? table->TableName : std::string();
}

bool TBrowsedSemTableFrame::IsFixedField(TDbFieldInfo& field) {
    return IsSemKeyFieldName(field.Name());
}

bool TBrowsedSemTableFrame::IsFieldTypeLocked(TDbFieldInfo& field) {
    // A linked field takes its type and size from the key field of the reference book, see
    // SelectRefBookClick, so the type is not free to choose. The query may create the field's
    // SemInfo through GetFieldExtra.
    return GetFieldExtra(field).HasRefBook;
}

bool TBrowsedSemTableFrame::IsFixedIndex(const TDbIndexInfo& index) const {
    return index.Primary();
}

int TBrowsedSemTableFrame::KeyFieldCount() const {
    // Link ID 1 (many records) has two leading key fields, ID and SIMID; ID 0 or no checked button
    // gives one. MoveField refuses these rows as a target.
    return LinkType->checkedId() == 1 ? 2 : 1;
}

// ---- loading and applying

void TBrowsedSemTableFrame::LoadFromTable(TSemTable& table) {
    // The current field and index belong to the structure about to be refilled, so they are let go
    // before it is reloaded.
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    TStoredObjectProvider* const provider = table.Provider();
    if (!provider) throw Exception("Таблица не принадлежит базе данных");
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(provider->GetProvider(sokLayers)).AcquireLayer(table.LayerID);
    TSemDataClient& client = SemDataClientOf(table);
    // The old value is restored at the end instead of false, so a load inside another load does
    // not end the outer one's Loading.
    const bool saved = Loading;
    Loading = true;
    try {
        const bool exists = !table.TableName.empty() && client.TableExists(table.TableName);
        if (Properties) Properties->TableExists = exists;
        bool loaded = false;
        if (exists) {
            RunHandlingErrors([&] {
                Structure().LoadFromSemTable(table);
                // Set as the last step of the lambda, so an error handled by RunHandlingErrors
                // leaves it false and the table is set up as new below.
                loaded = true;
            });
        }
        if (!loaded) {
            auto& tables = static_cast<TSemTableProvider&>(*provider);
            const std::string name = client.MakeUniqueTableName(
                layer->Name, SemTableNameMaxLength,
                [&tables](const std::string& candidate) { return tables.IsTableNameUsed(candidate); });
            table.TableName = name;
            Structure().InitNew(client, table.LayerID, table.LinkType, table.ID());
            Structure().SetTableName(name);
        }
        Properties->DbFrame()->Caption->setText(QString::fromStdString(table.Name));
        SetTextOf(Caption, table.Name);
        SetTextOf(TableName, table.TableName);
        {
            // setChecked would make the group emit idToggled, which is meant for the user's
            // choice. Stored link types above 1 are shown as one to many.
            const QSignalBlocker block(LinkType);
            (table.LinkType >= 1 ? LinkOneToMany : LinkOneToOne)->setChecked(true);
        }
        FillFieldList();
        FillIndexList();
        ValidateTableName();
        // Comes after the filling steps, so marks left by them or by InitNew are not taken for
        // edits; Refresh sets the flags again for a table that does not exist.
        Structure().SetModifications(0);
        UpdateControls();
    } catch (...) {
        Loading = saved;
        throw;
    }
    Loading = saved;
}

namespace {

// The stored fields of table the structure no longer has that hold values,
// one line each (SemTableDeletedFieldFormat); empty when none.
std::string DeletedFieldsWithValues(const TSemTableInfo& structure, TSemTable& table) {
    if (table.TableName.empty()) return {};
    TSemDataClient& client = SemDataClientOf(table);
    std::string lines;
    TFieldInfoList& stored = table.GetFieldInfos();
    for (int i = 0; i < stored.GetCount(); ++i) {
        const TFieldInfo& field = *stored.GetItem(i);
        if (IsSystemFieldName(field.Name)) continue;
        bool kept = false;
        // The comparison uses OriginalName, so a field renamed from A to B still matches the
        // stored A and is not reported as deleted.
        for (int k = 0; k < structure.Fields().Count() && !kept; ++k)
            kept = SameText(structure.Fields().GetItem(k)->OriginalName, field.Name);
        if (kept) continue;
        // Counts by selecting the rows where the field is not null, one query per removed field,
        // so the cost grows with the data.
        const size_t values =
            client.SelectRows(table.TableName, {field.Name}, field.Name + " IS NOT NULL", {}, false).size();
        if (values == 0) continue;
        if (!lines.empty()) lines += '\n';
        lines += Format(SemTableDeletedFieldFormat, {field.GetDisplayName(), static_cast<int32_t>(values)});
    }
    return lines;
}

} // namespace

// The checks come before the writes: returning false for a taken name or a declined question
// leaves the table as it was, and a missing right throws.
bool TBrowsedSemTableFrame::ApplyToTable(TSemTable& table) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    const uint8_t changes = Structure().GetModifications();
    if (changes != 0) CheckStructureRight();
    if (changes & DbTableRenamed) {
        auto& tables = static_cast<TSemTableProvider&>(*table.Provider());
        if (tables.IsTableNameTaken(Structure().GetTableName(), &table)) {
            AppMessageBox(SemTableNameTakenText, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    if (changes & DbTableFieldsChanged) {
        const std::string deleted = DeletedFieldsWithValues(Structure(), table);
        if (!deleted.empty() && !AskYesNo(Format(SemTableDeleteFieldsFormat, {table.GetCaption(), deleted})))
            return false;
    }
    if (changes & (DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged))
        Structure().ApplyToSemTable(table);
    // This and the name are written even when no flag is set, as a new name alone does not change
    // the structure.
    Structure().SaveToSemTable(table);
    table.Name = TextOf(Caption);
    return true;
}

// ---- the lists and the boxes

void TBrowsedSemTableFrame::UpdateFieldItem(QTreeWidgetItem& item) {
    auto* const field = static_cast<TDbFieldInfo*>(RowObject(&item));
    if (!field) return;
    // The base method runs first so that the caption set below is what remains in column 0.
    TTableStructureFrame::UpdateFieldItem(item);
    const TSemFieldInfo& extra = GetFieldExtra(*field);
    item.setText(0, QString::fromStdString(extra.Caption));
    TRefBook* const book = extra.RefBookID.empty() ? nullptr : FindRefBook(extra.RefBookID);
    item.setText(3, book ? QString::fromStdString(book->Name) : QString());
}

void TBrowsedSemTableFrame::ShowFieldDetails(TDbFieldInfo* field) {
    SetTextOf(FieldCaption, field ? GetFieldExtra(*field).Caption : std::string());
    {
        // setChecked emits toggled, which would call UseRefBookClick and could open the book
        // dialog while a field is merely being shown.
        const QSignalBlocker block(UseRefBook);
        UseRefBook->setChecked(field && GetFieldExtra(*field).HasRefBook);
    }
    if (!field) {
        // No row stays selected while the box is empty.
        const QSignalBlocker block(FieldList);
        FieldList->clearSelection();
    }
}

void TBrowsedSemTableFrame::ShowIndexDetails(TDbIndexInfo* index) {
    if (index) return;
    const QSignalBlocker block(IndexList);
    IndexList->clearSelection();
}

// Creates the extra data on first use, so even a query may add it to the field. The new object
// starts with empty link texts and takes its caption from DefaultFieldCaption.
TSemFieldInfo& TBrowsedSemTableFrame::GetFieldExtra(TDbFieldInfo& field) {
    if (!field.SemInfo)
        field.SemInfo = std::make_unique<TSemFieldInfo>(DefaultFieldCaption(field), field.Required(),
                                                        TStringDynArray{}, std::string(), std::string());
    return *field.SemInfo;
}

// The key names serve as captions just at their own positions, ID at 0 and SIMID at 1. Other
// fields get "Поле" plus a number that starts at their position: at position 3 with "Поле3" taken,
// the result is "Поле4" if that is free.
std::string TBrowsedSemTableFrame::DefaultFieldCaption(const TDbFieldInfo& field) const {
    const TDbFieldList& fields = Structure().Fields();
    const int position = fields.IndexOf(const_cast<TDbFieldInfo*>(&field));
    if (position == 0 && AnsiSameText(field.Name(), "ID")) return "ID";
    if (position == 1 && AnsiSameText(field.Name(), "SIMID")) return "SIMID";
    const auto taken = [&](const std::string& caption) {
        for (int i = 0; i < fields.Count(); ++i) {
            const TDbFieldInfo* const other = fields.GetItem(i);
            // Fields without SemInfo are skipped; asking GetFieldExtra for them would call this
            // method again and could recurse without end.
            if (other != &field && other->SemInfo && AnsiSameText(other->SemInfo->Caption, caption))
                return true;
        }
        return false;
    };
    // A field that is not in the list has a negative position and starts at 1. The loop ends
    // because a finite list cannot take every number.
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
    TTableStructureFrame::UpdateControls();
    TDbFieldInfo* const field = CurrentField();
    if (!field) return;
    const bool system = IsFixedField(*field);
    const bool linked = GetFieldExtra(*field).HasRefBook;
    QTreeWidgetItem* const selected = SelectedRow(*FieldList);
    const int at = selected ? FieldList->indexOfTopLevelItem(selected) : -1;
    const int count = FieldList->topLevelItemCount();
    const int keys = KeyFieldCount();
    // With 2 key rows and 5 rows in all, up is possible for rows 3 and 4 and down for rows 2 and
    // 3. No selection gives -1 and disables both.
    MoveUpButton->setEnabled(!system && at >= keys + 1 && at <= count - 1);
    MoveDownButton->setEnabled(!system && at >= keys && at <= count - 2);
    SelectRefBook->setEnabled(linked && !system);
}

void TBrowsedSemTableFrame::MoveField(int delta) {
    QTreeWidgetItem* const selected = SelectedRow(*FieldList);
    if (!selected) return;
    const int from = FieldList->indexOfTopLevelItem(selected);
    const int to = from + delta;
    if (to < KeyFieldCount() || to >= FieldList->topLevelItemCount()) return;
    Guard([&] {
        // BeginEdit comes before the change, so an exception thrown there leaves the structure as
        // it was.
        BeginEdit();
        // List rows double as field positions in the structure, so both must keep the same order.
        Structure().MoveField(from, to);
        SelectRow(*FieldList, to);
        FieldList->setFocus();
        UpdateControls();
    });
}

void TBrowsedSemTableFrame::CheckStructureRight() {
    TSemTable* const table = Table();
    if (!table) return;
    // The right guards existing structures: a table without a name or not yet in the database
    // passes without it.
    if (table->TableName.empty() || !SemDataClientOf(*table).TableExists(table->TableName)) return;
    if (!table->GetAccessControl().HasRights(SemTableStructureRight))
        throw Exception(SemTableNoStructureRightText);
}

// ---- handlers

void TBrowsedSemTableFrame::CaptionChange() {
    if (!Loading) Guard([this] { BeginEdit(); });
}

void TBrowsedSemTableFrame::LinkTypeClick() {
    if (Loading) return;
    Guard([this] {
        const int index = LinkType->checkedId();
        // Choosing the type already set is no edit; a negative ID means that no button is checked.
        if (index < 0 || index == Structure().NewLinkType) return;
        BeginEdit();
        Structure().SetLinkType(static_cast<uint8_t>(index));
        UpdateControls();
    });
}

void TBrowsedSemTableFrame::FieldCaptionChange() {
    TDbFieldInfo* const field = CurrentField();
    if (!field || Loading) return;
    Guard([&] {
        BeginEdit();
        GetFieldExtra(*field).Caption = TextOf(FieldCaption);
        if (QTreeWidgetItem* const item = FieldItem(field)) UpdateFieldItem(*item);
    });
}

void TBrowsedSemTableFrame::UseRefBookClick() {
    TDbFieldInfo* const field = CurrentField();
    if (!field || Loading) return;
    TSemFieldInfo& extra = GetFieldExtra(*field);
    if (UseRefBook->isChecked() == extra.HasRefBook) return;
    // Holds the field while the modal dialog runs, in case the structure drops it meanwhile.
    const ComPtr<TDbFieldInfo> keep(field);
    Guard([&] {
        if (UseRefBook->isChecked()) {
            try {
                // The dialog sets HasRefBook on OK; after a cancel it is still false, so the tick
                // is taken back below. After an error the box also follows the data before Guard
                // gets the exception.
                SelectRefBookClick();
            } catch (...) {
                const QSignalBlocker block(UseRefBook);
                UseRefBook->setChecked(GetFieldExtra(*keep).HasRefBook);
                throw;
            }
            const QSignalBlocker block(UseRefBook);
            UseRefBook->setChecked(GetFieldExtra(*keep).HasRefBook);
        } else {
            // The rest of the link stays, so ticking the box again opens the dialog with the
            // former book and fields.
            GetFieldExtra(*keep).HasRefBook = false;
        }
        UpdateControls();
        BeginEdit();
        if (QTreeWidgetItem* const item = FieldItem(keep.Get())) UpdateFieldItem(*item);
    });
}

void TBrowsedSemTableFrame::SelectRefBookClick() {
    const ComPtr<TDbFieldInfo> field(CurrentField());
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
        // The field must be able to hold the book's key values, so it takes type and size from the
        // key field's definition in the book's table.
        const ComPtr<TRefBook> book = books.AcquireRefBook(extra.RefBookID);
        const TSemTableDef def = SemDataClientOf(*book).GetTableDef(book->TableName);
        const TSemFieldDef* const key = def.FindField(extra.KeyField);
        if (!key) throw Exception(Format(SemTableNoKeyFieldFormat, {extra.KeyField}));
        const int32_t size = SizeForType(key->FieldType, key->Size);
        {
            const bool saved = Loading;
            // Code updates the two controls here; with Loading set, handlers that test it do not
            // take this for user input.
            Loading = true;
            SetTextOf(FieldSize, std::to_string(size));
            SelectComboObject(*FieldType, key->FieldType);
            Loading = saved;
        }
        // Confirming the dialog with the same link is not announced as an edit.
        if (SemRefBookLinkText(extra) != before) BeginEdit();
        field->SetSize(size);
        field->SetFieldType(key->FieldType);
        if (QTreeWidgetItem* const item = FieldItem(field.Get())) UpdateFieldItem(*item);
    }
    UpdateControls();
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
    InsertStructureFrame(frame, semFrame_);
}

void TBrowsedSemTableProperties::Detach() {
    ReleaseStructureFrame(*this, semFrame_.data());
    TBrowsedDbProperties::Detach();
}

// For a table not in the database all three flags are set and the page is marked modified, so
// applying reaches ApplyToSemTable even if the user changes nothing. The flags have to be set
// after any load, because LoadFromTable resets them to 0.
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
    // True also when there is nothing to save; false comes from ApplyToTable when the name is
    // taken or the user declines.
    return !table || !semFrame_ || semFrame_->ApplyToTable(*table);
}

} // namespace korvo
