// The byte forms shared by the Paradox table files: field types and their
// record encodings, the common file header of .DB and .PX files, and the
// checked file access used by the table, index and blob files. Values in
// records are big-endian with the sign bit flipped so that bytes compare as
// numbers; everything else in the files is little-endian. Text is windows-1251.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace korvo::paradox {

// A malformed, refused or unusable table file; the message names the file.
KORVO_DECLARE_EXCEPTION(EParadoxError, Exception);

enum class TPxFieldType : uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Binary = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

// A field as the header describes it. For blob types (Memo, Binary, FmtMemo,
// Ole, Graphic) Size is the length of the leader kept in the record; the
// record holds Size + 10 bytes. For BCD Size is the number of decimal places
// (0 to 32; the header's size byte holds it, the record always 17 bytes).
// Required is kept in the header behind the sort order name (see
// ParadoxFormat.cpp); other engines leave it unset.
struct TPxFieldDef {
    std::string Name;
    TPxFieldType Type = TPxFieldType::Alpha;
    uint16_t Size = 0;
    bool Required = false;
};

using TPxBytes = std::vector<uint8_t>;
// A field value: null; Logical; Short, Long and AutoInc; Number, Money and
// dates and times (TDateTime); text of Alpha and memos (UTF-8); bytes of the
// binary blob types (formatted memos too) and Bytes. A BCD value reads as
// its decimal text ("-12.50", as many decimals as the field has) and is
// written from such a text, a double or an integer.
using TPxValue = std::variant<std::monostate, bool, int32_t, double, std::string, TPxBytes>;

constexpr uint8_t kPxVersion7 = 12;
constexpr uint16_t kPxCodePage = 1251;
constexpr size_t kPxBlobPointerSize = 10;
constexpr size_t kPxMaxNameLength = 25;
constexpr uint16_t kPxMaxAlphaSize = 255;
constexpr uint16_t kPxMaxLeaderSize = 240;
constexpr uint16_t kPxMaxBcdDecimals = 32;

bool IsBlobType(TPxFieldType type) noexcept;
bool IsKnownFieldType(uint8_t code) noexcept;
// The bytes a field takes in a record; 0 for a size the type cannot have.
uint16_t RecordBytesOf(TPxFieldType type, uint16_t size) noexcept;
// The size byte of a field in a header, and the field's Size from it (the
// leader or text size; a BCD field's decimals).
uint8_t HeaderSizeByteOf(TPxFieldType type, uint16_t size) noexcept;
uint16_t DefSizeOf(TPxFieldType type, uint8_t sizeByte) noexcept;
const char* FieldTypeName(TPxFieldType type) noexcept;

// Little-endian access to header and block fields.
inline uint16_t PxGet16(const uint8_t* p) noexcept { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t PxGet32(const uint8_t* p) noexcept {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PxPut16(uint8_t* p, uint16_t v) noexcept {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PxPut32(uint8_t* p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Record value forms of the plain (non-blob) types. A null is all zero bytes.
void EncodePlainValue(const TPxFieldDef& def, const TPxValue& value, std::span<uint8_t> out);
TPxValue DecodePlainValue(TPxFieldType type, std::span<const uint8_t> bytes);

// BCD: byte 0 holds the sign (0x80 set for positive and zero) over 0x40 and
// the number of decimals in its low 6 bits; then 32 decimal digits, one per
// nibble from the high nibble of byte 1, the last `decimals` of them after
// the point. A negative number has every digit nibble inverted (15 - d).
// A text of digits with an optional sign and point; more decimals than the
// field has are rounded half away from zero; more than 32 digits raise.
TPxBytes EncodeBcd(std::string_view decimalText, uint16_t decimals, const std::string& fieldName);
std::string DecodeBcd(std::span<const uint8_t> bytes);
// The shortest decimal text that reads back as value ("0.1", "-250").
std::string PxDecimalTextOf(double value, const std::string& fieldName);

// Compares two records' values of one field in key order: nulls first, text
// by the windows-1251 collation, numbers by their byte forms.
int CompareFieldBytes(TPxFieldType type, std::span<const uint8_t> a, std::span<const uint8_t> b);
// Two byte strings of n <= 8 bytes in the order memcmp gives them: the form
// numbers and dates compare by.
inline int PxCompareWordBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    uint64_t x = 0, y = 0;
    for (size_t i = 0; i < n; ++i) {
        x = (x << 8) | a[i];
        y = (y << 8) | b[i];
    }
    return int(x > y) - int(x < y);
}

// The common header of .DB and .PX files (offsets 0x00..0x57 and, for data
// files of version 4 and later, the extension up to 0x77).
namespace hdr {
constexpr size_t RecordSize = 0x00, HeaderSize = 0x02, FileType = 0x04, TableSize = 0x05, NumRecords = 0x06,
                 NextBlock = 0x0A, FileBlocks = 0x0C, FirstBlock = 0x0E, LastBlock = 0x10, IndexRoot = 0x1E,
                 IndexLevels = 0x20, NumFields = 0x21, KeyFields = 0x23, Encryption1 = 0x25, SortOrder = 0x29,
                 ChangeCount1 = 0x2D, Version = 0x39, MaxBlocks = 0x3A, AutoInc = 0x49, FixedEnd = 0x58,
                 FileVer2 = 0x58, FileVer3 = 0x5A, Encryption2 = 0x5C, UpdateTime = 0x60, HiFieldId = 0x64,
                 NumFields2 = 0x68, CodePage = 0x6A, ExtendedEnd = 0x78;
// Secondary index tables keep their unique and descending flags and the
// number of indexed fields (before the primary key fields) in two of the
// extension's spare bytes.
constexpr size_t IndexFlags = 0x6C, IndexFieldCount = 0x6D;
constexpr uint8_t IndexUnique = 0x01, IndexDescending = 0x02;
}

// Data files (0, 2 and the secondary index tables 3, 5, 6, 8) hold records;
// block indexes (1: .PX, 4: .Ynn, 7: .YGn) hold the first keys of blocks.
enum class TPxFileType : uint8_t {
    KeyedData = 0,
    PrimaryIndex = 1,
    UnkeyedData = 2,
    SecondaryData = 3,
    SecondaryIndex = 4,
    IncSecondaryData = 5,
    CompositeData = 6,
    CompositeIndex = 7,
    IncCompositeData = 8,
};
bool IsBlockIndexType(uint8_t fileType) noexcept;

// What the header of a .DB or .PX file says, after every check against the file.
struct TPxHeader {
    uint16_t RecordSize = 0;
    uint16_t HeaderSize = 0;
    uint8_t FileType = 0;
    uint32_t BlockSize = 0;
    uint32_t NumRecords = 0;
    uint16_t FileBlocks = 0;
    uint16_t FirstBlock = 0;
    uint16_t LastBlock = 0;
    uint16_t IndexRoot = 0;
    uint8_t IndexLevels = 0;
    uint16_t KeyFields = 0;
    uint8_t Version = 0;
    uint16_t CodePage = 0;
    uint8_t IndexFlags = 0;
    uint8_t IndexFieldCount = 0;
    std::string TableName;
    std::vector<TPxFieldDef> Fields;
};

// Parses and checks a header read from a file of fileSize bytes. fileName is
// for the messages. Raises EParadoxError for anything the file cannot hold.
TPxHeader ParsePxHeader(std::span<const uint8_t> bytes, uint64_t fileSize, const std::string& fileName);
// The header bytes of a new file (version 7, code page 1251), headerSize bytes long.
TPxBytes BuildPxHeader(const TPxHeader& header, std::string_view tableName);
// The bytes the required flags take in a header (none when no field is required).
size_t PxRequiredFlagsBytes(const std::vector<TPxFieldDef>& fields);
// The minimal header length: whatever is read first to learn the real size.
constexpr size_t kPxMinHeader = hdr::FixedEnd;

// Where two byte strings of size bytes differ: each run [first, last) that
// starts and ends with a changed byte, split where kPxChangeGap bytes or more
// stay as they were, into runs (emptied first). All of old when fresh is null.
constexpr size_t kPxChangeGap = 32;
using TPxRuns = std::vector<std::pair<size_t, size_t>>;
void PxChangedRuns(const uint8_t* old, const uint8_t* fresh, size_t size, TPxRuns& runs);

// A change the files of a table are about to receive on disk: a write, a
// truncation, a file created or removed. Tests set a hook to stop the
// program (or fail the change) at every such step; none is set otherwise.
using TPxDiskStepHook = std::function<void()>;
// Replaces the hook; returns the old one.
TPxDiskStepHook SetPxDiskStepHook(TPxDiskStepHook hook);
// Runs the hook, when one is set, before a change reaches the disk.
void PxDiskStep();

// An open file with reads and writes at offsets; every read is checked
// against the file's size. The size is learnt once at open and then kept
// by the writes: the table's lock keeps other writers away. Closes on
// destruction.
//
// A writable file on a local file system that overwrites in place is also
// mapped: reads and writes inside the file's size copy to and from the page
// cache with no system call, so a change reaches the file exactly as a
// write would (a killed process leaves it there). Writes that grow the file,
// and every file elsewhere, go through pwrite.
//
// A buffered file keeps its writes and truncations in memory, in order,
// until ApplyPending writes them or DiscardPending drops them; reads and
// Size see them meanwhile. A write marked fresh goes to space whose
// earlier bytes nobody needs back (no undo copy is kept of them). A writer
// that knows what the file holds where it writes hands that over (Was), so
// that the undo copy needs no read.
class TPxFile {
public:
    struct TPendingOp {
        uint64_t Offset = 0; // a truncation: the new size
        TPxBytes Bytes;
        TPxBytes Was;        // what the file holds under the first Was.size() bytes
        bool Fresh = false;  // the bytes past Was need no undo copy
        bool OneRun = false; // Bytes and Was are one run of changes as PxChangedRuns finds them
        bool Truncation = false;
    };

    TPxFile() = default;
    TPxFile(const std::string& path, bool writable, bool create);
    ~TPxFile();
    TPxFile(TPxFile&& other) noexcept;
    TPxFile& operator=(TPxFile&& other) noexcept;
    TPxFile(const TPxFile&) = delete;
    TPxFile& operator=(const TPxFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    const std::string& Path() const { return path_; }
    // The size with the pending changes.
    uint64_t Size() const;
    // The size the file has on disk.
    uint64_t DiskSize() const { return diskSize_; }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const;
    TPxBytes ReadAt(uint64_t offset, size_t size) const;
    // Reads what the disk holds, pending changes left out.
    void ReadDiskAt(uint64_t offset, void* buffer, size_t size) const;
    void WriteAt(uint64_t offset, const void* buffer, size_t size, bool fresh = false);
    // A write whose first was.size() bytes replace was (what the file or its
    // pending changes hold there); freshTail as fresh for the rest. When was
    // covers the write, only the runs that differ are kept.
    void WriteOver(uint64_t offset, std::span<const uint8_t> bytes, std::span<const uint8_t> was, bool freshTail);
    void Truncate(uint64_t size);

    // Whether this object made the file (and no one has asked since).
    bool TakeCreated() { return std::exchange(created_, false); }
    void MarkCreated() { created_ = true; }

    void SetBuffered(bool buffered);
    bool Buffered() const { return buffered_; }
    bool HasPending() const { return pendingCount_ > 0; }
    std::span<const TPendingOp> Pending() const { return {pending_.data(), pendingCount_}; }
    void ApplyPending();
    void DiscardPending();

private:
    void WriteToDisk(uint64_t offset, const uint8_t* bytes, size_t size);
    void TruncateOnDisk(uint64_t size);
    void MapGrown(uint64_t from) noexcept;
    // The mapped bytes of [offset, offset + size) when the range lies inside
    // the file on disk and the file can be mapped; null otherwise.
    uint8_t* Mapped(uint64_t offset, size_t size) const;
    void Unmap() noexcept;

    int fd_ = -1;
    bool mappable_ = false;
    mutable uint8_t* map_ = nullptr;
    mutable size_t mapSize_ = 0;
    std::string path_;
    uint64_t size_ = 0;
    uint64_t diskSize_ = 0;
    bool buffered_ = false;
    bool created_ = false;
    // The pending operations are the first pendingCount_; the rest keep
    // their buffers for the next ones.
    std::vector<TPendingOp> pending_;
    size_t pendingCount_ = 0;
    TPxRuns runs_; // where a write changes the file
    TPendingOp& AddPending(uint64_t offset, bool truncation);
    void DropPending(size_t count) noexcept;
};

[[noreturn]] void RaisePxCorrupt(const std::string& fileName, const std::string& what);

} // namespace korvo::paradox
