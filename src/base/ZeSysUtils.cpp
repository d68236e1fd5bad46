// Text, path and system helpers. The system calls behind them live in the
// platform stand-ins (command line, special folders, system services, shell
// opening, arithmetic evaluation); this file keeps the rules the system's
// files and command lines depend on.
#include "base/ZeSysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/ArithmeticEvaluator.h"
#include "platform/CommandLine.h"
#include "platform/DateTime.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "platform/ShellExecute.h"
#include "platform/ShellFolders.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

// Shared by the digit, byte and whole-colour helpers below, so a malformed colour raises the same
// message at whichever step it is found.
constexpr const char* kBadColor = "Некорректный формат цвета";

std::string Utf8Of(char32_t ch) {
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

// The code point that ends right before byte offset pos (pos > 0).
char32_t PreviousCodePoint(std::string_view s, size_t pos) {
    size_t start = pos - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the walk stops at the lead byte of the
    // character, or at offset 0 when there is none.
    while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80)
        --start;
    return NextCodePoint(s, start);
}

// The length of the match of pattern at text[pos], compared code point by
// code point without letter case; 0 when it does not match there.
size_t MatchIgnoreCase(std::string_view text, size_t pos, std::string_view pattern) {
    size_t p = 0;
    size_t t = pos;
    while (p < pattern.size()) {
        if (t >= text.size()) return 0;
        if (UpperChar(NextCodePoint(text, t)) != UpperChar(NextCodePoint(pattern, p))) return 0;
    }
    // The length is counted in bytes of the text, which may differ from the pattern's size because
    // the two cases of a letter can take different numbers of UTF-8 bytes. An empty pattern also
    // gives 0 and so reads as no match.
    return t - pos;
}

// Walks the text once and copies unmatched characters whole, so a match is tried only where a
// character starts. The inserted text is not searched again, and an empty "from" replaces nothing.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        if (const size_t len = MatchIgnoreCase(text, pos, from); len > 0) {
            out += to;
            pos += len;
            continue;
        }
        const size_t start = pos;
        NextCodePoint(text, pos);
        out.append(text, start, pos - start);
    }
    return out;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
    // examined counts as none.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    // The size test keeps the root: "/a//" becomes "/a", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A slash at offset 0 means the parent is the root itself, which must not be cut down to an
    // empty string. Repeated slashes collapse on the way up: "/a//b" gives "/a".
    if (slash == std::string::npos || slash == 0) return "/";
    return WithoutTrailingSlashes(path.substr(0, slash));
}

// Climbs until it meets an existing folder, then creates the missing ones on the way back. With
// only "/a" present, "/a/b/c" makes "/a/b" first and "/a/b/c" after it. Needs an absolute path
// without trailing slashes, as ForceFolders prepares it.
bool ForceAbsoluteFolders(const std::string& path) {
    if (IsDirectory(path)) return true;
    const std::string parent = ParentFolder(path);
    // Each step up must shorten the path. The root is its own parent, so without this check a root
    // that fails the folder test would recurse without end.
    KORVO_ASSERT_MSG(parent.size() < path.size(), "circular recursive call");
    if (!ForceAbsoluteFolders(parent)) return false;
    // Another process may create the folder between the first test and mkdir; EEXIST is therefore
    // a success as long as the thing found there is a folder.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

// The parameter's text after its switch character, or "" for a parameter
// that is not a switch.
std::string_view SwitchBody(const std::string& param) {
    if (param.empty() || !IsSwitchChar(static_cast<unsigned char>(param[0]))) return {};
    // The result is a view into param, so the caller must keep that string alive while using it. A
    // lone switch character gives an empty body too, just like a parameter that is no switch.
    return std::string_view(param).substr(1);
}

} // namespace

// Compares whole code points in upper case, with "?" standing for one character and "*" for any
// run, even an empty one. Only the latest star is remembered: when a later part fails, that star
// takes one more character and the rest of the mask is tried again.
bool MatchesMask(std::string_view name, std::string_view mask) {
    // "*.*" matches names without a dot as well, which the general matching below would refuse.
    if (mask == "*.*" || mask == "*") return true;
    std::u32string n, m;
    for (size_t i = 0; i < name.size();)
        n += UpperChar(NextCodePoint(name, i));
    for (size_t i = 0; i < mask.size();)
        m += UpperChar(NextCodePoint(mask, i));
    size_t ni = 0, mi = 0, starMask = std::u32string::npos, starName = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == U'?' || m[mi] == n[ni])) {
            ++ni, ++mi;
        } else if (mi < m.size() && m[mi] == U'*') {
            // The star first matches nothing; both positions are kept so that the search can
            // return here.
            starMask = mi++;
            starName = ni;
        } else if (starMask != std::u32string::npos) {
            // For the name "abab" and the mask "*ab" the first "ab" uses up the mask too early, so
            // the star grows to one and then two characters until the last "ab" matches.
            mi = starMask + 1;
            ni = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "a*" accepts "a".
    while (mi < m.size() && m[mi] == U'*')
        ++mi;
    return mi == m.size();
}

// ---- Internal errors --------------------------------------------------------

EInternal::EInternal(std::string_view where, std::string_view msg)
    : Exception("Внутренняя ошибка: " + std::string(msg) + " (" + std::string(where) + ")") {}

void RaiseInternalError(std::string_view where, std::string_view msg) {
    throw EInternal(where, msg);
}

void CheckInternal(bool cond, std::string_view where, std::string_view msg) {
    if (!cond) RaiseInternalError(where, msg);
}

void RaiseInternalErrorFmt(std::string_view where, std::string_view fmt,
                           std::initializer_list<FormatArg> args) {
    RaiseInternalError(where, Format(fmt, args));
}

// ---- Numbers as text --------------------------------------------------------

std::string CommaToPoint(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

double StrToFloatInvariant(std::string_view s) {
    // Each comma becomes a point before parsing, so "1,5" and "1.5" read alike, while "1,234" is
    // read as "1.234" and not as a grouped thousand.
    return StrToFloat(CommaToPoint(s), InvariantFormatSettings());
}

bool TryStrToFloatInvariant(std::string_view s, double& value) {
    return TryStrToFloat(CommaToPoint(s), value, InvariantFormatSettings());
}

std::string FloatToStrInvariant(double value) {
    return FloatToStr(value, InvariantFormatSettings());
}

bool IsIntStr(std::string_view s) {
    int32_t value = 0;
    return TryStrToInt(s, value);
}

bool IsFloatStr(std::string_view s) {
    double value = 0;
    return TryStrToFloatInvariant(s, value);
}

double RoundFraction(int digits, double value) {
    // Only the fraction goes through the scaling; the integer part is added back unchanged. A
    // fraction that rounds up to one carries over: 1.996 with two digits gives 2.
    const double integerPart = std::trunc(value);
    // The run time's decimal rounding: divide by 10^-digits, round half to even, scale back.
    const double factor = 1.0 / std::pow(10.0, digits);
    // nearbyint follows the current rounding mode, which is half to even by default: 1.125 with
    // two digits scales 0.125 to 12.5, rounds to 12 and gives 1.12.
    return integerPart + std::nearbyint((value - integerPart) / factor) * factor;
}

bool EvalExpression(std::string_view expr, double& value, std::string* errorText) {
    try {
        // When evaluation throws, the assignment does not happen and value keeps what it held.
        // Commas are turned into points here as well, so they cannot separate anything in an
        // expression.
        value = EvaluateArithmetic(CommaToPoint(expr));
    } catch (const Exception& e) {
        if (errorText) *errorText = e.Message();
        return false;
    }
    if (errorText) errorText->clear();
    return true;
}

// ---- Colour texts -----------------------------------------------------------

int HexDigitValue(char ch) {
    const int digit = HexCharValue(ch);
    if (digit < 0) throw Exception(kBadColor);
    return digit;
}

uint8_t HexByteAt(std::string_view s, int pos) {
    // pos counts from 1 and names the first of two digits, so pos + 1 must still lie within the
    // text.
    if (pos < 1 || static_cast<size_t>(pos) + 1 > s.size()) throw Exception(kBadColor);
    // For "#1A2B3C" and pos 2 the digits are 1 and A, giving 1 * 16 + 10 = 26.
    return static_cast<uint8_t>(HexDigitValue(s[size_t(pos) - 1]) * 16 + HexDigitValue(s[size_t(pos)]));
}

TColorRef HtmlColorToColor(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') throw Exception(kBadColor);
    // Red goes into the lowest byte and blue into the third, the reverse of the text's order:
    // "#FF8000" becomes 0x0080FF.
    return TColorRef(HexByteAt(s, 2)) | TColorRef(HexByteAt(s, 4)) << 8 | TColorRef(HexByteAt(s, 6)) << 16;
}

// ---- Strings and characters -------------------------------------------------

bool ContainsWordStart(std::string_view sub, std::string_view s) {
    if (sub.empty()) return false;
    // The search resumes one byte after each hit, so overlapping occurrences are tried too. For
    // "art" in "start art" the hit at 2 follows a letter and is passed over; the one at 6 follows
    // a blank and counts. The comparison is exact, letter case included.
    for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + 1)) {
        if (at == 0) return true;
        const char32_t before = PreviousCodePoint(s, at);
        if (!IsLetterChar(before) && !IsDigitChar(before)) return true;
    }
    return false;
}

std::string NormalizeSpaces(std::string_view s, bool capitalizeFirst, bool capitalizeWords) {
    std::string out;
    bool afterRun = false;
    for (size_t pos = 0; pos < s.size();) {
        if (s[pos] == ' ') {
            // A run of blanks is only noted here and written as one blank when another character
            // follows, so trailing blanks vanish. Only the blank itself counts; tabs and line ends
            // are copied as text.
            afterRun = true;
            ++pos;
            continue;
        }
        char32_t ch = NextCodePoint(s, pos);
        if (afterRun) {
            if (!out.empty()) out += ' ';
            // Applies to a character that follows blanks, so the first word of "ab cd" is left to
            // capitalizeFirst.
            if (capitalizeWords) ch = UpperChar(ch);
            afterRun = false;
        }
        // An empty output marks the first character, so this test has to come before the append.
        if (capitalizeFirst && out.empty()) ch = UpperChar(ch);
        AppendUtf8(out, ch);
    }
    return out;
}

std::string NormalizeSpaces(std::string_view s) {
    std::string out;
    for (size_t pos = 0; pos < s.size();) {
        // Unlike the overload with flags, this one treats every byte up to 32 as a blank, tabs and
        // line ends included. Bytes of multi-byte UTF-8 characters are 0x80 or above, so none of
        // them is split.
        if (static_cast<uint8_t>(s[pos]) <= 32) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < s.size() && static_cast<uint8_t>(s[end]) > 32)
            ++end;
        if (!out.empty()) out += ' ';
        out.append(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

std::string ReplaceChar(std::string_view s, char32_t from, char32_t to) {
    return StringReplaceAll(s, Utf8Of(from), Utf8Of(to));
}

std::string DoubleChar(std::string_view s, char32_t ch) {
    const std::string one = Utf8Of(ch);
    return StringReplaceAll(s, one, one + one);
}

std::string UndoubleChar(std::string_view s, char32_t ch) {
    const std::string one = Utf8Of(ch);
    const std::string two = one + one;
    std::string out;
    size_t pos = 0;
    // Pairs are taken from the left and each is used once, because the next search starts behind
    // it: three quotes in a row become two, the first pair giving one and the third staying
    // single.
    for (size_t at = s.find(two); at != std::string_view::npos; at = s.find(two, pos)) {
        out.append(s, pos, at - pos);
        out += one;
        pos = at + two.size();
    }
    out.append(s, pos);
    return out;
}

bool ReadNextWord(std::string_view s, int& pos, std::string& word) {
    // pos counts from 1 on entry and on return; anything below 1 starts at the first byte.
    size_t i = pos > 1 ? size_t(pos) - 1 : 0;
    while (i < s.size() && static_cast<uint8_t>(s[i]) <= ' ')
        ++i;
    // Set before the end test, so when no word is left pos stands behind the skipped blanks while
    // word keeps its old value.
    pos = static_cast<int>(i) + 1;
    if (i >= s.size()) return false;
    const size_t start = i;
    // Only a blank ends the word, whereas any byte up to 32 is skipped in front of it. In "ab  cd"
    // the first call from 1 gives "ab" with pos 3, the second "cd" with pos 7.
    while (i < s.size() && s[i] != ' ')
        ++i;
    word.assign(s, start, i - start);
    pos = static_cast<int>(i) + 1;
    return true;
}

bool ReadNextInt(std::string_view s, int& pos, int32_t& value) {
    size_t i = pos > 1 ? size_t(pos) - 1 : 0;
    while (i < s.size() && IsBlankChar(static_cast<unsigned char>(s[i])))
        ++i;
    // On failure pos stays here, at the first byte after the blanks, and value is untouched, so
    // the caller can read the same text in another way.
    pos = static_cast<int>(i) + 1;
    const size_t start = i;
    // The minus is taken only with a digit behind it, so a lone "-" leaves no digits and fails
    // below.
    if (i + 1 < s.size() && s[i] == '-' && IsDigitChar(static_cast<unsigned char>(s[i + 1]))) ++i;
    const size_t digits = i;
    while (i < s.size() && IsDigitChar(static_cast<unsigned char>(s[i])))
        ++i;
    // The digits must be followed by the end or by a byte up to 32; "12x" is refused as a whole
    // and not read as 12.
    if (i == digits || (i < s.size() && static_cast<uint8_t>(s[i]) > ' ')) return false;
    int32_t parsed = 0;
    // Catches runs of digits that do not fit into 32 bits.
    if (!TryStrToInt(s.substr(start, i - start), parsed)) return false;
    value = parsed;
    pos = static_cast<int>(i) + 1;
    return true;
}

int AttrValueToIndex(std::string_view s, std::span<const std::string_view> names) {
    // The first matching name wins and letter case is ignored; a value that matches no name raises
    // instead of giving -1.
    for (size_t i = 0; i < names.size(); ++i)
        if (AnsiSameText(s, names[i])) return static_cast<int>(i);
    throw Exception(Format("Некорректное значение атрибута: %s", {s}));
}

int CompareBytes(const void* a, const void* b, size_t len) {
    // memcmp promises only the sign of its result, so the next line reduces it to -1, 0 or 1. With
    // no bytes to compare it is not called, since its pointers would have to be valid even then.
    const int c = len ? std::memcmp(a, b, len) : 0;
    return (c > 0) - (c < 0);
}

void SwapBytes(void* a, void* b, size_t len) {
    // The two blocks must not overlap, as std::swap_ranges requires.
    auto* pa = static_cast<uint8_t*>(a);
    std::swap_ranges(pa, pa + len, static_cast<uint8_t*>(b));
}

bool HasNonZeroByte(std::span<const uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// ---- Change-tracking setters ------------------------------------------------

bool SetDoubleChanged(double& field, double value) {
    // NaN differs from itself, so storing NaN reports a change each time; 0.0 and -0.0 compare
    // equal and leave the field as it is.
    if (field == value) return false;
    field = value;
    return true;
}

bool SetByteChanged(uint8_t& field, uint8_t value) {
    if (field == value) return false;
    field = value;
    return true;
}

bool SetBytesChanged(void* dest, const void* source, size_t len) {
    if (CompareBytes(dest, source, len) == 0) return false;
    std::memmove(dest, source, len);
    return true;
}

int32_t NoteIntChange(int32_t oldValue, int32_t newValue, bool& changed) {
    // The flag is only ever raised, so one flag can collect the outcome of several calls; the
    // caller must set it to false before the first.
    if (oldValue != newValue) changed = true;
    return newValue;
}

double NoteDoubleChange(double oldValue, double newValue, bool& changed) {
    if (oldValue != newValue) changed = true;
    return newValue;
}

void NotePointChange(const TPoint& oldValue, const TPoint& newValue, bool& changed, TPoint& result) {
    // The comparison comes before the assignment so that result may be the very point passed as
    // oldValue.
    if (oldValue != newValue) changed = true;
    result = newValue;
}

// ---- Rectangles -------------------------------------------------------------

bool EqualRectExact(const TRect& a, const TRect& b) {
    return a == b;
}

int32_t RectWidth(const TRect& r) {
    // Edges far apart can differ by more than 32 bits hold: from -2000000000 to 2000000000 the
    // width would be 4000000000, hence the checked subtraction.
    return CheckedSub(r.Right, r.Left);
}

int32_t RectHeight(const TRect& r) {
    return CheckedSub(r.Bottom, r.Top);
}

TRect InflatedRect(const TRect& r, int32_t dx, int32_t dy) {
    // Each side moves by the full dx or dy, so the width grows by 2 * dx; negative amounts shrink
    // the rectangle.
    return {CheckedSub(r.Left, dx), CheckedSub(r.Top, dy), CheckedAdd(r.Right, dx), CheckedAdd(r.Bottom, dy)};
}

void UnionRectPoint(TRect& r, const TPoint& p) {
    // The rectangle must already hold real bounds: one that starts as all zeros would keep the
    // origin inside it. Right and Bottom take the point's own coordinates, with nothing added.
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
}

// ---- Object lists -----------------------------------------------------------

void FreeListObjects(TList* list) {
    // The list stays alive but empty. It must own its items, each entered as a TObject pointer and
    // only once, since a repeated entry would be deleted twice.
    if (!list) return;
    while (list->Count() > 0) {
        const int last = list->Count() - 1;
        auto* item = static_cast<TObject*>(list->Get(last));
        // The entry is removed before its object is destroyed, so the list never holds a dangling
        // pointer, not even while the destructor runs. Count is read anew on each pass.
        list->Delete(last);
        delete item;
    }
}

void FreeListWithObjects(std::unique_ptr<TList>& list) {
    FreeListObjects(list.get());
    list.reset();
}

void FreeStringsObjects(TStringList* lines) {
    if (!lines) return;
    while (lines->Count() > 0) {
        const int last = lines->Count() - 1;
        // The object has to be fetched before its line is deleted, because the line holds the
        // reference to it.
        TObject* item = lines->Objects(last);
        lines->Delete(last);
        delete item;
    }
}

void FreeStringsWithObjects(std::unique_ptr<TStringList>& lines) {
    FreeStringsObjects(lines.get());
    lines.reset();
}

void FreeAndNilStringsWithObjects(std::unique_ptr<TStringList>& lines) {
    FreeStringsWithObjects(lines);
}

void CopyObjectThroughStream(const TLoadFromStreamProc& load, TObject& loadTarget,
                             const TSaveToStreamProc& save, const TObject& saveSource) {
    TMemoryStream stream;
    save(saveSource, stream);
    // Saving leaves the position behind the written data; without going back to the start, loading
    // would find nothing to read.
    stream.SetPosition(0);
    load(loadTarget, stream);
}

// ---- Sorted pointer lists ---------------------------------------------------

bool ListBinarySearch(const TList& list, const TListKeyOf& keyOf, const TListKeyCompare& compare, void* key,
                      int& index) {
    // The list must already be sorted by the same key and comparison. index becomes the first
    // position whose key is not less than the one sought, which is also where it would be
    // inserted; an empty list gives 0 and false.
    int lo = 0;
    int hi = list.Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        void* item = list.Get(mid);
        // Without keyOf the items themselves serve as keys.
        const int c = compare(keyOf ? keyOf(item) : item, key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // An equal item does not stop the search, which goes on to the left for the first of
            // several equals. In keys 1, 3, 3, 5 a search for 3 gives index 1 and true, a search
            // for 4 gives index 3 and false.
            hi = mid - 1;
            if (c == 0) found = true;
        }
    }
    index = lo;
    return found;
}

void ListSortedInsert(TList& list, const TListKeyOf& keyOf, const TListKeyCompare& compare, void* item) {
    int index = 0;
    ListBinarySearch(list, keyOf, compare, keyOf ? keyOf(item) : item, index);
    // Since the search gives the first position among equals, a new item goes in front of those
    // with the same key.
    list.Insert(index, item);
}

void ListQuickSort(TList* list, const TListCompareProc& compare, void* userData) {
    KORVO_ASSERT_MSG(list != nullptr, "ListQuickSort: list is nil");
    if (list->Count() < 2) return;
    // Ranges still to be sorted wait on these two parallel stacks instead of in recursive calls;
    // lows and highs must be pushed and popped together.
    std::vector<int> lows{0};
    std::vector<int> highs{list->Count() - 1};
    while (!lows.empty()) {
        int l = lows.back();
        int r = highs.back();
        lows.pop_back();
        highs.pop_back();
        do {
            int i = l;
            int j = r;
            // The pivot is kept as a pointer and not as a position, so exchanges that move it do
            // not disturb the comparisons.
            void* pivot = list->Get((l + r) / 2);
            do {
                // Both scans stop at items equal to the pivot, which keeps them inside the range
                // as long as compare is consistent. Equal items may be exchanged, so their
                // original order is not kept.
                while (compare(list->Get(i), pivot, userData) < 0)
                    ++i;
                while (compare(pivot, list->Get(j), userData) < 0)
                    --j;
                if (i <= j) {
                    list->Exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Defer the larger part, go on with the smaller one.
            if (j - l >= r - i) {
                // Parts of fewer than two items are not pushed. As the larger part waits and the
                // smaller is sorted first, the stacks grow only with the logarithm of the item
                // count.
                if (l < j) lows.push_back(l), highs.push_back(j);
                l = i;
            } else {
                if (i < r) lows.push_back(i), highs.push_back(r);
                r = j;
            }
        } while (l < r);
    }
}

// ---- Text buffer ------------------------------------------------------------

void TStringBuilder::Clear() {
    buffer_.clear();
    // clear alone keeps the memory; this asks for it to be given back.
    buffer_.shrink_to_fit();
    count_ = 0;
}

void TStringBuilder::Insert(int32_t pos, std::string_view s) {
    if (s.empty()) return;
    // Tested before the narrowing cast below, which would otherwise turn a longer size into a
    // wrong length.
    if (s.size() > size_t(INT32_MAX)) RaiseIntOverflow();
    const int32_t length = static_cast<int32_t>(s.size());
    const int32_t newCount = CheckedAdd(count_, length);
    if (Capacity() < newCount) {
        // Spare room keeps a series of small inserts from resizing each time: a new count of 8
        // gives 12 bytes, 64 gives 80 and 100 gives 125. s must not point into this buffer,
        // because resizing may move it.
        const int32_t extra = newCount < 9 ? 4 : newCount < 65 ? 16 : newCount / 4;
        buffer_.resize(static_cast<size_t>(CheckedAdd(newCount, extra)));
    }
    // pos counts from 1; values outside the text mean its start or its end, so count_ + 1 appends.
    pos = std::clamp(pos, 1, count_ + 1);
    char* at = buffer_.data() + (pos - 1);
    // The tail moves to an overlapping place, which memmove allows. Only the bytes up to count_
    // are text; those behind them are spare room.
    std::memmove(at + length, at, static_cast<size_t>(count_ - (pos - 1)));
    std::memcpy(at, s.data(), s.size());
    count_ = newCount;
}

// ---- Command line -----------------------------------------------------------

bool HasCmdLineSwitch(std::string_view name) {
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string param = ParamStr(i);
        // SwitchBody gives an empty text for ordinary parameters too, so without the switch test
        // an empty name would match any of them. The whole body must equal the name, so "-log:1"
        // does not count as the switch "log".
        if (!param.empty() && IsSwitchChar(static_cast<unsigned char>(param[0])) &&
            AnsiSameText(SwitchBody(param), name))
            return true;
    }
    return false;
}

bool GetCmdLineSwitchValue(std::string_view name, std::string& value) {
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string param = ParamStr(i);
        const std::string_view body = SwitchBody(param);
        // The size test comes first so that the index of the colon is valid. Only the colon right
        // behind the name separates: "-out:a:b" gives "a:b" for "out", and "-out:" gives an empty
        // value with true. The first fitting parameter wins.
        if (body.size() > name.size() && body[name.size()] == ':' &&
            AnsiSameText(body.substr(0, name.size()), name)) {
            value.assign(body.substr(name.size() + 1));
            return true;
        }
    }
    value.clear();
    return false;
}

std::string GetCmdLineSwitchValueDef(std::string_view name, std::string_view defaultValue) {
    std::string value;
    // The default stands in for a missing switch only; a switch given with an empty value returns
    // that empty text.
    return GetCmdLineSwitchValue(name, value) ? value : std::string(defaultValue);
}

// ---- Paths, folders and files -----------------------------------------------

std::string JoinPath(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (const std::string_view part : parts) {
        // An empty part is skipped entirely, so it does not add a delimiter.
        if (part.empty()) continue;
        if (!result.empty()) {
            const bool endsWithDelimiter = IsPathDelimiter(static_cast<unsigned char>(result.back()));
            const bool startsWithDelimiter = IsPathDelimiter(static_cast<unsigned char>(part.front()));
            // Exactly one delimiter is left at each joint: "a/" with "/b" and "a" with "b" both
            // give "a/b". The first part is taken as it is, so a leading slash keeps the path
            // absolute.
            if (endsWithDelimiter && startsWithDelimiter)
                result.pop_back();
            else if (!endsWithDelimiter && !startsWithDelimiter)
                result += '/';
        }
        result += part;
    }
    return result;
}

bool ForceFolders(std::string_view path) {
    if (path.empty()) return false;
    std::string absolute(path);
    if (absolute.front() != '/') {
        std::error_code ec;
        const std::filesystem::path current = std::filesystem::current_path(ec);
        if (ec) return false;
        absolute = current.string() + "/" + absolute;
    }
    // A trailing slash would count as one more, empty level when the parents are worked out.
    return ForceAbsoluteFolders(WithoutTrailingSlashes(std::move(absolute)));
}

bool ForceFolder(std::string_view path) {
    return ForceFolders(path);
}

std::string ToLongPathName(std::string_view path) {
    std::error_code ec;
    // An existing path comes back unchanged; a missing one, or one that cannot be examined, gives
    // an empty text.
    return std::filesystem::exists(std::filesystem::path(path), ec) ? std::string(path) : std::string();
}

std::string GetModuleFileLongName() {
    return ModuleFileName();
}

std::string GetTempFolder() {
    return TempFolderPath();
}

std::string GetTempFileNameIn(std::string_view folder, std::string_view prefix) {
    return CreateTempFile(folder, prefix);
}

std::string GetTempFileInTempFolder(std::string_view prefix) {
    return CreateTempFile(TempFolderPath(), prefix);
}

bool GetSpecialFolderPath(int32_t folderId, std::string& path) {
    if (!ShellFolderPath(folderId, path)) return false;
    // The path always ends with a slash, so callers can append a name directly.
    if (path.empty() || path.back() != '/') path += '/';
    return true;
}

bool GetAppDataFolder(bool common, std::string& path) {
    return GetSpecialFolderPath(common ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA, path);
}

void FindFiles(TStringList& lines, std::string_view folder, std::string_view mask, bool recursive) {
    namespace fs = std::filesystem;
    std::string base(folder);
    if (base.empty() || base.back() != '/') base += '/';
    std::error_code ec;
    // Subfolders are gathered first and entered after the loop, when the iterator is gone, so
    // nested calls do not keep a directory open per level. It also puts a folder's own files
    // before those of its subfolders.
    std::vector<std::string> subfolders;
    // An error ends the listing of this folder without raising; the files found so far stay in
    // lines.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            // Linked folders are not entered, as a link to an enclosing folder would make the
            // recursion run in circles. The mask is applied to files only, so folders are entered
            // whatever their name.
            if (recursive && !it->is_symlink(typeError)) subfolders.push_back(name);
        } else if (MatchesMask(name, mask)) {
            lines.Add(base + name);
        }
    }
    for (const std::string& sub : subfolders)
        FindFiles(lines, base + sub, mask, true);
}

std::string GetComputerNameStr() {
    std::string name;
    if (!GetHostName(name)) throw Exception("Ошибка при получении имени компьютера");
    return name.substr(0, 16);
}

std::string ExpandEnvVars(std::string_view s) {
    static constexpr size_t kBufferChars = 260; // the terminating character included
    std::string expanded = ExpandEnvironmentStrings(s);
    // With the terminator counted, up to 259 characters pass; at 260 or more the text is returned
    // unexpanded, not cut.
    return Utf8Length(expanded) < kBufferChars ? expanded : std::string(s);
}

std::string ReplaceMacros(std::string_view s, std::span<const std::string> pairs) {
    std::string result(s);
    // Pairs are applied in turn to the whole result, so a value that contains the macro of a later
    // pair is replaced again, but not one of an earlier pair. An unpaired last string is ignored.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        result = ReplaceAllIgnoreCase(result, "%" + pairs[i] + "%", pairs[i + 1]);
    return result;
}

std::string ExpandEnvAndMacros(std::string_view s, std::span<const std::string> pairs) {
    // Environment variables come first, so their length limit does not apply to the macro values,
    // and variables named inside those values are not expanded.
    return ReplaceMacros(ExpandEnvVars(s), pairs);
}

void ShellOpen(const std::string& name) {
    const int32_t result = ShellExecuteOpen(name);
    // Results above 32 mean success by the convention of ShellExecute; the others are error codes.
    if (result > 32) return;
    switch (result) {
    case SE_ERR_OUTOFRESOURCES:
        throw Exception("Не хватает ресурсов для выполнения данной операции.");
    case SE_ERR_FNF:
        throw Exception(Format("Файл или папка \"%s\" не найден(а).", {name}));
    case SE_ERR_PNF:
        throw Exception("Путь не найден.");
    case SE_ERR_ACCESSDENIED:
        throw Exception("Недостаточно прав для открытия файла.");
    case SE_ERR_OOM:
        throw Exception("Не хватает памяти для выполнения данной операции.");
    case SE_ERR_NOASSOC:
        throw Exception("Не найдено приложение ассоциированное с данным файлом.");
    default:
        throw Exception(Format("Ошибка открытия файла \"%s\".", {name}));
    }
}

// ---- Dates and times in the user's forms ------------------------------------

namespace {

// The fields of a text split at the separators; EConvertError when a field
// is not a number or the count is outside [minCount, maxCount].
std::vector<int> UserDateTimeFields(std::string_view text, std::string_view separators, size_t minCount,
                                    size_t maxCount, const char* what) {
    std::vector<int> fields;
    const std::string trimmed = Trim(text);
    size_t start = 0;
    const auto fail = [&] { throw EConvertError("'" + std::string(text) + "' is not a valid " + what); };
    // The bound includes the size itself, so a text that ends with a separator, or an empty one,
    // yields a last empty field and is refused instead of passing with fewer fields.
    while (start <= trimmed.size()) {
        const size_t end = std::min(trimmed.find_first_of(separators, start), trimmed.size());
        int32_t value;
        // fail throws, so value is used only after it has been parsed.
        if (!TryStrToInt(Trim(std::string_view(trimmed).substr(start, end - start)), value) || value < 0) fail();
        fields.push_back(value);
        start = end + 1;
    }
    if (fields.size() < minCount || fields.size() > maxCount) fail();
    return fields;
}

// The year of a two-digit text by the settings' century window.
int UserFullYear(int year, const TFormatSettings& fs) {
    if (year >= 100) return year;
    const int pivot = DecodeDate(Now()).Year - fs.TwoDigitYearCenturyWindow;
    // The short year is first put into the pivot's century and moved on by 100 when it falls
    // before the pivot. In 2030 with a window of 50 the pivot is 1980: 80 becomes 1980, while 79
    // gives 1979 and then 2079.
    year += pivot / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && year < pivot) year += 100;
    return year;
}

} // namespace

TDateTime ParseUserDate(std::string_view text) {
    const TFormatSettings& fs = UserFormatSettings();
    // Point, slash and hyphen are accepted beside the user's own separator, and may be mixed
    // within one date.
    const std::string separators = std::string(1, fs.DateSeparator) + "./-";
    const std::vector<int> fields = UserDateTimeFields(text, separators, 3, 3, "date");
    // The order of day, month and year in the short date format.
    std::string order;
    for (char c : fs.ShortDateFormat) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the first appearance of each letter counts: "dd.MM.yyyy" gives "dmy" and "M/d/yy"
        // gives "mdy". A format without all three falls back to day, month, year.
        if ((lower == 'd' || lower == 'm' || lower == 'y') && order.find(lower) == std::string::npos)
            order += lower;
    }
    if (order.size() != 3) order = "dmy";
    int day = 0, month = 0, year = 0;
    for (size_t i = 0; i < 3; ++i)
        (order[i] == 'd' ? day : order[i] == 'm' ? month : year) = fields[i];
    TDateTime result;
    if (!TryEncodeDate(UserFullYear(year, fs), month, day, result))
        throw EConvertError("'" + std::string(text) + "' is not a valid date");
    return result;
}

TDateTime ParseUserTime(std::string_view text) {
    const TFormatSettings& fs = UserFormatSettings();
    std::string body = Trim(text);
    bool am = false, pm = false;
    for (const auto& [marker, flag] : {std::pair{&fs.TimeAMString, &am}, std::pair{&fs.TimePMString, &pm}}) {
        // An empty marker would match the end of any text and is skipped. The text must be longer
        // than the marker, so a marker alone stays in place and fails as a number.
        if (!marker->empty() && body.size() > marker->size() &&
            AnsiSameText(std::string_view(body).substr(body.size() - marker->size()), *marker)) {
            body = Trim(std::string_view(body).substr(0, body.size() - marker->size()));
            *flag = true;
        }
    }
    const std::vector<int> fields = UserDateTimeFields(body, std::string(1, fs.TimeSeparator) + ":", 2, 3, "time");
    int hour = fields[0];
    // Twelve is the special case of the 12-hour clock: 1 PM becomes 13 and 12 PM stays 12, while
    // 12 AM becomes 0.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    TDateTime result;
    if (!TryEncodeTime(hour, fields[1], fields.size() > 2 ? fields[2] : 0, 0, result))
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    return result;
}

TDateTime ParseUserDateTime(std::string_view text) {
    const std::string trimmed = Trim(text);
    const size_t blank = trimmed.find(' ');
    // The first blank separates date from time, so the date part cannot contain blanks; without
    // one the text is a date alone, at midnight. Later blanks, as before a PM marker, belong to
    // the time.
    if (blank == std::string::npos) return ParseUserDate(trimmed);
    const TDateTime date = ParseUserDate(std::string_view(trimmed).substr(0, blank));
    const TDateTime time = ParseUserTime(std::string_view(trimmed).substr(blank + 1));
    // In a TDateTime the fraction counts forward in the day even when the day number is negative,
    // so the time is subtracted there: day -1 at 06:00 is -1.25, not -0.75.
    return date < 0 ? date - time : date + time;
}

} // namespace korvo
