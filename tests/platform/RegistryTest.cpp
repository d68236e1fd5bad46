// The registry file: values by name, escaping, trees, and files it refuses.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace korvo {
namespace {

struct RegistryFolder {
    test::TempDir dir;
    test::ScopedEnv home{"XDG_CONFIG_HOME", dir.Path().string()};
};

TEST(Registry, ValuesByNameIgnoringCase) {
    RegistryFolder folder;
    EXPECT_EQ(RegistryFileName(), folder.dir / "Korvo/registry");
    std::string value = "old";
    EXPECT_FALSE(RegReadString("TypeLib\\A", value)); // no file yet
    EXPECT_EQ(value, "old");
    EXPECT_TRUE(RegWriteString("TypeLib\\A\\1.0", "Имя"));
    EXPECT_TRUE(RegWriteString("TypeLib\\A\\1.0\\0\\win32", "/opt/korvo/Korvo\\110"));
    EXPECT_TRUE(RegWriteString("typelib\\a\\1.0", "Name"));
    EXPECT_TRUE(RegReadString("TYPELIB\\A\\1.0", value));
    EXPECT_EQ(value, "Name");
    EXPECT_EQ(test::ReadFileBytes(RegistryFileName()),
              "TypeLib\\A\\1.0\tName\nTypeLib\\A\\1.0\\0\\win32\t/opt/korvo/Korvo\\110\n");
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(RegistryFileName()).permissions() &
                  (perms::group_all | perms::others_all),
              perms::none);
}

TEST(Registry, EscapesSeparatorsInNamesAndValues) {
    RegistryFolder folder;
    EXPECT_TRUE(RegWriteString("a\tb%", "line 1\r\nline 2\t100%"));
    EXPECT_EQ(test::ReadFileBytes(RegistryFileName()), "a%09b%25\tline 1%0D%0Aline 2%09100%25\n");
    std::string value;
    EXPECT_TRUE(RegReadString("a\tb%", value));
    EXPECT_EQ(value, "line 1\r\nline 2\t100%");
}

TEST(Registry, DeleteTreeRemovesTheNameAndWhatIsBelowIt) {
    RegistryFolder folder;
    for (const char* name : {"K", "K\\x", "K\\x\\y", "KEY", "L\\K"})
        ASSERT_TRUE(RegWriteString(name, name));
    EXPECT_TRUE(RegDeleteTree("k"));
    std::string value;
    for (const char* name : {"K", "K\\x", "K\\x\\y"})
        EXPECT_FALSE(RegReadString(name, value)) << name;
    for (const char* name : {"KEY", "L\\K"})
        EXPECT_TRUE(RegReadString(name, value)) << name;
}

TEST(Registry, KeysAndTheirSubkeys) {
    RegistryFolder folder;
    for (const char* name : {"A\\temp\\{1}", "a\\TEMP\\{2}\\x", "A\\temp\\{1}\\y", "A\\tempo\\{3}", "A\\temp"})
        ASSERT_TRUE(RegWriteString(name, "v"));
    EXPECT_EQ(RegSubkeyNames("A\\Temp"), (std::vector<std::string>{"{1}", "{2}"}));
    EXPECT_TRUE(RegSubkeyNames("A\\temp\\{2}\\x").empty());
    EXPECT_TRUE(RegKeyExists("a\\temp\\{2}"));
    EXPECT_TRUE(RegKeyExists("A\\temp"));
    EXPECT_FALSE(RegKeyExists("A\\te"));
    EXPECT_TRUE(RegDeleteTree("A\\temp"));
    EXPECT_FALSE(RegKeyExists("A\\temp"));
    EXPECT_TRUE(RegSubkeyNames("A\\temp").empty());
    EXPECT_EQ(RegSubkeyNames("A"), (std::vector<std::string>{"tempo"}));
}

TEST(Registry, RefusesFilesItCannotTrust) {
    RegistryFolder folder;
    const std::filesystem::path file = RegistryFileName();
    std::filesystem::create_directories(file.parent_path());
    // Lines without a tab are skipped; a stray "%" stays.
    test::WriteFileBytes(file, "junk\nname\tvalue %zz\n");
    std::string value;
    EXPECT_TRUE(RegReadString("name", value));
    EXPECT_EQ(value, "value %zz");
    EXPECT_FALSE(RegReadString("junk", value));

    test::WriteFileBytes(file, std::string((4u << 20) + 1, 'x'));
    EXPECT_FALSE(RegReadString("name", value));
    EXPECT_FALSE(RegWriteString("name", "v")); // not overwritten
    EXPECT_EQ(std::filesystem::file_size(file), (4u << 20) + 1);

    const test::ScopedEnv blocked("XDG_CONFIG_HOME", folder.dir / "file");
    test::WriteFileBytes(folder.dir / "file", "a file, not a folder");
    EXPECT_FALSE(RegWriteString("name", "v"));
}

} // namespace
} // namespace korvo
