// The rights a data server enforces on the writes and reads of a client: the same
// rights the desktop program checks before it asks, computed the same way
// from the access entries the server keeps (class defaults, then the entries
// of each level of the object's container chain from the outermost inward,
// on one level the groups' before the user's own), so that a client that
// skips its own checks is refused too.
//
// TServerRights builds the chains from the records of the system storages
// and evaluates them for one user; TServerWriteRules holds what each write
// needs (stored objects per class and object, script modules, the map
// objects of a layer, attribute tables), and what reading the rows of an
// attribute table and the map objects needs, and raises (or answers) the
// client's own refusal text when the caller lacks it. The server itself (connection 0) and
// administrators pass. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/BinIds.h"
#include "server/StorageObject.h"

namespace korvo {

class TUserManager;

// Every bit an administrator has (the desktop program's figure).
constexpr uint32_t ServerAdministratorRights = 0x0FFFFFFF;

// Refusals that have no text of their own in the desktop program.
inline constexpr const char* NoLayerObjectsRightFormat =
    "Операция запрещена: нет прав на изменение объектов слоя \"%s\"";
// The contents of an attribute table (its name) to a user without the view right.
inline constexpr const char* NoTableViewRightFormat =
    "Операция запрещена: нет прав на просмотр содержимого таблицы \"%s\"";
inline constexpr const char* NoModuleRightText = "У Вас нет прав на выполнение данной операции";
// The desktop program's refusals of a map's and a layer's image.
inline constexpr const char* NoMapImageRightText = "У Вас нет прав на просмотр изображения карты";
inline constexpr const char* NoLayerImageRightText = "У Вас нет прав на просмотр изображения слоя";

// One level of a chain: the entries of (ObjectID, ClassID) apply there.
struct TRightsLevel {
    std::string ObjectID;
    std::string ClassID;
};
// The object's own level first, the outermost last.
using TRightsChain = std::vector<TRightsLevel>;

class TServerRights {
public:
    // Neither is owned; both outlive the object.
    TServerRights(const TUserManager& users, const TStorageObjectList& storages);

    // The record's attribute as text; "" when the storage holds no such
    // record or the layout no such attribute.
    std::string Field(std::string_view storage, std::string_view id, std::string_view attribute) const;
    // The attribute of a record in the storage's layout (a record a client sent).
    std::string RecordField(std::string_view storage, std::span<const uint8_t> record,
                            std::string_view attribute) const;
    bool Exists(std::string_view storage, std::string_view id) const;
    // The identifiers of the storage's records whose attribute is value
    // (compared without case).
    std::vector<std::string> RecordsWhere(std::string_view storage, std::string_view attribute,
                                          std::string_view value) const;

    // The chain of a stored object ("Areas", "Projects", "Maps", "Layers",
    // "Styles", "SemTables", "RefBooks"); a container that is missing ends it
    // there, as it ends the desktop program's.
    TRightsChain ObjectChain(std::string_view storage, std::string_view id) const;
    TRightsChain DatabaseChain() const;
    // A script module of the database's engine (owner "DB") or of a project's.
    TRightsChain ModuleChain(std::string_view owner, std::string_view moduleId) const;
    // That engine itself (its folder tree).
    TRightsChain ModuleEngineChain(std::string_view owner) const;

    // The rights of userId on the chain; administrators have every bit.
    uint32_t Rights(std::string_view userId, const TRightsChain& chain) const;
    bool Has(std::string_view userId, const TRightsChain& chain, uint32_t mask) const {
        return (Rights(userId, chain) & mask) == mask;
    }
    bool IsAdministrator(std::string_view userId) const;
    // The user may have the text of a module of the owner's engine: he may
    // view, change or run it (a workstation runs a module from its text).
    bool MayReadModule(std::string_view userId, std::string_view owner, std::string_view moduleId) const;

private:
    // The levels (classId, id) of a container and of its own containers.
    void AddContainerLevels(TRightsChain& chain, std::string_view classId, std::string_view storage,
                            std::string_view id) const;
    const TStorageObject* Storage(std::string_view name) const;

    const TUserManager& users_;
    const TStorageObjectList& storages_;
};

class TServerWriteRules {
public:
    explicit TServerWriteRules(const TServerRights& rights) : rights_(rights) {}

    // A write of a record of the storage (record: the new record of an
    // append or update, as the client sent it).
    void CheckStorageWrite(std::string_view userId, std::string_view storage, TStorageWrite write,
                           std::string_view id, std::span<const uint8_t> record) const;
    // A write of a module of the owner's engine (its layout record: of the
    // engine); moduleId "" for all of them.
    void CheckModuleWrite(std::string_view userId, std::string_view owner, std::string_view moduleId,
                          const std::vector<std::string>& ownerModules) const;
    // A write of the map objects of the layer (geometry, object entries,
    // links): a style of the layer lets the user create, delete, reshape or
    // move shapes, or he may delete the layer. The refusal text, "" when he may.
    std::string LayerObjectsRefusal(std::string_view userId, std::string_view layerId) const;
    void CheckLayerObjectsWrite(std::string_view userId, std::string_view layerId) const;
    bool MayWriteLayerObjects(std::string_view userId, std::string_view layerId) const;
    // The rows (rows true) or the definition of the attribute table or
    // reference book whose table is tableName; the refusal text, "" when the
    // user may (a table neither kind names is the users' own).
    std::string AttributeTableRefusal(std::string_view userId, std::string_view tableName, bool rows,
                                      bool rowsAddedOrRemoved) const;
    // Reading the rows of the table: the view right of contents of an
    // attribute table whose table is tableName (any one of them, when
    // several are); a table no attribute table names (a reference book's,
    // the users' own) is read freely. The refusal text, "" when he may.
    std::string AttributeTableReadRefusal(std::string_view userId, std::string_view tableName) const;
    // Reading the map objects of the layer (geometry, entries, links): the
    // image of its map ("Отображение карты") and of the layer ("Видимость
    // объектов слоя"), as the desktop program shows them; who may write the
    // layer's objects reads them too. A layer that does not exist has
    // nothing to refuse. The refusal text, "" when he may. memo: the answers
    // found so far for the maps and layers of one request.
    using TMapReadMemo = std::map<std::string, std::string, std::less<>>;
    std::string LayerObjectsReadRefusal(std::string_view userId, std::string_view layerId,
                                        TMapReadMemo* memo = nullptr) const;
    // Reading a record of a storage that describes a map or its parts (a
    // map, its raster links, a layer, a sector): any right at all on the map
    // (and on the layer), so that a user denied every right on them does not
    // learn them; records of other storages pass.
    std::string StoredMapReadRefusal(std::string_view userId, std::string_view storage, std::string_view id,
                                     TMapReadMemo* memo = nullptr) const;
    // A new table, of the layer when layerId is not empty: the layer lets the
    // user create tables, or it is the table of an attribute table
    // (semTableId) whose parameters or structure he may change.
    std::string AttributeTableCreateRefusal(std::string_view userId, std::string_view layerId,
                                            std::string_view semTableId = {}) const;
    // Dropping a table: the delete right on its attribute table or reference
    // book (or on a container, when the container goes).
    std::string AttributeTableDropRefusal(std::string_view userId, std::string_view tableName) const;

private:
    // The delete right on the object, or on a container whose deletion takes
    // the object with it.
    bool MayDelete(std::string_view userId, std::string_view storage, std::string_view id) const;
    // The rights mask of the map (any right at all for 0), and of the layer
    // and its map; "" when he has them or there is no such object.
    std::string MapReadRefusal(std::string_view userId, std::string_view mapId, uint32_t mask,
                               TMapReadMemo* memo) const;
    std::string LayerReadRefusal(std::string_view userId, std::string_view layerId, uint32_t mask,
                                 TMapReadMemo* memo) const;
    void CheckAppend(std::string_view userId, std::string_view storage, std::span<const uint8_t> record) const;

    const TServerRights& rights_;
};

} // namespace korvo
