// The client's proxies of the data server's remote interfaces: one class per
// interface (KorvoServerTlb.h), each a TOrbProxy for one server object. Every
// method is one request coded by its row in KorvoServerMethods.h: arguments
// by their forms, results read from the first answer packet, an interface
// result turned into the client's one proxy for that object number, a
// streamed answer handed back as its reader at once, and administration
// method 9 sent without waiting.
//
// The classes are here for TOrbClient::FindOrCreateProxy and CreateRootObject
// (MakeProxy<TKorvoServerProxy>); callers hold the interfaces.
#pragma once

#include "remote/KorvoServerTlb.h"
#include "remote/SimpleOrb.h"

namespace korvo {

// A proxy that implements one remote interface.
template <class RemoteInterface> class TKorvoProxy : public TOrbProxy, public RemoteInterface {
public:
    using Interface = RemoteInterface;

    // Both values go to TOrbProxy; this class has no fields of its own. The number names the
    // server object that the requests of this proxy are addressed to.
    TKorvoProxy(TOrbClient& client, int32_t objectId) : TOrbProxy(client, objectId) {}
    // The remote interface brings its own set of IUnknown methods beside those of TOrbProxy.
    // Forwarding them to TOrbProxy gives the object one reference count, whichever base a caller
    // holds it through.
    KORVO_FORWARD_IUNKNOWN(TOrbProxy)

protected:
    // Decides which interfaces a query on this proxy can obtain. ProxyFor relies on it: a proxy
    // found under a known number but built for another interface must answer no, so that the
    // mismatch becomes an exception.
    bool GetInterface(const IID& iid, void** object) override {
        // The pointer is stored as void*, so it must first be cast to the exact interface type.
        // RemoteInterface is the second base and need not start at the same address as the object,
        // and a plain this would give callers the wrong function table.
        if (iid == InterfaceId<Interface>::value) {
            *object = static_cast<Interface*>(this);
            return true;
        }
        // Identifiers other than the proxy's own interface are left to the base class.
        return TOrbProxy::GetInterface(iid, object);
    }
};

// The root of the object tree: AttachDb leads to the database proxy and GetAdmin to the
// administration proxy, each as a new server object with a number of its own.
class TKorvoServerProxy final : public TKorvoProxy<IKorvoServer> {
public:
    using TKorvoProxy::TKorvoProxy;
    int32_t GetVersion() override;
    Variant GetDatabases() override;
    // Takes the credentials of AttachDb without producing an object; a normal return is the
    // positive answer.
    void CheckAttachDb(std::string_view dbId, std::string_view userName, std::string_view password) override;
    ComPtr<IKorvoServerDb> AttachDb(std::string_view dbId, std::string_view userName,
                                    std::string_view password) override;
    Variant GetConnectionInfo() override;
    ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view password) override;
    bool HasAdminPassword() override;
    // The returned reader still has the answer to deliver, so keep it until the reading is done.
    ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t> request) override;
};

// One attached database. It hands out the proxies for storages, users, map objects, modules, addon
// data and the remote computer, and carries the transaction, lock, subject and identifier requests
// itself.
class TKorvoServerDbProxy final : public TKorvoProxy<IKorvoServerDb> {
public:
    using TKorvoProxy::TKorvoProxy;
    ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) override;
    ComPtr<IKorvoServerUserManager> GetUserManager() override;
    ComPtr<IKorvoServerMapObjects> GetMapObjects() override;
    ComPtr<IKorvoServerModules> GetModules() override;
    ComPtr<IKorvoServerAddonData> GetAddonData() override;
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override;
    std::string GetDbID() override;
    std::string GetConnParams() override;
    void WriteLog(std::string_view computerName, std::string_view kind, std::string_view text,
                  const Variant& params) override;
    std::string GetCurrentUserID() override;
    int32_t GetConnectionID() override;
    // Ended by Commit or Rollback on the same proxy. There is no guard object, so the caller must
    // make sure that one of them is reached when an exception passes through.
    int32_t BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    std::string GenerateID() override;
    int32_t GetSessionUniqueValue() override;
    void Lock(std::string_view resourceId) override;
    void Unlock(std::string_view resourceId) override;
    // The three outputs are reset to 0, 0 and an empty text before the request, so earlier
    // contents are lost even if the call fails.
    void GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count,
                     std::string& userName) override;
    int32_t RegisterSubject(std::string_view name) override;
    // Takes a number from RegisterSubject or from a GetNotifySubject method of one of the other
    // proxies.
    void Subscribe(int32_t subject) override;
    void Unsubscribe(int32_t subject) override;
    int32_t Publish(int32_t subject, const Variant& data) override;
    // LocalIDToGlobalID is its inverse in shape: group and number make one local id here, and one
    // local id gives the group and number there.
    std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) override;
    void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) override;
    Variant GetIDGroups() override;
    int32_t AddIDGroup(std::string_view globalGroupId) override;
    void EnsureIDGroupsForLocalIDs(const Variant& ids) override;
    ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) override;
};

// Administration of the server, reached through GetAdmin. Databases and connections are named by
// identifier in the arguments, so one proxy serves for them all.
class TKorvoServerAdminProxy final : public TKorvoProxy<IKorvoServerAdminObject> {
public:
    using TKorvoProxy::TKorvoProxy;
    std::string AttachDatabase(std::string_view location, std::string_view caption) override;
    void DetachDatabase(std::string_view dbId) override;
    void CloseConnection(int32_t connectionId) override;
    int32_t GetDatabaseState(std::string_view connectionText) override;
    void SetAdminPassword(std::string_view password) override;
    // Three text views of the same type in a row; check their order at the call, as a swapped
    // caption and connection text would still compile.
    void UpdateDatabase(std::string_view dbId, std::string_view caption,
                        std::string_view connectionText) override;
    void Shutdown() override;
    void SetLogFileNames(std::string_view workFile, std::string_view logFile) override;
    // Both strings are emptied before the request and filled after it succeeds.
    void GetLogFileNames(std::string& workFile, std::string& logFile) override;
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override;
};

// A store of byte blocks under text ids. Blocks go out as spans, which are read during the call,
// and come back as vectors that belong to the caller.
class TKorvoServerObjectStorageProxy final : public TKorvoProxy<IKorvoServerObjectStorage> {
public:
    using TKorvoProxy::TKorvoProxy;
    int32_t GetNotifySubject() override;
    // Locks are requested and released one id at a time, and the proxy does not release them by
    // itself when an update fails.
    void Lock(std::string_view id) override;
    void UnLock(std::string_view id) override;
    std::vector<uint8_t> GetData(std::string_view id) override;
    void Delete(std::string_view id) override;
    void UpdateData(std::string_view id, std::span<const uint8_t> data) override;
    std::string AppendData(std::string_view id, std::span<const uint8_t> data) override;
    // The answer is read by the caller through the reader, in contrast to GetData, which returns
    // one finished block.
    ComPtr<IResponseReader> FetchData() override;
};

// Sector blocks and the records that place an object in a layer and a sector. RequestSectorData
// and SectorDataOf are not part of the remote interface, so a caller needs this class itself to
// use them.
class TKorvoServerMapObjectsProxy final : public TKorvoProxy<IKorvoServerMapObjects> {
public:
    using TKorvoProxy::TKorvoProxy;
    std::vector<uint8_t> GetSectorData(std::string_view sectorId) override;
    // GetSectorData in two steps, the same requests on the wire: the requests
    // of the sectors sent together without waiting, then each answer read
    // from its reader, so that several may be on their way at once.
    std::vector<ComPtr<IResponseReader>> RequestSectorData(std::span<const std::string> sectorIds);
    // The block shared with the answer it came in.
    static TSharedBytes SectorDataOf(IResponseReader& reader);
    void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) override;
    bool IsObjectInfoExists(std::string_view id) override;
    // Layer first, then sector, as in UpdateObjectInfo. Both are cleared before the request, so
    // neither may be the string that objectId views.
    void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) override;
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                          std::string_view sectorId) override;
    void DeleteObjectInfo(std::string_view id) override;
    // Named by layer, not by object: a single request covers the records of that layer.
    void DeleteObjectInfoForLayer(std::string_view layerId) override;
    ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view layerId) override;
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId) override;
    Variant GetTopoLinks(std::string_view id) override;
    void SetTopoLinks(std::string_view id, const Variant& links) override;
};

// Users, groups, their membership, stored profiles and access lists. Membership can be read and
// written from the user's side or from the group's side.
class TKorvoServerUserManagerProxy final : public TKorvoProxy<IKorvoServerUserManager> {
public:
    using TKorvoProxy::TKorvoProxy;
    int32_t GetNotifySubject() override;
    Variant GetUserIDList() override;
    Variant GetGroupIDList() override;
    // The password is among the outputs, so the caller's strings hold it after a successful call
    // and should be kept no longer than needed.
    void GetUser(std::string_view id, std::string& userName, std::string& fullName, std::string& description,
                 std::string& password) override;
    void GetGroup(std::string_view id, std::string& groupName, std::string& description) override;
    void DeleteUser(std::string_view id) override;
    void DeleteGroup(std::string_view id) override;
    Variant GetUserMembership(std::string_view userId) override;
    void UpdateUserMembership(std::string_view userId, const Variant& groupIds) override;
    Variant GetGroupMembers(std::string_view groupId) override;
    void UpdateGroupMembers(std::string_view groupId, const Variant& userIds) override;
    void UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                    std::string_view description, std::string_view password) override;
    void UpdateGroup(std::string_view id, std::string_view groupName, std::string_view description) override;
    // The id is an argument and the result is a string too, which lets the server answer with an
    // identifier of its own.
    std::string AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                        std::string_view description, std::string_view password) override;
    std::string AddGroup(std::string_view id, std::string_view groupName,
                         std::string_view description) override;
    void SetProfileProjectID(std::string_view projectId) override;
    // The default is an argument of the remote call, so an answer equal to it does not tell
    // whether a value was stored.
    std::string DoReadProfile(int32_t scope, std::string_view objectId, std::string_view key,
                              std::string_view defaultValue) override;
    void DoWriteProfile(int32_t scope, std::string_view objectId, std::string_view key,
                        std::string_view value) override;
    Variant ReadACL(std::string_view objectId, std::string_view subclassId) override;
    void WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) override;
    Variant GetUserACLs(std::string_view id) override;
};

// Modules are byte blocks named by an owner and a module id. Both are text, owner first throughout
// this class, and swapping them would compile.
class TKorvoServerModulesProxy final : public TKorvoProxy<IKorvoServerModules> {
public:
    using TKorvoProxy::TKorvoProxy;
    int32_t GetNotifySubject() override;
    ComPtr<IResponseReader> FetchModules(std::string_view ownerId) override;
    bool IsExists(std::string_view ownerId, std::string_view moduleId) override;
    std::vector<uint8_t> Get(std::string_view ownerId, std::string_view moduleId) override;
    // Meant for a module that is not there yet, with Update as its counterpart for an existing
    // one; the proxy sends whichever was called without testing IsExists.
    void Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override;
    void Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override;
    void Delete(std::string_view ownerId, std::string_view moduleId) override;
};

// Byte blocks under one key, with the same set of operations as the modules proxy apart from the
// stream that lists an owner's modules.
class TKorvoServerAddonDataProxy final : public TKorvoProxy<IKorvoServerAddonData> {
public:
    using TKorvoProxy::TKorvoProxy;
    int32_t GetNotifySubject() override;
    bool IsExists(std::string_view key) override;
    std::vector<uint8_t> Get(std::string_view key) override;
    void Append(std::string_view key, std::span<const uint8_t> data) override;
    void Update(std::string_view key, std::span<const uint8_t> data) override;
    void Delete(std::string_view key) override;
};

// Files, folders and keyed values on the computer the server object stands for. Paths and handles
// have their meaning there, so a handle from OpenFile is of no use to local file functions or to
// another server object.
class TKorvoServerRemoteComputerProxy final : public TKorvoProxy<IKorvoServerRemoteComputer> {
public:
    using TKorvoProxy::TKorvoProxy;
    Variant GetDrives(int32_t filter, const Variant& fields) override;
    Variant GetFolderContent(std::string_view folder, const Variant& fields) override;
    Variant FindFiles(std::string_view mask, const Variant& fields) override;
    void CreateFolder(std::string_view path) override;
    Variant RemoteOp5(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                      const Variant& defaultValue) override;
    void RemoteOp6(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                   const Variant& value) override;
    // The start of a sequence: open, then size, seek, read or write with the returned number, then
    // CloseFile.
    int32_t OpenFile(std::string_view name) override;
    int32_t GetFileSize(int32_t handle) override;
    // The offset is a signed 32-bit value, as is the result, so positions beyond 2147483647 cannot
    // be expressed.
    int32_t SeekFile(int32_t handle, int32_t offset, int32_t origin) override;
    std::vector<uint8_t> ReadFile(int32_t handle, int32_t count) override;
    int32_t WriteFile(int32_t handle, std::span<const uint8_t> data) override;
    void CloseFile(int32_t handle) override;
    Variant GetFileInfo(std::string_view name, const Variant& fields) override;
    Variant RemoteOp14(int32_t rootKey, std::string_view keyPath) override;
    Variant RemoteOp15(int32_t rootKey, std::string_view keyPath) override;
    std::string GetComputerName() override;
    Variant GetShares() override;
    // Passes its offset as an argument, in contrast to ReadFile, which takes just a handle and a
    // count and so depends on the position of the open file.
    std::vector<uint8_t> ReadFileAt(int32_t handle, int32_t offset, int32_t step, int32_t blockSize,
                                    int32_t count) override;
};

} // namespace korvo
