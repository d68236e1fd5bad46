// Rectangle, circle, line and polygon figures and the standard kinds
// registration (see StdFigures.h).
#include "figures/StdFigures.h"

#include <algorithm>

#include "base/ZeSysUtilsStreams.h"
#include "figures/PictureFigures.h"
#include "figures/TextFigures.h"
#include "platform/Streams.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using Geomet::StreamVersion;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The version from which each kind reads the current pen and brush forms.
constexpr uint16_t kStdFigureRectPenVersion = 262;
// The polygon uses this limit too, for its brush as well as its pen, while the rectangle and
// circle change over one version later.
constexpr uint16_t kStdFigureLinePenVersion = 261;
// A line is hit this near, in pixels.
constexpr int32_t kStdFigureLineHitPixels = 3;

// The two pen forms differ in length, so currentFrom must be the limit of the calling kind. With
// the wrong one, the fields after the pen would be read from the wrong position.
TPenInfo ReadStdFigurePen(TStream& stream, uint16_t currentFrom) {
    return StreamVersion >= currentFrom ? ReadPenInfo(stream) : ReadLegacyPenInfo(stream);
}

TBrushInfo ReadStdFigureBrush(TStream& stream, uint16_t currentFrom) {
    return StreamVersion >= currentFrom ? ReadBrushInfo(stream) : ReadLegacyBrushInfo(stream);
}

TDPoint ReadStdFigurePoint(TStream& stream) {
    TDPoint p;
    p.X = StreamReadDouble(stream);
    p.Y = StreamReadDouble(stream);
    return p;
}

void WriteStdFigurePoint(TStream& stream, const TDPoint& p) {
    StreamWriteDouble(stream, p.X);
    StreamWriteDouble(stream, p.Y);
}

// The pen colour unless the pen is clear; else a solid brush's colour or a
// hatched brush's hatch colour; a clear brush leaves color as it is.
void StdFigurePenOrBrushColor(const TPenInfo& pen, const TBrushInfo& brush, TColor& color) {
    if (pen.Style != kPenStyleClear) color = pen.Color;
    else if (brush.Style == kBrushStyleSolid) color = brush.Color;
    else if (brush.Style != kBrushStyleClear) color = brush.HatchColor;
}

// Lets a figure without an interior go through PaintContour, which takes a brush as well as a pen.
TBrushInfo StdFigureClearBrush() {
    return MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0);
}

// The corners of rect through transform: the minimum with flags 3 and the
// maximum with flags 0 for a bounds transform, else by TransformPoint.
void TransformStdFigureCorners(const TTransform& transform, TDPoint& minimum, TDPoint& maximum) {
    // Both arguments are replaced in place, and the results may no longer be in minimum and
    // maximum order. A caller that needs a rectangle has to span it again from the two points.
    if (const auto* bounds = dynamic_cast<const TTransformBounds*>(&transform)) {
        minimum = bounds->TransformCorner(minimum, 3);
        maximum = bounds->TransformCorner(maximum, 0);
    } else {
        minimum = transform.TransformPoint(minimum);
        maximum = transform.TransformPoint(maximum);
    }
}

} // namespace

// Y grows upwards here, so Y1 is the lower edge. For the rectangle (0,0) to (4,2), point 1 is
// (2,0) and point 3 is (4,1). Any number outside 0 to 6 gives the left middle.
TDPoint RectGrabPoint(const TDRect& r, int grabPoint) {
    const TDPoint c = r.Center();
    switch (grabPoint) {
    case 0: return {r.X1, r.Y1};
    case 1: return {c.X, r.Y1};
    case 2: return {r.X2, r.Y1};
    case 3: return {r.X2, c.Y};
    case 4: return {r.X2, r.Y2};
    case 5: return {c.X, r.Y2};
    case 6: return {r.X1, r.Y2};
    default: return {r.X1, c.Y};
    }
}

TPoint DeviceRectGrabPoint(const TRect& r, int grabPoint) {
    // Half the size is added to the near edge in whole pixels, so an odd size rounds down: Left 10
    // and Right 15 give 12.
    const int32_t cx = r.Left + (r.Right - r.Left) / 2;
    const int32_t cy = r.Top + (r.Bottom - r.Top) / 2;
    switch (grabPoint) {
    // Device Y grows downwards, so Bottom stands where RectGrabPoint uses Y1. This keeps each
    // number on the same visual corner in both functions.
    case 0: return {r.Left, r.Bottom};
    case 1: return {cx, r.Bottom};
    case 2: return {r.Right, r.Bottom};
    case 3: return {r.Right, cy};
    case 4: return {r.Right, r.Top};
    case 5: return {cx, r.Top};
    case 6: return {r.Left, r.Top};
    default: return {r.Left, cy};
    }
}

// Pens that are not solid, and those with ForZoomScale 0, leave the rectangle as it is. Width 2
// with ForZoomScale 1000 gives 1 on each side, so the width and the height both grow by 2.
void InflateByPen(TDRect& rect, const TPenInfo& pen) {
    if (pen.Style != kPenStyleSolid || pen.ForZoomScale == 0) return;
    const double grow = pen.Width * pen.ForZoomScale / 2000;
    rect.Inflate(grow, grow);
}

// ---- Rectangle base ---------------------------------------------------------------------

TNoAttrsRectFigure::TNoAttrsRectFigure() : rect_{0, 0, 0.01, 0.01} {}

void TNoAttrsRectFigure::SetBounds(const TDRect& rect) {
    StoreChanged(rect_, rect);
}

// Derived kinds call this first and then read their own fields, so the order here and in
// SaveToStream is part of the stream format. The rectangle is assigned directly, not through
// SetBounds.
void TNoAttrsRectFigure::LoadFromStream(TStream& stream) {
    TFigure::LoadFromStream(stream);
    rect_ = ReadFigureRect(stream);
}

void TNoAttrsRectFigure::SaveToStream(TStream& stream) {
    TFigure::SaveToStream(stream);
    WriteFigureRect(stream, rect_);
}

// Taken from the rectangle itself, so the pen does not count, unlike the line and polygon areas,
// which come from the inflated bounds.
double TNoAttrsRectFigure::GetArea() const {
    return rect_.Width() * rect_.Height();
}

void TNoAttrsRectFigure::UpdateBounds() {
    bounds_ = rect_;
}

// Normalises a copy; rect_ keeps its corners as they were stored.
TDRect TNoAttrsRectFigure::GetRect() const {
    TDRect r = rect_;
    r.Normalize();
    return r;
}

// Tests bounds_, not rect_, so UpdateBounds must have run since the last change. The rectangle and
// circle figures inherit this test: their pen margin counts as a hit, and so does the interior,
// whatever the brush.
bool TNoAttrsRectFigure::HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const {
    return bounds_.ContainsPoint(info.DeviceToWorld(devicePoint));
}

// Only two opposite corners are transformed, so the result stays parallel to the axes even under a
// rotation. A quarter turn counter-clockwise about the origin takes (0,0) and (4,2) to (0,0) and
// (-2,4), and the new rectangle spans (-2,0) to (0,4).
void TNoAttrsRectFigure::ApplyTransform(const TTransform& transform) {
    TDPoint minimum = rect_.MinXMinY(), maximum = rect_.MaxXMaxY();
    TransformStdFigureCorners(transform, minimum, maximum);
    TDRect r;
    r.InitByPoints(minimum, maximum);
    rect_ = r;
    Changed();
}

// ---- Rectangle and circle ------------------------------------------------------------------

TRectFigure::TRectFigure() : pen_(InitPenInfo()), brush_(InitBrushInfo()) {}

void TRectFigure::SetPen(const TPenInfo& pen) {
    StoreChanged(pen_, pen, SamePenInfo);
}

void TRectFigure::SetBrush(const TBrushInfo& brush) {
    StoreChanged(brush_, brush, SameBrushInfo);
}

void TRectFigure::LoadFromStream(TStream& stream) {
    TNoAttrsRectFigure::LoadFromStream(stream);
    pen_ = ReadStdFigurePen(stream, kStdFigureRectPenVersion);
    brush_ = ReadStdFigureBrush(stream, kStdFigureRectPenVersion);
}

// Writes the current pen and brush forms whatever StreamVersion is, so the data can be read back
// only under version 262 or later.
void TRectFigure::SaveToStream(TStream& stream) {
    TNoAttrsRectFigure::SaveToStream(stream);
    WritePenInfo(stream, pen_);
    WriteBrushInfo(stream, brush_);
}

// The pen margin goes into bounds_ only. Growing rect_ itself would enlarge the figure at each
// update.
void TRectFigure::UpdateBounds() {
    bounds_ = rect_;
    InflateByPen(bounds_, pen_);
}

void TRectFigure::Paint(const TPaintParams& params) {
    TBorrowedContour contour;
    contour->AddRect(rect_, true);
    PaintContour(params, *contour, brush_, pen_);
}

void TRectFigure::CollectColors(TPalColors& palette) const {
    AddPenColor(pen_, palette);
    AddBrushColors(brush_, palette);
}

void TRectFigure::GetColor(TColor& color) const {
    StdFigurePenOrBrushColor(pen_, brush_, color);
}

void TEllipseFigure::Paint(const TPaintParams& params) {
    TBorrowedContour contour;
    // The radius is the mean of half the width and half the height. A 4 by 2 rectangle gives 6 / 4
    // = 1.5, and a square gives exactly its inscribed circle.
    contour->AddCircle(rect_.Center(), true, (rect_.Width() + rect_.Height()) / 4);
    PaintContour(params, *contour, brush_, pen_);
}

// ---- Line ---------------------------------------------------------------------------------

TLineFigure::TLineFigure() : p2_{0.01, 0.01}, pen_(InitPenInfo()) {}

void TLineFigure::SetP1(const TDPoint& p) {
    StoreChanged(p1_, p);
}

void TLineFigure::SetP2(const TDPoint& p) {
    StoreChanged(p2_, p);
}

void TLineFigure::SetPen(const TPenInfo& pen) {
    StoreChanged(pen_, pen, SamePenInfo);
}

// The pen changes form at 261 here, not at the 262 of the rectangle, so a version 261 stream holds
// the current pen for a line but the legacy one for a rectangle.
void TLineFigure::LoadFromStream(TStream& stream) {
    TFigure::LoadFromStream(stream);
    p1_ = ReadStdFigurePoint(stream);
    p2_ = ReadStdFigurePoint(stream);
    pen_ = ReadStdFigurePen(stream, kStdFigureLinePenVersion);
}

void TLineFigure::SaveToStream(TStream& stream) {
    TFigure::SaveToStream(stream);
    WriteStdFigurePoint(stream, p1_);
    WriteStdFigurePoint(stream, p2_);
    WritePenInfo(stream, pen_);
}

// This is the area of the box around the line including its pen margin, and it is only as fresh as
// the last UpdateBounds. A horizontal line with a pen of width 0 has area 0.
double TLineFigure::GetArea() const {
    return bounds_.Width() * bounds_.Height();
}

void TLineFigure::UpdateBounds() {
    bounds_.InitByPoints(p1_, p2_);
    InflateByPen(bounds_, pen_);
}

// Spans the two end points without the pen margin, whichever end is lower or further left.
TDRect TLineFigure::GetRect() const {
    TDRect r;
    r.InitByPoints(p1_, p2_);
    return r;
}

bool TLineFigure::HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const {
    // The pixel distance is turned into picture units at the current scale, so the line is equally
    // easy to hit at any zoom. The distance is measured to the segment between the end points, not
    // to the edge of a wide pen.
    const double tolerance = info.DeviceToWorldLength(kStdFigureLineHitPixels, info.Projection().GetScale());
    return info.DeviceToWorld(devicePoint).DistanceFromSegment(p1_, p2_) < tolerance;
}

// The ends are moved in place and not sorted, so P1 and P2 keep their roles and the line keeps its
// direction.
void TLineFigure::ApplyTransform(const TTransform& transform) {
    TransformStdFigureCorners(transform, p1_, p2_);
    Changed();
}

void TLineFigure::Paint(const TPaintParams& params) {
    TBorrowedContour contour;
    contour->MoveTo(p1_);
    contour->LineTo(p2_);
    PaintContour(params, *contour, StdFigureClearBrush(), pen_);
}

void TLineFigure::CollectColors(TPalColors& palette) const {
    AddPenColor(pen_, palette);
}

void TLineFigure::GetColor(TColor& color) const {
    // There is no brush to fall back on, so with a clear pen the caller's colour stays and must
    // have been set beforehand.
    if (pen_.Style != kPenStyleClear) color = pen_.Color;
}

// ---- Polygon -------------------------------------------------------------------------------

TPolygonFigure::TPolygonFigure() : pen_(InitPenInfo()), brush_(InitBrushInfo()) {}

void TPolygonFigure::SetPen(const TPenInfo& pen) {
    StoreChanged(pen_, pen, SamePenInfo);
}

void TPolygonFigure::SetBrush(const TBrushInfo& brush) {
    StoreChanged(brush_, brush, SameBrushInfo);
}

void TPolygonFigure::LoadFromStream(TStream& stream) {
    TFigure::LoadFromStream(stream);
    points_.LoadFromStream(stream);
    pen_ = ReadStdFigurePen(stream, kStdFigureLinePenVersion);
    brush_ = ReadStdFigureBrush(stream, kStdFigureLinePenVersion);
    // Works on the points in memory after all fields are read, so dropping neighbours does not
    // affect the stream position.
    points_.RemoveRepeatedPoints();
}

void TPolygonFigure::SaveToStream(TStream& stream) {
    // Saving can shorten the figure's own point list. Repeats go first so that the count checked
    // is the count written, and the check comes before any output so that a list that is too long
    // fails without leaving half a figure in the stream.
    points_.RemoveRepeatedPoints();
    CheckFigureWriteCount(points_.GetCount());
    TFigure::SaveToStream(stream);
    points_.SaveToStream(stream);
    WritePenInfo(stream, pen_);
    WriteBrushInfo(stream, brush_);
}

double TPolygonFigure::GetArea() const {
    return bounds_.Width() * bounds_.Height();
}

// Starts from the plain extent of the points, which GetRect gives as zeros for an empty list, and
// adds the pen margin. GetArea then uses this result.
void TPolygonFigure::UpdateBounds() {
    bounds_ = GetRect();
    InflateByPen(bounds_, pen_);
}

TDRect TPolygonFigure::GetRect() const {
    TDRect r;
    points_.GetBounds(r);
    return r;
}

bool TPolygonFigure::HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const {
    const double scale = info.Projection().GetScale();
    constexpr uint8_t kAll = kHitPointsVertices | kHitPointsSegments | kHitPointsInside;
    // Open polygons, and closed ones with a visible fill, are tested on their own points.
    if (!points_.Closed() || brush_.Style != kBrushStyleClear)
        return info.HitTestPoints(points_, kAll, true, devicePoint, nullptr, scale) != kHitPointsNothing;
    // A closed polygon without fill is hit on its open outline only.
    Geomet::TDPointList open;
    // The flag is cleared on a copy because this method is const and the figure must stay closed
    // for painting and saving.
    open.Assign(points_);
    open.SetClosed(false);
    return info.HitTestPoints(open, kAll, false, devicePoint, nullptr, scale) != kHitPointsNothing;
}

void TPolygonFigure::ApplyTransform(const TTransform& transform) {
    // Each vertex is moved by itself, so a rotation turns the polygon properly, where the
    // rectangle figures keep only an upright box. Changed is called once, after the last vertex.
    for (int32_t i = 0; i < points_.GetCount(); ++i) points_.SetPoint(i, transform.TransformPoint(points_.GetPoint(i)));
    Changed();
}

void TPolygonFigure::Paint(const TPaintParams& params) {
    const int32_t count = points_.GetCount();
    // A single point has no segment to draw, and this return also protects the read of point 0
    // from an empty list.
    if (count < 2) return;
    TBorrowedContour contour;
    contour->MoveTo(points_.GetPoint(0));
    for (int32_t i = 1; i < count; ++i) contour->LineTo(points_.GetPoint(i));
    if (points_.Closed()) contour->CloseLine();
    PaintContour(params, *contour, brush_, pen_);
}

void TPolygonFigure::CollectColors(TPalColors& palette) const {
    AddPenColor(pen_, palette);
    AddBrushColors(brush_, palette);
}

void TPolygonFigure::GetColor(TColor& color) const {
    StdFigurePenOrBrushColor(pen_, brush_, color);
}

// ---- Standard kinds ---------------------------------------------------------------------------

namespace {

// Ties a type number to one figure class: the class identity and the factory both come from the
// template argument, so they cannot disagree. The lambda captures nothing and can be called for as
// many figures as needed. The destructor of the source is protected, so callers cannot delete the
// returned pointer directly.
template <class Figure> TStdFigureSource* NewStdFigureSource(int16_t type, const char* resource, const char* caption) {
    return new TStdFigureSource(
        type, std::type_index(typeid(Figure)), [] { return std::unique_ptr<TFigure>(new Figure()); }, resource,
        caption);
}

} // namespace

// The type numbers also choose the creation tool in CreateCreator, so renumbering a kind here
// would give it another kind's tool. A new kind needs a number that is not in use.
void RegisterStdFigureSources(TPictureSource& source) {
    source.AddSource(NewStdFigureSource<TRectFigure>(1, "FIGURE_RECT", "Прямоугольник"));
    source.AddSource(NewStdFigureSource<TEllipseFigure>(2, "FIGURE_ELLIPSE", "Круг"));
    source.AddSource(NewStdFigureSource<TLineFigure>(3, "FIGURE_LINE", "Линия"));
    source.AddSource(NewStdFigureSource<TPolygonFigure>(4, "FIGURE_POLYGON", "Многоугольник"));
    source.AddSource(NewStdFigureSource<TTextFigure>(5, "FIGURE_TEXT", "Текст"));
    source.AddSource(NewStdFigureSource<TPictureFigure>(6, "FIGURE_PICTURE", "Рисунок"));
    source.AddEditor(new TStdFigureEditor());
}

} // namespace korvo
