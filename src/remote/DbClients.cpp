// The database client connection: attaching and detaching in a fixed order,
// the receive path and the readers of each channel, publishing, the
// map-object binary requests and the server version with its feature tests.
#include "remote/DbClients.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/LogFiles.h"
#include "base/SimpleXml.h"
#include "db/DbConnParams.h"
#include "db/StrMarshals.h"
#include "platform/AppExceptions.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

namespace {

// Gives a member a value for the scope's lifetime, then the one it had.
template <class T> class TScopedValue {
public:
    // The earlier value is put back on an exception too, and nested scopes unwind to the value of
    // the enclosing one.
    TScopedValue(T& slot, T value) : slot_(slot), outer_(std::exchange(slot, value)) {}
    ~TScopedValue() { slot_ = outer_; }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    T& slot_;
    const T outer_;
};

// Identifiers handed to notify clients are cut to this length.
constexpr size_t DbClientIdLength = 12;

std::string DbClientCutId(std::string text) {
    if (text.size() > DbClientIdLength) text.resize(DbClientIdLength);
    return text;
}

// The elements of a channel's one-dimensional array payload; false (and one
// error-log line) when data is not such an array of at least minCount elements.
bool DbClientChannelItems(const Variant& data, int64_t minCount, std::string_view channel,
                          std::vector<Variant>& items) {
    const Variant& value = data.Deref();
    // The array test comes first, so dimensions and count are asked of arrays only. Extra elements
    // are accepted, which lets the readers treat trailing items as optional.
    if (!value.IsArray() || value.DimCount() != 1 || value.ElementCount() < minCount) {
        LogErrorFmt("Уведомление %s пропущено: неверный формат данных", {channel});
        return false;
    }
    const int64_t count = value.ElementCount();
    items.clear();
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        items.push_back(value.GetElementAt(i).Deref());
    return true;
}

Variant DbClientArray(std::initializer_list<Variant> items) {
    return Variant::CreateVariantArray(std::span<const Variant>(items.begin(), items.size()));
}

// The channels subscribed by name, in attaching order.
constexpr std::array<std::string_view, 5> DbClientNamedChannels{"SysCommand", "SysMapImage", "SysBroadcastMessage",
                                                               "SysMapObjects", "SysDbTable"};

} // namespace

// ---- TStorageClient

TStorageClient::TStorageClient(TDbClient* owner, uint8_t kind) : TStorageHelper(owner) {
    StorageKind = kind;
    // The function captures this, so the object must stay at one address. TDbClient holds each
    // storage client through a unique_ptr for its whole life.
    Handler.Method = [this](bool remote, const Variant& data) { Receive(remote, data); };
}

void TStorageClient::GetLockInfo(std::string_view id, int32_t& state, std::string& holderName, int32_t& number) {
    // Cleared before anything can fail, so the caller does not mistake a name from an earlier call
    // for the holder.
    holderName.clear();
    CheckOpen("получения информации о блокировке данных");
    Owner->GetLockInfo(std::string(GetStorageName()) + "\\" + std::string(id), state, holderName, number);
}

void TStorageClient::Receive(bool remote, const Variant& data) {
    std::vector<Variant> items;
    // Two items are required, the change code and the identifier; the announcing mark is an
    // optional third.
    if (!DbClientChannelItems(data, 2, GetStorageName(), items)) return;
    // A True third item marks a change a client announces itself (the data
    // server lets clients publish no other form here): the other sessions
    // learn of it, the announcing session has applied it already.
    const bool announced = items.size() > 2 && items[2].AsBoolean();
    if (announced && !remote) return;
    // Announced() answers for the length of the Notify call below and falls back afterwards, even
    // when a notify client throws.
    const TScopedValue<bool> scope(announced_, announced);
    NotifyList.Notify(remote, items[0].AsInteger(), DbClientCutId(items[1].AsString()));
}

// ---- TDbClient

TDbClient::TDbClient() {
    // The array index is the storage kind, which GetStorageClient relies on.
    for (int kind = 0; kind < StorageKindCount; ++kind)
        StorageClients[kind] = std::make_unique<TStorageClient>(this, static_cast<uint8_t>(kind));
    // The methods are set once here, while Attach and Detach only register and unregister the
    // handlers. CommandHandler gets no method in this constructor, and a handler without one
    // ignores what it receives.
    MapImageHandler.Method = [this](bool remote, const Variant& data) { ReceiveMapImage(remote, data); };
    BroadcastHandler.Method = [this](bool remote, const Variant& data) { ReceiveBroadcast(remote, data); };
    MapObjectsHandler.Method = [this](bool remote, const Variant& data) { ReceiveMapObjects(remote, data); };
    DbTableHandler.Method = [this](bool remote, const Variant& data) { ReceiveDbTable(remote, data); };
    UsersHandler.Method = [this](bool remote, const Variant& data) { ReceiveUsers(remote, data); };
    PrefsHandler.Method = [this](bool remote, const Variant& data) { ReceivePrefs(remote, data); };
}

TDbClient::~TDbClient() {
    try {
        // Connecting to nothing just detaches. An exception must not leave the destructor, as that
        // would end the program, so it is logged instead.
        Connect({}, {});
    } catch (const std::exception& error) {
        LogError(error.what());
    }
}

void TDbClient::Connect(ComPtr<IKorvoClient> client, ComPtr<IKorvoServerDb> db) {
    // A set Client is the sign of being attached. With either argument empty the object ends up
    // detached. The arguments are held by value, so passing the current client again keeps it
    // alive while Detach resets the member.
    if (Client) Detach();
    if (client && db) Attach(std::move(client), std::move(db));
}

TStorageClient& TDbClient::GetStorageClient(int kind) {
    if (kind < 0 || kind >= StorageKindCount) throw ERangeError("Неверный вид хранилища: " + std::to_string(kind));
    return *StorageClients[kind];
}

void TDbClient::Attach(ComPtr<IKorvoClient> client, ComPtr<IKorvoServerDb> db) {
    // Set first, so that when a later step throws, the next Connect still sees a Client and lets
    // Detach undo the part that was done.
    Client = std::move(client);
    Db = std::move(db);
    // The receiver is in place before the first subscription below, so no subscribed channel
    // delivers without one.
    Client->Set_OnMessage([this](TClientSide&, int32_t receiver, int32_t, const std::vector<uint8_t>& data) {
        ReceiveMessage(receiver, data);
    });

    const ComPtr<IConnParams> params = CreateConnParamsFromText(GetConnParams());
    ReadOnly = params->GetValue("READONLY") == "1";

    UserManager.SetUserManager(Db->GetUserManager());
    MapObjects.MapObjects = Db->GetMapObjects();
    AddonData.SetAddonData(Db->GetAddonData());
    Modules.SetModules(Db->GetModules());

    // ReceiveMessage compares each sender with this number to tell this client's own notifications
    // from those of others.
    ConnectionID = GetConnectionID();
    // Cut to 12 like the identifiers handed to notify clients, so the two can be compared
    // directly.
    CurrentUserID = DbClientCutId(GetCurrentUserID());

    for (const auto& storage : StorageClients) {
        // The storage has to be set before the helper is asked for that storage's subject.
        storage->SetStorage(Db->GetStorage(storage->GetStorageName()));
        storage->Subject = storage->GetNotifySubject();
        RegisterHandler(storage->Subject, storage->Handler);
    }

    int32_t* const subjects[] = {&CommandSubject, &MapImageSubject, &BroadcastSubject, &MapObjectsSubject,
                                 &DbTableSubject};
    TNotificationHandler* const channelHandlers[] = {&CommandHandler, &MapImageHandler, &BroadcastHandler,
                                                     &MapObjectsHandler, &DbTableHandler};
    // DbClientNamedChannels, subjects and channelHandlers are matched by index: i = 1 ties
    // "SysMapImage" to MapImageSubject and MapImageHandler. A new channel needs an entry at the
    // same place in all three.
    for (size_t i = 0; i < DbClientNamedChannels.size(); ++i) {
        *subjects[i] = RegisterSubject(DbClientNamedChannels[i]);
        RegisterHandler(*subjects[i], *channelHandlers[i]);
    }
    PrefsSubject = RegisterSubject("SysPrefs");
    RegisterHandler(PrefsSubject, PrefsHandler);
    // This subject comes from the user manager helper rather than from a name, so it is read after
    // SetUserManager above.
    RegisterHandler(UserManager.NotifySubject, UsersHandler);

    // Loaded before the clients hear event 1, so they can already ask CanServeSemData and the
    // other feature tests from their callback.
    ServerVersion = Geomet::SplitDottedNumbers(GetServerFileVersion());
    DbNotifyList.Notify(*this, 1);
}

void TDbClient::Detach() {
    Closing = true;
    try {
        // The clients are told first, while the connection, the helpers and the subscriptions
        // still work and can be used for a last call.
        DbNotifyList.Notify(*this, 0);
        // Unsubscribing needs the server connection, so it comes before Db and Client are
        // released. On a second attempt after a failure, handlers already removed are skipped by
        // UnregisterHandler.
        for (TNotificationHandler* handler : {&CommandHandler, &MapImageHandler, &BroadcastHandler,
                                              &MapObjectsHandler, &DbTableHandler, &UsersHandler, &PrefsHandler})
            UnregisterHandler(*handler);
        for (const auto& storage : StorageClients) {
            UnregisterHandler(storage->Handler);
            storage->SetStorage({});
        }
        CurrentUserID.clear();
        ConnectionID = 0;
        UserManager.SetUserManager({});
        MapObjects.MapObjects.Reset();
        AddonData.SetAddonData({});
        Modules.SetModules({});
        ServerVersion.clear();
        // The receiver captures this. It is taken out before the reference is dropped, because the
        // client may live on through other references.
        Client->Set_OnMessage({});
        Db.Reset();
        // Released last: if an earlier step throws, Client stays set and the next Connect detaches
        // again.
        Client.Reset();
    } catch (...) {
        // Both flags are cleared on the failing path as well, so the object does not stay marked
        // as closing.
        Disconnected = false;
        Closing = false;
        throw;
    }
    Disconnected = false;
    Closing = false;
}

void TDbClient::RegisterHandler(int32_t subject, TNotificationHandler& handler) {
    handler.Subject = subject;
    // Listed before subscribing, so a handler whose Subscribe throws is still found and removed by
    // Detach. The pointer is not owned: the handler must stay alive until it is unregistered.
    handlers_.push_back(&handler);
    Subscribe(subject);
}

void TDbClient::UnregisterHandler(TNotificationHandler& handler) {
    const auto found = std::find(handlers_.begin(), handlers_.end(), &handler);
    // Makes a second call harmless and keeps Subscribe and Unsubscribe in pairs.
    if (found == handlers_.end()) return;
    handlers_.erase(found);
    // Uses the subject stored at registration, so handler.Subject must not be changed while the
    // handler is registered.
    Unsubscribe(handler.Subject);
}

void TDbClient::ProcessServerMessages() {
    if (Client) Client->ProcessMessages();
}

void TDbClient::ReceiveMessage(int32_t receiver, const std::vector<uint8_t>& data) {
    if (receiver != 1) return;
    int32_t sender = 0;
    int32_t subject = 0;
    Variant payload;
    try {
        // The fields must be read in the order sender, subject, value. If any of them cannot be
        // read, the whole message is logged and dropped before a handler sees it.
        TStrUnmarshal reader(data, MarshalAnsiStrings);
        sender = reader.ReadInteger();
        subject = reader.ReadInteger();
        payload = reader.ReadVariant();
    } catch (const std::exception& error) {
        LogErrorFmt("Уведомление сервера данных пропущено: %s", {std::string_view(error.what())});
        return;
    }
    // With ConnectionID 7, a message from sender 7 is this client's own and one from sender 9 is
    // remote.
    const bool remote = sender != ConnectionID;
    const TScopedValue<int32_t> delivering(notificationSender_, sender);
    // A handler may unregister handlers: walk a copy, skipping those gone.
    const std::vector<TNotificationHandler*> handlers = handlers_;
    for (TNotificationHandler* handler : handlers) {
        if (handler->Subject != subject) continue;
        if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) continue;
        try {
            handler->Notify(remote, Variant(payload));
        } catch (const std::exception& error) {
            // The error goes to the application's hook, and to the log when the hook does not take
            // it. Either way the remaining handlers still get the notification.
            if (!CallAppExceptionHook(error)) LogError(error.what());
        }
    }
}

// ---- the channel readers

void TDbClient::ReceiveMapImage(bool remote, const Variant& data) {
    // PublishMapImageChange has already told this client's list with source 0, so passing on its
    // own echo would report the change twice.
    if (!remote) return;
    std::vector<Variant> items;
    if (!DbClientChannelItems(data, 6, "SysMapImage", items)) return;
    Geomet::TDRect rect;
    // Items 2 to 5 are X1, Y1, X2 and Y2, in the order PublishMapImageChange writes them.
    rect.Init(items[2].AsDouble(), items[3].AsDouble(), items[4].AsDouble(), items[5].AsDouble());
    MapImageNotifyList.Notify(1, items[0].AsInteger(), rect, DbClientCutId(items[1].AsString()));
}

void TDbClient::ReceiveBroadcast(bool remote, const Variant& data) {
    // The payload is a single text here, not an array, and this client's own broadcasts are passed
    // on too, with remote false.
    BroadcastNotifyList.Notify(remote, data.Deref().AsString());
}

void TDbClient::ReceiveMapObjects(bool remote, const Variant& data) {
    if (!remote) return;
    std::vector<Variant> items;
    if (!DbClientChannelItems(data, 4, "SysMapObjects", items)) return;
    const int32_t code = items[0].AsInteger();
    const int32_t param = items[3].AsInteger();
    // Any code but 5 is a single change laid out as code, identifier, second identifier,
    // parameter. Code 5 is a batch: the identifiers are blank, and the count and the packed
    // records follow the parameter.
    if (code != 5) {
        MapObjectsNotifyList.Notify(code, DbClientCutId(items[1].AsString()), false, 0, param,
                                    DbClientCutId(items[2].AsString()));
        return;
    }
    if (items.size() < 5) {
        LogError("Уведомление SysMapObjects пропущено: нет числа записей");
        return;
    }
    const int32_t count = items[4].AsInteger();
    if (count == 0) return;
    // The count is checked against the bytes that came before anything is copied.
    const std::span<const uint8_t> bytes = items.size() > 5 ? items[5].Bytes() : std::span<const uint8_t>{};
    // The sign is tested before the cast to size_t, which would turn a negative count into a huge
    // one. Two records need 26 bytes: 25 / 13 gives 1 and the batch is dropped, while 30 / 13
    // gives 2 and the 4 spare bytes are ignored.
    if (count < 0 || bytes.size() / sizeof(TMapObjectNotification) < static_cast<size_t>(count)) {
        LogErrorFmt("Уведомление SysMapObjects пропущено: %d записей в %d байтах",
                    {count, static_cast<int64_t>(bytes.size())});
        return;
    }
    TMapObjectNotificationDynArray records(static_cast<size_t>(count));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(TMapObjectNotification));
    // Each record becomes a notification of its own, just like the single form; the one parameter
    // is shared by the whole batch.
    for (const TMapObjectNotification& record : records)
        MapObjectsNotifyList.Notify(record.Code, BinIdToStr(record.ID), false, 0, param, BinIdToStr(record.ID2));
}

void TDbClient::ReceiveDbTable(bool remote, const Variant& data) {
    std::vector<Variant> items;
    if (!DbClientChannelItems(data, 5, "SysDbTable", items)) return;
    const int32_t kind = items[0].AsInteger();
    if (kind == 0) {
        // Kind 0 is answered rather than passed on: a kind 2 goes out with the same identifier,
        // table and values. PublishDbTableKind takes value4 before value3, so items 4 and 3 are
        // given in that order and land in their old places in the reply.
        PublishDbTableKind(2, items[1].AsString(), items[4].AsInteger(), items[3].AsInteger(), items[2].AsString());
        return;
    }
    // Kinds 1 to 3 are not for the list. This also stops the kind 2 published above from being
    // answered in turn.
    if (kind < 4) return;
    // The change list is an optional sixth item; the five-item form from PublishDbTableKind yields
    // an empty list.
    const TDbTableChangeArray changes = items.size() > 5 ? VariantToDbTableChanges(items[5]) : TDbTableChangeArray{};
    DbTableNotifyList.Notify(remote, kind, changes, items[3].AsInteger(), items[2].AsString(),
                             DbClientCutId(items[1].AsString()));
}

void TDbClient::ReceiveUsers(bool remote, const Variant& data) {
    std::vector<Variant> items;
    if (!DbClientChannelItems(data, 2, "SysUserManager", items)) return;
    // This list takes remote last, unlike the storage, broadcast and table lists, where it comes
    // first.
    UsersNotifyList.Notify(items[0].AsInteger(), DbClientCutId(items[1].AsString()), remote);
}

void TDbClient::ReceivePrefs(bool, const Variant& data) {
    std::vector<Variant> items;
    if (!DbClientChannelItems(data, 4, "SysPrefs", items)) return;
    // Only code 0 has an effect: the cached profile key named by the other three items is dropped,
    // whoever sent the notification.
    if (items[0].AsInteger() != 0) return;
    UserManager.DropCachedProfileKey(static_cast<uint8_t>(items[1].AsInteger()), items[2].AsString(),
                                     items[3].AsString());
}

// ---- server version

std::string TDbClient::GetServerFileVersion() {
    // A failure comes back as text in place of the version, so Attach can complete without knowing
    // it.
    try {
        if (!Client) throw EProxyHelper("нет соединения с сервером данных");
        const ComPtr<IKorvoServer> server = Client->CreateKorvoServer();
        TXmlDElement* root = nullptr;
        const ComPtr<TXmlDDocument> doc = NewXmlRequest("GetServerParams", root);
        const ComPtr<IResponseReader> answer = server->ServerXmlRequest(XmlRequestBytes(*doc));
        LoadFirstAnswerChunk(*answer, *doc);
        // The answer was loaded into the same document that carried the request, so the root
        // element is fetched anew instead of using root, which belonged to the request.
        TXmlDElement* const element = doc->GetDocumentElement();
        return element ? element->GetAttributeDef("FileVersion", "") : std::string();
    } catch (const std::exception& error) {
        return Format(ServerVersionErrorFormat, {std::string_view(error.what())});
    }
}

bool TDbClient::CanServeSemData() const {
    // The required version comes first and the server's second. Detach empties ServerVersion, so
    // the feature tests are meaningful only while attached.
    return Geomet::IntArrayNotGreater(SemDataServerVersion, ServerVersion);
}

bool TDbClient::CanBatchObjectInfo() const {
    return Geomet::IntArrayNotGreater(BatchObjectInfoVersion, ServerVersion);
}

bool TDbClient::CanBatchUnlock() const {
    return Geomet::IntArrayNotGreater(BatchUnlockVersion, ServerVersion);
}

// ---- publishing

void TDbClient::PublishMapImageChange(int32_t kind, const std::string& id, const Geomet::TDRect& rect) {
    Publish(MapImageSubject, DbClientArray({static_cast<int8_t>(kind), Variant(id), rect.X1, rect.Y1, rect.X2,
                                            rect.Y2}));
    // The local list is told directly, after Publish, so nothing is reported here if publishing
    // throws. The full identifier is sent; each receiving client cuts it for itself.
    MapImageNotifyList.Notify(0, kind, rect, DbClientCutId(id));
}

void TDbClient::PublishMapObject(int32_t code, std::string_view id, int32_t param, std::string_view id2) {
    // A single change is sent as a list of one, which leaves the choice between the batch and the
    // older form to PublishMapObjects.
    const TMapObjectNotification record{static_cast<uint8_t>(code), StrToBinId(id), StrToBinId(id2)};
    PublishMapObjects({record}, param);
}

void TDbClient::PublishMapObjects(const TMapObjectNotificationDynArray& list, int32_t param) {
    // The two blank texts keep the parameter at item 3, as in the single form, with the count at
    // item 4 and the records at item 5; three records make 39 bytes. This client's own
    // MapObjectsNotifyList is not called, and ReceiveMapObjects drops the echo.
    if (CanBatchObjectInfo()) {
        if (list.empty()) return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
        Publish(MapObjectsSubject,
                DbClientArray({static_cast<int8_t>(5), Variant(""), Variant(""), param,
                               static_cast<int32_t>(list.size()),
                               Variant::CreateByteArray({bytes, list.size() * sizeof(TMapObjectNotification)})}));
        return;
    }
    // For a server without batches each record is published separately, so a failure midway leaves
    // the earlier ones sent.
    for (const TMapObjectNotification& record : list)
        Publish(MapObjectsSubject, DbClientArray({static_cast<int8_t>(record.Code), Variant(BinIdToStr(record.ID)),
                                                  Variant(BinIdToStr(record.ID2)), param}));
}

int32_t TDbClient::PublishDbTableChange(int32_t kind, std::string_view id, const TDbTableChangeArray& changes,
                                        int32_t sender, std::string_view tableName) {
    // The constant 0 fills item 4, which puts the change list at item 5, where ReceiveDbTable
    // looks for it.
    return Publish(DbTableSubject, DbClientArray({static_cast<int8_t>(kind), Variant(id), Variant(tableName),
                                                  sender, static_cast<uint8_t>(0),
                                                  DbTableChangesToVariant(changes)}));
}

int32_t TDbClient::PublishDbTableKind(int32_t kind, std::string_view id, int32_t value4, int32_t value3,
                                      std::string_view tableName) {
    return Publish(DbTableSubject,
                   DbClientArray({static_cast<int8_t>(kind), Variant(id), Variant(tableName), value3, value4}));
}

// ---- map-object binary requests

void TDbClient::SendMapObjectsRequest(uint8_t code, const std::vector<uint8_t>& body) {
    // The request is an XML element followed by a comment that carries the code byte and the raw
    // body; the closing mark written after the body ends it.
    constexpr std::string_view head = "<MapObjectsBinaryRequest/><!--";
    TStrMarshal request(MarshalAnsiStrings);
    request.WriteBuffer(head.data(), head.size());
    request.WriteByte(code);
    request.WriteBuffer(body.data(), body.size());
    request.WriteBuffer("-->", 3);
    // Checked before Db is used; building the request above needs no connection.
    CheckOpen("запроса к серверу данных");
    const ComPtr<IResponseReader> answer = Db->DbXmlRequest(request.GetBytes());
    std::vector<uint8_t> chunk;
    // One chunk of the answer is read and its content is not used, so callers learn of a failure
    // only through an exception.
    answer->ReadResponse(chunk);
}

void TDbClient::UnlockMapObjects(const TBinIdDynArray& ids) {
    if (ids.empty()) return;
    // The batch body is the count followed by the identifiers as raw bytes, 6 each: three of them
    // take 18 bytes after the count.
    if (CanBatchUnlock()) {
        TStrMarshal body(MarshalAnsiStrings);
        body.WriteInteger(static_cast<int32_t>(ids.size()));
        body.WriteBuffer(ids.data(), ids.size() * sizeof(TBinId));
        SendMapObjectsRequest(3, body.GetBytes());
        return;
    }
    // Without request 3 each object is unlocked by its own key, the storage name and the
    // identifier joined by a backslash, as in GetLockInfo.
    for (const TBinId& id : ids)
        Unlock("MapObjects\\" + BinIdToStr(id));
}

void TDbClient::UpdateObjectInfos(const TObjectInfoUpdates& updates) {
    if (CanBatchObjectInfo()) {
        TStrMarshal body(MarshalAnsiStrings);
        // Both lists travel in one request, each preceded by its count, so an empty list is
        // written as a count of 0 and the reader still finds the next one.
        body.WriteInteger(static_cast<int32_t>(updates.Updates.size()));
        body.WriteBuffer(updates.Updates.data(), updates.Updates.size() * sizeof(TObjectInfo));
        body.WriteInteger(static_cast<int32_t>(updates.Deletes.size()));
        body.WriteBuffer(updates.Deletes.data(), updates.Deletes.size() * sizeof(TBinId));
        SendMapObjectsRequest(0, body.GetBytes());
        return;
    }
    // Deletions go first, so an identifier found in both lists is removed and then written again,
    // not lost. These are separate calls: if one throws, the earlier ones stay done.
    for (const TBinId& id : updates.Deletes)
        MapObjects.DeleteObjectInfo(BinIdToStr(id));
    for (const TObjectInfo& info : updates.Updates)
        MapObjects.UpdateObjectInfo(BinIdToStr(info[0]), BinIdToStr(info[1]), BinIdToStr(info[2]));
}

} // namespace korvo
