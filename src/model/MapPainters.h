// The map painters of the map window's incremental painting: each paints one
// thing (a layer's objects, a raster map's tiles, the visibility area, a
// script event) into the canvas of a paint context, and is called again with
// fresh contexts until it reports itself Done. The rect painter
// (MapImagePainters.h) builds them in the order of the synchronous
// TProjectView::Paint, so an idle map image equals that picture.
//
// Painters that draw map content (layer, delayed shapes, vertex, raster map)
// first ask the context for the project clip and are done without drawing
// when nothing may be painted. The resumable ones (TLayerPainter,
// TDelayedShapesPainter, TRasterMapPainter) check TPaintContext::TimeIsUp
// after every object, shape or raster band and keep their position between
// calls; all others are done after one call. A failing painter marks itself
// done and raises EPaintException with the layer (or map) it paints.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Complex.h"
#include "model/PaintContexts.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TIntersectedObjectEnum;
class TLargeRaster;
class TLargeRasterPainter;
class TLayer;
class TMap;
class TMapObject;
class TPrefs;
class TProject;
class TRasterMap;
class TSemTableAccess;
class TShape;
class TVisibleStyles;
struct IKorvoEventSource;

class TMapPainter : public TRefObject {
public:
    bool Done() const noexcept { return done_; }
    void MarkDone() noexcept { done_ = true; }
    virtual void Paint(TPaintContext& context) = 0;

protected:
    ~TMapPainter() override = default;

private:
    bool done_ = false;
};

// ---- Events and filters

inline constexpr uint8_t kPaintEventsBefore = 0;
inline constexpr uint8_t kPaintEventsAfter = 1;

// Fires its event through the database's event source (nothing without one); done.
class TEventsPainter : public TMapPainter {
public:
    explicit TEventsPainter(uint8_t when) : when_(when) {}
    uint8_t When() const noexcept { return when_; }
    void Paint(TPaintContext& context) override;

protected:
    virtual void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) = 0;

private:
    uint8_t when_;
};

// "DbPaint_WillPaint" / "DbPaint_PaintComplete".
class TDbEventsPainter final : public TEventsPainter {
public:
    using TEventsPainter::TEventsPainter;

protected:
    void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) override;
};

// "MapWindow_WillPaint" / "MapWindow_PaintComplete".
class TMapWindowEventsPainter final : public TEventsPainter {
public:
    using TEventsPainter::TEventsPainter;

protected:
    void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) override;
};

class TProjectEventsPainter final : public TEventsPainter {
public:
    TProjectEventsPainter(uint8_t when, std::string projectID) : TEventsPainter(when), projectID_(std::move(projectID)) {}

protected:
    void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) override;

private:
    std::string projectID_;
};

// aVisible: Visible and the map visible in the context.
class TMapEventsPainter final : public TEventsPainter {
public:
    TMapEventsPainter(uint8_t when, TMap& map, bool visible);

protected:
    ~TMapEventsPainter() override;
    void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) override;

private:
    ComPtr<TMap> map_;
    bool visible_;
};

class TLayerEventsPainter final : public TEventsPainter {
public:
    TLayerEventsPainter(uint8_t when, TLayer& layer, bool visible);

protected:
    ~TLayerEventsPainter() override;
    void FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) override;

private:
    ComPtr<TLayer> layer_;
    bool visible_;
};

// The project hook of the database's paint filters, before when When is 0.
class TDatabaseFiltersPainter final : public TMapPainter {
public:
    explicit TDatabaseFiltersPainter(uint8_t when) : when_(when) {}
    void Paint(TPaintContext& context) override;

private:
    uint8_t when_;
};

// ---- The area and the visibility area

// The area rectangle (dotted red) and a red cross at the paper origin.
class TAreaBoundsAndCenterPainter final : public TMapPainter {
public:
    explicit TAreaBoundsAndCenterPainter(const Geomet::TDRect& rect) : rect_(rect) {}
    void Paint(TPaintContext& context) override;

private:
    Geomet::TDRect rect_;
};

// A copy of a world contour drawn outside the project clip.
class TClipContourPainter final : public TMapPainter {
public:
    TClipContourPainter(const ContoursAndComplex::TContour& contour, const TPenInfo& pen, const TBrushInfo& brush);
    void Paint(TPaintContext& context) override;

private:
    ContoursAndComplex::TContour contour_;
    TPenInfo pen_;
    TBrushInfo brush_;
};

// The shadow of the visibility area, offset on paper.
class TClipContourShadowPainter final : public TMapPainter {
public:
    TClipContourShadowPainter(const ContoursAndComplex::TContour& contour, const TBrushInfo& brush,
                              const Geomet::TDPoint& offset);
    void Paint(TPaintContext& context) override;

private:
    ContoursAndComplex::TContour contour_;
    TBrushInfo brush_;
    Geomet::TDPoint offset_;
};

// ---- Layers

class TDelayedShapesPainter;

// The objects of one layer, a slice per call: order-0 shapes drawn at once,
// the others handed to the delayed-shapes painters of orders 16, 32 and 48.
// The first call starts the walk in the search rectangle and preloads the
// labels of the area (unless the draw-text mode is on).
class TLayerPainter final : public TMapPainter {
public:
    TLayerPainter(TGisDatabase& database, TLayer& layer, bool visible, TVisibleStyles* visibleStyles,
                  TDelayedShapesPainter& layerDelayed, TDelayedShapesPainter& mapDelayed,
                  TDelayedShapesPainter& projectDelayed);
    void Paint(TPaintContext& context) override;
    TLayer& Layer() const noexcept { return *layer_; }

protected:
    ~TLayerPainter() override;

private:
    void PaintSlice(TPaintContext& context);
    void PaintShape(TMapObject& object, int32_t index, TShape& shape, TPaintParams& params);

    TGisDatabase& database_;
    ComPtr<TLayer> layer_;
    bool visible_;
    ComPtr<TVisibleStyles> visibleStyles_;
    ComPtr<TDelayedShapesPainter> delayed_[3];
    std::unique_ptr<TSemTableAccess> access_;
    std::unique_ptr<TIntersectedObjectEnum> enum_;
};

// Shapes of paint order 16, 32 or 48 in the order the layer painters met
// them; the attribute access follows the layer of the shape.
class TDelayedShapesPainter final : public TMapPainter {
public:
    explicit TDelayedShapesPainter(TGisDatabase& database);
    void AddShape(TLayer& layer, bool visible, TShape& shape, TMapObject& object, TVisibleStyles* visibleStyles);
    int GetCount() const noexcept { return static_cast<int>(shapes_.size()); }
    void Paint(TPaintContext& context) override;

protected:
    ~TDelayedShapesPainter() override;

private:
    struct TDelayedShape {
        TLayer* Layer;
        ComPtr<TMapObject> Object;
        TShape* Shape;
        ComPtr<TVisibleStyles> VisibleStyles;
        bool Visible;
    };

    TGisDatabase& database_;
    std::vector<TDelayedShape> shapes_;
    int index_ = 0;
    TLayer* layer_ = nullptr;
    ComPtr<TVisibleStyles> visibleStyles_;
    std::unique_ptr<TSemTableAccess> access_;
};

// The vertex marks of one layer ("View\ShowVertexes").
class TLayerVertexPainter final : public TMapPainter {
public:
    TLayerVertexPainter(TGisDatabase& database, TLayer& layer);
    void Paint(TPaintContext& context) override;

protected:
    ~TLayerVertexPainter() override;

private:
    TGisDatabase& database_;
    ComPtr<TLayer> layer_;
};

// ---- Raster maps

// The tiles of one raster map, resumable by tile and by raster band.
class TRasterMapPainter final : public TMapPainter {
public:
    // prefs: the project's preferences that hide tiles; may be nil.
    TRasterMapPainter(TGisDatabase& database, TRasterMap& map, bool visible, TPrefs* prefs);
    void Paint(TPaintContext& context) override;

protected:
    ~TRasterMapPainter() override;

private:
    void PaintTiles(TPaintContext& context);
    bool OpenNextTile(TPaintParams& params);
    void CloseTile();

    TGisDatabase& database_;
    ComPtr<TRasterMap> map_;
    bool visible_;
    TPrefs* prefs_;
    int index_ = 0;
    std::unique_ptr<TLargeRaster> raster_;
    ComPtr<TLargeRasterPainter> rasterPainter_;
    Geomet::TDRect tablet_{};
};

// The tablet colouring (Cells) and the sub-cell grid (Grid, only above 4 pixels).
class TRasterMapGridPainter final : public TMapPainter {
public:
    TRasterMapGridPainter(TGisDatabase& database, TRasterMap& map, bool grid, bool cells);
    void Paint(TPaintContext& context) override;

protected:
    ~TRasterMapGridPainter() override;

private:
    void PaintCells(TPaintParams& params);
    void PaintGrid(TPaintParams& params);

    TGisDatabase& database_;
    ComPtr<TRasterMap> map_;
    bool grid_;
    bool cells_;
};

} // namespace korvo
