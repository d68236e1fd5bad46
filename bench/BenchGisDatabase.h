// A new SQLite GIS database for the benchmark programs, in a fresh temporary
// folder that goes with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/ZeSysUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "server/DbUpgrades.h"

namespace korvo::bench {

class TBenchGisDatabase {
public:
    // folderName: the start of the temporary folder's name.
    explicit TBenchGisDatabase(const std::string& folderName) {
        folder_ = GetTempFileInTempFolder(folderName);
        std::filesystem::remove(folder_);
        std::filesystem::create_directory(folder_);
        db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + FileName() + "</param></driver>");
        int32_t version = 0;
        OpenOrCreateKorvoDb(*db, version, true, "Bench");
    }
    ~TBenchGisDatabase() {
        db->Close();
        db = nullptr;
        std::filesystem::remove_all(folder_);
    }
    TBenchGisDatabase(const TBenchGisDatabase&) = delete;
    TBenchGisDatabase& operator=(const TBenchGisDatabase&) = delete;

    std::string FileName() const { return folder_ + "/gis.db"; }

    ComPtr<IZeDb> db;

private:
    std::string folder_;
};

} // namespace korvo::bench
