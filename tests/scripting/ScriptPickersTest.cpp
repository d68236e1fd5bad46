// Pickers of script module items, the target submenu picker and the user
// interface wizard: what the trees hold, which node starts selected, what OK
// returns, and the code the wizard writes.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "scripting/ActionSetRig.h"
#include "scripting/MenuRig.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/ModuleRig.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/ScriptingLoadUIWizards.h"
#include "scripting/ScriptingModuleMenus.h"
#include "scripting/SelectScriptingItems.h"
#include "scripting/SelectTargetSubMenu.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// The tree as lines "<indent><text>[*]", two blanks per level, "*" on nodes
// that carry a name.
void DescribeNodes(const QTreeWidgetItem* node, int depth, std::vector<std::string>& lines) {
    // The star follows the validity of the PickedNameRole value, not its text, so a node with an
    // empty but set name would still be starred. Depth 2 gives four blanks, as in "    Action1*".
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node->text(0).toStdString() +
                    (node->data(0, PickedNameRole).isValid() ? "*" : ""));
    // Children are written right after their parent and one level deeper, so comparing the flat
    // list checks order and nesting together.
    for (int i = 0; i < node->childCount(); ++i) DescribeNodes(node->child(i), depth + 1, lines);
}

// Starts at depth 0 with the top-level items and leaves the widget's invisible root out. An empty
// tree gives an empty list.
std::vector<std::string> DescribePickerTree(const QTreeWidget& tree) {
    std::vector<std::string> lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) DescribeNodes(tree.topLevelItem(i), 0, lines);
    return lines;
}

class ScriptPickersTest : public test::ScriptModuleRigTest {
protected:
    // GoogleTest calls this once before the first test of the suite. It hides the base version of
    // the same name, so the base setup has to be called by hand.
    static void SetUpTestSuite() {
        ScriptModuleRigTest::SetUpTestSuite();
        RegisterScriptingModuleActions();
        RegisterScriptingModuleMenus();
        RegisterBrowsedScriptingItems();
    }

    // Root: program "P", folder "Sets" with set "S" (commands Action1, Open)
    // and folder "Deep" holding menu "m"; folder "Empty" with program "Q";
    // set "T" without commands; menu "M" at the end.
    void BuildModule() {
        AddProgram("P", "JScript", "");
        TScriptingModuleFolder* const sets = AddFolder("Sets");
        // The set is created in the module first and then moved with simInto, which makes it a
        // child of "Sets" instead of a neighbour.
        TScriptingModuleActions* const s = test::AddActionSet(*module, "S");
        module->MoveItem(s, sets, simInto);
        // This command keeps the name it is created with, which the tests expect to be "Action1".
        // The next one is renamed to "Open".
        test::AddActionInfo(*s);
        test::AddActionInfo(*s)->SetActionName("Open");
        TScriptingModuleFolder* const deep = AddFolder("Deep", sets);
        module->MoveItem(test::AddScriptingMenu(*module, "m"), deep, simInto);
        TScriptingModuleFolder* const empty = AddFolder("Empty");
        // "Empty" holds a program but no set or menu, so it shows up in the program picker and is
        // dropped from the other three.
        AddProgram("Q", "JScript", "", empty);
        test::AddActionSet(*module, "T");
        // The name differs from "m" by letter case alone and comes later in the module; the
        // last-match test depends on both facts.
        test::AddScriptingMenu(*module, "M");
    }
};

TEST_F(ScriptPickersTest, PickersShowFoldersWithItemsOfTheirKindOnly) {
    BuildModule();
    struct TCase {
        TScriptingPickKind kind;
        const char* caption;
        std::vector<std::string> tree;
    };
    // In the Command row the sets are mere levels without a star, and "T" stays although it has no
    // commands, while folders without sets vanish. In the Menu row "Sets" stays because "m" lies
    // two levels below it. In the Program row "Sets" goes, as nothing under it is a program.
    const TCase cases[] = {
        {TScriptingPickKind::Command, "Выбор команды",
         {"Sets", "  S", "    Action1*", "    Open*", "T"}},
        {TScriptingPickKind::Actions, "Выбор набора команд", {"Sets", "  S*", "T*"}},
        {TScriptingPickKind::Menu, "Выбор меню", {"Sets", "  Deep", "    m*", "M*"}},
        {TScriptingPickKind::Program, "Выбор программы", {"P*", "Empty", "  Q*"}},
    };
    for (const TCase& c : cases) {
        TSelectScriptingItemsForm form;
        form.Fill(*module, c.kind, "");
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(DescribePickerTree(*form.Items()), c.tree) << c.caption;
        // An empty start name matches no item, so nothing is current and OK stays disabled until a
        // node is chosen.
        EXPECT_EQ(form.Items()->currentItem(), nullptr);
        EXPECT_FALSE(form.OkButton()->isEnabled());
    }
    TSelectScriptingItemsForm form;
    form.Fill(*module, TScriptingPickKind::Actions, "");
    EXPECT_EQ(form.InfoLabel()->text().toStdString(),
              "Выделите необходимуй Вам набор команд и нажмите кнопку \"ОК\"");
}

TEST_F(ScriptPickersTest, TheLastMatchIsSelectedAndOkNeedsANodeWithAnItem) {
    BuildModule();
    TSelectScriptingItemsForm form;
    // "m" and "M": the one filled last wins, in any letter case.
    form.Fill(*module, TScriptingPickKind::Menu, "m");
    ASSERT_NE(form.Items()->currentItem(), nullptr);
    EXPECT_EQ(form.Items()->currentItem()->text(0).toStdString(), "M");
    EXPECT_TRUE(form.OkButton()->isEnabled());
    // The first top-level node is the folder "Sets", which carries no name. Moving the selection
    // there has to switch OK off again.
    form.Items()->setCurrentItem(form.Items()->topLevelItem(0));
    EXPECT_FALSE(form.OkButton()->isEnabled());
    // The preset value shows that a refused pick returns false and leaves the caller's string
    // untouched.
    std::string name = "kept";
    EXPECT_FALSE(form.PickedName(name));
    EXPECT_EQ(name, "kept");

    // Run modal: OK returns the picked name, cancel leaves it.
    test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
        // The path is "Sets", then "S", then its second command "Open".
        QTreeWidgetItem* const open = picker.Items()->topLevelItem(0)->child(0)->child(1);
        picker.Items()->setCurrentItem(open);
        picker.OkButton()->click();
    });
    name = "action1";
    // The call blocks until the form closes, so the steps for the form have to be registered
    // beforehand. The string serves both ways: "action1" goes in as the start selection and "Open"
    // comes out.
    EXPECT_TRUE(SelectScriptingCommand(*module, name));
    EXPECT_EQ(name, "Open");
    // A double click closes with OK only on a node that carries an item.
    test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
        QTreeWidgetItem* const folder = picker.Items()->topLevelItem(0);
        // Emitting the signal by hand does not move the selection as a real double click would, so
        // the current node is set first.
        picker.Items()->setCurrentItem(folder);
        emit picker.Items()->itemDoubleClicked(folder, 0);
        // The signal is handled before emit returns, so a form wrongly closed by the folder would
        // already be hidden here.
        EXPECT_TRUE(picker.isVisible());
        picker.Items()->setCurrentItem(folder->child(0));
        emit picker.Items()->itemDoubleClicked(folder->child(0), 0);
    });
    name = "";
    EXPECT_TRUE(SelectScriptingActions(*module, name));
    EXPECT_EQ(name, "S");
    test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
        // The lower-case "q" passed in below finds "Q", even inside a folder.
        EXPECT_EQ(picker.Items()->currentItem()->text(0).toStdString(), "Q");
        picker.CancelButton()->click();
    });
    name = "q";
    EXPECT_FALSE(SelectScriptingProgram(*module, name));
    // The name is still in lower case, so cancel did not write back the "Q" that was selected in
    // the tree.
    EXPECT_EQ(name, "q");
}

TEST_F(ScriptPickersTest, TheCommandPageProgramButtonPicksAProgram) {
    AddProgram("Handler", "JScript", "");
    TScriptingModuleActions* const set = test::AddActionSet(*module, "S");
    TScriptingActionInfo* const info = test::AddActionInfo(*set);
    QScrollArea box;
    TTreeViewBrowser browser;
    TBrowsingTreeView tree;
    browser.SetPropertiesBox(&box);
    tree.SetBrowser(&browser);
    // Only the root is added by hand; the command is then reached by its id text, although it lies
    // inside the set "S".
    browser.AddObject(CreateBrowsedScriptingItem(&browser, module->Root()), nullptr, BROWSE_ADD_CHILD);
    browser.SelectObject(info->IdText());
    auto* const page = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    // The button is looked up by its object name among the frame's descendants, so renaming it in
    // the page breaks this test.
    auto* const button = page->Frame()->findChild<QToolButton*>("SelectProgram");
    ASSERT_NE(button, nullptr);
    test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
        EXPECT_EQ(picker.windowTitle().toStdString(), "Выбор программы");
        picker.Items()->setCurrentItem(picker.Items()->topLevelItem(0));
        picker.OkButton()->click();
    });
    // The click returns after the picker has closed, so the picked name is already on the page
    // when the next line runs.
    button->click();
    EXPECT_TRUE(browser.IsPropertiesModified());
    // The pick marks the page as modified; the handler program is checked after the page has been
    // applied.
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(info->HandlerProgram(), "Handler");
    // Detaches the browser while both objects are alive. The locals are then destroyed in reverse
    // order: tree, browser, box.
    tree.SetBrowser(nullptr);
}

// A main menu: "&Файл" (name File) with "&Открыть" (Open) and "A&&B" (AB),
// then "Окно" (Window) without sub-items.
struct TMainMenuRig {
    TMainMenuRig() {
        window.setObjectName("Main");
        QMenuBar* const bar = window.menuBar();
        file = bar->addAction(QString::fromUtf8("&Файл"));
        // Object names, not captions, make up the paths: "File.AB" leads to the node shown as
        // "A&B" under "Файл".
        file->setObjectName("File");
        // QAction::setMenu does not take ownership, so the menu gets the bar as its parent and is
        // freed along with the window.
        auto* const fileMenu = new QMenu(bar);
        file->setMenu(fileMenu);
        fileMenu->addAction(QString::fromUtf8("&Открыть"))->setObjectName("Open");
        fileMenu->addAction("A&&B")->setObjectName("AB");
        bar->addAction(QString::fromUtf8("Окно"))->setObjectName("Window");
    }
    QMainWindow window;
    // Owned by the menu bar, so the pointer is valid as long as the window is.
    QAction* file;
};

TEST_F(ScriptPickersTest, TargetSubMenuListsLevelsWithTheirEnds) {
    TMainMenuRig rig;
    // A doubled ampersand becomes one literal ampersand, and the single one at the end is dropped.
    EXPECT_EQ(StripMenuAccelerators("A&&B&"), "A&B");
    TSelectTargetSubMenuForm form;
    form.Fill(ScriptingWindowMainMenu(&rig.window), "");
    std::vector<std::string> lines;
    for (int i = 0; i < form.MenuTree()->topLevelItemCount(); ++i)
        DescribeNodes(form.MenuTree()->topLevelItem(i), 0, lines);
    // The menu bar and "Файл" both close with an end node. "Окно" has no sub-menu and therefore
    // gets none.
    EXPECT_EQ(lines, (std::vector<std::string>{"Файл", "  Открыть", "  A&B", "  < в конец >", "Окно",
                                               "< в конец >"}));
    struct TCase {
        const char* path;
        const char* selected;
        const char* parent;
    };
    // A trailing dot means the end of that level: "file." selects the end node under "Файл", while
    // an empty path selects the end of the menu bar. Names match in any letter case.
    for (const TCase c : {TCase{"", "< в конец >", ""}, TCase{"file.", "< в конец >", "Файл"},
                          TCase{"File.AB", "A&B", "Файл"}, TCase{"WINDOW", "Окно", ""}}) {
        form.Fill(ScriptingWindowMainMenu(&rig.window), c.path);
        const QTreeWidgetItem* const node = form.MenuTree()->currentItem();
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->text(0).toStdString(), c.selected) << c.path;
        EXPECT_EQ(node->parent() ? node->parent()->text(0).toStdString() : "", c.parent) << c.path;
        std::string path;
        EXPECT_TRUE(form.SelectedPath(path));
        // Reading the selection back must give the same path, but letter case may change because
        // the names can come from the menu, as with "WINDOW" and "Window".
        EXPECT_TRUE(AnsiSameText(path, c.path)) << path;
    }
    test::WhenFormModal<TSelectTargetSubMenuForm>([](TSelectTargetSubMenuForm& picker) {
        // Child 2 of "Файл" is its end node, after "Открыть" and "A&B", hence the result "File."
        // with a trailing dot.
        picker.MenuTree()->setCurrentItem(picker.MenuTree()->topLevelItem(0)->child(2));
        picker.OkButton()->click();
    });
    std::string path = "Window";
    EXPECT_TRUE(PickTargetSubMenu(ScriptingWindowMainMenu(&rig.window), path));
    EXPECT_EQ(path, "File.");
}

TEST_F(ScriptPickersTest, WizardCodeTable) {
    const std::string q = "\"";
    // The last part of the path becomes a second argument, and the parts before it become nested
    // Items calls. With a trailing dot there is no last part, so the second argument is left out.
    // Empty parts are skipped, so ".A..B" gives the same as "A.B".
    EXPECT_EQ(LoadUITargetExpression("A.B"), "Menu.Items(" + q + "A" + q + ").Items, " + q + "B" + q);
    EXPECT_EQ(LoadUITargetExpression("A."), "Menu.Items(" + q + "A" + q + ").Items");
    EXPECT_EQ(LoadUITargetExpression(""), "Menu.Items");
    EXPECT_EQ(LoadUITargetExpression(".A..B"), "Menu.Items(" + q + "A" + q + ").Items, " + q + "B" + q);

    // The two variants differ in call syntax: JScript puts the arguments in parentheses, VBScript
    // statements go without. Lines end with CR LF in both.
    const std::string js = "Module.LoadActions(Script.ContextCard, \"Set\", W.Actions)\r\n"
                           "Module.LoadMenu(Script.ContextCard, \"Menu\", W.Menu.Items(\"A\").Items, \"B\")\r\n";
    const std::string vb = "Module.LoadActions Script.ContextCard, \"Set\", W.Actions\r\n"
                           "Module.LoadMenu Script.ContextCard, \"Menu\", W.Menu.Items(\"A\").Items, \"B\"\r\n";
    struct TCase {
        const char* language;
        const std::string* code;
    };
    // The language is compared without outer blanks and letter case but as a whole, so
    // "JScript.Encode" is not taken for JScript. Names that do not match, the empty one included,
    // get the VBScript form.
    for (const TCase c : {TCase{"JSCRIPT", &js}, TCase{" javascript ", &js}, TCase{"JScript", &js},
                          TCase{"VBScript", &vb}, TCase{"", &vb}, TCase{"JScript.Encode", &vb}})
        EXPECT_EQ(BuildLoadUICode(c.language, "Set", "Menu", "A.B", "W"), *c.code) << c.language;
    // Blank names leave their line out; names go in as typed.
    EXPECT_EQ(BuildLoadUICode("VBScript", " ", "\t", "A.B", "W"), "");
    EXPECT_EQ(BuildLoadUICode("VBScript", " S ", "", "", "W"), "Module.LoadActions Script.ContextCard, \" S \", W.Actions\r\n");
    EXPECT_EQ(BuildLoadUICode("JScript", "", "M", "", "W"), "Module.LoadMenu(Script.ContextCard, \"M\", W.Menu.Items)\r\n");
}

TEST_F(ScriptPickersTest, WizardFillsItsEntriesThroughThePickersAndWritesTheCode) {
    BuildModule();
    TMainMenuRig rig;
    // The second entry has no window behind it, yet the wizard still lists it, as the count of 2
    // shows.
    const std::vector<TScriptingUIWindow> windows{{"MainWindow", &rig.window}, {"Other", nullptr}};

    test::WhenFormModal<TScriptingLoadUIWizardsForm>([](TScriptingLoadUIWizardsForm& wizard) {
        EXPECT_EQ(wizard.UIWindows()->count(), 2);
        EXPECT_EQ(wizard.UIWindows()->currentText().toStdString(), "MainWindow");
        // Steps for the inner picker are registered from within the wizard's own steps, just
        // before the click that opens it.
        test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
            EXPECT_EQ(picker.windowTitle().toStdString(), "Выбор набора команд");
            // No node is chosen here: the typed "t" already selects "T", so OK is enabled, and the
            // entry then changes to the item's own spelling.
            picker.OkButton()->click();
        });
        wizard.ActionListName()->setText("t");
        wizard.SelectActionList()->click();
        EXPECT_EQ(wizard.ActionListName()->text().toStdString(), "T");
        test::WhenFormModal<TSelectTargetSubMenuForm>([](TSelectTargetSubMenuForm& picker) {
            // Child 1 of "Файл" is "A&B", whose path is "File.AB".
            picker.MenuTree()->setCurrentItem(picker.MenuTree()->topLevelItem(0)->child(1));
            picker.OkButton()->click();
        });
        wizard.SelectTargetMenuItem()->click();
        EXPECT_EQ(wizard.TargetMenuItem()->text().toStdString(), "File.AB");
        wizard.MenuName()->setText("M");
        wizard.OkButton()->click();
    });
    std::string text = "old";
    // The generated code replaces the old text instead of being appended to it.
    EXPECT_TRUE(RunLoadUIWizard(*module, "JScript", windows, text));
    EXPECT_EQ(text, "Module.LoadActions(Script.ContextCard, \"T\", MainWindow.Actions)\r\n"
                    "Module.LoadMenu(Script.ContextCard, \"M\", MainWindow.Menu.Items(\"File\").Items, \"AB\")\r\n");

    // Both names blank: an empty text even on OK; cancel gives an empty text too.
    test::WhenFormModal<TScriptingLoadUIWizardsForm>(
        [](TScriptingLoadUIWizardsForm& wizard) { wizard.OkButton()->click(); });
    EXPECT_TRUE(RunLoadUIWizard(*module, "VBScript", windows, text));
    EXPECT_EQ(text, "");
    test::WhenFormModal<TScriptingLoadUIWizardsForm>([](TScriptingLoadUIWizardsForm& wizard) {
        // With a menu name set, OK would have produced a line of code, so the empty text below
        // comes from the cancel.
        wizard.MenuName()->setText("M");
        wizard.reject();
    });
    text = "old";
    EXPECT_FALSE(RunLoadUIWizard(*module, "VBScript", windows, text));
    // Unlike the item pickers, which keep the caller's string on cancel, the wizard clears it.
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace korvo
