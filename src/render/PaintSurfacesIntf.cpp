// This file's share of the type library: the members of the projection,
// navigator and paint surface interfaces, and the enumerations of device
// types and fit modes.
//
// Coordinate conversions come in pairs: the typed form and the VARIANT form
// (its name begins with "s"), which empties its outputs first. Both write
// paper and world values as doubles and device values as 32-bit integers.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "render/PaintSurfaces.h"
#include "render/ViewNavigation.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// {1C2A861C-5331-4287-8DD5-554DE13846CA}
constexpr TGUID GUID_TKorvoDeviceType{
    0x1C2A861C, 0x5331, 0x4287, {0x8D, 0xD5, 0x55, 0x4D, 0xE1, 0x38, 0x46, 0xCA}};
// {1DBF6C07-89B6-4E51-9965-AB05ABD66DD8}
constexpr TGUID GUID_TKorvoNavigatorFitMode{
    0x1DBF6C07, 0x89B6, 0x4E51, {0x99, 0x65, 0xAB, 0x05, 0xAB, 0xD6, 0x6D, 0xD8}};

// The numeric values are used as the first index into kCoordNames, so the order Device, Paper,
// World must match the order of that table's rows. Adding or moving a space means changing both.
enum class TSpace : uint8_t { Device, Paper, World };

// A point (2 coordinates) or a rectangle (4) of a space.
struct TCoords {
    // Selects the row of names and the type of each coordinate: integer for device, double for
    // paper and world.
    TSpace Space;
    // Also serves as an array index into kCoordNames: false picks the point names, true the
    // rectangle names.
    bool Rect;
    // The number of arguments this value takes in a call. AddConversion uses it both to declare
    // the parameters and to find where the outputs begin, so the two cannot drift apart.
    size_t Count() const { return Rect ? 4 : 2; }
};

using TValues = std::array<double, 4>;

// Indexed by space, then by TCoords::Rect, then by coordinate. The point rows fill just two of
// their four entries and leave the others null; loops must therefore stop at TCoords::Count(). For
// example, World with Rect true and index 2 gives "aWorldX2".
constexpr const char* kCoordNames[3][2][4] = {
    {{"aDevX", "aDevY"}, {"aDevLeft", "aDevTop", "aDevRight", "aDevBottom"}},
    {{"aPaperX", "aPaperY"}, {"aPaperX1", "aPaperY1", "aPaperX2", "aPaperY2"}},
    {{"aWorldX", "aWorldY"}, {"aWorldX1", "aWorldY1", "aWorldX2", "aWorldY2"}},
};

// The declared type of a coordinate in the typed form. It must agree with CoordValue, which
// chooses the type of the value actually stored.
TVarType CoordType(TSpace space) {
    return space == TSpace::Device ? varInteger : varDouble;
}

// All values travel through TValues as doubles, so device outputs are turned back into integers
// here. They began as integer fields, and a double holds a 32-bit integer exactly, so the round
// trip does not change them.
Variant CoordValue(TSpace space, double value) {
    return space == TSpace::Device ? Variant(int32_t(value)) : Variant(value);
}

// Inputs, or outputs of the given type (varVariant for the VARIANT form).
void AddCoordParams(std::vector<TParamDesc>& params, TCoords coords, bool out, TVarType outType) {
    // Parameters are appended, so the order of calls to this function sets the argument order of
    // the member.
    for (size_t i = 0; i < coords.Count(); ++i) {
        const char* const name = kCoordNames[size_t(coords.Space)][coords.Rect][i];
        // outType matters for outputs alone: inputs keep the type of their space even in the
        // VARIANT form.
        params.push_back(out ? OutParam(name, outType) : InParam(name, CoordType(coords.Space)));
    }
}

// Reads count consecutive arguments starting at first. count must not exceed 4, the size of
// TValues; a point fills slots 0 and 1.
TValues ReadCoords(TDispatchCall& call, size_t first, size_t count) {
    // The empty braces set all four slots to zero, so a point leaves slots 2 and 3 at 0 and not
    // undefined.
    TValues values{};
    for (size_t i = 0; i < count; ++i)
        values[i] = call.Arg(first + i).AsDouble();
    // Slot order is the declared argument order: X, Y for a point and X1, Y1, X2, Y2 for a
    // rectangle. The To and From helpers below depend on it.
    return values;
}

// The typed and the VARIANT form of a conversion from one point or
// rectangle to another; answers: the member's result is True.
template <class Self, class Intf, class F>
void AddConversion(TInterfaceTable<Self, Intf>& table, const std::string& name, DISPID id, DISPID variantId,
                   TCoords from, TCoords to, F convert, bool answers = false) {
    // One pass registers the typed member and the next its VARIANT twin with the same handler.
    // "ProjectPoint" with ids 1 and 7 thus gives ProjectPoint as 1 and sProjectPoint as 7.
    for (const bool variantForm : {false, true}) {
        // Built afresh in each pass because the list is moved into the table at the end of it.
        std::vector<TParamDesc> params;
        // Inputs have to be added before outputs: the handler takes the inputs from argument 0 and
        // expects the outputs straight after them.
        AddCoordParams(params, from, false, varEmpty);
        // The sole difference between the signatures of the two forms is the type of the outputs.
        AddCoordParams(params, to, true, variantForm ? varVariant : CoordType(to.Space));
        // The handler captures everything by value. It is called long after this function has
        // returned, when references to its parameters would be dangling.
        table.Method(variantForm ? "s" + name : name, variantForm ? variantId : id, std::move(params),
                     answers ? varBoolean : varEmpty,
                     [from, to, convert, answers](Self& self, TDispatchCall& call) {
                         // Index of the first output. A point to point conversion has inputs 0 and
                         // 1 and outputs 2 and 3; with rectangles the inputs are 0 to 3 and the
                         // outputs 4 to 7.
                         const size_t first = from.Count();
                         for (size_t i = 0; i < to.Count(); ++i)
                             call.Arg(first + i).Clear();
                         const TValues out = convert(self, ReadCoords(call, 0, from.Count()));
                         for (size_t i = 0; i < to.Count(); ++i)
                             call.Arg(first + i) = CoordValue(to.Space, out[i]);
                         // Without answers the member is declared with no result, so none is set.
                         if (answers) call.Result = true;
                     });
    }
}

// Uses slots 0 and 1 and ignores the rest, so it also accepts values read with a count of 2.
TDPoint ToPoint(const TValues& v) {
    return {v[0], v[1]};
}
// The casts drop any fraction toward zero: 12.7 would become 12 and -12.7 would become -12. There
// is no rounding to the nearest pixel here.
TPoint ToDevicePoint(const TValues& v) {
    return {int32_t(v[0]), int32_t(v[1])};
}
TDRect ToRect(const TValues& v) {
    TDRect r;
    r.Init(v[0], v[1], v[2], v[3]);
    return r;
}
// The edges are taken in the order left, top, right, bottom, just as given; nothing is swapped or
// sorted here. Fractions are dropped toward zero.
TRect ToDeviceRect(const TValues& v) {
    return {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}
// The two zeros only fill the array; a point output has a count of 2, so they do not reach the
// caller.
TValues FromPoint(const TDPoint& p) {
    return {p.X, p.Y, 0, 0};
}
TValues FromDevicePoint(const TPoint& p) {
    return {double(p.X), double(p.Y), 0, 0};
}
// The slot order is relied on twice: by the outputs of the rectangle conversions and by the
// PaperX1 to PaperY2 properties, which pick one slot by its index.
TValues FromRect(const TDRect& r) {
    return {r.X1, r.Y1, r.X2, r.Y2};
}
// Left, top, right, bottom, the order in which the DeviceLeft to DeviceBottom properties index the
// result.
TValues FromDeviceRect(const TRect& r) {
    return {double(r.Left), double(r.Top), double(r.Right), double(r.Bottom)};
}

// The six shapes the conversions are declared with. The "from" shape decides how many arguments
// are read, so it must suit the To helper used by the conversion's lambda.
constexpr TCoords kDevicePoint{TSpace::Device, false}, kPaperPoint{TSpace::Paper, false},
    kWorldPoint{TSpace::World, false}, kDeviceRect{TSpace::Device, true}, kPaperRect{TSpace::Paper, true},
    kWorldRect{TSpace::World, true};

std::vector<TParamDesc> RectParams() {
    return {InParam("aX1", varDouble), InParam("aY1", varDouble), InParam("aX2", varDouble),
            InParam("aY2", varDouble)};
}

// The rectangle must be the first four arguments of the member; further parameters come after it,
// from argument 4.
TDRect RectArgs(TDispatchCall& call) {
    return ToRect(ReadCoords(call, 0, 4));
}

// The contour of aWorld (or aPaper) transformed into the other.
template <bool forward> void TransformContour(TKorvoProjection& self, TDispatchCall& call) {
    // Argument 0 is the source in both directions: aWorld for ProjectContour and aPaper for
    // UnprojectContour. Argument 1 is the target.
    const TLentContour copy = ContourFromIntf(call.Arg(0).AsDispatch().Get());
    if (forward)
        self.Projection().ForwardContour(*copy);
    else
        self.Projection().InverseContour(*copy);
    // The target is written last, so if the transformation throws, this step is not reached and
    // the target contour is left as it was.
    ContourToIntf(*copy, call.Arg(1).AsDispatch().Get());
}

// The ids 1 to 12 are all taken here. The matrix projection's table extends this one and goes on
// from 13, so a new member must not reuse an id from either.
std::shared_ptr<const TInterfaceDesc> ProjectionTable() {
    using Self = TKorvoProjection;
    TInterfaceTable<Self, IKorvoProjection> table("IKorvoProjection", IID_IKorvoProjection);
    // World to paper is the forward direction of the projection. The lambda asks self for the
    // projection on each call and keeps no reference, so it follows a change of the device's
    // projection.
    AddConversion(table, "ProjectPoint", 1, 7, kWorldPoint, kPaperPoint, [](Self& self, const TValues& v) {
        return FromPoint(self.Projection().Forward(ToPoint(v)));
    });
    AddConversion(table, "UnprojectPoint", 2, 8, kPaperPoint, kWorldPoint, [](Self& self, const TValues& v) {
        return FromPoint(self.Projection().Inverse(ToPoint(v)));
    });
    AddConversion(table, "ProjectBounds", 5, 9, kWorldRect, kPaperRect, [](Self& self, const TValues& v) {
        return FromRect(self.Projection().ForwardRect(ToRect(v)));
    });
    AddConversion(table, "UnprojectBounds", 6, 10, kPaperRect, kWorldRect, [](Self& self, const TValues& v) {
        return FromRect(self.Projection().InverseRect(ToRect(v)));
    });
    table
        .Method("ProjectContour", 3, {InParam("aWorld", varDispatch), InParam("aPaper", varDispatch)},
                varEmpty, TransformContour<true>)
        .Method("UnprojectContour", 4, {InParam("aPaper", varDispatch), InParam("aWorld", varDispatch)},
                varEmpty, TransformContour<false>)
        .Get("ZoomScale", 11, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.Projection().GetScale(); })
        .Get("YMirror", 12, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Projection().IsYMirrored(); });
    return table.Desc();
}

// Turns the pointer of the derived interface into that of its parent, so that members declared in
// the parent's table can run on the same object. instance must be an IKorvoMatrixProjection
// pointer.
void* MatrixProjectionToParent(void* instance) {
    // A void pointer carries no type, so it is first cast to the exact interface it came from. The
    // object holds its two interfaces as separate base subobjects at different addresses; casting
    // straight to IKorvoProjection would use the wrong one.
    auto* const self = static_cast<TKorvoMatrixProjection*>(static_cast<IKorvoMatrixProjection*>(instance));
    return static_cast<IKorvoProjection*>(static_cast<TKorvoProjection*>(self));
}

std::shared_ptr<const TInterfaceDesc> MatrixProjectionTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TKorvoMatrixProjection;
    TInterfaceTable<Self, IKorvoMatrixProjection> table("IKorvoMatrixProjection", IID_IKorvoMatrixProjection);
    // Shared by the three members that take an X and a Y, and therefore copied into each, not
    // moved.
    const std::vector<TParamDesc> pair{InParam("aX", varDouble), InParam("aY", varDouble)};
    // The parent's members stay reachable through the derived interface; the second argument
    // supplies the pointer adjustment they need.
    table.Extends(std::move(parent), MatrixProjectionToParent)
        .Method("Clear", 13, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.MatrixProjection().Reset(); })
        .Method("AddScaling", 14, pair, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // Changes the projection held by the device itself, so the effect is seen by
                    // everything that uses that device. MatrixProjection() checks the projection's
                    // type on every call, since the device may have been given another kind since
                    // the object was made.
                    self.MatrixProjection().Scale(call.Arg(0).AsDouble(), call.Arg(1).AsDouble());
                })
        .Method("AddTranslation", 15, pair, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.MatrixProjection().Translate(call.Arg(0).AsDouble(), call.Arg(1).AsDouble());
                })
        .Method(
            "AddRotation", 16, {InParam("anAngle", varDouble)}, varEmpty,
            [](Self& self, TDispatchCall& call) { self.MatrixProjection().Rotate(call.Arg(0).AsDouble()); })
        .Method("AddReflection", 17, {InParam("aX", varBoolean), InParam("aY", varBoolean)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.MatrixProjection().Flip(call.Arg(0).AsBoolean(), call.Arg(1).AsBoolean());
                })
        .Method("AddShear", 18, pair, varEmpty, [](Self& self, TDispatchCall& call) {
            self.MatrixProjection().Shear(call.Arg(0).AsDouble(), call.Arg(1).AsDouble());
        });
    return table.Desc();
}

// The four members are virtual in TSurfaceNavigator, so a navigator of another view is served by
// this same table and needs only its overrides.
std::shared_ptr<const TInterfaceDesc> NavigatorTable() {
    using Self = TSurfaceNavigator;
    TInterfaceTable<Self, IKorvoNavigator> table("IKorvoNavigator", IID_IKorvoNavigator);
    std::vector<TParamDesc> fitParams = RectParams();
    // Added after the four rectangle coordinates, which makes it argument 4, where the
    // FitWorldBounds handler reads it.
    fitParams.push_back(InParam("aFitMode", varInteger));
    table
        .Method("ZoomToFitPaperRect", 1, RectParams(), varEmpty,
                [](Self& self, TDispatchCall& call) { self.ZoomToFitPaperRect(RectArgs(call)); })
        .Method("ZoomToFitWorldRect", 2, RectParams(), varEmpty,
                [](Self& self, TDispatchCall& call) { self.ZoomToFitWorldRect(RectArgs(call)); })
        .Method("Navigate", 3,
                {InParam("aCenterX", varDouble), InParam("aCenterY", varDouble),
                 InParam("aZoomScale", varDouble)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // Only two coordinates are read as the centre; the zoom scale is argument 2.
                    self.Navigate(ToPoint(ReadCoords(call, 0, 2)), call.Arg(2).AsDouble());
                })
        .Method("FitWorldBounds", 4, std::move(fitParams), varEmpty, [](Self& self, TDispatchCall& call) {
            self.FitWorldBounds(RectArgs(call), call.Arg(4).AsInteger());
        });
    return table.Desc();
}

// The counterpart of MatrixProjectionToParent for navigators. The casts go through the whole
// object for the same reason: IKorvoNavigator and IKorvoMatrixProjectionNavigator are separate
// bases of it.
void* MatrixNavigatorToParent(void* instance) {
    auto* const self = static_cast<TSurfaceMatrixProjectionNavigator*>(
        static_cast<IKorvoMatrixProjectionNavigator*>(instance));
    return static_cast<IKorvoNavigator*>(static_cast<TSurfaceNavigator*>(self));
}

std::shared_ptr<const TInterfaceDesc> MatrixNavigatorTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TSurfaceMatrixProjectionNavigator;
    TInterfaceTable<Self, IKorvoMatrixProjectionNavigator> table("IKorvoMatrixProjectionNavigator",
                                                                 IID_IKorvoMatrixProjectionNavigator);
    // Ids start at 100, well clear of the parent's 1 to 4. The reading and writing halves of
    // XAngle share 103 and those of YMirror share 104, as automation expects of one property.
    table.Extends(std::move(parent), MatrixNavigatorToParent)
        .Get("CenterX", 100, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.CurrentCenter().X; })
        .Get("CenterY", 101, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.CurrentCenter().Y; })
        .Get("ZoomScale", 102, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.CurrentZoomScale(); })
        .Get("XAngle", 103, varDouble, [](Self& self, TDispatchCall& call) { call.Result = self.CurrentXAngle(); })
        .Put("XAngle", 103, varDouble,
             [](Self& self, TDispatchCall& call) { self.SetXAngle(call.Arg(0).AsDouble()); })
        .Get("YMirror", 104, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.CurrentYMirror(); })
        .Put("YMirror", 104, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetYMirror(call.Arg(0).AsBoolean()); });
    return table.Desc();
}

// Value and the four outputs of the hit test: only what the result has is
// set; the VARIANT form empties the four first.
void PutTouch(TKorvoPaintSurface& self, TDispatchCall& call, bool variantForm) {
    // Arguments 3 and 4 are the touch point, 5 and 6 the part and vertex indexes. The typed form
    // skips this, so its caller's variables keep their old values where nothing is found.
    if (variantForm)
        for (size_t i = 3; i < 7; ++i)
            call.Arg(i).Clear();
    // Runs after the clearing, so in the VARIANT form a failing test leaves the outputs empty and
    // not with values of an earlier call.
    const TContourTouch touch = self.HitTestContour(call.Arg(0).AsDispatch().Get(),
                                                    {call.Arg(1).AsInteger(), call.Arg(2).AsInteger()});
    if (touch.Info != zetiNone) {
        call.Arg(3) = touch.Point.X;
        call.Arg(4) = touch.Point.Y;
    }
    // The indexes have a meaning only for a vertex or an edge. A touch of another kind sets the
    // point alone, so callers must look at the result before they use the indexes.
    if (touch.Info == zetiVertex || touch.Info == zetiEdge) {
        call.Arg(5) = touch.PartIndex;
        call.Arg(6) = touch.VertexIndex;
    }
    // Set in every case, zetiNone included; this is how a caller tells a miss from a hit.
    call.Result = touch.Info;
}

// The order is fixed by PutTouch, which addresses the arguments by number: the contour is 0, the
// device point 1 and 2, the outputs 3 to 6.
std::vector<TParamDesc> TouchParams(bool variantForm) {
    const TVarType point = variantForm ? varVariant : varDouble;
    const TVarType index = variantForm ? varVariant : varInteger;
    return {InParam("aContour", varDispatch),
            InParam("aDevX", varInteger),
            InParam("aDevY", varInteger),
            OutParam("aX", point),
            OutParam("aY", point),
            OutParam("aPartIndex", index),
            OutParam("aVertexIndex", index)};
}

// Members are not registered in the order of their ids. The table uses 1 to 10 and 13 to 36, so a
// new member needs an id outside those ranges.
std::shared_ptr<const TInterfaceDesc> PaintSurfaceTable() {
    using Self = TKorvoPaintSurface;
    TInterfaceTable<Self, IKorvoPaintSurface> table("IKorvoPaintSurface", IID_IKorvoPaintSurface);
    // The position of a name gives both its id and its slot in FromRect: PaperX2 is at index 2, so
    // it has id 3 and returns slot 2. Reordering the names would change both.
    const char* const paperNames[] = {"PaperX1", "PaperY1", "PaperX2", "PaperY2"};
    for (int i = 0; i < 4; ++i)
        table.Get(paperNames[i], 1 + i, varDouble, [i](Self& self, TDispatchCall& call) {
            // The bounds are asked for on each read. The index is captured by value because the
            // loop variable is gone when the handler runs.
            call.Result = FromRect(self.Device().PaperBounds())[size_t(i)];
        });
    // Ids 13 to 16, in the slot order of FromDeviceRect; DeviceRight, at index 2, has id 15.
    const char* const deviceNames[] = {"DeviceLeft", "DeviceTop", "DeviceRight", "DeviceBottom"};
    for (int i = 0; i < 4; ++i)
        table.Get(deviceNames[i], 13 + i, varInteger, [i](Self& self, TDispatchCall& call) {
            call.Result = int32_t(FromDeviceRect(self.Device().DeviceRect())[size_t(i)]);
        });
    // Must keep the order of TPaintSurfaceTool, because the index is cast to it: index 1 is Brush,
    // with id 7.
    const char* const toolNames[] = {"Pen", "Brush", "Font"};
    for (int i = 0; i < 3; ++i)
        table.Get(toolNames[i], 6 + i, varDispatch, [i](Self& self, TDispatchCall& call) {
            call.Result = Variant(self.GetTool(TPaintSurfaceTool(i)));
        });
    table
        .Get("Projection", 5, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 // Converted to IDispatch first, so that the result is stored as an automation
                 // object, matching the declared varDispatch.
                 call.Result = Variant(ComPtr<IDispatch>(self.GetProjection()));
             })
        .Method("PaintContour", 9,
                {InParam("aContour", varDispatch), OptionalParam("aWorldSpace", varBoolean, Variant(true))},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.PaintContour(call.Arg(0).AsDispatch().Get(), call.Arg(1).AsBoolean());
                })
        .Get("DeviceType", 17, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.DeviceType(); })
        .Get("DC", 18, varInteger, [](Self& self, TDispatchCall& call) { call.Result = int32_t(self.DC()); })
        .Method("SizeDeviceToPaper", 26, {InParam("aDevSize", varInteger)}, varDouble,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Device().DeviceToPaperLength(call.Arg(0).AsInteger());
                })
        .Method("SizePaperToDevice", 27, {InParam("aPaperSize", varDouble)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Device().PaperToDeviceLength(call.Arg(0).AsDouble());
                })
        .Method("SizeDeviceToWorld", 28, {InParam("aDevSize", varInteger)}, varDouble,
                [](Self& self, TDispatchCall& call) {
                    // World lengths are worked out from the whole paint parameters, whereas the
                    // paper lengths above need only the device information.
                    call.Result =
                        PaintParamsDeviceToWorldLength(self.GetPaintParams(), call.Arg(0).AsInteger());
                })
        .Method("SizeWorldToDevice", 29, {InParam("aWorldSize", varDouble)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    call.Result =
                        PaintParamsWorldLengthToDevice(self.GetPaintParams(), call.Arg(0).AsDouble());
                })
        .Method("GetContourTouchInfo", 23, TouchParams(false), varInteger,
                [](Self& self, TDispatchCall& call) { PutTouch(self, call, false); })
        .Method("sGetContourTouchInfo", 36, TouchParams(true), varInteger,
                [](Self& self, TDispatchCall& call) { PutTouch(self, call, true); })
        .Get("Navigator", 10, varDispatch, [](Self& self, TDispatchCall& call) {
            call.Result = Variant(ComPtr<IDispatch>(self.GetNavigator()));
        });
    // The VARIANT forms of the conversions have ids 30 to 35, in the order in which they are added
    // here; 36 belongs to sGetContourTouchInfo.
    AddConversion(table, "PointDeviceToPaper", 19, 30, kDevicePoint, kPaperPoint,
                  [](Self& self, const TValues& v) {
                      return FromPoint(self.Device().DeviceToPaper(ToDevicePoint(v)));
                  });
    // Value tells that the conversion answered: it always does.
    AddConversion(
        table, "PointPaperToDevice", 20, 31, kPaperPoint, kDevicePoint,
        [](Self& self, const TValues& v) { return FromDevicePoint(self.Device().PaperToDevice(ToPoint(v))); },
        true);
    // Four inputs and four outputs, so the paper rectangle comes back in arguments 4 to 7.
    AddConversion(table, "RectDeviceToPaper", 21, 32, kDeviceRect, kPaperRect,
                  [](Self& self, const TValues& v) {
                      return FromRect(self.Device().DeviceRectToPaperRect(ToDeviceRect(v)));
                  });
    AddConversion(table, "RectPaperToDevice", 22, 33, kPaperRect, kDeviceRect,
                  [](Self& self, const TValues& v) {
                      return FromDeviceRect(self.Device().PaperRectToDeviceRect(ToRect(v)));
                  });
    AddConversion(table, "PointDeviceToWorld", 24, 34, kDevicePoint, kWorldPoint,
                  [](Self& self, const TValues& v) {
                      return FromPoint(self.Device().DeviceToWorld(ToDevicePoint(v)));
                  });
    // World to device in one step of the device information; the result is a whole pixel, so
    // converting it back need not give the same world point.
    AddConversion(table, "PointWorldToDevice", 25, 35, kWorldPoint, kDevicePoint,
                  [](Self& self, const TValues& v) {
                      return FromDevicePoint(self.Device().WorldToDevice(ToPoint(v)));
                  });
    return table.Desc();
}

// Builds the descriptions anew on each call and keeps nothing between calls.
TApplicationTypes PaintSurfaceTypes() {
    // Held in a variable because the same description is used twice: as an entry of the list and
    // as the parent of the matrix projection's table. Building it twice would give the child a
    // parent other than the listed one. The navigator is treated alike.
    const auto projection = ProjectionTable();
    const auto navigator = NavigatorTable();
    return {
        {projection, MatrixProjectionTable(projection), navigator, MatrixNavigatorTable(navigator),
         PaintSurfaceTable()},
        {MakeEnumDesc("TKorvoDeviceType", GUID_TKorvoDeviceType,
                      {{"zedtScreen", zedtScreen}, {"zedtPrinter", zedtPrinter}, {"zedtRaster", zedtRaster}}),
         MakeEnumDesc("TKorvoNavigatorFitMode", GUID_TKorvoNavigatorFitMode,
                      {{"zefitNoScale", zefitNoScale},
                       {"zefitScaleIfNeed", zefitScaleIfNeed},
                       {"zefitAlwaysScale", zefitAlwaysScale}})}};
}

} // namespace

void RegisterPaintSurfaceTypes() {
    // Hands over the function, not its result, so this line itself does not build the tables.
    AddApplicationTypes(PaintSurfaceTypes);
}

} // namespace korvo
