// The 27 system table definitions and the creation of a new database.
#include "server/CreateSysTables.h"

#include <algorithm>
#include <array>

#include "db/ZeDbsServer.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

constexpr uint8_t kKey = ioPrimary | ioUnique;

// Frequent columns.
constexpr TKorvoFieldDef kId{"ID", fkString, 12, true};
constexpr TKorvoIndexDef kIdKey{"ID", kKey};
constexpr TKorvoFieldDef Id(std::string_view name) {
    return {name, fkString, 12, false};
}
constexpr TKorvoFieldDef RequiredId(std::string_view name) {
    return {name, fkString, 12, true};
}
constexpr TKorvoFieldDef Text(std::string_view name, int32_t size) {
    return {name, fkString, size, false};
}
constexpr TKorvoFieldDef Int(std::string_view name) {
    return {name, fkInteger, 0, false};
}
constexpr TKorvoFieldDef Small(std::string_view name) {
    return {name, fkSmallInt, 0, false};
}
constexpr TKorvoFieldDef Real(std::string_view name) {
    return {name, fkDouble, 0, false};
}
constexpr TKorvoFieldDef Bytes(std::string_view name, int32_t size = 0) {
    return {name, fkBytes, size, false};
}
constexpr TKorvoIndexDef Plain(std::string_view fields) {
    return {fields, 0};
}

constexpr TKorvoFieldDef kDbInfoFields[]{
    {"DBID", fkString, 64, true}, Text("DBCAPTION", 200), Int("IDGROUP"), Int("IDNUMBER"), Int("VERSION"),
};
constexpr TKorvoIndexDef kDbInfoIndexes[]{{"DBID", kKey}};

constexpr TKorvoFieldDef kAclFields[]{
    RequiredId("OBJECTID"), RequiredId("SUBCLASSID"), RequiredId("USERID"),
    Int("USERKIND"),        Int("SETOPERATIONS"),     Int("CLEAROPERATIONS"),
};
constexpr TKorvoIndexDef kAclIndexes[]{{"OBJECTID;SUBCLASSID;USERID", kKey}};

constexpr TKorvoFieldDef kLinksFields[]{RequiredId("OBJECT1ID"), RequiredId("OBJECT2ID")};
constexpr TKorvoIndexDef kLinksIndexes[]{{"OBJECT1ID;OBJECT2ID", kKey}, Plain("OBJECT2ID")};

constexpr TKorvoFieldDef kProjectsFields[]{kId, Text("PROJECTNAME", 129), Id("GPID")};
constexpr TKorvoIndexDef kIdIndexes[]{kIdKey};

constexpr TKorvoFieldDef kProjMapsFields[]{kId, Id("PROJECTID"), Id("PLANEID")};
constexpr TKorvoIndexDef kProjMapsIndexes[]{kIdKey, Plain("PROJECTID"), Plain("PLANEID")};

constexpr TKorvoFieldDef kAreasFields[]{
    kId,
    Text("AREANAME", 65),
    Real("BOUNDSL"),
    Real("BOUNDSR"),
    Real("BOUNDST"),
    Real("BOUNDSB"),
    Int("MEASUREMENT"),
    Int("NORTHANGLE"),
};

constexpr TKorvoFieldDef kMapsFields[]{
    kId, Id("GPID"), Text("MAPNAME", 65), Small("MAPTYPE"), Real("VISIBLEMIN"), Real("VISIBLEMAX"),
};
constexpr TKorvoIndexDef kMapsIndexes[]{kIdKey, Plain("GPID")};

constexpr TKorvoFieldDef kRastMapsFields[]{
    kId,
    Real("OFFSETX"),
    Real("OFFSETY"),
    Real("TABSIZEX"),
    Real("TABSIZEY"),
    Int("TABDIVX"),
    Int("TABDIVY"),
    Int("TABNUMSTEPX"),
    Int("TABNUMSTEPY"),
    Int("TABNUMSTARTX"),
    Int("TABNUMSTARTY"),
    Small("XDIR"),
    Small("YDIR"),
    Int("COLOR"),
};

constexpr TKorvoFieldDef kRastersFields[]{
    kId,
    Id("PLANEID"),
    Int("NUMX"),
    Int("NUMY"),
    Text("FILENAME", 256),
    Int("REPERLEFT"),
    Int("REPERRIGHT"),
    Int("REPERTOP"),
    Int("REPERBOTTOM"),
    Int("COLOR"),
};
constexpr TKorvoIndexDef kPlaneIndexes[]{kIdKey, Plain("PLANEID")};

constexpr TKorvoFieldDef kLayersFields[]{
    kId, Id("PLANEID"), Text("LAYERNAME", 129), Real("VISIBLEMIN"), Real("VISIBLEMAX"), Id("ROOTSECTORID"),
};

constexpr TKorvoFieldDef kStylesFields[]{kId, Id("LAYERID"), Text("STYLENAME", 65), Bytes("DATA", 250)};
constexpr TKorvoIndexDef kLayerIndexes[]{kIdKey, Plain("LAYERID")};

constexpr TKorvoFieldDef kSemTablesFields[]{
    kId,
    Id("LAYERID"),
    Text("SEMTABLENAME", 65),
    Text("TABLENAME", 65),
    Small("LINKTYPE"),
    Bytes("REFBOOKFIELD", 250),
};

constexpr TKorvoFieldDef kRelationFields[]{
    kId, Text("RELATIONNAME", 64), Small("REACTION1"), Small("REACTION2"), Id("LAYER1ID"), Id("LAYER2ID"),
};
constexpr TKorvoIndexDef kRelationIndexes[]{kIdKey, Plain("LAYER1ID"), Plain("LAYER2ID")};

constexpr TKorvoFieldDef kSectorsFields[]{
    kId,      Id("LAYERID"), Real("BOUNDSL"), Real("BOUNDSR"), Real("BOUNDST"),  Real("BOUNDSB"),
    Id("S0"), Id("S1"),      Id("S2"),        Id("S3"),        Bytes("OBJECTS"),
};

constexpr TKorvoFieldDef kObjInfoFields[]{kId, Id("LAYERID"), Id("SECTORID")};

constexpr TKorvoFieldDef kRefBooksFields[]{
    kId,
    Text("REFBOOKNAME", 65),
    Text("BDEALIAS", 65),
    Text("TABLENAME", 65),
    Small("REFBOOKTYPE"),
    Small("USECOUNT"),
};

constexpr TKorvoFieldDef kAddonDataFields[]{{"KEYNAME", fkString, 250, true}, Bytes("DATA")};
constexpr TKorvoIndexDef kAddonDataIndexes[]{{"KEYNAME", kKey}};

constexpr TKorvoFieldDef kPrefsFields[]{
    RequiredId("USERID"), RequiredId("PROJECTID"), RequiredId("OBJECTID"), {"KEYNAME", fkString, 100, true},
    Text("DATA", 100),
};
constexpr TKorvoIndexDef kPrefsIndexes[]{{"USERID;PROJECTID;OBJECTID;KEYNAME", kKey}};

constexpr TKorvoFieldDef kUsersFields[]{
    kId, Text("USERNAME", 50), Text("FULLNAME", 50), Text("DESCRIPTION", 50), Text("USERPASSWORD", 50),
};

constexpr TKorvoFieldDef kUserGroupsFields[]{kId, Text("GROUPNAME", 50), Text("DESCRIPTION", 50)};

constexpr TKorvoFieldDef kUserGroupLinksFields[]{RequiredId("GROUPID"), RequiredId("USERID")};
constexpr TKorvoIndexDef kUserGroupLinksIndexes[]{{"GROUPID;USERID", kKey}, Plain("USERID")};

constexpr TKorvoFieldDef kThemesFields[]{kId, Id("LAYERID"), Bytes("DATA", 200)};

constexpr TKorvoFieldDef kIdMaperFields[]{
    {"IDCLASS", fkInteger, 0, true},
    {"LOCALID", fkInteger, 0, true},
    {"GLOBALID", fkString, 38, true},
};
constexpr TKorvoIndexDef kIdMaperIndexes[]{{"IDCLASS;LOCALID", kKey}};

constexpr TKorvoFieldDef kModulesFields[]{RequiredId("OWNEROBJECTID"), RequiredId("MODULEID"), Bytes("DATA")};
constexpr TKorvoIndexDef kModulesIndexes[]{{"OWNEROBJECTID;MODULEID", kKey}, Plain("MODULEID")};

constexpr TKorvoFieldDef kLogsFields[]{
    {"IDMAJOR", fkInteger, 0, true},
    {"IDMINOR", fkInteger, 0, true},
    {"EVENTTIME", fkDateTime, 0, false},
    Text("USER_IP", 15),
    Text("USER_HOST", 255),
    Id("USER_ID"),
    Text("USER_NAME", 255),
    Int("STORAGE"),
    Int("OPERATION"),
    Id("OBJECTID"),
    Text("DETAILS", 255),
};
constexpr TKorvoIndexDef kLogsIndexes[]{{"IDMAJOR;IDMINOR", kKey}};

constexpr TKorvoFieldDef kCoordSystemsFields[]{kId, Bytes("DATA")};

constexpr TKorvoFieldDef kCoordSystemTransformsFields[]{
    kId,
    RequiredId("COORDSYSTEM1ID"),
    RequiredId("COORDSYSTEM2ID"),
    Bytes("DATA"),
};
constexpr TKorvoIndexDef kCoordSystemTransformsIndexes[]{kIdKey, Plain("COORDSYSTEM1ID"),
                                                         Plain("COORDSYSTEM2ID")};

constexpr std::array<TKorvoTableDef, 27> kTables{{
    {tnDbInfo, kDbInfoFields, kDbInfoIndexes},
    {tnAcl, kAclFields, kAclIndexes},
    {tnLinks, kLinksFields, kLinksIndexes},
    {tnProjects, kProjectsFields, kIdIndexes},
    {tnProjMaps, kProjMapsFields, kProjMapsIndexes},
    {tnAreas, kAreasFields, kIdIndexes},
    {tnMaps, kMapsFields, kMapsIndexes},
    {tnRastMaps, kRastMapsFields, kIdIndexes},
    {tnRasters, kRastersFields, kPlaneIndexes},
    {tnLayers, kLayersFields, kPlaneIndexes},
    {tnStyles, kStylesFields, kLayerIndexes},
    {tnSemTables, kSemTablesFields, kLayerIndexes},
    {tnRelation, kRelationFields, kRelationIndexes},
    {tnSectors, kSectorsFields, kLayerIndexes},
    {tnObjInfo, kObjInfoFields, kLayerIndexes},
    {tnRefBooks, kRefBooksFields, kIdIndexes},
    {tnAddonData, kAddonDataFields, kAddonDataIndexes},
    {tnPrefs, kPrefsFields, kPrefsIndexes},
    {tnUsers, kUsersFields, kIdIndexes},
    {tnUserGroups, kUserGroupsFields, kIdIndexes},
    {tnUserGroupLinks, kUserGroupLinksFields, kUserGroupLinksIndexes},
    {tnThemes, kThemesFields, kLayerIndexes},
    {tnIdMaper, kIdMaperFields, kIdMaperIndexes},
    {tnModules, kModulesFields, kModulesIndexes},
    {tnLogs, kLogsFields, kLogsIndexes},
    {tnCoordSystems, kCoordSystemsFields, kIdIndexes},
    {tnCoordSystemTransforms, kCoordSystemTransformsFields, kCoordSystemTransformsIndexes},
}};

// A new database holds the first 24 tables.
constexpr size_t kNewDatabaseTables = 24;
static_assert(kTables[kNewDatabaseTables - 1].Name == tnModules);

void CreateListed(IZeDb& connection, std::string_view name) {
    const TKorvoTableDef& def = SystemTableDef(name);
    CreateSystemTable(connection, std::string(def.Name), def.Fields, def.Indexes);
}

} // namespace

std::span<const TKorvoTableDef> SystemTableDefs() noexcept {
    return kTables;
}

const TKorvoTableDef& SystemTableDef(std::string_view name) {
    const auto found = std::find_if(kTables.begin(), kTables.end(),
                                    [name](const TKorvoTableDef& def) { return def.Name == name; });
    if (found == kTables.end()) throw EInvalidArgument("Unknown system table " + std::string(name));
    return *found;
}

void CreateDbInfoTable(IZeDb& connection, const std::string& dbId, const std::string& caption) {
    CreateListed(connection, tnDbInfo);
    InsertRow(connection, std::string(tnDbInfo), {"DBID", "DBCAPTION", "IDGROUP", "IDNUMBER", "VERSION"},
              {Variant(dbId), Variant(caption), Variant(1), Variant(1000), Variant(KorvoDbVersion)});
}

void CreateAclTable(IZeDb& connection) {
    CreateListed(connection, tnAcl);
}

void CreateLinksTable(IZeDb& connection) {
    CreateListed(connection, tnLinks);
}

void CreateProjectsTable(IZeDb& connection) {
    CreateListed(connection, tnProjects);
}

void CreateProjMapsTable(IZeDb& connection) {
    CreateListed(connection, tnProjMaps);
}

void CreateAreasTable(IZeDb& connection) {
    CreateListed(connection, tnAreas);
}

void CreateMapsTable(IZeDb& connection) {
    CreateListed(connection, tnMaps);
}

void CreateRastMapsTable(IZeDb& connection) {
    CreateListed(connection, tnRastMaps);
}

void CreateRastersTable(IZeDb& connection) {
    CreateListed(connection, tnRasters);
}

void CreateLayersTable(IZeDb& connection) {
    CreateListed(connection, tnLayers);
}

void CreateStylesTable(IZeDb& connection) {
    CreateListed(connection, tnStyles);
}

void CreateSemTablesTable(IZeDb& connection) {
    CreateListed(connection, tnSemTables);
}

void CreateRelationTable(IZeDb& connection) {
    CreateListed(connection, tnRelation);
}

void CreateSectorsTable(IZeDb& connection) {
    CreateListed(connection, tnSectors);
}

void CreateObjInfoTable(IZeDb& connection) {
    CreateListed(connection, tnObjInfo);
}

void CreateRefBooksTable(IZeDb& connection) {
    CreateListed(connection, tnRefBooks);
}

void CreateAddonDataTable(IZeDb& connection) {
    CreateListed(connection, tnAddonData);
}

void CreatePrefsTable(IZeDb& connection) {
    CreateListed(connection, tnPrefs);
}

void CreateUsersTable(IZeDb& connection, const std::string& storedPassword) {
    CreateListed(connection, tnUsers);
    InsertRow(connection, std::string(tnUsers), {"ID", "USERNAME", "FULLNAME", "DESCRIPTION", "USERPASSWORD"},
              {Variant(FirstUserId), Variant("Администратор"), Variant("Администратор базы данных"),
               Variant(""), Variant(storedPassword)});
}

void CreateUserGroupsTable(IZeDb& connection) {
    CreateListed(connection, tnUserGroups);
    InsertRow(connection, std::string(tnUserGroups), {"ID", "GROUPNAME", "DESCRIPTION"},
              {Variant(FirstGroupId), Variant("Администраторы"), Variant("Администраторы базы данных")});
}

void CreateUserGroupLinksTable(IZeDb& connection) {
    CreateListed(connection, tnUserGroupLinks);
}

void CreateThemesTable(IZeDb& connection) {
    CreateListed(connection, tnThemes);
}

void CreateIdMaperTable(IZeDb& connection) {
    CreateListed(connection, tnIdMaper);
}

void CreateModulesTable(IZeDb& connection) {
    CreateListed(connection, tnModules);
}

void CreateLogsTable(IZeDb& connection) {
    CreateListed(connection, tnLogs);
}

void CreateCoordSystemsTable(IZeDb& connection) {
    CreateListed(connection, tnCoordSystems);
}

void CreateCoordSystemTransformsTable(IZeDb& connection) {
    CreateListed(connection, tnCoordSystemTransforms);
}

void CreateSystemTables(IZeDb& connection, const std::string& caption, const std::string& storedPassword) {
    CreateDbInfoTable(connection, GUIDToString(CreateGUID()), caption);
    CreateAclTable(connection);
    CreateLinksTable(connection);
    CreateProjectsTable(connection);
    CreateProjMapsTable(connection);
    CreateAreasTable(connection);
    CreateMapsTable(connection);
    CreateRastMapsTable(connection);
    CreateRastersTable(connection);
    CreateLayersTable(connection);
    CreateStylesTable(connection);
    CreateSemTablesTable(connection);
    CreateRelationTable(connection);
    CreateSectorsTable(connection);
    CreateObjInfoTable(connection);
    CreateRefBooksTable(connection);
    CreateAddonDataTable(connection);
    CreatePrefsTable(connection);
    CreateUsersTable(connection, storedPassword);
    CreateUserGroupsTable(connection);
    CreateUserGroupLinksTable(connection);
    CreateThemesTable(connection);
    CreateIdMaperTable(connection);
    CreateModulesTable(connection);
}

} // namespace korvo
