// The part of SQLite's published C interface that bounds what a client's
// statement may do on a connection: the connection's options, its limits, the
// progress handler, its transaction state and its last result code, and what
// the connection's own bounded SQL functions need (their registration, their
// arguments and results). Bound at
// run time through the process's SQLite loader as a further set of entry
// points (the driver's set stays as it is), on first use; a library that
// lacks one of them raises "Функция <name> не была загружена" then, and only
// for the callers of this set.
#pragma once

#include <array>
#include <string_view>

#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

// Result codes.
constexpr int SQLITE_INTERRUPT = 9;
constexpr int SQLITE_FULL = 13;
constexpr int SQLITE_TOOBIG = 18;
// sqlite3_limit: the largest string or blob, in bytes; the longest pattern of
// LIKE and GLOB.
constexpr int SQLITE_LIMIT_LENGTH = 0;
constexpr int SQLITE_LIMIT_LIKE_PATTERN_LENGTH = 8;
// sqlite3_value_type.
constexpr int SQLITE_INTEGER = 1;
constexpr int SQLITE_FLOAT = 2;
constexpr int SQLITE_TEXT = 3;
constexpr int SQLITE_BLOB = 4;
// sqlite3_create_function_v2: the text encoding and the flags of a function.
constexpr int SQLITE_UTF8 = 1;
constexpr int SQLITE_DETERMINISTIC = 0x000000800;
constexpr int SQLITE_INNOCUOUS = 0x000200000;
// sqlite3_db_config: whether fts3_tokenizer with two arguments may register a
// tokenizer at an address its caller gives.
constexpr int SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER = 1004;

// Called every so many virtual-machine steps; non-zero interrupts the statement.
using SqliteProgressProc = int (*)(void*);

// A function's call and its arguments, opaque.
struct sqlite3_context;
struct sqlite3_value;
using SqliteFunctionProc = void (*)(sqlite3_context*, int, sqlite3_value**);

// The names of the set, in the order they are bound.
inline constexpr std::array<std::string_view, 17> SqliteGuardEntryPointNames{
    "sqlite3_db_config",
    "sqlite3_limit",
    "sqlite3_progress_handler",
    "sqlite3_get_autocommit",
    "sqlite3_errcode",
    "sqlite3_create_function_v2",
    "sqlite3_value_type",
    "sqlite3_value_text",
    "sqlite3_value_blob",
    "sqlite3_value_bytes",
    "sqlite3_user_data",
    "sqlite3_context_db_handle",
    "sqlite3_result_int",
    "sqlite3_result_text",
    "sqlite3_result_error",
    "sqlite3_result_error_toobig",
    "sqlite3_result_value",
};

// sqlite3_db_config for the options that take an on/off value and report the
// value they hold afterwards (result may be null).
int SqliteDbConfigFlag(sqlite3* db, int option, int value, int* result);
// The limit's value before the call; a negative value only reads it.
int sqlite3_limit(sqlite3* db, int id, int value);
// A null handler removes the connection's handler.
void sqlite3_progress_handler(sqlite3* db, int steps, SqliteProgressProc handler, void* data);
// Non-zero when no transaction is open on the connection.
int sqlite3_get_autocommit(sqlite3* db);
int sqlite3_errcode(sqlite3* db);

// Registers a scalar function (flags: the text encoding and the function's
// flags), replacing SQLite's own of that name and argument count.
int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int flags, void* data,
                               SqliteFunctionProc function);
int sqlite3_value_type(sqlite3_value* value);
// The value as UTF-8 text (converted in place); null for a Null value.
const unsigned char* sqlite3_value_text(sqlite3_value* value);
const void* sqlite3_value_blob(sqlite3_value* value);
// The bytes of the value in its current form (text after sqlite3_value_text).
int sqlite3_value_bytes(sqlite3_value* value);
void* sqlite3_user_data(sqlite3_context* context);
sqlite3* sqlite3_context_db_handle(sqlite3_context* context);
void sqlite3_result_int(sqlite3_context* context, int value);
// bytes of text; destructor: SqliteTransient() (SQLite copies them).
void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                         sqlite3_destructor_type destructor);
void sqlite3_result_error(sqlite3_context* context, const char* message, int bytes);
void sqlite3_result_error_toobig(sqlite3_context* context);
// The result is a copy of value, its type kept.
void sqlite3_result_value(sqlite3_context* context, sqlite3_value* value);

// Switches the two-argument form of fts3_tokenizer off on the connection: with
// it a statement could register a tokenizer at any address. A library that
// does not know the option keeps it; the client statements' authorizer
// refuses the function on every connection anyway.
void DisableSqliteTokenizerRegistration(sqlite3* db);

} // namespace korvo
