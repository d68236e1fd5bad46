// The undo journal of a table's file set (see ParadoxJournal.h).
#include "platform/paradox/ParadoxJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/CodePages.h"

namespace korvo::paradox {

namespace fs = std::filesystem;

namespace {

// The check compares all eight bytes, so a head that differs in even the last two is taken as no
// journal.
constexpr uint8_t kPxJournalMagic[8] = {'P', 'X', 'U', 'N', 'D', 'O', 1, 0};
// Magic, entry length, entry hash and head hash, eight bytes each. The same size is kept free at
// the front of unwritten_, so a buffer of exactly this size means that no entry is waiting.
constexpr size_t kPxJournalHead = 32;
// THasher::State starts from the same basis, written out again in the header. The two must stay
// equal, because a journal is hashed by THasher when written and by PxHash when read.
constexpr uint64_t kPxHashBasis = 14695981039346656037ull, kPxHashPrime = 1099511628211ull;
// A bound on one saved range, far above any block or blob of a table.
constexpr uint64_t kPxJournalMaxRange = uint64_t(1) << 32;

// FNV-1a over 8-byte words (the last one padded with zeros): it tells a
// torn write, fast enough for every change.
uint64_t PxHashWord(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kPxHashPrime;
    return hash ^ (hash >> 32);
}

// Ten bytes make two words: the first eight, then the last two followed by six zeros. The result
// must equal what THasher gives for the same bytes, however they were split between calls to Feed.
// No bytes at all leave the hash as it came in.
uint64_t PxHash(uint64_t hash, const uint8_t* bytes, size_t size) {
    for (size_t at = 0; at < size; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, std::min<size_t>(8, size - at));
        hash = PxHashWord(hash, word);
    }
    return hash;
}

// Lowest byte first, whatever the order of the host: 0x0102 is stored as 02 01 and six zeros.
// PxGet64 reads from the top byte down to undo it.
void PxPut64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint64_t PxGet64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The file of the set with that extension: the journal names each file by
// the extension it has on disk, the base is the table's name on disk.
std::string PxJournalFileOf(const std::string& folder, const std::string& base, const std::string& extension) {
    return (fs::path(folder) / (base + "." + extension)).string();
}

// The extension is joined into a path that gets written, truncated or deleted. Letters and digits
// alone keep separators and dots out of it, so the path stays a plain file name in the table's
// folder.
bool IsPxJournalExtension(std::string_view extension) {
    return !extension.empty() && extension.size() <= 8 &&
           std::all_of(extension.begin(), extension.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// An 'S' entry uses Offset and Existed and has no Bytes; a 'B' entry uses Offset and Bytes and
// leaves Existed at its default.
struct TPxJournalEntry {
    char Kind = 0;
    std::string Extension;
    uint64_t Offset = 0; // 'S': the size
    bool Existed = true;
    TPxBytes Bytes;
};

// The entries of a valid journal; nothing for an empty or torn one.
std::optional<std::vector<TPxJournalEntry>> ReadPxJournal(const std::string& path) {
    // There are two kinds of failure. Whatever does not pass as a finished journal (no regular
    // file, too short, a wrong magic or hash) gives nullopt; a journal whose hashes fit but whose
    // entries make no sense raises an error, as it cannot be rolled back.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
    const TPxFile file(path, false, false);
    if (file.Size() < kPxJournalHead) return std::nullopt;
    uint8_t head[kPxJournalHead];
    file.ReadAt(0, head, sizeof head);
    if (std::memcmp(head, kPxJournalMagic, sizeof kPxJournalMagic) != 0) return std::nullopt;
    // The head's own hash comes before any use of the length in it, so a torn head cannot steer
    // the read below.
    if (PxGet64(head + 24) != PxHash(kPxHashBasis, head, 24)) return std::nullopt;
    const uint64_t length = PxGet64(head + 8);
    // The file may be longer than the head says. Entries appended before their head was rewritten,
    // or left from an earlier change, lie past this length and are ignored.
    if (length > file.Size() - kPxJournalHead) return std::nullopt;
    const TPxBytes body = file.ReadAt(kPxJournalHead, size_t(length));
    if (PxHash(kPxHashBasis, body.data(), body.size()) != PxGet64(head + 16)) return std::nullopt;

    std::vector<TPxJournalEntry> entries;
    size_t pos = 0;
    // pos never passes the end of the body, since each advance follows a check, so the subtraction
    // cannot wrap.
    const auto need = [&](size_t n) {
        if (n > body.size() - pos) RaisePxCorrupt(path, "a journal entry runs past its end");
    };
    while (pos < body.size()) {
        TPxJournalEntry entry;
        need(2);
        entry.Kind = char(body[pos]);
        const size_t extensionLength = body[pos + 1];
        pos += 2;
        need(extensionLength);
        entry.Extension.assign(reinterpret_cast<const char*>(body.data() + pos), extensionLength);
        pos += extensionLength;
        if (!IsPxJournalExtension(entry.Extension)) RaisePxCorrupt(path, "a journal entry names no file");
        // Nine bytes are the size and the flag. With its kind, length byte and extension, the 'S'
        // entry of "DB" takes 2 + 2 + 9 = 13 bytes.
        if (entry.Kind == 'S') {
            need(9);
            entry.Offset = PxGet64(body.data() + pos);
            entry.Existed = body[pos + 8] != 0;
            pos += 9;
        } else if (entry.Kind == 'B') {
            need(12);
            entry.Offset = PxGet64(body.data() + pos);
            const uint32_t size = PxGet32(body.data() + pos + 8);
            pos += 12;
            need(size);
            entry.Bytes.assign(body.begin() + ptrdiff_t(pos), body.begin() + ptrdiff_t(pos + size));
            pos += size;
        } else {
            RaisePxCorrupt(path, "unknown journal entry");
        }
        entries.push_back(std::move(entry));
    }
    // Each file has its size before its saved bytes, once; saved bytes lie
    // within the size the file had.
    std::map<std::string, TPxJournalEntry*> sizes;
    // Extensions are compared without regard to case, as ApplyPxJournal does. The map points into
    // entries, which no longer grows here. A file that did not exist can have no saved bytes, and
    // the offset is tested before it is subtracted from the size.
    for (auto& entry : entries) {
        const std::string key = AnsiUpperCase(entry.Extension);
        const auto size = sizes.find(key);
        if (entry.Kind == 'S') {
            if (size != sizes.end()) RaisePxCorrupt(path, "a file has two sizes in the journal");
            sizes.emplace(key, &entry);
        } else if (size == sizes.end() || !size->second->Existed || entry.Offset > size->second->Offset ||
                   entry.Bytes.size() > size->second->Offset - entry.Offset) {
            RaisePxCorrupt(path, "saved bytes lie outside their file");
        }
    }
    return entries;
}

// Writes the saved bytes back, then sizes and created files.
void ApplyPxJournal(const std::string& folder, const std::string& base, const std::vector<TPxJournalEntry>& entries) {
    // Applying the same journal twice gives the same files, so a roll-back that is cut short can
    // be repeated from the start as long as the journal is still there. Each file is opened once,
    // at its first entry.
    std::map<std::string, TPxFile> files;
    const auto fileOf = [&](const std::string& extension) -> TPxFile* {
        const std::string key = AnsiUpperCase(extension);
        auto it = files.find(key);
        if (it == files.end()) {
            const std::string path = PxJournalFileOf(folder, base, extension);
            std::error_code ec;
            // Null means that no regular file of that name is there; the loops below then pass
            // over the entry.
            if (!fs::is_regular_file(fs::symlink_status(path, ec))) return nullptr;
            it = files.emplace(key, TPxFile(path, true, false)).first;
        }
        return &it->second;
    };
    for (const auto& entry : entries)
        if (entry.Kind == 'B')
            if (TPxFile* file = fileOf(entry.Extension)) file->WriteAt(entry.Offset, entry.Bytes.data(), entry.Bytes.size());
    // Sizes come after all bytes: a file the change had shortened first gets its lost end written
    // back, and one that had grown is cut to its old length here.
    for (const auto& entry : entries) {
        if (entry.Kind != 'S') continue;
        if (entry.Existed) {
            if (TPxFile* file = fileOf(entry.Extension)) file->Truncate(entry.Offset);
            continue;
        }
        // Drop a handle to the file, if there is one, before its name is deleted.
        files.erase(AnsiUpperCase(entry.Extension));
        const std::string path = PxJournalFileOf(folder, base, entry.Extension);
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(path, ec))) {
            PxDiskStep();
            if (::unlink(path.c_str()) != 0) throw EParadoxError("Cannot delete \"" + path + "\": " + std::strerror(errno));
        }
    }
}

void RemovePxJournalFile(const std::string& path) {
    PxDiskStep();
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EParadoxError("Cannot delete \"" + path + "\": " + std::strerror(errno));
}

} // namespace

// path_ is built from the members, because the parameters have been moved from by then. That
// relies on folder_ and base_ being declared before path_. The disk is not touched until Flush has
// something to write.
TPxJournal::TPxJournal(std::string folder, std::string base)
    : folder_(std::move(folder)), base_(std::move(base)), path_(PathOf(folder_, base_)), unwritten_(kPxJournalHead) {}

// The way the bytes are split between calls makes no difference. Five bytes and then seven hash as
// twelve would: the first three of the second call complete the word, and the other four wait in
// Partial. On return PartialSize is below eight.
void TPxJournal::THasher::Feed(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    if (PartialSize > 0) {
        // The word begun by the last bytes first.
        const size_t n = std::min(size, sizeof Partial - PartialSize);
        std::memcpy(Partial + PartialSize, bytes, n);
        PartialSize += n;
        bytes += n;
        size -= n;
        if (PartialSize < sizeof Partial) return;
        uint64_t word = 0;
        std::memcpy(&word, Partial, sizeof word);
        State = PxHashWord(State, word);
        PartialSize = 0;
    }
    // Whole words straight from the bytes, the rest kept for the next word.
    const size_t whole = size / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        State = PxHashWord(State, word);
    }
    PartialSize = size - whole;
    if (PartialSize > 0) std::memcpy(Partial, bytes + whole, PartialSize);
}

// The state is left as it is, so more bytes can be fed after a value was taken. The padding of the
// last word is the one PxHash uses.
uint64_t TPxJournal::THasher::Value() const {
    if (PartialSize == 0) return State;
    uint64_t word = 0;
    std::memcpy(&word, Partial, PartialSize);
    return PxHashWord(State, word);
}

// The file stays on disk as it is. Whether to roll back or remove it is decided by the owner, in
// the table's destructor.
TPxJournal::~TPxJournal() = default;

// files_ keeps inactive states from earlier changes, so it can hold entries while the journal has
// none.
bool TPxJournal::Empty() const {
    return std::none_of(files_.begin(), files_.end(), [](const auto& entry) { return entry.second.Active; });
}

std::string TPxJournal::PathOf(const std::string& folder, const std::string& base) {
    return PxJournalFileOf(folder, base, "JNL");
}

// The first touch of a file in a change appends its 'S' entry, ahead of any 'B' entry, which is
// the order ReadPxJournal insists on. In a transaction the state stays active across changes, so
// Size remains the size at the transaction's start.
TPxJournal::TFileState& TPxJournal::StateOf(std::string_view extension, TPxFile& file) {
    const auto it = files_.find(extension);
    if (it != files_.end() && it->second.Active) return it->second;
    TFileState& state = it != files_.end() ? it->second : files_.emplace(extension, TFileState()).first->second;
    state.Active = true;
    state.Saved.clear();
    state.Existed = !file.TakeCreated();
    state.Size = state.Existed ? file.DiskSize() : 0;
    uint8_t body[9];
    PxPut64(body, state.Size);
    body[8] = state.Existed ? 1 : 0;
    AppendEntry('S', extension, body);
    return state;
}

// The pointer goes into unwritten_ and lasts until the next entry resizes it, so the caller has to
// fill the body at once.
uint8_t* TPxJournal::StartEntry(char kind, std::string_view extension, size_t bodySize) {
    const size_t start = unwritten_.size();
    unwritten_.resize(start + 2 + extension.size() + bodySize);
    uint8_t* p = unwritten_.data() + start;
    p[0] = uint8_t(kind);
    p[1] = uint8_t(extension.size());
    std::memcpy(p + 2, extension.data(), extension.size());
    return p + 2 + extension.size();
}

void TPxJournal::AppendEntry(char kind, std::string_view extension, std::span<const uint8_t> body) {
    uint8_t* p = StartEntry(kind, extension, body.size());
    std::memcpy(p, body.data(), body.size());
}

void TPxJournal::AppendBytesEntry(std::string_view extension, uint64_t offset, const uint8_t* bytes, size_t size) {
    uint8_t* p = StartEntry('B', extension, 12 + size);
    PxPut64(p, offset);
    PxPut32(p + 8, uint32_t(size));
    std::memcpy(p + 12, bytes, size);
}

// Saves the bytes of [from, to) that differ from newBytes and are not saved
// yet; the disk still holds the start's bytes wherever nothing was saved
// (bytes a write leaves as they were keep that true).
void TPxJournal::SaveRange(std::string_view extension, TPxFile& file, TFileState& state, uint64_t from, uint64_t to,
                           const uint8_t* newBytes, const TPxBytes* was, bool oneRun) {
    const uint64_t whole = to;
    // Bytes past the file's starting size need no copy, since rolling back truncates them away.
    // Bytes past its present end cannot be read; a truncation earlier in the transaction has saved
    // them already.
    to = std::min({to, state.Size, file.DiskSize()});
    uint64_t at = from;
    TPxBytes read;
    // With [0, 6) and [100, 200) saved and the range [4, 150) asked for, at skips from 4 to 6, the
    // stretch [6, 100) is examined, and at then skips from 100 to 200, which ends the loop.
    while (at < to) {
        // The next unsaved stretch from at.
        auto next = std::upper_bound(state.Saved.begin(), state.Saved.end(), at,
                                     [](uint64_t value, const auto& range) { return value < range.first; });
        if (next != state.Saved.begin()) {
            const auto before = std::prev(next);
            if (before->second > at) {
                at = before->second;
                continue;
            }
        }
        const uint64_t end = next == state.Saved.end() ? to : std::min(to, next->first);
        const size_t size = size_t(end - at);
        const uint8_t* old;
        // was starts at from and may be shorter than the range; a stretch that reaches past it is
        // read from the disk whole.
        if (was && end <= from + was->size()) {
            old = was->data() + (at - from);
        } else {
            read.resize(size);
            file.ReadDiskAt(at, read.data(), size);
            old = read.data();
        }
        const uint8_t* fresh = newBytes ? newBytes + (at - from) : nullptr;
        // A run of changes met whole is its own only run.
        if (oneRun && at == from && end == whole) {
            runs_.assign(1, {0, size});
        } else {
            PxChangedRuns(old, fresh, size, runs_);
        }
        for (const auto& [first, last] : runs_) {
            if (last - first > kPxJournalMaxRange) throw EParadoxError("A change of \"" + file.Path() + "\" is too large");
            AppendBytesEntry(extension, at + first, old + first, last - first);
            MarkSaved(state, at + first, at + last);
        }
        at = end;
    }
}

// Adds [from, to) to the saved ranges, merged with those it meets.
void TPxJournal::MarkSaved(TFileState& state, uint64_t from, uint64_t to) {
    // The ranges stay sorted, apart and not even touching, which the search in SaveRange depends
    // on. Adding [6, 20) to [0, 6) and [20, 30) leaves the single range [0, 30).
    auto& saved = state.Saved;
    auto it = std::lower_bound(saved.begin(), saved.end(), from, [](const auto& range, uint64_t value) { return range.first < value; });
    if (it != saved.begin() && std::prev(it)->second >= from) --it;
    auto last = it;
    for (; last != saved.end() && last->first <= to; ++last) {
        from = std::min(from, last->first);
        to = std::max(to, last->second);
    }
    it = saved.erase(it, last);
    saved.insert(it, {from, to});
}

void TPxJournal::Save(const std::vector<TPart>& parts) {
    for (const auto& [extension, file] : parts) {
        if (!file || !file->HasPending()) continue;
        TFileState& state = StateOf(extension, *file);
        // The operations are taken in their queued order. What one of them changes is marked as
        // saved, so the old bytes a later one brings for the same place are not mistaken for those
        // of the start.
        for (const auto& op : file->Pending()) {
            // The open end is cut down to the file's size in SaveRange, so this saves everything
            // from the new end on.
            if (op.Truncation) SaveRange(extension, *file, state, op.Offset, UINT64_MAX, nullptr);
            else {
                // The part whose old bytes the writer knew, then the rest unless fresh.
                const uint64_t known = op.Offset + op.Was.size(), end = op.Offset + op.Bytes.size();
                if (!op.Was.empty())
                    SaveRange(extension, *file, state, op.Offset, known, op.Bytes.data(), &op.Was,
                              op.OneRun && known == end);
                if (!op.Fresh && known < end)
                    SaveRange(extension, *file, state, known, end, op.Bytes.data() + op.Was.size());
            }
        }
    }
    Flush();
}

void TPxJournal::Flush() {
    if (unwritten_.size() == kPxJournalHead) return;
    std::error_code ec;
    // The file is made by the first change that has something to save, readable and writable by
    // its owner alone.
    if (!file_.IsOpen()) {
        const bool exists = fs::exists(fs::symlink_status(path_, ec));
        file_ = TPxFile(path_, true, !exists);
        if (!exists) ::fchmod(file_.Handle(), 0600);
    }
    const size_t entries = unwritten_.size() - kPxJournalHead;
    const uint64_t length = written_ + entries;
    // The entries are hashed as they go out, in one stretch; the hash takes
    // them once they are in the file.
    THasher hash = hash_;
    hash.Feed(unwritten_.data() + kPxJournalHead, entries);
    std::array<uint8_t, kPxJournalHead> head{};
    std::memcpy(head.data(), kPxJournalMagic, sizeof kPxJournalMagic);
    PxPut64(head.data() + 8, length);
    PxPut64(head.data() + 16, hash.Value());
    PxPut64(head.data() + 24, PxHash(kPxHashBasis, head.data(), 24));
    if (written_ == 0) {
        // Head and entries in one write: a torn one fails its hash.
        std::copy(head.begin(), head.end(), unwritten_.begin());
        file_.WriteAt(0, unwritten_.data(), unwritten_.size());
    } else {
        // The entries go in behind the old head, which still describes the shorter journal
        // correctly; the new head takes them in afterwards.
        file_.WriteAt(kPxJournalHead + written_, unwritten_.data() + kPxJournalHead, entries);
        file_.WriteAt(0, head.data(), head.size());
    }
    // These move on only after the writes have returned. When one throws, the next Flush, such as
    // the one RollBack begins with, sends the same entries to the same place.
    written_ = length;
    hash_ = hash;
    unwritten_.resize(kPxJournalHead);
}

void TPxJournal::Clear() {
    // Zeroing the head is enough, as the magic then no longer matches and the old entries behind
    // it are ignored. It is done before anything in memory changes: if the write throws, RollBack
    // can still use the journal.
    if (file_.IsOpen() && written_ > 0) {
        const uint8_t zeros[kPxJournalHead] = {};
        file_.WriteAt(0, zeros, sizeof zeros);
    }
    // The states stay for the next change, with their buffers.
    for (auto& entry : files_)
        entry.second.Active = false;
    unwritten_.resize(kPxJournalHead);
    written_ = 0;
    hash_ = THasher();
}

void TPxJournal::RollBack() {
    // The roll-back works from the file, because entries already written are no longer in memory.
    // Those still waiting therefore have to be written first. Clear comes last, so that a failure
    // while applying leaves the journal valid for another try.
    Flush();
    if (written_ > 0) {
        const auto entries = ReadPxJournal(path_);
        if (!entries) RaisePxCorrupt(path_, "the journal cannot be read back");
        ApplyPxJournal(folder_, base_, *entries);
    }
    Clear();
}

void TPxJournal::Remove() noexcept {
    // Close the file before deleting its name. Errors are dropped, and the object can be used
    // again: the next Flush opens a new file.
    file_ = TPxFile();
    std::error_code ec;
    fs::remove(path_, ec);
    files_.clear();
    unwritten_.resize(kPxJournalHead);
    written_ = 0;
    hash_ = THasher();
}

bool TPxJournal::IsPending(const std::string& folder, const std::string& base) {
    // Nothing on disk is changed, so a read-only opening can ask this. A valid journal without
    // entries is not pending.
    try {
        const auto entries = ReadPxJournal(PathOf(folder, base));
        return entries && !entries->empty();
    } catch (const EParadoxError&) {
        return true; // a valid journal that cannot be read: opening says so
    }
}

// The journal is deleted only after it was applied without an error; when ApplyPxJournal throws,
// it stays for the next opening. An empty or torn journal is deleted too, and the result is true
// just when something was rolled back.
bool TPxJournal::Recover(const std::string& folder, const std::string& base) {
    const std::string path = PathOf(folder, base);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    const auto entries = ReadPxJournal(path);
    if (entries && !entries->empty()) ApplyPxJournal(folder, base, *entries);
    RemovePxJournalFile(path);
    return entries && !entries->empty();
}

} // namespace korvo::paradox
