// Changes of Paradox tables are all or nothing: cut at every step on its way
// to the disk (the process killed, or the write failing), a change leaves a
// table that opens with exactly the records from before or after it; opening
// repairs what a crash leaves and says so in the repair log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "platform/CodePages.h"
#include "platform/paradox/ParadoxFixtures.h"
#include "platform/paradox/ParadoxJournal.h"
#include "platform/paradox/ParadoxTableFile.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::paradox {
namespace {

namespace fs = std::filesystem;
using test::HexString;
using test::MessageOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::pdox::HandTable;
using test::pdox::PutLe16;
using test::pdox::PutLe32;

using TRows = std::vector<std::vector<TPxValue>>;

// Collects the repair log while it lives.
class RepairLines {
public:
    RepairLines() {
        old_ = SetPxRepairLog([this](const std::string& line) { lines_.push_back(line); });
    }
    ~RepairLines() { SetPxRepairLog(std::move(old_)); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

private:
    TPxRepairLog old_;
    std::vector<std::string> lines_;
};

TRows RowsOf(const TParadoxTableFile& table) {
    TRows rows;
    for (TPxRecordRef ref = table.First(); ref.Valid(); ref = table.Next(ref))
        rows.push_back(table.Read(ref));
    return rows;
}

// The files of a folder, name -> bytes.
std::map<std::string, std::string> FilesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

// The names of the files that differ between two folder images, with the
// first differing offset. The journal is left out, and the blob file is
// compared by its size and free space only: what an undone change wrote
// into free space stays there.
std::vector<std::string> FilesThatDiffer(std::map<std::string, std::string> a, std::map<std::string, std::string> b) {
    a.erase("Cut.JNL");
    b.erase("Cut.JNL");
    const auto freeSpace = [](const std::string& bytes) {
        TempDir dir;
        WriteFileBytes(dir / "x.MB", bytes);
        TParadoxBlobFile file(dir / "x.MB", false);
        return std::to_string(bytes.size()) + "/" + std::to_string(file.FreeChunks()) + "/" +
               std::to_string(file.FreeParagraphs());
    };
    for (auto* files : {&a, &b}) {
        const auto mb = files->find("Cut.MB");
        if (mb != files->end()) mb->second = freeSpace(mb->second);
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            names.push_back(name + " gone");
        } else if (other->second != bytes) {
            const auto at = std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
            names.push_back(name + " at " + std::to_string(at.first - bytes.begin()) + " (sizes " +
                            std::to_string(bytes.size()) + ", " + std::to_string(other->second.size()) + ")");
        }
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names.push_back(name + " new");
    return names;
}

void CopyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to / entry.path().filename());
}

// ---- the table of the cut tests: Id (key), Name (secondary index), Note (memo)

const std::vector<TPxFieldDef> kCutFields = {
    {"Id", TPxFieldType::Long, 0}, {"Name", TPxFieldType::Alpha, 20}, {"Note", TPxFieldType::Memo, 10}};
constexpr const char* kCutTable = "Cut";

// Row id in a version: every third note lives in a block of its own, every
// third in a sub-allocated block, the rest in the record or nowhere.
std::vector<TPxValue> CutRow(int32_t id, int version = 0) {
    const std::string name = "имя " + std::to_string((id * 7 + version) % 23);
    TPxValue note;
    switch (id % 3) {
    case 0: note = std::string(3000 + 10 * version, char('a' + (id + version) % 26)); break;
    case 1: note = "заметка " + std::to_string(id) + std::string(size_t(100 + version), 'z'); break;
    default: note = version ? TPxValue(std::string("кратко")) : TPxValue(); break;
    }
    return {id, name, note};
}

// The table holds exactly rows: walks, seeks, record count and the entries
// of its secondary index agree.
void ExpectTableHolds(const TParadoxTableFile& table, const TRows& rows) {
    ASSERT_EQ(RowsOf(table), rows);
    EXPECT_EQ(table.RecordCount(), rows.size());
    for (const auto& row : rows) {
        const TPxRecordRef ref = table.FindKey({row[0]});
        ASSERT_TRUE(ref.Valid());
        EXPECT_EQ(table.Read(ref), row);
    }
    std::vector<std::pair<std::string, int32_t>> expected, walked;
    for (const auto& row : rows)
        expected.emplace_back(std::get<std::string>(row[1]), std::get<int32_t>(row[0]));
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        const int c = AnsiCompareStr(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    const TParadoxTableFile& byName = table.SecondaryIndex("Name");
    for (TPxRecordRef ref = byName.First(); ref.Valid(); ref = byName.Next(ref)) {
        const auto entry = byName.Read(ref);
        walked.emplace_back(std::get<std::string>(entry[0]), std::get<int32_t>(entry[1]));
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(byName.RecordCount(), rows.size());
}

struct CutScenario {
    const char* Name;
    std::function<void(TParadoxTableFile&)> Prepare; // builds the table before the cut change
    std::function<void(TParadoxTableFile&)> Change;
};

void InsertAscending(TParadoxTableFile& table, int32_t from, int32_t to) {
    for (int32_t id = from; id <= to; ++id)
        table.Insert(CutRow(id));
}

TPxRecordRef FindId(const TParadoxTableFile& table, int32_t id) {
    const TPxRecordRef ref = table.FindKey({id});
    if (!ref.Valid()) throw EParadoxError("no record " + std::to_string(id));
    return ref;
}

// A record holds 44 bytes: 92 fit in a 4 KB block.
const CutScenario kCutScenarios[] = {
    {"insert into a block with room", [](TParadoxTableFile& t) { InsertAscending(t, 1, 50); },
     [](TParadoxTableFile& t) { t.Insert(CutRow(1000, 1)); }},
    {"insert that splits a full block",
     [](TParadoxTableFile& t) {
         for (int32_t id = 2; id <= 184; id += 2)
             t.Insert(CutRow(id));
     },
     [](TParadoxTableFile& t) { t.Insert(CutRow(3, 1)); }},
    {"update that moves its key to another block", [](TParadoxTableFile& t) { InsertAscending(t, 1, 150); },
     [](TParadoxTableFile& t) {
         std::vector<std::optional<TPxValue>> values;
         for (const auto& v : CutRow(1000, 1))
             values.emplace_back(v);
         t.Update(FindId(t, 3), values);
     }},
    {"delete that joins two blocks",
     [](TParadoxTableFile& t) {
         InsertAscending(t, 1, 93);
         for (int32_t id = 1; id <= 46; ++id)
             t.Delete(FindId(t, id));
     },
     [](TParadoxTableFile& t) { t.Delete(FindId(t, 60)); }},
    {"update whose blob takes freed space",
     [](TParadoxTableFile& t) {
         InsertAscending(t, 1, 30);
         // Frees the blocks of two big notes side by side (ids 3 and 6).
         t.Delete(FindId(t, 3));
         t.Delete(FindId(t, 6));
     },
     [](TParadoxTableFile& t) {
         t.Update(FindId(t, 9), {std::nullopt, std::nullopt, TPxValue(std::string(7000, 'q'))});
     }},
    {"transaction of three changes",
     [](TParadoxTableFile& t) { InsertAscending(t, 1, 60); },
     [](TParadoxTableFile& t) {
         t.BeginTransaction();
         t.Insert(CutRow(500, 2));
         t.Update(FindId(t, 12), {std::nullopt, TPxValue(std::string("другое")), TPxValue(std::string(5000, 'w'))});
         t.Delete(FindId(t, 30));
         t.CommitTransaction();
     }},
};

// Builds the folder before the change; returns the rows before and after it.
std::pair<TRows, TRows> BuildCutFolder(const CutScenario& scenario, const fs::path& folder) {
    fs::create_directories(folder);
    TParadoxTableFile::Create(folder.string(), kCutTable, kCutFields, 1, {{"Name", {"Name"}}});
    TRows before, after;
    {
        const auto table = TParadoxTableFile::Open(folder.string(), kCutTable, true);
        scenario.Prepare(*table);
        before = RowsOf(*table);
    }
    // The rows after the change, from a copy of the folder.
    const fs::path copy = folder.string() + "-after";
    CopyFolder(folder, copy);
    {
        const auto table = TParadoxTableFile::Open(copy.string(), kCutTable, true);
        scenario.Change(*table);
        after = RowsOf(*table);
    }
    fs::remove_all(copy);
    return {before, after};
}

// Runs the change in a child process that is killed at its step-th disk
// step. False when the change finished first.
bool KilledAtStep(const CutScenario& scenario, const fs::path& folder, int step) {
    const pid_t child = ::fork();
    if (child == 0) {
        int steps = 0;
        SetPxDiskStepHook([&] {
            if (++steps == step) ::kill(::getpid(), SIGKILL);
        });
        try {
            const auto table = TParadoxTableFile::Open(folder.string(), kCutTable, true);
            scenario.Change(*table);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return false;
}

TEST(ParadoxCrash, EveryKillLeavesTheTableFromBeforeOrAfterTheChange) {
    TempDir dir;
    RepairLines log;
    for (const CutScenario& scenario : kCutScenarios) {
        SCOPED_TRACE(scenario.Name);
        const fs::path source = dir.Path() / "source", work = dir.Path() / "work";
        fs::remove_all(source);
        const auto [before, after] = BuildCutFolder(scenario, source);
        ASSERT_NE(before, after);
        int step = 1, rolledBack = 0;
        for (;; ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            CopyFolder(source, work);
            if (!KilledAtStep(scenario, work, step)) break;
            log.Clear();
            {
                // A reader's opening makes the repair too.
                const auto table = TParadoxTableFile::Open(work.string(), kCutTable, false);
                const TRows rows = RowsOf(*table);
                ASSERT_TRUE(rows == before || rows == after);
                ExpectTableHolds(*table, rows);
                rolledBack += int(!log.Lines().empty());
            }
            // What the opening left takes further changes.
            const auto table = TParadoxTableFile::Open(work.string(), kCutTable, true);
            TRows rows = RowsOf(*table);
            table->Insert(CutRow(777, 3));
            table->Delete(table->First());
            rows.erase(rows.begin());
            rows.insert(std::upper_bound(rows.begin(), rows.end(), CutRow(777, 3),
                                         [](const auto& a, const auto& b) { return std::get<int32_t>(a[0]) < std::get<int32_t>(b[0]); }),
                        CutRow(777, 3));
            ExpectTableHolds(*table, rows);
        }
        EXPECT_GT(step, 3);
        EXPECT_GT(rolledBack, 0);
        // Uncut, the change is made and no journal is left behind.
        const auto table = TParadoxTableFile::Open(work.string(), kCutTable, false);
        ExpectTableHolds(*table, after);
        EXPECT_FALSE(fs::exists(work / "Cut.JNL"));
    }
}

TEST(ParadoxCrash, AFailedWriteLeavesTheTableAsItWas) {
    TempDir dir;
    for (const CutScenario& scenario : kCutScenarios) {
        SCOPED_TRACE(scenario.Name);
        const fs::path source = dir.Path() / "source", work = dir.Path() / "work";
        fs::remove_all(source);
        const auto [before, after] = BuildCutFolder(scenario, source);
        const auto files = FilesOf(source);
        for (int step = 1;; ++step) {
            SCOPED_TRACE("failed at step " + std::to_string(step));
            CopyFolder(source, work);
            int steps = 0;
            bool failed = false;
            {
                const auto table = TParadoxTableFile::Open(work.string(), kCutTable, true);
                const TPxDiskStepHook old = SetPxDiskStepHook([&] {
                    if (++steps == step) throw EParadoxError("injected failure");
                });
                try {
                    scenario.Change(*table);
                } catch (const EParadoxError& e) {
                    EXPECT_EQ(std::string(e.what()).find("injected"), 0u) << e.what();
                    failed = true;
                }
                SetPxDiskStepHook(old);
                if (!failed) break;
                // The same table object goes on as before the change.
                ExpectTableHolds(*table, before);
                EXPECT_FALSE(table->InTransaction());
            }
            // The files are those from before (the journal aside).
            EXPECT_EQ(FilesThatDiffer(files, FilesOf(work)), std::vector<std::string>{});
            ExpectTableHolds(*TParadoxTableFile::Open(work.string(), kCutTable, false), before);
        }
        ExpectTableHolds(*TParadoxTableFile::Open(work.string(), kCutTable, false), after);
    }
}

// A key-changing update whose new place needs a block the file cannot grow
// by: the record stays where it was, and the table opens.
TEST(ParadoxCrash, UpdateThatCannotGrowTheFileKeepsTheRecord) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Full", {{"Id", TPxFieldType::Long, 0}, {"Text", TPxFieldType::Alpha, 96}}, 1);
    TRows rows;
    {
        const auto table = TParadoxTableFile::Open(folder, "Full", true);
        // Ascending inserts fill whole blocks: 40 records of 100 bytes each.
        for (int32_t id = 1; id <= 80; ++id)
            table->Insert({id, "строка " + std::to_string(id)});
        rows = RowsOf(*table);
    }
    const uintmax_t limit = fs::file_size(dir / "Full.DB");
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        const auto table = TParadoxTableFile::Open(folder, "Full", true);
        try {
            table->Update(table->FindKey({int32_t(5)}), {TPxValue(int32_t(1000)), std::nullopt});
            ::_exit(1); // the file grew after all
        } catch (const EParadoxError&) {
        }
        ::_exit(table->FindKey({int32_t(5)}).Valid() && table->RecordCount() == 80 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto table = TParadoxTableFile::Open(folder, "Full", false);
    EXPECT_EQ(RowsOf(*table), rows);
}

// What an engine that writes blocks before the header leaves when it dies
// between them: the header's counts behind the blocks. Opening (a reader's
// too) takes the counts from the block chain and says so.
TEST(ParadoxCrash, HeaderCountsBehindTheBlocksAreRepairedAtOpening) {
    std::vector<std::string> records;
    for (uint32_t id = 1; id <= 5; ++id)
        records.push_back(HexString("800000") + std::string(1, char(id)));
    struct Case {
        const char* What;
        std::function<void(std::string&)> Damage;
    };
    const Case cases[] = {
        {"a record more than the blocks hold", [](std::string& s) { PutLe32(s, 0x06, 6); }},
        {"a record less", [](std::string& s) { PutLe32(s, 0x06, 4); }},
        {"the last block not counted", [](std::string& s) {
             PutLe32(s, 0x06, 3);
             PutLe16(s, 0x0A, 1);
             PutLe16(s, 0x0C, 1);
             PutLe16(s, 0x10, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        // Two blocks: three records, then two.
        std::string bytes = HandTable({{0x04, 4, "Id"}}, 1, records, 3, 2);
        c.Damage(bytes);
        WriteFileBytes(dir / "Ids.DB", bytes);
        RepairLines log;
        const auto table = TParadoxTableFile::Open(dir.Path().string(), "Ids", false);
        EXPECT_EQ(table->RecordCount(), 5u);
        ASSERT_EQ(RowsOf(*table).size(), 5u);
        EXPECT_EQ(std::get<int32_t>(RowsOf(*table).back()[0]), 5);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("Ids.DB"), std::string::npos) << log.Lines()[0];
        // The header on disk counts as the blocks do.
        const std::string now = ReadFileBytes(dir / "Ids.DB");
        EXPECT_EQ(test::ToHex(now.substr(0x06, 4)), "05 00 00 00");
        EXPECT_EQ(test::ToHex(now.substr(0x0C, 2)), "02 00");
    }
}

// Left by a crash while a file was made: an empty blob file and an empty
// secondary index file are removed; a secondary index behind its table is
// made again from the table.
TEST(ParadoxCrash, FilesLeftHalfMadeAreRepairedAtOpening) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, kCutTable, kCutFields, 1, {{"Name", {"Name"}}, {"ByName", {"Name"}}});
    TRows rows;
    std::string staleIndex;
    {
        const auto table = TParadoxTableFile::Open(folder, kCutTable, true);
        InsertAscending(*table, 1, 2);
        staleIndex = ReadFileBytes(dir / "Cut.X02");
        InsertAscending(*table, 3, 20);
        rows = RowsOf(*table);
    }
    WriteFileBytes(dir / "Cut.X02", staleIndex);
    WriteFileBytes(dir / "Cut.XG0", "");
    RepairLines log;
    const auto table = TParadoxTableFile::Open(folder, kCutTable, false);
    ExpectTableHolds(*table, rows);
    EXPECT_EQ(table->Indexes().size(), 2u);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "Cut.XG0"));
}

TEST(ParadoxCrash, EmptyBlobFileIsRemovedAtOpening) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Notes", {{"Id", TPxFieldType::Long, 0}, {"Text", TPxFieldType::Memo, 10}}, 1);
    WriteFileBytes(dir / "Notes.MB", "");
    RepairLines log;
    {
        const auto table = TParadoxTableFile::Open(folder, "Notes", true);
        EXPECT_EQ(log.Lines().size(), 1u);
        table->Insert({int32_t(1), std::string(500, 'x')});
    }
    EXPECT_EQ(std::get<std::string>(RowsOf(*TParadoxTableFile::Open(folder, "Notes", false))[0][1]), std::string(500, 'x'));
}

// ---- the journal's bytes

// The journal hash, written out here from its description: FNV-1a over
// 8-byte little-endian words, each folded by its high half, the last word
// padded with zeros.
uint64_t HandJournalHash(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t at = 0; at < bytes.size(); at += 8) {
        uint64_t word = 0;
        for (size_t i = 0; i < 8 && at + i < bytes.size(); ++i)
            word |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 32;
    }
    return hash;
}

std::string Le64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

std::string HandJournal(const std::string& entries) {
    std::string head = std::string("PXUNDO\x01\0", 8) + Le64(entries.size()) + Le64(HandJournalHash(entries));
    head += Le64(HandJournalHash(head));
    return head + entries;
}

TEST(ParadoxJournal, HandBuiltJournalIsRolledBackAtOpening) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "J", {{"Id", TPxFieldType::Long, 0}, {"Text", TPxFieldType::Memo, 10}}, 1);
    {
        const auto table = TParadoxTableFile::Open(folder, "J", true);
        table->Insert({int32_t(1), std::string("один")});
    }
    const std::string db = ReadFileBytes(dir / "J.DB"), mb = ReadFileBytes(dir / "J.MB");
    // What a crash left: the record count and a key changed, the blob file
    // grown, and an index file made.
    std::string damaged = db;
    PutLe32(damaged, 0x06, 7);
    damaged[0x800 + 6 + 3] = 9;
    WriteFileBytes(dir / "J.DB", damaged);
    WriteFileBytes(dir / "J.MB", mb + std::string(4096, 'x'));
    WriteFileBytes(dir / "J.PX", "made by the change");
    std::string entries;
    entries += std::string("S\x02" "DB", 4) + Le64(db.size()) + '\x01';
    entries += std::string("B\x02" "DB", 4) + Le64(0x06) + std::string("\x04\0\0\0", 4) + db.substr(0x06, 4);
    entries += std::string("B\x02" "DB", 4) + Le64(0x800 + 9) + std::string("\x01\0\0\0", 4) + db.substr(0x800 + 9, 1);
    entries += std::string("S\x02" "MB", 4) + Le64(mb.size()) + '\x01';
    entries += std::string("S\x02" "PX", 4) + Le64(0) + '\0';
    WriteFileBytes(dir / "J.JNL", HandJournal(entries));

    // A torn journal (its hash does not match) belongs to a change that
    // never reached the files: a reader opens the table as it is.
    std::string torn = HandJournal(entries);
    torn.back() ^= 1;
    WriteFileBytes(dir / "J.JNL", torn);
    EXPECT_FALSE(TPxJournal::IsPending(folder, "J"));
    WriteFileBytes(dir / "J.JNL", HandJournal(entries));
    EXPECT_TRUE(TPxJournal::IsPending(folder, "J"));

    RepairLines log;
    const auto table = TParadoxTableFile::Open(folder, "J", false);
    EXPECT_EQ(ReadFileBytes(dir / "J.DB"), db);
    EXPECT_EQ(ReadFileBytes(dir / "J.MB"), mb);
    EXPECT_FALSE(fs::exists(dir / "J.PX"));
    EXPECT_FALSE(fs::exists(dir / "J.JNL"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("rolled back"), std::string::npos);
    EXPECT_EQ(RowsOf(*table), (TRows{{int32_t(1), std::string("один")}}));
}

// A journal whose hash holds but whose entries make no sense is a damaged
// file: the table does not open, and nothing is written.
TEST(ParadoxJournal, DamagedJournalGivesAClearError) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "J", {{"Id", TPxFieldType::Long, 0}}, 1);
    const std::string db = ReadFileBytes(dir / "J.DB");
    const std::string size = std::string("S\x02" "DB", 4) + Le64(db.size()) + '\x01';
    const std::string cases[] = {
        // Bytes past the size the file had.
        size + std::string("B\x02" "DB", 4) + Le64(db.size()) + std::string("\x01\0\0\0", 4) + "x",
        // Bytes before any size.
        std::string("B\x02" "DB", 4) + Le64(0) + std::string("\x01\0\0\0", 4) + "x" + size,
        // A name that is no extension.
        std::string("S\x05" "../DB", 7) + Le64(0) + '\x01',
        // An entry cut short.
        size.substr(0, 6),
    };
    for (const std::string& entries : cases) {
        WriteFileBytes(dir / "J.JNL", HandJournal(entries));
        EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Open(folder, "J", false); }).find("J.JNL"),
                  std::string::npos);
        EXPECT_EQ(ReadFileBytes(dir / "J.DB"), db);
    }
}

// The journal a change writes, read byte by byte: one size entry per file,
// then the bytes the change overwrote, nothing more.
TEST(ParadoxJournal, AChangeSavesOnlyTheBytesItOverwrites) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "K", {{"Id", TPxFieldType::Long, 0}}, 0);
    const auto table = TParadoxTableFile::Open(folder, "K", true);
    table->Insert({int32_t(1)});
    const std::string before = ReadFileBytes(dir / "K.DB");
    std::string journal;
    const TPxDiskStepHook old = SetPxDiskStepHook([&] {
        if (fs::exists(dir / "K.JNL")) journal = ReadFileBytes(dir / "K.JNL");
    });
    table->Insert({int32_t(2)});
    SetPxDiskStepHook(old);
    // An unkeyed table appends in its one block: from the block's record
    // count to the end of the new record, then the header's record count and
    // its change counter (each run from its first to its last changed byte,
    // split where 32 bytes or more stay as they were).
    ASSERT_GE(journal.size(), 32u);
    const std::string entries = journal.substr(32);
    const size_t block = 0x800;
    std::string expected = std::string("S\x02" "DB", 4) + Le64(before.size()) + '\x01';
    expected += std::string("B\x02" "DB", 4) + Le64(block + 4) + std::string("\x0A\0\0\0", 4) + before.substr(block + 4, 10);
    expected += std::string("B\x02" "DB", 4) + Le64(0x06) + std::string("\x01\0\0\0", 4) + before.substr(0x06, 1);
    expected += std::string("B\x02" "DB", 4) + Le64(0x2D) + std::string("\x01\0\0\0", 4) + before.substr(0x2D, 1);
    EXPECT_EQ(test::ToHex(entries), test::ToHex(expected));
    EXPECT_EQ(journal.substr(0, 32), HandJournal(entries).substr(0, 32));
}

// ---- transactions

TEST(ParadoxTransaction, RollbackPutsEveryFileBack) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, kCutTable, kCutFields, 1, {{"Name", {"Name"}}});
    TRows before;
    {
        const auto table = TParadoxTableFile::Open(folder, kCutTable, true);
        InsertAscending(*table, 1, 100);
        before = RowsOf(*table);
    }
    const auto files = FilesOf(dir.Path());
    const auto change = [](TParadoxTableFile& table) {
        table.BeginTransaction();
        for (int32_t id = 101; id <= 200; ++id)
            table.Insert(CutRow(id, 1));
        for (int32_t id = 1; id <= 60; ++id)
            table.Delete(FindId(table, id));
        table.Update(FindId(table, 90), {TPxValue(int32_t(5)), std::nullopt, TPxValue(std::string(9000, 'n'))});
        EXPECT_TRUE(table.InTransaction());
        EXPECT_NE(MessageOf<EParadoxError>([&] { table.BeginTransaction(); }).find("already"), std::string::npos);
    };
    {
        const auto table = TParadoxTableFile::Open(folder, kCutTable, true);
        change(*table);
        table->RollbackTransaction();
        EXPECT_FALSE(table->InTransaction());
        ExpectTableHolds(*table, before);
        EXPECT_EQ(FilesThatDiffer(files, FilesOf(dir.Path())), std::vector<std::string>{});
        // Closed without a commit: rolled back as well.
        change(*table);
    }
    EXPECT_EQ(FilesThatDiffer(files, FilesOf(dir.Path())), std::vector<std::string>{});
    TRows after;
    {
        const auto table = TParadoxTableFile::Open(folder, kCutTable, true);
        change(*table);
        after = RowsOf(*table);
        table->CommitTransaction();
        EXPECT_NE(MessageOf<EParadoxError>([&] { table->CommitTransaction(); }).find("not in a transaction"),
                  std::string::npos);
    }
    EXPECT_EQ(after.size(), 140u);
    ExpectTableHolds(*TParadoxTableFile::Open(folder, kCutTable, false), after);
}

TEST(ParadoxTransaction, ReadOnlyTablesHaveNone) {
    TempDir dir;
    TParadoxTableFile::Create(dir.Path().string(), "T", {{"Id", TPxFieldType::Long, 0}}, 1);
    const auto table = TParadoxTableFile::Open(dir.Path().string(), "T", false);
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->BeginTransaction(); }).find("read-only"), std::string::npos);
}

} // namespace
} // namespace korvo::paradox
