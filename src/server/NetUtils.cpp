// Disk shares (none on this platform) and the operating-system error.
#include "server/NetUtils.h"

#include "platform/Exceptions.h"

namespace korvo {

void GetDiskShares(std::string_view serverName, TStringList* list) {
    KORVO_ASSERT(list != nullptr);
    static_cast<void>(serverName);
    list->Clear();
}

void RaiseOSError(int32_t code) {
    if (code == 0) throw EOSError("A call to an OS function failed", 0);
    RaiseLastOSError(code);
}

} // namespace korvo
