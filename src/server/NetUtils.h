// The disk shares of a computer, for the translation between the server's
// local paths and network paths, and the operating-system error exception.
// This platform has no share service: the share list is always empty, and
// the path translations then give back their input.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Lists.h"

namespace korvo {

// Empties list, which then would hold one "share name=local folder" line per
// disk share of the computer (empty name: this one). A nil list is an
// assertion failure.
void GetDiskShares(std::string_view serverName, TStringList* list);

// Raises EOSError carrying code: "System Error.  Code: <code>.\r\n<the
// system's text>", or "A call to an OS function failed" for code 0.
[[noreturn]] void RaiseOSError(int32_t code);

} // namespace korvo
