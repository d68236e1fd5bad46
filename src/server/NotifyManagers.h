// The notify manager of one open database: turns subject names into small
// codes, hands each publication to the subject's notify log and pushes it to
// every client connection subscribed to the code.
//
// Codes: entry 0 has an empty name; named subjects get 1, 2, ... in
// registration order, names compared without case (windows-1251 tables).
//
// A notification is the packet kind 1, sequence 0, object 1, method 0 whose
// body is Int32 sender connection, Int32 subject code, Variant data (strings
// as windows-1251). Main thread only; per connection the transport sends in
// publication order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "platform/Variant.h"

namespace korvo {

class TDbConnection;
class TDbConnectionList;
class TOrbServer;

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

class TNotifyManager {
public:
    // Registers entry 0 with the log given for no name. None of the three is owned.
    TNotifyManager(TOrbServer& server, TDbNotifyLogSource& logs, const TDbConnectionList& connections);

    // The code of name; a new name is appended with its notify log.
    int32_t RegisterSubject(const std::string& name);
    // Entries including entry 0.
    int32_t SubjectCount() const noexcept { return static_cast<int32_t>(subjects_.size()); }
    const std::string& SubjectName(int32_t code) const { return subjects_.at(code).Name; }

    // A publication of the calling connection.
    int32_t Publish(int32_t code, const Variant& data);
    // Logs a publication of a registered code above 0, then sends it to every
    // subscribed record in attachment order; answers how many were sent. A
    // code nobody subscribed to, or one not registered, reaches nobody.
    int32_t PublishFrom(int32_t sender, int32_t code, const Variant& data);

private:
    struct TSubject {
        std::string Name;
        ComPtr<IDbNotifyLog> Log;
    };

    TOrbServer& server_;
    TDbNotifyLogSource& logs_;
    const TDbConnectionList& connections_;
    std::vector<TSubject> subjects_;
};

} // namespace korvo
