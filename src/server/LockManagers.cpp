// Lock manager.
#include "server/LockManagers.h"

#include <utility>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

int32_t TLockManager::CallingConnection() const {
    return server_ ? server_->CurrentConnectionID() : 0;
}

std::optional<std::string> TLockManager::OwnerName(const TLockInfo& info) const {
    if (!connections_) return std::nullopt;
    const TDbConnection* record = connections_->Find(info.Owner);
    if (!record) return std::nullopt;
    return record->UserName;
}

std::string TLockManager::Refusal(const TLockInfo& info, const char* withName,
                                  const char* withoutName) const {
    const std::optional<std::string> name = OwnerName(info);
    return name ? Format(withName, {*name}) : std::string(withoutName);
}

void TLockManager::Lock(int32_t connection, std::string_view resource) {
    std::string key(resource);
    // One search finds the lock or the place of a new one.
    auto found = locks_.lower_bound(key);
    if (found == locks_.end() || locks_.key_comp()(key, found->first))
        found = locks_.emplace_hint(found, std::move(key), TLockInfo{connection, 0});
    else if (found->second.Owner != connection)
        throw Exception(Refusal(found->second, LockedByUserText, LockedByOtherText));
    ++found->second.Count;
}

void TLockManager::Unlock(int32_t connection, std::string_view resource) {
    const auto found = locks_.find(std::string(resource));
    if (found == locks_.end()) throw Exception(UnlockFreeText);
    if (found->second.Owner != connection)
        throw Exception(Refusal(found->second, UnlockOfUserText, UnlockOfOtherText));
    if (--found->second.Count <= 0) locks_.erase(found);
}

TLockQuery TLockManager::Query(int32_t connection, std::string_view resource) const {
    const auto found = locks_.find(std::string(resource));
    if (found == locks_.end()) return {};
    const TLockInfo& info = found->second;
    return {info.Owner == connection ? TLockState::Mine : TLockState::Other, info.Count, info.Owner};
}

void TLockManager::ReleaseConnection(int32_t connection) {
    std::erase_if(locks_, [connection](const auto& entry) { return entry.second.Owner == connection; });
}

} // namespace korvo
