// The selection of map objects and its exchanger.
#include "model/SelectedObjects.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

namespace {

// Lookups and additions go through this cut, so a 15-character text finds the item stored under
// its first 12 characters. The result is a view into the caller's text, not a copy.
std::string_view ShortID(std::string_view objectID) {
    return objectID.substr(0, std::min(objectID.size(), kSelectedObjectIDLength));
}

// Stands in for the item in codes 0 and 3, which concern no single object; its shape index is the
// default -1.
const TSelectedObjectItem& EmptyItem() {
    static const TSelectedObjectItem empty;
    return empty;
}

} // namespace

// ---- TSelectedObjectList

TSelectedObjectList::TSelectedObjectList() {
    TakeRef(exchanger_, new TSelectedObjectExchanger(this));
}

TSelectedObjectList::~TSelectedObjectList() {
    // The exchanger is reference counted and may outlive the list, so its back pointer is cleared
    // before the list's own reference goes.
    exchanger_->Detach();
    ReleaseRef(exchanger_);
}

TSelectedObjectItem TSelectedObjectList::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
    return *items_[static_cast<size_t>(index)];
}

bool TSelectedObjectList::Find(std::string_view objectID, int32_t& index) const {
    const std::string_view id = ShortID(objectID);
    // With "A" and "C" selected, "B" gives false and index 1, while "D" gives false and index 2,
    // one past the end. Callers may therefore read sortedIndex_ at the index only after true; Add
    // uses the false case as its insertion place.
    const auto place = std::lower_bound(sortedIndex_.begin(), sortedIndex_.end(), id,
                                        [](const TSelectedObjectItem* item, std::string_view key) {
                                            return std::string_view(item->ObjectID) < key;
                                        });
    index = static_cast<int32_t>(place - sortedIndex_.begin());
    return place != sortedIndex_.end() && (*place)->ObjectID == id;
}

bool TSelectedObjectList::IsSelected(std::string_view objectID) const {
    int32_t index = 0;
    return Find(objectID, index);
}

// When the object is not selected, shapeIndex keeps the caller's value.
bool TSelectedObjectList::GetShapeIndex(std::string_view objectID, int32_t& shapeIndex) const {
    int32_t index = 0;
    if (!Find(objectID, index)) return false;
    shapeIndex = sortedIndex_[static_cast<size_t>(index)]->ShapeIndex;
    return true;
}

void TSelectedObjectList::BeginUpdate() {
    // Cleared only by the outermost update: a nested one would otherwise wipe out a change already
    // made and suppress the closing code 0.
    if (updateCount_ == 0) changed_ = false;
    ++updateCount_;
}

void TSelectedObjectList::EndUpdate() {
    KORVO_ASSERT(updateCount_ > 0);
    --updateCount_;
    // The count is already 0 here, so a subscriber that changes the selection on code 0 opens an
    // outermost update of its own and causes another code 0.
    if (updateCount_ == 0 && changed_) Notify(0, EmptyItem(), 0, -1);
}

template <class Change> void TSelectedObjectList::Update(Change&& change) {
    WithinUpdate(*this, std::forward<Change>(change));
}

void TSelectedObjectList::Notify(uint8_t code, const TSelectedObjectItem& item, int32_t source,
                                 int32_t shapeIndex) {
    notifyList_.Notify(code, item, source, shapeIndex);
}

// The index must come from a successful Find. The record is searched by address in items_, because
// that list is in order of selection and its positions differ. No item code is sent here; changed_
// makes the outermost EndUpdate report the removal.
std::unique_ptr<TSelectedObjectItem> TSelectedObjectList::TakeOut(int32_t sortedIndex) {
    TSelectedObjectItem* const item = sortedIndex_[static_cast<size_t>(sortedIndex)];
    sortedIndex_.erase(sortedIndex_.begin() + sortedIndex);
    const auto owner =
        std::find_if(items_.begin(), items_.end(), [item](const auto& held) { return held.get() == item; });
    // Ownership moves out before the erase, so the record stays alive for the caller's
    // notification.
    std::unique_ptr<TSelectedObjectItem> taken = std::move(*owner);
    items_.erase(owner);
    changed_ = true;
    return taken;
}

void TSelectedObjectList::Add(std::string_view objectID, int32_t shapeIndex, int32_t source) {
    Update([&] {
        int32_t index = 0;
        if (Find(objectID, index)) {
            TSelectedObjectItem& item = *sortedIndex_[static_cast<size_t>(index)];
            // The return leaves only the lambda, not the update around it; with changed_
            // untouched, this path adds no code 0.
            if (item.ShapeIndex == shapeIndex) return;
            // Code 2 must carry the old shape index after the record has the new one. The copy
            // also stays valid if a subscriber removes the item during the call.
            const TSelectedObjectItem old = item;
            item.ShapeIndex = shapeIndex;
            changed_ = true;
            Notify(2, old, source, old.ShapeIndex);
            Notify(1, TSelectedObjectItem{old.ObjectID, shapeIndex}, source, shapeIndex);
            return;
        }
        auto item =
            std::make_unique<TSelectedObjectItem>(TSelectedObjectItem{TID(ShortID(objectID)), shapeIndex});
        // Ownership passes to items_ before code 1 goes out, and a subscriber may remove the
        // record at any notification, so subscribers are given a copy. The Find after code 4 also
        // renews index, since their changes can shift the insertion place.
        const TSelectedObjectItem added = *item;
        Notify(4, added, source, shapeIndex);
        // A subscriber may have selected it meanwhile.
        if (Find(objectID, index)) return;
        // Room first, so that both lists take the item or neither does.
        items_.reserve(items_.size() + 1);
        // With both capacities reserved, inserting the pointers cannot throw. The raw pointer goes
        // into sortedIndex_ first because the move on the next line empties item.
        sortedIndex_.reserve(sortedIndex_.size() + 1);
        sortedIndex_.insert(sortedIndex_.begin() + index, item.get());
        items_.push_back(std::move(item));
        changed_ = true;
        Notify(1, added, source, shapeIndex);
    });
}

void TSelectedObjectList::SelectOnly(std::string_view objectID, int32_t shapeIndex, int32_t source) {
    if (items_.size() == 1 && items_[0]->ObjectID == ShortID(objectID) && items_[0]->ShapeIndex == shapeIndex)
        return;
    // The enclosing update merges both steps into one code 0. With A selected at shape 0, asking
    // for A at shape 2 sends 5, 2, 3, 4, 1 and then 0.
    Update([&] {
        Clear(source);
        Add(objectID, shapeIndex, source);
    });
}

void TSelectedObjectList::Remove(std::string_view objectID, int32_t source) {
    Update([&] {
        int32_t index = 0;
        if (!Find(objectID, index)) return;
        // Copied because a subscriber told of code 5 may itself remove the record.
        const TSelectedObjectItem item = *sortedIndex_[static_cast<size_t>(index)];
        Notify(5, item, source, item.ShapeIndex);
        // A subscriber may have changed the selection meanwhile.
        if (!Find(objectID, index)) return;
        // Code 2 goes out once the item has left both lists, so subscribers already see the
        // selection without it; taken keeps the record alive until they have been told.
        const std::unique_ptr<TSelectedObjectItem> taken = TakeOut(index);
        Notify(2, *taken, source, taken->ShapeIndex);
    });
}

// Silent only for item codes: the outermost update still ends with code 0 when something was
// removed.
void TSelectedObjectList::RemoveQuiet(std::string_view objectID) {
    Update([&] {
        int32_t index = 0;
        if (Find(objectID, index)) TakeOut(index);
    });
}

void TSelectedObjectList::Clear(int32_t source) {
    if (items_.empty()) return;
    Update([&] {
        // Subscribers may change the selection while told: walk over copies.
        std::vector<TSelectedObjectItem> told;
        told.reserve(items_.size());
        for (const auto& item : items_)
            told.push_back(*item);
        for (const TSelectedObjectItem& item : told)
            Notify(5, item, source, item.ShapeIndex);
        // Both lists are emptied before code 2, so subscribers see an empty selection and whatever
        // they add then is kept. Items they added during code 5 are in former too and get their
        // code 2.
        const std::vector<std::unique_ptr<TSelectedObjectItem>> former = std::exchange(items_, {});
        sortedIndex_.clear();
        changed_ = true;
        for (const auto& item : former)
            Notify(2, *item, source, item->ShapeIndex);
        Notify(3, EmptyItem(), source, -1);
    });
}

// ---- TSelectedObjectExchanger

std::string TSelectedObjectExchanger::GetCaption() {
    return "Объекты, выделенные на карте";
}

void TSelectedObjectExchanger::GetLayerIDs(TStringList& strings) {
    if (!list_ || list_->GetCount() == 0 || !list_->OnGetLayerID()) return;
    strings.Add(list_->OnGetLayerID()(list_->GetItem(0).ObjectID));
}

void TSelectedObjectExchanger::GetObjectIDs(const std::string& layerID, TStringList& strings) {
    if (!list_ || list_->GetCount() == 0 || !list_->OnGetLayerID()) return;
    if (list_->OnGetLayerID()(list_->GetItem(0).ObjectID) != layerID) return;
    for (int32_t i = 0; i < list_->GetCount(); ++i)
        strings.Add(list_->GetItem(i).ObjectID);
}

bool TSelectedObjectExchanger::CanAccept(TMapObjectExchanger*) {
    return true;
}

void TSelectedObjectExchanger::Accept(TMapObjectExchanger* source, uint8_t mode) {
    if (!list_ || !source) return;
    TStringList layers;
    source->GetLayerIDs(layers);
    if (layers.Count() == 0) return;
    TStringList offered;
    // The identifiers are copied out before the selection changes, so clearing the list cannot cut
    // the offer short even when the source is this exchanger.
    source->GetObjectIDs(layers.Strings(0), offered);
    TSelectedObjectList& list = *list_;
    WithinUpdate(list, [&] {
        switch (mode) {
        case kExchangeReplace:
            list.Clear(0);
            for (int i = 0; i < offered.Count(); ++i)
                list.Add(offered.Strings(i), -1, 0);
            break;
        case kExchangeUnion:
            // An object already selected with shape index 3 goes to -1 here, through codes 2 and
            // 1.
            for (int i = 0; i < offered.Count(); ++i)
                list.Add(offered.Strings(i), -1, 0);
            break;
        case kExchangeIntersect: {
            // Collected before Clear, after which IsSelected would find nothing. With A, B, C
            // selected and C, D, A offered, C and A remain, in the order of the offer.
            std::vector<std::string> kept;
            for (int i = 0; i < offered.Count(); ++i)
                if (list.IsSelected(offered.Strings(i))) kept.push_back(offered.Strings(i));
            list.Clear(0);
            for (const std::string& id : kept)
                list.Add(id, -1, 0);
            break;
        }
        case kExchangeSubtract:
            for (int i = 0; i < offered.Count(); ++i)
                list.Remove(offered.Strings(i), 0);
            break;
        // An unknown mode leaves the selection as it is.
        default:
            break;
        }
    });
}

} // namespace korvo
