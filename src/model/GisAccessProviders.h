// The desktop program's access provider and access controls. The provider
// keeps the accounts and access entries of the open database on the data
// server (through the database client's user manager), follows the client's
// database and users notifications, and loads the current user's own and
// group entries once; a TAccessControl stands for one object, or for the
// objects of one class inside an object, and computes the current user's
// rights by walking its parent chain outward over those entries.
//
// The rights computed here only guide the program: changes of accounts and
// access entries that the user may not make are refused by the server.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/AccessProvider.h"
#include "remote/DbClients.h"

namespace korvo {

// Fills an image list with the class icons "SYSOBJECTS_ICONS"; the unit that
// draws them installs it at start-up.
using TClassImagesHook = std::function<void(TImageList&)>;
void SetClassImagesHook(TClassImagesHook hook);

class TGisAccessProvider;

// Every bit an administrator is given when the entries are not asked for exactly.
constexpr uint32_t kAdministratorRights = 0x0FFFFFFF;

// Entry sources of the current user's restrictions.
constexpr uint8_t kRestrictionOwn = 0;
constexpr uint8_t kRestrictionGroup = 1;

// One loaded entry of the current user or of one of its groups.
struct TRestriction {
    std::string ObjectID; // at most 12 characters
    std::string ClassID;
    uint32_t Granted = 0;
    uint32_t Denied = 0;
    uint8_t Source = kRestrictionOwn;
};
using TRestrictionList = std::vector<TRestriction>;

// The rights of the current user on one object (class "NOID") or on the
// objects of one class inside an object. The parent is not owned; the cache
// is valid while its change count equals the provider's.
class TAccessControl {
public:
    // objectID is cut to 12 characters; provider may be nullptr.
    TAccessControl(TGisAccessProvider* provider, std::string_view classID, std::string_view objectID);

    TAccessControl* ParentControl() const noexcept { return parent_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    const std::string& ClassID() const noexcept { return classID_; }
    TGisAccessProvider* Provider() const noexcept { return provider_; }

    // attach: becomes the parent unless it is already; otherwise leaves
    // parent when it is the current one. Either change empties the cache.
    void SetParentControl(TAccessControl* parent, bool attach);

    uint32_t GetRights(bool exactRights = false);
    bool HasRights(uint32_t mask, bool exactRights = false);
    // The rights on objects of classID at the places of this chain (not cached).
    uint32_t GetRightsForClass(std::string_view classID, bool exactRights = false) const;
    bool HasRightsForClass(std::string_view classID, uint32_t mask, bool exactRights = false) const;

    // The class of the first control of the chain whose class is not "NOID";
    // nullptr when none or the lookup fails.
    TAccessClassInfo* FindClassRights() const;
    // nullptr for "NOID" or a failing lookup.
    TAccessClassInfo* FindClassInfo(std::string_view classID) const;
    // The current user's own entry for exactly this object and class; nullptr when none.
    const TRestriction* FindOwnEntry() const;
    // Only this control's own entry over the class defaults.
    bool HasOwnRights(uint32_t mask, bool exactRights = false) const;
    // True without an own entry, or when it neither grants nor denies a bit of mask.
    bool IsNotRestricted(uint32_t mask) const;

    // Change the current user's own entry of this control on the server.
    void GrantRights(uint32_t mask);
    void DenyRights(uint32_t mask);
    void ResetRights(uint32_t mask);

private:
    // Entries of (each chain control's object, classID or its own class),
    // applied from the outermost over start.
    uint32_t ApplyChain(std::optional<std::string_view> classID, uint32_t start) const;
    void ChangeOwnEntry(uint32_t mask, int change);

    TAccessControl* parent_ = nullptr;
    std::string objectID_;
    std::string classID_;
    TGisAccessProvider* provider_;
    int32_t cachedChangeCount_ = 0;
    uint32_t cachedRights_ = 0;
};

// The class-level controls, in the provider's order.
enum class TClassControl { Database, RefBook, Area, Project, RastMap, VectMap, Layer, Style, SemTable, Module };
constexpr size_t kClassControlCount = 10;

// The access-rights window of one object; the window installs itself.
using TObjectRightsEditor =
    std::function<void(TGisAccessProvider& provider, const std::string& objectID, const std::string& accessClass)>;
// Answers the editor installed before.
TObjectRightsEditor SetObjectRightsEditor(TObjectRightsEditor editor);

// The users and groups window; the window installs itself.
using TUsersFormShower = std::function<void(TGisAccessProvider& provider)>;
// Answers the shower installed before.
TUsersFormShower SetUsersFormShower(TUsersFormShower shower);
// Opens the users and groups window through the installed shower; nothing without one.
void ShowUsersForm(TGisAccessProvider& provider);

class TGisAccessProvider : public TAccessProvider {
public:
    // (object ID, out class ID, out container IDs from the nearest outward).
    using TObjectLookup = std::function<void(std::string_view, std::string&, TStringList&)>;

    // client is not owned and outlives the provider.
    TGisAccessProvider(TDbClient& client, TObjectLookup lookup);
    ~TGisAccessProvider() override;

    // Clears the cache, moves the change count, keeps the ID (12 characters)
    // and finds out whether the user is an administrator (reads its groups).
    void SetUser(std::string_view userID);
    void ClearCache();

    TDbClient& Client() const noexcept { return client_; }
    const std::string& UserID() const noexcept { return userID_; }
    bool IsAdministrator() const noexcept { return administrator_; }
    int32_t ChangeCount() const noexcept { return changeCount_; }
    TAccessControl& ClassControl(TClassControl which) { return *controls_[static_cast<size_t>(which)]; }

    // Loads the user's own, then each group's entries when not loaded; a
    // failure leaves none loaded.
    void LoadRestrictions();
    // Appends the loaded entries of exactly that object and class, in load order.
    void CollectRestrictions(std::string_view objectID, std::string_view classID,
                             std::vector<const TRestriction*>& list);
    // The loaded entries (loading them first).
    const TRestrictionList& Restrictions();

    // TAccessProvider
    void ListAccountIDs(bool isRoles, TStringList& list) override;
    void LoadAccount(TAccount& account) override;
    void SaveAccount(TAccount& account) override;
    void DeleteAccount(TAccount& account) override;
    bool CanDelete(const TAccount& account) override;
    TAccessClassInfo* GetClassInfo(std::string_view classID) override;
    void GetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) override;
    void SetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) override;
    void GetObjectChain(std::string_view objectID, std::string& classID, TStringList& list) override;
    void LoadClassImages(TImageList& imageList) override;

    // The object-information query GetObjectChain asks; a hook may replace
    // it for a while and must put the previous one back.
    const TObjectLookup& ObjectLookup() const noexcept { return lookup_; }
    // Installs lookup and answers the previous one.
    TObjectLookup SetObjectLookup(TObjectLookup lookup);

    // The database-wide password settings.
    bool UsersCanChangePassword() override { return HasDbUserFlag(0x1); }
    bool IsPasswordPolicyUsed() { return HasDbUserFlag(0x2); }
    void SetUsersCanChangePassword(bool value) { SetDbUserFlag(0x1, value); }
    void SetPasswordPolicy(bool value) { SetDbUserFlag(0x2, value); }
    bool HasDbUserFlag(uint32_t bit);
    void SetDbUserFlag(uint32_t bit, bool value);

    // Opens the access-rights window of one object (its ID and access class)
    // through the installed editor; nothing without one.
    void EditObjectRights(const std::string& objectID, const std::string& accessClass);

private:
    void OnDatabaseNotify(int32_t code);
    void OnUsersNotify(int32_t code, const std::string& accountID, bool flag);
    // Adds the account or reads it again and mirrors its memberships.
    void RefreshAccount(TAccountList& list, const std::string& accountID);

    TDbClient& client_;
    TUserManagerHelper& users_;
    TObjectLookup lookup_;
    std::vector<std::unique_ptr<TAccessClassInfo>> classes_;
    std::array<std::unique_ptr<TAccessControl>, kClassControlCount> controls_;
    int32_t changeCount_ = 0;
    std::unique_ptr<TRestrictionList> restrictions_;
    std::string userID_;
    bool administrator_ = false;
    // Last, so that they leave the client's lists first.
    TDbNotifyClient dbNotify_;
    TUsersNotifyClient usersNotify_;
};

} // namespace korvo
