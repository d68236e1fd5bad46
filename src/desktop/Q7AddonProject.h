// IQ7MapProject: the project open in the main window as add-ons see it (its
// identifier and record, its maps and the layers of their views, the active
// map and layer) and steer it (activate a map or a layer, include a map).
// The service works on the host's project view; its two lookups serve the
// map-object and map-view services too. Failures are reported under
// "Korvo - Проект".
#pragma once

#include <string>
#include <string_view>

#include "desktop/Q7AddonServices.h"

namespace korvo {

class TLayerView;
class TMapView;

inline constexpr const char* MapProjectSourceText = "Korvo - Проект";
inline constexpr const char* AddonMapNotFoundText = "Не найдена карта с ID=";
inline constexpr const char* AddonLayerNotFoundText = "Не найден слой с ID=";
inline constexpr const char* AddonNoProjectText = "Проект не открыт";

class TQ7MapProject final : public TQ7AddonService {
public:
    TQ7MapProject(IUnknown* outer, TAddonHost& host);

    std::string GetProjectID();
    // Raises "Проект не открыт" while no project is open.
    TQ7ProjectInfo GetProjectInfo();
    void ActivateMap(const std::string& mapID);
    // Its map view becomes active too.
    void ActivateLayer(const std::string& layerID);
    // Empty when none is active.
    std::string GetActiveMapID();
    std::string GetActiveLayerID();
    // The project's own refusals pass on; then the data server's pending
    // messages are handled, so the project view hears of the map at once.
    void AddMapToProject(const std::string& mapID);
    ComPtr<IQ7IDsList> GetProjectMapIDs();
    // Empty for a map without layers.
    ComPtr<IQ7IDsList> GetMapViewLayerIDs(const std::string& mapID);

    // The view of the map; raises "Не найдена карта с ID=<map>".
    TMapView& FindMapView(std::string_view mapID);
    // The view of the layer: an unknown layer raises "Не найден объект
    // Слои[<layer>]", one whose map is not in the project the map's message,
    // a missing view "Не найден слой с ID=<layer>".
    TLayerView& FindLayerView(std::string_view layerID);

private:
    TAddonHost& host_;
};

} // namespace korvo
