// Map objects for scripts: the collection IKorvoMapObjects that the database
// object hands out (a new batch on every read of IKorvoDb.MapObjects), one
// map object IKorvoMapObject, and the query result IKorvoMapObjectsQuery.
//
// Nothing a script changes reaches the database at once. The batch is a tree
// of master objects: TMasterMapObjects at its root, one TMasterMapObject per
// object the script touched (kept in TMasterMapObjectList under its ID), and
// under each the masters of its parts (shapes, attribute data, topological
// links). UpdateChanges writes the whole batch in one data transaction.
// The part masters come from the units of the parts, which install their
// makers here (SetMapObjectPartMakers); a map object only asks them for what
// the batch save, Square and Perimeter need.
//
// Invariants: a master map object in the list has the batch as its master;
// State is one of the four kMapObject* values; ChangedParts holds only the
// zemp* bits. A live automation object keeps its master and every master
// above it alive (MasterObjects.h). Main thread only.
//
// RegisterKorvoMapObjectTypes is the unit's start-up: the interfaces and
// enumerations in the "Korvo" library and the database object's MapObjects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MasterObjects.h"
#include "base/RefObjects.h"
#include "base/SimpleHash.h"
#include "model/DbIntfs.h"
#include "model/KorvoDbs.h"
#include "platform/Types.h"

namespace korvo {

class TMapObject;
class TMasterContour;
class TMasterMapObject;
class TMasterMapObjects;
class TQueryStrategy;
class TSemDataChangeRequestList;
class TSemDataPreloader;
class TShapeList;
class TStringList;
struct IDataTransaction;

// {C0F2E3B2-297D-488B-8584-9F2E9F675164}
constexpr IID IID_IKorvoMapObjects{0xC0F2E3B2, 0x297D, 0x488B, {0x85, 0x84, 0x9F, 0x2E, 0x9F, 0x67, 0x51, 0x64}};
// {856BE50A-952F-4D8D-A395-B74D20D64A9F}
constexpr IID IID_IKorvoMapObject{0x856BE50A, 0x952F, 0x4D8D, {0xA3, 0x95, 0xB7, 0x4D, 0x20, 0xD6, 0x4A, 0x9F}};
// {2D1196A2-E93A-437C-9429-4D17A517F177}
constexpr IID IID_IKorvoMapObjectsQuery{
    0x2D1196A2, 0xE93A, 0x437C, {0x94, 0x29, 0x4D, 0x17, 0xA5, 0x17, 0xF1, 0x77}};

// clang-format off
struct IKorvoMapObjects : IDispatch { protected: ~IKorvoMapObjects() = default; };
struct IKorvoMapObject : IDispatch { protected: ~IKorvoMapObject() = default; };
struct IKorvoMapObjectsQuery : IDispatch { protected: ~IKorvoMapObjectsQuery() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoMapObjects, IID_IKorvoMapObjects);
KORVO_INTERFACE_ID(IKorvoMapObject, IID_IKorvoMapObject);
KORVO_INTERFACE_ID(IKorvoMapObjectsQuery, IID_IKorvoMapObjectsQuery);

// TKorvoMapObjectPart: the bits of ChangedParts.
constexpr uint8_t zempShapes = 1, zempSemData = 2, zempTopoLinks = 4;
// TKorvoQueryByStyleFlags.
constexpr int32_t zeqsOneOrMore = 0, zeqsAll = 1, zeqsNone = 2;

// The states of a master map object.
constexpr uint8_t kMapObjectUnchanged = 0, kMapObjectChanged = 1, kMapObjectNew = 2, kMapObjectDeleted = 3;

inline constexpr const char* kMapObjectsTransactionName = "Изменения из программного модуля";
inline constexpr const char* kMapObjectDeletedText = "Ошибка получения пространственного объекта \"%s\": Объект был удален.";
inline constexpr const char* kMapObjectAccessDeletedText =
    "Ошибка доступа к пространственному объекту: объект был удален.";
inline constexpr const char* kMapObjectAccessNewText =
    "Ошибка доступа к пространственному объекту: объект не был добавлен в базу данных.";
inline constexpr const char* kMapObjectNoMapObjectsText =
    "Ошибка получения свойства IKorvoMapObject.MapObjects: Объект не связан с MapObjects.";
// GenerateID gave no identifier (no connection to the data server).
inline constexpr const char* kMapObjectNoNewIDText =
    "Ошибка добавления пространственного объекта: не получен идентификатор нового объекта.";
inline constexpr const char* kQueryEndFetchText = "Ошибка чтения результатов запроса: конец списка";
inline constexpr const char* kQueryEndLayerIDText = "Ошибка получения идентификатора слоя: конец списка";
inline constexpr const char* kQueryEndObjectIDText = "Ошибка получения идентификатора объекта: конец списка";
inline constexpr const char* kQueryEndShapeIndexText = "Ошибка получения индекса формы: конец списка";

// The block of the batch's attribute-data preloader.
constexpr int32_t kMapObjectsPreloadBlock = 100;

// ---- the parts of a map object

// The master of one part of a map object, under its TMasterMapObject; a
// finished change of it marks that part of the object changed.
class TMapObjectPartMaster : public TMasterObject {
public:
    TMapObjectPartMaster(TMasterObject* master, uint8_t part) : TMasterObject(master), part_(part) {}

    // One of the zemp* bits.
    uint8_t Part() const noexcept { return part_; }
    // The part's automation object: the live one, else a new one.
    virtual ComPtr<IDispatch> GetIntf() = 0;

protected:
    ~TMapObjectPartMaster() override = default;

private:
    uint8_t part_;
};

class TMapObjectShapesMaster : public TMapObjectPartMaster {
public:
    explicit TMapObjectShapesMaster(TMasterObject* master) : TMapObjectPartMaster(master, zempShapes) {}

    // Appends the shapes as they stand, pending edits included.
    virtual void BuildShapeList(TShapeList& list) = 0;
    // The contour masters of the shapes whose style defines geometry, in order.
    virtual void ForEachGeometryContour(const std::function<void(const TMasterContour&)>& visit) = 0;

protected:
    ~TMapObjectShapesMaster() override = default;
};

class TMapObjectSemDataMaster : public TMapObjectPartMaster {
public:
    explicit TMapObjectSemDataMaster(TMasterObject* master) : TMapObjectPartMaster(master, zempSemData) {}

    // The object ID of every table's rows (a new object learns its own).
    virtual void SetObjectID(const std::string& id) = 0;
    virtual void BuildChanges(TSemDataChangeRequestList& list) = 0;
    // After a committed save: the data as it stands is the stored data.
    virtual void MarkStored() = 0;

protected:
    ~TMapObjectSemDataMaster() override = default;
};

class TMapObjectTopoLinksMaster : public TMapObjectPartMaster {
public:
    explicit TMapObjectTopoLinksMaster(TMasterObject* master) : TMapObjectPartMaster(master, zempTopoLinks) {}

    // Appends the linked object IDs.
    virtual void BuildLinks(TStringList& list) = 0;

protected:
    ~TMapObjectTopoLinksMaster() override = default;
};

// Visits a contour master over each shape of shapes whose style defines geometry, in order.
void ForEachShapeListGeometryContour(const TShapeList& shapes,
                                     const std::function<void(const TMasterContour&)>& visit);

// Installed by the units of the parts; each maker makes the part master under object.
struct TMapObjectPartMakers {
    // source: the stored object's shapes, nil for a new object.
    std::function<ComPtr<TMapObjectShapesMaster>(TMasterMapObject& object, const TShapeList* source)> Shapes;
    // objectID is empty for a new object.
    std::function<ComPtr<TMapObjectSemDataMaster>(TMasterMapObject& object, TSemDataPreloader& preloader,
                                                  const std::string& layerID, const std::string& objectID)>
        SemData;
    std::function<ComPtr<TMapObjectTopoLinksMaster>(TMasterMapObject& object, const std::string& objectID)>
        TopoLinks;
};
void SetMapObjectPartMakers(TMapObjectPartMakers makers);

// ---- the batch

// Object ID -> master map object, one reference per entry.
class TMasterMapObjectList {
public:
    TMasterMapObjectList();
    ~TMasterMapObjectList();
    TMasterMapObjectList(const TMasterMapObjectList&) = delete;
    TMasterMapObjectList& operator=(const TMasterMapObjectList&) = delete;

    // An ID already listed raises the dictionary's duplicate-key error.
    void Add(TMasterMapObject* object);
    // Detached first, then forgotten.
    void Remove(TMasterMapObject* object);
    TMasterMapObject* Find(const std::string& id) const;
    // A snapshot in the dictionary's order.
    std::vector<ComPtr<TMasterMapObject>> List() const;
    // Every object detached, then the list emptied.
    void Clear();
    int32_t Count() const { return items_->Count(); }

private:
    ComPtr<TObjectDictionary> items_;
};

class TMasterMapObject : public TMasterObject {
public:
    TMasterMapObject(TMasterMapObjects& batch, std::string layerID, std::string objectID, uint8_t state);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    TGisDatabase& Database() const;
    uint8_t State = kMapObjectUnchanged;
    uint8_t ChangedParts = 0;
    const std::string& ObjectID() const noexcept { return objectID_; }
    // Taken from the data model when still empty, then kept.
    const std::string& LayerID();
    const std::string& KnownLayerID() const noexcept { return layerID_; }

    // The stored map object, loaded on first need; fails for new and deleted objects.
    TMapObject& StoredObject();
    // The part masters, made on first request.
    TMapObjectShapesMaster& Shapes();
    TMapObjectSemDataMaster& SemData();
    TMapObjectTopoLinksMaster& TopoLinks();
    TMapObjectShapesMaster* ShapesIfMade() const noexcept { return shapes_.Get(); }
    TMapObjectSemDataMaster* SemDataIfMade() const noexcept { return semData_.Get(); }
    TMapObjectTopoLinksMaster* TopoLinksIfMade() const noexcept { return topoLinks_.Get(); }
    // Every part master detached and released; State stays.
    void DropChanges();

    double Square();
    double Perimeter();
    // surface: one of the program's paint surfaces.
    void Paint(IUnknown* surface);
    std::string FormatText(const std::string& templ);

    // The live automation object, else a new one.
    ComPtr<IDispatch> GetIntf();

    // A finished change of a part marks it; part notifications go no further up.
    void Changing(TMasterObject* source, TObject* sender) override;
    void Changed(TMasterObject* source, TObject* sender) override;

protected:
    ~TMasterMapObject() override;

private:
    bool IsPart(const TMasterObject* source) const noexcept;

    ComPtr<TDbIntfs> registry_;
    ComPtr<TSemDataPreloader> preloader_;
    std::string layerID_;
    std::string objectID_;
    ComPtr<TMapObject> stored_;
    ComPtr<TMapObjectShapesMaster> shapes_;
    ComPtr<TMapObjectSemDataMaster> semData_;
    ComPtr<TMapObjectTopoLinksMaster> topoLinks_;
};

// One entry of a query's result: the shape index is -1 when no shape is named.
struct TMapObjectsQueryEntry {
    std::string LayerID;
    std::string ObjectID;
    int32_t ShapeIndex = -1;
};
using TMapObjectsQueryEntries = std::vector<TMapObjectsQueryEntry>;

class TMasterMapObjects : public TMasterObject {
public:
    explicit TMasterMapObjects(TDbIntfs& registry);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    TGisDatabase& Database() const;
    TSemDataPreloader& Preloader() const noexcept { return *preloader_; }
    TQueryStrategy& Strategy() const noexcept { return *strategy_; }
    std::string TransactionName = kMapObjectsTransactionName;
    bool StoreUndo = true;

    // The list, made when needed; ListIfMade is nil before.
    TMasterMapObjectList& List();
    TMasterMapObjectList* ListIfMade() const noexcept { return list_.get(); }

    // The master for the ID: listed, else a new one in state 0.
    TMasterMapObject& GetObject(const std::string& id);
    // A new object (state 2) under a new ID from the data server.
    TMasterMapObject& AddObject(const std::string& layerID);
    TMasterMapObject& AddObjectWithID(const std::string& layerID, const std::string& id);
    void DeleteObject(const std::string& id);
    std::string LayerIDFromObjectID(const std::string& id);
    bool IsObjectExists(const std::string& id);
    // Writes the batch in a transaction of its own.
    void UpdateChanges();
    // Writes the batch through transaction, commits it, then tidies the batch.
    void SaveTo(IDataTransaction& transaction);
    void DropChanges();

    // The queries; each hands its object IDs to the preloader.
    TMapObjectsQueryEntries QueryByRect(const Variant& layerIDs, double x1, double y1, double x2, double y2,
                                        bool enclosed);
    TMapObjectsQueryEntries QueryByStyle(const Variant& styleIDs, int32_t flags);
    TMapObjectsQueryEntries QueryByContour(const Variant& layerIDs, IUnknown* contour, int32_t mask,
                                           int32_t relation);
    TMapObjectsQueryEntries QueryByObject(const Variant& layerIDs, const std::string& objectID, int32_t mask,
                                          int32_t relation);
    TMapObjectsQueryEntries QueryBySurfacePos(const Variant& layerIDs, IUnknown* surface, int32_t x, int32_t y);
    TMapObjectsQueryEntries QueryByLayers(const Variant& layerIDs);

    // The live automation object, else a new one.
    ComPtr<IDispatch> GetIntf();

protected:
    ~TMasterMapObjects() override;

private:
    TMasterMapObject& AddNew(const std::string& layerID, const std::string& id);
    void Preload(const TMapObjectsQueryEntries& entries);

    ComPtr<TDbIntfs> registry_;
    ComPtr<TSemDataPreloader> preloader_;
    ComPtr<TQueryStrategy> strategy_;
    std::unique_ptr<TMasterMapObjectList> list_;
};

// ---- the automation objects

class TKorvoMapObjects : public TKorvoMasterIntf, public IKorvoMapObjects {
public:
    explicit TKorvoMapObjects(TMasterMapObjects* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterMapObjects& Batch() const { return static_cast<TMasterMapObjects&>(*Master()); }
    // A new result object over entries.
    static ComPtr<IDispatch> QueryIntf(TMapObjectsQueryEntries entries);

protected:
    ~TKorvoMapObjects() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TKorvoMapObject : public TKorvoMasterIntf, public IKorvoMapObject {
public:
    explicit TKorvoMapObject(TMasterMapObject* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterMapObject& Object() const { return static_cast<TMasterMapObject&>(*Master()); }
    // The collection of the batch; fails once the object left it.
    ComPtr<IDispatch> MapObjects() const;

protected:
    ~TKorvoMapObject() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// A forward cursor over a query's entries; it belongs to no batch.
class TKorvoMapObjectsQuery : public TAutoIntfRefObject, public IKorvoMapObjectsQuery {
public:
    explicit TKorvoMapObjectsQuery(TMapObjectsQueryEntries entries);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void Reset() noexcept { cursor_ = 0; }
    bool Eof() const noexcept { return cursor_ >= entries_.size(); }
    // The entry at the cursor, which then advances.
    const TMapObjectsQueryEntry& Fetch();
    // The entry at the cursor; endText when there is none.
    const TMapObjectsQueryEntry& Current(const char* endText) const;
    void MoveNext();
    const TMapObjectsQueryEntries& Entries() const noexcept { return entries_; }

protected:
    ~TKorvoMapObjectsQuery() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TMapObjectsQueryEntries entries_;
    size_t cursor_ = 0;
};

// Start-up: the unit's types in the "Korvo" library and the database
// object's MapObjects (a new batch on every read).
void RegisterKorvoMapObjectTypes();

} // namespace korvo
