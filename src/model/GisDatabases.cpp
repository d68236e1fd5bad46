// The open database: creation order, the session's life, the creators of
// stored objects and the script events.
//
// Creation, in order: the name space ("Database"); the cache coordinator
// ("CacheCoordinator"); the automation registry; the notify list, the
// database client and its notification client; the undo manager; the access
// provider ("AccessProvider"); the raster file provider with the BMP and PCX
// readers; the provider list and the providers (map-object access where the
// sector provider stands); the topological links; the client's database
// notifications joined; the known databases; the paint filters; the
// stored-object, map-object and table notification clients; the
// attribute-data client. Destruction undoes it as the destructor says.
#include "model/GisDatabases.h"

#include <typeindex>
#include <utility>

#include "base/CacheManagers.h"
#include "base/LogFiles.h"
#include "db/DbConnParams.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/DbIntfs.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/OtherSessions.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "model/UndoManagers.h"
#include "platform/UIServices.h"
#include "render/BmpFiles.h"
#include "render/PcxFiles.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// FromNameSpace asks for the database under this same name, so the constructor's registration and
// that query must go on sharing the constant.
constexpr const char* kGisDatabaseName = "Database";
constexpr const char* kAccessProviderName = "AccessProvider";

// Providers whose changes raise script events, in the order the
// stored-object client joins them.
constexpr TStoredObjectKind kWatchedKinds[] = {sokRefBooks, sokSemTables, sokStyles, sokLayers, sokMaps, sokAreas};

// The scripting type of a stored object's exact class; false for classes
// that raise no script events.
bool GisSysObjectTypeOf(const TStoredObject& object, TKorvoSysObjectType& type) {
    // The lookup compares the object's run-time type for equality, so a class derived from one in
    // the table would not match and needs its own row. Reference books and semantic tables have no
    // row although their providers are watched: StoredObjectChanged gets false for them and stops
    // there.
    static const std::pair<std::type_index, TKorvoSysObjectType> kTypes[] = {
        {typeid(TArea), zesoArea},       {typeid(TRasterMap), zesoRastMap}, {typeid(TVectMap), zesoVectMap},
        {typeid(TLayer), zesoLayer},     {typeid(TStyle), zesoStyle},
    };
    for (const auto& [index, value] : kTypes)
        if (index == std::type_index(typeid(object))) {
            // The output is written on a match alone; on false the caller's value stays as it was.
            type = value;
            return true;
        }
    return false;
}

} // namespace

// ---- life

TGisDatabase::TGisDatabase() {
    nameSpace_.SetSorted(true);
    // Whoever holds the name space can get back to the database through this entry, which is how
    // FromStoredObject and TSemDataClient::ForStoredObject work.
    nameSpace_.AddObject(kGisDatabaseName, this);

    cacheCoordinator_ = std::make_unique<TCacheCoordinator>();
    cacheCoordinator_->RegisterInNameSpace(nameSpace_);
    dbIntfs_ = ComPtr<TDbIntfs>(new TDbIntfs(*this));

    // The client comes ahead of the access provider, the provider list, the topological links and
    // the other-sessions object, since each of these is given a pointer or reference to it.
    dbClient_ = std::make_unique<TDbClient>();
    dbNotify_ = std::make_unique<TDbNotifyClient>([this](TDbClient&, int32_t code) { DbClientNotify(code); });

    undoManager_ = std::make_unique<TUndoManager>(nameSpace_);
    accessProvider_ = std::make_unique<TGisAccessProvider>(
        *dbClient_, [this](std::string_view id, std::string& accessClass, TStringList& chain) {
            // The provider list does not exist yet when this lookup is handed over; it is read
            // when the lookup runs. A call with a non-empty ID must therefore wait until the
            // constructor has built the list, while an empty ID answers "DB" without touching it.
            GetObjectAccessInfo(id, accessClass, chain);
        });
    // The name space gets a plain pointer while accessProvider_ keeps the ownership, so the
    // destructor takes the entry out before it frees the provider.
    nameSpace_.AddObject(kAccessProviderName, accessProvider_.get());

    rasterFileProvider_ = std::make_unique<TKorvoRasterFileProvider>();
    RegisterBmpRasterReader(*rasterFileProvider_);
    RegisterPcxRasterReader(*rasterFileProvider_);

    providerList_ = std::make_unique<TStoredObjectProviderList>(&nameSpace_, dbClient_.get(), accessProvider_.get(),
                                                                rasterFileProvider_.get());
    // The pointers are not kept here: a provider is given the list in its constructor and is
    // reached afterwards through FindStoredObjectProvider or GetProvider. GetObjectAccessInfo
    // searches the providers in the order of that list.
    new TRefBookProvider(providerList_.get());
    new TSemTableProvider(providerList_.get());
    new TStyleProvider(providerList_.get());
    // Map-object access follows the sector provider.
    new TSectorProvider(providerList_.get());
    // The sector provider is looked up at this moment and passed on, so this line has to stay
    // below the creation of TSectorProvider.
    mapObjects_ = std::make_unique<TMapObjects>(FindStoredObjectProvider(providerList_.get(), sokSectors), *dbClient_);
    new TLayerProvider(providerList_.get());
    new TMapProvider(providerList_.get());
    new TAreaProvider(providerList_.get());
    new TProjectContentProvider(providerList_.get());
    new TProjectProvider(providerList_.get());
    new TRasterProvider(providerList_.get());
    new TRelationProvider(providerList_.get());

    topoLinks_ = std::make_unique<TTopoLinks>(nameSpace_, *dbClient_);
    otherSessions_ = std::make_unique<TOtherSessions>(*dbClient_);
    // Joining waits until here because DbClientNotify leads to code that uses the undo manager,
    // the access and raster providers, the provider list and the other sessions without checking
    // that they exist.
    dbClient_->DbNotifyList.AddClient(dbNotify_.get());

    dbInfoList_ = std::make_unique<TDbInfoList>();
    dbInfoList_->Load();
    paintFilters_ = std::make_unique<TRefObjectList>(true);

    storedObjectNotify_ = std::make_unique<TStoredObjectNotifyClient>(
        [this](TStoredObject* object, int32_t code, bool local) { StoredObjectChanged(object, code, local); },
        false);
    // One client joins the lists of several providers, so StoredObjectChanged has to tell the
    // objects apart by class. Raster and vector maps both arrive through sokMaps, for example, yet
    // raise events of two different scripting types. A kind without a provider is passed over.
    for (const TStoredObjectKind kind : kWatchedKinds)
        if (TStoredObjectProvider* provider = FindStoredObjectProvider(providerList_.get(), kind))
            provider->NotifyList().AddClient(storedObjectNotify_.get());
    mapObjectsNotify_ = std::make_unique<TMapObjectsNotifyClient>(
        [this](int32_t code, const std::string& id, bool local, uint8_t phase, int32_t, const std::string&) {
            MapObjectsChanged(code, id, local, phase);
        });
    dbClient_->MapObjectsNotifyList.AddClient(mapObjectsNotify_.get());
    tableNotify_ = std::make_unique<TDbTableNotifyClient>(
        [this](bool remote, int32_t kind, const TDbTableChangeArray&, int32_t sender, const std::string& tableName,
               const std::string&) { DbTableChanged(remote, kind, sender, tableName); });
    dbClient_->DbTableNotifyList.AddClient(tableNotify_.get());

    semDataClient_ = std::make_unique<TSemDataClient>(*this);
    // A restructuring of a reference book's table corrects the descriptions that use it.
    semDataClient_->BeforeTableDefUpdate = [this](const TSemTableDefUpdate& update) {
        // The cast relies on sokSemTables being served by TSemTableProvider, as the constructor
        // sets it up. The hook runs before the table definition is updated.
        static_cast<TSemTableProvider&>(GetProvider(sokSemTables)).CorrectRefBookFields(update);
    };
}

TGisDatabase::~TGisDatabase() {
    // An open session closes as SetActive(false) closes it: its listeners
    // are told, the server lets its locks go and the undo file goes.
    if (active_) {
        // Closing goes first because SessionDisconnecting still needs the provider list, the undo
        // manager and the other sessions. A destructor is noexcept by default, so an exception
        // leaving it would end the program; a failed close is logged instead and the teardown goes
        // on.
        try {
            SetActive(false);
        } catch (const std::exception& error) {
            LogException(error, "TGisDatabase.Destroy");
        }
    }
    // Automation objects that scripts still hold fail from now on.
    dbIntfs_->DetachDatabase();
    // The notification clients go before the objects their callbacks reach, such as the provider
    // list and the other sessions, so that a late notification cannot run into a member already
    // freed.
    tableNotify_.reset();
    mapObjectsNotify_.reset();
    storedObjectNotify_.reset();
    // The event source may be held elsewhere and carries this database as its user data; detaching
    // it clears that pointer and the callback that would use it.
    SetEventSource(nullptr);
    dbInfo_.Reset();
    dbInfoList_.reset();
    otherSessions_.reset();
    topoLinks_.reset();
    mapObjects_.reset();
    paintFilters_.reset();
    // The list was built with plain pointers to the client, the access provider and the raster
    // file provider, so it is freed ahead of all three.
    providerList_.reset();
    nameSpace_.ExtractObject(kAccessProviderName);
    // TGisAccessProvider keeps a reference to the client and has notification clients of its own
    // in the client's lists, so it must be gone before dbClient_ is.
    accessProvider_.reset();
    rasterFileProvider_.reset();
    undoManager_.reset();
    semDataClient_.reset();
    dbNotify_.reset();
    dbClient_.reset();
    // The name space is emptied while the cache coordinator registered in it still exists; the
    // coordinator itself is freed last.
    nameSpace_.Clear();
    dbIntfs_.Reset();
    cacheCoordinator_.reset();
}

TGisDatabase* TGisDatabase::FromNameSpace(const TNameSpace& nameSpace) {
    // Answers nullptr when the name space has no such entry; the callers FromStoredObject and
    // ForStoredObject pass that null on, so their results need a check as well.
    return nameSpace.QueryObject<TGisDatabase>(kGisDatabaseName);
}

TGisDatabase* TGisDatabase::FromStoredObject(const TStoredObject& object) {
    const TNameSpace* nameSpace = object.GetNameSpace();
    return nameSpace ? FromNameSpace(*nameSpace) : nullptr;
}

TSemDataClient* TSemDataClient::ForStoredObject(const TStoredObject& object) {
    TGisDatabase* database = TGisDatabase::FromStoredObject(object);
    return database ? &database->SemDataClient() : nullptr;
}

// ---- properties

void TGisDatabase::SetDbInfo(TDbInfo* value) {
    // This test stands before the check for an open session, so setting the current value again is
    // harmless while active; a different value, nullptr included, throws until the session is
    // closed.
    if (value == dbInfo_.Get()) return;
    if (active_)
        throw EGisDatabase("Ошибка установки информации о базе данных:\r\nАктивизирована другая база данных");
    dbInfo_ = ComPtr<TDbInfo>(value);
}

void TGisDatabase::SetActive(bool value) {
    // The flag is not changed here. Connecting and disconnecting make the client notify, and
    // SessionConnected and SessionDisconnecting set active_ from there. During SessionConnected
    // the flag is still false until loading has succeeded.
    if (value == active_) return;
    if (value)
        Open({});
    else
        dbClient_->Connect({}, {});
}

void TGisDatabase::DefineProperties(TFiler& filer) {
    filer.DefineProperty(
        "DbInfoID",
        [this](const std::string& id) {
            // Just the ID is stored, and it is resolved against the list the constructor loaded.
            // An ID missing from that list gives -1 and so a null dbInfo_, after which Open
            // throws. Reading a different ID while a session is open throws in SetDbInfo.
            const int index = dbInfoList_->IndexOf(id, "");
            SetDbInfo(index >= 0 ? dbInfoList_->GetItem(index) : nullptr);
        },
        [this] { return dbInfo_ ? dbInfo_->ID : std::string(); }, dbInfo_ != nullptr);
}

std::string TGisDatabase::DisplayCaption() const {
    return dbInfo_ ? dbInfo_->GetDisplayCaption() : std::string();
}

// ---- the session

void TGisDatabase::Open(ComPtr<IKorvoClient> session) {
    if (!dbInfo_) throw EGisDatabase("Ошибка активизации базы данных:\r\nНе задана информация о базе данных");
    TUILongOperation operation;
    operation.SetText("Устанавливается соединение с сервером данных...");
    // Attach comes first because Connect needs the database it answers. SetActive(true) passes an
    // empty session here; other callers may bring one of their own. If Attach throws, the client
    // has not been touched and no notification has gone out.
    const ComPtr<IKorvoServerDb> db = dbInfo_->Attach(session, productName_, logonName_, logonPassword_);
    operation.SetText("Открывается база данных...");
    dbClient_->Connect(session, db);
}

void TGisDatabase::DbClientNotify(int32_t code) {
    // Code 1 means connected and 0 means about to disconnect; other codes are ignored.
    if (code == 1)
        SessionConnected();
    else if (code == 0)
        SessionDisconnecting();
}

void TGisDatabase::SessionConnected() {
    // The version is read before the first notification, so listeners of gdeConnected can already
    // use it. They run before the providers are loaded and while active_ is still false; work that
    // needs the stored objects belongs to gdeActivated.
    serverVersion_ = dbClient_->GetServerFileVersion();
    notifyList_.Notify(*this, gdeConnected);
    try {
        TUILongOperation operation;
        operation.SetText("Происходит инициализация...");
        LoadSession();
    } catch (...) {
        // Closing runs the disconnecting branch at once; the load error is the one to report.
        try {
            // This re-enters DbClientNotify with code 0 and so runs SessionDisconnecting, which
            // undoes whatever part of LoadSession was done. Listeners then get gdeDeactivating and
            // gdeDisconnected without a gdeActivated before them, and must cope with that.
            dbClient_->Connect({}, {});
        } catch (const std::exception& error) {
            LogException(error, "TGisDatabase.DbClientNotify");
        }
        throw;
    }
    // Set before the notification and OnActivated, so that their handlers find the database
    // active.
    active_ = true;
    notifyList_.Notify(*this, gdeActivated);
    if (OnActivated) OnActivated(*this);
    WorkLog().WriteFmt("%s\tПрисоединение к БД \"%s\"", {logonName_, DisplayCaption()});
}

void TGisDatabase::LoadSession() {
    // The user is set ahead of the loading so that the access provider answers for this session's
    // user, with the cache of an earlier user cleared, by the time the stored objects are read.
    accessProvider_->SetUser(dbClient_->CurrentUserID);
    undoManager_->OpenUndoFile();
    // Two folders are combined: the location kept with the local database information, empty when
    // there is none, and the one the server names in its connection parameters. Both, and the
    // remote file access, are in place before LoadAll reads the maps.
    const std::string serverFolder = CreateConnParamsFromText(dbClient_->GetConnParams())->GetValue("RASTERSFOLDER");
    rasterFileProvider_->SetFolders(dbInfo_ ? dbInfo_->RastersLocation : std::string(), serverFolder);
    rasterFileProvider_->SetRemoteFiles(dbClient_->GetRemoteComputer());
    providerList_->LoadAll();
    otherSessions_->Open();
}

void TGisDatabase::SessionDisconnecting() {
    serverVersion_.clear();
    WorkLog().WriteFmt("%s\tОтсоединение от БД \"%s\"", {logonName_, DisplayCaption()});
    // Handlers called here and by gdeDeactivating still see an active database with its objects
    // loaded, so this is their last chance to use them; serverVersion_ is already empty. By
    // gdeDisconnected the objects are cleared and the undo file is closed.
    if (OnDeactivating) OnDeactivating(*this);
    notifyList_.Notify(*this, gdeDeactivating);
    active_ = false;
    otherSessions_->Close();
    providerList_->ClearAll();
    // The remote access belongs to the session and is dropped with it. The folders stay set until
    // the next LoadSession replaces them.
    rasterFileProvider_->SetRemoteFiles({});
    undoManager_->CloseUndoFile();
    notifyList_.Notify(*this, gdeDisconnected);
}

// ---- stored objects and identifiers

TStoredObject* TGisDatabase::GetObjectLayer(const std::string& objectID) {
    if (objectID.empty()) return nullptr;
    // The layer ID comes from the map-object access, and the layer is then sought among those the
    // layer provider knows. The result is nullptr for an empty ID, without a layer provider or
    // when the layer is not found.
    const std::string layerID = mapObjects_->GetObjectLayerID(objectID);
    TStoredObjectProvider* layers = FindStoredObjectProvider(providerList_.get(), sokLayers);
    return layers ? layers->FindObject(layerID) : nullptr;
}

std::string TGisDatabase::GetSemDataFieldCaption(const std::string& semTableID,
                                                 const std::string& fieldName) {
    // Only a text for a message: a field list that cannot be read leaves the name.
    try {
        auto* tables =
            static_cast<TSemTableProvider*>(FindStoredObjectProvider(providerList_.get(), sokSemTables));
        if (TSemTable* table = tables ? tables->FindSemTable(semTableID) : nullptr)
            if (const TFieldInfo* field = table->GetFieldInfos().FindByName(fieldName))
                return field->GetDisplayName();
    } catch (const std::exception& e) {
        LogException(e, "TGisDatabase.GetSemDataFieldCaption");
    }
    return fieldName;
}

template <class T, class Fill> T* TGisDatabase::AppendNew(TStoredObjectKind kind, Fill&& fill) {
    TStoredObjectProvider& provider = GetProvider(kind);
    // The ID is drawn from the client before the object is filled, and filling comes before Append
    // so that the object is stored with its fields set. If either step throws, the smart pointer
    // lets the object go. The caller gets a plain pointer without ownership.
    const ComPtr<T> object(new T(&provider, dbClient_->GenerateID()));
    fill(*object);
    object->Append();
    // The provider holds it now.
    return object.Get();
}

TArea* TGisDatabase::CreateArea(const std::string& name, const Geomet::TDRect& bounds, int32_t intValue,
                                double doubleValue) {
    return AppendNew<TArea>(sokAreas, [&](TArea& area) {
        area.Name = name;
        area.Bounds = bounds;
        area.IntValue = intValue;
        area.DoubleValue = doubleValue;
    });
}

TRefBook* TGisDatabase::CreateRefBook(const std::string& name, const std::string& tableName, bool existingTable) {
    return AppendNew<TRefBook>(sokRefBooks, [&](TRefBook& book) {
        // The name is cut to one less than RefBookTextSize here, whereas the other creators pass
        // theirs on as given.
        book.Name = CutSemText(name, RefBookTextSize - 1);
        book.SetTableName(tableName);
        book.ExistingTable = existingTable ? 1 : 0;
    });
}

TSemTable* TGisDatabase::CreateSemTable(const std::string& layerID, const std::string& name,
                                        const std::string& tableName, uint8_t linkType) {
    return AppendNew<TSemTable>(sokSemTables, [&](TSemTable& table) {
        table.LayerID = layerID;
        table.Name = name;
        table.TableName = tableName;
        table.LinkType = linkType;
    });
}

ComPtr<IDataTransaction> TGisDatabase::StartTransaction(IDataTransaction* parent, const std::string& caption,
                                                       bool undoable) {
    // Without a parent the new transaction stands on its own; otherwise it is built on the
    // transaction object behind the parent interface.
    return ComPtr<IDataTransaction>(
        new TDataTransaction(parent ? parent->GetTransaction() : nullptr, undoable, caption, *this));
}

void TGisDatabase::DropCache() {
    // The sectors drop their loaded map objects here once they exist.
    static_cast<TSemTableProvider&>(GetProvider(sokSemTables)).ClearTextCaches();
}

TProject* TGisDatabase::CreateProject(const std::string& areaID, const std::string& name) {
    return AppendNew<TProject>(sokProjects, [&](TProject& project) {
        project.AreaID = areaID;
        project.Name = name;
    });
}

TProjectContent* TGisDatabase::CreateProjectContent(const std::string& projectID, const std::string& mapID) {
    return AppendNew<TProjectContent>(sokProjectContents, [&](TProjectContent& content) {
        content.ProjectID = projectID;
        content.MapID = mapID;
    });
}

TRasterMap* TGisDatabase::CreateRasterMap(const std::string& areaID, const std::string& name, double visibleMin,
                                          double visibleMax, const Geomet::TDPoint& offset,
                                          const Geomet::TDPoint& cellSize, const TPoint& cellDiv,
                                          const TPoint& cellNumStep, const TPoint& cellNumStart, uint8_t xDir,
                                          uint8_t yDir, int32_t color) {
    return AppendNew<TRasterMap>(sokMaps, [&](TRasterMap& map) {
        map.AreaID = areaID;
        map.Name = name;
        // Raster and vector maps share the provider of sokMaps, so the stored MapType has to agree
        // with the class created here.
        map.MapType = MapTypeRaster;
        map.VisibleMin = visibleMin;
        map.VisibleMax = visibleMax;
        map.OffsetX = offset.X;
        map.OffsetY = offset.Y;
        map.CellSizeX = cellSize.X;
        map.CellSizeY = cellSize.Y;
        map.CellDivX = cellDiv.X;
        map.CellDivY = cellDiv.Y;
        map.CellNumStepX = cellNumStep.X;
        map.CellNumStepY = cellNumStep.Y;
        map.CellNumStartX = cellNumStart.X;
        map.CellNumStartY = cellNumStart.Y;
        map.XDir = xDir;
        map.YDir = yDir;
        map.Color = color;
    });
}

TVectMap* TGisDatabase::CreateVectMap(const std::string& areaID, const std::string& name, double visibleMin,
                                      double visibleMax) {
    return AppendNew<TVectMap>(sokMaps, [&](TVectMap& map) {
        map.AreaID = areaID;
        map.Name = name;
        map.MapType = MapTypeVector;
        map.VisibleMin = visibleMin;
        map.VisibleMax = visibleMax;
    });
}

TLayer* TGisDatabase::CreateLayer(const std::string& mapID, const std::string& name, double visibleMin,
                                  double visibleMax) {
    return AppendNew<TLayer>(sokLayers, [&](TLayer& layer) {
        layer.MapID = mapID;
        layer.Name = name;
        layer.VisibleMin = visibleMin;
        layer.VisibleMax = visibleMax;
    });
}

TStyle* TGisDatabase::CreateStyle(const std::string& layerID, const std::string& name, int32_t flags,
                                  const TShapeOptions& shapeOptions) {
    return AppendNew<TStyle>(sokStyles, [&](TStyle& style) {
        style.LayerID = layerID;
        style.Name = name;
        style.Flags = flags;
        style.ShapeOptions = shapeOptions;
    });
}

std::unique_ptr<TIDGroupList> TGisDatabase::GetIDGroups() {
    return LoadIDGroups(*dbClient_);
}

int32_t TGisDatabase::AddIDGroup(const std::string& name) {
    return dbClient_->AddIDGroup(name);
}

void TGisDatabase::GetObjectAccessInfo(std::string_view id, std::string& accessClass, TStringList& chain) {
    // This is the answer for an empty ID and also for one that no provider knows; in both cases
    // nothing is added to the chain.
    accessClass = "DB";
    if (id.empty()) return;
    for (int i = 0; i < providerList_->GetCount(); ++i) {
        const TStoredObject* object = providerList_->GetItem(i)->FindObject(id);
        if (!object) continue;
        accessClass = object->GetAccessClass();
        // Parents are added from the nearest outward, as TObjectLookup requires, and "NOID" closes
        // the chain. An object with parent P1, whose own parent is P2, gives P1, P2, NOID; an
        // object without a parent gives just NOID.
        for (const TStoredObject* parent = object->GetParent(); parent; parent = parent->GetParent())
            chain.Add(parent->ID());
        chain.Add("NOID");
        return;
    }
}

// ---- work

void TGisDatabase::SetEventSource(IKorvoEventSource* source) {
    if (source == eventSource_.Get()) return;
    if (eventSource_) {
        // The callback is removed before the user data is cleared, because it casts that pointer
        // to the database and uses it without a null check. Attaching below keeps the opposite
        // order for the same reason.
        eventSource_->SetStoredObjectCallback({});
        eventSource_->SetUserData(nullptr);
        eventSource_.Reset();
    }
    if (!source) return;
    eventSource_ = ComPtr<IKorvoEventSource>(source);
    source->SetUserData(this);
    source->SetStoredObjectCallback([](void* userData, TStoredObject* object) {
        return static_cast<TGisDatabase*>(userData)->DbIntfs().GetStoredObjectIntf(object);
    });
}

void TGisDatabase::SetAddonData(const std::string& key, std::span<const uint8_t> bytes) {
    TAddonDataHelper& addonData = dbClient_->AddonData;
    // Empty bytes stand for no data: they delete an existing key and do nothing for an absent one.
    // Non-empty bytes update or append, depending on whether the key exists.
    if (addonData.IsExists(key)) {
        if (bytes.empty())
            addonData.Delete(key);
        else
            addonData.Update(key, bytes);
    } else if (!bytes.empty()) {
        addonData.Append(key, bytes);
    }
}

void TGisDatabase::StoredObjectChanged(TStoredObject* object, int32_t code, bool local) {
    TKorvoSysObjectType type{};
    if (!GisSysObjectTypeOf(*object, type)) return;
    if (type == zesoStyle && (code == socAppended || code == socSaved || code == socDeleted)) {
        TStoredObjectProvider& layers = GetProvider(sokLayers);
        // A layer's cached extent depends on its styles, so it is dropped once a style was added,
        // saved or deleted. This comes before the events, so a script handling the completion does
        // not meet the old extent. A style whose layer is not found is skipped.
        if (auto* layer = static_cast<TLayer*>(layers.FindObject(static_cast<TStyle*>(object)->LayerID)))
            layer->ClearExtentCache();
    }
    // Done even without an event source, since scripts can hold automation objects without
    // listening to events. It also precedes the completion event.
    if (code == socSaved || code == socDeleted) dbIntfs_->UnregisterObject(object);
    if (!eventSource_) return;
    switch (code) {
    case socAppending:
        eventSource_->FireSysObjectWillCreate(type, object);
        break;
    case socAppended:
        eventSource_->FireSysObjectCreateComplete(type, object, local);
        break;
    case socSaving:
        eventSource_->FireSysObjectWillUpdate(type, object);
        break;
    case socSaved:
        eventSource_->FireSysObjectUpdateComplete(type, object, local);
        break;
    case socDeleting:
        eventSource_->FireSysObjectWillDelete(type, object);
        break;
    case socDeleted:
        // The deletion is reported by ID, while the other events pass the object itself.
        eventSource_->FireSysObjectDeleteComplete(type, object->ID(), local);
        break;
    default:
        break;
    }
}

void TGisDatabase::MapObjectsChanged(int32_t code, const std::string& id, bool local, uint8_t phase) {
    // Only finished changes from other sessions are noted, and this too happens without an event
    // source. A remote update (code 1) with phase 0 is noted and fires the update-complete event
    // with local false; with phase 1 it fires just the will-update event.
    if (!local && phase == 0 && code >= 0 && code <= 2) otherSessions_->NoteChange(id);
    if (!eventSource_) return;
    const bool before = phase == 1;
    switch (code) {
    case 0:
        // A creation has no event beforehand, so its phase 1 notification is dropped here.
        if (!before) eventSource_->FireMapObjectCreateComplete(id, local);
        break;
    case 1:
        if (before)
            eventSource_->FireMapObjectWillUpdate(id);
        else
            eventSource_->FireMapObjectUpdateComplete(id, local);
        break;
    case 2:
        if (before)
            eventSource_->FireMapObjectWillDelete(id);
        else
            eventSource_->FireMapObjectDeleteComplete(id, local);
        break;
    default:
        break;
    }
}

// Kind 4 alone affects the automation objects. A local change by sender 7 passes 7 on, so that
// table object is spared; a remote change by a sender 7 passes 0, because the number could match
// an unrelated object here.
void TGisDatabase::DbTableChanged(bool remote, int32_t kind, int32_t sender, const std::string& tableName) {
    // Senders are told apart within this session only; the table object that
    // made the change itself stays.
    if (kind == 4) dbIntfs_->RemoveSemDbTable(tableName, remote ? 0 : sender);
}

} // namespace korvo
