// The known databases, their add-on modules and the last logon in a
// configuration of a temporary folder; the connection's version check and
// keep-alive settings against a scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "base/XStrUtils.h"
#include "platform/CodePages.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "remote/DbInfo.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;

using test::MessageOf;
using test::TProgConfigFolder;

// Returns an entry that belongs to no list yet. The caller's pointer keeps it alive, also after a
// list has removed it.
ComPtr<TDbInfo> NewDbInfo(const std::string& id, const std::string& server, const std::string& caption) {
    ComPtr<TDbInfo> info(new TDbInfo(id));
    info->Server = server;
    info->Caption = caption;
    return info;
}

// "name/clsid/active" of every module.
std::vector<std::string> DbInfoModuleTexts(const TModuleList& modules) {
    std::vector<std::string> texts;
    for (int i = 0; i < modules.Count(); ++i) {
        const TModuleInfo* module = modules.GetItem(i);
        texts.push_back(module->Name + "/" + module->ClsID + "/" + (module->Active ? "1" : "0"));
    }
    return texts;
}

// Writes two databases, a module list without a database and a logon, then reads them back from
// the file. The different module names show that lists kept under different ids do not mix.
TEST(DbInfoConfig, ListsModulesAndLogonRoundTrip) {
    TProgConfigFolder folder;
    {
        // The inner block ends the life of the writing objects, so the values checked later can
        // only come from the configuration.
        TDbInfoList list;
        const ComPtr<TDbInfo> first = NewDbInfo("{A1}", "", "Город");
        first->RastersLocation = "/data/rasters";
        first->Modules().Add(new TModuleInfo("Печать", true, "{P1}"));
        first->Modules().Add(new TModuleInfo("Отчёты", false, "{P2}"));
        list.AddAndSave(first.Get());
        const ComPtr<TDbInfo> second = NewDbInfo("{B2}", "srv:3061", "Район");
        second->Modules().Add(new TModuleInfo("Экспорт", true, "{E1}"));
        list.AddAndSave(second.Get());

        // An empty id stands for the modules that belong to no particular database.
        TModuleList global;
        global.Add(new TModuleInfo("Общий", true, "{G1}"));
        global.SaveToConfig("");
        WriteLastDbLogon({"{B2}", "srv:3061", "Иванов", "секрет"});
    }
    // The file is in windows-1251, so the password has to be converted before the search. Looking
    // for its UTF-8 bytes would find nothing even if it had been written.
    EXPECT_EQ(folder.FileText().find(Utf8ToCp1251("секрет")), std::string::npos);

    folder.Reload();
    TDbInfoList list;
    list.Load();
    ASSERT_EQ(list.Count(), 2);
    const TDbInfo* first = list.GetItem(0);
    EXPECT_EQ(first->ID, "{A1}");
    EXPECT_EQ(first->Server, "");
    EXPECT_EQ(first->Caption, "Город");
    EXPECT_EQ(first->RastersLocation, "/data/rasters");
    EXPECT_EQ(first->Owner(), &list);
    EXPECT_EQ(DbInfoModuleTexts(first->Modules()),
              (std::vector<std::string>{"Печать/{P1}/1", "Отчёты/{P2}/0"}));
    const TDbInfo* second = list.GetItem(1);
    EXPECT_EQ(second->ID, "{B2}");
    EXPECT_EQ(second->Server, "srv:3061");
    EXPECT_EQ(second->Caption, "Район");
    EXPECT_EQ(DbInfoModuleTexts(second->Modules()), (std::vector<std::string>{"Экспорт/{E1}/1"}));

    TModuleList modules;
    // The same list is loaded three times. Loading replaces the former contents, so the results do
    // not add up, and an unknown id leaves the list empty.
    modules.LoadFromConfig("{B2}");
    EXPECT_EQ(DbInfoModuleTexts(modules), (std::vector<std::string>{"Экспорт/{E1}/1"}));
    modules.LoadFromConfig("");
    EXPECT_EQ(DbInfoModuleTexts(modules), (std::vector<std::string>{"Общий/{G1}/1"}));
    modules.LoadFromConfig("{none}");
    EXPECT_EQ(modules.Count(), 0);

    const TDbLogon logon = ReadLastDbLogon();
    EXPECT_EQ(logon.ID, "{B2}");
    EXPECT_EQ(logon.Server, "srv:3061");
    EXPECT_EQ(logon.User, "Иванов");
    EXPECT_EQ(logon.Password, "");
}

TEST(DbInfoConfig, MissingAttributesGiveTheirDefaults) {
    TProgConfigFolder folder;
    TConfigElement& root = folder.Root();
    // With nothing but a class id, the id also serves as the module's name and the module counts
    // as active.
    root.AddChild("addon")->SetStr("clsid", "{C1}");
    // A password found in the configuration is not handed out: ReadLastDbLogon returns an empty
    // one all the same.
    root.AddChild("logon")->SetStr("password", "old");
    TModuleList modules;
    modules.LoadFromConfig("");
    EXPECT_EQ(DbInfoModuleTexts(modules), (std::vector<std::string>{"{C1}/{C1}/1"}));
    const TDbLogon logon = ReadLastDbLogon();
    EXPECT_EQ(logon.User, "Администратор");
    EXPECT_EQ(logon.Password, "");
}

TEST(DbInfoConfig, ListNotifiesAndSavesAfterEveryChange) {
    TProgConfigFolder folder;
    TDbInfoList list;
    std::vector<std::string> seen;
    // Notes whether the item has an owner at the time of the call. The last event, code 3, comes
    // without one, so it is sent after the item has left the list.
    TDbInfoListNotifyClient client([&](TDbInfoList&, TDbInfo* item, TDbInfoListChange code) {
        seen.push_back(std::to_string(code) + " " + item->ID + (item->Owner() ? " owned" : ""));
    });
    list.NotifyList().AddClient(&client);

    const ComPtr<TDbInfo> info = NewDbInfo("{A1}", "", "Старое");
    list.AddAndSave(info.Get());
    info->Caption = "Новое";
    // No save is called here. The entry reaches the file through the list that owns it, as the
    // search for the new caption shows.
    info->Changed();
    EXPECT_NE(folder.FileText().find(Utf8ToCp1251("Новое")), std::string::npos); // the file is windows-1251
    list.RemoveAndSave(info.Get());
    EXPECT_EQ(seen, (std::vector<std::string>{"1 {A1} owned", "0 {A1} owned", "2 {A1} owned", "3 {A1}"}));
    EXPECT_EQ(info->Owner(), nullptr);
    folder.Reload();
    list.Load();
    EXPECT_EQ(list.Count(), 0);
}

TEST(DbInfo, CaptionsAndComparisons) {
    EXPECT_EQ(NewDbInfo("id", "", "Город")->GetDisplayCaption(), "Город (локально)");
    EXPECT_EQ(NewDbInfo("id", "srv:3061", "Город")->GetDisplayCaption(), "Город (на srv:3061)");

    TDbInfoList list;
    // The temporary pointer ends with this statement, so the list has to hold a reference of its
    // own for the entry to be found below.
    list.Add(NewDbInfo("first", "other", "").Get());
    list.Add(NewDbInfo("id", "srv", "").Get());
    // Both the id and the server must match, without regard to case. An empty server is a value
    // like another and not a wildcard, so the second search gives -1.
    EXPECT_EQ(list.IndexOf("ID", "SRV"), 1);
    EXPECT_EQ(list.IndexOf("id", ""), -1);

    // Cyrillic letters compare by the windows-1251 rules, whatever the locale.
    const ComPtr<TDbInfo> a = NewDbInfo("база", "Сервер", "");
    const ComPtr<TDbInfo> b = NewDbInfo("БАЗА", "сервер", "");
    EXPECT_TRUE(a->SameAs(*b));
    // SameAs looks at more than the identity: a different raster folder alone makes two entries
    // differ.
    b->RastersLocation = "/r";
    EXPECT_FALSE(a->SameAs(*b));
}

// A data server that answers the probing connection: the root object, the
// version and the server's parameters (when the version is 5), then the
// release; the working connection is left waiting in the listen queue.
class DbInfoProbeServer {
public:
    // The script runs strictly in order and throws when a packet is not the expected one. The
    // tests compare the result of Join() with an empty text to see that it ran to its end.
    DbInfoProbeServer(int32_t version, std::string paramsAttributes)
        : server_([version, attributes = std::move(paramsAttributes)](test::ScriptedServer& s) {
              Answer(s, test::Int32Bytes(2));
              Answer(s, test::Int32Bytes(version));
              // With another version the client must not ask for the parameters, so the script
              // goes straight on to waiting for the release.
              if (version == 5) {
                  const test::RawPacket request = s.ReadPacket();
                  if (request.Command != 8) throw std::runtime_error("expected the XML request");
                  s.Send(3, request.Sequence,
                         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Server ID=\"S\" " + attributes + "/>");
                  s.Send(4, request.Sequence);
              }
              if (s.ReadPacket().Command != -1) throw std::runtime_error("expected the release");
              s.WaitForPeerClose();
          }) {}

    std::string Address() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    std::string Join() { return server_.Join(); }

private:
    // One request gets two packets with its own sequence number: command 3 with the body, then
    // command 4 to finish. The client matches answers to requests by that number.
    static void Answer(test::ScriptedServer& s, const std::string& body) {
        const test::RawPacket request = s.ReadPacket();
        s.Send(3, request.Sequence, body);
        s.Send(4, request.Sequence);
    }

    test::ScriptedServer server_;
};

TEST(DbInfoConnect, KeepAliveFromConfigurationOverAnswerOverDefaults) {
    struct Case {
        std::string Config;
        std::string Answer;
        bool On;
        uint32_t Time;
        uint32_t Interval;
    };
    // Each setting is decided by itself. In the third case the configuration gives on and 5000 but
    // no interval, so 2000 comes from the answer; in the fourth the time is in neither place and
    // stays at 30000.
    const Case cases[] = {
        {"", "", true, 30000, 10000},
        {"", "keep-alive=\"0\" keep-alive-time=\"1000\" keep-alive-interval=\"2000\"", false, 1000, 2000},
        {"1/5000/", "keep-alive=\"0\" keep-alive-time=\"1000\" keep-alive-interval=\"2000\"", true, 5000, 2000},
        {"0//700", "", false, 30000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Config + " | " + c.Answer);
        TMessageQueue queue;
        TProgConfigFolder folder;
        // The parts belong to the three names by position. The empty middle part of the last case
        // is written as an empty attribute, which must count as not set.
        const std::vector<std::string> values = SplitAtChar(c.Config, '/');
        const char* names[] = {"keep-alive", "keep-alive-time", "keep-alive-interval"};
        for (size_t i = 0; i < values.size() && i < 3; ++i)
            folder.Root().SetStr(names[i], values[i]);

        // The working connection waits unaccepted; the server goes first, resetting it.
        ComPtr<IKorvoClient> client;
        DbInfoProbeServer server(5, c.Answer);
        const ComPtr<TDbInfo> info = NewDbInfo("{A1}", server.Address(), "");
        client = info->Connect();
        EXPECT_EQ(server.Join(), "");
        // The keep-alive values are read from the implementing class, not through the interface.
        // The pointer is borrowed; client keeps the object alive.
        auto* const working = dynamic_cast<TKorvoClient*>(client.Get());
        ASSERT_NE(working, nullptr);
        EXPECT_EQ(working->KeepAliveOn(), c.On);
        EXPECT_EQ(working->KeepAliveTime(), c.Time);
        EXPECT_EQ(working->KeepAliveInterval(), c.Interval);
    }
}

TEST(DbInfoConnect, AnotherServerVersionIsRefused) {
    TMessageQueue queue;
    TProgConfigFolder folder;
    // Any version but 5 makes the server leave out its parameters. An empty Join() below also
    // shows that the refusing client released the root object and closed the connection.
    DbInfoProbeServer server(4, "");
    const ComPtr<TDbInfo> info = NewDbInfo("{A1}", server.Address(), "");
    EXPECT_EQ(MessageOf<Exception>([&] { info->Connect(); }), "Версия Korvo несовместима с версией сервера данных");
    EXPECT_EQ(server.Join(), "");
}

TEST(DbInfoConnect, PortSettingsOfTheDesktopProgram) {
    TProgConfigFolder folder;
    TConfigElement& root = folder.Root();
    EXPECT_EQ(ReadClientServerPort(root), 3060);
    root.SetInt("port", 3070);
    EXPECT_EQ(ReadClientServerPort(root), 3070);
    // The former port setting is still there, so this proves that server-port goes before port,
    // and both before the default 3060.
    root.SetInt("server-port", 3080);
    EXPECT_EQ(ReadClientServerPort(root), 3080);

    // The connect time-out: milliseconds, a few seconds by default, never below 0.
    EXPECT_EQ(ReadClientConnectTimeout(root), 5000ms);
    for (const auto& [text, expected] : {std::pair{"1500", 1500ms}, std::pair{"0", 0ms}, std::pair{"-7", 0ms}}) {
        root.SetStr("connect-timeout", text);
        EXPECT_EQ(ReadClientConnectTimeout(root), expected) << text;
    }
}

TEST(DbInfoModules, LocationFromTheRegistry) {
    TProgConfigFolder folder;
    const std::string file = folder.Folder / "addon.so";
    test::WriteFileBytes(file, "");
    // A LocalServer32 entry alone gives no location; the InprocServer32 entry written next does.
    // The class id is looked up at each call, so changing it on the same module gives an empty
    // result again.
    ASSERT_TRUE(RegWriteString("CLSID\\{L1}\\LocalServer32", "/missing"));
    const ComPtr<TModuleInfo> module(new TModuleInfo("a", true, "{L1}"));
    EXPECT_EQ(GetModuleLocation(*module), "");
    ASSERT_TRUE(RegWriteString("CLSID\\{L1}\\InprocServer32", file));
    EXPECT_EQ(GetModuleLocation(*module), file);
    module->ClsID = "{none}";
    EXPECT_EQ(GetModuleLocation(*module), "");
}

} // namespace
} // namespace korvo
