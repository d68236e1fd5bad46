// Logs: the file log's line format and file handling, the update bracket, the
// group's forwarding, lines from several threads and the task log files.
#include "base/Logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "base/TaskExecutions.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// A counted log held for the length of a test.
template <class T> class HeldLog {
public:
    // The reference is taken at once and given up at the end of the scope. For a log that nobody
    // else holds this is the moment of destruction, which the tests use to see what the destructor
    // does to the file.
    explicit HeldLog(T* log) { TakeRef(ref_, log); }
    ~HeldLog() { ReleaseRef(ref_); }
    T* operator->() const { return ref_; }
    T* get() const { return ref_; }

private:
    T* ref_ = nullptr;
};

TEST(FileLog, LineFormat) {
    struct Case {
        int level;
        const char* text;
        const char* line;
    };
    // The level word is padded to eight columns, so "error" gets three blanks and "inform" two.
    // Runs of blanks, tabs and line breaks shrink to one blank and vanish at both ends. A text
    // with nothing left gives no line at all, and level 7, which has no word, gives the bare text.
    const Case cases[] = {
        {llInform, "started", "inform  started\r\n"},
        {llWarning, "two\twords\r\n", "warning two words\r\n"},
        {llError, "  x\ny  ", "error   x y\r\n"},
        {7, "no word", "no word\r\n"},
        {llInform, " \t\r\n ", ""},
        {llInform, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFileLog::FormatLine(TLogLevel(c.level), c.text), c.line) << c.text;
}

TEST(FileLog, AppendsWindows1251LinesAcrossRuns) {
    test::TempDir dir;
    const std::string name = dir / "import.log";
    {
        HeldLog<TFileLog> log(new TFileLog(name, false));
        log->Write(llWarning, "Слой\tдороги");
        log->Write(llInform, "   ");
        EXPECT_EQ(test::ReadFileBytes(name), ""); // still in the buffer
        EXPECT_EQ(log->UpdateDepth(), 0);
    }
    {
        // The first log has been destroyed by now, which wrote out its buffer. The new one opens
        // the same file and must add to it, not truncate it.
        HeldLog<TFileLog> log(new TFileLog(name, false));
        log->Write(llError, "second run");
        log->Close();
        EXPECT_EQ(test::ReadFileBytes(name), "warning \xD1\xEB\xEE\xE9 \xE4\xEE\xF0\xEE\xE3\xE8\r\n"
                                             "error   second run\r\n");
        log->Write(llInform, "after close"); // opens again
    }
    EXPECT_TRUE(test::ReadFileBytes(name).ends_with("inform  after close\r\n"));
}

TEST(FileLog, DeleteOnDestroyClearAndExpandedNames) {
    test::TempDir dir;
    ::setenv("KORVO_TEST_LOG_DIR", dir.Path().c_str(), 1);
    const std::string name = dir / "task.log";
    {
        // The second argument asks for the file to be deleted together with the log. The file
        // already exists after the first write, so its absence after the block is the destructor's
        // work.
        HeldLog<TFileLog> log(new TFileLog("%KORVO_TEST_LOG_DIR%/task.log", true));
        EXPECT_EQ(log->FileName(), name);
        log->Write(llInform, "x");
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_FALSE(fs::exists(name));

    HeldLog<TFileLog> log(new TFileLog(name, false));
    log->Write(llInform, "x");
    log->Clear();
    EXPECT_FALSE(fs::exists(name));
    log->Clear(); // nothing to delete
}

TEST(FileLog, AFileThatCannotBeCreatedIsTriedAgain) {
    test::TempDir dir;
    const std::string folder = dir / "later";
    HeldLog<TFileLog> log(new TFileLog(folder + "/a.log", false));
    EXPECT_THROW(log->Write(llInform, "lost"), EFCreateError);
    // The failed write must leave the update depth at zero, or the next write would run inside a
    // bracket that nobody closes. The line is lost, and the following write tries to create the
    // file anew.
    EXPECT_EQ(log->UpdateDepth(), 0);
    fs::create_directory(folder);
    log->Write(llInform, "kept");
    log->Close();
    EXPECT_EQ(test::ReadFileBytes(folder + "/a.log"), "inform  kept\r\n");
}

// A private log of the temporary folder is opened, and made again after a
// clear, only as its owner's own file: a link planted under its name is
// refused and its target left alone.
TEST(FileLog, APrivateLogFollowsNoLink) {
    test::TempDir dir;
    const std::string victim = dir / "victim.txt";
    test::WriteFileBytes(victim, "keep");
    const std::string name = dir / "task.log";
    HeldLog<TFileLog> log(new TFileLog(name, true, true));
    log->Write(llInform, "x");
    log->Close();
    struct stat st {};
    // lstat looks at the name itself and not at the target of a link. The mask 0777 drops the file
    // type bits and leaves the permissions, which must be read and write for the owner alone.
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Clear deletes the file, which frees its name; create_symlink would fail on a name that
    // exists. The next write then has to open the file again and meets the link.
    log->Clear();
    fs::create_symlink(victim, name);
    EXPECT_THROW(log->Write(llInform, "y"), EFOpenError);
    EXPECT_EQ(test::ReadFileBytes(victim), "keep");
}

TEST(Log, UnpairedEndUpdate) {
    HeldLog<TLog> log(new TNullLog);
    log->BeginUpdate();
    log->EndUpdate();
    try {
        // The surplus call must raise and still leave the depth at 0. A depth of -1 would make the
        // next BeginUpdate look as if it were already closed.
        log->EndUpdate();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Ошибка использования журнала. Нарушена парность вызова функций BeginUpdate/EndUpdate");
    }
    EXPECT_EQ(log->UpdateDepth(), 0);
}

// Records the slots called on it.
class TRecordingLog : public TLog {
public:
    // The list is borrowed, so it must outlive the log. Tests declare it before the object that
    // holds the log.
    explicit TRecordingLog(std::vector<std::string>& calls) : calls_(calls) {}
    void Open() override { calls_.push_back("open"); }
    void Flush() override { calls_.push_back("flush"); }
    void DoWrite(TLogLevel level, std::string_view text) override {
        // The level is written as its number, so a warning with the text w is recorded as "1:w".
        calls_.push_back(std::to_string(level) + ":" + std::string(text));
    }
    void Clear() override { calls_.push_back("clear"); }
    void Close() override { calls_.push_back("close"); }

private:
    std::vector<std::string>& calls_;
};

TEST(LogGroup, ForwardsToTheMembersSlots) {
    std::vector<std::string> a, b;
    // This plain pointer holds no reference. It stays valid because the group keeps one until the
    // end of the test.
    TRecordingLog* first = new TRecordingLog(a);
    HeldLog<TLogGroup> group(new TLogGroup({first, new TRecordingLog(b)}));
    group->BeginUpdate();
    group->Write(llWarning, "w");
    group->EndUpdate();
    group->Clear();
    group->Close();
    const std::vector<std::string> expected{"open", "1:w", "flush", "clear", "close"};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    // The group opens its members on BeginUpdate and flushes them on EndUpdate by calling their
    // slots directly, so their own update depth is not raised.
    EXPECT_EQ(first->UpdateDepth(), 0);
    EXPECT_EQ(first->RefCount(), 1); // the group's reference
}

TEST(FileLog, ExecutionsOnSeveralThreadsWriteWholeLines) {
    test::TempDir dir;
    const std::string name = dir / "shared.log";
    HeldLog<TFileLog> log(new TFileLog(name, false));
    constexpr int kLines = 2000;
    // Each thread makes its own execution, and the log is the one thing they share. Both write
    // lines of a single repeated letter, so a mixture of the two threads is easy to recognise.
    auto run = [&](char mark) {
        const auto execution = TTaskExecution::CreateSimple(nullptr, GetNullTaskActivity(), log.get());
        const std::string text(40, mark);
        for (int i = 0; i < kLines; ++i)
            execution->Inform(text);
    };
    std::thread one(run, 'a'), two(run, 'b');
    one.join();
    two.join();
    // Closing brings the buffered lines to the file; without it the count below could fall short.
    log->Close();
    const std::string bytes = test::ReadFileBytes(name);
    const std::set<std::string> allowed{"inform  " + std::string(40, 'a'), "inform  " + std::string(40, 'b')};
    int lines = 0;
    // Lines are cut at CR LF, and each must equal one of the two expected lines in full, 8 columns
    // of level word and 40 letters. With 2000 lines per thread the total is 4000.
    for (size_t pos = 0; pos < bytes.size(); ++lines) {
        const size_t end = bytes.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(allowed.count(bytes.substr(pos, end - pos))) << "line " << lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, 2 * kLines);
}

// Two calls with the same prefix must give different names. Each file already exists when the call
// returns, empty and private to its owner, and removing it is left to the caller. A link in its
// place would fail the regular file check, as lstat does not follow it.
TEST(TaskLogFiles, UniquePrivateAndNew) {
    const std::string a = CreateTempLogFile("korvo-import-");
    const std::string b = CreateTempLogFile("korvo-import-");
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b}) {
        EXPECT_TRUE(name.ends_with(".log"));
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        fs::remove(name);
    }
}

} // namespace
} // namespace korvo
