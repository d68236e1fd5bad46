// Hash tables: bucket rule, growth, enumeration order, enumerators that
// survive removal, the typed dictionaries and their reference handling.
#include "base/SimpleHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/MessageOf.h"
#include "platform/RunTimeErrors.h"

namespace korvo {
namespace {

using test::MessageOf;

// These texts are compared with the raised messages in full, so a change of wording has to be made
// on both sides.
constexpr char kDuplicateKey[] =
    "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.";
constexpr char kMissingKey[] = "Ошибка удаления элемента из хэш-таблицы: указанный ключ не найден.";
constexpr char kNoCurrentKey[] = "Ошибка получения ключа элемента енумератора: текщий элемент удален.";
constexpr char kNoCurrentValue[] = "Ошибка получения значения енумератора: текщий элемент удален.";
// Raised by an enumerator whose table was cleared or disposed of, whichever of its methods is
// called.
constexpr char kTableGone[] = "Ошибка доступа к хэш таблице: таблица уничтожена.";

// Holds a counted table for the test's duration and disposes of it.
template <class T> class Held {
public:
    // Takes the first reference to the new table, bringing its count to 1.
    template <class... A> explicit Held(A... args) { TakeRef(table_, new T(args...)); }
    // FreeRef accepts nil, which matters when a test has already disposed of the table through
    // Ref().
    ~Held() { FreeRef(table_); }
    // A copy would share the pointer without having taken a reference, and the table would be
    // freed twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return table_; }
    // Hands out the variable itself, so that FreeRef can set it to nil and the destructor then has
    // nothing left to do.
    T*& Ref() { return table_; }

private:
    T* table_ = nullptr;
};

// Collects the keys in enumeration order: bucket by bucket, and along the chain within a bucket.
// The table must have int32_t keys, since the raw key pointer is read as one.
std::vector<int32_t> IntKeys(THashTable& table) {
    std::vector<int32_t> keys;
    const ComPtr<IHashEnum> e = table.GetEnum();
    while (e->Next())
        keys.push_back(*static_cast<const int32_t*>(e->GetKey()));
    return keys;
}

// The rows follow the largest power of two not above n + 1, with 1 as the least result: 100 gives
// 64 because 101 is below 128, while 1023 gives 1024. At 1073741823 the sum reaches 2^30 and the
// function raises instead.
TEST(SimpleHash, HashCapacityFor) {
    const struct {
        int32_t n, expected;
    } cases[] = {{-5, 1},      {0, 1},       {1, 2},
                 {2, 2},       {3, 4},       {100, 64},
                 {1023, 1024}, {1024, 1024}, {1073741822, 1 << 29}};
    for (const auto& c : cases)
        EXPECT_EQ(HashCapacityFor(c.n), c.expected) << c.n;
    EXPECT_THROW(HashCapacityFor(1073741823), EIntOverflow);
}

TEST(SimpleHash, HashOfString) {
    // The hash starts at 0 and multiplies by 33 before adding the next byte: 97, then 97 * 33 + 98
    // = 3299, then 3299 * 33 + 99 = 108966.
    EXPECT_EQ(HashOfString("abc"), 108966u);
    EXPECT_EQ(HashOfString(""), 0u);
    // Bytes are unsigned and the sum wraps at 2^32.
    EXPECT_EQ(HashOfString("\xFF"), 255u);
    EXPECT_EQ(HashOfString("zzzzzzzzzz"), 0xDC717304u);
}

TEST(SimpleHash, FingerprintOfBytesIsFnv1a64) {
    // The published FNV-1a 64 values; bytes count unsigned.
    EXPECT_EQ(FingerprintOfBytes(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(FingerprintOfBytes("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(FingerprintOfBytes("foobar"), 0x85944171F73967E8ull);
    // The explicit length keeps the zero byte in the view; a bare literal would end before it.
    EXPECT_NE(FingerprintOfBytes(std::string_view("\0", 1)), FingerprintOfBytes(""));
}

// The arguments are key size, value size, capacity and load percentage. Either size being negative
// is refused in the constructor, so no table comes into being.
TEST(SimpleHash, NegativeSizesRaiseTheRangeError) {
    EXPECT_THROW(new THashTable(-1, 0, 16, 75), ERangeError);
    EXPECT_THROW(new THashTable(4, -1, 16, 75), ERangeError);
}

// The bucket is the hash modulo the bucket count less one, so a single bucket would mean dividing
// by zero. Two is the least that works, and growth takes over from there.
TEST(SimpleHash, CapacityZeroStillGetsTwoBuckets) {
    Held<TIntToIntHash> table(0, 75);
    EXPECT_EQ(table->GetBucketCount(), 2);
    for (int32_t key = 0; key < 10; ++key)
        table->Add(key, key * 2);
    EXPECT_EQ(*table->FindValuePtr(9), 18);
    EXPECT_EQ(table->Count(), 10);
}

// The threshold is capacity times load percentage: 1024 * 75 / 100 = 768. The table may hold
// exactly that many items; the next insertion doubles the buckets and with them the threshold, to
// 1536.
TEST(SimpleHash, GrowthDoublesTheBucketsAtTheThreshold) {
    Held<TIntToIntHash> table(1024, 75);
    EXPECT_EQ(table->GetBucketCount(), 1024);
    EXPECT_EQ(table->Threshold(), 768u);
    for (int32_t key = 0; key < 768; ++key)
        table->Add(key, -key);
    EXPECT_EQ(table->GetBucketCount(), 1024);
    table->Add(768, -768);
    EXPECT_EQ(table->GetBucketCount(), 2048);
    EXPECT_EQ(table->Threshold(), 1536u);
    // Growth changes the divisor and so the bucket of many keys; all of them must still be found.
    for (int32_t key = 0; key <= 768; ++key)
        ASSERT_EQ(*table->FindValuePtr(key), -key);
}

// An integer key is its own hash and the divisor is 1023. So 1, 1024 and 2047 leave remainder 1
// and share a bucket, while 1023 leaves 0 and comes first although it was added last.
TEST(SimpleHash, BucketsAreHashModCountLessOne) {
    Held<TIntToIntHash> table(1024, 75);
    for (const int32_t key : {1, 1024, 2047, 1023})
        table->Add(key, 0);
    // 1023 in bucket 0, then bucket 1 in insertion order.
    EXPECT_EQ(IntKeys(*table.operator->()), (std::vector<int32_t>{1023, 1, 1024, 2047}));
}

TEST(SimpleHash, GrowthPushesItemsOntoTheHeadsOfTheirNewChains) {
    // Two buckets keep everything in bucket 0; the third insert doubles to 4
    // buckets (divisor 3): 1 and 4 move to bucket 1 in reverse order, 7 follows.
    Held<TIntToIntHash> table(2, 100);
    table->Add(1, 0);
    table->Add(4, 0);
    EXPECT_EQ(IntKeys(*table.operator->()), (std::vector<int32_t>{1, 4}));
    table->Add(7, 0);
    EXPECT_EQ(table->GetBucketCount(), 4);
    // An ordinary insertion goes to the end of its chain: 7 mod 3 = 1 puts it behind 4 and 1. Only
    // growth turns the order around.
    EXPECT_EQ(IntKeys(*table.operator->()), (std::vector<int32_t>{4, 1, 7}));
}

// A refused Add keeps the old value, 50 and not 51. For a missing key Remove raises while
// TryRemove returns false, and neither changes the count.
TEST(SimpleHash, DuplicatesAndMissingKeysRaiseTheirTexts) {
    Held<TIntToIntHash> table(16, 75);
    table->Add(5, 50);
    EXPECT_EQ(MessageOf<Exception>([&] { table->Add(5, 51); }), kDuplicateKey);
    EXPECT_EQ(*table->FindValuePtr(5), 50);
    const int32_t absent = 6;
    EXPECT_EQ(MessageOf<Exception>([&] { table->Remove(&absent); }), kMissingKey);
    EXPECT_FALSE(table->TryRemove(&absent));
    EXPECT_EQ(table->Count(), 1);
    const int32_t present = 5;
    EXPECT_TRUE(table->TryRemove(&present));
    EXPECT_EQ(table->FindValuePtr(5), nullptr);
}

// Put on an existing key replaces the value without adding an item. This table's Remove reports a
// missing key by returning false, unlike the raising Remove of the integer table above.
TEST(SimpleHash, PutReplacesOrInserts) {
    Held<TIntToPointerHash> table(16, 75);
    int a = 0, b = 0;
    table->Put(7, &a);
    table->Put(7, &b);
    EXPECT_EQ(table->Count(), 1);
    EXPECT_EQ(table->Find(7), &b);
    EXPECT_EQ(table->Find(8), nullptr);
    EXPECT_TRUE(table->Remove(7));
    EXPECT_FALSE(table->Remove(7));
    // Pointer-sized keys keep addresses apart that share their low 32 bits.
    const intptr_t high = intptr_t(1) << 40;
    // The two keys are 2^40 + 3 and 3. Cut to 32 bits both would be 3, and the second Add would be
    // refused as a duplicate.
    table->Add(high + 3, &a);
    table->Add(3, &b);
    EXPECT_EQ(table->Find(high + 3), &a);
    EXPECT_EQ(table->Find(3), &b);
}

TEST(SimpleHash, FindItemGivesTheStoredKeyFollowedByItsValue) {
    // Six-byte keys with no value: a set.
    Held<THashTable> set(6, 0, 1024, 75);
    const char key[6] = {1, 0, 2, 0, 0, 0};
    // With value size 0 there is nothing to copy, so nil is passed for the value.
    set->Add(key, nullptr);
    const void* stored = set->FindItem(key);
    ASSERT_NE(stored, nullptr);
    // The table keeps its own copy of the key, so the caller's buffer may go away after Add.
    EXPECT_NE(stored, static_cast<const void*>(key));
    EXPECT_EQ(std::memcmp(stored, key, 6), 0);
    // Differs in the last byte only, so a comparison shorter than the key size would wrongly find
    // it.
    const char other[6] = {1, 0, 2, 0, 0, 1};
    EXPECT_FALSE(set->ContainsKey(other));

    Held<TIntToIntHash> table(16, 75);
    table->Add(3, 33);
    const int32_t three = 3;
    // FindItem returns the address of the stored key, and ValueOfKey gets from there to the value
    // behind it.
    EXPECT_EQ(*static_cast<int32_t*>(table->ValueOfKey(table->FindItem(&three))), 33);
}

// ---- enumerators

TEST(SimpleHashEnum, RemovingTheLookAheadItemSkipsIt) {
    // The three keys share bucket 1 in a table of 1024, which fixes the order in which they come.
    Held<TIntToIntHash> table(1024, 75);
    for (const int32_t key : {1, 1024, 2047})
        table->Add(key, key);
    const ComPtr<IHashEnum> e = table->GetEnum();
    ASSERT_TRUE(e->Next());
    EXPECT_EQ(*static_cast<const int32_t*>(e->GetKey()), 1);
    const int32_t lookAhead = 1024;
    // After the first Next the enumerator already points ahead to 1024. Removing that item has to
    // move the pointer on to 2047, or the following Next would use an item that is gone.
    table->Remove(&lookAhead);
    ASSERT_TRUE(e->Next());
    EXPECT_EQ(*static_cast<const int32_t*>(e->GetKey()), 2047);
    EXPECT_FALSE(e->Next());
    EXPECT_EQ(*static_cast<const int32_t*>(e->GetKey()), 2047); // the current item stays
}

// An enumerator has no current item before the first Next or after that item was removed; reading
// the key or value then raises, each with its own text. Next still works and goes on with the
// remaining items.
TEST(SimpleHashEnum, RemovingTheCurrentItemLeavesNoCurrentUntilNext) {
    Held<TIntToIntHash> table(16, 75);
    for (const int32_t key : {1, 2, 3})
        table->Add(key, key * 10);
    const ComPtr<IHashEnum> e = table->GetEnum();
    EXPECT_EQ(MessageOf<Exception>([&] { e->GetKey(); }), kNoCurrentKey); // before the first Next
    ASSERT_TRUE(e->Next());
    // Copied out, because the pointer leads into the item that is about to be removed.
    const int32_t current = *static_cast<const int32_t*>(e->GetKey());
    table->Remove(&current);
    EXPECT_EQ(MessageOf<Exception>([&] { e->GetKey(); }), kNoCurrentKey);
    EXPECT_EQ(MessageOf<Exception>([&] { e->GetValue(); }), kNoCurrentValue);
    std::vector<int32_t> rest;
    while (e->Next()) {
        const int32_t key = *static_cast<const int32_t*>(e->GetKey());
        EXPECT_EQ(*static_cast<int32_t*>(e->GetValue()), key * 10);
        rest.push_back(key);
        table->Remove(&key); // removing every item as it comes
    }
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_EQ(table->Count(), 0);
}

// Clear and disposal both cut enumerators off from the table, so one that outlives its table
// raises on use instead of reading freed items. Clear keeps the number of buckets.
TEST(SimpleHashEnum, ClearAndDisposalDetachEnumerators) {
    Held<TIntToIntHash> table(16, 75);
    table->Add(1, 1);
    const ComPtr<IHashEnum> cleared = table->GetEnum();
    table->Clear();
    EXPECT_EQ(table->GetBucketCount(), 16);
    EXPECT_EQ(MessageOf<Exception>([&] { cleared->Next(); }), kTableGone);
    EXPECT_EQ(MessageOf<Exception>([&] { cleared->GetKey(); }), kTableGone);

    table->Add(2, 2);
    const ComPtr<IHashEnum> disposed = table->GetEnum();
    {
        const ComPtr<IHashEnum> released = table->GetEnum(); // unregisters as it goes
    }
    FreeRef(table.Ref());
    EXPECT_EQ(MessageOf<Exception>([&] { disposed->Next(); }), kTableGone);
}

// ---- string keys

TEST(SimpleHashDictionary, KeysIgnoreLetterCaseAndShareTheirBucket) {
    // Both the hash and the comparison must ignore case, for Cyrillic as well as Latin letters. If
    // only the comparison did, "TABLE_1" could be looked for in another bucket than "Table_1" and
    // missed. Otherwise the whole key counts, including a trailing space.
    Held<TIntDictionary> dict(1024, 75);
    dict->Add("Table_1", 1);
    dict->Add("Улица", 2);
    const struct {
        const char* key;
        int32_t value; // 0: absent
    } cases[] = {{"TABLE_1", 1}, {"table_1", 1},  {"Table_1", 1}, {"УЛИЦА", 2}, {"улица", 2},
                 {"Table_2", 0}, {"Table_1 ", 0}, {"Улиц", 0},    {"", 0}};
    for (const auto& c : cases) {
        const int32_t* value = dict->FindValuePtr(c.key);
        // Zero marks an absent key in the table above, so the stored values must differ from zero.
        if (c.value == 0) {
            EXPECT_EQ(value, nullptr) << c.key;
        } else {
            ASSERT_NE(value, nullptr) << c.key;
            EXPECT_EQ(*value, c.value) << c.key;
        }
    }
    EXPECT_EQ(MessageOf<Exception>([&] { dict->Add("TABLE_1", 3); }), kDuplicateKey);
    EXPECT_EQ(MessageOf<Exception>([&] { dict->Add("УлИцА", 3); }), kDuplicateKey);
    dict->Remove("table_1");
    EXPECT_FALSE(dict->ContainsKey("Table_1"));
    EXPECT_EQ(MessageOf<Exception>([&] { dict->Remove("table_1"); }), kMissingKey);
}

// A counted object that reports its disposal and destruction.
struct HashTally {
    int linksCut = 0;
    int destroyed = 0;
};

// Has no links to give up. ReleaseLinks only counts, which lets a test tell an object that was
// freed from one that was merely released.
class THashProbe : public TRefObject {
public:
    explicit THashProbe(HashTally& tally) : tally_(tally) {}
    void ReleaseLinks() override { ++tally_.linksCut; }

protected:
    ~THashProbe() override { ++tally_.destroyed; }

private:
    HashTally& tally_;
};

// An owning dictionary frees an object when its key is removed or the table is cleared. Since kept
// has a second holder it loses its links but survives at count 1, whereas "b" belongs to the
// dictionary alone and is destroyed by Clear.
TEST(SimpleHashDictionary, OwningObjectDictionaryFreesItsObjects) {
    HashTally tally;
    Held<TObjectDictionary> dict(true, 16, 75);
    THashProbe* kept = nullptr;
    TakeRef(kept, new THashProbe(tally)); // a second holder
    EXPECT_EQ(dict->Add("a", kept), kept);
    dict->Add("b", new THashProbe(tally));
    EXPECT_EQ(kept->RefCount(), 2);
    EXPECT_EQ(dict->FindObject("A"), kept);
    EXPECT_EQ(dict->FindObject("c"), nullptr);

    // Putting the stored object again keeps it (it is not freed and re-taken).
    TRefObject* same = kept;
    const std::string keyA = "a";
    // The untyped Put takes the address of the key and of the value. The value here is the pointer
    // itself, so a variable of type TRefObject* is needed.
    dict->Put(&keyA, &same);
    EXPECT_EQ(tally.linksCut, 0);
    EXPECT_EQ(kept->RefCount(), 2);

    dict->Remove("a"); // freed: links cut, the dictionary's reference goes
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(tally.destroyed, 0);
    EXPECT_EQ(kept->RefCount(), 1);
    dict->Clear();
    EXPECT_EQ(tally.linksCut, 2);
    EXPECT_EQ(tally.destroyed, 1);
    ReleaseRef(kept);
    EXPECT_EQ(tally.destroyed, 2);
}

// Without ownership, removing a key or disposing of the dictionary only drops its reference. The
// object under "b" is still destroyed, as nobody else holds it, but no links are cut.
TEST(SimpleHashDictionary, NonOwningObjectDictionaryOnlyReleases) {
    HashTally tally;
    THashProbe* kept = nullptr;
    TakeRef(kept, new THashProbe(tally));
    {
        Held<TObjectDictionary> dict(false, 16, 75);
        dict->Add("a", kept);
        dict->Add("b", new THashProbe(tally));
        dict->Add("nil", nullptr);
        std::vector<std::string> keys;
        const ComPtr<IObjectDictionaryEnum> e = dict->GetEnum();
        while (e->Next()) {
            keys.push_back(e->GetKey());
            if (e->GetKey() == "a") {
                EXPECT_EQ(e->GetObject(), kept);
            }
        }
        // A key with a nil object is an entry like the others and is enumerated too.
        EXPECT_EQ(keys.size(), 3u);
        dict->Remove("a");
        EXPECT_EQ(kept->RefCount(), 1);
    } // disposal releases "b", which nothing else holds
    EXPECT_EQ(tally.linksCut, 0);
    EXPECT_EQ(tally.destroyed, 1);
    ReleaseRef(kept);
}

TEST(SimpleHashDictionary, InterfaceDictionaryHoldsReferences) {
    HashTally tally;
    THashProbe* probe = nullptr;
    TakeRef(probe, new THashProbe(tally));
    // Kept in one variable so that the pointer Find returns can be compared with it by address.
    IUnknown* const intf = static_cast<TInterfacedObject*>(probe);
    {
        Held<TIUnknownDictionary> dict(16, 75);
        dict->Add("x", intf);
        EXPECT_EQ(probe->RefCount(), 2);
        // Find returns a counting pointer; its extra reference ends with the statement, so the
        // count is back at 2 below.
        EXPECT_EQ(dict->Find("X").Get(), intf);
        EXPECT_EQ(dict->Find("y"), nullptr);
        EXPECT_EQ(MessageOf<Exception>([&] { dict->Add("x", intf); }), kDuplicateKey);
        // The refused Add must not leave a reference behind.
        EXPECT_EQ(probe->RefCount(), 2);
    }
    EXPECT_EQ(probe->RefCount(), 1);
    ReleaseRef(probe);
}

// A table whose value copy fails for one value.
class TPickyTable : public TDictionaryBase {
public:
    TPickyTable() : TDictionaryBase(sizeof(int32_t), 16, 75) {}

protected:
    // Throws before anything is copied, which stands for a value type whose copy can fail during
    // an insertion.
    void CopyValue(void* dest, const void* src) override {
        if (*static_cast<const int32_t*>(src) < 0) throw std::runtime_error("bad value");
        TDictionaryBase::CopyValue(dest, src);
    }
};

// When copying the value fails, the exception reaches the caller and the new item must be neither
// linked in nor counted: the count stays 1 and the key is not found.
TEST(SimpleHashDictionary, AFailedCopyLeavesTheTableUnchanged) {
    Held<TPickyTable> table;
    const int32_t good = 1, bad = -1;
    table->AddKey("a", &good);
    EXPECT_THROW(table->AddKey("a long key that is not stored inline", &bad), std::runtime_error);
    EXPECT_EQ(table->Count(), 1);
    EXPECT_FALSE(table->ContainsKey("a long key that is not stored inline"));
}

} // namespace
} // namespace korvo
