/*
 * Checks the conversions between windows-1251 bytes, UTF-8, UTF-16 and code points, and the case
 * mapping and comparison functions built on that character set. The round trip runs over all 256
 * byte values, while small tables pin chosen bytes to their characters. Malformed input to a
 * conversion is replaced, not refused: a question mark in 1251 output, U+FFFD in Unicode output.
 * For collation, a table fixes the expected signs, and generated byte strings then compare the
 * byte version with the UTF-8 version. The tests share no changing state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::ToHex;

// Every byte must give valid UTF-8 holding a single code point that maps back to the same byte, so
// the mapping has no holes and no two bytes share a character.
TEST(CodePages, EveryCp1251ByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, char(b));
        const std::string utf8 = Cp1251ToUtf8(byte);
        EXPECT_TRUE(IsValidUtf8(utf8)) << b;
        EXPECT_EQ(Utf8ToCp1251(utf8), byte) << b;
        size_t pos = 0;
        EXPECT_EQ(NextCodePoint(utf8, pos), Cp1251ToCodePoint(uint8_t(b))) << b;
        EXPECT_EQ(pos, utf8.size());
        EXPECT_EQ(CodePointToCp1251(Cp1251ToCodePoint(uint8_t(b))), b);
        all += byte;
    }
    // The joined string starts with byte 0, so this also requires both conversions to go by length
    // and not stop at a terminator.
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(CodePages, Cp1251CharactersMatchTheCodePage) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {{0x80, "Ђ"}, {0x88, "€"}, {0x96, "–"}, {0x98, "\u0098"}, {0x99, "™"}, {0xA0, "\u00A0"},
                 {0xA5, "Ґ"}, {0xA8, "Ё"}, {0xB5, "µ"}, {0xB8, "ё"},      {0xB9, "№"}, {0xC0, "А"},
                 {0xDF, "Я"}, {0xE0, "а"}, {0xFF, "я"}, {'A', "A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(std::string(1, char(c.byte))), c.utf8) << int(c.byte);
        EXPECT_EQ(Utf8ToCp1251(c.utf8), std::string(1, char(c.byte))) << c.utf8;
    }
}

TEST(CodePages, UnmappableAndMalformedBecomeQuestionMarks) {
    // A well-formed character without a 1251 byte costs one question mark, while a malformed
    // sequence costs one per byte: the emoji in the third case gives a single mark, the three-byte
    // surrogate gives three.
    const struct {
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"Цена 5€", HexString("D6 E5 ED E0 20 35 88")},
        {"中", "?"},
        {"a😀é", "a??"},
        {"\u0081", "?"},              // a C1 control other than U+0098
        {"\xC3", "?"},                // truncated sequence
        {"\xD0z\xD0", "?z?"},         // a lead byte without its second byte
        {"\xE2\x82z", "??z"},         // truncated inside the text
        {"\xC0\xAF", "??"},           // overlong '/'
        {"\xED\xA0\x80", "???"},      // encoded surrogate
        {"\xF4\x90\x80\x80", "????"}, // above U+10FFFF
        {"\xFF", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << ToHex(c.utf8);
}

TEST(CodePages, Utf16BothByteOrdersWithSurrogatePairs) {
    // The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give D83D
    // and lower ten bits 0x200 give DE00; little endian stores them as 3D D8 00 DE.
    const std::string text = "A€😀Я";
    const std::string le = HexString("41 00 AC 20 3D D8 00 DE 2F 04");
    const std::string be = HexString("00 41 20 AC D8 3D DE 00 04 2F");
    EXPECT_EQ(Utf8ToUtf16Bytes(text, false), le);
    EXPECT_EQ(Utf8ToUtf16Bytes(text, true), be);
    EXPECT_EQ(Utf16BytesToUtf8(le, false), text);
    EXPECT_EQ(Utf16BytesToUtf8(be, true), text);
    EXPECT_EQ(Utf16BytesToUtf8(le + "\x41", false), text); // odd trailing byte ignored
    EXPECT_EQ(Utf8ToUtf16(text), std::u16string(u"A€😀Я"));
    EXPECT_EQ(Utf16ToUtf8(u"A€😀Я"), text);

    // Lone surrogates and malformed UTF-8 become U+FFFD.
    EXPECT_EQ(Utf16BytesToUtf8(HexString("3D D8 41 00"), false), "\uFFFDA");
    // A low surrogate without a high one before it is replaced too. In the case above, the unit
    // after the lone high surrogate must survive as A.
    EXPECT_EQ(Utf16BytesToUtf8(HexString("00 DE"), false), "\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("a\xFF"), std::u16string(u"a\uFFFD"));
}

TEST(CodePages, Utf8Helpers) {
    EXPECT_EQ(Utf8Length("añ中😀"), 4u);
    // Malformed bytes count one each: a, FF, E2 and 82 make 4, although E2 82 begins a longer
    // sequence.
    EXPECT_EQ(Utf8Length("a\xFF\xE2\x82"), 4u);
    EXPECT_TRUE(IsValidUtf8("ёлка 中 😀"));
    EXPECT_FALSE(IsValidUtf8("ёлка\xC0\xAF"));
    std::string out;
    // 0xD800 is a surrogate and has no UTF-8 form, so appending it must write U+FFFD.
    for (char32_t cp : {U'z', U'ё', U'€', U'😀', char32_t(0xD800)})
        AppendUtf8(out, cp);
    EXPECT_EQ(out, "zё€😀\uFFFD");
    size_t pos = 1;
    EXPECT_EQ(NextCodePoint("\xFFz", pos), U'z');
    pos = 0;
    EXPECT_EQ(NextCodePoint("\xFFz", pos), U'\uFFFD');
    // A malformed byte moves the position by exactly one, so a loop over damaged text keeps
    // advancing and resumes at the next character.
    EXPECT_EQ(pos, 1u);
}

// Every letter of the code page in upper and lower case, pair by pair.
constexpr const char* kUpperLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                      "ЂЃЉЊЌЋЏЎЈҐЄЇІЅ";
// Must stay in the same order as kUpperLetters, since the mapped strings are compared whole. The
// rows hold 26, 33 and 14 letters, the counts the letter total below relies on.
constexpr const char* kLowerLetters = "abcdefghijklmnopqrstuvwxyz"
                                      "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
                                      "ђѓљњќћџўјґєїіѕ";

TEST(CodePages, CaseMappingCoversTheWholeRepertoire) {
    EXPECT_EQ(AnsiUpperCase(kLowerLetters), kUpperLetters);
    EXPECT_EQ(AnsiLowerCase(kUpperLetters), kLowerLetters);
    // Characters outside the repertoire, digits, signs and malformed bytes pass unchanged.
    EXPECT_EQ(AnsiUpperCase("ёлка straße é µ 1-2 \xFF"), "ЁЛКА STRAßE é µ 1-2 \xFF");
    // UpperCase and LowerCase change ASCII letters alone, unlike their Ansi counterparts above.
    EXPECT_EQ(UpperCase("abc ёлка"), "ABC ёлка");
    EXPECT_EQ(LowerCase("ABC ЁЛКА"), "abc ЁЛКА");

    int letters = 0, digits = 0;
    for (int b = 0; b < 256; ++b) {
        const uint8_t ch = uint8_t(b);
        letters += IsCp1251Letter(ch);
        digits += IsCp1251Digit(ch);
        EXPECT_EQ(IsCp1251Letter(ch), IsCp1251Upper(ch) || IsCp1251Lower(ch)) << b;
        if (IsCp1251Upper(ch)) {
            EXPECT_EQ(Cp1251UpperChar(Cp1251LowerChar(ch)), ch) << b;
        }
        // Non-letters must map to themselves; among them is the micro sign at 0xB5, which Unicode
        // itself treats as a letter.
        if (!IsCp1251Letter(ch)) {
            EXPECT_EQ(Cp1251UpperChar(ch), ch) << b;
        }
        EXPECT_EQ(IsLetterChar(Cp1251ToCodePoint(ch)), IsCp1251Letter(ch)) << b;
    }
    EXPECT_EQ(letters, 2 * (26 + 33 + 14));
    EXPECT_EQ(digits, 10);

    EXPECT_EQ(UpperChar(U'ў'), U'Ў');
    EXPECT_EQ(LowerChar(U'Ґ'), U'ґ');
    EXPECT_EQ(UpperChar(U'é'), U'é');
    EXPECT_FALSE(IsLetterChar(U'é'));
    EXPECT_FALSE(IsLetterChar(U'µ'));
    EXPECT_TRUE(IsDigitChar(U'7'));
    EXPECT_FALSE(IsDigitChar(U'٣'));
}

// Reduces a comparison result to -1, 0 or 1, because callers may rely on its sign but not on its
// size.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Case only breaks ties in AnsiCompareStr: "ёлка" sorts before "ЁЛКА", yet "ab" sorts after "Aa"
// because b against a decides first. AnsiCompareText reports 0 for such a tie.
TEST(CodePages, CollationOfTheRepertoire) {
    const struct {
        const char* a;
        const char* b;
        int text; // AnsiCompareText
        int str;  // AnsiCompareStr
    } cases[] = {
        {"ёлка", "ЁЛКА", 0, -1},    {"Е", "Ё", -1, -1},    {"Ё", "Ж", -1, -1},
        {"ё", "Ж", -1, -1},         {"а", "А", 0, -1},     {"a", "B", -1, -1},
        {"ab", "Aa", 1, 1},         {"Z", "а", -1, -1},    {"9", "a", -1, -1},
        {"-", "0", -1, -1},         {"", "a", -1, -1},     {"abc", "ab", 1, 1},
        {"г", "ґ", -1, -1},         {"ґ", "д", -1, -1},    {"и", "і", -1, -1},
        {"ї", "й", -1, -1},         {"у", "ў", -1, -1},    {"ЯБЛОКО", "яблоки", 1, 1},
        {"Привет", "привет", 0, 1}, {"x中", "xa", -1, -1}, {"same", "same", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(AnsiCompareText(c.a, c.b)), c.text) << c.a << " / " << c.b;
        EXPECT_EQ(Sign(AnsiCompareText(c.b, c.a)), -c.text) << c.b << " / " << c.a;
        EXPECT_EQ(Sign(AnsiCompareStr(c.a, c.b)), c.str) << c.a << " / " << c.b;
        EXPECT_EQ(Sign(AnsiCompareStr(c.b, c.a)), -c.str) << c.b << " / " << c.a;
        EXPECT_EQ(AnsiSameText(c.a, c.b), c.text == 0);
        EXPECT_EQ(AnsiSameStr(c.a, c.b), c.str == 0);
    }
}

// Byte strings over every byte but 0, in runs that share prefixes and
// differ in case: the byte comparison agrees with the UTF-8 one.
TEST(CodePages, Cp1251CompareStrAgreesWithTheUtf8Collation) {
    std::vector<std::string> texts = {"", "a", "A", "ab", "aB", "\xE0", "\xC0", "\xB8", "\xA8", "\x98", "\xFF\x01"};
    uint32_t seed = 12345;
    // The fixed seed and the wraparound of unsigned arithmetic give the same sequence on each run,
    // so a failure can be repeated.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 400; ++i) {
        // Starting from a copy of an earlier text and adding 0 to 3 bytes yields long shared
        // prefixes, where the comparison has to look past the first character.
        std::string text = texts[next() % texts.size()];
        for (uint32_t n = next() % 4; n > 0; --n)
            text += char(1 + next() % 255);
        texts.push_back(text);
    }
    for (int b = 1; b < 256; ++b)
        texts.push_back(std::string(1, char(b)));
    // 11 starting texts, 400 generated ones and 255 single bytes make 666 texts, or 443,556
    // ordered pairs. ASSERT ends the test at the first disagreement.
    for (const auto& a : texts)
        for (const auto& b : texts)
            ASSERT_EQ(Sign(Cp1251CompareStr(a, b)), Sign(AnsiCompareStr(Cp1251ToUtf8(a), Cp1251ToUtf8(b))))
                << ToHex(a) << " / " << ToHex(b);
}

TEST(CodePages, AsciiComparisons) {
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
    // 'a' folds to 'A' (0x41), below '_' (0x5F); folding to lower case would give 0x61 and turn
    // the order around.
    EXPECT_LT(CompareText("a", "_"), 0); // letters fold to upper case
    EXPECT_GT(CompareText("abc", "ab"), 0);
    EXPECT_TRUE(SameText("Ab", "aB"));
    EXPECT_FALSE(SameText("я", "Я"));
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_GT(CompareStr("\xE0", "a"), 0); // bytes compare unsigned
}

} // namespace
} // namespace korvo
