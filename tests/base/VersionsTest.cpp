// Version blocks: the translation key, values and the two failures.
#include "base/Versions.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

TEST(FileVersionInfo, TheRunningProgramHasItsBlock) {
    const TFileVersionInfo& info = ProgramVersionInfo();
    EXPECT_EQ(info.FileName(), ProgramFileName());
    EXPECT_EQ(info.GetTranslation(), "041904e3");
    EXPECT_FALSE(info.ReadsWideText());
    EXPECT_EQ(info.GetProductName(), "Korvo");
    EXPECT_FALSE(info.GetFileVersion().empty());
    EXPECT_EQ(&ProgramVersionInfo(), &info);
}

TEST(FileVersionInfo, TranslationKeyAndMissingValues) {
    TVersionBlock block;
    block.Translations.push_back({0x0409, 0x04E4});
    block.Values.push_back({"040904e4", "FileVersion", "1.2.3.4"});
    const TFileVersionInfo info("/opt/a.exe", block);
    EXPECT_EQ(info.GetTranslation(), "040904e4");
    EXPECT_TRUE(info.ReadsWideText());
    EXPECT_EQ(info.GetFileVersion(), "1.2.3.4");
    try {
        info.GetLegalCopyright();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            "Ошибка при получении информации (\\StringFileInfo\\040904e4\\LegalCopyright) о версии файла "
            "/opt/a.exe");
    }
    EXPECT_EQ(TFileVersionInfo("x", TVersionBlock{}).GetTranslation(), "041904e3");
}

TEST(FileVersionInfo, AFileWithoutABlock) {
    try {
        TFileVersionInfo info("/etc/hostname");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка при получении версии файла /etc/hostname");
    }
}

} // namespace
} // namespace korvo
