// The list of attribute field types and its lookups. The list is one table in
// registration order; every lookup walks it and takes the first match.
#include "db/SemDataTypes.h"

#include <algorithm>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

// The list of field kinds is taken by value and moved in. The flags stand before the variant kind,
// an order the braced rows of the type table rely on.
TSemFieldType::TSemFieldType(std::string_view name, std::string_view caption, TZeDbDataType zeDbType,
                             std::vector<TVclFieldType> vclFieldTypes, uint8_t flags, TVarType varType)
    : Name(name), Flags(flags), Caption(caption), ZeDbType(zeDbType), VarType(varType),
      VclFieldTypes(std::move(vclFieldTypes)) {}

TVclFieldType TSemFieldType::GetVclFieldType() const {
    return VclFieldTypes.empty() ? VclFieldType_Unknown : VclFieldTypes.front();
}

// Built on the first call and const from then on, so pointers to its elements stay valid. The
// order of the rows decides the lookups. The flags are sums of the SemFieldFlag_* bits: 29 = 1 + 4
// + 8 + 16 is common, indexable, editable as text and displayable; 31 adds the size bit 2; 51 = 1
// + 2 + 16 + 32 is a text BLOB that can be shown; 67 = 1 + 2 + 64 is a binary BLOB.
std::span<const TSemFieldType> SemFieldTypes() {
    constexpr TVarType varByteArray = varArray | varByte;
    // clang-format off
    static const std::vector<TSemFieldType> types{
        {"Boolean", "Логическое", zdtBoolean, {VclFieldType_Boolean}, 29, varBoolean},
        {"Integer", "Целое число", zdtInteger,
         {VclFieldType_Integer, VclFieldType_Smallint, VclFieldType_Word, VclFieldType_AutoInc}, 29, varInteger},
        {"Int64", "Целое число (64 бита)", zdtInt64, {VclFieldType_Largeint}, 29, varInt64},
        {"Float", "Вещественное число", zdtFloat,
         {VclFieldType_Float, VclFieldType_BCD, VclFieldType_FMTBcd}, 29, varDouble},
        {"Currency", "Денежная единица", zdtCurrency, {VclFieldType_Currency}, 29, varCurrency},
        {"DateTime", "Дата/время", zdtDateTime, {VclFieldType_DateTime}, 29, varDate},
        {"Date", "Дата", zdtDate, {VclFieldType_Date}, 29, varDate},
        {"Time", "Время", zdtTime,
         {VclFieldType_Time, VclFieldType_TimeStamp, VclFieldType_OraTimeStamp}, 29, varDate},
        {"String", "Строка", zdtString,
         {VclFieldType_String, VclFieldType_FixedChar, VclFieldType_WideString, VclFieldType_Guid,
          VclFieldType_FixedWideChar}, 31, varString},
        {"Memo", "Текст", zdtMemo, {VclFieldType_Memo, VclFieldType_OraClob, VclFieldType_WideMemo}, 51, varString},
        {"RtfMemo", "Форматированный текст (RTF)", zdtMemo, {VclFieldType_FmtMemo}, 51, varString},
        {"FileName", "Имя файла", zdtString, {VclFieldType_String}, 31, varString},
        {"FolderName", "Имя папки", zdtString, {VclFieldType_String}, 31, varString},
        {"Url", "Внешний рессурс (URL)", zdtString, {VclFieldType_String}, 31, varString},
        {"Picture", "Рисунок (BLOB)", zdtPicture, {VclFieldType_Graphic}, 67, varString},
        {"OleDocument", "Документ OLE (BLOB)", zdtOleDocument,
         {VclFieldType_ParadoxOle, VclFieldType_DBaseOle, VclFieldType_OraBlob, VclFieldType_TypedBinary,
          VclFieldType_Bytes, VclFieldType_VarBytes, VclFieldType_Blob}, 67, varByteArray},
        {"FileContent", "Содержимое файла (BLOB)", zdtBinary, {VclFieldType_Blob}, 66, varByteArray},
        {"MapObjectGlobalId", "Ссылка на пространственный объект", zdtString, {VclFieldType_String}, 22,
         varString},
        {"Binary", "Блок данных (BLOB)", zdtBinary, {VclFieldType_Blob}, 66, varByteArray},
    };
    // clang-format on
    return types;
}

namespace {

// The pointer leads to the element in the static list, not into the local span, so it outlives the
// call. nullptr means no match.
template <class Match> const TSemFieldType* FindFirst(Match match) {
    const auto types = SemFieldTypes();
    const auto it = std::find_if(types.begin(), types.end(), match);
    return it == types.end() ? nullptr : &*it;
}

// Never returns, so after a call under "if (!found)" the callers may use the pointer.
[[noreturn]] void NoType(std::string_view format, FormatArg arg) {
    throw EZeDbException(Format(format, {arg}));
}

} // namespace

const TSemFieldType* TSemFieldType::FindByZeDbType(TZeDbDataType type) {
    // Without this, zdtBinary would find FileContent, the first row of that type. The type
    // returned therefore has zdtOleDocument as its ZeDbType. Where several rows share a type the
    // first wins: zdtString gives String, never FileName or Url.
    const TZeDbDataType wanted = type == zdtBinary ? zdtOleDocument : type;
    const TSemFieldType* found = FindFirst([wanted](const TSemFieldType& t) { return t.ZeDbType == wanted; });
    if (!found) NoType("Невозможно определить тип поля по ZeDbDataType=%d.", int32_t(type));
    return found;
}

const TSemFieldType* TSemFieldType::FindByName(std::string_view name) {
    const TSemFieldType* found =
        FindFirst([name](const TSemFieldType& t) { return AnsiSameText(t.Name, name); });
    // The empty name matches no type and raises as well.
    if (!found) NoType("Невозможно определить тип поля по имени=%s.", name);
    return found;
}

const TSemFieldType* TSemFieldType::FindByVarType(TVarType varType) {
    // Variant kinds and the names of the types they give ("" for none).
    static constexpr std::pair<TVarType, std::string_view> kinds[] = {
        {varEmpty, ""},
        {varNull, ""},
        {varSmallint, "Integer"},
        {varInteger, "Integer"},
        {varShortInt, "Integer"},
        {varByte, "Integer"},
        {varWord, "Integer"},
        {varLongWord, "Integer"},
        {varSingle, "Float"},
        {varDouble, "Float"},
        {varCurrency, "Currency"},
        {varDate, "DateTime"},
        {varOleStr, "String"},
        {varString, "String"},
        {varBoolean, "Boolean"},
        {varInt64, "Int64"},
        {varArray | varByte, "Binary"},
    };
    // The whole kind must be equal, flag bits included: an array of bytes is found, an array of
    // anything else is not and raises.
    const auto it = std::find_if(std::begin(kinds), std::end(kinds),
                                 [varType](const auto& kind) { return kind.first == varType; });
    if (it == std::end(kinds))
        NoType("Невоможно определить тип поля по типу значения [%d].", int32_t(varType));
    // The empty name has to be turned into nullptr here, since FindByName would raise for it.
    return it->second.empty() ? nullptr : FindByName(it->second);
}

// Looks through the whole list of each type, not just its preferred kind. VclFieldType_Blob is
// listed by three types and gives OleDocument, the first of them.
const TSemFieldType* TSemFieldType::FindByVclType(TVclFieldType kind) {
    return FindFirst([kind](const TSemFieldType& t) {
        return std::find(t.VclFieldTypes.begin(), t.VclFieldTypes.end(), kind) != t.VclFieldTypes.end();
    });
}

const TSemFieldType* TSemFieldType::FindByVclFieldType(int32_t number) {
    // Checked before the cast because the enum is one byte wide: 257 would otherwise become 1,
    // VclFieldType_String. The number 0 is in range, but no type lists it, so it raises too.
    const bool inRange = number >= 0 && number <= VclFieldType_OraInterval;
    const TSemFieldType* found = inRange ? FindByVclType(static_cast<TVclFieldType>(number)) : nullptr;
    if (!found) NoType("Невозможно определить тип поля по VclFieldType=%d.", number);
    return found;
}

// The objects belong to the static type list, so the string list must not free them. The pointers
// are followed without a test and must not be nullptr.
void AddTypesToStrings(TStringList& lines, std::span<const TSemFieldType* const> types) {
    // The list carries the pointer only; nothing changes a type through it.
    for (const TSemFieldType* type : types)
        lines.AddObject(type->Caption, const_cast<TSemFieldType*>(type));
}

// Appends to the lines already there, in the order of the names below. Each name must exist in the
// type table, or FindByName raises.
void FillTypeList(TStringList& lines) {
    static constexpr std::string_view names[] = {"Boolean",  "Integer",  "Int64",   "Float",
                                                 "Currency", "DateTime", "Date",    "Time",
                                                 "String",   "Memo",     "Picture", "OleDocument"};
    TSemFieldTypeDynArray types;
    for (std::string_view name : names)
        AddSemFieldType(TSemFieldType::FindByName(name), types);
    AddTypesToStrings(lines, types);
}

// Appends without looking for duplicates or nullptr.
void AddSemFieldType(const TSemFieldType* type, TSemFieldTypeDynArray& types) {
    types.push_back(type);
}

} // namespace korvo
