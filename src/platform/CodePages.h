// Text codecs and the windows-1251 character tables. Inside the program every
// string is UTF-8; at byte boundaries (files, streams, packets, logs) text is
// windows-1251 or UTF-16. Case mapping, letter classes and comparison follow
// the windows-1251 repertoire (Latin, Cyrillic with Ё/ё, the other Cyrillic
// letters of the code page), never the machine's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

constexpr uint32_t CP_1251 = 1251;
constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;

// windows-1251 bytes -> UTF-8. Every byte maps to one character; the one
// unassigned byte 0x98 maps to U+0098 so that every byte string round-trips.
std::string Cp1251ToUtf8(std::string_view bytes);
// UTF-8 -> windows-1251 bytes. A character the code page cannot hold, and every
// byte of malformed UTF-8, becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// Utf8ToCp1251 appended to out.
void AppendUtf8AsCp1251(std::string& out, std::string_view utf8);
// The windows-1251 byte of one code point; '?' when there is none.
uint8_t CodePointToCp1251(char32_t codePoint);
char32_t Cp1251ToCodePoint(uint8_t byte);

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// UTF-16 byte strings in either byte order; an odd trailing byte is ignored.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);
std::string Utf8ToUtf16Bytes(std::string_view utf8, bool bigEndian);

// Decodes one code point at pos and advances pos; malformed bytes give U+FFFD
// and advance by one. pos must be below text.size().
char32_t NextCodePoint(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, char32_t codePoint);
bool IsValidUtf8(std::string_view text);
// Number of code points in UTF-8 text.
size_t Utf8Length(std::string_view text);

// Character classes and case of one windows-1251 byte.
bool IsCp1251Letter(uint8_t ch);
bool IsCp1251Upper(uint8_t ch);
bool IsCp1251Lower(uint8_t ch);
bool IsCp1251Digit(uint8_t ch); // '0'..'9'
uint8_t Cp1251UpperChar(uint8_t ch);
uint8_t Cp1251LowerChar(uint8_t ch);

// The same on code points: letters outside the windows-1251 repertoire are
// neither letters nor changed by case mapping.
bool IsLetterChar(char32_t ch);
bool IsDigitChar(char32_t ch);
char32_t UpperChar(char32_t ch);
char32_t LowerChar(char32_t ch);

// Case mapping of UTF-8 text over the windows-1251 repertoire.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// ASCII-only case mapping.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Comparison of UTF-8 texts by the collation of the windows-1251 repertoire:
// punctuation, then digits, then Latin letters, then Cyrillic letters in
// alphabet order (Ё right after Е). Returns <0, 0 or >0.
int AnsiCompareStr(std::string_view a, std::string_view b);  // case-sensitive: lower before upper
// The same comparison of windows-1251 byte strings: as AnsiCompareStr of
// their UTF-8 forms, without making them.
int Cp1251CompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b); // case-insensitive
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
// ASCII-only, ordinal comparisons.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

} // namespace korvo
