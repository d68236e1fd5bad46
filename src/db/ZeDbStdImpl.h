// TInMemoryCursor: a cursor over rows that the code making it appends
// itself. Drivers answer GetMetadata with it (over one of the metadata column
// lists of ZeDbs.h) and anything else a back end gives in another form than
// a row set: make it, append the rows, hand it out as IZeDbCursor.
//
// Rows hold their values already converted to their columns' types. Reading
// starts at the first row and moves forward only; closing (also by the end of
// a transaction of the connection) drops the rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "db/ZeDbUtils.h"

namespace korvo {

class TInMemoryCursor : public TZeDbCursor {
public:
    // No rows, room for initialCapacity of them. Every column needs a name
    // and a type (assertion "Assertion failure").
    TInMemoryCursor(TZeDb* connection, int32_t initialCapacity, std::span<const TZeDbFieldDef> columns);

    // One value per column (assertion "Invalid procedure argument"): an
    // Empty value fails the assertion "Unknown value"; Null stays Null; others
    // are converted by the column's type (a binary 0x0800 column takes none:
    // "BLOB field not supported"; pictures and OLE documents are kept as
    // given). A failed conversion is the assertion "Invalid argument value
    // (index = <column>). <reason>" and appends nothing. Room grows by 10
    // rows when a row would take the last free one (capacity 1 becomes 11 with
    // the first row, 21 with the eleventh).
    void AddRow(std::span<const Variant> values);

    // Rows of room and rows in use.
    int32_t Capacity() const noexcept { return static_cast<int32_t>(rows_.size()); }
    int32_t RowCount() const noexcept { return rowCount_; }

protected:
    bool DoIsNull(int32_t column) override;
    bool DoGetBoolean(int32_t column) override;
    int32_t DoGetInteger(int32_t column) override;
    int64_t DoGetInt64(int32_t column) override;
    double DoGetFloat(int32_t column) override;
    Currency DoGetCurrency(int32_t column) override;
    TDateTime DoGetDateTime(int32_t column) override;
    std::string DoGetString(int32_t column) override;
    Variant DoGetBytes(int32_t column) override;
    Variant DoGetVariant(int32_t column) override;
    int32_t DoGetFieldCount() override;
    // Names compare with case.
    int32_t DoIndexOfField(const std::string& name) override;
    std::string DoGetFieldName(int32_t column) override;
    TZeDbDataType DoGetFieldType(int32_t column) override;
    // Strings: the length of the value as an 8-bit string; 0x0800 columns:
    // the number of bytes; -1 for other types.
    int32_t DoGetDataSize(int32_t column) override;
    bool DoGetEof() override;
    void DoNext() override;
    void DoClose() override;

private:
    const Variant& Value(int32_t column) const;

    TZeDbFieldDefs columns_;
    // Capacity slots; the first rowCount_ are rows.
    std::vector<TVariantDynArray> rows_;
    int32_t rowCount_ = 0;
    int32_t position_ = 0;
};

} // namespace korvo
