// Opening help topics: the topic forms ShowTopic turns into help commands,
// the refusal of paths out of the help file, and the folder viewer's pages
// and popup texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "baseui/FormUtils.h"
#include "baseui/HelpRecording.h"
#include "baseui/HtmlHelps.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/CodePages.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Checks help calls at two levels. The first three tests install a recording viewer and look at
// the command, file name and popup id that reach it, so no page is needed on disk. The
// FolderHelpViewerTest ones install no viewer and let the calls work on a real folder with a popup
// file and a symlink. In both, errors show up as questions recorded by the scripted prompter, so
// an empty list means that no error box appeared. The installed viewer is shared by the whole
// program, so each test puts the previous one back.
TEST(HtmlHelpsTest, ShowTopicTurnsTopicsIntoHelpCommands) {
    test::ScopedHelpViewer scopedViewer;
    test::ScopedPrompter scopedPrompter;
    const std::string file = HelpFileName();
    ASSERT_TRUE(file.ends_with(".CHM"));
    // "#" and a number before a file name ask for a popup; "$" marks the number as hexadecimal, so
    // $1F is 16 + 15 = 31, and the extra spaces are skipped. Without a file name, as in "" and
    // "#7", the start page opens and the number is dropped.
    const struct {
        const char* topic;
        uint32_t command;
        std::string fileName;
        uint32_t popupId;
    } cases[] = {
        {"#12 popups.txt", HH_DISPLAY_TEXT_POPUP, file + "::/popups.txt", 12},
        {"#$1F   texts/tips.txt", HH_DISPLAY_TEXT_POPUP, file + "::/texts/tips.txt", 31},
        {"pages/index.htm", HH_DISPLAY_TOPIC, file + "::/pages/index.htm", 0},
        {"", HH_DISPLAY_TOPIC, file, 0},
        {"#7", HH_DISPLAY_TOPIC, file, 0},
    };
    for (const auto& c : cases) {
        // Keeps calls[0] the call of the current topic.
        scopedViewer.viewer->calls.clear();
        WhatsThis().ShowTopic(c.topic);
        ASSERT_EQ(scopedViewer.viewer->calls.size(), 1u) << c.topic;
        const test::HelpCall& call = scopedViewer.viewer->calls[0];
        EXPECT_EQ(call.command, c.command) << c.topic;
        EXPECT_EQ(call.fileName, c.fileName) << c.topic;
        EXPECT_EQ(call.popupId, c.popupId) << c.topic;
    }
    EXPECT_TRUE(scopedPrompter.prompter->asked.empty());
}

TEST(HtmlHelpsTest, TheEndClosesTheHelpOnlyWhenItWasCalled) {
    CloseHtmlHelp(); // whatever earlier tests opened
    // Installed after the first close, so that a close command for earlier help is not recorded
    // here.
    test::ScopedHelpViewer scoped;
    CloseHtmlHelp();
    EXPECT_TRUE(scoped.viewer->calls.empty());
    HtmlHelpCall(nullptr, "k.chm::/a.htm", HH_DISPLAY_TOPIC);
    CloseHtmlHelp();
    // The topic is call 0 and the close command call 1.
    ASSERT_EQ(scoped.viewer->calls.size(), 2u);
    EXPECT_EQ(scoped.viewer->calls[1].command, HH_CLOSE_ALL);
    CloseHtmlHelp(); // closed once
    EXPECT_EQ(scoped.viewer->calls.size(), 2u);
}

TEST(HtmlHelpsTest, PathsOutOfTheHelpFileAreRefusedWithTheHelpError) {
    test::ScopedHelpViewer scopedViewer;
    test::ScopedPrompter scopedPrompter;
    // The third path starts inside but climbs out: pages goes one level down, the two ".." go two
    // up. The last shows that the file of a popup is checked like a page.
    for (const char* topic : {"../secret.htm", "/etc/passwd", "pages/../../secret.htm", "#3 ../../popups.txt"}) {
        scopedPrompter.prompter->asked.clear();
        WhatsThis().ShowTopic(topic);
        // The refusal comes before the viewer is called.
        EXPECT_TRUE(scopedViewer.viewer->calls.empty()) << topic;
        ASSERT_EQ(scopedPrompter.prompter->asked.size(), 1u) << topic;
        EXPECT_TRUE(scopedPrompter.prompter->asked[0].text.starts_with("Ошибка справочной системы: ")) << topic;
        EXPECT_EQ(scopedPrompter.prompter->asked[0].flags, MB_OK | MB_ICONERROR);
    }
    // Inside the file, ".." that stays inside is accepted.
    WhatsThis().ShowTopic("pages/../index.htm");
    ASSERT_EQ(scopedViewer.viewer->calls.size(), 1u);
    // The path is checked but passed on as written, with its ".." still in it.
    EXPECT_EQ(scopedViewer.viewer->calls[0].fileName, HelpFileName() + "::/pages/../index.htm");
}

class FolderHelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetHelpViewer(nullptr);
        std::filesystem::create_directories(dir.Path() / "prog.help/pages");
        // Sections start with a ".topic" line, and the file has CRLF line ends and Windows-1251
        // text. Topic 12 has two lines and a blank one before the next section, to test where its
        // text ends.
        test::WriteFileBytes(dir.Path() / "prog.help/popups.txt",
                             ".topic 11\r\nOne\r\n.topic 12\r\n" + Utf8ToCp1251("Кнопка печати") +
                                 "\r\nsecond\r\n\r\n.topic 13\r\nThree\r\n");
        test::WriteFileBytes(dir.Path() / "secret.htm", "secret");
        // The link's own path lies inside the folder and has no "..", so only following it to its
        // target shows that it leads out.
        std::filesystem::create_symlink(dir.Path() / "secret.htm", dir.Path() / "prog.help/pages/link.htm");
    }
    void TearDown() override { SetHelpViewer(previous_); }

    test::TempDir dir;
    test::ScopedPrompter scopedPrompter;
    std::string chm() const { return dir / "prog.CHM"; }

private:
    std::shared_ptr<THelpViewer> previous_;
};

TEST_F(FolderHelpViewerTest, PopupTextsComeFromTopicSections) {
    EXPECT_EQ(HelpFolderOf(chm()), dir / "prog.help");
    const std::string popups = dir / "prog.help/popups.txt";
    // The text comes back as UTF-8 with plain LF between lines and without the trailing blank
    // line.
    EXPECT_EQ(ReadHelpPopupText(popups, 12), "Кнопка печати\nsecond");
    EXPECT_EQ(ReadHelpPopupText(popups, 13), "Three");
    // An unknown topic and an unreadable file give the same nullopt.
    EXPECT_EQ(ReadHelpPopupText(popups, 14), std::nullopt);
    EXPECT_EQ(ReadHelpPopupText(dir / "none.txt", 1), std::nullopt);

    THHPopup popup;
    popup.idString = 11;
    EXPECT_NE(HtmlHelpCall(nullptr, chm() + "::/popups.txt", HH_DISPLAY_TEXT_POPUP, &popup), 0);
    EXPECT_NE(HtmlHelpCall(nullptr, chm(), HH_CLOSE_ALL), 0);
    EXPECT_TRUE(scopedPrompter.prompter->asked.empty());
    // No section has this number, so the call returns 0 and shows one error box, which names the
    // file by its path inside the help.
    popup.idString = 99;
    EXPECT_EQ(HtmlHelpCall(nullptr, chm() + "::/popups.txt", HH_DISPLAY_TEXT_POPUP, &popup), 0);
    ASSERT_EQ(scopedPrompter.prompter->asked.size(), 1u);
    EXPECT_EQ(scopedPrompter.prompter->asked[0].text,
              "Ошибка справочной системы: Текст 99 справки \"popups.txt\" не найден");
}

TEST_F(FolderHelpViewerTest, PagesResolveInsideTheFolderOnly) {
    const std::string folder = dir / "prog.help";
    // Resolved paths are canonical, so the expected prefix must be too.
    const std::string inside = std::filesystem::canonical(folder).string();
    // This page was never created: resolving checks where a path leads, not whether a file is
    // there.
    EXPECT_EQ(ResolveHelpPath(folder, "pages/index.htm"), inside + "/pages/index.htm");
    EXPECT_EQ(ResolveHelpPath(folder, "pages/link.htm"), std::nullopt); // a link out of the folder
    EXPECT_EQ(ResolveHelpPath(folder, "../secret.htm"), std::nullopt);
    EXPECT_EQ(ResolveHelpPath(folder, dir / "secret.htm"), std::nullopt);
    EXPECT_EQ(ResolveHelpPath(dir / "none.help", "index.htm"), std::nullopt);

    // A missing page: the opener's error through the help error box; nothing is started.
    EXPECT_EQ(HtmlHelpCall(nullptr, chm() + "::/pages/none.htm", HH_DISPLAY_TOPIC), 0);
    EXPECT_EQ(HtmlHelpCall(nullptr, chm() + "::/pages/link.htm", HH_DISPLAY_TOPIC), 0);
    EXPECT_EQ(HtmlHelpCall(nullptr, chm(), HH_DISPLAY_TOPIC), 0); // no default page
    // One box for each failed call, in call order: the missing file, the link refused while
    // resolving, and the folder without a start page.
    ASSERT_EQ(scopedPrompter.prompter->asked.size(), 3u);
    EXPECT_TRUE(scopedPrompter.prompter->asked[0].text.starts_with("Ошибка справочной системы: Файл или папка"));
    EXPECT_EQ(scopedPrompter.prompter->asked[1].text,
              "Ошибка справочной системы: Раздел справки \"pages/link.htm\" не найден");
    EXPECT_TRUE(scopedPrompter.prompter->asked[2].text.starts_with(
        "Ошибка справочной системы: Начальная страница справки"));
}

} // namespace
} // namespace korvo
