// The client's connection to one open database on the data server. A
// TDbClient lives as long as the desktop program's database object; a server
// connection is attached when the database opens and detached when it
// closes. While attached it owns the twelve storage clients and the four
// helpers, subscribes to the database's notification channels and turns each
// notification into calls on its notify lists, publishes the client-side
// notifications and sends the two map-object binary requests.
//
// Everything runs on the connection's owner thread (the main thread): calls,
// the receive path (run while that thread drains the connection's
// notification queue) and the notify lists. There is no reconnection: after a
// lost connection the owner sets Disconnected, detaches, and may attach a new
// connection later.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/BinIds.h"
#include "db/SemDataTypes.h"
#include "base/ArrayUtils.h"
#include "geometry/Geomet.h"
#include "geometry/GeometTexts.h"
#include "remote/KorvoClient.h"
#include "remote/ProxyHelpers.h"

namespace korvo {

class TDbClient;

// A client of one of the lists below: calls its function, when set, with
// the list's arguments.
template <class... Args>
class TArgsNotifyClient : public TNotifyClient {
public:
    using TCallback = std::function<void(Args...)>;
    explicit TArgsNotifyClient(TCallback callback, bool notifyLast = false)
        : TNotifyClient(notifyLast), callback_(std::move(callback)) {}
    virtual void Notify(Args... args) {
        if (callback_) callback_(args...);
    }

private:
    TCallback callback_;
};

// A notify list whose clients receive Args, in list order.
template <class... Args>
class TArgsNotifyList : public TNotifyList {
public:
    using Client = TArgsNotifyClient<Args...>;
    void Notify(Args... args) {
        NotifyEach<Client>([&](Client& client) { client.Notify(args...); });
    }
};

// Event 0 detaching, 1 attached.
using TDbNotifyList = TArgsNotifyList<TDbClient&, int32_t>;
using TDbNotifyClient = TDbNotifyList::Client;
// Remote, change code (0 appended, 1 updated, 2 deleted, 3 locked, 4 unlocked), object identifier.
using TStorageNotifyList = TArgsNotifyList<bool, int32_t, const std::string&>;
using TStorageNotifyClient = TStorageNotifyList::Client;
// Change code, identifier, Remote.
using TUsersNotifyList = TArgsNotifyList<int32_t, const std::string&, bool>;
using TUsersNotifyClient = TUsersNotifyList::Client;
// Source (0 this client, 1 another client), kind, rectangle, identifier.
using TMapImageNotifyList = TArgsNotifyList<int32_t, int32_t, const Geomet::TDRect&, const std::string&>;
using TMapImageNotifyClient = TMapImageNotifyList::Client;
// Remote, message text.
using TBroadcastNotifyList = TArgsNotifyList<bool, const std::string&>;
using TBroadcastNotifyClient = TBroadcastNotifyList::Client;
// Change code, identifier, Local, state, parameter, second identifier.
using TMapObjectsNotifyList =
    TArgsNotifyList<int32_t, const std::string&, bool, uint8_t, int32_t, const std::string&>;
using TMapObjectsNotifyClient = TMapObjectsNotifyList::Client;
// Remote, kind, change list, sender, table name, identifier.
using TDbTableNotifyList = TArgsNotifyList<bool, int32_t, const TDbTableChangeArray&, int32_t,
                                           const std::string&, const std::string&>;
using TDbTableNotifyClient = TDbTableNotifyList::Client;

// A receiver of one subject's notifications (Subject is set when registered).
class TNotificationHandler {
public:
    using TMethod = std::function<void(bool remote, const Variant& data)>;
    explicit TNotificationHandler(TMethod method = {}) : Method(std::move(method)) {}
    virtual ~TNotificationHandler() = default;

    int32_t Subject = 0;
    TMethod Method;

    virtual void Notify(bool remote, const Variant& data) {
        if (Method) Method(remote, data);
    }
};

// One element of a batch "SysMapObjects" notification, 13 bytes on the wire.
#pragma pack(push, 1)
struct TMapObjectNotification {
    uint8_t Code = 0;
    TBinId ID;
    TBinId ID2;
};
#pragma pack(pop)
static_assert(sizeof(TMapObjectNotification) == 13);
using TMapObjectNotificationDynArray = std::vector<TMapObjectNotification>;

// The server file versions from which the features below exist, in the
// order they came: attribute-data requests, then map-object request 0 and
// batch notifications, then request 3. The server of this release (its file
// version is 0.1.0.3) has all three; the test is component-wise, so the
// error text, a version of fewer places ("0.1.0") and anything older has none.
inline const TIntegerDynArray SemDataServerVersion{0, 1, 0, 1};
inline const TIntegerDynArray BatchObjectInfoVersion{0, 1, 0, 2};
inline const TIntegerDynArray BatchUnlockVersion{0, 1, 0, 3};

// The text given as version when the server cannot be asked.
constexpr std::string_view ServerVersionErrorFormat = "Ошибка загрузки версии сервера данных. Ошибка: %s";

class TStorageClient : public TStorageHelper {
public:
    explicit TStorageClient(TDbClient* owner, uint8_t kind);

    int32_t Subject = 0;
    TNotificationHandler Handler;
    TStorageNotifyList NotifyList;

    void GetLockInfo(std::string_view id, int32_t& state, std::string& holderName, int32_t& number);
    // While NotifyList is told of a change: whether another client announced
    // it (an object it replaced, still stored) rather than the server made it.
    bool Announced() const noexcept { return announced_; }

private:
    void Receive(bool remote, const Variant& data);

    bool announced_ = false;
};

class TDbClient : public TDbHelper {
public:
    TDbClient();
    // Detaches.
    ~TDbClient() override;

    ComPtr<IKorvoClient> Client;
    bool ReadOnly = false;
    int32_t ConnectionID = 0;
    std::string CurrentUserID;
    TDbNotifyList DbNotifyList;

    // The channels: subject code and handler each.
    int32_t CommandSubject = 0, MapImageSubject = 0, BroadcastSubject = 0, MapObjectsSubject = 0,
            DbTableSubject = 0, PrefsSubject = 0;
    TNotificationHandler CommandHandler, MapImageHandler, BroadcastHandler, MapObjectsHandler, DbTableHandler,
        UsersHandler, PrefsHandler;
    TMapImageNotifyList MapImageNotifyList;
    TBroadcastNotifyList BroadcastNotifyList;
    TMapObjectsNotifyList MapObjectsNotifyList;
    TDbTableNotifyList DbTableNotifyList;
    TUsersNotifyList UsersNotifyList;

    std::array<std::unique_ptr<TStorageClient>, StorageKindCount> StorageClients;
    TUserManagerHelper UserManager{this};
    TMapObjectsHelper MapObjects{this};
    TModulesHelper Modules{this};
    TAddonDataHelper AddonData{this};
    TIntegerDynArray ServerVersion;

    // Detaches the current connection, then attaches client and db when both are set.
    void Connect(ComPtr<IKorvoClient> client, ComPtr<IKorvoServerDb> db);
    TStorageClient& GetStorageClient(int kind);

    void RegisterHandler(int32_t subject, TNotificationHandler& handler);
    void UnregisterHandler(TNotificationHandler& handler);
    // Delivers the notifications already queued, on the calling thread.
    void ProcessServerMessages();
    // The receive path: object number 1 only; see the file comment.
    void ReceiveMessage(int32_t receiver, const std::vector<uint8_t>& data);

    // The "FileVersion" of the server's parameters, or the error text.
    std::string GetServerFileVersion();
    bool CanServeSemData() const;
    bool CanBatchObjectInfo() const;
    bool CanBatchUnlock() const;

    void PublishMapImageChange(int32_t kind, const std::string& id, const Geomet::TDRect& rect);
    void PublishMapObject(int32_t code, std::string_view id, int32_t param, std::string_view id2);
    void PublishMapObjects(const TMapObjectNotificationDynArray& list, int32_t param);
    int32_t PublishDbTableChange(int32_t kind, std::string_view id, const TDbTableChangeArray& changes,
                                 int32_t sender, std::string_view tableName);
    int32_t PublishDbTableKind(int32_t kind, std::string_view id, int32_t value4, int32_t value3,
                               std::string_view tableName);

    void UnlockMapObjects(const TBinIdDynArray& ids);
    void UpdateObjectInfos(const TObjectInfoUpdates& updates);

    // While a notification is delivered: the connection number of the
    // session that published it, as the server stamps it; 0 otherwise.
    int32_t NotificationSender() const noexcept { return notificationSender_; }

private:
    void Attach(ComPtr<IKorvoClient> client, ComPtr<IKorvoServerDb> db);
    void Detach();
    // "<MapObjectsBinaryRequest/><!--", code, body, "-->" through DbXmlRequest.
    void SendMapObjectsRequest(uint8_t code, const std::vector<uint8_t>& body);

    void ReceiveMapImage(bool remote, const Variant& data);
    void ReceiveBroadcast(bool remote, const Variant& data);
    void ReceiveMapObjects(bool remote, const Variant& data);
    void ReceiveDbTable(bool remote, const Variant& data);
    void ReceiveUsers(bool remote, const Variant& data);
    void ReceivePrefs(bool remote, const Variant& data);

    std::vector<TNotificationHandler*> handlers_; // registration order, not owned
    int32_t notificationSender_ = 0;
};

} // namespace korvo
