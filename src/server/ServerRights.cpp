// The rights the data server checks: the container chains of the stored
// objects, their evaluation over the access lists, and what each write of a
// client needs.
#include "server/ServerRights.h"

#include <algorithm>
#include <optional>

#include "db/SemDataTypes.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/AccessProvider.h"
#include "remote/ModuleLayouts.h"
#include "server/StgClasses.h"
#include "server/StorageObject.h"
#include "server/UserManagers.h"

namespace korvo {

namespace {

constexpr std::string_view kNoID = "NOID";
// Object identifiers of the entries are cut to this many characters.
constexpr size_t kRightsIDLength = 12;
// The map type of a raster map (MAPTYPE).
constexpr int32_t kRasterMapType = 2;

// Operation bits, by class (the desktop program's tables).
constexpr uint32_t kChangeRight = 0x2;
constexpr uint32_t kDeleteRight = 0x4;
constexpr uint32_t kDbCreateAreas = 0x4;
constexpr uint32_t kDbCreateRefBooks = 0x8;
constexpr uint32_t kAreaCreateRasterMaps = 0x10;
constexpr uint32_t kAreaCreateVectMaps = 0x20;
constexpr uint32_t kAreaCreateProjects = 0x40;
constexpr uint32_t kProjectIncludeMaps = 0x10;
constexpr uint32_t kProjectExcludeMaps = 0x20;
constexpr uint32_t kRastMapLinkRasters = 0x20;
constexpr uint32_t kRastMapAlignRasters = 0x40;
constexpr uint32_t kVectMapCreateLayers = 0x20;
constexpr uint32_t kLayerRelations = 0x20;
constexpr uint32_t kLayerCreateStyles = 0x40;
constexpr uint32_t kLayerCreateTables = 0x80;
// Creating, deleting, reshaping shapes of a style and moving them to another.
constexpr uint32_t kStyleShapeWrites = 0x10 | 0x20 | 0x40 | 0x80;
constexpr uint32_t kTableStructure = 0x10;
constexpr uint32_t kTableRows = 0x20;
constexpr uint32_t kTableViewContents = 0x80;
// The image of a map (either kind) and the objects of a layer are shown.
constexpr uint32_t kMapImageRight = 0x10;
constexpr uint32_t kLayerImageRight = 0x10;
constexpr uint32_t kModuleView = 0x1;
constexpr uint32_t kModuleEdit = 0x2;
constexpr uint32_t kModuleRun = 0x4;

// The desktop program's refusals.
constexpr const char* kNoChangeText = "У Вас нет прав на изменение параметров данного объекта";
constexpr const char* kNoDeleteText = "У Вас нет прав на удаление данного объекта.";
constexpr const char* kNoAreaText = "У Вас нет прав создавать территории";
constexpr const char* kNoRefBookText = "У Вас нет прав создавать справочники";
constexpr const char* kNoProjectText = "У Вас нет прав на создание проектов для данной территории";
constexpr const char* kNoRasterMapText = "У Вас нет прав на создание растровых карт для данной территории";
constexpr const char* kNoVectMapText = "У Вас нет прав на создание векторных карт для данной территории";
constexpr const char* kNoLayerText = "У Вас нет прав на создание слоев для данной карты";
constexpr const char* kNoStyleText = "У Вас нет прав на создание стилей для данного слоя";
constexpr const char* kNoTableText = "У Вас нет прав на создание семантических таблиц для данного слоя";
constexpr const char* kNoIncludeMapText = "У Вас нет прав включать карты в проект";
constexpr const char* kNoExcludeMapText = "У Вас нет прав исключать карты из проекта";
constexpr const char* kNoLinkRastersFormat = "У Вас нет прав на привязку растров в карте '%s'";
constexpr const char* kNoUnlinkRastersFormat = "У Вас нет прав на удаление привязки растров в карте '%s'";
constexpr const char* kNoRelationsFormat = "У Вас нет прав изменять топологические отношения слоя '%s'";
constexpr const char* kNoTableRowsFormat = "У Вас нет прав на изменение семантических данных таблицы \"%s\"";
constexpr const char* kNoTableStructureText = "У Вас нет прав на изменение структуры таблицы";
constexpr const char* kNoRefBookRowsText = "У Вас нет прав на редактирование содержимого справочника";

std::string CutRightsID(std::string_view id) {
    return std::string(id.substr(0, kRightsIDLength));
}

// The attribute of a record as text; nullopt when the layout has none or the
// record does not decode.
std::optional<std::string> RecordAttribute(const TAttrDefs& attrs, std::span<const uint8_t> record,
                                           std::string_view attribute) {
    const TStringDynArray names = attrs.Names();
    const auto found = std::find(names.begin(), names.end(), attribute);
    if (found == names.end()) return std::nullopt;
    size_t used = 0;
    const TVariantDynArray values = DecodeRecord(attrs, record, used);
    return Trim(values.at(size_t(found - names.begin())).AsString());
}

// The storage each container kind is kept in, and the attribute naming its own container.
struct TContainerStep {
    std::string_view Storage;
    std::string_view ParentStorage;
    std::string_view ParentAttribute;
};
constexpr TContainerStep kContainerSteps[] = {
    {"Projects", "Areas", "GPID"},     {"Maps", "Areas", "GPID"},       {"Layers", "Maps", "PLANEID"},
    {"Styles", "Layers", "LAYERID"},   {"SemTables", "Layers", "LAYERID"}, {"Sectors", "Layers", "LAYERID"},
    {"Rasters", "Maps", "PLANEID"},    {"RasterMaps", "Maps", ""},      {"Areas", "", ""},
    {"RefBooks", "", ""},
};

const TContainerStep* ContainerStepOf(std::string_view storage) {
    for (const TContainerStep& step : kContainerSteps)
        if (step.Storage == storage) return &step;
    return nullptr;
}

// An object's own class by its storage (maps by their type).
std::string_view OwnClassOf(std::string_view storage) {
    struct TOwnClass {
        std::string_view Storage;
        std::string_view ClassID;
    };
    static constexpr TOwnClass kClasses[] = {{"Areas", "AREA"},   {"Projects", "PROJECT"}, {"Layers", "LAYER"},
                                             {"Styles", "STYLE"}, {"SemTables", "SEMTABLE"}};
    for (const TOwnClass& item : kClasses)
        if (item.Storage == storage) return item.ClassID;
    return {};
}

} // namespace

// ---- TServerRights

TServerRights::TServerRights(const TUserManager& users, const TStorageObjectList& storages)
    : users_(users), storages_(storages) {}

const TStorageObject* TServerRights::Storage(std::string_view name) const {
    for (size_t i = 0; i < storages_.Count(); ++i)
        if (storages_.Get(i).StorageName() == name) return &storages_.Get(i);
    return nullptr;
}

std::string TServerRights::RecordField(std::string_view storage, std::span<const uint8_t> record,
                                       std::string_view attribute) const {
    const TStorageObject* found = Storage(storage);
    if (!found) return {};
    try {
        return RecordAttribute(found->AttrDefs(), record, attribute).value_or("");
    } catch (const std::exception&) {
        // A record that does not decode is refused by the storage itself.
        return {};
    }
}

std::vector<std::string> TServerRights::RecordsWhere(std::string_view storage, std::string_view attribute,
                                                     std::string_view value) const {
    std::vector<std::string> ids;
    const TStorageObject* found = Storage(storage);
    if (!found || value.empty()) return ids;
    for (const auto& [id, record] : found->Cache())
        if (AnsiSameText(RecordAttribute(found->AttrDefs(), record.Data, attribute).value_or(""), value))
            ids.push_back(id);
    return ids;
}

bool TServerRights::Exists(std::string_view storage, std::string_view id) const {
    const TStorageObject* found = Storage(storage);
    return found && !id.empty() && found->Cache().contains(std::string(id));
}

std::string TServerRights::Field(std::string_view storage, std::string_view id, std::string_view attribute) const {
    const TStorageObject* found = Storage(storage);
    if (!found || id.empty()) return {};
    const auto record = found->Cache().find(std::string(id));
    if (record == found->Cache().end()) return {};
    return RecordAttribute(found->AttrDefs(), record->second.Data, attribute).value_or("");
}

void TServerRights::AddContainerLevels(TRightsChain& chain, std::string_view classId, std::string_view storage,
                                       std::string_view id) const {
    std::string container(id);
    while (!storage.empty() && Exists(storage, container)) {
        chain.push_back({CutRightsID(container), std::string(classId)});
        const TContainerStep* step = ContainerStepOf(storage);
        if (!step || step->ParentStorage.empty()) {
            // An area's class controls hang under the program-wide ones.
            chain.push_back({std::string(kNoID), std::string(classId)});
            return;
        }
        container = Field(storage, container, step->ParentAttribute);
        storage = step->ParentStorage;
    }
}

TRightsChain TServerRights::ObjectChain(std::string_view storage, std::string_view id) const {
    TRightsChain chain{{CutRightsID(id), std::string(kNoClassID)}};
    if (storage == "Areas") {
        chain.push_back({std::string(kNoID), "AREA"});
    } else if (storage == "RefBooks") {
        chain.push_back({std::string(kNoID), std::string(kNoClassID)});
    } else if (const TContainerStep* step = ContainerStepOf(storage); step && !step->ParentStorage.empty()) {
        std::string_view classId = OwnClassOf(storage);
        if (storage == "Maps") {
            int32_t type = 0;
            classId = TryStrToInt(Field(storage, id, "MAPTYPE"), type) && type == kRasterMapType ? "RASTMAP"
                                                                                                : "VECTMAP";
        }
        // Records without a class of their own (sectors, rasters) have no chain beyond themselves.
        if (!classId.empty())
            AddContainerLevels(chain, classId, step->ParentStorage, Field(storage, id, step->ParentAttribute));
    }
    return chain;
}

TRightsChain TServerRights::DatabaseChain() const {
    return {{std::string(kNoID), std::string(kNoClassID)}};
}

TRightsChain TServerRights::ModuleChain(std::string_view owner, std::string_view moduleId) const {
    TRightsChain chain{{CutRightsID(moduleId), std::string(kNoClassID)}};
    const TRightsChain engine = ModuleEngineChain(owner);
    chain.insert(chain.end(), engine.begin(), engine.end());
    return chain;
}

TRightsChain TServerRights::ModuleEngineChain(std::string_view owner) const {
    // The database's engine stands under the program-wide module control,
    // a project's engine under the project's.
    TRightsChain chain;
    if (owner != "DB") chain.push_back({CutRightsID(owner), "MODULE"});
    chain.push_back({std::string(kNoID), "MODULE"});
    return chain;
}

bool TServerRights::MayReadModule(std::string_view userId, std::string_view owner,
                                  std::string_view moduleId) const {
    return (Rights(userId, ModuleChain(owner, moduleId)) & (kModuleView | kModuleEdit | kModuleRun)) != 0;
}

bool TServerRights::IsAdministrator(std::string_view userId) const {
    return !userId.empty() && users_.IsAdministrator(userId);
}

uint32_t TServerRights::Rights(std::string_view userId, const TRightsChain& chain) const {
    if (IsAdministrator(userId)) return ServerAdministratorRights;
    const auto classLevel = std::find_if(chain.begin(), chain.end(),
                                         [](const TRightsLevel& level) { return level.ClassID != kNoClassID; });
    uint32_t rights = classLevel == chain.end() ? 0 : AccessClassDefaultRights(classLevel->ClassID);
    if (userId.empty()) return rights;
    std::vector<std::string> accounts;
    TBinId binId{};
    if (TryStrToBinId(userId, binId)) accounts = users_.Members().Lookup(TMemberSide::User, binId);
    // Applied last to first: the user's own entries decide over his groups'.
    std::reverse(accounts.begin(), accounts.end());
    accounts.emplace_back(userId);
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        const TACL* acl = users_.ACLs().Find(level->ObjectID, level->ClassID);
        if (!acl) continue;
        for (const std::string& account : accounts)
            for (auto entry = acl->Entries.rbegin(); entry != acl->Entries.rend(); ++entry)
                if (entry->UserID == account)
                    rights = (rights & ~uint32_t(entry->ClearOperations)) | uint32_t(entry->SetOperations);
    }
    return rights;
}

// ---- TServerWriteRules

bool TServerWriteRules::MayDelete(std::string_view userId, std::string_view storage, std::string_view id) const {
    if (!OwnClassOf(storage).empty() || storage == "Maps" || storage == "RefBooks")
        if (rights_.Has(userId, rights_.ObjectChain(storage, id), kDeleteRight)) return true;
    const TContainerStep* step = ContainerStepOf(storage);
    if (!step || step->ParentStorage.empty()) return false;
    const std::string parent =
        step->ParentAttribute.empty() ? std::string(id) : rights_.Field(storage, id, step->ParentAttribute);
    return !parent.empty() && rights_.Exists(step->ParentStorage, parent) &&
           MayDelete(userId, step->ParentStorage, parent);
}

bool TServerWriteRules::MayWriteLayerObjects(std::string_view userId, std::string_view layerId) const {
    if (rights_.IsAdministrator(userId)) return true;
    if (!rights_.Exists("Layers", layerId)) return false;
    for (const std::string& style : rights_.RecordsWhere("Styles", "LAYERID", layerId))
        if ((rights_.Rights(userId, rights_.ObjectChain("Styles", style)) & kStyleShapeWrites) != 0) return true;
    // Deleting the layer takes its objects with it.
    return MayDelete(userId, "Layers", layerId);
}

std::string TServerWriteRules::LayerObjectsRefusal(std::string_view userId, std::string_view layerId) const {
    if (MayWriteLayerObjects(userId, layerId)) return {};
    const std::string name = rights_.Field("Layers", layerId, "LAYERNAME");
    return Format(NoLayerObjectsRightFormat, {name.empty() ? std::string(layerId) : name});
}

void TServerWriteRules::CheckLayerObjectsWrite(std::string_view userId, std::string_view layerId) const {
    if (std::string refusal = LayerObjectsRefusal(userId, layerId); !refusal.empty()) throw Exception(refusal);
}

namespace {

// Raises text unless granted.
void RequireRight(bool granted, const std::string& text) {
    if (!granted) throw Exception(text);
}

} // namespace

void TServerWriteRules::CheckAppend(std::string_view userId, std::string_view storage,
                                    std::span<const uint8_t> record) const {
    const auto field = [&](std::string_view attribute) { return rights_.RecordField(storage, record, attribute); };
    const auto has = [&](std::string_view container, const std::string& id, uint32_t mask) {
        return rights_.Has(userId, rights_.ObjectChain(container, id), mask);
    };
    const auto mapName = [&](const std::string& map) { return rights_.Field("Maps", map, "MAPNAME"); };
    if (storage == "Areas") {
        RequireRight(rights_.Has(userId, rights_.DatabaseChain(), kDbCreateAreas), kNoAreaText);
    } else if (storage == "RefBooks") {
        RequireRight(rights_.Has(userId, rights_.DatabaseChain(), kDbCreateRefBooks), kNoRefBookText);
    } else if (storage == "Projects") {
        RequireRight(has("Areas", field("GPID"), kAreaCreateProjects), kNoProjectText);
    } else if (storage == "Maps") {
        int32_t type = 0;
        const bool raster = TryStrToInt(field("MAPTYPE"), type) && type == kRasterMapType;
        RequireRight(has("Areas", field("GPID"), raster ? kAreaCreateRasterMaps : kAreaCreateVectMaps),
                     raster ? kNoRasterMapText : kNoVectMapText);
    } else if (storage == "Layers") {
        RequireRight(has("Maps", field("PLANEID"), kVectMapCreateLayers), kNoLayerText);
    } else if (storage == "Styles") {
        RequireRight(has("Layers", field("LAYERID"), kLayerCreateStyles), kNoStyleText);
    } else if (storage == "SemTables") {
        // A table of no layer is no layer's to grant.
        const std::string layer = field("LAYERID");
        if (!layer.empty()) RequireRight(has("Layers", layer, kLayerCreateTables), kNoTableText);
    } else if (storage == "Sectors") {
        // The root sector of a layer comes before the layer, whose append is checked.
        const std::string layer = field("LAYERID");
        if (rights_.Exists("Layers", layer)) CheckLayerObjectsWrite(userId, layer);
    } else if (storage == "ProjectContents") {
        RequireRight(has("Projects", field("PROJECTID"), kProjectIncludeMaps), kNoIncludeMapText);
    } else if (storage == "Rasters") {
        const std::string map = field("PLANEID");
        RequireRight(has("Maps", map, kRastMapLinkRasters), Format(kNoLinkRastersFormat, {mapName(map)}));
    } else if (storage == "Relations") {
        const std::string first = field("LAYER1ID");
        const std::string second = field("LAYER2ID");
        RequireRight(has("Layers", first, kLayerRelations) || has("Layers", second, kLayerRelations),
                     Format(kNoRelationsFormat, {rights_.Field("Layers", first, "LAYERNAME")}));
    }
}

void TServerWriteRules::CheckStorageWrite(std::string_view userId, std::string_view storage, TStorageWrite write,
                                          std::string_view id, std::span<const uint8_t> record) const {
    if (rights_.IsAdministrator(userId)) return;
    const auto field = [&](std::string_view attribute) { return rights_.Field(storage, id, attribute); };
    const auto has = [&](std::string_view container, const std::string& object, uint32_t mask) {
        return rights_.Has(userId, rights_.ObjectChain(container, object), mask);
    };
    // Records that only follow a map: what the map allows.
    if (storage == "RasterMaps") {
        const std::string map(id);
        if (!rights_.Exists("Maps", map)) return; // the map's own append or delete is checked
        if (write == TStorageWrite::Delete)
            RequireRight(MayDelete(userId, "Maps", map), kNoDeleteText);
        else
            RequireRight(has("Maps", map, kChangeRight), kNoChangeText);
        return;
    }
    if (write == TStorageWrite::Append) {
        CheckAppend(userId, storage, record);
        return;
    }
    if (!rights_.Exists(storage, id)) return; // the storage answers that it has no such record
    if (storage == "Sectors") {
        for (const std::string& layer : {field("LAYERID"), write == TStorageWrite::Update
                                                               ? rights_.RecordField(storage, record, "LAYERID")
                                                               : std::string()})
            if (rights_.Exists("Layers", layer)) CheckLayerObjectsWrite(userId, layer);
        return;
    }
    if (write == TStorageWrite::Delete) {
        if (storage == "ProjectContents") {
            const std::string project = field("PROJECTID");
            RequireRight(has("Projects", project, kProjectExcludeMaps) || MayDelete(userId, "Projects", project) ||
                             MayDelete(userId, "Maps", field("PLANEID")),
                         kNoExcludeMapText);
        } else if (storage == "Rasters") {
            const std::string map = field("PLANEID");
            RequireRight(has("Maps", map, kRastMapLinkRasters) || MayDelete(userId, "Maps", map),
                         Format(kNoUnlinkRastersFormat, {rights_.Field("Maps", map, "MAPNAME")}));
        } else if (storage == "Relations") {
            const std::string first = field("LAYER1ID");
            const std::string second = field("LAYER2ID");
            RequireRight(has("Layers", first, kLayerRelations) || has("Layers", second, kLayerRelations) ||
                             MayDelete(userId, "Layers", first) || MayDelete(userId, "Layers", second),
                         Format(kNoRelationsFormat, {rights_.Field("Layers", first, "LAYERNAME")}));
        } else {
            RequireRight(MayDelete(userId, storage, id), kNoDeleteText);
        }
        return;
    }
    // An update: what the record is now, and what a new one needs where it moves.
    if (storage == "ProjectContents" || storage == "Relations") {
        CheckAppend(userId, storage, record);
        return;
    }
    if (storage == "Rasters") {
        const std::string map = field("PLANEID");
        RequireRight(has("Maps", map, kRastMapLinkRasters) || has("Maps", map, kRastMapAlignRasters),
                     Format(kNoLinkRastersFormat, {rights_.Field("Maps", map, "MAPNAME")}));
        if (rights_.RecordField(storage, record, "PLANEID") != map) CheckAppend(userId, storage, record);
        return;
    }
    RequireRight(has(storage, std::string(id), kChangeRight), kNoChangeText);
    if (const TContainerStep* step = ContainerStepOf(storage); step && !step->ParentAttribute.empty())
        if (rights_.RecordField(storage, record, step->ParentAttribute) != field(step->ParentAttribute))
            CheckAppend(userId, storage, record);
}

void TServerWriteRules::CheckModuleWrite(std::string_view userId, std::string_view owner, std::string_view moduleId,
                                         const std::vector<std::string>& ownerModules) const {
    if (rights_.IsAdministrator(userId)) return;
    // The folder tree is the engine's: its edit right, as the client asks it
    // to add, move or delete an item.
    const auto mayEdit = [&](std::string_view module) {
        const TRightsChain chain =
            IsModulesLayoutKey(module) ? rights_.ModuleEngineChain(owner) : rights_.ModuleChain(owner, module);
        return rights_.Has(userId, chain, kModuleEdit);
    };
    const bool granted = moduleId.empty() ? std::all_of(ownerModules.begin(), ownerModules.end(), mayEdit)
                                          : mayEdit(moduleId);
    RequireRight(granted, NoModuleRightText);
}

std::string TServerWriteRules::AttributeTableRefusal(std::string_view userId, std::string_view tableName, bool rows,
                                                     bool rowsAddedOrRemoved) const {
    if (rights_.IsAdministrator(userId)) return {};
    const std::vector<std::string> tables = rights_.RecordsWhere("SemTables", "TABLENAME", tableName);
    const std::vector<std::string> books = rights_.RecordsWhere("RefBooks", "TABLENAME", tableName);
    const uint32_t mask = rows ? kTableRows : kTableStructure;
    for (const std::string& table : tables) {
        if (rights_.Has(userId, rights_.ObjectChain("SemTables", table), mask)) return {};
        // The rows of objects come and go with the objects.
        if (rows && rowsAddedOrRemoved &&
            MayWriteLayerObjects(userId, rights_.Field("SemTables", table, "LAYERID")))
            return {};
    }
    for (const std::string& book : books)
        if (rights_.Has(userId, rights_.ObjectChain("RefBooks", book), mask)) return {};
    if (!tables.empty())
        return rows ? Format(kNoTableRowsFormat, {rights_.Field("SemTables", tables.front(), "SEMTABLENAME")})
                    : std::string(kNoTableStructureText);
    if (!books.empty()) return rows ? kNoRefBookRowsText : kNoTableStructureText;
    return {};
}

std::string TServerWriteRules::AttributeTableReadRefusal(std::string_view userId,
                                                         std::string_view tableName) const {
    if (rights_.IsAdministrator(userId)) return {};
    const std::vector<std::string> tables = rights_.RecordsWhere("SemTables", "TABLENAME", tableName);
    for (const std::string& table : tables)
        if (rights_.Has(userId, rights_.ObjectChain("SemTables", table), kTableViewContents)) return {};
    if (tables.empty()) return {};
    return Format(NoTableViewRightFormat, {rights_.Field("SemTables", tables.front(), "SEMTABLENAME")});
}

namespace {

// The answer of memo under key, found by find the first time.
template <class Find>
std::string RememberedRefusal(TServerWriteRules::TMapReadMemo* memo, std::string key, Find&& find) {
    if (!memo) return find();
    if (const auto known = memo->find(key); known != memo->end()) return known->second;
    std::string refusal = find();
    memo->emplace(std::move(key), refusal);
    return refusal;
}

} // namespace

std::string TServerWriteRules::MapReadRefusal(std::string_view userId, std::string_view mapId, uint32_t mask,
                                              TMapReadMemo* memo) const {
    return RememberedRefusal(memo, (mask ? "M" : "m") + std::string(mapId), [&]() -> std::string {
        if (!rights_.Exists("Maps", mapId)) return {};
        const uint32_t granted = rights_.Rights(userId, rights_.ObjectChain("Maps", mapId));
        return (mask ? (granted & mask) == mask : granted != 0) ? std::string() : NoMapImageRightText;
    });
}

std::string TServerWriteRules::LayerReadRefusal(std::string_view userId, std::string_view layerId,
                                                uint32_t mask, TMapReadMemo* memo) const {
    if (rights_.IsAdministrator(userId)) return {};
    return RememberedRefusal(memo, (mask ? "L" : "l") + std::string(layerId), [&]() -> std::string {
        if (!rights_.Exists("Layers", layerId)) return {};
        std::string refusal = MapReadRefusal(userId, rights_.Field("Layers", layerId, "PLANEID"), mask, memo);
        if (refusal.empty()) {
            const uint32_t granted = rights_.Rights(userId, rights_.ObjectChain("Layers", layerId));
            if (mask ? (granted & mask) != mask : granted == 0) refusal = NoLayerImageRightText;
        }
        // Whoever may change the objects reads what he changes.
        if (!refusal.empty() && MayWriteLayerObjects(userId, layerId)) return {};
        return refusal;
    });
}

std::string TServerWriteRules::LayerObjectsReadRefusal(std::string_view userId, std::string_view layerId,
                                                       TMapReadMemo* memo) const {
    static_assert(kMapImageRight == kLayerImageRight);
    return LayerReadRefusal(userId, layerId, kLayerImageRight, memo);
}

std::string TServerWriteRules::StoredMapReadRefusal(std::string_view userId, std::string_view storage,
                                                    std::string_view id, TMapReadMemo* memo) const {
    if (rights_.IsAdministrator(userId)) return {};
    if (storage == "Maps" || storage == "RasterMaps") return MapReadRefusal(userId, id, 0, memo);
    if (storage == "Rasters") return MapReadRefusal(userId, rights_.Field(storage, id, "PLANEID"), 0, memo);
    if (storage == "Layers") return LayerReadRefusal(userId, id, 0, memo);
    if (storage == "Sectors") return LayerReadRefusal(userId, rights_.Field(storage, id, "LAYERID"), 0, memo);
    return {};
}

std::string TServerWriteRules::AttributeTableCreateRefusal(std::string_view userId, std::string_view layerId,
                                                           std::string_view semTableId) const {
    if (rights_.IsAdministrator(userId) || !rights_.Exists("Layers", layerId)) return {};
    if (rights_.Exists("SemTables", semTableId)) {
        const uint32_t own = rights_.Rights(userId, rights_.ObjectChain("SemTables", semTableId));
        if ((own & (kChangeRight | kTableStructure)) != 0) return {};
    }
    return rights_.Has(userId, rights_.ObjectChain("Layers", layerId), kLayerCreateTables) ? std::string()
                                                                                           : kNoTableText;
}

std::string TServerWriteRules::AttributeTableDropRefusal(std::string_view userId, std::string_view tableName) const {
    if (rights_.IsAdministrator(userId)) return {};
    bool registered = false;
    for (const std::string_view storage : {"SemTables", "RefBooks"}) {
        for (const std::string& id : rights_.RecordsWhere(storage, "TABLENAME", tableName)) {
            registered = true;
            if (MayDelete(userId, storage, id)) return {};
        }
    }
    return registered ? kNoDeleteText : std::string();
}

} // namespace korvo
