// The service manager's readiness protocol: a datagram with "READY=1",
// "STOPPING=1" and the like sent to the socket named in $NOTIFY_SOCKET (a
// path, or "@name" for an abstract name). Without the variable nothing is sent.
#pragma once

#include <string_view>

namespace korvo {

// Sends state; true when the datagram went out.
bool NotifyServiceManager(std::string_view state);

// One datagram to the Unix socket name (a path, or "@name" for an abstract
// name); false when it could not go out, also when nobody listens.
bool SendUnixDatagram(std::string_view name, std::string_view bytes);

} // namespace korvo
