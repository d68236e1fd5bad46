// The attribute rows of one map object in every attribute table of its layer.
#include "base/GisTypes.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/SemDataClients.h"

namespace korvo {

namespace {

// The right to read a table's rows ("Просмотр содержимого таблицы"), which
// the data server asks of every request that reads them.
constexpr uint32_t kSemTableViewRowsRight = 0x80;

} // namespace

TStoredObject* ISemDataDatabase::GetSemDataObjectLayer(const std::string&) {
    return nullptr;
}

std::string ISemDataDatabase::GetSemDataFieldCaption(const std::string&, const std::string& fieldName) {
    return fieldName;
}

void TSemDataClient::LoadObjectSemData(const std::string& objectID, TObjectSemData& data) {
    LoadObjectRows(objectID, data, false);
}

void TSemDataClient::LoadStoredObjectSemData(const std::string& objectID, TObjectSemData& data) {
    LoadObjectRows(objectID, data, true);
}

void TSemDataClient::LoadObjectRows(const std::string& objectID, TObjectSemData& data, bool stored) {
    data.ObjectID = objectID;
    if (objectID.empty()) return;
    data.Tables.clear();
    auto* layer = dynamic_cast<TLayer*>(database_.GetSemDataObjectLayer(objectID));
    if (!layer) return;
    const TSemTableList& tables = layer->SemTables();
    for (int i = 0; i < tables.Count(); ++i) {
        TSemTable* table = tables.GetItem(i);
        TObjectSemTableData entry;
        entry.TableName = table->ID();
        // The server reads the rows only to those who may view them: a table
        // the user may not view gives its fields and no rows read.
        if (!table->GetAccessControl().HasRights(kSemTableViewRowsRight)) {
            for (const TSemFieldDef& field : GetTableDef(table->TableName).Fields)
                if (IsDataFieldName(field.Name)) entry.FieldNames.push_back(field.Name);
            entry.RowsUnread = true;
            data.Tables.push_back(std::move(entry));
            continue;
        }
        const ComPtr<IMemTable> rows = ObjectRowsTable(table->TableName, objectID, stored);
        std::vector<int32_t> fields;
        for (int32_t field = 0; field < rows->GetFieldCount(); ++field) {
            const std::string name = rows->GetFieldName(field);
            if (!IsDataFieldName(name)) continue;
            fields.push_back(field);
            entry.FieldNames.push_back(name);
        }
        const int32_t simID = rows->IndexOfField("SIMID");
        for (const int32_t row : FindObjectRows(*rows, objectID, table->IsOneToMany())) {
            TObjectSemRecord record;
            if (simID >= 0 && !rows->IsNull(simID, row)) record.SimID = rows->GetValue(simID, row).AsString();
            for (const int32_t field : fields)
                record.Values.push_back(rows->IsNull(field, row) ? Variant::Null() : rows->GetValue(field, row));
            entry.Records.push_back(std::move(record));
        }
        data.Tables.push_back(std::move(entry));
    }
}

} // namespace korvo
