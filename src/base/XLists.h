// Containers of fixed-size records and typed lists for the geometry code:
//   TRecArray    a growable block of records of one size, used by value;
//   TXObjectList a list owning plain objects, with hooks for derived lists;
//   TListBase    change events and update brackets shared by the typed lists;
//   TWordList    unsigned 16-bit values, streamed as a 16-bit count + words;
//   TRecList     records with optional sorting, streamed as a signed 16-bit
//                count + raw records.
// Index errors raise EArray / ERecArray; a failing call leaves the container
// as it was. Streamed counts are checked against the bytes left before
// anything is allocated, and a list too long for its count field refuses to
// be written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Persistent.h"

namespace korvo {

class TStream;

KORVO_DECLARE_EXCEPTION(EArray, Exception);
KORVO_DECLARE_EXCEPTION(ERecArray, Exception);

// Raises EArray "Индекс массива <index> выходит за пределы [0, <count - 1>]"
// unless 0 <= index < count.
void CheckArrayIndex(int32_t index, int32_t count);

// Invariants: 0 <= Count <= Capacity; the block holds Capacity * RecSize
// bytes, zeroed when allocated, and Data() is nil exactly when Capacity is 0.
class TRecArray {
public:
    TRecArray() = default;
    explicit TRecArray(int32_t recSize) { Init(recSize); }

    // No data, capacity and count 0, records of recSize bytes.
    void Init(int32_t recSize);
    void Clear();
    // n is raised to Count; a new zeroed block receives the Count records.
    void SetCapacity(int32_t n);
    // +4 below 9, +16 below 65, else +Capacity div 4.
    void Grow();
    // Opens a gap of n records at index (0 <= index <= Count), growing to
    // exactly Count + n when needed; the gap keeps the bytes it held. Returns
    // the address of record index.
    void* InsertRecs(int32_t index, int32_t n);
    void InsertRecsFrom(int32_t index, const void* src, int32_t n);
    void AddRecs(const void* src, int32_t n) { InsertRecsFrom(count_, src, n); }
    // Grow when full, then append / insert one record.
    void Add(const void* rec);
    void Insert(int32_t index, const void* rec);
    // Removes n records at index (index >= 0, index + n <= Count); the capacity stays.
    void DeleteRecs(int32_t index, int32_t n);
    void Delete(int32_t index) { DeleteRecs(index, 1); }
    // Copies src's records; the record sizes must agree.
    void Assign(const TRecArray& src);
    // The address of record index, 0 <= index < Count.
    void* GetPtr(int32_t index);
    const void* GetPtr(int32_t index) const;
    void GetRec(int32_t index, void* rec) const;

    int32_t RecSize() const { return recSize_; }
    int32_t Capacity() const { return capacity_; }
    int32_t Count() const { return count_; }
    const uint8_t* Data() const { return capacity_ ? data_.data() : nullptr; }

private:
    uint8_t* At(int32_t index) { return data_.data() + size_t(index) * size_t(recSize_); }
    const uint8_t* At(int32_t index) const { return data_.data() + size_t(index) * size_t(recSize_); }

    std::vector<uint8_t> data_;
    int32_t recSize_ = 0;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};

// A list of plain objects it owns. Added and Removed report every non-nil
// item put in or taken out through this class; Clear frees what it takes
// out with FreeItem. As with TList, the destructor does not reach overrides:
// a descendant that overrides Removed or FreeItem calls Clear() in its own
// destructor.
class TXObjectList : public TList {
public:
    ~TXObjectList() override;

    int Add(TObject* item);
    void Insert(int index, TObject* item);
    // Takes the first occurrence out without freeing it; its former index or -1.
    int Remove(TObject* item);
    // Takes the item at index out without freeing it.
    TObject* ExtractAt(int index);
    TObject* Items(int index) const { return static_cast<TObject*>(Get(index)); }
    // From the last item to the first: take it out, then Removed and FreeItem
    // for a non-nil one; finally the capacity is released.
    void Clear() override;

protected:
    virtual void Added(TObject* item);
    virtual void Removed(TObject* item);
    virtual void FreeItem(TObject* item);
};

// Change events with update brackets: OnChanging before and OnChange after a
// change, only outside BeginUpdate / EndUpdate; the outermost pair fires
// them once.
class TListBase : public TPersistent {
public:
    void BeginUpdate();
    void EndUpdate();

    int32_t Count() const { return count_; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted) { sorted_ = sorted; }
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
    const TNotifyEvent& OnChanging() const { return onChanging_; }
    void SetOnChanging(TNotifyEvent handler) { onChanging_ = std::move(handler); }

    // Sorts items l..r (Hoare partition, recursive).
    virtual void QuickSort(int32_t l, int32_t r) = 0;

protected:
    void Changing();
    void Changed();

    int32_t updateCount_ = 0;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    TNotifyEvent onChange_;
    TNotifyEvent onChanging_;
    int32_t count_ = 0;
};

class TWordList : public TListBase {
public:
    static constexpr int32_t kMaxStreamed = 65535;

    // The item block becomes exactly n items when Count is below n.
    void SetCapacity(int32_t n);
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // Appends value (growing by the growth step); returns its index.
    int32_t Add(uint16_t value);
    uint16_t GetItem(int32_t index) const;
    // Count 0; the block is kept.
    void Clear();
    void Exchange(int32_t i, int32_t j);

    // The binary property "Items", stored when Count > 0.
    void DefineProperties(TFiler& filer) override;
    // Count as an unsigned 16-bit little-endian value, then the items. A list
    // of more than 65535 items raises EWriteError and writes nothing.
    void WriteItems(TStream& stream) const;
    void ReadItems(TStream& stream);
    void QuickSort(int32_t l, int32_t r) override;

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    int32_t delta_ = 16;
    std::vector<uint16_t> items_;
};

// Records compare with Compare when it is set, else byte by byte unsigned.
using TRecCompare = int32_t (*)(const void* a, const void* b);

class TRecList : public TListBase {
public:
    static constexpr int32_t kMaxStreamed = 32767;

    explicit TRecList(int32_t recSize);

    int32_t RecSize() const { return recSize_; }
    TRecCompare Compare() const { return compare_; }
    void SetCompare(TRecCompare compare) { compare_ = compare; }
    int32_t Compare(const void* a, const void* b) const;

    // The block becomes exactly n records when Count is below n.
    void SetCapacity(int32_t n);
    int32_t Capacity() const { return capacity_; }
    void* GetPtr(int32_t index);
    const void* GetPtr(int32_t index) const;
    // Binary search of a list sorted by Compare: true when an equal record
    // exists; index is where it was met (with dupAccept: the first of the
    // equal records), or where rec would be inserted.
    bool Find(const void* rec, int32_t& index) const;
    void Insert(int32_t index, const void* rec);
    // Appends, or on a sorted list inserts in order; an equal record is
    // ignored, refused with EArray "Значение уже имеется в списке" or put
    // before its equals, by Duplicates. Returns the index.
    int32_t Add(const void* rec);
    void Delete(int32_t index);
    void Exchange(int32_t i, int32_t j);
    void Clear();

    void DefineProperties(TFiler& filer) override;
    // Count as a signed 16-bit little-endian value, then Count * RecSize raw
    // bytes. A list of more than 32767 records raises EWriteError and writes
    // nothing.
    void WriteItems(TStream& stream) const;
    void ReadItems(TStream& stream);
    void QuickSort(int32_t l, int32_t r) override;

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    uint8_t* At(int32_t index) { return items_.data() + size_t(index) * size_t(recSize_); }
    const uint8_t* At(int32_t index) const { return items_.data() + size_t(index) * size_t(recSize_); }

    int32_t delta_ = 16;
    int32_t capacity_ = 0;
    int32_t recSize_;
    std::vector<uint8_t> items_;
    TRecCompare compare_ = nullptr;
};

} // namespace korvo
