// The open database as the spatial query engine reads it: layers by ID with
// their root sectors, and rectangle walks over the sector trees, handing out
// the model's map objects and shapes through the geometry library's
// read-only interfaces.
#pragma once

#include <memory>
#include <string_view>

#include "geometry/GisModelServices.h"

namespace korvo {

class TGisDatabase;

class TGisModelOfDatabase final : public IGisDatabase {
public:
    // database outlives this object.
    explicit TGisModelOfDatabase(TGisDatabase& database) : database_(database) {}

    // Raises the layer provider's error for an unknown ID.
    ComPtr<ILayer> AcquireLayer(std::string_view layerId) override;
    std::unique_ptr<IIntersectedObjectEnum> CreateIntersectedObjectEnum() override;

private:
    TGisDatabase& database_;
};

} // namespace korvo
