// Where map objects live, from the server's object information.
#include "model/MapObjectsClients.h"

#include "model/StoredObjects.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

std::string TMapObjects::GetObjectLayerID(std::string_view id) {
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(layerID);
}

std::string TMapObjects::GetObjectSectorID(std::string_view id) {
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(sectorID);
}

ComPtr<TMapObject> TMapObjects::GetObject(std::string_view id) {
    const std::string sectorID = GetObjectSectorID(id);
    throw EMapObjects(Format("Ошибка получения объекта: в секторе \"%s\" не найден объект с "
                             "идентификатором \"%s\" (TMapObjects.GetObject)",
                             {sectorID, id}));
}

double MapObjectArea(const TMapObject&) {
    return 0;
}

double MapObjectPerimeter(const TMapObject&) {
    return 0;
}

} // namespace korvo
