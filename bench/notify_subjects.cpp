// Notification subjects registered by many clients: 20 connections of the
// real server objects (TBenchKorvoServer), each a user of its own,
// registering 1,000 names of their own each, one connection after the other,
// so that the server holds 20,000 names by the end. Counters: registrations
// per second, and the mean time of the last connection's registrations over
// the first one's (about 1 when finding a name does not grow with the names
// held).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchKorvoServer.h"

namespace korvo {
namespace {

constexpr int kSubjectClients = 20;
constexpr int kSubjectsPerClient = 1000;

void BM_RegisterSubjectsOfManyClients(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double firstSeconds = 0, lastSeconds = 0, allSeconds = 0;
    int64_t registrations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::TBenchKorvoServer server;
        std::vector<std::unique_ptr<bench::TBenchKorvoClient>> clients;
        {
            bench::TBenchKorvoClient admin(server.Port(), bench::BenchFirstUserName, "");
            const ComPtr<IKorvoServerUserManager> users = admin.Db->GetUserManager();
            for (int n = 0; n < kSubjectClients; ++n) {
                const std::string name = "subjects-" + std::to_string(n);
                users->AddUser("", name, "", "", "");
                clients.push_back(std::make_unique<bench::TBenchKorvoClient>(server.Port(), name, ""));
            }
        }
        state.ResumeTiming();
        for (int n = 0; n < kSubjectClients; ++n) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < kSubjectsPerClient; ++i)
                clients[size_t(n)]->Db->RegisterSubject("Тема клиента " + std::to_string(n) + "-" + std::to_string(i));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (n == 0) firstSeconds += seconds;
            if (n == kSubjectClients - 1) lastSeconds += seconds;
            allSeconds += seconds;
            registrations += kSubjectsPerClient;
        }
        state.PauseTiming();
        clients.clear();
        state.ResumeTiming();
    }
    state.counters["subjects"] = double(kSubjectClients * kSubjectsPerClient);
    state.counters["registrations_per_s"] = double(registrations) / allSeconds;
    state.counters["last_to_first"] = lastSeconds / firstSeconds;
}
BENCHMARK(BM_RegisterSubjectsOfManyClients)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
