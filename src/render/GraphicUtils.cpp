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

// The first kFontNameMaxLength characters of a UTF-8 name.
std::string CutFontName(std::string_view name) {
    size_t pos = 0;
    for (size_t count = 0; pos < name.size() && count < kFontNameMaxLength; ++count)
        NextCodePoint(name, pos);
    return std::string(name.substr(0, pos));
}

template <class T> int CompareGraphicField(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first non-zero of the comparisons, in order.
int FirstGraphicDifference(std::initializer_list<int> comparisons) {
    for (int c : comparisons)
        if (c != 0) return c;
    return 0;
}

// Old streams kept the reciprocal of ForZoomScale.
double ReciprocalZoomScale(double forZoomScale) {
    return forZoomScale != 0 ? SanitizeDouble(1 / forZoomScale) : forZoomScale;
}

void WriteFontInfoTail(TStream& stream, const TFontInfo& font) {
    StreamWriteByte(stream, font.Style);
    StreamWriteLongWord(stream, font.Color);
    StreamWriteSmallInt(stream, font.Size);
    StreamWriteDouble(stream, font.ForZoomScale);
    StreamWriteByte(stream, font.Pitch);
    StreamWriteByte(stream, font.Charset);
}

void ReadFontInfoTail(TStream& stream, TFontInfo& font) {
    font.Style = StreamReadByte(stream);
    font.Color = StreamReadLongWord(stream);
    font.Size = StreamReadSmallInt(stream);
    font.ForZoomScale = StreamReadDouble(stream);
    font.Pitch = StreamReadByte(stream);
    font.Charset = StreamReadByte(stream);
}

TPenInfo LegacyPenInfo(uint8_t style, TColor color) {
    TPenInfo pen;
    pen.Style = style;
    pen.Color = color;
    pen.Mode = kPenModeCopy;
    return pen;
}

} // namespace

// ---- Records

TPenInfo InitPenInfo() {
    return MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 0, 1.0);
}

TBrushInfo InitBrushInfo() {
    return MakeBrushInfo(kBrushStyleSolid, clWhite, 0, 0);
}

TFontInfo InitFontInfo() {
    return MakeFontInfo("Arial", 0, clBlack, 10, 1.0, 0, 204);
}

TPenInfo MakePenInfo(uint8_t style, TColor color, uint8_t mode, double width, double forZoomScale) {
    return TPenInfo{style, width, SanitizeDouble(forZoomScale), color, mode};
}

TBrushInfo MakeBrushInfo(uint8_t style, TColor color, TColor hatchColor, uint8_t transparency) {
    return TBrushInfo{style, color, hatchColor, transparency};
}

TFontInfo MakeFontInfo(std::string_view name, uint8_t style, TColor color, int16_t size, double forZoomScale,
                       uint8_t pitch, uint8_t charset) {
    return TFontInfo{CutFontName(name), style, color, size, SanitizeDouble(forZoomScale), pitch, charset};
}

bool SamePenInfo(const TPenInfo& a, const TPenInfo& b) {
    return a.Style == b.Style && a.Width == b.Width && a.ForZoomScale == b.ForZoomScale && a.Color == b.Color &&
           a.Mode == b.Mode;
}

bool SameBrushInfo(const TBrushInfo& a, const TBrushInfo& b) {
    return a.Style == b.Style && a.Color == b.Color && a.HatchColor == b.HatchColor &&
           a.Transparency == b.Transparency;
}

bool SameFontInfo(const TFontInfo& a, const TFontInfo& b) {
    return a.Name == b.Name && a.Style == b.Style && a.Color == b.Color && a.Size == b.Size &&
           a.ForZoomScale == b.ForZoomScale && a.Pitch == b.Pitch && a.Charset == b.Charset;
}

int ComparePenInfo(const TPenInfo& a, const TPenInfo& b) {
    return FirstGraphicDifference({CompareGraphicField(a.Style, b.Style), CompareGraphicField(a.Width, b.Width),
                                   CompareGraphicField(a.ForZoomScale, b.ForZoomScale),
                                   CompareGraphicField(a.Color, b.Color), CompareGraphicField(a.Mode, b.Mode)});
}

int CompareBrushInfo(const TBrushInfo& a, const TBrushInfo& b) {
    return FirstGraphicDifference({CompareGraphicField(a.Style, b.Style), CompareGraphicField(a.Color, b.Color),
                                   CompareGraphicField(a.HatchColor, b.HatchColor),
                                   CompareGraphicField(a.Transparency, b.Transparency)});
}

int CompareFontInfo(const TFontInfo& a, const TFontInfo& b) {
    const int names = AnsiCompareText(a.Name, b.Name);
    return FirstGraphicDifference({names < 0 ? -1 : (names > 0 ? 1 : 0), CompareGraphicField(a.Style, b.Style),
                                   CompareGraphicField(a.Color, b.Color), CompareGraphicField(a.Size, b.Size),
                                   CompareGraphicField(a.ForZoomScale, b.ForZoomScale),
                                   CompareGraphicField(a.Pitch, b.Pitch),
                                   CompareGraphicField(a.Charset, b.Charset)});
}

// ---- Stream forms

void WritePenInfo(TStream& stream, const TPenInfo& pen) {
    StreamWriteByte(stream, pen.Style);
    StreamWriteDouble(stream, pen.Width);
    StreamWriteDouble(stream, pen.ForZoomScale);
    StreamWriteLongWord(stream, pen.Color);
    StreamWriteByte(stream, pen.Mode);
}

TPenInfo ReadPenInfo(TStream& stream) {
    const uint16_t version = Geomet::StreamVersion;
    TPenInfo pen;
    pen.Style = StreamReadByte(stream);
    pen.Width = StreamReadDouble(stream);
    pen.ForZoomScale = StreamReadDouble(stream);
    pen.Color = StreamReadLongWord(stream);
    if (version > 280) {
        pen.Mode = StreamReadByte(stream);
        if (pen.Mode > 15) pen.Mode = kPenModeCopy;
    } else {
        pen.Mode = kPenModeCopy;
        if (version <= 270) pen.ForZoomScale = ReciprocalZoomScale(pen.ForZoomScale);
    }
    pen.ForZoomScale = SanitizeDouble(pen.ForZoomScale);
    return pen;
}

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
    if (brush.Transparency > 10) brush.Transparency = 1;
    return brush;
}

void WriteFontInfo(TStream& stream, const TFontInfo& font) {
    StreamWriteStr(stream, CutFontName(font.Name));
    WriteFontInfoTail(stream, font);
}

TFontInfo ReadFontInfo(TStream& stream) {
    TFontInfo font;
    font.Name = CutFontName(StreamReadStr(stream));
    ReadFontInfoTail(stream, font);
    if (Geomet::StreamVersion < 271) font.ForZoomScale = ReciprocalZoomScale(font.ForZoomScale);
    font.ForZoomScale = SanitizeDouble(font.ForZoomScale);
    return font;
}

void WriteFontInfoRecord(TStream& stream, const TFontInfo& font) {
    std::string name = Utf8ToCp1251(CutFontName(font.Name));
    StreamWriteByte(stream, static_cast<uint8_t>(name.size()));
    name.resize(kFontNameMaxLength, '\0');
    stream.WriteBuffer(name.data(), int64_t(name.size()));
    WriteFontInfoTail(stream, font);
}

TFontInfo ReadFontInfoRecord(TStream& stream) {
    const size_t length = std::min<size_t>(StreamReadByte(stream), kFontNameMaxLength);
    std::string name(kFontNameMaxLength, '\0');
    stream.ReadBuffer(name.data(), int64_t(name.size()));
    TFontInfo font;
    font.Name = Cp1251ToUtf8(std::string_view(name).substr(0, length));
    ReadFontInfoTail(stream, font);
    font.ForZoomScale = SanitizeDouble(font.ForZoomScale);
    return font;
}

TPenInfo ReadLegacyPenInfo(TStream& stream) {
    const uint8_t style = StreamReadByte(stream);
    const TColor color = StreamReadLongWord(stream);
    uint8_t unused[3];
    stream.ReadBuffer(unused, sizeof unused);
    return LegacyPenInfo(style, color);
}

TPenInfo ReadLegacyPenInfoColorFirst(TStream& stream) {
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
    if (style == kBrushStyleSolid) return MakeBrushInfo(style, value, 0, 0);
    return MakeBrushInfo(style, clWhite, value, 1);
}

TBrushInfo ReadLegacyBrushInfoB(TStream& stream) {
    return ReadLegacyBrushInfo(stream);
}

// ---- Font dialog

bool EditFontInfo(TFontInfo& font) {
    TFontChoice choice;
    choice.Name = font.Name;
    choice.Size = font.Size;
    choice.Style = font.Style;
    choice.Color = font.Color;
    choice.Pitch = font.Pitch;
    choice.Charset = font.Charset;
    if (!UIServices().ChooseFont(choice)) return false;
    font.Color = choice.Color;
    font.Name = CutFontName(choice.Name);
    font.Size = static_cast<int16_t>(std::clamp<int32_t>(choice.Size, INT16_MIN, INT16_MAX));
    font.Pitch = choice.Pitch;
    font.Style = choice.Style;
    font.Charset = choice.Charset;
    return true;
}

// ---- Zoom rule

double ZoomFactor(double scale, double forZoomScale) {
    if (std::isfinite(forZoomScale) && forZoomScale >= 1e-15) return ClampZoomFactor(scale / forZoomScale);
    return 1;
}

double ClampZoomFactor(double f) {
    if (std::isnan(f)) return 1;
    return std::clamp(f, 1e-15, 1e9);
}

double SanitizeDouble(double x) {
    return std::isfinite(x) ? x : 0;
}

double PenWidthToPaper(const TPenInfo& pen, double scale) {
    if ((pen.Style != kPenStyleSolid && pen.Style != kPenStyleInsideFrame) || pen.Width == 0) return 0;
    return pen.Width * ZoomFactor(scale, pen.ForZoomScale) / 1000;
}

// ---- Colour texts

namespace {

// A CSS colour written 0xRRGGBB, in the system's colour form.
constexpr TColor WebColor(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
constexpr TColor SystemColor(int index) {
    return 0xFF000000u + uint32_t(index);
}

// darkseagreen keeps the system's own blue 0x8B.
constexpr TColorName kColorNames[] = {
    {"aliceblue", WebColor(0xF0F8FF)}, {"antiquewhite", WebColor(0xFAEBD7)}, {"aqua", WebColor(0x00FFFF)},
    {"aquamarine", WebColor(0x7FFFD4)}, {"azure", WebColor(0xF0FFFF)}, {"beige", WebColor(0xF5F5DC)},
    {"bisque", WebColor(0xFFE4C4)}, {"black", WebColor(0x000000)}, {"blanchedalmond", WebColor(0xFFEBCD)},
    {"blue", WebColor(0x0000FF)}, {"blueviolet", WebColor(0x8A2BE2)}, {"brown", WebColor(0xA52A2A)},
    {"burlywood", WebColor(0xDEB887)}, {"cadetblue", WebColor(0x5F9EA0)}, {"chartreuse", WebColor(0x7FFF00)},
    {"chocolate", WebColor(0xD2691E)}, {"coral", WebColor(0xFF7F50)}, {"cornflowerblue", WebColor(0x6495ED)},
    {"cornsilk", WebColor(0xFFF8DC)}, {"crimson", WebColor(0xDC143C)}, {"cyan", WebColor(0x00FFFF)},
    {"darkblue", WebColor(0x00008B)}, {"darkcyan", WebColor(0x008B8B)}, {"darkgoldenrod", WebColor(0xB8860B)},
    {"darkgray", WebColor(0xA9A9A9)}, {"darkgreen", WebColor(0x006400)}, {"darkkhaki", WebColor(0xBDB76B)},
    {"darkmagenta", WebColor(0x8B008B)}, {"darkolivegreen", WebColor(0x556B2F)},
    {"darkorange", WebColor(0xFF8C00)}, {"darkorchid", WebColor(0x9932CC)}, {"darkred", WebColor(0x8B0000)},
    {"darksalmon", WebColor(0xE9967A)}, {"darkseagreen", WebColor(0x8FBC8B)},
    {"darkslateblue", WebColor(0x483D8B)}, {"darkslategray", WebColor(0x2F4F4F)},
    {"darkturquoise", WebColor(0x00CED1)}, {"darkviolet", WebColor(0x9400D3)}, {"deeppink", WebColor(0xFF1493)},
    {"deepskyblue", WebColor(0x00BFFF)}, {"dimgray", WebColor(0x696969)}, {"dodgerblue", WebColor(0x1E90FF)},
    {"firebrick", WebColor(0xB22222)}, {"floralwhite", WebColor(0xFFFAF0)}, {"forestgreen", WebColor(0x228B22)},
    {"fuchsia", WebColor(0xFF00FF)}, {"gainsboro", WebColor(0xDCDCDC)}, {"ghostwhite", WebColor(0xF8F8FF)},
    {"gold", WebColor(0xFFD700)}, {"goldenrod", WebColor(0xDAA520)}, {"gray", WebColor(0x808080)},
    {"green", WebColor(0x008000)}, {"greenyellow", WebColor(0xADFF2F)}, {"honeydew", WebColor(0xF0FFF0)},
    {"hotpink", WebColor(0xFF69B4)}, {"indianred", WebColor(0xCD5C5C)}, {"indigo", WebColor(0x4B0082)},
    {"ivory", WebColor(0xFFFFF0)}, {"khaki", WebColor(0xF0E68C)}, {"lavender", WebColor(0xE6E6FA)},
    {"lavenderblush", WebColor(0xFFF0F5)}, {"lawngreen", WebColor(0x7CFC00)},
    {"lemonchiffon", WebColor(0xFFFACD)}, {"lightblue", WebColor(0xADD8E6)}, {"lightcoral", WebColor(0xF08080)},
    {"lightcyan", WebColor(0xE0FFFF)}, {"lightgoldenrodyellow", WebColor(0xFAFAD2)},
    {"lightgreen", WebColor(0x90EE90)}, {"lightgrey", WebColor(0xD3D3D3)}, {"lightpink", WebColor(0xFFB6C1)},
    {"lightsalmon", WebColor(0xFFA07A)}, {"lightseagreen", WebColor(0x20B2AA)},
    {"lightskyblue", WebColor(0x87CEFA)}, {"lightslategray", WebColor(0x778899)},
    {"lightsteelblue", WebColor(0xB0C4DE)}, {"lightyellow", WebColor(0xFFFFE0)}, {"lime", WebColor(0x00FF00)},
    {"limegreen", WebColor(0x32CD32)}, {"linen", WebColor(0xFAF0E6)}, {"magenta", WebColor(0xFF00FF)},
    {"maroon", WebColor(0x800000)}, {"mediumaquamarine", WebColor(0x66CDAA)},
    {"mediumblue", WebColor(0x0000CD)}, {"mediumorchid", WebColor(0xBA55D3)},
    {"mediumpurple", WebColor(0x9370DB)}, {"mediumseagreen", WebColor(0x3CB371)},
    {"mediumslateblue", WebColor(0x7B68EE)}, {"mediumspringgreen", WebColor(0x00FA9A)},
    {"mediumturquoise", WebColor(0x48D1CC)}, {"mediumvioletred", WebColor(0xC71585)},
    {"midnightblue", WebColor(0x191970)}, {"mintcream", WebColor(0xF5FFFA)}, {"mistyrose", WebColor(0xFFE4E1)},
    {"moccasin", WebColor(0xFFE4B5)}, {"navajowhite", WebColor(0xFFDEAD)}, {"navy", WebColor(0x000080)},
    {"oldlace", WebColor(0xFDF5E6)}, {"olive", WebColor(0x808000)}, {"olivedrab", WebColor(0x6B8E23)},
    {"orange", WebColor(0xFFA500)}, {"orangered", WebColor(0xFF4500)}, {"orchid", WebColor(0xDA70D6)},
    {"palegoldenrod", WebColor(0xEEE8AA)}, {"palegreen", WebColor(0x98FB98)},
    {"paleturquoise", WebColor(0xAFEEEE)}, {"palevioletred", WebColor(0xDB7093)},
    {"papayawhip", WebColor(0xFFEFD5)}, {"peachpuff", WebColor(0xFFDAB9)}, {"peru", WebColor(0xCD853F)},
    {"pink", WebColor(0xFFC0CB)}, {"plum", WebColor(0xDDA0DD)}, {"powderblue", WebColor(0xB0E0E6)},
    {"purple", WebColor(0x800080)}, {"red", WebColor(0xFF0000)}, {"rosybrown", WebColor(0xBC8F8F)},
    {"royalblue", WebColor(0x4169E1)}, {"saddlebrown", WebColor(0x8B4513)}, {"salmon", WebColor(0xFA8072)},
    {"sandybrown", WebColor(0xF4A460)}, {"seagreen", WebColor(0x2E8B57)}, {"seashell", WebColor(0xFFF5EE)},
    {"sienna", WebColor(0xA0522D)}, {"silver", WebColor(0xC0C0C0)}, {"skyblue", WebColor(0x87CEEB)},
    {"slateblue", WebColor(0x6A5ACD)}, {"slategray", WebColor(0x708090)}, {"snow", WebColor(0xFFFAFA)},
    {"springgreen", WebColor(0x00FF7F)}, {"steelblue", WebColor(0x4682B4)}, {"tan", WebColor(0xD2B48C)},
    {"teal", WebColor(0x008080)}, {"thistle", WebColor(0xD8BFD8)}, {"tomato", WebColor(0xFF6347)},
    {"turquoise", WebColor(0x40E0D0)}, {"violet", WebColor(0xEE82EE)}, {"wheat", WebColor(0xF5DEB3)},
    {"white", WebColor(0xFFFFFF)}, {"whitesmoke", WebColor(0xF5F5F5)}, {"yellow", WebColor(0xFFFF00)},
    {"yellowgreen", WebColor(0x9ACD32)},
    {"activeborder", SystemColor(10)}, {"activecaption", SystemColor(2)}, {"appworkspace", SystemColor(12)},
    {"background", SystemColor(1)}, {"buttonface", SystemColor(15)}, {"buttonhighlight", SystemColor(20)},
    {"buttonshadow", SystemColor(16)}, {"buttontext", SystemColor(18)}, {"captiontext", SystemColor(9)},
    {"graytext", SystemColor(17)}, {"highlight", SystemColor(13)}, {"highlighttext", SystemColor(14)},
    {"inactiveborder", SystemColor(11)}, {"inactivecaption", SystemColor(3)},
    {"inactivecaptiontext", SystemColor(19)}, {"infobackground", SystemColor(24)},
    {"infotext", SystemColor(23)}, {"menu", SystemColor(4)}, {"menutext", SystemColor(7)},
    {"scrollbar", SystemColor(0)}, {"threeddarkshadow", SystemColor(21)}, {"threedface", SystemColor(15)},
    {"threedhighlight", SystemColor(20)}, {"threedlightshadow", SystemColor(22)},
    {"threedshadow", SystemColor(16)}, {"window", SystemColor(5)}, {"windowframe", SystemColor(6)},
    {"windowtext", SystemColor(8)},
};
static_assert(std::size(kColorNames) == 168);

} // namespace

std::span<const TColorName> ColorNameTable() {
    return kColorNames;
}

std::string ColorToText(TColor color) {
    for (const TColorName& row : kColorNames)
        if (row.Color == color) return std::string(row.Name);
    return IntToHex(color, 8);
}

TColor TextToColor(std::string_view text) {
    if (text.size() == 7 && text[0] == '#') return HtmlColorToColor(text);
    // The text read as hexadecimal, as "$" + text.
    std::string hex(text.size() + 1, '$');
    text.copy(hex.data() + 1, text.size());
    int32_t value;
    if (TryStrToInt(hex, value)) return static_cast<TColor>(value);
    for (const TColorName& row : kColorNames)
        if (row.Name == text) return row.Color;
    throw Exception(Format("Can't convert string <%s> to color", {text}));
}

// ---- Scale texts

std::string ScaleToDenominatorStr(double scale) {
    if (scale == 0) return "0";
    return FloatToStr(1 / scale, UserFormatSettings());
}

double DenominatorStrToScale(std::string_view text) {
    const double n = StrToFloatInvariant(text);
    return n != 0 ? 1 / n : 0;
}

} // namespace korvo
