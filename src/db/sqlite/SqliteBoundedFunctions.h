// SQL functions whose one call may take time out of all proportion to its
// arguments (a product of two lengths), put on a connection in place of
// SQLite's own: trim, ltrim and rtrim (with a set of characters), instr and
// replace; and LIKE and GLOB beside SQLite's own, under the names of the
// REGEXP and MATCH operators (which call regexp and match with LIKE's and
// GLOB's arguments). Each gives what SQLite's own gives for every argument,
// and while a statement meter runs on the thread (SqliteStatementMeters.h) it
// asks the meter now and then whether the statement must stop, and then
// fails with SQLite's "too big". Without a meter they run to their end, as
// SQLite's would.
//
// SQLite's own LIKE and GLOB stay, so that a prefix search is an index range
// search; a client's statement gets the bounded ones through
// BoundSqlitePatternOperators, but where its pattern is a text constant that
// a run of wildcards may only end (a prefix, whose matching takes time in
// proportion to the pattern). As the bounded matching recurses once for each
// wildcard, its pattern is at most SqliteBoundedLikePatternLength bytes
// (SQLite's own "LIKE or GLOB pattern too complex" past it); SQLite's own keep
// the connection's limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

inline constexpr int32_t SqliteBoundedLikePatternLength = 4096;
// The functions the REGEXP and MATCH operators call: the bounded LIKE and GLOB.
inline constexpr std::string_view SqliteBoundedLikeName = "regexp";
inline constexpr std::string_view SqliteBoundedGlobName = "match";
// A client statement that uses REGEXP or MATCH itself (%s: the word).
inline constexpr const char* SqliteOperatorDeniedFormat =
    "Операция запрещена: оператор %s в запросах клиентов не используется";

// Registers the functions on the connection; a library without the entry
// points registers nothing and writes the error log.
void RegisterSqliteBoundedFunctions(sqlite3* db) noexcept;

// The statement with its LIKE and GLOB (operators and calls) turned into the
// bounded ones, but those whose pattern is a text constant that only a run
// of "%" (or "*") may end; raises SqliteOperatorDeniedFormat for a text that
// uses REGEXP or MATCH itself.
std::string BoundSqlitePatternOperators(std::string_view sql);

} // namespace korvo
