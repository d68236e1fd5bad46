// The data model behind the geometry library's read-only view of it
// (GisModelServices.h): an open TGisDatabase answers IGisDatabase with its
// layers, their root sectors, and intersected-object walks over the loaded
// map objects, their shapes and contours. The spatial query reads the model
// through this. Main thread only.
#pragma once

#include <memory>
#include <string_view>

#include "geometry/GisModelServices.h"

namespace korvo {

class TGisDatabase;

class TGisDatabaseServices final : public IGisDatabase {
public:
    // database is not owned and must outlive this object.
    explicit TGisDatabaseServices(TGisDatabase& database) : database_(database) {}

    // The layer provider's AcquireLayer: its error when there is no such layer.
    ComPtr<ILayer> AcquireLayer(std::string_view layerId) override;
    std::unique_ptr<IIntersectedObjectEnum> CreateIntersectedObjectEnum() override;

private:
    TGisDatabase& database_;
};

} // namespace korvo
