// The part of SQLite's published C interface that bounds what a client's
// statement may do on a connection: the connection's options, its limits, the
// progress handler, its transaction state and its last result code. Bound at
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
constexpr int SQLITE_TOOBIG = 18;
// sqlite3_limit: the largest string or blob, in bytes.
constexpr int SQLITE_LIMIT_LENGTH = 0;
// sqlite3_db_config: whether fts3_tokenizer with two arguments may register a
// tokenizer at an address its caller gives.
constexpr int SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER = 1004;

// Called every so many virtual-machine steps; non-zero interrupts the statement.
using SqliteProgressProc = int (*)(void*);

// The names of the set, in the order they are bound.
inline constexpr std::array<std::string_view, 5> SqliteGuardEntryPointNames{
    "sqlite3_db_config",      "sqlite3_limit",   "sqlite3_progress_handler",
    "sqlite3_get_autocommit", "sqlite3_errcode",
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

// Switches the two-argument form of fts3_tokenizer off on the connection: with
// it a statement could register a tokenizer at any address. A library that
// does not know the option keeps it; the client statements' authorizer
// refuses the function on every connection anyway.
void DisableSqliteTokenizerRegistration(sqlite3* db);

} // namespace korvo
