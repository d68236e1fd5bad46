// The users behind the other sessions of an open database, named by the
// data server. Each session holds the server lock "KorvoSessions\<its
// connection number>" while the database is open; the server tells a lock's
// holder by name, so the user of a connection always comes from the server,
// never from what a client publishes. The connection of a notification is the
// one the server stamps on it (TDbClient::NotificationSender).
//
// It also remembers which session last changed each of the most recent
// kOtherChangesKept objects that other sessions changed, as their map-object
// notifications came. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace korvo {

class TDbClient;
class TDbHelper;

inline constexpr size_t kOtherChangesKept = 4096;

// The user the server names as the holder of the lock of resource when
// another session holds it; empty when it is free, held by this session, or
// the server cannot say (logged).
std::string OtherHolderOf(TDbHelper& client, const std::string& resource);

class TOtherSessions {
public:
    // client is not owned and outlives this.
    explicit TOtherSessions(TDbClient& client) : client_(client) {}
    TOtherSessions(const TOtherSessions&) = delete;
    TOtherSessions& operator=(const TOtherSessions&) = delete;

    // This session's lock, once the database is open; a refusal is logged.
    void Open();
    // Leaves the lock and forgets the changes; failures are logged.
    void Close() noexcept;

    // The user of the session with that connection number; empty when the
    // server names nobody (no such session, or one that holds no lock).
    std::string UserOf(int32_t connection);
    // The user of the session whose notification is being delivered; empty
    // outside a delivery, for this session's own and when unnamed.
    std::string UserOfSender();
    // The session whose notification is being delivered changed the object.
    void NoteChange(const std::string& objectID);
    // The user of the session that last changed the object, as far as this
    // one heard; empty when unknown.
    std::string LastChangerOf(const std::string& objectID);

private:
    TDbClient& client_;
    std::string heldLock_;
    // Most recent first; the index points into it.
    std::list<std::pair<std::string, int32_t>> changes_;
    std::unordered_map<std::string, std::list<std::pair<std::string, int32_t>>::iterator> index_;
};

} // namespace korvo
