// The identifier and parameter lists (see the header).
#include "desktop/Q7AddonLists.h"

#include <algorithm>

#include "platform/Lists.h"

namespace korvo {

// ---- IQ7IDsListImp

void IQ7IDsListImp::CheckIndex(int32_t index) const {
    // With three items, 0 to 2 pass and 3 raises. The sign is tested first, so the cast to size_t
    // sees no negative value.
    if (index < 0 || size_t(index) >= items_.size()) RaiseListIndexError(index);
}

// The index error is raised inside the guard, which turns it into a failure result and clears id.
HRESULT IQ7IDsListImp::GetItem(int32_t index, TQ7ID* id) {
    return AddonGuard(IDsListSourceText, [&] {
        CheckIndex(index);
        TextToShortString(items_[size_t(index)], AddonOut(id));
    },
                      [&] { ClearAddonOut(id); });
}

HRESULT IQ7IDsListImp::GetCount(int32_t* count) {
    return AddonGuard(IDsListSourceText, [&] { AddonOut(count) = int32_t(items_.size()); },
                      [&] { ClearAddonOut(count); });
}

HRESULT IQ7IDsListImp::Insert(int32_t index, const TQ7Text& id) {
    return AddonGuard(IDsListSourceText, [&] {
        // With three items, -1 becomes 3 and appends, 3 itself appends too, and 4 raises. That is
        // why CheckIndex, which refuses 3, is not used here.
        if (index < 0) index = int32_t(items_.size());
        if (size_t(index) > items_.size()) RaiseListIndexError(index);
        items_.insert(items_.begin() + index, ShortStringToText(id));
    });
}

HRESULT IQ7IDsListImp::SetItem(int32_t index, const TQ7Text& id) {
    return AddonGuard(IDsListSourceText, [&] {
        CheckIndex(index);
        items_[size_t(index)] = ShortStringToText(id);
    });
}

HRESULT IQ7IDsListImp::Delete(int32_t index) {
    return AddonGuard(IDsListSourceText, [&] {
        CheckIndex(index);
        // The items after index move down by one, so an index the caller kept now means the next
        // item.
        items_.erase(items_.begin() + index);
    });
}

HRESULT IQ7IDsListImp::Clear() {
    // Clearing a vector does not throw, so no guard is needed.
    items_.clear();
    return S_OK;
}

bool IQ7IDsListImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IQ7IDsList>(this, iid, object) || TInterface::GetInterface(iid, object);
}

// ---- IQ7ParamsListImp

const std::string& IQ7ParamsListImp::Param(int32_t key) const {
    // The search runs from the front, so of several pairs with one key the earliest added wins.
    const auto found = std::find_if(pairs_.begin(), pairs_.end(), [key](const auto& pair) { return pair.first == key; });
    if (found == pairs_.end()) throw Exception(ParamNotFoundText);
    return found->second;
}

HRESULT IQ7ParamsListImp::GetParam(int32_t key, TQ7String255* value) {
    return AddonGuard(ParamsListSourceText, [&] { TextToShortString(Param(key), AddonOut(value)); },
                      [&] { ClearAddonOut(value); });
}

// A missing key is not a failure: S_FALSE also passes SUCCEEDED, so callers must compare with
// S_OK.
HRESULT IQ7ParamsListImp::HasParam(int32_t key) {
    return std::any_of(pairs_.begin(), pairs_.end(), [key](const auto& pair) { return pair.first == key; }) ? S_OK
                                                                                                          : S_FALSE;
}

HRESULT IQ7ParamsListImp::Clear() {
    pairs_.clear();
    return S_OK;
}

// A key already present is not replaced: after adding 5 twice, GetParam(5) still answers the first
// text until Clear.
HRESULT IQ7ParamsListImp::AddParam(int32_t key, const TQ7Text& value) {
    return AddonGuard(ParamsListSourceText, [&] { Add(key, ShortStringToText(value)); });
}

bool IQ7ParamsListImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IQ7ParamsList>(this, iid, object) || TInterface::GetInterface(iid, object);
}

} // namespace korvo
