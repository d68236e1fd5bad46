// A Paradox table: the .DB file of records with its .PX primary index, .MB
// blobs and maintained secondary indexes, as one file set in a database
// folder. Records sit in a chain of
// fixed-size blocks; a keyed table keeps the chain in key order (blocks split
// when full and join when sparse) and rewrites its .PX after every change. An
// unkeyed table appends in block order.
//
// A secondary index of a keyed table is a keyed table of its own (.Xnn for
// one field, named after it, nn its field number in hex; .XGn for a named
// index) whose records are the indexed fields, the primary key fields and a
// hint word, with its block index in the matching .Ynn / .YGn. The same class
// keeps those tables; the owning table changes them with its own records.
//
// One open file set per table per process, shared by every user in it; an
// advisory lock on the .DB keeps other processes out while it is open for
// writing ("table in use"). Every change is written to the files before its
// call returns, and is all or nothing: its writes to the table's files wait
// in memory until the change is complete, the bytes they overwrite go to the
// table's journal first (ParadoxJournal.h), and only then do the files get
// them. A change that fails leaves the files and the table as they were; a
// crash at any point leaves a journal that the next opening rolls back, so
// the table holds the records either before or after the change. Opening
// also repairs what a crash of another engine can leave (a record count or
// block count in the header behind the blocks, a secondary index behind its
// table) and reports each repair through the repair log.
//
// A transaction (BeginTransaction) keeps the journal across changes until
// CommitTransaction; RollbackTransaction puts every file of the set back as
// it was when the transaction began. It belongs to the file set, shared by
// every user of the table in this process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/paradox/ParadoxBlobFile.h"
#include "platform/paradox/ParadoxFormat.h"
#include "platform/paradox/ParadoxJournal.h"

namespace korvo::paradox {

struct TPxIndexDef {
    std::string Name;
    std::vector<std::string> Fields;
    bool Primary = false;
    bool Unique = false;
    bool Descending = false;
};

// Where a record stands: valid until the next change of the table.
struct TPxRecordRef {
    uint16_t Block = 0; // 0: no record
    uint16_t Slot = 0;
    bool Valid() const { return Block != 0; }
};

// Where the lines about repairs made at opening go: the program's log. The
// default writes them to the debug output. Returns the old one.
using TPxRepairLog = std::function<void(const std::string& line)>;
TPxRepairLog SetPxRepairLog(TPxRepairLog log);

class TParadoxTableFile {
public:
    // The tables of a folder: the base names of its .DB files, sorted.
    static std::vector<std::string> ListTables(const std::string& folder);
    static bool Exists(const std::string& folder, const std::string& name);
    // Creates a table; the first keyFields fields form the primary key (0: unkeyed).
    // Secondary indexes among indexes are built as well (primary ones are
    // given by keyFields).
    static void Create(const std::string& folder, const std::string& name, const std::vector<TPxFieldDef>& fields,
                       uint16_t keyFields, const std::vector<TPxIndexDef>& indexes = {});
    // Renames or deletes the whole file set (.DB, .PX, .MB, .X*, .Y*, .VAL, .JNL).
    static void Rename(const std::string& folder, const std::string& name, const std::string& newName);
    static void Delete(const std::string& folder, const std::string& name);
    // Opens a table, or joins the file set this process already has open.
    static std::shared_ptr<TParadoxTableFile> Open(const std::string& folder, const std::string& name, bool writable);

    ~TParadoxTableFile();
    TParadoxTableFile(const TParadoxTableFile&) = delete;
    TParadoxTableFile& operator=(const TParadoxTableFile&) = delete;

    const std::string& Path() const { return dbPath_; }
    const std::vector<TPxFieldDef>& Fields() const { return header_.Fields; }
    uint16_t KeyFieldCount() const { return header_.KeyFields; }
    bool Keyed() const { return header_.KeyFields > 0; }
    std::vector<TPxIndexDef> Indexes() const;
    uint32_t RecordCount() const;
    uint32_t BlockSize() const { return header_.BlockSize; }
    int IndexOfField(const std::string& name) const;

    // Adds a maintained secondary index over existing fields of a keyed table.
    void AddIndex(const TPxIndexDef& def);
    // The entries of a secondary index, walked and sought like a table: the
    // indexed fields, then the primary key fields, then the hint.
    const TParadoxTableFile& SecondaryIndex(const std::string& name) const;

    // Record changes. Values are given for every field in order; in an update
    // a missing value keeps the field's bytes as they are. An AutoInc field
    // left null in an insert gets the next counter value; a required field
    // left without a value raises.
    TPxRecordRef Insert(const std::vector<TPxValue>& values);
    TPxRecordRef Update(TPxRecordRef ref, const std::vector<std::optional<TPxValue>>& values);
    void Delete(TPxRecordRef ref);
    std::vector<TPxValue> Read(TPxRecordRef ref) const;

    // Transactions of the file set (writable tables only; one at a time).
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const;

    // Walking: the first record and the one after ref, in key order for a
    // keyed table and block order otherwise; an invalid ref at the end.
    TPxRecordRef First() const;
    TPxRecordRef Next(TPxRecordRef ref) const;
    // Key seeks over the first key.size() key fields: the first record whose
    // key is not below key, and the record with exactly that key.
    TPxRecordRef LowerBound(const std::vector<TPxValue>& key) const;
    TPxRecordRef FindKey(const std::vector<TPxValue>& key) const;
    // <0, 0, >0 as the record's key compares with key (over key.size() fields).
    int CompareKey(TPxRecordRef ref, const std::vector<TPxValue>& key) const;

    // Data blocks read from the file since the table was opened: the block
    // that reads, seeks and writes last stood in is kept, so a walk reads
    // each block once and a key seek reads one.
    uint64_t DataBlockReads() const;
    // Raised by every committed change; a record ref taken at another count
    // may stand elsewhere now.
    uint64_t ChangeCount() const;

private:
    struct TBlockInfo {
        uint16_t Number = 0;
        uint16_t Count = 0;
        TPxBytes FirstKey;
    };

    struct TSecondary {
        TPxIndexDef Def;
        std::vector<size_t> BaseFields; // the indexed fields' numbers in the owning table
        std::unique_ptr<TParadoxTableFile> Store;
    };

    TParadoxTableFile(std::string folder, std::string name, bool writable);
    // A secondary index table at dbPath with its block index at pxPath.
    struct TStoreTag {};
    TParadoxTableFile(TStoreTag, std::string dbPath, std::string pxPath, bool writable);
    void Load();
    void LoadSecondaries();
    TPxBytes EntryOf(const TSecondary& index, const uint8_t* record, uint16_t block) const;
    void CheckUnique(const TPxBytes& record, const TPxBytes* old) const;
    void AddEntries(const TPxBytes& record, uint16_t block, const TPxBytes* old);
    void RemoveEntries(const TPxBytes& record, const TPxBytes* kept);
    bool HasKeyPrefix(const uint8_t* key, size_t fields) const;
    void InsertEntry(const TPxBytes& entry);
    void RemoveEntry(const TPxBytes& entry);
    void MakeWritable();

    // Runs body as one change (see the class comment).
    template <class F> auto RunChange(F&& body);
    // The files a change writes to, each with its extension for the journal.
    const std::vector<TPxJournal::TPart>& ChangeParts();
    void SetChangeBuffered(bool buffered);
    void FinishChange();
    void AbortChange() noexcept;
    // Rolls the journal back (a transaction too); marks the table broken
    // when that fails.
    void UndoJournal() noexcept;
    // Reads everything again from the files (after a change was undone).
    void Reload();
    void ResetState();
    // A repair of the files is due: the writable table makes it, a
    // read-only one raises so that Open can reopen to repair.
    void NeedRepair(const std::string& what);
    void RebuildSecondary(const TPxIndexDef& def, const std::string& dbPath, const std::string& pxPath);
    void GiveAutoIncValues(std::vector<std::optional<TPxValue>>& values, bool inserting);
    // A required field without a value raises.
    void CheckRequired(const TPxBytes& record) const;
    // Blob space of the records changed, given back once the change is done.
    void FreeBlobs(const uint8_t* record, const std::vector<std::optional<TPxValue>>* replaced);

    size_t Capacity() const { return (header_.BlockSize - 6) / header_.RecordSize; }
    uint64_t BlockOffset(uint16_t number) const { return header_.HeaderSize + uint64_t(number - 1) * header_.BlockSize; }
    size_t ChainIndexOf(TPxRecordRef ref) const;
    TPxBytes ReadRecords(const TBlockInfo& block) const;
    // The records of a block through the one-block cache; valid until the
    // next read or write of a block.
    const uint8_t* CachedRecords(const TBlockInfo& block) const;
    void WriteBlock(size_t index, std::initializer_list<std::span<const uint8_t>> slices);
    bool AppendInCachedBlock(size_t index, std::span<const uint8_t> record);
    void WriteLinks(size_t index);
    void WriteBlockHead(uint16_t number, std::span<const uint8_t> bytes);
    uint16_t AllocateBlock();
    void ReleaseBlock(size_t index);
    void Commit(int recordDelta);
    void WriteBlockIndex(TPxBytes image);
    bool PatchBlockIndex();
    void CheckWritable() const;

    // values: a TPxValue per field, or an optional one (none keeps the field's bytes).
    template <class Values> TPxBytes EncodeRecord(const Values& values, TPxBytes record);
    TPxValue DecodeField(size_t field, const uint8_t* record) const;
    TPxBytes EncodeKey(const std::vector<TPxValue>& key) const;
    int CompareKeys(const uint8_t* a, const uint8_t* b, size_t fields) const;
    TPxRecordRef InsertRecord(const TPxBytes& record);
    void DeleteAt(size_t index, size_t slot);
    TPxRecordRef LowerBoundBytes(const uint8_t* key, size_t fields) const;

    mutable std::recursive_mutex mutex_;
    std::string folder_, name_, dbPath_, pxPath_, mbPath_;
    std::array<std::string, 3> extensions_; // of the .DB, .PX and .MB files, for the journal
    bool writable_ = false;
    TPxFile lock_; // holds the advisory lock: shared to read, exclusive to write
    TPxFile db_;
    TPxFile px_;       // the block index, opened by the first change
    TPxBytes pxImage_; // what px_ holds
    // Chain indexes of blocks whose count or first key changed in place since
    // the last commit; a change of the chain itself rebuilds the block index.
    std::vector<size_t> pxTouched_;
    bool pxRebuild_ = true;
    std::optional<TParadoxBlobFile> mb_;
    TPxHeader header_;
    TPxBytes headerBytes_;
    std::vector<size_t> fieldOffsets_;
    std::vector<uint16_t> fieldBytes_; // each field's bytes in a record
    size_t keySize_ = 0;
    std::vector<TBlockInfo> blocks_;  // the chain, in order
    std::vector<int32_t> chainIndex_; // block number -> index in blocks_, -1 when free
    std::set<uint16_t> free_;
    bool relink_ = false; // empty blocks were dropped from the chain at open
    bool isStore_ = false; // a secondary index table, kept by its owner
    std::vector<bool> descending_; // per key field
    std::vector<TSecondary> secondaries_;
    uint32_t numRecords_ = 0;
    uint32_t autoInc_ = 0; // the last AutoInc value given out
    // The last block read or written (0: none): all its bytes as the file
    // holds them with the pending writes.
    mutable uint16_t cachedBlock_ = 0;
    mutable TPxBytes cachedRaw_;
    mutable bool cachedClean_ = false; // zeros past its records, as this table wrote them
    mutable size_t cachedZerosFrom_ = 0; // cachedRaw_ holds zeros from there on
    std::vector<bool> zeroTails_; // by block number: zeros past its records, as this table wrote them
    TPxBytes blockScratch_;               // the next image of a block being written
    size_t scratchZerosFrom_ = 0;         // blockScratch_ holds zeros from there on
    TPxBytes entryScratch_;               // an index entry's old bytes
    TPxBytes recordScratch_;              // the buffer of the last record inserted, for the next
    mutable uint64_t blockReads_ = 0;
    uint64_t changeCount_ = 0;
    std::unique_ptr<TPxJournal> journal_; // the table's own, while writable
    std::vector<TPxJournal::TPart> parts_; // what ChangeParts gave last
    bool changing_ = false;
    bool inTransaction_ = false;
    bool transactionUndone_ = false; // a failed write rolled the transaction back
    bool reloadDue_ = false;         // the files were rolled back under the memory
    // A change could not be undone in the files: nothing more is written
    // until the table is opened again (which rolls the journal back).
    bool broken_ = false;
};

} // namespace korvo::paradox
