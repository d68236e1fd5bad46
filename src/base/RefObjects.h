// Reference-counted objects and the routines through which holders keep them.
//
// A counted object (any TInterfacedObject: TRefObject, TAutoIntfRefObject, ...)
// is born with count 0; each holder takes one reference and the release that
// brings the count back to 0 destroys it. A field that holds an object is a
// reference variable and changes only through the routines below:
//   TakeRef    store into an empty variable, taking a reference;
//   AssignRef  take the new reference, then release the old one;
//   ReleaseRef a holder that merely used the object lets go;
//   FreeRef    the owner lets go: the object first cuts the references it holds
//              (ReleaseLinks), so objects that point at each other still die.
// Objects of other classes may be stored too: the routines store and forget
// them without counting, and only FreeRef destroys them.
//
// Invariant: a counted object's count equals the number of reference
// variables, list slots and string-list lines holding it, plus the temporary
// references of routines running on it. A release that finds the count at 0
// or below raises EAssertionFailed and releases nothing.
//
// The count changes atomically; everything else belongs to the thread that
// owns the object.
//
// Both counted bases answer ISupportErrorInfo and turn an exception that
// leaves one of their interface methods into COM error information
// (SafeCallException). TAutoIntfRefObject also answers late-bound calls
// through the type information of one interface of a type library.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

class TRefObject : public TInterfacedObject, public ISupportErrorInfo {
public:
    TRefObject() = default;

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    // For an object that no holder has taken yet (an owner's constructor
    // failing): cuts its links under a temporary reference. An object with no
    // other holder is destroyed; one with holders survives with its links cut.
    void Discard();

    // Drops the references this object holds to others. The destructor does
    // not call it: FreeRef does, and overrides must tolerate a second call.
    virtual void ReleaseLinks() {}
    bool KeepsLinks() const noexcept override { return true; }
    void CutOwnLinks() override { ReleaseLinks(); }
    // Kind 0 appends the names of the debug properties, kind 1 their values in
    // the same order. Overrides call the inherited one first.
    virtual void GetDebugInfo(uint8_t kind, TStringList& lines);

    // S_OK when the object answers iid, else S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    // The exception becomes the thread's error information (null GUID, no
    // source or help file, the message as description); returns its code.
    virtual HRESULT SafeCallException(const std::exception& error);

protected:
    ~TRefObject() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The type information and interface of an automation class, kept in one
// static record per class and filled on first use.
struct TAutoIntfRefObjectInfo {
    ComPtr<ITypeInfo> TypeInfo;
    IID Iid;

    // Stores iid, then the type information the library gives for it; raises
    // EOleError (leaving TypeInfo nil) when the library does not describe iid.
    void Init(ITypeLib* typeLib, const IID& iid);
    // Init while TypeInfo is still nil.
    void Ensure(ITypeLib* typeLib, const IID& iid);
};

// The base of automation objects: a counted object (a sibling of TRefObject,
// not a descendant) answering IDispatch from the type information of one
// interface. Invoke passes the member table the object's own pointer of that
// interface, the one GetInterface answers for its IID, so the table's thunks
// are written against the interface. A put or put-by-reference call is passed
// on with both kinds (12).
//
// ReleaseLinks runs when the last reference goes, before destruction (so also
// a second time for an object that went through FreeRef).
//
// A descendant implementing an interface IFoo derived from IDispatch forwards
// the members of IFoo's own IUnknown and IDispatch with
// KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject) and answers IFoo's IID in
// GetInterface.
class TAutoIntfRefObject : public TInterfacedObject, public ISupportErrorInfo, public IDispatch {
public:
    // Raises EOleError when typeLib does not describe iid.
    TAutoIntfRefObject(ITypeLib* typeLib, const IID& iid);
    explicit TAutoIntfRefObject(const TAutoIntfRefObjectInfo& info);

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return TInterfacedObject::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return TInterfacedObject::AddRef(); }
    // The last release calls ReleaseLinks before the object is destroyed.
    uint32_t Release() override;

    // Drops the references this object holds to others; the base does nothing.
    virtual void ReleaseLinks() {}
    bool KeepsLinks() const noexcept override { return true; }
    void CutOwnLinks() override { ReleaseLinks(); }

    const IID& Iid() const noexcept { return dispatcher_.Iid(); }

    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(const IID& iid, const std::string* names, uint32_t count, LCID locale,
                          DISPID* dispIds) override;
    HRESULT Invoke(DISPID dispId, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                   Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    // As TRefObject's, with this object's IID as the interface identifier.
    virtual HRESULT SafeCallException(const std::exception& error);

protected:
    ~TAutoIntfRefObject() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TTypeInfoDispatcher dispatcher_;
};

// Forwards IUnknown and IDispatch of a further interface to Base.
#define KORVO_FORWARD_IDISPATCH(Base)                                                                        \
    KORVO_FORWARD_IUNKNOWN(Base)                                                                             \
    KORVO_FORWARD_DISPATCH_MEMBERS(Base)

// The four IDispatch members alone, for a class with its own QueryInterface.
#define KORVO_FORWARD_DISPATCH_MEMBERS(Base)                                                                 \
    HRESULT GetTypeInfoCount(uint32_t* count) override {                                                     \
        return Base::GetTypeInfoCount(count);                                                                \
    }                                                                                                        \
    HRESULT GetTypeInfo(uint32_t index, ::korvo::LCID locale, ::korvo::ITypeInfo** typeInfo) override {      \
        return Base::GetTypeInfo(index, locale, typeInfo);                                                   \
    }                                                                                                        \
    HRESULT GetIDsOfNames(const ::korvo::IID& iid, const std::string* names, uint32_t count,                 \
                          ::korvo::LCID locale, ::korvo::DISPID* dispIds) override {                         \
        return Base::GetIDsOfNames(iid, names, count, locale, dispIds);                                      \
    }                                                                                                        \
    HRESULT Invoke(::korvo::DISPID dispId, const ::korvo::IID& iid, ::korvo::LCID locale, uint16_t flags,    \
                   ::korvo::DISPPARAMS* params, ::korvo::Variant* result, ::korvo::EXCEPINFO* excepInfo,     \
                   uint32_t* argErr) override {                                                              \
        return Base::Invoke(dispId, iid, locale, flags, params, result, excepInfo, argErr);                  \
    }

// Raises the assertion for a release that finds count (read before it) at 0 or below.
void CheckRefCount(int32_t count, const TObject* obj);
// The class name for messages; "Не известно" when it cannot be read.
std::string SafeClassName(const TObject* obj) noexcept;

namespace refobjects_detail {

// The object behind a reference variable of any class or interface type.
template <class T> TObject* AsObject(T* obj) {
    if constexpr (std::is_convertible_v<T*, TObject*>) {
        return obj;
    } else {
        return dynamic_cast<TObject*>(obj);
    }
}

// A reference when counted; nothing for nil or uncounted objects.
void Take(TObject* obj);
// The checks of a release (counted objects only); raises before any change.
void CheckRelease(TObject* obj);
// One release of a counted object, without the check; nothing otherwise.
void ReleaseUnchecked(TObject* obj);
// FreeRef's first half: the check and ReleaseLinks under a temporary reference.
void CutLinks(TObject* obj);
// FreeRef's second half: the owner's reference goes, or an uncounted object is destroyed.
void Dispose(TObject* obj);

} // namespace refobjects_detail

// Stores obj into ref (which is taken to be empty: its content is not released).
template <class T> void TakeRef(T*& ref, std::type_identity_t<T>* obj) {
    refobjects_detail::Take(refobjects_detail::AsObject(obj));
    ref = obj;
}

// Takes a reference to obj that is never given back: for shared objects that
// live until the program ends. Returns obj.
template <class T> T* TakeLastingRef(T* obj) {
    T* held = nullptr;
    TakeRef(held, obj);
    return held;
}

// Nothing when ref already holds obj; otherwise the new reference is taken
// before the old one is released, so an object kept alive only by the old
// content may be assigned safely.
template <class T> void AssignRef(T*& ref, std::type_identity_t<T>* obj) {
    if (ref == obj) return;
    TObject* const old = refobjects_detail::AsObject(ref);
    refobjects_detail::CheckRelease(old);
    refobjects_detail::Take(refobjects_detail::AsObject(obj));
    ref = obj;
    refobjects_detail::ReleaseUnchecked(old);
}

// Releases a counted object (forgets any other) and sets ref to nil.
template <class T> void ReleaseRef(T*& ref) {
    if (!ref) return;
    TObject* const old = refobjects_detail::AsObject(ref);
    refobjects_detail::CheckRelease(old);
    ref = nullptr;
    refobjects_detail::ReleaseUnchecked(old);
}

// The owner's disposal: ReleaseLinks under a temporary reference, then the
// owner's reference goes (an uncounted object is destroyed). ref becomes nil.
// When ReleaseLinks raises, ref and the owner's reference stay.
template <class T> void FreeRef(T*& ref) {
    if (!ref) return;
    TObject* const obj = refobjects_detail::AsObject(ref);
    refobjects_detail::CutLinks(obj);
    ref = nullptr;
    refobjects_detail::Dispose(obj);
}

// One reference on an object known to be counted; pairs with ReleaseObject.
template <class T> void AddRefObject(T* obj) {
    TObject* const object = refobjects_detail::AsObject(obj);
    KORVO_ASSERT(dynamic_cast<TInterfacedObject*>(object) != nullptr);
    refobjects_detail::Take(object);
}

// A checked release of one reference; nothing for nil.
template <class T> void ReleaseObject(T* obj) {
    TObject* const object = refobjects_detail::AsObject(obj);
    refobjects_detail::CheckRelease(object);
    refobjects_detail::ReleaseUnchecked(object);
}

// Frees every item of a list of counted objects (its items are TObject
// pointers, as TRefObjectList keeps them) and clears the list: each item is
// taken out of its slot under a temporary reference, which is then freed, so
// every item has its links cut and loses the list's reference whether or not
// the list owns its objects.
void FreeRefListItems(TList& list);

// A reference taken for a scope and released at its end, so that the object
// outlives what the scope does to its other holders.
template <class T> class THeldRef {
public:
    explicit THeldRef(T* obj) { TakeRef(obj_, obj); }
    ~THeldRef() { ReleaseRef(obj_); }
    THeldRef(const THeldRef&) = delete;
    THeldRef& operator=(const THeldRef&) = delete;
    T* get() const noexcept { return obj_; }
    T* operator->() const noexcept { return obj_; }

private:
    T* obj_ = nullptr;
};

// A pointer list of TObject items that holds a reference on each counted one.
// An item that leaves (delete, clear, overwrite, smaller count, destruction)
// is freed when the list owns its objects, else released; an extracted item
// keeps the list's reference for the caller. OnChange fires after every
// added, deleted or extracted item.
//
// Items go in and out as TObject pointers: use the members below, not the
// void* members of TList. Descendants add links or notifications by
// overriding ItemAdded and ItemRemoved (calling the inherited ones); one that
// overrides them calls Clear() in its own destructor.
class TRefObjectList : public TList {
public:
    explicit TRefObjectList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TRefObjectList() override;

    bool OwnsObjects() const noexcept { return ownsObjects_; }
    void SetOwnsObjects(bool ownsObjects) noexcept { ownsObjects_ = ownsObjects; }
    const TNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    int Add(TObject* item) { return TList::Add(item); }
    void Insert(int index, TObject* item) { TList::Insert(index, item); }
    TObject* Get(int index) const { return static_cast<TObject*>(TList::Get(index)); }
    void Put(int index, TObject* item) { TList::Put(index, item); }
    TObject* First() const { return Get(0); }
    TObject* Last() const { return Get(Count() - 1); }
    int IndexOf(TObject* item) const { return TList::IndexOf(item); }
    int Remove(TObject* item) { return TList::Remove(item); }
    // The item leaves with the list's reference, which passes to the caller.
    TObject* Extract(TObject* item) { return static_cast<TObject*>(TList::Extract(item)); }

protected:
    void Notify(void* ptr, TListNotification action) override;
    // Takes a reference on the item.
    virtual void ItemAdded(TObject* item);
    // Frees the item when the list owns its objects, else releases it.
    virtual void ItemRemoved(TObject* item);

private:
    bool ownsObjects_;
    TNotifyEvent onChange_;
};

// A string list whose attached objects follow the rules of TRefObjectList:
// a reference on every object added, inserted or put; the object of a line
// that is deleted, cleared or given another object is freed when the list
// owns its objects, else released. Putting the object a line already holds
// changes nothing. Descendants overriding these hooks call Clear() in their
// own destructor.
class TRefStringList : public TStringList {
public:
    explicit TRefStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TRefStringList() override;

    bool OwnsObjects() const noexcept { return ownsObjects_; }
    void SetOwnsObjects(bool ownsObjects) noexcept { ownsObjects_ = ownsObjects; }

    void PutObject(int index, TObject* obj) override;
    void Delete(int index) override;
    void Clear() override;

protected:
    void InsertItem(int index, const std::string& s, TObject* obj) override;

private:
    bool ownsObjects_;
};

} // namespace korvo
