// Named value lists: lookups in the sorted entries and the stream form.
#include "model/KorvoExtValues.h"

#include <algorithm>
#include <utility>

#include "base/ArrayUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// A name of no characters and an empty list (its count and the end code).
constexpr int64_t kExtValuesEntryBytes = 1 + 2;

} // namespace

// The binary search holds only while entries_ is sorted by AnsiCompareText, so a new entry has to
// go in through Put, which inserts at this position.
std::vector<TKorvoExtValues::TEntry>::const_iterator TKorvoExtValues::LowerBound(std::string_view name) const {
    return std::lower_bound(entries_.begin(), entries_.end(), name, [](const TEntry& entry, std::string_view key) {
        return AnsiCompareText(entry.Name, key) < 0;
    });
}

const std::string& TKorvoExtValues::GetName(int index) const {
    CheckIndexInRange(index, GetCount());
    return entries_[size_t(index)].Name;
}

TValueList* TKorvoExtValues::Find(std::string_view name) const {
    const auto it = LowerBound(name);
    // The search returns the insertion point when the name is absent, so the entry found there
    // must still be compared. The pointer carries no reference of its own.
    return it != entries_.end() && AnsiSameText(it->Name, name) ? it->List.Get() : nullptr;
}

void TKorvoExtValues::Put(std::string_view name, TValueList* list) {
    KORVO_ASSERT(list);
    const auto at = entries_.begin() + (LowerBound(name) - entries_.cbegin());
    // A match swaps the list and keeps the name as first spelled: putting "ABC" after "abc" leaves
    // "abc".
    if (at != entries_.end() && AnsiSameText(at->Name, name))
        at->List = ComPtr<TValueList>(list);
    else
        entries_.insert(at, {std::string(name), ComPtr<TValueList>(list)});
}

void TKorvoExtValues::AddCopy(std::string_view name, const TValueList& list) {
    const ComPtr<TValueList> copy(new TValueList);
    copy->Assign(&list);
    copy->Pack();
    // Packing works on the copy, so the caller's list keeps its contents. When nothing is left, an
    // entry already under this name stays as it was.
    if (copy->GetCount() > 0) Put(name, copy.Get());
}

void TKorvoExtValues::SaveToStream(TStream& stream) const {
    StreamWriteLongWord(stream, static_cast<uint32_t>(entries_.size()));
    for (const TEntry& entry : entries_) {
        StreamWriteStr(stream, entry.Name);
        entry.List->SaveToStream(stream);
    }
}

void TKorvoExtValues::LoadFromStream(TStream& stream) {
    const uint32_t count = StreamReadLongWord(stream);
    if (count > KorvoExtValuesMaxEntries)
        throw EReadError("Invalid entry count " + std::to_string(count) + " in stream (at most " +
                         std::to_string(KorvoExtValuesMaxEntries) + ")");
    CheckStreamCount(stream, count, kExtValuesEntryBytes, "entry count");
    TKorvoExtValues loaded;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = StreamReadStr(stream);
        const ComPtr<TValueList> list(new TValueList);
        list->LoadFromStream(stream);
        // Going through Put sorts entries that arrive in another order. Of two names differing in
        // case alone the later list wins, so the result can hold fewer than count entries.
        loaded.Put(name, list.Get());
    }
    // Reached after the last entry was read; an exception before this drops loaded and leaves
    // entries_ untouched.
    entries_ = std::move(loaded.entries_);
}

} // namespace korvo
