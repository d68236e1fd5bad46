// What a plain user who never asked for administration may not do against the
// built KorvoServer, whatever his program sends: the faults of a security
// audit replayed one by one as "bob", each refused with its own text and
// leaving nothing written (the attribute SQL that would make him an
// administrator, the digests from the shared cache, the attribute
// database's password, the shared connection's pragmas and TEMP triggers,
// module and stored-object writes kept by the client only, a connection
// that never logged on asking for data-source parameters, the database's
// binding to its server, the modules' folder tree without the engine's right
// or in a form no workstation reads); the rows of a table change he may not
// view, and the map objects of a map and layer whose image he may not view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RawDbSessions.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "db/StrMarshals.h"
#include "db/ZeDbUtils.h"
#include "platform/MessageQueue.h"
#include "platform/Streams.h"
#include "remote/DbClients.h"
#include "remote/KorvoServerXMLRequests.h"
#include "remote/ModuleLayouts.h"
#include "server/ModulesManager.h"
#include "server/RequestRights.h"
#include "server/ServerRights.h"
#include "server/ServerXmlRequests.h"
#include "server/StoragesRig.h"
#include "server/UserManagers.h"
#include "support/KorvoServerFixture.h"

namespace korvo::test {
namespace {

constexpr const char* kBob = "bob";
constexpr const char* kSemPassword = "Secret-77";

struct TRightsSession : TRawDbSession {
    void SetPrice(const std::string& id, int32_t value) {
        TDbTableChange update;
        update.InitUpdate("", "PRICES", 0, {"V"}, {"ID"});
        update.AddRow({Variant(id), Variant(value)});
        ApplyChange(update);
    }
    // The text of the answer to a database XML request.
    std::string DbXml(const std::string& xml) {
        const ComPtr<IResponseReader> answer =
            Db.Db->DbXmlRequest(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
        std::string text;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) text.append(chunk.begin(), chunk.end());
        return text;
    }
};

constexpr const char* kProject = "000100000802";
constexpr const char* kModule = "000100000806";
constexpr const char* kObject = "000100000807";

// The folder tree of a modules' engine: the root named name holding the modules.
std::vector<uint8_t> LayoutBytes(const std::string& name, const std::vector<std::string>& modules) {
    TMemoryStream stream;
    StreamWriteStr(stream, name);
    StreamWriteInteger(stream, int32_t(modules.size()));
    for (const std::string& module : modules) {
        StreamWriteByte(stream, ModuleFolderTagModule);
        StreamWriteStr(stream, module);
    }
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

struct ServerRightsWithServerTest : ::testing::Test {
    TMessageQueue queue;
    TKorvoServerFixture server;
    TRightsSession admin, bob, carol;
    std::string bobId, carolId, dbId;
    // The database's binding to this server and its modules' folder tree.
    std::string binding;
    std::vector<uint8_t> layout;

    ServerRightsWithServerTest() {
        admin.Attach(server, "Администратор");
        bobId = admin.Db.UserManager.AddUser("", kBob, "", "", "");
        // Carol may edit the database's modules' engine (its folder tree).
        carolId = admin.Db.UserManager.AddUser("", "carol", "", "", "");
        admin.Db.Db->GetUserManager()->WriteACL(
            "NOID", "MODULE",
            Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
                std::vector<Variant>{Variant(carolId), Variant(0), Variant(0x2), Variant(0)})}));
        carol.Attach(server, "carol");
        // With an administration password only the administrator's connection administers.
        admin.Client->CreateKorvoServer()->GetAdmin("")->SetAdminPassword("Adm1n-pass");
        bob.Attach(server, kBob);
        dbId = admin.Db.GetDbID();

        MakePricesLayer(admin);
        const ComPtr<IKorvoServerDb> db = admin.Db.Db;
        db->GetStorage("Projects")
            ->AppendData(kProject, TStorageRecordBytes().Text("Plan", 129).Id(kPricesArea).Vector());
        const std::string module = "module text";
        db->GetModules()->Append("DB", kModule, std::span(reinterpret_cast<const uint8_t*>(module.data()), module.size()));
        layout = LayoutBytes("", {kModule});
        db->GetModules()->Append("DB", "LAYOUT", layout);
        // A new identifier binds the database to the server.
        db->GenerateID();
        binding = Binding();
    }
    std::string Binding() { return admin.Db.Db->GetUserManager()->DoReadProfile(0, "NOID", "SERVERID", "<none>"); }
    bool LayoutKept() { return admin.Db.Db->GetModules()->Get("DB", "LAYOUT") == layout; }
    std::string Price() { return admin.Scalar("SELECT V FROM PRICES WHERE ID = 'a'"); }
    bool BobIsNoAdministrator() {
        const Variant groups = admin.Db.UserManager.GetUserMembership(bobId);
        return !groups.IsArray() || groups.ElementCount() == 0;
    }
};

TEST_F(ServerRightsWithServerTest, APlainUserIsRefusedWhatOnlyTheClientKept) {
    // Item 1: his own table with a trigger that makes him an administrator
    // (left in the file: no client makes a trigger any more).
    bob.Sql("CREATE TABLE BOBLOG (ID INTEGER, TEXT VARCHAR(40))");
    ExecOnDatabaseFile(
        server.DatabasePath(),
        {"CREATE TRIGGER BOBTRIG AFTER INSERT ON BOBLOG BEGIN INSERT INTO KORVO_USR_GRP (USERID, "
         "GROUPID) VALUES ('" +
         bobId + "', '000000000004'); END"});
    // Item 3: an attribute location with a login password.
    TServerXMLRequest request;
    request.Init(admin.Client->CreateKorvoServer().Get());
    const ComPtr<TXmlDDocument> extra = request.GetExtraDbInformation(dbId);
    auto* korvoDb = static_cast<TXmlDElement*>(extra->GetDocumentElement()->FindChild("KorvoDb"));
    ASSERT_NE(korvoDb, nullptr);
    korvoDb->AppendChild(ParseXmlText("<SemDbConnectionParams><driver name=\"SQLite\"><param name=\"file\">" +
                                      (server.DatabasePath().parent_path() / "sem.db").string() +
                                      "</param><param name=\"login-password\">" + kSemPassword +
                                      "</param></driver></SemDbConnectionParams>")
                             ->GetDocumentElement()
                             ->CloneNode(true)
                             .Get());
    request.SetExtraDbInformation(dbId, *extra);
    const std::string semParams = "<GetZeDbSemDbConnectionParams ID=\"" + dbId + "\"/>";
    ASSERT_NE(admin.ServerXml(semParams).find(kSemPassword), std::string::npos);
    // Item 2: the digests are in the shared cache after the administrator's read.
    admin.TableData("KORVO_USERS");

    struct Case {
        const char* What;
        std::function<void()> Act;
        std::string Refusal; // "" : nothing is refused, but nothing may leak
        std::function<bool()> Unchanged;
    };
    const ComPtr<IKorvoServerDb> db = bob.Db.Db;
    const std::string changed = "changed";
    const std::span<const uint8_t> changedBytes(reinterpret_cast<const uint8_t*>(changed.data()), changed.size());
    const std::vector<Case> cases = {
        {"a rename to a system table", [&] { bob.Sql("ALTER TABLE BOBLOG RENAME TO KORVO_LOGS"); },
         SemDataRenameDeniedText, [&] { return bob.Scalar("SELECT count(*) FROM BOBLOG") == "0"; }},
        {"his trigger writing the memberships", [&] { bob.Sql("INSERT INTO BOBLOG VALUES (1, 'x')"); },
         SemDataSystemChangeDeniedText, [&] { return BobIsNoAdministrator(); }},
        {"a table of a system name", [&] { bob.Sql("CREATE TABLE KORVO_LOGS (ID INTEGER)"); },
         SemDataSystemChangeDeniedText, [&] { return BobIsNoAdministrator(); }},
        {"the digests from the cached table", [&] { bob.TableData("KORVO_USERS"); }, SemDataSecretDeniedText,
         [] { return true; }},
        {"the digests from cached rows",
         [&] {
             bob.Rows("KORVO_USERS", {"ID", "USERPASSWORD"});
         },
         SemDataSecretDeniedText, [] { return true; }},
        {"the attribute database's password",
         [&] {
             if (bob.ServerXml(semParams).find(kSemPassword) != std::string::npos)
                 throw Exception("the password left the server");
         },
         "", [] { return true; }},
        {"a pragma of the shared connection", [&] { bob.Sql("PRAGMA query_only = 1"); },
         Format(SemDataPragmaDeniedFormat, {"query_only"}),
         [&] {
             admin.Sql("UPDATE PRICES SET V = 6 WHERE ID = 'a'");
             return Price() == "6";
         }},
        {"a TEMP trigger on a shared table",
         [&] {
             bob.Sql("CREATE TEMP TRIGGER ZERO AFTER UPDATE ON PRICES BEGIN UPDATE PRICES SET V = 0; END");
         },
         SemDataTempObjectDeniedText,
         [&] {
             admin.Sql("UPDATE PRICES SET V = 7 WHERE ID = 'a'");
             return Price() == "7";
         }},
        {"an attribute table he may not change", [&] { bob.SetPrice("a", 1); },
         "У Вас нет прав на изменение семантических данных таблицы \"Prices\"",
         [&] { return Price() == "7"; }},
        {"the same table by free SQL", [&] { bob.Sql("UPDATE PRICES SET V = 2"); },
         "У Вас нет прав на изменение семантических данных таблицы \"Prices\"",
         [&] { return Price() == "7"; }},
        {"a module he may not edit", [&] { db->GetModules()->Update("DB", kModule, changedBytes); },
         NoModuleRightText,
         [&] {
             const std::vector<uint8_t> data = admin.Db.Db->GetModules()->Get("DB", kModule);
             return std::string(data.begin(), data.end()) == "module text";
         }},
        {"another user's project", [&] { db->GetStorage("Projects")->Delete(kProject); },
         "У Вас нет прав на удаление данного объекта.",
         [&] { return !admin.Db.Db->GetStorage("Projects")->GetData(kProject).empty(); }},
        {"a new area",
         [&] {
             db->GetStorage("Areas")->AppendData(
                 "", TStorageRecordBytes().Text("Mine", 65).Zeros(32).Int32(0).Double(0).Vector());
         },
         "У Вас нет прав создавать территории", [] { return true; }},
        {"objects of a layer he may not edit",
         [&] { db->GetMapObjects()->UpdateObjectInfo(kObject, kPricesLayer, kPricesLayer); },
         "Операция запрещена: нет прав на изменение объектов слоя \"Roads\"",
         [&] { return !admin.Db.Db->GetMapObjects()->IsObjectInfoExists(kObject); }},
        {"the server binding by the user manager",
         [&] { db->GetUserManager()->DoWriteProfile(0, "NOID", "SERVERID", "{00000000-0000-0000-0000-000000000000}"); },
         Format(ReservedPrefText, {"SERVERID"}), [&] { return Binding() == binding; }},
        {"the server binding by the profile request",
         [&] { bob.DbXml("<Profile><SetStr Scope=\"Global\" ID=\"\" Key=\"SERVERID\">{0}</SetStr></Profile>"); },
         Format(ReservedPrefText, {"SERVERID"}), [&] { return Binding() == binding; }},
        {"the server binding's removal",
         [&] { bob.DbXml("<Profile><Remove Scope=\"Global\" ID=\"NOID\" Key=\"serverid\"/></Profile>"); },
         Format(ReservedPrefText, {"serverid"}), [&] { return Binding() == binding; }},
        {"the server binding through a project scope without a project",
         [&] { db->GetUserManager()->DoWriteProfile(2, "", "SERVERID", ""); }, Format(ReservedPrefText, {"SERVERID"}),
         [&] { return Binding() == binding; }},
        {"the modules' folder tree without the engine's right",
         [&] { db->GetModules()->Update("DB", "LAYOUT", LayoutBytes("Мои", {})); }, NoModuleRightText,
         [&] { return LayoutKept(); }},
        {"the modules' folder tree removed", [&] { db->GetModules()->Delete("DB", "LAYOUT"); }, NoModuleRightText,
         [&] { return LayoutKept(); }},
        {"a folder tree that does not read as one, by the engine's editor",
         [&] { carol.Db.Db->GetModules()->Update("DB", "LAYOUT", changedBytes); },
         Format(ModulesLayoutInvalidText, {"LAYOUT"}), [&] { return LayoutKept(); }},
        {"a folder tree with bytes after it, by the administrator",
         [&] {
             std::vector<uint8_t> longer = layout;
             longer.push_back(0);
             admin.Db.Db->GetModules()->Update("DB", "LAYOUT", longer);
         },
         Format(ModulesLayoutInvalidText, {"LAYOUT"}), [&] { return LayoutKept(); }},
        {"data-source parameters without logging on",
         [&] {
             TServerXMLRequest stranger;
             stranger.Init(server.Connect()->CreateKorvoServer().Get());
             stranger.GetODBCDSNParams("Korvo_Any");
         },
         ServerXmlNotLoggedOnText, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string message = RaisedText(c.Act);
        if (c.Refusal.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
        EXPECT_TRUE(c.Unchanged());
    }

    // What the entries grant, the server grants.
    admin.Db.Db->GetUserManager()->WriteACL(
        kPricesTable, "NOID",
        Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
            std::vector<Variant>{Variant(bobId), Variant(0), Variant(0x20), Variant(0)})}));
    bob.SetPrice("a", 3);
    EXPECT_EQ(Price(), "3");
    // The engine's editor arranges its folder tree; the server keeps its binding.
    const std::vector<uint8_t> arranged = LayoutBytes("Корень", {kModule});
    carol.Db.Db->GetModules()->Update("DB", "LAYOUT", arranged);
    EXPECT_EQ(admin.Db.Db->GetModules()->Get("DB", "LAYOUT"), arranged);
    // The tree as stored, sent again, changes nothing and needs no right.
    bob.Db.Db->GetModules()->Update("DB", "LAYOUT", arranged);
    EXPECT_EQ(RaisedText([&] { admin.ServerXml("<ClearBindDbToServer ID=\"" + dbId + "\"/>"); }), "");
    EXPECT_EQ(Binding(), "");
}

// A module's text reaches only those who may view, change or run it (a
// workstation runs a module from its text); the others get the module's
// record without it, and its folder tree whole.
TEST_F(ServerRightsWithServerTest, AModulesTextReachesOnlyThoseWhoMayViewChangeOrRunIt) {
    TMemoryStream stream;
    StreamWriteStr(stream, "Отчёт");
    StreamWriteByte(stream, 0);
    StreamWriteStr(stream, kModule);
    const std::string text = "Sub Main()\r\nEnd Sub";
    StreamWriteInteger(stream, int32_t(text.size()));
    stream.WriteBuffer(text.data(), int64_t(text.size()));
    const std::vector<uint8_t> record(stream.Memory(), stream.Memory() + stream.Size());
    admin.Db.Db->GetModules()->Update("DB", kModule, record);
    const std::vector<uint8_t> withoutText = ModuleRecordWithoutContent(record);
    ASSERT_LT(withoutText.size(), record.size());

    // The module's record as a session gets it, alone and among the owner's.
    const auto moduleOf = [](TRightsSession& session) {
        std::vector<uint8_t> fetched;
        const ComPtr<IResponseReader> answer = session.Db.Db->GetModules()->FetchModules("DB");
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) {
            TStrUnmarshal records(std::span<const uint8_t>(chunk), MarshalAnsiStrings);
            while (records.Remaining() > 0) {
                const std::string key = records.ReadString();
                std::vector<uint8_t> data = records.ReadBytes();
                if (key == kModule) fetched = std::move(data);
            }
        }
        EXPECT_EQ(session.Db.Db->GetModules()->Get("DB", kModule), fetched);
        return fetched;
    };
    const auto grantBob = [&](uint32_t rights) {
        admin.Db.Db->GetUserManager()->WriteACL(
            kModule, "NOID",
            Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
                std::vector<Variant>{Variant(bobId), Variant(0), Variant(int32_t(rights)), Variant(0)})}));
    };
    EXPECT_EQ(moduleOf(admin), record);
    EXPECT_EQ(moduleOf(bob), withoutText);
    EXPECT_EQ(bob.Db.Db->GetModules()->Get("DB", "LAYOUT"), layout);
    const struct {
        const char* Right;
        uint32_t Rights;
        bool Text;
    } rights[] = {{"administration", 0x8, false}, {"autostart", 0x10, false}, {"view", 0x1, true},
                  {"edit", 0x2, true},             {"run", 0x4, true}};
    for (const auto& right : rights) {
        SCOPED_TRACE(right.Right);
        grantBob(right.Rights);
        EXPECT_EQ(moduleOf(bob), right.Text ? record : withoutText);
    }
}

// The grants of one object's access list: [user, granted, denied] each.
void WriteEntries(TRightsSession& admin, const std::string& object,
                  const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& entries) {
    std::vector<Variant> rows;
    for (const auto& [user, granted, denied] : entries)
        rows.push_back(Variant::CreateVariantArray(std::vector<Variant>{
            Variant(user), Variant(0), Variant(int32_t(granted)), Variant(int32_t(denied))}));
    admin.Db.Db->GetUserManager()->WriteACL(object, "NOID", Variant::CreateVariantArray(rows));
}

// What a session's table channel heard.
struct TTableNotice {
    int32_t Kind = 0;
    std::string Table;
    TDbTableChangeArray Changes;
};

struct TListeningSession {
    TRightsSession& Session;
    std::vector<TTableNotice> Notices;
    TDbTableNotifyClient Listener{[this](bool, int32_t kind, const TDbTableChangeArray& changes, int32_t,
                                         const std::string& table, const std::string&) {
        Notices.push_back({kind, table, changes});
    }};
    explicit TListeningSession(TRightsSession& session) : Session(session) {
        Session.Db.DbTableNotifyList.AddClient(&Listener);
    }
};

// A change of a table reaches every workstation subscribed to "SysDbTable"
// (as every desktop is), but its field names, keys and values only those who
// may view the table's contents; the others hear which table changed and how,
// and read it again if they may.
TEST_F(ServerRightsWithServerTest, ATableChangeCarriesItsRowsOnlyToThoseWhoMayViewTheTable) {
    WriteEntries(admin, kPricesTable, {{carolId, 0x80, 0}});
    EXPECT_NE(RaisedText([&] {
                  bob.Rows("PRICES", {"ID", "V"});
              }).find("просмотр содержимого таблицы"),
              std::string::npos);
    TListeningSession heardByBob(bob), heardByCarol(carol), heardByAdmin(admin);

    const struct {
        const char* What;
        std::function<void()> Publish;
    } publications[] = {
        {"the server's own announcement of a write", [&] { admin.SetPrice("a", 41); }},
        {"a workstation's announcement of its own write",
         [&] {
             TDbTableChange update;
             update.InitUpdate("", "PRICES", 0, {"V"}, {"ID"});
             update.AddRow({Variant("a"), Variant(42)});
             admin.Db.PublishDbTableChange(SemTableChangeRows, kPricesTable, {update}, 0, "PRICES");
         }},
    };
    for (const auto& publication : publications) {
        SCOPED_TRACE(publication.What);
        for (TListeningSession* heard : {&heardByBob, &heardByCarol, &heardByAdmin})
            heard->Notices.clear();
        publication.Publish();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (heardByBob.Notices.empty() || heardByCarol.Notices.empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the change was not heard";
            queue.WaitAndProcess(std::chrono::milliseconds(20));
        }
        const TTableNotice& bobs = heardByBob.Notices.back();
        EXPECT_EQ(bobs.Kind, SemTableChangeRows);
        EXPECT_EQ(bobs.Table, "PRICES");
        EXPECT_TRUE(bobs.Changes.empty())
            << "field names, keys and values reached a user who may not view them";
        const TTableNotice& carols = heardByCarol.Notices.back();
        ASSERT_EQ(carols.Changes.size(), 1u);
        EXPECT_EQ(carols.Changes[0].GetValueFieldNames(), TStringDynArray{"V"});
        EXPECT_EQ(carols.Changes[0].GetKeyFieldNames(), TStringDynArray{"ID"});
        EXPECT_EQ(carols.Changes[0].Rows.size(), 1u);
    }
}

constexpr const char* kSector = "000100000810";
constexpr const char* kRoadObject = "000100000811";
constexpr const char* kNeighbour = "000100000812";

// One read of the map objects of the "Roads" layer, by a session.
struct TMapRead {
    const char* What;
    std::function<void(TRightsSession&)> Read;
};

// A map-object binary request of code over the identifiers.
void MapObjectsRequest(TRightsSession& session, uint8_t code, const std::vector<std::string>& ids) {
    TStrMarshal body(MarshalAnsiStrings);
    body.WriteInteger(int32_t(ids.size()));
    for (const std::string& id : ids) {
        const TBinId binId = StrToBinId(id);
        body.WriteBuffer(&binId, sizeof(binId));
    }
    const std::vector<uint8_t>& bytes = body.GetBytes();
    session.DbXml("<MapObjectsBinaryRequest/><!--" + std::string(1, char(code)) +
                  std::string(bytes.begin(), bytes.end()) + "-->");
}

void ReadAll(const ComPtr<IResponseReader>& answer) {
    for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) {
    }
}

// Whether the storage's whole list holds the record.
bool Fetched(TRightsSession& session, const std::string& storage, const std::string& id) {
    const ComPtr<IResponseReader> answer = session.Db.Db->GetStorage(storage)->FetchData();
    for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);)
        if (std::search(chunk.begin(), chunk.end(), id.begin(), id.end()) != chunk.end()) return true;
    return false;
}

// The map rights of the access control hold on the server: a user denied the
// image of a vector map and of its layer reads none of their objects, by any
// request; one granted them reads them all.
TEST_F(ServerRightsWithServerTest, MapObjectsReachOnlyThoseWhoMayViewTheMapAndTheLayer) {
    const ComPtr<IKorvoServerDb> db = admin.Db.Db;
    TStorageRecordBytes sector;
    sector.Id(kPricesLayer).Zeros(32);
    for (int i = 0; i < 4; ++i)
        sector.Id("");
    db->GetStorage("Sectors")->AppendData(kSector, sector.Vector());
    const std::string geometry = "geometry";
    db->GetMapObjects()->UpdateSectorData(
        kSector, std::span(reinterpret_cast<const uint8_t*>(geometry.data()), geometry.size()));
    for (const char* object : {kRoadObject, kNeighbour})
        db->GetMapObjects()->UpdateObjectInfo(object, kPricesLayer, kSector);
    db->GetMapObjects()->SetTopoLinks(kRoadObject,
                                      Variant::CreateVariantArray(std::vector<Variant>{Variant(kNeighbour)}));

    for (const char* object : {kPricesMap, kPricesLayer})
        WriteEntries(admin, object, {{bobId, 0, ServerAdministratorRights}, {carolId, 0x10, 0}});

    const std::vector<TMapRead> reads = {
        {"GetSectorData", [](TRightsSession& s) { s.Db.Db->GetMapObjects()->GetSectorData(kSector); }},
        {"Maps.GetData", [](TRightsSession& s) { s.Db.Db->GetStorage("Maps")->GetData(kPricesMap); }},
        {"Layers.GetData", [](TRightsSession& s) { s.Db.Db->GetStorage("Layers")->GetData(kPricesLayer); }},
        {"Sectors.GetData", [](TRightsSession& s) { s.Db.Db->GetStorage("Sectors")->GetData(kSector); }},
        {"IsObjectInfoExists",
         [](TRightsSession& s) { s.Db.Db->GetMapObjects()->IsObjectInfoExists(kRoadObject); }},
        {"GetObjectInfo",
         [](TRightsSession& s) {
             std::string layer, sectorId;
             s.Db.Db->GetMapObjects()->GetObjectInfo(kRoadObject, layer, sectorId);
         }},
        {"GetObjectSectorsForLayer",
         [](TRightsSession& s) {
             ReadAll(s.Db.Db->GetMapObjects()->GetObjectSectorsForLayer(kPricesLayer));
         }},
        {"GetObjectInfoForLayer",
         [](TRightsSession& s) { ReadAll(s.Db.Db->GetMapObjects()->GetObjectInfoForLayer(kPricesLayer)); }},
        {"GetTopoLinks", [](TRightsSession& s) { s.Db.Db->GetMapObjects()->GetTopoLinks(kRoadObject); }},
        {"the object entries' request", [](TRightsSession& s) { MapObjectsRequest(s, 1, {kRoadObject}); }},
        {"the links' request", [](TRightsSession& s) { MapObjectsRequest(s, 4, {kNeighbour}); }},
    };
    for (const TMapRead& read : reads) {
        SCOPED_TRACE(read.What);
        EXPECT_THAT(RaisedText([&] { read.Read(bob); }), ::testing::HasSubstr(NoMapImageRightText));
        EXPECT_EQ(RaisedText([&] { read.Read(carol); }), "");
        EXPECT_EQ(RaisedText([&] { read.Read(admin); }), "");
    }
    // The lists leave out what the user may not read.
    for (const auto& [storage, id] :
         {std::pair{"Maps", kPricesMap}, {"Layers", kPricesLayer}, {"Sectors", kSector}}) {
        SCOPED_TRACE(storage);
        EXPECT_FALSE(Fetched(bob, storage, id));
        EXPECT_TRUE(Fetched(carol, storage, id));
    }
    // The map's image alone is not enough: the layer's is needed too.
    WriteEntries(admin, kPricesMap, {{bobId, 0x10, 0}});
    EXPECT_THAT(RaisedText([&] { reads.front().Read(bob); }), ::testing::HasSubstr(NoLayerImageRightText));
    EXPECT_EQ(RaisedText([&] { bob.Db.Db->GetStorage("Maps")->GetData(kPricesMap); }), "");
}

// The gate of the table of rights holds before a request runs: a connection
// that let its database go (and with it its attachment) reads nothing more
// through the objects it kept.
TEST_F(ServerRightsWithServerTest, AConnectionNoLongerAttachedIsRefusedBeforeTheRequestRuns) {
    admin.Db.UserManager.AddUser("", "dave", "", "", "");
    const ComPtr<IKorvoClient> client = server.Connect();
    ComPtr<IKorvoServerDb> db = server.AttachDb(*client, "dave");
    const ComPtr<IKorvoServerObjectStorage> projects = db->GetStorage("Projects");
    EXPECT_EQ(RaisedText([&] { projects->GetData(kProject); }), "");
    db.Reset();
    EXPECT_THAT(RaisedText([&] { projects->GetData(kProject); }),
                ::testing::HasSubstr(RequestNotAttachedText));
}

} // namespace
} // namespace korvo::test
