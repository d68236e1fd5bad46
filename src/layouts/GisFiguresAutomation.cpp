// The map figure's scripting object and its share of the "ZeScripting"
// library (see GisFigures.h).
#include "layouts/GisFigures.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

using Geomet::TDPoint;

namespace {

const TAutoIntfRefObjectInfo& MapFigureDispatchInfo() {
    // One static info serves all map figure objects. The constructor hands it to its base by
    // reference, so it has to outlive each of them.
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZePictureMapFigure);
}

using TMapFigureTable = TInterfaceTable<TZePictureMapFigure, IZePictureMapFigure>;

// The table passes the object as a bare void* made from an IZePictureMapFigure pointer, so the
// first cast must name exactly that type. Only then can the compiler go down to the class and up
// to IZePictureFigure, adjusting the address for multiple inheritance. Casting the void* straight
// to the parent would skip the adjustment and call through the wrong vtable.
void* MapFigureToParent(void* instance) {
    return static_cast<IZePictureFigure*>(static_cast<TZePictureMapFigure*>(static_cast<IZePictureMapFigure*>(instance)));
}

// A value of the figure read by get and written through set.
template <class T>
void AddMapFigureValue(TMapFigureTable& table, const char* name, DISPID id, TVarType type, T (*get)(TMapFigure&),
                       void (*set)(TMapFigure&, const Variant&)) {
    // The handlers capture get and set by value, so they stay valid after this function returns.
    // Get and put share one id, which makes them two halves of a single property.
    table.Get(name, id, type, [get](TZePictureMapFigure& self, TDispatchCall& call) { call.Result = get(self.Map()); })
        .Put(name, id, type, [set](TZePictureMapFigure& self, TDispatchCall& call) { set(self.Map(), call.Arg(0)); });
}

std::shared_ptr<const TInterfaceDesc> ZePictureMapTable() {
    using Self = TZePictureMapFigure;
    TMapFigureTable table("IZePictureMapFigure", IID_IZePictureMapFigure);
    // Inherited members are called on the parent's own interface pointer, which MapFigureToParent
    // works out from ours.
    table.Extends(ZePictureFigureInterfaceDesc(), MapFigureToParent);
    // No put is entered for ids 100 and 101: a script gets the pen or brush object and cannot
    // assign another one here.
    table.Get("Pen", 100, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Pen(); })
        .Get("Brush", 101, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Brush(); });
    AddMapFigureValue<bool>(
        table, "MapVisible", 102, varBoolean, [](TMapFigure& f) { return f.MapVisible(); },
        [](TMapFigure& f, const Variant& v) { f.SetMapVisible(v.AsBoolean()); });
    // Each coordinate keeps the other one.
    AddMapFigureValue<double>(
        table, "CenterX", 103, varDouble, [](TMapFigure& f) { return f.WorldCenter().X; },
        [](TMapFigure& f, const Variant& v) { f.SetWorldCenter(TDPoint{v.AsDouble(), f.WorldCenter().Y}); });
    // With the centre at (10, 20), putting CenterY = 5 gives (10, 5). A script that moves both
    // coordinates makes two separate changes and passes through a mixed centre.
    AddMapFigureValue<double>(
        table, "CenterY", 104, varDouble, [](TMapFigure& f) { return f.WorldCenter().Y; },
        [](TMapFigure& f, const Variant& v) { f.SetWorldCenter(TDPoint{f.WorldCenter().X, v.AsDouble()}); });
    // The value is the factor from world to layout, not the denominator: 1:500 is 0.002.
    AddMapFigureValue<double>(
        table, "ZoomScale", 105, varDouble, [](TMapFigure& f) { return f.ZoomScale(); },
        [](TMapFigure& f, const Variant& v) { f.SetZoomScale(v.AsDouble()); });
    AddMapFigureValue<double>(
        table, "XAngle", 106, varDouble, [](TMapFigure& f) { return f.XAngle(); },
        [](TMapFigure& f, const Variant& v) { f.SetXAngle(v.AsDouble()); });
    AddMapFigureValue<bool>(
        table, "YMirror", 107, varBoolean, [](TMapFigure& f) { return f.YMirror(); },
        [](TMapFigure& f, const Variant& v) { f.SetYMirror(v.AsBoolean()); });
    return table.Desc();
}

TApplicationTypes GisFigureTypes() {
    TApplicationTypes types;
    types.Interfaces = {ZePictureMapTable()};
    return types;
}

} // namespace

TZePictureMapFigure::TZePictureMapFigure(ComPtr<IUnknown> owner, TMapFigure& figure)
    : TZePictureRectFigureBase(MapFigureDispatchInfo(), std::move(owner), figure) {}

bool TZePictureMapFigure::GetInterface(const IID& iid, void** object) {
    // The base is asked only when the iid is not the map interface, so the interfaces of the
    // rectangle figure stay reachable.
    return AnswerInterfaces<IZePictureMapFigure>(this, iid, object) ||
           TZePictureRectFigureBase::GetInterface(iid, object);
}

void RegisterGisFigureTypes() {
    // A repeated call returns early, so the interface enters the library once. The plain flag has
    // no lock and relies on the main thread rule.
    static bool done = false;
    if (done) return;
    done = true;
    AddScriptingTypes(GisFigureTypes);
}

} // namespace korvo
