// The attribute data of a map object for scripts; see the header.
#include "automation/KorvoSemDataImpl.h"

#include <algorithm>
#include <utility>

#include "base/AutoUtils.h"
#include "db/SemDataTypes.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemDataClients.h"
#include "model/SemDataPreloaders.h"
#include "platform/CodePages.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace ScriptSemData {

namespace {

// The two key columns are matched without case. The ID cell receives the object's identifier, and
// the SIMID cell tells apart the rows that one object has in a one-to-many table.
constexpr const char* kSemDataIDField = "ID";
constexpr const char* kSemDataSimidField = "SIMID";

// Key columns are kept out of the name and value lists of a change request; the row key travels as
// a separate argument instead.
bool IsSemDataKeyField(const std::string& name) {
    return AnsiSameText(name, kSemDataIDField) || AnsiSameText(name, kSemDataSimidField);
}

// Empty and null both become an empty string, so callers can test for a missing key with empty()
// alone.
std::string SemDataValueText(const Variant& value) {
    return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

// Rows are compared by address, not by content: two rows with equal values are still different
// rows.
bool HasOneSemDataRec(const TSemDataRecList& list, const TSemDataRec* rec) {
    return std::any_of(list.begin(), list.end(), [rec](const ComPtr<TSemDataRec>& item) { return item.Get() == rec; });
}

void EraseSemDataRec(TSemDataRecList& list, const TSemDataRec* rec) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [rec](const ComPtr<TSemDataRec>& item) { return item.Get() == rec; }),
               list.end());
}

} // namespace

// The preloader and the attribute table are kept by counted pointers, but the owner only by
// reference, so a table must not be used after its master is gone.
TSemDataTable::TSemDataTable(TMasterSemData& owner, TSemDataPreloader& preloader, TSemTable& table,
                             std::string objectID)
    : ObjectID(std::move(objectID)), owner_(owner), preloader_(&preloader), semTable_(&table) {}

const TSemDataFieldList& TSemDataTable::Fields() {
    Load();
    return fields_;
}

TSemDataRecList& TSemDataTable::Records() {
    Load();
    return records_;
}

// Everything is built in local lists and moved into the members at the end. If a lookup or the
// preloader throws, loaded_ stays false, the members stay untouched, and the next access tries
// again.
void TSemDataTable::Load() {
    if (loaded_) return;
    TFieldInfoList& descriptions = semTable_->GetFieldInfos();
    TSemDataFieldList fields;
    TSemDataRecList records;
    const auto addFields = [&](const TFieldInfoList& loaded) {
        for (int i = 0; i < loaded.GetCount(); ++i) {
            const ComPtr<TSemDataField> field(new TSemDataField);
            field->Name = loaded.GetItem(i)->Name;
            field->FieldType = loaded.GetItem(i)->FieldType;
            // The description is looked up by name because the loaded field list may differ from
            // the table's own. A field without a match keeps a nil FieldInfo, which later code has
            // to allow for.
            field->FieldInfo = ComPtr<TFieldInfo>(descriptions.FindByName(field->Name));
            fields.push_back(field);
        }
    };
    if (ObjectID.empty()) {
        // A new object has no stored rows: only the fields are needed.
        addFields(descriptions);
    } else {
        // The columns come from the loaded result and not from the table's descriptions, since row
        // values are matched to fields purely by position.
        const SemDataPreloads::TObjectSemData& data = preloader_->LoadObjectData(ObjectID, *semTable_);
        addFields(data.TableInfo->FieldInfos());
        for (const SemDataPreloads::TSemDataRecord& row : data.Records) {
            // A row shorter than the field list is padded with Null: with 5 fields and 3 loaded
            // values, cells 3 and 4 become Null. Cell and BuildChanges index Values by field
            // number without a check and depend on this.
            const ComPtr<TSemDataRec> rec(new TSemDataRec(this));
            for (size_t i = 0; i < fields.size(); ++i)
                rec->Values.emplace_back(new TSemDataValue(rec.Get(), i < row.size() ? row[i].Value : Variant::Null()));
            records.push_back(rec);
        }
    }
    // The fields must be in place before NewRec runs below, because it sizes the new row from
    // fields_.
    fields_ = std::move(fields);
    records_ = std::move(records);
    loaded_ = true;
    // A one-to-one table always shows a row once loaded, so scripts can read and set row 0 without
    // adding one. The row made here is listed in added_, so a save inserts it instead of updating
    // it.
    if (records_.empty() && semTable_->IsOneToOne()) {
        const ComPtr<TSemDataRec> rec = NewRec();
        records_.push_back(rec);
        added_.push_back(rec);
    }
}

// Does not call Load itself; the fields must already be loaded, or the row would get no cells. The
// caller puts the row into the lists.
ComPtr<TSemDataRec> TSemDataTable::NewRec() {
    const ComPtr<TSemDataRec> rec(new TSemDataRec(this));
    for (size_t i = 0; i < fields_.size(); ++i) rec->Values.emplace_back(new TSemDataValue(rec.Get(), Variant::Null()));
    return rec;
}

// Searches the fields as they are, without loading them. When a name occurs twice, the first one
// wins.
int32_t TSemDataTable::FindFieldByName(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (AnsiSameText(fields_[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

// A name match ends the search at once, so a field named "Code" wins over another field captioned
// "Code". Captions are compared only when no name fits, and then all fields are scanned, because a
// second hit makes the text ambiguous and raises an error.
int32_t TSemDataTable::FieldIndex(const std::string& text) {
    Load();
    const int32_t byName = FindFieldByName(text);
    if (byName >= 0) return byName;
    int32_t found = -1;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // A field without a description has no caption and can be found by name only.
        const TFieldInfo* info = fields_[i]->FieldInfo.Get();
        if (!info || !AnsiSameText(info->GetDisplayName(), text)) continue;
        if (found >= 0) throw Exception(Format(kSemDataFieldCaptionTwiceText, {text}));
        found = static_cast<int32_t>(i);
    }
    if (found < 0) throw Exception(Format(kSemDataFieldNotFoundText, {semTable_->Name, text}));
    return found;
}

// With 2 rows, row -1 raises the list index error, while row 2 raises the message naming the row
// and the table. The field index is not checked, so it has to come from FieldIndex. The Records
// call also makes sure the rows are loaded before records_ is indexed.
TSemDataValue& TSemDataTable::Cell(int32_t field, int32_t row) {
    if (row < 0) RaiseListIndexError(row);
    if (row >= static_cast<int32_t>(Records().size()))
        throw Exception(Format(kSemDataRowNotFoundText, {row, semTable_->Name}));
    return *records_[size_t(row)]->Values[size_t(field)];
}

// The result is empty both when the table has no SIMID field and when the cell holds no value. It
// relies on the fields being loaded already.
std::string TSemDataTable::RowKey(const TSemDataRec& rec) const {
    const int32_t simid = FindFieldByName(kSemDataSimidField);
    return simid < 0 ? std::string() : SemDataValueText(rec.Values[size_t(simid)]->Value);
}

TSemDataValue& TSemDataTable::Value(const std::string& field, int32_t row) {
    const int32_t index = FieldIndex(field);
    TSemDataValue& value = Cell(index, row);
    const TSemFieldType* type = fields_[size_t(index)]->FieldType;
    // A fetch happens only for a blob cell that still holds the not-loaded marker. A cell the
    // script has set is left alone, as fetching would overwrite the pending edit.
    if (!value.Modified && type && type->IsBlob() && IsNotLoadedValue(value.Value)) {
        if (TSemDataClient* client = TSemDataClient::ForStoredObject(*semTable_)) {
            // In a one-to-one table the object identifier alone picks the row, so the row key is
            // left empty.
            const std::string rowKey = semTable_->IsOneToOne() ? std::string() : RowKey(*value.Rec);
            // The fetched value is kept in the cell for later reads. Modified stays false, so
            // merely reading a large value never causes an update request.
            value.Value = client->GetObjectFieldValue(semTable_->TableName, fields_[size_t(index)]->Name, rowKey,
                                                      ObjectID);
        }
    }
    return value;
}

void TSemDataTable::CheckOneToMany(const char* text) const {
    if (!semTable_->IsOneToMany()) throw Exception(Format(text, {semTable_->Name}));
}

// Returns the index of the new last row: with 3 rows present the result is 3. Without an id the
// SIMID cell stays Null until BuildChanges generates a key.
int32_t TSemDataTable::AddRec(const std::string* id) {
    CheckOneToMany(kSemDataAddOneToOneText);
    Load();
    int32_t row = 0;
    // The row number is set inside the callback, so the returned value depends on Change running
    // it before coming back.
    owner_.Change([&] {
        const ComPtr<TSemDataRec> rec = NewRec();
        if (id)
            for (size_t i = 0; i < fields_.size(); ++i)
                if (AnsiSameText(fields_[i]->Name, kSemDataSimidField)) rec->Values[i]->Value = Variant(*id);
        records_.push_back(rec);
        added_.push_back(rec);
        row = static_cast<int32_t>(records_.size()) - 1;
    });
    return row;
}

// Later rows move up by one: after deleting row 1 of 4, the former row 3 is row 2. Row numbers a
// script kept from before are then out of date.
void TSemDataTable::DeleteRec(int32_t row) {
    CheckOneToMany(kSemDataDeleteOneToOneText);
    Load();
    if (row < 0 || row >= static_cast<int32_t>(records_.size())) RaiseListIndexError(row);
    owner_.Change([&] {
        // This copy keeps the row alive after it is erased from records_, since the row is still
        // needed to decide which list it belongs to.
        const ComPtr<TSemDataRec> rec = records_[size_t(row)];
        records_.erase(records_.begin() + row);
        // A row added since the last save is simply forgotten, as there is nothing stored to
        // delete. Only a stored row goes to deleted_ and leads to a delete request.
        if (HasOneSemDataRec(added_, rec.Get()))
            EraseSemDataRec(added_, rec.Get());
        else
            deleted_.push_back(rec);
    });
}

// A table that was never loaded cannot hold edits and adds nothing to the list. The lists are not
// cleared here; MarkStored does that, so the edits stay pending until it is called.
void TSemDataTable::BuildChanges(TSemDataChangeRequestList& list) {
    if (!loaded_) return;
    TSemTable* table = semTable_.Get();
    for (const ComPtr<TSemDataRec>& rec : deleted_) list.AddDelete(table, RowKey(*rec));

    const auto userFields = [&](const TSemDataRec& rec, bool modifiedOnly, TStringDynArray& names,
                                TVariantDynArray& values, TSemFieldTypeDynArray& types) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TSemDataValue& value = *rec.Values[i];
            if (IsSemDataKeyField(fields_[i]->Name)) continue;
            // An inserted row sends its filled cells, whether or not they were marked. An updated
            // row sends its marked cells even when they are null, so that clearing a stored value
            // reaches the database.
            if (modifiedOnly ? !value.Modified : value.Value.IsEmptyOrNull()) continue;
            names.push_back(fields_[i]->Name);
            values.push_back(value.Value);
            types.push_back(fields_[i]->FieldType);
        }
    };
    for (const ComPtr<TSemDataRec>& rec : added_) {
        // The object identifier is written only now, because SetObjectID may have replaced it
        // after the row was created.
        const int32_t id = FieldIndex(kSemDataIDField);
        rec->Values[size_t(id)]->Value = Variant(ObjectID);
        std::string key;
        if (semTable_->IsOneToMany()) {
            TSemDataValue& simid = *rec->Values[size_t(FieldIndex(kSemDataSimidField))];
            key = SemDataValueText(simid.Value);
            // A key given through AddRecWithID is used as it is; only a missing one is generated.
            // It is written back to the cell, so building the changes again reuses the same key,
            // and later updates or deletions of the row can find it through RowKey.
            if (key.empty()) {
                key = owner_.Registry().Database().DbClient().GenerateID();
                if (key.empty()) throw Exception(Format(kSemDataNoNewRowIDText, {semTable_->Name}));
                simid.Value = Variant(key);
            }
        }
        TStringDynArray names;
        TVariantDynArray values;
        TSemFieldTypeDynArray types;
        userFields(*rec, false, names, values, types);
        list.AddInsert(table, key, names, values, types);
    }
    for (const ComPtr<TSemDataRec>& rec : records_) {
        // New rows are also in records_ and may have marked cells. Without this test they would be
        // sent as an update on top of their insertion.
        if (HasOneSemDataRec(added_, rec.Get())) continue;
        TStringDynArray names;
        TVariantDynArray values;
        TSemFieldTypeDynArray types;
        userFields(*rec, true, names, values, types);
        // A row without changed cells produces no request at all.
        if (!names.empty()) list.AddUpdate(table, RowKey(*rec), names, values, types);
    }
}

// Afterwards the rows inserted by the save count as stored ones: their next edit becomes an update
// and their removal a delete request. Calling this before the changes are stored would lose them.
void TSemDataTable::MarkStored() {
    added_.clear();
    deleted_.clear();
    for (const ComPtr<TSemDataRec>& rec : records_)
        for (const ComPtr<TSemDataValue>& value : rec->Values) value->Modified = false;
}

} // namespace ScriptSemData

using ScriptSemData::TSemDataTable;

// ---- the master

TMasterSemData::TMasterSemData(TMasterMapObject& object, TSemDataPreloader& preloader, std::string layerID,
                               std::string objectID)
    : TMapObjectSemDataMaster(&object), registry_(&object.Registry()), preloader_(&preloader),
      layerID_(std::move(layerID)), objectID_(std::move(objectID)) {}

// Defined here because the header only declares TLayer, while releasing layer_ needs the complete
// type.
TMasterSemData::~TMasterSemData() = default;

TSemDataTable& TMasterSemData::Table(const std::string& name) {
    // The layer is acquired at the first table access and then kept, so a master whose data is
    // never touched does not acquire it.
    if (!layer_)
        layer_ = static_cast<TLayerProvider&>(registry_->Database().GetProvider(sokLayers)).AcquireLayer(layerID_);
    TSemTable* semTable = layer_->SemTables().FindByNameOrCaption(name);
    // Compares the resolved table, not the text, so asking once by name and once by caption gives
    // the same object and one set of edits.
    for (const ComPtr<TSemDataTable>& table : tables_)
        if (&table->SemTable() == semTable) return *table;
    // The tables are separate counted objects, so references returned earlier stay valid when this
    // vector grows.
    tables_.emplace_back(new TSemDataTable(*this, *preloader_, *semTable, objectID_));
    return *tables_.back();
}

std::string TMasterSemData::GetDisplayText(const std::string& table, const std::string& field, int32_t row) {
    TSemDataTable& data = Table(table);
    // Goes through Value, so a large value is fetched before it is turned into text. The field
    // description passed along may be nil.
    const ScriptSemData::TSemDataValue& value = data.Value(field, row);
    const TFieldInfo* info = data.Fields()[size_t(data.FieldIndex(field))]->FieldInfo.Get();
    return data.SemTable().ValueToDisplayText(info, value.Value);
}

Variant TMasterSemData::GetValue(const std::string& table, const std::string& field, int32_t row) {
    return Table(table).Value(field, row).Value;
}

void TMasterSemData::SetValue(const std::string& table, const std::string& field, const Variant& value,
                              int32_t row) {
    // The value is dereferenced first, so the cell keeps the content itself and not a reference to
    // the script's variable.
    const Variant copy = value.Deref();
    TSemDataTable& data = Table(table);
    // Uses Cell and not Value: a large value about to be replaced need not be fetched.
    ScriptSemData::TSemDataValue& held = data.Cell(data.FieldIndex(field), row);
    // Setting an equal value neither marks the cell nor enters Change, so writing 5 over 5 sends
    // nothing at the save.
    if (VariantsEqual(copy, held.Value)) return;
    Change([&] {
        held.Value = copy;
        held.Modified = true;
    });
}

int32_t TMasterSemData::AddRec(const std::string& table) {
    return Table(table).AddRec(nullptr);
}

int32_t TMasterSemData::AddRecWithID(const std::string& table, const std::string& id) {
    return Table(table).AddRec(&id);
}

void TMasterSemData::DeleteRec(const std::string& table, int32_t row) {
    Table(table).DeleteRec(row);
}

int32_t TMasterSemData::GetRecCount(const std::string& table) {
    return static_cast<int32_t>(Table(table).Records().size());
}

// An existing automation object is handed out again. The cast holds because this master creates
// its automation object only here, as a TKorvoSemData.
ComPtr<IDispatch> TMasterSemData::GetIntf() {
    if (Intf()) return OwnDispatch(static_cast<TKorvoSemData*>(Intf()));
    const ComPtr<TKorvoSemData> intf(new TKorvoSemData(this));
    return OwnDispatch(intf.Get());
}

// Tables already loaded keep their rows and take the new identifier at the next BuildChanges;
// tables loaded later ask the preloader for it. The identifier of a new object must therefore be
// set before its changes are built.
void TMasterSemData::SetObjectID(const std::string& id) {
    objectID_ = id;
    for (const ComPtr<TSemDataTable>& table : tables_) table->ObjectID = id;
}

void TMasterSemData::BuildChanges(TSemDataChangeRequestList& list) {
    for (const ComPtr<TSemDataTable>& table : tables_) table->BuildChanges(list);
}

void TMasterSemData::MarkStored() {
    for (const ComPtr<TSemDataTable>& table : tables_) table->MarkStored();
}

ComPtr<TMapObjectSemDataMaster> MakeMasterSemData(TMasterMapObject& object, TSemDataPreloader& preloader,
                                                  const std::string& layerID, const std::string& objectID) {
    return ComPtr<TMapObjectSemDataMaster>(new TMasterSemData(object, preloader, layerID, objectID));
}

// ---- the automation object

TKorvoSemData::TKorvoSemData(TMasterSemData* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoSemData>(), master->Registry()) {}

bool TKorvoSemData::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemData>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

// ---- the type library

namespace {

std::string SemDataTextArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsString();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDataTable() {
    using Self = TKorvoSemData;
    TInterfaceTable<Self, IKorvoSemData> table("IKorvoSemData", IID_IKorvoSemData);
    const auto tableParam = [] { return InParam("aTableName", varOleStr); };
    const auto fieldParam = [] { return InParam("aFieldName", varOleStr); };
    // Declares row 0 as the default, which suits one-to-one tables with their single row.
    // DeleteRec declares its own required row parameter instead, so a deletion has to name its
    // row.
    const auto rowParam = [] { return OptionalParam("aRecNo", varInteger, Variant(0)); };
    table
        .Method("GetDisplayText", 1, {tableParam(), fieldParam(), rowParam()}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.SemData().GetDisplayText(SemDataTextArg(call, 0), SemDataTextArg(call, 1),
                                                                call.Arg(2).AsInteger());
                })
        .Method("GetValue", 2, {tableParam(), fieldParam(), rowParam()}, varVariant,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.SemData().GetValue(SemDataTextArg(call, 0), SemDataTextArg(call, 1),
                                                          call.Arg(2).AsInteger());
                })
        .Method("SetValue", 3, {tableParam(), fieldParam(), InParam("aValue", varVariant), rowParam()}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // The value comes before the optional row number, so the row is argument 3
                    // here and argument 2 in the two getters.
                    self.SemData().SetValue(SemDataTextArg(call, 0), SemDataTextArg(call, 1), call.Arg(2),
                                            call.Arg(3).AsInteger());
                })
        .Method("AddRec", 4, {tableParam()}, varInteger,
                [](Self& self, TDispatchCall& call) { call.Result = self.SemData().AddRec(SemDataTextArg(call, 0)); })
        .Method("DeleteRec", 5, {tableParam(), InParam("aRecNo", varInteger)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.SemData().DeleteRec(SemDataTextArg(call, 0), call.Arg(1).AsInteger());
                })
        .Method("GetRecCount", 6, {tableParam()}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.SemData().GetRecCount(SemDataTextArg(call, 0));
                })
        .Method("AddRecWithID", 7, {tableParam(), InParam("aRecID", varOleStr)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.SemData().AddRecWithID(SemDataTextArg(call, 0), SemDataTextArg(call, 1));
                });
    return table.Desc();
}

} // namespace

TApplicationTypes KorvoSemDataTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoSemDataTable()};
    return types;
}

} // namespace korvo
