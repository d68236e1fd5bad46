// The device point lists: merging points as they arrive, parts, bounds, the
// shared buffer, and painting with pen and brush records, including the
// partly transparent fills by constant alpha or by hollow pattern.
#include "render/GraphicUtilsDevPoints.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "render/BrushSamples.h"

namespace korvo {

namespace {

// Gathers contours into runs of device points and paints them with few GDI calls. Points enter
// Current through AddPoint, which merges them; FlushPart moves the part to the polygon or polyline
// list, and until then it is neither measured nor painted. Paint picks a plain fill, a
// constant-alpha blend through a clip path or a two-pass hollow pattern, and draws hatch and
// outline over the last two. AcquireDevPoints lends out one shared buffer that keeps its arrays
// and old contents between uses, so it needs Clear first.
constexpr int32_t kDevPointsGrowth = 32;

// Count + n + 32, or EIntOverflow.
int32_t DevPointsGrownCapacity(int32_t count, int32_t n) {
    return CheckedAdd(CheckedAdd(count, n), kDevPointsGrowth);
}

// Does nothing while count + n fits. From empty, one point makes room for 0 + 1 + 32 = 33, and the
// 34th for 33 + 1 + 32 = 66. Growing frees the old array, so pointers taken from it earlier are
// then dead.
template <class T>
void DevPointsGrow(std::unique_ptr<T[]>& items, int32_t& capacity, int32_t count, int32_t n) {
    if (n < 0) RaiseIntOverflow();
    if (CheckedAdd(count, n) <= capacity) return;
    const int32_t grown = DevPointsGrownCapacity(count, n);
    auto bigger = std::make_unique<T[]>(size_t(grown));
    std::copy(items.get(), items.get() + count, bigger.get());
    items = std::move(bigger);
    capacity = grown;
}

// Whether point goes on the run from anchor through direction. Integer
// points: the products in 128 bits (exact wherever 64 bits are), divided by
// the tolerance truncating towards zero.
__extension__ typedef __int128 TDevPointsWide;

bool DevPointsOnRun(const TPoint& a, const TPoint& b, const TPoint& p, int32_t tolerance) {
    using Wide = TDevPointsWide;
    // The two products of the cross product of p - a and b - a, equal when the three points are in
    // line. Coordinates widen before subtracting, as a difference can need 33 bits and a product
    // more than 64.
    const Wide left = Wide(int64_t(p.X) - a.X) * (int64_t(b.Y) - a.Y);
    const Wide right = Wide(int64_t(p.Y) - a.Y) * (int64_t(b.X) - a.X);
    // The 128-bit division only where the products leave 64 bits.
    constexpr Wide low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    // With a = (0,0), b = (2,1) and p = (5,2) the products are 5 and 4: not in line at tolerance
    // 1, but 5 / 3 and 4 / 3 both truncate to 1, so tolerance 3 accepts p.
    if (tolerance == 1) {
        if (left != right) return false;
    } else if (left >= low && left <= high && right >= low && right <= high) {
        if (int64_t(left) / tolerance != int64_t(right) / tolerance) return false;
    } else if (left / tolerance != right / tolerance) {
        return false;
    }
    // b has to lie between a and p, give or take the slack. A line that doubles back fails here:
    // (0,0), (4,0), (2,0) are collinear, yet the turning point (4,0) must stay.
    const int64_t slack = int64_t(tolerance) - 1;
    return std::min<int64_t>(a.X, p.X) - slack <= b.X && b.X <= std::max<int64_t>(a.X, p.X) + slack &&
           std::min<int64_t>(a.Y, p.Y) - slack <= b.Y && b.Y <= std::max<int64_t>(a.Y, p.Y) + slack;
}

// Doubles: the two quotients compared exactly.
bool DevPointsOnRun(const Geomet::TDPoint& a, const Geomet::TDPoint& b, const Geomet::TDPoint& p,
                    int32_t tolerance) {
    const double lhs = (p.X - a.X) * (b.Y - a.Y) / tolerance;
    const double rhs = (p.Y - a.Y) * (b.X - a.X) / tolerance;
    if (lhs != rhs) return false;
    const double slack = double(tolerance) - 1;
    return std::min(a.X, p.X) - slack <= b.X && b.X <= std::max(a.X, p.X) + slack &&
           std::min(a.Y, p.Y) - slack <= b.Y && b.Y <= std::max(a.Y, p.Y) + slack;
}

void DevPointsInclude(TRect& r, const TPoint& p) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
}

void DevPointsInclude(Geomet::TDRect& r, const Geomet::TDPoint& p) {
    r.X1 = std::min(r.X1, p.X);
    r.Y1 = std::min(r.Y1, p.Y);
    r.X2 = std::max(r.X2, p.X);
    r.Y2 = std::max(r.Y2, p.Y);
}

TRect DevPointsRectAt(const TPoint& p) { return TRect{p.X, p.Y, p.X, p.Y}; }
Geomet::TDRect DevPointsRectAt(const Geomet::TDPoint& p) { return Geomet::TDRect{p.X, p.Y, p.X, p.Y}; }

void DevPointsUnite(TRect& r, const TRect& other) {
    DevPointsInclude(r, TPoint{other.Left, other.Top});
    DevPointsInclude(r, TPoint{other.Right, other.Bottom});
}

void DevPointsUnite(Geomet::TDRect& r, const Geomet::TDRect& other) {
    DevPointsInclude(r, Geomet::TDPoint{other.X1, other.Y1});
    DevPointsInclude(r, Geomet::TDPoint{other.X2, other.Y2});
}

} // namespace

// ---- TPointListOf

template <class P>
void TPointListOf<P>::Clear() {
    closed_ = false;
    count_ = 0;
}

template <class P>
void TPointListOf<P>::Reserve(int32_t n) {
    DevPointsGrow(points_, capacity_, count_, n);
}

template <class P>
void TPointListOf<P>::Append(const P* points, int32_t n) {
    Reserve(n);
    std::copy(points, points + n, points_.get() + count_);
    count_ += n;
}

// Keeps only the ends of a straight run. Given (0,0), (1,0), (2,0), (2,5) at tolerance 1, (2,0)
// replaces (1,0), then (2,5) leaves the run and is appended, and (2,0) becomes the new anchor_:
// three points stored.
template <class P>
void TPointListOf<P>::AddPoint(const P& given, int32_t tolerance) {
    const P point = given; // given may live in this list's array, which may move
    tolerance = std::max(tolerance, 1);
    if (count_ == 0) {
        anchor_ = last_ = point;
        Append(&point, 1);
        return;
    }
    if (point == last_) return;
    last_ = point;
    if (count_ == 1) {
        direction_ = point;
        Append(&point, 1);
        return;
    }
    if (DevPointsOnRun(anchor_, direction_, point, tolerance)) {
        // direction_ stays at the second point of the run, so each new point is measured against
        // the same line and small deviations cannot add up.
        points_[size_t(count_ - 1)] = point;
        return;
    }
    anchor_ = points_[size_t(count_ - 1)];
    direction_ = point;
    Append(&point, 1);
}

template <class P>
bool TPointListOf<P>::GetBounds(TBounds& rect) const {
    if (count_ == 0) return false;
    rect = DevPointsRectAt(points_[0]);
    for (int32_t i = 1; i < count_; ++i) DevPointsInclude(rect, points_[size_t(i)]);
    return true;
}

// ---- TPolyPointListOf

template <class P>
void TPolyPointListOf<P>::Clear() {
    TPointListOf<P>::Clear();
    partCount_ = 0;
}

// Uses Append, not AddPoint: merging across the border of two parts would make partCounts_
// disagree with the stored points. The count is entered last, so a part whose points could not be
// stored is not listed.
template <class P>
void TPolyPointListOf<P>::AddPart(const TPointListOf<P>& part) {
    DevPointsGrow(partCounts_, partCapacity_, partCount_, 1);
    this->Append(part.Points(), part.Count());
    partCounts_[size_t(partCount_++)] = part.Count();
}

// ---- TDevPointsOf

template <class P>
void TDevPointsOf<P>::Clear() {
    polygons_.Clear();
    polylines_.Clear();
    current_.Clear();
}

template <class P>
void TDevPointsOf<P>::FlushPart() {
    // A closed part returns to its first point before it is stored: the square (0,0), (0,5),
    // (5,5), (5,0) gets a fifth point (0,0). If the part already ends there, AddPoint drops the
    // repeat.
    if (current_.Count() > 1) {
        if (current_.Closed()) {
            const P first = current_[0];
            current_.AddPoint(first, 1);
            polygons_.AddPart(current_);
        } else {
            polylines_.AddPart(current_);
        }
    }
    current_.Clear();
}

template <class P>
bool TDevPointsOf<P>::GetBounds(typename TPointListOf<P>::TBounds& rect) const {
    typename TPointListOf<P>::TBounds lines;
    const bool hasPolygons = polygons_.GetBounds(rect);
    const bool hasLines = polylines_.GetBounds(lines);
    if (!hasPolygons) {
        if (hasLines) rect = lines;
        return hasLines;
    }
    if (hasLines) DevPointsUnite(rect, lines);
    return true;
}

template class TPointListOf<TPoint>;
template class TPointListOf<Geomet::TDPoint>;
template class TPolyPointListOf<TPoint>;
template class TPolyPointListOf<Geomet::TDPoint>;
template class TDevPointsOf<TPoint>;
template class TDevPointsOf<Geomet::TDPoint>;

// ---- TDevPoints

void TDevPoints::AddRect(const TRect& rect, bool closed) {
    FlushPart();
    TPointList& part = Current();
    const TPoint corners[] = {{rect.Left, rect.Bottom}, {rect.Left, rect.Top}, {rect.Right, rect.Top},
                              {rect.Right, rect.Bottom}};
    for (const TPoint& corner : corners) part.AddPoint(corner, 1);
    part.SetClosed(closed);
    if (!closed) part.AddPoint(corners[0], 1);
}

void TDevPoints::PaintPolygons(TCanvas& canvas) const {
    const TPolyPointList& parts = Polygons();
    if (parts.PartCount() == 0) return;
    PolyPolygon(canvas.Handle(), parts.Points(), parts.PartCounts(), parts.PartCount());
}

void TDevPoints::PaintPolylines(TCanvas& canvas) const {
    const TPolyPointList& parts = Polylines();
    if (parts.PartCount() == 0) return;
    // The counts are never negative: the same bits as unsigned counts.
    PolyPolyline(canvas.Handle(), parts.Points(), reinterpret_cast<const uint32_t*>(parts.PartCounts()),
                 uint32_t(parts.PartCount()));
}

void TDevPoints::PaintShapes(TCanvas& canvas) const {
    canvas.RequireTools();
    PaintPolygons(canvas);
    PaintPolylines(canvas);
}

bool TDevPoints::CanAlphaBlend(TCanvas& canvas) {
    // AlphaBlend is always there; only the device decides.
    constexpr int kDisplayFileTechnology = 6;
    const HDC dc = canvas.Handle();
    const int technology = GetDeviceCaps(dc, TECHNOLOGY);
    return technology == DT_RASDISPLAY || technology == kDisplayFileTechnology ||
           (GetDeviceCaps(dc, SHADEBLENDCAPS) & SB_CONST_ALPHA) != 0;
}

// Transparency 2 gives 255 / 10 = 25, 6 gives 127 and 10 gives 229. The clamp lifts 0 from -25 to
// 0 and holds values above 11 at 255. At Transparency 255, a high byte of 0x40 gives 0xBF = 191.
uint8_t TransparentFillAlpha(const TBrushInfo& brush) {
    if (brush.Transparency == 255) return uint8_t((brush.Color >> 24) ^ 0xFF);
    return uint8_t(std::clamp((int(brush.Transparency) - 1) * 255 / 10, 0, 255));
}

namespace {

void CheckDevPointsCall(bool ok, const char* call) {
    if (!ok) throw EOSError(std::string("System Error.  Code: 0.\r\n") + call + " failed", 0);
}

// The share of 64 pixels that each hollow pattern paints in the colour:
// index 0 paints nothing, index d - 1 is the pattern of degree d.
constexpr std::array<int, 10> kHollowPatternInk{0, 1, 4, 8, 16, 32, 48, 56, 60, 63};

// The degree whose pattern comes nearest to alpha; 0 for none.
int DevPointsHollowDegree(const TBrushInfo& brush) {
    if (brush.Transparency >= 2 && brush.Transparency <= 10) return brush.Transparency;
    // Ink / 64 is compared with alpha / 255 by cross multiplication, which stays in integers.
    // Alpha 191 gives 191 x 64 = 12224; ink 48 gives 48 x 255 = 12240, the nearest, at index 6, so
    // the degree is 7. The strict comparison lets the sparser pattern win a tie.
    const int alpha = TransparentFillAlpha(brush);
    size_t best = 0;
    for (size_t i = 1; i < kHollowPatternInk.size(); ++i)
        if (std::abs(kHollowPatternInk[i] * 255 - alpha * 64) < std::abs(kHollowPatternInk[best] * 255 - alpha * 64))
            best = i;
    return best == 0 ? 0 : int(best) + 1;
}

} // namespace

void TDevPoints::Paint(TCanvas& canvas, const TRect& deviceRect, const TPenInfo& pen, const TBrushInfo& brush,
                       double scale, double pixelsPerMetre) const {
    if (brush.Style == kBrushStyleClear || brush.Transparency <= 1) {
        // Pen before brush: the pen record makes the background transparent, which would leave the
        // gaps of an opaque hatch unfilled.
        ApplyPenInfoToCanvas(pen, canvas, scale, pixelsPerMetre);
        ApplyBrushInfoToCanvas(brush, canvas);
        PaintPolygons(canvas);
        // The brush may have changed the pen's mode.
        ApplyPenInfoToCanvas(pen, canvas, scale, pixelsPerMetre);
        PaintPolylines(canvas);
        return;
    }
    const HDC dc = canvas.Handle();
    const bool hasPolygons = Polygons().PartCount() > 0;
    if (hasPolygons && CanAlphaBlend(canvas)) {
        TRect r;
        GetBounds(r);
        r = TRect{std::max(r.Left, deviceRect.Left), std::max(r.Top, deviceRect.Top),
                  std::min(r.Right, deviceRect.Right), std::min(r.Bottom, deviceRect.Bottom)};
        // Bounds wholly outside the device rectangle: nothing to fill.
        if (r.Left < r.Right && r.Top < r.Bottom) {
            TSavedDC saved(dc);
            // Between BeginPath and EndPath the polygons are recorded, not drawn. RGN_AND cuts the
            // path with the clip already set, so an outer clip still holds.
            CheckDevPointsCall(BeginPath(dc), "BeginPath");
            PaintPolygons(canvas);
            CheckDevPointsCall(EndPath(dc), "EndPath");
            CheckDevPointsCall(SelectClipPath(dc, RGN_AND), "SelectClipPath");
            TBitmap colour(1, 1);
            // The high byte is masked off because at Transparency 255 it carries the opacity, not
            // colour.
            colour.Canvas().SetPixel(0, 0, brush.Color & 0xFFFFFF);
            SetStretchBltMode(dc, COLORONCOLOR);
            BLENDFUNCTION blend;
            blend.BlendOp = AC_SRC_OVER;
            blend.BlendFlags = 0;
            blend.SourceConstantAlpha = TransparentFillAlpha(brush);
            blend.AlphaFormat = 0;
            CheckDevPointsCall(AlphaBlend(dc, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                                          colour.Canvas().Handle(), 0, 0, 1, 1, blend),
                               "AlphaBlend");
        }
    } else if (hasPolygons) {
        if (const int degree = DevPointsHollowDegree(brush); degree != 0) {
            const int oldRop2 = GetROP2(dc);
            const COLORREF oldText = GetTextColor(dc);
            // No outline, since the polygons are painted twice here. The tools are selected before
            // the pattern brush goes in directly, because a later RequireTools may put the
            // canvas's own brush back.
            canvas.Pen().Style = TPenStyle::psClear;
            canvas.RequireTools();
            const HBRUSH pattern = CreatePatternBrush(HollowBitmap(degree)->Handle());
            const HGDIOBJ oldBrush = SelectObject(dc, pattern);
            // A monochrome pattern takes the text colour for its 0 bits and the background colour
            // for its 1 bits.
            SetBkColor(dc, clWhite);
            SetBkMode(dc, OPAQUE);
            // Under the pattern's 0 bits: black, then xor Color gives Color.
            // Under its 1 bits: not the destination, then xor white gives it back.
            SetTextColor(dc, clBlack);
            // For a channel value of 0x30 under a white bit, the first pass leaves the inverse,
            // 0xCF, and the second gives 0xCF xor 0xFF = 0x30 again.
            SetROP2(dc, R2_MASKPENNOT);
            PaintPolygons(canvas);
            SetTextColor(dc, ColorToRGB(brush.Color));
            SetROP2(dc, R2_XORPEN);
            PaintPolygons(canvas);
            SelectObject(dc, oldBrush);
            DeleteObject(pattern);
            SetROP2(dc, oldRop2);
            SetTextColor(dc, oldText);
        }
    }
    // Hatch lines go over the finished fill at full strength, with a transparent background so
    // that the gaps keep the blended colour.
    if (hasPolygons && brush.Style >= 2 && brush.Style <= kBrushStyleLastHatch) {
        const COLORREF oldBk = GetBkColor(dc);
        const int oldBkMode = GetBkMode(dc);
        canvas.Pen().Mode = TPenMode::pmCopy;
        canvas.Pen().Style = TPenStyle::psClear;
        canvas.Brush() = TCanvasBrush{static_cast<TBrushStyle>(brush.Style), brush.HatchColor};
        canvas.RequireTools();
        SetBkColor(dc, clWhite);
        SetBkMode(dc, TRANSPARENT);
        PaintPolygons(canvas);
        SetBkColor(dc, oldBk);
        SetBkMode(dc, oldBkMode);
    }
    if (pen.Style != kPenStyleClear) {
        // The steps above may have left a clear pen, so the record is applied again. The clear
        // brush keeps PolyPolygon from filling over the result.
        ApplyPenInfoToCanvas(pen, canvas, scale, pixelsPerMetre);
        canvas.Brush().Style = TBrushStyle::bsClear;
        canvas.RequireTools();
        PaintPolygons(canvas);
        PaintPolylines(canvas);
    }
}

// ---- The shared buffer

namespace {

struct TSharedDevPoints {
    std::unique_ptr<TDevPoints> Buffer;
    bool Taken = false;
};

TSharedDevPoints& SharedDevPoints() {
    static TSharedDevPoints shared;
    return shared;
}

} // namespace

TAcquiredDevPoints AcquireDevPoints() {
    TSharedDevPoints& shared = SharedDevPoints();
    // A nested request finds the buffer taken and gets its own instance, so the outer painter's
    // points survive.
    if (shared.Taken) return TAcquiredDevPoints(new TDevPoints);
    if (!shared.Buffer) shared.Buffer = std::make_unique<TDevPoints>();
    shared.Taken = true;
    return TAcquiredDevPoints(shared.Buffer.get());
}

bool TDevPoints::IsShared() const { return this == SharedDevPoints().Buffer.get(); }

// Only the flag is reset for the shared buffer, which SharedDevPoints owns. Any other instance
// must come from new, since it deletes itself, and must not be touched afterwards.
void TDevPoints::Release() {
    if (IsShared())
        SharedDevPoints().Taken = false;
    else
        delete this;
}

// ---- Brush samples

void PaintBrushSampleAsMap(TCanvas& canvas, const TBrushInfo& brush, const TRect& rect) {
    TAcquiredDevPoints points = AcquireDevPoints();
    points->Clear();
    // A polygon fills up to one pixel before its right and bottom edges: the
    // part is the cell itself, not the widened rectangle.
    const TRect cell{rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1};
    // For rect (0,0,17,17) the cell is (0,0,16,16), which fills pixels 0 to 15 each way.
    points->AddRect(cell, true);
    points->Finish();
    double pixelsPerMetreX, pixelsPerMetreY;
    GetCanvasPixelsPerMetre(canvas, pixelsPerMetreX, pixelsPerMetreY);
    const TPenInfo noOutline = MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 0);
    points->Paint(canvas, cell, noOutline, brush, 1, pixelsPerMetreX);
}

void InitMapBrushSamples() { SetBrushSamplePainter(PaintBrushSampleAsMap); }

} // namespace korvo
