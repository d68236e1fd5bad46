// The door to the map objects of an open database: where an object lives
// (its layer and sector), found without loading it.
//
// Loaded objects are answered from the sector provider's map-object cache;
// others from the server's object information, loading the object's sector
// when the object itself is asked for.
#pragma once

#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "model/MapObjects.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"

namespace korvo {

class TDbClient;
class TSectorProvider;
class TStoredObjectProvider;

KORVO_DECLARE_EXCEPTION(EMapObjects, Exception);

// The sums over the object's geometry shapes, from the last to the first, of
// the absolute contour areas and lengths (0 for an object without shapes).
double MapObjectArea(const TMapObject& object);
double MapObjectPerimeter(const TMapObject& object);

class TMapObjects : public TObject {
public:
    // Neither is owned; sectorProvider may be nil.
    TMapObjects(TStoredObjectProvider* sectorProvider, TDbClient& client)
        : sectorProvider_(sectorProvider), client_(client) {}

    TStoredObjectProvider* SectorProvider() const noexcept { return sectorProvider_; }

    // The object's layer and sector IDs: from the cache when it is loaded,
    // else from the server (12 characters at most; empty on a disconnected
    // session).
    std::string GetObjectLayerID(std::string_view id);
    std::string GetObjectSectorID(std::string_view id);
    // The object, with a reference for the caller: from the cache, else its
    // sector is loaded. A sector without it raises EMapObjects "Ошибка
    // получения объекта: в секторе \"<sector>\" не найден объект с
    // идентификатором \"<id>\" (TMapObjects.GetObject)".
    ComPtr<TMapObject> GetObject(std::string_view id);
    // Unloads every loaded sector.
    void DropCache();

private:
    TSectorProvider* Sectors() const;
    TMapObject* FindLoaded(std::string_view id) const;

    TStoredObjectProvider* sectorProvider_;
    TDbClient& client_;
};

} // namespace korvo
