// The raster map editor: binding to the active raster map, the tablet choice
// and flags, the edge zones, the edge drag and the raster actions.
#include "editing/RasterMapEditors.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "base/ZeSysUtils.h"
#include "baseui/Prompter.h"
#include "baseui/VirtualKeys.h"
#include "editing/PaintHints.h"
#include "editing/ProjectMapWindows.h"
#include "geometry/Complex.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"
#include "render/RasterFileProviders.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Zero means the cursors are not registered yet; InitRasterMapEditorsUnit tests this value before
// it registers them.
TCursor rasterCursorBase = 0;

// The map's projection in front of the window's for a scope.
class TRasterProjectionScope {
public:
    TRasterProjectionScope(TDeviceInfo& info, TRasterMap& map) : info_(info), projection_(&map.Projection()) {
        // DrawWorldContour can take a contour in the map's own coordinates only while this
        // projection is pushed. The scope keeps a plain pointer, so the map must outlive it.
        info_.PushProjection(projection_);
    }
    // Popping in the destructor restores the window's projections even when the drawing throws.
    ~TRasterProjectionScope() { info_.PopProjection(projection_); }
    TRasterProjectionScope(const TRasterProjectionScope&) = delete;
    TRasterProjectionScope& operator=(const TRasterProjectionScope&) = delete;

private:
    TDeviceInfo& info_;
    TProjection* projection_;
};

// Whether a paper point lies within kRasterEdgePaper inside the edge a-b (on
// the centre's side, along the edge's length); flag gets the edge's bit by
// the side on which the centre lies.
bool TestTabletEdge(const TDPoint& a, const TDPoint& b, const TDPoint& centre, const TDPoint& point,
                    uint8_t& flag) {
    // The longer component decides the kind of edge, so a slightly rotated tablet still has
    // vertical and horizontal edges. An edge from (0, 0) to (0.01, 0.2) is vertical; an exact 45
    // degree tie counts as horizontal.
    const bool vertical = std::abs(b.Y - a.Y) > std::abs(b.X - a.X);
    // The ends are ordered upward or rightward, whatever order the caller gave. The sign of local
    // Y then names the same side for every edge, which the flag choice below relies on.
    const bool aFirst = vertical ? a.Y <= b.Y : a.X <= b.X;
    const TDPoint& origin = aFirst ? a : b;
    const TDPoint& other = aFirst ? b : a;
    // Coinciding ends give no direction for the local frame, so such an edge matches nothing.
    if (origin == other) return false;
    Geomet::TCoordSys frame;
    frame.InitPoints(origin, other);
    const TDPoint local = frame.GlobalToLocal(point);
    const TDPoint inner = frame.GlobalToLocal(centre);
    if (local.X < 0 || local.X > double(frame.Length)) return false;
    // The product is positive only when the point and the centre lie on the same side of the edge.
    // With the centre at local Y 0.1, a point at 0.002 passes, while -0.002, 0 and 0.003 fail.
    if (std::abs(local.Y) >= kRasterEdgePaper || local.Y * inner.Y <= 0) return false;
    // A vertical edge runs upward (local +Y is to its left); a horizontal one rightward (+Y above).
    if (vertical)
        flag = inner.Y < 0 ? reLeft : reRight;
    else
        flag = inner.Y > 0 ? reBottom : reTop;
    return true;
}

} // namespace

TCursor RasterCursorBase() {
    return rasterCursorBase;
}

void InitRasterMapEditorsUnit() {
    // A second call keeps the first base, so cursor numbers already in use stay valid.
    if (rasterCursorBase != 0) return;
    // The order of the names must follow the edge zones 0 to 7, because MouseMove adds the zone to
    // the base: zone 6, right and top, takes REPER_RIGHT_TOP.
    rasterCursorBase = RegisterCursors({"REPER_LEFT", "REPER_RIGHT", "REPER_TOP", "REPER_BOTTOM", "REPER_LEFT_TOP",
                                        "REPER_LEFT_BOTTOM", "REPER_RIGHT_TOP", "REPER_RIGHT_BOTTOM"});
}

uint8_t ZoneEdgeBits(uint8_t zone) {
    static constexpr std::array<uint8_t, 9> bits{reLeft,           reRight,           reTop,
                                                 reBottom,         reLeft | reTop,    reLeft | reBottom,
                                                 reRight | reTop,  reRight | reBottom, 0};
    // Zone 8 and any larger value give 0, which MouseDown takes as "no edge was hit".
    return zone < bits.size() ? bits[zone] : 0;
}

TRect MoveImageEdges(const TRect& rect, uint8_t edges, const TPoint& pixel, int32_t height, uint8_t orientation) {
    TRect r = rect;
    // Pixel rows count from the top and rectangle rows from the bottom. For a height of 1000 and
    // pixel (40, 30) the row is 970, so with orientation 0 the edges left and top (5) set Left to
    // 40 and Top to 970.
    const int32_t row = height - pixel.Y;
    if (orientation == 0) {
        if (edges & reLeft) r.Left = pixel.X;
        if (edges & reRight) r.Right = pixel.X;
        if (edges & reBottom) r.Bottom = row;
        if (edges & reTop) r.Top = row;
    } else {
        // In this orientation the tablet's sides fall on other sides of the image: left and right
        // move rows, bottom and top move columns. The same pixel (40, 30) with edges 5 sets Bottom
        // to 970 and Right to 40. The result may be inverted; AlignRaster checks that.
        if (edges & reLeft) r.Bottom = row;
        if (edges & reRight) r.Top = row;
        if (edges & reBottom) r.Left = pixel.X;
        if (edges & reTop) r.Right = pixel.X;
    }
    return r;
}

// ---- The editor

TRasterMapEditor::TRasterMapEditor()
    : projectViewClient_(
          [this](TProjectView*, TProjectViewOperation operation, bool param, const std::string& id) {
              ProjectViewNotify(operation, param, id);
          },
          true) {
    // The tablet starts as undefined, the state that IsPointDefined reports as no choice.
    ClearPoint(currentTablet_);
}

TRasterMapEditor::~TRasterMapEditor() {
    // A lock still held at this point is given back without touching the window, unlike EndDrag,
    // which also erases the frame.
    if (dragRaster_) dragRaster_->Unlock();
    // The client's callback captures this, so it must be detached before the editor goes away.
    projectViewClient_.DetachAll();
}

void TRasterMapEditor::ReleaseLinks() {
    // EndDrag needs the window to erase the frame, so it comes before the base class releases the
    // links.
    if (dragEdges_ != 0) EndDrag();
    TEditor::ReleaseLinks();
}

void TRasterMapEditor::SetProjectView(TProjectView* view) {
    projectViewClient_.DetachAll();
    // The old map is unbound while projectView_ still points to the old view, since UpdateFlags
    // may read its Prefs.
    SetMapView(nullptr);
    projectView_ = view;
    if (!view) return;
    view->NotifyList().AddClient(&projectViewClient_);
    // A map activated before the subscription sends no further notification, so the active one is
    // looked up here. A map that is not a raster map leaves the editor unbound.
    TMapView* const active = view->ActiveMapView();
    if (active && dynamic_cast<TRasterMap*>(&active->Map())) SetMapView(active);
}

void TRasterMapEditor::SetMapWindowMode(TMapWindowMode mode) {
    if (mode == mapWindowMode_) return;
    mapWindowMode_ = mode;
    UpdateContextMenu();
}

TGisDatabase& TRasterMapEditor::GetDatabase() const {
    CheckInternal(projectView_ != nullptr, "TRasterMapEditor.GetDatabase", "не задан FProjectView");
    CheckInternal(projectView_->Database() != nullptr, "TRasterMapEditor.GetDatabase",
                  "не задан FProjectView.Database");
    return *projectView_->Database();
}

void TRasterMapEditor::ProjectViewNotify(TProjectViewOperation operation, bool param, const std::string& id) {
    if (operation == pvoWillClose) {
        // mapView_ is a plain pointer into the view, so it is dropped before the view closes.
        SetMapView(nullptr);
    } else if (operation == pvoActivateMap) {
        // With param false no view is looked up and the editor is unbound. Activating a map of
        // another kind ends the same way.
        TMapView* const view = param && projectView_ ? projectView_->FindMapView(id) : nullptr;
        SetMapView(view && dynamic_cast<TRasterMap*>(&view->Map()) ? view : nullptr);
    }
}

void TRasterMapEditor::SetMapView(TMapView* view) {
    if (view == mapView_) return;
    TPoint none;
    ClearPoint(none);
    // The choice is cleared while the old map is still bound, because a tablet number has a
    // meaning only in its own map's grid.
    SetCurrentTablet(none);
    rasterMap_ = nullptr;
    mapView_ = view;
    if (view) rasterMap_ = ComPtr<TRasterMap>(dynamic_cast<TRasterMap*>(&view->Map()));
    // SetCurrentTablet returns early when no tablet was chosen, and otherwise computes the flags
    // for the old map, so they are computed again for the new one.
    UpdateFlags();
}

bool TRasterMapEditor::HasRasterMap() const {
    // A hidden map view makes the editor ignore clicks and actions and paint no tablet frame,
    // although the map stays bound.
    return mapView_ && rasterMap_ && mapView_->Visible();
}

void TRasterMapEditor::SetCurrentTablet(const TPoint& tablet) {
    if (PointsEqual(tablet, currentTablet_)) return;
    currentTablet_ = tablet;
    // The whole window is repainted, which covers both the old tablet's frame and the new one's.
    if (TEditWindow* const window = Window()) window->Invalidate();
    UpdateFlags();
}

TRaster* TRasterMapEditor::CurrentRaster() const {
    // The pointer is borrowed; a caller that may cause the raster to be removed takes its own
    // reference, as UnlinkRaster does. Null means no map, no chosen tablet or an empty cell.
    return rasterMap_ && IsPointDefined(currentTablet_) ? rasterMap_->FindRasterAt(currentTablet_) : nullptr;
}

TDRect TRasterMapEditor::CurrentTabletRect() const {
    // rasterMap_ is not tested here, so callers must make sure that a raster map is bound.
    return rasterMap_->GetTabletRect(currentTablet_);
}

void TRasterMapEditor::UpdateFlags() {
    uint8_t flags = 0;
    if (rasterMap_) {
        const bool defined = IsPointDefined(currentTablet_);
        if (defined) flags |= rfTablet;
        // CurrentRaster is null without a chosen tablet, so the raster bits never appear without
        // rfTablet. An aligned but hidden raster gives 1 + 2 + 4 = 7, a shown one 15.
        if (const TRaster* raster = CurrentRaster()) {
            flags |= rfRaster;
            if (raster->IsRepered()) flags |= rfImageRect;
            if (projectView_ && raster->IsVisible(projectView_->Prefs())) flags |= rfShown;
        }
    }
    SetFlags(flags);
}

void TRasterMapEditor::SetFlags(uint8_t flags) {
    // The handler hears only of real changes, so UpdateFlags can be called freely after any
    // action.
    if (flags == flags_) return;
    flags_ = flags;
    if (onFlagsChange_) onFlagsChange_(this);
}

bool TRasterMapEditor::IsMapVisible() const {
    if (!mapView_ || !Window()) return false;
    TPaintParams params;
    InitEditWindowPaintParams(*Window(), params);
    return mapView_->IsVisibleInPaint(params);
}

// ---- Edge zones

uint8_t TRasterMapEditor::EdgeZoneAt(const TPoint& devicePoint, const TDRect& tabletRect) const {
    const TDeviceInfo& info = GetDeviceInfo();
    const TMatrixProjection& projection = rasterMap_->Projection();
    const TDPoint p = projection.Inverse(info.DeviceToWorld(devicePoint));
    // The pixel tolerance is turned into a world length and then, by the map's scale, into the map
    // units of tabletRect, so it stays the same on screen at any zoom.
    const double t =
        info.DeviceToWorldLength(kRasterEdgePixels, info.Projection().GetScale()) * projection.GetScale();
    TDRect r = tabletRect;
    r.Normalize();
    if (p.X < r.X1 || p.X > r.X2 || p.Y < r.Y1 || p.Y > r.Y2) return kNoScrollZone;
    // Map Y grows upward, so the top edge is Y2. For a tablet of 0 to 100 both ways and t = 5, the
    // point (3, 98) is near left and top. The bounds test above lets a point exactly on the border
    // count as inside.
    return EdgeFlagsZone(p.X < r.X1 + t, p.X > r.X2 - t, p.Y > r.Y2 - t, p.Y < r.Y1 + t);
}

uint8_t TRasterMapEditor::EdgeZoneOnPaper(const TPoint& devicePoint, const TDRect& tabletRect) const {
    const TDeviceInfo& info = GetDeviceInfo();
    const TMatrixProjection& projection = rasterMap_->Projection();
    // Each corner is projected separately, because on paper the tablet may be rotated and its
    // edges need not follow the axes. MouseMove picks the cursor with this test, while MouseDown
    // uses EdgeZoneAt.
    const auto toPaper = [&](const TDPoint& p) { return info.Projection().Forward(projection.Forward(p)); };
    const TDPoint lb = toPaper({tabletRect.X1, tabletRect.Y1}), lt = toPaper({tabletRect.X1, tabletRect.Y2});
    const TDPoint rb = toPaper({tabletRect.X2, tabletRect.Y1}), rt = toPaper({tabletRect.X2, tabletRect.Y2});
    const TDPoint centre = toPaper(tabletRect.Center());
    const TDPoint point = info.DeviceToPaper(devicePoint);
    uint8_t near = 0;
    const std::array<std::pair<TDPoint, TDPoint>, 4> edges{{{lb, lt}, {rb, rt}, {lt, rt}, {lb, rb}}};
    for (const auto& [a, b] : edges) {
        uint8_t flag = 0;
        // Near a corner two edges match and their bits add up: left 1 and top 4 give 5.
        if (TestTabletEdge(a, b, centre, point, flag)) near |= flag;
    }
    return EdgeFlagsZone(near & reLeft, near & reRight, near & reTop, near & reBottom);
}

// ---- Mouse and keys

void TRasterMapEditor::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditor::MouseDown(button, shift, point);
    if (button != mbLeft || !HasRasterMap()) return;
    const TPoint tablet = rasterMap_->GetTabletAtPoint(GetDeviceInfo(), point);
    // A click on another tablet only chooses it, so an edge drag needs a further click on the
    // tablet that is already current. In mmView the choice does not move.
    if (!PointsEqual(tablet, currentTablet_)) {
        if (mapWindowMode_ != mmView) SetCurrentTablet(tablet);
        return;
    }
    if (!IsPointDefined(currentTablet_) || !IsMapVisible()) return;
    TRaster* const raster = CurrentRaster();
    const uint8_t edges = raster ? ZoneEdgeBits(EdgeZoneAt(point, CurrentTabletRect())) : 0;
    if (edges != 0 && mapWindowMode_ == mmEdit) {
        CheckMapRight(RasterAlignRight, RasterNoAlignRightFormat);
        // The right is checked and the lock taken before any drag field is set, so an exception
        // from either leaves no half-started drag.
        raster->Lock();
        dragRaster_ = ComPtr<TRaster>(raster);
        dragEdges_ = edges;
        dragPoint_ = point;
        // This is the first XOR drawing; each later erase repeats it with the same dragPoint_.
        DrawDragFrame();
        SetActive(true);
    } else {
        // A click on the current tablet that starts no drag removes the choice.
        TPoint none;
        ClearPoint(none);
        SetCurrentTablet(none);
    }
}

void TRasterMapEditor::MouseMove(TShiftState shift, const TPoint& point) {
    TEditor::MouseMove(shift, point);
    if (!HasRasterMap()) return;
    if (dragEdges_ != 0) {
        // The first call erases the frame at the old point and the second draws it at the new one,
        // so dragPoint_ must change only between them.
        DrawDragFrame();
        dragPoint_ = point;
        DrawDragFrame();
        SetHandled();
        return;
    }
    uint8_t zone = kNoScrollZone;
    if (CurrentRaster() && IsMapVisible()) zone = EdgeZoneOnPaper(point, CurrentTabletRect());
    GetValidOwner().SetCursor(zone == kNoScrollZone || mapWindowMode_ != mmEdit ? crDefault
                                                                                 : TCursor(RasterCursorBase() + zone));
    SetHandled();
}

void TRasterMapEditor::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditor::MouseUp(button, shift, point);
    if (dragEdges_ == 0) return;
    // The edges, the raster and the tablet are copied first, because the fields are cleared before
    // the alignment runs. DrawDragFrame must precede the clearing: with dragEdges_ at 0 it draws
    // nothing and the frame would stay on screen.
    const uint8_t edges = dragEdges_;
    const ComPtr<TRaster> raster = dragRaster_;
    const TDRect tablet = CurrentTabletRect();
    DrawDragFrame();
    SetActive(false);
    dragEdges_ = 0;
    dragRaster_ = nullptr;
    // The lock goes and the area is announced however the alignment ends.
    try {
        AlignRaster(*raster, edges, tablet, point);
    } catch (...) {
        raster->Unlock();
        InvalidateTablet(tablet);
        throw;
    }
    raster->Unlock();
    InvalidateTablet(tablet);
    UpdateFlags();
}

void TRasterMapEditor::AlignRaster(TRaster& raster, uint8_t edges, const TDRect& tablet, const TPoint& point) {
    const TDPoint mapPoint = rasterMap_->Projection().Inverse(GetDeviceInfo().DeviceToWorld(point));
    TKorvoRasterFileProvider* const files = raster.GetRasterFileProvider();
    const std::unique_ptr<TLargeRaster> image = files ? files->OpenLargeRaster(raster.FileName) : nullptr;
    // Without a provider or an image the raster keeps its rectangle and no message appears.
    if (!image) return;
    const uint8_t orientation = rasterMap_->OriginalRasterSystem ? 1 : 0;
    // The present rectangle is the starting point; only the dragged sides are replaced below.
    const TRect current = RasterPixelRect(raster, *image);
    // The image is tied to the tablet by its present alignment, so WorldToPixel finds the pixel
    // the user saw under the release point. That is why mapPoint is in map coordinates.
    GeoreferenceRaster(*image, *rasterMap_, raster, tablet);
    TPoint pixel;
    image->WorldToPixel(mapPoint, pixel);
    const TRect moved = MoveImageEdges(current, edges, pixel, image->GetHeight(), orientation);
    // Rows count from the bottom, so a valid rectangle has Bottom below Top. Dragging the left
    // side to 900 when Right is 800 fails the test, and the raster is neither changed nor saved.
    if (moved.Bottom < moved.Top && moved.Left < moved.Right) {
        raster.Reper = moved;
        raster.Save();
    } else {
        ShowMessageBox(RasterAlignErrorText, "", MB_OK | MB_ICONERROR);
    }
}

void TRasterMapEditor::KeyDown(uint16_t key, TShiftState shift) {
    if (key == VK_ESCAPE && dragEdges_ != 0) {
        // Escape drops the drag without calling AlignRaster, so the stored rectangle stays as it
        // was.
        EndDrag();
        SetHandled();
        return;
    }
    TEditor::KeyDown(key, shift);
}

void TRasterMapEditor::EndDrag() {
    if (Window()) {
        DrawDragFrame();
        SetActive(false);
    }
    dragEdges_ = 0;
    // The reference leaves the field before Unlock, so the field no longer holds the raster if
    // Unlock throws. Without a window the drawing is skipped, but the lock is still released.
    const ComPtr<TRaster> raster = std::move(dragRaster_);
    if (raster) raster->Unlock();
}

// ---- Painting

void TRasterMapEditor::Paint(TCanvas& canvas) {
    TEditor::Paint(canvas);
    if (!HasRasterMap() || !IsPointDefined(currentTablet_)) return;
    TDeviceInfo& info = GetDeviceInfo();
    const ContoursAndComplex::TBorrowedContour frame;
    frame->AddRect(CurrentTabletRect(), true);
    // The tablet rectangle is in map coordinates, so the map's projection must be in force for the
    // drawing.
    const TRasterProjectionScope scope(info, *rasterMap_);
    info.DrawWorldContour(canvas, *frame, MakePenInfo(kPenStyleSolid, kTabletFrameColor, kPenModeCopy, 1, 0),
                          MakeBrushInfo(kBrushStyleSolid, kTabletFrameColor, kTabletFrameColor, 3),
                          info.Projection().GetScale());
}

void TRasterMapEditor::DrawOverlay(TCanvas& canvas) {
    TEditor::DrawOverlay(canvas);
    // A repaint can wipe the XOR frame; drawing it again keeps the screen in step with what the
    // next DrawDragFrame erases.
    DrawDragFrameOn(canvas);
}

void TRasterMapEditor::DrawDragFrame() {
    if (dragEdges_ == 0 || !rasterMap_ || !Window()) return;
    TWindowCanvas canvas = GetWindowDC();
    DrawDragFrameOn(*canvas);
}

void TRasterMapEditor::DrawDragFrameOn(TCanvas& canvas) {
    if (dragEdges_ == 0 || !rasterMap_ || !Window()) return;
    TDeviceInfo& info = GetDeviceInfo();
    TDRect r = CurrentTabletRect();
    // The pointer is converted before the map's projection is pushed, as in AlignRaster. The frame
    // depends on dragPoint_ and the view, so a repeated call with both unchanged cancels the
    // first.
    const TDPoint p = rasterMap_->Projection().Inverse(info.DeviceToWorld(dragPoint_));
    // Only the dragged sides follow the pointer. For a tablet of 0 to 100, edges 9 (left and
    // bottom) and the pointer at (10, 5), X1 becomes 10 and Y1 becomes 5.
    if (dragEdges_ & reLeft) r.X1 = p.X;
    if (dragEdges_ & reRight) r.X2 = p.X;
    if (dragEdges_ & reTop) r.Y2 = p.Y;
    if (dragEdges_ & reBottom) r.Y1 = p.Y;
    const ContoursAndComplex::TBorrowedContour frame;
    frame->AddRect(r, true);
    const TRasterProjectionScope scope(info, *rasterMap_);
    info.DrawWorldContour(canvas, *frame,
                          MakePenInfo(kPenStyleSolid, TColor(ColorToRGB(GetValidOwner().Color())), kPenModeXor, 0, 0),
                          ClearBrushInfo(), info.Projection().GetScale());
}

// ---- Actions

void TRasterMapEditor::CheckMapRight(uint32_t right, const char* format) const {
    // Callers test HasRasterMap first, since the map is used unchecked. The exception ends the
    // action before anything is changed.
    if (!rasterMap_->GetAccessControl().HasRights(right)) throw Exception(Format(format, {rasterMap_->Name}));
}

void TRasterMapEditor::SetRasterFile(TRaster& raster, const std::string& fileName) const {
    const std::unique_ptr<TRasterFile> file = GetDatabase().RasterFileProvider().OpenRasterFile(fileName);
    raster.FileName = fileName;
    // The rectangle covers the whole image with rows from the bottom: a file 800 wide and 600 high
    // gives left 0, top 600, right 800, bottom 0. Only the object changes here; the caller stores
    // it with Save or Append.
    raster.Reper = TRect{0, file->GetHeight(), file->GetWidth(), 0};
    raster.ReperSet = 1;
}

void TRasterMapEditor::FinishAction() {
    InvalidateTablet(CurrentTabletRect());
    UpdateFlags();
}

void TRasterMapEditor::LinkRaster() {
    if (!HasRasterMap() || !IsPointDefined(currentTablet_)) return;
    CheckMapRight(RasterLinkRight, RasterNoLinkRightFormat);
    TRaster* const existing = CurrentRaster();
    std::string fileName = existing ? existing->FileName : std::string();
    // Cancelling the choice of a file returns before any change, so nothing is stored or
    // announced.
    if (!GetDatabase().RasterFileProvider().SelectFile(fileName)) return;
    if (existing) {
        // A raster already in the cell keeps its identity and place; it gets the new file, and its
        // old alignment is lost.
        SetRasterFile(*existing, fileName);
        existing->Save();
    } else {
        TGisDatabase& db = GetDatabase();
        const ComPtr<TRaster> raster(new TRaster(&rasterMap_->GetProvider(sokRasters), db.DbClient().GenerateID()));
        // The map and the cell numbers place the raster in the grid, so they are set before Append
        // stores it. If the file cannot be opened, Append is not reached.
        raster->MapID = rasterMap_->ID();
        raster->NumX = currentTablet_.X;
        raster->NumY = currentTablet_.Y;
        SetRasterFile(*raster, fileName);
        raster->Append();
    }
    FinishAction();
}

void TRasterMapEditor::UnlinkRaster() {
    if (!HasRasterMap() || !IsPointDefined(currentTablet_)) return;
    CheckMapRight(RasterLinkRight, RasterNoUnlinkRightFormat);
    if (TRaster* const raster = CurrentRaster()) {
        // The extra reference keeps the object alive until Delete returns, even if the map lets go
        // of it meanwhile.
        const ComPtr<TRaster> pinned(raster);
        raster->Delete();
    }
    FinishAction();
}

void TRasterMapEditor::UnreperRaster() {
    if (!HasRasterMap() || !IsPointDefined(currentTablet_)) return;
    CheckMapRight(RasterAlignRight, RasterNoAlignRightFormat);
    if (TRaster* const raster = CurrentRaster()) {
        // The same file is opened again only for its size. The argument refers to the very field
        // being assigned, which std::string allows.
        SetRasterFile(*raster, raster->FileName);
        raster->Save();
    }
    FinishAction();
}

void TRasterMapEditor::ShowHideRaster() {
    if (!HasRasterMap() || !IsPointDefined(currentTablet_) || !projectView_) return;
    // The raster's visibility is switched through the project view's Prefs, with no right check
    // and no Save of the raster.
    if (TRaster* const raster = CurrentRaster())
        raster->SetVisible(projectView_->Prefs(), !raster->IsVisible(projectView_->Prefs()));
    FinishAction();
}

void TRasterMapEditor::InvalidateTablet(const TDRect& mapRect) {
    if (!mapView_ || !rasterMap_) return;
    // The announcement carries world coordinates, so the map rectangle is projected first.
    const TDRect world = rasterMap_->Projection().ForwardRect(mapRect);
    GetDatabase().DbClient().PublishMapImageChange(0, rasterMap_->ID(), world);
}

} // namespace korvo
