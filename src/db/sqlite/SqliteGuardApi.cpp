// The client-statement set of SQLite entry points and its wrappers.
#include "db/sqlite/SqliteGuardApi.h"

#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "db/ZeDbs.h"

namespace korvo {

namespace {

// Positions in the table of bound addresses, in the order of SqliteGuardEntryPointNames:
// sgeDbConfig is 0 and sgeResultValue 16. A new entry goes at the same place in both lists, or
// later wrappers would pick a neighbour's address.
enum TSqliteGuardEntry : size_t {
    sgeDbConfig,
    sgeLimit,
    sgeProgressHandler,
    sgeGetAutocommit,
    sgeErrcode,
    sgeCreateFunction,
    sgeValueType,
    sgeValueText,
    sgeValueBlob,
    sgeValueBytes,
    sgeUserData,
    sgeContextDbHandle,
    sgeResultInt,
    sgeResultText,
    sgeResultError,
    sgeResultErrorTooBig,
    sgeResultValue,
};
// These stop the build when one list grows or shrinks without the other, as the size must equal
// sgeResultValue + 1, now 17. The order between the checked positions is not compared, so keep it
// by hand.
static_assert(SqliteGuardEntryPointNames[sgeDbConfig] == "sqlite3_db_config");
static_assert(SqliteGuardEntryPointNames[sgeErrcode] == "sqlite3_errcode");
static_assert(SqliteGuardEntryPointNames[sgeCreateFunction] == "sqlite3_create_function_v2");
static_assert(SqliteGuardEntryPointNames[sgeUserData] == "sqlite3_user_data");
static_assert(SqliteGuardEntryPointNames[sgeResultErrorTooBig] == "sqlite3_result_error_toobig");
static_assert(SqliteGuardEntryPointNames[sgeResultValue] == "sqlite3_result_value");
static_assert(SqliteGuardEntryPointNames.size() == sgeResultValue + 1);

// The local static is made on the first call; threads that arrive together wait for one of them to
// make it.
const std::vector<void*>& SqliteGuardSet() {
    static const TSqliteEntryPointSet set(SqliteGuardEntryPointNames);
    return set.Addresses();
}

// Turns a position into a callable pointer. F has to be the entry point's exact C signature, since
// the cast hides a mismatch from the compiler. Each F has its own static pointer into the same
// table.
template <class F> F SqliteGuardEntry(TSqliteGuardEntry entry) {
    // The addresses, taken once the set is bound (a failure is raised again
    // by the next call, as the static is not made).
    static void* const* const set = SqliteGuardSet().data();
    return reinterpret_cast<F>(set[entry]);
}

} // namespace

// The ellipsis stays in the cast type because some platforms pass variadic arguments differently
// from named ones. SQLite reads an int and then an int pointer here, so the arguments keep these
// types.
int SqliteDbConfigFlag(sqlite3* db, int option, int value, int* result) {
    // The entry point takes its arguments after the option as C varargs.
    return SqliteGuardEntry<int (*)(sqlite3*, int, ...)>(sgeDbConfig)(db, option, value, result);
}

// A first call can raise when binding fails, so TSqliteStatementMeter calls this once before it
// may need it inside an allocation.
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

int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int flags, void* data,
                               SqliteFunctionProc function) {
    using TStep = void (*)(sqlite3_context*, int, sqlite3_value**);
    using TFinal = void (*)(sqlite3_context*);
    using TDestroy = void (*)(void*);
    // Null step and final callbacks make this a scalar function. With a null destructor SQLite
    // never releases data, so the caller keeps it alive while the function is registered.
    return SqliteGuardEntry<int (*)(sqlite3*, const char*, int, int, void*, SqliteFunctionProc, TStep, TFinal,
                                    TDestroy)>(sgeCreateFunction)(db, name, arguments, flags, data, function,
                                                                  nullptr, nullptr, nullptr);
}

int sqlite3_value_type(sqlite3_value* value) {
    return SqliteGuardEntry<int (*)(sqlite3_value*)>(sgeValueType)(value);
}

const unsigned char* sqlite3_value_text(sqlite3_value* value) {
    return SqliteGuardEntry<const unsigned char* (*)(sqlite3_value*)>(sgeValueText)(value);
}

// Null for a blob of no bytes too, so a null result alone does not mean a Null value.
const void* sqlite3_value_blob(sqlite3_value* value) {
    return SqliteGuardEntry<const void* (*)(sqlite3_value*)>(sgeValueBlob)(value);
}

int sqlite3_value_bytes(sqlite3_value* value) {
    return SqliteGuardEntry<int (*)(sqlite3_value*)>(sgeValueBytes)(value);
}

void* sqlite3_user_data(sqlite3_context* context) {
    return SqliteGuardEntry<void* (*)(sqlite3_context*)>(sgeUserData)(context);
}

sqlite3* sqlite3_context_db_handle(sqlite3_context* context) {
    return SqliteGuardEntry<sqlite3* (*)(sqlite3_context*)>(sgeContextDbHandle)(context);
}

void sqlite3_result_int(sqlite3_context* context, int value) {
    SqliteGuardEntry<void (*)(sqlite3_context*, int)>(sgeResultInt)(context, value);
}

void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                         sqlite3_destructor_type destructor) {
    SqliteGuardEntry<void (*)(sqlite3_context*, const char*, int, sqlite3_destructor_type)>(sgeResultText)(
        context, text, bytes, destructor);
}

void sqlite3_result_error(sqlite3_context* context, const char* message, int bytes) {
    SqliteGuardEntry<void (*)(sqlite3_context*, const char*, int)>(sgeResultError)(context, message, bytes);
}

void sqlite3_result_error_toobig(sqlite3_context* context) {
    SqliteGuardEntry<void (*)(sqlite3_context*)>(sgeResultErrorTooBig)(context);
}

void sqlite3_result_value(sqlite3_context* context, sqlite3_value* value) {
    SqliteGuardEntry<void (*)(sqlite3_context*, sqlite3_value*)>(sgeResultValue)(context, value);
}

void DisableSqliteTokenizerRegistration(sqlite3* db) {
    // SQLite leaves this untouched for an option it does not know, so -1 stays distinct from a
    // reported 0 or 1.
    int enabled = -1;
    // Only SQLITE_OK with a reported 0 counts as switched off. Otherwise the failure is just
    // logged, but a failed binding raises out of this function.
    if (SqliteDbConfigFlag(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &enabled) != SQLITE_OK ||
        enabled != 0)
        LogError("SQLite: fts3_tokenizer registration could not be switched off on the connection");
}

} // namespace korvo
