// The proxies against a recording loopback server: every method's object
// number, method number and request body (built here by hand) and the
// decoding of its answer; object identity; the calls that do not wait; the
// failures. Also the stub side of the shared method rows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::RawPacket;
using test::ScriptedServer;
using namespace std::chrono_literals;

// Wire pieces built by hand: Int32, counted string or bytes (already windows-1251).
std::string I(int32_t value) {
    return test::Int32Bytes(value);
}
std::string S(std::string_view bytes) {
    // The count is in bytes of the encoded text, not in characters of the source: the four
    // windows-1251 bytes of "Иван" give a count of 4, although the same name takes 8 bytes in
    // UTF-8.
    return I(static_cast<int32_t>(bytes.size())) + std::string(bytes);
}

// A variant is a two-byte type code, 3 for an integer, followed by the value with its low byte
// first.
const std::string V7 = HexString("03 00 07 00 00 00");  // variant integer 7
const std::string V42 = HexString("03 00 2A 00 00 00"); // variant integer 42
const Variant Seven(int32_t(7));
const Variant FortyTwo(int32_t(42));
const std::vector<uint8_t> Data{1, 2};
// The same two bytes as Data, but with their count in front, the form they take when a request has
// further arguments.
const std::string X12 = S(HexString("01 02"));
// No value means that the server sends just the closing packet without a data packet before it.
// This is how methods without a result are answered, and some cases use it for an empty result.
const std::optional<std::string> NoChunk;

std::string ReadAll(const ComPtr<IResponseReader>& reader) {
    std::string all;
    std::vector<uint8_t> chunk;
    // Each successful read yields one chunk, and false marks the end of the answer. A server error
    // raises from within this loop.
    while (reader->ReadResponse(chunk))
        all.append(chunk.begin(), chunk.end());
    return all;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads release requests until the client closes; none is answered.
void CollectReleases(ScriptedServer& s, std::vector<RawPacket>& releases) {
    for (;;) {
        try {
            releases.push_back(s.ReadPacket());
        } catch (const std::runtime_error& e) {
            // Only the client's orderly close ends the collection. Any other error is thrown on,
            // so that the script fails and Join reports it.
            if (std::string(e.what()) != "the client closed the connection") throw;
            s.Close();
            return;
        }
    }
}

// The proxies the cases have obtained so far. One case stores an object here and later cases call
// it, so the struct has to live through the whole run.
struct TProxies {
    // Not owned: the test keeps the client alive in its own reference and clears this struct
    // before letting go of it.
    TOrbClient* Client = nullptr;
    ComPtr<IKorvoServer> Server;
    ComPtr<IKorvoServerDb> Db;
    ComPtr<IKorvoServerAdminObject> Admin;
    ComPtr<IKorvoServerObjectStorage> Storage;
    ComPtr<IKorvoServerUserManager> Users;
    ComPtr<IKorvoServerMapObjects> Map;
    ComPtr<IKorvoServerModules> Modules;
    ComPtr<IKorvoServerAddonData> Addons;
    ComPtr<IKorvoServerRemoteComputer> Computer;
    ComPtr<IKorvoServerRemoteComputer> AdminComputer;
};
using P = TProxies&;

// One call: the request it must send and the answer chunk the server gives.
struct TCallCase {
    // Number of the receiving object, with 0 for the request that creates the root object.
    int32_t Object;
    // The method's number within its interface, or -1 for the creation of the root object.
    int32_t Method;
    // The expected request body, byte for byte. A single string or byte argument fills the body
    // without a count, as in "Layers"; as soon as there are several arguments, each string or byte
    // block is preceded by its count.
    std::string Body;
    // The data the scripted server sends back; without a value it sends only the end of the
    // answer.
    std::optional<std::string> Answer;
    // Makes the call through the proxies and checks the decoded result. It returns nothing, so an
    // ASSERT inside leaves this function only and not the test.
    std::function<void(TProxies&)> Call;
};

// The object numbers the server hands out below, and their interfaces.
const std::map<int32_t, TKorvoInterface> ObjectInterfaces{
    {2, TKorvoInterface::Server},          {3, TKorvoInterface::Db},
    {4, TKorvoInterface::Admin},           {5, TKorvoInterface::ObjectStorage},
    {6, TKorvoInterface::UserManager},     {7, TKorvoInterface::MapObjects},
    {8, TKorvoInterface::Modules},         {9, TKorvoInterface::AddonData},
    {10, TKorvoInterface::RemoteComputer}, {11, TKorvoInterface::RemoteComputer},
};

const std::vector<TCallCase>& CallCases() {
    // The order matters. The server answers strictly by position, and a case that stores a proxy
    // has to come before the cases that use it: the answer 3 to AttachDb, for example, makes p.Db
    // the object 3 of the rows below. A new case must be put after the one that supplies its
    // object.
    static const std::vector<TCallCase> cases{
        // The root object.
        {0, -1, "KorvoServer", I(2),
         [](P p) {
             // The answer 2 becomes the object number of the new proxy, which is why the next rows
             // expect receiver 2.
             p.Server = QueryInterfaceAs<IKorvoServer>(
                 p.Client->CreateRootObject("KorvoServer", MakeProxy<TKorvoServerProxy>));
             ASSERT_TRUE(p.Server);
         }},
        // IKorvoServer
        {2, 1, "", I(5), [](P p) { EXPECT_EQ(p.Server->GetVersion(), 5); }},
        {2, 2, "", V42, [](P p) { EXPECT_EQ(p.Server->GetDatabases(), FortyTwo); }},
        {2, 3, S("db") + S("\xC8\xE2\xE0\xED") + S("pw"), NoChunk,
         [](P p) { p.Server->CheckAttachDb("db", "Иван", "pw"); }},
        {2, 4, S("db") + S("u") + S("pw"), I(3), [](P p) { p.Db = p.Server->AttachDb("db", "u", "pw"); }},
        {2, 5, "", V42, [](P p) { EXPECT_EQ(p.Server->GetConnectionInfo(), FortyTwo); }},
        {2, 6, "secret", I(4), [](P p) { p.Admin = p.Server->GetAdmin("secret"); }},
        {2, 7, "", HexString("01"), [](P p) { EXPECT_TRUE(p.Server->HasAdminPassword()); }},
        {2, 8, "<a/>", "<b/>",
         [](P p) {
             // Here the XML bytes form the whole body and the answer comes back through a reader,
             // so it has to be drained before it can be compared.
             EXPECT_EQ(ReadAll(p.Server->ServerXmlRequest(std::vector<uint8_t>{'<', 'a', '/', '>'})), "<b/>");
         }},
        // IKorvoServerDb
        {3, 1, "Layers", I(5), [](P p) { p.Storage = p.Db->GetStorage("Layers"); }},
        {3, 2, "", I(6), [](P p) { p.Users = p.Db->GetUserManager(); }},
        {3, 2, "", I(6), [](P p) { EXPECT_EQ(p.Db->GetUserManager().Get(), p.Users.Get()); }},
        {3, 3, "", I(7), [](P p) { p.Map = p.Db->GetMapObjects(); }},
        {3, 4, "", I(8), [](P p) { p.Modules = p.Db->GetModules(); }},
        {3, 5, "", I(9), [](P p) { p.Addons = p.Db->GetAddonData(); }},
        {3, 6, "", I(10), [](P p) { p.Computer = p.Db->GetRemoteComputer(); }},
        {3, 7, "", "{DB}", [](P p) { EXPECT_EQ(p.Db->GetDbID(), "{DB}"); }},
        {3, 8, "", NoChunk, [](P p) { EXPECT_EQ(p.Db->GetConnParams(), ""); }},
        {3, 9, S("PC") + S("print") + S("text") + V7, NoChunk,
         [](P p) { p.Db->WriteLog("PC", "print", "text", Seven); }},
        {3, 10, "", "000000000001", [](P p) { EXPECT_EQ(p.Db->GetCurrentUserID(), "000000000001"); }},
        {3, 11, "", I(1), [](P p) { EXPECT_EQ(p.Db->GetConnectionID(), 1); }},
        {3, 12, "", I(17), [](P p) { EXPECT_EQ(p.Db->BeginTransaction(), 17); }},
        {3, 13, "", NoChunk, [](P p) { p.Db->Commit(); }},
        {3, 14, "", NoChunk, [](P p) { p.Db->Rollback(); }},
        {3, 15, "", "0000000000AB", [](P p) { EXPECT_EQ(p.Db->GenerateID(), "0000000000AB"); }},
        {3, 16, "", I(99), [](P p) { EXPECT_EQ(p.Db->GetSessionUniqueValue(), 99); }},
        {3, 17, HexString("61 62 63"), NoChunk, [](P p) { p.Db->Lock("abc"); }},
        {3, 18, "abc", NoChunk, [](P p) { p.Db->Unlock("abc"); }},
        {3, 19, "abc", I(2) + I(3) + S("bob"),
         [](P p) {
             // The three results are of different value, 2, 3 and "bob", so that swapped out
             // parameters would show up.
             int32_t state = 0, count = 0;
             std::string user;
             p.Db->GetLockInfo("abc", state, count, user);
             EXPECT_EQ(state, 2);
             EXPECT_EQ(count, 3);
             EXPECT_EQ(user, "bob");
         }},
        {3, 20, "SysDbTable", I(12), [](P p) { EXPECT_EQ(p.Db->RegisterSubject("SysDbTable"), 12); }},
        {3, 21, HexString("05 00 00 00"), NoChunk, [](P p) { p.Db->Subscribe(5); }},
        {3, 22, I(5), NoChunk, [](P p) { p.Db->Unsubscribe(5); }},
        {3, 23, I(5) + V7, I(2), [](P p) { EXPECT_EQ(p.Db->Publish(5, Seven), 2); }},
        {3, 24, S("{G}") + I(15), "00010000000F",
         [](P p) { EXPECT_EQ(p.Db->GlobalIDToLocalID("{G}", 15), "00010000000F"); }},
        {3, 25, "00010000000F", S("{G}") + I(15),
         [](P p) {
             // The reverse of the row before: the counted group and the number are now the answer,
             // and the local id is the uncounted body.
             std::string group;
             int32_t number = 0;
             p.Db->LocalIDToGlobalID("00010000000F", group, number);
             EXPECT_EQ(group, "{G}");
             EXPECT_EQ(number, 15);
         }},
        {3, 26, "", V42, [](P p) { EXPECT_EQ(p.Db->GetIDGroups(), FortyTwo); }},
        {3, 27, "{G}", I(1), [](P p) { EXPECT_EQ(p.Db->AddIDGroup("{G}"), 1); }},
        {3, 28, V7, NoChunk, [](P p) { p.Db->EnsureIDGroupsForLocalIDs(Seven); }},
        {3, 29, HexString("01 02"), "answer",
         [](P p) { EXPECT_EQ(ReadAll(p.Db->DbXmlRequest(Data)), "answer"); }},
        // IKorvoServerAdminObject
        {4, 1, S("loc") + S("cap"), "{NEW}",
         [](P p) { EXPECT_EQ(p.Admin->AttachDatabase("loc", "cap"), "{NEW}"); }},
        {4, 2, "{NEW}", NoChunk, [](P p) { p.Admin->DetachDatabase("{NEW}"); }},
        {4, 3, I(2), NoChunk, [](P p) { p.Admin->CloseConnection(2); }},
        {4, 4, "FILE=x", I(4), [](P p) { EXPECT_EQ(p.Admin->GetDatabaseState("FILE=x"), 4); }},
        {4, 5, "pw", NoChunk, [](P p) { p.Admin->SetAdminPassword("pw"); }},
        {4, 8, S("{D}") + S("cap") + S("FILE=x"), NoChunk,
         [](P p) { p.Admin->UpdateDatabase("{D}", "cap", "FILE=x"); }},
        {4, 9, "", NoChunk, [](P p) { p.Admin->Shutdown(); }},
        {4, 10, S("w.log") + S("e.log"), NoChunk, [](P p) { p.Admin->SetLogFileNames("w.log", "e.log"); }},
        {4, 11, "", S("w.log") + S("e.log"),
         [](P p) {
             // Two strings in one answer are both counted, unlike the single string that other
             // methods return uncounted.
             std::string work, log;
             p.Admin->GetLogFileNames(work, log);
             EXPECT_EQ(work, "w.log");
             EXPECT_EQ(log, "e.log");
         }},
        {4, 12, "", I(11),
         [](P p) {
             p.AdminComputer = p.Admin->GetRemoteComputer();
             // Both objects have the same interface but different numbers, 10 and 11, so the
             // client must not hand out one proxy for both.
             EXPECT_NE(p.AdminComputer.Get(), p.Computer.Get());
         }},
        // IKorvoServerObjectStorage
        {5, 1, "", I(3), [](P p) { EXPECT_EQ(p.Storage->GetNotifySubject(), 3); }},
        {5, 2, "id", NoChunk, [](P p) { p.Storage->Lock("id"); }},
        {5, 3, "id", NoChunk, [](P p) { p.Storage->UnLock("id"); }},
        {5, 4, "id", NoChunk, [](P p) { EXPECT_TRUE(p.Storage->GetData("id").empty()); }},
        {5, 5, "id", NoChunk, [](P p) { p.Storage->Delete("id"); }},
        {5, 6, S("id") + X12, NoChunk, [](P p) { p.Storage->UpdateData("id", Data); }},
        {5, 7, S("") + X12, "000000000002",
         [](P p) { EXPECT_EQ(p.Storage->AppendData("", Data), "000000000002"); }},
        {5, 8, "", "rows", [](P p) { EXPECT_EQ(ReadAll(p.Storage->FetchData()), "rows"); }},
        // IKorvoServerMapObjects
        {7, 1, "S1", HexString("01 02"), [](P p) { EXPECT_EQ(p.Map->GetSectorData("S1"), Data); }},
        {7, 2, S("S1") + X12, NoChunk, [](P p) { p.Map->UpdateSectorData("S1", Data); }},
        {7, 3, "O1", HexString("00"), [](P p) { EXPECT_FALSE(p.Map->IsObjectInfoExists("O1")); }},
        {7, 4, "O1", S("L1") + S("S1"),
         [](P p) {
             // Layer comes before sector in the answer, in the same order as the out parameters.
             std::string layer, sector;
             p.Map->GetObjectInfo("O1", layer, sector);
             EXPECT_EQ(layer, "L1");
             EXPECT_EQ(sector, "S1");
         }},
        {7, 5, S("O1") + S("L1") + S("S1"), NoChunk, [](P p) { p.Map->UpdateObjectInfo("O1", "L1", "S1"); }},
        {7, 6, "O1", NoChunk, [](P p) { p.Map->DeleteObjectInfo("O1"); }},
        {7, 7, "L1", NoChunk, [](P p) { p.Map->DeleteObjectInfoForLayer("L1"); }},
        {7, 8, "L1", "pairs",
         [](P p) { EXPECT_EQ(ReadAll(p.Map->GetObjectSectorsForLayer("L1")), "pairs"); }},
        {7, 9, "L1", "ids", [](P p) { EXPECT_EQ(ReadAll(p.Map->GetObjectInfoForLayer("L1")), "ids"); }},
        {7, 10, "O1", V42, [](P p) { EXPECT_EQ(p.Map->GetTopoLinks("O1"), FortyTwo); }},
        {7, 11, S("O1") + V7, NoChunk, [](P p) { p.Map->SetTopoLinks("O1", Seven); }},
        // IKorvoServerUserManager
        {6, 1, "", I(4), [](P p) { EXPECT_EQ(p.Users->GetNotifySubject(), 4); }},
        {6, 2, "", V42, [](P p) { EXPECT_EQ(p.Users->GetUserIDList(), FortyTwo); }},
        {6, 3, "", V42, [](P p) { EXPECT_EQ(p.Users->GetGroupIDList(), FortyTwo); }},
        {6, 4, "U1", S("ivan") + S("\xC8\xE2\xE0\xED") + S("boss") + HexString("00 00 00 00"),
         [](P p) {
             // The password starts as "old" to show that a zero count in the answer really
             // overwrites it with the empty string.
             std::string name, full, description, password = "old";
             p.Users->GetUser("U1", name, full, description, password);
             EXPECT_EQ(name, "ivan");
             // The server's text is windows-1251, and the proxy hands it out as UTF-8.
             EXPECT_EQ(full, "Иван");
             EXPECT_EQ(description, "boss");
             EXPECT_EQ(password, "");
         }},
        {6, 5, "G1", S("admins") + S(""),
         [](P p) {
             // The second string is sent with a count of 0, so the answer ends right after that
             // count and must still decode.
             std::string name, description;
             p.Users->GetGroup("G1", name, description);
             EXPECT_EQ(name, "admins");
             EXPECT_EQ(description, "");
         }},
        {6, 6, "U1", NoChunk, [](P p) { p.Users->DeleteUser("U1"); }},
        {6, 7, "G1", NoChunk, [](P p) { p.Users->DeleteGroup("G1"); }},
        {6, 8, "U1", V42, [](P p) { EXPECT_EQ(p.Users->GetUserMembership("U1"), FortyTwo); }},
        {6, 9, S("U1") + V7, NoChunk, [](P p) { p.Users->UpdateUserMembership("U1", Seven); }},
        {6, 10, "G1", V42, [](P p) { EXPECT_EQ(p.Users->GetGroupMembers("G1"), FortyTwo); }},
        {6, 11, S("G1") + V7, NoChunk, [](P p) { p.Users->UpdateGroupMembers("G1", Seven); }},
        {6, 12, S("U1") + S("ivan") + S("Ivan") + S("boss") + S("pw"), NoChunk,
         [](P p) { p.Users->UpdateUser("U1", "ivan", "Ivan", "boss", "pw"); }},
        {6, 13, S("G1") + S("admins") + S("all"), NoChunk,
         [](P p) { p.Users->UpdateGroup("G1", "admins", "all"); }},
        {6, 14, S("") + S("ivan") + S("Ivan") + S("boss") + S("pw"), "U2",
         [](P p) { EXPECT_EQ(p.Users->AddUser("", "ivan", "Ivan", "boss", "pw"), "U2"); }},
        {6, 15, S("") + S("admins") + S("all"), "G2",
         [](P p) { EXPECT_EQ(p.Users->AddGroup("", "admins", "all"), "G2"); }},
        {6, 16, "P1", NoChunk, [](P p) { p.Users->SetProfileProjectID("P1"); }},
        {6, 17, I(1) + S("O1") + S("Key") + S("def"), "val",
         [](P p) { EXPECT_EQ(p.Users->DoReadProfile(1, "O1", "Key", "def"), "val"); }},
        {6, 18, I(1) + S("O1") + S("Key") + S("val"), NoChunk,
         [](P p) { p.Users->DoWriteProfile(1, "O1", "Key", "val"); }},
        {6, 19, S("O1") + S(""), V42, [](P p) { EXPECT_EQ(p.Users->ReadACL("O1", ""), FortyTwo); }},
        {6, 20, S("O1") + S("") + V7, NoChunk, [](P p) { p.Users->WriteACL("O1", "", Seven); }},
        {6, 21, "U1", V42, [](P p) { EXPECT_EQ(p.Users->GetUserACLs("U1"), FortyTwo); }},
        // IKorvoServerModules
        {8, 1, "", I(5), [](P p) { EXPECT_EQ(p.Modules->GetNotifySubject(), 5); }},
        {8, 2, "OWN", "mods", [](P p) { EXPECT_EQ(ReadAll(p.Modules->FetchModules("OWN")), "mods"); }},
        {8, 3, S("OWN") + S("M1"), HexString("01"),
         [](P p) { EXPECT_TRUE(p.Modules->IsExists("OWN", "M1")); }},
        {8, 4, S("OWN") + S("M1"), "code",
         [](P p) { EXPECT_EQ(AsText(p.Modules->Get("OWN", "M1")), "code"); }},
        {8, 5, S("OWN") + S("M1") + X12, NoChunk, [](P p) { p.Modules->Append("OWN", "M1", Data); }},
        {8, 6, S("OWN") + S("M1") + X12, NoChunk, [](P p) { p.Modules->Update("OWN", "M1", Data); }},
        {8, 7, S("OWN") + S("M1"), NoChunk, [](P p) { p.Modules->Delete("OWN", "M1"); }},
        // IKorvoServerAddonData
        {9, 1, "", I(6), [](P p) { EXPECT_EQ(p.Addons->GetNotifySubject(), 6); }},
        {9, 2, "k", HexString("01"), [](P p) { EXPECT_TRUE(p.Addons->IsExists("k")); }},
        {9, 3, "k", "blob", [](P p) { EXPECT_EQ(AsText(p.Addons->Get("k")), "blob"); }},
        {9, 4, S("k") + X12, NoChunk, [](P p) { p.Addons->Append("k", Data); }},
        {9, 5, S("k") + X12, NoChunk, [](P p) { p.Addons->Update("k", Data); }},
        {9, 6, "k", NoChunk, [](P p) { p.Addons->Delete("k"); }},
        // IKorvoServerRemoteComputer
        {10, 1, I(8) + V7, V42, [](P p) { EXPECT_EQ(p.Computer->GetDrives(8, Seven), FortyTwo); }},
        {10, 2, S("C:\\") + V7, V42,
         [](P p) { EXPECT_EQ(p.Computer->GetFolderContent("C:\\", Seven), FortyTwo); }},
        {10, 3, S("*.bmp") + V7, V42,
         [](P p) { EXPECT_EQ(p.Computer->FindFiles("*.bmp", Seven), FortyTwo); }},
        {10, 4, "C:\\new", NoChunk, [](P p) { p.Computer->CreateFolder("C:\\new"); }},
        {10, 5, I(1) + S("key") + S("name") + V7, V42,
         [](P p) { EXPECT_EQ(p.Computer->RemoteOp5(1, "key", "name", Seven), FortyTwo); }},
        {10, 6, I(1) + S("key") + S("name") + V7, NoChunk,
         [](P p) { p.Computer->RemoteOp6(1, "key", "name", Seven); }},
        {10, 7, "C:\\a.bmp", I(40), [](P p) { EXPECT_EQ(p.Computer->OpenFile("C:\\a.bmp"), 40); }},
        {10, 8, I(40), I(1000), [](P p) { EXPECT_EQ(p.Computer->GetFileSize(40), 1000); }},
        {10, 9, I(40) + I(10) + I(0), I(10), [](P p) { EXPECT_EQ(p.Computer->SeekFile(40, 10, 0), 10); }},
        {10, 10, I(40) + I(2), HexString("01 02"), [](P p) { EXPECT_EQ(p.Computer->ReadFile(40, 2), Data); }},
        {10, 11, I(40) + X12, I(2), [](P p) { EXPECT_EQ(p.Computer->WriteFile(40, Data), 2); }},
        {10, 12, I(40), NoChunk, [](P p) { p.Computer->CloseFile(40); }},
        {10, 13, S("C:\\a.bmp") + V7, V42,
         [](P p) { EXPECT_EQ(p.Computer->GetFileInfo("C:\\a.bmp", Seven), FortyTwo); }},
        {10, 14, I(1) + S("key"), V42, [](P p) { EXPECT_EQ(p.Computer->RemoteOp14(1, "key"), FortyTwo); }},
        {10, 15, I(1) + S("key"), V42, [](P p) { EXPECT_EQ(p.Computer->RemoteOp15(1, "key"), FortyTwo); }},
        {10, 16, "", "\xD1\xE5\xF0\xE2\xE5\xF0",
         [](P p) { EXPECT_EQ(p.Computer->GetComputerName(), "Сервер"); }},
        {10, 17, "", V42, [](P p) { EXPECT_EQ(p.Computer->GetShares(), FortyTwo); }},
        {10, 18, I(40) + I(1) + I(2) + I(3) + I(4), HexString("01 02"),
         [](P p) { EXPECT_EQ(p.Computer->ReadFileAt(40, 1, 2, 3, 4), Data); }},
        // The administration object's remote computer is an object of its own.
        {11, 16, "", "PC", [](P p) { EXPECT_EQ(p.AdminComputer->GetComputerName(), "PC"); }},
    };
    return cases;
}

class KorvoServerProxies : public ::testing::Test {
protected:
    ComPtr<TOrbClient> Connect(const ScriptedServer& server) {
        // The client works with the fixture's queue by pointer; queue_ is a member, so it outlives
        // a client held by the test body.
        ComPtr<TOrbClient> client(new TOrbClient(&queue_));
        client->SetHost("127.0.0.1");
        client->SetPort(server.Port());
        // Host and port have to be set before this call, which opens the connection to the
        // scripted server.
        client->Connect();
        return client;
    }

    TMessageQueue queue_;
};

// Runs the whole table over one connection. The script does not judge the requests but records
// them, and the comparison follows after Join, when the server side has finished and the vectors
// can be read without a lock.
TEST_F(KorvoServerProxies, EveryMethodSendsItsRowAndReadsItsAnswer) {
    const std::vector<TCallCase>& cases = CallCases();
    std::vector<RawPacket> seen, releases;
    ScriptedServer server([&](ScriptedServer& s) {
        for (const TCallCase& call : cases) {
            // Nothing is checked here, so a wrong request still gets its answer and the client
            // side can go on.
            seen.push_back(s.ReadPacket());
            const int32_t sequence = seen.back().Sequence;
            // One write for both packets: the answer comes in one piece.
            s.Write((call.Answer ? test::PacketBytes(3, sequence, 0, 0, *call.Answer) : "") +
                    test::PacketBytes(4, sequence, 0, 0, ""));
        }
        // After the last case only releases are expected; this runs until the client closes.
        CollectReleases(s, releases);
    });
    ComPtr<TOrbClient> client = Connect(server);
    TProxies proxies;
    proxies.Client = client.Get();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "object " << cases[i].Object << " method " << cases[i].Method);
        // Stops at the first case that throws, as later cases may depend on a proxy it should have
        // stored.
        ASSERT_NO_THROW(cases[i].Call(proxies));
    }
    // GetUserManager was called twice with the same answer 6, yet a single release for 6 is
    // expected, because both calls share one proxy.
    proxies = TProxies{}; // every proxy sends its one release
    // Lets go of the client after the proxies, so their releases go out over an open connection;
    // closing it then ends CollectReleases.
    client.Reset();
    // An empty string means that the script ended without an error. The checks below make sense
    // only in that case.
    ASSERT_EQ(server.Join(), "");

    // Must stop the test on a mismatch, since the loop below indexes both vectors together.
    ASSERT_EQ(seen.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "object " << cases[i].Object << " method " << cases[i].Method);
        // Kind 2 marks a request, as opposed to the kinds 3 and 4 used for the answers.
        EXPECT_EQ(seen[i].Kind, 2);
        EXPECT_EQ(seen[i].Receiver, cases[i].Object);
        EXPECT_EQ(seen[i].Command, cases[i].Method);
        // Compared as hexadecimal text, because the bodies hold zero bytes and windows-1251 text
        // that would be unreadable in a failure message.
        EXPECT_EQ(test::ToHex(seen[i].Body), test::ToHex(cases[i].Body));
    }
    // A multiset keeps duplicates, so an object released twice fails the comparison just as one
    // that was never released.
    std::multiset<int32_t> released;
    for (const RawPacket& release : releases) {
        EXPECT_EQ(release.Command, -1);
        EXPECT_EQ(release.Body, "");
        released.insert(release.Receiver);
    }
    // One entry for each number handed out, 2 to 11; the creation request with receiver 0 leaves
    // nothing to release.
    EXPECT_EQ(released, (std::multiset<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // The cases cover every row of every interface, and nothing else.
    std::set<std::pair<TKorvoInterface, int32_t>> covered;
    // The root request belongs to no interface table and is left out. GetUserManager and
    // GetComputerName occur twice in the cases and fall together in the set. An object number that
    // is not in ObjectInterfaces makes at() throw.
    for (const TCallCase& call : cases)
        if (call.Object != 0) covered.insert({ObjectInterfaces.at(call.Object), call.Method});
    std::set<std::pair<TKorvoInterface, int32_t>> declared;
    // Indexed by the value of TKorvoInterface, so the entries must follow the order of that
    // enumeration. They add up to 118 rows; the 121 cases are these plus the root request and the
    // two repeated calls.
    const size_t counts[] = {8, 29, 10, 8, 11, 21, 7, 6, 18};
    for (const TKorvoInterfaceInfo& info : KorvoInterfaces) {
        EXPECT_EQ(info.Methods.size(), counts[static_cast<size_t>(info.Interface)]) << info.Name;
        for (const TRemoteMethodInfo& method : info.Methods)
            declared.insert({info.Interface, method.Number});
    }
    // Compared in both directions: a new row without a case fails, and so does a case whose method
    // number is not declared.
    EXPECT_EQ(covered, declared);
}

TEST_F(KorvoServerProxies, ShutdownAndStreamedAnswersDoNotWait) {
    // Each promise is fulfilled right after the call in question has returned, and the script
    // holds back its answer until then. If a call did wait for its answer, both sides would wait
    // for each other, and the 10-second limit breaks that.
    std::promise<void> shutdownReturned, readerReturned;
    std::vector<RawPacket> seen, releases;
    // The futures are moved into the script as shared ones, because wait_for is called on them
    // through a const reference and the script has to be copyable to fit a std::function.
    ScriptedServer server([&, shutdown = shutdownReturned.get_future().share(),
                           fetched = readerReturned.get_future().share()](ScriptedServer& s) {
        const auto awaitCaller = [&s](const std::shared_future<void>& returned, const char* what) {
            if (returned.wait_for(10s) == std::future_status::ready) return;
            s.Close(); // frees a caller that waits after all
            // The exception ends the script and its text comes out of Join, so the failure names
            // the call that waited.
            throw std::runtime_error(std::string(what) + " waited for its answer");
        };
        seen.push_back(s.ReadPacket());
        awaitCaller(shutdown, "Shutdown");
        // The late answer arrives when no caller is left for it; the next exchange on the same
        // connection must still work.
        s.Send(4, seen.back().Sequence); // an answer nobody reads any more
        seen.push_back(s.ReadPacket());
        awaitCaller(fetched, "FetchData");
        s.Send(3, seen.back().Sequence, "chunk");
        s.Send(4, seen.back().Sequence);
        CollectReleases(s, releases);
    });
    ComPtr<TOrbClient> client = Connect(server);
    // The proxy is made directly for object number 4, without asking the server for it. Therefore
    // the script sees two requests only, and no database or password is involved.
    const ComPtr<IKorvoServerAdminObject> admin = QueryInterfaceAs<IKorvoServerAdminObject>(
        client->FindOrCreateProxy(4, MakeProxy<TKorvoServerAdminProxy>));
    const ComPtr<IKorvoServerObjectStorage> storage = QueryInterfaceAs<IKorvoServerObjectStorage>(
        client->FindOrCreateProxy(5, MakeProxy<TKorvoServerObjectStorageProxy>));
    ASSERT_TRUE(admin && storage);

    admin->Shutdown();
    shutdownReturned.set_value();
    // Returns the reader before any data has come; the chunk is sent only after the promise below
    // is set.
    const ComPtr<IResponseReader> reader = storage->FetchData();
    readerReturned.set_value();
    EXPECT_EQ(ReadAll(reader), "chunk");

    // The proxies are still held here, so the connection is closed explicitly to end the script.
    // Whether releases arrive is not checked in this test.
    client->Disconnect();
    EXPECT_EQ(server.Join(), "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Receiver, 4);
    EXPECT_EQ(seen[0].Command, 9);
    EXPECT_EQ(seen[1].Receiver, 5);
    EXPECT_EQ(seen[1].Command, 8);
}

TEST_F(KorvoServerProxies, FailuresReachTheCallerAndClearOutParameters) {
    const std::string invalid = "Object request error: invalid method number";
    ScriptedServer server([&](ScriptedServer& s) {
        RawPacket request = s.ReadPacket();
        // Kind 5 carries an error text in place of a result, and no packet of kind 4 follows it.
        s.Send(5, request.Sequence, invalid);
        // The five failing calls are Lock, GetDbID, GetStorage, GetLockInfo and DbXmlRequest, in
        // this order. A call added to the test needs a matching round here, or the replies shift.
        for (int i = 0; i < 5; ++i) { // every reading form; the text is windows-1251
            request = s.ReadPacket();
            s.Send(5, request.Sequence, "\xF1\xE1\xEE\xE9");
        }
        request = s.ReadPacket(); // shorter than its three results
        // Four bytes are enough for the first of the three results of GetLockInfo; reading the
        // second then runs past the end.
        s.Send(3, request.Sequence, I(2));
        s.Send(4, request.Sequence);
        std::vector<RawPacket> releases;
        CollectReleases(s, releases);
    });
    ComPtr<TOrbClient> client = Connect(server);
    // Kept as the base proxy as well, because the first check sends a method number that
    // IKorvoServerDb does not offer.
    const ComPtr<TOrbProxy> proxy = client->FindOrCreateProxy(3, MakeProxy<TKorvoServerDbProxy>);
    const ComPtr<IKorvoServerDb> db = QueryInterfaceAs<IKorvoServerDb>(proxy);
    ASSERT_TRUE(db);

    // Number 30 is one past the last row of the database interface. The server's text arrives
    // behind a fixed heading and a line break.
    EXPECT_EQ(test::ErrorOf([&] { proxy->CallWait(30); }), "ERemote: Ошибка сервера:\r\n" + invalid);
    const std::string failed = "ERemote: Ошибка сервера:\r\nсбой";
    EXPECT_EQ(test::ErrorOf([&] { db->Lock("abc"); }), failed);
    EXPECT_EQ(test::ErrorOf([&] { db->GetDbID(); }), failed);
    EXPECT_EQ(test::ErrorOf([&] { db->GetStorage("Layers"); }), failed);
    // The out parameters start with values other than zero and empty, so the checks below prove
    // that a failed call clears them.
    int32_t state = 9, count = 9;
    std::string user = "old";
    EXPECT_EQ(test::ErrorOf([&] { db->GetLockInfo("abc", state, count, user); }), failed);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(user, "");
    // This call itself succeeds, since it does not wait for the answer; the server's error appears
    // only when the reader is drained.
    const ComPtr<IResponseReader> reader = db->DbXmlRequest(Data);
    EXPECT_EQ(test::ErrorOf([&] { ReadAll(reader); }), failed);
    // Set again because the failed call above has already cleared it; otherwise the last check
    // would pass without proving anything.
    user = "old";
    EXPECT_EQ(test::ErrorOf([&] { db->GetLockInfo("abc", state, count, user); }),
              "Exception: Error unmarshaling: end of data reached");
    EXPECT_EQ(user, "");

    client->Disconnect();
    EXPECT_EQ(server.Join(), "");
}

// The stub side codes the same rows the other way round.
TEST(KorvoServerMethodRows, StubsReadArgumentsAndWriteResultsByTheSameRows) {
    // Copies the bytes unchanged, so windows-1251 text and zero bytes inside the string are kept.
    const auto toBytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };

    // Takes the same body that the proxy test expects for method 24 apart again, with a counted
    // string followed by an integer.
    const auto [group, number] = ReadArguments(KorvoServerDb::GlobalIDToLocalID, toBytes(S("{G}") + I(15)));
    EXPECT_EQ(group, "{G}");
    EXPECT_EQ(number, 15);
    // A single string argument takes the whole body without a count, and its windows-1251 bytes
    // come out as UTF-8.
    EXPECT_EQ(std::get<0>(ReadArguments(KorvoServerDb::RegisterSubject, toBytes("\xD1\xEB"))), "Сл");
    const auto [id, data] = ReadArguments(KorvoServerObjectStorage::UpdateData, toBytes(S("id") + X12));
    EXPECT_EQ(id, "id");
    EXPECT_EQ(data, Data);
    // Publish takes a number and a variant, but the body ends after the number, so a short request
    // raises an error and does not yield a default.
    EXPECT_EQ(test::ErrorOf([&] { ReadArguments(KorvoServerDb::Publish, toBytes(I(5))); }),
              "Exception: Error unmarshaling: end of data reached");

    TStrMarshal lockInfo;
    // Several results are written one after another with counted strings: 4 + 4 bytes for the
    // numbers, then 4 for the count and 3 for "bob", 15 in all.
    WriteResults(KorvoServerDb::GetLockInfo, lockInfo, 1, 2, "bob");
    EXPECT_EQ(lockInfo.GetBytes(), toBytes(I(1) + I(2) + S("bob")));
    TStrMarshal raw;
    // A single block of bytes is the whole answer, without a count in front.
    WriteResults(KorvoServerObjectStorage::GetData, raw, Data);
    EXPECT_EQ(raw.GetBytes(), Data);
    TStrMarshal storage;
    // For a method that returns an object, the stub writes the object's number as a plain integer.
    WriteResults(KorvoServerDb::GetStorage, storage, 5);
    EXPECT_EQ(storage.GetBytes(), toBytes(I(5)));
    TStrMarshal nothing;
    // With no results in the row nothing is written, which matches the cases answered without a
    // data packet.
    WriteResults(KorvoServerDb::Commit, nothing);
    EXPECT_TRUE(nothing.IsEmpty());

    // What a stub looks a method number up in.
    EXPECT_EQ(FindRemoteMethod(KorvoServerAdminObject::Methods, 9)->Name, "Shutdown");
    // The administration interface goes from 5 to 8, so numbers in the gap must give null just
    // like numbers past the end.
    EXPECT_EQ(FindRemoteMethod(KorvoServerAdminObject::Methods, 6), nullptr);
    EXPECT_EQ(FindRemoteMethod(KorvoServerDb::Methods, 30), nullptr);
    const TRemoteMethodInfo* lockInfoRow = FindRemoteMethod(KorvoServerDb::Methods, 19);
    // Stops the test here if the row is not found, because the following lines dereference the
    // pointer.
    ASSERT_NE(lockInfoRow, nullptr);
    // One argument on its own has the raw form without a count, while the string among the three
    // results below has the counted form.
    EXPECT_EQ(std::vector<TWireForm>(lockInfoRow->ArgForms().begin(), lockInfoRow->ArgForms().end()),
              std::vector<TWireForm>{TWireForm::RawStr});
    EXPECT_EQ(std::vector<TWireForm>(lockInfoRow->ResultForms().begin(), lockInfoRow->ResultForms().end()),
              (std::vector<TWireForm>{TWireForm::Int, TWireForm::Int, TWireForm::Str}));
    // The row also names the interface of the returned object, so that the number in the answer
    // can be tied to the right kind of proxy or stub.
    EXPECT_EQ(KorvoServerDb::GetStorage.Info().ObjInterface,
              static_cast<int>(TKorvoInterface::ObjectStorage));
}

} // namespace
} // namespace korvo
