// The ODBC keys of the registry read from unixODBC's ini files: the ini
// rules, the list keys and the sections.
#include <gtest/gtest.h>

#include "platform/OdbcRegistry.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// "section: name=value, ..." per section.
std::vector<std::string> OdbcIniSummary(const std::vector<TOdbcIniSection>& sections) {
    // An empty section gives just its name and a colon, so it stays visible in the comparison.
    std::vector<std::string> lines;
    for (const TOdbcIniSection& section : sections) {
        std::string line = section.Name + ":";
        for (const TOdbcIniValue& value : section.Values)
            line += " " + value.Name + "=" + value.Value;
        lines.push_back(line);
    }
    return lines;
}

TEST(OdbcRegistry, IniRules) {
    // Lines before the first section are dropped, and names and values are trimmed. Of two names
    // that differ only in case the first wins, so "second" is lost. A line without a name is
    // skipped, while "Flag" without '=' gets an empty value. The first '=' splits, and a ';'
    // inside a value is no comment. Sections are not merged: [first] stays beside [First], and the
    // empty [Second] is kept.
    const std::string text = "Stray = before\r\n"
                             "  [ First ]  \r\n"
                             "# comment\n"
                             "; comment = too\n"
                             "  Driver  =  /usr/lib/a.so  \n"
                             "driver = second\n"
                             "= no name\n"
                             "Flag\n"
                             "Server=host=1;x\n"
                             "[Second]\n"
                             "[first]\n"
                             "A = 1\n";
    EXPECT_EQ(OdbcIniSummary(ParseOdbcIniText(text)),
              (std::vector<std::string>{"First: Driver=/usr/lib/a.so Flag= Server=host=1;x", "Second:", "first: A=1"}));
    EXPECT_TRUE(ParseOdbcIniText("").empty());
    // A file that is not there reads like an empty one, without an error.
    EXPECT_TRUE(ReadOdbcIniFile("/nonexistent/odbc.ini").empty());
}

TEST(OdbcRegistry, KeysOfBothRoots) {
    TempDir folder;
    WriteFileBytes(folder.Path() / "drivers.ini", "[ODBC]\nTrace=No\n[D1]\nDriver=/a.so\n[D2]\n[d1]\nDriver=/b.so\n");
    WriteFileBytes(folder.Path() / "odbc.ini", "[ODBC Data Sources]\nS1=D1\n[S1]\nDriver=D1\nServer=s\n");
    WriteFileBytes(folder.Path() / "user.ini", "[U1]\nDriver=/a.so\n");
    // The first variable names the folder and the second a file inside it, while the third holds a
    // full path.
    ScopedEnv sys("ODBCSYSINI", folder.Path().string());
    ScopedEnv inst("ODBCINSTINI", "drivers.ini");
    ScopedEnv user("ODBCINI", folder / "user.ini");
    EXPECT_EQ(OdbcDriversFileName(), folder / "drivers.ini");
    EXPECT_EQ(OdbcSystemDataSourcesFileName(), folder / "odbc.ini");
    EXPECT_EQ(OdbcUserDataSourcesFileName(), folder / "user.ini");

    const TOdbcRegistry machine(TOdbcRegistryRoot::LocalMachine), current(TOdbcRegistryRoot::CurrentUser);
    // "(none)" marks a key that does not exist; a key without values gives an empty text.
    const auto keyOf = [](const TOdbcRegistry& registry, std::string_view key) {
        std::vector<TOdbcIniValue> values;
        if (!registry.ReadKey(key, values)) return std::string("(none)");
        std::string text;
        for (const TOdbcIniValue& value : values)
            text += value.Name + "=" + value.Value + ";";
        return text;
    };
    // The list is built from the sections: [ODBC] is left out, [d1] repeats D1 and is not listed
    // again, and D2 counts although it has no values.
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"), "D1=Installed;D2=Installed;");
    // Keys match without regard to case and the first section wins, so the answer is /a.so and not
    // /b.so.
    EXPECT_EQ(keyOf(machine, "software\\odbc\\odbcinst.ini\\d1"), "Driver=/a.so;");
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC"), "(none)");
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources"), "S1=D1;");
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\ODBC\\ODBC.INI\\S1"), "Driver=D1;Server=s;");
    // The user file has no list section; the entry comes from [U1] itself, with its Driver as the
    // value.
    EXPECT_EQ(keyOf(current, "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources"), "U1=/a.so;");
    EXPECT_EQ(keyOf(current, "SOFTWARE\\ODBC\\ODBC.INI\\S1"), "(none)");
    // Drivers appear under the machine root alone, and a path that ends without a name or lies
    // outside the ODBC branch is no key.
    EXPECT_EQ(keyOf(current, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"), "(none)");
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\ODBC\\ODBC.INI\\"), "(none)");
    EXPECT_EQ(keyOf(machine, "SOFTWARE\\Other\\S1"), "(none)");
}

TEST(OdbcRegistry, SubkeysAndTypedValues) {
    TempDir folder;
    // A value "X@RegType" gives the type of X and is not listed itself. It matches without regard
    // to case, so "port@RegType" types Port. Without one the type is string, an unlisted type name
    // such as "dword" gives unknown, and "Lone@RegType" has no value to describe and vanishes.
    WriteFileBytes(folder.Path() / "odbc.ini",
                   "[S1]\nDriver = D1\nPort = 1433\nport@RegType = Integer\nBlob = AQID\nBlob@RegType = binary\n"
                   "Path = %HOME%/x\nPath@RegType = expandstring\nText = t\nText@RegType = string\n"
                   "Odd = o\nOdd@RegType = dword\nLone@RegType = integer\n"
                   "[S1\\Engines\\Jet]\nPages = 4\nPages@RegType = integer\n"
                   "[s1\\engines]\nName = e\n[S1\\Other\\Deep\\Deeper]\n[S1\\Engines\\Ace]\n"
                   "[S2]\nDriver = D2\n[S1x\\Engines]\n");
    ScopedEnv sys("ODBCSYSINI", folder.Path().string());
    const TOdbcRegistry machine(TOdbcRegistryRoot::LocalMachine);
    const auto keyOf = [&](std::string_view key) {
        std::vector<TOdbcIniValue> values;
        if (!machine.ReadKey(key, values)) return std::string("(none)");
        std::string text;
        for (const TOdbcIniValue& value : values)
            text += value.Name + "=" + value.Value + ":" + std::string(OdbcRegTypeName(value.Type)) + ";";
        return text;
    };
    // The type is only a label here: the binary text is not decoded and %HOME% is not expanded.
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\S1"),
              "Driver=D1:string;Port=1433:integer;Blob=AQID:binary;Path=%HOME%/x:expandstring;Text=t:string;"
              "Odd=o:unknown;");
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\S1\\Engines"), "Name=e:string;");
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\S1\\ENGINES\\jet"), "Pages=4:integer;");
    // A key without a section of its own exists while a subkey has one.
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\S1\\Other"), "");
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\S1\\None"), "(none)");
    // Subkeys are neither data sources nor their list's entries.
    EXPECT_EQ(keyOf("SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources"), "S1=D1:string;S2=D2:string;");
    // Three sections lead to Engines, one spelled in lower case, yet it is listed once, in the
    // spelling met first. Other is found through its deeper section. [S1x\Engines] does not count:
    // the name must end at the backslash.
    EXPECT_EQ(machine.SubkeyNames("SOFTWARE\\ODBC\\ODBC.INI\\S1"), (std::vector<std::string>{"Engines", "Other"}));
    // The names come in the order of the file, not of the alphabet.
    EXPECT_EQ(machine.SubkeyNames("SOFTWARE\\ODBC\\ODBC.INI\\s1\\Engines"),
              (std::vector<std::string>{"Jet", "Ace"}));
    // One level is answered at a time, so Deeper is not listed here.
    EXPECT_EQ(machine.SubkeyNames("SOFTWARE\\ODBC\\ODBC.INI\\S1\\Other"), std::vector<std::string>{"Deep"});
    EXPECT_TRUE(machine.SubkeyNames("SOFTWARE\\ODBC\\ODBC.INI\\S2").empty());
    EXPECT_TRUE(machine.SubkeyNames("SOFTWARE\\Other\\S1").empty());
    // The ini reader itself keeps the type values as they are, so a rewrite keeps them.
    EXPECT_EQ(OdbcIniSummary(ParseOdbcIniText("[A\\B]\nX@RegType = binary\n")),
              std::vector<std::string>{"A\\B: X@RegType=binary"});
    // Each type must survive the way to its name and back, unknown included.
    for (const TOdbcRegType type : {ortUnknown, ortString, ortExpandString, ortInteger, ortBinary})
        EXPECT_EQ(OdbcRegTypeOfName(OdbcRegTypeName(type)), type);
    EXPECT_EQ(OdbcRegTypeOfName(""), ortUnknown);
}

} // namespace
} // namespace korvo
