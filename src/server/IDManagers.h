// The identifier manager of one open database: hands out new object
// identifiers (4 hexadecimal digits of a local group number, 8 of a number),
// keeps the database's identifier groups (local number -> global group name)
// in KORVO_IDMAPER, converts between the local and global forms and numbers
// transactions and sessions.
//
// KORVO_DBINFO holds the current group and the last number handed out; every
// identifier costs one update of it. Main thread only: identifiers are unique
// because requests run one at a time.
//
// Inside a data transaction an update of KORVO_DBINFO would belong to the
// transaction and go with it when the server dies before its end, and the
// numbers handed out meanwhile would be handed out again. So a data
// transaction opens a reserve first (BeginReserve): a block of numbers whose
// end is stored, committed, before the transaction begins; until EndReserve
// identifiers come from the block without a write. The stored number is thus
// never below a number handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/ZeDbs.h"
#include "platform/ComBase.h"
#include "platform/Variant.h"

namespace korvo {

struct ISimpleParams;

inline constexpr const char* DbClosedText = "Ошибка доступа к данным: база данных закрыта";
inline constexpr const char* DbReadOnlyText =
    "Ошибка записи данных: База данных открыта в режиме \"только для чтения\"";
inline constexpr const char* IDGroupsExhaustedText = "Ошибка: исчерпаны номера групп идентификаторов";
// Format: the block's size.
inline constexpr const char* IDReserveSpentText =
    "Ошибка получения идентификатора: транзакция израсходовала все %d идентификаторов, отложенных для неё. "
    "Завершите транзакцию и повторите операцию.";

// The first number of a fresh group; local group numbers fit 4 hexadecimal digits.
constexpr int32_t FirstIDNumber = 1000;
constexpr int32_t MaxIDGroupNumber = 0xFFFF;

struct TIDGroup {
    int32_t LocalID = 0;
    // A GUID text in braces when the server made it.
    std::string GlobalID;
};
using TIDGroupList = std::vector<TIDGroup>;

// A group name and number of a global identifier.
struct TGlobalID {
    std::string GlobalID;
    int32_t Number = 0;
};

class TIDManager {
public:
    // Takes the connection, reads "READONLY" ("1": read-only), loads the
    // current group, number and groups, restarts both counters.
    void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    // Drops the connection and the groups.
    void Close();
    bool Opened() const noexcept { return opened_; }
    bool ReadOnly() const noexcept { return readOnly_; }

    // The next identifier: the next number of the current group, or number
    // 1000 of a new group after 2147483647.
    std::string GenerateID();
    // GenerateID and write(identifier) in one transaction, one commit for
    // both (outside a transaction, while the current group has numbers
    // left). When write fails, the counter is still stored, as GenerateID
    // alone stores it, and the failure goes on.
    std::string GenerateIDFor(const std::function<void(const std::string&)>& write);
    // Starts a new group whose next identifier carries number 1001; answers its local number.
    int32_t NewGenerator();

    // Outside a transaction: stores the end of a block of count numbers
    // (in a new group when the current one has fewer left) and hands out
    // from it until EndReserve. Nothing on a closed or read-only database.
    void BeginReserve(int32_t count);
    void EndReserve() noexcept;
    bool Reserving() const noexcept { return reserving_; }
    // Called when the block is spent before EndReserve (an identifier cannot
    // be stored durably then); it raises. Without one, IDReserveSpentText is raised.
    void SetReserveSpent(std::function<void()> spent) { reserveSpent_ = std::move(spent); }
    // A new group with the smallest free local number (1, 2, ...) and that
    // global name (not looked for: a second group may carry it); answers the
    // local number. No free number up to 65535 raises IDGroupsExhaustedText.
    int32_t AddIDGroup(const std::string& globalId);
    // Each element of the first dimension of an array, read as a local number
    // that no group has, gets a group with a new GUID name; anything else is ignored.
    void EnsureIDGroups(const Variant& localIds);

    // The identifier of number in the first group named globalId; "" when none.
    std::string GlobalIDToLocalID(const std::string& globalId, int32_t number) const;
    // The group name and number of a 12-character identifier; ("", 0) for
    // another length or an unknown group. Non-hexadecimal characters raise EConvertError.
    TGlobalID LocalIDToGlobalID(const std::string& id) const;
    // [LocalID, GlobalID] per group in list order, bounds from 0.
    Variant GetIDGroups() const;
    const TIDGroupList& Groups() const noexcept { return groups_; }

    int32_t NextTransactionNumber() { return ++transactionCounter_; }
    int32_t NextSessionValue() { return ++sessionCounter_; }

private:
    void CheckOpened() const;
    void CheckWritable() const;
    void Load();
    void StoreCurrent(int32_t group, int32_t number);
    // The first group with that local number; nullptr when none.
    const TIDGroup* FindGroup(int32_t local) const;
    // A row of KORVO_IDMAPER and the group in the list.
    void InsertGroup(int32_t local, const std::string& globalId);

    ComPtr<IZeDb> db_;
    bool opened_ = false;
    bool readOnly_ = false;
    TIDGroupList groups_;
    int32_t currentGroup_ = 0;
    int32_t currentNumber_ = 0;
    // The reserve: its size, and the stored end of the block of the current group.
    bool reserving_ = false;
    int32_t reserveSize_ = 0;
    int32_t reservedTo_ = 0;
    std::function<void()> reserveSpent_;
    int32_t transactionCounter_ = 0;
    int32_t sessionCounter_ = 0;
};

} // namespace korvo
