// Chained hash tables with fixed-size keys and values stored inline in each
// item, their typed descendants (integer keys; string keys with integer,
// object or interface values) and enumerators that stay valid while items are
// removed. Tables are counted objects, held and disposed of with the
// reference routines of RefObjects.h. Main thread only.
//
// Layout and rules:
//   - an item is one zeroed block: the next item of its chain, the key
//     (KeySize bytes), then the value (ValueSize bytes) at the key's offset
//     rounded up to 8, so typed values are aligned;
//   - the bucket count is a power of two and at least 2; a key's bucket is
//     hash mod (bucket count - 1), so the last bucket stays empty;
//   - new items go to the end of their chain; when Count reaches the
//     threshold (bucket count * load factor / 100) the buckets double first,
//     each item being pushed onto the head of its new chain in the order of
//     the old buckets and chains;
//   - an enumerator walks the buckets upward and each chain from its head; a
//     removed item stops being its current or look-ahead item, and a table
//     that is cleared or disposed of detaches every live enumerator.
//
// Descendants that store keys or values needing finalisation override the
// copy and finalise operations and call Clear() in their own destructor (the
// base destructor can no longer reach the overrides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"

namespace korvo {

class THashEnum;

// The largest power of two that does not exceed n + 1 (1 for n below 1);
// n of 1073741823 and above raises EIntOverflow.
int32_t HashCapacityFor(int32_t n);
// h := h * 33 + byte over the bytes of s, mod 2^32.
uint32_t HashOfString(std::string_view s);
// The same over size bytes.
uint32_t HashOfBytes(const void* data, size_t size);
// FNV-1a over the bytes, 64 bits: a fingerprint that tells two byte strings
// apart but for a chance of about 2^-64.
uint64_t FingerprintOfBytes(std::string_view bytes);

// An enumerator over a table's items (no interface identifier).
struct IHashEnum : IUnknown {
    // The current item's key and value; raise when the current item was
    // removed, before the first Next, and once the table is gone.
    virtual const void* GetKey() = 0;
    virtual void* GetValue() = 0;
    // Moves to the next item; false at the end (the current item stays).
    virtual bool Next() = 0;

protected:
    ~IHashEnum() = default;
};

class THashTable : public TRefObject {
public:
    // Negative sizes raise ERangeError; the bucket count is
    // HashCapacityFor(capacity), at least 2.
    THashTable(int32_t keySize, int32_t valueSize, int32_t capacity, int32_t loadFactor);

    int32_t KeySize() const noexcept { return keySize_; }
    int32_t ValueSize() const noexcept { return valueSize_; }
    int32_t Count() const noexcept { return count_; }
    int32_t GetBucketCount() const noexcept { return static_cast<int32_t>(buckets_.size()); }
    uint32_t Threshold() const noexcept { return threshold_; }

    // Raises when the key is stored already (the table is unchanged).
    void Add(const void* key, const void* value);
    // Replaces the value of a stored key (finalise the old, copy the new) or
    // inserts. A value byte for byte equal to the stored one changes nothing.
    void Put(const void* key, const void* value);
    // The stored key (ValueOfKey gives its value), or nil.
    const void* FindItem(const void* key) const;
    void* FindValue(const void* key) const;
    bool ContainsKey(const void* key) const { return FindItem(key) != nullptr; }
    void* ValueOfKey(const void* storedKey) const;
    // Raises when the key is absent (the table is unchanged).
    void Remove(const void* key);
    bool TryRemove(const void* key);
    // Finalises and frees every item bucket by bucket, each chain from its
    // head, and detaches every live enumerator; the bucket count stays.
    void Clear();
    ComPtr<IHashEnum> GetEnum();

    // Clear, then the buckets go: a disposed table is not used again.
    void ReleaseLinks() override;

protected:
    ~THashTable() override;

    virtual void CopyKey(void* dest, const void* src);
    virtual void FinalizeKey(void* key);
    virtual void CopyValue(void* dest, const void* src);
    virtual void FinalizeValue(void* value);
    virtual bool KeysEqual(const void* storedKey, const void* key) const;
    virtual uint32_t HashKey(const void* key) const;

private:
    friend class THashEnum;

    struct Item {
        Item* Next;
    };

    size_t KeyOffset() const noexcept { return sizeof(Item); }
    size_t ValueOffset() const noexcept { return valueOffset_; }
    void* KeyOf(Item* item) const noexcept { return reinterpret_cast<char*>(item) + KeyOffset(); }
    void* ValueOf(Item* item) const noexcept { return reinterpret_cast<char*>(item) + ValueOffset(); }
    size_t BucketOf(uint32_t hash) const noexcept { return hash % (buckets_.size() - 1); }

    // The link holding the item with key, or the nil link ending its chain.
    Item** FindLink(const void* key) const;
    void Insert(Item** link, const void* key, const void* value);
    void RemoveItem(Item** link);
    void Rehash();
    void UpdateThreshold();
    void FreeItem(Item* item);

    void Unregister(THashEnum* e) noexcept;

    int32_t keySize_;
    int32_t valueSize_;
    size_t valueOffset_;
    mutable std::vector<Item*> buckets_;
    std::vector<THashEnum*> enums_; // live enumerators, not referenced
    int32_t count_ = 0;
    uint32_t threshold_ = 0;
    int32_t loadFactor_;
};

// Walks a table's items; the table is not referenced and the enumerator is
// detached (every call raises) once the table is cleared or disposed of.
class THashEnum : public TRefObject, public IHashEnum {
public:
    explicit THashEnum(THashTable* table);

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    const void* GetKey() override;
    void* GetValue() override;
    bool Next() override;
    void ReleaseLinks() override;

    THashTable* Table() const noexcept { return table_; }

protected:
    ~THashEnum() override;

private:
    friend class THashTable;
    using Item = THashTable::Item;

    void CheckAttached() const;
    // The look-ahead moves along its chain, then to the head of the next
    // non-empty bucket; nil after the last one.
    void MoveAhead() noexcept;
    void Detach() noexcept;

    THashTable* table_;
    int32_t bucket_ = -1; // the look-ahead item's bucket
    Item* current_ = nullptr;
    Item* next_ = nullptr;
};

// ---------------------------------------------------------------------------
// Typed tables

// Integer keys of 4 or 8 bytes that hash to themselves (an 8-byte key folds
// its halves together).
class TIntHashBase : public THashTable {
public:
    TIntHashBase(int32_t keySize, int32_t valueSize, int32_t capacity, int32_t loadFactor);

protected:
    bool KeysEqual(const void* storedKey, const void* key) const override;
    uint32_t HashKey(const void* key) const override;
};

class TIntToIntHash : public TIntHashBase {
public:
    TIntToIntHash(int32_t capacity, int32_t loadFactor);

    void Add(int32_t key, int32_t value) { THashTable::Add(&key, &value); }
    int32_t* FindValuePtr(int32_t key) const { return static_cast<int32_t*>(FindValue(&key)); }
};

// Pointer-sized keys, typically an object's address.
class TIntToPointerHash : public TIntHashBase {
public:
    TIntToPointerHash(int32_t capacity, int32_t loadFactor);

    void Add(intptr_t key, void* p) { THashTable::Add(&key, &p); }
    void Put(intptr_t key, void* p) { THashTable::Put(&key, &p); }
    void* Find(intptr_t key) const;
    bool Remove(intptr_t key) { return TryRemove(&key); }
};

// String keys (a std::string stored in each item) compared without regard to
// letter case by the windows-1251 case tables; the hash is taken of the
// case-folded key so that keys equal but for case share a bucket.
class TDictionaryBase : public THashTable {
public:
    TDictionaryBase(int32_t valueSize, int32_t capacity, int32_t loadFactor);

    void AddKey(const std::string& key, const void* value) { THashTable::Add(&key, value); }
    bool ContainsKey(const std::string& key) const { return THashTable::ContainsKey(&key); }
    void* FindValuePtr(const std::string& key) const { return FindValue(&key); }
    void Remove(const std::string& key) { THashTable::Remove(&key); }

protected:
    ~TDictionaryBase() override;

    void CopyKey(void* dest, const void* src) override;
    void FinalizeKey(void* key) override;
    bool KeysEqual(const void* storedKey, const void* key) const override;
    uint32_t HashKey(const void* key) const override;
};

class TIntDictionary : public TDictionaryBase {
public:
    TIntDictionary(int32_t capacity, int32_t loadFactor);

    void Add(const std::string& key, int32_t value) { AddKey(key, &value); }
    int32_t* FindValuePtr(const std::string& key) const {
        return static_cast<int32_t*>(TDictionaryBase::FindValuePtr(key));
    }
};

// An enumerator of an object dictionary (no interface identifier).
struct IObjectDictionaryEnum : IUnknown {
    virtual std::string GetKey() = 0;
    virtual TRefObject* GetObject() = 0;
    virtual bool Next() = 0;

protected:
    ~IObjectDictionaryEnum() = default;
};

// Values are counted objects on which the table holds a reference; an object
// that leaves is freed (FreeRef) when the dictionary owns its objects, else
// released.
class TObjectDictionary : public TDictionaryBase {
public:
    TObjectDictionary(bool ownsObjects, int32_t capacity, int32_t loadFactor);

    bool OwnsObjects() const noexcept { return ownsObjects_; }
    TRefObject* Add(const std::string& key, TRefObject* obj);
    TRefObject* FindObject(const std::string& key) const;
    ComPtr<IObjectDictionaryEnum> GetEnum();

protected:
    ~TObjectDictionary() override;

    void CopyValue(void* dest, const void* src) override;
    void FinalizeValue(void* value) override;

private:
    bool ownsObjects_;
};

class TObjectDictionaryHashEnum : public TRefObject, public IObjectDictionaryEnum {
public:
    explicit TObjectDictionaryHashEnum(ComPtr<IHashEnum> hashEnum) : enum_(std::move(hashEnum)) {}

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    std::string GetKey() override;
    TRefObject* GetObject() override;
    bool Next() override { return enum_->Next(); }

private:
    ComPtr<IHashEnum> enum_;
};

// Values are interface references.
class TIUnknownDictionary : public TDictionaryBase {
public:
    TIUnknownDictionary(int32_t capacity, int32_t loadFactor);

    void Add(const std::string& key, IUnknown* intf) { AddKey(key, &intf); }
    ComPtr<IUnknown> Find(const std::string& key) const;

protected:
    ~TIUnknownDictionary() override;

    void CopyValue(void* dest, const void* src) override;
    void FinalizeValue(void* value) override;
};

} // namespace korvo
