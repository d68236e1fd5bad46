// Counted arrays, the bit set, the dictionary, plain array helpers and the
// most-recently-used list.
#include "base/ArrayUtils.h"

#include <algorithm>

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Does not return, so the checks below need no path after it. The message shows a half-open range:
// index 3 of 3 items reads "[0, 3)".
[[noreturn]] void IndexOutOfBounds(int32_t index, int32_t count) {
    AssertFailed(Format("Index \"%d\" out of bounds [%d, %d)", {index, 0, count}), __FILE__, __LINE__);
}

// The parts of s between occurrences of sep (see TStrArray::Split).
template <class Add> void SplitParts(std::string_view s, std::string_view sep, Add add) {
    // Empty text gives no parts at all, not one empty part.
    if (s.empty()) return;
    // An empty separator would match at every position without moving pos forward, so the whole
    // text is passed on as one part.
    if (sep.empty()) return add(s);
    size_t pos = 0;
    for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, pos)) {
        add(s.substr(pos, at - pos));
        pos = at + sep.size();
    }
    // The rest after the last separator is added even when empty: "a,,b" gives "a", "" and "b",
    // and "a," gives "a" and "".
    add(s.substr(pos));
}

} // namespace

// One shared instance, made on the first call, lets callers return or bind a reference without
// creating a temporary.
const TStringDynArray& EmptyStringArray() {
    static const TStringDynArray empty;
    return empty;
}

const TVariantDynArray& EmptyVariantArray() {
    static const TVariantDynArray empty;
    return empty;
}

void CheckIndexInRange(int32_t index, int32_t count) {
    if (index < 0 || index >= count) IndexOutOfBounds(index, count);
}

// Tests the upper end only: -1 passes here, which is why TIntArray::SetItem follows it with
// CheckRange.
void CheckIndexUpperBound(int32_t index, int32_t count) {
    if (index >= count) IndexOutOfBounds(index, count);
}

// ---- TStrArray --------------------------------------------------------------

const std::string& TStrArray::GetItem(int32_t index) const {
    CheckRange(index, Capacity());
    return items_[size_t(index)];
}

void TStrArray::Assign(const TStrArray& source) {
    // Assigning a vector from a range of its own elements is undefined, so self-assignment must
    // stop here.
    if (&source == this) return;
    // Copies only the counted items; slots of the source past count_ are left behind.
    items_.assign(source.items_.begin(), source.items_.begin() + source.count_);
    count_ = source.count_;
}

void TStrArray::Split(std::string_view s, std::string_view sep) {
    Init(0);
    SplitParts(s, sep, [this](std::string_view part) { Add(std::string(part)); });
}

std::string TStrArray::Join(std::string_view sep, std::string_view fmt) const {
    return JoinRange(0, count_, sep, fmt);
}

std::string TStrArray::JoinRange(int32_t index, int32_t count, std::string_view sep,
                                 std::string_view fmt) const {
    // A negative index moves to 0 without shortening count: index -2 with count 3 joins items 0 to
    // 2.
    if (index < 0) index = 0;
    if (index >= count_ || count <= 0) return {};
    // Comparing with what is left avoids the overflow that index + count could cause. With 5
    // items, index 3 and count 10 become count 2.
    if (count > count_ - index) count = count_ - index;
    TStringBuilder text;
    for (int32_t i = index; i < index + count; ++i) {
        if (i > index) text.Append(sep);
        const std::string& item = items_[size_t(i)];
        // Without fmt the item goes in as it is, so format characters inside it have no effect.
        text.Append(fmt.empty() ? item : Format(fmt, {item}));
    }
    return text.ToString();
}

// ---- TStrDictionary ---------------------------------------------------------

void TStrDictionary::Assign(const TStrDictionary& source) {
    if (&source == this) return;
    items_.assign(source.items_.begin(), source.items_.begin() + source.count_);
    count_ = source.count_;
}

// An entry is split at its first '=': "a=b=c" has the name "a" and the value "b=c". A value may
// therefore contain '=', but a name may not.
std::string TStrDictionary::GetName(int32_t index) const {
    const std::string& item = GetItem(index);
    const size_t eq = item.find('=');
    KORVO_ASSERT(eq != std::string::npos);
    return item.substr(0, eq);
}

std::string TStrDictionary::GetValue(int32_t index) const {
    const std::string& item = GetItem(index);
    const size_t eq = item.find('=');
    KORVO_ASSERT(eq != std::string::npos);
    return item.substr(eq + 1);
}

// Linear search in which the first match wins. It calls GetName on each entry up to the match, so
// an entry without '=' on the way trips the assertion there.
int32_t TStrDictionary::IndexOfName(std::string_view name) const {
    for (int32_t i = 0; i < count_; ++i)
        if (AnsiSameText(GetName(i), name)) return i;
    return -1;
}

// The default stands in only for a missing name; an entry "a=" returns its empty value.
std::string TStrDictionary::GetValueByName(std::string_view name, std::string_view defaultValue) const {
    const int32_t index = IndexOfName(name);
    return index >= 0 ? GetValue(index) : std::string(defaultValue);
}

void TStrDictionary::SetValue(std::string_view name, std::string_view value) {
    // The entry is complete before anything is overwritten, so name and value may be views into
    // the entry being replaced. Replacing also stores the new spelling of the name, since the
    // match ignores case.
    std::string item = std::string(name) + "=" + std::string(value);
    if (const int32_t index = IndexOfName(name); index >= 0)
        items_[size_t(index)] = std::move(item);
    else
        Add(item);
}

void TStrDictionary::Split(std::string_view s, std::string_view sep) {
    Init(0);
    SplitParts(s, sep, [this](std::string_view part) {
        // Trim only decides whether a part is blank; the part is stored with its spaces. "a=1;;
        // b=2" split at ";" gives "a=1" and " b=2".
        if (!Trim(part).empty()) Add(std::string(part));
    });
}

// ---- TIntArray, TBooleanArray -----------------------------------------------

int32_t TIntArray::IndexOf(int32_t value) const {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[size_t(i)] == value) return i;
    return -1;
}

void TIntArray::SetCount(int32_t n) {
    if (n < 0) RaiseRangeError();
    items_.resize(size_t(n));
    // resize zeroes only the elements it creates. Slots that already existed past the old count
    // may hold earlier values, so each newly counted slot is cleared here.
    for (int32_t i = count_; i < n; ++i)
        items_[size_t(i)] = 0;
    count_ = n;
}

void TIntArray::SetItem(int32_t index, int32_t value) {
    CheckIndexUpperBound(index, count_);
    CheckRange(index, Capacity());
    items_[size_t(index)] = value;
}

void TBooleanArray::Assign(std::initializer_list<bool> values) {
    Init(static_cast<int32_t>(values.size()));
    for (const bool value : values)
        Add(value);
}

// ---- TBitArray --------------------------------------------------------------

void TBitArray::CopySlow(const TBitArray& source) {
    if (this == &source) return;
    uint8_t* bytes = nullptr;
    if (source.byteCount_ > kSmallBytes) {
        // Allocated and filled before the old block is freed, so a failed allocation leaves this
        // array unchanged.
        bytes = new uint8_t[size_t(source.byteCount_)];
        std::copy(source.heap_, source.heap_ + source.byteCount_, bytes);
    }
    FreeHeap();
    byteCount_ = source.byteCount_;
    if (bytes)
        heap_ = bytes;
    else
        small_ = source.small_;
}

// Sets or clears one bit, growing the array as needed. Bit 10 is bit 2 of byte 1 (10 / 8 = 1, 10 %
// 8 = 2), so the array must then hold at least 2 bytes.
void TBitArray::SetBitSlow(int32_t index, bool value) {
    KORVO_ASSERT(index >= 0);
    const int32_t byte = index / 8;
    if (byte >= byteCount_) {
        // Clearing a bit past the end leaves the length alone and allocates nothing.
        if (!value) return;
        if (byte < kSmallBytes) {
            // Only the length changes, so the bits of small_ above the old length must already be
            // zero.
            byteCount_ = byte + 1;
        } else {
            // The bytes move to (or grow on) the heap, the new ones zero.
            uint8_t* const bytes = new uint8_t[size_t(byte) + 1]();
            if (byteCount_ <= kSmallBytes) {
                // All kSmallBytes bytes can be copied whatever byteCount_ is: byte is at least
                // kSmallBytes here, so the new block is larger. This must happen before heap_ is
                // set.
                for (int32_t i = 0; i < kSmallBytes; ++i)
                    bytes[i] = static_cast<uint8_t>(small_ >> (8 * i));
            } else {
                std::copy(heap_, heap_ + byteCount_, bytes);
                delete[] heap_;
            }
            heap_ = bytes;
            byteCount_ = byte + 1;
        }
    }
    if (byteCount_ <= kSmallBytes) {
        // In the small form the index is used directly, because byte i occupies bits 8 * i to 8 *
        // i + 7. The shift must be done on 64 bits, as an int would be too narrow for higher
        // indexes.
        const uint64_t mask = uint64_t(1) << index;
        small_ = value ? small_ | mask : small_ & ~mask;
        return;
    }
    const auto mask = static_cast<uint8_t>(1u << (index % 8));
    if (value)
        heap_[size_t(byte)] |= mask;
    else
        heap_[size_t(byte)] &= static_cast<uint8_t>(~mask);
}

// Both forms give the same layout, lowest byte first: bits 0 and 10 alone give the bytes 1 and 4.
std::vector<uint8_t> TBitArray::Bytes() const {
    if (byteCount_ > kSmallBytes) return std::vector<uint8_t>(heap_, heap_ + byteCount_);
    std::vector<uint8_t> bytes(static_cast<size_t>(byteCount_));
    for (int32_t i = 0; i < byteCount_; ++i)
        bytes[size_t(i)] = static_cast<uint8_t>(small_ >> (8 * i));
    return bytes;
}

// ---- Plain arrays -----------------------------------------------------------

int32_t IndexOfStr(std::string_view s, const TStringDynArray& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == s) return static_cast<int32_t>(i);
    return -1;
}

bool StrInArray(std::string_view s, const TStringDynArray& a) {
    return IndexOfStr(s, a) >= 0;
}

int32_t IndexOfText(std::string_view s, const TStringDynArray& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (AnsiSameText(a[i], s)) return static_cast<int32_t>(i);
    return -1;
}

bool TextInArray(std::string_view s, const TStringDynArray& a) {
    return IndexOfText(s, a) >= 0;
}

// Compares position by position, so the same texts in another order are not equal.
bool SameTextArrays(const TStringDynArray& a, const TStringDynArray& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!AnsiSameText(a[i], b[i])) return false;
    return true;
}

std::string JoinStrArray(const TStringDynArray& a, std::string_view sep, int32_t start, int32_t count) {
    const auto size = static_cast<int64_t>(a.size());
    // A negative count means up to the end: with 5 items and start 3, n is 2. The 64-bit
    // arithmetic keeps start + n from overflowing.
    const int64_t n = count < 0 ? size - start : count;
    // Comes before the range check, so a start at or past the end, or a zero count, gives an empty
    // string and no error.
    if (start >= size || n == 0) return {};
    // Unlike TStrArray::JoinRange, a count that is too long is an error and is not cut: start 3
    // and count 3 of 5 items raise.
    if (start < 0 || start + n > size) RaiseRangeError();
    std::string out;
    for (int64_t i = start; i < start + n; ++i) {
        if (i > start) out += sep;
        out += a[size_t(i)];
    }
    return out;
}

TStringDynArray SplitStr(std::string_view s, std::string_view sep) {
    TStringDynArray parts;
    SplitParts(s, sep, [&parts](std::string_view part) { parts.emplace_back(part); });
    return parts;
}

TStringDynArray CopyStrArray(const TStringDynArray& a, int32_t start, int32_t count) {
    // The sum is widened first so it cannot overflow. An empty copy at start == size is allowed.
    if (start < 0 || count < 0 || int64_t(start) + count > static_cast<int64_t>(a.size())) RaiseRangeError();
    return TStringDynArray(a.begin() + start, a.begin() + start + count);
}

TStringDynArray StrArrayOf(std::initializer_list<std::string_view> values) {
    return TStringDynArray(values.begin(), values.end());
}

void StrArrayAppend(TStringDynArray& a, std::string_view s) {
    a.emplace_back(s);
}

void StrArrayAppendArray(TStringDynArray& a, const TStringDynArray& b) {
    // insert must not read from the vector it is growing, since the source iterators would become
    // invalid; appending an array to itself goes through a copy.
    if (&a == &b) {
        const TStringDynArray copy = b;
        a.insert(a.end(), copy.begin(), copy.end());
    } else {
        a.insert(a.end(), b.begin(), b.end());
    }
}

void StrArrayAppendStrings(TStringDynArray& a, const TStringList& lines) {
    a.reserve(a.size() + size_t(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i)
        a.push_back(lines.Strings(i));
}

TStringDynArray StringsToStrArray(const TStringList& lines) {
    TStringDynArray a;
    StrArrayAppendStrings(a, lines);
    return a;
}

void StrArrayToStrings(const TStringDynArray& a, TStringList& lines) {
    WithinUpdate(lines, [&] {
        lines.Clear();
        for (const std::string& s : a)
            lines.Add(s);
    });
}

// Keeps the lines already there, where StrArrayToStrings clears them first.
void AddStrArrayToStrings(const TStringDynArray& a, TStringList& lines) {
    WithinUpdate(lines, [&] {
        for (const std::string& s : a)
            lines.Add(s);
    });
}

TVariantDynArray StringsToVariantArray(const TStringList& lines) {
    TVariantDynArray a;
    a.reserve(size_t(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i)
        a.emplace_back(lines.Strings(i));
    return a;
}

void VariantArrayAppend(TVariantDynArray& a, const Variant& v) {
    a.push_back(v);
}

void VariantArrayAppendArray(TVariantDynArray& a, const TVariantDynArray& b) {
    // The same self-append case as in StrArrayAppendArray: the copy keeps the source apart from
    // the growing vector.
    if (&a == &b) {
        const TVariantDynArray copy = b;
        a.insert(a.end(), copy.begin(), copy.end());
    } else {
        a.insert(a.end(), b.begin(), b.end());
    }
}

void VariantTableAppendRow(TVariantTable& table, const TVariantDynArray& row) {
    table.push_back(row);
}

void IntArrayAppend(TIntegerDynArray& a, int32_t value) {
    a.push_back(value);
}

// ---- TLastRecentUsedList ----------------------------------------------------

TLastRecentUsedList::~TLastRecentUsedList() {
    for (TLastRecentUsedNode* node = head_; node;) {
        // Read before the links are cleared, or the walk would end at the first node.
        TLastRecentUsedNode* next = node->Next;
        node->Prev = nullptr;
        node->Next = nullptr;
        node = next;
    }
    head_ = tail_ = nullptr;
}

// Makes obj the most recent entry. With the order A, B, C, touching C gives C, A, B and leaves B
// as the tail.
void TLastRecentUsedList::Touch(TObject* obj) {
    TLastRecentUsedNode* node = GetNode(obj);
    node->Obj = obj;
    MoveToHead(node);
}

// Also accepts a node that is not in the list, provided both its links are null: then no test
// matches and nothing changes. MoveToHead relies on this for new nodes.
void TLastRecentUsedList::Unlink(TLastRecentUsedNode* node) {
    if (node == head_) head_ = node->Next;
    if (node == tail_) tail_ = node->Prev;
    if (node->Prev) node->Prev->Next = node->Next;
    if (node->Next) node->Next->Prev = node->Prev;
    // Cleared last, because the steps above still need both links to join the neighbours.
    node->Prev = nullptr;
    node->Next = nullptr;
}

void TLastRecentUsedList::MoveToHead(TLastRecentUsedNode* node) {
    Unlink(node);
    // Unlink left Prev null, as the head requires, and has already moved head_ on if this node was
    // the head, so the node cannot point to itself.
    node->Next = head_;
    if (head_) head_->Prev = node;
    head_ = node;
    // tail_ is null only when the list is empty without this node, which then is both head and
    // tail.
    if (!tail_) tail_ = node;
}

} // namespace korvo
