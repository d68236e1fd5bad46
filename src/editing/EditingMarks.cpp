// The contour editors' marks on map objects; see EditingMarks.h.
#include "editing/EditingMarks.h"

#include "base/LogFiles.h"
#include "remote/ProxyHelpers.h"

namespace korvo {

namespace {

constexpr int32_t kMarkHeldByOther = 2;

std::string EditingMarkName(const std::string& objectID) {
    return "MapObjectEditors\\" + objectID;
}

} // namespace

std::string TObjectEditingMark::Take(const std::string& objectID) {
    if (objectID == heldID_) return {};
    Release();
    try {
        if (client_.TryLock(EditingMarkName(objectID))) {
            heldID_ = objectID;
            return {};
        }
        int32_t state = 0, count = 0;
        std::string holder;
        client_.GetLockInfo(EditingMarkName(objectID), state, holder, count);
        return state == kMarkHeldByOther ? holder : std::string();
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Take");
        return {};
    }
}

void TObjectEditingMark::Release() noexcept {
    if (heldID_.empty()) return;
    const std::string name = EditingMarkName(heldID_);
    heldID_.clear();
    try {
        client_.Unlock(name);
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Release");
    }
}

} // namespace korvo
