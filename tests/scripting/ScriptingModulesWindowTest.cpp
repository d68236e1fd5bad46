// The modules window over a real engine: drag and drop rules, starting and
// stopping by Space, automatic start, new items named in label editing,
// deletion, the popup menu, the rights hook of the access provider and the
// opener that brings up the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/GisAccessProviders.h"
#include "platform/UIServices.h"
#include "remote/DbClients.h"
#include "remote/ModuleLayouts.h"
#include "scripting/EngineRig.h"
#include "scripting/IdeConfigFolder.h"
#include "scripting/ScriptingIDE.h"
#include "scripting/ScriptingModulesForms.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// Collects the messages the window would show, so a test can check their text and also that none
// appeared.
class TModulesWindowErrors final : public TUIServices {
public:
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// The item names of a folder in order.
std::vector<std::string> ModulesWindowNames(const TScriptingEngineFolder& folder) {
    std::vector<std::string> names;
    for (int i = 0; i < folder.Items().Count(); ++i)
        names.push_back(folder.Items().Item(i)->Name());
    return names;
}

// The node of item below the tree's top level, depth first.
QTreeWidgetItem* ModulesWindowNode(QTreeWidget* tree, const TScriptingEngineItem* item) {
    // Visits collapsed nodes too, and gives null for an item that has no node, such as one added
    // to the engine after the form was last filled.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (EngineNodeItem(*it) == item) return *it;
    return nullptr;
}

// Reads one menu level: a submenu contributes its title but not its entries, while separators and
// hidden actions are left out.
std::vector<std::string> ModulesWindowMenuTexts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible()) texts.push_back(action->text().toStdString());
    return texts;
}

// Gives the tests a small engine tree with a window over it. The item pointers are raw and hold no
// reference, so they are good only while the engine keeps the items; a test that deletes an item
// should not touch its pointer afterwards.
class ScriptingModulesWindowTest : public test::EngineRigTest {
protected:
    static void SetUpTestSuite() {
        EngineRigTest::SetUpTestSuite();
        RegisterScriptingIDE();
    }
    void SetUp() override {
        EngineRigTest::SetUp();
        // The recording services go in before the form exists, so messages from its very first
        // call are caught.
        previous_ = SetUIServices(services);
        // Root: folder "A" holding folder "B" (holding "m1"), module "m2", module "m3".
        engine = MakeEngine();
        // Without a parent argument an item goes to the root, after those already there; the tests
        // rely on the order A, m2, m3.
        a = AddEngineFolder(*engine, "A");
        b = AddEngineFolder(*engine, "B", a);
        m1 = AddEngineModule(*engine, "m1", b);
        m2 = AddEngineModule(*engine, "m2");
        m3 = AddEngineModule(*engine, "m3");
        form = std::make_unique<TScriptingModulesForm>();
        // Init fills the tree from the engine, so the items must exist by now. Tests that add more
        // later call Init again before asking for their nodes.
        form->Init(*engine, kModulesCaptionApplication);
    }
    // Taken down from the users to the used: the modules window and the editors go before the
    // engine they show, and the UI services are restored once no window is left to report through
    // them.
    void TearDown() override {
        form.reset();
        // The editors are collected before the first is deleted; a QPointer that has turned null
        // in between makes its delete harmless.
        std::vector<QPointer<QWidget>> editors;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("korvo::TScriptingIDEForm")) editors.emplace_back(widget);
        for (const QPointer<QWidget>& editor : editors)
            delete editor.data();
        engine.Reset();
        SetUIServices(previous_);
        EngineRigTest::TearDown();
    }
    // Searches the tree on each call instead of keeping nodes, because Init refills the tree and a
    // kept node pointer could dangle. It needs a live form, so it cannot be used after
    // form.reset().
    QTreeWidgetItem* NodeOf(const TScriptingEngineItem* item) const {
        return ModulesWindowNode(form->ModulesTreeView(), item);
    }

    std::shared_ptr<TModulesWindowErrors> services = std::make_shared<TModulesWindowErrors>();
    ComPtr<TScriptingEngine> engine;
    TScriptingEngineFolder* a = nullptr;
    TScriptingEngineFolder* b = nullptr;
    TScriptingEngineModule* m1 = nullptr;
    TScriptingEngineModule* m2 = nullptr;
    TScriptingEngineModule* m3 = nullptr;
    std::unique_ptr<TScriptingModulesForm> form;

private:
    std::shared_ptr<TUIServices> previous_;
};

TEST_F(ScriptingModulesWindowTest, InitShowsTheTreeAndTheCaption) {
    EXPECT_EQ(form->windowTitle().toStdString(), "Программные модули");
    // Counts A, m2 and m3; B and m1 hang deeper and do not add to it.
    EXPECT_EQ(form->ModulesTreeView()->topLevelItemCount(), 3);
    ASSERT_NE(NodeOf(m1), nullptr);
    EXPECT_EQ(NodeOf(m1)->parent(), NodeOf(b));
    EXPECT_EQ(form->GetSelectedModule(), nullptr);
    // The simple storage has no default autostart and the engine no access control.
    EXPECT_FALSE(form->Action("SetDefStartupAction")->isVisible());
    EXPECT_FALSE(form->Action("EditPermissionsAction")->isVisible());
    form->SelectNode(NodeOf(a));
    // Null for a selected folder as well, so a null result does not mean that nothing is selected.
    EXPECT_EQ(form->GetSelectedModule(), nullptr);
    EXPECT_FALSE(form->Action("EditModuleAction")->isEnabled());
    EXPECT_TRUE(form->Action("DeleteModuleAction")->isEnabled());
    form->SelectNode(NodeOf(m2));
    EXPECT_EQ(form->GetSelectedModule(), m2);
    EXPECT_TRUE(form->Action("EditModuleAction")->isEnabled());
}

TEST_F(ScriptingModulesWindowTest, FolderOntoItsOwnSubfolderIsRefusedAtDragOverAndAtDrop) {
    QTreeWidgetItem* const aNode = NodeOf(a);
    QTreeWidgetItem* const bNode = NodeOf(b);
    // The arguments are the dragged node, the node under the pointer and whether Shift is held. B
    // lies inside A, so A would end up within itself. A refused drag must also leave no insert
    // mark behind.
    EXPECT_FALSE(form->DragOver(aNode, bNode, false));
    EXPECT_EQ(form->InsertMarkNode(), nullptr);
    // Beside a node inside the dragged folder is inside it too.
    EXPECT_FALSE(form->DragOver(aNode, NodeOf(m1), true));
    EXPECT_EQ(form->InsertMarkNode(), nullptr);
    // Onto itself, or nowhere.
    EXPECT_FALSE(form->DragOver(aNode, aNode, false));
    EXPECT_FALSE(form->DragOver(aNode, nullptr, false));

    // DropNode is called without an accepted DragOver, so it has to apply the rule itself. The
    // refusal is silent: engine and tree stay as they were and no message is shown.
    form->DropNode(aNode, bNode, false);
    EXPECT_EQ(ModulesWindowNames(engine->Root()), (std::vector<std::string>{"A", "m2", "m3"}));
    EXPECT_EQ(ModulesWindowNames(*a), std::vector<std::string>{"B"});
    EXPECT_EQ(NodeOf(b)->parent(), NodeOf(a));
    EXPECT_TRUE(services->errors.empty());
}

// The window nests folders only as deep as the folder tree's readers take:
// a drop one level deeper is refused with a message and changes nothing, and
// what the engine saves loads again (as a module file and as the server's
// folder-tree record).
TEST_F(ScriptingModulesWindowTest, FoldersNestOnlyAsDeepAsTheReadersTake) {
    // Below the root: folders at the levels 1 .. MaxModuleFolderDepth - 2.
    TScriptingEngineFolder* deepest = nullptr;
    // The first pass has a null parent and lands at the root; later ones go into the folder made
    // before. With a limit of 10, for example, this gives F1 to F8, leaving room for exactly one
    // more level, 9.
    for (int level = 1; level <= MaxModuleFolderDepth - 2; ++level)
        deepest = AddEngineFolder(*engine, "F" + std::to_string(level), deepest);
    TScriptingEngineFolder* const leaf = AddEngineFolder(*engine, "Лист");
    TScriptingEngineFolder* const branch = AddEngineFolder(*engine, "Ветка");
    AddEngineFolder(*engine, "Сук", branch);
    // The folders were added behind the form's back, so the tree is filled anew; without it NodeOf
    // would give null for them.
    form->Init(*engine, kModulesCaptionApplication);
    // The number in the message is the deepest level allowed, one less than the constant.
    const std::string tooDeep = "Папки программных модулей не могут быть вложены глубже " +
                                std::to_string(MaxModuleFolderDepth - 1) + " уровней";
    // Turns the outcome into text: the message of the exception DropNode throws, or an empty
    // string when the drop went through.
    const auto dropRefused = [&](TScriptingEngineItem* item, TScriptingEngineFolder* folder) {
        try {
            form->DropNode(NodeOf(item), NodeOf(folder), false);
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };

    // With a limit of 10 the branch would come to level 9 and its subfolder to 10. The whole
    // dragged subtree counts, not just its top folder.
    EXPECT_EQ(dropRefused(branch, deepest), tooDeep) << "two levels more: one too many";
    // The check comes before the move, so a refused drop leaves both the engine's parent and the
    // tree node in place.
    EXPECT_EQ(branch->Parent(), &engine->Root());
    EXPECT_EQ(NodeOf(branch)->parent(), nullptr);
    EXPECT_EQ(dropRefused(leaf, deepest), "") << "the deepest level the readers take";
    EXPECT_EQ(leaf->Parent(), deepest);
    EXPECT_EQ(NodeOf(leaf)->parent(), NodeOf(deepest));
    EXPECT_EQ(dropRefused(m2, leaf), "") << "a module takes no level";
    // The leaf already stands on the last level, yet the module goes in, because only folders
    // count towards the depth.
    EXPECT_EQ(m2->Parent(), leaf);
    // Here A itself would already be one level too deep, whatever it contains.
    EXPECT_EQ(dropRefused(a, leaf), tooDeep);
    // The engine enforces the same limit when the window is not involved. The refused folder keeps
    // a null parent, and the test's own reference keeps it alive for that check.
    const ComPtr<TScriptingEngineFolder> below(new TScriptingEngineFolder(*engine, "Ниже"));
    EXPECT_THROW(engine->AddItem(below.Get(), leaf), Exception);
    EXPECT_EQ(below->Parent(), nullptr);

    const ComPtr<TScriptingEngine> again = MakeEngine();
    ASSERT_NO_THROW(LoadEngine(*again, SaveEngine(*engine)));
    // m2 now sits in the deepest folder, so finding it with a parent shows that loading did not
    // drop its place in the tree.
    EXPECT_NE(again->Modules().FindByID(m2->ID()), nullptr);
    EXPECT_NE(again->Modules().FindByID(m2->ID())->Parent(), nullptr) << "the module's folders were lost";
    TMemoryStream layout;
    engine->Root().SaveToStream(layout);
    // The bytes stay in a named string because the span below merely points into it.
    const std::string bytes = test::EngineStreamBytes(layout);
    EXPECT_TRUE(ReadsAsModuleFolderTree(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

TEST_F(ScriptingModulesWindowTest, ShiftOntoAFolderPlacesBesideIt) {
    // m3 (below A in the tree) dragged onto A with Shift: before A at the root.
    ASSERT_TRUE(form->DragOver(NodeOf(m3), NodeOf(a), true));
    // The mark sits on A, and not after it, which announces the position before A that the drop
    // then takes.
    EXPECT_EQ(form->InsertMarkNode(), NodeOf(a));
    EXPECT_FALSE(form->InsertMarkAfter());
    // The drop gets the same Shift state as the drag. m3 moves from the third place to the first,
    // and A's own content stays untouched.
    form->DropNode(NodeOf(m3), NodeOf(a), true);
    EXPECT_EQ(ModulesWindowNames(engine->Root()), (std::vector<std::string>{"m3", "A", "m2"}));
    EXPECT_EQ(ModulesWindowNames(*a), std::vector<std::string>{"B"});
    // Engine order and tree order are changed separately, so both are checked; the moved node also
    // stays selected.
    EXPECT_EQ(form->ModulesTreeView()->topLevelItem(0), NodeOf(m3));
    EXPECT_EQ(form->SelectedNode(), NodeOf(m3));

    // Without Shift a folder takes the item as its first one.
    form->DropNode(NodeOf(m2), NodeOf(a), false);
    // m2 goes in front of B, not behind it.
    EXPECT_EQ(ModulesWindowNames(*a), (std::vector<std::string>{"m2", "B"}));
    EXPECT_EQ(NodeOf(m2)->parent(), NodeOf(a));
    EXPECT_EQ(NodeOf(a)->indexOfChild(NodeOf(m2)), 0);

    // Onto a module that stands below: after it.
    form->DropNode(NodeOf(m3), NodeOf(m2), false);
    // The side depends on the direction of the move. m3 stood above A and so above m2, and lands
    // after its target; earlier it came from below A and landed before it.
    EXPECT_EQ(ModulesWindowNames(*a), (std::vector<std::string>{"m2", "m3", "B"}));
    EXPECT_EQ(NodeOf(a)->indexOfChild(NodeOf(m3)), 1);
    // Into an empty folder: its only item.
    const ComPtr<TScriptingEngineFolder> empty(new TScriptingEngineFolder(*engine, "E"));
    // A null folder means the root. The form knows nothing of this addition, hence the Init that
    // follows.
    engine->AddItem(empty.Get(), nullptr);
    form->Init(*engine, kModulesCaptionApplication);
    form->DropNode(NodeOf(m1), NodeOf(empty.Get()), false);
    EXPECT_EQ(ModulesWindowNames(*empty), std::vector<std::string>{"m1"});
    EXPECT_TRUE(ModulesWindowNames(*b).empty());
    EXPECT_EQ(NodeOf(m1)->parent(), NodeOf(empty.Get()));
}

TEST_F(ScriptingModulesWindowTest, SpaceStartsAndStopsModulesAndIsConsumedOnFolders) {
    form->SelectNode(NodeOf(a));
    // The key goes in by reference, and the handler sets it to 0 to consume it, so it has to be
    // set again before the next call.
    char16_t key = u' ';
    // The handler is called directly, so neither keyboard focus nor a visible window is needed.
    form->ModulesTreeView()->OnKeyPress()(form->ModulesTreeView(), key);
    EXPECT_EQ(key, 0);
    // Space on a folder does not reach down to the modules inside it; m1 lies in A through B.
    EXPECT_FALSE(m1->ScriptingModule().Started());

    form->SelectNode(NodeOf(m2));
    key = u' ';
    form->ModulesTreeView()->OnKeyPress()(form->ModulesTreeView(), key);
    EXPECT_EQ(key, 0);
    EXPECT_TRUE(m2->ScriptingModule().Started());
    // The bold font is how the tree marks a running module, and it must go away again on stopping.
    EXPECT_TRUE(NodeOf(m2)->font(0).bold());
    // The icon click stops it again.
    form->ModulesTreeView()->OnIconClick()(form->ModulesTreeView(), NodeOf(m2), Qt::LeftButton, {}, 0, 0);
    EXPECT_FALSE(m2->ScriptingModule().Started());
    EXPECT_FALSE(NodeOf(m2)->font(0).bold());
    // Other keys pass.
    key = u'x';
    form->ModulesTreeView()->OnKeyPress()(form->ModulesTreeView(), key);
    EXPECT_EQ(key, u'x');
    EXPECT_TRUE(services->errors.empty());

    // A refused start is shown; the window goes on.
    TDbClient client;
    // The provider has no callback and the client no user, so the control built on it grants
    // nothing.
    TGisAccessProvider provider(client, {});
    TAccessControl engineControl(&provider, "MODULE", "DB");
    // The module does not follow a change of the engine's control by itself; it must be rebound to
    // take it over.
    engine->SetScriptingEngineAccessControl(&engineControl);
    m2->RebindAccessControl();
    key = u' ';
    // The refusal must not escape the handler as an exception: it ends up in ShowError, and the
    // key is consumed as after a successful start.
    form->ModulesTreeView()->OnKeyPress()(form->ModulesTreeView(), key);
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(m2->ScriptingModule().Started());
    EXPECT_EQ(services->errors, std::vector<std::string>{"У Вас нет прав на запуск модуля"});
    EXPECT_EQ(form->GetSelectedModule(), m2);
    // The controls are locals of this test, so engine and module are detached before those go out
    // of scope, ahead of TearDown.
    engine->SetScriptingEngineAccessControl(nullptr);
    m2->RebindAccessControl();
}

TEST_F(ScriptingModulesWindowTest, AutostartChoices) {
    form->SelectNode(NodeOf(m2));
    // A module that was never set counts as not starting automatically, and the menu shows that as
    // a checked choice.
    EXPECT_TRUE(form->Action("DisableStartupAction")->isChecked());
    form->Action("EnableStartupAction")->trigger();
    EXPECT_TRUE(engine->IsAutostart(*m2));
    // The two actions work as a pair: checking one must uncheck the other, and the engine's answer
    // must agree with them.
    EXPECT_TRUE(form->Action("EnableStartupAction")->isChecked());
    EXPECT_FALSE(form->Action("DisableStartupAction")->isChecked());
    // Checked already: nothing.
    form->Action("EnableStartupAction")->trigger();
    EXPECT_TRUE(engine->IsAutostart(*m2));
    EXPECT_TRUE(form->Action("EnableStartupAction")->isChecked());
    form->Action("DisableStartupAction")->trigger();
    EXPECT_FALSE(engine->IsAutostart(*m2));
    EXPECT_TRUE(form->Action("DisableStartupAction")->isChecked());
    EXPECT_TRUE(services->errors.empty());
}

TEST_F(ScriptingModulesWindowTest, NewModuleAndFolderAreNamedInLabelEditing) {
    // Label editing puts a real line editor into the tree, so the form is shown first.
    form->show();
    form->NewModule();
    TScriptingEngineModule* const created = form->GetSelectedModule();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), "Модуль1");
    // Index 3 is the place after A, m2 and m3: with nothing selected the new module goes to the
    // end of the root.
    EXPECT_EQ(engine->Root().Items().Item(3), created);
    // While the label is edited Delete belongs to the text.
    EXPECT_FALSE(form->Action("DeleteModuleAction")->isEnabled());
    // The line editor is a child of the tree while the label is edited, so it can be found and
    // filled without simulating keys.
    auto* const editor = form->ModulesTreeView()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromUtf8("Отчёты"));
    // "Редактор" first ends the edit (accepted) and does nothing else.
    form->Action("EditModuleAction")->trigger();
    // Triggering the action accepted the typed text, and the new name reached the engine's item,
    // not just the label.
    EXPECT_EQ(created->Name(), "Отчёты");
    EXPECT_TRUE(form->Action("DeleteModuleAction")->isEnabled());
    // A dialog result of 0 means that the window has not been accepted, so no editor will be
    // opened for the module.
    EXPECT_EQ(form->result(), 0);

    form->NewFolder();
    EXPECT_EQ(form->SelectedNode()->text(0).toStdString(), "Папка1");
    // The node gives the common item type, so the cast is what tells a folder from a module.
    EXPECT_NE(dynamic_cast<TScriptingEngineFolder*>(EngineNodeItem(form->SelectedNode())), nullptr);
}

TEST_F(ScriptingModulesWindowTest, DeleteSelectsASiblingAndTheLastLeavesNoSelection) {
    form->SelectNode(NodeOf(m3));
    form->Action("DeleteModuleAction")->trigger();
    // No answer is queued here, and the deletion goes ahead on the prompter's default.
    ASSERT_FALSE(prompts.prompter->asked.empty());
    EXPECT_EQ(prompts.prompter->asked.back().text, "Удалить m3?");
    EXPECT_EQ(ModulesWindowNames(engine->Root()), (std::vector<std::string>{"A", "m2"}));
    // m3 was the last at the root, so the selection moves to m2, which the next deletion then
    // applies to.
    EXPECT_EQ(form->GetSelectedModule(), m2);
    // "No" keeps it.
    prompts.prompter->answers.push_back(IDNO);
    form->Action("DeleteModuleAction")->trigger();
    EXPECT_EQ(ModulesWindowNames(engine->Root()), (std::vector<std::string>{"A", "m2"}));
    // The only node of a level.
    form->SelectNode(NodeOf(m1));
    form->Action("DeleteModuleAction")->trigger();
    EXPECT_TRUE(ModulesWindowNames(*b).empty());
    // With no sibling left the selection becomes empty; it does not climb to the parent B, where a
    // second Delete would remove the folder.
    EXPECT_EQ(form->SelectedNode(), nullptr);
    EXPECT_EQ(NodeOf(b)->childCount(), 0);
}

TEST_F(ScriptingModulesWindowTest, PopupMenuFollowsTheSelection) {
    // The menu is built from the selection of the moment, so it is rebuilt after every change
    // below. With nothing selected just the search remains.
    form->BuildPopupMenu();
    EXPECT_EQ(ModulesWindowMenuTexts(form->PopupMenu()), std::vector<std::string>{"Поиск ..."});

    form->SelectNode(NodeOf(m2));
    form->BuildPopupMenu();
    // "По умолчанию" and "Права доступа ..." are hidden with their actions.
    EXPECT_EQ(ModulesWindowMenuTexts(form->PopupMenu()),
              (std::vector<std::string>{"Редактор", "Автозапуск", "Создать", "Импорт...", "Экспорт...",
                                        "Поиск ..."}));
    EXPECT_EQ(form->PopupMenu()->defaultAction(), form->Action("EditModuleAction"));
    // actions() also counts separators and hidden entries, so index 1 is right only while the
    // autostart submenu directly follows the editor entry.
    const QMenu* const autostart = form->PopupMenu()->actions()[1]->menu();
    ASSERT_NE(autostart, nullptr);
    EXPECT_EQ(ModulesWindowMenuTexts(autostart), (std::vector<std::string>{"Да", "Нет"}));

    // A folder has no source and no automatic start, so those two entries disappear.
    form->SelectNode(NodeOf(a));
    form->BuildPopupMenu();
    EXPECT_EQ(ModulesWindowMenuTexts(form->PopupMenu()),
              (std::vector<std::string>{"Создать", "Импорт...", "Экспорт...", "Поиск ..."}));
}

TEST_F(ScriptingModulesWindowTest, EditorRefusalsAndTheOpener) {
    // A module whose source is closed still has its action enabled; the refusal comes as a
    // message, and the result of 0 shows that the window was not accepted.
    m2->SetClosed(true);
    form->SelectNode(NodeOf(m2));
    form->Action("EditModuleAction")->trigger();
    EXPECT_EQ(services->errors, std::vector<std::string>{"Доступ к исходному тексту данного модуля закрыт"});
    EXPECT_EQ(form->result(), 0);
    // The opener below makes its own form, so the fixture's is released first. From here NodeOf
    // must not be called, which is why the callback searches the modal form's tree.
    form.reset();

    // The window closes with "yes" and the editor opens afterwards.
    const test::TIdeConfigFolder config;
    // The callback must be set before ShowScriptingModules, because that call does not return
    // until the modal form has closed.
    test::WhenFormModal<TScriptingModulesForm>([this](TScriptingModulesForm& modal) {
        modal.SelectNode(ModulesWindowNode(modal.ModulesTreeView(), m3));
        modal.Action("EditModuleAction")->trigger();
    });
    ShowScriptingModules(*engine, kModulesCaptionDatabase);
    // The editor exists once the opener has returned, which shows that the choice made in the
    // closed window was carried out.
    TScriptingIDEForm* const editor = FindScriptingIDE(*m3);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), "Программный модуль - m3");
}

TEST_F(ScriptingModulesWindowTest, RightsHookIsRestoredAfterARefusal) {
    TDbClient client;
    // Records the ids that reach the provider's own callback, so the test can tell when that
    // callback is in force and when it is replaced.
    std::vector<std::string> asked;
    TGisAccessProvider provider(client, [&](std::string_view id, std::string& accessClass, TStringList&) {
        asked.emplace_back(id);
        accessClass = "AREA";
    });
    // No user: the controls grant nothing.
    TAccessControl engineControl(&provider, "MODULE", "DB");
    engine->SetScriptingEngineAccessControl(&engineControl);
    // Each module has to take over the new control before the window asks it for rights.
    for (TScriptingEngineModule* const module : {m1, m2, m3})
        module->RebindAccessControl();
    // The form was first filled without access control, so Init runs again to bring up the
    // permissions action.
    form->Init(*engine, kModulesCaptionDatabase);
    EXPECT_TRUE(form->Action("EditPermissionsAction")->isVisible());
    form->SelectNode(NodeOf(m2));
    // The action is enabled although the rights are missing; they are checked when it is
    // triggered.
    ASSERT_TRUE(form->Action("EditPermissionsAction")->isEnabled());
    bool dialogRan = false;
    // Replaces the rights dialog with a flag, so the test sees whether it was reached. The
    // previous editor is put back right after the trigger.
    const auto previousDialog = SetObjectRightsEditor(
        [&](TGisAccessProvider&, const std::string&, const std::string&) { dialogRan = true; });
    form->Action("EditPermissionsAction")->trigger();
    SetObjectRightsEditor(previousDialog);
    EXPECT_FALSE(dialogRan);
    EXPECT_EQ(services->errors,
              std::vector<std::string>{"У Вас нет прав на администрирование данного объекта"});

    std::string accessClass;
    TStringList chain;
    // Asks for an id unrelated to the modules. The answer AREA can come just from the provider's
    // own callback, so the refusal did not leave a replacement installed.
    provider.GetObjectChain("X", accessClass, chain);
    EXPECT_EQ(accessClass, "AREA");
    // X is the sole entry, so the refused action itself put no question to the original callback.
    EXPECT_EQ(asked, std::vector<std::string>{"X"});
    // The control lives on this test's stack; engine and modules let go of it before it is
    // destroyed.
    engine->SetScriptingEngineAccessControl(nullptr);
    for (TScriptingEngineModule* const module : {m1, m2, m3})
        module->RebindAccessControl();
}

TEST_F(ScriptingModulesWindowTest, HookAnswersTheModuleKindAndParentsAndNests) {
    TDbClient client;
    // The provider's own answer is marked with AREA and OUTER, so it cannot be mistaken for that
    // of a hook.
    TGisAccessProvider provider(client, [](std::string_view, std::string& accessClass, TStringList& chain) {
        accessClass = "AREA";
        chain.Add("OUTER");
    });
    // Builds the chain K7, P2, P1 from the module outwards, without using the fixture's engine.
    TAccessControl outer(&provider, "NOID", "P1");
    TAccessControl inner(&provider, "MODULE", "P2");
    inner.SetParentControl(&outer, true);
    TAccessControl module(&provider, "NOID", "K7");
    module.SetParentControl(&inner, true);
    // Puts the same question for K7 each time, so the differences in the answers come from the
    // hook in force alone.
    const auto ask = [&] {
        std::string accessClass;
        TStringList chain;
        provider.GetObjectChain("K7", accessClass, chain);
        std::vector<std::string> ids;
        for (int i = 0; i < chain.Count(); ++i)
            ids.push_back(chain.Strings(i));
        return std::make_pair(accessClass, ids);
    };
    {
        // The hook replaces the provider's callback while it lives. It answers with the kind it
        // was given and the parents of its control, nearest first; the control's own id, K7, is
        // not in the list.
        const TChangeGetObjectAccessInfo hook(module, "MODULE");
        EXPECT_EQ(ask(), std::make_pair(std::string("MODULE"), std::vector<std::string>{"P2", "P1"}));
        {
            // A hook on inner answers from inner's place in the chain, so P1 is the one parent
            // left, even though the question still names K7.
            const TChangeGetObjectAccessInfo nested(inner, "LAYOUT");
            EXPECT_EQ(ask(), std::make_pair(std::string("LAYOUT"), std::vector<std::string>{"P1"}));
        }
        // The end of the nested hook brings back the first hook, not the provider's callback.
        // Hooks must therefore end in the reverse order of their creation, which the blocks
        // ensure.
        EXPECT_EQ(ask().first, "MODULE");
    }
    // After the last hook the provider's own callback answers again, and nothing of the hooks'
    // chains remains.
    EXPECT_EQ(ask(), std::make_pair(std::string("AREA"), std::vector<std::string>{"OUTER"}));
}

} // namespace
} // namespace korvo
