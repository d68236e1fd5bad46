// The event catalogue, the links of script handlers, internal sinks and
// event sources.
#include "scripting/ZeEvents.h"

#include <algorithm>

namespace korvo {

// ---- TZeEventInfoList

TZeEventInfoList::TZeEventInfoList(std::string name) : name_(std::move(name)) {}

TZeEventInfoList::TZeEventInfoList(std::string name, std::span<const TZeEventInfo> entries)
    : name_(std::move(name)) {
    AddEntries(entries);
}

void TZeEventInfoList::AddEntries(std::span<const TZeEventInfo> entries) {
    entries_.insert(entries_.end(), entries.begin(), entries.end());
}

void TZeEventInfoList::AddChildren(std::span<TZeEventInfoList* const> lists) {
    // Null lists are skipped here because FindEntry calls each child without a check.
    for (TZeEventInfoList* const list : lists)
        if (list) children_.Add(list);
}

// Searches depth first, so an entry in a child hides an own entry with the same handler name.
// entry is written only on a hit.
bool TZeEventInfoList::FindEntry(const std::string& handlerName, TZeEventInfo& entry) const {
    for (int i = 0; i < children_.Count(); ++i)
        if (GetChild(i)->FindEntry(handlerName, entry)) return true;
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const TZeEventInfo& e) { return e.HandlerName == handlerName; });
    if (found == entries_.end()) return false;
    entry = *found;
    return true;
}

TZeEventInfoList* TZeEventInfoList::GetChild(int index) const {
    // The cast holds because only AddChildren puts objects into children_.
    return static_cast<TZeEventInfoList*>(children_.Get(index));
}

void TZeEventInfoList::ReleaseLinks() {
    children_.Clear();
    TRefObject::ReleaseLinks();
}

// ---- Handler failures

std::string EventFaultMessage(HRESULT hr, const EXCEPINFO& fault) {
    return fault.bstrDescription.empty() ? OleErrorMessage(hr) : fault.bstrDescription;
}

// Builds a COM error object from the fault and makes it the thread's current one. If the object
// cannot be created, the thread's error information is left as it was.
void SetEventFaultErrorInfo(HRESULT hr, const EXCEPINFO& fault) {
    ComPtr<ICreateErrorInfo> create;
    if (Failed(CreateErrorInfo(create.Put()))) return;
    create->SetSource(fault.bstrSource);
    create->SetDescription(EventFaultMessage(hr, fault));
    create->SetHelpFile(fault.bstrHelpFile);
    create->SetHelpContext(fault.dwHelpContext);
    SetErrorInfo(0, QueryInterfaceAs<IErrorInfo>(create).Get());
}

// ---- TZeEventLink

HRESULT TZeEventLink::Call(std::span<const Variant> args, EXCEPINFO* fault) const {
    // A link whose ReleaseLinks has run counts as a handler that succeeded, and fault is left
    // untouched.
    if (!dispatch_) return S_OK;
    // The arguments go last first; each call gets its own copies.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    Variant result;
    EXCEPINFO excepInfo;
    const HRESULT hr = dispatch_->Invoke(dispId_, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                         &result, &excepInfo, nullptr);
    // Overwritten on success as well, so the content of fault means something only when the
    // returned code is a failure.
    if (fault) *fault = std::move(excepInfo);
    return hr;
}

// ---- TZeEventLinks

void TZeEventLinks::AddLink(int32_t key, IDispatch* dispatch) {
    if (!dispatch) return;
    DISPID dispId = DISPID_UNKNOWN;
    // This lookup decides whether the script handles the event: a script without a procedure of
    // that name is skipped silently.
    if (Failed(dispatch->GetIDsOfNames(GUID_NULL, &name_, 1, LOCALE_SYSTEM_DEFAULT, &dispId))) return;
    // Without this check, connecting a script twice under one card would run its handler twice per
    // event. The same dispatch under another key still gets a link of its own, so each card can be
    // dropped separately.
    for (int i = 0; i < Count(); ++i) {
        const TZeEventLink* const link = Link(i);
        if (link->Key() == key && link->Dispatch() == dispatch && link->DispId() == dispId) return;
    }
    Add(new TZeEventLink(key, ComPtr<IDispatch>(dispatch), dispId));
}

void TZeEventLinks::RemoveLinks(int32_t key) {
    // Runs backwards because a deletion shifts the later links down: with keys 5, 5, 7 a forward
    // loop would delete the first and step over the second.
    for (int i = Count() - 1; i >= 0; --i)
        if (Link(i)->Key() == key) Delete(i);
}

std::vector<ComPtr<TZeEventLink>> TZeEventLinks::HeldLinks() const {
    // A handler may stop a script and so remove links: a call walks over the
    // links present when it starts, each held for its call.
    std::vector<ComPtr<TZeEventLink>> links;
    links.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) links.emplace_back(Link(i));
    return links;
}

HRESULT TZeEventLinks::InvokeArgs(std::span<const Variant> args) {
    const std::vector<ComPtr<TZeEventLink>> links = HeldLinks();
    HRESULT first = S_OK;
    EXCEPINFO firstFault;
    for (const ComPtr<TZeEventLink>& link : links) {
        EXCEPINFO fault;
        const HRESULT hr = link->Call(args, &fault);
        // Only the first failure is kept: results S_OK, E_FAIL, E_INVALIDARG return E_FAIL with
        // the second handler's fault.
        if (Failed(hr) && Succeeded(first)) {
            first = hr;
            firstFault = std::move(fault);
        }
    }
    // Set after the loop, so that handlers still to run cannot replace the error information.
    if (Failed(first)) SetEventFaultErrorInfo(first, firstFault);
    return first;
}

// Unlike InvokeArgs, it leaves the thread's error information alone and hands the failure to the
// caller through fault.
HRESULT TZeEventLinks::InvokeUntilFailure(std::span<const Variant> args, EXCEPINFO& fault) {
    for (const ComPtr<TZeEventLink>& link : HeldLinks())
        if (const HRESULT hr = link->Call(args, &fault); Failed(hr)) return hr;
    return S_OK;
}

// ---- TZeSinkDisp

TZeSinkDisp::TZeSinkDisp(ComPtr<ITypeInfo> typeInfo, const IID& iid)
    : TAutoIntfRefObject(TAutoIntfRefObjectInfo{std::move(typeInfo), iid}) {}

TZeEventLinks& TZeSinkDisp::AddEventLinks(std::string handlerName) {
    // Each list is allocated on its own, so the returned reference stays valid when events_ grows.
    events_.push_back(std::make_unique<TZeEventLinks>(std::move(handlerName)));
    return *events_.back();
}

void TZeSinkDisp::AddLinks(int32_t key, IDispatch* dispatch) {
    // The script is offered to every event; each list keeps it only if it has a procedure of that
    // list's name.
    for (const auto& links : events_) links->AddLink(key, dispatch);
}

void TZeSinkDisp::RemoveLinks(int32_t key) {
    for (const auto& links : events_) links->RemoveLinks(key);
}

void TZeSinkDisp::ReleaseLinks() {
    for (const auto& links : events_) links->Clear();
    TAutoIntfRefObject::ReleaseLinks();
}

// ---- TZeEventSource

TZeEventSource::TZeEventSource(IUnknown* controller, TContextCards* cards)
    : points_(controller),
      cardClient_([this](int32_t cardNumber) { RemoveLinksOfCard(cardNumber); }),
      catalogue_(new TZeEventInfoList(std::string())) {
    // Called in the body because it registers cardClient_, which must be constructed by then.
    SetContextCards(cards);
}

TZeEventSource::~TZeEventSource() {
    // Comes first, so that no card release calls back into a source being torn down.
    cardClient_.DetachAll();
    for (const ComPtr<TZeSinkDisp>& sink : sinks_) {
        if (sink->Cookie() == 0) continue;
        // The points are still alive here, since members are destroyed only after this body. Sinks
        // that were never advised were skipped above.
        if (TConnectionPoint* const point = points_.Find(sink->EventIid())) point->Unadvise(sink->Cookie());
        sink->SetCookie(0);
    }
    // The links go now: a script holding the owner must not keep it alive.
    for (const ComPtr<TZeSinkDisp>& sink : sinks_) sink->ReleaseLinks();
}

HRESULT TZeEventSource::EnumConnectionPoints(IEnumConnectionPoints** enumerator) {
    return points_.EnumConnectionPoints(enumerator);
}

HRESULT TZeEventSource::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    return points_.FindConnectionPoint(iid, point);
}

bool TZeEventSource::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IConnectionPointContainer, IZeEventSourceInternal>(this, iid, object) ||
           TInterfacedObject::GetInterface(iid, object);
}

// Detaches before following the new list, so card numbers of the old one no longer remove links.
// Handlers already connected stay; a null list just ends the following.
void TZeEventSource::SetContextCards(TContextCards* cards) {
    cardClient_.DetachAll();
    cards_ = ComPtr<TContextCards>(cards);
    if (cards_) cards_->CardListeners().AddClient(&cardClient_);
}

void TZeEventSource::AddSink(TZeSinkDisp* sink) {
    sinks_.emplace_back(sink);
}

void TZeEventSource::ConnectSinks() {
    for (const ComPtr<TZeSinkDisp>& sink : sinks_) {
        // A sink already advised is skipped, so a repeated call does not advise it twice and picks
        // up only sinks added since.
        if (sink->Cookie() != 0) continue;
        TConnectionPoint* const point = points_.Find(sink->EventIid());
        // A sink whose interface has no point keeps cookie 0, which the destructor takes as not
        // advised.
        if (!point) continue;
        uint32_t cookie = 0;
        OleCheck(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie));
        sink->SetCookie(cookie);
    }
}

void TZeEventSource::ConnectScript(int32_t key, IDispatch* dispatch) {
    // Only sinks already in the list get links, so sinks must be added before scripts are
    // connected. key must be the script's context card number, or the card's release will not find
    // the links.
    for (const ComPtr<TZeSinkDisp>& sink : sinks_) sink->AddLinks(key, dispatch);
}

// Runs from cardClient_ with the number of the released card; a key without links changes nothing.
void TZeEventSource::RemoveLinksOfCard(int32_t key) {
    for (const ComPtr<TZeSinkDisp>& sink : sinks_) sink->RemoveLinks(key);
}

} // namespace korvo
