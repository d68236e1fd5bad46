// Notify manager: subject codes and their bounds, publication and delivery.
#include "server/NotifyManagers.h"

#include <algorithm>
#include <optional>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "db/StrMarshals.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

namespace {

// The message that closes a connection fallen behind.
constexpr uint32_t WM_CLOSE_BEHIND = WM_USER + 1;

// Its empty Notify lets a subject hold a real log object that drops what it is given, counted
// through TRefObject like other logs.
class TNullDbNotifyLog : public TRefObject, public IDbNotifyLog {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    void Notify(const TDbConnection*, const Variant&) override {}
};

// Characters of a UTF-8 text (each one windows-1251 byte on the wire).
size_t CharacterCount(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
    // once: four Cyrillic letters take 8 bytes and count as 4.
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Runs while the constructor initialises closer_, so a thread without a queue gets the exception
// and no manager comes into being.
TMessageQueue& QueueOrCurrent(TMessageQueue* queue) {
    if (queue) return *queue;
    if (TMessageQueue* current = TMessageQueue::Current()) return *current;
    throw EInvalidOperation("The notify manager needs a message queue");
}

} // namespace

TNotifyLimits ReadNotifyLimits(const TConfigElement& root) {
    TNotifyLimits limits;
    // Zero and negative values give the fallback. The fallback is capped at INT32_MAX only for the
    // call, because GetInt works in 32 bits; the uncapped one is what positive returns.
    const auto positive = [&root](std::string_view key, int64_t fallback) {
        const int32_t value = root.GetInt(key, int32_t(std::min<int64_t>(fallback, INT32_MAX)));
        return value > 0 ? int64_t(value) : fallback;
    };
    limits.MaxNotificationBytes = size_t(positive(MaxNotificationBytesKey, int64_t(DefaultMaxNotificationBytes)));
    limits.MaxBacklogBytes = size_t(positive(MaxNotificationBacklogKey, int64_t(DefaultMaxNotificationBacklog)));
    limits.MaxSubjectNameLength = int32_t(positive(MaxSubjectNameLengthKey, DefaultMaxSubjectNameLength));
    limits.MaxSubjectsPerConnection =
        int32_t(positive(MaxSubjectsPerConnectionKey, DefaultMaxSubjectsPerConnection));
    return limits;
}

ComPtr<IDbNotifyLog> TNullDbNotifyLogSource::GetNotifyLog(const std::string&) {
    // Each call makes a new log object, owned by the ComPtr it returns.
    return ComPtr<IDbNotifyLog>(new TNullDbNotifyLog);
}

TNotifyManager::TNotifyManager(TOrbServer& server, TDbNotifyLogSource& logs, TDbConnectionList& connections,
                               TMessageQueue* queue)
    : server_(server), logs_(logs), connections_(connections),
      closer_(QueueOrCurrent(queue), [this](uint32_t message, WPARAM, LPARAM connection) -> LRESULT {
          // Runs from the queue, after the publication that posted the message. lParam carries the
          // connection number, not a pointer, so nothing can dangle if the record has gone by
          // then.
          if (message == WM_CLOSE_BEHIND) server_.CloseConnection(static_cast<int32_t>(connection));
          return 0;
      }) {
    // Entry 0 is added without Register, so it has no entry in codes_ and the first named subject
    // gets code 1. It is pinned and never enters held_, so FreeSubject is not reached for it.
    subjects_.push_back({std::string(), logs_.GetNotifyLog(std::string()), true, {}});
}

int32_t TNotifyManager::RegisterSubject(const std::string& name) {
    return Register(name, true);
}

int32_t TNotifyManager::RegisterSubjectFor(int32_t connection, const std::string& name) {
    if (connection == 0) return Register(name, true);
    // Creates an empty set on a connection's first call. The reference stays valid while other
    // connections are added, since map nodes do not move.
    std::set<int32_t>& held = held_[connection];
    const auto known = codes_.find(AnsiUpperCase(name));
    // A name already held, or the server's own, costs nothing.
    if (known != codes_.end() && (subjects_[size_t(known->second)].Pinned || held.contains(known->second)))
        return known->second;
    // Removes the set made above if the connection holds nothing, so refused calls leave no entry
    // behind. The reference held is dead after that erase, which is why the throw must follow at
    // once.
    const auto refuse = [&](const char* text, int32_t limit) {
        if (held.empty()) held_.erase(connection);
        throw Exception(Format(text, {limit}));
    };
    if (CharacterCount(name) > size_t(limits_.MaxSubjectNameLength))
        refuse(SubjectNameTooLongText, limits_.MaxSubjectNameLength);
    // A name that other clients hold but this one does not still counts towards its limit. With
    // the default of 1000, the 1000th name is accepted and the next refused.
    if (held.size() >= size_t(limits_.MaxSubjectsPerConnection))
        refuse(TooManySubjectsText, limits_.MaxSubjectsPerConnection);
    const int32_t code = Register(name, false);
    // Holders and held_ mirror each other and must change together: ReleaseConnection finds the
    // codes through held_ and decides by Holders whether a name goes.
    subjects_[size_t(code)].Holders.insert(connection);
    held.insert(code);
    return code;
}

// Finds or creates the entry. A server registration pins a name that clients made earlier, while a
// client registration never unpins one.
int32_t TNotifyManager::Register(const std::string& name, bool pinned) {
    std::string key = AnsiUpperCase(name);
    if (const auto known = codes_.find(key); known != codes_.end()) {
        if (pinned) subjects_[size_t(known->second)].Pinned = true;
        return known->second;
    }
    // The log is fetched before any code is taken, so an exception from the source leaves the
    // tables as they were.
    TSubject subject{name, logs_.GetNotifyLog(name), pinned, {}};
    int32_t code = SubjectCount();
    if (!freeCodes_.empty()) {
        // With codes 1, 2 and 3 given out and 2 freed, the next new name gets 2 and the one after
        // it 4.
        code = *freeCodes_.begin();
        freeCodes_.erase(freeCodes_.begin());
        subjects_[size_t(code)] = std::move(subject);
    } else {
        subjects_.push_back(std::move(subject));
    }
    codes_.emplace(std::move(key), code);
    return code;
}

void TNotifyManager::ReleaseConnection(int32_t connection) {
    // Done before the early return, as a connection without names may have fallen behind too. A
    // number left here would cut off a later connection that carries it.
    behind_.erase(connection);
    const auto found = held_.find(connection);
    if (found == held_.end()) return;
    const std::set<int32_t> codes = std::move(found->second);
    held_.erase(found);
    for (const int32_t code : codes) {
        TSubject& subject = subjects_[size_t(code)];
        subject.Holders.erase(connection);
        if (subject.Holders.empty() && !subject.Pinned) FreeSubject(code);
    }
}

void TNotifyManager::FreeSubject(int32_t code) {
    TSubject& subject = subjects_[size_t(code)];
    // The index key is computed from the name, so this must come before the entry is cleared.
    codes_.erase(AnsiUpperCase(subject.Name));
    // Whoever subscribed to the code without registering it hears nothing of the next name.
    for (size_t i = 0; i < connections_.Count(); ++i)
        connections_.Get(i).UnsubscribeAll(code);
    // The entry is emptied, not erased, because codes are positions in subjects_ and the later
    // ones would shift. It also lets go of the log.
    subject = TSubject{};
    freeCodes_.insert(code);
}

void TNotifyManager::Subscribe(TDbConnection& record, int32_t code) const {
    // Refuses negative, unknown and freed codes, so a client cannot wait on a code for the next
    // name that receives it.
    if (!InUse(code)) throw Exception(Format(SubjectNotRegisteredText, {code}));
    record.Subscribe(code);
}

int32_t TNotifyManager::Publish(int32_t code, const Variant& data, const TNotifyValueFilter* filter) {
    return PublishFrom(server_.CurrentConnectionID(), code, data, true, filter);
}

namespace {

TStrMarshal NotificationBody(int32_t sender, int32_t code, const Variant& data) {
    TStrMarshal body(MarshalAnsiStrings);
    body.WriteInteger(sender);
    body.WriteInteger(code);
    body.WriteVariant(data);
    return body;
}

} // namespace

int32_t TNotifyManager::PublishFrom(int32_t sender, int32_t code, const Variant& data, bool bounded,
                                    const TNotifyValueFilter* filter) {
    // Marshalled once and shared by all who get the whole values; its size is known only
    // afterwards, so the limit is tested next.
    const TStrMarshal body = NotificationBody(sender, code, data);
    // Made for the first subscriber who may not have the values.
    std::optional<TStrMarshal> reduced;
    // Thrown before the log and the first send, so a refused publication leaves no trace.
    if (bounded && body.Position() > limits_.MaxNotificationBytes)
        throw Exception(Format(NotificationTooLargeText,
                               {IntToStr(int64_t(body.Position())), IntToStr(int64_t(limits_.MaxNotificationBytes))}));
    // Code 0 and codes outside the table are not logged; a freed code passes this test but has no
    // log.
    if (code > 0 && code < SubjectCount()) {
        const ComPtr<IDbNotifyLog>& log = subjects_[static_cast<size_t>(code)].Log;
        if (log) log->Notify(connections_.Find(sender), data);
    }
    int32_t count = 0;
    for (size_t i = 0; i < connections_.Count(); ++i) {
        const TDbConnection& record = connections_.Get(i);
        if (!record.IsSubscribed(code) || behind_.contains(record.Connection)) continue;
        // Its own unsent notifications only; its account's room for this one besides.
        const size_t backlog = server_.UnsentNotificationBytes(record.Connection);
        // Only more than the limit counts: with the default of 33554432 bytes, a subscriber
        // holding exactly that many still gets this notification.
        if (backlog > limits_.MaxBacklogBytes) {
            SubscriberBehind(record, backlog);
            continue;
        }
        // Room is asked for the whole body, even if this subscriber will get the reduced form. The
        // 0 tells SubscriberBehind that the account is full.
        if (server_.SendRoom(record.Connection, body.Position()) == TByteLedger::TLevel::Holder) {
            SubscriberBehind(record, 0);
            continue;
        }
        const bool whole = !filter || !filter->MayHave || filter->MayHave(record);
        // Built at most once per publication and reused for later subscribers without the right to
        // the values.
        if (!whole && !reduced) reduced = NotificationBody(sender, code, filter->Reduced);
        if (record.NotifyIfSubscribed(server_, code, whole ? body.GetBytes() : reduced->GetBytes())) ++count;
    }
    return count;
}

void TNotifyManager::SubscriberBehind(const TDbConnection& record, size_t backlog) {
    // Marked first, so PublishFrom skips the connection from now on and neither reports nor posts
    // it again.
    behind_.insert(record.Connection);
    // A backlog passed on by PublishFrom exceeds its limit and so is never 0, which leaves 0 free
    // to mean a full account.
    if (backlog > 0) {
        LogErrorFmt(SubscriberBehindLogText, {record.Connection, record.UserName, IntToStr(int64_t(backlog)),
                                              IntToStr(int64_t(limits_.MaxBacklogBytes))});
    } else {
        const TByteLedger::TAmount account = server_.HolderAmount(record.Connection);
        LogErrorFmt(SubscriberAccountFullLogText,
                    {record.Connection, record.UserName, IntToStr(int64_t(account.Held)),
                     IntToStr(int64_t(account.Bound))});
    }
    // Not now: the connection's end runs through the database (its
    // transaction, its locks), which may be in the middle of this publication.
    closer_.Post(WM_CLOSE_BEHIND, 0, record.Connection);
}

} // namespace korvo
