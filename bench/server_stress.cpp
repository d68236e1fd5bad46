// Many clients against one data server: 100 connections, each attached to
// the database as a user of its own, each making 1,000 rounds of mixed calls
// (a Lock with its Unlock, GetData and AppendData of the project storage,
// GenerateID, Publish on a subject of the clients) at the same time, beside
// one client alone making the same rounds. The server objects are the real
// ones (TBenchKorvoServer). Counters: calls made and errors (any error fails
// the run), the crowd's calls per second and latencies, the lone client's,
// and their ratio (see BM_ServerStress), and the crowd's p99 over the p99 of a
// crowd of bare loopback echoes of the same size (p99_to_echo_p99).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "BenchEchoFloor.h"
#include "BenchKorvoServer.h"
#include "server/CreateSysTables.h"

namespace korvo {
namespace {

constexpr int kStressClients = 100;
constexpr int kStressCallsPerClient = 1000;
constexpr const char* kStressPassword = "stress";

// A record of the project storage: the name (a length byte and 128 bytes)
// and an empty group identifier (a length byte and 12 bytes).
std::vector<uint8_t> StressProjectRecord(const std::string& name) {
    std::vector<uint8_t> record(129 + 13, 0);
    record[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + 1);
    return record;
}

// prefix followed by n ("+=" keeps GCC 12 from a false -Wrestrict on "literal" + string).
std::string StressName(const char* prefix, int n) {
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}

// Users 1..kStressClients, a subject and one project to read.
struct TStressSetup {
    int32_t Subject = 0;
    std::string ProjectID;
};

TStressSetup PrepareStressDatabase(int port) {
    bench::TBenchKorvoClient admin(port, bench::BenchFirstUserName, "");
    const ComPtr<IKorvoServerUserManager> users = admin.Db->GetUserManager();
    // Each user makes projects, which the server allows the administrators' group.
    const std::vector<Variant> groups{Variant(std::string(FirstGroupId))};
    for (int i = 1; i <= kStressClients; ++i) {
        const std::string id = users->AddUser("", StressName("stress-", i), "", "", kStressPassword);
        users->UpdateUserMembership(id, Variant::CreateVariantArray(groups));
    }
    TStressSetup setup;
    setup.Subject = admin.Db->RegisterSubject("StressChannel");
    setup.ProjectID = admin.Db->GetStorage("Projects")->AppendData("", StressProjectRecord("read"));
    return setup;
}

// What a run of clients gave: calls made and failed, the time from their
// common start to their common end, and every call's latency.
struct TStressRun {
    int64_t Calls = 0;
    int64_t Errors = 0;
    bool ConnectFailed = false;
    double Seconds = 0;
    std::vector<double> Latencies; // seconds, of every call
};

// clients clients (numbered from 1), each attached as a user of its own and
// making kStressCallsPerClient rounds of the mix at the same time; each
// remote call is timed on its own.
TStressRun RunStressClients(int port, const TStressSetup& setup, int clients) {
    using Clock = std::chrono::steady_clock;
    TStressRun run;
    std::atomic<int64_t> calls{0}, errors{0};
    std::atomic<bool> connectFailed{false};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::barrier ready(clients + 1);
    std::barrier done(clients + 1);
    std::vector<std::thread> threads;
    for (int n = 1; n <= clients; ++n) {
        threads.emplace_back([&, n] {
            std::unique_ptr<bench::TBenchKorvoClient> client;
            ComPtr<IKorvoServerObjectStorage> projects;
            try {
                client = std::make_unique<bench::TBenchKorvoClient>(port, StressName("stress-", n), kStressPassword);
                projects = client->Db->GetStorage("Projects");
            } catch (const std::exception&) {
                connectFailed = true;
            }
            std::vector<double>& mine = latencies[size_t(n - 1)];
            mine.reserve(size_t(kStressCallsPerClient) * 2);
            // One remote call, timed.
            const auto timed = [&mine](auto&& call) {
                const Clock::time_point start = Clock::now();
                call();
                mine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            };
            ready.arrive_and_wait();
            const std::string resource = StressName("stress-resource-", n);
            const std::vector<uint8_t> record = StressProjectRecord(StressName("p", n));
            int64_t made = 0, failed = 0;
            for (int i = 0; client && i < kStressCallsPerClient; ++i) {
                try {
                    switch (i % 5) {
                    case 0:
                        timed([&] { client->Db->Lock(resource); });
                        timed([&] { client->Db->Unlock(resource); });
                        ++made;
                        break;
                    case 1:
                        timed([&] {
                            if (projects->GetData(setup.ProjectID).size() != record.size()) ++failed;
                        });
                        break;
                    case 2:
                        timed([&] { projects->AppendData("", record); });
                        break;
                    case 3:
                        timed([&] { client->Db->GenerateID(); });
                        break;
                    default:
                        timed([&] { client->Db->Publish(setup.Subject, Variant(int32_t(i))); });
                        break;
                    }
                    ++made;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
            calls += made;
            errors += failed;
            done.arrive_and_wait();
            projects.Reset();
            client.reset();
        });
    }
    ready.arrive_and_wait();
    const Clock::time_point start = Clock::now();
    done.arrive_and_wait();
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread& thread : threads)
        thread.join();
    run.Calls = calls.load();
    run.Errors = errors.load();
    run.ConnectFailed = connectFailed.load();
    for (const std::vector<double>& mine : latencies)
        run.Latencies.insert(run.Latencies.end(), mine.begin(), mine.end());
    std::sort(run.Latencies.begin(), run.Latencies.end());
    return run;
}

// The latency below which share of the sorted latencies lie, in microseconds.
double LatencyUs(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))] * 1e6;
}

double MeanUs(const std::vector<double>& latencies) {
    if (latencies.empty()) return 0;
    return std::accumulate(latencies.begin(), latencies.end(), 0.0) / double(latencies.size()) * 1e6;
}

// Each iteration: the mix made by one client alone (the single-client call),
// then by kStressClients clients at once (timed). Counters: calls and errors
// of the crowd, calls_per_s, the crowd's p50_us and p99_us latencies, the
// lone client's single_mean_us, single_p50_us and single_p99_us, and
// ratio_to_floor = the crowd's p99 over the lone client's mean call. The same
// ratio of a bare echo crowd (as many connections and round trips of 64 bytes
// each way, a thread per connection) is echo_ratio, beside echo_p99_us and
// echo_single_mean_us: what any closed-loop server reaches on this machine.
void BM_ServerStress(benchmark::State& state) {
    bench::TBenchKorvoServer server;
    const TStressSetup setup = PrepareStressDatabase(server.Port());
    int64_t calls = 0, errors = 0;
    double seconds = 0;
    bool connectFailed = false;
    std::vector<double> crowd, alone;
    for (auto _ : state) {
        const TStressRun single = RunStressClients(server.Port(), setup, 1);
        const TStressRun run = RunStressClients(server.Port(), setup, kStressClients);
        calls += run.Calls;
        errors += run.Errors + single.Errors;
        connectFailed = connectFailed || run.ConnectFailed || single.ConnectFailed;
        seconds += run.Seconds;
        crowd.insert(crowd.end(), run.Latencies.begin(), run.Latencies.end());
        alone.insert(alone.end(), single.Latencies.begin(), single.Latencies.end());
        state.SetIterationTime(run.Seconds);
    }
    std::sort(crowd.begin(), crowd.end());
    std::sort(alone.begin(), alone.end());
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["calls_per_s"] = static_cast<double>(calls) / seconds;
    state.counters["p50_us"] = LatencyUs(crowd, 0.50);
    state.counters["p99_us"] = LatencyUs(crowd, 0.99);
    state.counters["single_mean_us"] = MeanUs(alone);
    state.counters["single_p50_us"] = LatencyUs(alone, 0.50);
    state.counters["single_p99_us"] = LatencyUs(alone, 0.99);
    state.counters["ratio_to_floor"] = LatencyUs(crowd, 0.99) / MeanUs(alone);
    const std::vector<double> echoAlone = bench::EchoCrowdLatencies(1, kStressCallsPerClient, 64, 64);
    const std::vector<double> echoCrowd = bench::EchoCrowdLatencies(kStressClients, kStressCallsPerClient, 64, 64);
    state.counters["echo_single_mean_us"] = MeanUs(echoAlone);
    state.counters["echo_p99_us"] = LatencyUs(echoCrowd, 0.99);
    state.counters["echo_ratio"] = LatencyUs(echoCrowd, 0.99) / MeanUs(echoAlone);
    // The crowd's tail against the bare echo crowd's tail of the same run.
    state.counters["p99_to_echo_p99"] = LatencyUs(crowd, 0.99) / LatencyUs(echoCrowd, 0.99);
    if (connectFailed) state.SkipWithError("a client could not connect or attach");
    else if (errors != 0) state.SkipWithError("calls failed");
}
BENCHMARK(BM_ServerStress)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
