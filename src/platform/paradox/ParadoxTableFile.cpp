// Tables as file sets in a database folder: creating, opening, record changes
// in the block chain and the folder operations (see ParadoxTableFile.h).
#include "platform/paradox/ParadoxTableFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <type_traits>

#include "platform/CodePages.h"
#include "platform/DebugOutput.h"
#include "platform/paradox/ParadoxIndexFile.h"

namespace korvo::paradox {

namespace fs = std::filesystem;

namespace {

// Open tables of this process by the path of their .DB file.
struct TPxTableRegistry {
    // Open holds this while it loads a table, so two threads opening the same table get one object
    // and not two that compete for the file lock.
    std::mutex Mutex;
    // The pointers are weak: a table closes when its last user lets it go, and its entry then
    // counts as closed until Open clears it out.
    std::map<std::string, std::weak_ptr<TParadoxTableFile>> Tables;
};

TPxTableRegistry& PxTableRegistry() {
    static TPxTableRegistry registry;
    return registry;
}

// Until SetPxRepairLog puts another function in place, the lines go to the debug output.
TPxRepairLog& PxRepairLogRef() {
    static TPxRepairLog log = [](const std::string& line) { OutputDebugString(line); };
    return log;
}

void LogPxRepair(const std::string& line) noexcept {
    try {
        if (const auto& log = PxRepairLogRef()) log(line);
    } catch (...) {
        // A log that fails loses the line, never the table.
    }
}

// A read-only table found something to repair; Open reopens it writable.
class EPxNeedsRepair : public EParadoxError {
public:
    using EParadoxError::EParadoxError;
};

// The leading dot is dropped: "Orders.DB" gives "DB", and a path without an extension gives an
// empty string.
std::string PxExtensionOfPath(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// A table name is a plain file name, given with or without its ".DB".
std::string PxBaseNameOf(const std::string& name) {
    // "Orders.db" and "Orders" both give "Orders". Separators, control characters and ".." are
    // refused, because the result is joined to the folder and must name a file directly inside it.
    std::string base = name;
    if (base.size() > 3 && SameText(std::string_view(base).substr(base.size() - 3), ".db")) base.resize(base.size() - 3);
    const bool bad = base.empty() || base == "." || base == ".." || base.size() > 255 ||
                     std::any_of(base.begin(), base.end(), [](char c) {
                         return c == '/' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7F;
                     });
    if (bad || base.find("..") != std::string::npos) throw EParadoxError("Invalid table name \"" + name + "\"");
    return base;
}

void CheckPxFolder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw EParadoxError("Folder \"" + folder + "\" does not exist");
}

// An empty result means that the file does not belong to base. For the base "orders", "Orders.DB"
// gives "DB", while "Orders.old.DB" gives "old.DB", which IsPxSetExtension turns down.
std::string PxExtensionOf(const std::string& fileName, const std::string& base) {
    if (fileName.size() <= base.size() + 1 || fileName[base.size()] != '.') return {};
    if (!SameText(std::string_view(fileName).substr(0, base.size()), base)) return {};
    return fileName.substr(base.size() + 1);
}

// The secondary index files: Xnn and Ynn (nn a field number in hex), XGn and
// YGn (n a hex digit); data (X) or block index (Y).
bool IsPxSecondaryExtension(const std::string& ext, char kind) {
    // "X0A" and "xG3" pass for kind 'X'; "XGG" does not, because the last character has to be a
    // hex digit.
    if (ext.size() != 3 || std::toupper((unsigned char)ext[0]) != kind) return false;
    const auto hex = [](char c) { return std::isxdigit((unsigned char)c) != 0; };
    return (hex(ext[1]) || ext[1] == 'G' || ext[1] == 'g') && hex(ext[2]);
}

// The extensions of a table's file set: DB, PX, MB, VAL, the secondary
// index files and the journal (JNL).
bool IsPxSetExtension(const std::string& ext) {
    for (const char* known : {"DB", "PX", "MB", "VAL", "JNL"})
        if (SameText(ext, known)) return true;
    return IsPxSecondaryExtension(ext, 'X') || IsPxSecondaryExtension(ext, 'Y');
}

// The files of the set in folder, by their names on disk.
std::vector<std::string> PxFileSetOf(const std::string& folder, const std::string& base) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list here and no error; the folder operations
    // call CheckPxFolder beforehand.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string fileName = entry.path().filename().string();
        const std::string ext = PxExtensionOf(fileName, base);
        if (!ext.empty() && IsPxSetExtension(ext) && entry.is_regular_file(ec)) names.push_back(fileName);
    }
    // Sorted without regard to case, so that the secondary indexes load in
    // one order whatever the folder's: Xnn by field number, then XGn.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return AnsiUpperCase(a) < AnsiUpperCase(b); });
    return names;
}

// The name on disk of the set's file with extension ext; base.EXT when none.
std::string PxSetFileName(const std::string& folder, const std::string& base, const std::string& ext) {
    for (const auto& fileName : PxFileSetOf(folder, base))
        if (SameText(PxExtensionOf(fileName, base), ext)) return fileName;
    return base + "." + ext;
}

std::string PxJoin(const std::string& folder, const std::string& fileName) { return (fs::path(folder) / fileName).string(); }

// Takes the advisory lock without waiting; false when another holder keeps it.
bool TryPxLock(int fd, bool exclusive) {
    // A signal that interrupts the call is no answer, so it is tried again. The lock belongs to
    // the open file behind fd and ends when that is closed.
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return false;
    }
    return true;
}

bool IsPxTableOpen(const std::string& dbPath) {
    auto& registry = PxTableRegistry();
    std::lock_guard lock(registry.Mutex);
    // The path must be brought to the same form as the key in Open, or an open table would not be
    // found. An expired entry is a table that has been closed.
    const auto it = registry.Tables.find(fs::absolute(dbPath).lexically_normal().string());
    return it != registry.Tables.end() && !it->second.expired();
}

// Raises "in use" when this or another process has the table open.
void CheckPxTableFree(const std::string& dbPath) {
    if (IsPxTableOpen(dbPath)) throw EParadoxError("Table \"" + dbPath + "\" is in use");
    // The probe's own lock ends with the probe, when this function returns.
    TPxFile probe(dbPath, false, false);
    if (!TryPxLock(probe.Handle(), true)) throw EParadoxError("Table \"" + dbPath + "\" is in use");
}

// The header of a data file: the fixed part, per field its description, name
// pointer, field number and name, the table name and the sort order name,
// in whole 2 KB pieces.
uint16_t PxHeaderSizeFor(const std::vector<TPxFieldDef>& fields) {
    // Names count in the bytes of their Windows-1251 form plus a closing zero, not in UTF-8 bytes.
    // The sum is rounded up to whole pieces: 2048 bytes stay 2048, and 2049 become 4096.
    size_t bytes = hdr::ExtendedEnd + 4 + 261 + 8 + PxRequiredFlagsBytes(fields);
    for (const auto& def : fields)
        bytes += 8 + Utf8ToCp1251(def.Name).size() + 1;
    return uint16_t((bytes + 0x7FF) / 0x800 * 0x800);
}

std::string FindPxDbFile(const std::string& folder, const std::string& base) {
    for (const auto& fileName : PxFileSetOf(folder, base))
        if (SameText(PxExtensionOf(fileName, base), "DB")) return fileName;
    return {};
}

} // namespace

// --- folder operations -----------------------------------------------------

std::vector<std::string> TParadoxTableFile::ListTables(const std::string& folder) {
    CheckPxFolder(folder);
    std::vector<std::string> names;
    std::error_code ec;
    // Only names longer than the extension are listed, so a file called just ".db" is not a table.
    // The case of each name is kept as on disk.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string fileName = entry.path().filename().string();
        if (fileName.size() > 3 && SameText(std::string_view(fileName).substr(fileName.size() - 3), ".db") &&
            entry.is_regular_file(ec))
            names.push_back(fileName.substr(0, fileName.size() - 3));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    return names;
}

bool TParadoxTableFile::Exists(const std::string& folder, const std::string& name) {
    CheckPxFolder(folder);
    return !FindPxDbFile(folder, PxBaseNameOf(name)).empty();
}

void TParadoxTableFile::Create(const std::string& folder, const std::string& name, const std::vector<TPxFieldDef>& fields,
                               uint16_t keyFields, const std::vector<TPxIndexDef>& indexes) {
    CheckPxFolder(folder);
    const std::string base = PxBaseNameOf(name);
    // A single leftover file, such as a blob file or a journal, is enough to refuse. The cleanup
    // below depends on this, as it deletes every file of the set when a step fails.
    if (!PxFileSetOf(folder, base).empty()) throw EParadoxError("Table \"" + base + "\" already exists");
    if (fields.empty() || fields.size() > 255) throw EParadoxError("A table has 1 to 255 fields");
    if (keyFields > fields.size()) throw EParadoxError("More key fields than fields");
    TPxHeader h;
    h.FileType = uint8_t(keyFields ? TPxFileType::KeyedData : TPxFileType::UnkeyedData);
    h.KeyFields = keyFields;
    h.Fields = fields;
    uint32_t recordSize = 0;
    bool hasBlobs = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& def = fields[i];
        const std::string what = "field \"" + def.Name + "\" of table \"" + base + "\"";
        if (def.Name.empty() || Utf8Length(def.Name) > kPxMaxNameLength ||
            std::any_of(def.Name.begin(), def.Name.end(), [](char c) { return (unsigned char)c < 0x20; }))
            throw EParadoxError("Invalid name of " + what);
        for (size_t j = 0; j < i; ++j)
            if (AnsiSameText(fields[j].Name, def.Name)) throw EParadoxError("Duplicate " + what);
        if (!IsKnownFieldType(uint8_t(def.Type))) throw EParadoxError("Cannot create a field of unknown type: " + what);
        // A size of 0 bytes is how an invalid type and size pair shows itself.
        const uint16_t bytes = RecordBytesOf(def.Type, def.Size);
        if (bytes == 0 || (def.Type == TPxFieldType::Bcd && def.Size > kPxMaxBcdDecimals))
            throw EParadoxError("Invalid size of " + what);
        if (i < keyFields && IsBlobType(def.Type)) throw EParadoxError("A blob cannot be a key: " + what);
        hasBlobs = hasBlobs || IsBlobType(def.Type);
        recordSize += bytes;
    }
    h.RecordSize = uint16_t(recordSize);
    // This takes the smallest block that holds one record beside the 6-byte block head: a record
    // of 4090 bytes fits 4 KB, one of 4091 needs 8 KB. When none fits, BlockSize is left at 32 KB
    // and the test after the loop raises the error.
    for (uint32_t code : {4u, 8u, 16u, 32u}) {
        h.BlockSize = code * 1024;
        if (recordSize + 6 <= h.BlockSize) break;
    }
    if (recordSize + 6 > h.BlockSize) throw EParadoxError("Records of table \"" + base + "\" are too long");
    h.HeaderSize = PxHeaderSizeFor(fields);

    const std::string dbPath = PxJoin(folder, base + ".DB");
    try {
        {
            TPxFile db(dbPath, true, true);
            const TPxBytes header = BuildPxHeader(h, base);
            db.WriteAt(0, header.data(), header.size());
        }
        if (keyFields) {
            const std::string pxPath = PxJoin(folder, base + ".PX");
            TPxFile(pxPath, true, true);
            // The new table has no data blocks, so its primary index gets the key fields and an
            // empty list of entries.
            TParadoxIndexFile::Write(pxPath, std::vector<TPxFieldDef>(fields.begin(), fields.begin() + keyFields),
                                     h.BlockSize, {});
        }
        if (hasBlobs) {
            const std::string mbPath = PxJoin(folder, base + ".MB");
            TParadoxBlobFile::Create(mbPath);
        }
        // Secondary indexes are made by AddIndex, which needs an open, writable table. Primary
        // definitions in the list are passed over, as keyFields has already settled the key. If
        // AddIndex throws, the table is closed on the way out, before the files are deleted below.
        if (std::any_of(indexes.begin(), indexes.end(), [](const TPxIndexDef& d) { return !d.Primary; })) {
            const auto table = Open(folder, base, true);
            for (const auto& def : indexes)
                if (!def.Primary) table->AddIndex(def);
        }
    } catch (...) {
        // The set was empty before: everything in it now is ours.
        for (const auto& fileName : PxFileSetOf(folder, base))
            ::unlink(PxJoin(folder, fileName).c_str());
        throw;
    }
}

void TParadoxTableFile::Rename(const std::string& folder, const std::string& name, const std::string& newName) {
    CheckPxFolder(folder);
    const std::string base = PxBaseNameOf(name), newBase = PxBaseNameOf(newName);
    const std::string dbFile = FindPxDbFile(folder, base);
    if (dbFile.empty()) throw EParadoxError("Table \"" + base + "\" does not exist");
    // A new name that differs only in case is the same file set, so finding its files is no
    // conflict.
    if (!SameText(base, newBase) && !PxFileSetOf(folder, newBase).empty())
        throw EParadoxError("Table \"" + newBase + "\" already exists");
    CheckPxTableFree(PxJoin(folder, dbFile));
    for (const auto& fileName : PxFileSetOf(folder, base)) {
        const std::string target = PxJoin(folder, newBase + "." + PxExtensionOf(fileName, base));
        // Every file keeps its extension as on disk. Between different names, an existing target
        // makes the call fail, so a file that appeared since the check above is not overwritten.
        // For the same name in another case the flag is left out, since source and target may then
        // be identical.
        if (::renameat2(AT_FDCWD, PxJoin(folder, fileName).c_str(), AT_FDCWD, target.c_str(),
                        SameText(base, newBase) ? 0 : RENAME_NOREPLACE) != 0)
            throw EParadoxError("Cannot rename \"" + fileName + "\": " + std::strerror(errno));
    }
}

void TParadoxTableFile::Delete(const std::string& folder, const std::string& name) {
    CheckPxFolder(folder);
    const std::string base = PxBaseNameOf(name);
    const std::string dbFile = FindPxDbFile(folder, base);
    if (dbFile.empty()) throw EParadoxError("Table \"" + base + "\" does not exist");
    CheckPxTableFree(PxJoin(folder, dbFile));
    // The set includes the journal and the secondary indexes. One file left behind would make
    // Create refuse the name later.
    for (const auto& fileName : PxFileSetOf(folder, base))
        if (::unlink(PxJoin(folder, fileName).c_str()) != 0)
            throw EParadoxError("Cannot delete \"" + fileName + "\": " + std::strerror(errno));
}

std::shared_ptr<TParadoxTableFile> TParadoxTableFile::Open(const std::string& folder, const std::string& name, bool writable) {
    CheckPxFolder(folder);
    const std::string base = PxBaseNameOf(name);
    const std::string dbFile = FindPxDbFile(folder, base);
    if (dbFile.empty()) throw EParadoxError("Table \"" + base + "\" does not exist");
    // One normal form of the path, so that different spellings of the same folder lead to the same
    // open table.
    const std::string key = fs::absolute(PxJoin(folder, dbFile)).lexically_normal().string();
    auto& registry = PxTableRegistry();
    std::lock_guard lock(registry.Mutex);
    if (auto table = registry.Tables[key].lock()) {
        // The object is shared, so it becomes writable for everyone who holds it.
        if (writable) table->MakeWritable();
        return table;
    }
    // The lookup above may itself have added an empty entry; it goes here with those of closed
    // tables, so a load that fails leaves nothing behind.
    std::erase_if(registry.Tables, [](const auto& entry) { return entry.second.expired(); });
    const std::string tableBase = dbFile.substr(0, dbFile.size() - 3);
    const auto load = [&](bool forWriting) {
        std::shared_ptr<TParadoxTableFile> table(new TParadoxTableFile(folder, tableBase, forWriting));
        // The table comes before its secondary indexes, because LoadSecondaries compares them with
        // its fields, key and record count.
        table->Load();
        table->LoadSecondaries();
        return table;
    };
    std::shared_ptr<TParadoxTableFile> table;
    try {
        table = load(writable);
    } catch (const EPxNeedsRepair&) {
        if (writable) throw;
        // The repairing table is a temporary that is destroyed at the end of this statement, and
        // its exclusive lock goes with it. If it were kept, the shared lock wanted by the next
        // line would be refused.
        load(true); // repairs, and closes again
        table = load(false);
    }
    registry.Tables[key] = table;
    return table;
}

TPxRepairLog SetPxRepairLog(TPxRepairLog log) {
    // The previous log is handed back so that a caller can restore it. An empty function silences
    // the messages, since LogPxRepair tests it before each call.
    TPxRepairLog old = std::move(PxRepairLogRef());
    PxRepairLogRef() = std::move(log);
    return old;
}

// --- opening -----------------------------------------------------------------

TParadoxTableFile::TParadoxTableFile(std::string folder, std::string name, bool writable)
    : folder_(std::move(folder)), name_(std::move(name)), dbPath_(PxJoin(folder_, name_ + ".DB")), writable_(writable) {
    // The three paths take the names as they are on disk, whatever the case of their extensions; a
    // file that is missing gets the upper case form for when it is created.
    dbPath_ = PxJoin(folder_, PxSetFileName(folder_, name_, "DB"));
    pxPath_ = PxJoin(folder_, PxSetFileName(folder_, name_, "PX"));
    mbPath_ = PxJoin(folder_, PxSetFileName(folder_, name_, "MB"));
    extensions_ = {PxExtensionOfPath(dbPath_), PxExtensionOfPath(pxPath_), PxExtensionOfPath(mbPath_)};
    // The lock has a handle of its own that stays open as long as the table. db_ can then be
    // closed and opened again, as Reload and MakeWritable do, without letting the lock go. A
    // writer needs it alone, while readers share it.
    lock_ = TPxFile(dbPath_, false, false);
    if (!TryPxLock(lock_.Handle(), writable)) throw EParadoxError("Table \"" + dbPath_ + "\" is in use");
    // Nobody writes while we hold the lock: a journal that would roll back
    // is what a crash left.
    if (writable) {
        journal_ = std::make_unique<TPxJournal>(folder_, name_);
        // The roll-back has to come before db_ is opened and Load reads anything, and after the
        // lock was taken; a journal seen without the lock could belong to a writer still at work.
        if (TPxJournal::Recover(folder_, name_)) LogPxRepair("Table \"" + dbPath_ + "\": a change cut short was rolled back");
    } else if (TPxJournal::IsPending(folder_, name_)) {
        throw EPxNeedsRepair("Table \"" + dbPath_ + "\" holds a change cut short");
    }
    db_ = TPxFile(dbPath_, writable, false);
}

// A store is the file of one secondary index. It takes no lock and has no journal: the table that
// owns it holds the lock, and ChangeParts puts the store's files into that table's journal.
TParadoxTableFile::TParadoxTableFile(TStoreTag, std::string dbPath, std::string pxPath, bool writable)
    : dbPath_(std::move(dbPath)), pxPath_(std::move(pxPath)), writable_(writable), isStore_(true) {
    const fs::path path(dbPath_);
    folder_ = path.parent_path().string();
    name_ = path.stem().string();
    extensions_ = {PxExtensionOfPath(dbPath_), PxExtensionOfPath(pxPath_), {}};
    db_ = TPxFile(dbPath_, writable, false);
}

TParadoxTableFile::~TParadoxTableFile() {
    if (!journal_) return;
    try {
        // A transaction still open when the table closes is given up. If the roll-back throws,
        // Remove is not reached.
        if (inTransaction_) {
            inTransaction_ = false;
            journal_->RollBack();
        }
        // After a failed undo the journal is still needed, so it is left for Recover at the next
        // opening.
        if (!broken_) journal_->Remove();
    } catch (...) {
        // The journal stays: the next opening rolls it back.
    }
}

void TParadoxTableFile::NeedRepair(const std::string& what) {
    // Called before each repair writes or deletes anything. A read-only table leaves here by the
    // exception, with its files untouched, and Open then loads it writable once; a writable one
    // logs the reason and the caller goes on to repair.
    if (!writable_) throw EPxNeedsRepair("Table \"" + dbPath_ + "\" needs a repair: " + what);
    LogPxRepair("Table \"" + dbPath_ + "\": " + what + "; repaired");
}

void TParadoxTableFile::MakeWritable() {
    std::lock_guard lock(mutex_);
    if (writable_) return;
    // The shared lock is turned into an exclusive one on the same handle, which fails while
    // another process reads the table.
    if (!TryPxLock(lock_.Handle(), true)) throw EParadoxError("Table \"" + dbPath_ + "\" is in use");
    db_ = TPxFile(dbPath_, true, false);
    if (!isStore_) journal_ = std::make_unique<TPxJournal>(folder_, name_);
    if (mb_) {
        const std::string mbPath = mb_->Path(); // emplace ends the old file first
        mb_.emplace(mbPath, true);
    }
    // Stores follow their table. Their block index files, like the table's own, are not opened
    // here; WriteBlockIndex opens them at the first change.
    for (auto& index : secondaries_) {
        index.Store->db_ = TPxFile(index.Store->dbPath_, true, false);
        index.Store->writable_ = true;
    }
    writable_ = true;
}

void TParadoxTableFile::Load() {
    const uint64_t size = db_.Size();
    // The header size is a 16-bit number, so the first 64 KB hold the whole header, and the copy
    // into headerBytes_ below stays inside head.
    const TPxBytes head = db_.ReadAt(0, size_t(std::min<uint64_t>(size, 0x10000)));
    header_ = ParsePxHeader(head, size, dbPath_);
    const auto type = TPxFileType(header_.FileType);
    const bool tableType = type == TPxFileType::KeyedData || type == TPxFileType::UnkeyedData;
    // A table must be of one of the two data types; a store must be neither a table nor a block
    // index.
    if (isStore_ ? tableType || IsBlockIndexType(header_.FileType) : !tableType)
        RaisePxCorrupt(dbPath_, isStore_ ? "not a secondary index" : "an index file, not a table");
    // Without key fields the table counts as unkeyed: records are added at the end, and no block
    // index or secondary index is kept.
    if (type == TPxFileType::UnkeyedData) header_.KeyFields = 0;
    if (isStore_ && (header_.KeyFields == 0 || header_.IndexFieldCount == 0 || header_.IndexFieldCount > header_.KeyFields))
        RaisePxCorrupt(dbPath_, "bad secondary index fields");
    // Only secondary index tables order their indexed fields by the flags.
    descending_.assign(header_.KeyFields, false);
    // Only the indexed fields run backwards. The table's key fields that follow them in each entry
    // stay ascending.
    if (isStore_ && (header_.IndexFlags & hdr::IndexDescending))
        std::fill_n(descending_.begin(), header_.IndexFieldCount, true);
    headerBytes_.assign(head.begin(), head.begin() + header_.HeaderSize);
    autoInc_ = PxGet32(headerBytes_.data() + hdr::AutoInc);
    size_t offset = 0;
    for (size_t i = 0; i < header_.Fields.size(); ++i) {
        // Offsets are running sums, and keySize_ ends up as the end of the last key field. With
        // key fields of 4 and 10 bytes, the first three offsets are 0, 4 and 14, and keySize_ is
        // 14.
        fieldOffsets_.push_back(offset);
        fieldBytes_.push_back(RecordBytesOf(header_.Fields[i].Type, header_.Fields[i].Size));
        offset += RecordBytesOf(header_.Fields[i].Type, header_.Fields[i].Size);
        if (i < header_.KeyFields) {
            if (IsBlobType(header_.Fields[i].Type)) RaisePxCorrupt(dbPath_, "a blob field in the key");
            keySize_ = offset;
        }
    }

    // Walk the chain: every block once, each count within the block. A
    // block past the header's block count but inside the file is one a
    // crash kept the header from counting.
    chainIndex_.assign(size_t(header_.FileBlocks) + 1, -1);
    const int32_t recordSize = header_.RecordSize;
    const uint64_t blocksInFile = (db_.Size() - header_.HeaderSize) / header_.BlockSize;
    uint16_t number = header_.FirstBlock;
    uint16_t lastNumber = header_.FileBlocks;
    uint64_t total = 0;
    while (number != 0) {
        // Block numbers start at 1, and 0 ends the chain. The limit is what the file really holds,
        // not what the header claims.
        if (number > blocksInFile) RaisePxCorrupt(dbPath_, "the block chain is broken");
        if (number >= chainIndex_.size()) chainIndex_.resize(size_t(number) + 1, -1);
        if (chainIndex_[number] != -1) RaisePxCorrupt(dbPath_, "the block chain is broken");
        lastNumber = std::max(lastNumber, number);
        uint8_t blockHead[6];
        db_.ReadAt(BlockOffset(number), blockHead, sizeof blockHead);
        // The word holds the offset of the last record, as a signed number. With records of 50
        // bytes, three records give 100, so 150 bytes are used; an empty block holds -50, which
        // gives 0.
        const int32_t used = int32_t(int16_t(PxGet16(blockHead + 4))) + recordSize;
        if (used < 0 || used % recordSize != 0 || size_t(used / recordSize) > Capacity())
            RaisePxCorrupt(dbPath_, "bad record count in block " + std::to_string(number));
        const uint16_t count = uint16_t(used / recordSize);
        chainIndex_[number] = -2; // visited
        if (count == 0) {
            // Empty blocks are left out of blocks_, so code that steps through it can rely on each
            // block having a record. The links on disk still run through the empty block until the
            // next Commit writes them anew.
            relink_ = true;
        } else {
            TBlockInfo info{number, count, {}};
            // The first key of each block stays in memory, so that a search can choose the block
            // without reading any.
            if (keySize_) info.FirstKey = db_.ReadAt(BlockOffset(number) + 6, keySize_);
            blocks_.push_back(std::move(info));
        }
        total += count;
        number = PxGet16(blockHead);
    }
    numRecords_ = header_.NumRecords;
    // The chain is what counts. When the header disagrees, its counts are replaced in memory, in
    // headerBytes_ and in the file, so that later changes start from matching numbers.
    if (total != header_.NumRecords || lastNumber != header_.FileBlocks) {
        NeedRepair("the header counts " + std::to_string(header_.NumRecords) + " records in " +
                   std::to_string(header_.FileBlocks) + " blocks, the chain " + std::to_string(total) + " in " +
                   std::to_string(lastNumber));
        numRecords_ = uint32_t(total);
        header_.FileBlocks = lastNumber;
        uint8_t* p = headerBytes_.data();
        PxPut32(p + hdr::NumRecords, numRecords_);
        PxPut16(p + hdr::NextBlock, header_.FileBlocks);
        PxPut16(p + hdr::FileBlocks, header_.FileBlocks);
        db_.WriteAt(0, p, std::min<size_t>(headerBytes_.size(), hdr::ExtendedEnd));
    }
    // Built again because the block count may have changed above. From here on an entry is the
    // block's position in blocks_, or -1 for a block outside the chain; such blocks, the empty
    // ones among them, go to free_ for reuse.
    chainIndex_.assign(size_t(header_.FileBlocks) + 1, -1);
    for (size_t i = 0; i < blocks_.size(); ++i)
        chainIndex_[blocks_[i].Number] = int32_t(i);
    for (uint16_t n = 1; n <= header_.FileBlocks; ++n)
        if (chainIndex_[n] == -1) free_.insert(n);

    const bool hasBlobs = std::any_of(Fields().begin(), Fields().end(), [](const auto& d) { return IsBlobType(d.Type); });
    std::error_code ec;
    // A missing blob file is accepted here. DecodeField raises an error once a record points into
    // it, and EncodeRecord creates the file when the first long blob is stored.
    if (hasBlobs && fs::exists(mbPath_, ec)) {
        // A blob file a crash left empty, made by a change that never came
        // to be: no record points into it.
        if (fs::file_size(mbPath_, ec) == 0 && !ec) {
            NeedRepair("the blob file is empty");
            PxDiskStep();
            ::unlink(mbPath_.c_str());
        } else {
            mb_.emplace(mbPath_, writable_);
        }
    }
}

// --- reading -----------------------------------------------------------------

std::vector<TPxIndexDef> TParadoxTableFile::Indexes() const {
    // The primary index comes first, then the secondary ones in the order they were loaded or
    // added. An unkeyed table has none.
    std::vector<TPxIndexDef> out;
    if (!Keyed()) return out;
    TPxIndexDef primary;
    primary.Primary = primary.Unique = true;
    for (uint16_t i = 0; i < header_.KeyFields; ++i)
        primary.Fields.push_back(header_.Fields[i].Name);
    out.push_back(std::move(primary));
    for (const auto& index : secondaries_)
        out.push_back(index.Def);
    return out;
}

uint32_t TParadoxTableFile::RecordCount() const {
    std::lock_guard lock(mutex_);
    return numRecords_;
}

int TParadoxTableFile::IndexOfField(const std::string& name) const {
    for (size_t i = 0; i < Fields().size(); ++i)
        if (AnsiSameText(Fields()[i].Name, name)) return int(i);
    return -1;
}

size_t TParadoxTableFile::ChainIndexOf(TPxRecordRef ref) const {
    // Callers hand in refs that may be out of date, so block and slot are both checked before use.
    // A ref holds the block's number, not its place in the chain, and so still finds the block
    // after others were put in front of it.
    if (ref.Block == 0 || ref.Block >= chainIndex_.size() || chainIndex_[ref.Block] < 0 ||
        ref.Slot >= blocks_[size_t(chainIndex_[ref.Block])].Count)
        throw EParadoxError("No such record in \"" + dbPath_ + "\"");
    return size_t(chainIndex_[ref.Block]);
}

const uint8_t* TParadoxTableFile::CachedRecords(const TBlockInfo& block) const {
    // The cache holds one block. Its count word is compared as well as its number, so a copy that
    // no longer agrees with the list of blocks is read again. The returned pointer lasts until
    // another block is read or written.
    const uint16_t countWord = uint16_t(int16_t((block.Count - 1) * header_.RecordSize));
    if (cachedBlock_ != block.Number || PxGet16(cachedRaw_.data() + 4) != countWord) {
        // The cache is marked empty first, and its buffer as possibly not zero anywhere, so a read
        // that throws leaves nothing behind that would pass for a block.
        cachedBlock_ = 0;
        const size_t zerosWere = std::min<size_t>(cachedZerosFrom_, header_.BlockSize);
        cachedZerosFrom_ = header_.BlockSize;
        cachedRaw_.resize(header_.BlockSize);
        // A block this table wrote has zeros past its records: only they are read.
        const bool zeroTail = block.Number < zeroTails_.size() && zeroTails_[block.Number];
        // When the buffer last held data up to 3000 and the new block uses 1006 bytes, 1006 are
        // read and the bytes from 1006 to 3000 are cleared. Everything past the records is then
        // zero, as it is in the file.
        const size_t used = zeroTail ? 6 + size_t(block.Count) * header_.RecordSize : cachedRaw_.size();
        db_.ReadAt(BlockOffset(block.Number), cachedRaw_.data(), used);
        if (zerosWere > used) std::fill(cachedRaw_.begin() + ptrdiff_t(used), cachedRaw_.begin() + ptrdiff_t(zerosWere), uint8_t(0));
        cachedZerosFrom_ = used;
        cachedBlock_ = block.Number;
        cachedClean_ = zeroTail;
        ++blockReads_;
    }
    return cachedRaw_.data() + 6;
}

// A copy, for callers that go on to read or write other blocks and would lose the cached bytes.
TPxBytes TParadoxTableFile::ReadRecords(const TBlockInfo& block) const {
    const uint8_t* records = CachedRecords(block);
    return TPxBytes(records, records + size_t(block.Count) * header_.RecordSize);
}

uint64_t TParadoxTableFile::DataBlockReads() const {
    std::lock_guard lock(mutex_);
    return blockReads_;
}

uint64_t TParadoxTableFile::ChangeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

TPxValue TParadoxTableFile::DecodeField(size_t field, const uint8_t* record) const {
    const TPxFieldDef& def = Fields()[field];
    const uint8_t* p = record + fieldOffsets_[field];
    const uint16_t bytes = RecordBytesOf(def.Type, def.Size);
    if (!IsBlobType(def.Type)) return DecodePlainValue(def.Type, {p, bytes});
    // A blob field holds def.Size bytes of the blob's start, then a 4-byte pointer, a 4-byte
    // length and 2 more bytes. Length 0 reads as null. Pointer 0 means that the blob lies wholly
    // in the field; otherwise all of it, its start included, is read from the blob file.
    const uint8_t* pointerBytes = p + def.Size;
    const uint32_t pointer = PxGet32(pointerBytes), length = PxGet32(pointerBytes + 4);
    if (length == 0) return std::monostate{};
    TPxBytes data;
    if (pointer == 0) {
        if (length > def.Size) RaisePxCorrupt(dbPath_, "a blob longer than its leader has no blob pointer");
        data.assign(p, p + length);
    } else {
        if (!mb_) RaisePxCorrupt(dbPath_, "the blob file is missing");
        data = mb_->Read(pointer, length);
    }
    if (def.Type == TPxFieldType::Memo)
        return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return data;
}

std::vector<TPxValue> TParadoxTableFile::Read(TPxRecordRef ref) const {
    std::lock_guard lock(mutex_);
    const uint8_t* record = CachedRecords(blocks_[ChainIndexOf(ref)]) + size_t(ref.Slot) * header_.RecordSize;
    std::vector<TPxValue> values;
    for (size_t i = 0; i < Fields().size(); ++i)
        values.push_back(DecodeField(i, record));
    return values;
}

TPxRecordRef TParadoxTableFile::First() const {
    std::lock_guard lock(mutex_);
    return blocks_.empty() ? TPxRecordRef{} : TPxRecordRef{blocks_.front().Number, 0};
}

TPxRecordRef TParadoxTableFile::Next(TPxRecordRef ref) const {
    std::lock_guard lock(mutex_);
    const size_t index = ChainIndexOf(ref);
    if (ref.Slot + 1u < blocks_[index].Count) return {ref.Block, uint16_t(ref.Slot + 1)};
    // Slot 0 of the following block is sure to exist, since blocks_ holds no empty block. A
    // default ref marks the end.
    return index + 1 < blocks_.size() ? TPxRecordRef{blocks_[index + 1].Number, 0} : TPxRecordRef{};
}

// --- keys --------------------------------------------------------------------

TPxBytes TParadoxTableFile::EncodeKey(const std::vector<TPxValue>& key) const {
    if (!Keyed()) throw EParadoxError("Table \"" + dbPath_ + "\" has no primary key");
    // Fewer values than key fields are allowed. The missing ones stay zero, and the callers
    // compare just the first key.size() fields, so the zeros play no part.
    if (key.size() > header_.KeyFields) throw EParadoxError("Too many key values for \"" + dbPath_ + "\"");
    TPxBytes bytes(keySize_, 0);
    for (size_t i = 0; i < key.size(); ++i) {
        const auto& def = Fields()[i];
        EncodePlainValue(def, key[i], {bytes.data() + fieldOffsets_[i], RecordBytesOf(def.Type, def.Size)});
    }
    return bytes;
}

int TParadoxTableFile::CompareKeys(const uint8_t* a, const uint8_t* b, size_t fields) const {
    // The first field that differs decides, and a descending field turns its result round. Alpha
    // fields go to CompareFieldBytes at any length; other fields of up to 8 bytes take the shorter
    // way.
    for (size_t i = 0; i < fields; ++i) {
        const TPxFieldType type = Fields()[i].Type;
        const size_t at = fieldOffsets_[i], n = fieldBytes_[i];
        const int c = type != TPxFieldType::Alpha && n <= 8 ? PxCompareWordBytes(a + at, b + at, n)
                                                            : CompareFieldBytes(type, {a + at, n}, {b + at, n});
        if (c) return descending_[i] ? -c : c;
    }
    return 0;
}

TPxRecordRef TParadoxTableFile::LowerBoundBytes(const uint8_t* key, size_t fields) const {
    if (blocks_.empty()) return {};
    // With first keys 10, 20 and 30 and the key 25, this finds the block of 30 and steps back to
    // that of 20. It steps back for 20 as well: when only some key fields are compared, records
    // equal to the key may already stand at the end of the block before.
    const auto after = std::partition_point(blocks_.begin(), blocks_.end(),
                                            [&](const TBlockInfo& b) { return CompareKeys(b.FirstKey.data(), key, fields) < 0; });
    const size_t index = after == blocks_.begin() ? 0 : size_t(after - blocks_.begin()) - 1;
    const uint8_t* records = CachedRecords(blocks_[index]);
    size_t lo = 0, hi = blocks_[index].Count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CompareKeys(records + mid * header_.RecordSize, key, fields) < 0) lo = mid + 1;
        else hi = mid;
    }
    // If every record of the block is smaller, the answer is the first record of the next block,
    // or an invalid ref after the last one.
    if (lo < blocks_[index].Count) return {blocks_[index].Number, uint16_t(lo)};
    return index + 1 < blocks_.size() ? TPxRecordRef{blocks_[index + 1].Number, 0} : TPxRecordRef{};
}

TPxRecordRef TParadoxTableFile::LowerBound(const std::vector<TPxValue>& key) const {
    std::lock_guard lock(mutex_);
    const TPxBytes bytes = EncodeKey(key);
    return LowerBoundBytes(bytes.data(), key.size());
}

TPxRecordRef TParadoxTableFile::FindKey(const std::vector<TPxValue>& key) const {
    std::lock_guard lock(mutex_);
    // LowerBound and CompareKey lock mutex_ again while it is held here, so it has to stay a mutex
    // that its owner can lock more than once.
    const TPxRecordRef ref = LowerBound(key);
    return ref.Valid() && CompareKey(ref, key) == 0 ? ref : TPxRecordRef{};
}

int TParadoxTableFile::CompareKey(TPxRecordRef ref, const std::vector<TPxValue>& key) const {
    std::lock_guard lock(mutex_);
    const TPxBytes bytes = EncodeKey(key);
    const uint8_t* records = CachedRecords(blocks_[ChainIndexOf(ref)]);
    return CompareKeys(records + size_t(ref.Slot) * header_.RecordSize, bytes.data(), key.size());
}

// --- writing -----------------------------------------------------------------

void TParadoxTableFile::CheckWritable() const {
    if (!writable_) throw EParadoxError("Table \"" + dbPath_ + "\" is open read-only");
}

namespace {

// The value given for a field; null when the field keeps its bytes.
const TPxValue* PxGivenValue(const TPxValue& value) { return &value; }
// An update passes optional values: no value keeps the field as it is, while a value that holds
// nothing clears it.
const TPxValue* PxGivenValue(const std::optional<TPxValue>& value) { return value ? &*value : nullptr; }

} // namespace

// The record comes in by value and is returned, so that its buffer can be reused. Insert passes
// zeros, Update the old record, and fields without a given value keep the bytes that came in.
template <class Values> TPxBytes TParadoxTableFile::EncodeRecord(const Values& values, TPxBytes record) {
    if (values.size() != Fields().size())
        throw EParadoxError("Table \"" + dbPath_ + "\" has " + std::to_string(Fields().size()) + " fields");
    for (size_t i = 0; i < values.size(); ++i) {
        const TPxValue* given = PxGivenValue(values[i]);
        if (!given) continue;
        const TPxFieldDef& def = Fields()[i];
        const TPxValue& value = *given;
        const bool isNull = std::holds_alternative<std::monostate>(value);
        uint8_t* p = record.data() + fieldOffsets_[i];
        const uint16_t bytes = RecordBytesOf(def.Type, def.Size);
        if (!IsBlobType(def.Type)) {
            EncodePlainValue(def, value, {p, bytes});
            continue;
        }
        // The whole field is cleared first, so that nothing of a longer old blob remains behind a
        // shorter new one. For a null value this is all there is to do.
        std::fill(p, p + bytes, uint8_t(0));
        if (isNull) continue;
        std::string data;
        if (def.Type == TPxFieldType::Memo) {
            const auto* text = std::get_if<std::string>(&value);
            if (!text) throw EParadoxError("Type mismatch for field \"" + def.Name + "\" (Memo)");
            data = Utf8ToCp1251(*text);
        } else {
            const auto* blob = std::get_if<TPxBytes>(&value);
            if (!blob) throw EParadoxError("Type mismatch for field \"" + def.Name + "\" (" + FieldTypeName(def.Type) + ")");
            data.assign(blob->begin(), blob->end());
        }
        if (data.empty()) continue;
        if (data.size() > TParadoxBlobFile::kMaxBlobLength) throw EParadoxError("Blob too large for field \"" + def.Name + "\"");
        std::memcpy(p, data.data(), std::min<size_t>(data.size(), def.Size));
        uint32_t pointer = 0;
        // With a size of 10, a blob of 10 bytes fits in the field and keeps pointer 0. One of 11
        // bytes goes to the blob file whole, although its first 10 bytes are in the field too.
        if (data.size() > def.Size) {
            // The new file is marked as created so that the journal notes it as not having
            // existed, and a roll-back deletes it. It is buffered as the data file is, so its
            // later writes wait for the journal like the others.
            if (!mb_) {
                TParadoxBlobFile::Create(mbPath_);
                mb_.emplace(mbPath_, true);
                mb_->File().MarkCreated();
                mb_->File().SetBuffered(db_.Buffered());
            }
            pointer = mb_->Write(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), 1);
        }
        PxPut32(p + def.Size, pointer);
        PxPut32(p + def.Size + 4, uint32_t(data.size()));
        PxPut16(p + def.Size + 8, 1);
    }
    return record;
}

// Zeros as long as the longest block.
constexpr std::array<uint8_t, 32 * 1024> kPxZeroBlock{};

// The block's records are the slices one after another. What the block held
// (from the cache, when it holds the block) goes with the write, so that only
// the bytes that change are written and the undo copy needs no read.
void TParadoxTableFile::WriteBlock(size_t index, std::initializer_list<std::span<const uint8_t>> slices) {
    // The slices may point into the cache, so the block is put together in a second buffer, and
    // the two are swapped at the end. Such slices then lie in the scratch buffer, which the next
    // WriteBlock overwrites; this is why a split or a join copies its records beforehand.
    TBlockInfo& info = blocks_[index];
    const bool cached = cachedBlock_ == info.Number;
    TPxBytes& block = blockScratch_;
    block.resize(header_.BlockSize);
    size_t at = 6;
    for (const auto& slice : slices) {
        std::copy(slice.begin(), slice.end(), block.begin() + ptrdiff_t(at));
        at += slice.size();
    }
    // Zeros past the records: only where the buffer may hold other bytes.
    const size_t dirty = std::min<size_t>(scratchZerosFrom_, block.size());
    if (dirty > at) std::fill(block.begin() + ptrdiff_t(at), block.begin() + ptrdiff_t(dirty), uint8_t(0));
    scratchZerosFrom_ = at;
    info.Count = uint16_t((at - 6) / header_.RecordSize);
    if (keySize_) info.FirstKey.assign(block.begin() + 6, block.begin() + ptrdiff_t(6 + keySize_));
    // The links come from the neighbours in blocks_, so a new block must be in the list before it
    // is written. The neighbours' own links are the caller's task.
    PxPut16(block.data(), index + 1 < blocks_.size() ? blocks_[index + 1].Number : 0);
    PxPut16(block.data() + 2, index > 0 ? blocks_[index - 1].Number : 0);
    PxPut16(block.data() + 4, uint16_t(int16_t((info.Count - 1) * header_.RecordSize)));
    const uint64_t offset = BlockOffset(info.Number);
    if (!cached) {
        db_.WriteOver(offset, block, {}, false);
    } else {
        // The records of a first slice that is the block's own start stay,
        // and so do the zeros past the records of both.
        const std::span<const uint8_t> now(block), was(cachedRaw_);
        // With records of 100 bytes and one inserted at position 20 of 30, the first slice is the
        // block's own first 2000 bytes, so the difference starts at 2006. It ends at 6 + 31 * 100
        // = 3106, the longer of the old and new contents.
        const size_t from = 6 + (slices.size() && slices.begin()->data() == was.data() + 6 ? slices.begin()->size() : 0);
        const size_t wasCount = size_t(int16_t(PxGet16(was.data() + 4)) + header_.RecordSize) / header_.RecordSize;
        size_t to = 6 + std::max<size_t>(info.Count, wasCount) * header_.RecordSize;
        // Past to, the new block is all zeros. The old one is known to be so when the cache is
        // clean; otherwise its tail is compared with zeros, and a tail that holds anything makes
        // the write run to the block's end.
        if (to < was.size() && !cachedClean_ &&
            (was.size() - to > kPxZeroBlock.size() || std::memcmp(was.data() + to, kPxZeroBlock.data(), was.size() - to) != 0))
            to = was.size();
        // The head changes along with the records. When the two lie close together, one write
        // covers both; otherwise they are written apart and the unchanged records between them are
        // left out.
        if (from < 6 + kPxChangeGap || from >= to) {
            db_.WriteOver(offset, now.first(to), was.first(to), false);
        } else {
            // Runs this far apart stay apart in one write too.
            db_.WriteOver(offset, now.first(6), was.first(6), false);
            db_.WriteOver(offset + from, now.subspan(from, to - from), was.subspan(from, to - from), false);
        }
    }
    // The cache holds what the block holds now.
    std::swap(cachedRaw_, block);
    std::swap(cachedZerosFrom_, scratchZerosFrom_);
    // Remembered per block, so that a later read into the cache can stop at the end of the
    // records.
    if (info.Number >= zeroTails_.size()) zeroTails_.resize(size_t(info.Number) + 1, false);
    zeroTails_[info.Number] = true;
    cachedBlock_ = info.Number;
    cachedClean_ = true;
}

// A record put after the last one of the block the cache holds: the cache
// takes it in place, and the file gets the writes WriteBlock would give it
// (the block's head, and the record over the zeros past the records).
// False when the cache cannot take it so (WriteBlock is due then).
bool TParadoxTableFile::AppendInCachedBlock(size_t index, std::span<const uint8_t> record) {
    TBlockInfo& info = blocks_[index];
    const size_t from = 6 + size_t(info.Count) * header_.RecordSize, at = from + record.size();
    const uint16_t countWord = uint16_t(int16_t((info.Count - 1) * header_.RecordSize));
    // The block must be in the cache with the expected count, hold at least one record, and be
    // zero from the end of its records on, as those zeros are given below as the old bytes. The
    // new record must also fit and start far enough from the head for two separate writes.
    if (cachedBlock_ != info.Number || info.Count == 0 || PxGet16(cachedRaw_.data() + 4) != countWord ||
        cachedZerosFrom_ > from || from < 6 + kPxChangeGap || at > cachedRaw_.size())
        return false;
    uint8_t* block = cachedRaw_.data();
    uint8_t wasHead[6];
    // The old head is copied before the cache is changed, because the write needs it as the bytes
    // that were there.
    std::memcpy(wasHead, block, sizeof wasHead);
    std::memcpy(block + from, record.data(), record.size());
    info.Count = uint16_t((at - 6) / header_.RecordSize);
    if (keySize_) info.FirstKey.assign(block + 6, block + 6 + keySize_);
    PxPut16(block, index + 1 < blocks_.size() ? blocks_[index + 1].Number : 0);
    PxPut16(block + 2, index > 0 ? blocks_[index - 1].Number : 0);
    PxPut16(block + 4, uint16_t(int16_t((info.Count - 1) * header_.RecordSize)));
    cachedZerosFrom_ = at;
    const uint64_t offset = BlockOffset(info.Number);
    try {
        db_.WriteOver(offset, std::span<const uint8_t>(block, 6), wasHead, false);
        db_.WriteOver(offset + from, std::span<const uint8_t>(block + from, record.size()),
                      std::span<const uint8_t>(kPxZeroBlock.data(), record.size()), false);
    } catch (...) {
        cachedBlock_ = 0; // the cache holds more than the file will
        throw;
    }
    if (info.Number >= zeroTails_.size()) zeroTails_.resize(size_t(info.Number) + 1, false);
    zeroTails_[info.Number] = true;
    cachedClean_ = true;
    return true;
}

// Writes the first bytes of a block, keeping the cache in step.
void TParadoxTableFile::WriteBlockHead(uint16_t number, std::span<const uint8_t> bytes) {
    // For the cached block the old bytes are known and go with the write, and the cache is brought
    // up to date. For any other block just the new bytes are given.
    if (cachedBlock_ == number) {
        db_.WriteOver(BlockOffset(number), bytes, std::span<const uint8_t>(cachedRaw_.data(), bytes.size()), false);
        std::copy(bytes.begin(), bytes.end(), cachedRaw_.begin());
        cachedZerosFrom_ = std::max(cachedZerosFrom_, bytes.size());
    } else {
        db_.WriteAt(BlockOffset(number), bytes.data(), bytes.size());
    }
}

void TParadoxTableFile::WriteLinks(size_t index) {
    // An index past the end does nothing, so callers can name the block after the last one without
    // a test of their own. Four bytes are written; the count word behind them is left alone.
    if (index >= blocks_.size()) return;
    uint8_t links[4];
    PxPut16(links, index + 1 < blocks_.size() ? blocks_[index + 1].Number : 0);
    PxPut16(links + 2, index > 0 ? blocks_[index - 1].Number : 0);
    WriteBlockHead(blocks_[index].Number, links);
}

uint16_t TParadoxTableFile::AllocateBlock() {
    // Free blocks are used before the file grows, the lowest number first. Numbers are 16 bits
    // wide, so 65535 blocks are the limit. The raised block count reaches the file's header with
    // the next Commit.
    if (!free_.empty()) {
        const uint16_t number = *free_.begin();
        free_.erase(free_.begin());
        return number;
    }
    if (header_.FileBlocks == 0xFFFF) throw EParadoxError("Table \"" + dbPath_ + "\" is full");
    ++header_.FileBlocks;
    chainIndex_.push_back(-1);
    return header_.FileBlocks;
}

void TParadoxTableFile::ReleaseBlock(size_t index) {
    const uint16_t number = blocks_[index].Number;
    // The block leaves the list first, so that the links written below join its former neighbours;
    // index then stands for the block that followed it. On disk it keeps its place as an empty
    // block with no links. chainIndex_ is out of date until the caller rebuilds it, as DeleteAt
    // does.
    blocks_.erase(blocks_.begin() + ptrdiff_t(index));
    free_.insert(number);
    uint8_t empty[6] = {};
    PxPut16(empty + 4, uint16_t(-int16_t(header_.RecordSize)));
    WriteBlockHead(number, empty);
    if (number < zeroTails_.size()) zeroTails_[number] = false; // its records stay behind
    if (cachedBlock_ == number) cachedBlock_ = 0;
    if (index > 0) WriteLinks(index - 1);
    WriteLinks(index);
}

// Puts the record in its place and updates the blocks, but not the header or the block index: the
// caller has to call Commit afterwards. The tests for a duplicate key come before the first write.
TPxRecordRef TParadoxTableFile::InsertRecord(const TPxBytes& record) {
    const size_t recordSize = header_.RecordSize;
    // A block put into the middle moves all later ones up by one, so their positions are taken
    // again from the list.
    auto reindex = [this] {
        std::fill(chainIndex_.begin(), chainIndex_.end(), -1);
        for (size_t i = 0; i < blocks_.size(); ++i)
            chainIndex_[blocks_[i].Number] = int32_t(i);
    };
    // The new block enters blocks_ before WriteBlock, which reads its links from there. Then the
    // blocks on both sides get links that name it.
    auto appendBlock = [&](size_t at) {
        pxRebuild_ = true;
        const uint16_t number = AllocateBlock();
        blocks_.insert(blocks_.begin() + ptrdiff_t(at), TBlockInfo{number, 0, {}});
        WriteBlock(at, {record});
        if (at > 0) WriteLinks(at - 1);
        WriteLinks(at + 1);
        reindex();
        return TPxRecordRef{number, 0};
    };
    if (blocks_.empty()) return appendBlock(0);
    size_t index = blocks_.size() - 1;
    size_t pos = blocks_.back().Count;
    const TBlockInfo& last = blocks_.back();
    const bool lastCached = cachedBlock_ == last.Number && last.Count > 0;
    if (Keyed() && lastCached &&
        CompareKeys(CachedRecords(last) + (last.Count - 1) * recordSize, record.data(), header_.KeyFields) < 0) {
        // Past the last key (a table filled in key order): the end, found
        // without a search from the block the last change left in the cache.
    } else if (Keyed()) {
        const uint8_t* key = record.data();
        const auto after = std::partition_point(blocks_.begin(), blocks_.end(), [&](const TBlockInfo& b) {
            return CompareKeys(b.FirstKey.data(), key, header_.KeyFields) < 0;
        });
        // A record with this very key may be the first of the block found here, which the search
        // below does not look at, since it goes through the block before it.
        if (after != blocks_.end() && CompareKeys(after->FirstKey.data(), key, header_.KeyFields) == 0)
            throw EParadoxError("Key violation in \"" + dbPath_ + "\"");
        // A key smaller than all others goes to the start of the first block.
        index = after == blocks_.begin() ? 0 : size_t(after - blocks_.begin()) - 1;
        const uint8_t* records = CachedRecords(blocks_[index]);
        size_t lo = 0, hi = blocks_[index].Count;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (CompareKeys(records + mid * recordSize, key, header_.KeyFields) < 0) lo = mid + 1;
            else hi = mid;
        }
        if (lo < blocks_[index].Count && CompareKeys(records + lo * recordSize, key, header_.KeyFields) == 0)
            throw EParadoxError("Key violation in \"" + dbPath_ + "\"");
        // lo is the first record with a larger key, so the new record belongs in front of it; lo
        // equals the count when it goes at the block's end.
        pos = lo;
    }
    const size_t count = blocks_[index].Count;
    // A record past the end of the last block starts a new block: tables
    // filled in key order keep full blocks.
    if (count >= Capacity() && pos == count && index + 1 == blocks_.size()) return appendBlock(index + 1);
    const std::span<const uint8_t> old(CachedRecords(blocks_[index]), count * recordSize);
    if (count < Capacity()) {
        if (pos != count || !AppendInCachedBlock(index, record))
            WriteBlock(index, {old.first(pos * recordSize), record, old.subspan(pos * recordSize)});
        // The block's record count, and perhaps its first key, has changed, so its entry in the
        // block index needs patching.
        pxTouched_.push_back(index);
        return {blocks_[index].Number, uint16_t(pos)};
    }
    // Positions noted in pxTouched_ no longer fit once a block is inserted. That does no harm,
    // since a rebuild of the block index ignores and then clears them.
    pxRebuild_ = true;
    // Split: the upper half moves to a new block after this one.
    TPxBytes records(old.begin(), old.end());
    records.insert(records.begin() + ptrdiff_t(pos * recordSize), record.begin(), record.end());
    const std::span<const uint8_t> all(records);
    // count + 1 records are shared out. With 10 old ones there are 11: 6 stay and 5 move. A new
    // record at position 6 lands in slot 0 of the new block.
    const size_t keep = (count + 2) / 2;
    const uint16_t number = AllocateBlock();
    blocks_.insert(blocks_.begin() + ptrdiff_t(index + 1), TBlockInfo{number, 0, {}});
    WriteBlock(index, {all.first(keep * recordSize)});
    WriteBlock(index + 1, {all.subspan(keep * recordSize)});
    // The block after the new one still names the split block as its predecessor.
    WriteLinks(index + 2);
    reindex();
    return pos < keep ? TPxRecordRef{blocks_[index].Number, uint16_t(pos)} : TPxRecordRef{number, uint16_t(pos - keep)};
}

// Takes one record out and, like InsertRecord, leaves the header and the block index to Commit.
// Removing a block's only record releases the block, which keeps empty blocks out of the list.
void TParadoxTableFile::DeleteAt(size_t index, size_t slot) {
    const size_t recordSize = header_.RecordSize;
    const std::span<const uint8_t> old(CachedRecords(blocks_[index]), blocks_[index].Count * recordSize);
    if (blocks_[index].Count == 1) {
        ReleaseBlock(index);
        pxRebuild_ = true;
    } else {
        WriteBlock(index, {old.first(slot * recordSize), old.subspan((slot + 1) * recordSize)});
        pxTouched_.push_back(index);
        // Join with a neighbour when both together fill at most half a block.
        size_t first = blocks_.size();
        // With room for 40 records in a block, neighbours of 12 and 8 are joined and those of 12
        // and 9 are not. The result is at most half full, so the next few inserts do not split it
        // again.
        if (index + 1 < blocks_.size() && blocks_[index].Count + blocks_[index + 1].Count <= Capacity() / 2) first = index;
        else if (index > 0 && blocks_[index - 1].Count + blocks_[index].Count <= Capacity() / 2) first = index - 1;
        if (first < blocks_.size()) {
            // The cache holds one block at a time, so both halves are copied before either is
            // written.
            const TPxBytes joined = ReadRecords(blocks_[first]);
            const TPxBytes second = ReadRecords(blocks_[first + 1]);
            WriteBlock(first, {joined, second});
            ReleaseBlock(first + 1);
            pxRebuild_ = true;
        }
    }
    std::fill(chainIndex_.begin(), chainIndex_.end(), -1);
    for (size_t i = 0; i < blocks_.size(); ++i)
        chainIndex_[blocks_[i].Number] = int32_t(i);
}

// Patches the level 1 entries of the blocks changed in place; false when an
// entry that an upper level repeats changed its key (a rebuild is due then).
bool TParadoxTableFile::PatchBlockIndex() {
    // The number of entries in one index block: with 4 KB blocks and a 4-byte key, 4090 / 10 =
    // 409. A table with more data blocks than that has an upper level, which repeats the first key
    // of each index block.
    const size_t perBlock = (header_.BlockSize - 6) / (keySize_ + 6);
    if (pxTouched_.size() > 1) {
        std::sort(pxTouched_.begin(), pxTouched_.end());
        pxTouched_.erase(std::unique(pxTouched_.begin(), pxTouched_.end()), pxTouched_.end());
    }
    // Every entry is checked before one is patched, so a result of false leaves the image and the
    // file as they were. A position in blocks_ is also the number of the level 1 entry, as both
    // follow the chain.
    for (const size_t index : pxTouched_) {
        const size_t at = TParadoxIndexFile::EntryOffset(index, keySize_, header_.BlockSize);
        if (at + keySize_ + 6 > pxImage_.size()) return false;
        if (blocks_.size() > perBlock && index % perBlock == 0 &&
            !std::equal(blocks_[index].FirstKey.begin(), blocks_[index].FirstKey.end(), pxImage_.begin() + ptrdiff_t(at)))
            return false;
    }
    for (const size_t index : pxTouched_) {
        const size_t at = TParadoxIndexFile::EntryOffset(index, keySize_, header_.BlockSize);
        const TBlockInfo& block = blocks_[index];
        TPxBytes& was = entryScratch_;
        // The old bytes are copied out before PutEntry overwrites them in the image, so that they
        // can go with the write.
        was.assign(pxImage_.begin() + ptrdiff_t(at), pxImage_.begin() + ptrdiff_t(at + keySize_ + 6));
        TParadoxIndexFile::PutEntry(pxImage_.data() + at, {block.FirstKey.data(), block.Number, block.Count}, keySize_);
        px_.WriteOver(at, std::span<const uint8_t>(pxImage_.data() + at, keySize_ + 6), was, false);
    }
    pxTouched_.clear();
    return true;
}

// Writes the pieces of the block index that differ from what the file holds.
void TParadoxTableFile::WriteBlockIndex(TPxBytes image) {
    // The block index is not read at opening. At the first change the image is empty, so each
    // piece counts as different and the file is written in full; later changes write just the
    // pieces that differ.
    if (!px_.IsOpen()) {
        px_ = TPxFile(pxPath_, true, ::access(pxPath_.c_str(), F_OK) != 0);
        px_.SetBuffered(db_.Buffered());
        pxImage_.clear();
    }
    constexpr size_t kPiece = 1024;
    for (size_t at = 0; at < image.size(); at += kPiece) {
        const size_t n = std::min(kPiece, image.size() - at);
        if (at + n <= pxImage_.size() && std::equal(image.begin() + ptrdiff_t(at), image.begin() + ptrdiff_t(at + n),
                                                     pxImage_.begin() + ptrdiff_t(at)))
            continue;
        // What the file held there; nothing past its end (no offset into an empty image).
        const std::span<const uint8_t> was =
            at < pxImage_.size() ? std::span<const uint8_t>(pxImage_).subspan(at, std::min(n, pxImage_.size() - at))
                                 : std::span<const uint8_t>();
        px_.WriteOver(at, std::span<const uint8_t>(image.data() + at, n), was, false);
    }
    // At the first write this also cuts off the end of an older, longer index.
    if (image.size() != pxImage_.size()) px_.Truncate(image.size());
    pxImage_ = std::move(image);
    pxTouched_.clear();
    pxRebuild_ = false;
}

// Completes a change of the blocks: header, links when due, and block index. recordDelta is +1,
// -1, or 0 when the number of records stays the same. It has to follow the block changes, as first
// block, last block and index entries are read from blocks_.
void TParadoxTableFile::Commit(int recordDelta) {
    if (relink_) {
        // Load met an empty block in the chain and left it out of the list, so every link is
        // written again to lead past it.
        for (size_t i = 0; i < blocks_.size(); ++i)
            WriteLinks(i);
        relink_ = false;
    }
    numRecords_ = uint32_t(int64_t(numRecords_) + recordDelta);
    ++changeCount_;
    header_.FirstBlock = blocks_.empty() ? 0 : blocks_.front().Number;
    header_.LastBlock = blocks_.empty() ? 0 : blocks_.back().Number;
    // The fields set here end with the counter: only the head up to it can change.
    constexpr size_t kChangedHead = hdr::AutoInc + 4;
    const size_t headBytes = std::min<size_t>(headerBytes_.size(), kChangedHead);
    std::array<uint8_t, kChangedHead> was;
    // The old head is kept so that it can go with the write as the bytes that were there.
    std::copy_n(headerBytes_.begin(), headBytes, was.begin());
    uint8_t* p = headerBytes_.data();
    PxPut32(p + hdr::NumRecords, numRecords_);
    PxPut16(p + hdr::NextBlock, header_.FileBlocks);
    PxPut16(p + hdr::FileBlocks, header_.FileBlocks);
    PxPut16(p + hdr::FirstBlock, header_.FirstBlock);
    PxPut16(p + hdr::LastBlock, header_.LastBlock);
    PxPut32(p + hdr::AutoInc, autoInc_);
    ++p[hdr::ChangeCount1];
    db_.WriteOver(0, std::span<const uint8_t>(p, headBytes), std::span<const uint8_t>(was.data(), headBytes), false);
    // Patching is enough when no block came or went and the image matches an open file. If
    // PatchBlockIndex declines, the whole index is built below.
    if (Keyed() && !pxRebuild_ && px_.IsOpen() && PatchBlockIndex()) return;
    if (Keyed()) {
        std::vector<TPxIndexEntryRef> entries;
        entries.reserve(blocks_.size());
        // The entries point at the first keys in blocks_, which stay unchanged until Build has
        // returned the finished bytes.
        for (const auto& block : blocks_)
            entries.push_back({block.FirstKey.data(), block.Number, block.Count});
        const auto type = TPxFileType(header_.FileType);
        const TPxFileType indexType = !isStore_ ? TPxFileType::PrimaryIndex
                                      : type == TPxFileType::SecondaryData || type == TPxFileType::IncSecondaryData
                                          ? TPxFileType::SecondaryIndex
                                          : TPxFileType::CompositeIndex;
        WriteBlockIndex(TParadoxIndexFile::Build(
            std::vector<TPxFieldDef>(Fields().begin(), Fields().begin() + header_.KeyFields), header_.BlockSize, entries,
            indexType));
    }
}

// --- changes -------------------------------------------------------------------

const std::vector<TPxJournal::TPart>& TParadoxTableFile::ChangeParts() {
    // The list is put together anew at each call, because a change may open the block index or
    // create the blob file on its way. The extensions refer to strings held by the table and its
    // stores.
    std::vector<TPxJournal::TPart>& parts = parts_;
    parts.clear();
    const auto add = [&](const std::string& extension, TPxFile& file) {
        if (file.IsOpen()) parts.emplace_back(extension, &file);
    };
    add(extensions_[0], db_);
    add(extensions_[1], px_);
    if (mb_) add(extensions_[2], mb_->File());
    for (auto& index : secondaries_) {
        add(index.Store->extensions_[0], index.Store->db_);
        add(index.Store->extensions_[1], index.Store->px_);
    }
    return parts;
}

void TParadoxTableFile::SetChangeBuffered(bool buffered) {
    for (auto& part : ChangeParts())
        part.second->SetBuffered(buffered);
}

template <class F> auto TParadoxTableFile::RunChange(F&& body) {
    // Every record change runs through here. The body's writes wait in the files' buffers until
    // FinishChange has saved what they overwrite, so a body that throws has left existing data on
    // disk as it was, and AbortChange brings memory back in line.
    std::lock_guard lock(mutex_);
    CheckWritable();
    if (broken_) throw EParadoxError("Table \"" + dbPath_ + "\" must be opened again: a change could not be undone");
    // Set while the body and FinishChange run; AddIndex refuses to work during that time, as its
    // files are not in the journal.
    changing_ = true;
    SetChangeBuffered(true);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            FinishChange();
        } else {
            auto result = body();
            FinishChange();
            return result;
        }
    } catch (...) {
        AbortChange();
        throw;
    }
}

void TParadoxTableFile::FinishChange() {
    const auto& parts = ChangeParts();
    try {
        // The old bytes must be in the journal before the first pending write is applied. In the
        // other order, a change cut short could not be undone.
        journal_->Save(parts);
    } catch (...) {
        // Nothing reached the table's files; the journal may not hold what
        // it claims to, so a transaction is given up with it.
        if (inTransaction_) {
            UndoJournal();
        } else {
            try {
                journal_->Clear();
            } catch (...) {
                broken_ = true;
            }
        }
        throw;
    }
    try {
        for (const auto& part : parts)
            part.second->ApplyPending();
        // Outside a transaction this is the moment the change becomes final: until the journal is
        // emptied, the next opening would undo it. In a transaction the journal is kept and goes
        // on collecting.
        if (!inTransaction_) journal_->Clear();
    } catch (...) {
        // Part of the change reached the files, or the journal would undo
        // it at the next opening: the journal puts the files back.
        UndoJournal();
        throw;
    }
    for (const auto& part : parts)
        part.second->SetBuffered(false);
    changing_ = false;
    // Space freed by the change is given out only when it can no longer be rolled back, because a
    // roll-back needs the old blobs in place.
    if (!inTransaction_ && mb_) mb_->ReleaseFreed();
}

void TParadoxTableFile::UndoJournal() noexcept {
    // The transaction ends here whether or not the undo works. The note that it was undone lets a
    // later CommitTransaction raise an error and a later RollbackTransaction return quietly.
    const bool wasInTransaction = inTransaction_;
    inTransaction_ = false;
    // By now the pending lists may be empty although files and memory have changed; this tells
    // AbortChange to reload all the same.
    reloadDue_ = true;
    try {
        journal_->RollBack();
        transactionUndone_ = wasInTransaction;
    } catch (...) {
        // The files may hold part of a change. Further changes are refused from now on, and the
        // destructor leaves the journal for the next opening.
        broken_ = true;
    }
}

void TParadoxTableFile::AbortChange() noexcept {
    // In a transaction, a change that failed before its writes were applied loses just its own
    // pending writes. The files still hold the transaction's earlier changes, and the reload picks
    // those up.
    bool written = std::exchange(reloadDue_, false);
    for (auto& part : ChangeParts()) {
        written = written || part.second->HasPending();
        part.second->DiscardPending();
        part.second->SetBuffered(false);
    }
    changing_ = false;
    // Memory changed with the writes: read it all again from the files.
    // Without writes only the counter may have moved.
    if (!written && !broken_) {
        // headerBytes_ gets the counter in Commit alone, which also queues a write. With nothing
        // pending it therefore still holds the counter from before the failed change.
        autoInc_ = PxGet32(headerBytes_.data() + hdr::AutoInc);
        return;
    }
    try {
        Reload();
    } catch (...) {
        broken_ = true;
    }
}

// Clears what Load and LoadSecondaries fill in, and the caches that depend on it. The lock, the
// journal and the transaction flags are kept. The block index is due for a rebuild, as its image
// is gone.
void TParadoxTableFile::ResetState() {
    header_ = TPxHeader();
    headerBytes_.clear();
    fieldOffsets_.clear();
    fieldBytes_.clear();
    keySize_ = 0;
    blocks_.clear();
    chainIndex_.clear();
    free_.clear();
    relink_ = false;
    descending_.clear();
    secondaries_.clear();
    numRecords_ = 0;
    cachedBlock_ = 0;
    cachedRaw_.clear();
    cachedZerosFrom_ = 0;
    zeroTails_.clear();
    px_ = TPxFile();
    pxImage_.clear();
    pxTouched_.clear();
    pxRebuild_ = true;
    mb_.reset();
}

void TParadoxTableFile::Reload() {
    // Both counts are set again after loading: reads made by the reload are not counted, and the
    // change count moves up by exactly one.
    const uint64_t changes = changeCount_, reads = blockReads_;
    ResetState();
    db_ = TPxFile(dbPath_, writable_, false);
    Load();
    LoadSecondaries();
    changeCount_ = changes + 1; // refs taken before stand nowhere now
    blockReads_ = reads;
}

// An AutoInc field without a value gets the one after the last given out
// (when inserting); a value given raises the counter to it.
void TParadoxTableFile::GiveAutoIncValues(std::vector<std::optional<TPxValue>>& values, bool inserting) {
    for (size_t i = 0; i < values.size() && i < Fields().size(); ++i) {
        if (Fields()[i].Type != TPxFieldType::AutoInc) continue;
        auto& value = values[i];
        const bool missing = !value || std::holds_alternative<std::monostate>(*value);
        // With the counter at 7, an insert without a value gets 8. A given 20 raises the counter
        // to 20, so the next one gets 21, while a given 5 leaves it there. Zero and negative
        // values do not touch it, and an update without a value keeps the record's number.
        if (missing && inserting) {
            if (autoInc_ >= uint32_t(INT32_MAX)) throw EParadoxError("The counter of \"" + dbPath_ + "\" is exhausted");
            value.emplace(std::in_place_type<int32_t>, int32_t(++autoInc_));
        } else if (const auto* given = value ? std::get_if<int32_t>(&*value) : nullptr; given && *given > 0) {
            autoInc_ = std::max(autoInc_, uint32_t(*given));
        }
    }
}

void TParadoxTableFile::CheckRequired(const TPxBytes& record) const {
    for (size_t i = 0; i < Fields().size(); ++i) {
        const TPxFieldDef& def = Fields()[i];
        if (!def.Required) continue;
        // The check looks at the encoded record, so an update that does not mention a required
        // field passes on the old value. A plain field counts as empty when all its bytes are
        // zero, a blob field when its length is zero.
        const uint8_t* p = record.data() + fieldOffsets_[i];
        const bool empty = IsBlobType(def.Type) ? PxGet32(p + def.Size + 4) == 0
                                                : std::all_of(p, p + RecordBytesOf(def.Type, def.Size), [](uint8_t b) { return b == 0; });
        if (empty) throw EParadoxError("Field \"" + def.Name + "\" of \"" + dbPath_ + "\" must have a value");
    }
}

// The blobs of a record (all, or those of the fields replaced) go back to
// the blob file's free space when the change is done.
void TParadoxTableFile::FreeBlobs(const uint8_t* record, const std::vector<std::optional<TPxValue>>* replaced) {
    if (!mb_) return;
    for (size_t i = 0; i < Fields().size(); ++i) {
        const TPxFieldDef& def = Fields()[i];
        if (!IsBlobType(def.Type) || (replaced && !(*replaced)[i])) continue;
        const uint8_t* pointerBytes = record + fieldOffsets_[i] + def.Size;
        // Blobs that fit in the field have nothing in the blob file, so there is nothing to give
        // back.
        const uint32_t pointer = PxGet32(pointerBytes), length = PxGet32(pointerBytes + 4);
        if (pointer != 0 && length > def.Size) mb_->Free(pointer, length);
    }
}

TPxRecordRef TParadoxTableFile::Insert(const std::vector<TPxValue>& values) {
    return RunChange([&] {
        const bool counted = std::any_of(Fields().begin(), Fields().end(),
                                         [](const TPxFieldDef& def) { return def.Type == TPxFieldType::AutoInc; });
        // The buffer is taken out of the member and put back at the end. If a step throws, it is
        // lost, and the next insert simply allocates a new one.
        TPxBytes record = std::move(recordScratch_);
        record.assign(header_.RecordSize, 0);
        if (counted) {
            // Only tables with a counter pay for this copy of the values, which is needed to fill
            // in the missing number.
            std::vector<std::optional<TPxValue>> given(values.begin(), values.end());
            GiveAutoIncValues(given, true);
            record = EncodeRecord(given, std::move(record));
        } else {
            record = EncodeRecord(values, std::move(record));
        }
        CheckRequired(record);
        // Unique indexes are tested before the record goes in, and InsertRecord tests the primary
        // key before it writes. The index entries come last, since they need the number of the
        // block that took the record.
        CheckUnique(record, nullptr);
        const TPxRecordRef ref = InsertRecord(record);
        Commit(+1);
        AddEntries(record, ref.Block, nullptr);
        recordScratch_ = std::move(record);
        return ref;
    });
}

TPxRecordRef TParadoxTableFile::Update(TPxRecordRef ref, const std::vector<std::optional<TPxValue>>& values) {
    return RunChange([&] {
        const size_t index = ChainIndexOf(ref);
        TPxBytes records = ReadRecords(blocks_[index]);
        const size_t recordSize = header_.RecordSize;
        const auto at = records.begin() + ptrdiff_t(ref.Slot * recordSize);
        // The old record is needed to the end of the change: for the unique check, to find its
        // index entries and to free its blobs.
        const TPxBytes old(at, at + ptrdiff_t(recordSize));
        std::vector<std::optional<TPxValue>> given = values;
        GiveAutoIncValues(given, false);
        const TPxBytes record = EncodeRecord(given, old);
        CheckRequired(record);
        CheckUnique(record, &old);
        TPxRecordRef result = ref;
        // Records stand in key order, so one with a new key is taken out and inserted again, and
        // the returned ref may differ from the one passed in.
        if (Keyed() && !std::equal(record.begin(), record.begin() + ptrdiff_t(keySize_), old.begin())) {
            // The new key is looked up before the old record is deleted. InsertRecord would find a
            // duplicate too, but only after the delete had changed the blocks.
            const TPxRecordRef same = LowerBoundBytes(record.data(), header_.KeyFields);
            if (same.Valid()) {
                const TBlockInfo& block = blocks_[ChainIndexOf(same)];
                const TPxBytes key = db_.ReadAt(BlockOffset(block.Number) + 6 + size_t(same.Slot) * recordSize, keySize_);
                if (CompareKeys(key.data(), record.data(), header_.KeyFields) == 0)
                    throw EParadoxError("Key violation in \"" + dbPath_ + "\"");
            }
            DeleteAt(index, ref.Slot);
            result = InsertRecord(record);
        } else {
            std::copy(record.begin(), record.end(), at);
            WriteBlock(index, {records});
            pxTouched_.push_back(index);
        }
        Commit(0);
        // Both calls compare the old and new entries and leave an index alone when its indexed
        // fields and the primary key are unchanged.
        RemoveEntries(old, &record);
        AddEntries(record, result.Block, &old);
        // The new blobs were written while the old ones were still in use, so they cannot have
        // overwritten them. Only fields that were given a value are freed, as the others still
        // point to their old blobs.
        FreeBlobs(old.data(), &values);
        return result;
    });
}

void TParadoxTableFile::Delete(TPxRecordRef ref) {
    RunChange([&] {
        const size_t index = ChainIndexOf(ref);
        // The record is copied first, since its index entries and blobs are worked out from its
        // bytes after it has left the block.
        const TPxBytes record =
            db_.ReadAt(BlockOffset(ref.Block) + 6 + size_t(ref.Slot) * header_.RecordSize, header_.RecordSize);
        DeleteAt(index, ref.Slot);
        Commit(-1);
        RemoveEntries(record, nullptr);
        FreeBlobs(record.data(), nullptr);
    });
}

// --- transactions ------------------------------------------------------------

void TParadoxTableFile::BeginTransaction() {
    std::lock_guard lock(mutex_);
    CheckWritable();
    if (inTransaction_) throw EParadoxError("Table \"" + dbPath_ + "\" is already in a transaction");
    // Nothing is written here. The flag keeps FinishChange from emptying the journal, so the old
    // bytes of all changes pile up until the transaction ends.
    inTransaction_ = true;
    transactionUndone_ = false;
}

void TParadoxTableFile::CommitTransaction() {
    std::lock_guard lock(mutex_);
    if (!inTransaction_) {
        // A failed write has already rolled the transaction back. The caller is told so once; a
        // second call gets the plain message that there is no transaction.
        if (std::exchange(transactionUndone_, false))
            throw EParadoxError("The transaction of \"" + dbPath_ + "\" was rolled back: a write failed");
        throw EParadoxError("Table \"" + dbPath_ + "\" is not in a transaction");
    }
    try {
        // Emptying the journal is the whole commit, as the files already hold the changes. If that
        // fails, everything since the start is undone and read again, so the error means that
        // nothing was kept.
        journal_->Clear();
    } catch (...) {
        UndoJournal();
        transactionUndone_ = false;
        reloadDue_ = false;
        if (!broken_) Reload();
        throw;
    }
    inTransaction_ = false;
    if (mb_) mb_->ReleaseFreed();
}

void TParadoxTableFile::RollbackTransaction() {
    std::lock_guard lock(mutex_);
    if (!inTransaction_) {
        // The roll-back the caller wants has already been done after a failed write.
        if (std::exchange(transactionUndone_, false)) return;
        throw EParadoxError("Table \"" + dbPath_ + "\" is not in a transaction");
    }
    UndoJournal();
    transactionUndone_ = false;
    // The reload happens right here, so the flag must not stay set, or the next failed change
    // would reload without need.
    reloadDue_ = false;
    if (broken_) throw EParadoxError("The transaction of \"" + dbPath_ + "\" could not be rolled back; the table must be opened again");
    Reload();
}

bool TParadoxTableFile::InTransaction() const {
    std::lock_guard lock(mutex_);
    return inTransaction_;
}

// --- secondary indexes -------------------------------------------------------

namespace {

// The file name of a secondary index: .Xnn when it is one field named after
// that field, else the first free .XGn.
std::string PxSecondaryExtensionOf(const std::string& folder, const std::string& base, const TPxIndexDef& def,
                                 const std::vector<size_t>& fields, const std::vector<TPxFieldDef>& tableFields) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (fields.size() == 1 && AnsiSameText(def.Name, tableFields[fields[0]].Name)) {
        // The field number counts from 1 and is written as two hex digits: the tenth field gives
        // "X0A".
        const size_t number = fields[0] + 1;
        return std::string("X") + kHex[number >> 4] + kHex[number & 15];
    }
    const auto taken = PxFileSetOf(folder, base);
    // There are sixteen names of this kind, "XG0" to "XGF". One is taken when a file with it is in
    // the folder, whether or not it is loaded.
    for (const char digit : std::string_view(kHex, 16)) {
        const std::string ext = std::string("XG") + digit;
        if (std::none_of(taken.begin(), taken.end(), [&](const std::string& f) { return SameText(PxExtensionOf(f, base), ext); }))
            return ext;
    }
    throw EParadoxError("Too many indexes on table \"" + base + "\"");
}

} // namespace

// An entry is the bytes of the indexed fields, the table's whole primary key and a 2-byte hint.
// The primary key keeps entries apart when several records share the indexed values.
TPxBytes TParadoxTableFile::EntryOf(const TSecondary& index, const uint8_t* record, uint16_t block) const {
    TPxBytes entry;
    entry.reserve(index.Store->header_.RecordSize);
    for (const size_t field : index.BaseFields) {
        const auto& def = Fields()[field];
        const uint8_t* p = record + fieldOffsets_[field];
        entry.insert(entry.end(), p, p + RecordBytesOf(def.Type, def.Size));
    }
    entry.insert(entry.end(), record, record + keySize_);
    // The hint is stored as a Short, high byte first with its top bit flipped: block 5 becomes 80
    // 05. Numbers above 0x7FFF do not fit and are stored as 0. The hint is not part of the key, so
    // comparisons ignore it.
    const uint16_t hint = block <= 0x7FFF ? block : 0;
    entry.push_back(uint8_t((hint >> 8) ^ 0x80));
    entry.push_back(uint8_t(hint));
    return entry;
}

bool TParadoxTableFile::HasKeyPrefix(const uint8_t* key, size_t fields) const {
    // The lower bound is the only candidate: if it does not match in these fields, no record does.
    const TPxRecordRef ref = LowerBoundBytes(key, fields);
    if (!ref.Valid()) return false;
    const TPxBytes found = db_.ReadAt(BlockOffset(ref.Block) + 6 + size_t(ref.Slot) * header_.RecordSize, keySize_);
    return CompareKeys(found.data(), key, fields) == 0;
}

void TParadoxTableFile::CheckUnique(const TPxBytes& record, const TPxBytes* old) const {
    for (const auto& index : secondaries_) {
        if (!index.Def.Unique) continue;
        const TPxBytes entry = EntryOf(index, record.data(), 0);
        const size_t fields = index.BaseFields.size();
        // When the update leaves the indexed fields alone, the entry that would be found is the
        // record's own. Empty values count like any others, so two records with the same empty
        // fields violate a unique index.
        if (old && index.Store->CompareKeys(EntryOf(index, old->data(), 0).data(), entry.data(), fields) == 0) continue;
        if (index.Store->HasKeyPrefix(entry.data(), fields))
            throw EParadoxError("Key violation in index \"" + index.Def.Name + "\" of \"" + dbPath_ + "\"");
    }
}

// old: the record before an update; its unchanged entries stay.
void TParadoxTableFile::AddEntries(const TPxBytes& record, uint16_t block, const TPxBytes* old) {
    for (auto& index : secondaries_) {
        // Entries are compared over all key fields of the index, primary key included, so a
        // changed primary key replaces the entry even if the indexed fields stay the same.
        const TPxBytes entry = EntryOf(index, record.data(), block);
        if (old && index.Store->CompareKeys(EntryOf(index, old->data(), 0).data(), entry.data(), index.Store->KeyFieldCount()) == 0)
            continue;
        index.Store->InsertEntry(entry);
    }
}

// kept: the record after an update; entries it still has stay.
void TParadoxTableFile::RemoveEntries(const TPxBytes& record, const TPxBytes* kept) {
    for (auto& index : secondaries_) {
        const TPxBytes entry = EntryOf(index, record.data(), 0);
        if (kept && index.Store->CompareKeys(EntryOf(index, kept->data(), 0).data(), entry.data(), index.Store->KeyFieldCount()) == 0)
            continue;
        index.Store->RemoveEntry(entry);
    }
}

void TParadoxTableFile::InsertEntry(const TPxBytes& entry) {
    // The store changes its own blocks, header and block index, but its writes are buffered and
    // journaled with the table's, as the caller is inside the table's change.
    InsertRecord(entry);
    Commit(+1);
}

void TParadoxTableFile::RemoveEntry(const TPxBytes& entry) {
    const TPxRecordRef ref = LowerBoundBytes(entry.data(), header_.KeyFields);
    // Every record has one entry in each index, so a missing one means that index and table no
    // longer agree.
    if (!ref.Valid()) RaisePxCorrupt(dbPath_, "an index entry is missing");
    const TPxBytes found = db_.ReadAt(BlockOffset(ref.Block) + 6 + size_t(ref.Slot) * header_.RecordSize, keySize_);
    if (CompareKeys(found.data(), entry.data(), header_.KeyFields) != 0) RaisePxCorrupt(dbPath_, "an index entry is missing");
    DeleteAt(ChainIndexOf(ref), ref.Slot);
    Commit(-1);
}

void TParadoxTableFile::LoadSecondaries() {
    if (!Keyed()) return;
    // Rebuilds wait until all files have been looked at. AddIndex adds to secondaries_ and chooses
    // a free file name, so it should find the other indexes already loaded.
    std::vector<std::pair<TPxIndexDef, std::pair<std::string, std::string>>> rebuild;
    for (const auto& fileName : PxFileSetOf(folder_, name_)) {
        const std::string ext = PxExtensionOf(fileName, name_);
        if (!IsPxSecondaryExtension(ext, 'X')) continue;
        // The partner's name keeps the case of the first letter: "Orders.x0A" goes with
        // "Orders.y0A".
        const std::string yName = fileName.substr(0, fileName.size() - 3) + (ext[0] == 'X' ? 'Y' : 'y') + ext.substr(1);
        const std::string xPath = PxJoin(folder_, fileName), yPath = PxJoin(folder_, yName);
        std::error_code ec;
        if (fs::file_size(xPath, ec) == 0 && !ec) {
            // An index a crash cut short while it was being made.
            NeedRepair("the index file \"" + fileName + "\" is empty and was removed");
            PxDiskStep();
            ::unlink(xPath.c_str());
            ::unlink(yPath.c_str());
            continue;
        }
        TSecondary index;
        index.Store.reset(new TParadoxTableFile(TStoreTag{}, xPath, yPath, writable_));
        TParadoxTableFile& store = *index.Store;
        store.Load();
        const TPxHeader& h = store.header_;
        const bool composite = h.FileType == uint8_t(TPxFileType::CompositeData) || h.FileType == uint8_t(TPxFileType::IncCompositeData);
        // The fields must be the indexed ones, the table's key and the hint. An index on one field
        // of a table with two key fields has 3 key fields and 4 fields in all.
        if (h.KeyFields != h.IndexFieldCount + header_.KeyFields || h.Fields.size() != size_t(h.KeyFields) + 1)
            RaisePxCorrupt(store.Path(), "the index does not match its table");
        for (size_t i = 0; i < h.KeyFields; ++i) {
            // Indexed fields are found by name. The key fields behind them are matched by
            // position: with one indexed field, field 1 of the index must be field 0 of the table.
            const int field = i < h.IndexFieldCount ? IndexOfField(h.Fields[i].Name) : int(i - h.IndexFieldCount);
            if (field < 0 || Fields()[size_t(field)].Type != h.Fields[i].Type || Fields()[size_t(field)].Size != h.Fields[i].Size)
                RaisePxCorrupt(store.Path(), "the index does not match its table");
            if (i < h.IndexFieldCount) {
                index.BaseFields.push_back(size_t(field));
                index.Def.Fields.push_back(Fields()[size_t(field)].Name);
            }
        }
        // A composite index has its name in its header; one on a single field is called after that
        // field.
        index.Def.Name = composite ? h.TableName : index.Def.Fields.front();
        index.Def.Unique = (h.IndexFlags & hdr::IndexUnique) != 0;
        index.Def.Descending = (h.IndexFlags & hdr::IndexDescending) != 0;
        if (store.numRecords_ != numRecords_) {
            // Left behind its table by a crash: made again from the table.
            NeedRepair("the index \"" + index.Def.Name + "\" is out of date");
            // Close the store before its files are deleted and made again.
            index.Store.reset();
            rebuild.push_back({index.Def, {xPath, yPath}});
            continue;
        }
        secondaries_.push_back(std::move(index));
    }
    for (const auto& [def, paths] : rebuild)
        RebuildSecondary(def, paths.first, paths.second);
}

void TParadoxTableFile::RebuildSecondary(const TPxIndexDef& def, const std::string& dbPath, const std::string& pxPath) {
    PxDiskStep();
    ::unlink(dbPath.c_str());
    ::unlink(pxPath.c_str());
    AddIndex(def);
}

void TParadoxTableFile::AddIndex(const TPxIndexDef& def) {
    std::lock_guard lock(mutex_);
    CheckWritable();
    // The new files are written directly and are not in the journal, so a roll-back could not take
    // them away.
    if (inTransaction_ || changing_) throw EParadoxError("An index cannot be added to \"" + dbPath_ + "\" in a transaction");
    if (!Keyed()) throw EParadoxError("Table \"" + dbPath_ + "\" has no primary key for a secondary index");
    if (def.Name.empty() || def.Fields.empty() || def.Fields.size() > 16)
        throw EParadoxError("Invalid index definition for \"" + dbPath_ + "\"");
    for (const auto& index : secondaries_)
        if (AnsiSameText(index.Def.Name, def.Name)) throw EParadoxError("Index \"" + def.Name + "\" already exists");
    TSecondary index;
    index.Def = def;
    index.Def.Primary = false;
    TPxHeader h;
    for (const auto& name : def.Fields) {
        const int field = IndexOfField(name);
        if (field < 0 || IsBlobType(Fields()[size_t(field)].Type))
            throw EParadoxError("Field \"" + name + "\" cannot be indexed in \"" + dbPath_ + "\"");
        // The order of the definition is kept: it is the order in which EntryOf lays out the
        // fields and the store compares them.
        index.BaseFields.push_back(size_t(field));
        h.Fields.push_back(Fields()[size_t(field)]);
    }
    for (uint16_t i = 0; i < header_.KeyFields; ++i)
        h.Fields.push_back(Fields()[i]);
    h.Fields.push_back({"Hint", TPxFieldType::Short, 0, false});
    const std::string ext = PxSecondaryExtensionOf(folder_, name_, def, index.BaseFields, Fields());
    const bool composite = ext[1] == 'G';
    h.FileType = uint8_t(composite ? TPxFileType::CompositeData : TPxFileType::SecondaryData);
    // All fields but the hint form the key.
    h.KeyFields = uint16_t(h.Fields.size() - 1);
    h.IndexFieldCount = uint8_t(def.Fields.size());
    h.IndexFlags = uint8_t((def.Unique ? hdr::IndexUnique : 0) | (def.Descending ? hdr::IndexDescending : 0));
    h.BlockSize = header_.BlockSize;
    uint32_t recordSize = 0;
    for (const auto& f : h.Fields)
        recordSize += RecordBytesOf(f.Type, f.Size);
    // A single entry and the 6-byte block head must fit in the table's block size, which the index
    // takes over.
    if (recordSize + 6 > h.BlockSize) throw EParadoxError("Index entries of \"" + dbPath_ + "\" are too long");
    h.RecordSize = uint16_t(recordSize);
    h.HeaderSize = PxHeaderSizeFor(h.Fields);

    const std::string dbPath = PxJoin(folder_, name_ + "." + ext);
    const std::string pxPath = PxJoin(folder_, name_ + ".Y" + ext.substr(1));
    {
        TPxFile file(dbPath, true, true);
        const TPxBytes header = BuildPxHeader(h, def.Name);
        file.WriteAt(0, header.data(), header.size());
    }
    try {
        index.Store.reset(new TParadoxTableFile(TStoreTag{}, dbPath, pxPath, true));
        index.Store->Load();
        // Records come in the order of the table's chain, not of the index, and each entry is
        // inserted in its place with a Commit of its own.
        for (TPxRecordRef ref = First(); ref.Valid(); ref = Next(ref)) {
            const TPxBytes record =
                db_.ReadAt(BlockOffset(ref.Block) + 6 + size_t(ref.Slot) * header_.RecordSize, header_.RecordSize);
            const TPxBytes entry = EntryOf(index, record.data(), ref.Block);
            // Each entry is compared with those already in the index, so two records of the table
            // that share a value are found when the second one arrives.
            if (def.Unique && index.Store->HasKeyPrefix(entry.data(), index.BaseFields.size()))
                throw EParadoxError("Key violation in index \"" + def.Name + "\" of \"" + dbPath_ + "\"");
            index.Store->InsertEntry(entry);
        }
        // Without records no InsertEntry ran, and it is the Commit that creates the block index
        // file.
        if (numRecords_ == 0) index.Store->Commit(0);
    } catch (...) {
        // The store is closed first, then both files are deleted, so a failed attempt leaves the
        // table with the indexes it had before.
        index.Store.reset();
        ::unlink(dbPath.c_str());
        ::unlink(pxPath.c_str());
        throw;
    }
    // The index joins the list only when it is complete, and from then on record changes keep it
    // up to date.
    secondaries_.push_back(std::move(index));
}

// The reference lasts as long as the store. Reload, after a failed change or a roll-back, creates
// new stores, so it must be fetched again then.
const TParadoxTableFile& TParadoxTableFile::SecondaryIndex(const std::string& name) const {
    for (const auto& index : secondaries_)
        if (AnsiSameText(index.Def.Name, name)) return *index.Store;
    throw EParadoxError("Table \"" + dbPath_ + "\" has no index \"" + name + "\"");
}

} // namespace korvo::paradox
