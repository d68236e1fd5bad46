// Binary identifiers: text conversions, ordering and the two containers.
#include "base/BinIds.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kIdTextLength = 12;

[[noreturn]] void IdIndexOutOfBounds(int32_t index, int32_t count) {
    throw Exception(Format("Index out of bounds %d (%d)", {index, count}));
}

void CheckIndex(int32_t index, int32_t count) {
    if (index >= count) IdIndexOutOfBounds(index, count);
    if (index < 0) RaiseRangeError();
}

// The capacity rule shared by both containers: at least n, and at least twice the old.
template <class T> void GrowTo(std::vector<T>& items, int32_t n) {
    const auto capacity = static_cast<int32_t>(items.size());
    if (capacity >= n) return;
    const int32_t doubled = CheckedAdd(capacity, capacity);
    items.resize(size_t(doubled >= n ? doubled : n));
}

} // namespace

bool TryHexDigitValue(char ch, uint8_t& value) {
    const int digit = HexCharValue(ch);
    if (digit < 0) return false;
    value = uint8_t(digit);
    return true;
}

bool HexPairToByte(char high, char low, uint8_t& b) {
    uint8_t h = 0, l = 0;
    if (!TryHexDigitValue(high, h) || !TryHexDigitValue(low, l)) return false;
    b = uint8_t(h * 16 + l);
    return true;
}

bool TryStrToBinId(std::string_view text, TBinId& id) {
    id = TBinId{};
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return true;
    if (trimmed.size() != kIdTextLength) return false;
    uint8_t bytes[kIdTextLength / 2];
    for (size_t i = 0; i < kIdTextLength / 2; ++i)
        if (!HexPairToByte(trimmed[2 * i], trimmed[2 * i + 1], bytes[i])) return false;
    id.Space = uint16_t(bytes[0] << 8 | bytes[1]);
    id.Number = uint32_t(bytes[2]) << 24 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 8 | bytes[5];
    return true;
}

TBinId StrToBinId(std::string_view text) {
    TBinId id;
    if (!TryStrToBinId(text, id)) throw EConvertError("Invalid identifier: [" + std::string(text) + "]");
    return id;
}

std::string BinIdToStr(const TBinId& id) {
    const uint64_t value = uint64_t(id.Space) << 32 | id.Number;
    std::string text(kIdTextLength, '0');
    for (size_t i = 0; i < kIdTextLength; ++i)
        text[kIdTextLength - 1 - i] = kHexDigits[(value >> (4 * i)) & 0xF];
    return text;
}

bool BinIdsEqual(const TBinId& a, const TBinId& b) {
    return a.Space == b.Space && a.Number == b.Number;
}

int CompareBinIds(const TBinId& a, const TBinId& b) {
    if (a.Number != b.Number) return a.Number < b.Number ? -1 : 1;
    if (a.Space != b.Space) return a.Space < b.Space ? -1 : 1;
    return 0;
}

void StringsToBinIds(const TStringList& list, TBinIdDynArray& ids) {
    TBinIdDynArray result;
    result.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        result.push_back(StrToBinId(list.Get(i)));
    ids = std::move(result);
}

// ---- TBinIdArray

void TBinIdArray::Init(int32_t capacity) {
    if (capacity < 0) RaiseRangeError();
    Items.assign(size_t(capacity), TBinId{});
    Count = 0;
    Sorted = false;
}

void TBinIdArray::Grow(int32_t n) {
    GrowTo(Items, n);
}

int32_t TBinIdArray::Add(const TBinId& id) {
    Grow(CheckedAdd(Count, 1));
    Items[size_t(Count)] = id;
    Sorted = false;
    return Count++;
}

TBinId TBinIdArray::Get(int32_t index) const {
    CheckIndex(index, Count);
    return Items[size_t(index)];
}

int32_t TBinIdArray::IndexOf(const TBinId& id) const {
    const auto first = Items.begin(), last = Items.begin() + Count;
    if (Sorted) {
        const auto found = std::lower_bound(
            first, last, id, [](const TBinId& a, const TBinId& b) { return CompareBinIds(a, b) < 0; });
        return (found != last && CompareBinIds(*found, id) == 0) ? int32_t(found - first) : -1;
    }
    const auto found = std::find_if(first, last, [&](const TBinId& a) { return CompareBinIds(a, id) == 0; });
    return found != last ? int32_t(found - first) : -1;
}

void TBinIdArray::Sort() {
    std::sort(Items.begin(), Items.begin() + Count,
              [](const TBinId& a, const TBinId& b) { return CompareBinIds(a, b) < 0; });
    Sorted = true;
}

// ---- TBinIdPairList

void TBinIdPairList::Clear() {
    Items.clear();
    Count = 0;
}

void TBinIdPairList::Grow(int32_t n) {
    GrowTo(Items, n);
}

void TBinIdPairList::Add(const TBinId& a, const TBinId& b) {
    Grow(CheckedAdd(Count, 1));
    Items[size_t(Count)] = TBinIdPair{a, b};
    ++Count;
}

void TBinIdPairList::Delete(int32_t index) {
    if (index < 0 || index >= Count) IdIndexOutOfBounds(index, Count);
    --Count;
    Items[size_t(index)] = Items[size_t(Count)];
}

int32_t TBinIdPairList::IndexOf(const TBinId& a, const TBinId& b) const {
    for (int32_t i = 0; i < Count; ++i) {
        const TBinIdPair& pair = Items[size_t(i)];
        if ((BinIdsEqual(pair.A, a) && BinIdsEqual(pair.B, b)) ||
            (BinIdsEqual(pair.A, b) && BinIdsEqual(pair.B, a)))
            return i;
    }
    return -1;
}

TBinIdPair TBinIdPairList::Get(int32_t index) const {
    CheckIndex(index, Count);
    return Items[size_t(index)];
}

bool BinIdPairContains(const TBinIdPair& pair, const TBinId& id) {
    return BinIdsEqual(pair.A, id) || BinIdsEqual(pair.B, id);
}

} // namespace korvo
