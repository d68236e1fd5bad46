// The user manager on a real SQLite GIS database: password digests, users,
// groups and memberships with their rows and notifications, the rights of a
// calling connection, access lists and effective rights, preferences and the
// "Profile" request.
#include "server/UserManagers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "base/SimpleParams.h"
#include "platform/Streams.h"
#include "server/DbConnections.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbTestSupport.h"
#include "server/NotifyManagers.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::AssertionOf;
using test::KorvoDbFile;
using test::MessageOf;

// A broker that serves nothing: the manager needs only the notify manager's server.
class TUserManagerTestServer : public TOrbServer {
public:
    // The base class gets only a pointer to the queue, so the queue must outlive this server. The
    // fixture sees to that by declaring queue before server.
    explicit TUserManagerTestServer(TMessageQueue& queue) : TOrbServer(&queue) {}

protected:
    void CreateObject(const std::string&, TOrbStubClass&, ComPtr<IUnknown>&) override {}
};

// A payload as "subject:element|element|...", a ShortInt first element marked "s".
std::string UserManagerPayloadText(const std::string& subject, const Variant& payload) {
    std::string text = subject + ":";
    for (int64_t i = 0; i < payload.ElementCount(); ++i) {
        const Variant item = payload.GetElementAt(i);
        if (i > 0) text += "|";
        // The mark makes the variant type part of the expected text: "s0|2|NOID|Map" means that
        // the 0 came as a ShortInt while the 2 did not. A payload with the right number in another
        // integer type therefore fails the comparison.
        if (item.Type() == varShortInt) text += "s";
        text += item.AsString();
    }
    return text;
}

// Keeps a reference to the list of its TUserManagerLogs, not a copy, so that object must stay
// alive as long as a log may still be notified.
class TUserManagerLog : public TRefObject, public IDbNotifyLog {
public:
    TUserManagerLog(std::vector<std::string>& lines, std::string subject)
        : lines_(lines), subject_(std::move(subject)) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    void Notify(const TDbConnection*, const Variant& payload) override {
        lines_.push_back(UserManagerPayloadText(subject_, payload));
    }

private:
    std::vector<std::string>& lines_;
    std::string subject_;
};

class TUserManagerLogs : public TDbNotifyLogSource {
public:
    // One list for every subject, so the order of notifications is also checked across subjects
    // such as "SysUserManager" and "SysPrefs".
    std::vector<std::string> lines;
    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override {
        return ComPtr<IDbNotifyLog>(new TUserManagerLog(lines, subject));
    }
};

// The one user that a newly created database already holds. It counts as an administrator without
// a membership row: KORVO_USR_GRP is empty until a test fills it.
constexpr const char* kAdmin = "000000000003";
// The group that a new database already holds. Membership in it is what makes another user an
// administrator.
constexpr const char* kAdminGroup = "000000000004";

// Member order matters here. The notify manager is built on server, logs and records, and the user
// manager on records, ids and notify, so each is declared after what it refers to and destroyed
// before it.
struct UserManagerTest : ::testing::Test {
    KorvoDbFile file;
    TMessageQueue queue;
    TUserManagerTestServer server{queue};
    TDbConnectionList records;
    TUserManagerLogs logs;
    TNotifyManager notify{server, logs, records};
    TIDManager ids;
    // Number of the connection on whose behalf the manager is called. The value 0 stands for the
    // server itself, whose calls pass the rights checks, so tests that leave it alone can set up
    // anything.
    int32_t caller = 0;
    ComPtr<TUserManager> users;

    UserManagerTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        // The manager asks for the caller through this lambda, which captures the fixture and not
        // the number. Assigning to caller thus takes effect at the next call without building a
        // new manager.
        users = ComPtr<TUserManager>(new TUserManager([this] { return caller; }, records, ids, notify, nullptr));
        Open();
    }

    void Open(bool readOnly = false) {
        const ComPtr<ISimpleParams> params = file.Db().GetConnectionParams();
        // The flag has to be set before both Open calls, because the ID manager and the user
        // manager are opened with the same parameters.
        if (readOnly) params->SetAsString(Variant("READONLY"), "1");
        ids.Open(ComPtr<IZeDb>(&file.Db()), *params);
        users->Open(ComPtr<IZeDb>(&file.Db()), *params);
    }

    // Makes connection number the caller, logged on as userId.
    void CallAs(int32_t number, const std::string& userId) {
        // A record is added only for a number not yet known. Calling this again with the same
        // number and another userId keeps the first user, so a test that needs two users must use
        // two numbers.
        if (!records.Find(number)) records.Add(std::make_unique<TDbConnection>(number, userId, "u", "", ""));
        caller = number;
    }

    // Columns come back joined by "|" and rows by a line feed. Two COUNT(*) results are often
    // concatenated in the tests, so "01" reads as none in the first table and one in the second.
    std::string Rows(const std::string& sql) const { return file.Rows(sql); }
    // Swapping hands over the collected lines and leaves the log empty, so each call returns only
    // what was notified since the previous one. Tests call it and drop the result to discard the
    // notifications of their setup.
    std::vector<std::string> Published() {
        std::vector<std::string> lines;
        lines.swap(logs.lines);
        return lines;
    }
    static Variant Ids(std::vector<std::string> items) {
        std::vector<Variant> values(items.begin(), items.end());
        return Variant::CreateVariantArray(values);
    }
    // Builds one access entry or another mixed row. The four-column form is user ID, user kind,
    // operations set and operations cleared; a fifth column, the subclass, goes in front when a
    // whole object is written.
    static Variant Row(std::initializer_list<Variant> values) {
        return Variant::CreateVariantArray(std::span(values.begin(), values.size()));
    }
    static std::vector<std::string> Texts(const Variant& array) {
        std::vector<std::string> texts;
        for (int64_t i = 0; i < array.ElementCount(); ++i) texts.push_back(array.GetElementAt(i).AsString());
        return texts;
    }
    // Rows of an answer, values joined by ",", rows by ";".
    static std::string AclText(const Variant& rows) {
        // An unassigned answer means that there is no list at all, and gets its own text because
        // an assigned array without rows would come out as an empty string.
        if (rows.IsEmpty()) return "<unassigned>";
        std::string text;
        for (int64_t i = 0; i < rows.ElementCount(); ++i) {
            if (i > 0) text += ";";
            const Variant row = rows.GetElementAt(i);
            // The column count is taken from the row, so the same helper serves the four-column
            // answers and the five-column ones with a leading subclass.
            for (int64_t k = 0; k < row.ElementCount(); ++k) text += (k ? "," : "") + row.GetElementAt(k).AsString();
        }
        return text;
    }
};

// ---- passwords

TEST(PasswordDigestTest, DigestsAreMd5OfWindows1251BytesInUpperHex) {
    EXPECT_EQ(MakePasswordDigest(""), "MD5:D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(MakePasswordDigest("secret"), "MD5:5EBE2294ECD0E0F08EAB7690D2A6EE69");
    // Two Cyrillic letters make two bytes in Windows-1251 but four in UTF-8, so this case fails if
    // the text is digested without conversion. The ASCII cases above could not show the
    // difference.
    EXPECT_EQ(MakePasswordDigest("Аб"), "MD5:3CE8B09AA0EFF2E28F11AD0FDD28FEA3"); // bytes C0 E1
    // A text that looks like a digest is digested again.
    EXPECT_NE(MakePasswordDigest(MakePasswordDigest("x")), MakePasswordDigest("x"));
}

TEST(PasswordDigestTest, OnlyExactDigestFormsParse) {
    struct Case {
        std::string text;
        bool digest;
    };
    // The prefix must be in capitals, while the hex digits may be in either case, and there must
    // be exactly 32 of them: the last two cases have 31 and 33.
    const Case cases[]{
        {"MD5:5EBE2294ECD0E0F08EAB7690D2A6EE69", true},
        {"MD5:5ebe2294ecd0e0f08eab7690d2a6ee69", true},
        {"md5:5EBE2294ECD0E0F08EAB7690D2A6EE69", false},
        {"MD5:" + std::string(32, 'Z'), false},
        {"MD5:5EBE2294ECD0E0F08EAB7690D2A6EE6", false},
        {"MD5:5EBE2294ECD0E0F08EAB7690D2A6EE690", false},
    };
    for (const Case& c : cases) {
        TPasswordDigest digest{};
        EXPECT_EQ(TryParsePasswordDigest(c.text, digest), c.digest) << c.text;
        // A text that parses as a digest passes through unchanged, with lower-case digits kept as
        // they are. Anything else is taken for a plain password and digested, even when it starts
        // with "MD5:".
        EXPECT_EQ(NormalizePassword(c.text), c.digest ? c.text : MakePasswordDigest(c.text)) << c.text;
    }
}

// The first argument is the stored form, plain or digest, and the second is the digest offered for
// comparison. An empty stored password matches only the digest of an empty text.
TEST(PasswordDigestTest, StoredPlainOrDigestMatchesTheRightPassword) {
    EXPECT_TRUE(PasswordsMatch("", MakePasswordDigest("")));
    EXPECT_TRUE(PasswordsMatch("secret", MakePasswordDigest("secret")));
    EXPECT_TRUE(PasswordsMatch(MakePasswordDigest("secret"), MakePasswordDigest("secret")));
    EXPECT_FALSE(PasswordsMatch("", MakePasswordDigest("secret")));
    EXPECT_FALSE(PasswordsMatch("MD5:" + std::string(32, 'Z'), MakePasswordDigest("secret")));
}

TEST_F(UserManagerTest, PasswordsKeepTheirStoredFormThroughUpdateAndAdd) {
    std::string name, full, description, password;
    users->GetUser(kAdmin, name, full, description, password);
    EXPECT_EQ(name, "Администратор");
    EXPECT_EQ(password, ""); // the first user's empty password stays plain
    EXPECT_TRUE(PasswordsMatch(password, MakePasswordDigest("")));

    // An empty ID lets the manager assign one, and the next line pins the first value given out in
    // a new database. The plain password is stored as its digest.
    const std::string id = users->AddUser("", "ivan", "Иван", "", "secret");
    EXPECT_EQ(id, "0001000003E9");
    users->GetUser(id, name, full, description, password);
    EXPECT_EQ(password, "MD5:5EBE2294ECD0E0F08EAB7690D2A6EE69");
    // Sending the digest back keeps it, on update and on add alike (an
    // imported account keeps its password).
    users->UpdateUser(id, "ivan", "Иван И.", "", password);
    EXPECT_EQ(Rows("SELECT FULLNAME, USERPASSWORD FROM KORVO_USERS WHERE ID='" + id + "'"),
              "Иван И.|MD5:5EBE2294ECD0E0F08EAB7690D2A6EE69");
    // An ID passed in is used as it stands. The password is already a digest, so it is stored as
    // received; digesting it a second time would lock the imported user out.
    const std::string copy = users->AddUser("000100000777", "copy", "", "", password);
    EXPECT_EQ(copy, "000100000777");
    EXPECT_EQ(Rows("SELECT USERPASSWORD FROM KORVO_USERS WHERE ID='000100000777'"), password);
    // Code 0 is an added user and 1 a changed one. Three writes give exactly three notifications,
    // in the order of the calls.
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s0|" + id, "SysUserManager:s1|" + id,
                                                     "SysUserManager:s0|000100000777"}));
}

TEST_F(UserManagerTest, NullPasswordReadsAsEmpty) {
    // This goes past the manager straight to the table, so the caches must be loaded again before
    // the manager can be expected to know the change.
    file.Exec({"UPDATE KORVO_USERS SET USERPASSWORD = NULL"});
    users->LoadCaches();
    // The password starts as "x" to tell an output that was set to empty from one that was never
    // touched.
    std::string name, full, description, password = "x";
    users->GetUser(kAdmin, name, full, description, password);
    EXPECT_EQ(password, "");
}

// ---- users and groups

TEST_F(UserManagerTest, FindUserByNameTrimsAndFoldsCase) {
    // Two names that differ only in case can coexist. The search folds both to the same text and
    // has to return the entry with the lower ID, which was also added first.
    users->AddUser("000100000010", "Admin", "", "", "");
    users->AddUser("000100000011", "ADMIN", "", "", "");
    // ASSERT stops the test on a null result, since the next line dereferences the pointer.
    ASSERT_NE(users->FindUserByName(" admin\t"), nullptr);
    EXPECT_EQ(users->FindUserByName(" admin\t")->ID, "000100000010");
    ASSERT_NE(users->FindUserByName("АДМИНИСТРАТОР\r\n"), nullptr);
    EXPECT_EQ(users->FindUserByName("АДМИНИСТРАТОР")->ID, kAdmin);
    EXPECT_EQ(users->FindUserByName("nobody"), nullptr);
}

TEST_F(UserManagerTest, IdListsAreZeroBasedOleStringArrays) {
    const Variant list = users->GetUserIDList();
    EXPECT_EQ(list.Type(), varArray | varOleStr);
    EXPECT_EQ(list.LowBound(1), 0);
    EXPECT_EQ(Texts(list), std::vector<std::string>{kAdmin});
    // A group that does not exist gives an empty array, not an error or an unassigned value. With
    // a low bound of 0, the high bound of an empty array is -1, so a loop over the bounds runs
    // zero times.
    const Variant none = users->GetGroupMembers("000100000099");
    EXPECT_EQ(none.Type(), varArray | varOleStr);
    EXPECT_EQ(none.LowBound(1), 0);
    EXPECT_EQ(none.HighBound(1), -1);
}

TEST_F(UserManagerTest, AbsentObjectsAndTheAdministratorsGroup) {
    std::string a, b, c, d;
    EXPECT_EQ(MessageOf<Exception>([&] { users->GetUser("000100000099", a, b, c, d); }),
              "Не найдена информация о пользователе");
    EXPECT_EQ(MessageOf<Exception>([&] { users->GetGroup("000100000099", a, b); }),
              "Не найдена информация о группе пользователей");
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateGroup("000100000099", "x", ""); }),
              "Не найдена информация о группе пользователей");
    // Unlike reading or updating, deleting an absent user raises nothing, and since nothing
    // changed nothing is published.
    users->DeleteUser("000100000099");
    EXPECT_TRUE(Published().empty());
    // Any group with the administrators' number is kept.
    users->AddGroup("ABCD00000004", "Другие", "");
    // The two IDs share their last eight digits, 00000004, and differ in the first four, so the
    // check cannot be a comparison with the whole ID. The message quotes the name of the group
    // concerned.
    for (const char* id : {kAdminGroup, "ABCD00000004"})
        EXPECT_EQ(MessageOf<Exception>([&] { users->DeleteGroup(id); }),
                  std::string("Нельзя удалить группу администраторов базы данных (группа \"") +
                      (id == std::string(kAdminGroup) ? "Администраторы" : "Другие") + "\")");
}

TEST_F(UserManagerTest, DeleteUserTakesMembershipsAndAccessEntries) {
    const std::string id = users->AddUser("", "ivan", "", "", "");
    const std::string group = users->AddGroup("", "Группа", "");
    users->UpdateUserMembership(id, Ids({group}));
    users->WriteACL("NOID", "NOID", Ids({}));
    // The row names the user with operation 64 set, which gives the deletion below an access entry
    // to remove as well as a membership.
    users->WriteACL("NOID", "NOID", Variant::CreateVariantArray(std::vector<Variant>{Row({Variant(id), Variant(0), Variant(64), Variant(0)})}));
    Published();
    users->DeleteUser(id);
    // "00" is two separate counts: neither memberships nor access entries are left. The lines
    // after it check the same in the cached access lists and in the group's member list.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USR_GRP") + Rows("SELECT COUNT(*) FROM KORVO_ACL"), "00");
    EXPECT_TRUE(users->ACLs().Items().empty());
    EXPECT_EQ(Texts(users->GetGroupMembers(group)), std::vector<std::string>{});
    // Only the deletion of the user is published. The membership and access entries that go with
    // it get no notifications of their own.
    EXPECT_EQ(Published(), std::vector<std::string>{"SysUserManager:s2|" + id});
    users->DeleteGroup(group);
    // The group that remains is the administrators' one from the new database.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USERGRPS"), "1");
}

TEST_F(UserManagerTest, MalformedMemberChangesNothing) {
    const std::string a = users->AddUser("", "a", "", "", "");
    const std::string b = users->AddUser("", "b", "", "", "");
    users->UpdateGroupMembers(kAdminGroup, Ids({a}));
    Published();
    // The valid ID b comes before the malformed one. The whole list has to be checked before the
    // old members are replaced, otherwise a would already be gone, or b added, when the error is
    // raised.
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateGroupMembers(kAdminGroup, Ids({b, "xyz"})); }),
              "Invalid identifier: [xyz]");
    EXPECT_EQ(Rows("SELECT GROUPID, USERID FROM KORVO_USR_GRP"), std::string(kAdminGroup) + "|" + a);
    EXPECT_EQ(Texts(users->GetGroupMembers(kAdminGroup)), std::vector<std::string>{a});
    EXPECT_TRUE(Published().empty());
    // Not an array: no memberships.
    users->UpdateUserMembership(a, Variant());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USR_GRP"), "0");
    // Changing memberships from the user's side is published as a change of the user, code 1. The
    // same change made through UpdateGroupMembers is published as a change of the group, code 4.
    EXPECT_EQ(Published(), std::vector<std::string>{"SysUserManager:s1|" + a});
}

TEST_F(UserManagerTest, ReadOnlyAndClosedRefusals) {
    users->Close();
    std::string a, b;
    EXPECT_EQ(MessageOf<Exception>([&] { users->GetGroup(kAdminGroup, a, b); }),
              "Ошибка доступа к данным: база данных закрыта");
    // On a closed database this query answers with an empty list, whereas GetGroup raises an
    // error.
    EXPECT_EQ(Texts(users->GetUserACLs(kAdmin)), std::vector<std::string>{});
    // The same manager object is opened again after Close, now read-only: writes to groups and
    // access lists are refused while reading still works.
    Open(true);
    EXPECT_EQ(MessageOf<Exception>([&] { users->AddGroup("", "g", ""); }),
              "Ошибка записи данных: База данных открыта в режиме \"только для чтения\"");
    EXPECT_EQ(MessageOf<Exception>([&] { users->WriteACL("NOID", "NOID", Variant()); }),
              "Ошибка записи данных: База данных открыта в режиме \"только для чтения\"");
    users->GetGroup(kAdminGroup, a, b);
    EXPECT_EQ(a, "Администраторы");
    // Preferences are written on a read-only database too.
    users->WriteGlobalPref("SERVERID", "{1}");
    EXPECT_EQ(users->ReadGlobalPref("SERVERID", ""), "{1}");
}

TEST_F(UserManagerTest, GroupChangesPublishTheirCodes) {
    const std::string group = users->AddGroup("", "g", "");
    users->UpdateGroup(group, "g2", "d");
    users->UpdateGroupMembers(group, Ids({kAdmin}));
    users->DeleteGroup(group);
    // Codes 3, 4 and 5 are added, changed and deleted. A new member list counts as a change of the
    // group, hence 4 twice.
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s3|" + group, "SysUserManager:s4|" + group,
                                                     "SysUserManager:s4|" + group, "SysUserManager:s5|" + group}));
    // "01": the membership went with the deleted group, and only the administrators' group is
    // left.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USR_GRP") + Rows("SELECT COUNT(*) FROM KORVO_USERGRPS"), "01");
}

// ---- rights of the calling connection

struct UserManagerRightsTest : UserManagerTest {
    std::string ivan, petr;

    // The users are added while caller is still 0, because ivan, who is no administrator, could
    // not add them. CallAs therefore comes last, and the notifications of the setup are dropped
    // before it.
    UserManagerRightsTest() {
        ivan = users->AddUser("", "ivan", "", "", "old");
        petr = users->AddUser("", "petr", "", "", "p");
        Published();
        CallAs(1, ivan);
    }
    std::string Stored(const std::string& id) const {
        return Rows("SELECT USERPASSWORD FROM KORVO_USERS WHERE ID='" + id + "'");
    }
};

TEST_F(UserManagerRightsTest, NonAdministratorChangesAreRefused) {
    const std::string refused = "Ошибка: операция доступна только администратору базы данных";
    // Each refusal is tried with otherwise valid arguments, so only the caller's lack of rights
    // can cause the message.
    EXPECT_EQ(MessageOf<Exception>([&] { users->AddUser("", "x", "", "", ""); }), refused);
    EXPECT_EQ(MessageOf<Exception>([&] { users->DeleteGroup(kAdminGroup); }), refused);
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateGroupMembers(kAdminGroup, Ids({ivan})); }), refused);
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUserMembership(ivan, Ids({kAdminGroup})); }), refused);
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUser(petr, "petr", "", "", "new"); }), refused);
    // The password is ivan's current one, so it is the change of the login name alone that is
    // refused, even on his own entry.
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUser(ivan, "boss", "", "", "old"); }), refused);
    const Variant rows = Variant::CreateVariantArray(std::vector<Variant>{Row({Variant(ivan), Variant(0), Variant(64), Variant(0)})});
    EXPECT_EQ(MessageOf<Exception>([&] { users->WriteACL("000100000500", "LAYER", rows); }), refused);
    // The refusals come before any write: no rows were added and nothing was published.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USR_GRP") + Rows("SELECT COUNT(*) FROM KORVO_ACL"), "00");
    EXPECT_TRUE(Published().empty());
    // His own membership list sent back unchanged is allowed.
    users->UpdateUserMembership(ivan, Ids({}));

    std::string name, full, description, password;
    users->GetUser(petr, name, full, description, password);
    EXPECT_EQ(name, "petr");
    // petr was created with the password "p", so the empty text shows that the stored value is
    // withheld from other users. ivan does get his own digest, which he can send back unchanged
    // with an update.
    EXPECT_EQ(password, "");
    users->GetUser(ivan, name, full, description, password);
    EXPECT_EQ(password, MakePasswordDigest("old"));
}

TEST_F(UserManagerRightsTest, OwnPasswordFollowsTheUserEntries) {
    // Nothing set and no database-wide flag: the default is no.
    EXPECT_FALSE(users->CanChangeOwnPassword(ivan));
    // The full name changes here too, but the password is what causes the refusal: the next update
    // passes with the same name and the digest of the old password, which counts as no change.
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUser(ivan, "ivan", "Иван", "", "new"); }),
              "Ошибка: операция доступна только администратору базы данных");
    // His other fields with the same password are his own business.
    users->UpdateUser(ivan, "ivan", "Иван", "", MakePasswordDigest("old"));

    caller = 0; // the server itself sets the database-wide flag
    // On the "USER" list of the database, bit 1 is the right to change one's own password, and the
    // user "NOID" makes it hold for everyone without an entry that says otherwise.
    users->WriteACL("NOID", "USER", Variant::CreateVariantArray(std::vector<Variant>{Row({Variant("NOID"), Variant(0), Variant(1), Variant(0)})}));
    caller = 1;
    users->UpdateUser(ivan, "ivan", "Иван", "", "new");
    EXPECT_EQ(Stored(ivan), MakePasswordDigest("new"));

    // His own entry denies it.
    caller = 0;
    // The list on the user's own object is applied after the database-wide one: that sets bit 1,
    // this clears it, and the result is a refusal.
    users->WriteACL(ivan, "USER", Variant::CreateVariantArray(std::vector<Variant>{Row({Variant(ivan), Variant(1), Variant(0), Variant(1)})}));
    caller = 1;
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUser(ivan, "ivan", "Иван", "", "newer"); }),
              "Ошибка: операция доступна только администратору базы данных");
    EXPECT_EQ(Stored(ivan), MakePasswordDigest("new"));

    // He may not set his must-change flag: it would pass the right.
    const auto ownEntry = [&](int32_t set, int32_t clear) {
        // Only the two masks vary. Bit 4 is the must-change flag and bit 1 the password right, so
        // ownEntry(4, 1) demands a change while denying the right, and ownEntry(5, 0) would keep
        // the flag and grant the right.
        return Variant::CreateVariantArray(
            std::vector<Variant>{Row({Variant(ivan), Variant(1), Variant(set), Variant(clear)})});
    };
    EXPECT_EQ(MessageOf<Exception>([&] { users->WriteACL(ivan, "USER", ownEntry(4, 1)); }),
              "Ошибка: операция доступна только администратору базы данных");
    // Demanded by the administrator, the change is his although the right is denied.
    caller = 0;
    // The same row that was refused a moment ago is accepted from the server, so the refusal
    // depended on the caller and not on the contents.
    users->WriteACL(ivan, "USER", ownEntry(4, 1));
    caller = 1;
    EXPECT_TRUE(users->MustChangeOwnPassword(ivan));
    users->UpdateUser(ivan, "ivan", "Иван", "", "newest");
    EXPECT_EQ(Stored(ivan), MakePasswordDigest("newest"));
    // He may clear the flag, nothing else of his list.
    EXPECT_EQ(MessageOf<Exception>([&] { users->WriteACL(ivan, "USER", ownEntry(5, 0)); }),
              "Ошибка: операция доступна только администратору базы данных");
    // Compared with the stored masks 4 and 1, only the flag is dropped while the denial stays.
    // That is the one change he may make to this list.
    users->WriteACL(ivan, "USER", ownEntry(0, 1));
    EXPECT_EQ(AclText(users->ReadACL(ivan, "USER")), ivan + ",1,0,1");
    // With the flag gone the denial counts again, so a demanded change does not leave a lasting
    // right behind.
    EXPECT_EQ(MessageOf<Exception>([&] { users->UpdateUser(ivan, "ivan", "Иван", "", "again"); }),
              "Ошибка: операция доступна только администратору базы данных");
}

TEST_F(UserManagerRightsTest, MembersOfTheAdministratorsGroupAreAdministrators) {
    caller = 0;
    // The new membership counts at the caller's very next call, without opening the database
    // again.
    users->UpdateUserMembership(ivan, Ids({kAdminGroup}));
    caller = 1;
    EXPECT_TRUE(users->IsAdministrator(ivan));
    EXPECT_TRUE(users->IsAdministrator(kAdmin));
    EXPECT_FALSE(users->IsAdministrator(petr));
    users->UpdateUser(petr, "petr", "", "", "new");
    std::string name, full, description, password;
    users->GetUser(petr, name, full, description, password);
    // As an administrator ivan now reads the digest of another user, which was withheld while he
    // was an ordinary one.
    EXPECT_EQ(password, MakePasswordDigest("new"));
    // A connection without a record of this database is nobody.
    caller = 7;
    EXPECT_EQ(MessageOf<Exception>([&] { users->AddGroup("", "g", ""); }),
              "Ошибка: операция доступна только администратору базы данных");
}

// ---- access lists

TEST_F(UserManagerTest, WriteAclPublishesChangedEntriesOnly) {
    // Each entry is the last digit of the user ID, then kind, set and clear. The fixed prefix has
    // 11 characters, so the first number must be a single digit to give a 12-character ID: 1
    // becomes "000100000001".
    const auto rows = [](std::vector<std::vector<int32_t>> entries) {
        std::vector<Variant> list;
        for (const auto& e : entries)
            list.push_back(Row({Variant("00010000000" + std::to_string(e[0])), Variant(e[1]), Variant(e[2]), Variant(e[3])}));
        return Variant::CreateVariantArray(list);
    };
    users->WriteACL("000100000500", "LAYER", rows({{1, 0, 64, 0}, {2, 1, 1, 0}}));
    // Code 6 is a changed access entry. Its text is object, subclass and user joined by
    // backslashes, one notification for each user affected.
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s6|000100000500\\LAYER\\000100000001",
                                                     "SysUserManager:s6|000100000500\\LAYER\\000100000002"}));
    // The same rows: nothing; only a kind changed: rewritten, nothing published.
    users->WriteACL("000100000500", "LAYER", rows({{1, 0, 64, 0}, {2, 1, 1, 0}}));
    users->WriteACL("000100000500", "LAYER", rows({{1, 5, 64, 0}, {2, 1, 1, 0}}));
    EXPECT_TRUE(Published().empty());
    // Proves that the kind was written, 0 to 5 for the first user, although nothing was published:
    // only a change in the operations counts as a change of rights.
    EXPECT_EQ(Rows("SELECT USERID, USERKIND FROM KORVO_ACL ORDER BY USERID"), "000100000001|5\n000100000002|1");
    // One removed, one changed.
    users->WriteACL("000100000500", "LAYER", rows({{2, 1, 3, 0}}));
    // The first user lost the entry and the second went from operations 1 to 3. A removed user is
    // published just like a changed one, since the rights differ in both cases.
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s6|000100000500\\LAYER\\000100000001",
                                                     "SysUserManager:s6|000100000500\\LAYER\\000100000002"}));
    EXPECT_EQ(AclText(users->ReadACL("000100000500", "LAYER")), "000100000002,1,3,0");
    EXPECT_EQ(AclText(users->ReadACL("000100000500", "STYLE")), "<unassigned>");
    // Unassigned rows delete the list.
    users->WriteACL("000100000500", "LAYER", Variant());
    EXPECT_TRUE(users->ACLs().Items().empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_ACL"), "0");
}

TEST_F(UserManagerTest, WholeObjectWritePublishesEachUserOnce) {
    const auto row5 = [](const char* sub, const char* user, int32_t set) {
        return Row({Variant(sub), Variant(user), Variant(0), Variant(set), Variant(0)});
    };
    users->WriteACL("000100000500", "",
                    Variant::CreateVariantArray(std::vector<Variant>{row5("LAYER", "000100000001", 1),
                                                                    row5("STYLE", "000100000001", 2),
                                                                    row5("", "000100000002", 4)}));
    // The first user has entries under two subclasses but appears once. As the write covers the
    // whole object, the subclass in the text is "NOID" and not "LAYER" or "STYLE".
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s6|000100000500\\NOID\\000100000001",
                                                     "SysUserManager:s6|000100000500\\NOID\\000100000002"}));
    // Reading without a subclass gives the five-column form for the whole object. The row written
    // with an empty subclass comes back as "NOID".
    EXPECT_EQ(AclText(users->ReadACL("000100000500", "")),
              "LAYER,000100000001,0,1,0;STYLE,000100000001,0,2,0;NOID,000100000002,0,4,0");
    EXPECT_EQ(Rows("SELECT SUBCLASSID, USERID FROM KORVO_ACL ORDER BY SUBCLASSID"),
              "LAYER|000100000001\nNOID|000100000002\nSTYLE|000100000001");
    users->DeleteObjectACL("000100000500");
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysUserManager:s6|000100000500\\NOID\\000100000001",
                                                     "SysUserManager:s6|000100000500\\NOID\\000100000002"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_ACL"), "0");
    // "noid" and an empty object are the database.
    users->WriteACL("noid", "", Variant::CreateVariantArray(std::vector<Variant>{row5("noid", "000100000001", 64)}));
    // Naming the subclass gives four-column rows again. Both "noid" and the empty object were
    // normalized on writing, so this differently spelled read finds the entry.
    EXPECT_EQ(AclText(users->ReadACL("", "NOID")), "000100000001,0,64,0");
    // The columns here are object, subclass, set and clear; the user is left out because the
    // question already names it.
    EXPECT_EQ(AclText(users->GetUserACLs("000100000001")), "NOID,NOID,64,0");
}

TEST_F(UserManagerTest, FailedAclInsertLeavesRowsAndCache) {
    const Variant before = Variant::CreateVariantArray(
        std::vector<Variant>{Row({Variant("000100000001"), Variant(0), Variant(64), Variant(0)})});
    users->WriteACL("000100000500", "LAYER", before);
    Published();
    // The trigger lets the first new row in and fails on the second, so the error comes when the
    // old list has already been partly replaced. Only a rollback of the whole write can bring the
    // old row back.
    file.Exec({"CREATE TRIGGER acl_fault BEFORE INSERT ON KORVO_ACL WHEN NEW.USERID = '000100000BAD' "
               "BEGIN SELECT RAISE(ABORT, 'injected'); END"});
    const Variant failing = Variant::CreateVariantArray(
        std::vector<Variant>{Row({Variant("000100000002"), Variant(0), Variant(1), Variant(0)}),
                             Row({Variant("000100000BAD"), Variant(0), Variant(1), Variant(0)})});
    EXPECT_THROW(users->WriteACL("000100000500", "LAYER", failing), Exception);
    EXPECT_EQ(Rows("SELECT USERID, SETOPERATIONS FROM KORVO_ACL"), "000100000001|64");
    // The cache must still match the restored rows, so it may take the new list only once the
    // database write has succeeded.
    EXPECT_EQ(AclText(users->ReadACL("000100000500", "LAYER")), "000100000001,0,64,0");
    EXPECT_TRUE(Published().empty());
    // A transaction left open would drag later writes into the failed one.
    EXPECT_FALSE(file.Db().GetInTransaction());
}

TEST_F(UserManagerTest, CheckRightsTakesGroupsThenTheUser) {
    const std::string user = users->AddUser("", "ivan", "", "", "");
    const std::string group = users->AddGroup("", "g", "");
    users->UpdateUserMembership(user, Ids({group}));
    const auto write = [&](std::vector<Variant> rows) { users->WriteACL("NOID", "NOID", Variant::CreateVariantArray(rows)); };
    // The group sets 64 and the user's own entry clears it. Groups are applied first, so the
    // user's entry has the last word and the right is denied.
    write({Row({Variant(group), Variant(1), Variant(64), Variant(0)}), Row({Variant(user), Variant(0), Variant(0), Variant(64)})});
    EXPECT_FALSE(users->CheckRights(user, "NOID", "NOID", 64));
    write({Row({Variant(group), Variant(1), Variant(64), Variant(0)})});
    EXPECT_TRUE(users->CheckRights(user, "NOID", "NOID", 64));
    // All requested bits are needed: 64 | 1 is 65, and the group grants only 64.
    EXPECT_FALSE(users->CheckRights(user, "NOID", "NOID", 64 | 1));
    // Asking for no operations is granted even on an object without any entries. The next line
    // shows that the user ID is still checked in that case.
    EXPECT_TRUE(users->CheckRights(user, "000100000777", "LAYER", 0));
    EXPECT_THROW(users->CheckRights("bad", "NOID", "NOID", 0), Exception);
}

// ---- preferences

struct UserManagerPrefsTest : UserManagerTest {
    std::string Stored() const {
        return Rows("SELECT USERID, PROJECTID, OBJECTID, KEYNAME, DATA FROM KORVO_PREFS ORDER BY KEYNAME");
    }
    std::string Request(const std::string& xml) {
        TMemoryStream stream;
        stream.Write(xml.data(), int64_t(xml.size()));
        // Writing leaves the position at the end of the stream, so without this the document would
        // be loaded from nothing.
        stream.SetPosition(0);
        const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
        doc->LoadFromStream(stream, CP_UTF8);
        return users->ProfileRequest(*doc->GetDocumentElement());
    }
};

TEST_F(UserManagerPrefsTest, UserScopeNeedsAConnection) {
    // The row has "NOID" for the user, which is how a global preference is stored. A user scope
    // without a connection must not fall back to it.
    file.Exec({"INSERT INTO KORVO_PREFS (USERID, PROJECTID, OBJECTID, KEYNAME, DATA) "
               "VALUES ('NOID', 'NOID', 'NOID', 'k', 'stored')"});
    EXPECT_EQ(users->DoReadProfile(psUser, "", "k", "default"), "default");
    EXPECT_FALSE(users->ProfileKeyExists(psUser, "", "k"));
    users->DoWriteProfile(psUser, "", "k", "x");
    // The write in the user scope was dropped silently and did not land in this global row. The
    // key is found although its case differs.
    EXPECT_EQ(users->DoReadProfile(psGlobal, "", "K", "default"), "stored");
    EXPECT_EQ(users->ReadGlobalPref("k", "d"), "stored");
    EXPECT_EQ(users->ReadGlobalPref("absent", "d"), "d");
}

TEST_F(UserManagerPrefsTest, SameValueTwiceWritesAndPublishesOnce) {
    CallAs(1, kAdmin);
    users->SetProfileProjectID("000100000042");
    // An empty object ID, "NOID" and "noid" name the same object, and keys ignore case. The three
    // writes thus hit one row: the second brings the same value and is skipped, the third replaces
    // "a" by "b".
    users->DoWriteProfile(psProject, "NOID", "Map", "a");
    users->DoWriteProfile(psProject, "noid", "map", "a");
    users->DoWriteProfile(psProject, "", "MAP", "b");
    EXPECT_EQ(Stored(), "NOID|000100000042|NOID|Map|b");
    // The row keeps the key as first written, "Map", while the notification repeats the ID and key
    // as the caller spelled them, here an empty ID and "MAP".
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysPrefs:s0|2|NOID|Map", "SysPrefs:s0|2||MAP"}));
    // User scopes publish nothing; an empty value for an absent key stores nothing.
    users->DoWriteProfile(psUserAndProject, "", "Last", "p");
    users->DoWriteProfile(psUser, "", "Empty", "");
    EXPECT_TRUE(Published().empty());
    EXPECT_EQ(Rows("SELECT USERID, PROJECTID, DATA FROM KORVO_PREFS WHERE KEYNAME = 'Last'"),
              std::string(kAdmin) + "|000100000042|p");
    // A new life of the cache reads the rows again.
    users->LoadCaches();
    EXPECT_EQ(users->DoReadProfile(psProject, "noid", "map", ""), "b");
    // The second removal finds no key and must pass without an error.
    users->RemoveProfileKey(psProject, "", "Map");
    users->RemoveProfileKey(psProject, "", "Map");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_PREFS WHERE KEYNAME = 'Map'"), "0");
}

TEST_F(UserManagerPrefsTest, ProjectIdWithAnApostropheRoundTrips) {
    // Both the user ID and the project ID contain an apostrophe, so they must reach SQL as values.
    // Pasted unescaped into a statement, either would end the string literal early.
    CallAs(1, "user'); DROP TABLE KORVO_USERS; --");
    users->SetProfileProjectID("it's");
    users->DoWriteProfile(psUserAndProject, "", "k", "v");
    // Loading the caches again makes the next read depend on the stored row, so the IDs must also
    // match when they come back from the database.
    users->LoadCaches();
    EXPECT_EQ(users->DoReadProfile(psUserAndProject, "", "k", ""), "v");
    EXPECT_EQ(Rows("SELECT PROJECTID FROM KORVO_PREFS"), "it's");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KORVO_USERS"), "1");
}

TEST_F(UserManagerPrefsTest, ProfileRequestReadsWritesAndRemoves) {
    CallAs(1, kAdmin);
    // SetStr adds nothing to the answer. Each GetStr repeats the ID and key as they were asked
    // for: "a" finds "A", "B" has no value and falls back to the text of its element, and "C" has
    // neither and is left out.
    EXPECT_EQ(Request("<Profile><SetStr Scope=\"global\" ID=\"\" Key=\"A\">один</SetStr>"
                      "<GetStr Scope=\"Global\" ID=\"NOID\" Key=\"a\"/>"
                      "<GetStr Scope=\"Global\" ID=\"\" Key=\"B\">def</GetStr>"
                      "<GetStr Scope=\"Global\" ID=\"\" Key=\"C\"/></Profile>"),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Profile>"
              "<Value Scope=\"Global\" ID=\"NOID\" Key=\"a\">один</Value>"
              "<Value Scope=\"Global\" ID=\"\" Key=\"B\">def</Value></Profile>");
    // A missing Scope is UserAndProject.
    Request("<Profile><SetStr ID=\"\" Key=\"K\">v</SetStr></Profile>");
    EXPECT_EQ(users->DoReadProfile(psUserAndProject, "", "K", ""), "v");
    // Scope and ID are both missing here, and the defaults lead to the same row that the request
    // above wrote.
    Request("<Profile><Remove Key=\"K\"/></Profile>");
    EXPECT_EQ(users->DoReadProfile(psUserAndProject, "", "K", "gone"), "gone");
    // A SetStr without Key fails before writing; children before a failing one stay done.
    EXPECT_THROW(Request("<Profile><SetStr Scope=\"Global\" ID=\"\" Key=\"X\">x</SetStr>"
                         "<SetStr Scope=\"Global\" ID=\"\">y</SetStr></Profile>"),
                 Exception);
    // X was written before its sibling failed and is not rolled back. "B" is absent, so a default
    // returned by GetStr is not stored, and K is gone after its removal.
    EXPECT_EQ(Rows("SELECT KEYNAME, DATA FROM KORVO_PREFS ORDER BY KEYNAME"), "A|один\nX|x");
    // An unknown element is reported as an assertion, while an unknown scope name in the next line
    // raises an ordinary exception.
    EXPECT_EQ(AssertionOf([&] { Request("<Profile><Get/></Profile>"); }), "Unknown <Profile> XML request");
    EXPECT_THROW(Request("<Profile><GetStr Scope=\"Everything\"/></Profile>"), Exception);
}

} // namespace
} // namespace korvo
