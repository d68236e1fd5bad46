// The data server's remote interfaces as the client programs see them. Each
// is implemented on the client by a proxy (KorvoServerProxy.h) that turns
// every call into one request by the rows of KorvoServerMethods.h; the
// comments of a row give the order of several results.
//
// Conventions of every method: strings are UTF-8; a method that returns an
// interface hands out the one proxy the client keeps for that server object;
// a method returning IResponseReader returns at once, and the caller reads
// the answer's chunks until ReadResponse answers false. String out
// parameters are cleared before the call, so a failing call leaves them
// empty. Failures: ERemote (the server's text), ESimpleOrb / ESimpleNet (the
// connection), the unmarshaller's errors (a short answer).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComBase.h"
#include "platform/Variant.h"
#include "remote/KorvoServerMethods.h"
#include "remote/SimpleNet.h"

namespace korvo {

// Files of the server machine.
struct IKorvoServerRemoteComputer : IUnknown {
    virtual Variant GetDrives(int32_t filter, const Variant& fields) = 0;
    virtual Variant GetFolderContent(std::string_view folder, const Variant& fields) = 0;
    virtual Variant FindFiles(std::string_view mask, const Variant& fields) = 0;
    virtual void CreateFolder(std::string_view path) = 0;
    virtual Variant RemoteOp5(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                              const Variant& defaultValue) = 0;
    virtual void RemoteOp6(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                           const Variant& value) = 0;
    virtual int32_t OpenFile(std::string_view name) = 0;
    virtual int32_t GetFileSize(int32_t handle) = 0;
    virtual int32_t SeekFile(int32_t handle, int32_t offset, int32_t origin) = 0;
    virtual std::vector<uint8_t> ReadFile(int32_t handle, int32_t count) = 0;
    virtual int32_t WriteFile(int32_t handle, std::span<const uint8_t> data) = 0;
    virtual void CloseFile(int32_t handle) = 0;
    virtual Variant GetFileInfo(std::string_view name, const Variant& fields) = 0;
    virtual Variant RemoteOp14(int32_t rootKey, std::string_view keyPath) = 0;
    virtual Variant RemoteOp15(int32_t rootKey, std::string_view keyPath) = 0;
    virtual std::string GetComputerName() = 0;
    virtual Variant GetShares() = 0;
    virtual std::vector<uint8_t> ReadFileAt(int32_t handle, int32_t offset, int32_t step, int32_t blockSize,
                                            int32_t count) = 0;

protected:
    ~IKorvoServerRemoteComputer() = default;
};
KORVO_INTERFACE_ID(IKorvoServerRemoteComputer, IID_IKorvoServerRemoteComputer);

// Add-on data by key.
struct IKorvoServerAddonData : IUnknown {
    virtual int32_t GetNotifySubject() = 0;
    virtual bool IsExists(std::string_view key) = 0;
    virtual std::vector<uint8_t> Get(std::string_view key) = 0;
    virtual void Append(std::string_view key, std::span<const uint8_t> data) = 0;
    virtual void Update(std::string_view key, std::span<const uint8_t> data) = 0;
    virtual void Delete(std::string_view key) = 0;

protected:
    ~IKorvoServerAddonData() = default;
};
KORVO_INTERFACE_ID(IKorvoServerAddonData, IID_IKorvoServerAddonData);

// Stored modules by owner and module identifier.
struct IKorvoServerModules : IUnknown {
    virtual int32_t GetNotifySubject() = 0;
    virtual ComPtr<IResponseReader> FetchModules(std::string_view ownerId) = 0;
    virtual bool IsExists(std::string_view ownerId, std::string_view moduleId) = 0;
    virtual std::vector<uint8_t> Get(std::string_view ownerId, std::string_view moduleId) = 0;
    virtual void Append(std::string_view ownerId, std::string_view moduleId,
                        std::span<const uint8_t> data) = 0;
    virtual void Update(std::string_view ownerId, std::string_view moduleId,
                        std::span<const uint8_t> data) = 0;
    virtual void Delete(std::string_view ownerId, std::string_view moduleId) = 0;

protected:
    ~IKorvoServerModules() = default;
};
KORVO_INTERFACE_ID(IKorvoServerModules, IID_IKorvoServerModules);

// Users, groups, access lists and preferences.
struct IKorvoServerUserManager : IUnknown {
    virtual int32_t GetNotifySubject() = 0;
    virtual Variant GetUserIDList() = 0;
    virtual Variant GetGroupIDList() = 0;
    virtual void GetUser(std::string_view id, std::string& userName, std::string& fullName,
                         std::string& description, std::string& password) = 0;
    virtual void GetGroup(std::string_view id, std::string& groupName, std::string& description) = 0;
    virtual void DeleteUser(std::string_view id) = 0;
    virtual void DeleteGroup(std::string_view id) = 0;
    virtual Variant GetUserMembership(std::string_view userId) = 0;
    virtual void UpdateUserMembership(std::string_view userId, const Variant& groupIds) = 0;
    virtual Variant GetGroupMembers(std::string_view groupId) = 0;
    virtual void UpdateGroupMembers(std::string_view groupId, const Variant& userIds) = 0;
    virtual void UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                            std::string_view description, std::string_view password) = 0;
    virtual void UpdateGroup(std::string_view id, std::string_view groupName,
                             std::string_view description) = 0;
    virtual std::string AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                                std::string_view description, std::string_view password) = 0;
    virtual std::string AddGroup(std::string_view id, std::string_view groupName,
                                 std::string_view description) = 0;
    virtual void SetProfileProjectID(std::string_view projectId) = 0;
    virtual std::string DoReadProfile(int32_t scope, std::string_view objectId, std::string_view key,
                                      std::string_view defaultValue) = 0;
    virtual void DoWriteProfile(int32_t scope, std::string_view objectId, std::string_view key,
                                std::string_view value) = 0;
    virtual Variant ReadACL(std::string_view objectId, std::string_view subclassId) = 0;
    virtual void WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) = 0;
    virtual Variant GetUserACLs(std::string_view id) = 0;

protected:
    ~IKorvoServerUserManager() = default;
};
KORVO_INTERFACE_ID(IKorvoServerUserManager, IID_IKorvoServerUserManager);

// Sectors and map-object information.
struct IKorvoServerMapObjects : IUnknown {
    virtual std::vector<uint8_t> GetSectorData(std::string_view sectorId) = 0;
    virtual void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) = 0;
    virtual bool IsObjectInfoExists(std::string_view id) = 0;
    virtual void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) = 0;
    virtual void UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                                  std::string_view sectorId) = 0;
    virtual void DeleteObjectInfo(std::string_view id) = 0;
    virtual void DeleteObjectInfoForLayer(std::string_view layerId) = 0;
    virtual ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view layerId) = 0;
    virtual ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId) = 0;
    virtual Variant GetTopoLinks(std::string_view id) = 0;
    virtual void SetTopoLinks(std::string_view id, const Variant& links) = 0;

protected:
    ~IKorvoServerMapObjects() = default;
};
KORVO_INTERFACE_ID(IKorvoServerMapObjects, IID_IKorvoServerMapObjects);

// One of the system storages.
struct IKorvoServerObjectStorage : IUnknown {
    virtual int32_t GetNotifySubject() = 0;
    virtual void Lock(std::string_view id) = 0;
    virtual void UnLock(std::string_view id) = 0;
    virtual std::vector<uint8_t> GetData(std::string_view id) = 0;
    virtual void Delete(std::string_view id) = 0;
    virtual void UpdateData(std::string_view id, std::span<const uint8_t> data) = 0;
    // The identifier used (the server makes one for an empty id).
    virtual std::string AppendData(std::string_view id, std::span<const uint8_t> data) = 0;
    virtual ComPtr<IResponseReader> FetchData() = 0;

protected:
    ~IKorvoServerObjectStorage() = default;
};
KORVO_INTERFACE_ID(IKorvoServerObjectStorage, IID_IKorvoServerObjectStorage);

// Administration of the data server.
struct IKorvoServerAdminObject : IUnknown {
    virtual std::string AttachDatabase(std::string_view location, std::string_view caption) = 0;
    virtual void DetachDatabase(std::string_view dbId) = 0;
    virtual void CloseConnection(int32_t connectionId) = 0;
    virtual int32_t GetDatabaseState(std::string_view connectionText) = 0;
    virtual void SetAdminPassword(std::string_view password) = 0;
    virtual void UpdateDatabase(std::string_view dbId, std::string_view caption,
                                std::string_view connectionText) = 0;
    // Returns without waiting for the server.
    virtual void Shutdown() = 0;
    virtual void SetLogFileNames(std::string_view workFile, std::string_view logFile) = 0;
    virtual void GetLogFileNames(std::string& workFile, std::string& logFile) = 0;
    virtual ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() = 0;

protected:
    ~IKorvoServerAdminObject() = default;
};
KORVO_INTERFACE_ID(IKorvoServerAdminObject, IID_IKorvoServerAdminObject);

// The lock each session of an open database holds under its own connection
// number while the database is open: the server names its holder's user to
// the other sessions, and lets no connection take another connection's.
inline constexpr std::string_view SessionLockPrefix = "KorvoSessions\\";
inline std::string SessionLockName(int32_t connection) {
    return std::string(SessionLockPrefix) + std::to_string(connection);
}

// One open database as one logged-on connection sees it.
struct IKorvoServerDb : IUnknown {
    virtual ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) = 0;
    virtual ComPtr<IKorvoServerUserManager> GetUserManager() = 0;
    virtual ComPtr<IKorvoServerMapObjects> GetMapObjects() = 0;
    virtual ComPtr<IKorvoServerModules> GetModules() = 0;
    virtual ComPtr<IKorvoServerAddonData> GetAddonData() = 0;
    virtual ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() = 0;
    virtual std::string GetDbID() = 0;
    virtual std::string GetConnParams() = 0;
    virtual void WriteLog(std::string_view computerName, std::string_view kind, std::string_view text,
                          const Variant& params) = 0;
    virtual std::string GetCurrentUserID() = 0;
    virtual int32_t GetConnectionID() = 0;
    virtual int32_t BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual std::string GenerateID() = 0;
    virtual int32_t GetSessionUniqueValue() = 0;
    virtual void Lock(std::string_view resourceId) = 0;
    virtual void Unlock(std::string_view resourceId) = 0;
    virtual void GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count,
                             std::string& userName) = 0;
    virtual int32_t RegisterSubject(std::string_view name) = 0;
    virtual void Subscribe(int32_t subject) = 0;
    virtual void Unsubscribe(int32_t subject) = 0;
    // The number of connections notified.
    virtual int32_t Publish(int32_t subject, const Variant& data) = 0;
    virtual std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) = 0;
    virtual void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) = 0;
    virtual Variant GetIDGroups() = 0;
    virtual int32_t AddIDGroup(std::string_view globalGroupId) = 0;
    virtual void EnsureIDGroupsForLocalIDs(const Variant& ids) = 0;
    virtual ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) = 0;

protected:
    ~IKorvoServerDb() = default;
};
KORVO_INTERFACE_ID(IKorvoServerDb, IID_IKorvoServerDb);

// The data server's root object.
struct IKorvoServer : IUnknown {
    virtual int32_t GetVersion() = 0;
    virtual Variant GetDatabases() = 0;
    virtual void CheckAttachDb(std::string_view dbId, std::string_view userName,
                               std::string_view password) = 0;
    virtual ComPtr<IKorvoServerDb> AttachDb(std::string_view dbId, std::string_view userName,
                                            std::string_view password) = 0;
    virtual Variant GetConnectionInfo() = 0;
    virtual ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view password) = 0;
    virtual bool HasAdminPassword() = 0;
    virtual ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t> request) = 0;

protected:
    ~IKorvoServer() = default;
};
KORVO_INTERFACE_ID(IKorvoServer, IID_IKorvoServer);

} // namespace korvo
