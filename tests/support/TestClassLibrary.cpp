// A class library for the class registry tests: exports DllGetClassObject and
// makes ITestValue objects. It links nothing of the platform, so the objects
// count their references themselves.
#include "platform/Com.h"
#include "support/CountedObject.h"
#include "support/TestClassLibrary.h"

namespace korvo::test {
namespace {

class TTestValue final : public TCounted<ITestValue> {
public:
    int32_t Value() override { return TestValueAnswer; }
};

class TTestValueFactory final : public TCounted<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* made = new TTestValue;
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

} // namespace
} // namespace korvo::test

extern "C" __attribute__((visibility("default"))) korvo::HRESULT
DllGetClassObject(const korvo::CLSID& clsid, const korvo::IID& iid, void** object) {
    using namespace korvo;
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != test::CLSID_TestValue) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new test::TTestValueFactory;
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}
