// The 27 system tables of a GIS database (names, columns and indexes) and the
// creation of a new database. Every other server unit reads and writes these
// tables by the names and columns defined here; the upgrades (DbUpgrades.h)
// create missing tables through the same creators.
//
// A new database gets tables 1 to 24 of the list with their first rows;
// KORVO_LOGS is made by the database log, the two coordinate-system tables
// only by the last upgrade step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/KorvoTables.h"

namespace korvo {

// The version of this schema: written into a new database, and what every
// upgrade ends with.
constexpr int32_t KorvoDbVersion = 265;

// Table names, in list order.
inline constexpr std::string_view tnDbInfo = "KORVO_DBINFO";
inline constexpr std::string_view tnAcl = "KORVO_ACL";
inline constexpr std::string_view tnLinks = "KORVO_LINKS";
inline constexpr std::string_view tnProjects = "KORVO_PROJECTS";
inline constexpr std::string_view tnProjMaps = "KORVO_PROJMAPS";
inline constexpr std::string_view tnAreas = "KORVO_AREAS";
inline constexpr std::string_view tnMaps = "KORVO_MAPS";
inline constexpr std::string_view tnRastMaps = "KORVO_RASTMAPS";
inline constexpr std::string_view tnRasters = "KORVO_RASTERS";
inline constexpr std::string_view tnLayers = "KORVO_LAYERS";
inline constexpr std::string_view tnStyles = "KORVO_STYLES";
inline constexpr std::string_view tnSemTables = "KORVO_SEMTABLS";
inline constexpr std::string_view tnRelation = "KORVO_RELATION";
inline constexpr std::string_view tnSectors = "KORVO_SECTORS";
inline constexpr std::string_view tnObjInfo = "KORVO_OBJINFO";
inline constexpr std::string_view tnRefBooks = "KORVO_REFBOOKS";
inline constexpr std::string_view tnAddonData = "KORVO_ADDONDAT";
inline constexpr std::string_view tnPrefs = "KORVO_PREFS";
inline constexpr std::string_view tnUsers = "KORVO_USERS";
inline constexpr std::string_view tnUserGroups = "KORVO_USERGRPS";
inline constexpr std::string_view tnUserGroupLinks = "KORVO_USR_GRP";
inline constexpr std::string_view tnThemes = "KORVO_THEMES";
inline constexpr std::string_view tnIdMaper = "KORVO_IDMAPER";
inline constexpr std::string_view tnModules = "KORVO_MODULES";
inline constexpr std::string_view tnLogs = "KORVO_LOGS";
inline constexpr std::string_view tnCoordSystems = "KORVO_COORDSYSTEMS";
inline constexpr std::string_view tnCoordSystemTransforms = "KORVO_COORDSYSTEM_TRANSFORMS";

// The first user and the first group (identifier space 0, never allocated from).
inline constexpr std::string_view FirstUserId = "000000000003";
inline constexpr std::string_view FirstGroupId = "000000000004";

struct TKorvoTableDef {
    std::string_view Name;
    std::span<const TKorvoFieldDef> Fields;
    std::span<const TKorvoIndexDef> Indexes;
};

// The 27 tables in list order.
std::span<const TKorvoTableDef> SystemTableDefs() noexcept;
// The table of that name (exact); raises EInvalidArgument for another name.
const TKorvoTableDef& SystemTableDef(std::string_view name);

// One creator per table. The three with a first row insert it: the
// database identifier and caption with group 1, number 1000 and the schema
// version; the first user ("Администратор") with the stored password given;
// the first group ("Администраторы").
void CreateDbInfoTable(IZeDb& connection, const std::string& dbId, const std::string& caption);
void CreateAclTable(IZeDb& connection);
void CreateLinksTable(IZeDb& connection);
void CreateProjectsTable(IZeDb& connection);
void CreateProjMapsTable(IZeDb& connection);
void CreateAreasTable(IZeDb& connection);
void CreateMapsTable(IZeDb& connection);
void CreateRastMapsTable(IZeDb& connection);
void CreateRastersTable(IZeDb& connection);
void CreateLayersTable(IZeDb& connection);
void CreateStylesTable(IZeDb& connection);
void CreateSemTablesTable(IZeDb& connection);
void CreateRelationTable(IZeDb& connection);
void CreateSectorsTable(IZeDb& connection);
void CreateObjInfoTable(IZeDb& connection);
void CreateRefBooksTable(IZeDb& connection);
void CreateAddonDataTable(IZeDb& connection);
void CreatePrefsTable(IZeDb& connection);
void CreateUsersTable(IZeDb& connection, const std::string& storedPassword);
void CreateUserGroupsTable(IZeDb& connection);
void CreateUserGroupLinksTable(IZeDb& connection);
void CreateThemesTable(IZeDb& connection);
void CreateIdMaperTable(IZeDb& connection);
void CreateModulesTable(IZeDb& connection);
void CreateLogsTable(IZeDb& connection);
void CreateCoordSystemsTable(IZeDb& connection);
void CreateCoordSystemTransformsTable(IZeDb& connection);

// A new database: KORVO_DBINFO with a new GUID in braces as its identifier,
// then tables 2 to 24 in list order. The first user's password is stored as
// given (empty by default). Opens no transaction (the caller's flow decides);
// the first driver error stops it and reaches the caller.
void CreateSystemTables(IZeDb& connection, const std::string& caption,
                        const std::string& storedPassword = "");

} // namespace korvo
