// Field descriptions of attribute tables: for each column what the relational
// database cannot hold, its caption and the reference book whose values it
// takes (the book's key column and the columns shown instead of the key).
// TFieldInfoList keeps the descriptions of one table in column order.
//
// Two stored forms:
//   - the XML form: attributes of one element ("Name", "Caption", "Type",
//     "Size", "Required") and a child "RefBook" ("Id", "KeyField",
//     "DisplayFields" joined with ","); the attribute table's settings
//     document holds one "Field" element per column in this form;
//   - the field-info stream: the 31 signature bytes (a length byte 21, the
//     windows-1251 text "Дополнительные данные", 9 zero bytes), the 16-bit
//     version (284), a 16-bit signed count and the items. An item of a version
//     above 283 is Name, Caption and RefBookID as stream strings, then, with a
//     RefBookID, KeyField, a 16-bit count and the display fields. Streams of
//     283 and below (read only) have 65-byte fixed fields (13 bytes for the
//     RefBookID) and no signature or version: the count stands at offset 31.
//
// The reader sets Geomet::StreamVersion to the stream's version for the time
// of one read and puts the previous value back, also on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "db/SemDataTypes.h"
#include "platform/Types.h"

namespace korvo {

class TStream;
class TXmlDElement;

// The display name of the row-number column.
inline constexpr const char* FieldInfoRecordIdName = "Record Id";
// The version whose items have fixed fields; streams of it carry no signature.
constexpr uint16_t FieldInfoFixedFieldsVersion = 283;
// Counts in the stream are 16-bit signed.
constexpr int32_t FieldInfoMaxCount = 32767;

class TFieldInfo : public TRefObject {
public:
    TFieldInfo() = default;
    // No reference book, Required false.
    static ComPtr<TFieldInfo> CreateField(std::string_view name, std::string_view caption,
                                          const TSemFieldType* fieldType, int32_t size);

    std::string Name;
    std::string Caption;
    const TSemFieldType* FieldType = nullptr;
    std::string RefBookID; // at most 12 characters; empty: no reference book
    std::string KeyField;
    TStringDynArray DisplayFields;
    int32_t Size = 0;
    bool Required = false;

    // "Record Id" for "SIMID" (any case); else Caption, or Name when it is empty.
    std::string GetDisplayName() const;
    // KeyField followed by the DisplayFields.
    TStringDynArray GetRefBookFields() const;
    bool HasRefBook() const noexcept { return !RefBookID.empty(); }
    // Neither "ID" nor "SIMID".
    bool IsUserField() const;
    // Clears the reference book, its key field and its display fields.
    void ClearRefBook();

    // Attributes that are absent leave their value; no child "RefBook" clears
    // the reference. An unknown "Type" raises after the values before it were taken.
    void LoadFromXml(const TXmlDElement& element);
    void SaveToXml(TXmlDElement& element) const;
    // The form of Geomet::StreamVersion.
    void LoadFromStream(TStream& stream);
    // More than 32 767 display fields raise before anything is written.
    void SaveToStream(TStream& stream) const;

protected:
    ~TFieldInfo() override = default;
};

class TFieldInfoList : public TRefObject {
public:
    explicit TFieldInfoList(bool ownsItems);

    bool OwnsItems() const noexcept { return items_.OwnsObjects(); }
    int GetCount() const noexcept { return items_.Count(); }
    TFieldInfo* GetItem(int index) const;
    void Add(TFieldInfo* item);
    void Remove(TFieldInfo* item);
    void Delete(int index);
    void Clear();

    TStringDynArray GetNames() const;
    // Without regard to case; nil when none.
    TFieldInfo* FindByName(std::string_view name) const;
    TFieldInfo* FindByDisplayName(std::string_view displayName) const;
    bool IsRefBookField(std::string_view name) const;

    // Replaces the items by those of a field-info stream (see the file
    // comment). Fewer than 33 bytes give an empty list. A cut item raises the
    // stream's read error and keeps the items before it; a signed stream of a
    // version above 284 and a count the bytes cannot hold raise before any
    // item is made.
    void LoadFromStream(TStream& stream);
    // More than 32 767 items (or display fields of one item) raise before
    // anything is written.
    void SaveToStream(TStream& stream) const;

protected:
    ~TFieldInfoList() override = default;

private:
    TRefObjectList items_;
};

} // namespace korvo
