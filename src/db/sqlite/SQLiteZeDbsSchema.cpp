// The schema side of the SQLite connection: table definitions read from
// SQLite's catalogue, tables and indexes made from a definition, tables
// renamed or rebuilt, table existence, dropping, and the metadata row sets.
//
// Names reach SQL text only after CheckSqlName, written in brackets (or, in
// CREATE INDEX, in double quotes); a name looked up in sqlite_master is a
// bound parameter.
#include <algorithm>
#include <utility>
#include <vector>

#include "db/ZeDbStdImpl.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "db/sqlite/SqliteUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr const char* kUnknownFieldName = "Неизвестное имя поля [%s] таблицы [%s]";
constexpr const char* kUnknownIndexName = "Ошибка при чтений имени индекса таблицы [%s]";
constexpr const char* kIndexNotFound = "индекс [%s] не найден";
constexpr const char* kIndexFieldNotFound = "Не найдено поле \"%s\", индекса \"%s\" ";

constexpr int32_t kMaxNameLength = 255;
constexpr int32_t kStringTypeSize = 255;

// The types metadata lists, in this order.
constexpr std::array<TZeDbDataType, 10> kListedTypes{zdtBoolean,  zdtInteger, zdtFloat, zdtCurrency,
                                                     zdtDateTime, zdtDate,    zdtTime,  zdtString,
                                                     zdtMemo,     zdtBinary};

// The rows of a statement whose one parameter is a name.
ComPtr<IZeDbCursor> SelectByName(IZeDb& db, const std::string& sql, const std::string& name) {
    return db.CreateCommandA(sql, {zdtString}, false)->ExecuteA({Variant(name)});
}

bool IndexExists(IZeDb& db, const std::string& name) {
    return !SelectByName(db, "select * from [sqlite_master] where ([type] = 'index') AND ([name] = ?) ", name)
                ->Eof();
}

// The integer between the first "(" and the first ")" of a declared type; 0
// without "(". Anything else there (also nothing) fails the conversion.
int32_t DeclaredSize(std::string_view declType) {
    const size_t open = declType.find('(');
    if (open == std::string_view::npos) return 0;
    const size_t close = declType.find(')');
    const std::string_view digits =
        close != std::string_view::npos && close > open ? declType.substr(open + 1, close - open - 1) : "";
    return StrToInt(digits);
}

bool IsSystemTable(std::string_view name) {
    return std::any_of(SqliteSystemTables.begin(), SqliteSystemTables.end(),
                       [name](std::string_view system) { return SameText(name, system); });
}

// Returns the key columns (in key order) that table_info reports.
TStringDynArray ReadFields(IZeDb& db, const std::string& table, TTableDef& def) {
    std::vector<std::pair<int32_t, std::string>> keys;
    for (const ComPtr<IZeDbCursor> rows = db.ExecSQL("PRAGMA table_info([" + table + "])", false);
         !rows->Eof(); rows->Next()) {
        const std::string name = rows->GetAsString("name", "");
        KORVO_ASSERT_MSG(!name.empty(), Format(kUnknownFieldName, {name, table}));
        const std::string declType = rows->GetAsString("type", "");
        TFieldDef& field = def.Fields.Add();
        field.Name = name;
        field.DataType = SqliteDeclTypeToDataType(declType);
        field.Size = DeclaredSize(declType);
        field.Required = rows->GetAsInteger("notnull", 0) != 0;
        if (const int32_t key = rows->GetAsInteger("pk", 0); key > 0) keys.emplace_back(key, name);
    }
    std::sort(keys.begin(), keys.end());
    TStringDynArray names;
    for (auto& key : keys)
        names.push_back(std::move(key.second));
    return names;
}

// A key of one INTEGER column is SQLite's row id and gets no index of its
// own: it is read as an unnamed primary unique index, so that a definition
// read back (and a table rebuilt from it) keeps its key.
void AddRowIdKey(const TStringDynArray& keys, TTableDef& def) {
    if (keys.empty()) return;
    for (int32_t i = 0; i < def.Indexes.Count(); ++i)
        if (def.Indexes[i].Primary) return;
    TIndexDef& index = def.Indexes.Add();
    index.Primary = true;
    index.Unique = true;
    index.Fields = keys;
}

void ReadIndexes(IZeDb& db, const std::string& table, TTableDef& def) {
    for (const ComPtr<IZeDbCursor> rows = db.ExecSQL("PRAGMA index_list([" + table + "])", false);
         !rows->Eof(); rows->Next()) {
        const std::string name = rows->GetAsString("name", "");
        KORVO_ASSERT_MSG(!name.empty(), Format(kUnknownIndexName, {table}));
        TIndexDef& index = def.Indexes.Add();
        index.Name = name;
        index.Unique = rows->GetAsInteger("unique", 0) != 0;
    }
    // An index SQLite made for a key constraint has no SQL of its own.
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TIndexDef& index = def.Indexes[i];
        const ComPtr<IZeDbCursor> row =
            SelectByName(db, "SELECT * FROM sqlite_master WHERE (type = 'index') and name =? ", index.Name);
        KORVO_ASSERT_MSG(!row->Eof(), Format(kIndexNotFound, {index.Name}));
        index.Primary = Trim(row->GetAsString("sql", "")).empty();
    }
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TIndexDef& index = def.Indexes[i];
        CheckSqlName(index.Name);
        for (const ComPtr<IZeDbCursor> rows = db.ExecSQL("PRAGMA index_info([" + index.Name + "])", false);
             !rows->Eof(); rows->Next()) {
            const std::string field = rows->GetAsString("name", "");
            KORVO_ASSERT_MSG(def.Fields.IndexOfName(field, false) >= 0,
                             Format(kIndexFieldNotFound, {field, index.Name}));
            index.Fields.push_back(field);
        }
    }
}

// One index per index of def that is not primary, on table, each named
// "<table>_<n>" with the first n no index of the database has. The names
// are checked by the caller.
void CreateIndexes(IZeDb& db, const std::string& table, const TTableDef& def) {
    int32_t number = 0;
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        const TIndexDef& index = def.Indexes[i];
        if (index.Primary) continue;
        std::string name;
        do {
            name = table + "_" + IntToStr(number++);
        } while (IndexExists(db, name));
        db.ExecSQL(SqliteCreateIndexSql(name, table, index), false);
    }
}

std::string TempTableName(const std::string& table, int32_t n) {
    return table + std::string(SqliteTempTableSuffix) + IntToStr(n);
}

void RenameTable(IZeDb& db, const std::string& from, const std::string& to) {
    db.ExecSQL("ALTER TABLE [" + from + "] RENAME TO [" + to + "]", false);
}

// Names in brackets, joined by ",".
template <class Name> std::string BracketedList(const TZeDbFieldMap& map, Name name) {
    std::string list;
    for (const TZeDbFieldMapItem& item : map) {
        if (!list.empty()) list += ",";
        list += '[';
        list += name(item);
        list += ']';
    }
    return list;
}

} // namespace

// ---- TSQLiteZeDB

ComPtr<TZeDbTableDef> TSQLiteZeDB::CreateTableDef() {
    return ComPtr<TZeDbTableDef>(new TSQLiteTableDef(this));
}

bool TSQLiteZeDB::DoTableExists(const std::string& name) {
    // SQLite's own names ignore the case of Latin letters: so does this test.
    return !SelectByName(*this, "SELECT * FROM sqlite_master where [tbl_name] =? COLLATE NOCASE", name)->Eof();
}

void TSQLiteZeDB::DoDropTable(const std::string& name) {
    CheckSqlName(name);
    ExecSQL("DROP TABLE [" + name + "]", false);
}

ComPtr<IZeDbCursor> TSQLiteZeDB::DoGetMetadata(TZeDbMetadataKind kind) {
    const Variant null = Variant::Null();
    switch (kind) {
    case zmkRelations: {
        ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 16, RelationsFieldDefs()));
        for (const ComPtr<IZeDbCursor> rows = ExecSQL("SELECT * FROM sqlite_master", false); !rows->Eof();
             rows->Next()) {
            const std::string type = rows->GetAsString("type", "");
            const Variant table(rows->GetAsString("tbl_name", ""));
            if (IsSystemTable(table.AsString()))
                cursor->AddRow(TVariantDynArray{table, Variant(true), Variant(0)});
            else if (type == "table")
                cursor->AddRow(TVariantDynArray{table, Variant(false), Variant(0)});
            else if (type == "view")
                cursor->AddRow(TVariantDynArray{table, Variant(false), Variant(1)});
        }
        return cursor;
    }
    case zmkLiteralInfo: {
        ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 3, LiteralInfoFieldDefs()));
        for (int32_t literalType = 0; literalType < 3; ++literalType)
            cursor->AddRow(TVariantDynArray{Variant(literalType), Variant(kMaxNameLength), Variant(false),
                                            null, null, null, null});
        return cursor;
    }
    case zmkReservedWords: {
        ComPtr<TInMemoryCursor> cursor(
            new TInMemoryCursor(this, int32_t(SqliteReservedWords.size()), ReservedWordsFieldDefs()));
        for (const std::string_view word : SqliteReservedWords)
            cursor->AddRow(TVariantDynArray{Variant(std::string(word))});
        return cursor;
    }
    case zmkDataTypesInfo: {
        ComPtr<TInMemoryCursor> cursor(
            new TInMemoryCursor(this, int32_t(kListedTypes.size()), DataTypesInfoFieldDefs()));
        for (const TZeDbDataType type : kListedTypes) {
            const Variant size = type == zdtString ? Variant(kStringTypeSize) : null;
            cursor->AddRow(TVariantDynArray{
                Variant(int32_t(type)), Variant(std::string(SqliteDataTypeName(type))), size, null, null});
        }
        return cursor;
    }
    default:
        return nullptr;
    }
}

// ---- TSQLiteTableDef

TSQLiteZeDB& TSQLiteTableDef::Db() const {
    // Made only by TSQLiteZeDB::CreateTableDef; the base checked the connection.
    return static_cast<TSQLiteZeDB&>(*Connection());
}

void TSQLiteTableDef::DoReadTableDef(const std::string& name, TTableDef& def) {
    def.Clear();
    TSQLiteZeDB& db = Db();
    if (!db.TableExists(name)) return;
    CheckSqlName(name);
    def.Name = name;
    const TStringDynArray keys = ReadFields(db, name, def);
    ReadIndexes(db, name, def);
    AddRowIdKey(keys, def);
}

void TSQLiteTableDef::DoCreateTable(const std::string& name, const TTableDef& def, bool withKeys) {
    TSQLiteZeDB& db = Db();
    db.ExecSQL(TSqliteUtils(db.Handle()).BuildCreateTableSql(name, def), false);
    if (withKeys) CreateIndexes(db, name, def);
}

void TSQLiteTableDef::DoAlterTable(const TTableDef& stored, const TTableDef& working) {
    CheckTableDefNames(stored.Name, stored);
    CheckTableDefNames(working.Name, working);
    TSQLiteZeDB& db = Db();
    if (HasModification(tmTableName, working.Compare(stored, true), true)) {
        RenameTable(db, stored.Name, working.Name);
        return;
    }
    db.BeginTransaction();
    try {
        int32_t n = 1;
        while (db.TableExists(TempTableName(working.Name, n)))
            ++n;
        const std::string temp = TempTableName(working.Name, n);
        DoCreateTable(temp, working, false);
        const TZeDbFieldMap map = BuildFieldMap(stored, working);
        CreateIndexes(db, temp, working);
        if (!map.empty()) {
            const std::string select =
                "SELECT " +
                BracketedList(map, [](const TZeDbFieldMapItem& item) { return item.First.Name; }) +
                " FROM [" + stored.Name + "]";
            db.ExecSQL(
                "INSERT INTO [" + temp + "] (" +
                    BracketedList(map, [](const TZeDbFieldMapItem& item) { return item.Second.Name; }) +
                    ") " + select + "WHERE EXISTS(" + select + ");",
                false);
        }
        db.DropTable(stored.Name);
        RenameTable(db, temp, working.Name);
        db.Commit();
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
            // The rebuild's failure is the one to report.
        }
        throw;
    }
}

} // namespace korvo
