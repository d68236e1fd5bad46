// MS SQL table definitions: index names table_IndN, creating tables, and
// changing a table either in place (index drops, ALTER TABLE ... DROP
// COLUMN, sp_rename, index creation) or by a rebuild through a temporary
// table that receives the rows, all inside one transaction.
//
// Every statement is a command without parameters; every name in it passed
// CheckSqlName before the first statement ran.
#include <algorithm>

#include "db/mssql/MSSQLZeDbs.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Any of these means the table is rebuilt (the value 1, field added, type,
// size, required flag or position changed).
constexpr TTableModifications kMSSQLRebuildMask = 0x1E5;
// An index entry whose stored index is dropped first.
constexpr TTableModifications kMSSQLIndexDropMask =
    tmIndexDeleted | tmIndexFields | tmIndexPrimary | tmIndexUnique;
// An index entry whose new index is created at the end.
constexpr TTableModifications kMSSQLIndexCreateMask =
    tmIndexAdded | tmIndexFields | tmIndexPrimary | tmIndexUnique;

std::string MSSQLIndexName(const std::string& table, int32_t number) {
    return table + "_Ind" + std::to_string(number);
}

// The index fields as "([a],[b])".
std::string MSSQLIndexFields(const TIndexDef& index) {
    return "(" + index.FieldsText(",", "[", "]") + ")";
}

const TFieldDef& MSSQLFieldByID(const TTableDef& def, int32_t id) {
    const int32_t at = def.Fields.IndexOfID(id);
    KORVO_ASSERT_MSG(at >= 0, "Field not found");
    return def.Fields[at];
}

const TIndexDef& MSSQLIndexByID(const TTableDef& def, int32_t id) {
    const int32_t at = def.Indexes.IndexOfID(id);
    KORVO_ASSERT_MSG(at >= 0, "Index not found");
    return def.Indexes[at];
}

// Every name of a definition that may reach a statement.
void CheckMSSQLNames(const TTableDef& def) {
    for (int32_t i = 0; i < def.Fields.Count(); ++i)
        CheckSqlName(def.Fields[i].Name);
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
        CheckSqlName(def.Indexes[i].Name);
        for (const std::string& field : def.Indexes[i].Fields)
            CheckSqlName(field);
    }
}

} // namespace

TMSSQLDb& TMSSQLTableDef::MSSQLDb() const {
    return static_cast<TMSSQLDb&>(Db());
}

void TMSSQLTableDef::AssignIndexNames(TTableDef* def, const TTableDef* older) {
    KORVO_ASSERT_MSG(def != nullptr, "Object required");
    const std::string table = MSSQLDb().TablePartOfName(def->Name);
    int32_t number = 1;
    for (int32_t i = 0; i < def->Indexes.Count(); ++i) {
        TIndexDef& index = def->Indexes[i];
        if (index.Primary) continue;
        while (older && older->Indexes.IndexOfName(MSSQLIndexName(table, number), false) >= 0)
            ++number;
        index.Name = MSSQLIndexName(table, number++);
    }
}

void TMSSQLTableDef::DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) {
    TTableDef named;
    named.Assign(def);
    AssignIndexNames(&named, nullptr);
    TAdoTableDef::DoCreateTable(name, named, withIndexes);
}

void TMSSQLTableDef::RunStatement(const std::string& sql) {
    Db().CreateCommand(sql, nullptr, 0, true)->Execute(nullptr, 0);
}

void TMSSQLTableDef::CreateIndex(const std::string& table, const TIndexDef& index) {
    if (index.Primary)
        RunStatement(Format("ALTER TABLE [%s] ADD PRIMARY KEY %s", {table, MSSQLIndexFields(index)}));
    else
        RunStatement(Format("CREATE %s INDEX [%s] ON [%s] %s",
                            {index.Unique ? " UNIQUE" : "", index.Name, table, MSSQLIndexFields(index)}));
}

void TMSSQLTableDef::DropIndex(const std::string& table, const TIndexDef& index) {
    if (index.Primary)
        RunStatement(Format("ALTER TABLE [%s] DROP CONSTRAINT [%s]", {table, index.Name}));
    else
        RunStatement(Format("DROP INDEX [%s].[%s]", {table, index.Name}));
}

void TMSSQLTableDef::DoAlterTable(const TTableDef& stored, const TTableDef& working) {
    // Both definitions are references here: "Object not initialized" cannot arise.
    TTableDef target;
    target.Assign(working);
    const TTableModificationInfo changes = target.Compare(stored, true);
    if (changes.empty()) return;

    TMSSQLDb& db = MSSQLDb();
    const std::string oldName = db.TablePartOfName(stored.Name);
    const std::string newName = db.TablePartOfName(target.Name);
    AssignIndexNames(&target, &stored);
    CheckSqlName(oldName);
    CheckSqlName(newName);
    CheckMSSQLNames(stored);
    CheckMSSQLNames(target);

    const bool rebuild = HasModification(kMSSQLRebuildMask, changes, false);
    db.BeginTransaction();
    try {
        if (rebuild)
            Rebuild(stored, target, oldName, newName);
        else
            Alter(stored, target, changes, oldName, newName);
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
            // The failure of the change is the one to report.
        }
        throw;
    }
    db.Commit();
}

void TMSSQLTableDef::Rebuild(const TTableDef& stored, const TTableDef& target, const std::string& oldName,
                             const std::string& newName) {
    TMSSQLDb& db = MSSQLDb();
    const std::string tmp = MakeUniqueTableName(&db, oldName, "_TMP");
    CheckSqlName(tmp);
    DoCreateTable(tmp, target, false);

    const TZeDbFieldMap map = BuildFieldMap(stored, target);
    if (!map.empty()) {
        std::string columns;
        std::string values;
        for (size_t i = 0; i < map.size(); ++i) {
            const TZeDbFieldDef& from = map[i].First;
            const TZeDbFieldDef& to = map[i].Second;
            if (i > 0) {
                columns += ",";
                values += ",";
            }
            columns += "[" + to.Name + "]";
            if (from.DataType == to.DataType && from.Size == to.Size)
                values += "[" + from.Name + "]";
            else
                values += "CONVERT(" + TypeDeclaration(to.DataType, to.Size) + ",[" + from.Name + "])";
        }
        RunStatement("IF EXISTS(SELECT * FROM [" + oldName + "]) EXEC('INSERT INTO [" + tmp + "] (" +
                     columns + ") SELECT " + values + " FROM [" + oldName + "] TABLOCKX')");
    }
    for (int32_t i = 0; i < target.Indexes.Count(); ++i)
        CreateIndex(tmp, target.Indexes[i]);
    db.DropTable(oldName);
    RunStatement("EXECUTE sp_rename '[" + tmp + "]', '" + newName + "'");
}

void TMSSQLTableDef::Alter(const TTableDef& stored, const TTableDef& target,
                           const TTableModificationInfo& changes, const std::string& oldName,
                           const std::string& newName) {
    // Indexes to drop, each once, in order of first appearance.
    std::vector<const TIndexDef*> drops;
    auto dropOnce = [&](const TIndexDef* index) {
        if (index && std::find(drops.begin(), drops.end(), index) == drops.end()) drops.push_back(index);
    };
    for (const TTableModificationEntry& change : changes) {
        if ((change.Flags & tmFieldDeleted) != 0) {
            const std::string& field = MSSQLFieldByID(stored, change.ID).Name;
            for (int32_t i = 0; i < stored.Indexes.Count(); ++i) {
                const TStringDynArray& fields = stored.Indexes[i].Fields;
                if (std::find(fields.begin(), fields.end(), field) != fields.end()) {
                    dropOnce(&stored.Indexes[i]);
                    break;
                }
            }
        }
        if ((change.Flags & kMSSQLIndexDropMask) != 0) dropOnce(&MSSQLIndexByID(stored, change.ID));
    }
    for (const TIndexDef* index : drops)
        DropIndex(oldName, *index);

    for (const TTableModificationEntry& change : changes) {
        if ((change.Flags & tmFieldDeleted) != 0)
            RunStatement(Format("ALTER TABLE [%s] DROP COLUMN [%s]",
                                {oldName, MSSQLFieldByID(stored, change.ID).Name}));
        if ((change.Flags & tmFieldName) != 0)
            RunStatement(Format(
                "EXECUTE sp_rename '[%s].[%s]', '%s', 'COLUMN'",
                {oldName, MSSQLFieldByID(stored, change.ID).Name, MSSQLFieldByID(target, change.ID).Name}));
    }
    if (oldName != newName) RunStatement("EXECUTE sp_rename '[" + oldName + "]', '" + newName + "'");

    for (const TTableModificationEntry& change : changes)
        if ((change.Flags & kMSSQLIndexCreateMask) != 0)
            CreateIndex(newName, MSSQLIndexByID(target, change.ID));
}

} // namespace korvo
