// Definition records of the system tables and the creation of one table.
#include "server/KorvoTables.h"

#include <array>

#include "db/ZeDbsServer.h"

namespace korvo {

namespace {

// Driver type by kind, index 0 unused.
constexpr std::array<TZeDbDataType, 17> kKindTypes{
    zdtNone,  zdtBoolean, zdtInteger, zdtInteger,  zdtInteger,  zdtInteger, zdtInteger, zdtInteger, zdtInt64,
    zdtInt64, zdtFloat,   zdtFloat,   zdtCurrency, zdtDateTime, zdtString,  zdtMemo,    zdtBinary,
};

} // namespace

TZeDbDataType FieldKindToDataType(uint8_t kind) noexcept {
    return kind < kKindTypes.size() ? kKindTypes[kind] : zdtNone;
}

void CreateSystemTable(IZeDb& connection, const std::string& tableName,
                       std::span<const TKorvoFieldDef> fields, std::span<const TKorvoIndexDef> indexes) {
    const ComPtr<IZeDbTableDef> def = connection.GetTableDef("");
    def->SetTableName(tableName);
    for (const TKorvoFieldDef& field : fields)
        def->AddField(MakeFieldDef(std::string(field.Name), FieldKindToDataType(field.Kind), field.Size,
                                   field.Required));
    for (const TKorvoIndexDef& index : indexes)
        def->AddIndex(MakeIndexDef(std::string(index.Fields), (index.Options & ioPrimary) != 0,
                                   (index.Options & ioUnique) != 0));
    def->ApplyChanges();
}

} // namespace korvo
