// Database versions: recognising the schema version of a GIS database,
// bringing an older one up to the current version step by step, or creating
// a new one.
//
// The version is the integer "VERSION" of the first row of the info table
// (KORVO_DBINFO; DBINFO up to version 264) with bit 0x1000 cleared. Known
// versions are 257 to 265. The two oldest formats have no info table but
// GISDBINFO or, oldest, CONFIG; they are converted to version 257 first.
//
// On a back end whose schema changes are transactional (SQLite) the whole
// of OpenOrCreateKorvoDb runs in one transaction: a failure part-way leaves
// the database as it was, and the new version is written in that same
// transaction. Elsewhere steps already applied stay, and the version is
// written only after the whole chain has succeeded.
#pragma once

#include <cstdint>
#include <string>

#include "db/ZeDbs.h"

namespace korvo {

// Version states of GetDbVersionState.
constexpr int32_t dvsNoDatabase = 0;
constexpr int32_t dvsNeedsUpgrade = 2; // 257 to 264, or a GISDBINFO database
constexpr int32_t dvsNeedsConfigConversion = 3;
constexpr int32_t dvsCurrent = 4;
constexpr int32_t dvsNewer = 5;

// The message for a version the server cannot open.
inline constexpr const char* BadDbVersionText = "Ошибка открытия БД: некорректная версия базы данных";
inline constexpr const char* DbNotFoundText = "База данных не найдена";

// The stored version of the info table's first row, bit 0x1000 cleared; 0
// for an empty table.
int32_t ReadDbVersion(IZeDb& connection, const std::string& infoTable);

// The state of the database (dvs...); an info table whose version is below
// 257 (an empty one too) raises Exception BadDbVersionText.
int32_t GetDbVersionState(IZeDb& connection);

// Makes sure the database holds the system tables at the current version:
// upgrades an older one, converts the oldest formats (a CONFIG database
// takes caption as its caption), or, with createAllowed, creates a new one
// whose first user has storedPassword. Then adds the first KORVO_IDMAPER row
// when that table is empty and makes KORVO_MAPS.MAPTYPE an Integer column.
// version receives the version the database now has. True when the
// database was created.
//
// Raises Exception BadDbVersionText for a version outside 257 to 265 (an
// empty info table too) and DbNotFoundText when there is no database and
// creation is not allowed; driver errors pass unchanged.
bool OpenOrCreateKorvoDb(IZeDb& connection, int32_t& version, bool createAllowed, const std::string& caption,
                         const std::string& storedPassword = "");

} // namespace korvo
