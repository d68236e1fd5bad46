// Where map objects live, from the server's object information.
#include "model/MapObjectsClients.h"

#include <cmath>

#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/OtherSessions.h"
#include "model/Painters.h"
#include "model/Sectors.h"
#include "model/SemAccess.h"
#include "model/StoredObjects.h"
#include "model/Themes.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

// Finds map objects by identifier and reads, locks, re-sends or walks them. Lookups try the sector
// provider's cache first and turn to the server client when the object is not loaded; asking for
// the object itself then loads its sector. The lock calls share one key format, so taking,
// querying and releasing meet on the same name. The enumerators buffer one sector at a time and
// keep a stack of parent positions, so a walk can be paused between calls to Next and continued
// later. The message helpers supply the wording for a refused change.
std::string MapObjectTitle(std::string_view id, std::string_view layerName) {
    return Format("%s слоя «%s»", {id, layerName});
}

std::string OtherUserPhrase(const std::string& user) {
    return user.empty() ? std::string("другой пользователь") : Format("пользователь «%s»", {user});
}

std::string ByOtherUserPhrase(const std::string& user) {
    return user.empty() ? std::string("другим пользователем") : Format("пользователем «%s»", {user});
}

// Gives null both without a provider and for a provider of another kind, so callers test this
// result rather than sectorProvider_.
TSectorProvider* TMapObjects::Sectors() const {
    return dynamic_cast<TSectorProvider*>(sectorProvider_);
}

TMapObject* TMapObjects::FindLoaded(std::string_view id) const {
    TSectorProvider* sectors = Sectors();
    return sectors ? sectors->Cache().Find(id) : nullptr;
}

// The server call fills both identifiers at once and the other one is dropped here, so asking for
// layer and sector of an unloaded object costs two requests.
std::string TMapObjects::GetObjectLayerID(std::string_view id) {
    if (const TMapObject* loaded = FindLoaded(id)) return loaded->LayerID();
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(layerID);
}

std::string TMapObjects::GetObjectSectorID(std::string_view id) {
    if (const TMapObject* loaded = FindLoaded(id)) return loaded->SectorID();
    std::string layerID, sectorID;
    client_.MapObjects.GetObjectInfo(id, layerID, sectorID);
    return CutStoredObjectID(sectorID);
}

// Without a sector provider the search is skipped and the same EMapObjects is raised as for a
// sector that lacks the object.
ComPtr<TMapObject> TMapObjects::GetObject(std::string_view id) {
    if (TMapObject* loaded = FindLoaded(id)) return ComPtr<TMapObject>(loaded);
    const std::string sectorID = GetObjectSectorID(id);
    if (TSectorProvider* sectors = Sectors()) {
        const ComPtr<TSector> sector = sectors->AcquireSector(sectorID);
        const ComPtr<TMapObjectList> objects = sector->GetObjects();
        // The returned pointer takes its own reference before the local sector and list release
        // theirs.
        if (TMapObject* object = objects->FindObject(id)) return ComPtr<TMapObject>(object);
    }
    throw EMapObjects(Format("Ошибка получения объекта: в секторе \"%s\" не найден объект с "
                             "идентификатором \"%s\" (TMapObjects.GetObject)",
                             {sectorID, id}));
}

void TMapObjects::DropCache() {
    TSectorProvider* sectors = Sectors();
    if (!sectors) return;
    for (int i = 0; i < sectors->GetCount(); ++i) {
        const ComPtr<TSector> sector(static_cast<TSector*>(sectors->Item(i)));
        sector->Unload();
    }
}

bool TMapObjects::ObjectExists(std::string_view id) {
    return FindLoaded(id) || client_.MapObjects.IsObjectInfoExists(id);
}

namespace {

std::string MapObjectLockName(std::string_view id) {
    return "MapObjects\\" + std::string(id);
}

} // namespace

// GetObject comes first and may load the sector or raise; an object whose painters draw no
// attribute text then leaves without opening a transaction.
void TMapObjects::UpdateObjectBounds(std::string_view id) {
    const ComPtr<TMapObject> object = GetObject(id);
    if (!MapObjectDependsOnSemData(*object)) return;
    TGisDatabase* database = sectorProvider_ ? TGisDatabase::FromNameSpace(*sectorProvider_->GetNameSpace()) : nullptr;
    if (!database) return;
    const ComPtr<IDataTransaction> transaction = database->StartTransaction(
        nullptr, "Обновление границ объекта после изменения семантических данных", false);
    const TShapeList shapes(object->Shapes());
    transaction->UpdateObject(std::string(id), &shapes, nullptr, nullptr, 1);
    // An exception from UpdateObject leaves before this line, so the transaction is then released
    // uncommitted.
    transaction->Commit();
}

void TMapObjects::LockObject(std::string_view id) {
    client_.Lock(MapObjectLockName(id));
}

// Tries the lock first and asks about its state after a refusal, so a successful lock costs no
// extra query.
void TMapObjects::LockObjectForChange(std::string_view id, const std::string& caption) {
    try {
        LockObject(id);
        return;
    } catch (const std::exception&) {
        // Stays false when the state query itself fails, which sends the caller the original
        // refusal instead of the query's error.
        bool heldElsewhere = false;
        try {
            heldElsewhere = GetObjectLockInfo(id) == StoredObjectLockedByOther;
        } catch (const std::exception&) {
            // The refusal as it came.
        }
        // The inner handler has ended by now, so this rethrows the exception from LockObject.
        if (!heldElsewhere) throw;
        // The holder is asked for separately, because GetObjectLockInfo drops the name it
        // receives. An empty name still gives a usable phrase through OtherUserPhrase.
        const std::string holder = OtherHolderOf(client_, MapObjectLockName(id));
        throw EMapObjectBusy(Format(kMapObjectBusyText, {ObjectTitle(id), OtherUserPhrase(holder), caption}));
    }
}

std::string TMapObjects::ObjectTitle(std::string_view id) {
    std::string layerName;
    // LockObjectForChange builds its message with this title, and an error escaping from here
    // would replace the busy message. A failed lookup therefore leaves layerName empty.
    try {
        const std::string layerID = GetObjectLayerID(id);
        TStoredObjectProvider* layers =
            sectorProvider_ ? FindStoredObjectProvider(sectorProvider_->ProviderList(), sokLayers) : nullptr;
        if (const TStoredObject* layer = layers ? layers->FindObject(layerID) : nullptr) layerName = layer->GetCaption();
    } catch (const std::exception&) {
        // Named by its identifier alone.
    }
    return MapObjectTitle(id, layerName);
}

void TMapObjects::UnlockObject(std::string_view id) {
    client_.Unlock(MapObjectLockName(id));
}

void TMapObjects::UnlockObjects(const TBinIdDynArray& ids) {
    client_.UnlockMapObjects(ids);
}

int32_t TMapObjects::GetObjectLockInfo(std::string_view id) {
    int32_t state = 0, number = 0;
    std::string holderName;
    client_.GetLockInfo(MapObjectLockName(id), state, holderName, number);
    return state;
}

bool TMapObjects::ForEachObjectOfLayer(std::string_view layerID, const TObjectCallback& callback) {
    TSectorProvider* sectors = Sectors();
    if (!sectors) return true;
    // The lambda returns true to go on, so sectors of other layers are passed over without being
    // loaded.
    return sectors->ForEachWhile([&](TStoredObject* stored) {
        const ComPtr<TSector> sector(static_cast<TSector*>(stored));
        if (sector->LayerID != layerID) return true;
        // Must be read before GetObjects, which loads the sector and would hide whether this walk
        // was the one that loaded it.
        const bool wasLoaded = sector->IsLoaded();
        bool stop = false;
        // The list and object references live inside this block, so they are gone before Unload
        // runs, on the normal path and after an exception alike.
        try {
            const ComPtr<TMapObjectList> objects = sector->GetObjects();
            for (int32_t i = 0; i < objects->GetCount() && !stop; ++i) {
                const ComPtr<TMapObject> object(objects->GetItem(i));
                callback(*object, stop);
            }
        } catch (...) {
            if (!wasLoaded) sector->Unload();
            throw;
        }
        if (!wasLoaded) sector->Unload();
        return !stop;
    });
}

// ---- TMapObjectEnum

TMapObjectEnum::TMapObjectEnum(TMapObjects& mapObjects, TTheme* theme, size_t extraSize)
    : mapObjects_(mapObjects), theme_(theme), extraSize_(extraSize) {}

TMapObjectEnum::~TMapObjectEnum() = default;

bool TMapObjectEnum::AcceptSector(TSector&) {
    return true;
}

bool TMapObjectEnum::FilterAccepts(const TMapObject& object) const {
    return !layerFilter_ || layerFilter_->Filter().Accepts(object.ID);
}

// LoadBuffer tests the theme filter before this call, so an override that leaves out the base
// version still honours the theme.
bool TMapObjectEnum::AcceptObject(TMapObject& object, uint8_t*) {
    return FilterAccepts(object);
}

void TMapObjectEnum::Start(TSector* root) {
    // The filter and root_ must be set before Enter: LoadBuffer applies the filter, and Enter
    // compares with root_ to exempt the root from AcceptSector.
    layerFilter_ = ComPtr<TLayerTheme>(theme_ && root ? theme_->FindLayerTheme(root->LayerID) : nullptr);
    root_ = ComPtr<TSector>(root);
    stack_.clear();
    Enter(root);
    Next();
}

void TMapObjectEnum::Enter(TSector* sector) {
    if (!sector) return;
    const ComPtr<TSector> pinned(sector);
    // A null or refused sector returns with frame_ and stack_ untouched, so MoveToNextSector
    // simply tries the next child.
    if (sector != root_.Get() && !AcceptSector(*sector)) return;
    LoadBuffer(*sector);
    // For the root this pushes a placeholder frame. It keeps stack_ non-empty during the walk, and
    // popping it marks the end.
    stack_.push_back(frame_);
    for (size_t i = 0; i < frame_.Children.size(); ++i)
        frame_.Children[i] = sector->GetChild(i);
    // MoveToNextSector increments before use, so -1 makes child 0 the next one.
    frame_.ChildIndex = -1;
}

void TMapObjectEnum::LoadBuffer(TSector& sector) {
    const ComPtr<TMapObjectList> objects = sector.GetObjects();
    ReleaseBuffer();
    const auto count = static_cast<size_t>(objects->GetCount());
    buffer_.reserve(count + 1);
    extras_.assign((count + 1) * extraSize_, 0);
    for (size_t i = 0; i < count; ++i) {
        TMapObject* object = objects->GetItem(int32_t(i));
        // The slot follows the count of accepted objects, not i. With 4 extra bytes and object 1
        // of 0-2 rejected, object 2 gets bytes 4-7, where Next looks for position 1. An override
        // should write after deciding to accept, since a rejected object's slot is reused without
        // being cleared.
        uint8_t* extra = extras_.data() + buffer_.size() * extraSize_;
        if (FilterAccepts(*object) && AcceptObject(*object, extra)) buffer_.emplace_back(object);
    }
    readPos_ = 0;
    endPos_ = buffer_.size();
}

void TMapObjectEnum::ReleaseBuffer() {
    // Drops the references to the sector's objects, so a caller that needs one beyond Next must
    // hold it itself.
    buffer_.clear();
    readPos_ = endPos_ = 0;
}

// Needs a non-empty stack_, which Next checks. The loop passes sectors that yield no accepted
// objects: after child 3 the index becomes 4 and the parent's frame returns with its old index, so
// the parent goes on with its following child.
void TMapObjectEnum::MoveToNextSector() {
    ReleaseBuffer();
    do {
        if (++frame_.ChildIndex >= int(frame_.Children.size())) {
            frame_ = stack_.back();
            stack_.pop_back();
        } else {
            // A frame restored from the stack moves on to index 1 or more, so each sector's
            // children are considered for joint fetching once.
            if (frame_.ChildIndex == 0 && fetchChildrenTogether_) PrefetchChildren();
            Enter(frame_.Children[size_t(frame_.ChildIndex)]);
        }
    } while (readPos_ == endPos_ && !stack_.empty());
}

void TMapObjectEnum::PrefetchChildren() {
    std::vector<ComPtr<TSector>> due;
    // AcceptSector is asked here and again in Enter, so overrides should answer the same both
    // times and have no side effects.
    for (TSector* child : frame_.Children)
        if (child && !child->IsLoaded() && AcceptSector(*child)) due.emplace_back(child);
    // A single sector gains nothing from a joint request; Enter loads it through GetObjects.
    if (due.size() < 2) return;
    if (auto* provider = dynamic_cast<TSectorProvider*>(due.front()->Provider())) provider->PrefetchSectors(due);
}

void TMapObjectEnum::Next() {
    if (readPos_ == endPos_) {
        if (stack_.empty()) return;
        MoveToNextSector();
        if (stack_.empty()) {
            current_ = nullptr;
            currentExtra_ = nullptr;
            return;
        }
    }
    current_ = buffer_[readPos_].Get();
    currentExtra_ = extraSize_ ? extras_.data() + readPos_ * extraSize_ : nullptr;
    // readPos_ stands one past Current, so equality with endPos_ means that the buffer's last
    // object has already been handed out.
    ++readPos_;
}

// ---- TIntersectedObjectEnum

void TIntersectedObjectEnum::StartInRect(TSector* root, const Geomet::TDRect& rect, double minSize) {
    rect_ = rect;
    rect_.Normalize();
    minSize_ = minSize;
    // Start already loads the root and tests its objects, so the rectangle and minimum size must
    // be in place before it.
    Start(root);
}

bool TIntersectedObjectEnum::AcceptSector(TSector& sector) {
    return sector.Bounds.Intersects(rect_);
}

bool TIntersectedObjectEnum::AcceptObject(TMapObject& object, uint8_t* extra) {
    return TMapObjectEnum::AcceptObject(object, extra) &&
           (object.Bounds.Width() >= minSize_ || object.Bounds.Height() >= minSize_) &&
           object.Bounds.Intersects(rect_);
}

namespace {

// The sum over the geometry shapes, from the last to the first.
template <class Measure> double SumMapObjectGeometry(const TMapObject& object, Measure&& measure) {
    double sum = 0;
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = shapes.GetCount() - 1; i >= 0; --i) {
        const TShape& shape = *shapes.GetShape(i);
        // The absolute value is taken per shape, so opposite signs do not cancel: -6 and 4 add up
        // to 10, not -2.
        if (shape.DefinesGeometry()) sum += std::abs(measure(shape.Contour()));
    }
    return sum;
}

} // namespace

double MapObjectArea(const TMapObject& object) {
    return SumMapObjectGeometry(object, [](const ContoursAndComplex::TContour& c) { return c.GetArea(); });
}

double MapObjectPerimeter(const TMapObject& object) {
    return SumMapObjectGeometry(object, [](const ContoursAndComplex::TContour& c) { return c.GetLength(); });
}

} // namespace korvo

namespace korvo {

bool MapObjectDependsOnSemData(const TMapObject& object) {
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TStyle* style = shapes.GetShape(i)->Style();
        if (!style) continue;
        const TPainterList& painters = style->Painters();
        for (int p = 0; p < painters.Count(); ++p) {
            // A new finder for each painter keeps state from one painter out of the next test.
            TSemDataDependensyFinder finder;
            if (painters.GetPainter(p)->AcceptTextVisitor(finder)) return true;
        }
    }
    return false;
}

} // namespace korvo
