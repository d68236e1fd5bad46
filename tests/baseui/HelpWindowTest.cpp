// Help pages without an application associated with HTML: the program's own
// help window shows them, follows the links between them (and no link out of
// the help), goes back, forward and to the contents, opens in the middle of
// the screen, closes on Esc and with the help; with an association the pages
// go to the application instead.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "baseui/HelpWindows.h"
#include "baseui/HtmlHelps.h"
#include "baseui/ScriptedPrompter.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Each test works on a real help folder in a temporary directory, with no viewer installed, so
// that HtmlHelpCall serves the pages itself. The injected page opener records each page it is
// offered, and its answer picks the route: false sends the page to the help window, true leaves it
// with the application. Tests act through HtmlHelpCall and the window's own links and actions,
// then compare the window, the recorded pages and the prompter's questions. Viewer, opener and
// help window outlive a test, so SetUp keeps the earlier settings and TearDown closes the window
// before restoring them.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousViewer_ = SetHelpViewer(nullptr);
        // The lambda holds this, so it must not stay installed after the fixture is gone. It reads
        // the flag at call time, which lets a test change associated after SetUp.
        previousOpener_ = SetHtmlPageOpener([this](const std::string& page) {
            opened.push_back(page);
            return associated;
        });
        std::filesystem::create_directories(dir.Path() / "prog.help/pages");
        test::WriteFileBytes(dir.Path() / "prog.help/index.html",
                             "<html><head><title>Начало</title></head><body><p><a href=\"pages/a.html\">А</a> "
                             "<a href=\"../secret.htm\">secret</a></p><h2 id=\"part\">Часть</h2></body></html>");
        test::WriteFileBytes(dir.Path() / "prog.help/pages/a.html",
                             "<html><head><title>Страница А</title></head><body>"
                             "<a href=\"../index.html#part\">назад</a></body></html>");
        // Lies beside prog.help and really exists, so a refusal to open it comes from its location
        // and not from a missing file.
        test::WriteFileBytes(dir.Path() / "secret.htm", "<html><head><title>secret</title></head></html>");
    }
    void TearDown() override {
        // A window left open would be found by the next test's CurrentHelpWindow(), which one test
        // expects to be null.
        CloseHelpWindow();
        SetHtmlPageOpener(previousOpener_);
        SetHelpViewer(previousViewer_);
    }
    // No such file is created: the name only leads to the prog.help folder next to it.
    std::string chm() const { return dir / "prog.CHM"; }
    // The folder is made canonical because the code under test reports canonical paths, which
    // differ if the temporary directory is reached through a symlink. The folder must exist, or
    // canonical throws; path is appended as it stands.
    std::string page(const std::string& path) const {
        return (std::filesystem::canonical(dir.Path() / "prog.help") / path).string();
    }
    static std::string Title(const THelpWindow& window) { return window.windowTitle().toStdString(); }

    test::TempDir dir;
    test::ScopedPrompter prompts;
    std::vector<std::string> opened;
    bool associated = false;

private:
    std::shared_ptr<THelpViewer> previousViewer_;
    THtmlPageOpener previousOpener_;
};

TEST_F(HelpWindowTest, WithoutAnAssociationThePagesOpenInTheHelpWindow) {
    ASSERT_NE(HtmlHelpCall(nullptr, chm(), HH_DISPLAY_TOPIC), 0);
    // The opener is asked first, with the full path of the page; only its false brings up the
    // window.
    EXPECT_EQ(opened, std::vector<std::string>{page("index.html")});
    THelpWindow* window = CurrentHelpWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->PageFile(), page("index.html"));
    EXPECT_EQ(Title(*window), "Справка - Начало");
    EXPECT_FALSE(window->BackAction->isEnabled());

    // Links resolve against the current page, not the help's root: pages/a.html from the index,
    // then ../index.html from inside pages leads back to the index.
    window->FollowLink(QUrl("pages/a.html"));
    EXPECT_EQ(window->PageFile(), page("pages/a.html"));
    EXPECT_EQ(Title(*window), "Справка - Страница А");
    window->FollowLink(QUrl("../index.html#part"));
    EXPECT_EQ(window->PageFile(), page("index.html"));
    // The fragment stays in the browser's source, while PageFile gives the file alone.
    EXPECT_EQ(window->Browser->source().fragment().toStdString(), "part");

    // A link out of the help is named, not followed.
    window->FollowLink(QUrl("../secret.htm"));
    EXPECT_EQ(window->PageFile(), page("index.html"));
    EXPECT_TRUE(window->StatusText->text().startsWith(QString::fromUtf8("Ссылка ведёт за пределы справки: ")));
    window->FollowLink(QUrl("https://example.org/"));
    EXPECT_EQ(window->PageFile(), page("index.html"));

    // The history is now index, pages/a.html, index#part. The two refused links added nothing to
    // it, so Back gives pages/a.html; an entry for either would make Back land on the index.
    ASSERT_TRUE(window->BackAction->isEnabled());
    window->BackAction->trigger();
    EXPECT_EQ(window->PageFile(), page("pages/a.html"));
    ASSERT_TRUE(window->ForwardAction->isEnabled());
    window->ForwardAction->trigger();
    EXPECT_EQ(window->PageFile(), page("index.html"));
    // Leaves the index first, otherwise the check after ContentsAction would hold even if the
    // action did nothing.
    window->FollowLink(QUrl("pages/a.html"));
    window->ContentsAction->trigger();
    EXPECT_EQ(window->PageFile(), page("index.html"));

    // A topic goes to the same window; the end of the help closes it.
    ASSERT_NE(HtmlHelpCall(nullptr, chm() + "::/pages/a.html", HH_DISPLAY_TOPIC), 0);
    EXPECT_EQ(CurrentHelpWindow(), window);
    EXPECT_EQ(window->PageFile(), page("pages/a.html"));
    // Refused links are reported in the status text, not in a message box.
    EXPECT_TRUE(prompts.prompter->asked.empty());
    ASSERT_NE(HtmlHelpCall(nullptr, chm(), HH_CLOSE_ALL), 0);
    EXPECT_EQ(CurrentHelpWindow(), nullptr);
}

TEST_F(HelpWindowTest, TheWindowOpensInTheMiddleOfTheScreenAndEscClosesIt) {
    ASSERT_NE(HtmlHelpCall(nullptr, chm(), HH_DISPLAY_TOPIC), 0);
    THelpWindow* window = CurrentHelpWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry()));
    // Allows for rounding when sizes are halved: a centre one pixel off both across and down gives
    // 1 + 1 = 2 and still passes.
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2);
    // The key goes to the browser inside the window, where the reader's focus is, so Esc has to
    // work from there too.
    QTest::keyClick(window->Browser, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Hidden, it waits for the next page.
    ASSERT_NE(HtmlHelpCall(nullptr, chm() + "::/pages/a.html", HH_DISPLAY_TOPIC), 0);
    EXPECT_EQ(CurrentHelpWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(HelpWindowTest, WithAnAssociationThePagesGoToTheApplication) {
    associated = true;
    ASSERT_NE(HtmlHelpCall(nullptr, chm() + "::/pages/a.html", HH_DISPLAY_TOPIC), 0);
    EXPECT_EQ(opened, std::vector<std::string>{page("pages/a.html")});
    EXPECT_EQ(CurrentHelpWindow(), nullptr);
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(HelpWindowTest, AMachineWithoutXdgOpenShowsTheHelpWindow) {
    // With an empty opener the built-in one is used, and PATH names a folder that is never
    // created, so no program can be found through it.
    SetHtmlPageOpener({});
    const test::ScopedEnv path("PATH", dir / "empty");
    ASSERT_NE(HtmlHelpCall(nullptr, chm(), HH_DISPLAY_TOPIC), 0);
    // The streamed asked[0] is evaluated only when the check fails, that is, when there is at
    // least one question to index.
    EXPECT_TRUE(prompts.prompter->asked.empty()) << prompts.prompter->asked[0].text;
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    EXPECT_EQ(CurrentHelpWindow()->PageFile(), page("index.html"));
}

TEST_F(HelpWindowTest, TheHelpWindowDoesNotKeepTheProgramRunning) {
    ASSERT_NE(HtmlHelpCall(nullptr, chm(), HH_DISPLAY_TOPIC), 0);
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    // Qt leaves windows without this attribute out of account when it decides whether the last
    // window has closed.
    EXPECT_FALSE(CurrentHelpWindow()->testAttribute(Qt::WA_QuitOnClose));
}

} // namespace
} // namespace korvo
