// Counted objects, the reference routines and the counted lists. An object is
// counted when it derives from TInterfacedObject; the routines ask the object
// (AsCounted), as they also accept plain objects. Links are cut through the
// ReleaseLinks of either counted base (TRefObject, TAutoIntfRefObject).
#include "base/RefObjects.h"

#include "platform/SysUtils.h"

namespace korvo {

namespace {

TInterfacedObject* Counted(TObject* obj) {
    return obj ? obj->AsCounted() : nullptr;
}

// Runs f under a temporary reference on obj, which is released also when f raises.
template <class F> void WithTemporaryReference(TInterfacedObject& obj, F f) {
    obj.AddRef();
    try {
        f();
    } catch (...) {
        ReleaseObject(&obj);
        throw;
    }
    ReleaseObject(&obj);
}

// An item leaves a counted list: freed when the list owns its objects, else released.
void DropItem(TObject* item, bool ownsObjects) {
    if (ownsObjects) {
        FreeRef(item);
    } else {
        ReleaseRef(item);
    }
}

} // namespace

// ---- TRefObject

void TRefObject::Discard() {
    WithTemporaryReference(*this, [this] { ReleaseLinks(); });
}

void TRefObject::GetDebugInfo(uint8_t kind, TStringList& lines) {
    if (kind == 0) lines.Add("RefCount");
    if (kind == 1) lines.Add(IntToStr(RefCount()));
}

bool TRefObject::GetInterface(const IID& iid, void** object) {
    if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// Asks GetInterface rather than QueryInterface: no reference is taken, so an
// object that no holder has taken yet is not destroyed by the question.
HRESULT TRefObject::InterfaceSupportsErrorInfo(const IID& iid) {
    void* object = nullptr;
    return GetInterface(iid, &object) ? S_OK : S_FALSE;
}

HRESULT TRefObject::SafeCallException(const std::exception& error) {
    return HandleSafeCallException(error, GUID_NULL, std::string(), std::string());
}

// ---- TAutoIntfRefObjectInfo, TAutoIntfRefObject

void TAutoIntfRefObjectInfo::Init(ITypeLib* typeLib, const IID& iid) {
    Iid = iid;
    TypeInfo.Reset();
    TypeInfo = TTypeInfoDispatcher::FromTypeLib(typeLib, iid).TypeInfo();
}

void TAutoIntfRefObjectInfo::Ensure(ITypeLib* typeLib, const IID& iid) {
    if (!TypeInfo) Init(typeLib, iid);
}

TAutoIntfRefObject::TAutoIntfRefObject(ITypeLib* typeLib, const IID& iid)
    : dispatcher_(TTypeInfoDispatcher::FromTypeLib(typeLib, iid)) {}

TAutoIntfRefObject::TAutoIntfRefObject(const TAutoIntfRefObjectInfo& info)
    : dispatcher_(info.TypeInfo, info.Iid) {}

// Checked against 1 before the decrement: the count belongs to the owning
// thread's holders, so no other release can take the last reference meanwhile.
uint32_t TAutoIntfRefObject::Release() {
    if (RefCount() == 1) ReleaseLinks();
    return TInterfacedObject::Release();
}

HRESULT TAutoIntfRefObject::GetTypeInfoCount(uint32_t* count) {
    return dispatcher_.GetTypeInfoCount(count);
}

HRESULT TAutoIntfRefObject::GetTypeInfo(uint32_t index, LCID, ITypeInfo** typeInfo) {
    return dispatcher_.GetTypeInfo(index, typeInfo);
}

HRESULT TAutoIntfRefObject::GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID,
                                          DISPID* dispIds) {
    return dispatcher_.GetIDsOfNames(names, count, dispIds);
}

HRESULT TAutoIntfRefObject::Invoke(DISPID dispId, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
                                   Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
    void* instance = nullptr;
    if (!GetInterface(dispatcher_.Iid(), &instance)) return E_NOINTERFACE;
    return dispatcher_.Invoke(instance, dispId, flags, params, result, excepInfo, argErr);
}

HRESULT TAutoIntfRefObject::InterfaceSupportsErrorInfo(const IID& iid) {
    void* object = nullptr;
    return GetInterface(iid, &object) ? S_OK : S_FALSE;
}

HRESULT TAutoIntfRefObject::SafeCallException(const std::exception& error) {
    return HandleSafeCallException(error, dispatcher_.Iid(), std::string(), std::string());
}

bool TAutoIntfRefObject::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        return true;
    }
    if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// ---- routines

void CheckRefCount(int32_t count, const TObject* obj) {
    KORVO_ASSERT_MSG(count > 0, "Объект не инициализирован, имя класса \"" + SafeClassName(obj) + "\"");
}

std::string SafeClassName(const TObject* obj) noexcept {
    try {
        if (obj) return obj->ClassName();
    } catch (...) {
    }
    return "Не известно";
}

namespace refobjects_detail {

void Take(TObject* obj) {
    if (TInterfacedObject* counted = Counted(obj)) counted->AddRef();
}

void CheckRelease(TObject* obj) {
    if (TInterfacedObject* counted = Counted(obj)) CheckRefCount(counted->RefCount(), counted);
}

void ReleaseUnchecked(TObject* obj) {
    if (TInterfacedObject* counted = Counted(obj)) counted->Release();
}

void CutLinks(TObject* obj) {
    TInterfacedObject* const counted = Counted(obj);
    if (!counted) return;
    CheckRefCount(counted->RefCount(), counted);
    // Objects of the two counted bases have links to cut; other counted objects have none.
    if (counted->KeepsLinks()) WithTemporaryReference(*counted, [counted] { counted->CutOwnLinks(); });
}

void Dispose(TObject* obj) {
    if (Counted(obj)) {
        ReleaseObject(obj);
    } else {
        delete obj;
    }
}

} // namespace refobjects_detail

void FreeRefListItems(TList& list) {
    // An uncounted item that an owning TRefObjectList destroys on the way out
    // must not be destroyed a second time.
    const auto* refList = dynamic_cast<const TRefObjectList*>(&list);
    const bool listDestroysItems = refList && refList->OwnsObjects();
    for (int i = 0; i < list.Count(); ++i) {
        TObject* const item = static_cast<TObject*>(list.Get(i));
        if (!item) continue;
        const bool counted = Counted(item) != nullptr;
        TObject* temporary = nullptr;
        TakeRef(temporary, item);
        try {
            list.Put(i, nullptr);
        } catch (...) {
            if (counted) FreeRef(temporary);
            throw;
        }
        if (counted || !listDestroysItems) FreeRef(temporary);
    }
    list.Clear();
}

// ---- TRefObjectList

TRefObjectList::~TRefObjectList() {
    Clear();
}

void TRefObjectList::Notify(void* ptr, TListNotification action) {
    TList::Notify(ptr, action);
    TObject* const item = static_cast<TObject*>(ptr);
    if (action == TListNotification::lnAdded) ItemAdded(item);
    if (action == TListNotification::lnDeleted) ItemRemoved(item);
    if (onChange_) onChange_(this);
}

void TRefObjectList::ItemAdded(TObject* item) {
    TObject* scratch = nullptr;
    TakeRef(scratch, item);
}

void TRefObjectList::ItemRemoved(TObject* item) {
    DropItem(item, ownsObjects_);
}

// ---- TRefStringList

TRefStringList::~TRefStringList() {
    Clear();
}

void TRefStringList::InsertItem(int index, const std::string& s, TObject* obj) {
    TStringList::InsertItem(index, s, obj);
    refobjects_detail::Take(obj);
}

void TRefStringList::PutObject(int index, TObject* obj) {
    TObject* const old = Objects(index);
    if (old == obj) return;
    DropItem(old, ownsObjects_);
    TStringList::PutObject(index, obj);
    refobjects_detail::Take(obj);
}

void TRefStringList::Delete(int index) {
    PutObject(index, nullptr);
    TStringList::Delete(index);
}

void TRefStringList::Clear() {
    for (int i = 0; i < Count(); ++i)
        PutObject(i, nullptr);
    TStringList::Clear();
}

} // namespace korvo
