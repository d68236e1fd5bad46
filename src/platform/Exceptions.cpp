// Exception helpers: assertion reports and operating-system errors.
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace korvo {

void AssertFailed(const std::string& message, const char* file, int line) {
    std::string_view path(file ? file : "");
    if (auto slash = path.find_last_of("/\\"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::string text = message.empty() ? std::string("Assertion failure") : message;
    text += " (";
    text += path;
    text += ", line ";
    text += std::to_string(line);
    text += ")";
    throw EAssertionFailed(std::move(text));
}

void RaiseLastOSError(int errorCode) {
    if (errorCode == 0) errorCode = errno;
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    throw EOSError(std::string("System Error.  Code: ") + std::to_string(errorCode) + ".\r\n" + text, errorCode);
}

} // namespace korvo
