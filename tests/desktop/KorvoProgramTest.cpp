// The Korvo program's command-line contract: the switch table of the start-up
// open, the error operation, the parameter help, and the data server port and
// log paths read from the command line and the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "remote/DbInfo.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

TEST(KorvoProgramTest, StartupOpenSwitchTable) {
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
        const KorvoCommandLine commandLine(c.params);
        TStartupOpenParams params;
        EXPECT_EQ(ReadStartupOpenAction(params), c.action) << testing::PrintToString(c.params);
        EXPECT_EQ(params.DbId, c.dbId);
        EXPECT_EQ(params.User, c.user);
        EXPECT_EQ(params.Password, c.password);
        EXPECT_EQ(params.Server, c.server);
    }
}

TEST(KorvoProgramTest, OpenErrorOperationTable) {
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

TEST(KorvoProgramTest, ParameterHelpHasElevenLines) {
    const std::string help = KorvoParameterHelp();
    std::vector<std::string> lines;
    std::size_t start = 0;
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

TEST(KorvoProgramTest, PortAndLogsFromCommandLineAndConfiguration) {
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
        config.Root().SetAttr("server-port", c.serverPort);
        config.Root().SetAttr("port", c.port);
        SetUpKorvoLogsAndPort(config.Root());
        EXPECT_EQ(DataServerPort(), c.expected) << testing::PrintToString(c.params) << c.serverPort << c.port;
    }
    SetDataServerPort(3060);

    const std::string errPath = ErrorLog().FileName();
    const std::string wrkPath = WorkLog().FileName();
    EXPECT_TRUE(errPath.ends_with("/Zendrax/Korvo/Korvo.Err")) << errPath;
    EXPECT_TRUE(wrkPath.ends_with("/Zendrax/Korvo/Korvo.Wrk")) << wrkPath;
    config.Root().SetAttr("log-file", config.Folder / "a.Err");
    config.Root().SetAttr("work-file", config.Folder / "a.Wrk");
    SetUpKorvoLogsAndPort(config.Root());
    EXPECT_EQ(ErrorLog().FileName(), config.Folder / "a.Err");
    EXPECT_EQ(WorkLog().FileName(), config.Folder / "a.Wrk");
    ErrorLog().SetFileName(errPath);
    WorkLog().SetFileName(wrkPath);
}

} // namespace
} // namespace korvo::test
