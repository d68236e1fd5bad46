// The six sinks of the map control's window on the frame's event source:
// each hands its events, arguments unchanged, to the window's raising
// operations; a failure there goes back to the source as a failing result
// carrying the message.
#include <utility>

#include "automation/KorvoApplicationImpl.h"
#include "mapcontrol/KorvoMapComps.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "scripting/KorvoEvents.h"

namespace korvo {

namespace {

// A sink of Intf over the "Korvo" library's type information.
template <class Intf, const IID& SinkIid> class TMapControlSink : public TAutoIntfRefObject, public Intf {
public:
    // The sink keeps a plain pointer to the window and takes no reference to it, so the window has
    // to outlive the connection. DisconnectSinks ends that connection by unadvising and then
    // dropping the sink.
    explicit TMapControlSink(TKorvoMapControl& form)
        : TAutoIntfRefObject(ApplicationDispatchInfo<SinkIid>()), form_(&form) {}

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

protected:
    // Protected, so that code holding a TMapControlSink cannot delete it directly; a sink lives as
    // long as there are references to it.
    ~TMapControlSink() override = default;
    // Intf is tried first, and the base is asked only for an interface that Intf did not answer.
    bool GetInterface(const IID& id, void** object) override {
        return AnswerInterfaces<Intf>(this, id, object) || TAutoIntfRefObject::GetInterface(id, object);
    }
    // Each event of the six sinks passes through here. The callable runs on the window before
    // Raise returns, which is why the lambdas may capture the event's arguments by reference; one
    // stored for later would be left with dangling references. S_OK means that the raising
    // operation returned normally. A std::exception becomes the HRESULT made by SafeCallException,
    // so no such exception crosses the COM boundary into the source.
    template <class F> HRESULT Raise(F&& raise) {
        try {
            std::forward<F>(raise)(*form_);
            return S_OK;
        } catch (const std::exception& error) {
            return SafeCallException(error);
        }
    }

private:
    TKorvoMapControl* form_;
};

// These events carry no arguments, so the lambdas capture nothing and just name the window's
// operation to run.
class TApplicationSink final : public TMapControlSink<IKorvoApplicationSink, IID_IKorvoApplicationSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT OpenDbComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoOpenDbComplete(); });
    }
    HRESULT DbWillClose() override {
        return Raise([](TKorvoMapControl& f) { f.DoDbWillClose(); });
    }
    HRESULT OpenProjectComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoOpenProjectComplete(); });
    }
    HRESULT ProjectWillClose() override {
        return Raise([](TKorvoMapControl& f) { f.DoProjectWillClose(); });
    }
    HRESULT LayerActivateComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoLayerActivateComplete(); });
    }
    HRESULT SelectionChangeComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoSelectionChangeComplete(); });
    }
    HRESULT StateChangeComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoStateChangeComplete(); });
    }
};

// The IDispatch pointer s is passed on as received, with no reference taken here, so a handler
// that keeps it past the call must add its own.
class TDbPaintSink final : public TMapControlSink<IKorvoDbPaintSink, IID_IKorvoDbPaintSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT WillPaint(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintWillPaint(s); });
    }
    HRESULT PaintComplete(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintPaintComplete(s); });
    }
    HRESULT ProjectWillPaint(IDispatch* s, const std::string& id) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintProjectWillPaint(s, id); });
    }
    HRESULT ProjectPaintComplete(IDispatch* s, const std::string& id) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintProjectPaintComplete(s, id); });
    }
    HRESULT MapWillPaint(IDispatch* s, const std::string& id, TKorvoBool v) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintMapWillPaint(s, id, v); });
    }
    HRESULT MapPaintComplete(IDispatch* s, const std::string& id, TKorvoBool v) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintMapPaintComplete(s, id, v); });
    }
    HRESULT LayerWillPaint(IDispatch* s, const std::string& id, TKorvoBool v) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintLayerWillPaint(s, id, v); });
    }
    HRESULT LayerPaintComplete(IDispatch* s, const std::string& id, TKorvoBool v) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbPaintLayerPaintComplete(s, id, v); });
    }
};

// DeleteComplete carries a string id where the other events carry an IDispatch, so whatever a
// handler needs from the object itself has to be read in WillDelete.
class TDbSysObjectsSink final : public TMapControlSink<IKorvoDbSysObjectsSink, IID_IKorvoDbSysObjectsSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT WillCreate(int32_t t, IDispatch* o) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsWillCreate(t, o); });
    }
    HRESULT CreateComplete(int32_t t, IDispatch* o, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsCreateComplete(t, o, my); });
    }
    HRESULT WillUpdate(int32_t t, IDispatch* o) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsWillUpdate(t, o); });
    }
    HRESULT UpdateComplete(int32_t t, IDispatch* o, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsUpdateComplete(t, o, my); });
    }
    HRESULT WillDelete(int32_t t, IDispatch* o) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsWillDelete(t, o); });
    }
    HRESULT DeleteComplete(int32_t t, const std::string& id, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbSysObjectsDeleteComplete(t, id, my); });
    }
};

// These events carry an id and no object pointer, and unlike TDbSysObjectsSink there is no event
// ahead of a creation: a handler first hears of a new object in CreateComplete.
class TDbMapObjectsSink final : public TMapControlSink<IKorvoDbMapObjectsSink, IID_IKorvoDbMapObjectsSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT CreateComplete(const std::string& id, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbMapObjectsCreateComplete(id, my); });
    }
    HRESULT WillUpdate(const std::string& id) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbMapObjectsWillUpdate(id); });
    }
    HRESULT UpdateComplete(const std::string& id, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbMapObjectsUpdateComplete(id, my); });
    }
    HRESULT WillDelete(const std::string& id) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbMapObjectsWillDelete(id); });
    }
    HRESULT DeleteComplete(const std::string& id, TKorvoBool my) override {
        return Raise([&](TKorvoMapControl& f) { f.DoDbMapObjectsDeleteComplete(id, my); });
    }
};

// WillPaint and PaintComplete have the same names and signatures as in TDbPaintSink but lead to
// the window's DoMapWindow operations. The compiler would not notice if the two were mixed up.
class TMapWindowSink final : public TMapControlSink<IKorvoMapWindowSink, IID_IKorvoMapWindowSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT WillPaint(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapWindowWillPaint(s); });
    }
    HRESULT PaintComplete(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapWindowPaintComplete(s); });
    }
    HRESULT ViewChangeComplete() override {
        return Raise([](TKorvoMapControl& f) { f.DoMapWindowViewChangeComplete(); });
    }
};

// Integers of one type stand side by side here, so the compiler cannot catch a changed order:
// MouseDown and MouseUp begin with button and then shift, while MouseMove begins with shift.
class TMapEditorsSink final : public TMapControlSink<IKorvoMapEditorsSink, IID_IKorvoMapEditorsSink> {
public:
    using TMapControlSink::TMapControlSink;
    HRESULT Paint(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsPaint(s); });
    }
    HRESULT MouseMove(int32_t shift, int32_t x, int32_t y) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsMouseMove(shift, x, y); });
    }
    HRESULT MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsMouseDown(button, shift, x, y); });
    }
    HRESULT MouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsMouseUp(button, shift, x, y); });
    }
    HRESULT KeyDown(int32_t key, int32_t shift) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsKeyDown(key, shift); });
    }
    HRESULT KeyUp(int32_t key, int32_t shift) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsKeyUp(key, shift); });
    }
    // The glues pointer is handed over as received, so what a handler does through it is done to
    // the source's own object.
    HRESULT AddGlues(double x, double y, double radius, IKorvoGlues* glues) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsAddGlues(x, y, radius, glues); });
    }
    HRESULT RepaintDragging(IDispatch* s) override {
        return Raise([&](TKorvoMapControl& f) { f.DoMapEditorsRepaintDragging(s); });
    }
};

// A new sink of Sink as the IUnknown its point is advised with.
template <class Sink> ComPtr<IDispatch> MakeSink(TKorvoMapControl& form) {
    // The cast selects the base through which the sink's IDispatch is taken; the returned ComPtr
    // holds the sink from then on.
    return ComPtr<IDispatch>(static_cast<TAutoIntfRefObject*>(new Sink(form)));
}

// Iid is a reference, so the constant it is bound to has to outlive the table. Make is a plain
// function pointer that every MakeSink instance fits, which lets one loop create sinks of
// different classes.
struct TSinkKind {
    const IID& Iid;
    ComPtr<IDispatch> (*Make)(TKorvoMapControl& form);
};

// In the order of the source's points.
const TSinkKind kSinkKinds[TKorvoMapControl::SinkCount] = {
    {IID_IKorvoApplicationSink, &MakeSink<TApplicationSink>},
    {IID_IKorvoDbPaintSink, &MakeSink<TDbPaintSink>},
    {IID_IKorvoDbSysObjectsSink, &MakeSink<TDbSysObjectsSink>},
    {IID_IKorvoDbMapObjectsSink, &MakeSink<TDbMapObjectsSink>},
    {IID_IKorvoMapWindowSink, &MakeSink<TMapWindowSink>},
    {IID_IKorvoMapEditorsSink, &MakeSink<TMapEditorsSink>},
};

} // namespace

// Entry i of kSinkKinds, sinks_ and sinkCookies_ belongs to the same kind of sink, here and in
// DisconnectSinks. The frame must already have its application, as it is used without a test. If
// OleCheck throws at the third kind, the first two stay advised with their cookies stored, and
// DisconnectSinks can undo them.
void TKorvoMapControl::ConnectSinks() {
    TKorvoEventSource* const source = frame_->Application()->EventSource();
    for (int i = 0; i < SinkCount; ++i) {
        sinks_[i] = kSinkKinds[i].Make(*this);
        ComPtr<IConnectionPoint> point;
        OleCheck(source->FindConnectionPoint(kSinkKinds[i].Iid, point.Put()));
        // Advise writes the cookie that identifies this connection; Unadvise needs the same number
        // to end it.
        OleCheck(point->Advise(sinks_[i].Get(), &sinkCookies_[i]));
    }
}

// Also works once the application is gone: source is then null and nothing is unadvised, but the
// cookies and sinks are still cleared. A second call finds the cookies at zero and unadvises
// nothing.
void TKorvoMapControl::DisconnectSinks() {
    TKorvoApplication* const application = frame_->Application();
    TKorvoEventSource* const source = application ? application->EventSource() : nullptr;
    for (int i = 0; i < SinkCount; ++i) {
        ComPtr<IConnectionPoint> point;
        // A zero cookie stands for no connection. A point that cannot be found is passed over
        // without an error, so that the loop still reaches the remaining kinds.
        if (source && sinkCookies_[i] != 0 &&
            Succeeded(source->FindConnectionPoint(kSinkKinds[i].Iid, point.Put())))
            point->Unadvise(sinkCookies_[i]);
        // Cleared whether or not Unadvise ran, so that an old cookie is not used against a later
        // connection.
        sinkCookies_[i] = 0;
        // Released after Unadvise, so that the window's own reference keeps the sink alive while
        // the point lets go of it.
        sinks_[i].Reset();
    }
}

} // namespace korvo
