// The standard names, the property kinds' class references and comparisons,
// and the start-up that registers names and editors (see the header).
#include "figures/StdObjProps.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "figures/PictureFigures.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

// Holds the data and helpers behind the inspector's standard value kinds: localised name ids, a
// class reference for each kind, value comparisons, and conversions for short strings and
// pictures. The ids are plain globals that stay 0 until InitStdObjPropsUnit passes the two tables
// to the language-string table, so nothing may use them earlier. That start-up call also pairs
// each kind with its editor. The comparisons serve TTypedProp::CompareValue, which picks an
// overload by value type; some of them order values, others only tell equal from different.
int pnX, pnY, pnCaption, pnVisible, pnLeft, pnTop, pnRight, pnBottom, pnWidth, pnHeight, pnSize, pnScale, pnStyle,
    pnColor, pnBold, pnItalic, pnUnderline, pnStrikeOut, pnPitch, pnCharset, pnFont, pnName, pnPen, pnPenWidthMM,
    pnBrush, pnBackColor, pnHatchColor, pnBrushBack, pnText, pnAlignment, pnOrientation, pnReplaceFields,
    pnOffsetMM, pnDate, pnTime, pnPicture, pnHorAlign, pnVerAlign, pnStretch, pnTransparentBack, pnClosed;
// Filled through the pointers in kStdValueNames, and 0 until then.
int vnEmpty, vnDefault, vnVariable, vnFixed, vnSymbol, vnOem, vnEastEurope, vnRussian, vnPenSolid, vnPenDash,
    vnPenDot, vnPenDashDot, vnPenDashDotDot, vnPenClear, vnPenInsideFrame, vnBrushSolid, vnBrushClear,
    vnHorizontal, vnVertical, vnFDiagonal, vnBDiagonal, vnCross, vnDiagCross, vnOpaque, vnTransparent,
    vnTransparent90, vnTransparent80, vnTransparent70, vnTransparent60, vnTransparent50, vnTransparent40,
    vnTransparent30, vnTransparent20, vnTransparent10, vnNo, vnYes, vnLeftToRight, vnRightToLeft, vnTopToBottom,
    vnBottomToTop, vnAlignLeft, vnHorCenter, vnAlignRight, vnAlignTop, vnVerCenter, vnAlignBottom, vnNoStretch,
    vnFitToBounds, vnProportional;

namespace {

// Each row ties an id variable to its text. Row order decides the numbering, so it has to follow
// the declaration order. Texts are not unique: pnBrushBack and pnTransparentBack share one, so a
// text alone does not identify a property.
const TNameInfo kStdPropNames[] = {
    {&pnX, "X"},
    {&pnY, "Y"},
    {&pnCaption, "Название"},
    {&pnVisible, "Видимый"},
    {&pnLeft, "Лево"},
    {&pnTop, "Верх"},
    {&pnRight, "Право"},
    {&pnBottom, "Низ"},
    {&pnWidth, "Ширина"},
    {&pnHeight, "Высота"},
    {&pnSize, "Размер"},
    {&pnScale, "Масштаб"},
    {&pnStyle, "Стиль"},
    {&pnColor, "Цвет"},
    {&pnBold, "Жирный"},
    {&pnItalic, "Курсив"},
    {&pnUnderline, "Подчеркнутый"},
    {&pnStrikeOut, "Перечеркнутый"},
    {&pnPitch, "Шаг"},
    {&pnCharset, "Кодировка"},
    {&pnFont, "Шрифт"},
    {&pnName, "Имя"},
    {&pnPen, "Окантовка"},
    {&pnPenWidthMM, "Разм(в мм)"},
    {&pnBrush, "Закраска"},
    {&pnBackColor, "ЦвФона"},
    {&pnHatchColor, "ЦвШтрихов"},
    {&pnBrushBack, "ПрозрФон"},
    {&pnText, "Текст"},
    {&pnAlignment, "Выравнивание"},
    {&pnOrientation, "Направление"},
    {&pnReplaceFields, "ЗаменаПолей"},
    {&pnOffsetMM, "Отст(в мм)"},
    {&pnDate, "Дата"},
    {&pnTime, "Время"},
    {&pnPicture, "Рисунок"},
    {&pnHorAlign, "ГорВыравнивание"},
    {&pnVerAlign, "ВертВыравнивание"},
    {&pnStretch, "Вписывание"},
    {&pnTransparentBack, "ПрозрФон"},
    {&pnClosed, "Замкнут"},
};

// Several values share a text here too: vnPenClear, vnBrushClear and vnNo read the same, as do
// vnHorCenter and vnVerCenter. Code must tell them apart by id.
const TNameInfo kStdValueNames[] = {
    {&vnEmpty, "Пусто"},
    {&vnDefault, "ПоУмолчанию"},
    {&vnVariable, "Переменный"},
    {&vnFixed, "Фиксированный"},
    {&vnSymbol, "Символы"},
    {&vnOem, "MS DOS"},
    {&vnEastEurope, "ВостЕвропа"},
    {&vnRussian, "Русский"},
    {&vnPenSolid, "Сплошная"},
    {&vnPenDash, "Штрихи"},
    {&vnPenDot, "Пунктир"},
    {&vnPenDashDot, "ШтрихПунктир"},
    {&vnPenDashDotDot, "Штрих2Пунктир"},
    {&vnPenClear, "Нет"},
    {&vnPenInsideFrame, "Внутрь"},
    {&vnBrushSolid, "Сплошная"},
    {&vnBrushClear, "Нет"},
    {&vnHorizontal, "ГорШтрихи"},
    {&vnVertical, "ВертШтрихи"},
    {&vnFDiagonal, "ПрямДиагональ"},
    {&vnBDiagonal, "ОбратДиагональ"},
    {&vnCross, "ПрямКрест"},
    {&vnDiagCross, "ДиагКрест"},
    {&vnOpaque, "Сплош"},
    {&vnTransparent, "Прозр"},
    {&vnTransparent90, "Прозр90%"},
    {&vnTransparent80, "Прозр80%"},
    {&vnTransparent70, "Прозр70%"},
    {&vnTransparent60, "Прозр60%"},
    {&vnTransparent50, "Прозр50%"},
    {&vnTransparent40, "Прозр40%"},
    {&vnTransparent30, "Прозр30%"},
    {&vnTransparent20, "Прозр20%"},
    {&vnTransparent10, "Прозр10%"},
    {&vnNo, "Нет"},
    {&vnYes, "Да"},
    {&vnLeftToRight, "СлевНаправо"},
    {&vnRightToLeft, "СправНалево"},
    {&vnTopToBottom, "СверхВниз"},
    {&vnBottomToTop, "СнизВверх"},
    {&vnAlignLeft, "Влево"},
    {&vnHorCenter, "ПоЦентру"},
    {&vnAlignRight, "Вправо"},
    {&vnAlignTop, "Вверх"},
    {&vnVerCenter, "ПоЦентру"},
    {&vnAlignBottom, "Вниз"},
    {&vnNoStretch, "НеВписывать"},
    {&vnFitToBounds, "ПоГраницам"},
    {&vnProportional, "СоблПропорции"},
};
// Stops the build when a row is lost or added without updating the counts, 41 + 49 = 90 ids. It
// does not notice swapped rows.
static_assert(std::size(kStdPropNames) == 41 && std::size(kStdValueNames) == 49);

// The factory whose address goes into a kind's class reference, so a property can be created from
// the reference alone. T needs a default constructor, and the caller owns the result.
template <class T> std::unique_ptr<TProp> NewProp() {
    return std::make_unique<T>();
}

} // namespace

// The class references: each kind's parent is the kind it derives from.
#define KORVO_DEFINE_PROP(Class, Parent)                                                                     \
    const TPropClassInfo Class::ClassInfo{#Class, &Parent::ClassInfo, &NewProp<Class>};
// Only the address of the parent's ClassInfo is taken, so the order in which these objects are
// initialised does not matter. The TTypedProp layer has no reference of its own: TDoubleProp names
// TProp as parent, while TAngleProp names TDoubleProp.
KORVO_DEFINE_PROP(TDoubleProp, TProp)
KORVO_DEFINE_PROP(TSmallintProp, TProp)
KORVO_DEFINE_PROP(TLongintProp, TProp)
KORVO_DEFINE_PROP(TStringProp, TProp)
KORVO_DEFINE_PROP(TFontNameProp, TStringProp)
KORVO_DEFINE_PROP(TDPointProp, TProp)
KORVO_DEFINE_PROP(TBooleanProp, TProp)
KORVO_DEFINE_PROP(TColorProp, TProp)
KORVO_DEFINE_PROP(TFontStyleProp, TProp)
KORVO_DEFINE_PROP(TFontPitchProp, TProp)
KORVO_DEFINE_PROP(TFontCharSetProp, TProp)
KORVO_DEFINE_PROP(TFontProp, TProp)
KORVO_DEFINE_PROP(TPenStyleProp, TProp)
KORVO_DEFINE_PROP(TPenProp, TProp)
KORVO_DEFINE_PROP(TBrushStyleProp, TProp)
KORVO_DEFINE_PROP(TBrushBackProp, TProp)
KORVO_DEFINE_PROP(TBrushProp, TProp)
KORVO_DEFINE_PROP(TTextAlignmentProp, TProp)
KORVO_DEFINE_PROP(TTextOrientationProp, TProp)
KORVO_DEFINE_PROP(TTextProp, TProp)
KORVO_DEFINE_PROP(TDateTimeProp, TProp)
KORVO_DEFINE_PROP(TDateProp, TDateTimeProp)
KORVO_DEFINE_PROP(TTimeProp, TDateTimeProp)
KORVO_DEFINE_PROP(TZoomScaleProp, TDoubleProp)
KORVO_DEFINE_PROP(TMeterAsMMProp, TDoubleProp)
KORVO_DEFINE_PROP(TAngleProp, TDoubleProp)
KORVO_DEFINE_PROP(TPictureProp, TProp)
KORVO_DEFINE_PROP(THorAlignProp, TProp)
KORVO_DEFINE_PROP(TVerAlignProp, TProp)
KORVO_DEFINE_PROP(TPictureStretchProp, TProp)
#undef KORVO_DEFINE_PROP

int CompareValues(const Geomet::TDPoint& a, const Geomet::TDPoint& b) {
    // X decides and Y only breaks ties: (1, 5) against (2, 0) gives -1, and (1, 5) against (1, 0)
    // gives 1.
    const int x = CompareValues(a.X, b.X);
    return x != 0 ? x : CompareValues(a.Y, b.Y);
}

// Answers 1 for a difference in either direction, so the result shows change but cannot be used
// for sorting.
int CompareValues(const TPenInfo& a, const TPenInfo& b) {
    return SamePenInfo(a, b) ? 0 : 1;
}

// As for pens, a nonzero result means different, not greater.
int CompareValues(const TBrushInfo& a, const TBrushInfo& b) {
    return SameBrushInfo(a, b) ? 0 : 1;
}

// Also an equality test only, with no ordering of fonts.
int CompareValues(const TFontInfo& a, const TFontInfo& b) {
    return SameFontInfo(a, b) ? 0 : 1;
}

// An empty list and a list holding one empty line count as different, and swapping two unequal
// lists still gives 1.
int CompareValues(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a == b ? 0 : 1;
}

// Converts before cutting. Windows-1251 uses one byte per character, so the limit counts
// characters and cannot split one, as a cut in UTF-8 could. A three-letter Cyrillic name takes 6
// bytes in UTF-8, but here block[0] is 3 and the text fills bytes 1 to 3.
TShortStringBlock ShortStringBlock(std::string_view utf8) {
    const std::string bytes = Utf8ToCp1251(utf8);
    const size_t length = std::min(bytes.size(), kStringPropMaxLength);
    // Zero filling makes blocks of the same text identical byte for byte. The limit of 250 also
    // fits the single length byte.
    TShortStringBlock block{};
    block[0] = static_cast<uint8_t>(length);
    std::memcpy(block.data() + 1, bytes.data(), length);
    return block;
}

// Trusts the length byte only up to 250, since a block from elsewhere may hold up to 255 there and
// the read would pass the end of the array. Bytes after the stated length are ignored.
std::string ShortStringText(const TShortStringBlock& block) {
    const size_t length = std::min<size_t>(block[0], kStringPropMaxLength);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(block.data() + 1), length));
}

// Compares decoded texts, so leftover bytes behind the length have no effect.
int CompareValues(const TShortStringBlock& a, const TShortStringBlock& b) {
    const std::string textA = ShortStringText(a), textB = ShortStringText(b);
    if (textA == textB) return 0;
    const int order = AnsiCompareStr(textA, textB);
    // Reduces the collation result to -1 or 1. If collation ranks two different texts as equal,
    // their byte order decides, so 0 is returned for identical texts only and a small edit still
    // counts as a change.
    return order != 0 ? (order < 0 ? -1 : 1) : (textA < textB ? -1 : 1);
}

// Reads the whole file into memory and picks the kind from its leading bytes; the file extension
// plays no part. A file that cannot be opened raises EFOpenError.
TPicture LoadPictureFromFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw EFOpenError("Не удается открыть файл \"" + fileName + "\"");
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // compare clamps to the available bytes, so an empty or very short file simply fails to match
    // and ends in EReadError.
    const auto starts = [&bytes](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
    uint8_t kind;
    // Signatures containing zero bytes carry an explicit length of 4. Built from a bare literal,
    // the icon signature would end at its first zero, become empty and match every file that
    // reached it. The metafile branch accepts three openings: placeable WMF, EMF and plain WMF.
    if (starts("BM"))
        kind = kGraphicBitmap;
    else if (starts("\xFF\xD8"))
        kind = kGraphicJpeg;
    else if (starts(std::string_view("\0\0\1\0", 4)))
        kind = kGraphicIcon;
    else if (starts("\xD7\xCD\xC6\x9A") || starts(std::string_view("\1\0\0\0", 4)) ||
             starts(std::string_view("\1\0\x09\0", 4)))
        kind = kGraphicMetafile;
    else
        throw EReadError("Неизвестный формат рисунка: \"" + fileName + "\"");
    // Hands the buffer over without copying it, so starts must not be called after this point.
    // Copies of the returned TPicture share the one constant image.
    return {std::make_shared<const TFigureGraphic>(kind, std::move(bytes))};
}

// A new kind needs a row in the editor list below as well as its KORVO_DEFINE_PROP line.
void InitStdObjPropsUnit() {
    TLangStrings& strings = LangStrings();
    // Property names go first: in a new table they take 1 to 41, which makes the value names start
    // at 42.
    strings.ResolveIDs(kStdPropNames);
    strings.ResolveIDs(kStdValueNames);
    const std::pair<TPropClass, TPropEditorClass> editors[] = {
        {&TBooleanProp::ClassInfo, &TBooleanPropEditor::ClassInfo},
        {&TSmallintProp::ClassInfo, &TSmallintPropEditor::ClassInfo},
        {&TLongintProp::ClassInfo, &TLongintPropEditor::ClassInfo},
        {&TStringProp::ClassInfo, &TStringPropEditor::ClassInfo},
        {&TDoubleProp::ClassInfo, &TDoublePropEditor::ClassInfo},
        {&TDPointProp::ClassInfo, &TDPointPropEditor::ClassInfo},
        {&TColorProp::ClassInfo, &TColorPropEditor::ClassInfo},
        {&TFontStyleProp::ClassInfo, &TFontStylePropEditor::ClassInfo},
        {&TFontNameProp::ClassInfo, &TFontNamePropEditor::ClassInfo},
        {&TFontPitchProp::ClassInfo, &TFontPitchPropEditor::ClassInfo},
        {&TFontCharSetProp::ClassInfo, &TFontCharSetPropEditor::ClassInfo},
        {&TFontProp::ClassInfo, &TFontPropEditor::ClassInfo},
        {&TPenStyleProp::ClassInfo, &TPenStylePropEditor::ClassInfo},
        {&TPenProp::ClassInfo, &TPenPropEditor::ClassInfo},
        {&TBrushStyleProp::ClassInfo, &TBrushStylePropEditor::ClassInfo},
        {&TBrushBackProp::ClassInfo, &TBrushBackPropEditor::ClassInfo},
        {&TBrushProp::ClassInfo, &TBrushPropEditor::ClassInfo},
        {&TTextAlignmentProp::ClassInfo, &TTextAlignmentPropEditor::ClassInfo},
        {&TTextOrientationProp::ClassInfo, &TTextOrientationPropEditor::ClassInfo},
        {&TTextProp::ClassInfo, &TTextPropEditor::ClassInfo},
        {&TDateProp::ClassInfo, &TDatePropEditor::ClassInfo},
        {&TTimeProp::ClassInfo, &TTimePropEditor::ClassInfo},
        {&TDateTimeProp::ClassInfo, &TDateTimePropEditor::ClassInfo},
        {&TZoomScaleProp::ClassInfo, &TZoomScalePropEditor::ClassInfo},
        {&TMeterAsMMProp::ClassInfo, &TMeterAsMMPropEditor::ClassInfo},
        {&TAngleProp::ClassInfo, &TAnglePropEditor::ClassInfo},
        {&TPictureProp::ClassInfo, &TPicturePropEditor::ClassInfo},
        {&THorAlignProp::ClassInfo, &THorAlignPropEditor::ClassInfo},
        {&TVerAlignProp::ClassInfo, &TVerAlignPropEditor::ClassInfo},
        {&TPictureStretchProp::ClassInfo, &TPictureStretchPropEditor::ClassInfo},
    };
    // The list is local, but its entries point to static ClassInfo objects, which outlive this
    // call.
    for (const auto& [propClass, editorClass] : editors)
        RegisterPropEditor(propClass, editorClass);
}

} // namespace korvo
