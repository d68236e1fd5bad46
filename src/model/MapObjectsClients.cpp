// Where map objects live, from the server's object information.
#include "model/MapObjectsClients.h"

#include "model/StoredObjects.h"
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

} // namespace korvo
