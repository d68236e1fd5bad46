// The stubs' tables and the one routine that serves a row.
//
// A table entry names a row of KorvoServerMethods.h and the interface method
// it calls: KorvoStubEntry<KorvoServerDb::Lock, &IKorvoServerDb::Lock>(). The row
// decides how the arguments are read and the results written; the method's
// parameters are the row's arguments in wire order, followed, for a method
// without a return value, by out parameters for the row's results in wire
// order. Each table lists every row of its interface once, in number order
// (checked at compile time), so a stub and its proxy cannot disagree.
#include "server/KorvoServerStubs.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/SimpleOrb.h"

namespace korvo {

namespace {

// The stub classes in the order of TKorvoInterface.
using TKorvoStubClasses =
    std::tuple<TKorvoServerStub, TKorvoServerDbStub, TKorvoServerAdminStub, TKorvoServerObjectStorageStub,
               TKorvoServerMapObjectsStub, TKorvoServerUserManagerStub, TKorvoServerModulesStub,
               TKorvoServerAddonDataStub, TKorvoServerRemoteComputerStub>;
static_assert(std::tuple_size_v<TKorvoStubClasses> == std::size(KorvoInterfaces));

// The calling connection's stub of object, of the stub class of interface
// Target: its object number, handed out once more.
template <int Target> int32_t HandOutKorvoStub(TKorvoStubCall& call, IUnknown* object) {
    using Stub = std::tuple_element_t<static_cast<size_t>(Target), TKorvoStubClasses>;
    TOrbServer* const server = call.Stub.Server();
    if (!server) throw ESimpleOrb("Object request error: server disconnected");
    return server->GetStub(object, call.ConnectionID, MakeStub<Stub>)->ObjectID();
}

// A streamed answer of the object, chunk by chunk, until its end or the
// client's cancel; nothing for a request kept waiting (it runs again).
void ForwardKorvoStubChunks(const ComPtr<IResponseReader>& reader, TKorvoStubCall& call) {
    if (!reader) return;
    if (const TOrbServer* server = call.Stub.Server(); server && server->RequestKeptWaiting()) return;
    std::vector<uint8_t> chunk;
    while (reader->ReadResponse(chunk)) {
        if (call.Writer->IsCancelled()) {
            reader->Cancel();
            return;
        }
        call.Writer->Write(chunk);
    }
}

template <class Member> struct TKorvoStubMember;
template <class Object, class Result, class... Params>
struct TKorvoStubMember<Result (Object::*)(Params...)> {
    using Interface = Object;
    using Return = Result;
    static constexpr size_t ParamCount = sizeof...(Params);
};

// Reads the arguments of row, calls member, writes its results.
template <auto Member, class Interface, class... A, class... R>
void ServeKorvoRow(const TRemoteMethod<TArgs<A...>, TResults<R...>>& row, Interface& object,
                   TKorvoStubCall& call) {
    using Row = TRemoteMethod<TArgs<A...>, TResults<R...>>;
    using Traits = TKorvoStubMember<decltype(Member)>;
    constexpr bool outParams = std::is_void_v<typename Traits::Return> && Row::ObjInterface < 0 &&
                               !Row::ReturnsStream && !Row::ReturnsNoWait;
    static_assert(Traits::ParamCount == sizeof...(A) + (outParams ? sizeof...(R) : 0),
                  "the method's parameters are the row's arguments, then its out parameters");

    auto arguments = ReadArguments(row, call.Arguments);
    const auto invoke = [&](auto&... outs) {
        return std::apply([&](auto&... in) { return (object.*Member)(in..., outs...); }, arguments);
    };
    if constexpr (Row::ReturnsStream) {
        ForwardKorvoStubChunks(invoke(), call);
    } else if constexpr (Row::ObjInterface >= 0) {
        const auto result = invoke();
        WriteResults(row, call.Results, HandOutKorvoStub<Row::ObjInterface>(call, result.Get()));
    } else if constexpr (outParams) {
        std::tuple<typename R::Value...> results;
        std::apply(invoke, results);
        std::apply([&](const auto&... values) { WriteResults(row, call.Results, values...); }, results);
    } else if constexpr (std::is_void_v<typename Traits::Return>) {
        invoke(); // no results (Shutdown: nothing written, the caller does not wait)
    } else if constexpr (sizeof...(R) == 1 && (std::is_same_v<R, wire::RawX> && ...)) {
        // A raw byte block is the whole answer: taken over, not copied.
        call.Results.InitWithBytes(invoke(), call.Results.Flags());
    } else {
        WriteResults(row, call.Results, invoke());
    }
}

template <const auto& Row, auto Member>
void ServeKorvoEntry(typename TKorvoStubMember<decltype(Member)>::Interface& object, TKorvoStubCall& call) {
    ServeKorvoRow<Member>(Row, object, call);
}

// The table entry of Row served by Member.
template <const auto& Row, auto Member>
constexpr TKorvoStubMethod<typename TKorvoStubMember<decltype(Member)>::Interface> KorvoStubEntry() {
    return {Row.Number, &ServeKorvoEntry<Row, Member>};
}

// The table lists the rows' numbers, each once, in order.
template <class Interface, size_t N, size_t M>
constexpr bool KorvoStubTableMatches(const TKorvoStubMethod<Interface> (&table)[N],
                                     const std::array<TRemoteMethodInfo, M>& rows) {
    if (N != M) return false;
    for (size_t i = 0; i < N; ++i)
        if (table[i].Number != rows[i].Number) return false;
    return true;
}

constexpr TKorvoStubMethod<IKorvoServer> KorvoRootStubTable[] = {
    KorvoStubEntry<KorvoServer::GetVersion, &IKorvoServer::GetVersion>(),
    KorvoStubEntry<KorvoServer::GetDatabases, &IKorvoServer::GetDatabases>(),
    KorvoStubEntry<KorvoServer::CheckAttachDb, &IKorvoServer::CheckAttachDb>(),
    KorvoStubEntry<KorvoServer::AttachDb, &IKorvoServer::AttachDb>(),
    KorvoStubEntry<KorvoServer::GetConnectionInfo, &IKorvoServer::GetConnectionInfo>(),
    KorvoStubEntry<KorvoServer::GetAdmin, &IKorvoServer::GetAdmin>(),
    KorvoStubEntry<KorvoServer::HasAdminPassword, &IKorvoServer::HasAdminPassword>(),
    KorvoStubEntry<KorvoServer::ServerXmlRequest, &IKorvoServer::ServerXmlRequest>(),
};
static_assert(KorvoStubTableMatches(KorvoRootStubTable, KorvoServer::Methods));

constexpr TKorvoStubMethod<IKorvoServerDb> KorvoDbStubTable[] = {
    KorvoStubEntry<KorvoServerDb::GetStorage, &IKorvoServerDb::GetStorage>(),
    KorvoStubEntry<KorvoServerDb::GetUserManager, &IKorvoServerDb::GetUserManager>(),
    KorvoStubEntry<KorvoServerDb::GetMapObjects, &IKorvoServerDb::GetMapObjects>(),
    KorvoStubEntry<KorvoServerDb::GetModules, &IKorvoServerDb::GetModules>(),
    KorvoStubEntry<KorvoServerDb::GetAddonData, &IKorvoServerDb::GetAddonData>(),
    KorvoStubEntry<KorvoServerDb::GetRemoteComputer, &IKorvoServerDb::GetRemoteComputer>(),
    KorvoStubEntry<KorvoServerDb::GetDbID, &IKorvoServerDb::GetDbID>(),
    KorvoStubEntry<KorvoServerDb::GetConnParams, &IKorvoServerDb::GetConnParams>(),
    KorvoStubEntry<KorvoServerDb::WriteLog, &IKorvoServerDb::WriteLog>(),
    KorvoStubEntry<KorvoServerDb::GetCurrentUserID, &IKorvoServerDb::GetCurrentUserID>(),
    KorvoStubEntry<KorvoServerDb::GetConnectionID, &IKorvoServerDb::GetConnectionID>(),
    KorvoStubEntry<KorvoServerDb::BeginTransaction, &IKorvoServerDb::BeginTransaction>(),
    KorvoStubEntry<KorvoServerDb::Commit, &IKorvoServerDb::Commit>(),
    KorvoStubEntry<KorvoServerDb::Rollback, &IKorvoServerDb::Rollback>(),
    KorvoStubEntry<KorvoServerDb::GenerateID, &IKorvoServerDb::GenerateID>(),
    KorvoStubEntry<KorvoServerDb::GetSessionUniqueValue, &IKorvoServerDb::GetSessionUniqueValue>(),
    KorvoStubEntry<KorvoServerDb::Lock, &IKorvoServerDb::Lock>(),
    KorvoStubEntry<KorvoServerDb::Unlock, &IKorvoServerDb::Unlock>(),
    KorvoStubEntry<KorvoServerDb::GetLockInfo, &IKorvoServerDb::GetLockInfo>(),
    KorvoStubEntry<KorvoServerDb::RegisterSubject, &IKorvoServerDb::RegisterSubject>(),
    KorvoStubEntry<KorvoServerDb::Subscribe, &IKorvoServerDb::Subscribe>(),
    KorvoStubEntry<KorvoServerDb::Unsubscribe, &IKorvoServerDb::Unsubscribe>(),
    KorvoStubEntry<KorvoServerDb::Publish, &IKorvoServerDb::Publish>(),
    KorvoStubEntry<KorvoServerDb::GlobalIDToLocalID, &IKorvoServerDb::GlobalIDToLocalID>(),
    KorvoStubEntry<KorvoServerDb::LocalIDToGlobalID, &IKorvoServerDb::LocalIDToGlobalID>(),
    KorvoStubEntry<KorvoServerDb::GetIDGroups, &IKorvoServerDb::GetIDGroups>(),
    KorvoStubEntry<KorvoServerDb::AddIDGroup, &IKorvoServerDb::AddIDGroup>(),
    KorvoStubEntry<KorvoServerDb::EnsureIDGroupsForLocalIDs, &IKorvoServerDb::EnsureIDGroupsForLocalIDs>(),
    KorvoStubEntry<KorvoServerDb::DbXmlRequest, &IKorvoServerDb::DbXmlRequest>(),
};
static_assert(KorvoStubTableMatches(KorvoDbStubTable, KorvoServerDb::Methods));

constexpr TKorvoStubMethod<IKorvoServerAdminObject> KorvoAdminStubTable[] = {
    KorvoStubEntry<KorvoServerAdminObject::AttachDatabase, &IKorvoServerAdminObject::AttachDatabase>(),
    KorvoStubEntry<KorvoServerAdminObject::DetachDatabase, &IKorvoServerAdminObject::DetachDatabase>(),
    KorvoStubEntry<KorvoServerAdminObject::CloseConnection, &IKorvoServerAdminObject::CloseConnection>(),
    KorvoStubEntry<KorvoServerAdminObject::GetDatabaseState, &IKorvoServerAdminObject::GetDatabaseState>(),
    KorvoStubEntry<KorvoServerAdminObject::SetAdminPassword, &IKorvoServerAdminObject::SetAdminPassword>(),
    KorvoStubEntry<KorvoServerAdminObject::UpdateDatabase, &IKorvoServerAdminObject::UpdateDatabase>(),
    KorvoStubEntry<KorvoServerAdminObject::Shutdown, &IKorvoServerAdminObject::Shutdown>(),
    KorvoStubEntry<KorvoServerAdminObject::SetLogFileNames, &IKorvoServerAdminObject::SetLogFileNames>(),
    KorvoStubEntry<KorvoServerAdminObject::GetLogFileNames, &IKorvoServerAdminObject::GetLogFileNames>(),
    KorvoStubEntry<KorvoServerAdminObject::GetRemoteComputer, &IKorvoServerAdminObject::GetRemoteComputer>(),
};
static_assert(KorvoStubTableMatches(KorvoAdminStubTable, KorvoServerAdminObject::Methods));

constexpr TKorvoStubMethod<IKorvoServerObjectStorage> KorvoStorageStubTable[] = {
    KorvoStubEntry<KorvoServerObjectStorage::GetNotifySubject,
                   &IKorvoServerObjectStorage::GetNotifySubject>(),
    KorvoStubEntry<KorvoServerObjectStorage::Lock, &IKorvoServerObjectStorage::Lock>(),
    KorvoStubEntry<KorvoServerObjectStorage::UnLock, &IKorvoServerObjectStorage::UnLock>(),
    KorvoStubEntry<KorvoServerObjectStorage::GetData, &IKorvoServerObjectStorage::GetData>(),
    KorvoStubEntry<KorvoServerObjectStorage::Delete, &IKorvoServerObjectStorage::Delete>(),
    KorvoStubEntry<KorvoServerObjectStorage::UpdateData, &IKorvoServerObjectStorage::UpdateData>(),
    KorvoStubEntry<KorvoServerObjectStorage::AppendData, &IKorvoServerObjectStorage::AppendData>(),
    KorvoStubEntry<KorvoServerObjectStorage::FetchData, &IKorvoServerObjectStorage::FetchData>(),
};
static_assert(KorvoStubTableMatches(KorvoStorageStubTable, KorvoServerObjectStorage::Methods));

constexpr TKorvoStubMethod<IKorvoServerMapObjects> KorvoMapObjectsStubTable[] = {
    KorvoStubEntry<KorvoServerMapObjects::GetSectorData, &IKorvoServerMapObjects::GetSectorData>(),
    KorvoStubEntry<KorvoServerMapObjects::UpdateSectorData, &IKorvoServerMapObjects::UpdateSectorData>(),
    KorvoStubEntry<KorvoServerMapObjects::IsObjectInfoExists, &IKorvoServerMapObjects::IsObjectInfoExists>(),
    KorvoStubEntry<KorvoServerMapObjects::GetObjectInfo, &IKorvoServerMapObjects::GetObjectInfo>(),
    KorvoStubEntry<KorvoServerMapObjects::UpdateObjectInfo, &IKorvoServerMapObjects::UpdateObjectInfo>(),
    KorvoStubEntry<KorvoServerMapObjects::DeleteObjectInfo, &IKorvoServerMapObjects::DeleteObjectInfo>(),
    KorvoStubEntry<KorvoServerMapObjects::DeleteObjectInfoForLayer,
                   &IKorvoServerMapObjects::DeleteObjectInfoForLayer>(),
    KorvoStubEntry<KorvoServerMapObjects::GetObjectSectorsForLayer,
                   &IKorvoServerMapObjects::GetObjectSectorsForLayer>(),
    KorvoStubEntry<KorvoServerMapObjects::GetObjectInfoForLayer,
                   &IKorvoServerMapObjects::GetObjectInfoForLayer>(),
    KorvoStubEntry<KorvoServerMapObjects::GetTopoLinks, &IKorvoServerMapObjects::GetTopoLinks>(),
    KorvoStubEntry<KorvoServerMapObjects::SetTopoLinks, &IKorvoServerMapObjects::SetTopoLinks>(),
};
static_assert(KorvoStubTableMatches(KorvoMapObjectsStubTable, KorvoServerMapObjects::Methods));

constexpr TKorvoStubMethod<IKorvoServerUserManager> KorvoUserManagerStubTable[] = {
    KorvoStubEntry<KorvoServerUserManager::GetNotifySubject, &IKorvoServerUserManager::GetNotifySubject>(),
    KorvoStubEntry<KorvoServerUserManager::GetUserIDList, &IKorvoServerUserManager::GetUserIDList>(),
    KorvoStubEntry<KorvoServerUserManager::GetGroupIDList, &IKorvoServerUserManager::GetGroupIDList>(),
    KorvoStubEntry<KorvoServerUserManager::GetUser, &IKorvoServerUserManager::GetUser>(),
    KorvoStubEntry<KorvoServerUserManager::GetGroup, &IKorvoServerUserManager::GetGroup>(),
    KorvoStubEntry<KorvoServerUserManager::DeleteUser, &IKorvoServerUserManager::DeleteUser>(),
    KorvoStubEntry<KorvoServerUserManager::DeleteGroup, &IKorvoServerUserManager::DeleteGroup>(),
    KorvoStubEntry<KorvoServerUserManager::GetUserMembership, &IKorvoServerUserManager::GetUserMembership>(),
    KorvoStubEntry<KorvoServerUserManager::UpdateUserMembership,
                   &IKorvoServerUserManager::UpdateUserMembership>(),
    KorvoStubEntry<KorvoServerUserManager::GetGroupMembers, &IKorvoServerUserManager::GetGroupMembers>(),
    KorvoStubEntry<KorvoServerUserManager::UpdateGroupMembers,
                   &IKorvoServerUserManager::UpdateGroupMembers>(),
    KorvoStubEntry<KorvoServerUserManager::UpdateUser, &IKorvoServerUserManager::UpdateUser>(),
    KorvoStubEntry<KorvoServerUserManager::UpdateGroup, &IKorvoServerUserManager::UpdateGroup>(),
    KorvoStubEntry<KorvoServerUserManager::AddUser, &IKorvoServerUserManager::AddUser>(),
    KorvoStubEntry<KorvoServerUserManager::AddGroup, &IKorvoServerUserManager::AddGroup>(),
    KorvoStubEntry<KorvoServerUserManager::SetProfileProjectID,
                   &IKorvoServerUserManager::SetProfileProjectID>(),
    KorvoStubEntry<KorvoServerUserManager::DoReadProfile, &IKorvoServerUserManager::DoReadProfile>(),
    KorvoStubEntry<KorvoServerUserManager::DoWriteProfile, &IKorvoServerUserManager::DoWriteProfile>(),
    KorvoStubEntry<KorvoServerUserManager::ReadACL, &IKorvoServerUserManager::ReadACL>(),
    KorvoStubEntry<KorvoServerUserManager::WriteACL, &IKorvoServerUserManager::WriteACL>(),
    KorvoStubEntry<KorvoServerUserManager::GetUserACLs, &IKorvoServerUserManager::GetUserACLs>(),
};
static_assert(KorvoStubTableMatches(KorvoUserManagerStubTable, KorvoServerUserManager::Methods));

constexpr TKorvoStubMethod<IKorvoServerModules> KorvoModulesStubTable[] = {
    KorvoStubEntry<KorvoServerModules::GetNotifySubject, &IKorvoServerModules::GetNotifySubject>(),
    KorvoStubEntry<KorvoServerModules::FetchModules, &IKorvoServerModules::FetchModules>(),
    KorvoStubEntry<KorvoServerModules::IsExists, &IKorvoServerModules::IsExists>(),
    KorvoStubEntry<KorvoServerModules::Get, &IKorvoServerModules::Get>(),
    KorvoStubEntry<KorvoServerModules::Append, &IKorvoServerModules::Append>(),
    KorvoStubEntry<KorvoServerModules::Update, &IKorvoServerModules::Update>(),
    KorvoStubEntry<KorvoServerModules::Delete, &IKorvoServerModules::Delete>(),
};
static_assert(KorvoStubTableMatches(KorvoModulesStubTable, KorvoServerModules::Methods));

constexpr TKorvoStubMethod<IKorvoServerAddonData> KorvoAddonDataStubTable[] = {
    KorvoStubEntry<KorvoServerAddonData::GetNotifySubject, &IKorvoServerAddonData::GetNotifySubject>(),
    KorvoStubEntry<KorvoServerAddonData::IsExists, &IKorvoServerAddonData::IsExists>(),
    KorvoStubEntry<KorvoServerAddonData::Get, &IKorvoServerAddonData::Get>(),
    KorvoStubEntry<KorvoServerAddonData::Append, &IKorvoServerAddonData::Append>(),
    KorvoStubEntry<KorvoServerAddonData::Update, &IKorvoServerAddonData::Update>(),
    KorvoStubEntry<KorvoServerAddonData::Delete, &IKorvoServerAddonData::Delete>(),
};
static_assert(KorvoStubTableMatches(KorvoAddonDataStubTable, KorvoServerAddonData::Methods));

constexpr TKorvoStubMethod<IKorvoServerRemoteComputer> KorvoRemoteComputerStubTable[] = {
    KorvoStubEntry<KorvoServerRemoteComputer::GetDrives, &IKorvoServerRemoteComputer::GetDrives>(),
    KorvoStubEntry<KorvoServerRemoteComputer::GetFolderContent,
                   &IKorvoServerRemoteComputer::GetFolderContent>(),
    KorvoStubEntry<KorvoServerRemoteComputer::FindFiles, &IKorvoServerRemoteComputer::FindFiles>(),
    KorvoStubEntry<KorvoServerRemoteComputer::CreateFolder, &IKorvoServerRemoteComputer::CreateFolder>(),
    KorvoStubEntry<KorvoServerRemoteComputer::RemoteOp5, &IKorvoServerRemoteComputer::RemoteOp5>(),
    KorvoStubEntry<KorvoServerRemoteComputer::RemoteOp6, &IKorvoServerRemoteComputer::RemoteOp6>(),
    KorvoStubEntry<KorvoServerRemoteComputer::OpenFile, &IKorvoServerRemoteComputer::OpenFile>(),
    KorvoStubEntry<KorvoServerRemoteComputer::GetFileSize, &IKorvoServerRemoteComputer::GetFileSize>(),
    KorvoStubEntry<KorvoServerRemoteComputer::SeekFile, &IKorvoServerRemoteComputer::SeekFile>(),
    KorvoStubEntry<KorvoServerRemoteComputer::ReadFile, &IKorvoServerRemoteComputer::ReadFile>(),
    KorvoStubEntry<KorvoServerRemoteComputer::WriteFile, &IKorvoServerRemoteComputer::WriteFile>(),
    KorvoStubEntry<KorvoServerRemoteComputer::CloseFile, &IKorvoServerRemoteComputer::CloseFile>(),
    KorvoStubEntry<KorvoServerRemoteComputer::GetFileInfo, &IKorvoServerRemoteComputer::GetFileInfo>(),
    KorvoStubEntry<KorvoServerRemoteComputer::RemoteOp14, &IKorvoServerRemoteComputer::RemoteOp14>(),
    KorvoStubEntry<KorvoServerRemoteComputer::RemoteOp15, &IKorvoServerRemoteComputer::RemoteOp15>(),
    KorvoStubEntry<KorvoServerRemoteComputer::GetComputerName,
                   &IKorvoServerRemoteComputer::GetComputerName>(),
    KorvoStubEntry<KorvoServerRemoteComputer::GetShares, &IKorvoServerRemoteComputer::GetShares>(),
    KorvoStubEntry<KorvoServerRemoteComputer::ReadFileAt, &IKorvoServerRemoteComputer::ReadFileAt>(),
};
static_assert(KorvoStubTableMatches(KorvoRemoteComputerStubTable, KorvoServerRemoteComputer::Methods));

// The interface a stub serves.
template <class Interface> constexpr TKorvoInterface KorvoInterfaceOf() {
    if constexpr (std::is_same_v<Interface, IKorvoServer>)
        return TKorvoInterface::Server;
    else if constexpr (std::is_same_v<Interface, IKorvoServerDb>)
        return TKorvoInterface::Db;
    else if constexpr (std::is_same_v<Interface, IKorvoServerAdminObject>)
        return TKorvoInterface::Admin;
    else if constexpr (std::is_same_v<Interface, IKorvoServerObjectStorage>)
        return TKorvoInterface::ObjectStorage;
    else if constexpr (std::is_same_v<Interface, IKorvoServerMapObjects>)
        return TKorvoInterface::MapObjects;
    else if constexpr (std::is_same_v<Interface, IKorvoServerUserManager>)
        return TKorvoInterface::UserManager;
    else if constexpr (std::is_same_v<Interface, IKorvoServerModules>)
        return TKorvoInterface::Modules;
    else if constexpr (std::is_same_v<Interface, IKorvoServerAddonData>)
        return TKorvoInterface::AddonData;
    else if constexpr (std::is_same_v<Interface, IKorvoServerRemoteComputer>)
        return TKorvoInterface::RemoteComputer;
}

// The table of an interface's stub.
template <class Interface> std::span<const TKorvoStubMethod<Interface>> KorvoStubTable() {
    if constexpr (std::is_same_v<Interface, IKorvoServer>)
        return KorvoRootStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerDb>)
        return KorvoDbStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerAdminObject>)
        return KorvoAdminStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerObjectStorage>)
        return KorvoStorageStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerMapObjects>)
        return KorvoMapObjectsStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerUserManager>)
        return KorvoUserManagerStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerModules>)
        return KorvoModulesStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerAddonData>)
        return KorvoAddonDataStubTable;
    else if constexpr (std::is_same_v<Interface, IKorvoServerRemoteComputer>)
        return KorvoRemoteComputerStubTable;
}

} // namespace

// ---------------------------------------------------------------------------
// TKorvoServerBase

TKorvoServerBase::TKorvoServerBase(TMessageQueue* queue, TOrbStubClass rootStub)
    : TOrbServer(queue), rootStub_(rootStub ? rootStub : MakeStub<TKorvoServerStub>) {}

void TKorvoServerBase::CheckRequestGate(const TRequestRight&, int32_t, IUnknown*) {}

void TKorvoServerBase::CreateObject(const std::string& className, TOrbStubClass& stubClass,
                                    ComPtr<IUnknown>& object) {
    if (className != KorvoServerClassName) return;
    const ComPtr<IKorvoServer> root = GetRootObject();
    if (!root) return;
    object = ComPtr<IUnknown>(root.Get());
    stubClass = rootStub_;
}

// ---------------------------------------------------------------------------
// TKorvoStub

template <class Interface> void TKorvoStub<Interface>::SetObject(IUnknown* object) {
    if (!object) {
        interface_.Reset();
        TOrbStub::SetObject(nullptr);
        return;
    }
    TOrbStub::SetObject(object);
    ComPtr<Interface> bound = QueryInterfaceAs<Interface>(object);
    if (!bound) throw EIntfCastError("Interface not supported");
    interface_ = std::move(bound);
}

template <class Interface>
void TKorvoStub<Interface>::Invoke(int32_t connectionId, int32_t method,
                                   const ComPtr<IResponseWriter>& writer, TStrMarshal& results,
                                   TStrUnmarshal& arguments) {
    const std::span<const TKorvoStubMethod<Interface>> methods = Methods();
    const auto found = std::lower_bound(
        methods.begin(), methods.end(), method,
        [](const TKorvoStubMethod<Interface>& entry, int32_t number) { return entry.Number < number; });
    if (found == methods.end() || found->Number != method) throw ESimpleOrb(InvalidMethodNumberText);
    // Held while the method runs: it may unbind the stub.
    const ComPtr<Interface> object = interface_;
    if (!object) throw ESimpleOrb("Object request error: object destroyed");
    constexpr TKorvoInterface kInterface = KorvoInterfaceOf<Interface>();
    const TRequestRight* right = FindRequestRight(kInterface, method);
    if (!right)
        throw Exception(
            Format(RequestNoEntryFormat, {std::string(KorvoInterfaces[size_t(kInterface)].Name), method}));
    if (auto* broker = dynamic_cast<TKorvoServerBase*>(Server()))
        broker->CheckRequestGate(*right, connectionId, Object());
    TKorvoStubCall call{*this, connectionId, writer, results, arguments};
    found->Call(*object, call);
}

template <class Interface> std::span<const TKorvoStubMethod<Interface>> TKorvoStub<Interface>::Methods() {
    return KorvoStubTable<Interface>();
}

template class TKorvoStub<IKorvoServer>;
template class TKorvoStub<IKorvoServerDb>;
template class TKorvoStub<IKorvoServerAdminObject>;
template class TKorvoStub<IKorvoServerObjectStorage>;
template class TKorvoStub<IKorvoServerMapObjects>;
template class TKorvoStub<IKorvoServerUserManager>;
template class TKorvoStub<IKorvoServerModules>;
template class TKorvoStub<IKorvoServerAddonData>;
template class TKorvoStub<IKorvoServerRemoteComputer>;

} // namespace korvo
