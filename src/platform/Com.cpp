// Error information (one current object per thread), the conversion of
// exceptions into COM failures and back, class factories, and the process
// registries of classes and ProgIDs. Class libraries are loaded by absolute
// path with dlopen; one goes again only when CoFreeUnusedLibraries finds its
// DllCanUnloadNow answering S_OK (no object of it lives).
#include "platform/Com.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"

namespace korvo {

namespace {

// Error object that is written through ICreateErrorInfo and read through IErrorInfo, both working
// on the same fields. The functions here fill it first and only then hand it to SetErrorInfo.
class TErrorInfo final : public TInterfacedObject, public IErrorInfo, public ICreateErrorInfo {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetGUID(TGUID* guid) override { return CopyOut(guid, guid_); }
    HRESULT GetSource(std::string* source) override { return CopyOut(source, source_); }
    HRESULT GetDescription(std::string* description) override { return CopyOut(description, description_); }
    HRESULT GetHelpFile(std::string* helpFile) override { return CopyOut(helpFile, helpFile_); }
    HRESULT GetHelpContext(uint32_t* helpContext) override { return CopyOut(helpContext, helpContext_); }

    HRESULT SetGUID(const TGUID& guid) override { return Assign(guid_, guid); }
    HRESULT SetSource(const std::string& source) override { return Assign(source_, source); }
    HRESULT SetDescription(const std::string& description) override {
        return Assign(description_, description);
    }
    HRESULT SetHelpFile(const std::string& helpFile) override { return Assign(helpFile_, helpFile); }
    HRESULT SetHelpContext(uint32_t helpContext) override { return Assign(helpContext_, helpContext); }

protected:
    // Each interface is a separate base subobject, so the pointer must be cast to that base before
    // it becomes void*. Receivers turn the void* straight back into the interface and would use
    // the wrong vtable if this were stored unadjusted. Other identifiers go to TInterfacedObject.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
            return true;
        }
        if (iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // Shared body of the getters: a null target gives E_POINTER, and an unset field is copied out
    // as its empty or zero value with S_OK.
    template <class T> static HRESULT CopyOut(T* out, const T& value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    template <class T> static HRESULT Assign(T& field, const T& value) {
        field = value;
        return S_OK;
    }

    TGUID guid_;
    std::string source_;
    std::string description_;
    std::string helpFile_;
    uint32_t helpContext_ = 0;
};

// Holds one reference to the thread's current error object. Because it is thread_local it needs no
// lock, but a failure recorded on one thread can't be read on another.
thread_local ComPtr<IErrorInfo> threadErrorInfo;

// Error information holding only a description, for failures of the registry.
void SetErrorDescription(const std::string& description) {
    ComPtr<ICreateErrorInfo> create;
    // The text is only an extra to the result code the caller returns, so a failure here is
    // dropped.
    if (Failed(CreateErrorInfo(create.Put()))) return;
    create->SetDescription(description);
    // The temporary from QueryInterfaceAs lives until the end of the full expression, so the raw
    // pointer stays valid while SetErrorInfo stores it. Whatever error information the thread had
    // is replaced.
    SetErrorInfo(0, QueryInterfaceAs<IErrorInfo>(create).Get());
}

struct CodeText {
    HRESULT code;
    const char* text;
};

// Searched from the top by OleErrorMessage; a code without a row gets the generic hexadecimal
// text.
constexpr CodeText CodeTexts[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_OUTOFMEMORY, "Not enough storage is available to complete this operation"},
    {E_INVALIDARG, "The parameter is incorrect"},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {CO_E_DLLNOTFOUND, "DLL for class not found"},
    {CO_E_ERRORINDLL, "Error in the DLL"},
    {MK_E_UNAVAILABLE, "Operation unavailable"},
    {TYPE_E_ELEMENTNOTFOUND, "Element not found"},
    {TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry"},
    {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL"},
    {TYPE_E_LIBNOTREGISTERED, "Library not registered"},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "Member not found"},
    {DISP_E_PARAMNOTFOUND, "Parameter not found"},
    {DISP_E_TYPEMISMATCH, "Type mismatch"},
    {DISP_E_UNKNOWNNAME, "Unknown name"},
    {DISP_E_NONAMEDARGS, "No named arguments"},
    {DISP_E_BADVARTYPE, "Bad variable type"},
    {DISP_E_EXCEPTION, "Exception occurred"},
    {DISP_E_OVERFLOW, "Out of present range"},
    {DISP_E_BADINDEX, "Invalid index"},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional"},
};

// An open library with its resolved entry point. Entry points into the code behind Handle, so it
// is valid only until dlclose of that handle.
struct TLoadedClassLibrary {
    void* Handle;
    TDllGetClassObject Entry;
};

// The tables behind the class and ProgID functions. The mutex guards all five maps, and since it
// is not recursive, code that holds it must not call a function that locks it again.
struct ClassRegistry {
    std::mutex mutex;
    std::map<CLSID, ComPtr<IClassFactory>> factories;
    std::map<CLSID, std::string> libraries;            // class -> absolute path
    // Keyed by path rather than class, so several classes served by one library share a single
    // handle.
    std::map<std::string, TLoadedClassLibrary> entries; // path -> loaded library
    std::map<std::string, CLSID> progIds;              // folded ProgID -> class
    std::map<CLSID, std::string> progIdOfClass;        // class -> ProgID as registered
};

ClassRegistry& Classes() {
    // A function-local static is built on first use, with thread-safe initialisation, so
    // registration also works from static initialisers of other source files.
    static ClassRegistry registry;
    return registry;
}

// The entry point of a class library, loading it on first use. The caller holds the registry lock.
HRESULT LoadClassLibrary(ClassRegistry& registry, const std::string& path, TDllGetClassObject& entry) {
    // Only successful loads are entered in the map, so a library that failed is tried again on the
    // next request.
    if (const auto found = registry.entries.find(path); found != registry.entries.end()) {
        entry = found->second.Entry;
        return S_OK;
    }
    // RTLD_NOW resolves functions at once, so an unresolved one fails here instead of at a later
    // call. RTLD_LOCAL keeps the library's symbols from satisfying references in libraries loaded
    // afterwards; each DllGetClassObject is found through its own handle.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept. It may
        // return null, in which case the path serves as the text.
        const char* text = dlerror();
        SetErrorDescription(text ? text : path);
        return CO_E_DLLNOTFOUND;
    }
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (!symbol) {
        SetErrorDescription(path + ": no entry point DllGetClassObject");
        // The handle has not been entered in the map yet, so it must be closed here or nothing
        // could release it.
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    entry = reinterpret_cast<TDllGetClassObject>(symbol);
    registry.entries.emplace(path, TLoadedClassLibrary{handle, entry});
    return S_OK;
}

// The in-process server of clsid in the registry stand-in: the default value
// of "CLSID\{...}\InprocServer32" when it is an absolute path, else empty
// (a class only under "LocalServer32" has no in-process server).
std::string RegisteredInprocServer(const CLSID& clsid) {
    std::string path;
    if (!RegReadString("CLSID\\" + GUIDToString(clsid) + "\\InprocServer32", path)) return {};
    // dlopen searches the library directories for a name without a slash, hence the demand for a
    // leading one. An embedded NUL is refused because c_str() would end there: dlopen would open a
    // shorter path than the one used as map key.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
    return path;
}

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = ComPtr<ICreateErrorInfo>(new TErrorInfo).Detach();
    return S_OK;
}

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // The ComPtr keeps the object for the thread and drops the previous one; a null info leaves
    // the thread without error information.
    threadErrorInfo = ComPtr<IErrorInfo>(info);
    return S_OK;
}

// Reading is a one-time transfer: Detach passes the thread's reference to the caller and empties
// the slot, so a second call gives S_FALSE. A nonzero reserved sets the result to nil but leaves
// the slot as it was.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *info = threadErrorInfo.Detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT SupportsErrorInfo(IUnknown* object, const IID& iid) {
    void* out = nullptr;
    if (!object || Failed(object->QueryInterface(iid, &out)) || !out) return S_FALSE;
    // A successful QueryInterface hands over a reference; only the answer matters here, so it is
    // given back at once.
    static_cast<IUnknown*>(out)->Release();
    return S_OK;
}

HRESULT HandleSafeCallException(const std::exception& error, const IID& iid, const std::string& source,
                                const std::string& helpFile) {
    // E_UNEXPECTED stands unless the exception is an EOleError with a failure code. An EOleError
    // carrying S_OK therefore still yields a failure, and the caller can't mistake the exception
    // for success.
    HRESULT hr = E_UNEXPECTED;
    if (const auto* ole = dynamic_cast<const EOleError*>(&error); ole && Failed(ole->ErrorCode()))
        hr = ole->ErrorCode();
    ComPtr<ICreateErrorInfo> create;
    // The counterpart of OleCheck: what is stored here, OleCheck on the same thread takes out and
    // raises again with the same message. If no error object can be made, the code alone is
    // returned.
    if (Succeeded(CreateErrorInfo(create.Put()))) {
        create->SetGUID(iid);
        create->SetSource(source);
        create->SetDescription(error.what());
        create->SetHelpFile(helpFile);
        create->SetHelpContext(0);
        SetErrorInfo(0, QueryInterfaceAs<IErrorInfo>(create).Get());
    }
    return hr;
}

std::string OleErrorMessage(HRESULT hr) {
    for (const CodeText& entry : CodeTexts)
        if (entry.code == hr) return entry.text;
    char text[32];
    // For example, 0x80070002 has no row and gives "OLE error 80070002". The cast to unsigned
    // matches %X, and the 18 characters with their terminator fit the buffer.
    std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(hr));
    return text;
}

void OleError(HRESULT hr) {
    throw EOleError(OleErrorMessage(hr), hr);
}

void OleCheck(HRESULT hr) {
    // Success codes other than S_OK, such as S_FALSE, pass too, and the thread's error information
    // is then left untouched.
    if (Succeeded(hr)) return;
    std::string description;
    ComPtr<IErrorInfo> info;
    // Taking the information out also prevents a later, unrelated failure from being reported with
    // this description.
    if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(&description);
    // OleError does not return, so the throw below runs only with a description.
    if (description.empty()) OleError(hr);
    throw EOleError(description, hr);
}

void DispatchInvokeError(HRESULT hr, const EXCEPINFO& excepInfo) {
    if (hr != DISP_E_EXCEPTION) OleError(hr);
    // The called object may leave scode at 0 or another success code; DISP_E_EXCEPTION then takes
    // its place, so the exception always carries a failure code.
    const HRESULT code = Failed(excepInfo.scode) ? excepInfo.scode : DISP_E_EXCEPTION;
    throw EOleException(excepInfo.bstrDescription, code, excepInfo.bstrSource, excepInfo.bstrHelpFile,
                        excepInfo.dwHelpContext);
}

HRESULT TClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
        // made keeps the new object alive during QueryInterface. If the object lacks iid,
        // releasing made at the end of the block drops the factory's reference to it.
        const ComPtr<IUnknown> made = creator_();
        if (!made) return E_UNEXPECTED;
        return made->QueryInterface(iid, object);
    } catch (const std::exception& e) {
        return HandleSafeCallException(e, IID_IClassFactory, std::string(), std::string());
    }
}

HRESULT TClassFactory::LockServer(bool lock) {
    // The counter is atomic, so threads may lock and unlock at once; LockCount reports it.
    lockCount_ += lock ? 1 : -1;
    return S_OK;
}

bool TClassFactory::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

HRESULT RegisterClassFactory(const CLSID& clsid, IClassFactory* factory) {
    if (!factory) return E_INVALIDARG;
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    registry.factories.insert_or_assign(clsid, ComPtr<IClassFactory>(factory));
    return S_OK;
}

HRESULT RevokeClassObject(const CLSID& clsid) {
    // Declared before the lock guard and so destroyed after it. The last release may run the
    // factory's destructor, which could call back into the registry and would deadlock if the
    // mutex were still held.
    ComPtr<IClassFactory> revoked; // released outside the lock
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.factories.find(clsid);
    if (found == registry.factories.end()) return E_INVALIDARG;
    revoked = std::move(found->second);
    registry.factories.erase(found);
    return S_OK;
}

HRESULT RegisterClassLibrary(const CLSID& clsid, const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return E_INVALIDARG;
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    registry.libraries.insert_or_assign(clsid, path);
    return S_OK;
}

// The lookup runs under the lock, the call into the factory or library after it. That lets
// DllGetClassObject or a factory use the registry functions itself without deadlock.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    TDllGetClassObject entry = nullptr;
    {
        auto& registry = Classes();
        std::lock_guard lock(registry.mutex);
        if (const auto found = registry.factories.find(clsid); found != registry.factories.end()) {
            // Copying the ComPtr takes a reference, so the factory survives a RevokeClassObject on
            // another thread once the lock is gone.
            factory = found->second;
        } else {
            const auto library = registry.libraries.find(clsid);
            // A path from RegisterClassLibrary wins over the registry's InprocServer32 value,
            // which is read only when the process has none.
            const std::string path =
                library != registry.libraries.end() ? library->second : RegisteredInprocServer(clsid);
            if (path.empty()) return REGDB_E_CLASSNOTREG;
            if (const HRESULT hr = LoadClassLibrary(registry, path, entry); Failed(hr)) return hr;
        }
    }
    // Exactly one of factory and entry is set at this point, as the other outcomes have returned
    // above.
    if (factory) return factory->QueryInterface(iid, object);
    return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    // Lookup and load failures are returned unchanged, so an unknown class gives
    // REGDB_E_CLASSNOTREG. Refusing an outer object is left to the factory.
    if (const HRESULT hr =
            CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
        Failed(hr))
        return hr;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
    using TDllCanUnloadNow = HRESULT (*)();
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.entries.begin(); it != registry.entries.end();) {
        const auto canUnload = reinterpret_cast<TDllCanUnloadNow>(dlsym(it->second.Handle, "DllCanUnloadNow"));
        // A library without the export can't say whether its objects are still alive, so it stays
        // loaded.
        if (!canUnload || canUnload() != S_OK) {
            ++it;
            continue;
        }
        dlclose(it->second.Handle);
        // Erasing the entry with the handle keeps LoadClassLibrary from returning an entry point
        // into unmapped code. The class registration remains, so the next request loads the
        // library again. erase supplies the next iterator, as the old one is invalid.
        it = registry.entries.erase(it);
    }
}

HRESULT RegisterProgID(const std::string& progId, const CLSID& clsid) {
    if (progId.empty()) return E_INVALIDARG;
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    const std::string folded = LowerCase(progId);
    // Moves a ProgID between classes. If "App.Doc" belonged to class A and is now registered for
    // B, A's reverse entry goes, and ProgIDFromCLSID no longer gives A a name that leads to B. If
    // A has since been registered as "App.Doc.2", its reverse entry differs and is kept.
    if (const auto old = registry.progIds.find(folded); old != registry.progIds.end()) {
        const auto reverse = registry.progIdOfClass.find(old->second);
        if (reverse != registry.progIdOfClass.end() && LowerCase(reverse->second) == folded)
            registry.progIdOfClass.erase(reverse);
    }
    registry.progIds.insert_or_assign(folded, clsid);
    // The latest name wins for the reverse lookup, in its original letter case. Earlier ProgIDs of
    // the class still resolve to it through progIds.
    registry.progIdOfClass.insert_or_assign(clsid, progId);
    return S_OK;
}

HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    // The name is folded as in RegisterProgID, so "APP.DOC" finds "App.Doc". An unknown name
    // leaves the caller's clsid unchanged.
    const auto found = registry.progIds.find(LowerCase(progId));
    if (found == registry.progIds.end()) return CO_E_CLASSSTRING;
    *clsid = found->second;
    return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) {
    if (!progId) return E_POINTER;
    auto& registry = Classes();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.progIdOfClass.find(clsid);
    if (found == registry.progIdOfClass.end()) return REGDB_E_CLASSNOTREG;
    *progId = found->second;
    return S_OK;
}

} // namespace korvo
