// The text figure and the rotated line writer (see TextFigures.h).
#include "figures/TextFigures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/ZeSysUtilsStreams.h"
#include "platform/Streams.h"

namespace korvo {

using Geomet::StreamVersion;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Per Orientation: the text angle (degrees, counter-clockwise) and the grab
// point that anchors the text for Alignment 0, 1 and 2.
struct TTextFigureLayoutRow {
    // Added to the angle of the transformed frame in Paint, so a frame turned by 30 degrees with
    // orientation 3 writes at 90 + 30 = 120 degrees.
    double Angle;
    int Anchor[3];
};
constexpr TTextFigureLayoutRow kTextFigureLayout[4] = {
    {0, {6, 4, 5}}, {180, {2, 0, 1}}, {270, {4, 2, 3}}, {90, {0, 6, 7}}};
// The TTextOut alignment code of each Alignment: left, right, centre.
constexpr uint8_t kTextFigureAlignCodes[3] = {0, 2, 1};
// The device text alignment of TTextOut's low nibble: left, centre, right (top).
constexpr uint32_t kTextOutDeviceAlign[3] = {TA_LEFT | TA_TOP, TA_CENTER | TA_TOP, TA_RIGHT | TA_TOP};

// First stream version that holds the orientation and indent; LoadFromStream must keep testing it
// or older data would be read out of step.
constexpr uint16_t kTextFigureOrientationVersion = 270;
constexpr uint16_t kTextFigureFieldsVersion = 283;

double TextFigureDistance(const TDPoint& a, const TDPoint& b) {
    return std::hypot(b.X - a.X, b.Y - a.Y);
}

} // namespace

// Each break character closes the current line, so "a\n\nb" gives "a", "", "b" while "a\n" gives
// just "a". Without pairsBothWays, LF CR counts as two breaks.
std::vector<std::string> SplitFigureTextLines(const std::string& text, bool pairsBothWays) {
    std::vector<std::string> lines;
    std::string line;
    // True while characters have been collected since the last break; it decides whether the tail
    // after the loop is a line.
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            pending = true;
            continue;
        }
        lines.push_back(std::move(line));
        // The string was moved from, so it is cleared to a known empty state before reuse.
        line.clear();
        pending = false;
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Steps over the second character of a pair, which would otherwise add an empty line.
        if ((c == '\r' && next == '\n') || (pairsBothWays && c == '\n' && next == '\r')) ++i;
    }
    if (pending) lines.push_back(std::move(line));
    return lines;
}

// ---- TTextFigure ----------------------------------------------------------------------

TTextFigure::TTextFigure() : lines_{"Текст"}, font_(InitFontInfo()) {}

// SetText compares against this joined form, so the separator here decides what counts as
// unchanged text.
std::string TTextFigure::GetText() const {
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines_[i];
    }
    return text;
}

// Text with bare LF breaks differs from the CR LF form, so it is split, stored and notified even
// if the resulting lines are equal.
void TTextFigure::SetText(const std::string& text) {
    if (GetText() == text) return;
    lines_ = SplitFigureTextLines(text, false);
    Changed();
}

void TTextFigure::SetFont(const TFontInfo& font) {
    StoreChanged(font_, font, SameFontInfo);
}

// The value is stored without a range check; Paint reads anything above 2 as 0, and SaveToStream
// writes it as stored.
void TTextFigure::SetAlignment(uint8_t alignment) {
    StoreChanged(alignment_, alignment);
}

void TTextFigure::SetOrientation(uint8_t orientation) {
    StoreChanged(orientation_, orientation);
}

void TTextFigure::SetIndent(double indent) {
    StoreChanged(indent_, indent);
}

// The reads must keep the order of the writes in SaveToStream. Fields are assigned directly, so
// Changed does not run here.
void TTextFigure::LoadFromStream(TStream& stream) {
    TRectFigure::LoadFromStream(stream);
    font_ = ReadFontInfo(stream);
    alignment_ = StreamReadByte(stream);
    // Data older than version 270 has neither field, so both are reset first; a reused figure
    // would otherwise keep its former values.
    orientation_ = 0;
    indent_ = 0;
    if (StreamVersion >= kTextFigureOrientationVersion) {
        orientation_ = StreamReadByte(stream);
        indent_ = StreamReadDouble(stream);
    }
    fieldSubstitution_ = StreamVersion >= kTextFigureFieldsVersion ? StreamReadByte(stream) != 0 : true;
    const int16_t count = StreamReadSmallInt(stream);
    lines_.clear();
    // A zero or negative count leaves the figure with no lines.
    if (count <= 0) return;
    CheckStreamCount(stream, count, 1, "text lines");
    lines_.reserve(size_t(count));
    for (int16_t i = 0; i < count; ++i) lines_.push_back(StreamReadStr(stream));
}

void TTextFigure::SaveToStream(TStream& stream) {
    // Runs before the base class writes, so too long a list leaves the stream untouched; it also
    // keeps the later cast to int16_t in range.
    CheckFigureWriteCount(int64_t(lines_.size()));
    TRectFigure::SaveToStream(stream);
    WriteFontInfo(stream, font_);
    StreamWriteByte(stream, alignment_);
    StreamWriteByte(stream, orientation_);
    StreamWriteDouble(stream, indent_);
    StreamWriteByte(stream, fieldSubstitution_ ? 1 : 0);
    StreamWriteSmallInt(stream, int16_t(lines_.size()));
    for (const std::string& line : lines_) StreamWriteStr(stream, line);
}

void TTextFigure::CollectColors(TPalColors& palette) const {
    AddFontColor(font_, palette);
}

std::vector<std::string> TTextFigure::LinesToPaint() const {
    const TVectImage* picture = Owner();
    if (!picture || !picture->OnSubstituteText || !fieldSubstitution_) return lines_;
    std::vector<std::string> result;
    for (const std::string& stored : lines_) {
        // The handler edits a copy, so the stored line keeps its fields for the next painting.
        std::string line = stored;
        picture->OnSubstituteText(line);
        std::vector<std::string> parts = SplitFigureTextLines(line, true);
        // A line substituted with nothing still takes up one line height, so the lines below it
        // stay in place.
        if (parts.empty()) parts.emplace_back();
        for (std::string& part : parts) result.push_back(std::move(part));
    }
    return result;
}

// Measures and places the text first, then paints the frame and last the lines, so the fill does
// not cover them. The early returns come before the frame, so they leave the whole figure undrawn.
void TTextFigure::Paint(const TPaintParams& params) {
    const TPaintOptions& options = params.Options;
    if (options.TextsOff) return;
    if (options.MaskMode >= kFigureModeXorOutline) {
        TRectFigure::Paint(params);
        return;
    }
    TDeviceInfo& info = *params.DeviceInfo;
    const TFontInfo font = PaintParamsAdjustFont(params, font_);
    const LOGFONT logFont = FontInfoToLogFont(font, params.Scale, info.ScaleX());
    if (logFont.lfHeight == 0) return;
    const std::vector<std::string> lines = LinesToPaint();
    // Values outside the tables are read as the first entry.
    const TTextFigureLayoutRow& row = kTextFigureLayout[orientation_ < 4 ? orientation_ : 0];
    const int alignment = alignment_ < 3 ? alignment_ : 0;
    const int grabPoint = row.Anchor[alignment];
    const HDC dc = params.Canvas->Handle();

    TPoint anchor;
    int32_t boxHeight = 0;
    TRect clip;
    bool clipped = false;
    bool placed = true;
    double extraAngle = 0;
    if (!options.Transform) {
        TRect r = info.WorldRectToDeviceRect(rect_);
        // The indent is in millimetres and the picture in metres: 5 becomes 0.005 before
        // conversion to pixels.
        const int32_t indent = info.WorldLengthToDevice(indent_ / 1000, params.Scale);
        r = TRect{r.Left + indent, r.Top + indent, r.Right - indent, r.Bottom - indent};
        boxHeight = r.Bottom - r.Top;
        anchor = DeviceRectGrabPoint(r, grabPoint);
        // The clip is an upright device rectangle, so it is set just for the case without a
        // transform; transformed text is written unclipped.
        clip = r;
        clipped = true;
    } else {
        const TTransform& transform = *options.Transform;
        TDRect shrunk = GetRect();
        shrunk.Inflate(-indent_ / 1000, -indent_ / 1000);
        if (options.FitTexts) {
            // The widest line at the transformed font size must fit along the
            // transformed bottom edge, within 2 pixels.
            const double size = std::nearbyint(transform.TransformLength(font_.Size));
            // Written as a negated range test so that NaN is refused too, before the cast to
            // int16_t.
            if (!(size >= INT16_MIN && size <= INT16_MAX)) return;
            TFontInfo fitted = font_;
            fitted.Size = int16_t(size);
            if (fitted.ForZoomScale == 0) fitted.ForZoomScale = 1;
            int32_t width = 0;
            {
                // This object lives in its own block, so its font is deselected and deleted before
                // the drawing font is selected. The fitted font serves for measuring; drawing uses
                // logFont.
                TTextOut measure(dc, 0, FontInfoToLogFont(fitted, params.Scale, info.ScaleX()));
                if (!measure.HasFont()) return;
                width = measure.MaxLineWidth(lines);
            }
            const double length = info.DeviceToPaperLength(width);
            const double unit = transform.TransformLength(1.0);
            if (!(unit != 0)) return;
            const TDPoint start = shrunk.MinXMinY();
            // Takes the text length back to picture units and sends it through the transform
            // again. With unit lengths 1 and 4, TransformLength gives a factor of 2, so text 0.1
            // long becomes 0.05 and is drawn as 0.05, and the figure is skipped unless 2 pixels
            // cover the gap.
            const TDPoint end{start.X + length / unit, start.Y};
            const double drawn = TextFigureDistance(transform.TransformPoint(start), transform.TransformPoint(end));
            if (drawn < length - info.DeviceToPaperLength(2)) return;
        }
        const TDPoint corner0 = transform.TransformPoint(RectGrabPoint(shrunk, 0));
        const TDPoint corner2 = transform.TransformPoint(RectGrabPoint(shrunk, 2));
        if (corner0.IsEqual(corner2)) {
            // No direction to write in: the frame alone.
            placed = false;
        } else {
            Geomet::TCoordSys frame;
            // The origin is corner 0 and the X axis runs to corner 2, so the local Y of corner 6
            // is the box height measured across the writing direction, even when the transform
            // slants the box.
            frame.InitPoints(corner0, corner2);
            const TDPoint corner6 = transform.TransformPoint(RectGrabPoint(shrunk, 6));
            anchor = info.PaperToDevice(transform.TransformPoint(RectGrabPoint(shrunk, grabPoint)));
            // The alignment codes Paint passes have a zero high nibble, so DrawLines starts at the
            // anchor and this height does not shift the lines.
            boxHeight = info.PaperToDeviceLength(std::abs(frame.LocalY(corner6)));
            extraAngle = double(frame.GetAngle()) * 180 / std::numbers::pi;
        }
    }
    // The canvas selects its own tools first, so that painting the frame
    // leaves the text font in place.
    params.Canvas->RequireTools();
    TTextOut out(dc, row.Angle + extraAngle, logFont);
    if (!out.HasFont()) return;
    TRectFigure::Paint(params);
    if (placed)
        out.DrawLines(lines, anchor.X, anchor.Y, boxHeight, kTextFigureAlignCodes[alignment], clipped ? &clip : nullptr,
                      font.Color);
}

// ---- TTextOut -----------------------------------------------------------------------------

TTextOut::TTextOut(HDC dc, double angle, const LOGFONT& logFont) : dc_(dc), angle_(angle) {
    LOGFONT turned = logFont;
    // GDI takes the escapement in tenths of a degree: 30 degrees becomes 300.
    turned.lfEscapement = int32_t(std::lround(angle * 10));
    font_ = CreateFontIndirect(turned);
    // Without a font nothing is selected, previous_ stays 0 and the destructor has nothing to
    // undo. Callers test HasFont before measuring or drawing.
    if (font_) previous_ = SelectObject(dc_, font_);
}

TTextOut::~TTextOut() {
    // The old font goes back first because a GDI object must not be deleted while it is selected.
    // The device context must therefore outlive this object.
    if (previous_) SelectObject(dc_, previous_);
    if (font_) DeleteObject(font_);
}

// Measures with the font selected by the constructor; a line whose extent cannot be obtained is
// left out of the maximum.
int32_t TTextOut::MaxLineWidth(const std::vector<std::string>& lines) const {
    int32_t widest = 0;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        TPoint size;
        if (GetTextExtentPoint32(dc_, line, size)) widest = std::max(widest, size.X);
    }
    return widest;
}

void TTextOut::DrawLines(const std::vector<std::string>& lines, int32_t x, int32_t y, int32_t boxHeight,
                         uint8_t align, const TRect* clip, TColor color) const {
    TEXTMETRIC metrics;
    GetTextMetrics(dc_, metrics);
    const double total = double(lines.size()) * metrics.tmHeight;
    Geomet::TCoordSys frame;
    // The angle is negated because device Y grows downwards. At 90 degrees the text runs up the
    // page and each next line lies to the right of the one before.
    frame.InitAngle(TDPoint{double(x), double(y)}, -angle_ * std::numbers::pi / 180);
    double offset = 0;
    // Three lines of 20 pixels in a box of 100 start at 20 when centred and at 40 at the bottom. A
    // block taller than the box gets a negative offset and starts before the anchor.
    switch (align >> 4) {
    case 1: offset = boxHeight / 2.0 - total / 2; break;
    case 2: offset = boxHeight - total; break;
    default: break;
    }
    const uint8_t horizontal = align & 0x0F;
    // Must be created before the mode and colour are set below, since its constructor saves the
    // values that it restores on leaving.
    TTextOutStateGuard guard(dc_, kTextOutDeviceAlign[horizontal < 3 ? horizontal : 0]);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, ColorToRGB(color));
    for (const std::string& line : lines) {
        const TDPoint p = frame.LocalXYToGlobal(0, offset);
        // The unrounded offset is kept and each position rounded afresh, so rounding errors do not
        // add up over many turned lines.
        ExtTextOut(dc_, int(std::lround(p.X)), int(std::lround(p.Y)), clip ? ETO_CLIPPED : 0, clip, line);
        offset += metrics.tmHeight;
    }
}

} // namespace korvo
