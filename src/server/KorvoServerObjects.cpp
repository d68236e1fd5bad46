// The data server's root object: start and stop, the databases of the
// configuration, the settings written back, and the root methods clients call.
#include "server/KorvoServerObjects.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "base/AXmlDom.h"
#include "base/LogFiles.h"
#include "base/SimpleXml.h"
#include "base/ZeSysUtils.h"
#include "db/ZeDbManagers.h"
#include "platform/CodePages.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "server/DbConnections.h"
#include "server/DbUpgrades.h"
#include "server/KorvoDbServerLogs.h"
#include "server/KorvoServerAdmin.h"
#include "server/MapObjectManager.h"
#include "server/ServerPasswords.h"
#include "server/ServerRights.h"
#include "server/UserManagers.h"

namespace korvo {

namespace {

constexpr const char* ServerObjectCompanyWord = "Zendrax";
constexpr const char* ServerObjectProductWord = "Korvo";
constexpr const char* ServerObjectProgramName = "KorvoServer";
constexpr const char* ServerObjectStartupElement = "startup";
constexpr const char* ServerObjectExtraDbElement = "extra-db-information";

// The string attribute, or the default made only when the attribute is absent.
template <class MakeDefault>
std::string ServerObjectConfigStr(const TConfigElement& root, std::string_view key, MakeDefault makeDefault) {
    const std::string value = root.GetStr(key, "");
    return value.empty() ? makeDefault() : value;
}

// A byte count of the configuration (beyond Int32's range too): 0 is no
// bound; absent, unreadable or negative keeps the default.
size_t ServerObjectConfigBytes(const TConfigElement& root, std::string_view key, int64_t defaultValue) {
    int64_t value = 0;
    return TryStrToInt64(root.GetStr(key, ""), value) && value >= 0 ? size_t(value) : size_t(defaultValue);
}

// Takes group and other permissions off the file (the configuration holds
// the administration password, if scrambled only).
void KeepServerConfigOwnerOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        chmod(path.c_str(), info.st_mode & 0700);
}

} // namespace

// ---- free functions

int32_t ReadServerPort(const TConfigElement& root) {
    std::string value;
    if (GetCmdLineSwitchValue("port", value)) {
        int32_t port = 0;
        return TryStrToInt(value, port) ? port : DefaultServerPort;
    }
    return root.GetInt("port", DefaultServerPort);
}

std::string VolumeSerialOf(const std::string& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return {};
    uint32_t halves[2] = {};
    static_assert(sizeof halves == sizeof info.f_fsid);
    std::memcpy(halves, &info.f_fsid, sizeof halves);
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08X", halves[0] ^ halves[1]);
    return text;
}

// ---- TLocationConnection

TLocationConnection::TLocationConnection(std::string_view location)
    : params_(StrToConnParams(location)), db_(GetZeDbManager()->OpenDatabase(params_->ToDriverXml(), true)) {}

TLocationConnection::~TLocationConnection() {
    try {
        db_->Close();
    } catch (...) {
    }
}

// ---- TKorvoServerObject

// One configuration update bracket (the configuration's lock held), closed
// on every path; the outermost close saves a changed file.
class TKorvoServerObject::TConfigUpdate {
public:
    explicit TConfigUpdate(TProgConfig& config) : config_(config), root_(*config.BeginUpdate()) {}
    ~TConfigUpdate() { config_.EndUpdate(); }
    TConfigUpdate(const TConfigUpdate&) = delete;
    TConfigUpdate& operator=(const TConfigUpdate&) = delete;

    TConfigElement& Root() const noexcept { return root_; }

private:
    TProgConfig& config_;
    TConfigElement& root_;
};

TKorvoServerObject::TKorvoServerObject(TKorvoServer& server, TProgConfig& config)
    : server_(server), config_(&config), logManager_(std::make_unique<TDbKorvoServerLogManager>()),
      logonGuard_(server, server.Queue()) {}

TKorvoServerObject::~TKorvoServerObject() = default;

void TKorvoServerObject::ReleaseLinks() {
    logonGuard_.Release();
    ClearDatabases();
    config_.Reset();
    TOrbObject::ReleaseLinks();
}

bool TKorvoServerObject::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServer>::value) {
        *object = static_cast<IKorvoServer*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

TProgConfig& TKorvoServerObject::Config() const {
    if (!config_) throw EInvalidOperation("The server's configuration is closed");
    return *config_;
}

void TKorvoServerObject::SetLogFileNamesValue(std::string workFile, std::string logFile) {
    workFile_ = std::move(workFile);
    logFile_ = std::move(logFile);
}

std::string TKorvoServerObject::FirstUserPasswordDigest() const {
    TConfigUpdate update(Config());
    return MakePasswordDigest(update.Root().GetPassword("first-user-password"));
}

// ---- start and stop

void TKorvoServerObject::Start() {
    int32_t port = DefaultServerPort;
    {
        TConfigUpdate update(Config());
        TConfigElement& root = update.Root();
        port = ReadServerPort(root);
        batchCount_ = root.GetInt("batch-count", DefaultMapObjectsBatchCount);
        clientSqlLimits_ = ReadClientSqlLimits(root);

        const int32_t interval = root.GetInt("keep-alive-interval", int32_t(server_.KeepAliveInterval()));
        const int32_t time = root.GetInt("keep-alive-time", int32_t(server_.KeepAliveTime()));
        server_.SetKeepAlive(root.GetBool("keep-alive", true), uint32_t(time), uint32_t(interval));
        const int32_t pending = root.GetInt(MaxPendingAnswerBytesKey, int32_t(DefaultMaxPendingAnswerBytes));
        server_.SetMaxPendingAnswerBytes(pending < 0 ? DefaultMaxPendingAnswerBytes : size_t(pending));
        // Room for the connections in the open-file limit, raised as far as the system allows.
        const int32_t connections = root.GetInt(MaxConnectionsKey, DefaultMaxConnections);
        const uint64_t files = RaiseOpenFileLimit();
        const int32_t cap = ConnectionCapForDescriptors(connections, files);
        server_.SetMaxConnections(cap);
        WorkLog().WriteFmt("Открытых файлов не более %d, соединений не более %d (\"%s\": %d)",
                           {files, cap, MaxConnectionsKey, connections});
        transactionIdleLimit_ = std::chrono::milliseconds(
            root.GetInt(TransactionIdleTimeoutKey, int32_t(DefaultTransactionIdleTimeout.count())));
        transactionWaitLimit_ = std::chrono::milliseconds(
            root.GetInt(TransactionWaitTimeoutKey, int32_t(DefaultTransactionWaitTimeout.count())));
        transactionLifetime_ = std::chrono::milliseconds(
            root.GetInt(TransactionMaxLifetimeKey, int32_t(DefaultTransactionMaxLifetime.count())));
        notifyLimits_ = ReadNotifyLimits(root);
        server_.SetMaxPeerConnections(root.GetInt(MaxPeerConnectionsKey, DefaultMaxPeerConnections));
        server_.SetMaxPeerWaiting(root.GetInt(MaxPeerWaitingKey, DefaultMaxPeerWaiting));
        server_.SetMaxAccountConnections(root.GetInt(MaxAccountConnectionsKey, DefaultMaxAccountConnections));
        server_.SetMaxLoggedOnPeerConnections(
            root.GetInt(MaxLoggedOnPeerConnectionsKey, DefaultMaxLoggedOnPeerConnections));
        const int32_t loggedOnBodyBytes = root.GetInt(MaxBodyBytesKey, DefaultMaxBodyBytes);
        server_.SetMaxBodyBytes(loggedOnBodyBytes < 0 ? 0 : size_t(loggedOnBodyBytes));
        const int32_t failureDelay = root.GetInt(LogonFailureDelayKey, DefaultLogonFailureDelayMs);
        logonGuard_.Throttle().SetFirstDelay(std::chrono::milliseconds(std::max(failureDelay, 0)));
        server_.SetLogonTimeout(std::chrono::milliseconds(root.GetInt(LogonTimeoutKey, DefaultLogonTimeoutMs)));
        server_.SetMaxPacketLengthBeforeLogon(
            root.GetInt(MaxPacketLengthBeforeLogonKey, DefaultMaxPacketLengthBeforeLogon));
        const int32_t bodyBytes = root.GetInt(MaxBodyBytesBeforeLogonKey, DefaultMaxBodyBytesBeforeLogon);
        server_.SetMaxBodyBytesBeforeLogon(bodyBytes < 0 ? 0 : size_t(bodyBytes));
        server_.SetBodyReceiveTimeout(
            std::chrono::milliseconds(root.GetInt(BodyReceiveTimeoutKey, DefaultBodyReceiveTimeoutMs)));
        server_.SetMaxHeldBytes(ServerObjectConfigBytes(root, MaxHeldBytesKey, DefaultMaxHeldBytes));
        server_.SetMaxAccountHeldBytes(
            ServerObjectConfigBytes(root, MaxAccountHeldBytesKey, DefaultMaxAccountHeldBytes));
        server_.SetMaxPeerHeldBytes(
            ServerObjectConfigBytes(root, MaxPeerHeldBytesKey, DefaultMaxPeerHeldBytes));

        adminPassword_ = root.GetPassword("admin-password");

        workFile_ = ServerObjectConfigStr(root, "work-file", [] {
            return MakeLogFilePath(ServerObjectCompanyWord, ServerObjectProductWord, ServerObjectProgramName,
                                   true, 1);
        });
        WorkLog().SetFileName(workFile_);
        logFile_ = ServerObjectConfigStr(root, "log-file", [] {
            return MakeLogFilePath(ServerObjectCompanyWord, ServerObjectProductWord, ServerObjectProgramName,
                                   true, 0);
        });
        ErrorLog().SetFileName(logFile_);

        // A copy of the program on another volume is another server.
        const std::string serial = VolumeSerialOf(ProgramFileName());
        serverId_ = root.GetStr("id", "");
        if (serverId_.empty() || root.GetStr("vsn", "") != serial) {
            root.SetStr("id", GUIDToString(CreateGUID()));
            root.SetStr("vsn", serial);
            serverId_ = root.GetStr("id", "");
        }
        resolveHostNames_ = root.GetBool("resolve-host-name", false);
        remoteComputerSettings_ = ReadRemoteComputerSettings(root);
    }
    KeepServerConfigOwnerOnly(Config().FilePath());
    logManager_->StartHook();
    server_.SetPort(port);
    server_.SetActive(true);
    startTime_ = Now();
}

void TKorvoServerObject::Stop() {
    server_.SetActive(false);
    ClearDatabases();
}

void TKorvoServerObject::ClearDatabases() {
    const TDbObjectList databases = std::exchange(databases_, {});
    for (size_t i = 0; i < databases.Count(); ++i)
        databases.Get(i).ReleaseLinks();
}

// ---- databases

void TKorvoServerObject::OpenStartupDatabases() {
    if (startupLoaded_) return;
    TConfigUpdate update(Config());
    TConfigElement& root = update.Root();
    const std::unique_ptr<TConfigElementList> elements = root.FindChildren(ServerObjectStartupElement);
    startupLoaded_ = true;
    if (elements->Count() == 0) {
        std::string location;
        if (!GetCmdLineSwitchValue("default-database", location))
            location = root.GetStr("default-database", "");
        if (!location.empty()) OpenDefaultDatabase(location);
        return;
    }
    for (int i = 0; i < elements->Count(); ++i) {
        TConfigElement& element = *elements->GetItem(i);
        const std::string connectionText = element.Text();
        const std::string dbId = element.GetStr("id", "");
        const std::string caption = element.GetStr("caption", dbId);
        try {
            CheckStartupDatabase(connectionText);
        } catch (const std::exception& error) {
            LogException(error, "TKorvoMasterServer.StartServer");
        }
        // An element whose text names no database at all cannot be listed.
        try {
            DoOpenDb(connectionText, dbId, &element, false, caption);
        } catch (const std::exception& error) {
            LogException(error, "TKorvoMasterServer.StartServer");
        }
    }
}

void TKorvoServerObject::CheckStartupDatabase(const std::string& connectionText) {
    const TLocationConnection check(connectionText);
    switch (GetDbVersionState(check.Db())) {
    case dvsNoDatabase:
        throw Exception(NotKorvoDbText);
    case dvsNeedsUpgrade:
    case dvsNeedsConfigConversion:
        throw Exception(DbNeedsUpgradeText);
    case dvsNewer:
        throw Exception(DbNewerThanServerText);
    default:
        break;
    }
}

void TKorvoServerObject::OpenDefaultDatabase(const std::string& fileName) {
    const ComPtr<IConnParams> params = CreateConnParams({"ENGINE", "SQLite", "FILE", fileName});
    const ComPtr<TKorvoServerAdminObject> admin(new TKorvoServerAdminObject(*this));
    try {
        // The server's own start step, not a change the caller made.
        admin->ListDatabase(ConnParamsToStr(*params), DefaultDatabaseCaption);
        StoreSettings();
    } catch (const std::exception& error) {
        LogException(error, "TKorvoMasterServer.StartServer");
    }
    admin->ReleaseLinks();
}

ComPtr<TDbObject> TKorvoServerObject::DoOpenDb(const std::string& connectionText, const std::string& dbId,
                                               TConfigElement* element, bool bindToServer,
                                               const std::string& caption) {
    const ComPtr<TDbObject> db(new TDbObject(server_, server_.Queue(), &cacheCoordinator_, *logManager_,
                                             StrToConnParams(connectionText), caption, dbId, serverId_,
                                             [this](TDbObject& changed) { DatabaseStateChanged(changed); },
                                             element));
    db->SetAdminRightsCheck([this](int32_t connection) { return HasAdminRights(connection); });
    db->MapObjectManager().SetBatchCount(batchCount_);
    db->SetClientSqlLimits(clientSqlLimits_);
    db->TransactionGate().SetLimits(transactionIdleLimit_, transactionWaitLimit_, transactionLifetime_);
    db->NotifyManager().SetLimits(notifyLimits_);
    db->SetResolveHostNames(resolveHostNames_);
    try {
        db->SetState(TDbObject::StateConnected);
        if (bindToServer) db->BindToServer();
        db->CheckServerBinding();
        db->SetState(TDbObject::StateClosed);
    } catch (const std::exception& error) {
        LogException(error, "TKorvoServerObject.DoOpenDb");
    }
    // The journals take their settings from the "log" elements.
    db->SetExtraInfo(db->ExtraInfo());
    databases_.Add(db);
    return db;
}

ComPtr<TXmlDElement> TKorvoServerObject::ExtraDbInformation(TDbObject& db) const {
    ComPtr<TXmlDElement> result(new TXmlDElement(ServerObjectExtraDbElement));
    db.GetExtraInfo(*result);
    return result;
}

void TKorvoServerObject::RemoveDatabase(TDbObject& db) {
    const ComPtr<TDbObject> keep(&db);
    TDbObjectList rest;
    for (size_t i = 0; i < databases_.Count(); ++i)
        if (&databases_.Get(i) != &db) rest.Add(ComPtr<TDbObject>(&databases_.Get(i)));
    databases_ = std::move(rest);
}

TDbObject& TKorvoServerObject::DatabaseOrRaise(std::string_view dbId, const char* notOpenText) const {
    TDbObject* db = FindDatabase(dbId);
    if (!db) throw Exception(notOpenText);
    return *db;
}

// ---- settings and notifications

void TKorvoServerObject::SaveSettings() {
    LogAdministration("Изменение настроек сервера данных.");
    StoreSettings();
}

void TKorvoServerObject::StoreSettings() {
    TConfigUpdate update(Config());
    TConfigElement& root = update.Root();
    root.RemoveChildren(ServerObjectStartupElement);
    root.SetPassword("admin-password", adminPassword_);
    root.SetStr("work-file", workFile_);
    WorkLog().SetFileName(workFile_);
    root.SetStr("log-file", logFile_);
    ErrorLog().SetFileName(logFile_);
    for (size_t i = 0; i < databases_.Count(); ++i) {
        TDbObject& db = databases_.Get(i);
        TConfigElement* startup = root.AddChild(ServerObjectStartupElement);
        startup->SetStr("id", db.DbID());
        startup->SetStr("caption", db.Caption());
        startup->SetText(db.ConnParamsText());
        const ComPtr<TXmlDElement> extra = ExtraDbInformation(db);
        for (TXmlDNode* child = extra->GetFirstChild(); child; child = child->NextSibling()) {
            if (child->NodeType() != TXmlDNodeType::dnElement) continue;
            startup->AddChild(child->NodeName())->LoadFromXml(static_cast<TXmlDElement*>(child), true);
        }
    }
    NotifyServerChanged();
}

void TKorvoServerObject::UpdateStartupElement(TDbObject& db) {
    TConfigUpdate update(Config());
    TConfigElement* startup =
        update.Root().FindChild(ServerObjectStartupElement, {MakeConfigAttrValue("id", db.DbID())}, true);
    startup->SetStr("id", db.DbID());
    startup->SetStr("caption", db.Caption());
    startup->SetText(db.ConnParamsText());
}

void TKorvoServerObject::LogAdministration(std::string_view text) {
    WorkLog().WriteFmt("Администрирование: %s (пользователь - %s)", {text, CallerAddress()});
}

void TKorvoServerObject::NotifyServerChanged() {
    server_.SendNotification(0, 0, 0, {});
}

void TKorvoServerObject::DatabaseStateChanged(TDbObject&) {
    NotifyServerChanged();
}

// ---- administration rights

int32_t TKorvoServerObject::CallerConnection() const {
    return server_.CurrentConnectionID();
}

std::string TKorvoServerObject::CallerAddress() const {
    return server_.GetConnectionAddress(CallerConnection());
}

bool TKorvoServerObject::IsLoopbackConnection(int32_t connection) const {
    if (connection == 0) return true;
    in_addr address{};
    return inet_pton(AF_INET, server_.GetConnectionAddress(connection).c_str(), &address) == 1 &&
           IsLoopbackAddress(address);
}

void TKorvoServerObject::ConnectionActive(int32_t connection) {
    for (size_t i = 0; i < databases_.Count(); ++i)
        databases_.Get(i).ConnectionActive(connection);
}

void TKorvoServerObject::SetKeepAliveSettings(bool on, uint32_t time, uint32_t interval) {
    {
        TConfigUpdate update(Config());
        TConfigElement& root = update.Root();
        root.SetBool("keep-alive", on);
        root.SetInt("keep-alive-time", int32_t(time));
        root.SetInt("keep-alive-interval", int32_t(interval));
    }
    server_.SetKeepAlive(on, time, interval);
}

bool TKorvoServerObject::HasAdminRights(int32_t connection) const {
    if (connection == 0 || adminConnections_.count(connection) != 0) return true;
    return adminPassword_.empty() && IsLoopbackConnection(connection);
}

void TKorvoServerObject::CheckRequestGate(const TRequestRight& right, int32_t connection,
                                          IUnknown* object) const {
    if (right.Gate == TRequestGate::Anyone || connection == 0 || HasAdminRights(connection)) return;
    if (right.Gate == TRequestGate::Administration) throw Exception(RequestNoAdministrationText);
    const TDbConnection* record = nullptr;
    TDbObject* owner = nullptr;
    for (size_t i = 0; i < databases_.Count() && !owner; ++i)
        if (databases_.Get(i).Owns(object)) owner = &databases_.Get(i);
    if (owner) record = owner->Connections().Find(connection);
    if (!record) throw Exception(RequestNotAttachedText);
    if (right.Gate == TRequestGate::DbAdministrator && !owner->Rights().IsAdministrator(record->UserID))
        throw Exception(AdminOnlyText);
}

void TKorvoServerObject::ConnectionClosed(int32_t connection) {
    adminConnections_.erase(connection);
}

// ---- IKorvoServer

// The extra information as the caller may see it: passwords blanked for a
// connection without administration rights.
std::string TKorvoServerObject::ExtraInfoXmlFor(TDbObject& db, bool administrator) const {
    const ComPtr<TXmlDElement> extra = ExtraDbInformation(db);
    if (!administrator) BlankServerXmlPasswords(*extra);
    return extra->GetXml();
}

Variant TKorvoServerObject::GetDatabases() {
    OpenStartupDatabases();
    const bool administrator = HasAdminRights(CallerConnection());
    std::vector<Variant> rows;
    rows.reserve(databases_.Count());
    for (size_t i = 0; i < databases_.Count(); ++i) {
        TDbObject& db = databases_.Get(i);
        const Variant row[] = {
            Variant(db.DbID()),
            Variant(db.Caption()),
            Variant(administrator ? db.ConnParamsText() : ConnParamsTextWithoutPasswords(db.ConnParams())),
            Variant(false),
            Variant(db.State()),
            Variant(db.BoundServerID()),
            Variant::FromDate(db.OpenTime()),
            Variant(db.LastError()),
            Variant(ExtraInfoXmlFor(db, administrator)),
        };
        rows.push_back(Variant::CreateVariantArray(row));
    }
    return Variant::CreateVariantArray(rows);
}

namespace {

// The account of a database logon as the failures count it: the database and
// the user name as the server compares it, at most 128 bytes of it.
std::string LogonTryAccount(std::string_view dbId, std::string_view userName) {
    std::string account(dbId);
    account += '\n';
    account += AnsiUpperCase(Trim(userName)).substr(0, 128);
    return account;
}

// The account of the administration.
constexpr std::string_view AdministrationAccount = "\nadministration";

} // namespace

void TKorvoServerObject::LogSkippedFailures(uint64_t skipped) const {
    if (skipped != 0) WorkLog().WriteFmt("Записи о неудачных входах пропущены: %d", {skipped});
}

void TKorvoServerObject::LogCallerOn(const std::string& account) {
    switch (server_.SetConnectionLoggedOn(CallerConnection(), account)) {
    case TLogonAdmission::Admitted:
        return;
    case TLogonAdmission::AccountFull:
        throw Exception(LogonAccountFullText);
    case TLogonAdmission::PeerFull:
        throw Exception(LogonPeerFullText);
    }
}

void TKorvoServerObject::TryDbLogon(TDbObject& db, std::string_view userName, const char* failureFormat,
                                    const TLogonGuard::TTry& tryLogon) {
    logonGuard_.Try(
        CallerConnection(), LogonTryAccount(db.DbID(), userName), tryLogon, [&](uint64_t skipped) {
            LogSkippedFailures(skipped);
            WorkLog().WriteFmt(failureFormat,
                               {LogSafeText(db.Caption()), LogSafeText(userName), CallerAddress()});
        });
}

void TKorvoServerObject::CheckAttachDb(std::string_view dbId, std::string_view userName,
                                       std::string_view password) {
    OpenStartupDatabases();
    TDbObject& db = DatabaseOrRaise(dbId, CheckAttachDbNotOpenText);
    TryDbLogon(db, userName, "Неудачная проверка входа в БД \"%s\": пользователь \"%s\" (адрес %s)",
               [&] { db.CheckLogon(std::string(userName), std::string(password)); });
}

ComPtr<IKorvoServerDb> TKorvoServerObject::AttachDb(std::string_view dbId, std::string_view userName,
                                                    std::string_view password) {
    OpenStartupDatabases();
    TDbObject& db = DatabaseOrRaise(dbId, AttachDbNotOpenText);
    TryDbLogon(db, userName, "Неудачный вход в БД \"%s\": пользователь \"%s\" (адрес %s)",
               [&] { db.AttachUser(std::string(userName), std::string(password)); });
    LogCallerOn(db.DbID() + '\n' + db.PendingUserID());
    return QueryInterfaceAs<IKorvoServerDb>(static_cast<IOrbObject*>(&db));
}

Variant TKorvoServerObject::GetConnectionInfo() {
    OpenStartupDatabases();
    std::vector<Variant> rows;
    for (size_t i = 0; i < databases_.Count(); ++i) {
        TDbObject& db = databases_.Get(i);
        for (size_t j = 0; j < db.Connections().Count(); ++j) {
            const TDbConnection& record = db.Connections().Get(j);
            const ComPtr<TXmlDDocument> doc = NewXmlDocument("windows-1251");
            const ComPtr<TXmlDElement> info(new TXmlDElement("ExtraConnectionInfo"));
            info->SetAttribute("host", record.Host);
            info->SetAttribute("ip", record.Address);
            doc->AppendChild(info.Get());
            const Variant row[] = {Variant(record.Connection), Variant(db.DbID()), Variant(record.UserID),
                                   Variant(record.UserName), Variant(doc->GetXml())};
            rows.push_back(Variant::CreateVariantArray(row));
        }
    }
    return Variant::CreateVariantArray(rows);
}

ComPtr<IKorvoServerAdminObject> TKorvoServerObject::GetAdmin(std::string_view password) {
    OpenStartupDatabases();
    const int32_t caller = CallerConnection();
    if (!adminPassword_.empty()) {
        logonGuard_.Try(
            caller, AdministrationAccount,
            [&] {
                if (password != adminPassword_) throw ELogonRefused(AdminWrongPasswordText);
            },
            [&](uint64_t skipped) {
                LogSkippedFailures(skipped);
                LogAdministration("Отказ в получении административного доступа, не верно задан пароль.");
            });
    } else if (!IsLoopbackConnection(caller)) {
        throw Exception(AdminLoopbackOnlyText);
    }
    LogCallerOn(std::string(AdministrationAccount));
    const ComPtr<TKorvoServerAdminObject> admin(new TKorvoServerAdminObject(*this));
    if (caller != 0) adminConnections_.insert(caller);
    LogAdministration("Получение административного доступа.");
    return ComPtr<IKorvoServerAdminObject>(admin.Get());
}

// ---- TKorvoServer

namespace {

TMessageQueue& KorvoServerQueue(TMessageQueue* queue) {
    if (queue) return *queue;
    TMessageQueue* current = TMessageQueue::Current();
    if (!current) throw EInvalidOperation("The data server needs a message queue on its thread");
    return *current;
}

} // namespace

TKorvoServer::TKorvoServer(TProgConfig& config, TMessageQueue* queue, TOrbStubClass rootStub)
    : TKorvoServerBase(queue, rootStub), queue_(KorvoServerQueue(queue)),
      serverObject_(new TKorvoServerObject(*this, config)) {}

TKorvoServer::~TKorvoServer() {
    try {
        serverObject_->Stop();
    } catch (...) {
    }
    serverObject_->ReleaseLinks();
    serverObject_.Reset();
}

void TKorvoServer::CheckRequestGate(const TRequestRight& right, int32_t connectionId, IUnknown* object) {
    serverObject_->CheckRequestGate(right, connectionId, object);
}

ComPtr<IKorvoServer> TKorvoServer::GetRootObject() {
    return ComPtr<IKorvoServer>(serverObject_.Get());
}

void TKorvoServer::DoClientDisconnect(int32_t connectionId) {
    TOrbServer::DoClientDisconnect(connectionId);
    serverObject_->ConnectionClosed(connectionId);
}

void TKorvoServer::DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command,
                                   std::span<const uint8_t> request,
                                   const ComPtr<IResponseWriter>& response) {
    struct TActivity {
        TKorvoServerObject& Server;
        const int32_t Connection;
        ~TActivity() { Server.ConnectionActive(Connection); }
    } activity{*serverObject_, connectionId};
    serverObject_->ConnectionActive(connectionId);
    TKorvoServerBase::DoClientRequest(connectionId, receiver, command, request, response);
}

} // namespace korvo
