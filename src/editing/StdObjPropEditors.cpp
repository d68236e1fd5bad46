// The editors of the standard property kinds: texts, typed texts, value
// lists, sub-properties, dialogs and drawn values (see StdObjProps.h).
#include "figures/StdObjProps.h"

#include <QFileDialog>
#include <QFontDatabase>

#include <cmath>
#include <numbers>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "baseui/ColorDialogs.h"
#include "baseui/FileDialogs.h"
#include "editing/ExPenBrushForms.h"
#include "editing/StdPropForms.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The value of a property whose kind keeps a T.
template <class T> T PropValueOf(const TProp& prop) {
    // ReadValue gets just an address, so T must be the type the property kind stores: int16_t for
    // a small integer, TShortStringBlock for a string. A wider or narrower T would not match the
    // stored bytes.
    T value{};
    prop.ReadValue(&value);
    return value;
}

// T is deduced from the argument, and SetValue sees just its address. Callers must therefore pass
// the exact stored type, with a cast where arithmetic has widened a byte to int.
template <class T> void SetSubProp(TSubPropList& subProps, int nameID, const T& value) {
    subProps.GetPropByName(nameID).SetValue(&value);
}

template <class T> T SubPropValue(const TSubPropList& subProps, int nameID) {
    return PropValueOf<T>(subProps.GetPropByName(nameID));
}

// Formats with a fixed number of decimals and the user's separators: 1.5 with 4 digits gives
// 1.5000 where the separator is a point.
std::string FixedText(double value, int digits) {
    return FloatToStrF(value, TFloatFormat::ffFixed, 15, digits, UserFormatSettings());
}

// An integer that fits [low, high]; EConvertError for a text that is no
// integer, ERangeError for one outside the bounds.
int32_t ParseBoundedInt(std::string_view text, int32_t low, int32_t high) {
    // StrToInt rejects a text that is no integer before the bounds are looked at. With the small
    // integer bounds, 40000 passes this line and raises on the next check instead of being
    // narrowed to another number.
    const int32_t value = StrToInt(text);
    if (value < low || value > high)
        throw ERangeError(Format("Значение %d вне диапазона %d..%d", {value, low, high}));
    return value;
}

TOpenPictureDialog& OpenPictureDialogSlot() {
    // A static inside the function is built on the first call, so the slot is ready even if
    // another file's static initialiser installs a dialog. It starts empty, which makes
    // TPicturePropEditor::Edit use the default dialog.
    static TOpenPictureDialog dialog;
    return dialog;
}

// The built-in picture chooser. Cancelling yields an empty name, which TPicturePropEditor::Edit
// takes as no change.
std::string DefaultOpenPictureDialog(QWidget* owner) {
    QFileDialog dialog(owner, QString::fromUtf8("Открыть рисунок"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    ShowUserFileColumnsIn(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}


} // namespace

// Swaps the dialog in the slot and hands back the former one, so a caller can put it back later.
// The old value is moved out before the slot is overwritten.
TOpenPictureDialog SetOpenPictureDialog(TOpenPictureDialog dialog) {
    TOpenPictureDialog previous = std::move(OpenPictureDialogSlot());
    OpenPictureDialogSlot() = std::move(dialog);
    return previous;
}

// Defines a class's static ClassInfo from its name, the address of its parent's ClassInfo and a
// factory for the class. The parent link follows the second argument, so it must name the real
// base class.
#define KORVO_DEFINE_EDITOR(Class, Parent)                                                                   \
    const TPropEditorClassInfo Class::ClassInfo{#Class, &Parent::ClassInfo, &NewPropEditor<Class>};

// ---- Numbers and strings -------------------------------------------------------------

KORVO_DEFINE_EDITOR(TDoublePropEditor, TPropEditor)

std::string TDoublePropEditor::GetText(TProp& prop) {
    // The text holds four decimals, so 1.23456 shows as 1.2346; the property itself keeps the full
    // value until SetText is called.
    return FixedText(prop.GetFloatValue(), 4);
}

void TDoublePropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(UserTextToFloat(text));
}

KORVO_DEFINE_EDITOR(TSmallintPropEditor, TPropEditor)

std::string TSmallintPropEditor::GetText(TProp& prop) {
    // Read as int16_t, the stored width, whereas SetText hands over an ordinal that has already
    // been checked against the int16_t range.
    return IntToStr(PropValueOf<int16_t>(prop));
}

void TSmallintPropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetOrdValue(ParseBoundedInt(text, INT16_MIN, INT16_MAX));
}

KORVO_DEFINE_EDITOR(TLongintPropEditor, TPropEditor)

std::string TLongintPropEditor::GetText(TProp& prop) {
    return IntToStr(prop.GetOrdValue());
}

void TLongintPropEditor::SetText(TProp& prop, std::string_view text) {
    // No separate bounds are needed here, since the property takes the full range that StrToInt
    // returns.
    prop.SetOrdValue(StrToInt(text));
}

KORVO_DEFINE_EDITOR(TStringPropEditor, TPropEditor)

std::string TStringPropEditor::GetText(TProp& prop) {
    return ShortStringText(PropValueOf<TShortStringBlock>(prop));
}

void TStringPropEditor::SetText(TProp& prop, std::string_view text) {
    // The property stores a short string block, not a std::string, so the text is converted in
    // both directions. The block is a named local because SetValue needs its address.
    const TShortStringBlock block = ShortStringBlock(text);
    prop.SetValue(&block);
}

KORVO_DEFINE_EDITOR(TZoomScalePropEditor, TPropEditor)

std::string TZoomScalePropEditor::GetText(TProp& prop) {
    // The property holds the scale as a number and the user sees its denominator. SetText applies
    // the opposite conversion, so the two helpers must stay a matching pair.
    return ScaleToDenominatorStr(prop.GetFloatValue());
}

void TZoomScalePropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(DenominatorStrToScale(text));
}

KORVO_DEFINE_EDITOR(TMeterAsMMPropEditor, TPropEditor)

std::string TMeterAsMMPropEditor::GetText(TProp& prop) {
    // The value is kept in metres and shown in millimetres: 0.0025 appears as 2.50, and typing 2.5
    // stores 0.0025 again. The factor here and the divisor in SetText must agree.
    return FixedText(prop.GetFloatValue() * 1000, 2);
}

void TMeterAsMMPropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(UserTextToFloat(text) / 1000);
}

KORVO_DEFINE_EDITOR(TAnglePropEditor, TPropEditor)

std::string TAnglePropEditor::GetText(TProp& prop) {
    // The value is kept in radians and shown in degrees, so pi / 2 appears as 90.0000. SetText
    // multiplies by pi / 180 to go back.
    return FixedText(prop.GetFloatValue() * 180 / std::numbers::pi, 4);
}

void TAnglePropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(UserTextToFloat(text) * std::numbers::pi / 180);
}

void TAnglePropEditor::GetValues(TStringList& strings) {
    // The suggestions are in degrees, the unit SetText expects, and not in the stored radians.
    for (const char* angle : {"0", "90", "180", "270"})
        strings.Add(angle);
}

// ---- Points and font styles ------------------------------------------------------------

KORVO_DEFINE_EDITOR(TDPointPropEditor, TPropEditor)

std::string TDPointPropEditor::GetText(TProp& prop) {
    const Geomet::TDPoint point = PropValueOf<Geomet::TDPoint>(prop);
    // The semicolon keeps the two coordinates apart even where the user's decimal separator is a
    // comma.
    return FloatToStr(point.X, UserFormatSettings()) + "; " + FloatToStr(point.Y, UserFormatSettings());
}

void TDPointPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    // The identifiers and kinds listed here are a contract with the two methods below: both
    // address the parts by pnX and pnY and move a double, as TDoublePropEditor works with a
    // floating value.
    infos.Add(pnX, &TDoubleProp::ClassInfo);
    infos.Add(pnY, &TDoubleProp::ClassInfo);
}

void TDPointPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const Geomet::TDPoint point = PropValueOf<Geomet::TDPoint>(prop);
    SetSubProp(subProps, pnX, point.X);
    SetSubProp(subProps, pnY, point.Y);
}

void TDPointPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // The point is rebuilt whole from its two parts and written in one SetValue, so the property
    // never holds a new X with an old Y.
    const Geomet::TDPoint point{SubPropValue<double>(subProps, pnX), SubPropValue<double>(subProps, pnY)};
    prop.SetValue(&point);
}

namespace {

// The parts of a font style, bit n for entry n.
const std::array<int*, 4> kFontStylePartIDs{&pnBold, &pnItalic, &pnUnderline, &pnStrikeOut};

} // namespace

KORVO_DEFINE_EDITOR(TFontStylePropEditor, TPropEditor)

std::string TFontStylePropEditor::GetText(TProp& prop) {
    const uint8_t style = PropValueOf<uint8_t>(prop);
    std::string text = "[";
    // Bits are tested from the lowest up. Style 5 has bits 0 and 2 set, so the text is the names
    // of bold and underline in brackets; style 0 gives an empty pair of brackets.
    for (size_t bit = 0; bit < kFontStylePartIDs.size(); ++bit) {
        if (!(style >> bit & 1)) continue;
        // The text starts with the bracket, so a length above 1 means a name has already been
        // added and a comma is due.
        if (text.size() > 1) text += ", ";
        text += LangString(*kFontStylePartIDs[bit]);
    }
    return text + "]";
}

void TFontStylePropEditor::GetSubPropInfos(TPropInfoList& infos) {
    for (const int* id : kFontStylePartIDs)
        infos.Add(*id, &TBooleanProp::ClassInfo);
}

void TFontStylePropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const uint8_t style = PropValueOf<uint8_t>(prop);
    // The shift binds tighter than the mask, so this takes bit n as 0 or 1. The cast back to a
    // byte matters: without it an int would be deduced, while SetFromSubProps reads a uint8_t.
    for (size_t bit = 0; bit < kFontStylePartIDs.size(); ++bit)
        SetSubProp(subProps, *kFontStylePartIDs[bit], uint8_t(style >> bit & 1));
}

void TFontStylePropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // The byte is built up from zero, so just the four listed parts can be set in the result. Bold
    // and underline switched on give 1 + 4 = 5.
    uint8_t style = 0;
    for (size_t bit = 0; bit < kFontStylePartIDs.size(); ++bit)
        if (SubPropValue<uint8_t>(subProps, *kFontStylePartIDs[bit]) != 0) style |= uint8_t(1u << bit);
    prop.SetValue(&style);
}

// ---- Enumerations ------------------------------------------------------------------------

namespace {

// One choice of an enumeration. The name is held as a pointer to its language identifier, which is
// read when the list is filled, and the value is the number that gets stored.
struct TEnumItem {
    int* NameID;
    int32_t Value;
};

// Passes the choices on in the order they are written, which may differ from the order of their
// values.
void AddEnumItems(const TEnumOrdPropEditor::TAddEnumValue& add, std::initializer_list<TEnumItem> items) {
    for (const TEnumItem& item : items)
        add(LangString(*item.NameID), item.Value);
}

// The value as text, or the whole text drawn when it is empty or names the "none" style.
bool DrawsAsText(std::string_view text, int noneID) {
    // The comparison uses the current language string, the same source that AddEnumItems takes the
    // names from, so a listed name matches itself.
    return text.empty() || text == LangString(noneID);
}

} // namespace

// Defines the class info and GetEnumValues of an enumeration editor in one go. The list is
// variadic because the preprocessor splits the braced pairs at their commas, and __VA_ARGS__ joins
// them again. The first parameter of GetEnumValues is not used by these editors.
#define KORVO_ENUM_EDITOR(Class, ...)                                                                        \
    KORVO_DEFINE_EDITOR(Class, TEnumOrdPropEditor)                                                           \
    void Class::GetEnumValues(uint8_t&, const TAddEnumValue& add) { AddEnumItems(add, {__VA_ARGS__}); }

// The numbers below are stored values, not list positions, so changing one alters the meaning of
// existing data. Similar lists differ: centre is 2 in TTextAlignmentPropEditor but 1 in
// THorAlignPropEditor, although both show it as the second choice.
KORVO_ENUM_EDITOR(TBooleanPropEditor, {&vnNo, 0}, {&vnYes, 1})
KORVO_ENUM_EDITOR(TFontPitchPropEditor, {&vnDefault, 0}, {&vnVariable, 1}, {&vnFixed, 2})
KORVO_ENUM_EDITOR(TFontCharSetPropEditor, {&vnDefault, 1}, {&vnSymbol, 2}, {&vnOem, 255}, {&vnEastEurope, 238},
                  {&vnRussian, 204})
KORVO_ENUM_EDITOR(TPenStylePropEditor, {&vnPenSolid, 0}, {&vnPenDash, 1}, {&vnPenDot, 2}, {&vnPenDashDot, 3},
                  {&vnPenDashDotDot, 4}, {&vnPenClear, 5})
KORVO_ENUM_EDITOR(TBrushStylePropEditor, {&vnBrushSolid, 0}, {&vnBrushClear, 1}, {&vnHorizontal, 2},
                  {&vnVertical, 3}, {&vnFDiagonal, 4}, {&vnBDiagonal, 5}, {&vnCross, 6}, {&vnDiagCross, 7})
KORVO_ENUM_EDITOR(TBrushBackPropEditor, {&vnOpaque, 0}, {&vnTransparent, 1}, {&vnTransparent90, 2},
                  {&vnTransparent80, 3}, {&vnTransparent70, 4}, {&vnTransparent60, 5}, {&vnTransparent50, 6},
                  {&vnTransparent40, 7}, {&vnTransparent30, 8}, {&vnTransparent20, 9}, {&vnTransparent10, 10})
KORVO_ENUM_EDITOR(TTextAlignmentPropEditor, {&vnAlignLeft, 0}, {&vnHorCenter, 2}, {&vnAlignRight, 1})
KORVO_ENUM_EDITOR(TTextOrientationPropEditor, {&vnLeftToRight, 0}, {&vnRightToLeft, 1}, {&vnTopToBottom, 2},
                  {&vnBottomToTop, 3})
KORVO_ENUM_EDITOR(THorAlignPropEditor, {&vnAlignLeft, 0}, {&vnHorCenter, 1}, {&vnAlignRight, 2})
KORVO_ENUM_EDITOR(TVerAlignPropEditor, {&vnAlignTop, 0}, {&vnVerCenter, 1}, {&vnAlignBottom, 2})
KORVO_ENUM_EDITOR(TPictureStretchPropEditor, {&vnNoStretch, 0}, {&vnFitToBounds, 1}, {&vnProportional, 2})
#undef KORVO_ENUM_EDITOR

TPropEditorAttributes TPenStylePropEditor::GetAttributes() {
    return paValueList | paOwnerDrawValues;
}

void TPenStylePropEditor::DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect) {
    // A clear pen would leave nothing to see, so its name is written out by the base class. This
    // also keeps an empty text away from ValueByName below.
    if (DrawsAsText(text, vnPenClear)) return TEnumOrdPropEditor::DrawValue(text, canvas, state, rect);
    const TRect inner{rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1};
    TCanvasPen& pen = canvas.Pen();
    // The list passes the shown name, and ValueByName turns it back into the stored number, which
    // doubles as the TPenStyle value.
    pen.Style = static_cast<TPenStyle>(ValueByName(text));
    pen.Color = clBlack;
    pen.Width = 1;
    pen.Mode = TPenMode::pmCopy;
    canvas.RequireTools();
    // With a transparent background mode, the gaps of dashed and dotted lines keep what is behind
    // them instead of being filled.
    SetBkMode(canvas.Handle(), TRANSPARENT);
    // The sample is a level line through the middle with a margin of 4 at both ends. For a
    // rectangle from 0, 0 to 100, 20, inner ends at 99, 19, so the line runs at y = 9 from x = 4
    // to x = 95.
    const int y = (inner.Top + inner.Bottom) / 2;
    canvas.MoveTo(inner.Left + 4, y);
    canvas.LineTo(inner.Right - 4, y);
}

TPropEditorAttributes TBrushStylePropEditor::GetAttributes() {
    return paValueList | paOwnerDrawValues;
}

void TBrushStylePropEditor::DrawValue(std::string_view text, TCanvas& canvas, uint32_t state,
                                      const TRect& rect) {
    // As with the clear pen, a clear brush has no visible sample, so its name is drawn instead.
    if (DrawsAsText(text, vnBrushClear)) return TEnumOrdPropEditor::DrawValue(text, canvas, state, rect);
    const auto style = static_cast<uint8_t>(ValueByName(text));
    // The last argument uses the values of TBrushBackPropEditor: 0, opaque, for the solid brush
    // and 1, transparent, for the hatches. Foreground and background are both black, so an opaque
    // hatch would come out as a plain black box.
    ApplyBrushInfoToCanvas(MakeBrushInfo(style, clBlack, clBlack, style == kBrushStyleSolid ? 0 : 1), canvas);
    canvas.FillRect(rect);
}

// ---- Colours ---------------------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TColorPropEditor, TPropEditor)

TPropEditorAttributes TColorPropEditor::GetAttributes() {
    return paValueList | paDialog | paOwnerDrawValues;
}

std::string TColorPropEditor::GetText(TProp& prop) {
    // The dollar sign marks a hexadecimal number, which StrToInt in SetText reads back. Going
    // through uint32_t shows a negative ordinal as its bit pattern, so 255 gives $000000FF and -1
    // gives $FFFFFFFF.
    return "$" + IntToHex(static_cast<uint32_t>(prop.GetOrdValue()), 8);
}

void TColorPropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetOrdValue(StrToInt(text));
}

void TColorPropEditor::GetValues(TStringList& strings) {
    for (TColor color : kStandardPaletteColors)
        strings.Add("$" + IntToHex(color, 8));
}

void TColorPropEditor::Edit(TProp& prop) {
    TColor chosen;
    // chosen has no value until the picker reports success, so it is read inside this branch;
    // otherwise the property is left alone.
    if (PickOtherColor(Owner, static_cast<TColor>(prop.GetOrdValue()), chosen))
        prop.SetOrdValue(static_cast<int32_t>(chosen));
}

void TColorPropEditor::DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect) {
    // An empty text names no colour and StrToInt would raise on it while painting, so the base
    // class draws it.
    if (text.empty()) return TPropEditor::DrawValue(text, canvas, state, rect);
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = static_cast<TColor>(StrToInt(text));
    canvas.FillRect(rect);
}

// ---- Fonts -----------------------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TFontNamePropEditor, TStringPropEditor)

TPropEditorAttributes TFontNamePropEditor::GetAttributes() {
    return paValueList;
}

void TFontNamePropEditor::GetValues(TStringList& strings) {
    // Sorting is switched on before the first Add, so the families are put in order as they
    // arrive.
    strings.SetSorted(true);
    for (const QString& family : QFontDatabase::families())
        strings.Add(family.toStdString());
}

namespace {

// Shared by the editors whose value is too complex to type: the text is just a caption, and
// changes come from the dialog or, where the editor has them, from sub-properties.
constexpr TPropEditorAttributes kDialogAttributes = paDialog | paReadOnlyText;

} // namespace

KORVO_DEFINE_EDITOR(TFontPropEditor, TPropEditor)

TPropEditorAttributes TFontPropEditor::GetAttributes() {
    return kDialogAttributes;
}

std::string TFontPropEditor::GetText(TProp&) {
    // A fixed caption that does not depend on the value, which is why the property parameter has
    // no name.
    return LangString(pnFont);
}

void TFontPropEditor::Edit(TProp& prop) {
    TFontInfo font = PropValueOf<TFontInfo>(prop);
    // The dialog works on a local copy, so a refusal leaves the property unchanged and no SetValue
    // is made.
    if (EditFontInfo(font)) prop.SetValue(&font);
}

void TFontPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    // The kind chosen for a part fixes the type that GetSubProps must write and SetFromSubProps
    // must read: TSmallintProp for the size goes with int16_t, and TZoomScaleProp with double. A
    // new part has to be added in all three methods.
    infos.Add(pnName, &TFontNameProp::ClassInfo);
    infos.Add(pnStyle, &TFontStyleProp::ClassInfo);
    infos.Add(pnColor, &TColorProp::ClassInfo);
    infos.Add(pnSize, &TSmallintProp::ClassInfo);
    infos.Add(pnScale, &TZoomScaleProp::ClassInfo);
    infos.Add(pnPitch, &TFontPitchProp::ClassInfo);
    infos.Add(pnCharset, &TFontCharSetProp::ClassInfo);
}

void TFontPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const TFontInfo font = PropValueOf<TFontInfo>(prop);
    // The name needs a conversion because TFontNamePropEditor inherits its text handling from
    // TStringPropEditor, which reads a short string block. The other fields go in as they are, so
    // their declared types must match their kinds.
    SetSubProp(subProps, pnName, ShortStringBlock(font.Name));
    SetSubProp(subProps, pnStyle, font.Style);
    SetSubProp(subProps, pnColor, font.Color);
    SetSubProp(subProps, pnSize, font.Size);
    SetSubProp(subProps, pnScale, font.ForZoomScale);
    SetSubProp(subProps, pnPitch, font.Pitch);
    SetSubProp(subProps, pnCharset, font.Charset);
}

void TFontPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // The font is made anew from its seven parts instead of starting from the current value as the
    // pen does. A field added to TFontInfo without a sub-property would therefore not be carried
    // over from the old font.
    const TFontInfo font = MakeFontInfo(ShortStringText(SubPropValue<TShortStringBlock>(subProps, pnName)),
                                        SubPropValue<uint8_t>(subProps, pnStyle),
                                        SubPropValue<TColor>(subProps, pnColor),
                                        SubPropValue<int16_t>(subProps, pnSize),
                                        SubPropValue<double>(subProps, pnScale),
                                        SubPropValue<uint8_t>(subProps, pnPitch),
                                        SubPropValue<uint8_t>(subProps, pnCharset));
    prop.SetValue(&font);
}

// ---- Pens and brushes ----------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TPenPropEditor, TPropEditor)

TPropEditorAttributes TPenPropEditor::GetAttributes() {
    return kDialogAttributes;
}

std::string TPenPropEditor::GetText(TProp&) {
    return LangString(pnPen);
}

void TPenPropEditor::Edit(TProp& prop) {
    TPenInfo pen = PropValueOf<TPenInfo>(prop);
    // The pen is edited as a copy and written back when the dialog is accepted.
    if (EditExPenProperties(pen, false)) prop.SetValue(&pen);
}

void TPenPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    infos.Add(pnStyle, &TPenStyleProp::ClassInfo);
    // The width uses the plain number kind and is copied without a factor in both directions,
    // unlike TMeterAsMMPropEditor, which converts from metres.
    infos.Add(pnPenWidthMM, &TDoubleProp::ClassInfo);
    infos.Add(pnScale, &TZoomScaleProp::ClassInfo);
    infos.Add(pnColor, &TColorProp::ClassInfo);
}

void TPenPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const TPenInfo pen = PropValueOf<TPenInfo>(prop);
    SetSubProp(subProps, pnStyle, pen.Style);
    SetSubProp(subProps, pnPenWidthMM, pen.Width);
    SetSubProp(subProps, pnScale, pen.ForZoomScale);
    SetSubProp(subProps, pnColor, pen.Color);
}

void TPenPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // From the current pen, so that its mode stays.
    TPenInfo pen = PropValueOf<TPenInfo>(prop);
    pen.Style = SubPropValue<uint8_t>(subProps, pnStyle);
    pen.Width = SubPropValue<double>(subProps, pnPenWidthMM);
    pen.ForZoomScale = SubPropValue<double>(subProps, pnScale);
    pen.Color = SubPropValue<TColor>(subProps, pnColor);
    // One write after the four parts are gathered, so an exception while reading a part leaves the
    // old pen in place.
    prop.SetValue(&pen);
}

KORVO_DEFINE_EDITOR(TBrushPropEditor, TPropEditor)

TPropEditorAttributes TBrushPropEditor::GetAttributes() {
    return kDialogAttributes;
}

std::string TBrushPropEditor::GetText(TProp&) {
    return LangString(pnBrush);
}

void TBrushPropEditor::Edit(TProp& prop) {
    TBrushInfo brush = PropValueOf<TBrushInfo>(prop);
    if (EditExBrushProperties(brush)) prop.SetValue(&brush);
}

void TBrushPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    infos.Add(pnStyle, &TBrushStyleProp::ClassInfo);
    // The part names differ from the fields they stand for: the back colour is the brush's Color,
    // and the brush back is its Transparency. GetSubProps and the argument order in
    // SetFromSubProps must keep to this pairing.
    infos.Add(pnBackColor, &TColorProp::ClassInfo);
    infos.Add(pnHatchColor, &TColorProp::ClassInfo);
    infos.Add(pnBrushBack, &TBrushBackProp::ClassInfo);
}

void TBrushPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const TBrushInfo brush = PropValueOf<TBrushInfo>(prop);
    SetSubProp(subProps, pnStyle, brush.Style);
    SetSubProp(subProps, pnBackColor, brush.Color);
    SetSubProp(subProps, pnHatchColor, brush.HatchColor);
    SetSubProp(subProps, pnBrushBack, brush.Transparency);
}

void TBrushPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // All four parts are read anew and the current brush is not consulted, so these parts alone
    // determine the result.
    const TBrushInfo brush = MakeBrushInfo(
        SubPropValue<uint8_t>(subProps, pnStyle), SubPropValue<TColor>(subProps, pnBackColor),
        SubPropValue<TColor>(subProps, pnHatchColor), SubPropValue<uint8_t>(subProps, pnBrushBack));
    prop.SetValue(&brush);
}

// ---- Texts ------------------------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TTextPropEditor, TPropEditor)

TPropEditorAttributes TTextPropEditor::GetAttributes() {
    return kDialogAttributes;
}

std::string TTextPropEditor::GetText(TProp&) {
    // The brackets mark a placeholder; the lines themselves are seen in the dialog.
    return "(" + LangString(pnText) + ")";
}

void TTextPropEditor::Edit(TProp& prop) {
    TEditTextForm form(Owner);
    // The form gets the lines in the vector type the property stores, and the result is read back
    // as the same type, so SetValue receives a matching address.
    form.SetLines(PropValueOf<std::vector<std::string>>(prop));
    if (form.ShowModal() != mrOk) return;
    const std::vector<std::string> lines = form.Lines();
    prop.SetValue(&lines);
}

// ---- Dates and times ----------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TDateTimePropEditor, TPropEditor)

TPropEditorAttributes TDateTimePropEditor::GetAttributes() {
    // No dialog of its own: a date with time is changed through its two sub-properties, whose
    // editors inherit a dialog from TDTPropEditor.
    return paReadOnlyText;
}

std::string TDateTimePropEditor::GetText(TProp& prop) {
    const TFormatSettings& fs = UserFormatSettings();
    // The value is a single number, whole days plus the time as a fraction of a day, so one call
    // can format both halves.
    return FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, prop.GetFloatValue(), fs);
}

void TDateTimePropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(ParseUserDateTime(text));
}

void TDateTimePropEditor::GetSubPropInfos(TPropInfoList& infos) {
    infos.Add(pnDate, &TDateProp::ClassInfo);
    infos.Add(pnTime, &TTimeProp::ClassInfo);
}

void TDateTimePropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const TDateTime value = prop.GetFloatValue();
    // Both parts receive the full value without splitting it. The surplus half is harmless, since
    // SetFromSubProps takes the days from one and the fraction from the other.
    SetSubProp(subProps, pnDate, value);
    SetSubProp(subProps, pnTime, value);
}

void TDateTimePropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    const TDateTime date = SubPropValue<TDateTime>(subProps, pnDate);
    const TDateTime time = SubPropValue<TDateTime>(subProps, pnTime);
    // Whole days come from the date and the fraction from the time. A date of 45000.75 and a time
    // of 45010.25 give 45000 + 0.25 = 45000.25. Without the trimming, the days of both parts would
    // be added together.
    const TDateTime value = std::trunc(date) + (time - std::trunc(time));
    prop.SetValue(&value);
}

// Written out by hand because the macro would supply a factory; here it is null, as the class is
// the common base of the date and time editors below.
const TPropEditorClassInfo TDTPropEditor::ClassInfo{"TDTPropEditor", &TPropEditor::ClassInfo, nullptr};

TPropEditorAttributes TDTPropEditor::GetAttributes() {
    return kDialogAttributes;
}

void TDTPropEditor::Edit(TProp& prop) {
    TFormDateTime form(Owner);
    // The descendant supplies the title, the kind and the starting value here, before the form is
    // shown. The rest of the dialog's course is common to dates and times.
    SetupForm(form, prop.GetFloatValue());
    if (form.ShowModal() != mrOk) return;
    const TDateTime value = form.Value();
    prop.SetValue(&value);
}

KORVO_DEFINE_EDITOR(TDatePropEditor, TDTPropEditor)

std::string TDatePropEditor::GetText(TProp& prop) {
    return FormatDateTime(UserFormatSettings().ShortDateFormat, prop.GetFloatValue());
}

void TDatePropEditor::SetText(TProp& prop, std::string_view text) {
    prop.SetFloatValue(ParseUserDate(text));
}

void TDatePropEditor::SetupForm(TFormDateTime& form, TDateTime value) {
    form.setWindowTitle(QString::fromStdString(LangString(pnDate)));
    // The kind set here is what makes the shared form ask for a date; the time editor differs in
    // this, its title and its formats.
    form.SetKind(TDateTimeKind::dtkDate);
    form.SetValue(value);
}

KORVO_DEFINE_EDITOR(TTimePropEditor, TDTPropEditor)

std::string TTimePropEditor::GetText(TProp& prop) {
    return FormatDateTime(UserFormatSettings().LongTimeFormat, prop.GetFloatValue());
}

void TTimePropEditor::SetText(TProp& prop, std::string_view text) {
    // The parsed time replaces the whole stored number. Within a date with time that does no harm,
    // because TDateTimePropEditor takes just the fraction from this part.
    prop.SetFloatValue(ParseUserTime(text));
}

void TTimePropEditor::SetupForm(TFormDateTime& form, TDateTime value) {
    form.setWindowTitle(QString::fromStdString(LangString(pnTime)));
    form.SetKind(TDateTimeKind::dtkTime);
    form.SetValue(value);
}

// ---- Pictures --------------------------------------------------------------------------------

KORVO_DEFINE_EDITOR(TPicturePropEditor, TPropEditor)

TPropEditorAttributes TPicturePropEditor::GetAttributes() {
    return kDialogAttributes;
}

std::string TPicturePropEditor::GetText(TProp& prop) {
    // The picture is read to see whether it holds a graphic at all; the text tells filled from
    // empty and nothing more.
    return PropValueOf<TPicture>(prop).Graphic ? "(Рисунок)" : "(Пусто)";
}

void TPicturePropEditor::Edit(TProp& prop) {
    const TOpenPictureDialog& dialog = OpenPictureDialogSlot();
    // A dialog installed through SetOpenPictureDialog takes precedence, and an empty slot falls
    // back to the Qt file dialog. Both must return an empty name for a cancelled choice.
    const std::string fileName = dialog ? dialog(Owner) : DefaultOpenPictureDialog(Owner);
    if (fileName.empty()) return;
    // The file is loaded before the property is touched, so an exception raised while loading
    // leaves the old picture in place.
    const TPicture picture = LoadPictureFromFile(fileName);
    prop.SetValue(&picture);
}

#undef KORVO_DEFINE_EDITOR

} // namespace korvo
