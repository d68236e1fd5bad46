// The windows-1251 code page, its character classes and collation, and the
// UTF-8 / UTF-16 codecs. Every table is computed at compile time from the code
// page's upper half below; nothing here consults the C library or the locale.
#include "platform/CodePages.h"

#include <algorithm>
#include <array>

namespace korvo {
namespace {

// Unicode of the bytes 0x80..0xFF. 0x98 is unassigned and maps to U+0098.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // 0xF8
};

// The lower-case Cyrillic letters of the code page in collation order: the
// Russian alphabet with the other Slavic letters after their base letter.
constexpr std::u16string_view kCyrillicOrder = u"абвгґдђѓеёєжзѕиіїйјклљмнњопрстћќуўфхцчџшщъыьэюя";

constexpr char32_t kMaxMapped = 0x2122; // the highest code point the code page holds

// A letter carries kLetter with exactly one of kUpper and kLower; a digit carries kDigit alone;
// everything else has no flags.
enum : uint8_t { kLetter = 1, kUpper = 2, kLower = 4, kDigit = 8 };

// Collation weights: a group above bit 21, the rank inside the group below it.
// Group 0 holds everything that is neither letter nor digit, ranked by code
// point; a malformed UTF-8 byte b ranks as 0x110000 + b.
constexpr uint32_t kGroupShift = 21;
constexpr uint32_t kDigitGroup = 1u << kGroupShift;
constexpr uint32_t kLatinGroup = 2u << kGroupShift;
constexpr uint32_t kCyrillicGroup = 3u << kGroupShift;
// One past the last code point U+10FFFF, so a malformed byte sorts after every valid character of
// group 0. The largest such weight, 0x1100FF, is still below kDigitGroup (0x200000).
constexpr uint32_t kMalformedWeight = 0x110000;

constexpr bool IsAsciiLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsCyrillicLetter(char32_t c) {
    return (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491;
}

// Unicode case of the letters the code page holds (and only of those).
constexpr char32_t UnicodeUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    // These letters lie 0x50 from their capitals, not 0x20: U+0451 goes to U+0401.
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c == 0x491 ? 0x490 : c;
}
constexpr char32_t UnicodeLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c == 0x490 ? 0x491 : c;
}

// Three bytes are enough because no code point of the page exceeds kMaxMapped, far below the
// 0x10000 where four-byte forms begin.
struct Utf8Bytes {
    uint8_t size = 0;
    std::array<char, 3> bytes{};
};

struct Tables {
    std::array<char32_t, 256> codePoint{};
    std::array<uint8_t, kMaxMapped + 1> byteOf{}; // 0: not in the code page (U+0000 aside)
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    std::array<uint8_t, 256> flags{};
    std::array<uint32_t, 256> weight{};
    std::array<Utf8Bytes, 256> utf8{};
    bool complete = true; // every letter has its case partner and a collation rank
};

// Works in two passes because the second looks up case partners through byteOf, and a partner may
// sit at a higher byte: 'A' (0x41) needs the entry of 'a' (0x61). The first pass must therefore
// have filled byteOf completely.
constexpr Tables MakeTables() {
    Tables t;
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp = b < 0x80 ? char32_t(b) : char32_t(kHighHalf[b - 0x80]);
        t.codePoint[b] = cp;
        t.byteOf[cp] = static_cast<uint8_t>(b);
        Utf8Bytes& u = t.utf8[b];
        if (cp < 0x80) {
            u = {1, {char(cp), 0, 0}};
        } else if (cp < 0x800) {
            u = {2, {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F)), 0}};
        } else {
            // For example byte 0x88 is U+20AC and gives E2 82 AC.
            u = {3, {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))}};
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp = t.codePoint[b];
        t.upper[b] = t.lower[b] = static_cast<uint8_t>(b);
        // The default weight is the code point itself, which places the character in group 0;
        // digits and letters overwrite it below.
        t.weight[b] = cp;
        if (cp >= '0' && cp <= '9') {
            t.flags[b] = kDigit;
            t.weight[b] = kDigitGroup + (cp - '0');
            continue;
        }
        if (!IsAsciiLetter(cp) && !IsCyrillicLetter(cp)) continue;
        const char32_t up = UnicodeUpper(cp), low = UnicodeLower(cp);
        t.flags[b] = kLetter | (up == cp ? kUpper : kLower);
        t.upper[b] = t.byteOf[up];
        t.lower[b] = t.byteOf[low];
        // An unfilled byteOf entry is 0, and no letter has byte 0 as its partner, so 0 here means
        // the partner is absent from the page.
        if (t.upper[b] == 0 || t.lower[b] == 0) t.complete = false;
        if (IsAsciiLetter(cp)) {
            t.weight[b] = kLatinGroup + (low - 'a');
        } else {
            // Searching by the lower-case form gives both cases the same rank, so they differ only
            // in the kUpper flag. Capital Ё (0xA8) and ё (0xB8) both get rank 9, right after Е
            // with 8.
            const size_t rank = kCyrillicOrder.find(char16_t(low));
            if (rank == std::u16string_view::npos) t.complete = false;
            t.weight[b] = kCyrillicGroup + uint32_t(rank);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();
// Turns a gap in kHighHalf or kCyrillicOrder into a build error, so the run-time code can use the
// case and weight tables without checking them.
static_assert(kTables.complete, "a letter of the code page lacks its case partner or collation rank");
static_assert(kTables.byteOf[0x0401] == 0xA8 && kTables.upper[0xB8] == 0xA8 && kTables.lower[0xC0] == 0xE0);

// The byte of a code point, or -1 when the code page does not hold it.
inline int ByteOf(char32_t cp) {
    // ASCII is answered before the table is read, because byteOf holds 0 both for U+0000 and for
    // code points the page lacks.
    if (cp < 0x80) return int(cp);
    if (cp > kMaxMapped) return -1;
    const uint8_t b = kTables.byteOf[cp];
    return b ? int(b) : -1;
}

// One decoding step. The valid flag is what tells a malformed byte from a genuine U+FFFD in the
// text, since both carry the same cp.
struct Decoded {
    char32_t cp;
    uint32_t size;
    bool valid;
};

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
inline Decoded Decode(std::string_view s, size_t pos) {
    const uint8_t b0 = uint8_t(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    // A failure spans one byte only, so decoding resumes at the very next byte and a valid
    // character after a broken lead byte is not swallowed.
    constexpr Decoded bad{0xFFFD, 1, false};
    uint32_t size;
    char32_t cp, min;
    // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which are
    // overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        size = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        size = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        size = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return bad;
    }
    // Must come before the loop, which reads size - 1 bytes past pos; a sequence cut off by the
    // end of the text counts as malformed.
    if (s.size() - pos < size) return bad;
    for (uint32_t k = 1; k < size; ++k) {
        const uint8_t c = uint8_t(s[pos + k]);
        if ((c & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte alone does not reveal: E0 80 AF
    // decodes to 0x2F, below 0x800. The upper bound is needed for lead F4, as F4 90 80 80 would be
    // 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, size, true};
}

inline bool IsAscii(char c) {
    return uint8_t(c) < 0x80;
}

// Maps every character of the code page through a byte table; other
// characters and malformed bytes are copied unchanged.
std::string MapCase(std::string_view text, const std::array<uint8_t, 256>& table) {
    if (std::all_of(text.begin(), text.end(), IsAscii)) {
        // The common case (identifiers, keys) maps byte for byte.
        std::string out(text);
        for (char& c : out)
            c = char(table[uint8_t(c)]);
        return out;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        if (IsAscii(text[pos])) {
            out += char(table[uint8_t(text[pos++])]);
            continue;
        }
        const Decoded d = Decode(text, pos);
        const int b = d.valid ? ByteOf(d.cp) : -1;
        if (b >= 0) {
            const Utf8Bytes& u = kTables.utf8[table[b]];
            out.append(u.bytes.data(), u.size);
        } else {
            // An invalid unit has size 1, so exactly the offending byte is copied and the rest of
            // the text is still mapped.
            out.append(text.substr(pos, d.size));
        }
        pos += d.size;
    }
    return out;
}

std::string MapAsciiCase(std::string_view text, char from, char to) {
    std::string out(text);
    // ASCII letters differ from their other case in bit 0x20 alone ('a' 0x61, 'A' 0x41), so one
    // flip serves both directions. Bytes of multi-byte characters lie outside both ranges and stay
    // as they are.
    for (char& c : out)
        if (c >= from && c <= to) c = char(c ^ 0x20);
    return out;
}

// The collation unit at pos: primary weight, case rank (upper after lower) and
// the bytes it spans.
struct CollationUnit {
    uint32_t weight;
    bool upper;
    uint32_t size;
};

// Requires pos below s.size(). Everything is weighed on a single scale, whether it is in the code
// page or not, so Collate can compare any two units directly.
inline CollationUnit UnitAt(std::string_view s, size_t pos) {
    const uint8_t b0 = uint8_t(s[pos]);
    if (b0 < 0x80) return {kTables.weight[b0], (kTables.flags[b0] & kUpper) != 0, 1};
    const Decoded d = Decode(s, pos);
    if (!d.valid) return {kMalformedWeight + b0, false, 1};
    const int b = ByteOf(d.cp);
    // A character outside the page ranks in group 0 by its code point, even when it is a letter: é
    // (U+00E9) sorts before the digits.
    if (b < 0) return {d.cp, false, d.size};
    return {kTables.weight[b], (kTables.flags[b] & kUpper) != 0, d.size};
}

// Compares by primary weights; equal weights are ordered by case when asked.
// Distinct characters never share both weight and case rank, so 0 with
// caseSensitive means equal texts.
int Collate(std::string_view a, std::string_view b, bool caseSensitive) {
    size_t i = 0, j = 0;
    int caseOrder = 0;
    while (i < a.size() && j < b.size()) {
        // Equal ASCII bytes are equal units and need no lookup. Both indexes always stand at the
        // start of a unit, so a match here cannot fall inside a longer character.
        if (a[i] == b[j] && IsAscii(a[i])) {
            ++i, ++j;
            continue;
        }
        const CollationUnit ua = UnitAt(a, i), ub = UnitAt(b, j);
        // The first difference in weight decides at once and overrides any case difference seen
        // earlier: "Ab" comes before "aC" although 'A' ranks after 'a'.
        if (ua.weight != ub.weight) return ua.weight < ub.weight ? -1 : 1;
        // Only the first case difference is remembered, so "aB" comes before "Ab".
        if (caseOrder == 0 && ua.upper != ub.upper) caseOrder = ua.upper ? 1 : -1;
        i += ua.size, j += ub.size;
    }
    // Length is settled before case, so "A" comes before "ab" even in the case-sensitive
    // comparison.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return caseSensitive ? caseOrder : 0;
}

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 0x20) : c;
}

void AppendUtf16Unit(std::string& out, char16_t unit, bool bigEndian) {
    const char hi = char(unit >> 8), lo = char(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

} // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Alternates between ASCII runs, copied in one piece, and runs of high bytes, expanded through
    // the table. The reserve covers pure ASCII; high bytes take two or three bytes each and may
    // make the string grow.
    for (size_t pos = 0; pos < bytes.size();) {
        size_t run = pos;
        while (run < bytes.size() && IsAscii(bytes[run]))
            ++run;
        out.append(bytes.substr(pos, run - pos));
        for (pos = run; pos < bytes.size() && !IsAscii(bytes[pos]); ++pos) {
            const Utf8Bytes& u = kTables.utf8[uint8_t(bytes[pos])];
            out.append(u.bytes.data(), u.size);
        }
    }
    return out;
}

void AppendUtf8AsCp1251(std::string& out, std::string_view utf8) {
    // A character gives one byte at most: the room is made once, then cut
    // to what was written.
    const size_t start = out.size();
    out.resize(start + utf8.size());
    // Taken only after the resize, which may move the buffer. Writing at start leaves the existing
    // contents of out untouched.
    char* const first = out.data() + start;
    char* p = first;
    for (size_t pos = 0; pos < utf8.size();) {
        const uint8_t b0 = uint8_t(utf8[pos]);
        if (b0 < 0x80) {
            *p++ = char(b0);
            ++pos;
            continue;
        }
        // Two-byte characters (Cyrillic among them) straight from their bytes.
        if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < utf8.size() && (uint8_t(utf8[pos + 1]) & 0xC0) == 0x80) {
            // The lead range and the continuation test already amount to full validation of a
            // two-byte form, so Decode can be skipped. For example D0 90 gives 0x410, which is
            // byte 0xC0.
            const int b = ByteOf(char32_t((b0 & 0x1F) << 6 | (uint8_t(utf8[pos + 1]) & 0x3F)));
            *p++ = b >= 0 ? char(b) : '?';
            pos += 2;
            continue;
        }
        // Left for Decode are the longer forms and malformed bytes. A valid character yields one
        // '?' at most, whatever its length, while broken input yields one for each byte.
        const Decoded d = Decode(utf8, pos);
        const int b = d.valid ? ByteOf(d.cp) : -1;
        *p++ = b >= 0 ? char(b) : '?';
        pos += d.size;
    }
    out.resize(start + size_t(p - first));
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    AppendUtf8AsCp1251(out, utf8);
    return out;
}

uint8_t CodePointToCp1251(char32_t codePoint) {
    const int b = ByteOf(codePoint);
    return b >= 0 ? uint8_t(b) : uint8_t('?');
}

char32_t Cp1251ToCodePoint(uint8_t byte) {
    return kTables.codePoint[byte];
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes, the closest to the
    // limit being one ASCII byte for one unit.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, pos);
        if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600,
            // whose halves 0x3D and 0x200 give D83D DE00.
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // The increment consumes the low surrogate here, so the loop does not meet it again as
            // a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        }
        AppendUtf8(out, cp); // a lone surrogate becomes U+FFFD there
    }
    return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const uint8_t first = uint8_t(bytes[2 * i]), second = uint8_t(bytes[2 * i + 1]);
        // Units are assembled from single bytes by shifting, so the result does not depend on the
        // machine's byte order.
        units[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    return Utf16ToUtf8(units);
}

std::string Utf8ToUtf16Bytes(std::string_view utf8, bool bigEndian) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units)
        AppendUtf16Unit(out, unit, bigEndian);
    return out;
}

// Advances by at least one byte, so a loop over pos ends on any input. The caller cannot tell a
// malformed byte from a real U+FFFD; IsValidUtf8 can.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const Decoded d = Decode(text, pos);
    pos += d.size;
    return d.cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        if (IsAscii(text[pos])) {
            ++pos;
            continue;
        }
        const Decoded d = Decode(text, pos);
        if (!d.valid) return false;
        pos += d.size;
    }
    return true;
}

size_t Utf8Length(std::string_view text) {
    size_t count = 0;
    // Each malformed byte counts as one, so the result equals the number of NextCodePoint steps
    // over the same text.
    for (size_t pos = 0; pos < text.size(); ++count)
        pos += IsAscii(text[pos]) ? 1 : Decode(text, pos).size;
    return count;
}

bool IsCp1251Letter(uint8_t ch) {
    return (kTables.flags[ch] & kLetter) != 0;
}
bool IsCp1251Upper(uint8_t ch) {
    return (kTables.flags[ch] & kUpper) != 0;
}
bool IsCp1251Lower(uint8_t ch) {
    return (kTables.flags[ch] & kLower) != 0;
}
bool IsCp1251Digit(uint8_t ch) {
    return (kTables.flags[ch] & kDigit) != 0;
}
uint8_t Cp1251UpperChar(uint8_t ch) {
    return kTables.upper[ch];
}
uint8_t Cp1251LowerChar(uint8_t ch) {
    return kTables.lower[ch];
}

bool IsLetterChar(char32_t ch) {
    const int b = ByteOf(ch);
    return b >= 0 && IsCp1251Letter(uint8_t(b));
}

bool IsDigitChar(char32_t ch) {
    return ch >= '0' && ch <= '9';
}

char32_t UpperChar(char32_t ch) {
    const int b = ByteOf(ch);
    // Goes through the page's byte and back, so the result is always a character of the page;
    // anything outside it is returned unchanged.
    return b >= 0 ? kTables.codePoint[kTables.upper[b]] : ch;
}

char32_t LowerChar(char32_t ch) {
    const int b = ByteOf(ch);
    return b >= 0 ? kTables.codePoint[kTables.lower[b]] : ch;
}

std::string AnsiUpperCase(std::string_view text) {
    return MapCase(text, kTables.upper);
}
std::string AnsiLowerCase(std::string_view text) {
    return MapCase(text, kTables.lower);
}
std::string UpperCase(std::string_view text) {
    return MapAsciiCase(text, 'a', 'z');
}
std::string LowerCase(std::string_view text) {
    return MapAsciiCase(text, 'A', 'Z');
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
    return Collate(a, b, true);
}
int AnsiCompareText(std::string_view a, std::string_view b) {
    return Collate(a, b, false);
}

// Collate over bytes: every byte is one unit of the code page.
int Cp1251CompareStr(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    int caseOrder = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
        // Equal bytes affect neither the weight nor the case order, so they are skipped without a
        // lookup.
        if (x == y) continue;
        const uint32_t wx = kTables.weight[x], wy = kTables.weight[y];
        if (wx != wy) return wx < wy ? -1 : 1;
        const bool ux = (kTables.flags[x] & kUpper) != 0, uy = (kTables.flags[y] & kUpper) != 0;
        if (caseOrder == 0 && ux != uy) caseOrder = ux ? 1 : -1;
    }
    // Reached when the common part has equal weights. One byte is one unit here, so the sizes
    // alone tell which text continues, and as in Collate this outranks case.
    if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
    return caseOrder;
}
bool AnsiSameText(std::string_view a, std::string_view b) {
    return Collate(a, b, false) == 0;
}
bool AnsiSameStr(std::string_view a, std::string_view b) {
    // Plain byte equality gives the same answer as AnsiCompareStr returning 0, without decoding
    // anything.
    return a == b;
}

int CompareStr(std::string_view a, std::string_view b) {
    // Reduces the result of compare, of which only the sign is specified, to -1, 0 or 1. Bytes
    // compare as unsigned, so non-ASCII text follows ASCII.
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes from 0x80 up above ASCII even where char is signed. Folding to
        // upper case places '_' (0x5F) after the letters, so "ab" comes before "a_".
        const uint8_t x = uint8_t(AsciiUpper(a[i])), y = uint8_t(AsciiUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return (a.size() > b.size()) - (a.size() < b.size());
}

bool SameText(std::string_view a, std::string_view b) {
    // ASCII folding never changes the length, so texts of different sizes are rejected without
    // looking at their bytes.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

} // namespace korvo
