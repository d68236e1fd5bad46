// SQLite binding: the result table check and the loader's search, binding
// and remembered failure. The loaders here search temporary folders holding
// copies of the system's library and of a stub library that lacks one name.
#include "db/sqlite/SQLiteHeader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/MessageOf.h"
#include "db/ZeDbs.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::MessageOf;
using test::TempDir;

// Two tests compare this text whole, so the stub has to lack exactly this name and hold every name
// that is looked up before it.
constexpr const char* kStubMessage = "Функция sqlite3_clear_bindings не была загружена";

// The file of the system's SQLite library.
const fs::path& SystemLibraryFile() {
    // The lambda runs once, on the first call; later calls reuse the path. It loads the library,
    // then asks dladdr which file the address of entry 0 lies in, so no install path is written
    // here.
    static const fs::path file = [] {
        TSQLLiteLibraryLoader loader("");
        loader.Load();
        Dl_info info{};
        EXPECT_NE(dladdr(loader.EntryPoint(0), &info), 0);
        return fs::canonical(info.dli_fname);
    }();
    return file;
}

// Copies a library file to folder/relative, making the folders.
void Place(const fs::path& library, const TempDir& dir, const std::string& relative) {
    const fs::path target = dir.Path() / relative;
    fs::create_directories(target.parent_path());
    // Without options copy_file throws when the target exists, so a relative name can be placed
    // only once in a folder unless it is removed first.
    fs::copy_file(library, target);
}

// A loader for a program in dir, with no system library to fall back on.
TSQLLiteLibraryLoader LoaderIn(const TempDir& dir) {
    // The file prog is never created: its path only tells the loader which folder to search.
    return TSQLLiteLibraryLoader(dir / "prog", std::string(SqliteLibraryName), "");
}

TEST(SqliteResults, OnlyTheTableErrorsRaise) {
    // 262 is 6 + 256, an extended code whose low byte is 6. Plain 6 raises and 262 does not, so
    // the check compares the whole code and does not mask it.
    for (const int code : {0, 5, 100, 101, 27, -1, 1000, 262})
        EXPECT_NO_THROW(CheckSqliteResult(code)) << code;
    const struct {
        int code;
        const char* message;
    } errors[] = {
        {1, "SQL error or missing database"},
        {6, "A table in the database is locked"},
        {19, "Abort due to contraint violation"},
        {26, "File opened that is not a database file"},
    };
    for (const auto& error : errors)
        EXPECT_EQ(MessageOf<EZeDbException>([&] { CheckSqliteResult(error.code); }), error.message);
}

TEST(SqliteLoader, LibraryInASubfolderIsFoundAndBound) {
    TempDir dir;
    Place(SystemLibraryFile(), dir, "lib/sqlite/libsqlite3.so.0");
    TSQLLiteLibraryLoader loader = LoaderIn(dir);
    loader.EnsureLoaded();
    EXPECT_TRUE(loader.Loaded());
    EXPECT_EQ(loader.LibraryPath(), dir / "lib/sqlite/libsqlite3.so.0");
    // The index is a position in the table of entry point names. If that table is reordered, this
    // cast would call another function through the wrong signature.
    const auto libversion = reinterpret_cast<const char* (*)()>(loader.EntryPoint(19));
    EXPECT_EQ(std::string(libversion()).substr(0, 2), "3.");
}

TEST(SqliteLoader, ALibraryLackingOneNameFailsAndTheFailureIsKept) {
    TempDir dir;
    Place(KORVO_TEST_SQLITE_STUB, dir, "libsqlite3.so");
    // Both EnsureLoaded calls below use this one object, because the remembered failure belongs to
    // the loader. A new loader would search again and find the good library.
    TSQLLiteLibraryLoader loader = LoaderIn(dir);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.EnsureLoaded(); }), kStubMessage);
    EXPECT_FALSE(loader.Loaded());
    EXPECT_EQ(loader.LastError(), kStubMessage);
    // A good library now in place is not looked for: the first failure stands.
    fs::remove(dir.Path() / "libsqlite3.so");
    Place(SystemLibraryFile(), dir, "libsqlite3.so.0");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.EnsureLoaded(); }), kStubMessage);
}

TEST(SqliteLoader, TheProgramsOwnFolderWinsOverSubfolders) {
    {
        // The stub serves as a marker: its message can appear only if the file in the program's
        // own folder was chosen. Had the search preferred sub, Load would have succeeded.
        TempDir dir;
        Place(KORVO_TEST_SQLITE_STUB, dir, "libsqlite3.so.0");
        Place(SystemLibraryFile(), dir, "sub/libsqlite3.so.0");
        TSQLLiteLibraryLoader loader = LoaderIn(dir);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.Load(); }), kStubMessage);
    }
    {
        // The same folders with the files exchanged, so the result depends on the place of the
        // file and not on which of the two can be bound.
        TempDir dir;
        Place(SystemLibraryFile(), dir, "libsqlite3.so.0");
        Place(KORVO_TEST_SQLITE_STUB, dir, "sub/libsqlite3.so.0");
        TSQLLiteLibraryLoader loader = LoaderIn(dir);
        loader.Load();
        EXPECT_EQ(loader.LibraryPath(), dir / "libsqlite3.so.0");
    }
}

TEST(SqliteLoader, MissingOrBrokenLibrary) {
    TempDir dir;
    Place(SystemLibraryFile(), dir, "libsqlite3.so.0.8.6-gdb.py"); // not a library name
    {
        TSQLLiteLibraryLoader loader = LoaderIn(dir);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.Load(); }), "Не найден файл sqlite.dll");
    }
    {
        // A fallback library that cannot be opened ends in the same message as an empty search.
        TSQLLiteLibraryLoader loader(dir / "prog", std::string(SqliteLibraryName), "libkorvo-no-such.so.0");
        EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.Load(); }), "Не найден файл sqlite.dll");
    }
    fs::create_directories(dir.Path() / "deep/er");
    // The name alone makes this file a match, two folders down. Its content shows only when names
    // are bound, so the error speaks of sqlite3_open and not of a missing file.
    test::WriteFileBytes(dir.Path() / "deep/er/libsqlite3.so", "not a library");
    TSQLLiteLibraryLoader loader = LoaderIn(dir);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { loader.Load(); }), "Функция sqlite3_open не была загружена");
}

TEST(SqliteLoader, LibraryFileNames) {
    // FindLibraryFile works on a loader that has loaded nothing, and the paths below exist only as
    // text.
    const TSQLLiteLibraryLoader loader("");
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"libsqlite3.so", true},       {"LIBSQLITE3.SO.0", true},
        {"libsqlite3.so.0.8.6", true}, {"libsqlite3.so.0.8.6-gdb.py", false},
        {"libsqlite3.so~", false},     {"libsqlite3.sox", false},
        {"xlibsqlite3.so", false},
    };
    for (const auto& c : cases) {
        TStringList paths;
        paths.Add(std::string("/a/") + c.name);
        // An empty string means that no path in the list carries a library name. Case is ignored,
        // and after .so only a numeric version may follow.
        EXPECT_EQ(loader.FindLibraryFile(paths), c.taken ? paths.Strings(0) : "") << c.name;
    }
}

TEST(SqliteLoader, TheProcessLibraryServesTheWrappers) {
    // The sqlite3_ calls below go through the library bound here, so this has to come first.
    EnsureSqliteLoaded();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select 40 + 2", -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 42);
    // The statement must be finalized before the close: sqlite3_close answers SQLITE_BUSY while a
    // statement of the connection is alive.
    EXPECT_EQ(sqlite3_finalize(stmt), SQLITE_OK);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

} // namespace
} // namespace korvo
