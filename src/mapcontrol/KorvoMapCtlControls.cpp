// The map control's COM object: its dispatch table, the event forwarders,
// the OLE control interfaces and its class factory.
#include "mapcontrol/KorvoMapCtlControls.h"

#include <QWidget>

#include <string_view>
#include <utility>

#include "automation/KorvoApplicationImpl.h"
#include "automation/KorvoStyles.h"
#include "automation/ZeImageImpl.h"
#include "baseui/LongOperations.h"
#include "desktop/GisUIContexts.h"
#include "mapcontrol/KorvoMapCtlControlAbouts.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "mapcontrol/MapCtlProgConfigs.h"
#include "mapcontrol/PropPage.h"
#include "mapcontrol/ZePropertiesImpl.h"
#include "platform/SysUtils.h"
#include "render/MasterContours.h"

namespace korvo {

// Wraps a map window in a COM control that a host can script, embed and save. A scripted call is
// found by its dispatch id in one table, whose entries turn the arguments into calls on the
// window; in the other direction, the window's events are bound to forwarders that invoke the
// host's sink. Loading and saving use the same table by id, so a stored property meets the same
// checks as a scripted one. The constructor creates the window, the destructor deletes it, and
// both keep the count that decides whether the library may be unloaded.
std::atomic<int32_t> TKorvoMapCtlControl::objectCount_{0};

namespace {

// An incoming COM boolean: true when its low 16 bits are not zero.
bool InBool(TDispatchCall& call) {
    // COM's true is -1, whose low 16 bits are 0xFFFF, and a plain 1 counts as true too. 65536 is
    // false, because its low 16 bits are zero.
    return (call.Arg(0).AsInteger() & 0xFFFF) != 0;
}

// A stored byte above 127 does not fit the enumeration's signed byte.
int32_t StoredByte(uint8_t value) {
    if (value > 127) throw ERangeError("Range check error");
    return value;
}

// The byte an enumeration's put stores: the value's low byte, refused (as
// its get would refuse it) above 127, so that whatever is set can be saved.
uint8_t EnumerationByte(int32_t value) {
    // For example, 258 is stored as 2, while 200 is refused, and so is -1, whose low byte is 255.
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    if (byte > 127)
        throw ERangeError(Format(
            "Значение %d вне диапазона перечисления: его младший байт должен быть от 0 до 127", {value}));
    return byte;
}

// The type of an event's argument picks the EventArg overload and with it the variant type the
// host receives, so a new kind of parameter needs an overload of its own.
Variant EventArg(IDispatch* value) {
    return Variant(value);
}
Variant EventArg(IKorvoGlues* value) {
    return Variant(reinterpret_cast<IDispatch*>(value));
}
Variant EventArg(const std::string& value) {
    return Variant(value);
}
// Any value but zero reaches the host as a boolean true, not as a number.
Variant EventArg(TMapControlBool value) {
    return Variant(value != 0);
}
Variant EventArg(int32_t value) {
    return Variant(value);
}
Variant EventArg(double value) {
    return Variant(value);
}

using Self = TKorvoMapCtlControl;
using Form = TKorvoMapControl;
using TTable = TInterfaceTable<Self, IKorvoMapCtlControl>;

// Get and Set point to members of the window, so one pair of generic table entries can serve all
// the text properties.
struct TStringMember {
    const char* Name;
    DISPID Id;
    const std::string& (Form::*Get)() const;
    void (Form::*Set)(const std::string&);
};

// MapCtlStoredProperties refers to these properties by the same ids, so the two lists have to
// agree. Id 7 is missing here because it belongs to SemDataLogonMode, which is a number.
constexpr TStringMember kStringMembers[] = {
    {"SpatialServer", 2, &Form::SpatialServer, &Form::SetSpatialServer},
    {"SpatialDbID", 3, &Form::SpatialDbID, &Form::SetSpatialDbID},
    {"SpatialLogonName", 4, &Form::SpatialLogonName, &Form::SetSpatialLogonName},
    {"SpatialLogonPassword", 5, &Form::SpatialLogonPassword, &Form::SetSpatialLogonPassword},
    {"SemDataLocation", 6, &Form::SemDataLocation, &Form::SetSemDataLocation},
    {"SemDataLogonName", 8, &Form::SemDataLogonName, &Form::SetSemDataLogonName},
    {"SemDataLogonPassword", 9, &Form::SemDataLogonPassword, &Form::SetSemDataLogonPassword},
    {"RastersLocation", 10, &Form::RastersLocation, &Form::SetRastersLocation},
};

// Function pointers rather than member pointers, because some of the values come from QWidget or
// are computed. The lambdas convert to them only as long as they capture nothing.
struct TBoolMember {
    const char* Name;
    DISPID Id;
    bool (*Get)(const Form&);
    void (*Set)(Form&, bool);
};

// Visible is answered by Qt's isVisible, which also depends on the ancestors: after a put of true
// it still reads false while the host's container is hidden.
const TBoolMember kBoolMembers[] = {
    {"DbActive", 11, [](const Form& f) { return f.DbActive(); }, [](Form& f, bool v) { f.SetDbActive(v); }},
    {"ProjectActive", 13, [](const Form& f) { return f.ProjectActive(); },
     [](Form& f, bool v) { f.SetProjectActive(v); }},
    {"DoubleBuffered", 14, [](const Form& f) { return !f.testAttribute(Qt::WA_PaintOnScreen); },
     [](Form&, bool) {}},
    {"Enabled", DISPID_ENABLED, [](const Form& f) { return f.isEnabled(); },
     [](Form& f, bool v) { f.setEnabled(v); }},
    {"Visible", 24, [](const Form& f) { return f.isVisible(); }, [](Form& f, bool v) { f.setVisible(v); }},
    {"ContextPaneVisible", 21, [](const Form& f) { return f.ContextPaneVisible(); },
     [](Form& f, bool v) { f.SetContextPaneVisible(v); }},
};

bool RightToLeft(const Form& form) {
    return form.layoutDirection() == Qt::RightToLeft;
}

// Read-only members answered from the form's reading order.
struct TReadOnlyMember {
    const char* Name;
    DISPID Id;
    TVarType Type;
    Variant (*Get)(const Form&);
};

const TReadOnlyMember kReadOnlyMembers[] = {
    {"VisibleDockClientCount", 15, varInteger, [](const Form&) { return Variant(int32_t(0)); }},
    // DT_RTLREADING when the form reads from the right.
    {"DrawTextBiDiModeFlagsReadingOnly", 17, varInteger,
     [](const Form& f) { return Variant(int32_t(RightToLeft(f) ? 0x20000 : 0)); }},
    {"IsRightToLeft", 19, varBoolean, [](const Form& f) { return Variant(RightToLeft(f)); }},
    {"UseRightToLeftReading", 22, varBoolean, [](const Form& f) { return Variant(RightToLeft(f)); }},
    {"UseRightToLeftScrollBar", 23, varBoolean, [](const Form& f) { return Variant(RightToLeft(f)); }},
};

// The cursor number is kept on the window as a dynamic Qt property of this name, shared by the get
// and the put below.
constexpr const char* kCursorProperty = "KorvoCursor";

// Builds the description through which scripts, loading and saving reach the control. A get and
// its put share one name and one id. Entries that need the window go through Control(), so after
// the window is gone they throw instead of using a dead pointer.
std::shared_ptr<const TInterfaceDesc> KorvoMapCtlControlTable() {
    TTable table("IKorvoMapCtlControl", IID_IKorvoMapCtlControl);
    table.Method(
        "ExecuteKorvoAction", 1, {InParam("anActionName", varOleStr)}, varEmpty,
        [](Self& self, TDispatchCall& call) { self.Control().ExecuteKorvoAction(call.Arg(0).AsString()); });
    for (const TStringMember& m : kStringMembers) {
        // The lambdas copy the member pointers, so they do not depend on the loop variable once
        // the table is built.
        table.Get(m.Name, m.Id, varOleStr,
                  [get = m.Get](Self& self, TDispatchCall& call) { call.Result = (self.Control().*get)(); });
        table.Put(m.Name, m.Id, varOleStr, [set = m.Set](Self& self, TDispatchCall& call) {
            (self.Control().*set)(call.Arg(0).AsString());
        });
    }
    for (const TBoolMember& m : kBoolMembers) {
        table.Get(m.Name, m.Id, varBoolean,
                  [get = m.Get](Self& self, TDispatchCall& call) { call.Result = get(self.Control()); });
        // The value is taken as an integer although the get answers a boolean, so that InBool can
        // decide by the low 16 bits.
        table.Put(m.Name, m.Id, varInteger,
                  [set = m.Set](Self& self, TDispatchCall& call) { set(self.Control(), InBool(call)); });
    }
    for (const TReadOnlyMember& m : kReadOnlyMembers)
        table.Get(m.Name, m.Id, m.Type,
                  [get = m.Get](Self& self, TDispatchCall& call) { call.Result = get(self.Control()); });
    table
        .Get("SemDataLogonMode", 7, varInteger,
             [](Self& self, TDispatchCall& call) {
                 call.Result = StoredByte(self.Control().SemDataLogonMode());
             })
        .Put("SemDataLogonMode", 7, varInteger,
             [](Self& self, TDispatchCall& call) {
                 self.Control().SetSemDataLogonMode(EnumerationByte(call.Arg(0).AsInteger()));
             })
        .Get("ProjectID", 12, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Control().ProjectID(); })
        .Put("ProjectID", 12, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 // A longer id is cut to its first 255 bytes without an error, so a get may return
                 // less than was put.
                 self.Control().SetProjectID(call.Arg(0).AsString().substr(0, 255));
             })
        .Method("InitiateAction", 18, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Control().Frame().UIContext().UpdateAll(); })
        .Get("Cursor", 25, varSmallint,
             [](Self& self, TDispatchCall& call) {
                 // Reads 0 until a cursor has been put, because an unset Qt property converts to
                 // 0.
                 call.Result = static_cast<int16_t>(self.Control().property(kCursorProperty).toInt());
             })
        .Put("Cursor", 25, varSmallint,
             [](Self& self, TDispatchCall& call) {
                 // Keeps the low 16 bits as a signed number, in line with the varSmallint of the
                 // get: 65535 is stored as -1.
                 self.Control().setProperty(kCursorProperty, static_cast<int16_t>(call.Arg(0).AsInteger()));
             })
        .Method("AboutBox", DISPID_ABOUTBOX, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.AboutBox(); })
        .Get("Korvo", 16, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Korvo(); })
        .Get(
            "MapWindowMode", 20, varInteger,
            [](Self& self, TDispatchCall& call) { call.Result = StoredByte(self.Control().MapWindowMode()); })
        .Put("MapWindowMode", 20, varInteger,
             [](Self& self, TDispatchCall& call) {
                 self.Control().SetMapWindowMode(
                     static_cast<TMapWindowMode>(EnumerationByte(call.Arg(0).AsInteger())));
             })
        .Method("CreateObject", 26, {InParam("aType", varInteger), InParam("aParams", varVariant)},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.CreateObject(call.Arg(0).AsInteger(), call.Arg(1));
                })
        .Method(
            "QueryDbList", 201, {InParam("ServerName", varOleStr)}, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = self.QueryDbList(call.Arg(0).AsString()); })
        .Get("Properties", 202, varDispatch, [](Self& self, TDispatchCall& call) {
            // The inner cast fixes which interface the IDispatch is taken from.
            call.Result =
                Variant(static_cast<IDispatch*>(static_cast<IZeProperties*>(&self.Control().Properties())));
        });
    return table.Desc();
}

} // namespace

// Builds the table anew on each call.
TApplicationTypes KorvoMapCtlControlTypes() {
    return {{KorvoMapCtlControlTable()}, {}};
}

// Loading puts the values in this order, so the locations, logon names and ProjectID are set
// before DbActive and ProjectActive; keep those two last. The flag after the type marks a value
// that ConvertStored checks as an enumeration's byte. The names are the keys in property bags and
// streams, so renaming one leaves values saved under the old name unread.
const std::vector<TMapCtlStoredProperty>& MapCtlStoredProperties() {
    // The passwords are set by hosts at run time and never stored.
    static const std::vector<TMapCtlStoredProperty> properties{
        {"SpatialServer", 2, varOleStr},
        {"SpatialDbID", 3, varOleStr},
        {"SpatialLogonName", 4, varOleStr},
        {"SemDataLocation", 6, varOleStr},
        {"SemDataLogonMode", 7, varInteger, true},
        {"SemDataLogonName", 8, varOleStr},
        {"RastersLocation", 10, varOleStr},
        {"ProjectID", 12, varOleStr},
        {"MapWindowMode", 20, varInteger, true},
        {"ContextPaneVisible", 21, varBoolean},
        {"DbActive", 11, varBoolean},
        {"ProjectActive", 13, varBoolean},
    };
    return properties;
}

// The window starts hidden and without a parent; DoVerb later puts it into the host's container.
// The count is raised last, because the destructor does not run when a constructor throws, and the
// count would then never come down again.
TKorvoMapCtlControl::TKorvoMapCtlControl()
    : TAutoIntfRefObject(GetMapCtlTypeLib().Get(), IID_IKorvoMapCtlControl),
      connectionPoints_(static_cast<IKorvoMapCtlControl*>(this)) {
    eventsPoint_ = &connectionPoints_.CreateConnectionPoint(DIID_IKorvoMapCtlControlEvents);
    form_ = new TKorvoMapControl();
    form_->hide();
    InitializeControl();
    ++objectCount_;
}

// The body runs before the members are destroyed, so an event fired while the window closes still
// finds the connection points.
TKorvoMapCtlControl::~TKorvoMapCtlControl() {
    // The form's destruction closes the database and takes the frame down.
    delete form_.data();
    --objectCount_;
}

// A newly implemented interface has to be added to this list, or a host asking for it is refused
// unless the base answers.
bool TKorvoMapCtlControl::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMapCtlControl, IKorvoMapCtlControlAccess, IConnectionPointContainer,
                            IOleObject, IOleInPlaceObject, IPersistPropertyBag, IPersistStreamInit,
                            ISpecifyPropertyPages, IProvideClassInfo2>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

// Needs form_ to be set already, since the handlers are bound directly to the window. They capture
// this, which is sound because the control deletes the window before its own members go.
void TKorvoMapCtlControl::InitializeControl() {
    // No wait window inside a host, and no messages pumped for one.
    SetLongOperationFormMode(2);
    // Each binding takes the next id when its lambda is created, not when the event fires. The
    // events in KORVO_MAP_CONTROL_EVENTS and the ids in KorvoMapCtlEventDispIds must therefore
    // stay in the same order: one inserted in a single list would shift the ids of all that
    // follow.
    size_t index = 0;
    // Each event property calls the forwarder of its dispatch id.
#define KORVO_MAP_CTL_BIND(Name, Type, Params, Args)                                                         \
    form_->SetOn##Name([this, id = KorvoMapCtlEventDispIds[index++]](auto&, auto... args) {                  \
        FireEvent(id, {EventArg(args)...});                                                                  \
    });
    KORVO_MAP_CONTROL_EVENTS(KORVO_MAP_CTL_BIND, KORVO_MAP_CTL_BIND)
#undef KORVO_MAP_CTL_BIND
}

// The common way to the window for members that cannot work without it: a missing window becomes
// an exception here. Members that have an answer for that case test form_ themselves.
TKorvoMapControl& TKorvoMapCtlControl::Control() const {
    if (!form_) throw EInvalidOperation("KorvoMapCtl: the control's window is gone");
    return *form_;
}

// Returns the first sink that is not null, so one listener gets the events even when several are
// advised. With none, the result is empty and FireEvent does nothing.
ComPtr<IDispatch> TKorvoMapCtlControl::Events() const {
    for (const ComPtr<IUnknown>& sink : eventsPoint_->Sinks())
        if (sink) return QueryInterfaceAs<IDispatch>(sink);
    return {};
}

void TKorvoMapCtlControl::FireEvent(DISPID dispId, std::vector<Variant> args) const {
    // This local reference keeps the sink alive during the call, even if its handler disconnects
    // it.
    const ComPtr<IDispatch> sink = Events();
    if (!sink) return;
    // Invoke expects the arguments from last to first: 1, 2, 3 go out as 3, 2, 1.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    const HRESULT hr = sink->Invoke(dispId, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                    nullptr, &excepInfo, &argErr);
    // A failing handler is not ignored: its result and error details go to DispatchInvokeError.
    if (Failed(hr)) DispatchInvokeError(hr, excepInfo);
}

// aParams is read for a painter alone; the other kinds ignore it. An unknown aType is an exception
// that names the number.
ComPtr<IDispatch> TKorvoMapCtlControl::CreateObject(int32_t aType, const Variant& aParams) {
    switch (aType) {
    case zeocContour: {
        // The local reference holds the contour until the returned pointer has one of its own.
        const ComPtr<TMasterContour> contour(new TMasterContour());
        return ComPtr<IDispatch>(contour->GetContourIntf());
    }
    case zeocImage:
        return NewZeImage({}, nullptr);
    case zeocPainter: {
        // Deref follows a variant passed by reference, as script hosts may pass a variable. The
        // type is checked before anything is created.
        const int32_t type = aParams.Deref().AsInteger();
        if (type != zeptStd && type != zeptText && type != zeptSymbol) throw Exception(kAppBadPainterType);
        return NewStandaloneKorvoPainter(type);
    }
    default:
        throw Exception(Format(kAppBadObjectClass, {aType}));
    }
}

ComPtr<IDispatch> TKorvoMapCtlControl::QueryDbList(const std::string& serverName) {
    return ComPtr<IDispatch>(Control().QueryDbList(GetMapCtlTypeLib().Get(), serverName).Get());
}

// A missing application gives an empty pointer, while a missing window throws from Control().
ComPtr<IDispatch> TKorvoMapCtlControl::Korvo() const {
    TKorvoApplication* const application = Control().Frame().Application();
    return application ? ComPtr<IDispatch>(static_cast<IKorvoApplication*>(application))
                       : ComPtr<IDispatch>();
}

// exec returns when the dialog is closed, so the calling script waits until then.
void TKorvoMapCtlControl::AboutBox() {
    TKorvoMapCtlControlAbout about;
    about.exec();
}

HRESULT TKorvoMapCtlControl::EnumConnectionPoints(IEnumConnectionPoints** enumerator) {
    return connectionPoints_.EnumConnectionPoints(enumerator);
}

// On success the caller owns the added reference and must release it. An unknown iid gives
// CONNECT_E_NOCONNECTION with a null point.
HRESULT TKorvoMapCtlControl::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = connectionPoints_.Find(iid);
    if (!*point) return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
}

// The assignment releases the previous site; a null site simply clears it.
HRESULT TKorvoMapCtlControl::SetClientSite(IOleClientSite* site) {
    site_ = ComPtr<IOleClientSite>(site);
    return S_OK;
}

// A control without a site answers S_OK with a null pointer.
HRESULT TKorvoMapCtlControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_.Get();
    if (*site) (*site)->AddRef();
    return S_OK;
}

// Detaches the window from the host's container, so that Qt does not delete it along with that
// container. The window itself survives: its properties can still be read, and DoVerb can show it
// again. Nothing is saved here, whatever option is passed.
HRESULT TKorvoMapCtlControl::Close(uint32_t) {
    if (form_) {
        form_->hide();
        form_->setParent(nullptr);
    }
    site_ = nullptr;
    return S_OK;
}

// Showing and in-place activation do the same thing. A site passed here replaces the stored one,
// while a null leaves it as it was.
HRESULT TKorvoMapCtlControl::DoVerb(int32_t verb, IOleClientSite* site, OLE_WINDOW parent) {
    if (verb != OLEIVERB_SHOW && verb != OLEIVERB_INPLACEACTIVATE) return E_NOTIMPL;
    if (!form_) return E_UNEXPECTED;
    if (site) site_ = ComPtr<IOleClientSite>(site);
    const ComPtr<IOleInPlaceSite> inPlace = QueryInterfaceAs<IOleInPlaceSite>(site_);
    // A parent handle given by the caller wins; the site is asked only when there is none. If
    // neither supplies one, the window is shown as a top-level window.
    if (parent == 0 && inPlace) inPlace->GetWindow(&parent);
    // QWidget::find knows only the widgets of this process, so a handle that belongs to something
    // else is refused below.
    QWidget* const container = parent ? QWidget::find(static_cast<WId>(parent)) : nullptr;
    if (parent && !container) return E_INVALIDARG;
    // setParent hides a widget even if it was visible, so show has to come after it.
    form_->setParent(container);
    form_->show();
    if (inPlace) inPlace->OnInPlaceActivate();
    return S_OK;
}

HRESULT TKorvoMapCtlControl::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

// Zero is accepted. A negative size and a missing window give the same E_INVALIDARG, before
// anything is resized.
HRESULT TKorvoMapCtlControl::SetExtent(int32_t width, int32_t height) {
    if (!form_ || width < 0 || height < 0) return E_INVALIDARG;
    form_->resize(width, height);
    return S_OK;
}

// Answers only while the window sits in a container, that is, between DoVerb with a parent and
// Close; at other times the handle is zero and the result E_FAIL.
HRESULT TKorvoMapCtlControl::GetWindow(OLE_WINDOW* window) {
    if (!window) return E_POINTER;
    *window = 0;
    if (!form_ || !form_->parentWidget()) return E_FAIL;
    *window = static_cast<OLE_WINDOW>(form_->winId());
    return S_OK;
}

// The window is hidden before the site is told, and it keeps its parent, so GetWindow still
// answers afterwards.
HRESULT TKorvoMapCtlControl::InPlaceDeactivate() {
    if (form_) form_->hide();
    if (const ComPtr<IOleInPlaceSite> inPlace = QueryInterfaceAs<IOleInPlaceSite>(site_))
        inPlace->OnInPlaceDeactivate();
    return S_OK;
}

HRESULT TKorvoMapCtlControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLASS_KorvoMapCtlControl;
    return S_OK;
}

// Nothing to do: the constructor has already left the control in its initial state.
HRESULT TKorvoMapCtlControl::InitNew() {
    return S_OK;
}

// Puts each value through Invoke, just as a script would, so the table's checks apply to loaded
// values too. The window's loading mark covers the whole run and is taken off on both ways out.
// Values put before a failure stay in place.
void TKorvoMapCtlControl::SetStored(const std::vector<std::pair<DISPID, Variant>>& values) {
    TKorvoMapControl& form = Control();
    form.SetLoading(true);
    try {
        for (const auto& [id, value] : values) {
            Variant argument = value;
            // Automation requires the value of a property put to be passed as an argument named
            // DISPID_PROPERTYPUT.
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS params{&argument, &named, 1, 1};
            EXCEPINFO excepInfo;
            uint32_t argErr = 0;
            const HRESULT hr = Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                      nullptr, &excepInfo, &argErr);
            if (Failed(hr)) DispatchInvokeError(hr, excepInfo);
        }
    } catch (...) {
        form.SetLoading(false);
        throw;
    }
    form.SetLoading(false);
}

namespace {

// The stored values converted to their types: S_OK; DISP_E_TYPEMISMATCH
// when one does not convert (Null converts to Null, which no member takes),
// DISP_E_OVERFLOW when an enumeration's byte is one its put refuses.
HRESULT ConvertStored(std::vector<std::pair<DISPID, Variant>>& values, const TMapCtlStoredReader& read) {
    for (const TMapCtlStoredProperty& property : MapCtlStoredProperties()) {
        Variant value;
        // A property the reader does not have is skipped, so it keeps its current value.
        if (!read(property, value)) continue;
        Variant converted;
        try {
            converted = value.ChangeType(property.Type);
        } catch (const std::exception&) {
            return DISP_E_TYPEMISMATCH;
        }
        if (converted.Type() != property.Type) return DISP_E_TYPEMISMATCH;
        if (property.EnumerationByte) {
            try {
                // Called for its check alone; the value goes on unchanged, and the property's put
                // reduces it to the byte.
                EnumerationByte(converted.AsInteger());
            } catch (const ERangeError&) {
                return DISP_E_OVERFLOW;
            }
        }
        values.emplace_back(property.DispId, std::move(converted));
    }
    return S_OK;
}

// "%", tab and line ends of a stored text, escaped.
std::string EscapeStored(std::string_view text) {
    // The escapes keep a text on one line and its tab unambiguous: "50%" is written as "50%25",
    // and a line feed as "%0A". The percent sign has to be escaped too, or a text that really
    // contains "%0A" would come back as a line feed.
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r')
            out += Format("%%%.2X", {static_cast<int32_t>(static_cast<uint8_t>(c))});
        else
            out += c;
    }
    return out;
}

// Reverses EscapeStored: "%41" gives 4 * 16 + 1 = 65, the letter A. A percent sign without two hex
// digits after it is kept as it stands, so "5%" and "%zz" come back unchanged.
std::string UnescapeStored(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexCharValue(text[i + 1]), low = HexCharValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Reads a stored property through the control's own member.
Variant GetStored(IDispatch& control, DISPID id) {
    DISPPARAMS params;
    Variant result;
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    const HRESULT hr = control.Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &params,
                                      &result, &excepInfo, &argErr);
    if (Failed(hr)) DispatchInvokeError(hr, excepInfo);
    return result;
}

} // namespace

// All values are converted before the first is put, so a value of the wrong type fails the load
// with the control unchanged. Both forms of Load come here and differ only in the reader they
// pass.
HRESULT TKorvoMapCtlControl::LoadStored(const TMapCtlStoredReader& read) {
    std::vector<std::pair<DISPID, Variant>> values;
    if (const HRESULT converted = ConvertStored(values, read); Failed(converted)) return converted;
    try {
        SetStored(values);
        return S_OK;
    } catch (const std::exception& error) {
        return SafeCallException(error);
    }
}

HRESULT TKorvoMapCtlControl::Load(IPropertyBag* bag) {
    if (!bag) return E_POINTER;
    return LoadStored([bag](const TMapCtlStoredProperty& property, Variant& value) {
        // A failing Read counts as a property that is absent, not as a failed load.
        return Succeeded(bag->Read(property.Name, &value));
    });
}

// The two flags are ignored: every stored property is written each time, also when it has its
// default value. The first failing Write ends the save.
HRESULT TKorvoMapCtlControl::Save(IPropertyBag* bag, bool, bool) {
    if (!bag) return E_POINTER;
    try {
        for (const TMapCtlStoredProperty& property : MapCtlStoredProperties())
            OleCheck(bag->Write(property.Name,
                                GetStored(static_cast<IKorvoMapCtlControl&>(*this), property.DispId)));
        return S_OK;
    } catch (const std::exception& error) {
        return SafeCallException(error);
    }
}

// The stream holds one line a property: its name, a tab and its text.
HRESULT TKorvoMapCtlControl::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::string text;
    char buffer[4096];
    // Reads to the end of the stream, so whatever follows the control's lines is consumed as well.
    for (;;) {
        uint32_t read = 0;
        if (Failed(stream->Read(buffer, sizeof buffer, &read))) return STG_E_INVALIDFUNCTION;
        if (read == 0) break;
        text.append(buffer, read);
    }
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The last line may lack its line end.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // Splits at the first tab, which is the separator, since tabs inside a value are escaped.
        // A line without a tab is ignored.
        if (const size_t tab = line.find('\t'); tab != std::string_view::npos)
            lines.emplace_back(std::string(line.substr(0, tab)), UnescapeStored(line.substr(tab + 1)));
        start = end + 1;
    }
    return LoadStored([&lines](const TMapCtlStoredProperty& property, Variant& value) {
        // Names that no property asks for are passed over, and when a name occurs twice the first
        // line wins. The value is still text here; ConvertStored turns it into the property's
        // type.
        for (const auto& [name, stored] : lines)
            if (name == property.Name) {
                value = Variant(stored);
                return true;
            }
        return false;
    });
}

// The text is built in full before anything is written, so a property that cannot be read leaves
// the stream untouched.
HRESULT TKorvoMapCtlControl::Save(IStream* stream, bool) {
    if (!stream) return E_POINTER;
    try {
        std::string text;
        for (const TMapCtlStoredProperty& property : MapCtlStoredProperties())
            text += std::string(property.Name) + '\t' +
                    EscapeStored(
                        GetStored(static_cast<IKorvoMapCtlControl&>(*this), property.DispId).AsString()) +
                    '\n';
        uint32_t written = 0;
        // A short write counts as a failure too, even when the stream itself reports success.
        if (Failed(stream->Write(text.data(), static_cast<uint32_t>(text.size()), &written)) ||
            written != text.size())
            return STG_E_MEDIUMFULL;
        return S_OK;
    } catch (const std::exception& error) {
        return SafeCallException(error);
    }
}

HRESULT TKorvoMapCtlControl::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLASS_MapCtlPropPage};
    return S_OK;
}

// The result is set to null first, so the caller does not see an old pointer if the lookup fails.
HRESULT TKorvoMapCtlControl::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return GetMapCtlTypeLib()->GetTypeInfoOfGuid(IID_IKorvoMapCtlControl, info);
}

// The default event interface is the one kind answered; a host uses its id to find the connection
// point to advise.
HRESULT TKorvoMapCtlControl::GetGUID(uint32_t kind, TGUID* guid) {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID_IKorvoMapCtlControlEvents;
    return S_OK;
}

HRESULT TKorvoMapCtlControl::GetSourceTypeInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return GetMapCtlTypeLib()->GetTypeInfoOfGuid(DIID_IKorvoMapCtlControlEvents, info);
}

// The factory is created on the first call and kept in a static, so callers get a reference to the
// same object and do not own it.
IClassFactory& MapCtlControlFactory() {
    static const ComPtr<TClassFactory> factory(new TClassFactory([] {
        // Has to come before the constructor, which creates a QWidget at once: Qt requires an
        // application object before the first widget.
        EnsureMapCtlGuiStartup();
        return ComPtr<IUnknown>(static_cast<IKorvoMapCtlControl*>(new TKorvoMapCtlControl()));
    }));
    return *factory;
}

// True only when no control and no property page object is alive and neither factory is locked. A
// new kind of object served by this library needs its count added here, or the code could be
// unloaded while such an object is still in use.
bool MapCtlCanUnloadNow() {
    return TKorvoMapCtlControl::ObjectCount() == 0 && TMapCtlPropPageObject::ObjectCount() == 0 &&
           static_cast<TClassFactory&>(MapCtlControlFactory()).LockCount() == 0 &&
           static_cast<TClassFactory&>(MapCtlPropPageFactory()).LockCount() == 0;
}

} // namespace korvo
