// The layer object enumerator of the add-on interface (see the header).
#include "desktop/Q7AddonLayerObjects.h"

#include "desktop/Q7AddonRecords.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Themes.h"

namespace korvo {

// Walks the ids of a layer's map objects for an add-on, starting at the layer's root sector.
// Create makes the enumerator and at once runs Reset, which builds the walk; Next and Skip then
// move the shared position in objects_ and answer S_FALSE at its end. The layer is kept as an id
// of at most 12 characters and looked up again on each Reset, so no layer reference is held
// between calls.
IQ7IDsEnumLayerObjectsImp::IQ7IDsEnumLayerObjectsImp(std::string_view layerID)
    : layerID_(layerID.substr(0, 12)) {}

IQ7IDsEnumLayerObjectsImp::~IQ7IDsEnumLayerObjectsImp() = default;

ComPtr<IQ7IDsEnum> IQ7IDsEnumLayerObjectsImp::Create(std::string_view layerID) {
    ComPtr<IQ7IDsEnum> result(new IQ7IDsEnumLayerObjectsImp(layerID));
    // A failed Reset raises here, so the caller never receives an enumerator that could not be
    // started.
    CheckAddonResult(result->Reset());
    return result;
}

bool IQ7IDsEnumLayerObjectsImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IQ7IDsEnum>(this, iid, object) || TInterface::GetInterface(iid, object);
}

HRESULT IQ7IDsEnumLayerObjectsImp::Next(TQ7ID* id) {
    return AddonGuard(
        LayerObjectsSourceText,
        [&]() -> HRESULT {
            TQ7ID& out = AddonOut(id);
            // Emptied before the end test, so an S_FALSE answer comes with an empty id and not
            // with the previous one.
            out.Length = 0;
            TMapObject* current = objects_ ? objects_->Current() : nullptr;
            if (!current) return S_FALSE;
            // Copied before the walk moves on, because current is not to be relied on after the
            // step.
            const std::string objectID = current->ID;
            objects_->Next();
            TextToShortString(objectID, out);
            return S_OK;
        },
        [&] { ClearAddonOut(id); });
}

HRESULT IQ7IDsEnumLayerObjectsImp::Skip(int32_t count) {
    return AddonGuard(LayerObjectsSourceText, [&]() -> HRESULT {
        // The objects passed before the end stay skipped: Skip(5) with 3 objects left moves past
        // those 3 and answers S_FALSE. A zero or negative count moves nothing and answers S_OK.
        for (; count > 0; --count) {
            if (!objects_ || !objects_->Current()) return S_FALSE;
            objects_->Next();
        }
        return S_OK;
    });
}

HRESULT IQ7IDsEnumLayerObjectsImp::Reset() {
    return AddonGuard(LayerObjectsSourceText, [&] {
        // The old walk is dropped first. If the host then raises before a new one is made,
        // objects_ stays nil, which Next and Skip treat as the end.
        objects_.reset();
        TAddonHost& host = AddonHost();
        TProjectMapWindow* window = host.MapWindow();
        TGisDatabase& database = host.Database();
        // Without a map window there is no theme to pass, and the enumeration is made with nil in
        // its place.
        objects_ = std::make_unique<TMapObjectEnum>(database.MapObjects(), window ? &window->Theme() : nullptr, 0);
        auto& layer = static_cast<TLayer&>(FindStoredObject(database.GetProvider(sokLayers), layerID_));
        objects_->Start(layer.GetRootSector());
    });
}

} // namespace korvo
