// Copying objects into another layer: the style and field pairs the wizard
// shows, the attribute assignment built from them and the copy of one object.
#include "queries/MassOperations.h"

#include <algorithm>

#include "model/DataTransactions.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

const char* const kNoCopyStyleText = "< не копировать >";
const char* const kNoFillFieldText = "< не заполнять >";

bool CopyNameLess(const std::string& a, const std::string& b) {
    return AnsiCompareText(a, b) < 0;
}

// The layer's styles sorted by name without case.
std::vector<TStyle*> CopySortedStyles(const TLayer& layer) {
    std::vector<TStyle*> styles;
    for (int i = 0; i < layer.Styles().Count(); ++i) styles.push_back(layer.Styles().GetStyle(i));
    // The sort is stable, so styles whose names differ in case alone stay in the layer's order,
    // and a search by name finds the same one each time.
    std::stable_sort(styles.begin(), styles.end(),
                     [](const TStyle* a, const TStyle* b) { return CopyNameLess(a->Name, b->Name); });
    return styles;
}

// Every user field of the table: its name and display name.
template <class Visit> void ForEachCopyField(TSemTable& table, Visit&& visit) {
    TFieldInfoList& fields = table.GetFieldInfos();
    for (int f = 0; f < fields.GetCount(); ++f) {
        const TFieldInfo* field = fields.GetItem(f);
        // Both the source and the target field lists are built through this filter, so a field
        // rejected here can be neither end of a pair.
        if (field->IsUserField()) visit(*field);
    }
}

} // namespace

std::vector<TSemTable*> SemTablesByName(const TLayer& layer) {
    std::vector<TSemTable*> tables;
    for (int i = 0; i < layer.SemTables().Count(); ++i) tables.push_back(layer.SemTables().GetItem(i));
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TSemTable* a, const TSemTable* b) { return CopyNameLess(a->Name, b->Name); });
    return tables;
}

// ---- style pairs

std::string TDstStyleInfo::Caption() const {
    return Style ? Style->Name : std::string(kNoCopyStyleText);
}

void TDstStyleInfoList::Build(TLayer& target) {
    items_.clear();
    items_.push_back({});
    for (TStyle* style : CopySortedStyles(target)) items_.push_back({ComPtr<TStyle>(style)});
}

TStyle* TDstStyleInfoList::FindByName(const std::string& name) const {
    for (const TDstStyleInfo& item : items_)
        if (item.Style && AnsiSameText(item.Style->Name, name)) return item.Style.Get();
    return nullptr;
}

// A null style matches the item at 0 itself, and a style that isn't in the list falls back to 0,
// so both mean not copied.
int32_t TDstStyleInfoList::IndexOf(const TStyle* style) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Style.Get() == style) return static_cast<int32_t>(i);
    return 0;
}

// A source style without a namesake in the target layer still gets its pair, with a null target,
// and its shapes are left out of the copy unless a target is set through Item.
void TConvertStyleList::Build(TLayer& source, const TDstStyleInfoList& targets) {
    items_.clear();
    for (TStyle* style : CopySortedStyles(source))
        items_.push_back({ComPtr<TStyle>(style), ComPtr<TStyle>(targets.FindByName(style->Name))});
}

TStyle* TConvertStyleList::TargetOf(const TStyle* source) const {
    for (const TConvertStyle& item : items_)
        if (item.Source.Get() == source) return item.Target.Get();
    return nullptr;
}

bool TConvertStyleList::HasAnyTarget() const {
    return std::any_of(items_.begin(), items_.end(), [](const TConvertStyle& item) { return bool(item.Target); });
}

// ---- field pairs

std::string TSrcFieldInfo::Caption() const {
    return Table ? Table->Name + "." + DisplayName : std::string(kNoFillFieldText);
}

void TSrcFieldInfoList::Build(TLayer& source) {
    items_.clear();
    items_.push_back({});
    for (TSemTable* table : SemTablesByName(source))
        ForEachCopyField(*table, [&](const TFieldInfo& field) {
            items_.push_back({ComPtr<TSemTable>(table), field.Name, field.GetDisplayName()});
        });
}

std::string TConvertField::TargetCaption() const {
    return Table->Name + "." + DisplayName;
}

std::string TConvertField::SourceCaption() const {
    return SrcTable ? SrcTable->Name + "." + SrcDisplayName : std::string(kNoFillFieldText);
}

// The display name is looked up again in the table's field description, and the field name takes
// its place if the field isn't found. The choice without a table clears the source.
void TConvertField::SetSource(const TSrcFieldInfo& choice) {
    SrcTable = choice.Table;
    SrcFieldName = choice.FieldName;
    SrcDisplayName.clear();
    if (!SrcTable) return;
    const TFieldInfo* field = SrcTable->GetFieldInfos().FindByName(SrcFieldName);
    SrcDisplayName = field ? field->GetDisplayName() : SrcFieldName;
}

// The tables have to share a name; within them either the field name or the display name may
// match. The search stops at the first hit in source order, so an earlier match by display name
// wins over a later one by field name.
void TConvertFieldList::Build(TLayer& target, const TSrcFieldInfoList& sources) {
    items_.clear();
    for (TSemTable* table : SemTablesByName(target))
        ForEachCopyField(*table, [&](const TFieldInfo& field) {
            // The empty source stays if nothing matches, so each target field gets its pair; an
            // unmatched one is later filled with null.
            TConvertField item{ComPtr<TSemTable>(table), field.Name, field.GetDisplayName(), {}, {}, {}};
            for (int32_t s = 0; s < sources.Count(); ++s) {
                const TSrcFieldInfo& source = sources.Item(s);
                if (!source.Table || !AnsiSameText(source.Table->Name, table->Name)) continue;
                if (!AnsiSameText(source.FieldName, item.FieldName) &&
                    !AnsiSameText(source.DisplayName, item.DisplayName))
                    continue;
                item.SrcTable = source.Table;
                item.SrcFieldName = source.FieldName;
                item.SrcDisplayName = source.DisplayName;
                break;
            }
            items_.push_back(std::move(item));
        });
}

int32_t TConvertFieldList::SourceChoiceIndex(int32_t index, const TSrcFieldInfoList& sources) const {
    const TConvertField& item = Item(index);
    for (int32_t s = 0; s < sources.Count(); ++s) {
        const TSrcFieldInfo& source = sources.Item(s);
        // An item without a source meets the first choice, whose table is null too; the field
        // names are then not compared.
        if (source.Table.Get() == item.SrcTable.Get() && (!source.Table || source.FieldName == item.SrcFieldName))
            return s;
    }
    return 0;
}

// ---- attribute assignment

void TSemDataAssign::Build(const TConvertFieldList& fields) {
    items_.clear();
    for (int32_t i = 0; i < fields.Count(); ++i) {
        const TConvertField& field = fields.Item(i);
        auto assign = std::find_if(items_.begin(), items_.end(),
                                   [&](const TSemTableAssign& a) { return a.Table.Get() == field.Table.Get(); });
        if (assign == items_.end()) {
            items_.push_back({field.Table, {}, {}, {}});
            // push_back may move the items, so the iterator is taken again.
            assign = items_.end() - 1;
        }
        const TSemFieldSource source{field.SrcTable, field.SrcFieldName};
        const auto name = std::find_if(assign->FieldNames.begin(), assign->FieldNames.end(),
                                       [&](const std::string& n) { return AnsiSameText(n, field.FieldName); });
        // The same field of the same table given twice keeps its first place and takes the later
        // source, so an insert names it once.
        if (name != assign->FieldNames.end()) {
            assign->Sources[static_cast<size_t>(name - assign->FieldNames.begin())] = source;
            continue;
        }
        assign->FieldNames.push_back(field.FieldName);
        assign->FieldTypes.push_back(field.Table->GetFieldInfo(field.FieldName).FieldType);
        assign->Sources.push_back(source);
    }
}

// Source rows are matched by index across the source tables: row n of an insert takes row n of
// each. If the sources of a one-to-many target have 3 rows and 1 row, it gets 3 inserts, and the
// second source gives null in the last 2.
void TSemDataAssign::AddInserts(const TObjectSemData& source, TSemDataChangeRequestList& requests,
                                TSemDataClient* client) const {
    const auto rowsOf = [&](const TSemTable* table) -> const TObjectSemTableData* {
        return table ? source.FindTable(table->ID()) : nullptr;
    };
    for (const TSemTableAssign& assign : items_) {
        size_t rows = 0;
        // A one-to-one table gets exactly one insert, filled with nulls if the source has no data;
        // source rows after the first are not copied. Other tables get none when their sources are
        // empty.
        if (assign.Table->IsOneToOne()) {
            rows = 1;
        } else {
            for (const TSemFieldSource& field : assign.Sources)
                if (const TObjectSemTableData* data = rowsOf(field.Table.Get()))
                    rows = std::max(rows, data->Records.size());
        }
        for (size_t row = 0; row < rows; ++row) {
            TVariantDynArray values;
            for (const TSemFieldSource& field : assign.Sources) {
                const TObjectSemTableData* data = rowsOf(field.Table.Get());
                // A field without a source, a table without data and a row past the table's end
                // all give null, which keeps values as long as FieldNames.
                if (!data || row >= data->Records.size()) {
                    values.push_back(Variant::Null());
                    continue;
                }
                Variant value = data->GetValue(field.FieldName, static_cast<int32_t>(row));
                // Cached rows leave BLOB values out: those are read one by one.
                if (client && IsNotLoadedValue(value))
                    value = client->GetObjectFieldValue(field.Table->TableName, field.FieldName,
                                                        data->Records[row].SimID, source.ObjectID);
                values.push_back(std::move(value));
            }
            requests.AddInsert(assign.Table.Get(), "", assign.FieldNames, values, assign.FieldTypes);
        }
    }
}

// ---- the copy

void TCopyObjectsOperation::Prepare(const TMassOperationSource& source, const std::string& caption, TLayer& target,
                                    const TConvertStyleList& styles, const TConvertFieldList& fields,
                                    TCopyDeleteSource deleteSource) {
    TMassOperation::Prepare(source, caption);
    target_ = &target;
    styles_.clear();
    // Pairs without a target are left out, so in ProcessObject a style not found here means the
    // shape is dropped. The pairs are copied, so later edits of the list don't reach the run.
    for (int32_t i = 0; i < styles.Count(); ++i)
        if (styles.Item(i).Target) styles_.emplace_back(styles.Item(i).Source, styles.Item(i).Target);
    assign_.Build(fields);
    deleteSource_ = deleteSource;
}

// Turns the shape list into that of the new object, then adds the attributes. An object left
// without shapes ends early: nothing is created, the source stays and changed is not raised.
void TCopyObjectsOperation::ProcessObject(const std::string& objectID, bool& changed) {
    const ComPtr<TMapObject> object = Database().MapObjects().GetObject(objectID);
    TShapeList shapes(object->Shapes());
    int32_t removed = 0;
    for (int32_t i = shapes.GetCount() - 1; i >= 0; --i) {
        TShape& shape = *shapes.GetShape(i);
        const auto pair = std::find_if(styles_.begin(), styles_.end(),
                                       [&](const auto& p) { return p.first.Get() == shape.Style(); });
        if (pair != styles_.end() && shape.Style()) {
            shape.SetStyle(pair->second.Get());
        } else {
            shapes.Delete(i);
            ++removed;
        }
    }
    // With 5 shapes of which 2 have a target style, removed is 3: cdsAllShapesCopied keeps the
    // source and cdsAnyShapeCopied deletes it. An object with no shapes at all has removed 0 and
    // passes the first test, but the return below ends its turn before any deletion.
    const bool deleteSource = (deleteSource_ == cdsAllShapesCopied && removed == 0) ||
                              (deleteSource_ == cdsAnyShapeCopied && shapes.GetCount() > 0);
    if (shapes.GetCount() == 0) return;
    TSemDataChangeRequestList inserts;
    if (assign_.Count() > 0) {
        TObjectSemData data;
        Database().SemDataClient().LoadObjectSemData(objectID, data);
        assign_.AddInserts(data, inserts, &Database().SemDataClient());
    }
    // The server is asked only if no maker is set. An empty ID is an error, which Execute turns
    // into its question for this object.
    const std::string newID = GenerateID ? GenerateID() : Database().DbClient().GenerateID();
    if (newID.empty()) throw Exception(CopyNoNewIDText);
    std::string created;
    Transaction()->CreateObject(target_.Get(), newID, &shapes, &inserts, nullptr, created);
    // Comes after the creation, so an error there leaves the source undeleted. Both requests are
    // made before Execute can commit, so they fall into the same portion.
    if (deleteSource) Transaction()->DeleteObject(objectID);
    changed = true;
}

} // namespace korvo
