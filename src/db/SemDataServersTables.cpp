// The attribute-data server's changes: row changes with their notifications,
// table renames and table definitions (created, changed in place, or rebuilt
// through a temporary copy when the link type changes).
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/AutoUtils.h"
#include "base/GisTypes.h"
#include "base/LogFiles.h"
#include "db/SemDataServers.h"
#include "db/ZeDbDefs.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Raises for a bad name or a missing type. SubSize is not carried over.
TZeDbFieldDef SemFieldUpdateToZeDb(const TSemFieldDefUpdate& update) {
    CheckSqlName(update.NewName);
    if (!update.FieldType) throw EZeDbException(Format(ZeDbFieldNotFoundFormat, {update.NewName}));
    return {update.NewName, update.FieldType->ZeDbType, update.Size, update.Required};
}

TZeDbIndexDef SemIndexUpdateToZeDb(const TSemIndexDefUpdate& update) {
    // The list as the definition reads it (ParseNameList): an index of no
    // field cannot be made, and is refused before anything is.
    TStringDynArray names;
    ParseNameList(names, update.Fields, ';');
    if (names.empty()) throw EZeDbException(SemIndexWithoutFieldsText);
    // Each name of the list is checked on its own, since the list as a whole contains separators.
    for (const std::string& name : SplitStr(update.Fields, ";"))
        CheckSqlName(name);
    return {{}, update.Fields, update.Primary, update.Unique};
}

// Matches on OldName, so a column counts as kept only if the update lists it, even when nothing
// about it changes. New fields have an empty OldName and keep no column.
bool SemFieldIsUpdated(const TSemTableDefUpdate& update, const std::string& column) {
    return std::any_of(update.FieldUpdates.begin(), update.FieldUpdates.end(),
                       [&](const TSemFieldDefUpdate& field) { return AnsiSameText(field.OldName, column); });
}

// Compares the lists as whole texts without regard to case: "A;B" and "a;b" are the same index,
// "A;B" and "B;A" are not.
bool SemIndexIsUpdated(const TSemIndexDefUpdateArray& updates, const std::string& fields) {
    return std::any_of(updates.begin(), updates.end(),
                       [&](const TSemIndexDefUpdate& index) { return AnsiSameText(index.Fields, fields); });
}

// A row whose only values are in system fields counts as empty. The second bound covers rows
// shorter than the list of names.
bool SemRowHasData(const TStringDynArray& names, const TVariantDynArray& row) {
    for (size_t i = 0; i < names.size() && i < row.size(); ++i)
        if (!IsSystemFieldName(names[i]) && !row[i].Deref().IsNull()) return true;
    return false;
}

int32_t IndexOfSemName(const TStringDynArray& names, bool (*test)(std::string_view)) {
    for (size_t i = 0; i < names.size(); ++i)
        if (test(names[i])) return int32_t(i);
    return -1;
}

} // namespace

// Writes the applicable changes in order and notifies only after the last one, so a failure on the
// way sends nothing. No transaction is opened here; a caller that needs all or nothing opens it,
// as RebuildTable does where it can.
void TSemDataServer::ApplyTableChanges(const TDbTableChangeArray& changes, uint32_t sender) {
    const ComPtr<IZeDb> db = GetDb();
    std::vector<std::string> keys; // distinct group keys in order of first appearance
    std::vector<TDbTableChangeArray> groups;
    TDbTableChangeArray applied;
    for (const TDbTableChange& change : changes) {
        if (!change.IsApplicable()) continue;
        switch (change.Kind) {
        case DbTableChangeUpdate:
            db->UpdateRows(change.TableName, change.FieldNames, change.KeyCount, change.Rows);
            break;
        case DbTableChangeDelete:
            db->DeleteRows(change.TableName, change.FieldNames, change.Rows);
            break;
        default:
            db->InsertRows(change.TableName, change.FieldNames, change.Rows);
            break;
        }
        applied.push_back(change);
        // Comes after the write, so a change that raised is not recorded.
        RememberWriters(change);
        // The separator keeps pairs apart that would join to the same text: "A" with "BC" and "AB"
        // with "C".
        const std::string key = change.SemTableID + '\x01' + change.TableName;
        const auto found = std::find_if(keys.begin(), keys.end(),
                                        [&](const std::string& k) { return AnsiSameText(k, key); });
        // The vectors keys and groups run in parallel: position n in one belongs to position n in
        // the other.
        if (found == keys.end()) {
            keys.push_back(key);
            groups.push_back({change});
        } else {
            groups[size_t(found - keys.begin())].push_back(change);
        }
    }
    if (applied.empty()) return;
    if (keys.size() < 2) {
        NotifyChange(SemTableChangeRows, changes.front().SemTableID, changes, sender,
                     changes.front().TableName);
        return;
    }
    // One notification per table, in order of first appearance: changes to A, B and A again give
    // one for A with two changes and one for B.
    for (const TDbTableChangeArray& group : groups)
        NotifyChange(SemTableChangeRows, group.front().SemTableID, group, sender, group.front().TableName);
}

void TSemDataServer::RenameTable(const std::string& oldName, const std::string& newName) {
    CheckSqlName(newName);
    // The definition is edited in memory; the database sees the new name at ApplyChanges.
    const ComPtr<IZeDbTableDef> def = GetDb()->GetTableDef(oldName);
    def->SetTableName(newName);
    def->ApplyChanges();
    // The edited definition was obtained under the old name, which no longer stands for this
    // table.
    ResetTableDef(oldName);
}

// Chooses one of three ways: a table that does not exist is created, one whose link type stays is
// altered in place, and one whose link type changes is rebuilt through a copy.
void TSemDataServer::UpdateTableDef(const TSemTableDefUpdate& update, uint32_t sender) {
    // The results are dropped; the conversion runs for its checks, so that a bad index is refused
    // before the database is touched.
    for (const TSemIndexDefUpdate& index : update.IndexUpdates)
        SemIndexUpdateToZeDb(index);
    const ComPtr<IZeDb> db = GetDb();
    // An old name whose table is missing is treated like a new table.
    if (update.OldName.empty() || !db->TableExists(update.OldName)) {
        CreateTable(update, update.NewName);
        // With one row per object, each object already in the layer gets its row at once, holding
        // only the identifier.
        if (!update.LayerID.empty() && update.NewLinkType == SemLinkOneToOne && getLayerObjectIDs_) {
            TSql insert(db);
            insert.Add("INSERT INTO ")
                .AppendTable(update.NewName)
                .Add(" (")
                .AppendTableField(update.NewName, "ID");
            insert.Add(") VALUES (").AppendNullParam(zdtString).Add(")");
            // The command is created once and run for each identifier, whose value takes the place
            // of the Null placeholder.
            const ComPtr<IZeDbSQLCommand> command =
                db->CreateCommandA(insert.Text, insert.ParamTypes, insert.Prepared);
            for (const std::string& id : getLayerObjectIDs_(update.LayerID))
                command->ExecuteA({Variant(id)});
        }
    } else if (update.LayerID.empty() || update.OldLinkType == update.NewLinkType) {
        // Without a layer the link types play no part, so such a table always comes here.
        AlterTable(update);
    } else {
        RebuildTable(update, sender);
    }
    // Sent last, after the change has succeeded, and under the old name, by which receivers know
    // the table. An update without an old name sends nothing.
    if (!update.OldName.empty())
        NotifyChange(SemTableChangeDefinition, update.SemTableID, {}, sender, update.OldName);
}

void TSemDataServer::CreateTable(const TSemTableDefUpdate& update, const std::string& name) {
    CheckSqlName(name);
    const ComPtr<IZeDb> db = GetDb();
    // The empty name asks for a definition that is filled in from scratch.
    const ComPtr<IZeDbTableDef> def = db->GetTableDef({});
    def->SetTableName(name);
    for (const TSemFieldDefUpdate& field : update.FieldUpdates)
        def->AddField(SemFieldUpdateToZeDb(field));
    for (const TSemIndexDefUpdate& index : update.IndexUpdates)
        def->AddIndex(SemIndexUpdateToZeDb(index));
    // The table is made whole or not at all: in a transaction of its own
    // where the back end undoes DDL and none is open, else what was made of
    // it is dropped again.
    const bool existed = db->TableExists(name);
    // When RebuildTable has already begun a transaction this is false, and undoing the whole is
    // left to the caller.
    const bool own = !db->GetInTransaction() && HasTransactionalDdl(*db);
    if (own) db->BeginTransaction();
    try {
        def->ApplyChanges();
        if (own) db->Commit();
    } catch (...) {
        try {
            // A table that was there before the call is never dropped: only one that appeared
            // during it is.
            if (own)
                db->Rollback();
            else if (!existed && db->TableExists(name))
                db->DropTable(name);
        } catch (const std::exception& e) {
            // The first failure is the one to report.
            LogException(e, "TSemDataServer.CreateTable");
        }
        ResetTableDef(name);
        // Rethrows the exception that ApplyChanges or Commit raised; one caught during the cleanup
        // has only been logged.
        throw;
    }
}

// Edits the definition to match the update and applies it in one step. Columns and indexes that
// the update does not list are deleted, so a caller must send the ones to keep as well.
void TSemDataServer::AlterTable(const TSemTableDefUpdate& update) {
    CheckSqlName(update.NewName);
    // Renamed fields are renamed in the index lists sent with the update too.
    TSemIndexDefUpdateArray indexes = update.IndexUpdates;
    for (const TSemFieldDefUpdate& field : update.FieldUpdates) {
        // Renaming A to B turns the index list "A;C" into "B;C". New fields and changes of letter
        // case need no replacement.
        if (field.OldName.empty() || AnsiSameText(field.OldName, field.NewName)) continue;
        for (TSemIndexDefUpdate& index : indexes)
            index.Fields = ReplaceListItem(field.OldName, field.NewName, index.Fields);
    }
    const ComPtr<IZeDbTableDef> def = GetDb()->GetTableDef(update.OldName);
    try {
        def->SetTableName(update.NewName);
        // Counts down because a deletion shifts the positions after it.
        for (int32_t i = def->GetFieldCount() - 1; i >= 0; --i)
            if (!SemFieldIsUpdated(update, def->GetField(i).Name)) def->DeleteField(i, true);
        // The definition still has the old field names here, so an index over a renamed field
        // finds no match; it is deleted and then added under the new names below.
        for (int32_t i = def->GetIndexCount() - 1; i >= 0; --i)
            if (!SemIndexIsUpdated(indexes, def->GetIndex(i).Fields)) def->DeleteIndex(i);
        for (const TSemFieldDefUpdate& field : update.FieldUpdates) {
            // An old name that the table does not have gives -1 too, and the field is then added
            // as new.
            const int32_t at = field.OldName.empty() ? -1 : def->IndexOfField(field.OldName);
            if (at < 0)
                def->AddField(SemFieldUpdateToZeDb(field));
            else
                def->SetField(at, SemFieldUpdateToZeDb(field), true);
        }
        for (const TSemIndexDefUpdate& index : indexes) {
            const int32_t at = def->FindIndex(index.Fields);
            if (at < 0)
                def->AddIndex(SemIndexUpdateToZeDb(index));
            else
                def->SetIndex(at, SemIndexUpdateToZeDb(index));
        }
        // Up to here only the definition in memory has changed.
        def->ApplyChanges();
    } catch (...) {
        // The connection keeps no half-edited definition.
        ResetTableDef(update.OldName);
        // The failure may fall before or after the rename, so both names are reset.
        ResetTableDef(update.NewName);
        throw;
    }
    ResetTableDef(update.OldName);
}

// Moves the rows into a new table of the other link type: create it under a temporary name, copy,
// drop the old table, rename. Going to one-to-many, each row gets a row number; going to
// one-to-one, the first row of each object is kept.
void TSemDataServer::RebuildTable(const TSemTableDefUpdate& update, uint32_t sender) {
    const ComPtr<IZeDb> db = GetDb();
    const bool toOneToMany = update.OldLinkType == SemLinkOneToOne;
    if (update.NewName != update.OldName) {
        // The new name is tried first (a probe column of the key's name).
        TSemTableDefUpdate probe;
        AddFieldUpdate(probe, "ID", TSemFieldType::FindByZeDbType(zdtString), false, 0, 12);
        // Created and dropped again at once: a name the database refuses raises here, while the
        // old table is untouched.
        CreateTable(probe, update.NewName);
        db->DropTable(update.NewName);
        ResetTableDef(update.NewName);
    }
    // One transaction when none is open and the back end undoes DDL: a
    // failure then leaves the old table whole.
    const bool own = !db->GetInTransaction() && HasTransactionalDdl(*db);
    if (own) db->BeginTransaction();
    const std::string temporary = MakeUniqueTableName(db.Get(), update.NewName, "_TMP");
    // Tells the cleanup whether there is a temporary table to drop.
    bool created = false;
    try {
        CreateTable(update, temporary);
        created = true;
        // Both definitions are looked up, so only columns that really exist in the two tables are
        // copied.
        const TSemTableDef oldDef = GetTableDef(update.OldName);
        const TSemTableDef newDef = GetTableDef(temporary);
        TStringDynArray sources;
        TStringDynArray targets;
        for (const TSemFieldDefUpdate& field : update.FieldUpdates) {
            if (field.OldName.empty() || !oldDef.FindField(field.OldName) || !newDef.FindField(field.NewName))
                continue;
            // The two lists grow together: the value read from sources[n] goes into targets[n].
            sources.push_back(field.OldName);
            targets.push_back(field.NewName);
        }
        TDbTableChange change;
        change.InitInsert(update.SemTableID, temporary, 0, targets);
        // Last in the list of names, to match the value that is pushed last onto each row below.
        if (toOneToMany) change.FieldNames.push_back("SIMID");
        // Cached rows may hold the not-loaded marker in place of large values, and the copy would
        // then store the marker.
        const TVariantTable rows =
            SelectTableRows(update.OldName, sources, {}, {}, 1 /* with the large values */);
        // The position in sources serves for the new rows too, because targets has the same order.
        const int32_t idColumn = IndexOfSemName(sources, IsIDFieldName);
        std::unordered_set<std::string> seenIDs;
        for (const TVariantDynArray& row : rows) {
            // Rows without data are left behind. Their identifiers are not entered in seenIDs, so
            // the step after the loop can still give such an object a row.
            if (!SemRowHasData(sources, row)) continue;
            TVariantDynArray values = row;
            if (toOneToMany) {
                values.push_back(Variant(generateID_ ? generateID_() : std::string()));
            } else if (idColumn >= 0) {
                const std::string id = VarToStrSafe(row[size_t(idColumn)]);
                // Three rows with the ID 7 leave one: the first insert succeeds, the other two
                // find 7 present and are skipped.
                if (!seenIDs.insert(id).second) continue;
            }
            change.Rows.push_back(std::move(values));
        }
        // Objects of the layer that got no row from the copy receive one with the identifier
        // alone. Inserting into seenIDs also catches an identifier that the callback gives twice.
        if (!toOneToMany && idColumn >= 0 && getLayerObjectIDs_) {
            for (const std::string& id : getLayerObjectIDs_(update.LayerID)) {
                if (!seenIDs.insert(id).second) continue;
                TVariantDynArray values(change.FieldNames.size(), Variant::Null());
                values[size_t(idColumn)] = Variant(id);
                change.Rows.push_back(std::move(values));
            }
        }
        ApplyTableChanges({change}, sender);
        // Only after the copy is written, and before the rename, which needs the name free when
        // the table keeps it.
        db->DropTable(update.OldName);
        ResetTableDef(update.OldName);
        RenameTable(temporary, update.NewName);
        if (own) db->Commit();
    } catch (...) {
        try {
            if (own)
                db->Rollback();
            else if (created)
                db->DropTable(temporary);
        } catch (...) {
            // The first failure is the one to report.
        }
        // The definitions may describe a state that has just been undone.
        ResetTableDef(temporary);
        ResetTableDef(update.OldName);
        throw;
    }
}

} // namespace korvo
