// Event sources of the automation objects and the sinks that forward their
// events to scripts.
//
// An automation object announces events through connection points, one per
// event interface. Outside clients advise sinks of their own; scripts handle
// an event by declaring a procedure named after it ("Application_OpenDb").
// For them a source keeps internal sinks (TZeSinkDisp), each advised on the
// point of its interface: a sink holds one TZeEventLinks per event, the
// procedures of the connected scripts that handle it (TZeEventLink), and a
// concrete sink's event method passes its arguments to them.
//
// A script is connected under the number of its context card; when the card
// is released the card list tells the source, which drops that card's links
// (and with them the script's IDispatch).
//
// TZeEventInfoList is the catalogue of a source's events shown to script
// authors: one child list per event interface below an unnamed root.
//
// Main thread only; events are raised synchronously.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "platform/ConnectionPoints.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

// ---- Catalogue ---------------------------------------------------------------------

struct TZeEventInfo {
    std::string HandlerName; // "DbPaint_WillPaint"
    std::string Params;      // "aSurface, aProjectID"; empty without parameters
    std::string Caption;     // shown in the events window
    std::string Description; // one line: the comment of a generated handler
};

class TZeEventInfoList : public TRefObject {
public:
    explicit TZeEventInfoList(std::string name);
    TZeEventInfoList(std::string name, std::span<const TZeEventInfo> entries);

    const std::string& Name() const noexcept { return name_; }
    const std::vector<TZeEventInfo>& Entries() const noexcept { return entries_; }

    // Appends copies of entries.
    void AddEntries(std::span<const TZeEventInfo> entries);
    // Appends every non-nil list (taking a reference on each).
    void AddChildren(std::span<TZeEventInfoList* const> lists);
    // The children first (each searched whole, in order), then the own
    // entries; handler names compared exactly, letter case included.
    bool FindEntry(const std::string& handlerName, TZeEventInfo& entry) const;
    TZeEventInfoList* GetChild(int index) const;
    int ChildCount() const { return children_.Count(); }

    void ReleaseLinks() override;

protected:
    ~TZeEventInfoList() override = default;

private:
    std::string name_;
    std::vector<TZeEventInfo> entries_;
    TRefObjectList children_{false}; // counted references
};

// ---- Links -------------------------------------------------------------------------

// One script's handler of one event.
class TZeEventLink : public TRefObject {
public:
    TZeEventLink(int32_t key, ComPtr<IDispatch> dispatch, DISPID dispId)
        : key_(key), dispatch_(std::move(dispatch)), dispId_(dispId) {}

    int32_t Key() const noexcept { return key_; }
    IDispatch* Dispatch() const noexcept { return dispatch_.Get(); }
    DISPID DispId() const noexcept { return dispId_; }

    // Calls the handler as a method with args (in their natural order);
    // fault, when given, receives what the handler reported of a failure.
    HRESULT Call(std::span<const Variant> args, EXCEPINFO* fault = nullptr) const;

    void ReleaseLinks() override { dispatch_.Reset(); }

protected:
    ~TZeEventLink() override = default;

private:
    int32_t key_;
    ComPtr<IDispatch> dispatch_;
    DISPID dispId_;
};

// The handlers of one event, in the order they were connected. Owns its links.
class TZeEventLinks : public TRefObjectList {
public:
    explicit TZeEventLinks(std::string name) : TRefObjectList(true), name_(std::move(name)) {}

    // The event's handler name.
    const std::string& Name() const noexcept { return name_; }
    TZeEventLink* Link(int index) const { return static_cast<TZeEventLink*>(Get(index)); }

    // A link when dispatch has a member of the list's name and no link with
    // the same key, dispatch and identifier is there yet; nothing otherwise.
    void AddLink(int32_t key, IDispatch* dispatch);
    // Removes every link of key.
    void RemoveLinks(int32_t key);
    // Calls every handler in order, without arguments / with args. Every
    // handler runs; the result is the first failure, whose description
    // becomes the thread's error information, else S_OK.
    HRESULT Invoke() { return InvokeArgs({}); }
    HRESULT InvokeArgs(std::span<const Variant> args);
    // Calls the handlers in order up to the first that fails: its code, with
    // what it reported in fault; S_OK when every handler ran.
    HRESULT InvokeUntilFailure(std::span<const Variant> args, EXCEPINFO& fault);

private:
    std::vector<ComPtr<TZeEventLink>> HeldLinks() const;

    std::string name_;
};

// The thread's error information for a handler's failure hr: its
// description, or the text of the code when it gave none.
void SetEventFaultErrorInfo(HRESULT hr, const EXCEPINFO& fault);
// The message of a handler's failure: its description, else the code's text.
std::string EventFaultMessage(HRESULT hr, const EXCEPINFO& fault);

// ---- Internal sinks ------------------------------------------------------------------

// An internal sink of one event interface. A concrete sink derives from it
// and from the interface, answers the interface in GetInterface, and
// implements each event method with Fire on that event's links.
class TZeSinkDisp : public TAutoIntfRefObject {
public:
    // typeInfo describes the event interface iid.
    TZeSinkDisp(ComPtr<ITypeInfo> typeInfo, const IID& iid);

    // The interface this sink is advised for.
    const IID& EventIid() const noexcept { return Iid(); }
    // The advise cookie; 0 while not advised.
    uint32_t Cookie() const noexcept { return cookie_; }
    void SetCookie(uint32_t cookie) noexcept { cookie_ = cookie; }

    // Makes, appends and returns the links of one event.
    TZeEventLinks& AddEventLinks(std::string handlerName);
    // AddLink on each event's links.
    void AddLinks(int32_t key, IDispatch* dispatch);
    // RemoveLinks on each event's links.
    void RemoveLinks(int32_t key);

    size_t EventCount() const noexcept { return events_.size(); }
    TZeEventLinks& Event(size_t index) const { return *events_.at(index); }

    void ReleaseLinks() override;

protected:
    ~TZeSinkDisp() override = default;

    // What an event method does: nothing when links is empty, else the
    // arguments (built only then) go to every handler.
    template <class MakeArgs> HRESULT Fire(TZeEventLinks& links, MakeArgs makeArgs) {
        if (links.Count() == 0) return S_OK;
        const std::vector<Variant> args = makeArgs();
        return links.InvokeArgs(args);
    }

private:
    std::vector<std::unique_ptr<TZeEventLinks>> events_;
    uint32_t cookie_ = 0;
};

// ---- Sources -----------------------------------------------------------------------

class TZeEventSource;

// {A0B8F1A3-5C42-4D7E-9B61-2F0C7E4D8A15}
constexpr IID IID_IZeEventSourceInternal{
    0xA0B8F1A3, 0x5C42, 0x4D7E, {0x9B, 0x61, 0x2F, 0x0C, 0x7E, 0x4D, 0x8A, 0x15}};
// Answered by the program's own sources: the source object behind an interface.
struct IZeEventSourceInternal : IUnknown {
    virtual TZeEventSource* GetEventSource() = 0;

protected:
    ~IZeEventSourceInternal() = default;
};
KORVO_INTERFACE_ID(IZeEventSourceInternal, IID_IZeEventSourceInternal);

// The events of one automation object. The owner answers
// IConnectionPointContainer with this object's; a concrete source makes one
// point per event interface (Points().CreateConnectionPoint), its internal
// sinks (AddSink) and the catalogue's children, then calls ConnectSinks once.
class TZeEventSource : public TInterfacedObject,
                       public IConnectionPointContainer,
                       public IZeEventSourceInternal {
public:
    // controller: the owning automation object (not counted: it owns the
    // source). cards: its context-card list, followed while set (may be nil).
    TZeEventSource(IUnknown* controller, TContextCards* cards);
    TZeEventSource(const TZeEventSource&) = delete;
    TZeEventSource& operator=(const TZeEventSource&) = delete;

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    TZeEventSource* GetEventSource() override { return this; }

    TConnectionPoints& Points() noexcept { return points_; }
    TZeEventInfoList& Catalogue() const noexcept { return *catalogue_; }
    TContextCards* ContextCards() const noexcept { return cards_.Get(); }
    const std::vector<ComPtr<TZeSinkDisp>>& Sinks() const noexcept { return sinks_; }

    // Listens to cards instead of the list followed so far.
    void SetContextCards(TContextCards* cards);
    // Keeps sink (counted) in the list of internal sinks.
    void AddSink(TZeSinkDisp* sink);
    // Advises every internal sink on the point of its interface.
    void ConnectSinks();
    // Every procedure of the script named after an event becomes its handler.
    void ConnectScript(int32_t key, IDispatch* dispatch);
    // Drops the handlers of key in every event of every internal sink.
    void RemoveLinksOfCard(int32_t key);

    // Raises an event: call(sink) for every sink advised on the point of
    // Intf, in cookie order, as they are when the event starts.
    template <class Intf, class Call> void Raise(Call&& call) {
        const TConnectionPoint* const point = points_.Find(InterfaceId<Intf>::value);
        if (!point) return;
        for (const ComPtr<IUnknown>& sink : point->Sinks()) call(*static_cast<Intf*>(sink.Get()));
    }

protected:
    // Unadvises the internal sinks before the points go.
    ~TZeEventSource() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TConnectionPoints points_;
    ComPtr<TContextCards> cards_;
    TContextCardsNotifyClient cardClient_;
    ComPtr<TZeEventInfoList> catalogue_;
    // Also held by the points they are advised on; counted here too, so that
    // an outside Unadvise of a guessed cookie cannot free one under the list.
    std::vector<ComPtr<TZeSinkDisp>> sinks_;
};

} // namespace korvo
