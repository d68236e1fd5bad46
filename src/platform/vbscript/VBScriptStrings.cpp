// The text functions of VBScript. Positions and lengths count characters
// (code points of the UTF-8 texts); comparisons "without regard to case"
// fold letters by the code-page tables, never by the machine's locale.
// A Null text gives Null where the language does (Len, Left, Mid, UCase ...).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

// Implements the script's text built-ins as handlers that take the argument vector and a position
// for errors, and return a Variant. Most of them decode the UTF-8 argument into a u32string, so
// that one index is one character, work on that, and encode the result back to UTF-8. Script
// positions count from 1 and the indexes used inside count from 0, so handlers subtract 1 on the
// way in and add 1 on the way out. StringBuiltins hands out the constant table that ties names to
// handlers; the conversion and folding functions at the end also serve the handlers above.
std::u32string StringsCharsArg(std::vector<Variant>& args, size_t i, const TPos& pos) {
    return CharsOf(TextArg(args, i, pos));
}

// Zero is a valid count. The sign is tested before the cast because -1 as size_t would become a
// huge length.
size_t StringsCountArg(std::vector<Variant>& args, size_t i, const TPos& pos) {
    const int32_t n = LongArg(args, i, pos);
    if (n < 0) Raise(ErrInvalidCall, pos);
    return static_cast<size_t>(n);
}

// A 1-based start position argument; error 5 below 1.
size_t StringsStartArg(std::vector<Variant>& args, size_t i, const TPos& pos) {
    const int32_t start = LongArg(args, i, pos);
    // Callers subtract 1 from the result to get an index, so a 0 let through here would wrap
    // around.
    if (start < 1) Raise(ErrInvalidCall, pos);
    return static_cast<size_t>(start);
}

// Where needle is in hay from index from on (npos when not), folded or not.
size_t StringsFind(std::u32string_view hay, std::u32string_view needle, size_t from, bool text) {
    if (!text) return hay.find(needle, from);
    // Folding maps one character to one character, so an index found in the folded copy is also
    // right for the original text.
    const std::u32string h = FoldChars(hay), n = FoldChars(needle);
    return h.find(n, from);
}

// last is the highest index at which a match may begin, not where it may end.
size_t StringsFindLast(std::u32string_view hay, std::u32string_view needle, size_t last, bool text) {
    if (!text) return hay.rfind(needle, last);
    const std::u32string h = FoldChars(hay), n = FoldChars(needle);
    return h.rfind(n, last);
}

// Removes only U+0020; tabs and line breaks stay. The result is a view into the caller's
// characters and must be used while they live.
std::u32string_view StringsStrip(std::u32string_view chars, bool left, bool right) {
    while (left && !chars.empty() && chars.front() == U' ') chars.remove_prefix(1);
    while (right && !chars.empty() && chars.back() == U' ') chars.remove_suffix(1);
    return chars;
}

Variant StringsTrimmed(std::vector<Variant>& args, const TPos& pos, bool left, bool right) {
    if (NullAmong(args, 1)) return Variant::Null();
    // The decoded text is a temporary that lasts to the end of this statement. Utf8Of copies out
    // of the view before then; keeping the view in a variable would leave it dangling.
    return Variant(Utf8Of(StringsStrip(StringsCharsArg(args, 0, pos), left, right)));
}

// The character of a code (Chr: 0..255 of the code page; ChrW: -32768..65535).
Variant StringsChar(std::vector<Variant>& args, const TPos& pos, bool wide) {
    const int32_t code = LongArg(args, 0, pos);
    std::string out;
    if (wide) {
        if (code < -32768 || code > 65535) Raise(ErrInvalidCall, pos);
        // Negative codes are the upper half of the 16-bit range written as signed numbers: -1
        // becomes 65535 and -32768 becomes 32768.
        const auto unit = static_cast<char32_t>(code < 0 ? code + 65536 : code);
        // A lone surrogate has no valid UTF-8 form, so U+FFFD takes its place. For example -9984
        // becomes 55552 (0xD900) and is replaced.
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? U'\uFFFD' : unit);
    } else {
        if (code < 0 || code > 255) Raise(ErrInvalidCall, pos);
        AppendUtf8(out, Cp1251ToCodePoint(static_cast<uint8_t>(code)));
    }
    return Variant(out);
}

// Looks at the first character only. An empty text has none and raises an error instead of giving
// 0.
Variant StringsCode(std::vector<Variant>& args, const TPos& pos, bool wide) {
    const std::u32string chars = StringsCharsArg(args, 0, pos);
    if (chars.empty()) Raise(ErrInvalidCall, pos);
    if (wide) return Variant(static_cast<int32_t>(chars[0]));
    return Variant(static_cast<int32_t>(CodePointToCp1251(chars[0])));
}

Variant StringsInStr(std::vector<Variant>& args, const TPos& pos) {
    const bool started = args.size() >= 3;
    // With three or more arguments the start comes first and moves both texts one place on; with
    // two, the texts are arguments 0 and 1.
    const size_t first = started ? 1 : 0;
    const size_t start = started ? StringsStartArg(args, 0, pos) : 1;
    const bool text = args.size() == 4 && TextCompareArg(args, 3, pos);
    if (NullAmong(args, first + 2)) return Variant::Null();
    const std::u32string hay = StringsCharsArg(args, first, pos);
    const std::u32string needle = StringsCharsArg(args, first + 1, pos);
    // Tested before the empty needle, so searching for an empty text in an empty text gives 0, not
    // 1.
    if (start > hay.size()) return Variant(int32_t(0));
    if (needle.empty()) return Variant(static_cast<int32_t>(start));
    // For start 3, "banana" and "an", the search begins at index 2, finds index 3 and returns 4.
    const size_t found = StringsFind(hay, needle, start - 1, text);
    return Variant(found == std::u32string::npos ? int32_t(0) : static_cast<int32_t>(found + 1));
}

Variant StringsInStrRev(std::vector<Variant>& args, const TPos& pos) {
    if (NullAmong(args, 2)) return Variant::Null();
    const std::u32string hay = StringsCharsArg(args, 0, pos);
    const std::u32string needle = StringsCharsArg(args, 1, pos);
    int32_t start = LongArgOr(args, 2, -1, pos);
    if (start == 0 || start < -1) Raise(ErrInvalidCall, pos);
    const bool text = args.size() == 4 && TextCompareArg(args, 3, pos);
    // -1 stands for the end of the text and has to be resolved before start is used as a position
    // below.
    if (start == -1) start = static_cast<int32_t>(hay.size());
    if (needle.empty()) return Variant(start);
    if (static_cast<size_t>(start) > hay.size() || needle.size() > static_cast<size_t>(start))
        return Variant(int32_t(0));
    // The whole match must lie within the first start characters, so it may begin no later than
    // start minus the needle's length. With "abcabc", "bc" and start 5 the limit is index 3, the
    // match is at index 1 and the result is 2. The test above keeps this subtraction from
    // wrapping.
    const size_t found = StringsFindLast(hay, needle, static_cast<size_t>(start) - needle.size(), text);
    return Variant(found == std::u32string::npos ? int32_t(0) : static_cast<int32_t>(found + 1));
}

Variant StringsReplace(std::vector<Variant>& args, const TPos& pos) {
    // A Null source text raises an error here, unlike in InStr or StrComp, which return Null.
    if (ArgAt(args, 0).IsNull()) Raise(ErrInvalidUseOfNull, pos);
    const std::u32string all = StringsCharsArg(args, 0, pos);
    const std::u32string from = StringsCharsArg(args, 1, pos);
    const std::u32string to = StringsCharsArg(args, 2, pos);
    const size_t start = ArgGiven(args, 3) ? StringsStartArg(args, 3, pos) : 1;
    int32_t count = LongArgOr(args, 4, -1, pos);
    if (count < -1) Raise(ErrInvalidCall, pos);
    const bool text = ArgGiven(args, 5) && TextCompareArg(args, 5, pos);
    // The result starts at start, as the language has it.
    if (start > all.size()) return Variant("");
    // Characters before start are dropped, not copied: replacing "b" by "x" in "abcabc" from 3
    // works on "cabc" and gives "caxc".
    const std::u32string source = all.substr(start - 1);
    // An empty search text would match at every position without moving forward, so the loop below
    // would never end.
    if (from.empty() || count == 0) return Variant(Utf8Of(source));
    std::u32string out;
    size_t at = 0;
    for (;;) {
        // Stops once the allowed replacements are used up. A count of -1 is never decremented and
        // so means no limit.
        const size_t found = count == 0 ? std::u32string::npos : StringsFind(source, from, at, text);
        if (found == std::u32string::npos) break;
        out.append(source, at, found - at);
        out += to;
        // The search resumes after the match in the source, so inserted text is not searched again
        // and replacing "a" by "aa" still ends.
        at = found + from.size();
        if (count > 0) --count;
    }
    // Copies what follows the last match, or the whole source when nothing matched.
    out.append(source, at);
    return Variant(Utf8Of(out));
}

Variant StringsSplit(std::vector<Variant>& args, const TPos& pos) {
    if (ArgAt(args, 0).IsNull()) Raise(ErrInvalidUseOfNull, pos);
    const std::u32string all = StringsCharsArg(args, 0, pos);
    const std::u32string delimiter = ArgGiven(args, 1) ? StringsCharsArg(args, 1, pos) : std::u32string(U" ");
    const int32_t limit = LongArgOr(args, 2, -1, pos);
    if (limit < -1) Raise(ErrInvalidCall, pos);
    const bool text = ArgGiven(args, 3) && TextCompareArg(args, 3, pos);
    std::vector<Variant> parts;
    // An empty text or a limit of 0 gives an array with no elements, not one with a single empty
    // text.
    if (!all.empty() && limit != 0) {
        size_t at = 0;
        // One place is kept for the remainder. With limit 2, "a,b,c" split at "," yields "a", then
        // 2 < 2 fails and "b,c" goes in whole. An empty delimiter skips the loop, leaving the full
        // text as one element.
        while (!delimiter.empty() && (limit < 0 || parts.size() + 1 < static_cast<size_t>(limit))) {
            const size_t found = StringsFind(all, delimiter, at, text);
            if (found == std::u32string::npos) break;
            parts.emplace_back(Utf8Of(std::u32string_view(all).substr(at, found - at)));
            at = found + delimiter.size();
        }
        // Runs even when the text ends in a delimiter, so "a," gives "a" and an empty text.
        parts.emplace_back(Utf8Of(std::u32string_view(all).substr(at)));
    }
    return Variant::CreateVariantArray(parts);
}

// The texts of a one-dimensional array; error 13 for anything else.
std::vector<std::string> StringsOfArray(const Variant& list, const TPos& pos) {
    if (!list.IsArray() || list.DimCount() != 1) Raise(ErrTypeMismatch, pos);
    std::vector<std::string> texts;
    const int64_t count = list.ElementCount();
    for (int64_t i = 0; i < count; ++i) {
        const Variant item = list.GetElementAt(i);
        // Null elements count as empty texts, so they keep their place in Join and are matched as
        // empty in Filter.
        texts.push_back(item.IsNull() ? std::string() : TextOf(item, pos));
    }
    return texts;
}

Variant StringsJoin(std::vector<Variant>& args, const TPos& pos) {
    const std::vector<std::string> texts = StringsOfArray(ArgAt(args, 0), pos);
    const std::string delimiter = ArgGiven(args, 1) ? TextArg(args, 1, pos) : std::string(" ");
    std::string out;
    // The delimiter goes before each element but the first, so none trails at the end.
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? delimiter : std::string()) + texts[i];
    return Variant(out);
}

Variant StringsFilter(std::vector<Variant>& args, const TPos& pos) {
    const std::vector<std::string> texts = StringsOfArray(ArgAt(args, 0), pos);
    const std::u32string value = StringsCharsArg(args, 1, pos);
    const bool include = !ArgGiven(args, 2) || NumberOf(ArgAt(args, 2), pos) != 0;
    const bool text = ArgGiven(args, 3) && TextCompareArg(args, 3, pos);
    std::vector<Variant> kept;
    for (const std::string& item : texts) {
        const bool found = StringsFind(CharsOf(item), value, 0, text) != std::u32string::npos;
        // Keeps matches when include is true and the others when it is false. An empty value is
        // found in every text, so it keeps all or none. Folding affects only the search; kept
        // items retain their case and order.
        if (found == include) kept.emplace_back(item);
    }
    return Variant::CreateVariantArray(kept);
}

Variant StringsCompare(std::vector<Variant>& args, const TPos& pos) {
    const bool text = ArgGiven(args, 2) && TextCompareArg(args, 2, pos);
    if (NullAmong(args, 2)) return Variant::Null();
    std::u32string a = StringsCharsArg(args, 0, pos), b = StringsCharsArg(args, 1, pos);
    // Both sides are folded or neither. "B" against "a" gives -1 by code point (66 < 97), but 1
    // once folded to "b" and "a".
    if (text) {
        a = FoldChars(a);
        b = FoldChars(b);
    }
    const int order = a.compare(b);
    // compare promises only a sign, so the result is reduced to exactly -1, 0 or 1.
    return Variant(static_cast<int32_t>(order < 0 ? -1 : order > 0 ? 1 : 0));
}

Variant StringsRepeat(std::vector<Variant>& args, const TPos& pos) {
    if (NullAmong(args, 2)) return Variant::Null();
    const size_t count = StringsCountArg(args, 0, pos);
    const Variant& character = ArgAt(args, 1);
    std::string one;
    // The argument's type decides, not its look: the text "65" repeats its first character "6",
    // while the number 65 is taken as a character code and repeats "A".
    if (character.IsString()) {
        const std::u32string chars = CharsOf(character.StringRef());
        if (chars.empty()) Raise(ErrInvalidCall, pos);
        AppendUtf8(one, chars[0]);
    } else {
        const int32_t code = LongOf(character, pos);
        // Only the low byte of the code counts, so 321 gives the same character as 65 and no
        // number is out of range.
        AppendUtf8(one, Cp1251ToCodePoint(static_cast<uint8_t>(code & 0xFF)));
    }
    std::string out;
    out.reserve(one.size() * count);
    for (size_t i = 0; i < count; ++i) out += one;
    return Variant(out);
}

// Each row holds the name, the fewest and most arguments the handler reads, and the handler. The
// limits and the handlers' size tests belong together: InStr, for one, looks for its compare
// argument only when there are exactly four.
const TBuiltin StringsTable[] = {
    {"len", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         if (NullAmong(a, 1)) return Variant::Null();
         return Variant(static_cast<int32_t>(Utf8Length(TextArg(a, 0, p))));
     }},
    {"left", 2, 2, [](std::vector<Variant>& a, const TPos& p) {
         // The count is checked before the Null test, so a negative count raises an error even
         // when the text is Null.
         const size_t n = StringsCountArg(a, 1, p);
         if (NullAmong(a, 1)) return Variant::Null();
         return Variant(Utf8Of(std::u32string_view(StringsCharsArg(a, 0, p)).substr(0, n)));
     }},
    {"right", 2, 2, [](std::vector<Variant>& a, const TPos& p) {
         const size_t n = StringsCountArg(a, 1, p);
         if (NullAmong(a, 1)) return Variant::Null();
         const std::u32string chars = StringsCharsArg(a, 0, p);
         // min keeps the subtraction from wrapping when more characters are asked for than exist:
         // 5 from "abc" starts at 0 and gives the whole text, 2 starts at 1 and gives "bc".
         return Variant(Utf8Of(std::u32string_view(chars).substr(chars.size() - std::min(n, chars.size()))));
     }},
    {"mid", 2, 3, [](std::vector<Variant>& a, const TPos& p) {
         const size_t start = StringsStartArg(a, 1, p);
         // Without a length, npos makes substr run to the end; a length past the end is cut short
         // by substr as well.
         const size_t count = a.size() > 2 ? StringsCountArg(a, 2, p) : std::u32string::npos;
         if (NullAmong(a, 1)) return Variant::Null();
         const std::u32string chars = StringsCharsArg(a, 0, p);
         if (start > chars.size()) return Variant("");
         return Variant(Utf8Of(std::u32string_view(chars).substr(start - 1, count)));
     }},
    {"instr", 2, 4, StringsInStr},
    {"instrrev", 2, 4, StringsInStrRev},
    {"lcase", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return NullAmong(a, 1) ? Variant::Null() : Variant(AnsiLowerCase(TextArg(a, 0, p)));
     }},
    {"ucase", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return NullAmong(a, 1) ? Variant::Null() : Variant(AnsiUpperCase(TextArg(a, 0, p)));
     }},
    {"ltrim", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsTrimmed(a, p, true, false); }},
    {"rtrim", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsTrimmed(a, p, false, true); }},
    {"trim", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsTrimmed(a, p, true, true); }},
    {"replace", 3, 6, StringsReplace},
    {"split", 1, 4, StringsSplit},
    {"join", 1, 2, StringsJoin},
    {"filter", 2, 4, StringsFilter},
    {"strcomp", 2, 3, StringsCompare},
    {"string", 2, 2, StringsRepeat},
    {"space", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return Variant(std::string(StringsCountArg(a, 0, p), ' '));
     }},
    {"strreverse", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         if (ArgAt(a, 0).IsNull()) Raise(ErrInvalidUseOfNull, p);
         std::u32string chars = StringsCharsArg(a, 0, p);
         // Reversal is done on whole code points; reversing the UTF-8 bytes would break every
         // multi-byte character.
         std::reverse(chars.begin(), chars.end());
         return Variant(Utf8Of(chars));
     }},
    {"asc", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsCode(a, p, false); }},
    {"ascw", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsCode(a, p, true); }},
    {"chr", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsChar(a, p, false); }},
    {"chrw", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return StringsChar(a, p, true); }},
};

} // namespace

// The span refers to the static table without copying it, so it stays valid for the life of the
// program.
std::span<const TBuiltin> StringBuiltins() { return StringsTable; }

// The loop depends on NextCodePoint moving at forward past each character it reads.
std::u32string CharsOf(std::string_view text) {
    std::u32string out;
    size_t at = 0;
    while (at < text.size()) out += NextCodePoint(text, at);
    return out;
}

std::string Utf8Of(std::u32string_view chars) {
    std::string out;
    for (const char32_t c : chars) AppendUtf8(out, c);
    return out;
}

// A missing argument or 0 selects exact comparison and 1 comparison without regard to case; other
// values raise an error.
bool TextCompareArg(std::vector<Variant>& args, size_t i, const TPos& pos) {
    if (!ArgGiven(args, i)) return false;
    const int32_t compare = LongArg(args, i, pos);
    if (compare < 0 || compare > 1) Raise(ErrInvalidCall, pos);
    return compare == 1;
}

// The result always has as many characters as the input. The searches rely on this to use folded
// indexes on unfolded text.
std::u32string FoldChars(std::u32string_view chars) {
    std::u32string out(chars);
    for (char32_t& c : out) c = LowerChar(c);
    return out;
}

} // namespace korvo::vbscript
