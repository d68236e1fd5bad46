// The model's layers, sectors, objects and shapes behind the engine's interfaces.
#include "queries/SpatialQueryModels.h"

#include <vector>

#include "base/RefObjects.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Sectors.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Adapts the model's layers, sectors, map objects and shapes to the interfaces the spatial query
// engine reads. A caller acquires a layer, passes its root sector to a walk's StartInRect, then
// reads GetCurrent and calls Next until GetCurrent gives null. The walk casts the sector back to
// the wrapper defined here, so it takes only sectors handed out by these layers. The wrappers of
// sectors, objects and shapes hold plain pointers into the model, which must stay alive while they
// are used.
class TModelSector final : public ISector {
public:
    explicit TModelSector(TSector* sector) : sector_(sector) {}
    TSector* Sector() const noexcept { return sector_; }

private:
    TSector* sector_;
};

class TModelLayer final : public TRefObject, public ILayer {
public:
    explicit TModelLayer(ComPtr<TLayer> layer) : layer_(std::move(layer)), root_(nullptr) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    std::string GetName() override { return layer_->Name; }
    // The returned reference points at a member that the next call overwrites, so it is valid only
    // while this layer wrapper lives.
    ISector& GetRootSector() override {
        TSector* sector = layer_->GetRootSector();
        if (!sector) throw Exception("Не найден корневой сектор слоя \"" + layer_->Name + "\"");
        root_ = TModelSector(sector);
        return root_;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The cast comes before the conversion to void*, because with two bases the ILayer part
        // may lie at another address than the object.
        if (iid == InterfaceId<ILayer>::value) {
            *object = static_cast<ILayer*>(this);
            return true;
        }
        return TRefObject::GetInterface(iid, object);
    }

private:
    ComPtr<TLayer> layer_;
    TModelSector root_;
};

class TModelShape final : public IShape {
public:
    explicit TModelShape(const TShape& shape) : shape_(&shape) {}
    const ContoursAndComplex::TContour& GetContour() const override { return shape_->Contour(); }
    // A shape without a style counts as not defining geometry.
    bool DefinesGeometry() const override {
        const TStyle* style = shape_->Style();
        return style && (style->Flags & zestDefineGeometry) != 0;
    }

private:
    const TShape* shape_;
};

// The current object of a walk; rebuilt when the walk moves.
class TModelMapObject final : public IMapObject, public IShapeList {
public:
    // Copies no geometry: each wrapper keeps a pointer to the object's own shape. Clearing the
    // list invalidates the shapes handed out for the previous object.
    void Reset(const TMapObject* object) {
        object_ = object;
        shapes_.clear();
        if (!object) return;
        for (int32_t i = 0; i < object->Shapes().GetCount(); ++i) shapes_.emplace_back(*object->Shapes().GetShape(i));
    }
    std::string GetID() const override { return object_->ID; }
    Geomet::TDRect GetBounds() const override { return object_->Bounds; }
    const IShapeList& GetShapes() const override { return *this; }
    int32_t GetCount() const override { return int32_t(shapes_.size()); }
    const IShape& GetShape(int32_t index) const override { return shapes_.at(size_t(index)); }

private:
    const TMapObject* object_ = nullptr;
    std::vector<TModelShape> shapes_;
};

class TModelObjectEnum final : public IIntersectedObjectEnum {
public:
    explicit TModelObjectEnum(TMapObjects& objects) : enum_(objects, nullptr) {}

    void StartInRect(ISector& rootSector, const Geomet::TDRect& rect, double minObjectSize) override {
        // Normalizes a copy, since the caller's rectangle is const and may have its corners
        // swapped.
        Geomet::TDRect normal = rect;
        normal.Normalize();
        enum_.StartInRect(static_cast<TModelSector&>(rootSector).Sector(), normal, minObjectSize);
        current_.Reset(enum_.Current());
    }
    // One address serves the whole walk, so a caller must read what it needs from an object before
    // Next refills it.
    IMapObject* GetCurrent() const override { return enum_.Current() ? const_cast<TModelMapObject*>(&current_) : nullptr; }
    void Next() override {
        enum_.Next();
        current_.Reset(enum_.Current());
    }

private:
    TIntersectedObjectEnum enum_;
    TModelMapObject current_;
};

} // namespace

ComPtr<ILayer> TGisModelOfDatabase::AcquireLayer(std::string_view layerId) {
    ComPtr<TLayer> layer = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers)).AcquireLayer(layerId);
    return ComPtr<ILayer>(new TModelLayer(std::move(layer)));
}

std::unique_ptr<IIntersectedObjectEnum> TGisModelOfDatabase::CreateIntersectedObjectEnum() {
    return std::make_unique<TModelObjectEnum>(database_.MapObjects());
}

} // namespace korvo
