// One small call to the data server over loopback against a bare TCP echo
// of the same byte counts, in the same run.
//
// The call: IKorvoServerDb.GetLockInfo of a free resource on a database of
// the real server objects (TBenchKorvoServer), made through the client
// library's proxy. On the wire that is one request packet (20 bytes and the
// resource name as the raw body) answered by one chunk (20 + state, count
// and the empty user name: 12) and the closing packet (20). The floor: a
// blocking socket pair exchanging the same byte counts. Each run makes 10,000
// calls of each kind and reports calls per second of both, the ratio of
// their times and the context switches per call of the whole process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchEchoFloor.h"
#include "BenchKorvoServer.h"

namespace korvo {
namespace {

constexpr int kServerRoundTripCalls = 10000;
constexpr std::string_view kRoundTripResource = "Resource-1";

void BM_GetLockInfoAgainstTcpEcho(benchmark::State& state) {
    bench::TBenchKorvoServer server;
    bench::TBenchKorvoClient client(server.Port(), bench::BenchFirstUserName, "");

    const size_t requestSize = PacketHeaderSize + kRoundTripResource.size();
    const size_t answerSize = 2 * PacketHeaderSize + 3 * sizeof(int32_t);
    bench::EchoFloor floor(requestSize, answerSize);
    std::vector<uint8_t> request(requestSize, 0x42), answer(answerSize);

    using Clock = std::chrono::steady_clock;
    double callSeconds = 0, echoSeconds = 0;
    double callSwitches = 0, echoSwitches = 0;
    for (auto _ : state) {
        const double echoSwitchesBefore = bench::ContextSwitches();
        const Clock::time_point echoStart = Clock::now();
        for (int i = 0; i < kServerRoundTripCalls; ++i)
            if (!floor.RoundTrip(request, answer)) state.SkipWithError("echo failed");
        const Clock::time_point callStart = Clock::now();
        const double callSwitchesBefore = bench::ContextSwitches();
        for (int i = 0; i < kServerRoundTripCalls; ++i) {
            int32_t lockState = -1, count = -1;
            std::string userName;
            client.Db->GetLockInfo(kRoundTripResource, lockState, count, userName);
            if (lockState != 0 || count != 0 || !userName.empty()) state.SkipWithError("unexpected lock information");
        }
        const Clock::time_point end = Clock::now();
        callSwitches += bench::ContextSwitches() - callSwitchesBefore;
        echoSwitches += callSwitchesBefore - echoSwitchesBefore;
        const double calls = std::chrono::duration<double>(end - callStart).count();
        echoSeconds += std::chrono::duration<double>(callStart - echoStart).count();
        callSeconds += calls;
        state.SetIterationTime(calls);
    }
    const double calls = static_cast<double>(state.iterations()) * kServerRoundTripCalls;
    state.counters["server_calls_per_s"] = calls / callSeconds;
    state.counters["echo_calls_per_s"] = calls / echoSeconds;
    state.counters["ratio_to_floor"] = callSeconds / echoSeconds;
    state.counters["server_switches_per_call"] = callSwitches / calls;
    state.counters["echo_switches_per_call"] = echoSwitches / calls;
}
BENCHMARK(BM_GetLockInfoAgainstTcpEcho)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
