// The Korvo program's command-line contract: the switch table of the start-up
// open, the error operation, the parameter help, the data server port and
// log paths read from the command line and the configuration; and the built
// program run offscreen in a temporary home: a failed start-up open, the
// registration run, the termination signals and a missing display.
#include <gtest/gtest.h>

#include <signal.h>

#include <QTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoMain.h"
#include "desktop/MainFormLayouts.h"
#include "desktop/KorvoPrograms.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/DbInfo.h"
#include "server/ServerProgramRig.h"
#include "support/HelpPages.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

// An upper bound for the first log entry. The wait ends as soon as the entry is there, so a run
// that starts normally does not take the full minute.
constexpr int kKorvoProgramWaitMs = 60000;

// The built program runs in a temporary home, offscreen.
class KorvoProgramTest : public ::testing::Test {
protected:
    // Starts the program with its home, data, configuration and logs inside the test's folder. A
    // caller's environment replaces the default one, so the offscreen platform is lost unless it
    // is passed again; the test without a display relies on this.
    std::unique_ptr<TServerProgramProcess> Start(std::vector<std::string> args,
                                                 std::vector<std::string> environment = {
                                                     "QT_QPA_PLATFORM=offscreen"}) {
        environment.push_back("HOME=" + folder.Path().string());
        // Decides where WorkLogPath finds the log; both must change together.
        environment.push_back("XDG_DATA_HOME=" + (folder.Path() / "data").string());
        // The registry file that the registration and window tests read lies below this folder.
        environment.push_back("XDG_CONFIG_HOME=" + (folder.Path() / "config").string());
        // Added after the caller's arguments, so each run gets it, even one started with none.
        args.push_back("/ConfigFilePath:" + folder.Path().string());
        return std::make_unique<TServerProgramProcess>(folder.Path() / "common", std::move(args),
                                                       std::vector<std::string>{}, KORVO_DESKTOP_PROGRAM,
                                                       std::move(environment));
    }
    // Returns a fresh path on each call, so a caller may change the extension of the result to
    // reach the error log.
    fs::path WorkLogPath() const { return folder.Path() / "data" / "Zendrax" / "Korvo" / "Korvo.Wrk"; }
    // The work log's lines without their date and time.
    std::vector<std::string> WorkLogLines() const {
        // A log that does not exist yet gives no lines instead of an error, and the waiting loops
        // below depend on that.
        std::ifstream file(WorkLogPath(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) {
            // The log is written in code page 1251, while the texts it is compared with are UTF-8.
            line = Cp1251ToUtf8(line);
            // getline removes the line feed but leaves the carriage return.
            if (line.ends_with('\r')) line.pop_back();
            // "dd.mm.yyyy<TAB>hh:mm:ss<TAB>text"; other lines continue the entry.
            const size_t first = line.find('\t');
            // Guards the second search: without a first tab there is nothing to search from. For
            // "dd.mm.yyyy", a tab and "hh:mm:ss" the tabs lie at 10 and 19, and the text starts at
            // 20.
            const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
            // A tab at position 10 marks a new entry. Other lines join the previous entry, so a
            // message of several lines counts as one; such a line before the first entry is
            // dropped.
            if (first == 10 && second != std::string::npos)
                lines.push_back(line.substr(second + 1));
            else if (!lines.empty())
                lines.back() += "\n" + line;
        }
        return lines;
    }

    const TempDir folder;
};

// Names are matched without regard to case. A value runs from the first colon to the end, so
// "/Password:p:q" gives "p:q". The user falls back to "Администратор" in each row that does not
// name one.
TEST_F(KorvoProgramTest, StartupOpenSwitchTable) {
    const struct {
        std::vector<std::string> params;
        TStartupOpenAction action;
        std::string dbId, user, password, server;
    } cases[] = {
        {{}, TStartupOpenAction::OpenDialog, "", "Администратор", "", ""},
        {{"/?"}, TStartupOpenAction::ShowHelp, "", "Администратор", "", ""},
        {{"-?"}, TStartupOpenAction::ShowHelp, "", "Администратор", "", ""},
        {{"/dbid:x"}, TStartupOpenAction::OpenDatabase, "x", "Администратор", "", ""},
        // "DBID" is tested before the help.
        {{"/?", "/DBID:0001"}, TStartupOpenAction::OpenDatabase, "0001", "Администратор", "", ""},
        // Without a colon it is no value parameter.
        {{"/DBID"}, TStartupOpenAction::OpenDialog, "", "Администратор", "", ""},
        {{"/UnRegServer"}, TStartupOpenAction::OpenDialog, "", "Администратор", "", ""},
        {{"/Server:host", "/DBID:7", "/User:u", "/Password:p:q"}, TStartupOpenAction::OpenDatabase, "7", "u",
         "p:q", "host"},
    };
    for (const auto& c : cases) {
        // The object puts the row's parameters in place for as long as it lives; the reader below
        // takes no command line, so it must stay a named variable.
        const KorvoCommandLine commandLine(c.params);
        // Fresh for each row, so nothing is left over from the row before.
        TStartupOpenParams params;
        EXPECT_EQ(ReadStartupOpenAction(params), c.action) << testing::PrintToString(c.params);
        EXPECT_EQ(params.DbId, c.dbId);
        EXPECT_EQ(params.User, c.user);
        EXPECT_EQ(params.Password, c.password);
        EXPECT_EQ(params.Server, c.server);
    }
}

// An unknown or empty value falls back to Close, the same as no parameter. Letter case does not
// matter, and "-" introduces a parameter as well as "/".
TEST_F(KorvoProgramTest, OpenErrorOperationTable) {
    const struct {
        std::vector<std::string> params;
        TOpenErrorOperation operation;
    } cases[] = {
        {{}, TOpenErrorOperation::Close},
        {{"/OpenErrorOperation:Close"}, TOpenErrorOperation::Close},
        {{"/OpenErrorOperation:opendialog"}, TOpenErrorOperation::OpenDialog},
        {{"-OpenErrorOperation:SHOWERROR"}, TOpenErrorOperation::ShowError},
        {{"/OpenErrorOperation:Foo"}, TOpenErrorOperation::Close},
        {{"/OpenErrorOperation:"}, TOpenErrorOperation::Close},
    };
    for (const auto& c : cases) {
        const KorvoCommandLine commandLine(c.params);
        EXPECT_EQ(ReadOpenErrorOperation(), c.operation) << testing::PrintToString(c.params);
    }
}

TEST_F(KorvoProgramTest, ParameterHelpHasElevenLines) {
    const std::string help = KorvoParameterHelp();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts at each line break; the text after the last one is added below, so ten breaks make
    // eleven lines.
    for (std::size_t at; (at = help.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(help.substr(start, at - start));
    lines.push_back(help.substr(start));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Параметры командной строки:");
    EXPECT_EQ(lines[4], " /User:\"Имя пользователя\" - по умолчанию \"Администратор\"");
    EXPECT_EQ(lines[7], "  по умолчанию Close (с возвратом кода ошибки = 1)");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[10], " /UnRegServer - разрегистрировать библиотеки типов");
}

// The port is taken from "/port", then "server-port", then "port", then the built-in 3060. An
// empty attribute counts as not set and passes on to the next source.
TEST_F(KorvoProgramTest, PortAndLogsFromCommandLineAndConfiguration) {
    TProgConfigFolder config;
    const struct {
        std::vector<std::string> params;
        std::string serverPort, port;
        int32_t expected;
    } cases[] = {
        {{}, "", "", 3060},
        {{}, "", "4000", 4000},
        {{}, "4100", "4000", 4100},
        {{"/port:5000"}, "4100", "4000", 5000},
        // A malformed value beats the configuration with the built-in default.
        {{"/port:abc"}, "4100", "4000", 3060},
    };
    for (const auto& c : cases) {
        const KorvoCommandLine commandLine(c.params);
        // Both attributes are written for each row, even when empty, because all rows share one
        // configuration.
        config.Root().SetAttr("server-port", c.serverPort);
        config.Root().SetAttr("port", c.port);
        SetUpKorvoLogsAndPort(config.Root());
        EXPECT_EQ(DataServerPort(), c.expected) << testing::PrintToString(c.params) << c.serverPort << c.port;
    }
    // The port is program-wide, and the last row's result should not depend on being the default
    // for later tests.
    SetDataServerPort(3060);

    // Kept to restore the program-wide logs at the end; otherwise they would point into a folder
    // that goes away with this test.
    const std::string errPath = ErrorLog().FileName();
    const std::string wrkPath = WorkLog().FileName();
    EXPECT_TRUE(errPath.ends_with("/Zendrax/Korvo/Korvo.Err")) << errPath;
    EXPECT_TRUE(wrkPath.ends_with("/Zendrax/Korvo/Korvo.Wrk")) << wrkPath;
    config.Root().SetAttr("log-file", config.Folder / "a.Err");
    config.Root().SetAttr("work-file", config.Folder / "a.Wrk");
    // The same call again, now with the log attributes set, must replace the paths chosen by the
    // first calls.
    SetUpKorvoLogsAndPort(config.Root());
    EXPECT_EQ(ErrorLog().FileName(), config.Folder / "a.Err");
    EXPECT_EQ(WorkLog().FileName(), config.Folder / "a.Wrk");
    ErrorLog().SetFileName(errPath);
    WorkLog().SetFileName(wrkPath);
}

// The descriptor "AccessPermission" as the registration run must write it,
// byte for byte.
constexpr const char* kAccessPermissionHex =
    // header: revision 1, self-relative with SACL and DACL, owner 76, group 92, SACL 20, DACL 48
    "01001480" "4C000000" "5C000000" "14000000" "30000000"
    // SACL: one mandatory label, no execute up, S-1-16-4096
    "02001C00" "01000000" "11001400" "04000000" "0101000000000010" "00100000"
    // DACL: one access-allowed entry, mask 0xB, S-1-1-0
    "02001C00" "01000000" "00001400" "0B000000" "0101000000000001" "00000000"
    // owner and group: S-1-5-32-544
    "0102000000000005" "20000000" "20020000"
    "0102000000000005" "20000000" "20020000";

// Two digits for each byte with no separator, so 108 bytes give 216 characters, the same form as
// the constant above.
std::string KorvoHexOf(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) text += IntToHex(byte, 2);
    return text;
}

TEST_F(KorvoProgramTest, AccessPermissionBytes) {
    // The size follows from the parts: header 20, SACL 28, DACL 28, owner 16 and group 16 make
    // 108.
    const std::array<uint8_t, 108> bytes = KorvoAccessPermission();
    EXPECT_EQ(KorvoHexOf(bytes), kAccessPermissionHex);
}

TEST_F(KorvoProgramTest, AFailedStartupOpenEndsWithExitCodeOne) {
    // Stays in scope until the test ends, so the port number is held while the program tries to
    // connect to it.
    const THeldLoopbackPort closed;
    const std::string port = std::to_string(closed.Port());
    const auto program =
        Start({"/Server:127.0.0.2", "/port:" + port, "/DBID:1", "/Password:секрет-пароля"});
    // No error operation is given, so Close applies and ends the run with code 1.
    EXPECT_EQ(program->WaitExit(), 1);
    const std::vector<std::string> lines = WorkLogLines();
    // Start, error and end, and nothing else. The count is asserted before the lines are indexed;
    // a longer error text still counts as one entry.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], KorvoStartLine);
    // Only the beginning is compared, because the reason after it comes from the failed
    // connection.
    EXPECT_TRUE(lines[1].starts_with("Ошибка открытия базы данных: ")) << lines[1];
    EXPECT_EQ(lines[2], KorvoEndLine);
    // The password from the command line is never logged.
    for (const fs::path& log : {WorkLogPath(), WorkLogPath().replace_extension(".Err")}) {
        std::ifstream file(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Converted first: the raw bytes in code page 1251 would not match the UTF-8 password even
        // if it were there.
        EXPECT_EQ(Cp1251ToUtf8(text).find("секрет-пароля"), std::string::npos) << log;
    }
}

TEST_F(KorvoProgramTest, RegistrationWritesTheValuesAndNoLog) {
    const auto program = Start({"/regserver"});
    EXPECT_EQ(program->WaitExit(), 0);
    // Registration has to finish before any log is opened, so neither file may exist.
    EXPECT_FALSE(fs::exists(WorkLogPath()));
    EXPECT_FALSE(fs::exists(fs::path(WorkLogPath()).replace_extension(".Err")));
    std::ifstream file(folder.Path() / "config" / "Korvo" / "registry", std::ios::binary);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        const size_t tab = line.find('\t');
        // Each line holds a name, a tab and a value. The cut is at the first tab, so a value may
        // contain further ones; lines without a tab are skipped.
        if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    const std::string key = std::string("SOFTWARE\\Classes\\AppID\\") + KorvoAppID;
    EXPECT_EQ(values["SOFTWARE\\Classes\\AppID\\Korvo.exe\\AppID"], KorvoAppID);
    EXPECT_EQ(values[key], "ГИС Korvo");
    // The registry file keeps the binary value as hexadecimal text, so it can be compared with the
    // constant directly.
    EXPECT_EQ(values[key + "\\AccessPermission"], kAccessPermissionHex);
    EXPECT_EQ(values[key + "\\ROTFlags"], "1");
}

TEST_F(KorvoProgramTest, TerminationSignalsEndTheRunWithExitCodeZero) {
    // Without arguments the open-database dialog comes up; either signal ends it.
    for (const int signal : {SIGTERM, SIGINT}) {
        // Both rounds use the same folder. Without this, the second wait would end at once on the
        // first round's entries, before the new program is up.
        fs::remove(WorkLogPath());
        const auto program = Start({});
        // The first entry shows that the run has begun. A signal sent too early would meet the
        // default action, which kills the process instead of ending it with code 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !WorkLogLines().empty(); }, kKorvoProgramWaitMs)) << signal;
        program->Signal(signal);
        EXPECT_EQ(program->WaitExit(), 0) << signal;
        const std::vector<std::string> lines = WorkLogLines();
        // front and back need at least one entry.
        ASSERT_FALSE(lines.empty()) << signal;
        EXPECT_EQ(lines.front(), KorvoStartLine) << signal;
        EXPECT_EQ(lines.back(), KorvoEndLine) << signal;
    }
}

// A run keeps the main window's place on this workstation when it ends, and
// the next run opens the window there.
TEST_F(KorvoProgramTest, TheMainWindowComesBackWhereItWasLeft) {
    const fs::path registry = folder.Path() / "config" / "Korvo" / "registry";
    // Performs one complete run and returns the stored placement, or an empty text when the
    // registry has none.
    const auto run = [&] {
        fs::remove(WorkLogPath());
        const auto program = Start({});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !WorkLogLines().empty(); }, kKorvoProgramWaitMs));
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitExit(), 0);
        // Read after the exit, because the place is stored when the run ends.
        std::ifstream file(registry, std::ios::binary);
        for (std::string line; std::getline(file, line);)
            if (line.starts_with(std::string(MainFormPlacementRegValue) + '\t')) return line.substr(line.find('\t') + 1);
        return std::string();
    };
    EXPECT_FALSE(run().empty()) << "the first run kept no place";
    // As a user leaves it: moved and resized.
    const std::string placement = "30 40 640 480";
    // Truncating drops what the first run stored, so the result below can stem from this line
    // alone. The temporary stream closes at the end of the statement, before the next run reads
    // the file.
    std::ofstream(registry, std::ios::binary | std::ios::trunc)
        << MainFormPlacementRegValue << '\t' << placement << " normal normal\n";
    const std::string kept = run();
    // The added space makes the last number match in full; without it, "4800" would pass for
    // "480".
    EXPECT_TRUE(kept.starts_with(placement + " ")) << kept;
}

TEST_F(KorvoProgramTest, WithoutADisplayItEndsWithExitCodeOne) {
    // Replaces the default environment, so the offscreen platform is gone, and the empty values
    // hide a display that the test machine may have.
    const auto program = Start({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    EXPECT_EQ(program->WaitExit(), 1);
    // The run ends before the work log is opened.
    EXPECT_FALSE(fs::exists(WorkLogPath()));
}

TEST(KorvoHelpTest, TheHelpPagesLieBesideTheProgramAndLinkOnlyToEachOther) {
    const std::string folder = HelpFolderOf(std::string(KORVO_DESKTOP_PROGRAM) + ".CHM");
    // The result is compared with an empty list, so a failure prints the faults themselves. A page
    // added to the help has to be added to this list too.
    EXPECT_EQ(HelpFolderFaults(folder, {"index.html", "start.html", "explorer.html", "editing.html", "tables.html",
                                        "exchange.html", "layouts.html", "scripts.html", "administration.html"}),
              std::vector<std::string>{});
}

} // namespace
} // namespace korvo::test
