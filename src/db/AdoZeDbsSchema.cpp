// The ADO driver base, schema side: tables and provider types from the
// schema rowsets, the four metadata kinds, reading a table definition from
// the columns and indexes rowsets, and the CREATE TABLE and CREATE INDEX
// texts of a definition.
#include <algorithm>
#include <limits>

#include "db/AdoZeDbs.h"
#include "db/ZeDbStdImpl.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

using namespace ado;

namespace {

// The reserved words every ADO back end lists (END and EXEC stand twice).
// clang-format off
constexpr std::string_view AdoReservedWords[] = {
    "ABSOLUTE", "ESCAPE", "OUTPUT", "ACTION", "EXCEPT", "OVERLAPS", "ADD", "EXCEPTION", "PARTIAL", "ALL",
    "EXEC", "POSITION", "ALLOCATE", "EXECUTE", "PRECISION", "ALTER", "EXISTS", "PREPARE", "AND", "EXTERNAL",
    "PRESERVE", "ANY", "EXTRACT", "PRIMARY", "ARE", "FALSE", "PRIOR", "AS", "FETCH", "PRIVILEGES", "ASC",
    "FIRST", "PROCEDURE", "ASSERTION", "FLOAT", "PUBLIC", "AT", "FOR", "READ", "AUTHORIZATION", "FOREIGN",
    "REAL", "AVG", "FOUND", "REFERENCES", "BEGIN", "FROM", "RELATIVE", "BETWEEN", "FULL", "RESTRICT", "BIT",
    "GET", "REVOKE", "BIT_LENGTH", "GLOBAL", "RIGHT", "BOTH", "GO", "ROLLBACK", "BY", "GOTO", "ROWS",
    "CASCADE", "GRANT", "SCHEMA", "CASCADED", "GROUP", "SCROLL", "CASE", "HAVING", "SECOND", "CAST", "HOUR",
    "SECTION", "CATALOG", "IDENTITY", "SELECT", "CHAR", "IMMEDIATE", "SESSION", "CHAR_LENGTH", "IN",
    "SESSION_USER", "CHARACTER", "INDICATOR", "SET", "CHARACTER_LENGTH", "INITIALLY", "SIZE", "CHECK",
    "INNER", "SMALLINT", "CLOSE", "INPUT", "SOME", "COALESCE", "INSENSITIVE", "SQL", "COLLATE", "INSERT",
    "SQLCODE", "COLLATION", "INT", "SQLERROR", "COLUMN", "INTEGER", "SQLSTATE", "COMMIT", "INTERSECT",
    "SUBSTRING", "CONNECT", "INTERVAL", "SUM", "CONNECTION", "INTO", "SYSTEM_USER", "CONSTRAINT", "IS",
    "TABLE", "CONSTRAINTS", "ISOLATION", "TEMPORARY", "CONTINUE", "JOIN", "THEN", "CONVERT", "KEY", "TIME",
    "CORRESPONDING", "LANGUAGE", "TIMESTAMP", "COUNT", "LAST", "TIMEZONE_HOUR", "CREATE", "LEADING",
    "TIMEZONE_MINUTE", "CROSS", "LEFT", "TO", "CURRENT", "LEVEL", "TRAILING", "CURRENT_DATE", "LIKE",
    "TRANSACTION", "CURRENT_TIME", "LOCAL", "TRANSLATE", "CURRENT_TIMESTAMP", "LOWER", "TRANSLATION",
    "CURRENT_USER", "MATCH", "TRIGGER", "CURSOR", "MAX", "TRIM", "DATE", "MIN", "TRUE", "DAY", "MINUTE",
    "UNION", "DEALLOCATE", "MODULE", "UNIQUE", "DEC", "MONTH", "UNKNOWN", "DECIMAL", "NAMES", "UPDATE",
    "DECLARE", "NATIONAL", "UPPER", "DEFAULT", "NATURAL", "USAGE", "DEFERRABLE", "NCHAR", "USER", "DEFERRED",
    "NEXT", "USING", "DELETE", "NO", "VALUE", "DESC", "NOT", "VALUES", "DESCRIBE", "NULL", "VARCHAR",
    "DESCRIPTOR", "NULLIF", "VARYING", "DIAGNOSTICS", "NUMERIC", "VIEW", "DISCONNECT", "OCTET_LENGTH", "WHEN",
    "DISTINCT", "OF", "WHENEVER", "DISTINCTROW", "ON", "WHERE", "DOMAIN", "ONLY", "WITH", "DOUBLE", "OPEN",
    "WORK", "DROP", "OPTION", "WRITE", "ELSE", "OR", "YEAR", "END", "ORDER", "ZONE", "END", "EXEC", "OUTER",
};
// clang-format on

// The OLE DB literal numbers of table, column and index names, in the order
// of their LITERALTYPE (0, 1, 2).
constexpr int32_t AdoNameLiterals[] = {17, 6, 11};

// Values of a schema rowset's current row.
const Variant& AdoValue(const TAdoRecordset& rows, std::string_view name) {
    return rows.Field(name).Value();
}

std::string AdoTextOr(const TAdoRecordset& rows, std::string_view name, std::string_view fallback = {}) {
    const Variant& value = AdoValue(rows, name);
    return value.IsEmptyOrNull() ? std::string(fallback) : value.AsString();
}

int64_t AdoNumberOr(const TAdoRecordset& rows, std::string_view name, int64_t fallback) {
    const Variant& value = AdoValue(rows, name);
    return value.IsEmptyOrNull() ? fallback : value.AsInt64();
}

int32_t AdoIntegerOr(const TAdoRecordset& rows, std::string_view name, int32_t fallback) {
    return static_cast<int32_t>(std::clamp<int64_t>(AdoNumberOr(rows, name, fallback),
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool AdoFlag(const TAdoRecordset& rows, std::string_view name) {
    const Variant& value = AdoValue(rows, name);
    return !value.IsEmptyOrNull() && value.AsBoolean();
}

// Ordinal positions sort ascending; an unknown one (-1) after all others.
int64_t AdoPositionKey(int32_t position) {
    return position < 0 ? std::numeric_limits<int64_t>::max() : position;
}

// The order in which to take items of the given positions.
std::vector<size_t> AdoPositionOrder(const std::vector<int32_t>& positions) {
    std::vector<size_t> order(positions.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return AdoPositionKey(positions[a]) < AdoPositionKey(positions[b]);
    });
    return order;
}

} // namespace

// ---- schema queries of the connection

bool TAdoDb::FindProviderType(const std::string& typeName, int32_t& adoType, int64_t& columnSize,
                              int32_t& minScale, int32_t& maxScale, bool& isLong) {
    for (const std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaProviderTypes);
         !rows->Eof(); rows->MoveNext()) {
        if (!AnsiSameText(AdoTextOr(*rows, "TYPE_NAME"), typeName)) continue;
        adoType = AdoIntegerOr(*rows, "DATA_TYPE", 0);
        columnSize = AdoNumberOr(*rows, "COLUMN_SIZE", 0);
        minScale = AdoIntegerOr(*rows, "MINIMUM_SCALE", 0);
        maxScale = AdoIntegerOr(*rows, "MAXIMUM_SCALE", 0);
        isLong = AdoFlag(*rows, "IS_LONG");
        return true;
    }
    return false;
}

bool TAdoDb::DoTableExists(const std::string& name) {
    std::string table;
    const Variant schema = SplitSchemaName(name, table);
    const Variant restrictions[] = {Variant(), schema, Variant(table), Variant()};
    return !connection_->OpenSchema(adSchemaTables, restrictions)->Eof();
}

ComPtr<IZeDbCursor> TAdoDb::DoGetMetadata(TZeDbMetadataKind kind) {
    switch (kind) {
    case zmkRelations:
        return TablesMetadata();
    case zmkLiteralInfo:
        return LiteralsMetadata();
    case zmkReservedWords:
        return ReservedWordsMetadata();
    case zmkDataTypesInfo:
        return DataTypesMetadata();
    default:
        return nullptr;
    }
}

ComPtr<IZeDbCursor> TAdoDb::TablesMetadata() {
    // TABLE_TYPE (without case) -> SYSTEM, OBJTYPE; any other type gives Nulls.
    struct TableKind {
        const char* Type;
        bool System;
        int32_t ObjType;
    };
    static constexpr TableKind kinds[] = {
        {"TABLE", false, 0}, {"SYSTEM TABLE", true, 0}, {"VIEW", false, 1}, {"SYSTEM VIEW", true, 1}};
    ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 100, RelationsFieldDefs()));
    const Variant restrictions[] = {Variant(), GetDefaultSchema(), Variant(), Variant()};
    for (const std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaTables, restrictions);
         !rows->Eof(); rows->MoveNext()) {
        const std::string type = AdoTextOr(*rows, "TABLE_TYPE");
        const Variant name(AdoTextOr(*rows, "TABLE_NAME"));
        const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                        [&](const TableKind& k) { return AnsiSameText(k.Type, type); });
        if (found == std::end(kinds))
            cursor->AddRow(TVariantDynArray{name, Variant::Null(), Variant::Null()});
        else
            cursor->AddRow(TVariantDynArray{name, Variant(found->System), Variant(found->ObjType)});
    }
    return cursor;
}

ComPtr<IZeDbCursor> TAdoDb::LiteralsMetadata() {
    ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 3, LiteralInfoFieldDefs()));
    for (const std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaDBInfoLiterals);
         !rows->Eof(); rows->MoveNext()) {
        const int32_t literal = AdoIntegerOr(*rows, "LITERAL", -1);
        const auto found = std::find(std::begin(AdoNameLiterals), std::end(AdoNameLiterals), literal);
        if (found == std::end(AdoNameLiterals)) continue;
        const auto literalType = static_cast<int32_t>(found - std::begin(AdoNameLiterals));
        cursor->AddRow(TVariantDynArray{Variant(literalType), AdoValue(*rows, "MAXLEN"), Variant::Null(),
                                        Variant::Null(), Variant::Null(), AdoValue(*rows, "INVALID_CHARS"),
                                        AdoValue(*rows, "INVALID_STARTING_CHARS")});
    }
    return cursor;
}

ComPtr<IZeDbCursor> TAdoDb::ReservedWordsMetadata() {
    std::vector<std::string> words(std::begin(AdoReservedWords), std::end(AdoReservedWords));
    for (const std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaDBInfoKeywords);
         !rows->Eof(); rows->MoveNext()) {
        const std::string word = AdoTextOr(*rows, "KEYWORD");
        if (!word.empty()) words.push_back(word);
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    words.erase(std::unique(words.begin(), words.end(),
                            [](const std::string& a, const std::string& b) { return AnsiSameText(a, b); }),
                words.end());
    ComPtr<TInMemoryCursor> cursor(
        new TInMemoryCursor(this, static_cast<int32_t>(words.size()), ReservedWordsFieldDefs()));
    for (const std::string& word : words)
        cursor->AddRow(TVariantDynArray{Variant(word)});
    return cursor;
}

ComPtr<IZeDbCursor> TAdoDb::DataTypesMetadata() {
    ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 16, DataTypesInfoFieldDefs()));
    for (const std::shared_ptr<TAdoRecordset> rows = connection_->OpenSchema(adSchemaProviderTypes);
         !rows->Eof(); rows->MoveNext()) {
        const std::string typeName = AdoTextOr(*rows, "TYPE_NAME");
        const TZeDbDataType type =
            MapProviderType(typeName, AdoIntegerOr(*rows, "DATA_TYPE", 0), AdoFlag(*rows, "IS_LONG"),
                            AdoIntegerOr(*rows, "COLUMN_SIZE", 0), AdoIntegerOr(*rows, "MAXIMUM_SCALE", 0));
        // Only the types the driver itself writes into a CREATE TABLE.
        if (type == zdtNone || !AnsiSameText(GetTypeName(type), typeName)) continue;
        cursor->AddRow(TVariantDynArray{Variant(int32_t(type)), Variant(typeName),
                                        AdoValue(*rows, "COLUMN_SIZE"), AdoValue(*rows, "MINIMUM_SCALE"),
                                        AdoValue(*rows, "MAXIMUM_SCALE")});
    }
    return cursor;
}

// ---- columns with positions

void TFieldDefWithPositionList::Add(std::unique_ptr<TFieldDef> field, int32_t position) {
    items_.emplace_back(std::move(field), position);
}

void TFieldDefWithPositionList::SortByPosition() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TFieldDefWithPosition& a, const TFieldDefWithPosition& b) {
                         return AdoPositionKey(a.Position()) < AdoPositionKey(b.Position());
                     });
}

void TFieldDefWithPositionList::MoveTo(TFieldList& fields) {
    for (TFieldDefWithPosition& item : items_)
        fields.Add(item.Release());
    items_.clear();
}

// ---- table definitions

TAdoDb& TAdoTableDef::Db() const {
    Check();
    return static_cast<TAdoDb&>(*Connection());
}

std::string TAdoTableDef::TypeDeclaration(TZeDbDataType type, int32_t size) {
    std::string text = Db().GetTypeName(type);
    if (type == zdtString) {
        // Appended piece by piece: GCC 12 warns falsely on "(" + std::string&&.
        text += '(';
        text += std::to_string(size);
        text += ')';
    }
    return text;
}

void TAdoTableDef::DoReadTableDef(const std::string& name, TTableDef& def) {
    def.Clear();
    def.Name = name;
    std::string table;
    const Variant schema = Db().SplitSchemaName(name, table);
    ReadColumns(name, schema, table, def);
    ReadIndexes(name, schema, table, def);
}

void TAdoTableDef::ReadColumns(const std::string& name, const Variant& schema, const std::string& table,
                               TTableDef& def) {
    TAdoDb& db = Db();
    TFieldDefWithPositionList columns;
    const Variant restrictions[] = {Variant(), schema, Variant(table), Variant()};
    for (const std::shared_ptr<TAdoRecordset> rows =
             db.AdoConnection()->OpenSchema(adSchemaColumns, restrictions);
         !rows->Eof(); rows->MoveNext()) {
        auto field = std::make_unique<TFieldDef>();
        if (AdoValue(*rows, "COLUMN_NAME").IsEmptyOrNull())
            AssertFailed(Format("Unknown column name for table \"%s\"", {name}), __FILE__, __LINE__);
        field->Name = AdoValue(*rows, "COLUMN_NAME").AsString();
        if (AdoValue(*rows, "DATA_TYPE").IsEmptyOrNull())
            AssertFailed(Format("Unknown data type for column: \"%s\", table: \"%s\"", {field->Name, name}),
                         __FILE__, __LINE__);
        const bool isLong = (AdoIntegerOr(*rows, "COLUMN_FLAGS", 0) & DBCOLUMNFLAGS_ISLONG) != 0;
        field->DataType = db.MapProviderType(std::string(), AdoIntegerOr(*rows, "DATA_TYPE", 0), isLong,
                                             AdoIntegerOr(*rows, "NUMERIC_PRECISION", 0),
                                             AdoIntegerOr(*rows, "NUMERIC_SCALE", 0));
        field->Size = AdoIntegerOr(*rows, "CHARACTER_MAXIMUM_LENGTH", 0);
        // A column the provider says nothing about counts as required.
        field->Required = !AdoFlag(*rows, "IS_NULLABLE");
        columns.Add(std::move(field), AdoIntegerOr(*rows, "ORDINAL_POSITION", -1));
    }
    columns.SortByPosition();
    columns.MoveTo(def.Fields);
}

void TAdoTableDef::ReadIndexes(const std::string& name, const Variant& schema, const std::string& table,
                               TTableDef& def) {
    // The ordinal position of each field, per index in list order.
    std::vector<std::vector<int32_t>> positions(size_t(def.Indexes.Count()));
    const Variant restrictions[] = {Variant(), schema, Variant(), Variant(), Variant(table)};
    for (const std::shared_ptr<TAdoRecordset> rows =
             Db().AdoConnection()->OpenSchema(adSchemaIndexes, restrictions);
         !rows->Eof(); rows->MoveNext()) {
        const std::string indexName = AdoTextOr(*rows, "INDEX_NAME");
        KORVO_ASSERT_MSG(!indexName.empty(), "Unknown index name");
        int32_t at = def.Indexes.IndexOfName(indexName, caseSensitive_);
        if (at < 0) {
            def.Indexes.Add().Name = indexName;
            at = def.Indexes.Count() - 1;
            positions.resize(size_t(def.Indexes.Count()));
        }
        TIndexDef& index = def.Indexes[at];
        index.Primary = index.Primary || AdoFlag(*rows, "PRIMARY_KEY");
        index.Unique = index.Unique || AdoFlag(*rows, "UNIQUE");
        if (AdoValue(*rows, "COLUMN_NAME").IsEmptyOrNull())
            AssertFailed(Format("Unknown index field name, for table \"%s\"", {name}), __FILE__, __LINE__);
        index.Fields.push_back(AdoValue(*rows, "COLUMN_NAME").AsString());
        positions[size_t(at)].push_back(AdoIntegerOr(*rows, "ORDINAL_POSITION", -1));
    }
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TIndexDef& index = def.Indexes[i];
        TStringDynArray ordered;
        for (const size_t from : AdoPositionOrder(positions[size_t(i)]))
            ordered.push_back(index.Fields[from]);
        index.Fields = std::move(ordered);
    }
}

void TAdoTableDef::DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) {
    TAdoDb& db = Db();
    const std::string table = db.TablePartOfName(name);
    // Every name of the statements is checked before the first one runs.
    CheckSqlName(table);
    for (int32_t i = 0; i < def.Fields.Count(); ++i)
        CheckSqlName(def.Fields[i].Name);
    if (withIndexes) {
        for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
            CheckSqlName(def.Indexes[i].Name);
            for (const std::string& field : def.Indexes[i].Fields)
                CheckSqlName(field);
        }
    }

    std::string sql = "CREATE TABLE [" + table + "] (";
    for (int32_t i = 0; i < def.Fields.Count(); ++i) {
        const TFieldDef& field = def.Fields[i];
        if (i > 0) sql += ", ";
        sql += "[" + field.Name + "] " + TypeDeclaration(field.DataType, field.Size);
        if (field.Required) sql += " NOT NULL";
    }
    const TIndexDef* primary = withIndexes ? def.Indexes.GetPrimary() : nullptr;
    if (primary) sql += ", PRIMARY KEY (" + primary->FieldsText(",", "[", "]") + ")";
    sql += ")";
    db.CreateCommand(sql, nullptr, 0, true)->Execute(nullptr, 0);

    if (!withIndexes) return;
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        const TIndexDef& index = def.Indexes[i];
        if (index.Primary) continue;
        const std::string text = std::string("CREATE") + (index.Unique ? " UNIQUE" : "") + " INDEX [" +
                                 index.Name + "] ON [" + table + "] (" + index.FieldsText(",", "[", "]") +
                                 ")";
        db.CreateCommand(text, nullptr, 0, true)->Execute(nullptr, 0);
    }
}

} // namespace korvo
