// Helpers shared by the benchmark programs: the process's peak memory, a
// blocking read for the programs that drive a plain socket themselves, a rate
// counter, timing of work on a fresh fixture and timing against a floor.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvo::bench {

// The process's peak resident memory so far, in MB (ru_maxrss is in KB on Linux).
inline double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Reads exactly count bytes from a blocking socket; false on error or when the peer closes first.
inline bool ReadAll(int fd, uint8_t* buffer, size_t count) {
    while (count > 0) {
        const ssize_t got = recv(fd, buffer, count, 0);
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

// Counter `name`: items per second over all iterations.
inline void ReportRate(benchmark::State& state, const char* name, double itemsPerIteration) {
    state.counters[name] =
        benchmark::Counter(static_cast<double>(state.iterations()) * itemsPerIteration, benchmark::Counter::kIsRate);
}

// Times work(fixture) on a fixture made anew for each iteration; making and
// freeing it stay outside the timed part.
template <class Fixture, class Work> void TimeOnFreshFixture(benchmark::State& state, Work work) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Fixture> fixture;
        fixture.emplace();
        state.ResumeTiming();
        work(*fixture);
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
}

// Seconds summed over the iterations of TimeAgainstFloor.
struct TFloorTimes {
    double Work = 0;
    double Floor = 0;
};

// Each iteration makes a fixture (untimed), then runs floor(fixture) and
// work(fixture), each timed; the work's time is the iteration time (for
// UseManualTime). Sets ratio_to_floor, the work's time over the floor's.
template <class Fixture, class Floor, class Work>
TFloorTimes TimeAgainstFloor(benchmark::State& state, Floor floor, Work work) {
    using Clock = std::chrono::steady_clock;
    TFloorTimes times;
    for (auto _ : state) {
        std::optional<Fixture> fixture;
        fixture.emplace();
        const Clock::time_point floorStart = Clock::now();
        floor(*fixture);
        const Clock::time_point workStart = Clock::now();
        work(*fixture);
        const Clock::time_point end = Clock::now();
        times.Floor += std::chrono::duration<double>(workStart - floorStart).count();
        const double seconds = std::chrono::duration<double>(end - workStart).count();
        times.Work += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_floor"] = times.Work / times.Floor;
    return times;
}

} // namespace korvo::bench
