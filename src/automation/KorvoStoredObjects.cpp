// The automation objects of areas, projects, maps and layers; see the header.
#include "automation/KorvoStoredObjects.h"

#include <string_view>
#include <utility>

#include "automation/KorvoSemTablesImpl.h"
#include "automation/KorvoStyles.h"
#include "base/ApplicationTypeLibs.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/StoredObjects.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Gives scripts automation objects for areas, projects, maps and layers, plus the lists that hold
// them. A wrapper stands either on a stored object or on none with a pending ID; in the second
// case CreateStoredObject builds and appends the stored object from the wrapper's fields. Scripts
// edit those fields, IsChanged compares them with the stored object, and ReadProperties and
// WriteProperties copy them one way or the other. Child lists sit in slots that ChildGoingAway
// clears. RegisterKorvoStoredObjectTypes installs the dispatch tables and the makers through which
// the registry builds wrappers, so it has to run before either is needed.
constexpr size_t kStoredNameWidth = 64;
constexpr size_t kShortTextWidth = 255;

// A map identifier as the project takes it: ANSI short text.
std::string ProjectMapIDText(const std::string& text) {
    // A text of 300 bytes becomes its first 255. Add, Remove and Contains all cut in this way, so
    // an overlong identifier that was added is still found and removed by the same text.
    return text.size() <= kShortTextWidth ? text : text.substr(0, kShortTextWidth);
}

// Used for map names, both on new maps and on updates: 64 bytes pass whole, and a name of 70 keeps
// its first 64.
std::string CutStoredName(const std::string& name) {
    return name.size() <= kStoredNameWidth ? name : name.substr(0, kStoredNameWidth);
}

// The stored object of id through the kind's provider; nil for an empty ID.
template <class T> ComPtr<T> AcquireStored(TDbIntfs& registry, TStoredObjectKind kind, const std::string& id) {
    // An empty ID means there is no owner, so the provider is not asked. The caller must pair T
    // with the right kind, as the cast is unchecked. The temporary reference lives to the end of
    // the return expression, long enough for the new one to be taken.
    if (id.empty()) return {};
    return ComPtr<T>(static_cast<T*>(registry.Database().GetProvider(kind).AcquireObject(id).Get()));
}

} // namespace

// ---- Area

TKorvoArea::TKorvoArea(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoArea>(), registry, std::move(parent), pendingID, KorvoKinds::Area,
                        area) {
    // Called from the body of the final class: inside a base constructor, virtual calls would not
    // reach this class's overrides and its fields would not exist yet.
    InitStoredObject();
}

TArea* TKorvoArea::Area() const noexcept {
    // Null while the area has no stored object. The cast holds because the constructor takes a
    // TArea and CreateStoredObject makes one.
    return static_cast<TArea*>(StoredObject());
}

bool TKorvoArea::GetInterface(const IID& iid, void** object) {
    // IChildOwner is answered as well because an area hands out child lists. A raster map has none
    // and does not answer it.
    return AnswerInterfaces<IKorvoArea, IChildOwner>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoArea::Projects() {
    // Has to come before the list is made, since the maker below dereferences Area(). The text
    // names the refused action for the message.
    CheckStored("получения списка проектов");
    return projects_.Get([this] {
        // The cast through IKorvoArea picks one of several IUnknown bases, which a direct
        // conversion of this could not do. The list receives the area as its parent through it.
        return ComPtr<TChildIntf>(new TKorvoProjects(Registry(), ComPtr<IUnknown>(static_cast<IKorvoArea*>(this)), *Area()));
    });
}

ComPtr<IDispatch> TKorvoArea::Maps() {
    CheckStored("получения списка карт");
    return maps_.Get([this] {
        return ComPtr<TChildIntf>(new TKorvoMaps(Registry(), ComPtr<IUnknown>(static_cast<IKorvoArea*>(this)), *Area()));
    });
}

bool TKorvoArea::IsChanged() {
    const TArea* area = Area();
    // An area without a stored object counts as changed. That test comes first and guards the
    // dereferences after it.
    return !area || area->Name != Name || !area->Bounds.IsEqual(Rect);
}

void TKorvoArea::ReadProperties() {
    // Needs a stored object: Area() is dereferenced unchecked here and in WriteProperties.
    Name = Area()->Name;
    Rect = Area()->Bounds;
}

void TKorvoArea::WriteProperties() {
    Area()->Name = Name;
    Area()->Bounds = Rect;
}

ComPtr<TStoredObject> TKorvoArea::CreateStoredObject(const std::string& id) {
    const ComPtr<TArea> area(new TArea(&Database().GetProvider(sokAreas), id));
    // The fields are filled before Append, so the area is complete when it is added to the
    // provider.
    area->Name = Name;
    area->Bounds = Rect;
    // These two have no counterpart in the wrapper or its dispatch table, so a new area starts
    // with zeros and WriteProperties leaves them alone.
    area->IntValue = 0;
    area->DoubleValue = 0;
    area->Append();
    // The returned reference is taken before the local one is released, so the new area survives
    // the return.
    return ComPtr<TStoredObject>(area.Get());
}

void TKorvoArea::ChildGoingAway(TChildIntf* child) {
    // The pointer does not tell which list is going away, so both slots are told.
    projects_.Forget(child);
    maps_.Forget(child);
}

TKorvoAreas::TKorvoAreas(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoAreas>(), registry, std::move(parent)) {
    TStoredObjectProvider& areas = registry.Database().GetProvider(sokAreas);
    // Areas have no owning object to list them, so the provider is walked instead. Returning true
    // keeps the walk going to the last area.
    areas.ForEachWhile([this](TStoredObject* area) {
        Items().Add(area);
        return true;
    });
}

bool TKorvoAreas::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoAreas>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoAreas::GetItemIntf(TStoredObject* object) {
    // Goes through the registry, which has the maker for this kind, and passes this list as the
    // parent of the wrapper.
    return Registry().GetKindIntf(TKorvoIntfKind::Area, object, static_cast<IKorvoAreas*>(this));
}

ComPtr<IDispatch> TKorvoAreas::Add(const std::string& pendingID) {
    // The right is asked of the database as a class, since a new area has no stored owner; the
    // other lists check the area or map they belong to.
    if (!Database().AccessProvider().ClassControl(TClassControl::Database).HasRights(zeaoDbCreateAreas))
        throw Exception(kAreaCreationRefused);
    // The null area marks a wrapper with nothing stored behind it. Adding writes nothing yet; the
    // pending ID waits in the wrapper.
    const ComPtr<TKorvoArea> area(
        new TKorvoArea(Registry(), ComPtr<IUnknown>(static_cast<IKorvoAreas*>(this)), nullptr, pendingID));
    return OwnDispatch(area.Get());
}

// ---- Project

TKorvoProject::TKorvoProject(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TProject* project,
                             const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoProject>(), registry, std::move(parent), pendingID,
                        KorvoKinds::Project, project),
      area_(area) {
    // area_ is already set here, because member initialisers run before the constructor body.
    InitStoredObject();
}

TProject* TKorvoProject::Project() const noexcept {
    return static_cast<TProject*>(StoredObject());
}

bool TKorvoProject::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoProject, IChildOwner>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoProject::Contents() {
    // The contents object is built on *Project(), so a project that is not stored has to be turned
    // away first.
    CheckStored("получения содержимого проекта");
    return contents_.Get([this] {
        return ComPtr<TChildIntf>(new TKorvoProjectContents(
            Registry(), ComPtr<IUnknown>(static_cast<IKorvoProject*>(this)), *Project()));
    });
}

ComPtr<IDispatch> TKorvoProject::AreaIntf() {
    // The area is wrapped by the registry rather than here, so this class needs no parent for it.
    return Registry().GetAreaIntf(area_.Get());
}

bool TKorvoProject::IsChanged() {
    // The name is the one editable field; the area is fixed when the project is created and is not
    // compared.
    return !Project() || Project()->Name != Name;
}

void TKorvoProject::ReadProperties() {
    Name = Project()->Name;
}

void TKorvoProject::WriteProperties() {
    Project()->Name = Name;
}

ComPtr<TStoredObject> TKorvoProject::CreateStoredObject(const std::string& id) {
    const ComPtr<TProject> project(new TProject(&Database().GetProvider(sokProjects), id));
    // An empty AreaID stands for no area. The project maker turns it back into a null area_ when
    // it loads such a project.
    project->AreaID = area_ ? area_->ID() : std::string();
    project->Name = Name;
    project->Append();
    return ComPtr<TStoredObject>(project.Get());
}

void TKorvoProject::ChildGoingAway(TChildIntf* child) {
    contents_.Forget(child);
}

void TKorvoProject::ReleaseLinks() {
    // area_ is this class's own reference, which the base does not know of, so it is dropped here
    // before the base releases its links.
    area_.Reset();
    TStoredObjectIntf::ReleaseLinks();
}

TKorvoProjects::TKorvoProjects(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea& area)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoProjects>(), registry, std::move(parent)), area_(&area) {
    // Filled from the area's projects at construction. area_ is kept as well, for the rights check
    // and the owner of projects added later.
    AddObjects(area.Projects());
}

bool TKorvoProjects::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoProjects>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoProjects::GetItemIntf(TStoredObject* object) {
    return Registry().GetKindIntf(TKorvoIntfKind::Project, object, static_cast<IKorvoProjects*>(this));
}

ComPtr<IDispatch> TKorvoProjects::Add(const std::string& pendingID) {
    // Refuses before a wrapper exists, so a script without the right gets no half-made project.
    // The right is looked up on the owning area.
    CheckStoredObjectAccess(area_.Get(), zeaoAreaCreateProjects);
    const ComPtr<TKorvoProject> project(new TKorvoProject(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoProjects*>(this)), area_.Get(), nullptr, pendingID));
    return OwnDispatch(project.Get());
}

// ---- Project contents

TKorvoProjectContents::TKorvoProjectContents(TDbIntfs& registry, ComPtr<IUnknown> owner, TProject& project)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoProjectContents>(), registry, std::move(owner)), project_(&project) {}

bool TKorvoProjectContents::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoProjectContents>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

int32_t TKorvoProjectContents::Count() const {
    // Asks the project on each call, so maps added or removed through this object show at once.
    return project_->Contents().Count();
}

std::string TKorvoProjectContents::Item(int32_t index) const {
    // Items are map IDs, not map objects, which is why this class builds on TKorvoIntf and not on
    // the stored object list.
    return project_->GetContent(index)->MapID;
}

ComPtr<IUnknown> TKorvoProjectContents::NewEnum() {
    // The first cast chooses the interface branch and the second its IUnknown. The enumerator
    // keeps this reference because its callbacks use a bare this.
    const ComPtr<IUnknown> owner(static_cast<IUnknown*>(static_cast<IKorvoProjectContents*>(this)));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(Item(index)); })));
}

void TKorvoProjectContents::Add(const std::string& mapID) {
    // Including and excluding maps are separate rights, so a user may hold one without the other.
    // The edit goes straight to the stored project and does not wait for WriteProperties.
    CheckStoredObjectAccess(project_.Get(), zeaoProjectIncludeMaps);
    project_->AddMap(ProjectMapIDText(mapID));
}

void TKorvoProjectContents::Remove(const std::string& mapID) {
    CheckStoredObjectAccess(project_.Get(), zeaoProjectExcludeMaps);
    project_->RemoveMap(ProjectMapIDText(mapID));
}

bool TKorvoProjectContents::Contains(const std::string& mapID) const {
    // Needs no right, unlike Add and Remove. The text is cut as they cut it, so the same
    // identifier matches.
    return project_->FindMapContent(ProjectMapIDText(mapID)) != nullptr;
}

// ---- Maps

TKorvoMap::TKorvoMap(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
                     const std::string& pendingID, const TKorvoKindInfo& kind, TArea* area, TMap* map)
    : TStoredObjectIntf(info, registry, std::move(parent), pendingID, kind, map), area_(area) {}

TMap* TKorvoMap::Map() const noexcept {
    // Null while nothing is stored. The constructor of this class leaves InitStoredObject to the
    // raster and vector classes, whose own overrides and fields are not in place until their
    // constructors run.
    return static_cast<TMap*>(StoredObject());
}

bool TKorvoMap::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMap>(this, iid, object) || TStoredObjectIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoMap::AreaIntf() {
    return Registry().GetAreaIntf(area_.Get());
}

bool TKorvoMap::IsChanged() {
    const TMap* map = Map();
    // The null test comes first, so a new map counts as changed without being read. The raster
    // class builds on this result.
    return !map || map->Name != Name || map->VisibleMin != VisibleMin || map->VisibleMax != VisibleMax;
}

void TKorvoMap::ReadProperties() {
    Name = Map()->Name;
    VisibleMin = Map()->VisibleMin;
    VisibleMax = Map()->VisibleMax;
}

void TKorvoMap::WriteProperties() {
    // The name is cut on its way to the stored map; the wrapper's own field keeps the full text.
    Map()->Name = CutStoredName(Name);
    Map()->VisibleMin = VisibleMin;
    Map()->VisibleMax = VisibleMax;
}

void TKorvoMap::ReleaseLinks() {
    area_.Reset();
    TStoredObjectIntf::ReleaseLinks();
}

void TKorvoMap::FillNewMap(TMap& map) const {
    // The owner is set here, on new maps; WriteProperties does not touch it, so saving an existing
    // map does not move it to another area. Both kinds of map call this before Append.
    map.AreaID = area_ ? area_->ID() : std::string();
    map.Name = CutStoredName(Name);
    map.VisibleMin = VisibleMin;
    map.VisibleMax = VisibleMax;
}

TKorvoRasterMap::TKorvoRasterMap(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TRasterMap* map,
                                 const std::string& pendingID)
    : TKorvoMap(ApplicationDispatchInfo<IID_IKorvoRasterMap>(), registry, std::move(parent), pendingID,
                KorvoKinds::RasterMap, area, map) {
    // Placed here and not in TKorvoMap because the grid fields and the raster overrides become
    // usable only at this level.
    InitStoredObject();
}

bool TKorvoRasterMap::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRasterMap>(this, iid, object) || TKorvoMap::GetInterface(iid, object);
}

bool TKorvoRasterMap::IsChanged() {
    // This early return also covers a map that is not stored, so the dereference below does not
    // meet a null.
    if (TKorvoMap::IsChanged()) return true;
    const auto& map = static_cast<const TRasterMap&>(*Map());
    // A grid field has to appear here, in ReadProperties and in CopyGridInto. Left out here, an
    // edit to that field alone would not count as a change.
    return map.OffsetX != OffsetX || map.OffsetY != OffsetY || map.CellSizeX != CellSizeX ||
           map.CellSizeY != CellSizeY || map.CellDivX != CellDivX || map.CellDivY != CellDivY ||
           map.CellNumStartX != CellNumStartX || map.CellNumStartY != CellNumStartY ||
           map.CellNumStepX != CellNumStepX || map.CellNumStepY != CellNumStepY || map.Color != Color;
}

void TKorvoRasterMap::ReadProperties() {
    // Reads the fields shared by both map kinds first; the rest are the raster grid and colour.
    TKorvoMap::ReadProperties();
    const auto& map = static_cast<const TRasterMap&>(*Map());
    OffsetX = map.OffsetX;
    OffsetY = map.OffsetY;
    CellSizeX = map.CellSizeX;
    CellSizeY = map.CellSizeY;
    CellDivX = map.CellDivX;
    CellDivY = map.CellDivY;
    CellNumStartX = map.CellNumStartX;
    CellNumStartY = map.CellNumStartY;
    CellNumStepX = map.CellNumStepX;
    CellNumStepY = map.CellNumStepY;
    Color = map.Color;
}

// Takes its target as a parameter because it serves two callers: WriteProperties passes the stored
// map, and CreateStoredObject passes a new one that Map() does not return yet.
void TKorvoRasterMap::CopyGridInto(TRasterMap& map) const {
    map.OffsetX = OffsetX;
    map.OffsetY = OffsetY;
    map.CellSizeX = CellSizeX;
    map.CellSizeY = CellSizeY;
    map.CellDivX = CellDivX;
    map.CellDivY = CellDivY;
    map.CellNumStartX = CellNumStartX;
    map.CellNumStartY = CellNumStartY;
    map.CellNumStepX = CellNumStepX;
    map.CellNumStepY = CellNumStepY;
    map.Color = Color;
}

void TKorvoRasterMap::WriteProperties() {
    TKorvoMap::WriteProperties();
    CopyGridInto(static_cast<TRasterMap&>(*Map()));
}

ComPtr<TStoredObject> TKorvoRasterMap::CreateStoredObject(const std::string& id) {
    const ComPtr<TRasterMap> map(new TRasterMap(&Database().GetProvider(sokMaps), id));
    // Raster and vector maps share the provider under sokMaps, so the type has to be written into
    // the map itself.
    map->MapType = MapTypeRaster;
    FillNewMap(*map);
    CopyGridInto(*map);
    // These two are not fields of the wrapper. A new map gets fixed values, and those of an
    // existing map are left as they are by CopyGridInto.
    map->XDir = 2;
    map->YDir = 1;
    map->Append();
    return ComPtr<TStoredObject>(map.Get());
}

TKorvoVectorMap::TKorvoVectorMap(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TVectMap* map,
                                 const std::string& pendingID)
    : TKorvoMap(ApplicationDispatchInfo<IID_IKorvoVectorMap>(), registry, std::move(parent), pendingID, KorvoKinds::VectMap,
                area, map) {
    // The shared map fields are the ones to load here, as a vector map adds no editable fields of
    // its own.
    InitStoredObject();
}

bool TKorvoVectorMap::GetInterface(const IID& iid, void** object) {
    // Falls back to TKorvoMap, so a script can ask the same object for IKorvoMap too. IChildOwner
    // is there for the layer list.
    return AnswerInterfaces<IKorvoVectorMap, IChildOwner>(this, iid, object) || TKorvoMap::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoVectorMap::Layers() {
    CheckStored("получения списка слоев");
    return layers_.Get([this] {
        // The map is stored by now, and the constructor accepts nothing but a TVectMap, so the
        // unchecked cast fits.
        return ComPtr<TChildIntf>(new TKorvoLayers(Registry(), ComPtr<IUnknown>(static_cast<IKorvoVectorMap*>(this)),
                                                   static_cast<TVectMap&>(*Map())));
    });
}

ComPtr<TStoredObject> TKorvoVectorMap::CreateStoredObject(const std::string& id) {
    const ComPtr<TVectMap> map(new TVectMap(&Database().GetProvider(sokMaps), id));
    map->MapType = MapTypeVector;
    // Covers all the editable fields of a vector map; there is no grid to copy as in the raster
    // class.
    FillNewMap(*map);
    map->Append();
    return ComPtr<TStoredObject>(map.Get());
}

void TKorvoVectorMap::ChildGoingAway(TChildIntf* child) {
    layers_.Forget(child);
}

TKorvoMaps::TKorvoMaps(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea& area)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoMaps>(), registry, std::move(parent)), area_(&area) {
    // Takes raster and vector maps of the area together; GetItemIntf sorts them out when an item
    // is asked for.
    AddObjects(area.Maps());
}

bool TKorvoMaps::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMaps>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoMaps::GetItemIntf(TStoredObject* object) {
    // The kind is read from the object's class and not from its MapType. A map that is not a
    // TVectMap is handed to the raster maker.
    const TKorvoIntfKind kind = dynamic_cast<TVectMap*>(object) ? TKorvoIntfKind::VectMap : TKorvoIntfKind::RasterMap;
    return Registry().GetKindIntf(kind, object, static_cast<IKorvoMaps*>(this));
}

ComPtr<IDispatch> TKorvoMaps::AddRasterMap(const std::string& pendingID) {
    // Raster and vector maps have separate creation rights on the area, which is why the two
    // methods differ in the right they check.
    CheckStoredObjectAccess(area_.Get(), zeaoAreaCreateRastMaps);
    const ComPtr<TKorvoRasterMap> map(new TKorvoRasterMap(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoMaps*>(this)), area_.Get(), nullptr, pendingID));
    return OwnDispatch(map.Get());
}

ComPtr<IDispatch> TKorvoMaps::AddVectorMap(const std::string& pendingID) {
    CheckStoredObjectAccess(area_.Get(), zeaoAreaCreateVectMaps);
    const ComPtr<TKorvoVectorMap> map(new TKorvoVectorMap(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoMaps*>(this)), area_.Get(), nullptr, pendingID));
    // The reference handed out is taken while the local one still holds the wrapper, so it
    // outlives this call.
    return OwnDispatch(map.Get());
}

// ---- Layers

TKorvoLayer::TKorvoLayer(TDbIntfs& registry, ComPtr<IUnknown> parent, TVectMap* map, TLayer* layer,
                         const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoLayer>(), registry, std::move(parent), pendingID, KorvoKinds::Layer,
                        layer),
      map_(map) {
    InitStoredObject();
}

TLayer* TKorvoLayer::Layer() const noexcept {
    return static_cast<TLayer*>(StoredObject());
}

bool TKorvoLayer::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoLayer, IChildOwner>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoLayer::MapIntf() {
    // No parent is passed, unlike in the list's GetItemIntf: the map is reached upwards from its
    // layer, not out of a list of maps.
    return Registry().GetKindIntf(TKorvoIntfKind::VectMap, map_.Get());
}

ComPtr<IDispatch> TKorvoLayer::Styles() {
    // The style list is built on *Layer(), so a layer that exists only in the wrapper is refused
    // here.
    CheckStored("получения списка стилей");
    return styles_.Get([this] {
        return ComPtr<TChildIntf>(
            new TKorvoStyles(Registry(), ComPtr<IUnknown>(static_cast<IKorvoLayer*>(this)), *Layer()));
    });
}

ComPtr<IDispatch> TKorvoLayer::SemTables() {
    // The same condition as for styles, with its own text so that the message tells which list was
    // asked for.
    CheckStored("получения списка семантических таблиц");
    return semTables_.Get([this] {
        return ComPtr<TChildIntf>(
            new TKorvoSemTables(Registry(), ComPtr<IUnknown>(static_cast<IKorvoLayer*>(this)), *Layer()));
    });
}

bool TKorvoLayer::IsChanged() {
    const TLayer* layer = Layer();
    // A layer with nothing stored is reported as changed before its fields are compared. The
    // owning map is not compared, because the wrapper offers no way to move a layer.
    return !layer || layer->Name != Name || layer->VisibleMin != VisibleMin || layer->VisibleMax != VisibleMax;
}

void TKorvoLayer::ReadProperties() {
    Name = Layer()->Name;
    VisibleMin = Layer()->VisibleMin;
    VisibleMax = Layer()->VisibleMax;
}

void TKorvoLayer::WriteProperties() {
    // MapID is left out: it is written once, when the layer is created.
    Layer()->Name = Name;
    Layer()->VisibleMin = VisibleMin;
    Layer()->VisibleMax = VisibleMax;
}

ComPtr<TStoredObject> TKorvoLayer::CreateStoredObject(const std::string& id) {
    const ComPtr<TLayer> layer(new TLayer(&Database().GetProvider(sokLayers), id));
    // A layer without a map gets an empty MapID, which the layer maker reads back as no map. The
    // ID and the three fields are in place before Append.
    layer->MapID = map_ ? map_->ID() : std::string();
    layer->Name = Name;
    layer->VisibleMin = VisibleMin;
    layer->VisibleMax = VisibleMax;
    layer->Append();
    return ComPtr<TStoredObject>(layer.Get());
}

void TKorvoLayer::ChildGoingAway(TChildIntf* child) {
    // A layer has two child slots, and the pointer does not say which of them it came from.
    styles_.Forget(child);
    semTables_.Forget(child);
}

void TKorvoLayer::ReleaseLinks() {
    // Releases the hold on the map that this class added; the base then lets go of its own links.
    map_.Reset();
    TStoredObjectIntf::ReleaseLinks();
}

TKorvoLayers::TKorvoLayers(TDbIntfs& registry, ComPtr<IUnknown> parent, TVectMap& map)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoLayers>(), registry, std::move(parent)), map_(&map) {
    // The layers are collected when the list is made. map_ stays held to check rights and to own
    // the layers added later.
    AddObjects(map.Layers());
}

bool TKorvoLayers::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoLayers>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoLayers::GetItemIntf(TStoredObject* object) {
    return Registry().GetKindIntf(TKorvoIntfKind::Layer, object, static_cast<IKorvoLayers*>(this));
}

ComPtr<IDispatch> TKorvoLayers::Add(const std::string& pendingID) {
    // Layers are created under a right on the vector map, not on the area above it.
    CheckStoredObjectAccess(map_.Get(), zeaoVectMapCreateLayers);
    const ComPtr<TKorvoLayer> layer(new TKorvoLayer(Registry(), ComPtr<IUnknown>(static_cast<IKorvoLayers*>(this)),
                                                    map_.Get(), nullptr, pendingID));
    return OwnDispatch(layer.Get());
}

// ---- the type library

namespace {

std::string StoredIdArg(TDispatchCall& call) {
    // The methods that take an ID declare it as their first parameter, so argument 0 serves Add,
    // Remove, Contains and the WithID forms alike.
    return call.Arg(0).AsString();
}

template <class Self, class Intf, class Child>
void AddChildGetter(TInterfaceTable<Self, Intf>& table, const char* name, DISPID id, Child child) {
    // child is captured by value because the table calls it long after this function has returned.
    table.Get(name, id, varDispatch, [child](Self& self, TDispatchCall& call) { call.Result = Variant(child(self)); });
}

std::shared_ptr<const TInterfaceDesc> KorvoAreasTable() {
    using Self = TKorvoAreas;
    TInterfaceTable<Self, IKorvoAreas> table("IKorvoAreas", IID_IKorvoAreas);
    // The ID given by the script goes on as the pending ID of a wrapper that has nothing stored
    // yet.
    AddCollectionMembers(table, "Add", 2, [](Self& self, const std::string& id) { return self.Add(id); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoAreaTable() {
    using Self = TKorvoArea;
    TInterfaceTable<Self, IKorvoArea> table("IKorvoArea", IID_IKorvoArea);
    // The braces hold this interface's numbers for the members shared by stored objects. They
    // differ from one interface to the next and must not meet the numbers used below, here 2 to 6,
    // 15 and 16.
    AddStoredObjectMembers(table, {1, 7, 14, 12, 13, 8});
    AddCachedField(table, "Name", 2, &Self::Name);
    using R = Geomet::TDRect;
    // The order fixes the numbers: starting from 3, X1 gets 3, Y1 4, X2 5 and Y2 6. Reordering the
    // entries would renumber the properties for existing scripts.
    const std::pair<const char*, double R::*> bounds[] = {{"X1", &R::X1}, {"Y1", &R::Y1}, {"X2", &R::X2}, {"Y2", &R::Y2}};
    DISPID id = 3;
    for (const auto& bound : bounds) {
        // Copied out so that the two callbacks capture the member pointer itself and not the
        // array, which ends with this function.
        double R::*field = bound.second;
        AddCachedProperty(
            table, bound.first, id++, varDouble, [field](Self& self) { return Variant(self.Rect.*field); },
            [field](Self& self, const Variant& value) { self.Rect.*field = value.AsDouble(); });
    }
    AddChildGetter(table, "Projects", 15, [](Self& self) { return self.Projects(); });
    AddChildGetter(table, "Maps", 16, [](Self& self) { return self.Maps(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoProjectsTable() {
    using Self = TKorvoProjects;
    TInterfaceTable<Self, IKorvoProjects> table("IKorvoProjects", IID_IKorvoProjects);
    AddCollectionMembers(table, "Add", 2, [](Self& self, const std::string& id) { return self.Add(id); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoProjectTable() {
    using Self = TKorvoProject;
    TInterfaceTable<Self, IKorvoProject> table("IKorvoProject", IID_IKorvoProject);
    // Leaves 2, 3 and 8 free for the name, the contents and the area.
    AddStoredObjectMembers(table, {1, 4, 5, 9, 7, 6});
    AddCachedField(table, "Name", 2, &Self::Name);
    AddChildGetter(table, "Contents", 3, [](Self& self) { return self.Contents(); });
    AddChildGetter(table, "Area", 8, [](Self& self) { return self.AreaIntf(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoProjectContentsTable() {
    using Self = TKorvoProjectContents;
    TInterfaceTable<Self, IKorvoProjectContents> table("IKorvoProjectContents", IID_IKorvoProjectContents);
    // Written out member by member because the contents are not a stored object list. Item is 0,
    // the default member, and gives the map ID as text.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Add", 2, {InParam("aMapID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Add(StoredIdArg(call)); })
        .Method("Remove", 3, {InParam("aMapID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Remove(StoredIdArg(call)); })
        .Method("Contains", 4, {InParam("aMapID", varOleStr)}, varBoolean,
                [](Self& self, TDispatchCall& call) { call.Result = self.Contains(StoredIdArg(call)); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoMapsTable() {
    using Self = TKorvoMaps;
    TInterfaceTable<Self, IKorvoMaps> table("IKorvoMaps", IID_IKorvoMaps);
    // Takes just the common list members; the adding methods come in two kinds here and are built
    // by the loop below.
    AddStoredObjectListMembers(table);
    const std::pair<const char*, ComPtr<IDispatch> (Self::*)(const std::string&)> adds[] = {
        {"AddRasterMap", &Self::AddRasterMap}, {"AddVectorMap", &Self::AddVectorMap}};
    DISPID id = 2;
    for (const auto& entry : adds) {
        const char* name = entry.first;
        const auto add = entry.second;
        // With id starting at 2, AddRasterMap gets 2 and its WithID form 4, then AddVectorMap gets
        // 3 and its WithID form 5. The plain form passes an empty pending ID.
        table.Method(name, id, {}, varDispatch,
                     [add](Self& self, TDispatchCall& call) { call.Result = Variant((self.*add)(std::string())); });
        table.Method(std::string(name) + "WithID", id + 2, {InParam("anID", varOleStr)}, varDispatch,
                     [add](Self& self, TDispatchCall& call) { call.Result = Variant((self.*add)(StoredIdArg(call))); });
        ++id;
    }
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoMapTable() {
    using Self = TKorvoMap;
    TInterfaceTable<Self, IKorvoMap> table("IKorvoMap", IID_IKorvoMap);
    // Together with 2 to 6 below these fill 1 to 11. The raster and vector tables extend this one,
    // so their own numbers start at 100, clear of it.
    AddStoredObjectMembers(table, {1, 7, 8, 11, 10, 9});
    AddCachedField(table, "Name", 2, &Self::Name);
    AddCachedField(table, "VisibleMin", 3, &Self::VisibleMin);
    AddCachedField(table, "VisibleMax", 4, &Self::VisibleMax);
    // Has no setter: the type is chosen by which class creates the map.
    table.Get("MapType", 5, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.GetMapType(); });
    AddChildGetter(table, "Area", 6, [](Self& self) { return self.AreaIntf(); });
    return table.Desc();
}

template <class Self, class Intf> void* KorvoMapToParent(void* instance) {
    // The pointer arrives as void*, so it must first be cast to the interface it came from. Going
    // through Self then lets the compiler adjust the address, as the two interfaces are different
    // bases at different places in the object.
    return static_cast<IKorvoMap*>(static_cast<Self*>(static_cast<Intf*>(instance)));
}

std::shared_ptr<const TInterfaceDesc> KorvoRasterMapTable(std::shared_ptr<const TInterfaceDesc> map) {
    using Self = TKorvoRasterMap;
    TInterfaceTable<Self, IKorvoRasterMap> table("IKorvoRasterMap", IID_IKorvoRasterMap);
    // map is this function's own copy of the shared pointer, so moving it away leaves the caller's
    // intact for the vector table.
    table.Extends(std::move(map), KorvoMapToParent<Self, IKorvoRasterMap>);
    AddCachedField(table, "OffsetX", 100, &Self::OffsetX);
    AddCachedField(table, "OffsetY", 101, &Self::OffsetY);
    AddCachedField(table, "CellSizeX", 102, &Self::CellSizeX);
    AddCachedField(table, "CellSizeY", 103, &Self::CellSizeY);
    AddCachedField(table, "CellDivX", 104, &Self::CellDivX);
    AddCachedField(table, "CellDivY", 105, &Self::CellDivY);
    AddCachedField(table, "CellNumStartX", 106, &Self::CellNumStartX);
    AddCachedField(table, "CellNumStartY", 107, &Self::CellNumStartY);
    AddCachedField(table, "CellNumStepX", 108, &Self::CellNumStepX);
    AddCachedField(table, "CellNumStepY", 109, &Self::CellNumStepY);
    AddCachedField(table, "Color", 110, &Self::Color);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoVectorMapTable(std::shared_ptr<const TInterfaceDesc> map) {
    using Self = TKorvoVectorMap;
    TInterfaceTable<Self, IKorvoVectorMap> table("IKorvoVectorMap", IID_IKorvoVectorMap);
    // Inherits the IKorvoMap members with a conversion made for this class; the raster conversion
    // would compute its address from another class.
    table.Extends(std::move(map), KorvoMapToParent<Self, IKorvoVectorMap>);
    AddChildGetter(table, "Layers", 100, [](Self& self) { return self.Layers(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoLayersTable() {
    using Self = TKorvoLayers;
    TInterfaceTable<Self, IKorvoLayers> table("IKorvoLayers", IID_IKorvoLayers);
    AddCollectionMembers(table, "Add", 2, [](Self& self, const std::string& id) { return self.Add(id); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoLayerTable() {
    using Self = TKorvoLayer;
    TInterfaceTable<Self, IKorvoLayer> table("IKorvoLayer", IID_IKorvoLayer);
    // Leaves 2 to 4 for the cached fields and 9 to 11 for the map and the two child lists.
    AddStoredObjectMembers(table, {1, 5, 6, 7, 8, 12});
    AddCachedField(table, "Name", 2, &Self::Name);
    AddCachedField(table, "VisibleMin", 3, &Self::VisibleMin);
    AddCachedField(table, "VisibleMax", 4, &Self::VisibleMax);
    AddChildGetter(table, "Map", 9, [](Self& self) { return self.MapIntf(); });
    AddChildGetter(table, "Styles", 10, [](Self& self) { return self.Styles(); });
    AddChildGetter(table, "SemTables", 11, [](Self& self) { return self.SemTables(); });
    return table.Desc();
}

TApplicationTypes KorvoStoredObjectTypes() {
    TApplicationTypes types;
    // Made once and shared, so the raster and vector tables extend the very descriptor that is
    // listed for IKorvoMap and not a second copy.
    const std::shared_ptr<const TInterfaceDesc> map = KorvoMapTable();
    types.Interfaces = {KorvoAreasTable(),   KorvoAreaTable(),          KorvoProjectsTable(),
                        KorvoProjectTable(), KorvoProjectContentsTable(), KorvoMapsTable(),
                        map,                 KorvoRasterMapTable(map),  KorvoVectorMapTable(map),
                        KorvoLayersTable(),  KorvoLayerTable()};
    types.Enums = {MakeEnumDesc("TKorvoMapType", GUID_TKorvoMapType, {{"zemtRaster", zemtRaster}, {"zemtVector", zemtVector}})};
    return types;
}

} // namespace

void RegisterKorvoStoredObjectTypes() {
    // Passes the function itself, not its result, so the tables are not built by this line.
    AddApplicationTypes(&KorvoStoredObjectTypes);
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::Area, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                   const std::string& pendingID) {
        // object may be null, for a wrapper with nothing stored; the cast keeps it null. An area
        // has no owner to look up, unlike the kinds below.
        const ComPtr<TKorvoArea> intf(
            new TKorvoArea(registry, ComPtr<IUnknown>(parent), static_cast<TArea*>(object), pendingID));
        return OwnDispatch(intf.Get());
    });
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::Project, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                      const std::string& pendingID) {
        auto* project = static_cast<TProject*>(object);
        // A null project gives an empty ID and therefore no area. The local reference holds the
        // area until the wrapper has taken its own.
        const ComPtr<TArea> area = AcquireStored<TArea>(registry, sokAreas, project ? project->AreaID : "");
        const ComPtr<TKorvoProject> intf(
            new TKorvoProject(registry, ComPtr<IUnknown>(parent), area.Get(), project, pendingID));
        return OwnDispatch(intf.Get());
    });
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::RasterMap, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                        const std::string& pendingID) {
        // Treated as a plain TMap at first, which is enough to read the AreaID.
        auto* map = static_cast<TMap*>(object);
        const ComPtr<TArea> area = AcquireStored<TArea>(registry, sokAreas, map ? map->AreaID : "");
        // Checked at run time because the map list sends here whatever is not a TVectMap; a map of
        // another class becomes null.
        const ComPtr<TKorvoRasterMap> intf(new TKorvoRasterMap(registry, ComPtr<IUnknown>(parent), area.Get(),
                                                               dynamic_cast<TRasterMap*>(map), pendingID));
        return OwnDispatch(intf.Get());
    });
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::VectMap, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                      const std::string& pendingID) {
        // Needs no run-time check when called from the map list or from a layer: the first has
        // tested for TVectMap, the second holds one.
        auto* map = static_cast<TVectMap*>(object);
        const ComPtr<TArea> area = AcquireStored<TArea>(registry, sokAreas, map ? map->AreaID : "");
        const ComPtr<TKorvoVectorMap> intf(
            new TKorvoVectorMap(registry, ComPtr<IUnknown>(parent), area.Get(), map, pendingID));
        return OwnDispatch(intf.Get());
    });
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::Layer, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                    const std::string& pendingID) {
        auto* layer = static_cast<TLayer*>(object);
        // A layer's owner is a map, so this looks under sokMaps and not sokAreas. The result is
        // taken to be a TVectMap, the kind that has layers.
        const ComPtr<TVectMap> map = AcquireStored<TVectMap>(registry, sokMaps, layer ? layer->MapID : "");
        const ComPtr<TKorvoLayer> intf(
            new TKorvoLayer(registry, ComPtr<IUnknown>(parent), map.Get(), layer, pendingID));
        return OwnDispatch(intf.Get());
    });
    // The list of areas hangs on the database object and not on a stored object, so it has a maker
    // of its own kind with the database as the parent.
    SetKorvoDbChildMaker(TKorvoDbChild::Areas, [](TKorvoDb& db) {
        const ComPtr<TKorvoAreas> areas(
            new TKorvoAreas(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
        return OwnDispatch(areas.Get());
    });
}

} // namespace korvo
