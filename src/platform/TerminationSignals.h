// SIGTERM and SIGINT as a request to end: while a TTerminationSignals exists,
// either signal calls its handler on a thread of its own (the signal handler
// only writes the signal's number to a pipe), so the handler may lock and
// post as any thread may. One at a time per process; the previous handling
// of both signals comes back when it goes.
#pragma once

#include <functional>
#include <thread>

namespace korvo {

class TTerminationSignals {
public:
    using THandler = std::function<void(int signal)>;

    explicit TTerminationSignals(THandler handler);
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    void Watch();

    THandler handler_;
    int pipe_[2] = {-1, -1}; // the signal handler writes, the watcher reads
    int stop_[2] = {-1, -1}; // closed by the destructor to end the watcher
    std::thread watcher_;
};

} // namespace korvo
