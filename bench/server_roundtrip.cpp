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

#include <string>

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
    bench::TimeAgainstEchoFloor(state, floor, requestSize, answerSize, kServerRoundTripCalls, "server", [&] {
        int32_t lockState = -1, count = -1;
        std::string userName;
        client.Db->GetLockInfo(kRoundTripResource, lockState, count, userName);
        if (lockState != 0 || count != 0 || !userName.empty()) state.SkipWithError("unexpected lock information");
    });
}
BENCHMARK(BM_GetLockInfoAgainstTcpEcho)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
