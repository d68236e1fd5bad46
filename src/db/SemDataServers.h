// The attribute-data server's cache of whole attribute tables: one memory
// table per cached table, named after it, kept in a memory database whose
// recently-used order decides which copy goes first when the cache
// coordinator reports memory pressure. A copy is loaded on first use, follows
// the server's own row changes in place, and is dropped when its table is
// redefined, renamed, dropped or has all rows changed.
//
// The cache owns its cacher, which is registered with the coordinator for the
// cache's whole life (a coordinator that goes first detaches it, and the
// cache then loads without asking for memory). One thread: the server's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/CacheManagers.h"
#include "base/RefObjects.h"
#include "db/MemTables.h"
#include "db/SemDataTypes.h"

namespace korvo {

// Change codes of the attribute-data server's notifications.
constexpr int32_t SemTableChangeDefinition = 4; // definition or name changed
constexpr int32_t SemTableChangeRows = 5;       // rows changed (none given: any row may have)
constexpr int32_t SemTableChangeDropped = 6;

class TTableDataCache;

// Frees memory by dropping the least recently used cached table.
class TTableDataCacher final : public TCacher {
public:
    explicit TTableDataCacher(TTableDataCache& cache) : cache_(cache) {}
    bool FreeOne() override;

private:
    TTableDataCache& cache_;
};

class TTableDataCache : public TRefObject {
public:
    // Loads the whole table of that name into a new memory table named after it.
    using TLoader = std::function<ComPtr<IMemTable>(const std::string& tableName)>;

    // Registers the cacher with coordinator (which must be given).
    TTableDataCache(TCacheCoordinator* coordinator, TLoader loader);

    // Drops every copy.
    void Clear();
    // The cached copy or nil; never loads.
    ComPtr<IMemTable> Find(std::string_view tableName);
    // The cached copy; when there is none, asks the coordinator to free
    // memory if it is short, loads the table and adds it as the most
    // recently used.
    ComPtr<IMemTable> GetTable(const std::string& tableName);
    // Brings a cached copy in line with a change the server made (codes
    // above). Row changes are applied in order; one that fails (a field the
    // copy lacks) drops the copy, so that it is loaded afresh, and raises.
    void TableChanged(int32_t code, std::string_view tableName, const TDbTableChangeArray& changes);

    // The coordinator's free step: false when no table is cached.
    bool DropLeastRecentlyUsed() { return tables_->DropLeastRecentlyUsed(); }
    const TTableDataCacher& Cacher() const { return *cacher_; }

protected:
    // Frees the cacher, which unregisters itself.
    ~TTableDataCache() override = default;

private:
    ComPtr<IMemDb> tables_;
    TLoader loader_;
    std::unique_ptr<TTableDataCacher> cacher_;
};

// Applies one row change to a memory table: updates (each row of the key,
// every match changed), deletions by key, insertions.
void ApplyTableChange(IMemTable& table, const TDbTableChange& change);

} // namespace korvo
