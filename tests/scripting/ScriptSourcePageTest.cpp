// The program's source page: current procedure, going to a declaration, the
// highlighter chosen by the language, applying, the incremental search and
// the shared colour scheme.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QtTest/QTest>

#include <string>

#include "scripting/BrowsedScripts.h"
#include "scripting/ScriptEditorSettings.h"
#include "scripting/ScriptingBrowserRig.h"
#include "scripting/ScriptingEvents.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

class ScriptSourcePageTest : public test::ScriptingBrowserRigTest {
protected:
    // This static function hides the one of the base class, and the test framework calls only this
    // one, so the base set-up has to be called explicitly. The item and script classes must be
    // registered before a test selects a node, or Show would not find a script page.
    static void SetUpTestSuite() {
        ScriptingBrowserRigTest::SetUpTestSuite();
        RegisterBrowsedScriptingItems();
        RegisterBrowsedScripts();
    }

    // Shows program's page and returns its frame.
    TBrowsedScriptFrame& Show(TScript& program) {
        // The program must already have a node in the browser, since the page is reached by
        // selecting its item id, just as a user's click would do.
        browser.SelectObject(ScriptingItemIdText(program));
        auto* const page = dynamic_cast<TBrowsedScriptProperties*>(browser.CurrentPage());
        EXPECT_NE(page, nullptr);
        return *page->ScriptFrame();
    }
};

// Forty lines of "x = 1", with procedures declared on the given 1-based lines.
std::string LongSource(std::initializer_list<std::pair<int, const char*>> procedures) {
    std::string text;
    // Lines count from one, as in the editor. The bodies opened with "{" are not closed, which
    // does not matter here because only the declaration lines are looked for. An empty list gives
    // forty plain rows.
    for (int line = 1; line <= 40; ++line) {
        std::string row = "x = 1";
        for (const auto& [at, name] : procedures)
            if (at == line) row = std::string("function ") + name + "() {";
        text += row + "\r\n";
    }
    return text;
}

TEST_F(ScriptSourcePageTest, NodeOfProgramIsScriptNodeAndLoadingKeepsPageUnmodified) {
    TScript* const program = AddProgram("P", "JScript", "function A() {\r\n}\r\n");
    auto* const node = dynamic_cast<TBrowsedScript*>(NodeOf(*program));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetImageIndex(), 0);
    EXPECT_EQ(node->GetSelectedIndex(), 1);
    TBrowsedScriptFrame& frame = Show(*program);
    // The stored text has CR LF line ends, while the editor reports LF alone. This difference must
    // not count as an edit, or merely opening a page would mark it as modified, which the Modified
    // check below rules out.
    EXPECT_EQ(frame.CodeEditor()->Text(), "function A() {\n}\n");
    EXPECT_EQ(frame.LanguageText(), "JScript");
    EXPECT_FALSE(browser.CurrentPage()->Modified());
    EXPECT_EQ(frame.FunctionsCombo()->count(), 1);
    EXPECT_EQ(frame.CodeEditor()->RightEdge(), 120);
    EXPECT_EQ(frame.CodeEditor()->TabWidth(), 2);
}

TEST_F(ScriptSourcePageTest, CurrentProcedureIsTheOneAboveTheCaret) {
    TScript* const program = AddProgram("P", "JScript", "function A() {\r\n}\r\n\r\nfunction B() {\r\n}\r\n");
    TBrowsedScriptFrame& frame = Show(*program);
    struct TCase {
        int line;
        const char* procedure;
    };
    const TCase cases[] = {{1, "A"}, {2, "A"}, {3, "A"}, {4, "B"}, {5, "B"}};
    for (const TCase& c : cases) {
        frame.CodeEditor()->SetCaretPos(c.line, 0);
        EXPECT_EQ(frame.CurrentProcedure(), c.procedure) << "line " << c.line;
        EXPECT_EQ(frame.FunctionsCombo()->currentText().toStdString(), c.procedure) << "line " << c.line;
    }
    frame.CodeEditor()->setPlainText("x = 1\nfunction A() {}");
    frame.CodeEditor()->SetCaretPos(1, 0);
    EXPECT_EQ(frame.CurrentProcedure(), "");
    EXPECT_FALSE(frame.ExecuteFunctionAction()->isEnabled());
}

TEST_F(ScriptSourcePageTest, GoToProcedurePutsDeclarationOnThirdVisibleLine) {
    TScript* const program = AddProgram("P", "JScript", LongSource({{1, "First"}, {2, "Second"}, {30, "Far"}}));
    box.resize(300, 120);
    TBrowsedScriptFrame& frame = Show(*program);
    struct TCase {
        const char* name;
        int line;
        int top;
    };
    // The expected top line is the declaration's line minus two, but at least 1: 30 gives 28,
    // while 2 would give 0 and 1 would give -1, so both stop at 1. The last row finds "Far" by a
    // name in another letter case.
    const TCase cases[] = {{"Far", 30, 28}, {"First", 1, 1}, {"Second", 2, 1}, {"far", 30, 28}};
    for (const TCase& c : cases) {
        // Each case starts from a top line that none of them expects, so a jump that forgot to
        // scroll would show up.
        frame.CodeEditor()->SetTopLine(15);
        frame.GoToProcedure(c.name);
        EXPECT_EQ(frame.CodeEditor()->CaretLine(), c.line) << c.name;
        EXPECT_EQ(frame.CodeEditor()->CaretColumn(), 0) << c.name;
        EXPECT_FALSE(frame.CodeEditor()->textCursor().hasSelection()) << c.name;
        EXPECT_EQ(frame.CodeEditor()->TopLine(), c.top) << c.name;
    }
    frame.CodeEditor()->SetCaretPos(5, 2);
    // An unknown name must leave the caret where it was, not send it to the start of the text.
    frame.GoToProcedure("Missing");
    EXPECT_EQ(frame.CodeEditor()->CaretLine(), 5);
    EXPECT_EQ(frame.CodeEditor()->CaretColumn(), 2);
}

TEST_F(ScriptSourcePageTest, LanguageChoosesHighlighterAndWordWrap) {
    TScript* const program = AddProgram("P", "jscript", "x = 1");
    TBrowsedScriptFrame& frame = Show(*program);
    EXPECT_EQ(frame.CodeEditor()->Syntax(), TScriptSyntax::JScript);
    EXPECT_EQ(frame.CodeEditor()->lineWrapMode(), QPlainTextEdit::NoWrap);
    struct TCase {
        const char* language;
        TScriptSyntax syntax;
    };
    // Names are matched without regard to case, "JavaScript" counts as JScript, and a language
    // without a highlighter gives None. The last row returns from None to JScript, so the switch
    // is seen working in both directions.
    const TCase cases[] = {{"JavaScript", TScriptSyntax::JScript},
                           {"vbscript", TScriptSyntax::VBScript},
                           {"Python", TScriptSyntax::None},
                           {"JSCRIPT", TScriptSyntax::JScript}};
    for (const TCase& c : cases) {
        // Setting the edit text stands for typing: the highlighter follows at once, without the
        // page being applied.
        frame.LanguageCombo()->setEditText(c.language);
        EXPECT_EQ(frame.CodeEditor()->Syntax(), c.syntax) << c.language;
        // A typed language leaves word wrap as loading set it.
        EXPECT_EQ(frame.CodeEditor()->lineWrapMode(), QPlainTextEdit::NoWrap) << c.language;
    }
    // Without a highlighter the editor wraps words.
    TScriptEdit plain;
    // A highlighter is set first so that the next call is a real change to None, the case in which
    // wrapping is turned on.
    plain.SetSyntax(TScriptSyntax::JScript);
    plain.SetSyntax(ScriptSyntaxOfLanguage("Python"));
    EXPECT_EQ(plain.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(ScriptSourcePageTest, UnregisteredLanguageBlocksApplyingAndKeepsText) {
    TScript* const program = AddProgram("P", "JScript", "var a = 1;");
    TBrowsedScriptFrame& frame = Show(*program);
    frame.CodeEditor()->setPlainText("var a = 2;");
    frame.LanguageCombo()->setEditText("Klingon");
    EXPECT_TRUE(browser.CurrentPage()->Modified());
    // Applying is all or nothing: the new text alone would be acceptable, yet the bad language
    // also keeps it from being stored. The editor keeps the typed text, so the user can correct
    // the language and apply again, as the second half does.
    EXPECT_FALSE(browser.ApplyProperties());
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(prompts.prompter->asked.empty());
    EXPECT_EQ(prompts.prompter->asked.back().text,
              "Указанный язык программирования (Klingon) не зарегистрирован в системе");
    EXPECT_EQ(program->Source(), "var a = 1;");
    EXPECT_EQ(program->Language(), "JScript");
    EXPECT_EQ(frame.CodeEditor()->Text(), "var a = 2;");

    // The blanks around the name are dropped before storing, so the program ends up with plain
    // "JScript".
    frame.LanguageCombo()->setEditText(" JScript ");
    EXPECT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(program->Source(), "var a = 2;");
    EXPECT_EQ(program->Language(), "JScript");
}

TEST_F(ScriptSourcePageTest, CaretIsKeptInTheProgram) {
    TScript* const a = AddProgram("A", "JScript", LongSource({}));
    TScript* const b = AddProgram("B", "JScript", "x");
    TBrowsedScriptFrame& frame = Show(*a);
    frame.CodeEditor()->SetCaretPos(7, 3);
    // Leaving the page is what writes the caret into the program. The frame reference taken for A
    // is used again further down, so the test also relies on the frame living through the change
    // of page.
    Show(*b);
    EXPECT_EQ(a->EditorCaret().Line, 7);
    EXPECT_EQ(a->EditorCaret().Column, 3);
    Show(*a);
    EXPECT_EQ(frame.CodeEditor()->CaretLine(), 7);
    EXPECT_EQ(frame.CodeEditor()->CaretColumn(), 3);
}

TEST_F(ScriptSourcePageTest, SearchMissRestoresCaretAndSelection) {
    TScript* const program = AddProgram("P", "JScript", "alpha beta\r\ngamma beta\r\n");
    TBrowsedScriptFrame& frame = Show(*program);
    TScriptEdit& editor = *frame.CodeEditor();
    QTextCursor cursor = editor.textCursor();
    // The anchor goes to 1 and the caret to 4. Both ends are checked after the miss, because a
    // selection restored the other way round would cover the same letters but extend differently
    // on the next Shift+arrow.
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);

    frame.SearchEdit()->setText("zeta");
    frame.SearchIncremental();
    EXPECT_EQ(editor.textCursor().anchor(), 1);
    EXPECT_EQ(editor.textCursor().position(), 4);

    // Case is ignored. In the editor's text a line break is one position, so the first "beta"
    // starts at 6 and the second at 17: ten characters of line one, the break, then "gamma ".
    frame.SearchEdit()->setText("BETA");
    frame.SearchIncremental();
    EXPECT_EQ(editor.textCursor().selectionStart(), 6);
    frame.SearchNext();
    EXPECT_EQ(editor.textCursor().selectionStart(), 17);
    // No further match follows the second one, and the search does not wrap round to the first:
    // the selection stays at 17.
    frame.SearchNext();
    EXPECT_EQ(editor.textCursor().selectionStart(), 17);
    frame.SearchPrevious();
    EXPECT_EQ(editor.textCursor().selectionStart(), 6);
}

TEST_F(ScriptSourcePageTest, SearchKeysShowAndHideTheBox) {
    TScript* const program = AddProgram("P", "JScript", "alpha beta\r\ngamma beta\r\n");
    // Key events need focus, and isVisible is true only when all parents are shown, so the box has
    // to be on screen before any key is sent.
    box.show();
    TBrowsedScriptFrame& frame = Show(*program);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    frame.CodeEditor()->setFocus();
    QTest::keyClick(frame.CodeEditor(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(frame.SearchPanel()->isVisible());
    QTest::keyClicks(frame.SearchEdit(), "beta");
    // The search runs on each typed letter. After "b" has matched at 6, "be" must be looked for
    // from the start of that match again; searching on from behind it would have ended at 17.
    EXPECT_EQ(frame.CodeEditor()->textCursor().selectionStart(), 6);
    QTest::keyClick(frame.SearchEdit(), Qt::Key_F3);
    EXPECT_EQ(frame.CodeEditor()->textCursor().selectionStart(), 17);
    QTest::keyClick(frame.SearchEdit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(frame.CodeEditor()->textCursor().selectionStart(), 6);
    QTest::keyClick(frame.SearchEdit(), Qt::Key_Escape);
    EXPECT_FALSE(frame.SearchPanel()->isVisible());
    box.hide();
}

TEST_F(ScriptSourcePageTest, SchemeChangeRecoloursEveryEditor) {
    TScript* const program = AddProgram("P", "JScript", "x");
    TBrowsedScriptFrame& first = Show(*program);
    // A second browser with its own page: another open IDE window.
    QScrollArea otherBox;
    TTreeViewBrowser other;
    other.SetPropertiesBox(&otherBox);
    TBrowsingTreeView otherTree;
    otherTree.SetBrowser(&other);
    // The second tree is built over the same module, so both pages show the same program while
    // each has an editor of its own.
    other.AddObject(CreateBrowsedScriptingItem(&other, module->Root()), nullptr, BROWSE_ADD_CHILD);
    other.SelectObject(ScriptingItemIdText(*program));
    auto* const otherPage = dynamic_cast<TBrowsedScriptProperties*>(other.CurrentPage());
    ASSERT_NE(otherPage, nullptr);

    TScriptEditorSettings& settings = ScriptEditorSettings();
    // The settings are shared beyond this test, so the scheme found here is put back at the end.
    const int32_t before = settings.Scheme();
    // Trying both schemes ensures that at least one call is a real change, whichever scheme was on
    // before.
    for (const int32_t scheme : {kScriptSchemeLight, kScriptSchemeDark}) {
        settings.SetScheme(scheme);
        const QColor background = ScriptSchemeColors(scheme).Background;
        for (TBrowsedScriptFrame* frame : {&first, otherPage->ScriptFrame()}) {
            ASSERT_NE(frame->CodeEditor()->Colors(), nullptr);
            EXPECT_EQ(frame->CodeEditor()->Colors()->Background, background) << scheme;
            // The Base role is what a text view fills its background with, so the palette is
            // checked as well as the colour table the editor holds.
            EXPECT_EQ(frame->CodeEditor()->palette().color(QPalette::Base), background) << scheme;
        }
    }
    settings.SetScheme(before);
    // Locals are destroyed in reverse order, the tree before the browser it is attached to.
    // Detaching first keeps the browser from being left with a view that is gone.
    otherTree.SetBrowser(nullptr);
}

// Selects the event node of handler in the events window.
bool SelectEventNode(TScriptingEventsForm& form, const std::string& handler) {
    // Walks the tree with an explicit stack, so nesting depth does not matter. Nodes that carry no
    // event, such as those whose holder is null, are passed over but their children are still
    // visited. The first match becomes the current item; false means that no node has this
    // handler.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < form.Events()->topLevelItemCount(); ++i) stack.push_back(form.Events()->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* const node = stack.back();
        stack.pop_back();
        if (const TZeEventInfoHolder* holder = EventInfoHolder(node); holder && holder->HandlerName == handler) {
            form.Events()->setCurrentItem(node);
            return true;
        }
        for (int i = 0; i < node->childCount(); ++i) stack.push_back(node->child(i));
    }
    return false;
}

TEST_F(ScriptSourcePageTest, EventsWindowCreatesThenGoesToTheHandler) {
    TScript* const program = AddProgram("P", "JScript", "var a = 1;");
    TBrowsedScriptFrame& frame = Show(*program);
    std::string okCaption;
    // Runs while the events window is modal. The caption is read after the node is selected,
    // because it depends on whether the handler exists, and before the click, which accepts the
    // window.
    const auto choose = [&okCaption](TScriptingEventsForm& form) {
        ASSERT_TRUE(SelectEventNode(form, "Module_StartComplete"));
        okCaption = form.OkButton()->text().toStdString();
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
    };
    // Has to be set up before ShowEvents, which does not return until the window is closed.
    test::WhenFormModal<TScriptingEventsForm>(choose);
    frame.ShowEvents();
    EXPECT_EQ(okCaption, "Создать обработчик");
    TZeEventInfo entry;
    ASSERT_TRUE(module->EventSources()[0]->Catalogue().FindEntry("Module_StartComplete", entry));
    // The expected text is composed from the event catalogue and the template, so a changed
    // description does not break the test. With no argument list the declaration reads "function
    // Module_StartComplete()".
    QString expected = QString::fromStdString("var a = 1;\r" + ProcedureTemplate("JScript", entry.Description,
                                                                                  "Module_StartComplete", ""));
    expected.replace('\r', '\n');
    EXPECT_EQ(frame.CodeEditor()->toPlainText(), expected);
    EXPECT_EQ(frame.CodeEditor()->CaretLine(), 3);
    EXPECT_EQ(frame.CurrentProcedure(), "Module_StartComplete");

    frame.CodeEditor()->SetCaretPos(1, 0);
    test::WhenFormModal<TScriptingEventsForm>(choose);
    frame.ShowEvents();
    EXPECT_EQ(okCaption, "Перейти к обработчику");
    EXPECT_EQ(frame.CodeEditor()->toPlainText(), expected);
    EXPECT_EQ(frame.CodeEditor()->CaretLine(), 3);
}

// Needs no browser or module, so it is a plain test without the fixture. The colours are compared
// exactly; changing a scheme on purpose means changing the values here too.
TEST(ScriptSchemeColorsTest, TableOfBothSchemes) {
    const TScriptEditColors dark = ScriptSchemeColors(kScriptSchemeDark);
    const TScriptEditColors light = ScriptSchemeColors(kScriptSchemeLight);
    EXPECT_EQ(dark.Background, QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(dark.Edge, QColor(0x45, 0x45, 0x45));
    EXPECT_EQ(dark.Keywords, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(dark.Identifiers, QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(dark.Literals, QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(dark.Comments, QColor(0xFF, 0x93, 0x58));
    EXPECT_EQ(light.Background, QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(light.Edge, QColor(0xD0, 0xD0, 0xD0));
    EXPECT_EQ(light.Symbols, QColor(0x70, 0x70, 0xB0));
    EXPECT_EQ(light.Identifiers, QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(light.Literals, QColor(0x80, 0x00, 0xFF));
    EXPECT_EQ(light.Comments, QColor(0xCE, 0x67, 0x00));
}

} // namespace
} // namespace korvo
