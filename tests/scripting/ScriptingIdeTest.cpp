// The scripting IDE: one window per store module, the placement pulled back
// on screen, the caption following the module's name, and a script error in
// developer mode opening the page at the error's line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

#include <QPointer>

#include <string>
#include <vector>

#include "editing/KorvoOptions.h"
#include "platform/UIServices.h"
#include "scripting/BrowsedScripts.h"
#include "scripting/EngineRig.h"
#include "scripting/IdeConfigFolder.h"
#include "scripting/ScriptEditorSettings.h"
#include "scripting/ScriptingIDE.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Registration happens once for the suite, after the rig's own setup, since EditSource can only
// bring up a window and its page when the forms and items are known. The tests themselves build
// their own engine and module and look the window up with FindScriptingIDE instead of creating it.
class ScriptingIdeTest : public test::EngineRigTest {
protected:
    static void SetUpTestSuite() {
        EngineRigTest::SetUpTestSuite();
        RegisterBrowsedScriptingItems();
        RegisterBrowsedScripts();
        RegisterScriptingIDE();
    }
    // Windows a test left open are destroyed before the rig is taken down, so no form outlives
    // what the base fixture provides.
    void TearDown() override {
        // The forms are gathered first and deleted afterwards. A QPointer turns null if its form
        // dies together with an earlier one, and deleting null does nothing, so a form cannot be
        // deleted twice.
        std::vector<QPointer<QWidget>> forms;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("korvo::TScriptingIDEForm")) forms.emplace_back(widget);
        for (const QPointer<QWidget>& form : forms) delete form.data();
        EngineRigTest::TearDown();
    }
    // Counts visible forms, so a window that was closed but is not destroyed yet does not add to
    // the result.
    static int OpenWindows() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("korvo::TScriptingIDEForm") && widget->isVisible()) ++count;
        return count;
    }

    // As a fixture member it is built before the test body and destroyed after TearDown, so the
    // configuration is still there while TearDown deletes the windows.
    test::TIdeConfigFolder config;
};

TEST_F(ScriptingIdeTest, EditSourceTwiceGivesOneWindow) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "Первый");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Программный модуль - Первый");
    module->EditSource();
    // The pointer shows that the lookup still finds the first form; the count below shows that no
    // second window was opened beside it.
    EXPECT_EQ(FindScriptingIDE(*module), form);
    EXPECT_EQ(OpenWindows(), 1);
    // The first item is selected and shows its page.
    EXPECT_NE(dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage()), nullptr);

    TScriptingEngineModule* const second = AddEngineModule(*engine, "Второй");
    second->EditSource();
    EXPECT_NE(FindScriptingIDE(*second), form);
    // Two windows, not one: the second module did not take over the first module's form.
    EXPECT_EQ(OpenWindows(), 2);
}

TEST_F(ScriptingIdeTest, FarPlacementIsPulledBackAndClosingSavesIt) {
    // The placement has to be stored before EditSource, because the form is created there and
    // takes its position from this element.
    TConfigElement* const element = config.Root().ElementByPath("scripting-ide-form", true);
    element->SetInt("left", 100000);
    element->SetInt("top", 90000);
    element->SetInt("width", 500);
    element->SetInt("height", 300);
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "M");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A strip of 24 pixels stays reachable at the lower right corner. On a 1920 x 1080 screen the
    // stored 100000, 90000 becomes 1896, 1056, while the stored width of 500 is kept. Using width
    // and height as coordinates assumes a primary screen that starts at 0, 0.
    EXPECT_EQ(form->x(), screen.width() - 24);
    EXPECT_EQ(form->y(), screen.height() - 24);
    EXPECT_EQ(form->width(), 500);

    // 40 and 50 differ from both the stored and the corrected position, so finding them later
    // proves that closing writes where the window really stood.
    form->move(40, 50);
    form->close();
    // Closing also drops the form from the lookup at once; the form pointer is not used past this
    // point.
    EXPECT_EQ(FindScriptingIDE(*module), nullptr);
    const TConfigElement* const saved = config.Root().ElementByPath("scripting-ide-form", false);
    ASSERT_NE(saved, nullptr);
    // The default of 0 differs from the expected 40 and 50, so a value that was never written
    // fails here.
    EXPECT_EQ(saved->GetInt("left", 0), 40);
    EXPECT_EQ(saved->GetInt("top", 0), 50);
    EXPECT_FALSE(saved->GetStr("split", "").empty());
}

TEST_F(ScriptingIdeTest, RenamingTheModuleRenamesTheCaption) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "Старое");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    // The window is already open when the name changes, so the caption must follow the module and
    // cannot come from the form's creation.
    module->SetName("Новое");
    EXPECT_EQ(form->windowTitle().toStdString(), "Программный модуль - Новое");
}

TEST_F(ScriptingIdeTest, ClosingIsRefusedWhileThePageRefuses) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "M");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    auto* const page = dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    // An unknown language name makes the page refuse to be left, and the form passes that refusal
    // on as a rejected close.
    page->ScriptFrame()->LanguageCombo()->setEditText("Klingon");
    EXPECT_FALSE(form->close());
    // A refused close must leave the form registered, otherwise the next EditSource would open a
    // second window for the same module.
    EXPECT_EQ(FindScriptingIDE(*module), form);
    // With a known language the same page lets go, which shows that the refusal depended on the
    // text and not on an earlier failed attempt.
    page->ScriptFrame()->LanguageCombo()->setEditText("JScript");
    EXPECT_TRUE(form->close());
}

TEST_F(ScriptingIdeTest, RuntimeErrorInDeveloperModeOpensPageAtItsLine) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module =
        AddEngineModule(*engine, "M", nullptr, "var a = 1;\r\nvar b = 2;\r\nvar c = undefinedThing.x;\r\n");
    // Developer mode is a global switch, so it is on just for the start. The catch swallows
    // whatever Start throws, so the switch is reset below on that path too.
    SetScriptDeveloperMode(true);
    try {
        module->ScriptingModule().Start();
    } catch (...) {
    }
    SetScriptDeveloperMode(false);
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    auto* const page = dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ScriptFrame()->CodeEditor()->CaretLine(), 3);
    // The error also went through the rig's prompter, although the test queued no answer for it.
    ASSERT_FALSE(prompts.prompter->asked.empty());
}

TEST_F(ScriptingIdeTest, ToolBarActionsHaveTheirPicturesAndTheTreeMarksItsPane) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "M");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    for (const char* name : {"ActionsInsertScript", "ActionsRunModuleStart", "ActionsInsertFolder",
                             "ActionsScriptsDelete", "ActionsRunModuleStop", "ActionsInsertActions",
                             "ActionsInsertMenu"})
        EXPECT_FALSE(form->Action(name)->icon().isNull()) << name;

    // Qt reports no focus widget while the application has no active window, so the focus checks
    // below need the activation to have completed.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Action("ActionsFocusTreeVeiw")->trigger();
    ASSERT_EQ(QApplication::focusWidget(), form->ModuleItems());
    ASSERT_NE(form->MainFrame()->ActivePane(), nullptr);
    // Focus from the action must also mark the pane that holds the tree, not merely move the
    // keyboard.
    EXPECT_EQ(form->MainFrame()->ActivePane()->Control(), form->ModuleItems());
    auto* const page = dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    page->ScriptFrame()->CodeEditor()->setFocus();
    // The code editor belongs to no pane, so giving it the focus clears the mark instead of
    // leaving it on the tree.
    EXPECT_EQ(form->MainFrame()->ActivePane(), nullptr);
}

// The font dialog answers a fixed choice.
class TIdeFontServices final : public TUIServices {
public:
    // The incoming choice is copied before it is overwritten, so the test can check what the
    // dialog was opened with. Returning true stands for the user accepting.
    bool ChooseFont(TFontChoice& font) override {
        shown = font;
        font.Name = "Courier New";
        font.Size = 14;
        // The two bits make 9; the checks below read them back as bold and strike-out, with italic
        // left off.
        font.Style = 0x1 | 0x8;
        font.Charset = 0;
        return true;
    }
    TFontChoice shown;
};

TEST_F(ScriptingIdeTest, FontDialogKeepsStyleBitsAndCharacterSet) {
    // These settings are shared beyond this test, so font, character set and style are noted first
    // and put back at the end.
    TScriptEditorSettings& settings = ScriptEditorSettings();
    const QFont fontBefore = settings.Font();
    const int32_t charsetBefore = settings.FontCharset();
    const int32_t styleBefore = KorvoOptions().ScriptEditorFontStyle;
    const auto services = std::make_shared<TIdeFontServices>();
    const std::shared_ptr<TUIServices> previous = SetUIServices(services);
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "M");
    module->EditSource();
    TScriptingIDEForm* const form = FindScriptingIDE(*module);
    ASSERT_NE(form, nullptr);
    form->Action("ActionsViewFont")->trigger();
    // The trigger runs the dialog before it returns, so the previous services can be restored
    // right away.
    SetUIServices(previous);

    EXPECT_EQ(services->shown.Charset, charsetBefore);
    EXPECT_EQ(services->shown.Name, fontBefore.family().toStdString());
    EXPECT_EQ(settings.Font().family().toStdString(), "Courier New");
    EXPECT_EQ(settings.Font().pointSize(), 14);
    EXPECT_TRUE(settings.Font().bold());
    EXPECT_FALSE(settings.Font().italic());
    EXPECT_TRUE(settings.Font().strikeOut());
    EXPECT_EQ(settings.FontCharset(), 0);
    // The options keep the same mask the dialog returned, 0x1 + 0x8 = 9, so no style bit is lost
    // on the way through QFont.
    EXPECT_EQ(KorvoOptions().ScriptEditorFontStyle, 9);
    EXPECT_EQ(KorvoOptions().ScriptEditorFontCharset, 0);
    auto* const page = dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    // The page was open before the choice, so its editor must take the new font without being
    // reopened.
    EXPECT_EQ(page->ScriptFrame()->CodeEditor()->font().family().toStdString(), "Courier New");

    // Starting from the current choice keeps fields that are not reset here. The casts narrow to
    // one byte, so the noted style and character set must lie within 0 to 255.
    TFontChoice back = settings.FontChoice();
    back.Name = fontBefore.family().toStdString();
    back.Size = fontBefore.pointSize();
    back.Style = static_cast<uint8_t>(styleBefore);
    back.Charset = static_cast<uint8_t>(charsetBefore);
    settings.SetFontChoice(back);
    EXPECT_EQ(KorvoOptions().ScriptEditorFontCharset, charsetBefore);
}

} // namespace
} // namespace korvo
