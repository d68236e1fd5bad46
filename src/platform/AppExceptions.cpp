// The application's exception hook; one per process, set on the main thread.
#include "platform/AppExceptions.h"

#include <utility>

namespace korvo {

namespace {
TAppExceptionHook& AppExceptionHookSlot() {
    static TAppExceptionHook hook;
    return hook;
}
} // namespace

TAppExceptionHook SetAppExceptionHook(TAppExceptionHook hook) {
    return std::exchange(AppExceptionHookSlot(), std::move(hook));
}

bool CallAppExceptionHook(const std::exception& error) {
    const TAppExceptionHook& hook = AppExceptionHookSlot();
    if (!hook) return false;
    hook(error);
    return true;
}

} // namespace korvo
