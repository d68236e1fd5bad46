// The drive map (Windows names to local ones and back) and the file queries
// over stat and statfs, on temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Bit 0 of the drive mask stands for A, so C alone is 1 << 2. Letters are accepted in either case.
TEST(DriveMapTest, DefaultIsCOnTheRoot) {
    const TDriveMap map;
    EXPECT_EQ(map.LogicalDrives(), 1u << 2);
    EXPECT_EQ(map.Folder('c'), "/");
    EXPECT_EQ(map.DriveType('C'), DRIVE_FIXED);
    EXPECT_EQ(map.DriveType('D'), DRIVE_NO_ROOT_DIR);
}

TEST(DriveMapTest, WindowsNamesToLocal) {
    TDriveMap map;
    // The closing slash is dropped when the folder is stored, so that joining a name to it does
    // not double the slash.
    ASSERT_TRUE(map.SetDrive('d', "/data/maps/"));
    EXPECT_EQ(map.Folder('D'), "/data/maps");
    // An empty optional means the name has no local form: a drive that is not mapped, a relative
    // name, a server share, or a rooted name without a drive. Names that already start with a
    // slash pass unchanged, and ".." is handed on without being resolved.
    const struct {
        const char* name;
        std::optional<std::string> local;
    } cases[] = {
        {"C:\\etc\\hosts", "/etc/hosts"},
        {"c:/etc", "/etc"},
        {"C:", "/"},
        {"C:\\", "/"},
        {"D:\\Rasters\\a.tif", "/data/maps/Rasters/a.tif"},
        {"d:\\Rasters\\", "/data/maps/Rasters/"},
        {"D:", "/data/maps"},
        {"D:\\Rasters\\..\\x", "/data/maps/Rasters/../x"},
        {"/srv/x", "/srv/x"},
        {"E:\\a", std::nullopt},
        {"Rasters\\a.tif", std::nullopt},
        {"\\\\server\\share\\a", std::nullopt},
        {"\\a", std::nullopt},
        {"", std::nullopt},
        {"1:\\a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.ToLocal(c.name), c.local) << c.name;
    // The length is passed so that the string keeps its embedded null. Built from the literal
    // alone it would end at C:\a and be accepted.
    EXPECT_EQ(map.ToLocal(std::string("C:\\a\0b", 7)), std::nullopt);
}

TEST(DriveMapTest, LocalNamesBackToWindows) {
    TDriveMap map;
    map.SetDrive('D', "/data/maps");
    map.SetDrive('E', "/data/maps/Rasters");
    EXPECT_EQ(map.ToWindows("/data/maps/Vector/a.shp"), "D:\\Vector\\a.shp");
    EXPECT_EQ(map.ToWindows("/data/maps/Rasters/a.tif"), "E:\\a.tif"); // the longest folder wins
    // /data/maps is only a prefix of the text here, not a whole component, so the name falls to C
    // on the root.
    EXPECT_EQ(map.ToWindows("/data/mapsOld/a"), "C:\\data\\mapsOld\\a");
    // A mapped folder itself becomes the root of its drive, with the backslash, since a bare "D:"
    // is not a root in Windows.
    EXPECT_EQ(map.ToWindows("/data/maps"), "D:\\");
    EXPECT_EQ(map.ToWindows("/"), "C:\\");
    map.Clear();
    EXPECT_EQ(map.LogicalDrives(), 0u);
    // With no drive left, a local name comes back as it was, while the other direction has no
    // answer at all.
    EXPECT_EQ(map.ToWindows("/etc/hosts"), "/etc/hosts");
    EXPECT_EQ(map.ToLocal("C:\\etc"), std::nullopt);
}

TEST(DriveMapTest, BadDrivesAreRefused) {
    TDriveMap map;
    EXPECT_FALSE(map.SetDrive('1', "/x"));
    EXPECT_FALSE(map.SetDrive('D', "relative/x"));
    EXPECT_FALSE(map.SetDrive('D', ""));
    // Refused calls leave the map as it was, with only the default C.
    EXPECT_EQ(map.LogicalDrives(), 1u << 2);
}

// Both sides are compared by component and with case: /a/bc shares its first letters with /a/b but
// lies outside it. The root needs care because its name already ends in the separator.
TEST(DriveMapTest, PathWithinFolderByWholeComponents) {
    EXPECT_TRUE(PathWithinFolder("/a/b", "/a/b"));
    EXPECT_TRUE(PathWithinFolder("/a/b/c", "/a/b"));
    EXPECT_FALSE(PathWithinFolder("/a/bc", "/a/b"));
    EXPECT_FALSE(PathWithinFolder("/a", "/a/b"));
    EXPECT_FALSE(PathWithinFolder("/A/b", "/a/b"));
    EXPECT_TRUE(PathWithinFolder("/x", "/"));
}

TEST(FileSystemTest, ErrnoToWindowsCodes) {
    EXPECT_EQ(FileErrorFromErrno(0), 0);
    EXPECT_EQ(FileErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FileErrorFromErrno(ENOTDIR), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FileErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileErrorFromErrno(EMFILE), ERROR_TOO_MANY_OPEN_FILES);
    // EXDEV stands for codes without a match of their own, which end in the general failure.
    EXPECT_EQ(FileErrorFromErrno(EXDEV), ERROR_GEN_FAILURE);
}

TEST(FileSystemTest, FileTimesTakeThePackedForm) {
    // Adding 0.5 before the cast rounds to the nearest second, as a day fraction turned into
    // seconds can land just below the whole number. This works for the dates used here because
    // they all lie after 1970.
    const auto unix = [](int y, int mo, int d, int h, int mi, int s) {
        return static_cast<int64_t>(DateTimeToUnixSeconds(EncodeDateTime(y, mo, d, h, mi, s, 0)) + 0.5);
    };
    // The packed form keeps seconds in steps of two, so 7 drops to 6 while 8 stays.
    EXPECT_EQ(PackedFileTimeToDateTime(unix(2001, 2, 3, 4, 5, 7)), EncodeDateTime(2001, 2, 3, 4, 5, 6, 0));
    EXPECT_EQ(PackedFileTimeToDateTime(unix(2001, 2, 3, 4, 5, 8)), EncodeDateTime(2001, 2, 3, 4, 5, 8, 0));
    // Times outside the packed range are held at its ends: 1970 becomes the start of 1980, and
    // 2300 becomes the last even second of 2107.
    EXPECT_EQ(PackedFileTimeToDateTime(0), EncodeDate(1980, 1, 1));
    EXPECT_EQ(PackedFileTimeToDateTime(unix(2300, 1, 1, 0, 0, 0)), EncodeDateTime(2107, 12, 31, 23, 59, 58, 0));
}

TEST(FileSystemTest, AttributeDataOfFilesAndFolders) {
    const test::TempDir dir;
    test::WriteFileBytes(dir / "a.tif", "12345");
    test::WriteFileBytes(dir / ".hidden", "");
    test::WriteFileBytes(dir / "locked", "");
    // Without any write permission the file must show as read-only.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir / "sub");

    TFileAttributeData data;
    ASSERT_TRUE(GetFileAttributesEx(dir / "a.tif", data));
    EXPECT_EQ(data.Attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.Size, 5u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.tif").c_str(), &st), 0);
    // The expected time comes from the file's own stat, so the test does not depend on when it
    // runs.
    EXPECT_EQ(data.LastWriteTime, PackedFileTimeToDateTime(st.st_mtim.tv_sec));
    ASSERT_TRUE(GetFileAttributesEx(dir / ".hidden", data));
    EXPECT_EQ(data.Attributes, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(GetFileAttributesEx(dir / "locked", data));
    EXPECT_EQ(data.Attributes, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(GetFileAttributesEx(dir / "sub/", data));
    EXPECT_EQ(data.Attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetFileAttributesEx(dir / "missing", data));
}

TEST(FileSystemTest, VolumeOfAFolder) {
    const test::TempDir dir;
    TVolumeInfo info;
    ASSERT_TRUE(GetVolumeInformation(dir.Path().string(), info));
    EXPECT_GT(info.MaxComponentLength, 0);
    EXPECT_FALSE(info.FileSystemName.empty());
    // Each flag is one bit, so 3 means that both are set.
    EXPECT_EQ(info.FileSystemFlags & (FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES), 3);
    EXPECT_TRUE(info.Label.empty());
    EXPECT_FALSE(GetVolumeInformation(dir / "missing", info));
}

} // namespace
} // namespace korvo
