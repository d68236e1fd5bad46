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
// Everything runs on the server's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "db/DbConnParams.h"
#include "db/ResponseStreams.h"
#include "db/ZeDbs.h"
#include "platform/DateTime.h"
#include "platform/MessageQueue.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"
#include "server/StorageObject.h"

namespace korvo {

class TAddonDataManager;
class TCacheCoordinator;
class TIDManager;
class TKorvoDbLogManager;
class TKorvoServerLogManager;
class TKorvoServerRemoteComputerObject;
class TLockManager;
class TMapObjectManager;
class TModulesManager;
class TNotifyManager;
class TSemDataServer;
struct TSemDataAccess;
struct TDbTableChange;
class TUserManager;

inline constexpr const char* DbInfoNotFoundText = "Ошибка открытия базы: База данных не найдена";
inline constexpr const char* LogonRefusedText =
    "Ошибка присоединения пользователя: неверно указано имя пользователя или пароль.";
inline constexpr const char* UserAttachedText = "Ошибка присединения пользователя: пользователь уже присоединен";
inline constexpr const char* CallerNotFoundText = "Caller connection not found";
inline constexpr const char* SystemStorageNotFoundText = "Не найден список системных объектов (%s)";
inline constexpr const char* ServerOnlyChannelText = "Ошибка публикации: канал \"%s\" используется только сервером";
inline constexpr const char* ServerBindingText =
    "Ошибка открытия базы данных:\r\n"
    "Текущий экземпляр сервера отличается от того, которым база данных открывалась предыдущий раз.\r\n"
    "Дальнейшая работа с базой может привести к ошибкам.\r\n"
    "Нужно либо удалить привязку базы к серверу(!!!!), либо сменить генератор базы данных. \r\n"
    "Это можно сделать с помощью программы администрирования базы данных.";

// The interval of the close timer: ten minutes.
constexpr std::chrono::milliseconds DbCloseInterval{600000};
// The right that lets one user attach twice (on "NOID"/"NOID").
constexpr int32_t DbMultipleLogonRight = 64;

class TDbObject : public TOrbObject {
public:
    enum : uint8_t { StateClosed = 0, StateConnected = 1, StateOpen = 2 };
    using TStateChanged = std::function<void(TDbObject&)>;

    // The connection is created, not opened; the managers are made in the
    // order the notification subjects are numbered by. None of server,
    // queue, coordinator and serverLogs is owned.
    TDbObject(TOrbServer& server, TMessageQueue& queue, TCacheCoordinator* coordinator,
              TKorvoServerLogManager& serverLogs, ComPtr<IConnParams> params, std::string caption,
              std::string dbId, std::string serverId, TStateChanged onStateChanged = {});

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
    int32_t SysCommandSubject() const noexcept { return sysCommandSubject_; }
    int32_t SysBroadcastMessageSubject() const noexcept { return sysBroadcastSubject_; }
    int32_t SysDbTableSubject() const noexcept { return sysDbTableSubject_; }

    // The storage of that exact name; SystemStorageNotFoundText otherwise.
    TStorageObject& GetStorage(std::string_view name) const;
    // "<DB " + the parameters' text + ">".
    std::string GetConnParams() const { return ConnParamsToStr(*params_); }

    // Logon, then the user waits for the next attached connection; state 2.
    void AttachUser(const std::string& userName, const std::string& password);
    // Logon without recording anything; a refusal restores the state found.
    void CheckLogon(const std::string& userName, const std::string& password);
    // The user's identifier; refusals restore the state found.
    std::string Logon(const std::string& userName, const std::string& password);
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
    int32_t BeginTransaction();
    void Commit();
    void Rollback();

    // The database methods of a client (calling connection from the broker).
    std::string GetCurrentUserID() const { return CallerConnection().UserID; }
    int32_t GetConnectionID() const { return CallerConnection().Connection; }
    // [kind, text, parameters] to the "Audit" log for the caller.
    void WriteLog(std::string_view kind, std::string_view text, const Variant& params);
    std::string GenerateID();
    int32_t GetSessionUniqueValue();
    void Lock(std::string_view resource);
    void Unlock(std::string_view resource);
    // State 0 free, 1 held by the caller, 2 by another; the holder's user
    // name, "" when free or the holder has no record here.
    void GetLockInfo(std::string_view resource, int32_t& state, int32_t& count, std::string& userName) const;
    int32_t RegisterSubject(std::string_view name);
    void Subscribe(int32_t subject) { CallerConnection().Subscribe(subject); }
    void Unsubscribe(int32_t subject) { CallerConnection().Unsubscribe(subject); }
    // A client may not publish on a subject only the server publishes on.
    int32_t Publish(int32_t subject, const Variant& data);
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
    void StubAdded(TOrbStub* stub) override;
    void StubRemoved(TOrbStub* stub) override;

private:
    class TStateRestorer;

    void Connect();
    void Disconnect();
    void Open();
    void Close();
    void ReadDbInfo();
    void SetCloseTimer(bool enabled);
    void StateChanged();
    TSemDataAccess SemDataAccess();
    void WriteConnectionEvent(const TDbConnection& record, uint8_t event);
    bool IsServerOnlySubject(int32_t subject, const Variant& data) const;
    void DbXmlRequest(std::span<const uint8_t> request, IResponseWriter& answer);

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
    TMessageWindow timerWindow_;
    ComPtr<IZeDb> db_;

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
    ComPtr<TKorvoServerRemoteComputerObject> remoteComputer_;
    TStateChanged onStateChanged_;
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
