// The picture painters: the painter base with its sizes and the
// generalisation test, the painters by placement enumerator, the outline
// painter with its straightening of sub-pixel kinks, the fill painter with
// its rendered analysis and its vector and bitmap tiles, and the two
// transforms.
#include "figures/PicturePainters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "geometry/ContoursAndComplex.h"
#include "platform/Exceptions.h"
#include "render/BitmapUtils.h"

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

// The point lives in one static that callers may overwrite through the reference; it is (0, 0)
// until then. FillWithBitmapTiles reads it at each fill, so a change moves the tile grid of later
// fills.
TDPoint& PaintReferencePoint() {
    static TDPoint point{0, 0};
    return point;
}

namespace {

// Fill pictures up to this many pixels a side are rendered and analysed.
constexpr int kFillAnalysisMaxSide = 50;
// Off pure black by one step per channel, so black figures still count as picture when
// GetDominantColor skips the background.
constexpr COLORREF kFillAnalysisBackground = 0x010101;
// Runs shorter than this on paper cannot be told apart.
constexpr double kFillVisibleRunLength = 0.00029;
// Above this share of one colour the fill is drawn plain, without looking at runs.
constexpr double kFillPlainShare = 0.99;
// Under this share a texture with no visible runs is dropped altogether rather than drawn in its
// dominant colour.
constexpr double kFillVisibleShare = 0.3;

// The device's pixels per metre along X and Y (both positive).
TDPoint PicturePainterPixelsPerMetre(const TDeviceInfo& info) {
    return {std::abs(info.ScaleX()), std::abs(info.ScaleY())};
}

// Restores a saved DC and gives the canvas fresh tools when it goes.
class TPictureSavedCanvas {
public:
    // Build this before changing the clip: SaveDC records the state that the destructor brings
    // back.
    explicit TPictureSavedCanvas(TCanvas& canvas) : canvas_(canvas), saved_(SaveDC(canvas.Handle())) {}
    // RestoreDC also puts back the pen, brush and font that were selected at SaveDC time, behind
    // the canvas's back, so the canvas tools are reset after it and not before.
    ~TPictureSavedCanvas() {
        RestoreDC(canvas_.Handle(), saved_);
        ResetCanvasTools(canvas_);
    }
    // A copy would restore the same saved state a second time.
    TPictureSavedCanvas(const TPictureSavedCanvas&) = delete;
    TPictureSavedCanvas& operator=(const TPictureSavedCanvas&) = delete;

private:
    TCanvas& canvas_;
    int saved_;
};

// A device of the paint device's resolution over (0, 0, width, height),
// clipped to it, with its paper origin at (0, 0).
void InitPictureBitmapDevice(TDeviceInfo& info, const TDeviceInfo& source, int width, int height) {
    const TRect rect{0, 0, width, height};
    info.SetDevice(source.Resolution(), rect);
    info.SetClipRect(rect);
    info.SetOrigin(TDPoint{0, 0});
}

} // namespace

// ---- The painter base

TPictureContourPainter::TPictureContourPainter(const TPaintParams& params, const TVectImage& picture,
                                               double referenceScale, uint8_t fixedSize, const TDRect& clipBounds,
                                               int32_t threshold)
    : params_(params), picture_(picture), referenceScale_(referenceScale), fixedSize_(fixedSize),
      threshold_(threshold), clipBounds_(clipBounds) {
    // Set on the painter's own copy of the parameters, from which PaintPictureWith and the bitmap
    // renderers make theirs.
    params_.Options.DeviceScaleSizes = fixedSize;
}

void TPictureContourPainter::Paint(TContour& contour) {
    if (params_.Canvas) params_.Canvas->Pen().Mode = TPenMode::pmCopy;
    TPictureSimplification simplification;
    // The test order matters for cost: the fill painter's GetSimplification may render the whole
    // picture, and this is skipped while generalisation is off.
    if (params_.Options.AutoGeneralization && GetSimplification(simplification))
        PaintSimplified(simplification, contour);
    else
        PaintPictures(contour);
}

double TPictureContourPainter::GetPictureFactor() const {
    // Paint scale 5000 over reference scale 10000 gives 0.5. The zero case avoids the division and
    // leaves the picture at its own size.
    return referenceScale_ == 0 ? 1 : params_.Scale / referenceScale_;
}

TDPoint TPictureContourPainter::GetPictureSize() const {
    const TDRect& frame = picture_.Margins();
    const double factor = GetPictureFactor();
    return {frame.Width() * factor, frame.Height() * factor};
}

TPoint TPictureContourPainter::GetPictureDeviceSize() const {
    const TDPoint size = GetPictureSize();
    const TDPoint ppm = PicturePainterPixelsPerMetre(*params_.DeviceInfo);
    // A picture 0.002 m wide at 3780 pixels per metre is 7.56 pixels and becomes 8. A side under
    // half a pixel becomes 0, which FillWithBitmapTiles must turn away.
    return {RoundToIntClamped(std::abs(size.X * ppm.X)), RoundToIntClamped(std::abs(size.Y * ppm.Y))};
}

TPoint TPictureContourPainter::GetDeviceSizeOfRect(const TDRect& rect) const {
    const double factor = GetPictureFactor();
    const TDPoint ppm = PicturePainterPixelsPerMetre(*params_.DeviceInfo);
    // Rounding up keeps a side of 0.2 pixels at 1, so a result of 0 means a side with no length.
    // The fill analysis uses this size for its bitmap.
    return {CeilToIntClamped(std::abs(rect.Width() * factor * ppm.X)),
            CeilToIntClamped(std::abs(rect.Height() * factor * ppm.Y))};
}

TColor TPictureContourPainter::GetFirstFigureColor() const {
    for (int32_t i = 0; i < picture_.Count(); ++i) {
        // Reset for each figure, so a figure whose GetColor leaves the variable alone counts as
        // having no colour.
        TColor color = clNone;
        picture_.GetFigure(i)->GetColor(color);
        if (color != clNone) return color;
    }
    return clNone;
}

bool TPictureContourPainter::GetSimplification(TPictureSimplification& simplification) {
    simplification = TPictureSimplification{};
    const TPoint size = GetPictureDeviceSize();
    // One side over the threshold is enough to refuse: with threshold 2, a picture of 2 x 1 pixels
    // is simplified and one of 2 x 3 is not. On refusal the caller's structure is left at its
    // defaults.
    if (size.X > threshold_ || size.Y > threshold_) return false;
    simplification.Color = GetFirstFigureColor();
    simplification.Share = 1;
    simplification.Size = GetPictureSize();
    return true;
}

// A painter that does not override this, such as TEnumeratorBasedPictureContourPainter, therefore
// draws nothing for a picture within its threshold while generalisation is on.
void TPictureContourPainter::PaintSimplified(const TPictureSimplification&, const TContour&) {}

void TPictureContourPainter::PaintPictureWith(TTransform* transform, bool lastPlacement) const {
    // A fresh copy for each picture keeps the transform and the flag of one placement out of
    // params_. The transform is only borrowed and must live until Paint returns.
    TPaintParams params = params_;
    params.Options.Transform = transform;
    params.Options.LastPlacement = lastPlacement ? 1 : 0;
    picture_.Paint(params);
}

// Works in three steps: fill the bitmap with the background, paint the picture with its frame
// mapped onto the bitmap's paper bounds, then hand the DC to render. The bitmap is freed on
// return, so render must not keep the DC.
void TPictureContourPainter::RenderToBitmap(int width, int height, TColor background,
                                            const std::function<void(HDC dc)>& render) const {
    TScopedMemoryBitmap bitmap;
    CreateMemoryBitmap(bitmap.Rec, params_.Canvas ? params_.Canvas->Handle() : 0, width, false, height);
    const HBRUSH brush = CreateSolidBrush(background);
    FillRect(bitmap.Rec.DC, TRect{0, 0, width, height}, brush);
    DeleteObject(brush);

    TDeviceInfo info;
    InitPictureBitmapDevice(info, *params_.DeviceInfo, width, height);
    TMatrixTransform transform(referenceScale_);
    transform.Matrix.RectToRect(picture_.Margins(), info.PaperBounds(), false);
    {
        // The canvas is confined to this block, so it is gone before render reads the pixels.
        TCanvas canvas(bitmap.Rec.DC);
        TPaintParams params = params_;
        params.Canvas = &canvas;
        params.DeviceInfo = &info;
        params.Options.Transform = &transform;
        // A mask mode set by the caller would change the colours that the analysis counts.
        params.Options.MaskMode = kFigureModeNormal;
        picture_.Paint(params);
    }
    render(bitmap.Rec.DC);
}

// ---- Painters by placement enumerator

TEnumeratorBasedPictureContourPainter::TEnumeratorBasedPictureContourPainter(uint8_t paintMethod,
                                                                             const TPaintParams& params,
                                                                             const TVectImage& picture,
                                                                             double referenceScale,
                                                                             uint8_t fixedSize,
                                                                             const TDRect& clipBounds)
    : TPictureContourPainter(params, picture, referenceScale, fixedSize, clipBounds, 1), paintMethod_(paintMethod) {}

std::unique_ptr<TPicturePlacementEnumerator>
TEnumeratorBasedPictureContourPainter::CreateEnumerator(const TContour& contour) const {
    const TVectImage& picture = Picture();
    const double scale = ReferenceScale();
    const TDRect& clip = ClipBounds();
    // The four vertex methods share one enumerator class and differ in just the end of the edge
    // used as anchor and the filter on edges.
    auto vertexInOut = [&](uint8_t anchor, uint8_t filter) {
        return std::make_unique<TVertexInOutPicturePlacementEnumerator>(params_, picture, scale, clip, contour, anchor,
                                                                        filter);
    };
    switch (paintMethod_) {
    case kPicturePaintSingle:
        return std::make_unique<TVertexPicturePlacementEnumerator>(params_, picture, scale, clip, contour);
    case kPicturePaintOutline:
        return std::make_unique<TOutlinePicturePlacementEnumerator>(params_, picture, scale, clip, contour);
    case kPicturePaintVertexIn: return vertexInOut(kPictureAnchorEdgeEnd, kPictureFilterEveryEdge);
    case kPicturePaintVertexOut: return vertexInOut(kPictureAnchorEdgeStart, kPictureFilterEveryEdge);
    case kPicturePaintVertexFirst: return vertexInOut(kPictureAnchorEdgeStart, kPictureFilterFirstEdge);
    case kPicturePaintVertexLast: return vertexInOut(kPictureAnchorEdgeEnd, kPictureFilterLastEdge);
    case kPicturePaintRect:
        return std::make_unique<TRectPicturePlacementEnumerator>(params_, picture, scale, clip, contour);
    case kPicturePaintArrow:
        return std::make_unique<TArrowPicturePlacementEnumerator>(params_, picture, scale, clip, contour);
    // kPicturePaintFill has no case and would raise here too; CreatePicturePainter keeps it away
    // by giving it a TFillPicturePainter.
    default:
        throw Exception("Ошибка CreateEnumerator: Не найден способ отображения № " + std::to_string(paintMethod_) +
                        ".");
    }
}

void TEnumeratorBasedPictureContourPainter::PaintPictures(TContour& contour) {
    // Next has to come before the first GetTransform, and each transform is used up before Next
    // moves on.
    const std::unique_ptr<TPicturePlacementEnumerator> placements = CreateEnumerator(contour);
    while (placements->Next()) PaintPictureWith(placements->GetTransform(), placements->IsLastPlacement());
}

// ---- Outline painter

TOutlinePicturePainter::TOutlinePicturePainter(const TPaintParams& params, const TVectImage& picture,
                                               double referenceScale, uint8_t fixedSize, const TDRect& clipBounds)
    : TEnumeratorBasedPictureContourPainter(kPicturePaintOutline, params, picture, referenceScale, fixedSize,
                                            clipBounds) {}

void TOutlinePicturePainter::PaintSimplified(const TPictureSimplification& simplification, const TContour& contour) {
    // No figure gave a colour, so there is nothing to draw the line in.
    if (simplification.Color == clNone) return;
    // The picture height becomes the pen width, with metres turned to millimetres: 0.0005 m gives
    // 0.5. The clear brush keeps a closed contour from being filled.
    PaintParamsDrawPaperContour(
        params_, contour,
        MakePenInfo(kPenStyleSolid, simplification.Color, kPenModeCopy, simplification.Size.Y * 1000,
                    ReferenceScale()),
        MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
}

void TOutlinePicturePainter::PaintPictures(TContour& contour) {
    // The tolerance is the paper length of one device pixel. Straightening must come before the
    // enumerator is created over the contour, and it changes the caller's contour.
    StraightenContour(contour, params_.DeviceInfo->DeviceToPaperLength(1));
    TEnumeratorBasedPictureContourPainter::PaintPictures(contour);
}

// ---- Straightening

bool EdgeIsFlat(const Geomet::TDArc& edge, double tolerance) {
    // Degenerate edges are refused first, because ExtendFlatRun divides by the length of the run's
    // first edge, and that edge has passed this test.
    if (Geomet::ArcIsDegenerate(edge)) return false;
    if (Geomet::ArcIsStraight(edge)) return true;
    // The arc's middle lies off the chord's middle by half the chord times the convexity.
    const double halfChord = std::hypot(edge.P2.X - edge.P1.X, edge.P2.Y - edge.P1.Y) / 2;
    // For a chord of 10 and a convexity of 0.02 the middle lies 5 x 0.02 = 0.1 off the chord: flat
    // at tolerance 0.2, not flat at 0.05.
    return halfChord * std::abs(edge.Convexity) < tolerance;
}

// Precondition: runFirst has passed EdgeIsFlat. Each new end is measured against this first edge
// and not the latest one, so a long gentle bend cannot drift away within a single run.
bool ExtendFlatRun(const Geomet::TDArc& runFirst, const Geomet::TDArc& edge, double tolerance) {
    if (!EdgeIsFlat(edge, tolerance)) return false;
    const double dx = runFirst.P2.X - runFirst.P1.X, dy = runFirst.P2.Y - runFirst.P1.Y;
    // The cross product over the length of the first edge is the distance from its line. With a
    // first edge from (0, 0) to (10, 0) and an end at (20, 0.5), cross is 5 and the distance 0.5.
    const double cross = dx * (edge.P2.Y - runFirst.P1.Y) - dy * (edge.P2.X - runFirst.P1.X);
    return std::abs(cross) / std::hypot(dx, dy) < tolerance;
}

namespace {

// The straightened copy of a part of more than 3 vertices; null when nothing changed.
ComPtr<Contours::TContourPart> StraightenContourPart(const Contours::TContourPart& part, double tolerance) {
    const int32_t count = part.GetVertexCount();
    if (count <= 3) return {};
    ComPtr<Contours::TContourPart> result(new Contours::TContourPart);
    result->SetClosed(part.Closed());
    const Contours::TDVertex& first = part.GetVertex(0);
    // Vertex 0 is kept in all cases: runs start at edge 0 and do not wrap round the closing point,
    // so a kink there survives.
    result->AddVertex(TDPoint{first.X, first.Y}, first.Convexity);
    bool changed = false;
    // The end of edge i is vertex i + 1, or vertex 0 for a closing edge,
    // whose convexity then goes to the first vertex instead.
    auto addEnd = [&](int32_t edge, double convexity) {
        // In a closed part of 4 vertices, edge 3 ends at 3 + 1 == 4, which wraps to vertex 0.
        const int32_t end = edge + 1 == count ? 0 : edge + 1;
        const Contours::TDVertex& v = part.GetVertex(end);
        // Vertex 0 is already in the result, so adding it again would duplicate it; only its
        // convexity is replaced.
        if (end == 0) result->SetConvexity(0, convexity);
        else result->AddVertex(TDPoint{v.X, v.Y}, convexity);
    };
    const int32_t edges = part.GetEdgeCount();
    for (int32_t i = 0; i < edges;) {
        const Geomet::TDArc edge = part.GetEdge(i);
        if (!EdgeIsFlat(edge, tolerance)) {
            addEnd(i, edge.Convexity);
            ++i;
            continue;
        }
        // next is the first edge outside the run. If edges 0, 1 and 2 are flat and in line, next
        // stops at 3, vertex 3 is added as the end of one straight edge, and vertices 1 and 2 are
        // dropped.
        int32_t next = i + 1;
        while (next < edges && ExtendFlatRun(edge, part.GetEdge(next), tolerance)) ++next;
        if (next > i + 1) {
            addEnd(next - 1, 0);
            changed = true;
        } else {
            // A flat edge standing alone keeps its convexity and does not count as a change, so a
            // slight arc is not straightened for nothing.
            addEnd(i, edge.Convexity);
        }
        i = next;
    }
    return changed ? result : ComPtr<Contours::TContourPart>();
}

} // namespace

// Works on a copy split into parts and writes back just when a part lost vertices, so an unchanged
// contour is not converted there and back.
bool StraightenContour(TContour& contour, double tolerance) {
    const ComPtr<Contours::TContour> parts(new Contours::TContour);
    ContoursAndComplex::ComplexToContour(&contour, *parts);
    bool changed = false;
    for (int32_t i = 0; i < parts->GetPartCount(); ++i) {
        ComPtr<Contours::TContourPart> straight = StraightenContourPart(*parts->GetPart(i), tolerance);
        if (!straight) continue;
        // Removing and inserting at the same index keeps the order of the parts and leaves the
        // loop counter valid.
        parts->RemovePart(parts->GetPart(i));
        parts->InsertPart(i, straight.Get());
        changed = true;
    }
    if (changed) ContoursAndComplex::ContourToComplex(*parts, contour);
    return changed;
}

// ---- Fill painter

TFillPicturePainter::TFillPicturePainter(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                                         uint8_t fixedSize, const TDRect& clipBounds)
    : TPictureContourPainter(params, picture, referenceScale, fixedSize, clipBounds, 2) {}

// First the cheap size test of the base, then the rendered analysis. The picture is simplified
// when one colour nearly covers it, or when no row or column shows runs long enough to be seen.
bool TFillPicturePainter::GetSimplification(TPictureSimplification& simplification) {
    if (TPictureContourPainter::GetSimplification(simplification)) return true;
    const TDRect& frame = Picture().Margins();
    simplification = TPictureSimplification{};
    simplification.Size = TDPoint{std::abs(frame.Width()), std::abs(frame.Height())};
    const TPoint size = GetDeviceSizeOfRect(frame);
    // A zero side leaves no bitmap to render, and the upper limit bounds the analysis, which reads
    // the bitmap pixel by pixel.
    if (size.X == 0 || size.Y == 0 || size.X > kFillAnalysisMaxSide || size.Y > kFillAnalysisMaxSide) return false;

    const TDPoint ppm = PicturePainterPixelsPerMetre(*params_.DeviceInfo);
    bool simplified = false;
    RenderToBitmap(size.X, size.Y, kFillAnalysisBackground, [&](HDC dc) {
        GetDominantColor(dc, size.X, size.Y, kFillAnalysisBackground, simplification.Color, simplification.Share);
        // On a 50 x 50 bitmap this takes more than 2475 pixels of one colour, background pixels
        // being counted in the total.
        if (simplification.Share > kFillPlainShare) {
            simplified = true;
            return;
        }
        // Rows are measured with the X resolution and columns with the Y one. At 3780 pixels per
        // metre the limit is about 1.1 pixels, so a run of 2 is long enough; the line must have
        // such runs both in the colour and outside it.
        const bool visible =
            RowRunsExceed(dc, size.X, size.Y, simplification.Color, kFillVisibleRunLength, ppm.X) ||
            ColumnRunsExceed(dc, size.X, size.Y, simplification.Color, kFillVisibleRunLength, ppm.Y);
        if (visible) return;
        // Mostly gaps: a share of 0.2 becomes no colour with share 0.8, and PaintSimplified then
        // draws nothing. A bitmap without picture pixels has share 0 and ends here too.
        if (simplification.Share < kFillVisibleShare) {
            simplification.Color = clNone;
            simplification.Share = 1 - simplification.Share;
        }
        simplified = true;
    });
    return simplified;
}

void TFillPicturePainter::PaintSimplified(const TPictureSimplification& simplification, const TContour& contour) {
    if (simplification.Color == clNone) return;
    // The clear pen leaves out the outline, so the area does not grow by a line's width.
    PaintParamsDrawPaperContour(params_, contour, MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 0),
                                MakeBrushInfo(kBrushStyleSolid, simplification.Color, simplification.Color, 0));
}

void TFillPicturePainter::PaintPictures(TContour& contour) {
    TDRect bounds;
    if (!contour.GetBounds(bounds)) return;
    // A zero clip rectangle means no clipping, so it must not be taken for a rectangle that misses
    // the contour.
    if (!ClipBounds().IsZero() && !ClipBounds().Intersects(bounds)) return;
    if (params_.Options.Quality == 0) FillWithVectorTiles(contour);
    else FillWithBitmapTiles(contour);
}

// Turns the contour into a clip path and paints the picture itself once per grid cell over the
// visible area; the clip cuts the tiles at the contour's edge.
void TFillPicturePainter::FillWithVectorTiles(const TContour& contour) {
    const TDeviceInfo& info = *params_.DeviceInfo;
    TDRect bounds;
    if (!contour.GetBounds(bounds)) return;
    TDRect area = bounds;
    // area is the visible part that needs tiles, while bounds stays whole because the grid is
    // anchored to it.
    area.Intersect(info.ClipBounds());
    if (!area.HasArea()) return;
    const TDPoint tile = GetPictureSize();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes; a
    // step of zero would never end the loops below.
    if (!(tile.X > 0) || !(tile.Y > 0)) return;
    const TRect& device = info.DeviceRect();
    TVectorFillTransform transform(Picture().Margins(), device.Bottom - device.Top < 0, ReferenceScale(),
                                   GetPictureFactor());

    TAcquiredDevPoints points = AcquireDevPoints();
    points->Clear();
    TDPoint corner;
    info.PaperContourToDevicePoints(contour, *points, 0, corner);
    if (points->Polygons().PartCount() == 0 && points->Polylines().PartCount() == 0) return;

    // Skips the whole tiles before the visible area while staying on the contour's grid. With
    // bounds.X1 = 10, area.X1 = 37 and a tile of 8, trunc(27 / 8) = 3 gives a start at 34, at or
    // before the visible edge.
    const double x0 = std::trunc((area.X1 - bounds.X1) / tile.X) * tile.X + bounds.X1;
    const double y0 = std::trunc((area.Y1 - bounds.Y1) / tile.Y) * tile.Y + bounds.Y1;
    TCanvas& canvas = *params_.Canvas;
    // Must stand before the clip is selected: its destructor removes the clip when the function
    // ends.
    TPictureSavedCanvas saved(canvas);
    const HDC dc = canvas.Handle();
    // Between BeginPath and EndPath the shapes are recorded and not drawn.
    BeginPath(dc);
    points->PaintShapes(canvas);
    EndPath(dc);
    // RGN_AND intersects with the clip already on the DC, so tiles stay inside that as well.
    SelectClipPath(dc, RGN_AND);
    // Each origin is computed from its index, not by repeated adding, so rounding errors do not
    // pile up over many tiles.
    for (int64_t row = 0; y0 + double(row) * tile.Y <= area.Y2; ++row) {
        transform.OriginY = y0 + double(row) * tile.Y;
        for (int64_t column = 0; x0 + double(column) * tile.X <= area.X2; ++column) {
            transform.OriginX = x0 + double(column) * tile.X;
            PaintPictureWith(&transform, false);
        }
    }
}

void TFillPicturePainter::RenderTileBitmaps(const TPoint& tileSize, HDC image, HDC mask) const {
    const TDeviceInfo& main = *params_.DeviceInfo;
    const TDRect& frame = Picture().Margins();
    TDeviceInfo info;
    InitPictureBitmapDevice(info, main, tileSize.X, tileSize.Y);
    ComPtr<TMatrixProjection> projection(new TMatrixProjection());
    const double scale = main.Projection().GetScale();
    // The shift is in the frame's own units and so comes before the scaling.
    projection->Translate(-frame.X1, -frame.Y1);
    projection->Scale(scale, scale);
    info.SetProjection(projection.Get());
    TMatrixTransform transform(ReferenceScale());
    transform.Matrix.RectToRect(frame, info.PaperBounds(), true);

    const TRect rect{0, 0, tileSize.X, tileSize.Y};
    // Both passes share the device, transform and rectangle, so image and mask agree pixel for
    // pixel.
    auto render = [&](HDC dc, int stockBrush, uint8_t maskMode) {
        FillRect(dc, rect, GetStockObject(stockBrush));
        TCanvas canvas(dc);
        TPaintParams params = params_;
        params.Canvas = &canvas;
        params.DeviceInfo = &info;
        params.Options.Transform = &transform;
        params.Options.LastPlacement = 0;
        params.Options.MaskMode = maskMode;
        Picture().Paint(params);
    };
    // Black is neutral when the image is combined by OR, and white when the mask is combined by
    // AND, so pixels without figures can leave the target as it was.
    render(image, BLACK_BRUSH, kFigureModeNormal);
    render(mask, WHITE_BRUSH, kFigureModeBlack);
}

// Renders one tile into an image and a mask, places the grid relative to PaintReferencePoint, and
// leaves the spreading over the contour to FillDevPointsWithBitmaps.
void TFillPicturePainter::FillWithBitmapTiles(const TContour& contour) {
    const TDeviceInfo& info = *params_.DeviceInfo;
    const TDPoint ppm = PicturePainterPixelsPerMetre(info);
    const TPoint device = GetPictureDeviceSize();
    const double zoom = params_.Scale != 0 ? info.Projection().GetScale() / params_.Scale : 1;
    const TPoint tile{RoundToIntClamped(device.X * zoom), RoundToIntClamped(device.Y * zoom)};
    // A tile rounded to 0 pixels has no bitmap and would give a zero divisor in the origin below.
    if (tile.X <= 0 || tile.Y <= 0) return;
    const TRect& rect = info.DeviceRect();
    // Both sides must exceed twice the device area to give up: on 1000 x 800 a tile of 2100 x 1700
    // is skipped, one of 2100 x 100 is not. The 64-bit sums keep the difference and the doubling
    // from overflowing.
    if (int64_t(tile.X) > 2 * std::abs(int64_t(rect.Right) - rect.Left) &&
        int64_t(tile.Y) > 2 * std::abs(int64_t(rect.Bottom) - rect.Top))
        return;
    // Taken back from the rounded pixels and not from GetPictureSize, so that a grid step on paper
    // matches the bitmap's whole pixels.
    const TDPoint tilePaper{tile.X / ppm.X, tile.Y / ppm.Y};

    TCanvas& canvas = *params_.Canvas;
    TScopedMemoryBitmap image, mask;
    CreateMemoryBitmap(image.Rec, canvas.Handle(), tile.X, false, tile.Y);
    CreateMemoryBitmap(mask.Rec, canvas.Handle(), tile.X, true, tile.Y);
    RenderTileBitmaps(tile, image.Rec.DC, mask.Rec.DC);
    // GDI lets a bitmap be selected into just one DC at a time, so the memory DCs are let go
    // before the bitmaps are passed on.
    ReleaseMemoryDC(image.Rec);
    ReleaseMemoryDC(mask.Rec);

    TAcquiredDevPoints points = AcquireDevPoints();
    points->Clear();
    TDPoint corner;
    info.PaperContourToDevicePoints(contour, *points, 0, corner);
    // Polylines alone enclose no area, so they give nothing to fill.
    if (points->Polygons().PartCount() == 0) return;

    // The reference point on paper, moved by whole tiles to the device area's lower-left corner.
    const TDPoint anchor = info.Projection().Forward(PaintReferencePoint());
    const TDPoint lowerLeft = info.PaperBounds().MinXMinY();
    // Floor works for an anchor on either side. With lowerLeft 37 and tile 8, anchor 100 gives 100
    // - 7 x 8 = 44, and anchor 10 gives 10 + 4 x 8 = 42; both fall within one tile above 37.
    const TDPoint origin{anchor.X - std::floor((anchor.X - lowerLeft.X) / tilePaper.X) * tilePaper.X,
                         anchor.Y - std::floor((anchor.Y - lowerLeft.Y) / tilePaper.Y) * tilePaper.Y};
    FillDevPointsWithBitmaps(info, canvas, *points, params_.Options.Quality == 1, info.PaperToDevice(origin),
                             mask.Rec.Bitmap, image.Rec.Bitmap);
}

// ---- Analysis of rendered pictures

namespace {

// read takes the line first and the position along it second, which lets rows and columns share
// this loop.
template <class Read>
bool PictureRunsExceed(int lines, int length, Read read, TColor color, double limit, double pixelsPerMetre) {
    for (int line = 0; line < lines; ++line) {
        // Index 1 holds the longest run of color and index 0 the longest run of other pixels,
        // background included.
        int longest[2] = {0, 0}, run = 0;
        bool previous = false;
        for (int i = 0; i < length; ++i) {
            const bool same = read(line, i) == color;
            // The first pixel starts a run whatever previous holds. For pixels A A B A and color A
            // the longest runs are 2 and 1.
            run = i > 0 && same == previous ? run + 1 : 1;
            previous = same;
            longest[same] = std::max(longest[same], run);
        }
        // Both runs must be in the same line; a long run in one line and a long gap in another do
        // not count together.
        if (longest[0] / pixelsPerMetre > limit && longest[1] / pixelsPerMetre > limit) return true;
    }
    return false;
}

} // namespace

void GetDominantColor(HDC dc, int width, int height, TColor background, TColor& color, double& share) {
    color = clNone;
    share = 0;
    // Colours in the order first met, so that a tie goes to the first.
    std::vector<std::pair<COLORREF, int64_t>> counts;
    // Maps a colour to its position in counts, so finding it does not need a search and the order
    // of first meeting is kept.
    std::unordered_map<COLORREF, size_t> index;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            if (pixel == background) continue;
            auto [found, added] = index.try_emplace(pixel, counts.size());
            if (added) counts.emplace_back(pixel, 0);
            ++counts[found->second].second;
        }
    int64_t best = 0;
    for (const auto& [pixel, count] : counts)
        if (count > best) {
            best = count;
            color = pixel;
        }
    // The share is of the whole bitmap: 40 red, 10 blue and 50 background pixels on 10 x 10 give
    // red with 0.4.
    if (best > 0) share = double(best) / (double(width) * double(height));
}

bool RowRunsExceed(HDC dc, int width, int height, TColor color, double length, double pixelsPerMetre) {
    return PictureRunsExceed(
        height, width, [&](int y, int x) { return GetPixel(dc, x, y); }, color, length, pixelsPerMetre);
}

// Lines are columns here, so width is the number of lines and height their length, and
// pixelsPerMetre has to be the Y resolution.
bool ColumnRunsExceed(HDC dc, int width, int height, TColor color, double length, double pixelsPerMetre) {
    return PictureRunsExceed(
        width, height, [&](int x, int y) { return GetPixel(dc, x, y); }, color, length, pixelsPerMetre);
}

// ---- Entry points

std::unique_ptr<TPictureContourPainter> CreatePicturePainter(const TPaintParams& params, const TVectImage& picture,
                                                             uint8_t fixedSize, double referenceScale,
                                                             uint8_t paintMethod) {
    const TDRect& clip = params.DeviceInfo->ClipBounds();
    switch (paintMethod) {
    case kPicturePaintOutline:
        return std::make_unique<TOutlinePicturePainter>(params, picture, referenceScale, fixedSize, clip);
    case kPicturePaintFill:
        return std::make_unique<TFillPicturePainter>(params, picture, referenceScale, fixedSize, clip);
    // An unknown method is not refused here; it raises from CreateEnumerator once pictures are
    // painted.
    default:
        return std::make_unique<TEnumeratorBasedPictureContourPainter>(paintMethod, params, picture, referenceScale,
                                                                       fixedSize, clip);
    }
}

void PaintPictureAlongContour(const TPaintParams& params, const TVectImage& picture, uint8_t fixedSize,
                              double referenceScale, uint8_t paintMethod, TContour& contour) {
    CreatePicturePainter(params, picture, fixedSize, referenceScale, paintMethod)->Paint(contour);
}

// ---- Transforms

TPictureTransform::TPictureTransform(const TVectImage& picture, uint8_t paintMethod, double referenceScale,
                                     double paintScale, bool flip)
    : TMatrixTransform(referenceScale), picture_(&picture), paintMethod_(paintMethod), flip_(flip),
      factor_(referenceScale > 0 ? paintScale / referenceScale : 1) {}

void TPictureTransform::SetPosition(const TDPoint& point) {
    // Starting afresh lets one transform be placed again and again. Translate comes last so that
    // the point itself is not scaled: without flip, factor 2 and point (10, 5) take (1, 1) to (12,
    // 7).
    Matrix.Init();
    if (flip_) Matrix.Reflect(false, true);
    Matrix.Scale(factor_, factor_);
    Matrix.Translate(point.X, point.Y);
}

// For an open part A-B-C, VertexFirst accepts the edge A-B and places at A, and VertexLast accepts
// B-C and places at C. A refused edge leaves the matrix as it was.
bool TPictureTransform::SetPlacement(const ContoursAndComplex::TContourEdgeEnum& edge) {
    if (paintMethod_ == kPicturePaintVertexFirst && !edge.IsFirstOfPart()) return false;
    if (paintMethod_ == kPicturePaintVertexLast && !edge.IsLastOfPart()) return false;
    const bool atEnd = paintMethod_ == kPicturePaintVertexIn || paintMethod_ == kPicturePaintVertexLast;
    const TDPoint& point = atEnd ? edge.Edge.P2 : edge.Edge.P1;
    // At the end of an edge the picture is turned half round, so its X axis points back along the
    // edge; for an edge running to the right the angle is -pi.
    const double angle = atEnd ? ContoursAndComplex::EdgeEndDirection(edge.Edge) - std::numbers::pi
                               : ContoursAndComplex::EdgeStartDirection(edge.Edge);
    Matrix.Init();
    if (flip_) Matrix.Reflect(false, true);
    Matrix.Scale(factor_, factor_);
    Matrix.Rotate(angle);
    Matrix.Translate(point.X, point.Y);
    return true;
}

void TPictureTransform::FitToSegment(const TDPoint& p1, const TDPoint& p2) {
    const TDRect& frame = picture_->Margins();
    const double length = std::hypot(p2.X - p1.X, p2.Y - p1.Y);
    // A frame without width would divide by zero; factor 0 shrinks the picture to the point p1
    // instead.
    const double k = frame.Width() != 0 ? length / frame.Width() : 0;
    Matrix.Init();
    if (flip_) Matrix.Reflect(false, true);
    // Just X is shifted, so the picture's line Y = 0 lies on the segment. With a frame from -1 to
    // 3 and a segment from (0, 0) to (0, 8), k is 2 and, without flip, (3, 0) goes to (4, 0), (8,
    // 0) and, turned, to (0, 8).
    Matrix.Translate(-frame.X1, 0);
    Matrix.Scale(k, k);
    Matrix.Rotate(std::atan2(p2.Y - p1.Y, p2.X - p1.X));
    Matrix.Translate(p1.X, p1.Y);
}

double TPictureTransform::TransformLength(double length) const {
    // For the rectangle method lengths follow the picture factor, whatever scale the matrix holds.
    return paintMethod_ == kPicturePaintRect ? length * factor_ : TMatrixTransform::TransformLength(length);
}

TDPoint TVectorFillTransform::TransformPoint(const TDPoint& p) const {
    const double y = Mirror ? -p.Y : p.Y;
    // Along X, with Frame.X1 = 2, Factor = 3 and OriginX = 10, the point 4 lands at 2 x 3 + 10 =
    // 16.
    return {(p.X - Frame.X1) * Factor + OriginX, OriginY + Factor * (y - Frame.Y1)};
}

TDRect TVectorFillTransform::TransformBounds(const TDRect& rect) const {
    TDRect result;
    const TDPoint first = TransformPoint(rect.MinXMinY());
    // Started from a real corner so that (0, 0) does not get into the box. All four corners are
    // taken because Mirror or a negative factor swaps minimum and maximum.
    result.Init(first.X, first.Y, first.X, first.Y);
    for (const TDPoint& corner : {rect.MinXMaxY(), rect.MaxXMinY(), rect.MaxXMaxY()})
        result.IncludePoint(TransformPoint(corner));
    return result;
}

} // namespace korvo
