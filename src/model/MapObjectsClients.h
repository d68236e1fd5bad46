// The door to the map objects of an open database: where an object lives
// (its layer and sector), found without loading it.
//
// For now the answers come from the server's object information only; the
// map-object cache, locks and enumeration come with the sectors, whose
// provider the database hands over once it exists (nil until then).
// TMapObject, GetObject and the measures are declared here for their users;
// they are shells until the sectors load map objects with their shapes.
#pragma once

#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"

namespace korvo {

class TDbClient;
class TStoredObjectProvider;

KORVO_DECLARE_EXCEPTION(EMapObjects, Exception);

// One map object of a loaded sector; no shapes yet.
class TMapObject : public TRefObject {
protected:
    ~TMapObject() override = default;
};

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

    // The object's layer and sector IDs (12 characters at most); empty on a
    // disconnected session.
    std::string GetObjectLayerID(std::string_view id);
    std::string GetObjectSectorID(std::string_view id);
    // The object, with a reference for the caller. No sector holds loaded
    // objects yet, so this raises EMapObjects "Ошибка получения объекта: в
    // секторе \"<sector>\" не найден объект с идентификатором \"<id>\"
    // (TMapObjects.GetObject)".
    ComPtr<TMapObject> GetObject(std::string_view id);

private:
    TStoredObjectProvider* sectorProvider_;
    TDbClient& client_;
};

} // namespace korvo
