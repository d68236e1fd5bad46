// The notify manager of one open database: turns subject names into small
// codes, hands each publication to the subject's notify log and pushes it to
// every client connection subscribed to the code.
//
// Codes: entry 0 has an empty name; named subjects get 1, 2, ... in
// registration order, names compared without case (windows-1251 tables),
// found through an index of their upper-case forms.
//
// Bounds: a client's subject names are at most MaxSubjectNameLength
// characters and a connection registers at most MaxSubjectsPerConnection
// names of its own; the server's names stay for the database's life, a
// client's go once no connection that registered them is left (their codes
// are given to the next new names, and subscriptions to them end). A
// client's publication is at most MaxNotificationBytes marshalled. A
// subscriber for whom the transport already holds more than MaxBacklogBytes
// of unsent notifications (its unsent answers do not count), or whose
// account has no room for the notification in the transport's ledger, when
// a notification is due has fallen behind: it gets nothing more, its
// connection is closed (after the publication, from the queue) and the
// error log says so. A client subscribes only to a subject in use (code 0
// or a registered name), so its subscriptions are bounded by the subjects.
//
// A publication may hold values that not every subscriber may have: its
// value filter names who may (the others get its reduced form instead).
//
// A notification is the packet kind 1, sequence 0, object 1, method 0 whose
// body is Int32 sender connection, Int32 subject code, Variant data (strings
// as windows-1251). Main thread only; per connection the transport sends in
// publication order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/RefObjects.h"
#include "platform/MessageQueue.h"
#include "platform/Variant.h"

namespace korvo {

class TConfigElement;
class TDbConnection;
class TDbConnectionList;
class TOrbServer;

// The server's configuration keys of the bounds, and their defaults.
inline constexpr std::string_view MaxNotificationBytesKey = "max-notification-bytes";
inline constexpr std::string_view MaxNotificationBacklogKey = "max-notification-backlog";
inline constexpr std::string_view MaxSubjectNameLengthKey = "max-subject-name-length";
inline constexpr std::string_view MaxSubjectsPerConnectionKey = "max-subjects-per-connection";
constexpr size_t DefaultMaxNotificationBytes = size_t(8) << 20;
constexpr size_t DefaultMaxNotificationBacklog = size_t(32) << 20;
constexpr int32_t DefaultMaxSubjectNameLength = 255;
constexpr int32_t DefaultMaxSubjectsPerConnection = 1000;

struct TNotifyLimits {
    size_t MaxNotificationBytes = DefaultMaxNotificationBytes;
    size_t MaxBacklogBytes = DefaultMaxNotificationBacklog;
    int32_t MaxSubjectNameLength = DefaultMaxSubjectNameLength;
    int32_t MaxSubjectsPerConnection = DefaultMaxSubjectsPerConnection;
};
// The bounds of the configuration's root; a value below 1 keeps the default.
TNotifyLimits ReadNotifyLimits(const TConfigElement& root);

// Format: the limit.
inline constexpr const char* SubjectNameTooLongText =
    "Ошибка регистрации темы уведомлений: имя темы длиннее %d символов";
// Format: the limit.
inline constexpr const char* TooManySubjectsText =
    "Ошибка регистрации темы уведомлений: соединение уже зарегистрировало %d тем";
// Format: the code.
inline constexpr const char* SubjectNotRegisteredText =
    "Ошибка подписки на оповещения: тема с кодом %d не зарегистрирована";
// Format: the notification's size, the limit (bytes).
inline constexpr const char* NotificationTooLargeText =
    "Ошибка публикации: уведомление занимает %s байт, допускается не больше %s байт";
// Format: the connection, its user name, its unsent notifications (bytes), the limit.
inline constexpr const char* SubscriberBehindLogText =
    "Соединение %d (пользователь «%s») закрыто: клиент не принимает уведомления, для него накоплено %s байт "
    "неотправленных уведомлений (допускается %s, \"max-notification-backlog\")";
// Format: the connection, its user name, the bytes held for its account, their bound.
inline constexpr const char* SubscriberAccountFullLogText =
    "Соединение %d (пользователь «%s») закрыто: клиент не принимает уведомления, а для этого пользователя "
    "накоплено %s неотправленных байт при пределе %s (\"max-held-bytes-per-account\")";

// The log of one subject's publications: connection is the sender's record
// in this database, or nullptr.
struct IDbNotifyLog : IUnknown {
    virtual void Notify(const TDbConnection* connection, const Variant& payload) = 0;

protected:
    ~IDbNotifyLog() = default;
};

// What gives a subject its notify log (the database log); asked once per
// subject, when the subject is registered.
class TDbNotifyLogSource {
public:
    virtual ~TDbNotifyLogSource() = default;
    virtual ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) = 0;
};

// A source whose logs record nothing.
class TNullDbNotifyLogSource : public TDbNotifyLogSource {
public:
    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override;
};

// Who gets a publication whole: the subscribers MayHave lets; the others get Reduced.
struct TNotifyValueFilter {
    std::function<bool(const TDbConnection& record)> MayHave;
    Variant Reduced;
};

class TNotifyManager {
public:
    // Registers entry 0 with the log given for no name. None of the three is
    // owned. queue: the owner thread's (nullptr: the calling thread's).
    TNotifyManager(TOrbServer& server, TDbNotifyLogSource& logs, TDbConnectionList& connections,
                   TMessageQueue* queue = nullptr);

    const TNotifyLimits& Limits() const noexcept { return limits_; }
    void SetLimits(const TNotifyLimits& limits) noexcept { limits_ = limits; }

    // The code of name for the server itself; a new name is appended with its
    // notify log and stays.
    int32_t RegisterSubject(const std::string& name);
    // The code of name for a client connection (0: the server itself), with
    // the bounds of the header note.
    int32_t RegisterSubjectFor(int32_t connection, const std::string& name);
    // The connection is gone: the names only it held go.
    void ReleaseConnection(int32_t connection);
    // Whether the connection fell behind and is being closed.
    bool FellBehind(int32_t connection) const { return behind_.contains(connection); }
    // Entries including entry 0 (and the free codes among them).
    int32_t SubjectCount() const noexcept { return static_cast<int32_t>(subjects_.size()); }
    // "" for a free code.
    const std::string& SubjectName(int32_t code) const { return subjects_.at(code).Name; }
    // Code 0, or the code of a name registered now.
    bool InUse(int32_t code) const {
        return code == 0 || (code > 0 && code < SubjectCount() && !freeCodes_.contains(code));
    }
    // One more subscription of record to code; a code not in use raises
    // SubjectNotRegisteredText.
    void Subscribe(TDbConnection& record, int32_t code) const;

    // A publication of the calling connection, its size bounded.
    int32_t Publish(int32_t code, const Variant& data, const TNotifyValueFilter* filter = nullptr);
    // Logs a publication of a registered code above 0, then sends it to every
    // subscribed record in attachment order that has not fallen behind;
    // answers how many were sent. A code nobody subscribed to, or one not
    // registered, reaches nobody. bounded: the notification's size is held
    // to the limit (a client's publication). filter: see TNotifyValueFilter
    // (the log gets the whole publication).
    int32_t PublishFrom(int32_t sender, int32_t code, const Variant& data, bool bounded = false,
                        const TNotifyValueFilter* filter = nullptr);

private:
    struct TSubject {
        std::string Name;
        ComPtr<IDbNotifyLog> Log;
        // The server's own: it stays.
        bool Pinned = false;
        // The client connections that registered it.
        std::set<int32_t> Holders;
    };

    int32_t Register(const std::string& name, bool pinned);
    // Frees the code of a client name that nobody holds any longer.
    void FreeSubject(int32_t code);
    // backlog: its unsent notifications, or 0 when its account is full.
    void SubscriberBehind(const TDbConnection& record, size_t backlog);

    TOrbServer& server_;
    TDbNotifyLogSource& logs_;
    TDbConnectionList& connections_;
    TNotifyLimits limits_;
    std::vector<TSubject> subjects_;
    // Upper-case name -> code, for every named subject.
    std::unordered_map<std::string, int32_t> codes_;
    // Free codes, the smallest taken first.
    std::set<int32_t> freeCodes_;
    // The client names each connection holds.
    std::map<int32_t, std::set<int32_t>> held_;
    // The connections that fell behind, to be closed (each reported once).
    std::set<int32_t> behind_;
    // Closes them (lParam: the connection).
    TMessageWindow closer_;
};

} // namespace korvo
