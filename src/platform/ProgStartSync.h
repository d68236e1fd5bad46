// One running copy per name. The named object is an abstract Unix socket
// bound under the name: the kernel refuses a second bind of the same name and
// frees the name when the holder ends, also after a crash, so nothing stale
// is ever left behind. Names are per network namespace, as the server's ports.
#pragma once

#include <string_view>

namespace korvo {

// A name held for the guard's lifetime.
class TInstanceName {
public:
    // Binds the name; Held tells whether it worked, Error the errno when not.
    explicit TInstanceName(std::string_view name);
    ~TInstanceName();
    TInstanceName(const TInstanceName&) = delete;
    TInstanceName& operator=(const TInstanceName&) = delete;

    bool Held() const noexcept { return fd_ >= 0; }
    // 0 when held; EADDRINUSE when another holder has the name.
    int Error() const noexcept { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Takes the name for the rest of the process. False when another process
// holds it (or access is refused); for other failures true in mode 0, false
// in mode 1, and EOSError "Can't create mutex, error code <n>" in mode 2.
// A second call in one process is an assertion failure.
bool CanStart(std::string_view name, int mode);
// The error of CanStart's creation: 0 when the name was taken.
int CanStartError() noexcept;

} // namespace korvo
