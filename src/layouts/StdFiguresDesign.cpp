// The designer side of the standard figures: grab handles, drags and their
// outlines, selection marks, creation tools of the kinds and the context
// menu of the standard figure editor.
#include <QImage>

#include <algorithm>
#include <array>
#include <mutex>

#include "baseui/ImageLists.h"
#include "baseui/MenuUtils.h"
#include "figures/ObjProps.h"
#include "figures/StdFigures.h"
#include "layouts/FigureCreators.h"

// The resources are compiled into a static library: their initialiser must be
// called by name, or the linker leaves them out.
static void InitLayoutsResourcesOnce() {
    // Q_INIT_RESOURCE declares the initialiser function it calls, so it has to expand outside any
    // namespace. Inside korvo it would name a function that doesn't exist, and the link would
    // fail.
    Q_INIT_RESOURCE(LayoutsResources);
}

namespace korvo {

// May be called before every resource load: the first call registers the resources, later calls do
// nothing, and a concurrent caller waits until the first has finished.
void InitLayoutsResources() {
    static std::once_flag ready;
    std::call_once(ready, InitLayoutsResourcesOnce);
}

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The flags name the sides of rect_ that take the mouse coordinate; the others stay put. The
// cursors fit a world Y axis that points up: point 0 moves X1 and Y1 and shows the NE-SW arrow, as
// a lower left corner does. The table order must match the numbering of DeviceRectGrabPoint.
struct TStdRectHandle {
    TCursor Cursor;
    bool X1, Y1, X2, Y2;
};
// By grab point 0 .. 7 (handle code - 1): cursor and edges that follow the mouse.
constexpr std::array<TStdRectHandle, 8> kStdRectHandles{{
    {crSizeNESW, true, true, false, false},
    {crSizeNS, false, true, false, false},
    {crSizeNWSE, false, true, true, false},
    {crSizeWE, false, false, true, false},
    {crSizeNESW, false, false, true, true},
    {crSizeNS, false, false, false, true},
    {crSizeNWSE, true, false, false, true},
    {crSizeWE, true, false, false, false},
}};

// The kind of a polygon drag sits in the low 16 bits of the handle code and the vertex or segment
// index in the high 16. Inserting on segment 3 gives 3 * 65536 + 2 = 196610.
constexpr int32_t kPolygonMoveVertex = 0, kPolygonMoveSegment = 1, kPolygonInsertVertex = 2,
                  kPolygonDeleteVertex = 3;

// Fewer than two points draw nothing.
void StdFigureDeviceLine(TCanvas& canvas, const TDeviceInfo& info, std::initializer_list<TDPoint> points) {
    std::vector<TPoint> device;
    for (const TDPoint& p : points) device.push_back(info.WorldToDevice(p));
    if (device.size() >= 2) canvas.Polyline(device);
}

} // namespace

// ---- Rectangle base -------------------------------------------------------------------

void TNoAttrsRectFigure::GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                                       uint16_t) {
    // Reset first, so a miss leaves no handle and no cursor from an earlier call.
    dragInfo = TDragInfo();
    const TRect r = info.WorldRectToDeviceRect(rect_);
    for (int i = 0; i < 8; ++i)
        if (PointOnGrabHandle(DeviceRectGrabPoint(r, i), devicePoint)) {
            // Codes are one above the table index, which keeps 0 free for "no handle". When the
            // handles of a small rectangle overlap, the lowest number wins.
            dragInfo.Handle = i + 1;
            dragInfo.Cursor = kStdRectHandles[size_t(i)].Cursor;
            return;
        }
}

// Works out the new rectangle without touching rect_, so the outline and the final drop share one
// calculation. The result may be reversed (X1 > X2) when an edge is pulled past its opposite. Code
// 2 picks entry 1 and so moves Y1 only; a code outside 1 to 8 returns rect_ unchanged.
TDRect TNoAttrsRectFigure::DraggedRect(const TDrager& drager) const {
    TDRect r = rect_;
    const int32_t code = drager.HandleCode();
    if (code < 1 || code > 8) return r;
    const TStdRectHandle& h = kStdRectHandles[size_t(code - 1)];
    const TDPoint p = drager.CurrentPoint();
    if (h.X1) r.X1 = p.X;
    if (h.Y1) r.Y1 = p.Y;
    if (h.X2) r.X2 = p.X;
    if (h.Y2) r.Y2 = p.Y;
    return r;
}

void TNoAttrsRectFigure::ApplyDrag(TDrager& drager) {
    TDRect r = DraggedRect(drager);
    // An edge dragged past the opposite one leaves the corners swapped, so they are put in order
    // before being stored; the handle table relies on which side is X1 and which X2.
    r.Normalize();
    rect_ = r;
    Changed();
}

void TNoAttrsRectFigure::DrawSelection(const TDeviceInfo& info, TCanvas& canvas) {
    DrawSelectionFrame(canvas, info.WorldRectToDeviceRect(rect_), 0);
}

// The figure paints itself through a transform from rect_ to the dragged rectangle, so each kind
// gets its own outline without a separate drawing routine. rect_ stays as it was until ApplyDrag.
void TNoAttrsRectFigure::DrawDragOutline(TDrager& drager, TCanvas& canvas) {
    SetXorPen(canvas);
    TDeviceInfo& info = drager.GetDeviceInfo();
    TRectToRect transform(rect_, DraggedRect(drager), info);
    TPaintOptions options;
    options.MaskMode = kFigureModeXorOutline;
    // Only the address is kept here, so transform must live until Paint returns.
    options.Transform = &transform;
    TPaintParams params;
    InitPaintParams(&canvas, info, options, params);
    Paint(params);
}

// ---- Line -----------------------------------------------------------------------------

void TLineFigure::GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                                uint16_t) {
    dragInfo = TDragInfo();
    // When both ends lie under the mouse, the first end wins.
    if (PointOnGrabHandle(info.WorldToDevice(p1_), devicePoint)) dragInfo.Handle = 1;
    else if (PointOnGrabHandle(info.WorldToDevice(p2_), devicePoint)) dragInfo.Handle = 2;
    if (dragInfo.Handle != 0) dragInfo.Cursor = CR_VERTEX;
}

void TLineFigure::ApplyDrag(TDrager& drager) {
    switch (drager.HandleCode()) {
    case 1: p1_ = drager.CurrentPoint(); break;
    case 2: p2_ = drager.CurrentPoint(); break;
    // An unknown handle leaves before Changed, so nothing is reported as modified.
    default: return;
    }
    Changed();
}

void TLineFigure::DrawSelection(const TDeviceInfo& info, TCanvas& canvas) {
    DrawGrabHandle(canvas, info.WorldToDevice(p1_), 0);
    DrawGrabHandle(canvas, info.WorldToDevice(p2_), 0);
}

void TLineFigure::DrawDragOutline(TDrager& drager, TCanvas& canvas) {
    SetXorPen(canvas);
    const TDeviceInfo& info = drager.GetDeviceInfo();
    // The line runs from the end that stays to the mouse; any other code draws nothing.
    if (drager.HandleCode() == 1) StdFigureDeviceLine(canvas, info, {p2_, drager.CurrentPoint()});
    else if (drager.HandleCode() == 2) StdFigureDeviceLine(canvas, info, {p1_, drager.CurrentPoint()});
}

// ---- Polygon --------------------------------------------------------------------------

void TPolygonFigure::GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                                   uint16_t shift) {
    dragInfo = TDragInfo();
    const double scale = info.Projection().GetScale();
    constexpr uint8_t kEdges = kHitPointsVertices | kHitPointsSegments;
    int32_t index = -1;
    uint8_t found;
    // A closed polygon with a clear brush is tested on an open copy, so the closed flag of points_
    // itself is never switched.
    if (!points_.Closed() || brush_.Style != kBrushStyleClear) {
        found = info.HitTestPoints(points_, kEdges, false, devicePoint, &index, scale);
    } else {
        Geomet::TDPointList open;
        open.Assign(points_);
        open.SetClosed(false);
        found = info.HitTestPoints(open, kEdges, false, devicePoint, &index, scale);
    }
    // The index has to fit the 16 bits it gets in the handle code. Any hit other than a vertex or
    // a segment leaves dragInfo at its defaults.
    if ((found != kHitPointsOnVertex && found != kHitPointsOnSegment) || index < 0 || index > 0xFFFF) return;
    const bool ctrl = (shift & ssCtrl) != 0;
    int32_t kind;
    // Deleting needs more than three vertices, so at least three remain. On a triangle, Ctrl over
    // a vertex falls through to the plain vertex move.
    if (found == kHitPointsOnVertex && ctrl && points_.GetCount() > 3) {
        kind = kPolygonDeleteVertex;
        dragInfo.Cursor = CR_CROSS_MINUS;
        dragInfo.Immediate = 1;
    } else if (found == kHitPointsOnVertex) {
        kind = kPolygonMoveVertex;
        dragInfo.Cursor = crCross;
    } else if (ctrl) {
        kind = kPolygonInsertVertex;
        dragInfo.Cursor = CR_CROSS_PLUS;
    } else {
        kind = kPolygonMoveSegment;
        dragInfo.Cursor = crUpArrow;
    }
    dragInfo.Handle = (index << 16) + kind;
}

void TPolygonFigure::ApplyDrag(TDrager& drager) {
    const int32_t kind = drager.HandleCode() & 0xFFFF;
    // Cast to unsigned before the shift: an index of 32768 or more sets the sign bit of the code,
    // and a signed shift would bring it back negative.
    const int32_t index = int32_t(uint32_t(drager.HandleCode()) >> 16);
    if (index >= points_.GetCount()) return;
    const int32_t next = points_.NextIndex(index);
    const TDPoint offset = drager.Offset();
    switch (kind) {
    case kPolygonMoveVertex: points_.SetPoint(index, drager.CurrentPoint()); break;
    case kPolygonMoveSegment:
        points_.SetPoint(index, points_.GetPoint(index).OffsetPoint(offset.X, offset.Y));
        // next is negative past the end of an open line, and equals index when there is a single
        // point, which must not be shifted twice.
        if (next >= 0 && next != index) points_.SetPoint(next, points_.GetPoint(next).OffsetPoint(offset.X, offset.Y));
        break;
    // Segment i starts at vertex i, so the new vertex goes in at i + 1. On the closing segment
    // that position equals the count, and the vertex is appended.
    case kPolygonInsertVertex: points_.Insert(index + 1, drager.CurrentPoint()); break;
    case kPolygonDeleteVertex: points_.Delete(index); break;
    default: break;
    }
    Changed();
}

void TPolygonFigure::DrawSelection(const TDeviceInfo& info, TCanvas& canvas) {
    for (int32_t i = 0; i < points_.GetCount(); ++i) DrawGrabHandle(canvas, info.WorldToDevice(points_.GetPoint(i)), 0);
}

// Draws only the part that changes: the moved points and their fixed neighbours. points_ is not
// modified.
void TPolygonFigure::DrawDragOutline(TDrager& drager, TCanvas& canvas) {
    SetXorPen(canvas);
    const TDeviceInfo& info = drager.GetDeviceInfo();
    const int32_t kind = drager.HandleCode() & 0xFFFF;
    const int32_t index = int32_t(uint32_t(drager.HandleCode()) >> 16);
    if (index >= points_.GetCount()) return;
    const int32_t prev = points_.PrevIndex(index), next = points_.NextIndex(index);
    const TDPoint current = drager.CurrentPoint(), offset = drager.Offset();
    std::vector<TDPoint> path;
    const auto at = [&](int32_t i) { return points_.GetPoint(i); };
    switch (kind) {
    case kPolygonMoveVertex:
        if (prev >= 0) path.push_back(at(prev));
        path.push_back(current);
        if (next >= 0) path.push_back(at(next));
        break;
    // For segment 1 of a closed four-point polygon the path is vertex 0, vertices 1 and 2 shifted,
    // then vertex 3. At an open end the missing neighbour is left out.
    case kPolygonMoveSegment: {
        if (prev >= 0) path.push_back(at(prev));
        path.push_back(at(index).OffsetPoint(offset.X, offset.Y));
        if (next < 0) break;
        path.push_back(at(next).OffsetPoint(offset.X, offset.Y));
        const int32_t after = points_.NextIndex(next);
        if (after >= 0) path.push_back(at(after));
        break;
    }
    case kPolygonInsertVertex:
        path.push_back(at(index));
        path.push_back(current);
        if (next >= 0) path.push_back(at(next));
        break;
    // Deleting a vertex has no outline.
    default: return;
    }
    std::vector<TPoint> device;
    for (const TDPoint& p : path) device.push_back(info.WorldToDevice(p));
    if (device.size() >= 2) canvas.Polyline(device);
}

// ---- Kinds ----------------------------------------------------------------------------

void TStdFigureSource::GetDescription(TBitmap* bitmap, std::string& caption) {
    // Set before the bitmap check, so a caller can pass null to get the caption alone.
    caption = Caption;
    if (!bitmap) return;
    InitLayoutsResources();
    const QImage image = LoadBitmapResource(BitmapResource).convertToFormat(QImage::Format_RGB32);
    // Copies only the area both images share; a larger target keeps its remaining pixels.
    for (int y = 0; y < std::min(image.height(), bitmap->Height()); ++y)
        for (int x = 0; x < std::min(image.width(), bitmap->Width()); ++x) {
            const QRgb c = image.pixel(x, y);
            // QRgb holds red in the high colour byte and RGB() puts it in the low one, so the
            // channels are repacked one by one.
            bitmap->Canvas().SetPixel(x, y, RGB(qRed(c), qGreen(c), qBlue(c)));
        }
}

// Builds the creator for this kind and hands it to the designer. With no designer link the creator
// is simply released on return.
void TStdFigureSource::StartCreating() {
    IDesignerLink* link = DesignerLink();
    ComPtr<TEditor> creator = CreateCreator();
    if (auto* c = dynamic_cast<TCreator*>(creator.Get())) {
        // Filter is set in both cases, to the designer's snapping or to a pass-through, so the
        // creator never holds an empty function.
        if (link) c->Filter = [link](const TDPoint& p) { return link->SnapPoint(p); };
        else c->Filter = [](const TDPoint& p) { return p; };
    }
    if (link) link->SetCreator(creator.Get(), -1);
}

ComPtr<TEditor> TStdFigureSource::CreateCreator() {
    // The source outlives the creator: the picture source holds both while
    // a designer is open, and drops its link when it goes.
    TStdFigureSource* self = this;
    // The link is looked up when the figure is finished, not when the creator is made. If it has
    // gone by then, the figure is destroyed here.
    const auto give = [self](std::unique_ptr<TFigure> figure) {
        if (self->DesignerLink()) self->DesignerLink()->AddFigure(std::move(figure));
    };
    switch (TypeNumber()) {
    case 3:
        return ComPtr<TEditor>(new TLineCreator([self, give](const TDPoint& p1, const TDPoint& p2) {
            std::unique_ptr<TFigure> figure = self->CreateFigure();
            // A figure of another class is still handed over, just without the drawn ends.
            if (auto* line = dynamic_cast<TLineFigure*>(figure.get())) {
                line->SetP1(p1);
                line->SetP2(p2);
            }
            give(std::move(figure));
        }));
    case 4:
        return ComPtr<TEditor>(new TPolygonCreator(1, false, [self, give](const Geomet::TDPointList& points) {
            std::unique_ptr<TFigure> figure = self->CreateFigure();
            if (auto* polygon = dynamic_cast<TPolygonFigure*>(figure.get())) polygon->Points().Assign(points);
            give(std::move(figure));
        }));
    default: {
        TRectCreator* creator = TypeNumber() == 2 ? new TEllipseCreator() : new TRectCreator();
        // Types 5 and 6 get ordered corners; the others keep them as the creator reports them,
        // direction included.
        const bool normalise = TypeNumber() == 5 || TypeNumber() == 6;
        creator->OnCreate = [self, give, normalise](const TDRect& rect) {
            TDRect r = rect;
            if (normalise) r.Normalize();
            std::unique_ptr<TFigure> figure = self->CreateFigure();
            if (auto* box = dynamic_cast<TNoAttrsRectFigure*>(figure.get())) box->SetBounds(r);
            give(std::move(figure));
        };
        return ComPtr<TEditor>(creator);
    }
    }
}

// Adds nothing without a designer link. The selection is read only to see whether it is empty: the
// commands work on the link when chosen, which must therefore outlive the menu. Paste needs no
// selection.
void TStdFigureEditor::FillContextMenu(TContextMenu& menu) {
    IDesignerLink* link = DesignerLink();
    if (!link) return;
    std::vector<TFigure*> selection;
    link->GetSelection(selection);
    const bool any = !selection.empty();
    if (any) {
        menu.AddItem("Вырезать", QKeySequence("Ctrl+X"), [link](int32_t) { link->CutSelection(); });
        menu.AddItem("Копировать", QKeySequence("Ctrl+C"), [link](int32_t) { link->CopySelection(); });
    }
    menu.AddItem("Вставить", QKeySequence("Ctrl+V"), [link](int32_t) { link->Paste(); });
    if (any) {
        menu.AddSeparator();
        menu.AddItem("Порядок\\На передний план", QKeySequence(), [link](int32_t) { link->BringToFront(); });
        menu.AddItem("Порядок\\На задний план", QKeySequence(), [link](int32_t) { link->SendToBack(); });
    }
}

} // namespace korvo
