// The SQLite loader, the result table check and the wrappers.
#include "db/sqlite/SQLiteHeader.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "base/ZeSysUtils.h"
#include "db/ZeDbs.h"
#include "db/sqlite/SqliteStatementMeters.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr std::string_view kLibraryNotFound = "Не найден файл sqlite.dll";
constexpr std::string_view kEntryPointMissing = "Функция %s не была загружена";

// Positions in SqliteEntryPointNames of the entry points that have wrappers.
enum TSqliteEntry : size_t {
    seOpen = 0,
    seClose = 1,
    seColumnCount = 2,
    seColumnName = 4,
    seColumnType = 5,
    seColumnDecltype = 6,
    seChanges = 10,
    seErrmsg = 11,
    seColumnBlob = 20,
    seColumnBytes = 21,
    seColumnDouble = 22,
    seColumnInt = 23,
    seColumnText = 24,
    seColumnInt64 = 25,
    seSetAuthorizer = 29,
    sePrepareV2 = 31,
    seStep = 32,
    seFinalize = 33,
    seReset = 34,
    seBindInt = 38,
    seBindInt64 = 39,
    seBindNull = 40,
    seBindText = 41,
    seBindDouble = 42,
    seBindBlob = 43,
    seClearBindings = 44,
    seEnableSharedCache = 45,
};

// These spot checks tie the hand-written positions to the name table. Call casts an address by
// position alone, so a name inserted before position 20 would pair sqlite3_column_blob with
// another function's signature; the check on seColumnBlob stops the build instead.
static_assert(SqliteEntryPointNames[seOpen] == "sqlite3_open");
static_assert(SqliteEntryPointNames[seColumnName] == "sqlite3_column_name");
static_assert(SqliteEntryPointNames[seChanges] == "sqlite3_changes");
static_assert(SqliteEntryPointNames[seColumnBlob] == "sqlite3_column_blob");
static_assert(SqliteEntryPointNames[seColumnInt64] == "sqlite3_column_int64");
static_assert(SqliteEntryPointNames[seSetAuthorizer] == "sqlite3_set_authorizer");
static_assert(SqliteEntryPointNames[sePrepareV2] == "sqlite3_prepare_v2");
static_assert(SqliteEntryPointNames[seBindInt] == "sqlite3_bind_int");
static_assert(SqliteEntryPointNames[seBindBlob] == "sqlite3_bind_blob");
static_assert(SqliteEntryPointNames[seEnableSharedCache] == "sqlite3_enable_shared_cache");

// A version tail: digits and points only.
bool IsVersionTail(std::string_view tail) {
    // An empty tail passes too, so the caller tests for the leading point itself. ".0.8.6" passes,
    // ".0.bak" does not.
    return std::all_of(tail.begin(), tail.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The process's loader. It is never freed, so that the library outlives any
// connection that closes during exit.
struct TProcessLoader {
    std::mutex lock;
    // Set before the first load is tried and kept when that load fails, so a non-null pointer does
    // not mean a usable library; ready does.
    TSQLLiteLibraryLoader* loader = nullptr;
    std::atomic<bool> ready{false};
};

TProcessLoader& ProcessLoader() {
    static TProcessLoader* const process = new TProcessLoader;
    return *process;
}

// The thread's prepares: how many began, how many run.
thread_local uint64_t tlsPrepareCount = 0;
// A depth, not a flag: a prepare begun within another on the same thread must not end the outer
// one's state when it returns.
thread_local int tlsPreparing = 0;

// Calls entry point entry of the process's library with SQLite's signature.
template <class R, class... Args> R Call(TSqliteEntry entry, Args... args) {
    // Every wrapper passes here, so each of them, sqlite3_close and sqlite3_finalize included,
    // throws when the library cannot be loaded. After the first success this costs one atomic
    // read.
    EnsureSqliteLoaded();
    // The wrappers spell out R and Args because these types form the function pointer's signature.
    // A type deduced from an argument could differ from SQLite's parameter and break the call.
    return reinterpret_cast<R (*)(Args...)>(ProcessLoader().loader->EntryPoint(entry))(args...);
}

} // namespace

sqlite3_destructor_type SqliteTransient() noexcept {
    // The address -1 is SQLite's marker for a value it must copy during the bind, so the caller
    // may free or reuse its buffer once the bind returns.
    return reinterpret_cast<sqlite3_destructor_type>(static_cast<intptr_t>(-1));
}

void CheckSqliteResult(int code) {
    // A code the table does not hold passes silently, just like one listed with IsError false;
    // only listed errors throw.
    for (const TSqliteResult& result : SqliteResults)
        if (result.Code == code) {
            if (result.IsError) throw EZeDbException(std::string(result.Message));
            return;
        }
}

// ---- TSQLLiteLibraryLoader

TSQLLiteLibraryLoader::TSQLLiteLibraryLoader(std::string modulePath, std::string libraryName,
                                             std::string systemLibrary)
    : modulePath_(std::move(modulePath)), libraryName_(std::move(libraryName)),
      systemLibrary_(std::move(systemLibrary)) {}

TSQLLiteLibraryLoader::~TSQLLiteLibraryLoader() {
    Unload();
}

// May run repeatedly and on a half-finished load. It leaves lastError_ alone, so EnsureLoaded can
// still report the failure. Addresses handed out earlier by BindEntryPointSet are dangling
// afterwards.
void TSQLLiteLibraryLoader::Unload() noexcept {
    if (module_) dlclose(module_);
    module_ = nullptr;
    entryPoints_.fill(nullptr);
    loaded_ = false;
}

void TSQLLiteLibraryLoader::Load() {
    if (loaded_) return;
    try {
        TStringList files;
        const std::string folder = std::filesystem::path(modulePath_).parent_path().string();
        // A module path without a folder part skips the search and leaves only the system library.
        // The pattern is wider than needed; FindLibraryFile narrows the result.
        if (!folder.empty()) FindFiles(files, folder, libraryName_ + "*", true);
        const std::string path = FindLibraryFile(files);
        if (!path.empty()) {
            // Once a file is found, the system library is no longer a fallback: if this file
            // cannot be opened or lacks an entry point, the whole load fails.
            LoadFrom(path);
            return;
        }
        // The system's library, through the system's search.
        if (systemLibrary_.empty()) throw EZeDbException(std::string(kLibraryNotFound));
        // RTLD_NOW makes unresolved symbols fail here rather than at some later call. RTLD_LOCAL
        // keeps the library's symbols out of the global lookup, leaving dlsym as the way to them.
        module_ = dlopen(systemLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) throw EZeDbException(std::string(kLibraryNotFound));
        libraryPath_ = systemLibrary_;
        BindEntryPoints();
        loaded_ = true;
    } catch (const std::exception& e) {
        // The text is kept before cleaning up so that EnsureLoaded can repeat it without another
        // search. Unload is needed because binding may stop halfway, with the module open and some
        // addresses already filled.
        lastError_ = e.what();
        Unload();
        throw;
    }
}

void TSQLLiteLibraryLoader::LoadFrom(const std::string& path) {
    // Releases a library loaded before; overwriting module_ would lose its handle.
    Unload();
    libraryPath_ = path;
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) throw EZeDbException(Format(kEntryPointMissing, {SqliteEntryPointNames.front()}));
    BindEntryPoints();
    loaded_ = true;
}

void TSQLLiteLibraryLoader::EnsureLoaded() {
    if (loaded_) return;
    // A failed Load is final for this path: later calls get the same message, even if the library
    // has appeared on disk since.
    if (!lastError_.empty()) throw EZeDbException(lastError_);
    Load();
}

// The first match in list order wins, not the highest version. With the name "sqlite.so", the
// files "SQLite.so" and "sqlite.so.3.1" match, while "sqlite.so3" (no point) and "sqlite.so.bak"
// (letters) do not.
std::string TSQLLiteLibraryLoader::FindLibraryFile(const TStringList& paths) const {
    for (int i = 0; i < paths.Count(); ++i) {
        const std::string& path = paths.Strings(i);
        const std::string name = std::filesystem::path(path).filename().string();
        // Must come before the cuts below: substr throws when its start lies past the end of the
        // name.
        if (name.size() < libraryName_.size()) continue;
        const std::string_view head = std::string_view(name).substr(0, libraryName_.size());
        const std::string_view tail = std::string_view(name).substr(libraryName_.size());
        if (SameText(head, libraryName_) && (tail.empty() || (tail.front() == '.' && IsVersionTail(tail))))
            return path;
    }
    return {};
}

// All or nothing: the first missing name throws, and loaded_ is set only after this returns.
void TSQLLiteLibraryLoader::BindEntryPoints() {
    for (size_t i = 0; i < SqliteEntryPointNames.size(); ++i)
        entryPoints_[i] = GetEntryPoint(SqliteEntryPointNames[i]);
}

// The addresses come back in the order of names, so callers can pick them by position. They stay
// valid only while this loader keeps its module open.
std::vector<void*> TSQLLiteLibraryLoader::BindEntryPointSet(std::span<const std::string_view> names) const {
    std::vector<void*> addresses;
    addresses.reserve(names.size());
    for (const std::string_view name : names)
        addresses.push_back(GetEntryPoint(name));
    return addresses;
}

void* TSQLLiteLibraryLoader::GetEntryPoint(std::string_view name) const {
    // dlsym needs a terminated string, which a string_view does not promise, hence the copy.
    // Without a module the result is the same error as for a missing name.
    void* address = module_ ? dlsym(module_, std::string(name).c_str()) : nullptr;
    if (!address) throw EZeDbException(Format(kEntryPointMissing, {name}));
    return address;
}

void EnsureSqliteLoaded() {
    TProcessLoader& process = ProcessLoader();
    if (process.ready.load(std::memory_order_acquire)) return;
    // Threads arriving during the first load wait here and then find the loader set. If loading
    // throws, ready stays false and later calls reach EnsureLoaded, which repeats the stored
    // error.
    const std::lock_guard guard(process.lock);
    if (!process.loader) {
        process.loader = new TSQLLiteLibraryLoader(GetModuleFileLongName());
        process.loader->Load();
        // Runs before ready is set, so other threads cannot reach SQLite through the wrappers
        // until it is done. It is given the loader because a wrapper called from inside it would
        // try to take the lock already held here.
        InstallSqliteMeteredAllocator(*process.loader);
    } else {
        process.loader->EnsureLoaded();
    }
    process.ready.store(true, std::memory_order_release);
}

const TSQLLiteLibraryLoader& LoadedSqliteLibrary() {
    EnsureSqliteLoaded();
    return *ProcessLoader().loader;
}

TSqliteEntryPointSet::TSqliteEntryPointSet(std::span<const std::string_view> names) {
    try {
        // A failure is stored instead of thrown, so building a set succeeds even without the
        // library or one of the names; Addresses then throws the stored text on each call.
        addresses_ = LoadedSqliteLibrary().BindEntryPointSet(names);
    } catch (const std::exception& e) {
        failure_ = e.what();
    }
}

const std::vector<void*>& TSqliteEntryPointSet::Addresses() const {
    if (!failure_.empty()) throw EZeDbException(failure_);
    return addresses_;
}

// ---- wrappers

int sqlite3_open(const char* filename, sqlite3** db) {
    // SQLite usually sets db even when opening fails, so that the message can be read; such a
    // handle still has to be closed.
    return Call<int, const char*, sqlite3**>(seOpen, filename, db);
}

int sqlite3_close(sqlite3* db) {
    return Call<int, sqlite3*>(seClose, db);
}

int sqlite3_column_count(sqlite3_stmt* stmt) {
    return Call<int, sqlite3_stmt*>(seColumnCount, stmt);
}

int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) {
    return Call<int, sqlite3_stmt*, int>(seColumnBytes, stmt, column);
}

const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) {
    // The memory belongs to the statement and lasts until the next step, reset, finalize or a
    // conversion of the same column. A blob of no length gives a null pointer.
    return Call<const void*, sqlite3_stmt*, int>(seColumnBlob, stmt, column);
}

double sqlite3_column_double(sqlite3_stmt* stmt, int column) {
    return Call<double, sqlite3_stmt*, int>(seColumnDouble, stmt, column);
}

int sqlite3_column_int(sqlite3_stmt* stmt, int column) {
    return Call<int, sqlite3_stmt*, int>(seColumnInt, stmt, column);
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) {
    return Call<const unsigned char*, sqlite3_stmt*, int>(seColumnText, stmt, column);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) {
    return Call<sqlite3_int64, sqlite3_stmt*, int>(seColumnInt64, stmt, column);
}

const char* sqlite3_column_name(sqlite3_stmt* stmt, int column) {
    return Call<const char*, sqlite3_stmt*, int>(seColumnName, stmt, column);
}

int sqlite3_column_type(sqlite3_stmt* stmt, int column) {
    // Ask before reading the value in another type, since a conversion makes the reported type
    // meaningless.
    return Call<int, sqlite3_stmt*, int>(seColumnType, stmt, column);
}

const char* sqlite3_column_decltype(sqlite3_stmt* stmt, int column) {
    return Call<const char*, sqlite3_stmt*, int>(seColumnDecltype, stmt, column);
}

const char* sqlite3_errmsg(sqlite3* db) {
    return Call<const char*, sqlite3*>(seErrmsg, db);
}

int sqlite3_changes(sqlite3* db) {
    return Call<int, sqlite3*>(seChanges, db);
}

uint64_t SqlitePrepareCount() noexcept {
    return tlsPrepareCount;
}

bool SqlitePreparing() noexcept {
    return tlsPreparing > 0;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
    // Counted before the call, so the first prepare of a thread is number 1 and 0 is free to mean
    // none. Callbacks that run during the prepare already see its number.
    ++tlsPrepareCount;
    ++tlsPreparing;
    // The destructor lowers the depth on every way out, including an exception from loading the
    // library.
    struct TPreparing {
        ~TPreparing() { --tlsPreparing; }
    } const preparing;
    return Call<int, sqlite3*, const char*, int, sqlite3_stmt**, const char**>(sePrepareV2, db, sql, bytes,
                                                                               stmt, tail);
}

int sqlite3_step(sqlite3_stmt* stmt) {
    return Call<int, sqlite3_stmt*>(seStep, stmt);
}

int sqlite3_finalize(sqlite3_stmt* stmt) {
    return Call<int, sqlite3_stmt*>(seFinalize, stmt);
}

int sqlite3_reset(sqlite3_stmt* stmt) {
    // Bound values survive a reset; sqlite3_clear_bindings is what sets them back to NULL.
    return Call<int, sqlite3_stmt*>(seReset, stmt);
}

int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                      sqlite3_destructor_type destructor) {
    return Call<int, sqlite3_stmt*, int, const void*, int, sqlite3_destructor_type>(seBindBlob, stmt, index,
                                                                                    data, bytes, destructor);
}

int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) {
    return Call<int, sqlite3_stmt*, int, double>(seBindDouble, stmt, index, value);
}

int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) {
    return Call<int, sqlite3_stmt*, int, int>(seBindInt, stmt, index, value);
}

int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
    return Call<int, sqlite3_stmt*, int, sqlite3_int64>(seBindInt64, stmt, index, value);
}

int sqlite3_bind_null(sqlite3_stmt* stmt, int index) {
    return Call<int, sqlite3_stmt*, int>(seBindNull, stmt, index);
}

int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                      sqlite3_destructor_type destructor) {
    return Call<int, sqlite3_stmt*, int, const char*, int, sqlite3_destructor_type>(seBindText, stmt, index,
                                                                                    text, bytes, destructor);
}

int sqlite3_clear_bindings(sqlite3_stmt* stmt) {
    return Call<int, sqlite3_stmt*>(seClearBindings, stmt);
}

int sqlite3_set_authorizer(sqlite3* db, SqliteAuthorizerProc authorizer, void* userData) {
    // A connection holds one authorizer, so this replaces the earlier one, and a null procedure
    // removes it.
    return Call<int, sqlite3*, SqliteAuthorizerProc, void*>(seSetAuthorizer, db, authorizer, userData);
}

int sqlite3_enable_shared_cache(int enable) {
    // Affects only connections opened afterwards.
    return Call<int, int>(seEnableSharedCache, enable);
}

} // namespace korvo
