// Logical locks on named resources of one open database (a whole operation,
// a sector, a stored object). A lock belongs to a client connection, is
// re-entrant for it and refused to every other connection, also of the same
// user; it lives in memory only and goes with its connection.
//
// Resource names compare without case by the windows-1251 tables (Cyrillic
// letters too). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePages.h"

namespace korvo {

class TOrbServer;
class TDbConnectionList;

inline constexpr const char* LockedByUserText = "Ресурс заблокирован пользователем: %s";
inline constexpr const char* LockedByOtherText = "Ресурс заблокирован другим пользователем";
inline constexpr const char* UnlockOfUserText =
    "Попытка разблокировать ресурс, заблокированный пользователем: %s";
inline constexpr const char* UnlockOfOtherText =
    "Попытка разблокировать ресурс, заблокированный другим пользователем";
inline constexpr const char* UnlockFreeText = "Попытка разблокировать незаблокированный ресурс";

struct TLockInfo {
    // The holder's connection number.
    int32_t Owner = 0;
    // The nesting count; an entry exists only while it is at least 1.
    int32_t Count = 0;
};

// What Query tells about a resource.
enum class TLockState : int32_t { Free = 0, Mine = 1, Other = 2 };

struct TLockQuery {
    TLockState State = TLockState::Free;
    int32_t Count = 0;
    int32_t Owner = 0;
};

class TLockManager {
public:
    // server: the transport whose current request names the calling
    // connection (nullptr: connection 0). connections: the database's
    // records, for the holder's user name (may be nullptr). Neither is owned.
    TLockManager(const TOrbServer* server, const TDbConnectionList* connections)
        : server_(server), connections_(connections) {}

    // The calling connection's forms.
    void Lock(std::string_view resource) { Lock(CallingConnection(), resource); }
    void Unlock(std::string_view resource) { Unlock(CallingConnection(), resource); }
    TLockQuery Query(std::string_view resource) const { return Query(CallingConnection(), resource); }

    // One more level for connection; a resource of another connection is refused.
    void Lock(int32_t connection, std::string_view resource);
    // One level fewer; the entry goes at 0. A free resource or one of
    // another connection is refused.
    void Unlock(int32_t connection, std::string_view resource);
    TLockQuery Query(int32_t connection, std::string_view resource) const;
    // Drops every lock of connection whatever its count.
    void ReleaseConnection(int32_t connection);
    // The user name of the holder's connection record; none without a record.
    std::optional<std::string> OwnerName(const TLockInfo& info) const;
    size_t Count() const noexcept { return locks_.size(); }

private:
    struct TextLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return AnsiCompareText(a, b) < 0;
        }
    };

    int32_t CallingConnection() const;
    // The text with the holder's name, or the text without a name.
    std::string Refusal(const TLockInfo& info, const char* withName, const char* withoutName) const;

    const TOrbServer* server_;
    const TDbConnectionList* connections_;
    std::map<std::string, TLockInfo, TextLess> locks_;
};

} // namespace korvo
