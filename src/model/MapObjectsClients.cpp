// Where map objects live, from the server's object information.
#include "model/MapObjectsClients.h"

#include <cmath>

#include "model/Sectors.h"
#include "model/StoredObjects.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

TSectorProvider* TMapObjects::Sectors() const {
    return dynamic_cast<TSectorProvider*>(sectorProvider_);
}

TMapObject* TMapObjects::FindLoaded(std::string_view id) const {
    TSectorProvider* sectors = Sectors();
    return sectors ? sectors->Cache().Find(id) : nullptr;
}

std::string TMapObjects::GetObjectLayerID(std::string_view id) {
    if (const TMapObject* loaded = FindLoaded(id)) return loaded->LayerID;
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(layerID);
}

std::string TMapObjects::GetObjectSectorID(std::string_view id) {
    if (const TMapObject* loaded = FindLoaded(id)) return loaded->SectorID;
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(sectorID);
}

ComPtr<TMapObject> TMapObjects::GetObject(std::string_view id) {
    if (TMapObject* loaded = FindLoaded(id)) return ComPtr<TMapObject>(loaded);
    const std::string sectorID = GetObjectSectorID(id);
    if (TSectorProvider* sectors = Sectors()) {
        const ComPtr<TSector> sector = sectors->AcquireSector(sectorID);
        const ComPtr<TMapObjectList> objects = sector->GetObjects();
        if (TMapObject* object = objects->FindObject(id)) return ComPtr<TMapObject>(object);
    }
    throw EMapObjects(Format("Ошибка получения объекта: в секторе \"%s\" не найден объект с "
                             "идентификатором \"%s\" (TMapObjects.GetObject)",
                             {sectorID, id}));
}

void TMapObjects::DropCache() {
    TSectorProvider* sectors = Sectors();
    if (!sectors) return;
    for (int i = 0; i < sectors->GetCount(); ++i) {
        const ComPtr<TSector> sector(static_cast<TSector*>(sectors->Item(i)));
        sector->Unload();
    }
}

namespace {

// The sum over the geometry shapes, from the last to the first.
template <class Measure> double SumMapObjectGeometry(const TMapObject& object, Measure&& measure) {
    double sum = 0;
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = shapes.GetCount() - 1; i >= 0; --i) {
        const TShape& shape = *shapes.GetShape(i);
        if (shape.DefinesGeometry()) sum += std::abs(measure(shape.Contour()));
    }
    return sum;
}

} // namespace

double MapObjectArea(const TMapObject& object) {
    return SumMapObjectGeometry(object, [](const ContoursAndComplex::TContour& c) { return c.GetArea(); });
}

double MapObjectPerimeter(const TMapObject& object) {
    return SumMapObjectGeometry(object, [](const ContoursAndComplex::TContour& c) { return c.GetLength(); });
}

} // namespace korvo
