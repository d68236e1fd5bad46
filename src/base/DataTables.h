// A grid of variant values seen through its columns: TDataColumn gives the
// text forms of a column's values, TDataTable holds the columns it owns and
// leaves the rows to its descendants (MemDataTables.h keeps them in memory).
// Column and row indexes start at 0; the column index comes first.
//
// Null has its own text form, NullText (one character of code 0), so that an
// empty text stays a value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

inline constexpr std::string_view NullText{"\0", 1};

// A list that owns its objects: what is put in is freed on Delete, Clear and
// the list's end unless taken out with Extract first.
template <class T> class TOwningList : public TObject {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    T* Get(int index) const { return items_[CheckedIndex(index, Count())].get(); }
    int Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    // Index 0..Count.
    void Insert(int index, std::unique_ptr<T> item) {
        items_.insert(items_.begin() + CheckedIndex(index, Count() + 1), std::move(item));
    }
    void Delete(int index) { items_.erase(items_.begin() + CheckedIndex(index, Count())); }
    std::unique_ptr<T> Extract(int index) {
        const auto at = items_.begin() + CheckedIndex(index, Count());
        std::unique_ptr<T> item = std::move(*at);
        items_.erase(at);
        return item;
    }
    // Frees the items from the last to the first.
    void Clear() {
        while (!items_.empty())
            items_.pop_back();
    }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    static std::ptrdiff_t CheckedIndex(int index, int limit) {
        if (index < 0 || index >= limit) RaiseListIndexError(index);
        return index;
    }

    std::vector<std::unique_ptr<T>> items_;
};

class TDataTable;

class TDataColumn : public TObject {
public:
    TDataColumn() = default;

    std::string Caption;
    int32_t MaxLength = -1; // -1: no limit
    uint8_t Flags = 1;

    // NullText for Null, "Да" / "Нет" for a Boolean, else the value's text.
    virtual std::string ValueToText(const Variant& value) const;
    // A second text form; the same as ValueToText here.
    virtual std::string ValueToAltText(const Variant& value) const;
    // NullText gives Null; into a null or empty value the text as a string;
    // otherwise the text converted to the value's current type (raising the
    // conversion error when it does not fit).
    virtual void TextToValue(Variant& value, std::string_view text) const;
    // Edits the value of a cell in a dialog; this column has no editor.
    virtual bool EditValue(Variant& value, const std::string& editText, TDataTable& table, int row);
};

class TDataColumnList : public TOwningList<TDataColumn> {
public:
    TDataColumn* GetColumn(int index) const { return Get(index); }
};

class TDataTable : public TObject {
public:
    TDataTable() = default;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    int GetColumnCount() const noexcept { return columns_.Count(); }
    TDataColumn* GetColumn(int index) const { return columns_.GetColumn(index); }
    void AddColumn(std::unique_ptr<TDataColumn> column) { InsertColumn(GetColumnCount(), std::move(column)); }

    const TNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    virtual int GetRowCount() const = 0;
    virtual Variant GetValue(int col, int row) const = 0;
    virtual void SetValue(int col, int row, const Variant& value) = 0;
    // Removes every column.
    virtual void Clear();
    // Removes and frees the column.
    virtual void DeleteColumn(int index);
    // Index 0..column count; the table owns the column from then on.
    virtual void InsertColumn(int index, std::unique_ptr<TDataColumn> column);

protected:
    // Fires OnChange when assigned.
    void Changed();

private:
    TDataColumnList columns_;
    TNotifyEvent onChange_;
};

} // namespace korvo
