// The undo journal of a table's file set ("<table>.JNL"): before a change
// of the table reaches its files, the bytes it overwrites (and the size
// each file had) are saved here; when every file has its change, the
// journal is emptied. A journal still valid when the table is opened again
// belongs to a change a crash cut short: its copies are written back, which
// leaves the files as they were before that change (what the change wrote
// into free space may stay there).
//
// A transaction keeps the journal across several changes: each byte is
// saved once, at its first change, so rolling back restores the files as
// they were when the transaction began.
//
// Files are named in the journal by their extension as on disk ("DB", "PX",
// "MB", "X02" ...) and found beside the journal's own base name, so that the
// journal follows a renamed file set.
//
// Layout (little-endian): a 32-byte head ("PXUNDO", 1, 0; the length of the
// entries; their hash; the hash of the head's first 24 bytes), then
// the entries: kind 'S' (extension, size at the start as 8 bytes, 1 when
// the file existed) once per file, and kind 'B' (extension, offset as 8
// bytes, length as 4 bytes, the bytes). An extension is a length byte and
// its characters. The hash is FNV-1a over 8-byte words, each folded down by
// its high half, the last word padded with zeros. A head of zeros, a short
// file or a hash that does not match is an empty journal: its change never
// reached the table's files.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paradox/ParadoxFormat.h"

namespace korvo::paradox {

class TPxJournal {
public:
    // A file taking part in a change: its extension (kept by the file's
    // owner for the change) and the open file.
    using TPart = std::pair<std::string_view, TPxFile*>;

    // The journal of the file set base (its name on disk) in folder (the
    // file is made by the first change).
    TPxJournal(std::string folder, std::string base);
    ~TPxJournal();
    TPxJournal(const TPxJournal&) = delete;
    TPxJournal& operator=(const TPxJournal&) = delete;

    static std::string PathOf(const std::string& folder, const std::string& base);
    const std::string& Path() const { return path_; }

    // Saves what the pending changes of the parts will overwrite (what is
    // not saved yet), and makes the journal valid for it. A file the change
    // created (TPxFile::TakeCreated) is removed by a roll-back.
    void Save(const std::vector<TPart>& parts);
    // Writes the saved bytes back, truncates each file to its size at the
    // start, removes the files created since, then empties the journal.
    void RollBack();
    // Empties the journal: the changes stay.
    void Clear();
    bool Empty() const;
    // Removes the journal file (the table closes; the journal must be empty).
    void Remove() noexcept;

    // At open: true when a valid journal was found and rolled back (the
    // journal is removed then). An empty or torn one is left in place.
    static bool Recover(const std::string& folder, const std::string& base);
    // Whether a journal that would be rolled back lies there.
    static bool IsPending(const std::string& folder, const std::string& base);

private:
    struct TFileState {
        bool Active = false; // in the journal now
        uint64_t Size = 0;   // at the start
        bool Existed = true;
        std::vector<std::pair<uint64_t, uint64_t>> Saved; // saved byte ranges [start, end), in order
    };

    TFileState& StateOf(std::string_view extension, TPxFile& file);
    // Saves the unsaved bytes of [from, to) that newBytes changes. The old
    // bytes come from was (for was's length), else from the disk. oneRun:
    // [from, to) is one run of changes (PxChangedRuns would give it whole).
    void SaveRange(std::string_view extension, TPxFile& file, TFileState& state, uint64_t from, uint64_t to,
                   const uint8_t* newBytes, const TPxBytes* was = nullptr, bool oneRun = false);
    static void MarkSaved(TFileState& state, uint64_t from, uint64_t to);
    // An entry's kind and extension go to the unwritten entries with room
    // for a body of bodySize bytes after them (returned).
    uint8_t* StartEntry(char kind, std::string_view extension, size_t bodySize);
    void AppendEntry(char kind, std::string_view extension, std::span<const uint8_t> body);
    // A 'B' entry: the bytes saved from offset.
    void AppendBytesEntry(std::string_view extension, uint64_t offset, const uint8_t* bytes, size_t size);
    void Flush();

    // The hash of the entries, fed as they are written.
    struct THasher {
        uint64_t State = 14695981039346656037ull;
        uint8_t Partial[8] = {};
        size_t PartialSize = 0;
        void Feed(const uint8_t* bytes, size_t size);
        uint64_t Value() const;
    };

    std::string folder_, base_, path_;
    TPxFile file_;
    std::map<std::string, TFileState, std::less<>> files_;
    TPxBytes unwritten_;         // room for the head, then the entries not in the file yet
    TPxRuns runs_;               // where a pending write changes its file
    uint64_t written_ = 0;       // entry bytes in the file
    THasher hash_; // of the entries in the file
};

} // namespace korvo::paradox
