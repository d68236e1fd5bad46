// The data server's root. TKorvoServer (the broker listening for clients)
// owns one TKorvoServerObject, the object a client gets for the class name
// "KorvoServer": it reads the server's configuration and starts listening,
// keeps the open databases, opens those of the configuration on the first
// request that needs them, attaches clients to them, hands out
// administration objects (KorvoServerAdmin.h) and writes the settings back.
//
// A connection has logged on (the transport's limits of connections that
// have not no longer apply to it) once its AttachDb or GetAdmin succeeded
// (a CheckAttachDb only checks): it counts then for its peer and for the
// account it logged on as (the user of the database, or the
// administration), and a logon above the transport's caps is refused. Failed
// logons, also of CheckAttachDb, are slowed down per peer and account
// (server/LogonGuards.h).
//
// Administration rights belong to a connection: it gains them with a
// successful GetAdmin and keeps them until it closes. While no
// administration password is set a loopback connection (127.0.0.0/8) has
// them without asking, and GetAdmin from any other address is refused.
// Requests made inside the server (no calling connection) have them too.
//
// Everything runs on the server's main thread; the configuration is entered
// through BeginUpdate/EndUpdate around every access.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"
#include "base/CacheManagers.h"
#include "base/ProgConfigs.h"
#include "remote/KorvoServerTlb.h"
#include "server/DbObjects.h"
#include "server/KorvoServerLogs.h"
#include "server/KorvoServerStubs.h"
#include "server/LogonGuards.h"
#include "server/NotifyManagers.h"
#include "server/RemoteComputerObject.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

class TKorvoServer;

constexpr int32_t DefaultServerPort = 3060;
constexpr int32_t KorvoServerVersion = 5;

inline constexpr const char* CheckAttachDbNotOpenText =
    "Ошибка проверки присоединения к БД: Указанная БД не открыта";
inline constexpr const char* AttachDbNotOpenText = "Ошибка присоединения к БД: Указанная БД не открыта.";
inline constexpr const char* AdminWrongPasswordText =
    "Ошибка администрирования сервера данных: неверно задан пароль";
inline constexpr const char* AdminLoopbackOnlyText =
    "Ошибка администрирования сервера данных: без пароля доступ разрешён только с этого компьютера";
inline constexpr const char* LogonAccountFullText =
    "Вход отклонён: у этого пользователя открыто наибольшее допустимое число соединений";
inline constexpr const char* LogonPeerFullText =
    "Вход отклонён: с этого адреса открыто наибольшее допустимое число соединений";
inline constexpr const char* NotKorvoDbText = "Not an Korvo Db";
inline constexpr const char* DbNeedsUpgradeText = "Требуется апргейд базы.";
inline constexpr const char* DbNewerThanServerText = "Версия базы старше версии сервера.";

// The caption of the database the server creates at "default-database".
inline constexpr const char* DefaultDatabaseCaption = "Korvo";

// The listening port: the value of the command-line switch "port" ("-port:N"
// or "/port:N"), 3060 when that value is not a number; without the switch
// the key "port" of root (default 3060).
int32_t ReadServerPort(const TConfigElement& root);

// The serial number of the file system that holds path: its statfs f_fsid,
// both halves xor-ed, as 8 upper-case hexadecimal digits; "" when it cannot
// be queried.
std::string VolumeSerialOf(const std::string& path);

// A relational connection opened for the database a location text names
// (StrToConnParams, the driver manager), closed when it goes.
class TLocationConnection {
public:
    explicit TLocationConnection(std::string_view location);
    ~TLocationConnection();
    TLocationConnection(const TLocationConnection&) = delete;
    TLocationConnection& operator=(const TLocationConnection&) = delete;

    IConnParams& Params() const noexcept { return *params_; }
    IZeDb& Db() const noexcept { return *db_; }

private:
    ComPtr<IConnParams> params_;
    ComPtr<IZeDb> db_;
};

class TKorvoServerObject : public TOrbObject, public IKorvoServer {
public:
    // The program's shutdown request (server, the administration object asking).
    using TOnShutdown = std::function<void(TKorvoServer& server, IUnknown* sender)>;

    // config is kept referenced until ReleaseLinks.
    TKorvoServerObject(TKorvoServer& server, TProgConfig& config);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)
    // Frees the databases and lets the configuration go.
    void ReleaseLinks() override;

    TKorvoServer& Server() const noexcept { return server_; }
    TCacheCoordinator& CacheCoordinator() noexcept { return cacheCoordinator_; }
    TKorvoServerLogManager& LogManager() const noexcept { return *logManager_; }
    TDbObjectList& Databases() noexcept { return databases_; }
    const std::string& ServerID() const noexcept { return serverId_; }
    const std::string& AdminPassword() const noexcept { return adminPassword_; }
    void SetAdminPasswordValue(std::string password) { adminPassword_ = std::move(password); }
    TDateTime StartTime() const noexcept { return startTime_; }
    const std::string& WorkFile() const noexcept { return workFile_; }
    const std::string& LogFile() const noexcept { return logFile_; }
    void SetLogFileNamesValue(std::string workFile, std::string logFile);
    bool StartupLoaded() const noexcept { return startupLoaded_; }
    int32_t BatchCount() const noexcept { return batchCount_; }
    bool ResolveHostNames() const noexcept { return resolveHostNames_; }
    // The drive map and read limit of the administration's file access.
    const TRemoteComputerSettings& RemoteComputerSettings() const noexcept { return remoteComputerSettings_; }
    // The digest every database the server creates gives its first user.
    std::string FirstUserPasswordDigest() const;
    const TOnShutdown& OnShutdown() const noexcept { return onShutdown_; }
    void SetOnShutdown(TOnShutdown handler) { onShutdown_ = std::move(handler); }

    // Reads the configuration and starts listening; databases are not opened.
    void Start();
    // Stops listening (every client connection closes) and frees the databases.
    void Stop();
    // Once per server lifetime: the databases of the configuration, each
    // checked and listed also when it fails; with none configured, the
    // "default-database" when one is set.
    void OpenStartupDatabases();
    // Creates, checks and lists one database object; failures of the check
    // are logged and kept as the database's error text.
    ComPtr<TDbObject> DoOpenDb(const std::string& connectionText, const std::string& dbId,
                               TConfigElement* element, bool bindToServer, const std::string& caption);
    // An administration change: logged as one, then StoreSettings.
    void SaveSettings();
    // Password, log paths and one "startup" element per database back into
    // the configuration; then every connection hears of the change.
    void StoreSettings();
    // The "startup" element of the database (made when missing) takes its
    // identifier, caption and connection text; the file is saved.
    void UpdateStartupElement(TDbObject& db);
    // "Администрирование: <text> (пользователь - <caller's address>)" to the work log.
    void LogAdministration(std::string_view text);
    // A kind-1 packet (object 0, method 0, no body) to every connection.
    void NotifyServerChanged();
    void DatabaseStateChanged(TDbObject& db);

    // The database whose identifier equals dbId exactly; nullptr when none.
    TDbObject* FindDatabase(std::string_view dbId) const { return databases_.FindByID(dbId); }
    // Takes the database out of the list (its last holder frees it).
    void RemoveDatabase(TDbObject& db);
    // The element "extra-db-information" of a listed database: its caption
    // and its extra information (the nested elements of its configuration
    // element when it was opened).
    ComPtr<TXmlDElement> ExtraDbInformation(TDbObject& db) const;
    std::string ExtraInfoXmlFor(TDbObject& db, bool administrator) const;

    // Administration rights of a connection (0: the server itself).
    bool HasAdminRights(int32_t connection) const;
    // The gate of the table of rights for a request of the connection on
    // object (RequestRights.h); raises its refusal.
    void CheckRequestGate(const TRequestRight& right, int32_t connection, IUnknown* object) const;
    // The connection of the request being served (0: none).
    int32_t CallerConnection() const;
    // The transport's keep-alive, also written to the configuration.
    void SetKeepAliveSettings(bool on, uint32_t time, uint32_t interval);
    // The transport's news that a connection ended: its rights go.
    void ConnectionClosed(int32_t connection);
    // A request of the connection begins or ends: a transaction it holds is not idle.
    void ConnectionActive(int32_t connection);

    // IKorvoServer
    int32_t GetVersion() override { return KorvoServerVersion; }
    Variant GetDatabases() override;
    void CheckAttachDb(std::string_view dbId, std::string_view userName, std::string_view password) override;
    ComPtr<IKorvoServerDb> AttachDb(std::string_view dbId, std::string_view userName,
                                    std::string_view password) override;
    Variant GetConnectionInfo() override;
    ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view password) override;
    bool HasAdminPassword() override { return !adminPassword_.empty(); }
    // The server XML requests, answered into memory; defined with their
    // dispatch in ServerXmlRequests.cpp, which builds on this unit.
    ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t> request) override;

protected:
    ~TKorvoServerObject() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // Closes the configuration's update bracket on every path.
    class TConfigUpdate;

    TProgConfig& Config() const;
    TDbObject& DatabaseOrRaise(std::string_view dbId, const char* notOpenText) const;
    void OpenDefaultDatabase(const std::string& fileName);
    void CheckStartupDatabase(const std::string& connectionText);
    void ClearDatabases();
    std::string CallerAddress() const;
    bool IsLoopbackConnection(int32_t connection) const;
    // The caller's connection logs on as account; a refusal of the transport raises.
    void LogCallerOn(const std::string& account);
    // The lines of a failed logon: first those left out before it.
    void LogSkippedFailures(uint64_t skipped) const;
    // A logon try on db as userName through the guard; failureFormat: the
    // work log's line of a failure (the database, the user, the address).
    void TryDbLogon(TDbObject& db, std::string_view userName, const char* failureFormat,
                    const TLogonGuard::TTry& tryLogon);

    TKorvoServer& server_;
    ComPtr<TProgConfig> config_;
    TCacheCoordinator cacheCoordinator_;
    std::string serverId_;
    std::string adminPassword_;
    TDateTime startTime_ = 0;
    std::string workFile_;
    std::string logFile_;
    TDbObjectList databases_;
    std::unique_ptr<TKorvoServerLogManager> logManager_;
    bool startupLoaded_ = false;
    int32_t batchCount_ = 100;
    TClientSqlLimits clientSqlLimits_;
    bool resolveHostNames_ = false;
    // The limits of the data transactions ("transaction-idle-timeout", "transaction-wait-timeout",
    // "transaction-max-lifetime").
    std::chrono::milliseconds transactionIdleLimit_ = DefaultTransactionIdleTimeout;
    std::chrono::milliseconds transactionWaitLimit_ = DefaultTransactionWaitTimeout;
    std::chrono::milliseconds transactionLifetime_ = DefaultTransactionMaxLifetime;
    // The bounds of notifications and subjects ("max-notification-bytes", ...).
    TNotifyLimits notifyLimits_;
    TRemoteComputerSettings remoteComputerSettings_;
    std::set<int32_t> adminConnections_;
    TOnShutdown onShutdown_;
    TLogonGuard logonGuard_;
};

// The broker of the data server; owns the server object.
class TKorvoServer : public TKorvoServerBase {
public:
    // queue: the main thread's (nullptr: the calling thread's). rootStub:
    // the stub class that serves the server object to clients (nullptr:
    // TKorvoServerStub).
    explicit TKorvoServer(TProgConfig& config, TMessageQueue* queue = nullptr,
                          TOrbStubClass rootStub = nullptr);
    // Stops, then frees the server object.
    ~TKorvoServer() override;

    TKorvoServerObject& ServerObject() const noexcept { return *serverObject_; }
    TMessageQueue& Queue() const noexcept { return queue_; }
    void CheckRequestGate(const TRequestRight& right, int32_t connectionId, IUnknown* object) override;

protected:
    // The server object's IKorvoServer.
    ComPtr<IKorvoServer> GetRootObject() override;
    void DoClientDisconnect(int32_t connectionId) override;
    // The databases hear of the connection's activity before and after.
    void DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command,
                         std::span<const uint8_t> request, const ComPtr<IResponseWriter>& response) override;

private:
    TMessageQueue& queue_;
    ComPtr<TKorvoServerObject> serverObject_;
};

} // namespace korvo
