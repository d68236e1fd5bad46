// The desktop access provider and access controls against the built
// KorvoServer: rights along a layer's control chain for a user and a group,
// the administrator's rights, the database-wide password flags, reading
// entries of deleted accounts, refused changes, and the password default.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/GisAccessProviders.h"
#include "platform/Exceptions.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// Object IDs of an area, a vector map in it and a layer of the map.
const std::string kAreaA = "000200000001";
const std::string kMapM = "000200000002";
const std::string kLayerL = "000200000003";

// One desktop program: its session and the access provider of its database.
struct TAccessSession {
    TKorvoServerSession Session;
    std::unique_ptr<TGisAccessProvider> Provider;

    void Attach(const TKorvoServerFixture& server, const std::string& userName = kTestAdministratorName) {
        // Made before attaching, so that it follows the database notifications.
        Provider = std::make_unique<TGisAccessProvider>(Session.Db, nullptr);
        Session.Attach(server, userName);
        Provider->SetUser(Session.Db.CurrentUserID);
    }
    TDbClient& Db() { return Session.Db; }
};

// The chain of layer L of map M in area A.
struct TLayerChain {
    explicit TLayerChain(TGisAccessProvider& provider)
        : Area(&provider, "LAYER", kAreaA), Map(&provider, "LAYER", kMapM), Layer(&provider, "NOID", kLayerL) {
        Area.SetParentControl(&provider.ClassControl(TClassControl::Layer), true);
        Map.SetParentControl(&Area, true);
        Layer.SetParentControl(&Map, true);
    }
    TAccessControl Area, Map, Layer;
};

class AccessControlServerTest : public ::testing::Test {
protected:
    AccessControlServerTest() {
        LogServerErrorsOnly = false;
        admin_.Attach(server_);
    }
    ~AccessControlServerTest() override { LogServerErrorsOnly = true; }

    // Writes one entry as the administrator.
    void WriteEntry(const std::string& objectID, const std::string& classID, uint8_t kind, const std::string& id,
                    uint32_t granted, uint32_t denied) {
        TAccessRightsList list;
        list.Add(new TAccessRights(kind, id, granted, denied));
        admin_.Provider->SetAccessRights(objectID, classID, list);
    }

    // Петров in group "Операторы": the group denies 0x10 on the area's
    // layers, his own entry grants it on the map's layers.
    void MakePetrov() {
        operators_ = MakeTestGroup(admin_.Db(), "Операторы");
        petrovID_ = MakeTestUser(admin_.Db(), "Петров", {operators_});
        WriteEntry(kAreaA, "LAYER", kAccountKindGroup, operators_, 0, 0x10);
        WriteEntry(kMapM, "LAYER", kAccountKindUser, petrovID_, 0x10, 0);
        petrov_.Attach(server_, "Петров");
    }

    bool AclIsEmpty(const std::string& objectID, const std::string& classID) {
        return admin_.Db().UserManager.ReadACL(objectID, classID).IsEmptyOrNull();
    }

    TMessageQueue queue_;
    TKorvoServerFixture server_;
    TAccessSession admin_;
    TAccessSession petrov_;
    std::string operators_, petrovID_;
};

TEST_F(AccessControlServerTest, OwnMapEntryOverridesGroupAreaDenialUntilReset) {
    MakePetrov();
    ASSERT_FALSE(petrov_.Provider->IsAdministrator());
    TLayerChain chain(*petrov_.Provider);
    EXPECT_TRUE(chain.Layer.HasRights(0x10));
    EXPECT_FALSE(chain.Area.HasRights(0x10));
    // The layer class default comes from the chain's first class control.
    EXPECT_EQ(chain.Layer.GetRights(), 0x110u);
    EXPECT_TRUE(chain.Map.HasOwnRights(0x10));
    EXPECT_FALSE(chain.Map.IsNotRestricted(0x10));
    EXPECT_TRUE(chain.Layer.IsNotRestricted(0x10));

    // The administrator resets the map-level entry; the users notification reaches Петров.
    TLayerChain adminChain(*admin_.Provider);
    const int32_t before = petrov_.Provider->ChangeCount();
    WriteEntry(kMapM, "LAYER", kAccountKindUser, petrovID_, 0, 0);
    ASSERT_TRUE(PumpMessagesUntil(queue_, [&] {
        petrov_.Session.Db.ProcessServerMessages();
        return petrov_.Provider->ChangeCount() != before;
    }));
    EXPECT_FALSE(chain.Layer.HasRights(0x10));
    EXPECT_EQ(chain.Layer.GetRights(), 0x100u);

    // The administrator gets every bit, and the entries' value when asked exactly.
    EXPECT_TRUE(admin_.Provider->IsAdministrator());
    EXPECT_EQ(adminChain.Layer.GetRights(), kAdministratorRights);
    EXPECT_EQ(adminChain.Layer.GetRightsForClass("STYLE"), kAdministratorRights);
    EXPECT_EQ(adminChain.Layer.GetRights(true), 0x100u);
}

TEST_F(AccessControlServerTest, ControlsWithoutProviderOrClassStartFromNothing) {
    TAccessControl lone(nullptr, "LAYER", kLayerL);
    EXPECT_EQ(lone.GetRights(), 0u);
    EXPECT_TRUE(lone.HasRights(0));
    EXPECT_FALSE(lone.HasRights(0x1));
    EXPECT_EQ(lone.GetRightsForClass("LAYER"), 0u);
    EXPECT_EQ(lone.FindClassRights(), nullptr);

    MakePetrov();
    // A bit both granted and denied in one entry ends granted.
    WriteEntry(kLayerL, "NOID", kAccountKindUser, petrovID_, 0x4, 0x4);
    // Петров's entries are loaded at his first query.
    TAccessControl object(petrov_.Provider.get(), "NOID", kLayerL);
    EXPECT_EQ(object.FindClassRights(), nullptr);
    EXPECT_EQ(object.GetRights(), 0x4u);
    // Class defaults and the class lookup.
    const struct {
        const char* ClassID;
        uint32_t Rights;
    } defaults[] = {{"LAYER", 0x100}, {"RASTMAP", 0x80}, {"VECTMAP", 0x80}, {"AREA", 0}, {"NOID", 0x4}};
    for (const auto& row : defaults)
        EXPECT_EQ(object.GetRightsForClass(row.ClassID), row.Rights) << row.ClassID;
    EXPECT_EQ(object.FindClassInfo("NOID"), nullptr);
    EXPECT_EQ(object.FindClassInfo("layer"), nullptr);
    EXPECT_EQ(MessageOf<Exception>([&] { petrov_.Provider->GetClassInfo("layer"); }),
              "Ошибка получения информации о классе: Неизвестный ИД класса \"layer\" "
              "(TGisAccessProvider.GetClassInfo)");
}

TEST_F(AccessControlServerTest, ClassInfosListTheirOperationsAndChildren) {
    TGisAccessProvider& provider = *admin_.Provider;
    const struct {
        const char* ClassID;
        int Operations;
        std::vector<std::string> Children;
    } rows[] = {
        {"DB", 8, {"REFBOOK", "AREA", "PROJECT", "RASTMAP", "VECTMAP", "LAYER", "STYLE", "SEMTABLE", "MODULE"}},
        {"USER", 2, {}},
        {"AREA", 7, {"PROJECT", "RASTMAP", "VECTMAP", "LAYER", "STYLE", "SEMTABLE"}},
        {"PROJECT", 6, {"MODULE"}},
        {"VECTMAP", 7, {"LAYER", "STYLE", "SEMTABLE"}},
        {"LAYER", 9, {"STYLE", "SEMTABLE"}},
        {"MODULE", 5, {}},
    };
    for (const auto& row : rows) {
        const TAccessClassInfo* info = provider.GetClassInfo(row.ClassID);
        EXPECT_EQ(info->Operations.Count(), row.Operations) << row.ClassID;
        std::vector<std::string> children;
        for (int i = 0; i < info->SubClasses.Count(); ++i) children.push_back(info->SubClasses.GetItem(i)->ClassID);
        EXPECT_EQ(children, row.Children) << row.ClassID;
    }
    const TAccessClassInfo* db = provider.GetClassInfo("DB");
    EXPECT_EQ(db->Operations.GetItem(6)->Mask, 0x80u);
    EXPECT_EQ(db->Operations.GetItem(7)->Name, "Многократный вход в систему");
}

TEST_F(AccessControlServerTest, DatabaseWidePasswordFlags) {
    TGisAccessProvider& provider = *admin_.Provider;
    EXPECT_FALSE(provider.UsersCanChangePassword());
    EXPECT_FALSE(provider.IsPasswordPolicyUsed());
    provider.SetUsersCanChangePassword(false);
    EXPECT_TRUE(AclIsEmpty("NOID", "USER"));
    provider.SetPasswordPolicy(true);
    EXPECT_FALSE(AclIsEmpty("NOID", "USER"));
    EXPECT_TRUE(provider.IsPasswordPolicyUsed());
    EXPECT_FALSE(provider.UsersCanChangePassword());
    provider.SetUsersCanChangePassword(true);
    provider.SetPasswordPolicy(false);
    EXPECT_TRUE(provider.UsersCanChangePassword());
    EXPECT_FALSE(provider.IsPasswordPolicyUsed());
}

TEST_F(AccessControlServerTest, ReadRightsDropsGoneAccountsAndRefusesOwnGrants) {
    MakePetrov();
    admin_.Provider->Roles().Load();
    admin_.Provider->Users().Load();
    const std::string gone = MakeTestGroup(admin_.Db(), "Бывшие");
    TAccessRightsList written;
    written.Add(new TAccessRights(kAccountKindGroup, gone, 0x1, 0));
    written.Add(new TAccessRights(kAccountKindUser, "NOID", 0x2, 0));
    written.Add(new TAccessRights(kAccountKindGroup, operators_, 0x4, 0));
    admin_.Provider->SetAccessRights(kAreaA, "AREA", written);
    admin_.Db().UserManager.DeleteGroup(gone);
    admin_.Provider->Roles().Load();

    TAccessRightsList read;
    admin_.Provider->GetAccessRights(kAreaA, "AREA", read);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.GetItem(0)->AccountID, "NOID");
    EXPECT_EQ(read.GetItem(1)->AccountID, operators_);

    // Петров may not change his own entry; nothing cached changes.
    TLayerChain chain(*petrov_.Provider);
    ASSERT_TRUE(chain.Layer.HasRights(0x10));
    const int32_t count = petrov_.Provider->ChangeCount();
    EXPECT_THROW(chain.Area.GrantRights(0x10), Exception);
    EXPECT_EQ(petrov_.Provider->ChangeCount(), count);
    EXPECT_FALSE(chain.Area.HasRights(0x10));

    // The administrator's own grant and reset go through.
    TLayerChain adminChain(*admin_.Provider);
    adminChain.Area.DenyRights(0x20);
    EXPECT_EQ(adminChain.Area.GetRights(true), 0x100u);
    adminChain.Area.GrantRights(0x20);
    EXPECT_EQ(adminChain.Area.GetRights(true), 0x120u);
    adminChain.Area.ResetRights(0x20);
    EXPECT_EQ(adminChain.Area.GetRights(true), 0x100u);
}

TEST_F(AccessControlServerTest, OwnPasswordRightFollowsGroupsThenDatabaseFlag) {
    TGisAccessProvider& provider = *admin_.Provider;
    const std::string no = MakeTestGroup(admin_.Db(), "Запрет");
    const std::string yes = MakeTestGroup(admin_.Db(), "Разрешение");
    const std::string both = MakeTestUser(admin_.Db(), "Сидоров", {no, yes});
    const std::string none = MakeTestUser(admin_.Db(), "Козлов");
    provider.Roles().Load();
    provider.Users().Load();
    auto* noGroup = static_cast<TRole*>(provider.Roles().FindByID(no));
    auto* yesGroup = static_cast<TRole*>(provider.Roles().FindByID(yes));
    ASSERT_TRUE(noGroup && yesGroup);
    noGroup->SetUsersCanChangePassword(1);
    noGroup->Save();
    yesGroup->SetUsersCanChangePassword(2);
    yesGroup->Save();
    provider.Roles().Load();
    provider.Users().Load();
    const TAccount& inBoth = *provider.Users().FindByID(both);
    const TAccount& inNone = *provider.Users().FindByID(none);
    EXPECT_EQ(static_cast<TRole*>(provider.Roles().FindByID(yes))->UsersCanChangePassword(), 2);
    EXPECT_TRUE(provider.CanChangeOwnPassword(inBoth));
    EXPECT_FALSE(provider.CanChangeOwnPassword(inNone));
    provider.SetUsersCanChangePassword(true);
    EXPECT_TRUE(provider.CanChangeOwnPassword(inNone));
}

} // namespace
} // namespace korvo::test
