// The event journal of one open database. The journal is fed by the
// notifications the database publishes anyway: the notify manager asks this
// manager for the notify log of every subject it registers, and each known
// subject's log turns a published payload into one log message (user from
// the connection that caused it), which the database's log storage writes.
//
// Three journals switch the logs on and off ("SysObjectLog" for metadata,
// users, add-on data and modules; "MapObjectsLog" for map objects;
// "KorvoAuditLog" for connections and client-reported actions); they start
// disabled and are set from the database's "startup" element of the server
// configuration. A real storage exists only when the manager was active
// (not read-only, a journal enabled) when the database opened; otherwise
// the storage is a null one that refuses every event.
//
// A journal that cannot write (the null storage, a driver or file error)
// writes the failure to the error log; the publication that fed it, whose
// change has already been made, goes on. While another connection holds the
// database's transaction, the messages wait in memory for its end, so that
// its rollback takes none of them along. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/ZeDbs.h"
#include "server/KorvoServerLogs.h"
#include "server/NotifyManagers.h"

namespace korvo {

class TConfigElement;
class TXmlDElement;

inline constexpr const char* DbLogSubjectRegisteredText =
    "Попытка повторно зарегистрировать объект журналирования для \"%s\"";

// Storage codes of the messages.
enum : uint8_t {
    lsUnknown = 0,
    lsConnection = 1,
    lsAreas = 2,
    lsProjects = 3,
    lsMaps = 4,
    lsRasterMaps = 5,
    lsRasters = 6,
    lsLayers = 7,
    lsStyles = 8,
    lsSemTables = 9,
    lsRelations = 10,
    lsRefBooks = 11,
    lsMapObjects = 12,
    lsAddonData = 13,
    lsModules = 14,
    lsUsers = 15,
    lsGroups = 16,
    lsAccessLists = 17,
    lsAudit = 18,
};

// Operation codes of the messages.
enum : uint8_t {
    loUnknown = 0,
    loAdded = 1,
    loUpdated = 2,
    loRemoved = 3,
    loConnected = 4,
    loDisconnected = 5,
    loPrint = 6,
    loRasterize = 7,
};

class TKorvoDbLog {
public:
    std::string Name;
    bool Enabled = false;
    std::string Caption;
    std::string Description;
};

class TKorvoDbLogManager;

// The most journal messages kept while the database's transaction is another connection's.
constexpr size_t MaxHeldLogMessages = 10000;
inline constexpr const char* HeldLogMessagesLostText =
    "Журнал базы данных \"%s\": не записано сообщений, пришедших во время транзакции: %d";

// The log of one subject. Notify writes the message MakeMessage builds when
// the log's journal is enabled and the manager is active with a storage.
class TKorvoDbNotifyLog : public TRefObject, public IDbNotifyLog {
public:
    // journal may be nullptr (a log that never writes).
    TKorvoDbNotifyLog(TKorvoDbLogManager* manager, TKorvoDbLog* journal) : manager_(manager), journal_(journal) {}

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    // The message of one payload (elements counted from 0); nullptr for none.
    virtual ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) = 0;
    void Notify(const TDbConnection* connection, const Variant& payload) override;
    // Forgets the manager and the journal.
    void ReleaseLinks() override;

    TKorvoDbLog* Journal() const noexcept { return journal_; }

protected:
    // The base Notify: the write of one payload's message when the journal
    // is on. A failure goes to the error log.
    void WritePayload(const TDbConnection* connection, const Variant& payload) noexcept;
    // Runs a filter step; a failure (a payload of the wrong shape) goes to the error log.
    template <class F> void Guarded(F&& step) noexcept {
        try {
            step();
        } catch (const std::exception& error) {
            LogNotifyFailure(error);
        }
    }
    static void LogNotifyFailure(const std::exception& error) noexcept;
    // A message of this database from the connection's user.
    ComPtr<TKorvoDbLogMessage> NewMessage(const TDbConnection* connection, std::string details,
                                          std::string_view objectId, uint8_t operation, uint8_t storage) const;

private:
    TKorvoDbLogManager* manager_;
    TKorvoDbLog* journal_;
};

// The log of a subject that is not logged.
class TNullKorvoDbNotifyLog : public TKorvoDbNotifyLog {
public:
    TNullKorvoDbNotifyLog() : TKorvoDbNotifyLog(nullptr, nullptr) {}
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection*, const Variant&) override { return {}; }
    void Notify(const TDbConnection*, const Variant&) override {}
};

// A system-table storage: [code, ID]; codes 3 and above (locks) are not logged.
class TStorageDbNotifyLog : public TKorvoDbNotifyLog {
public:
    TStorageDbNotifyLog(TKorvoDbLogManager* manager, TKorvoDbLog* journal, uint8_t storageCode)
        : TKorvoDbNotifyLog(manager, journal), storageCode_(storageCode) {}
    uint8_t StorageCode() const noexcept { return storageCode_; }
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
    void Notify(const TDbConnection* connection, const Variant& payload) override;

private:
    uint8_t storageCode_;
};

// Map objects: [code, ID, layer ID, transaction], or the batch [5, "", "",
// transaction, count, records of 13 bytes: code, object ID, layer ID].
// Codes 3 and 4 (locks) are not logged.
class TMapObjectsDbNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
    void Notify(const TDbConnection* connection, const Variant& payload) override;

private:
    void NotifySingle(const TDbConnection* connection, const Variant& payload);
};

// Add-on data: [code, key].
class TAddonDbNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
};

// Modules: [code, owner ID, module ID]; the module "LAYOUT" (exactly) is not logged.
class TModuleDbNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
    void Notify(const TDbConnection* connection, const Variant& payload) override;
};

// Users, groups and access lists: [code, ID or object\subclass\user].
class TUserDbNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
};

// A client connection made ([0]) or gone ([1]).
class TConnectionNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
};

// An action a client reports: [type, text, parameters].
class TAuditNotifyLog : public TKorvoDbNotifyLog {
public:
    using TKorvoDbNotifyLog::TKorvoDbNotifyLog;
    ComPtr<TKorvoDbLogMessage> MakeMessage(const TDbConnection* connection, const Variant& payload) override;
};

// The numbers of an output text "... (X:x, Y:y, Масштаб:s, Размер: w на h мм) ...".
struct TAuditOutputFrame {
    double X = 0;
    double Y = 0;
    double Scale = 0;
    double Width = 0;
    double Height = 0;
};
// Past the first "(", four numbers each after the next ":", then the height
// as the number after the word that follows; true exactly when the height
// was read.
bool ParseAuditOutputText(std::string_view text, TAuditOutputFrame& frame);
// An array's elements as texts (null and empty ones as "") joined by ",";
// any other value as its text.
std::string AuditParamsText(const Variant& params);

class TKorvoDbLogManager : public TDbNotifyLogSource {
public:
    // The three journals, disabled, and the logs of the known subjects.
    // serverLogs is not owned.
    TKorvoDbLogManager(TKorvoServerLogManager& serverLogs, std::string dbId);
    ~TKorvoDbLogManager() override;
    TKorvoDbLogManager(const TKorvoDbLogManager&) = delete;
    TKorvoDbLogManager& operator=(const TKorvoDbLogManager&) = delete;

    const std::string& DbID() const noexcept { return dbId_; }
    // "SysObjectLog", "MapObjectsLog", "KorvoAuditLog" in this order.
    std::array<TKorvoDbLog, 3>& Journals() noexcept { return journals_; }
    // nullptr for another name (compared without case).
    TKorvoDbLog* FindJournal(std::string_view name);

    // A subject (names compared without case) registered twice raises
    // DbLogSubjectRegisteredText.
    void Register(const std::string& subject, ComPtr<TKorvoDbNotifyLog> log);
    // The registered log, or a new null log.
    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override;

    // Applies the "startup" element of the server configuration whose "id"
    // is the database identifier; nothing without a configuration or such
    // an element.
    void LoadConfig();
    // Each journal is enabled by the "enabled" attribute (default false) of
    // the last "log" child whose "name" is the journal's name (without case);
    // disabled without one.
    void ApplyConfig(const TConfigElement& element);
    // The same from the "log" children of a database's extra information.
    void ApplyConfig(const TXmlDElement& element);

    // A null storage, then, when active, the database's real storage from
    // the server's log manager.
    void Open(const ComPtr<IZeDb>& db, const ComPtr<ISimpleParams>& params);
    // The server's log manager lets the storage go; a null one takes its place.
    void Close();
    // Not read-only and a journal enabled.
    bool IsActive() const;
    bool HasStorage() const noexcept { return storage_.Get() != nullptr; }
    const ComPtr<TKorvoLogStorage>& Storage() const noexcept { return storage_; }

    // While hold answers true a message is kept in memory instead of written
    // (another connection's transaction would take it along); WriteHeld
    // writes what was kept, in order. Beyond MaxHeldLogMessages the messages
    // are counted, and the count goes to the error log.
    void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }
    // Writes the message to the storage, or keeps it.
    void Write(const ComPtr<TKorvoDbLogMessage>& message);
    // Failures go to the error log.
    void WriteHeld() noexcept;
    size_t HeldCount() const noexcept { return held_.size(); }

private:
    // (journal name, enabled) of each "log" child in document order.
    using TJournalSettings = std::vector<std::pair<std::string, bool>>;
    void ApplyJournalSettings(const TJournalSettings& settings);

    struct TSubjectLog {
        std::string Subject;
        ComPtr<TKorvoDbNotifyLog> Log;
    };

    TKorvoServerLogManager& serverLogs_;
    ComPtr<TKorvoLogStorage> storage_;
    std::string dbId_;
    ComPtr<IZeDb> db_;
    ComPtr<ISimpleParams> params_;
    std::vector<TSubjectLog> logs_;
    std::array<TKorvoDbLog, 3> journals_;
    bool readOnly_ = false;
    bool registered_ = false;
    std::function<bool()> hold_;
    std::vector<ComPtr<TKorvoDbLogMessage>> held_;
    size_t heldLost_ = 0;
};

} // namespace korvo
