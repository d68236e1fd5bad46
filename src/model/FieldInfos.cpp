// Field descriptions: their XML form and the field-info stream.
#include "model/FieldInfos.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/AXmlDom.h"
#include "base/ArrayUtils.h"
#include "base/GisTypes.h"
#include "base/XStrUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "model/StoredObjects.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Converts column descriptions between memory, an XML element and a binary stream, and finds them
// by name in a list. The list's reader looks at the signature, puts the resulting version into
// Geomet::StreamVersion and bounds the count; an item then picks its layout by that shared
// version, so a caller that reads a single item must have set it. Writing uses the newer layout
// whatever that version is. In that layout an empty RefBookID ends the item.
constexpr size_t kFieldInfoSignatureSize = 31;
// The length byte and the windows-1251 text "Дополнительные данные".
constexpr std::array<uint8_t, 22> kFieldInfoSignatureText{0x15, 0xC4, 0xEE, 0xEF, 0xEE, 0xEB, 0xED, 0xE8,
                                                          0xF2, 0xE5, 0xEB, 0xFC, 0xED, 0xFB, 0xE5, 0x20,
                                                          0xE4, 0xE0, 0xED, 0xED, 0xFB, 0xE5};
// The signature, the version and the count.
constexpr int64_t kFieldInfoHeadSize = 33;
// Fixed fields of the old items.
constexpr size_t kFieldInfoOldNameSize = 65;
// A length byte and at most 12 characters.
constexpr size_t kFieldInfoOldIDSize = 13;
// 65 for the name, 65 for the key field, 13 for the book and 2 for the display count make 145
// bytes; the display names follow in further 65-byte fields and are not included.
constexpr int64_t kFieldInfoOldItemSize = 2 * kFieldInfoOldNameSize + kFieldInfoOldIDSize + 2;
// Three empty stream strings.
constexpr int64_t kFieldInfoMinItemSize = 3;

// The writers cast counts to 16 bits signed: 32768 would be stored as -32768, which the list
// reader takes for an empty list.
void CheckFieldInfoCount(size_t count, std::string_view what) {
    if (count > static_cast<size_t>(FieldInfoMaxCount))
        throw EWriteError(Format("Слишком много %s для записи в поток описаний полей: %d",
                                 {std::string(what), static_cast<int64_t>(count)}));
}

// A fixed field of an old item: a length byte and the text; bytes missing at
// the end of the stream count as zero.
std::string ReadFieldInfoOldText(TStream& stream, size_t size) {
    // Sized for the largest field, so size must not exceed 65. Starting from zeros gives missing
    // bytes their value.
    std::array<uint8_t, kFieldInfoOldNameSize> field{};
    const int64_t left = StreamBytesLeft(stream);
    // A negative rest counts as none. With 20 bytes left, a 65-byte field reads those 20 and its
    // last 45 stay zero.
    const auto n =
        static_cast<int64_t>(std::min<uint64_t>(size, static_cast<uint64_t>(std::max<int64_t>(left, 0))));
    if (n > 0) stream.ReadBuffer(field.data(), n);
    // A length byte that exceeds the field is cut to the room behind it: 200 in a 13-byte field
    // gives 12 characters.
    const size_t length = std::min<size_t>(field[0], size - 1);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field.data()) + 1, length));
}

// Low byte first, missing bytes zero: a lone last byte 5 gives 5, and FF FF gives -1, for which
// the caller reads no names.
int16_t ReadFieldInfoOldCount(TStream& stream) {
    uint8_t bytes[2]{};
    const int64_t left = std::min<int64_t>(StreamBytesLeft(stream), 2);
    if (left > 0) stream.ReadBuffer(bytes, left);
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

// ---- TFieldInfo

ComPtr<TFieldInfo> TFieldInfo::CreateField(std::string_view name, std::string_view caption,
                                           const TSemFieldType* fieldType, int32_t size) {
    ComPtr<TFieldInfo> info(new TFieldInfo);
    info->Name = name;
    info->Caption = caption;
    info->FieldType = fieldType;
    info->Size = size;
    return info;
}

std::string TFieldInfo::GetDisplayName() const {
    // Tested before the caption, so a caption given to the row-number column does not show.
    if (IsSIMIDFieldName(Name)) return FieldInfoRecordIdName;
    return Caption.empty() ? Name : Caption;
}

TStringDynArray TFieldInfo::GetRefBookFields() const {
    // The key holds index 0 even when KeyField is empty, so the display fields start at index 1.
    TStringDynArray fields{KeyField};
    fields.insert(fields.end(), DisplayFields.begin(), DisplayFields.end());
    return fields;
}

bool TFieldInfo::IsUserField() const {
    return !IsSystemFieldName(Name);
}

void TFieldInfo::ClearRefBook() {
    RefBookID.clear();
    KeyField.clear();
    DisplayFields.clear();
}

void TFieldInfo::LoadFromXml(const TXmlDElement& element) {
    if (const TXmlDAttribute* name = element.GetAttributeNode("Name")) Name = name->Value();
    if (const TXmlDAttribute* caption = element.GetAttributeNode("Caption")) Caption = caption->Value();
    // Tests the resulting caption: an absent attribute keeps an earlier caption, and the name
    // steps in when the outcome is empty.
    if (Caption.empty()) Caption = Name;
    if (const TXmlDAttribute* type = element.GetAttributeNode("Type"))
        FieldType = TSemFieldType::FindByName(type->Value());
    // A child that is not an element gives nil here and clears the reference like a missing one.
    const auto* refBook = dynamic_cast<const TXmlDElement*>(element.FindChild("RefBook"));
    if (!refBook) {
        ClearRefBook();
    } else {
        if (const TXmlDAttribute* id = refBook->GetAttributeNode("Id"))
            RefBookID = CutStoredObjectID(id->Value());
        if (const TXmlDAttribute* key = refBook->GetAttributeNode("KeyField")) KeyField = key->Value();
        if (const TXmlDAttribute* display = refBook->GetAttributeNode("DisplayFields"))
            DisplayFields = SplitStr(display->Value(), ",");
    }
    // Text that is not a number keeps the present Size; Required below treats unreadable text the
    // same way.
    if (const TXmlDAttribute* size = element.GetAttributeNode("Size"))
        Size = StrToIntDef(size->Value(), Size);
    if (const TXmlDAttribute* required = element.GetAttributeNode("Required"))
        Required = XStrToBoolDef(required->Value(), Required);
}

void TFieldInfo::SaveToXml(TXmlDElement& element) const {
    element.SetAttribute("Name", Name);
    element.SetAttribute("Caption", Caption);
    if (FieldType) element.SetAttribute("Type", FieldType->Name);
    element.SetAttribute("Size", IntToStr(Size));
    element.SetAttribute("Required", BoolToXStr(Variant(Required)));
    auto* refBook = dynamic_cast<TXmlDElement*>(element.FindChild("RefBook"));
    if (!HasRefBook()) {
        // A child left from an earlier save would bring the dropped reference back in LoadFromXml.
        if (refBook) element.RemoveChild(refBook);
        return;
    }
    // An existing child is reused, so saving twice into one element does not add a second RefBook.
    if (!refBook) {
        const ComPtr<TXmlDElement> made(new TXmlDElement("RefBook"));
        element.AppendChild(made.Get());
        refBook = made.Get();
    }
    refBook->SetAttribute("Id", RefBookID);
    refBook->SetAttribute("KeyField", KeyField);
    // LoadFromXml splits at the same comma, so a column name that contains one would come back as
    // two.
    refBook->SetAttribute("DisplayFields", JoinStrArray(DisplayFields, ","));
}

void TFieldInfo::LoadFromStream(TStream& stream) {
    if (Geomet::StreamVersion > FieldInfoFixedFieldsVersion) {
        Name = StreamReadStr(stream);
        Caption = StreamReadStr(stream);
        RefBookID = CutStoredObjectID(StreamReadStr(stream));
        // Emptied before the early return below, so that an item without a book keeps no display
        // fields from an earlier read.
        DisplayFields.clear();
        if (RefBookID.empty()) {
            KeyField.clear();
            // SaveToStream stops at the same place; reading on would take bytes of the next item.
            return;
        }
        KeyField = StreamReadStr(stream);
        // A negative count is checked as zero and the loop below does not run.
        const int16_t count = StreamReadSmallInt(stream);
        // Every name takes at least its length byte.
        CheckStreamCount(stream, std::max<int16_t>(count, 0), 1, "полей отображения");
        for (int16_t i = 0; i < count; ++i)
            DisplayFields.push_back(StreamReadStr(stream));
        return;
    }
    Name = ReadFieldInfoOldText(stream, kFieldInfoOldNameSize);
    // The old layout stores no caption.
    Caption = Name;
    KeyField = ReadFieldInfoOldText(stream, kFieldInfoOldNameSize);
    RefBookID = ReadFieldInfoOldText(stream, kFieldInfoOldIDSize);
    DisplayFields.clear();
    // No more names than fields that begin in what is left.
    const int64_t fields = (StreamBytesLeft(stream) - 2 + static_cast<int64_t>(kFieldInfoOldNameSize) - 1) /
                           static_cast<int64_t>(kFieldInfoOldNameSize);
    // The limit was computed before the count was read, hence the 2 bytes taken off there. With 70
    // bytes left, 68 follow the count and (68 + 64) / 65 = 2 names can begin, the second cut after
    // 3 bytes, so a stored count of 10 becomes 2.
    const int64_t count = std::min<int64_t>(ReadFieldInfoOldCount(stream), std::max<int64_t>(fields, 0));
    for (int64_t i = 0; i < count; ++i)
        DisplayFields.push_back(ReadFieldInfoOldText(stream, kFieldInfoOldNameSize));
}

void TFieldInfo::SaveToStream(TStream& stream) const {
    if (HasRefBook()) CheckFieldInfoCount(DisplayFields.size(), "полей отображения");
    StreamWriteStr(stream, Name);
    StreamWriteStr(stream, Caption);
    StreamWriteStr(stream, RefBookID);
    if (!HasRefBook()) return;
    StreamWriteStr(stream, KeyField);
    StreamWriteSmallInt(stream, static_cast<int16_t>(DisplayFields.size()));
    for (const std::string& field : DisplayFields)
        StreamWriteStr(stream, field);
}

// ---- TFieldInfoList

TFieldInfoList::TFieldInfoList(bool ownsItems) : items_(ownsItems) {}

TFieldInfo* TFieldInfoList::GetItem(int index) const {
    return static_cast<TFieldInfo*>(items_.Get(index));
}

void TFieldInfoList::Add(TFieldInfo* item) {
    items_.Add(item);
}

void TFieldInfoList::Remove(TFieldInfo* item) {
    items_.Remove(item);
}

void TFieldInfoList::Delete(int index) {
    items_.Delete(index);
}

void TFieldInfoList::Clear() {
    items_.Clear();
}

TStringDynArray TFieldInfoList::GetNames() const {
    TStringDynArray names;
    for (int i = 0; i < GetCount(); ++i)
        names.push_back(GetItem(i)->Name);
    return names;
}

TFieldInfo* TFieldInfoList::FindByName(std::string_view name) const {
    for (int i = 0; i < GetCount(); ++i)
        if (AnsiSameText(GetItem(i)->Name, name)) return GetItem(i);
    return nullptr;
}

// Compares what GetDisplayName returns, so "Record Id" finds the row-number column and a column
// without a caption is found by its name.
TFieldInfo* TFieldInfoList::FindByDisplayName(std::string_view displayName) const {
    for (int i = 0; i < GetCount(); ++i)
        if (AnsiSameText(GetItem(i)->GetDisplayName(), displayName)) return GetItem(i);
    return nullptr;
}

bool TFieldInfoList::IsRefBookField(std::string_view name) const {
    const TFieldInfo* info = FindByName(name);
    return info && info->HasRefBook();
}

void TFieldInfoList::LoadFromStream(TStream& stream) {
    const Geomet::TStreamVersionSaver saved(Geomet::StreamVersion);
    Clear();
    if (StreamBytesLeft(stream) < kFieldInfoHeadSize) return;
    std::array<uint8_t, kFieldInfoSignatureSize> head{};
    stream.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
    // Compares the 22 bytes of the length and the text; the 9 bytes after them are not looked at.
    const bool signedStream =
        std::equal(kFieldInfoSignatureText.begin(), kFieldInfoSignatureText.end(), head.begin());
    int64_t itemSize = kFieldInfoOldItemSize;
    if (signedStream) {
        // Taken as unsigned, so a value with the top bit set fails the version check instead of
        // passing as negative.
        const auto version = static_cast<uint16_t>(StreamReadSmallInt(stream));
        if (version > Geomet::kCurrentStreamVersion)
            throw EReadError(Format("Неизвестная версия потока описаний полей: %d", {int64_t{version}}));
        Geomet::StreamVersion = version;
        if (version > FieldInfoFixedFieldsVersion) itemSize = kFieldInfoMinItemSize;
    } else {
        // Without a signature the 31 bytes just read are skipped over, and the count follows them.
        Geomet::StreamVersion = FieldInfoFixedFieldsVersion;
    }
    const int16_t count = StreamReadSmallInt(stream);
    if (count <= 0) return;
    // Old items may run past the end (missing bytes count as zero), but the
    // last of them must begin before it.
    const int64_t needed = itemSize == kFieldInfoOldItemSize ? (count - 1) * itemSize + 1 : count * itemSize;
    // Three old items need 2 * 145 + 1 = 291 bytes, three newer ones at least 3 * 3 = 9. This
    // stops an absurd count before the loop starts making items.
    if (needed > StreamBytesLeft(stream))
        throw EReadError(Format("Число описаний полей (%d) больше, чем вмещает поток", {int64_t{count}}));
    for (int16_t i = 0; i < count; ++i) {
        const ComPtr<TFieldInfo> info(new TFieldInfo);
        info->LoadFromStream(stream);
        // Added after its read has succeeded, so a half-read item does not enter the list.
        Add(info.Get());
    }
}

void TFieldInfoList::SaveToStream(TStream& stream) const {
    CheckFieldInfoCount(static_cast<size_t>(GetCount()), "описаний полей");
    // Checked here for the whole list although each item checks itself again: a failure at a later
    // item would otherwise leave a partly written stream.
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->HasRefBook())
            CheckFieldInfoCount(GetItem(i)->DisplayFields.size(), "полей отображения");
    // The 22 bytes copied over the zeros leave the 9 zero bytes that complete the signature.
    std::array<uint8_t, kFieldInfoSignatureSize> head{};
    std::copy(kFieldInfoSignatureText.begin(), kFieldInfoSignatureText.end(), head.begin());
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    StreamWriteSmallInt(stream, static_cast<int16_t>(Geomet::kCurrentStreamVersion));
    StreamWriteSmallInt(stream, static_cast<int16_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i)
        GetItem(i)->SaveToStream(stream);
}

} // namespace korvo
