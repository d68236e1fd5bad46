// Value lists: compact integers and strings, the list stream against bytes
// built by hand (every type code, nesting, jumps), the list operations, and
// streams that lie about their counts, lengths, positions and depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ValueLists.h"
#include "platform/Streams.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::MessageOf;
using test::ToHex;

ComPtr<TValueList> NewValueList() {
    return ComPtr<TValueList>(new TValueList);
}

std::string ValueListBytes(const TValueList& list) {
    TMemoryStream stream;
    list.SaveToStream(stream);
    return std::string(stream.View());
}

TMemoryStream ValueListStream(std::string_view hex) {
    TMemoryStream stream;
    stream.WriteBuffer(HexString(hex));
    stream.SetPosition(0);
    return stream;
}

// Loading has to end exactly behind the closing code 20, so bytes left over fail the test that
// called this. An exception from LoadFromStream passes through before that check, which the tests
// of refused types rely on.
ComPtr<TValueList> ValueListFromHex(std::string_view hex) {
    auto list = NewValueList();
    TMemoryStream stream = ValueListStream(hex);
    list->LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size()) << hex;
    return list;
}

// Up to 127 a value takes one byte. Up to 32511 it takes two, the high part plus 0x80 first: 128
// is 80 80, that is 0 * 256 + 128. The remaining cases take the marker FF and four little-endian
// bytes. 32512 is 0x7F00, whose first byte would become FF, the marker itself, so the two-byte
// form has to stop one below it.
TEST(CompactIntTest, WritesAndReadsTheThreeForms) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "00"},
        {127, "7F"},
        {128, "80 80"},
        {32511, "FE FF"},
        {32512, "FF 00 7F 00 00"},
        {-1, "FF FF FF FF FF"},
        {2147483647, "FF FF FF FF 7F"},
    };
    for (const auto& [value, hex] : cases) {
        TMemoryStream stream;
        WriteCompactInt(stream, value);
        EXPECT_EQ(ToHex(stream.View()), hex) << value;
        stream.SetPosition(0);
        EXPECT_EQ(ReadCompactInt(stream), value);
        EXPECT_EQ(stream.Position(), stream.Size());
    }
    // Any first byte from 0x80 to 0xFE starts the two-byte form.
    TMemoryStream stream = ValueListStream("81 02");
    EXPECT_EQ(ReadCompactInt(stream), 0x102);
}

TEST(CompactWideStrTest, CountsUtf16CodeUnits) {
    TMemoryStream stream;
    WriteCompactWideStr(stream, "Aя😀");
    WriteCompactWideStr(stream, "");
    // The count 4 is one unit each for the two letters and two for the emoji, the surrogate pair
    // D83D DE00. Units are little-endian, and the last 00 is the empty string: a count with
    // nothing after it.
    EXPECT_EQ(ToHex(stream.View()), "04 41 00 4F 04 3D D8 00 DE 00");
    stream.SetPosition(0);
    EXPECT_EQ(ReadCompactWideStr(stream), "Aя😀");
    EXPECT_EQ(ReadCompactWideStr(stream), "");
}

TEST(ValueListStreamTest, EmptyAndMixedListsAgainstHandBuiltBytes) {
    auto list = NewValueList();
    EXPECT_EQ(ToHex(ValueListBytes(*list)), "00 20");

    list->SetVariant(1, Variant(int32_t(5)));
    list->NeedList(2);
    // Count 3; 00 for position 0, which SetVariant(1) left nil; 03 and four bytes for the int 5;
    // 22 for a nested list, which brings its own count 00 and end code 20; then the 20 of the
    // outer list.
    const std::string mixed = "03 00 03 05 00 00 00 22 00 20 20";
    EXPECT_EQ(ToHex(ValueListBytes(*list)), mixed);

    auto read = ValueListFromHex(mixed);
    ASSERT_EQ(read->GetCount(), 3);
    EXPECT_EQ(read->Item(0), nullptr);
    EXPECT_EQ(read->GetVariant(1), Variant(int32_t(5)));
    ASSERT_NE(read->GetList(2), nullptr);
    EXPECT_EQ(read->GetList(2)->GetCount(), 0);
    EXPECT_EQ(ValueListFromHex("00 20")->GetCount(), 0);
}

TEST(ValueListStreamTest, EveryTypeCodeRoundTrips) {
    const uint8_t bytes[] = {1, 2, 3};
    // Numbers are little-endian: the currency 1.5 is held as 15000 ten-thousandths, 0x3A98, hence
    // 98 3A. A boolean takes two bytes, and a byte array is A0, the element type 11, a length and
    // the raw bytes.
    const std::vector<std::pair<Variant, std::string>> cases = {
        {Variant::Null(), "01"},
        {Variant(int16_t(-2)), "02 FE FF"},
        {Variant(int32_t(-2)), "03 FE FF FF FF"},
        {Variant(1.5f), "04 00 00 C0 3F"},
        {Variant(1.5), "05 00 00 00 00 00 00 F8 3F"},
        {Variant(Currency::FromRaw(15000)), "06 98 3A 00 00 00 00 00 00"},
        {Variant::FromDate(2.0), "07 00 00 00 00 00 00 00 40"},
        {Variant("Ая", varOleStr), "08 02 10 04 4F 04"},
        {Variant(true), "0B FF FF"},
        {Variant(false), "0B 00 00"},
        {Variant(int8_t(-1)), "10 FF"},
        {Variant(uint8_t(200)), "11 C8"},
        {Variant(uint16_t(65535)), "12 FF FF"},
        {Variant(uint32_t(0x80000000u)), "13 00 00 00 80"},
        {Variant(int64_t(-2)), "14 FE FF FF FF FF FF FF FF"},
        {Variant::CreateByteArray(bytes), "A0 11 03 01 02 03"},
    };
    for (const auto& [value, item] : cases) {
        const std::string hex = "01 " + item + " 20";
        auto list = NewValueList();
        list->SetVariant(0, value);
        EXPECT_EQ(ToHex(ValueListBytes(*list)), hex) << VarTypeAsText(value.Type());
        EXPECT_EQ(ValueListFromHex(hex)->GetVariant(0), value) << hex;
    }
}

TEST(ValueListStreamTest, AnsiStringsAndByteArraysReadBackInTheirStreamForms) {
    auto list = NewValueList();
    // An ANSI string gets no code of its own: it goes out as 08 with UTF-16 units, so the reader
    // cannot tell it from a wide string.
    list->SetVariant(0, Variant::AnsiString("Ая"));
    EXPECT_EQ(ToHex(ValueListBytes(*list)), "01 08 02 10 04 4F 04 20");
    const Variant wide = ValueListFromHex("01 08 02 10 04 4F 04 20")->GetVariant(0);
    EXPECT_EQ(wide.Type(), varOleStr);
    EXPECT_EQ(wide.AsString(), "Ая");

    // Bounds are not stored: a byte array always reads back as 0..n-1.
    const VarArrayBound shifted[] = {{5, 6}};
    // Bounds 5 to 6 make two elements, still zero, hence the length 02 and 00 00. Nothing in the
    // bytes tells of the 5.
    Variant array = Variant::CreateArray(varByte, shifted);
    list->SetVariant(0, array);
    EXPECT_EQ(ToHex(ValueListBytes(*list)), "01 A0 11 02 00 00 20");
    const Variant read = ValueListFromHex("01 A0 11 02 07 09 20")->GetVariant(0);
    EXPECT_EQ(read.LowBound(1), 0);
    EXPECT_EQ(read.HighBound(1), 1);
    EXPECT_EQ(ToHex(std::string(read.Bytes().begin(), read.Bytes().end())), "07 09");
}

TEST(ValueListStreamTest, JumpsMoveThePositionOfTheNextItem) {
    auto forward = ValueListFromHex("03 21 02 03 05 00 00 00 20");
    ASSERT_EQ(forward->GetCount(), 3);
    EXPECT_EQ(forward->Item(0), nullptr);
    EXPECT_EQ(forward->Item(1), nullptr);
    EXPECT_EQ(forward->GetVariant(2), Variant(int32_t(5)));

    // Back to 0: the item there is replaced, a nil code leaves a position as it is.
    auto back = ValueListFromHex("02 03 01 00 00 00 03 02 00 00 00 21 00 03 09 00 00 00 00 20");
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(back->GetVariant(0), Variant(int32_t(9)));
    EXPECT_EQ(back->GetVariant(1), Variant(int32_t(2)));
}

TEST(ValueListStreamTest, TypeErrorsOfWritingAndReading) {
    auto list = NewValueList();
    list->SetVariant(0, Variant::FromError(1));
    TMemoryStream stream;
    EXPECT_EQ(MessageOf<Exception>([&] { list->SaveToStream(stream); }),
              "Unsupported variant type for writing.");
    EXPECT_EQ(MessageOf<Exception>([&] { ValueListFromHex("02 03 01 00 00 00 09 20"); }),
              "Unsupported variant type [9] readed.");
    // Type codes are compact integers too: FF 00 01 00 00 is the one code 256.
    EXPECT_EQ(MessageOf<Exception>([&] { ValueListFromHex("01 FF 00 01 00 00 20"); }),
              "Unsupported variant type [256] readed.");
}

TEST(ValueListStreamTest, TruncatedStreamKeepsWhatWasRead) {
    auto list = NewValueList();
    // The int 1, a nested list with the int 7, then code 03 with two of its four bytes. Items are
    // added as they are read and not taken back on failure, so a caller that catches EReadError is
    // left with a partly filled list.
    TMemoryStream stream = ValueListStream("03 03 01 00 00 00 22 01 03 07 00 00 00 20 03 02 00");
    EXPECT_THROW(list->LoadFromStream(stream), EReadError);
    // The position of the broken item exists, empty.
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetVariant(0), Variant(int32_t(1)));
    EXPECT_EQ(list->GetList(1)->GetVariant(0), Variant(int32_t(7)));
    EXPECT_EQ(list->Item(2), nullptr);
}

TEST(ValueListStreamTest, HostileStreamsAreRefusedBeforeAllocating) {
    // A huge count only reserves what the bytes left can hold.
    auto big = ValueListFromHex("FF FF FF FF 7F 03 01 00 00 00 03 02 00 00 00 20");
    EXPECT_EQ(big->GetCount(), 2);
    EXPECT_LE(big->Capacity(), 16);

    std::string nested;
    for (int i = 0; i < 100; ++i)
        nested += "01 22 ";
    std::string nestedOk;
    // Each 01 22 opens a list whose one item is another list. ValueListMaxDepth - 1 of them around
    // the innermost 00 20 reach the deepest level allowed, and each needs its own closing 20.
    for (int i = 0; i < ValueListMaxDepth - 1; ++i)
        nestedOk += "01 22 ";
    nestedOk += "00 20";
    for (int i = 0; i < ValueListMaxDepth - 1; ++i)
        nestedOk += " 20";
    EXPECT_EQ(ValueListFromHex(nestedOk)->GetCount(), 1);

    // Bad numbers raise the same EReadError as a cut-off stream, so a caller has one type to
    // catch. Jumps are held to the declared count: with 2 items, a jump to 3 is refused.
    const std::vector<std::string> cases = {
        "01 08 FF 00 CA 9A 3B 41 00 20", // a wide string of 10^9 code units
        "01 21 FF 00 00 00 40 20",       // a jump to 2^30
        "01 21 FF FF FF FF FF 20",       // a jump to -1
        "02 21 03 20",                   // a jump beyond the count
        nested + "00 20",                // 100 nested lists
        "01 A0 11 0A 01 02 20",          // a byte array longer than the stream
        "FF FF FF FF FF 20",             // a negative count
    };
    for (const std::string& hex : cases) {
        auto list = NewValueList();
        TMemoryStream stream = ValueListStream(hex);
        EXPECT_THROW(list->LoadFromStream(stream), EReadError) << hex;
    }
}

TEST(ValueListTest, PackDropsTrailingEmptiesAndNilsInnerOnes) {
    auto list = NewValueList();
    list->SetVariant(0, Variant(int32_t(1)));
    list->SetVariant(1, Variant(int32_t(0)));
    list->SetVariant(1, Variant());
    // Position 2 ends up with a list whose one position is nil. That counts as empty and is
    // dropped; position 1 is then the last one and goes too, leaving one position of three.
    list->NeedList(2)->SetVariant(0, Variant(int32_t(0)));
    list->GetList(2)->SetVariant(0, Variant());
    list->Pack();
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetVariant(0), Variant(int32_t(1)));

    // [Unassigned, 2]: the inner empty position becomes nil and stays.
    auto inner = NewValueList();
    // An empty list counts as an empty position, so Pack makes it nil. Removing the position
    // instead would move the 2 from index 1 to index 0.
    inner->NeedList(0);
    inner->SetVariant(1, Variant(int32_t(2)));
    inner->Pack();
    ASSERT_EQ(inner->GetCount(), 2);
    EXPECT_EQ(inner->Item(0), nullptr);
}

TEST(ValueListTest, PackOfAVariantHeldUnassigned) {
    // A variant position can only become Unassigned through its value.
    auto list = NewValueList();
    list->SetVariant(0, Variant(int32_t(1)));
    list->SetVariant(1, Variant(int32_t(3)));
    // SetVariant with an empty variant would make the position nil, so the value is cleared
    // directly in the item. The cast holds because SetVariant put a TVariantValue at this index.
    // The item still exists, yet HasValue is false, the stream gets 00 for it and Pack drops it.
    static_cast<TVariantValue*>(list->Item(1))->Value.Clear();
    EXPECT_FALSE(list->HasValue(1));
    EXPECT_EQ(ToHex(ValueListBytes(*list)), "02 03 01 00 00 00 00 20");
    list->Pack();
    EXPECT_EQ(list->GetCount(), 1);
}

TEST(ValueListTest, SetVariantGetVariantAndClearItem) {
    auto list = NewValueList();
    list->SetVariant(3, Variant(int32_t(7)));
    ASSERT_EQ(list->GetCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->Item(i), nullptr);
    EXPECT_EQ(list->GetVariant(3), Variant(int32_t(7)));
    EXPECT_TRUE(list->GetVariant(1).IsEmpty());
    EXPECT_TRUE(list->GetVariant(10).IsEmpty());

    // A variant stored over a variant keeps the item and changes its value, so the pointer must
    // stay the same. Storing an empty variant further down makes the position nil.
    TObject* const held = list->Item(3);
    list->SetVariant(3, Variant("x"));
    EXPECT_EQ(list->Item(3), held);
    EXPECT_EQ(list->GetVariant(3), Variant("x"));
    EXPECT_TRUE(list->HasValue(3));
    EXPECT_FALSE(list->HasValue(2));
    EXPECT_FALSE(list->HasValue(9));

    list->SetVariant(3, Variant());
    EXPECT_EQ(list->Item(3), nullptr);
    list->SetVariant(2, Variant(int32_t(1)));
    list->ClearItem(2);
    list->ClearItem(20);
    EXPECT_EQ(list->Item(2), nullptr);
    EXPECT_EQ(list->GetCount(), 4);
}

TEST(ValueListTest, ListsAndVariantsAtOnePosition) {
    auto list = NewValueList();
    list->SetVariant(1, Variant(int32_t(4)));
    // Raising keeps the two outcomes apart: a nil result already means that the position is empty
    // or past the end, as the next two checks show.
    EXPECT_EQ(MessageOf<Exception>([&] { list->GetList(1); }),
              "Attempt to get list at index [1], while value is variant (TValueList.GetList).");
    EXPECT_EQ(list->GetList(0), nullptr);
    EXPECT_EQ(list->GetList(5), nullptr);

    // Where GetList raised, NeedList discards the variant and puts an empty list in its place.
    // Called again, it returns that same list instead of a new one.
    TValueList* const nested = list->NeedList(1);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetCount(), 0);
    EXPECT_EQ(list->GetList(1), nested);
    EXPECT_EQ(list->NeedList(1), nested);
    EXPECT_FALSE(list->HasValue(1));
    EXPECT_EQ(MessageOf<Exception>([&] { list->GetVariant(1); }),
              "Attempt to get variant at index [1], while value is list (TValueList.GetVariant).");

    // A variant replaces the list.
    list->SetVariant(1, Variant(int32_t(5)));
    EXPECT_EQ(list->GetVariant(1), Variant(int32_t(5)));
}

TEST(ValueListTest, AssignCopiesDeeply) {
    auto source = NewValueList();
    source->SetVariant(1, Variant("a"));
    source->NeedList(2)->SetVariant(0, Variant(int32_t(8)));
    auto copy = NewValueList();
    copy->SetVariant(5, Variant(int32_t(1)));
    copy->Assign(source.Get());
    EXPECT_EQ(ValueListBytes(*copy), ValueListBytes(*source));
    EXPECT_NE(copy->Item(1), source->Item(1));
    EXPECT_NE(copy->GetList(2), source->GetList(2));
    // Equal bytes would also result from shared items. The pointers are therefore compared, and
    // the source is changed after the copy, which has to keep its 8.
    source->GetList(2)->SetVariant(0, Variant(int32_t(9)));
    EXPECT_EQ(copy->GetList(2)->GetVariant(0), Variant(int32_t(8)));

    // Assigning a list to itself has to keep its three positions; clearing the target before
    // copying would empty the source as well.
    copy->Assign(copy.Get());
    EXPECT_EQ(copy->GetCount(), 3);
    copy->Assign(nullptr);
    EXPECT_EQ(copy->GetCount(), 0);
}

TEST(ValueTypeTest, HandlersByKindOfPosition) {
    auto list = NewValueList();
    list->SetVariant(0, Variant(int32_t(1)));
    list->NeedList(1);
    // ForValue picks the handler by the kind of item, with the base class serving nil. typeid on
    // these references gives the dynamic type, so the first check would fail for a derived
    // handler.
    const TValueType& none = TValueType::ForValue(nullptr);
    const TValueType& variant = TValueType::ForValue(list->Item(0));
    const TValueType& nested = TValueType::ForValue(list->Item(1));
    EXPECT_EQ(typeid(none), typeid(TValueType));
    EXPECT_EQ(typeid(variant), typeid(TVariantValueType));
    EXPECT_EQ(typeid(nested), typeid(TListValueType));
    EXPECT_TRUE(TValueType::ForValue(nullptr).IsEmpty(nullptr));
    EXPECT_EQ(TValueType::ForValue(nullptr).Copy(nullptr), nullptr);
    EXPECT_FALSE(TValueType::ForValue(list->Item(0)).IsEmpty(list->Item(0)));
    EXPECT_TRUE(TValueType::ForValue(list->Item(1)).IsEmpty(list->Item(1)));
}

} // namespace
} // namespace korvo
