// The clipboard form of copied stored objects and the rules of pasting them:
// the two named formats, the strings and value table of the stream, the
// version header, the paste table (target, missing-target words, right and
// refusal text of each record kind) and the system-information text of a
// global identifier.
//
// Stream: int16 version, the records (each a kind byte and its fields), then
// the value table: int32 0x0FFFFFFF, the packed root value list, int32 offset
// of that first marker, int32 0x0FFFFFFF. Strings are an int32 byte length
// and windows-1251 bytes. Everything read is checked against the stream's end
// before use; a bad block is refused with kSysObjectPasteNoData.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/ValueLists.h"
#include "platform/ComBase.h"

namespace korvo {

class TBrowsedObject;
class TStream;

constexpr std::string_view kSysObjectFormat = "KORVO_SYSOBJECT";
constexpr std::string_view kSysObjectWithSubObjectsFormat = "CF_KORVO_SYSOBJECT_WITH_SUBOBJECTS";
constexpr int32_t kSysObjectValueTableMark = 0x0FFFFFFF;
constexpr std::string_view kSysObjectPasteNoData =
    "Ошибка вставки данных: буфер обмена не содержит данных Korvo.";

// Raises kSysObjectPasteNoData.
[[noreturn]] void RaiseSysObjectPasteNoData();

// Record kind bytes.
enum class TSysObjectKind : uint8_t {
    None = 0,
    Area = 1,
    Project = 2,
    RefBook = 3,
    RasterMap = 4,
    VectMap = 5,
    Layer = 6,
    SemTable = 7,
    Style = 8,
    Painter = 9,
    Relations = 10
};

struct TSysObjectClipboardFormats {
    uint32_t Plain = 0;
    uint32_t WithSubObjects = 0;
};
// The start-up function: registers both named formats.
TSysObjectClipboardFormats RegisterSysObjectClipboardFormats();

// int32 byte length, then windows-1251 bytes (UTF-8 in memory); a length
// running past the end raises kSysObjectPasteNoData.
void WriteSysObjectStr(TStream& stream, std::string_view value);
std::string ReadSysObjectStr(TStream& stream);

// The values gathered while records are written: entry N of the nested list
// at index 0 of the root is the N-th record's value list, or nothing.
class TSysObjectValueTable {
public:
    TSysObjectValueTable();
    // Takes the next record index; a copy of values (when given) is stored there.
    int AddRecord(const TValueList* values);
    // The list of the record at index; nil for none.
    TValueList* RecordValues(int index) const;
    // Appends the table at the stream's position (see the file head).
    void Write(TStream& stream);
    // Reads the table at the end of stream; false (the table left empty)
    // when the stream holds no valid one. The position returns to 0.
    bool Read(TStream& stream);
    TValueList& Root() { return *root_; }

private:
    ComPtr<TValueList> root_;
    int next_ = 0;
};

// Reads the int16 header; a version above the program's, or a short stream,
// raises kSysObjectPasteNoData.
uint16_t ReadSysObjectStreamVersion(TStream& stream);

// What a paste of one record kind needs.
enum class TSysObjectPasteTarget { None, Database, Area, VectMap, Layer, Style };
struct TSysObjectPasteRule {
    TSysObjectPasteTarget Target = TSysObjectPasteTarget::None;
    std::string_view What;        // the pasted object, in the missing-target message
    std::string_view Where;       // the object to select
    int32_t Right = 0;            // on the target (on the database for an area)
    std::string_view RefusalTail; // after "У Вас нет прав "
};
// The rule of kind; Target None for a kind that creates nothing.
TSysObjectPasteRule SysObjectPasteRuleOf(uint8_t kind);
// "Для вставки <What> необходимо выделить <Where>".
std::string SysObjectMissingTargetMessage(const TSysObjectPasteRule& rule);
std::string SysObjectRightsMessage(const TSysObjectPasteRule& rule);

// The global identifier text: the prefix and the number, decimal or as 8
// upper-case hexadecimal digits.
std::string FormatStoredObjectGlobalID(std::string_view prefix, int32_t number, bool hex);

inline constexpr const char* SysObjectCopyRefBookText = "Копирование справочников не реализовано";
inline constexpr const char* SysObjectCopyRelationsText =
    "Копирование топологических отношений не реализовано";
inline constexpr const char* SysObjectPasteRefBookText = "Вставка справочников не реализована";
inline constexpr const char* SysObjectPasteRelationsText = "Paste Relations";

// Writes the stream of the item's stored object (with its nested records when
// withSubObjects) and puts it on the clipboard under the matching format.
// Items that are no stored objects' write nothing and leave the clipboard.
void CopyToClipboard(TBrowsedObject& item, bool withSubObjects);
// Creates new objects from the clipboard in the paste context of item (the
// objects at and above its stored object) and focuses the new top object.
// The whole block is read and checked before anything is created; the
// program-wide stream version is the block's while it is read.
void PasteFromClipboard(TBrowsedObject& item);

} // namespace korvo
