// The driver interface: the type table lookups, the value conversions and
// the metadata column lists.
#include "db/ZeDbs.h"

#include <algorithm>

#include "base/AutoUtils.h"

namespace korvo {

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
    case varArray | varByte:
        return zdtBinary;
    default:
        return zdtNone;
    }
}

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

} // namespace korvo
