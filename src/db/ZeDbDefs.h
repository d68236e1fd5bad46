// Table definitions: the in-memory model of one table's structure that
// IZeDbTableDef edits and that drivers read from and write to their back ends.
// A TTableDef holds a name, a TFieldList of TFieldDef and a TIndexList of
// TIndexDef. Every field and index carries an identity (ID) that survives
// renames and moves, so comparing a stored and a working definition tells a
// driver exactly what to alter.
//
// Identities: a list hands out the next number of its own counter to an item
// added with ID -1; an item added with an identity keeps it and leaves the
// counter alone. Clearing keeps the counter, so identities stay unique across
// repeated reads into one definition; Assign raises the copy's counters to
// its source's, so that items added to a copy never take an identity the
// source already gave out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "db/ZeDbs.h"

namespace korvo {

// ---- modification flags: what Compare found changed in one item

using TTableModifications = uint16_t;

constexpr TTableModifications tmTableName = 2;
constexpr TTableModifications tmFieldAdded = 4;
constexpr TTableModifications tmFieldDeleted = 8;
constexpr TTableModifications tmFieldName = 16;
constexpr TTableModifications tmFieldType = 32;
constexpr TTableModifications tmFieldSize = 64;
constexpr TTableModifications tmFieldRequired = 128;
constexpr TTableModifications tmFieldMoved = 256;
constexpr TTableModifications tmIndexAdded = 512;
constexpr TTableModifications tmIndexDeleted = 1024;
constexpr TTableModifications tmIndexFields = 2048;
constexpr TTableModifications tmIndexPrimary = 4096;
constexpr TTableModifications tmIndexUnique = 8192;

// One changed item: a field's or an index's identity, or -1 for the table.
struct TTableModificationEntry {
    int32_t ID = -1;
    TTableModifications Flags = 0;

    friend bool operator==(const TTableModificationEntry&, const TTableModificationEntry&) = default;
};
using TTableModificationInfo = std::vector<TTableModificationEntry>;

// The same field in two definitions.
struct TZeDbFieldMapItem {
    TZeDbFieldDef First;
    TZeDbFieldDef Second;
};
using TZeDbFieldMap = std::vector<TZeDbFieldMapItem>;

// Empties list, then adds the items of text cut at separator, each trimmed;
// empty items are dropped.
void ParseNameList(TStringDynArray& list, std::string_view text, char separator);
// Exact when caseSensitive, else without case.
bool SameName(std::string_view a, std::string_view b, bool caseSensitive);

// ---- items

class TTableDefItem {
public:
    virtual ~TTableDefItem() = default;

    // -1: not yet numbered.
    int32_t ID = -1;

protected:
    TTableDefItem() = default;
    TTableDefItem(const TTableDefItem&) = default;
    TTableDefItem& operator=(const TTableDefItem&) = default;
};

class TFieldDef : public TTableDefItem {
public:
    std::string Name;
    TZeDbDataType DataType = zdtNone;
    int32_t Size = 0;
    bool Required = false;

    // Name, type, size and required flag, both ways.
    TZeDbFieldDef ToRecord() const;
    void FromRecord(const TZeDbFieldDef& record);
};

class TIndexDef : public TTableDefItem {
public:
    std::string Name;
    bool Primary = false;
    bool Unique = false;
    // Column names in key order.
    TStringDynArray Fields;

    // The fields joined by ";".
    TZeDbIndexDef ToRecord() const;
    // Takes the flags and the field list, not the name.
    void FromRecord(const TZeDbIndexDef& record);
    // Each field between the quotes, joined by separator; an index without
    // fields fails the assertion "Index fields list empty".
    std::string FieldsText(std::string_view separator, std::string_view leftQuote,
                           std::string_view rightQuote) const;
};

// ---- lists

// An owning list of items with the identity counter. Positions are 0-based;
// one out of range raises EListError.
class TTableDefItemList {
public:
    TTableDefItemList() = default;
    TTableDefItemList(const TTableDefItemList&) = delete;
    TTableDefItemList& operator=(const TTableDefItemList&) = delete;
    virtual ~TTableDefItemList() = default;

    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    // The identity the next unnumbered item receives.
    int32_t NextID() const noexcept { return nextID_; }
    int32_t IndexOfID(int32_t id) const;
    void Delete(int32_t index);
    // The item at curIndex moves to newIndex; the others close up.
    void Move(int32_t curIndex, int32_t newIndex);
    // Frees the items; the counter stays.
    void Clear() noexcept { items_.clear(); }

protected:
    // Numbers an item whose ID is -1; a nil item fails the assertion
    // "Unknown object type". Returns the position.
    int32_t AddItem(std::unique_ptr<TTableDefItem> item);
    TTableDefItem& ItemAt(int32_t index) const;
    // The counter becomes at least nextID.
    void RaiseNextID(int32_t nextID) noexcept;

private:
    void CheckIndex(int32_t index) const;

    std::vector<std::unique_ptr<TTableDefItem>> items_;
    int32_t nextID_ = 0;
};

template <class Item> class TTableDefItemListOf : public TTableDefItemList {
public:
    Item& Get(int32_t index) const { return static_cast<Item&>(ItemAt(index)); }
    Item& operator[](int32_t index) const { return Get(index); }
    // Appends item; returns its position.
    int32_t Add(std::unique_ptr<Item> item) { return AddItem(std::move(item)); }
    // Appends a new, numbered item.
    Item& Add() { return Get(AddItem(std::make_unique<Item>())); }

    // The first item of that name; -1 when none.
    int32_t IndexOfName(std::string_view name, bool caseSensitive) const {
        for (int32_t i = 0; i < Count(); ++i) {
            if (SameName(Get(i).Name, name, caseSensitive)) return i;
        }
        return -1;
    }

protected:
    // Copies every item of source with its identity, after the items held.
    void AppendCopies(const TTableDefItemListOf& source) {
        RaiseNextID(source.NextID());
        for (int32_t i = 0; i < source.Count(); ++i)
            AddItem(std::make_unique<Item>(source.Get(i)));
    }

    friend class TTableDef;
};

class TFieldList : public TTableDefItemListOf<TFieldDef> {};

class TIndexList : public TTableDefItemListOf<TIndexDef> {
public:
    // The first index such that, taking names in order, every name up to the
    // first one the index lacks is among its fields (in any position), and
    // either all names are, or at least the first is and all is false.
    int32_t FindByFields(const TStringDynArray& names, bool caseSensitive, bool all) const;
    // The first primary index; nil when none.
    TIndexDef* GetPrimary() const;
};

// ---- the table

class TTableDef {
public:
    std::string Name;
    TFieldList Fields;
    TIndexList Indexes;

    // Empty name, no fields, no indexes; the identity counters stay.
    void Clear();
    // A copy of source's name and of every field and index with its identity.
    void Assign(const TTableDef& source);
    // What changed from oldDef to this definition, one entry per changed
    // item: the table (-1, tmTableName); each field of this definition, in
    // order; each field oldDef has and this one lacks; each index of this
    // definition; each index oldDef has and this one lacks. A field name in
    // an index's list that its definition lacks fails the assertion
    // "In TableDef not found field, defined in index fields list".
    TTableModificationInfo Compare(const TTableDef& oldDef, bool caseSensitive) const;
};

// The union of the entries' flags equals flags (all) or shares a bit with
// them (not all).
bool HasModification(TTableModifications flags, const TTableModificationInfo& info, bool all);

// For each field of second, in its order, whose identity first also has: the
// field as first and as second describe it.
TZeDbFieldMap BuildFieldMap(const TTableDef& first, const TTableDef& second);

} // namespace korvo
