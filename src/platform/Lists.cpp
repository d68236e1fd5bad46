// The pointer list and the string list of the run time.
#include "platform/Lists.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

// Implements two vector-backed lists that tell others about their changes. The pointer list calls
// Notify once the vector already shows the change, so a handler sees the new state. The string
// list puts its changes between Changing and Changed, which stay silent while an update is
// pending. Its new lines pass through AddObject or InsertObject into InsertItem, and on a sorted
// list Find supplies both the place and the duplicate test. Whole-text loading and splitting build
// on the same Clear and Add calls.
constexpr const char* kIndexError = "List index out of bounds";
constexpr const char* kCountError = "List count out of bounds";
constexpr const char* kSortedError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateError = "String list does not allow duplicates";

// The largest text LoadFromStream accepts.
constexpr int64_t kMaxTextBytes = 0x7FFFFFFF;

// "<text> (<value>)"
std::string WithNumber(const char* text, int value) {
    char digits[16];
    // Sixteen characters hold the longest int, "-2147483648". to_chars writes no terminator, so
    // result.ptr marks the end.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(text) + " (" + std::string(digits, result.ptr) + ")";
}

// Moves the element at from to to, shifting the ones between by one place.
template <class T> void MoveElement(std::vector<T>& items, int from, int to) {
    const auto source = items.begin() + from, target = items.begin() + to;
    if (from < to) {
        // With A B C D, moving 0 to 2 rotates the first three places left by one and gives B C A
        // D; moving 2 to 0 takes the other branch and gives C A B D. Both positions must already
        // be checked.
        std::rotate(source, source + 1, target + 1);
    } else {
        std::rotate(target, source, source + 1);
    }
}

inline bool IsBlank(char c) {
    // NUL is left out because it ends a delimited text. The cast keeps UTF-8 bytes from 0x80 up,
    // negative where char is signed, from counting as blanks.
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

} // namespace

void RaiseListIndexError(int index) {
    throw EListError(WithNumber(kIndexError, index));
}

void RaiseListCountError(int count) {
    throw EListError(WithNumber(kCountError, count));
}

// ---- TList ----

// The base's Notify does nothing, so dropping the items here reports nothing
// that anyone could hear; descendants clear in their own destructors.
TList::~TList() = default;

// The caller passes the first invalid index as count: Count() for access to an item, Count() + 1
// where inserting at the end is allowed.
void TList::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count) RaiseListIndexError(index);
}

void TList::SetCount(int count) {
    if (count < 0 || count > MaxListSize) RaiseListCountError(count);
    if (count > Count()) {
        items_.resize(static_cast<size_t>(count), nullptr);
        return;
    }
    // Delete of the last item, without its index check: the item leaves
    // before it is notified, and a notification may change the list.
    while (Count() > count) {
        void* const item = items_.back();
        items_.pop_back();
        // Nil slots leave unreported. Should the handler add items, the loop goes on until the
        // count is down to the one asked for.
        if (item) Notify(item, TListNotification::lnDeleted);
    }
}

void TList::SetCapacity(int capacity) {
    if (capacity < Count() || capacity > MaxListSize) {
        throw EListError(WithNumber("List capacity out of bounds", capacity));
    }
    if (capacity > Capacity()) {
        items_.reserve(static_cast<size_t>(capacity));
    } else if (capacity < Capacity()) {
        // shrink_to_fit is a mere request and takes no target size, so the items are copied into a
        // vector reserved at the new capacity. The pointers stay the same and nobody is notified,
        // but a span from Items() becomes invalid.
        std::vector<void*> smaller;
        smaller.reserve(static_cast<size_t>(capacity));
        smaller.assign(items_.begin(), items_.end());
        items_.swap(smaller);
    }
}

// Insert at the end, without its index check.
int TList::Add(void* item) {
    const int index = Count();
    if (index >= MaxListSize) throw EListError(WithNumber(kCountError, index + 1));
    items_.push_back(item);
    if (item) Notify(item, TListNotification::lnAdded);
    // The index was taken before Notify ran, so it names the slot item was put in, even if the
    // handler has since changed the list.
    return index;
}

void TList::Insert(int index, void* item) {
    // The extra place lets index equal Count(), which appends.
    CheckIndex(index, Count() + 1);
    if (Count() >= MaxListSize) RaiseListCountError(Count() + 1);
    items_.insert(items_.begin() + index, item);
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Delete(int index) {
    CheckIndex(index, Count());
    // Kept aside because the slot is gone by the time Notify needs the pointer.
    void* const item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    if (item) Notify(item, TListNotification::lnDeleted);
}

int TList::Remove(void* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    items_.erase(items_.begin() + index);
    // No nil test here, unlike in Delete. The separate kind lets a descendant tell an item handed
    // back to the caller from one that was deleted.
    Notify(item, TListNotification::lnExtracted);
    return item;
}

void TList::Clear() {
    // Notifies from the last item to the first. It has to come before the swap, which frees the
    // storage and would drop the items unreported.
    SetCount(0);
    std::vector<void*>().swap(items_);
}

int TList::IndexOf(void* item) const {
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TList::Put(int index, void* item) {
    CheckIndex(index, Count());
    void* const old = items_[static_cast<size_t>(index)];
    // Storing the same pointer again must not report lnDeleted, or a descendant that frees items
    // on that notice would free one still in the list.
    if (item == old) return;
    items_[static_cast<size_t>(index)] = item;
    if (old) Notify(old, TListNotification::lnDeleted);
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Exchange(int index1, int index2) {
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
    // Equal positions return before the checks, so they raise nothing even when they lie outside
    // the list.
    if (curIndex == newIndex) return;
    CheckIndex(curIndex, Count());
    CheckIndex(newIndex, Count());
    MoveElement(items_, curIndex, newIndex);
}

void TList::Pack() {
    // The remaining items keep their order and the capacity stays. Nothing is reported, as nil
    // items were not reported on entry either.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(const TListSortCompare& compare) {
    // compare must be a consistent ordering, as stable_sort requires, and it is handed nil slots
    // too unless Pack has run before.
    std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SortByKey(const std::function<double(void* item)>& key) {
    // Keys are gathered next to their items and the list is written back last, so an exception
    // from key leaves the order as it was. key must not change the list, and a NaN key would break
    // the ordering.
    std::vector<std::pair<double, void*>> keyed;
    keyed.reserve(items_.size());
    for (void* item : items_)
        keyed.emplace_back(key(item), item);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        items_[i] = keyed[i].second;
}

void TList::Assign(const TList& source) {
    // Clearing first would empty the source as well.
    if (&source == this) return;
    Clear();
    // Follows Clear because a capacity below the current count is refused. It spares the Add calls
    // below repeated growth.
    SetCapacity(source.Count());
    for (void* item : source.items_)
        Add(item);
}

// ---- TStringList ----

void TStringList::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count) throw EStringListError(WithNumber(kIndexError, index));
}

void TStringList::Changing() {
    // Inside an update the handler stays silent; BeginUpdate and EndUpdate report once for the
    // whole batch.
    if (updateCount_ == 0 && onChanging_) onChanging_(this);
}

void TStringList::Changed() {
    if (updateCount_ == 0 && onChange_) onChange_(this);
}

void TStringList::BeginUpdate() {
    // Fires before the counter rises, since Changing is silent once it is above zero. Two nested
    // updates count 1, 2, 1, 0 and give one OnChanging and one OnChange.
    if (updateCount_ == 0) Changing();
    ++updateCount_;
}

void TStringList::EndUpdate() {
    // A surplus call is ignored, so the counter cannot go negative and upset later updates.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) Changed();
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index, Count());
    return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& s) {
    // A new text could break the order that Find relies on.
    if (sorted_) throw EStringListError(kSortedError);
    CheckIndex(index, Count());
    Changing();
    items_[static_cast<size_t>(index)].text = s;
    Changed();
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index, Count());
    return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckIndex(index, Count());
    // Permitted on sorted lists too, because objects take no part in the order.
    Changing();
    items_[static_cast<size_t>(index)].object = obj;
    Changed();
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
    int index = Count();
    // Find sets index even when it returns false. With lines a and c, adding "b" inserts at 1.
    // Adding "c" finds 1: dupIgnore returns it and drops obj, dupError raises, and dupAccept goes
    // on to insert there.
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return index;
        if (duplicates_ == TDuplicates::dupError) throw EStringListError(kDuplicateError);
    }
    InsertItem(index, s, obj);
    return index;
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) {
    if (sorted_) throw EStringListError(kSortedError);
    CheckIndex(index, Count() + 1);
    InsertItem(index, s, obj);
}

// Expects an index its callers have already checked or worked out, and does not test the order
// itself.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
    if (Count() >= MaxListSize) throw EStringListError(WithNumber(kIndexError, index));
    Changing();
    // The Item is built before the vector shifts anything, so s may refer to a line of this same
    // list.
    items_.insert(items_.begin() + index, Item{s, obj});
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // An empty list fires no events.
    if (items_.empty()) return;
    Changing();
    std::vector<Item>().swap(items_);
    Changed();
}

void TStringList::AddStrings(const TStringList& source) {
    WithinUpdate(*this, [&] {
        const int count = source.Count(); // fixed first: source may be this list
        for (int i = 0; i < count; ++i) {
            // A copy, because adding to this same list may reallocate the vector and leave a
            // reference dangling.
            const Item item = source.items_[static_cast<size_t>(i)];
            AddObject(item.text, item.object);
        }
    });
}

void TStringList::Assign(const TStringList& source) {
    if (&source == this) return;
    WithinUpdate(*this, [&] {
        Clear();
        // Lines go through AddObject under this list's own settings: a sorted target orders them
        // and applies Duplicates, so it can end up with fewer lines than the source.
        AddStrings(source);
    });
}

int TStringList::CompareStrings(std::string_view s1, std::string_view s2) const {
    return caseSensitive_ ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) return i;
    }
    return -1;
}

// Narrows to the first line not below s. With b, d, d, f, looking for "d" tries places 2, 1 and 0
// and ends at 1, true; "e" tries 2 and 3 and ends at 3, false. The lines must be in CompareStrings
// order for the result to mean anything.
bool TStringList::Find(std::string_view s, int& index) const {
    int low = 0, high = Count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (CompareStrings(items_[static_cast<size_t>(middle)].text, s) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    index = low;
    return low < Count() && CompareStrings(items_[static_cast<size_t>(low)].text, s) == 0;
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    Changing();
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
    Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    if (sorted_) throw EStringListError(kSortedError);
    CheckIndex(curIndex, Count());
    CheckIndex(newIndex, Count());
    Changing();
    MoveElement(items_, curIndex, newIndex);
    Changed();
}

// Orders the lines by compare, which sees the list unchanged while it runs.
void TStringList::SortItems(const TStringListSortCompare& compare) {
    // Sorts line numbers instead of lines, because compare receives indexes into the list. Lines
    // c, a, b give the order 1, 2, 0. An exception from compare leaves the lines untouched.
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    // Reserved before the first line is moved out, so running out of memory cannot strike with the
    // lines half moved.
    sorted.reserve(items_.size());
    for (int i : order)
        sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
    items_.swap(sorted);
}

namespace {
int CompareLines(TStringList& list, int index1, int index2) {
    // Goes through the list's own comparison and so follows its current case setting.
    return list.CompareStrings(list.Strings(index1), list.Strings(index2));
}
} // namespace

void TStringList::Sort() {
    CustomSort(CompareLines);
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    // A sorted list is left alone, since a custom order would break Find. Fewer than two lines
    // need no sorting and fire no events.
    if (sorted_ || Count() < 2) return;
    Changing();
    SortItems(compare);
    Changed();
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Must run while sorted_ is still false, because CustomSort returns at once on a sorted list.
    // Equal lines already present stay, as Duplicates is consulted on adding. Turning sorting off
    // leaves the lines where they are.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_) return;
    // Set before sorting, because the comparison reads it.
    caseSensitive_ = caseSensitive;
    // A sorted list follows its new order at once, so that Find stays right.
    if (sorted_ && Count() > 1) {
        Changing();
        // Called directly, since Sort does nothing on a sorted list.
        SortItems(CompareLines);
        Changed();
    }
}

std::string TStringList::Names(int index) const {
    const std::string& line = Strings(index);
    // The first separator counts: "a=b=c" has the name "a" and the value "b=c".
    const size_t separator = line.find(nameValueSeparator_);
    return separator == std::string::npos ? std::string() : line.substr(0, separator);
}

std::string TStringList::ValueFromIndex(int index) const {
    // Lets Values pass on the -1 of IndexOfName for an unknown name. An index past the end still
    // raises.
    if (index < 0) return {};
    const std::string& line = Strings(index);
    const size_t separator = line.find(nameValueSeparator_);
    return separator == std::string::npos ? std::string() : line.substr(separator + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
    // Searches line by line even when sorted, since the order is that of whole lines, not of
    // names. The first match wins and lines without a separator are passed over.
    for (int i = 0; i < Count(); ++i) {
        const std::string_view line = items_[static_cast<size_t>(i)].text;
        const size_t separator = line.find(nameValueSeparator_);
        if (separator != std::string_view::npos && CompareStrings(line.substr(0, separator), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    return ValueFromIndex(IndexOfName(name));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
        // Deletes the first line of that name; a later one with the same name then becomes the
        // match.
        if (index >= 0) Delete(index);
        return;
    }
    std::string line(name);
    line += nameValueSeparator_;
    line += value;
    if (index < 0) {
        Add(line);
    } else {
        // Put replaces the text alone, so the line keeps its object.
        Put(index, line);
    }
}

std::string TStringList::Text() const {
    size_t size = 0;
    // Measures first, with two bytes per line for CR LF, so the text is built in one allocation.
    for (const Item& item : items_)
        size += item.text.size() + 2;
    std::string text;
    text.reserve(size);
    for (const Item& item : items_) {
        text += item.text;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view text) {
    WithinUpdate(*this, [&] {
        // text must not view a line of this list, because its storage is freed here before it is
        // read.
        Clear();
        size_t pos = 0;
        while (pos < text.size()) {
            // Without a further line break the search gives npos, which min turns into the end of
            // the text. "a\r\n\nb" yields "a", an empty line and "b", while a break at the very
            // end adds no extra line.
            const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
            Add(std::string(text.substr(pos, end - pos)));
            pos = end;
            // CR is tested before LF so that the pair counts as one break; LF followed by CR
            // counts as two.
            if (pos < text.size() && text[pos] == '\r') ++pos;
            if (pos < text.size() && text[pos] == '\n') ++pos;
        }
    });
}

std::string TStringList::JoinDelimited(char delimiter, char quote) const {
    // Unquoted, a single empty line would look the same as an empty list.
    if (items_.size() == 1 && items_[0].text.empty()) return {quote, quote};
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& s = items_[i].text;
        if (i > 0) out += delimiter;
        // With the comma settings the line a "b" is written as "a ""b""".
        const bool quoted = std::any_of(s.begin(), s.end(), [&](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter;
        });
        if (!quoted) {
            out += s;
            continue;
        }
        out += quote;
        for (char c : s) {
            out += c;
            if (c == quote) out += quote;
        }
        out += quote;
    }
    return out;
}

// Fields are separated by the delimiter or by blanks; a field opening with the
// quote character runs to the closing quote (a doubled quote stands for one)
// or to the end of the text. A NUL ends the text.
void TStringList::SplitDelimited(std::string_view text, char delimiter, char quote) {
    text = text.substr(0, text.find('\0'));
    WithinUpdate(*this, [&] {
        Clear();
        const size_t n = text.size();
        size_t p = 0;
        while (p < n && IsBlank(text[p]))
            ++p;
        while (p < n) {
            std::string field;
            if (text[p] == quote) {
                for (++p; p < n; ++p) {
                    if (text[p] == quote) {
                        // Of a doubled quote the first is skipped and the second falls through to
                        // be stored, so "a""b" reads as a"b. A lone quote closes the field and is
                        // stepped over.
                        if (p + 1 < n && text[p + 1] == quote) {
                            ++p;
                        } else {
                            ++p;
                            break;
                        }
                    }
                    field += text[p];
                }
            } else {
                const size_t start = p;
                // Stops at once on a delimiter, so "a,,b" gives an empty middle line. A quote
                // inside such a field is an ordinary character.
                while (p < n && !IsBlank(text[p]) && text[p] != delimiter)
                    ++p;
                field.assign(text.substr(start, p - start));
            }
            Add(field);
            while (p < n && IsBlank(text[p]))
                ++p;
            if (p < n && text[p] == delimiter) {
                // A closing delimiter stands for one more empty field, which the outer loop would
                // miss as p reaches n: "a," gives "a" and an empty line.
                if (p + 1 == n) Add(std::string());
                do
                    ++p;
                while (p < n && IsBlank(text[p]));
            }
        }
    });
}

std::string TStringList::DelimitedText() const {
    return JoinDelimited(delimiter_, quoteChar_);
}
void TStringList::SetDelimitedText(std::string_view text) {
    SplitDelimited(text, delimiter_, quoteChar_);
}
std::string TStringList::CommaText() const {
    return JoinDelimited(',', '"');
}
void TStringList::SetCommaText(std::string_view text) {
    SplitDelimited(text, ',', '"');
}

void TStringList::LoadFromStream(TStream& stream) {
    // Clamped to zero for a position beyond the end, which then loads an empty text.
    const int64_t size = std::max<int64_t>(stream.Size() - stream.Position(), 0);
    if (size > kMaxTextBytes) throw EReadError("Stream read error");
    std::string bytes(static_cast<size_t>(size), '\0');
    stream.ReadBuffer(bytes.data(), size);
    // The list changes only after the bytes are read and converted, so an error up to that point
    // leaves the old lines in place.
    SetText(Cp1251ToUtf8(bytes));
}

void TStringList::SaveToStream(TStream& stream) const {
    // The last line gets its CR LF too, which SetText does not turn into an extra line on loading.
    stream.WriteBuffer(Utf8ToCp1251(Text()));
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

} // namespace korvo
