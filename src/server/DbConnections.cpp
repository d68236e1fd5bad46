// Connection records and their subscriptions.
#include "server/DbConnections.h"

#include <algorithm>
#include <utility>

#include "server/SimpleNetServer.h"

namespace korvo {

namespace {

// Notifications of a database go to object 1, method 0 (the server's own
// change notice uses object 0).
constexpr int32_t kNotifyObject = 1;
constexpr int32_t kNotifyMethod = 0;

} // namespace

// The identifier comes before the name in the parameters, but the members are declared the other
// way round; both are strings, so swapped arguments would compile unnoticed.
TDbConnection::TDbConnection(int32_t connection, std::string userId, std::string userName, std::string host,
                             std::string address)
    : Connection(connection), UserName(std::move(userName)), UserID(std::move(userId)), Host(std::move(host)),
      Address(std::move(address)), ConnectTime(Now()) {}

void TDbConnection::Subscribe(int32_t subject) {
    auto found = std::find_if(Subscriptions.begin(), Subscriptions.end(),
                              [subject](const TSubscribeInfo& info) { return info.Subject == subject; });
    // A new entry starts at 0 and gets its first count from the shared increment below. Two calls
    // for subject 7 leave one entry with count 2.
    if (found == Subscriptions.end()) found = Subscriptions.emplace(Subscriptions.end(), subject, 0);
    ++found->Count;
}

void TDbConnection::Unsubscribe(int32_t subject) {
    const auto found =
        std::find_if(Subscriptions.begin(), Subscriptions.end(),
                     [subject](const TSubscribeInfo& info) { return info.Subject == subject; });
    if (found == Subscriptions.end()) return;
    // Removing the entry at 0 matters because IsSubscribed looks at its presence, not at its
    // count.
    if (--found->Count <= 0) Subscriptions.erase(found);
}

void TDbConnection::UnsubscribeAll(int32_t subject) {
    std::erase_if(Subscriptions, [subject](const TSubscribeInfo& info) { return info.Subject == subject; });
}

bool TDbConnection::IsSubscribed(int32_t subject) const {
    return std::any_of(Subscriptions.begin(), Subscriptions.end(),
                       [subject](const TSubscribeInfo& info) { return info.Subject == subject; });
}

bool TDbConnection::NotifyIfSubscribed(TServerSide& transport, int32_t subject,
                                       std::span<const uint8_t> body) const {
    // A subject subscribed to three times still gets one notification per call.
    if (!IsSubscribed(subject)) return false;
    transport.SendNotification(Connection, kNotifyObject, kNotifyMethod, body);
    return true;
}

TDbConnection& TDbConnectionList::Add(std::unique_ptr<TDbConnection> connection) {
    // The records are held by pointer, so the returned reference stays valid when the vector
    // grows, until the record is removed. Numbers are not checked for duplicates.
    items_.push_back(std::move(connection));
    return *items_.back();
}

TDbConnection* TDbConnectionList::Find(int32_t connection) const {
    // Items are dereferenced without a test, so a null record must not be added.
    const auto found = std::find_if(items_.begin(), items_.end(), [connection](const auto& item) {
        return item->Connection == connection;
    });
    return found == items_.end() ? nullptr : found->get();
}

void TDbConnectionList::Remove(const TDbConnection* connection) {
    // Matches by address, not by connection number, so another record with the same number stays.
    // Pointers and references to the removed record are invalid afterwards.
    std::erase_if(items_, [connection](const auto& item) { return item.get() == connection; });
}

} // namespace korvo
