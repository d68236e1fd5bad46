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

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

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

// A socket listening on a free loopback port; address receives where.
inline int LoopbackListener(int backlog, sockaddr_in& address) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, backlog);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    return listener;
}

// The floor: a blocking echo server answering requestSize bytes with answerSize bytes.
class EchoFloor {
public:
    EchoFloor(size_t requestSize, size_t answerSize) {
        sockaddr_in address{};
        listener_ = LoopbackListener(1, address);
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

// Context switches of every thread of the process so far: the waits
// (voluntary), and with the preemptions by other work too.
inline double ContextSwitches(bool voluntaryOnly = false) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw + (voluntaryOnly ? 0 : usage.ru_nivcsw));
}

// Processor time of every thread of the process so far, in seconds.
inline double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each iteration: calls round trips of the floor, then calls of call(); the
// calls' time is the iteration time. Counters <name>_calls_per_s,
// echo_calls_per_s, ratio_to_floor, <name>_switches_per_call and
// echo_switches_per_call (the waits of every thread: preemptions by other
// work on the machine are left out), and <name>_cpu_us_per_call and
// echo_cpu_us_per_call (processor time of every thread).
template <class Call>
void TimeAgainstEchoFloor(benchmark::State& state, EchoFloor& floor, size_t requestSize, size_t answerSize,
                          int calls, const std::string& name, Call call) {
    std::vector<uint8_t> request(requestSize, 0x42), answer(answerSize);
    using Clock = std::chrono::steady_clock;
    double callSeconds = 0, echoSeconds = 0;
    double callSwitches = 0, echoSwitches = 0;
    double callCpu = 0, echoCpu = 0;
    for (auto _ : state) {
        const double echoSwitchesBefore = ContextSwitches(true);
        const double echoCpuBefore = ProcessorSeconds();
        const Clock::time_point echoStart = Clock::now();
        for (int i = 0; i < calls; ++i)
            if (!floor.RoundTrip(request, answer)) state.SkipWithError("echo failed");
        const Clock::time_point callStart = Clock::now();
        const double callSwitchesBefore = ContextSwitches(true);
        const double callCpuBefore = ProcessorSeconds();
        for (int i = 0; i < calls; ++i) call();
        const Clock::time_point end = Clock::now();
        callSwitches += ContextSwitches(true) - callSwitchesBefore;
        echoSwitches += callSwitchesBefore - echoSwitchesBefore;
        callCpu += ProcessorSeconds() - callCpuBefore;
        echoCpu += callCpuBefore - echoCpuBefore;
        const double seconds = std::chrono::duration<double>(end - callStart).count();
        echoSeconds += std::chrono::duration<double>(callStart - echoStart).count();
        callSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double total = static_cast<double>(state.iterations()) * calls;
    state.counters[name + "_calls_per_s"] = total / callSeconds;
    state.counters["echo_calls_per_s"] = total / echoSeconds;
    state.counters["ratio_to_floor"] = callSeconds / echoSeconds;
    state.counters[name + "_switches_per_call"] = callSwitches / total;
    state.counters["echo_switches_per_call"] = echoSwitches / total;
    state.counters[name + "_cpu_us_per_call"] = callCpu * 1e6 / total;
    state.counters["echo_cpu_us_per_call"] = echoCpu * 1e6 / total;
}

// The floor of a crowd: clients connections to a bare blocking echo with a
// thread per connection (as the server has an I/O thread per connection),
// each making trips round trips at the same time. Returns every round trip's
// latency in seconds, sorted.
inline std::vector<double> EchoCrowdLatencies(int clients, int trips, size_t requestSize, size_t answerSize) {
    sockaddr_in address{};
    const int listener = LoopbackListener(clients, address);
    std::vector<std::thread> servers;
    std::thread acceptor([&] {
        for (int i = 0; i < clients; ++i) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) break;
            NoDelay(fd);
            servers.emplace_back([fd, requestSize, answerSize] {
                std::vector<uint8_t> request(requestSize), answer(answerSize, 0x5A);
                while (ReadAll(fd, request.data(), request.size()) && WriteAll(fd, answer.data(), answer.size())) {
                }
                close(fd);
            });
        }
    });
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::thread> callers;
    for (int n = 0; n < clients; ++n) {
        callers.emplace_back([&, n] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            NoDelay(fd);
            std::vector<uint8_t> request(requestSize, 0x42), answer(answerSize);
            std::vector<double>& mine = latencies[size_t(n)];
            for (int i = 0; i < trips; ++i) {
                const auto start = std::chrono::steady_clock::now();
                if (!WriteAll(fd, request.data(), request.size()) || !ReadAll(fd, answer.data(), answer.size()))
                    break;
                mine.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            close(fd);
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    acceptor.join();
    for (std::thread& server : servers)
        server.join();
    close(listener);
    std::vector<double> all;
    for (const std::vector<double>& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace korvo::bench
