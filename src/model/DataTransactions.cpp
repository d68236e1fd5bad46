// The data transaction and its commit; see DataTransactions.h.
#include "model/DataTransactions.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Sectors.h"
#include "model/SemAccess.h"
#include "model/SemDataClients.h"
#include "model/StdPainters.h"
#include "model/TopoLinks.h"
#include "model/UndoMapObjects.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

constexpr char kTransactionDisconnectedText[] = "Нет соединения с сервером данных";
constexpr char kSpatialLockTimeoutText[] = "Истекло время ожидания блокировки \"SpatialTransaction\"";
constexpr char kSectorLockTimeoutText[] = "Истекло время блокировки сектора";
constexpr auto kLockRetryPause = std::chrono::milliseconds(5);
// Map-object notification kinds that open and close a commit.
constexpr int32_t kCommitStartKind = 3;
constexpr int32_t kCommitEndKind = 4;
// Storage change codes and kinds of the grown-root announcements.
constexpr int32_t kStorageDeleted = 2;
constexpr int32_t kStorageAdded = 0;
// Up to this many repaint entries are sent one by one; from the tenth on, United merges them to
// one rectangle per layer, trading a larger repaint for fewer messages.
constexpr size_t kUniteInvalidateAbove = 9;
// Kinds of an attribute change.
constexpr uint8_t kSemChangeObjectCreated = 1;
constexpr uint8_t kSemChangeRowsChanged = 2;
constexpr uint8_t kSemChangeObjectDeleted = 3;

// The clock lives in a function-local static, so it is made on first use. While it is empty,
// TransactionClockNow falls back to the steady clock.
TTransactionClock& TransactionClock() {
    static TTransactionClock clock;
    return clock;
}

// Calls attempt until it answers true; a lost session ends the wait at
// once, and so does the timeout, each with an internal error at where.
template <class Attempt>
void TransactionWaitForLock(TDbHelper& client, std::string_view where, std::string_view timeoutText,
                            Attempt attempt) {
    // At least one attempt is made whatever the timeout is. Time is compared only after a failed
    // attempt, so the whole wait can exceed the limit by the length of one attempt and one pause.
    const int64_t start = TransactionClockNow();
    for (;;) {
        if (client.Disconnected) RaiseInternalError(where, kTransactionDisconnectedText);
        if (attempt()) return;
        // Checked again because the attempt itself may have lost the session; the error then names
        // the lost connection and not a timeout.
        if (client.Disconnected) RaiseInternalError(where, kTransactionDisconnectedText);
        if (TransactionClockNow() - start >= kTransactionLockTimeoutMs) RaiseInternalError(where, timeoutText);
        std::this_thread::sleep_for(kLockRetryPause);
    }
}

// Edges count as inside, so a rectangle that touches the border of a quarter still fits it. One
// that crosses the border does not, and Split leaves such an object in the parent.
bool TransactionRectContains(const Geomet::TDRect& outer, const Geomet::TDRect& inner) {
    return inner.X1 >= outer.X1 && inner.X2 <= outer.X2 && inner.Y1 >= outer.Y1 && inner.Y2 <= outer.Y2;
}

bool TransactionPointInside(const Geomet::TDRect& r, double x, double y) {
    return x >= r.X1 && x <= r.X2 && y >= r.Y1 && y <= r.Y2;
}

// The index is also the position in ChildIDs. Quarters 0 and 1 are the left and right halves of
// the upper Y range, 2 and 3 those of the lower. For {0, 0, 10, 10} they are {0, 5, 5, 10}, {5, 5,
// 10, 10}, {0, 0, 5, 5} and {5, 0, 10, 5}. GrowRoot relies on 1 and 2 being the corners away from
// and at the minimum.
Geomet::TDRect SectorQuarter(const Geomet::TDRect& r, size_t index) {
    const double cx = (r.X1 + r.X2) / 2;
    const double cy = (r.Y1 + r.Y2) / 2;
    switch (index) {
    case 0: return {r.X1, cy, cx, r.Y2};
    case 1: return {cx, cy, r.X2, r.Y2};
    case 2: return {r.X1, r.Y1, cx, cy};
    default: return {cx, r.Y1, r.X2, cy};
    }
}

Geomet::TDRect UnionRects(const Geomet::TDRect& a, const Geomet::TDRect& b) {
    return {std::min(a.X1, b.X1), std::min(a.Y1, b.Y1), std::max(a.X2, b.X2), std::max(a.Y2, b.Y2)};
}

// Compares exactly, without a tolerance: any difference in the bounds makes an update count as a
// change that has to be stored.
bool RectsEqual(const Geomet::TDRect& a, const Geomet::TDRect& b) {
    return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
}

// The paint parameters that measure shapes in a commit: default options, scale 0.
TPaintParams& TransactionPaintParams() {
    static TPaintParams params;
    return params;
}

// Clears bounds before measuring. A false answer means the shapes gave no bounds; the commit then
// places the object by a zero rectangle.
bool ShapesHaveBounds(const TShapeList& shapes, TSemAccess& access, Geomet::TDRect& bounds) {
    bounds = {0, 0, 0, 0};
    return shapes.GetBounds(TransactionPaintParams(), bounds, &access);
}

// Throws at the first shape whose style refuses the right. A shape without a style has nothing to
// ask and passes. Callers run this before they add or alter a request, so a refusal leaves the
// transaction as it was.
void CheckShapeRights(const TShapeList& shapes, uint32_t right, std::string_view text) {
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        TStyle* style = shapes.GetShape(i)->Style();
        if (style && !style->GetAccessControl().HasRights(right)) throw EGisDatabase(std::string(text));
    }
}

TSectorProvider& SectorsOf(TGisDatabase& database) {
    return static_cast<TSectorProvider&>(database.GetProvider(sokSectors));
}

TStoredObjectProvider* StylesOf(TGisDatabase& database) { return &database.GetProvider(sokStyles); }

// Wipes the list without ever throwing.
template <class Action> void TransactionLogged(std::string_view context, Action action) noexcept {
    try {
        action();
    } catch (const std::exception& error) {
        LogException(error, context);
    }
}

} // namespace

// Replaces the time source of all lock waits; an empty clock brings the steady clock back.
void SetTransactionClock(TTransactionClock clock) { TransactionClock() = std::move(clock); }

int64_t TransactionClockNow() {
    if (TransactionClock()) return TransactionClock()();
    // A steady clock never runs backwards, so setting the system time can neither cut a lock wait
    // short nor prolong it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- requests ---------------------------------------------------------------

void TMapObjectRequest::SetData(const TShapeList* shapes, const TSemDataChangeRequestList* semChanges,
                                const TStringList* links, uint8_t linksMode, uint8_t flags) {
    // Several calls for one object merge into one request. Null arguments leave their part as it
    // is, new shapes replace the earlier ones, and attribute changes are appended after those
    // already there.
    Flags = flags;
    if (shapes) {
        if (Shapes)
            Shapes->Assign(*shapes);
        else
            Shapes = std::make_unique<TShapeList>(*shapes);
    }
    if (semChanges) {
        if (!SemChanges) SemChanges = std::make_unique<TSemDataChangeRequestList>();
        SemChanges->AddCopies(*semChanges);
    }
    if (!links) return;
    // The mode is taken from the first call that brings links. After that mode 0 replaces the list
    // and resets the mode, while any other mode adds to the list and keeps the mode. UpdateObject
    // with [A] followed by AddObjectLinks with [B] thus gives [A, B] in mode 0, and the commit
    // replaces all stored links with these two.
    if (!Links) {
        Links = std::make_unique<TStringList>();
        LinksMode = linksMode;
    }
    if (linksMode == 0) {
        Links->Clear();
        LinksMode = 0;
    }
    // Links already in the list are skipped, so repeated calls don't store a link twice.
    for (int i = 0; i < links->Count(); ++i)
        if (Links->IndexOf(links->Get(i)) < 0) Links->Add(links->Get(i));
    Links->Sort();
}

// ---- repaint ----------------------------------------------------------------

std::vector<TInvalidateInfo> TInvalidateInfoList::United() const {
    // A short list is returned as recorded, including several rectangles of one layer. Ten entries
    // spread over two layers, by contrast, come back as two rectangles, each covering all that
    // changed in its layer.
    if (items_.size() <= kUniteInvalidateAbove) return items_;
    std::vector<TInvalidateInfo> united;
    for (const TInvalidateInfo& info : items_) {
        const auto same = std::find_if(united.begin(), united.end(),
                                       [&](const TInvalidateInfo& u) { return SameText(u.LayerID, info.LayerID); });
        if (same == united.end())
            united.push_back(info);
        else
            same->Rect = UnionRects(same->Rect, info.Rect);
    }
    return united;
}

void TInvalidateInfoList::Publish(TDbClient& client) const {
    for (const TInvalidateInfo& info : United()) client.PublishMapImageChange(1, info.LayerID, info.Rect);
}

// ---- object information -------------------------------------------------------

void TObjInfoChanges::Set(const std::string& id, uint8_t kind, const std::string& layerID,
                          const std::string& sectorID) {
    // items_ is kept sorted by ID: lower_bound finds either the entry or the place to insert it,
    // and Find depends on that order.
    auto it = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const auto& item, const std::string& key) { return item.first < key; });
    if (it == items_.end() || it->first != id) it = items_.insert(it, {id, TObjInfoChange{kind, {}, {}}});
    // A move doesn't overwrite a kind that is already set. An object created in this commit and
    // then moved by Split keeps kind 1 and takes the new sector; a deleted one stays deleted.
    // Creation and deletion do replace the earlier kind.
    if (kind != 2 || it->second.Kind == 0) it->second.Kind = kind;
    it->second.LayerID = layerID;
    it->second.SectorID = sectorID;
}

void TObjInfoChanges::Created(const std::string& id, const std::string& layerID, const std::string& sectorID) {
    Set(id, 1, layerID, sectorID);
}

void TObjInfoChanges::Moved(const std::string& id, const std::string& layerID, const std::string& sectorID) {
    Set(id, 2, layerID, sectorID);
}

void TObjInfoChanges::Deleted(const std::string& id, const std::string& layerID, const std::string& sectorID) {
    Set(id, 3, layerID, sectorID);
}

const TObjInfoChange* TObjInfoChanges::Find(const std::string& id) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), id,
                                     [](const auto& item, const std::string& key) { return item.first < key; });
    return it != items_.end() && it->first == id ? &it->second : nullptr;
}

// Only kind 3 becomes a deletion. Created and moved objects go out alike, as an object ID with its
// present layer and sector, in ID order.
TObjectInfoUpdates TObjInfoChanges::MakeUpdates() const {
    TObjectInfoUpdates updates;
    for (const auto& [id, change] : items_) {
        if (change.Kind == 3)
            updates.Deletes.push_back(StrToBinId(id));
        else
            updates.Updates.push_back({StrToBinId(id), StrToBinId(change.LayerID), StrToBinId(change.SectorID)});
    }
    return updates;
}

// ---- attribute changes ----------------------------------------------------------

TSemDataChanges::TSemDataChanges() : sender_(NewSemSender()) {}

// Holds one change per object: a second call for the same ID replaces kind, layer and requests
// instead of merging them. The requests are copied, and Requests is never null afterwards, which
// MakeTableChanges needs when it dereferences it.
void TSemDataChanges::Add(const std::string& id, uint8_t kind, const std::string& layerID,
                          const TSemDataChangeRequestList* requests) {
    auto it = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const auto& item, const std::string& key) { return item.first < key; });
    if (it == items_.end() || it->first != id) it = items_.insert(it, {id, TSemDataChange{}});
    TSemDataChange& change = it->second;
    change.Kind = kind;
    change.LayerID = layerID;
    change.Requests = requests ? std::make_unique<TSemDataChangeRequestList>(*requests)
                               : std::make_unique<TSemDataChangeRequestList>();
}

const TSemDataChange* TSemDataChanges::Find(const std::string& id) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), id,
                                     [](const auto& item, const std::string& key) { return item.first < key; });
    return it != items_.end() && it->first == id ? &it->second : nullptr;
}

TDbTableChangeArray TSemDataChanges::MakeTableChanges(const TLayerProvider& layers,
                                                      const TSemRowIDSource& newRowID) const {
    TDbTableChangeArray changes;
    for (const auto& [id, change] : items_) {
        const TLayer* layer = layers.FindLayer(change.LayerID);
        // For a deleted object the stored requests don't matter: a deletion is made for each table
        // of its layer. If the layer isn't found, the list of removals stays empty.
        if (change.Kind == kSemChangeObjectDeleted) {
            TSemDataChangeRequestList removals;
            if (layer)
                for (int i = 0; i < layer->SemTables().Count(); ++i)
                    removals.AddDelete(layer->SemTables().GetItem(i), "");
            AddSemDataTableChanges(changes, id, removals, newRowID);
            continue;
        }
        // Only a created object whose layer is known needs the extra rows below; other changes go
        // out as requested.
        if (change.Kind != kSemChangeObjectCreated || !layer) {
            AddSemDataTableChanges(changes, id, *change.Requests, newRowID);
            continue;
        }
        // Works on a copy, so that the rows added here don't end up in the stored change and a
        // repeated call gives the same result.
        TSemDataChangeRequestList requests(*change.Requests);
        for (int t = 0; t < layer->SemTables().Count(); ++t) {
            TSemTable* table = layer->SemTables().GetItem(t);
            // A new object gets a row in each one-to-one table of its layer even if the caller
            // asked for none. A table for which the requests already hold an insert is passed
            // over, so it doesn't get a second one.
            if (!table->IsOneToOne()) continue;
            bool inserted = false;
            for (int r = 0; r < requests.Count() && !inserted; ++r)
                inserted = requests.GetItem(r)->Kind == SemChangeInsert && requests.GetItem(r)->Table.Get() == table;
            // Put at the front, so that the insert precedes requests that may already change
            // values in the same table.
            if (!inserted) requests.InsertRequest(0, SemChangeInsert, table, "");
        }
        AddSemDataTableChanges(changes, id, requests, newRowID);
    }
    return changes;
}

void TSemDataChanges::Apply(TSemDataClient& client, const TLayerProvider& layers,
                            const TSemRowIDSource& newRowID) const {
    const TDbTableChangeArray changes = MakeTableChanges(layers, newRowID);
    // Nothing is sent when no table changes come out. sender_, set once in the constructor, goes
    // with the rows as the originator of the change.
    if (!changes.empty()) client.ApplyDataChanges(changes, sender_);
}

// ---- links ------------------------------------------------------------------

void TTopoLinkChanges::AddRemovedObject(const std::string& id, bool dropPending) {
    // With dropPending, links collected so far are dropped too if the object is at either end; a
    // deletion needs that. A replacement of links passes false, so that a link which an earlier
    // request made to this object survives.
    if (std::find(removed_.begin(), removed_.end(), id) == removed_.end()) removed_.push_back(id);
    if (dropPending)
        std::erase_if(added_, [&](const auto& link) { return link.first == id || link.second == id; });
}

// A link has no direction here: A to B and B to A are the same, and the second one is ignored. Two
// updated objects that name each other thus give one link.
void TTopoLinkChanges::AddLink(const std::string& id, const std::string& linkedID) {
    const bool known = std::any_of(added_.begin(), added_.end(), [&](const auto& link) {
        return (link.first == id && link.second == linkedID) || (link.first == linkedID && link.second == id);
    });
    if (!known) added_.emplace_back(id, linkedID);
}

// Removals must go first. When the links of A are replaced by one to B, A is in removed_ and (A,
// B) in added_; in the opposite order the new link would be wiped along with the old ones. Each
// added link is sent as one line, "A;B".
void TTopoLinkChanges::Send(TTopoLinks& links) const {
    if (!removed_.empty()) {
        TStringList ids;
        for (const std::string& id : removed_) ids.Add(id);
        links.RemoveLinksFor(ids);
    }
    if (!added_.empty()) {
        TStringList lines;
        for (const auto& [id, linked] : added_) lines.Add(id + ";" + linked);
        links.AddLinks(lines);
    }
}

// ---- sector changes -----------------------------------------------------------

TSectorChange::TSectorChange(std::string id, uint8_t kind, TStoredObjectProvider* styleProvider)
    : ID(std::move(id)), Kind(kind), Objects(new TMapObjectList(styleProvider, nullptr)) {}

// Looks at all four corners of each object's bounds and keeps the one outside that is farthest
// from the centre. If none is outside it returns the centre, which Reshape recognises as a point
// inside. With sector {0, 0, 10, 10} and an object {8, 2, 14, 4}, the corners (14, 2) and (14, 4)
// are outside at about 9.5 and 9.1 from (5, 5), so the result is (14, 2).
Geomet::TDPoint TSectorChange::FarthestOutsideCorner() const {
    const double cx = (Bounds.X1 + Bounds.X2) / 2;
    const double cy = (Bounds.Y1 + Bounds.Y2) / 2;
    Geomet::TDPoint result{cx, cy};
    double farthest = 0;
    for (int32_t i = 0; i < Objects->GetCount(); ++i) {
        const Geomet::TDRect& b = Objects->GetItem(i)->Bounds;
        for (const auto& [x, y] : {std::pair{b.X1, b.Y1}, {b.X1, b.Y2}, {b.X2, b.Y1}, {b.X2, b.Y2}}) {
            if (TransactionPointInside(Bounds, x, y)) continue;
            const double distance = std::hypot(x - cx, y - cy);
            if (distance > farthest) {
                farthest = distance;
                result = {x, y};
            }
        }
    }
    return result;
}

// Carries the working copy over to the provider's sector. It runs inside the database transaction
// of the commit; until then the changes exist only in this object.
void TSectorChange::Apply(TSectorProvider& sectors) {
    ComPtr<TSector> sector;
    if (Kind == kNew) {
        sector = ComPtr<TSector>(new TSector(&sectors, ID));
        sector->LayerID = LayerID;
        sector->ResetObjects();
    } else {
        sector = sectors.AcquireSector(ID);
        if (!sector) return;
    }
    if (Kind == kDeleted) {
        sector->Delete();
        return;
    }
    // Bounds and child IDs are always written together, since growing the root and splitting
    // change the two in step.
    sector->Bounds = Bounds;
    for (size_t i = 0; i < ChildIDs.size(); ++i) sector->SetChildID(i, ChildIDs[i]);
    {
        const ComPtr<TMapObjectList> list = Kind == kNew ? ComPtr<TMapObjectList>(&sector->EnsureObjectList())
                                                         : sector->GetObjects();
        // The list is refilled from the working copy and not merged with it: the copy was loaded
        // in full under the sector's lock, so an object absent from it has left the sector.
        list->Clear();
        for (int32_t i = 0; i < Objects->GetCount(); ++i) list->Add(Objects->GetItem(i));
    }
    if (Kind == kNew) {
        // A new sector is appended; an existing one is saved in two steps, its record and its
        // objects.
        sector->Append();
    } else {
        sector->Save();
        sector->SaveObjects();
    }
}

TSectorChanges::TSectorChanges(TGisDatabase& database)
    : database_(database), sectors_(SectorsOf(database)), storage_(database.DbClient().GetStorageClient(sokSectors)) {}

// Releases the locks of the sectors. BuildAndSend keeps this object until it returns, so the locks
// hold through commit or rollback. Each release is guarded by itself: if one fails, it is logged
// and the rest are still tried.
TSectorChanges::~TSectorChanges() {
    for (const std::string& id : lockedSectors_)
        TransactionLogged("TSectorChanges.Destroy", [&] { storage_.UnLock(id); });
}

TSectorChange* TSectorChanges::Find(const std::string& sectorID) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), sectorID,
                                     [](const auto& item, const std::string& key) { return item->ID < key; });
    return it != items_.end() && (*it)->ID == sectorID ? it->get() : nullptr;
}

// Inserts in ID order, which Find needs. The items are held by pointer, so references to other
// changes stay valid when the vector moves its elements.
TSectorChange& TSectorChanges::Add(std::unique_ptr<TSectorChange> change) {
    const auto it = std::lower_bound(items_.begin(), items_.end(), change->ID,
                                     [](const auto& item, const std::string& key) { return item->ID < key; });
    return **items_.insert(it, std::move(change));
}

// An exception from Lock counts as "not yet" and is tried again until the time is up. The ID is
// recorded only after the lock is granted, so a failed wait leaves nothing to release.
void TSectorChanges::LockSector(const std::string& sectorID) {
    TransactionWaitForLock(database_.DbClient(), "TSectorChanges.GetSectorForUpdate", kSectorLockTimeoutText, [&] {
        try {
            storage_.Lock(sectorID);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    lockedSectors_.push_back(sectorID);
}

TSectorChange& TSectorChanges::GetSectorForUpdate(const std::string& sectorID) {
    // The first call for a sector locks and loads it; later ones return the same copy, so all
    // requests of a commit that touch one sector build on each other's changes.
    if (TSectorChange* found = Find(sectorID)) return *found;
    // Locked before it is read, so the copy can't be out of date by the time it is written back.
    // If reading fails below, the destructor still releases this lock.
    LockSector(sectorID);
    auto change = std::make_unique<TSectorChange>(sectorID, TSectorChange::kExisting, StylesOf(database_));
    {
        std::vector<uint8_t> record = storage_.GetData(sectorID);
        // Also covers an empty answer: a record shorter than SectorRecordSize can't be decoded.
        if (record.size() < SectorRecordSize)
            RaiseInternalErrorFmt("TSectorChanges.GetSectorForUpdate", "Сектор [%s] не найден", {sectorID});
        TStrUnmarshal data(std::move(record), MarshalAnsiStrings);
        // A sector without a provider serves just to decode the record; only its three fields are
        // taken over.
        const ComPtr<TSector> copy(new TSector(nullptr, sectorID));
        copy->ReadData(data);
        change->LayerID = copy->LayerID;
        change->Bounds = copy->Bounds;
        change->ChildIDs = copy->ChildIDs;
    }
    const std::vector<uint8_t> block = database_.DbClient().MapObjects.GetSectorData(sectorID);
    TMemoryStream stream;
    stream.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
    // Writing leaves the position at the end, so it has to go back to the start before loading.
    stream.SetPosition(0);
    // A block that can't be read to the end stops the commit. Going on would later save the
    // partial list over the whole one and lose the objects that were not read.
    if (!change->Objects->LoadFromStream(stream, true))
        RaiseInternalErrorFmt("TSectorChanges.GetSectorForUpdate", "Блок сектора [%s] прочитан не полностью",
                              {sectorID});
    change->Objects->AssignDefaultStyles(change->LayerID);
    return Add(std::move(change));
}

void TSectorChanges::DropUnchanged() {
    // Goes backwards, so erasing an item doesn't shift those still to be visited. The ID is copied
    // first because erasing destroys the change that holds it.
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i]->Changed) continue;
        const std::string id = items_[i]->ID;
        items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
        const auto locked = std::find(lockedSectors_.begin(), lockedSectors_.end(), id);
        if (locked == lockedSectors_.end()) continue;
        // Taken off the list before the release, so the destructor doesn't release the same sector
        // again. Other workstations can then use it while this commit still waits for the spatial
        // lock.
        lockedSectors_.erase(locked);
        TransactionLogged("TSectorChanges.DropUnchanged", [&] { storage_.UnLock(id); });
    }
}

bool TSectorChanges::IsRoot(const TSectorChange& change) const {
    auto& layers = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers));
    const TLayer* layer = layers.FindLayer(change.LayerID);
    return layer && layer->RootSectorID() == change.ID;
}

// Makes four new changes, one for each quarter, and stores their IDs in the parent in quarter
// order. The parent's former child IDs are overwritten: GrowRoot saves them beforehand and gives
// them to the child that takes the old root's place.
void TSectorChanges::CreateChildren(TSectorChange& parent) {
    // Adding reorders the list: keep what is needed of the parent first.
    const Geomet::TDRect bounds = parent.Bounds;
    const std::string layerID = parent.LayerID;
    std::array<std::string, 4> ids;
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = database_.DbClient().GenerateID();
        auto child = std::make_unique<TSectorChange>(ids[i], TSectorChange::kNew, StylesOf(database_));
        child->LayerID = layerID;
        child->Bounds = SectorQuarter(bounds, i);
        child->Changed = true;
        Add(std::move(child));
    }
    parent.ChildIDs = ids;
    parent.Changed = true;
}

void TSectorChanges::GrowRoot(TSectorChange& root) {
    // The farthest corner is mirrored to the upper right of the centre, so one loop of growth
    // toward the maximum suffices and one final step covers the opposite side. With root {0, 0,
    // 10, 10} and a corner at (-25, 5), the point is (35, 5): the root grows to 20 and then to 40,
    // and the last step makes it {-40, -40, 40, 40}.
    const Geomet::TDPoint far = root.FarthestOutsideCorner();
    const double cx = (root.Bounds.X1 + root.Bounds.X2) / 2;
    const double cy = (root.Bounds.Y1 + root.Bounds.Y2) / 2;
    const double px = cx + std::abs(far.X - cx);
    const double py = cy + std::abs(far.Y - cy);
    // The children are added to this list; find the root again by ID after each step.
    const std::string rootID = root.ID;
    // Each step doubles both sides and keeps the root's ID, so the layer needn't point to another
    // sector. The former area becomes one quarter of the new one.
    const auto step = [&](bool towardMax) {
        TSectorChange& r = *Find(rootID);
        const std::array<std::string, 4> kept = r.ChildIDs;
        const double w = r.Bounds.X2 - r.Bounds.X1;
        const double h = r.Bounds.Y2 - r.Bounds.Y1;
        if (towardMax) {
            r.Bounds.X2 += w;
            r.Bounds.Y2 += h;
        } else {
            r.Bounds.X1 -= w;
            r.Bounds.Y1 -= h;
        }
        CreateChildren(r);
        TSectorChange& grown = *Find(rootID);
        // After growth toward the maximum the former area is the lower left quarter, index 2;
        // after growth toward the minimum it is the upper right one, index 1. That child takes
        // over the former children, so the existing tree hangs one level deeper. The root's own
        // objects stay in the root.
        TSectorChange& old = *Find(grown.ChildIDs[towardMax ? 2 : 1]);
        old.ChildIDs = kept;
    };
    while (!TransactionPointInside(Find(rootID)->Bounds, px, py)) step(true);
    step(false);
}

void TSectorChanges::Split(TSectorChange& change, TObjInfoChanges& objInfoChanges) {
    // The ID is kept because each round looks the parent up again after children may have been
    // added.
    const std::string parentID = change.ID;
    {
        const TMapObjectList& objects = *change.Objects;
        if (objects.GetCount() == 0) return;
        // Objects with identical bounds can't be separated: all would go into the same quarter at
        // each level and the recursion would not end. Such a sector stays above the threshold.
        bool allSame = true;
        for (int32_t i = 1; i < objects.GetCount() && allSame; ++i)
            allSame = RectsEqual(objects.GetItem(i)->Bounds, objects.GetItem(0)->Bounds);
        if (allSame) return;
    }
    for (size_t quarter = 0; quarter < 4; ++quarter) {
        TSectorChange* parent = Find(parentID);
        const Geomet::TDRect area = SectorQuarter(parent->Bounds, quarter);
        TSectorChange* child = parent->ChildIDs[quarter].empty() ? nullptr : Find(parent->ChildIDs[quarter]);
        bool received = false;
        // Backwards, because objects are removed from the list on the way.
        for (int32_t i = parent->Objects->GetCount(); i-- > 0;) {
            // The reference keeps the object alive between its removal from the parent's list and
            // its addition to the child's.
            const ComPtr<TMapObject> object(parent->Objects->GetItem(i));
            // Only an object that fits the quarter entirely goes down; one that crosses a centre
            // line stays in the parent. An object that fits two quarters, such as a point on the
            // centre line, goes to the lower index, because it has left the parent before the next
            // quarter is tried.
            if (!TransactionRectContains(area, object->Bounds)) continue;
            // Children are made only when a first object fits, so a sector whose objects all cross
            // the centre lines gets none. All four come into being at once; later quarters find
            // theirs by ID.
            if (!child) {
                CreateChildren(*parent);
                parent = Find(parentID);
                child = Find(parent->ChildIDs[quarter]);
            }
            parent->Objects->Remove(object.Get());
            child->Objects->Add(object.Get());
            parent->Changed = true;
            child->Changed = true;
            received = true;
        }
        if (!received) continue;
        // Reports each object of the child with its new sector. An object created in this commit
        // stays marked as created, since Moved doesn't override that kind.
        for (int32_t i = 0; i < child->Objects->GetCount(); ++i)
            objInfoChanges.Moved(child->Objects->GetItem(i)->ID, parent->LayerID, child->ID);
        // The child is checked against the same threshold and split in turn. Deeper splits report
        // their objects again, and the last sector reported wins.
        if (child->Objects->GetCount() > kSectorSplitThreshold) Split(*child, objInfoChanges);
    }
}

// Growth comes before splitting, so that quarters are cut from the final bounds. Both passes first
// collect IDs, because growing and splitting insert into items_ and would upset a loop over it.
void TSectorChanges::Reshape(TObjInfoChanges& objInfoChanges) {
    std::vector<std::string> roots;
    for (size_t i = items_.size(); i-- > 0;) {
        const TSectorChange& change = *items_[i];
        if (!IsRoot(change)) continue;
        const Geomet::TDPoint far = change.FarthestOutsideCorner();
        if (TransactionPointInside(change.Bounds, far.X, far.Y)) continue;
        roots.push_back(change.ID);
        // A layer is listed once. SendCommit uses this list to announce the layer and its root
        // sector again.
        if (std::find(grownLayers_.begin(), grownLayers_.end(), change.LayerID) == grownLayers_.end())
            grownLayers_.push_back(change.LayerID);
    }
    for (const std::string& id : roots) GrowRoot(*Find(id));

    std::vector<std::string> full;
    // Only a sector without children is split here. One whose first child is known to the
    // provider, or is among these changes, was divided before, and its own objects are those that
    // fit no quarter as a whole.
    for (const auto& change : items_)
        if (change->Objects->GetCount() > kSectorSplitThreshold &&
            (change->ChildIDs[0].empty() || !sectors_.FindObject(change->ChildIDs[0])) &&
            (change->ChildIDs[0].empty() || !Find(change->ChildIDs[0])))
            full.push_back(change->ID);
    for (const std::string& id : full) Split(*Find(id), objInfoChanges);
}

// Sectors are reshaped first, as that adds new ones which must be written too. It also adds moves
// to objInfoChanges, so the caller may build the object updates only after this call.
void TSectorChanges::Apply(TObjInfoChanges& objInfoChanges) {
    Reshape(objInfoChanges);
    for (const auto& change : items_) change->Apply(sectors_);
}

// ---- the transaction ------------------------------------------------------------

TDataTransaction::TDataTransaction(TDataTransaction* parent, bool undoable, std::string caption,
                                   TGisDatabase& database)
    : parent_(parent), undoable_(undoable), caption_(std::move(caption)), database_(database) {
    // The reference keeps the parent alive for as long as the nested transaction exists, because
    // Commit hands the requests over to it.
    if (parent_) parentRef_ = ComPtr<IDataTransaction>(static_cast<IDataTransaction*>(parent_));
    // A nested transaction's requests go out in its parent's commit, under the parent's value.
    uniqueValue_ = parent_ ? parent_->uniqueValue_ : database_.DbClient().GetSessionUniqueValue();
}

TDataTransaction::~TDataTransaction() {
    // Only a transaction that sent its own commit is logged. A nested one never sets committed_,
    // so its work appears under the caption of the outermost transaction.
    if (committed_)
        TransactionLogged("TDataTransaction.Destroy",
                          [&] { WorkLog().WriteFmt("%s\t%s", {database_.LogonName(), caption_}); });
    ClearTransactionItems();
}

bool TDataTransaction::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IDataTransaction>::value) {
        *object = static_cast<IDataTransaction*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// The ID is recorded after the lock has been granted; if locking throws, there is nothing to
// release for it.
void TDataTransaction::LockObjectID(const std::string& id) {
    database_.MapObjects().LockObjectForChange(id, caption_);
    lockedIDs_.push_back(id);
}

TMapObjectRequest& TDataTransaction::GetRequest(TRequestKind kind, const std::string& id, TStoredObject* layer) {
    // Searches from the end, so the newest request for the object is the one extended. Its kind
    // isn't changed: an update of an object created in this same transaction flows into the create
    // request.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if ((*it)->ID == id) return **it;
    if (!layer) layer = database_.GetObjectLayer(id);
    if (!layer) RaiseInternalErrorFmt("TDataTransaction.GetRequest", "Не найден слой объекта [%s]", {id});
    // Locks once, with the first request for the object, and before the request is added: if
    // another user holds the object, the exception leaves the request list unchanged.
    LockObjectID(id);
    requests_.push_back(std::make_unique<TMapObjectRequest>(kind, layer, id));
    return *requests_.back();
}

void TDataTransaction::CreateObject(TStoredObject* layer, const std::string& id, const TShapeList* shapes,
                                    const TSemDataChangeRequestList* semChanges, const TStringList* links,
                                    std::string& newID) {
    if (!shapes || shapes->GetCount() == 0)
        throw EGisDatabase("Ошибка создания объекта: объект не содержит ни одного контура.");
    CheckShapeRights(*shapes, zeaoStyleCreateShape,
                     "Ошибка создания объекта: у Вас нет прав на создание контура с указанным стилем.");
    // A given ID is used as it is, otherwise one is generated; newID returns either. No object
    // lock is taken on this path.
    newID = id.empty() ? database_.DbClient().GenerateID() : id;
    requests_.push_back(std::make_unique<TMapObjectRequest>(TRequestKind::Create, layer, newID));
    requests_.back()->SetData(shapes, semChanges, links, 0, 0);
}

void TDataTransaction::UpdateObject(const std::string& id, const TShapeList* shapes,
                                    const TSemDataChangeRequestList* semChanges, const TStringList* links,
                                    uint8_t flags) {
    GetRequest(TRequestKind::Update, id).SetData(shapes, semChanges, links, 0, flags);
}

void TDataTransaction::UpdateObjectSemData(TStoredObject& layer, const std::string& id,
                                           const TSemDataChangeRequestList& semChanges) {
    // Passing the known layer spares GetRequest the search for it.
    GetRequest(TRequestKind::Update, id, &layer).SetData(nullptr, &semChanges, nullptr, 0, 0);
}

void TDataTransaction::AddObjectLinks(const std::string& id, const TStringList* links) {
    // Mode 1 adds to the links the object has; the mode 0 that UpdateObject passes replaces them.
    GetRequest(TRequestKind::Update, id).SetData(nullptr, nullptr, links, 1, 0);
}

// The list is empty but not null, so an update request comes into being without changing shapes,
// rows or links. The object is locked, and other clients are told of it at commit, though nothing
// is written for it.
void TDataTransaction::TouchObject(const std::string& id) {
    const TStringList none;
    AddObjectLinks(id, &none);
}

void TDataTransaction::DeleteObject(const std::string& id) {
    const ComPtr<TMapObject> object = database_.MapObjects().GetObject(id);
    CheckShapeRights(object->Shapes(), zeaoStyleDeleteShape, "Ошибка удаления объекта: у Вас нет прав на удаление контура.");
    // The kind is set again because GetRequest may return an update made earlier, which has to
    // turn into a deletion.
    GetRequest(TRequestKind::Delete, id).Kind = TRequestKind::Delete;
}

// Must follow the call that made the request; without one it raises an error. The expectation
// isn't tested here but at commit, by CheckExpected, when the object and its sector are locked.
void TDataTransaction::ExpectObject(const std::string& id, const TExpectedObject& expected) {
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if ((*it)->ID == id) {
            (*it)->Expected = expected;
            return;
        }
    RaiseInternalErrorFmt("TDataTransaction.ExpectObject", "Нет изменений объекта [%s]", {id});
}

// Submits an equal copy of the shapes if a style in use draws text, since the extent of a text can
// change while the shapes do not. The commit then measures the bounds anew and stores the object
// only if they differ.
void TDataTransaction::UpdateObjectLabels(const std::string& id) {
    const ComPtr<TMapObject> object = database_.MapObjects().GetObject(id);
    const TShapeList& shapes = object->Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TStyle* style = shapes.GetShape(i)->Style();
        if (!style) continue;
        const TPainterList& painters = style->Painters();
        for (int p = 0; p < painters.Count(); ++p) {
            if (!dynamic_cast<TTextPainter*>(painters.GetPainter(p))) continue;
            const TShapeList copy(shapes);
            UpdateObject(id, &copy, nullptr, nullptr, 0);
            // One request covers the whole object, so the first text painter found is enough.
            return;
        }
    }
}

// The list is cleared even if the release fails, and that failure is logged. A second call
// therefore does nothing, which SendCommit relies on: it calls this directly and again through
// ClearTransactionItems.
void TDataTransaction::UnlockMapObjects() {
    if (lockedIDs_.empty()) return;
    TransactionLogged("TDataTransaction.UnlockMapObjects", [&] {
        TBinIdDynArray ids;
        for (const std::string& id : lockedIDs_) ids.push_back(StrToBinId(id));
        database_.MapObjects().UnlockObjects(ids);
    });
    lockedIDs_.clear();
}

void TDataTransaction::ClearTransactionItems() {
    UnlockMapObjects();
    TransactionLogged("TDataTransaction.ClearTransactionItems", [&] { requests_.clear(); });
}

void TDataTransaction::NotifyLocal(int32_t kind, const std::string& id, uint8_t phase, const std::string& layerID) {
    database_.DbClient().MapObjectsNotifyList.Notify(kind, id, true, phase, uniqueValue_, layerID);
}

// An empty transaction sends nothing and isn't logged. A nested one moves its requests to the end
// of the parent's list, and they reach the server when the outermost transaction commits.
void TDataTransaction::Commit() {
    if (requests_.empty()) return;
    if (parent_) {
        for (auto& request : requests_) parent_->requests_.push_back(std::move(request));
        requests_.clear();
        return;
    }
    {
        const TUIWaitCursor wait;
        SendCommit();
    }
    // Reached only if SendCommit did not throw.
    committed_ = true;
}

// Brackets the commit with a start and an end notice, sent to other clients and to local
// listeners. Within it, listeners hear of each object in phase 1 before anything is stored, and in
// phase 0 once it is stored and unlocked. Requests and locks are dropped at the end on success and
// on failure alike.
void TDataTransaction::SendCommit() {
    TDbClient& client = database_.DbClient();
    TInvalidateInfoList invalidate;
    const auto announce = [&](int32_t kind) {
        client.PublishMapObject(kind, "", uniqueValue_, "");
        NotifyLocal(kind, "", 0, "");
    };
    try {
        announce(kCommitStartKind);
        try {
            for (const auto& request : requests_)
                NotifyLocal(static_cast<int32_t>(request->Kind), request->ID, 1, request->Layer->ID());
            std::vector<std::string> grown;
            try {
                grown = BuildAndSend(invalidate);
                // Server messages are handled while the objects are still locked, before the local
                // listeners are told that the changes are done.
                client.ProcessServerMessages();
            } catch (...) {
                UnlockMapObjects();
                throw;
            }
            // Unlocked before the changes are published, so a client that reacts to the notice at
            // once doesn't run into these locks.
            UnlockMapObjects();
            TMapObjectNotificationDynArray published;
            for (const auto& request : requests_)
                published.push_back({static_cast<uint8_t>(request->Kind), StrToBinId(request->ID),
                                     StrToBinId(request->Layer->ID())});
            client.PublishMapObjects(published, uniqueValue_);
            for (const auto& request : requests_)
                NotifyLocal(static_cast<int32_t>(request->Kind), request->ID, 0, request->Layer->ID());
            auto& layers = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers));
            for (const std::string& layerID : grown) {
                const TLayer* layer = layers.FindLayer(layerID);
                if (!layer) continue;
                // True: announced by this client, which has applied it already;
                // the other workstations' storage clients pass it on.
                const auto publish = [&](int kind, const std::string& id) {
                    const int32_t subject = client.GetStorageClient(kind).GetNotifySubject();
                    // The record is announced as deleted and then as added, in that order. The
                    // root sector goes before its layer.
                    for (const int32_t code : {kStorageDeleted, kStorageAdded})
                        client.Publish(subject, Variant::CreateVariantArray(std::vector<Variant>{
                                                    Variant(code), Variant(id), Variant(true)}));
                };
                publish(sokSectors, layer->RootSectorID());
                publish(sokLayers, layerID);
            }
        } catch (...) {
            // The end notice goes out after a failure as well, or listeners would stay in the
            // state the start notice put them in. An error in sending it is only logged, so the
            // first one reaches the caller.
            TransactionLogged("TDataTransaction.Commit", [&] { announce(kCommitEndKind); });
            throw;
        }
        announce(kCommitEndKind);
        // Repainting is asked for last, when the new data is stored and announced. After an error
        // this line isn't reached.
        invalidate.Publish(client);
    } catch (...) {
        ClearTransactionItems();
        throw;
    }
    ClearTransactionItems();
}

// Two passes collect all changes in memory, on locked copies of the sectors; only then are they
// written in one database transaction. The result lists the layers whose root sector has grown.
std::vector<std::string> TDataTransaction::BuildAndSend(TInvalidateInfoList& invalidate) {
    TDbClient& client = database_.DbClient();
    std::unique_ptr<TUndoMapObjectGroup> undo;
    // Declared before changes, which gets a bare pointer to it.
    if (undoable_) undo = std::make_unique<TUndoMapObjectGroup>(database_.NameSpace());
    TTransactionChanges changes(database_, invalidate, undo.get());
    TSectorChanges& sectors = changes.SectorChanges;
    TObjInfoChanges& objInfo = changes.ObjInfoChanges;
    TTopoLinkChanges& links = changes.TopoLinkChanges;
    TSemDataChanges& semData = changes.SemDataChanges;

    // Returns the working copy and not the provider's object, so changes to it stay within this
    // commit until they are written. An object missing from the sector it is registered in stops
    // the commit.
    const auto findInSector = [&](const TMapObjectRequest& request) -> std::pair<TSectorChange*, ComPtr<TMapObject>> {
        const std::string sectorID = database_.MapObjects().GetObjectSectorID(request.ID);
        TSectorChange& change = sectors.GetSectorForUpdate(sectorID);
        TMapObject* object = change.Objects->FindObject(request.ID);
        if (!object) {
            const TStoredObject& layer = *request.Layer;
            RaiseInternalErrorFmt("TMapObjectRequest.AddChanges.AddUpdation",
                                  "Объект [%s] не содержится в секторе [%s], слой: %s [%s]",
                                  {request.ID, sectorID, layer.GetCaption(), layer.ID()});
        }
        return {&change, ComPtr<TMapObject>(object)};
    };
    const auto currentLinks = [&](const std::string& id) {
        auto list = std::make_unique<TStringList>();
        database_.TopoLinks().GetLinks(id, *list);
        return list;
    };
    // Finds the sector for the new bounds in the layer's tree and takes it for update. That may
    // lock a sector which in the end isn't changed; DropUnchanged releases it.
    const auto place = [&](const TMapObjectRequest& request, const Geomet::TDRect& bounds) -> TSectorChange& {
        TLayer& layer = static_cast<TLayer&>(*request.Layer);
        const ComPtr<TSector> sector = SectorsOf(database_).FindSectorForRect(layer.GetRootSector(), bounds);
        return sectors.GetSectorForUpdate(sector->ID());
    };

    // The objects expected as some step left them: as the server stores them
    // now, read under their locks and their sectors' locks.
    for (const auto& request : requests_)
        if (request->Expected) CheckExpected(*request, sectors);

    // First pass: undo items and attribute changes.
    for (const auto& request : requests_) {
        const std::string& layerID = request->Layer->ID();
        switch (request->Kind) {
        case TRequestKind::Create:
            if (undo)
                undo->Add(std::make_unique<TUndoMapObject>(database_.NameSpace(), 0, layerID, request->ID, nullptr,
                                                           nullptr));
            semData.Add(request->ID, kSemChangeObjectCreated, layerID, request->SemChanges.get());
            break;
        case TRequestKind::Update: {
            if (undo) {
                std::unique_ptr<TShapeList> oldShapes;
                std::unique_ptr<TStringList> oldLinks;
                if (request->Shapes)
                    oldShapes = std::make_unique<TShapeList>(findInSector(*request).second->Shapes());
                if (request->Links) oldLinks = currentLinks(request->ID);
                std::unique_ptr<TMapObjectSemData> oldRows;
                if (request->SemChanges)
                    oldRows = SnapshotObjectSemData(static_cast<TLayer&>(*request->Layer), request->ID);
                undo->Add(std::make_unique<TUndoMapObject>(database_.NameSpace(), 1, layerID, request->ID,
                                                           oldShapes.get(), oldLinks.get(), oldRows.get()));
            }
            if (request->SemChanges) {
                semData.Add(request->ID, kSemChangeRowsChanged, layerID, request->SemChanges.get());
                const ComPtr<TMapObject> object = database_.MapObjects().GetObject(request->ID);
                // An object whose drawing depends on attribute values has to be repainted even if
                // its shapes stay the same.
                if (MapObjectDependsOnSemData(*object)) invalidate.Add(layerID, object->Bounds);
            }
            break;
        }
        case TRequestKind::Delete: {
            if (undo) {
                const ComPtr<TMapObject> object = findInSector(*request).second;
                const auto oldLinks = currentLinks(request->ID);
                const auto oldRows = SnapshotObjectSemData(static_cast<TLayer&>(*request->Layer), request->ID);
                undo->Add(std::make_unique<TUndoMapObject>(database_.NameSpace(), 2, layerID, request->ID,
                                                           &object->Shapes(), oldLinks.get(), oldRows.get()));
            }
            semData.Add(request->ID, kSemChangeObjectDeleted, layerID, nullptr);
            break;
        }
        }
    }

    // Second pass: geometry.
    for (const auto& request : requests_) {
        const std::string& layerID = request->Layer->ID();
        switch (request->Kind) {
        case TRequestKind::Create: {
            Geomet::TDRect bounds;
            // A new object has no stored rows yet, so it is measured with the empty attribute
            // access. Without bounds it is placed by a zero rectangle.
            if (!ShapesHaveBounds(*request->Shapes, EmptySemAccess(), bounds)) bounds = {0, 0, 0, 0};
            TSectorChange& change = place(*request, bounds);
            const ComPtr<TMapObject> object(new TMapObject(StylesOf(database_)));
            object->ID = request->ID;
            object->Bounds = bounds;
            object->Shapes().Assign(*request->Shapes);
            change.Objects->Add(object.Get());
            change.Changed = true;
            objInfo.Created(request->ID, layerID, change.ID);
            if (request->Links)
                for (int i = 0; i < request->Links->Count(); ++i) links.AddLink(request->ID, request->Links->Get(i));
            invalidate.Add(layerID, bounds);
            break;
        }
        case TRequestKind::Update: {
            if (request->Shapes) {
                auto [change, object] = findInSector(*request);
                TSemTableAccess access(static_cast<TLayer&>(*request->Layer).SemTables(), &database_.MapObjects());
                access.SetObjectID(request->ID);
                Geomet::TDRect bounds;
                if (!ShapesHaveBounds(*request->Shapes, access, bounds)) bounds = {0, 0, 0, 0};
                // Changes are held by pointer: adding one moves none.
                TSectorChange& target = place(*request, bounds);
                // Nothing to store if neither the shapes nor the bounds differ. Flags other than 0
                // still ask for a repaint, and the undo item drops its shapes so that undoing
                // doesn't write them back for nothing.
                if (object->Shapes().IsEqual(*request->Shapes) && RectsEqual(object->Bounds, bounds)) {
                    if (request->Flags != 0) invalidate.Add(layerID, object->Bounds);
                    if (undo) undo->CancelShapesUpdate(request->ID);
                } else {
                    // Both the old and the new place are repainted, or the former picture would
                    // remain.
                    invalidate.Add(layerID, object->Bounds);
                    invalidate.Add(layerID, bounds);
                    object->Shapes().Assign(*request->Shapes);
                    object->Bounds = bounds;
                    change->Changed = true;
                    // Object information holds only layer and sector, so it changes just when the
                    // object moves to another sector. The reference held in object keeps it alive
                    // between the two lists.
                    if (&target != change) {
                        change->Objects->Remove(object.Get());
                        target.Objects->Add(object.Get());
                        target.Changed = true;
                        objInfo.Moved(request->ID, layerID, target.ID);
                    }
                }
            }
            if (request->Links) {
                // In mode 0 the stored links go first, then the listed ones are added. Pending
                // links stay: a new object linked to this one earlier in the commit keeps its
                // link.
                if (request->LinksMode == 0) links.AddRemovedObject(request->ID, false);
                for (int i = 0; i < request->Links->Count(); ++i) links.AddLink(request->ID, request->Links->Get(i));
            }
            break;
        }
        case TRequestKind::Delete: {
            auto [change, object] = findInSector(*request);
            invalidate.Add(layerID, object->Bounds);
            change->Objects->Remove(object.Get());
            change->Changed = true;
            objInfo.Deleted(request->ID, layerID, change->ID);
            // Drops the links added for this object so far, or the commit would store links to an
            // object that no longer exists.
            links.AddRemovedObject(request->ID, true);
            break;
        }
        }
    }

    // Sectors that were only read leave the list here; otherwise they would count as geometry
    // below and be written back unchanged.
    sectors.DropUnchanged();
    const bool geometry = !sectors.Empty() || !objInfo.Empty() || !links.Empty();
    // If nothing is left to store, as after TouchObject alone, neither the spatial lock nor a
    // transaction is needed.
    if (geometry || !semData.Empty()) {
        TSemDataClient& rows = database_.SemDataClient();
        TransactionWaitForLock(client, "TDataTransaction.Commit", kSpatialLockTimeoutText, [&] {
            // A server lost in the logging mode answers false without a disconnection: no use waiting.
            bool lost = false;
            const bool granted = client.TryLock(kSpatialTransactionLock, &lost);
            if (lost) RaiseInternalError("TDataTransaction.Commit", kTransactionDisconnectedText);
            return granted;
        });
        try {
            client.BeginTransaction();
            // The attribute rows and the geometry commit together or not at all.
            const bool ownRows = !semData.Empty();
            try {
                if (ownRows) {
                    rows.BeginTransaction();
                    semData.Apply(rows, static_cast<TLayerProvider&>(database_.GetProvider(sokLayers)),
                                  [&client] { return client.GenerateID(); });
                }
                if (geometry) {
                    // Has to come before MakeUpdates: splitting sectors adds moved objects to
                    // objInfo, and updates built earlier would name the wrong sectors.
                    sectors.Apply(objInfo);
                    client.UpdateObjectInfos(objInfo.MakeUpdates());
                    links.Send(database_.TopoLinks());
                }
                client.Commit();
                if (ownRows) rows.Commit();
            } catch (...) {
                // Each cleanup step is guarded by itself, so one that fails doesn't prevent the
                // next, and the caller gets the error that caused the rollback.
                TransactionLogged("TDataTransaction.Commit", [&] { client.Rollback(); });
                if (ownRows) TransactionLogged("TDataTransaction.Commit", [&] { rows.Rollback(); });
                // The sectors may hold what was not stored: read them again when next needed.
                for (const auto& change : sectors.Items())
                    if (auto* sector = static_cast<TSector*>(SectorsOf(database_).FindObject(change->ID)))
                        TransactionLogged("TDataTransaction.Commit", [&] { sector->Unload(); });
                throw;
            }
        } catch (...) {
            // The outer handler also covers a failed BeginTransaction, so the spatial lock is
            // given back on every path out of this block.
            TransactionLogged("TDataTransaction.Commit", [&] { client.Unlock(kSpatialTransactionLock); });
            throw;
        }
        client.Unlock(kSpatialTransactionLock);
    }
    // Read after Apply, which fills the list, and copied because changes ends with this method.
    std::vector<std::string> grown = sectors.GrownLayers();
    // The group can be empty even for an undoable transaction, since CancelShapesUpdate may have
    // emptied it. It is handed over only after the commit, so a failed one leaves no undo step.
    if (undo && !undo->IsEmpty()) {
        undo->Outcome = RecordOutcome();
        database_.UndoManager().AddUndo(caption_, std::move(undo));
    }
    return grown;
}

// Compares the server's state with the one expected, in order: does the object exist, and if so,
// are its shapes the same. An object expected to be absent must not exist. Without an expected
// fingerprint, existence is enough.
void TDataTransaction::CheckExpected(const TMapObjectRequest& request, TSectorChanges& sectors) {
    const TExpectedObject& expected = *request.Expected;
    TDbClient& client = database_.DbClient();
    const bool exists = client.MapObjects.IsObjectInfoExists(request.ID);
    if (!expected.Exists) {
        if (exists) RaiseUndoConflict(database_, TUndoConflict::Recreated, request.ID, request.Layer.Get());
        return;
    }
    if (!exists) RaiseUndoConflict(database_, TUndoConflict::Deleted, request.ID, request.Layer.Get());
    if (!expected.Shapes) return;
    std::string layerID, sectorID;
    client.MapObjects.GetObjectInfo(request.ID, layerID, sectorID);
    // Loads the sector under its lock, and the second pass then works on this same copy, so the
    // shapes can't change between the check and the write.
    const TMapObject* object = sectors.GetSectorForUpdate(CutStoredObjectID(sectorID)).Objects->FindObject(request.ID);
    if (!object || ShapesFingerprint(object->Shapes()) != *expected.Shapes)
        RaiseUndoConflict(database_, TUndoConflict::Changed, request.ID, request.Layer.Get());
}

// Describes how this commit left each object, as fingerprints. It runs after the commit but before
// SendCommit unlocks the objects. Entries are keyed by ID, so several requests for one object fill
// one state.
std::unique_ptr<TUndoOutcome> TDataTransaction::RecordOutcome() {
    auto outcome = std::make_unique<TUndoMapObjectsOutcome>();
    for (const auto& request : requests_) {
        TUndoObjectState& state = outcome->Objects[request->ID];
        if (request->Kind == TRequestKind::Delete) {
            state.Exists = false;
            continue;
        }
        if (request->Shapes) state.Shapes = ShapesFingerprint(*request->Shapes);
        // The rest as the server answers it, the objects still locked; what
        // cannot be read stays unchecked.
        TransactionLogged("TDataTransaction.RecordOutcome", [&] {
            const auto& layer = static_cast<const TLayer&>(*request->Layer);
            // A created object is included even without attribute requests, because its one-to-one
            // tables got rows automatically.
            if ((request->SemChanges || request->Kind == TRequestKind::Create) && layer.SemTables().Count() > 0) {
                TObjectSemData rows;
                database_.SemDataClient().LoadStoredObjectSemData(request->ID, rows);
                state.Rows = RowsFingerprint(rows);
            }
            if (request->Links && request->Kind == TRequestKind::Update) {
                TStringList links;
                database_.TopoLinks().GetLinks(request->ID, links);
                state.Links = LinksFingerprint(links);
            }
        });
    }
    return outcome;
}

} // namespace korvo
