// The add-on records and their conversions (see the header).
#include "desktop/Q7AddonRecords.h"

#include <array>
#include <cstring>

#include "base/RefObjects.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonWrappers.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Painters.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/StoredObjects.h"
#include "model/Styles.h"
#include "platform/RunTimeErrors.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

namespace cc = ContoursAndComplex;

namespace {

// value when it lies in low .. high, else raises text.
int32_t CheckedAddonEnum(int32_t value, int32_t low, int32_t high, const char* text) {
    // Both bounds are allowed. The callers use the checked value as an array index or narrow it to
    // a smaller type, so the test has to come first.
    if (value < low || value > high) throw Exception(text);
    return value;
}

// A record with every byte zero.
template <class R>
R ZeroAddonRecord() {
    // Clearing raw bytes is valid only for trivially copyable records. It also zeroes padding and
    // the unused ends of short strings, so no leftover memory reaches an add-on.
    static_assert(std::is_trivially_copyable_v<R>);
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    return record;
}

// True is -1, all bits set, and not 1, so test such a value against zero.
constexpr TQ7Bool AddonBool(bool value) {
    return value ? -1 : 0;
}

// The add-on command kind of each program kind (cmdMove .. cmdCloseArc).
constexpr std::array<int32_t, 5> kAddonCommandKinds{q7ccMoveTo, q7ccLineTo, q7ccArcTo, q7ccCloseLine, q7ccCloseArc};

} // namespace

// ---- Enumeration maps

int32_t MapTypeToAddon(int32_t mapType) {
    return CheckedAddonEnum(mapType, MapTypeRaster, MapTypeVector, AddonMapTypeErrorText);
}

int32_t CreationKindToAddon(int32_t kind) {
    // Indexed by the program's value: 0 is none, 1 is line and 2 is arc.
    static constexpr std::array<int32_t, 3> kinds{q7ckNone, q7ckLine, q7ckArc};
    return kinds[size_t(CheckedAddonEnum(kind, 0, 2, AddonCreationKindErrorText))];
}

uint8_t CreationKindFromAddon(int32_t kind) {
    // Indexed by the add-on's value, which is numbered differently: 0 gives 1, 1 gives 2 and 2
    // gives 0. Change this table together with the one in CreationKindToAddon.
    static constexpr std::array<uint8_t, 3> kinds{1, 2, 0};
    return kinds[size_t(CheckedAddonEnum(kind, 0, 2, AddonCreationKindErrorText))];
}

int32_t SymbolDrawMethodToAddon(int32_t method) {
    return CheckedAddonEnum(method, 0, 8, AddonDrawMethodErrorText);
}

uint8_t SymbolDrawMethodFromAddon(int32_t method) {
    return uint8_t(CheckedAddonEnum(method, 0, 8, AddonDrawMethodErrorText));
}

int32_t PainterKindToAddon(int32_t kind) {
    // The range is checked in program numbers, then shifted so that PainterKindStandard becomes 0.
    // PainterKindFromAddon checks in add-on numbers and shifts back.
    return CheckedAddonEnum(kind, PainterKindStandard, PainterKindSymbol, AddonPainterKindErrorText) - PainterKindStandard;
}

int16_t PainterKindFromAddon(int32_t kind) {
    return int16_t(CheckedAddonEnum(kind, q7pkStandard, q7pkSymbol, AddonPainterKindErrorText) + PainterKindStandard);
}

uint8_t PrefsScopeFromAddon(int32_t scope) {
    return uint8_t(CheckedAddonEnum(scope, q7psGlobal, q7psUserAndProject, AddonPrefsScopeErrorText));
}

int32_t CallbackCodeFromAddon(int32_t code) {
    return CheckedAddonEnum(code, 0, 2, AddonCodeErrorText);
}

int32_t DispatchStateToAddon(int32_t state) {
    return CheckedAddonEnum(state, 0, 4, AddonCodeErrorText);
}

int32_t MouseButtonToAddon(int32_t button) {
    return CheckedAddonEnum(button, 0, 2, AddonCodeErrorText);
}

int32_t WindowNotificationToAddon(int32_t code) {
    return CheckedAddonEnum(code, 0, 3, AddonCodeErrorText);
}

// ---- Pens, brushes, fonts

TPenInfo PenRecordToPaintPen(const TQ7Pen& pen, uint8_t mode) {
    // The style is narrowed to one byte without a range check. The pen mode is a parameter because
    // the add-on record has no field for it; PenFromAddon passes the copy mode.
    return MakePenInfo(uint8_t(pen.Style), pen.Color, mode, pen.Width, pen.ForZoomScale);
}

TPenInfo PenFromAddon(const TQ7Pen& pen) {
    return PenRecordToPaintPen(pen, kPenModeCopy);
}

TQ7Pen PenToAddon(const TPenInfo& pen) {
    // The values are matched by position, so their order must follow the field order of TQ7Pen.
    // BrushToAddon depends on its record in the same way.
    return {pen.Style, pen.Width, pen.ForZoomScale, pen.Color};
}

TBrushInfo BrushRecordToPaintBrush(const TQ7Brush& brush) {
    return MakeBrushInfo(uint8_t(brush.Style), brush.Color, brush.HatchColor, uint8_t(brush.Transparency));
}

TBrushInfo BrushFromAddon(const TQ7Brush& brush) {
    TBrushInfo result = BrushRecordToPaintBrush(brush);
    // Values up to 10 are kept and larger ones become 1, so 10 stays and 11 turns into 1.
    // BrushRecordToPaintBrush does not do this.
    if (result.Transparency > 10) result.Transparency = 1;
    return result;
}

TQ7Brush BrushToAddon(const TBrushInfo& brush) {
    return {brush.Style, brush.Color, brush.HatchColor, brush.Transparency};
}

TFontInfo FontFromAddon(const TQ7Font& font) {
    // Checked because the casts below would silently change the value: a size of 40000 would wrap
    // to a negative number and a charset of 256 would become 0.
    if (font.Size < INT16_MIN || font.Size > INT16_MAX || font.Charset < 0 || font.Charset > 255)
        RaiseRangeError();
    return MakeFontInfo(ShortStringToText(font.Name), uint8_t(font.Style), font.Color, int16_t(font.Size),
                        font.ForZoomScale, uint8_t(font.Pitch), uint8_t(font.Charset));
}

TQ7Font FontToAddon(const TFontInfo& font) {
    auto result = ZeroAddonRecord<TQ7Font>();
    TextToShortString(font.Name, result.Name);
    result.Style = font.Style;
    result.Color = font.Color;
    result.Size = font.Size;
    result.ForZoomScale = font.ForZoomScale;
    result.Pitch = font.Pitch;
    result.Charset = font.Charset;
    return result;
}

// ---- Contour commands and contours

cc::TContourCommand CommandFromAddon(const TQ7ContourCommand& command) {
    const TQ7Point point = command.Point;
    switch (command.Kind) {
    case q7ccMoveTo: return cc::MoveToCommand(PointFromAddon(point));
    case q7ccLineTo: return cc::LineToCommand(PointFromAddon(point));
    case q7ccArcTo: return cc::ArcToCommand(PointFromAddon(point), command.Convexity);
    case q7ccCloseLine: return cc::CloseLineCommand();
    // Closing an arc needs no point, so its convexity travels in the X coordinate. CommandToAddon
    // writes it to the same place.
    case q7ccCloseArc: return cc::CloseArcCommand(point.X);
    // A cleared record with kind q7ccNone ends up here too, so it cannot be added to a contour.
    default: throw Exception(AddonCommandKindErrorText);
    }
}

TQ7ContourCommand CommandToAddon(const cc::TContourCommand& command) {
    auto result = ZeroAddonRecord<TQ7ContourCommand>();
    // The kind is used as an index below. One outside the table gives an all-zero record instead
    // of an error.
    if (command.Kind >= kAddonCommandKinds.size()) return result;
    result.Kind = kAddonCommandKinds[command.Kind];
    // The fields a kind does not use stay zero: a line has no convexity, and a closing line has
    // neither point nor convexity.
    if (cc::IsPointCommand(command.Kind)) result.Point = PointToAddon(command.Point);
    if (command.Kind == cc::cmdArc) result.Convexity = command.Convexity;
    if (command.Kind == cc::cmdCloseArc) result.Point.X = command.Convexity;
    return result;
}

// Copies the commands through the interface, so it works with contours an add-on implements
// itself. It uses the source's own GetFirst and GetNext, which moves its read position and ends a
// reading the caller has in progress.
std::unique_ptr<cc::TContour> ContourFromAddon(IQ7Contour* contour) {
    if (!contour) throw Exception(AddonNilContourText);
    auto result = std::make_unique<cc::TContour>();
    TQ7Contour source{contour};
    auto command = ZeroAddonRecord<TQ7ContourCommand>();
    // Brackets the additions as one update. If a command raises in between, the unfinished contour
    // is discarded with its pointer.
    result->BeginUpdate();
    for (bool more = source.GetFirst(command); more; more = source.GetNext(command))
        result->AddCommand(CommandFromAddon(command));
    result->EndUpdate();
    return result;
}

void ContourToAddon(const cc::TContour& source, IQ7Contour* target) {
    if (!target) throw Exception(AddonNilContourText);
    TQ7Contour contour{target};
    // The target is emptied first, so source must not be the contour behind target, or nothing
    // would be left to copy. A failure during the loop leaves the target with the commands added
    // so far.
    contour.Clear();
    const int32_t count = source.GetCommandCount();
    for (int32_t i = 0; i < count; ++i) contour.Add(CommandToAddon(source.GetCommand(i)));
}

// ---- Records of stored objects

TStoredObject& FindStoredObject(const TStoredObjectProvider& provider, std::string_view id) {
    // The object stays the provider's; the caller gets a plain reference. Callers cast it to the
    // class that belongs to the provider's kind, so they must pass the matching provider.
    TStoredObject* object = provider.FindObject(id);
    if (!object)
        throw Exception("Не найден объект " + std::string(StoredObjectKindCaption(provider.Kind())) + "[" +
                        std::string(id) + "]");
    return *object;
}

TQ7AreaInfo AreaToAddon(const TArea& area) {
    auto info = ZeroAddonRecord<TQ7AreaInfo>();
    TextToShortString(area.Name, info.Name);
    info.Bounds = RectToAddon(area.Bounds);
    // The area keeps its north angle in the general field DoubleValue.
    info.NorthAngle = area.DoubleValue;
    return info;
}

TQ7ProjectInfo ProjectToAddon(const TProject& project) {
    auto info = ZeroAddonRecord<TQ7ProjectInfo>();
    TextToShortString(project.Name, info.Name);
    TextToShortString(project.AreaID, info.AreaID);
    return info;
}

TQ7MapInfo MapToAddon(const TMap& map) {
    auto info = ZeroAddonRecord<TQ7MapInfo>();
    TextToShortString(map.AreaID, info.AreaID);
    TextToShortString(map.Name, info.Name);
    // Raises for a type outside the raster to vector range, so one such map fails the whole
    // conversion.
    info.MapType = MapTypeToAddon(map.MapType);
    info.VisibleMin = map.VisibleMin;
    info.VisibleMax = map.VisibleMax;
    return info;
}

TQ7LayerInfo LayerToAddon(const TLayer& layer) {
    auto info = ZeroAddonRecord<TQ7LayerInfo>();
    TextToShortString(layer.MapID, info.MapID);
    TextToShortString(layer.Name, info.Name);
    info.VisibleMin = layer.VisibleMin;
    info.VisibleMax = layer.VisibleMax;
    return info;
}

TQ7StyleInfo StyleToAddon(const TStyle& style) {
    auto info = ZeroAddonRecord<TQ7StyleInfo>();
    TextToShortString(style.Name, info.Name);
    info.Flags = style.Flags;
    info.CreationStart = CreationKindToAddon(style.ShapeOptions.CreationStart);
    // The program stores the flag as a number; any nonzero value becomes the add-on's -1.
    info.CreationStartOrtho = AddonBool(style.ShapeOptions.CreationStartOrtho != 0);
    info.CreationClosing = CreationKindToAddon(style.ShapeOptions.CreationClosing);
    info.CreationClosingOrtho = AddonBool(style.ShapeOptions.CreationClosingOrtho != 0);
    info.MinPoints = style.ShapeOptions.MinPoints;
    info.MaxPoints = style.ShapeOptions.MaxPoints;
    return info;
}

TQ7PainterInfo PainterToAddon(const TPainter& painter) {
    auto info = ZeroAddonRecord<TQ7PainterInfo>();
    TextToShortString(painter.Comment(), info.Name);
    info.ScaleBound1 = painter.VisibleMin();
    info.ScaleBound2 = painter.VisibleMax();
    info.Kind = PainterKindToAddon(painter.Kind());
    // The painter's class, not its kind number, decides which part is filled; the parts for other
    // classes are not written. A class that matches none of the three raises even if its kind
    // number passed the check above.
    if (const auto* standard = dynamic_cast<const TStdPainter*>(&painter)) {
        info.Standard.Pen = PenToAddon(standard->Pen);
        info.Standard.Brush = BrushToAddon(standard->Brush);
    } else if (const auto* text = dynamic_cast<const TTextPainter*>(&painter)) {
        TextToShortString(text->Text, info.Text.Text);
        info.Text.Font = FontToAddon(text->Font);
    } else if (const auto* symbol = dynamic_cast<const TSymbolPainter*>(&painter)) {
        info.Symbol.DrawMethod = SymbolDrawMethodToAddon(symbol->PaintMethod);
        info.Symbol.SymbolValue = symbol->PictureZoomScale;
    } else {
        throw Exception(AddonPainterKindErrorText);
    }
    return info;
}

TQ7SemTableInfo SemTableToAddon(const TSemTable& table) {
    auto info = ZeroAddonRecord<TQ7SemTableInfo>();
    info.IsOneToOne = AddonBool(table.IsOneToOne());
    TextToShortString(table.Name, info.Name);
    TextToShortString(table.TableName, info.TableName);
    return info;
}

ComPtr<TPainter> PainterFromAddon(const TQ7PainterInfo& info) {
    ComPtr<TPainter> painter;
    // The kind is validated before anything is created. Standard and text have their own cases, so
    // default is the symbol painter and not a fallback for unknown numbers.
    switch (PainterKindFromAddon(info.Kind)) {
    case PainterKindStandard: {
        ComPtr<TStdPainter> standard(new TStdPainter);
        standard->Pen = PenFromAddon(info.Standard.Pen);
        standard->Brush = BrushFromAddon(info.Standard.Brush);
        painter = standard;
        break;
    }
    case PainterKindText: {
        ComPtr<TTextPainter> text(new TTextPainter);
        text->Text = ShortStringToText(info.Text.Text);
        // May raise for a size or charset out of range; the smart pointer then frees the new
        // painter.
        text->Font = FontFromAddon(info.Text.Font);
        painter = text;
        break;
    }
    default: {
        ComPtr<TSymbolPainter> symbol(new TSymbolPainter);
        symbol->PaintMethod = SymbolDrawMethodFromAddon(info.Symbol.DrawMethod);
        symbol->PictureZoomScale = info.Symbol.SymbolValue;
        painter = symbol;
        break;
    }
    }
    // Common to the three kinds and the mirror of PainterToAddon: the name is the painter's
    // comment and the two bounds are its visible range.
    painter->SetComment(ShortStringToText(info.Name));
    painter->SetVisibleMin(info.ScaleBound1);
    painter->SetVisibleMax(info.ScaleBound2);
    return painter;
}

// ---- Identifier lists

ComPtr<IQ7IDsList> StringsToIDsList(const std::vector<std::string>& strings) {
    ComPtr<IQ7IDsListImp> list(new IQ7IDsListImp);
    // Order and duplicates are kept, and an empty vector gives an empty list, not a null one.
    for (const std::string& id : strings) list->Append(id);
    return list;
}

ComPtr<IQ7IDsList> ObjectListToIDsList(const TRefObjectList& objects) {
    ComPtr<IQ7IDsListImp> list(new IQ7IDsListImp);
    // The cast is unchecked, so the list must hold nothing but stored objects.
    for (int i = 0; i < objects.Count(); ++i) list->Append(static_cast<TStoredObject*>(objects.Get(i))->ID());
    return list;
}

ComPtr<IQ7IDsList> ProviderToIDsList(const TStoredObjectProvider& provider) {
    return ObjectListToIDsList(provider.Objects());
}

// ---- Drawing

void PointsToDevice(const TQ7Point* points, int32_t count, const TDeviceInfo& device, bool closed,
                    TDevPoints& buffer) {
    // Cleared before the count is tested, so a call without points leaves an empty buffer and not
    // the previous drawing.
    buffer.Clear();
    if (count <= 0) return;
    TPointList& part = buffer.Current();
    try {
        for (int32_t i = 0; i < count; ++i) part.AddPoint(device.WorldToDevice(PointFromAddon(points[i])), 1);
    } catch (...) {
        // A conversion may raise partway. The part is still given its closed flag and the buffer
        // is finished, so it is left in a completed state with the points converted so far, and
        // then the error passes on.
        part.SetClosed(closed);
        buffer.Finish();
        throw;
    }
    // The same two steps as after an error, in the same order: the flag is set on the current part
    // before Finish completes the buffer.
    part.SetClosed(closed);
    buffer.Finish();
}

} // namespace korvo
