// The floor of the loopback round-trip benchmarks: a bare blocking TCP echo
// that answers a request of one size with an answer of another, on a thread
// of its own, and the count of context switches of the whole process (client,
// server and floor threads alike) to set beside it.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace korvo::bench {

inline bool WriteAll(int fd, const uint8_t* buffer, size_t count) {
    while (count > 0) {
        const ssize_t sent = send(fd, buffer, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        buffer += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

inline void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The floor: a blocking echo server answering requestSize bytes with answerSize bytes.
class EchoFloor {
public:
    EchoFloor(size_t requestSize, size_t answerSize) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        thread_ = std::thread([this, requestSize, answerSize] {
            const int fd = accept(listener_, nullptr, nullptr);
            NoDelay(fd);
            std::vector<uint8_t> request(requestSize), answer(answerSize, 0x5A);
            while (ReadAll(fd, request.data(), request.size()) && WriteAll(fd, answer.data(), answer.size())) {
            }
            close(fd);
        });
        client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        NoDelay(client_);
    }
    ~EchoFloor() {
        close(client_);
        thread_.join();
        close(listener_);
    }
    bool RoundTrip(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) {
        return WriteAll(client_, request.data(), request.size()) && ReadAll(client_, answer.data(), answer.size());
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::thread thread_;
};

// Context switches of every thread of the process so far.
inline double ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

} // namespace korvo::bench
