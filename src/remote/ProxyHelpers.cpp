// The helpers' wrapped calls, the lost-connection handling, the XML requests
// and the preference cache.
#include "remote/ProxyHelpers.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <tuple>

#include "base/AXmlDom.h"
#include "base/LogFiles.h"
#include "base/Prefs.h"
#include "base/ZeSysUtils.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/DebugOutput.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerProxy.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

// Gives callers helpers over the data server's remote interfaces. A typical method hands Wrap a
// target pointer, a text naming the operation, an empty result for when the call yields none, and
// a lambda making the remote call. TDbHelper holds the connection and the Disconnected flag; the
// other helpers hold an interface given by a setter, and some also reach the database through
// Owner. Output parameters are cleared before a call and again after a lost connection. Some
// requests travel as XML documents through DbXmlRequest, and profile strings pass through a sorted
// cache.
bool LogServerErrorsOnly = true;

// The row index is the storage kind, so rows must stay in the order of the kinds. Name goes into
// operation names such as "Maps.GetData"; Caption is the Russian text.
const std::array<TStorageInfo, StorageKindCount> StorageInfos{{
    {"Projects", "Проекты"},
    {"ProjectContents", "Содержимое проектов"},
    {"Areas", "Территории"},
    {"Maps", "Карты"},
    {"RasterMaps", "Растровые карты"},
    {"Rasters", "Растры"},
    {"Layers", "Слои"},
    {"Styles", "Стили"},
    {"SemTables", "Таблицы"},
    {"Relations", "Отнощения"},
    {"Sectors", "Сектора"},
    {"RefBooks", "Справочники"},
}};

namespace {

// Width in bytes of one object identifier in the chunks that GetLayerObjectIDs cuts up; the
// identifiers follow each other there without separators.
constexpr size_t ObjectIDLength = 12;
// Cache entries keep this many leading bytes of an identifier, and lookups cut theirs to the same
// length. Both places must use the same constant, or stored entries would not be found again.
constexpr size_t PrefsIDLength = 12;
// Passed to the server as the default value, so that getting it back means the key has no value.
// It must stay a text that no real preference holds.
const char* const MissingPreference = "PREFS ITEM DOES NOT EXIST";
const char* const SubscriptionCode = "получения кода подписки";

// A void call as a wrapped call with a result nobody reads.
template <class Call> auto Void(Call call) {
    // The result true only gives the wrapper something to return, matching the false that callers
    // pass as the empty result. The outer lambda copies call, but call itself usually captures the
    // caller's variables by reference, so it has to run before the calling method returns.
    return [call] {
        call();
        return true;
    };
}

std::string NotOpenText(std::string_view operation) {
    return "Ошибка " + std::string(operation) + ": не открыта база данных";
}

// The "Profile" document asking operation for one key.
ComPtr<TXmlDDocument> ProfileRequest(std::string_view operation, uint8_t scope, std::string_view id,
                                     std::string_view key) {
    TXmlDElement* root = nullptr;
    ComPtr<TXmlDDocument> doc = NewXmlRequest("Profile", root);
    TXmlDElement* const child = AppendNewElement(*root, operation);
    // A scope beyond the name table is sent as an empty attribute instead of indexing past the
    // array's end.
    child->SetAttribute("Scope", scope < PrefsScopeNames.size() ? PrefsScopeNames[scope] : std::string_view{});
    child->SetAttribute("ID", id);
    child->SetAttribute("Key", key);
    return doc;
}

// The pipelined reads of the sector blocks (see GetSectorDataInTurn); wrapped
// runs each step on the wire, with or without the helper's failure handling,
// and answers its empty result when the step left none.
template <class Wrapped>
void SectorDataInTurn(TKorvoServerMapObjectsProxy& proxy, std::span<const std::string> sectorIds,
                      const std::function<void(size_t, const TSharedBytes&)>& take, Wrapped wrapped) {
    // The upper bound on requests under way. It must not be below SectorRequestsBatch, because the
    // subtraction that sizes a batch is unsigned and would wrap around.
    constexpr size_t ahead = TMapObjectsHelper::SectorRequestsAhead;
    std::deque<ComPtr<IResponseReader>> readers; // the readers of the requests sent, in order
    size_t sent = 0;
    for (size_t i = 0; i < sectorIds.size(); ++i) {
        // Refills only when the queue has run down to the batch mark, so requests go out in groups
        // and not one by one. If ahead were 8 and the mark 4, ten ids would go as 8 at once, then
        // the last 2 at i = 4, when 4 readers are left. An empty queue with ids still to send also
        // passes this test, so front() below has an element to take.
        if (readers.size() <= TMapObjectsHelper::SectorRequestsBatch && sent < sectorIds.size()) {
            const size_t count = std::min(ahead - readers.size(), sectorIds.size() - sent);
            std::vector<ComPtr<IResponseReader>> batch =
                wrapped(std::vector<ComPtr<IResponseReader>>(),
                        [&] { return proxy.RequestSectorData(sectorIds.subspan(sent, count)); });
            // Keeps one slot for each id even when the send failed and gave an empty vector.
            // Without the null slots the queue would shift, and later replies would be handed to
            // take under the wrong index.
            batch.resize(count); // none for requests that did not go
            std::move(batch.begin(), batch.end(), std::back_inserter(readers));
            sent += count;
        }
        // Readers leave in the order the requests were sent, so the front one belongs to
        // sectorIds[i]. A null slot skips the wire and still reaches take with empty bytes, which
        // lets the receiver count on one call for each index unless a step throws.
        const ComPtr<IResponseReader> reader = std::move(readers.front());
        readers.pop_front();
        take(i, reader ? wrapped(TSharedBytes(), [&] { return TKorvoServerMapObjectsProxy::SectorDataOf(*reader); })
                       : TSharedBytes());
    }
}

} // namespace

// ---- TEmptyResponse

bool TEmptyResponse::ReadResponse(std::vector<uint8_t>& data) {
    data.clear();
    return false;
}

bool TEmptyResponse::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IResponseReader>::value) {
        *object = static_cast<IResponseReader*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// ---- TDbHelper

void TDbHelper::CheckOpen(std::string_view operation) const {
    // The exception carries the operation's text, so callers pass the same genitive phrase that
    // WrapDb operations use.
    if (!Db) throw EProxyHelper(NotOpenText(operation));
}

// Ends in one of three ways. With LogServerErrorsOnly set, as it is by default, the error is
// logged and the method returns; while Closing, it only marks the connection as lost; otherwise it
// throws EServerDisconnect with the full text.
void TDbHelper::HandleServerError(const std::exception& error, std::string_view operationName) {
    const std::string text = "При обращении к серверу данных произошла следующая ошибка:\r\n\r\n" +
                             std::string(error.what()) + "\r\n\r\n" +
                             "Возможно, потеряна связь с сервером данных. База данных будет закрыта.";
    // Tested before Closing, so in log-only mode this method neither sets Disconnected nor throws,
    // whether or not the helper is closing.
    if (LogServerErrorsOnly) {
        LogErrorFmt("%s (%s)", {text, std::string(operationName)});
        return;
    }
    // During closing a lost server is only recorded. Throwing here would break off the closing
    // that is already under way.
    if (Closing) {
        Disconnected = true;
        return;
    }
    throw EServerDisconnect(text);
}

// Result is deduced from the empty argument, not from the call: a literal 0 makes it int, and
// Variant() makes it Variant. The two must therefore be compatible. Db is dereferenced only inside
// the lambda, so building the arguments does no remote work.
template <class Result, class Call>
Result TDbHelper::WrapDb(const THelperOperation& operation, Result empty, Call call) {
    return Wrap(Disconnected, Db.Get(), operation, std::move(empty), std::move(call));
}

std::string TDbHelper::GetConnParams() {
    return WrapDb({"получения параметров БД", "GetConnParams"}, std::string(), [&] { return Db->GetConnParams(); });
}

std::string TDbHelper::GetDbID() {
    return WrapDb({"получения идентификатора БД", "GetDbID"}, std::string(), [&] { return Db->GetDbID(); });
}

std::string TDbHelper::GetCurrentUserID() {
    return WrapDb({"получения текущего пользователя", "GetCurrentUserID"}, std::string(),
                  [&] { return Db->GetCurrentUserID(); });
}

int32_t TDbHelper::GetConnectionID() {
    return WrapDb({"получения кода соединения", "GetConnectionID"}, 0, [&] { return Db->GetConnectionID(); });
}

ComPtr<IKorvoServerRemoteComputer> TDbHelper::GetRemoteComputer() {
    return WrapDb({"получения удаленого компьютера", "GetRemoteComputer"}, ComPtr<IKorvoServerRemoteComputer>(),
                  [&] { return Db->GetRemoteComputer(); });
}

void TDbHelper::WriteLog(std::string_view kind, std::string_view text, const Variant& params) {
    // The computer name is looked up inside the lambda, so a failure there goes through the same
    // wrapper as a failure of the remote call.
    WrapDb({"записи журнала работ", "WriteLog"}, false,
           Void([&] { Db->WriteLog(GetComputerNameStr(), kind, text, params); }));
}

int32_t TDbHelper::BeginTransaction() {
    // The empty result 0 is what a caller gets when the call yields nothing, so 0 alone does not
    // show that a transaction began.
    return WrapDb({"начала транзакции", "BeginTransaction"}, 0, [&] { return Db->BeginTransaction(); });
}

void TDbHelper::Commit() {
    WrapDb({"подтверждения транзакции", "Commit"}, false, Void([&] { Db->Commit(); }));
}

void TDbHelper::Rollback() {
    WrapDb({"отмены транзакзции", "Rollback"}, false, Void([&] { Db->Rollback(); }));
}

std::string TDbHelper::GenerateID() {
    return WrapDb({"генерации идентификатора", "GenerateID"}, std::string(), [&] { return Db->GenerateID(); });
}

int32_t TDbHelper::GetSessionUniqueValue() {
    return WrapDb({"генерации уникального числа", "GetSessionUniqueValue"}, 0,
                  [&] { return Db->GetSessionUniqueValue(); });
}

void TDbHelper::Lock(std::string_view resourceId) {
    WrapDb({"блокировки ресурса", "Lock"}, false, Void([&] { Db->Lock(resourceId); }));
}

// Tells a refused lock from a lost connection. A refusal gives false and leaves lost as it was set
// on entry; a network failure sets lost to true before the wrapper deals with the error. The lost
// pointer may be null when the caller does not need the difference.
bool TDbHelper::TryLock(std::string_view resourceId, bool* lost) {
    // Set before the call, because the lambda may not run at all and the caller would otherwise
    // read an unset value.
    if (lost) *lost = Disconnected;
    return WrapDb({"блокировки ресурса", "TryLock"}, false, [&] {
        // ERemote is caught here, inside the lambda, so the wrapper sees a normal result of false
        // and does not treat a refusal as a server failure.
        try {
            Db->Lock(resourceId);
            return true;
        } catch (const ERemote&) {
            return false;
        } catch (const ESimpleNet&) {
            // The flag has to be set before the rethrow; after it, control goes to the wrapper and
            // this lambda does not resume.
            if (lost) *lost = true;
            throw;
        }
    });
}

void TDbHelper::Unlock(std::string_view resourceId) {
    WrapDb({"разблокировки ресурса", "Unlock"}, false, Void([&] { Db->Unlock(resourceId); }));
}

void TDbHelper::GetLockInfo(std::string_view resourceId, int32_t& state, std::string& holderName,
                            int32_t& number) {
    // Gives the outputs defined values even when the lambda below does not run.
    state = 0;
    holderName.clear();
    number = 0;
    // The interface takes number before holderName, the reverse of this method's own parameter
    // order. Keep the swap when changing either signature.
    WrapDb({"получения информации о блокировке ресурса", "GetLockInfo"}, false,
           Void([&] { Db->GetLockInfo(resourceId, state, number, holderName); }));
    // A call that broke off may have filled some of the outputs already; clearing them again keeps
    // half an answer from reaching the caller.
    if (Disconnected) {
        state = 0;
        holderName.clear();
        number = 0;
    }
}

int32_t TDbHelper::RegisterSubject(std::string_view name) {
    return WrapDb({SubscriptionCode, "RegisterSubject"}, 0, [&] { return Db->RegisterSubject(name); });
}

void TDbHelper::Subscribe(int32_t subject) {
    WrapDb({"получения подписки на оповещения", "Subscribe"}, false, Void([&] { Db->Subscribe(subject); }));
}

void TDbHelper::Unsubscribe(int32_t subject) {
    WrapDb({"отмены подписки на оповещения", "Unsubscribe"}, false, Void([&] { Db->Unsubscribe(subject); }));
}

int32_t TDbHelper::Publish(int32_t subject, const Variant& data) {
    // Traced before the wrapped call, so the debug line appears even for a notification that is
    // never delivered.
    OutputDebugString(Format("Publish: %d", {subject}));
    return WrapDb({"публикации оповещения", "Publish"}, 0, [&] { return Db->Publish(subject, data); });
}

std::string TDbHelper::GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) {
    return WrapDb({"преобразования идентификаторов", "GlobalIDToLocalID"}, std::string(),
                  [&] { return Db->GlobalIDToLocalID(globalGroupId, number); });
}

void TDbHelper::LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) {
    // Cleared up front and once more after a lost connection, as in GetLockInfo, so the group and
    // the number are either both from the server or both empty.
    globalGroupId.clear();
    number = 0;
    WrapDb({"преобразования идентификаторов", "LocalIDToGlobalID"}, false,
           Void([&] { Db->LocalIDToGlobalID(id, globalGroupId, number); }));
    if (Disconnected) {
        globalGroupId.clear();
        number = 0;
    }
}

Variant TDbHelper::GetIDGroups() {
    return WrapDb({"получения групп идентификаторов", "GetIDGroups"}, Variant(), [&] { return Db->GetIDGroups(); });
}

int32_t TDbHelper::AddIDGroup(std::string_view name) {
    return WrapDb({"добавления группы идентификаторов", "AddIDGroup"}, 0, [&] { return Db->AddIDGroup(name); });
}

void TDbHelper::EnsureIDGroupsForLocalIDs(const Variant& ids) {
    WrapDb({"проверки групп идентификаторов", "EnsureIDGroupsForLocalIDs"}, false,
           Void([&] { Db->EnsureIDGroupsForLocalIDs(ids); }));
}

// ---- TProxyHelper

void TProxyHelper::CheckOpen(std::string_view operation) const {
    // Owner is tested first because Db is read through it; a helper without an owner gets the same
    // "database not open" error as one whose owner has no database.
    if (!Owner || !Owner->Db) throw EProxyHelper(NotOpenText(operation));
}

// ---- TStorageHelper

void TStorageHelper::SetStorage(ComPtr<IKorvoServerObjectStorage> storage) {
    // The storage is taken over before its subject is read, so the subject belongs to the new
    // object. This call does not pass through Wrap: an exception from it goes straight to the
    // caller. A null storage resets the subject to 0.
    Storage = std::move(storage);
    NotifySubject = Storage ? Storage->GetNotifySubject() : 0;
}

std::string_view TStorageHelper::GetStorageName() const {
    // A kind outside the table gives an empty name, and GetOperationName then yields just
    // ".GetData" for the method GetData.
    return StorageKind < StorageKindCount ? StorageInfos[StorageKind].Name : std::string_view{};
}

std::string_view TStorageHelper::GetStorageCaption() const {
    return StorageKind < StorageKindCount ? StorageInfos[StorageKind].Caption : std::string_view{};
}

std::string TStorageHelper::GetOperationName(std::string_view method) const {
    // For the second kind in the table, method "Delete" gives "ProjectContents.Delete", which
    // tells apart the same operation on different storages.
    return std::string(GetStorageName()) + "." + std::string(method);
}

int32_t TStorageHelper::GetNotifySubject() {
    // Asks the server again instead of returning the NotifySubject field that SetStorage filled,
    // and leaves that field unchanged.
    return Wrap(Storage.Get(), Op(SubscriptionCode, "GetNotifySubject"), 0,
                [&] { return Storage->GetNotifySubject(); });
}

void TStorageHelper::Lock(std::string_view id) {
    Wrap(Storage.Get(), Op("блокировки данных", "Lock"), false, Void([&] { Storage->Lock(id); }));
}

void TStorageHelper::UnLock(std::string_view id) {
    Wrap(Storage.Get(), Op("снятия блокировки данных", "UnLock"), false, Void([&] { Storage->UnLock(id); }));
}

std::vector<uint8_t> TStorageHelper::GetData(std::string_view id) {
    return Wrap(Storage.Get(), Op("получения данных", "GetData"), std::vector<uint8_t>(),
                [&] { return Storage->GetData(id); });
}

void TStorageHelper::Delete(std::string_view id) {
    Wrap(Storage.Get(), Op("удаления данных", "Delete"), false, Void([&] { Storage->Delete(id); }));
}

void TStorageHelper::UpdateData(std::string_view id, std::span<const uint8_t> data) {
    Wrap(Storage.Get(), Op("обновления данных", "UpdateData"), false, Void([&] { Storage->UpdateData(id, data); }));
}

std::string TStorageHelper::AppendData(std::string_view id, std::span<const uint8_t> data) {
    // The string comes from the storage's own AppendData; an empty one is also the result when the
    // call yields nothing.
    return Wrap(Storage.Get(), Op("добавления данных", "AppendData"), std::string(),
                [&] { return Storage->AppendData(id, data); });
}

ComPtr<IResponseReader> TStorageHelper::FetchData() {
    // The fallback is an empty reader and not a null pointer, so a caller can start its read loop
    // without a null test. It is created on each call, before the outcome is known.
    return Wrap(Storage.Get(), Op("получения данных", "FetchData"), ComPtr<IResponseReader>(new TEmptyResponse),
                [&] { return Storage->FetchData(); });
}

// ---- TMapObjectsHelper

std::vector<uint8_t> TMapObjectsHelper::GetSectorData(std::string_view sectorId) {
    return Wrap(MapObjects.Get(), {"получения блока геометрии объектов", "GetSectorData"}, std::vector<uint8_t>(),
                [&] { return MapObjects->GetSectorData(sectorId); });
}

void TMapObjectsHelper::GetSectorDataInTurn(std::span<const std::string> sectorIds,
                                            const std::function<void(size_t, const TSharedBytes&)>& take) {
    // Sending ahead needs RequestSectorData, which is called on the concrete proxy class, so the
    // interface pointer is cast down. A null MapObjects also makes the cast give null and takes
    // the plain path, where GetSectorData handles it through Wrap.
    auto* const proxy = dynamic_cast<TKorvoServerMapObjectsProxy*>(MapObjects.Get());
    if (!proxy) {
        // Not a remote object: one call after the other.
        for (size_t i = 0; i < sectorIds.size(); ++i) take(i, TSharedBytes::Of(GetSectorData(sectorIds[i])));
        return;
    }
    // The same text and name as in GetSectorData, so an error reads alike whichever way the block
    // was fetched.
    const THelperOperation operation{"получения блока геометрии объектов", "GetSectorData"};
    // Wrap runs around each batch sent and each reply read, not around the whole walk. One failed
    // step that Wrap answers with an empty result therefore costs only its own ids, and the walk
    // goes on. The take callback runs outside Wrap, so its exceptions are not taken for server
    // errors.
    SectorDataInTurn(*proxy, sectorIds, take, [&](auto empty, auto call) {
        return Wrap(MapObjects.Get(), operation, std::move(empty), std::move(call));
    });
}

void TMapObjectsHelper::PrefetchSectorDataInTurn(std::span<const std::string> sectorIds,
                                                 const std::function<void(size_t, const TSharedBytes&)>& take) {
    auto* const proxy = dynamic_cast<TKorvoServerMapObjectsProxy*>(MapObjects.Get());
    // Leaves without calling take at all, unlike GetSectorDataInTurn, which has a fallback. A
    // caller must not wait for one callback per id.
    if (!proxy || IsDisconnected() || !Owner->Db) return;
    // The steps run bare, and the empty result is ignored. A failure leaves through this method as
    // the original exception, without the helper's error handling, and ends the walk; ids already
    // handed to take stay delivered.
    SectorDataInTurn(*proxy, sectorIds, take, [](auto, auto call) { return call(); });
}

void TMapObjectsHelper::UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) {
    Wrap(MapObjects.Get(), {"обновления блока геометрии объектов", "UpdateSectorData"}, false,
         Void([&] { MapObjects->UpdateSectorData(sectorId, data); }));
}

bool TMapObjectsHelper::IsObjectInfoExists(std::string_view objectId) {
    return Wrap(MapObjects.Get(), {"получения информации о существовании объекта", "IsObjectInfoExists"}, false,
                [&] { return MapObjects->IsObjectInfoExists(objectId); });
}

void TMapObjectsHelper::GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) {
    // Cleared first for a call that never fills them, and again below when the connection is lost,
    // so the layer and the sector are not left as a mixed pair.
    layerId.clear();
    sectorId.clear();
    Wrap(MapObjects.Get(), {"получения информации об объекте", "GetObjectInfo"}, false,
         Void([&] { MapObjects->GetObjectInfo(objectId, layerId, sectorId); }));
    if (IsDisconnected()) {
        layerId.clear();
        sectorId.clear();
    }
}

void TMapObjectsHelper::UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                                         std::string_view sectorId) {
    Wrap(MapObjects.Get(), {"обновления информации об объекте", "UpdateObjectInfo"}, false,
         Void([&] { MapObjects->UpdateObjectInfo(objectId, layerId, sectorId); }));
}

void TMapObjectsHelper::DeleteObjectInfo(std::string_view objectId) {
    Wrap(MapObjects.Get(), {"удаления информации об объекте", "DeleteObjectInfo"}, false,
         Void([&] { MapObjects->DeleteObjectInfo(objectId); }));
}

ComPtr<IResponseReader> TMapObjectsHelper::GetObjectInfoForLayer(std::string_view layerId) {
    return Wrap(MapObjects.Get(), {"получения списка объектов слоя", "GetObjectInfoForLayer"},
                ComPtr<IResponseReader>(new TEmptyResponse), [&] { return MapObjects->GetObjectInfoForLayer(layerId); });
}

void TMapObjectsHelper::DeleteObjectInfoForLayer(std::string_view layerId) {
    Wrap(MapObjects.Get(), {"удаления списка объектов слоя", "DeleteObjectInfoForLayer"}, false,
         Void([&] { MapObjects->DeleteObjectInfoForLayer(layerId); }));
}

Variant TMapObjectsHelper::GetTopoLinks(std::string_view objectId) {
    return Wrap(MapObjects.Get(), {"получения списка топологических связей", "GetTopoLinks"}, Variant(),
                [&] { return MapObjects->GetTopoLinks(objectId); });
}

void TMapObjectsHelper::SetTopoLinks(std::string_view objectId, const Variant& links) {
    Wrap(MapObjects.Get(), {"обновления списка топологических связей", "SetTopoLinks"}, false,
         Void([&] { MapObjects->SetTopoLinks(objectId, links); }));
}

void TMapObjectsHelper::AddTopoLinks(const std::vector<std::string>& lines) {
    // An empty list returns before any check or request, so it succeeds even with no database
    // open.
    if (lines.empty()) return;
    const THelperOperation operation{"обновления списка топологических связей 2", "AddTopoLinks"};
    // Here the target is the database, not MapObjects, because the request goes through
    // DbXmlRequest. Owner may be null, so the pointer is worked out before Wrap; the lambda then
    // uses Owner without a test and relies on this check of the target.
    const void* const db = Owner ? Owner->Db.Get() : nullptr;
    Wrap(db, operation, false, Void([&] {
             TXmlDElement* root = nullptr;
             const ComPtr<TXmlDDocument> doc = NewXmlRequest("AddTopoLinks", root);
             for (const std::string& line : lines)
                 AppendNewElement(*root, "TopoLink")->SetText(line);
             // All lines go in one document, one TopoLink element each, so a long list costs a
             // single request. The returned reader is not read.
             Owner->Db->DbXmlRequest(XmlRequestBytes(*doc));
         }));
}

void TMapObjectsHelper::RemoveTopoLinksFor(const std::vector<std::string>& objectIds) {
    // As in AddTopoLinks, nothing to remove means no request.
    if (objectIds.empty()) return;
    const THelperOperation operation{"удаления топологических связей", "RemoveTopoLinksFor"};
    const void* const db = Owner ? Owner->Db.Get() : nullptr;
    Wrap(db, operation, false, Void([&] {
             TXmlDElement* root = nullptr;
             const ComPtr<TXmlDDocument> doc = NewXmlRequest("RemoveTopoLinksFor", root);
             for (const std::string& id : objectIds)
                 AppendNewElement(*root, "MapObject")->SetAttribute("ID", id);
             // One request covers all the objects; each id travels as an attribute of its own
             // MapObject element.
             Owner->Db->DbXmlRequest(XmlRequestBytes(*doc));
         }));
}

// Flattens the reader's chunks into one list, in the order they arrive. If the fetch yields
// nothing, the empty reader makes the loop end at once and the list is empty.
std::vector<std::string> TMapObjectsHelper::GetLayerObjectIDs(std::string_view layerId) {
    std::vector<std::string> ids;
    const ComPtr<IResponseReader> reader = GetObjectInfoForLayer(layerId);
    std::vector<uint8_t> chunk;
    while (reader->ReadResponse(chunk)) {
        // Takes whole identifiers only. A chunk of 30 bytes gives two, at 0 and 12; at 24 the test
        // 36 <= 30 fails. The remaining bytes are not carried into the next chunk, so identifiers
        // must not be split between chunks. The text is converted from code page 1251, so a result
        // with Cyrillic letters is longer than 12 bytes in UTF-8.
        for (size_t at = 0; at + ObjectIDLength <= chunk.size(); at += ObjectIDLength)
            ids.push_back(Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(chunk.data()) + at,
                                                        ObjectIDLength)));
    }
    return ids;
}

std::unique_ptr<TStringList> TMapObjectsHelper::GetLayerObjectIDList(std::string_view layerId) {
    // The same identifiers copied into a string list, which the caller owns.
    auto list = std::make_unique<TStringList>();
    for (const std::string& id : GetLayerObjectIDs(layerId))
        list->Add(id);
    return list;
}

// ---- TUserManagerHelper

void TUserManagerHelper::SetUserManager(ComPtr<IKorvoServerUserManager> userManager) {
    // Cached preferences were read through the previous manager, so they are dropped before the
    // new one is set; otherwise its reads would be answered with the old values.
    prefsCache_.clear();
    UserManager = std::move(userManager);
    NotifySubject = UserManager ? UserManager->GetNotifySubject() : 0;
}

int32_t TUserManagerHelper::GetNotifySubject() {
    return Wrap(UserManager.Get(), {SubscriptionCode, "GetNotifySubject"}, 0,
                [&] { return UserManager->GetNotifySubject(); });
}

Variant TUserManagerHelper::GetUserIDList() {
    return Wrap(UserManager.Get(), {"получения списка пользователей", "GetUserIDList"}, Variant(),
                [&] { return UserManager->GetUserIDList(); });
}

Variant TUserManagerHelper::GetGroupIDList() {
    return Wrap(UserManager.Get(), {"получения списка групп пользователей", "GetGroupIDList"}, Variant(),
                [&] { return UserManager->GetGroupIDList(); });
}

void TUserManagerHelper::GetUser(std::string_view id, std::string& userName, std::string& fullName,
                                 std::string& description, std::string& password) {
    // One lambda serves both clearings, so a new output parameter needs adding in a single place.
    const auto clear = [&] {
        userName.clear();
        fullName.clear();
        description.clear();
        password.clear();
    };
    clear();
    Wrap(UserManager.Get(), {"получения данных о пользователе", "GetUser"}, false,
         Void([&] { UserManager->GetUser(id, userName, fullName, description, password); }));
    // Discards fields that a broken call may have filled, the password among them.
    if (IsDisconnected()) clear();
}

void TUserManagerHelper::GetGroup(std::string_view id, std::string& groupName, std::string& description) {
    groupName.clear();
    description.clear();
    Wrap(UserManager.Get(), {"получения данных о группе пользователе", "GetGroup"}, false,
         Void([&] { UserManager->GetGroup(id, groupName, description); }));
    // The name and the description are dropped together, so a caller does not get one without the
    // other.
    if (IsDisconnected()) {
        groupName.clear();
        description.clear();
    }
}

void TUserManagerHelper::DeleteUser(std::string_view id) {
    Wrap(UserManager.Get(), {"удаления пользователя", "DeleteUser"}, false, Void([&] { UserManager->DeleteUser(id); }));
}

void TUserManagerHelper::DeleteGroup(std::string_view id) {
    Wrap(UserManager.Get(), {"удаления группы пользователей", "DeleteGroup"}, false,
         Void([&] { UserManager->DeleteGroup(id); }));
}

Variant TUserManagerHelper::GetUserMembership(std::string_view id) {
    return Wrap(UserManager.Get(), {"получения информации о пользователе", "GetUserMembership"}, Variant(),
                [&] { return UserManager->GetUserMembership(id); });
}

void TUserManagerHelper::UpdateUserMembership(std::string_view id, const Variant& groups) {
    Wrap(UserManager.Get(), {"обновления информации о пользователе", "UpdateUserMembership"}, false,
         Void([&] { UserManager->UpdateUserMembership(id, groups); }));
}

Variant TUserManagerHelper::GetGroupMembers(std::string_view id) {
    return Wrap(UserManager.Get(), {"получения информации о группе пользователей", "GetGroupMembers"}, Variant(),
                [&] { return UserManager->GetGroupMembers(id); });
}

void TUserManagerHelper::UpdateGroupMembers(std::string_view id, const Variant& users) {
    Wrap(UserManager.Get(), {"обновления информации о группе пользователей", "UpdateGroupMembers"}, false,
         Void([&] { UserManager->UpdateGroupMembers(id, users); }));
}

void TUserManagerHelper::UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                                    std::string_view description, std::string_view password) {
    Wrap(UserManager.Get(), {"обновления информации о пользователе", "UpdateUser"}, false,
         Void([&] { UserManager->UpdateUser(id, userName, fullName, description, password); }));
}

void TUserManagerHelper::UpdateGroup(std::string_view id, std::string_view groupName,
                                     std::string_view description) {
    Wrap(UserManager.Get(), {"обновления информации о группе пользователей", "UpdateGroup"}, false,
         Void([&] { UserManager->UpdateGroup(id, groupName, description); }));
}

std::string TUserManagerHelper::AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                                        std::string_view description, std::string_view password) {
    // The result is the string the manager returns, which need not be assumed equal to the id
    // passed in; it is empty when the call yields nothing.
    return Wrap(UserManager.Get(), {"добавления информации о пользователе", "AddUser"}, std::string(),
                [&] { return UserManager->AddUser(id, userName, fullName, description, password); });
}

std::string TUserManagerHelper::AddGroup(std::string_view id, std::string_view groupName,
                                         std::string_view description) {
    return Wrap(UserManager.Get(), {"добавления информации о группе пользователей", "AddGroup"}, std::string(),
                [&] { return UserManager->AddGroup(id, groupName, description); });
}

void TUserManagerHelper::SetProfileProjectID(std::string_view projectId) {
    // Cleared before the call and whatever its outcome, so that values read under the previous
    // project are not served afterwards. The next read of each key asks the server again.
    prefsCache_.clear();
    Wrap(UserManager.Get(), {"установки текущего проекта", "SetProfileProjectID"}, false,
         Void([&] { UserManager->SetProfileProjectID(projectId); }));
}

std::string TUserManagerHelper::DoReadProfile(uint8_t scope, std::string_view id, std::string_view key,
                                              std::string_view defaultValue) {
    // The empty result is the caller's default, so a call that yields nothing looks the same as a
    // key with no value. This method goes past the cache; ReadProfileString is the cached way.
    return Wrap(UserManager.Get(), {"получения предпочтений", "DoReadProfile"}, std::string(defaultValue),
                [&] { return UserManager->DoReadProfile(scope, id, key, defaultValue); });
}

void TUserManagerHelper::DoWriteProfile(uint8_t scope, std::string_view id, std::string_view key,
                                        std::string_view value) {
    // Writes to the server only. Calling it directly would leave an older cached value in place,
    // which is why WriteProfileString updates the cache itself.
    Wrap(UserManager.Get(), {"обновления предпочтений", "DoWriteProfile"}, false,
         Void([&] { UserManager->DoWriteProfile(scope, id, key, value); }));
}

Variant TUserManagerHelper::ReadACL(std::string_view objectId, std::string_view subclassId) {
    return Wrap(UserManager.Get(), {"получения информации о правах доступа", "ReadACL"}, Variant(),
                [&] { return UserManager->ReadACL(objectId, subclassId); });
}

void TUserManagerHelper::WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& entries) {
    Wrap(UserManager.Get(), {"обновления информации о правах доступа", "WriteACL"}, false,
         Void([&] { UserManager->WriteACL(objectId, subclassId, entries); }));
}

Variant TUserManagerHelper::GetUserACLs(std::string_view id) {
    return Wrap(UserManager.Get(), {"получения информации о правах доступа", "GetUserACLs"}, Variant(),
                [&] { return UserManager->GetUserACLs(id); });
}

// Asks the server directly and neither reads nor fills the cache. The request is a "GetStr" for
// the key, and the key counts as present when the answer's root element has child nodes.
bool TUserManagerHelper::ProfileKeyExists(uint8_t scope, std::string_view id, std::string_view key) {
    const void* const db = Owner ? Owner->Db.Get() : nullptr;
    return Wrap(db, {"получения информации о настройках", "ProfileKeyExits"}, false, [&] {
        const ComPtr<TXmlDDocument> request = ProfileRequest("GetStr", scope, id, key);
        const ComPtr<IResponseReader> answer = Owner->Db->DbXmlRequest(XmlRequestBytes(*request));
        std::vector<uint8_t> chunk;
        // No answer chunk: nothing is known about the key.
        if (!answer->ReadResponse(chunk)) return false;
        // Only the first chunk is parsed, so the answer must fit in one. It arrives in code page
        // 1251 and is converted before parsing.
        const ComPtr<TXmlDDocument> doc =
            ParseXmlText(Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size())));
        const TXmlDElement* const root = doc->GetDocumentElement();
        return root != nullptr && root->HasChildNodes();
    });
}

void TUserManagerHelper::RemoveProfileKey(uint8_t scope, std::string_view id, std::string_view key) {
    const void* const db = Owner ? Owner->Db.Get() : nullptr;
    // The cache entry is dropped after the request has returned. If the request throws, the entry
    // stays, in line with a key that may still be on the server; without the drop, later reads
    // would keep giving the removed value.
    Wrap(db, {"сохранение настроек", "RemoveProfileKey"}, false, Void([&] {
             const ComPtr<TXmlDDocument> request = ProfileRequest("Remove", scope, id, key);
             Owner->Db->DbXmlRequest(XmlRequestBytes(*request));
             DropCachedProfileKey(scope, id, key);
         }));
}

// Binary search over the cache, which must stay sorted by scope, then identifier, then key.
// Returns the item's index when found, and otherwise the index where it has to be inserted: with
// three items all smaller than the wanted one, that is 3.
size_t TUserManagerHelper::FindPosition(uint8_t scope, std::string_view id, std::string_view key,
                                        bool& found) const {
    // Identifiers that share their first 12 bytes share one entry: a 15-byte id matches on its
    // first 12. Keys are compared whole and with regard to letter case. The tuple holds views of
    // the arguments, so nothing is copied for a lookup.
    const auto wanted = std::make_tuple(scope, id.substr(0, PrefsIDLength), key);
    const auto keyOf = [](const std::unique_ptr<TPrefsCacheItem>& item) {
        return std::make_tuple(item->Scope, std::string_view(item->ID), std::string_view(item->Key));
    };
    const auto at = std::lower_bound(prefsCache_.begin(), prefsCache_.end(), wanted,
                                     [&](const auto& item, const auto& k) { return keyOf(item) < k; });
    // lower_bound gives the first item not smaller than the wanted one, which may be a different
    // item or the end, so equality is tested separately and only after the end test.
    found = at != prefsCache_.end() && keyOf(*at) == wanted;
    return static_cast<size_t>(at - prefsCache_.begin());
}

// Returns the entry for a key, asking the server on the first use and remembering a missing key as
// well, so repeated reads of either kind cost one request. The reference points into an item held
// by its own unique_ptr: it outlives insertions of other items, but not the removal of this one or
// a clearing of the cache.
TPrefsCacheItem& TUserManagerHelper::FindPrefsCacheItem(uint8_t scope, std::string_view id, std::string_view key) {
    bool found = false;
    const size_t at = FindPosition(scope, id, key, found);
    if (found) return *prefsCache_[at];
    auto item = std::make_unique<TPrefsCacheItem>();
    item->Scope = scope;
    item->ID = std::string(id.substr(0, PrefsIDLength));
    item->Key = std::string(key);
    // The server gets the full id, although the entry keeps only its first 12 bytes. The marker
    // text goes in as the default, so getting it back shows that the key is missing, whereas an
    // empty string is a real value.
    const std::string answer = DoReadProfile(scope, id, key, MissingPreference);
    item->Exists = answer != MissingPreference;
    if (item->Exists) item->Value = answer;
    // The read may have emptied the cache (a lost connection does not): find the place again.
    const size_t place = FindPosition(scope, id, key, found);
    return **prefsCache_.insert(prefsCache_.begin() + static_cast<ptrdiff_t>(place), std::move(item));
}

std::string TUserManagerHelper::ReadProfileString(uint8_t scope, std::string_view id, std::string_view key,
                                                  std::string_view defaultValue) {
    const TPrefsCacheItem& item = FindPrefsCacheItem(scope, id, key);
    // The default is applied here and not stored. If one caller asks for a missing key with "1"
    // and another with "0", each gets its own default from the same entry.
    return item.Exists ? item.Value : std::string(defaultValue);
}

void TUserManagerHelper::WriteProfileString(uint8_t scope, std::string_view id, std::string_view key,
                                            std::string_view value) {
    // Looks the key up first, so writing a key not yet cached costs a read before the write.
    TPrefsCacheItem& item = FindPrefsCacheItem(scope, id, key);
    // An unchanged value sends nothing. The Exists test matters for a missing key: its Value is
    // empty, and without the test writing an empty string would be skipped and the key never
    // created.
    if (item.Exists && item.Value == value) return;
    item.Exists = true;
    item.Value = std::string(value);
    DoWriteProfile(scope, id, key, value);
}

void TUserManagerHelper::DropCachedProfileKey(uint8_t scope, std::string_view id, std::string_view key) {
    bool found = false;
    const size_t at = FindPosition(scope, id, key, found);
    // A key that was never cached is simply left alone. Erasing keeps the order of the other
    // items, so the binary search still works.
    if (found) prefsCache_.erase(prefsCache_.begin() + static_cast<ptrdiff_t>(at));
}

// ---- TModulesHelper

void TModulesHelper::SetModules(ComPtr<IKorvoServerModules> modules) {
    // The new interface is stored first and then asked for its subject, directly and not through
    // Wrap, as in SetStorage. Null clears the subject to 0.
    Modules = std::move(modules);
    NotifySubject = Modules ? Modules->GetNotifySubject() : 0;
}

int32_t TModulesHelper::GetNotifySubject() {
    return Wrap(Modules.Get(), {SubscriptionCode, "GetNotifySubject"}, 0, [&] { return Modules->GetNotifySubject(); });
}

ComPtr<IResponseReader> TModulesHelper::FetchModules(std::string_view ownerId) {
    // Falls back to an empty reader, so a failed fetch and an owner without modules can both look
    // like a list with no entries.
    return Wrap(Modules.Get(), {"получения списка модулей", "FetchModules"}, ComPtr<IResponseReader>(new TEmptyResponse),
                [&] { return Modules->FetchModules(ownerId); });
}

bool TModulesHelper::IsExists(std::string_view ownerId, std::string_view moduleId) {
    // A false can also be the empty result of a call that yielded nothing, so it is not proof that
    // the module is absent.
    return Wrap(Modules.Get(), {"получения информации о существовании модуля", "IsExists"}, false,
                [&] { return Modules->IsExists(ownerId, moduleId); });
}

void TModulesHelper::Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) {
    Wrap(Modules.Get(), {"добавления данных модуля", "Append"}, false,
         Void([&] { Modules->Append(ownerId, moduleId, data); }));
}

void TModulesHelper::Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) {
    Wrap(Modules.Get(), {"обновления данных модуля", "Update"}, false,
         Void([&] { Modules->Update(ownerId, moduleId, data); }));
}

void TModulesHelper::Delete(std::string_view ownerId, std::string_view moduleId) {
    Wrap(Modules.Get(), {"удаления модуля", "Delete"}, false, Void([&] { Modules->Delete(ownerId, moduleId); }));
}

// ---- TAddonDataHelper

void TAddonDataHelper::SetAddonData(ComPtr<IKorvoServerAddonData> addonData) {
    AddonData = std::move(addonData);
    // The subject is read here once for the new object; passing null detaches the helper and sets
    // the subject to 0.
    NotifySubject = AddonData ? AddonData->GetNotifySubject() : 0;
}

int32_t TAddonDataHelper::GetNotifySubject() {
    return Wrap(AddonData.Get(), {SubscriptionCode, "GetNotifySubject"}, 0,
                [&] { return AddonData->GetNotifySubject(); });
}

bool TAddonDataHelper::IsExists(std::string_view key) {
    return Wrap(AddonData.Get(), {"получения информации о существовании данных расширений", "IsExists"}, false,
                [&] { return AddonData->IsExists(key); });
}

std::vector<uint8_t> TAddonDataHelper::Get(std::string_view key) {
    // An empty vector can mean data of no length or a call that yielded nothing; the result alone
    // does not tell them apart.
    return Wrap(AddonData.Get(), {"получения данных расширений", "Get"}, std::vector<uint8_t>(),
                [&] { return AddonData->Get(key); });
}

void TAddonDataHelper::Append(std::string_view key, std::span<const uint8_t> data) {
    Wrap(AddonData.Get(), {"добавления данных расширений", "Append"}, false,
         Void([&] { AddonData->Append(key, data); }));
}

void TAddonDataHelper::Update(std::string_view key, std::span<const uint8_t> data) {
    // The span is captured by reference and used during the call, so the caller's bytes must stay
    // valid until this method returns.
    Wrap(AddonData.Get(), {"обновления данных расширений", "Update"}, false,
         Void([&] { AddonData->Update(key, data); }));
}

void TAddonDataHelper::Delete(std::string_view key) {
    Wrap(AddonData.Get(), {"удаления данных расширений", "Delete"}, false, Void([&] { AddonData->Delete(key); }));
}

} // namespace korvo
