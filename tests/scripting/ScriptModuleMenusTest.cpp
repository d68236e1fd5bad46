// Menus of script modules: the record against hand-built bytes, damaged
// records, kinds and window-menu items, notifications, placing items, the
// browser's menu nodes and menu item page, and LoadMenu into a window's menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>

#include <string>
#include <vector>

#include "scripting/ActionSetRig.h"
#include "scripting/BrowsedScriptingMenus.h"
#include "scripting/EngineRig.h"
#include "scripting/MenuRig.h"
#include "scripting/ScriptingBrowserRig.h"
#include "scripting/ScriptingModuleMenus.h"
#include "scripting/SelectScriptingItems.h"
#include "scripting/ZeScriptScopes.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::MessageOf;

using TMenuRecord = test::TStoreBytes;

// An item record without its sub-item count and sub-items.
TMenuRecord& MenuItemRecord(TMenuRecord& r, const std::string& name, const std::string& command,
                            const std::string& caption, uint8_t visible, uint8_t radio, int32_t group) {
    // The fields must be written in this order, as the record has no field names. The group goes
    // through a cast because the byte writer takes unsigned values. The record is returned so that
    // the caller can append the sub-item count, without which the item is incomplete.
    return r.Str(name).Str(command).Str(caption).Byte(visible).Byte(radio).Int(static_cast<uint32_t>(group));
}

// At 300 characters the length does not fit into one byte, so this caption also covers how longer
// strings are stored.
const std::string kLongCaption(300, 'L');

// Menu "Main" (first name copy "First"): "File" with two sub-items (a command
// item and a separator), then a command item whose command is missing.
std::string NestedMenuRecord() {
    TMenuRecord r;
    // Two copies of the name come first, deliberately different, then the number of top-level
    // items.
    r.Str("First").Str("Main").Int(2);
    // The count 2 means that the next two records are this item's children. Children follow their
    // parent directly, so the fourth record is top level again.
    MenuItemRecord(r, "MenuItem1", "", "File", 1, 0, 0).Int(2);
    MenuItemRecord(r, "MenuItem2", "Open", "Open...", 1, 1, 3).Int(0);
    MenuItemRecord(r, "MenuItem3", "", "-", 1, 0, 0).Int(0);
    // Hidden and with group 7 but no radio mark, to show that the group index is kept even where
    // it has no radio item to serve.
    MenuItemRecord(r, "MenuItem4", "Missing", kLongCaption, 0, 0, 7).Int(0);
    return r.b;
}

void LoadMenuRecord(TScriptingModuleMenu& menu, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    // Writing leaves the position at the end, so without the rewind the menu would find nothing to
    // read.
    stream.SetPosition(0);
    menu.LoadFromStream(stream);
}

std::string SavedMenuRecord(const TScriptingModuleMenu& menu) {
    TMemoryStream stream;
    menu.SaveToStream(stream);
    // The bytes are copied out, because the view points into the local stream, which ends with
    // this function.
    return std::string(stream.View());
}

// One content notification as it arrived. The generated comparison works on the pointers, so an
// expected event has to name the very same item object.
struct TMenuEvent {
    uint8_t action;
    TObject* item;
    void* data;
    uint8_t flag;
    bool operator==(const TMenuEvent&) const = default;
};

void RegisterMenuTestClasses() {
    RegisterScriptingModuleActions();
    RegisterScriptingModuleMenus();
    RegisterBrowsedScriptingItems();
    RegisterBrowsedScriptingMenus();
}

// Lists one level; sub-items are not included.
std::vector<std::string> Names(const TScriptingMenuInfoList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetItem(i)->Name());
    return names;
}

// A command "Open" in set "S" with its own caption, hint and states.
TScriptingActionInfo* AddOpenCommand(TScriptingModule& module) {
    // The states differ from those of a plain visible, enabled and unchecked item, so a menu item
    // that shows them must have taken them from the command.
    TScriptingModuleActions* const set = test::AddActionSet(module, "S");
    TScriptingActionInfo* const open = test::AddActionInfo(*set);
    open->SetActionName("Open");
    open->SetCaption("Открыть файл");
    open->SetHint("Открывает");
    open->SetVisibleAtStart(false);
    open->SetEnabledAtStart(false);
    open->SetCheckedAtStart(true);
    return open;
}

class ScriptModuleMenusTest : public test::ScriptModuleRigTest {
protected:
    // This hides the base class function of the same name, so the base has to be called by hand.
    // The item classes are registered for the whole suite, before any record or node needs them.
    static void SetUpTestSuite() {
        ScriptModuleRigTest::SetUpTestSuite();
        RegisterMenuTestClasses();
    }
};

TEST_F(ScriptModuleMenusTest, RecordReadsNestedItemsAndWritesThemBackByteForByte) {
    const ComPtr<TScriptingModuleMenu> menu(new TScriptingModuleMenu(*module));
    LoadMenuRecord(*menu, NestedMenuRecord());
    // Of the two stored names the second one counts; "First" is read and dropped.
    EXPECT_EQ(menu->Name(), "Main");
    ASSERT_EQ(menu->Items().Count(), 2);
    const TScriptingMenuInfo& file = *menu->Items().GetItem(0);
    EXPECT_EQ(file.Caption(), "File");
    EXPECT_EQ(file.ParentList(), &menu->Items());
    ASSERT_EQ(file.Items().Count(), 2);
    const TScriptingMenuInfo& open = *file.Items().GetItem(0);
    EXPECT_EQ(open.Name(), "MenuItem2");
    EXPECT_EQ(open.CommandName(), "Open");
    EXPECT_EQ(open.Caption(), "Open...");
    EXPECT_TRUE(open.Visible());
    EXPECT_TRUE(open.RadioItem());
    EXPECT_EQ(open.GroupIndex(), 3);
    // A sub-list knows the item that owns it, so from any item the way up through the tree is
    // open.
    EXPECT_EQ(open.ParentList()->Owner(), &file);
    // The command named here does not exist, and the record loads all the same: a command is
    // stored as a name and is not looked up while reading.
    const TScriptingMenuInfo& missing = *menu->Items().GetItem(1);
    EXPECT_EQ(missing.Caption(), kLongCaption);
    EXPECT_FALSE(missing.Visible());
    EXPECT_EQ(missing.GroupIndex(), 7);

    // Both name copies are written as the name that was read.
    TMenuRecord expected;
    expected.Str("Main");
    // "First" takes 6 bytes, one for the length and five letters. Cutting them off and putting
    // "Main" in front gives the record with both copies alike; the rest must match byte for byte.
    EXPECT_EQ(SavedMenuRecord(*menu), expected.b + NestedMenuRecord().substr(6));
    EXPECT_EQ(FindScriptingModuleItemClass(smkMenu), &TScriptingModuleMenu::ClassInfo());

    // Through the module's stream under tag 4.
    module->AddItem(menu.Get(), nullptr, simInto);
    TMemoryStream stream;
    module->SaveToStream(stream);
    // A second module reads the stream, so the menu is made anew by its registered class and is
    // not the object that was saved.
    const ComPtr<TScriptingModule> copy = MakeModule(nullptr);
    stream.SetPosition(0);
    copy->LoadFromStream(stream);
    auto* const copied = dynamic_cast<TScriptingModuleMenu*>(copy->Root().Items().Item(0));
    ASSERT_NE(copied, nullptr);
    // Comparing the saved bytes covers nested items and their fields at once.
    EXPECT_EQ(SavedMenuRecord(*copied), SavedMenuRecord(*menu));
}

TEST_F(ScriptModuleMenusTest, EveryTruncationFailsAndLeavesTheMenuAsItWas) {
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "Keep");
    test::AddScriptingMenuInfo(*menu, nullptr, "", "Kept");
    const std::string before = SavedMenuRecord(*menu);
    const std::string bytes = NestedMenuRecord();
    // Cuts the record at each length from 0 to one byte short of whole. The menu must stay as it
    // was after each failure, so a load has to read everything before it replaces the present
    // items.
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(LoadMenuRecord(*menu, bytes.substr(0, length)), EReadError) << length;
        EXPECT_EQ(SavedMenuRecord(*menu), before) << length;
    }
    // Counts the bytes left cannot hold fail before anything is made.
    for (const int32_t count : {0x7FFFFFFF, -1}) {
        TMenuRecord top;
        top.Str("A").Str("A").Int(static_cast<uint32_t>(count));
        EXPECT_THROW(LoadMenuRecord(*menu, top.b), EReadError) << count;
        TMenuRecord sub;
        // The same bad count one level down: the top level announces one item, and that item
        // carries the count.
        MenuItemRecord(sub.Str("A").Str("A").Int(1), "I", "", "C", 1, 0, 0).Int(static_cast<uint32_t>(count));
        EXPECT_THROW(LoadMenuRecord(*menu, sub.b), EReadError) << count;
    }
    EXPECT_EQ(SavedMenuRecord(*menu), before);

    // Sub-items nested deeper than 64 levels are taken for a damaged record.
    const auto nested = [](int depth) {
        TMenuRecord r;
        r.Str("A").Str("A").Int(1);
        // The truth value serves as the count: 1 for each level that has another below it, 0 for
        // the innermost. With depth 3 the counts are 1, 1, 0.
        for (int level = 0; level < depth; ++level) MenuItemRecord(r, "I", "", "C", 1, 0, 0).Int(level + 1 < depth);
        return r.b;
    };
    // 63 and 70 levels lie on either side of the limit. The limit keeps a damaged record from
    // driving the nested reading ever deeper.
    EXPECT_NO_THROW(LoadMenuRecord(*menu, nested(63)));
    EXPECT_THROW(LoadMenuRecord(*menu, nested(70)), EReadError);
}

TEST_F(ScriptModuleMenusTest, KindsAndWindowMenuItems) {
    TScriptingActionInfo* const open = AddOpenCommand(*module);
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "M");
    struct TCase {
        const char* command;
        const char* caption;
        int kind;
    };
    // The kind follows from command name and caption. Without a command, "-" makes a separator and
    // other text a submenu. With one, it depends on whether the module has such a command, and
    // "OPEN" finds "Open" because case does not matter.
    for (const TCase c : {TCase{"", "-", smiSeparator}, TCase{"", "Сервис", smiSubmenu},
                          TCase{"Нет", "Своя", smiMissingCommand}, TCase{"OPEN", "Своя", smiCommand}}) {
        TScriptingMenuInfo* const info = test::AddScriptingMenuInfo(*menu, nullptr, c.command, c.caption);
        EXPECT_EQ(info->GetKind(), c.kind) << c.command << c.caption;
    }
    // Kind 1 shows the item's own caption, kind 2 the command's.
    TScriptingMenuInfo* const missing = menu->Items().GetItem(2);
    TScriptingMenuInfo* const bound = menu->Items().GetItem(3);
    EXPECT_EQ(bound->GetCommand(), open);
    // Set on the item with the missing command, because its window item takes caption, radio mark
    // and group from the menu entry itself.
    missing->SetRadioItem(true);
    missing->SetGroupIndex(5);
    QMenu popup;
    menu->BuildMenu(popup);
    const QList<QAction*> items = popup.actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isSeparator());
    EXPECT_EQ(items[1]->text().toStdString(), "Сервис");
    EXPECT_EQ(items[2]->text().toStdString(), "Своя");
    EXPECT_TRUE(MenuItemRadio(*items[2]));
    EXPECT_EQ(MenuItemGroupIndex(*items[2]), 5);
    // The entry's own caption is "Своя", but an item whose command exists shows the caption, hint
    // and three states of that command.
    EXPECT_EQ(items[3]->text().toStdString(), "Открыть файл");
    EXPECT_EQ(items[3]->statusTip().toStdString(), "Открывает");
    EXPECT_FALSE(items[3]->isVisible());
    EXPECT_FALSE(items[3]->isEnabled());
    EXPECT_TRUE(items[3]->isChecked());
    // Sub-items go under a submenu, in order.
    test::AddScriptingMenuInfo(*menu, menu->Items().GetItem(1), "", "Первый");
    test::AddScriptingMenuInfo(*menu, menu->Items().GetItem(1), "", "Второй");
    // The first popup was built before the sub-items were added, so a second one is built to see
    // them.
    QMenu again;
    menu->BuildMenu(again);
    ASSERT_NE(again.actions()[1]->menu(), nullptr);
    // The submenu belongs to the popup it was built for and is deleted together with it.
    EXPECT_EQ(again.actions()[1]->menu()->parent(), &again);
    // Without a parent the submenu goes with its item.
    QAction* const alone = menu->Items().GetItem(1)->CreateMenuItem(nullptr);
    // The guarded pointer turns null when the submenu is deleted, so it can tell after the delete
    // whether the submenu went along. With no parent given, nothing else would free it.
    const QPointer<QMenu> aloneMenu = alone->menu();
    ASSERT_FALSE(aloneMenu.isNull());
    delete alone;
    EXPECT_TRUE(aloneMenu.isNull());
    const QList<QAction*> subItems = again.actions()[1]->menu()->actions();
    ASSERT_EQ(subItems.size(), 2);
    EXPECT_EQ(subItems[1]->text().toStdString(), "Второй");
    // The identity is 8 hexadecimal digits, one per item.
    EXPECT_EQ(bound->GetKey().size(), 8u);
    EXPECT_EQ(bound->GetKey().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(bound->GetKey(), missing->GetKey());
    const ComPtr<TScriptingModuleMenu> other(new TScriptingModuleMenu(*module));
    other->InitNew();
    // This menu is not in the module yet. The menu there is called "M", so number 1 is free.
    EXPECT_EQ(other->Name(), "Menu1");
    EXPECT_EQ(other->KindText(smtCreateCaption), "Создать меню");
    EXPECT_EQ(other->KindText(smtDeleteQuestion), "Удалить меню");
}

TEST_F(ScriptModuleMenusTest, SettersNotifyOnlyOnAChangeAndNamesSkipOtherMenus) {
    TScriptingModuleMenu* const first = test::AddScriptingMenu(*module, "A");
    TScriptingMenuInfo* const item = test::AddScriptingMenuInfo(*first, nullptr, "", "C");
    // The second item had been given MenuItem2. Writing it in small letters prepares the check
    // that free names are looked for without regard to case.
    test::AddScriptingMenuInfo(*first, nullptr, "", "D")->SetName("menuitem2");
    std::vector<TMenuEvent> events;
    TContentNotifyClient listener(false, [&](uint8_t action, TObject* changed, void* data, uint8_t flag) {
        events.push_back({action, changed, data, flag});
    });
    first->ContentNotify().AddClient(&listener);
    // Building the menus has already sent notifications, so the record is emptied to leave just
    // those of the setters below.
    notifications.clear();
    // These six calls set the values the item already has. A notification here would redraw nodes
    // and could mark the module as changed for nothing.
    item->SetCaption("C");
    item->SetVisible(true);
    item->SetGroupIndex(0);
    item->SetRadioItem(false);
    item->SetCommandName("");
    item->SetName(item->Name());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(notifications.empty());
    item->SetGroupIndex(4);
    EXPECT_EQ(events, (std::vector<TMenuEvent>{{scaInfoChanged, item, nullptr, 0}}));
    // The menu's own listeners get one event with the item. The module gets two codes, the item's
    // change first and the tree's after it.
    EXPECT_EQ(notifications, (std::vector<int32_t>{smnItemChanged, smnTreeChanged}));

    // Another menu of the module skips the names the first one uses, in any case.
    TScriptingModuleMenu* const second = test::AddScriptingMenu(*module, "B");
    TScriptingMenuInfo* const fresh = test::AddScriptingMenuInfo(*second, nullptr, "", "x");
    // MenuItem1 and menuitem2 are used by the other menu, so the search goes on to 3.
    EXPECT_EQ(fresh->Name(), "MenuItem3");
    fresh->SetName("X");
    // Renaming frees MenuItem1, and the new item is called "X" by now, so the next search starts
    // over and finds 1 again.
    item->SetName("Renamed");
    EXPECT_EQ(second->NewItemName(), "MenuItem1");
    test::AddScriptingMenuInfo(*second, fresh, "", "y")->SetName("MenuItem1");
    // MenuItem1 now belongs to a sub-item of the other menu and menuitem2 to this one, which
    // leaves 3. The search therefore has to go into nested items as well.
    EXPECT_EQ(first->NewItemName(), "MenuItem3");
}

TEST_F(ScriptModuleMenusTest, ItemsArePlacedMovedAndRemovedWithTheirNotifications) {
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "M");
    TScriptingMenuInfo* const a = test::AddScriptingMenuInfo(*menu, nullptr, "", "A");
    TScriptingMenuInfo* const b = test::AddScriptingMenuInfo(*menu, nullptr, "", "B");
    TScriptingMenuInfo* const c = test::AddScriptingMenuInfo(*menu, a, "", "C");
    std::vector<TMenuEvent> events;
    TContentNotifyClient listener(false, [&](uint8_t action, TObject* changed, void* data, uint8_t flag) {
        events.push_back({action, changed, data, flag});
    });
    menu->ContentNotify().AddClient(&listener);

    // Moving within one list changes no owner item, so just the move is reported.
    menu->MoveMenuItem(b, a, simBefore);
    EXPECT_EQ(Names(menu->Items()), (std::vector<std::string>{b->Name(), a->Name()}));
    // C leaves the sub-items of A for the top level. A has lost a child, so it is reported as
    // changed in addition to the move.
    menu->MoveMenuItem(c, b, simAfter);
    EXPECT_EQ(Names(menu->Items()), (std::vector<std::string>{b->Name(), c->Name(), a->Name()}));
    EXPECT_EQ(a->Items().Count(), 0);
    // The old owner item changed first, then the move went out.
    EXPECT_EQ(events, (std::vector<TMenuEvent>{{scaItemMoved, b, a, simBefore},
                                               {scaInfoChanged, a, nullptr, 0},
                                               {scaItemMoved, c, b, simAfter}}));
    events.clear();
    // Into an item, and never below itself or beside itself.
    menu->MoveMenuItem(b, a, simInto);
    // A now holds B, so placing A into B would close a loop and cut both off from the menu. This
    // call and the three after it leave order and events untouched.
    menu->MoveMenuItem(a, b, simInto);
    menu->MoveMenuItem(a, a, simAfter);
    menu->MoveMenuItem(a, nullptr, simBefore);
    menu->MoveMenuItem(a, nullptr, 7);
    EXPECT_EQ(Names(menu->Items()), (std::vector<std::string>{c->Name(), a->Name()}));
    EXPECT_EQ(Names(a->Items()), (std::vector<std::string>{b->Name()}));
    EXPECT_EQ(events, (std::vector<TMenuEvent>{{scaInfoChanged, a, nullptr, 0}, {scaItemMoved, b, a, simInto}}));
    events.clear();
    // Keeps a reference of its own, because the list gives up the item on removal and the test
    // goes on using it.
    const ComPtr<TScriptingMenuInfo> removed(b);
    menu->RemoveMenuItem(b);
    EXPECT_EQ(b->ParentList(), nullptr);
    // On removal the order is the other way round than on a move: first the deletion, then the
    // change of the former owner.
    EXPECT_EQ(events, (std::vector<TMenuEvent>{{scaItemDeleted, b, nullptr, 0}, {scaInfoChanged, a, nullptr, 0}}));

    // ForEach goes down before the next item and stops once found.
    menu->MoveMenuItem(b, c, simInto);
    std::vector<std::string> seen;
    bool found = false;
    menu->Items().ForEach([&](TScriptingMenuInfo& info, bool&) { seen.push_back(info.Caption()); }, found);
    // B was removed and then placed into C by a move, which therefore also takes items that are in
    // no list. It is visited after C and before A.
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "B", "A"}));
    seen.clear();
    menu->Items().ForEach(
        [&](TScriptingMenuInfo& info, bool& stop) {
            seen.push_back(info.Caption());
            // The callback sets the flag at B, and the walk must also end in the outer list: A is
            // not visited.
            stop = info.Caption() == "B";
        },
        found);
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "B"}));
    std::vector<TObject*> objects;
    bool stop = false;
    menu->ForEachItem([&](TObject& object, bool&) { objects.push_back(&object); }, stop);
    // The menu passes itself first, then its items from the top down, so the callback has to
    // expect objects of two classes.
    EXPECT_EQ(objects, (std::vector<TObject*>{menu, c, b, a}));
}

// ---- The browser's nodes and the menu item page

class ScriptMenuBrowserTest : public test::ScriptingBrowserRigTest {
protected:
    // Repeats the registration for this fixture, since it does not derive from the one above.
    static void SetUpTestSuite() {
        ScriptingBrowserRigTest::SetUpTestSuite();
        RegisterMenuTestClasses();
    }

    QLineEdit* Edit(const char* name) { return PageWidget<QLineEdit>(name); }
    // A failed ASSERT leaves just this helper, not the test that called it, so the test would go
    // on with whatever is selected.
    void Select(TScriptingMenuInfo& info) {
        browser.SelectObject(info.GetKey());
        ASSERT_NE(browser.Current(), nullptr);
        ASSERT_EQ(browser.Current()->GetID(), info.GetKey());
    }
};

TEST_F(ScriptMenuBrowserTest, NodesFollowTheMenuAndRefuseForeignDrops) {
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "M");
    TBrowsedObject* const menuNode = NodeOf(*menu);
    ASSERT_NE(dynamic_cast<TBrowsedScriptingMenu*>(menuNode), nullptr);
    EXPECT_EQ(menuNode->GetImageIndex(), 7);
    TScriptingMenuInfo* const file = test::AddScriptingMenuInfo(*menu, nullptr, "", "File");
    TScriptingMenuInfo* const open = test::AddScriptingMenuInfo(*menu, file, "Нет", "Open");
    TScriptingMenuInfo* const line = test::AddScriptingMenuInfo(*menu, file, "", "-");
    EXPECT_EQ(ChildCaptions(menuNode), (std::vector<std::string>{file->Name()}));
    TBrowsedObject* const fileNode = NodeOf(file->GetKey());
    EXPECT_EQ(ChildCaptions(fileNode), (std::vector<std::string>{open->Name(), line->Name()}));
    // The picture follows the kind: 9 for the submenu, 8 for the item with a command name, even
    // though that command is missing, and 10 for the separator.
    EXPECT_EQ(fileNode->GetImageIndex(), 9);
    EXPECT_EQ(NodeOf(open->GetKey())->GetImageIndex(), 8);
    EXPECT_EQ(NodeOf(line->GetKey())->GetImageIndex(), 10);

    // A drop of another item moves it; a script is refused.
    TScript* const program = AddProgram("P", "JScript", "");
    TBrowsedObject* target = NodeOf(line->GetKey());
    // DragOver answers through this variable: it is set to none for a refused drop and left alone
    // for an accepted one.
    int mode = BROWSE_DROP_ABOVE;
    NodeOf(line->GetKey())->DragOver(NodeOf(*program), target, mode);
    EXPECT_EQ(mode, BROWSE_DROP_NONE);
    // The drop is carried out in spite of the refusal, to show that DragDrop checks the dragged
    // node by itself. The script stays at place 1, right behind the menu.
    NodeOf(line->GetKey())->DragDrop(NodeOf(*program), BROWSE_DROP_ABOVE);
    EXPECT_EQ(module->Root().Items().Item(1), program);
    mode = BROWSE_DROP_ABOVE;
    NodeOf(open->GetKey())->DragOver(NodeOf(line->GetKey()), target, mode);
    EXPECT_EQ(mode, BROWSE_DROP_ABOVE);
    // The separator was second and now stands before "Open", under the same parent.
    NodeOf(open->GetKey())->DragDrop(NodeOf(line->GetKey()), BROWSE_DROP_ABOVE);
    EXPECT_EQ(ChildCaptions(fileNode), (std::vector<std::string>{line->Name(), open->Name()}));
    // Dropping below the file item means beside it, so "Open" leaves the submenu and becomes a
    // top-level item of the menu.
    NodeOf(file->GetKey())->DragDrop(NodeOf(open->GetKey()), BROWSE_DROP_BELOW);
    EXPECT_EQ(ChildCaptions(menuNode), (std::vector<std::string>{file->Name(), open->Name()}));

    // Renaming and deleting.
    NodeOf(open->GetKey())->Rename("Открыть");
    EXPECT_EQ(open->Name(), "Открыть");
    EXPECT_EQ(ChildCaptions(menuNode), (std::vector<std::string>{file->Name(), "Открыть"}));
    // The file item goes with its sub-items, and their nodes with them.
    const std::string lineKey = line->GetKey();
    // The key of the separator was taken before this call, since the item may be gone afterwards
    // and its node can only be looked for by the key.
    NodeOf(file->GetKey())->Delete();
    EXPECT_EQ(ChildCaptions(menuNode), (std::vector<std::string>{"Открыть"}));
    EXPECT_EQ(browser.FindObject(lineKey), nullptr);

    // Context menus and adding from the menu node.
    browser.SelectObject(ScriptingItemIdText(*menu));
    // The captions depend on the selected node: the menu offers the test entry, while the
    // separator selected later does not.
    EXPECT_EQ(MenuCaptions(), (std::vector<std::string>{"Добавить элемент", "Добавить разделитель",
                                                        "Тест меню...", "-", "Удалить"}));
    auto* const menuBrowsed = dynamic_cast<TBrowsedScriptingMenu*>(menuNode);
    // True asks for a separator. The new item is added at the end and selected, so the context
    // menu checked next is already that of the new node.
    menuBrowsed->AddItem(true);
    ASSERT_EQ(menu->Items().Count(), 2);
    TScriptingMenuInfo* const separator = menu->Items().GetItem(1);
    EXPECT_EQ(separator->Caption(), "-");
    EXPECT_TRUE(separator->Visible());
    EXPECT_EQ(browser.Current()->GetID(), separator->GetKey());
    EXPECT_EQ(MenuCaptions(), (std::vector<std::string>{"Добавить элемент", "Добавить разделитель", "-", "Удалить"}));
    // The test popup holds the built items and shows at the cursor until closed.
    const std::unique_ptr<QMenu> popup = menuBrowsed->BuildTestMenu();
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_TRUE(popup->actions()[1]->isSeparator());
    // Stays at -1 if the handler does not run, so a popup that was not shown cannot be mistaken
    // for an empty one.
    int shownItems = -1;
    // The handler has to be set up before TestMenu is called, because that call returns only after
    // the popup has been closed, and closing it is the handler's work.
    test::WhenWindow<QMenu>(
        "the test popup", [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [&shownItems](QMenu& shown) {
            shownItems = static_cast<int>(shown.actions().size());
            shown.close();
        });
    menuBrowsed->TestMenu();
    EXPECT_EQ(shownItems, 2);
}

TEST_F(ScriptMenuBrowserTest, FoldersCreateMenusAndUnknownItemsShowAnEmptyPage) {
    auto* const root = dynamic_cast<TBrowsedScriptingFolder*>(NodeOf(module->Root()));
    ASSERT_NE(root, nullptr);
    root->CreateItem(smkMenu);
    ASSERT_EQ(module->Root().Items().Count(), 1);
    EXPECT_EQ(module->Root().Items().Item(0)->Name(), "Menu1");
    EXPECT_TRUE(tree.IsEditing());
    // Creating the menu leaves the tree in name editing. It is ended without taking the text over
    // before another item is added and selected.
    browser.EndRename(false);

    // An item of an unregistered kind keeps its node and an empty page.
    const ComPtr<TScriptingModuleUnknownItem> unknown(new TScriptingModuleUnknownItem(*module, 77));
    module->AddItem(unknown.Get(), nullptr, simInto);
    TBrowsedObject* const node = NodeOf(*unknown);
    ASSERT_NE(dynamic_cast<TBrowsedScriptUnknown*>(node), nullptr);
    EXPECT_EQ(node->GetImageIndex(), 4);
    browser.SelectObject(ScriptingItemIdText(*unknown));
    auto* const page = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Frame()->objectName().toStdString(), "BrowsedScriptUnknownFrame");
    // The frame exists but holds no controls, so an item of unknown kind can be selected without
    // offering anything to edit.
    EXPECT_TRUE(page->Frame()->children().isEmpty());
}

TEST_F(ScriptMenuBrowserTest, TypingACommandNameAndSwitchingKindsOnThePage) {
    TScriptingActionInfo* const open = AddOpenCommand(*module);
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "M");
    TScriptingMenuInfo* const item = test::AddScriptingMenuInfo(*menu, nullptr, "Нет", "Своя");
    Select(*item);
    EXPECT_EQ(PageWidget<QLabel>("InfoCaption")->text().toStdString(), "Элемент меню");
    EXPECT_TRUE(PageWidget<QRadioButton>("ItemIsAction")->isChecked());
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), "Своя");
    // Filling the edits when the item is shown must not count as a change by the user.
    EXPECT_FALSE(browser.IsPropertiesModified());

    // An existing command's name: kind 2 with the command's caption and visibility.
    Edit("MenuAction")->setText("open");
    // The text differs from "Open" in case and is found all the same. The page then shows the
    // command's caption and its visibility, which is off.
    EXPECT_TRUE(browser.IsPropertiesModified());
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), open->Caption());
    EXPECT_FALSE(PageWidget<QCheckBox>("MenuVisible")->isChecked());
    // isHidden asks for the widget's own flag. isVisible would also be false when a window around
    // it is not shown.
    EXPECT_FALSE(PageWidget<QWidget>("GotoAction")->isHidden());

    // Command -> submenu -> command restores the typed name.
    PageWidget<QRadioButton>("ItemIsSubmenu")->setChecked(true);
    // A submenu has no command, so the edit is emptied and the item's own caption returns in place
    // of the command's.
    EXPECT_EQ(Edit("MenuAction")->text().toStdString(), "");
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), "Своя");
    EXPECT_EQ(PageWidget<QLabel>("InfoCaption")->text().toStdString(), "Подменю");
    Edit("MenuCaption")->setText("Сервис");
    PageWidget<QRadioButton>("ItemIsAction")->setChecked(true);
    // The name comes back just as it was typed, in small letters, and not in the command's
    // spelling.
    EXPECT_EQ(Edit("MenuAction")->text().toStdString(), "open");
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), open->Caption());
    PageWidget<QRadioButton>("ItemIsSubmenu")->setChecked(true);
    // The caption typed for the submenu survived the detour over the command, whose caption merely
    // covered it on the page.
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), "Сервис");
    ASSERT_TRUE(browser.ApplyProperties());
    // Applying stores the kind now shown. The remembered command name stays on the page and does
    // not reach the item, which would otherwise turn into a command item again.
    EXPECT_EQ(item->CommandName(), "");
    EXPECT_EQ(item->Caption(), "Сервис");
    EXPECT_EQ(item->GetKind(), smiSubmenu);

    // A group index that is no integer fails and keeps the item as it was.
    Edit("MenuGroupIndex")->setText("x1");
    // The page reports the bad number by an exception; ApplyModifiedProperties turns the same
    // failure into a message to the user and returns false.
    EXPECT_EQ(MessageOf<EProperties>([&] { browser.CurrentPage()->Apply(); }), "Некорректный индекс группы");
    EXPECT_FALSE(browser.ApplyModifiedProperties());
    ASSERT_FALSE(prompts.prompter->asked.empty());
    EXPECT_EQ(prompts.prompter->asked.back().text, "Некорректный индекс группы");
    // A valid number has to replace the text first, or the next apply would fail on it again.
    Edit("MenuGroupIndex")->setText("12");
    PageWidget<QCheckBox>("MenuRadioItem")->setChecked(true);
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(item->GroupIndex(), 12);
    EXPECT_TRUE(item->RadioItem());

    // "Выбрать команду" puts the picked name into the edit; "Перейти к
    // команде" applies the page and selects the command's node.
    PageWidget<QRadioButton>("ItemIsAction")->setChecked(true);
    // Set up before the button is clicked, because the click does not return while the selection
    // form is open.
    test::WhenFormModal<TSelectScriptingItemsForm>([](TSelectScriptingItemsForm& picker) {
        EXPECT_EQ(picker.windowTitle().toStdString(), "Выбор команды");
        // The top-level row is the command set and its first child the command "Open".
        picker.Items()->setCurrentItem(picker.Items()->topLevelItem(0)->child(0));
        picker.OkButton()->click();
    });
    PageWidget<QToolButton>("SelectAction")->click();
    EXPECT_EQ(Edit("MenuAction")->text().toStdString(), "Open");
    PageWidget<QToolButton>("GotoAction")->click();
    // The picked name was only on the page until now. Going to the command applies the page first,
    // so the selection does not leave an edit behind.
    EXPECT_EQ(item->CommandName(), "Open");
    ASSERT_NE(browser.Current(), nullptr);
    EXPECT_EQ(browser.Current()->GetID(), open->IdText());

    // The page keeps nothing of the item it showed before.
    TScriptingMenuInfo* const other = test::AddScriptingMenuInfo(*menu, nullptr, "", "Другое");
    Select(*other);
    // Going to another item and back refills the page, so the caption shown for the submenu has to
    // be the stored one and not text remembered from the earlier edits.
    Select(*item);
    EXPECT_EQ(item->GetKind(), smiCommand);
    PageWidget<QRadioButton>("ItemIsSubmenu")->setChecked(true);
    EXPECT_EQ(Edit("MenuCaption")->text().toStdString(), item->Caption());
}

TEST_F(ScriptMenuBrowserTest, ASubmenuTurnedIntoASeparatorKeepsItsItemsOnNo) {
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "M");
    TScriptingMenuInfo* const sub = test::AddScriptingMenuInfo(*menu, nullptr, "", "Сервис");
    test::AddScriptingMenuInfo(*menu, sub, "", "Один");
    test::AddScriptingMenuInfo(*menu, sub, "", "Два");
    Select(*sub);
    // The saved bytes include the sub-items, so an equal record after "No" shows that neither they
    // nor the item's fields were touched.
    const std::string before = SavedMenuRecord(*menu);
    auto& prompter = *prompts.prompter;

    struct TCase {
        const char* radio;
        const char* question;
    };
    for (const TCase c : {TCase{"ItemIsSeparator", "В результате внесенных Вами изменений подменю будет "
                                                   "преобразовано в разделитель."},
                          TCase{"ItemIsAction", "В результате внесенных Вами изменений подменю будет "
                                                "преобразовано в элемент меню, связанный с командой."}}) {
        PageWidget<QRadioButton>(c.radio)->setChecked(true);
        // The prompter answers the next question with this value. The list of questions is emptied
        // so that each round counts its own.
        prompter.answers = {IDNO};
        prompter.asked.clear();
        // Refusing makes the whole apply fail; the other values on the page are not stored either.
        EXPECT_FALSE(browser.ApplyProperties()) << c.radio;
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].text,
                  std::string(c.question) + " При этом будут удалены все вложенные элементы. Вы уверены?");
        EXPECT_EQ(SavedMenuRecord(*menu), before);
        // The refused choice is still on the page, so it is set back to submenu and the next round
        // starts from the same state.
        PageWidget<QRadioButton>("ItemIsSubmenu")->setChecked(true);
    }

    // Yes: the sub-items go, their nodes with them, and the separator is stored.
    PageWidget<QRadioButton>("ItemIsSeparator")->setChecked(true);
    prompter.answers = {IDYES};
    EXPECT_TRUE(browser.ApplyProperties());
    // The sub-items had to go before the kind could change, since a separator cannot hold any.
    EXPECT_EQ(sub->Items().Count(), 0);
    EXPECT_EQ(sub->GetKind(), smiSeparator);
    EXPECT_TRUE(ChildCaptions(NodeOf(sub->GetKey())).empty());

    // Adding a sub-item applies the page's pending values when the selection moves.
    PageWidget<QRadioButton>("ItemIsSubmenu")->setChecked(true);
    Edit("MenuCaption")->setText("Новое");
    auto* const node = dynamic_cast<TBrowsedScriptingMenuInfo*>(NodeOf(sub->GetKey()));
    ASSERT_NE(node, nullptr);
    // The item is still stored as a separator here, and the switch to a submenu exists just on the
    // page. Adding the sub-item moves the selection, and leaving the page applies the new kind and
    // caption.
    node->AddItem(false);
    EXPECT_EQ(sub->Caption(), "Новое");
    ASSERT_EQ(sub->Items().Count(), 1);
    EXPECT_EQ(browser.Current()->GetID(), sub->Items().GetItem(0)->GetKey());
}

// ---- LoadMenu

TEST_F(ScriptModuleMenusTest, LoadMenuInsertsNestedEntriesInTheirOrder) {
    test::TUIRig rig;
    TScriptingNameSpace engineNames;
    // Makes the window's root items known to scripts as Items, the third argument of the LoadMenu
    // call below.
    engineNames.AddItem("Items", ComPtr<IUnknown>(rig.RootItems().Get()), snfVisible);
    // The fixture's module is replaced, because this one needs the engine names from its creation
    // on.
    module = MakeModule(&engineNames);
    AddProgram("Prog", "JScript", "function Load() { Module.LoadMenu(Script.ContextCard, 'service', Items); }\n");
    TScriptingModuleMenu* const menu = test::AddScriptingMenu(*module, "Service");
    TScriptingMenuInfo* const tools = test::AddScriptingMenuInfo(*menu, nullptr, "", "Инструменты");
    tools->SetName("Tools");
    tools->SetVisible(false);
    // Bound to the window's FileSave action. Its own caption and hidden state are set so that it
    // would be noticed if they were used in place of the action's.
    TScriptingMenuInfo* const save = test::AddScriptingMenuInfo(*menu, tools, "FileSave", "не показывается");
    save->SetName("Save");
    save->SetVisible(false);
    save->SetRadioItem(true);
    save->SetGroupIndex(3);
    TScriptingMenuInfo* const line = test::AddScriptingMenuInfo(*menu, tools, "", "-");
    line->SetName("Line");
    // A group on an entry that is no radio item, to show that it is not carried over.
    line->SetGroupIndex(9);
    test::AddScriptingMenuInfo(*menu, nullptr, "", "Справка")->SetName("Help");
    // The module has to run before a function of its scripts can be executed. Stop at the end is
    // the counterpart.
    module->Start();
    const ComPtr<IZeContextCard> card = CreateContextCard(rig.cards.Get());

    // From a script, without aBefore: appended in stored order.
    module->ExecuteFunction("Prog", "Load");
    // The script asked for 'service' and got "Service", so the menu is found in any case. Its
    // entries stand behind the "File" item that was there before.
    EXPECT_EQ(test::ItemNames(rig.menuBar), (std::vector<std::string>{"File", "Tools", "Help"}));
    QAction* const toolsItem = MenuHolderItems(rig.menuBar)[1];
    EXPECT_EQ(toolsItem->text().toStdString(), "Инструменты");
    // This entry has no command, so its own hidden state holds. Its submenu is filled
    // nevertheless.
    EXPECT_FALSE(toolsItem->isVisible());
    ASSERT_NE(toolsItem->menu(), nullptr);
    EXPECT_EQ(test::ItemNames(toolsItem->menu()), (std::vector<std::string>{"Save", "Line"}));
    QAction* const saveItem = MenuHolderItems(toolsItem->menu())[0];
    // Bound to its action: the action's caption and visibility, the entry's radio group.
    EXPECT_EQ(MenuItemAction(saveItem), rig.save);
    // The entry was stored as hidden, but an item bound to an action follows the action.
    EXPECT_TRUE(saveItem->isVisible());
    EXPECT_TRUE(MenuItemRadio(*saveItem));
    EXPECT_EQ(MenuItemGroupIndex(*saveItem), 3);
    // Not a radio item: the group index is left alone.
    EXPECT_EQ(MenuItemGroupIndex(*MenuHolderItems(toolsItem->menu())[1]), 0);

    // With aBefore: the whole block stands before it.
    QMenu* const fileMenu = rig.fileItem->menu();
    // Member 0 is the default one and takes an index: it gives the first root item, "File". The
    // outer call fetches that item's own collection, so the menu is loaded one level down.
    const ComPtr<IDispatch> fileItems = test::GetId(
        test::GetId(rig.RootItems().Get(), 0, {Variant(0)}).AsDispatch().Get(), 6).AsDispatch();
    module->Scope().LoadMenu(test::CardVariant(card), "SERVICE", fileItems.Get(), Variant("Exit"));
    // Both top-level entries stand before "Exit" in their stored order. Inserting each right
    // behind the one before it, or at the front of the block, would show up here. The same menu
    // was loaded into the bar already, so it can be used more than once.
    EXPECT_EQ(test::ItemNames(fileMenu), (std::vector<std::string>{"FileOpen", "Tools", "Help", "Exit"}));

    // A missing menu names its resource.
    EXPECT_EQ(MessageOf<Exception>([&] {
                  // The name is repeated in the message as it was given, and the empty last
                  // argument means that no place was asked for.
                  module->Scope().LoadMenu(test::CardVariant(card), "Нет", rig.RootItems().Get(), Variant());
              }),
              "Ошибка выполнения функции LoadMenu: не найдено меню с именем ресурса \"Нет\"");
    module->Stop();
}

} // namespace
} // namespace korvo
