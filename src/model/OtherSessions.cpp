// The users behind the other sessions of a database; see OtherSessions.h.
#include "model/OtherSessions.h"

#include <utility>

#include "base/LogFiles.h"
#include "model/StoredObjects.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

void TOtherSessions::Open() {
    // Opening again first leaves a lock held from before and drops the remembered changes, since
    // they are kept by connection number.
    Close();
    const std::string name = SessionLockName(client_.ConnectionID);
    try {
        // heldLock_ is set only when the lock was granted, so Close does not try to unlock a name
        // that another connection holds.
        if (client_.TryLock(name))
            heldLock_ = name;
        else
            LogErrorFmt("Блокировка \"%s\" занята другим соединением", {name});
    } catch (const std::exception& error) {
        LogException(error, "TOtherSessions.Open");
    }
}

void TOtherSessions::Close() noexcept {
    changes_.clear();
    index_.clear();
    if (heldLock_.empty()) return;
    // The name is taken out before the server is called, so heldLock_ is empty even when Unlock
    // throws, and a second Close returns early.
    const std::string name = std::exchange(heldLock_, {});
    try {
        if (!client_.Disconnected) client_.Unlock(name);
    } catch (const std::exception& error) {
        LogException(error, "TOtherSessions.Close");
    }
}

std::string OtherHolderOf(TDbHelper& client, const std::string& resource) {
    int32_t state = 0, count = 0;
    std::string holder;
    try {
        client.GetLockInfo(resource, state, holder, count);
    } catch (const std::exception& error) {
        LogException(error, "OtherHolderOf");
        return {};
    }
    return state == StoredObjectLockedByOther ? holder : std::string();
}

std::string TOtherSessions::UserOf(int32_t connection) {
    return connection == 0 ? std::string() : OtherHolderOf(client_, SessionLockName(connection));
}

std::string TOtherSessions::UserOfSender() {
    const int32_t sender = client_.NotificationSender();
    return sender == client_.ConnectionID ? std::string() : UserOf(sender);
}

void TOtherSessions::NoteChange(const std::string& objectID) {
    const int32_t sender = client_.NotificationSender();
    if (objectID.empty() || sender == 0 || sender == client_.ConnectionID) return;
    if (const auto known = index_.find(objectID); known != index_.end()) {
        // The list node is erased through the stored iterator before its index entry goes. The
        // object is then added again at the front, so it has one node however often it changes.
        changes_.erase(known->second);
        index_.erase(known);
    }
    changes_.emplace_front(objectID, sender);
    // Iterators of std::list stay valid while other nodes are added or erased, which is what lets
    // the index keep them.
    index_[objectID] = changes_.begin();
    if (changes_.size() <= kOtherChangesKept) return;
    // A call adds at most one entry, so dropping one restores the limit: the 4097th object pushes
    // out the one changed longest ago. The index entry goes first because its key is read from the
    // node.
    index_.erase(changes_.back().first);
    changes_.pop_back();
}

std::string TOtherSessions::LastChangerOf(const std::string& objectID) {
    const auto known = index_.find(objectID);
    // Only the connection number is remembered; the name is asked of the server at each call, so a
    // session that has since given up its lock yields an empty string.
    return known == index_.end() ? std::string() : UserOf(known->second->second);
}

} // namespace korvo
