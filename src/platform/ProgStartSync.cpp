// The single-instance guard (see the header).
#include "platform/ProgStartSync.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The guard CanStart keeps until the process ends.
std::unique_ptr<TInstanceName> processInstanceName;
bool canStartCalled = false;

} // namespace

TInstanceName::TInstanceName(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte makes the name abstract.
    if (name.empty() || name.size() + 1 > sizeof address.sun_path) {
        error_ = ENAMETOOLONG;
        return;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error_ = errno;
        close(fd);
        return;
    }
    fd_ = fd;
}

TInstanceName::~TInstanceName() {
    if (fd_ >= 0) close(fd_);
}

bool CanStart(std::string_view name, int mode) {
    KORVO_ASSERT_MSG(!canStartCalled, "repeated call function \"CanStart\"");
    canStartCalled = true;
    processInstanceName = std::make_unique<TInstanceName>(name);
    const int error = processInstanceName->Error();
    if (error == 0) return true;
    if (error == EADDRINUSE || error == EACCES || error == EPERM) return false;
    switch (mode) {
    case 0:
        return true;
    case 1:
        return false;
    default:
        throw EOSError(Format("Can't create mutex, error code %d", {error}), error);
    }
}

int CanStartError() noexcept {
    return processInstanceName ? processInstanceName->Error() : 0;
}

} // namespace korvo
