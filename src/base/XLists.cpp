// Record arrays, the owning object list and the typed lists with their
// streamed forms.
#include "base/XLists.h"

#include <cstring>
#include <utility>

#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/RunTimeErrors.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Keeps fixed-size records and 16-bit words in vectors, and objects in a list that frees them.
// Records are handled as raw bytes, so they must be trivially copyable and own nothing. The count
// is separate from the block size: an insertion makes room first, then shifts the tail, then
// raises the count. The typed lists announce changes through Changing and Changed, which stay
// silent inside an update bracket, and their stream readers take in all the data before they touch
// the list.
constexpr const char* kInsertRecsError = "Индекс массива выходит за пределы (TRecArray.InsertRecs)";
constexpr const char* kDeleteRecsError = "Индекс массива выходит за пределы (TRecArray.DeleteRecs)";
constexpr const char* kTooManyToStream = "Слишком много элементов для записи: %d (не более %d)";

// Bytes from src, copied so that they survive a reallocation of the block
// they may point into.
std::vector<uint8_t> CopyBytes(const void* src, size_t size) {
    const auto* p = static_cast<const uint8_t*>(src);
    return std::vector<uint8_t>(p, p + size);
}

void MoveBytes(void* dest, const void* src, size_t size) {
    // An empty vector may return a null pointer, which memmove must not get even for zero bytes.
    // memmove rather than memcpy, because shifting records within one block overlaps.
    if (size) std::memmove(dest, src, size);
}

} // namespace

void CheckArrayIndex(int32_t index, int32_t count) {
    // With count 0 no index passes, and the message shows the range [0, -1].
    if (index < 0 || index >= count)
        throw EArray(Format("Индекс массива %d выходит за пределы [0, %d]", {index, count - 1}));
}

// ---- TRecArray --------------------------------------------------------------

void TRecArray::Init(int32_t recSize) {
    KORVO_ASSERT(recSize > 0);
    recSize_ = recSize;
    Clear();
}

// Swapping with an empty temporary gives the memory back, which vector::clear would not do.
void TRecArray::Clear() {
    // The block goes; an array that holds none has nothing to free.
    if (data_.capacity() != 0) std::vector<uint8_t>().swap(data_);
    capacity_ = 0;
    count_ = 0;
}

void TRecArray::SetCapacity(int32_t n) {
    if (n < count_) n = count_;
    if (n == capacity_) return;
    // The new block is filled before it replaces the old one, so a failed allocation leaves the
    // records as they were.
    std::vector<uint8_t> block(size_t(n) * size_t(recSize_));
    MoveBytes(block.data(), data_.data(), size_t(count_) * size_t(recSize_));
    data_ = std::move(block);
    capacity_ = n;
}

void TRecArray::Grow() {
    // Repeated growth from 0 gives 4, 8, 12, 28, 44, 60, 76 and then 95, since 76 / 4 is 19.
    const int32_t delta = capacity_ < 9 ? 4 : capacity_ < 65 ? 16 : capacity_ / 4;
    SetCapacity(CheckedAdd(capacity_, delta));
}

void* TRecArray::InsertRecs(int32_t index, int32_t n) {
    if (index < 0 || index > count_ || n < 0) throw ERecArray(kInsertRecsError);
    const int32_t newCount = CheckedAdd(count_, n);
    if (capacity_ < newCount) SetCapacity(newCount);
    // The addresses are taken after SetCapacity, which may have replaced the block. With Count 5,
    // index 2 and n 3, records 2 to 4 move to 5 to 7 and leave the gap at 2 to 4.
    MoveBytes(At(index + n), At(index), size_t(count_ - index) * size_t(recSize_));
    count_ = newCount;
    return At(index);
}

void TRecArray::InsertRecsFrom(int32_t index, const void* src, int32_t n) {
    // Checked here as well as in InsertRecs, because a negative n would become a huge size in the
    // copy below.
    if (index < 0 || index > count_ || n < 0) throw ERecArray(kInsertRecsError);
    const std::vector<uint8_t> records = CopyBytes(src, size_t(n) * size_t(recSize_));
    MoveBytes(InsertRecs(index, n), records.data(), records.size());
}

void TRecArray::Add(const void* rec) {
    Insert(count_, rec);
}

void TRecArray::Insert(int32_t index, const void* rec) {
    if (index < 0 || index > count_) throw ERecArray(kInsertRecsError);
    const std::vector<uint8_t> record = CopyBytes(rec, size_t(recSize_));
    // Growing by a step here means InsertRecs finds room and does not fall back on its exact
    // growth, which would reallocate for each single insertion. The record was copied first
    // because rec may point into the block that Grow replaces.
    if (count_ == capacity_) Grow();
    InsertRecsFrom(index, record.data(), 1);
}

void TRecArray::DeleteRecs(int32_t index, int32_t n) {
    // The 64-bit sum cannot wrap, so a large index and n together still fail the test.
    if (index < 0 || n < 0 || int64_t(index) + n > count_) throw ERecArray(kDeleteRecsError);
    MoveBytes(At(index), At(index + n), size_t(count_ - index - n) * size_t(recSize_));
    count_ -= n;
}

void TRecArray::Assign(const TRecArray& src) {
    if (src.recSize_ != recSize_) throw ERecArray("Не совпадает размер элемента (TRecArray.Assign)");
    if (&src == this) return;
    if (capacity_ < src.count_) SetCapacity(src.count_);
    MoveBytes(data_.data(), src.data_.data(), size_t(src.count_) * size_t(recSize_));
    count_ = src.count_;
}

void* TRecArray::GetPtr(int32_t index) {
    // Going through the const overload keeps the range check in one place; the cast is legitimate
    // because this object is not const here.
    return const_cast<void*>(std::as_const(*this).GetPtr(index));
}

const void* TRecArray::GetPtr(int32_t index) const {
    if (index < 0 || index >= count_)
        throw ERecArray(
            Format("Индекс массива %d выходит за пределы [0, %d] (TRecArray.GetPtr)", {index, count_ - 1}));
    return At(index);
}

void TRecArray::GetRec(int32_t index, void* rec) const {
    std::memcpy(rec, GetPtr(index), size_t(recSize_));
}

// ---- TXObjectList -----------------------------------------------------------

TXObjectList::~TXObjectList() {
    Clear();
}

int TXObjectList::Add(TObject* item) {
    const int index = TList::Add(item);
    if (item) Added(item);
    return index;
}

void TXObjectList::Insert(int index, TObject* item) {
    TList::Insert(index, item);
    if (item) Added(item);
}

int TXObjectList::Remove(TObject* item) {
    const int index = IndexOf(item);
    if (index >= 0) {
        TList::Delete(index);
        // The hook runs once the item has left the list. The caller now has to free the item; a
        // nil entry is dropped without a report.
        if (item) Removed(item);
    }
    return index;
}

TObject* TXObjectList::ExtractAt(int index) {
    TObject* item = Items(index);
    TList::Delete(index);
    if (item) Removed(item);
    return item;
}

void TXObjectList::Clear() {
    while (Count() > 0) {
        // Count is read again on each pass, so a hook may itself change the list. The item leaves
        // the list before it is freed, so a hook that walks the list does not meet a deleted
        // object.
        const int last = Count() - 1;
        TObject* item = Items(last);
        TList::Delete(last);
        if (item) {
            Removed(item);
            FreeItem(item);
        }
    }
    TList::Clear();
    SetCapacity(0);
}

void TXObjectList::Added(TObject*) {}

void TXObjectList::Removed(TObject*) {}

void TXObjectList::FreeItem(TObject* item) {
    delete item;
}

// ---- TListBase --------------------------------------------------------------

void TListBase::Changing() {
    if (updateCount_ == 0 && onChanging_) onChanging_(this);
}

void TListBase::Changed() {
    if (updateCount_ == 0 && onChange_) onChange_(this);
}

void TListBase::BeginUpdate() {
    // Must come before the counter rises, since Changing is silent once it is above zero.
    if (updateCount_ == 0) Changing();
    ++updateCount_;
}

void TListBase::EndUpdate() {
    // An unmatched call is ignored, which keeps the counter from going negative and muting later
    // events.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) Changed();
}

// ---- TWordList --------------------------------------------------------------

void TWordList::SetCapacity(int32_t n) {
    // A block can also shrink here: with Count 3 and Capacity 20, n = 5 leaves room for 5. An n
    // not above Count is ignored, so no item is lost.
    if (count_ < n) items_.resize(size_t(n));
}

int32_t TWordList::Add(uint16_t value) {
    Changing();
    if (count_ >= Capacity()) SetCapacity(CheckedAdd(count_, delta_));
    items_[size_t(count_)] = value;
    const int32_t index = count_++;
    Changed();
    return index;
}

uint16_t TWordList::GetItem(int32_t index) const {
    CheckArrayIndex(index, count_);
    return items_[size_t(index)];
}

void TWordList::Clear() {
    Changing();
    count_ = 0;
    Changed();
}

void TWordList::Exchange(int32_t i, int32_t j) {
    // Both indexes are checked before Changing, so a bad one fires no event.
    CheckArrayIndex(i, count_);
    CheckArrayIndex(j, count_);
    Changing();
    std::swap(items_[size_t(i)], items_[size_t(j)]);
    Changed();
}

void TWordList::AssignTo(TPersistent& dest) const {
    auto* target = dynamic_cast<TWordList*>(&dest);
    if (!target) return TListBase::AssignTo(dest);
    if (target == this) return;
    WithinUpdate(*target, [&] {
        // With Count at 0, SetCapacity resizes the block to exactly the source's count, unless the
        // source is empty. Only the items are copied; sorting, duplicates and handlers of the
        // target stay.
        target->Clear();
        target->SetCapacity(count_);
        std::copy_n(items_.begin(), count_, target->items_.begin());
        target->count_ = count_;
    });
}

void TWordList::DefineProperties(TFiler& filer) {
    filer.DefineBinaryProperty(
        "Items", [this](TStream& stream) { ReadItems(stream); },
        [this](TStream& stream) { WriteItems(stream); }, count_ > 0);
}

void TWordList::WriteItems(TStream& stream) const {
    if (count_ > kMaxStreamed) throw EWriteError(Format(kTooManyToStream, {count_, kMaxStreamed}));
    std::vector<uint8_t> bytes;
    bytes.reserve(2 + size_t(count_) * 2);
    // The low byte goes first whatever the machine's byte order: a count of 300 (0x012C) is
    // written as 2C 01.
    bytes.push_back(uint8_t(count_));
    bytes.push_back(uint8_t(count_ >> 8));
    for (int32_t i = 0; i < count_; ++i) {
        bytes.push_back(uint8_t(items_[size_t(i)]));
        bytes.push_back(uint8_t(items_[size_t(i)] >> 8));
    }
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TWordList::ReadItems(TStream& stream) {
    uint8_t head[2];
    stream.ReadBuffer(head, 2);
    const int32_t count = head[0] | head[1] << 8;
    if (StreamBytesLeft(stream) < int64_t(count) * 2) throw EReadError("Stream read error");
    std::vector<uint8_t> bytes(size_t(count) * 2);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    WithinUpdate(*this, [&] {
        // Does nothing when Count already reaches count, but then the block has room anyway, as
        // Capacity is at least Count.
        SetCapacity(count);
        for (int32_t i = 0; i < count; ++i)
            items_[size_t(i)] = static_cast<uint16_t>(bytes[size_t(i) * 2] | bytes[size_t(i) * 2 + 1] << 8);
        count_ = count;
    });
}

void TWordList::QuickSort(int32_t l, int32_t r) {
    if (l >= r) return;
    CheckArrayIndex(l, count_);
    CheckArrayIndex(r, count_);
    int32_t i = l;
    int32_t j = r;
    // The pivot is a copy, since swaps may move the item it came from. For 3, 1, 2 the pivot is 1:
    // the first pass swaps 3 and 1, leaving 1, 3, 2, and the right part 3, 2 is sorted by
    // recursion.
    const uint16_t pivot = items_[size_t(l + (r - l) / 2)];
    do {
        while (items_[size_t(i)] < pivot)
            ++i;
        while (items_[size_t(j)] > pivot)
            --j;
        if (i <= j) {
            // Each swap fires its own events, even when i equals j; a caller that wants a single
            // pair puts the sort in an update bracket.
            Exchange(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    // Here j < i, and an item left between them equals the pivot, so it is already in place.
    if (l < j) QuickSort(l, j);
    if (i < r) QuickSort(i, r);
}

// ---- TRecList ---------------------------------------------------------------

TRecList::TRecList(int32_t recSize) : recSize_(recSize) {
    KORVO_ASSERT(recSize > 0);
}

int32_t TRecList::Compare(const void* a, const void* b) const {
    // Byte order is not numeric order for little-endian integers: 256 (00 01) comes before 1 (01
    // 00). Such records need a compare function.
    return compare_ ? compare_(a, b) : CompareBytes(a, b, size_t(recSize_));
}

void TRecList::SetCapacity(int32_t n) {
    if (count_ >= n) return;
    items_.resize(size_t(n) * size_t(recSize_));
    capacity_ = n;
}

void* TRecList::GetPtr(int32_t index) {
    CheckArrayIndex(index, count_);
    return At(index);
}

const void* TRecList::GetPtr(int32_t index) const {
    CheckArrayIndex(index, count_);
    return At(index);
}

bool TRecList::Find(const void* rec, int32_t& index) const {
    bool found = false;
    int32_t lo = 0;
    int32_t hi = count_ - 1;
    // On a match, dupAccept goes on searching to the left, while the other modes set lo to mid and
    // so end the loop. For 7, 7, 7 the result is index 0 with dupAccept and 1 otherwise. Without a
    // match lo ends at the first greater record, or at Count.
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t c = Compare(At(mid), rec);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TRecList::Insert(int32_t index, const void* rec) {
    // The limit of count_ + 1 admits index == Count, an append. The order is not checked, so on a
    // sorted list the caller must pick a place that Find can still rely on.
    CheckArrayIndex(index, count_ + 1);
    const std::vector<uint8_t> record = CopyBytes(rec, size_t(recSize_));
    Changing();
    if (count_ >= capacity_) SetCapacity(CheckedAdd(count_, delta_));
    MoveBytes(At(index + 1), At(index), size_t(count_ - index) * size_t(recSize_));
    std::memcpy(At(index), record.data(), record.size());
    ++count_;
    Changed();
}

int32_t TRecList::Add(const void* rec) {
    int32_t index = count_;
    // An unsorted list skips Find and keeps index at count_, an append. Find sets index even when
    // it returns false, which gives the place for a new record. Both exits below come before
    // Changing, so they fire no event.
    if (sorted_ && Find(rec, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return index;
        if (duplicates_ == TDuplicates::dupError) throw EArray("Значение уже имеется в списке");
    }
    Changing();
    Insert(index, rec);
    Changed();
    return index;
}

void TRecList::Delete(int32_t index) {
    CheckArrayIndex(index, count_);
    Changing();
    // With Count 5 and index 1, records 2 to 4 move to 1 to 3; for the last record nothing moves.
    MoveBytes(At(index), At(index + 1), size_t(count_ - index - 1) * size_t(recSize_));
    --count_;
    Changed();
}

void TRecList::Exchange(int32_t i, int32_t j) {
    CheckArrayIndex(i, count_);
    CheckArrayIndex(j, count_);
    Changing();
    SwapBytes(At(i), At(j), size_t(recSize_));
    Changed();
}

void TRecList::Clear() {
    Changing();
    count_ = 0;
    Changed();
}

void TRecList::AssignTo(TPersistent& dest) const {
    auto* target = dynamic_cast<TRecList*>(&dest);
    // Records of another size cannot be copied over.
    if (!target || target->recSize_ != recSize_) return TListBase::AssignTo(dest);
    if (target == this) return;
    WithinUpdate(*target, [&] {
        target->Clear();
        target->SetCapacity(count_);
        MoveBytes(target->items_.data(), items_.data(), size_t(count_) * size_t(recSize_));
        target->count_ = count_;
    });
}

void TRecList::DefineProperties(TFiler& filer) {
    filer.DefineBinaryProperty(
        "Items", [this](TStream& stream) { ReadItems(stream); },
        [this](TStream& stream) { WriteItems(stream); }, count_ > 0);
}

void TRecList::WriteItems(TStream& stream) const {
    if (count_ > kMaxStreamed) throw EWriteError(Format(kTooManyToStream, {count_, kMaxStreamed}));
    std::vector<uint8_t> bytes(2 + size_t(count_) * size_t(recSize_));
    bytes[0] = uint8_t(count_);
    bytes[1] = uint8_t(count_ >> 8);
    // Records go out as they lie in memory, so their fields, unlike the count, keep the machine's
    // byte order and layout.
    MoveBytes(bytes.data() + 2, items_.data(), size_t(count_) * size_t(recSize_));
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TRecList::ReadItems(TStream& stream) {
    uint8_t head[2];
    stream.ReadBuffer(head, 2);
    // Bytes FF FF read as -1 and are refused; the writer's limit of 32767 keeps a valid count from
    // turning negative.
    const auto count = static_cast<int16_t>(head[0] | head[1] << 8);
    // A negative count only comes from damaged data.
    if (count < 0 || StreamBytesLeft(stream) < int64_t(count) * recSize_)
        throw EReadError("Stream read error");
    std::vector<uint8_t> bytes(size_t(count) * size_t(recSize_));
    if (count > 0) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    WithinUpdate(*this, [&] {
        SetCapacity(count);
        MoveBytes(items_.data(), bytes.data(), bytes.size());
        count_ = count;
    });
}

void TRecList::QuickSort(int32_t l, int32_t r) {
    if (l >= r) return;
    CheckArrayIndex(l, count_);
    CheckArrayIndex(r, count_);
    int32_t i = l;
    int32_t j = r;
    // Copied because Exchange may overwrite the record it came from. The scans below have no
    // bounds of their own and stop at records not before or not after the pivot, so the compare
    // function must give a consistent order.
    const std::vector<uint8_t> pivot = CopyBytes(At(l + (r - l) / 2), size_t(recSize_));
    do {
        while (Compare(At(i), pivot.data()) < 0)
            ++i;
        while (Compare(At(j), pivot.data()) > 0)
            --j;
        if (i <= j) {
            Exchange(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    if (l < j) QuickSort(l, j);
    if (i < r) QuickSort(i, r);
}

} // namespace korvo
