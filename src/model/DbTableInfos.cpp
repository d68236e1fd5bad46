// Relational table descriptions: the items and their lists, change tracking,
// validation, the restructuring request, the stream form and the attribute
// table's variant.
#include "model/DbTableInfos.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/GisTypes.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/FieldInfos.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The fewest bytes a column and an index take in the stream.
constexpr int64_t kTableStreamColumnBytes = 1 + 4 + 4 + 4 + 1;
// One byte each for the empty name slot, the field list, the flags and the closing bool. By the
// same count a column takes at least 14 bytes: name 1, type 4, size 4, aux 4, required 1.
constexpr int64_t kTableStreamIndexBytes = 1 + 1 + 1 + 1;
constexpr uint8_t kTableStreamPrimary = 1;
constexpr uint8_t kTableStreamUnique = 2;

// Both limits are applied before the count is returned, because LoadFromStream reserves memory by
// it. The message text names which of the two counts was bad.
int32_t ReadTableStreamCount(TStream& stream, int64_t itemSize, std::string_view what) {
    const int32_t count = StreamReadInteger(stream);
    if (count > DbTableStreamMaxItems)
        throw EReadError("Invalid " + std::string(what) + " " + std::to_string(count) + " in stream (at most " +
                         std::to_string(DbTableStreamMaxItems) + ")");
    CheckStreamCount(stream, count, itemSize, what);
    return count;
}

// InitNew and SetLinkType both take the type from here, so ID and SIMID match however SIMID came
// to be created.
const TSemFieldType* SemKeyFieldType() {
    return TSemFieldType::FindByName("String");
}

} // namespace

// ---- items and lists

TDbTableItemList::~TDbTableItemList() {
    // Emptied here, while ItemRemoved still resolves to this class. In the base destructor the
    // override would be out of reach, and an item held elsewhere would keep a handler pointing to
    // a dead list.
    Clear();
}

// Passes the list itself as the changed object, while a changed item passes itself.
// TDbTableInfo::Changed tells columns from indexes by that.
void TDbTableItemList::Changed() {
    if (OnChange()) OnChange()(this);
}

// The handler reads the list's OnChange at the time of the call, so items added before the owner
// sets or clears it still follow the current one.
void TDbTableItemList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    if (auto* tableItem = dynamic_cast<TDbTableItem*>(item))
        tableItem->OnChange = [this](TObject* changed) {
            if (OnChange()) OnChange()(changed);
        };
}

// The handler captures the list, so it is dropped first: an item that outlives its removal must
// not call back into the list.
void TDbTableItemList::ItemRemoved(TObject* item) {
    if (auto* tableItem = dynamic_cast<TDbTableItem*>(item)) tableItem->OnChange = nullptr;
    TRefObjectList::ItemRemoved(item);
}

TSemFieldInfo::TSemFieldInfo(std::string caption, bool loadedRequired, TStringDynArray displayFields,
                             std::string keyField, std::string refBookID)
    : Caption(std::move(caption)), RefBookID(std::move(refBookID)), KeyField(std::move(keyField)),
      DisplayFields(std::move(displayFields)), LoadedRequired(loadedRequired) {}

TDbFieldInfo::TDbFieldInfo(std::string_view name, bool required, int32_t aux, int32_t size,
                           const TSemFieldType* fieldType)
    : name_(name), fieldType_(fieldType), size_(size), aux_(aux), required_(required) {}

// The comparison is exact, so a change of letter case alone counts as a change, although
// IndexOfName finds the column under either spelling.
void TDbFieldInfo::SetName(std::string_view value) {
    if (name_ == value) return;
    name_ = value;
    Changed();
}
void TDbFieldInfo::SetFieldType(const TSemFieldType* value) {
    Change(fieldType_, value);
}
void TDbFieldInfo::SetSize(int32_t value) {
    Change(size_, value);
}
void TDbFieldInfo::SetAux(int32_t value) {
    Change(aux_, value);
}
void TDbFieldInfo::SetRequired(bool value) {
    Change(required_, value);
}

// Gives the first match, ignoring case, or -1. LoadFromSemTable and SetLinkType use the result
// directly as a position in the list.
int TDbFieldList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(GetItem(i)->Name(), name)) return i;
    return -1;
}

TDbFieldInfo* TDbFieldList::FindByName(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? nullptr : GetItem(index);
}

TDbIndexInfo::TDbIndexInfo(std::string_view fields, bool unique, bool primary)
    : fields_(fields), primary_(primary), unique_(unique) {}

// The text is stored as given, with no trimming. Spaces and empty parts are dealt with only when
// SplitIndexFields takes it apart.
void TDbIndexInfo::SetFields(std::string_view value) {
    if (fields_ == value) return;
    fields_ = value;
    Changed();
}
void TDbIndexInfo::SetPrimary(bool value) {
    if (primary_ == value) return;
    primary_ = value;
    Changed();
}
void TDbIndexInfo::SetUnique(bool value) {
    if (unique_ == value) return;
    unique_ = value;
    Changed();
}

// Both texts are split before they are compared, so "ID; SIMID" finds an index kept as "ID;SIMID".
// A text without a single name returns null at once and so cannot match an index that has no names
// either.
TDbIndexInfo* TDbIndexList::FindByFields(std::string_view fields) const {
    const TStringDynArray wanted = SplitIndexFields(fields);
    if (wanted.empty()) return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (SameTextArrays(SplitIndexFields(GetItem(i)->Fields()), wanted)) return GetItem(i);
    return nullptr;
}

TDbIndexInfo* TDbIndexList::FindPrimary() const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Primary()) return GetItem(i);
    return nullptr;
}

// Trims each part and drops the empty ones: " ID ;; SIMID " gives "ID" and "SIMID". The order is
// kept.
TStringDynArray SplitIndexFields(std::string_view text) {
    TStringDynArray fields;
    for (const std::string& part : SplitStr(text, ";")) {
        std::string name = Trim(part);
        if (!name.empty()) fields.push_back(std::move(name));
    }
    return fields;
}

std::string JoinIndexFields(const TStringDynArray& fields) {
    return JoinStrArray(fields, ";");
}

// ---- the description

TDbTableInfo::TDbTableInfo()
    : fields_(std::make_unique<TDbFieldList>()), indexes_(std::make_unique<TDbIndexList>()),
      sender_(NewSemSender()) {
    // The handlers hold a plain pointer to this description, so the lists may report only while it
    // is alive at this address.
    fields_->SetOnChange([this](TObject* changed) { Changed(changed); });
    indexes_->SetOnChange([this](TObject* changed) { Changed(changed); });
}

// The lists are destroyed after this body has run. With the handlers still set, emptying them
// could call Changed on a description that is already partly gone.
TDbTableInfo::~TDbTableInfo() {
    // The lists go silently.
    fields_->SetOnChange(nullptr);
    indexes_->SetOnChange(nullptr);
}

// Sorts the change by its source: a list or one of its items sets the matching bit. Any other
// object, such as the description itself, sets none and is only passed on to OnChange.
void TDbTableInfo::Changed(TObject* object) {
    if (object == fields_.get() || dynamic_cast<TDbFieldInfo*>(object))
        modifications_ |= DbTableFieldsChanged;
    else if (object == indexes_.get() || dynamic_cast<TDbIndexInfo*>(object))
        modifications_ |= DbTableIndexesChanged;
    if (OnChange) OnChange(object);
}

void TDbTableInfo::Load(TSemDataClient& client, const std::string& tableName) {
    // Fetched before anything is touched, so an exception here leaves the present description
    // whole.
    const TSemTableDef def = client.GetTableDef(tableName);
    client_ = &client;
    Clear();
    // Both names come from the definition, not from the argument, so a freshly loaded table does
    // not look renamed.
    originalTableName_ = def.Name;
    tableName_ = def.Name;
    // SubSize goes into Aux. OriginalName is filled in here because AddField leaves it alone, and
    // it later tells MakeUpdate which existing column an entry refers to.
    for (const TSemFieldDef& field : def.Fields)
        AddField(field.Name, field.FieldType, -1, field.Required, field.SubSize, field.Size).OriginalName =
            field.Name;
    for (const TSemIndexDef& index : def.Indexes)
        AddIndex(index.Fields, index.Primary, -1, index.Unique);
    // Filling the lists is not an edit, so whatever bits it set are dropped.
    modifications_ = 0;
    // The primary index is brought to the front because TSemTableInfo::SetLinkType rewrites the
    // index at position 0 as the key. A table without a primary index keeps its order.
    if (TDbIndexInfo* primary = indexes_->FindPrimary()) {
        const int at = indexes_->IndexOf(primary);
        if (at > 0) indexes_->Move(at, 0);
    }
}

void TDbTableInfo::InitNew(TSemDataClient& client) {
    client_ = &client;
    Clear();
}

void TDbTableInfo::Clear() {
    originalTableName_.clear();
    tableName_.clear();
    fields_->Clear();
    indexes_->Clear();
}

// The rename bit is set by hand, since Changed(this) matches neither list and would record
// nothing.
void TDbTableInfo::SetTableName(std::string_view name) {
    if (tableName_ == name) return;
    tableName_ = name;
    modifications_ |= DbTableRenamed;
    Changed(this);
}

TDbFieldInfo& TDbTableInfo::AddField(std::string_view name, const TSemFieldType* fieldType, int position,
                                     bool required, int32_t aux, int32_t size) {
    // This holder lets go on return, so the reference handed back lives by the list's own hold and
    // is good only while the column stays in the list. A negative position appends.
    const ComPtr<TDbFieldInfo> field(new TDbFieldInfo(name, required, aux, size, fieldType));
    if (position < 0)
        fields_->Add(field.Get());
    else
        fields_->Insert(position, field.Get());
    return *field;
}

// Column order is part of the description, so a move is reported as a change of the list. Moving a
// column onto its own place reports nothing.
void TDbTableInfo::MoveField(int from, int to) {
    if (from == to) return;
    fields_->Move(from, to);
    fields_->Changed();
}

// Takes primary before unique, while the TDbIndexInfo constructor takes unique before primary.
// Both are bool, so a mix-up would compile.
TDbIndexInfo& TDbTableInfo::AddIndex(std::string_view fields, bool primary, int position, bool unique) {
    const ComPtr<TDbIndexInfo> index(new TDbIndexInfo(fields, unique, primary));
    if (position < 0)
        indexes_->Add(index.Get());
    else
        indexes_->Insert(position, index.Get());
    return *index;
}

// Tries numbers upwards from first, but not below 1: with first 0 and the names for 1 and 2 taken,
// the name for 3 is returned. The 64-bit counter keeps a start at the top of the int32 range from
// overflowing.
std::string TDbTableInfo::MakeNewFieldName(int32_t first) const {
    for (int64_t number = std::max<int32_t>(first, 1);; ++number) {
        std::string candidate = MakeSemTableName("F" + std::to_string(number));
        if (!fields_->FindByName(candidate)) return candidate;
    }
}

// Throws at the first problem found, in the order table name, columns, indexes. MakeUpdate calls
// it first, so no request is built from a description that fails.
void TDbTableInfo::Validate() const {
    if (tableName_.empty()) throw Exception(DbTableNoNameText);
    for (int i = 0; i < fields_->Count(); ++i) {
        const std::string& name = fields_->GetItem(i)->Name();
        if (name.empty()) throw Exception(DbTableNoFieldNameText);
        for (int j = i + 1; j < fields_->Count(); ++j)
            if (fields_->GetItem(j)->Name() == name) throw Exception(DbTableSameFieldNamesText + name);
    }
    for (int i = 0; i < indexes_->Count(); ++i) {
        // Only an empty text splits into no part at all (";" gives two empty ones).
        const std::string& fields = indexes_->GetItem(i)->Fields();
        if (fields.empty()) throw Exception(Format(DbTableNoIndexFieldsFormat, {fields, tableName_}));
    }
}

// Columns are listed in their present order with old and new names side by side. A renamed column
// has two different names, an added one has an empty old name unless the caller set it, and a
// deleted one has no entry.
TSemTableDefUpdate TDbTableInfo::MakeUpdate() const {
    Validate();
    TSemTableDefUpdate update;
    update.Init(originalTableName_, tableName_, "", "", SemLinkOneToOne, SemLinkOneToOne);
    FillUpdateHeader(update);
    for (int i = 0; i < fields_->Count(); ++i) {
        const TDbFieldInfo& field = *fields_->GetItem(i);
        update.FieldUpdates.push_back(
            {field.OriginalName, field.Name(), field.FieldType(), field.Size(), field.Aux(), field.Required()});
    }
    for (int i = 0; i < indexes_->Count(); ++i) {
        const TDbIndexInfo& index = *indexes_->GetItem(i);
        update.IndexUpdates.push_back({index.Fields(), index.Primary(), index.Unique()});
    }
    // Comes last because the override in TSemTableInfo goes through the column entries collected
    // above.
    FinishUpdate(update);
    return update;
}

// The plain table adds nothing to the request. TSemTableInfo overrides both hooks.
void TDbTableInfo::FillUpdateHeader(TSemTableDefUpdate&) const {}
void TDbTableInfo::FinishUpdate(TSemTableDefUpdate&) const {}

// The new names become the original ones only after UpdateTableDef returns. If it throws, the old
// names and the modification bits stay, so the same changes can be requested again.
void TDbTableInfo::ApplyChanges() {
    const TSemTableDefUpdate update = MakeUpdate();
    if (!client_) throw Exception("Не задана база данных (TDbTableInfo.ApplyChanges)");
    client_->UpdateTableDef(update, sender_);
    originalTableName_ = tableName_;
    for (int i = 0; i < fields_->Count(); ++i)
        fields_->GetItem(i)->OriginalName = fields_->GetItem(i)->Name();
    modifications_ = 0;
}

// The rename bit stays set once a name was changed, so it is masked here when the name is back to
// the original: A to B to A reports no rename.
uint8_t TDbTableInfo::GetModifications() const noexcept {
    return tableName_ == originalTableName_ ? modifications_ & ~DbTableRenamed : modifications_;
}

// Neither the table's name nor a column's SemInfo or OriginalName is written. The order and widths
// must match LoadFromStream and the minimum sizes at the top.
void TDbTableInfo::SaveToStream(TStream& stream) const {
    StreamWriteInteger(stream, fields_->Count());
    for (int i = 0; i < fields_->Count(); ++i) {
        const TDbFieldInfo& field = *fields_->GetItem(i);
        StreamWriteStr(stream, field.Name());
        // The type goes out as its VCL number, because a pointer means nothing outside the
        // process. A column without a type is written as unknown.
        StreamWriteInteger(stream, field.FieldType() ? field.FieldType()->GetVclFieldType() : VclFieldType_Unknown);
        StreamWriteInteger(stream, field.Size());
        StreamWriteInteger(stream, field.Aux());
        StreamWriteBool(stream, field.Required());
    }
    StreamWriteInteger(stream, indexes_->Count());
    for (int i = 0; i < indexes_->Count(); ++i) {
        const TDbIndexInfo& index = *indexes_->GetItem(i);
        StreamWriteStr(stream, "");
        StreamWriteStr(stream, index.Fields());
        // Primary is 1 and unique is 2, so a unique primary index is written as 3.
        StreamWriteByte(stream, static_cast<uint8_t>((index.Primary() ? kTableStreamPrimary : 0) |
                                                     (index.Unique() ? kTableStreamUnique : 0)));
        StreamWriteBool(stream, false);
    }
}

// Replaces the columns and indexes but leaves the table's names alone, as the stream has none. The
// client may be null, and ApplyChanges then refuses to run.
void TDbTableInfo::LoadFromStream(TSemDataClient* client, TStream& stream) {
    // Read aside, so that a failure leaves the description as it was.
    std::vector<ComPtr<TDbFieldInfo>> fields;
    const int32_t fieldCount = ReadTableStreamCount(stream, kTableStreamColumnBytes, "column count");
    fields.reserve(static_cast<size_t>(fieldCount));
    for (int32_t i = 0; i < fieldCount; ++i) {
        const std::string name = StreamReadStr(stream);
        const TSemFieldType* type = TSemFieldType::FindByVclFieldType(StreamReadInteger(stream));
        const int32_t size = StreamReadInteger(stream);
        const int32_t aux = StreamReadInteger(stream);
        const bool required = StreamReadBool(stream);
        fields.emplace_back(new TDbFieldInfo(name, required, aux, size, type));
        // A column from the stream counts as already existing under this name, so a later rename
        // is sent with it as the old name.
        fields.back()->OriginalName = name;
    }
    std::vector<ComPtr<TDbIndexInfo>> indexes;
    const int32_t indexCount = ReadTableStreamCount(stream, kTableStreamIndexBytes, "index count");
    indexes.reserve(static_cast<size_t>(indexCount));
    for (int32_t i = 0; i < indexCount; ++i) {
        // Read only to move past it, as is the bool after the flags. Leaving out either would
        // shift everything that follows.
        StreamReadStr(stream); // the name slot
        const std::string indexFields = StreamReadStr(stream);
        const uint8_t flags = StreamReadByte(stream);
        StreamReadBool(stream);
        indexes.emplace_back(
            new TDbIndexInfo(indexFields, (flags & kTableStreamUnique) != 0, (flags & kTableStreamPrimary) != 0));
    }
    client_ = client;
    fields_->Clear();
    for (const ComPtr<TDbFieldInfo>& field : fields)
        fields_->Add(field.Get());
    indexes_->Clear();
    for (const ComPtr<TDbIndexInfo>& index : indexes)
        indexes_->Add(index.Get());
    // Must follow the refilling of both lists, which may have set the bits again.
    modifications_ = 0;
}

// ---- attribute tables

void TSemTableInfo::InitNew(TSemDataClient& client, std::string_view layerID, uint8_t linkType,
                            std::string_view semTableID) {
    TDbTableInfo::InitNew(client);
    LayerID = layerID;
    SemTableID = semTableID;
    OldLinkType = linkType;
    NewLinkType = linkType;
    // Aux is 0 and the size 12. With a one-to-many link ID alone may repeat, so the unique primary
    // key is the pair ID and SIMID.
    AddField("ID", SemKeyFieldType(), -1, true, 0, 12);
    if (linkType == SemLinkOneToMany) {
        AddField("SIMID", SemKeyFieldType(), -1, true, 0, 12);
        AddIndex("ID;SIMID", true, -1, true);
    } else {
        AddIndex("ID", true, -1, true);
    }
}

void TSemTableInfo::SetLinkType(uint8_t linkType) {
    if (NewLinkType == linkType) return;
    NewLinkType = linkType;
    const int simID = Fields().IndexOfName("SIMID");
    if (linkType == SemLinkOneToMany && simID < 0) {
        // SIMID goes right after the first column, or to position 0 when there are no columns yet.
        AddField("SIMID", SemKeyFieldType(), std::min(1, Fields().Count()), true, 0, 12);
        // Takes the index at position 0 for the key, which holds after Load and InitNew. Code that
        // puts another index in front would have that one rewritten.
        if (Indexes().Count() > 0) Indexes().GetItem(0)->SetFields("ID;SIMID");
    } else if (linkType != SemLinkOneToMany && simID >= 0) {
        Fields().Delete(simID);
        if (Indexes().Count() > 0) Indexes().GetItem(0)->SetFields("ID");
    }
    Changed(this);
}

void TSemTableInfo::LoadFromSemTable(TSemTable& table) {
    TSemDataClient& client = SemDataClientOf(table);
    LayerID = table.LayerID;
    SemTableID = table.ID();
    OldLinkType = table.LinkType;
    NewLinkType = table.LinkType;
    Load(client, table.TableName);
    const TFieldInfoList& infos = table.GetFieldInfos();
    // The described columns go first, in the order of their descriptions.
    int placed = 0;
    // Each description found in the table pulls its column to the next front place. Columns ID, A,
    // B with descriptions B, A become B, ID, A and then B, A, ID. Columns without a description
    // end up behind, and a description without a column is skipped.
    for (int i = 0; i < infos.GetCount(); ++i) {
        const TFieldInfo& info = *infos.GetItem(i);
        const int at = Fields().IndexOfName(info.Name);
        if (at < 0) continue;
        TDbFieldInfo& column = *Fields().GetItem(at);
        // These setters go through change tracking after Load has cleared the bits, so a
        // description that differs from the database leaves the table marked as modified.
        if (info.FieldType) column.SetFieldType(info.FieldType);
        column.SetSize(info.Size);
        column.SetRequired(info.Required);
        MoveField(at, placed++);
        // Built after SetRequired, so LoadedRequired records the description's value, not the one
        // the database gave.
        column.SemInfo = std::make_unique<TSemFieldInfo>(info.GetDisplayName(), column.Required(),
                                                         info.DisplayFields, info.KeyField, info.RefBookID);
        column.SemInfo->HasRefBook = !info.RefBookID.empty();
    }
}

void TSemTableInfo::SaveToSemTable(TSemTable& table) const {
    // The descriptions as they are, before the table's name may change.
    TFieldInfoList& infos = table.GetFieldInfos();
    table.TableName = GetTableName();
    table.LinkType = NewLinkType;
    infos.Clear();
    for (int i = 0; i < Fields().Count(); ++i) {
        const TDbFieldInfo& column = *Fields().GetItem(i);
        // Columns without SemInfo exist in the database only and get no description.
        if (!column.SemInfo) continue;
        const ComPtr<TFieldInfo> info =
            TFieldInfo::CreateField(column.Name(), column.SemInfo->Caption, column.FieldType(), column.Size());
        // The settings document keeps Required too: it must not contradict the column.
        info->Required = column.Required();
        // With HasRefBook off, the reference book's values still kept in SemInfo are left out of
        // the description.
        if (column.SemInfo->HasRefBook) {
            info->RefBookID = column.SemInfo->RefBookID;
            info->KeyField = column.SemInfo->KeyField;
            info->DisplayFields = column.SemInfo->DisplayFields;
        }
        infos.Add(info.Get());
    }
}

// Changes the database table and announces it, but does not write the descriptions back: that is
// SaveToSemTable's part. If ApplyChanges throws, nothing is published.
void TSemTableInfo::ApplyToSemTable(TSemTable& table) {
    // Keeps the table alive until its ID has been used in the message after the update.
    const ComPtr<TSemTable> hold(&table);
    WorkLog().WriteFmt("Реструктуризация семантической таблицы \"%s\" [%s]", {table.Name, table.ID()});
    ApplyChanges();
    // GetClient() cannot be null here, as ApplyChanges would have thrown. The message carries the
    // same sender number as the update and the table's new name.
    GetClient()->DbClient().PublishDbTableChange(SemTableChangeDefinition, table.ID(), {},
                                                 static_cast<int32_t>(Sender()), GetTableName());
}

void TSemTableInfo::FillUpdateHeader(TSemTableDefUpdate& update) const {
    update.LayerID = LayerID;
    update.OldLinkType = OldLinkType;
    update.NewLinkType = NewLinkType;
    update.SemTableID = SemTableID;
}

// A system column stays required even when it is being renamed to or from a system name. Only the
// request is altered, not the column in the list.
void TSemTableInfo::FinishUpdate(TSemTableDefUpdate& update) const {
    for (TSemFieldDefUpdate& field : update.FieldUpdates)
        if (IsSystemFieldName(field.OldName) || IsSystemFieldName(field.NewName)) field.Required = true;
}

} // namespace korvo
