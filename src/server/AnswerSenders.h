// The thread that sends the answers the server's main thread queues on its
// connections, so that the main thread goes on with the next request while
// the system delivers them (a loopback send runs the receiver's side too and
// wakes it). The thread is woken only when it sleeps: under load the answers
// go out in a stream, with no wake-up per answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvo {

class TWinSocketThread;

class TAnswerSender {
public:
    TAnswerSender();
    // Sends what waits still, then ends the thread.
    ~TAnswerSender();
    TAnswerSender(const TAnswerSender&) = delete;
    TAnswerSender& operator=(const TAnswerSender&) = delete;

    // Whether the thread is up and sending (a flush then costs no wake-up).
    bool Awake() const noexcept { return awake_.load(std::memory_order_relaxed); }
    // The connection's send queue was empty and got packets (QueuePackets
    // answered true): the thread flushes it. From any thread.
    void Flush(std::shared_ptr<TWinSocketThread> connection);

private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    // Connections to flush, in the order they were given. Under the lock.
    std::vector<std::shared_ptr<TWinSocketThread>> pending_;
    bool sleeping_ = false; // under the lock
    bool stop_ = false;     // under the lock
    std::atomic<bool> awake_{true};
    std::thread thread_;
};

} // namespace korvo
