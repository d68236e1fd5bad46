// The SQLite 3 library, bound at run time. Nothing links against SQLite: the
// loader finds the library file (a "libsqlite3.so" or "libsqlite3.so.N..." in
// the folder of the program and its subfolders first, then the system's
// "libsqlite3.so.0"), loads it and binds its 47 entry points by name. The
// SQLite driver calls the library only through the wrappers below, each of
// which first makes sure the library is loaded. Further sets of entry points
// (TSqliteEntryPointSet) are bound by the units that use them.
//
// The process has one loader, made by the first wrapper call. A failed load
// is remembered: every later call raises the first failure's message again
// and the library is never searched for twice. The library then stays loaded
// until the process ends (a connection freed late at exit may still call it).
//
// Only the few types of the published C interface that the driver uses are
// declared here, with SQLite's own names; no SQLite header is needed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lists.h"

namespace korvo {

// ---- the C interface

struct sqlite3;      // a connection, opaque
struct sqlite3_stmt; // a prepared statement, opaque
using sqlite3_int64 = long long;
using sqlite3_destructor_type = void (*)(void*);
// Asked while a statement is prepared: (data, action code, two names of the
// action, database name, innermost trigger or view); answers one of the
// three results below.
using SqliteAuthorizerProc = int (*)(void*, int, const char*, const char*, const char*, const char*);

// Result codes the driver tests for.
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_BUSY = 5;
constexpr int SQLITE_MISUSE = 21;
constexpr int SQLITE_ROW = 100;
constexpr int SQLITE_DONE = 101;
// Authorizer answers.
constexpr int SQLITE_DENY = 1;
constexpr int SQLITE_IGNORE = 2;
// The fundamental type sqlite3_column_type gives for a Null value.
constexpr int SQLITE_NULL = 5;

// SQLite's SQLITE_TRANSIENT: the library copies bound text and bytes.
sqlite3_destructor_type SqliteTransient() noexcept;
// SQLite's SQLITE_STATIC: bound text and bytes are used where they are, so
// they must stay until the statement is done with them.
constexpr sqlite3_destructor_type SqliteStatic = nullptr;

// ---- result codes

struct TSqliteResult {
    int32_t Code;
    std::string_view Message;
    bool IsError;
};

// Busy (5) is no error here: the driver's step loop reports it itself.
inline constexpr std::array<TSqliteResult, 29> SqliteResults{{
    {0, "Successful result", false},
    {1, "SQL error or missing database", true},
    {2, "An internal logic error in Sqlite", true},
    {3, "Access permission denied", true},
    {4, "Callback routine requested an abort", true},
    {5, "The database file is locked", false},
    {6, "A table in the database is locked", true},
    {7, "A malloc() failed", true},
    {8, "Attempt to write a readonly database", true},
    {9, "Operation terminated by sqlite_interrupt()", true},
    {10, "Some kind of disk I/O error occurred", true},
    {11, "The database disk image is malformed", true},
    {12, "(Internal Only) Table or record not found", true},
    {13, "Insertion failed because database is full", true},
    {14, "Unable to open the database file", true},
    {15, "Database lock protocol error", true},
    {16, "(Internal Only) Database table is empty", true},
    {17, "The database schema changed", true},
    {18, "Too much data for one row of a table", true},
    {19, "Abort due to contraint violation", true},
    {20, "Data type mismatch", true},
    {21, "Library used incorrectly", true},
    {22, "Uses OS features not supported on host", true},
    {23, "Authorization denied", true},
    {24, "Auxiliary database format error", true},
    {25, "2nd parameter to sqlite_bind out of range", true},
    {26, "File opened that is not a database file", true},
    {100, "/ sqlite_step() has another row ready", false},
    {101, "/ sqlite_step() has finished executing", false},
}};

// Raises EZeDbException with the table's text when the table marks code as an
// error; returns for every other code, listed or not.
void CheckSqliteResult(int code);

// ---- the loader

// The entry points in the order they are bound (all must be present).
inline constexpr std::array<std::string_view, 47> SqliteEntryPointNames{
    "sqlite3_open",
    "sqlite3_close",
    "sqlite3_column_count",
    "sqlite3_data_count",
    "sqlite3_column_name",
    "sqlite3_column_type",
    "sqlite3_column_decltype",
    "sqlite3_stmt_status",
    "sqlite3_exec",
    "sqlite3_last_insert_rowid",
    "sqlite3_changes",
    "sqlite3_errmsg",
    "sqlite3_interrupt",
    "sqlite3_complete",
    "sqlite3_busy_handler",
    "sqlite3_busy_timeout",
    "sqlite3_get_table",
    "sqlite3_free_table",
    "sqlite3_free",
    "sqlite3_libversion",
    "sqlite3_column_blob",
    "sqlite3_column_bytes",
    "sqlite3_column_double",
    "sqlite3_column_int",
    "sqlite3_column_text",
    "sqlite3_column_int64",
    "sqlite3_user_data",
    "sqlite3_aggregate_context",
    "sqlite3_aggregate_count",
    "sqlite3_set_authorizer",
    "sqlite3_trace",
    "sqlite3_prepare_v2",
    "sqlite3_step",
    "sqlite3_finalize",
    "sqlite3_reset",
    "sqlite3_progress_handler",
    "sqlite3_commit_hook",
    "sqlite3_result_error",
    "sqlite3_bind_int",
    "sqlite3_bind_int64",
    "sqlite3_bind_null",
    "sqlite3_bind_text",
    "sqlite3_bind_double",
    "sqlite3_bind_blob",
    "sqlite3_clear_bindings",
    "sqlite3_enable_shared_cache",
    "sqlite3_total_changes",
};

// The library file name searched for in the program's folder tree, and the
// name of the system's library loaded when the tree has none.
inline constexpr std::string_view SqliteLibraryName = "libsqlite3.so";
inline constexpr std::string_view SqliteSystemLibrary = "libsqlite3.so.0";

// Finds, loads and binds one copy of the library. Not copyable; unloading
// happens when the object goes.
class TSQLLiteLibraryLoader {
public:
    // modulePath: the program (or library) whose folder tree is searched;
    // systemLibrary: loaded through the system's search when the tree holds
    // no library file ("" for none).
    TSQLLiteLibraryLoader(std::string modulePath, std::string libraryName = std::string(SqliteLibraryName),
                          std::string systemLibrary = std::string(SqliteSystemLibrary));
    ~TSQLLiteLibraryLoader();
    TSQLLiteLibraryLoader(const TSQLLiteLibraryLoader&) = delete;
    TSQLLiteLibraryLoader& operator=(const TSQLLiteLibraryLoader&) = delete;

    // Nothing when loaded. Otherwise searches the folder tree of the module
    // (its own folder first, then every subfolder) and loads the first
    // library file found, else the system library; with neither raises
    // "Не найден файл sqlite.dll". Any failure's message is kept as the last
    // error and the failure passes on.
    void Load();
    // Loads the file at path (a file that cannot be loaded fails as a missing
    // "sqlite3_open") and binds every entry point.
    void LoadFrom(const std::string& path);
    // Loaded: nothing; a load failed before: raises its message again without
    // touching the disk; never tried: Load.
    void EnsureLoaded();

    // The first path whose file name is the library name, or the library name
    // followed by "." and a version of digits and points (letter case
    // ignored); "" when there is none.
    std::string FindLibraryFile(const TStringList& paths) const;

    bool Loaded() const noexcept { return loaded_; }
    const std::string& LastError() const noexcept { return lastError_; }
    // The file given to the system loader.
    const std::string& LibraryPath() const noexcept { return libraryPath_; }
    // The bound address of entry point index of SqliteEntryPointNames.
    void* EntryPoint(size_t index) const noexcept { return entryPoints_[index]; }
    // Binds a further set of entry points of the loaded library, in the
    // order given; a missing one raises "Функция <name> не была загружена".
    std::vector<void*> BindEntryPointSet(std::span<const std::string_view> names) const;

private:
    // Resolves every name in order; a missing one raises
    // "Функция <name> не была загружена".
    void BindEntryPoints();
    void* GetEntryPoint(std::string_view name) const;
    void Unload() noexcept;

    std::string modulePath_;
    std::string libraryName_;
    std::string systemLibrary_;
    std::string libraryPath_;
    std::string lastError_;
    void* module_ = nullptr;
    std::array<void*, SqliteEntryPointNames.size()> entryPoints_{};
    bool loaded_ = false;
};

// A further set of entry points of the process's library, bound when made
// (a static made on first use): a library that lacks one of them fails the
// set, whose every use then raises "Функция <name> не была загружена", and
// only the users of that set.
class TSqliteEntryPointSet {
public:
    explicit TSqliteEntryPointSet(std::span<const std::string_view> names);

    // The addresses in the order of the names; raises the set's failure.
    const std::vector<void*>& Addresses() const;

private:
    std::vector<void*> addresses_;
    std::string failure_;
};

// Makes sure the process's library is loaded: the first call makes the
// process's loader (for the running program's file), loads, and puts the
// counting allocator of SqliteStatementMeters.h in before anything
// initialises the library; later calls raise the first failure's message
// when that load failed.
void EnsureSqliteLoaded();
// The process's loader after EnsureSqliteLoaded.
const TSQLLiteLibraryLoader& LoadedSqliteLibrary();

// The number of sqlite3_prepare_v2 calls the calling thread began; what
// SQLite asks of an authorizer while it prepares (and while it prepares a
// statement again) belongs to the prepare of this number.
uint64_t SqlitePrepareCount() noexcept;
// The calling thread is inside sqlite3_prepare_v2.
bool SqlitePreparing() noexcept;

// ---- wrappers: SQLite's signatures, each calling EnsureSqliteLoaded first

int sqlite3_open(const char* filename, sqlite3** db);
int sqlite3_close(sqlite3* db);
int sqlite3_column_count(sqlite3_stmt* stmt);
int sqlite3_column_bytes(sqlite3_stmt* stmt, int column);
const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column);
double sqlite3_column_double(sqlite3_stmt* stmt, int column);
int sqlite3_column_int(sqlite3_stmt* stmt, int column);
const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column);
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column);
const char* sqlite3_column_name(sqlite3_stmt* stmt, int column);
int sqlite3_column_type(sqlite3_stmt* stmt, int column);
const char* sqlite3_column_decltype(sqlite3_stmt* stmt, int column);
const char* sqlite3_errmsg(sqlite3* db);
int sqlite3_changes(sqlite3* db);
// Counts the thread's prepares (SqlitePrepareCount) and marks the thread as
// preparing while it runs (SqlitePreparing).
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
int sqlite3_step(sqlite3_stmt* stmt);
int sqlite3_finalize(sqlite3_stmt* stmt);
int sqlite3_reset(sqlite3_stmt* stmt);
int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                      sqlite3_destructor_type destructor);
int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value);
int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value);
int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value);
int sqlite3_bind_null(sqlite3_stmt* stmt, int index);
int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                      sqlite3_destructor_type destructor);
int sqlite3_clear_bindings(sqlite3_stmt* stmt);
int sqlite3_enable_shared_cache(int enable);
// A null authorizer removes the connection's authorizer.
int sqlite3_set_authorizer(sqlite3* db, SqliteAuthorizerProc authorizer, void* userData);

} // namespace korvo
