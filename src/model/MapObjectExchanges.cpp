// The exchangers, their exchange and the combination of identifier lists.
#include "model/MapObjectExchanges.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/Objects.h"
#include "platform/UIServices.h"

namespace korvo {

// ---- TMapObjectExchanger

void TMapObjectExchanger::ReleaseLinks() {
    // Leaving the list runs ItemRemoved, which clears exchange_, so the exchange keeps no entry
    // for an exchanger that is being torn down.
    if (exchange_) exchange_->Exchangers().Remove(this);
    TRefObject::ReleaseLinks();
}

std::string TMapObjectExchanger::GetCaption() {
    return "Без имени";
}

void TMapObjectExchanger::GetLayerIDs(TStringList&) {}

void TMapObjectExchanger::GetObjectIDs(const std::string&, TStringList&) {}

bool TMapObjectExchanger::CanAccept(TMapObjectExchanger*) {
    return false;
}

void TMapObjectExchanger::Accept(TMapObjectExchanger*, uint8_t) {}

// ---- TMapObjectExchangerList

TMapObjectExchangerList::~TMapObjectExchangerList() {
    // Clearing here, while the object is still a TMapObjectExchangerList, lets the ItemRemoved
    // override reset each back link; from the base destructor the override would no longer be
    // reached.
    Clear();
}

void TMapObjectExchangerList::ItemAdded(TObject* item) {
    auto* const exchanger = static_cast<TMapObjectExchanger*>(item);
    // The new reference comes first: the old exchange may hold the only one.
    TRefObjectList::ItemAdded(item);
    // An exchanger belongs to one exchange at a time. Removal from the old list sets exchange_ to
    // null, and the next line then points it at the new owner.
    if (TMapObjectExchange* const old = exchanger->exchange_) old->Exchangers().Remove(exchanger);
    exchanger->exchange_ = exchange_;
}

void TMapObjectExchangerList::ItemRemoved(TObject* item) {
    auto* const exchanger = static_cast<TMapObjectExchanger*>(item);
    // The link is cleared only if it still names this list's exchange, so a link already moved
    // elsewhere survives. The base call comes last because it may drop the final reference.
    if (exchanger->exchange_ == exchange_) exchanger->exchange_ = nullptr;
    TRefObjectList::ItemRemoved(item);
}

// ---- TMapObjectExchange

void TMapObjectExchange::AddExchanger(TMapObjectExchanger* exchanger) {
    exchangers_.Add(exchanger);
}

void TMapObjectExchange::ReleaseLinks() {
    exchangers_.Clear();
    TRefObject::ReleaseLinks();
}

// ---- CombineIDLists

namespace {

constexpr std::array<std::string_view, 4> kCombineCaptions{"Копирование списка", "Объеденение", "Пересечение",
                                                           "Вычитание"};
// Items between two reports of the long operation.
constexpr int kReportStep = 500;

// Reports "<caption> <count>" at every kReportStep-th position; false when the user terminated.
bool Report(TUILongOperation& operation, std::string_view caption, int position, int count) {
    // Position 0 also reports, so even a short list checks for termination once. With 1200 items
    // AddMissing reports at 0, 500 and 1000, showing 1200, 700 and 200 left.
    if (position % kReportStep != 0) return true;
    operation.SetText(std::string(caption) + " " + std::to_string(count));
    return !operation.Terminated();
}

bool AddMissing(TStringList& sourceIDs, TStringList& targetIDs, TUILongOperation& operation,
                std::string_view caption) {
    // Find searches by sort order, so the target is sorted first and stays sorted for the caller.
    targetIDs.SetSorted(true);
    // Additions are gathered first and applied after the scan, so termination leaves the target
    // without any new identifiers.
    std::vector<std::string> missing;
    const int count = sourceIDs.Count();
    for (int i = 0; i < count; ++i) {
        if (!Report(operation, caption, i, count - i)) return false;
        int index = 0;
        if (!targetIDs.Find(sourceIDs.Strings(i), index)) missing.push_back(sourceIDs.Strings(i));
    }
    for (const std::string& id : missing)
        targetIDs.Add(id);
    return true;
}

// Deletes, from the last to the first, the target identifiers whose presence
// in sourceIDs equals deleteWhenHeld.
bool DeleteByPresence(TStringList& sourceIDs, TStringList& targetIDs, bool deleteWhenHeld,
                      TUILongOperation& operation, std::string_view caption) {
    // This sorts the caller's source list as a side effect.
    sourceIDs.SetSorted(true);
    // Going backwards keeps the indexes still to be visited valid after a Delete. Deletions made
    // before a termination remain.
    for (int i = targetIDs.Count() - 1; i >= 0; --i) {
        if (!Report(operation, caption, i, i)) return false;
        int index = 0;
        // With source {A, B} and target {B, C}, false deletes C and leaves the intersection {B};
        // true deletes B and leaves {C}.
        if (sourceIDs.Find(targetIDs.Strings(i), index) == deleteWhenHeld) targetIDs.Delete(i);
    }
    return true;
}

} // namespace

std::string CombineModeCaption(uint8_t mode) {
    // The mode is the array index, so the captions must keep the order of the mode values; 4 and
    // above give an empty string.
    return mode < kCombineCaptions.size() ? std::string(kCombineCaptions[mode]) : std::string();
}

bool CombineIDLists(TStringList& sourceIDs, TStringList& targetIDs, uint8_t mode) {
    const std::string caption = CombineModeCaption(mode);
    TUILongOperation operation(true);
    operation.SetText(caption);
    bool done = true;
    WithinUpdate(targetIDs, [&] {
        switch (mode) {
        case kExchangeReplace:
            targetIDs.Assign(sourceIDs);
            break;
        case kExchangeUnion:
            done = AddMissing(sourceIDs, targetIDs, operation, caption);
            break;
        case kExchangeIntersect:
            done = DeleteByPresence(sourceIDs, targetIDs, false, operation, caption);
            break;
        case kExchangeSubtract:
            done = DeleteByPresence(sourceIDs, targetIDs, true, operation, caption);
            break;
        // An unknown mode leaves the target as it is and still returns true; false comes only from
        // a termination.
        default:
            break;
        }
    });
    return done;
}

} // namespace korvo
