// The data server's root and administration objects as a server program
// meets them: a configuration file and SQLite GIS databases in a temporary
// folder, the server listening on a free port, clients on loopback (and on
// this machine's other address) reaching the root object through a small
// stub of the test's own.
#include "server/KorvoServerObjects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/CommandLine.h"
#include "platform/SystemServices.h"
#include "server/CreateSysTables.h"
#include "server/DbUpgrades.h"
#include "server/KorvoServerAdmin.h"
#include "server/ServerPasswords.h"
#include "server/UserManagers.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::Describe;
using test::MessageOf;
using test::PumpUntil;
using test::RawClient;

// Runs a real TKorvoServer inside the test process and checks its root object both by direct calls
// and by packets from raw clients. A test writes the configuration file, calls StartServer, and
// then reads databases, logs and the saved file back. Client requests go from Call through the
// server to the stub's Invoke, which uses the root object on the caller's behalf. The server and
// its clients share the fixture's message queue, so waiting for a connection means pumping that
// queue. The command line, the environment and the log names belong to the whole process and are
// put back after use.
constexpr const char* ServerObjectAdminUser = "Администратор";

// The root object's stub of these tests: method 1 is GetAdmin (a string
// argument) answering the caller's rights as one Int32; method 2 answers the
// connection text of the first database of GetDatabases; method 3 the
// connection text the first database's own interface gives the caller.
class TServerObjectTestStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;
    // When GetAdmin refuses, it throws before anything is written to the results; the client then
    // gets an error packet, which Call returns as "error: ...". The Int32 of method 1 is therefore
    // seen only after access was granted.
    void Invoke(int32_t connectionId, int32_t method, const ComPtr<IResponseWriter>&, TStrMarshal& results,
                TStrUnmarshal& arguments) override {
        TKorvoServerObject& root = static_cast<TKorvoServer*>(Server())->ServerObject();
        if (method == 1) {
            const ComPtr<IKorvoServerAdminObject> admin = root.GetAdmin(arguments.ReadString());
            results.WriteInteger(root.HasAdminRights(connectionId) ? 1 : 0);
        } else if (method == 2) {
            const Variant rows = root.GetDatabases();
            // The rows are an array of arrays, so the text is reached in two one-index steps: row
            // 0, then column 2.
            const int32_t first[] = {0};
            const int32_t text[] = {2};
            results.WriteString(rows.GetElement(first).GetElement(text).AsString());
        } else if (method == 3) {
            // This runs while the client's request is being served, so the text depends on the
            // rights of that connection.
            results.WriteString(static_cast<IKorvoServerDb&>(root.Databases().Get(0)).GetConnParams());
        }
    }
};

// The program's parameters for the object's lifetime.
class ServerObjectCommandLine {
public:
    // The program name goes in front because argv[0] is the program itself; {"-port:abc"} becomes
    // two entries, "KorvoServer" and "-port:abc".
    explicit ServerObjectCommandLine(std::vector<std::string> args) : args_(std::move(args)) {
        args_.insert(args_.begin(), "KorvoServer");
        // The pointers are taken only after the insert, since inserting into the vector moves its
        // strings and would leave earlier pointers dangling. Both vectors are members so that the
        // pointers stay valid for as long as the object lives.
        for (const std::string& arg : args_)
            argv_.push_back(arg.c_str());
        SetCommandLine(static_cast<int>(argv_.size()), argv_.data());
    }
    // Leaves no parameters behind for the tests that follow in the same process.
    ~ServerObjectCommandLine() { SetCommandLine(0, nullptr); }

private:
    std::vector<std::string> args_;
    std::vector<const char*> argv_;
};

// The element of a one-dimensional variant array.
Variant ServerObjectItem(const Variant& array, int32_t index) {
    // GetElement takes one index for each dimension, so a single index still has to be passed as
    // an array.
    const int32_t at[] = {index};
    return array.GetElement(at);
}

// A GIS database file made by the upgrade code.
std::string MakeServerObjectDb(const std::string& path, const std::string& caption) {
    // The file comes into being on opening, and the upgrade code fills it. The first user's
    // password becomes "secret", which tests later pass to AttachDb. The returned identifier is
    // the one stored in the file, so a configuration can name the database by it.
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
    int32_t version = 0;
    OpenOrCreateKorvoDb(*db, version, true, caption, MakePasswordDigest("secret"));
    const std::string id = db->ExecSQL("SELECT DBID FROM KORVO_DBINFO", false)->GetAsString(0, "");
    db->Close();
    return id;
}

// Tests compare this text with what the server hands back, character by character, so the
// attribute order and spacing matter.
std::string ServerObjectSqliteLocation(const std::string& path) {
    return "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\">";
}

// The order of the members matters. The folder comes first because the paths and environment
// values are built from it, and it is removed last. The log names are saved before any server can
// change them. The queue stands before the server, which holds a pointer to it, and so outlives
// it.
struct KorvoServerObjectTest : ::testing::Test {
    test::TempDir dir;
    test::ScopedEnv common{"KORVO_COMMON_DATA", dir / "common"};
    test::ScopedEnv userData{"XDG_DATA_HOME", dir / "user"};
    std::string configFolder = dir / "cfg";
    std::string configFile = dir / "cfg/KorvoServer.cfg";
    std::string savedWorkLog = WorkLog().FileName();
    std::string savedErrorLog = ErrorLog().FileName();
    TMessageQueue queue;
    ComPtr<TProgConfig> config;
    std::unique_ptr<TKorvoServer> server;

    KorvoServerObjectTest() {
        std::filesystem::create_directories(configFolder);
        // Port 0 lets the system pick a free port, so tests can run side by side; the real number
        // is read from ListeningPort.
        WriteConfig("<config port=\"0\"/>");
    }
    ~KorvoServerObjectTest() override {
        // The server stops first, so whatever it still logs goes to the temporary files and not to
        // the restored ones.
        StopServer();
        WorkLog().SetFileName(savedWorkLog);
        ErrorLog().SetFileName(savedErrorLog);
    }

    // The file in windows-1251, as the server writes it.
    void WriteConfig(const std::string& text) const { test::WriteFileBytes(configFile, Utf8ToCp1251(text)); }
    std::string ConfigText() const { return Cp1251ToUtf8(test::ReadFileBytes(configFile)); }

    // Also serves as a restart: the running server is stopped and the configuration is read from
    // the file again. The returned reference belongs to the new server, so one kept from an
    // earlier call dangles after a restart; use Root() then.
    TKorvoServerObject& StartServer() {
        StopServer();
        config = ComPtr<TProgConfig>(new TProgConfig(configFolder, "Zendrax", "Korvo", "KorvoServer", false));
        server = std::make_unique<TKorvoServer>(*config, &queue, MakeStub<TServerObjectTestStub>);
        server->ServerObject().Start();
        return server->ServerObject();
    }
    void StopServer() {
        // The server was built on a reference to the configuration and has to go before it. Both
        // pointers are null afterwards, so calling this again does nothing.
        server.reset();
        if (config) config->ReleaseLinks();
        config.Reset();
    }
    TKorvoServerObject& Root() const { return server->ServerObject(); }

    // The empty password fits as long as no test has set another one.
    ComPtr<IKorvoServerAdminObject> Admin() { return Root().GetAdmin(""); }

    // A client holding the root object (its number in Root).
    struct Client {
        std::unique_ptr<RawClient> Raw;
        int32_t Root = 0;
        RawClient* operator->() const { return Raw.get(); }
    };
    // Opens a connection, on loopback when no host is given, and asks for the root object by name.
    // That request uses sequence number 1, so the tests number their own calls from 2.
    Client Connect(std::optional<in_addr> host = std::nullopt) {
        const size_t before = server->GetConnectionIDs().size();
        Client client;
        client.Raw = host ? std::make_unique<RawClient>(queue, server->ListeningPort(), *host)
                          : std::make_unique<RawClient>(queue, server->ListeningPort());
        // The server accepts the connection only while the queue is pumped. The count taken
        // beforehand tells the new connection from those already open.
        EXPECT_TRUE(PumpUntil(queue, [&] { return server->GetConnectionIDs().size() > before; }));
        // The arguments are packet kind, sequence, object number, method and body; here object 0
        // and method -1 look up an object by its name.
        client->Send(2, 1, 0, -1, "KorvoServer");
        const test::RawPacket number = client->Read();
        EXPECT_EQ(number.Kind, 3);
        // The body of a kind 3 packet is the object's number in four raw bytes. With any other
        // size Root stays 0 and nothing is read past the body.
        if (number.Body.size() == 4) std::memcpy(&client.Root, number.Body.data(), 4);
        EXPECT_EQ(Describe(client->Read()), "4 1 0 0 ");
        return client;
    }
    // Calls a method of the test stub; the answer's body, or "error: <text>".
    static std::string Call(const Client& client, int32_t sequence, int32_t method,
                            const std::string& argument) {
        // The argument is marshalled in the form that the stub's ReadString takes apart.
        TStrMarshal body;
        body.WriteString(argument);
        const std::vector<uint8_t>& bytes = body.GetBytes();
        client->Send(2, sequence, client.Root, method, std::string(bytes.begin(), bytes.end()));
        test::RawPacket packet = client->Read();
        // Kind 1 packets are notices the server sends by itself, for example after a settings
        // change. They may be queued ahead of the answer and are skipped.
        while (packet.Kind == 1)
            packet = client->Read();
        // An error packet ends the call with no kind 4 packet read after it. Its text is in
        // windows-1251, while the tests compare UTF-8.
        if (packet.Kind == 5) return "error: " + Cp1251ToUtf8(packet.Body);
        std::string answer = packet.Body;
        // A successful answer is followed by a closing packet. Left unread, it would be taken for
        // the answer to the next call.
        EXPECT_EQ(client->Read().Kind, 4);
        return answer;
    }
};

TEST_F(KorvoServerObjectTest, WithoutStartupElementsTheServerHasNoDatabases) {
    TKorvoServerObject& root = StartServer();
    // The configuration asks for port 0, so a nonzero value here is the port the system chose.
    EXPECT_NE(server->ListeningPort(), 0);
    EXPECT_EQ(root.GetVersion(), 5);
    EXPECT_FALSE(root.HasAdminPassword());
    const Variant databases = root.GetDatabases();
    ASSERT_TRUE(databases.IsArray());
    EXPECT_EQ(databases.LowBound(1), 0);
    // Bounds 0 and -1 describe an array without elements, not a missing value.
    EXPECT_EQ(databases.HighBound(1), -1);
    EXPECT_TRUE(root.StartupLoaded());
    // Only the default-database switch makes this file, and no switch was given.
    EXPECT_FALSE(std::filesystem::exists(dir / "Korvo.db"));
    // The defaults reached the transport and the logs.
    EXPECT_TRUE(server->KeepAliveOn());
    EXPECT_EQ(server->KeepAliveTime(), 30000u);
    EXPECT_EQ(root.BatchCount(), 100);
    // The folder below KORVO_COMMON_DATA is built from the names StartServer passes to
    // TProgConfig.
    EXPECT_EQ(root.WorkFile(), dir / "common/Zendrax/Korvo/KorvoServer.Wrk");
    EXPECT_EQ(root.LogFile(), dir / "common/Zendrax/Korvo/KorvoServer.Err");
    EXPECT_EQ(WorkLog().FileName(), root.WorkFile());
    EXPECT_NE(root.StartTime(), 0);
}

constexpr const char* kSettingsChanged = "Администрирование: Изменение настроек сервера данных.";

TEST_F(KorvoServerObjectTest, TheDefaultDatabaseIsCreatedOnceBoundAndSaved) {
    const std::string path = dir / "Korvo.db";
    {
        // A separate configuration object stores the first user's password and is released before
        // the server starts, so the server can learn the password only from the file.
        const ComPtr<TProgConfig> cfg(
            new TProgConfig(configFolder, "Zendrax", "Korvo", "KorvoServer", false));
        cfg->BeginUpdate()->SetPassword("first-user-password", "Пароль-1");
        cfg->EndUpdate();
        cfg->ReleaseLinks();
    }
    // Lives to the end of the test, so the second start sees the same switch.
    const ServerObjectCommandLine line({"-default-database:" + path});
    TKorvoServerObject& root = StartServer();
    Variant databases = root.GetDatabases();
    ASSERT_EQ(databases.HighBound(1), 0);
    const Variant row = ServerObjectItem(databases, 0);
    // An upper bound of 8 means nine columns, 0 to 8, in each database row.
    EXPECT_EQ(row.HighBound(1), 8);
    const std::string dbId = ServerObjectItem(row, 0).AsString();
    EXPECT_EQ(ServerObjectItem(row, 1).AsString(), "Korvo");
    EXPECT_EQ(ServerObjectItem(row, 2).AsString(), ServerObjectSqliteLocation(path));
    EXPECT_EQ(ServerObjectItem(row, 3), Variant(false));
    EXPECT_EQ(ServerObjectItem(row, 4), Variant(uint8_t(0)));
    // The server created this database and has bound it to itself, so its own identifier stands
    // here.
    EXPECT_EQ(ServerObjectItem(row, 5).AsString(), root.ServerID());
    EXPECT_EQ(ServerObjectItem(row, 6), Variant::FromDate(0));
    EXPECT_EQ(ServerObjectItem(row, 7).AsString(), "");
    EXPECT_EQ(ServerObjectItem(row, 8).AsString().rfind("<extra-db-information caption=\"Korvo\"", 0), 0u);

    // A fresh file at the current version whose first user has the configured password.
    {
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
        EXPECT_EQ(ReadDbVersion(*db, "KORVO_DBINFO"), 265);
        const std::string stored =
            db->ExecSQL("SELECT USERPASSWORD FROM KORVO_USERS", false)->GetAsString(0, "");
        // The database holds the digest, so the stored value is compared with a digest of the
        // password and not with the password.
        EXPECT_EQ(stored, MakePasswordDigest("Пароль-1"));
        db->Close();
    }
    root.CheckAttachDb(dbId, ServerObjectAdminUser, "Пароль-1");
    // A refused empty password shows that the configured one really took effect.
    EXPECT_EQ(MessageOf<Exception>([&] { root.CheckAttachDb(dbId, ServerObjectAdminUser, ""); }),
              LogonRefusedText);
    EXPECT_NE(ConfigText().find("<startup id=\"" + dbId + "\" caption=\"Korvo\">"), std::string::npos);
    EXPECT_EQ(ConfigText().find("Пароль-1"), std::string::npos);

    // The next start with the switch opens what the configuration lists.
    const auto written = std::filesystem::last_write_time(path);
    // From here on the reference taken at the first start is dead, which is why the lines below go
    // through Root().
    StartServer();
    databases = Root().GetDatabases();
    ASSERT_EQ(databases.HighBound(1), 0);
    EXPECT_EQ(ServerObjectItem(ServerObjectItem(databases, 0), 0).AsString(), dbId);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);

    // Making it was the server's own step; only a change an administrator
    // makes is logged as one.
    const auto changesLogged = [&] {
        // The log is stored in windows-1251 and the searched text is UTF-8, so it is converted
        // first.
        const std::string work = Cp1251ToUtf8(test::ReadFileBytes(Root().WorkFile()));
        int count = 0;
        for (size_t at = work.find(kSettingsChanged); at != std::string::npos;
             at = work.find(kSettingsChanged, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(changesLogged(), 0);
    // This object is built straight on the root, so the password change goes through the
    // administration code without a client.
    const ComPtr<TKorvoServerAdminObject> admin(new TKorvoServerAdminObject(Root()));
    admin->SetAdminPassword("Секрет");
    admin->ReleaseLinks();
    // The log kept its content over the restart, so this one entry covers both starts.
    EXPECT_EQ(changesLogged(), 1);
}

TEST_F(KorvoServerObjectTest, AConfiguredDatabaseThatFailsItsCheckIsListedWithItsError) {
    const std::string good = dir / "good.db";
    const std::string goodId = MakeServerObjectDb(good, "Хорошая");
    const std::string empty = dir / "empty.db";
    // Three elements for three outcomes: a file without tables, a proper database, and a text with
    // no usable engine. The text sits in CDATA because it contains angle brackets.
    WriteConfig("<config port=\"0\"><startup id=\"E1\" caption=\"Пустая\"><![CDATA[" +
                ServerObjectSqliteLocation(empty) + "]]></startup><startup id=\"" + goodId + "\"><![CDATA[" +
                ServerObjectSqliteLocation(good) +
                "]]></startup><startup id=\"X1\"><![CDATA[<DB ENGINE=\"NONE\">]]></startup></config>");
    TKorvoServerObject& root = StartServer();
    const Variant databases = root.GetDatabases();
    // Two rows for three elements: the database that failed its check stays in the list, while the
    // one without an object is left out.
    ASSERT_EQ(databases.HighBound(1), 1);
    const Variant failed = ServerObjectItem(databases, 0);
    EXPECT_EQ(ServerObjectItem(failed, 0).AsString(), "E1");
    EXPECT_EQ(ServerObjectItem(failed, 1).AsString(), "Пустая");
    EXPECT_EQ(ServerObjectItem(failed, 4), Variant(uint8_t(0)));
    // Column 7 carries the error text and is empty for a database that opened.
    EXPECT_EQ(ServerObjectItem(failed, 7).AsString(), DbInfoNotFoundText);
    const Variant opened = ServerObjectItem(databases, 1);
    EXPECT_EQ(ServerObjectItem(opened, 1).AsString(), "Хорошая"); // caption defaults to the id, then read
    EXPECT_EQ(ServerObjectItem(opened, 7).AsString(), "");
    const std::string errors = Cp1251ToUtf8(test::ReadFileBytes(root.LogFile()));
    EXPECT_NE(errors.find("Not an Korvo Db (TKorvoMasterServer.StartServer)"), std::string::npos) << errors;
    // A text that names no database makes no database object: logged, not listed.
    EXPECT_NE(errors.find("Не известный тип базы. (TKorvoMasterServer.StartServer)"), std::string::npos)
        << errors;

    EXPECT_EQ(MessageOf<Exception>([&] { root.CheckAttachDb("e1", ServerObjectAdminUser, "secret"); }),
              CheckAttachDbNotOpenText);
    // An identifier that is not in the list is answered like a database that is not open.
    EXPECT_EQ(MessageOf<Exception>([&] { root.AttachDb("nope", ServerObjectAdminUser, "secret"); }),
              AttachDbNotOpenText);
    root.AttachDb(goodId, ServerObjectAdminUser, "secret");
    // The pointer can be followed at once because the attach above would have thrown for an
    // unlisted database.
    TDbObject& db = *root.FindDatabase(goodId);
    EXPECT_EQ(db.State(), TDbObject::StateOpen);
    // Number 7 belongs to no real connection, so the host and ip in the extra information below
    // come out empty.
    db.ConnectionAttached(7);
    const Variant connections = root.GetConnectionInfo();
    ASSERT_EQ(connections.HighBound(1), 0);
    const Variant info = ServerObjectItem(connections, 0);
    EXPECT_EQ(ServerObjectItem(info, 0), Variant(int32_t(7)));
    EXPECT_EQ(ServerObjectItem(info, 1).AsString(), goodId);
    EXPECT_EQ(ServerObjectItem(info, 2).AsString(), std::string(FirstUserId));
    EXPECT_EQ(ServerObjectItem(info, 3).AsString(), ServerObjectAdminUser);
    EXPECT_NE(ServerObjectItem(info, 4).AsString().find("<ExtraConnectionInfo host=\"\" ip=\"\"/>"),
              std::string::npos);
}

TEST_F(KorvoServerObjectTest, TheCheckOfAConfiguredDatabaseNamesWhatIsWrong) {
    const std::string old = dir / "old.db";
    const std::string newer = dir / "newer.db";
    MakeServerObjectDb(newer, "Новее");
    // One file holds only a GISDBINFO table and so asks for an upgrade. The other is a proper
    // database whose version is raised to 266, one above the current 265.
    for (const auto& [path, sql] : {std::pair{old, "CREATE TABLE GISDBINFO (DBID VARCHAR(40))"},
                                    std::pair{newer, "UPDATE KORVO_DBINFO SET VERSION = 266"}}) {
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
        db->ExecSQL(sql, false);
        db->Close();
    }
    WriteConfig("<config port=\"0\"><startup id=\"A\"><![CDATA[" + ServerObjectSqliteLocation(old) +
                "]]></startup><startup id=\"B\"><![CDATA[" + ServerObjectSqliteLocation(newer) +
                "]]></startup></config>");
    TKorvoServerObject& root = StartServer();
    // Both databases stay listed in spite of their errors.
    EXPECT_EQ(root.GetDatabases().HighBound(1), 1);
    const std::string errors = Cp1251ToUtf8(test::ReadFileBytes(root.LogFile()));
    EXPECT_NE(errors.find("Требуется апргейд базы. (TKorvoMasterServer.StartServer)"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Версия базы старше версии сервера. (TKorvoMasterServer.StartServer)"),
              std::string::npos)
        << errors;
}

TEST_F(KorvoServerObjectTest, ServerPortAndANewVolume) {
    WriteConfig("<config port=\"4000\"/>");
    const ComPtr<TProgConfig> cfg(new TProgConfig(configFolder, "Zendrax", "Korvo", "KorvoServer", false));
    // Without a switch the configured 4000 is used. A switch with no usable number gives 3060 and
    // does not fall back to 4000. The slash form and capital letters are accepted too.
    const struct {
        std::vector<std::string> args;
        int32_t port;
    } cases[] = {{{}, 4000}, {{"-port:abc"}, 3060}, {{"/PORT:5000"}, 5000}, {{"-port:"}, 3060}};
    for (const auto& c : cases) {
        // Made anew for each case, so its destructor clears the parameters before the next one is
        // set.
        const ServerObjectCommandLine line(c.args);
        EXPECT_EQ(ReadServerPort(*cfg->GetRoot()), c.port) << (c.args.empty() ? "" : c.args[0]);
    }
    cfg->ReleaseLinks();

    const std::string serial = VolumeSerialOf(ProgramFileName());
    ASSERT_EQ(serial.size(), 8u);
    // Picks a serial that surely differs from the real one: if the volume has 00000000 the other
    // becomes 00000001, otherwise 00000000.
    const std::string other = serial == "00000000" ? "00000001" : "00000000";
    // A saved serial that does not match the volume makes the server take a new identifier and
    // store the real serial. The other attributes replace defaults seen in the first test, such as
    // 7 for 100 in batch-count.
    WriteConfig("<config port=\"0\" id=\"{OLD}\" vsn=\"" + other +
                "\" batch-count=\"7\" keep-alive=\"0\" "
                "keep-alive-time=\"5000\" keep-alive-interval=\"700\" resolve-host-name=\"1\">"
                "<drive letter=\"R\" path=\"" +
                dir.Path().string() + "\"/></config>");
    // Copied into a string, because the server it comes from is destroyed by the restart at the
    // end.
    const std::string id = StartServer().ServerID();
    EXPECT_EQ(Root().BatchCount(), 7);
    EXPECT_FALSE(server->KeepAliveOn());
    EXPECT_EQ(server->KeepAliveTime(), 5000u);
    EXPECT_EQ(server->KeepAliveInterval(), 700u);
    EXPECT_TRUE(Root().ResolveHostNames());
    // The drive is configured as "R" and looked up as 'r', so the case of the letter does not
    // matter.
    EXPECT_EQ(Root().RemoteComputerSettings().Drives.Folder('r'), dir.Path().string());
    EXPECT_NE(id, "{OLD}");
    EXPECT_EQ(id.size(), 38u);
    EXPECT_NE(ConfigText().find("vsn=\"" + serial + "\""), std::string::npos);
    // The stored serial now matches, so a restart keeps the identifier.
    EXPECT_EQ(StartServer().ServerID(), id);
}

TEST_F(KorvoServerObjectTest, OneLocationOrIdentifierIsAttachedOnce) {
    TKorvoServerObject& root = StartServer();
    const std::string path = dir / "new.db";
    const ComPtr<IKorvoServerAdminObject> first = Admin();
    // No file exists at this location, so attaching creates the database there and returns its new
    // identifier.
    const std::string dbId = first->AttachDatabase(ServerObjectSqliteLocation(path), "Новая");
    TDbObject& db = *root.FindDatabase(dbId);
    EXPECT_EQ(db.BoundServerID(), root.ServerID());
    // Attaching lists the database but does not leave it open.
    EXPECT_EQ(db.State(), TDbObject::StateClosed);
    EXPECT_EQ(db.Caption(), "Новая");
    EXPECT_NE(ConfigText().find("<startup id=\"" + dbId + "\" caption=\"Новая\">"), std::string::npos);

    const ComPtr<IKorvoServerAdminObject> second = Admin();
    EXPECT_EQ(
        MessageOf<Exception>([&] { second->AttachDatabase(ServerObjectSqliteLocation(path), "Снова"); }),
        LocationAttachedText);
    // The copy carries the same identifier inside, so it passes the check of the location and is
    // stopped by the one on the identifier.
    std::filesystem::copy_file(path, dir / "copy.db");
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { second->AttachDatabase(ServerObjectSqliteLocation(dir / "copy.db"), "Копия"); }),
              DbIdAttachedText);
    // Neither refused attach left an entry behind.
    EXPECT_EQ(root.Databases().Count(), 1u);

    // An existing database keeps its binding state: it was not created here.
    const std::string otherId = MakeServerObjectDb(dir / "other.db", "Другая");
    EXPECT_EQ(second->AttachDatabase(ServerObjectSqliteLocation(dir / "other.db"), "Другая"), otherId);
    EXPECT_EQ(root.FindDatabase(otherId)->BoundServerID(), "");
    EXPECT_EQ(second->GetDatabaseState(ServerObjectSqliteLocation(dir / "other.db")), dvsCurrent);
    // Asking for the state of a location without a database is answered with a value, not with an
    // error.
    EXPECT_EQ(second->GetDatabaseState(ServerObjectSqliteLocation(dir / "nothing.db")), dvsNoDatabase);

    second->DetachDatabase(dbId);
    // Detaching an identifier that is not in the list is silently accepted.
    second->DetachDatabase("not-listed");
    EXPECT_EQ(root.FindDatabase(dbId), nullptr);
    EXPECT_EQ(ConfigText().find(dbId), std::string::npos);
    // With the original gone from the list its identifier is free again, and the copy is accepted
    // under it.
    EXPECT_EQ(second->AttachDatabase(ServerObjectSqliteLocation(dir / "copy.db"), "Копия"), dbId);
}

// A GIS database on a folder of Paradox tables, made as the administration
// program makes any new database (attaching a location): every system table
// of a new database is created with its first rows, the database opens and
// its first user logs on.
TEST_F(KorvoServerObjectTest, GisDatabaseIsCreatedOnParadox) {
    TKorvoServerObject& root = StartServer();
    const std::string folder = dir / "pdox";
    // The location names a folder, not a file, and the test makes it before attaching.
    std::filesystem::create_directories(folder);
    const std::string dbId = Admin()->AttachDatabase("<DB ENGINE=\"PDOX\" FOLDER=\"" + folder + "\">", "Парадокс");
    TDbObject& db = *root.FindDatabase(dbId);
    // Attaching leaves a database closed, so it is opened here; if that fails, LastError in the
    // message below tells why.
    db.SetState(TDbObject::StateOpen);
    EXPECT_EQ(db.State(), TDbObject::StateOpen) << db.LastError();
    const auto tables = SystemTableDefs();
    // Covers the first 24 definitions only; entries after them are not looked at.
    for (size_t i = 0; i < 24; ++i)
        EXPECT_TRUE(db.Db()->TableExists(std::string(tables[i].Name))) << tables[i].Name;
    EXPECT_EQ(ReadDbVersion(*db.Db(), "KORVO_DBINFO"), KorvoDbVersion);
    EXPECT_EQ(db.Db()->ExecSQL("SELECT DBCAPTION FROM KORVO_DBINFO", false)->GetAsString(0, ""), "Парадокс");
    EXPECT_EQ(db.Db()->ExecSQL("SELECT COUNT(*) FROM KORVO_IDMAPER", false)->GetAsInteger(0, 0), 1);
    // No first-user password is configured in this test, so the first user logs on with an empty
    // one.
    root.CheckAttachDb(dbId, ServerObjectAdminUser, "");
    // The long file name column of the rasters holds all of a long name.
    const std::string longName(256, 'r');
    db.Db()->ExecSQL("INSERT INTO KORVO_RASTERS (ID, FILENAME) VALUES ('000000000001', '" + longName + "')", false);
    EXPECT_EQ(db.Db()->ExecSQL("SELECT FILENAME FROM KORVO_RASTERS", false)->GetAsString(0, ""), longName);
}

TEST_F(KorvoServerObjectTest, AdministrationRightsBelongToAConnection) {
    TKorvoServerObject& root = StartServer();
    const Client local = Connect();
    // While no password is set, a loopback caller gets the rights whatever text it sends.
    EXPECT_EQ(Call(local, 2, 1, "anything"), test::Int32Bytes(1));
    EXPECT_TRUE(root.HasAdminRights(server->GetConnectionIDs().back()));
    // A machine may have no address besides loopback; the remote steps are then skipped and remote
    // stays empty.
    const std::optional<in_addr> outside = test::NonLoopbackAddress();
    Client remote;
    if (outside) {
        remote = Connect(outside);
        EXPECT_EQ(Call(remote, 2, 1, ""), "error: " + std::string(AdminLoopbackOnlyText));
    }

    // The current password changes nothing; a new one is saved scrambled and
    // every connection hears of the change.
    struct stat before {};
    // The inode tells whether a new file took the place of the old one, which the content alone
    // could not show.
    ASSERT_EQ(stat(configFile.c_str(), &before), 0);
    Admin()->SetAdminPassword("");
    struct stat after {};
    ASSERT_EQ(stat(configFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    Admin()->SetAdminPassword("Секрет");
    EXPECT_TRUE(root.HasAdminPassword());
    EXPECT_EQ(ConfigText().find("Секрет"), std::string::npos);
    EXPECT_NE(ConfigText().find("admin-password=\""), std::string::npos);
    // The notice is read here by hand for the local client. The remote client has one waiting as
    // well, which Call skips.
    EXPECT_EQ(Describe(local->Read()), "1 0 0 0 ");
    struct stat mode {};
    ASSERT_EQ(stat(configFile.c_str(), &mode), 0);
    // 077 masks the bits of group and others: 0600 gives 0 and passes, while 0644 gives 044 and
    // fails. The file holds passwords, so only its owner may read it.
    EXPECT_EQ(mode.st_mode & 077, 0u);

    // A loopback connection now needs the password too; the right one works anywhere.
    const Client other = Connect();
    // Differs from the password in the case of its first letter only, so the comparison has to be
    // exact.
    EXPECT_EQ(Call(other, 2, 1, "секрет"), "error: " + std::string(AdminWrongPasswordText));
    EXPECT_FALSE(root.HasAdminRights(server->GetConnectionIDs().back()));
    if (remote.Raw) {
        EXPECT_EQ(Call(remote, 3, 1, "Секрет"), test::Int32Bytes(1));
        // The clients connected in the order local, remote, other, so index 1 is the remote one.
        // Its number is taken before closing because it leaves the list afterwards.
        const int32_t remoteId = server->GetConnectionIDs()[1];
        remote->Close();
        // Only the local and the other client remain. The server notices the close while the queue
        // is pumped.
        ASSERT_TRUE(PumpUntil(queue, [&] { return server->GetConnectionIDs().size() == 2; }));
        EXPECT_FALSE(root.HasAdminRights(remoteId));
    }
    const std::string work = Cp1251ToUtf8(test::ReadFileBytes(root.WorkFile()));
    EXPECT_NE(work.find("Администрирование: Получение административного доступа. (пользователь - 127.0.0.1)"),
              std::string::npos)
        << work;
    EXPECT_NE(
        work.find("Администрирование: Отказ в получении административного доступа, не верно задан пароль. "
                  "(пользователь - 127.0.0.1)"),
        std::string::npos);
}

TEST_F(KorvoServerObjectTest, ConnectionTextsKeepTheirPasswordsFromOthers) {
    const std::string path = dir / "gis.db";
    const std::string dbId = MakeServerObjectDb(path, "Пароли");
    // Each password has its own value, so a check can tell which one came through: p1 is an
    // attribute of the location, p2 sits inside its connection string, and p3 belongs to the
    // nested element.
    WriteConfig("<config port=\"0\"><startup id=\"" + dbId + "\"><![CDATA[<DB ENGINE=\"SQLite\" FILE=\"" +
                path +
                "\" PASSWORD=\"p1\" CONNECTIONSTRING=\"Provider=X;Password=p2;User ID=u\">]]>"
                "<KorvoDb kind=\"3\" login-password=\"p3\"><SemDbConnectionParams>текст</SemDbConnectionParams>"
                "</KorvoDb></startup></config>");
    TKorvoServerObject& root = StartServer();
    root.GetDatabases();
    // The extra information of a listed database hides its passwords from others too.
    EXPECT_NE(root.ExtraInfoXmlFor(root.Databases().Get(0), true).find("p3"), std::string::npos);
    // Quoted: the temporary folder's random name may hold the letters.
    EXPECT_EQ(root.ExtraInfoXmlFor(root.Databases().Get(0), false).find("\"p3\""), std::string::npos);
    // The PASSWORD attribute disappears as a whole, while inside the connection string only the
    // value is emptied and the key stays.
    EXPECT_EQ(ConnParamsTextWithoutPasswords(root.Databases().Get(0).ConnParams()),
              "<DB ENGINE=\"SQLite\" FILE=\"" + path +
                  "\" CONNECTIONSTRING=\"Provider=X;Password=;User ID=u\">");
    const Client local = Connect();
    const std::string full = Call(local, 2, 2, "");
    TStrUnmarshal answer(test::Bytes(full), MarshalAnsiStrings);
    // This client never asked for administration; with no password set, being on loopback is
    // enough to get the whole text.
    EXPECT_NE(answer.ReadString().find("PASSWORD=\"p1\""), std::string::npos);
    if (const std::optional<in_addr> outside = test::NonLoopbackAddress()) {
        const Client remote = Connect(outside);
        const std::string text = Call(remote, 2, 2, "");
        TStrUnmarshal blanked(test::Bytes(text), MarshalAnsiStrings);
        EXPECT_EQ(blanked.ReadString().find("\"p1\""), std::string::npos);
    }

    // The nested elements are the database's extra information and survive a save.
    const std::string extra = root.ExtraDbInformation(root.Databases().Get(0))->GetXml();
    EXPECT_EQ(extra.rfind("<extra-db-information caption=\"Пароли\">", 0), 0u) << extra;
    EXPECT_NE(extra.find("<KorvoDb kind=\"3\" login-password=\"p3\"><SemDbConnectionParams>"), std::string::npos)
        << extra;
    EXPECT_NE(extra.find("текст"), std::string::npos) << extra;
    const ComPtr<IKorvoServerAdminObject> admin = Admin();
    // Changing the log names makes the server save its configuration, which gives the save that
    // the check on the nested text needs.
    admin->SetLogFileNames(dir / "a.Wrk", dir / "a.Err");
    std::string work, log;
    admin->GetLogFileNames(work, log);
    EXPECT_EQ(work, dir / "a.Wrk");
    EXPECT_EQ(log, dir / "a.Err");
    EXPECT_EQ(ErrorLog().FileName(), dir / "a.Err");
    // The text was plain in the file the test wrote and comes out as CDATA, so the server has
    // rewritten the element.
    EXPECT_NE(ConfigText().find("<SemDbConnectionParams><![CDATA[текст]]>"),
              std::string::npos)
        << ConfigText();

    // The new location text replaces the old one as a whole, and the caption reaches both the
    // object and the saved file.
    admin->UpdateDatabase(dbId, "Новое имя", "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\" READONLY=\"1\">");
    EXPECT_EQ(root.FindDatabase(dbId)->Caption(), "Новое имя");
    EXPECT_EQ(root.FindDatabase(dbId)->ConnParams().GetValue("READONLY"), "1");
    EXPECT_NE(ConfigText().find("caption=\"Новое имя\""), std::string::npos);
    // An unknown identifier is ignored without an exception.
    admin->UpdateDatabase("unknown", "x", "");
}

// The database's own interface hands its connection text to every attached
// client: the passwords only to a connection with administration rights.
TEST_F(KorvoServerObjectTest, TheDatabasesConnectionTextKeepsItsPasswordsFromOthers) {
    const std::string path = dir / "gis.db";
    const std::string dbId = MakeServerObjectDb(path, "Пароли");
    const std::string text = "<DB ENGINE=\"SQLite\" FILE=\"" + path +
                             "\" PASSWORD=\"p1\" CONNECTIONSTRING=\"Provider=X;Password=p2;User ID=u\">";
    WriteConfig("<config port=\"0\"><startup id=\"" + dbId + "\"><![CDATA[" + text + "]]></startup></config>");
    TKorvoServerObject& root = StartServer();
    root.GetDatabases();
    // With a password set, loopback alone no longer gives rights, so the client below starts
    // without them.
    Admin()->SetAdminPassword("Секрет");
    // Returns the text as UTF-8 so that it can be compared with the literals; the sequence number
    // must fit the order of the calls.
    const auto connParams = [](const Client& client, int32_t sequence) {
        const std::string answer = Call(client, sequence, 3, "");
        TStrUnmarshal u(test::Bytes(answer), MarshalAnsiStrings);
        return Cp1251ToUtf8(u.ReadString());
    };

    const Client client = Connect();
    EXPECT_EQ(connParams(client, 2),
              "<DB ENGINE=\"SQLite\" FILE=\"" + path + "\" CONNECTIONSTRING=\"Provider=X;Password=;User ID=u\">");
    // The same connection is asked before and after this call, so the gained rights are the only
    // difference between the two answers.
    EXPECT_EQ(Call(client, 3, 1, "Секрет"), test::Int32Bytes(1));
    EXPECT_EQ(connParams(client, 4), text);
    // The server itself keeps the whole text in its configuration.
    EXPECT_EQ(static_cast<IKorvoServerDb&>(root.Databases().Get(0)).GetConnParams(), text);
    EXPECT_NE(ConfigText().find("PASSWORD=\"p1\""), std::string::npos) << ConfigText();
}

TEST_F(KorvoServerObjectTest, ShutdownCallsTheProgramsCallbackOnce) {
    TKorvoServerObject& root = StartServer();
    const ComPtr<IKorvoServerAdminObject> admin = Admin();
    // With no callback set this does nothing, and the request is not kept for later: the count
    // below is 1, not 2.
    admin->Shutdown();
    int calls = 0;
    root.SetOnShutdown([&](TKorvoServer& sender, IUnknown* from) {
        ++calls;
        EXPECT_EQ(&sender, server.get());
        // Compared as IUnknown pointers, since that is the type in which the callback receives the
        // object that asked.
        EXPECT_EQ(from, static_cast<IUnknown*>(admin.Get()));
    });
    admin->Shutdown();
    EXPECT_EQ(calls, 1);
    const ComPtr<IKorvoServerRemoteComputer> files = admin->GetRemoteComputer();
    ASSERT_TRUE(files);
    // The interface works on the server's machine, which here is also the test's, so the result
    // can be checked on disk.
    files->CreateFolder(dir / "made");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));

    admin->AttachDatabase(ServerObjectSqliteLocation(dir / "s.db"), "S");
    // Makes sure there is a database in the list, so that the zero after Stop means something.
    EXPECT_EQ(root.Databases().Count(), 1u);
    root.Stop();
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(root.Databases().Count(), 0u);
}

} // namespace
} // namespace korvo
