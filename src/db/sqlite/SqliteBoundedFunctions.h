// SQL functions whose one call may take time out of all proportion to its
// arguments (a product of two lengths), put on a connection in place of
// SQLite's own: trim, ltrim and rtrim (with a set of characters), instr,
// replace, like (with and without ESCAPE) and glob. Each gives what SQLite's
// own gives for every argument, and while a statement meter runs on the
// thread (SqliteStatementMeters.h) it asks the meter now and then whether the
// statement must stop, and then fails with SQLite's "too big". Without a meter
// they run to their end, as SQLite's would.
//
// LIKE and GLOB written with these functions are not turned into index range
// searches (SQLite does that only for its own functions). As their matching
// recurses once for each wildcard, the connection's longest pattern becomes
// SqliteBoundedLikePatternLength bytes (SQLite's own "LIKE or GLOB pattern
// too complex" past it).
#pragma once

#include <cstdint>

#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

inline constexpr int32_t SqliteBoundedLikePatternLength = 4096;

// Registers the functions on the connection; a library without the entry
// points registers nothing and writes the error log.
void RegisterSqliteBoundedFunctions(sqlite3* db) noexcept;

} // namespace korvo
