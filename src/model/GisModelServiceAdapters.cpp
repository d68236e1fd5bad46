// The data model behind the geometry library's view of it; see the header.
#include "model/GisModelServiceAdapters.h"

#include <vector>

#include "base/RefObjects.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Sectors.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Carries the model's sector through the ISector interface, so that StartInRect can take it out
// again. The pointer is not owned.
class TModelServicesSector final : public ISector {
public:
    explicit TModelServicesSector(TSector* sector) : Sector(sector) {}
    TSector* Sector;
};

// Holds a reference to the layer for as long as the adapter lives, and owns the root sector
// wrapper it hands out.
class TModelServicesLayer final : public TInterfacedObject, public ILayer {
public:
    explicit TModelServicesLayer(ComPtr<TLayer> layer) : layer_(std::move(layer)) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    std::string GetName() override { return layer_->Name; }
    // The wrapper is made on the first call and reused, so the returned reference is valid only
    // while this layer adapter lives. A failed lookup stores nothing, and the next call looks
    // again.
    ISector& GetRootSector() override {
        if (!root_) {
            TSector* sector = layer_->GetRootSector();
            if (!sector) throw Exception("Не найден корневой сектор слоя \"" + layer_->Name + "\"");
            root_ = std::make_unique<TModelServicesSector>(sector);
        }
        return *root_;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<ILayer>::value) {
            *object = static_cast<ILayer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    ComPtr<TLayer> layer_;
    std::unique_ptr<TModelServicesSector> root_;
};

// Refers to the model's shape without copying it, so it must not be used after that shape is gone.
class TModelServicesShape final : public IShape {
public:
    explicit TModelServicesShape(const TShape& shape) : shape_(shape) {}
    const ContoursAndComplex::TContour& GetContour() const override { return shape_.Contour(); }
    bool DefinesGeometry() const override { return shape_.DefinesGeometry(); }

private:
    const TShape& shape_;
};

// The walk's current object, its shape list and shapes; rebuilt on every move.
class TModelServicesObject final : public IMapObject, public IShapeList {
public:
    // With nil the old shapes are still dropped, so GetCount answers 0; GetID and GetBounds need a
    // bound object.
    void Bind(TMapObject* object) {
        object_ = object;
        shapes_.clear();
        if (!object) return;
        const TShapeList& list = object->Shapes();
        shapes_.reserve(size_t(list.GetCount()));
        for (int32_t i = 0; i < list.GetCount(); ++i) shapes_.emplace_back(*list.GetShape(i));
    }

    std::string GetID() const override { return object_->ID; }
    Geomet::TDRect GetBounds() const override { return object_->Bounds; }
    const IShapeList& GetShapes() const override { return *this; }
    int32_t GetCount() const override { return static_cast<int32_t>(shapes_.size()); }
    // An index outside 0..GetCount()-1 raises std::out_of_range; a negative one turns into a huge
    // size_t and fails the same way.
    const IShape& GetShape(int32_t index) const override { return shapes_.at(size_t(index)); }

private:
    TMapObject* object_ = nullptr;
    std::vector<TModelServicesShape> shapes_;
};

class TModelServicesObjectEnum final : public IIntersectedObjectEnum {
public:
    explicit TModelServicesObjectEnum(TMapObjects& mapObjects) : walk_(mapObjects, nullptr) {}

    // The cast is unchecked: rootSector must come from GetRootSector of the layer adapter above.
    // The rectangle is normalized in a copy, as the caller's is const.
    void StartInRect(ISector& rootSector, const Geomet::TDRect& rect, double minObjectSize) override {
        Geomet::TDRect normal = rect;
        normal.Normalize();
        walk_.StartInRect(static_cast<TModelServicesSector&>(rootSector).Sector, normal, minObjectSize);
        current_.Bind(walk_.Current());
    }
    // Answers the same adapter object at every step. Next rebinds it, so callers must copy what
    // they want to keep before moving on.
    IMapObject* GetCurrent() const override {
        return walk_.Current() ? &current_ : nullptr;
    }
    void Next() override {
        walk_.Next();
        current_.Bind(walk_.Current());
    }

private:
    TIntersectedObjectEnum walk_;
    // Mutable because the const GetCurrent hands out a non-const pointer to it.
    mutable TModelServicesObject current_;
};

} // namespace

ComPtr<ILayer> TGisDatabaseServices::AcquireLayer(std::string_view layerId) {
    ComPtr<TLayer> layer = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers)).AcquireLayer(layerId);
    return ComPtr<ILayer>(new TModelServicesLayer(std::move(layer)));
}

// Each enumerator has its own walk and current object, so nested enumerations do not rebind each
// other's.
std::unique_ptr<IIntersectedObjectEnum> TGisDatabaseServices::CreateIntersectedObjectEnum() {
    return std::make_unique<TModelServicesObjectEnum>(database_.MapObjects());
}

} // namespace korvo
