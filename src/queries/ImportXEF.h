// The exchange-file importer: applies an exchange file (XEFReaders.h) to the
// open database. The wizard opens the file (ReadFile), shows its import
// objects, asks CheckRights per object and CheckNames for the ticked ones,
// then hands the ticked objects to Run, which goes through seven stages:
// accounts, reference books, maps with their layers, styles and tables,
// topological relations, map objects, attribute rows and topological links.
//
// Object numbers never change: each identifier space of the file is carried
// over to the target's identifier group of the same name (created when
// missing), so an object keeps its number inside the space of that name.
// Progress, log lines and stopping go through the caller's TTaskExecution;
// a stopped run leaves what it committed in place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/ZeDbs.h"
#include "model/KorvoExtValues.h"
#include "queries/XEFImportObjects.h"
#include "queries/XEFReaders.h"

namespace korvo {

class TGisDatabase;
class TProject;
class TSemDataClient;
class TStoredObject;
class TTaskExecution;

inline constexpr const char* XEFUnmappedSpaceText = "Не удалось перевести внешний идентификатор во внутренний";
inline constexpr const char* XEFStoppedLogText = "Импорт прерван пользователем";

struct TImportOptions {
    bool RedefineExisting = false;
    bool MapObjects = false;
    bool TopoLinks = false;
    bool SemData = false;
    bool RefBookData = false;
    bool Rasters = false;
    bool ACL = false;
    bool MapsToProject = false;
};

// The import objects the user ticked, compared by packed ID.
class TSelectedImportObjectList {
public:
    void Add(const TImportObject* object);
    bool Contains(const TImportObject* object) const;

private:
    std::set<std::pair<int16_t, int32_t>> ids_;
};

// The target's identifier groups and the file spaces whose name names one
// of them: translates file IDs without creating groups (the rights and
// name checks before the run).
class TGisDatabaseID {
public:
    void Load(TGisDatabase& database, const TImpIDMapperList& spaces);
    // False when the space has no group of its name yet; space 0 is 0.
    bool TryMapSpace(int16_t fileSpace, int16_t& targetSpace) const;
    bool TryMapID(const TPackedObjectID& id, std::string& targetID) const;

private:
    std::map<int16_t, int16_t> spaces_;
};

// The key values of one target attribute table, read once on first use.
class TTestRecordExists {
public:
    TTestRecordExists(TSemDataClient& client, std::string tableName, bool oneToMany);
    // Several rows per object: simID among the "SIMID" values; one row per
    // object: objectID among the "ID" values.
    bool Exists(const std::string& objectID, const std::string& simID);
    // A row inserted since the load.
    void Added(const std::string& objectID, const std::string& simID);

private:
    void Load();

    TSemDataClient& client_;
    std::string tableName_;
    bool oneToMany_;
    bool loaded_ = false;
    std::set<std::string> keys_;
};

class TImportXEF {
public:
    // Opens the reader on stream (which must outlive the importer) and
    // registers the seven stages with the execution's overview. project may
    // be nil (no area, no maps added to a project).
    TImportXEF(TStream& stream, TTaskExecution& execution, TProject* project, TGisDatabase& database);
    ~TImportXEF();
    TImportXEF(const TImportXEF&) = delete;
    TImportXEF& operator=(const TImportXEF&) = delete;

    TImportOptions Options;

    // Users, reference books, maps, relations, spaces and extended values;
    // any failure is logged and raised as EXEFCriticalException.
    void ReadFile();

    const TImpUserList& Users() const noexcept { return users_; }
    const TImpRefbookList& Refbooks() const noexcept { return refbooks_; }
    const TImpMapList& Maps() const noexcept { return maps_; }
    const TImpRelationList& Relations() const noexcept { return relations_; }

    // Corrects the names of the tables of selection that the target does not
    // have yet (names as the database accepts them, unique); one line per
    // correction: "Таблица,old,old,new" or "Поле,table,old,new".
    void CheckNames(const TSelectedImportObjectList& selection, std::vector<std::string>& list);
    // Whether the current user may import the object with that right.
    bool CheckRights(const TImportObject& object, uint32_t right, std::string& message);
    void Run(const TSelectedImportObjectList& selection);

    // 0 for 0; else the target space of the file space; raises
    // EXEFCriticalException XEFUnmappedSpaceText when the run's table has none.
    int16_t MapIDSpace(int16_t space) const;
    std::string MapID(const TPackedObjectID& id) const;

private:
    class TStages;

    TXEFReader reader_;
    TTaskExecution& execution_;
    TProject* project_;
    TGisDatabase& database_;
    TSelectedImportObjectList selection_;
    TImpUserList users_;
    TImpRefbookList refbooks_;
    TImpMapList maps_;
    TImpRelationList relations_;
    TImpIDMapperList idSpaces_;
    TKorvoExtValues extValues_;
    TZeDbLimits dbInfo_;
    TGisDatabaseID databaseID_;
    std::map<int16_t, int16_t> spaceTable_;
    // The table names as the file has them, for repeated name checks.
    std::map<const TImportObject*, std::string> fileTableNames_;
};

} // namespace korvo
