// Attribute tables, their text caches, lists and provider.
#include "model/SemTables.h"

#include <utility>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The settings elements of the columns.
constexpr std::string_view kSemTableFieldElement = "Field";

// The column is matched by the element's "Name" attribute without regard to case, and the first
// match wins. An element without that attribute compares as "", and text or comment nodes are
// passed over by the cast.
TXmlDElement* SemTableFieldElement(const TXmlDElement& root, std::string_view name) {
    for (TXmlDNode* child : *root.ChildNodes()) {
        auto* element = dynamic_cast<TXmlDElement*>(child);
        if (element && element->TagName() == kSemTableFieldElement &&
            AnsiSameText(element->GetAttributeDef("Name", ""), name))
            return element;
    }
    return nullptr;
}

// The provider of kind in the list of provider, without raising; nil when none.
TStoredObjectProvider* FindSemTableSiblingProvider(const TStoredObjectProvider* provider,
                                                   TStoredObjectKind kind) {
    // A provider outside any list gives a null list, which the loop condition tests, so the answer
    // is then nil.
    const TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (list->GetItem(i)->Kind() == kind) return list->GetItem(i);
    return nullptr;
}

// Any value other than SemLinkOneToMany is shown as one-to-one, whereas IsOneToOne tests for the
// exact value.
std::string_view SemTableLinkTypeName(uint8_t linkType) {
    return linkType == SemLinkOneToMany ? "stLinkOneToMany" : "stLinkOneToOne";
}

} // namespace

// ---- TTextCache

TTextCacheItem* TTextCache::FindItem(std::string_view objectID, std::string_view fieldName) const {
    const auto found = items_.find(std::string(objectID) + std::string(fieldName));
    return found == items_.end() ? nullptr : found->second.Get();
}

// Indexing the map inserts an empty pointer for a new key, so the item must be created at once.
// The pointer returned is owned by the cache and lasts only until Clear, unless the caller takes a
// reference.
TTextCacheItem* TTextCache::GetOrAddItem(std::string_view objectID, std::string_view fieldName) {
    ComPtr<TTextCacheItem>& item = items_[std::string(objectID) + std::string(fieldName)];
    if (!item) item = ComPtr<TTextCacheItem>(new TTextCacheItem);
    return item.Get();
}

// Texts of all rows of the object are fetched and converted on the first request, so later
// requests for other rows of the same field need no query. The cache entry is made only after both
// steps succeed; when either raises, nothing is cached and the next call tries again.
std::string TTextCache::GetText(const std::string& objectID, const std::string& fieldName, int32_t row) {
    const std::string key = objectID + fieldName;
    auto found = items_.find(key);
    if (found == items_.end()) {
        const TVariantDynArray values = SemDataClientOf(table_).GetObjectFieldValues(
            objectID, table_.TableName, table_.IsOneToMany(), fieldName);
        const ComPtr<TTextCacheItem> item(new TTextCacheItem);
        item->Texts = table_.ValuesToDisplayTexts(&table_.GetFieldInfo(fieldName), values);
        found = items_.emplace(key, item).first;
    }
    const TStringDynArray& texts = found->second->Texts;
    if (row == -1) return JoinStrArray(texts, ",");
    // Rows count from 1 while the array counts from 0: row 2 of three texts reads texts[1]. Row 0
    // or row 4 falls through to the lines below.
    if (row >= 1 && static_cast<size_t>(row) <= texts.size()) return texts[static_cast<size_t>(row) - 1];
    if (table_.IsOneToMany()) return {};
    // The message gives the row counted from 0, so a request for row 3 is reported as 2.
    throw Exception(Format("Не найдена запись: %d в семантической таблице \"%s\" [%s]  для объекта [%s]",
                           {int64_t{row} - 1, table_.Name, table_.ID(), objectID}));
}

// ---- TSemTable

TSemTable::TSemTable(TStoredObjectProvider* provider, std::string_view id)
    : TStoredObject(provider, id), textCache_(std::make_unique<TTextCache>(*this)), sender_(NewSemSender()),
      tableNotify_(
          [this](bool remote, int32_t kind, const TDbTableChangeArray&, int32_t, const std::string& table,
                 const std::string& notifiedID) { OnTableNotify(remote, kind, table, notifiedID); }) {
    // A table made without a provider, a provider list or a database client gets no notifications,
    // so its text cache is then emptied only by direct calls.
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    if (list && list->DbClient()) list->DbClient()->DbTableNotifyList.AddClient(&tableNotify_);
}

TSemTable::~TSemTable() = default;

// Gives a declaration and an empty root "Table". SaveFieldInfoData takes the declaration out again
// before it writes, as the stored form has none.
ComPtr<TXmlDDocument> TSemTable::NewSettingsDocument() {
    const ComPtr<TXmlDDocument> document(new TXmlDDocument);
    const ComPtr<TXmlDNode> declaration(new TXmlDProcessingInstruction("xml", "version=\"1.0\""));
    document->AppendChild(declaration.Get());
    const ComPtr<TXmlDNode> root(new TXmlDElement("Table"));
    document->AppendChild(root.Get());
    return document;
}

// Columns without a "Field" element keep the values they already have, and elements without a
// column are ignored here; they are removed only on saving.
void TSemTable::ApplySettings(TFieldInfoList& list, const TXmlDDocument& document) {
    const TXmlDElement* root = document.GetDocumentElement();
    if (!root) return;
    for (int i = 0; i < list.GetCount(); ++i)
        if (const TXmlDElement* field = SemTableFieldElement(*root, list.GetItem(i)->Name))
            list.GetItem(i)->LoadFromXml(*field);
}

// Reads the two parts in order, descriptions and then settings. A null document on return means
// that no usable settings were found, and both callers then make a new one. Damage is not raised
// to the caller: it marks the table, and what was read before the damage stays in the list.
void TSemTable::ReadFieldInfoData(TStream& stream, TFieldInfoList& list, ComPtr<TXmlDDocument>& document) {
    document.Reset();
    try {
        list.LoadFromStream(stream);
    } catch (const EReadError&) {
        // The descriptions after the cut are lost: never write this back.
        SetReadIncomplete(true);
        return;
    }
    const int64_t start = stream.Position();
    // Data that ends after the descriptions is accepted as having no settings, so the table is not
    // marked.
    if (StreamBytesLeft(stream) < 4) return;
    const int32_t length = StreamReadInteger(stream);
    if (length <= 0) return;
    // The length is checked before memory is reserved for it. With 10 bytes left and a stored
    // length of 50, only 6 remain after the length, so the stream goes back to the start of the
    // length and the table is marked.
    if (length > StreamBytesLeft(stream)) {
        stream.SetPosition(start);
        SetReadIncomplete(true);
        return;
    }
    TMemoryStream text;
    text.SetSize(length);
    stream.ReadBuffer(text.Memory(), length);
    const ComPtr<TXmlDDocument> loaded(new TXmlDDocument);
    try {
        loaded->LoadFromStream(text, CP_UTF8);
    } catch (const Exception&) {
        // Only the settings are lost here. The descriptions read before them stay in use, but the
        // mark keeps the incomplete data from being saved over the stored record.
        SetReadIncomplete(true);
        return;
    }
    // A document without a root element counts as none, so the callers can put one with a "Table"
    // root in its place.
    if (loaded->GetDocumentElement()) document = loaded;
}

// Merges three sources in a fixed order: the stored descriptions, the relational definition and
// the settings document. The result is kept until ReadData discards it. The call may query the
// attribute database, and so may raise.
TFieldInfoList& TSemTable::GetFieldInfos() {
    if (fieldInfos_) return *fieldInfos_;
    // Built aside, so that a failure leaves the pending data for the next try.
    const ComPtr<TFieldInfoList> list(new TFieldInfoList(true));
    ComPtr<TXmlDDocument> document;
    if (pendingData_) {
        // An earlier attempt may have read the stream and then failed on the definition, so each
        // attempt starts from the beginning.
        pendingData_->SetPosition(0);
        ReadFieldInfoData(*pendingData_, *list, document);
    }
    if (!document) document = NewSettingsDocument();
    // Without a relational table there is nothing to compare with, and the stored descriptions are
    // kept as they are.
    if (!TableName.empty()) {
        const TSemTableDef def = SemDataClientOf(*this).GetTableDef(TableName);
        // Runs from the end because a deletion shifts the items after it. Stored descriptions of
        // A, B and C against a definition with A and C lose B.
        for (int i = list->GetCount() - 1; i >= 0; --i)
            if (!def.FindField(list->GetItem(i)->Name)) list->Delete(i);
        for (const TSemFieldDef& field : def.Fields) {
            TFieldInfo* info = list->FindByName(field.Name);
            if (!info) {
                const ComPtr<TFieldInfo> made = TFieldInfo::CreateField(field.Name, field.Name, nullptr, 0);
                list->Add(made.Get());
                info = made.Get();
            }
            // The relational definition decides these three, whatever the stored description held.
            info->FieldType = field.FieldType;
            info->Required = field.Required;
            info->Size = field.Size;
        }
    }
    // Comes after the synchronisation so that columns just added from the definition receive their
    // settings too.
    ApplySettings(*list, *document);
    // From here the result is in place and the pending bytes are no longer needed. Releasing them
    // earlier would lose the descriptions if a step above raised.
    fieldInfos_ = list;
    settings_ = document;
    pendingData_.reset();
    return *fieldInfos_;
}

// An existing list object is filled again rather than replaced, so references to the list stay
// valid. The pending record data is dropped because the given stream takes its place.
void TSemTable::LoadFieldInfoData(TStream& stream) {
    if (!fieldInfos_) fieldInfos_ = ComPtr<TFieldInfoList>(new TFieldInfoList(true));
    pendingData_.reset();
    ReadFieldInfoData(stream, *fieldInfos_, settings_);
    if (!settings_) settings_ = NewSettingsDocument();
    ApplySettings(*fieldInfos_, *settings_);
}

void TSemTable::SaveFieldInfoData(TStream& stream) {
    // Builds the list first when the record was read but its columns were never used; otherwise
    // the stored descriptions would be missing from what is written.
    TFieldInfoList& list = GetFieldInfos();
    list.SaveToStream(stream);
    if (!settings_) settings_ = NewSettingsDocument();
    TXmlDElement* root = settings_->GetDocumentElement();
    if (!root) {
        const ComPtr<TXmlDNode> made(new TXmlDElement("Table"));
        settings_->AppendChild(made.Get());
        root = settings_->GetDocumentElement();
    }
    // Existing elements are updated in place and missing ones appended, so other children of the
    // root survive a save.
    for (int i = 0; i < list.GetCount(); ++i) {
        TXmlDElement* field = SemTableFieldElement(*root, list.GetItem(i)->Name);
        if (!field) {
            const ComPtr<TXmlDElement> made(new TXmlDElement(kSemTableFieldElement));
            root->AppendChild(made.Get());
            field = made.Get();
        }
        list.GetItem(i)->SaveToXml(*field);
    }
    // Removes the "Field" elements of columns that are gone, from the end because each removal
    // shifts the later children. Elements with another tag are left alone.
    for (int i = root->ChildNodes()->GetLength() - 1; i >= 0; --i) {
        auto* element = dynamic_cast<TXmlDElement*>(root->ChildNodes()->GetItem(i));
        if (element && element->TagName() == kSemTableFieldElement &&
            !list.FindByName(element->GetAttributeDef("Name", "")))
            root->RemoveChild(element);
    }
    // The loop must stop right after the removal, since the child list it walks has just changed.
    for (TXmlDNode* node : *settings_->ChildNodes()) {
        if (node->NodeType() == TXmlDNodeType::dnProcessingInstruction && node->NodeName() == "xml") {
            settings_->RemoveChild(node);
            break;
        }
    }
    const std::string xml = settings_->GetXml();
    // The length counts bytes, not characters: a Cyrillic letter takes two in UTF-8.
    // ReadFieldInfoData relies on this to find the end of the text.
    StreamWriteInteger(stream, static_cast<int32_t>(xml.size()));
    stream.WriteBuffer(xml);
}

TFieldInfo& TSemTable::GetFieldInfo(std::string_view name) {
    TFieldInfo* info = FindFieldInfo(name);
    if (!info) throw Exception(Format("Не найдено поле %s", {std::string(name)}));
    return *info;
}

// A display name takes precedence over a column name. If column A is displayed as "B" and column B
// as "C", the text "B" finds A.
TFieldInfo* TSemTable::FindFieldInfo(std::string_view text) {
    TFieldInfoList& list = GetFieldInfos();
    TFieldInfo* info = list.FindByDisplayName(text);
    return info ? info : list.FindByName(text);
}

// Looks only at column names, and an unknown name comes back unchanged instead of raising.
std::string TSemTable::GetFieldDisplayName(std::string_view name) {
    const TFieldInfo* info = GetFieldInfos().FindByName(name);
    return info ? info->GetDisplayName() : std::string(name);
}

std::string TSemTable::GetObjectFieldText(const std::string& objectID, const std::string& fieldName,
                                          int32_t row) {
    return textCache_->GetText(objectID, fieldName, row);
}

std::string TSemTable::ValueToDisplayText(const TFieldInfo* fieldInfo, const Variant& value) {
    // There is one text for each value, so the list has exactly one element here.
    return ValuesToDisplayTexts(fieldInfo, {value}).front();
}

// Keeps the order and number of the values, which GetText relies on to pick a row by position. A
// value that cannot be shown therefore gives "" and is not left out.
TStringDynArray TSemTable::ValuesToDisplayTexts(const TFieldInfo* fieldInfo, const TVariantDynArray& values) {
    if (!fieldInfo) throw Exception("Внутренняя ошибка. Параметр aFieldInfo не может быть равен nil");
    TStringDynArray texts;
    texts.reserve(values.size());
    if (!fieldInfo->HasRefBook()) {
        for (const Variant& value : values) {
            std::string text;
            if (!VarTryToDisplayStr(value, text)) text.clear();
            texts.push_back(std::move(text));
        }
        return texts;
    }
    auto* books = dynamic_cast<TRefBookProvider*>(&GetProvider(sokRefBooks));
    TRefBook* book = books ? books->FindRefBook(fieldInfo->RefBookID) : nullptr;
    if (!book) return TStringDynArray(values.size(), SemTableNoRefBookText);
    // Holds the book while its cache is fetched and read.
    const ComPtr<TRefBook> pin(book);
    const ComPtr<TRefBookCache> cache = book->GetCache(fieldInfo->GetRefBookFields());
    for (const Variant& value : values) {
        std::string text;
        if (const TVariantDynArray* row = cache->FindRow(value)) {
            // Column 0 is left out and the rest are joined without a separator: a row of 5, "Red",
            // "Brick" gives "RedBrick". Null columns add nothing, and a key that is not in the
            // cache gives "".
            for (size_t i = 1; i < row->size(); ++i) {
                std::string column;
                if (!(*row)[i].Deref().IsNull() && VarTryToStr((*row)[i], column)) text += column;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

void TSemTable::ClearData() {
    // The table's own sender goes along to mark it as the maker of the change. The text cache is
    // not touched here; OnTableNotify empties it when a row change is reported.
    SemDataClientOf(*this).ClearTable(TableName, sender_);
}

void TSemTable::OnTableNotify(bool remote, int32_t kind, const std::string& tableName,
                              const std::string& id) {
    // The notification list serves the whole database, so changes of other tables are dropped
    // here.
    if (!IsSameSemTable(id, tableName, ID(), TableName)) return;
    if (kind == SemTableChangeDefinition) {
        ClearTextCache();
        // Only a definition change made elsewhere reloads the stored object; a local one leaves
        // the object in memory as it is.
        if (remote) Load();
    } else if (kind == SemTableChangeRows) {
        ClearTextCache();
    }
}

void TSemTable::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TStoredObject::GetDebugInfo(kind, lines);
    // Kind 0 lists the headings and any other kind the values. Both lists must keep the same
    // order.
    if (kind == 0) {
        for (const char* name : {"LayerID", "Name", "TableName", "LinkType"})
            lines.Add(name);
        return;
    }
    lines.Add(LayerID);
    lines.Add(Name);
    lines.Add(TableName);
    lines.Add(std::string(SemTableLinkTypeName(LinkType)));
}

void TSemTable::ReadData(TStrUnmarshal& data) {
    LayerID = ReadFixedText(data, SemTableIDSize);
    Name = ReadFixedText(data, SemTableTextSize);
    TableName = ReadFixedText(data, SemTableTextSize);
    LinkType = data.ReadByte();
    const int32_t size = data.ReadInteger();
    // The built list and settings belong to the previous record and are discarded, so
    // GetFieldInfos builds them again. A reference to the old list is invalid after this unless
    // its holder keeps the list alive.
    fieldInfos_.Reset();
    settings_.Reset();
    pendingData_.reset();
    if (size < 0) SetReadIncomplete(true);
    if (size <= 0) return;
    // A cut record yields what is there: with D of 500 and 300 bytes left, 300 are kept and the
    // table is marked. GetFieldInfos still reads as many descriptions from them as it can.
    const size_t available = std::min(static_cast<size_t>(size), data.Remaining());
    pendingData_ = std::make_unique<TMemoryStream>();
    pendingData_->WriteBuffer(data.Take(static_cast<int64_t>(available)), static_cast<int64_t>(available));
    pendingData_->SetPosition(0);
    if (available < static_cast<size_t>(size)) SetReadIncomplete(true);
}

void TSemTable::WriteData(TStrMarshal& data) {
    WriteFixedText(data, LayerID, SemTableIDSize);
    WriteFixedText(data, Name, SemTableTextSize);
    WriteFixedText(data, TableName, SemTableTextSize);
    data.WriteByte(LinkType);
    // The column data goes to a separate stream first because its length must be written before
    // it. When the infos are not yet built, this step also asks the attribute database for the
    // table's definition.
    TMemoryStream columns;
    SaveFieldInfoData(columns);
    data.WriteInteger(static_cast<int32_t>(columns.Size()));
    data.WriteBuffer(columns.Memory(), static_cast<size_t>(columns.Size()));
}

TStoredObject* TSemTable::GetParent() const {
    const TStoredObjectProvider* layers = FindSemTableSiblingProvider(Provider(), sokLayers);
    return layers ? layers->FindObject(LayerID) : nullptr;
}

// ---- TSemTableList

TSemTable* TSemTableList::FindByNameOrCaption(std::string_view text) const {
    // All table names are tried before any caption, so a table named "roads" is found for "Roads"
    // even if an earlier one has that caption.
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(GetItem(i)->TableName, text)) return GetItem(i);
    TSemTable* found = nullptr;
    for (int i = 0; i < Count(); ++i) {
        if (!AnsiSameText(GetItem(i)->Name, text)) continue;
        // The search goes on after the first caption match only to detect a second one, as a
        // caption need not be unique.
        if (found)
            throw Exception(
                Format("В слое определено более одной таблицы с заголовком [%s].", {std::string(text)}));
        found = GetItem(i);
    }
    if (!found)
        throw Exception(Format("В слое не определена семантическая таблица с именем или заголовком [%s].",
                               {std::string(text)}));
    return found;
}

// ---- TSemTableProvider

TSemTableProvider::TSemTableProvider(TStoredObjectProviderList* list)
    : TSemDataProvider(list, sokSemTables) {}

TSemTable* TSemTableProvider::GetSemTable(std::string_view id) const {
    // The cast is unchecked and relies on CreateObject making nothing but TSemTable objects.
    return static_cast<TSemTable*>(GetObject(id));
}

ComPtr<TSemTable> TSemTableProvider::AcquireSemTable(std::string_view id) const {
    // The returned pointer holds a reference, so the table outlives its removal from the provider
    // while the caller keeps it.
    return ComPtr<TSemTable>(GetSemTable(id));
}

TSemTable* TSemTableProvider::FindSemTable(std::string_view id) const {
    return static_cast<TSemTable*>(FindObject(id));
}

bool TSemTableProvider::IsTableNameUsed(std::string_view name) const {
    for (int i = 0; i < GetCount(); ++i)
        if (AnsiSameText(SemTable(i)->TableName, name)) return true;
    return false;
}

bool TSemTableProvider::IsTableNameTaken(std::string_view name, const TSemTable* table) {
    // The database is asked first, without regard to table: a name whose relational table exists
    // counts as taken even when table itself uses it. The exception for table applies only to the
    // loop below.
    if (SemDataClient().TableExists(std::string(name))) return true;
    for (int i = 0; i < GetCount(); ++i)
        if (SemTable(i) != table && AnsiSameText(SemTable(i)->TableName, name)) return true;
    return false;
}

void TSemTableProvider::ClearTextCaches() {
    for (int i = 0; i < GetCount(); ++i)
        SemTable(i)->ClearTextCache();
}

void TSemTableProvider::CorrectRefBookFields(const TSemTableDefUpdate& update) {
    auto* books = dynamic_cast<TRefBookProvider*>(FindSemTableSiblingProvider(this, sokRefBooks));
    TRefBook* book = books ? books->FindByTableName(update.OldName) : nullptr;
    if (!book) return;
    const ComPtr<TRefBook> pin(book);
    // A column of the book renamed gives its new name; one dropped, "".
    const auto correct = [&update](std::string& column) {
        if (column.empty()) return false;
        std::string oldName, newName;
        FindFieldUpdate(update, column, oldName, newName);
        // A new name that differs only in letter case counts as no change, so the old spelling
        // stays and causes no save.
        if (!oldName.empty() && AnsiSameText(newName, oldName)) return false;
        column = newName;
        return true;
    };
    // Changed tables are collected and held by reference, so that Save runs after the walk over
    // the provider's objects and not inside it.
    std::vector<ComPtr<TSemTable>> corrected;
    ForEach([&](TStoredObject* object) {
        auto* table = static_cast<TSemTable*>(object);
        TFieldInfoList& infos = table->GetFieldInfos();
        bool tableChanged = false;
        for (int i = 0; i < infos.GetCount(); ++i) {
            TFieldInfo& info = *infos.GetItem(i);
            if (info.RefBookID != book->ID()) continue;
            bool changed = correct(info.KeyField);
            // The call to correct stands before the "or" so that it runs for every display column;
            // the other way round, the first change would stop the rest from being corrected.
            for (std::string& display : info.DisplayFields)
                changed = correct(display) || changed;
            if (!changed) continue;
            // With display columns "Code" and "Name", dropping "Code" and renaming "Name" to
            // "Title" leaves just "Title".
            std::erase_if(info.DisplayFields, [](const std::string& display) { return display.empty(); });
            // A reference needs a key and at least one display column. When either is gone, the
            // column becomes a plain one and shows its raw value.
            if (info.KeyField.empty() || info.DisplayFields.empty()) info.ClearRefBook();
            tableChanged = true;
        }
        if (tableChanged) corrected.emplace_back(table);
    });
    for (const ComPtr<TSemTable>& table : corrected)
        table->Save();
}

TStoredObject* TSemTableProvider::CreateObject(const std::string& id, int32_t) {
    return new TSemTable(this, id);
}

void TSemTableProvider::DeleteHook(TStoredObject& object, int stage) {
    // The relational table is dropped before the inherited hook runs for this stage. The existence
    // test lets a stored object be deleted when its relational table was never made or is already
    // gone.
    if (stage == 0) {
        const auto& table = static_cast<const TSemTable&>(object);
        TSemDataClient& client = SemDataClient();
        if (!table.TableName.empty() && client.TableExists(table.TableName))
            client.DropTable(table.TableName, Sender());
    }
    TSemDataProvider::DeleteHook(object, stage);
}

} // namespace korvo
