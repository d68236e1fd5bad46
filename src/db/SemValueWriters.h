// Who last wrote attribute values, as far as one attribute-data server saw
// it (once the writes committed): for a cell (table, row key, field) the user whose write stored a value
// there, that value and when; for a row, who removed it. The server names
// them when it refuses a checked write. Nothing is stored in the database:
// writes made elsewhere (free SQL, another server, before a restart) leave
// no entry, and an entry names its writer only while the cell still holds
// the value he stored.
//
// Bounded in entries and in the bytes they hold (keys, names and values):
// beyond either capacity the entry written longest ago goes first; a value
// too large for the byte capacity is not remembered.
// One thread: the server's.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/ArrayUtils.h"
#include "platform/Variant.h"

namespace korvo {

class TSemValueWriters {
public:
    struct TWrite {
        std::string UserName;
        TDateTime Time = 0;
        Variant Value; // what was stored (Null for a removed row)
    };

    // The most entries kept, and the most bytes they may hold.
    static constexpr size_t DefaultCapacity = 16384;
    static constexpr size_t DefaultByteCapacity = size_t(32) << 20;

    explicit TSemValueWriters(size_t capacity = DefaultCapacity, size_t byteCapacity = DefaultByteCapacity);

    // A value stored in a field of the row with those keys (names and values
    // in the same order; names without regard to case).
    void ValueWritten(std::string_view table, const TStringDynArray& keyNames,
                      const TVariantDynArray& keyValues, std::string_view field, const Variant& value,
                      const std::string& user, TDateTime time);
    void RowRemoved(std::string_view table, const TStringDynArray& keyNames,
                    const TVariantDynArray& keyValues, const std::string& user, TDateTime time);
    // Who wrote the value the field holds now: nil when nobody is known to
    // have stored that value there.
    const TWrite* ValueWriter(std::string_view table, const TStringDynArray& keyNames,
                              const TVariantDynArray& keyValues, std::string_view field,
                              const Variant& stored) const;
    // Who removed the row; nil when not known.
    const TWrite* RowRemover(std::string_view table, const TStringDynArray& keyNames,
                             const TVariantDynArray& keyValues) const;
    // Forgets every entry of the table (its rows or definition changed wholesale).
    void TableChanged(std::string_view table);
    // Takes over the entries of newer, all written after these, oldest first;
    // newer is empty afterwards.
    void Adopt(TSemValueWriters&& newer);
    void Clear();
    size_t Count() const noexcept { return index_.size(); }
    // About the bytes the entries hold.
    size_t Bytes() const noexcept { return bytes_; }

private:
    struct TEntry {
        std::string Key;
        std::string Table; // upper-cased
        TWrite Write;
        size_t Bytes = 0;
    };

    void Remember(std::string key, std::string table, TWrite write);
    const TWrite* Find(const std::string& key) const;
    void Erase(std::list<TEntry>::iterator entry);

    size_t capacity_;
    size_t byteCapacity_;
    size_t bytes_ = 0;
    std::list<TEntry> entries_; // the newest first
    std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
};

} // namespace korvo
