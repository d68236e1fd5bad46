// Named value lists: a small collection of value lists (ValueLists.h) under
// names compared without regard to case, used by the exchange-file writer and
// reader for additional named values.
//
// Stream form (little-endian): UInt32 N, then N entries in the order of their
// names (case-insensitive), each the name as a stream string and the list in
// its own stream form. The count is checked against the bytes left and
// KorvoExtValuesMaxEntries before anything is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ValueLists.h"

namespace korvo {

class TStream;

constexpr uint32_t KorvoExtValuesMaxEntries = 65536;

class TKorvoExtValues {
public:
    int GetCount() const noexcept { return static_cast<int>(entries_.size()); }
    // In the order of the names.
    const std::string& GetName(int index) const;
    // The list of that name (any case); nil when none.
    TValueList* Find(std::string_view name) const;
    void Clear() { entries_.clear(); }
    // Keeps a reference to list under name, in place of the list a present
    // name had. A nil list raises.
    void Put(std::string_view name, TValueList* list);
    // Puts a packed copy of list when the copy still holds a value.
    void AddCopy(std::string_view name, const TValueList& list);

    void SaveToStream(TStream& stream) const;
    // Replaces the entries by the stream's; a failed read leaves them as they were.
    void LoadFromStream(TStream& stream);

private:
    struct TEntry {
        std::string Name;
        ComPtr<TValueList> List;
    };
    // The first entry whose name is not below name (case-insensitive order).
    std::vector<TEntry>::const_iterator LowerBound(std::string_view name) const;

    std::vector<TEntry> entries_; // sorted by name without regard to case
};

} // namespace korvo
