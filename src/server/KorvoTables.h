// Definition records of the system tables and the routine that creates one
// table from them. Each table is a static array of column definitions and
// one of index definitions (CreateSysTables.h holds the 27 tables); a column
// carries a kind code (shared with the attribute types of the storage
// records) that FieldKindToDataType turns into a driver type, so that every
// back end spells the same schema in its own SQL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/ZeDbs.h"

namespace korvo {

// Column kinds.
constexpr uint8_t fkBoolean = 1;
constexpr uint8_t fkShortInt = 2; // signed 8-bit
constexpr uint8_t fkByte = 3;     // unsigned 8-bit
constexpr uint8_t fkSmallInt = 4; // signed 16-bit
constexpr uint8_t fkWord = 5;     // unsigned 16-bit
constexpr uint8_t fkInteger = 6;  // signed 32-bit
constexpr uint8_t fkCardinal = 7; // unsigned 32-bit
constexpr uint8_t fkInt64 = 8;
constexpr uint8_t fkUInt64 = 9;
constexpr uint8_t fkSingle = 10;
constexpr uint8_t fkDouble = 11;
constexpr uint8_t fkCurrency = 12;
constexpr uint8_t fkDateTime = 13;
constexpr uint8_t fkString = 14;
constexpr uint8_t fkMemo = 15;
constexpr uint8_t fkBytes = 16;

struct TKorvoFieldDef {
    std::string_view Name;
    uint8_t Kind = 0;
    // Characters of a String column; 0 for kinds without a length (a size
    // given to a Binary column is handed to the driver as it is).
    int32_t Size = 0;
    // NOT NULL.
    bool Required = false;
};

// Index option bits.
constexpr uint8_t ioPrimary = 1;
constexpr uint8_t ioUnique = 2;

// An index without a name (the driver names it): its columns joined by ";".
// The first index of every system table is primary and unique, the others
// plain.
struct TKorvoIndexDef {
    std::string_view Fields;
    uint8_t Options = 0;
};

// The driver type of a kind; zdtNone for an unknown kind.
TZeDbDataType FieldKindToDataType(uint8_t kind) noexcept;

// Creates the table through a new table definition of the connection: the
// columns and indexes in order, then ApplyChanges. Nothing is looked up
// first; the driver's error (a table that exists, a type it refuses)
// reaches the caller.
void CreateSystemTable(IZeDb& connection, const std::string& tableName,
                       std::span<const TKorvoFieldDef> fields, std::span<const TKorvoIndexDef> indexes);

} // namespace korvo
