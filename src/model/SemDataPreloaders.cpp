// The attribute-data preloader; see the header.
#include "model/SemDataPreloaders.h"

#include <algorithm>
#include <utility>

#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Map-object notification codes that drop an object's rows.
constexpr int32_t kPreloadObjectUpdated = 1;
constexpr int32_t kPreloadObjectDeleted = 2;
// The table notification of a structure change.
constexpr int32_t kPreloadTableStructureChanged = 4;

bool PreloadListHolds(const std::vector<std::string>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&id](const std::string& item) { return SameText(item, id); });
}

} // namespace

// The fields are copied one by one, so the info keeps its own field objects instead of sharing the
// table's.
TPreloaderSemTableInfo::TPreloaderSemTableInfo(TSemTable& table)
    : table_(&table), fieldInfos_(new TFieldInfoList(true)) {
    const TFieldInfoList& source = table.GetFieldInfos();
    for (int i = 0; i < source.GetCount(); ++i) {
        const TFieldInfo& field = *source.GetItem(i);
        // Only the name, display name, type and size are carried over.
        const ComPtr<TFieldInfo> copy =
            TFieldInfo::CreateField(field.Name, field.GetDisplayName(), field.FieldType, field.Size);
        fieldInfos_->Add(copy.Get());
    }
}

// The info is held by a counted reference, so it lives as long as any rows that refer to it. With
// fields ID, SIMID, NAME the index becomes 1.
SemDataPreloads::TObjectSemData::TObjectSemData(TPreloaderSemTableInfo& info) : TableInfo(&info) {
    const TFieldInfoList& fields = info.FieldInfos();
    for (int i = 0; i < fields.GetCount(); ++i)
        if (SameText(fields.GetItem(i)->Name, "SIMID")) {
            SimidIndex = i;
            break;
        }
}

// ---- The cache

SemDataPreloads::TObjectSemData* TSemDataPreloaderCache::Find(const std::string& id, const TSemTable* table) const {
    // Null means not loaded, either because the object is unknown or because it has no entry for
    // this table. An entry with no records is still a hit: the object was loaded and has no rows.
    const auto found = objects_.find(id);
    if (found == objects_.end()) return nullptr;
    for (const auto& data : found->second->Tables)
        if (data->TableInfo->Table() == table) return data.get();
    return nullptr;
}

// Entries sit behind unique pointers, so adding more objects or tables does not move them; Preload
// relies on this when it gathers pointers across several calls.
SemDataPreloads::TObjectSemData& TSemDataPreloaderCache::Ensure(const std::string& id, TPreloaderSemTableInfo& info) {
    // The index operator inserts an empty pointer for a new identifier, which is then filled in.
    std::unique_ptr<SemDataPreloads::TObjectData>& object = objects_[id];
    if (!object) {
        object = std::make_unique<SemDataPreloads::TObjectData>();
        object->ObjectID = id;
    }
    for (const auto& data : object->Tables)
        if (data->TableInfo.Get() == &info) return *data;
    object->Tables.push_back(std::make_unique<SemDataPreloads::TObjectSemData>(info));
    return *object->Tables.back();
}

// Drops the object's rows in every table. References obtained from LoadObjectData for this object
// are invalid afterwards.
void TSemDataPreloaderCache::RemoveObject(const std::string& id) {
    objects_.erase(id);
}

void TSemDataPreloaderCache::RemoveTable(const TPreloaderSemTableInfo* info) {
    for (auto it = objects_.begin(); it != objects_.end();) {
        // Infos are matched by address. Removing the entries also releases their references on the
        // info.
        std::erase_if(it->second->Tables, [info](const auto& data) { return data->TableInfo.Get() == info; });
        it = it->second->Tables.empty() ? objects_.erase(it) : std::next(it);
    }
}

// ---- Strategies

void TSemDataPreloaderStrategy::Initialize(TObject*) {}

void TQueryStrategy::Initialize(TObject* arguments) {
    // The cast gives null for a null argument as well as for a foreign type. The exception comes
    // before the clear, so the previous list survives it.
    const auto* lines = dynamic_cast<const TStringList*>(arguments);
    if (!lines) throw Exception("TQueryStrategy.Initialize: ожидается TStrings");
    ids_.clear();
    for (int i = 0; i < lines->Count(); ++i) ids_.push_back(lines->Get(i));
}

// Cuts the list into fixed blocks counted from its start, rather than starting a block at id, so
// neighbouring objects share one batch.
void TQueryStrategy::GetBatch(const std::string& id, int32_t batchSize, std::vector<std::string>& batch) {
    batch.clear();
    const auto found =
        std::find_if(ids_.begin(), ids_.end(), [&id](const std::string& item) { return SameText(item, id); });
    // An unknown identifier is loaded alone. The size test also guards the division below against
    // zero.
    if (found == ids_.end() || batchSize <= 0) {
        batch.push_back(id);
        return;
    }
    const size_t size = static_cast<size_t>(batchSize);
    // Integer division rounds down to the block's start. With size 10 and 25 identifiers, index 23
    // gives first 20 and last 25, so the final block holds 5.
    const size_t first = static_cast<size_t>(found - ids_.begin()) / size * size;
    const size_t last = std::min(first + size, ids_.size());
    batch.assign(ids_.begin() + static_cast<std::ptrdiff_t>(first), ids_.begin() + static_cast<std::ptrdiff_t>(last));
}

// ---- The preloader

TSemDataPreloader::TSemDataPreloader(TKorvoDb& owner, int32_t batchSize)
    : owner_(&owner), batchSize_(batchSize),
      mapObjectsNotify_([this](int32_t code, const std::string& id, bool, uint8_t, int32_t, const std::string&) {
          MapObjectsChanged(code, id);
      }),
      tableNotify_([this](bool, int32_t kind, const TDbTableChangeArray&, int32_t, const std::string& tableName,
                          const std::string&) { TableChanged(kind, tableName); }),
      semTablesNotify_([this](TStoredObject* object, int32_t code, bool) {
          // The info keeps an uncounted pointer to its table, so it must go with the table;
          // otherwise a later lookup by address would compare against a dead object.
          if (code == socDeleted)
              DropTableInfos([object](const TPreloaderSemTableInfo& info) { return info.Table() == object; });
      }) {
    TGisDatabase& database = owner.Database();
    database.DbClient().MapObjectsNotifyList.AddClient(&mapObjectsNotify_);
    database.DbClient().DbTableNotifyList.AddClient(&tableNotify_);
    database.GetProvider(sokSemTables).NotifyList().AddClient(&semTablesNotify_);
}

TSemDataPreloader::~TSemDataPreloader() {
    // The callbacks capture this, so they are detached before any member they use is destroyed.
    mapObjectsNotify_.DetachAll();
    tableNotify_.DetachAll();
    semTablesNotify_.DetachAll();
}

void TSemDataPreloader::SetStrategy(TSemDataPreloaderStrategy* strategy) {
    strategy_ = ComPtr<TSemDataPreloaderStrategy>(strategy);
    // The remembered batch came from the former strategy, and Preload would go on using it. Rows
    // already cached stay.
    lastBatch_.clear();
}

// The second lookup fails when the strategy's batch does not contain id, and then the exception is
// raised. The returned reference holds only until a notification drops the object or the table.
SemDataPreloads::TObjectSemData& TSemDataPreloader::LoadObjectData(const std::string& id, TSemTable& table) {
    if (SemDataPreloads::TObjectSemData* cached = cache_.Find(id, &table)) return *cached;
    Preload(id, table);
    if (SemDataPreloads::TObjectSemData* loaded = cache_.Find(id, &table)) return *loaded;
    throw Exception(kSemDataPreloaderNotLoaded);
}

TPreloaderSemTableInfo& TSemDataPreloader::TableInfo(TSemTable& table) {
    // One info exists per table, found by address and created on first use.
    for (const auto& info : tableInfos_)
        if (info->Table() == &table) return *info;
    tableInfos_.push_back(ComPtr<TPreloaderSemTableInfo>(new TPreloaderSemTableInfo(table)));
    return *tableInfos_.back();
}

// Chooses the identifiers, selects their rows in one request, and files each group under its
// object.
void TSemDataPreloader::Preload(const std::string& id, TSemTable& table) {
    std::vector<std::string> batch;
    // The same batch serves other tables too, and only its missing objects are loaded. After A, B,
    // C were loaded for one table, asking for B in a second table loads all three there; if B is
    // then updated, asking for it reloads B alone.
    if (PreloadListHolds(lastBatch_, id)) {
        for (const std::string& item : lastBatch_)
            if (!cache_.Find(item, &table)) batch.push_back(item);
    } else {
        if (strategy_) strategy_->GetBatch(id, batchSize_, batch);
        // Without a strategy, or when it offers nothing, the object is loaded by itself.
        if (batch.empty()) batch.push_back(id);
        lastBatch_ = batch;
    }

    const TStringDynArray fieldNames = table.GetFieldInfos().GetNames();
    TVariantDynArray keys;
    for (const std::string& item : batch) keys.push_back(Variant(item));
    // Blobs are asked for, so the view is built from a query for these keys and not from the
    // client's table cache.
    const ComPtr<IMemTableGroupedView> view =
        owner_->Database().SemDataClient().SelectRowsView(table.TableName, "ID", true, fieldNames, keys);

    TPreloaderSemTableInfo& info = TableInfo(table);
    std::vector<SemDataPreloads::TObjectSemData*> rows;
    // An entry is made for every object of the batch, even one without rows, so that it counts as
    // loaded and is not requested again.
    for (const std::string& item : batch) {
        SemDataPreloads::TObjectSemData& data = cache_.Ensure(item, info);
        data.Records.clear();
        rows.push_back(&data);
    }
    // Group n belongs to batch item n; the lower of the two counts keeps the index within rows.
    const int32_t groups = std::min<int32_t>(view->GetGroupCount(), static_cast<int32_t>(rows.size()));
    const int32_t fields = view->GetFieldCount();
    for (int32_t group = 0; group < groups; ++group)
        for (int32_t row = 0; row < view->GetGroupRowCount(group); ++row) {
            try {
                // The record is appended only when complete, so a failed value leaves no partial
                // row behind.
                SemDataPreloads::TSemDataRecord record;
                for (int32_t field = 0; field < fields; ++field) {
                    Variant value = view->GetValue(field, group, row);
                    if (value.IsString()) value = Variant(value.AsString());
                    record.push_back({std::move(value), false});
                }
                rows[size_t(group)]->Records.push_back(std::move(record));
            } catch (const std::exception&) {
                // A row that cannot be read is left out.
            }
        }
}

void TSemDataPreloader::MapObjectsChanged(int32_t code, const std::string& id) {
    // Other codes keep the rows. An updated object is loaded again when it is next asked for.
    if (code == kPreloadObjectUpdated || code == kPreloadObjectDeleted) cache_.RemoveObject(id);
}

void TSemDataPreloader::TableChanged(int32_t kind, const std::string& tableName) {
    // Notifications of other kinds leave the cached rows in place.
    if (kind != kPreloadTableStructureChanged) return;
    DropTableInfos(
        [&tableName](const TPreloaderSemTableInfo& info) { return AnsiSameText(info.Table()->TableName, tableName); });
}

void TSemDataPreloader::DropTableInfos(const std::function<bool(const TPreloaderSemTableInfo&)>& pred) {
    for (auto it = tableInfos_.begin(); it != tableInfos_.end();) {
        if (pred(**it)) {
            // The cached rows go first, because the info is identified by its address and erasing
            // the list entry may free it. The next request copies the field list anew and reloads
            // the table's part of the batch.
            cache_.RemoveTable(it->Get());
            it = tableInfos_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace korvo
