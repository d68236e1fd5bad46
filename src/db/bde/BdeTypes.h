// The type codes of the database objects that stand in for the platform's
// Paradox access (field, parameter, table and transaction kinds), and the
// one table that ties the Paradox field types to field types and to the
// column types the SQL side declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paradox/ParadoxFormat.h"

namespace korvo::bde {

// In the platform's order: mappings that name "every type from ftVariant on"
// rely on it.
enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
};

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
enum TTableType : uint8_t { ttDefault, ttParadox, ttDBase, ttASCII };
enum TTransIsolation : uint8_t { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

// Index options as a set of bits.
using TIndexOptions = uint8_t;
constexpr TIndexOptions ixPrimary = 0x01, ixUnique = 0x02, ixDescending = 0x04, ixCaseInsensitive = 0x08;

// Field definition attributes as a set of bits.
using TFieldAttributes = uint8_t;
constexpr TFieldAttributes faFixed = 0x01;

// Types whose values are bytes or long text read through blob streams.
bool IsBlobFieldType(TFieldType type) noexcept;

// The field type of a Paradox field type.
TFieldType FieldTypeOfPx(paradox::TPxFieldType type) noexcept;
// The Paradox field type a field type is created with; nothing for types a
// Paradox table cannot be created with.
std::optional<paradox::TPxFieldType> PxTypeOfFieldType(TFieldType type) noexcept;
// The declared column type of a Paradox field in SQL: "VARCHAR(<size>)" for
// Alpha, "BYTES(<size>)" for Bytes, a word for every other type ("INTEGER",
// "FLOAT", "DATE", "TEXT" for memos, "BLOB" ...).
std::string PxSqlDeclaredType(const paradox::TPxFieldDef& field);
// The field type and size of a declared column type; ftUnknown for a
// declaration that is none of ours (an expression has none).
TFieldType FieldTypeOfDeclaredType(std::string_view declared, int& size) noexcept;

} // namespace korvo::bde
