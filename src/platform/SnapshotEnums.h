// Enumerators over a snapshot of a list: the list is copied (shared) when
// the enumerator is made, so changes of the source during a walk do not
// disturb it; clones share the snapshot.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Com.h"

namespace korvo {

// An enumerator over a fixed list of Item; Intf is the enumerator interface
// whose Next hands out Element values, each made from its item by Put.
template <class Intf, class Item, class Element, void (*Put)(const Item&, Element&)>
class TSnapshotEnum : public TInterfacedObject, public Intf {
public:
    explicit TSnapshotEnum(std::shared_ptr<const std::vector<Item>> items, size_t index = 0)
        : items_(std::move(items)), index_(index) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Next(uint32_t celt, Element* elements, uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        if (celt > 0 && !elements) return E_POINTER;
        uint32_t count = 0;
        while (count < celt && index_ < items_->size())
            Put((*items_)[index_++], elements[count++]);
        if (fetched) *fetched = count;
        return count == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t celt) override {
        const size_t left = items_->size() - index_;
        index_ += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        index_ = 0;
        return S_OK;
    }
    HRESULT Clone(Intf** enumerator) override {
        if (!enumerator) return E_POINTER;
        *enumerator = ComPtr<Intf>(new TSnapshotEnum(items_, index_)).Detach();
        return S_OK;
    }

protected:
    ~TSnapshotEnum() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<Intf>::value) {
            *object = static_cast<Intf*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::shared_ptr<const std::vector<Item>> items_;
    size_t index_;
};

inline void PutVariantElement(const Variant& item, Variant& element) { element = item; }

// An IEnumVARIANT over a list of values.
using TVariantSnapshotEnum = TSnapshotEnum<IEnumVARIANT, Variant, Variant, PutVariantElement>;

} // namespace korvo
