// The scripting browser's module item nodes: following the module, creating
// items and commands, drops, renames and the go-to-handler questions.
#include <gtest/gtest.h>

#include "scripting/BrowsedScripts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "baseui/ScriptedPrompter.h"
#include "scripting/ActionSetRig.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/ScriptingBrowserRig.h"

namespace korvo {
namespace {

// Drives the browser nodes of a module's items and checks both directions: a change made on the
// module shows in the tree, and an operation started on a node changes the module. The rig's SetUp
// makes the root folder the top node; a test then adds folders, programs or command sets, finds a
// node by its item's identity text with NodeOf, and reads captions back in tree order. Creating an
// item leaves its name in editing, so tests that go on from there call EndRename(false) first.
// Answers for the scripted prompter must be set before the call that asks.
class ScriptingBrowserNodesTest : public test::ScriptingBrowserRigTest {
protected:
    // Being static, this hides the base function instead of overriding it, so the base set-up has
    // to be called by name. The registrations run once, before the first SetUp creates the browsed
    // item for the root folder.
    static void SetUpTestSuite() {
        ScriptingBrowserRigTest::SetUpTestSuite();
        RegisterScriptingModuleActions();
        RegisterBrowsedScriptingItems();
    }

    TScriptingModuleActions* AddSet(const std::string& name) { return test::AddActionSet(*module, name); }
};

TEST_F(ScriptingBrowserNodesTest, NodesFollowTheModule) {
    TScriptingModuleFolder* const folder = AddFolder("F");
    AddProgram("P", "JScript", "");
    AddProgram("Q", "JScript", "", folder);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"F", "P"}));
    EXPECT_EQ(ChildCaptions(NodeOf(*folder)), (std::vector<std::string>{"Q"}));
    // F was added first, so P has index 1 in the root; Q lives inside F and does not count here.
    TScriptingModuleItem* const p = module->Root().Items().Item(1);
    // With simBefore the second argument is the neighbour, not the destination: P stays in the
    // root and lands ahead of F.
    module->MoveItem(p, folder, simBefore);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"P", "F"}));
    module->DeleteItem(folder);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"P"}));
    // The two objects left are the root's node and P's. Q's node went together with its folder,
    // though Q was not deleted by name.
    EXPECT_EQ(browser.ObjectCount(), 2);

    // Image indexes and the identity text.
    TBrowsedObject* const rootNode = NodeOf(module->Root());
    EXPECT_EQ(rootNode->GetImageIndex(), 2);
    EXPECT_EQ(rootNode->GetSelectedIndex(), 3);
    EXPECT_EQ(NodeOf(*p)->GetImageIndex(), 0); // a program's own node
    EXPECT_EQ(rootNode->GetID().size(), 8u);
    TScriptingModuleActions* const set = AddSet("S");
    EXPECT_EQ(NodeOf(*set)->GetImageIndex(), 5);
    // A command entry is no module item, so its node is looked up by the entry's own identity text
    // and not through ScriptingItemIdText.
    EXPECT_EQ(NodeOf(test::AddActionInfo(*set)->IdText())->GetImageIndex(), 6);
}

TEST_F(ScriptingBrowserNodesTest, CreatingAProgramSelectsItsNodeInEditing) {
    TScriptingModuleFolder* const folder = AddFolder("F");
    // This program sits in the root while the new one goes into F. The number 1 is taken all the
    // same, which shows that default names are searched beyond the target folder.
    AddProgram("Программа1", "JScript", "");
    auto* const folderNode = dynamic_cast<TBrowsedScriptingFolder*>(NodeOf(*folder));
    ASSERT_NE(folderNode, nullptr);
    folderNode->CreateItem(smkProgram);
    ASSERT_EQ(folder->Items().Count(), 1);
    TScriptingModuleItem* const created = folder->Items().Item(0);
    EXPECT_EQ(created->Name(), "Программа2");
    ASSERT_NE(browser.Current(), nullptr);
    EXPECT_EQ(browser.Current()->GetID(), ScriptingItemIdText(*created));
    EXPECT_TRUE(tree.IsEditing());
    // Closes the name editor before the next creation. The generated name stays, as the captions
    // read further down still show it.
    browser.EndRename(false);

    // A command set at the end of the folder, by the same operation.
    folderNode->CreateItem(smkActions);
    ASSERT_EQ(folder->Items().Count(), 2);
    EXPECT_EQ(folder->Items().Item(1)->Name(), "ActionList1");
    EXPECT_EQ(ChildCaptions(folderNode), (std::vector<std::string>{"Программа2", "ActionList1"}));
    browser.EndRename(false);
}

TEST_F(ScriptingBrowserNodesTest, DropsOntoProgramsAreRefusedBesideThemMoved) {
    TScriptingModuleFolder* const folder = AddFolder("F");
    TScript* const p = AddProgram("P", "JScript", "");
    TScript* const q = AddProgram("Q", "JScript", "");
    TBrowsedObject* const pNode = NodeOf(*p);
    // DragOver takes the target and the mode by reference and gives its answer by changing the
    // mode, so both have to be variables.
    TBrowsedObject* target = pNode;
    struct TCase {
        int mode;
        int answer;
    };
    for (const TCase c :
         {TCase{BROWSE_DROP_ONTO, BROWSE_DROP_NONE}, TCase{BROWSE_DROP_ABOVE, BROWSE_DROP_ABOVE},
          TCase{BROWSE_DROP_BELOW, BROWSE_DROP_BELOW}}) {
        // A fresh copy for each case, since the call may overwrite it: ONTO goes in and NONE comes
        // out, while ABOVE and BELOW come back unchanged.
        int mode = c.mode;
        pNode->DragOver(NodeOf(*q), target, mode);
        EXPECT_EQ(mode, c.answer) << c.mode;
    }
    // A folder takes drops onto it.
    int onto = BROWSE_DROP_ONTO;
    NodeOf(*folder)->DragOver(NodeOf(*q), target, onto);
    EXPECT_EQ(onto, BROWSE_DROP_ONTO);

    // The drop is carried out although DragOver refused it, to show that DragDrop itself also
    // leaves the order alone.
    pNode->DragDrop(NodeOf(*q), BROWSE_DROP_ONTO);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"F", "P", "Q"}));
    // The node called is the drop target and the argument is the dragged one. Q above P turns F P
    // Q into F Q P, then F below Q gives Q F P.
    pNode->DragDrop(NodeOf(*q), BROWSE_DROP_ABOVE);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"F", "Q", "P"}));
    NodeOf(*q)->DragDrop(NodeOf(*folder), BROWSE_DROP_BELOW);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"Q", "F", "P"}));
    // A drop onto a folder moves the item into it, so P leaves the root and becomes a child of F.
    NodeOf(*folder)->DragDrop(NodeOf(*p), BROWSE_DROP_ONTO);
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"Q", "F"}));
    EXPECT_EQ(ChildCaptions(NodeOf(*folder)), (std::vector<std::string>{"P"}));
}

TEST_F(ScriptingBrowserNodesTest, CommandNodesFollowTheirSetAndRename) {
    TScriptingModuleActions* const set = AddSet("S");
    auto* const setNode = dynamic_cast<TBrowsedScriptingActions*>(NodeOf(*set));
    ASSERT_NE(setNode, nullptr);
    setNode->AddCommand();
    setNode->AddCommand();
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Action1", "Action2"}));
    // Both are plain pointers that hold no reference; the entries stay alive through the set.
    TScriptingActionInfo* const first = set->Infos()[0].Get();
    TScriptingActionInfo* const second = set->Infos()[1].Get();
    ASSERT_NE(browser.Current(), nullptr);
    // The command added last is the one left selected.
    EXPECT_EQ(browser.Current()->GetID(), second->IdText());

    // A rename started on the node must reach the entry, and SetActionName on the entry must reach
    // the node. The two steps check one direction each.
    NodeOf(first->IdText())->Rename("Открыть");
    EXPECT_EQ(first->ActionName(), "Открыть");
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Открыть", "Action2"}));
    first->SetActionName("Закрыть");
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Закрыть", "Action2"}));

    // Inserting an entry that the set already holds moves it instead of adding it twice: the count
    // stays at two. With no neighbour and simInto it goes to the end.
    set->InsertInfo(second, first, simBefore);
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Action2", "Закрыть"}));
    set->InsertInfo(second, nullptr, simInto);
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Закрыть", "Action2"}));
    // The identity text is read before the deletion starts, and the second entry is not touched
    // after it, because the local pointer does not keep it alive.
    NodeOf(second->IdText())->Delete();
    EXPECT_EQ(ChildCaptions(setNode), (std::vector<std::string>{"Закрыть"}));
    // The dragged node is the set that owns this command. The command's node turns the proposed
    // ABOVE into NONE.
    int mode = BROWSE_DROP_ABOVE;
    TBrowsedObject* target = nullptr;
    NodeOf(first->IdText())->DragOver(setNode, target, mode);
    EXPECT_EQ(mode, BROWSE_DROP_NONE);
}

TEST_F(ScriptingBrowserNodesTest, GoToHandlerOffersTheMissingProgramOrProcedure) {
    TScriptingModuleFolder* const folder = AddFolder("F");
    TScriptingModuleActions* const set = AddSet("S");
    set->SetName("S");
    const ComPtr<TScriptingActionInfo> info(new TScriptingActionInfo(*set));
    info->InitNew();
    set->InsertInfo(info.Get(), nullptr, simInto);
    // The set moves into F, leaving F as the root's only item. A program created next to the set
    // would then be told apart from one created in the root, which is where it is expected.
    module->MoveItem(set, folder, simInto);
    auto* const node = dynamic_cast<TBrowsedScriptingActionInfo*>(NodeOf(info->IdText()));
    ASSERT_NE(node, nullptr);
    auto& prompter = *prompts.prompter;

    // No: nothing changes.
    prompter.answers = {IDNO};
    node->GoToHandler();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "Программа \"S_Handler\" не существует. Создать?");
    EXPECT_EQ(module->Root().Items().Count(), 1);

    // Yes: a program with the template at the end of the root folder, selected.
    prompter.answers = {IDYES};
    node->GoToHandler();
    ASSERT_EQ(module->Root().Items().Count(), 2);
    auto* const program = dynamic_cast<TScript*>(module->Root().Items().Item(1));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->Name(), "S_Handler");
    // The expected text is built with the language the new program really got, so the check does
    // not depend on which language is the default.
    const std::string first =
        ProcedureTemplate(program->Language(), "Обработка команды Action1", "S_Action1", "");
    // Creating the program also writes the handler procedure into it, so one yes is enough for
    // both.
    EXPECT_EQ(program->Source(), first);
    ASSERT_NE(browser.Current(), nullptr);
    EXPECT_EQ(browser.Current()->GetID(), ScriptingItemIdText(*program));

    // The procedure exists: no question.
    prompter.asked.clear();
    node->GoToHandler();
    EXPECT_TRUE(prompter.asked.empty());

    // A procedure whose name only prefixes an existing one is still missing.
    info->SetHandlerProcedure("S_Action");
    // The source holds S_Action1, which contains S_Action as text. Only a comparison of the whole
    // name asks the question here.
    prompter.answers = {IDNO};
    node->GoToHandler();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "Процедура \"S_Action\" не определена. Добавить?");
    EXPECT_EQ(program->Source(), first);
    prompter.answers = {IDYES};
    node->GoToHandler();
    // The new procedure goes behind the existing source, parted from it by a single carriage
    // return; the earlier text is kept byte for byte.
    EXPECT_EQ(program->Source(),
              first + "\r" +
                  ProcedureTemplate(program->Language(), "Обработка команды Action1", "S_Action", ""));
    // The program's source page shows the handler's declaration at the caret.
    auto* const page = dynamic_cast<TBrowsedScriptProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ScriptFrame()->CodeEditor()->CaretLine(), FindProcedure(program->Source(), "S_Action") + 1);
    EXPECT_EQ(page->ScriptFrame()->CurrentProcedure(), "S_Action");

    // Without a procedure name nothing happens.
    prompter.asked.clear();
    info->SetHandlerProcedure("");
    // The handler program still exists at this point, so it is the empty procedure name alone that
    // ends the call without a question.
    node->GoToHandler();
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(ScriptingBrowserNodesTest, MenusAndPagesOfFoldersSetsAndCommands) {
    TScriptingModuleActions* const set = AddSet("S");
    TScriptingActionInfo* const info = test::AddActionInfo(*set);
    // The context menu and the page are those of the selected object, so each part of the test
    // selects its node before reading them.
    browser.SelectObject(ScriptingItemIdText(module->Root()));
    EXPECT_EQ(MenuCaptions(),
              (std::vector<std::string>{"Создать папку", "Создать программу", "Создать набор команд",
                                        "Создать меню", "-", "Удалить"}));
    EXPECT_EQ(PageTexts<QLabel>(),
              (std::vector<std::string>{module->Root().Name(), "Вы можете создать элементы в этой папке"}));
    EXPECT_EQ(PageTexts<QPushButton>(),
              (std::vector<std::string>{"Программу", "Вложеную папку", "Набор команд", "Меню"}));
    // The page's folder button makes a folder at the end of the root.
    auto* const page = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    // Index 1 is the second button in the order PageTexts reports, the one for a nested folder.
    // Changing the order of the buttons breaks this line.
    page->Frame()->findChildren<QPushButton*>().at(1)->click();
    EXPECT_EQ(RootCaptions(), (std::vector<std::string>{"S", "Папка1"}));
    browser.EndRename(false);

    browser.SelectObject(ScriptingItemIdText(*set));
    EXPECT_EQ(MenuCaptions(), (std::vector<std::string>{"Добавить команду", "-", "Удалить"}));
    EXPECT_EQ(PageTexts<QLabel>(),
              (std::vector<std::string>{"Набор команд", "Здесь Вы можете добавить команду"}));

    browser.SelectObject(info->IdText());
    EXPECT_EQ(MenuCaptions(), (std::vector<std::string>{"Перейти к обработчику", "-", "Удалить"}));
    EXPECT_EQ(PageTexts<QGroupBox>(),
              (std::vector<std::string>{" Интерфейс пользователя ", " Команда ", " Обработчик "}));
    EXPECT_EQ(PageTexts<QCheckBox>(), (std::vector<std::string>{"Видима", "Разрешена", "Отмечена"}));
    // Loaded from the entry: caption, hint, the shortcut editor's line, category, program, procedure.
    EXPECT_EQ(PageTexts<QLineEdit>(),
              (std::vector<std::string>{"Action1", "", "", "", "S_Handler", "S_Action1"}));
    // Filling the fields from the entry must not count as an edit, or merely selecting a command
    // would leave the page modified.
    EXPECT_FALSE(browser.IsPropertiesModified());

    // Editing marks the page; applying writes back only what changed.
    std::vector<uint8_t> actions;
    TContentNotifyClient listener(
        false, [&](uint8_t action, TObject*, void*, uint8_t) { actions.push_back(action); });
    // Registered after the page is loaded, so the list holds just what editing and applying send.
    set->InfoNotify().AddClient(&listener);
    auto* const infoPage = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
    ASSERT_NE(infoPage, nullptr);
    QLineEdit* const caption = infoPage->Frame()->findChildren<QLineEdit*>().at(0);
    // The typed character goes behind the loaded text, turning Action1 into Action1X.
    QTest::keyClicks(caption, "X");
    infoPage->Frame()->findChildren<QCheckBox*>().at(2)->setChecked(true);
    EXPECT_TRUE(browser.IsPropertiesModified());
    EXPECT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(info->Caption(), "Action1X");
    EXPECT_TRUE(info->CheckedAtStart());
    EXPECT_EQ(info->HandlerProgram(), "S_Handler");
    // Two fields were changed and two notifications arrive. The untouched ones, such as the
    // handler program, send none.
    EXPECT_EQ(actions, (std::vector<uint8_t>{scaInfoChanged, scaInfoChanged}));
}

} // namespace
} // namespace korvo
