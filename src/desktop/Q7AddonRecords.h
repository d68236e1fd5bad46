// The add-on records and the program's objects: the record converters of
// areas, projects, maps, layers, styles, painters and attribute tables, the
// pen, brush, font and contour-command conversions, the contour conversions
// through IQ7Contour, the identifier-list builders, the small enumeration
// maps, the device points of drawn records and the lookup of stored objects.
//
// A record is filled completely (unused bytes zero) before it is handed out;
// texts longer than a field are cut. Every enumeration map raises its message
// for a value outside its range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Q7AddonD.h"
#include "geometry/Complex.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TArea;
class TDevPoints;
class TDeviceInfo;
class TLayer;
class TMap;
class TPainter;
class TProject;
class TRefObjectList;
class TSemTable;
class TStoredObject;
class TStoredObjectProvider;
class TStyle;

inline constexpr const char* AddonMapTypeErrorText = "Неизвестный тип карты";
inline constexpr const char* AddonCreationKindErrorText = "Неизвестный тип создания контура";
inline constexpr const char* AddonDrawMethodErrorText = "Неизвестный тип метода отображения символа";
inline constexpr const char* AddonPainterKindErrorText = "Неизвестный тип метода отображения";
inline constexpr const char* AddonPrefsScopeErrorText = "Неизвестный тип ветви установок";
inline constexpr const char* AddonCommandKindErrorText = "Неизвестный тип команды контура";
inline constexpr const char* AddonCodeErrorText = "!!!";

// ---- Enumeration maps

// Map types 2 and 3, unchanged.
int32_t MapTypeToAddon(int32_t mapType);
// Program creation kinds 0 none, 1 line, 2 arc to the add-on's 2, 0, 1, and back.
int32_t CreationKindToAddon(int32_t kind);
uint8_t CreationKindFromAddon(int32_t kind);
// Symbol draw methods 0 to 8, unchanged, both ways.
int32_t SymbolDrawMethodToAddon(int32_t method);
uint8_t SymbolDrawMethodFromAddon(int32_t method);
// Program painter kinds 1, 2, 3 to the add-on's 0, 1, 2, and back.
int32_t PainterKindToAddon(int32_t kind);
int16_t PainterKindFromAddon(int32_t kind);
// Preference scopes 0 to 3, unchanged.
uint8_t PrefsScopeFromAddon(int32_t scope);
// Codes checked by "!!!": callback codes 0 to 2, dispatch states 0 to 4,
// mouse buttons 0 to 2, window notifications 0 to 3.
int32_t CallbackCodeFromAddon(int32_t code);
int32_t DispatchStateToAddon(int32_t state);
int32_t MouseButtonToAddon(int32_t button);
int32_t WindowNotificationToAddon(int32_t code);

// Bit maps of the editor proxy: the pass options, the shift state, the
// context item flags.
inline constexpr int32_t EditorPassOptionsFromAddon(int32_t options) {
    return options & 7;
}
inline constexpr int32_t ShiftStateToAddon(int32_t shift) {
    return shift & 0x7F;
}
inline constexpr int32_t ContextItemFlagsFromAddon(int32_t state) {
    return state & 3;
}

// ---- Points, rectangles, pens, brushes, fonts

inline TQ7Point PointToAddon(const Geomet::TDPoint& p) {
    return {p.X, p.Y};
}
inline Geomet::TDPoint PointFromAddon(const TQ7Point& p) {
    return {p.X, p.Y};
}
inline TQ7Rect RectToAddon(const Geomet::TDRect& r) {
    return {r.X1, r.Y1, r.X2, r.Y2};
}
inline Geomet::TDRect RectFromAddon(const TQ7Rect& r) {
    return {r.X1, r.Y1, r.X2, r.Y2};
}

// The four values with mode as the pen mode.
TPenInfo PenRecordToPaintPen(const TQ7Pen& pen, uint8_t mode);
// The four values with the pen mode copy.
TPenInfo PenFromAddon(const TQ7Pen& pen);
// The four values; the pen mode is dropped.
TQ7Pen PenToAddon(const TPenInfo& pen);
// The transparency as it comes (its low byte).
TBrushInfo BrushRecordToPaintBrush(const TQ7Brush& brush);
// A transparency above 10 becomes 1 (transparent).
TBrushInfo BrushFromAddon(const TQ7Brush& brush);
TQ7Brush BrushToAddon(const TBrushInfo& brush);
// A Size outside 16 bits or a Charset outside 0 to 255 raises the range error.
TFontInfo FontFromAddon(const TQ7Font& font);
TQ7Font FontToAddon(const TFontInfo& font);

// ---- Contour commands and contours

// The add-on kinds 1 to 5 as the program's 0 to 4; any other kind (0 too)
// raises "Неизвестный тип команды контура".
ContoursAndComplex::TContourCommand CommandFromAddon(const TQ7ContourCommand& command);
// The program's kinds 0 to 4 as the add-on's 1 to 5 (a closing arc's
// convexity in the first 8 bytes of Point).
TQ7ContourCommand CommandToAddon(const ContoursAndComplex::TContourCommand& command);

// A new contour with the commands of contour, read with GetFirst and GetNext
// until S_FALSE; nil raises "Неправильный параметр: не определен контур".
std::unique_ptr<ContoursAndComplex::TContour> ContourFromAddon(IQ7Contour* contour);
// Clears target and appends every command of source, in order.
void ContourToAddon(const ContoursAndComplex::TContour& source, IQ7Contour* target);

// ---- Records of stored objects

// The stored object with the ID; raises "Не найден объект <storage caption>[<ID>]".
TStoredObject& FindStoredObject(const TStoredObjectProvider& provider, std::string_view id);

TQ7AreaInfo AreaToAddon(const TArea& area);
TQ7ProjectInfo ProjectToAddon(const TProject& project);
TQ7MapInfo MapToAddon(const TMap& map);
TQ7LayerInfo LayerToAddon(const TLayer& layer);
TQ7StyleInfo StyleToAddon(const TStyle& style);
TQ7PainterInfo PainterToAddon(const TPainter& painter);
TQ7SemTableInfo SemTableToAddon(const TSemTable& table);
// A new painter of the record's kind with its name and scale bounds; the
// standard painter's pen takes the pen mode copy.
ComPtr<TPainter> PainterFromAddon(const TQ7PainterInfo& info);

// ---- Identifier lists (new IQ7IDsListImp objects)

ComPtr<IQ7IDsList> StringsToIDsList(const std::vector<std::string>& strings);
// The IDs of the list's stored objects, in order.
ComPtr<IQ7IDsList> ObjectListToIDsList(const TRefObjectList& objects);
// The IDs of every object of the provider, in its order.
ComPtr<IQ7IDsList> ProviderToIDsList(const TStoredObjectProvider& provider);

// ---- Drawing

// Clears buffer; unless count is 0 or less, one part of the points in device
// pixels (a point equal to the last is skipped), closed or open, finished
// also when a conversion fails.
void PointsToDevice(const TQ7Point* points, int32_t count, const TDeviceInfo& device, bool closed,
                    TDevPoints& buffer);

} // namespace korvo
