// The application's exception hook: code that must go on after an exception
// (a notification handler, say) reports it here. A GUI program sets the hook
// to its own error display; without a hook the caller writes the error log.
#pragma once

#include <exception>
#include <functional>

namespace korvo {

using TAppExceptionHook = std::function<void(const std::exception& error)>;

// Sets the hook (empty removes it) and returns the previous one.
TAppExceptionHook SetAppExceptionHook(TAppExceptionHook hook);
// Hands error to the hook; false when no hook is set.
bool CallAppExceptionHook(const std::exception& error);

} // namespace korvo
