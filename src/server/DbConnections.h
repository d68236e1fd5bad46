// The records of the client connections attached to one database: who the
// user is, where the client sits, whether it has a transaction open and which
// notification subjects it subscribed to how often. The lock manager reads
// user names from them and the notify manager delivers through them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace korvo {

class TServerSide;

// One subject of a connection and how often the connection subscribed to it.
class TSubscribeInfo {
public:
    TSubscribeInfo(int32_t subject, int32_t count) : Subject(subject), Count(count) {}

    int32_t Subject = 0;
    int32_t Count = 0;
};

class TDbConnection {
public:
    // ConnectTime is now; no subscriptions.
    TDbConnection(int32_t connection, std::string userId, std::string userName, std::string host,
                  std::string address);

    // The transport's number of the client connection.
    int32_t Connection = 0;
    // At most one entry per subject, each with a count of at least 1.
    std::vector<TSubscribeInfo> Subscriptions;
    std::string UserName;
    std::string UserID;
    // The project of the client's preferences (SetProfileProjectID); "" until set.
    std::string ProjectID;
    bool TransactionOpen = false;
    std::string Host;
    std::string Address;
    TDateTime ConnectTime = 0;

    // One more subscription to subject.
    void Subscribe(int32_t subject);
    // One fewer; the entry goes at 0. A subject without an entry changes nothing.
    void Unsubscribe(int32_t subject);
    // The entry of subject goes, whatever its count.
    void UnsubscribeAll(int32_t subject);
    bool IsSubscribed(int32_t subject) const;
    // When subscribed to subject (any count): sends body to the connection as
    // a notification to object 1, method 0, and answers true.
    bool NotifyIfSubscribed(TServerSide& transport, int32_t subject, std::span<const uint8_t> body) const;
};

// The records of one database in attachment order; the list owns them.
class TDbConnectionList {
public:
    TDbConnection& Add(std::unique_ptr<TDbConnection> connection);
    TDbConnection& Get(size_t index) const { return *items_.at(index); }
    size_t Count() const noexcept { return items_.size(); }
    // The first record of that connection number; nullptr when none.
    TDbConnection* Find(int32_t connection) const;
    // Takes the record out of the list and frees it; a record not listed changes nothing.
    void Remove(const TDbConnection* connection);

private:
    std::vector<std::unique_ptr<TDbConnection>> items_;
};

} // namespace korvo
