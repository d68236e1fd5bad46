// The identifiers of the map objects of one layer for an add-on, one by one:
// a walk of the layer's sector tree over the host database's map objects,
// with the map window's theme (when there is a map window) as its filter.
// Every method answers a failure by the error convention.
#pragma once

#include <memory>
#include <string>

#include "desktop/Q7AddonD.h"

namespace korvo {

class TMapObjectEnum;

inline constexpr const char* LayerObjectsSourceText = "Korvo - Перечислитель объектов слоя";

class IQ7IDsEnumLayerObjectsImp final : public TInterface, public IQ7IDsEnum {
public:
    ~IQ7IDsEnumLayerObjectsImp() override;

    // Keeps the first 12 characters of layerID and resets; a reset that fails
    // (a layer that is not there) raises through CheckAddonResult, so no
    // enumerator is made.
    static ComPtr<IQ7IDsEnum> Create(std::string_view layerID);

    KORVO_FORWARD_IUNKNOWN(TInterface)

    HRESULT Next(TQ7ID* id) override;
    HRESULT Skip(int32_t count) override;
    HRESULT Reset() override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    explicit IQ7IDsEnumLayerObjectsImp(std::string_view layerID);

    std::string layerID_;
    std::unique_ptr<TMapObjectEnum> objects_;
};

} // namespace korvo
