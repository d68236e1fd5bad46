// Value-type containers for working sets (counted arrays of strings, integers,
// doubles and booleans, a bit set, a name=value dictionary), helpers over
// plain dynamic arrays of strings and variants, and an intrusive
// most-recently-used list that caches build on.
//
// Counted arrays keep Items, whose length is the capacity, and Count, the
// items in use (Count <= capacity). Add doubles the capacity when it is full
// (an empty array goes to 2). Unlike the run time's shared dynamic arrays,
// copies of these values are always independent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Objects.h"
#include "platform/RunTimeErrors.h"
#include "platform/Variant.h"

namespace korvo {

class TStringList;

// Stable, as std::stable_sort: up to insertionMax items by insertion, which
// needs no buffer. Where before is no strict weak order on the items (NaN
// keys), strictOrder false keeps std::stable_sort's own order.
template <class T, class Before>
void StableSortSmall(std::vector<T>& items, size_t insertionMax, Before before, bool strictOrder = true) {
    if (!strictOrder || items.size() > insertionMax) {
        std::stable_sort(items.begin(), items.end(), before);
        return;
    }
    for (size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        size_t j = i;
        for (; j > 0 && before(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

using TStringDynArray = std::vector<std::string>;
using TIntegerDynArray = std::vector<int32_t>;
using TVariantDynArray = std::vector<Variant>;
using TVariantTable = std::vector<TVariantDynArray>;

// Shared empty arrays.
const TStringDynArray& EmptyStringArray();
const TVariantDynArray& EmptyVariantArray();

// Index checks: 0 <= index < count, and index < count only. A failure is an
// assertion with the text "Index "<index>" out of bounds [0, <count>)".
void CheckIndexInRange(int32_t index, int32_t count);
void CheckIndexUpperBound(int32_t index, int32_t count);

// The common part of the counted arrays. GetItem checks the upper bound with
// CheckIndexUpperBound; a negative index then raises the range error.
template <class T> class TCountedArray {
public:
    using ConstRef = typename std::vector<T>::const_reference;

    int32_t Add(const T& value) {
        if (count_ == Capacity()) items_.resize(count_ == 0 ? 2 : size_t(CheckedAdd(count_, count_)));
        items_[size_t(count_)] = value;
        return count_++;
    }
    int32_t GetCount() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    ConstRef GetItem(int32_t index) const {
        CheckIndexUpperBound(index, count_);
        CheckRange(index, Capacity());
        return items_[size_t(index)];
    }

protected:
    // Count 0 and a fresh block of capacity items.
    void Reset(int32_t capacity) {
        if (capacity < 0) RaiseRangeError();
        items_.assign(size_t(capacity), T{});
        count_ = 0;
    }

    std::vector<T> items_;
    int32_t count_ = 0;
};

class TStrArray : public TCountedArray<std::string> {
public:
    // A negative capacity raises the range error.
    void Init(int32_t capacity) { Reset(capacity); }
    // No check against Count: a slot below the capacity but past Count reads
    // as ""; an index outside the capacity raises the range error.
    const std::string& GetItem(int32_t index) const;
    // An independent copy whose capacity is the source's count.
    void Assign(const TStrArray& source);
    // Init(0), then the parts of s between occurrences of sep, from the left:
    // "" gives no items, a trailing sep a last empty item, an empty sep s alone.
    void Split(std::string_view s, std::string_view sep);
    std::string Join(std::string_view sep, std::string_view fmt = {}) const;
    // Items index .. index + count - 1 (index below 0 counts as 0, count cut to
    // the items there are) joined with sep, each put through the Format
    // pattern fmt (one %s) when fmt is not empty.
    std::string JoinRange(int32_t index, int32_t count, std::string_view sep,
                          std::string_view fmt = {}) const;
};

// Items "name=value".
class TStrDictionary : public TCountedArray<std::string> {
public:
    // A negative capacity raises the range error.
    void Init(int32_t capacity) { Reset(capacity); }
    void Assign(const TStrDictionary& source);
    // The text before / after the first "="; an item without "=" fails an assertion.
    std::string GetName(int32_t index) const;
    std::string GetValue(int32_t index) const;
    // The first item whose name equals name without regard to letter case, else -1.
    int32_t IndexOfName(std::string_view name) const;
    bool HasName(std::string_view name) const { return IndexOfName(name) >= 0; }
    std::string GetValueByName(std::string_view name, std::string_view defaultValue) const;
    // Replaces the item named name by "name=value", or appends it.
    void SetValue(std::string_view name, std::string_view value);
    // Init(0), then every part between occurrences of sep that is not blank
    // after trimming, appended untrimmed.
    void Split(std::string_view s, std::string_view sep);
};

class TIntArray : public TCountedArray<int32_t> {
public:
    // A negative capacity counts as 0.
    void Init(int32_t capacity) { Reset(capacity < 0 ? 0 : capacity); }
    int32_t IndexOf(int32_t value) const;
    // Capacity and count become n; items past the old count are 0.
    void SetCount(int32_t n);
    void SetItem(int32_t index, int32_t value);
};

class TDoubleArray : public TCountedArray<double> {
public:
    void Init(int32_t capacity) { Reset(capacity < 0 ? 0 : capacity); }
};

class TBooleanArray : public TCountedArray<bool> {
public:
    void Init(int32_t capacity) { Reset(capacity < 0 ? 0 : capacity); }
    // Init with their number, then Add each.
    void Assign(std::initializer_list<bool> values);
};

// Bit I lives in byte I div 8 at bit I mod 8 (bit 0 the least significant).
// Up to eight bytes are kept in the object itself (the bits of the topology
// nets' edges and vertices, made by the thousand, fit there); longer sets
// live on the heap. Invariant: while byteCount_ <= 8 the bytes are small_
// (its unused bits zero); otherwise heap_ owns exactly byteCount_ bytes.
class TBitArray {
public:
    TBitArray() = default;
    TBitArray(const TBitArray& source) { Copy(source); }
    TBitArray& operator=(const TBitArray& source) {
        if (this != &source) Copy(source);
        return *this;
    }
    ~TBitArray() { FreeHeap(); }

    // One zero byte.
    void Clear() {
        FreeHeap();
        small_ = 0;
        byteCount_ = 1;
    }
    // Inline for two small arrays (the net copies its edges' flags by the five).
    void Copy(const TBitArray& source) {
        if (byteCount_ <= kSmallBytes && source.byteCount_ <= kSmallBytes) {
            small_ = source.small_;
            byteCount_ = source.byteCount_;
            return;
        }
        CopySlow(source);
    }
    // 8 times the byte count.
    int32_t Size() const { return byteCount_ * 8; }
    // False for a bit beyond the bytes (and for a negative index).
    bool GetBit(int32_t index) const {
        if (index < 0 || index / 8 >= byteCount_) return false;
        if (byteCount_ <= kSmallBytes) return (small_ >> index & 1) != 0;
        return (heap_[size_t(index / 8)] >> (index % 8) & 1) != 0;
    }
    // Setting a bit beyond the bytes grows them to index div 8 + 1; clearing
    // one does nothing. A negative index fails an assertion.
    void SetBit(int32_t index, bool value) {
        if (index >= 0 && index < 8 * kSmallBytes && byteCount_ <= kSmallBytes) {
            if (index / 8 >= byteCount_) {
                if (!value) return;
                byteCount_ = index / 8 + 1; // the new bytes are zero already
            }
            const uint64_t mask = uint64_t(1) << index;
            small_ = value ? small_ | mask : small_ & ~mask;
            return;
        }
        SetBitSlow(index, value);
    }
    std::vector<uint8_t> Bytes() const;
    // Every bit set here is set in other too (bits beyond other's bytes are clear).
    bool AllSetIn(const TBitArray& other) const {
        if (byteCount_ <= kSmallBytes && other.byteCount_ <= kSmallBytes)
            return (small_ & SmallMask(byteCount_) & ~(other.small_ & SmallMask(other.byteCount_))) == 0;
        for (int32_t i = 0; i < Size(); ++i)
            if (GetBit(i) && !other.GetBit(i)) return false;
        return true;
    }

private:
    static constexpr int32_t kSmallBytes = 8;

    // The bits of the first byteCount bytes of small_.
    static uint64_t SmallMask(int32_t byteCount) {
        return byteCount >= kSmallBytes ? ~uint64_t(0) : (uint64_t(1) << (8 * byteCount)) - 1;
    }

    void CopySlow(const TBitArray& source);
    void SetBitSlow(int32_t index, bool value);
    void FreeHeap() {
        if (byteCount_ > kSmallBytes) delete[] heap_;
    }

    // One word for both forms keeps the net's many arrays small.
    union {
        uint64_t small_ = 0;
        uint8_t* heap_;
    };
    int32_t byteCount_ = 0;
};

// ---- Plain string and variant arrays ----------------------------------------
// Every append grows the array by exactly the items added.

int32_t IndexOfStr(std::string_view s, const TStringDynArray& a);
bool StrInArray(std::string_view s, const TStringDynArray& a);
// Without regard to letter case.
int32_t IndexOfText(std::string_view s, const TStringDynArray& a);
bool TextInArray(std::string_view s, const TStringDynArray& a);
bool SameTextArrays(const TStringDynArray& a, const TStringDynArray& b);
// Items start .. start + count - 1 joined with sep; count below 0 means to the
// end; start at or past the end, or count 0, gives ""; otherwise a range not
// inside a (a negative start included) raises the range error.
std::string JoinStrArray(const TStringDynArray& a, std::string_view sep, int32_t start = 0,
                         int32_t count = -1);
// The rules of TStrArray::Split.
TStringDynArray SplitStr(std::string_view s, std::string_view sep);
// count items from start; the range must exist (else the range error).
TStringDynArray CopyStrArray(const TStringDynArray& a, int32_t start, int32_t count);
TStringDynArray StrArrayOf(std::initializer_list<std::string_view> values);
void StrArrayAppend(TStringDynArray& a, std::string_view s);
void StrArrayAppendArray(TStringDynArray& a, const TStringDynArray& b);
void StrArrayAppendStrings(TStringDynArray& a, const TStringList& lines);
TStringDynArray StringsToStrArray(const TStringList& lines);
// Replaces / extends the lines inside the list's update bracket.
void StrArrayToStrings(const TStringDynArray& a, TStringList& lines);
void AddStrArrayToStrings(const TStringDynArray& a, TStringList& lines);
TVariantDynArray StringsToVariantArray(const TStringList& lines);
void VariantArrayAppend(TVariantDynArray& a, const Variant& v);
void VariantArrayAppendArray(TVariantDynArray& a, const TVariantDynArray& b);
void VariantTableAppendRow(TVariantTable& table, const TVariantDynArray& row);
void IntArrayAppend(TIntegerDynArray& a, int32_t value);

// ---- Most-recently-used list ------------------------------------------------

// The links embedded in every object that can be listed.
struct TLastRecentUsedNode {
    TObject* Obj = nullptr;
    TLastRecentUsedNode* Prev = nullptr; // towards the head
    TLastRecentUsedNode* Next = nullptr; // towards the tail
};

// An intrusive list: the head is the most recently used object, the tail the
// least recently used. It never evicts and never frees: its owners read the
// tail to choose what to drop. Each subclass says where an object's node is.
class TLastRecentUsedList : public TObject {
public:
    TLastRecentUsedList() = default;
    // Clears the links of every node from head to tail.
    ~TLastRecentUsedList() override;
    TLastRecentUsedList(const TLastRecentUsedList&) = delete;
    TLastRecentUsedList& operator=(const TLastRecentUsedList&) = delete;

    virtual TLastRecentUsedNode* GetNode(TObject* obj) = 0;

    // The object's node records obj and moves to the head.
    void Touch(TObject* obj);
    void Remove(TObject* obj) { Unlink(GetNode(obj)); }
    // Takes node out and clears its links; a node that is not listed only
    // has its links cleared.
    void Unlink(TLastRecentUsedNode* node);
    void MoveToHead(TLastRecentUsedNode* node);

    TLastRecentUsedNode* Head() const { return head_; }
    TLastRecentUsedNode* Tail() const { return tail_; }

private:
    TLastRecentUsedNode* head_ = nullptr;
    TLastRecentUsedNode* tail_ = nullptr;
};

} // namespace korvo
