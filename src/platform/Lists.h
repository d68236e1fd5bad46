// The run time's containers: TList, a list of untyped pointers that reports
// every item entering and leaving it through Notify, and TStringList, lines of
// UTF-8 text each with an attached object, optionally sorted, with name=value
// access, delimited texts and windows-1251 files. The base library's counted
// lists derive from both and hook the virtual members below.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Objects.h"

namespace korvo {

class TStream;

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// Bound of Count and Capacity of both lists.
constexpr int MaxListSize = 0x7FFFFFF;

// A list of pointers. Notify is called after the list has changed:
//   lnAdded     for every non-nil item added, inserted or put into a slot;
//   lnDeleted   for every non-nil item that leaves by Delete, Clear, a smaller
//               Count (removed from the end, one at a time), destruction, or
//               being overwritten in its slot (deleted for the old, then added
//               for the new item);
//   lnExtracted for Extract.
// Index errors raise EListError "List index out of bounds (<index>)".
//
// C++ does not dispatch to a descendant's override from a base destructor: the
// destructor here clears the list without reaching overridden Notify members,
// so a descendant that overrides Notify calls Clear() in its own destructor.
[[noreturn]] void RaiseListIndexError(int index);
// EListError "List count out of bounds (<count>)".
[[noreturn]] void RaiseListCountError(int count);

class TList : public TObject {
public:
    using TListSortCompare = std::function<int(void* item1, void* item2)>;

    TList() = default;
    ~TList() override;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // A larger count appends nil items; a smaller one deletes from the end.
    void SetCount(int count);
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    void SetCapacity(int capacity);

    int Add(void* item);
    // For a descendant whose own code does what Notify would: Add without
    // the notification, and every item from index from on dropped (the room
    // kept) without any.
    void AddUnnotified(void* item) {
        if (Count() >= MaxListSize) RaiseListCountError(Count() + 1);
        items_.push_back(item);
    }
    void ForgetItems(int from = 0) {
        if (static_cast<unsigned>(from) > items_.size()) RaiseListIndexError(from);
        items_.erase(items_.begin() + from, items_.end());
    }
    void Insert(int index, void* item);
    void Delete(int index);
    // Deletes the first occurrence of item; returns its former index or -1.
    int Remove(void* item);
    // Takes the first occurrence of item out without deleting it; returns
    // item, or nil when the list does not hold it. Extracting nil removes a
    // nil slot and reports it.
    void* Extract(void* item);
    virtual void Clear();

    int IndexOf(void* item) const;
    // Inline: lists are read in every inner loop.
    void* Get(int index) const {
        if (static_cast<unsigned>(index) >= items_.size()) RaiseListIndexError(index);
        return items_[static_cast<size_t>(index)];
    }
    void Put(int index, void* item);
    // The items in order, for reading loops without the index checks; valid
    // until the list next changes.
    std::span<void* const> Items() const { return items_; }
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }

    // Reordering: no notifications.
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    // Removes the nil items.
    void Pack();
    // Stable sort; compare returns <0, 0 or >0.
    void Sort(const TListSortCompare& compare);
    // Stable sort by ascending key, each item's key worked out once: the
    // order Sort gives with a comparison of the two keys.
    void SortByKey(const std::function<double(void* item)>& key);

    // Clears this list, then adds every item of source.
    void Assign(const TList& source);

protected:
    // Nothing here: descendants that listen override it.
    virtual void Notify(void*, TListNotification) {}

private:
    void CheckIndex(int index, int count) const;

    std::vector<void*> items_;
};

// Raises EListError "List index out of bounds (<index>)"; for any list with
// the same index error as TList.
[[noreturn]] void RaiseListIndexError(int index);

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Lines of UTF-8 text, each with an attached object that the list does not own.
//
// Sorted lists keep their lines in the order of CompareStrings (AnsiCompareText,
// or AnsiCompareStr when CaseSensitive) and refuse Insert, Put and Move with
// EStringListError "Operation not allowed on sorted list"; Add on a sorted list
// handles an equal line by Duplicates (dupError raises EStringListError "String
// list does not allow duplicates"). Index errors raise EStringListError
// "List index out of bounds (<index>)".
//
// OnChanging fires before and OnChange after every change, but only while no
// BeginUpdate is pending; the outermost BeginUpdate fires OnChanging and the
// matching EndUpdate fires OnChange.
//
// Descendants hook InsertItem (every add and insert goes through it),
// PutObject, Delete and Clear. As for TList, the destructor does not reach
// those overrides: a descendant that must see its lines go calls Clear() in its
// own destructor.
class TStringList : public TObject {
public:
    using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;

    TStringList() = default;
    ~TStringList() override = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;
    const std::string& Get(int index) const { return Strings(index); }
    void Put(int index, const std::string& s);
    TObject* Objects(int index) const;
    virtual void PutObject(int index, TObject* obj);

    // Return the index of the new line. On a sorted list dupAccept puts it
    // before its equals; dupIgnore returns the equal line's index and adds nothing.
    int Add(const std::string& s) { return AddObject(s, nullptr); }
    int AddObject(const std::string& s, TObject* obj);
    void Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }
    void InsertObject(int index, const std::string& s, TObject* obj);
    virtual void Delete(int index);
    virtual void Clear();
    void AddStrings(const TStringList& source);
    // Replaces the lines and objects with those of source.
    void Assign(const TStringList& source);

    int IndexOf(std::string_view s) const;
    // Binary search of a sorted list: true when s is present, with index at its
    // first occurrence; otherwise index is where s would be inserted.
    bool Find(std::string_view s, int& index) const;
    int CompareStrings(std::string_view s1, std::string_view s2) const;

    void Exchange(int index1, int index2);
    // Moves a line with its object.
    void Move(int curIndex, int newIndex);
    // Sort an unsorted list (a sorted one is already in order).
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);

    // name=value lines.
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char separator) { nameValueSeparator_ = separator; }
    // The text before the first separator; "" when the line has none.
    std::string Names(int index) const;
    std::string Values(std::string_view name) const;
    // Replaces or adds the line "name=value"; an empty value deletes the line.
    // Replacing a line of a sorted list raises as Put does.
    void SetValue(std::string_view name, std::string_view value);
    int IndexOfName(std::string_view name) const;
    // The text after the first separator; "" for a line without one and for a
    // negative index.
    std::string ValueFromIndex(int index) const;

    // Every line followed by CR LF. SetText splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(std::string_view text);
    // Lines joined by Delimiter; a line holding a blank, a control character,
    // the delimiter or QuoteChar is quoted with QuoteChar doubled inside. A
    // single empty line is written as two quote characters.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char quoteChar) { quoteChar_ = quoteChar; }
    // The delimited text with ',' and '"' whatever Delimiter and QuoteChar are.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    void BeginUpdate();
    void EndUpdate();
    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
    const TNotifyEvent& OnChanging() const { return onChanging_; }
    void SetOnChanging(TNotifyEvent handler) { onChanging_ = std::move(handler); }

    // Text as windows-1251 bytes: from the stream's position to its end, and
    // from or to a whole file.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

protected:
    virtual void InsertItem(int index, const std::string& s, TObject* obj);
    void Changing();
    void Changed();

private:
    struct Item {
        std::string text;
        TObject* object = nullptr;
    };

    void CheckIndex(int index, int count) const;
    void SortItems(const TStringListSortCompare& compare);
    std::string JoinDelimited(char delimiter, char quote) const;
    void SplitDelimited(std::string_view text, char delimiter, char quote);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    char nameValueSeparator_ = '=';
    char delimiter_ = ',';
    char quoteChar_ = '"';
    int updateCount_ = 0;
    TNotifyEvent onChange_;
    TNotifyEvent onChanging_;
};

} // namespace korvo
