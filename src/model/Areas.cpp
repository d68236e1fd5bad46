// Areas and relations: records, access wiring, lists and the relation queries.
#include "model/Areas.h"

#include "model/GisAccessProviders.h"
#include "model/Maps.h"
#include "model/Projects.h"

namespace korvo {

namespace {

// Null is passed through at both steps: without a provider, or without a provider list, the answer
// is null, and the area constructor then leaves its controls without parents instead of failing.
TGisAccessProvider* AreaAccessProviderOf(TStoredObjectProvider* provider) {
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    return list ? list->AccessProvider() : nullptr;
}

// The access classes of an area's class controls and the class-level
// controls they hang under, in TArea::TAreaAccess order.
struct TAreaAccessClass {
    const char* ClassID;
    TClassControl Parent;
};
// The rows must stay in the order of TAreaAccess, because the constructor indexes this table and
// access_ with the same number. For example, aaLayer is 3, so row 3 makes the "LAYER" control and
// hangs it under TClassControl::Layer.
constexpr std::array<TAreaAccessClass, TArea::AreaAccessCount> kAreaAccessClasses = {{
    {"PROJECT", TClassControl::Project},
    {"RASTMAP", TClassControl::RastMap},
    {"VECTMAP", TClassControl::VectMap},
    {"LAYER", TClassControl::Layer},
    {"STYLE", TClassControl::Style},
    {"SEMTABLE", TClassControl::SemTable},
}};

} // namespace

// Accepts a null list, so callers may pass on what ProviderList() gave them without a check of
// their own.
TStoredObjectProvider* FindStoredObjectProvider(const TStoredObjectProviderList* list, TStoredObjectKind kind) {
    if (!list) return nullptr;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetItem(i)->Kind() == kind) return list->GetItem(i);
    return nullptr;
}

// ---- TArea

TArea::TArea(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {
    TGisAccessProvider* access = AreaAccessProviderOf(provider);
    if (access) GetAccessControl().SetParentControl(&access->ClassControl(TClassControl::Area), true);
    for (size_t i = 0; i < AreaAccessCount; ++i) {
        // The six controls are made even when there is no access provider; Access() and
        // ProjectAccess() dereference them unchecked. Only the link to a parent depends on the
        // provider.
        access_[i] = std::make_unique<TAccessControl>(access, kAreaAccessClasses[i].ClassID, ID());
        if (access) access_[i]->SetParentControl(&access->ClassControl(kAreaAccessClasses[i].Parent), true);
    }
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    // Made after the class controls, because the callbacks of both lists hand out addresses of
    // those controls. The lambdas capture this, so neither list may outlive the area.
    projects_ = std::make_unique<TStoredObjectList>(
        FindStoredObjectProvider(list, sokProjects),
        [this](int32_t code, TStoredObject* item) { return ProjectsItemEvent(code, item); });
    maps_ = std::make_unique<TStoredObjectList>(
        FindStoredObjectProvider(list, sokMaps),
        [this](int32_t code, TStoredObject* item) { return MapsItemEvent(code, item); });
}

// The lists go first: their callbacks use the controls in access_, which therefore have to live
// longer than the lists do.
TArea::~TArea() {
    maps_.reset();
    projects_.reset();
    for (auto& control : access_)
        control.reset();
}

// Code 0 asks whether the project belongs here, and only that answer carries meaning. Code 1 hangs
// the project's access control under this area's project control, code 2 takes it off again, and
// both return false.
bool TArea::ProjectsItemEvent(int32_t code, TStoredObject* item) {
    auto* project = static_cast<TProject*>(item);
    switch (code) {
    case 0:
        return project->AreaID == ID();
    case 1:
        project->GetAccessControl().SetParentControl(&ProjectAccess(), true);
        break;
    case 2:
        project->GetAccessControl().SetParentControl(&ProjectAccess(), false);
        break;
    default:
        break;
    }
    return false;
}

// Works like ProjectsItemEvent, but the map's kind decides which controls are linked. A raster map
// has just its own; a vector map brings four, so that rights for its layers, styles and tables are
// inherited from the area too. A map of neither kind is left unlinked.
bool TArea::MapsItemEvent(int32_t code, TStoredObject* item) {
    if (code == 0) return static_cast<TMap*>(item)->AreaID == ID();
    const bool attach = code == 1;
    if (dynamic_cast<TRasterMap*>(item)) {
        item->GetAccessControl().SetParentControl(&Access(aaRastMap), attach);
    } else if (auto* map = dynamic_cast<TVectMap*>(item)) {
        map->GetAccessControl().SetParentControl(&Access(aaVectMap), attach);
        map->LayerAccess().SetParentControl(&Access(aaLayer), attach);
        map->StyleAccess().SetParentControl(&Access(aaStyle), attach);
        map->SemTableAccess().SetParentControl(&Access(aaSemTable), attach);
    }
    return false;
}

// Reads the fields in exactly the order WriteData writes them; a change to one needs the same
// change in the other. The sizes add up to AreaRecordSize: 65 for the name, 4 * 8 for the bounds,
// 4 and 8 for the two values, 109 in all.
void TArea::ReadData(TStrUnmarshal& data) {
    Name = ReadFixedText(data, AreaNameFieldSize);
    Bounds.X1 = data.ReadDouble();
    Bounds.Y1 = data.ReadDouble();
    Bounds.X2 = data.ReadDouble();
    Bounds.Y2 = data.ReadDouble();
    IntValue = data.ReadInteger();
    DoubleValue = data.ReadDouble();
}

void TArea::WriteData(TStrMarshal& data) {
    WriteFixedText(data, Name, AreaNameFieldSize);
    data.WriteDouble(Bounds.X1);
    data.WriteDouble(Bounds.Y1);
    data.WriteDouble(Bounds.X2);
    data.WriteDouble(Bounds.Y2);
    data.WriteInteger(IntValue);
    data.WriteDouble(DoubleValue);
}

// ---- TAreaProvider

TStoredObject* TAreaProvider::CreateObject(const std::string& id, int32_t) {
    return new TArea(this, id);
}

ComPtr<TArea> TAreaProvider::GetArea(std::string_view id) const {
    return ComPtr<TArea>(static_cast<TArea*>(GetObject(id)));
}

// Acts at stage 0 only. Dependents are found by comparing their AreaID with the area's ID, not
// through the Projects and Maps lists.
void TAreaProvider::DeleteHook(TStoredObject& object, int stage) {
    if (stage != 0) return;
    const auto inArea = [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TProject*>(item)->AreaID == owner->ID();
    };
    DeleteDependentObjects(object, sokProjects, inArea);
    // The map step is skipped when the database has no map provider; AfterLoadAll makes the same
    // test.
    if (!FindStoredObjectProvider(ProviderList(), sokMaps)) return;
    DeleteDependentObjects(object, sokMaps, [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TMap*>(item)->AreaID == owner->ID();
    });
}

// Runs once the objects are loaded, since an area can be matched with its projects and maps only
// when both sides exist. The link is the AreaID stored in the project or map.
void TAreaProvider::AfterLoadAll() {
    ForEachLinkedObject(
        sokProjects, [](TStoredObject* project) { return static_cast<TProject*>(project)->AreaID; },
        [](TStoredObject* area, TStoredObject* project) { static_cast<TArea*>(area)->Projects().Add(project); });
    if (!FindStoredObjectProvider(ProviderList(), sokMaps)) return;
    ForEachLinkedObject(
        sokMaps, [](TStoredObject* map) { return static_cast<TMap*>(map)->AreaID; },
        [](TStoredObject* area, TStoredObject* map) { static_cast<TArea*>(area)->Maps().Add(map); });
}

// ---- TRelation

void TRelation::ReadData(TStrUnmarshal& data) {
    // Same order as in WriteData; the sizes add up to RelationRecordSize: 64 + 1 + 1 + 13 + 13 =
    // 92.
    Name = ReadFixedText(data, RelationNameFieldSize);
    Reaction1 = data.ReadByte();
    Reaction2 = data.ReadByte();
    LayerID1 = ReadFixedText(data, StoredIDFieldSize);
    LayerID2 = ReadFixedText(data, StoredIDFieldSize);
}

void TRelation::WriteData(TStrMarshal& data) {
    WriteFixedText(data, Name, RelationNameFieldSize);
    data.WriteByte(Reaction1);
    data.WriteByte(Reaction2);
    WriteFixedText(data, LayerID1, StoredIDFieldSize);
    WriteFixedText(data, LayerID2, StoredIDFieldSize);
}

TStoredObject* TRelationProvider::CreateObject(const std::string& id, int32_t) {
    return new TRelation(this, id);
}

// ---- relation queries

uint8_t GetRelationKind(const TStoredObjectProvider& relations, std::string_view layerX, std::string_view layerY) {
    // A relation is stored once and read from both ends. With LayerID1 = A, LayerID2 = B,
    // Reaction1 = 1 and Reaction2 = 2, the query (A, B) gives 1 and (B, A) gives 2. For a layer
    // related to itself the first test wins and Reaction1 is returned.
    for (int i = 0; i < relations.GetCount(); ++i) {
        const auto* relation = static_cast<const TRelation*>(relations.Item(i));
        if (relation->LayerID1 == layerX && relation->LayerID2 == layerY) return relation->Reaction1;
        if (relation->LayerID1 == layerY && relation->LayerID2 == layerX) return relation->Reaction2;
    }
    return RelationKindNone;
}

// Looks for the pair in either direction and ignores the reactions, so the answer doesn't depend
// on what the reaction bytes hold.
bool RelationExists(const TStoredObjectProvider& relations, std::string_view layerX, std::string_view layerY) {
    for (int i = 0; i < relations.GetCount(); ++i) {
        const auto* relation = static_cast<const TRelation*>(relations.Item(i));
        if ((relation->LayerID1 == layerX && relation->LayerID2 == layerY) ||
            (relation->LayerID1 == layerY && relation->LayerID2 == layerX))
            return true;
    }
    return false;
}

} // namespace korvo
