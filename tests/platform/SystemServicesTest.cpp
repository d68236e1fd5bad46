// Replacing a file's contents: the new bytes arrive whole, the old file's
// owner, group and permission bits stay, a new file is private.
#include "platform/SystemServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// The temporary files beside the target are gone after every call.
size_t FilesIn(const test::TempDir& dir) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++count;
    return count;
}

TEST(ReplaceFileContents, KeepsTheModeAndMakesNewFilesPrivate) {
    test::TempDir dir;
    const std::string fresh = dir / "fresh.ini";
    ReplaceFileContents(fresh, "a = 1\n");
    EXPECT_EQ(test::ReadFileBytes(fresh), "a = 1\n");
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0600u);

    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0444}}) {
        SCOPED_TRACE(mode);
        const std::string file = dir / "kept.ini";
        test::WriteFileBytes(file, "old");
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        ReplaceFileContents(file, "new");
        EXPECT_EQ(test::ReadFileBytes(file), "new");
        EXPECT_EQ(StatOf(file).st_mode & 07777, mode);
    }
    EXPECT_EQ(FilesIn(dir), 2u);

    // A folder that is not there: nothing is written and the error says why.
    EXPECT_THROW(ReplaceFileContents(dir / "missing/x.ini", "x"), EOSError);
    EXPECT_EQ(FilesIn(dir), 2u);
}

// A document a user saves is new with the bits a plain creation gives (the
// umask decides, so the group reads it as usual), not those of the private
// temporary file it was written through; an old one keeps its own.
TEST(ReplaceFileContents, NewDocumentsTakeTheBitsOfAPlainCreation) {
    test::TempDir dir;
    const mode_t old = umask(027);
    EXPECT_EQ(CurrentUmask(), mode_t{027});
    ReplaceFileContents(dir / "map.kdt", "x", TNewFileMode::Plain);
    umask(022);
    EXPECT_EQ(CurrentUmask(), mode_t{022});
    ReplaceFileContents(dir / "layout.afr", "x", TNewFileMode::Plain);
    ReplaceFileContents(dir / "secret.ini", "x", TNewFileMode::Private);
    umask(old);
    EXPECT_EQ(StatOf(dir / "map.kdt").st_mode & 07777, 0640u);
    EXPECT_EQ(StatOf(dir / "layout.afr").st_mode & 07777, 0644u);
    EXPECT_EQ(StatOf(dir / "secret.ini").st_mode & 07777, 0600u);
    ASSERT_EQ(chmod((dir / "layout.afr").c_str(), 0604), 0);
    ReplaceFileContents(dir / "layout.afr", "y", TNewFileMode::Plain);
    EXPECT_EQ(StatOf(dir / "layout.afr").st_mode & 07777, 0604u);
    EXPECT_EQ(FilesIn(dir), 3u);
}

TEST(ReplaceFileContents, KeepsTheOwnerAndGroup) {
    test::TempDir dir;
    const std::string file = dir / "odbc.ini";
    test::WriteFileBytes(file, "[a]\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (geteuid() == 0) {
        // Only root may give a file to others: another owner and group are kept.
        ASSERT_EQ(chown(file.c_str(), 4321, 8765), 0);
        ReplaceFileContents(file, "[b]\n");
        const struct stat st = StatOf(file);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
        ReplaceFileContents(file, "[b]\n");
        const struct stat st = StatOf(file);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_gid, getegid());
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(test::ReadFileBytes(file), "[b]\n");
}

} // namespace
} // namespace korvo
