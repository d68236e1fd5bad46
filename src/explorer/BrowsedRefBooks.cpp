// The reference-book item and its structure page (see the header).
#include "explorer/BrowsedRefBooks.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "desktop/GisAccessProviders.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/DbBrowsers.h"
#include "explorer/RefBookEditors.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/DbTableInfos.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr int kRefBookPageObjectRole = Qt::UserRole;
constexpr int32_t kRefBookPageDefaultSize = 20;

void* RefBookPageItemObject(const QTreeWidgetItem* item) {
    return item ? item->data(0, kRefBookPageObjectRole).value<void*>() : nullptr;
}

QTreeWidgetItem* RefBookPageRow(const QTreeWidget& list, const void* object) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (RefBookPageItemObject(list.topLevelItem(i)) == object) return list.topLevelItem(i);
    return nullptr;
}

void SelectRefBookPageRow(QTreeWidget& list, int index) {
    if (index < 0 || index >= list.topLevelItemCount()) return;
    QTreeWidgetItem* const item = list.topLevelItem(index);
    list.setCurrentItem(item);
    item->setSelected(true);
}

template <class TItems, class TItem>
void FillRefBookPageList(QTreeWidget& list, const TItems& items, const TItem* current,
                         const std::function<void(QTreeWidgetItem&)>& update) {
    const QSignalBlocker block(&list);
    list.clear();
    for (int i = 0; i < items.Count(); ++i) {
        auto* const row = new QTreeWidgetItem(&list);
        row->setData(0, kRefBookPageObjectRole, QVariant::fromValue(static_cast<void*>(items.GetItem(i))));
        update(*row);
    }
    if (QTreeWidgetItem* const row = current ? RefBookPageRow(list, current) : nullptr) {
        list.setCurrentItem(row);
        row->setSelected(true);
    }
}

QTreeWidget* MakeRefBookPageList(const QStringList& columns, QWidget* parent) {
    auto* const list = new QTreeWidget(parent);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

QLabel* RefBookPageLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* const label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

std::string RefBookPageText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetRefBookPageText(QLineEdit* edit, const std::string& text) {
    const QSignalBlocker block(edit);
    edit->setText(QString::fromStdString(text));
}

bool RefBookHasRights(TStoredObject& object, uint32_t mask) {
    return object.GetAccessControl().HasRights(mask);
}

} // namespace

// ---- TBrowsedRefBook

TBrowsedRefBook::TBrowsedRefBook(TObjectBrowser* browser, TStoredObject* book)
    : TBrowsedStoredObject(browser, book) {}

TBrowsedRefBook::~TBrowsedRefBook() {
    if (contentsWindow_) contentsWindow_->deleteLater();
}

TRefBook& TBrowsedRefBook::Book() const {
    return static_cast<TRefBook&>(*Stored());
}

int TBrowsedRefBook::GetImageIndex() {
    return ExplorerIconRefBook;
}

const TBrowsedPropertiesClass* TBrowsedRefBook::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedRefBookProperties>();
}

void TBrowsedRefBook::FillContextMenu(TContextMenu& menu) {
    menu.AddItem("Редактировать", {}, [this](int32_t) { OpenContents(); }, CI_DEFAULT);
    TBrowsedStoredObject::FillContextMenu(menu);
}

void TBrowsedRefBook::Delete() {
    // The deletion takes the node (and may free this item) out of the tree.
    const ComPtr<TBrowsedRefBook> self(this);
    const ComPtr<TRefBook> book(&Book());
    const std::string tableName = book->TableName;
    TSemDataClient& client = SemDataClientOf(*book);
    TBrowsedStoredObject::Delete();
    if (tableName.empty() || !client.TableExists(tableName)) return;
    if (AppMessageBox(RefBookDropTableQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES)
        client.DropTable(tableName, reinterpret_cast<TSemSender>(this));
}

void TBrowsedRefBook::OpenContents() {
    TRefBook& book = Book();
    if (!RefBookHasRights(book, RefBookContentsRight)) throw Exception(RefBookNoContentsRightText);
    if (!contentsWindow_) {
        auto* const browser = dynamic_cast<TGisDbBrowser*>(Browser());
        auto form = std::make_unique<TRefBookForm>(nullptr, browser ? browser->Database() : nullptr);
        form->Init(&book);
        contentsWindow_ = form.release();
    }
    contentsWindow_->show();
    contentsWindow_->raise();
    contentsWindow_->activateWindow();
}

// ---- TBrowsedRefBookFrame

TBrowsedRefBookFrame::TBrowsedRefBookFrame(QWidget* parent) : QFrame(parent) {
    Pages = new QTabWidget(this);

    auto* const bookPage = new QWidget(Pages);
    RefBookName = new QLineEdit(bookPage);
    RefBookName->setMaxLength(RefBookNameMaxLength);
    TableName = new QLineEdit(bookPage);
    TableName->setMaxLength(RefBookNameMaxLength);
    auto* const bookLayout = new QFormLayout(bookPage);
    bookLayout->addRow(RefBookPageLabel("Название:", RefBookName, bookPage), RefBookName);
    bookLayout->addRow(RefBookPageLabel("Имя файла справочника:", TableName, bookPage), TableName);
    Pages->addTab(bookPage, "Справочник");

    auto* const fieldPage = new QWidget(Pages);
    FieldList = MakeRefBookPageList({"Название", "Тип", "Размер"}, fieldPage);
    AddField = new QPushButton("Добавить поле", fieldPage);
    DeleteField = new QPushButton("Удалить поле", fieldPage);
    auto* const fieldBox = new QGroupBox(" Свойства поля ", fieldPage);
    FieldName = new QLineEdit(fieldBox);
    FieldType = new QComboBox(fieldBox);
    FieldSize = new QLineEdit(fieldBox);
    FieldNameLabel = RefBookPageLabel("Название:", FieldName, fieldBox);
    FieldTypeLabel = RefBookPageLabel("Тип:", FieldType, fieldBox);
    FieldSizeLabel = RefBookPageLabel("Размер:", FieldSize, fieldBox);
    auto* const fieldBoxLayout = new QGridLayout(fieldBox);
    fieldBoxLayout->addWidget(FieldNameLabel, 0, 0);
    fieldBoxLayout->addWidget(FieldName, 0, 1, 1, 3);
    fieldBoxLayout->addWidget(FieldTypeLabel, 1, 0);
    fieldBoxLayout->addWidget(FieldType, 1, 1);
    fieldBoxLayout->addWidget(FieldSizeLabel, 1, 2);
    fieldBoxLayout->addWidget(FieldSize, 1, 3);
    auto* const fieldButtons = new QHBoxLayout;
    fieldButtons->addWidget(AddField);
    fieldButtons->addWidget(DeleteField);
    fieldButtons->addStretch(1);
    auto* const fieldLayout = new QVBoxLayout(fieldPage);
    fieldLayout->addWidget(FieldList, 1);
    fieldLayout->addLayout(fieldButtons);
    fieldLayout->addWidget(fieldBox);
    Pages->addTab(fieldPage, "Поля");

    auto* const indexPage = new QWidget(Pages);
    IndexList = MakeRefBookPageList({"Поля", "Первичный", "Уникальный"}, indexPage);
    AddIndex = new QPushButton("Добавить индекс", indexPage);
    DeleteIndex = new QPushButton("Удалить индекс", indexPage);
    auto* const indexBox = new QGroupBox(" Свойства индекса ", indexPage);
    IndexName = new QLineEdit(indexBox);
    IndexName->setReadOnly(true);
    IndexFields = new QLineEdit(indexBox);
    IndexFields->setReadOnly(true);
    EditIndexFields = new QPushButton("...", indexBox);
    IndexPrimary = new QCheckBox("Первичный индекс", indexBox);
    IndexNameLabel = RefBookPageLabel("Название:", IndexName, indexBox);
    IndexFieldsLabel = RefBookPageLabel("Поля:", IndexFields, indexBox);
    auto* const indexBoxLayout = new QGridLayout(indexBox);
    indexBoxLayout->addWidget(IndexNameLabel, 0, 0);
    indexBoxLayout->addWidget(IndexName, 0, 1, 1, 2);
    indexBoxLayout->addWidget(IndexFieldsLabel, 1, 0);
    indexBoxLayout->addWidget(IndexFields, 1, 1);
    indexBoxLayout->addWidget(EditIndexFields, 1, 2);
    indexBoxLayout->addWidget(IndexPrimary, 2, 1);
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

    connect(RefBookName, &QLineEdit::textChanged, this, [this] { RefBookNameChange(); });
    connect(TableName, &QLineEdit::textChanged, this, [this] { TableNameChange(); });
    connect(FieldList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = FieldList->selectedItems();
        if (!selected.isEmpty())
            SetCurrentField(static_cast<TDbFieldInfo*>(RefBookPageItemObject(selected.front())));
    });
    connect(IndexList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = IndexList->selectedItems();
        if (!selected.isEmpty())
            SetCurrentIndex(static_cast<TDbIndexInfo*>(RefBookPageItemObject(selected.front())));
    });
    connect(FieldName, &QLineEdit::textChanged, this, [this] { FieldNameChange(); });
    connect(FieldType, &QComboBox::currentIndexChanged, this, [this] { FieldTypeChange(); });
    connect(FieldSize, &QLineEdit::textChanged, this, [this] { FieldSizeChange(); });
    connect(AddField, &QPushButton::clicked, this, [this] { AddFieldClick(); });
    connect(DeleteField, &QPushButton::clicked, this, [this] { DeleteFieldClick(); });
    connect(IndexPrimary, &QCheckBox::clicked, this, [this] { IndexPrimaryClick(); });
    connect(AddIndex, &QPushButton::clicked, this, [this] { AddIndexClick(); });
    connect(DeleteIndex, &QPushButton::clicked, this, [this] { DeleteIndexClick(); });
    connect(EditIndexFields, &QPushButton::clicked, this,
            [this] { Guard([this] { EditIndexFieldsClick(); }); });
}

TBrowsedRefBookFrame::~TBrowsedRefBookFrame() {
    Done();
}

void TBrowsedRefBookFrame::Init() {
    structure_ = std::make_unique<TDbTableInfo>();
    structure_->OnChange = [this](TObject* item) { OnStructureChange(item); };
    FieldControls.AddControls(
        {FieldNameLabel, FieldName, FieldTypeLabel, FieldType, FieldSizeLabel, FieldSize, DeleteField});
    IndexControls.AddControls({IndexNameLabel, IndexName, IndexFieldsLabel, IndexFields, EditIndexFields,
                               IndexPrimary, DeleteIndex});
    TypeControls.AddControls({FieldTypeLabel, FieldType, FieldSizeLabel, FieldSize});
    Pages->setCurrentIndex(0);
    UpdateControls();
}

void TBrowsedRefBookFrame::Done() {
    if (!structure_) return;
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    structure_->OnChange = nullptr;
    structure_.reset();
}

TRefBook* TBrowsedRefBookFrame::Book() const {
    return Properties ? dynamic_cast<TRefBook*>(Properties->Stored()) : nullptr;
}

void TBrowsedRefBookFrame::BeginEdit() {
    if (Properties && !loading_) Properties->BeginEdit();
}

void TBrowsedRefBookFrame::Guard(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

// ---- loading, the default table and applying

void TBrowsedRefBookFrame::LoadStructure(TRefBook& book, TSemDataClient& client) {
    try {
        structure_->Load(client, book.TableName);
    } catch (const std::exception& error) {
        structure_->Clear();
        AppMessageBox(Format(RefBookLoadErrorFormat, {book.TableName, book.Name, std::string(error.what())}),
                      MB_OK | MB_ICONERROR);
    }
}

void TBrowsedRefBookFrame::LoadFromRefBook(TRefBook& book) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    TSemDataClient& client = SemDataClientOf(book);
    const bool saved = loading_;
    loading_ = true;
    try {
        if (Properties && Properties->DbFrame())
            Properties->DbFrame()->Caption->setText(QString::fromStdString(book.Name));
        SetRefBookPageText(RefBookName, book.Name);
        if (!book.TableName.empty()) {
            if (client.TableExists(book.TableName)) {
                LoadStructure(book, client);
            } else {
                AppMessageBox(Format(RefBookTableMissingFormat, {book.TableName}), MB_OK | MB_ICONERROR);
                CreateDefaultTable(book, book.TableName);
            }
        } else {
            TStoredObjectProvider* const provider = book.Provider();
            auto* const tables =
                provider ? dynamic_cast<TSemTableProvider*>(&provider->GetProvider(sokSemTables)) : nullptr;
            const std::string name = client.MakeUniqueTableName(
                RefBookDefaultTableName, RefBookNameMaxLength,
                [tables](const std::string& candidate) { return tables && tables->IsTableNameUsed(candidate); });
            CreateDefaultTable(book, name);
        }
        SetRefBookPageText(TableName, book.TableName);
        FillFieldList();
        FillIndexList();
        ValidateTableName();
        UpdateControls();
    } catch (...) {
        loading_ = saved;
        throw;
    }
    loading_ = saved;
}

void TBrowsedRefBookFrame::CreateDefaultTable(TRefBook& book, const std::string& name) {
    book.SetTableName(name);
    const bool saved = loading_;
    loading_ = true;
    try {
        structure_->InitNew(SemDataClientOf(book));
        structure_->SetTableName(book.TableName);
        structure_->AddField("Код", TSemFieldType::FindByName("Integer"), -1, true, 0, 0);
        structure_->AddField("Название", TSemFieldType::FindByName("String"), -1, false, 0, kRefBookPageDefaultSize);
        structure_->AddIndex("Код", true, -1, true);
        structure_->ApplyChanges();
        book.Save();
    } catch (...) {
        loading_ = saved;
        throw;
    }
    loading_ = saved;
}

bool TBrowsedRefBookFrame::ApplyToRefBook(TRefBook& book) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    const uint8_t changes = structure_->GetModifications();
    if (changes != 0) CheckStructureRight();
    if (changes & (DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged)) {
        switch (ShowMessageBox(RefBookApplyQuestion, RefBookApplyCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            structure_->ApplyChanges();
            book.SetTableName(RefBookPageText(TableName));
            SemDataClientOf(book).DbClient().PublishDbTableChange(
                SemTableChangeDefinition, book.ID(), {}, static_cast<int32_t>(structure_->Sender()),
                book.TableName);
            break;
        case IDNO: {
            // What the page shows is what is stored.
            const bool saved = loading_;
            loading_ = true;
            try {
                LoadStructure(book, SemDataClientOf(book));
                SetRefBookPageText(TableName, book.TableName);
                FillFieldList();
                FillIndexList();
                ValidateTableName();
            } catch (...) {
                loading_ = saved;
                throw;
            }
            loading_ = saved;
            break;
        }
        default:
            return false;
        }
    }
    // Set only now: "Отмена" leaves the book as it was.
    book.Name = CutSemText(RefBookPageText(RefBookName), RefBookNameMaxLength);
    return true;
}

// ---- the structure's change event and the lists

void TBrowsedRefBookFrame::OnStructureChange(TObject* item) {
    if (auto* const field = dynamic_cast<TDbFieldInfo*>(item)) {
        if (QTreeWidgetItem* const row = RefBookPageRow(*FieldList, field)) UpdateFieldItem(*row);
    } else if (auto* const index = dynamic_cast<TDbIndexInfo*>(item)) {
        if (QTreeWidgetItem* const row = RefBookPageRow(*IndexList, index)) UpdateIndexItem(*row);
    } else {
        FillFieldList();
        FillIndexList();
    }
    if (Properties && !loading_) Properties->ControlChanged();
}

void TBrowsedRefBookFrame::FillFieldList() {
    FillRefBookPageList(*FieldList, structure_->Fields(), currentField_.Get(),
                        [this](QTreeWidgetItem& item) { UpdateFieldItem(item); });
    if (currentField_ && structure_->Fields().IndexOf(currentField_.Get()) < 0) SetCurrentField(nullptr);
}

void TBrowsedRefBookFrame::FillIndexList() {
    FillRefBookPageList(*IndexList, structure_->Indexes(), currentIndex_.Get(),
                        [this](QTreeWidgetItem& item) { UpdateIndexItem(item); });
    if (currentIndex_ && structure_->Indexes().IndexOf(currentIndex_.Get()) < 0) SetCurrentIndex(nullptr);
}

void TBrowsedRefBookFrame::UpdateFieldItem(QTreeWidgetItem& item) {
    auto* const field = static_cast<TDbFieldInfo*>(RefBookPageItemObject(&item));
    if (!field) return;
    item.setText(0, QString::fromStdString(field->Name()));
    item.setText(1, field->FieldType() ? QString::fromStdString(field->FieldType()->Caption) : QString());
    item.setText(2, QString::number(field->Size()));
}

void TBrowsedRefBookFrame::UpdateIndexItem(QTreeWidgetItem& item) {
    auto* const index = static_cast<TDbIndexInfo*>(RefBookPageItemObject(&item));
    if (!index) return;
    item.setText(0, QString::fromStdString(index->Fields()));
    item.setText(1, index->Primary() ? QStringLiteral("Да") : QString());
    item.setText(2, index->Unique() ? QStringLiteral("Да") : QString());
}

void TBrowsedRefBookFrame::SetCurrentField(TDbFieldInfo* field) {
    if (field == currentField_.Get()) return;
    currentField_ = nullptr;
    if (field) {
        SetRefBookPageText(FieldName, field->Name());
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
        SetRefBookPageText(FieldSize, std::to_string(field->Size()));
        currentField_ = field;
    } else {
        SetRefBookPageText(FieldName, "");
        const QSignalBlocker block(FieldType);
        FieldType->setCurrentIndex(-1);
        SetRefBookPageText(FieldSize, "");
    }
    UpdateControls();
}

void TBrowsedRefBookFrame::SetCurrentIndex(TDbIndexInfo* index) {
    currentIndex_ = nullptr;
    SetRefBookPageText(IndexFields, index ? index->Fields() : std::string());
    {
        const QSignalBlocker block(IndexPrimary);
        IndexPrimary->setChecked(index && index->Primary());
    }
    currentIndex_ = index;
    UpdateControls();
}

void TBrowsedRefBookFrame::UpdateControls() {
    if (TDbFieldInfo* const field = currentField_.Get()) {
        FieldControls.Enable();
        const bool sized = field->FieldType() && field->FieldType()->IsVariableSize();
        FieldSize->setEnabled(sized);
        FieldSizeLabel->setEnabled(sized);
    } else {
        FieldControls.Disable();
    }
    IndexControls.SetEnabled(currentIndex_ != nullptr);
}

void TBrowsedRefBookFrame::CheckStructureRight() {
    TRefBook* const book = Book();
    if (book && !RefBookHasRights(*book, RefBookStructureRight)) throw Exception(SemTableNoStructureRightText);
}

void TBrowsedRefBookFrame::ValidateTableName() {
    std::string message;
    TRefBook* const book = Book();
    const std::string text = RefBookPageText(TableName);
    if (book && !text.empty() && !AnsiSameText(text, book->TableName) && SemDataClientOf(*book).TableExists(text))
        message = std::string("\r\n") + SemTableNameExistsText;
    ValidationLabel->setText(QString::fromStdString(message));
    ValidationPanel->setVisible(!message.empty());
}

// ---- handlers

void TBrowsedRefBookFrame::RefBookNameChange() {
    Guard([this] { BeginEdit(); });
}

void TBrowsedRefBookFrame::TableNameChange() {
    Guard([this] {
        const std::string text = RefBookPageText(TableName);
        if (text != structure_->GetTableName()) {
            BeginEdit();
            structure_->SetTableName(text);
        }
        ValidateTableName();
    });
}

void TBrowsedRefBookFrame::FieldNameChange() {
    TDbFieldInfo* const field = currentField_.Get();
    const std::string text = RefBookPageText(FieldName);
    if (!field || field->Name() == text) return;
    Guard([&] {
        BeginEdit();
        field->SetName(text);
    });
}

void TBrowsedRefBookFrame::FieldTypeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field) return;
    const auto* const type = static_cast<const TSemFieldType*>(GetComboObject(*FieldType));
    if (!type || type == field->FieldType()) return;
    Guard([&] {
        BeginEdit();
        const ComPtr<TDbFieldInfo> keep(field);
        field->SetFieldType(type);
        const int32_t size =
            type->IsVariableSize() ? (field->Size() == 0 ? kRefBookPageDefaultSize : field->Size()) : 0;
        field->SetSize(size);
        SetRefBookPageText(FieldSize, type->IsVariableSize() ? std::to_string(size) : std::string());
        UpdateControls();
    });
}

void TBrowsedRefBookFrame::FieldSizeChange() {
    TDbFieldInfo* const field = currentField_.Get();
    if (!field) return;
    const std::string text = RefBookPageText(FieldSize);
    Guard([&] {
        const int32_t size = IsIntStr(text) ? StrToInt(text) : 0;
        if (size == field->Size()) return;
        BeginEdit();
        field->SetSize(size);
    });
}

void TBrowsedRefBookFrame::AddFieldClick() {
    Guard([this] {
        BeginEdit();
        const std::string name = structure_->MakeNewFieldName(FieldList->topLevelItemCount());
        structure_->AddField(name, TSemFieldType::FindByName("String"), -1, false, 0, kRefBookPageDefaultSize);
        SelectRefBookPageRow(*FieldList, FieldList->topLevelItemCount() - 1);
    });
}

void TBrowsedRefBookFrame::DeleteFieldClick() {
    const ComPtr<TDbFieldInfo> field(currentField_.Get());
    if (!field) return;
    Guard([&] {
        BeginEdit();
        SetCurrentField(nullptr);
        const int at = structure_->Fields().IndexOf(field.Get());
        if (at >= 0) structure_->Fields().Delete(at);
    });
}

void TBrowsedRefBookFrame::IndexPrimaryClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index) return;
    // The flags are only ever gained here; the box follows the index.
    Guard([&] {
        if (!index->Primary() || !index->Unique()) {
            BeginEdit();
            index->SetPrimary(true);
            index->SetUnique(true);
        }
    });
    const QSignalBlocker block(IndexPrimary);
    IndexPrimary->setChecked(index->Primary());
}

void TBrowsedRefBookFrame::AddIndexClick() {
    Guard([this] {
        BeginEdit();
        structure_->AddIndex(currentField_ ? currentField_->Name() : std::string(), false, -1, false);
        SelectRefBookPageRow(*IndexList, IndexList->topLevelItemCount() - 1);
    });
}

void TBrowsedRefBookFrame::DeleteIndexClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index) return;
    Guard([&] {
        BeginEdit();
        SetCurrentIndex(nullptr);
        const int at = structure_->Indexes().IndexOf(index.Get());
        if (at >= 0) structure_->Indexes().Delete(at);
    });
}

void TBrowsedRefBookFrame::EditIndexFieldsClick() {
    const ComPtr<TDbIndexInfo> index(currentIndex_.Get());
    if (!index) return;
    try {
        TTableIndexEdit dialog(this);
        dialog.Init(*structure_, *index);
        if (dialog.ShowModal() == mrOk) {
            if (dialog.IndexFieldsText() != index->Fields()) BeginEdit();
            dialog.Store(*index);
            SetRefBookPageText(IndexFields, index->Fields());
        }
    } catch (...) {
        SetRefBookPageText(IndexFields, index->Fields());
        throw;
    }
}

// ---- TBrowsedRefBookProperties

TBrowsedRefBookProperties::~TBrowsedRefBookProperties() {
    if (bookFrame_) bookFrame_->Done();
}

void TBrowsedRefBookProperties::Build(TBrowsedDbFrame& frame) {
    bookFrame_ = new TBrowsedRefBookFrame(&frame);
    bookFrame_->setObjectName("TBrowsedRefBookFrame");
    bookFrame_->Properties = this;
    bookFrame_->Init();
    auto* const layout = static_cast<QVBoxLayout*>(frame.layout());
    layout->insertWidget(layout->count() - 1, bookFrame_, 1);
}

void TBrowsedRefBookProperties::Detach() {
    if (bookFrame_) {
        BeginUpdate();
        try {
            bookFrame_->SetCurrentField(nullptr);
            bookFrame_->SetCurrentIndex(nullptr);
            bookFrame_->Structure().Clear();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    TBrowsedDbProperties::Detach();
}

void TBrowsedRefBookProperties::LoadFromObject() {
    auto* const book = dynamic_cast<TRefBook*>(Stored());
    if (book && bookFrame_) bookFrame_->LoadFromRefBook(*book);
}

bool TBrowsedRefBookProperties::SaveToObject() {
    auto* const book = dynamic_cast<TRefBook*>(Stored());
    return !book || !bookFrame_ || bookFrame_->ApplyToRefBook(*book);
}

} // namespace korvo
