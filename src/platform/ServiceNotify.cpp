// The readiness datagram (see the header).
#include "platform/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace korvo {

bool NotifyServiceManager(std::string_view state) {
    const char* variable = std::getenv("NOTIFY_SOCKET");
    if (!variable || !*variable) return false;
    return SendUnixDatagram(variable, state);
}

bool SendUnixDatagram(std::string_view name, std::string_view bytes) {
    if (name.empty()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path || (name[0] != '/' && name[0] != '@')) return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    const bool sent = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), length) == ssize_t(bytes.size());
    close(fd);
    return sent;
}

} // namespace korvo
