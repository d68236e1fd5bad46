// The records' defaults, comparisons and stream forms, the font dialog, the
// zoom rule, the colour texts and the scale texts. The canvas side is GraphicUtilsCanvas.cpp.
#include "render/GraphicUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/ZeSysUtils.h"
#include "geometry/Geomet.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

// Needs only operator<. Values where neither is less, NaN included, count as equal.
template <class T> int CompareGraphicField(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first non-zero of the comparisons, in order.
int FirstGraphicDifference(std::initializer_list<int> comparisons) {
    // The list is complete before the call, so all the fields have been compared by now; only the
    // choice of the result stops early.
    for (int c : comparisons)
        if (c != 0) return c;
    return 0;
}

// Old streams kept the reciprocal of ForZoomScale.
double ReciprocalZoomScale(double forZoomScale) {
    // A stored 4 becomes 0.25. Zero stays zero instead of being divided by, and a value so small
    // that its reciprocal overflows also becomes 0.
    return forZoomScale != 0 ? SanitizeDouble(1 / forZoomScale) : forZoomScale;
}

// Shared by the string form and the fixed-length form of a font, which differ only in how the name
// is stored. ReadFontInfoTail must read the fields in exactly this order.
void WriteFontInfoTail(TStream& stream, const TFontInfo& font) {
    StreamWriteByte(stream, font.Style);
    StreamWriteLongWord(stream, font.Color);
    StreamWriteSmallInt(stream, font.Size);
    StreamWriteDouble(stream, font.ForZoomScale);
    StreamWriteByte(stream, font.Pitch);
    StreamWriteByte(stream, font.Charset);
}

// Stores ForZoomScale as it was read. Both callers clean it afterwards, because one of them may
// first have to turn an old reciprocal around.
void ReadFontInfoTail(TStream& stream, TFontInfo& font) {
    font.Style = StreamReadByte(stream);
    font.Color = StreamReadLongWord(stream);
    font.Size = StreamReadSmallInt(stream);
    font.ForZoomScale = StreamReadDouble(stream);
    font.Pitch = StreamReadByte(stream);
    font.Charset = StreamReadByte(stream);
}

// The old records carry only style and colour, so width and zoom scale keep the defaults of
// TPenInfo.
TPenInfo LegacyPenInfo(uint8_t style, TColor color) {
    TPenInfo pen;
    pen.Style = style;
    pen.Color = color;
    pen.Mode = kPenModeCopy;
    return pen;
}

} // namespace

std::string CutFontName(std::string_view name) {
    // Counts code points and not bytes, so a multi-byte character is never split. NextCodePoint
    // moves pos forward, and pos is then the byte length to keep. A name within the limit comes
    // back whole.
    size_t pos = 0;
    for (size_t count = 0; pos < name.size() && count < kFontNameMaxLength; ++count)
        NextCodePoint(name, pos);
    return std::string(name.substr(0, pos));
}

// ---- Records

TPenInfo InitPenInfo() {
    // Width 0 makes PenWidthToPaper return 0 for this pen, so it adds nothing to the clip margin
    // in DrawPaperContour.
    return MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0, 1.0);
}

TBrushInfo InitBrushInfo() {
    return MakeBrushInfo(kBrushStyleSolid, clWhite, 0, 0);
}

TFontInfo InitFontInfo() {
    return MakeFontInfo("Arial", 0, clBlack, 10, 1.0, 0, 204);
}

// The parameters come in another order than the fields: the record has width and zoom scale
// directly after the style. Width is stored as given, while a zoom scale that is not finite
// becomes 0.
TPenInfo MakePenInfo(uint8_t style, TColor color, uint8_t mode, double width, double forZoomScale) {
    return TPenInfo{style, width, SanitizeDouble(forZoomScale), color, mode};
}

// Transparency is not checked here; ReadBrushInfo is where values above 10 are replaced.
TBrushInfo MakeBrushInfo(uint8_t style, TColor color, TColor hatchColor, uint8_t transparency) {
    return TBrushInfo{style, color, hatchColor, transparency};
}

TFontInfo MakeFontInfo(std::string_view name, uint8_t style, TColor color, int16_t size, double forZoomScale,
                       uint8_t pitch, uint8_t charset) {
    // The name is cut to the length that the stream forms can hold, so a font made here keeps its
    // name when written and read back as a string.
    return TFontInfo{CutFontName(name), style, color, size, SanitizeDouble(forZoomScale), pitch, charset};
}

// Doubles are compared exactly, without a tolerance, so a width that was recalculated may count as
// a different pen.
bool SamePenInfo(const TPenInfo& a, const TPenInfo& b) {
    return a.Style == b.Style && a.Width == b.Width && a.ForZoomScale == b.ForZoomScale &&
           a.Color == b.Color && a.Mode == b.Mode;
}

bool SameBrushInfo(const TBrushInfo& a, const TBrushInfo& b) {
    return a.Style == b.Style && a.Color == b.Color && a.HatchColor == b.HatchColor &&
           a.Transparency == b.Transparency;
}

// Names must match byte for byte here, while CompareFontInfo ignores case: "Arial" and "ARIAL" are
// not the same font here but compare as equal names there.
bool SameFontInfo(const TFontInfo& a, const TFontInfo& b) {
    return a.Name == b.Name && a.Style == b.Style && a.Color == b.Color && a.Size == b.Size &&
           a.ForZoomScale == b.ForZoomScale && a.Pitch == b.Pitch && a.Charset == b.Charset;
}

// Gives -1, 0 or 1 by the first field that differs, in the order of the list. Changing that order
// changes how sorted pens are arranged.
int ComparePenInfo(const TPenInfo& a, const TPenInfo& b) {
    return FirstGraphicDifference(
        {CompareGraphicField(a.Style, b.Style), CompareGraphicField(a.Width, b.Width),
         CompareGraphicField(a.ForZoomScale, b.ForZoomScale), CompareGraphicField(a.Color, b.Color),
         CompareGraphicField(a.Mode, b.Mode)});
}

// The style decides first; transparency matters only when style and both colours are equal.
int CompareBrushInfo(const TBrushInfo& a, const TBrushInfo& b) {
    return FirstGraphicDifference({CompareGraphicField(a.Style, b.Style),
                                   CompareGraphicField(a.Color, b.Color),
                                   CompareGraphicField(a.HatchColor, b.HatchColor),
                                   CompareGraphicField(a.Transparency, b.Transparency)});
}

int CompareFontInfo(const TFontInfo& a, const TFontInfo& b) {
    // AnsiCompareText promises only the sign of its result, so it is brought to -1, 0 or 1 below
    // to match the other comparisons.
    const int names = AnsiCompareText(a.Name, b.Name);
    return FirstGraphicDifference(
        {names < 0 ? -1 : (names > 0 ? 1 : 0), CompareGraphicField(a.Style, b.Style),
         CompareGraphicField(a.Color, b.Color), CompareGraphicField(a.Size, b.Size),
         CompareGraphicField(a.ForZoomScale, b.ForZoomScale), CompareGraphicField(a.Pitch, b.Pitch),
         CompareGraphicField(a.Charset, b.Charset)});
}

// ---- Stream forms

void WritePenInfo(TStream& stream, const TPenInfo& pen) {
    // Mode is written unconditionally, which is the form that ReadPenInfo expects for stream
    // versions above 280.
    StreamWriteByte(stream, pen.Style);
    StreamWriteDouble(stream, pen.Width);
    StreamWriteDouble(stream, pen.ForZoomScale);
    StreamWriteLongWord(stream, pen.Color);
    StreamWriteByte(stream, pen.Mode);
}

// Three forms are told apart by the global stream version, which must be set before the call.
// Above 280 a mode byte follows the colour. From 271 to 280 there is no such byte. Up to 270 it is
// also missing, and ForZoomScale was stored as its reciprocal.
TPenInfo ReadPenInfo(TStream& stream) {
    const uint16_t version = Geomet::StreamVersion;
    TPenInfo pen;
    pen.Style = StreamReadByte(stream);
    pen.Width = StreamReadDouble(stream);
    pen.ForZoomScale = StreamReadDouble(stream);
    pen.Color = StreamReadLongWord(stream);
    if (version > 280) {
        pen.Mode = StreamReadByte(stream);
        // Modes run from 0 to 15; a byte outside that range falls back to copying instead of
        // failing the load.
        if (pen.Mode > 15) pen.Mode = kPenModeCopy;
    } else {
        pen.Mode = kPenModeCopy;
        // A version 270 stream with 0.5 gives a ForZoomScale of 2, while version 271 keeps 0.5.
        if (version <= 270) pen.ForZoomScale = ReciprocalZoomScale(pen.ForZoomScale);
    }
    // Runs after the branches, so a damaged value is cleaned for each version.
    pen.ForZoomScale = SanitizeDouble(pen.ForZoomScale);
    return pen;
}

// Has no version-dependent part; ReadBrushInfo reads the same four fields in the same order.
void WriteBrushInfo(TStream& stream, const TBrushInfo& brush) {
    StreamWriteByte(stream, brush.Style);
    StreamWriteLongWord(stream, brush.Color);
    StreamWriteLongWord(stream, brush.HatchColor);
    StreamWriteByte(stream, brush.Transparency);
}

TBrushInfo ReadBrushInfo(TStream& stream) {
    TBrushInfo brush;
    brush.Style = StreamReadByte(stream);
    brush.Color = StreamReadLongWord(stream);
    brush.HatchColor = StreamReadLongWord(stream);
    brush.Transparency = StreamReadByte(stream);
    // Values above 10 are not limited to 10 but replaced by 1: 10 stays 10, and 11 becomes 1.
    if (brush.Transparency > 10) brush.Transparency = 1;
    return brush;
}

void WriteFontInfo(TStream& stream, const TFontInfo& font) {
    // Cut again here, because the Name field can be set directly without MakeFontInfo.
    StreamWriteStr(stream, CutFontName(font.Name));
    WriteFontInfoTail(stream, font);
}

TFontInfo ReadFontInfo(TStream& stream) {
    TFontInfo font;
    // The stream may hold a longer name, so the limit is applied on reading too.
    font.Name = CutFontName(StreamReadStr(stream));
    ReadFontInfoTail(stream, font);
    // The same boundary as for pens: version 270 and older hold the reciprocal. It must be turned
    // around before the value is cleaned, and only once.
    if (Geomet::StreamVersion < 271) font.ForZoomScale = ReciprocalZoomScale(font.ForZoomScale);
    font.ForZoomScale = SanitizeDouble(font.ForZoomScale);
    return font;
}

void WriteFontInfoRecord(TStream& stream, const TFontInfo& font) {
    // Cutting comes before the conversion. Code page 1251 uses one byte per character, so a name
    // cut to kFontNameMaxLength characters also fits the field in bytes.
    std::string name = Utf8ToCp1251(CutFontName(font.Name));
    // The length is taken before the padding. "Arial" is written as 5, its five letters, then
    // zeros up to the fixed field length.
    StreamWriteByte(stream, static_cast<uint8_t>(name.size()));
    name.resize(kFontNameMaxLength, '\0');
    stream.WriteBuffer(name.data(), int64_t(name.size()));
    WriteFontInfoTail(stream, font);
}

TFontInfo ReadFontInfoRecord(TStream& stream) {
    // A length byte larger than the field is limited, so the substr below stays within the bytes
    // read.
    const size_t length = std::min<size_t>(StreamReadByte(stream), kFontNameMaxLength);
    std::string name(kFontNameMaxLength, '\0');
    // The whole field is read whatever the length says; otherwise the tail would start in the
    // middle of the padding.
    stream.ReadBuffer(name.data(), int64_t(name.size()));
    TFontInfo font;
    font.Name = Cp1251ToUtf8(std::string_view(name).substr(0, length));
    ReadFontInfoTail(stream, font);
    // Unlike ReadFontInfo, this form does not look at the stream version, so ForZoomScale is taken
    // directly and never as a reciprocal.
    font.ForZoomScale = SanitizeDouble(font.ForZoomScale);
    return font;
}

TPenInfo ReadLegacyPenInfo(TStream& stream) {
    const uint8_t style = StreamReadByte(stream);
    const TColor color = StreamReadLongWord(stream);
    uint8_t unused[3];
    // These three bytes carry nothing that is used, but they must be consumed so that the stream
    // stands at the next record.
    stream.ReadBuffer(unused, sizeof unused);
    return LegacyPenInfo(style, color);
}

TPenInfo ReadLegacyPenInfoColorFirst(TStream& stream) {
    // Colour comes before style in this form, with one ignored byte between them and two after.
    // Style and colour are then passed on in the usual order.
    const TColor color = StreamReadLongWord(stream);
    StreamReadByte(stream);
    const uint8_t style = StreamReadByte(stream);
    uint8_t unused[2];
    stream.ReadBuffer(unused, sizeof unused);
    return LegacyPenInfo(style, color);
}

TBrushInfo ReadLegacyBrushInfo(TStream& stream) {
    const uint8_t style = StreamReadByte(stream);
    const TColor value = StreamReadLongWord(stream);
    // The single stored colour fills a solid brush. For the other styles it is the colour of the
    // hatch lines, put on white with transparency 1.
    if (style == kBrushStyleSolid) return MakeBrushInfo(style, value, 0, 0);
    return MakeBrushInfo(style, clWhite, value, 1);
}

TBrushInfo ReadLegacyBrushInfoB(TStream& stream) {
    // The layout is the same as in ReadLegacyBrushInfo, so a change there affects both readers.
    return ReadLegacyBrushInfo(stream);
}

// ---- Font dialog

bool EditFontInfo(TFontInfo& font) {
    // The dialog works on a copy of the fields, and the record is changed only after it has been
    // accepted. ForZoomScale is not part of the choice and keeps its value.
    TFontChoice choice;
    choice.Name = font.Name;
    choice.Size = font.Size;
    choice.Style = font.Style;
    choice.Color = font.Color;
    choice.Pitch = font.Pitch;
    choice.Charset = font.Charset;
    choice.Options = fdTrueTypeOnly | fdEffects | fdForceFontExist | fdNoVectorFonts | fdScalableOnly;
    choice.Device = UIServices().HasPrinters() ? TFontDialogDevice::fdBoth : TFontDialogDevice::fdScreen;
    // On cancel the caller's font is untouched, so the result also tells whether there is anything
    // to apply.
    if (!UIServices().ChooseFont(choice)) return false;
    font.Color = choice.Color;
    font.Name = CutFontName(choice.Name);
    // The choice holds a wider integer than the record: a size of 40000 is stored as 32767 instead
    // of wrapping to a negative number.
    font.Size = static_cast<int16_t>(std::clamp<int32_t>(choice.Size, INT16_MIN, INT16_MAX));
    font.Pitch = choice.Pitch;
    font.Style = choice.Style;
    font.Charset = choice.Charset;
    return true;
}

// ---- Zoom rule

double ZoomFactor(double scale, double forZoomScale) {
    // Scale 2 with ForZoomScale 0.5 gives 4. Zero, negative, tiny or non-finite values mean that
    // the size does not follow the zoom, so the factor is 1. The lower limit also keeps the
    // division away from zero.
    if (std::isfinite(forZoomScale) && forZoomScale >= 1e-15) return ClampZoomFactor(scale / forZoomScale);
    return 1;
}

double ClampZoomFactor(double f) {
    // Tested first because clamp would let NaN through, all of its comparisons being false.
    if (std::isnan(f)) return 1;
    // The result is always positive: a scale of 0 gives 1e-15, not 0, so later divisions by the
    // factor do not fail.
    return std::clamp(f, 1e-15, 1e9);
}

double SanitizeDouble(double x) {
    // For a ForZoomScale the 0 has a meaning of its own: ZoomFactor answers it with 1, so a
    // damaged value leads to a fixed size.
    return std::isfinite(x) ? x : 0;
}

double PenWidthToPaper(const TPenInfo& pen, double scale) {
    // Only solid and inside-frame pens have a width on paper. Other styles count as 0 whatever
    // their Width says.
    if ((pen.Style != kPenStyleSolid && pen.Style != kPenStyleInsideFrame) || pen.Width == 0) return 0;
    // Width is kept in thousandths of the paper unit: 250 at scale 2 with ForZoomScale 1 gives 250
    // * 2 / 1000 = 0.5.
    return pen.Width * ZoomFactor(scale, pen.ForZoomScale) / 1000;
}

// ---- Colour texts

namespace {

// A CSS colour written 0xRRGGBB, in the system's colour form.
constexpr TColor GraphicWebColor(uint32_t rgb) {
    // Red and blue change places and green stays: 0xFF8C00 becomes 0x008CFF. This lets the table
    // below use the familiar web notation.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
constexpr TColor GraphicSystemColor(int index) {
    // The high byte 0xFF marks an index into the system colours, so such a value cannot equal an
    // RGB colour, whose high byte is 0. Index 15 gives 0xFF00000F.
    return 0xFF000000u + uint32_t(index);
}

// darkseagreen keeps the system's own blue 0x8B.
constexpr TColorName kColorNames[] = {
    {"aliceblue", GraphicWebColor(0xF0F8FF)},
    {"antiquewhite", GraphicWebColor(0xFAEBD7)},
    {"aqua", GraphicWebColor(0x00FFFF)},
    {"aquamarine", GraphicWebColor(0x7FFFD4)},
    {"azure", GraphicWebColor(0xF0FFFF)},
    {"beige", GraphicWebColor(0xF5F5DC)},
    {"bisque", GraphicWebColor(0xFFE4C4)},
    {"black", GraphicWebColor(0x000000)},
    {"blanchedalmond", GraphicWebColor(0xFFEBCD)},
    {"blue", GraphicWebColor(0x0000FF)},
    {"blueviolet", GraphicWebColor(0x8A2BE2)},
    {"brown", GraphicWebColor(0xA52A2A)},
    {"burlywood", GraphicWebColor(0xDEB887)},
    {"cadetblue", GraphicWebColor(0x5F9EA0)},
    {"chartreuse", GraphicWebColor(0x7FFF00)},
    {"chocolate", GraphicWebColor(0xD2691E)},
    {"coral", GraphicWebColor(0xFF7F50)},
    {"cornflowerblue", GraphicWebColor(0x6495ED)},
    {"cornsilk", GraphicWebColor(0xFFF8DC)},
    {"crimson", GraphicWebColor(0xDC143C)},
    {"cyan", GraphicWebColor(0x00FFFF)},
    {"darkblue", GraphicWebColor(0x00008B)},
    {"darkcyan", GraphicWebColor(0x008B8B)},
    {"darkgoldenrod", GraphicWebColor(0xB8860B)},
    {"darkgray", GraphicWebColor(0xA9A9A9)},
    {"darkgreen", GraphicWebColor(0x006400)},
    {"darkkhaki", GraphicWebColor(0xBDB76B)},
    {"darkmagenta", GraphicWebColor(0x8B008B)},
    {"darkolivegreen", GraphicWebColor(0x556B2F)},
    {"darkorange", GraphicWebColor(0xFF8C00)},
    {"darkorchid", GraphicWebColor(0x9932CC)},
    {"darkred", GraphicWebColor(0x8B0000)},
    {"darksalmon", GraphicWebColor(0xE9967A)},
    {"darkseagreen", GraphicWebColor(0x8FBC8B)},
    {"darkslateblue", GraphicWebColor(0x483D8B)},
    {"darkslategray", GraphicWebColor(0x2F4F4F)},
    {"darkturquoise", GraphicWebColor(0x00CED1)},
    {"darkviolet", GraphicWebColor(0x9400D3)},
    {"deeppink", GraphicWebColor(0xFF1493)},
    {"deepskyblue", GraphicWebColor(0x00BFFF)},
    {"dimgray", GraphicWebColor(0x696969)},
    {"dodgerblue", GraphicWebColor(0x1E90FF)},
    {"firebrick", GraphicWebColor(0xB22222)},
    {"floralwhite", GraphicWebColor(0xFFFAF0)},
    {"forestgreen", GraphicWebColor(0x228B22)},
    {"fuchsia", GraphicWebColor(0xFF00FF)},
    {"gainsboro", GraphicWebColor(0xDCDCDC)},
    {"ghostwhite", GraphicWebColor(0xF8F8FF)},
    {"gold", GraphicWebColor(0xFFD700)},
    {"goldenrod", GraphicWebColor(0xDAA520)},
    {"gray", GraphicWebColor(0x808080)},
    {"green", GraphicWebColor(0x008000)},
    {"greenyellow", GraphicWebColor(0xADFF2F)},
    {"honeydew", GraphicWebColor(0xF0FFF0)},
    {"hotpink", GraphicWebColor(0xFF69B4)},
    {"indianred", GraphicWebColor(0xCD5C5C)},
    {"indigo", GraphicWebColor(0x4B0082)},
    {"ivory", GraphicWebColor(0xFFFFF0)},
    {"khaki", GraphicWebColor(0xF0E68C)},
    {"lavender", GraphicWebColor(0xE6E6FA)},
    {"lavenderblush", GraphicWebColor(0xFFF0F5)},
    {"lawngreen", GraphicWebColor(0x7CFC00)},
    {"lemonchiffon", GraphicWebColor(0xFFFACD)},
    {"lightblue", GraphicWebColor(0xADD8E6)},
    {"lightcoral", GraphicWebColor(0xF08080)},
    {"lightcyan", GraphicWebColor(0xE0FFFF)},
    {"lightgoldenrodyellow", GraphicWebColor(0xFAFAD2)},
    {"lightgreen", GraphicWebColor(0x90EE90)},
    {"lightgrey", GraphicWebColor(0xD3D3D3)},
    {"lightpink", GraphicWebColor(0xFFB6C1)},
    {"lightsalmon", GraphicWebColor(0xFFA07A)},
    {"lightseagreen", GraphicWebColor(0x20B2AA)},
    {"lightskyblue", GraphicWebColor(0x87CEFA)},
    {"lightslategray", GraphicWebColor(0x778899)},
    {"lightsteelblue", GraphicWebColor(0xB0C4DE)},
    {"lightyellow", GraphicWebColor(0xFFFFE0)},
    {"lime", GraphicWebColor(0x00FF00)},
    {"limegreen", GraphicWebColor(0x32CD32)},
    {"linen", GraphicWebColor(0xFAF0E6)},
    {"magenta", GraphicWebColor(0xFF00FF)},
    {"maroon", GraphicWebColor(0x800000)},
    {"mediumaquamarine", GraphicWebColor(0x66CDAA)},
    {"mediumblue", GraphicWebColor(0x0000CD)},
    {"mediumorchid", GraphicWebColor(0xBA55D3)},
    {"mediumpurple", GraphicWebColor(0x9370DB)},
    {"mediumseagreen", GraphicWebColor(0x3CB371)},
    {"mediumslateblue", GraphicWebColor(0x7B68EE)},
    {"mediumspringgreen", GraphicWebColor(0x00FA9A)},
    {"mediumturquoise", GraphicWebColor(0x48D1CC)},
    {"mediumvioletred", GraphicWebColor(0xC71585)},
    {"midnightblue", GraphicWebColor(0x191970)},
    {"mintcream", GraphicWebColor(0xF5FFFA)},
    {"mistyrose", GraphicWebColor(0xFFE4E1)},
    {"moccasin", GraphicWebColor(0xFFE4B5)},
    {"navajowhite", GraphicWebColor(0xFFDEAD)},
    {"navy", GraphicWebColor(0x000080)},
    {"oldlace", GraphicWebColor(0xFDF5E6)},
    {"olive", GraphicWebColor(0x808000)},
    {"olivedrab", GraphicWebColor(0x6B8E23)},
    {"orange", GraphicWebColor(0xFFA500)},
    {"orangered", GraphicWebColor(0xFF4500)},
    {"orchid", GraphicWebColor(0xDA70D6)},
    {"palegoldenrod", GraphicWebColor(0xEEE8AA)},
    {"palegreen", GraphicWebColor(0x98FB98)},
    {"paleturquoise", GraphicWebColor(0xAFEEEE)},
    {"palevioletred", GraphicWebColor(0xDB7093)},
    {"papayawhip", GraphicWebColor(0xFFEFD5)},
    {"peachpuff", GraphicWebColor(0xFFDAB9)},
    {"peru", GraphicWebColor(0xCD853F)},
    {"pink", GraphicWebColor(0xFFC0CB)},
    {"plum", GraphicWebColor(0xDDA0DD)},
    {"powderblue", GraphicWebColor(0xB0E0E6)},
    {"purple", GraphicWebColor(0x800080)},
    {"red", GraphicWebColor(0xFF0000)},
    {"rosybrown", GraphicWebColor(0xBC8F8F)},
    {"royalblue", GraphicWebColor(0x4169E1)},
    {"saddlebrown", GraphicWebColor(0x8B4513)},
    {"salmon", GraphicWebColor(0xFA8072)},
    {"sandybrown", GraphicWebColor(0xF4A460)},
    {"seagreen", GraphicWebColor(0x2E8B57)},
    {"seashell", GraphicWebColor(0xFFF5EE)},
    {"sienna", GraphicWebColor(0xA0522D)},
    {"silver", GraphicWebColor(0xC0C0C0)},
    {"skyblue", GraphicWebColor(0x87CEEB)},
    {"slateblue", GraphicWebColor(0x6A5ACD)},
    {"slategray", GraphicWebColor(0x708090)},
    {"snow", GraphicWebColor(0xFFFAFA)},
    {"springgreen", GraphicWebColor(0x00FF7F)},
    {"steelblue", GraphicWebColor(0x4682B4)},
    {"tan", GraphicWebColor(0xD2B48C)},
    {"teal", GraphicWebColor(0x008080)},
    {"thistle", GraphicWebColor(0xD8BFD8)},
    {"tomato", GraphicWebColor(0xFF6347)},
    {"turquoise", GraphicWebColor(0x40E0D0)},
    {"violet", GraphicWebColor(0xEE82EE)},
    {"wheat", GraphicWebColor(0xF5DEB3)},
    {"white", GraphicWebColor(0xFFFFFF)},
    {"whitesmoke", GraphicWebColor(0xF5F5F5)},
    {"yellow", GraphicWebColor(0xFFFF00)},
    {"yellowgreen", GraphicWebColor(0x9ACD32)},
    {"activeborder", GraphicSystemColor(10)},
    {"activecaption", GraphicSystemColor(2)},
    {"appworkspace", GraphicSystemColor(12)},
    {"background", GraphicSystemColor(1)},
    {"buttonface", GraphicSystemColor(15)},
    {"buttonhighlight", GraphicSystemColor(20)},
    {"buttonshadow", GraphicSystemColor(16)},
    {"buttontext", GraphicSystemColor(18)},
    {"captiontext", GraphicSystemColor(9)},
    {"graytext", GraphicSystemColor(17)},
    {"highlight", GraphicSystemColor(13)},
    {"highlighttext", GraphicSystemColor(14)},
    {"inactiveborder", GraphicSystemColor(11)},
    {"inactivecaption", GraphicSystemColor(3)},
    {"inactivecaptiontext", GraphicSystemColor(19)},
    {"infobackground", GraphicSystemColor(24)},
    {"infotext", GraphicSystemColor(23)},
    {"menu", GraphicSystemColor(4)},
    {"menutext", GraphicSystemColor(7)},
    {"scrollbar", GraphicSystemColor(0)},
    {"threeddarkshadow", GraphicSystemColor(21)},
    {"threedface", GraphicSystemColor(15)},
    {"threedhighlight", GraphicSystemColor(20)},
    {"threedlightshadow", GraphicSystemColor(22)},
    {"threedshadow", GraphicSystemColor(16)},
    {"window", GraphicSystemColor(5)},
    {"windowframe", GraphicSystemColor(6)},
    {"windowtext", GraphicSystemColor(8)},
};
// Stops the build when a row is added or lost without adjusting the count.
static_assert(std::size(kColorNames) == 168);

} // namespace

std::span<const TColorName> ColorNameTable() {
    // The span refers to the constant table itself, so it stays valid for the whole run and
    // nothing is copied.
    return kColorNames;
}

std::string ColorToText(TColor color) {
    // The first row with the colour wins, so the order of the table decides between synonyms:
    // 0x00FFFF web is written as "aqua" and never as "cyan", and system index 15 as "buttonface"
    // and not "threedface".
    for (const TColorName& row : kColorNames)
        if (row.Color == color) return std::string(row.Name);
    // A colour without a name becomes eight hexadecimal digits, for example "00123456", a form
    // that TextToColor reads back.
    return IntToHex(color, 8);
}

// Tries three forms in turn: seven characters starting with "#", then hexadecimal digits, then a
// name from the table. The order matters, since a text that is valid hexadecimal never reaches the
// names.
TColor TextToColor(std::string_view text) {
    if (text.size() == 7 && text[0] == '#') return HtmlColorToColor(text);
    // The text read as hexadecimal, as "$" + text.
    std::string hex(text.size() + 1, '$');
    // Copies behind the leading "$", which marks the number as hexadecimal for TryStrToInt. "FF"
    // is therefore read as 255, which is red in the system's form, not blue.
    text.copy(hex.data() + 1, text.size());
    int32_t value;
    // The value is signed, and the cast brings back the same 32 bits as an unsigned colour,
    // including those with a high byte of 0xFF.
    if (TryStrToInt(hex, value)) return static_cast<TColor>(value);
    // Names are compared exactly and the table is in lower case, so "Red" is not found and ends in
    // the exception.
    for (const TColorName& row : kColorNames)
        if (row.Name == text) return row.Color;
    throw Exception(Format("Can't convert string <%s> to color", {text}));
}

// ---- Scale texts

std::string ScaleToDenominatorStr(double scale) {
    // Zero is written as "0" instead of dividing by it, and DenominatorStrToScale turns it back
    // into 0. A scale of 0.0001 is written as 10000.
    if (scale == 0) return "0";
    return FloatToStr(1 / scale, UserFormatSettings());
}

double DenominatorStrToScale(std::string_view text) {
    // Takes the denominator alone, not a "1:n" text: "10000" gives 0.0001.
    const double n = StrToFloatInvariant(text);
    return n != 0 ? 1 / n : 0;
}

} // namespace korvo
