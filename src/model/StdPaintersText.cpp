// The text painter: one label template, expanded for the object, placed on
// the shape's first segment and drawn turned with it, by the render engine
// when it paints text, else through the device context. See StdPainters.h.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "figures/TextFigures.h"
#include "geometry/Complex.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "platform/RunTimeErrors.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Versions from this one keep the font record's stream form.
constexpr uint16_t kTextPainterFontRecordVersion = 261;
// Versions from this one keep Flags and BackColor.
constexpr uint16_t kTextPainterFlagsVersion = 275;
// The height in pixels at which labels are measured.
constexpr double kTextPainterMeasureHeight = 1000;
// The hit tolerance of labels in paper metres.
constexpr double kTextPainterHitTolerance = 0.00025;

// A device context like the screen's, for measuring; released when it goes.
class TTextMeasureDC {
public:
    // A null source makes GDI create a memory context matching the screen, so measuring needs no
    // window and draws nothing visible.
    TTextMeasureDC() : dc_(CreateCompatibleDC(0)) {}
    ~TTextMeasureDC() { DeleteDC(dc_); }
    TTextMeasureDC(const TTextMeasureDC&) = delete;
    TTextMeasureDC& operator=(const TTextMeasureDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

// A font selected into a device context for a scope; deleted afterwards.
class TTextPainterFont {
public:
    // If the font cannot be created the context is left untouched and Made returns false; callers
    // must check it before measuring or drawing.
    TTextPainterFont(HDC dc, const LOGFONT& log) : dc_(dc), font_(CreateFontIndirect(log)) {
        if (font_) previous_ = SelectObject(dc_, font_);
    }
    ~TTextPainterFont() {
        if (!font_) return;
        // The earlier font goes back first, because a GDI object must not be deleted while it is
        // selected into a context.
        SelectObject(dc_, previous_);
        DeleteObject(font_);
    }
    TTextPainterFont(const TTextPainterFont&) = delete;
    TTextPainterFont& operator=(const TTextPainterFont&) = delete;
    bool Made() const { return font_ != 0; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ previous_ = 0;
};

// Saves the background colour and mode and the text alignment of a device
// context, aligns text at the bottom, and puts them back when the scope ends.
class TTextPainterDCState {
public:
    // SetTextAlign returns the former alignment, so align_ receives the old value while the new
    // one takes effect. The text colour is not among the things restored.
    explicit TTextPainterDCState(HDC dc)
        : dc_(dc), color_(GetBkColor(dc)), mode_(GetBkMode(dc)), align_(SetTextAlign(dc, TA_BOTTOM)) {}
    ~TTextPainterDCState() {
        SetBkColor(dc_, color_);
        SetBkMode(dc_, mode_);
        SetTextAlign(dc_, align_);
    }
    TTextPainterDCState(const TTextPainterDCState&) = delete;
    TTextPainterDCState& operator=(const TTextPainterDCState&) = delete;

private:
    HDC dc_;
    COLORREF color_;
    int mode_;
    uint32_t align_;
};

// Tenths of a degree, rounded half to even; a range error beyond 32 bits.
int32_t TextPainterEscapement(double angle) {
    // An angle of pi/6 is 30 degrees and gives 300. Ties go to even under the default rounding
    // mode, which nearbyint follows.
    const double tenths = std::nearbyint(angle * 180 / std::numbers::pi * 10);
    // The condition is written as a negated range test so that a NaN, for which both comparisons
    // are false, raises the error too instead of reaching the cast.
    if (!(tenths >= std::numeric_limits<int32_t>::min() && tenths <= std::numeric_limits<int32_t>::max()))
        RaiseRangeError();
    return static_cast<int32_t>(tenths);
}

std::string TextPainterExpand(const std::string& text, TSemAccess* semAccess) {
    return semAccess ? semAccess->FormatText(text) : text;
}

} // namespace

TTextPainter::TTextPainter() : TPainter(PainterKindText), Font(InitFontInfo()) {}

// Reads three layouts by Geomet::StreamVersion: loose font fields before 261, a font record from
// 261, and flags with a background colour from 275.
void TTextPainter::LoadData(TStream& stream) {
    const uint16_t version = Geomet::StreamVersion;
    if (version >= kTextPainterFontRecordVersion) {
        Font = ReadFontInfo(stream);
        Text = StreamReadStr(stream);
    } else {
        // Each field is read into its own local because the order of these reads is the stream's
        // layout, while C++ does not fix the order in which function arguments are evaluated.
        const auto color = static_cast<TColor>(StreamReadInteger(stream));
        const std::string name = StreamReadStr(stream);
        const int16_t size = StreamReadSmallInt(stream);
        const uint8_t style = StreamReadByte(stream);
        Text = StreamReadStr(stream);
        double forZoomScale = StreamReadDouble(stream);
        // The old layout held the reciprocal, so 0.002 becomes 500. Zero stays zero and means a
        // label whose size does not follow the scale.
        if (forZoomScale != 0) forZoomScale = 1 / forZoomScale;
        Font = MakeFontInfo(name, style, color, size, forZoomScale, 0, 0);
    }
    if (version >= kTextPainterFlagsVersion) {
        Flags = StreamReadInteger(stream);
        BackColor = static_cast<TColor>(StreamReadInteger(stream));
    } else {
        // Set explicitly so that a painter loaded again keeps nothing from before. Flags of 0 put
        // the label at the segment's start with no background fill; the colour is white.
        Flags = 0;
        BackColor = 0xFFFFFF;
    }
}

void TTextPainter::SaveData(TStream& stream) {
    WriteFontInfo(stream, Font);
    StreamWriteStr(stream, Text);
    StreamWriteInteger(stream, Flags);
    StreamWriteInteger(stream, static_cast<int32_t>(BackColor));
}

void TTextPainter::Assign(const TPainter& source) {
    TPainter::Assign(source);
    const auto& painter = static_cast<const TTextPainter&>(source);
    Font = painter.Font;
    Text = painter.Text;
    Flags = painter.Flags;
    BackColor = painter.BackColor;
}

// Works out where the label lies: the first segment gives a frame, the measured text a size, and
// the flags an offset in that frame. Returns false, with placement untouched, when the contour has
// no segment or the segment has no length. A null projection means the contour's own coordinates.
bool TTextPainter::ComputePlacement(TProjection* projection, const TContour& contour,
                                    TTextWithPlacement& placement, TSemAccess* semAccess) const {
    ContoursAndComplex::TContourSegmentEnum segment;
    if (!segment.First(contour)) return false;
    // Declared outside the block because projection points into it until the function ends.
    ComPtr<TProjection> identity;
    if (!projection) {
        identity = ComPtr<TProjection>(new TMatrixProjection);
        projection = identity.Get();
    }
    const Geomet::TDPoint q1 = projection->Forward(segment.Segment.P1);
    const Geomet::TDPoint q2 = projection->Forward(segment.Segment.P2);
    // Compared after projection, since it is the projected segment that must have a direction for
    // the frame's X axis.
    if (q1.X == q2.X && q1.Y == q2.Y) return false;
    Geomet::TCoordSys frame;
    frame.InitPoints(q1, q2);
    placement.Angle = static_cast<double>(frame.GetAngle());
    placement.Text = TextPainterExpand(Text, semAccess);

    Geomet::TDPoint size = MeasureText(placement.Text);
    // MeasureText gives the size at the font's reference scale, so it is stretched to the current
    // one: a scale of 1000 with ForZoomScale 500 doubles it. Zero keeps the size on paper fixed.
    if (Font.ForZoomScale != 0) {
        const double k = projection->GetScale() / Font.ForZoomScale;
        size.X *= k;
        size.Y *= k;
    }
    const double length = frame.LocalX(q2);
    double x0 = 0, y0 = 0;
    // On a segment 0.10 long, a label 0.04 wide starts at 0.03 when centred and at 0.06 when
    // right-aligned. A label longer than the segment gets a negative start and overhangs it.
    switch (Flags & zetpfHorMask) {
    case zetpfHorCenter: x0 = length / 2 - size.X / 2; break;
    case zetpfHorRight: x0 = length - size.X; break;
    default: break;
    }
    // The offset runs across the segment: a height of 0.005 starts at -0.0025 when centred and at
    // -0.005 for top. Otherwise the label begins on the segment itself.
    switch (Flags & zetpfVerMask) {
    case zetpfVerCenter: y0 = -size.Y / 2; break;
    case zetpfVerTop: y0 = -size.Y; break;
    default: break;
    }
    const double x1 = x0 + size.X, y1 = y0 + size.Y;
    // The corners run round the rectangle in order, so GetPaperOutline can join them as they come.
    // Corner 0 is the one Paint uses as the text's origin.
    placement.PaperCorners = {frame.LocalXYToGlobal(x0, y0), frame.LocalXYToGlobal(x1, y0),
                              frame.LocalXYToGlobal(x1, y1), frame.LocalXYToGlobal(x0, y1)};
    for (size_t i = 0; i < placement.PaperCorners.size(); ++i)
        placement.WorldCorners[i] = projection->Inverse(placement.PaperCorners[i]);
    return true;
}

// Returns the size in metres at the font's reference scale. The text is measured with a font about
// 1000 pixels high and scaled back, which keeps whole-pixel rounding small compared with the
// result. Empty text or a font that cannot be made gives a zero size.
Geomet::TDPoint TTextPainter::MeasureText(std::string_view text) const {
    if (text.empty()) return {0, 0};
    const TTextMeasureDC screen;
    // Dots per inch become pixels per metre: 96 gives about 3779.5.
    const double pixelsPerMetre = GetDeviceCaps(screen.Handle(), LOGPIXELSX) / 0.0254;
    LOGFONT log = FontInfoToLogFont(Font, Font.ForZoomScale, pixelsPerMetre);
    // A font of no height cannot be measured (nor is it drawn).
    if (log.lfHeight == 0) return {0, 0};
    // The factor comes from the absolute height, so the sign of lfHeight survives: -20 gives a
    // factor of 50 and a height of -1000. An extent of 1500 pixels then comes back as 1500 /
    // 3779.5 / 50, about 0.0079 metres.
    const double k = kTextPainterMeasureHeight / std::abs(log.lfHeight);
    log.lfHeight = RoundGraphicPixels(log.lfHeight * k);
    const TTextPainterFont font(screen.Handle(), log);
    if (!font.Made()) return {0, 0};
    TPoint extent;
    GetTextExtentPoint32(screen.Handle(), text, extent);
    OUTLINETEXTMETRIC metrics;
    GetOutlineTextMetrics(screen.Handle(), metrics);
    // The height is the font's line spacing with leading and line gap, so it does not depend on
    // which letters the text holds.
    const double height = metrics.otmTextMetrics.tmHeight + metrics.otmTextMetrics.tmExternalLeading +
                          metrics.otmLineGap;
    return {extent.X / pixelsPerMetre / k, height / pixelsPerMetre / k};
}

void TTextPainter::Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) {
    if (params.Options.DrawTextMode) return;
    TDeviceInfo& info = *params.DeviceInfo;
    TProjection& projection = info.Projection();
    TTextWithPlacement placement;
    if (!ComputePlacement(&projection, contour, placement, semAccess)) return;

    Geomet::TDPoint paper = projection.Forward(placement.WorldCorners[0]);
    const Geomet::TDRect& bounds = info.ExtendedBounds();
    // An origin outside the extended bounds is moved to their nearest edge before it becomes
    // device pixels. The bounds may run either way, and std::clamp needs its lower limit first,
    // hence the min and max.
    paper.X = std::clamp(paper.X, std::min(bounds.X1, bounds.X2), std::max(bounds.X1, bounds.X2));
    paper.Y = std::clamp(paper.Y, std::min(bounds.Y1, bounds.Y2), std::max(bounds.Y1, bounds.Y2));
    const TPoint origin = info.PaperToDevice(paper);

    IRenderEngine* const engine = info.RenderEngine();
    // An engine that paints text takes over completely. It gets the angle in degrees with the sign
    // turned, so pi/6 is passed as -30, while the GDI path passes the same angle as 300 tenths.
    if (engine && engine->PaintsText()) {
        engine->PaintText(placement.Text, Font, static_cast<uint32_t>(Flags), BackColor, origin,
                          static_cast<float>(-placement.Angle * 180 / std::numbers::pi), projection.GetScale(),
                          info.ScaleX());
        return;
    }
    PaintWithGdi(placement, origin, params);
}

// Draws at the projection's current scale, unlike MeasureText, which works at the reference scale.
// A font of no height, or one that cannot be made, draws nothing.
void TTextPainter::PaintWithGdi(const TTextWithPlacement& placement, const TPoint& origin,
                                TPaintParams& params) const {
    TDeviceInfo& info = *params.DeviceInfo;
    LOGFONT log = FontInfoToLogFont(Font, info.Projection().GetScale(), info.ScaleX());
    if (log.lfHeight == 0) return;
    // GDI's default graphics mode expects both angles to be equal.
    log.lfEscapement = log.lfOrientation = TextPainterEscapement(placement.Angle);
    const HDC dc = params.Canvas->Handle();
    const TTextPainterFont font(dc, log);
    if (!font.Made()) return;
    SetTextColor(dc, ColorToRGB(Font.Color));

    // Must be created before the background calls below, as it records the values they change.
    const TTextPainterDCState state(dc);
    if ((Flags & zetpfOpaque) && !params.Options.DisableTextMethodFill) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, ColorToRGB(BackColor));
    } else {
        SetBkMode(dc, TRANSPARENT);
    }
    if (placement.Text.find('\r') == std::string::npos) {
        TextOut(dc, origin.X, origin.Y, placement.Text);
        return;
    }
    TPoint whole;
    // GetTextExtentPoint32 does not break lines, so the whole text measured at once still gives
    // the height of a single line, used below as the line step.
    GetTextExtentPoint32(dc, placement.Text, whole);
    // Device Y runs down: the label's frame there is turned by -Angle, so
    // that each line lies below the one before it across the label's axis.
    Geomet::TCoordSys frame;
    frame.InitAngle(Geomet::TDPoint{double(origin.X), double(origin.Y)}, -placement.Angle);
    const std::vector<std::string> lines = SplitFigureTextLines(placement.Text, false);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each position is computed from the line's index, not from the previous line, so rounding
        // does not add up. With no turn and a line height of 20, the third line lies 40 pixels
        // below the origin.
        const Geomet::TDPoint at = frame.LocalXYToGlobal(0, double(i) * whole.Y);
        TextOut(dc, RoundGraphicPixels(at.X), RoundGraphicPixels(at.Y), lines[i]);
    }
}

void TTextPainter::CollectColors(TPalColors& colors) {
    AddFontColor(Font, colors);
}

// Placement runs without a projection here, so the corners and the box are in the contour's own
// coordinates.
bool TTextPainter::GetBounds(const TContour& contour, TSemAccess* semAccess, Geomet::TDRect& rect) {
    TTextWithPlacement placement;
    if (!ComputePlacement(nullptr, contour, placement, semAccess)) return false;
    rect.InitByPointArray(placement.WorldCorners);
    return true;
}

// Tests in paper coordinates, where the tolerance of a quarter millimetre is the same at every
// zoom. The inside counts as a hit whatever GetPaperOutline reports as filled.
bool TTextPainter::HitTest(const TContour& contour, TSemAccess* semAccess, intptr_t, TPaintParams& params,
                           const TPoint& point) {
    using namespace ContoursAndComplex;
    const TBorrowedContour outline;
    bool filled = false;
    GetPaperOutline(contour, semAccess, filled, *outline, params);
    TContourHit hit;
    outline->HitTest(params.DeviceInfo->DeviceToPaper(point), kHitTestVertices | kHitTestEdges | kHitTestInside,
                     hit, kTextPainterHitTolerance);
    return hit.Kind != kHitNothing;
}

bool TTextPainter::PickNearest(const TContour& contour, TSemAccess* semAccess, TPainterHit& best,
                               TPaintParams& params, const TPoint& point) {
    using namespace ContoursAndComplex;
    const TBorrowedContour outline;
    bool filled = false;
    GetPaperOutline(contour, semAccess, filled, *outline, params);
    double distance = 0;
    const int32_t found =
        outline->PickDistance(params.DeviceInfo->DeviceToPaper(point), true, distance, kTextPainterHitTolerance);
    // The measured distance is dropped: a hit anywhere on the label ranks as a vertex at distance
    // 0, as a picture hit does in the symbol painter.
    return UpdateBestHit(found == kHitNothing ? kHitNothing : kHitVertex, best, 0);
}

// A label that cannot be placed meets no rectangle. The test uses the upright box, so a turned
// label can be reported when only an empty corner of its box overlaps.
bool TTextPainter::IntersectsRect(const TContour& contour, TSemAccess* semAccess, const Geomet::TDRect& rect) {
    Geomet::TDRect bounds;
    return GetBounds(contour, semAccess, bounds) && bounds.Intersects(rect);
}

// Adds to the outline without clearing it, so callers should pass an empty one. If the label
// cannot be placed nothing is added.
void TTextPainter::GetPaperOutline(const TContour& contour, TSemAccess* semAccess, bool& filled,
                                   TContour& outline, TPaintParams& params) {
    filled = false;
    TTextWithPlacement placement;
    if (!ComputePlacement(&params.DeviceInfo->Projection(), contour, placement, semAccess)) return;
    outline.MoveTo(placement.PaperCorners[0]);
    for (size_t i = 1; i < placement.PaperCorners.size(); ++i) outline.LineTo(placement.PaperCorners[i]);
    outline.CloseLine();
}

void TTextPainter::GetPaintExtent(TPaintParams&, Geomet::TDRect& rect) {
    // Only the line height is used, and it comes from the font's metrics; the two letters merely
    // keep MeasureText from returning zero for empty text.
    const double h = MeasureText("Ij").Y;
    rect.Init(-h, -h, h, h);
}

// The visitor sees the template itself, before any expansion for an object.
bool TTextPainter::AcceptTextVisitor(TPainterTextVisitor& visitor) {
    return visitor.Visit(Text);
}

} // namespace korvo
