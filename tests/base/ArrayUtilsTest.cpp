/*
 * Checks the growing arrays, the name=value dictionary, the bit array, the free functions over
 * plain vectors and the recency list. Each test builds its own objects, so the order of the tests
 * does not matter. Within a test the steps do build on each other: capacities, indexes and links
 * expected late depend on the calls before them. Tables of cases run through one loop, and two
 * helpers flatten a container into a value that can be compared whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ArrayUtils.h"
#include "support/MessageOf.h"
#include "platform/Lists.h"

namespace korvo {
namespace {

using test::MessageOf;
using ::testing::StartsWith;
using V = std::vector<std::string>;

// Stops at GetCount, so spare slots that GetItem would also read never reach a comparison.
std::vector<std::string> Items(const TStrArray& a) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.GetCount(); ++i)
        out.push_back(a.GetItem(i));
    return out;
}

TEST(ArrayUtils, StrArrayGrowsAndSplits) {
    TStrArray a;
    a.Init(0);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.Add(std::to_string(i)), i);
        capacities.push_back(a.Capacity());
    }
    // A full array doubles: the first Add makes 2 slots, the third finds both taken and gets 4,
    // the fifth gets 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 4, 4, 8}));
    EXPECT_EQ(a.GetItem(6), ""); // past Count, inside the capacity
    // For strings the limit is the capacity, now 8, and not the count of 5, so 8 is the first
    // index refused.
    EXPECT_THROW(a.GetItem(8), ERangeError);
    EXPECT_THROW(a.GetItem(-1), ERangeError);
    EXPECT_THROW(a.Init(-1), ERangeError);

    const struct {
        const char* s;
        const char* sep;
        V parts;
    } splits[] = {
        {"a;b;", ";", {"a", "b", ""}},      {"", ";", {}},        {"a;b", "", {"a;b"}},
        {"a::b::c", "::", {"a", "b", "c"}}, {";", ";", {"", ""}}, {"abc", ";", {"abc"}},
    };
    // One array serves all rows, so Split has to replace what the row before left behind. A
    // trailing separator yields an empty last part, an empty text yields no parts, and an empty
    // separator leaves the text whole.
    for (const auto& c : splits) {
        a.Split(c.s, c.sep);
        EXPECT_EQ(Items(a), c.parts) << c.s;
        EXPECT_EQ(SplitStr(c.s, c.sep), c.parts) << c.s;
    }
}

TEST(ArrayUtils, StrArrayJoinRange) {
    TStrArray a;
    a.Split("a,b,c", ",");
    const struct {
        int32_t index, count;
        const char* fmt;
        const char* joined;
    } cases[] = {
        {0, 3, "", "a-b-c"}, {-5, 2, "", "a-b"}, {1, 10, "", "b-c"},        {3, 1, "", ""},
        {0, 0, "", ""},      {1, -1, "", ""},    {0, 2, "[%s]", "[a]-[b]"},
    };
    // The range is cut to fit instead of throwing: index -5 with count 2 starts at 0 and still
    // takes two items, and 1 with 10 ends at the last item. A format is applied to each item
    // before joining; an empty one leaves the items as they are.
    for (const auto& c : cases)
        EXPECT_EQ(a.JoinRange(c.index, c.count, "-", c.fmt), c.joined) << c.index << "," << c.count;
    EXPECT_EQ(a.Join(", "), "a, b, c");

    TStrArray copy;
    copy.Assign(a);
    EXPECT_EQ(copy.Capacity(), 3);
    // Adding to the source after Assign must not show in the copy.
    a.Add("d");
    EXPECT_EQ(copy.GetCount(), 3);
}

TEST(ArrayUtils, StrDictionary) {
    TStrDictionary d;
    // The blank middle part is dropped, but the space before "b" is kept and becomes part of the
    // name.
    d.Split("a=1; ; b=2", ";");
    ASSERT_EQ(d.GetCount(), 2);
    EXPECT_EQ(d.GetItem(1), " b=2");
    EXPECT_EQ(d.GetName(1), " b");
    d.Split("key=1;x=a=b", ";");
    // Names match without regard to case, and the whole item is rewritten, so the new spelling of
    // the name replaces the old one.
    d.SetValue("Key", "2");
    EXPECT_EQ(d.GetItem(0), "Key=2");
    // The value begins after the first equals sign; later ones belong to it.
    EXPECT_EQ(d.GetValue(1), "a=b");
    // An unknown name is appended, here at index 2. The lookup below shows that case folding
    // covers Cyrillic too.
    d.SetValue("новый", "3");
    EXPECT_EQ(d.GetValueByName("НОВЫЙ", "-"), "3");
    EXPECT_EQ(d.GetValueByName("none", "-"), "-");
    EXPECT_TRUE(d.HasName("X"));
    EXPECT_EQ(d.IndexOfName("y"), -1);

    // Lands at index 3. An item without an equals sign makes GetValue throw, and also a name
    // search that gets as far as this item.
    d.Add("novalue");
    EXPECT_THROW(d.GetValue(3), EAssertionFailed);
    EXPECT_THROW(d.IndexOfName("zzz"), EAssertionFailed);
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { d.GetItem(4); }),
                StartsWith("Index \"4\" out of bounds [0, 4)"));
}

TEST(ArrayUtils, IntDoubleBooleanArrays) {
    TIntArray a;
    // A negative size counts as 0 here, while TStrArray throws for it.
    a.Init(-3);
    EXPECT_EQ(a.Capacity(), 0);
    for (int32_t v : {5, 7, 5})
        a.Add(v);
    EXPECT_EQ(a.IndexOf(5), 0);
    EXPECT_EQ(a.IndexOf(9), -1);
    a.SetItem(1, 8);
    EXPECT_EQ(a.GetItem(1), 8);
    // Here the count is the limit, unlike in TStrArray. An index that is too high raises
    // EAssertionFailed, a negative one ERangeError.
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { a.GetItem(3); }),
                StartsWith("Index \"3\" out of bounds [0, 3)"));
    EXPECT_THROW(a.SetItem(3, 0), EAssertionFailed);
    EXPECT_THROW(a.GetItem(-1), ERangeError);
    // Raising the count makes exactly 5 slots, without doubling, and the new last item reads as 0.
    a.SetCount(5);
    EXPECT_EQ(a.Capacity(), 5);
    EXPECT_EQ(a.GetItem(4), 0);
    a.SetCount(1);
    EXPECT_EQ(a.GetCount(), 1);

    TDoubleArray d;
    d.Init(1);
    d.Add(1.5), d.Add(2.5);
    EXPECT_EQ(d.Capacity(), 2);
    EXPECT_EQ(d.GetItem(1), 2.5);

    TBooleanArray b;
    b.Assign({true, false, true});
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.Capacity(), 3);
    EXPECT_FALSE(b.GetItem(1));
    EXPECT_TRUE(b.GetItem(2));

    EXPECT_THROW(CheckIndexInRange(-1, 3), EAssertionFailed);
    // Only the upper end is checked, so a negative index passes.
    EXPECT_NO_THROW(CheckIndexUpperBound(-1, 3));
}

TEST(ArrayUtils, BitArrayGrowsAndClears) {
    TBitArray bits;
    EXPECT_EQ(bits.Size(), 0);
    // Clearing leaves one zero byte, even in an array that had none, so the size becomes 8 and not
    // 0.
    bits.Clear();
    EXPECT_EQ(bits.Size(), 8);
    bits.SetBit(20, true);
    // Bit 20 is in byte 20 / 8 = 2 at position 20 % 8 = 4, counted from the lowest bit, which
    // gives 0x10.
    EXPECT_EQ(bits.Bytes(), (std::vector<uint8_t>{0, 0, 0x10}));
    EXPECT_TRUE(bits.GetBit(20));
    EXPECT_FALSE(bits.GetBit(21));
    EXPECT_FALSE(bits.GetBit(100));
    EXPECT_FALSE(bits.GetBit(-1));
    // Clearing a bit beyond the end does not grow the array, since such bits already read as
    // false.
    bits.SetBit(100, false);
    EXPECT_EQ(bits.Size(), 24);
    bits.SetBit(0, true);
    TBitArray copy;
    copy.Copy(bits);
    bits.SetBit(20, false);
    // Clearing the highest set bit does not shrink the array either; only the byte changes.
    EXPECT_EQ(bits.Bytes(), (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_TRUE(copy.GetBit(20));
    bits.Clear();
    EXPECT_EQ(bits.Bytes(), (std::vector<uint8_t>{0}));
    EXPECT_THROW(bits.SetBit(-1, true), EAssertionFailed);
}

TEST(ArrayUtils, BitArrayBeyondEightBytesMovesToTheHeapAndCopiesDeeply) {
    TBitArray bits;
    bits.SetBit(3, true);
    bits.SetBit(63, true);
    EXPECT_EQ(bits.Size(), 64);
    bits.SetBit(100, true); // 13 bytes: the eight kept bytes move along
    EXPECT_EQ(bits.Size(), 104);
    EXPECT_TRUE(bits.GetBit(3));
    EXPECT_TRUE(bits.GetBit(63));
    EXPECT_TRUE(bits.GetBit(100));
    EXPECT_FALSE(bits.GetBit(64));
    bits.SetBit(200, true); // grows again on the heap
    EXPECT_EQ(bits.Size(), 208);
    EXPECT_TRUE(bits.GetBit(100));
    // Bit 200 needs 200 / 8 + 1 = 26 bytes. Bits 3, 63, 100 and 200 fall into bytes 0, 7, 12 and
    // 25.
    std::vector<uint8_t> expected(26, 0);
    expected[0] = 0x08;
    expected[7] = 0x80;
    expected[12] = 0x10;
    expected[25] = 0x01;
    EXPECT_EQ(bits.Bytes(), expected);

    TBitArray copied(bits);
    TBitArray assigned;
    // Set beforehand to show that assignment replaces the old bits and does not merge them.
    assigned.SetBit(1, true);
    assigned = bits;
    TBitArray small;
    small.SetBit(3, true);
    // If a copy shared the heap block, it would lose bit 100 here as well.
    bits.SetBit(100, false);
    EXPECT_TRUE(copied.GetBit(100));
    EXPECT_TRUE(assigned.GetBit(100));
    EXPECT_FALSE(assigned.GetBit(1));
    // AllSetIn is a subset test and accepts arrays of different length: bit 3 alone is in the
    // larger array, while the copy still has bit 100, which the source has lost.
    EXPECT_TRUE(small.AllSetIn(bits));
    EXPECT_FALSE(copied.AllSetIn(bits));
    EXPECT_TRUE(bits.AllSetIn(copied));
    // Back to the small form by copying and clearing.
    assigned.Copy(small);
    EXPECT_EQ(assigned.Bytes(), (std::vector<uint8_t>{0x08}));
    copied.Clear();
    EXPECT_EQ(copied.Bytes(), (std::vector<uint8_t>{0}));
}

TEST(ArrayUtils, SmallBitArraysCopyTheirBytesAndCount) {
    TBitArray three;
    three.SetBit(20, true);
    TBitArray one;
    one.SetBit(1, true);
    // The byte count must come along with the bytes, or bit 20 would lie outside the single byte
    // held before.
    one.Copy(three);
    EXPECT_EQ(one.Bytes(), (std::vector<uint8_t>{0, 0, 0x10}));
    three.Copy(three);
    EXPECT_EQ(three.Bytes(), (std::vector<uint8_t>{0, 0, 0x10}));
    one = TBitArray();
    EXPECT_EQ(one.Size(), 0);
    EXPECT_FALSE(one.GetBit(20));
}

TEST(ArrayUtils, PlainArrays) {
    const V a = StrArrayOf({"x", "Ёлка", "z"});
    // IndexOfStr compares exactly; IndexOfText ignores case, also for Cyrillic letters.
    EXPECT_EQ(IndexOfStr("ёлка", a), -1);
    EXPECT_EQ(IndexOfText("ёлка", a), 1);
    EXPECT_TRUE(TextInArray("Z", a));
    EXPECT_FALSE(StrInArray("Z", a));
    EXPECT_TRUE(SameTextArrays(a, StrArrayOf({"X", "ёлка", "Z"})));
    EXPECT_FALSE(SameTextArrays(a, StrArrayOf({"X", "ёлка"})));

    const struct {
        int32_t start, count;
        const char* joined;
    } joins[] = {{1, -1, "Ёлка/z"}, {0, 2, "x/Ёлка"}, {3, 1, ""}, {0, 0, ""}, {2, 1, "z"}};
    // A count of -1 means up to the end. A start equal to the size gives an empty text, even with
    // a count of 1.
    for (const auto& c : joins)
        EXPECT_EQ(JoinStrArray(a, "/", c.start, c.count), c.joined) << c.start;
    EXPECT_THROW(JoinStrArray(a, "/", -1, 2), ERangeError);
    // 1 + 3 runs past the three items, which throws here, whereas TStrArray::JoinRange cuts the
    // range.
    EXPECT_THROW(JoinStrArray(a, "/", 1, 3), ERangeError);

    EXPECT_EQ(CopyStrArray(a, 1, 2), (V{"Ёлка", "z"}));
    EXPECT_THROW(CopyStrArray(a, 2, 2), ERangeError);

    V b = a;
    // Source and target are the same vector, so the append must not chase its own growing end: 3
    // items become 6.
    StrArrayAppendArray(b, b);
    EXPECT_EQ(b.size(), 6u);
    StrArrayAppend(b, "w");
    EXPECT_EQ(b.back(), "w");

    TStringList lines;
    int changes = 0;
    lines.SetOnChange([&](TObject*) { ++changes; });
    lines.Add("old");
    // Forgets the notification from the setup, so that replacing the whole list can be seen to
    // notify once and not per line.
    changes = 0;
    StrArrayToStrings(a, lines);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(StringsToStrArray(lines), a);
    AddStrArrayToStrings(StrArrayOf({"more"}), lines);
    EXPECT_EQ(lines.Count(), 4);
    const TVariantDynArray vars = StringsToVariantArray(lines);
    ASSERT_EQ(vars.size(), 4u);
    EXPECT_EQ(vars[3].Type(), varOleStr);

    TVariantTable table;
    VariantTableAppendRow(table, vars);
    TVariantDynArray row;
    VariantArrayAppend(row, Variant(int32_t(1)));
    VariantArrayAppendArray(row, row);
    EXPECT_EQ(row.size(), 2u);
    EXPECT_EQ(table.size(), 1u);
    TIntegerDynArray ints;
    IntArrayAppend(ints, 4);
    EXPECT_EQ(ints, (TIntegerDynArray{4}));
    EXPECT_TRUE(EmptyStringArray().empty());
    EXPECT_TRUE(EmptyVariantArray().empty());
}

class Cached : public TObject {
public:
    explicit Cached(char n) : name(n) {}
    char name;
    // The links live inside the cached object, so a listed object must stay alive until it is
    // removed or the list is gone.
    TLastRecentUsedNode node;
};

class CacheList : public TLastRecentUsedList {
public:
    // The cast is unchecked, so only Cached objects may be put into this list.
    TLastRecentUsedNode* GetNode(TObject* obj) override { return &static_cast<Cached*>(obj)->node; }
};

// Walks the list from both ends. The backward walk inserts at the front, so the two texts agree
// only if the Prev links mirror the Next links.
std::string Order(const TLastRecentUsedList& list) {
    std::string out;
    for (auto* n = list.Head(); n; n = n->Next)
        out += static_cast<Cached*>(n->Obj)->name;
    std::string back;
    for (auto* n = list.Tail(); n; n = n->Prev)
        back.insert(back.begin(), static_cast<Cached*>(n->Obj)->name);
    EXPECT_EQ(out, back);
    return out;
}

TEST(ArrayUtils, LastRecentUsedList) {
    // Declared outside the block so that the nodes outlive the list, whose destructor still writes
    // to them.
    Cached a('a'), b('b'), c('c');
    {
        CacheList list;
        // Touch puts an object at the head and moves one that is already listed: a, ba, cba, then
        // acb.
        for (Cached* o : {&a, &b, &c, &a})
            list.Touch(o);
        EXPECT_EQ(Order(list), "acb");
        EXPECT_EQ(list.Tail(), &b.node);
        list.Remove(&c);
        EXPECT_EQ(Order(list), "ab");
        EXPECT_EQ(c.node.Next, nullptr);
        list.Remove(&c); // not listed: nothing changes
        EXPECT_EQ(Order(list), "ab");
        list.MoveToHead(&b.node);
        EXPECT_EQ(Order(list), "ba");
        list.Remove(&a);
        list.Remove(&b);
        EXPECT_EQ(list.Head(), nullptr);
        EXPECT_EQ(list.Tail(), nullptr);
        // Leaves b before c, so b.Next and c.Prev are set when the list is destroyed.
        list.Touch(&c);
        list.Touch(&b);
    }
    // The destructor cleared the links of the listed nodes.
    EXPECT_EQ(b.node.Next, nullptr);
    EXPECT_EQ(c.node.Prev, nullptr);
}

} // namespace
} // namespace korvo
