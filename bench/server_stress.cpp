// Many clients against one data server: 100 connections, each attached to
// the database as a user of its own, each making 1,000 mixed calls (a Lock
// with its Unlock, GetData and AppendData of the project storage,
// GenerateID, Publish on a subject of the clients) at the same time. The
// server objects are the real ones (TBenchKorvoServer). Counters: calls made
// and errors; any error fails the run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchKorvoServer.h"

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
    for (int i = 1; i <= kStressClients; ++i)
        users->AddUser("", StressName("stress-", i), "", "", kStressPassword);
    TStressSetup setup;
    setup.Subject = admin.Db->RegisterSubject("StressChannel");
    setup.ProjectID = admin.Db->GetStorage("Projects")->AppendData("", StressProjectRecord("read"));
    return setup;
}

void BM_ServerStress(benchmark::State& state) {
    bench::TBenchKorvoServer server;
    const TStressSetup setup = PrepareStressDatabase(server.Port());
    std::atomic<int64_t> calls{0}, errors{0};
    std::atomic<bool> connectFailed{false};
    double seconds = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::time_point start, end;
        std::barrier ready(kStressClients + 1);
        std::barrier done(kStressClients + 1);
        std::vector<std::thread> clients;
        for (int n = 1; n <= kStressClients; ++n) {
            clients.emplace_back([&, n] {
                std::unique_ptr<bench::TBenchKorvoClient> client;
                ComPtr<IKorvoServerObjectStorage> projects;
                try {
                    client = std::make_unique<bench::TBenchKorvoClient>(server.Port(), StressName("stress-", n),
                                                                        kStressPassword);
                    projects = client->Db->GetStorage("Projects");
                } catch (const std::exception&) {
                    connectFailed = true;
                }
                ready.arrive_and_wait();
                const std::string resource = StressName("stress-resource-", n);
                const std::vector<uint8_t> record = StressProjectRecord(StressName("p", n));
                int64_t made = 0, failed = 0;
                for (int i = 0; client && i < kStressCallsPerClient; ++i) {
                    try {
                        switch (i % 5) {
                        case 0:
                            client->Db->Lock(resource);
                            client->Db->Unlock(resource);
                            ++made;
                            break;
                        case 1:
                            if (projects->GetData(setup.ProjectID).size() != record.size()) ++failed;
                            break;
                        case 2:
                            projects->AppendData("", record);
                            break;
                        case 3:
                            client->Db->GenerateID();
                            break;
                        default:
                            client->Db->Publish(setup.Subject, Variant(int32_t(i)));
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
        start = std::chrono::steady_clock::now();
        done.arrive_and_wait();
        end = std::chrono::steady_clock::now();
        for (std::thread& thread : clients)
            thread.join();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["calls"] = static_cast<double>(calls.load());
    state.counters["errors"] = static_cast<double>(errors.load());
    state.counters["calls_per_s"] = static_cast<double>(calls.load()) / seconds;
    if (connectFailed) state.SkipWithError("a client could not connect or attach");
    else if (errors.load() != 0) state.SkipWithError("calls failed");
}
BENCHMARK(BM_ServerStress)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
