// The door to the map objects of an open database: where an object lives
// (its layer and sector), found without loading it.
//
// For now the answers come from the server's object information only; the
// map-object cache, locks and enumeration come with the sectors, whose
// provider the database hands over once it exists (nil until then).
#pragma once

#include <string>
#include <string_view>

#include "platform/Objects.h"

namespace korvo {

class TDbClient;
class TStoredObjectProvider;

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

private:
    TStoredObjectProvider* sectorProvider_;
    TDbClient& client_;
};

} // namespace korvo
