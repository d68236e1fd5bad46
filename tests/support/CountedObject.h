// IUnknown for test objects that implement one interface besides IUnknown and
// count their own references, so that test modules linking no library of the
// project can still make objects.
#pragma once

#include <atomic>

#include "platform/ComBase.h"

namespace korvo::test {

template <class Interface> class TCounted : public Interface {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != InterfaceId<Interface>::value) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~TCounted() = default;

private:
    std::atomic<uint32_t> count_{0};
};

} // namespace korvo::test
