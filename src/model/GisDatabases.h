// The workstation's open GIS database: the component that a form places and
// that the rest of the data model and the views reach. It owns the
// connection to one database on the data server, the stored-object providers
// of every kind, map-object access, the topological links, the undo manager,
// the access provider, the raster file provider, the attribute-data client
// and the registry of automation objects.
//
// Life of a session: closed (providers empty) -> Open: connect and log on
// through the known-database entry, then attach the client -> connected
// (event 0) -> loading (every provider loads) -> active (event 1,
// OnActivated). Closing, by Active := False or a lost connection, goes
// through OnDeactivating and event 2 to closed (event 3). A failure while
// loading closes the session the same way and re-raises. The component can be
// opened and closed any number of times; its parts stay.
//
// It also creates new stored objects with identifiers from the server, and
// passes changes of stored objects and map objects to the script event source.
// Every stored object finds its database through the name space ("Database").
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/AClasses.h"
#include "geometry/Geomet.h"
#include "model/IDSpaces.h"
#include "model/KorvoEventSources.h"
#include "model/SemDataClients.h"
#include "model/StoredObjects.h"
#include "platform/Components.h"
#include "platform/Persistent.h"
#include "remote/DbClients.h"
#include "remote/DbInfo.h"

namespace korvo {

class TArea;
class TCacheCoordinator;
class TDataTransaction;
class TDbIntfs;
class TGisAccessProvider;
class TGisDatabase;
class TKorvoRasterFileProvider;
class TLayer;
class TMapObjects;
class TOtherSessions;
class TProject;
class TProjectContent;
class TRasterMap;
class TRefBook;
class TSemTable;
class TShapeList;
class TStyle;
class TSemDataChangeRequestList;
class TTopoLinks;
class TUndoManager;
class TVectMap;
struct TShapeOptions;

KORVO_DECLARE_EXCEPTION(EGisDatabase, Exception);

// Database events, in the order a session goes through them.
constexpr int32_t gdeConnected = 0;
constexpr int32_t gdeActivated = 1;
constexpr int32_t gdeDeactivating = 2;
constexpr int32_t gdeDisconnected = 3;

using TGisDatabaseNotifyList = TArgsNotifyList<TGisDatabase&, int32_t>;
using TGisDatabaseNotifyClient = TGisDatabaseNotifyList::Client;

// A data transaction of map-object changes, collected and sent to the server
// in one commit. The operations stand in this order.
struct IDataTransaction : IUnknown {
    virtual int32_t GetUniqueValue() = 0;
    virtual std::string GetCaption() = 0;
    virtual bool GetUndoable() = 0;
    virtual TDataTransaction* GetTransaction() = 0;
    // The shapes, attribute changes and links are copied.
    virtual void CreateObject(TStoredObject* layer, const std::string& id, const TShapeList* shapes,
                              const TSemDataChangeRequestList* semChanges, const TStringList* links,
                              std::string& newID) = 0;
    // The links replace the object's links.
    virtual void UpdateObject(const std::string& id, const TShapeList* shapes,
                              const TSemDataChangeRequestList* semChanges, const TStringList* links,
                              uint8_t flags) = 0;
    // The links are added to the object's links.
    virtual void AddObjectLinks(const std::string& id, const TStringList* links) = 0;
    virtual void TouchObject(const std::string& id) = 0;
    virtual void DeleteObject(const std::string& id) = 0;
    virtual void UpdateObjectLabels(const std::string& id) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

protected:
    ~IDataTransaction() = default;
};
// {4F0B7C2E-93A1-4D65-B8E2-1C7A5D903E64}
KORVO_INTERFACE_ID(IDataTransaction,
                   (IID{0x4F0B7C2E, 0x93A1, 0x4D65, {0xB8, 0xE2, 0x1C, 0x7A, 0x5D, 0x90, 0x3E, 0x64}}));

// Holds one transaction, so that it can stand in a name space.
class TDataTransactionHolder : public TObject {
public:
    explicit TDataTransactionHolder(ComPtr<IDataTransaction> transaction) : Transaction(std::move(transaction)) {}
    ComPtr<IDataTransaction> Transaction;
};

class TGisDatabase : public TComponent, public ISemDataDatabase {
public:
    using TNotifyEvent = std::function<void(TGisDatabase& sender)>;

    // Creates every part, in the order of the file comment of GisDatabases.cpp.
    TGisDatabase();
    // An active database is deactivated first (a failure is logged).
    ~TGisDatabase() override;

    // The database registered as "Database" in the name space; nil when none.
    static TGisDatabase* FromNameSpace(const TNameSpace& nameSpace);
    static TGisDatabase* FromStoredObject(const TStoredObject& object);

    // ---- published properties

    // Loaded from the program configuration at creation.
    TDbInfoList& DbInfoList() const noexcept { return *dbInfoList_; }
    TDbInfo* DbInfo() const noexcept { return dbInfo_.Get(); }
    // Raises while active when value is another entry.
    void SetDbInfo(TDbInfo* value);
    const std::string& LogonName() const noexcept { return logonName_; }
    void SetLogonName(std::string value) { logonName_ = std::move(value); }
    // Kept in memory only: never streamed, never logged.
    const std::string& LogonPassword() const noexcept { return logonPassword_; }
    void SetLogonPassword(std::string value) { logonPassword_ = std::move(value); }
    bool Active() const noexcept { return active_; }
    // True opens a new session (Open), False closes it; no change when equal.
    void SetActive(bool value);
    TNotifyEvent OnActivated;
    TNotifyEvent OnDeactivating;
    // The stored property "DbInfoID": the entry's identifier, written only
    // when DbInfo is set; read back among the entries without a server.
    void DefineProperties(TFiler& filer);

    // Connects (over session, or a new connection when it is nil), logs on
    // and attaches the client, which loads the stored objects.
    void Open(ComPtr<IKorvoClient> session);

    // ---- parts

    TNameSpace& NameSpace() noexcept { return nameSpace_; }
    TCacheCoordinator& CacheCoordinator() const noexcept { return *cacheCoordinator_; }
    TDbIntfs& DbIntfs() const noexcept { return *dbIntfs_; }
    TDbClient& DbClient() const noexcept { return *dbClient_; }
    TGisDatabaseNotifyList& NotifyList() noexcept { return notifyList_; }
    TGisAccessProvider& AccessProvider() const noexcept { return *accessProvider_; }
    TUndoManager& UndoManager() const noexcept { return *undoManager_; }
    TKorvoRasterFileProvider& RasterFileProvider() const noexcept { return *rasterFileProvider_; }
    TStoredObjectProviderList& ProviderList() const noexcept { return *providerList_; }
    TStoredObjectProvider& GetProvider(TStoredObjectKind kind) const { return providerList_->GetProvider(kind); }
    TTopoLinks& TopoLinks() const noexcept { return *topoLinks_; }
    // The users of the other sessions, and who last changed an object.
    TOtherSessions& OtherSessions() const noexcept { return *otherSessions_; }
    TMapObjects& MapObjects() const noexcept { return *mapObjects_; }
    TRefObjectList& PaintFilters() const noexcept { return *paintFilters_; }
    TSemDataClient& SemDataClient() const noexcept { return *semDataClient_; }
    const std::string& ProductName() const noexcept { return productName_; }
    // Read when the session comes up; empty while closed.
    const std::string& ServerVersion() const noexcept { return serverVersion_; }

    // ---- stored objects and identifiers

    // The layer of a map object; nil for the empty ID or an unknown layer.
    TStoredObject* GetObjectLayer(const std::string& objectID);
    // Each creator draws a new ID from the server, appends the new object and
    // answers it; the provider holds it. A failed append leaves nothing.
    TArea* CreateArea(const std::string& name, const Geomet::TDRect& bounds, int32_t intValue, double doubleValue);
    // The name is cut to 64 characters.
    TRefBook* CreateRefBook(const std::string& name, const std::string& tableName, bool existingTable);
    TSemTable* CreateSemTable(const std::string& layerID, const std::string& name, const std::string& tableName,
                              uint8_t linkType);
    TProject* CreateProject(const std::string& areaID, const std::string& name);
    TProjectContent* CreateProjectContent(const std::string& projectID, const std::string& mapID);
    TRasterMap* CreateRasterMap(const std::string& areaID, const std::string& name, double visibleMin,
                                double visibleMax, const Geomet::TDPoint& offset, const Geomet::TDPoint& cellSize,
                                const TPoint& cellDiv, const TPoint& cellNumStep, const TPoint& cellNumStart,
                                uint8_t xDir, uint8_t yDir, int32_t color);
    TVectMap* CreateVectMap(const std::string& areaID, const std::string& name, double visibleMin, double visibleMax);
    TLayer* CreateLayer(const std::string& mapID, const std::string& name, double visibleMin, double visibleMax);
    TStyle* CreateStyle(const std::string& layerID, const std::string& name, int32_t flags,
                        const TShapeOptions& shapeOptions);
    // Every attribute table drops its display texts.
    void DropCache();
    std::unique_ptr<TIDGroupList> GetIDGroups();
    int32_t AddIDGroup(const std::string& name);

    // ---- work

    // A new data transaction; with a parent, its commit hands the requests over to the parent.
    ComPtr<IDataTransaction> StartTransaction(IDataTransaction* parent, const std::string& caption, bool undoable);

    void BeginMassOperation() noexcept { ++massOperationCount_; }
    void EndMassOperation() noexcept { --massOperationCount_; }
    bool IsMassOperation() const noexcept { return massOperationCount_ > 0; }
    // Binds the script event source (nil unbinds the bound one).
    void SetEventSource(IKorvoEventSource* source);
    IKorvoEventSource* EventSource() const noexcept { return eventSource_.Get(); }
    // Non-empty bytes replace or create the key's data; empty bytes delete it.
    void SetAddonData(const std::string& key, std::span<const uint8_t> bytes);
    // "DB" for the empty ID or one no provider holds; else the holder's
    // access class with its parents' IDs, nearest first, and "NOID".
    void GetObjectAccessInfo(std::string_view id, std::string& accessClass, TStringList& chain);

    // ---- ISemDataDatabase
    bool IsSemDataActive() const override { return active_; }
    TDbClient& GetSemDataDbClient() override { return *dbClient_; }
    TCacheCoordinator& GetSemDataCacheCoordinator() override { return *cacheCoordinator_; }
    TStoredObject* GetSemDataObjectLayer(const std::string& objectID) override { return GetObjectLayer(objectID); }
    // The display name of the field in the attribute table's field list.
    std::string GetSemDataFieldCaption(const std::string& semTableID, const std::string& fieldName) override;

private:
    void DbClientNotify(int32_t code);
    void SessionConnected();
    void LoadSession();
    void SessionDisconnecting();
    void StoredObjectChanged(TStoredObject* object, int32_t code, bool local);
    void MapObjectsChanged(int32_t code, const std::string& id, bool local, uint8_t phase);
    void DbTableChanged(bool remote, int32_t kind, int32_t sender, const std::string& tableName);
    // The database caption of the work-log lines.
    std::string DisplayCaption() const;
    // Appends a new object made with a fresh ID; the object is released when
    // the append fails.
    template <class T, class Fill> T* AppendNew(TStoredObjectKind kind, Fill&& fill);

    // Parts, in the order they are created.
    std::string productName_ = "Korvo";
    TNameSpace nameSpace_;
    std::unique_ptr<TCacheCoordinator> cacheCoordinator_;
    ComPtr<TDbIntfs> dbIntfs_;
    TGisDatabaseNotifyList notifyList_;
    std::unique_ptr<TDbClient> dbClient_;
    std::unique_ptr<TDbNotifyClient> dbNotify_;
    std::unique_ptr<TUndoManager> undoManager_;
    std::unique_ptr<TGisAccessProvider> accessProvider_;
    std::unique_ptr<TKorvoRasterFileProvider> rasterFileProvider_;
    std::unique_ptr<TStoredObjectProviderList> providerList_;
    std::unique_ptr<TMapObjects> mapObjects_;
    std::unique_ptr<TTopoLinks> topoLinks_;
    std::unique_ptr<TOtherSessions> otherSessions_;
    std::unique_ptr<TDbInfoList> dbInfoList_;
    std::unique_ptr<TRefObjectList> paintFilters_;
    std::unique_ptr<TStoredObjectNotifyClient> storedObjectNotify_;
    std::unique_ptr<TMapObjectsNotifyClient> mapObjectsNotify_;
    std::unique_ptr<TDbTableNotifyClient> tableNotify_;
    std::unique_ptr<TSemDataClient> semDataClient_;

    ComPtr<IKorvoEventSource> eventSource_;
    ComPtr<TDbInfo> dbInfo_;
    std::string logonName_;
    std::string logonPassword_;
    std::string serverVersion_;
    bool active_ = false;
    int32_t massOperationCount_ = 0;
};

} // namespace korvo
