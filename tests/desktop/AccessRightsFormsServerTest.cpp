// The access-rights dialog and the users and groups window against the built
// KorvoServer: the database's class nodes, entries read and written under
// "NOID" or the child class, the state-click table, Cancel writing nothing,
// the refusal when every account is listed, a cancelled new user, deleting a
// stored user, column sorting, the policy boxes and the start-up rows that
// install both windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "baseui/XListView.h"
#include "baseui/xTreeView.h"
#include "desktop/AccessRightsForms.h"
#include "desktop/UnitStartup.h"
#include "desktop/UserListForms.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "platform/Exceptions.h"
#include "remote/AccessProvider.h"
#include "remote/forms/UserProperties.h"
#include "support/CutTexts.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Every box shown; questions answered Answer.
class TRightsRecordingPrompter final : public TPrompter {
public:
    // Texts in the order they were shown. Tests compare the whole vector, so an unexpected extra
    // box fails them just as a missing one does.
    std::vector<std::string> Shown;
    // With IDYES as the default, a confirmed action goes ahead unless the test sets IDNO before
    // the call.
    int Answer = IDYES;
    // Only the text is kept; the caption and flags are ignored. No window opens, so a question
    // never blocks a test.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return Answer;
    }
};

// The stored entries of (objectID, classID) as "kind:id:granted:denied" texts, sorted.
std::vector<std::string> StoredEntries(TGisAccessProvider& provider, const std::string& objectID,
                                       const std::string& classID) {
    // The entries are read back through the provider and not from the dialog, so the tests see
    // what was written and not what the tree shows.
    TAccessRightsList list;
    provider.GetAccessRights(objectID, classID, list);
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i) {
        const TAccessRights& e = *list.GetItem(i);
        texts.push_back(std::to_string(e.AccountKind) + ":" + e.AccountID + ":" + std::to_string(e.Granted) + ":" +
                        std::to_string(e.Denied));
    }
    // Sorting makes the comparison independent of the order the provider returns. The kind comes
    // first in each text, so users ("0:") stand before groups ("1:").
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The texts come in row order from top to bottom, so an index in the result is also the row
// number, and the order can be checked after sorting.
std::vector<std::string> ColumnTexts(const TXListView& list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts.push_back(list.topLevelItem(i)->text(column).toStdString());
    return texts;
}

class AccessRightsFormsServerTest : public ::testing::Test {
protected:
    AccessRightsFormsServerTest() {
        // Installed before anything else, so that a box shown while the accounts are made or the
        // database opens is recorded too.
        SetPrompter(prompter_);
        // The accounts exist before the database opens, so its lists hold them.
        {
            // The session lives only in this block: it is closed again before db_ connects below.
            TKorvoServerSession admin;
            admin.Attach(server_);
            operators_ = MakeTestGroup(admin.Db, "Операторы");
            // The arguments after the empty first one are name, full name and description. Петров
            // has a full name, so lists show him as "Петров (Пётр Петров)"; иванов has none and
            // appears by name alone. His small first letter matters: by character code "П" comes
            // before "и", without case "и" comes before "п", so the order tells which comparison
            // was used.
            petrov_ = admin.Db.UserManager.AddUser("", "Петров", "Пётр Петров", "оператор", "");
            ivanov_ = admin.Db.UserManager.AddUser("", "иванов", "", "геодезист", "");
        }
        // Kept as a member because RefusalsChangeNothing opens a second database with the same
        // connection data.
        info_ = FixtureDbInfo(server_);
        // Connection data and logon name have to be in place before SetActive(true), which opens
        // the database with them.
        db_.SetDbInfo(info_.Get());
        db_.SetLogonName(kTestAdministratorName);
        db_.SetActive(true);
    }
    // The body runs before the members are destroyed, so the global prompter is reset while
    // prompter_ still exists.
    ~AccessRightsFormsServerTest() override { SetPrompter(nullptr); }

    TGisAccessProvider& Provider() { return db_.AccessProvider(); }
    // Stores a list of one entry directly through the provider, so a test can prepare rights
    // without the dialog it is about to check.
    void WriteEntry(const std::string& objectID, const std::string& classID, uint8_t kind, const std::string& id,
                    uint32_t granted, uint32_t denied) {
        TAccessRightsList list;
        list.Add(new TAccessRights(kind, id, granted, denied));
        Provider().SetAccessRights(objectID, classID, list);
    }
    // Compares column 0 exactly, case included, and looks at direct children only. It returns
    // nullptr when nothing matches, so callers assert the result before using it.
    static QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const std::string& text) {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0).toStdString() == text) return node->child(i);
        return nullptr;
    }

    // Members are destroyed in reverse order of declaration: db_ goes before info_ and server_, so
    // the database closes while its server still runs. Keep db_ below server_ when adding members.
    const std::shared_ptr<TRightsRecordingPrompter> prompter_ = std::make_shared<TRightsRecordingPrompter>();
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // IDs of the accounts made in the constructor. Stored entries refer to accounts by these, not
    // by name.
    std::string operators_, petrov_, ivanov_;
};

// The rows form two cycles. Without an inherited right the state goes 0, 3, 2 and back to 0; with
// one it goes 1, 2, 3 and back to 1. State 0 therefore occurs only without inheritance and state 1
// only with it.
TEST_F(AccessRightsFormsServerTest, StateClickTable) {
    const struct {
        int State;
        bool Inherited;
        int Next;
    } rows[] = {{0, false, 3}, {1, true, 2}, {2, true, 3}, {2, false, 0}, {3, true, 1}, {3, false, 2}};
    for (const auto& row : rows) {
        EXPECT_EQ(NextOperationState(row.State, row.Inherited), row.Next) << row.State << row.Inherited;
        // The entry's bits make the state the list then shows.
        TAccessRights entry(kAccountKindUser, "u", 0x4, 0x8);
        // The operation under test is bit 0x2. The entry starts with 0x4 granted and 0x8 denied,
        // which belong to other operations.
        SetEntryOperationState(entry, 0x2, row.Next);
        // A round trip: the bits written for the next state must read back as that same state.
        // OperationState takes the denied bits before the granted ones, an order that is easy to
        // swap.
        EXPECT_EQ(OperationState(0x2, row.Inherited ? 0x2 : 0, entry.Denied, entry.Granted), row.Next);
        // With bit 0x2 masked out, the other operations' bits must be as they were: setting one
        // operation may not disturb its neighbours.
        EXPECT_EQ(entry.Granted & ~0x2u, 0x4u);
        EXPECT_EQ(entry.Denied & ~0x2u, 0x8u);
    }
}

TEST_F(AccessRightsFormsServerTest, DatabaseDialogShowsClassesAndWritesUnderStorageClass) {
    // The database's own rights are stored under class "NOID", not "DB". The layer entry below
    // uses its class ID as it is.
    WriteEntry("NOID", "NOID", kAccountKindGroup, operators_, 0x1, 0);
    WriteEntry("NOID", "LAYER", kAccountKindUser, petrov_, 0, 0x100);

    TAccessRightsForm form;
    // Init takes the class before the object, while EditObjectRights takes the object before the
    // class.
    form.Init(Provider(), "DB", "NOID");
    QTreeWidget& tree = *form.Users;
    // One node for the database itself and nine for the classes below it.
    ASSERT_EQ(tree.topLevelItemCount(), 10);
    EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "База данных");
    const char* const children[] = {"REFBOOK", "AREA",  "PROJECT",  "RASTMAP", "VECTMAP",
                                    "LAYER",   "STYLE", "SEMTABLE", "MODULE"};
    // Node 0 is the database, so child class i is at node i + 1. "LAYER" has index 5 here, which
    // is why its entry is looked up under node 6 further down.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(tree.topLevelItem(i + 1)->text(0).toStdString(),
                  "Все " + Provider().GetClassInfo(children[i])->PluralCaption)
            << children[i];
    // The class the dialog was opened for maps to "NOID", a child class to its own ID. SaveRights
    // is checked against this mapping at the end of the test.
    EXPECT_EQ(form.StorageClassID(*Provider().GetClassInfo("DB")), "NOID");
    EXPECT_EQ(form.StorageClassID(*Provider().GetClassInfo("LAYER")), "LAYER");

    // The entries sit under their classes; the layer entry's operations are the layer class's.
    QTreeWidgetItem* const group = ChildNamed(tree.topLevelItem(0), "Операторы");
    ASSERT_NE(group, nullptr);
    // The tree shows display names, which may include the full name, so the account is found by
    // its ID first and its node then by the name it gives.
    TAccount* const petrov = Provider().FindAccount(kAccountKindUser, petrov_);
    ASSERT_NE(petrov, nullptr);
    QTreeWidgetItem* const layerEntry = ChildNamed(tree.topLevelItem(6), petrov->GetDisplayName());
    ASSERT_NE(layerEntry, nullptr);
    form.SelectNode(layerEntry);
    // The form is never shown, so isVisible would be false whatever the panel's state. isVisibleTo
    // tells whether the panel would appear if the form were shown.
    EXPECT_TRUE(form.OperationsPanel->isVisibleTo(&form));
    const TAccessClassInfo& layer = *Provider().GetClassInfo("LAYER");
    // Row i of the list belongs to operation i of the class. Both loops below rely on this to pair
    // a row with its mask.
    ASSERT_EQ(form.Operations->topLevelItemCount(), layer.Operations.Count());
    for (int i = 0; i < layer.Operations.Count(); ++i) {
        const uint32_t mask = layer.Operations.GetItem(i)->Mask;
        // The expected state is worked out from the stored entry, 0x100 denied and nothing
        // granted, together with the rights the form reports as inherited.
        EXPECT_EQ(form.Operations->ItemState(form.Operations->topLevelItem(i)),
                  OperationState(mask, form.InheritedRights(), 0x100, 0));
    }
    // Clicking each operation's state follows the table.
    for (int i = 0; i < form.Operations->topLevelItemCount(); ++i) {
        QTreeWidgetItem* const item = form.Operations->topLevelItem(i);
        const uint32_t mask = layer.Operations.GetItem(i)->Mask;
        // Read before the click, because the click replaces the state that the table lookup needs.
        // The masked inherited rights are non-zero when this operation is inherited.
        const int before = form.Operations->ItemState(item);
        form.ClickOperation(item);
        EXPECT_EQ(form.Operations->ItemState(item), NextOperationState(before, form.InheritedRights() & mask));
    }
    // A class node has no operations of its own to show, so the panel hides. The selection also
    // makes the database node the target of the add command below.
    form.SelectNode(tree.topLevelItem(0));
    EXPECT_FALSE(form.OperationsPanel->isVisibleTo(&form));

    // Add "иванов" to the database's own entries and grant him everything.
    WhenFormModal<TAccessAddUserForm>([](TAccessAddUserForm& add) {
        // The listed group is no candidate; users by name without case.
        const std::vector<std::string> names = ColumnTexts(*add.Accounts, 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Операторы"), 0);
        const auto ivanov = std::find(names.begin(), names.end(), "иванов");
        ASSERT_NE(ivanov, names.end());
        // Петров is still offered although he has an entry, because that entry is under "LAYER"
        // and candidates are judged by the selected node. He directly follows иванов, which a
        // comparison by character code would not give.
        EXPECT_EQ(*(ivanov + 1), "Петров (Пётр Петров)");
        // Any row selected beforehand is dropped, so that OK adds иванов and nobody else.
        add.Accounts->clearSelection();
        add.Accounts->topLevelItem(static_cast<int>(ivanov - names.begin()))->setSelected(true);
        add.OkButton->click();
    });
    // The command runs the dialog modally and returns after it closes. The handler must therefore
    // be registered first, or nothing would press OK.
    form.DoCommand(kAddAccountsCommand);
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->text(0).toStdString(), "Операторы");
    // The added entry becomes the current node, so the SetAllOperations call that follows acts on
    // иванов and not on the group.
    EXPECT_EQ(form.CurrentNode(), tree.topLevelItem(0)->child(1));
    form.SetAllOperations(1);
    // The union of the masks of all database operations, the value that granting everything must
    // leave in the entry.
    uint32_t all = 0;
    const TAccessClassInfo& database = *Provider().GetClassInfo("DB");
    for (int i = 0; i < database.Operations.Count(); ++i) all |= database.Operations.GetItem(i)->Mask;
    form.SaveRights();

    // The new user entry has every operation granted and none denied; the group's entry keeps the
    // 0x1 it started with.
    EXPECT_EQ(StoredEntries(Provider(), "NOID", "NOID"),
              (std::vector<std::string>{"0:" + ivanov_ + ":" + std::to_string(all) + ":0",
                                        "1:" + operators_ + ":1:0"}));
    // Nothing may land under the class's own name, since the database's rights belong under
    // "NOID". For the layer only the number of entries is compared, because the clicks above may
    // have changed its bits.
    EXPECT_EQ(StoredEntries(Provider(), "NOID", "DB"), std::vector<std::string>{});
    EXPECT_EQ(StoredEntries(Provider(), "NOID", "LAYER").size(), 1u);
}

TEST_F(AccessRightsFormsServerTest, CancelAfterChangesLeavesServerUntouched) {
    WriteEntry("NOID", "NOID", kAccountKindGroup, operators_, 0x1, 0);
    // Taken before the dialog opens, to be compared with the state after Cancel.
    const std::vector<std::string> before = StoredEntries(Provider(), "NOID", "NOID");
    // Installs the editor that EditObjectRights calls. It is a global hook, so the test removes it
    // again with SetObjectRightsEditor(nullptr).
    RegisterAccessRightsForm();
    WhenFormModal<TAccessRightsForm>([](TAccessRightsForm& form) {
        form.SelectNode(form.Users->topLevelItem(0)->child(0));
        // Two kinds of change are made, rights and then removal of the entry, so Cancel has to
        // drop both. RemoveEntry asks first and gets the default IDYES.
        form.SetAllOperations(2);
        form.RemoveEntry();
        // The entry is gone from the tree, which proves that there was a change for Cancel to
        // discard.
        EXPECT_EQ(form.Users->topLevelItem(0)->childCount(), 0);
        form.CancelButton->click();
    });
    Provider().EditObjectRights("NOID", "DB");
    SetObjectRightsEditor(nullptr);
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{kRemoveEntryQuestion});
    EXPECT_EQ(StoredEntries(Provider(), "NOID", "NOID"), before);
}

TEST_F(AccessRightsFormsServerTest, AllAccountsListedRefusesWithoutDialog) {
    TAccessRightsList list;
    // Entries with nothing granted and nothing denied still count as listed. Every group and every
    // user gets one, which leaves no candidate to add.
    for (int i = 0; i < Provider().Roles().GetCount(); ++i)
        list.Add(new TAccessRights(kAccountKindGroup, Provider().Roles().GetItem(i)->ID(), 0, 0));
    for (int i = 0; i < Provider().Users().GetCount(); ++i)
        list.Add(new TAccessRights(kAccountKindUser, Provider().Users().GetItem(i)->ID(), 0, 0));
    Provider().SetAccessRights("NOID", "NOID", list);

    TAccessRightsForm form;
    form.Init(Provider(), "DB", "NOID");
    form.SelectNode(form.Users->topLevelItem(0));
    // A dialog that opened anyway is closed, and the test fails.
    bool dialogOpened = false;
    // A watch that should never fire. It rejects a dialog that does appear, since a modal one
    // would otherwise keep DoCommand from returning.
    const TModalStep noDialog =
        WhenWindow<QDialog>("no dialog of accounts to add", ActiveModal<QDialog>, [&](QDialog& dialog) {
            dialogOpened = true;
            dialog.reject();
        });
    form.DoCommand(kAddAccountsCommand);
    // The watch holds a reference to dialogOpened, so it is withdrawn before the test ends and
    // cannot act on a later window.
    noDialog.Cancel();
    EXPECT_FALSE(dialogOpened);
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{kAllAccountsListedText});
    EXPECT_EQ(form.Users->topLevelItem(0)->childCount(), list.Count());
    // Groups before users, users by name without case.
    EXPECT_EQ(form.Users->topLevelItem(0)->child(0)->data(0, TreeImageIndexRole).toInt(), 1);
}

TEST_F(AccessRightsFormsServerTest, CancelledNewUserLeavesNoTrace) {
    TUserListForm form;
    form.Init(db_.DbClient(), Provider());
    const int items = form.UserList->topLevelItemCount();
    const int users = Provider().Users().GetCount();
    // The list shows one row for each user, so from here on rows and provider users must change
    // together.
    ASSERT_EQ(items, users);
    WhenFormModal<TUserPropertiesForm>([](TUserPropertiesForm& properties) {
        properties.Name->setText("Новый");
        properties.CancelButton->click();
    });
    // The argument false stands for users, as in SelectedAccount, DeleteAccount and
    // ListAccountIDs. The call returns once the properties dialog has closed.
    form.AddAccount(false);
    EXPECT_EQ(form.UserList->topLevelItemCount(), items);
    EXPECT_EQ(Provider().Users().GetCount(), users);
    // The IDs are listed separately from the provider's Users() list, so a cancelled user left
    // behind in just one of the two would be noticed.
    TStringList ids;
    Provider().ListAccountIDs(false, ids);
    EXPECT_EQ(ids.Count(), users);

    // Confirmed, the user is stored and listed.
    WhenFormModal<TUserPropertiesForm>([](TUserPropertiesForm& properties) {
        properties.Name->setText("Новый");
        properties.OkButton->click();
    });
    form.AddAccount(false);
    EXPECT_EQ(form.UserList->topLevelItemCount(), items + 1);
    // The new user's row is selected after adding. Asserted because the next line uses the
    // pointer.
    ASSERT_NE(form.SelectedAccount(false), nullptr);
    EXPECT_EQ(form.SelectedAccount(false)->Name(), "Новый");
    // Emptied before reuse, so that the count comes from this call alone.
    ids.Clear();
    Provider().ListAccountIDs(false, ids);
    EXPECT_EQ(ids.Count(), users + 1);
}

TEST_F(AccessRightsFormsServerTest, DeletingStoredUserAsksAndRemovesIt) {
    TUserListForm form;
    form.Init(db_.DbClient(), Provider());
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < form.UserList->topLevelItemCount(); ++i)
        if (form.UserList->topLevelItem(i)->text(0) == "иванов") item = form.UserList->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    form.UserList->clearSelection();
    // The row is made current as well as selected, so that the form finds иванов by either one.
    form.UserList->setCurrentItem(item);
    item->setSelected(true);

    // A refusal first: the account must survive it, and the same selection must still serve the
    // second attempt.
    prompter_->Answer = IDNO;
    form.DeleteAccount(false);
    EXPECT_NE(Provider().FindAccount(kAccountKindUser, ivanov_), nullptr);
    prompter_->Answer = IDYES;
    form.DeleteAccount(false);
    // Two identical questions, one for each call, so the declined attempt asked as well.
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>(2, "Удалить пользователя \"иванов\". Вы уверены ?"));
    EXPECT_EQ(Provider().FindAccount(kAccountKindUser, ivanov_), nullptr);
    for (int i = 0; i < form.UserList->topLevelItemCount(); ++i)
        EXPECT_NE(form.UserList->topLevelItem(i)->text(0), "иванов");
    TStringList ids;
    Provider().ListAccountIDs(false, ids);
    // IndexOf gives -1 for an ID that is not in the list.
    EXPECT_EQ(ids.IndexOf(ivanov_), -1);
}

TEST_F(AccessRightsFormsServerTest, SortingAColumnTwiceReversesAndAnotherStartsAscending) {
    std::vector<int> states;
    // The vector starts empty and grows to reach the clicked column: column 1 gives {0, 1}, where
    // 1 is ascending and 0 is unsorted. The second click reverses the order and the third brings
    // back ascending.
    ClickSortColumn(states, 1);
    EXPECT_EQ(states, (std::vector<int>{0, 1}));
    ClickSortColumn(states, 1);
    ClickSortColumn(states, 1);
    EXPECT_EQ(states, (std::vector<int>{0, 1}));

    TUserListForm form;
    form.Init(db_.DbClient(), Provider());
    std::vector<std::string> names = ColumnTexts(*form.UserList, 0);
    ASSERT_GE(names.size(), 3u);
    // The names are UTF-8 and partly Cyrillic, so they are lowered as QString; lowering single
    // bytes would not handle them.
    const auto lessNoCase = [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).toLower() < QString::fromStdString(b).toLower();
    };
    std::sort(names.begin(), names.end(), lessNoCase);
    form.SortColumn(form.UserList, 0);
    EXPECT_EQ(ColumnTexts(*form.UserList, 0), names);
    form.SortColumn(form.UserList, 0);
    // The second sort must give the exact mirror of the first.
    EXPECT_EQ(ColumnTexts(*form.UserList, 0), std::vector<std::string>(names.rbegin(), names.rend()));
    // Descriptions: "геодезист" (иванов) before "оператор" (Петров); empty ones first.
    form.SortColumn(form.UserList, 2);
    // Column 0 had been sorted twice, yet its state is back to 0. Only the column sorted last
    // keeps a state.
    EXPECT_EQ(form.SortStates(false), (std::vector<int>{0, 0, 1}));
    const std::vector<std::string> descriptions = ColumnTexts(*form.UserList, 2);
    // Only the order is checked, since several users may have an empty description and so tie.
    EXPECT_TRUE(std::is_sorted(descriptions.begin(), descriptions.end(), lessNoCase));
    EXPECT_EQ(descriptions.back(), "оператор");
}

// The users and groups window and the dialog that adds accounts show their
// names, descriptions and column captions whole.
TEST_F(AccessRightsFormsServerTest, TheUsersListAndTheAddDialogShowTheirTextsWhole) {
    TUserListForm users;
    users.Init(db_.DbClient(), Provider());
    // The window is really shown here, because the check for cut texts needs widgets that have
    // been laid out.
    users.show();
    for (int page = 0; page < users.PageControl->count(); ++page) {
        users.PageControl->setCurrentIndex(page);
        // Lets the page just selected finish its layout before its texts are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(CutTexts(users), std::vector<std::string>{}) << page;
    }
    std::vector<std::string> names, cut;
    TAccessRightsForm rights;
    rights.Init(Provider(), "DB", "NOID");
    WhenFormModal<TAccessAddUserForm>([&](TAccessAddUserForm& add) {
        // Column 1, beside the display names in column 0. Both results are copied out of the
        // handler because the dialog is gone once the command returns.
        names = ColumnTexts(*add.Accounts, 1);
        cut = CutTexts(add);
        add.CancelButton->click();
    });
    rights.DoCommand(kAddAccountsCommand);
    // Proves that the list held this long text while it was measured, so an empty list cannot pass
    // the check for cut texts.
    EXPECT_NE(std::find(names.begin(), names.end(), "Администраторы базы данных"), names.end());
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(AccessRightsFormsServerTest, RefusalsChangeNothing) {
    // An account that is not stored is not deleted, nor asked about.
    TUserListForm form;
    form.Init(db_.DbClient(), Provider());
    // Takes the form as a parameter because it serves two windows: the administrator's here and
    // the one opened for Петров below.
    const auto selectUser = [](TUserListForm& users, const QString& name) {
        for (int i = 0; i < users.UserList->topLevelItemCount(); ++i)
            if (users.UserList->topLevelItem(i)->text(0) == name) {
                users.UserList->clearSelection();
                users.UserList->setCurrentItem(users.UserList->topLevelItem(i));
                users.UserList->topLevelItem(i)->setSelected(true);
            }
    };
    selectUser(form, "иванов");
    TAccount* const ivanov = form.SelectedAccount(false);
    ASSERT_NE(ivanov, nullptr);
    const uint8_t state = ivanov->State();
    // The account is only marked deleted in memory for this one call, and its state is put back
    // before the checks, so that later steps see the real one.
    ivanov->SetState(kAccountDeleted);
    form.DeleteAccount(false);
    ivanov->SetState(state);
    // One text and no question: the refusal comes before the user would be asked to confirm.
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{"Удаление пользователя \"иванов\" запрещено"});
    EXPECT_EQ(form.SelectedAccount(false), ivanov);

    // A user who is no administrator: the server refuses, the list keeps the user.
    TGisDatabase petrov;
    // A second connection to the same server, logged on as Петров, with account lists of its own.
    petrov.SetDbInfo(info_.Get());
    petrov.SetLogonName("Петров");
    petrov.SetActive(true);
    TUserListForm refused;
    refused.Init(petrov.DbClient(), petrov.AccessProvider());
    selectUser(refused, "иванов");
    const int items = refused.UserList->topLevelItemCount();
    // The prompter answers IDYES, so the form goes on to the server, whose refusal arrives as an
    // exception.
    EXPECT_THROW(refused.DeleteAccount(false), Exception);
    EXPECT_EQ(refused.UserList->topLevelItemCount(), items);
    // The account must remain in both databases' lists and among the listed IDs, so the failed
    // delete leaves neither side out of step.
    EXPECT_NE(petrov.AccessProvider().FindAccount(kAccountKindUser, ivanov_), nullptr);
    EXPECT_NE(Provider().FindAccount(kAccountKindUser, ivanov_), nullptr);
    TStringList ids;
    Provider().ListAccountIDs(false, ids);
    EXPECT_GE(ids.IndexOf(ivanov_), 0);
}

// The start-up rows install both windows, which the explorer's commands then open.
TEST_F(AccessRightsFormsServerTest, StartUpRowsInstallTheWindows) {
    // Only these two rows are run. The unit names are compared as std::string, by content and not
    // by pointer.
    for (const TUnitStartupRow& row : UnitStartupTable())
        if (std::string(row.Unit) == "UserList" || std::string(row.Unit) == "AccessRights") row.StartUp();

    // Read beforehand, because the test flips the setting and compares with its opposite,
    // whichever value the server started with.
    const bool policy = Provider().IsPasswordPolicyUsed();
    WhenFormModal<TUserListForm>([&](TUserListForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Пользователи и группы пользователей");
        ASSERT_EQ(form.PageControl->count(), 3);
        EXPECT_EQ(form.PageControl->tabText(0).toStdString(), "Пользователи");
        EXPECT_EQ(form.PageControl->tabText(1).toStdString(), "Группы");
        EXPECT_EQ(form.PageControl->tabText(2).toStdString(), "Политики");
        EXPECT_EQ(form.PageControl->currentIndex(), 0);
        EXPECT_EQ(form.UsePasswordPolicyBox->isChecked(), policy);
        // A click on a policy box writes at once.
        form.PageControl->setCurrentIndex(2);
        // The setting is read back while the window is still open, so the write cannot have waited
        // for it to close.
        form.UsePasswordPolicyBox->click();
        EXPECT_EQ(Provider().IsPasswordPolicyUsed(), !policy);
        EXPECT_EQ(form.GroupList->topLevelItemCount(), Provider().Roles().GetCount());
        form.CloseButton->click();
    });
    ShowUsersForm(Provider());
    // Still flipped after the window has closed: Close does not take the change back.
    EXPECT_EQ(Provider().IsPasswordPolicyUsed(), !policy);

    WhenFormModal<TAccessRightsForm>([](TAccessRightsForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Права доступа");
        EXPECT_EQ(form.Users->topLevelItem(0)->text(0).toStdString(), "База данных");
        form.CancelButton->click();
    });
    Provider().EditObjectRights("NOID", "DB");
    // Both hooks are global, so they are cleared and do not reach the tests that follow.
    SetUsersFormShower(nullptr);
    SetObjectRightsEditor(nullptr);
}

} // namespace
} // namespace korvo::test
