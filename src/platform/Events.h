// Manual-reset event objects: the stand-in for the Windows events that the
// socket threads wait on. Each event is an eventfd that is readable while the
// event is set, so a thread can wait on events and sockets in one poll; other
// threads wait with WaitForEvents. Set, Reset and the waits may be called
// from any thread.
#pragma once

#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <optional>

namespace korvo {

class TEvent {
public:
    // A failing eventfd raises EOSError.
    explicit TEvent(bool initialState = false);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void Set() noexcept;
    void Reset() noexcept;
    bool IsSet() const noexcept;
    // True when the event is set within the timeout (none: without limit).
    bool WaitFor(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    // The descriptor to poll for POLLIN; owned by the event.
    int Handle() const noexcept { return fd_; }

private:
    int fd_;
};

// Waits until one of the events is set and returns the index of the first
// set one in list order (a lower index wins when several are set); -1 when
// the timeout passes first (none: without limit).
int WaitForEvents(std::initializer_list<const TEvent*> events,
                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// poll on the descriptors, retried on EINTR with the time that is left
// (none: without limit). Returns poll's result; -1 with errno on failure.
int PollRetrying(pollfd* fds, nfds_t count, std::optional<std::chrono::milliseconds> timeout);

} // namespace korvo
