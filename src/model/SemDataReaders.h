// A forward cursor over the attribute rows of a list of map objects in one or
// more attribute tables, for the exchange-file writer: per current object and
// table the number of rows, each row's "SIMID" text and each requested value.
//
// Rows come from one grouped view per table over the attribute-data client's
// whole-table data, built on first use (one group per object, in the order
// given). Memo and binary values stand there as the not-loaded marker; the
// reader fetches them in batches: from the current object on, whole objects
// until about SemDataReaderBlobBatch values are planned, then one key
// selection per memo or binary column. A batch whose selection fails keeps
// null values for its objects. The reader never goes backwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "db/MemTables.h"
#include "model/SemTables.h"
#include "platform/Variant.h"

namespace korvo {

class TSemDataReader;

// Values planned per blob batch (the object being planned is completed).
constexpr int32_t SemDataReaderBlobBatch = 100;

// One table of a reader: the table and the requested columns, in order.
struct TSemTableReaderArgs {
    ComPtr<TSemTable> Source;
    TStringDynArray FieldNames;
};

TSemTableReaderArgs MakeSemTableReaderArgs(TSemTable* source, const TStringDynArray& fieldNames);

// Every operation but Next raises EInternal while no object is current
// (before the first Next and after Next answered false). Table, row and
// field indexes outside the reader's lists raise the range error.
struct ISemDataReader : IUnknown {
    // Advances while below the count; whether an object is current.
    virtual bool Next() = 0;
    virtual std::string GetObjectID() = 0;
    // The row's "SIMID" text in a table of several rows per object; "" otherwise.
    virtual std::string GetRowText(int32_t table, int32_t row) = 0;
    virtual int32_t GetRowCount(int32_t table) = 0;
    // Memo and binary values loaded.
    virtual Variant GetValue(int32_t table, int32_t row, int32_t field) = 0;

protected:
    ~ISemDataReader() = default;
};
// {B3E1D2A4-5C6F-4E87-9A10-2F3B4C5D6E71}
KORVO_INTERFACE_ID(ISemDataReader,
                   (IID{0xB3E1D2A4, 0x5C6F, 0x4E87, {0x9A, 0x10, 0x2F, 0x3B, 0x4C, 0x5D, 0x6E, 0x71}}));

// The rows of one table for the reader's objects.
class TSemTableReader {
public:
    TSemTableReader(const TSemDataReader& reader, TSemTableReaderArgs args);
    TSemTableReader(const TSemTableReader&) = delete;
    TSemTableReader& operator=(const TSemTableReader&) = delete;

    int32_t GetRowCount(int32_t object);
    std::string GetRowText(int32_t object, int32_t row);
    Variant GetValue(int32_t object, int32_t row, int32_t field);

private:
    IMemTableGroupedView& View();
    // The loaded value of a marker: from the batch holding the object, loaded when needed.
    Variant LoadedValue(int32_t object, int32_t row, int32_t field);
    void FindBlobFields();
    // Plans the batch from object on (null values) and loads its values.
    void LoadBlobBatch(int32_t object);
    // Selects the planned rows of one blob column and stores their values.
    void LoadBlobColumn(size_t slot, const std::vector<std::pair<int32_t, int32_t>>& rows);
    Variant ViewValue(int32_t column, int32_t object, int32_t row);
    std::string SimidText(int32_t object, int32_t row);

    const TSemDataReader& reader_;
    ComPtr<TSemTable> table_;
    TStringDynArray fieldNames_;
    bool oneToMany_ = false;
    ComPtr<IMemTableGroupedView> view_;
    TIntegerDynArray columnIndexes_; // per requested field, its view column
    int32_t simidColumn_ = -1;
    bool blobFieldsFound_ = false;
    TIntegerDynArray blobFields_; // view columns of the requested memo and binary fields
    TIntegerDynArray blobSlot_;   // per requested field, its position in blobFields_, or -1
    // Per object of the batch, per row of the object, one value per blob field.
    std::vector<std::vector<TVariantDynArray>> blobData_;
    int32_t blobFirst_ = 0;
};

class TSemDataReader final : public TRefObject, public ISemDataReader {
public:
    TSemDataReader(TStringDynArray objectIDs, std::vector<TSemTableReaderArgs> tables);

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    const TStringDynArray& ObjectIDs() const noexcept { return objectIDs_; }
    int32_t Count() const noexcept { return static_cast<int32_t>(objectIDs_.size()); }
    int32_t Current() const noexcept { return current_; }

    bool Next() override;
    std::string GetObjectID() override;
    std::string GetRowText(int32_t table, int32_t row) override;
    int32_t GetRowCount(int32_t table) override;
    Variant GetValue(int32_t table, int32_t row, int32_t field) override;

protected:
    ~TSemDataReader() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckEndOfData() const;
    TSemTableReader& Reader(int32_t table);

    TStringDynArray objectIDs_;
    int32_t current_ = -1;
    std::vector<std::unique_ptr<TSemTableReader>> readers_;
};

ComPtr<ISemDataReader> CreateSemDataReader(const TStringDynArray& objectIDs, TSemTable* source,
                                           const TStringDynArray& fieldNames);

} // namespace korvo
