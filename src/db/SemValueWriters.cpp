// The last writers of attribute values an attribute-data server saw.
#include "db/SemValueWriters.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/AutoUtils.h"
#include "db/StrMarshals.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Separates the parts of a key; no name or key text of a row holds it.
constexpr char kKeyPart = '\x01';
// What an entry takes beside its texts and value: its list node and index slot.
constexpr size_t kEntryBytes = 128;

// The row's key: the upper-cased table, then each key name and value text,
// the names in sorted order, so that two writers who list the same keys in
// another order meet.
std::string RowKeyText(std::string_view table, const TStringDynArray& keyNames,
                       const TVariantDynArray& keyValues) {
    // For table Doors with key id = 7 the text is DOORS, the separator, then ID=7. A key name
    // without a value gets an empty text. Names are upper-cased before the sort, so their case
    // cannot change the order.
    std::vector<std::pair<std::string, std::string>> keys;
    for (size_t i = 0; i < keyNames.size(); ++i)
        keys.emplace_back(AnsiUpperCase(keyNames[i]),
                          i < keyValues.size() ? VarToStrSafe(keyValues[i]) : std::string());
    std::sort(keys.begin(), keys.end());
    std::string text = AnsiUpperCase(table);
    for (const auto& [name, value] : keys)
        text.append(1, kKeyPart).append(name).append(1, '=').append(value);
    return text;
}

std::string CellKeyText(std::string_view table, const TStringDynArray& keyNames,
                        const TVariantDynArray& keyValues, std::string_view field) {
    // Two separators in a row, which a row key does not contain, mark the field, so a cell and its
    // row cannot share a key.
    return RowKeyText(table, keyNames, keyValues).append(2, kKeyPart).append(AnsiUpperCase(field));
}

} // namespace

// A capacity of 0 becomes 1, since the eviction loop in Remember would otherwise go on erasing
// from an empty list.
TSemValueWriters::TSemValueWriters(size_t capacity, size_t byteCapacity)
    : capacity_(std::max<size_t>(capacity, 1)), byteCapacity_(byteCapacity) {}

// The index goes first: it is searched by entry->Key, which the list erase destroys.
void TSemValueWriters::Erase(std::list<TEntry>::iterator entry) {
    bytes_ -= entry->Bytes;
    index_.erase(entry->Key);
    entries_.erase(entry);
}

void TSemValueWriters::Remember(std::string key, std::string table, TWrite write) {
    // The old entry goes even if the new one proves too large to keep, so an overwritten value
    // does not stay on record. A rewrite also makes the entry the newest.
    if (const auto found = index_.find(key); found != index_.end()) Erase(found->second);
    // The key counts twice because the entry and the index each hold a copy. A 20-byte key, 5-byte
    // table, 4-byte user and an integer value give 128 + 40 + 5 + 4 + 18 = 195.
    const size_t bytes = kEntryBytes + 2 * key.size() + table.size() + write.UserName.size() +
                         MarshalledVariantBound(write.Value);
    if (bytes > byteCapacity_) return;
    // Ends at the latest with an empty list, as the entry alone is known to fit.
    while (index_.size() >= capacity_ || bytes_ + bytes > byteCapacity_)
        Erase(std::prev(entries_.end()));
    entries_.push_front({key, std::move(table), std::move(write), bytes});
    bytes_ += bytes;
    index_.emplace(std::move(key), entries_.begin());
}

// The pointer leads into the list entry and holds until that entry is erased, which a later write
// may do.
const TSemValueWriters::TWrite* TSemValueWriters::Find(const std::string& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->Write;
}

void TSemValueWriters::ValueWritten(std::string_view table, const TStringDynArray& keyNames,
                                    const TVariantDynArray& keyValues, std::string_view field,
                                    const Variant& value, const std::string& user, TDateTime time) {
    Remember(CellKeyText(table, keyNames, keyValues, field), AnsiUpperCase(table), {user, time, value});
}

void TSemValueWriters::RowRemoved(std::string_view table, const TStringDynArray& keyNames,
                                  const TVariantDynArray& keyValues, const std::string& user,
                                  TDateTime time) {
    Remember(RowKeyText(table, keyNames, keyValues), AnsiUpperCase(table), {user, time, Variant::Null()});
}

const TSemValueWriters::TWrite* TSemValueWriters::ValueWriter(std::string_view table,
                                                              const TStringDynArray& keyNames,
                                                              const TVariantDynArray& keyValues,
                                                              std::string_view field,
                                                              const Variant& stored) const {
    // If the user stored 5 and the cell now holds 7, he is not named.
    const TWrite* write = Find(CellKeyText(table, keyNames, keyValues, field));
    return write && VariantsEqual(write->Value, stored) ? write : nullptr;
}

const TSemValueWriters::TWrite* TSemValueWriters::RowRemover(std::string_view table,
                                                             const TStringDynArray& keyNames,
                                                             const TVariantDynArray& keyValues) const {
    return Find(RowKeyText(table, keyNames, keyValues));
}

void TSemValueWriters::TableChanged(std::string_view table) {
    const std::string upper = AnsiUpperCase(table);
    // Row and cell entries both carry the table name. The iterator moves on before Erase destroys
    // its entry.
    for (auto entry = entries_.begin(); entry != entries_.end();)
        if (entry->Table == upper)
            Erase(entry++);
        else
            ++entry;
}

void TSemValueWriters::Adopt(TSemValueWriters&& newer) {
    // Remember puts each entry in front, so going from oldest to newest keeps the order.
    for (auto entry = newer.entries_.rbegin(); entry != newer.entries_.rend(); ++entry)
        Remember(std::move(entry->Key), std::move(entry->Table), std::move(entry->Write));
    newer.Clear();
}

void TSemValueWriters::Clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

} // namespace korvo
