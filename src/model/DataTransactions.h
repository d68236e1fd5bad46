// Data transactions: the map-object changes of one edit, collected per
// object (create, update, delete; at most one request per object) and sent
// to the data server in one commit.
//
// A commit runs two passes over the requests (undo items and attribute
// changes first, then geometry into working copies of the sectors), then,
// under the server lock "SpatialTransaction" and one server transaction,
// writes the sectors, the object information and the topological links.
// Every object a transaction updates or deletes stays locked on the server
// ("MapObjects\<id>") until the commit ends or the transaction is rolled
// back; every sector a commit touches is locked while the commit runs.
// Whatever fails, the transaction ends empty and unlocks what it locked.
//
// TSectorChanges keeps the layer's sector tree in shape while writing: a
// root whose objects stick out grows, a childless sector above 256 objects
// is split into quarters. Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/BinIds.h"
#include "geometry/Geomet.h"
#include "model/GisDatabases.h"
#include "model/MapObjects.h"
#include "model/SemDataChangeRequests.h"
#include "platform/ComBase.h"

namespace korvo {

class TDbClient;
class TLayer;
class TLayerProvider;
class TSectorProvider;
class TSemDataClient;
class TStorageClient;
class TUndoMapObjectGroup;
class TUndoOutcome;

// A childless sector holding more objects than this is split.
inline constexpr int32_t kSectorSplitThreshold = 256;
// The longest wait for a sector lock or for "SpatialTransaction".
inline constexpr int64_t kTransactionLockTimeoutMs = 300000;
inline constexpr char kSpatialTransactionLock[] = "SpatialTransaction";

// The clock of the lock waits (milliseconds); tests replace it.
using TTransactionClock = std::function<int64_t()>;
void SetTransactionClock(TTransactionClock clock);
int64_t TransactionClockNow();

enum class TRequestKind : uint8_t { Create = 0, Update = 1, Delete = 2 };

// What the stored object must be for the commit to write its request:
// present with shapes of that fingerprint (none: any shapes), or absent.
// Otherwise the commit raises EUndoConflict before it sends anything.
struct TExpectedObject {
    bool Exists = true;
    std::optional<uint64_t> Shapes;
};

// Everything one transaction does to one object.
class TMapObjectRequest {
public:
    TMapObjectRequest(TRequestKind kind, TStoredObject* layer, std::string id)
        : Kind(kind), Layer(layer), ID(std::move(id)) {}

    TRequestKind Kind;
    ComPtr<TStoredObject> Layer;
    std::string ID;
    std::unique_ptr<TShapeList> Shapes;
    // Nil while there are none.
    std::unique_ptr<TSemDataChangeRequestList> SemChanges;
    // Sorted; nil while the links do not change.
    std::unique_ptr<TStringList> Links;
    // 0 the links replace the object's links, 1 they are added.
    uint8_t LinksMode = 0;
    // 1 repaints the object's area even when its geometry does not change.
    uint8_t Flags = 0;
    // Checked on the stored object before the commit writes anything.
    std::optional<TExpectedObject> Expected;

    // Shapes replace, attribute changes are appended, links replace (mode 0)
    // or are added (mode 1); each is copied, nil leaves it as it is.
    void SetData(const TShapeList* shapes, const TSemDataChangeRequestList* semChanges, const TStringList* links,
                 uint8_t linksMode, uint8_t flags);
};

// An area of a layer to repaint.
struct TInvalidateInfo {
    std::string LayerID;
    Geomet::TDRect Rect;
};

// The areas one commit repaints.
class TInvalidateInfoList {
public:
    void Add(std::string layerID, const Geomet::TDRect& rect) { items_.push_back({std::move(layerID), rect}); }
    const std::vector<TInvalidateInfo>& Items() const noexcept { return items_; }
    // With more than nine entries the rectangles united per layer (layers
    // compared without regard to case), in the order the layers first came;
    // else the entries as they are.
    std::vector<TInvalidateInfo> United() const;
    // Each entry of United as a map-image change of kind 1: the local views
    // and the other workstations' views repaint it.
    void Publish(TDbClient& client) const;

private:
    std::vector<TInvalidateInfo> items_;
};

// Object information changes, by object ID: 1 created, 2 moved, 3 deleted.
struct TObjInfoChange {
    uint8_t Kind = 0;
    std::string LayerID;
    std::string SectorID;
};

class TObjInfoChanges {
public:
    void Created(const std::string& id, const std::string& layerID, const std::string& sectorID);
    void Moved(const std::string& id, const std::string& layerID, const std::string& sectorID);
    void Deleted(const std::string& id, const std::string& layerID, const std::string& sectorID);
    const TObjInfoChange* Find(const std::string& id) const;
    bool Empty() const noexcept { return items_.empty(); }
    // Kinds 1 and 2 as update records, kind 3 as deletions.
    TObjectInfoUpdates MakeUpdates() const;

private:
    void Set(const std::string& id, uint8_t kind, const std::string& layerID, const std::string& sectorID);
    std::vector<std::pair<std::string, TObjInfoChange>> items_; // sorted by ID, ordinal
};

// Objects all of whose links go, and links to add.
class TTopoLinkChanges {
public:
    // With dropPending, the added links with id at either end go too.
    void AddRemovedObject(const std::string& id, bool dropPending);
    // Unless the pair, in either order, is already there.
    void AddLink(const std::string& id, const std::string& linkedID);
    bool Empty() const noexcept { return removed_.empty() && added_.empty(); }
    const std::vector<std::string>& RemovedObjects() const noexcept { return removed_; }
    const std::vector<std::pair<std::string, std::string>>& AddedLinks() const noexcept { return added_; }
    // Removals, then additions ("<id>;<linked>").
    void Send(TTopoLinks& links) const;

private:
    std::vector<std::string> removed_;
    std::vector<std::pair<std::string, std::string>> added_;
};

// As in SemDataClients.h: who makes a change of attribute rows.
using TSemSender = int64_t;

// Attribute changes, by object ID: 1 created, 2 rows changed, 3 deleted.
struct TSemDataChange {
    uint8_t Kind = 0;
    std::string LayerID;
    std::unique_ptr<TSemDataChangeRequestList> Requests;
};

class TSemDataChanges {
public:
    // The list is the maker of the changes it sends (a sender of its own).
    TSemDataChanges();

    // Requests are copied (none: an empty list).
    void Add(const std::string& id, uint8_t kind, const std::string& layerID,
             const TSemDataChangeRequestList* requests);
    const TSemDataChange* Find(const std::string& id) const;
    bool Empty() const noexcept { return items_.empty(); }
    TSemSender Sender() const noexcept { return sender_; }
    // The row changes, object by object: a deleted object loses its rows in
    // every attribute table of its layer; a new one gets an empty row in each
    // one-to-one table of its layer that its requests insert nothing into.
    TDbTableChangeArray MakeTableChanges(const TLayerProvider& layers, const TSemRowIDSource& newRowID) const;
    // Sends the row changes in one request; nothing when there are none.
    void Apply(TSemDataClient& client, const TLayerProvider& layers, const TSemRowIDSource& newRowID) const;

private:
    std::vector<std::pair<std::string, TSemDataChange>> items_; // sorted by ID, ordinal
    TSemSender sender_;
};

// The working copy of one sector during a commit.
class TSectorChange {
public:
    enum : uint8_t { kNew = 1, kExisting = 2, kDeleted = 3 };
    TSectorChange(std::string id, uint8_t kind, TStoredObjectProvider* styleProvider);

    std::string ID;
    uint8_t Kind;
    std::string LayerID;
    Geomet::TDRect Bounds{};
    std::array<std::string, 4> ChildIDs;
    ComPtr<TMapObjectList> Objects;
    bool Changed = false;

    // The corner of an object farthest outside Bounds, else the centre.
    Geomet::TDPoint FarthestOutsideCorner() const;
    // Stores the change through the sector provider.
    void Apply(TSectorProvider& sectors);
};

class TSectorChanges {
public:
    explicit TSectorChanges(TGisDatabase& database);
    // Unlocks every sector still locked; failures are logged.
    ~TSectorChanges();
    TSectorChanges(const TSectorChanges&) = delete;
    TSectorChanges& operator=(const TSectorChanges&) = delete;

    // Locks and reads the sector on first use; its block is decoded strictly.
    TSectorChange& GetSectorForUpdate(const std::string& sectorID);
    TSectorChange* Find(const std::string& sectorID) const;
    // Forgets the unchanged changes, unlocking their sectors.
    void DropUnchanged();
    // Grows roots, splits full sectors, then stores every change.
    void Apply(TObjInfoChanges& objInfoChanges);
    // Grows the roots and splits, without storing (Apply's first steps).
    void Reshape(TObjInfoChanges& objInfoChanges);
    bool Empty() const noexcept { return items_.empty(); }
    const std::vector<std::string>& GrownLayers() const noexcept { return grownLayers_; }
    const std::vector<std::string>& LockedSectors() const noexcept { return lockedSectors_; }
    const std::vector<std::unique_ptr<TSectorChange>>& Items() const noexcept { return items_; }

private:
    void LockSector(const std::string& sectorID);
    TSectorChange& Add(std::unique_ptr<TSectorChange> change);
    void CreateChildren(TSectorChange& parent);
    void GrowRoot(TSectorChange& root);
    void Split(TSectorChange& change, TObjInfoChanges& objInfoChanges);
    bool IsRoot(const TSectorChange& change) const;

    TGisDatabase& database_;
    TSectorProvider& sectors_;
    TStorageClient& storage_;
    std::vector<std::unique_ptr<TSectorChange>> items_; // sorted by ID, ordinal
    std::vector<std::string> lockedSectors_;
    std::vector<std::string> grownLayers_;
};

// The working set of one commit: the repaint areas and the undo group
// (neither owned; the undo group nil for a transaction without undo) and
// the sector, object information, link and attribute changes. Going, it
// releases the sector locks still held.
class TTransactionChanges {
public:
    TTransactionChanges(TGisDatabase& database, TInvalidateInfoList& invalidateInfos, TUndoMapObjectGroup* undoGroup)
        : Database(database), InvalidateInfos(invalidateInfos), UndoGroup(undoGroup), SectorChanges(database) {}
    TTransactionChanges(const TTransactionChanges&) = delete;
    TTransactionChanges& operator=(const TTransactionChanges&) = delete;

    TGisDatabase& Database;
    TInvalidateInfoList& InvalidateInfos;
    TUndoMapObjectGroup* UndoGroup;
    TSectorChanges SectorChanges;
    TObjInfoChanges ObjInfoChanges;
    TTopoLinkChanges TopoLinkChanges;
    TSemDataChanges SemDataChanges;
};

class TDataTransaction final : public TInterfacedObject, public IDataTransaction {
public:
    TDataTransaction(TDataTransaction* parent, bool undoable, std::string caption, TGisDatabase& database);
    ~TDataTransaction() override;
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t GetUniqueValue() override { return uniqueValue_; }
    std::string GetCaption() override { return caption_; }
    bool GetUndoable() override { return undoable_; }
    TDataTransaction* GetTransaction() override { return this; }
    void CreateObject(TStoredObject* layer, const std::string& id, const TShapeList* shapes,
                      const TSemDataChangeRequestList* semChanges, const TStringList* links,
                      std::string& newID) override;
    void UpdateObject(const std::string& id, const TShapeList* shapes, const TSemDataChangeRequestList* semChanges,
                      const TStringList* links, uint8_t flags) override;
    void AddObjectLinks(const std::string& id, const TStringList* links) override;
    void TouchObject(const std::string& id) override;
    void DeleteObject(const std::string& id) override;
    void UpdateObjectLabels(const std::string& id) override;
    // As UpdateObject with attribute changes only, for a caller that knows
    // the object's layer: the server is not asked for it.
    void UpdateObjectSemData(TStoredObject& layer, const std::string& id,
                             const TSemDataChangeRequestList& semChanges);
    // The object's request (made before) goes through only when the stored
    // object is as expected.
    void ExpectObject(const std::string& id, const TExpectedObject& expected);
    void Commit() override;
    void Rollback() override { ClearTransactionItems(); }

    bool Committed() const noexcept { return committed_; }
    TGisDatabase& Database() const noexcept { return database_; }
    const std::vector<std::unique_ptr<TMapObjectRequest>>& Requests() const noexcept { return requests_; }
    const std::vector<std::string>& LockedIDs() const noexcept { return lockedIDs_; }
    void ClearTransactionItems();

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The object's request, made (and the object locked) on first use; the
    // layer is asked of the database unless given.
    TMapObjectRequest& GetRequest(TRequestKind kind, const std::string& id, TStoredObject* layer = nullptr);
    void LockObjectID(const std::string& id);
    void UnlockMapObjects();
    void SendCommit();
    // Builds and sends the changes; answers the layers whose root grew.
    std::vector<std::string> BuildAndSend(TInvalidateInfoList& invalidate);
    // EUndoConflict when the stored object is not as the request expects.
    void CheckExpected(const TMapObjectRequest& request, TSectorChanges& sectors);
    // What the sent requests left of their objects, for the undo group.
    std::unique_ptr<TUndoOutcome> RecordOutcome();
    void NotifyLocal(int32_t kind, const std::string& id, uint8_t phase, const std::string& layerID);

    TDataTransaction* parent_;
    ComPtr<IDataTransaction> parentRef_;
    bool undoable_;
    std::string caption_;
    TGisDatabase& database_;
    std::vector<std::unique_ptr<TMapObjectRequest>> requests_;
    std::vector<std::string> lockedIDs_;
    int32_t uniqueValue_ = 0;
    bool committed_ = false;
};

} // namespace korvo
