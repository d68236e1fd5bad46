// The map painters: events and filters, the area and the visibility area,
// layers with their delayed shapes and vertex marks, raster maps with their
// tablet colouring and grid.
#include "model/MapPainters.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/GisDatabases.h"
#include "model/KorvoEventSources.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/PaintFilters.h"
#include "model/ProjectViews.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Gdi.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// Draws a map as a series of painters, each given the shared paint context and reporting through
// MarkDone that it needs no further call. Short painters finish in one call; layers, delayed
// shapes and raster maps keep their position in members, return when the context's time is up and
// continue on the next call. Layer painters draw normal shapes at once and queue the rest in
// delayed painters for the layer, map or project, so those queues have to be painted after the
// layers that fill them. Drawing errors in layers and shapes are rethrown as EPaintException with
// the layer's identifier.
constexpr uint8_t kMapPainterClearPenStyle = 5, kMapPainterPenCopy = 4;

const TPenInfo& MapPaintersClearPen() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid for callers that hold it.
    static const TPenInfo pen = MakePenInfo(kMapPainterClearPenStyle, 0, kMapPainterPenCopy, 0, 0);
    return pen;
}

const TBrushInfo& MapPaintersClearBrush() {
    static const TBrushInfo brush = MakeBrushInfo(1, 0, 0, 0);
    return brush;
}

std::string MapPainterProgressText(const std::string& name, int64_t count) {
    return name + " (" + IntToStr(count) + ")";
}

// Puts the raster map's projection in front of the device projection while it lives.
class TPushedRasterProjection {
public:
    // The projection's address is kept so that the destructor pops the very one that was pushed,
    // without asking the map again.
    TPushedRasterProjection(TDeviceInfo& info, TRasterMap& map) : info_(info), projection_(&map.Projection()) {
        info_.PushProjection(projection_);
    }
    ~TPushedRasterProjection() { info_.PopProjection(projection_); }
    // Copying is barred because a second destructor would pop the same projection twice.
    TPushedRasterProjection(const TPushedRasterProjection&) = delete;
    TPushedRasterProjection& operator=(const TPushedRasterProjection&) = delete;

private:
    TDeviceInfo& info_;
    TProjection* projection_;
};

// The canvas clip set to the device's clip rectangle while it lives; the DC
// and the canvas tools come back afterwards.
class TDeviceClipOnly {
public:
    // SaveDC has to run before the clip is changed, since the saved state is what the destructor
    // goes back to.
    explicit TDeviceClipOnly(TPaintParams& params) : canvas_(*params.Canvas), saved_(SaveDC(canvas_.Handle())) {
        const TRect& clip = params.DeviceInfo->ClipRect();
        const HRGN region = CreateRectRgnIndirect(clip);
        // Replaces the DC's current clip region instead of intersecting with it, so a narrower
        // clip set earlier does not cut what is drawn during this object's life.
        SelectClipRgn(canvas_.Handle(), region);
        // SelectClipRgn works with a copy of the region, so the handle can be deleted at once and
        // would leak otherwise.
        DeleteObject(region);
    }
    ~TDeviceClipOnly() {
        RestoreDC(canvas_.Handle(), saved_);
        // Runs after RestoreDC, because restoring the DC also changes which pen, brush and font
        // are selected in it.
        ResetCanvasTools(canvas_);
    }
    TDeviceClipOnly(const TDeviceClipOnly&) = delete;
    TDeviceClipOnly& operator=(const TDeviceClipOnly&) = delete;

private:
    // Declared before saved_ on purpose: members are initialised in this order, and SaveDC reads
    // canvas_.
    TCanvas& canvas_;
    int saved_;
};

} // namespace

// ---- Events and filters

void TEventsPainter::Paint(TPaintContext& context) {
    // Marked done before the event fires, so an exception from a handler does not leave the
    // painter waiting to fire it again. Without a database or an event source nothing is fired and
    // the painter is still done.
    MarkDone();
    if (TGisDatabase* database = context.Database())
        if (IKorvoEventSource* events = database->EventSource()) FireEvent(*events, when_, context);
}

// Any value other than kPaintEventsBefore counts as the completion event; the other FireEvent
// overrides follow the same rule.
void TDbEventsPainter::FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) {
    if (when == kPaintEventsBefore)
        events.FireDbWillPaint(context.Surface());
    else
        events.FireDbPaintComplete(context.Surface());
}

void TMapWindowEventsPainter::FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) {
    if (when == kPaintEventsBefore)
        events.FireMapWindowWillPaint(context.Surface());
    else
        events.FireMapWindowPaintComplete(context.Surface());
}

void TProjectEventsPainter::FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) {
    if (when == kPaintEventsBefore)
        events.FireDbProjectWillPaint(context.Surface(), projectID_);
    else
        events.FireDbProjectPaintComplete(context.Surface(), projectID_);
}

TMapEventsPainter::TMapEventsPainter(uint8_t when, TMap& map, bool visible)
    : TEventsPainter(when), map_(&map), visible_(visible) {}

TMapEventsPainter::~TMapEventsPainter() = default;

void TMapEventsPainter::FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) {
    // The event is sent for a hidden map too, with the flag telling the handler. Visibility is
    // worked out when the event fires, from the constructor's flag and the current paint
    // parameters.
    const bool visible = visible_ && map_->IsVisibleInContext(context.Params());
    if (when == kPaintEventsBefore)
        events.FireDbMapWillPaint(context.Surface(), map_->ID(), visible);
    else
        events.FireDbMapPaintComplete(context.Surface(), map_->ID(), visible);
}

TLayerEventsPainter::TLayerEventsPainter(uint8_t when, TLayer& layer, bool visible)
    : TEventsPainter(when), layer_(&layer), visible_(visible) {}

TLayerEventsPainter::~TLayerEventsPainter() = default;

void TLayerEventsPainter::FireEvent(IKorvoEventSource& events, uint8_t when, TPaintContext& context) {
    // As with maps, a hidden layer still gets its events, and both the stored flag and the current
    // context must agree for it to be reported visible.
    const bool visible = visible_ && layer_->IsVisibleInContext(context.Params());
    if (when == kPaintEventsBefore)
        events.FireDbLayerWillPaint(context.Surface(), layer_->ID(), visible);
    else
        events.FireDbLayerPaintComplete(context.Surface(), layer_->ID(), visible);
}

void TDatabaseFiltersPainter::Paint(TPaintContext& context) {
    MarkDone();
    if (TGisDatabase* database = context.Database())
        CallProjectPaintFilters(*database, when_ == kPaintEventsBefore, context.Params());
}

// ---- The area and the visibility area

void TAreaBoundsAndCenterPainter::Paint(TPaintContext& context) {
    MarkDone();
    TPaintParams& params = context.Params();
    TDeviceInfo& info = *params.DeviceInfo;
    ContoursAndComplex::TBorrowedContour frame;
    frame->AddRect(rect_, true);
    PaintParamsDrawWorldContour(params, *frame, MakePenInfo(2, 255, kMapPainterPenCopy, 0, 0), MapPaintersClearBrush());
    // The cross is drawn in paper coordinates around their origin, with each arm 8 device units
    // long. Converting from device units keeps its size on the device independent of the map
    // scale.
    const double h = info.DeviceToPaperLength(8);
    ContoursAndComplex::TBorrowedContour cross;
    cross->MoveTo({0, -h});
    cross->LineTo({0, h});
    cross->MoveTo({-h, 0});
    cross->LineTo({h, 0});
    // The pen width is 3 device units as a paper length, multiplied by 1000, while the arms above
    // use the paper length as it is.
    const double widthMm = info.DeviceToPaperLength(3) * 1000;
    PaintParamsDrawPaperContour(params, *cross, MakePenInfo(0, 255, kMapPainterPenCopy, widthMm, 0), MapPaintersClearBrush());
}

TClipContourPainter::TClipContourPainter(const ContoursAndComplex::TContour& contour, const TPenInfo& pen,
                                         const TBrushInfo& brush)
    : pen_(pen), brush_(brush) {
    contour_.Assign(&contour);
}

void TClipContourPainter::Paint(TPaintContext& context) {
    MarkDone();
    TPaintParams& params = context.Params();
    // Needs a name to live until the end of the method; an unnamed temporary would restore the old
    // clip before the contour is drawn.
    const TDeviceClipOnly clip(params);
    params.DeviceInfo->DrawWorldContour(*params.Canvas, contour_, pen_, brush_, params.Scale);
}

TClipContourShadowPainter::TClipContourShadowPainter(const ContoursAndComplex::TContour& contour,
                                                     const TBrushInfo& brush, const Geomet::TDPoint& offset)
    : brush_(brush), offset_(offset) {
    contour_.Assign(&contour);
}

void TClipContourShadowPainter::Paint(TPaintContext& context) {
    MarkDone();
    TPaintParams& params = context.Params();
    const TDeviceClipOnly clip(params);
    PaintClipContourShadow(contour_, offset_, brush_, params);
}

// ---- TLayerPainter

TLayerPainter::TLayerPainter(TGisDatabase& database, TLayer& layer, bool visible, TVisibleStyles* visibleStyles,
                             TDelayedShapesPainter& layerDelayed, TDelayedShapesPainter& mapDelayed,
                             TDelayedShapesPainter& projectDelayed)
    : database_(database), layer_(&layer), visible_(visible), visibleStyles_(visibleStyles),
      delayed_{ComPtr<TDelayedShapesPainter>(&layerDelayed), ComPtr<TDelayedShapesPainter>(&mapDelayed),
               ComPtr<TDelayedShapesPainter>(&projectDelayed)},
      access_(std::make_unique<TSemTableAccess>(layer.SemTables(), &database.MapObjects())) {}

TLayerPainter::~TLayerPainter() = default;

void TLayerPainter::Paint(TPaintContext& context) {
    TPaintParams& params = context.Params();
    // ApplyProjectClip comes last, so a hidden layer does not touch the clip. It is applied again
    // for every slice, and a false result ends the layer with nothing drawn.
    if (!visible_ || !layer_->IsVisibleInContext(params) || !context.ApplyProjectClip()) {
        MarkDone();
        return;
    }
    try {
        PaintSlice(context);
    } catch (const std::exception& error) {
        // A failed layer is marked done before the rethrow, so it is not resumed at the object
        // that failed.
        MarkDone();
        throw EPaintException(layer_->ID(), Format("Слой: %s\r\n%s", {layer_->Name, std::string(error.what())}));
    }
}

void TLayerPainter::PaintSlice(TPaintContext& context) {
    TPaintParams& params = context.Params();
    PaintParamsNotifyPaintedText(params, layer_->Name);
    // Tested before the enumerator exists, so a layer without visible styles loads no sectors.
    // PaintShape relies on this check when it uses visibleStyles_ without testing it.
    if (!visibleStyles_ || visibleStyles_->IsNoneVisible()) {
        MarkDone();
        return;
    }
    // Created on the first slice and kept, so later slices go on from its Current object and
    // within the same search rectangle. The labels are preloaded in the same step and thus once
    // per painter.
    if (!enum_) {
        const Geomet::TDRect search = LayerSearchRect(*layer_, params);
        enum_ = std::make_unique<TIntersectedObjectEnum>(database_.MapObjects(), context.Theme());
        // Has to precede StartInRect, which may already descend into child sectors while looking
        // for the first accepted object.
        enum_->SetFetchChildrenTogether(true);
        enum_->StartInRect(layer_->GetRootSector(), search, 0);
        if (!params.Options.DrawTextMode && RasterProgramOptions().DrawTextMode == 0)
            PreloadLayerLabels(database_, *layer_, context.Theme(), params, search, visibleStyles_.Get());
    }
    // Starts from zero in each slice, so the progress text counts the objects of the current
    // slice, reported at 10, 20 and so on.
    int64_t n = 0;
    while (TMapObject* object = enum_->Current()) {
        // The styles read attribute values through access_, so it must point at this object before
        // its shapes are painted.
        access_->SetObjectID(object->ID);
        const TShapeList& shapes = object->Shapes();
        for (int32_t k = 0; k < shapes.GetCount(); ++k) PaintShape(*object, k, *shapes.GetShape(k), params);
        // Moves on before the time check, so an interrupted slice resumes at an object not yet
        // painted. Since the check comes last, every slice that starts with an object paints at
        // least that one.
        enum_->Next();
        if (++n % 10 == 0) PaintParamsNotifyPaintedText(params, MapPainterProgressText(layer_->Name, n));
        if (context.TimeIsUp()) break;
    }
    // Asks the enumerator instead of the time check, so a slice that runs out of time on the last
    // object still finishes the layer.
    if (!enum_->Current()) MarkDone();
}

void TLayerPainter::PaintShape(TMapObject& object, int32_t index, TShape& shape, TPaintParams& params) {
    TStyle* style = shape.Style();
    if (!style || !visibleStyles_->Contains(style)) return;
    try {
        // The style's order bits choose between drawing now and queueing: slot 0 of delayed_ is
        // the layer's queue, 1 the map's and 2 the project's. An order outside the four cases
        // draws nothing.
        switch (style->Flags & zestPaintOrderMask) {
        case zestPaintOrderNormal:
            style->Paint(shape.Contour(), access_.get(), params);
            break;
        case zestPaintOrderAfterLayer:
            delayed_[0]->AddShape(*layer_, visible_, shape, object, visibleStyles_.Get());
            break;
        case zestPaintOrderAfterMap:
            delayed_[1]->AddShape(*layer_, visible_, shape, object, visibleStyles_.Get());
            break;
        case zestPaintOrderAfterAll:
            delayed_[2]->AddShape(*layer_, visible_, shape, object, visibleStyles_.Get());
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        // Adds the object and the zero-based shape index here, because Paint, which catches the
        // error next, knows just the layer.
        throw EPaintException(object.LayerID(), Format("Ошибка отрисовки объекта: %s\r\nФорма: %d\r\n%s",
                                                     {object.ID, index, std::string(error.what())}));
    }
}

// ---- TDelayedShapesPainter

TDelayedShapesPainter::TDelayedShapesPainter(TGisDatabase& database) : database_(database) {}

TDelayedShapesPainter::~TDelayedShapesPainter() = default;

void TDelayedShapesPainter::AddShape(TLayer& layer, bool visible, TShape& shape, TMapObject& object,
                                     TVisibleStyles* visibleStyles) {
    // The object is held by reference because the enumerator lets go of it when it leaves the
    // sector. The shape is a plain pointer into that object, so it relies on the object's shape
    // list staying unchanged until the queue is painted.
    shapes_.push_back({&layer, ComPtr<TMapObject>(&object), &shape, ComPtr<TVisibleStyles>(visibleStyles), visible});
}

// Works through the queue from index_, which survives between calls. An empty queue skips the loop
// and is done on the first call.
void TDelayedShapesPainter::Paint(TPaintContext& context) {
    if (!context.ApplyProjectClip()) {
        MarkDone();
        return;
    }
    TPaintParams& params = context.Params();
    while (index_ < GetCount()) {
        const TDelayedShape& item = shapes_[static_cast<size_t>(index_)];
        // Attribute access is rebuilt when the layer changes, not for each shape: queued layers A,
        // A, B lead to two builds. The visible styles are switched at the same moment, so shapes
        // of one layer queued in a row share the first one's set.
        if (!layer_ || layer_->ID() != item.Layer->ID()) {
            // Released while layer_ still refers to the layer whose SemTables it was built from.
            access_.reset();
            visibleStyles_ = item.VisibleStyles;
            layer_ = item.Layer;
            access_ = std::make_unique<TSemTableAccess>(layer_->SemTables(), &database_.MapObjects());
        }
        try {
            access_->SetObjectID(item.Object->ID);
            TStyle* style = item.Shape->Style();
            // A missing style set lets every style through here, whereas a missing style leaves
            // the shape undrawn.
            if (style && (!visibleStyles_ || visibleStyles_->Contains(style)))
                style->Paint(item.Shape->Contour(), access_.get(), params);
            if (index_ % 10 == 0) PaintParamsNotifyPaintedText(params, MapPainterProgressText(layer_->Name, index_));
        } catch (const std::exception& error) {
            // One failing shape ends the whole queue: the painter is done and the shapes after it
            // stay undrawn.
            MarkDone();
            throw EPaintException(layer_->ID(), Format("Объект: %s\r\nСлой: %s\r\n%s",
                                                       {item.Object->ID, layer_->Name, std::string(error.what())}));
        }
        // Advanced before the time check, so the next call does not draw this shape twice.
        ++index_;
        if (context.TimeIsUp()) break;
    }
    if (index_ >= GetCount()) MarkDone();
}

// ---- TLayerVertexPainter

TLayerVertexPainter::TLayerVertexPainter(TGisDatabase& database, TLayer& layer)
    : database_(database), layer_(&layer) {}

TLayerVertexPainter::~TLayerVertexPainter() = default;

void TLayerVertexPainter::Paint(TPaintContext& context) {
    // Set at the start because the marks are painted in one call, without time slices; a hidden
    // layer or an error leaves the painter done as well.
    MarkDone();
    TPaintParams& params = context.Params();
    if (!layer_->IsVisibleInContext(params) || !context.ApplyProjectClip()) return;
    try {
        TDeviceInfo& info = *params.DeviceInfo;
        const Geomet::TDRect search = LayerSearchRect(*layer_, params);
        // Two rectangles serve different ends: search picks the objects to visit, while this one,
        // the paper bounds taken back to world coordinates, is handed to the marking of single
        // vertices.
        const Geomet::TDRect marked = info.Projection().InverseRect(info.PaperBounds());
        TCanvas& canvas = *params.Canvas;
        canvas.Pen() = TCanvasPen{TPenStyle::psSolid, clRed, RasterProgramOptions().VertexThick, TPenMode::pmCopy};
        TIntersectedObjectEnum objects(database_.MapObjects(), context.Theme());
        objects.StartInRect(layer_->GetRootSector(), search, 0);
        for (; TMapObject* object = objects.Current(); objects.Next()) {
            const TShapeList& shapes = object->Shapes();
            for (int32_t s = 0; s < shapes.GetCount(); ++s) {
                const TShape& shape = *shapes.GetShape(s);
                // Visibility is asked of the style itself, since this painter has no precomputed
                // style set like the one TLayerPainter uses.
                if (!shape.Style() || !shape.Style()->IsVisibleInContext(params)) continue;
                PaintContourVertexMarks(canvas, info, shape.Contour(), marked);
            }
        }
    } catch (const EPaintException&) {
        // This handler has to stand before the general one, so that an error already carrying its
        // identifier and text is not wrapped a second time.
        throw;
    } catch (const std::exception& error) {
        throw EPaintException(layer_->ID(), Format("Слой: %s (отрисовка вершин)\r\n%s",
                                                   {layer_->Name, std::string(error.what())}));
    }
}

// ---- TRasterMapPainter

TRasterMapPainter::TRasterMapPainter(TGisDatabase& database, TRasterMap& map, bool visible, TPrefs* prefs)
    : database_(database), map_(&map), visible_(visible), prefs_(prefs) {}

TRasterMapPainter::~TRasterMapPainter() {
    CloseTile();
}

void TRasterMapPainter::Paint(TPaintContext& context) {
    TPaintParams& params = context.Params();
    // Pushed for the whole call, because both the visibility test of the tiles and the drawing go
    // through the device projection.
    const TPushedRasterProjection pushed(*params.DeviceInfo, *map_);
    if (visible_ && context.ApplyProjectClip()) PaintTiles(context);
    // Reached after each slice: the map is done when it is hidden, when index_ has passed the last
    // tile or when the clip leaves nothing. Otherwise the open tile waits for the next call.
    if (!visible_ || index_ >= map_->Rasters().Count() || !context.ApplyProjectClip()) MarkDone();
}

void TRasterMapPainter::PaintTiles(TPaintContext& context) {
    TPaintParams& params = context.Params();
    while (index_ < map_->Rasters().Count()) {
        // A tile left open by the previous slice is continued; otherwise the next one is opened.
        // False means that no paintable tile remains and index_ has reached the count.
        if (!rasterPainter_ && !OpenNextTile(params)) break;
        Geomet::TDRect visible;
        // Worked out anew on each slice, as a tile may stay open across calls. One with no visible
        // part counts as finished and is closed without painting.
        bool finished = !GetVisibleRasterRect(params, tablet_, visible);
        if (!finished) {
            rasterPainter_->BeginPaint(params, visible);
            // Calls EndPaint also when a band raises. Its scope closes before CloseTile below,
            // which releases the painter that it refers to.
            struct TEndPaint {
                TLargeRasterPainter& Painter;
                ~TEndPaint() { Painter.EndPaint(); }
            } end{*rasterPainter_};
            // The band is painted before the clock is read, so every slice makes progress. When
            // time runs out, finished stays false and the tile remains open at its next band.
            while (!(finished = rasterPainter_->PaintNextBand()) && !context.TimeIsUp()) {
            }
        }
        if (finished) {
            CloseTile();
            ++index_;
        }
        PaintParamsNotifyPaintedText(params, MapPainterProgressText(map_->Name, index_ + 1));
        if (context.TimeIsUp()) break;
    }
}

// Skips tiles that are out of view, switched off in the preferences or whose file gives no raster,
// moving index_ past them. On success index_ stays on the opened tile, and PaintTiles advances it
// once the tile is finished.
bool TRasterMapPainter::OpenNextTile(TPaintParams& params) {
    for (; index_ < map_->Rasters().Count(); ++index_) {
        TRaster& tile = *map_->GetRaster(index_);
        const Geomet::TDRect tablet = map_->GetTabletRect({tile.NumX, tile.NumY});
        Geomet::TDRect visible;
        // The cheap geometric test comes first, so files of tiles out of view are not opened.
        if (!GetVisibleRasterRect(params, tablet, visible)) continue;
        if (prefs_ && !tile.IsVisible(*prefs_)) continue;
        std::unique_ptr<TLargeRaster> raster = database_.RasterFileProvider().OpenLargeRaster(tile.FileName);
        if (!raster) continue;
        GeoreferenceRaster(*raster, *map_, tile, tablet);
        // Moved into the member before the painter is made, because the painter is built on
        // *raster_ and has to find it alive on later slices.
        raster_ = std::move(raster);
        rasterPainter_ = ComPtr<TLargeRasterPainter>(new TLargeRasterPainter(
            *raster_, RasterProgramOptions().TransparentRasters, static_cast<TColor>(map_->Color)));
        tablet_ = tablet;
        return true;
    }
    return false;
}

void TRasterMapPainter::CloseTile() {
    // The painter goes first, since it was built on the raster released next. Calling this with no
    // tile open does nothing, which the destructor relies on.
    rasterPainter_ = nullptr;
    raster_.reset();
}

// ---- TRasterMapGridPainter

TRasterMapGridPainter::TRasterMapGridPainter(TGisDatabase& database, TRasterMap& map, bool grid, bool cells)
    : database_(database), map_(&map), grid_(grid), cells_(cells) {}

TRasterMapGridPainter::~TRasterMapGridPainter() = default;

void TRasterMapGridPainter::Paint(TPaintContext& context) {
    MarkDone();
    TPaintParams& params = context.Params();
    const TPushedRasterProjection pushed(*params.DeviceInfo, *map_);
    // Cells come before the grid, so that their fill does not cover its lines.
    if (cells_) PaintCells(params);
    if (grid_) PaintGrid(params);
}

void TRasterMapGridPainter::PaintCells(TPaintParams& params) {
    TStoredObjectList& tiles = map_->Rasters();
    for (int i = 0; i < tiles.Count(); ++i) {
        TRaster& tile = *map_->GetRaster(i);
        // A tile whose file is not found is filled with a fixed colour instead of its own. The
        // check is made for each tile on every paint.
        const TColor colour = database_.RasterFileProvider().FileExists(tile.FileName)
                                  ? static_cast<TColor>(tile.Color)
                                  : static_cast<TColor>(255);
        ContoursAndComplex::TBorrowedContour contour;
        contour->AddRect(map_->GetTabletRect({tile.NumX, tile.NumY}), true);
        PaintParamsDrawWorldContour(params, *contour, MapPaintersClearPen(), MakeBrushInfo(0, colour, 0, 3));
    }
}

void TRasterMapGridPainter::PaintGrid(TPaintParams& params) {
    TRasterMap& map = *map_;
    // A division count of zero or less is treated as 1: a cell size of 100 with 4 divisions gives
    // a step of 25, with 0 divisions a step of 100.
    const double stepX = map.CellSizeX / std::max(map.CellDivX, 1);
    const double stepY = map.CellSizeY / std::max(map.CellDivY, 1);
    if (PaintParamsWorldLengthToDevice(params, stepX) <= 4 || PaintParamsWorldLengthToDevice(params, stepY) <= 4)
        return;
    TRect range = map.GetCellRange();
    // The range includes its last cell, hence the +1 at the far edges. With offset 0, step 25 and
    // columns 2 to 5, the grid spans 50 to 150.
    const Geomet::TDRect whole{map.OffsetX + range.Left * stepX, map.OffsetY + range.Top * stepY,
                               map.OffsetX + (range.Right + 1) * stepX, map.OffsetY + (range.Bottom + 1) * stepY};
    const TDeviceInfo& info = *params.DeviceInfo;
    const Geomet::TDRect v = info.DeviceRectToWorldRect(info.DeviceRect());
    // Keeps the original corner, because range.Left and range.Top may change before the right and
    // bottom are worked out, and whole.X1 belongs to the original Left.
    const TRect first = range;
    if (v.X1 > whole.X1) range.Left = first.Left + static_cast<int32_t>(std::trunc((v.X1 - whole.X1) / stepX));
    if (v.Y1 > whole.Y1) range.Top = first.Top + static_cast<int32_t>(std::trunc((v.Y1 - whole.Y1) / stepY));
    // With the grid spanning 50 to 150 from column 2 at step 25, a view from 80 to 110 gives Left
    // 2 + 1 = 3 and Right 2 + 2 + 1 = 5, one column past the one holding 110. Counting from the
    // changed Left would give 6.
    if (v.X2 < whole.X2) range.Right = first.Left + static_cast<int32_t>(std::trunc((v.X2 - whole.X1) / stepX)) + 1;
    if (v.Y2 < whole.Y2) range.Bottom = first.Top + static_cast<int32_t>(std::trunc((v.Y2 - whole.Y1) / stepY)) + 1;
    // A view far enough outside turns the range inside out. In the same grid, a view that starts
    // at 200 moves Left to 8 while Right stays 5, and nothing is drawn.
    if (range.Right < range.Left || range.Bottom < range.Top) return;
    ContoursAndComplex::TBorrowedContour grid;
    map.AppendGridLines(range, stepX, stepY, *grid);
    PaintParamsDrawWorldContour(params, *grid, MakePenInfo(0, 0, kMapPainterPenCopy, 0, 0), MapPaintersClearBrush());
}

} // namespace korvo
