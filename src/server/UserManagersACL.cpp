// The access lists of the user manager: the cache of KORVO_ACL, reading and
// writing one object's lists with their change keys, and the effective
// rights of a user (his groups from the last to the first, then himself).
#include "server/UserManagers.h"

#include <algorithm>

#include "db/ZeDbsServer.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "server/CreateSysTables.h"
#include "server/DbConnections.h"
#include "server/IDManagers.h"
#include "server/NotifyManagers.h"

namespace korvo {
namespace {

const std::string kAclTable(tnAcl);
const TStringDynArray kAclColumns{"OBJECTID", "SUBCLASSID", "USERID", "USERKIND", "SETOPERATIONS", "CLEAROPERATIONS"};
// Counted in code points, not bytes: AclIdText steps through the text one character at a time
// before cutting it.
constexpr size_t kAclIdChars = 12;

// Element k of a row, counted from the row's own lower bound.
Variant AclRowValue(const Variant& row, int32_t k) {
    const Variant& array = row.Deref();
    if (!array.IsArray()) throw EVariantError("Variant or safe array index out of bounds");
    // k is an offset, not an index: in a row whose lower bound is 1, k = 2 reads element 3. Rows
    // from clients may therefore be based at 0 or 1.
    const int32_t index = array.LowBound(1) + k;
    return array.GetElement(std::span(&index, 1));
}

// An identifier value: "" for Null or empty, at most 12 characters.
std::string AclIdText(const Variant& value) {
    if (value.IsEmptyOrNull()) return {};
    const std::string text = value.AsString();
    size_t pos = 0;
    // pos moves by whole code points, so the cut cannot split a multi-byte character. Twelve
    // two-byte letters keep all 24 bytes, while 20 ASCII characters are cut to 12.
    for (size_t count = 0; count < kAclIdChars && pos < text.size(); ++count) NextCodePoint(text, pos);
    return text.substr(0, pos);
}

// A Null or empty mask reads as 0, which neither sets nor clears a right in CheckRights.
int32_t AclIntValue(const Variant& value) {
    return value.IsEmptyOrNull() ? 0 : value.AsInteger();
}

// An entry from values first .. first + 3 of a row.
TACLEntry AclEntryOfRow(const Variant& row, int32_t first) {
    // The order is user id, user kind, set mask, clear mask. Pass first = 0 for rows of one
    // subclass and 1 for whole-object rows, where value 0 is the subclass.
    return {AclIdText(AclRowValue(row, first)), AclIntValue(AclRowValue(row, first + 1)),
            AclIntValue(AclRowValue(row, first + 2)), AclIntValue(AclRowValue(row, first + 3))};
}

// The first entry wins when a user occurs twice, and ids are compared exactly, case included. The
// result points into the given array, so it must not outlive a change to that array.
const TACLEntry* FirstAclEntryOf(const TACLEntryArray& entries, std::string_view userId) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const TACLEntry& e) { return e.UserID == userId; });
    return it == entries.end() ? nullptr : &*it;
}

// Each key once, in order of first appearance.
class TAclChangeKeys {
public:
    void Add(std::string key) {
        // A linear search keeps the order of insertion, which is also the order in which
        // DoWriteACL sends its notifications.
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(std::move(key));
    }
    const std::vector<std::string>& Keys() const noexcept { return keys_; }

private:
    std::vector<std::string> keys_;
};

Variant AclRow(std::initializer_list<Variant> values) {
    return Variant::CreateVariantArray(std::span(values.begin(), values.size()));
}

} // namespace

std::string NormalizeID(std::string_view id) {
    // "" and any spelling of "noid" become the one stored form "NOID"; other ids keep their case.
    // Code that looks up or writes a list normalizes first so that both forms meet the same rows.
    if (id.empty() || SameText(id, "NOID")) return "NOID";
    return std::string(id);
}

std::string ACLChangeKey(std::string_view objectId, std::string_view subclassId, std::string_view userId) {
    // For example, object "DOC1", subclass "" and user "U1" give DOC1\NOID\U1. The whole-object
    // branch of DoWriteACL passes "" as the subclass on purpose.
    return NormalizeID(objectId) + "\\" + NormalizeID(subclassId) + "\\" + NormalizeID(userId);
}

// ---- the cache

void TACLCache::Load(IZeDb& db) {
    // Cleared first, since the loop appends to lists it finds and a second Load would otherwise
    // double every entry. If SelectAll yields no cursor, the cache stays empty.
    items_.clear();
    const ComPtr<IZeDbCursor> cursor = SelectAll(db, kAclTable);
    for (; cursor && !cursor->Eof(); cursor->Next()) {
        // Rows of one object and subclass gather in one list, in the order the cursor gives them.
        // The reference is used before the next FindOrAdd, which may add to items_.
        TACL& acl = FindOrAdd(cursor->GetAsString(Variant("OBJECTID"), ""), cursor->GetAsString(Variant("SUBCLASSID"), ""));
        acl.Entries.push_back({cursor->GetAsString(Variant("USERID"), ""), cursor->GetAsInteger(Variant("USERKIND"), 0),
                               cursor->GetAsInteger(Variant("SETOPERATIONS"), 0),
                               cursor->GetAsInteger(Variant("CLEAROPERATIONS"), 0)});
    }
    if (cursor) cursor->Close();
}

const TACL* TACLCache::Find(std::string_view objectId, std::string_view subclassId) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const TACL& acl) {
        return acl.ObjectID == objectId && acl.SubclassID == subclassId;
    });
    return it == items_.end() ? nullptr : &*it;
}

TACL& TACLCache::FindOrAdd(std::string_view objectId, std::string_view subclassId) {
    for (TACL& acl : items_)
        if (acl.ObjectID == objectId && acl.SubclassID == subclassId) return acl;
    // The new list has no entries yet. A caller that leaves it so should follow with RemoveEmpty,
    // as DoWriteACL does.
    items_.push_back({std::string(objectId), std::string(subclassId), {}});
    return items_.back();
}

void TACLCache::RemoveEmpty() {
    std::erase_if(items_, [](const TACL& acl) { return acl.Entries.empty(); });
}

// ---- reading

Variant TUserManager::ReadACL(std::string_view objectId, std::string_view subclassId) {
    CheckOpened();
    const std::string object = NormalizeID(objectId);
    std::vector<Variant> rows;
    if (!subclassId.empty()) {
        if (const TACL* acl = acls_.Find(object, NormalizeID(subclassId)))
            for (const TACLEntry& e : acl->Entries)
                rows.push_back(AclRow({Variant(e.UserID), Variant(e.UserKind), Variant(e.SetOperations),
                                       Variant(e.ClearOperations)}));
    } else {
        for (const TACL& acl : acls_.Items())
            if (acl.ObjectID == object)
                for (const TACLEntry& e : acl.Entries)
                    rows.push_back(AclRow({Variant(acl.SubclassID), Variant(e.UserID), Variant(e.UserKind),
                                           Variant(e.SetOperations), Variant(e.ClearOperations)}));
    }
    // No entries gives an empty Variant, not an array of length zero; GetUserACLs, by contrast,
    // wraps its rows in an array even when there are none.
    if (rows.empty()) return Variant();
    return Variant::CreateVariantArray(rows);
}

// Scans every cached list, because the cache is arranged by object and not by user. The rows hold
// object, subclass, set and clear; the user kind is left out.
Variant TUserManager::GetUserACLs(std::string_view id) {
    std::vector<Variant> rows;
    for (const TACL& acl : acls_.Items())
        for (const TACLEntry& e : acl.Entries)
            if (e.UserID == id)
                rows.push_back(AclRow({Variant(acl.ObjectID), Variant(acl.SubclassID), Variant(e.SetOperations),
                                       Variant(e.ClearOperations)}));
    return Variant::CreateVariantArray(rows);
}

bool TUserManager::CheckRights(std::string_view userId, std::string_view objectId, std::string_view subclassId,
                               int32_t operations) const {
    int32_t rights = 0;
    const TACL* acl = acls_.Find(objectId, subclassId);
    const auto apply = [&](std::string_view account) {
        if (!acl) return;
        // Clear is applied before set, so a bit in both masks ends up set. With rights 0x6, an
        // entry clearing 0x2 and setting 0x1 gives (0x6 & ~0x2) | 0x1 = 0x5. An account without an
        // entry leaves the rights as they are.
        if (const TACLEntry* entry = FirstAclEntryOf(acl->Entries, account))
            rights = (rights & ~entry->ClearOperations) | entry->SetOperations;
    };
    const std::vector<std::string> groups = members_.Lookup(TMemberSide::User, StrToBinId(userId));
    // Later steps override earlier ones, so the first group in the list outweighs the others and
    // the user's own entry, applied last, outweighs every group.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) apply(*it);
    apply(userId);
    // Every requested bit must be present: rights 0x5 satisfy 0x4 but not 0x6. A request for 0
    // succeeds even without a list.
    return (rights & operations) == operations;
}

// ---- writing

void TUserManager::WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) {
    CheckWritable();
    // This is where the caller is checked; DoWriteACL looks only at writability, and
    // DeleteObjectACL calls it directly. Any new entry point for clients needs its own check.
    if (!CallerIsTrusted() && !IsOwnMustChangeEdit(objectId, subclassId, rows)) throw Exception(AdminOnlyText);
    DoWriteACL(objectId, subclassId, rows);
}

// Compares the whole proposed list with the cached one and accepts it only if the caller's own
// entry loses bit 0x4 from its set mask, changes that bit in its clear mask, or nothing changes.
bool TUserManager::IsOwnMustChangeEdit(std::string_view objectId, std::string_view subclassId,
                                       const Variant& rows) const {
    const std::string me = CallerUserID();
    // An empty subclass is refused because DoWriteACL would take it as the whole object and
    // replace the lists of all subclasses.
    if (me.empty() || NormalizeID(objectId) != me || subclassId.empty() || NormalizeID(subclassId) != "USER")
        return false;
    const TACL* acl = acls_.Find(me, "USER");
    const TACLEntryArray old = acl ? acl->Entries : TACLEntryArray{};
    TACLEntryArray fresh;
    for (const Variant& row : UserManagerListItems(rows)) fresh.push_back(AclEntryOfRow(row, 0));
    // Every other entry stays as it is; his own entry (at most one) changes bit 0x4 only.
    const auto othersOf = [&](const TACLEntryArray& entries) {
        TACLEntryArray others;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(others),
                     [&](const TACLEntry& e) { return e.UserID != me; });
        return others;
    };
    // The arrays are compared element by element, so merely reordering other users' entries is
    // refused as well.
    if (othersOf(old) != othersOf(fresh)) return false;
    // Only the first own entry is compared below, so a second one would pass unexamined.
    if (old.size() - othersOf(old).size() > 1 || fresh.size() - othersOf(fresh).size() > 1) return false;
    const TACLEntry* before = FirstAclEntryOf(old, me);
    const TACLEntry* after = FirstAclEntryOf(fresh, me);
    // A missing entry counts as one with zero masks and the other side's kind. Deleting an own
    // entry with set mask 0x4 is therefore accepted, while deleting one with 0x5 is not, since bit
    // 0x1 would differ.
    const TACLEntry none{me, before ? before->UserKind : after ? after->UserKind : 0, 0, 0};
    const TACLEntry& a = before ? *before : none;
    const TACLEntry& b = after ? *after : none;
    constexpr int32_t kMustChange = 0x4;
    const bool setsMustChange = (b.SetOperations & kMustChange) && !(a.SetOperations & kMustChange);
    return a.UserKind == b.UserKind && !setsMustChange &&
           (a.SetOperations & ~kMustChange) == (b.SetOperations & ~kMustChange) &&
           (a.ClearOperations & ~kMustChange) == (b.ClearOperations & ~kMustChange);
}

// Rows are parsed before the transaction, the cache changes only after it, and notifications come
// last. An exception from parsing or from the database thus leaves the cache untouched and
// announces nothing.
void TUserManager::DoWriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) {
    CheckWritable();
    const std::string object = NormalizeID(objectId);
    TAclChangeKeys keys;
    if (!subclassId.empty()) {
        const std::string subclass = NormalizeID(subclassId);
        const TACL* found = acls_.Find(object, subclass);
        const TACLEntryArray old = found ? found->Entries : TACLEntryArray{};
        TACLEntryArray fresh;
        for (const Variant& row : UserManagerListItems(rows)) fresh.push_back(AclEntryOfRow(row, 0));
        InTransaction([&] {
            DeleteRow(*db_, kAclTable, {"OBJECTID", "SUBCLASSID"}, {Variant(object), Variant(subclass)});
            // Writing no rows is how a list is removed: the delete above is then the whole change.
            if (fresh.empty()) return;
            TVariantTable table;
            for (const TACLEntry& e : fresh)
                table.push_back({Variant(object), Variant(subclass), Variant(e.UserID), Variant(e.UserKind),
                                 Variant(e.SetOperations), Variant(e.ClearOperations)});
            db_->InsertRows(kAclTable, kAclColumns, table);
        });
        // Users who had an entry and no longer have one.
        for (const TACLEntry& e : old)
            if (!FirstAclEntryOf(fresh, e.UserID)) keys.Add(ACLChangeKey(object, subclass, e.UserID));
        for (const TACLEntry& e : fresh) {
            const TACLEntry* before = FirstAclEntryOf(old, e.UserID);
            // With duplicate users the first entry is compared, the one CheckRights would use.
            // Only the two masks count here; a different user kind alone adds no key.
            const TACLEntry* first = FirstAclEntryOf(fresh, e.UserID);
            if (!before || before->SetOperations != first->SetOperations ||
                before->ClearOperations != first->ClearOperations)
                keys.Add(ACLChangeKey(object, subclass, e.UserID));
        }
        acls_.FindOrAdd(object, subclass).Entries = fresh;
        // After a write without rows, the list just assigned is empty and is dropped here.
        acls_.RemoveEmpty();
    } else {
        // Everyone with an old or a new entry is announced, changed or not. A user listed under
        // two subclasses gets one key, because the subclass part is "NOID" for both.
        for (const TACL& acl : acls_.Items())
            if (acl.ObjectID == object)
                for (const TACLEntry& e : acl.Entries) keys.Add(ACLChangeKey(object, "", e.UserID));
        // The rows as written; the cache keeps the same normalized user ids.
        std::vector<std::pair<std::string, TACLEntry>> fresh;
        for (const Variant& row : UserManagerListItems(rows)) {
            TACLEntry entry = AclEntryOfRow(row, 1);
            entry.UserID = NormalizeID(entry.UserID);
            fresh.emplace_back(NormalizeID(AclIdText(AclRowValue(row, 0))), entry);
            keys.Add(ACLChangeKey(object, "", entry.UserID));
        }
        InTransaction([&] {
            DeleteRow(*db_, kAclTable, {"OBJECTID"}, {Variant(object)});
            for (const auto& [subclass, e] : fresh)
                InsertRow(*db_, kAclTable, kAclColumns,
                          {Variant(object), Variant(subclass), Variant(e.UserID), Variant(e.UserKind),
                           Variant(e.SetOperations), Variant(e.ClearOperations)});
        });
        // The old lists must go before the refill, since the loop below appends to whatever list
        // it finds.
        std::erase_if(acls_.Items(), [&](const TACL& acl) { return acl.ObjectID == object; });
        for (const auto& [subclass, e] : fresh) acls_.FindOrAdd(object, subclass).Entries.push_back(e);
    }
    // Sent once the table and the cache both hold the new lists, so a reader reacting to the key
    // finds the new state.
    for (const std::string& key : keys.Keys()) NotifyUsers(6, key);
}

void TUserManager::DeleteUserACLs(std::string_view id) {
    CheckWritable();
    DeleteRow(*db_, kAclTable, {"USERID"}, {Variant(id)});
    // Reloading also drops lists that held only this user, because Load creates a list only for
    // rows it reads.
    acls_.Load(*db_);
}

void TUserManager::DeleteObjectACL(std::string_view objectId) {
    CheckWritable();
    // The empty subclass selects the whole-object branch, so all subclasses are deleted and each
    // user who had an entry is announced.
    DoWriteACL(objectId, "", Variant());
}

} // namespace korvo
