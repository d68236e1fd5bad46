// Database versions and upgrades.
//
// Tables and columns change through table definitions of the connection
// (load, edit, ApplyChanges); rows through the server SQL helpers. Cursors
// are closed before the next schema change, since SQLite refuses to drop a
// table under an open statement.
#include "server/DbUpgrades.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "db/ZeDbUtils.h"
#include "db/ZeDbsServer.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "server/CreateSysTables.h"

namespace korvo {

namespace {

// Decides from the tables present which schema a database holds and brings it to KorvoDbVersion or
// creates it. OpenOrCreateKorvoDb adds the transaction where the back end allows it, and
// OpenOrCreate picks the path: an upgrade from a stored version, a conversion from GISDBINFO or
// CONFIG, or a new database. The conversions first build the tables under their version 257 names
// and then run the same chain as an upgrade. The order of steps matters throughout, because each
// step addresses tables and columns by the names they have at that point. GetDbVersionState makes
// the same decision but only reports it.
constexpr int32_t kFirstKnownVersion = 257;
constexpr int32_t kVersionFlag = 0x1000;

// The info table up to version 264 and the tables of the oldest formats.
constexpr const char* kOldInfoTable = "DBINFO";
constexpr const char* kGisDbInfoTable = "GISDBINFO";
constexpr const char* kConfigTable = "CONFIG";

std::string Str(std::string_view text) {
    return std::string(text);
}

int32_t StoredVersion(IZeDbCursor& row) {
    // The flag is masked off before any comparison, so a stored 4360 (4096 + 264) reads as 264.
    return row.GetAsInteger("VERSION", 0) & ~kVersionFlag;
}

[[noreturn]] void RaiseBadVersion() {
    throw Exception(BadDbVersionText);
}

// The info table of the database, "" when it has none.
std::string FindInfoTable(IZeDb& db) {
    // DBINFO is asked for first; the KORVO_ name exists only from step 264 on or in a database
    // created new.
    if (db.TableExists(kOldInfoTable)) return kOldInfoTable;
    if (db.TableExists(Str(tnDbInfo))) return Str(tnDbInfo);
    return {};
}

// ---- schema edits

void ApplyTableName(IZeDb& db, const std::string& from, const std::string& to) {
    const ComPtr<IZeDbTableDef> def = db.GetTableDef(from);
    def->SetTableName(to);
    def->ApplyChanges();
}

// Lets a column be asked for twice: ConvertOldestFormat adds RASTMAPS.COLOR, and step 260, which
// runs later in the same conversion, then finds it and adds nothing.
void AddFieldIfMissing(IZeDbTableDef& def, const TZeDbFieldDef& field) {
    if (def.IndexOfField(field.Name) < 0) def.AddField(field);
}

void DeleteFieldIfPresent(IZeDbTableDef& def, const std::string& name) {
    const int32_t index = def.IndexOfField(name);
    if (index >= 0) def.DeleteField(index, true);
}

// The column oldName becomes field in place; field is added at the end when
// there is no such column.
void TurnField(IZeDbTableDef& def, const std::string& oldName, const TZeDbFieldDef& field) {
    const int32_t index = def.IndexOfField(oldName);
    if (index >= 0)
        def.SetField(index, field, false);
    else
        def.AddField(field);
}

void AddColumnsIfMissing(IZeDb& db, const std::string& table, std::initializer_list<TZeDbFieldDef> fields) {
    const ComPtr<IZeDbTableDef> def = db.GetTableDef(table);
    for (const TZeDbFieldDef& field : fields)
        AddFieldIfMissing(*def, field);
    // One ApplyChanges covers all the fields, and it is called even when none was missing.
    def->ApplyChanges();
}

TZeDbFieldDef IntegerField(const std::string& name) {
    return MakeFieldDef(name, zdtInteger, 0, false);
}

// ---- the upgrade chain

// Step 257: ACL.ISGROUP becomes the Integer column USERKIND.
void RenameAclIsGroup(IZeDb& db) {
    const ComPtr<IZeDbTableDef> def = db.GetTableDef("ACL");
    const int32_t index = def->IndexOfField("ISGROUP");
    if (index < 0) return;
    // The existing definition is copied and only name and type are replaced, so the column keeps
    // its other attributes. An ACL without ISGROUP has already returned with nothing applied.
    TZeDbFieldDef field = def->GetField(index);
    field.Name = "USERKIND";
    field.DataType = zdtInteger;
    def->SetField(index, field, false);
    def->ApplyChanges();
}

// Step 260.
void AddRastMapsColor(IZeDb& db) {
    AddColumnsIfMissing(db, "RASTMAPS", {IntegerField("COLOR")});
}

// Step 261: the operation mask and restriction type of each access entry
// become the operations it sets and clears.
void ConvertAccessLists(IZeDb& db) {
    // The new columns must exist before the updates below can fill them; the old ones are dropped
    // last, because the loop still reads them.
    AddColumnsIfMissing(db, "ACL", {IntegerField("SETOPERATIONS"), IntegerField("CLEAROPERATIONS")});

    // The new values are collected first and written after the loop, when the cursor has gone out
    // of scope, so no row of ACL is updated while it is being read.
    std::vector<TVariantDynArray> updates;
    for (const ComPtr<IZeDbCursor> rows = SelectAll(db, "ACL"); !rows->Eof(); rows->Next()) {
        const int32_t mask = rows->GetAsInteger("OPERATIONMASK", 0);
        int32_t set = 0;
        int32_t clear = 0;
        switch (rows->GetAsInteger("RESTRICTIONTYPE", 0)) {
        case 0:
            // Type 0 fixes every bit: a mask of 5 sets 5 and clears ~5 = -6, which is all the
            // other bits.
            set = mask;
            clear = ~mask;
            break;
        case 1:
            // Type 1 only grants: a mask of 5 gives set 5 and clear 0. Type 2 is its mirror, with
            // set 0 and clear 5.
            set = mask;
            break;
        case 2:
            clear = mask;
            break;
        default:
            // A row of any other type keeps 0 in both columns, so it neither sets nor clears an
            // operation.
            break;
        }
        // The values are positional: the two new columns, then the three key columns, in the order
        // of the parameter lists given to BuildUpdateCommand below.
        updates.push_back({Variant(set), Variant(clear), Variant(rows->GetAsString("OBJECTID", "")),
                           Variant(rows->GetAsString("SUBCLASSID", "")),
                           Variant(rows->GetAsString("USERID", ""))});
    }
    // One command serves all rows; an ACL without rows builds none.
    if (!updates.empty()) {
        const ComPtr<IZeDbSQLCommand> update = BuildUpdateCommand(
            db, "ACL", {MakeIntegerParam("SETOPERATIONS"), MakeIntegerParam("CLEAROPERATIONS")},
            {MakeStringParam("OBJECTID"), MakeStringParam("SUBCLASSID"), MakeStringParam("USERID")}, true);
        for (const TVariantDynArray& values : updates)
            update->ExecuteA(values);
    }

    const ComPtr<IZeDbTableDef> def = db.GetTableDef("ACL");
    DeleteFieldIfPresent(*def, "RESTRICTIONTYPE");
    DeleteFieldIfPresent(*def, "OPERATIONMASK");
    def->ApplyChanges();
}

// Step 264: the tables get their KORVO_ names, then columns their new names.
struct TRenamedTable {
    // The name before step 264; the new one is this with KORVO_ in front.
    std::string_view Name;
    bool MustExist;
};

// Entries marked true are renamed without asking whether they exist. The four marked false (LINKS,
// THEMES, IDMAPER, MODULES) are looked up first and skipped when absent.
constexpr std::array<TRenamedTable, 24> kRenamedTables{{
    {"DBINFO", true},   {"PROJECTS", true}, {"PROJMAPS", true}, {"AREAS", true},    {"MAPS", true},
    {"RASTMAPS", true}, {"RASTERS", true},  {"LAYERS", true},   {"STYLES", true},   {"SEMTABLS", true},
    {"RELATION", true}, {"SECTORS", true},  {"OBJINFO", true},  {"REFBOOKS", true}, {"LINKS", false},
    {"ADDONDAT", true}, {"PREFS", true},    {"USERS", true},    {"USERGRPS", true}, {"USR_GRP", true},
    {"ACL", true},      {"THEMES", false},  {"IDMAPER", false}, {"MODULES", false},
}};

struct TRenamedColumn {
    // The name after the renaming, since the columns are changed once the tables have their KORVO_
    // names.
    std::string_view Table;
    std::string_view OldName;
    std::string_view NewName;
};

// Grouped by table, in this order.
constexpr std::array<TRenamedColumn, 16> kRenamedColumns{{
    {tnProjects, "Name", "PROJECTNAME"},
    {tnAreas, "Name", "AREANAME"},
    {tnMaps, "Name", "MAPNAME"},
    {tnMaps, "Type", "MAPTYPE"},
    {tnLayers, "Name", "LAYERNAME"},
    {tnStyles, "Name", "STYLENAME"},
    {tnStyles, "Data", "DATA"},
    {tnSemTables, "Name", "SEMTABLENAME"},
    {tnRelation, "Name", "RELATIONNAME"},
    {tnRefBooks, "Name", "REFBOOKNAME"},
    {tnRefBooks, "Alias", "BDEALIAS"},
    {tnRefBooks, "Type", "REFBOOKTYPE"},
    {tnAddonData, "Data", "DATA"},
    {tnUsers, "Name", "USERNAME"},
    {tnUsers, "Password", "USERPASSWORD"},
    {tnUserGroups, "Name", "GROUPNAME"},
}};

void RenameToKorvoNames(IZeDb& db) {
    for (const TRenamedTable& table : kRenamedTables) {
        const std::string name = Str(table.Name);
        if (table.MustExist || db.TableExists(name)) ApplyTableName(db, name, "KORVO_" + name);
    }
    // Each pass takes the run of neighbouring entries with the same table, so both KORVO_MAPS
    // columns, Name and Type, go into one definition and one ApplyChanges. Entries of one table
    // must stay adjacent for this to hold.
    for (auto first = kRenamedColumns.begin(); first != kRenamedColumns.end();) {
        const std::string_view table = first->Table;
        const auto last = std::find_if(first, kRenamedColumns.end(), [table](const TRenamedColumn& column) {
            return column.Table != table;
        });
        const ComPtr<IZeDbTableDef> def = db.GetTableDef(Str(table));
        // KORVO_SEMTABLS is applied even unchanged.
        bool changed = table == tnSemTables;
        for (; first != last; ++first) {
            const int32_t index = def->IndexOfField(Str(first->OldName));
            // A column that is not there is skipped, not treated as an error.
            if (index < 0) continue;
            TZeDbFieldDef field = def->GetField(index);
            field.Name = Str(first->NewName);
            def->SetField(index, field, false);
            changed = true;
        }
        if (changed) def->ApplyChanges();
    }
}

// The final step, entered only from 264.
void CreateCoordSystemTables(IZeDb& db) {
    CreateCoordSystemsTable(db);
    CreateCoordSystemTransformsTable(db);
}

// One link of the chain: the version at which a database enters, and the change that takes it
// onward.
struct TUpgradeStep {
    // The stored version that enters here; 0 for the final step.
    int32_t Version;
    void (*Run)(IZeDb&);
};

// Each step is followed by all later ones. 263 enters no step.
constexpr std::array<TUpgradeStep, 8> kUpgradeChain{{
    {257, RenameAclIsGroup},
    {258, CreateThemesTable},
    {259, CreateIdMaperTable},
    {260, AddRastMapsColor},
    {261, ConvertAccessLists},
    {262, CreateModulesTable},
    {264, RenameToKorvoNames},
    {0, CreateCoordSystemTables},
}};

// Finds the step whose Version equals the given one and runs it and all that follow: 261 runs the
// steps 261, 262, 264 and the final one. VERSION in the info table is not written here; that is
// left to the caller.
void RunUpgradeChain(IZeDb& db, int32_t version) {
    const auto entry = std::find_if(kUpgradeChain.begin(), kUpgradeChain.end(),
                                    [version](const TUpgradeStep& step) { return step.Version == version; });
    if (entry == kUpgradeChain.end()) return;
    for (auto step = entry; step != kUpgradeChain.end(); ++step)
        step->Run(db);
}

void WriteCurrentVersion(IZeDb& db) {
    // Writes under the new table name, so it can run only after step 264 has renamed DBINFO.
    UpdateRow(db, Str(tnDbInfo), {"VERSION"}, 0, {Variant(KorvoDbVersion)});
}

// ---- the oldest formats

// DBINFO as the upgrades know it: KORVO_DBINFO with a caption of 255.
void CreateOldInfoTable(IZeDb& db, const TVariantDynArray& row) {
    const TKorvoTableDef& current = SystemTableDef(tnDbInfo);
    // A copy, so that the shared definition of KORVO_DBINFO keeps its own caption size.
    std::vector<TKorvoFieldDef> fields(current.Fields.begin(), current.Fields.end());
    for (TKorvoFieldDef& field : fields) {
        if (field.Name == "DBCAPTION") field.Size = 255;
    }
    CreateSystemTable(db, kOldInfoTable, fields, current.Indexes);
    // The row must hold its five values in exactly this order; both callers in OpenOrCreate build
    // it so.
    InsertRow(db, kOldInfoTable, {"DBID", "DBCAPTION", "IDGROUP", "IDNUMBER", "VERSION"}, row);
}

// ACCESS becomes ACL, keyed by object, subclass and user. SUBCLASSID gets
// its NOT NULL only once every row holds "NOID": the rows copied by the
// rebuild carry no value for it.
void RebuildAccessTable(IZeDb& db) {
    {
        const ComPtr<IZeDbTableDef> def = db.GetTableDef("ACCESS");
        def->SetTableName("ACL");
        DeleteFieldIfPresent(*def, "ID");
        TurnField(*def, "ObjectID", MakeFieldDef("OBJECTID", zdtString, 12, true));
        def->AddField(MakeFieldDef("SUBCLASSID", zdtString, 12, false));
        TurnField(*def, "UserOrGroupID", MakeFieldDef("USERID", zdtString, 12, true));
        TurnField(*def, "Rights", IntegerField("OPERATIONMASK"));
        def->AddField(IntegerField("RESTRICTIONTYPE"));
        // The key columns move to the front one after the other. Each index is looked up afresh,
        // because the move before it may have shifted the columns.
        def->MoveField(def->IndexOfField("OBJECTID"), 0);
        def->MoveField(def->IndexOfField("SUBCLASSID"), 1);
        def->MoveField(def->IndexOfField("USERID"), 2);
        // Index 0 is deleted until none is left, since the remaining ones move down after each
        // deletion.
        while (def->GetIndexCount() > 0)
            def->DeleteIndex(0);
        def->AddIndex(MakeIndexDef("OBJECTID;SUBCLASSID;USERID", true, true));
        def->ApplyChanges();
    }
    // RESTRICTIONTYPE 0 makes step 261 read the former Rights as a complete mask: Rights 3 ends as
    // SETOPERATIONS 3 and CLEAROPERATIONS -4.
    UpdateRow(db, "ACL", {"RESTRICTIONTYPE", "SUBCLASSID"}, 0, {Variant(0), Variant("NOID")});

    // Loaded anew after the first change was applied, because the NOT NULL needs an ApplyChanges
    // of its own after the update.
    const ComPtr<IZeDbTableDef> def = db.GetTableDef("ACL");
    const int32_t index = def->IndexOfField("SUBCLASSID");
    TZeDbFieldDef field = def->GetField(index);
    field.Required = true;
    def->SetField(index, field, false);
    def->ApplyChanges();
}

// The right-hand names are those the chain expects, not the final ones: GP becomes AREAS here and
// KORVO_AREAS in step 264. All seven tables are renamed without a check that they exist.
constexpr std::array<std::pair<const char*, const char*>, 7> kOldTableNames{{
    {"GP", "AREAS"},
    {"PLANES", "MAPS"},
    {"PROJPLAN", "PROJMAPS"},
    {"SHAPETEM", "STYLES"},
    {"TABLETS", "RASTERS"},
    {"TABPLANS", "RASTMAPS"},
    {"DATAPREF", "ADDONDAT"},
}};

// GISDBINFO and CONFIG are in the list because OpenOrCreate has copied what it needs from them
// into DBINFO by then.
constexpr std::array<const char*, 8> kObsoleteTables{"GLOBOBJS", "LOCKS",    "REFINFO",   "UNDO",
                                                     "USERREG",  "TOPOLOGY", "GISDBINFO", "CONFIG"};

// Scales were stored as their inverses.
void InvertVisibleScales(IZeDb& db, const std::string& table) {
    // A table name cannot be bound as a parameter and goes into the SQL text itself, hence the
    // check first.
    CheckSqlName(table);
    for (const char* column : {"VISIBLEMIN", "VISIBLEMAX"}) {
        const std::string qualified = "[" + table + "].[" + column + "]";
        // A stored 0.001 becomes 1000. The condition leaves 0 as it is and avoids a division by
        // zero. A second run would invert the values back, so this must happen once per database.
        db.ExecSQL("UPDATE [" + table + "] SET " + qualified + "=1/" + qualified + " WHERE " + qualified +
                       "<>0",
                   false);
    }
}

// After DBINFO was made: the tables of the oldest formats become those of
// version 257, then the whole chain runs.
void ConvertOldestFormat(IZeDb& db) {
    if (!db.TableExists("LINKS")) CreateLinksTable(db);
    // The renames come early because the code below already uses the new names, such as RASTMAPS
    // and MAPS.
    for (const auto& [from, to] : kOldTableNames)
        ApplyTableName(db, from, to);
    RebuildAccessTable(db);
    // The database lacks some of these (a CONFIG database has no GISDBINFO).
    for (const char* table : kObsoleteTables) {
        if (db.TableExists(table)) db.DropTable(table);
    }
    AddColumnsIfMissing(
        db, "USERS",
        {MakeFieldDef("FULLNAME", zdtString, 50, false), MakeFieldDef("DESCRIPTION", zdtString, 100, false)});
    AddColumnsIfMissing(db, "USERGRPS", {MakeFieldDef("DESCRIPTION", zdtString, 100, false)});
    AddColumnsIfMissing(db, "RASTMAPS", {IntegerField("COLOR")});
    // The scales are inverted between the renames and the chain: before, MAPS was still PLANES,
    // and after step 264 it is KORVO_MAPS.
    InvertVisibleScales(db, "MAPS");
    InvertVisibleScales(db, "LAYERS");
    RunUpgradeChain(db, kFirstKnownVersion);
}

// ---- the whole flow

void AddFirstIdMaperRow(IZeDb& db) {
    // Runs on every successful open, so a table that already has a row is left alone. The cursor
    // is a temporary and is gone before the insert.
    if (!SelectAll(db, Str(tnIdMaper))->Eof()) return;
    int32_t group = 0;
    {
        const ComPtr<IZeDbCursor> info = SelectAll(db, Str(tnDbInfo));
        group = info->GetAsInteger("IDGROUP", 0);
    }
    // The first row maps class 0 and the database's own IDGROUP to a newly made GUID.
    InsertRow(db, Str(tnIdMaper), {"IDCLASS", "LOCALID", "GLOBALID"},
              {Variant(0), Variant(group), Variant(GUIDToString(CreateGUID()))});
}

void FixMapTypeColumn(IZeDb& db) {
    const ComPtr<IZeDbTableDef> def = db.GetTableDef(Str(tnMaps));
    const int32_t index = def->IndexOfField("MAPTYPE");
    if (index < 0) return;
    TZeDbFieldDef field = def->GetField(index);
    // A column that is already Integer returns before ApplyChanges, so opening a current database
    // causes no schema change here.
    if (field.DataType == zdtInteger) return;
    field.DataType = zdtInteger;
    def->SetField(index, field, false);
    def->ApplyChanges();
}

bool OpenOrCreate(IZeDb& db, int32_t& version, bool createAllowed, const std::string& caption,
                  const std::string& storedPassword) {
    bool created = false;
    if (const std::string info = FindInfoTable(db); !info.empty()) {
        // version is assigned before the range check, so a caller may find the rejected number in
        // it after the exception. An empty info table reads as 0 and is rejected by the lower
        // bound.
        version = ReadDbVersion(db, info);
        if (version > KorvoDbVersion || version < kFirstKnownVersion) RaiseBadVersion();
        if (version < KorvoDbVersion) {
            // The chain comes first and the version last, so a step that throws leaves the old
            // VERSION in place.
            RunUpgradeChain(db, version);
            WriteCurrentVersion(db);
            version = KorvoDbVersion;
        }
    } else if (db.TableExists(kGisDbInfoTable)) {
        TVariantDynArray row;
        {
            // The inner block closes the cursor before ConvertOldestFormat drops GISDBINFO.
            const ComPtr<IZeDbCursor> old = SelectAll(db, kGisDbInfoTable);
            row = {Variant(old->GetAsString("DBID", "")), Variant(old->GetAsString("DBCAPTION", "")),
                   Variant(old->GetAsInteger("IDGROUP", 0)), Variant(old->GetAsInteger("IDNUMBER", 0)),
                   Variant(KorvoDbVersion)};
        }
        // DBINFO must exist before the conversion, because step 264 renames it unconditionally.
        CreateOldInfoTable(db, row);
        ConvertOldestFormat(db);
        version = ReadDbVersion(db, Str(tnDbInfo));
    } else if (db.TableExists(kConfigTable)) {
        TVariantDynArray row;
        {
            const ComPtr<IZeDbCursor> config = SelectAll(db, kConfigTable);
            // CONFIG supplies only the two numbers: SYSTEMID becomes IDGROUP and OBJECTID becomes
            // IDNUMBER. The id is a new GUID and the caption is the caller's.
            row = {Variant(GUIDToString(CreateGUID())), Variant(caption),
                   Variant(config->GetAsInteger("SYSTEMID", 0)), Variant(config->GetAsInteger("OBJECTID", 0)),
                   Variant(KorvoDbVersion)};
        }
        CreateOldInfoTable(db, row);
        ConvertOldestFormat(db);
        version = ReadDbVersion(db, Str(tnDbInfo));
    } else {
        if (!createAllowed) throw Exception(DbNotFoundText);
        CreateSystemTables(db, caption, storedPassword);
        version = ReadDbVersion(db, Str(tnDbInfo));
        created = true;
    }
    // Reached from all four paths, and only after them, since both calls use the KORVO_ table
    // names.
    AddFirstIdMaperRow(db);
    FixMapTypeColumn(db);
    return created;
}

} // namespace

int32_t ReadDbVersion(IZeDb& connection, const std::string& infoTable) {
    const ComPtr<IZeDbCursor> rows = SelectAll(connection, infoTable);
    return rows->Eof() ? 0 : StoredVersion(*rows);
}

int32_t GetDbVersionState(IZeDb& connection) {
    const std::string info = FindInfoTable(connection);
    if (info.empty()) {
        // Asked in the same order as in OpenOrCreate, so the state reported matches the path an
        // open would take.
        if (connection.TableExists(kGisDbInfoTable)) return dvsNeedsUpgrade;
        if (connection.TableExists(kConfigTable)) return dvsNeedsConfigConversion;
        return dvsNoDatabase;
    }
    const int32_t version = ReadDbVersion(connection, info);
    if (version == KorvoDbVersion) return dvsCurrent;
    if (version > KorvoDbVersion) return dvsNewer;
    // What is left here is below the current version: 257 and up can be upgraded, while 256 or the
    // 0 of an empty table raises.
    if (version >= kFirstKnownVersion) return dvsNeedsUpgrade;
    RaiseBadVersion();
}

bool OpenOrCreateKorvoDb(IZeDb& connection, int32_t& version, bool createAllowed, const std::string& caption,
                         const std::string& storedPassword) {
    if (!HasTransactionalDdl(connection))
        return OpenOrCreate(connection, version, createAllowed, caption, storedPassword);
    connection.BeginTransaction();
    try {
        const bool created = OpenOrCreate(connection, version, createAllowed, caption, storedPassword);
        // A Commit that throws also ends in the handler below and is rolled back.
        connection.Commit();
        return created;
    } catch (...) {
        try {
            connection.Rollback();
        } catch (...) {
            // The failure of the upgrade is the one to report.
        }
        // Rethrows the original exception; the inner handler has finished by now, so a failed
        // Rollback does not replace it.
        throw;
    }
}

} // namespace korvo
