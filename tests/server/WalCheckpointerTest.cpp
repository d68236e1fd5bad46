// The background checkpoints of a write-ahead log: the main connection's own
// bound, and rows written through it reaching the database file without the
// main connection checkpointing.
#include "server/WalCheckpointers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "db/sqlite/SQLiteZeDbs.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

std::string DriverText(const std::string& path) {
    return R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>";
}

TEST(WalCheckpointer, CopiesTheLogBackOnItsOwnThread) {
    test::TempDir dir;
    const std::string path = dir / "wal.db";
    const ComPtr<IZeDb> main = CreateSQLiteZeDB();
    main->Open(DriverText(path));
    main->ExecSQL("PRAGMA journal_mode=WAL", false);
    main->ExecSQL("CREATE TABLE T (X TEXT)", false);
    {
        TWalCheckpointer checkpointer(*main, DriverText(path));
        EXPECT_EQ(main->ExecSQL("PRAGMA wal_autocheckpoint", false)->GetAsString(0, ""),
                  std::to_string(MainConnectionCheckpointPages));
        // Far below the main connection's bound: only the other thread copies the pages back.
        const uintmax_t before = std::filesystem::file_size(path);
        main->ExecSQL("BEGIN TRANSACTION", false);
        for (int i = 0; i < 500; ++i)
            main->ExecSQL("INSERT INTO T VALUES ('" + std::string(200, char('a' + i % 26)) + "')", false);
        main->ExecSQL("COMMIT TRANSACTION", false);
        while (std::filesystem::file_size(path) == before)
            std::this_thread::sleep_for(TWalCheckpointer::Interval / 4);
    }
    EXPECT_EQ(main->ExecSQL("SELECT COUNT(*) FROM T", false)->GetAsString(0, ""), "500");
    main->Close();
}

} // namespace
} // namespace korvo
