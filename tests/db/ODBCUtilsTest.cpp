// The ODBC utilities over a temporary unixODBC configuration (ODBCSYSINI
// and ODBCINI point into a folder of the test): drivers, data sources of both
// kinds, their parameters, and the ADO connection of MS SQL Server
// descriptions, opened through FreeTDS against a closed loopback port.
#include <gtest/gtest.h>

#include "db/ODBCUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::AssertionOf;
using test::MessageOf;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

const std::string FreeTdsLibrary = KORVO_FREETDS_ODBC_DRIVER;

// Shared stands in both source files with a different driver and server in each, so a lookup that
// reads the wrong kind shows in the result. MachineOnly stands in odbc.ini alone, which lets the
// tests tell a missing user source from a missing source.
class ODBCUtilsTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so the folder exists and the variables
    // already point into it when the files are written.
    ODBCUtilsTest() {
        // The [ODBC] section holds settings and is no driver. The comment line and the entry
        // without spaces around its equals sign are there for the reader to cope with.
        WriteFileBytes(folder_.Path() / "odbcinst.ini",
                       "[ODBC]\nTrace = No\n\n"
                       "[FreeTDS]\nDescription = TDS\nDriver = " + FreeTdsLibrary + "\n\n"
                       "; a comment\n[Other]\nDriver=/opt/odbc/libother.so\n");
        // The driver path of Shared differs from the registered one of Other only in case, so
        // finding its name depends on a comparison that ignores case. The path of MachineOnly is
        // registered nowhere.
        WriteFileBytes(folder_.Path() / "odbc.ini",
                       "[Shared]\nDriver = /OPT/ODBC/LIBOTHER.SO\nServer = machine-srv\nDatabase = machinedb\n\n"
                       "[MachineOnly]\nDriver = /usr/lib/unknown.so\nServer = srv2\nDatabase = db2\n"
                       "Trusted_Connection = yes\nPassword = machine-secret\n");
        WriteFileBytes(folder_.Path() / "user.ini",
                       "[Shared]\nDriver = FreeTDS\nServer = user-srv,1433\nDatabase = userdb\n");
    }

    // Must stay before the ScopedEnv members: members are initialised in the order of declaration,
    // and theirs read this path.
    TempDir folder_;
    ScopedEnv sysIni_{"ODBCSYSINI", folder_.Path().string()};
    ScopedEnv instIni_{"ODBCINSTINI", "odbcinst.ini"};
    // The three variables take different forms: ODBCSYSINI a folder, ODBCINSTINI a file name
    // within it, ODBCINI the full path of the user's file.
    ScopedEnv userIni_{"ODBCINI", folder_ / "user.ini"};
    // The ADO layer's driver setting stays at its default.
    ScopedEnv config_{"XDG_CONFIG_HOME", folder_.Path().string()};
};

// NAME=VALUE lines.
std::unique_ptr<TStringList> OdbcConnParams(std::initializer_list<const char*> lines) {
    auto list = std::make_unique<TStringList>();
    for (const char* line : lines)
        list->Add(line);
    return list;
}

// An Empty value becomes "(unset)", so a test can tell a property that was not assigned from one
// that holds an empty text.
std::string OdbcTestProperty(const ado::TAdoConnection& connection, std::string_view name) {
    const Variant value = connection.Property(name);
    return value.IsEmpty() ? "(unset)" : value.AsString();
}

TEST_F(ODBCUtilsTest, DriversAndDataSourcesOfBothKinds) {
    EXPECT_EQ(GetODBCDrivers(), (std::vector<std::string>{"FreeTDS", "Other"}));
    EXPECT_TRUE(DSNExists("shared", dkUser));
    EXPECT_TRUE(DSNExists("Shared", dkSystem));
    EXPECT_TRUE(DSNExists("MACHINEONLY", dkSystem));
    EXPECT_FALSE(DSNExists("MachineOnly", dkUser));
    // A section of that name exists, but in odbcinst.ini, which lists drivers and not data
    // sources.
    EXPECT_FALSE(DSNExists("ODBC", dkSystem));
    EXPECT_EQ(DriverNameByFile(FreeTdsLibrary), "FreeTDS");
    EXPECT_EQ(DriverNameByFile("/OPT/odbc/LIBOTHER.so"), "Other");
    // A library that no driver registers comes back as it was given, so the caller still has a
    // text to show or store.
    EXPECT_EQ(DriverNameByFile("/usr/lib/unknown.so"), "/usr/lib/unknown.so");

    const TOdbcRegistry machine(TOdbcRegistryRoot::LocalMachine), user(TOdbcRegistryRoot::CurrentUser);
    EXPECT_EQ(RegistryRootName(&machine), "HKLM");
    EXPECT_EQ(RegistryRootName(&user), "HKCU");
    EXPECT_EQ(AssertionOf([] { RegistryRootName(nullptr); }), "Assertion failure");
}

TEST_F(ODBCUtilsTest, MissingFilesGiveNothing) {
    // Neither path is created, so both kinds of source and the driver list are read from files
    // that do not exist. That counts as an empty configuration and not as an error.
    ScopedEnv emptySys("ODBCSYSINI", folder_ / "none");
    ScopedEnv emptyUser("ODBCINI", folder_ / "none.ini");
    EXPECT_TRUE(GetODBCDrivers().empty());
    EXPECT_FALSE(DSNExists("Shared", dkSystem));
    EXPECT_FALSE(DSNExists("Shared", dkUser));
    EXPECT_EQ(DriverNameByFile(FreeTdsLibrary), FreeTdsLibrary);
}

TEST_F(ODBCUtilsTest, DataSourceParametersWithDriverNames) {
    // Parameters keep the order of the file, and an entry without a type of its own gets the
    // RegType string. The driver is already a name here, so it stays as written.
    EXPECT_EQ(GetDSNParams("shared", dkUser)->GetElement()->GetXml(),
              R"(<odbc-params><param name="Driver" RegType="string">FreeTDS</param>)"
              R"(<param name="Server" RegType="string">user-srv,1433</param>)"
              R"(<param name="Database" RegType="string">userdb</param></odbc-params>)");
    // A registered library path becomes the driver's name; an unknown one stays.
    EXPECT_EQ(GetDSNParams("Shared", dkSystem)->GetStrByName("driver", ""), "Other");
    const ComPtr<IXMLParams> machine = GetDSNParams("MachineOnly", dkSystem);
    EXPECT_EQ(machine->GetStrByName("Driver", ""), "/usr/lib/unknown.so");
    // Driver, Server, Database, Trusted_Connection and Password: every entry of the section is
    // passed on, the password included.
    EXPECT_EQ(machine->Count(), 5);
}

TEST_F(ODBCUtilsTest, MissingSourcesAndKeysRaiseWrappedMessages) {
    // The source exists for the machine, but a read of the user's kind does not fall back to it.
    // The outer part of the message names the kind and the source, the inner one the cause.
    EXPECT_EQ(MessageOf<Exception>([] { GetDSNParams("MachineOnly", dkUser); }),
              "Ошибка получения параметров User DSN (MachineOnly): "
              "Ошибка получения параметров DSN: Не найден User DSN=\"MachineOnly\"");
    EXPECT_EQ(MessageOf<Exception>([] { GetDSNParams("nope", dkSystem); }),
              "Ошибка получения параметров System DSN (nope): "
              "Ошибка получения параметров DSN: Не найден System DSN=\"nope\"");
    const ComPtr<TXmlDElement> element(new TXmlDElement("odbc-params"));
    const ComPtr<IXMLParams> params = XMLParamsOf(element.Get(), "param", "name");
    // A leftover of an earlier use, to see what a failing read does with parameters already in the
    // target.
    params->SetStrByName("Old", "x");
    const TOdbcRegistry machine(TOdbcRegistryRoot::LocalMachine);
    EXPECT_EQ(MessageOf<Exception>([&] { RegistryKeyToParams(machine, "SOFTWARE\\ODBC\\ODBC.INI\\nope", *params); }),
              "Can't open registry key \"HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\nope\"");
    // The target is emptied although the key could not be opened, so a caller who catches the
    // error finds no old values in it.
    EXPECT_EQ(params->Count(), 0);
    // The driver file is reached as a key of the same registry. At this level the library path
    // stays a path; only GetDSNParams turns it into a driver's name.
    RegistryKeyToParams(machine, "SOFTWARE\\ODBC\\ODBCINST.INI\\Other", *params);
    EXPECT_EQ(element->GetXml(),
              R"(<odbc-params><param name="Driver" RegType="string">/opt/odbc/libother.so</param></odbc-params>)");
}

TEST_F(ODBCUtilsTest, TypedValuesAndSubkeysBecomeTypedAndNestedParameters) {
    // An entry NAME@RegType gives the type of the entry NAME, and a backslash in a section name
    // makes that section a subkey of the part before it.
    WriteFileBytes(folder_.Path() / "odbc.ini",
                   "[Typed]\nDriver = /OPT/ODBC/LIBOTHER.SO\nPort = -1433\nPort@RegType = integer\n"
                   "Key = AAEC/w==\nKey@RegType = binary\nHome = %HOME%\nHome@RegType = expandstring\n"
                   "[Typed\\Engines]\nName = e\n[Typed\\Engines\\Jet]\nPages = 4\nPages@RegType = integer\n"
                   "[Typed\\Empty]\n");
    // The type entries become attributes and not parameters of their own. Subkeys follow the
    // values inside RegKeys, level by level, and one without entries still appears. %HOME% is kept
    // unexpanded, so the text can be written back as it was.
    EXPECT_EQ(GetDSNParams("Typed", dkSystem)->GetElement()->GetXml(),
              R"(<odbc-params><param name="Driver" RegType="string">Other</param>)"
              R"(<param name="Port" RegType="integer">-1433</param>)"
              R"(<param name="Key" RegType="binary">AAEC/w==</param>)"
              R"(<param name="Home" RegType="expandstring">%HOME%</param>)"
              R"(<RegKeys><param name="Engines"><param name="Name" RegType="string">e</param>)"
              R"(<RegKeys><param name="Jet"><param name="Pages" RegType="integer">4</param></param></RegKeys>)"
              R"(</param><param name="Empty"/></RegKeys></odbc-params>)");
    const ComPtr<IXMLParams> params = GetDSNParams("Typed", dkSystem);
    EXPECT_EQ(params->GetIntByName("Port", 0), -1433);
    EXPECT_EQ(params->GetBytesByName("Key"), Variant::CreateByteArray(std::vector<uint8_t>{0, 1, 2, 255}));
}

TEST_F(ODBCUtilsTest, DamagedTypedValuesStopTheReadWithAClearMessage) {
    struct Case {
        const char* Entries;
        const char* Message;
    };
    // A type that is present but empty is refused like an unknown one, not read as string.
    // 99999999999 consists of digits only but exceeds the largest 32-bit integer, 2147483647, so
    // it is refused instead of being cut down.
    const Case cases[] = {
        {"Odd = 1\nOdd@RegType = dword\n", "Unknown registry data type"},
        {"Odd = 1\nOdd@RegType =\n", "Unknown registry data type"},
        {"Port = 14x\nPort@RegType = integer\n", "Invalid registry value \"Port\": \"14x\" is not an integer"},
        {"Port = 99999999999\nPort@RegType = integer\n",
         "Invalid registry value \"Port\": \"99999999999\" is not an integer"},
        {"Key = AB$=\nKey@RegType = binary\n", "Invalid registry value \"Key\": \"AB$=\" is not base64"},
    };
    for (const Case& c : cases) {
        // The damaged entry lies in a subkey, so its error has to come up through the nested read
        // and still be wrapped with the name of the source asked for. The source Ok after it must
        // stay readable.
        WriteFileBytes(folder_.Path() / "odbc.ini",
                       std::string("[Bad]\nDriver = x\n[Bad\\Sub]\n") + c.Entries + "[Ok]\nDriver = y\n");
        EXPECT_EQ(MessageOf<Exception>([] { GetDSNParams("Bad", dkSystem); }),
                  std::string("Ошибка получения параметров System DSN (Bad): ") + c.Message)
            << c.Entries;
        EXPECT_EQ(GetDSNParams("Ok", dkSystem)->GetStrByName("Driver", ""), "y");
    }
    // A key deeper than the registry allows.
    std::string deep = "[Deep";
    // Builds one section name with 600 levels below Deep.
    for (int level = 0; level < 600; ++level)
        deep += "\\k";
    WriteFileBytes(folder_.Path() / "odbc.ini", "[Deep]\nDriver = x\n" + deep + "]\n");
    const std::string message = MessageOf<Exception>([] { GetDSNParams("Deep", dkSystem); });
    // rfind with position 0 tests for a prefix. Only the start and the end of the message are
    // compared, so the test does not fix the level at which the read stops.
    EXPECT_EQ(message.rfind("Ошибка получения параметров System DSN (Deep): Registry key \"HKLM\\SOFTWARE", 0), 0u)
        << message;
    EXPECT_NE(message.find("\" lies too deep"), std::string::npos);
}

TEST_F(ODBCUtilsTest, IntegerParametersAndNameLists) {
    const auto params = OdbcConnParams({"A=5", "B=x", "C=", "D=-7"});
    // The name is found regardless of case. The default comes back for a text that is no number
    // (B), for an empty one (C) and for a missing name (E).
    EXPECT_EQ(GetIntParam(*params, "a", 1), 5);
    EXPECT_EQ(GetIntParam(*params, "B", 1), 1);
    EXPECT_EQ(GetIntParam(*params, "C", 2), 2);
    EXPECT_EQ(GetIntParam(*params, "D", 0), -7);
    EXPECT_EQ(GetIntParam(*params, "E", 3), 3);
    EXPECT_TRUE(SameTextInList(SqlServerDriverNames, "sql native client"));
    // The whole name is compared, so a listed name followed by a version does not match.
    EXPECT_FALSE(SameTextInList(SqlServerDriverNames, "SQL Server Native Client 11.0"));
    EXPECT_FALSE(SameTextInList({}, ""));
}

TEST_F(ODBCUtilsTest, MssqlDescriptionsNameServerAndDatabase) {
    const auto params = OdbcConnParams({"SERVER NAME=host\\inst", "DATABASE NAME=gis", "USER NAME=ivan",
                                    "PASSWORD=pw", "CONNECTION TIMEOUT=5", "COMMAND TIMEOUT=x"});
    const auto connection = PrepareAdoConnection("mssql", *params);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->Provider(), "SQLOLEDB");
    // Preparing only fills in the properties; connecting is left to OpenAdoConnection.
    EXPECT_EQ(connection->State(), ado::adStateClosed);
    EXPECT_EQ(OdbcTestProperty(*connection, "Data Source"), "host\\inst");
    EXPECT_EQ(OdbcTestProperty(*connection, "Initial Catalog"), "gis");
    EXPECT_EQ(OdbcTestProperty(*connection, "User ID"), "ivan");
    EXPECT_EQ(OdbcTestProperty(*connection, "Password"), "pw");
    // Nothing in the description asks for a trusted connection, so the property is not assigned at
    // all.
    EXPECT_EQ(OdbcTestProperty(*connection, "Integrated Security"), "(unset)");
    EXPECT_EQ(connection->ConnectionTimeout(), 5);
    // The text "x" is no number, so ADO's default of 30 seconds stays.
    EXPECT_EQ(connection->CommandTimeout(), 30);
}

TEST_F(ODBCUtilsTest, OdbcDescriptionsReadTheirDataSource) {
    // The user's source of a name comes before the machine's.
    const auto shared = PrepareAdoConnection("SQL Server", *OdbcConnParams({"ODBC DSN=Shared", "DATABASE NAME=  "}));
    ASSERT_TRUE(shared);
    EXPECT_EQ(OdbcTestProperty(*shared, "Data Source"), "user-srv,1433");
    // A DATABASE NAME of blanks counts as not given, so the database of the source is used.
    EXPECT_EQ(OdbcTestProperty(*shared, "Initial Catalog"), "userdb");
    EXPECT_EQ(OdbcTestProperty(*shared, "Integrated Security"), "(unset)");
    EXPECT_EQ(shared->ConnectionTimeout(), 15);
    EXPECT_EQ(shared->CommandTimeout(), 30);

    // The user has no source of this name, so the machine's is read.
    const auto machine = PrepareAdoConnection(
        "SQL Server Native Client 10.0",
        *OdbcConnParams({"ODBC DSN=MachineOnly", "DATABASE NAME=named", "COMMAND TIMEOUT=90", "CONNECTION TIMEOUT=x"}));
    ASSERT_TRUE(machine);
    EXPECT_EQ(OdbcTestProperty(*machine, "Data Source"), "srv2");
    // A database named in the description wins over db2 from the source.
    EXPECT_EQ(OdbcTestProperty(*machine, "Initial Catalog"), "named");
    // Comes from Trusted_Connection = yes in the source.
    EXPECT_EQ(OdbcTestProperty(*machine, "Integrated Security"), "SSPI");
    EXPECT_EQ(machine->ConnectionTimeout(), 15);
    EXPECT_EQ(machine->CommandTimeout(), 90);

    // The message speaks of the System kind because that one is tried last, after the user's.
    EXPECT_EQ(MessageOf<Exception>([] { PrepareAdoConnection("SQL Server", *OdbcConnParams({"ODBC DSN=gone"})); }),
              "Ошибка получения параметров System DSN (gone): "
              "Ошибка получения параметров DSN: Не найден System DSN=\"gone\"");
}

TEST_F(ODBCUtilsTest, OtherDriversGiveNoConnection) {
    const auto params = OdbcConnParams({"SERVER NAME=x"});
    // An unsupported or empty driver name is answered with an empty pointer and not an exception,
    // so callers must test the result.
    EXPECT_FALSE(PrepareAdoConnection("ORACLE", *params));
    EXPECT_FALSE(OpenAdoConnection("STANDARD", *params));
    EXPECT_FALSE(OpenAdoConnection("", *params));
}

TEST_F(ODBCUtilsTest, OpeningGoesToFreeTdsAndReportsItsFailure) {
    // Must live until the attempt to connect is over, since the test counts on nothing answering
    // at its port.
    const test::THeldLoopbackPort closed;
    // SQL Server addresses put a comma between host and port. The text needs a variable of its own
    // because OdbcConnParams takes bare character pointers.
    const std::string server = "SERVER NAME=127.0.0.1," + std::to_string(closed.Port());
    const auto params = OdbcConnParams({server.c_str(), "DATABASE NAME=gis", "USER NAME=ivan",
                                    "PASSWORD=Secret-Word-9", "CONNECTION TIMEOUT=5"});
    const std::string message = MessageOf<ado::EAdoError>([&] { OpenAdoConnection("MSSQL", *params); });
    // This prefix shows that the driver was loaded and tried to connect; a driver that was not
    // found would fail with another text.
    EXPECT_NE(message.find("[FreeTDS][SQL Server]Unable to connect"), std::string::npos) << message;
    // Error texts reach users and logs, so the password of the description must not be part of
    // them.
    EXPECT_EQ(message.find("Secret-Word-9"), std::string::npos) << message;
}

} // namespace
} // namespace korvo
