// Value lists and their compact stream form; see ValueLists.h.
#include "model/ValueLists.h"

#include <algorithm>

#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Moves sparse, nestable lists of variants to and from a compact byte stream, and edits them in
// memory. Saving walks the positions in order and recurses into nested lists. Loading goes through
// LoadItems, which pads with nils up to each position it fills and carries the nesting depth down.
// Variant data passes through a matching pair of write and read switches, so a type added to one
// needs its counterpart in the other. Copying and packing pick a handler per item with ForValue,
// so nil, variant and nested list take the same path.
constexpr int32_t kValueListByteArrayCode = varArray | varByte;

const TValueType kNilValueType;
const TVariantValueType kVariantValueType;
const TListValueType kListValueType;

// Writes the code and data of one variant; raises for a type the stream cannot hold.
void WriteValueListVariant(TStream& stream, const Variant& value) {
    const TVarType type = value.Type();
    switch (type) {
    case varEmpty:
    case varNull:
        // The code is the whole record here. An Unassigned variant goes out as 0, the same as a
        // nil position, and so loads back as nil.
        WriteCompactInt(stream, type);
        return;
    case varSmallint:
        WriteCompactInt(stream, type);
        StreamWriteSmallInt(stream, static_cast<int16_t>(value.AsInteger()));
        return;
    case varInteger:
        WriteCompactInt(stream, type);
        StreamWriteInteger(stream, value.AsInteger());
        return;
    case varSingle:
        WriteCompactInt(stream, type);
        StreamWriteSingle(stream, static_cast<float>(value.AsDouble()));
        return;
    case varDouble:
    case varDate:
        WriteCompactInt(stream, type);
        StreamWriteDouble(stream, value.AsDouble());
        return;
    case varCurrency:
        WriteCompactInt(stream, type);
        // The raw 64-bit integer is stored rather than a double, so the amount comes back through
        // FromRaw without rounding.
        StreamWriteInt64(stream, value.AsCurrency().Value);
        return;
    case varOleStr:
    case varString:
        // Both string types go out as varOleStr, because the reader has no case for varString.
        WriteCompactInt(stream, varOleStr);
        WriteCompactWideStr(stream, value.StringRef());
        return;
    case varBoolean:
        WriteCompactInt(stream, type);
        // True is written as -1, all 16 bits set; the reader takes any nonzero value as true.
        StreamWriteSmallInt(stream, value.AsBoolean() ? int16_t(-1) : int16_t(0));
        return;
    case varShortInt:
        WriteCompactInt(stream, type);
        // The bit pattern is kept: -1 goes out as 0xFF, and the reader's cast to int8_t makes it
        // -1 again.
        StreamWriteByte(stream, static_cast<uint8_t>(value.AsInteger()));
        return;
    case varByte:
        WriteCompactInt(stream, type);
        StreamWriteByte(stream, static_cast<uint8_t>(value.AsInteger()));
        return;
    case varWord:
        WriteCompactInt(stream, type);
        // Values above 32767 pass through as negative 16-bit numbers: 65535 is written as -1, and
        // the reader's cast to uint16_t restores it.
        StreamWriteSmallInt(stream, static_cast<int16_t>(value.AsInteger()));
        return;
    case varLongWord:
        WriteCompactInt(stream, type);
        StreamWriteLongWord(stream, value.AsLongWord());
        return;
    case varInt64:
        WriteCompactInt(stream, type);
        StreamWriteInt64(stream, value.AsInt64());
        return;
    default:
        break;
    }
    // Only one-dimensional byte arrays; their bounds are not kept.
    if (type == kValueListByteArrayCode && value.DimCount() == 1) {
        const auto bytes = value.Bytes();
        WriteCompactInt(stream, kValueListByteArrayCode);
        WriteCompactInt(stream, static_cast<int32_t>(bytes.size()));
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return;
    }
    // Also reached by byte arrays of more than one dimension. When SaveToStream is the caller, the
    // count and the earlier positions are already in the stream by now.
    throw Exception("Unsupported variant type for writing.");
}

// Reads the data of a variant of the given code; false for an unknown code.
bool ReadValueListVariant(TStream& stream, int32_t code, Variant& value) {
    // There is no case for varEmpty, since LoadItems deals with that code before calling here.
    switch (code) {
    case varNull:
        value = Variant::Null();
        return true;
    case varSmallint:
        value = Variant(StreamReadSmallInt(stream));
        return true;
    case varInteger:
        value = Variant(StreamReadInteger(stream));
        return true;
    case varSingle:
        value = Variant(StreamReadSingle(stream));
        return true;
    case varDouble:
        value = Variant(StreamReadDouble(stream));
        return true;
    case varCurrency:
        value = Variant(Currency::FromRaw(StreamReadInt64(stream)));
        return true;
    case varDate:
        value = Variant::FromDate(StreamReadDouble(stream));
        return true;
    case varOleStr:
        value = Variant(ReadCompactWideStr(stream), varOleStr);
        return true;
    case varBoolean:
        value = Variant(StreamReadSmallInt(stream) != 0);
        return true;
    case varShortInt:
        value = Variant(static_cast<int8_t>(StreamReadByte(stream)));
        return true;
    case varByte:
        value = Variant(StreamReadByte(stream));
        return true;
    case varWord:
        value = Variant(static_cast<uint16_t>(StreamReadSmallInt(stream)));
        return true;
    case varLongWord:
        value = Variant(StreamReadLongWord(stream));
        return true;
    case varInt64:
        value = Variant(StreamReadInt64(stream));
        return true;
    case kValueListByteArrayCode: {
        const int32_t count = ReadCompactInt(stream);
        CheckStreamCount(stream, count, 1, "byte array length");
        std::vector<uint8_t> bytes;
        StreamAppendBytes(stream, bytes, count);
        value = Variant::CreateByteArray(bytes);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// ---- Compact integers and strings -----------------------------------------------------

void WriteCompactInt(TStream& stream, int32_t value) {
    if (value >= 0 && value <= 127) {
        StreamWriteByte(stream, static_cast<uint8_t>(value));
    } else if (value >= 128 && value <= 32511) {
        // The high byte comes first, marked by its top bit: 300 (0x012C) becomes 0x81 0x2C. The
        // range stops at 32511 (0x7EFF), whose first byte is 0xFE; 32512 would start with 0xFF,
        // which is the mark of the five-byte form.
        StreamWriteByte(stream, static_cast<uint8_t>((value >> 8) | 0x80));
        StreamWriteByte(stream, static_cast<uint8_t>(value & 0xFF));
    } else {
        StreamWriteByte(stream, 0xFF);
        StreamWriteInteger(stream, value);
    }
}

// The first byte alone decides the form, so its tests must match WriteCompactInt. For 0x81 0x2C
// the mask drops the mark bit, leaving 0x0100, and the low byte completes 0x012C, or 300. The
// five-byte form can yield a negative number, so callers that use the result as a length check it.
int32_t ReadCompactInt(TStream& stream) {
    const uint8_t first = StreamReadByte(stream);
    if (first < 0x80) return first;
    if (first == 0xFF) return StreamReadInteger(stream);
    return ((int32_t(first) << 8) & 0x7FFF) | StreamReadByte(stream);
}

void WriteCompactWideStr(TStream& stream, std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    // A character outside the basic plane counts as two units, so this can differ from the number
    // of characters.
    WriteCompactInt(stream, static_cast<int32_t>(units.size()));
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // The low byte goes first whatever the byte order of the machine.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    stream.WriteBuffer(bytes);
}

std::string ReadCompactWideStr(TStream& stream) {
    const int32_t length = ReadCompactInt(stream);
    CheckStreamCount(stream, length, 2, "wide string length");
    std::string bytes;
    // The length is widened before doubling, because a count above 1,073,741,823 would overflow 32
    // bits.
    StreamAppendBytes(stream, bytes, int64_t(length) * 2);
    return Utf16BytesToUtf8(bytes, false);
}

// ---- Handlers -------------------------------------------------------------------------

void TValueType::Pack(TObject*) const {}

bool TValueType::IsEmpty(TObject*) const {
    return true;
}

// Assign adds this nil like any other copy, so the positions after it keep their indexes.
TObject* TValueType::Copy(TObject*) const {
    return nullptr;
}

// An item that is neither nil nor a TVariantValue is taken for a list, and the list handler casts
// it without a check. A new kind of item therefore needs its own test here first.
const TValueType& TValueType::ForValue(TObject* item) {
    if (!item) return kNilValueType;
    if (dynamic_cast<TVariantValue*>(item)) return kVariantValueType;
    return kListValueType;
}

bool TVariantValueType::IsEmpty(TObject* item) const {
    return static_cast<TVariantValue*>(item)->Value.IsEmpty();
}

TObject* TVariantValueType::Copy(TObject* item) const {
    return new TVariantValue(static_cast<TVariantValue*>(item)->Value);
}

void TListValueType::Pack(TObject* item) const {
    static_cast<TValueList*>(item)->Pack();
}

// Judged by count alone: a list of two nils is not empty until it has been packed, which is why
// TValueList::Pack packs an item before asking.
bool TListValueType::IsEmpty(TObject* item) const {
    return static_cast<TValueList*>(item)->GetCount() == 0;
}

TObject* TListValueType::Copy(TObject* item) const {
    // Handed out with no reference taken; a failed copy is freed here.
    auto* const copy = new TValueList;
    try {
        // Assign copies nested lists through this same method, so the copy is deep and shares no
        // items with its source.
        copy->Assign(static_cast<TValueList*>(item));
    } catch (...) {
        // The destructor is protected, so a plain delete would not compile here.
        copy->Discard();
        throw;
    }
    return copy;
}

// ---- TValueList -----------------------------------------------------------------------

TValueList::TValueList() = default;

TValueList::~TValueList() {
    items_.Clear();
}

void TValueList::Clear() {
    items_.Clear();
}

// With two positions and index 3, positions 2 and 3 are added. An index already present, or a
// negative one, adds nothing.
void TValueList::AppendNilsUpTo(int64_t index) {
    while (items_.Count() <= index)
        items_.Add(nullptr);
}

void TValueList::Assign(const TValueList* source) {
    // This must come before Clear, or a list assigned to itself would be emptied before it was
    // copied.
    if (source == this) return;
    Clear();
    if (!source) return;
    for (int i = 0; i < source->GetCount(); ++i) {
        TObject* const item = source->Item(i);
        items_.Add(TValueType::ForValue(item).Copy(item));
    }
}

void TValueList::Pack() {
    // Going from the end lets one pass strip a whole empty tail: once the last position is
    // deleted, the one before it is last in turn. A variant followed by a nil and an empty nested
    // list shrinks to the variant alone.
    for (int i = items_.Count() - 1; i >= 0; --i) {
        TObject* const item = items_.Get(i);
        const TValueType& type = TValueType::ForValue(item);
        type.Pack(item);
        if (!type.IsEmpty(item)) continue;
        if (i == items_.Count() - 1) {
            items_.Delete(i);
        } else {
            // Deleting an inner position would shift the ones after it, and callers address values
            // by index.
            items_.Put(i, nullptr);
        }
    }
}

TValueList* TValueList::GetList(int index) const {
    if (index >= items_.Count()) return nullptr;
    TObject* const item = items_.Get(index);
    // The cast of a nil item gives nil, so a nil position passes this test and is returned as nil
    // below.
    if (dynamic_cast<TVariantValue*>(item)) {
        throw Exception(Format(
            "Attempt to get list at index [%d], while value is variant (TValueList.GetList).", {index}));
    }
    return static_cast<TValueList*>(item);
}

TValueList* TValueList::NeedList(int index) {
    AppendNilsUpTo(index);
    TObject* const item = items_.Get(index);
    // An existing list is reused with its contents; a variant at this position is replaced and its
    // value lost.
    if (item && !dynamic_cast<TVariantValue*>(item)) return static_cast<TValueList*>(item);
    auto* const list = new TValueList;
    items_.Put(index, list);
    return list;
}

void TValueList::GetVariant(int index, Variant& value) const {
    // Cleared first so that the early returns and the exception leave the caller with Unassigned,
    // not an old value.
    value.Clear();
    if (index >= items_.Count()) return;
    TObject* const item = items_.Get(index);
    if (!item) return;
    auto* const variant = dynamic_cast<TVariantValue*>(item);
    if (!variant) {
        throw Exception(Format(
            "Attempt to get variant at index [%d], while value is list (TValueList.GetVariant).", {index}));
    }
    value = variant->Value;
}

Variant TValueList::GetVariant(int index) const {
    Variant value;
    GetVariant(index, value);
    return value;
}

bool TValueList::HasValue(int index) const {
    if (index < 0 || index >= items_.Count()) return false;
    TObject* const item = items_.Get(index);
    // A nested list holding nothing but nils still counts as a value here.
    return item && !TValueType::ForValue(item).IsEmpty(item);
}

void TValueList::ClearItem(int index) {
    // The count stays the same; a trailing nil left here goes with the next Pack.
    if (index >= 0 && index < items_.Count()) items_.Put(index, nullptr);
}

void TValueList::SetVariant(int index, const Variant& value) {
    // The list grows even for Unassigned: setting that at index 5 of an empty list leaves six nil
    // positions.
    AppendNilsUpTo(index);
    if (value.IsEmpty()) {
        items_.Put(index, nullptr);
    } else if (auto* const variant = dynamic_cast<TVariantValue*>(items_.Get(index))) {
        // An existing TVariantValue is changed in place, so its object stays the same; a nil or a
        // nested list is replaced by a new one below.
        variant->Value = value;
    } else {
        items_.Put(index, new TVariantValue(value));
    }
}

void TValueList::SaveToStream(TStream& stream) const {
    // A nil followed by the Integer 7 is saved as 02, 00, 03 07 00 00 00, 20 in hex: the count,
    // the nil, the code with its value, and the end code. Jumps are not written; each nil takes
    // one byte.
    WriteCompactInt(stream, items_.Count());
    for (int i = 0; i < items_.Count(); ++i) {
        TObject* const item = items_.Get(i);
        if (!item) {
            WriteCompactInt(stream, varEmpty);
        } else if (auto* const variant = dynamic_cast<TVariantValue*>(item)) {
            WriteValueListVariant(stream, variant->Value);
        } else {
            // The nested list writes its own count and end code, which lets the reader know where
            // to resume this one.
            WriteCompactInt(stream, ValueListCodeList);
            static_cast<TValueList*>(item)->SaveToStream(stream);
        }
    }
    WriteCompactInt(stream, ValueListCodeEnd);
}

void TValueList::LoadFromStream(TStream& stream) {
    LoadItems(stream, 1);
}

void TValueList::LoadItems(TStream& stream, int depth) {
    Clear();
    // Checked before anything is read at this level, so a stream of endless nesting cannot exhaust
    // the call stack.
    if (depth > ValueListMaxDepth) throw EReadError("Value lists nested too deeply in stream");
    const int32_t count = ReadCompactInt(stream);
    CheckStreamCount(stream, count, 0, "value list count");
    // Each position takes at least one byte of the stream.
    items_.SetCapacity(
        static_cast<int>(std::min<int64_t>({count, StreamBytesLeft(stream), ValueListMaxJump})));
    int64_t p = 0;
    for (;;) {
        const int32_t code = ReadCompactInt(stream);
        // The end code closes the list, not the count, which serves for reserving room and
        // limiting jumps.
        if (code == ValueListCodeEnd) return;
        if (code == ValueListCodeJump) {
            const int32_t target = ReadCompactInt(stream);
            if (target < 0 || target > count || target > ValueListMaxJump) {
                throw EReadError("Invalid value list position " + std::to_string(target) + " in stream");
            }
            // A jump only moves the position. Nils fill the gap when an item follows, so a jump
            // just before the end code does not lengthen the list.
            p = target;
            continue;
        }
        AppendNilsUpTo(p);
        if (code == ValueListCodeList) {
            auto* const list = new TValueList;
            // Stored before it is loaded, so that this list already holds it, with whatever was
            // read, if the nested load raises.
            items_.Put(static_cast<int>(p), list);
            list->LoadItems(stream, depth + 1);
        } else if (code != varEmpty) {
            Variant value;
            if (!ReadValueListVariant(stream, code, value)) {
                throw Exception(Format("Unsupported variant type [%d] readed.", {code}));
            }
            items_.Put(static_cast<int>(p), new TVariantValue(std::move(value)));
        }
        ++p;
    }
}

} // namespace korvo
