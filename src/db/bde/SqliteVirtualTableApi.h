// The part of SQLite's published C interface that virtual tables, collations
// and named parameters need, bound at run time through the process's SQLite
// loader as a second set of entry points (the driver's set stays as it is).
// The set is bound on first use; a library that lacks one of its names
// raises "Функция <name> не была загружена" then, and only for the callers of
// this set.
//
// The structures are declared here with SQLite's own names and layouts
// (a module of version 1 with the later versions' fields left null).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "db/sqlite/SQLiteHeader.h"
#include "db/sqlite/SqliteGuardApi.h"

namespace korvo {

struct sqlite3_context; // a function's or column's result, opaque
struct sqlite3_value;   // a value handed in, opaque
struct sqlite3_vtab;
struct sqlite3_vtab_cursor;
struct sqlite3_index_info;
using sqlite3_uint64 = unsigned long long;

struct sqlite3_module {
    int iVersion;
    int (*xCreate)(sqlite3*, void* pAux, int argc, const char* const* argv, sqlite3_vtab** ppVTab, char** pzErr);
    int (*xConnect)(sqlite3*, void* pAux, int argc, const char* const* argv, sqlite3_vtab** ppVTab, char** pzErr);
    int (*xBestIndex)(sqlite3_vtab* pVTab, sqlite3_index_info*);
    int (*xDisconnect)(sqlite3_vtab* pVTab);
    int (*xDestroy)(sqlite3_vtab* pVTab);
    int (*xOpen)(sqlite3_vtab* pVTab, sqlite3_vtab_cursor** ppCursor);
    int (*xClose)(sqlite3_vtab_cursor*);
    int (*xFilter)(sqlite3_vtab_cursor*, int idxNum, const char* idxStr, int argc, sqlite3_value** argv);
    int (*xNext)(sqlite3_vtab_cursor*);
    int (*xEof)(sqlite3_vtab_cursor*);
    int (*xColumn)(sqlite3_vtab_cursor*, sqlite3_context*, int);
    int (*xRowid)(sqlite3_vtab_cursor*, sqlite3_int64* pRowid);
    int (*xUpdate)(sqlite3_vtab*, int, sqlite3_value**, sqlite3_int64*);
    int (*xBegin)(sqlite3_vtab* pVTab);
    int (*xSync)(sqlite3_vtab* pVTab);
    int (*xCommit)(sqlite3_vtab* pVTab);
    int (*xRollback)(sqlite3_vtab* pVTab);
    int (*xFindFunction)(sqlite3_vtab* pVtab, int nArg, const char* zName,
                         void (**pxFunc)(sqlite3_context*, int, sqlite3_value**), void** ppArg);
    int (*xRename)(sqlite3_vtab* pVtab, const char* zNew);
    // Later versions' fields: SQLite tests some of them without looking at
    // iVersion, so a module always carries them (null when unused).
    int (*xSavepoint)(sqlite3_vtab* pVTab, int);
    int (*xRelease)(sqlite3_vtab* pVTab, int);
    int (*xRollbackTo)(sqlite3_vtab* pVTab, int);
    int (*xShadowName)(const char*);
    int (*xIntegrity)(sqlite3_vtab* pVTab, const char* zSchema, const char* zTabName, int mFlags, char** pzErr);
};

struct sqlite3_vtab {
    const sqlite3_module* pModule;
    int nRef;
    char* zErrMsg;
};

struct sqlite3_vtab_cursor {
    sqlite3_vtab* pVtab;
};

struct sqlite3_index_constraint {
    int iColumn;
    unsigned char op;
    unsigned char usable;
    int iTermOffset;
};
struct sqlite3_index_orderby {
    int iColumn;
    unsigned char desc;
};
struct sqlite3_index_constraint_usage {
    int argvIndex;
    unsigned char omit;
};

struct sqlite3_index_info {
    int nConstraint;
    const sqlite3_index_constraint* aConstraint;
    int nOrderBy;
    const sqlite3_index_orderby* aOrderBy;
    sqlite3_index_constraint_usage* aConstraintUsage;
    int idxNum;
    char* idxStr;
    int needToFreeIdxStr;
    int orderByConsumed;
    double estimatedCost;
    sqlite3_int64 estimatedRows;
    int idxFlags;
    sqlite3_uint64 colUsed;
};

constexpr int SQLITE_ERROR = 1;
constexpr int SQLITE_CONSTRAINT = 19;
constexpr int SQLITE_OPEN_READWRITE = 0x00000002;
constexpr int SQLITE_OPEN_CREATE = 0x00000004;
constexpr int SQLITE_OPEN_MEMORY = 0x00000080;
constexpr int SQLITE_OPEN_NOMUTEX = 0x00008000;
constexpr unsigned char SQLITE_INDEX_CONSTRAINT_EQ = 2;
constexpr unsigned char SQLITE_INDEX_CONSTRAINT_GT = 4;
constexpr unsigned char SQLITE_INDEX_CONSTRAINT_LE = 8;
constexpr unsigned char SQLITE_INDEX_CONSTRAINT_LT = 16;
constexpr unsigned char SQLITE_INDEX_CONSTRAINT_GE = 32;

// The names of the second set, in the order they are bound (the values'
// types, texts, bytes and the text result are SqliteGuardApi.h's).
inline constexpr std::array<std::string_view, 16> SqliteVirtualTableEntryPointNames{
    "sqlite3_create_module_v2", "sqlite3_declare_vtab",         "sqlite3_create_collation_v2",
    "sqlite3_value_int64",      "sqlite3_value_double",         "sqlite3_result_null",
    "sqlite3_result_int64",     "sqlite3_result_double",        "sqlite3_result_blob",
    "sqlite3_mprintf",          "sqlite3_free",                 "sqlite3_exec",
    "sqlite3_bind_parameter_count", "sqlite3_bind_parameter_name", "sqlite3_vtab_collation",
    "sqlite3_open_v2",
};

// Wrappers with SQLite's signatures; each binds the set on first use.
int sqlite3_create_module_v2(sqlite3* db, const char* name, const sqlite3_module* module, void* clientData,
                             void (*destroy)(void*));
int sqlite3_declare_vtab(sqlite3* db, const char* sql);
int sqlite3_create_collation_v2(sqlite3* db, const char* name, int textRep, void* arg,
                                int (*compare)(void*, int, const void*, int, const void*), void (*destroy)(void*));
sqlite3_int64 sqlite3_value_int64(sqlite3_value* value);
double sqlite3_value_double(sqlite3_value* value);
void sqlite3_result_null(sqlite3_context* context);
void sqlite3_result_int64(sqlite3_context* context, sqlite3_int64 value);
void sqlite3_result_double(sqlite3_context* context, double value);
void sqlite3_result_blob(sqlite3_context* context, const void* data, int bytes, sqlite3_destructor_type destructor);
// A copy of text in SQLite's memory (for error messages SQLite frees).
char* SqliteStrDup(std::string_view text);
void sqlite3_free(void* memory);
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                 char** errmsg);
int sqlite3_bind_parameter_count(sqlite3_stmt* stmt);
const char* sqlite3_bind_parameter_name(sqlite3_stmt* stmt, int index);
int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs);
// The collation of constraint i of an xBestIndex call.
const char* sqlite3_vtab_collation(sqlite3_index_info* info, int constraint);

} // namespace korvo
