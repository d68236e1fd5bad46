// The attribute-data preloader of scripts that walk many map objects: the
// first object of a batch asked for loads the rows of the whole batch in one
// table with one key selection; the rows stay in memory until the object is
// updated or deleted (map-object notifications 1 and 2) or the table's
// structure changes (table notification 4). A strategy decides the batches;
// TQueryStrategy takes runs of BatchSize consecutive identifiers of a query's
// result list.
//
// The batch lists are not kept sorted: they are searched linearly, so a
// batch is always the run of the list that holds the identifier asked for.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "model/FieldInfos.h"
#include "model/StoredObjects.h"
#include "remote/DbClients.h"

namespace korvo {

class TKorvoDb;
class TSemTable;

constexpr const char* kSemDataPreloaderNotLoaded =
    "Внутренняя ошибка: SemDataPreloader.LoadObjectData - данные не загружены";

// The field list of one attribute table, copied when the table is first met.
class TPreloaderSemTableInfo : public TRefObject {
public:
    // table is not counted: the preloader drops the info when the table is deleted.
    explicit TPreloaderSemTableInfo(TSemTable& table);

    TSemTable* Table() const noexcept { return table_; }
    TFieldInfoList& FieldInfos() const noexcept { return *fieldInfos_; }

protected:
    ~TPreloaderSemTableInfo() override = default;

private:
    TSemTable* table_;
    ComPtr<TFieldInfoList> fieldInfos_;
};

// The preloader's own row data (other units have types of these names).
namespace SemDataPreloads {

struct TSemDataValue {
    Variant Value;
    bool Modified = false; // false when set by loading
};

// One value per field of the table info, in its order.
using TSemDataRecord = std::vector<TSemDataValue>;
using TSemDataRecordList = std::vector<TSemDataRecord>;

// The rows of one object in one table.
struct TObjectSemData {
    explicit TObjectSemData(TPreloaderSemTableInfo& info);

    ComPtr<TPreloaderSemTableInfo> TableInfo;
    // The position of "SIMID" (any case) in the info's fields, or -1.
    int32_t SimidIndex = -1;
    TSemDataRecordList Records;
};

struct TObjectData {
    std::string ObjectID;
    // At most one per table info.
    std::vector<std::unique_ptr<TObjectSemData>> Tables;
};

} // namespace SemDataPreloads

class TSemDataPreloaderCache {
public:
    SemDataPreloads::TObjectSemData* Find(const std::string& id, const TSemTable* table) const;
    // The object's data for info, made when missing.
    SemDataPreloads::TObjectSemData& Ensure(const std::string& id, TPreloaderSemTableInfo& info);
    void RemoveObject(const std::string& id);
    // Every object's data of info; objects left without data go.
    void RemoveTable(const TPreloaderSemTableInfo* info);
    size_t ObjectCount() const noexcept { return objects_.size(); }

private:
    std::map<std::string, std::unique_ptr<SemDataPreloads::TObjectData>> objects_;
};

class TSemDataPreloaderStrategy : public TRefObject {
public:
    // The base takes nothing.
    virtual void Initialize(TObject* arguments);
    // The identifiers loaded with id; none lets id be loaded alone.
    virtual void GetBatch(const std::string& id, int32_t batchSize, std::vector<std::string>& batch) = 0;

protected:
    ~TSemDataPreloaderStrategy() override = default;
};

// Batches of a query's result list.
class TQueryStrategy : public TSemDataPreloaderStrategy {
public:
    // A TStringList's lines become IDs; anything else raises
    // "TQueryStrategy.Initialize: ожидается TStrings".
    void Initialize(TObject* arguments) override;
    // The block of batchSize consecutive IDs that holds id; id alone when IDs lacks it.
    void GetBatch(const std::string& id, int32_t batchSize, std::vector<std::string>& batch) override;
    const std::vector<std::string>& IDs() const noexcept { return ids_; }

protected:
    ~TQueryStrategy() override = default;

private:
    std::vector<std::string> ids_;
};

class TSemDataPreloader : public TRefObject {
public:
    // Subscribes to the map-object and table notifications of owner's database
    // and to its attribute tables' provider.
    TSemDataPreloader(TKorvoDb& owner, int32_t batchSize);

    // Takes a reference on strategy (nil: none); LastBatch is emptied.
    void SetStrategy(TSemDataPreloaderStrategy* strategy);
    TSemDataPreloaderStrategy* Strategy() const noexcept { return strategy_.Get(); }
    int32_t BatchSize() const noexcept { return batchSize_; }
    const std::vector<std::string>& LastBatch() const noexcept { return lastBatch_; }
    TSemDataPreloaderCache& Cache() noexcept { return cache_; }
    int TableInfoCount() const noexcept { return static_cast<int>(tableInfos_.size()); }

    // The object's rows in table, loaded with its batch when not cached.
    SemDataPreloads::TObjectSemData& LoadObjectData(const std::string& id, TSemTable& table);

protected:
    // Unsubscribes first.
    ~TSemDataPreloader() override;

private:
    void Preload(const std::string& id, TSemTable& table);
    TPreloaderSemTableInfo& TableInfo(TSemTable& table);
    void MapObjectsChanged(int32_t code, const std::string& id);
    void TableChanged(int32_t kind, const std::string& tableName);
    // Drops the infos (and their rows) that pred selects.
    void DropTableInfos(const std::function<bool(const TPreloaderSemTableInfo&)>& pred);

    ComPtr<TKorvoDb> owner_;
    ComPtr<TSemDataPreloaderStrategy> strategy_;
    TSemDataPreloaderCache cache_;
    std::vector<ComPtr<TPreloaderSemTableInfo>> tableInfos_;
    std::vector<std::string> lastBatch_;
    int32_t batchSize_;
    TMapObjectsNotifyClient mapObjectsNotify_;
    TDbTableNotifyClient tableNotify_;
    // Deleted attribute tables leave the infos.
    TStoredObjectNotifyClient semTablesNotify_;
};

} // namespace korvo
