// Root object classes: run-time class names and the atomic reference count.
#include "platform/Objects.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace korvo {

// Reduces a compiler's mangled type name to the bare class name and implements the counted half of
// the root objects. QueryInterface leaves the choice of pointer to the virtual GetInterface and
// takes the reference itself, so an override only has to write the pointer. AddRef and Release
// share one atomic count.
std::string ClassNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    // Drop template arguments and namespaces: "korvo::Geomet::TDPointList" -> "TDPointList".
    if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    // The template arguments are already cut here, so a "::" inside them cannot be mistaken for
    // the last separator.
    if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

std::string TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

HRESULT TInterfacedObject::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!GetInterface(iid, object)) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

bool TInterfacedObject::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        return true;
    }
    return false;
}

uint32_t TInterfacedObject::AddRef() { return static_cast<uint32_t>(refCount_.fetch_add(1) + 1); }

uint32_t TInterfacedObject::Release() {
    const int32_t count = refCount_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    // Reads the local copy, because refCount_ is gone once delete has run.
    return static_cast<uint32_t>(count);
}

} // namespace korvo
