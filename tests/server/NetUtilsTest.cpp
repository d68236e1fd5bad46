// Disk shares read from a Samba configuration, and the operating-system error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "server/NetUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::AssertionOf;

// Writes smb.conf texts into a temporary folder, points the server at the
// first, and keeps the error log lines written meanwhile.
class SambaShares : public testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv config{"KORVO_SAMBA_CONFIG", dir / "smb.conf"};
    std::string savedLog = ErrorLog().FileName();

    SambaShares() { ErrorLog().SetFileName(dir / "errors.log"); }
    ~SambaShares() override { ErrorLog().SetFileName(savedLog); }

    std::string Write(const std::string& name, std::string_view text) {
        test::WriteFileBytes(dir / name, text);
        return dir / name;
    }
    // "name=path" per share of the configuration text.
    std::vector<std::string> SharesOf(std::string_view text) {
        Write("smb.conf", text);
        TStringList list;
        GetDiskShares("", &list);
        std::vector<std::string> lines;
        for (int i = 0; i < list.Count(); ++i)
            lines.push_back(list.Strings(i));
        return lines;
    }
    // The texts of the error log's lines (after the date and time).
    std::vector<std::string> LogLines() {
        const std::string log = Cp1251ToUtf8(test::ReadFileBytes(dir.Path() / "errors.log"));
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = log.substr(start, end - start);
            const size_t tab = line.find('\t', line.find('\t') + 1);
            lines.push_back(line.substr(tab + 1));
        }
        return lines;
    }
};

TEST_F(SambaShares, DiskSharesOfTheConfigurationInTheirOrder) {
    struct Case {
        const char* Name;
        const char* Text;
        std::vector<std::string> Shares;
    };
    const Case cases[] = {
        {"plain shares; special, printer and unavailable ones left out",
         "# comment\n; another\n[global]\n   workgroup = WORKGROUP\n\n[homes]\n   browseable = no\n"
         "[printers]\n   path = /var/spool/samba\n   printable = yes\n[Data]\n   path = /srv/data\n"
         "   read only = no\n[print2]\n   path = /var/spool\n   print ok = Yes\n[off]\n   path = /srv/off\n"
         "   available = no\n[Карты]\n   directory = /srv/карты\n[hidden$]\npath=/srv/h\n",
         {"Data=/srv/data", "Карты=/srv/карты", "hidden$=/srv/h"}},
        {"names and values: blanks and letter case of names do not count, the last value wins",
         "[ My   Share ]\n  PATH  =  /srv/my share  \n  Path = /srv/second  \n[x]\n  Avail Able = FALSE\n"
         "  path = /srv/x\n",
         {"My Share=/srv/second"}},
        {"a repeated section goes on with the first",
         "[a]\npath = /srv/a\n[b]\npath = /srv/b\n[A]\npath = /srv/a2\n", {"a=/srv/a2", "b=/srv/b"}},
        {"continued lines, carriage returns, no final line break",
         "[a]\r\npath = /srv/\\\r\nlong\\\n/name\r\n[b]\npath = /srv/b", {"a=/srv/long/name", "b=/srv/b"}},
        {"the defaults hold for the sections after them",
         "path = /srv/default\n[a]\n[global]\navailable = no\n[b]\npath = /srv/b\n[c]\navailable = yes\n",
         {"a=/srv/default", "c=/srv/default"}},
        {"copy takes an earlier section's parameters", "[a]\npath = /srv/a\n[b]\ncopy = A\n[c]\ncopy = a\npath = /c\n",
         {"a=/srv/a", "b=/srv/a", "c=/c"}},
        {"no configuration text", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharesOf(c.Text), c.Shares) << c.Name;
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SambaShares, DamagedLinesAndUnusableSharesAreSkippedWithALogLine) {
    const std::string file = dir / "smb.conf";
    EXPECT_EQ(SharesOf("[a]\npath = /srv/a\njust words\n= /srv/x\n[broken\npath = /srv/broken\n[b]\npath = /srv/b\n"
                       "[]\npath=/srv/none\n[no path]\n[macro]\npath = /srv/%U\n[relative]\npath = srv/r\n"
                       "[c]\npath = /srv/c\nprintable = maybe\n[d=e]\npath = /srv/d\n"),
              (std::vector<std::string>{"a=/srv/a", "b=/srv/b", "c=/srv/c"}));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "Конфигурация Samba \"" + file + "\", строка 3: ожидается \"имя = значение\"; строка пропущена",
                  "Конфигурация Samba \"" + file + "\", строка 4: ожидается \"имя = значение\"; строка пропущена",
                  "Конфигурация Samba \"" + file +
                      "\", строка 5: нет имени раздела в квадратных скобках; строка пропущена",
                  "Конфигурация Samba \"" + file +
                      "\", строка 9: нет имени раздела в квадратных скобках; строка пропущена",
                  "Конфигурация Samba \"" + file + "\": ресурс \"no path\" пропущен: не задан путь",
                  "Конфигурация Samba \"" + file + "\": ресурс \"macro\" пропущен: путь зависит от подключения",
                  "Конфигурация Samba \"" + file + "\": ресурс \"relative\" пропущен: путь не полный",
                  "Конфигурация Samba \"" + file + "\": ресурс \"c\": \"maybe\" не логическое значение, принято no",
                  "Конфигурация Samba \"" + file +
                      "\": ресурс \"d=e\" пропущен: имя ресурса нельзя записать в сетевом пути",
              }));
}

TEST_F(SambaShares, IncludedFilesAreReadInPlace) {
    const std::string shares = Write("shares.conf", "[inner]\npath = /srv/inner\n[outer]\npath = /srv/in-outer\n");
    Write("loop.conf", "include = " + (dir / "loop.conf") + "\n");
    EXPECT_EQ(SharesOf("[outer]\npath = /srv/outer\ninclude = " + shares + "\ncomment = still inner\n"
                       "[after]\npath = /srv/after\ninclude = " + (dir / "absent.conf") +
                       "\ninclude = /etc/samba/%m.conf\ninclude = relative.conf\ninclude = " +
                       (dir / "loop.conf") + "\n"),
              (std::vector<std::string>{"outer=/srv/in-outer", "inner=/srv/inner", "after=/srv/after"}));
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "Конфигурация Samba: файл \"" + (dir / "absent.conf") + "\" не найден, пропущен");
    EXPECT_EQ(log[1], "Конфигурация Samba \"" + (dir / "smb.conf") +
                          "\", строка 8: включается только файл с полным путём без подстановок; строка пропущена");
    EXPECT_EQ(log[2], "Конфигурация Samba \"" + (dir / "smb.conf") +
                          "\", строка 9: включается только файл с полным путём без подстановок; строка пропущена");
    EXPECT_EQ(log[3], "Конфигурация Samba \"" + (dir / "loop.conf") +
                          "\", строка 1: слишком глубокое вложение включаемых файлов; строка пропущена");
}

TEST_F(SambaShares, IncludesAreBoundedInAll) {
    // Each of the eight levels would include the next ten times over.
    std::string many;
    for (int i = 0; i < 10; ++i)
        many += "include = " + (dir / "many.conf") + "\n";
    Write("many.conf", "[s]\npath = /srv/s\n" + many);
    EXPECT_EQ(SharesOf("include = " + (dir / "many.conf") + "\n"), std::vector<std::string>{"s=/srv/s"});
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("слишком глубокое вложение включаемых файлов; строка пропущена"), std::string::npos);
    EXPECT_NE(log[1].find("слишком много включаемых файлов; строка пропущена"), std::string::npos);
}

TEST_F(SambaShares, WithoutAConfigurationThereAreNone) {
    TStringList shares;
    shares.Add("old=/srv/old");
    GetDiskShares("", &shares);
    EXPECT_EQ(shares.Count(), 0);
    EXPECT_TRUE(LogLines().empty());
    // A folder, an oversized file and an unreadable one are worth a line each.
    std::filesystem::create_directory(dir / "smb.conf");
    GetDiskShares("", &shares);
    std::filesystem::remove(dir / "smb.conf");
    Write("smb.conf", "[a]\npath = /srv/a\n" + std::string(4u << 20, '#'));
    GetDiskShares("", &shares);
    EXPECT_EQ(shares.Count(), 0);
    std::vector<std::string> expected{
        "Конфигурация Samba: файл \"" + (dir / "smb.conf") + "\" не удалось прочитать, пропущен",
        "Конфигурация Samba: файл \"" + (dir / "smb.conf") + "\" больше 4 МБ, пропущен"};
    if (geteuid() != 0) {
        Write("smb.conf", "[a]\npath = /srv/a\n");
        chmod((dir / "smb.conf").c_str(), 0);
        GetDiskShares("", &shares);
        EXPECT_EQ(shares.Count(), 0);
        expected.push_back(expected.front());
    }
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(SambaShares, OnlyThisComputersSharesAreKnown) {
    Write("smb.conf", "[a]\npath = /srv/a\n");
    const std::string computer = GetComputerNameStr();
    for (const std::string& name : {std::string(), std::string("localhost"), computer, LowerCase(computer),
                                    "\\\\" + computer, std::string("\\\\")}) {
        TStringList shares;
        GetDiskShares(name, &shares);
        EXPECT_EQ(shares.Text(), "a=/srv/a\r\n") << name;
    }
    TStringList shares;
    shares.Add("old=/srv/old");
    GetDiskShares("other-machine", &shares);
    EXPECT_EQ(shares.Count(), 0);
    EXPECT_EQ(AssertionOf([] { GetDiskShares("", nullptr); }), "Assertion failure");
}

TEST(NetUtils, TheConfigurationFileIsSambasUnlessMoved) {
    {
        test::ScopedEnv unset{"KORVO_SAMBA_CONFIG", ""};
        EXPECT_EQ(SambaConfigFileName(), "/etc/samba/smb.conf");
    }
    test::ScopedEnv moved{"KORVO_SAMBA_CONFIG", "/tmp/x.conf"};
    EXPECT_EQ(SambaConfigFileName(), "/tmp/x.conf");
}

// The code and message of the EOSError that RaiseOSError(code) raises.
std::pair<int32_t, std::string> NetOSErrorOf(int32_t code) {
    try {
        RaiseOSError(code);
    } catch (const EOSError& error) {
        return {error.ErrorCode(), error.Message()};
    }
    return {-1, "nothing raised"};
}

TEST(NetUtils, OSErrorsCarryTheirCodeAndTheSystemText) {
    EXPECT_EQ(NetOSErrorOf(2), std::make_pair(2, std::string("System Error.  Code: 2.\r\nNo such file or directory")));
    EXPECT_EQ(NetOSErrorOf(0), std::make_pair(0, std::string("A call to an OS function failed")));
}

} // namespace
} // namespace korvo
