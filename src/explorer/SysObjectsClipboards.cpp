// The clipboard form of copied stored objects (see the header).
#include "explorer/SysObjectsClipboards.h"

#include <array>
#include <cstdio>

#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {

namespace {

// Supplies the building blocks of the clipboard stream and the rules and texts a paste is judged
// by. Lengths are compared with the bytes left before they are used, so a truncated block ends in
// the paste exception. The value table is filled by AddRecord while records are written, appended
// by Write, and found again by Read from the last eight bytes. RecordValues then looks up a list
// by record index, so writer and reader must number records alike.
int32_t ReadSysObjectInt(TStream& stream) {
    if (StreamBytesLeft(stream) < 4) RaiseSysObjectPasteNoData();
    return StreamReadInteger(stream);
}

} // namespace

void RaiseSysObjectPasteNoData() {
    throw Exception(std::string(kSysObjectPasteNoData));
}

TSysObjectClipboardFormats RegisterSysObjectClipboardFormats() {
    return {RegisterClipboardFormat(kSysObjectFormat),
            RegisterClipboardFormat(kSysObjectWithSubObjectsFormat)};
}

void WriteSysObjectStr(TStream& stream, std::string_view value) {
    const std::string bytes = Utf8ToCp1251(value);
    // The length is that of the converted bytes: "Слой" takes 8 bytes in UTF-8 but is stored as
    // length 4 and 4 bytes.
    StreamWriteInteger(stream, static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) stream.WriteBuffer(bytes);
}

std::string ReadSysObjectStr(TStream& stream) {
    const int32_t length = ReadSysObjectInt(stream);
    // Checked before the buffer is allocated, so a damaged length cannot request a huge string.
    // With 10 bytes left, 10 passes and 11 is refused.
    if (length < 0 || length > StreamBytesLeft(stream)) RaiseSysObjectPasteNoData();
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length > 0) stream.ReadBuffer(bytes.data(), length);
    return Cp1251ToUtf8(bytes);
}

TSysObjectValueTable::TSysObjectValueTable() : root_(new TValueList) {
    root_->NeedList(0);
}

int TSysObjectValueTable::AddRecord(const TValueList* values) {
    // The index is used up even when there are no values; otherwise later records would be paired
    // with the wrong lists.
    const int index = next_++;
    if (values != nullptr && values->GetCount() > 0) root_->NeedList(0)->NeedList(index)->Assign(values);
    return index;
}

TValueList* TSysObjectValueTable::RecordValues(int index) const {
    TValueList* const records = root_->GetList(0);
    if (records == nullptr || index < 0 || index >= records->GetCount()) return nullptr;
    return records->GetList(index);
}

void TSysObjectValueTable::Write(TStream& stream) {
    // Taken before the first marker is written, since Read seeks to this position and expects the
    // marker there.
    const int64_t offset = stream.Position();
    StreamWriteInteger(stream, kSysObjectValueTableMark);
    root_->Pack();
    root_->SaveToStream(stream);
    StreamWriteInteger(stream, static_cast<int32_t>(offset));
    StreamWriteInteger(stream, kSysObjectValueTableMark);
}

bool TSysObjectValueTable::Read(TStream& stream) {
    root_->Clear();
    root_->NeedList(0);
    next_ = 0;
    const int64_t size = stream.Size();
    bool ok = false;
    if (size >= 12) {
        stream.SetPosition(size - 8);
        const int32_t offset = StreamReadInteger(stream);
        const int32_t mark = StreamReadInteger(stream);
        // Two markers and the offset take 12 bytes, and the list needs at least one more. In a
        // stream of 100 bytes the largest accepted offset is therefore 87.
        if (mark == kSysObjectValueTableMark && offset >= 0 && offset < size - 12) {
            stream.SetPosition(offset);
            if (StreamReadInteger(stream) == kSysObjectValueTableMark) {
                try {
                    // Loading into a separate list keeps a half-read table out of root_.
                    const ComPtr<TValueList> read(new TValueList);
                    read->LoadFromStream(stream);
                    root_->Assign(read.Get());
                    ok = true;
                } catch (const Exception&) {
                    root_->Clear();
                    root_->NeedList(0);
                }
            }
        }
    }
    stream.SetPosition(0);
    return ok;
}

uint16_t ReadSysObjectStreamVersion(TStream& stream) {
    if (StreamBytesLeft(stream) < 2) RaiseSysObjectPasteNoData();
    const int16_t version = StreamReadSmallInt(stream);
    if (version < 0 || version > Geomet::kCurrentStreamVersion) RaiseSysObjectPasteNoData();
    return static_cast<uint16_t>(version);
}

TSysObjectPasteRule SysObjectPasteRuleOf(uint8_t kind) {
    using T = TSysObjectPasteTarget;
    // The kind byte is the index, so the order must follow TSysObjectKind. Kind 6, a layer, needs
    // a vector map and right 32 on it; kinds 0, 3 and 10 have empty rules.
    static const std::array<TSysObjectPasteRule, 11> rules = {{
        {},
        {T::Database, "", "", 4, "создавать территории"},
        {T::Area, "проекта", "территорию", 64, "создавать проекты в текущей территории"},
        {},
        {T::Area, "растровой карты", "территорию", 16, "создавать растровые карты в текущей территории"},
        {T::Area, "векторной карты", "территорию", 32, "создавать векторные карты в текущей территории"},
        {T::VectMap, "слоя", "векторную карту", 32, "создавать слои в текущей векторной карте"},
        {T::Layer, "таблицы", "слой", 128, "создавать таблицы в текущем слое"},
        {T::Layer, "стиля", "слой", 64, "создавать стили в текущем слое"},
        {T::Style, "метода отображения", "стиль", 2, "изменять текущий стиль"},
        {},
    }};
    return kind < rules.size() ? rules[kind] : TSysObjectPasteRule{};
}

std::string SysObjectMissingTargetMessage(const TSysObjectPasteRule& rule) {
    return "Для вставки " + std::string(rule.What) + " необходимо выделить " + std::string(rule.Where);
}

std::string SysObjectRightsMessage(const TSysObjectPasteRule& rule) {
    return "У Вас нет прав " + std::string(rule.RefusalTail);
}

std::string FormatStoredObjectGlobalID(std::string_view prefix, int32_t number, bool hex) {
    // The longest result, "-2147483648", fits with its terminator. In hexadecimal 255 becomes
    // "000000FF" and -1 becomes "FFFFFFFF".
    char digits[16];
    if (hex)
        std::snprintf(digits, sizeof digits, "%08X", static_cast<uint32_t>(number));
    else
        std::snprintf(digits, sizeof digits, "%d", number);
    return std::string(prefix) + digits;
}

} // namespace korvo
