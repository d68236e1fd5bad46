// The standard property kinds of the property inspector and one editor for
// each: numbers, strings, points, booleans, colours, fonts, pens, brushes,
// texts, dates and times, map scales, lengths shown in millimetres, angles
// shown in degrees, pictures and named enumerations. InitStdObjPropsUnit
// registers the 41 property names and 49 value names in the language-string
// table (ids 1 .. 90 when the table is new) and the 30 editors.
//
// Stored forms: strings keep a 251-byte block (a length byte and up to 250
// windows-1251 bytes); fonts, pens and brushes their records; texts a list of
// lines and pictures a picture object (both of size 0).
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figures/ObjProps.h"
#include "geometry/Geomet.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TFigureGraphic;

// ---- Standard names ----------------------------------------------------------------

// Property names, ids 1 .. 41 in this order.
extern int pnX, pnY, pnCaption, pnVisible, pnLeft, pnTop, pnRight, pnBottom, pnWidth, pnHeight, pnSize, pnScale,
    pnStyle, pnColor, pnBold, pnItalic, pnUnderline, pnStrikeOut, pnPitch, pnCharset, pnFont, pnName, pnPen,
    pnPenWidthMM, pnBrush, pnBackColor, pnHatchColor, pnBrushBack, pnText, pnAlignment, pnOrientation,
    pnReplaceFields, pnOffsetMM, pnDate, pnTime, pnPicture, pnHorAlign, pnVerAlign, pnStretch,
    pnTransparentBack, pnClosed;
// Value names, ids 42 .. 90 in this order.
extern int vnEmpty, vnDefault, vnVariable, vnFixed, vnSymbol, vnOem, vnEastEurope, vnRussian, vnPenSolid,
    vnPenDash, vnPenDot, vnPenDashDot, vnPenDashDotDot, vnPenClear, vnPenInsideFrame, vnBrushSolid, vnBrushClear,
    vnHorizontal, vnVertical, vnFDiagonal, vnBDiagonal, vnCross, vnDiagCross, vnOpaque, vnTransparent,
    vnTransparent90, vnTransparent80, vnTransparent70, vnTransparent60, vnTransparent50, vnTransparent40,
    vnTransparent30, vnTransparent20, vnTransparent10, vnNo, vnYes, vnLeftToRight, vnRightToLeft, vnTopToBottom,
    vnBottomToTop, vnAlignLeft, vnHorCenter, vnAlignRight, vnAlignTop, vnVerCenter, vnAlignBottom, vnNoStretch,
    vnFitToBounds, vnProportional;

// Start-up: the two name tables, then the 30 editors. Needs InitObjPropsUnit.
void InitStdObjPropsUnit();

// ---- Kinds ---------------------------------------------------------------------------

// Three-way comparison of plain values.
template <class T> int CompareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
int CompareValues(const Geomet::TDPoint& a, const Geomet::TDPoint& b);
int CompareValues(const TPenInfo& a, const TPenInfo& b);
int CompareValues(const TBrushInfo& a, const TBrushInfo& b);
int CompareValues(const TFontInfo& a, const TFontInfo& b);

// A kind whose value is a T, stored in N bytes (N = sizeof T for the small ones).
template <class T, int N> class TTypedProp : public TProp {
public:
    using ValueType = T;
    TTypedProp() : TProp(N, &value_) {
        static_assert(N > 8 || N == 0 || sizeof(T) == N, "small kinds keep exactly their bytes");
    }
    const T& Get() const noexcept { return value_; }
    int Set(const T& value) { return SetValue(&value); }

    void WriteValue(const void* source) override { value_ = *static_cast<const T*>(source); }
    void ReadValue(void* dest) const override { *static_cast<T*>(dest) = value_; }
    int CompareValue(const void* source) const override {
        return CompareValues(value_, *static_cast<const T*>(source));
    }

protected:
    // Variant writes of numbers store without the change event.
    void Store(const T& value) { value_ = value; }

private:
    T value_{};
};

#define KORVO_SIMPLE_PROP(Class, Type, Bytes)                                                                \
    class Class : public TTypedProp<Type, Bytes> {                                                           \
        KORVO_PROP_CLASS(Class, TProp)                                                                       \
    };

class TDoubleProp : public TTypedProp<double, 8> {
    KORVO_PROP_CLASS(TDoubleProp, TProp)
public:
    Variant GetAsVariant() const override { return Get(); }
    void SetAsVariant(const Variant& value) override { Store(value.AsDouble()); }
};
class TSmallintProp : public TTypedProp<int16_t, 2> {
    KORVO_PROP_CLASS(TSmallintProp, TProp)
public:
    Variant GetAsVariant() const override { return Get(); }
    void SetAsVariant(const Variant& value) override { Store(static_cast<int16_t>(value.AsInteger())); }
};
class TLongintProp : public TTypedProp<int32_t, 4> {
    KORVO_PROP_CLASS(TLongintProp, TProp)
public:
    Variant GetAsVariant() const override { return Get(); }
    void SetAsVariant(const Variant& value) override { Store(value.AsInteger()); }
};

constexpr size_t kStringPropMaxLength = 250;
using TShortStringBlock = std::array<uint8_t, kStringPropMaxLength + 1>;
// The block of a text: windows-1251, cut to 250 characters, zeros after it.
TShortStringBlock ShortStringBlock(std::string_view utf8);
std::string ShortStringText(const TShortStringBlock& block);
int CompareValues(const TShortStringBlock& a, const TShortStringBlock& b);

class TStringProp : public TTypedProp<TShortStringBlock, 251> {
    KORVO_PROP_CLASS(TStringProp, TProp)
public:
    std::string Text() const { return ShortStringText(Get()); }
    int SetText(std::string_view utf8) { return Set(ShortStringBlock(utf8)); }
    Variant GetAsVariant() const override { return Text(); }
    // Through SetValue: the event fires when the text changed.
    void SetAsVariant(const Variant& value) override { SetText(value.AsString()); }
};
class TFontNameProp : public TStringProp {
    KORVO_PROP_CLASS(TFontNameProp, TProp)
};

KORVO_SIMPLE_PROP(TDPointProp, Geomet::TDPoint, 16)

class TBooleanProp : public TTypedProp<uint8_t, 1> {
    KORVO_PROP_CLASS(TBooleanProp, TProp)
public:
    Variant GetAsVariant() const override { return Get() != 0; }
    void SetAsVariant(const Variant& value) override { Store(value.AsBoolean() ? 1 : 0); }
};

KORVO_SIMPLE_PROP(TColorProp, TColor, 4)
// Bit 0 bold, 1 italic, 2 underline, 3 strikeout.
KORVO_SIMPLE_PROP(TFontStyleProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TFontPitchProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TFontCharSetProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TFontProp, TFontInfo, kFontInfoSize)
KORVO_SIMPLE_PROP(TPenStyleProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TPenProp, TPenInfo, kPenInfoSize)
KORVO_SIMPLE_PROP(TBrushStyleProp, uint8_t, 1)
// The transparency degree of a brush.
KORVO_SIMPLE_PROP(TBrushBackProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TBrushProp, TBrushInfo, kBrushInfoSize)
KORVO_SIMPLE_PROP(TTextAlignmentProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TTextOrientationProp, uint8_t, 1)

// Equal when the same number of lines are equal case-sensitively (0 or 1).
int CompareValues(const std::vector<std::string>& a, const std::vector<std::string>& b);
KORVO_SIMPLE_PROP(TTextProp, std::vector<std::string>, 0)

class TDateTimeProp : public TTypedProp<TDateTime, 8> {
    KORVO_PROP_CLASS(TDateTimeProp, TProp)
public:
    Variant GetAsVariant() const override { return Variant::FromDate(Get()); }
    void SetAsVariant(const Variant& value) override { Store(value.AsDate()); }
};
class TDateProp : public TDateTimeProp {
    KORVO_PROP_CLASS(TDateProp, TProp)
};
class TTimeProp : public TDateTimeProp {
    KORVO_PROP_CLASS(TTimeProp, TProp)
};

// A map scale as a fraction (1 / denominator).
class TZoomScaleProp : public TDoubleProp {
    KORVO_PROP_CLASS(TZoomScaleProp, TProp)
};
// A length in metres, shown in millimetres.
class TMeterAsMMProp : public TDoubleProp {
    KORVO_PROP_CLASS(TMeterAsMMProp, TProp)
};
// An angle in radians, shown in degrees.
class TAngleProp : public TDoubleProp {
    KORVO_PROP_CLASS(TAngleProp, TProp)
};

// A picture: an image shared by the copies that hold it (never changed).
struct TPicture {
    std::shared_ptr<const TFigureGraphic> Graphic;
};
// Never equal, so that every write of a picture fires the change event.
inline int CompareValues(const TPicture&, const TPicture&) {
    return 1;
}
KORVO_SIMPLE_PROP(TPictureProp, TPicture, 0)
// A picture from a file: a bitmap, JPEG image, icon or metafile, known by its
// first bytes; EReadError when it is none of them or cannot be decoded.
TPicture LoadPictureFromFile(const std::string& fileName);

KORVO_SIMPLE_PROP(THorAlignProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TVerAlignProp, uint8_t, 1)
KORVO_SIMPLE_PROP(TPictureStretchProp, uint8_t, 1)

#undef KORVO_SIMPLE_PROP

// ---- Editors ------------------------------------------------------------------------

// Replaceable dialogs, so that tests never block: the open-picture dialog
// answers the chosen file name, empty when cancelled. The default asks
// through a Qt file dialog titled "Открыть рисунок".
using TOpenPictureDialog = std::function<std::string(QWidget* owner)>;
// Installs a dialog (nullptr: the default) and returns the previous one.
TOpenPictureDialog SetOpenPictureDialog(TOpenPictureDialog dialog);

// The editors by name; each is registered for the kind of the same stem.
#define KORVO_EDITOR_CLASS(Class, Base)                                                                      \
    class Class : public Base {                                                                              \
        KORVO_PROP_CLASS(Class, TPropEditor)                                                                 \
    public:

KORVO_EDITOR_CLASS(TDoublePropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TSmallintPropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TLongintPropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TStringPropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TDPointPropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};
KORVO_EDITOR_CLASS(TBooleanPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TColorPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
void GetValues(TStringList& strings) override;
void Edit(TProp& prop) override;
void DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect) override;
};
KORVO_EDITOR_CLASS(TFontStylePropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};
KORVO_EDITOR_CLASS(TFontNamePropEditor, TStringPropEditor)
TPropEditorAttributes GetAttributes() override;
void GetValues(TStringList& strings) override;
};
KORVO_EDITOR_CLASS(TFontPitchPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TFontCharSetPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TFontPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void Edit(TProp& prop) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};
KORVO_EDITOR_CLASS(TPenStylePropEditor, TEnumOrdPropEditor)
TPropEditorAttributes GetAttributes() override;
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
void DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect) override;
};
KORVO_EDITOR_CLASS(TPenPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void Edit(TProp& prop) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};
KORVO_EDITOR_CLASS(TBrushStylePropEditor, TEnumOrdPropEditor)
TPropEditorAttributes GetAttributes() override;
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
void DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect) override;
};
KORVO_EDITOR_CLASS(TBrushBackPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TBrushPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void Edit(TProp& prop) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};
KORVO_EDITOR_CLASS(TTextAlignmentPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TTextOrientationPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TTextPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void Edit(TProp& prop) override;
};
KORVO_EDITOR_CLASS(TDateTimePropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
void GetSubPropInfos(TPropInfoList& infos) override;
void GetSubProps(TProp& prop, TSubPropList& subProps) override;
void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};

class TFormDateTime;
// The date and time editors: a dialog with the date-time form.
KORVO_EDITOR_CLASS(TDTPropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
void Edit(TProp& prop) override;
// Prepares the form for the value (caption, picker kind and value).
virtual void SetupForm(TFormDateTime& form, TDateTime value) = 0;
};
KORVO_EDITOR_CLASS(TDatePropEditor, TDTPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
void SetupForm(TFormDateTime& form, TDateTime value) override;
};
KORVO_EDITOR_CLASS(TTimePropEditor, TDTPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
void SetupForm(TFormDateTime& form, TDateTime value) override;
};
KORVO_EDITOR_CLASS(TZoomScalePropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TMeterAsMMPropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
};
KORVO_EDITOR_CLASS(TAnglePropEditor, TPropEditor)
std::string GetText(TProp& prop) override;
void SetText(TProp& prop, std::string_view text) override;
void GetValues(TStringList& strings) override;
};
KORVO_EDITOR_CLASS(TPicturePropEditor, TPropEditor)
TPropEditorAttributes GetAttributes() override;
std::string GetText(TProp& prop) override;
void Edit(TProp& prop) override;
};
KORVO_EDITOR_CLASS(THorAlignPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TVerAlignPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};
KORVO_EDITOR_CLASS(TPictureStretchPropEditor, TEnumOrdPropEditor)
void GetEnumValues(uint8_t& options, const TAddEnumValue& add) override;
};

#undef KORVO_EDITOR_CLASS

} // namespace korvo
