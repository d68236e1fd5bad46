// The proxy methods: each forwards to Call (or CallOut for out parameters)
// with its row; Call picks the request form the row's results ask for.
#include "remote/KorvoServerProxy.h"

#include <tuple>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The proxy classes in the order of TKorvoInterface.
using TKorvoProxyClasses =
    std::tuple<TKorvoServerProxy, TKorvoServerDbProxy, TKorvoServerAdminProxy, TKorvoServerObjectStorageProxy,
               TKorvoServerMapObjectsProxy, TKorvoServerUserManagerProxy, TKorvoServerModulesProxy,
               TKorvoServerAddonDataProxy, TKorvoServerRemoteComputerProxy>;
// Maps an enumerator to its proxy class by position in the tuple. With Server at 0 and Db at 1,
// TProxyOf of value 1 is TKorvoServerDbProxy, whose nested Interface is IKorvoServerDb.
template <TKorvoInterface Interface>
using TProxyOf = std::tuple_element_t<static_cast<size_t>(Interface), TKorvoProxyClasses>;
// Compares the counts, nine classes here, and not the order. A new interface needs its class
// inserted at the position of its enumerator, or the lookups after it shift by one.
static_assert(std::tuple_size_v<TKorvoProxyClasses> == std::size(KorvoInterfaces));

// The client's proxy for an object number handed out to caller, as the
// interface the row declares. The client keeps one proxy per number, so a
// number it already knows gives the proxy it has.
template <TKorvoInterface Target>
ComPtr<typename TProxyOf<Target>::Interface> ProxyFor(TOrbProxy& caller, int32_t objectId) {
    using Interface = typename TProxyOf<Target>::Interface;
    // MakeProxy is handed over as the way to build the right class for a number the client has not
    // seen yet. The result is asked for its interface rather than cast, because a known number may
    // already belong to a proxy of another class.
    const ComPtr<Interface> result = QueryInterfaceAs<Interface>(
        caller.Client()->FindOrCreateProxy(objectId, MakeProxy<TProxyOf<Target>>));
    // Reached when the proxy found for the number does not implement the declared interface. If
    // number 7 is already held as a TKorvoServerDbProxy and a row now declares the modules
    // interface, the query gives null and the caller gets this exception instead of an empty
    // pointer.
    if (!result) throw EIntfCastError("Interface not supported");
    return result;
}

// One call by its row.
template <class... A, class... R>
auto Call(TOrbProxy& proxy, const TRemoteMethod<TArgs<A...>, TResults<R...>>& method,
          typename A::In... args) {
    using Method = TRemoteMethod<TArgs<A...>, TResults<R...>>;
    // A and R are deduced from the row alone. The arguments are parameters of type A::In, so they
    // convert to what the row declares, and a wrong count or an unconvertible type fails to
    // compile. The body owns its bytes, so the caller's strings and spans need not outlive the
    // call.
    const std::vector<uint8_t> body = WriteArguments(method, args...);
    if constexpr (Method::ReturnsStream) {
        // Tested first, since a streamed answer is not unpacked here: the caller receives the
        // reader and takes the data from it. The branches are if constexpr, so the one kept for a
        // row also fixes the return type of Call.
        return proxy.CallReader(method.Number, body);
    } else if constexpr (Method::ReturnsNoWait) {
        proxy.CallReader(method.Number, body); // the answer is dropped with its reader
    } else if constexpr (sizeof...(R) == 0) {
        // A row without results still goes through a waiting call, so methods such as Commit do
        // not return on the mere sending of the request.
        proxy.CallWait(method.Number, body);
    } else {
        // Kept as a named, modifiable object because ReadResults takes the values out of it in the
        // order the row lists them.
        TStrUnmarshal answer = proxy.CallResult(method.Number, body);
        // A negative ObjInterface marks plain results. Otherwise the one result is an object
        // number, and the value of ObjInterface picks the proxy class: 3 leads to
        // TKorvoServerObjectStorageProxy and a ComPtr to IKorvoServerObjectStorage.
        if constexpr (Method::ObjInterface >= 0)
            return ProxyFor<static_cast<TKorvoInterface>(Method::ObjInterface)>(proxy,
                                                                                ReadResults(method, answer));
        else
            return ReadResults(method, answer);
    }
}

// A call whose results go to out parameters; they are cleared first, so a
// failing call leaves them empty.
template <class Method, class... Out, class... Args>
void CallOut(TOrbProxy& proxy, const Method& method, std::tuple<Out&...> outs, const Args&... args) {
    // The empty tuple is value-initialized, so assigning it through the references sets numbers to
    // 0 and strings to empty. This happens before the arguments are written, so an input view must
    // not point into one of the output strings: it would be cleared before it is sent.
    outs = std::tuple<Out...>{};
    // The assignment runs after Call has returned with the complete set of results, so an
    // exception leaves the cleared values and not a partly filled set. Elements are matched by
    // position, which makes the order inside std::tie part of the contract with the row.
    outs = Call(proxy, method, args...);
}

} // namespace

// ---- TKorvoServerProxy
int32_t TKorvoServerProxy::GetVersion() {
    return Call(*this, KorvoServer::GetVersion);
}

// The list comes back as one Variant, passed on as it was read; its layout is not checked or
// unpacked here.
Variant TKorvoServerProxy::GetDatabases() {
    return Call(*this, KorvoServer::GetDatabases);
}

// Takes the same three arguments as AttachDb but hands back no object. With a void return and no
// out parameters, a refusal can reach the caller only as an exception.
void TKorvoServerProxy::CheckAttachDb(std::string_view dbId, std::string_view userName,
                                      std::string_view password) {
    Call(*this, KorvoServer::CheckAttachDb, dbId, userName, password);
}

// The server answers with an object number, which Call turns into a TKorvoServerDbProxy through
// ProxyFor. If the answer is 12, later requests on the returned interface are addressed to object
// 12; a second answer of 12 gives the same proxy again.
ComPtr<IKorvoServerDb> TKorvoServerProxy::AttachDb(std::string_view dbId, std::string_view userName,
                                                   std::string_view password) {
    return Call(*this, KorvoServer::AttachDb, dbId, userName, password);
}

Variant TKorvoServerProxy::GetConnectionInfo() {
    return Call(*this, KorvoServer::GetConnectionInfo);
}

// Works like AttachDb, with the admin proxy class chosen by the row. The password goes with this
// one request; the methods of the returned object do not repeat it.
ComPtr<IKorvoServerAdminObject> TKorvoServerProxy::GetAdmin(std::string_view password) {
    return Call(*this, KorvoServer::GetAdmin, password);
}

// Asks the server each time, as nothing is cached here, so a change made through SetAdminPassword
// is not hidden by an older answer.
bool TKorvoServerProxy::HasAdminPassword() {
    return Call(*this, KorvoServer::HasAdminPassword);
}

// The request bytes are copied into the message body before sending, so the span may be released
// once this returns. The answer is still to be read, from the returned reader.
ComPtr<IResponseReader> TKorvoServerProxy::ServerXmlRequest(std::span<const uint8_t> request) {
    return Call(*this, KorvoServer::ServerXmlRequest, request);
}

// ---- TKorvoServerDbProxy
ComPtr<IKorvoServerObjectStorage> TKorvoServerDbProxy::GetStorage(std::string_view name) {
    // The result is a proxy for the object number answered for this name. Two names give the same
    // proxy just when the server answers both with the same number.
    return Call(*this, KorvoServerDb::GetStorage, name);
}

// This getter and the four after it send no arguments and differ by their row alone, which carries
// both the method number and the interface of the result. Nothing is remembered here, so a
// repeated call is a new request, though a repeated number leads back to the existing proxy.
ComPtr<IKorvoServerUserManager> TKorvoServerDbProxy::GetUserManager() {
    return Call(*this, KorvoServerDb::GetUserManager);
}

ComPtr<IKorvoServerMapObjects> TKorvoServerDbProxy::GetMapObjects() {
    return Call(*this, KorvoServerDb::GetMapObjects);
}

ComPtr<IKorvoServerModules> TKorvoServerDbProxy::GetModules() {
    return Call(*this, KorvoServerDb::GetModules);
}

ComPtr<IKorvoServerAddonData> TKorvoServerDbProxy::GetAddonData() {
    return Call(*this, KorvoServerDb::GetAddonData);
}

// The admin proxy has a method of the same name. Both give the same proxy class, but each uses the
// row of its own interface, and the number in the answer decides which server object is reached.
ComPtr<IKorvoServerRemoteComputer> TKorvoServerDbProxy::GetRemoteComputer() {
    return Call(*this, KorvoServerDb::GetRemoteComputer);
}

std::string TKorvoServerDbProxy::GetDbID() {
    return Call(*this, KorvoServerDb::GetDbID);
}

std::string TKorvoServerDbProxy::GetConnParams() {
    return Call(*this, KorvoServerDb::GetConnParams);
}

// The three texts are plain views of the same type, so the compiler does not notice if two are
// swapped; they must stand in the order of the row.
void TKorvoServerDbProxy::WriteLog(std::string_view computerName, std::string_view kind,
                                   std::string_view text, const Variant& params) {
    Call(*this, KorvoServerDb::WriteLog, computerName, kind, text, params);
}

std::string TKorvoServerDbProxy::GetCurrentUserID() {
    return Call(*this, KorvoServerDb::GetCurrentUserID);
}

int32_t TKorvoServerDbProxy::GetConnectionID() {
    return Call(*this, KorvoServerDb::GetConnectionID);
}

// The returned number is not taken back by Commit or Rollback, which have no parameters. Which
// transaction they end is therefore settled on the server's side for this database object, and
// this class keeps no nesting count.
int32_t TKorvoServerDbProxy::BeginTransaction() {
    return Call(*this, KorvoServerDb::BeginTransaction);
}

void TKorvoServerDbProxy::Commit() {
    Call(*this, KorvoServerDb::Commit);
}

void TKorvoServerDbProxy::Rollback() {
    Call(*this, KorvoServerDb::Rollback);
}

// One request for one identifier; no block of identifiers is fetched ahead, so code that needs
// many pays a round trip for each.
std::string TKorvoServerDbProxy::GenerateID() {
    return Call(*this, KorvoServerDb::GenerateID);
}

int32_t TKorvoServerDbProxy::GetSessionUniqueValue() {
    return Call(*this, KorvoServerDb::GetSessionUniqueValue);
}

// The proxy keeps no list of the locks it asked for. The caller has to pair this with Unlock,
// giving the same resource text.
void TKorvoServerDbProxy::Lock(std::string_view resourceId) {
    Call(*this, KorvoServerDb::Lock, resourceId);
}

void TKorvoServerDbProxy::Unlock(std::string_view resourceId) {
    Call(*this, KorvoServerDb::Unlock, resourceId);
}

// For a failing call the caller sees state 0, count 0 and an empty userName, the values set by
// CallOut before the request. State and count are both int32_t, so their order in the tie has to
// follow the row.
void TKorvoServerDbProxy::GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count,
                                      std::string& userName) {
    CallOut(*this, KorvoServerDb::GetLockInfo, std::tie(state, count, userName), resourceId);
}

// Exchanges a name for a number; Subscribe, Unsubscribe and Publish take the number and not the
// name, so the caller keeps it for them.
int32_t TKorvoServerDbProxy::RegisterSubject(std::string_view name) {
    return Call(*this, KorvoServerDb::RegisterSubject, name);
}

// This sends the wish to the server and no more: no callback is passed or stored here.
void TKorvoServerDbProxy::Subscribe(int32_t subject) {
    Call(*this, KorvoServerDb::Subscribe, subject);
}

void TKorvoServerDbProxy::Unsubscribe(int32_t subject) {
    Call(*this, KorvoServerDb::Unsubscribe, subject);
}

// The data goes out as one Variant in the same request as the subject number, and the server's
// int32_t answer is returned without being interpreted.
int32_t TKorvoServerDbProxy::Publish(int32_t subject, const Variant& data) {
    return Call(*this, KorvoServerDb::Publish, subject, data);
}

// Sends the group and the number as two values and gets one string back. LocalIDToGlobalID goes
// the other way, with one string in and the two values out.
std::string TKorvoServerDbProxy::GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) {
    return Call(*this, KorvoServerDb::GlobalIDToLocalID, globalGroupId, number);
}

// On failure globalGroupId is empty and number is 0. The id must not be a view of globalGroupId,
// because that string is cleared before the request body is built.
void TKorvoServerDbProxy::LocalIDToGlobalID(std::string_view id, std::string& globalGroupId,
                                            int32_t& number) {
    CallOut(*this, KorvoServerDb::LocalIDToGlobalID, std::tie(globalGroupId, number), id);
}

Variant TKorvoServerDbProxy::GetIDGroups() {
    return Call(*this, KorvoServerDb::GetIDGroups);
}

int32_t TKorvoServerDbProxy::AddIDGroup(std::string_view globalGroupId) {
    return Call(*this, KorvoServerDb::AddIDGroup, globalGroupId);
}

// The identifiers travel together in one Variant, so a whole list costs a single request.
void TKorvoServerDbProxy::EnsureIDGroupsForLocalIDs(const Variant& ids) {
    Call(*this, KorvoServerDb::EnsureIDGroupsForLocalIDs, ids);
}

// The counterpart of ServerXmlRequest for an attached database: it is addressed to this proxy's
// own object, so the server sees the request in the context of that database object.
ComPtr<IResponseReader> TKorvoServerDbProxy::DbXmlRequest(std::span<const uint8_t> request) {
    return Call(*this, KorvoServerDb::DbXmlRequest, request);
}

// ---- TKorvoServerAdminProxy
std::string TKorvoServerAdminProxy::AttachDatabase(std::string_view location, std::string_view caption) {
    // The returned string comes from the server. DetachDatabase and UpdateDatabase take a database
    // identifier as text, not a proxy, so administration works without attaching through AttachDb.
    return Call(*this, KorvoServerAdminObject::AttachDatabase, location, caption);
}

void TKorvoServerAdminProxy::DetachDatabase(std::string_view dbId) {
    Call(*this, KorvoServerAdminObject::DetachDatabase, dbId);
}

void TKorvoServerAdminProxy::CloseConnection(int32_t connectionId) {
    Call(*this, KorvoServerAdminObject::CloseConnection, connectionId);
}

int32_t TKorvoServerAdminProxy::GetDatabaseState(std::string_view connectionText) {
    return Call(*this, KorvoServerAdminObject::GetDatabaseState, connectionText);
}

void TKorvoServerAdminProxy::SetAdminPassword(std::string_view password) {
    Call(*this, KorvoServerAdminObject::SetAdminPassword, password);
}

void TKorvoServerAdminProxy::UpdateDatabase(std::string_view dbId, std::string_view caption,
                                            std::string_view connectionText) {
    Call(*this, KorvoServerAdminObject::UpdateDatabase, dbId, caption, connectionText);
}

// Whether this waits is set by the row and not here. Under a row marked ReturnsNoWait, Call drops
// the reader at once, and a normal return then says nothing about the server having finished.
void TKorvoServerAdminProxy::Shutdown() {
    Call(*this, KorvoServerAdminObject::Shutdown);
}

void TKorvoServerAdminProxy::SetLogFileNames(std::string_view workFile, std::string_view logFile) {
    Call(*this, KorvoServerAdminObject::SetLogFileNames, workFile, logFile);
}

// A CallOut with an empty argument list. The outputs stand in the order SetLogFileNames sends
// them, work file first; both are strings, so a swap would compile.
void TKorvoServerAdminProxy::GetLogFileNames(std::string& workFile, std::string& logFile) {
    CallOut(*this, KorvoServerAdminObject::GetLogFileNames, std::tie(workFile, logFile));
}

ComPtr<IKorvoServerRemoteComputer> TKorvoServerAdminProxy::GetRemoteComputer() {
    return Call(*this, KorvoServerAdminObject::GetRemoteComputer);
}

// ---- TKorvoServerObjectStorageProxy
int32_t TKorvoServerObjectStorageProxy::GetNotifySubject() {
    // The subject number is obtained here, but subscribing to it goes through the database proxy,
    // which has Subscribe and Unsubscribe.
    return Call(*this, KorvoServerObjectStorage::GetNotifySubject);
}

// A different request from TKorvoServerDbProxy::Lock: it uses the storage interface's row and is
// addressed to the storage object. A lock taken here is to be released with UnLock on the same
// storage.
void TKorvoServerObjectStorageProxy::Lock(std::string_view id) {
    Call(*this, KorvoServerObjectStorage::Lock, id);
}

void TKorvoServerObjectStorageProxy::UnLock(std::string_view id) {
    Call(*this, KorvoServerObjectStorage::UnLock, id);
}

// Waits for the answer and returns the block as a vector of its own, which the caller may keep or
// change freely. FetchData hands back a reader instead.
std::vector<uint8_t> TKorvoServerObjectStorageProxy::GetData(std::string_view id) {
    return Call(*this, KorvoServerObjectStorage::GetData, id);
}

void TKorvoServerObjectStorageProxy::Delete(std::string_view id) {
    Call(*this, KorvoServerObjectStorage::Delete, id);
}

// The bytes are copied into the request body, so for a large block the caller's data and the copy
// exist in memory together while the call runs.
void TKorvoServerObjectStorageProxy::UpdateData(std::string_view id, std::span<const uint8_t> data) {
    Call(*this, KorvoServerObjectStorage::UpdateData, id, data);
}

// Unlike UpdateData this gives a string back. The id is passed as a view and cannot be altered, so
// whatever identifier the server answers with reaches the caller through the return value alone.
std::string TKorvoServerObjectStorageProxy::AppendData(std::string_view id, std::span<const uint8_t> data) {
    return Call(*this, KorvoServerObjectStorage::AppendData, id, data);
}

ComPtr<IResponseReader> TKorvoServerObjectStorageProxy::FetchData() {
    return Call(*this, KorvoServerObjectStorage::FetchData);
}

// ---- TKorvoServerMapObjectsProxy
std::vector<uint8_t> TKorvoServerMapObjectsProxy::GetSectorData(std::string_view sectorId) {
    return Call(*this, KorvoServerMapObjects::GetSectorData, sectorId);
}

// Splits GetSectorData into sending and reading. With three ids, three bodies are written and
// handed over together, and the caller reads the answers later with SectorDataOf, so the waiting
// times can overlap. An empty list passes an empty set of requests on.
std::vector<ComPtr<IResponseReader>> TKorvoServerMapObjectsProxy::RequestSectorData(
    std::span<const std::string> sectorIds) {
    // Taking the row of GetSectorData keeps the method number and the argument form the same for
    // both ways of asking.
    const auto& method = KorvoServerMapObjects::GetSectorData;
    std::vector<std::vector<uint8_t>> bodies;
    bodies.reserve(sectorIds.size());
    // The explicit view gives WriteArguments the same argument type that GetSectorData passes.
    for (const std::string& id : sectorIds) bodies.push_back(WriteArguments(method, std::string_view(id)));
    // The views point into the vectors held by bodies, so they are made after the last push_back,
    // and bodies has to stay alive and unchanged until CallReaders returns.
    const std::vector<std::span<const uint8_t>> views(bodies.begin(), bodies.end());
    return CallReaders(method.Number, views);
}

// Static, because the reader is all it needs; the proxy that sent the request plays no part in
// reading the answer.
TSharedBytes TKorvoServerMapObjectsProxy::SectorDataOf(IResponseReader& reader) {
    TSharedBytes data;
    ReadResponseShared(reader, data); // no data when the answer carried none
    return data;
}

void TKorvoServerMapObjectsProxy::UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) {
    Call(*this, KorvoServerMapObjects::UpdateSectorData, sectorId, data);
}

bool TKorvoServerMapObjectsProxy::IsObjectInfoExists(std::string_view id) {
    return Call(*this, KorvoServerMapObjects::IsObjectInfoExists, id);
}

// Both outputs are strings, layer before sector, and the compiler would accept them swapped.
// UpdateObjectInfo sends the two in the same order after the object id.
void TKorvoServerMapObjectsProxy::GetObjectInfo(std::string_view objectId, std::string& layerId,
                                                std::string& sectorId) {
    CallOut(*this, KorvoServerMapObjects::GetObjectInfo, std::tie(layerId, sectorId), objectId);
}

void TKorvoServerMapObjectsProxy::UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                                                   std::string_view sectorId) {
    Call(*this, KorvoServerMapObjects::UpdateObjectInfo, objectId, layerId, sectorId);
}

// Takes an object id, while DeleteObjectInfoForLayer takes a layer id. Both are plain text views,
// so a mixed-up identifier is not caught by the types and would address other records.
void TKorvoServerMapObjectsProxy::DeleteObjectInfo(std::string_view id) {
    Call(*this, KorvoServerMapObjects::DeleteObjectInfo, id);
}

void TKorvoServerMapObjectsProxy::DeleteObjectInfoForLayer(std::string_view layerId) {
    Call(*this, KorvoServerMapObjects::DeleteObjectInfoForLayer, layerId);
}

// Results that cover a whole layer come as a reader, so the caller works through them while
// reading instead of receiving one finished block.
ComPtr<IResponseReader> TKorvoServerMapObjectsProxy::GetObjectSectorsForLayer(std::string_view layerId) {
    return Call(*this, KorvoServerMapObjects::GetObjectSectorsForLayer, layerId);
}

ComPtr<IResponseReader> TKorvoServerMapObjectsProxy::GetObjectInfoForLayer(std::string_view layerId) {
    return Call(*this, KorvoServerMapObjects::GetObjectInfoForLayer, layerId);
}

Variant TKorvoServerMapObjectsProxy::GetTopoLinks(std::string_view id) {
    return Call(*this, KorvoServerMapObjects::GetTopoLinks, id);
}

// The links are passed as one Variant, the same type GetTopoLinks returns, and no change of layout
// is made in either direction.
void TKorvoServerMapObjectsProxy::SetTopoLinks(std::string_view id, const Variant& links) {
    Call(*this, KorvoServerMapObjects::SetTopoLinks, id, links);
}

// ---- TKorvoServerUserManagerProxy
int32_t TKorvoServerUserManagerProxy::GetNotifySubject() {
    return Call(*this, KorvoServerUserManager::GetNotifySubject);
}

Variant TKorvoServerUserManagerProxy::GetUserIDList() {
    return Call(*this, KorvoServerUserManager::GetUserIDList);
}

Variant TKorvoServerUserManagerProxy::GetGroupIDList() {
    return Call(*this, KorvoServerUserManager::GetGroupIDList);
}

// Four strings filled by position: user name, full name, description, password. AddUser and
// UpdateUser send them in this same order after the id, so a change to one list must be made in
// the others and in the rows.
void TKorvoServerUserManagerProxy::GetUser(std::string_view id, std::string& userName, std::string& fullName,
                                           std::string& description, std::string& password) {
    CallOut(*this, KorvoServerUserManager::GetUser, std::tie(userName, fullName, description, password), id);
}

void TKorvoServerUserManagerProxy::GetGroup(std::string_view id, std::string& groupName,
                                            std::string& description) {
    CallOut(*this, KorvoServerUserManager::GetGroup, std::tie(groupName, description), id);
}

void TKorvoServerUserManagerProxy::DeleteUser(std::string_view id) {
    Call(*this, KorvoServerUserManager::DeleteUser, id);
}

void TKorvoServerUserManagerProxy::DeleteGroup(std::string_view id) {
    Call(*this, KorvoServerUserManager::DeleteGroup, id);
}

Variant TKorvoServerUserManagerProxy::GetUserMembership(std::string_view userId) {
    return Call(*this, KorvoServerUserManager::GetUserMembership, userId);
}

// Sends one user with a list of groups; UpdateGroupMembers sends one group with a list of users.
// Both edit the same relation from opposite ends, and nothing is cached here that would need
// refreshing after either.
void TKorvoServerUserManagerProxy::UpdateUserMembership(std::string_view userId, const Variant& groupIds) {
    Call(*this, KorvoServerUserManager::UpdateUserMembership, userId, groupIds);
}

Variant TKorvoServerUserManagerProxy::GetGroupMembers(std::string_view groupId) {
    return Call(*this, KorvoServerUserManager::GetGroupMembers, groupId);
}

void TKorvoServerUserManagerProxy::UpdateGroupMembers(std::string_view groupId, const Variant& userIds) {
    Call(*this, KorvoServerUserManager::UpdateGroupMembers, groupId, userIds);
}

void TKorvoServerUserManagerProxy::UpdateUser(std::string_view id, std::string_view userName,
                                              std::string_view fullName, std::string_view description,
                                              std::string_view password) {
    Call(*this, KorvoServerUserManager::UpdateUser, id, userName, fullName, description, password);
}

void TKorvoServerUserManagerProxy::UpdateGroup(std::string_view id, std::string_view groupName,
                                               std::string_view description) {
    Call(*this, KorvoServerUserManager::UpdateGroup, id, groupName, description);
}

// Returns the server's string, whereas UpdateUser with the same five arguments returns nothing.
// The caller should take the result rather than assume that the id it passed is the one in use.
std::string TKorvoServerUserManagerProxy::AddUser(std::string_view id, std::string_view userName,
                                                  std::string_view fullName, std::string_view description,
                                                  std::string_view password) {
    return Call(*this, KorvoServerUserManager::AddUser, id, userName, fullName, description, password);
}

std::string TKorvoServerUserManagerProxy::AddGroup(std::string_view id, std::string_view groupName,
                                                   std::string_view description) {
    return Call(*this, KorvoServerUserManager::AddGroup, id, groupName, description);
}

// The profile calls below do not carry a project id, so any tie between them and this value is
// kept by the server. A caller that depends on it has to make this call first.
void TKorvoServerUserManagerProxy::SetProfileProjectID(std::string_view projectId) {
    Call(*this, KorvoServerUserManager::SetProfileProjectID, projectId);
}

// The default travels with the request and the server decides whether to answer with it. It is not
// a fallback for errors: a failing call throws and does not return defaultValue.
std::string TKorvoServerUserManagerProxy::DoReadProfile(int32_t scope, std::string_view objectId,
                                                        std::string_view key, std::string_view defaultValue) {
    return Call(*this, KorvoServerUserManager::DoReadProfile, scope, objectId, key, defaultValue);
}

void TKorvoServerUserManagerProxy::DoWriteProfile(int32_t scope, std::string_view objectId,
                                                  std::string_view key, std::string_view value) {
    Call(*this, KorvoServerUserManager::DoWriteProfile, scope, objectId, key, value);
}

Variant TKorvoServerUserManagerProxy::ReadACL(std::string_view objectId, std::string_view subclassId) {
    return Call(*this, KorvoServerUserManager::ReadACL, objectId, subclassId);
}

// The rows have the same Variant type that ReadACL returns, and the object and subclass ids come
// in the same order in both, so a list can be read, edited and written back under the same pair.
void TKorvoServerUserManagerProxy::WriteACL(std::string_view objectId, std::string_view subclassId,
                                            const Variant& rows) {
    Call(*this, KorvoServerUserManager::WriteACL, objectId, subclassId, rows);
}

Variant TKorvoServerUserManagerProxy::GetUserACLs(std::string_view id) {
    return Call(*this, KorvoServerUserManager::GetUserACLs, id);
}

// ---- TKorvoServerModulesProxy
int32_t TKorvoServerModulesProxy::GetNotifySubject() {
    return Call(*this, KorvoServerModules::GetNotifySubject);
}

// Lists by owner alone, as a stream. The other module methods need the pair of owner and module
// ids to name a single module.
ComPtr<IResponseReader> TKorvoServerModulesProxy::FetchModules(std::string_view ownerId) {
    return Call(*this, KorvoServerModules::FetchModules, ownerId);
}

// A separate request from a following Append or Update, so the answer can be out of date by the
// time that one arrives if another client works on the same module.
bool TKorvoServerModulesProxy::IsExists(std::string_view ownerId, std::string_view moduleId) {
    return Call(*this, KorvoServerModules::IsExists, ownerId, moduleId);
}

std::vector<uint8_t> TKorvoServerModulesProxy::Get(std::string_view ownerId, std::string_view moduleId) {
    return Call(*this, KorvoServerModules::Get, ownerId, moduleId);
}

// Append and Update take identical arguments and differ by their row. The choice between them is
// the caller's; nothing here turns one into the other when the module does or does not exist.
void TKorvoServerModulesProxy::Append(std::string_view ownerId, std::string_view moduleId,
                                      std::span<const uint8_t> data) {
    Call(*this, KorvoServerModules::Append, ownerId, moduleId, data);
}

void TKorvoServerModulesProxy::Update(std::string_view ownerId, std::string_view moduleId,
                                      std::span<const uint8_t> data) {
    Call(*this, KorvoServerModules::Update, ownerId, moduleId, data);
}

void TKorvoServerModulesProxy::Delete(std::string_view ownerId, std::string_view moduleId) {
    Call(*this, KorvoServerModules::Delete, ownerId, moduleId);
}

// ---- TKorvoServerAddonDataProxy
int32_t TKorvoServerAddonDataProxy::GetNotifySubject() {
    return Call(*this, KorvoServerAddonData::GetNotifySubject);
}

// Addon data is named by a single key, where modules take an owner and a module id; otherwise the
// two sets of methods have the same shape.
bool TKorvoServerAddonDataProxy::IsExists(std::string_view key) {
    return Call(*this, KorvoServerAddonData::IsExists, key);
}

std::vector<uint8_t> TKorvoServerAddonDataProxy::Get(std::string_view key) {
    return Call(*this, KorvoServerAddonData::Get, key);
}

void TKorvoServerAddonDataProxy::Append(std::string_view key, std::span<const uint8_t> data) {
    Call(*this, KorvoServerAddonData::Append, key, data);
}

void TKorvoServerAddonDataProxy::Update(std::string_view key, std::span<const uint8_t> data) {
    Call(*this, KorvoServerAddonData::Update, key, data);
}

void TKorvoServerAddonDataProxy::Delete(std::string_view key) {
    Call(*this, KorvoServerAddonData::Delete, key);
}

// ---- TKorvoServerRemoteComputerProxy
Variant TKorvoServerRemoteComputerProxy::GetDrives(int32_t filter, const Variant& fields) {
    return Call(*this, KorvoServerRemoteComputer::GetDrives, filter, fields);
}

// The caller names the wanted fields in a Variant that is sent along, and the answer is one
// Variant for the complete result, held in memory rather than streamed.
Variant TKorvoServerRemoteComputerProxy::GetFolderContent(std::string_view folder, const Variant& fields) {
    return Call(*this, KorvoServerRemoteComputer::GetFolderContent, folder, fields);
}

Variant TKorvoServerRemoteComputerProxy::FindFiles(std::string_view mask, const Variant& fields) {
    return Call(*this, KorvoServerRemoteComputer::FindFiles, mask, fields);
}

void TKorvoServerRemoteComputerProxy::CreateFolder(std::string_view path) {
    Call(*this, KorvoServerRemoteComputer::CreateFolder, path);
}

// The default value is sent to the server with the three key arguments, so any substitution
// happens there and not in this method.
Variant TKorvoServerRemoteComputerProxy::RemoteOp5(int32_t rootKey, std::string_view keyPath,
                                                   std::string_view valueName, const Variant& defaultValue) {
    return Call(*this, KorvoServerRemoteComputer::RemoteOp5, rootKey, keyPath, valueName, defaultValue);
}

void TKorvoServerRemoteComputerProxy::RemoteOp6(int32_t rootKey, std::string_view keyPath,
                                                std::string_view valueName, const Variant& value) {
    Call(*this, KorvoServerRemoteComputer::RemoteOp6, rootKey, keyPath, valueName, value);
}

// Returns a plain number that the other file methods take. It has no destructor to release it, so
// the caller must call CloseFile itself, on error paths too.
int32_t TKorvoServerRemoteComputerProxy::OpenFile(std::string_view name) {
    return Call(*this, KorvoServerRemoteComputer::OpenFile, name);
}

// The size is an int32_t, so 2147483647 bytes is the largest value it can express.
int32_t TKorvoServerRemoteComputerProxy::GetFileSize(int32_t handle) {
    return Call(*this, KorvoServerRemoteComputer::GetFileSize, handle);
}

// Offset and origin are sent as given, and the position belongs to the open file on the server.
// Calls that share one handle therefore influence where the next ReadFile or WriteFile works.
int32_t TKorvoServerRemoteComputerProxy::SeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return Call(*this, KorvoServerRemoteComputer::SeekFile, handle, offset, origin);
}

// The size of the returned vector tells how much arrived; compare it with count instead of
// assuming the full amount.
std::vector<uint8_t> TKorvoServerRemoteComputerProxy::ReadFile(int32_t handle, int32_t count) {
    return Call(*this, KorvoServerRemoteComputer::ReadFile, handle, count);
}

// The server's number is returned unchanged, with no loop here to send a remainder, so the caller
// has to compare it with data.size().
int32_t TKorvoServerRemoteComputerProxy::WriteFile(int32_t handle, std::span<const uint8_t> data) {
    return Call(*this, KorvoServerRemoteComputer::WriteFile, handle, data);
}

void TKorvoServerRemoteComputerProxy::CloseFile(int32_t handle) {
    Call(*this, KorvoServerRemoteComputer::CloseFile, handle);
}

Variant TKorvoServerRemoteComputerProxy::GetFileInfo(std::string_view name, const Variant& fields) {
    return Call(*this, KorvoServerRemoteComputer::GetFileInfo, name, fields);
}

// RemoteOp14 and RemoteOp15 take the same arguments and return the same type, so their rows are
// what tells them apart; exchanging the rows would compile.
Variant TKorvoServerRemoteComputerProxy::RemoteOp14(int32_t rootKey, std::string_view keyPath) {
    return Call(*this, KorvoServerRemoteComputer::RemoteOp14, rootKey, keyPath);
}

Variant TKorvoServerRemoteComputerProxy::RemoteOp15(int32_t rootKey, std::string_view keyPath) {
    return Call(*this, KorvoServerRemoteComputer::RemoteOp15, rootKey, keyPath);
}

std::string TKorvoServerRemoteComputerProxy::GetComputerName() {
    return Call(*this, KorvoServerRemoteComputer::GetComputerName);
}

Variant TKorvoServerRemoteComputerProxy::GetShares() {
    return Call(*this, KorvoServerRemoteComputer::GetShares);
}

// Position and step go with the request, so no separate SeekFile is sent. Five int32_t arguments
// in a row leave the compiler no way to notice a swap, so their order must follow the row: handle,
// offset, step, block size, count. The result is one vector.
std::vector<uint8_t> TKorvoServerRemoteComputerProxy::ReadFileAt(int32_t handle, int32_t offset, int32_t step,
                                                                 int32_t blockSize, int32_t count) {
    return Call(*this, KorvoServerRemoteComputer::ReadFileAt, handle, offset, step, blockSize, count);
}

} // namespace korvo
