// The error and work logs: line form and code page, creation and appending,
// expansion of the file name, silence on failure, the global logs and the
// default paths; the unit's text helpers.
#include "base/LogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Fixed user forms for the date and time of a line, restored afterwards.
class LogFileTest : public testing::Test {
protected:
    // The date and time forms are process-wide, so they are pinned here to what the pattern in
    // Texts expects. Under another user format each line would be reported as bad.
    LogFileTest() : saved_(UserFormatSettings()) {
        TFormatSettings fs = saved_;
        fs.ShortDateFormat = "dd.mm.yyyy";
        fs.DateSeparator = '.';
        fs.LongTimeFormat = "hh:nn:ss";
        fs.TimeSeparator = ':';
        SetUserFormatSettings(fs);
    }
    ~LogFileTest() override { SetUserFormatSettings(saved_); }

    // The lines of a file with the date and time checked and cut off.
    static std::vector<std::string> Texts(const std::string& fileName) {
        // A line is date, tab, time, tab, text and CR LF. The text group may hold tabs but no line
        // break, so a message that starts with a tab keeps it.
        static const std::regex kLine(R"((\d\d\.\d\d\.\d{4})\t(\d\d:\d\d:\d\d)\t([^\r\n]*)\r\n)");
        std::vector<std::string> texts;
        const std::string bytes = test::ReadFileBytes(fileName);
        auto it = bytes.cbegin();
        std::smatch match;
        while (it != bytes.cend()) {
            // match_continuous ties the match to the current position, so stray bytes between two
            // lines are reported and not skipped over. The break is needed because a failed match
            // does not advance the iterator, and the loop would never end.
            if (!std::regex_search(it, bytes.cend(), match, kLine, std::regex_constants::match_continuous)) {
                ADD_FAILURE() << "bad line in " << test::ToHex(std::string(it, bytes.cend()));
                break;
            }
            texts.push_back(match[3]);
            it = match[0].second;
        }
        return texts;
    }

    test::TempDir dir_;

private:
    TFormatSettings saved_;
};

TEST_F(LogFileTest, CreatesThenAppendsWindows1251Lines) {
    const std::string name = dir_ / "Korvo.Wrk";
    TLogFile log(name);
    // Constructing the log touches no file; the first write creates it.
    EXPECT_FALSE(fs::exists(name));
    log.Write("\tНачало работы");
    log.WriteFmt("порт %d", {3060});
    log.WriteException(std::runtime_error("Boom"), "Load");
    log.WriteFmt("%d broken", {"text"}); // the format does not fit: written as it is
    const std::vector<std::string> expected = {"\t\xCD\xE0\xF7\xE0\xEB\xEE \xF0\xE0\xE1\xEE\xF2\xFB",
                                               "\xEF\xEE\xF0\xF2 3060", "Boom (Load)", "%d broken"};
    EXPECT_EQ(Texts(name), expected);
    // A second log object on the same name must append to the four lines already there, which
    // gives five.
    TLogFile(name).Write("again");
    EXPECT_EQ(Texts(name).size(), 5u);
}

TEST_F(LogFileTest, NameWithEnvironmentReference) {
    const test::ScopedEnv env("KORVO_TEST_LOG_DIR", dir_.Path().string());
    TLogFile log("%KORVO_TEST_LOG_DIR%/x.Err");
    // FileName returns the name as it was given, while FilePath returns it with the environment
    // reference expanded.
    EXPECT_EQ(log.FileName(), "%KORVO_TEST_LOG_DIR%/x.Err");
    EXPECT_EQ(log.FilePath(), dir_ / "x.Err");
    EXPECT_TRUE(log.IsActive());
    log.Write("one");
    EXPECT_EQ(Texts(dir_ / "x.Err"), std::vector<std::string>{"one"});
}

TEST_F(LogFileTest, InactiveOrFailingLogsWriteNothingAndNeverRaise) {
    // An empty name makes the log inactive even though it was never disabled.
    TLogFile log("");
    EXPECT_FALSE(log.IsActive());
    log.Write("lost");

    const std::string name = dir_ / "x.Err";
    log.SetFileName(name);
    log.SetEnabled(false);
    EXPECT_FALSE(log.IsActive());
    log.Write("lost");
    EXPECT_FALSE(fs::exists(name));

    log.SetEnabled(true);
    // The missing folder is not created and the failed write raises nothing. The line is dropped,
    // not kept for later: after the name is set to a usable path the file holds just the next
    // line.
    log.SetFileName(dir_ / "missing/x.Err");
    log.Write("lost");
    log.SetFileName(name);
    log.Write("kept");
    EXPECT_EQ(Texts(name), std::vector<std::string>{"kept"});
}

// Four threads write 50 lines each, so 200 must come back. Texts also checks the form of each
// line, so two lines mixed together would fail there even if the count were right. The threads are
// joined before the file is read.
TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole) {
    const std::string name = dir_ / "x.Err";
    TLogFile log(name);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.WriteFmt("thread %d line %d", {t, i});
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Texts(name).size(), 200u);
}

TEST_F(LogFileTest, GlobalErrorLog) {
    // The error log is shared by the whole process, so its name is put back before the checks;
    // otherwise later tests would write into a deleted temporary folder.
    const std::string saved = ErrorLog().FileName();
    ErrorLog().SetFileName(dir_ / "Korvo.Err");
    LogError("a");
    LogErrorFmt("b %s", {"c"});
    LogException(std::runtime_error("Boom"), "Load");
    ErrorLog().SetFileName(saved);
    EXPECT_EQ(Texts(dir_ / "Korvo.Err"), (std::vector<std::string>{"a", "b c", "Boom (Load)"}));
    EXPECT_NE(&ErrorLog(), &WorkLog());
    EXPECT_EQ(fs::path(WorkLog().FileName()).extension(), ".Wrk");
}

// The fourth argument chooses between the user folder (false) and the common one (true), and the
// last one the extension: 0 gives .Err, 1 gives .Wrk and 2 gives .log. An extension already in the
// name is replaced, so Korvo.exe becomes Korvo.Err. The call also creates the user folder.
TEST_F(LogFileTest, DefaultPaths) {
    const test::ScopedEnv user("XDG_DATA_HOME", dir_ / "user");
    const test::ScopedEnv common("KORVO_COMMON_DATA", dir_ / "common");
    EXPECT_EQ(MakeLogFilePath("Zendrax", "Korvo", "Korvo", false, 0), dir_ / "user/Zendrax/Korvo/Korvo.Err");
    EXPECT_TRUE(fs::is_directory(dir_ / "user/Zendrax/Korvo"));
    EXPECT_EQ(MakeLogFilePath("Zendrax", "Korvo", "KorvoServer", true, 1),
              dir_ / "common/Zendrax/Korvo/KorvoServer.Wrk");
    EXPECT_EQ(MakeLogFilePath("Zendrax", "Korvo", "Korvo.exe", false, 0),
              dir_ / "user/Zendrax/Korvo/Korvo.Err");
    EXPECT_EQ(MakeLogFilePath("Zendrax", "Korvo", "Korvo.log", false, 2),
              dir_ / "user/Zendrax/Korvo/Korvo.log");
}

TEST(LogFileHelpers, LastPos) {
    // Positions count from 1 and 0 means not found, so the last "ab" of "abcab" is at 4. An empty
    // search text is never found.
    EXPECT_EQ(LastPos("ab", "abcab"), 4);
    EXPECT_EQ(LastPos("ab", "xabx"), 2);
    EXPECT_EQ(LastPos("", "abc"), 0);
    EXPECT_EQ(LastPos("abcd", "abc"), 0);
    EXPECT_EQ(LastPos("z", "abc"), 0);
}

TEST(LogFileHelpers, SplitStrAt) {
    struct Case {
        const char* s;
        bool fromEnd;
        const char* sep;
        bool found;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"a/b/c", true, "/", true, "a/b", "c"}, {"a/b/c", false, "/", true, "a", "b/c"},
        {"abc", false, "/", false, "abc", ""},  {"a::b", false, "::", true, "a", "b"},
        {"/", true, "/", true, "", ""},         {"abc", false, "", false, "abc", ""},
    };
    for (const Case& c : cases) {
        // The outputs start with other values so that a call which leaves them untouched is
        // noticed. When the separator is missing or empty, the whole text goes to the left part
        // and the right part is emptied.
        std::string left = "x", right = "y";
        EXPECT_EQ(SplitStrAt(c.s, left, right, c.fromEnd, c.sep), c.found) << c.s;
        EXPECT_EQ(left, c.left) << c.s;
        EXPECT_EQ(right, c.right) << c.s;
    }
    std::string path = "a/b", rest;
    EXPECT_TRUE(SplitStrAt(path, path, rest, false, "/")); // the text may be one of the outputs
    EXPECT_EQ(path, "a");
    EXPECT_EQ(rest, "b");
}

TEST(LogFileHelpers, Utf8BytesToStr) {
    const auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(Utf8BytesToStr(bytes("Привет €")), "Привет €");
    // A character that the result cannot hold becomes one question mark, however many bytes it
    // had, and so does a byte that is not valid UTF-8.
    EXPECT_EQ(Utf8BytesToStr(bytes("a中b")), "a?b");
    EXPECT_EQ(Utf8BytesToStr(bytes("a\xFF")), "a?");
    EXPECT_EQ(Utf8BytesToStr({}), "");
}

} // namespace
} // namespace korvo
