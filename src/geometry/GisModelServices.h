// What the geometry library reads of the GIS data model, as small abstract
// interfaces: the data model (a higher layer) implements them with its own
// database, layer, sector, map object, shape list and shape classes, whose
// names these carry with an I. The geometry code only reads through them and
// never changes the database.
//
// Lifetimes: a layer is counted and comes from AcquireLayer with one
// reference for the caller (ComPtr releases it). An enumerator belongs to
// whoever created it. The current object of an enumerator, its shapes and
// their contours are borrowed: valid until the enumerator moves on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"

namespace korvo {

// A sector of a layer's sector tree; only handed back to the enumerators.
class ISector {
protected:
    ~ISector() = default;
};

// A shape of a map object.
class IShape {
public:
    // Owned by the shape.
    virtual const ContoursAndComplex::TContour& GetContour() const = 0;
    // The shape's style has its define-geometry flag (bit 0 of its flags).
    virtual bool DefinesGeometry() const = 0;

protected:
    ~IShape() = default;
};

class IShapeList {
public:
    virtual int32_t GetCount() const = 0;
    // Index errors are the list's.
    virtual const IShape& GetShape(int32_t index) const = 0;

protected:
    ~IShapeList() = default;
};

class IMapObject {
public:
    // A short string of at most 12 characters.
    virtual std::string GetID() const = 0;
    virtual Geomet::TDRect GetBounds() const = 0;
    virtual const IShapeList& GetShapes() const = 0;

protected:
    ~IMapObject() = default;
};

// The map objects of one layer's sector tree whose bounds (and whose
// sector's bounds) meet a rectangle, depth first.
class IIntersectedObjectEnum {
public:
    virtual ~IIntersectedObjectEnum() = default;
    // Normalises rect, starts in the root sector and moves to the first
    // object; objects whose width and height are both below minObjectSize
    // are skipped (0: none).
    virtual void StartInRect(ISector& rootSector, const Geomet::TDRect& rect, double minObjectSize) = 0;
    // nullptr at the end.
    virtual IMapObject* GetCurrent() const = 0;
    virtual void Next() = 0;
};

struct ILayer : IUnknown {
    // For captions.
    virtual std::string GetName() = 0;
    // Raises when the layer has no root sector.
    virtual ISector& GetRootSector() = 0;

protected:
    ~ILayer() = default;
};
// {7A1C5E92-3B64-4D0F-8E27-C19B4D6A0F53}
KORVO_INTERFACE_ID(ILayer, (IID{0x7A1C5E92, 0x3B64, 0x4D0F, {0x8E, 0x27, 0xC1, 0x9B, 0x4D, 0x6A, 0x0F, 0x53}}));

// The open database.
class IGisDatabase {
public:
    // The layer with that identifier (up to 12 characters), one reference for
    // the caller; raises when there is no such layer.
    virtual ComPtr<ILayer> AcquireLayer(std::string_view layerId) = 0;
    // An enumerator over the database's map objects, without a theme.
    virtual std::unique_ptr<IIntersectedObjectEnum> CreateIntersectedObjectEnum() = 0;

protected:
    ~IGisDatabase() = default;
};

} // namespace korvo
