// The map-window object, its navigators and its paint surface, with their
// share of the type library. See the header.
#include "automation/KorvoMapWindowImpl.h"

#include <memory>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ZeEditors.h"
#include "model/GisDatabases.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/Exceptions.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Raised by WindowNavigatorOf and by both Window() accessors. Operations on the window go through
// one of these three, so a script that still holds an object after its window is destroyed gets
// this exception, not a call through a null pointer.
constexpr char kMapWindowObjectGone[] = "Объект не действителен";

// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A902}
constexpr TGUID GUID_TKorvoCursor{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x02}};
// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A903}
constexpr TGUID GUID_TShapeCreationFlags{
    0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x03}};
// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A904}
constexpr TGUID GUID_TKorvoCoordinateSpace{
    0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x04}};

// The objects' owner interface as they hand it to their children.
IUnknown* MapWindowAsOwner(TKorvoMapWindow& window) {
    // The class has several interface bases, so the cast names the one whose IUnknown is meant.
    // Children receive this same pointer as their owner from both Surface and Navigator.
    return static_cast<IKorvoMapWindow*>(&window);
}

} // namespace

// ---- Navigators

TEditWindowNavigator& WindowNavigatorOf(TChildIntf& intf, const QPointer<TEditWindow>& window) {
    // The object's own state is tested before the window, so an object let go by its owner fails
    // here even while the window is still open.
    intf.CheckValid();
    // A QPointer turns null by itself when the window is destroyed. A window that exists but has
    // no navigator ends in the same message, so the reference returned below is never made from
    // null.
    if (!window || !window->Navigator()) throw Exception(kMapWindowObjectGone);
    return *window->Navigator();
}

template <class Base> void TWindowNavigatorOf<Base>::Navigate(const TDPoint& center, double zoomScale) {
    // The false is what keeps the move out of the view history. The navigator is looked up again
    // at each call and not stored, so a window that has changed its navigator is moved through the
    // new one.
    WindowNavigator().Navigate(center, false, zoomScale);
}

template <class Base> void TWindowNavigatorOf<Base>::ZoomToFitPaperRect(const TDRect& rect) {
    WindowNavigator().ZoomToFitPaperRect(rect);
}

template <class Base> void TWindowNavigatorOf<Base>::ZoomToFitWorldRect(const TDRect& rect) {
    WindowNavigator().ZoomToFitWorldRect(rect);
}

template <class Base> void TWindowNavigatorOf<Base>::FitWorldBounds(const TDRect& rect, int32_t fitMode) {
    WindowNavigator().FitWorldBounds(rect, fitMode);
}

// The member bodies above are visible only in this unit, and the header declares these two
// instantiations extern. A further base class needs a line here and one in the header, or its
// users fail to link.
template class TWindowNavigatorOf<TSurfaceNavigator>;
template class TWindowNavigatorOf<TSurfaceMatrixProjectionNavigator>;

// The template keeps the window pointer for itself and forwards the remaining arguments to
// TSurfaceNavigator in this order. The device info's address is taken once, here, unlike the
// navigator, which is fetched at each call.
TKorvoNavigator::TKorvoNavigator(ComPtr<IUnknown> owner, TEditWindow& window)
    : TWindowNavigatorOf(&window, ApplicationDispatchInfo<IID_IKorvoNavigator>(), std::move(owner),
                         &window.DeviceInfo()) {}

// No dispatch info is passed on this path, unlike in TKorvoNavigator; the base constructor is
// chosen by the TKeepShared argument instead.
TKorvoMatrixProjectionNavigator::TKorvoMatrixProjectionNavigator(ComPtr<IUnknown> owner, TEditWindow& window)
    : TWindowNavigatorOf(&window, std::move(owner), &window.DeviceInfo(), TKeepShared{}) {}

// The cast is repeated at each call because WindowNavigator() returns whatever navigator the
// window has now, which need not be the kind it had when this object was made. Another kind ends
// in EInvalidCast before any getter or setter touches it.
TMatrixProjectionNavigator& TKorvoMatrixProjectionNavigator::MatrixNavigator() {
    auto* const navigator = dynamic_cast<TMatrixProjectionNavigator*>(&WindowNavigator());
    if (!navigator) throw EInvalidCast("Invalid class typecast");
    return *navigator;
}

TDPoint TKorvoMatrixProjectionNavigator::CurrentCenter() {
    return MatrixNavigator().GetCenter();
}

double TKorvoMatrixProjectionNavigator::CurrentZoomScale() {
    return MatrixNavigator().GetZoomScale();
}

double TKorvoMatrixProjectionNavigator::CurrentXAngle() {
    return MatrixNavigator().XAngle();
}

bool TKorvoMatrixProjectionNavigator::CurrentYMirror() {
    return MatrixNavigator().YMirror();
}

void TKorvoMatrixProjectionNavigator::SetXAngle(double angle) {
    MatrixNavigator().SetXAngle(angle);
}

void TKorvoMatrixProjectionNavigator::SetYMirror(bool mirror) {
    MatrixNavigator().SetYMirror(mirror);
}

// ---- The paint surface

TProjectMapWindowPaintSurface::TProjectMapWindowPaintSurface(ComPtr<IUnknown> owner, TProjectMapWindow& window)
    : TKorvoPaintSurface(std::move(owner), zedtScreen, &window.Theme()), window_(&window) {}

// The same two tests as in WindowNavigatorOf, but for the project window itself, which this
// surface needs for its canvas and device.
TProjectMapWindow& TProjectMapWindowPaintSurface::Window() {
    CheckValid();
    if (!window_) throw Exception(kMapWindowObjectGone);
    return *window_;
}

TPaintParams TProjectMapWindowPaintSurface::GetPaintParams() {
    // Taken first, so a vanished window fails before any options or parameters are prepared.
    TProjectMapWindow& window = Window();
    TPaintOptions options;
    InitPaintOptionsWithAccess(false, options);
    // Set after the initialisation above, which fills the same structure and could otherwise
    // replace the value.
    options.Quality = 2;
    TPaintParams params;
    InitPaintParams(&window.GetPaintCanvas(), window.DeviceInfo(), options, params);
    return params;
}

// ---- The map-window object

TKorvoMapWindow::TKorvoMapWindow(TDbIntfs& registry, ComPtr<IUnknown> owner, TProjectMapWindow& window)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoMapWindow>(), registry, std::move(owner)), window_(&window) {}

TKorvoMapWindow::~TKorvoMapWindow() = default;

// The two interfaces added by this class are tried first; a request they don't answer falls
// through to TKorvoIntf.
bool TKorvoMapWindow::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMapWindow, IChildOwner>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

TProjectMapWindow& TKorvoMapWindow::Window() {
    CheckValid();
    if (!window_) throw Exception(kMapWindowObjectGone);
    return *window_;
}

ComPtr<IDispatch> TKorvoMapWindow::Surface() {
    // Called even when a surface is already cached, so a cached object is not handed out once the
    // window is gone.
    TProjectMapWindow& window = Window();
    // The surface is given this object as its owner, while surface_ itself is an uncounted
    // pointer. Counting in both directions would form a cycle that keeps the two alive for good.
    if (!surface_) surface_ = new TProjectMapWindowPaintSurface(ComPtr<IUnknown>(MapWindowAsOwner(*this)), window);
    return OwnDispatch(surface_);
}

ComPtr<IDispatch> TKorvoMapWindow::Navigator() {
    TProjectMapWindow& window = Window();
    if (!navigator_) {
        const ComPtr<IUnknown> owner(MapWindowAsOwner(*this));
        // The kind is settled once, when the object is made, and stays while scripts hold it. With
        // no navigator in the window the cast gives null and the plain TKorvoNavigator is made;
        // its members then fail in WindowNavigatorOf until the window has one.
        if (dynamic_cast<TMatrixProjectionNavigator*>(window.Navigator()))
            navigator_ = new TKorvoMatrixProjectionNavigator(owner, window);
        else
            navigator_ = new TKorvoNavigator(owner, window);
    }
    return OwnDispatch(navigator_);
}

void TKorvoMapWindow::StopHandler() {
    Window().ScriptEditors().SetHandled();
}

void TKorvoMapWindow::StartObjectCreation(const std::string& styleID, int32_t flags) {
    TProjectMapWindow& window = Window();
    // The local pointer holds the style for the length of the call below, which takes it as a raw
    // pointer.
    const ComPtr<TStyle> style =
        static_cast<TStyleProvider&>(Database().GetProvider(sokStyles)).AcquireStyle(styleID);
    // The mask drops unknown bits before the narrowing to a byte: flags of 7 become 3, and flags
    // of 4 become 0.
    window.LayerEditor().StartObjectCreation({}, style.Get(), uint8_t(flags & kShapeCreationFlagsMask));
}

void TKorvoMapWindow::StartShapeCreation(const std::string& objectID, const std::string& styleID, int32_t flags) {
    TProjectMapWindow& window = Window();
    const ComPtr<TStyle> style =
        static_cast<TStyleProvider&>(Database().GetProvider(sokStyles)).AcquireStyle(styleID);
    // Flags are cut in the same way as in StartObjectCreation, so a script's value means the same
    // in both calls.
    window.LayerEditor().StartShapeCreation(objectID, style.Get(), uint8_t(flags & kShapeCreationFlagsMask));
}

int32_t TKorvoMapWindow::Cursor() {
    return Window().GetCursor();
}

void TKorvoMapWindow::SetCursor(int32_t cursor) {
    // The script's number is narrowed to the window's cursor type. The values published in
    // TKorvoCursor run from 0 down to -22 and fit it.
    Window().SetCursor(TCursor(cursor));
}

void TKorvoMapWindow::Invalidate() {
    Window().Invalidate();
}

void TKorvoMapWindow::InvalidateRect(const TDRect& rect, int32_t coordinateSpace) {
    TProjectMapWindow& window = Window();
    TDRect paper;
    paper.Init(rect.X1, rect.Y1, rect.X2, rect.Y2);
    // Only 0 (zecsWorld) leads to a projection; 1 and an unlisted 5 alike leave the corners as
    // paper coordinates. The projection is read from the window's device now, so the same world
    // rectangle may give another paper rectangle after the view moves.
    if (coordinateSpace == zecsWorld) paper = window.DeviceInfo().Projection().ForwardRect(paper);
    window.InvalidatePaperRect(paper);
}

// The pointers are compared and not followed, so this can run while the child is being destroyed.
// Without it the next Surface or Navigator request would return a dangling pointer.
void TKorvoMapWindow::ChildGoingAway(TChildIntf* child) {
    if (child == surface_) surface_ = nullptr;
    if (child == navigator_) navigator_ = nullptr;
}

void TKorvoMapWindow::ReleaseLinks() {
    // Scripts may still hold the children, so they are detached and not merely forgotten. The
    // braced list holds copies of the two pointers, so a field cleared during Detach does not
    // disturb the loop.
    for (TChildIntf* child : {surface_, navigator_})
        if (child) child->Detach();
    surface_ = navigator_ = nullptr;
    TKorvoIntf::ReleaseLinks();
}

// ---- The type library

namespace {

std::vector<TParamDesc> MapWindowRectParams() {
    return {InParam("X1", varDouble), InParam("Y1", varDouble), InParam("X2", varDouble), InParam("Y2", varDouble)};
}

std::shared_ptr<const TInterfaceDesc> KorvoMapWindowTable() {
    using Self = TKorvoMapWindow;
    TInterfaceTable<Self, IKorvoMapWindow> table("IKorvoMapWindow", IID_IKorvoMapWindow);
    std::vector<TParamDesc> rectParams = MapWindowRectParams();
    // The fifth parameter follows the four corners, which is why the handler reads it as Arg(4).
    rectParams.push_back(InParam("CoordinateSpace", varInteger));
    // The numbers are dispatch ids, which callers may have bound already, so a member keeps its
    // number when others are added. The getter and setter of Cursor share id 6, as the two halves
    // of one property do.
    table.Method("StopHandler", 1, {}, varEmpty, [](Self& self, TDispatchCall&) { self.StopHandler(); })
        .Get("Surface", 2, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Surface()); })
        .Get("Navigator", 3, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Navigator()); })
        .Method("StartObjectCreation", 4, {InParam("StyleID", varOleStr), InParam("Flags", varInteger)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.StartObjectCreation(call.Arg(0).AsString(), call.Arg(1).AsInteger());
                })
        .Method("StartShapeCreation", 5,
                {InParam("ObjectID", varOleStr), InParam("StyleID", varOleStr), InParam("Flags", varInteger)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.StartShapeCreation(call.Arg(0).AsString(), call.Arg(1).AsString(), call.Arg(2).AsInteger());
                })
        .Get("Cursor", 6, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Cursor(); })
        .Put("Cursor", 6, varInteger, [](Self& self, TDispatchCall& call) { self.SetCursor(call.Arg(0).AsInteger()); })
        .Method("Invalidate", 7, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Invalidate(); })
        .Method("InvalidateRect", 8, std::move(rectParams), varEmpty, [](Self& self, TDispatchCall& call) {
            // The arguments arrive in the order of MapWindowRectParams: X1, Y1, X2, Y2. A change
            // of order there must be repeated here.
            TDRect rect;
            rect.X1 = call.Arg(0).AsDouble();
            rect.Y1 = call.Arg(1).AsDouble();
            rect.X2 = call.Arg(2).AsDouble();
            rect.Y2 = call.Arg(3).AsDouble();
            self.InvalidateRect(rect, call.Arg(4).AsInteger());
        });
    return table.Desc();
}

TApplicationTypes KorvoMapWindowTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoMapWindowTable()};
    // In TKorvoCursor zecrSizeAll and zecrSize both stand for -22, so a value can't be turned back
    // into a single name, and -5 has no name at all.
    types.Enums = {
        MakeEnumDesc("TKorvoCursor", GUID_TKorvoCursor,
                     {{"zecrDefault", 0},    {"zecrNone", -1},       {"zecrArrow", -2},     {"zecrCross", -3},
                      {"zecrIBeam", -4},     {"zecrSizeNESW", -6},   {"zecrSizeNS", -7},    {"zecrSizeNWSE", -8},
                      {"zecrSizeWE", -9},    {"zecrUpArrow", -10},   {"zecrHourGlass", -11}, {"zecrDrag", -12},
                      {"zecrNoDrop", -13},   {"zecrHSplit", -14},    {"zecrVSplit", -15},   {"zecrMultiDrag", -16},
                      {"zecrSQLWait", -17},  {"zecrNo", -18},        {"zecrAppStart", -19}, {"zecrHelp", -20},
                      {"zecrHandPoint", -21}, {"zecrSizeAll", -22},  {"zecrSize", -22}}),
        MakeEnumDesc("TShapeCreationFlags", GUID_TShapeCreationFlags,
                     {{"zescSingleShapeCreation", zescSingleShapeCreation},
                      {"zescSuppressNewObjectSelection", zescSuppressNewObjectSelection}}),
        MakeEnumDesc("TKorvoCoordinateSpace", GUID_TKorvoCoordinateSpace,
                     {{"zecsWorld", zecsWorld}, {"zecsPaper", zecsPaper}}),
    };
    return types;
}

} // namespace

void RegisterKorvoMapWindowTypes() {
    // The builder function is handed over, not a finished list, so the tables come into being when
    // it is called.
    AddApplicationTypes(KorvoMapWindowTypes);
}

} // namespace korvo
