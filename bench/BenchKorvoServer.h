// The data server of the server benchmarks: a TKorvoServer of the real server
// objects on a thread of its own (its message loop runs every request, as in
// the program), listening on a free loopback port, with a SQLite GIS database
// made at "default-database" in a temporary folder that also takes the
// configuration and the logs. Clients connect through the client library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/ProgConfigs.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoClient.h"
#include "server/KorvoServerObjects.h"

namespace korvo::bench {

class TBenchKorvoServer {
public:
    // prepare, when given, may make the database file before the server opens it.
    explicit TBenchKorvoServer(const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        setenv("KORVO_COMMON_DATA", folder_.c_str(), 1);
        std::ofstream(folder_ / "KorvoServer.cfg")
            << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<config port=\"0\" default-database=\""
            << (folder_ / "Korvo.db").string() << "\" log-file=\"" << (folder_ / "KorvoServer.Err").string()
            << "\" work-file=\"" << (folder_ / "KorvoServer.Wrk").string() << "\"/>\n";
        if (prepare) prepare(folder_ / "Korvo.db");
        std::promise<int> listening;
        std::future<int> port = listening.get_future();
        thread_ = std::thread([this, &listening] {
            TMessageQueue queue;
            ComPtr<TProgConfig> config(new TProgConfig(folder_.string(), "Zendrax", "Korvo", "KorvoServer", false));
            {
                TKorvoServer server(*config, &queue);
                try {
                    server.ServerObject().Start();
                } catch (...) {
                    listening.set_exception(std::current_exception());
                    config->ReleaseLinks();
                    return;
                }
                queue_ = &queue;
                listening.set_value(server.ListeningPort());
                queue.Run();
                queue_ = nullptr;
            }
            config->ReleaseLinks();
        });
        try {
            port_ = port.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }
    ~TBenchKorvoServer() {
        queue_.load()->Quit();
        thread_.join();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TBenchKorvoServer(const TBenchKorvoServer&) = delete;
    TBenchKorvoServer& operator=(const TBenchKorvoServer&) = delete;

    int Port() const noexcept { return port_; }

private:
    std::filesystem::path folder_;
    std::atomic<TMessageQueue*> queue_{nullptr};
    std::thread thread_;
    int port_ = 0;
};

// One client connection; made and used on one thread, whose queue it needs.
struct TBenchKorvoClient {
    TMessageQueue Queue;
    ComPtr<IKorvoClient> Client;
    ComPtr<IKorvoServer> Root;
    ComPtr<IKorvoServerDb> Db;

    // Attached to the server's first database as userName.
    TBenchKorvoClient(int port, std::string_view userName, std::string_view password) {
        CreateKorvoClient("127.0.0.1", port, {}, false, 0, 0, false, Client);
        Root = Client->CreateKorvoServer();
        const Variant databases = Root->GetDatabases();
        Db = Root->AttachDb(databases.GetElementAt(0).GetElementAt(0).AsString(), userName, password);
    }
    ~TBenchKorvoClient() {
        Db.Reset();
        Root.Reset();
        Client.Reset();
    }
};

// The first user of a new database, with its built-in empty password.
inline constexpr const char* BenchFirstUserName = "Администратор";

} // namespace korvo::bench
