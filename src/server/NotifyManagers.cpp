// Notify manager.
#include "server/NotifyManagers.h"

#include "db/StrMarshals.h"
#include "platform/CodePages.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

namespace {

class TNullDbNotifyLog : public TRefObject, public IDbNotifyLog {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    void Notify(const TDbConnection*, const Variant&) override {}
};

} // namespace

ComPtr<IDbNotifyLog> TNullDbNotifyLogSource::GetNotifyLog(const std::string&) {
    return ComPtr<IDbNotifyLog>(new TNullDbNotifyLog);
}

TNotifyManager::TNotifyManager(TOrbServer& server, TDbNotifyLogSource& logs,
                               const TDbConnectionList& connections)
    : server_(server), logs_(logs), connections_(connections) {
    subjects_.push_back({std::string(), logs_.GetNotifyLog(std::string())});
}

int32_t TNotifyManager::RegisterSubject(const std::string& name) {
    for (size_t code = 0; code < subjects_.size(); ++code)
        if (AnsiSameText(subjects_[code].Name, name)) return static_cast<int32_t>(code);
    subjects_.push_back({name, logs_.GetNotifyLog(name)});
    return SubjectCount() - 1;
}

int32_t TNotifyManager::Publish(int32_t code, const Variant& data) {
    return PublishFrom(server_.CurrentConnectionID(), code, data);
}

int32_t TNotifyManager::PublishFrom(int32_t sender, int32_t code, const Variant& data) {
    if (code > 0 && code < SubjectCount()) {
        const ComPtr<IDbNotifyLog>& log = subjects_[static_cast<size_t>(code)].Log;
        if (log) log->Notify(connections_.Find(sender), data);
    }
    TStrMarshal body(MarshalAnsiStrings);
    body.WriteInteger(sender);
    body.WriteInteger(code);
    body.WriteVariant(data);
    int32_t count = 0;
    for (size_t i = 0; i < connections_.Count(); ++i)
        if (connections_.Get(i).NotifyIfSubscribed(server_, code, body.GetBytes())) ++count;
    return count;
}

} // namespace korvo
