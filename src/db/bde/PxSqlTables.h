// The SQL side of a Paradox database: a private in-memory SQLite connection
// in which every table of the database folder is a virtual table over the
// table engine. Reads walk the engine's records (an equality or range
// constraint on the leading primary key fields seeks instead of walking);
// inserts, updates and deletes go through the engine, so keys, secondary
// indexes and blobs stay as the engine keeps them and a duplicate primary key
// fails with the engine's "Key violation".
//
// Columns are declared with the types below so that a statement's plain
// columns report the table's field types; text columns compare with the
// "WIN1251" collation, the engine's own key order.
//
// The set of virtual tables follows the folder: Synchronize declares tables
// that appeared, drops those that went and declares again the ones marked as
// changed. Engine tables stay open between statements; Release lets go of one
// so that it can be renamed or deleted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/bde/BdeTypes.h"
#include "db/bde/SqliteVirtualTableApi.h"
#include "platform/CodePages.h"
#include "platform/paradox/ParadoxTableFile.h"

namespace korvo::bde {

// The collation of text columns.
inline constexpr std::string_view PxSqlCollation = "WIN1251";

struct TPxVirtualTable;

struct TPxNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b) < 0; }
};

class TPxSqlConnection {
public:
    // Opens the in-memory connection for the tables of folder.
    explicit TPxSqlConnection(std::string folder);
    ~TPxSqlConnection();
    TPxSqlConnection(const TPxSqlConnection&) = delete;
    TPxSqlConnection& operator=(const TPxSqlConnection&) = delete;

    sqlite3* Handle() const noexcept { return db_; }
    const std::string& Folder() const noexcept { return folder_; }

    // Declares and drops virtual tables until they match the folder.
    void Synchronize();
    // Synchronize when a table was marked changed since the last one.
    void SynchronizeIfChanged();
    // A table is about to be created, renamed, deleted or restructured: its
    // virtual table lets go of the engine table and is declared again by the
    // next Synchronize.
    void Release(const std::string& name);

    // The engine table behind a virtual table (opened on first use); a table
    // opened for writing takes part in the open transaction.
    std::shared_ptr<paradox::TParadoxTableFile> OpenTable(TPxVirtualTable& vtab, bool writable);

    // The transaction of the database: every table written while it is open
    // (Enlist) begins one of its own, and ends it with the others.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const noexcept { return inTransaction_; }
    // A table about to be written.
    void Enlist(const std::shared_ptr<paradox::TParadoxTableFile>& table);
    // Whether the open transaction wrote the table of that name.
    bool Enlisted(const std::string& name) const;

    // For the module: the virtual tables register themselves here.
    void Attach(TPxVirtualTable* vtab);
    void Detach(TPxVirtualTable* vtab) noexcept;

private:
    void Execute(const std::string& sql);

    std::string folder_;
    sqlite3* db_ = nullptr;
    std::map<std::string, TPxVirtualTable*, TPxNameLess> declared_;
    std::set<std::string, TPxNameLess> changed_;
    bool inTransaction_ = false;
    std::vector<std::shared_ptr<paradox::TParadoxTableFile>> enlisted_;
};

} // namespace korvo::bde
