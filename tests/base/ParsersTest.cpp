/*
 * Checks four ways of reading text: two parsers that move a position through a string, a tokenizer
 * that cuts SQL into a list and then walks it, and a reader that turns a byte stream into
 * windows-1251 characters. Most tests run a table of inputs and compare the result, the type and
 * the position afterwards. The position matters as much as the value, since callers try one read
 * after another and a failed attempt must leave the parser where it was. TStrParser counts
 * positions from 0, TParser and the tokens from 1.
 */
#include "base/Parsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/MessageOf.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::MessageOf;

// ---- TStrParser

TEST(StrParser, ReadQuotedWithDoubledClose) {
    struct Case {
        const char* text;
        const char* token;
        size_t position; // after the read
    };
    // In the first case the doubled # stands for one character and the single # at offset 6 closes
    // the text. The blank after it is skipped as well, so the position is 8, at the x.
    const Case cases[] = {
        {"#It##s# x", "It#s", 8},
        {"####", "#", 4},
        {"#abc", "abc", 4}, // no close: runs to the end and succeeds
    };
    for (const Case& c : cases) {
        TStrParser parser(c.text);
        EXPECT_TRUE(parser.ReadQuoted('#', '#', true)) << c.text;
        EXPECT_EQ(parser.Token(), c.token) << c.text;
        EXPECT_EQ(parser.Position(), c.position) << c.text;
    }
    // Without doubling the first # closes the text, and the rest is left unread.
    TStrParser single("#a##b#");
    EXPECT_TRUE(single.ReadQuoted('#', '#', false));
    EXPECT_EQ(single.Token(), "a");
    TStrParser other("x#");
    EXPECT_FALSE(other.ReadQuoted('#', '#', true));
    EXPECT_EQ(other.Position(), 0u);
}

TEST(StrParser, ReadNumber) {
    struct Case {
        const char* text;
        bool ok;
        const char* token;
        bool isInteger;
    };
    // The token is a cleaned form of the text: the blank after the sign is dropped and a decimal
    // comma becomes a point, so "- 12,5" gives "-12.5". Hexadecimal numbers after $ count as
    // integers, while a fraction or an exponent makes the number a non-integer. An exponent
    // without digits fails as a whole and does not fall back to 1.
    const Case cases[] = {
        {"- 12,5", true, "-12.5", false}, {"12e3", true, "12e3", false}, {"$ff", true, "$ff", true},
        {"-$1F", true, "-$1F", true},     {"42 x", true, "42", true},    {"1.5E-2", true, "1.5E-2", false},
        {"$", false, "", true},           {"-", false, "", true},        {"abc", false, "", true},
        {"1e", false, "", false},
    };
    for (const Case& c : cases) {
        TStrParser parser(c.text);
        // Starts as the opposite of the expected answer, so the check fails if the call does not
        // set it.
        bool isInteger = !c.isInteger;
        EXPECT_EQ(parser.ReadNumber(isInteger), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parser.Token(), c.token) << c.text;
            EXPECT_EQ(isInteger, c.isInteger) << c.text;
        } else {
            EXPECT_EQ(parser.Position(), 0u) << c.text;
        }
    }
}

TEST(StrParser, MatchTextCaseModes) {
    // In the Upper mode the letters of the text count as capitals whatever their case, and the
    // pattern is given in capitals. The Lower mode does the same with small letters.
    for (const char* text : {"and", "And", "AND"}) {
        TStrParser parser(text);
        EXPECT_TRUE(parser.MatchText("AND", TStrMatchCase::Upper)) << text;
        EXPECT_TRUE(parser.Eof());
    }
    TStrParser exact("And");
    EXPECT_FALSE(exact.MatchText("AND", TStrMatchCase::Exact));
    EXPECT_TRUE(exact.MatchText("and", TStrMatchCase::Lower));
    TStrParser cyrillic("Ёлка");
    EXPECT_TRUE(cyrillic.MatchText("ёЛКА", TStrMatchCase::IgnoreCase));
    // No word boundary for MatchText; too short a text fails without moving.
    TStrParser word("ANDROID");
    EXPECT_TRUE(word.MatchText("AND", TStrMatchCase::Exact));
    EXPECT_EQ(word.Token(), "AND");
    TStrParser shortText("AN");
    EXPECT_FALSE(shortText.MatchText("AND", TStrMatchCase::Exact));
    EXPECT_EQ(shortText.Position(), 0u);
}

// AND stands before ANDROID, of which it is the beginning, so a search that took the first
// matching prefix would choose wrongly.
constexpr TStrParserKeyword kKeywords[] = {{"AND", 1}, {"ANDROID", 2}, {"ИЛИ", 3}};

TEST(StrParser, Keywords) {
    int32_t value = 0;
    TStrParser android("android x");
    EXPECT_TRUE(android.ReadKeyword(kKeywords, value)); // AND is followed by a letter
    EXPECT_EQ(value, 2);
    // Seven letters and the blank after them, which is skipped along with the keyword.
    EXPECT_EQ(android.Position(), 8u);

    TStrParser both("And(x)");
    EXPECT_TRUE(both.ReadKeyword(kKeywords, value));
    EXPECT_EQ(value, 1);
    TStrParser cyrillic("или_");
    EXPECT_TRUE(cyrillic.ReadKeyword(kKeywords, value)); // '_' is not a letter or digit
    EXPECT_EQ(value, 3);
    TStrParser digit("AND1");
    // The span holds just the first keyword, and the digit right after AND prevents the match.
    EXPECT_FALSE(digit.ReadKeyword(std::span(kKeywords, 1), value));

    TStrParser match("and ");
    // The word is a keyword, but its value is 1 and not the requested 3, so the position goes
    // back. A value of -1 accepts whichever keyword is found.
    EXPECT_FALSE(match.MatchKeyword(kKeywords, 3));
    EXPECT_EQ(match.Position(), 0u);
    EXPECT_TRUE(match.MatchKeyword(kKeywords, -1));
    EXPECT_TRUE(match.Eof());
}

TEST(StrParser, RequireRaisesWithCharacterPosition) {
    TStrParser parser("Поле + x");
    ASSERT_TRUE(parser.ReadIdent());
    EXPECT_EQ(parser.Position(), 9u); // bytes: 4 two-byte letters and the blank
    try {
        int32_t value = 0;
        parser.RequireKeyword(kKeywords, value);
        FAIL() << "nothing raised";
    } catch (const EStrParser& e) {
        EXPECT_EQ(e.Message(), "Ожидается: AND, ANDROID, ИЛИ");
        // The exception counts characters while the parser counts bytes: four letters and a blank
        // are 5 characters but 9 bytes.
        EXPECT_EQ(e.Position(), 5);
    }
    EXPECT_EQ(MessageOf<EStrParser>([&] { parser.RequireText("-", TStrMatchCase::Exact); }), "Ожидается: '-'");
    // The two failed requirements have not moved the parser, so the plus sign can still be read.
    parser.RequireText("+", TStrMatchCase::Exact);
    EXPECT_EQ(parser.Token(), "+");
}

TEST(StrParser, BlanksLinesAndIdentifiers) {
    // The leading skip runs before line breaks are skipped.
    TStrParser parser("  \r\n  Sub Имя_1 (a)\n\nx");
    EXPECT_EQ(parser.Position(), 2u);
    parser.SkipLine(); // CR LF is one break
    // The break takes offsets 2 and 3, and the two blanks after it are skipped too, which leads to
    // 6.
    EXPECT_EQ(parser.Position(), 6u);
    EXPECT_TRUE(parser.MatchText("SUB", TStrMatchCase::Upper));
    // A function name needs an opening parenthesis after it, which is read as well but is not part
    // of the token; the next read starts at the a. Without a parenthesis the name is given back,
    // as with "f x".
    EXPECT_TRUE(parser.ReadFunctionName());
    EXPECT_EQ(parser.Token(), "Имя_1");
    EXPECT_TRUE(parser.ReadIdent());
    EXPECT_EQ(parser.Token(), "a");
    // With line breaks no longer skipped, SkipLine passes the closing parenthesis and one LF and
    // stops at the second.
    parser.SetSkipLineBreaks(false);
    parser.SkipLine();
    EXPECT_EQ(parser.Text().substr(parser.Position()), "\nx"); // LF LF is two breaks
    TStrParser noParen("f x");
    EXPECT_FALSE(noParen.ReadFunctionName());
    EXPECT_EQ(noParen.Position(), 0u);
    TStrParser digitFirst("1a");
    EXPECT_FALSE(digitFirst.ReadIdent());
}

// ---- TParser

TEST(Parser, ReadCompoundName) {
    TParser parser;
    parser.Init("a . [b c] . \"d\" x");
    TStringDynArray parts;
    ASSERT_TRUE(parser.ReadCompoundName(parts));
    EXPECT_EQ(parts, (TStringDynArray{"a", "b c", "d"}));
    // Blanks around the dots belong to the name, but the one after the last part is not taken
    // without poSkipBlanks. The closing quote is character 15, so Pos is 16.
    EXPECT_EQ(parser.Pos, 16); // right after the last part
    // A doubled bracket inside brackets stands for one. With poSkipBlanks the trailing blank is
    // taken too, so the end is reached.
    parser.Init("[a]]b].x ", 0);
    ASSERT_TRUE(parser.ReadCompoundName(parts, poSkipBlanks));
    EXPECT_EQ(parts, (TStringDynArray{"a]b", "x"}));
    EXPECT_TRUE(parser.Eof());
    // Once a dot has been read another part must follow, so this raises and does not return false.
    parser.Init("t.*");
    EXPECT_EQ(MessageOf<Exception>([&] { parser.ReadCompoundName(parts); }), "Ожидается часть составного имени");
    parser.Init("1a");
    // The text given by the caller is put before the parser's own message.
    EXPECT_EQ(MessageOf<Exception>([&] { parser.RequireCompoundName(parts, 0, "Поля"); }), "Поля: Ожидается имя.");
}

TEST(Parser, ReadValue) {
    struct Case {
        const char* text;
        bool ok;
        Variant value;
    };
    // The word null must end where it matches, so "nullx" is no value. A point alone before or
    // after the digits makes a double, and a minus without a number is refused with Pos back at 1.
    const Case cases[] = {
        {"null", true, Variant::Null()}, {"nullx", false, Variant()},  {"'it''s'", true, Variant("it's")},
        {"-1.5", true, Variant(-1.5)},   {".5e-1", true, Variant(0.05)}, {"12.", true, Variant(12.0)},
        {"-x", false, Variant()},        {"?", false, Variant()},
    };
    for (const Case& c : cases) {
        TParser parser;
        parser.Init(c.text);
        Variant v;
        EXPECT_EQ(parser.ReadValue(v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.Type(), c.value.Type()) << c.text;
            EXPECT_TRUE(v == c.value) << c.text;
            EXPECT_TRUE(parser.Eof()) << c.text;
        } else {
            EXPECT_EQ(parser.Pos, 1) << c.text;
        }
    }
    TParser parser;
    parser.Init("1e+5");
    double x = 0;
    EXPECT_THROW(parser.ReadNumber(x), Exception); // '+' is no exponent sign here
}

TEST(Parser, QuotedTextsAndComments) {
    TParser parser;
    std::string s;
    parser.Init("'ab''c'  d");
    EXPECT_TRUE(parser.ReadQuoted(s, '\'', poSkipBlanks, '\''));
    EXPECT_EQ(s, "ab'c");
    EXPECT_EQ(parser.Pos, 10);
    parser.Init("'ab''c'");
    // With poDoubledCloseEnds the first closing quote ends the text even though another follows,
    // so reading stops at Pos 5, on the second quote.
    EXPECT_TRUE(parser.ReadQuoted(s, '\'', poDoubledCloseEnds, '\''));
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(parser.Pos, 5);
    parser.Init("'abc");
    EXPECT_EQ(MessageOf<Exception>([&] { parser.ReadQuoted(s, '\'', 0, '\''); }), "Незавершенная строка.");

    parser.Init("-- rest\nx");
    EXPECT_TRUE(parser.ReadSqlComment(s));
    EXPECT_EQ(s, " rest");
    // Pos stays on the line feed, which is not part of the comment.
    EXPECT_EQ(parser.Pos, 8);
    parser.Init("/* a */b");
    EXPECT_TRUE(parser.ReadSqlComment(s));
    // A block comment keeps its closing mark in the returned text, while the opening one is
    // dropped.
    EXPECT_EQ(s, " a */");
    parser.Init("/* a");
    EXPECT_EQ(MessageOf<Exception>([&] { parser.ReadSqlComment(s); }), "Незавершенный комментарий SQL.");
}

TEST(Parser, CharactersAndRequirements) {
    TParser parser;
    parser.Init("  ЁЖ , x", poSkipBlanks);
    EXPECT_EQ(parser.Pos, 3);
    // The comparison respects case unless poIgnoreCase is given, and a failed match leaves the
    // position for the next attempt.
    EXPECT_FALSE(parser.MatchText("ёж"));
    EXPECT_TRUE(parser.MatchText("ёж", poIgnoreCase | poSkipBlanks));
    EXPECT_EQ(MessageOf<Exception>([&] { parser.RequireChar(';', 0, ""); }), "Ожидается \";\".");
    EXPECT_EQ(MessageOf<Exception>([&] { parser.RequireChar(';', 0, "Список"); }), "Список: Ожидается \";\".");
    // Both failed calls above left the parser before the comma, so it can still be required here.
    parser.RequireChar(',', poSkipBlanks, "");
    EXPECT_EQ(MessageOf<Exception>([&] { parser.RequireEof("Лишний текст"); }), "Лишний текст");
    // ReadWhile adds to what the string already holds and does not clear it.
    std::string s = "w:";
    EXPECT_TRUE(parser.ReadWhile(s, TParser::IsIdentNext));
    EXPECT_EQ(s, "w:x");
    parser.RequireEof("Лишний текст");
    parser.Init("<>=a");
    EXPECT_TRUE(parser.ReadOperator(s));
    // The longest operator wins; stopping at "<" or "<>" would leave a rest that parses as
    // something else.
    EXPECT_EQ(s, "<>=");
}

// ---- TSqlTokenizer

TEST(SqlTokenizer, SplitsSelect) {
    TSqlTokenizer tokenizer;
    tokenizer.Tokenize(" SELECT x FROM t WHERE n >= -1.5 -- c");
    struct Expected {
        uint8_t kind;
        const char* text; // names: the single part
        int32_t pos;
        int32_t length;
    };
    // Keywords such as SELECT are plain names to the tokenizer. Pos counts from 1, so the leading
    // blank puts SELECT at 2. Length covers the source text and not the value: the comment has the
    // value " c" but takes 4 characters, its two dashes included.
    const Expected expected[] = {
        {sqlName, "SELECT", 2, 6}, {sqlName, "x", 9, 1},        {sqlName, "FROM", 11, 4},
        {sqlName, "t", 16, 1},     {sqlName, "WHERE", 18, 5},   {sqlName, "n", 24, 1},
        {sqlOperator, ">=", 26, 2}, {sqlValue, nullptr, 29, 4}, {sqlComment, " c", 34, 4},
    };
    // Stops the test on a wrong count, because the loop below would otherwise index past the end
    // of the tokens.
    ASSERT_EQ(tokenizer.Tokens.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TSqlToken& token = tokenizer.Tokens[i];
        EXPECT_EQ(token.Kind, expected[i].kind) << i;
        EXPECT_EQ(token.Pos, expected[i].pos) << i;
        EXPECT_EQ(token.Length, expected[i].length) << i;
        if (token.Kind == sqlName) {
            // A name is stored as an array of strings starting at 0, one element per part, even
            // when it has a single part.
            EXPECT_EQ(token.Value.LowBound(1), 0);
            EXPECT_EQ(token.Value.ElementType(), varOleStr);
            EXPECT_EQ(token.Value.GetElementAt(0).AsString(), expected[i].text) << i;
        } else if (expected[i].text) {
            EXPECT_EQ(token.Value.AsString(), expected[i].text) << i;
        }
    }
    // This entry has no text in the table because its value is a number, so type and value are
    // checked here.
    EXPECT_EQ(tokenizer.Tokens[7].Value.Type(), varDouble);
    EXPECT_EQ(tokenizer.Tokens[7].Value.AsDouble(), -1.5);
}

TEST(SqlTokenizer, WalksTokens) {
    TSqlTokenizer tokenizer;
    tokenizer.Tokenize("UPDATE s.[t 1] SET a = NULL, b = 'x' ` ");
    TStringDynArray parts;
    Variant value;
    ASSERT_TRUE(tokenizer.ReadCompoundName(parts));
    EXPECT_EQ(parts, (TStringDynArray{"UPDATE"}));
    ASSERT_TRUE(tokenizer.ReadCompoundName(parts));
    EXPECT_EQ(parts, (TStringDynArray{"s", "t 1"}));
    // A token of another kind is not consumed, so SET is still the current one. A successful match
    // moves on to the next token.
    EXPECT_FALSE(tokenizer.MatchToken(sqlOperator, value));
    tokenizer.Next(); // SET
    tokenizer.Next(); // a
    EXPECT_TRUE(tokenizer.MatchToken(sqlOperator, value));
    EXPECT_EQ(value.AsString(), "=");
    EXPECT_TRUE(tokenizer.ReadCompoundName(parts));
    EXPECT_EQ(parts, (TStringDynArray{"NULL"})); // NULL is a name here
    const TSqlToken& last = tokenizer.Tokens.back();
    EXPECT_EQ(last.Kind, sqlOperator); // a character of no other kind
    EXPECT_EQ(last.Value.AsString(), "`");
    while (!tokenizer.Eof())
        tokenizer.Next();
    // At the end Next does nothing, so Index stays equal to the number of tokens.
    tokenizer.Next();
    EXPECT_EQ(tokenizer.Index, static_cast<int32_t>(tokenizer.Tokens.size()));
    // The whole text is cut up at once, so an unclosed string raises here and not later while
    // walking.
    EXPECT_THROW(tokenizer.Tokenize("a = 'x"), Exception);
}

// ---- TTextReader

std::string ReadAll(TTextReader& reader) {
    std::string out;
    while (!reader.Eof())
        out += reader.ReadChar();
    // Reading past the end is allowed and gives a zero character.
    EXPECT_EQ(reader.ReadChar(), '\0');
    return out;
}

std::string ReadAll(std::string_view bytes, uint32_t codePage, int32_t bufferSize = 4096) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes);
    // Writing leaves the position at the end of the stream, and the reader starts from the current
    // position, so without this it would find nothing.
    stream->SetPosition(0);
    TTextReader reader(std::move(stream), bufferSize, codePage);
    return ReadAll(reader);
}

TEST(TextReader, DecodesToWindows1251) {
    struct Case {
        const char* bytes; // hex
        uint32_t codePage;
        const char* text;  // hex of the windows-1251 result
    };
    // A byte order mark at the start overrides the requested code page and is not returned, but
    // under CP_1251 the same bytes are ordinary text. A character that windows-1251 lacks becomes
    // one question mark. Bytes that do not decode end the text without an exception.
    const Case cases[] = {
        {"EF BB BF 41 D0 96", CP_UTF8, "41 C6"},        // mark skipped; Ж
        {"41 EF BB BF", CP_UTF8, "41 3F"},              // a mark later is a character '?' lacks
        {"FE FF 00 41 04 16", CP_UTF16LE, "41 C6"},     // FE FF switches to big-endian
        {"FF FE 41 00 16 04", CP_UTF16BE, "41 C6"},
        {"41 00 3D D8 00 DE 42 00", CP_UTF16LE, "41 3F 42"}, // a surrogate pair is one character
        {"41 E2 82 AC 42", CP_UTF8, "41 88 42"},        // €
        {"41 42 FF 43", CP_UTF8, "41 42"},              // the text ends at bytes that do not decode
        {"41 C0 80", CP_UTF8, "41"},                    // overlong form
        {"41 D0", CP_UTF8, "41"},                       // cut-off sequence at the end
        {"41 00 42", CP_UTF16LE, "41"},                 // odd byte at the end
        {"EF BB BF 98 C6", CP_1251, "EF BB BF 98 C6"},
        {"", CP_UTF8, ""},
    };
    for (const Case& c : cases) {
        // Each case runs with the default buffer of 4096 bytes and then with one of 4, and both
        // results must agree. The small one forces the reader to carry an unfinished character
        // over to the next fill.
        EXPECT_EQ(ReadAll(HexString(c.bytes), c.codePage), HexString(c.text)) << c.bytes;
        // A small buffer splits characters between fills.
        EXPECT_EQ(ReadAll(HexString(c.bytes), c.codePage, 4), HexString(c.text)) << c.bytes << " (small buffer)";
    }
}

TEST(TextReader, CodePageAndStreamPosition) {
    TMemoryStream stream;
    stream.WriteBuffer(HexString("00 FE FF 00 41"));
    // Decoding begins at the stream's current position, so the first byte is never seen and the
    // mark right after it still counts as the start. It switches the reader to big-endian, which
    // CodePage reports before the first read.
    stream.SetPosition(1);
    TTextReader reader(stream, 16, CP_UTF16LE);
    EXPECT_EQ(reader.CodePage(), CP_UTF16BE);
    EXPECT_EQ(ReadAll(reader), "A");
    // A code page that the reader does not support is refused in the constructor, before anything
    // is read.
    EXPECT_THROW(TTextReader(stream, 16, 866), EInvalidArgument);
}

} // namespace
} // namespace korvo
