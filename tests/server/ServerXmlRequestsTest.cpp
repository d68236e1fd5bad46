// The server XML requests as the administration program meets them: a data
// server on a free loopback port with its configuration, SQLite GIS
// databases and the machine's ODBC data sources in a temporary folder;
// requests made inside the server (with every right) and from a client
// connection through a small stub of the test's own.
#include "server/ServerXmlRequests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/AXmlDom.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "db/DbConnParams.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/CodePages.h"
#include "platform/OdbcRegistry.h"
#include "server/DbUpgrades.h"
#include "server/DebugProfiler.h"
#include "server/KorvoServerObjects.h"
#include "server/ServerPasswords.h"
#include "server/UserManagers.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::RawClient;

// Method 1: GetAdmin (a string argument), answering nothing. Method 2:
// ServerXmlRequest of the argument's windows-1251 bytes, answering the
// answer's bytes as one string.
class TServerXmlTestStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;
    // Lets a test reach the root object's methods over a real connection, so that the rights of
    // that connection apply. An exception thrown here comes back to the client as a packet of kind
    // 5, which Call turns into "error: ..." text. Other method numbers answer nothing.
    void Invoke(int32_t, int32_t method, const ComPtr<IResponseWriter>&, TStrMarshal& results,
                TStrUnmarshal& arguments) override {
        // The static cast holds because StartServer hands this stub to a TKorvoServer and to no
        // other server.
        TKorvoServerObject& root = static_cast<TKorvoServer*>(Server())->ServerObject();
        if (method == 1) {
            root.GetAdmin(arguments.ReadString());
        } else if (method == 2) {
            // ReadString gives UTF-8 while the request is taken in windows-1251, so the text is
            // converted on the way in and again on the way out.
            const std::string request = Utf8ToCp1251(arguments.ReadString());
            const ComPtr<IResponseReader> answer = root.ServerXmlRequest(test::Bytes(request));
            std::string text;
            // The answer arrives in chunks of unknown number; they are joined until ReadResponse
            // returns false, and the whole text is converted once.
            for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) text.append(chunk.begin(), chunk.end());
            results.WriteString(Cp1251ToUtf8(text));
        }
    }
};

// The path goes in unescaped. A quote is fine in element text, which the test with a quote in a
// file name relies on, but an ampersand or a less-than sign would make the XML invalid.
std::string SqliteDriverXml(const std::string& path) {
    return "<driver name=\"SQLite\"><param name=\"file\">" + path + "</param></driver>";
}

// A database description with the GIS database in a SQLite file.
std::string KorvoDbXml(const std::string& path, const std::string& more = "") {
    // The extra markup becomes a sibling of the connection parameters, which is where log markers,
    // raster folders and attribute database parameters belong.
    return "<KorvoDb><VectorDbConnectionParams>" + SqliteDriverXml(path) + "</VectorDbConnectionParams>" + more +
           "</KorvoDb>";
}

// Callers go on using the element after the local document handle is gone, so they depend on the
// returned reference to keep it usable.
ComPtr<TXmlDElement> KorvoDbElement(const std::string& xml) {
    const ComPtr<TXmlDDocument> doc = ParseXmlText(xml);
    return ComPtr<TXmlDElement>(doc->GetDocumentElement());
}

// The order of the members matters, because they are destroyed in reverse. The folder comes first
// and outlives the variables that point into it, and the queue and the configuration come before
// the server, which is given both. The environment is redirected before a test body can start a
// server, so the machine's own data sources and shares are not touched.
struct ServerXmlRequestsTest : ::testing::Test {
    test::TempDir dir;
    test::ScopedEnv common{"KORVO_COMMON_DATA", dir / "common"};
    test::ScopedEnv userData{"XDG_DATA_HOME", dir / "user"};
    test::ScopedEnv odbcSys{"ODBCSYSINI", dir / "odbc"};
    test::ScopedEnv samba{"KORVO_SAMBA_CONFIG", dir / "smb.conf"};
    std::string configFolder = dir / "cfg";
    // The logs are shared by the whole test program. Their file names are kept here and put back
    // by the destructor, so that later tests do not log into this test's folder.
    std::string savedWorkLog = WorkLog().FileName();
    std::string savedErrorLog = ErrorLog().FileName();
    TMessageQueue queue;
    ComPtr<TProgConfig> config;
    std::unique_ptr<TKorvoServer> server;

    ServerXmlRequestsTest() {
        std::filesystem::create_directories(configFolder);
        std::filesystem::create_directories(dir / "odbc");
        // Port 0 makes the server listen on a free port, so tests can run side by side;
        // ListeningPort tells the client which one it got.
        test::WriteFileBytes(dir / "cfg/KorvoServer.cfg", "<config port=\"0\"/>");
    }
    ~ServerXmlRequestsTest() override {
        // The server goes first, while the configuration and the queue it was given still exist.
        // The configuration is null in tests that never call StartServer, hence the check before
        // its links are released.
        server.reset();
        if (config) config->ReleaseLinks();
        WorkLog().SetFileName(savedWorkLog);
        ErrorLog().SetFileName(savedErrorLog);
        SetOperationTimeLogSettings({});
    }

    // The file is read anew at each call, so the checks see what was really written to disk and
    // not what the configuration object holds in memory.
    std::string ConfigText() const { return Cp1251ToUtf8(test::ReadFileBytes(dir / "cfg/KorvoServer.cfg")); }

    // Builds the configuration, then the server on it, then starts it. Without a password argument
    // none is stored; with one, it is already in the configuration when the server is built.
    // Requests made by Request need this call first, since Root dereferences the server.
    TKorvoServerObject& StartServer(const std::string& adminPassword = "") {
        config = ComPtr<TProgConfig>(new TProgConfig(configFolder, "Zendrax", "Korvo", "KorvoServer", false));
        if (!adminPassword.empty()) {
            config->BeginUpdate()->SetPassword("admin-password", adminPassword);
            config->EndUpdate();
        }
        server = std::make_unique<TKorvoServer>(*config, &queue, MakeStub<TServerXmlTestStub>);
        server->ServerObject().Start();
        return server->ServerObject();
    }
    TKorvoServerObject& Root() const { return server->ServerObject(); }

    // A request made inside the server; the answer's text.
    std::string Request(const std::string& xml) {
        // No connection is involved here, so the request runs with every right. An exception
        // reaches the caller directly with its own type, which is why the tests can compare
        // messages through MessageOf; over a connection the same failure would be a text.
        const std::string bytes = Utf8ToCp1251(xml);
        const ComPtr<IResponseReader> answer = Root().ServerXmlRequest(test::Bytes(bytes));
        std::string text;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) text.append(chunk.begin(), chunk.end());
        return Cp1251ToUtf8(text);
    }

    // A client connection holding the root object.
    struct Client {
        // Root is the number the server gave for the root object and the receiver of later calls.
        // Sequence is the last number used: it starts at 1 because Connect spends that one, so the
        // first Call sends 2.
        std::unique_ptr<RawClient> Raw;
        int32_t Root = 0;
        int32_t Sequence = 1;
    };
    Client Connect() {
        // connect returns once the kernel has completed the handshake, which may be before the
        // server has accepted. The count is taken first and the queue pumped until it grows, so on
        // return the server knows the connection and its number is in the list.
        const size_t before = server->GetConnectionIDs().size();
        Client client;
        client.Raw = std::make_unique<RawClient>(queue, server->ListeningPort());
        EXPECT_TRUE(test::PumpUntil(queue, [&] { return server->GetConnectionIDs().size() > before; }));
        // Receiver 0 with command -1 asks for the object by its name. The answer is a chunk whose
        // 4-byte body is the object's number, copied as it stands, followed by a closing packet.
        client.Raw->Send(2, 1, 0, -1, "KorvoServer");
        const test::RawPacket number = client.Raw->Read();
        if (number.Body.size() == 4) std::memcpy(&client.Root, number.Body.data(), 4);
        // Takes the closing packet of that answer. If it stayed in the buffer, the first Call
        // would mistake it for its own answer and return an empty string.
        client.Raw->Read();
        return client;
    }
    // A method of the test stub; the answer's string ("" without results),
    // or "error: <text>".
    static std::string Call(Client& client, int32_t method, const std::string& argument) {
        // The argument is packed by the same marshalling the stub unpacks with, and the string
        // result is unpacked the same way below.
        TStrMarshal body;
        body.WriteString(argument);
        const std::vector<uint8_t>& bytes = body.GetBytes();
        client.Raw->Send(2, ++client.Sequence, client.Root, method, std::string(bytes.begin(), bytes.end()));
        test::RawPacket packet = client.Raw->Read();
        // Notifications of kind 1 may arrive between a request and its answer, for instance after
        // a settings change, and are passed over.
        while (packet.Kind == 1)
            packet = client.Raw->Read();
        if (packet.Kind == 5) return "error: " + Cp1251ToUtf8(packet.Body);
        if (packet.Kind == 4) return {}; // no results
        // A string result is taken from one chunk, and this read removes the packet that closes
        // the answer. A result split over several chunks would leave packets behind for the next
        // call, so the answers used here have to stay small.
        client.Raw->Read();
        TStrUnmarshal answer(test::Bytes(packet.Body), MarshalAnsiStrings);
        return answer.ReadString();
    }

    // A new GIS database file; its identifier.
    std::string MakeDb(const std::string& path, const std::string& caption) {
        // The database is made directly, without the server, and closed again before the server is
        // asked to open the file. The password behind the digest is the one the broadcast test
        // later passes to AttachUser.
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(SqliteDriverXml(path));
        int32_t version = 0;
        OpenOrCreateKorvoDb(*db, version, true, caption, MakePasswordDigest("secret"));
        // The identifier is read back from the file rather than chosen here, so tests can compare
        // it with what the server reports.
        const std::string id = db->ExecSQL("SELECT DBID FROM KORVO_DBINFO", false)->GetAsString(0, "");
        db->Close();
        return id;
    }
};

// ---- the connection texts and locations

TEST(ServerXmlTemplatesTest, ConnectionTextsOfTheFourKinds) {
    const std::string options = "<ReadOnlyMode PrefsFolder=\"/p\"/><Rasters Folder=\"/r\"/>";
    const std::string tail = " READONLY=\"1\" LOCALFOLDER=\"/p\" RASTERSFOLDER=\"/r\">";
    // In the expected texts a value of four quote marks is one quote mark: the outer pair delimits
    // the value and a quote inside it is written twice.
    const struct {
        const char* driver;
        const char* text;
    } cases[] = {
        {R"(<driver name="ADO.MSSQL"><param name="server">srv</param><param name="login-name">sa</param>)"
         R"(<param name="login-password">pw</param><param name="database">gis</param></driver>)",
         R"(<DB ENGINE="OLEDB" LEFTQUOTEMARK="[" RIGHTQUOTEMARK="]" USER="sa" PASSWORD="pw" )"
         R"(CONNECTIONSTRING="Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=srv;User ID=sa;)"
         R"(Initial Catalog=gis")"},
        {R"(<driver name="ADO.ORACLE"><param name="service-name">orcl</param><param name="login-name">gis</param>)"
         R"(<param name="login-password">pw</param></driver>)",
         R"(<DB ENGINE="OLEDB" LEFTQUOTEMARK="""" RIGHTQUOTEMARK="""" )"
         R"(CONNECTIONSTRING="Provider=OraOLEDB.Oracle.1;Password=pw;Persist Security Info=True;User ID=gis;)"
         R"(Data Source=orcl")"},
        {R"(<driver name="BDE.Paradox"><param name="folder">/data/pdx</param></driver>)",
         R"(<DB ENGINE="PDOX" FOLDER="/data/pdx" LEFTQUOTEMARK="""" RIGHTQUOTEMARK="""")"},
        {R"(<driver name="SQLite"><param name="file">/data/gis.db</param></driver>)",
         R"(<DB ENGINE="SQLite" FILE="/data/gis.db" LEFTQUOTEMARK="""" RIGHTQUOTEMARK="""")"},
    };
    for (const auto& c : cases) {
        // The outer element is left open here, so that each description can be closed at once or
        // take the options first.
        const std::string xml = std::string("<KorvoDb><VectorDbConnectionParams>") + c.driver +
                                "</VectorDbConnectionParams>";
        EXPECT_EQ(BuildConnectionText(*KorvoDbElement(xml + "</KorvoDb>")), std::string(c.text) + ">");
        // Read-only mode and the two folders add attributes at the end of the tag, the same for
        // all four drivers. Without them the text simply closes after the driver's part.
        EXPECT_EQ(BuildConnectionText(*KorvoDbElement(xml + options + "</KorvoDb>")), std::string(c.text) + tail);
    }
}

// Every name that stands for a password is blanked, however a driver or a
// data source spells it; the names stay.
TEST(ServerPasswordsTest, EveryPasswordNameIsBlanked) {
    // The names differ in letter case, in what stands before the word and in a digit after it, so
    // comparing whole names or endings would miss some of them.
    for (const char* name : {"PASSWORD", "login-password", "PWD", "AuthPassword", "SQLPwd", "Password2"})
        EXPECT_TRUE(IsPasswordName(name)) << name;
    for (const char* name : {"USER NAME", "Driver", "Server", "LastUser"}) EXPECT_FALSE(IsPasswordName(name)) << name;
    // Just the values go. The keys, their order and the separators stay, and so does "User ID", so
    // the text still shows which account is used.
    EXPECT_EQ(ConnectionStringWithoutPasswords("Provider=x;AuthPassword=s1;User ID=u;Pwd=s2"),
              "Provider=x;AuthPassword=;User ID=u;Pwd=");
    // Two spellings are covered: an attribute whose own name means a password, and a param element
    // whose name attribute does. Emptying the element's text makes it a self-closed tag, while the
    // param named Server keeps its value.
    const ComPtr<TXmlDDocument> doc = ParseXmlText(
        R"(<params LoginPwd="a"><param name="AuthPassword">s1</param><param name="Server">srv</param></params>)");
    BlankServerXmlPasswords(*doc->GetDocumentElement());
    EXPECT_EQ(doc->GetDocumentElement()->GetXml(),
              R"(<params LoginPwd=""><param name="AuthPassword"/><param name="Server">srv</param></params>)");
    // The same blanking for a driver given as text: what goes in and what comes out are both
    // strings.
    EXPECT_EQ(DriverXmlWithoutPasswords(R"(<driver name="ADO.MSSQL"><param name="login-password">p</param></driver>)"),
              R"(<driver name="ADO.MSSQL"><param name="login-password"/></driver>)");
}

TEST(ServerXmlTemplatesTest, AQuoteInAFileNameSurvivesTheConnectionText) {
    // Writing and reading have to agree on the doubled quote. If the builder left the quote
    // single, the file name would end at "/data/a" when the text is read back.
    const std::string text = BuildConnectionText(*KorvoDbElement(KorvoDbXml("/data/a\"b.db")));
    EXPECT_EQ(StrToConnParams(text)->GetValue("FILE"), "/data/a\"b.db");
    EXPECT_EQ(StrToConnParams(text)->GetValue("LEFTQUOTEMARK"), "\"");
}

TEST(ServerXmlTemplatesTest, UnknownDriversAndMissingParameters) {
    // Driver names are matched with their letter case, so "sqlite" is not "SQLite". The message
    // repeats the name as it was given.
    EXPECT_EQ(MessageOf<Exception>([] {
                  BuildConnectionText(*KorvoDbElement(
                      "<KorvoDb><VectorDbConnectionParams><driver name=\"sqlite\"/></VectorDbConnectionParams>"
                      "</KorvoDb>"));
              }),
              "Не найден драйвер sqlite");
    // A parameter missing from the description is no error: the database name just reads as empty,
    // and a caller that needs it has to check for that.
    const TZeDbConnectionParams params =
        ParseDriverParams(*KorvoDbElement("<driver name=\"ADO.MSSQL\"><param name=\"server\">s</param></driver>"));
    EXPECT_EQ(params.Kind, 0);
    EXPECT_EQ(params.MsSqlServer, "s");
    EXPECT_EQ(params.MsSqlDatabase, "");
    // The server's names of the driver element's readers: exact names and parameter names.
    const ComPtr<TXmlDElement> driver =
        KorvoDbElement("<driver name=\"ADO.ORACLE\"><param name=\"service-name\">orcl</param></driver>");
    // Kinds are numbered by driver: ADO.MSSQL gave 0 above and ADO.ORACLE gives 1 here.
    EXPECT_EQ(DriverKindOfConnection(*driver), 1);
    EXPECT_EQ(GetConnectionParamValue(*driver, "service-name", "-"), "orcl");
    // Parameter names are also matched with their letter case; a name that differs only in case
    // counts as missing and gives the caller's default.
    EXPECT_EQ(GetConnectionParamValue(*driver, "SERVICE-NAME", "-"), "-");
    EXPECT_EQ(MessageOf<Exception>([] { DriverKindOfConnection(*KorvoDbElement("<driver name=\"sqlite\"/>")); }),
              "Не найден драйвер sqlite");
}

TEST(ServerXmlTemplatesTest, AttributeDataLocationsOfParadoxOracleAndSQLite) {
    // The description has its own attribute database, and that one is used: the result is Paradox
    // although the vector data are in SQLite. The ampersand in the folder has to be escaped again
    // in the output, or the location would not be valid XML.
    EXPECT_EQ(BuildSemLocation(*KorvoDbElement(
                                   "<KorvoDb><VectorDbConnectionParams>" + SqliteDriverXml("/g.db") +
                                   "</VectorDbConnectionParams><SemDbConnectionParams><driver name=\"BDE.Paradox\">"
                                   "<param name=\"folder\">/sem &amp; more</param></driver>"
                                   "</SemDbConnectionParams></KorvoDb>"),
                               "S", "D"),
              R"(<sem-location driver="STANDARD"><param name="DEFAULT DRIVER">PARADOX</param>)"
              R"(<param name="ENABLE BCD">FALSE</param><param name="PATH">/sem &amp; more</param></sem-location>)");
    // With SQLite and no separate attribute database there is no location to describe, and the
    // answer is an empty string rather than an empty element.
    EXPECT_EQ(BuildSemLocation(*KorvoDbElement(KorvoDbXml("/g.db")), "S", "D"), "");
    // Here too no attribute database is given, and the location is built from the vector
    // connection's Oracle parameters.
    const std::string oracle = BuildSemLocation(
        *KorvoDbElement("<KorvoDb><VectorDbConnectionParams><driver name=\"ADO.ORACLE\">"
                        "<param name=\"service-name\">orcl</param><param name=\"login-name\">gis</param>"
                        "<param name=\"login-password\">pw</param></driver></VectorDbConnectionParams></KorvoDb>"),
        "S", "D");
    // rfind with position 0 finds the text only at the very start, so this checks how the location
    // begins; the value goes into the message to make a mismatch readable.
    EXPECT_EQ(oracle.rfind(R"(<sem-location driver="ORACLE"><param name="BATCH COUNT"><![CDATA[200]]></param>)", 0),
              0u)
        << oracle;
    // Oracle values stand in CDATA sections, unlike the plain text of Paradox and SQL Server. The
    // empty values and the empty section before the closing tag are part of the expected text.
    EXPECT_NE(oracle.find(R"(<param name="SERVER NAME"><![CDATA[orcl]]></param><param name="SQLPASSTHRU MODE">)"
                          R"(<![CDATA[SHARED AUTOCOMMIT]]></param><param name="SQLQRYMODE"><![CDATA[]]></param>)"
                          R"(<param name="USER NAME"><![CDATA[gis]]></param><param name="PASSWORD">)"
                          R"(<![CDATA[pw]]></param><![CDATA[]]></sem-location>)"),
              std::string::npos)
        << oracle;
}

TEST(ServerXmlTemplatesTest, LogDescriptionsFollowTheMarkers) {
    // The entry already present keeps its caption, but its "true" becomes "false" because the
    // description has no MapObjectsLog marker. The two missing entries are appended, and of these
    // KorvoAuditLog is enabled because its marker is there.
    const ComPtr<TXmlDElement> extra = KorvoDbElement(
        "<ExtraDbInfo><log name=\"MapObjectsLog\" caption=\"свой\" enabled=\"true\"/></ExtraDbInfo>");
    AddLogDescriptions(*extra, *KorvoDbElement(KorvoDbXml("/g.db", "<KorvoAuditLog/>")));
    EXPECT_EQ(extra->GetXml(),
              "<ExtraDbInfo><log name=\"MapObjectsLog\" caption=\"свой\" enabled=\"false\"/>"
              "<log name=\"SysObjectLog\" caption=\"Журнал изменений метаданных\" description=\"Отслеживается "
              "создание, изменение, удаление метаобъектов (Территории, Карты, Слои, ...).\" enabled=\"false\"/>"
              "<log name=\"KorvoAuditLog\" caption=\"Журнал аудита\" description=\"Отслеживается подключение к "
              "базе, печать, создание растров.\" enabled=\"true\"/></ExtraDbInfo>");
}

// ---- system data sources

TEST_F(ServerXmlRequestsTest, DataSourcesAreNamedCountedAndReused) {
    const ComPtr<TXmlDElement> odbc = KorvoDbElement(
        "<odbc-params><param name=\"Driver\" RegType=\"string\">SQL Server</param>"
        "<param name=\"Server\" RegType=\"string\">srv,1433</param></odbc-params>");
    // The parameters are a live view of the element: the changes made to odbc further down show in
    // later registrations through the same object.
    const ComPtr<IXMLParams> params = XMLParamsOf(odbc.Get(), "param", "name");
    // The driver is named in the parameters but stored as a library path. This file links the two,
    // which is why the values read back below hold /opt/lib/libtds.so.
    test::WriteFileBytes(dir / "odbc/odbcinst.ini", "[SQL Server]\nDriver = /opt/lib/libtds.so\n");
    // A source of this name already exists but bears no server or database mark, so it belongs to
    // somebody else and must be neither reused nor overwritten.
    test::WriteFileBytes(dir / "odbc/odbc.ini", "[Korvo_srv gis]\nDriver = Other\n");

    const std::string longName(40, 'x');
    // The name gets the prefix "Korvo_" and, since that name is taken, the counter 01. The next
    // call passes a name that already has the prefix: it is not added twice, and the counter moves
    // on to 02.
    EXPECT_EQ(RegisterServerDSN("SRV", "DB1", "srv gis", *params), "Korvo_srv gis01");
    EXPECT_EQ(RegisterServerDSN("SRV", "DB2", "Korvo_srv gis", *params), "Korvo_srv gis02");
    // Names are cut to 32 characters: 6 of the prefix and 26 of the 40 given. When the cut name is
    // taken, two more letters make room for the counter, so 6 + 24 + 2 is again 32.
    const std::string cut = RegisterServerDSN("SRV", "DB3", longName, *params);
    EXPECT_EQ(cut, "Korvo_" + std::string(26, 'x'));
    EXPECT_EQ(RegisterServerDSN("SRV", "DB4", longName, *params), "Korvo_" + std::string(24, 'x') + "01");
    // The same server and database (letter case aside) reuse their source.
    odbc->RemoveChild(odbc->GetLastChild());
    // The suggested name "another" is ignored, because a source marked with this server and
    // database exists. It is found by its marks, not by its name.
    EXPECT_EQ(RegisterServerDSN("srv", "db1", "another", *params), "Korvo_srv gis01");

    std::vector<TOdbcIniValue> values;
    ASSERT_TRUE(TOdbcRegistry(TOdbcRegistryRoot::LocalMachine).ReadKey("SOFTWARE\\ODBC\\ODBC.INI\\Korvo_srv gis01",
                                                                       values));
    // The reused source was rewritten, not merged: the Server value is gone since its parameter
    // was removed above, and the marks have the spelling of the last call, "srv" and "db1".
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].Name + "=" + values[0].Value, "Driver=/opt/lib/libtds.so");
    EXPECT_EQ(values[1].Name + "=" + values[1].Value, "KorvoServer=srv");
    EXPECT_EQ(values[2].Name + "=" + values[2].Value, "KorvoDBID=db1");

    // A value that would add lines to the file is refused.
    odbc->AppendChild(KorvoDbElement("<param name=\"Server\">a\n[x]</param>")->CloneNode(true).Get());
    // Written as it is, the line break would let "[x]" start a section of its own in the file.
    // Only the start of the message is compared, as the reason after it is free text.
    EXPECT_EQ(MessageOf<Exception>([&] { RegisterServerDSN("SRV", "DB9", "n", *params); })
                  .rfind("Ошибка добавления ODBC DSN (Korvo_n): ", 0),
              0u);
}

// The file holds other sources' passwords: its owner, group and mode stay,
// and a file the server makes is its own to read.
TEST_F(ServerXmlRequestsTest, RegisteringADataSourceKeepsTheFilesOwnerAndMode) {
    const ComPtr<TXmlDElement> odbc = KorvoDbElement("<odbc-params><param name=\"Server\">srv</param></odbc-params>");
    const ComPtr<IXMLParams> params = XMLParamsOf(odbc.Get(), "param", "name");
    const std::string file = dir / "odbc/odbc.ini";
    // The file's state is asked anew each time, because the registrations change it and may put
    // another file in its place.
    const auto statOf = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st;
    };

    EXPECT_EQ(RegisterServerDSN("SRV", "DB1", "first", *params), "Korvo_first");
    // The mask 07777 drops the file type bits and leaves the permissions. A new file can be read
    // and written by its owner alone.
    EXPECT_EQ(statOf().st_mode & 07777, 0600u);

    test::WriteFileBytes(file, "[Other]\nDriver = x\nPWD = secret\n");
    // A group-readable mode differs from the 0600 of a newly made file, so a registration that
    // recreated the file with that default would show.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Giving a file to another owner takes root's rights. Run by an ordinary user, the test skips
    // that step and checks below that the file still belongs to the user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 4321, 8765), 0);
    }
    // The first call adds a section and the second meets it again, so both ways of writing are
    // tried before owner, mode and foreign content are checked.
    EXPECT_EQ(RegisterServerDSN("SRV", "DB2", "second", *params), "Korvo_second");
    EXPECT_EQ(RegisterServerDSN("SRV", "DB2", "again", *params), "Korvo_second");
    const struct stat after = statOf();
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, root ? 4321u : geteuid());
    EXPECT_EQ(after.st_gid, root ? 8765u : getegid());
    const std::string text = test::ReadFileBytes(file);
    EXPECT_NE(text.find("PWD = secret"), std::string::npos) << text;
    EXPECT_NE(text.find("[Korvo_second]"), std::string::npos) << text;
    // odbc.ini is the sole entry left in the folder: no helper file with a copy of the passwords
    // stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "odbc"), {}), 1);
}

TEST_F(ServerXmlRequestsTest, AnSqlServerLocationRegistersItsDataSource) {
    StartServer();
    // Unlike the Paradox and Oracle locations, this one has a side effect: it registers a data
    // source, marked with the server's identifier. The server is started first so that the
    // identifier is there.
    const std::string location = BuildSemLocation(
        *KorvoDbElement("<KorvoDb><VectorDbConnectionParams><driver name=\"ADO.MSSQL\"><param name=\"server\">"
                        "host\\inst</param><param name=\"login-name\">sa</param><param name=\"login-password\">"
                        "pw</param><param name=\"database\">gis</param></driver></VectorDbConnectionParams>"
                        "</KorvoDb>"),
        Root().ServerID(), "DB1");
    // The source's name is made of server and database: "host\inst" and "gis" give
    // "Korvo_host_inst gis", with the backslash turned into an underscore. The location refers to
    // the source by that name, so the two have to match.
    EXPECT_EQ(location,
              R"(<sem-location driver="SQL Server"><param name="BATCH COUNT">200</param><param name="BLOB SIZE">)"
              R"(1000</param><param name="BLOBS TO CACHE">64</param><param name="COMMAND TIMEOUT">120</param>)"
              R"(<param name="CONNECTION TIMEOUT">60</param><param name="DATABASE NAME">gis</param>)"
              R"(<param name="ENABLE BCD">FALSE</param><param name="ENABLE SCHEMA CACHE">FALSE</param>)"
              R"(<param name="LANGDRIVER"/><param name="MAX ROWS">-1</param><param name="ODBC DSN">)"
              R"(Korvo_host_inst gis</param><param name="OPEN MODE">READ/WRITE</param>)"
              R"(<param name="RESOLVE SERVER ADDRESS">FALSE</param><param name="ROWSET SIZE">20</param>)"
              R"(<param name="SCHEMA CACHE DIR"/><param name="SCHEMA CACHE SIZE">8</param>)"
              R"(<param name="SCHEMA CACHE TIME">-1</param><param name="SCHEMA NAME"/>)"
              R"(<param name="SQLPASSTHRU MODE">SHARED AUTOCOMMIT</param><param name="SQLQRYMODE"/>)"
              R"(<param name="USER NAME">sa</param><param name="PASSWORD">pw</param></sem-location>)");
    // The source is looked up through the server's own requests, which shows that it was really
    // written and can be read back by name.
    const std::string names = Request("<GetODBC_DSNs/>");
    EXPECT_NE(names.find("<DSNNames><DSN name=\"Korvo_host_inst gis\"/></DSNNames>"), std::string::npos) << names;
    // The server value gets the port 1433 appended, although the description names none.
    const std::string params = Request("<GetODBCDSNParams name=\"Korvo_host_inst gis\"/>");
    EXPECT_NE(params.find("<param name=\"Server\" RegType=\"string\">host\\inst,1433</param>"), std::string::npos)
        << params;
}

// ---- the requests

TEST_F(ServerXmlRequestsTest, EnsureDbCreatesBindsAndDescribesANewDatabase) {
    TKorvoServerObject& root = StartServer();
    const std::string path = dir / "new.db";
    // An empty Id with a caption asks for a new database; the same request with an empty caption
    // attaches one that exists. The two failures below rest on this difference.
    const std::string request =
        "<EnsureDb Id=\"\" Caption=\"Новая\">" + KorvoDbXml(path, "<MapObjectsLog/>") + "</EnsureDb>";
    EXPECT_EQ(Request(request), "");
    ASSERT_EQ(root.Databases().Count(), 1u);
    TDbObject& db = root.Databases().Get(0);
    EXPECT_EQ(db.Caption(), "Новая");
    // The new database is bound to the server that made it, and the binding holds this server's
    // identifier.
    EXPECT_EQ(db.BoundServerID(), root.ServerID());
    const std::string extra = Request("<GetExtraDbInformation ID=\"" + db.DbID() + "\"/>");
    EXPECT_NE(extra.find("<extra-db-information caption=\"Новая\"><KorvoDb>"), std::string::npos) << extra;
    EXPECT_NE(extra.find("<log name=\"MapObjectsLog\" caption=\"Журнал изменений объектов\" enabled=\"true\""),
              std::string::npos)
        << extra;
    // The database is also written to the configuration file with its caption and log marker, so
    // it is not just in the running server's list.
    EXPECT_NE(ConfigText().find("<startup id=\"" + db.DbID() + "\" caption=\"Новая\">"), std::string::npos)
        << ConfigText();
    EXPECT_NE(ConfigText().find("<MapObjectsLog>"), std::string::npos) << ConfigText();

    // The same request now finds the file it made the first time. Creating fails rather than
    // taking over or replacing the data.
    EXPECT_EQ(MessageOf<Exception>([&] { Request(request); }),
              "Ошибка создания новой базы Korvo: в указанном месте обнаружена существующая база.");
    // Without a caption nothing may be created, so a path that holds no database is an error.
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(dir / "empty.db") + "</EnsureDb>"); }),
              "Ошибка подключения базы Korvo: в указанном месте база отсутствует .");
    // Neither failed request left an entry in the list.
    EXPECT_EQ(root.Databases().Count(), 1u);

    // Changing the description keeps the database and takes the new caption.
    EXPECT_EQ(Request("<ChangeDbParams Id=\"" + db.DbID() + "\" Caption=\"Другая\">" +
                      KorvoDbXml(path, "<Rasters Folder=\"/r\"/>") + "</ChangeDbParams>"),
              "");
    // The reference taken before the change is still good, because the request alters the database
    // object in place.
    EXPECT_EQ(db.Caption(), "Другая");
    // The new description reaches both places that hold it: the connection parameters are built
    // again, with the raster folder among them, and the stored description is replaced.
    EXPECT_EQ(db.ConnParams().GetValue("RASTERSFOLDER"), "/r");
    EXPECT_NE(db.ExtraInfo().GetXml().find("<Rasters Folder=\"/r\"/>"), std::string::npos);
}

TEST_F(ServerXmlRequestsTest, EachDatabaseRequestLogsOneSettingsChange) {
    TKorvoServerObject& root = StartServer();
    // Counts in the whole work log, so the expected numbers add up over the test: 1, 2 and 3. The
    // text is converted first because the log is in windows-1251 while the searched line is UTF-8.
    const auto changesLogged = [&] {
        const std::string work = Cp1251ToUtf8(test::ReadFileBytes(root.WorkFile()));
        const std::string line = "Изменение настроек сервера данных.";
        int count = 0;
        for (size_t at = work.find(line); at != std::string::npos; at = work.find(line, at + 1)) ++count;
        return count;
    };
    // The three requests take different ways through the server: creating a file, changing a
    // description and attaching an existing file. A request that saved its settings in several
    // steps with a line for each would raise the count by more than one.
    const std::string path = dir / "new.db";
    EXPECT_EQ(Request("<EnsureDb Id=\"\" Caption=\"Новая\">" + KorvoDbXml(path) + "</EnsureDb>"), "");
    EXPECT_EQ(changesLogged(), 1);
    ASSERT_EQ(root.Databases().Count(), 1u);
    const std::string dbId = root.Databases().Get(0).DbID();
    EXPECT_EQ(Request("<ChangeDbParams Id=\"" + dbId + "\" Caption=\"Другая\">" + KorvoDbXml(path) + "</ChangeDbParams>"),
              "");
    EXPECT_EQ(changesLogged(), 2);
    const std::string old = dir / "old.db";
    MakeDb(old, "Старая");
    EXPECT_EQ(Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(old) + "</EnsureDb>"), "");
    EXPECT_EQ(changesLogged(), 3);
}

TEST_F(ServerXmlRequestsTest, EnsureDbAddsAnExistingDatabaseAndDetachesOnAFailingLocation) {
    TKorvoServerObject& root = StartServer();
    const std::string path = dir / "old.db";
    const std::string dbId = MakeDb(path, "Старая");
    EXPECT_EQ(Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(path) + "</EnsureDb>"), "");
    ASSERT_EQ(root.Databases().Count(), 1u);
    // The database keeps the identifier it was created with; attaching does not issue a new one.
    EXPECT_EQ(root.Databases().Get(0).DbID(), dbId);
    EXPECT_EQ(Request("<CloseDb ID=\"" + dbId + "\"/>"), "");

    // The main database can be created, but its attribute database lies in a folder that does not
    // exist, so the request fails after part of its work is done.
    const std::string failing = "<EnsureDb Id=\"\" Caption=\"Новая\">" +
                                KorvoDbXml(dir / "second.db", "<SemDbConnectionParams>" +
                                                                  SqliteDriverXml(dir / "missing/sem.db") +
                                                                  "</SemDbConnectionParams>") +
                                "</EnsureDb>";
    EXPECT_EQ(MessageOf<Exception>([&] { Request(failing); }).rfind("Ошибка подключения к семантике: ", 0), 0u);
    EXPECT_EQ(root.Databases().Count(), 1u);
    // The failed database must not remain in the configuration either, or the server would meet it
    // again when it next reads the file.
    EXPECT_EQ(ConfigText().find("second.db"), std::string::npos) << ConfigText();
}

TEST_F(ServerXmlRequestsTest, ServerParametersAreAnsweredAndKept) {
    TKorvoServerObject& root = StartServer();
    const ComPtr<TXmlDDocument> doc = ParseXmlText(Request("<GetServerParams/>"));
    const TXmlDElement& params = *doc->GetDocumentElement();
    EXPECT_EQ(params.TagName(), "Server");
    EXPECT_EQ(params.GetAttributeDef("ID", ""), root.ServerID());
    EXPECT_EQ(params.GetAttributeDef("Version", ""), "5");
    EXPECT_FALSE(params.GetAttributeDef("StartTime", "").empty());
    // The configuration written by the fixture sets nothing but the port, so these two values are
    // the defaults.
    EXPECT_EQ(params.GetAttributeDef("keep-alive-time", ""), "30000");
    EXPECT_EQ(params.GetAttributeDef("keep-alive-interval", ""), "10000");
    // For these two attributes the test asks only that they are present and does not fix a value.
    EXPECT_NE(params.GetAttributeNode("keep-alive"), nullptr);
    EXPECT_NE(params.GetAttributeNode("FileVersion"), nullptr);

    // A request without attributes still has an effect: keep-alive is on afterwards, and both
    // default times are written out to the configuration.
    EXPECT_EQ(Request("<SetServerParams/>"), "");
    EXPECT_TRUE(server->KeepAliveOn());
    EXPECT_NE(ConfigText().find("keep-alive-time=\"30000\""), std::string::npos) << ConfigText();
    EXPECT_NE(ConfigText().find("keep-alive-interval=\"10000\""), std::string::npos) << ConfigText();
    // Only the attributes given change something: the time becomes 5000, while the interval, which
    // is not mentioned, still reads 10000.
    EXPECT_EQ(Request("<SetServerParams keep-alive=\"false\" keep-alive-time=\"5000\"/>"), "");
    EXPECT_FALSE(server->KeepAliveOn());
    EXPECT_EQ(server->KeepAliveTime(), 5000u);
    EXPECT_EQ(server->KeepAliveInterval(), 10000u);
    EXPECT_EQ(Request("<PrepareConnection ProductName=\"Korvo\"/>"), "");
}

TEST_F(ServerXmlRequestsTest, BadRequestsFailWithTheirTexts) {
    StartServer();
    // An unknown request is reported with its own type, EAssertionFailed, and the message quotes
    // the XML after a CR LF line break.
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { Request("<Other a=\"1\"/>"); }),
              "Unknown server xml request:\r\n<Other a=\"1\"/>");
    // A declaration without a root element leaves no request name to go by, so it fails, like the
    // text below that is no XML at all.
    EXPECT_ANY_THROW(Request("<?xml version=\"1.0\"?>"));
    EXPECT_EQ(MessageOf<Exception>([&] { Request("<CloseDb ID=\"X1\"/>"); }),
              "Ошибка: Указанная БД не найдена (ID: X1)");
    EXPECT_ANY_THROW(Request("not xml"));
    // No Samba configuration exists in this test's folder, so the path comes back as it was sent,
    // trailing slash included. A network path is likewise returned unchanged.
    EXPECT_EQ(Request("<GetUNCPath>/srv/data/</GetUNCPath>").find("<UNCPath>/srv/data/</UNCPath>") !=
                  std::string::npos,
              true);
    EXPECT_NE(Request("<GetLocalPathByUNC>\\\\host\\share\\a</GetLocalPathByUNC>")
                  .find("<Path>\\\\host\\share\\a</Path>"),
              std::string::npos);
}

TEST_F(ServerXmlRequestsTest, PathsTranslateThroughThisComputersSambaShares) {
    // The shares are chosen to overlap: maps lies inside data. One path ends with a slash and the
    // others do not, and one name is Cyrillic, so it has to survive the conversion between UTF-8
    // and windows-1251.
    test::WriteFileBytes(dir / "smb.conf", "[global]\nworkgroup = W\n[data]\npath = /srv/data\n"
                                           "[maps]\npath = /srv/data/maps/\n[Карты]\npath = /srv/карты\n");
    StartServer();
    // Network paths use the NetBIOS name, which has at most 15 characters, so a longer computer
    // name is cut before comparing.
    const std::string host = GetComputerNameStr().substr(0, 15);
    // Cuts the path out of the answer; 9 is the length of the opening tag. If a tag is missing,
    // the whole answer is returned, so the failed comparison shows what came instead.
    const auto unc = [&](const std::string& path) {
        const std::string answer = Request("<GetUNCPath>" + path + "</GetUNCPath>");
        const size_t start = answer.find("<UNCPath>"), end = answer.find("</UNCPath>");
        return start == std::string::npos || end == std::string::npos ? answer
                                                                       : answer.substr(start + 9, end - start - 9);
    };
    // The same for the way back, where the opening tag has 6 characters.
    const auto local = [&](const std::string& path) {
        const std::string answer = Request("<GetLocalPathByUNC>" + path + "</GetLocalPathByUNC>");
        const size_t start = answer.find("<Path>"), end = answer.find("</Path>");
        return start == std::string::npos || end == std::string::npos ? answer
                                                                       : answer.substr(start + 6, end - start - 6);
    };
    // The longest share path that holds the path wins; the rest takes network delimiters.
    EXPECT_EQ(unc("/srv/data/maps/a/b.tif"), "\\\\" + host + "\\maps\\a\\b.tif\\");
    // The result ends with a backslash even for a path without a final delimiter. The path with
    // one, "Лист 1/", does not get a second.
    EXPECT_EQ(unc("/srv/data/x"), "\\\\" + host + "\\data\\x\\");
    EXPECT_EQ(unc("/srv/data"), "\\\\" + host + "\\data\\");
    EXPECT_EQ(unc("/srv/карты/Лист 1/"), "\\\\" + host + "\\Карты\\Лист 1\\");
    // This path begins with the letters of "/srv/data" but is not inside that folder. A match has
    // to end at a folder boundary, or it would become a path on the data share.
    EXPECT_EQ(unc("/srv/database/x"), "/srv/database/x");
    EXPECT_EQ(unc("/opt/x"), "/opt/x");
    // And back: the share's folder, then the rest with local delimiters.
    EXPECT_EQ(local("\\\\" + host + "\\maps\\a\\b.tif"), "/srv/data/maps/a/b.tif");
    // Host and share are compared without regard to letter case. The share alone gives its folder
    // with a closing slash, although the configuration has none there.
    EXPECT_EQ(local("\\\\" + LowerCase(host) + "\\DATA"), "/srv/data/");
    EXPECT_EQ(local("\\\\" + host + "\\Карты\\Лист 1\\"), "/srv/карты/Лист 1/");
    // An unknown share, another computer and a path that is already local are no errors: each
    // comes back as it was sent.
    EXPECT_EQ(local("\\\\" + host + "\\none\\x"), "\\\\" + host + "\\none\\x");
    EXPECT_EQ(local("\\\\other\\data\\x"), "\\\\other\\data\\x");
    EXPECT_EQ(local("/srv/data/x"), "/srv/data/x");
    // Without a Samba configuration there is no share: paths come back unchanged.
    std::filesystem::remove(dir / "smb.conf");
    // The server was not restarted, so the change shows that the shares are read from the file
    // again and not kept from the start.
    EXPECT_EQ(unc("/srv/data/x"), "/srv/data/x");
    EXPECT_EQ(local("\\\\" + host + "\\data\\x"), "\\\\" + host + "\\data\\x");
}

TEST_F(ServerXmlRequestsTest, AdministrativeRequestsNeedTheConnectionsRights) {
    // With an administrator password set, a new connection begins without rights and has to call
    // GetAdmin.
    TKorvoServerObject& root = StartServer("секрет");
    const std::string path = dir / "gis.db";
    const std::string dbId = MakeDb(path, "База");
    Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(path) + "</EnsureDb>");
    ASSERT_EQ(root.Databases().Count(), 1u);
    // The description is put straight into the object, so no SQL Server is contacted. Its password
    // p1 is the mark that the checks below look for in the answers.
    root.Databases().Get(0).SetExtraInfo(*KorvoDbElement(
        "<x><KorvoDb><VectorDbConnectionParams>" + SqliteDriverXml(path) +
        "</VectorDbConnectionParams><SemDbConnectionParams><driver name=\"ADO.MSSQL\"><param name=\"server\">s"
        "</param><param name=\"login-password\">p1</param></driver></SemDbConnectionParams></KorvoDb></x>"));

    Client client = Connect();
    const std::string refused = "error: " + std::string(ServerXmlNoAdminRightsText);
    // Every request here must be refused, whether it changes something or just reads the
    // computer's settings. The refusal is compared as a prefix, since text may follow it.
    for (const std::string& request :
         {"<CloseDb ID=\"" + dbId + "\"/>", "<ChangeDbGenerator ID=\"" + dbId + "\"/>",
          "<ClearBindDbToServer ID=\"" + dbId + "\"/>", std::string("<SetServerParams/>"),
          "<SetExtraDbInformation ID=\"" + dbId + "\"/>",
          "<EnsureDb Id=\"\" Caption=\"x\">" + KorvoDbXml(dir / "x.db") + "</EnsureDb>",
          "<ChangeDbParams Id=\"" + dbId + "\" Caption=\"x\">" + KorvoDbXml(path) + "</ChangeDbParams>",
          std::string("<GetODBC_DSNs/>"), std::string("<BroadcastUserMessage><Message>m</Message></BroadcastUserMessage>"),
          std::string("<GetUNCPath>/a</GetUNCPath>"), std::string("<GetLocalPathByUNC>\\\\a\\b</GetLocalPathByUNC>")})
        EXPECT_EQ(Call(client, 2, request).rfind(refused, 0), 0u) << request;
    // The refused ChangeDbParams carried the caption "x"; the old one shows that the rights were
    // checked before anything was changed.
    EXPECT_EQ(root.Databases().Get(0).Caption(), "База");
    // This request exists to hand out connection parameters, so it is refused outright, while the
    // general description below is answered with its passwords emptied.
    EXPECT_EQ(Call(client, 2, "<GetZeDbSemDbConnectionParams Id=\"" + dbId + "\"/>").rfind(refused, 0), 0u);

    // Passwords are blanked for a connection without rights.
    const std::string extra = Call(client, 2, "<GetExtraDbInformation ID=\"" + dbId + "\"/>");
    EXPECT_EQ(extra.find(">p1<"), std::string::npos) << extra;
    EXPECT_NE(extra.find("<param name=\"login-password\"/>"), std::string::npos) << extra;

    // The password raises the rights of this connection, and the same client then gets what it was
    // refused before, including p1 in the clear.
    EXPECT_EQ(Call(client, 1, "секрет"), "");
    EXPECT_EQ(Call(client, 2, "<ChangeDbGenerator ID=\"" + dbId + "\"/>"), "");
    EXPECT_NE(Call(client, 2, "<GetExtraDbInformation ID=\"" + dbId + "\"/>").find(">p1<"), std::string::npos);
    const std::string sem = Call(client, 2, "<GetZeDbSemDbConnectionParams Id=\"" + dbId + "\"/>");
    // The parameters travel as escaped text inside the element, not as child elements, so the
    // reader has to parse that text a second time.
    EXPECT_NE(sem.find("<GetZeDbSemDbConnectionParams>&lt;driver name=&quot;ADO.MSSQL&quot;&gt;"), std::string::npos) << sem;
    EXPECT_EQ(Call(client, 2, "<CloseDb ID=\"" + dbId + "\"/>"), "");
}

// The message reaches, as a notification of "SysBroadcastMessage", every
// connection subscribed to it on any open database, and no other connection.
TEST_F(ServerXmlRequestsTest, ABroadcastReachesTheSubscribersOfEveryOpenDatabase) {
    TKorvoServerObject& root = StartServer();
    // Three databases are needed: two with a subscriber each, to see that the message goes beyond
    // a single database, and one whose connection is attached but not subscribed.
    for (const char* name : {"a.db", "b.db", "c.db"}) {
        MakeDb(dir / name, name);
        Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(dir / name) + "</EnsureDb>");
    }
    ASSERT_EQ(root.Databases().Count(), 3u);
    // A client attached to db, subscribed to its broadcast channel or not.
    const auto attach = [&](TDbObject& db, bool subscribe) {
        // The attaching is done inside the server instead of by client requests. The newest
        // connection is taken to be the last of the list, which works because Connect returns only
        // after the server has accepted it.
        Client client = Connect();
        db.AttachUser("Администратор", "secret");
        const int32_t connection = server->GetConnectionIDs().back();
        db.ConnectionAttached(connection);
        // The subject number is asked of each database, so a subscription belongs to that
        // database's own channel.
        if (subscribe) db.Connections().Find(connection)->Subscribe(db.SysBroadcastMessageSubject());
        return client;
    };
    Client first = attach(root.Databases().Get(0), true);
    Client second = attach(root.Databases().Get(1), true);
    Client silent = attach(root.Databases().Get(2), false);
    Client unattached = Connect();

    // The news that the server changed (object 0) goes to everyone: skipped.
    const auto nextPacket = [](Client& client) {
        // A notification for another receiver ends the loop, so a broadcast that came to the wrong
        // client would be returned and noticed.
        test::RawPacket packet = client.Raw->Read();
        while (packet.Kind == 1 && packet.Receiver == 0)
            packet = client.Raw->Read();
        return packet;
    };
    EXPECT_EQ(Request("<BroadcastUserMessage><Message>Привет всем</Message></BroadcastUserMessage>"), "");
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const test::RawPacket packet = nextPacket(i == 0 ? first : second);
        ASSERT_EQ(packet.Kind, 1);
        EXPECT_EQ(packet.Receiver, 1); // the database notification
        TStrUnmarshal body(test::Bytes(packet.Body), MarshalAnsiStrings);
        // The fields are read in the order they were packed: the sender, the subject and then the
        // message. Reading them otherwise would misread the bytes that follow.
        EXPECT_EQ(body.ReadInteger(), 0); // from the server itself
        EXPECT_EQ(body.ReadInteger(), root.Databases().Get(i).SysBroadcastMessageSubject());
        EXPECT_EQ(body.ReadVariant().AsString(), "Привет всем");
    }
    // The others' next packet is the answer to their next request.
    TStrMarshal request;
    request.WriteString("<GetServerParams/>");
    const std::vector<uint8_t>& bytes = request.GetBytes();
    // Waiting for a message that must not come would cost a full time-out. Instead each client
    // asks something: packets of a connection arrive in order, so a broadcast sent earlier would
    // come out first, with kind 1 instead of 3.
    for (Client* other : {&silent, &unattached}) {
        other->Raw->Send(2, ++other->Sequence, other->Root, 2, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(nextPacket(*other).Kind, 3);
    }
}

// Every database of the server's list is counted, loaded or not, in the
// order GetDatabases lists them.
TEST_F(ServerXmlRequestsTest, EveryListedDatabaseIsCountedAndRequestsAreTimed) {
    TKorvoServerObject& root = StartServer();
    const std::string path = dir / "gis.db";
    const std::string dbId = MakeDb(path, "База");
    const std::string otherId = MakeDb(dir / "other.db", "Другая");
    Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(path) + "</EnsureDb>");
    Request("<EnsureDb Id=\"\" Caption=\"\">" + KorvoDbXml(dir / "other.db") + "</EnsureDb>");
    ASSERT_EQ(root.Databases().Count(), 2u);
    // The states are set by hand so that one database counts as open and the other as closed; both
    // must still appear in the statistic.
    root.Databases().Get(0).SetState(TDbObject::StateOpen);
    root.Databases().Get(1).SetState(TDbObject::StateClosed);
    // The whole element is compared as one text, which fixes the number of entries, their order
    // and the lack of further attributes.
    const std::string statistic = "<ServerMemUsageStatistic><Db Id=\"" + dbId + "\" Caption=\"База\"/><Db Id=\"" +
                                  otherId + "\" Caption=\"Другая\"/></ServerMemUsageStatistic>";
    EXPECT_NE(Request("<MemUsageStatistic/>").find(statistic), std::string::npos) << Request("<MemUsageStatistic/>");
    const Variant listed = root.GetDatabases();
    // GetElement takes an index array for each dimension: first the row of the database, then
    // column 0 of that row, which holds the identifier.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t row[] = {i};
        const int32_t id[] = {0};
        EXPECT_EQ(listed.GetElement(row).GetElement(id).AsString(), i == 0 ? dbId : otherId);
    }

    const std::string log = dir / "times.prof";
    // The timing settings hold for the whole program. They are reset right after the two requests,
    // and the fixture's destructor resets them too in case the test ends early.
    SetOperationTimeLogSettings({true, -1, log});
    Request("<MemUsageStatistic/>");
    const std::string profile = "<Profile/>";
    // The answer is not looked at; the call is made for the line it leaves in the log.
    root.Databases().Get(0).DbXmlRequest(test::Bytes(profile));
    SetOperationTimeLogSettings({});
    const std::string lines = test::ReadFileBytes(log);
    // A timed request is logged under its entry point and the name of its root element, followed
    // by a tab, so requests to the server and to a database can be told apart.
    EXPECT_NE(lines.find("Invoke ServerXmlRequest.MemUsageStatistic\t"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Invoke DbXmlRequest.Profile\t"), std::string::npos) << lines;
}

} // namespace
} // namespace korvo
