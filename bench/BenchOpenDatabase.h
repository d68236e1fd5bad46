// A GIS database opened through a data server, for the benchmarks that time
// the client side: a data server of the real server objects over loopback
// with a new SQLite GIS database (BenchKorvoServer.h), that database opened on
// it by its first user, and the client's configuration and user folders in a
// temporary folder of their own, all gone with the object.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "BenchKorvoServer.h"
#include "base/ProgConfigs.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "model/GisDatabases.h"
#include "platform/MessageQueue.h"
#include "remote/DbInfo.h"
#include "server/DbUpgrades.h"

namespace korvo::bench {

// The client's configuration and user folders under a new temporary folder
// whose name starts with prefix.
class TBenchClientConfig {
public:
    explicit TBenchClientConfig(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        setenv("XDG_DATA_HOME", (folder_ / "user").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        CreateProgConfig((folder_ / "prog").string(), "Zendrax", "Korvo", "Korvo", false, 2);
    }
    ~TBenchClientConfig() {
        FreeGlobalProgConfig();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TBenchClientConfig(const TBenchClientConfig&) = delete;
    TBenchClientConfig& operator=(const TBenchClientConfig&) = delete;

private:
    std::filesystem::path folder_;
};

// A new empty GIS database made at path.
inline void MakeNewBenchDatabase(const std::filesystem::path& path) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + path.string() + "</param></driver>");
    int32_t version = 0;
    OpenOrCreateKorvoDb(*db, version, true, "Bench");
    db->Close();
}

class TBenchOpenDatabase {
public:
    // make puts the server's database file at the path it is given.
    explicit TBenchOpenDatabase(const std::string& folderPrefix,
                                const std::function<void(const std::filesystem::path&)>& make = MakeNewBenchDatabase)
        : config_(folderPrefix), server_([this, &make](const std::filesystem::path& path) {
              databasePath_ = path;
              make(path);
          }) {
        {
            TBenchKorvoClient probe(server_.Port(), BenchFirstUserName, "");
            info_ = ComPtr<TDbInfo>(new TDbInfo(probe.Root->GetDatabases().GetElementAt(0).GetElementAt(0).AsString()));
        }
        info_->Server = "127.0.0.1:" + std::to_string(server_.Port());
        db_.SetDbInfo(info_.Get());
        db_.SetLogonName(BenchFirstUserName);
        db_.SetActive(true);
    }
    ~TBenchOpenDatabase() { db_.SetActive(false); }
    TBenchOpenDatabase(const TBenchOpenDatabase&) = delete;
    TBenchOpenDatabase& operator=(const TBenchOpenDatabase&) = delete;

    TGisDatabase& Db() noexcept { return db_; }
    // The server's SQLite file.
    const std::filesystem::path& DatabasePath() const noexcept { return databasePath_; }

private:
    TMessageQueue queue_; // the session's notifications need one on this thread
    TBenchClientConfig config_;
    std::filesystem::path databasePath_;
    TBenchKorvoServer server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
};

} // namespace korvo::bench
