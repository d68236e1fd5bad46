// INI profile strings: reading by section and key ignoring case, windows-1251
// text, the value limit, and writes that keep the rest of the file as written.
#include <gtest/gtest.h>

#include "platform/CodePages.h"
#include "platform/ProfileStrings.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

TEST(ProfileStringsTest, ReadsValuesByCaseInsensitiveNames) {
    test::TempDir dir;
    const std::string file = dir / "prog.INI";
    test::WriteFileBytes(file, "; comment=no\r\n[TMainForm]\r\n  Grid(7) = pages/grid.htm  \r\nTools.Button2=\"#12 popups.txt\"\r\n"
                               "[Other]\nName=" + Utf8ToCp1251("Карта") + "\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"TMainForm", "Grid(7)", "pages/grid.htm"},
        {"tmainform", "TOOLS.BUTTON2", "#12 popups.txt"},
        {"Other", "Name", "Карта"},
        {"TMainForm", "Name", "default"},
        {"Missing", "Grid(7)", "default"},
        {"", "comment", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", file), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(GetPrivateProfileString("TMainForm", "Grid(7)", "", dir / "none.INI"), "");
}

TEST(ProfileStringsTest, ValuesAreCutTo256Characters) {
    test::TempDir dir;
    const std::string file = dir / "prog.INI";
    test::WriteFileBytes(file, "[S]\nK=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", file), std::string(256, 'x'));
}

TEST(ProfileStringsTest, WritesChangeOneLineAndKeepTheRest) {
    test::TempDir dir;
    const std::string file = dir / "prog.INI";
    const std::string head = "; help map\r\n[TMainForm]\r\nGrid=a.htm\r\n";
    const std::string tail = "\r\n[Other]\r\nX=1\r\n";
    test::WriteFileBytes(file, head + tail);

    ASSERT_TRUE(WritePrivateProfileString("tmainform", "GRID", "b.htm", file));
    EXPECT_EQ(test::ReadFileBytes(file), "; help map\r\n[TMainForm]\r\nGRID=b.htm\r\n" + tail);

    ASSERT_TRUE(WritePrivateProfileString("TMainForm", "Кнопка", "#12 popups.txt", file));
    EXPECT_EQ(test::ReadFileBytes(file), "; help map\r\n[TMainForm]\r\nGRID=b.htm\r\n" + Utf8ToCp1251("Кнопка") +
                                             "=#12 popups.txt\r\n" + tail);
    EXPECT_EQ(GetPrivateProfileString("TMAINFORM", "кнопка", "", file), "#12 popups.txt");

    ASSERT_TRUE(WritePrivateProfileString("New", "K", "v", file));
    EXPECT_TRUE(test::ReadFileBytes(file).ends_with("X=1\r\n[New]\r\nK=v\r\n"));
}

TEST(ProfileStringsTest, WritesMakeAMissingFileAndRefuseLineBreaks) {
    test::TempDir dir;
    const std::string file = dir / "new.INI";
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", file));
    EXPECT_EQ(test::ReadFileBytes(file), "[S]\r\nK=v\r\n");
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "a\r\n[T]", file));
    EXPECT_FALSE(WritePrivateProfileString("S", "K=", "v", file));
    EXPECT_FALSE(WritePrivateProfileString("S]", "K", "v", file));
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", dir / "no/folder/x.INI"));
    EXPECT_EQ(test::ReadFileBytes(file), "[S]\r\nK=v\r\n");
    // A last line without a line end gets one before the added key.
    test::WriteFileBytes(file, "[S]\nA=1");
    ASSERT_TRUE(WritePrivateProfileString("s", "B", "2", file));
    EXPECT_EQ(test::ReadFileBytes(file), "[S]\nA=1\r\nB=2\r\n");
}

} // namespace
} // namespace korvo
