/*
 * Pins the binary form in which strings, numbers and variants travel, by comparing the writer's
 * output with hex laid out by hand and feeding the same hex to the reader. TStrMarshal appends to
 * one buffer and TStrUnmarshal moves one position through its bytes, so values must be read in the
 * order, and with the string flags, they were written with. A variant starts with a two-byte
 * little-endian type tag, and an array adds its element type, dimension count, element size and
 * bounds before the elements. The later tests give the reader short, malformed or oversized input
 * and check the error, the position left behind and the limits on memory and nesting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "db/StrMarshals.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {

// gtest finds this function through the argument's type, so it stays outside the unnamed namespace
// below. Without it a failed comparison would not show a readable type and value.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << VarTypeAsText(v.Type());
    // A value without a text form may throw here; the type is already printed by then, and the
    // failure report must not be cut short by a second error.
    try {
        if (!v.IsArray() && !v.IsEmptyOrNull()) *os << " " << v.AsString();
    } catch (const Exception&) {
    }
}

namespace {

using test::HexBytes;
using test::ToHex;

std::string MarshalHex(const Variant& value, uint8_t flags = MarshalAnsiStrings) {
    TStrMarshal m(flags);
    m.WriteVariant(value);
    return ToHex(m.GetBytes());
}

// Besides decoding, this checks that the value used up its bytes exactly, so a reader that stops
// early fails even when the value looks right.
Variant Unmarshal(std::string_view hex, uint8_t flags = MarshalAnsiStrings) {
    TStrUnmarshal u(HexBytes(hex), flags);
    Variant value = u.ReadVariant();
    EXPECT_EQ(u.Remaining(), 0u) << hex;
    return value;
}

// Bounds are inclusive low and high pairs. The values are stored by flat position, which is also
// their order in the marshalled bytes.
Variant IntArray(std::vector<VarArrayBound> bounds, const std::vector<int32_t>& values) {
    Variant array = Variant::CreateArray(varInteger, bounds);
    for (size_t i = 0; i < values.size(); ++i)
        array.SetElementAt(int64_t(i), Variant(values[i]));
    return array;
}

using test::EndOfData;

// Plain values carry no type tag, so only the order of calls tells the reader what comes next.
// Strings, byte blocks and string arrays start with a four-byte little-endian count.
TEST(StrMarshal, PlainValuesGoldenBytes) {
    TStrMarshal m;
    m.WriteString("abc");
    m.WriteString("");
    m.WriteByte(0xAB);
    m.WriteInteger(-2);
    m.WriteInt64(0x0102030405060708);
    m.WriteDouble(1.0);
    m.WriteBytes(HexBytes("01 02"));
    m.WriteStringArray(std::vector<std::string>{"Я", ""});
    // "Я" is the single byte DF in windows-1251, hence the count 1, although the source text holds
    // two bytes of UTF-8. Passing the expected hex through HexBytes and ToHex gives both sides the
    // same spacing.
    EXPECT_EQ(ToHex(m.GetBytes()), ToHex(HexBytes("03000000 616263"
                                                  "00000000"
                                                  "AB"
                                                  "FEFFFFFF"
                                                  "0807060504030201"
                                                  "000000000000F03F"
                                                  "02000000 0102"
                                                  "02000000 01000000 DF 00000000")));

    // The reads mirror the writes above one for one; a single read of another width would shift
    // all that follow.
    TStrUnmarshal u(m.GetBytes(), MarshalAnsiStrings);
    EXPECT_EQ(u.ReadString(), "abc");
    EXPECT_EQ(u.ReadString(), "");
    EXPECT_EQ(u.ReadByte(), 0xAB);
    EXPECT_EQ(u.ReadInteger(), -2);
    EXPECT_EQ(u.ReadInt64(), 0x0102030405060708);
    EXPECT_EQ(u.ReadDouble(), 1.0);
    EXPECT_EQ(u.ReadBytes(), HexBytes("01 02"));
    EXPECT_EQ(u.ReadStringArray(), (std::vector<std::string>{"Я", ""}));
    EXPECT_EQ(u.Remaining(), 0u);

    // Without the ANSI flag strings are UTF-16LE, counted in code units.
    TStrMarshal wide(0);
    // Two code units, 0061 and 042F, make the count 2 while four bytes follow.
    wide.WriteString("aЯ");
    EXPECT_EQ(ToHex(wide.GetBytes()), ToHex(HexBytes("02000000 6100 2F04")));
    TStrUnmarshal wideReader(wide.GetBytes(), 0);
    EXPECT_EQ(wideReader.ReadString(), "aЯ");
}

// Each value is checked in both directions against the same bytes. The raw currency 15000 is 3A98
// in hex and is stored as an eight-byte integer, and the error code is 80020004. A Boolean takes
// one byte here, FF for True, unlike the two bytes it takes inside an array.
TEST(StrMarshal, ScalarVariantsGoldenBytes) {
    const struct {
        Variant Value;
        const char* Hex;
    } cases[] = {
        {Variant(), "0000"},
        {Variant::Null(), "0100"},
        {Variant(int16_t(-2)), "0200 FEFF"},
        {Variant(int32_t(0x01020304)), "0300 04030201"},
        {Variant(1.5f), "0400 0000C03F"},
        {Variant(-2.0), "0500 00000000000000C0"},
        {Variant(Currency::FromRaw(15000)), "0600 983A000000000000"},
        {Variant::FromDate(2.5), "0700 0000000000000440"},
        {Variant("aЯ"), "0800 04000000 6100 2F04"},
        {Variant(""), "0800 00000000"},
        {Variant::FromError(-2147352572), "0A00 04000280"},
        {Variant(true), "0B00 FF"},
        {Variant(false), "0B00 00"},
        {Variant(int8_t(-1)), "1000 FF"},
        {Variant(uint8_t(200)), "1100 C8"},
        {Variant(uint16_t(0xFFFE)), "1200 FEFF"},
        {Variant(uint32_t(0xFFFFFFFE)), "1300 FEFFFFFF"},
        {Variant(int64_t(-3)), "1400 FDFFFFFFFFFFFFFF"},
        {Variant::AnsiString("Яa"), "0001 02000000 DF61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex);
        EXPECT_EQ(MarshalHex(c.Value), ToHex(HexBytes(c.Hex)));
        EXPECT_EQ(Unmarshal(c.Hex), c.Value);
    }
    // Tag 256 follows the flags; tag 8 is UTF-16 whatever they say.
    EXPECT_EQ(MarshalHex(Variant::AnsiString("Я"), 0), ToHex(HexBytes("0001 01000000 2F04")));
    // The unit of the count depends on the tag. Under tag 256 without the ANSI flag "Я" counts as
    // 1, a code unit; under tag 8 the same two bytes count as 2.
    EXPECT_EQ(Unmarshal("0001 01000000 2F04", 0), Variant::AnsiString("Я"));
    EXPECT_EQ(MarshalHex(Variant("Я"), 0), ToHex(HexBytes("0800 02000000 2F04")));
    // The reader takes any non-zero byte as True.
    EXPECT_EQ(Unmarshal("0B00 01"), Variant(true));
}

TEST(StrMarshal, ArraysGoldenBytes) {
    // Read in order: array tag 2000, element type 3, one dimension, element size 4, bounds 0 to 2,
    // then the three integers. The array mark and the element type are separate words, not one
    // combined tag.
    const std::string intArray = "0020 0300 01000000 04000000 00000000 02000000 01000000 02000000 03000000";
    // Guards the handwritten hex itself: 2 + 2 + 4 + 4 + 8 + 12 = 32 bytes.
    EXPECT_EQ(HexBytes(intArray).size(), 32u);
    EXPECT_EQ(MarshalHex(IntArray({{0, 2}}, {1, 2, 3})), ToHex(HexBytes(intArray)));
    EXPECT_EQ(Unmarshal(intArray), IntArray({{0, 2}}, {1, 2, 3}));

    // Two dimensions: the first index varies fastest.
    Variant grid = Variant::CreateArray(varInteger, std::vector<VarArrayBound>{{0, 1}, {0, 2}});
    // Each value spells its own indices, so swapped dimensions would be visible. The bytes must
    // hold 0, 10, 1, 11, 2, 12.
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 0; i <= 1; ++i)
            grid.SetElement(std::vector<int32_t>{i, j}, Variant(10 * i + j)); // (i,j) -> ij
    // The bounds follow in index order, 0 to 1 and then 0 to 2, ahead of the six elements.
    const std::string gridHex = "0020 0300 02000000 04000000 00000000 01000000 00000000 02000000"
                                "00000000 0A000000 01000000 0B000000 02000000 0C000000";
    EXPECT_EQ(MarshalHex(grid), ToHex(HexBytes(gridHex)));
    EXPECT_EQ(Unmarshal(gridHex), grid);

    const struct {
        Variant Value;
        const char* Hex;
    } cases[] = {
        // Array Booleans are 2 bytes, 0 or FFFF.
        {[] {
             // Only the first element is set; the second keeps its default and must come out as
             // 0000. The lower bound 1 goes into the header, while SetElementAt still counts from
             // 0.
             Variant a = Variant::CreateArray(varBoolean, std::vector<VarArrayBound>{{1, 2}});
             a.SetElementAt(0, Variant(true));
             return a;
         }(),
         "0020 0B00 01000000 02000000 01000000 02000000 FFFF 0000"},
        {Variant::CreateByteArray(HexBytes("AA BB")), "0020 1100 01000000 01000000 00000000 01000000 AABB"},
        // Wide strings: the sender's handle size 4, then count + UTF-16LE each.
        {[] {
             // The element left unset is written as an empty string, a bare zero count. The count
             // of "a" is 2 because elements count bytes, as tag 8 does for a single string.
             Variant a = Variant::CreateArray(varOleStr, std::vector<VarArrayBound>{{0, 1}});
             a.SetElementAt(0, Variant("a"));
             return a;
         }(),
         "0020 0800 01000000 04000000 00000000 01000000 02000000 6100 00000000"},
        // Variants: the handle size 16, then whole variants.
        {Variant::CreateVariantArray(std::vector<Variant>{Variant::AnsiString("x"), Variant()}),
         "0020 0C00 01000000 10000000 00000000 01000000 0001 01000000 78 0000"},
        {Variant::CreateArray(varDouble, std::vector<VarArrayBound>{{5, 4}}),
         "0020 0500 01000000 08000000 05000000 04000000"},
    };
    // The last case has bounds 5 to 4: an upper bound one below the lower means no elements, so
    // the value ends with its header and must still compare equal once read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex);
        EXPECT_EQ(MarshalHex(c.Value), ToHex(HexBytes(c.Hex)));
        EXPECT_EQ(Unmarshal(c.Hex), c.Value);
    }
    // The word 0001 is neither 0 nor FFFF, yet it reads as True, so the reader accepts more than
    // the writer produces.
    EXPECT_EQ(Unmarshal("0020 0B00 01000000 02000000 00000000 00000000 0100").GetElementAt(0), Variant(true));
}

// Mixes both string kinds, empties, nulls and a two-dimensional array with bounds starting at -1
// and 3, to show that bounds and types survive inside other arrays.
TEST(StrMarshal, NestedArraysRoundTrip) {
    const Variant inner = Variant::CreateVariantArray(
        std::vector<Variant>{Variant("wide"), Variant::Null(), IntArray({{-1, 0}, {3, 3}}, {7, 8}),
                             Variant(Currency::FromRaw(-1))});
    const Variant outer = Variant::CreateVariantArray(std::vector<Variant>{
        Variant::AnsiString("Привет"), inner, Variant(), Variant::CreateByteArray(HexBytes("00"))});
    for (uint8_t flags : {uint8_t(0), MarshalAnsiStrings}) {
        TStrMarshal m(flags);
        m.WriteVariant(outer);
        // The trailing integer is read back only if the nested arrays ended at exactly the right
        // byte.
        m.WriteInteger(42);
        TStrUnmarshal u(m.GetBytes(), flags);
        EXPECT_EQ(u.ReadVariant(), outer);
        EXPECT_EQ(u.ReadInteger(), 42);
    }
}

// A caller may catch the error and go on with the same buffer, so a failed write must leave no
// partial value in it. The last case fails on its second element, which means the array header and
// the valid first element must not remain either.
TEST(StrMarshal, RejectedVariantsLeaveTheBufferUnchanged) {
    // The by-reference variant points to this one, so it has to outlive the table.
    Variant target(5);
    const struct {
        Variant Value;
        const char* Message;
    } cases[] = {
        {Variant::ByRef(&target), "Variant marshal error: variant ByRef"},
        {Variant(static_cast<IDispatch*>(nullptr)), "Variant marshal error: invalid variant type"},
        {Variant(uint64_t(1)), "Variant marshal error: invalid variant type"},
        {Variant("x", varStrArg), "Variant marshal error: invalid variant type"},
        {Variant::CreateArray(varDispatch, std::vector<VarArrayBound>{{0, 0}}),
         "Array marshaling error: invalid variant type."},
        {Variant::CreateVariantArray(
             std::vector<Variant>{Variant(1), Variant(static_cast<IUnknown*>(nullptr))}),
         "Variant marshal error: invalid variant type"},
    };
    for (const auto& c : cases) {
        TStrMarshal m;
        // Earlier content makes the test stricter: the buffer has to return to its former length,
        // not just become empty.
        m.WriteInteger(7);
        EXPECT_EQ(test::MessageOf<Exception>([&] { m.WriteVariant(c.Value); }), c.Message);
        EXPECT_EQ(ToHex(m.GetBytes()), "07 00 00 00");
    }
}

// A tag's validity depends on where it stands. Tag 12 is an element type but no value of its own,
// tag 256 is a value but no element type, and 2003, which joins the array mark with a type, is
// refused.
TEST(StrUnmarshal, BadTagsAndElementTypes) {
    const struct {
        const char* Hex;
        const char* Message;
    } cases[] = {
        {"0900 00000000", "Variant unmarshaling error: Invalid variant type"}, // dispatch
        {"0C00", "Variant unmarshaling error: Invalid variant type"},
        {"1500 0000000000000000", "Variant unmarshaling error: Invalid variant type"},
        {"0320 00000000", "Variant unmarshaling error: Invalid variant type"},
        {"FFFF", "Variant unmarshaling error: Invalid variant type"},
        {"0020 0900 01000000 04000000 00000000 00000000 00000000",
         "Array unmarshal error: invalid element type."},
        {"0020 0001 01000000 04000000 00000000 00000000 00000000",
         "Array unmarshal error: invalid element type."},
        // A fixed-size element of another size than its type's.
        {"0020 0300 01000000 08000000 00000000 00000000 0000000000000000",
         "Array unmarshal error: invalid element type."},
    };
    for (const auto& c : cases) {
        TStrUnmarshal u(HexBytes(c.Hex), MarshalAnsiStrings);
        EXPECT_EQ(test::MessageOf<Exception>([&] { u.ReadVariant(); }), c.Message) << c.Hex;
    }
}

// A fixed-size read that fails moves nothing, whereas a counted read fails after its count and
// leaves the position behind it. For the string array that is 9: four bytes of array count, four
// of the first string's count and its one byte, with the failure on the second string's count.
TEST(StrUnmarshal, EndOfDataKeepsThePositionOfTheFailingRead) {
    const struct {
        const char* Hex;
        std::function<void(TStrUnmarshal&)> Read;
        // For a variant the two-byte tag stays consumed too: tag and count give 6 for the string,
        // the tag alone gives 2 for the double.
        size_t PositionAfter;
    } cases[] = {
        {"010203", [](TStrUnmarshal& u) { u.ReadInteger(); }, 0},
        {"", [](TStrUnmarshal& u) { u.ReadByte(); }, 0},
        {"01", [](TStrUnmarshal& u) { u.ReadSmallInt(); }, 0},
        {"01020304050607", [](TStrUnmarshal& u) { u.ReadInt64(); }, 0},
        {"01020304050607", [](TStrUnmarshal& u) { u.ReadDouble(); }, 0},
        // The count stays consumed.
        {"05000000 6162", [](TStrUnmarshal& u) { u.ReadString(); }, 4},
        {"FFFFFFFF 6162", [](TStrUnmarshal& u) { u.ReadString(); }, 4},
        {"FEFFFFFF", [](TStrUnmarshal& u) { u.ReadBytes(); }, 4},
        {"03000000 0102", [](TStrUnmarshal& u) { u.ReadBytes(); }, 4},
        {"03000000 01000000 61", [](TStrUnmarshal& u) { u.ReadStringArray(); }, 9},
        {"0800 03000000 6100", [](TStrUnmarshal& u) { u.ReadVariant(); }, 6},
        {"0500 0000", [](TStrUnmarshal& u) { u.ReadVariant(); }, 2},
    };
    for (const auto& c : cases) {
        TStrUnmarshal u(HexBytes(c.Hex), MarshalAnsiStrings);
        EXPECT_EQ(test::MessageOf<Exception>([&] { c.Read(u); }), EndOfData) << c.Hex;
        EXPECT_EQ(u.GetPosition(), c.PositionAfter) << c.Hex;
    }
    // Without the ANSI flag the count is of code units.
    TStrUnmarshal wide(HexBytes("02000000 6100"), 0);
    // Two code units need four bytes and only two are there; taken as a byte count, the same input
    // would pass.
    EXPECT_EQ(test::MessageOf<Exception>([&] { wide.ReadString(); }), EndOfData);

    TStrUnmarshal empty;
    EXPECT_EQ(test::MessageOf<Exception>([&] { empty.Take(1); }), EndOfData);
    // Asking for nothing succeeds even at the end of the data. The pointer is compared with data()
    // because that of an empty vector may be null.
    EXPECT_EQ(empty.Take(0), empty.GetBytes().data());
    // A negative size must not move the position backwards, so it is reported like missing data.
    EXPECT_EQ(test::MessageOf<Exception>([&] { empty.Take(-1); }), EndOfData);
}

// The announced size has to be compared with the bytes left before memory is taken, and the
// arithmetic must not wrap. In the first case 2^31 times 2^31 elements of 4 bytes make 2^64, which
// is zero in 64 bits; in the fourth, 65536 times 65536 is zero in 32 bits. Bounds from -2^31 to
// 2^31-1 overflow already when one dimension is counted.
TEST(StrUnmarshal, HostileArrayHeadersFailBeforeAllocating) {
    // Headers that describe no possible array get this message instead: 0, 65 or -1 dimensions, or
    // an upper bound of 2 under a lower bound of 5.
    const std::string createError = "Error creating variant or safe array";
    const struct {
        const char* Hex;
        std::string Message;
    } cases[] = {
        // Two dimensions 0..2^31-1 in a 30-byte body.
        {"0020 0300 02000000 04000000 00000000 FFFFFF7F 00000000 FFFFFF7F 0000", EndOfData},
        {"0020 0C00 01000000 10000000 00000000 F0FFFF7F 0000", EndOfData},
        {"0020 0800 01000000 04000000 00000000 FFE0F505 00000000", EndOfData},
        {"0020 1100 02000000 01000000 00000000 FFFF0000 00000000 FFFF0000 00", EndOfData},
        {"0020 1100 01000000 01000000 00000080 FFFFFF7F", EndOfData},
        // Three elements announced, two sent.
        {"0020 0300 01000000 04000000 00000000 02000000 01000000 02000000", EndOfData},
        {"0020 0300 00000000 04000000", createError},
        {"0020 0300 41000000 04000000", createError},
        {"0020 0300 FFFFFFFF 04000000", createError},
        {"0020 0300 01000000 04000000 05000000 02000000", createError},
    };
    for (const auto& c : cases) {
        TStrUnmarshal u(HexBytes(c.Hex), MarshalAnsiStrings);
        EXPECT_EQ(test::MessageOf<Exception>([&] { u.ReadVariant(); }), c.Message) << c.Hex;
    }
    // An empty dimension makes the whole array empty, whatever the others say.
    const Variant empty = Unmarshal("0020 0C00 02000000 10000000 00000000 FFE0F505 01000000 00000000");
    // The first dimension announces 100,000,000 elements and the second, 1 to 0, none. The product
    // is zero, so no element bytes are needed and the array is accepted.
    EXPECT_EQ(empty.ElementCount(), 0);
}

TEST(StrUnmarshal, ArrayNestingIsBounded) {
    // Each level is a 20-byte header of a one-element variant array whose element is the next
    // level; the innermost value is the integer 42, 2A in hex.
    const auto nested = [](int depth) {
        std::string hex;
        for (int i = 0; i < depth; ++i)
            hex += "0020 0C00 01000000 10000000 00000000 00000000 ";
        return hex + "0300 2A000000";
    };
    Variant value = Unmarshal(nested(MaxMarshalArrayNesting));
    // Unwrapping the same number of levels shows that none was dropped.
    for (int i = 0; i < MaxMarshalArrayNesting; ++i)
        value = value.GetElementAt(0);
    EXPECT_EQ(value, Variant(42));

    // The limit itself is allowed; one level more is refused, although the bytes are well formed.
    TStrUnmarshal u(HexBytes(nested(MaxMarshalArrayNesting + 1)), MarshalAnsiStrings);
    EXPECT_EQ(test::MessageOf<Exception>([&] { u.ReadVariant(); }), "Variant unmarshaling error: arrays nested too deep");
}

// Requests whose values would take many times their bytes in memory are
// refused before those values are made; values that take a few times their
// bytes pass, and a reader without a budget reads everything.
TEST(StrUnmarshal, ARequestsValuesTakeAtMostASmallMultipleOfItsBytes) {
    const auto marshalled = [](const Variant& value) {
        TStrMarshal m;
        m.WriteVariant(value);
        return m.GetBytes();
    };
    // Builds a one-dimensional variant array and asks item for each element by index. The upper
    // bound is inclusive, hence count - 1.
    const auto variants = [](int32_t count, const std::function<Variant(int32_t)>& item) {
        const VarArrayBound bound{0, count - 1};
        Variant array = Variant::CreateArray(varVariant, {&bound, 1});
        for (int32_t i = 0; i < count; ++i) array.SetElementAt(i, item(i));
        return array;
    };
    // Enough elements to pass the fixed allowance.
    const int32_t many = int32_t(RequestDecodeAllowance / 16);
    // What counts is memory against bytes sent. An empty variant takes only its two-byte tag on
    // the wire but a whole variant in memory, whereas an integer brings six bytes and a 12-letter
    // string thirty. The thousand empties have the same poor ratio as the first case and pass
    // because they fit the fixed allowance.
    const struct {
        const char* What;
        Variant Value;
        bool Refused;
    } cases[] = {
        {"empty variants", variants(many, [](int32_t) { return Variant(); }), true},
        {"nulls in nested arrays",
         variants(many / 4, [&](int32_t) { return variants(4, [](int32_t) { return Variant::Null(); }); }), true},
        {"integers", variants(many, [](int32_t i) { return Variant(i); }), false},
        {"strings", variants(many / 4, [](int32_t i) { return Variant(std::string(12, char('a' + i % 26))); }), false},
        {"a byte array", Variant::CreateByteArray(std::vector<uint8_t>(size_t(many) * 4, 1)), false},
        {"small empties", variants(1000, [](int32_t) { return Variant(); }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<uint8_t> bytes = marshalled(c.Value);
        // This reader has a budget, unlike the plain one constructed below.
        TStrUnmarshal request = TStrUnmarshal::ForRequest(bytes);
        if (c.Refused) {
            EXPECT_EQ(test::MessageOf<Exception>([&] { request.ReadVariant(); }), RequestDecodeRefusedText);
        } else {
            EXPECT_EQ(request.ReadVariant(), c.Value);
        }
        // Reading the very same bytes without a budget succeeds, which shows that a refusal above
        // came from the budget and not from bad data.
        TStrUnmarshal answer(bytes, MarshalAnsiStrings);
        EXPECT_EQ(answer.ReadVariant(), c.Value);
    }
}

TEST(StrMarshal, CountsFilledInLaterAndRawAnswers) {
    TStrMarshal m;
    // Reserves four bytes for a count that is not known yet.
    m.WriteInteger(0);
    m.WriteString("ab");
    // The value comes first, then the position. It overwrites the reserved bytes and leaves the
    // end alone, so the position stays at 4 + 4 + 2 = 10.
    m.WriteIntegerAt(1, 0);
    EXPECT_EQ(m.Position(), 10u);
    EXPECT_EQ(ToHex(m.GetBytes()), ToHex(HexBytes("01000000 02000000 6162")));

    // The given bytes replace the earlier content and get no count or tag in front.
    m.InitWithBytes(HexBytes("CAFE"), MarshalAnsiStrings);
    EXPECT_FALSE(m.IsEmpty());
    EXPECT_EQ(ToHex(m.GetBytes()), "CA FE");
    m.Init(MarshalAnsiStrings);
    EXPECT_TRUE(m.IsEmpty());
}

} // namespace
} // namespace korvo
