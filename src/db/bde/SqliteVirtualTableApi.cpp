// The second set of SQLite entry points and its wrappers.
#include "db/bde/SqliteVirtualTableApi.h"

#include <string>
#include <vector>

namespace korvo {

namespace {

// Forwards calls made with SQLite's own signatures to addresses looked up at run time. Each
// wrapper picks its slot here, and the first call through any of them binds the whole set, so one
// absent name fails them all. An enumerator's value is the index of its name in
// SqliteVirtualTableEntryPointNames (sveMprintf is 9, sveOpenV2 is 15), so both lists must change
// together.
enum TSqliteVtEntry : size_t {
    sveCreateModule,
    sveDeclareVtab,
    sveCreateCollation,
    sveValueInt64,
    sveValueDouble,
    sveResultNull,
    sveResultInt64,
    sveResultDouble,
    sveResultBlob,
    sveMprintf,
    sveFree,
    sveExec,
    sveBindParameterCount,
    sveBindParameterName,
    sveVtabCollation,
    sveOpenV2,
};
// These checks pin slots 9, 14 and 15: a name added or dropped ahead of one of them stops the
// build. The order among the other names has to be kept by hand.
static_assert(SqliteVirtualTableEntryPointNames[sveMprintf] == "sqlite3_mprintf");
static_assert(SqliteVirtualTableEntryPointNames[sveVtabCollation] == "sqlite3_vtab_collation");
static_assert(SqliteVirtualTableEntryPointNames[sveOpenV2] == "sqlite3_open_v2");

// Bound once per process (a static's own guard: no lock on later calls); a
// failure is raised again on every later call.
const std::vector<void*>& SqliteVirtualTableSet() {
    static const TSqliteEntryPointSet set(SqliteVirtualTableEntryPointNames);
    return set.Addresses();
}

// The function type is built from the argument types as deduced, not from a declared prototype.
// Arguments must therefore already have the exact C parameter types: a literal 0 passed for a
// pointer would be deduced as int.
template <class R, class... Args> R CallVt(TSqliteVtEntry entry, Args... args) {
    // The addresses, taken once the set is bound (a failure is raised again
    // by the next call, as the static is not made).
    static void* const* const set = SqliteVirtualTableSet().data();
    return reinterpret_cast<R (*)(Args...)>(set[entry])(args...);
}

} // namespace

int sqlite3_create_module_v2(sqlite3* db, const char* name, const sqlite3_module* module, void* clientData,
                             void (*destroy)(void*)) {
    return CallVt<int>(sveCreateModule, db, name, module, clientData, destroy);
}

int sqlite3_declare_vtab(sqlite3* db, const char* sql) {
    return CallVt<int>(sveDeclareVtab, db, sql);
}

int sqlite3_create_collation_v2(sqlite3* db, const char* name, int textRep, void* arg,
                                int (*compare)(void*, int, const void*, int, const void*), void (*destroy)(void*)) {
    return CallVt<int>(sveCreateCollation, db, name, textRep, arg, compare, destroy);
}

sqlite3_int64 sqlite3_value_int64(sqlite3_value* value) {
    return CallVt<sqlite3_int64>(sveValueInt64, value);
}

double sqlite3_value_double(sqlite3_value* value) {
    return CallVt<double>(sveValueDouble, value);
}

void sqlite3_result_null(sqlite3_context* context) {
    CallVt<void>(sveResultNull, context);
}

void sqlite3_result_int64(sqlite3_context* context, sqlite3_int64 value) {
    CallVt<void>(sveResultInt64, context, value);
}

void sqlite3_result_double(sqlite3_context* context, double value) {
    CallVt<void>(sveResultDouble, context, value);
}

void sqlite3_result_blob(sqlite3_context* context, const void* data, int bytes, sqlite3_destructor_type destructor) {
    CallVt<void>(sveResultBlob, context, data, bytes, destructor);
}

char* SqliteStrDup(std::string_view text) {
    // A string_view need not end in a null, which %s relies on.
    const std::string copy(text);
    using TMprintf = char* (*)(const char*, ...);
    // sqlite3_mprintf is variadic, so it is called through a variadic type instead of CallVt.
    // Passing the text as an argument keeps its percent signs literal. The result is released with
    // sqlite3_free and is null when memory runs out.
    return reinterpret_cast<TMprintf>(SqliteVirtualTableSet()[sveMprintf])("%s", copy.c_str());
}

void sqlite3_free(void* memory) {
    CallVt<void>(sveFree, memory);
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                 char** errmsg) {
    return CallVt<int>(sveExec, db, sql, callback, arg, errmsg);
}

int sqlite3_bind_parameter_count(sqlite3_stmt* stmt) {
    return CallVt<int>(sveBindParameterCount, stmt);
}

// Indexes start at 1, and a nameless parameter gives null.
const char* sqlite3_bind_parameter_name(sqlite3_stmt* stmt, int index) {
    return CallVt<const char*>(sveBindParameterName, stmt, index);
}

} // namespace korvo

namespace korvo {

const char* sqlite3_vtab_collation(sqlite3_index_info* info, int constraint) {
    return CallVt<const char*>(sveVtabCollation, info, constraint);
}

// A failed open can still set db, and that handle needs closing too.
int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    return CallVt<int>(sveOpenV2, filename, db, flags, vfs);
}

} // namespace korvo
