// Chained hash tables with inline keys and values, and their enumerators.
// Invariants kept here: buckets_ holds a power of two (at least 2) of chain
// heads, or nothing once the table is disposed of; count_ is the number of
// items on all chains; every enumerator in enums_ points back at this table,
// and its current and look-ahead items are on the table's chains or nil.
#include "base/SimpleHash.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/CodePages.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

namespace {

constexpr char kDuplicateKey[] =
    "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.";
constexpr char kMissingKey[] = "Ошибка удаления элемента из хэш-таблицы: указанный ключ не найден.";
constexpr char kNoCurrentKey[] = "Ошибка получения ключа элемента енумератора: текщий элемент удален.";
constexpr char kNoCurrentValue[] = "Ошибка получения значения енумератора: текщий элемент удален.";
constexpr char kTableGone[] = "Ошибка доступа к хэш таблице: таблица уничтожена.";

// Values start at the key's end rounded up to this, so every typed value is aligned.
constexpr size_t kSlotAlign = 8;
// The typed tables cast slot addresses straight to pointers, integers and std::string, so a
// platform needing stricter alignment than 8 has to stop the build here.
static_assert(alignof(void*) <= kSlotAlign && alignof(double) <= kSlotAlign &&
              alignof(std::string) <= kSlotAlign && alignof(int64_t) <= kSlotAlign);

// BucketOf divides by the bucket count minus one, so a single bucket would mean a remainder by
// zero.
constexpr int32_t kMinBuckets = 2;

// The cast matters where char is signed: byte 0xC0 would otherwise be negative and pass as ASCII.
inline bool IsAscii(char c) {
    return static_cast<uint8_t>(c) < 0x80;
}

inline uint8_t AsciiUpper(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'a' && b <= 'z') ? uint8_t(b - 0x20) : b;
}

// HashOfString of AnsiUpperCase(s), without building the folded text for ASCII.
uint32_t HashOfFoldedText(std::string_view s) {
    // The ASCII path must give exactly what HashOfString gives for the folded text, or equal keys
    // would land in different buckets. For "ab" the bytes count as 65 and 66: 65 * 33 + 66 = 2211,
    // the same as for "AB".
    uint32_t h = 0;
    for (const char c : s) {
        // The partial hash is dropped and the whole string is folded and hashed again, so the
        // result does not depend on where the first non-ASCII byte stands.
        if (!IsAscii(c)) return HashOfString(AnsiUpperCase(s));
        h = h * 33u + AsciiUpper(c);
    }
    return h;
}

// AnsiUpperCase(a) == AnsiUpperCase(b). Past an ASCII prefix both rests start
// at a character boundary, so they fold independently of the prefix.
bool SameFoldedText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // One non-ASCII byte on either side is enough to leave the quick path, and only the rests
        // from position i are folded.
        if (!IsAscii(a[i]) || !IsAscii(b[i])) return AnsiUpperCase(a.substr(i)) == AnsiUpperCase(b.substr(i));
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    // Reached when the shorter text matched throughout as ASCII, so a difference in length alone
    // decides: "AB" against "abc" is false.
    return a.size() == b.size();
}

const std::string& AsString(const void* p) {
    return *static_cast<const std::string*>(p);
}

} // namespace

// ---- hashing

int32_t HashCapacityFor(int32_t n) {
    // This limit keeps both n + 1 and result * 2 inside int32_t in the loop below.
    if (n >= 1073741823) RaiseIntOverflow();
    int32_t result = 1;
    // For n = 10 the result goes 1, 2, 4, 8 and stops because 16 exceeds 11; for n = 7 it reaches
    // 8, since 8 <= 7 + 1.
    while (n >= 1 && result * 2 <= n + 1)
        result *= 2;
    return result;
}

uint32_t HashOfBytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0;
    for (size_t i = 0; i < size; ++i)
        h = h * 33u + bytes[i];
    return h;
}

uint64_t FingerprintOfBytes(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // The cast keeps bytes above 0x7F from being sign-extended over the upper bits of h. An
        // empty input returns the starting constant.
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

uint32_t HashOfString(std::string_view s) {
    return HashOfBytes(s.data(), s.size());
}

// ---- THashTable

THashTable::THashTable(int32_t keySize, int32_t valueSize, int32_t capacity, int32_t loadFactor)
    : keySize_(keySize), valueSize_(valueSize), loadFactor_(loadFactor) {
    if (keySize < 0 || valueSize < 0) RaiseRangeError();
    // The key size is rounded up to a multiple of 8: with 8-byte pointers a 4-byte key puts the
    // value at 8 + 8 = 16, and a 12-byte key at 8 + 16 = 24.
    valueOffset_ = KeyOffset() + (size_t(keySize) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    // HashCapacityFor(0) is 1, which the lower bound lifts to 2.
    buckets_.assign(size_t(std::max(HashCapacityFor(capacity), kMinBuckets)), nullptr);
    UpdateThreshold();
}

THashTable::~THashTable() {
    Clear();
}

void THashTable::UpdateThreshold() {
    // The product is taken in 64 bits before dividing, and the division rounds down: 8 buckets at
    // load factor 75 give 6, and 2 buckets give 1.
    const uint64_t threshold = uint64_t(buckets_.size()) * uint32_t(loadFactor_) / 100u;
    if (threshold > UINT32_MAX) RaiseIntOverflow();
    threshold_ = uint32_t(threshold);
}

// The base operations treat keys and values as plain bytes, so their finalisers have nothing to
// do. A descendant that overrides a copy to acquire something must override the matching finaliser
// as well.
void THashTable::CopyKey(void* dest, const void* src) {
    if (keySize_ > 0) std::memcpy(dest, src, size_t(keySize_));
}

void THashTable::FinalizeKey(void*) {}

void THashTable::CopyValue(void* dest, const void* src) {
    if (valueSize_ > 0) std::memcpy(dest, src, size_t(valueSize_));
}

void THashTable::FinalizeValue(void*) {}

// KeysEqual and HashKey must be overridden as a pair: keys that compare equal have to hash
// equally, because FindLink searches one chain only.
bool THashTable::KeysEqual(const void* storedKey, const void* key) const {
    return std::memcmp(storedKey, key, size_t(keySize_)) == 0;
}

uint32_t THashTable::HashKey(const void* key) const {
    return HashOfBytes(key, size_t(keySize_));
}

// Returns the address of a pointer, either a bucket head or some item's Next, so Insert and
// RemoveItem can relink through it without a special case for the head. The address goes stale
// once Rehash swaps the buckets.
THashTable::Item** THashTable::FindLink(const void* key) const {
    KORVO_ASSERT_MSG(!buckets_.empty(), "hash table used after disposal");
    Item** link = &buckets_[BucketOf(HashKey(key))];
    while (*link && !KeysEqual(KeyOf(*link), key))
        link = &(*link)->Next;
    return link;
}

void THashTable::Add(const void* key, const void* value) {
    Item** link = FindLink(key);
    if (*link) throw Exception(kDuplicateKey);
    Insert(link, key, value);
}

void THashTable::Put(const void* key, const void* value) {
    Item** link = FindLink(key);
    if (*link) {
        void* stored = ValueOf(*link);
        // The stored value itself (a pointer to it, or the same object again)
        // is left alone: finalising it first would free what is then copied.
        if (valueSize_ == 0 || std::memcmp(stored, value, size_t(valueSize_)) == 0) return;
        // The slot already holds a live value here, so it is finalised before CopyValue, which is
        // otherwise given a zeroed slot by Insert.
        FinalizeValue(stored);
        CopyValue(stored, value);
        return;
    }
    Insert(link, key, value);
}

// A copy that raises leaves nothing behind: the key is finalised only once it
// was copied, and the block is freed.
void THashTable::Insert(Item** link, const void* key, const void* value) {
    // With 8 buckets and load factor 75 the threshold is 6, so the seventh insertion first doubles
    // the table to 16 buckets and the threshold to 12.
    if (uint32_t(count_) == threshold_) {
        Rehash();
        // The caller's link points into the old bucket array or into a chain that was rearranged,
        // so the end of the key's chain must be looked up again.
        link = FindLink(key);
    }
    // The count is checked before the block is allocated, so an overflow raises with nothing to
    // undo.
    const int32_t newCount = CheckedAdd(count_, 1);
    const size_t size = ValueOffset() + size_t(valueSize_);
    auto* item = static_cast<Item*>(::operator new(size));
    // Zeroing makes Next nil, which ends the chain once the item is linked, and lets CopyValue
    // overrides find a nil pointer in the value slot.
    std::memset(static_cast<void*>(item), 0, size);
    try {
        CopyKey(KeyOf(item), key);
    } catch (...) {
        ::operator delete(item);
        throw;
    }
    try {
        CopyValue(ValueOf(item), value);
    } catch (...) {
        FinalizeKey(KeyOf(item));
        ::operator delete(item);
        throw;
    }
    *link = item;
    count_ = newCount;
}

void THashTable::Rehash() {
    const int32_t newCount = CheckedAdd(GetBucketCount(), GetBucketCount());
    // The new array is allocated before any item is relinked, so running out of memory here leaves
    // the chains as they were.
    std::vector<Item*> fresh(size_t(newCount), nullptr);
    // This must stay the same formula as BucketOf, or moved items could not be found again. Going
    // from 4 to 8 buckets changes the divisor from 3 to 7, so a hash of 10 moves from bucket 1 to
    // bucket 3.
    const size_t divisor = fresh.size() - 1;
    for (Item* head : buckets_) {
        for (Item* item = head; item;) {
            // The old successor is saved first because Next is overwritten when the item is pushed
            // onto its new chain. Two neighbours that land in the same new bucket therefore swap
            // their order.
            Item* const next = item->Next;
            Item*& bucket = fresh[HashKey(KeyOf(item)) % divisor];
            item->Next = bucket;
            bucket = item;
            item = next;
        }
    }
    buckets_.swap(fresh);
    UpdateThreshold();
}

// The result points into the item's own block, so it is valid only until that item is removed or
// the table is cleared.
const void* THashTable::FindItem(const void* key) const {
    Item* const item = *FindLink(key);
    return item ? KeyOf(item) : nullptr;
}

void* THashTable::FindValue(const void* key) const {
    Item* const item = *FindLink(key);
    return item ? ValueOf(item) : nullptr;
}

// Steps from the key to the value inside one item block, so the argument must be a pointer that
// FindItem returned, not the caller's own copy of the key.
void* THashTable::ValueOfKey(const void* storedKey) const {
    if (!storedKey) return nullptr;
    return const_cast<char*>(static_cast<const char*>(storedKey)) + (ValueOffset() - KeyOffset());
}

void THashTable::Remove(const void* key) {
    Item** link = FindLink(key);
    if (!*link) throw Exception(kMissingKey);
    RemoveItem(link);
}

bool THashTable::TryRemove(const void* key) {
    Item** link = FindLink(key);
    if (!*link) return false;
    RemoveItem(link);
    return true;
}

void THashTable::RemoveItem(Item** link) {
    Item* const item = *link;
    // Enumerators are adjusted while the item is still linked and allocated, because MoveAhead
    // reads its Next to find the successor.
    for (THashEnum* e : enums_) {
        if (e->current_ == item) e->current_ = nullptr;
        if (e->next_ == item) e->MoveAhead();
    }
    *link = item->Next;
    --count_;
    FreeItem(item);
}

void THashTable::FreeItem(Item* item) {
    // Both finalisers are virtual and run on the slots in place, so the block can be freed only
    // after them.
    FinalizeKey(KeyOf(item));
    FinalizeValue(ValueOf(item));
    ::operator delete(item);
}

// The chains are taken off the buckets (and joined in walking order) before
// anything is finalised, so finalisers that reach the table find it empty.
void THashTable::Clear() {
    // Detaching clears each enumerator's table pointer, so its destructor no longer calls
    // Unregister on a table that may be gone.
    for (THashEnum* e : enums_)
        e->Detach();
    enums_.clear();

    Item* first = nullptr;
    Item** tail = &first;
    // Each chain is hung on the end of the joined list and tail then walks to its last Next. An
    // empty bucket writes nil and leaves tail where it is.
    for (Item*& head : buckets_) {
        *tail = std::exchange(head, nullptr);
        while (*tail)
            tail = &(*tail)->Next;
    }
    // The count is reset before the finalisers run, so it agrees with the emptied buckets if one
    // of them looks at the table.
    count_ = 0;
    while (first) {
        Item* const next = first->Next;
        FreeItem(first);
        first = next;
    }
}

ComPtr<IHashEnum> THashTable::GetEnum() {
    return ComPtr<IHashEnum>(new THashEnum(this));
}

void THashTable::ReleaseLinks() {
    // Clear has to come first, as it reaches the items through the buckets. The destructor's later
    // Clear then finds no buckets and does nothing.
    Clear();
    enums_.shrink_to_fit();
    buckets_.clear();
    buckets_.shrink_to_fit();
    TRefObject::ReleaseLinks();
}

void THashTable::Unregister(THashEnum* e) noexcept {
    const auto it = std::find(enums_.begin(), enums_.end(), e);
    if (it != enums_.end()) enums_.erase(it);
}

// ---- THashEnum

THashEnum::THashEnum(THashTable* table) : table_(table) {
    KORVO_ASSERT(table != nullptr);
    // Places the look-ahead on the first item, while the current item stays nil until Next is
    // called.
    MoveAhead();
    table_->enums_.push_back(this);
}

THashEnum::~THashEnum() {
    if (table_) table_->Unregister(this);
}

void THashEnum::ReleaseLinks() {
    if (table_) table_->Unregister(this);
    Detach();
    TRefObject::ReleaseLinks();
}

void THashEnum::Detach() noexcept {
    table_ = nullptr;
    current_ = nullptr;
    next_ = nullptr;
}

void THashEnum::MoveAhead() noexcept {
    // When the look-ahead is the last of its chain, the scan goes on from the bucket after
    // bucket_. It starts at -1, so the first call examines bucket 0.
    if (next_ && next_->Next) {
        next_ = next_->Next;
        return;
    }
    next_ = nullptr;
    const auto& buckets = table_->buckets_;
    while (++bucket_ < int32_t(buckets.size())) {
        if (buckets[size_t(bucket_)]) {
            next_ = buckets[size_t(bucket_)];
            return;
        }
    }
}

void THashEnum::CheckAttached() const {
    if (!table_) throw Exception(kTableGone);
}

const void* THashEnum::GetKey() {
    CheckAttached();
    if (!current_) throw Exception(kNoCurrentKey);
    return table_->KeyOf(current_);
}

void* THashEnum::GetValue() {
    CheckAttached();
    if (!current_) throw Exception(kNoCurrentValue);
    return table_->ValueOf(current_);
}

bool THashEnum::Next() {
    CheckAttached();
    if (!next_) return false;
    // The look-ahead is advanced before the caller sees the current item, so the caller may remove
    // that item and still continue the walk.
    current_ = next_;
    MoveAhead();
    return true;
}

// ---- TIntHashBase and its tables

TIntHashBase::TIntHashBase(int32_t keySize, int32_t valueSize, int32_t capacity, int32_t loadFactor)
    : THashTable(keySize, valueSize, capacity, loadFactor) {
    KORVO_ASSERT(keySize == 4 || keySize == 8);
}

bool TIntHashBase::KeysEqual(const void* storedKey, const void* key) const {
    if (KeySize() == 4) return *static_cast<const int32_t*>(storedKey) == *static_cast<const int32_t*>(key);
    return *static_cast<const int64_t*>(storedKey) == *static_cast<const int64_t*>(key);
}

uint32_t TIntHashBase::HashKey(const void* key) const {
    // A 4-byte key is its own hash read as unsigned, so -1 hashes to 4294967295.
    if (KeySize() == 4) return *static_cast<const uint32_t*>(key);
    const uint64_t k = *static_cast<const uint64_t*>(key);
    // Both halves count, so keys differing only in the upper half can still spread:
    // 0x0000000100000002 gives 1 xor 2 = 3.
    return uint32_t(k) ^ uint32_t(k >> 32);
}

TIntToIntHash::TIntToIntHash(int32_t capacity, int32_t loadFactor)
    : TIntHashBase(sizeof(int32_t), sizeof(int32_t), capacity, loadFactor) {}

TIntToPointerHash::TIntToPointerHash(int32_t capacity, int32_t loadFactor)
    : TIntHashBase(sizeof(intptr_t), sizeof(void*), capacity, loadFactor) {}

// A stored nil and a missing key both return nil; ContainsKey tells them apart.
void* TIntToPointerHash::Find(intptr_t key) const {
    void* const* value = static_cast<void* const*>(FindValue(&key));
    return value ? *value : nullptr;
}

// ---- TDictionaryBase and its tables

TDictionaryBase::TDictionaryBase(int32_t valueSize, int32_t capacity, int32_t loadFactor)
    : THashTable(sizeof(std::string), valueSize, capacity, loadFactor) {}

TDictionaryBase::~TDictionaryBase() {
    // FinalizeKey still resolves to this class here, so the strings are destroyed; the base
    // destructor's own Clear then finds no items.
    Clear();
}

void TDictionaryBase::CopyKey(void* dest, const void* src) {
    // The slot is raw zeroed memory, so a string is constructed in it rather than assigned;
    // FinalizeKey destroys it in place.
    new (dest) std::string(AsString(src));
}

void TDictionaryBase::FinalizeKey(void* key) {
    std::destroy_at(static_cast<std::string*>(key));
}

bool TDictionaryBase::KeysEqual(const void* storedKey, const void* key) const {
    return SameFoldedText(AsString(storedKey), AsString(key));
}

uint32_t TDictionaryBase::HashKey(const void* key) const {
    return HashOfFoldedText(AsString(key));
}

TIntDictionary::TIntDictionary(int32_t capacity, int32_t loadFactor)
    : TDictionaryBase(sizeof(int32_t), capacity, loadFactor) {}

TObjectDictionary::TObjectDictionary(bool ownsObjects, int32_t capacity, int32_t loadFactor)
    : TDictionaryBase(sizeof(TRefObject*), capacity, loadFactor), ownsObjects_(ownsObjects) {}

TObjectDictionary::~TObjectDictionary() {
    // The values must go while this class's FinalizeValue and ownsObjects_ still exist; left to
    // the base destructors, the references would never be given up.
    Clear();
}

TRefObject* TObjectDictionary::Add(const std::string& key, TRefObject* obj) {
    AddKey(key, &obj);
    return obj;
}

TRefObject* TObjectDictionary::FindObject(const std::string& key) const {
    auto* const* value = static_cast<TRefObject* const*>(FindValuePtr(key));
    return value ? *value : nullptr;
}

ComPtr<IObjectDictionaryEnum> TObjectDictionary::GetEnum() {
    // The qualified call picks the table's generic enumerator, which this method hides, and the
    // wrapper turns its raw slots into a string and an object.
    return ComPtr<IObjectDictionaryEnum>(new TObjectDictionaryHashEnum(THashTable::GetEnum()));
}

void TObjectDictionary::CopyValue(void* dest, const void* src) {
    TakeRef(*static_cast<TRefObject**>(dest), *static_cast<TRefObject* const*>(src));
}

void TObjectDictionary::FinalizeValue(void* value) {
    auto& ref = *static_cast<TRefObject**>(value);
    if (ownsObjects_) {
        FreeRef(ref);
    } else {
        ReleaseRef(ref);
    }
}

std::string TObjectDictionaryHashEnum::GetKey() {
    // Returns a copy of the key, so the caller's string outlives the removal of the item.
    return AsString(enum_->GetKey());
}

TRefObject* TObjectDictionaryHashEnum::GetObject() {
    return *static_cast<TRefObject**>(enum_->GetValue());
}

TIUnknownDictionary::TIUnknownDictionary(int32_t capacity, int32_t loadFactor)
    : TDictionaryBase(sizeof(IUnknown*), capacity, loadFactor) {}

TIUnknownDictionary::~TIUnknownDictionary() {
    Clear();
}

ComPtr<IUnknown> TIUnknownDictionary::Find(const std::string& key) const {
    auto* const* value = static_cast<IUnknown* const*>(FindValuePtr(key));
    return value ? ComPtr<IUnknown>(*value) : ComPtr<IUnknown>();
}

void TIUnknownDictionary::CopyValue(void* dest, const void* src) {
    IUnknown* const intf = *static_cast<IUnknown* const*>(src);
    // The table takes its own reference, which FinalizeValue gives back; a nil interface is stored
    // as nil and needs neither.
    if (intf) intf->AddRef();
    *static_cast<IUnknown**>(dest) = intf;
}

void TIUnknownDictionary::FinalizeValue(void* value) {
    // The slot is emptied before Release, so code that runs during the release cannot find the old
    // pointer there.
    if (IUnknown* const intf = std::exchange(*static_cast<IUnknown**>(value), nullptr)) intf->Release();
}

} // namespace korvo
