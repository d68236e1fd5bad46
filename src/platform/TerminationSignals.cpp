// The termination signals (see the header).
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Turns SIGTERM and SIGINT into calls of a handler on an ordinary thread. The constructor opens
// two pipes, publishes the write end of the first, installs the signal handler and starts the
// watcher, which sleeps in poll until a signal's byte or the closing of the stop pipe wakes it.
// The destructor restores the old signal actions, withdraws the descriptor, joins the watcher and
// closes the pipes last.
constexpr int TerminationSignalNumbers[] = {SIGTERM, SIGINT};

std::atomic<int> terminationPipeWriter{-1};
struct sigaction previousTerminationActions[2];

extern "C" void OnTerminationSignal(int signal) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const int fd = terminationPipeWriter.load();
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0) (void)!write(fd, &number, 1);
    errno = saved;
}

void CloseTerminationPipe(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

} // namespace

TTerminationSignals::TTerminationSignals(THandler handler) : handler_(std::move(handler)) {
    KORVO_ASSERT_MSG(terminationPipeWriter.load() < 0, "termination signals watched twice");
    // O_NONBLOCK keeps the signal handler from blocking on a full pipe and lets the watcher's read
    // loop end once the pipe is drained.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseTerminationPipe(pipe_);
        CloseTerminationPipe(stop_);
        RaiseLastOSError(error);
    }
    // Published before sigaction, so that the first signal already finds the pipe.
    terminationPipeWriter.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(TerminationSignalNumbers); ++i)
        sigaction(TerminationSignalNumbers[i], &action, &previousTerminationActions[i]);
    watcher_ = std::thread([this] { Watch(); });
}

TTerminationSignals::~TTerminationSignals() {
    for (size_t i = 0; i < std::size(TerminationSignalNumbers); ++i)
        sigaction(TerminationSignalNumbers[i], &previousTerminationActions[i], nullptr);
    terminationPipeWriter.store(-1);
    // Closing the write end makes poll report a hang-up on stop_[0], which ends Watch.
    close(stop_[1]);
    stop_[1] = -1;
    watcher_.join();
    CloseTerminationPipe(pipe_);
    CloseTerminationPipe(stop_);
}

void TTerminationSignals::Watch() {
    for (;;) {
        pollfd fds[2] = {{stop_[0], POLLIN, 0}, {pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        unsigned char number = 0;
        while (read(pipe_[0], &number, 1) == 1) {
            if (handler_) handler_(number);
        }
    }
}

} // namespace korvo
