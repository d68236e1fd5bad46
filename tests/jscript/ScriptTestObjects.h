// A small script site and automation objects for the script engine tests,
// harness and benchmark: a list object with type information (Count, Item,
// Add, Value, Target, Fail, Child, Pump, _NewEnum), objects without type
// information (InX, InY, OutX, OutY; a host's Quit, Echo, Self) and a site
// that records states and errors. Every object counts its live instances.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/activescript/ActiveScript.h"

namespace korvo::test {

// Inline, so all translation units that include this header share one counter; atomic, so counting
// holds up across threads. A test compares it with 0 once its objects should be gone.
inline std::atomic<int> LiveScriptObjects{0};

// Counts itself among the live objects.
class TCountedObject : public TInterfacedObject {
public:
    TCountedObject() { ++LiveScriptObjects; }

protected:
    // Protected, so code outside the hierarchy cannot delete an object through a TCountedObject
    // pointer; lifetime is left to the reference count.
    ~TCountedObject() override { --LiveScriptObjects; }
};

// Walks its own copy of the items, taken when it is created. A script that adds to the list during
// For Each therefore neither disturbs the loop nor meets the new items.
class TListEnum final : public TCountedObject, public IEnumVARIANT {
public:
    explicit TListEnum(std::vector<Variant> items) : items_(std::move(items)) {}
    KORVO_FORWARD_IUNKNOWN(TCountedObject)
    HRESULT Next(uint32_t celt, Variant* elements, uint32_t* fetched) override {
        // Copies up to celt items and moves on by as many. With three items, Next(2) gives two and
        // S_OK; another Next(2) gives one, sets fetched to 1 and returns S_FALSE. fetched may be
        // null.
        uint32_t n = 0;
        for (; n < celt && at_ < items_.size(); ++n) elements[n] = items_[at_++];
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t celt) override {
        // The position may pass the end; Next then finds at_ < size false and returns nothing.
        // With three items, Skip(3) from the start is still S_OK, while Skip(4) is S_FALSE.
        at_ += celt;
        return at_ <= items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** enumerator) override {
        *enumerator = ComPtr<IEnumVARIANT>(new TListEnum(items_)).Detach();
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IEnumVARIANT) {
            *object = static_cast<IEnumVARIANT*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }

private:
    std::vector<Variant> items_;
    size_t at_ = 0;
};

// Ties three places together: the type library describes the interface under this id, the
// dispatcher finds it there by the id, and GetInterface answers to it.
constexpr IID IID_ITestList{0x3A61C0D2, 0x51E8, 0x4C7B, {0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76}};

// The list object: its members are described by a type library.
class TTestList final : public TCountedObject, public IDispatch {
public:
    // All lists draw on one shared type library, while each has a dispatcher of its own.
    TTestList() : dispatcher_(TTypeInfoDispatcher::FromTypeLib(Library().Get(), IID_ITestList)) {}
    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatcher_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
        return dispatcher_.GetTypeInfo(index, info);
    }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        return dispatcher_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        // Passes this along because the member thunks belong to the shared library and get the
        // list they work on with each call.
        return dispatcher_.Invoke(this, id, flags, params, result, excepInfo, argErr);
    }

    // Public so that a test can fill, inspect and clear it without going through a script.
    std::vector<Variant> Items;
    double Value = 0;
    // A counted reference: a list that is its own Target, directly or through others, stays alive
    // until the reference is cleared.
    ComPtr<IDispatch> Target;
    // Holds "put" or "putref" after an assignment to Value or Target, so a test can tell which
    // kind of property call the engine made.
    std::string LastPut;
    // Lets a test run its own code in the middle of a script call; Pump does nothing while it is
    // empty.
    std::function<void()> OnPump;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // ITestList has no C++ interface of its own, so both ids get the same IDispatch pointer.
        if (iid == IID_IDispatch || iid == IID_ITestList) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }

private:
    static const ComPtr<ITypeLib>& Library() {
        using K = TMemberKind;
        // Built on the first call and kept for the rest of the program; initialization of a local
        // static is thread-safe.
        static const ComPtr<ITypeLib> lib = [] {
            auto desc = std::make_shared<TInterfaceDesc>();
            desc->Name = "ITestList";
            desc->Iid = IID_ITestList;
            // Each row gives name, DISPID, kind, parameters, result type and the thunk that does
            // the work. A property that can be read and written takes two rows with the same name
            // and DISPID, which differ in kind.
            desc->Members = {
                {"Count", 1, K::PropertyGet, {}, varInteger, MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     c.Result = static_cast<int32_t>(l.Items.size());
                 })},
                {"Item", DISPID_VALUE, K::PropertyGet, {{"Index", varInteger}}, varVariant,
                 MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     // The index counts from 0. at() throws std::out_of_range past the end, and
                     // for a negative index too, since -1 becomes a huge size_t.
                     c.Result = l.Items.at(static_cast<size_t>(c.Arg(0).AsInteger()));
                 })},
                {"Add", 2, K::Method, {{"Value", varVariant}, {"Step", varVariant, true}}, varVariant,
                 MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     // The optional Step switches the method over: Add(2, 3) returns 5 and leaves
                     // the list alone, while Add(2) appends 2 and returns the new count. The
                     // result thus shows whether the engine passed the second argument or marked
                     // it as missing.
                     if (!c.IsMissing(1)) {
                         c.Result = c.Arg(0).AsInteger() + c.Arg(1).AsInteger();
                         return;
                     }
                     l.Items.push_back(c.Arg(0));
                     c.Result = static_cast<int32_t>(l.Items.size());
                 })},
                {"Value", 3, K::PropertyGet, {}, varDouble, MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     c.Result = l.Value;
                 })},
                {"Value", 3, K::PropertyPut, {{"NewValue", varDouble}}, varEmpty,
                 MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     l.Value = c.Arg(0).AsDouble();
                     l.LastPut = "put";
                 })},
                {"Target", 4, K::PropertyGet, {}, varDispatch, MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     c.Result = Variant(l.Target);
                 })},
                {"Target", 4, K::PropertyPutRef, {{"NewTarget", varDispatch}}, varEmpty,
                 MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     l.Target = c.Arg(0).AsDispatch();
                     l.LastPut = "putref";
                 })},
                {"Fail", 5, K::Method, {}, varEmpty, MakeThunk<TTestList>([](TTestList&, TDispatchCall&) {
                     // The code does not fit a signed 32-bit value, so it is written as unsigned
                     // and cast; as an HRESULT it is a failure.
                     throw EOleError("Объект занят", static_cast<int32_t>(0x80040201u));
                 })},
                {"Child", 6, K::PropertyGet, {}, varDispatch, MakeThunk<TTestList>([](TTestList&, TDispatchCall& c) {
                     // Every read makes a new list that this one does not keep, so it lives only
                     // as long as the caller holds it.
                     c.Result = Variant(ComPtr<IDispatch>(new TTestList()));
                 })},
                {"Pump", 7, K::Method, {}, varEmpty, MakeThunk<TTestList>([](TTestList& l, TDispatchCall&) {
                     // Calling an empty std::function would throw std::bad_function_call.
                     if (l.OnPump) l.OnPump();
                 })},
                {"_NewEnum", DISPID_NEWENUM, K::PropertyGet, {}, varUnknown,
                 MakeThunk<TTestList>([](TTestList& l, TDispatchCall& c) {
                     // The enumerator has two base classes that lead to IUnknown; the cast names
                     // the one to go through. It receives a copy of Items as they are at this
                     // moment.
                     c.Result = Variant(ComPtr<IUnknown>(static_cast<TInterfacedObject*>(new TListEnum(l.Items))));
                 })},
            };
            return CreateTypeLib(TTypeLibDesc{GUID_NULL, "TestList", 1, 0, {desc}});
        }();
        return lib;
    }

    TTypeInfoDispatcher dispatcher_;
};

// Four doubles by name, letter case ignored; no type information.
class TPlainObject final : public TCountedObject, public IDispatch {
public:
    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Needs at least one name and resolves just the first. Any further names, which would be
    // argument names, stay DISPID_UNKNOWN, and the result depends on ids[0] alone. "outx" becomes
    // "OUTX", is found at index 2 and gets id 3.
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        static const char* const known[] = {"INX", "INY", "OUTX", "OUTY"};
        std::string upper;
        // Folds ASCII letters only, whatever the locale: 'a' is 97 and becomes 65, 'A'. Other
        // bytes, such as those of UTF-8 letters, pass unchanged.
        for (const char c : names[0]) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // Has to come before the search, which fills in ids[0]; in the other order it would wipe
        // out the match.
        for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        for (int i = 0; i < 4; ++i)
            if (upper == known[i]) ids[0] = i + 1;
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                   uint32_t*) override {
        // Ids 1 to 4 stand for Values[0] to Values[3]; this check keeps the index within the
        // array.
        if (id < 1 || id > 4) return DISP_E_MEMBERNOTFOUND;
        // Only a plain put with exactly one argument, the new value, is accepted. A put by
        // reference alone falls through to the error below.
        if (flags & DISPATCH_PROPERTYPUT) {
            if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            Values[id - 1] = params->rgvarg[0].AsDouble();
            return S_OK;
        }
        // The get flag may come together with the method flag, as when a script's syntax leaves
        // open which is meant. A call flagged as a method only is refused.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_BADVARTYPE;
        if (result) *result = Values[id - 1];
        return S_OK;
    }

    // In the order of the names in GetIDsOfNames, so a new member needs its place in both and a
    // wider range check in Invoke.
    double Values[4] = {};

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }
};

// A host object without type information: Quit calls its hook (a host that
// resets its script control from inside the script), Echo answers its
// argument, Self answers the object itself.
class THostObject final : public TCountedObject, public IDispatch {
public:
    // The hook must hold a callable, since Quit calls it without a check; pass an empty lambda
    // when nothing should happen.
    explicit THostObject(std::function<void()> quit) : quit_(std::move(quit)) {}
    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        // The position plus 1 is the id that Invoke switches on: 1 for Quit, 2 for Echo, 3 for
        // Self. Keep the two in step.
        static const char* const known[] = {"QUIT", "ECHO", "SELF"};
        std::string upper;
        for (const char c : names[0]) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        for (int i = 0; i < 3; ++i)
            if (upper == known[i]) ids[0] = i + 1;
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // The flags are ignored, so reading a member does the same as calling it.
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                   uint32_t*) override {
        switch (id) {
        case 1:
            // Counted before the hook runs, so the count stands even if the hook throws. The hook
            // may make the control drop its reference to this object, so whoever calls must hold
            // one of their own.
            ++Quits;
            quit_();
            return S_OK;
        case 2:
            ++Echoes;
            // DISPPARAMS stores arguments last to first, so the final element is the first
            // argument. Deref hands back the value itself where the script passed a variable by
            // reference.
            if (result && params && params->cArgs > 0) *result = params->rgvarg[params->cArgs - 1].Deref();
            return S_OK;
        case 3:
            if (result) *result = Variant(ComPtr<IDispatch>(this));
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    int Quits = 0;
    int Echoes = 0;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }

private:
    std::function<void()> quit_;
};

// A copy of what an error object said, so a test can look at it after the engine has dropped that
// object.
struct TReportedError {
    std::string Source;
    std::string Description;
    HRESULT Code = S_OK;
    uint32_t Line = 0;
    int32_t Column = 0;
    std::string LineText;
};

// The host side: named items by name, states and errors as they come; with
// OnPoll set it also answers the engine's interrupt poll.
class TTestSite final : public TCountedObject,
                        public IActiveScriptSite,
                        public IActiveScriptSiteWindow,
                        public IActiveScriptSiteInterruptPoll {
public:
    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetLCID(LCID* locale) override {
        *locale = Locale;
        return S_OK;
    }
    HRESULT GetItemInfo(const std::string& name, uint32_t mask, IUnknown** item, ITypeInfo** typeInfo) override {
        // Both outputs are cleared first, so the caller finds null on every path that supplies
        // nothing, including an unknown name.
        if (item) *item = nullptr;
        if (typeInfo) *typeInfo = nullptr;
        // The map compares names exactly, letter case included, unlike the member lookup of the
        // objects above.
        const auto found = Items.find(name);
        if (found == Items.end()) return TYPE_E_ELEMENTNOTFOUND;
        // Detach passes the reference on to the caller, who has to release it. Type information is
        // not supplied even when the mask asks for it.
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) *item = ComPtr<IUnknown>(found->second).Detach();
        return S_OK;
    }
    HRESULT GetDocVersionString(std::string*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const Variant*, const EXCEPINFO*) override { return E_NOTIMPL; }
    HRESULT OnStateChange(SCRIPTSTATE state) override {
        States.push_back(state);
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* error) override {
        EXCEPINFO info;
        error->GetExceptionInfo(&info);
        // Fills Source, Description and Code by their order in TReportedError, so those fields
        // must stay first and in this order.
        TReportedError reported{info.bstrSource, info.bstrDescription, info.scode};
        // Needed as an output for the call, but not recorded.
        uint32_t context = 0;
        error->GetSourcePosition(&context, &reported.Line, &reported.Column);
        error->GetSourceLineText(&reported.LineText);
        Errors.push_back(std::move(reported));
        // A failure code tells the engine that the site did not handle the error, so it still goes
        // on to the caller, as the tests expect.
        return E_NOTIMPL;
    }
    HRESULT OnEnterScript() override {
        // Entered and Left should be equal after each outermost call, also when the script was
        // stopped or failed.
        ++Entered;
        return E_NOTIMPL;
    }
    HRESULT OnLeaveScript() override {
        ++Left;
        return E_NOTIMPL;
    }
    HRESULT QueryContinue() override {
        // Counted before the hook is asked, so a hook that compares Polls with 3 sees 3 at the
        // third question and can stop the script right there.
        ++Polls;
        return OnPoll ? OnPoll() : S_OK;
    }
    HRESULT GetWindow(HWND* window) override {
        *window = Window;
        return S_OK;
    }
    HRESULT EnableModeless(bool) override { return S_OK; }

    LCID Locale = 0x0419;
    HWND Window = 0;
    // Holds counted references, so an object stays alive at least until its entry is removed; the
    // tests clear the map when they finish.
    std::map<std::string, ComPtr<IDispatch>> Items;
    std::vector<SCRIPTSTATE> States;
    std::vector<TReportedError> Errors;
    std::function<HRESULT()> OnPoll;
    int Entered = 0, Left = 0, Polls = 0;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // Offered only while OnPoll is set, which gives one class both kinds of site: with no
        // hook, the query falls through to the base class and the engine finds no poll to ask.
        if (iid == IID_IActiveScriptSiteInterruptPoll && OnPoll) {
            *object = static_cast<IActiveScriptSiteInterruptPoll*>(this);
            return true;
        }
        if (iid == IID_IActiveScriptSite) {
            *object = static_cast<IActiveScriptSite*>(this);
            return true;
        }
        if (iid == IID_IActiveScriptSiteWindow) {
            *object = static_cast<IActiveScriptSiteWindow*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }
};


} // namespace korvo::test
