// The schema rowsets of OpenSchema, built from the ODBC catalog functions:
// each rowset has the OLE DB column names in their order, restrictions are
// matched exactly after the catalog call (ODBC takes some of them as
// patterns), and the indexes rowset takes its primary-key flag from the
// table's primary key.
#include <algorithm>
#include <map>
#include <tuple>

#include "platform/CodePages.h"
#include "platform/ado/AdoOdbc.h"

namespace korvo::ado::detail {

namespace {

using SchemaRows = std::vector<std::vector<Variant>>;

// A restriction value; empty text when it restricts nothing.
std::string SchemaRestriction(std::span<const Variant> restrictions, size_t index) {
    if (index >= restrictions.size() || restrictions[index].IsEmptyOrNull()) return {};
    return restrictions[index].AsString();
}

bool SchemaValueMatches(const Variant& value, const std::string& restriction) {
    return restriction.empty() || (!value.IsEmptyOrNull() && value.AsString() == restriction);
}

// Text of a catalog argument: null pointer for "no restriction".
struct SchemaArgument {
    explicit SchemaArgument(const std::string& value) : Text(ToOdbcText(value)), Given(!value.empty()) {}
    SQLWCHAR* Pointer() { return Given ? Text.data() : nullptr; }
    SQLSMALLINT Length() const { return Given ? static_cast<SQLSMALLINT>(Text.size()) : 0; }
    OdbcText Text;
    bool Given;
};

std::string SchemaString(const Variant& value) {
    return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

Variant SchemaText(const Variant& value) {
    return value.IsEmptyOrNull() ? Variant::Null() : Variant(value.AsString());
}

Variant SchemaInt(const Variant& value) {
    return value.IsEmptyOrNull() ? Variant::Null() : Variant(value.AsInteger());
}

int64_t SchemaInt64Or(const Variant& value, int64_t fallback) {
    return value.IsEmptyOrNull() ? fallback : value.AsInt64();
}

// The rows of SQLTables for catalog, schema, table (type not restricted).
SchemaRows OdbcTables(OdbcSession& session, const std::string& catalog, const std::string& schema,
                      const std::string& table) {
    std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
    SchemaArgument c(catalog), s(schema), t(table);
    CheckOdbc(SQLTablesW(statement->Handle(), c.Pointer(), c.Length(), s.Pointer(), s.Length(), t.Pointer(),
                         t.Length(), nullptr, 0),
              SQL_HANDLE_STMT, statement->Handle(), "Reading the tables");
    return ReadAllOdbcRows(*statement);
}

// The (catalog, schema, table) triples that match the restrictions.
SchemaRows SchemaTablesOf(OdbcSession& session, const std::string& catalog, const std::string& schema,
                          const std::string& table) {
    SchemaRows result;
    for (std::vector<Variant>& row : OdbcTables(session, catalog, schema, table)) {
        if (row.size() < 4 || !SchemaValueMatches(row[0], catalog) || !SchemaValueMatches(row[1], schema) ||
            !SchemaValueMatches(row[2], table))
            continue;
        // A named table of any table kind; without a name, the user tables only.
        std::string type = AnsiUpperCase(SchemaString(row[3]));
        if (table.empty() ? type != "TABLE" : type.find("TABLE") == std::string::npos) continue;
        result.push_back({row[0], row[1], row[2]});
    }
    return result;
}

// A text of SQLGetInfo, read into one generous buffer: some drivers report
// the length of what they truncated, not of the whole text.
std::string SchemaInfoText(OdbcSession& session, SQLUSMALLINT item) {
    std::vector<SQLWCHAR> text(16384, 0);
    SQLSMALLINT bytes = 0;
    SQLRETURN rc = SQLGetInfoW(session.Dbc(), item, text.data(),
                               static_cast<SQLSMALLINT>((text.size() - 1) * sizeof(SQLWCHAR)), &bytes);
    if (!SQL_SUCCEEDED(rc)) return {};
    const size_t terminated =
        static_cast<size_t>(std::find(text.begin(), text.end(), SQLWCHAR(0)) - text.begin());
    return FromOdbcText(
        text.data(),
        std::min(terminated, static_cast<size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR)));
}

std::unique_ptr<RowSource> SchemaCatalogs(OdbcSession& session, std::span<const Variant> restrictions) {
    std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
    OdbcText all = ToOdbcText(SQL_ALL_CATALOGS), none;
    CheckOdbc(
        SQLTablesW(statement->Handle(), all.data(), SQL_NTS, none.data(), 0, none.data(), 0, none.data(), 0),
        SQL_HANDLE_STMT, statement->Handle(), "Reading the catalogs");
    std::string name = SchemaRestriction(restrictions, 0);
    SchemaRows rows;
    for (std::vector<Variant>& row : ReadAllOdbcRows(*statement))
        if (!row.empty() && !row[0].IsEmptyOrNull() && SchemaValueMatches(row[0], name))
            rows.push_back({SchemaText(row[0]), Variant::Null()});
    // A driver that lists no catalogs still has the current database.
    if (rows.empty()) {
        std::string current = SchemaInfoText(session, SQL_DATABASE_NAME);
        if (!current.empty() && (name.empty() || name == current))
            rows.push_back({Variant(current), Variant::Null()});
    }
    return MemoryRowSource({{"CATALOG_NAME", adVarWChar}, {"DESCRIPTION", adVarWChar}}, std::move(rows));
}

std::unique_ptr<RowSource> SchemaTables(OdbcSession& session, std::span<const Variant> restrictions) {
    const std::string catalog = SchemaRestriction(restrictions, 0),
                      schema = SchemaRestriction(restrictions, 1), table = SchemaRestriction(restrictions, 2),
                      type = SchemaRestriction(restrictions, 3);
    SchemaRows rows;
    for (std::vector<Variant>& row : OdbcTables(session, catalog, schema, table)) {
        if (row.size() < 5 || !SchemaValueMatches(row[0], catalog) || !SchemaValueMatches(row[1], schema) ||
            !SchemaValueMatches(row[2], table) || (!type.empty() && !SameText(row[3].AsString(), type)))
            continue;
        rows.push_back({SchemaText(row[0]), SchemaText(row[1]), SchemaText(row[2]), SchemaText(row[3]),
                        Variant::Null(), SchemaText(row[4]), Variant::Null(), Variant::Null(),
                        Variant::Null()});
    }
    return MemoryRowSource({{"TABLE_CATALOG", adVarWChar},
                            {"TABLE_SCHEMA", adVarWChar},
                            {"TABLE_NAME", adVarWChar},
                            {"TABLE_TYPE", adVarWChar},
                            {"TABLE_GUID", adGUID},
                            {"DESCRIPTION", adVarWChar},
                            {"TABLE_PROPID", adUnsignedInt},
                            {"DATE_CREATED", adDate},
                            {"DATE_MODIFIED", adDate}},
                           std::move(rows));
}

bool IsCharacterOdbcType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

bool IsNumericOdbcType(SQLSMALLINT type) {
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_BIT:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<RowSource> SchemaColumns(OdbcSession& session, std::span<const Variant> restrictions) {
    const std::string catalog = SchemaRestriction(restrictions, 0),
                      schema = SchemaRestriction(restrictions, 1), table = SchemaRestriction(restrictions, 2),
                      column = SchemaRestriction(restrictions, 3);
    std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
    SchemaArgument c(catalog), s(schema), t(table), n(column);
    CheckOdbc(SQLColumnsW(statement->Handle(), c.Pointer(), c.Length(), s.Pointer(), s.Length(), t.Pointer(),
                          t.Length(), n.Pointer(), n.Length()),
              SQL_HANDLE_STMT, statement->Handle(), "Reading the columns");
    SchemaRows rows;
    // SQLColumns: 1 TABLE_CAT, 2 TABLE_SCHEM, 3 TABLE_NAME, 4 COLUMN_NAME, 5 DATA_TYPE, 6 TYPE_NAME,
    // 7 COLUMN_SIZE, 9 DECIMAL_DIGITS, 11 NULLABLE, 12 REMARKS, 13 COLUMN_DEF, 16 CHAR_OCTET_LENGTH,
    // 17 ORDINAL_POSITION.
    for (std::vector<Variant>& row : ReadAllOdbcRows(*statement)) {
        if (row.size() < 17 || !SchemaValueMatches(row[0], catalog) || !SchemaValueMatches(row[1], schema) ||
            !SchemaValueMatches(row[2], table) || !SchemaValueMatches(row[3], column))
            continue;
        const auto sqlType = static_cast<SQLSMALLINT>(SchemaInt64Or(row[4], 0));
        const std::string typeName = SchemaString(row[5]);
        const int64_t size = SchemaInt64Or(row[6], 0);
        const bool nullable = SchemaInt64Or(row[10], SQL_NULLABLE_UNKNOWN) == SQL_NULLABLE;
        int32_t flags = 0;
        if (IsLongOdbcColumn(sqlType, size)) flags |= DBCOLUMNFLAGS_ISLONG;
        if (IsFixedLengthOdbcType(sqlType)) flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
        if (nullable) flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
        const bool text = IsCharacterOdbcType(sqlType), numeric = IsNumericOdbcType(sqlType);
        const bool decimal = sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC;
        rows.push_back(
            {SchemaText(row[0]), SchemaText(row[1]), SchemaText(row[2]), SchemaText(row[3]), Variant::Null(),
             Variant::Null(), SchemaInt(row[16]), Variant(!row[12].IsEmptyOrNull()), SchemaText(row[12]),
             Variant(flags), Variant(nullable), Variant(AdoTypeOfOdbc(sqlType, false, typeName)),
             Variant::Null(),
             text ? Variant(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX))) : Variant::Null(),
             text ? SchemaInt(row[15]) : Variant::Null(),
             numeric ? Variant(static_cast<int32_t>(size)) : Variant::Null(),
             decimal ? SchemaInt(row[8]) : Variant::Null(), Variant::Null(), SchemaText(row[11])});
    }
    // Ordinal order within each table, whatever order the driver gave.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::vector<Variant>& a, const std::vector<Variant>& b) {
                         return std::make_tuple(SchemaString(a[0]), SchemaString(a[1]), SchemaString(a[2]),
                                                SchemaInt64Or(a[6], INT32_MAX)) <
                                std::make_tuple(SchemaString(b[0]), SchemaString(b[1]), SchemaString(b[2]),
                                                SchemaInt64Or(b[6], INT32_MAX));
                     });
    return MemoryRowSource({{"TABLE_CATALOG", adVarWChar},
                            {"TABLE_SCHEMA", adVarWChar},
                            {"TABLE_NAME", adVarWChar},
                            {"COLUMN_NAME", adVarWChar},
                            {"COLUMN_GUID", adGUID},
                            {"COLUMN_PROPID", adUnsignedInt},
                            {"ORDINAL_POSITION", adUnsignedInt},
                            {"COLUMN_HASDEFAULT", adBoolean},
                            {"COLUMN_DEFAULT", adVarWChar},
                            {"COLUMN_FLAGS", adUnsignedInt},
                            {"IS_NULLABLE", adBoolean},
                            {"DATA_TYPE", adUnsignedSmallInt},
                            {"TYPE_GUID", adGUID},
                            {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
                            {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
                            {"NUMERIC_PRECISION", adUnsignedSmallInt},
                            {"NUMERIC_SCALE", adSmallInt},
                            {"DATETIME_PRECISION", adUnsignedInt},
                            {"DESCRIPTION", adVarWChar}},
                           std::move(rows));
}

// The primary key of one table: its name (may be Null) and columns in key order.
struct SchemaPrimaryKey {
    Variant Name;
    std::vector<std::string> Columns;
};

// SQLPrimaryKeys: 1 TABLE_CAT, 2 TABLE_SCHEM, 3 TABLE_NAME, 4 COLUMN_NAME, 5 KEY_SEQ, 6 PK_NAME.
SchemaRows OdbcPrimaryKeys(OdbcSession& session, const Variant& catalog, const Variant& schema,
                           const Variant& table) {
    std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
    SchemaArgument c(SchemaString(catalog)), s(SchemaString(schema)), t(SchemaString(table));
    CheckOdbc(SQLPrimaryKeysW(statement->Handle(), c.Pointer(), c.Length(), s.Pointer(), s.Length(),
                              t.Pointer(), t.Length()),
              SQL_HANDLE_STMT, statement->Handle(), "Reading the primary key");
    SchemaRows rows = ReadAllOdbcRows(*statement);
    std::erase_if(rows, [&](const std::vector<Variant>& row) {
        return row.size() < 6 || !SchemaValueMatches(row[2], SchemaString(table));
    });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const std::vector<Variant>& a, const std::vector<Variant>& b) {
                         return SchemaInt64Or(a[4], 0) < SchemaInt64Or(b[4], 0);
                     });
    return rows;
}

std::unique_ptr<RowSource> SchemaPrimaryKeys(OdbcSession& session, std::span<const Variant> restrictions) {
    SchemaRows rows;
    for (const std::vector<Variant>& table :
         SchemaTablesOf(session, SchemaRestriction(restrictions, 0), SchemaRestriction(restrictions, 1),
                        SchemaRestriction(restrictions, 2)))
        for (std::vector<Variant>& key : OdbcPrimaryKeys(session, table[0], table[1], table[2]))
            rows.push_back({SchemaText(key[0]), SchemaText(key[1]), SchemaText(key[2]), SchemaText(key[3]),
                            Variant::Null(), Variant::Null(), SchemaInt(key[4]), SchemaText(key[5])});
    return MemoryRowSource({{"TABLE_CATALOG", adVarWChar},
                            {"TABLE_SCHEMA", adVarWChar},
                            {"TABLE_NAME", adVarWChar},
                            {"COLUMN_NAME", adVarWChar},
                            {"COLUMN_GUID", adGUID},
                            {"COLUMN_PROPID", adUnsignedInt},
                            {"ORDINAL", adUnsignedInt},
                            {"PK_NAME", adVarWChar}},
                           std::move(rows));
}

std::unique_ptr<RowSource> SchemaIndexes(OdbcSession& session, std::span<const Variant> restrictions) {
    const std::string catalog = SchemaRestriction(restrictions, 0),
                      schema = SchemaRestriction(restrictions, 1),
                      indexName = SchemaRestriction(restrictions, 2),
                      type = SchemaRestriction(restrictions, 3), table = SchemaRestriction(restrictions, 4);
    SchemaRows rows;
    for (const std::vector<Variant>& owner : SchemaTablesOf(session, catalog, schema, table)) {
        SchemaPrimaryKey key;
        for (std::vector<Variant>& row : OdbcPrimaryKeys(session, owner[0], owner[1], owner[2])) {
            if (key.Name.IsEmptyOrNull()) key.Name = row[5];
            key.Columns.push_back(SchemaString(row[3]));
        }
        std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
        SchemaArgument c(SchemaString(owner[0])), s(SchemaString(owner[1])), t(SchemaString(owner[2]));
        CheckOdbc(SQLStatisticsW(statement->Handle(), c.Pointer(), c.Length(), s.Pointer(), s.Length(),
                                 t.Pointer(), t.Length(), SQL_INDEX_ALL, SQL_QUICK),
                  SQL_HANDLE_STMT, statement->Handle(), "Reading the indexes");
        // SQLStatistics: 1 TABLE_CAT, 2 TABLE_SCHEM, 3 TABLE_NAME, 4 NON_UNIQUE, 6 INDEX_NAME, 7 TYPE,
        // 8 ORDINAL_POSITION, 9 COLUMN_NAME, 10 ASC_OR_DESC, 11 CARDINALITY, 12 PAGES, 13 FILTER_CONDITION.
        SchemaRows found = ReadAllOdbcRows(*statement);
        std::erase_if(found, [](const std::vector<Variant>& row) {
            return row.size() < 13 || SchemaInt64Or(row[6], SQL_TABLE_STAT) == SQL_TABLE_STAT ||
                   row[5].IsEmptyOrNull();
        });
        // Columns of each index in key order, to match the primary key.
        std::map<std::string, std::vector<std::pair<int64_t, std::string>>> columnsOf;
        for (const std::vector<Variant>& row : found)
            columnsOf[row[5].AsString()].emplace_back(SchemaInt64Or(row[7], 0), SchemaString(row[8]));
        for (const std::vector<Variant>& row : found) {
            const std::string name = row[5].AsString();
            if (!indexName.empty() && name != indexName) continue;
            const int64_t odbcType = SchemaInt64Or(row[6], SQL_INDEX_OTHER);
            const int32_t oleDbType = odbcType == SQL_INDEX_HASHED ? 2 : odbcType == SQL_INDEX_OTHER ? 4 : 1;
            if (!type.empty() && std::to_string(oleDbType) != type) continue;
            bool primary = !key.Columns.empty() && !key.Name.IsEmptyOrNull() && key.Name.AsString() == name;
            if (!primary && !key.Columns.empty()) {
                std::vector<std::pair<int64_t, std::string>> ordered = columnsOf[name];
                std::sort(ordered.begin(), ordered.end());
                primary = ordered.size() == key.Columns.size() &&
                          std::equal(ordered.begin(), ordered.end(), key.Columns.begin(),
                                     [](const auto& a, const std::string& b) { return a.second == b; });
            }
            const std::string order = SchemaString(row[9]);
            rows.push_back({SchemaText(row[0]),
                            SchemaText(row[1]),
                            SchemaText(row[2]),
                            SchemaText(row[4]),
                            SchemaText(row[1]),
                            Variant(name),
                            Variant(primary),
                            Variant(SchemaInt64Or(row[3], 1) == 0),
                            Variant(odbcType == SQL_INDEX_CLUSTERED),
                            Variant(oleDbType),
                            Variant::Null(),
                            Variant::Null(),
                            Variant::Null(),
                            Variant::Null(),
                            Variant::Null(),
                            Variant::Null(),
                            SchemaInt(row[7]),
                            SchemaText(row[8]),
                            Variant::Null(),
                            Variant::Null(),
                            order == "A"   ? Variant(int32_t(1))
                            : order == "D" ? Variant(int32_t(2))
                                           : Variant::Null(),
                            SchemaInt(row[10]),
                            SchemaInt(row[11]),
                            SchemaText(row[12]),
                            Variant::Null()});
        }
    }
    return MemoryRowSource({{"TABLE_CATALOG", adVarWChar},
                            {"TABLE_SCHEMA", adVarWChar},
                            {"TABLE_NAME", adVarWChar},
                            {"INDEX_CATALOG", adVarWChar},
                            {"INDEX_SCHEMA", adVarWChar},
                            {"INDEX_NAME", adVarWChar},
                            {"PRIMARY_KEY", adBoolean},
                            {"UNIQUE", adBoolean},
                            {"CLUSTERED", adBoolean},
                            {"TYPE", adUnsignedSmallInt},
                            {"FILL_FACTOR", adInteger},
                            {"INITIAL_SIZE", adInteger},
                            {"NULLS", adInteger},
                            {"SORT_BOOKMARKS", adBoolean},
                            {"AUTO_UPDATE", adBoolean},
                            {"NULL_COLLATION", adInteger},
                            {"ORDINAL_POSITION", adUnsignedInt},
                            {"COLUMN_NAME", adVarWChar},
                            {"COLUMN_GUID", adGUID},
                            {"COLUMN_PROPID", adUnsignedInt},
                            {"COLLATION", adSmallInt},
                            {"CARDINALITY", adUnsignedBigInt},
                            {"PAGES", adInteger},
                            {"FILTER_CONDITION", adVarWChar},
                            {"INTEGRATED", adBoolean}},
                           std::move(rows));
}

std::unique_ptr<RowSource> SchemaProviderTypes(OdbcSession& session, std::span<const Variant> restrictions) {
    std::shared_ptr<OdbcStatement> statement = session.NewStatement(0);
    CheckOdbc(SQLGetTypeInfoW(statement->Handle(), SQL_ALL_TYPES), SQL_HANDLE_STMT, statement->Handle(),
              "Reading the data types");
    const std::string dataType = SchemaRestriction(restrictions, 0);
    SchemaRows rows;
    // SQLGetTypeInfo: 1 TYPE_NAME, 2 DATA_TYPE, 3 COLUMN_SIZE, 4 LITERAL_PREFIX, 5 LITERAL_SUFFIX,
    // 6 CREATE_PARAMS, 7 NULLABLE, 8 CASE_SENSITIVE, 9 SEARCHABLE, 10 UNSIGNED_ATTRIBUTE,
    // 11 FIXED_PREC_SCALE, 12 AUTO_UNIQUE_VALUE, 13 LOCAL_TYPE_NAME, 14 MINIMUM_SCALE, 15 MAXIMUM_SCALE.
    for (std::vector<Variant>& row : ReadAllOdbcRows(*statement)) {
        if (row.size() < 15) continue;
        const auto sqlType = static_cast<SQLSMALLINT>(SchemaInt64Or(row[1], 0));
        const bool isUnsigned = SchemaInt64Or(row[9], 0) != 0;
        const std::string typeName = SchemaString(row[0]);
        const int32_t adoType = AdoTypeOfOdbc(sqlType, isUnsigned, typeName);
        if (!dataType.empty() && std::to_string(adoType) != dataType) continue;
        const int64_t size = SchemaInt64Or(row[2], 0);
        auto flag = [](const Variant& v) {
            return v.IsEmptyOrNull() ? Variant::Null() : Variant(v.AsInt64() != 0);
        };
        rows.push_back({SchemaText(row[0]),
                        Variant(adoType),
                        SchemaInt(row[2]),
                        SchemaText(row[3]),
                        SchemaText(row[4]),
                        SchemaText(row[5]),
                        Variant(SchemaInt64Or(row[6], 0) == SQL_NULLABLE),
                        flag(row[7]),
                        SchemaInt(row[8]),
                        flag(row[9]),
                        flag(row[10]),
                        flag(row[11]),
                        SchemaText(row[12]),
                        SchemaInt(row[13]),
                        SchemaInt(row[14]),
                        Variant::Null(),
                        Variant::Null(),
                        Variant::Null(),
                        Variant(IsLongOdbcColumn(sqlType, size)),
                        Variant::Null(),
                        Variant(IsFixedLengthOdbcType(sqlType) || !IsCharacterOdbcType(sqlType))});
    }
    return MemoryRowSource({{"TYPE_NAME", adVarWChar},       {"DATA_TYPE", adUnsignedSmallInt},
                            {"COLUMN_SIZE", adUnsignedInt},  {"LITERAL_PREFIX", adVarWChar},
                            {"LITERAL_SUFFIX", adVarWChar},  {"CREATE_PARAMS", adVarWChar},
                            {"IS_NULLABLE", adBoolean},      {"CASE_SENSITIVE", adBoolean},
                            {"SEARCHABLE", adUnsignedInt},   {"UNSIGNED_ATTRIBUTE", adBoolean},
                            {"FIXED_PREC_SCALE", adBoolean}, {"AUTO_UNIQUE_VALUE", adBoolean},
                            {"LOCAL_TYPE_NAME", adVarWChar}, {"MINIMUM_SCALE", adSmallInt},
                            {"MAXIMUM_SCALE", adSmallInt},   {"GUID", adGUID},
                            {"TYPELIB", adVarWChar},         {"VERSION", adVarWChar},
                            {"IS_LONG", adBoolean},          {"BEST_MATCH", adBoolean},
                            {"IS_FIXEDLENGTH", adBoolean}},
                           std::move(rows));
}

Variant SchemaInfoLength(OdbcSession& session, SQLUSMALLINT item) {
    SQLUSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(session.Dbc(), item, &length, sizeof length, nullptr)) || length == 0)
        return Variant::Null();
    return Variant(static_cast<int32_t>(length));
}

std::unique_ptr<RowSource> SchemaKeywords(OdbcSession& session) {
    SchemaRows rows;
    const std::string list = SchemaInfoText(session, SQL_KEYWORDS);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        std::erase_if(word, [](char ch) { return ch == ' '; });
        if (!word.empty()) rows.push_back({Variant(word)});
        start = end + 1;
    }
    return MemoryRowSource({{"KEYWORD", adVarWChar}}, std::move(rows));
}

std::unique_ptr<RowSource> SchemaLiterals(OdbcSession& session) {
    // The OLE DB literal numbers and what the driver tells of each.
    struct LiteralOf {
        const char* Name;
        int32_t Literal;
        SQLUSMALLINT LengthInfo; // 0: no length
        SQLUSMALLINT ValueInfo;  // 0: no value
    };
    static constexpr LiteralOf literals[] = {
        {"DBLITERAL_CATALOG_NAME", 2, SQL_MAX_CATALOG_NAME_LEN, 0},
        {"DBLITERAL_CATALOG_SEPARATOR", 3, 0, SQL_CATALOG_NAME_SEPARATOR},
        {"DBLITERAL_COLUMN_NAME", 6, SQL_MAX_COLUMN_NAME_LEN, 0},
        {"DBLITERAL_INDEX_NAME", 11, SQL_MAX_IDENTIFIER_LEN, 0},
        {"DBLITERAL_QUOTE", 15, 0, SQL_IDENTIFIER_QUOTE_CHAR},
        {"DBLITERAL_SCHEMA_NAME", 16, SQL_MAX_SCHEMA_NAME_LEN, 0},
        {"DBLITERAL_TABLE_NAME", 17, SQL_MAX_TABLE_NAME_LEN, 0},
        {"DBLITERAL_USER_NAME", 19, SQL_MAX_USER_NAME_LEN, 0},
    };
    SchemaRows rows;
    for (const LiteralOf& literal : literals)
        rows.push_back(
            {Variant(literal.Name),
             literal.ValueInfo ? Variant(SchemaInfoText(session, literal.ValueInfo)) : Variant::Null(),
             Variant::Null(), Variant::Null(), Variant(literal.Literal), Variant(true),
             literal.LengthInfo ? SchemaInfoLength(session, literal.LengthInfo) : Variant::Null()});
    return MemoryRowSource({{"LITERAL_NAME", adVarWChar},
                            {"LITERAL_VALUE", adVarWChar},
                            {"INVALID_CHARS", adVarWChar},
                            {"INVALID_STARTING_CHARS", adVarWChar},
                            {"LITERAL", adInteger},
                            {"SUPPORTED", adBoolean},
                            {"MAXLEN", adUnsignedInt}},
                           std::move(rows));
}

} // namespace

std::unique_ptr<RowSource> SchemaRowSource(OdbcSession& session, int32_t schema,
                                           std::span<const Variant> restrictions) {
    switch (schema) {
    case adSchemaCatalogs:
        return SchemaCatalogs(session, restrictions);
    case adSchemaColumns:
        return SchemaColumns(session, restrictions);
    case adSchemaIndexes:
        return SchemaIndexes(session, restrictions);
    case adSchemaTables:
        return SchemaTables(session, restrictions);
    case adSchemaProviderTypes:
        return SchemaProviderTypes(session, restrictions);
    case adSchemaPrimaryKeys:
        return SchemaPrimaryKeys(session, restrictions);
    case adSchemaDBInfoKeywords:
        return SchemaKeywords(session);
    case adSchemaDBInfoLiterals:
        return SchemaLiterals(session);
    default:
        throw EAdoError("Schema rowset " + std::to_string(schema) + " is not supported by the provider");
    }
}

} // namespace korvo::ado::detail
