// Binary identifiers: byte layout, text forms, ordering and the two containers.
#include "base/BinIds.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/MessageOf.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;

// Space first, then number: the order of both the fields and the text form, but not the order of
// comparison.
TBinId Id(uint16_t space, uint32_t number) {
    return TBinId{space, number};
}

TEST(BinIds, LayoutIsPackedLittleEndian) {
    // Each byte has a different value, so a swapped field or padding would show. An identifier
    // takes 2 + 4 = 6 bytes, and the three in TObjectInfo take 18.
    const TBinId id = Id(0x0102, 0x03040506);
    EXPECT_EQ(test::ToHex(&id, sizeof id), "02 01 06 05 04 03");
    const TObjectInfo info{Id(1, 2), Id(3, 4), Id(5, 6)};
    EXPECT_EQ(test::ToHex(&info, sizeof info), "01 00 02 00 00 00 03 00 04 00 00 00 05 00 06 00 00 00");
}

TEST(BinIds, TextToIdentifier) {
    // Four hexadecimal digits for the space and eight for the number: 0ABC is 2748. Surrounding
    // blanks are ignored, and a text of nothing but blanks is the zero identifier. Anything else
    // that is not exactly twelve digits fails.
    const struct {
        const char* text;
        bool ok;
        uint16_t space;
        uint32_t number;
    } cases[] = {
        {"  0001000000FF ", true, 1, 255},
        {"0001000000ff", true, 1, 255},
        {"FFFFFFFFFFFF", true, 0xFFFF, 0xFFFFFFFF},
        {"0ABC00000005", true, 2748, 5},
        {"\t\r\n", true, 0, 0},
        {"", true, 0, 0},
        {"0001000000F", false, 0, 0},
        {"0001000000FG", false, 0, 0},
        {"0001000000FF0", false, 0, 0},
        {"0001 000000F", false, 0, 0},
        {"NOID", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts as neither zero nor an expected value, so a success that writes nothing is
        // caught.
        TBinId id = Id(9, 9);
        EXPECT_EQ(TryStrToBinId(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(BinIdToStr(id), BinIdToStr(Id(c.space, c.number))) << c.text;
        }
    }
    EXPECT_EQ(MessageOf<Exception>([] { StrToBinId("x"); }), "Invalid identifier: [x]");
    // The message quotes the text as it was passed in, blanks included.
    EXPECT_EQ(MessageOf<Exception>([] { StrToBinId(" 0001000000F "); }), "Invalid identifier: [ 0001000000F ]");
    EXPECT_THROW(StrToBinId("G"), EConvertError);
}

TEST(BinIds, IdentifierToText) {
    EXPECT_EQ(BinIdToStr(Id(2748, 5)), "0ABC00000005");
    EXPECT_EQ(BinIdToStr(Id(0, 0)), "000000000000");
    EXPECT_EQ(BinIdToStr(Id(0xFFFF, 0xDEADBEEF)), "FFFFDEADBEEF");
    // Lower case is read, but the output is in upper case.
    EXPECT_EQ(BinIdToStr(StrToBinId("00a1000b00c2")), "00A1000B00C2");
}

TEST(BinIds, HexDigits) {
    uint8_t v = 0;
    EXPECT_TRUE(TryHexDigitValue('7', v) && v == 7);
    EXPECT_TRUE(TryHexDigitValue('c', v) && v == 12);
    EXPECT_TRUE(TryHexDigitValue('F', v) && v == 15);
    EXPECT_FALSE(TryHexDigitValue('g', v));
    // The slash comes directly before 0 in the character table, which tests the lower edge of the
    // digits.
    EXPECT_FALSE(TryHexDigitValue('/', v));
    EXPECT_TRUE(HexPairToByte('a', '5', v) && v == 0xA5);
    EXPECT_FALSE(HexPairToByte('5', 'x', v));
}

TEST(BinIds, CompareOrdersByNumberFirst) {
    // The number decides first: 1 is below 2, although the spaces are the other way round. The
    // space matters only for equal numbers.
    EXPECT_EQ(CompareBinIds(Id(2, 1), Id(1, 2)), -1);
    EXPECT_EQ(CompareBinIds(Id(1, 2), Id(2, 1)), 1);
    EXPECT_EQ(CompareBinIds(Id(1, 5), Id(2, 5)), -1);
    EXPECT_EQ(CompareBinIds(Id(0, 0x80000000u), Id(0, 1)), 1); // unsigned
    // The space is unsigned too; as a signed value 0x8000 would be negative and sort first.
    EXPECT_EQ(CompareBinIds(Id(0x8000, 1), Id(1, 1)), 1);
    EXPECT_EQ(CompareBinIds(Id(3, 4), Id(3, 4)), 0);
    EXPECT_TRUE(BinIdsEqual(Id(3, 4), Id(3, 4)));
    EXPECT_FALSE(BinIdsEqual(Id(3, 4), Id(4, 3)));
}

TEST(BinIds, StringsToBinIds) {
    TStringList list;
    list.Add("000100000002");
    // An empty line becomes the zero identifier and is not skipped, so the indexes of list and
    // array stay in step.
    list.Add("");
    TBinIdDynArray ids;
    StringsToBinIds(list, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(BinIdsEqual(ids[0], Id(1, 2)));
    EXPECT_TRUE(BinIdsEqual(ids[1], Id(0, 0)));
    list.Add("bad");
    EXPECT_EQ(MessageOf<Exception>([&] { StringsToBinIds(list, ids); }), "Invalid identifier: [bad]");
}

TEST(BinIdArray, GrowsAndChecksIndexes) {
    TBinIdArray a;
    a.Init(1);
    EXPECT_EQ(a.Add(Id(1, 10)), 0);
    EXPECT_EQ(a.Add(Id(1, 20)), 1);
    EXPECT_EQ(a.Items.size(), 2u); // 1 doubled
    a.Add(Id(1, 30));
    EXPECT_EQ(a.Items.size(), 4u);
    a.Grow(9);
    EXPECT_EQ(a.Items.size(), 9u); // twice 4 is not enough
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_TRUE(BinIdsEqual(a.Get(2), Id(1, 30)));
    // The limit is the count of 3, although Items has 9 slots by now.
    EXPECT_EQ(MessageOf<Exception>([&] { a.Get(3); }), "Index out of bounds 3 (3)");
    EXPECT_THROW(a.Get(-1), ERangeError);
    EXPECT_THROW(a.Init(-1), ERangeError);
}

TEST(BinIdArray, IndexOfLinearAndSorted) {
    TBinIdArray a;
    a.Init(0);
    for (const TBinId& id : {Id(1, 5), Id(2, 1), Id(1, 2), Id(2, 1), Id(7, 3)})
        a.Add(id);
    // The unsorted search goes from the front and finds the first of the two equal entries.
    EXPECT_EQ(a.IndexOf(Id(2, 1)), 1);
    EXPECT_EQ(a.IndexOf(Id(9, 9)), -1);
    // Sorted by number and then space, the entries are (2,1), (2,1), (1,2), (7,3), (1,5).
    a.Sort();
    EXPECT_TRUE(a.Sorted);
    EXPECT_EQ(BinIdToStr(a.Get(0)), "000200000001");
    EXPECT_EQ(BinIdToStr(a.Get(2)), "000100000002");
    // The equal entries are now at 0 and 1, and the sorted search must also return the first.
    EXPECT_EQ(a.IndexOf(Id(2, 1)), 0);
    EXPECT_EQ(a.IndexOf(Id(7, 3)), 3);
    EXPECT_EQ(a.IndexOf(Id(1, 1)), -1);
    // The new entry goes to the end although it is the smallest. Clearing Sorted is what lets the
    // next search find it there, at index 5.
    a.Add(Id(0, 0));
    EXPECT_FALSE(a.Sorted);
    EXPECT_EQ(a.IndexOf(Id(0, 0)), 5);
}

TEST(BinIdPairList, AddFindDelete) {
    TBinIdPairList list;
    list.Add(Id(1, 1), Id(1, 2));
    EXPECT_EQ(list.Items.size(), 1u); // from 0 to 1
    list.Add(Id(1, 3), Id(1, 4));
    list.Add(Id(1, 5), Id(1, 6));
    EXPECT_EQ(list.Items.size(), 4u);
    // A pair has no direction: either order of the two identifiers finds it, but both must be in
    // the same pair.
    EXPECT_EQ(list.IndexOf(Id(1, 4), Id(1, 3)), 1);
    EXPECT_EQ(list.IndexOf(Id(1, 3), Id(1, 4)), 1);
    EXPECT_EQ(list.IndexOf(Id(1, 3), Id(1, 5)), -1);

    list.Delete(0); // the last pair moves in
    EXPECT_EQ(list.GetCount(), 2);
    // Delete does not keep the order, so an index held from before may now name another pair.
    EXPECT_TRUE(BinIdsEqual(list.Get(0).A, Id(1, 5)));
    EXPECT_TRUE(BinIdPairContains(list.Get(1), Id(1, 4)));
    EXPECT_FALSE(BinIdPairContains(list.Get(1), Id(1, 5)));
    EXPECT_EQ(MessageOf<Exception>([&] { list.Delete(2); }), "Index out of bounds 2 (2)");
    EXPECT_EQ(MessageOf<Exception>([&] { list.Delete(-1); }), "Index out of bounds -1 (2)");
    EXPECT_EQ(MessageOf<Exception>([&] { list.Get(5); }), "Index out of bounds 5 (2)");
    EXPECT_THROW(list.Get(-1), ERangeError);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // The search must stop at the count, because slots behind it may still hold old pairs.
    EXPECT_EQ(list.IndexOf(Id(1, 5), Id(1, 6)), -1);
}

TEST(BinIdHashSet, HoldsEachIdentifierOnce) {
    TBinIdHashSet* set = nullptr;
    TakeRef(set, new TBinIdHashSet);
    // The key is the six raw bytes of an identifier, and no value is stored with it.
    EXPECT_EQ(set->KeySize(), 6);
    EXPECT_EQ(set->ValueSize(), 0);
    EXPECT_EQ(set->GetBucketCount(), 1024);
    const TBinId a{1, 0x3E9};
    const TBinId b{0x3E9, 1}; // the same bytes in other fields: another key
    EXPECT_FALSE(set->Contains(a));
    set->Add(a);
    set->Add(a); // again: no error
    EXPECT_TRUE(set->Contains(a));
    EXPECT_FALSE(set->Contains(b));
    set->Add(b);
    // Three calls to Add, but only two different keys.
    EXPECT_EQ(set->Count(), 2);
    FreeRef(set);
}

} // namespace
} // namespace korvo
