// An in-memory stand-in for the GIS data model as the spatial query reads
// it: a database of layers, each with one root sector holding its map
// objects in order; shapes carry a command-list contour and a flag. Used by
// the tests and the benchmark (so it includes only library headers).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/GisModelServices.h"

namespace korvo::test {

// The contour is converted once, at construction; GetContour then hands out a reference to the
// stored result, valid only while the shape lives.
class TFakeShape final : public IShape {
public:
    TFakeShape(const Contours::TContour& contour, bool definesGeometry) : defines_(definesGeometry) {
        ContoursAndComplex::ContourToComplex(contour, contour_);
    }
    const ContoursAndComplex::TContour& GetContour() const override {
        // Checked on every read, so a test can set or clear the fault after the shape is already
        // in a layer.
        if (!Fault.empty()) throw Exception(Fault);
        return contour_;
    }
    bool DefinesGeometry() const override { return defines_; }

    // When set, reading the contour raises this message.
    std::string Fault;

private:
    ContoursAndComplex::TContour contour_;
    bool defines_;
};

// The object is its own shape list: GetShapes returns the object itself, so a caller holding the
// list also sees shapes added later.
class TFakeMapObject final : public IMapObject, public IShapeList {
public:
    explicit TFakeMapObject(std::string id) : id_(std::move(id)) {}

    // Shapes are held by pointer, so the returned reference stays valid when later calls grow the
    // vector.
    TFakeShape& AddShape(const Contours::TContour& contour, bool definesGeometry = true) {
        shapes_.push_back(std::make_unique<TFakeShape>(contour, definesGeometry));
        Geomet::TDRect r;
        if (contour.GetBounds(r)) {
            // The first bounds are copied, not united, so the initial value of bounds_ can't widen
            // the result: shapes over 5..6 and 8..9 along X give 5..9. A contour that reports no
            // bounds is kept as a shape but changes nothing here.
            if (hasBounds_)
                bounds_.Union(r);
            else
                bounds_ = r;
            hasBounds_ = true;
        }
        return *shapes_.back();
    }

    std::string GetID() const override { return id_; }
    Geomet::TDRect GetBounds() const override { return bounds_; }
    const IShapeList& GetShapes() const override { return *this; }
    int32_t GetCount() const override { return static_cast<int32_t>(shapes_.size()); }
    // A negative index turns into a huge size_t, so at() throws for it just as for one past the
    // end.
    const IShape& GetShape(int32_t index) const override { return *shapes_.at(size_t(index)); }

private:
    std::string id_;
    std::vector<std::unique_ptr<TFakeShape>> shapes_;
    Geomet::TDRect bounds_;
    bool hasBounds_ = false;
};

class TFakeSector final : public ISector {
public:
    std::vector<std::unique_ptr<TFakeMapObject>> Objects;
};

class TFakeLayer final : public TRefObject, public ILayer {
public:
    explicit TFakeLayer(std::string name) : name_(std::move(name)) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    std::string GetName() override { return name_; }
    ISector& GetRootSector() override { return Root; }

    TFakeMapObject& AddObject(std::string id) {
        Root.Objects.push_back(std::make_unique<TFakeMapObject>(std::move(id)));
        return *Root.Objects.back();
    }

    TFakeSector Root;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The cast matters: the caller reads the void pointer as an ILayer, whose base part need
        // not start where the object does.
        if (iid == InterfaceId<ILayer>::value) {
            *object = static_cast<ILayer*>(this);
            return true;
        }
        return TRefObject::GetInterface(iid, object);
    }

private:
    std::string name_;
};

// What the last walk was started with.
struct TFakeStart {
    ISector* Sector = nullptr;
    Geomet::TDRect Rect;
    double MinObjectSize = -1;
};

// The objects of the root sector whose bounds meet the rectangle, in order.
class TFakeObjectEnum final : public IIntersectedObjectEnum {
public:
    // The record belongs to the database and must outlive the enumerator. Next filters by the
    // rectangle in it, so starting a second walk changes the filter of one still running.
    explicit TFakeObjectEnum(TFakeStart& start) : start_(start) {}

    // The minimum size is only recorded for tests to check; it filters nothing.
    void StartInRect(ISector& rootSector, const Geomet::TDRect& rect, double minObjectSize) override {
        start_ = {&rootSector, rect, minObjectSize};
        // Unchecked cast: the sector must be a TFakeSector, as TFakeLayer returns.
        sector_ = static_cast<TFakeSector*>(&rootSector);
        // The increment in Next wraps this to 0, so the first object is tested like the others.
        index_ = size_t(-1);
        Next();
    }
    IMapObject* GetCurrent() const override {
        // Null both before a start and after the last match.
        return sector_ && index_ < sector_->Objects.size() ? sector_->Objects[index_].get() : nullptr;
    }
    void Next() override {
        while (++index_ < sector_->Objects.size())
            if (sector_->Objects[index_]->GetBounds().Intersects(start_.Rect)) return;
    }

private:
    TFakeStart& start_;
    TFakeSector* sector_ = nullptr;
    size_t index_ = 0;
};

class TFakeDatabase final : public IGisDatabase {
public:
    TFakeLayer& AddLayer(const std::string& id, std::string name) {
        ComPtr<TFakeLayer>& layer = layers_[id];
        // Adding an id again drops the map's hold on the earlier layer.
        layer = new TFakeLayer(std::move(name));
        return *layer;
    }

    ComPtr<ILayer> AcquireLayer(std::string_view layerId) override {
        const auto it = layers_.find(std::string(layerId));
        // An unknown id raises instead of giving a null layer.
        if (it == layers_.end()) throw Exception("Слой \"" + std::string(layerId) + "\" не найден");
        return ComPtr<ILayer>(it->second.Get());
    }
    std::unique_ptr<IIntersectedObjectEnum> CreateIntersectedObjectEnum() override {
        return std::make_unique<TFakeObjectEnum>(LastStart);
    }

    TFakeStart LastStart;

private:
    std::map<std::string, ComPtr<TFakeLayer>> layers_;
};

} // namespace korvo::test
