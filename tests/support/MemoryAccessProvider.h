// An access provider for tests that keeps its storage in memory: account
// records by ID, access entries by object and class, object chains, and a
// refusal to delete a named account. Stored memberships are kept on the
// user's side and answered for both kinds, as a server keeps one link table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "remote/AccessProvider.h"

namespace korvo::test {

// Keeps accounts, membership links, access entries and object chains in public containers that a
// test can fill or read directly, and answers the access provider's calls from them. An account's
// members are not part of its record: loading derives them from the shared link list, and saving
// replaces the links on that account's side, so a change made to a group appears in a user once
// that user is loaded again. Looking up an unknown account, class or object chain raises an
// exception, whereas an object without access entries simply adds nothing to the list.
struct MemoryAccountRecord {
    std::string Name;
    std::string Description;
    std::string FullName;
    std::string Password;
    bool NeedPasswordChange = false;
    // Serves both kinds: a group's UsersCanChangePassword value or a user's CanChangePassword
    // value.
    uint8_t CanChangePassword = 0;
};

// SetAccessRights fills this by position, so the fields must keep their order: kind, account,
// granted, denied.
struct MemoryAccessEntry {
    uint8_t Kind;
    std::string AccountID;
    uint32_t Granted;
    uint32_t Denied;
};

class MemoryAccessProvider : public TAccessProvider {
public:
    // Stored accounts, in the order their IDs are listed.
    std::vector<std::pair<std::string, MemoryAccountRecord>> users;
    std::vector<std::pair<std::string, MemoryAccountRecord>> groups;
    // (user ID, group ID) links.
    std::vector<std::pair<std::string, std::string>> links;
    // Object ID -> (class, chain from the object outward).
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> chains;
    // (object ID, class ID) -> entries.
    std::map<std::pair<std::string, std::string>, std::vector<MemoryAccessEntry>> acl;
    std::vector<std::unique_ptr<TAccessClassInfo>> classes;
    // DeleteAccount raises this text for an account of this ID.
    std::string refuseDeleteID;
    std::string refuseDeleteText = "Удаление запрещено";
    // SaveAccount raises this text when it is not empty.
    std::string failSaveText;
    bool usersCanChangePassword = false;
    // Counts the saves that got past the failSaveText check, for new and existing accounts alike.
    int saves = 0;
    // Shared by both kinds: if the first new account is a user it becomes U100, and a group added
    // next becomes G101.
    int nextID = 100;

    // Two groups and three users, loaded: U1 in G1 and G2, U2 in G2, U3 in none.
    void LoadSampleAccounts() {
        // Replaces the three lists rather than adding to them; they are filled before the loads
        // because LoadAccount takes the fields and members from them.
        groups = {{"G1", {"Операторы", "Ввод данных"}}, {"G2", {"Гости", "Только просмотр"}}};
        users = {{"U1", {"ivanov", "Картограф", "Иванов И.И.", "Secret1"}},
                 {"U2", {"petrov", "", "", ""}},
                 {"U3", {"sidorov", "", "", ""}}};
        links = {{"U1", "G1"}, {"U1", "G2"}, {"U2", "G2"}};
        Roles().Load();
        Users().Load();
    }

    void AddClass(const TAccessClassDef& def) {
        classes.push_back(std::make_unique<TAccessClassInfo>(def, std::vector<TAccessClassInfo*>{},
                                                             std::vector<TAccessOperationDef>{}));
    }

    void ListAccountIDs(bool isRoles, TStringList& list) override {
        for (const auto& [id, record] : isRoles ? groups : users)
            list.Add(id);
    }

    void LoadAccount(TAccount& account) override {
        const MemoryAccountRecord& record = Record(account.IsRole(), account.ID());
        account.SetName(record.Name);
        account.SetDescription(record.Description);
        // Without this, loading the same account object again would list its members twice.
        account.Members().Clear();
        for (const auto& [user, group] : links) {
            // With the sample links, loading G2 adds U1 and U2, while loading U1 adds G1 and G2.
            if (account.IsRole() && group == account.ID()) account.Members().Add(user);
            if (!account.IsRole() && user == account.ID()) account.Members().Add(group);
        }
        if (auto* role = dynamic_cast<TRole*>(&account)) {
            role->SetUsersCanChangePassword(record.CanChangePassword);
        } else {
            auto& user = static_cast<TUser&>(account);
            user.SetFullName(record.FullName);
            user.SetPassword(record.Password);
            user.SetNeedPasswordChange(record.NeedPasswordChange);
            user.SetCanChangePassword(record.CanChangePassword);
        }
        // Set last, so a loaded account ends as unchanged whatever the setters above did to its
        // state.
        account.SetState(kAccountUnchanged);
    }

    void SaveAccount(TAccount& account) override {
        // Raised before anything is counted or stored, so a failed save leaves the links, records
        // and saves as they were.
        if (!failSaveText.empty()) throw Exception(failSaveText);
        ++saves;
        auto& records = account.IsRole() ? groups : users;
        // The ID and an empty record must exist before Record is called below, which raises for an
        // ID it cannot find.
        if (account.State() == kAccountNew) {
            account.SetID((account.IsRole() ? "G" : "U") + std::to_string(nextID++));
            records.emplace_back(account.ID(), MemoryAccountRecord{});
        }
        MemoryAccountRecord& record = Record(account.IsRole(), account.ID());
        record.Name = account.Name();
        record.Description = account.Description();
        if (auto* role = dynamic_cast<TRole*>(&account)) {
            record.CanChangePassword = role->UsersCanChangePassword();
        } else {
            auto& user = static_cast<TUser&>(account);
            record.FullName = user.FullName();
            record.Password = user.Password();
            record.NeedPasswordChange = user.NeedPasswordChange();
            record.CanChangePassword = user.CanChangePassword();
        }
        // The account's own links are dropped and rebuilt from Members, which can change their
        // order. Saving the sample's U1 with only G2 leaves (U2, G2), then appends (U1, G2), so G2
        // now lists U2 before U1.
        std::erase_if(links, [&](const auto& link) { return Side(account, link) == account.ID(); });
        for (int i = 0; i < account.Members().Count(); ++i) {
            const std::string& other = account.Members().Strings(i);
            links.emplace_back(account.IsRole() ? other : account.ID(), account.IsRole() ? account.ID() : other);
        }
    }

    void DeleteAccount(TAccount& account) override {
        // The refusal comes before either erase, so the account and its links stay whole.
        if (account.ID() == refuseDeleteID) throw Exception(refuseDeleteText);
        auto& records = account.IsRole() ? groups : users;
        std::erase_if(records, [&](const auto& r) { return r.first == account.ID(); });
        std::erase_if(links, [&](const auto& link) { return Side(account, link) == account.ID(); });
    }

    // Does not look at refuseDeleteID, so an account can pass this check and still make
    // DeleteAccount raise.
    bool CanDelete(const TAccount& account) override { return account.ID() != "ADMIN"; }

    // The info stays owned by classes; adding more classes does not invalidate the pointer, since
    // the vector holds unique_ptrs.
    TAccessClassInfo* GetClassInfo(std::string_view classID) override {
        for (const auto& info : classes)
            if (info->ClassID == classID) return info.get();
        throw Exception("Unknown class " + std::string(classID));
    }

    void GetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) override {
        // Uses find so that asking about an object without entries does not create a key in acl.
        const auto found = acl.find({std::string(objectID), std::string(classID)});
        if (found == acl.end()) return;
        for (const MemoryAccessEntry& e : found->second)
            list.Add(new TAccessRights(e.Kind, e.AccountID, e.Granted, e.Denied));
    }

    void SetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) override {
        auto& entries = acl[{std::string(objectID), std::string(classID)}];
        // The given list replaces the earlier entries whole; an empty list leaves the key with no
        // entries.
        entries.clear();
        for (int i = 0; i < list.Count(); ++i) {
            const TAccessRights* e = list.GetItem(i);
            entries.push_back({e->AccountKind, e->AccountID, e->Granted, e->Denied});
        }
    }

    void GetObjectChain(std::string_view objectID, std::string& classID, TStringList& list) override {
        const auto found = chains.find(std::string(objectID));
        if (found == chains.end()) throw Exception("Unknown object " + std::string(objectID));
        classID = found->second.first;
        // Appends to list without clearing it, so IDs already there stay in front.
        for (const std::string& id : found->second.second)
            list.Add(id);
    }

    void LoadClassImages(TImageList&) override {}

    bool UsersCanChangePassword() override { return usersCanChangePassword; }

    // Stored links of the user or group with that ID, in the order made.
    std::vector<std::string> StoredMembers(bool isRole, const std::string& id) const {
        // Reads the stored links, so changes to an account's Members show here only after
        // SaveAccount.
        std::vector<std::string> result;
        for (const auto& [user, group] : links) {
            if (isRole && group == id) result.push_back(user);
            if (!isRole && user == id) result.push_back(group);
        }
        return result;
    }

private:
    // The end of a link that belongs to the account's kind: for (U1, G1), a group compares G1 and
    // a user compares U1.
    static const std::string& Side(const TAccount& account, const std::pair<std::string, std::string>& link) {
        return account.IsRole() ? link.second : link.first;
    }

    // The reference points into a vector, so adding an account can invalidate it; SaveAccount
    // therefore appends first and looks up afterwards.
    MemoryAccountRecord& Record(bool isRole, const std::string& id) {
        for (auto& [recordID, record] : isRole ? groups : users)
            if (recordID == id) return record;
        throw Exception("Account not found: " + id);
    }
};

// The account's Members, in order.
inline std::vector<std::string> MemberLines(const TAccount& account) {
    // Lists what the account object holds now, saved or not, unlike StoredMembers.
    std::vector<std::string> lines;
    for (int i = 0; i < account.Members().Count(); ++i)
        lines.push_back(account.Members().Strings(i));
    return lines;
}

} // namespace korvo::test
