// The selection of map objects: the objects selected in the map window, each
// with the index of its selected shape (-1 for the whole object), in the
// order of selection. Every change reaches the subscribers of its notify
// list as item notifications followed, at the end of the outermost update,
// by one code 0. Its exchanger gives the selection to other object lists and
// takes theirs through the map-object exchange.
//
// Codes of the notifications (code, item, source, shape index):
//   0 the selection changed (end of an update)      empty item, -1
//   1 an item was added, or its shape index changed  the new item, new index
//   2 an item was removed, or its old shape index    the old item, old index
//   3 the selection was cleared                      empty item, -1
//   4 an item is about to be added                   the new item, new index
//   5 an item is about to be removed                 the item, its index
// Source names who caused the change (the editor, or 0).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/GisTypes.h"
#include "model/MapObjectExchanges.h"
#include "platform/Components.h"
#include "remote/DbClients.h"

namespace korvo {

class TSelectedObjectList;

// Identifiers in the selection are short strings: longer texts are cut to 12 characters.
constexpr size_t kSelectedObjectIDLength = 12;

struct TSelectedObjectItem {
    TID ObjectID;
    int32_t ShapeIndex = -1;
};

// Code, item, source, shape index.
using TSelectedObjectsNotifyList = TArgsNotifyList<uint8_t, const TSelectedObjectItem&, int32_t, int32_t>;
using TSelectedObjectsNotifyClient = TSelectedObjectsNotifyList::Client;

// The identifier of the layer of a map object.
using TOnGetLayerID = std::function<TID(const TID& objectID)>;

// Gives the selected objects to other lists and takes theirs. Without a list
// (after the list went) it offers and changes nothing.
class TSelectedObjectExchanger : public TMapObjectExchanger {
public:
    explicit TSelectedObjectExchanger(TSelectedObjectList* list) : list_(list) {}

    TSelectedObjectList* List() const noexcept { return list_; }
    void Detach() noexcept { list_ = nullptr; }

    // "Объекты, выделенные на карте".
    std::string GetCaption() override;
    // The layer of the first selected object, when there is one and the
    // list's OnGetLayerID is set.
    void GetLayerIDs(TStringList& strings) override;
    // Every selected identifier in the order of selection, under the same
    // conditions, when the first object's layer is layerID.
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;
    bool CanAccept(TMapObjectExchanger* source) override;
    // Inside one update, with the source's identifiers of the first layer it
    // names (none: nothing changes): 0 Clear then Add each, 1 Add each, 2 keep
    // only the selected ones offered (Clear, then Add them), 3 Remove each.
    // Added objects get shape index -1; the source of every change is 0.
    void Accept(TMapObjectExchanger* source, uint8_t mode) override;

protected:
    ~TSelectedObjectExchanger() override = default;

private:
    TSelectedObjectList* list_;
};

// Invariants: Items owns every record once, in the order of selection;
// SortedIndex refers to the same records ordered by ObjectID (byte order) and
// holds no identifier twice.
class TSelectedObjectList : public TComponent {
public:
    TSelectedObjectList();
    // Detaches and releases the exchanger.
    ~TSelectedObjectList() override;

    int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }
    // A copy of the item at index in the order of selection; a bad index
    // raises the list index error.
    TSelectedObjectItem GetItem(int32_t index) const;
    // Binary search: true with the item's place in the sorted index, else
    // false with the place where it would go.
    bool Find(std::string_view objectID, int32_t& index) const;
    bool IsSelected(std::string_view objectID) const;
    // True with the shape index when selected.
    bool GetShapeIndex(std::string_view objectID, int32_t& shapeIndex) const;

    // Updates nest; the end of the outermost one sends code 0 when anything
    // changed. An EndUpdate without its BeginUpdate fails the assertion.
    void BeginUpdate();
    void EndUpdate();
    int32_t UpdateCount() const noexcept { return updateCount_; }

    // Selected with the same shape index: nothing. With another one: the
    // index changes (codes 2, 1). Else: code 4 (a subscriber raising there
    // stops the addition), the item is added, code 1.
    void Add(std::string_view objectID, int32_t shapeIndex, int32_t source);
    // Nothing when the selection is exactly this object with this shape
    // index; else Clear and Add in one update.
    void SelectOnly(std::string_view objectID, int32_t shapeIndex, int32_t source);
    // When selected: code 5, the item goes, code 2.
    void Remove(std::string_view objectID, int32_t source);
    // When selected: the item goes without an item notification.
    void RemoveQuiet(std::string_view objectID);
    // Nothing when empty; else code 5 for every item in order, the list is
    // emptied, code 2 for every former item in the same order, code 3.
    void Clear(int32_t source);

    TSelectedObjectsNotifyList& NotifyList() noexcept { return notifyList_; }
    TSelectedObjectExchanger* Exchanger() const noexcept { return exchanger_; }
    const TOnGetLayerID& OnGetLayerID() const noexcept { return onGetLayerID_; }
    void SetOnGetLayerID(TOnGetLayerID handler) { onGetLayerID_ = std::move(handler); }

private:
    // Runs change inside an update.
    template <class Change> void Update(Change&& change);
    void Notify(uint8_t code, const TSelectedObjectItem& item, int32_t source, int32_t shapeIndex);
    // Takes the item at sortedIndex out of both lists and hands it over.
    std::unique_ptr<TSelectedObjectItem> TakeOut(int32_t sortedIndex);

    std::vector<std::unique_ptr<TSelectedObjectItem>> items_;
    std::vector<TSelectedObjectItem*> sortedIndex_;
    TSelectedObjectExchanger* exchanger_ = nullptr;
    TSelectedObjectsNotifyList notifyList_;
    int32_t updateCount_ = 0;
    bool changed_ = false;
    TOnGetLayerID onGetLayerID_;
};

} // namespace korvo
