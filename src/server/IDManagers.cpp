// Identifier manager: KORVO_DBINFO and KORVO_IDMAPER through the server SQL helpers.
#include "server/IDManagers.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "base/SimpleParams.h"
#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/CreateSysTables.h"

namespace korvo {

namespace {

// Fixed widths make the result 12 characters, the length LocalIDToGlobalID expects: group 2,
// number 4096 gives "0002" + "00001000". The mask keeps the group part at four digits.
std::string ComposeID(int32_t group, int32_t number) {
    return IntToHex(static_cast<uint32_t>(group) & 0xFFFF, 4) + IntToHex(static_cast<uint32_t>(number), 8);
}

std::string NewGroupName() {
    return GUIDToString(CreateGUID());
}

// An identifier part: hexadecimal digits over its whole width (no blanks or
// signs); anything else raises the conversion error of integer texts.
int32_t HexPart(std::string_view part) {
    // Unsigned, because eight digits can fill all 32 bits: "FFFFFFFF" would overflow a signed
    // value, while here it becomes -1 in the final cast.
    uint32_t value = 0;
    for (const char c : part) {
        const int digit = HexCharValue(c);
        if (digit < 0) throw EConvertError("'$" + std::string(part) + "' is not a valid integer value");
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

} // namespace

void TIDManager::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    db_ = std::move(db);
    readOnly_ = params.GetAsString(Variant("READONLY"), "") == "1";
    // Load works through db_ directly, so it can run before opened_ is set. When it throws on a
    // fresh manager, the manager stays closed.
    Load();
    transactionCounter_ = 0;
    sessionCounter_ = 0;
    opened_ = true;
}

// Clearing reserving_ keeps a reopened manager from handing out numbers of the old block. The
// current group and number may stay, since Open reads them again.
void TIDManager::Close() {
    db_ = nullptr;
    groups_.clear();
    opened_ = false;
    reserving_ = false;
}

void TIDManager::Load() {
    {
        // The inner block releases this cursor before the next table is selected.
        const ComPtr<IZeDbCursor> info = SelectAll(*db_, std::string(tnDbInfo));
        currentGroup_ = info->GetAsInteger("IDGROUP", 0);
        currentNumber_ = info->GetAsInteger("IDNUMBER", 0);
    }
    groups_.clear();
    for (const ComPtr<IZeDbCursor> rows = SelectAll(*db_, std::string(tnIdMaper)); !rows->Eof(); rows->Next())
        groups_.push_back({rows->GetAsInteger("LOCALID", 0), rows->GetAsString("GLOBALID", "")});
}

void TIDManager::CheckOpened() const {
    if (!opened_) throw Exception(DbClosedText);
}

void TIDManager::CheckWritable() const {
    if (readOnly_) throw Exception(DbReadOnlyText);
}

// The row is written before the members change: when the update throws, memory still holds the
// last number known to be stored.
void TIDManager::StoreCurrent(int32_t group, int32_t number) {
    UpdateRow(*db_, std::string(tnDbInfo), {"IDNUMBER", "IDGROUP"}, 0, {Variant(number), Variant(group)});
    currentNumber_ = number;
    currentGroup_ = group;
}

// With 1500 as the last number and a count of 100, 1600 is stored, memory goes back to 1500, and
// GenerateID hands out 1501 to 1600 without a write.
void TIDManager::BeginReserve(int32_t count) {
    if (!opened_ || readOnly_ || reserving_ || count <= 0) return;
    int32_t group = currentGroup_;
    int32_t handedOut = currentNumber_;
    // Compared by subtraction because handedOut + count could overflow. At 2147483600 only 47
    // numbers are left, so a block of 100 needs a new group.
    if (std::numeric_limits<int32_t>::max() - handedOut < count) {
        // The rest of the group is left unused: the block is a new group's first numbers.
        group = AddIDGroup(NewGroupName());
        handedOut = FirstIDNumber - 1;
    }
    StoreCurrent(group, handedOut + count);
    // StoreCurrent has just moved the number in memory to the end of the block; it must return to
    // the block's start or the whole reserve would look spent.
    currentNumber_ = handedOut;
    reservedTo_ = handedOut + count;
    reserveSize_ = count;
    reserving_ = true;
}

// Unused numbers are not lost: after 1530 of a block ending at 1600, the next GenerateID stores
// and returns 1531.
void TIDManager::EndReserve() noexcept {
    reserving_ = false;
}

std::string TIDManager::GenerateID() {
    CheckOpened();
    CheckWritable();
    if (reserving_) {
        if (currentNumber_ < reservedTo_) return ComposeID(currentGroup_, ++currentNumber_);
        // The callback is expected to raise; if it returns, the general exception below still
        // stops the call.
        if (reserveSpent_) reserveSpent_();
        throw Exception(Format(IDReserveSpentText, {reserveSize_}));
    }
    int32_t group = currentGroup_;
    int32_t number = 0;
    if (currentNumber_ == std::numeric_limits<int32_t>::max()) {
        group = AddIDGroup(NewGroupName());
        number = FirstIDNumber;
    } else {
        number = currentNumber_ + 1;
    }
    // Stored before it is returned, so a failed update hands out no identifier.
    StoreCurrent(group, number);
    return ComposeID(group, number);
}

std::string TIDManager::GenerateIDFor(const std::function<void(const std::string&)>& write) {
    CheckOpened();
    CheckWritable();
    // A transaction already running is used as it is. At the last number GenerateID adds a group,
    // and a rollback would remove its row but not its entry in groups_.
    if (currentNumber_ == std::numeric_limits<int32_t>::max() || db_->GetInTransaction()) {
        const std::string id = GenerateID();
        write(id);
        return id;
    }
    // Remembered to tell in the handler whether GenerateID got as far as taking a number. If 1501
    // was taken and write failed, the rollback brings back 1500 in the table and 1501 is stored
    // again.
    const int32_t number = currentNumber_;
    db_->BeginTransaction();
    try {
        std::string id = GenerateID();
        write(id);
        db_->Commit();
        return id;
    } catch (...) {
        try {
            db_->Rollback();
            // The identifier was handed out: its number stays used.
            if (currentNumber_ != number) StoreCurrent(currentGroup_, currentNumber_);
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

// Number 1000 is stored as already used, hence the first identifier is 1001. Moving reservedTo_ to
// the current number makes a running reserve count as spent.
int32_t TIDManager::NewGenerator() {
    CheckOpened();
    CheckWritable();
    const int32_t group = AddIDGroup(NewGroupName());
    StoreCurrent(group, FirstIDNumber);
    // A reserve was of the old group.
    reservedTo_ = currentNumber_;
    return group;
}

// The pointer leads into groups_ and is valid only until that list changes.
const TIDGroup* TIDManager::FindGroup(int32_t local) const {
    const auto found = std::find_if(groups_.begin(), groups_.end(),
                                    [local](const TIDGroup& g) { return g.LocalID == local; });
    return found == groups_.end() ? nullptr : &*found;
}

void TIDManager::InsertGroup(int32_t local, const std::string& globalId) {
    InsertRow(*db_, std::string(tnIdMaper), {"IDCLASS", "LOCALID", "GLOBALID"},
              {Variant(0), Variant(local), Variant(globalId)});
    groups_.push_back({local, globalId});
}

int32_t TIDManager::AddIDGroup(const std::string& globalId) {
    CheckWritable();
    CheckOpened(); // a closed manager has no connection to write to
    // Indexes run from 0 to 65536. The last one is never marked, so the search below finds an
    // entry even when all groups are taken, and 65536 then means exhausted. Groups 1, 2 and 4 give
    // 3.
    std::vector<bool> used(MaxIDGroupNumber + 2, false);
    for (const TIDGroup& group : groups_)
        if (group.LocalID > 0 && group.LocalID <= MaxIDGroupNumber) used[group.LocalID] = true;
    const int32_t local = static_cast<int32_t>(std::find(used.begin() + 1, used.end(), false) - used.begin());
    if (local > MaxIDGroupNumber) throw Exception(IDGroupsExhaustedText);
    InsertGroup(local, globalId);
    return local;
}

void TIDManager::EnsureIDGroups(const Variant& localIds) {
    CheckWritable();
    if (!localIds.IsArray()) return;
    CheckOpened();
    const int32_t low = localIds.LowBound(1);
    const int32_t high = localIds.HighBound(1);
    // The 64-bit index lets the loop end when the upper bound is the largest 32-bit value. A
    // number repeated in the array finds the group its first occurrence added.
    for (int64_t i = low; i <= high; ++i) {
        const int32_t local = localIds.GetElementAt(i - low).AsInteger();
        if (!FindGroup(local)) InsertGroup(local, NewGroupName());
    }
}

std::string TIDManager::GlobalIDToLocalID(const std::string& globalId, int32_t number) const {
    CheckOpened();
    const auto found = std::find_if(groups_.begin(), groups_.end(),
                                    [&globalId](const TIDGroup& g) { return g.GlobalID == globalId; });
    if (found == groups_.end()) return {};
    return ComposeID(found->LocalID, number);
}

TGlobalID TIDManager::LocalIDToGlobalID(const std::string& id) const {
    CheckOpened();
    if (id.size() != 12) return {};
    const std::string_view text(id);
    const int32_t local = HexPart(text.substr(0, 4));
    const int32_t number = HexPart(text.substr(4));
    const TIDGroup* group = FindGroup(local);
    if (!group) return {};
    return {group->GlobalID, number};
}

Variant TIDManager::GetIDGroups() const {
    std::vector<Variant> rows;
    rows.reserve(groups_.size());
    for (const TIDGroup& group : groups_) {
        const Variant row[] = {Variant(group.LocalID), Variant(group.GlobalID)};
        rows.push_back(Variant::CreateVariantArray(row));
    }
    return Variant::CreateVariantArray(rows);
}

} // namespace korvo
