// Field and index definitions of tables on SQL servers. A table's name is
// split into owner and name; the columns come from the server's columns
// schema, the indexes from SQL Server's sp_indexes_rowset procedure ("MSSQL")
// or the indexes schema (the other MS SQL drivers). Where such a path fails,
// the definitions are read from the catalogue of the database's own
// connection, which stands in for the engine's own reading; Oracle indexes
// are then completed with their key constraints. Names and owners reach the
// server as bound parameters or schema restrictions, never inside SQL text.
#include <algorithm>

#include "db/ODBCUtils.h"
#include "db/bde/DbTables.h"
#include "platform/ado/Ado.h"

namespace korvo::bde {

using ado::TAdoConnection;
using ado::TAdoRecordset;

namespace {

// One column as the columns schema gives it.
struct TMSSQLField {
    std::string Name;
    int32_t DataType = 0;
    int32_t Flags = 0;
    int32_t Precision = 0;
    int32_t Scale = 0;
    int32_t MaxLength = 0;
    bool Required = false;
    // Stays -1 when the schema gives no ordinal, and ReadServerColumns then moves the column
    // behind those that have one.
    int32_t Position = -1;
};

// One index as the indexes schema gives it; each field with its 0-based
// position.
struct TIndexDef2 {
    std::string Name;
    TIndexOptions Options = 0;
    // Kept in the order read until SetServerIndexDefs sorts them by position, so a reader must not
    // take the first entry for the leading column before that.
    std::vector<std::pair<int32_t, std::string>> Fields;
};

// Closes a connection of a schema path however the path ends.
struct TBdeServerConnectionCloser {
    // May be null, since OpenAdoConnection can come back without a connection; the callers test it
    // after the closer has been built.
    std::shared_ptr<TAdoConnection> Connection;
    ~TBdeServerConnectionCloser() {
        if (Connection) Connection->Close();
    }
};

// nullValue is the caller's answer for a missing number: 0 for sizes and types, -1 for an unknown
// column position, 1 for a collation that counts as ascending.
int32_t ServerFieldInt(const TAdoRecordset& rows, const char* name, int32_t nullValue) {
    const Variant& value = rows.Field(name).Value();
    return value.IsEmptyOrNull() ? nullValue : value.AsInteger();
}

// A null reads as false, which matters where the caller negates the result, as for IS_NULLABLE.
bool ServerFieldBool(const TAdoRecordset& rows, const char* name) {
    const Variant& value = rows.Field(name).Value();
    return !value.IsEmptyOrNull() && value.AsBoolean();
}

std::string ServerFieldText(const TAdoRecordset& rows, const char* name) {
    const Variant& value = rows.Field(name).Value();
    return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

// The columns of owner.name, in ordinal order: columns with a position
// first, sorted by it, then those without one in the order read.
std::vector<TMSSQLField> ReadServerColumns(TAdoConnection& connection, const std::string& owner,
                                           const std::string& name) {
    // The restrictions go by place: catalogue, schema, table, column. An empty Variant leaves its
    // place open, so the columns of owner.name come back from the current catalogue whatever their
    // names.
    const Variant restrictions[] = {Variant(), Variant(owner), Variant(name), Variant()};
    const std::shared_ptr<TAdoRecordset> rows = connection.OpenSchema(ado::adSchemaColumns, restrictions);
    std::vector<TMSSQLField> columns;
    for (; !rows->Eof(); rows->MoveNext()) {
        TMSSQLField& column = columns.emplace_back();
        column.Name = ServerFieldText(*rows, "COLUMN_NAME");
        column.DataType = ServerFieldInt(*rows, "DATA_TYPE", 0);
        column.Flags = ServerFieldInt(*rows, "COLUMN_FLAGS", 0);
        column.Precision = ServerFieldInt(*rows, "NUMERIC_PRECISION", 0);
        column.Scale = ServerFieldInt(*rows, "NUMERIC_SCALE", 0);
        column.MaxLength = ServerFieldInt(*rows, "CHARACTER_MAXIMUM_LENGTH", 0);
        // A null IS_NULLABLE reads as false and so makes the column required.
        column.Required = !ServerFieldBool(*rows, "IS_NULLABLE");
        column.Position = ServerFieldInt(*rows, "ORDINAL_POSITION", -1);
    }
    rows->Close();
    // The sort below must cover just the placed columns, because -1 would otherwise sort to the
    // front. Positions read as 3, -1, 1 become 3, 1, -1 here and 1, 3, -1 after the sort.
    const auto unplaced = std::stable_partition(columns.begin(), columns.end(),
                                                [](const TMSSQLField& c) { return c.Position >= 0; });
    std::stable_sort(columns.begin(), unplaced,
                     [](const TMSSQLField& a, const TMSSQLField& b) { return a.Position < b.Position; });
    return columns;
}

// Replaces whatever defs held. The callers read the columns while building the argument, so a read
// that throws does so before Clear and leaves the earlier definitions in place.
void SetServerFieldDefs(TFieldDefs& defs, const std::vector<TMSSQLField>& columns) {
    defs.Clear();
    for (const TMSSQLField& column : columns) {
        TFieldAttributes attributes = 0;
        // The call nested in the arguments fills attributes, so the value is complete by the time
        // Add returns and can be copied into the definition below.
        TFieldDef& def =
            defs.Add(column.Name, FieldTypeOfAdoColumn(column.DataType, column.Flags, attributes),
                     column.MaxLength, column.Required);
        def.Precision = column.Precision;
        def.Attributes = attributes;
    }
}

// The indexes of owner.name from the indexes schema, in the order first seen.
std::vector<TIndexDef2> ReadServerIndexes(TAdoConnection& connection, const std::string& owner,
                                          const std::string& name) {
    // Here the places are catalogue, schema, index name, index type and table, so the table name
    // stands last and the two places before it stay open.
    const Variant restrictions[] = {Variant(), Variant(owner), Variant(), Variant(), Variant(name)};
    const std::shared_ptr<TAdoRecordset> rows = connection.OpenSchema(ado::adSchemaIndexes, restrictions);
    std::vector<TIndexDef2> indexes;
    for (; !rows->Eof(); rows->MoveNext()) {
        const std::string indexName = ServerFieldText(*rows, "INDEX_NAME");
        // Rows are gathered by index name alone, so a row without a name could not be assigned to
        // an index.
        KORVO_ASSERT_MSG(!indexName.empty(), "Unknown index name");
        // The whole list is searched, so the rows of one index need not follow each other, unlike
        // in TryProcedureIndexDefs.
        auto index = std::find_if(indexes.begin(), indexes.end(),
                                  [&](const TIndexDef2& i) { return i.Name == indexName; });
        if (index == indexes.end()) {
            indexes.push_back({indexName, 0, {}});
            // push_back may move the vector's storage, which makes the iterator from find_if
            // unusable; it is taken anew from the end.
            index = indexes.end() - 1;
        }
        if (ServerFieldBool(*rows, "PRIMARY_KEY")) index->Options |= ixPrimary;
        if (ServerFieldBool(*rows, "UNIQUE")) index->Options |= ixUnique;
        // 2 stands for a descending column. One such column marks the whole index as descending,
        // since the options belong to the index and not to its columns.
        if (ServerFieldInt(*rows, "COLLATION", 1) == 2) index->Options |= ixDescending;
        // A row without an ordinal takes the next free place: with two fields already read it gets
        // 3, stored as 2 because the list counts from 0.
        const int32_t position = ServerFieldInt(*rows, "ORDINAL_POSITION", int32_t(index->Fields.size()) + 1);
        index->Fields.emplace_back(position - 1, ServerFieldText(*rows, "COLUMN_NAME"));
    }
    rows->Close();
    return indexes;
}

// Appends to defs without clearing it, and sorts the field lists of the indexes passed in. Fields
// {1, "B"} and {0, "A"} become the list "A;B"; fields with equal positions keep the order in which
// they were read.
void SetServerIndexDefs(TIndexDefs& defs, std::vector<TIndexDef2>& indexes) {
    for (TIndexDef2& index : indexes) {
        if (index.Fields.empty()) continue;
        std::stable_sort(index.Fields.begin(), index.Fields.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string fields;
        for (const auto& field : index.Fields)
            fields += (fields.empty() ? "" : ";") + field.second;
        defs.Add(index.Name, fields, index.Options);
    }
}

// A query on the table's session and database with its parameters given as
// texts, opened.
void OpenServerQuery(TQuery& query, const TTable& table, const std::string& sql,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    // Session and database are taken from the table, so the query runs where the table itself is
    // opened.
    query.SetSessionName(table.SessionName());
    query.SetDatabaseName(table.DatabaseName());
    query.SetCacheBlobs(false);
    query.SetRequestLive(false);
    query.SetSQL(sql);
    for (const auto& [name, value] : values) {
        // The names in values are the ones written after the colons in sql, without the colon.
        // Type and direction are set explicitly, so the server gets a string input parameter
        // whatever the text looks like.
        TParam& param = query.Params().ParamByName(name);
        param.SetDataType(ftString);
        param.SetParamType(ptInput);
        param.SetValue(Variant(value));
    }
    query.Open();
}

} // namespace

// Splits at the last dot outside double quotes, and leaves quotes in both parts. "dbo.Orders"
// gives dbo and Orders, "srv.dbo.Orders" gives srv.dbo and Orders, and a name whose only dot
// stands within quotes has no owner.
TBdeTableOwnerName SplitBdeTableOwner(std::string_view tableName) {
    size_t dot = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i < tableName.size(); ++i) {
        if (tableName[i] == '"')
            quoted = !quoted;
        else if (tableName[i] == '.' && !quoted)
            dot = i;
    }
    // A leading dot does not count as a separator either: ".Orders" comes back whole as the name
    // with an empty owner.
    if (dot == std::string_view::npos || dot == 0) return {{}, std::string(tableName)};
    return {std::string(tableName.substr(0, dot)), std::string(tableName.substr(dot + 1))};
}

// The result depends on the ADO type first and on the column flags second: a long text column
// becomes a memo, a short one a string. attributes is written on every path, with faFixed reported
// for text and binary types alone.
TFieldType FieldTypeOfAdoColumn(int32_t adoType, int32_t columnFlags, TFieldAttributes& attributes) noexcept {
    const bool isLong = (columnFlags & ado::DBCOLUMNFLAGS_ISLONG) != 0;
    const TFieldAttributes fixed = (columnFlags & ado::DBCOLUMNFLAGS_ISFIXEDLENGTH) ? faFixed : 0;
    attributes = 0;
    switch (adoType) {
    case ado::adSmallInt:
    case ado::adTinyInt:
        return ftSmallint;
    case ado::adInteger:
        return ftInteger;
    case ado::adSingle:
    case ado::adDouble:
    case ado::adDecimal:
    case ado::adBigInt:
    case ado::adNumeric:
    case ado::adVarNumeric:
        return ftFloat;
    case ado::adCurrency:
        return ftCurrency;
    case ado::adDate:
        return ftDate;
    case ado::adBSTR:
    case ado::adChar:
    case ado::adVarChar:
    case ado::adLongVarChar:
        // Long text leaves before the fixed flag is copied, so a memo carries no attributes.
        if (isLong) return ftMemo;
        attributes = fixed;
        return ftString;
    case ado::adBoolean:
        return ftBoolean;
    case ado::adUnsignedTinyInt:
    case ado::adUnsignedSmallInt:
        return ftWord;
    case ado::adBinary:
        attributes = fixed;
        return isLong ? ftBlob : ftBytes;
    case ado::adWChar:
    case ado::adVarWChar:
    case ado::adLongVarWChar:
        if (isLong) return ftWideMemo;
        attributes = fixed;
        return ftWideString;
    case ado::adDBDate:
    case ado::adDBTime:
    case ado::adDBTimeStamp:
        return ftDateTime;
    case ado::adVarBinary:
    case ado::adLongVarBinary:
        attributes = fixed;
        return ftBlob;
    default:
        // An unmapped type gives a field of unknown type instead of an error, so one exotic column
        // does not cost the table its other definitions.
        return ftUnknown;
    }
}

// Works on a connection of its own, which the closer ends on return and on an exception alike.
// Failures are reported as false and never thrown, so the caller can go on with another way of
// reading.
bool TTable::TrySchemaFieldDefs(TDatabase& database) {
    try {
        TBdeServerConnectionCloser closer{OpenAdoConnection(database.DriverName(), database.Params())};
        if (!closer.Connection) return false;
        TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
        // The schema is searched by owner, so a bare table name is completed with the user the
        // server runs the session as. If the query gives no row or a null, the owner stays empty.
        if (split.Owner.empty()) {
            const std::shared_ptr<TAdoRecordset> user = closer.Connection->Execute("SELECT SESSION_USER");
            if (user && !user->Eof() && user->FieldCount() > 0 && !user->Field(0).Value().IsEmptyOrNull())
                split.Owner = user->Field(0).Value().AsString();
        }
        SetServerFieldDefs(fieldDefs_, ReadServerColumns(*closer.Connection, split.Owner, split.Name));
        // True says that the read did not fail; it is also returned when the schema gave no
        // columns.
        return true;
    } catch (...) {
        return false;
    }
}

// Uses the database's standing connection and therefore does not close it. Nothing is caught here,
// so a failure reaches the caller, and a missing owner is not looked up as it is in
// TrySchemaFieldDefs.
void TTable::ReadCatalogueFieldDefs(TDatabase& database) {
    const TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
    SetServerFieldDefs(fieldDefs_, ReadServerColumns(*database.ServerConnection(), split.Owner, split.Name));
}

// Collects all rows into groups before it touches indexDefs_, and gives false on a failure or an
// empty result.
bool TTable::TryProcedureIndexDefs() {
    try {
        const TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
        TQuery query;
        // Without an owner the @table_schema argument is left out altogether, so the procedure
        // applies its own default for it.
        if (split.Owner.empty())
            OpenServerQuery(query, *this, "EXEC sp_indexes_rowset @table_name = :TABLE_NAME",
                            {{"TABLE_NAME", split.Name}});
        else
            OpenServerQuery(query, *this,
                            "EXEC sp_indexes_rowset @table_name = :TABLE_NAME, @table_schema = :TABLE_SCHEMA",
                            {{"TABLE_NAME", split.Name}, {"TABLE_SCHEMA", split.Owner}});
        // No rows count as a failed attempt, so a table that really has no indexes also ends in
        // false.
        if (query.Eof()) return false;
        // Consecutive rows of one INDEX_NAME make one index.
        std::vector<TIndexDef> groups;
        for (; !query.Eof(); query.Next()) {
            const std::string name = query.FieldByName("INDEX_NAME").AsString();
            const std::string column = query.FieldByName("COLUMN_NAME").AsString();
            // Only the group last added is compared, so this relies on the procedure returning the
            // rows of an index together and in column order. Rows IX1/A, IX1/B, PK/ID give "A;B"
            // for IX1 and "ID" for PK.
            if (!groups.empty() && groups.back().Name == name) {
                groups.back().Fields += ";" + column;
                continue;
            }
            // The options come from the first row of an index; later rows add just their column.
            TIndexOptions options = 0;
            if (query.FieldByName("PRIMARY_KEY").AsBoolean()) options |= ixPrimary;
            if (query.FieldByName("UNIQUE").AsBoolean()) options |= ixUnique;
            if (query.FieldByName("COLLATION").AsInteger() == 2) options |= ixDescending;
            groups.push_back({name, column, options});
        }
        for (const TIndexDef& group : groups)
            indexDefs_.Add(group.Name, group.Fields, group.Options);
        return true;
    } catch (...) {
        // Drops definitions added before the failure, so that another way of reading does not add
        // its own on top of them.
        indexDefs_.Clear();
        return false;
    }
}

// The counterpart of TrySchemaFieldDefs for indexes, again with a connection of its own. Here an
// empty list is a success, unlike in TryProcedureIndexDefs.
bool TTable::TrySchemaIndexDefs(TDatabase& database) {
    try {
        TBdeServerConnectionCloser closer{OpenAdoConnection(database.DriverName(), database.Params())};
        if (!closer.Connection) return false;
        const TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
        std::vector<TIndexDef2> indexes = ReadServerIndexes(*closer.Connection, split.Owner, split.Name);
        SetServerIndexDefs(indexDefs_, indexes);
        return true;
    } catch (...) {
        indexDefs_.Clear();
        return false;
    }
}

// Adds to indexDefs_ without clearing it and lets failures through to the caller.
void TTable::ReadCatalogueIndexDefs(TDatabase& database) {
    const TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
    std::vector<TIndexDef2> indexes =
        ReadServerIndexes(*database.ServerConnection(), split.Owner, split.Name);
    SetServerIndexDefs(indexDefs_, indexes);
}

// Matches key constraints to the indexes already in indexDefs_ by their column lists, then gives
// the matching index the name and kind of the constraint. It adds no index of its own, so it must
// run after the indexes have been read.
void TTable::CompleteOracleIndexDefs(TDatabase& database) noexcept {
    try {
        TBdeTableOwnerName split = SplitBdeTableOwner(tableName_);
        // Oracle keeps unquoted names in upper case, so the login name is raised before it is
        // compared with OWNER.
        if (split.Owner.empty()) split.Owner = AnsiUpperCase(database.Params().Values("USER NAME"));
        // The condition and the OWNER value in keys depend on the same test, so the SQL never
        // names a parameter that gets no value.
        const std::string ownerTest = split.Owner.empty() ? std::string() : " and OWNER=:OWNER";
        std::vector<std::pair<std::string, std::string>> keys{{"TABLE_NAME", split.Name}};
        if (!split.Owner.empty()) keys.emplace_back("OWNER", split.Owner);

        // The key constraints first, then their columns.
        std::vector<std::pair<std::string, std::string>> constraints;
        {
            // The inner block ends this query before the column queries are opened; just the
            // collected names and types outlive it.
            TQuery query;
            OpenServerQuery(
                query, *this,
                "select * from ALL_CONSTRAINTS where TABLE_NAME=:TABLE_NAME and CONSTRAINT_TYPE in "
                "('P', 'U')" +
                    ownerTest,
                keys);
            for (; !query.Eof(); query.Next())
                constraints.emplace_back(query.FieldByName("CONSTRAINT_NAME").AsString(),
                                         query.FieldByName("CONSTRAINT_TYPE").AsString());
        }
        for (const auto& [constraint, type] : constraints) {
            // A copy of keys for this constraint, so that the names of earlier constraints do not
            // pile up in it.
            std::vector<std::pair<std::string, std::string>> values = keys;
            values.emplace_back("CONSTRAINT_NAME", constraint);
            TQuery query;
            OpenServerQuery(query, *this,
                            " select COLUMN_NAME, POSITION from ALL_CONS_COLUMNS  where "
                            "CONSTRAINT_NAME=:CONSTRAINT_NAME and TABLE_NAME=:TABLE_NAME" +
                                ownerTest,
                            values);
            // A Null position sorts after all others.
            std::vector<std::pair<int64_t, std::string>> columns;
            for (; !query.Eof(); query.Next()) {
                const TField& position = query.FieldByName("POSITION");
                columns.emplace_back(position.IsNull() ? INT64_MAX : position.AsLargeInt(),
                                     query.FieldByName("COLUMN_NAME").AsString());
            }
            std::stable_sort(columns.begin(), columns.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Joined with semicolons like the Fields of an index definition, since the two texts
            // are compared as wholes.
            std::string fields;
            for (const auto& column : columns)
                fields += (fields.empty() ? "" : ";") + column.second;
            for (int i = 0; i < indexDefs_.Count(); ++i) {
                TIndexDef& index = indexDefs_.Items(i);
                // The column order must agree, the letter case need not. A constraint PK_ORD of
                // type P on ID and LINE gives "ID;LINE", so an index over "id;line" is renamed
                // PK_ORD and marked primary.
                if (!AnsiSameText(index.Fields, fields)) continue;
                index.Name = constraint;
                index.Options |= type == "P" ? ixPrimary : type == "U" ? ixUnique : 0;
                // A constraint claims the first index that fits; one that fits none is passed
                // over.
                break;
            }
        }
    } catch (...) {
        // Partial results stay.
    }
}

} // namespace korvo::bde
