// The access model: password strength, effective rights over an object's
// container chain, memberships kept on both sides through Save, Delete,
// Refresh and Remove, the setters' state rules, the default of the right to
// change one's own password, and storage refusals passed on unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryAccessProvider.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MemberLines;
using test::MemoryAccessEntry;
using test::MemoryAccessProvider;

// Two groups, three users: U1 in G1 and G2, U2 in G2, U3 in none.
class AccessModelTest : public ::testing::Test {
protected:
    // Each test gets a fresh provider filled anew, so changes to accounts do not carry over.
    void SetUp() override { provider.LoadSampleAccounts(); }
    TAccount* Group(const char* id) { return provider.FindAccount(kAccountKindGroup, id); }
    // The cast relies on the kind passed to FindAccount. An unknown id gives null, which the cast
    // keeps, and tests compare against it after removals.
    TUser* User(const char* id) { return static_cast<TUser*>(provider.FindAccount(kAccountKindUser, id)); }

    MemoryAccessProvider provider;
};

// ---- passwords

TEST(AccessPasswordTest, StrengthRules) {
    struct Case {
        const char* user;
        const char* password;
        bool strong;
    };
    // The false rows fail on one of three grounds: fewer than six characters without the blanks,
    // no digit or accepted special character, or a password equal to the user name in any case.
    const Case cases[] = {
        {"ivanov", "abcde1", true},   // six characters, lower case and a digit
        {"ivanov", "abcdef", false},  // no digit or special character
        {"ivanov", "ABCDE1", true},   // the digit is unchanged by both case mappings
        {"ivanov", "  ab1 ", false},  // three characters without the blanks
        {"ivanov", "пароль1", true},  // Cyrillic lower case by the windows-1251 tables
        {"ivanov", "парольх", false}, // Cyrillic letters only
        {"Admin1x", "admin1X", false}, // the user name in another case
        {"ivanov", "abcdef.", true},  // a special character instead of a digit
        {"ivanov", "abcdef!", false}, // "!" is not one of them
        {"ivanov", "abc-e", false},   // five characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStrongPassword(c.user, c.password), c.strong) << c.user << " / " << c.password;
}

TEST_F(AccessModelTest, CheckNewPasswordRaisesTheExactText) {
    const std::string expected = "Ошибка ввода пароля: пароль слишком простой.\r\nПароль должен:\r\n"
                                 "  состоять не менее чем из 6 символов,\r\n"
                                 "  содержать цифры или специальные символы,\r\n"
                                 "  состоять из символов разных регистров,\r\n"
                                 "  не совпадать с именем пользователя,\r\n"
                                 "  не совпадать с предыдущим паролем";
    TUser* user = User("U1");
    // The current password is set first, so that using it again is refused although it is strong
    // enough in itself.
    user->SetPassword("Пароль7");
    EXPECT_EQ(test::MessageOf<Exception>([&] { user->CheckNewPassword("Пароль7"); }), expected);
    EXPECT_EQ(test::MessageOf<Exception>([&] { user->CheckNewPassword("IVANOV"); }), expected);
    // This differs from the current password only in the case of one letter and is accepted: the
    // comparison with the old password minds case, the one with the user name does not.
    EXPECT_EQ(test::ErrorOf([&] { user->CheckNewPassword("пароль7"); }), "(no error)");
}

// ---- rights

TEST_F(AccessModelTest, RightsOverTheContainerChain) {
    // The default rights of MAP are 0x3 and those of LAYER 0x10; the rows below start from these.
    provider.AddClass({"MAP", "Карта", "карты", 0x3, 0});
    provider.AddClass({"LAYER", "Слой", "слои", 0x10, 1});
    // The chain begins with the object itself and goes on to its container.
    provider.chains["M1"] = {"MAP", {"M1", "F1"}};
    provider.chains["X"] = {"NOID", {"X"}};
    User("U1")->Members().Add("GX"); // a group not in the role list
    struct Case {
        const char* name;
        std::vector<MemoryAccessEntry> onObject;
        std::vector<MemoryAccessEntry> onContainer;
        const char* account;
        uint8_t kind;
        const char* classID;
        uint32_t expected;
    };
    // Entries give kind (0 user, 1 group), account, granted and denied bits. The container is
    // applied before the object, and groups before the user, each overriding what came before. In
    // the row with the second group's deny before the user's entries, 0x3 becomes 0x9 by G1, 0x1
    // by G2, and 0x9 again by the user's own grant.
    const Case cases[] = {
        {"class default", {}, {}, "U1", 0, "NOID", 0x3},
        {"container grant to a group", {}, {{1, "G1", 0x4, 0}}, "U1", 0, "NOID", 0x7},
        {"object-level deny for a group", {{1, "G1", 0, 0x4}}, {{1, "G1", 0x4, 0}}, "U1", 0, "NOID", 0x3},
        {"the user's own grant wins", {{0, "U1", 0x4, 0}, {1, "G1", 0, 0x4}}, {}, "U1", 0, "NOID", 0x7},
        {"second group's deny before the user's entries", {{0, "U1", 0x8, 0}, {1, "G1", 0x8, 0x2}, {1, "G2", 0, 0x8}},
         {}, "U1", 0, "NOID", 0x9},
        {"second group's deny after the first's grant", {{1, "G1", 0x8, 0}, {1, "G2", 0, 0x8}}, {}, "U1", 0, "NOID",
         0x3},
        {"a user's deny beats a group's grant", {{1, "G1", 0x4, 0}, {0, "U1", 0, 0x1}}, {}, "U1", 0, "NOID", 0x6},
        {"groups outside the role list are skipped", {{1, "GX", 0, 0x3}}, {}, "U1", 0, "NOID", 0x3},
        {"other accounts' entries ignored", {{0, "U2", 0, 0x3}, {1, "G2", 0, 0}}, {}, "U3", 0, "NOID", 0x3},
        {"a group: its own entries only", {{0, "U1", 0x4, 0}, {1, "G1", 0x8, 0x1}}, {}, "G1", 1, "NOID", 0xA},
        {"another class", {{1, "G1", 0x4, 0}}, {}, "U1", 0, "LAYER", 0x10},
        {"the object's class when NOID", {{1, "G1", 0x4, 0}}, {}, "U1", 0, "MAP", 0x7},
    };
    for (const Case& c : cases) {
        // Emptied for each row, or entries of an earlier row would still count.
        provider.acl.clear();
        // Entries are stored under object and class together, which is why the row that asks for
        // LAYER sees only that class's default.
        provider.acl[{"M1", "MAP"}] = c.onObject;
        provider.acl[{"F1", "MAP"}] = c.onContainer;
        const TAccount* account = provider.FindAccount(c.kind, c.account);
        ASSERT_NE(account, nullptr) << c.name;
        EXPECT_EQ(provider.GetRights(*account, "M1", c.classID), c.expected) << c.name;
    }
    // An object whose class is still NOID has no class default.
    provider.acl[{"X", "NOID"}] = {{0, "U3", 0x20, 0}};
    EXPECT_EQ(provider.GetRights(*User("U3"), "X", "NOID"), 0x20u);
}

TEST_F(AccessModelTest, StorageFailuresOfGetRightsPassUnchanged) {
    // The text comes from the storage side and must arrive without any wrapping or added words.
    EXPECT_EQ(test::MessageOf<Exception>([&] { provider.GetRights(*User("U1"), "missing", "NOID"); }), "Unknown object missing");
}

TEST(AccessRightsTest, EntryOperationsAndLookups) {
    TAccessRights* entry = new TAccessRights(1, "ABCDEFGHIJKLMNOP", 0x1, 0x6);
    // Account ids are cut to 12 characters, so the 16 given here lose the last four.
    EXPECT_EQ(entry->AccountID, "ABCDEFGHIJKL");
    // Granting a bit also takes it out of the denied ones: from 0x1 and 0x6, granting 0x2 gives
    // 0x3 and 0x4. Denying 0x1 then moves that bit across, giving 0x2 and 0x5.
    entry->SetOperation(0x2, true);
    EXPECT_EQ(entry->Granted, 0x3u);
    EXPECT_EQ(entry->Denied, 0x4u);
    entry->SetOperation(0x1, false);
    EXPECT_EQ(entry->Granted, 0x2u);
    EXPECT_EQ(entry->Denied, 0x5u);
    // A reset clears the bits on both sides, leaving them neither granted nor denied.
    entry->ResetOperation(0x7);
    EXPECT_EQ(entry->Granted | entry->Denied, 0u);
    TAccessRightsList list;
    EXPECT_EQ(list.Add(entry), entry);
    // The same id with the other kind: Find must tell a user from a group by the kind. The id
    // itself is matched with case.
    list.Add(new TAccessRights(0, "ABCDEFGHIJKL", 0, 0));
    EXPECT_EQ(list.Find(1, "ABCDEFGHIJKL"), entry);
    EXPECT_EQ(list.Find(0, "ABCDEFGHIJKL"), list.GetItem(1));
    EXPECT_EQ(list.Find(1, "abcdefghijkl"), nullptr);
}

TEST(AccessClassInfoTest, SkipsNilSubClassesAndKeepsOperationOrder) {
    // Declared before the map class, which keeps a pointer to it and not a copy, so it must live
    // longer.
    TAccessClassInfo layer({"LAYER", "Слой", "слои", 0x1, 3}, {}, {});
    const TAccessClassInfo map({"VECTMAP", "Векторная карта", "векторные карты", 0x3, 2}, {nullptr, &layer},
                               {{0x1, "Просмотр"}, {0x4, "Удаление"}, {0x2, "Изменение"}});
    EXPECT_EQ(map.ClassID, "VECTMAP");
    EXPECT_EQ(map.PluralCaption, "векторные карты");
    EXPECT_EQ(map.DefaultRights, 0x3u);
    EXPECT_EQ(map.ImageIndex, 2);
    ASSERT_EQ(map.SubClasses.Count(), 1);
    EXPECT_EQ(map.SubClasses.GetItem(0), &layer);
    // The operations stay in the order given, 0x1, 0x4, 0x2, and are not sorted by mask.
    ASSERT_EQ(map.Operations.Count(), 3);
    EXPECT_EQ(map.Operations.GetItem(1)->Mask, 0x4u);
    EXPECT_EQ(map.Operations.GetItem(2)->Name, "Изменение");
}

// ---- accounts and lists

TEST_F(AccessModelTest, LoadReadsEveryAccountInOrderUnchanged) {
    ASSERT_EQ(provider.Users().GetCount(), 3);
    EXPECT_EQ(provider.Users().GetItem(0)->ID(), "U1");
    EXPECT_EQ(provider.Users().GetItem(2)->ID(), "U3");
    // The full name is added in brackets when there is one; the next user has none and shows the
    // login name alone.
    EXPECT_EQ(User("U1")->GetDisplayName(), "ivanov (Иванов И.И.)");
    EXPECT_EQ(User("U2")->GetDisplayName(), "petrov");
    EXPECT_EQ(Group("G1")->GetDisplayName(), "Операторы");
    // Membership is held on both sides: the user lists its groups and the group lists its users.
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(MemberLines(*Group("G2")), (std::vector<std::string>{"U1", "U2"}));
    for (int i = 0; i < provider.Users().GetCount(); ++i)
        EXPECT_EQ(provider.Users().GetItem(i)->State(), kAccountUnchanged);
    EXPECT_TRUE(Group("G1")->IsRole());
    EXPECT_FALSE(User("U1")->IsRole());
    // Ids are looked up within one kind, so a group's id is not found among the users.
    EXPECT_EQ(provider.FindAccount(kAccountKindUser, "G1"), nullptr);
}

TEST_F(AccessModelTest, SettersChangeStateOnlyForNewValues) {
    TUser* user = User("U1");
    // These three calls repeat the loaded values, so the account must not be marked for saving.
    user->SetName("ivanov");
    user->SetFullName("Иванов И.И.");
    user->SetCanChangePassword(0);
    EXPECT_EQ(user->State(), kAccountUnchanged);
    user->SetNeedPasswordChange(true);
    EXPECT_EQ(user->State(), kAccountModified);
    user->SetPassword("другой1");
    // Setting a new password also withdraws the demand to change it.
    EXPECT_FALSE(user->NeedPasswordChange());
    // Reload drops the unsaved edits and brings back the stored password along with the unchanged
    // state.
    user->Reload();
    EXPECT_EQ(user->State(), kAccountUnchanged);
    EXPECT_EQ(user->Password(), "Secret1");
    // An edit of the member list marks its account as modified too, without any setter being
    // called.
    user->Members().Add("G9");
    EXPECT_EQ(user->State(), kAccountModified);
    TAccount* group = Group("G2");
    static_cast<TRole*>(group)->SetUsersCanChangePassword(2);
    EXPECT_EQ(group->State(), kAccountModified);
}

TEST_F(AccessModelTest, SavingANewUserJoinsItsGroups) {
    // The id is empty until Save, when the storage assigns one. The reference keeps the account
    // alive while it is not yet in the list.
    const ComPtr<TUser> user = provider.Users().AddUser("");
    EXPECT_EQ(user->State(), kAccountNew);
    EXPECT_FALSE(user->IsStored());
    user->SetName("kuznetsov");
    user->Members().Add("G1");
    user->Members().Add("G2");
    user->Delete(); // nothing for a new account
    EXPECT_EQ(user->State(), kAccountNew);
    user->Save();
    EXPECT_EQ(user->ID(), "U100");
    EXPECT_EQ(user->State(), kAccountUnchanged);
    EXPECT_EQ(provider.Users().FindByID("U100"), user.Get());
    EXPECT_TRUE(Group("G1")->HasMember("U100"));
    EXPECT_TRUE(Group("G2")->HasMember("U100"));
    // The groups are marked modified because their member lists were changed in the model,
    // although the storage already holds the links.
    EXPECT_EQ(Group("G1")->State(), kAccountModified);
    EXPECT_EQ(Group("G2")->State(), kAccountModified);
    // The first argument chooses the side: false asks for the groups of a user, true for the users
    // of a group.
    EXPECT_EQ(provider.StoredMembers(false, "U100"), (std::vector<std::string>{"G1", "G2"}));
    // Unchanged now: a second save stores nothing.
    user->Save();
    EXPECT_EQ(provider.saves, 1);
}

TEST_F(AccessModelTest, SavingAGroupMirrorsItsMembersIntoTheUsers) {
    TAccount* group = Group("G2");
    // G2 held U1 and U2. After saving it with U3 alone, the first two must lose the group and the
    // third must gain it, which marks all three as modified.
    group->Members().Clear();
    group->Members().Add("U3");
    group->Save();
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G1"}));
    EXPECT_EQ(MemberLines(*User("U2")), (std::vector<std::string>{}));
    EXPECT_EQ(MemberLines(*User("U3")), (std::vector<std::string>{"G2"}));
    for (const char* id : {"U1", "U2", "U3"})
        EXPECT_EQ(User(id)->State(), kAccountModified) << id;
}

TEST_F(AccessModelTest, DeletingAGroupRemovesItFromEveryUser) {
    // This reference keeps the group alive after its list lets go of it, so its state can still be
    // read.
    const ComPtr<TAccount> group(Group("G2"));
    group->Delete();
    EXPECT_EQ(group->State(), kAccountDeleted);
    EXPECT_EQ(group->List(), nullptr);
    EXPECT_EQ(Group("G2"), nullptr);
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G1"}));
    EXPECT_FALSE(User("U2")->HasMember("G2"));
    EXPECT_TRUE(provider.StoredMembers(true, "G2").empty());
    group->Save(); // nothing for a deleted account
    group->Delete();
    EXPECT_EQ(provider.saves, 0);
}

TEST_F(AccessModelTest, RefusedDeletionPassesUnchangedAndKeepsTheAccount) {
    provider.refuseDeleteID = "G1";
    TAccount* group = Group("G1");
    EXPECT_EQ(test::MessageOf<Exception>([&] { group->Delete(); }), "Удаление запрещено");
    // The refusal leaves list, state and memberships as they were, so the model must not be
    // changed before the storage has agreed.
    EXPECT_EQ(Group("G1"), group);
    EXPECT_EQ(group->State(), kAccountUnchanged);
    EXPECT_TRUE(User("U1")->HasMember("G1"));
}

TEST_F(AccessModelTest, FailedSaveLeavesTheNewUserOutside) {
    provider.failSaveText = "Нет связи с сервером";
    const ComPtr<TUser> user = provider.Users().AddUser("");
    user->SetName("kuznetsov");
    user->Members().Add("G1");
    EXPECT_EQ(test::MessageOf<Exception>([&] { user->Save(); }), "Нет связи с сервером");
    EXPECT_EQ(user->State(), kAccountNew);
    // A new user enters the list and its groups only when the save has succeeded, so the count
    // stays at 3 and G1 keeps only U1.
    EXPECT_EQ(provider.Users().GetCount(), 3);
    EXPECT_EQ(MemberLines(*Group("G1")), (std::vector<std::string>{"U1"}));
}

TEST_F(AccessModelTest, RefreshMirrorsTheStoredMembership) {
    // The storage is changed behind the model's back: its only link is now U3 in G1.
    provider.links = {{"U3", "G1"}};
    provider.Roles().Refresh("G1");
    EXPECT_EQ(MemberLines(*Group("G1")), (std::vector<std::string>{"U3"}));
    EXPECT_EQ(Group("G1")->State(), kAccountUnchanged);
    // U1 still shows G2 although the storage no longer has that link: only the refreshed account
    // is read again and mirrored.
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G2"}));
    EXPECT_EQ(MemberLines(*User("U3")), (std::vector<std::string>{"G1"}));
    // An id that is not found is passed over without an error.
    provider.Roles().Refresh("nobody");
}

TEST_F(AccessModelTest, RemoveTakesTheAccountOutOfBothSides) {
    // Unlike Delete, Remove does not touch the storage; it only takes the account out of the list
    // and out of its groups.
    provider.Users().Remove("U1");
    EXPECT_EQ(User("U1"), nullptr);
    EXPECT_EQ(MemberLines(*Group("G1")), (std::vector<std::string>{}));
    EXPECT_EQ(MemberLines(*Group("G2")), (std::vector<std::string>{"U2"}));
    // Only the model changed.
    EXPECT_EQ(provider.StoredMembers(true, "G2"), (std::vector<std::string>{"U1", "U2"}));
}

// ---- the default of the right to change one's own password

TEST_F(AccessModelTest, DefaultCanChangeOwnPassword) {
    auto* g1 = static_cast<TRole*>(Group("G1"));
    auto* g2 = static_cast<TRole*>(Group("G2"));
    struct Case {
        bool databaseFlag;
        uint8_t g1Setting;
        uint8_t g2Setting;
        bool u1; // in G1 and G2
        bool u2; // in G2
        bool u3; // in none
        bool group;
    };
    // A group setting of 0 leaves the matter to the database flag, 1 forbids and 2 allows. One
    // allowing group is enough: with the flag on and settings 1 and 0, G2 falls back to the flag,
    // so U1 may. U3, in no group, follows the flag.
    const Case cases[] = {
        {false, 0, 0, false, false, false, false},
        {true, 0, 0, true, true, true, true},
        {false, 2, 0, true, false, false, false},
        {true, 1, 1, false, false, true, true},
        {true, 1, 0, true, true, true, true},
        {false, 1, 2, true, true, false, false},
    };
    for (const Case& c : cases) {
        provider.usersCanChangePassword = c.databaseFlag;
        g1->SetUsersCanChangePassword(c.g1Setting);
        g2->SetUsersCanChangePassword(c.g2Setting);
        EXPECT_EQ(provider.DefaultCanChangeOwnPassword(*User("U1")), c.u1);
        EXPECT_EQ(provider.DefaultCanChangeOwnPassword(*User("U2")), c.u2);
        EXPECT_EQ(provider.DefaultCanChangeOwnPassword(*User("U3")), c.u3);
        // A group as the account gets the database flag, even where its own setting says
        // otherwise, as in the fourth row.
        EXPECT_EQ(provider.DefaultCanChangeOwnPassword(*g1), c.group);
    }
    // The user's own setting decides when set.
    User("U3")->SetCanChangePassword(2);
    // The last row left the database flag off, so the permission can come only from the user's own
    // setting 2.
    EXPECT_TRUE(provider.CanChangeOwnPassword(*User("U3")));
    // G2 still allows from the last row, yet the user's own 1 forbids: the account's setting is
    // asked before its groups.
    User("U1")->SetCanChangePassword(1);
    EXPECT_FALSE(provider.CanChangeOwnPassword(*User("U1")));
}

TEST(AccessProviderBaseTest, DatabaseWideFlagIsOffHere) {
    MemoryAccessProvider provider;
    // The qualified name calls the base class's own version, without virtual dispatch to the test
    // provider.
    EXPECT_FALSE(provider.TAccessProvider::UsersCanChangePassword());
}

} // namespace
} // namespace korvo
