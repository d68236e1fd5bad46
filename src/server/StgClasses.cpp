// Record layouts and the record encoding of the system storages.
#include "server/StgClasses.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/AutoUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"

namespace korvo {
namespace {

// Only the String cases of the encoder and decoder read the size. The number types have their
// width fixed by the case itself, so giving an Integer another size changes no bytes in the
// record.
int32_t DerivedAttrSize(uint8_t attrType, int32_t given) {
    if (given != 0) return given;
    switch (attrType) {
    case fkBoolean:
    case fkShortInt:
    case fkByte:
        return 1;
    case fkSmallInt:
    case fkWord:
        return 2;
    case fkInteger:
    case fkCardinal:
    case fkSingle:
        return 4;
    case fkInt64:
    case fkUInt64:
    case fkDouble:
        return 8;
    default:
        return given;
    }
}

// Puts the lowest byte first whatever the host's byte order; bits above size bytes are dropped.
// With size 2, 0x1234 goes out as 34 12.
void WriteRecordLE(TStrMarshal& data, uint64_t bits, size_t size) {
    uint8_t* target = data.Reserve(size);
    for (size_t i = 0; i < size; ++i) target[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint64_t ReadRecordLE(TStrUnmarshal& data, size_t size) {
    const uint8_t* source = data.Take(static_cast<int64_t>(size));
    uint64_t bits = 0;
    // The byte is widened before the shift. As a plain int, a byte of 0x80 or more shifted by 24
    // would turn negative and set all the upper bits of the result.
    for (size_t i = 0; i < size; ++i) bits |= uint64_t(source[i]) << (8 * i);
    return bits;
}

// An unsigned value of the cursor that must fit max.
uint64_t UnsignedInRange(int32_t value, int32_t max) {
    // Tested before the caller narrows the value: for a Byte, 256 would otherwise become 0 and -1
    // would become 255.
    if (value < 0 || value > max) RaiseRangeError();
    return static_cast<uint64_t>(value);
}

} // namespace

// ---- layouts

TAttrDef::TAttrDef(std::string name, uint8_t attrType, int32_t size)
    : Name(std::move(name)), AttrType(attrType), Size(DerivedAttrSize(attrType, size)) {}

int32_t TAttrDefs::Add(std::string name, uint8_t attrType, int32_t size) {
    items_.emplace_back(std::move(name), attrType, size);
    return Count() - 1;
}

int32_t TAttrDefs::AddID(std::string name) {
    return Add(std::move(name), fkString, StorageIDSize);
}

void TAttrDefs::AddBounds(std::string_view prefix) {
    // The order of the sides is the order of the bytes in the record and of the columns in the
    // row, so it can't be changed without breaking records in use.
    for (const char* side : {"L", "B", "R", "T"}) Add(std::string(prefix) + side, fkDouble);
}

void TAttrDefs::AddPoint(std::string_view prefix) {
    for (const char* axis : {"X", "Y"}) Add(std::string(prefix) + axis, fkDouble);
}

void TAttrDefs::AddIntPoint(std::string_view prefix) {
    for (const char* axis : {"X", "Y"}) Add(std::string(prefix) + axis, fkInteger);
}

void TAttrDefs::AddIntRect(std::string_view prefix) {
    // Top comes second here, whereas AddBounds puts the bottom second; the two can't share one
    // list of sides.
    for (const char* side : {"LEFT", "TOP", "RIGHT", "BOTTOM"}) Add(std::string(prefix) + side, fkInteger);
}

TStringDynArray TAttrDefs::Names() const {
    TStringDynArray names;
    names.reserve(items_.size());
    for (const TAttrDef& attr : items_) names.push_back(attr.Name);
    return names;
}

// ---- fixed texts

// ---- encoding

void FieldToData(const TAttrDef& attr, IZeDbCursor& cursor, const Variant& column, TStrMarshal& data) {
    switch (attr.AttrType) {
    case fkBoolean:
        data.WriteByte(cursor.GetAsBoolean(column, false) ? 1 : 0);
        break;
    case fkShortInt:
        // Keeps the low byte: -1 becomes 0xFF, and DataToField gets -1 back by casting through
        // int8_t.
        data.WriteByte(static_cast<uint8_t>(cursor.GetAsInteger(column, 0)));
        break;
    case fkByte:
        data.WriteByte(static_cast<uint8_t>(UnsignedInRange(cursor.GetAsInteger(column, 0), 0xFF)));
        break;
    case fkSmallInt:
        // The sign travels in the top bit of the two bytes: -2 is written as FE FF.
        WriteRecordLE(data, static_cast<uint16_t>(cursor.GetAsInteger(column, 0)), 2);
        break;
    case fkWord:
        WriteRecordLE(data, UnsignedInRange(cursor.GetAsInteger(column, 0), 0xFFFF), 2);
        break;
    case fkInteger:
    case fkCardinal:
        data.WriteInteger(cursor.GetAsInteger(column, 0));
        break;
    case fkSingle:
        // Rounded to single precision first, then sent as its bit pattern: 1.0 is 0x3F800000 and
        // goes out as 00 00 80 3F.
        WriteRecordLE(data, std::bit_cast<uint32_t>(static_cast<float>(cursor.GetAsFloat(column, 0))), 4);
        break;
    case fkDouble:
        data.WriteDouble(cursor.GetAsFloat(column, 0));
        break;
    case fkString:
        WriteFixedText(data, cursor.GetAsString(column, ""), attr.Size);
        break;
    case fkBytes: {
        std::vector<uint8_t> bytes;
        // The one kind whose width depends on the value. Attributes behind a blob have no fixed
        // offset, so a record has to be read from its start.
        VarByteArrayToBytes(cursor.GetAsBytes(column), bytes);
        data.WriteBytes(bytes);
        break;
    }
    default:
        throw Exception(AttrDefsInvalidTypeText);
    }
}

Variant DataToField(const TAttrDef& attr, TStrUnmarshal& data) {
    switch (attr.AttrType) {
    case fkBoolean:
        // Any non-zero byte reads as true, though FieldToData writes only 0 or 1.
        return Variant(data.ReadByte() != 0);
    case fkShortInt:
        return Variant(static_cast<int8_t>(data.ReadByte()));
    case fkByte:
        return Variant(data.ReadByte());
    case fkSmallInt:
        return Variant(static_cast<int16_t>(ReadRecordLE(data, 2)));
    case fkWord:
        return Variant(static_cast<uint16_t>(ReadRecordLE(data, 2)));
    case fkInteger:
    case fkCardinal:
        return Variant(data.ReadInteger());
    case fkSingle:
        return Variant(std::bit_cast<float>(static_cast<uint32_t>(ReadRecordLE(data, 4))));
    case fkDouble:
        return Variant(data.ReadDouble());
    case fkString:
        return Variant(ReadFixedText(data, attr.Size));
    case fkBytes:
        return Variant::CreateByteArray(data.ReadBytes());
    default:
        return Variant();
    }
}

TVariantDynArray DecodeRecord(const TAttrDefs& attrs, std::span<const uint8_t> record, size_t& used) {
    TStrUnmarshal data(record, MarshalAnsiStrings);
    TVariantDynArray values;
    values.reserve(attrs.Items().size());
    for (const TAttrDef& attr : attrs.Items()) values.push_back(DataToField(attr, data));
    // The position after the last attribute. A layout of one identifier (13 bytes) and one Integer
    // (4) gives 17, even when the record passed in has 20 bytes; callers use it to cut off the
    // rest.
    used = data.GetPosition();
    return values;
}

} // namespace korvo
