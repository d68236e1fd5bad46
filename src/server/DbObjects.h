// One GIS database opened by the data server: its single relational
// connection and every manager that serves the database's clients
// (identifiers, locks, notifications, users and rights, add-on data,
// modules, the twelve system storages, map objects, the attribute-data
// server, the server machine's files).
//
// The database moves between three states: 0 closed (no connection),
// 1 connected (the info table, identifiers, users and preferences read),
// 2 open (every manager open, clients served). Operations that need state 1
// for a moment restore the state they found. Each attached client
// connection has a record; when the last one goes a ten-minute timer starts
// and closes the database if nobody came back.
//
// The extra information (a root "ExtraDbInformation" whose "caption" mirrors
// the caption while connected) holds the attribute-data location and the
// log settings the server keeps in its configuration for the database.
//
// One relational connection serves every client: a data transaction is held
// by one connection at a time, and the writes of the others wait for its end
// (TDataTransactionGate); every write through the connection asks the gate
// first (GuardWrite).
//
// Everything runs on the server's main thread, but the log checkpoints of
// a writable SQLite database (TWalCheckpointer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/AXmlDom.h"
#include "base/RefObjects.h"
#include "db/DbConnParams.h"
#include "db/ResponseStreams.h"
#include "db/ZeDbs.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerTlb.h"
#include "server/DataTransactionGates.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"
#include "server/StorageObject.h"

namespace korvo {

// The configuration keys of what a client's own SQL statement (and what an
// attribute-data request that reads rows) may cost, and their defaults: the
// time it may run, in milliseconds; the length of a client's SQL text, of a
// string or blob the client's statement makes or reads, and the heap its
// statement may hold, in bytes. 0 bounds nothing.
inline constexpr std::string_view ClientSqlBudgetKey = "client-sql-budget-ms";
inline constexpr std::string_view ClientSqlTextLimitKey = "client-sql-text-limit";
inline constexpr std::string_view ClientSqlValueLimitKey = "client-sql-value-limit";
inline constexpr std::string_view ClientSqlHeapLimitKey = "client-sql-heap-limit";
// The bytes the own SQL of one user may add to one database while the server runs.
inline constexpr std::string_view ClientSqlGrowthLimitKey = "client-sql-growth-limit";
constexpr std::chrono::milliseconds DefaultClientSqlBudget{5000};
constexpr int32_t DefaultClientSqlTextLimit = 1 << 20;
constexpr int32_t DefaultClientSqlValueLimit = 16 << 20;
constexpr int32_t DefaultClientSqlHeapLimit = 256 << 20;
constexpr int32_t DefaultClientSqlGrowthLimit = 256 << 20;

struct TClientSqlLimits {
    std::chrono::milliseconds Budget = DefaultClientSqlBudget;
    int32_t TextLimit = DefaultClientSqlTextLimit;
    int32_t ValueLimit = DefaultClientSqlValueLimit;
    int32_t HeapLimit = DefaultClientSqlHeapLimit;
    int32_t GrowthLimit = DefaultClientSqlGrowthLimit;
};

class TConfigElement;
// The limits the server configuration's root sets; a negative value gives the default.
TClientSqlLimits ReadClientSqlLimits(const TConfigElement& root);

class TAddonDataManager;
class TCacheCoordinator;
class TConfigElement;
class TIDManager;
class TKorvoDbLogManager;
class TKorvoServerLogManager;
class TKorvoServerRemoteComputerObject;
class TLockManager;
class TMapObjectManager;
class TWalCheckpointer;
class TModulesManager;
class TNotifyManager;
struct TNotifyValueFilter;
class TSemDataServer;
class TServerRights;
class TServerWriteRules;
struct TSemDataAccess;
struct TDbTableChange;
class TUserManager;

inline constexpr const char* DbInfoNotFoundText = "Ошибка открытия базы: База данных не найдена";
inline constexpr const char* LogonRefusedText =
    "Ошибка присоединения пользователя: неверно указано имя пользователя или пароль.";
// A logon refused for a wrong user name or password (the failures that are slowed down).
KORVO_DECLARE_EXCEPTION(ELogonRefused, Exception);
inline constexpr const char* UserAttachedText = "Ошибка присединения пользователя: пользователь уже присоединен";
inline constexpr const char* CallerNotFoundText = "Caller connection not found";
inline constexpr const char* SystemStorageNotFoundText = "Не найден список системных объектов (%s)";
// Format: the lock's name. Another connection's session lock.
inline constexpr const char* SessionLockRefusedText =
    "Операция запрещена: блокировка \"%s\" принадлежит сеансу другого соединения";
inline constexpr const char* ServerOnlyChannelText = "Ошибка публикации: канал \"%s\" используется только сервером";
inline constexpr const char* ServerBindingText =
    "Ошибка открытия базы данных:\r\n"
    "Текущий экземпляр сервера отличается от того, которым база данных открывалась предыдущий раз.\r\n"
    "Дальнейшая работа с базой может привести к ошибкам.\r\n"
    "Нужно либо удалить привязку базы к серверу(!!!!), либо сменить генератор базы данных. \r\n"
    "Это можно сделать с помощью программы администрирования базы данных.";

// The attribute-data connection text of extra information (a database's
// root or a working copy): the "driver" element of the "KorvoDb" child's
// attribute-data parameters (else of its GIS database parameters), or the
// driver the older "sem-location" child describes; "" when there is neither.
std::string GetSemConnectionText(const TXmlDElement& extraInfo);
// The attribute data lie in the GIS database itself: no location is named, or
// the one named is the GIS database's own.
bool SemDataInGisDatabase(const TXmlDElement& extraInfo);

// The identifiers a data transaction may take (IDManagers.h: they are
// stored before it begins, so that none is handed out twice after a crash).
// Unused numbers are given back at the next identifier outside a transaction,
// so the block costs nothing but after a crash; it is large enough for any
// import a workstation makes in one transaction.
constexpr int32_t DataTransactionIDReserve = 1 << 24;

// The interval of the close timer: ten minutes.
constexpr std::chrono::milliseconds DbCloseInterval{600000};
// The right that lets one user attach twice (on "NOID"/"NOID").
constexpr int32_t DbMultipleLogonRight = 64;

class TDbObject : public TOrbObject, public IKorvoServerDb {
public:
    enum : uint8_t { StateClosed = 0, StateConnected = 1, StateOpen = 2 };
    using TStateChanged = std::function<void(TDbObject&)>;

    // The connection is created, not opened; the managers are made in the
    // order the notification subjects are numbered by. The element children
    // of config (the database's "startup" element, may be nullptr) become the
    // extra information. None of server, queue, coordinator, serverLogs and
    // config is owned.
    TDbObject(TOrbServer& server, TMessageQueue& queue, TCacheCoordinator* coordinator,
              TKorvoServerLogManager& serverLogs, ComPtr<IConnParams> params, std::string caption,
              std::string dbId, std::string serverId, TStateChanged onStateChanged = {},
              const TConfigElement* config = nullptr);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)
    void ReleaseLinks() override;

    uint8_t State() const noexcept { return state_; }
    void SetState(uint8_t target);
    void EnsureState(uint8_t minimum) {
        if (state_ < minimum) SetState(minimum);
    }

    const std::string& DbID() const noexcept { return dbId_; }
    const std::string& Caption() const noexcept { return caption_; }
    const std::string& ServerID() const noexcept { return serverId_; }
    const std::string& BoundServerID() const noexcept { return boundServerId_; }
    const std::string& LastError() const noexcept { return lastError_; }
    TDateTime OpenTime() const noexcept { return openTime_; }
    IConnParams& ConnParams() const noexcept { return *params_; }
    // The whole connection text "<DB ...>", passwords included: for the
    // server's own use (its configuration), never for a client as it is.
    std::string ConnParamsText() const { return ConnParamsToStr(*params_); }
    // Which connections have administration rights (the server object's
    // rule). Without it only the server itself (connection 0) has them.
    void SetAdminRightsCheck(std::function<bool(int32_t connection)> check) { adminRights_ = std::move(check); }
    bool CallerHasAdminRights() const;
    const ComPtr<IZeDb>& Db() const noexcept { return db_; }

    TDbConnectionList& Connections() noexcept { return connections_; }
    TIDManager& IDManager() const noexcept { return *ids_; }
    TLockManager& LockManager() const noexcept { return *locks_; }
    TNotifyManager& NotifyManager() const noexcept { return *notify_; }
    TUserManager& UserManager() const noexcept { return *users_; }
    TMapObjectManager& MapObjectManager() const noexcept { return *mapObjects_; }
    TAddonDataManager& AddonDataManager() const noexcept { return *addonData_; }
    TModulesManager& ModulesManager() const noexcept { return *modules_; }
    TKorvoDbLogManager& DbLogManager() const noexcept { return *dbLogs_; }
    TSemDataServer& SemDataServer() const noexcept { return *semData_; }
    TKorvoServerRemoteComputerObject& RemoteComputer() const noexcept { return *remoteComputer_; }
    // Connection records carry the client's host name (a reverse lookup)
    // instead of its address; off by default.
    bool ResolveHostNames() const noexcept { return resolveHostNames_; }
    void SetResolveHostNames(bool value) noexcept { resolveHostNames_ = value; }
    // What a client's own SQL (free SQL, a selection's condition) and a
    // reading attribute-data request may cost on the main thread. Taken at
    // the next open.
    const TClientSqlLimits& ClientSqlLimits() const noexcept { return clientSqlLimits_; }
    void SetClientSqlLimits(const TClientSqlLimits& limits) noexcept { clientSqlLimits_ = limits; }
    int32_t SysCommandSubject() const noexcept { return sysCommandSubject_; }
    int32_t SysBroadcastMessageSubject() const noexcept { return sysBroadcastSubject_; }
    int32_t SysDbTableSubject() const noexcept { return sysDbTableSubject_; }

    // The object is this database or one of its managers or storages.
    bool Owns(IUnknown* object) const;
    // The storage of that exact name; SystemStorageNotFoundText otherwise.
    TStorageObject& GetStorage(std::string_view name) const;

    // Logon, then the user waits for the next attached connection; state 2.
    void AttachUser(const std::string& userName, const std::string& password);
    // Name and password checked without recording anything; a refusal
    // restores the state found. An attached user passes without the right of
    // a second logon: the check opens no session (it proves a password).
    void CheckLogon(const std::string& userName, const std::string& password);
    // The user's identifier; refusals restore the state found. sessionCheck:
    // a user already attached needs the right of a second logon.
    std::string Logon(const std::string& userName, const std::string& password, bool sessionCheck = true);
    const std::string& PendingUserID() const noexcept { return pendingUserId_; }

    void SetCaption(const std::string& caption);
    // Takes the option keys (read-only, folders, quote marks, time-outs) of
    // the connection text; the rasters folder becomes the allowed folder.
    void UpdateConnectionOptions(const std::string& connectionText);
    void CheckServerBinding();
    void BindToServer();
    void ClearServerBinding();
    void ChangeGenerator();

    // A client connection is attached (a stub bound) or gone (its last stub unbound).
    void ConnectionAttached(int32_t connection);
    void ConnectionDetached(int32_t connection);
    // The close timer's handler: closes when no connection is attached.
    void CloseTimerFired();
    bool CloseTimerEnabled() const noexcept { return closeTimerEnabled_; }

    // The record of the calling connection; CallerNotFoundText without one.
    TDbConnection& CallerConnection() const;
    // A data transaction spans the GIS database and the attribute data: both
    // commit or both roll back (one relational transaction where the
    // attribute data lie in the GIS database). After a rollback, or a commit
    // that failed, what the managers keep in memory is read again.
    //
    // One connection holds it at a time (TDataTransactionGate): the writes of
    // the others wait for its end, so that its rollback undoes only its own.
    // A begin of another connection waits the same way; the holder's begins
    // nest. A commit or rollback of a connection that holds no transaction
    // touches no other's: the commit is refused, the rollback does nothing
    // (both tell of a transaction the server ended).
    int32_t BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    TDataTransactionGate& TransactionGate() noexcept { return gate_; }
    // A request of the connection began or ended: what the holder's request
    // wrote keeps its transaction from the idle limit.
    void ConnectionActive(int32_t connection) { gate_.ConnectionActive(connection); }

    // The rights the server checks on the writes of its clients.
    const TServerRights& Rights() const noexcept { return *rights_; }
    const TServerWriteRules& WriteRules() const noexcept { return *writeRules_; }
    // The user whose rights a write of the calling connection needs ("" for a
    // connection without a record); none for the server itself.
    std::optional<std::string> RightsUser() const;

    // The extra information's root "ExtraDbInformation".
    TXmlDElement& ExtraInfo() const;
    // Into target: "caption", copies of the extra information's children,
    // its "log" children replaced by one per journal of the database.
    void GetExtraInfo(TXmlDElement& target) const;
    // The element children of source replace the extra information's; the
    // journals take their settings from its "log" children.
    void SetExtraInfo(const TXmlDElement& source);
    // GetExtraInfo into a new element "extra-db-information", as XML text.
    std::string GetExtraInfoXml() const;
    // The attribute-data connection text of the extra information; the GIS
    // database's own when it names no location.
    std::string GetSemConnectionText() const;

    // ---- IKorvoServerDb, for the calling connection of the broker
    ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) override;
    ComPtr<IKorvoServerUserManager> GetUserManager() override;
    ComPtr<IKorvoServerMapObjects> GetMapObjects() override;
    ComPtr<IKorvoServerModules> GetModules() override;
    ComPtr<IKorvoServerAddonData> GetAddonData() override;
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override;
    std::string GetDbID() override { return dbId_; }
    // "<DB " + the parameters' text + ">"; the passwords blanked unless the
    // calling connection has administration rights.
    std::string GetConnParams() override;
    // The client's computer name is not used.
    void WriteLog(std::string_view computerName, std::string_view kind, std::string_view text,
                  const Variant& params) override;
    std::string GetCurrentUserID() override { return CallerConnection().UserID; }
    int32_t GetConnectionID() override { return CallerConnection().Connection; }
    std::string GenerateID() override;
    int32_t GetSessionUniqueValue() override;
    void Lock(std::string_view resource) override;
    void Unlock(std::string_view resource) override;
    // State 0 free, 1 held by the caller, 2 by another; the holder's user
    // name, "" when free or the holder has no record here.
    void GetLockInfo(std::string_view resource, int32_t& state, int32_t& count, std::string& userName) override;
    int32_t RegisterSubject(std::string_view name) override;
    // Only to a subject in use (NotifyManagers.h).
    void Subscribe(int32_t subject) override;
    void Unsubscribe(int32_t subject) override { CallerConnection().Unsubscribe(subject); }
    // A client may not publish on a subject only the server publishes on.
    int32_t Publish(int32_t subject, const Variant& data) override;
    std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) override;
    void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) override;
    Variant GetIDGroups() override;
    int32_t AddIDGroup(std::string_view globalGroupId) override;
    void EnsureIDGroupsForLocalIDs(const Variant& ids) override;
    // DbRequest answered into memory.
    ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) override;

    // [kind, text, parameters] to the "Audit" log for the caller.
    void WriteLog(std::string_view kind, std::string_view text, const Variant& params);
    void BroadcastMessage(const std::string& text);
    // A change of the attribute data, on "SysDbTable" from the caller:
    // [kind, identifier, table, sender, 0, changes].
    int32_t PublishTableChange(int32_t code, const std::string& semTableId, const std::vector<TDbTableChange>& changes,
                               uint32_t sender, const std::string& table);
    // The binary requests of the attribute-data server and the map-object
    // manager, and the database XML requests.
    void DbRequest(std::span<const uint8_t> request, IResponseWriter& answer);

protected:
    ~TDbObject() override;
    bool GetInterface(const IID& iid, void** object) override;
    void StubAdded(TOrbStub* stub) override;
    void StubRemoved(TOrbStub* stub) override;

private:
    class TStateRestorer;
    class TTransactionEnd;

    void Connect();
    void Disconnect();
    void Open();
    void Close();
    void ReadDbInfo();
    void SetCloseTimer(bool enabled);
    void StateChanged();
    TSemDataAccess SemDataAccess();
    // Installs the write checks of the storages, modules and map objects.
    void InstallWriteChecks();
    // Rolls the transaction of the database and of the attribute data back
    // and reads again what the managers keep (failures are logged).
    void RollbackAll() noexcept;
    // Before every write through the database's connections: see the gate.
    void GuardWrite();
    // The transaction is over: the writes that waited are served, the
    // journal messages held meanwhile written.
    void EndTransaction() noexcept;
    // The server ends the holder's transaction (rolled back) for reason,
    // which the holder is told by its next write or its commit.
    void AbortTransaction(const std::string& reason) noexcept;
    // The holder did no transactional work for the idle limit, or its
    // transaction outlived the lifetime while others waited.
    void TransactionEndedByServer(TDataTransactionGate::TEnd end) noexcept;
    void ReloadAfterRollback() noexcept;
    void WriteConnectionEvent(const TDbConnection& record, uint8_t event);
    bool IsServerOnlySubject(int32_t subject, const Variant& data) const;
    // Who gets a change of attribute data on "SysDbTable" with its rows: the
    // publisher and those who may view the table's contents; the others the
    // table and the kind of change.
    TNotifyValueFilter TableChangeFilter(const Variant& data) const;
    void XmlDocumentRequest(std::span<const uint8_t> request, IResponseWriter& answer);
    // A binary request's code (its first byte) has an entry in the table of
    // rights (RequestRights.h); unknownFormat (with the code) refuses one without.
    void CheckRequestCode(std::string_view scope, std::span<const uint8_t> body,
                          const char* unknownFormat) const;

    TOrbServer& server_;
    TMessageQueue& queue_;
    TCacheCoordinator* coordinator_;
    ComPtr<IConnParams> params_;
    std::string caption_;
    std::string dbId_;
    std::string serverId_;
    std::string boundServerId_;
    std::string lastError_;
    std::string pendingUserId_;
    std::string pendingUserName_;
    TDateTime openTime_ = 0;
    uint8_t state_ = StateClosed;
    bool closeTimerEnabled_ = false;
    bool resolveHostNames_ = false;
    TClientSqlLimits clientSqlLimits_;
    // The bytes each user's own SQL added to the database (by user ID).
    std::unordered_map<std::string, int64_t> clientSqlGrowth_;
    TMessageWindow timerWindow_;
    TDataTransactionGate gate_;
    ComPtr<IZeDb> db_;
    // While a writable SQLite database is connected.
    std::unique_ptr<TWalCheckpointer> checkpointer_;

    TDbConnectionList connections_;
    std::unique_ptr<TIDManager> ids_;
    std::unique_ptr<TLockManager> locks_;
    std::unique_ptr<TKorvoDbLogManager> dbLogs_;
    std::unique_ptr<TNotifyManager> notify_;
    ComPtr<TUserManager> users_;
    ComPtr<TAddonDataManager> addonData_;
    ComPtr<TModulesManager> modules_;
    TStorageObjectList storages_;
    ComPtr<TMapObjectManager> mapObjects_;
    int32_t sysCommandSubject_ = 0;
    int32_t sysBroadcastSubject_ = 0;
    int32_t sysDbTableSubject_ = 0;
    ComPtr<TSemDataServer> semData_;
    std::unique_ptr<TServerRights> rights_;
    std::unique_ptr<TServerWriteRules> writeRules_;
    ComPtr<TKorvoServerRemoteComputerObject> remoteComputer_;
    ComPtr<TXmlDDocument> extraInfo_;
    TStateChanged onStateChanged_;
    std::function<bool(int32_t connection)> adminRights_;
};

// The server's open databases; the list holds a reference to each.
class TDbObjectList {
public:
    void Add(ComPtr<TDbObject> db) { items_.push_back(std::move(db)); }
    size_t Count() const noexcept { return items_.size(); }
    TDbObject& Get(size_t index) const { return *items_.at(index); }
    // The first database whose identifier equals id exactly; nullptr when none.
    TDbObject* FindByID(std::string_view id) const;

private:
    std::vector<ComPtr<TDbObject>> items_;
};

} // namespace korvo
