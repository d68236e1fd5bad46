// The figure objects, their pen, brush and font objects, the picture value
// and this unit's share of the "ZeScripting" library.
#include "layouts/FigureAutomation.h"

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "base/AutoUtils.h"
#include "figures/PictureFigures.h"
#include "figures/StdFigures.h"
#include "figures/TextFigures.h"
#include "layouts/GridFigureAutomation.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "render/PaintSurfaces.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Because the IID is a template argument, each interface gets its own static info, shared by all
// objects built with it. The static is passed together with its IID on every call, so a
// constructor can use the result straight away in its initializer list.
template <const IID& iid> const TAutoIntfRefObjectInfo& FigureAutomationInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, iid);
}

} // namespace

// ---- Pen, brush and font

TZePen::TZePen(TAccessor accessor)
    : TZeRecordObject(FigureAutomationInfo<IID_IZePen>(), std::move(accessor)) {}

TZeBrush::TZeBrush(TAccessor accessor)
    : TZeRecordObject(FigureAutomationInfo<IID_IZeBrush>(), std::move(accessor)) {}

TZeFont::TZeFont(TAccessor accessor)
    : TZeRecordObject(FigureAutomationInfo<IID_IZeFont>(), std::move(accessor)) {}

// ---- Figure objects

TZePictureFigure::TZePictureFigure(ComPtr<IUnknown> owner, TFigure& figure)
    : TZePictureFigure(FigureAutomationInfo<IID_IZePictureFigure>(), std::move(owner), figure) {}

// Derived kinds come through here with the info of their own interface, while the public
// constructor above supplies that of IZePictureFigure. The figure is kept as a plain pointer, so
// its lifetime has to be tracked through the object link.
TZePictureFigure::TZePictureFigure(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner,
                                   TFigure& figure)
    : TChildIntf(info, std::move(owner)), figure_(&figure) {
    // The link is what lets a dying figure reach FigureDestroyed. Without it figure_ would dangle
    // once the figure is deleted while a script still holds this object.
    figure.AddObjectLink(this);
}

// figure_ is null here if the figure went first, and then there is no link left to remove.
// Otherwise the link must go now, or the figure would keep a pointer to a destroyed object.
TZePictureFigure::~TZePictureFigure() {
    // An adopted figure goes with this object: it must not call back.
    if (figure_) figure_->RemoveObjectLink(this);
}

// Runs while the figure is being torn down, so it only forgets the pointer and detaches, without
// calling back into the figure. From then on Figure() throws and the destructor skips the
// unlinking. Scripts may still hold references, so the object itself stays alive.
void TZePictureFigure::FigureDestroyed() noexcept {
    figure_ = nullptr;
    Detach();
}

// The gate to the figure for the property handlers below. It throws when CheckValid refuses or
// when the figure is gone (the message says that the object is not valid), so callers can use the
// returned reference without a null test. The reference should not be kept beyond the current
// call.
TFigure& TZePictureFigure::Figure() {
    CheckValid();
    if (!figure_) throw Exception("Объект не действителен");
    return *figure_;
}

// The number is not stored in the figure: it is looked up in the figure source of the figure's
// owner. Zero stands for "none", so a figure without an owner, an owner without a source and a
// class unknown to the source all end in the same exception, whose text says that the figure class
// is not registered.
int32_t TZePictureFigure::FigureType() {
    TFigure& figure = Figure();
    const TPictureSource* source = figure.Owner() ? figure.Owner()->FigureSource() : nullptr;
    const int16_t type = source ? source->GetFigureType(figure) : 0;
    if (type == 0) throw Exception(Format("Не заригистрирован класс фигуры: %s", {figure.ClassName()}));
    return type;
}

// A raw object pointer only means something inside its own address space, so a caller that names
// another process gets null.
TObject* TZePictureFigure::GetImplObject(uint32_t processId) {
    return processId == CurrentProcessId() ? this : nullptr;
}

// Own interfaces are tried first and the base class answers the rest. Each derived kind repeats
// this pattern, so a query on a rectangle object goes from IZePictureRectFigure to
// IZePictureFigure and on to TChildIntf. Dropping the fallback in one class would cut off all
// inherited interfaces of that kind.
bool TZePictureFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureFigure, IImplObjectAccess>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

TZePictureRectFigureBase::TZePictureRectFigureBase(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner,
                                                   TRectFigure& figure)
    : TZePictureFigure(info, std::move(owner), figure) {
    // A tool is tied to a getter and setter pair of the figure, not to a copy of the pen. Binding
    // pen and brush here serves rectangles, ellipses, texts and pictures alike, since their
    // classes share this base.
    BindTool(pen_, &TRectFigure::Pen, &TRectFigure::SetPen);
    BindTool(brush_, &TRectFigure::Brush, &TRectFigure::SetBrush);
}

TZePictureRectFigure::TZePictureRectFigure(ComPtr<IUnknown> owner, TRectFigure& figure)
    : TZePictureRectFigureBase(FigureAutomationInfo<IID_IZePictureRectFigure>(), std::move(owner), figure) {}

bool TZePictureRectFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureRectFigure>(this, iid, object) ||
           TZePictureRectFigureBase::GetInterface(iid, object);
}

// An ellipse is backed by the same figure class as a rectangle. The two objects differ in the
// interface and type info they present, which is why the maker below decides by type number and
// not by C++ class.
TZePictureEllipseFigure::TZePictureEllipseFigure(ComPtr<IUnknown> owner, TRectFigure& figure)
    : TZePictureRectFigureBase(FigureAutomationInfo<IID_IZePictureEllipseFigure>(), std::move(owner),
                               figure) {}

bool TZePictureEllipseFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureEllipseFigure>(this, iid, object) ||
           TZePictureRectFigureBase::GetInterface(iid, object);
}

TZePictureLineFigure::TZePictureLineFigure(ComPtr<IUnknown> owner, TLineFigure& figure)
    : TZePictureFigure(FigureAutomationInfo<IID_IZePictureLineFigure>(), std::move(owner), figure) {
    // A line has a pen but no brush, so it derives straight from TZePictureFigure and binds its
    // one tool itself.
    BindTool(pen_, &TLineFigure::Pen, &TLineFigure::SetPen);
}

bool TZePictureLineFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureLineFigure>(this, iid, object) ||
           TZePictureFigure::GetInterface(iid, object);
}

TZePicturePolygonFigure::TZePicturePolygonFigure(ComPtr<IUnknown> owner, TPolygonFigure& figure)
    : TZePictureFigure(FigureAutomationInfo<IID_IZePicturePolygonFigure>(), std::move(owner), figure) {
    BindTool(pen_, &TPolygonFigure::Pen, &TPolygonFigure::SetPen);
    BindTool(brush_, &TPolygonFigure::Brush, &TPolygonFigure::SetBrush);
}

// Gives the points as a two-dimensional variant array with one row per point, X in column 0 and Y
// in column 1. Three points give the bounds 0..2 by 0..1, and a point (5, 7) at index 1 lands in
// [1, 0] = 5 and [1, 1] = 7. SetPoints accepts this shape again when it has at least two rows.
Variant TZePicturePolygonFigure::Points() {
    const Geomet::TDPointList& points = FigureAs<TPolygonFigure>().Points();
    const int32_t count = points.GetCount();
    // An empty polygon answers Null, since the first dimension would otherwise run from 0 to -1.
    if (count == 0) return Variant::Null();
    const std::array<VarArrayBound, 2> bounds{{{0, count - 1}, {0, 1}}};
    Variant result = Variant::CreateArray(varVariant, bounds);
    for (int32_t i = 0; i < count; ++i) {
        const TDPoint p = points.GetPoint(i);
        result.SetElement(std::array<int32_t, 2>{i, 0}, Variant(p.X));
        result.SetElement(std::array<int32_t, 2>{i, 1}, Variant(p.Y));
    }
    return result;
}

namespace {

// The text says that the coordinate array is malformed. It serves both a value that is no array
// and a second dimension of the wrong width.
constexpr char kBadCoordArray[] = "Некорректно задан массив координат";

// The points of a coordinate array, all read before anything changes.
std::vector<TDPoint> ReadCoordArray(const Variant& value) {
    if (!value.IsArray()) throw Exception(kBadCoordArray);
    std::vector<TDPoint> points;
    // Reads one coordinate as a double, whatever numeric type the script stored. With one
    // dimension j is ignored and i is the plain index.
    const auto element = [&value](int32_t i, int32_t j, int dims) {
        return dims == 1 ? value.GetElement(std::array<int32_t, 1>{i}).AsDouble()
                         : value.GetElement(std::array<int32_t, 2>{i, j}).AsDouble();
    };
    switch (value.DimCount()) {
    case 1:
        // The flat form holds X and Y in turn, from whatever lower bound the array has. The strict
        // comparison keeps i + 1 inside the array: bounds 0..3 give i = 0 and 2, hence two points,
        // and with bounds 0..4 the unpaired element 4 is not read. An empty array gives no points.
        for (int32_t i = value.LowBound(1); i < value.HighBound(1); i += 2)
            points.push_back({element(i, 0, 1), element(i + 1, 0, 1)});
        return points;
    case 2: {
        // Only the width of the second dimension matters, not where it starts: 0..1 and 1..2 both
        // pass. The 64-bit arithmetic keeps extreme bounds from overflowing in the subtraction.
        const int32_t low = value.LowBound(2), high = value.HighBound(2);
        if (int64_t(high) - low + 1 != 2) throw Exception(kBadCoordArray);
        // At least two rows are required here; the message says that the array contains fewer than
        // two points.
        if (int64_t(value.HighBound(1)) - value.LowBound(1) + 1 < 2)
            throw Exception("Массив координат содержит менее двух точек");
        // One row is one point, with X in the lower column and Y in the upper one. The loop
        // includes the high bound because each row is complete in itself, unlike the pairs of the
        // flat form.
        for (int32_t i = value.LowBound(1); i <= value.HighBound(1); ++i)
            points.push_back({element(i, low, 2), element(i, high, 2)});
        return points;
    }
    // The message says that the array has the wrong number of dimensions; only one and two are
    // understood.
    default:
        throw Exception("Некорректная размерность массива координат");
    }
}

} // namespace

// Everything is read into a local list first. A bad shape or an element that will not convert
// throws at that stage, while the polygon still has its old points. Deref comes first because
// scripts may pass the array by reference.
void TZePicturePolygonFigure::SetPoints(const Variant& value) {
    const std::vector<TDPoint> read = ReadCoordArray(value.Deref());
    auto& figure = FigureAs<TPolygonFigure>();
    // This is the figure's own list, not a copy, so clearing and adding edit the polygon in place.
    Geomet::TDPointList& points = figure.Points();
    points.Clear();
    for (const TDPoint& p : read)
        points.Add(p);
    // Edits made through the list reference do not pass through a setter of the figure, so the
    // figure has to be told explicitly, once, after the last point is in.
    figure.Changed();
}

bool TZePicturePolygonFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePicturePolygonFigure>(this, iid, object) ||
           TZePictureFigure::GetInterface(iid, object);
}

TZePictureTextFigure::TZePictureTextFigure(ComPtr<IUnknown> owner, TTextFigure& figure)
    : TZePictureRectFigureBase(FigureAutomationInfo<IID_IZePictureTextFigure>(), std::move(owner), figure) {
    // Pen and brush are already bound by the rectangle base; only the font is particular to text.
    BindTool(font_, &TTextFigure::Font, &TTextFigure::SetFont);
}

bool TZePictureTextFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureTextFigure>(this, iid, object) ||
           TZePictureRectFigureBase::GetInterface(iid, object);
}

TZePicturePictureFigure::TZePicturePictureFigure(ComPtr<IUnknown> owner, TPictureFigure& figure)
    : TZePictureRectFigureBase(FigureAutomationInfo<IID_IZePicturePictureFigure>(), std::move(owner),
                               figure) {}

// The graphic goes out as a byte array holding its kind together with its data, the form that
// SetPicture takes back. A figure without a graphic answers Null.
Variant TZePicturePictureFigure::Picture() {
    const TFigureGraphic* graphic = FigureAs<TPictureFigure>().Graphic();
    if (!graphic) return Variant::Null();
    const std::string bytes = EncodeZePicture(*graphic);
    return Variant::CreateByteArray(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Conversion and decoding come before the figure is touched, so an exception in either leaves the
// current graphic in place.
void TZePicturePictureFigure::SetPicture(const Variant& value) {
    std::vector<uint8_t> bytes;
    VarByteArrayToBytes(value.Deref(), bytes);
    // Without any bytes there is nothing to decode and the figure keeps its graphic. Assigning an
    // empty array therefore does not remove the picture.
    if (bytes.empty()) return;
    auto graphic = DecodeZePicture(std::string(bytes.begin(), bytes.end()));
    FigureAs<TPictureFigure>().SetGraphic(std::move(graphic));
}

bool TZePicturePictureFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePicturePictureFigure>(this, iid, object) ||
           TZePictureRectFigureBase::GetInterface(iid, object);
}

// ---- The picture value

namespace {

// The picture value has no kind of its own for JPEG here: it falls under bitmap along with
// anything that is neither icon nor metafile. DecodeZePicture tells JPEG and bitmap apart again by
// the data.
uint16_t ZePictureKindOf(uint8_t graphicKind) {
    switch (graphicKind) {
    case kGraphicIcon:
        return kPictureValueIcon;
    case kGraphicMetafile:
        return kPictureValueMetafile;
    default:
        return kPictureValueBitmap;
    }
}

// A JPEG stream opens with the start-of-image marker FF D8, followed by the FF of the next marker.
// The length is tested first so that short data is not indexed beyond its end. The casts matter
// where char is signed: a byte FF would otherwise compare as -1 and never equal 0xFF.
bool LooksLikeJpeg(std::string_view data) {
    return data.size() >= 3 && uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xD8 &&
           uint8_t(data[2]) == 0xFF;
}

} // namespace

std::string EncodeZePicture(const TFigureGraphic& graphic) {
    return JoinPictureValue(ZePictureKindOf(graphic.Kind()), graphic.Bytes());
}

// The reverse of EncodeZePicture, but it also takes bytes that do not split into kind and data:
// those are handed on whole as a bitmap.
std::unique_ptr<TFigureGraphic> DecodeZePicture(std::string bytes) {
    if (const std::optional<TPictureValueParts> parts = SplitPictureValue(bytes)) {
        const std::string data(parts->Data);
        switch (parts->Kind) {
        case kPictureValueIcon:
            return NewGraphicOfKind(kGraphicIcon, data);
        case kPictureValueMetafile:
            return NewGraphicOfKind(kGraphicMetafile, data);
        case kPictureValueBitmap:
            // Restores the distinction that ZePictureKindOf drops. A JPEG graphic is encoded as
            // kPictureValueBitmap, and its leading FF D8 FF brings it back as kGraphicJpeg.
            return NewGraphicOfKind(LooksLikeJpeg(data) ? kGraphicJpeg : kGraphicBitmap, data);
        // A value that splits but carries another kind number is treated like an unsplit one: the
        // complete input, not just the data part, goes to the bitmap case below.
        default:
            break;
        }
    }
    return NewGraphicOfKind(kGraphicBitmap, std::move(bytes));
}

// ---- Makers

namespace {

// Checks that the figure really is of the class its type number promised. A mismatch throws here,
// before an automation object exists that would treat the figure as something it is not.
template <class Kind> Kind& FigureOfKind(TFigure& figure) {
    auto* const kind = dynamic_cast<Kind*>(&figure);
    if (!kind) throw EInvalidCast("Invalid class typecast");
    return *kind;
}

// The new object as its kind's interface: one reference for the caller.
template <class Intf, class Object, class Kind>
ComPtr<IDispatch> NewFigureObject(const ComPtr<IUnknown>& owner, TFigure& figure) {
    // The cast selects the kind's own interface before narrowing to IDispatch. The object also
    // carries IZePictureFigure, and the caller should get the dispatch side that knows the
    // extended properties.
    return ComPtr<IDispatch>(static_cast<Intf*>(new Object(owner, FigureOfKind<Kind>(figure))));
}

} // namespace

// The type number of the source picks both the automation class and the figure class it expects;
// FigureOfKind then verifies the second. A new figure kind needs a case here as well as its
// interface table in FigureAutomationTypes.
ComPtr<IDispatch> CreateStdFigureAutomationObject(IUnknown* owner, const TFigureSource& source,
                                                  TFigure& figure) {
    const ComPtr<IUnknown> counted(owner);
    switch (source.TypeNumber()) {
    case zeftRect:
        return NewFigureObject<IZePictureRectFigure, TZePictureRectFigure, TRectFigure>(counted, figure);
    case zeftEllipse:
        return NewFigureObject<IZePictureEllipseFigure, TZePictureEllipseFigure, TRectFigure>(counted,
                                                                                              figure);
    case zeftLine:
        return NewFigureObject<IZePictureLineFigure, TZePictureLineFigure, TLineFigure>(counted, figure);
    case zeftPolygon:
        return NewFigureObject<IZePicturePolygonFigure, TZePicturePolygonFigure, TPolygonFigure>(counted,
                                                                                                 figure);
    case zeftText:
        return NewFigureObject<IZePictureTextFigure, TZePictureTextFigure, TTextFigure>(counted, figure);
    case zeftPicture:
        return NewFigureObject<IZePicturePictureFigure, TZePicturePictureFigure, TPictureFigure>(counted,
                                                                                                 figure);
    case zeftGrid:
        return CreateGridFigureAutomationObject(counted, FigureOfKind<TGridFigure>(figure));
    // Kinds without a case of their own are still scriptable through the common properties such as
    // name, bounds and visibility. zeftMap, which the enumeration below lists, ends up here too.
    default:
        return NewFigureObject<IZePictureFigure, TZePictureFigure, TFigure>(counted, figure);
    }
}

// ---- Tables

namespace {

// An integer or double field of a record as a property of its object;
// integers are stored as written, without a range check.
template <class Object, class Intf, class Info, class Field>
void AddRecordField(TInterfaceTable<Object, Intf>& table, const char* name, DISPID id, Field Info::*field) {
    // The field's C++ type decides the script type at compile time. Floating-point fields travel
    // as varDouble; everything else, small integers and flags included, is widened to a 32-bit
    // integer.
    constexpr bool isFloat = std::is_floating_point_v<Field>;
    const TVarType type = isFloat ? varDouble : varInteger;
    table
        .Get(name, id, type,
             [field](Object& self, TDispatchCall& call) {
                 if constexpr (isFloat)
                     call.Result = double(self.Read().*field);
                 else
                     call.Result = int32_t(self.Read().*field);
             })
        .Put(name, id, type, [field](Object& self, TDispatchCall& call) {
            const Variant& value = call.Arg(0);
            // Changes one field within the complete record, so the neighbouring fields keep their
            // values. The cast narrows to the field's type: for an unsigned one-byte field a
            // written 300 would be stored as 44. The script value is captured by reference, which
            // requires the change to be applied before Modify returns.
            self.Modify([&value, field](Info& record) {
                if constexpr (isFloat)
                    record.*field = Field(value.AsDouble());
                else
                    record.*field = Field(value.AsInteger());
            });
        });
}

// The numbers are the dispatch ids of the properties. Clients bound early call by number and not
// by name, so existing ids must not be renumbered or given to another property.
std::shared_ptr<const TInterfaceDesc> ZePenTable() {
    TInterfaceTable<TZePen, IZePen> table("IZePen", IID_IZePen);
    AddRecordField(table, "Style", 1, &TPenInfo::Style);
    AddRecordField(table, "WidthInMM", 2, &TPenInfo::Width);
    AddRecordField(table, "ForZoomScale", 3, &TPenInfo::ForZoomScale);
    AddRecordField(table, "Color", 4, &TPenInfo::Color);
    AddRecordField(table, "Mode", 5, &TPenInfo::Mode);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZeBrushTable() {
    TInterfaceTable<TZeBrush, IZeBrush> table("IZeBrush", IID_IZeBrush);
    AddRecordField(table, "Style", 1, &TBrushInfo::Style);
    // The script name and the field name differ here: BackColor is the record's Color, beside the
    // separate HatchColor.
    AddRecordField(table, "BackColor", 2, &TBrushInfo::Color);
    AddRecordField(table, "HatchColor", 3, &TBrushInfo::HatchColor);
    AddRecordField(table, "Transparency", 4, &TBrushInfo::Transparency);
    return table.Desc();
}

// The sum of the four TZeFontStyle flags: 1 + 2 + 4 + 8.
constexpr uint8_t kZeFontStyleBits = 15;

// Name and Style are written out by hand because their values are adjusted before being stored.
// The other fields go in as they are through AddRecordField.
std::shared_ptr<const TInterfaceDesc> ZeFontTable() {
    using Self = TZeFont;
    TInterfaceTable<Self, IZeFont> table("IZeFont", IID_IZeFont);
    table.Get("Name", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Read().Name; })
        .Put("Name", 1, varOleStr, [](Self& self, TDispatchCall& call) {
            // The name is converted and cut before Modify starts, so a value that cannot become a
            // string fails without touching the font.
            const std::string name = CutFontName(call.Arg(0).AsString());
            self.Modify([&name](TFontInfo& font) { font.Name = name; });
        });
    table
        .Get("Style", 2, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = int32_t(self.Read().Style); })
        .Put("Style", 2, varInteger, [](Self& self, TDispatchCall& call) {
            // Unknown bits are dropped without an error. Writing 19, which is 16 + 2 + 1, stores
            // 3, that is bold and italic.
            const auto style = uint8_t(call.Arg(0).AsInteger() & kZeFontStyleBits);
            self.Modify([style](TFontInfo& font) { font.Style = style; });
        });
    AddRecordField(table, "Color", 3, &TFontInfo::Color);
    AddRecordField(table, "Size", 4, &TFontInfo::Size);
    AddRecordField(table, "ForZoomScale", 5, &TFontInfo::ForZoomScale);
    AddRecordField(table, "Pitch", 6, &TFontInfo::Pitch);
    AddRecordField(table, "CharSet", 7, &TFontInfo::Charset);
    return table.Desc();
}

void AddFigureBoundsPart(TInterfaceTable<TZePictureFigure, IZePictureFigure>& table, const char* name,
                         DISPID id, int part) {
    using Self = TZePictureFigure;
    // The part number selects from left, bottom, width and height in that order, and has to stay
    // within 0..3 because it indexes the array unchecked. For a rectangle with X1 = 10, Y1 = 20,
    // width 30 and height 40, part 2 reads 30. SetFigureBoundsPart receives the same number, so
    // the two must agree on the order.
    table
        .Get(name, id, varDouble,
             [part](Self& self, TDispatchCall& call) {
                 const TDRect r = self.Figure().GetRect();
                 const std::array<double, 4> values{r.X1, r.Y1, r.Width(), r.Height()};
                 call.Result = values[size_t(part)];
             })
        .Put(name, id, varDouble, [part](Self& self, TDispatchCall& call) {
            SetFigureBoundsPart(self.Figure(), part, call.Arg(0).AsDouble());
        });
}

// The properties common to all figure kinds, on ids 1 to 7. Name and FigureType have no Put and
// are read-only for scripts. The handlers reach the figure through Figure(), so they throw once it
// is destroyed.
std::shared_ptr<const TInterfaceDesc> ZePictureFigureTable() {
    using Self = TZePictureFigure;
    TInterfaceTable<Self, IZePictureFigure> table("IZePictureFigure", IID_IZePictureFigure);
    table.Get("Name", 1, varOleStr,
              [](Self& self, TDispatchCall& call) { call.Result = self.Figure().Name(); });
    AddFigureBoundsPart(table, "Left", 2, 0);
    // Y1 is published as the bottom edge, so Bottom and Height describe the rectangle from its Y1
    // side.
    AddFigureBoundsPart(table, "Bottom", 3, 1);
    AddFigureBoundsPart(table, "Width", 4, 2);
    AddFigureBoundsPart(table, "Height", 5, 3);
    table
        .Get("FigureType", 6, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.FigureType(); })
        .Get("Visible", 7, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Figure().Visible(); })
        .Put("Visible", 7, varBoolean,
             [](Self& self, TDispatchCall& call) { self.Figure().SetVisible(call.Arg(0).AsBoolean()); });
    return table.Desc();
}

// The kind's interface extending IZePictureFigure.
template <class Self, class Intf> class TKindTable : public TInterfaceTable<Self, Intf> {
public:
    TKindTable(const char* name, const IID& iid, std::shared_ptr<const TInterfaceDesc> parent)
        : TInterfaceTable<Self, Intf>(name, iid) {
        // The parent's handlers expect an IZePictureFigure pointer, while this table is given an
        // Intf pointer. ToParent makes the conversion whenever an inherited property is used.
        this->Extends(std::move(parent), ToParent);
    }

    // Pen, Brush or Font of the figure object.
    TKindTable& Tool(const char* name, DISPID id, ComPtr<IDispatch> (TZePictureFigure::*tool)()) {
        // There is only a getter: a script cannot replace the tool object, but it can change the
        // properties of the one it receives, and those writes go back through the setter bound
        // with BindTool.
        this->Get(name, id, varDispatch,
                  [tool](Self& self, TDispatchCall& call) { call.Result = (self.*tool)(); });
        return *this;
    }
    // A byte of the figure, stored as written through its setter.
    template <class Kind>
    TKindTable& Byte(const char* name, DISPID id, uint8_t (Kind::*get)() const, void (Kind::*set)(uint8_t)) {
        // Reads widen the byte to 32 bits. Writes keep only the low eight bits, so 257 arrives at
        // the setter as 1.
        this->Get(name, id, varInteger,
                  [get](Self& self, TDispatchCall& call) {
                      call.Result = int32_t((self.template FigureAs<Kind>().*get)());
                  })
            .Put(name, id, varInteger, [set](Self& self, TDispatchCall& call) {
                (self.template FigureAs<Kind>().*set)(uint8_t(call.Arg(0).AsInteger()));
            });
        return *this;
    }

private:
    static void* ToParent(void* instance) {
        // The void pointer was made from an Intf pointer and has to be turned back into exactly
        // that type first. Only then can the compiler go down to the object and up to its other
        // base, adjusting the address on the way. Casting straight to IZePictureFigure would reuse
        // the wrong address and with it the wrong method table.
        return static_cast<IZePictureFigure*>(static_cast<Self*>(static_cast<Intf*>(instance)));
    }
};

// Serves rectangle and ellipse, which add nothing to the common properties but the two tools.
template <class Self, class Intf>
std::shared_ptr<const TInterfaceDesc> PenBrushTable(const char* name, const IID& iid,
                                                    std::shared_ptr<const TInterfaceDesc> parent) {
    TKindTable<Self, Intf> table(name, iid, std::move(parent));
    // The ids of the extending interfaces start at 100, well clear of the inherited 1 to 7, so an
    // inherited property and a new one cannot share a number.
    table.Tool("Pen", 100, &TZePictureFigure::Pen).Tool("Brush", 101, &TZePictureFigure::Brush);
    return table.Desc();
}

// X or Y of P1 or P2; a write keeps the other coordinate.
void AddLineCoord(TKindTable<TZePictureLineFigure, IZePictureLineFigure>& table, const char* name, DISPID id,
                  bool second, bool y) {
    using Self = TZePictureLineFigure;
    // The two flags are captured by value because the handlers outlive this call. Together they
    // choose the coordinate: X2 is second without y, Y1 is y without second.
    table
        .Get(name, id, varDouble,
             [second, y](Self& self, TDispatchCall& call) {
                 const auto& line = self.FigureAs<TLineFigure>();
                 const TDPoint p = second ? line.P2() : line.P1();
                 call.Result = y ? p.Y : p.X;
             })
        .Put(name, id, varDouble, [second, y](Self& self, TDispatchCall& call) {
            auto& line = self.FigureAs<TLineFigure>();
            TDPoint p = second ? line.P2() : line.P1();
            (y ? p.Y : p.X) = call.Arg(0).AsDouble();
            // The point was copied, changed and is now handed back whole, so the line learns of
            // the change through its setter. With P1 at (1, 2), writing 9 to Y1 calls SetP1 with
            // (1, 9). A script that moves both coordinates of a point causes two such calls.
            second ? line.SetP2(p) : line.SetP1(p);
        });
}

std::shared_ptr<const TInterfaceDesc> ZePictureLineTable(std::shared_ptr<const TInterfaceDesc> parent) {
    TKindTable<TZePictureLineFigure, IZePictureLineFigure> table("IZePictureLineFigure",
                                                                 IID_IZePictureLineFigure, std::move(parent));
    table.Tool("Pen", 100, &TZePictureFigure::Pen);
    AddLineCoord(table, "X1", 101, false, false);
    AddLineCoord(table, "Y1", 102, false, true);
    AddLineCoord(table, "X2", 103, true, false);
    AddLineCoord(table, "Y2", 104, true, true);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePicturePolygonTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TZePicturePolygonFigure;
    TKindTable<Self, IZePicturePolygonFigure> table("IZePicturePolygonFigure", IID_IZePicturePolygonFigure,
                                                    std::move(parent));
    // Pen and brush are added again here because each kind extends IZePictureFigure directly, not
    // the table of another kind.
    table.Tool("Pen", 100, &TZePictureFigure::Pen).Tool("Brush", 101, &TZePictureFigure::Brush);
    table
        .Get("Closed", 102, varBoolean,
             [](Self& self, TDispatchCall& call) {
                 call.Result = self.FigureAs<TPolygonFigure>().Points().Closed();
             })
        .Put("Closed", 102, varBoolean,
             [](Self& self, TDispatchCall& call) {
                 auto& polygon = self.FigureAs<TPolygonFigure>();
                 const bool closed = call.Arg(0).AsBoolean();
                 // Writing the value it already has ends here, so the figure is not reported as
                 // changed for nothing.
                 if (closed == polygon.Points().Closed()) return;
                 polygon.Points().SetClosed(closed);
                 // As in SetPoints, the flag was set on the list itself, so the figure must be
                 // notified by hand.
                 polygon.Changed();
             })
        .Get("Points", 103, varVariant, [](Self& self, TDispatchCall& call) { call.Result = self.Points(); })
        .Put("Points", 103, varVariant, [](Self& self, TDispatchCall& call) { self.SetPoints(call.Arg(0)); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePictureTextTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TZePictureTextFigure;
    TKindTable<Self, IZePictureTextFigure> table("IZePictureTextFigure", IID_IZePictureTextFigure,
                                                 std::move(parent));
    // Pen and Brush keep ids 100 and 101 in every kind of this unit that has both. What follows is
    // particular to the text interface.
    table.Tool("Pen", 100, &TZePictureFigure::Pen)
        .Tool("Brush", 101, &TZePictureFigure::Brush)
        .Tool("Font", 102, &TZePictureFigure::Font)
        .Byte("Alignment", 103, &TTextFigure::Alignment, &TTextFigure::SetAlignment)
        .Byte("Orientation", 104, &TTextFigure::Orientation, &TTextFigure::SetOrientation);
    table
        .Get("Indent", 105, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.FigureAs<TTextFigure>().Indent(); })
        .Put("Indent", 105, varDouble,
             [](Self& self, TDispatchCall& call) {
                 self.FigureAs<TTextFigure>().SetIndent(call.Arg(0).AsDouble());
             })
        .Get("Text", 106, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.FigureAs<TTextFigure>().GetText(); })
        .Put("Text", 106, varOleStr, [](Self& self, TDispatchCall& call) {
            self.FigureAs<TTextFigure>().SetText(call.Arg(0).AsString());
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePicturePictureTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TZePicturePictureFigure;
    TKindTable<Self, IZePicturePictureFigure> table("IZePicturePictureFigure", IID_IZePicturePictureFigure,
                                                    std::move(parent));
    // Ids from 102 on have a meaning only within their own interface: 102 is HorAlign here, Font
    // on a text and Closed on a polygon.
    table.Tool("Pen", 100, &TZePictureFigure::Pen)
        .Tool("Brush", 101, &TZePictureFigure::Brush)
        .Byte("HorAlign", 102, &TPictureFigure::HorAlign, &TPictureFigure::SetHorAlign)
        .Byte("VerAlign", 103, &TPictureFigure::VerAlign, &TPictureFigure::SetVerAlign)
        .Byte("Stretch", 104, &TPictureFigure::Stretch, &TPictureFigure::SetStretch);
    table
        .Get("TransparentBack", 105, varBoolean,
             [](Self& self, TDispatchCall& call) {
                 call.Result = self.FigureAs<TPictureFigure>().TransparentBack();
             })
        .Put("TransparentBack", 105, varBoolean,
             [](Self& self, TDispatchCall& call) {
                 self.FigureAs<TPictureFigure>().SetTransparentBack(call.Arg(0).AsBoolean());
             })
        .Get("Picture", 106, varVariant,
             [](Self& self, TDispatchCall& call) { call.Result = self.Picture(); })
        .Put("Picture", 106, varVariant,
             [](Self& self, TDispatchCall& call) { self.SetPicture(call.Arg(0)); });
    // Picture passes through the object's own Picture and SetPicture, which do the packing, while
    // the other properties act on the figure directly.
    return table.Desc();
}

std::shared_ptr<const TEnumDesc> ZeEnum(const char* name, const TGUID& guid, std::vector<TConstDesc> values) {
    return MakeEnumDesc(name, guid, std::move(values));
}

// {B0FFF93A-A510-4AC2-947B-D98B67D3E118}
constexpr TGUID GUID_TZePenStyle{
    0xB0FFF93A, 0xA510, 0x4AC2, {0x94, 0x7B, 0xD9, 0x8B, 0x67, 0xD3, 0xE1, 0x18}};
// {2F22B788-1E7D-4F04-9109-A0D4C89832A8}
constexpr TGUID GUID_TZePenMode{0x2F22B788, 0x1E7D, 0x4F04, {0x91, 0x09, 0xA0, 0xD4, 0xC8, 0x98, 0x32, 0xA8}};
// {8068BE93-E2E7-4B97-A825-21CBBC0CC124}
constexpr TGUID GUID_TZeBrushStyle{
    0x8068BE93, 0xE2E7, 0x4B97, {0xA8, 0x25, 0x21, 0xCB, 0xBC, 0x0C, 0xC1, 0x24}};
// {918DD61A-8ECA-412E-8785-539B9C582CA2}
constexpr TGUID GUID_TZeFontStyle{
    0x918DD61A, 0x8ECA, 0x412E, {0x87, 0x85, 0x53, 0x9B, 0x9C, 0x58, 0x2C, 0xA2}};
// {2CDD7141-7168-44BC-8098-81681C038430}
constexpr TGUID GUID_TZeFontPitch{
    0x2CDD7141, 0x7168, 0x44BC, {0x80, 0x98, 0x81, 0x68, 0x1C, 0x03, 0x84, 0x30}};
// {9D6C3777-A532-4135-A282-CDB233ABCC97}
constexpr TGUID GUID_TZePictureFigureType{
    0x9D6C3777, 0xA532, 0x4135, {0xA2, 0x82, 0xCD, 0xB2, 0x33, 0xAB, 0xCC, 0x97}};
// {B4251770-56CC-43B4-A4F9-CD3AC3B78626}
constexpr TGUID GUID_TZeTextAlignment{
    0xB4251770, 0x56CC, 0x43B4, {0xA4, 0xF9, 0xCD, 0x3A, 0xC3, 0xB7, 0x86, 0x26}};
// {5A4FE28A-FCB6-4902-B645-F66D8F2D289C}
constexpr TGUID GUID_TZeTextOrientation{
    0x5A4FE28A, 0xFCB6, 0x4902, {0xB6, 0x45, 0xF6, 0x6D, 0x8F, 0x2D, 0x28, 0x9C}};
// {2A82C123-6171-4AA3-9A2E-BDAAA918DA9E}
constexpr TGUID GUID_TZePictureHorAlign{
    0x2A82C123, 0x6171, 0x4AA3, {0x9A, 0x2E, 0xBD, 0xAA, 0xA9, 0x18, 0xDA, 0x9E}};
// {42B1D71D-C52F-4DC3-A611-2F6293230CAB}
constexpr TGUID GUID_TZePictureVerAlign{
    0x42B1D71D, 0xC52F, 0x4DC3, {0xA6, 0x11, 0x2F, 0x62, 0x93, 0x23, 0x0C, 0xAB}};
// {75FB2868-EF72-4036-ACCD-052B1DD7537A}
constexpr TGUID GUID_TZePictureStretch{
    0x75FB2868, 0xEF72, 0x4036, {0xAC, 0xCD, 0x05, 0x2B, 0x1D, 0xD7, 0x53, 0x7A}};

// Builds the complete contribution of this unit: interfaces first, then enumerations, each
// completed by the grid figure's additions.
TApplicationTypes FigureAutomationTypes() {
    // One shared description serves as the parent of every kind listed here and of the grid types.
    // Calling ZePictureFigureTable again instead would create a second, separate description of
    // the same interface.
    const auto figure = ZePictureFigureInterfaceDesc();
    TApplicationTypes types;
    types.Interfaces = {
        ZePenTable(),
        ZeBrushTable(),
        ZeFontTable(),
        figure,
        PenBrushTable<TZePictureRectFigure, IZePictureRectFigure>("IZePictureRectFigure",
                                                                  IID_IZePictureRectFigure, figure),
        PenBrushTable<TZePictureEllipseFigure, IZePictureEllipseFigure>("IZePictureEllipseFigure",
                                                                        IID_IZePictureEllipseFigure, figure),
        ZePictureLineTable(figure),
        ZePicturePolygonTable(figure),
        ZePictureTextTable(figure),
        ZePicturePictureTable(figure),
    };
    // Has to follow the assignment above, which replaces the whole list and would discard anything
    // appended earlier.
    AppendGridFigureTypes(types, figure);
    // Most of these are plain choices numbered from 0, but the font styles are bit flags meant to
    // be added: bold and underline is 1 + 4 = 5. The figure types use the same constants as the
    // switch in CreateStdFigureAutomationObject, so the published numbers and the dispatch stay in
    // step.
    types.Enums = {
        ZeEnum("TZePenStyle", GUID_TZePenStyle,
               {{"zepsSolid", 0},
                {"zepsDash", 1},
                {"zepsDot", 2},
                {"zepsDashDot", 3},
                {"zepsDashDotDot", 4},
                {"zepsClear", 5},
                {"zepsInsideFrame", 6}}),
        ZeEnum("TZePenMode", GUID_TZePenMode,
               {{"zepmBlack", 0},
                {"zepmWhite", 1},
                {"zepmNop", 2},
                {"zepmNot", 3},
                {"zepmCopy", 4},
                {"zepmNotCopy", 5},
                {"zepmMergePenNot", 6},
                {"zepmMaskPenNot", 7},
                {"zepmMergeNotPen", 8},
                {"zepmMaskNotPen", 9},
                {"zepmMerge", 10},
                {"zepmNotMerge", 11},
                {"zepmMask", 12},
                {"zepmNotMask", 13},
                {"zepmXor", 14},
                {"zepmNotXor", 15}}),
        ZeEnum("TZeBrushStyle", GUID_TZeBrushStyle,
               {{"zebsSolid", 0},
                {"zebsClear", 1},
                {"zebsHotizontal", 2},
                {"zebsVertical", 3},
                {"zebsFDiagonal", 4},
                {"zebsBDiagonal", 5},
                {"zebsCross", 6},
                {"zebsDiagCross", 7}}),
        ZeEnum("TZeFontStyle", GUID_TZeFontStyle,
               {{"zefsBold", 1}, {"zefsItalic", 2}, {"zefsUnderline", 4}, {"zefsStrikeOut", 8}}),
        ZeEnum("TZeFontPitch", GUID_TZeFontPitch,
               {{"zefpDefault", 0}, {"zefpVariable", 1}, {"zefpFixed", 2}}),
        ZeEnum("TZePictureFigureType", GUID_TZePictureFigureType,
               {{"zeftRect", zeftRect},
                {"zeftEllipse", zeftEllipse},
                {"zeftLine", zeftLine},
                {"zeftPolygon", zeftPolygon},
                {"zeftText", zeftText},
                {"zeftPicture", zeftPicture},
                {"zeftGrid", zeftGrid},
                {"zeftMap", zeftMap}}),
        ZeEnum("TZeTextAlignment", GUID_TZeTextAlignment,
               {{"zetaLeftJustify", 0}, {"zetaRightJustify", 1}, {"zetaCenter", 2}}),
        ZeEnum(
            "TZeTextOrientation", GUID_TZeTextOrientation,
            {{"zetoLeftToRight", 0}, {"zetoRightToLeft", 1}, {"zetoTopToBottom", 2}, {"zetoBottomToTop", 3}}),
        ZeEnum("TZePictureHorAlign", GUID_TZePictureHorAlign,
               {{"zepaLeft", zepaLeft}, {"zepaHorCenter", zepaHorCenter}, {"zepaRight", zepaRight}}),
        ZeEnum("TZePictureVerAlign", GUID_TZePictureVerAlign,
               {{"zepaTop", zepaTop}, {"zepaVerCenter", zepaVerCenter}, {"zepaBottom", zepaBottom}}),
        ZeEnum("TZePictureStretch", GUID_TZePictureStretch,
               {{"zepsNone", zepsNone},
                {"zepsFitToBounds", zepsFitToBounds},
                {"zepsProportional", zepsProportional}}),
    };
    // Follows the assignment of the enumerations for the same reason as the interfaces: the
    // assignment would overwrite earlier additions.
    AppendGridFigureEnums(types);
    return types;
}

// The paint surface's pen, brush or font object over its record.
ComPtr<TAutoIntfRefObject> MakeSurfaceTool(TKorvoPaintSurface& surface, TPaintSurfaceTool tool) {
    // The tool keeps no record of its own choosing but reaches the surface through an accessor: a
    // read copies the surface's record out, and any other operation hands the record to the
    // surface's setter. The surface is captured by reference, so it must outlive every use of the
    // returned tool.
    switch (tool) {
    case TPaintSurfaceTool::Pen:
        return new TZePen([&surface](TZeAccessOp op, TPenInfo& pen) {
            // The assignment is cast to void so that both branches of the conditional have the
            // same type.
            op == TZeAccessOp::Read ? void(pen = surface.Pen()) : surface.SetPen(pen);
        });
    case TPaintSurfaceTool::Brush:
        return new TZeBrush([&surface](TZeAccessOp op, TBrushInfo& brush) {
            op == TZeAccessOp::Read ? void(brush = surface.Brush()) : surface.SetBrush(brush);
        });
    case TPaintSurfaceTool::Font:
        // The font is made after the switch, which gives the function a return value on every
        // path, also for a tool value outside the enumeration.
        break;
    }
    return new TZeFont([&surface](TZeAccessOp op, TFontInfo& font) {
        op == TZeAccessOp::Read ? void(font = surface.Font()) : surface.SetFont(font);
    });
}

} // namespace

// Built on the first call and kept for the life of the program. Initialization of a local static
// runs once even when several threads arrive together, and all callers receive the same
// description.
std::shared_ptr<const TInterfaceDesc> ZePictureFigureInterfaceDesc() {
    static const std::shared_ptr<const TInterfaceDesc> desc = ZePictureFigureTable();
    return desc;
}

void RegisterFigureAutomationTypes() {
    // Makes repeated calls harmless: the types are added and the makers set by the first call
    // only. The flag is raised before the work starts, so a nested call during registration
    // returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    // Passes the building function itself and not a finished list, so the descriptions are not
    // built by this line.
    AddScriptingTypes(FigureAutomationTypes);
    // The two makers are installed as functions as well: the first turns a figure into its
    // automation object, the second gives a paint surface its pen, brush and font objects.
    SetFigureAutomationMaker(CreateStdFigureAutomationObject);
    SetPaintSurfaceToolMaker(MakeSurfaceTool);
}

} // namespace korvo
