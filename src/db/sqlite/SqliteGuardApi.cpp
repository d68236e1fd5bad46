// The client-statement set of SQLite entry points and its wrappers.
#include "db/sqlite/SqliteGuardApi.h"

#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "db/ZeDbs.h"

namespace korvo {

namespace {

enum TSqliteGuardEntry : size_t {
    sgeDbConfig,
    sgeLimit,
    sgeProgressHandler,
    sgeGetAutocommit,
    sgeErrcode,
};
static_assert(SqliteGuardEntryPointNames[sgeDbConfig] == "sqlite3_db_config");
static_assert(SqliteGuardEntryPointNames[sgeErrcode] == "sqlite3_errcode");

const std::vector<void*>& SqliteGuardSet() {
    static const TSqliteEntryPointSet set(SqliteGuardEntryPointNames);
    return set.Addresses();
}

template <class F> F SqliteGuardEntry(TSqliteGuardEntry entry) {
    return reinterpret_cast<F>(SqliteGuardSet()[entry]);
}

} // namespace

int SqliteDbConfigFlag(sqlite3* db, int option, int value, int* result) {
    // The entry point takes its arguments after the option as C varargs.
    return SqliteGuardEntry<int (*)(sqlite3*, int, ...)>(sgeDbConfig)(db, option, value, result);
}

int sqlite3_limit(sqlite3* db, int id, int value) {
    return SqliteGuardEntry<int (*)(sqlite3*, int, int)>(sgeLimit)(db, id, value);
}

void sqlite3_progress_handler(sqlite3* db, int steps, SqliteProgressProc handler, void* data) {
    SqliteGuardEntry<void (*)(sqlite3*, int, SqliteProgressProc, void*)>(sgeProgressHandler)(db, steps,
                                                                                             handler, data);
}

int sqlite3_get_autocommit(sqlite3* db) {
    return SqliteGuardEntry<int (*)(sqlite3*)>(sgeGetAutocommit)(db);
}

int sqlite3_errcode(sqlite3* db) {
    return SqliteGuardEntry<int (*)(sqlite3*)>(sgeErrcode)(db);
}

void DisableSqliteTokenizerRegistration(sqlite3* db) {
    int enabled = -1;
    if (SqliteDbConfigFlag(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &enabled) != SQLITE_OK ||
        enabled != 0)
        LogError("SQLite: fts3_tokenizer registration could not be switched off on the connection");
}

} // namespace korvo
