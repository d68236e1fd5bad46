// The raster map editor: the map window's editor of the active raster map.
// A click picks a tablet (a cell of the map's grid); the main form's raster
// actions link an image file to it, remove the link, reset the image
// rectangle to the whole image or show and hide the raster; in the edit mode
// the user aligns the image by dragging a tablet edge onto it: the image
// pixel under the release point becomes the tablet's edge. Every change is
// stored on the data server and announced to every client as a changed map
// image of the tablet's area.
//
// Invariants: RasterMap is the map of MapView (a reference is held) or nil;
// DragEdges is not empty only while the editor is active, and then the
// dragged raster is locked on the server (the lock is released when the drag
// ends, however it ends). Main thread only.
//
// InitRasterMapEditorsUnit is the unit's start-up: the eight "REPER_" cursors.
#pragma once

#include <cstdint>
#include <functional>

#include "base/GisTypes.h"
#include "editing/ZeEditors.h"
#include "geometry/Geomet.h"
#include "model/ProjectViews.h"
#include "platform/ComBase.h"

namespace korvo {

class TGisDatabase;
class TMapView;
class TRaster;
class TRasterMap;

// Rights on a raster map.
constexpr uint32_t RasterLinkRight = 32;
constexpr uint32_t RasterAlignRight = 64;

inline constexpr const char* RasterNoAlignRightFormat = "У Вас нет прав на выравнивание растров в карте '%s'";
inline constexpr const char* RasterNoLinkRightFormat = "У Вас нет прав на привязку растров в карте '%s'";
inline constexpr const char* RasterNoUnlinkRightFormat = "У Вас нет прав на удаление привязки растров в карте '%s'";
inline constexpr const char* RasterAlignErrorText = "Ошибка выравнивания растра.";

// Flags bits.
constexpr uint8_t rfTablet = 0x01, rfRaster = 0x02, rfImageRect = 0x04, rfShown = 0x08;
// Edge bits.
constexpr uint8_t reLeft = 1, reRight = 2, reTop = 4, reBottom = 8;
// The device tolerance of EdgeZoneAt, pixels; the paper one of EdgeZoneOnPaper, metres.
constexpr int32_t kRasterEdgePixels = 8;
constexpr double kRasterEdgePaper = 0.003;
// The tablet frame's colour.
constexpr TColor kTabletFrameColor = 0xEBCE87;

// The number of the first "REPER_" cursor (0 before the start-up); offsets
// 0 to 7 are the edge zones 0 to 7.
TCursor RasterCursorBase();
void InitRasterMapEditorsUnit();

// The edge bits of an edge zone (0 left .. 7 right-bottom, 8 none): 1, 2, 4,
// 8, 5, 9, 6, 10 and 0.
uint8_t ZoneEdgeBits(uint8_t zone);
// The image rectangle (left, top, right, bottom; rows counted from the
// bottom) after the dragged edges moved to pixel (rows from the top) of an
// image of height rows, by the map's orientation.
TRect MoveImageEdges(const TRect& rect, uint8_t edges, const TPoint& pixel, int32_t height, uint8_t orientation);

class TRasterMapEditor : public TEditor {
public:
    TRasterMapEditor();

    TMapView* MapView() const noexcept { return mapView_; }
    TRasterMap* RasterMap() const noexcept { return rasterMap_.Get(); }
    const TPoint& DragPoint() const noexcept { return dragPoint_; }
    uint8_t DragEdges() const noexcept { return dragEdges_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    const TPoint& CurrentTablet() const noexcept { return currentTablet_; }
    uint8_t Flags() const noexcept { return flags_; }
    TMapWindowMode MapWindowMode() const noexcept { return mapWindowMode_; }
    void SetOnFlagsChange(std::function<void(TObject* sender)> handler) { onFlagsChange_ = std::move(handler); }

    // Re-subscribes to the view and binds its active raster map.
    void SetProjectView(TProjectView* view);
    // On a change: stored, and the context menu is rebuilt.
    void SetMapWindowMode(TMapWindowMode mode);
    // The project view's database; EInternal without one.
    TGisDatabase& GetDatabase() const;
    void SetMapView(TMapView* view);
    bool HasRasterMap() const;
    void SetCurrentTablet(const TPoint& tablet);
    void UpdateFlags();
    bool IsMapVisible() const;

    // The edge zone of a device point in the tablet (map coordinates), 8 px
    // of tolerance; 8 outside it.
    uint8_t EdgeZoneAt(const TPoint& devicePoint, const Geomet::TDRect& tabletRect) const;
    // The edge zone of a device point within 3 mm on paper inside the tablet's edges.
    uint8_t EdgeZoneOnPaper(const TPoint& devicePoint, const Geomet::TDRect& tabletRect) const;

    // The main form's raster actions; each does nothing without a raster map.
    void LinkRaster();
    void UnlinkRaster();
    void UnreperRaster();
    void ShowHideRaster();
    // Publishes the world rectangle of the map rectangle as a map image change of kind 0.
    void InvalidateTablet(const Geomet::TDRect& mapRect);

    void ReleaseLinks() override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void Paint(TCanvas& canvas) override;
    // The drag frame, XOR, while an edge is dragged.
    void DrawOverlay(TCanvas& canvas) override;

protected:
    ~TRasterMapEditor() override;

private:
    void ProjectViewNotify(TProjectViewOperation operation, bool param, const std::string& id);
    void SetFlags(uint8_t flags);
    TRaster* CurrentRaster() const;
    Geomet::TDRect CurrentTabletRect() const;
    // The right on the map or the message of format with its name.
    void CheckMapRight(uint32_t right, const char* format) const;
    // The file, the image rectangle of the whole file and flag byte 1; the
    // provider's errors pass on before anything changes.
    void SetRasterFile(TRaster& raster, const std::string& fileName) const;
    // The release point's pixel becomes the dragged edges; nothing when the image cannot be opened.
    void AlignRaster(TRaster& raster, uint8_t edges, const Geomet::TDRect& tablet, const TPoint& point);
    // The XOR frame straight on the window, and on a canvas.
    void DrawDragFrame();
    void DrawDragFrameOn(TCanvas& canvas);
    // Ends a drag: the frame goes, the editor stops being active, the raster is unlocked.
    void EndDrag();
    void FinishAction();

    TMapView* mapView_ = nullptr;
    ComPtr<TRasterMap> rasterMap_;
    TPoint dragPoint_{};
    uint8_t dragEdges_ = 0;
    ComPtr<TRaster> dragRaster_;
    TProjectView* projectView_ = nullptr;
    TProjectViewNotifyClient projectViewClient_;
    TPoint currentTablet_{};
    uint8_t flags_ = 0;
    TMapWindowMode mapWindowMode_ = mmEdit;
    std::function<void(TObject*)> onFlagsChange_;
};

} // namespace korvo
