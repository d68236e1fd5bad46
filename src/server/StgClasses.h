// Record layouts of the system storages and the record encoding they share.
// A storage serves each row of its system table as one record: the
// attributes of its layout one after the other, without gaps or lengths in
// front (the row's identifier is not part of it):
//   Boolean, ShortInt, Byte      1 byte (a Byte outside 0..255 is a range error)
//   SmallInt, Word               2 bytes little-endian (a Word outside 0..65535 too)
//   Integer, Cardinal            4 bytes little-endian
//   Single / Double              4 / 8 bytes IEEE
//   String of size N             N bytes: a length byte, at most N-1 windows-1251
//                                characters, zeros
//   Bytes                        Int32 length and the bytes
// Decoding a record (for writes) is strict: a record shorter than its layout,
// a length byte above N-1 or a blob length beyond the bytes left raises
// "Error unmarshaling: end of data reached"; bytes after the layout are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "db/StrMarshals.h"
#include "db/ZeDbs.h"
#include "server/KorvoTables.h"

namespace korvo {

inline constexpr const char* AttrDefsInvalidTypeText = "AttrDefs.FieldToData Error: invalid attrtype";

// The bytes of an identifier attribute: a length byte and up to 12 characters.
constexpr int32_t StorageIDSize = 13;

// One attribute of a record; the type codes are the column kinds (fk...).
class TAttrDef {
public:
    // A size of 0 is derived from the type (1, 2, 4 or 8 bytes; 0 for texts
    // and blobs); a non-zero size always wins.
    TAttrDef(std::string name, uint8_t attrType, int32_t size = 0);

    std::string Name;
    uint8_t AttrType = 0;
    int32_t Size = 0;
};

// The record layout of one storage, attributes in record order.
class TAttrDefs {
public:
    std::string StorageName;
    std::string TableName;

    // Answers the new attribute's index.
    int32_t Add(std::string name, uint8_t attrType, int32_t size = 0);
    // A String of StorageIDSize bytes.
    int32_t AddID(std::string name);
    // prefix + "L", "B", "R", "T" as Doubles.
    void AddBounds(std::string_view prefix);
    // prefix + "X", "Y" as Doubles.
    void AddPoint(std::string_view prefix);
    // prefix + "X", "Y" as Integers.
    void AddIntPoint(std::string_view prefix);
    // prefix + "LEFT", "TOP", "RIGHT", "BOTTOM" as Integers.
    void AddIntRect(std::string_view prefix);

    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TAttrDef& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<TAttrDef>& Items() const noexcept { return items_; }
    // The attribute names in record order.
    TStringDynArray Names() const;

private:
    std::vector<TAttrDef> items_;
};

// Fixed texts (WriteFixedText, ReadFixedText) come with the marshaller.

// Encodes the value of the cursor's current row in column (a name or an
// index) as the attribute's bytes. An unknown type raises
// AttrDefsInvalidTypeText, a Byte or Word out of range ERangeError.
void FieldToData(const TAttrDef& attr, IZeDbCursor& cursor, const Variant& column, TStrMarshal& data);
// Reads one attribute back into a value (Boolean, the integer of its width
// and sign, Single, Double, text or byte array); a type without an encoding
// gives Empty and reads nothing.
Variant DataToField(const TAttrDef& attr, TStrUnmarshal& data);
// The values of every attribute of a record, in layout order; used is the
// number of bytes the layout took.
TVariantDynArray DecodeRecord(const TAttrDefs& attrs, std::span<const uint8_t> record, size_t& used);

} // namespace korvo
