// The typed layer between the client's code and the proxies of an open
// database: one helper per server interface. Every wrapped call checks that a
// database is open, names its operation in errors, and treats a transport
// failure (ESimpleNet) as a lost connection:
//   1. a helper whose owner is disconnected sends nothing and gives the
//      method's empty result;
//   2. otherwise the call goes to the server; ESimpleNet goes to
//      TDbHelper::HandleServerError, every other exception (ERemote too)
//      passes on;
//   3. when the owner is disconnected now, the empty result is given.
// Helpers never retry or wait and run on the connection's owner thread.
//
// TDbHelper is the base of the database connection, which owns one helper
// of each other kind; those hold a pointer to it (Owner).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "remote/KorvoServerTlb.h"
#include "remote/SimpleNet.h"

namespace korvo {

// A helper was called while no database is open.
KORVO_DECLARE_EXCEPTION(EProxyHelper, Exception);
// A transport error during a helper call: the connection counts as lost.
KORVO_DECLARE_EXCEPTION(EServerDisconnect, Exception);

// True when a program starts: transport errors of helpers are only written
// to the error log. The desktop program clears it, so that they raise
// EServerDisconnect and the database is closed.
extern bool LogServerErrorsOnly;

// The answer of a call made while disconnected: no chunks at all.
class TEmptyResponse final : public TInterfacedObject, public IResponseReader {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool ReadResponse(std::vector<uint8_t>& data) override;
    void Cancel() override {}

protected:
    bool GetInterface(const IID& iid, void** object) override;
};

// The operation text of the "not open" error and the operation name of the
// lost-connection handling.
struct THelperOperation {
    std::string_view Text;
    std::string Name;
};

class TDbHelper {
public:
    TDbHelper() = default;
    virtual ~TDbHelper() = default;
    TDbHelper(const TDbHelper&) = delete;
    TDbHelper& operator=(const TDbHelper&) = delete;

    ComPtr<IKorvoServerDb> Db;
    bool Closing = false;      // set while the connection is being closed
    bool Disconnected = false; // set when the connection is found lost

    // Raises EProxyHelper "Ошибка <operation>: не открыта база данных" without Db.
    void CheckOpen(std::string_view operation) const;
    // The lost-connection handling of a transport error; see the file comment.
    void HandleServerError(const std::exception& error, std::string_view operationName);

    std::string GetConnParams();
    std::string GetDbID();
    std::string GetCurrentUserID();
    int32_t GetConnectionID();
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer();
    // Sends this computer's name with the caller's kind, text and parameters.
    void WriteLog(std::string_view kind, std::string_view text, const Variant& params);
    int32_t BeginTransaction();
    void Commit();
    void Rollback();
    std::string GenerateID();
    int32_t GetSessionUniqueValue();
    void Lock(std::string_view resourceId);
    // The remote Lock: true when it was granted, false when the server refused
    // (ERemote) or the connection is lost; lost, when given, tells the two apart
    // (in the logging mode a lost call only answers false).
    bool TryLock(std::string_view resourceId, bool* lost = nullptr);
    void Unlock(std::string_view resourceId);
    void GetLockInfo(std::string_view resourceId, int32_t& state, std::string& holderName, int32_t& number);
    int32_t RegisterSubject(std::string_view name);
    void Subscribe(int32_t subject);
    void Unsubscribe(int32_t subject);
    // Traces "Publish: <subject>" to the debug output first.
    int32_t Publish(int32_t subject, const Variant& data);
    std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number);
    void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number);
    Variant GetIDGroups();
    int32_t AddIDGroup(std::string_view name);
    void EnsureIDGroupsForLocalIDs(const Variant& ids);

    // The wrapped-call steps over interface (nullptr counts as not open).
    template <class Result, class Call>
    Result Wrap(bool disconnected, const void* interface, const THelperOperation& operation, Result empty,
                Call call);

private:
    template <class Result, class Call>
    Result WrapDb(const THelperOperation& operation, Result empty, Call call);
};

class TProxyHelper {
public:
    explicit TProxyHelper(TDbHelper* owner) : Owner(owner) {}
    virtual ~TProxyHelper() = default;
    TProxyHelper(const TProxyHelper&) = delete;
    TProxyHelper& operator=(const TProxyHelper&) = delete;

    TDbHelper* const Owner;

    bool IsDisconnected() const { return !Owner || Owner->Disconnected; }
    // EProxyHelper when there is no owner or its Db is nil.
    void CheckOpen(std::string_view operation) const;

protected:
    template <class Result, class Call>
    Result Wrap(const void* interface, const THelperOperation& operation, Result empty, Call call) {
        if (!Owner) return empty;
        return Owner->Wrap(IsDisconnected(), interface, operation, std::move(empty), std::move(call));
    }
};

// The system storages: name on the server (and prefix of the resource
// identifiers) and caption, by storage kind.
struct TStorageInfo {
    std::string_view Name;
    std::string_view Caption;
};
constexpr int StorageKindCount = 12;
extern const std::array<TStorageInfo, StorageKindCount> StorageInfos;

class TStorageHelper : public TProxyHelper {
public:
    using TProxyHelper::TProxyHelper;

    uint8_t StorageKind = 0;
    int32_t NotifySubject = 0;
    ComPtr<IKorvoServerObjectStorage> Storage;

    // Stores the storage and its notification subject (0 for nil).
    void SetStorage(ComPtr<IKorvoServerObjectStorage> storage);
    std::string_view GetStorageName() const;
    std::string_view GetStorageCaption() const;
    // "<storage name>.<method>".
    std::string GetOperationName(std::string_view method) const;

    int32_t GetNotifySubject();
    void Lock(std::string_view id);
    void UnLock(std::string_view id);
    std::vector<uint8_t> GetData(std::string_view id);
    void Delete(std::string_view id);
    void UpdateData(std::string_view id, std::span<const uint8_t> data);
    std::string AppendData(std::string_view id, std::span<const uint8_t> data);
    ComPtr<IResponseReader> FetchData();

private:
    THelperOperation Op(std::string_view text, std::string_view method) const {
        return {text, GetOperationName(method)};
    }
};

class TMapObjectsHelper : public TProxyHelper {
public:
    using TProxyHelper::TProxyHelper;

    ComPtr<IKorvoServerMapObjects> MapObjects;

    std::vector<uint8_t> GetSectorData(std::string_view sectorId);
    // The blocks of the sectors in order, each handed to take with its index
    // as soon as it came (shared with the answer, not copied), while the
    // requests of the next ones (up to SectorRequestsAhead) are on their way:
    // the requests of GetSectorData, each failure met as GetSectorData meets
    // it. The requests go out SectorRequestsBatch or more at a time, in one
    // write, once no more than SectorRequestsBatch wait for their answers.
    // What take raises stops the rest; their answers are dropped.
    static constexpr size_t SectorRequestsAhead = 32;
    static constexpr size_t SectorRequestsBatch = SectorRequestsAhead / 2;
    void GetSectorDataInTurn(std::span<const std::string> sectorIds,
                             const std::function<void(size_t index, const TSharedBytes& block)>& take);
    // GetSectorDataInTurn for blocks wanted ahead of their turn: a failure is
    // not handled here but passes to the caller as raised. Nothing goes when
    // the interface is not a remote one or the session is not connected.
    void PrefetchSectorDataInTurn(std::span<const std::string> sectorIds,
                                  const std::function<void(size_t index, const TSharedBytes& block)>& take);
    void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data);
    bool IsObjectInfoExists(std::string_view objectId);
    void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId);
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId, std::string_view sectorId);
    void DeleteObjectInfo(std::string_view objectId);
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId);
    void DeleteObjectInfoForLayer(std::string_view layerId);
    Variant GetTopoLinks(std::string_view objectId);
    void SetTopoLinks(std::string_view objectId, const Variant& links);
    // XML requests through the database; empty lists send nothing.
    void AddTopoLinks(const std::vector<std::string>& lines);
    void RemoveTopoLinksFor(const std::vector<std::string>& objectIds);

    // The layer's object identifiers: each answer chunk is a run of
    // 12-character identifiers; an incomplete last one is ignored.
    std::unique_ptr<TStringList> GetLayerObjectIDList(std::string_view layerId);
    std::vector<std::string> GetLayerObjectIDs(std::string_view layerId);
};

// One cached preference: whether the server holds it, and its value.
struct TPrefsCacheItem {
    uint8_t Scope = 0;
    std::string ID; // at most 12 characters
    std::string Key;
    bool Exists = false;
    std::string Value;
};

class TUserManagerHelper : public TProxyHelper {
public:
    using TProxyHelper::TProxyHelper;

    ComPtr<IKorvoServerUserManager> UserManager;
    int32_t NotifySubject = 0;

    // Empties the preference cache, then stores the interface and its subject.
    void SetUserManager(ComPtr<IKorvoServerUserManager> userManager);

    int32_t GetNotifySubject();
    Variant GetUserIDList();
    Variant GetGroupIDList();
    void GetUser(std::string_view id, std::string& userName, std::string& fullName, std::string& description,
                 std::string& password);
    void GetGroup(std::string_view id, std::string& groupName, std::string& description);
    void DeleteUser(std::string_view id);
    void DeleteGroup(std::string_view id);
    Variant GetUserMembership(std::string_view id);
    void UpdateUserMembership(std::string_view id, const Variant& groups);
    Variant GetGroupMembers(std::string_view id);
    void UpdateGroupMembers(std::string_view id, const Variant& users);
    void UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                    std::string_view description, std::string_view password);
    void UpdateGroup(std::string_view id, std::string_view groupName, std::string_view description);
    std::string AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                        std::string_view description, std::string_view password);
    std::string AddGroup(std::string_view id, std::string_view groupName, std::string_view description);
    // Empties the preference cache first, also when disconnected.
    void SetProfileProjectID(std::string_view projectId);
    std::string DoReadProfile(uint8_t scope, std::string_view id, std::string_view key,
                              std::string_view defaultValue);
    void DoWriteProfile(uint8_t scope, std::string_view id, std::string_view key, std::string_view value);
    Variant ReadACL(std::string_view objectId, std::string_view subclassId);
    void WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& entries);
    Variant GetUserACLs(std::string_view id);
    // XML requests through the database ("Profile" documents).
    bool ProfileKeyExists(uint8_t scope, std::string_view id, std::string_view key);
    void RemoveProfileKey(uint8_t scope, std::string_view id, std::string_view key);

    // The preference cache: items sorted by scope, ID (its first 12
    // characters) and key; a miss asks the server once and remembers the
    // answer, absent values included.
    TPrefsCacheItem& FindPrefsCacheItem(uint8_t scope, std::string_view id, std::string_view key);
    std::string ReadProfileString(uint8_t scope, std::string_view id, std::string_view key,
                                  std::string_view defaultValue);
    // Sends the value unless the cache holds exactly it already.
    void WriteProfileString(uint8_t scope, std::string_view id, std::string_view key, std::string_view value);
    // Forgets the item; no server call.
    void DropCachedProfileKey(uint8_t scope, std::string_view id, std::string_view key);
    size_t PrefsCacheCount() const { return prefsCache_.size(); }

private:
    // The position of the key's item, or where it belongs; found tells which.
    size_t FindPosition(uint8_t scope, std::string_view id, std::string_view key, bool& found) const;

    std::vector<std::unique_ptr<TPrefsCacheItem>> prefsCache_; // sorted, see FindPrefsCacheItem
};

class TModulesHelper : public TProxyHelper {
public:
    using TProxyHelper::TProxyHelper;

    ComPtr<IKorvoServerModules> Modules;
    int32_t NotifySubject = 0;

    void SetModules(ComPtr<IKorvoServerModules> modules);
    int32_t GetNotifySubject();
    ComPtr<IResponseReader> FetchModules(std::string_view ownerId);
    bool IsExists(std::string_view ownerId, std::string_view moduleId);
    void Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data);
    void Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data);
    void Delete(std::string_view ownerId, std::string_view moduleId);
};

class TAddonDataHelper : public TProxyHelper {
public:
    using TProxyHelper::TProxyHelper;

    ComPtr<IKorvoServerAddonData> AddonData;
    int32_t NotifySubject = 0;

    void SetAddonData(ComPtr<IKorvoServerAddonData> addonData);
    int32_t GetNotifySubject();
    bool IsExists(std::string_view key);
    std::vector<uint8_t> Get(std::string_view key);
    void Append(std::string_view key, std::span<const uint8_t> data);
    void Update(std::string_view key, std::span<const uint8_t> data);
    void Delete(std::string_view key);
};

// ---- the wrapped-call steps

template <class Result, class Call>
Result TDbHelper::Wrap(bool disconnected, const void* interface, const THelperOperation& operation, Result empty,
                       Call call) {
    if (!disconnected) {
        CheckOpen(operation.Text);
        if (!interface) throw EProxyHelper("Ошибка " + std::string(operation.Text) + ": не открыта база данных");
        try {
            return call();
        } catch (const ESimpleNet& error) {
            HandleServerError(error, operation.Name);
        }
        // Only logged: the call left no result, and the caller gets the empty one.
    }
    return empty;
}

} // namespace korvo
