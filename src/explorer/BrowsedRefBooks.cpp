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
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/DbBrowsers.h"
#include "explorer/RefBookEditors.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/DbTableInfos.h"
#include "model/GisAccessProviders.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Connects a reference book in the explorer tree to its contents window and to a page that edits
// the book's name and table structure. Loading the page fills a structure object from the book's
// table, or creates a default table when there is none, and then fills the lists from that
// structure. Edits stay in the structure until saving, when ApplyToRefBook asks whether to write
// them to the database. The properties object owns the link to the book, and the frame reaches the
// book only through it, so that link has to be set before the frame is used. Code that fills
// controls raises the shared Loading flag and puts back its earlier value afterwards.
constexpr int32_t kRefBookPageDefaultSize = 20;

bool RefBookHasRights(TStoredObject& object, uint32_t mask) {
    return object.GetAccessControl().HasRights(mask);
}

} // namespace

// ---- TBrowsedRefBook

TBrowsedRefBook::TBrowsedRefBook(TObjectBrowser* browser, TStoredObject* book)
    : TBrowsedStoredObject(browser, book) {}

TBrowsedRefBook::~TBrowsedRefBook() {
    // The window is not a child of this item, so it has to be disposed of here. The guarded
    // pointer is already null if the window has destroyed itself.
    if (contentsWindow_) contentsWindow_->deleteLater();
}

// The cast is unchecked: this item must only be created for a stored object that is a TRefBook.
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

// Removes the book first and offers to drop its table second, so answering "no" leaves the table
// in the database without its book.
void TBrowsedRefBook::Delete() {
    // The deletion takes the node (and may free this item) out of the tree.
    const ComPtr<TBrowsedRefBook> self(this);
    // The book, its table name and its client are fetched before the inherited deletion, because
    // Stored() can't be relied on after it.
    const ComPtr<TRefBook> book(&Book());
    const std::string tableName = book->TableName;
    TSemDataClient& client = SemDataClientOf(*book);
    TBrowsedStoredObject::Delete();
    // No question is asked when the book never had a table or the table is already gone.
    if (tableName.empty() || !client.TableExists(tableName)) return;
    if (AppMessageBox(RefBookDropTableQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES)
        client.DropTable(tableName, reinterpret_cast<TSemSender>(this));
}

// The right is checked on each call, even when the window is already open and would only be
// brought forward.
void TBrowsedRefBook::OpenContents() {
    TRefBook& book = Book();
    if (!RefBookHasRights(book, RefBookContentsRight)) throw Exception(RefBookNoContentsRightText);
    if (!contentsWindow_) {
        auto* const browser = dynamic_cast<TGisDbBrowser*>(Browser());
        // The form stays in the unique_ptr until Init succeeds. If Init throws, the form is
        // destroyed and contentsWindow_ stays null, so the next call builds a new one.
        auto form = std::make_unique<TRefBookForm>(nullptr, browser ? browser->Database() : nullptr);
        form->Init(&book);
        contentsWindow_ = form.release();
    }
    contentsWindow_->show();
    contentsWindow_->raise();
    contentsWindow_->activateWindow();
}

// ---- TBrowsedRefBookFrame

TBrowsedRefBookFrame::TBrowsedRefBookFrame(QWidget* parent) : TTableStructureFrame(parent) {
    static constexpr TStructureFrameTexts texts{"Добавить поле",  "Удалить поле",     "Название:",
                                                "Тип:",           "Добавить индекс", "Удалить индекс"};
    ListsFollowWhileLoading = true;
    auto* const bookPage = new QWidget(Pages);
    RefBookName = new QLineEdit(bookPage);
    RefBookName->setMaxLength(RefBookNameMaxLength);
    TableName = new QLineEdit(bookPage);
    TableName->setMaxLength(RefBookNameMaxLength);
    auto* const bookLayout = new QFormLayout(bookPage);
    bookLayout->addRow(MakeLabel("Название:", RefBookName, bookPage), RefBookName);
    bookLayout->addRow(MakeLabel("Имя файла справочника:", TableName, bookPage), TableName);
    Pages->addTab(bookPage, "Справочник");

    LayOutFieldPage(BuildFieldPage({"Название", "Тип", "Размер"}, texts), nullptr);

    // The callback creates IndexName inside the group box, so this call has to come before the
    // label and layout code below that uses the field.
    const TIndexPageParts indexPage =
        BuildIndexPage({"Поля", "Первичный", "Уникальный"}, texts, [this](QGroupBox& box) {
            IndexName = new QLineEdit(&box);
            IndexName->setReadOnly(true);
        });
    IndexPrimary = new QCheckBox("Первичный индекс", indexPage.Box);
    IndexNameLabel = MakeLabel("Название:", IndexName, indexPage.Box);
    auto* const indexBoxLayout = new QGridLayout(indexPage.Box);
    indexBoxLayout->addWidget(IndexNameLabel, 0, 0);
    indexBoxLayout->addWidget(IndexName, 0, 1, 1, 2);
    indexBoxLayout->addWidget(IndexFieldsLabel, 1, 0);
    indexBoxLayout->addWidget(IndexFields, 1, 1);
    indexBoxLayout->addWidget(EditIndexFields, 1, 2);
    indexBoxLayout->addWidget(IndexPrimary, 2, 1);
    LayOutIndexPage(indexPage);

    FinishFrame();
    // textChanged fires for text set by code as well as for typing, while clicked fires only for a
    // user's click, so the setChecked calls in this file don't run IndexPrimaryClick.
    connect(RefBookName, &QLineEdit::textChanged, this, [this] { RefBookNameChange(); });
    connect(IndexPrimary, &QCheckBox::clicked, this, [this] { IndexPrimaryClick(); });
}

TBrowsedRefBookFrame::~TBrowsedRefBookFrame() {
    Done();
}

void TBrowsedRefBookFrame::Init() {
    InitStructure(std::make_unique<TDbTableInfo>());
    IndexControls.AddControls({IndexNameLabel, IndexName, IndexPrimary});
    Pages->setCurrentIndex(0);
    UpdateControls();
}

// Null when the frame has no properties object or the bound object is not a reference book;
// callers have to check.
TRefBook* TBrowsedRefBookFrame::Book() const {
    return Properties ? dynamic_cast<TRefBook*>(Properties->Stored()) : nullptr;
}

TBrowsedDbProperties* TBrowsedRefBookFrame::Page() const {
    return Properties;
}

TStoredObject* TBrowsedRefBookFrame::Owner() const {
    return Book();
}

std::string TBrowsedRefBookFrame::OwnerTableName() const {
    TRefBook* const book = Book();
    return book ? book->TableName : std::string();
}

// ---- loading, the default table and applying

void TBrowsedRefBookFrame::LoadStructure(TRefBook& book, TSemDataClient& client) {
    // A load failure is reported but not passed on: the structure is left empty and the caller
    // carries on filling the page from it.
    try {
        Structure().Load(client, book.TableName);
    } catch (const std::exception& error) {
        Structure().Clear();
        AppMessageBox(Format(RefBookLoadErrorFormat, {book.TableName, book.Name, std::string(error.what())}),
                      MB_OK | MB_ICONERROR);
    }
}

// Loading can write to the database: a book without an existing table gets one created and is
// saved before the page is shown.
void TBrowsedRefBookFrame::LoadFromRefBook(TRefBook& book) {
    // The current field and index belong to the structure about to be replaced, so both are
    // deselected first.
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    TSemDataClient& client = SemDataClientOf(book);
    const bool saved = Loading;
    Loading = true;
    try {
        if (Properties && Properties->DbFrame())
            Properties->DbFrame()->Caption->setText(QString::fromStdString(book.Name));
        SetTextOf(RefBookName, book.Name);
        if (!book.TableName.empty()) {
            if (client.TableExists(book.TableName)) {
                LoadStructure(book, client);
            } else {
                AppMessageBox(Format(RefBookTableMissingFormat, {book.TableName}), MB_OK | MB_ICONERROR);
                // The missing table is recreated under the name the book already has, so the book
                // keeps its table name.
                CreateDefaultTable(book, book.TableName);
            }
        } else {
            TStoredObjectProvider* const provider = book.Provider();
            auto* const tables =
                provider ? dynamic_cast<TSemTableProvider*>(&provider->GetProvider(sokSemTables)) : nullptr;
            // A candidate is also refused when a semantic table already claims it, even if no such
            // table exists in the database. Without a provider this extra check is skipped.
            const std::string name = client.MakeUniqueTableName(
                RefBookDefaultTableName, RefBookNameMaxLength,
                [tables](const std::string& candidate) { return tables && tables->IsTableNameUsed(candidate); });
            CreateDefaultTable(book, name);
        }
        // Read only now, because CreateDefaultTable may have just given the book its table name.
        SetTextOf(TableName, book.TableName);
        FillFieldList();
        FillIndexList();
        ValidateTableName();
        UpdateControls();
    } catch (...) {
        Loading = saved;
        throw;
    }
    Loading = saved;
}

void TBrowsedRefBookFrame::CreateDefaultTable(TRefBook& book, const std::string& name) {
    book.SetTableName(name);
    const bool saved = Loading;
    Loading = true;
    try {
        Structure().InitNew(SemDataClientOf(book));
        // The name is taken back from the book rather than from the parameter, so the structure
        // and the book agree on it.
        Structure().SetTableName(book.TableName);
        Structure().AddField("Код", TSemFieldType::FindByName("Integer"), -1, true, 0, 0);
        Structure().AddField("Название", TSemFieldType::FindByName("String"), -1, false, 0, kRefBookPageDefaultSize);
        Structure().AddIndex("Код", true, -1, true);
        // The table is created before the book is saved; if this throws, the save below is not
        // reached.
        Structure().ApplyChanges();
        book.Save();
    } catch (...) {
        Loading = saved;
        throw;
    }
    Loading = saved;
}

bool TBrowsedRefBookFrame::ApplyToRefBook(TRefBook& book) {
    SetCurrentField(nullptr);
    SetCurrentIndex(nullptr);
    const uint8_t changes = Structure().GetModifications();
    // The structure right is needed only when the structure has changed, so a plain renaming of
    // the book passes without it.
    if (changes != 0) CheckStructureRight();
    if (changes & (DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged)) {
        switch (ShowMessageBox(RefBookApplyQuestion, RefBookApplyCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            Structure().ApplyChanges();
            // The book takes the new table name only after the changes have been applied; an
            // exception above leaves it with the old one.
            book.SetTableName(TextOf(TableName));
            // Sent after the book has its new table name, since that name is part of the message.
            SemDataClientOf(book).DbClient().PublishDbTableChange(
                SemTableChangeDefinition, book.ID(), {}, static_cast<int32_t>(Structure().Sender()),
                book.TableName);
            break;
        // Drops the structure edits but still falls through to saving the book's name and
        // returning true.
        case IDNO: {
            // What the page shows is what is stored.
            const bool saved = Loading;
            Loading = true;
            try {
                LoadStructure(book, SemDataClientOf(book));
                SetTextOf(TableName, book.TableName);
                FillFieldList();
                FillIndexList();
                ValidateTableName();
            } catch (...) {
                Loading = saved;
                throw;
            }
            Loading = saved;
            break;
        }
        default:
            return false;
        }
    }
    // Set only now: "Отмена" leaves the book as it was.
    book.Name = CutSemText(TextOf(RefBookName), RefBookNameMaxLength);
    return true;
}

// ---- the index list and box

void TBrowsedRefBookFrame::UpdateIndexItem(QTreeWidgetItem& item) {
    auto* const index = static_cast<TDbIndexInfo*>(RowObject(&item));
    if (!index) return;
    TTableStructureFrame::UpdateIndexItem(item);
    // Column 0 is left to the inherited method; this class adds the primary flag in column 1 and
    // the unique flag in column 2.
    item.setText(1, index->Primary() ? QStringLiteral("Да") : QString());
    item.setText(2, index->Unique() ? QStringLiteral("Да") : QString());
}

void TBrowsedRefBookFrame::ShowIndexDetails(TDbIndexInfo* index) {
    const QSignalBlocker block(IndexPrimary);
    IndexPrimary->setChecked(index && index->Primary());
}

void TBrowsedRefBookFrame::CheckStructureRight() {
    TRefBook* const book = Book();
    if (book && !RefBookHasRights(*book, RefBookStructureRight)) throw Exception(SemTableNoStructureRightText);
}

// ---- handlers

void TBrowsedRefBookFrame::RefBookNameChange() {
    Guard([this] { BeginEdit(); });
}

void TBrowsedRefBookFrame::IndexPrimaryClick() {
    // Holds a reference so that the index outlives the guarded edit, even if the selection changes
    // meanwhile.
    const ComPtr<TDbIndexInfo> index(CurrentIndex());
    if (!index) return;
    // The flags are only ever gained here; the box follows the index.
    Guard([&] {
        // An index that is primary but not unique still enters here and gains the missing flag;
        // one that has both starts no edit.
        if (!index->Primary() || !index->Unique()) {
            BeginEdit();
            index->SetPrimary(true);
            index->SetUnique(true);
        }
    });
    const QSignalBlocker block(IndexPrimary);
    // Clicking the box of an index that is already primary clears the tick, and this line sets it
    // again. If the edit didn't go through, the box goes back to unticked.
    IndexPrimary->setChecked(index->Primary());
}

// ---- TBrowsedRefBookProperties

TBrowsedRefBookProperties::~TBrowsedRefBookProperties() {
    // The frame may already have been destroyed by its parent widget, in which case the guarded
    // pointer is null.
    if (bookFrame_) bookFrame_->Done();
}

void TBrowsedRefBookProperties::Build(TBrowsedDbFrame& frame) {
    bookFrame_ = new TBrowsedRefBookFrame(&frame);
    bookFrame_->setObjectName("TBrowsedRefBookFrame");
    // Must precede Init and any loading, because the frame finds its page and its book through
    // this pointer.
    bookFrame_->Properties = this;
    bookFrame_->Init();
    InsertStructureFrame(frame, bookFrame_);
}

void TBrowsedRefBookProperties::Detach() {
    // The frame is released while this page is still bound; the inherited Detach comes last.
    ReleaseStructureFrame(*this, bookFrame_.data());
    TBrowsedDbProperties::Detach();
}

void TBrowsedRefBookProperties::LoadFromObject() {
    auto* const book = dynamic_cast<TRefBook*>(Stored());
    if (book && bookFrame_) bookFrame_->LoadFromRefBook(*book);
}

// Having no book or no frame counts as success, as there is nothing to save. False comes only from
// ApplyToRefBook, when the user cancels the question.
bool TBrowsedRefBookProperties::SaveToObject() {
    auto* const book = dynamic_cast<TRefBook*>(Stored());
    return !book || !bookFrame_ || bookFrame_->ApplyToRefBook(*book);
}

} // namespace korvo
