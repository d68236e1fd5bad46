// Oracle table definitions: reading with the primary key from the Oracle
// catalogue, index names of at most 30 characters that no index of the
// database has yet, and changes made either by index statements or by
// rebuilding the table through a saved copy, with the renames undone when
// a step fails.
#include <algorithm>
#include <exception>

#include "db/oracle/OracleZeDbs.h"
#include "platform/SysUtils.h"

namespace korvo {

using namespace ado;

namespace {

// Changes of fields (and the value 1) that need the table rebuilt.
constexpr TTableModifications OracleRebuildChanges = 0x1FD;
// Changes of an index that drop it and create it anew.
constexpr TTableModifications OracleIndexRemade = tmIndexFields | tmIndexPrimary | tmIndexUnique;

// The statement that makes an index of table.
std::string OracleCreateIndexText(const std::string& table, const TIndexDef& index) {
    const std::string fields = "(" + index.FieldsText(",", "[", "]") + ")";
    if (index.Primary) return "ALTER TABLE [" + table + "] ADD PRIMARY KEY " + fields;
    return std::string("CREATE") + (index.Unique ? " UNIQUE" : "") + " INDEX [" + index.Name + "] ON [" +
           table + "] " + fields;
}

std::string OracleDropIndexText(const std::string& table, const TIndexDef& index) {
    if (index.Primary) return "ALTER TABLE [" + table + "] DROP CONSTRAINT [" + index.Name + "]";
    return "DROP INDEX [" + index.Name + "]";
}

// The index of def with that identity (assertion "Index out of bound").
const TIndexDef& OracleIndexOfID(const TTableDef& def, int32_t id) {
    const int32_t at = def.Indexes.IndexOfID(id);
    KORVO_ASSERT_MSG(at >= 0, "Index out of bound");
    return def.Indexes[at];
}

void CheckOracleIndexNames(const TIndexDef& index) {
    CheckSqlName(index.Name);
    for (const std::string& field : index.Fields)
        CheckSqlName(field);
}

// Runs undo after a failure and passes the failure on; a failure of undo
// itself gives way to the first one.
template <class Step, class Undo> void OracleUndoOnFailure(Step step, Undo undo) {
    try {
        step();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            undo();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

} // namespace

std::string OracleIndexName(std::string_view table, int32_t counter, int32_t maxLength) {
    const std::string tail = "_IND" + IntToHex(static_cast<uint64_t>(counter), 2);
    return FitNameToLimit(table, tail, TZeDbNameLimit{zluUtf8Bytes, maxLength});
}

TOracleDbTableDef::TOracleDbTableDef(TOracleDb* connection) : TAdoTableDef(connection) {
    SetCaseSensitive(true);
}

std::string TOracleDbTableDef::TypeDeclaration(TZeDbDataType type, int32_t size) {
    std::string text = Db().GetTypeName(type);
    if (type == zdtString) {
        // Piece by piece: GCC 12 warns falsely on "(" + std::string&&.
        text += '(';
        text += std::to_string(size);
        text += " CHAR)";
    }
    return text;
}

// ---- index names

bool TOracleDbTableDef::IndexExists(const std::string& name) {
    const Variant restrictions[] = {Variant(), Variant(), Variant(name), Variant(), Variant()};
    return !Db().AdoConnection()->OpenSchema(adSchemaIndexes, restrictions)->Eof();
}

void TOracleDbTableDef::NameIndexes(TTableDef& def, const std::string& table) {
    std::vector<std::string> given;
    int32_t counter = 0;
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TIndexDef& index = def.Indexes[i];
        if (index.Primary) continue;
        std::string name = OracleIndexName(table, counter, maxNameLength_);
        while (std::find(given.begin(), given.end(), name) != given.end() || IndexExists(name))
            name = OracleIndexName(table, ++counter, maxNameLength_);
        given.push_back(name);
        index.Name = std::move(name);
    }
}

// ---- reading

void TOracleDbTableDef::DoReadTableDef(const std::string& name, TTableDef& def) {
    TAdoTableDef::DoReadTableDef(name, def);
    MarkPrimaryByConstraint(name, def);
    if (def.Indexes.Count() > 0 && !def.Indexes.GetPrimary()) MarkPrimaryByKeyColumns(name, def);
}

void TOracleDbTableDef::MarkPrimaryByConstraint(const std::string& name, TTableDef& def) {
    TAdoDb& db = Db();
    const Variant schema = db.GetDefaultSchema();
    // Table and owner are bound, never pasted into the text.
    const ComPtr<IZeDbSQLCommand> command = db.CreateCommandA(
        "SELECT * FROM ALL_CONSTRAINTS WHERE TABLE_NAME=? and CONSTRAINT_TYPE = 'P' and OWNER=?",
        {zdtString, zdtString}, false);
    const ComPtr<IZeDbCursor> rows = command->ExecuteA(
        {Variant(name), Variant(schema.IsEmptyOrNull() ? std::string() : schema.AsString())});
    if (!rows) return;
    for (; !rows->Eof(); rows->Next()) {
        const std::string indexName = rows->GetAsString(Variant("INDEX_NAME"), {});
        const int32_t at = def.Indexes.IndexOfName(indexName, true);
        if (!indexName.empty() && at >= 0) def.Indexes[at].Primary = true;
    }
}

void TOracleDbTableDef::MarkPrimaryByKeyColumns(const std::string& name, TTableDef& def) {
    TAdoDb& db = Db();
    const Variant restrictions[] = {Variant(), db.GetDefaultSchema(), Variant(name)};
    std::vector<std::pair<int64_t, std::string>> key;
    for (const std::shared_ptr<TAdoRecordset> rows =
             db.AdoConnection()->OpenSchema(adSchemaPrimaryKeys, restrictions);
         !rows->Eof(); rows->MoveNext()) {
        const Variant& column = rows->Field("COLUMN_NAME").Value();
        const Variant& ordinal = rows->Field("ORDINAL").Value();
        if (column.IsEmptyOrNull()) continue;
        key.emplace_back(ordinal.IsEmptyOrNull() ? 0 : ordinal.AsInt64(), column.AsString());
    }
    if (key.empty()) return;
    std::stable_sort(key.begin(), key.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        TIndexDef& index = def.Indexes[i];
        const bool holdsKey = std::all_of(key.begin(), key.end(), [&](const auto& column) {
            return std::find(index.Fields.begin(), index.Fields.end(), column.second) != index.Fields.end();
        });
        if (holdsKey) {
            index.Primary = true;
            return;
        }
    }
}

// ---- creating

void TOracleDbTableDef::CreateTableHead(const std::string& table, const TTableDef& def) {
    // Every name is checked before the first statement runs.
    for (int32_t i = 0; i < def.Indexes.Count(); ++i)
        CheckOracleIndexNames(def.Indexes[i]);
    TTableDef head;
    head.Assign(def);
    for (int32_t i = head.Indexes.Count() - 1; i >= 0; --i)
        if (!head.Indexes[i].Primary) head.Indexes.Delete(i);
    TAdoTableDef::DoCreateTable(table, head, true);
}

void TOracleDbTableDef::CreateOtherIndexes(const std::string& table, const TTableDef& def) {
    for (int32_t i = 0; i < def.Indexes.Count(); ++i)
        if (!def.Indexes[i].Primary) RunStatement(OracleCreateIndexText(table, def.Indexes[i]));
}

void TOracleDbTableDef::DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) {
    if (!withIndexes) {
        TAdoTableDef::DoCreateTable(name, def, false);
        return;
    }
    const std::string table = Db().TablePartOfName(name);
    CheckSqlName(table);
    TTableDef named;
    named.Assign(def);
    NameIndexes(named, table);
    CreateTableHead(table, named);
    CreateOtherIndexes(table, named);
}

// ---- changing

void TOracleDbTableDef::RunStatement(const std::string& text) {
    Db().CreateCommand(text, nullptr, 0, true)->Execute(nullptr, 0);
}

void TOracleDbTableDef::RenameTable(const std::string& from, const std::string& to) {
    CheckSqlName(from);
    CheckSqlName(to);
    RunStatement("ALTER TABLE \"" + from + "\" RENAME TO \"" + to + "\"");
}

void TOracleDbTableDef::DoAlterTable(const TTableDef& stored, const TTableDef& working) {
    const TTableModificationInfo changes = working.Compare(stored, true);
    if (changes.empty()) return;
    CheckSqlName(stored.Name);
    CheckSqlName(working.Name);
    TTableDef target;
    target.Assign(working);
    NameIndexes(target, target.Name);
    if (HasModification(OracleRebuildChanges, changes, false))
        Rebuild(stored, target);
    else
        ChangeIndexes(stored, target, changes);
}

void TOracleDbTableDef::Rebuild(const TTableDef& stored, const TTableDef& target) {
    if (stored.Name != target.Name) {
        BuildTableFrom(stored.Name, stored, target);
        return;
    }
    const std::string saved = MakeUniqueTableName(&Db(), stored.Name, "_SAVE");
    RenameTable(stored.Name, saved);
    OracleUndoOnFailure([&] { BuildTableFrom(saved, stored, target); },
                        [&] { RenameTable(saved, stored.Name); });
}

void TOracleDbTableDef::BuildTableFrom(const std::string& source, const TTableDef& stored,
                                       const TTableDef& target) {
    TAdoDb& db = Db();
    const TZeDbFieldMap map = BuildFieldMap(stored, target);
    std::string into, from;
    for (const TZeDbFieldMapItem& item : map) {
        CheckSqlName(item.First.Name);
        CheckSqlName(item.Second.Name);
        into += (into.empty() ? "[" : ",[") + item.Second.Name + "]";
        from += (from.empty() ? "[" : ",[") + item.First.Name + "]";
    }
    CreateTableHead(target.Name, target);
    OracleUndoOnFailure(
        [&] {
            CreateOtherIndexes(target.Name, target);
            if (!map.empty())
                RunStatement("INSERT INTO [" + target.Name + "] (" + into + ") SELECT " + from + " FROM [" +
                             source + "]");
            db.DropTable(source);
        },
        [&] { db.DropTable(target.Name); });
}

void TOracleDbTableDef::ChangeIndexes(const TTableDef& stored, const TTableDef& target,
                                      const TTableModificationInfo& changes) {
    const std::string& table = target.Name;
    auto change = [&] {
        for (const TTableModificationEntry& entry : changes) {
            if (entry.Flags == tmIndexDeleted) {
                const TIndexDef& old = OracleIndexOfID(stored, entry.ID);
                CheckSqlName(old.Name);
                RunStatement(OracleDropIndexText(table, old));
            } else if ((entry.Flags & OracleIndexRemade) != 0) {
                const TIndexDef& old = OracleIndexOfID(stored, entry.ID);
                const TIndexDef& index = OracleIndexOfID(target, entry.ID);
                CheckSqlName(old.Name);
                CheckOracleIndexNames(index);
                RunStatement(OracleDropIndexText(table, old));
                RunStatement(OracleCreateIndexText(table, index));
            } else if (entry.Flags == tmIndexAdded) {
                const TIndexDef& index = OracleIndexOfID(target, entry.ID);
                CheckOracleIndexNames(index);
                RunStatement(OracleCreateIndexText(table, index));
            }
        }
    };
    if (stored.Name == target.Name) {
        change();
        return;
    }
    RenameTable(stored.Name, table);
    OracleUndoOnFailure(change, [&] { RenameTable(table, stored.Name); });
}

} // namespace korvo
