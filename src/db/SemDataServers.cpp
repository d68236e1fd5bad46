// The table data cache of the attribute-data server and its cacher.
#include "db/SemDataServers.h"

#include <utility>

#include "platform/Exceptions.h"

namespace korvo {

bool TTableDataCacher::FreeOne() { return cache_.DropLeastRecentlyUsed(); }

TTableDataCache::TTableDataCache(TCacheCoordinator* coordinator, TLoader loader)
    : tables_(CreateMemDb()), loader_(std::move(loader)), cacher_(std::make_unique<TTableDataCacher>(*this)) {
    KORVO_ASSERT(coordinator != nullptr && loader_);
    coordinator->RegisterCacher(cacher_.get());
}

void TTableDataCache::Clear() { tables_ = CreateMemDb(); }

ComPtr<IMemTable> TTableDataCache::Find(std::string_view tableName) { return tables_->FindTable(tableName); }

ComPtr<IMemTable> TTableDataCache::GetTable(const std::string& tableName) {
    if (ComPtr<IMemTable> table = tables_->FindTable(tableName)) return table;
    if (TCacheCoordinator* coordinator = cacher_->Coordinator()) coordinator->EnsureMemory();
    ComPtr<IMemTable> table = loader_(tableName);
    KORVO_ASSERT_MSG(table, "The table loader gave no table");
    tables_->AddTable(table.Get());
    return table;
}

void TTableDataCache::TableChanged(int32_t code, std::string_view tableName, const TDbTableChangeArray& changes) {
    if (code != SemTableChangeDefinition && code != SemTableChangeRows && code != SemTableChangeDropped) return;
    const ComPtr<IMemTable> table = tables_->FindTable(tableName);
    if (!table) return;
    if (code != SemTableChangeRows || changes.empty()) {
        tables_->DropTableByName(tableName);
        return;
    }
    try {
        for (const TDbTableChange& change : changes) ApplyTableChange(*table, change);
    } catch (...) {
        // A copy changed half way would serve rows the database does not hold.
        tables_->DropTableByName(tableName);
        throw;
    }
}

void ApplyTableChange(IMemTable& table, const TDbTableChange& change) {
    const int32_t rowCount = static_cast<int32_t>(change.Rows.size());
    switch (change.Kind) {
    case DbTableChangeUpdate: {
        const TIntegerDynArray fields = table.GetFieldIndexes(change.GetValueFieldNames());
        const ComPtr<IMemIndex> index = table.GetIndex(change.GetKeyFieldNames());
        for (int32_t row = 0; row < rowCount; ++row) {
            const TVariantDynArray values = change.GetRowDataValues(row);
            for (const int32_t stored : index->GetRows(change.GetRowKeyValues(row)))
                table.UpdateRow(fields, stored, values);
        }
        break;
    }
    case DbTableChangeDelete:
        if (change.FieldNames.size() != size_t(change.KeyCount)) {
            TVariantTable keys;
            keys.reserve(change.Rows.size());
            for (int32_t row = 0; row < rowCount; ++row) keys.push_back(change.GetRowKeyValues(row));
            table.DeleteRowsByKeys(change.GetKeyFieldNames(), keys);
        } else {
            table.DeleteRowsByKeys(change.FieldNames, change.Rows);
        }
        break;
    case DbTableChangeInsert: {
        const TIntegerDynArray fields = table.GetFieldIndexes(change.FieldNames);
        for (const TVariantDynArray& row : change.Rows) table.AppendRow(fields, row);
        break;
    }
    default:
        break;
    }
}

} // namespace korvo
