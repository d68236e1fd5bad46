// The attribute database as scripts see it: the table collection
// (IKorvoDb.SemDbTables), table objects with their structure (fields and
// indexes edited in a TDbTableInfo and sent as a whole by Update), row
// operations that turn field, value and assignment lists into requests of the
// attribute-data client, free SQL, and the data sets those answer.
//
// Table objects are registered by name in the database's TDbIntfs: a lookup
// answers the registered object whatever its state (0 existing, 2 new,
// 3 deleted). The structure is loaded on first use and dropped by
// DropChanges; field and index objects made over it are detached then (every
// later call fails) and when the table is deleted.
//
// Values never become SQL text: "?" parameters and list literals travel as
// values of the request. A data set holds all rows of its result in a cursor
// shared with its value objects; blob values come as not-loaded markers and
// are fetched, then kept in the row, on their first read.
//
// RegisterKorvoSemDbTypes is the unit's start-up. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "db/SemDataTypes.h"
#include "model/DbIntfs.h"
#include "model/DbTableInfos.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

class TSemDataClient;

// {93ADAE68-934F-47FB-AB77-E6E64C5C0562}
constexpr IID IID_IKorvoSemDbTables{
    0x93ADAE68, 0x934F, 0x47FB, {0xAB, 0x77, 0xE6, 0xE6, 0x4C, 0x5C, 0x05, 0x62}};
// {79A0BEDD-571E-4224-8EDA-EA7168C6CBCA}
constexpr IID IID_IKorvoSemDbTable{
    0x79A0BEDD, 0x571E, 0x4224, {0x8E, 0xDA, 0xEA, 0x71, 0x68, 0xC6, 0xCB, 0xCA}};
// {4BE4350C-6817-4F8E-BB68-CDA4E16C03EB}
constexpr IID IID_IKorvoSemDbFields{
    0x4BE4350C, 0x6817, 0x4F8E, {0xBB, 0x68, 0xCD, 0xA4, 0xE1, 0x6C, 0x03, 0xEB}};
// {AFF12CDF-1997-4633-944B-19AC0447F640}
constexpr IID IID_IKorvoSemDbField{
    0xAFF12CDF, 0x1997, 0x4633, {0x94, 0x4B, 0x19, 0xAC, 0x04, 0x47, 0xF6, 0x40}};
// {A15AE5EE-52BB-45A6-B9BC-3A5D50D7E815}
constexpr IID IID_IKorvoSemDbIndexes{
    0xA15AE5EE, 0x52BB, 0x45A6, {0xB9, 0xBC, 0x3A, 0x5D, 0x50, 0xD7, 0xE8, 0x15}};
// {82696F8A-446B-46AC-A217-828AD9974CFA}
constexpr IID IID_IKorvoSemDbIndex{
    0x82696F8A, 0x446B, 0x46AC, {0xA2, 0x17, 0x82, 0x8A, 0xD9, 0x97, 0x4C, 0xFA}};
// {D370B6E2-822E-43F8-B800-172043BCA246}
constexpr IID IID_IKorvoSemDbDataSet{
    0xD370B6E2, 0x822E, 0x43F8, {0xB8, 0x00, 0x17, 0x20, 0x43, 0xBC, 0xA2, 0x46}};
// {329D74A6-41B9-42D7-8AA6-E6C740733DC5}
constexpr IID IID_IKorvoSemDbValues{
    0x329D74A6, 0x41B9, 0x42D7, {0x8A, 0xA6, 0xE6, 0xC7, 0x40, 0x73, 0x3D, 0xC5}};
// {C703AABB-21E1-428A-AA3D-663FD7E4BF24}
constexpr IID IID_IKorvoSemDbValue{
    0xC703AABB, 0x21E1, 0x428A, {0xAA, 0x3D, 0x66, 0x3F, 0xD7, 0xE4, 0xBF, 0x24}};
// {C747E312-6757-4652-8EC7-68D9FC1BC1BD}
constexpr TGUID GUID_TKorvoFieldDataType{
    0xC747E312, 0x6757, 0x4652, {0x8E, 0xC7, 0x68, 0xD9, 0xFC, 0x1B, 0xC1, 0xBD}};
// {F3525225-D00C-4E6A-A34F-76EA047725B3}
constexpr TGUID GUID_TKorvoFieldFlags{
    0xF3525225, 0xD00C, 0x4E6A, {0xA3, 0x4F, 0x76, 0xEA, 0x04, 0x77, 0x25, 0xB3}};
// {BFD6CDC6-1778-4255-B109-FD53FF1E00F5}
constexpr TGUID GUID_TKorvoIndexFlags{
    0xBFD6CDC6, 0x1778, 0x4255, {0xB1, 0x09, 0xFD, 0x53, 0xFF, 0x1E, 0x00, 0xF5}};

// clang-format off
struct IKorvoSemDbTables : IDispatch { protected: ~IKorvoSemDbTables() = default; };
struct IKorvoSemDbTable : IDispatch { protected: ~IKorvoSemDbTable() = default; };
struct IKorvoSemDbFields : IDispatch { protected: ~IKorvoSemDbFields() = default; };
struct IKorvoSemDbField : IDispatch { protected: ~IKorvoSemDbField() = default; };
struct IKorvoSemDbIndexes : IDispatch { protected: ~IKorvoSemDbIndexes() = default; };
struct IKorvoSemDbIndex : IDispatch { protected: ~IKorvoSemDbIndex() = default; };
struct IKorvoSemDbDataSet : IDispatch { protected: ~IKorvoSemDbDataSet() = default; };
struct IKorvoSemDbValues : IDispatch { protected: ~IKorvoSemDbValues() = default; };
struct IKorvoSemDbValue : IDispatch { protected: ~IKorvoSemDbValue() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoSemDbTables, IID_IKorvoSemDbTables);
KORVO_INTERFACE_ID(IKorvoSemDbTable, IID_IKorvoSemDbTable);
KORVO_INTERFACE_ID(IKorvoSemDbFields, IID_IKorvoSemDbFields);
KORVO_INTERFACE_ID(IKorvoSemDbField, IID_IKorvoSemDbField);
KORVO_INTERFACE_ID(IKorvoSemDbIndexes, IID_IKorvoSemDbIndexes);
KORVO_INTERFACE_ID(IKorvoSemDbIndex, IID_IKorvoSemDbIndex);
KORVO_INTERFACE_ID(IKorvoSemDbDataSet, IID_IKorvoSemDbDataSet);
KORVO_INTERFACE_ID(IKorvoSemDbValues, IID_IKorvoSemDbValues);
KORVO_INTERFACE_ID(IKorvoSemDbValue, IID_IKorvoSemDbValue);

// TKorvoFieldDataType; in a namespace of its own, as the figure kinds of
// layouts share the prefix.
namespace TKorvoFieldDataType {
constexpr int32_t zeftUnknown = 0, zeftString = 10, zeftWideString = 11, zeftText = 12, zeftFmtText = 13,
                  zeftSmallInt = 20, zeftUnsignedSmallInt = 21, zeftInteger = 22, zeftLargeInt = 23,
                  zeftFloat = 30, zeftCurrency = 31, zeftDecimal = 32, zeftDate = 40, zeftTime = 41,
                  zeftDateTime = 42, zeftBoolean = 50, zeftVariant = 51, zeftGUID = 52, zeftBinary = 60,
                  zeftGraphic = 61;
} // namespace TKorvoFieldDataType
// TKorvoFieldFlags and TKorvoIndexFlags.
constexpr int32_t zeffRequired = 1;
constexpr int32_t zeixPrimary = 1, zeixUnique = 2, zeixDescending = 4, zeixCaseInsensitive = 8;

// Table object states.
constexpr int32_t SemDbTableExisting = 0, SemDbTableNew = 2, SemDbTableDeleted = 3;

// ---- the type codes both ways

// The code a type reads as; zeftUnknown for none.
int32_t SemTypeToDataType(const TSemFieldType* type);
// The type a code is written as; nil for zeftUnknown, zeftVariant and codes
// no type takes.
const TSemFieldType* DataTypeToSemType(int32_t code);
// DataTypeToSemType, refusing a code that gives no type.
const TSemFieldType* CheckedDataTypeToSemType(int32_t code);

// ---- items selected by a script's index

// A value that converts to a 32-bit integer: a number, or a text that reads as one.
bool SemDbIndexOf(const Variant& value, int32_t& index);
// The text of a value that is neither empty, Null nor an array.
bool SemDbTextOf(const Variant& value, std::string& text);

// The structure item that index selects: a position in list, else the item
// find gives for the text; the messages name the text or the bad index.
template <class TList, class Find>
auto& SemDbStructureItem(TList& list, const Variant& index, Find find, const char* notFound,
                         const char* badIndex) {
    int32_t position = 0;
    if (SemDbIndexOf(index, position)) {
        if (position < 0 || position >= list.Count()) RaiseListIndexError(position);
        return *list.GetItem(position);
    }
    std::string text;
    if (!SemDbTextOf(index, text)) throw Exception(badIndex);
    auto* item = find(list, text);
    if (!item) throw Exception(Format(notFound, {text}));
    return *item;
}

// ---- lists of the row operations

// Empty, Null and an omitted argument: no values; a one-dimensional array
// (not a byte array): its elements in order; anything else: one value.
TVariantDynArray ParamsToArray(const Variant& params);

// Parameters taken in order by "?"; one beyond the last raises the range error.
class TSemDbParams {
public:
    explicit TSemDbParams(TVariantDynArray values) : values_(std::move(values)) {}
    const Variant& Next();
    // The values not taken yet.
    TVariantDynArray Rest() const;

private:
    TVariantDynArray values_;
    size_t next_ = 0;
};

// "*" (all fields of def) or compound names joined by ","; each name as the
// list gives it (its last part), its type from def.
TStringDynArray ParseFieldList(const TSemTableDef& def, std::string_view list, TSemFieldTypeDynArray& types);
// Fills row (one slot per field) from the values of text; slots without a value get Null.
void ParseValueList(std::string_view text, TSemDbParams& params, TVariantDynArray& row);
// "name = value" joined by ","; the last parts of the names and the values.
void ParseSetList(std::string_view text, TSemDbParams& params, TStringDynArray& fields,
                  TVariantDynArray& values);
// Refuses a text naming a system table in any part of any name.
void CheckExecSqlNames(std::string_view sql);

// ---- result sets

// The rows of one result, shared by a data set and its value objects.
class TVariantTableCursor : public TRefObject {
public:
    std::string SourceTable; // empty for a free SQL result
    TStringDynArray FieldNames;
    TSemFieldTypeDynArray FieldTypes;
    TStringDynArray KeyFieldNames;
    TIntegerDynArray KeyFieldIndexes;
    // A row may hold more columns than FieldNames (key fields fetched for blobs).
    TVariantTable Rows;
    int32_t RowIndex = 0;

    int32_t RowCount() const noexcept { return static_cast<int32_t>(Rows.size()); }

protected:
    ~TVariantTableCursor() override = default;
};

// The column's value in the current row; a not-loaded marker is fetched from
// SourceTable by the row's key values and replaces the marker in the row.
Variant ReadCursorValue(TSemDataClient& client, TVariantTableCursor& cursor, int32_t column);
// Empty for Null, "(" + caption + ")" for a blob column (never fetched), else the value's text.
std::string CursorDisplayValue(const TVariantTableCursor& cursor, int32_t column);

class TKorvoSemDbValues;

class TKorvoSemDbDataSet : public TKorvoIntf, public IChildOwner, public IKorvoSemDbDataSet {
public:
    TKorvoSemDbDataSet(TDbIntfs& registry, ComPtr<IUnknown> owner, ComPtr<TVariantTableCursor> cursor);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TVariantTableCursor& Cursor() const noexcept { return *cursor_; }
    ComPtr<IDispatch> Fields();
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoSemDbDataSet() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TVariantTableCursor> cursor_;
    TKorvoSemDbValues* values_ = nullptr; // not counted
};

class TKorvoSemDbValue;

class TKorvoSemDbValues : public TKorvoIntf, public IChildOwner, public IKorvoSemDbValues {
public:
    TKorvoSemDbValues(TDbIntfs& registry, ComPtr<IUnknown> owner, ComPtr<TVariantTableCursor> cursor);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count() const noexcept { return static_cast<int32_t>(cursor_->FieldNames.size()); }
    ComPtr<IDispatch> Item(const Variant& index);
    // The value object of a column position, made once.
    ComPtr<IDispatch> ItemAt(int32_t column);
    ComPtr<IUnknown> NewEnum();
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoSemDbValues() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TVariantTableCursor> cursor_;
    std::map<int32_t, TKorvoSemDbValue*> made_; // not counted
};

class TKorvoSemDbValue : public TKorvoIntf, public IKorvoSemDbValue {
public:
    TKorvoSemDbValue(TDbIntfs& registry, ComPtr<IUnknown> owner, ComPtr<TVariantTableCursor> cursor,
                     int32_t column);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Column() const noexcept { return column_; }
    std::string Name() const;
    std::string DisplayValue() const;
    Variant Value() const;

protected:
    ~TKorvoSemDbValue() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TVariantTableCursor> cursor_;
    int32_t column_;
};

// ---- tables and their structure

class TKorvoSemDbTable;
class TKorvoSemDbFields;
class TKorvoSemDbIndexes;

// A field or index object over one item of a table's structure; a child of
// its collection, which the base keeps alive.
class TKorvoSemDbField : public TKorvoIntf, public IKorvoSemDbField {
public:
    TKorvoSemDbField(TKorvoSemDbFields& fields, TKorvoSemDbTable& table, TDbFieldInfo& info);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TDbFieldInfo& Info() const noexcept { return *info_; }
    bool Attached() const noexcept { return table_ != nullptr; }
    // Raises the detached message.
    TDbFieldInfo& CheckedInfo() const;
    void DetachFromTable() noexcept { table_ = nullptr; }

    int32_t GetDataType() const;
    // Keeps the type when the code is the one the type reads as; refuses a code without a type.
    void SetDataType(int32_t code);
    void Delete();

protected:
    ~TKorvoSemDbField() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoSemDbFields& fields_;
    TKorvoSemDbTable* table_; // nil once detached
    ComPtr<TDbFieldInfo> info_;
};

class TKorvoSemDbIndex : public TKorvoIntf, public IKorvoSemDbIndex {
public:
    TKorvoSemDbIndex(TKorvoSemDbIndexes& indexes, TKorvoSemDbTable& table, TDbIndexInfo& info);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TDbIndexInfo& Info() const noexcept { return *info_; }
    bool Attached() const noexcept { return table_ != nullptr; }
    TDbIndexInfo& CheckedInfo() const;
    void DetachFromTable() noexcept { table_ = nullptr; }

    int32_t GetFlags() const;
    void SetFlags(int32_t flags);
    void Delete();

protected:
    ~TKorvoSemDbIndex() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoSemDbIndexes& indexes_;
    TKorvoSemDbTable* table_;
    ComPtr<TDbIndexInfo> info_;
};

// The field or index objects made for one table's structure items, one per item.
template <class TItemIntf, class TInfo> class TSemDbItemIntfList {
public:
    TItemIntf* Find(const TInfo* info) const {
        for (TItemIntf* item : items_)
            if (&item->Info() == info) return item;
        return nullptr;
    }
    void Add(TItemIntf* item) { items_.push_back(item); }
    void Remove(const TChildIntf* item) noexcept { std::erase(items_, item); }
    // Detaches and forgets every object, the last made first.
    void DetachAll() noexcept {
        while (!items_.empty()) {
            items_.back()->DetachFromTable();
            items_.pop_back();
        }
    }

private:
    std::vector<TItemIntf*> items_; // not counted
};

class TKorvoSemDbFields : public TKorvoIntf, public IChildOwner, public IKorvoSemDbFields {
public:
    TKorvoSemDbFields(TDbIntfs& registry, ComPtr<IUnknown> owner, TKorvoSemDbTable& table);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count();
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IDispatch> IntfOf(TDbFieldInfo& info);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(const std::string& name, int32_t dataType, int32_t dataSize, int32_t flags,
                          int32_t precision);
    std::string MakeUniqueFieldName(const std::string& recommended);
    void DetachField(TKorvoSemDbField& field) noexcept;
    void DetachAll() noexcept { made_.DetachAll(); }
    void ChildGoingAway(TChildIntf* child) override { made_.Remove(child); }

protected:
    ~TKorvoSemDbFields() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoSemDbTable& table_; // the owner, kept by the base
    TSemDbItemIntfList<TKorvoSemDbField, TDbFieldInfo> made_;
};

class TKorvoSemDbIndexes : public TKorvoIntf, public IChildOwner, public IKorvoSemDbIndexes {
public:
    TKorvoSemDbIndexes(TDbIntfs& registry, ComPtr<IUnknown> owner, TKorvoSemDbTable& table);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count();
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IDispatch> IntfOf(TDbIndexInfo& info);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(const std::string& fields, int32_t flags);
    void DetachIndex(TKorvoSemDbIndex& index) noexcept;
    void DetachAll() noexcept { made_.DetachAll(); }
    void ChildGoingAway(TChildIntf* child) override { made_.Remove(child); }

protected:
    ~TKorvoSemDbIndexes() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoSemDbTable& table_;
    TSemDbItemIntfList<TKorvoSemDbIndex, TDbIndexInfo> made_;
};

// One table of the attribute database; registers itself by name.
class TKorvoSemDbTable : public TKorvoIntf, public IChildOwner, public IKorvoSemDbTable {
public:
    TKorvoSemDbTable(TDbIntfs& registry, ComPtr<IUnknown> parent, const std::string& name, int32_t state);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t State() const noexcept { return state_; }
    const std::string& Name() const noexcept { return name_; }
    // Who this object's changes come from.
    TSemSender Sender() const noexcept { return sender_; }
    TSemDataClient& Client() const;

    void CheckNotDeleted() const;
    // The structure, loaded (or begun) on first use.
    TDbTableInfo& GetTableInfo();
    bool HasTableInfo() const noexcept { return info_ != nullptr; }

    ComPtr<IDispatch> Fields();
    ComPtr<IDispatch> Indexes();
    std::string GetTableName() const;
    void SetTableName(const std::string& name);
    void DropChanges();
    void Update();
    bool Modified() const;
    void Delete();
    // The existing field when it matches in every respect; refuses one that differs.
    TDbFieldInfo& AddField(int position, const std::string& name, int32_t precision, int32_t flags,
                           int32_t size, int32_t dataType);
    TDbIndexInfo& AddIndex(int position, const std::string& fields, int32_t flags);

    ComPtr<IDispatch> SelectData(const std::string& fields, const std::string& where, const Variant& params);
    void DeleteData(const std::string& where, const Variant& params);
    void InsertData(const std::string& fields, const std::string& values, const Variant& params);
    void UpdateData(const std::string& set, const std::string& where, const Variant& params);

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoSemDbTable() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void DetachItems() noexcept;
    IDispatch* OwnIntf() noexcept { return static_cast<IKorvoSemDbTable*>(this); }
    void Unregister() noexcept;
    // The registry's test of a notice's sender: this object or its structure.
    TDbIntfs::TSenderTest MadeByThis();

    int32_t state_;
    std::string name_;
    std::unique_ptr<TDbTableInfo> info_;
    TKorvoSemDbFields* fields_ = nullptr;   // not counted
    TKorvoSemDbIndexes* indexes_ = nullptr; // not counted
    TSemSender sender_;
    bool registered_ = false;
};

// The tables of the attribute database (without the system tables) as they
// were when the collection was made; a child of the database object.
class TKorvoSemDbTables : public TKorvoIntf, public IKorvoSemDbTables {
public:
    TKorvoSemDbTables(TDbIntfs& registry, ComPtr<IUnknown> parent);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    const TStringDynArray& Names() const noexcept { return names_; }
    int32_t Count() const noexcept { return static_cast<int32_t>(names_.size()); }
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(const std::string& name);
    bool Exists(const std::string& name);
    // A data set when the result names a column, else nil.
    ComPtr<IDispatch> ExecSQL(const std::string& sql, const Variant& params, const Variant& paramTypes);
    std::string MakeUniqueTableName(const std::string& recommended);

protected:
    ~TKorvoSemDbTables() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<IDispatch> NameAt(int32_t index);
    TStringDynArray names_;
};

// Start-up: the unit's types in the "Korvo" library, the registry's maker of
// table objects and the database object's "SemDbTables".
void RegisterKorvoSemDbTypes();

} // namespace korvo
