// The sink interfaces and the enumerations of the program's events in the
// "Korvo" library. Every method's thunk calls the C++ method of the sink it
// is invoked on, so late-bound callers reach outside sinks and the built-in
// dispatchers alike.
#include "scripting/KorvoEvents.h"

#include <initializer_list>
#include <tuple>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F11}
constexpr TGUID GUID_TKorvoSysObjectType{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x11}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F12}
constexpr TGUID GUID_TKorvoShiftState{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x12}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F13}
constexpr TGUID GUID_TKorvoMouseButton{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x13}};

// The sink receives exactly KorvoTrue or KorvoFalse, whatever form the caller's variant had before
// AsBoolean converted it.
TKorvoBool SinkBoolArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsBoolean() ? KorvoTrue : KorvoFalse;
}

// A sink method of the table: name, dispatch id, the C++ method.
template <class Method> using TSinkMethod = std::tuple<const char*, DISPID, Method>;

// Adds methods that share params; invoke(self, method, call) calls one
// with the call's arguments.
template <class I, class Method, class Invoke>
void AddSinkMethods(TInterfaceTable<I, I>& table, std::initializer_list<TSinkMethod<Method>> methods,
                    const std::vector<TParamDesc>& params, Invoke invoke) {
    // The pointer is copied through an init-capture because the structured binding refers to an
    // element of the initializer list, which is gone after AddSinkMethods returns, while the table
    // keeps the lambda. The invoker is copied for the same reason. Every method of one call gets
    // the same parameter list and an empty result type, so methods with different parameters need
    // separate calls.
    for (const auto& [name, id, method] : methods)
        table.Method(name, id, params, varEmpty, [method = method, invoke](I& self, TDispatchCall& call) {
            // A sink method reports failure by its HRESULT. OleCheck turns a failing one into an
            // exception, so the late-bound call does not end as a success.
            OleCheck(invoke(self, method, call));
        });
}

// The interfaces' object parameters arrive as dispatch interfaces, held for the call.
struct TSinkObjectArgs {
    // Keeps only a reference to the call, so an object of this type must not outlive the call it
    // reads from.
    explicit TSinkObjectArgs(TDispatchCall& call) : call_(call) {}
    // The pointer returned is borrowed: it is valid only while this object lives. The callers
    // below build a temporary inside the argument list, and a temporary lasts to the end of the
    // full expression, so the interface stays referenced until the sink method has returned.
    IDispatch* operator()(size_t index) {
        // The reference is stored before the raw pointer is taken from it. Growth of the vector
        // moves the smart pointers but not the objects they point to, so pointers handed out
        // earlier stay valid.
        held_.push_back(call_.Arg(index).AsDispatch());
        return held_.back().Get();
    }

private:
    TDispatchCall& call_;
    // One reference for each argument fetched, released together when the object is destroyed.
    std::vector<ComPtr<IDispatch>> held_;
};

// The glues argument: nil stays nil; an object without IKorvoGlues raises.
ComPtr<IKorvoGlues> SinkGluesArg(TDispatchCall& call, size_t index) {
    const ComPtr<IDispatch> object = call.Arg(index).AsDispatch();
    // A nil argument is passed on as an empty pointer and is no error, so a sink may be called
    // with nil glues.
    if (!object) return {};
    ComPtr<IKorvoGlues> glues = QueryInterfaceAs<IKorvoGlues>(object);
    // Raised before the sink is invoked. Without this test, an object of the wrong kind would
    // reach the sink as nil and could not be told from an omitted one.
    if (!glues) throw EIntfCastError("Interface not supported");
    return glues;
}

// Seven notifications without arguments, with dispatch ids 1 to 7. Late-bound callers invoke by
// these numbers, so an id must keep its method.
std::shared_ptr<const TInterfaceDesc> ApplicationSinkTable() {
    using I = IKorvoApplicationSink;
    TInterfaceTable<I, I> table("IKorvoApplicationSink", IID_IKorvoApplicationSink);
    // The method pointer type is spelled out here and in the tables below because it cannot be
    // deduced from a nested braced list. Only the invoker's type is deduced.
    AddSinkMethods<I, HRESULT (I::*)()>(
        table,
        {{"OpenDbComplete", 1, &I::OpenDbComplete},
         {"DbWillClose", 2, &I::DbWillClose},
         {"OpenProjectComplete", 3, &I::OpenProjectComplete},
         {"ProjectWillClose", 4, &I::ProjectWillClose},
         {"LayerActivateComplete", 5, &I::LayerActivateComplete},
         {"SelectionChangeComplete", 6, &I::SelectionChangeComplete},
         {"StateChangeComplete", 7, &I::StateChangeComplete}},
        {}, [](I& self, auto method, TDispatchCall&) { return (self.*method)(); });
    return table.Desc();
}

// Groups the paint notifications by signature: surface alone, surface with an identifier, and
// surface with an identifier and a visibility flag. The position of a parameter in the list is the
// index its invoker reads, so the two must change together.
std::shared_ptr<const TInterfaceDesc> DbPaintSinkTable() {
    using I = IKorvoDbPaintSink;
    TInterfaceTable<I, I> table("IKorvoDbPaintSink", IID_IKorvoDbPaintSink);
    const TParamDesc surface = InParam("aSurface", varDispatch);
    const TParamDesc visible = InParam("aVisible", varBoolean);
    AddSinkMethods<I, HRESULT (I::*)(IDispatch*)>(
        table, {{"WillPaint", 1, &I::WillPaint}, {"PaintComplete", 2, &I::PaintComplete}}, {surface},
        [](I& self, auto method, TDispatchCall& call) { return (self.*method)(TSinkObjectArgs(call)(0)); });
    // Argument 0 is the surface and argument 1 the project identifier. The string made by AsString
    // is a temporary too, and it lives until the method returns.
    AddSinkMethods<I, HRESULT (I::*)(IDispatch*, const std::string&)>(
        table,
        {{"ProjectWillPaint", 3, &I::ProjectWillPaint},
         {"ProjectPaintComplete", 4, &I::ProjectPaintComplete}},
        {surface, InParam("aProjectID", varOleStr)}, [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(TSinkObjectArgs(call)(0), call.Arg(1).AsString());
        });
    // One invoker serves both the map and the layer methods, since their C++ signatures are equal.
    // They are still added in two calls because the published name of the identifier differs,
    // aMapID against aLayerID.
    const auto shown = [](I& self, auto method, TDispatchCall& call) {
        return (self.*method)(TSinkObjectArgs(call)(0), call.Arg(1).AsString(), SinkBoolArg(call, 2));
    };
    using TShown = HRESULT (I::*)(IDispatch*, const std::string&, TKorvoBool);
    AddSinkMethods<I, TShown>(
        table, {{"MapWillPaint", 5, &I::MapWillPaint}, {"MapPaintComplete", 6, &I::MapPaintComplete}},
        {surface, InParam("aMapID", varOleStr), visible}, shown);
    AddSinkMethods<I, TShown>(
        table, {{"LayerWillPaint", 7, &I::LayerWillPaint}, {"LayerPaintComplete", 8, &I::LayerPaintComplete}},
        {surface, InParam("aLayerID", varOleStr), visible}, shown);
    return table.Desc();
}

// The ids interleave the pairs: create is 1 and 2, update 3 and 4, delete 5 and 6, with the odd
// number for the notice before the action. Methods are added by signature, so the table is filled
// in the order 1, 3, 5, 2, 4, 6 and the ids do not follow from position.
std::shared_ptr<const TInterfaceDesc> SysObjectsSinkTable() {
    using I = IKorvoDbSysObjectsSink;
    TInterfaceTable<I, I> table("IKorvoDbSysObjectsSink", IID_IKorvoDbSysObjectsSink);
    const TParamDesc type = InParam("aSysObjectType", varInteger);
    const TParamDesc object = InParam("aSysObject", varDispatch);
    const TParamDesc my = InParam("aMy", varBoolean);
    AddSinkMethods<I, HRESULT (I::*)(int32_t, IDispatch*)>(
        table,
        {{"WillCreate", 1, &I::WillCreate},
         {"WillUpdate", 3, &I::WillUpdate},
         {"WillDelete", 5, &I::WillDelete}},
        {type, object}, [](I& self, auto method, TDispatchCall& call) {
            // The object sits at index 1 because the type comes first. The holder fetches just
            // this one argument, so its own list has a single entry.
            return (self.*method)(call.Arg(0).AsInteger(), TSinkObjectArgs(call)(1));
        });
    AddSinkMethods<I, HRESULT (I::*)(int32_t, IDispatch*, TKorvoBool)>(
        table, {{"CreateComplete", 2, &I::CreateComplete}, {"UpdateComplete", 4, &I::UpdateComplete}},
        {type, object, my}, [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsInteger(), TSinkObjectArgs(call)(1), SinkBoolArg(call, 2));
        });
    // DeleteComplete gets the identifier as a string where its create and update counterparts get
    // the object, hence a group of its own for one method.
    AddSinkMethods<I, HRESULT (I::*)(int32_t, const std::string&, TKorvoBool)>(
        table, {{"DeleteComplete", 6, &I::DeleteComplete}}, {type, InParam("aSysObjectID", varOleStr), my},
        [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsInteger(), call.Arg(1).AsString(), SinkBoolArg(call, 2));
        });
    return table.Desc();
}

// Ids 2 to 6 carry the same method names as in the system objects table. Id 1, WillCreate there,
// has no method here, so the numbering starts at 2.
std::shared_ptr<const TInterfaceDesc> MapObjectsSinkTable() {
    using I = IKorvoDbMapObjectsSink;
    TInterfaceTable<I, I> table("IKorvoDbMapObjectsSink", IID_IKorvoDbMapObjectsSink);
    const TParamDesc id = InParam("aMapObjectID", varOleStr);
    // These methods take no object type, so the identifier is argument 0 and the flag argument 1,
    // one place earlier than in the system objects table.
    AddSinkMethods<I, HRESULT (I::*)(const std::string&, TKorvoBool)>(
        table,
        {{"CreateComplete", 2, &I::CreateComplete},
         {"UpdateComplete", 4, &I::UpdateComplete},
         {"DeleteComplete", 6, &I::DeleteComplete}},
        {id, InParam("aMy", varBoolean)}, [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsString(), SinkBoolArg(call, 1));
        });
    AddSinkMethods<I, HRESULT (I::*)(const std::string&)>(
        table, {{"WillUpdate", 3, &I::WillUpdate}, {"WillDelete", 5, &I::WillDelete}}, {id},
        [](I& self, auto method, TDispatchCall& call) { return (self.*method)(call.Arg(0).AsString()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> MapWindowSinkTable() {
    using I = IKorvoMapWindowSink;
    TInterfaceTable<I, I> table("IKorvoMapWindowSink", IID_IKorvoMapWindowSink);
    AddSinkMethods<I, HRESULT (I::*)(IDispatch*)>(
        table, {{"WillPaint", 1, &I::WillPaint}, {"PaintComplete", 2, &I::PaintComplete}},
        {InParam("aSurface", varDispatch)},
        [](I& self, auto method, TDispatchCall& call) { return (self.*method)(TSinkObjectArgs(call)(0)); });
    // Ids are counted per interface: 3 is ViewChangeComplete here and ProjectWillPaint in the
    // database paint table.
    AddSinkMethods<I, HRESULT (I::*)()>(
        table, {{"ViewChangeComplete", 3, &I::ViewChangeComplete}}, {},
        [](I& self, auto method, TDispatchCall&) { return (self.*method)(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> MapEditorsSinkTable() {
    using I = IKorvoMapEditorsSink;
    TInterfaceTable<I, I> table("IKorvoMapEditorsSink", IID_IKorvoMapEditorsSink);
    // These three descriptions are shared by the mouse methods, and the shift one also by the key
    // methods. The coordinates are integers here, unlike those of AddGlues.
    const TParamDesc shift = InParam("aShift", varInteger);
    const TParamDesc x = InParam("aX", varInteger);
    const TParamDesc y = InParam("aY", varInteger);
    // This is an invoker, not a parameter description as in the paint table above. Paint and
    // RepaintDragging share it but are added separately, because their parameters are published as
    // aSurface and Surface.
    const auto surface = [](I& self, auto method, TDispatchCall& call) {
        return (self.*method)(TSinkObjectArgs(call)(0));
    };
    AddSinkMethods<I, HRESULT (I::*)(IDispatch*)>(table, {{"Paint", 1, &I::Paint}},
                                                  {InParam("aSurface", varDispatch)}, surface);
    AddSinkMethods<I, HRESULT (I::*)(int32_t, int32_t, int32_t)>(
        table, {{"MouseMove", 2, &I::MouseMove}}, {shift, x, y},
        [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsInteger(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger());
        });
    // The button comes first and moves the rest by one: shift is argument 1 here but argument 0 in
    // MouseMove, and x and y are arguments 2 and 3.
    AddSinkMethods<I, HRESULT (I::*)(int32_t, int32_t, int32_t, int32_t)>(
        table, {{"MouseDown", 3, &I::MouseDown}, {"MouseUp", 4, &I::MouseUp}},
        {InParam("aButton", varInteger), shift, x, y}, [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsInteger(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger(),
                                  call.Arg(3).AsInteger());
        });
    AddSinkMethods<I, HRESULT (I::*)(int32_t, int32_t)>(
        table, {{"KeyDown", 5, &I::KeyDown}, {"KeyUp", 6, &I::KeyUp}}, {InParam("aKey", varInteger), shift},
        [](I& self, auto method, TDispatchCall& call) {
            return (self.*method)(call.Arg(0).AsInteger(), call.Arg(1).AsInteger());
        });
    AddSinkMethods<I, HRESULT (I::*)(double, double, double, IKorvoGlues*)>(
        table, {{"AddGlues", 7, &I::AddGlues}},
        {InParam("aX", varDouble), InParam("aY", varDouble), InParam("aRadius", varDouble),
         InParam("aGlues", varDispatch)},
        [](I& self, auto method, TDispatchCall& call) {
            // The named local owns the reference until the sink method has returned, since the
            // method gets only the raw pointer. An unsuitable object raises here, before the sink
            // sees anything.
            const ComPtr<IKorvoGlues> glues = SinkGluesArg(call, 3);
            return (self.*method)(call.Arg(0).AsDouble(), call.Arg(1).AsDouble(), call.Arg(2).AsDouble(),
                                  glues.Get());
        });
    AddSinkMethods<I, HRESULT (I::*)(IDispatch*)>(table, {{"RepaintDragging", 8, &I::RepaintDragging}},
                                                  {InParam("Surface", varDispatch)}, surface);
    return table.Desc();
}

TApplicationTypes KorvoEventTypes() {
    TApplicationTypes types;
    // Each function builds its table anew and returns a shared description. A new sink interface
    // has to be added to this list to be published with the others.
    types.Interfaces = {ApplicationSinkTable(), DbPaintSinkTable(),   SysObjectsSinkTable(),
                        MapObjectsSinkTable(),  MapWindowSinkTable(), MapEditorsSinkTable()};
    // The values are taken from the C++ enumerators, so the published numbers follow them. The
    // names are plain strings and have to be kept in step by hand.
    types.Enums = {
        MakeEnumDesc("TKorvoSysObjectType", GUID_TKorvoSysObjectType,
                     {{"zesoArea", int32_t(zesoArea)},
                      {"zesoRefBook", int32_t(zesoRefBook)},
                      {"zesoRastMap", int32_t(zesoRastMap)},
                      {"zesoVectMap", int32_t(zesoVectMap)},
                      {"zesoLayer", int32_t(zesoLayer)},
                      {"zesoStyle", int32_t(zesoStyle)},
                      {"zesoSemTable", int32_t(zesoSemTable)}}),
        MakeEnumDesc("TKorvoShiftState", GUID_TKorvoShiftState,
                     {{"zessShift", zessShift},
                      {"zessAlt", zessAlt},
                      {"zessCtrl", zessCtrl},
                      {"zessLeft", zessLeft},
                      {"zessRight", zessRight},
                      {"zessMiddle", zessMiddle},
                      {"zessDouble", zessDouble}}),
        MakeEnumDesc("TKorvoMouseButton", GUID_TKorvoMouseButton,
                     {{"zembLeft", zembLeft}, {"zembRight", zembRight}, {"zembMiddle", zembMiddle}})};
    return types;
}

} // namespace

void RegisterKorvoEventTypes() {
    // The builder goes over as a function pointer, so when the tables are built is up to
    // AddApplicationTypes.
    AddApplicationTypes(&KorvoEventTypes);
}

} // namespace korvo
