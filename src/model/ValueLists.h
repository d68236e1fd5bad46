// Value lists: sparse, nestable lists of variants with a compact stream form.
// Styles keep the parameter values of their painters in them and every
// painter holds its own (Painters.h). A position is nil, a TVariantValue or a
// nested TValueList; empty trailing positions can be packed away, so that the
// stream of a painter with default values stays small.
//
// Stream form: the position count as a compact integer, then per position a
// compact code and its data (0 nil or Unassigned, 1 Null, the variant type
// numbers 2-8, 11, 16-20 with their values little-endian, 34 a nested list,
// 8209 a byte array: a compact count and the bytes), then the end code 32.
// Strings are compact wide strings: the length in UTF-16 code units as a
// compact integer, then the code units. Readers also take code 33, a jump to
// the position given by the compact integer after it.
//
// Reading checks every count and length against the bytes left before
// allocating; the count only reserves room for what the remaining bytes can
// hold; jumps must stay inside the count read and 1,000,000 positions; lists
// nested deeper than 64 are refused. A list partly read before an error keeps
// what was read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "platform/Variant.h"

namespace korvo {

class TStream;

// Compact integer: 0..127 one byte; 128..32511 two bytes, (n shr 8) or 0x80
// then the low byte; anything else 0xFF and 4 bytes little-endian.
void WriteCompactInt(TStream& stream, int32_t value);
int32_t ReadCompactInt(TStream& stream);
// Compact wide string of UTF-8 text (the length counts UTF-16 code units).
void WriteCompactWideStr(TStream& stream, std::string_view text);
std::string ReadCompactWideStr(TStream& stream);

// Stream codes besides the variant type numbers.
constexpr int32_t ValueListCodeEnd = 32;
constexpr int32_t ValueListCodeJump = 33;
constexpr int32_t ValueListCodeList = 34;
// The deepest nesting a stream may hold, the top list counting 1.
constexpr int ValueListMaxDepth = 64;
// The furthest position a jump may go to.
constexpr int32_t ValueListMaxJump = 1000000;

class TVariantValue : public TRefObject {
public:
    TVariantValue() = default;
    explicit TVariantValue(Variant value) : Value(std::move(value)) {}

    Variant Value;

protected:
    ~TVariantValue() override = default;
};

// The handlers of the three kinds of positions; one shared instance each.
class TValueType {
public:
    virtual ~TValueType() = default;

    // Packs the item (a nested list packs itself).
    virtual void Pack(TObject* item) const;
    virtual bool IsEmpty(TObject* item) const;
    // A new item with the same value (count 0), nil for nil.
    virtual TObject* Copy(TObject* item) const;

    // nil: TValueType; a TVariantValue: TVariantValueType; anything else: TListValueType.
    static const TValueType& ForValue(TObject* item);
};

class TVariantValueType : public TValueType {
public:
    bool IsEmpty(TObject* item) const override;
    TObject* Copy(TObject* item) const override;
};

class TListValueType : public TValueType {
public:
    void Pack(TObject* item) const override;
    bool IsEmpty(TObject* item) const override;
    TObject* Copy(TObject* item) const override;
};

class TValueList : public TRefObject {
public:
    TValueList();

    void Clear();
    int GetCount() const { return items_.Count(); }
    // nil, a TVariantValue or a TValueList.
    TObject* Item(int index) const { return items_.Get(index); }
    // Reserved room for positions.
    int Capacity() const { return items_.Capacity(); }

    // Clears, then appends a copy of each of source's positions (none for
    // nil); assigning the list to itself changes nothing.
    void Assign(const TValueList* source);
    // Trailing empty positions go; inner empty ones become nil.
    void Pack();
    // The nested list at index (still held by this list); nil beyond the end
    // or at a nil position. A variant there raises Exception.
    TValueList* GetList(int index) const;
    // The nested list at index, made (in place of nil or a variant) when needed.
    TValueList* NeedList(int index);
    // Unassigned beyond the end or at a nil position; a nested list raises Exception.
    void GetVariant(int index, Variant& value) const;
    Variant GetVariant(int index) const;
    bool HasValue(int index) const;
    void ClearItem(int index);
    // Unassigned makes the position nil.
    void SetVariant(int index, const Variant& value);

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

protected:
    ~TValueList() override;

private:
    void AppendNilsUpTo(int64_t index);
    void LoadItems(TStream& stream, int depth);

    TRefObjectList items_{true};
};

} // namespace korvo
