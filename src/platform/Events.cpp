// Events over eventfd: the counter is non-zero exactly while the event is
// set. Set adds 1, Reset reads the counter back to 0; both are single atomic
// system calls, so concurrent Set and Reset end in the state of the later one.
#include "platform/Events.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

int PollTimeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
}

} // namespace

TEvent::TEvent(bool initialState) : fd_(eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) RaiseLastOSError();
}

TEvent::~TEvent() {
    close(fd_);
}

void TEvent::Set() noexcept {
    const uint64_t one = 1;
    // Fails only when the counter is about to overflow, which leaves it set anyway.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void TEvent::Reset() noexcept {
    uint64_t value = 0;
    // EAGAIN: it was not set.
    [[maybe_unused]] const ssize_t read = ::read(fd_, &value, sizeof value);
}

bool TEvent::IsSet() const noexcept {
    pollfd fd{fd_, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

bool TEvent::WaitFor(std::optional<std::chrono::milliseconds> timeout) const {
    return WaitForEvents({this}, timeout) == 0;
}

int WaitForEvents(std::initializer_list<const TEvent*> events,
                  std::optional<std::chrono::milliseconds> timeout) {
    std::vector<pollfd> fds;
    fds.reserve(events.size());
    for (const TEvent* event : events)
        fds.push_back(pollfd{event->Handle(), POLLIN, 0});
    const int result = PollRetrying(fds.data(), fds.size(), timeout);
    if (result < 0) RaiseLastOSError();
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & POLLIN) return static_cast<int>(i);
    return -1;
}

int PollRetrying(pollfd* fds, nfds_t count, std::optional<std::chrono::milliseconds> timeout) {
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;
    for (;;) {
        const int result = poll(fds, count, PollTimeout(deadline));
        if (result >= 0 || errno != EINTR) return result;
    }
}

} // namespace korvo
