// The database journal: the message each notify log makes of a payload, the
// filters, the journals and their configuration, the storage that follows
// opening and closing, and the journal fed by the notify manager of a real
// SQLite GIS database (users, add-on data) into KORVO_LOGS.
#include "server/KorvoDbLogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "base/BinIds.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "base/SimpleParams.h"
#include "platform/CodePages.h"
#include "server/AddonDataManager.h"
#include "server/DbConnections.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbServerLogs.h"
#include "server/KorvoDbTestSupport.h"
#include "server/UserManagers.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;
using test::TempDir;

Variant JournalPayload(std::initializer_list<Variant> items) {
    return Variant::CreateVariantArray(std::span(items.begin(), items.size()));
}

// "operation|storage|object|details".
std::string JournalMessageText(const TKorvoDbLogMessage* message) {
    if (!message) return "<none>";
    return std::to_string(message->Operation) + "|" + std::to_string(message->StorageKind) + "|" +
           message->ObjectID + "|" + message->Details;
}

// ---- MakeMessage of every log

struct JournalMessageCase {
    const char* Name;
    std::function<ComPtr<TKorvoDbNotifyLog>()> Log;
    Variant Payload;
    std::string Expected;
};

template <class Log> std::function<ComPtr<TKorvoDbNotifyLog>()> JournalLogOf() {
    return [] { return ComPtr<TKorvoDbNotifyLog>(new Log(nullptr, nullptr)); };
}

std::function<ComPtr<TKorvoDbNotifyLog>()> JournalStorageLog(uint8_t code) {
    return [code] { return ComPtr<TKorvoDbNotifyLog>(new TStorageDbNotifyLog(nullptr, nullptr, code)); };
}

TEST(DbJournalMessageTest, MessagesOfEveryLog) {
    const JournalMessageCase cases[]{
        {"user added", JournalLogOf<TUserDbNotifyLog>(), JournalPayload({int8_t(0), "000100000005"}),
         "1|15|000100000005|;"},
        {"user deleted", JournalLogOf<TUserDbNotifyLog>(), JournalPayload({int8_t(2), "U"}), "3|15|U|;"},
        {"group updated", JournalLogOf<TUserDbNotifyLog>(), JournalPayload({int8_t(4), "G"}), "2|16|G|;"},
        {"access list", JournalLogOf<TUserDbNotifyLog>(), JournalPayload({int8_t(6), "O\\NOID\\U"}), "2|17|O|U;"},
        {"access list with subclass", JournalLogOf<TUserDbNotifyLog>(),
         JournalPayload({int8_t(6), "NOID\\USER\\U"}), "2|17||U;USER"},
        {"connected", JournalLogOf<TConnectionNotifyLog>(), JournalPayload({uint8_t(0)}), "4|1||"},
        {"disconnected", JournalLogOf<TConnectionNotifyLog>(), Variant(uint8_t(1)), "5|1||"},
        {"project updated", JournalStorageLog(3), JournalPayload({int8_t(1), "0001000000AB"}), "2|3|0001000000AB|"},
        {"area removed", JournalStorageLog(2), JournalPayload({int8_t(2), "A", true}), "3|2|A|"},
        {"add-on appended", JournalLogOf<TAddonDbNotifyLog>(), JournalPayload({int8_t(0), "Key"}), "1|13||Key"},
        {"add-on code of a client", JournalLogOf<TAddonDbNotifyLog>(), JournalPayload({int8_t(9), "Key"}),
         "0|13||Key"},
        {"module", JournalLogOf<TModuleDbNotifyLog>(), JournalPayload({int8_t(1), "OWNER", "layout"}),
         "2|14|layout|"},
        {"map object", JournalLogOf<TMapObjectsDbNotifyLog>(),
         JournalPayload({int8_t(0), "000100000001", "000100000002", int32_t(77)}),
         "1|12|000100000001|LayerID=000100000002;Transaction ID=77"},
        {"long object", JournalStorageLog(4), JournalPayload({int8_t(0), "0123456789ABCDEF"}), "1|4|0123456789AB|"},
    };
    for (const JournalMessageCase& c : cases)
        EXPECT_EQ(JournalMessageText(c.Log()->MakeMessage(nullptr, c.Payload).Get()), c.Expected) << c.Name;
}

TEST(DbJournalMessageTest, AuditPrintAndOtherTypes) {
    const ComPtr<TKorvoDbNotifyLog> audit(new TAuditNotifyLog(nullptr, nullptr));
    const std::string printed = "Печать участка карты (X:1234.500000, Y:-20.250000, Масштаб:2000, Размер: "
                                "210.000000 на 297.500000 мм) на устройство \"HP\"";
    const Variant params = JournalPayload({"print", Variant::Null(), "HP"});
    EXPECT_EQ(JournalMessageText(audit->MakeMessage(nullptr, JournalPayload({"PRINT", printed, params})).Get()),
              "6|18||X=1234.5; Y=-20.25; Scale=2000; Width=210; Heigth=297.5; Device=print,,HP");
    EXPECT_EQ(JournalMessageText(audit->MakeMessage(nullptr, JournalPayload({"Copy", printed, "dev"})).Get()),
              "7|18||X=1234.5; Y=-20.25; Scale=2000; Width=210; Heigth=297.5; Device=dev");
    EXPECT_EQ(JournalMessageText(audit->MakeMessage(nullptr, JournalPayload({"PRINT", "no frame", params})).Get()),
              "0|18||Type=PRINT;Text=no frame;Params=print,,HP");
    EXPECT_EQ(JournalMessageText(audit->MakeMessage(nullptr, JournalPayload({"export", printed, 5})).Get()),
              "0|18||Type=export;Text=" + printed + ";Params=5");
}

TEST(DbJournalMessageTest, AuditTextParse) {
    struct Case {
        const char* Text;
        bool Parsed;
        double X, Y, Scale, Width, Height;
    };
    const Case cases[]{
        {"(X:1, Y:2, S:3, W: 4 by 5 mm)", true, 1, 2, 3, 4, 5},
        {"(X:1e2, Y:+2.5, S:x, W:4 on 6)", true, 100, 2.5, 0, 4, 6},
        {"(X:1, Y:2, S:3, W:4)", false, 1, 2, 3, 4, 0},
        {"(X:1, Y:2)", false, 1, 2, 0, 0, 0},
        {"X:1, Y:2, S:3, W:4 by 5", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TAuditOutputFrame frame;
        EXPECT_EQ(ParseAuditOutputText(c.Text, frame), c.Parsed) << c.Text;
        EXPECT_EQ(frame.X, c.X) << c.Text;
        EXPECT_EQ(frame.Y, c.Y) << c.Text;
        EXPECT_EQ(frame.Scale, c.Scale) << c.Text;
        EXPECT_EQ(frame.Width, c.Width) << c.Text;
        EXPECT_EQ(frame.Height, c.Height) << c.Text;
    }
}

// ---- the journal with a recording storage

class TJournalTestStorage : public TKorvoLogStorage {
public:
    TJournalTestStorage(std::string dbId, std::vector<std::string>& lines)
        : TKorvoLogStorage(std::move(dbId)), lines_(lines) {}

protected:
    void WriteEvent(const TKorvoDbLogMessage& message) override {
        lines_.push_back(JournalMessageText(&message));
    }

private:
    std::vector<std::string>& lines_;
};

class TJournalTestLogManager : public TKorvoServerLogManager {
public:
    std::vector<std::string> lines;
    void StartHook() override {}

protected:
    ComPtr<TKorvoLogStorage> CreateStorage(const std::string& dbId, const ComPtr<IZeDb>&,
                                           const ComPtr<ISimpleParams>&) override {
        return ComPtr<TKorvoLogStorage>(new TJournalTestStorage(dbId, lines));
    }
};

// A settings element with one "log" child per (name, enabled) pair.
ComPtr<TConfigElement> JournalSettings(std::initializer_list<std::pair<const char*, const char*>> logs) {
    ComPtr<TConfigElement> element(new TConfigElement(nullptr, "startup"));
    for (const auto& [name, enabled] : logs) {
        TConfigElement* log = element->AddChild("log");
        log->SetStr("name", name);
        log->SetStr("enabled", enabled);
    }
    return element;
}

struct DbJournalTest : ::testing::Test {
    KorvoDbFile file;
    TJournalTestLogManager serverLogs;
    TKorvoDbLogManager journal{serverLogs, "DB1"};
    ComPtr<ISimpleParams> params = file.Db().GetConnectionParams();
    TempDir dir;
    std::string savedErrorLog = ErrorLog().FileName();

    DbJournalTest() { ErrorLog().SetFileName(dir / "server.Err"); }
    ~DbJournalTest() override { ErrorLog().SetFileName(savedErrorLog); }

    void Enable(std::initializer_list<std::pair<const char*, const char*>> logs) {
        journal.ApplyConfig(*JournalSettings(logs));
    }
    void Open() { journal.Open(ComPtr<IZeDb>(&file.Db()), params); }
    void Notify(const std::string& subject, const Variant& payload, const TDbConnection* connection = nullptr) {
        journal.GetNotifyLog(subject)->Notify(connection, payload);
    }
    std::vector<std::string> Written() {
        std::vector<std::string> lines;
        lines.swap(serverLogs.lines);
        return lines;
    }
    std::string ErrorLogText() const {
        const std::string path = dir / "server.Err";
        return std::filesystem::exists(path) ? Cp1251ToUtf8(test::ReadFileBytes(path)) : std::string();
    }
};

TEST_F(DbJournalTest, JournalsAndTheirSettings) {
    ASSERT_EQ(journal.Journals().size(), 3u);
    EXPECT_EQ(journal.Journals()[0].Name, "SysObjectLog");
    EXPECT_EQ(journal.Journals()[1].Caption, "Журнал изменений объектов");
    EXPECT_EQ(journal.Journals()[2].Description, "Отслеживается подключение к базе, печать, создание растров.");
    EXPECT_FALSE(journal.IsActive());

    Enable({{"sysobjectlog", "1"}, {"KorvoAuditLog", "true"}, {"KorvoAuditLog", "0"}});
    EXPECT_TRUE(journal.FindJournal("SysObjectLog")->Enabled);
    EXPECT_FALSE(journal.FindJournal("MapObjectsLog")->Enabled);
    EXPECT_FALSE(journal.FindJournal("KorvoAuditLog")->Enabled); // the last child counts
    EXPECT_TRUE(journal.IsActive());
    Enable({});
    EXPECT_FALSE(journal.IsActive());
}

TEST_F(DbJournalTest, SettingsFromExtraInformation) {
    const ComPtr<TXmlDElement> extra(new TXmlDElement("ExtraDbInformation"));
    const auto addLog = [&](const char* tag, const char* name, const char* enabled) {
        const ComPtr<TXmlDElement> log(new TXmlDElement(tag));
        log->SetAttribute("name", name);
        log->SetAttribute("enabled", enabled);
        extra->AppendChild(log.Get());
    };
    addLog("log", "MAPOBJECTSLOG", "1");
    addLog("journal", "SysObjectLog", "1");
    addLog("log", "KorvoAuditLog", "false");
    journal.FindJournal("KorvoAuditLog")->Enabled = true;
    journal.ApplyConfig(*extra);
    EXPECT_TRUE(journal.FindJournal("MapObjectsLog")->Enabled);
    EXPECT_FALSE(journal.FindJournal("SysObjectLog")->Enabled);
    EXPECT_FALSE(journal.FindJournal("KorvoAuditLog")->Enabled);
}

TEST_F(DbJournalTest, SubjectsAreRegisteredOnce) {
    EXPECT_EQ(MessageOf<Exception>([&] {
                  journal.Register("SYSMODULES", ComPtr<TKorvoDbNotifyLog>(new TNullKorvoDbNotifyLog));
              }),
              "Попытка повторно зарегистрировать объект журналирования для \"SYSMODULES\"");
    Enable({{"SysObjectLog", "1"}});
    Open();
    Notify("SysStorageSectors", JournalPayload({int8_t(0), "S"}));
    Notify("SysStorageProjectContents", JournalPayload({int8_t(0), "P"}));
    Notify("sysstorageprojects", JournalPayload({int8_t(0), "P"}));
    EXPECT_EQ(Written(), (std::vector<std::string>{"1|3|P|"}));
}

TEST_F(DbJournalTest, FiltersOfModulesStoragesAndMapObjects) {
    Enable({{"SysObjectLog", "1"}, {"MapObjectsLog", "1"}});
    Open();
    Notify("SysModules", JournalPayload({int8_t(0), "O", "LAYOUT"}));
    Notify("SysModules", JournalPayload({int8_t(0), "O", "layout"}));
    Notify("SysStorageLayers", JournalPayload({int8_t(3), "L"}));
    Notify("SysStorageLayers", JournalPayload({int8_t(4), "L"}));
    Notify("SysStorageLayers", JournalPayload({int8_t(1), "L"}));
    Notify("SysMapObjects", JournalPayload({int8_t(3), "M", "L", 1}));
    EXPECT_EQ(Written(), (std::vector<std::string>{"1|14|layout|", "2|7|L|"}));

    // A batch of three records, codes 0, 3 and 2, laid out by hand: code,
    // object ID, layer ID (each 2 + 4 bytes little-endian).
    const std::vector<uint8_t> records = test::HexBytes("00 0100 05000000 0200 07000000"
                                                        "03 0100 06000000 0200 07000000"
                                                        "02 0100 08000000 0200 07000000");
    Notify("SysMapObjects", JournalPayload({int8_t(5), "", "", int32_t(42), int32_t(3),
                                            Variant::CreateByteArray(records)}));
    EXPECT_EQ(Written(), (std::vector<std::string>{"1|12|000100000005|LayerID=000200000007;Transaction ID=42",
                                                   "3|12|000100000008|LayerID=000200000007;Transaction ID=42"}));

    // A count beyond the bytes goes only as far as the bytes.
    Notify("SysMapObjects", JournalPayload({int8_t(5), "", "", int32_t(1), int32_t(1000),
                                            Variant::CreateByteArray(std::span(records).first(20))}));
    EXPECT_EQ(Written(), (std::vector<std::string>{"1|12|000100000005|LayerID=000200000007;Transaction ID=1"}));
}

TEST_F(DbJournalTest, MalformedPayloadGoesToTheErrorLog) {
    Enable({{"SysObjectLog", "1"}, {"MapObjectsLog", "1"}});
    Open();
    Notify("SysStorageMaps", JournalPayload({"abc", "M"}));
    Notify("SysModules", JournalPayload({int8_t(0), "O", JournalPayload({1, 2})}));
    Notify("SysMapObjects", JournalPayload({int8_t(5), "", "", int32_t(1), "many"}));
    EXPECT_TRUE(Written().empty());
    const std::string log = ErrorLogText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(DbJournalTest, DisabledJournalsAndReadOnlyDatabasesLogNothing) {
    Enable({{"MapObjectsLog", "1"}});
    Open();
    Notify("SysAddonData", JournalPayload({int8_t(0), "Key"}));
    Notify("Db", JournalPayload({uint8_t(0)}));
    Notify("SysMapObjects", JournalPayload({int8_t(1), "M", "L", 1}));
    EXPECT_EQ(Written().size(), 1u);
    journal.Close();

    params->SetAsString(Variant("READONLY"), "1");
    Open();
    EXPECT_FALSE(journal.IsActive());
    EXPECT_TRUE(serverLogs.Storages().empty());
    Notify("SysMapObjects", JournalPayload({int8_t(1), "M", "L", 1}));
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(ErrorLogText().empty());
}

TEST_F(DbJournalTest, StorageFollowsOpenAndClose) {
    EXPECT_FALSE(journal.HasStorage());
    Open();
    EXPECT_TRUE(journal.HasStorage());
    EXPECT_TRUE(serverLogs.Storages().empty());
    journal.Close();

    Enable({{"KorvoAuditLog", "1"}});
    Open();
    ASSERT_EQ(serverLogs.Storages().size(), 1u);
    EXPECT_EQ(journal.Storage(), serverLogs.Storages()[0]);
    const TDbConnection record(4, "000100000009", "Петров", "pc-7", "192.168.1.9");
    Notify("Db", JournalPayload({uint8_t(1)}), &record);
    EXPECT_EQ(Written(), (std::vector<std::string>{"5|1||"}));
    journal.Close();
    EXPECT_TRUE(serverLogs.Storages().empty());
    EXPECT_TRUE(journal.Storage()->Closed());

    // An event after Close meets the null storage: the error log has it.
    Notify("Db", JournalPayload({uint8_t(0)}), &record);
    EXPECT_TRUE(Written().empty());
    EXPECT_NE(ErrorLogText().find("Попытка сохранения события в закрытый журнал. База \"DB1\""), std::string::npos);
}

TEST_F(DbJournalTest, SettingsFromTheServerConfiguration) {
    const test::ScopedEnv user("XDG_DATA_HOME", dir / "user");
    const test::ScopedEnv common("KORVO_COMMON_DATA", dir / "common");
    std::filesystem::create_directories(dir / "prog");
    test::WriteFileBytes(dir / "prog/KorvoServer.cfg",
                         "<config><startup id=\"DB0\"><log name=\"MapObjectsLog\" enabled=\"1\"/></startup>"
                         "<startup id=\"DB1\"><log name=\"KorvoAuditLog\" enabled=\"1\"/></startup></config>");
    CreateProgConfig(dir / "prog", "Zendrax", "KorvoServer", "KorvoServer", false, 2);
    ASSERT_NE(GlobalProgConfig(), nullptr);
    journal.LoadConfig();
    FreeGlobalProgConfig();
    EXPECT_FALSE(journal.FindJournal("MapObjectsLog")->Enabled);
    EXPECT_TRUE(journal.FindJournal("KorvoAuditLog")->Enabled);
}

// ---- the journal of a real database

class TJournalOrbServer : public TOrbServer {
public:
    explicit TJournalOrbServer(TMessageQueue& queue) : TOrbServer(&queue) {}

protected:
    void CreateObject(const std::string&, TOrbStubClass&, ComPtr<IUnknown>&) override {}
};

struct DbJournalDatabaseTest : ::testing::Test {
    KorvoDbFile file;
    TempDir dir;
    std::string savedErrorLog = ErrorLog().FileName();
    TMessageQueue queue;
    TJournalOrbServer server{queue};
    TDbConnectionList records;
    TDbKorvoServerLogManager serverLogs;
    TKorvoDbLogManager journal{serverLogs, "DB1"};
    TNotifyManager notify{server, journal, records};
    TIDManager ids;
    ComPtr<TUserManager> users{new TUserManager([] { return 0; }, records, ids, notify, nullptr)};
    ComPtr<TAddonDataManager> addons{new TAddonDataManager(notify)};
    ComPtr<ISimpleParams> params;

    DbJournalDatabaseTest() {
        ErrorLog().SetFileName(dir / "server.Err");
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        params = file.Db().GetConnectionParams();
        ids.Open(ComPtr<IZeDb>(&file.Db()), *params);
        users->Open(ComPtr<IZeDb>(&file.Db()), *params);
        addons->Open(ComPtr<IZeDb>(&file.Db()), *params);
    }
    ~DbJournalDatabaseTest() override {
        journal.Close();
        ErrorLog().SetFileName(savedErrorLog);
    }
    std::string ErrorLogText() const {
        const std::string path = dir / "server.Err";
        return std::filesystem::exists(path) ? Cp1251ToUtf8(test::ReadFileBytes(path)) : std::string();
    }
};

TEST_F(DbJournalDatabaseTest, AddedUserIsWrittenToTheTable) {
    journal.ApplyConfig(*JournalSettings({{"SysObjectLog", "1"}}));
    journal.Open(ComPtr<IZeDb>(&file.Db()), params);
    const std::string id = users->AddUser("", "new", "New User", "", "secret");
    addons->Append("Key", test::Bytes("x"));
    EXPECT_EQ(file.Rows("SELECT IDMAJOR, IDMINOR, STORAGE, OPERATION, OBJECTID, DETAILS, USER_ID FROM KORVO_LOGS "
                        "ORDER BY IDMINOR"),
              "0|1|15|100|" + id + "|;|\n0|2|13|100||Key|");
}

TEST_F(DbJournalDatabaseTest, JournalEnabledAfterOpenDoesNotFailTheChange) {
    journal.Open(ComPtr<IZeDb>(&file.Db()), params);
    journal.ApplyConfig(*JournalSettings({{"SysObjectLog", "1"}}));
    addons->Append("Key", test::Bytes("x"));
    EXPECT_TRUE(addons->IsExists("Key"));
    EXPECT_FALSE(file.Db().TableExists("KORVO_LOGS"));
    const std::string log = ErrorLogText();
    EXPECT_NE(log.find("Попытка сохранения события в закрытый журнал. База \"DB1\""), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

} // namespace
} // namespace korvo
