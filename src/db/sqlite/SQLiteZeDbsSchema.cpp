// The schema side of the SQLite connection: table definitions, metadata,
// table existence and dropping. Not offered yet: metadata gives no cursor
// (the base then reports "Capability not supported") and the other three
// raise the same text.
#include "db/sqlite/SQLiteZeDbs.h"

namespace korvo {

namespace {

[[noreturn]] void NotSupported() {
    throw EZeDbException("Capability not supported");
}

} // namespace

ComPtr<TZeDbTableDef> TSQLiteZeDB::CreateTableDef() {
    NotSupported();
}

ComPtr<IZeDbCursor> TSQLiteZeDB::DoGetMetadata(TZeDbMetadataKind /*kind*/) {
    return nullptr;
}

bool TSQLiteZeDB::DoTableExists(const std::string& /*name*/) {
    NotSupported();
}

void TSQLiteZeDB::DoDropTable(const std::string& /*name*/) {
    NotSupported();
}

} // namespace korvo
