// The automation objects of attribute tables and their field infos; see the header.
#include "automation/KorvoSemTablesImpl.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "automation/KorvoSemDbImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "base/ArrayUtils.h"
#include "base/AutoUtils.h"
#include "model/DbTableInfos.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/StoredObjects.h"
#include "platform/CodePages.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Both widths lie one below the size constants they come from, so a text of exactly the full size
// loses its last byte.
constexpr size_t kSemTableTextWidth = SemTableTextSize - 1;
constexpr size_t kSemTableLayerIDWidth = SemTableIDSize - 1;
constexpr size_t kSemFieldRefBookIDWidth = 12;
constexpr int32_t kSemKeyFieldSize = 12;

// The width counts bytes of the string: at width 12 a text of 12 bytes passes whole and one of 15
// loses its last three. The cut happens on the way to the stored object, so the caller's own text
// keeps its full length.
std::string CutSemTableText(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width);
}

// The display fields of a joined text; none for an empty one.
TStringDynArray SplitSemDisplayFields(const std::string& text) {
    return text.empty() ? TStringDynArray{} : SplitStr(text, ";");
}

} // namespace

// ---- the editable field infos

namespace semfields {

// Making an info does not put it into the list. Load and AddNew do that; here the list is kept as
// a plain back pointer, so SetText and Delete can reach it.
TSemFieldInfo::TSemFieldInfo(TSemFieldInfoList& list, std::string fieldName)
    : list_(&list), fieldName_(std::move(fieldName)) {}

// Fills Loaded and lets Revert copy it to Current, so a freshly loaded info has equal values on
// both sides and counts as unchanged.
void TSemFieldInfo::LoadFrom(const TFieldInfo& info) {
    fieldName_ = info.Name;
    Loaded.FieldType = info.FieldType;
    Loaded.Size = info.Size;
    Loaded.Required = info.Required ? 1 : 0;
    // The display name becomes the caption being edited, and SaveTo later passes it to CreateField
    // as the caption.
    Loaded.Caption = info.GetDisplayName();
    Loaded.RefBookID = info.RefBookID;
    Loaded.KeyField = info.KeyField;
    Loaded.DisplayFields = JoinStrArray(info.DisplayFields, ";");
    Revert();
}

void TSemFieldInfo::SetText(std::string TSemFieldInfoProps::*field, const std::string& value) {
    if (Current.*field == value) return;
    // Marking comes before the assignment: if the write access check in there raises, Current
    // still holds the old text and the info is in no change list.
    list_->MarkChanged(*this);
    Current.*field = value;
}

TSemFieldInfo* TSemFieldInfoList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return items_[size_t(index)].Get();
}

// Compares the object itself, not its field name, and gives -1 for an info that is not in the
// list, such as a removed one.
int32_t TSemFieldInfoList::IndexOf(const TSemFieldInfo* info) const {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [info](const ComPtr<TSemFieldInfo>& item) { return item.Get() == info; });
    return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
}

bool TSemFieldInfoList::Holds(const TInfos& infos, const TSemFieldInfo* info) {
    return std::any_of(infos.begin(), infos.end(),
                       [info](const ComPtr<TSemFieldInfo>& item) { return item.Get() == info; });
}

// Drops this list's counted reference, which may be the last one. A caller that still needs the
// info afterwards has to hold its own.
void TSemFieldInfoList::Forget(TInfos& infos, const TSemFieldInfo* info) {
    std::erase_if(infos, [info](const ComPtr<TSemFieldInfo>& item) { return item.Get() == info; });
}

void TSemFieldInfoList::ClearLists() {
    added_.clear();
    changed_.clear();
    deleted_.clear();
}

void TSemFieldInfoList::Load(const TFieldInfoList& list) {
    // Empties the three change lists, so HasChanges is false after loading, and gives infos that a
    // script still holds their loaded values before they leave the list.
    DropChanges();
    items_.clear();
    for (int i = 0; i < list.GetCount(); ++i) {
        const ComPtr<TSemFieldInfo> info(new TSemFieldInfo(*this, std::string()));
        info->LoadFrom(*list.GetItem(i));
        items_.push_back(info);
    }
}

// The two passes let a field name anywhere in the list win over a caption. With the infos A
// (caption "B") and B (caption "C"), Find("B") gives the second info, although the first one's
// caption matches too.
TSemFieldInfo* TSemFieldInfoList::Find(const std::string& name) const {
    for (const ComPtr<TSemFieldInfo>& item : items_)
        if (AnsiSameText(item->FieldName(), name)) return item.Get();
    for (const ComPtr<TSemFieldInfo>& item : items_)
        if (AnsiSameText(item->Current.Caption, name)) return item.Get();
    return nullptr;
}

// The new info has no field type, which PrepareFieldInfos fills in at the next store. The returned
// reference stays valid after the local pointer goes, because AddNew put the info into items_ and
// added_.
TSemFieldInfo& TSemFieldInfoList::FindOrAdd(const std::string& name) {
    if (TSemFieldInfo* found = Find(name)) return *found;
    const ComPtr<TSemFieldInfo> info(new TSemFieldInfo(*this, name));
    AddNew(*info);
    return *info;
}

// Checks neither for a duplicate name nor for write access. FindOrAdd and TKorvoSemFieldInfos::Add
// search the list before they come here.
void TSemFieldInfoList::AddNew(TSemFieldInfo& info) {
    items_.emplace_back(&info);
    added_.emplace_back(&info);
}

// An info added since the last store just disappears: adding "X" and removing it leaves no change
// behind. A loaded one moves to deleted_, so that DropChanges can bring it back and HasChanges
// reports the removal.
void TSemFieldInfoList::Remove(TSemFieldInfo& info) {
    // The lists may hold the last references, and the info is still compared after the first
    // Forget, so it has to be kept alive to the end of the method.
    const ComPtr<TSemFieldInfo> hold(&info);
    if (Holds(added_, &info))
        Forget(added_, &info);
    else if (!Holds(deleted_, &info))
        deleted_.push_back(hold);
    Forget(items_, &info);
}

void TSemFieldInfoList::MarkChanged(TSemFieldInfo& info) {
    // An info in one of these lists already makes HasChanges true, and SaveTo writes the current
    // values of all items, so another mark would add nothing. The access check thus runs once per
    // info, not at each edit.
    if (Holds(changed_, &info) || Holds(added_, &info) || Holds(deleted_, &info)) return;
    table_.CheckWriteAccess();
    changed_.emplace_back(&info);
}

// Brings back the state of the last load or accepted store. Returning infos go to the end of the
// list, not to their old place: A, B, C with A deleted comes back as B, C, A.
void TSemFieldInfoList::DropChanges() {
    for (const ComPtr<TSemFieldInfo>& info : added_)
        Forget(items_, info.Get());
    for (const ComPtr<TSemFieldInfo>& info : deleted_)
        if (!Holds(items_, info.Get())) items_.push_back(info);
    // The lists can be emptied only now, because both loops above read them. The loop below then
    // also covers the infos that have just returned.
    ClearLists();
    for (const ComPtr<TSemFieldInfo>& info : items_)
        info->Revert();
}

// Moves the point DropChanges goes back to: the current values are now the loaded ones, and infos
// waiting in deleted_ are let go for good.
void TSemFieldInfoList::AcceptChanges() {
    ClearLists();
    for (const ComPtr<TSemFieldInfo>& info : items_)
        info->Loaded = info->Current;
}

void TSemFieldInfoList::SaveTo(TFieldInfoList& list) const {
    // Writes the unchanged infos too, because WriteTable replaces the stored descriptions as a
    // whole. PrepareFieldInfos also relies on description i belonging to item i, so no item may be
    // skipped or reordered here.
    for (const ComPtr<TSemFieldInfo>& item : items_) {
        const TSemFieldInfoProps& values = item->Current;
        const ComPtr<TFieldInfo> info =
            TFieldInfo::CreateField(item->FieldName(), values.Caption, values.FieldType, values.Size);
        info->Required = values.Required != 0;
        info->RefBookID = CutSemTableText(values.RefBookID, kSemFieldRefBookIDWidth);
        info->KeyField = values.KeyField;
        info->DisplayFields = SplitSemDisplayFields(values.DisplayFields);
        list.Add(info.Get());
    }
}

} // namespace semfields

// ---- an attribute table

TKorvoSemTable::TKorvoSemTable(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer* layer, TSemTable* table,
                               const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoSemTable>(), registry, std::move(parent), pendingID,
                        KorvoKinds::SemTable, table),
      layer_(layer) {
    // Called from this body and not from the base constructor, where virtual calls would not yet
    // reach the overrides of this class.
    InitStoredObject();
}

TKorvoSemTable::~TKorvoSemTable() = default;

// Null as long as a new table has not been stored. DropCache, IsChanged and GetFieldInfoList test
// for that; ReadProperties and WriteProperties dereference the result and need a stored table.
TSemTable* TKorvoSemTable::SemTable() const noexcept {
    return static_cast<TSemTable*>(StoredObject());
}

bool TKorvoSemTable::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemTable, IChildOwner>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

void TKorvoSemTable::SetTableName(const std::string& name) {
    // Setting the same name again keeps the held table object, and with it the structure of a new
    // database table that is still to be created.
    if (name == tableName_) return;
    tableName_ = name;
    // The plain pointer refers to the object that semDbTableIntf_ keeps alive, so the two are
    // cleared together.
    semDbTable_ = nullptr;
    semDbTableIntf_.Reset();
}

void TKorvoSemTable::SetLinkType(int32_t linkType) {
    if (linkType != SemLinkOneToOne && linkType != SemLinkOneToMany) RaiseRangeError();
    LinkType = linkType;
}

semfields::TSemFieldInfoList& TKorvoSemTable::GetFieldInfoList() {
    if (!fieldInfoList_) {
        // Filled as a local first: if loading raises, fieldInfoList_ stays empty and the next call
        // tries again instead of finding a half-loaded list.
        auto list = std::make_unique<semfields::TSemFieldInfoList>(*this);
        if (TSemTable* table = SemTable()) list->Load(table->GetFieldInfos());
        fieldInfoList_ = std::move(list);
    }
    return *fieldInfoList_;
}

ComPtr<IDispatch> TKorvoSemTable::FieldInfos() {
    // The collection refers back to this table, which keeps it in a slot that ChildGoingAway
    // clears. Repeated calls share one object while it lives, and a later call makes a new one.
    return fieldInfos_.Get([this] { return ComPtr<TChildIntf>(new TKorvoSemFieldInfos(*this)); });
}

void TKorvoSemTable::GetSemDbTable(int32_t state) {
    if (semDbTableIntf_) return;
    ComPtr<IDispatch> intf = Registry().GetSemDbTableIntf(tableName_, state);
    // Stays null if the registry's object is of another class; the methods below then treat the
    // table as having no structure at hand.
    semDbTable_ = dynamic_cast<TKorvoSemDbTable*>(intf.Get());
    semDbTableIntf_ = std::move(intf);
}

ComPtr<IDispatch> TKorvoSemTable::SemDbTable() {
    if (!semDbTableIntf_) {
        // The database is asked only when no table object is held, so the state chosen here lasts
        // until the table name changes or the links are released.
        const bool exists = Database().SemDataClient().TableExists(tableName_);
        GetSemDbTable(exists ? SemDbTableExisting : SemDbTableNew);
        PrepareKeyFields();
    }
    return semDbTableIntf_;
}

// Can be run repeatedly: it first removes the key fields and their indexes, then builds them for
// the current link type. That matters because it runs when the table object is made and again
// before storing, and a script may have changed the link type in between. Link type 0 gives the
// field ID and the index "ID"; link type 1 gives ID, SIMID and the index "ID;SIMID".
void TKorvoSemTable::PrepareKeyFields() {
    if (!semDbTable_ || semDbTable_->State() != SemDbTableNew) return;
    TDbTableInfo& structure = semDbTable_->GetTableInfo();
    TDbIndexList& indexes = structure.Indexes();
    // The indexes go before the fields, while the fields they name still exist.
    for (const char* fields : {"ID", "ID;SIMID"})
        if (TDbIndexInfo* index = indexes.FindByFields(fields)) indexes.Delete(indexes.IndexOf(index));
    TDbFieldList& fields = structure.Fields();
    for (const char* name : {"ID", "SIMID"})
        if (TDbFieldInfo* field = fields.FindByName(name)) fields.Delete(fields.IndexOf(field));
    // A table can have one primary index, and that is the one added below, so the remaining
    // indexes give up the flag.
    for (int i = 0; i < indexes.Count(); ++i)
        indexes.GetItem(i)->SetPrimary(false);

    semfields::TSemFieldInfoList& infos = GetFieldInfoList();
    const bool several = LinkType != SemLinkOneToOne;
    const char* keys[] = {"ID", "SIMID"};
    for (int position = 0; position < (several ? 2 : 1); ++position) {
        const std::string key = keys[position];
        // A newly added info has no type yet and takes it at the store from the field that the
        // next call adds. A caption that already equals the key leaves the info unmarked.
        infos.FindOrAdd(key).SetText(&semfields::TSemFieldInfoProps::Caption, key);
        semDbTable_->AddField(position, key, 0, zeffRequired, kSemKeyFieldSize,
                              TKorvoFieldDataType::zeftString);
    }
    semDbTable_->AddIndex(0, several ? "ID;SIMID" : "ID", zeixPrimary | zeixUnique);
    // One row per object: the info of the dropped "SIMID" would fail Update.
    semfields::TSemFieldInfo* simid = several ? nullptr : infos.Find("SIMID");
    // Find also matches captions, so the field name is compared again; otherwise an info of
    // another field that is merely captioned "SIMID" would be removed.
    if (simid && AnsiSameText(simid->FieldName(), "SIMID")) infos.Remove(*simid);
}

void TKorvoSemTable::DropCache() {
    if (TSemTable* table = SemTable()) table->ClearTextCache();
}

void TKorvoSemTable::Update() {
    TStoredObjectIntf::Update();
    // Reached only if the base's Update did not raise. After a failed store the change lists are
    // still there, so the changes can be stored again or dropped.
    if (fieldInfoList_) fieldInfoList_->AcceptChanges();
}

void TKorvoSemTable::DropChanges() {
    TStoredObjectIntf::DropChanges();
    // A table not stored yet has no earlier state to go back to, so its field infos stay as
    // edited.
    if (StoredObject() && fieldInfoList_) fieldInfoList_->DropChanges();
}

bool TKorvoSemTable::IsChanged() {
    const TSemTable* table = SemTable();
    // The null test has to come first, since the comparisons after it dereference the table; a new
    // table counts as changed. A missing info list means that nobody has touched the field infos.
    return !table || table->Name != Name || table->TableName != tableName_ ||
           table->IsOneToMany() != (LinkType == SemLinkOneToMany) ||
           (fieldInfoList_ && fieldInfoList_->HasChanges());
}

void TKorvoSemTable::ReadProperties() {
    const TSemTable& table = *SemTable();
    Name = table.Name;
    // Goes through the setter, so a name that changed in the stored table also lets go of the
    // table object held for the old one, while an equal name keeps it.
    SetTableName(table.TableName);
    LinkType = table.IsOneToMany() ? SemLinkOneToMany : SemLinkOneToOne;
}

// Works on fresh descriptions in a first pass, which may raise, and copies the found types back to
// the infos in a second one. A missing field therefore leaves both the infos and the stored table
// as they were.
ComPtr<TFieldInfoList> TKorvoSemTable::PrepareFieldInfos() {
    // Null means "leave the stored descriptions alone". It differs from an empty list, which
    // results when all infos were deleted and makes WriteTable clear them.
    if (!fieldInfoList_ || !fieldInfoList_->HasChanges()) return {};
    const ComPtr<TFieldInfoList> infos(new TFieldInfoList(true));
    fieldInfoList_->SaveTo(*infos);
    std::optional<TSemTableDef> def;
    for (int i = 0; i < infos->GetCount(); ++i) {
        TFieldInfo& info = *infos->GetItem(i);
        // Descriptions that already have a type are taken as they are; their fields are not looked
        // up in the structure.
        if (info.FieldType) continue;
        // The held table object comes first because a new table may exist nowhere else yet:
        // CreateStoredObject calls this before the database table is created.
        if (semDbTable_) {
            const TDbFieldInfo* field = semDbTable_->GetTableInfo().Fields().FindByName(info.Name);
            if (!field) throw Exception(Format(kSemFieldInfoNoField, {info.Name}));
            info.FieldType = field->FieldType();
            info.Size = field->Size();
            info.Required = field->Required();
        } else {
            // Fetched at most once per call, and only when some description lacks its type.
            if (!def) def = Database().SemDataClient().GetTableDef(tableName_);
            const TSemFieldDef* field = def->FindField(info.Name);
            if (!field) throw Exception(Format(kSemFieldInfoNoField, {info.Name}));
            info.FieldType = field->FieldType;
            info.Size = field->Size;
            info.Required = field->Required;
        }
    }
    // Every info found its field: the completed ones keep their type.
    for (int i = 0; i < infos->GetCount(); ++i) {
        // Position i is the same info in both lists, because SaveTo adds one description per item
        // in order. A type still missing here marks the infos completed above.
        semfields::TSemFieldInfoProps& values = fieldInfoList_->GetItem(i)->Current;
        if (values.FieldType) continue;
        const TFieldInfo& info = *infos->GetItem(i);
        values.FieldType = info.FieldType;
        values.Size = info.Size;
        values.Required = info.Required ? 1 : 0;
    }
    return infos;
}

void TKorvoSemTable::WriteTable(TSemTable& table, TFieldInfoList* infos) const {
    // The descriptions as they are, before the table name may change.
    TFieldInfoList& stored = table.GetFieldInfos();
    table.Name = CutSemTableText(Name, kSemTableTextWidth);
    table.TableName = CutSemTableText(tableName_, kSemTableTextWidth);
    table.LinkType = LinkType == SemLinkOneToMany ? SemLinkOneToMany : SemLinkOneToOne;
    if (!infos) return;
    // The new descriptions are held by infos, so clearing the stored list lets go only of the old
    // ones.
    stored.Clear();
    for (int i = 0; i < infos->GetCount(); ++i)
        stored.Add(infos->GetItem(i));
}

void TKorvoSemTable::WriteProperties() {
    // Prepared before the stored table is touched: if a field is missing, the exception leaves its
    // name, table name and link type unchanged.
    const ComPtr<TFieldInfoList> infos = PrepareFieldInfos();
    WriteTable(*SemTable(), infos.Get());
}

// The order matters: the key fields must be in the structure before the infos are completed from
// it, and the infos must be complete before the database table is created. The attribute table is
// appended last, with all its values set.
ComPtr<TStoredObject> TKorvoSemTable::CreateStoredObject(const std::string& id) {
    const bool newDbTable = semDbTable_ && semDbTable_->State() == SemDbTableNew;
    if (newDbTable) {
        // The structure takes the name that the attribute table will refer to, even if the table
        // object was renamed on its own in the meantime.
        semDbTable_->SetTableName(tableName_);
        PrepareKeyFields();
    }
    // Checked before anything is stored.
    const ComPtr<TFieldInfoList> infos = PrepareFieldInfos();
    // If this raises, no attribute table has been appended that would refer to a database table
    // that was never created.
    if (newDbTable) semDbTable_->Update();
    const ComPtr<TSemTable> table(new TSemTable(&Database().GetProvider(sokSemTables), id));
    // A table object made without a layer, or whose layer was not found, stores an empty layer ID.
    table->LayerID = layer_ ? CutSemTableText(layer_->ID(), kSemTableLayerIDWidth) : std::string();
    WriteTable(*table, infos.Get());
    table->Append();
    return ComPtr<TStoredObject>(table.Get());
}

void TKorvoSemTable::ChildGoingAway(TChildIntf* child) {
    fieldInfos_.Forget(child);
}

void TKorvoSemTable::ReleaseLinks() {
    semDbTable_ = nullptr;
    semDbTableIntf_.Reset();
    layer_.Reset();
    TStoredObjectIntf::ReleaseLinks();
}

// ---- the tables of a layer

TKorvoSemTables::TKorvoSemTables(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer& layer)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoSemTables>(), registry, std::move(parent)),
      layer_(&layer) {
    AddObjects(layer.SemTables());
}

bool TKorvoSemTables::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemTables>(this, iid, object) ||
           TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoSemTables::GetItemIntf(TStoredObject* object) {
    // Goes through the registry, which reaches the maker set in RegisterKorvoSemTableTypes, with
    // this collection as the parent.
    return Registry().GetKindIntf(TKorvoIntfKind::SemTable, object, static_cast<IKorvoSemTables*>(this));
}

ComPtr<IDispatch> TKorvoSemTables::Add(const std::string& pendingID) {
    // Without a stored object the table starts as a new one. It is not entered into this
    // collection, and nothing is written until its Update.
    const ComPtr<TKorvoSemTable> table(new TKorvoSemTable(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemTables*>(this)), layer_.Get(), nullptr, pendingID));
    return OwnDispatch(table.Get());
}

// ---- field infos

TKorvoSemFieldInfos::TKorvoSemFieldInfos(TKorvoSemTable& table)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoSemFieldInfos>(), table.Registry(),
                 ComPtr<IUnknown>(static_cast<IKorvoSemTable*>(&table))),
      table_(table) {}

bool TKorvoSemFieldInfos::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemFieldInfos, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

int32_t TKorvoSemFieldInfos::Count() {
    return table_.GetFieldInfoList().Count();
}

// A script gets the same object each time it asks for the same info. The search compares the
// infos' addresses, so a removed info and a new one of the same name get separate objects.
ComPtr<IDispatch> TKorvoSemFieldInfos::IntfOf(semfields::TSemFieldInfo& info) {
    for (TKorvoSemFieldInfo* made : made_)
        if (&made->Info() == &info) return OwnDispatch(made);
    const ComPtr<TKorvoSemFieldInfo> item(new TKorvoSemFieldInfo(*this, table_, info));
    // Not counted, because the child already keeps this collection as its parent; counting both
    // ways would keep the two alive forever. ChildGoingAway takes the entry out before the pointer
    // goes stale.
    made_.push_back(item.Get());
    return OwnDispatch(item.Get());
}

ComPtr<IDispatch> TKorvoSemFieldInfos::Item(const Variant& index) {
    semfields::TSemFieldInfo& info = SemDbStructureItem(
        table_.GetFieldInfoList(), index,
        [](semfields::TSemFieldInfoList& list, const std::string& text) { return list.Find(text); },
        kSemFieldInfoNotFound, kSemFieldInfoBadIndex);
    return IntfOf(info);
}

ComPtr<IUnknown> TKorvoSemFieldInfos::NewEnum() {
    // The lambdas below capture a plain this, so the enumerator is given a counted reference that
    // keeps the collection alive as long as it exists.
    const ComPtr<IUnknown> owner(static_cast<IUnknown*>(static_cast<IKorvoSemFieldInfos*>(this)));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(Item(Variant(index))); })));
}

ComPtr<IDispatch> TKorvoSemFieldInfos::Add(const std::string& fieldName, const std::string& caption,
                                           const std::string& refBookID, const std::string& keyField,
                                           const std::string& displayFields) {
    table_.CheckWriteAccess();
    semfields::TSemFieldInfoList& list = table_.GetFieldInfoList();
    // Find looks at captions as well, so a new field named "Height" is also refused when another
    // field's info has the caption "Height".
    if (list.Find(fieldName)) throw Exception(Format(kSemFieldInfoTaken, {fieldName}));
    const ComPtr<semfields::TSemFieldInfo> info(new semfields::TSemFieldInfo(list, fieldName));
    // The texts go into Loaded, and Revert copies them to Current. SetText is not needed, since
    // AddNew records the info as added. Its type stays empty until the table is stored.
    info->Loaded.Caption = caption;
    info->Loaded.RefBookID = refBookID;
    info->Loaded.KeyField = keyField;
    info->Loaded.DisplayFields = displayFields;
    info->Revert();
    list.AddNew(*info);
    return IntfOf(*info);
}

void TKorvoSemFieldInfos::ChildGoingAway(TChildIntf* child) {
    std::erase_if(made_, [child](const TKorvoSemFieldInfo* made) { return made == child; });
}

TKorvoSemFieldInfo::TKorvoSemFieldInfo(TKorvoSemFieldInfos& owner, TKorvoSemTable& table,
                                       semfields::TSemFieldInfo& info)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoSemFieldInfo>(), owner.Registry(),
                 ComPtr<IUnknown>(static_cast<IKorvoSemFieldInfos*>(&owner))),
      table_(table), info_(&info) {}

bool TKorvoSemFieldInfo::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemFieldInfo>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

void TKorvoSemFieldInfo::Delete() {
    table_.CheckWriteAccess();
    // The info leaves the list, but info_ still counts it, so a script can go on reading this
    // object's properties after the deletion.
    info_->List().Remove(*info_);
}

// ---- the type library

namespace {

std::string SemTableTextArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsString();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemTablesTable() {
    using Self = TKorvoSemTables;
    TInterfaceTable<Self, IKorvoSemTables> table("IKorvoSemTables", IID_IKorvoSemTables);
    AddCollectionMembers(table, "Add", 2, [](Self& self, const std::string& id) { return self.Add(id); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemTableTable() {
    using Self = TKorvoSemTable;
    TInterfaceTable<Self, IKorvoSemTable> table("IKorvoSemTable", IID_IKorvoSemTable);
    // These dispatch IDs belong to the members shared by stored objects and leave 2 to 6 and 12
    // for the ones below. Clients may bind to the numbers, so a new member needs a free one and
    // the existing ones must stay.
    AddStoredObjectMembers(table, {1, 7, 8, 9, 10, 11});
    table.Get("Name", 2, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name; })
        .Put("Name", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { self.Name = SemTableTextArg(call, 0); })
        .Get("SemDbTableName", 3, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.TableName(); })
        .Put("SemDbTableName", 3, varOleStr,
             [](Self& self, TDispatchCall& call) { self.SetTableName(SemTableTextArg(call, 0)); })
        .Get("LinkType", 4, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.LinkType; })
        .Put("LinkType", 4, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetLinkType(call.Arg(0).AsInteger()); })
        .Get("FieldInfos", 5, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.FieldInfos()); })
        .Get("SemDbTable", 6, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.SemDbTable()); })
        .Method("DropCache", 12, {}, varEmpty, [](Self& self, TDispatchCall&) { self.DropCache(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemFieldInfosTable() {
    using Self = TKorvoSemFieldInfos;
    TInterfaceTable<Self, IKorvoSemFieldInfos> table("IKorvoSemFieldInfos", IID_IKorvoSemFieldInfos);
    // Dispatch ID 0 makes Item the default member, so a script can index the collection directly,
    // and DISPID_NEWENUM is what For Each loops ask for.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Item(call.Arg(0))); },
             {InParam("anIndex", varVariant)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Add", 2,
                {InParam("aFieldName", varOleStr), InParam("aCaption", varOleStr),
                 InParam("aRefBookID", varOleStr), InParam("aRefBookKeyField", varOleStr),
                 InParam("aRefBookDisplayFields", varOleStr)},
                varDispatch, [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Add(SemTableTextArg(call, 0), SemTableTextArg(call, 1),
                                                   SemTableTextArg(call, 2), SemTableTextArg(call, 3),
                                                   SemTableTextArg(call, 4)));
                });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemFieldInfoTable() {
    using Self = TKorvoSemFieldInfo;
    TInterfaceTable<Self, IKorvoSemFieldInfo> table("IKorvoSemFieldInfo", IID_IKorvoSemFieldInfo);
    table
        .Get("FieldName", 1, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Info().FieldName(); })
        .Method("Delete", 2, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); });
    const std::pair<const char*, std::string semfields::TSemFieldInfoProps::*> texts[] = {
        {"Caption", &semfields::TSemFieldInfoProps::Caption},
        {"RefBookID", &semfields::TSemFieldInfoProps::RefBookID},
        {"RefBookKeyField", &semfields::TSemFieldInfoProps::KeyField},
        {"RefBookDisplayFields", &semfields::TSemFieldInfoProps::DisplayFields}};
    // The IDs follow the order of the array: Caption 4, RefBookID 5, RefBookKeyField 6,
    // RefBookDisplayFields 7. Inserting or reordering an entry would shift the IDs after it.
    DISPID id = 4;
    for (const auto& text : texts) {
        // The lambdas capture this member pointer by value, since they are called long after the
        // loop has ended.
        std::string semfields::TSemFieldInfoProps::*field = text.second;
        table
            .Get(text.first, id, varOleStr,
                 [field](Self& self, TDispatchCall& call) { call.Result = self.Info().Current.*field; })
            .Put(text.first, id, varOleStr, [field](Self& self, TDispatchCall& call) {
                // Written through SetText and not straight into Current, so that the write access
                // check runs and the change is recorded.
                self.Info().SetText(field, SemTableTextArg(call, 0));
            });
        ++id;
    }
    return table.Desc();
}

TApplicationTypes KorvoSemTableTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoSemTablesTable(), KorvoSemTableTable(), KorvoSemFieldInfosTable(),
                        KorvoSemFieldInfoTable()};
    return types;
}

} // namespace

void RegisterKorvoSemTableTypes() {
    AddApplicationTypes(&KorvoSemTableTypes);
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::SemTable, [](TDbIntfs& registry, TStoredObject* object,
                                                        IUnknown* parent, const std::string& pendingID) {
        // Null when the registry is asked for a new table; the layer then stays null as well, and
        // the object is built without one.
        auto* table = static_cast<TSemTable*>(object);
        ComPtr<TLayer> layer;
        if (table)
            layer = ComPtr<TLayer>(
                static_cast<TLayer*>(registry.Database().GetProvider(sokLayers).FindObject(table->LayerID)));
        const ComPtr<TKorvoSemTable> intf(
            new TKorvoSemTable(registry, ComPtr<IUnknown>(parent), layer.Get(), table, pendingID));
        return OwnDispatch(intf.Get());
    });
}

} // namespace korvo
