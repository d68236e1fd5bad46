// The driver interface: the type table lookups, the value conversions, the
// metadata column lists and the name, date and list helpers.
#include "db/ZeDbs.h"

#include <algorithm>

#include "base/AutoUtils.h"
#include "base/XStrUtils.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

// Looks up data types, converts Variants to them, supplies fixed column lists for metadata, and
// finds names and dates that a back end accepts. Type lookups search the table ZeDbDataTypeInfos
// and throw for a type it lacks. The name helpers try candidates in a loop, shortening the base
// name but keeping the tail that makes it unique. Lengths are counted in whole UTF-8 characters
// unless a limit says otherwise, so a cut does not split a character.
const TZeDbDataTypeInfo& FindDataTypeInfo(TZeDbDataType type) {
    const auto found = std::find_if(ZeDbDataTypeInfos.begin(), ZeDbDataTypeInfos.end(),
                                    [type](const TZeDbDataTypeInfo& info) { return info.DataType == type; });
    if (found == ZeDbDataTypeInfos.end())
        throw EZeDbException(
            "Ошибка получения описания типа данных: недопустимая комбинация типа и подтипа.");
    return *found;
}

std::string DataTypeCaption(TZeDbDataType type) {
    return std::string(FindDataTypeInfo(type).Caption);
}

// Maps the storage type of a Variant to a column type. Integers up to 32 bits share zdtInteger
// while varInt64 has its own type; Null and other unlisted types give zdtNone, which callers must
// be ready for.
TZeDbDataType DataTypeOfVarType(TVarType varType) {
    switch (varType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        return zdtInteger;
    case varSingle:
    case varDouble:
        return zdtFloat;
    case varCurrency:
        return zdtCurrency;
    case varDate:
        return zdtDateTime;
    case varOleStr:
    case varStrArg:
    case varString:
        return zdtString;
    case varBoolean:
        return zdtBoolean;
    case varInt64:
        return zdtInt64;
    // The array flag combined with the element type: only arrays of bytes count as binary, arrays
    // of other elements fall to zdtNone.
    case varArray | varByte:
        return zdtBinary;
    default:
        return zdtNone;
    }
}

void AddDataType(TZeDbDataType type, TZeDbDataTypeDynArray& types) {
    types.push_back(type);
}

bool DataTypeIn(TZeDbDataType type, std::span<const TZeDbDataType> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Chooses the target by the type's category, so types of one category convert alike. Null comes
// back unchanged for every type, and a category not listed returns the value as it is.
Variant ConvertToDataType(const Variant& source, TZeDbDataType type) {
    const Variant& value = source.Deref();
    if (value.IsNull()) return value;
    switch (DataTypeCategory(type)) {
    case zdtBoolean:
        return value.ChangeType(varBoolean);
    case zdtInteger:
        return value.ChangeType(varInteger);
    case zdtFloat:
        return value.ChangeType(varDouble);
    case zdtCurrency:
        return value.ChangeType(varCurrency);
    case zdtDateTime:
        return value.ChangeType(varDate);
    case zdtString:
    case zdtMemo:
        return value.ChangeType(varOleStr);
    case zdtInt64:
        return value.ChangeType(varInt64);
    case zdtBinary:
        // Binary data is checked, not converted: text is refused here instead of being stored as
        // its bytes.
        if (!VarIsByteArray(value)) throw EZeDbException("Значение не может быть преобразовано к типу BLOB.");
        return value;
    default:
        return value;
    }
}

namespace {

TZeDbFieldDef Column(std::string name, TZeDbDataType type, bool required = false) {
    return TZeDbFieldDef{std::move(name), type, -1, required};
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The other column lists below work the same way.
const TZeDbFieldDefs& RelationsFieldDefs() {
    static const TZeDbFieldDefs fields{
        Column("NAME", zdtString, true),
        Column("SYSTEM", zdtBoolean),
        Column("OBJTYPE", zdtInteger),
    };
    return fields;
}

const TZeDbFieldDefs& LiteralInfoFieldDefs() {
    static const TZeDbFieldDefs fields{
        Column("LITERALTYPE", zdtInteger, true),   Column("MAXNAMELEN", zdtInteger),
        Column("CASESENSITIVE", zdtBoolean),       Column("CORRECTCHARS", zdtString),
        Column("CORRECTSTARTCHARS", zdtString),    Column("INVALIDCHARS", zdtString),
        Column("INVALIDSTARTINGCHARS", zdtString),
    };
    return fields;
}

const TZeDbFieldDefs& ReservedWordsFieldDefs() {
    static const TZeDbFieldDefs fields{
        Column("RESERVEDWORD", zdtString, true),
    };
    return fields;
}

const TZeDbFieldDefs& DataTypesInfoFieldDefs() {
    static const TZeDbFieldDefs fields{
        Column("ZEDBTYPE", zdtInteger, true), Column("TYPENAME", zdtString, true), Column("SIZE", zdtInteger),
        Column("MINSCALE", zdtInteger),       Column("MAXSCALE", zdtInteger),
    };
    return fields;
}

// ---- helpers

namespace {

// The first count characters of UTF-8 text.
std::string_view Utf8Prefix(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t i = 0; i < count && pos < text.size(); ++i)
        NextCodePoint(text, pos);
    return text.substr(0, pos);
}

// The text without its last character.
std::string_view DropLastChar(std::string_view text) {
    size_t pos = text.size();
    // Skips continuation bytes (10xxxxxx) back to the lead byte, which the next line drops too.
    // For "aЖ", bytes 61 D0 96, pos goes from 3 to 2 and the result is "a".
    while (pos > 0 && (static_cast<uint8_t>(text[pos - 1]) & 0xC0) == 0x80)
        --pos;
    return text.substr(0, pos > 0 ? pos - 1 : 0);
}

// The longest table name of the back end, from the "LiteralInfo" row of table names.
int32_t MaxTableNameLength(IZeDb& connection) {
    constexpr int32_t defaultLength = 24;
    const ComPtr<IZeDbCursor> info = connection.GetMetadata(zmkLiteralInfo);
    for (; !info->Eof(); info->Next()) {
        // The fallback -1 keeps a row without a literal type from being taken for type 0. The
        // first matching row decides; without one the default of 24 holds.
        if (info->GetAsInteger("LITERALTYPE", -1) == 0)
            return info->GetAsInteger("MAXNAMELEN", defaultLength);
    }
    return defaultLength;
}

} // namespace

// Replaces the first item that equals oldItem regardless of case: "A;b;C" with B replaced by X
// gives "A;X;C". Without a match the list comes back untouched, not split and joined again.
std::string ReplaceListItem(std::string_view oldItem, std::string_view newItem, std::string_view list) {
    std::vector<std::string> items = SplitAtChar(list, ';');
    const auto found = std::find_if(items.begin(), items.end(), [oldItem](const std::string& item) {
        return AnsiSameText(item, oldItem);
    });
    if (found == items.end()) return std::string(list);
    *found = newItem;
    return JoinStrArray(items, ";");
}

// Tries name, tail and a hexadecimal counter until no such table exists. The counter is there from
// the first try, so the bare name is never returned. The table is not created here, so the name is
// free only as of the check.
std::string MakeUniqueTableName(IZeDb* connection, std::string_view name, std::string_view tail) {
    KORVO_ASSERT_MSG(connection != nullptr, "Object not initialized");
    const std::string prefix = StringReplaceAll(name, ".", "_");
    const int32_t maxLength = MaxTableNameLength(*connection);
    for (uint32_t counter = 0;; ++counter) {
        const std::string ending = std::string(tail) + IntToHex(counter, 0);
        std::string_view head = prefix;
        // With a limit of 10, "dbo.Orders" and tail "_" first make "dbo_Orders_0", 12 characters;
        // the ending takes 2, leaving room for 8, so the candidate is "dbo_Orde_0". A limit of 0
        // or less means no cut.
        if (maxLength > 0 && Utf8Length(prefix) + Utf8Length(ending) > size_t(maxLength)) {
            // Signed arithmetic with a floor of 0; an unsigned difference would wrap to a huge
            // count when the ending is longer than the limit.
            const size_t room = std::max<int64_t>(0, int64_t(maxLength) - int64_t(Utf8Length(ending)));
            head = Utf8Prefix(prefix, room);
        }
        std::string candidate = std::string(head) + ending;
        if (!connection->TableExists(candidate)) return candidate;
    }
}

// The unit decides what is counted: "Жa" is 2 characters, 3 UTF-8 bytes and 4 bytes as wide
// characters, so a limit of 3 admits it in the first two units but not the third. A limit of 0 or
// less admits any text.
bool FitsLimit(std::string_view text, const TZeDbNameLimit& limit) {
    if (limit.MaxLength <= 0) return true;
    const auto maxLength = size_t(limit.MaxLength);
    switch (limit.Unit) {
    case zluChars:
        return Utf8Length(text) <= maxLength;
    case zluUtf8Bytes:
        return text.size() <= maxLength;
    case zluWideChars:
        return 2 * Utf8Length(text) <= maxLength;
    default:
        return true;
    }
}

// Shortens name from its end and keeps tail whole: "Orders" with tail "12" and a limit of 5
// characters gives "Ord12". Returns an empty string when even one character of name plus the tail
// is too long.
std::string FitNameToLimit(std::string_view name, std::string_view tail, const TZeDbNameLimit& limit) {
    std::string result = std::string(name) + std::string(tail);
    while (!FitsLimit(result, limit)) {
        name = DropLastChar(name);
        if (name.empty()) return {};
        result = std::string(name) + std::string(tail);
    }
    return result;
}

std::string MakeUniqueName(const TZeDbNameLimit& limit, std::string_view name,
                           const TStringDynArray& namesInUse) {
    std::string result = FitNameToLimit(name, {}, limit);
    // Each try starts from the full name, so a longer counter just cuts more: with "Orders" in use
    // and a limit of 6 characters the next try is "Order1". An empty result means nothing fits and
    // ends the loop.
    for (int64_t counter = 1; !result.empty() && TextInArray(result, namesInUse); ++counter)
        result = FitNameToLimit(name, IntToStr(counter), limit);
    return result;
}

// Returns true when date was rewritten. Two zero bounds mean the back end states no range, and a
// date within the bounds, both included, is left alone.
bool FixDateToRange(const TZeDbLimits& limits, TDateTime& date) {
    if (limits.MinDate == 0 && limits.MaxDate == 0) return false;
    if (date >= limits.MinDate && date <= limits.MaxDate) return false;
    const int century = DecodeDate(Now()).Year / 100 * 100;
    DateParts parts;
    TimeParts time;
    DecodeDateTime(date, parts, time);
    // Two-digit years are read around 50: in the 2000s, 19 becomes 2019 and 75 becomes 1975.
    // Longer years keep their last two digits in the current century, so 1024 becomes 2024.
    if (parts.Year < 50)
        parts.Year += century;
    else if (parts.Year < 100)
        parts.Year += century - 100;
    else
        parts.Year = century + parts.Year % 100;
    // Month, day and time of day are carried over; only the year changes.
    date = EncodeDateTime(parts.Year, parts.Month, parts.Day, time.Hour, time.Minute, time.Second,
                          time.Millisecond);
    return true;
}

} // namespace korvo
