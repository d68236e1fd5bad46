// The data server's tray menu, on the offscreen platform: the shutdown item
// only with a callback, the administration item as the default, and the
// question before the shutdown.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "platform/MessageQueue.h"
#include "server/KorvoServerObjects.h"
#include "serverui/KorvoServerTBIcons.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Answers every question with one button and keeps what was asked.
class TrayAnsweringPrompter : public TPrompter {
public:
    explicit TrayAnsweringPrompter(int answer) : answer_(answer) {}
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        // Caption, text and flags go into one string, the flags in decimal, so a single comparison
        // checks the whole question.
        Asked.push_back(caption + "|" + text + "|" + std::to_string(flags));
        return answer_;
    }
    std::vector<std::string> Asked;

private:
    int answer_;
};

// Members initialise in declaration order: the directory and the environment variable are in place
// before the configuration is made, and the server comes last because it is built on *config.
class KorvoServerTBIconsTest : public testing::Test {
protected:
    TempDir dir;
    ScopedEnv common{"KORVO_COMMON_DATA", dir / "common"};
    ComPtr<TProgConfig> config{new TProgConfig(dir.Path().string(), "Zendrax", "Korvo", "KorvoServer", true)};
    std::unique_ptr<TKorvoServer> server =
        std::make_unique<TKorvoServer>(*config, &Application().MessageQueue());
    int shutdowns = 0;

    // This body runs before any member is destroyed. The server is reset by hand so that it is
    // gone before ReleaseLinks is called on the configuration it was given.
    ~KorvoServerTBIconsTest() override {
        // The prompter is set globally, so a test's canned answer would otherwise outlast its
        // fixture.
        SetPrompter(nullptr);
        server.reset();
        config->ReleaseLinks();
    }

    // Texts come in menu order, so comparing the vectors checks the order of the items as well as
    // their presence.
    static std::vector<std::string> Texts(const QMenu& menu) {
        std::vector<std::string> texts;
        for (const QAction* action : menu.actions())
            texts.push_back(action->text().toStdString());
        return texts;
    }
    // Call this before the menu is made, as the tests do, for the shutdown item to appear. The
    // callback only counts, so the server outlives a confirmed shutdown.
    void CountShutdowns() {
        server->ServerObject().SetOnShutdown([this](TKorvoServer&, IUnknown*) { ++shutdowns; });
    }
};

TEST_F(KorvoServerTBIconsTest, WithoutAShutdownCallbackTheMenuHasOnlyTheAdministration) {
    TKorvoServerTBIcons icons(*server);
    EXPECT_EQ(icons.Icon().toolTip().toStdString(), ServerProgramTitle);
    const std::unique_ptr<QMenu> menu = icons.CreateMenu();
    EXPECT_EQ(Texts(*menu), std::vector<std::string>{TrayAdministrationText});
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text().toStdString(), TrayAdministrationText);
}

TEST_F(KorvoServerTBIconsTest, WithACallbackTheShutdownItemFollows) {
    CountShutdowns();
    TKorvoServerTBIcons icons(*server);
    const std::unique_ptr<QMenu> menu = icons.CreateMenu();
    EXPECT_EQ(Texts(*menu), (std::vector<std::string>{TrayAdministrationText, TrayShutdownText}));
    EXPECT_EQ(menu->defaultAction(), menu->actions().front());
}

TEST_F(KorvoServerTBIconsTest, AnsweringNoKeepsTheServerAndYesCallsTheCallback) {
    CountShutdowns();
    TKorvoServerTBIcons icons(*server);
    const std::unique_ptr<QMenu> menu = icons.CreateMenu();
    QAction* shutdown = menu->actions().back();

    // Kept in a local pointer so that Asked can still be read after the trigger.
    auto no = std::make_shared<TrayAnsweringPrompter>(IDNO);
    SetPrompter(no);
    shutdown->trigger();
    EXPECT_EQ(shutdowns, 0);
    ASSERT_EQ(no->Asked.size(), 1u);
    EXPECT_EQ(no->Asked[0], std::string(ServerProgramTitle) + "|" + TrayShutdownQuestion + "|" +
                                std::to_string(MB_YESNO | MB_ICONQUESTION));

    SetPrompter(std::make_shared<TrayAnsweringPrompter>(IDYES));
    shutdown->trigger();
    // The count goes from 0 to 1: the refused question left nothing pending, and one yes makes one
    // call.
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(KorvoServerTBIconsTest, TheShellMakesTheHiddenMainFormAndShowsTheIconWhileItRuns) {
    // The display name belongs to the whole process, so it is saved here and put back at the end
    // for later tests.
    const QString displayName = QGuiApplication::applicationDisplayName();
    TMessageQueue queue;
    CountShutdowns();
    {
        TTrayServerShell shell(nullptr, queue);
        // No display name: it would suffix every window title of the program.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);
        EXPECT_EQ(shell.MainForm().windowTitle().toStdString(), ServerMainFormCaption);
        EXPECT_EQ(shell.Icons(), nullptr);
        // The expectations in the posted function count only if it runs; without this flag, a Run
        // that returned early would pass unnoticed.
        bool ran = false;
        // The request runs inside the shell's loop, as a client's would.
        queue.Post([&] {
            ran = true;
            ASSERT_NE(shell.Icons(), nullptr);
            EXPECT_TRUE(shell.Icons()->Icon().isVisible());
            EXPECT_FALSE(shell.MainForm().isVisible());
            shell.Quit();
        });
        shell.Run(*server);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(shell.MainForm().isVisible());
    }
    // Quitting the shell is not a shutdown request, so the callback set above must not have been
    // called.
    EXPECT_EQ(shutdowns, 0);
    QGuiApplication::setApplicationDisplayName(displayName);
}

} // namespace
} // namespace korvo::test
