// The program's event source: its catalogue, the six sink dispatchers that
// hand events to script procedures, and the fire operations.
#include "scripting/KorvoEvents.h"

#include <span>
#include <vector>

#include "base/ErrorResolvers.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// ---- Catalogue (the script editor's list of handlers)

const TZeEventInfo kApplicationEventInfos[] = {
    {"Application_OpenDbComplete", "", "БД открыта", "База данных открыта"},
    {"Application_DbWillClose", "", "БД будет закрыта", "База данных будет закрыта"},
    {"Application_OpenProjectComplete", "", "Проект открыт", "Проект открыт"},
    {"Application_ProjectWillClose", "", "Проект будет закрыт", "Проект будет закрыт"},
    {"Application_LayerActivateComplete", "", "Активизирован слой",
     "Изменился активный слой или активная карта"},
    {"Application_SelectionChangeComplete", "", "После выделения объектов",
     "Изменился набор выделенных объектов"},
    {"Application_StateChangeComplete", "", "После изменения состояния", "Изменилось состояние системы"},
};

// The second field lists the parameters in the order in which TKorvoDbPaintSinkDisp builds its
// arguments. Changing one without the other would give script procedures shifted values.
const TZeEventInfo kDbPaintEventInfos[] = {
    {"DbPaint_WillPaint", "aSurface", "Перед отрисовкой",
     "Вызывается перед рисованием содержимого базы данных"},
    {"DbPaint_PaintComplete", "aSurface", "После отрисовки",
     "Вызывается после рисования содержимого базы данных"},
    {"DbPaint_ProjectWillPaint", "aSurface, aProjectID", "Перед отрисовкой проекта",
     "Вызывается перед рисованием проекта"},
    {"DbPaint_ProjectPaintComplete", "aSurface, aProjectID", "После отрисовки проекта",
     "Вызывается после рисования проекта"},
    {"DbPaint_MapWillPaint", "aSurface, aMapID, aVisible", "Перед отрисовкой карты",
     "Вызывается перед рисованием каждой карты"},
    {"DbPaint_MapPaintComplete", "aSurface, aMapID, aVisible", "После рисования карты",
     "Вызывается после рисования каждой карты"},
    {"DbPaint_LayerWillPaint", "aSurface, aLayerID, aVisible", "Перед рисованием слоя",
     "Вызывается перед рисованием каждого слоя"},
    {"DbPaint_LayerPaintComplete", "aSurface, aLayerID, aVisible", "После рисования слоя",
     "Вызывается после рисования каждого слоя"},
};

// The last entry has aSysObjectID where the others have aSysObject: once the object is deleted,
// only its identifier is left to pass. The aMy flag comes with the Complete events only.
const TZeEventInfo kSysObjectEventInfos[] = {
    {"DbSysObjects_WillCreate", "aSysObjectType, aSysObject", "Перед созданием",
     "Вызывается перед созданием системного объекта"},
    {"DbSysObjects_CreateComplete", "aSysObjectType, aSysObject, aMy", "После создания",
     "Вызывается после создания системного объекта"},
    {"DbSysObjects_WillUpdate", "aSysObjectType, aSysObject", "Перед обновлением",
     "Вызывается перед обновлением системного объекта"},
    {"DbSysObjects_UpdateComplete", "aSysObjectType, aSysObject, aMy", "После обновления",
     "Вызывается после обновлением системного объекта"},
    {"DbSysObjects_WillDelete", "aSysObjectType, aSysObject", "Перед удалением",
     "Вызывается перед удалением системного объекта"},
    {"DbSysObjects_DeleteComplete", "aSysObjectType, aSysObjectID, aMy", "После удаления",
     "Вызывается после удаления системного объекта"},
};

// There is no entry for the time before creation, so CreateComplete has index 0 here and not 1 as
// among the system objects. The sink table and the dispatcher's indexes count on that.
const TZeEventInfo kMapObjectEventInfos[] = {
    {"DbMapObjects_CreateComplete", "aMapObjectID, aMy", "После создания",
     "Вызывается после создания пространственного объекта"},
    {"DbMapObjects_WillUpdate", "aMapObjectID", "Перед обновлением",
     "Вызывается перед обновлением пространственного объекта"},
    {"DbMapObjects_UpdateComplete", "aMapObjectID, aMy", "После обновления",
     "Вызывается после обновлением пространственного объекта"},
    {"DbMapObjects_WillDelete", "aMapObjectID", "Перед удалением",
     "Вызывается перед удалением пространственного объекта"},
    {"DbMapObjects_DeleteComplete", "aMapObjectID, aMy", "После удаления",
     "Вызывается после удаления пространственного объекта"},
};

// The sink table further down refers to these entries by position, so an entry inserted in the
// middle means renumbering there.
const TZeEventInfo kMapWindowEventInfos[] = {
    {"MapWindow_WillPaint", "aSurface", "Перед отрисовкой", "Вызывается перед рисованием в окне карты"},
    {"MapWindow_PaintComplete", "aSurface", "После отрисовки", "Вызывается после рисования в окне карты"},
    {"MapWindow_ViewChangeComplete", "", "После позиционирования",
     "Вызывается после изменения местоположения или масштаба в окне карты"},
};

// This order differs from that of the interface: RepaintDragging is second here but last in
// kMapEditorsSinkEvents, which maps one order to the other.
const TZeEventInfo kMapEditorsEventInfos[] = {
    {"MapEditors_Paint", "aSurface", "Рисование", "Вызывается при перерисовке окна карты"},
    {"MapEditors_RepaintDragging", "aSurface", "Перерисовка инверсных элементов",
     "Перерисовка инверсных элементов"},
    {"MapEditors_MouseMove", "aShift, aX, aY", "Перемещение мыши",
     "Вызывается при перемещении указателя мыши над окном карты"},
    {"MapEditors_MouseDown", "aButton, aShift, aX, aY", "Нажатие мыши",
     "Вызывается при нажатии клавиши мыши над окном карты"},
    {"MapEditors_MouseUp", "aButton, aShift, aX, aY", "Отпускание мыши",
     "Вызывается при отпускании клавиши мыши над окном карты"},
    {"MapEditors_KeyDown", "aKey, aShift", "Нажатие клавиши", "Вызывается при нажатии клавиши на клавиатуре"},
    {"MapEditors_KeyUp", "aKey, aShift", "Отпускание клавиши",
     "Вызывается при отпускании клавиши на клавиатуре"},
    {"MapEditors_AddGlues", "aX, aY, aRadius, aGlues", "Подравнивание", "Добавление точек подравнивания"},
};

// ---- What becomes of a failing script procedure

enum class TKorvoHandlerFailure : uint8_t {
    Raise,               // the dispatcher fails: the fire raises, later subscribers are skipped
    ReportLayerActivate, // one error-manager entry; the event ends normally
    ReportPaintComplete, // the same with the "Исправить" action
    Ignore,              // swallowed
};

// One event of a sink interface: its catalogue entry and failure handling.
struct TKorvoSinkEvent {
    // Points into the static catalogue tables above, which live as long as the program, so nothing
    // has to own or free the entry.
    const TZeEventInfo* Info;
    // Belongs to the event and not to a procedure: every script procedure linked to the event is
    // treated the same way.
    TKorvoHandlerFailure Failure;
};

// The events of each interface in dispatch-id order.
const TKorvoSinkEvent kApplicationSinkEvents[] = {
    {&kApplicationEventInfos[0], TKorvoHandlerFailure::Raise},
    {&kApplicationEventInfos[1], TKorvoHandlerFailure::Raise},
    {&kApplicationEventInfos[2], TKorvoHandlerFailure::Raise},
    {&kApplicationEventInfos[3], TKorvoHandlerFailure::Raise},
    {&kApplicationEventInfos[4], TKorvoHandlerFailure::ReportLayerActivate},
    {&kApplicationEventInfos[5], TKorvoHandlerFailure::Ignore},
    {&kApplicationEventInfos[6], TKorvoHandlerFailure::Ignore},
};
// A failing script procedure never turns into a failed result here, so the code that paints is not
// interrupted by it. The remaining links of that event are still skipped, because delivery stops
// at the first failure whatever the handling.
const TKorvoSinkEvent kDbPaintSinkEvents[] = {
    {&kDbPaintEventInfos[0], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[1], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[2], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[3], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[4], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[5], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[6], TKorvoHandlerFailure::Ignore},
    {&kDbPaintEventInfos[7], TKorvoHandlerFailure::Ignore},
};
// All six raise, the Complete events included: the error of a script procedure comes out of the
// Fire call as an exception and reaches the code that announced the change.
const TKorvoSinkEvent kSysObjectSinkEvents[] = {
    {&kSysObjectEventInfos[0], TKorvoHandlerFailure::Raise},
    {&kSysObjectEventInfos[1], TKorvoHandlerFailure::Raise},
    {&kSysObjectEventInfos[2], TKorvoHandlerFailure::Raise},
    {&kSysObjectEventInfos[3], TKorvoHandlerFailure::Raise},
    {&kSysObjectEventInfos[4], TKorvoHandlerFailure::Raise},
    {&kSysObjectEventInfos[5], TKorvoHandlerFailure::Raise},
};
// Position is the index the dispatcher passes to Deliver: 0, 2 and 4 are the Complete events, 1
// and 3 the Will events. Reordering rows would call the wrong procedures.
const TKorvoSinkEvent kMapObjectSinkEvents[] = {
    {&kMapObjectEventInfos[0], TKorvoHandlerFailure::Raise},
    {&kMapObjectEventInfos[1], TKorvoHandlerFailure::Raise},
    {&kMapObjectEventInfos[2], TKorvoHandlerFailure::Raise},
    {&kMapObjectEventInfos[3], TKorvoHandlerFailure::Raise},
    {&kMapObjectEventInfos[4], TKorvoHandlerFailure::Raise},
};
// PaintComplete is the one event here whose failure leaves a trace for the user; the failures of
// the other two are dropped.
const TKorvoSinkEvent kMapWindowSinkEvents[] = {
    {&kMapWindowEventInfos[0], TKorvoHandlerFailure::Ignore},
    {&kMapWindowEventInfos[1], TKorvoHandlerFailure::ReportPaintComplete},
    {&kMapWindowEventInfos[2], TKorvoHandlerFailure::Ignore},
};
// Paint, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, AddGlues, RepaintDragging.
const TKorvoSinkEvent kMapEditorsSinkEvents[] = {
    {&kMapEditorsEventInfos[0], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[2], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[3], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[4], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[5], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[6], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[7], TKorvoHandlerFailure::Ignore},
    {&kMapEditorsEventInfos[1], TKorvoHandlerFailure::Ignore},
};

// DeliverArgs deals with Raise before it calls this, and Ignore matches neither branch, so for an
// ignored failure nothing is recorded.
void ReportHandlerFailure(TKorvoHandlerFailure failure, const std::string& message) {
    if (failure == TKorvoHandlerFailure::ReportLayerActivate) {
        ErrorManager().AddResolver(
            new TErrorResolver(kKorvoNoticesCategory, message, kLayerActivateFailedText));
    } else if (failure == TKorvoHandlerFailure::ReportPaintComplete) {
        ErrorManager().AddResolver(new TErrorResolver(kEventHandlersCategory, message,
                                                      kPaintCompleteFailedText,
                                                      {MakeResolveAction(kFixHandlerAction, std::string())}));
    }
}

template <const IID& iid> const TAutoIntfRefObjectInfo& KorvoSinkInfo() {
    // Each interface id makes its own instance of the template and so its own static. All
    // dispatchers of one interface share that object, and the returned reference stays valid after
    // the call.
    static TAutoIntfRefObjectInfo info;
    return EnsureApplicationDispatchInfo(info, iid);
}

// ---- Sink dispatchers

// The share of the six dispatchers: one link list per event, in the
// interface's order, and the delivery of an event to its links.
class TKorvoSinkDisp : public TZeSinkDisp {
protected:
    // The span does not copy the table, so events must outlive the dispatcher; the static tables
    // above do.
    TKorvoSinkDisp(const TAutoIntfRefObjectInfo& info, const IID& iid,
                   std::span<const TKorvoSinkEvent> events)
        : TZeSinkDisp(info.TypeInfo, iid), events_(events) {
        // Adds one link list per row in table order, so list i belongs to events_[i]. Deliver
        // depends on this when it uses one index for both.
        for (const TKorvoSinkEvent& event : events_)
            AddEventLinks(event.Info->HandlerName);
    }
    ~TKorvoSinkDisp() override = default;

    // Nothing when the event has no links; else makeArgs() (the arguments in
    // declared order) goes to each link in turn up to the first failure.
    template <class MakeArgs> HRESULT Deliver(size_t index, MakeArgs makeArgs) {
        TZeEventLinks& links = Event(index);
        // Tested before makeArgs runs, so an event that no script handles builds no Variants. This
        // counts for mouse moves and painting, which fire often.
        if (links.Count() == 0) return S_OK;
        const std::vector<Variant> args = makeArgs();
        return DeliverArgs(links, events_[index].Failure, args);
    }
    HRESULT Deliver(size_t index) {
        return Deliver(index, [] { return std::vector<Variant>(); });
    }

private:
    static HRESULT DeliverArgs(TZeEventLinks& links, TKorvoHandlerFailure failure,
                               std::span<const Variant> args) {
        EXCEPINFO fault;
        // Stops at the first failing link and describes it in fault; the links after it are not
        // called for this event.
        const HRESULT hr = links.InvokeUntilFailure(args, fault);
        if (Succeeded(hr)) return S_OK;
        if (failure == TKorvoHandlerFailure::Raise) {
            // The error info is set before the failing code goes back, following the COM
            // convention that a caller looks for the description after seeing a failed result.
            SetEventFaultErrorInfo(hr, fault);
            return hr;
        }
        // From here on the failure is hidden from the caller: S_OK lets FireEach go on to the next
        // subscriber.
        ReportHandlerFailure(failure, EventFaultMessage(hr, fault));
        return S_OK;
    }

    // Runs parallel to the base's link lists, with the same index for the same event.
    std::span<const TKorvoSinkEvent> events_;
};

// A dispatcher of interface Intf: answers it besides the base's interfaces.
template <class Intf> class TKorvoSinkDispOf : public TKorvoSinkDisp, public Intf {
public:
    // The type information and the interface id both come from Intf, so a dispatcher cannot
    // describe one interface and answer for another.
    explicit TKorvoSinkDispOf(std::span<const TKorvoSinkEvent> events)
        : TKorvoSinkDisp(KorvoSinkInfo<InterfaceId<Intf>::value>(), InterfaceId<Intf>::value, events) {}

    // Both bases bring the IDispatch methods; this sends calls arriving through either of them to
    // the one implementation in TZeSinkDisp.
    KORVO_FORWARD_IDISPATCH(TZeSinkDisp)

protected:
    ~TKorvoSinkDispOf() override = default;
    // FireEach queries a subscriber for exactly this interface, so Intf has to be answered here.
    // The base is asked only when Intf did not match, and cannot overwrite an answer already
    // given.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<Intf>(this, iid, object) || TZeSinkDisp::GetInterface(iid, object);
    }
};

Variant KorvoEventBoolArg(TKorvoBool value) {
    // Compared with KorvoFalse and not with KorvoTrue, so every value other than KorvoFalse
    // reaches the script as true.
    return Variant(value != KorvoFalse);
}

// The numbers are positions in kApplicationSinkEvents and thereby also choose the failure
// handling: a failing procedure makes OpenDbComplete (0) return an error, while
// LayerActivateComplete (4) records an entry and StateChangeComplete (6) does neither.
class TKorvoApplicationSinkDisp final : public TKorvoSinkDispOf<IKorvoApplicationSink> {
public:
    TKorvoApplicationSinkDisp() : TKorvoSinkDispOf(kApplicationSinkEvents) {}

    HRESULT OpenDbComplete() override { return Deliver(0); }
    HRESULT DbWillClose() override { return Deliver(1); }
    HRESULT OpenProjectComplete() override { return Deliver(2); }
    HRESULT ProjectWillClose() override { return Deliver(3); }
    HRESULT LayerActivateComplete() override { return Deliver(4); }
    HRESULT SelectionChangeComplete() override { return Deliver(5); }
    HRESULT StateChangeComplete() override { return Deliver(6); }
};

// The eight events need only three argument lists, each with its own helper: the surface alone,
// the surface with an identifier, and both with the visibility flag. The index passed along picks
// the event, the helper only its arguments.
class TKorvoDbPaintSinkDisp final : public TKorvoSinkDispOf<IKorvoDbPaintSink> {
public:
    TKorvoDbPaintSinkDisp() : TKorvoSinkDispOf(kDbPaintSinkEvents) {}

    HRESULT WillPaint(IDispatch* aSurface) override { return Surface(0, aSurface); }
    HRESULT PaintComplete(IDispatch* aSurface) override { return Surface(1, aSurface); }
    HRESULT ProjectWillPaint(IDispatch* aSurface, const std::string& aProjectID) override {
        return Named(2, aSurface, aProjectID);
    }
    HRESULT ProjectPaintComplete(IDispatch* aSurface, const std::string& aProjectID) override {
        return Named(3, aSurface, aProjectID);
    }
    HRESULT MapWillPaint(IDispatch* aSurface, const std::string& aMapID, TKorvoBool aVisible) override {
        return Shown(4, aSurface, aMapID, aVisible);
    }
    HRESULT MapPaintComplete(IDispatch* aSurface, const std::string& aMapID, TKorvoBool aVisible) override {
        return Shown(5, aSurface, aMapID, aVisible);
    }
    HRESULT LayerWillPaint(IDispatch* aSurface, const std::string& aLayerID, TKorvoBool aVisible) override {
        return Shown(6, aSurface, aLayerID, aVisible);
    }
    HRESULT LayerPaintComplete(IDispatch* aSurface, const std::string& aLayerID,
                               TKorvoBool aVisible) override {
        return Shown(7, aSurface, aLayerID, aVisible);
    }

private:
    HRESULT Surface(size_t index, IDispatch* surface) {
        // Capturing by reference is enough, because Deliver calls the lambda before it returns or
        // not at all.
        return Deliver(index, [&] { return std::vector<Variant>{Variant(surface)}; });
    }
    HRESULT Named(size_t index, IDispatch* surface, const std::string& id) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(surface), Variant(id)}; });
    }
    HRESULT Shown(size_t index, IDispatch* surface, const std::string& id, TKorvoBool visible) {
        return Deliver(index, [&] {
            return std::vector<Variant>{Variant(surface), Variant(id), KorvoEventBoolArg(visible)};
        });
    }
};

// Will events go through Before and Complete events through After, which adds the flag. A new
// method needs a row in kSysObjectSinkEvents at the index it passes.
class TKorvoDbSysObjectsSinkDisp final : public TKorvoSinkDispOf<IKorvoDbSysObjectsSink> {
public:
    TKorvoDbSysObjectsSinkDisp() : TKorvoSinkDispOf(kSysObjectSinkEvents) {}

    HRESULT WillCreate(int32_t aSysObjectType, IDispatch* aSysObject) override {
        return Before(0, aSysObjectType, aSysObject);
    }
    HRESULT CreateComplete(int32_t aSysObjectType, IDispatch* aSysObject, TKorvoBool aMy) override {
        // Wrapped here because After takes either an object or, for a deletion, an identifier.
        // This Variant is therefore built even when the event has no links.
        return After(1, aSysObjectType, Variant(aSysObject), aMy);
    }
    HRESULT WillUpdate(int32_t aSysObjectType, IDispatch* aSysObject) override {
        return Before(2, aSysObjectType, aSysObject);
    }
    HRESULT UpdateComplete(int32_t aSysObjectType, IDispatch* aSysObject, TKorvoBool aMy) override {
        return After(3, aSysObjectType, Variant(aSysObject), aMy);
    }
    HRESULT WillDelete(int32_t aSysObjectType, IDispatch* aSysObject) override {
        return Before(4, aSysObjectType, aSysObject);
    }
    // Takes a string where its neighbours take an object, so scripts find text in the second
    // argument of this event.
    HRESULT DeleteComplete(int32_t aSysObjectType, const std::string& aSysObjectID, TKorvoBool aMy) override {
        return After(5, aSysObjectType, Variant(aSysObjectID), aMy);
    }

private:
    HRESULT Before(size_t index, int32_t type, IDispatch* object) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(type), Variant(object)}; });
    }
    // object: the stored object's automation object, or its identifier once deleted.
    HRESULT After(size_t index, int32_t type, const Variant& object, TKorvoBool my) {
        return Deliver(index, [&] {
            return std::vector<Variant>{Variant(type), object, KorvoEventBoolArg(my)};
        });
    }
};

// Passes identifiers only, so a script that needs the map object itself has to look it up. Before
// serves indexes 1 and 3, After serves 0, 2 and 4.
class TKorvoDbMapObjectsSinkDisp final : public TKorvoSinkDispOf<IKorvoDbMapObjectsSink> {
public:
    TKorvoDbMapObjectsSinkDisp() : TKorvoSinkDispOf(kMapObjectSinkEvents) {}

    HRESULT CreateComplete(const std::string& aMapObjectID, TKorvoBool aMy) override {
        return After(0, aMapObjectID, aMy);
    }
    HRESULT WillUpdate(const std::string& aMapObjectID) override { return Before(1, aMapObjectID); }
    HRESULT UpdateComplete(const std::string& aMapObjectID, TKorvoBool aMy) override {
        return After(2, aMapObjectID, aMy);
    }
    HRESULT WillDelete(const std::string& aMapObjectID) override { return Before(3, aMapObjectID); }
    HRESULT DeleteComplete(const std::string& aMapObjectID, TKorvoBool aMy) override {
        return After(4, aMapObjectID, aMy);
    }

private:
    HRESULT Before(size_t index, const std::string& id) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(id)}; });
    }
    HRESULT After(size_t index, const std::string& id, TKorvoBool my) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(id), KorvoEventBoolArg(my)}; });
    }
};

class TKorvoMapWindowSinkDisp final : public TKorvoSinkDispOf<IKorvoMapWindowSink> {
public:
    TKorvoMapWindowSinkDisp() : TKorvoSinkDispOf(kMapWindowSinkEvents) {}

    HRESULT WillPaint(IDispatch* aSurface) override {
        return Deliver(0, [&] { return std::vector<Variant>{Variant(aSurface)}; });
    }
    // A failing script ends as an error-manager entry, and the result is still S_OK.
    HRESULT PaintComplete(IDispatch* aSurface) override {
        return Deliver(1, [&] { return std::vector<Variant>{Variant(aSurface)}; });
    }
    HRESULT ViewChangeComplete() override { return Deliver(2); }
};

// The indexes follow kMapEditorsSinkEvents and not the catalogue: MouseMove is 1 here but third in
// the catalogue, and RepaintDragging is 7 here but second there.
class TKorvoMapEditorsSinkDisp final : public TKorvoSinkDispOf<IKorvoMapEditorsSink> {
public:
    TKorvoMapEditorsSinkDisp() : TKorvoSinkDispOf(kMapEditorsSinkEvents) {}

    HRESULT Paint(IDispatch* aSurface) override { return Surface(0, aSurface); }
    HRESULT MouseMove(int32_t aShift, int32_t aX, int32_t aY) override {
        return Deliver(1, [&] { return std::vector<Variant>{Variant(aShift), Variant(aX), Variant(aY)}; });
    }
    HRESULT MouseDown(int32_t aButton, int32_t aShift, int32_t aX, int32_t aY) override {
        return Mouse(2, aButton, aShift, aX, aY);
    }
    HRESULT MouseUp(int32_t aButton, int32_t aShift, int32_t aX, int32_t aY) override {
        return Mouse(3, aButton, aShift, aX, aY);
    }
    HRESULT KeyDown(int32_t aKey, int32_t aShift) override { return Key(4, aKey, aShift); }
    HRESULT KeyUp(int32_t aKey, int32_t aShift) override { return Key(5, aKey, aShift); }
    HRESULT AddGlues(double aX, double aY, double aRadius, IKorvoGlues* aGlues) override {
        // The cast selects the IDispatch side of the glue collection, so that the Variant carries
        // an object whose methods a script can call.
        return Deliver(6, [&] {
            return std::vector<Variant>{Variant(aX), Variant(aY), Variant(aRadius),
                                        Variant(static_cast<IDispatch*>(aGlues))};
        });
    }
    // The parameter hides the helper of the same name, so the call needs this-> to reach the
    // method.
    HRESULT RepaintDragging(IDispatch* Surface) override { return this->Surface(7, Surface); }

private:
    HRESULT Surface(size_t index, IDispatch* surface) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(surface)}; });
    }
    // Button, shift set and coordinates go out in the order of the catalogue's aButton, aShift,
    // aX, aY. MouseMove has no button and builds its own list.
    HRESULT Mouse(size_t index, int32_t button, int32_t shift, int32_t x, int32_t y) {
        return Deliver(index, [&] {
            return std::vector<Variant>{Variant(button), Variant(shift), Variant(x), Variant(y)};
        });
    }
    HRESULT Key(size_t index, int32_t key, int32_t shift) {
        return Deliver(index, [&] { return std::vector<Variant>{Variant(key), Variant(shift)}; });
    }
};

// The flag, shift set and key code as the sinks receive them.
TKorvoBool KorvoEventBool(bool value) noexcept {
    // Outgoing half of a pair: subscribers get the interface's own Boolean type, and
    // KorvoEventBoolArg turns it into a Boolean Variant for scripts.
    return value ? KorvoTrue : KorvoFalse;
}
int32_t KorvoEventShift(int32_t shift) noexcept {
    // Keeps the low seven bits and drops whatever the caller has set above them: 0x85 becomes
    // 0x05.
    return shift & 0x7F;
}
int32_t KorvoEventKey(int32_t key) noexcept {
    // Keeps the low 16 bits, so the result lies between 0 and 65535: 0x10041 becomes 0x41, and -1
    // becomes 65535.
    return key & 0xFFFF;
}

} // namespace

// ---- TKorvoEventSource

TKorvoEventSource::TKorvoEventSource(IUnknown* controller, TContextCards* cards)
    : TZeEventSource(controller, cards) {
    // The groups are built from the same tables that name the link lists, so the procedure names
    // offered in the editor are the ones that get called. The array holds a reference to each list
    // while it is added.
    const ComPtr<TZeEventInfoList> groups[] = {
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Korvo", kApplicationEventInfos)),
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Рисование БД", kDbPaintEventInfos)),
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Системные объекты", kSysObjectEventInfos)),
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Пространственные объекты", kMapObjectEventInfos)),
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Окно карты", kMapWindowEventInfos)),
        ComPtr<TZeEventInfoList>(new TZeEventInfoList("Редакторы карты", kMapEditorsEventInfos)),
    };
    for (const ComPtr<TZeEventInfoList>& group : groups) {
        TZeEventInfoList* const child[] = {group.Get()};
        Catalogue().AddChildren(child);
    }
    // One connection point per sink interface. FireEach looks points up by the same ids and does
    // nothing for an id that is missing here, so a new interface has to be added to this list as
    // well as to the sinks below.
    for (const IID& iid : {IID_IKorvoApplicationSink, IID_IKorvoDbPaintSink, IID_IKorvoDbSysObjectsSink,
                           IID_IKorvoDbMapObjectsSink, IID_IKorvoMapWindowSink, IID_IKorvoMapEditorsSink})
        Points().CreateConnectionPoint(iid);
    AddSink(new TKorvoApplicationSinkDisp());
    AddSink(new TKorvoDbPaintSinkDisp());
    AddSink(new TKorvoDbSysObjectsSinkDisp());
    AddSink(new TKorvoDbMapObjectsSinkDisp());
    AddSink(new TKorvoMapWindowSinkDisp());
    AddSink(new TKorvoMapEditorsSinkDisp());
    // Comes last, because it needs both the points and the sinks. From then on the script
    // dispatchers are reached through the points, just like subscribers from outside.
    ConnectSinks();
}

bool TKorvoEventSource::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoEventSource>(this, iid, object) ||
           TZeEventSource::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoEventSource::GetObjectIntf(TStoredObject* object) const {
    // Without a callback the system object events still fire; their subscribers then get a null
    // object.
    if (!onGetObjectIntf_) return {};
    return onGetObjectIntf_(userData_, object);
}

// Calls the subscribers of Intf in slot order and stops at the first failure by throwing. With
// three subscribers of which the second fails, the first two are called, the third is not, and the
// Fire method ends with the exception.
template <class Intf, class Call> void TKorvoEventSource::FireEach(Call&& call) {
    const TConnectionPoint* const point = Points().Find(InterfaceId<Intf>::value);
    // Without a point there can be no subscriber, so this is not an error.
    if (!point) return;
    // Entries are read afresh at each step: a subscriber may advise or
    // unadvise while it is called. Emptied entries are skipped.
    for (size_t i = 0; i < point->Slots().size(); ++i) {
        IUnknown* const entry = point->Slots()[i].Get();
        if (!entry) continue;
        void* out = nullptr;
        // Whoever connects to this point has to answer its interface; an entry that does not ends
        // the whole fire with an exception instead of being skipped.
        if (Failed(entry->QueryInterface(InterfaceId<Intf>::value, &out)) || !out)
            throw EIntfCastError("Interface not supported");
        // Attach takes over the reference that QueryInterface added, without adding another. It
        // keeps the subscriber alive through the call even if it unadvises itself meanwhile.
        const ComPtr<Intf> sink = ComPtr<Intf>::Attach(static_cast<Intf*>(out));
        // Turns a failed result into an exception. From the script dispatchers one arrives only
        // for events whose handling is Raise; a subscriber from outside can cause it for any
        // event.
        OleCheck(call(*sink));
    }
}

// -- application

void TKorvoEventSource::FireAppOpenDbComplete() {
    // The interface has to be named, since it selects the connection point and cannot be deduced
    // from the lambda. The lambda must return the sink's result, or FireEach could not see a
    // failure.
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.OpenDbComplete(); });
}
void TKorvoEventSource::FireAppDbWillClose() {
    // A failing script procedure comes back as an exception from this call, so the code that fires
    // it must be ready for one.
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.DbWillClose(); });
}
void TKorvoEventSource::FireAppOpenProjectComplete() {
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.OpenProjectComplete(); });
}
void TKorvoEventSource::FireAppProjectWillClose() {
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.ProjectWillClose(); });
}
void TKorvoEventSource::FireAppLayerActivateComplete() {
    // Ends normally when a script procedure fails, because the dispatcher records the error and
    // reports success. A subscriber from outside that returns a failure still makes it throw.
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.LayerActivateComplete(); });
}
void TKorvoEventSource::FireAppSelectionChangeComplete() {
    // The failure of a script procedure is swallowed here without any entry.
    FireEach<IKorvoApplicationSink>(
        [](IKorvoApplicationSink& sink) { return sink.SelectionChangeComplete(); });
}
void TKorvoEventSource::FireAppStateChangeComplete() {
    FireEach<IKorvoApplicationSink>([](IKorvoApplicationSink& sink) { return sink.StateChangeComplete(); });
}

// -- database paint

void TKorvoEventSource::FireDbWillPaint(IDispatch* surface) {
    // Every subscriber gets the same surface pointer in turn; the caller has to keep it valid
    // until this returns.
    FireEach<IKorvoDbPaintSink>([&](IKorvoDbPaintSink& sink) { return sink.WillPaint(surface); });
}
void TKorvoEventSource::FireDbPaintComplete(IDispatch* surface) {
    FireEach<IKorvoDbPaintSink>([&](IKorvoDbPaintSink& sink) { return sink.PaintComplete(surface); });
}
void TKorvoEventSource::FireDbProjectWillPaint(IDispatch* surface, const std::string& projectID) {
    FireEach<IKorvoDbPaintSink>(
        [&](IKorvoDbPaintSink& sink) { return sink.ProjectWillPaint(surface, projectID); });
}
void TKorvoEventSource::FireDbProjectPaintComplete(IDispatch* surface, const std::string& projectID) {
    FireEach<IKorvoDbPaintSink>(
        [&](IKorvoDbPaintSink& sink) { return sink.ProjectPaintComplete(surface, projectID); });
}
void TKorvoEventSource::FireDbMapWillPaint(IDispatch* surface, const std::string& mapID, bool visible) {
    // The flag changes form twice on its way to a script: true becomes KorvoTrue for the
    // subscriber, and the script dispatcher makes it a Boolean Variant again.
    FireEach<IKorvoDbPaintSink>(
        [&](IKorvoDbPaintSink& sink) { return sink.MapWillPaint(surface, mapID, KorvoEventBool(visible)); });
}
void TKorvoEventSource::FireDbMapPaintComplete(IDispatch* surface, const std::string& mapID, bool visible) {
    FireEach<IKorvoDbPaintSink>([&](IKorvoDbPaintSink& sink) {
        return sink.MapPaintComplete(surface, mapID, KorvoEventBool(visible));
    });
}
void TKorvoEventSource::FireDbLayerWillPaint(IDispatch* surface, const std::string& layerID, bool visible) {
    FireEach<IKorvoDbPaintSink>([&](IKorvoDbPaintSink& sink) {
        return sink.LayerWillPaint(surface, layerID, KorvoEventBool(visible));
    });
}
void TKorvoEventSource::FireDbLayerPaintComplete(IDispatch* surface, const std::string& layerID,
                                                 bool visible) {
    FireEach<IKorvoDbPaintSink>([&](IKorvoDbPaintSink& sink) {
        return sink.LayerPaintComplete(surface, layerID, KorvoEventBool(visible));
    });
}

// -- stored objects: the object as its automation object, once deleted its identifier

void TKorvoEventSource::FireSysObjectWillCreate(TKorvoSysObjectType type, TStoredObject* object) {
    // Fetched once before the loop, so all subscribers see the same automation object, and intf
    // holds it until the last of them has returned. It is fetched even when nobody is subscribed.
    const ComPtr<IDispatch> intf = GetObjectIntf(object);
    FireEach<IKorvoDbSysObjectsSink>(
        [&](IKorvoDbSysObjectsSink& sink) { return sink.WillCreate(type, intf.Get()); });
}
void TKorvoEventSource::FireSysObjectCreateComplete(TKorvoSysObjectType type, TStoredObject* object,
                                                    bool local) {
    const ComPtr<IDispatch> intf = GetObjectIntf(object);
    FireEach<IKorvoDbSysObjectsSink>([&](IKorvoDbSysObjectsSink& sink) {
        // The local flag is what scripts receive as aMy.
        return sink.CreateComplete(type, intf.Get(), KorvoEventBool(local));
    });
}
void TKorvoEventSource::FireSysObjectWillUpdate(TKorvoSysObjectType type, TStoredObject* object) {
    const ComPtr<IDispatch> intf = GetObjectIntf(object);
    FireEach<IKorvoDbSysObjectsSink>(
        [&](IKorvoDbSysObjectsSink& sink) { return sink.WillUpdate(type, intf.Get()); });
}
void TKorvoEventSource::FireSysObjectUpdateComplete(TKorvoSysObjectType type, TStoredObject* object,
                                                    bool local) {
    const ComPtr<IDispatch> intf = GetObjectIntf(object);
    FireEach<IKorvoDbSysObjectsSink>([&](IKorvoDbSysObjectsSink& sink) {
        return sink.UpdateComplete(type, intf.Get(), KorvoEventBool(local));
    });
}
void TKorvoEventSource::FireSysObjectWillDelete(TKorvoSysObjectType type, TStoredObject* object) {
    // The object must still exist at this point; this is the last event of a deletion that can
    // hand it out.
    const ComPtr<IDispatch> intf = GetObjectIntf(object);
    FireEach<IKorvoDbSysObjectsSink>(
        [&](IKorvoDbSysObjectsSink& sink) { return sink.WillDelete(type, intf.Get()); });
}
void TKorvoEventSource::FireSysObjectDeleteComplete(TKorvoSysObjectType type, const std::string& id,
                                                    bool local) {
    // Makes no GetObjectIntf call, since after the deletion there is no object to wrap; the caller
    // has to have kept the identifier.
    FireEach<IKorvoDbSysObjectsSink>(
        [&](IKorvoDbSysObjectsSink& sink) { return sink.DeleteComplete(type, id, KorvoEventBool(local)); });
}

// -- map objects

void TKorvoEventSource::FireMapObjectCreateComplete(const std::string& id, bool local) {
    // Map object events carry the identifier alone, so the object callback plays no part and
    // subscribers get the same text in all five events.
    FireEach<IKorvoDbMapObjectsSink>(
        [&](IKorvoDbMapObjectsSink& sink) { return sink.CreateComplete(id, KorvoEventBool(local)); });
}
void TKorvoEventSource::FireMapObjectWillUpdate(const std::string& id) {
    // When a script procedure fails, this throws, and subscribers in later slots do not hear of
    // the update.
    FireEach<IKorvoDbMapObjectsSink>([&](IKorvoDbMapObjectsSink& sink) { return sink.WillUpdate(id); });
}
void TKorvoEventSource::FireMapObjectUpdateComplete(const std::string& id, bool local) {
    FireEach<IKorvoDbMapObjectsSink>(
        [&](IKorvoDbMapObjectsSink& sink) { return sink.UpdateComplete(id, KorvoEventBool(local)); });
}
void TKorvoEventSource::FireMapObjectWillDelete(const std::string& id) {
    FireEach<IKorvoDbMapObjectsSink>([&](IKorvoDbMapObjectsSink& sink) { return sink.WillDelete(id); });
}
void TKorvoEventSource::FireMapObjectDeleteComplete(const std::string& id, bool local) {
    FireEach<IKorvoDbMapObjectsSink>(
        [&](IKorvoDbMapObjectsSink& sink) { return sink.DeleteComplete(id, KorvoEventBool(local)); });
}

// -- map window

void TKorvoEventSource::FireMapWindowWillPaint(IDispatch* surface) {
    FireEach<IKorvoMapWindowSink>([&](IKorvoMapWindowSink& sink) { return sink.WillPaint(surface); });
}
void TKorvoEventSource::FireMapWindowPaintComplete(IDispatch* surface) {
    // A script error in this event becomes an entry in the error manager, so it does not break off
    // the drawing code that fired it.
    FireEach<IKorvoMapWindowSink>([&](IKorvoMapWindowSink& sink) { return sink.PaintComplete(surface); });
}
void TKorvoEventSource::FireMapWindowViewChangeComplete() {
    FireEach<IKorvoMapWindowSink>([](IKorvoMapWindowSink& sink) { return sink.ViewChangeComplete(); });
}

// -- map editors

void TKorvoEventSource::FireMapEditorsPaint(IDispatch* surface) {
    FireEach<IKorvoMapEditorsSink>([&](IKorvoMapEditorsSink& sink) { return sink.Paint(surface); });
}
void TKorvoEventSource::FireMapEditorsRepaintDragging(IDispatch* surface) {
    FireEach<IKorvoMapEditorsSink>([&](IKorvoMapEditorsSink& sink) { return sink.RepaintDragging(surface); });
}
void TKorvoEventSource::FireMapEditorsMouseMove(int32_t shift, int32_t x, int32_t y) {
    // Only the shift set is masked; the coordinates go through as given, negative ones included.
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.MouseMove(KorvoEventShift(shift), x, y); });
}
void TKorvoEventSource::FireMapEditorsMouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) {
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.MouseDown(button, KorvoEventShift(shift), x, y); });
}
void TKorvoEventSource::FireMapEditorsMouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) {
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.MouseUp(button, KorvoEventShift(shift), x, y); });
}
void TKorvoEventSource::FireMapEditorsKeyDown(int32_t key, int32_t shift) {
    // Both values are passed by value, so a subscriber can neither change the key nor hold it back
    // from the caller.
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.KeyDown(KorvoEventKey(key), KorvoEventShift(shift)); });
}
void TKorvoEventSource::FireMapEditorsKeyUp(int32_t key, int32_t shift) {
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.KeyUp(KorvoEventKey(key), KorvoEventShift(shift)); });
}
void TKorvoEventSource::FireMapEditorsAddGlues(IKorvoGlues* glues, double x, double y, double radius) {
    // The order changes here: glues is the first parameter of this method but the last of the
    // sink's, as in the catalogue's aX, aY, aRadius, aGlues. All subscribers are handed the same
    // collection.
    FireEach<IKorvoMapEditorsSink>(
        [&](IKorvoMapEditorsSink& sink) { return sink.AddGlues(x, y, radius, glues); });
}

} // namespace korvo
