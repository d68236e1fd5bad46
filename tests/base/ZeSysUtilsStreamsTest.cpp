// Stream routines against hand-built bytes: primitives, the string length
// forms, string lists, variants and arrays, and the checks of lengths, counts
// and bounds read from damaged streams.
#include "base/ZeSysUtilsStreams.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/MessageOf.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;

using test::HexString;
using test::ToHex;

// The bytes a writer produces, as hex.
std::string Written(const std::function<void(TStream&)>& write) {
    TMemoryStream stream;
    write(stream);
    // ToHex separates the two-digit bytes with one blank, so n bytes give 3n - 1 characters.
    // StringLengthForms measures sizes that way: 254 bytes come out as 254 * 3 - 1 characters.
    return ToHex(stream.View());
}

// A stream over the bytes of hex text followed by raw tail bytes, at position 0.
struct Source {
    TMemoryStream stream;
    explicit Source(std::string_view hex, std::string_view tail = {}) {
        stream.WriteBuffer(HexString(hex));
        // The tail is stored unconverted, which lets a test append long runs of characters or a
        // zero byte without spelling them in hex.
        stream.WriteBuffer(tail);
        // Writing leaves the position behind the last byte, so without this the first read would
        // find nothing left.
        stream.SetPosition(0);
    }
};

std::string Hex(std::string_view hex) {
    // Going to bytes and back brings expected text into the spacing of ToHex. Literals may
    // therefore group their fields with double blanks, as kIntArray does, and still compare equal
    // to Written.
    return ToHex(HexString(hex));
}

TEST(StreamRoutines, PrimitivesAreLittleEndian) {
    struct Case {
        std::function<void(TStream&)> write;
        // Does the read and the comparison in one call, because each case reads a different C++
        // type.
        std::function<bool(TStream&)> readsBack;
        const char* bytes;
    };
    // The low byte comes first: -2 as a SmallInt is FFFE and is stored as FE FF. Floating point
    // values follow the same order, so 1.5f, which is 3FC00000 in IEEE form, ends in C0 3F.
    const Case cases[] = {
        {[](TStream& s) { StreamWriteByte(s, 0xAB); }, [](TStream& s) { return StreamReadByte(s) == 0xAB; },
         "AB"},
        {[](TStream& s) { StreamWriteSmallInt(s, -2); },
         [](TStream& s) { return StreamReadSmallInt(s) == -2; }, "FE FF"},
        {[](TStream& s) { StreamWriteInteger(s, 0x01020304); },
         [](TStream& s) { return StreamReadInteger(s) == 0x01020304; }, "04 03 02 01"},
        {[](TStream& s) { StreamWriteLongWord(s, 0xFFFFFFFEu); },
         [](TStream& s) { return StreamReadLongWord(s) == 0xFFFFFFFEu; }, "FE FF FF FF"},
        {[](TStream& s) { StreamWriteSingle(s, 1.5f); },
         [](TStream& s) { return StreamReadSingle(s) == 1.5f; }, "00 00 C0 3F"},
        {[](TStream& s) { StreamWriteDouble(s, -2.0); },
         [](TStream& s) { return StreamReadDouble(s) == -2.0; }, "00 00 00 00 00 00 00 C0"},
        {[](TStream& s) { StreamWriteInt64(s, -2); }, [](TStream& s) { return StreamReadInt64(s) == -2; },
         "FE FF FF FF FF FF FF FF"},
        {[](TStream& s) { StreamWriteBool(s, true); }, [](TStream& s) { return StreamReadBool(s); }, "01"},
        {[](TStream& s) { StreamWriteBool(s, false); }, [](TStream& s) { return !StreamReadBool(s); }, "00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.write), Hex(c.bytes));
        Source source(c.bytes);
        EXPECT_TRUE(c.readsBack(source.stream)) << c.bytes;
        // Ending exactly at the end shows that the reader takes as many bytes as the writer made.
        // A wrong width would shift every field that follows in a real stream.
        EXPECT_EQ(source.stream.Position(), source.stream.Size());
    }
    // The writer makes only 00 and 01, but the reader takes another non-zero byte such as 07 as
    // true as well.
    Source anyNonZero("07");
    EXPECT_TRUE(StreamReadBool(anyNonZero.stream));
}

TEST(StreamRoutines, ShortReadRaisesAndStopsWhereItFailed) {
    // Three bytes are there for a four-byte integer. The read uses them up before it raises, so
    // the position ends at 3 and is not put back to 0.
    Source source("01 02 03");
    EXPECT_THROW(StreamReadInteger(source.stream), EReadError);
    EXPECT_EQ(source.stream.Position(), 3);
}

TEST(StreamRoutines, StringLengthForms) {
    struct Case {
        size_t length;
        const char* prefix;
    };
    // Up to 253 the length is a single byte. FE announces a four-byte length, low byte first, so
    // 300 (hex 12C) becomes FE 2C 01 00 00. A length of 254 needs the long form too, since its own
    // byte would be taken for the marker.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {253, "FD"},
        {254, "FE FE 00 00 00"},
        {255, "FE FF 00 00 00"},
        {300, "FE 2C 01 00 00"},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        TMemoryStream stream;
        StreamWriteStr(stream, text);
        // These are raw bytes, not hex text, so the prefix can be joined to the characters and
        // compared with the stream's view directly.
        const std::string prefix = HexString(c.prefix);
        EXPECT_EQ(stream.View(), prefix + text) << c.length;
        stream.SetPosition(0);
        EXPECT_EQ(StreamReadStr(stream), text);
    }
    // 253 characters take 254 bytes, 254 take 259.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteStr(s, std::string(253, 'a')); }).size(), 254u * 3 - 1);
    // One marker byte, four length bytes and 254 characters make 259.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteStr(s, std::string(254, 'a')); }).size(), 259u * 3 - 1);
}

TEST(StreamRoutines, LengthByte255IsTheLengthItself) {
    // The writer gives a 255-character string the FE form, yet the reader must also accept a plain
    // FF as a one-byte length. The "!" behind the text must stay unread: one length byte plus 255
    // characters leave the position at 256.
    Source source("FF", std::string(255, 'z') + "!");
    EXPECT_EQ(StreamReadStr(source.stream), std::string(255, 'z'));
    EXPECT_EQ(source.stream.Position(), 256);
}

TEST(StreamRoutines, StringsAreWindows1251) {
    // The length counts bytes after conversion. The literal takes 7 bytes in UTF-8, but the stream
    // holds 3, one for each character.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteStr(s, "Да№"); }), Hex("03 C4 E0 B9"));
    Source source("03 C4 E0 B9");
    EXPECT_EQ(StreamReadStr(source.stream), "Да№");
}

TEST(StreamRoutines, StringLists) {
    TStringList lines;
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteStrings(s, lines); }), Hex("00 00"));
    lines.Add("a");
    lines.Add("");
    lines.Add("bc");
    // A two-byte count comes first, then each line in the string form. The empty line still takes
    // its length byte 00, otherwise the lines after it would move up.
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteStrings(s, lines); }), Hex("03 00 01 61 00 02 62 63"));

    TStringList read;
    // A line from before the read, which must be gone afterwards: reading replaces the content and
    // does not append.
    read.Add("old");
    int changes = 0;
    read.SetOnChange([&](TObject*) { ++changes; });
    Source source("03 00 01 61 00 02 62 63");
    StreamReadStrings(source.stream, read);
    EXPECT_EQ(read.Text(), "a\r\n\r\nbc\r\n");
    EXPECT_EQ(changes, 1); // one update bracket

    // FF FF is -1 as a signed count and gives an empty list without an error. The list still held
    // three lines from the read above, so Count 0 also proves the clearing. Only the two count
    // bytes are consumed.
    Source negative("FF FF 01 61");
    StreamReadStrings(negative.stream, read);
    EXPECT_EQ(read.Count(), 0);
    EXPECT_EQ(negative.stream.Position(), 2);
}

TEST(StreamRoutines, StringListLimits) {
    TStringList lines;
    for (int i = 0; i < StreamMaxStrings; ++i)
        lines.Add("");
    TMemoryStream stream;
    StreamWriteStrings(stream, lines);
    // Each empty line costs one byte, so the size is the two count bytes plus one byte per line.
    // The count FF 7F is 32767, the largest value a signed two-byte count can hold.
    EXPECT_EQ(stream.Size(), 2 + StreamMaxStrings);
    EXPECT_EQ(ToHex(stream.View().substr(0, 2)), Hex("FF 7F"));

    // One line more no longer fits the signed count. The writer has to notice this before its
    // first byte, which is why the stream must still be empty after the exception.
    lines.Add("");
    TMemoryStream tooMany;
    EXPECT_THROW(StreamWriteStrings(tooMany, lines), EStreamError);
    EXPECT_EQ(tooMany.Size(), 0);

    TStringList read;
    read.Add("old");
    int changes = 0;
    read.SetOnChange([&](TObject*) { ++changes; });
    // One byte of the two-byte count is missing. The list is emptied although the read fails, so a
    // caller can't count on its old lines after an exception.
    Source shortCount("01");
    EXPECT_THROW(StreamReadStrings(shortCount.stream, read), EReadError);
    EXPECT_EQ(read.Count(), 0);
    EXPECT_EQ(changes, 1); // the bracket closed on failure
}

// Lengths, counts and bounds that do not fit in what remains raise before
// anything is allocated.
TEST(StreamRoutines, DamagedCountsRaiseClearly) {
    // The last entry has two dimensions of 2^32 indexes each. Their product 2^64 wraps to 0 in
    // 64-bit arithmetic, so a plain multiplication would take the array for an empty one. In the
    // entry with bounds 5..0 the count would be 0 - 5 + 1 = -4.
    const char* damaged[] = {
        "FE FF FF FF FF",                                           // negative string length
        "FE 00 00 00 40 61 62",                                     // 1 GiB string, 2 bytes left
        "E8 03 61",                                                 // 1000 lines, 1 byte left
        "63 11 01 00 00 00 00 FE FF FF 7F 00",                      // byte array of 2^31 - 1 elements
        "63 03 01 05 00 00 00 00 00 00 00",                         // bounds 5..0
        "63 0C 02 00 00 00 80 FF FF FF 7F 00 00 00 80 FF FF FF 7F", // 2^64 elements
    };
    for (const char* hex : damaged) {
        Source source(hex);
        TStringList lines;
        // The first byte picks the routine under test: E8 is the low byte of the line count 1000
        // (hex 3E8), FE the long string form, and the remaining entries start with the array byte
        // 63.
        const bool isList = std::string_view(hex).starts_with("E8");
        const bool isString = std::string_view(hex).starts_with("FE");
        try {
            if (isList)
                StreamReadStrings(source.stream, lines);
            else if (isString)
                StreamReadStr(source.stream);
            else
                StreamReadVariant(source.stream);
            ADD_FAILURE() << hex;
        } catch (const EReadError& e) {
            // The exception type alone proves little, because running out of data also raises
            // EReadError, with the text "Stream read error". The prefix shows that the length or
            // count itself was refused.
            EXPECT_TRUE(std::string_view(e.Message()).starts_with("Invalid ")) << hex << ": " << e.Message();
        }
    }
}

TEST(StreamRoutines, VariantTypeBytes) {
    struct Case {
        Variant value;
        const char* bytes;
        // Kept apart from value because some values return in another form: 1.5f is written as
        // type 04 but expected back as Variant(1.5), and a plain string is expected back as an
        // AnsiString variant.
        Variant readBack;
    };
    const Case cases[] = {
        {Variant(), "00", Variant()},
        {Variant::Null(), "01", Variant::Null()},
        {Variant(int16_t(-1)), "02 FF FF", Variant(int16_t(-1))},
        {Variant(int32_t(5)), "03 05 00 00 00", Variant(int32_t(5))},
        {Variant(1.5f), "04 00 00 C0 3F", Variant(1.5)},
        {Variant(-2.0), "05 00 00 00 00 00 00 00 C0", Variant(-2.0)},
        {Variant(Currency::FromRaw(15000)), "06 98 3A 00 00 00 00 00 00", Variant(Currency::FromRaw(15000))},
        {Variant::FromDate(2.0), "07 00 00 00 00 00 00 00 40", Variant::FromDate(2.0)},
        {Variant("Ж"), "08 01 C6", Variant::AnsiString("Ж")},
        {Variant::AnsiString("ab"), "08 02 61 62", Variant::AnsiString("ab")},
        {Variant(true), "0B 01", Variant(true)},
        {Variant(uint8_t(200)), "11 C8", Variant(uint8_t(200))},
        {Variant(uint32_t(0x80000000u)), "13 00 00 00 80", Variant(uint32_t(0x80000000u))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written([&](TStream& s) { StreamWriteVariant(s, c.value); }), Hex(c.bytes)) << c.bytes;
        Source source(c.bytes);
        const Variant read = StreamReadVariant(source.stream);
        EXPECT_TRUE(read == c.readBack) << c.bytes << " read as type " << read.Type();
        EXPECT_EQ(source.stream.Position(), source.stream.Size());
    }
    // A nested variant as a top-level type.
    Source nested("0C 03 07 00 00 00");
    // Type 0C is followed by a complete variant with its own type byte. The reader returns the
    // inner value, here the integer 7, and not a wrapper around it.
    EXPECT_TRUE(StreamReadVariant(nested.stream) == Variant(int32_t(7)));
}

TEST(StreamRoutines, VariantValueConvertsToTheGivenType) {
    // StreamWriteVariantValue writes no type byte, so whoever reads the value must already know
    // the type. The text "12" is converted first and leaves as the SmallInt 0C 00.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteVariantValue(s, Variant("12"), varSmallint); }),
              Hex("0C 00"));
    EXPECT_EQ(Written([](TStream& s) { StreamWriteVariantValue(s, Variant(int32_t(3)), varOleStr); }),
              Hex("01 33"));
    // As varEmpty the value disappears: nothing is written, although the variant holds 3.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteVariantValue(s, Variant(int32_t(3)), varEmpty); }), "");
    // varVariant is the exception to the missing type byte: the value keeps its own type and is
    // written with it, here 03 for an integer.
    EXPECT_EQ(Written([](TStream& s) { StreamWriteVariantValue(s, Variant(int32_t(3)), varVariant); }),
              Hex("03 03 00 00 00"));
}

// The array form is the byte 63, the element type, the number of dimensions, then a low and a high
// bound of four bytes for each dimension, then the elements. Here the bounds are 0..2 and the
// elements 10, 11 and 12.
const char* const kIntArray = "63 03 01  00 00 00 00  02 00 00 00  0A 00 00 00  0B 00 00 00  0C 00 00 00";

TEST(StreamRoutines, IntegerArray) {
    // Both bounds are inclusive, so 0..2 means three elements.
    const VarArrayBound bound{0, 2};
    Variant array = Variant::CreateArray(varInteger, std::span(&bound, 1));
    for (int32_t i = 0; i < 3; ++i)
        array.SetElementAt(i, Variant(10 + i));
    TMemoryStream stream;
    StreamWriteVariant(stream, array);
    // Three head bytes, eight bytes of bounds and three elements of four bytes make 23. Integer
    // elements carry no type bytes of their own.
    EXPECT_EQ(stream.Size(), 23);
    EXPECT_EQ(ToHex(stream.View()), Hex(kIntArray));
    Source source(kIntArray);
    EXPECT_TRUE(StreamReadVariant(source.stream) == array);
}

TEST(StreamRoutines, VariantArrayCarriesTypeBytes) {
    // The two items differ in type, which the element type 0C allows because each element is
    // stored as a full variant: 03 with four bytes, then 08 with a string.
    const Variant items[] = {Variant(int32_t(1)), Variant("x")};
    const char* bytes = "63 0C 01  00 00 00 00  01 00 00 00  03 01 00 00 00  08 01 78";
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteVariant(s, Variant::CreateVariantArray(items)); }),
              Hex(bytes));
    Source source(bytes);
    const Variant read = StreamReadVariant(source.stream);
    // ASSERT ends the test here, so the element reads below don't run on a value that is no
    // variant array.
    ASSERT_EQ(read.Type(), varArray | varVariant);
    EXPECT_TRUE(read.GetElementAt(0) == Variant(int32_t(1)));
    EXPECT_TRUE(read.GetElementAt(1) == Variant::AnsiString("x"));
}

TEST(StreamRoutines, TwoDimensionsRunTheFirstIndexOutside) {
    // The first dimension starts at 1 to show that low bounds are stored and not assumed to be 0.
    // The values 10 * i + j make the order visible: 10, 11, 20, 21 appear as 0A, 0B, 14, 15, so
    // the last index changes fastest.
    const VarArrayBound bounds[] = {{1, 2}, {0, 1}};
    Variant array = Variant::CreateArray(varSmallint, bounds);
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 0; j <= 1; ++j) {
            const int32_t index[] = {i, j};
            array.SetElement(index, Variant(int16_t(10 * i + j)));
        }
    const char* bytes =
        "63 02 02  01 00 00 00  02 00 00 00  00 00 00 00  01 00 00 00  0A 00 0B 00 14 00 15 00";
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteVariant(s, array); }), Hex(bytes));
    Source source(bytes);
    EXPECT_TRUE(StreamReadVariant(source.stream) == array);

    // An empty dimension writes no elements.
    const VarArrayBound empty[] = {{0, -1}};
    // A high bound one below the low bound means zero elements. Both bounds are still written, so
    // the empty array keeps its shape.
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteVariant(s, Variant::CreateArray(varDouble, empty)); }),
              Hex("63 05 01 00 00 00 00 FF FF FF FF"));
}

TEST(StreamRoutines, VariantFailures) {
    // Shared by all refusals down to the loop. Its size is checked there, so a byte left behind by
    // one of the three scalar cases would show up as well.
    TMemoryStream out;
    EXPECT_EQ(MessageOf<Exception>([&] { StreamWriteVariant(out, Variant(int64_t(1))); }),
              "This variant type is not supported");
    EXPECT_EQ(MessageOf<Exception>([&] { StreamWriteVariant(out, Variant(int8_t(1))); }),
              "This variant type is not supported");
    EXPECT_EQ(MessageOf<Exception>([&] { StreamWriteVariant(out, Variant::FromError(5)); }),
              "This variant type is not supported");
    // Arrays of types the form cannot hold, empty or not, and arrays of
    // variants holding such a value write nothing at all.
    const VarArrayBound one{0, 0};
    const VarArrayBound none{0, -1};
    // The array type itself is allowed and only the element is not. Writing nothing therefore
    // requires a look at the elements before the first byte goes out.
    Variant holder = Variant::CreateArray(varVariant, std::span(&one, 1));
    const int32_t first[] = {0};
    holder.SetElement(first, Variant(int64_t(1)));
    for (const Variant& refused : {Variant::CreateArray(varInt64, std::span(&one, 1)),
                                   Variant::CreateArray(varInt64, std::span(&none, 1)),
                                   Variant::CreateArray(varShortInt, std::span(&one, 1)), holder}) {
        EXPECT_EQ(MessageOf<Exception>([&] { StreamWriteVariant(out, refused); }),
                  "This variant type is not supported");
        EXPECT_EQ(out.Size(), 0);
    }

    // Unlike the refusals above, this one comes after the head was written: the byte 63, the type
    // and the count 3 are already in the stream when the exception is raised.
    const VarArrayBound three[] = {{0, 0}, {0, 0}, {0, 0}};
    TMemoryStream dims;
    EXPECT_EQ(MessageOf<Exception>([&] { StreamWriteVariant(dims, Variant::CreateArray(varInteger, three)); }),
              "Invalid Dim count");
    EXPECT_EQ(ToHex(dims.View()), Hex("63 03 03"));

    for (const char* hex : {"0A", "14", "09", "63 03 03 00"}) {
        Source source(hex);
        // Two hex digits are a lone type byte, which fails as a type. The longer text has a valid
        // type, and its dimension count 3 is what fails.
        const std::string expected =
            std::string_view(hex).size() > 2 ? "Invalid Dim count" : "Invalid variant type";
        EXPECT_EQ(MessageOf<Exception>([&] { StreamReadVariant(source.stream); }), expected) << hex;
    }
    // An empty array of a type the form cannot hold is refused as well.
    Source emptyInt64("63 14 01 00 00 00 00 FF FF FF FF");
    // With bounds 0..-1 no element would ever be read, so the type has to be checked on its own.
    EXPECT_EQ(MessageOf<Exception>([&] { StreamReadVariant(emptyInt64.stream); }), "Invalid variant type");
    Source any("00");
    // The type argument from the caller is checked like a type byte from a stream. Strings travel
    // as type 08, and varString is refused.
    EXPECT_EQ(MessageOf<Exception>([&] { StreamReadVariantValue(any.stream, varString); }), "Invalid variant type");
    // Two of the integer's four bytes are there. The type is valid, so the failure comes from
    // reading the value.
    Source truncated("03 01 00");
    EXPECT_THROW(StreamReadVariant(truncated.stream), EReadError);
}

TEST(StreamRoutines, ArraysWithoutElementsCostNothingWhateverTheirBounds) {
    // The first dimension has 2^31 indexes, the second none.
    const char* bytes = "63 02 02  00 00 00 00  FF FF FF 7F  00 00 00 00  FF FF FF FF";
    // The count must not be taken from the first dimension alone: 2^31 times 0 is 0, so nothing is
    // allocated and no element is read.
    Source source(bytes);
    const Variant array = StreamReadVariant(source.stream);
    EXPECT_EQ(array.Bounds(), (std::vector<VarArrayBound>{{0, 0x7FFFFFFF}, {0, -1}}));
    // Writing must not step through the 2^31 outer indexes either, and it gives back the same head
    // with both pairs of bounds.
    EXPECT_EQ(Written([&](TStream& s) { StreamWriteVariant(s, array); }), Hex(bytes));
}

// A memory stream that does not tell its size, as a streamed server answer.
class TUnsizedStream : public TMemoryStream {
public:
    explicit TUnsizedStream(std::string_view hex) {
        WriteBuffer(HexString(hex));
        SetPosition(0);
    }
    // The routines can't compare a length with what remains here and have to use a fixed limit.
    // The data still ends where the memory stream ends, so reading too far fails as usual.
    bool SizeKnown() override { return false; }
};

TEST(StreamRoutines, CountsFromAStreamOfUnknownSizeAreBoundedNotMeasured) {
    const struct {
        // A string of 300 bytes is within the limit and fails only when the data runs out after
        // two of them. A string of 2147483647 is refused by its length. Two dimensions of 65536
        // indexes make 4294967296 elements, which would be 0 in 32 bits, so the product needs
        // wider arithmetic.
        const char* hex;
        const char* message;
    } cases[] = {
        // Within the bound: the short stream is the read error.
        {"08 FE 2C 01 00 00 61 62", "Stream read error"},
        {"63 03 01 00 00 00 00 FF FF FF 0C 01 00 00 00", "Stream read error"}, // 201326592 Integers
        {"08 FE FF FF FF 7F", "Invalid string length 2147483647 in stream (at most 268435456 bytes)"},
        {"63 11 02 00 00 00 00 FF FF 00 00 00 00 00 00 FF FF 00 00",
         "Invalid array length 4294967296 in stream (at most 268435456 bytes)"},
    };
    for (const auto& c : cases) {
        TUnsizedStream stream(c.hex);
        EXPECT_EQ(MessageOf<EReadError>([&] { StreamReadVariant(stream); }), c.message) << c.hex;
    }
    // An unknown size must not get in the way of good data: this array has the bounds 1..2 and
    // holds the integer 7 and the string "A".
    TUnsizedStream whole("63 0C 01 01 00 00 00 02 00 00 00 03 07 00 00 00 08 01 41");
    const Variant array = StreamReadVariant(whole);
    const int32_t second[] = {2};
    EXPECT_EQ(array.GetElement(second).AsString(), "A");
}

TEST(StreamRoutines, DeepNestingIsRefusedNotFollowed) {
    // Each byte 0C opens another variant, and the final 00 closes the innermost one. The data is
    // complete, so the error has to come from a depth limit and not from the end of the stream.
    // Following all 100000 levels by recursion could exhaust the stack.
    Source source("", std::string(100000, char(varVariant)) + '\0');
    EXPECT_THROW(StreamReadVariant(source.stream), EReadError);
}

} // namespace
} // namespace korvo
