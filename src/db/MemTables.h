// Memory tables: relational rows kept in memory column by column, found by
// hash indexes built on demand and presented in groups; and the memory
// database, a set of tables found by name with a most-recently-used order so
// that a cache can drop the table used longest ago.
//
// Layout: every column stores its values in pages of 65536 rows; row r lies on
// page r >> 16 at position r & 0xFFFF. Every page but the last holds 65536
// rows; the last one's capacity is one of 16, 32, ... 65536 and grows in
// powers of two. Whenever the row count is a non-zero multiple of 65536 the
// last page is empty.
//
// Null flags: one byte column per 8 value columns; bit (i mod 8) of the byte
// of row r in flag column i / 8 is set when field i of row r has a value. New
// rows are all null.
//
// Indexes map the key text of a row (the texts of its key values joined by
// the character 1, Null being the empty text) to its rows. AppendRow,
// UpdateRow, DeleteRow and DeleteRowsByKeys keep them up to date; the value
// setters do not. AppendRow and UpdateRow convert every value before they
// change anything: a value a column refuses leaves the table and its indexes
// as they were.
//
// A table writes itself to a stream and reads itself back whole, columns and
// values page by page (MemTablesStreams.cpp); a loaded table has no indexes.
//
// Field and row numbers out of range raise EAssertionFailed. One thread at a
// time uses a table, its indexes and views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/BytesUtils.h"
#include "base/RefObjects.h"
#include "base/SimpleHash.h"
#include "db/MemTableStorages.h"
#include "db/ResponseStreams.h"
#include "db/SemDataTypes.h"

namespace korvo {

class TMemTable;

// ---- interfaces

struct IMemIndex : IUnknown {
    // The rows stored under the key made from values, in stored order.
    virtual TIntegerDynArray GetRows(const TVariantDynArray& values) = 0;

protected:
    ~IMemIndex() = default;
};

struct IMemTableGroupedView : IUnknown {
    virtual int32_t GetFieldCount() = 0;
    virtual std::string GetFieldName(int32_t field) = 0;
    virtual const TSemFieldType* GetFieldType(int32_t field) = 0;
    // Without regard to case; -1 when none.
    virtual int32_t IndexOfField(std::string_view name) = 0;
    // -1 for a missing name.
    virtual TIntegerDynArray GetFieldIndexes(const TStringDynArray& names) = 0;
    virtual TStringDynArray GetFieldNames() = 0;
    virtual int32_t GetGroupCount() = 0;
    virtual int32_t GetGroupRowCount(int32_t group) = 0;
    virtual bool IsNull(int32_t field, int32_t group, int32_t row) = 0;
    virtual Variant GetValue(int32_t field, int32_t group, int32_t row) = 0;

protected:
    ~IMemTableGroupedView() = default;
};

struct IMemTable : IUnknown {
    virtual TMemTable* GetObject() = 0;
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& name) = 0;
    // The stream form (MemTablesStreams.cpp). The response forms run it over
    // a TResponseReaderStream, or a TResponseWriterStream of chunks of
    // MemTableResponseChunk bytes whose last chunk goes when it is freed.
    virtual void LoadFromResponse(const TStringEncoding& encoding, const ComPtr<IResponseReader>& reader) = 0;
    virtual void LoadFromStream(const TStringEncoding& encoding, TStream& stream) = 0;
    virtual void SaveToResponse(const TStringEncoding& encoding, const ComPtr<IResponseWriter>& writer) = 0;
    virtual void SaveToStream(const TStringEncoding& encoding, TStream& stream) = 0;
    // Returns the new field's number.
    virtual int32_t AddField(const std::string& name, const TSemFieldType* fieldType) = 0;
    virtual int32_t GetFieldCount() = 0;
    virtual std::string GetFieldName(int32_t field) = 0;
    virtual const TSemFieldType* GetFieldType(int32_t field) = 0;
    // Without regard to case; -1 when none.
    virtual int32_t IndexOfField(std::string_view name) = 0;
    // A missing name raises "Не найдено поле ..." naming the field and the table.
    virtual TIntegerDynArray GetFieldIndexes(const TStringDynArray& names) = 0;
    virtual TStringDynArray GetFieldNames() = 0;
    virtual int32_t GetRowCount() = 0;
    // All columns are resized or none.
    virtual void SetRowCount(int32_t count) = 0;
    virtual ComPtr<IMemIndex> GetIndex(const TStringDynArray& names) = 0;
    // The rows of every key in turn, one after the other.
    virtual TIntegerDynArray FindRows(const TIntegerDynArray& fields, const TVariantTable& keys) = 0;
    virtual TVariantDynArray GetRowValues(const TIntegerDynArray& fields, int32_t row) = 0;
    virtual int32_t AppendRow(const TIntegerDynArray& fields, const TVariantDynArray& values) = 0;
    virtual void UpdateRow(const TIntegerDynArray& fields, int32_t row, const TVariantDynArray& values) = 0;
    virtual void DeleteRow(int32_t row) = 0;
    // Every row stored under any of the keys, each once; the indexes are dropped.
    virtual void DeleteRowsByKeys(const TStringDynArray& keyNames, const TVariantTable& keys) = 0;
    virtual void SetNull(int32_t field, int32_t row) = 0;
    virtual bool IsNull(int32_t field, int32_t row) = 0;
    virtual Variant GetValue(int32_t field, int32_t row) = 0;
    // Null clears the flag; any other value sets it.
    virtual void SetValue(int32_t field, int32_t row, const Variant& value) = 0;
    virtual void SetInteger(int32_t field, int32_t row, int32_t value) = 0;
    virtual void SetString(int32_t field, int32_t row, const std::string& value) = 0;
    // One group per key, in the order of the keys.
    virtual ComPtr<IMemTableGroupedView> GroupBy(const TStringDynArray& viewNames, const TStringDynArray& keyNames,
                                                 const TVariantTable& keys) = 0;
    virtual ComPtr<IMemTableGroupedView> GroupByField(const TStringDynArray& viewNames,
                                                      const std::string& keyName,
                                                      const TVariantDynArray& keyValues) = 0;

protected:
    ~IMemTable() = default;
};

struct IMemDb : IUnknown {
    // A new empty table, made the most recently used.
    virtual ComPtr<IMemTable> CreateTable() = 0;
    // Names are not checked for duplicates.
    virtual void AddTable(IMemTable* table) = 0;
    // Without regard to case; a found table becomes the most recently used.
    virtual ComPtr<IMemTable> FindTable(std::string_view name) = 0;
    virtual void DropTableByName(std::string_view name) = 0;
    // False when the database holds no table.
    virtual bool DropLeastRecentlyUsed() = 0;

protected:
    ~IMemDb() = default;
};

constexpr IID IID_IMemIndex{0x6A1C3E50, 0x2B7D, 0x4F18, {0x9E, 0x41, 0x0C, 0x5D, 0x7A, 0x33, 0x81, 0x02}};
constexpr IID IID_IMemTableGroupedView{
    0x6A1C3E51, 0x2B7D, 0x4F18, {0x9E, 0x41, 0x0C, 0x5D, 0x7A, 0x33, 0x81, 0x02}};
constexpr IID IID_IMemTable{0x6A1C3E52, 0x2B7D, 0x4F18, {0x9E, 0x41, 0x0C, 0x5D, 0x7A, 0x33, 0x81, 0x02}};
constexpr IID IID_IMemDb{0x6A1C3E53, 0x2B7D, 0x4F18, {0x9E, 0x41, 0x0C, 0x5D, 0x7A, 0x33, 0x81, 0x02}};

KORVO_INTERFACE_ID(IMemIndex, IID_IMemIndex);
KORVO_INTERFACE_ID(IMemTableGroupedView, IID_IMemTableGroupedView);
KORVO_INTERFACE_ID(IMemTable, IID_IMemTable);
KORVO_INTERFACE_ID(IMemDb, IID_IMemDb);

ComPtr<IMemDb> CreateMemDb();
ComPtr<IMemTable> CreateMemTable();

// ---- columns

// The capacity of a last page that holds rows: the first of 16, 32, ... 65536
// that is at least rows.
int32_t MemPageCapacityFor(int32_t rows);

constexpr int32_t MemPageRows = 65536;
constexpr int32_t MemPageShift = 16;
// The chunk capacity of SaveToResponse.
constexpr size_t MemTableResponseChunk = 1000000;

// One field's values, page by page. Items are raw bytes of ItemSize; classes
// whose items own something (texts, byte arrays) release them in
// FinalizeItems and duplicate them in CopyItems. A zeroed item is the empty
// value of every class.
class TMemField : public TRefObject {
public:
    TMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name, int32_t itemSize);

    const std::string& GetName() const { return name_; }
    const TSemFieldType* GetFieldType() const { return fieldType_; }
    int32_t GetItemSize() const { return itemSize_; }
    TMemTable* GetTable() const { return table_; }
    int32_t GetPageCount() const { return static_cast<int32_t>(pages_.size()); }
    int32_t GetPageCapacity(int32_t page) const { return pages_[size_t(page)].Capacity; }

    // Pending pages: page i gets full capacity below pageCount - 1 and last
    // capacity for the last; a page of unchanged capacity is taken over,
    // another is a new zeroed block with the old items copied in. The table
    // prepares every column, then commits all or rolls all back.
    void PrepareResize(int32_t pageCount, int32_t fullCapacity, int32_t lastCapacity);
    void CommitResize();
    void RollbackResize();
    // Loading only: appends a zeroed page; the pages before it must be full.
    void AppendPage(int32_t capacity);

    // The item of a row (which must lie on an allocated page).
    uint8_t* Item(int32_t row) {
        return pages_[size_t(row >> MemPageShift)].Block.get() + size_t(row & (MemPageRows - 1)) * size_t(itemSize_);
    }
    const uint8_t* Item(int32_t row) const { return const_cast<TMemField*>(this)->Item(row); }

    // Releases what the row's item owns and zeroes it.
    void ClearItem(int32_t row);
    // Moves the raw items of rows row + 1 .. rowCount - 1 one row up and zeroes
    // the item of row rowCount - 1 (whose value now lives one row higher).
    void ShiftRowsUp(int32_t row, int32_t rowCount);

    virtual void FinalizeItems(uint8_t* block, int32_t count);
    virtual void CopyItems(uint8_t* target, const uint8_t* source, int32_t count);

    // Stream form: the column header (nothing here), then count items of a
    // page (here their raw bytes, little-endian). ReadPage reads into a page
    // of at least count items; data that ends early raises EReadError.
    virtual void WriteHeader(const TStringEncoding& encoding, TStream& stream) const;
    virtual void ReadHeader(const TStringEncoding& encoding, TStream& stream);
    virtual void WritePage(const TStringEncoding& encoding, const uint8_t* block, TStream& stream,
                           int32_t count) const;
    virtual void ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream, int32_t count);

    virtual Variant GetAsVariant(const uint8_t* item) const;
    virtual void SetAsVariant(uint8_t* item, const Variant& value);
    virtual std::string GetAsString(const uint8_t* item) const;
    virtual void SetAsString(uint8_t* item, const std::string& value);
    virtual uint8_t GetAsByte(const uint8_t* item) const;
    virtual void SetAsByte(uint8_t* item, uint8_t value);
    virtual int32_t GetAsInteger(const uint8_t* item) const;
    virtual void SetAsInteger(uint8_t* item, int32_t value);
    virtual int64_t GetAsInt64(const uint8_t* item) const;
    virtual void SetAsInt64(uint8_t* item, int64_t value);
    virtual double GetAsDouble(const uint8_t* item) const;
    virtual void SetAsDouble(uint8_t* item, double value);
    virtual Currency GetAsCurrency(const uint8_t* item) const;
    virtual void SetAsCurrency(uint8_t* item, Currency value);
    virtual bool GetAsBoolean(const uint8_t* item) const;
    virtual void SetAsBoolean(uint8_t* item, bool value);
    virtual TDateTime GetAsDateTime(const uint8_t* item) const;
    virtual void SetAsDateTime(uint8_t* item, TDateTime value);
    virtual TBytes GetAsBinary(const uint8_t* item) const;
    virtual void SetAsBinary(uint8_t* item, const TBytes& value);

protected:
    // Rolls back pending pages, then finishes and frees every page.
    ~TMemField() override;

    // "Value of this column can not be converted to " + kind.
    [[noreturn]] static void RaiseGetError(std::string_view kind);
    // "Value for this column can not be converted from " + kind.
    [[noreturn]] static void RaiseSetError(std::string_view kind);

private:
    struct TPage {
        std::unique_ptr<uint8_t[]> Block;
        int32_t Capacity = 0;
        bool TakenOver = false; // pending only: keeps the old page's block
    };

    // Finishes and frees the pages that own a block.
    void FreePages(std::vector<TPage>& pages);

    TMemTable* table_; // not counted
    std::string name_;
    const TSemFieldType* fieldType_;
    int32_t itemSize_;
    std::vector<TPage> pages_;
    std::vector<TPage> pending_;
};

// The conversions every fixed-size column and the text columns replace.
#define KORVO_MEMFIELD_NON_TEXT_OVERRIDES                                                                    \
    Variant GetAsVariant(const uint8_t* item) const override;                                                \
    void SetAsVariant(uint8_t* item, const Variant& value) override;                                         \
    uint8_t GetAsByte(const uint8_t* item) const override;                                                   \
    void SetAsByte(uint8_t* item, uint8_t value) override;                                                   \
    int32_t GetAsInteger(const uint8_t* item) const override;                                                \
    void SetAsInteger(uint8_t* item, int32_t value) override;                                                \
    int64_t GetAsInt64(const uint8_t* item) const override;                                                  \
    void SetAsInt64(uint8_t* item, int64_t value) override;                                                  \
    double GetAsDouble(const uint8_t* item) const override;                                                  \
    void SetAsDouble(uint8_t* item, double value) override;                                                  \
    Currency GetAsCurrency(const uint8_t* item) const override;                                              \
    void SetAsCurrency(uint8_t* item, Currency value) override;                                              \
    bool GetAsBoolean(const uint8_t* item) const override;                                                   \
    void SetAsBoolean(uint8_t* item, bool value) override;                                                   \
    TDateTime GetAsDateTime(const uint8_t* item) const override;                                             \
    void SetAsDateTime(uint8_t* item, TDateTime value) override;

#define KORVO_MEMFIELD_SCALAR_OVERRIDES                                                                      \
    KORVO_MEMFIELD_NON_TEXT_OVERRIDES                                                                        \
    std::string GetAsString(const uint8_t* item) const override;                                             \
    void SetAsString(uint8_t* item, const std::string& value) override;

// Fixed-size columns (see the conversion table in MemTablesFields.cpp).
class TByteMemField final : public TMemField { // unsigned 8-bit integers; also the null flags
public:
    TByteMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

class TBooleanMemField final : public TMemField { // 1 true, 0 false
public:
    TBooleanMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

class TLongintMemField final : public TMemField {
public:
    TLongintMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

class TInt64MemField final : public TMemField {
public:
    TInt64MemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

// Doubles; TDateTimeMemField differs in its text and variant forms only.
class TDoubleMemField : public TMemField {
public:
    TDoubleMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

// Days since 30 December 1899, the time as the fraction.
class TDateTimeMemField final : public TDoubleMemField {
public:
    TDateTimeMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    Variant GetAsVariant(const uint8_t* item) const override;
    void SetAsVariant(uint8_t* item, const Variant& value) override;
    std::string GetAsString(const uint8_t* item) const override;
    void SetAsString(uint8_t* item, const std::string& value) override;
};

// The amount times 10000 as a 64-bit integer.
class TCurrencyMemField final : public TMemField {
public:
    TCurrencyMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    KORVO_MEMFIELD_SCALAR_OVERRIDES
};

// Keeps a text and converts every other kind through it; binary is not supported.
class TStringBasedMemField : public TMemField {
public:
    using TMemField::TMemField;
    KORVO_MEMFIELD_NON_TEXT_OVERRIDES
    std::string GetAsString(const uint8_t* item) const override = 0;
    void SetAsString(uint8_t* item, const std::string& value) override = 0;
};

// Each item owns its text (a heap string; null for none).
class TStringMemField final : public TStringBasedMemField {
public:
    TStringMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    void FinalizeItems(uint8_t* block, int32_t count) override;
    void CopyItems(uint8_t* target, const uint8_t* source, int32_t count) override;
    std::string GetAsString(const uint8_t* item) const override;
    void SetAsString(uint8_t* item, const std::string& value) override;
    // Each item as an encoded text.
    void WritePage(const TStringEncoding& encoding, const uint8_t* block, TStream& stream,
                   int32_t count) const override;
    void ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream, int32_t count) override;

protected:
    ~TStringMemField() override;
};

// Each item is the handle of its encoded text in the column's byte pool; 0
// when never set (read as the empty text). The pool only grows: a text set
// again leaves the old one in it.
class TStringWithCharPoolMemField final : public TStringBasedMemField {
public:
    TStringWithCharPoolMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    std::string GetAsString(const uint8_t* item) const override;
    void SetAsString(uint8_t* item, const std::string& value) override;

    const TByteAllocator& Pool() const { return pool_; }
    TByteAllocator& Pool() { return pool_; }

    // The header is the pool; pages hold the raw handles. Reading checks
    // that every handle names a whole text inside the pool.
    void WriteHeader(const TStringEncoding& encoding, TStream& stream) const override;
    void ReadHeader(const TStringEncoding& encoding, TStream& stream) override;
    void ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream, int32_t count) override;

private:
    TByteAllocator pool_;
};

// Each item owns a byte array (a heap array; null for none).
class TBinaryMemField final : public TMemField {
public:
    TBinaryMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name);
    void FinalizeItems(uint8_t* block, int32_t count) override;
    void CopyItems(uint8_t* target, const uint8_t* source, int32_t count) override;
    // A one-dimensional byte array; an empty array gives an empty variant.
    Variant GetAsVariant(const uint8_t* item) const override;
    // Only a variant array of bytes.
    void SetAsVariant(uint8_t* item, const Variant& value) override;
    TBytes GetAsBinary(const uint8_t* item) const override;
    void SetAsBinary(uint8_t* item, const TBytes& value) override;
    // Each item as a compact length and its bytes.
    void WritePage(const TStringEncoding& encoding, const uint8_t* block, TStream& stream,
                   int32_t count) const override;
    void ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream, int32_t count) override;

protected:
    ~TBinaryMemField() override;
};

// ---- indexes

// The rows of a key: one row inline, two or more in a separate array.
struct TRecordsOfKey {
    int32_t Count = 0;
    int32_t Row = 0;                     // when Count is 1
    std::vector<int32_t>* Rows = nullptr; // when Count is 2 or more; owned
};

// Key texts (compared as the dictionary base compares them) to their rows.
class TRecordsByKey final : public TDictionaryBase {
public:
    TRecordsByKey();

    void AddRow(const std::string& key, int32_t row);
    // Removes row from the key's rows keeping the order of the others; a key
    // left without rows goes.
    void RemoveRow(const std::string& key, int32_t row);
    // Removes row from every key and lowers every greater row number by 1.
    void ForgetRow(int32_t row);
    TIntegerDynArray GetRows(const std::string& key) const;

protected:
    ~TRecordsByKey() override;
    void CopyValue(void* dest, const void* src) override;
    void FinalizeValue(void* value) override;
};

// The key text of a list of values: the text of each value (Null gives the
// empty text), preceded by the character 1 when the key so far is not empty.
std::string MemIndexKey(const TVariantDynArray& values);

class TMemIndex final : public TRefObject, public IMemIndex {
public:
    TMemIndex(TMemTable* table, TIntegerDynArray fields);

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    const TIntegerDynArray& GetFields() const { return fields_; }
    TIntegerDynArray GetRows(const TVariantDynArray& values) override;

    // The key text of a stored row.
    std::string RowKey(int32_t row) const;
    void Build();
    void AddRow(int32_t row);
    void RemoveRow(int32_t row);
    void ForgetRow(int32_t row);

protected:
    ~TMemIndex() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TMemTable* table_; // not counted
    TIntegerDynArray fields_;
    ComPtr<TRecordsByKey> rowsByKey_;
};

// ---- grouped views

class TMemTableGroupedView final : public TInterfacedObject, public IMemTableGroupedView {
public:
    TMemTableGroupedView(TMemTable* table, TIntegerDynArray fields, std::vector<TIntegerDynArray> groups);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t GetFieldCount() override;
    std::string GetFieldName(int32_t field) override;
    const TSemFieldType* GetFieldType(int32_t field) override;
    int32_t IndexOfField(std::string_view name) override;
    TIntegerDynArray GetFieldIndexes(const TStringDynArray& names) override;
    TStringDynArray GetFieldNames() override;
    int32_t GetGroupCount() override;
    int32_t GetGroupRowCount(int32_t group) override;
    bool IsNull(int32_t field, int32_t group, int32_t row) override;
    Variant GetValue(int32_t field, int32_t group, int32_t row) override;

protected:
    ~TMemTableGroupedView() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    int32_t TableField(int32_t field) const;
    int32_t TableRow(int32_t group, int32_t row) const;

    ComPtr<TMemTable> table_;
    TIntegerDynArray fields_;
    std::vector<TIntegerDynArray> groups_;
};

// ---- tables

class TMemTable final : public TRefObject, public IMemTable {
public:
    TMemTable();

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    TLastRecentUsedNode Node; // kept by the recently-used list of a database

    TMemTable* GetObject() override { return this; }
    std::string GetName() override { return name_; }
    void SetName(const std::string& name) override { name_ = name; }
    void LoadFromResponse(const TStringEncoding& encoding, const ComPtr<IResponseReader>& reader) override;
    void LoadFromStream(const TStringEncoding& encoding, TStream& stream) override;
    void SaveToResponse(const TStringEncoding& encoding, const ComPtr<IResponseWriter>& writer) override;
    void SaveToStream(const TStringEncoding& encoding, TStream& stream) override;
    // The bytes SaveToStream writes; once they pass bound, some number above it.
    int64_t StreamSize(const TStringEncoding& encoding, int64_t bound);
    int32_t AddField(const std::string& name, const TSemFieldType* fieldType) override;
    int32_t GetFieldCount() override { return static_cast<int32_t>(fields_.size()); }
    std::string GetFieldName(int32_t field) override;
    const TSemFieldType* GetFieldType(int32_t field) override;
    int32_t IndexOfField(std::string_view name) override;
    TIntegerDynArray GetFieldIndexes(const TStringDynArray& names) override;
    TStringDynArray GetFieldNames() override;
    int32_t GetRowCount() override { return (pageCount_ - 1) * MemPageRows + lastRows_; }
    void SetRowCount(int32_t count) override;
    ComPtr<IMemIndex> GetIndex(const TStringDynArray& names) override;
    TIntegerDynArray FindRows(const TIntegerDynArray& fields, const TVariantTable& keys) override;
    TVariantDynArray GetRowValues(const TIntegerDynArray& fields, int32_t row) override;
    int32_t AppendRow(const TIntegerDynArray& fields, const TVariantDynArray& values) override;
    void UpdateRow(const TIntegerDynArray& fields, int32_t row, const TVariantDynArray& values) override;
    void DeleteRow(int32_t row) override;
    void DeleteRowsByKeys(const TStringDynArray& keyNames, const TVariantTable& keys) override;
    void SetNull(int32_t field, int32_t row) override;
    bool IsNull(int32_t field, int32_t row) override;
    Variant GetValue(int32_t field, int32_t row) override;
    void SetValue(int32_t field, int32_t row, const Variant& value) override;
    void SetInteger(int32_t field, int32_t row, int32_t value) override;
    void SetString(int32_t field, int32_t row, const std::string& value) override;
    ComPtr<IMemTableGroupedView> GroupBy(const TStringDynArray& viewNames, const TStringDynArray& keyNames,
                                         const TVariantTable& keys) override;
    ComPtr<IMemTableGroupedView> GroupByField(const TStringDynArray& viewNames, const std::string& keyName,
                                              const TVariantDynArray& keyValues) override;

    int32_t GetPageCount() const { return pageCount_; }
    int32_t GetLastPageCapacity() const { return lastCapacity_; }
    int32_t GetLastPageRows() const { return lastRows_; }
    int32_t GetNullFlagColumnCount() const { return static_cast<int32_t>(nullFlags_.size()); }
    TMemField* GetField(int32_t field);
    // The index over exactly these fields (same order), built on first use.
    TMemIndex* IndexOfFields(const TIntegerDynArray& fields);

protected:
    ~TMemTable() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    class TStagedRow;

    void CheckField(int32_t field) const;
    void CheckRow(int32_t row) const;
    // A failure drops every index: an index never disagrees with the rows.
    void AddToIndexes(int32_t row);
    // Prepares every column, then commits them all, or rolls them all back.
    void ResizeColumns(int32_t pageCount, int32_t lastCapacity);
    void SetFlag(int32_t field, int32_t row, bool hasValue);
    // Sets the field's flag and stores the value through the column.
    void StoreValue(int32_t field, int32_t row, const Variant& value);
    std::vector<TIntegerDynArray> KeyGroups(TMemIndex* index, const TVariantTable& keys);
    // Reads one column record: its class, name, type, header and pages.
    ComPtr<TMemField> LoadColumn(const TStringEncoding& encoding, TStream& stream);

    std::string name_;
    int32_t pageCount_ = 1;
    int32_t lastCapacity_ = 16;
    int32_t lastRows_ = 0;
    std::vector<ComPtr<TMemField>> columns_;   // flag and value columns in creation order
    std::vector<ComPtr<TMemField>> nullFlags_; // one byte column per 8 value columns
    std::vector<ComPtr<TMemField>> fields_;    // value columns in field order
    std::vector<ComPtr<TMemIndex>> indexes_;
};

// ---- databases

class TLastRecentUsedMemTables final : public TLastRecentUsedList {
public:
    TLastRecentUsedNode* GetNode(TObject* obj) override { return &static_cast<TMemTable*>(obj)->Node; }
};

class TMemDb final : public TRefObject, public IMemDb {
public:
    TMemDb() = default;

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    ComPtr<IMemTable> CreateTable() override;
    void AddTable(IMemTable* table) override;
    ComPtr<IMemTable> FindTable(std::string_view name) override;
    void DropTableByName(std::string_view name) override;
    bool DropLeastRecentlyUsed() override;

    int32_t GetTableCount() const { return static_cast<int32_t>(tables_.size()); }

protected:
    ~TMemDb() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    int32_t IndexOfTable(std::string_view name) const;
    // Unlinks the table, lets go of it and moves the last table into its place.
    void DropAt(size_t index);

    std::vector<ComPtr<TMemTable>> tables_;
    TLastRecentUsedMemTables recentlyUsed_; // declared after tables_: goes first
};

} // namespace korvo
