// The desktop program's scripting hosts. Against the built KorvoServer: the
// module storage's change lists (watched on the server's "SysModules"
// channel from a second program), loading records by hand, the rights and
// the autostart settings of users with their own entries and preferences,
// and the refused empty identifier. Without a server: the local module file
// "Korvo.kvm", the site and the class checks of the engine operations.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "platform/AppExceptions.h"
#include "platform/Exceptions.h"
#include "scripting/EngineRig.h"
#include "scripting/ImportExportScriptingModules.h"
#include "scripting/KorvoScriptingModules.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo {
namespace {

using test::TStoreBytes;

// Copies byte for byte, zero bytes included, so the binary store streams built as strings reach
// the server unchanged.
std::vector<uint8_t> HostBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Keeps the order of the list, so comparing the result checks the sequence of the modules as well
// as their presence.
std::vector<std::string> HostIDs(const std::vector<ComPtr<TScriptingEngineModule>>& list) {
    std::vector<std::string> ids;
    for (const auto& module : list)
        ids.push_back(module->ID());
    return ids;
}

// A second program's user (one user attaches once).
const char kHostObserver[] = "Наблюдатель";
const std::string kHostNoRights = "У Вас нет прав на выполнение данной операции";
const std::string kHostContent = test::EngineModuleContent("P", "var p = 1;");

// One desktop program: its database, project view (whose preferences the
// storage uses) and database engine owned by "DB".
struct THostDesk {
    // The order of these members matters: the engine is built on the preferences of the view and
    // on the database, and members are destroyed in reverse, so it goes before both.
    TGisDatabase Db;
    TProjectView View;
    ComPtr<TDbScriptingEngine> Engine;

    // The cast is unchecked and holds because the engine of a desk is a TDbScriptingEngine.
    TKorvoScriptingStorage& Storage() const {
        return static_cast<TKorvoScriptingStorage&>(*Engine->Storage());
    }
    TAccessControl& ModuleClass() const { return Db.AccessProvider().ClassControl(TClassControl::Module); }
};

// Each test runs against a server of its own and opens one or more desks on it, each standing for
// a separate program with its own connection. What one desk saves is then checked through another
// desk or in the server's records.
class KorvoScriptingStorageServerTest : public test::EngineRigTest {
protected:
    KorvoScriptingStorageServerTest() {
        // Switched for the duration of one test; the destructor sets it back to true however the
        // test ends.
        LogServerErrorsOnly = false;
        // The configuration folder brings its own registry: the languages again.
        RegisterScriptEngines();
        // This session ends with the constructor. It must not stay open, since OpenDesk attaches
        // as the administrator by default and one user can attach once.
        test::TKorvoServerSession admin;
        admin.Attach(server_);
        const std::string observer = test::MakeTestUser(admin.Db, kHostObserver);
        // It loads the modules' texts: the server gives them to those who may view them.
        admin.Db.Db->GetUserManager()->WriteACL(
            "NOID", "MODULE",
            Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
                std::vector<Variant>{Variant(observer), Variant(0), Variant(int32_t(kModuleRightView)), Variant(0)})}));
    }
    ~KorvoScriptingStorageServerTest() override { LogServerErrorsOnly = true; }

    // Connection data and user name are set before SetActive opens the database. The view gets the
    // database next, and the engine comes last because it takes both. The owner must be set too,
    // as it decides under which key the modules are stored.
    std::unique_ptr<THostDesk> OpenDesk(const std::string& userName = test::kTestAdministratorName) {
        auto desk = std::make_unique<THostDesk>();
        desk->Db.SetDbInfo(info_.Get());
        desk->Db.SetLogonName(userName);
        desk->Db.SetActive(true);
        desk->View.SetDatabase(&desk->Db);
        desk->Engine =
            ComPtr<TDbScriptingEngine>(new TDbScriptingEngine(site.Get(), desk->View.Prefs(), desk->Db));
        SetScriptingEngineOwner(*desk->Engine, kDbModulesOwner, &desk->ModuleClass());
        return desk;
    }
    // A module of the engine's class control, not yet added.
    static ComPtr<TScriptingEngineModule> NewModule(THostDesk& desk, const std::string& id,
                                                    const std::string& name) {
        // The module belongs to the engine but is not in its lists, so the storage has recorded
        // nothing. Tests use this to call the storage directly or to choose the folder it goes
        // into.
        const ComPtr<TScriptingEngineModule> module(new TScriptingEngineModule(*desk.Engine, id, name));
        TMemoryStream content;
        content.WriteBuffer(kHostContent);
        // Writing leaves the position at the end of the stream; without going back to 0 the load
        // would find nothing to read.
        content.SetPosition(0);
        module->ScriptingModule().LoadFromStream(content);
        return module;
    }
    // The raw pointer is good only while something else holds the module, normally the engine
    // after AddItem. A test that clears the engine and still needs the module takes a reference of
    // its own, as the one with the running module does.
    static TScriptingEngineModule* AddModule(THostDesk& desk, const std::string& id,
                                             const std::string& name) {
        const ComPtr<TScriptingEngineModule> module = NewModule(desk, id, name);
        desk.Engine->AddItem(module.Get(), nullptr);
        return module.Get();
    }
    // Changes the module's content: a new folder in its tree.
    static void Touch(TScriptingEngineModule& module, const std::string& folderName) {
        // The folder is initialised and named before it is inserted, so it is complete when the
        // tree reports the change. Callers use different names when they touch the same module
        // twice.
        TScriptingModule& scripts = module.ScriptingModule();
        const ComPtr<TScriptingModuleFolder> folder(new TScriptingModuleFolder(scripts));
        folder->InitNew();
        folder->SetName(folderName);
        scripts.AddItem(folder.Get(), nullptr, simInto);
    }
    // The admin's entry for user on (objectID, classID).
    static void WriteEntry(THostDesk& admin, const std::string& objectID, const std::string& classID,
                           const std::string& userID, uint32_t granted, uint32_t denied) {
        // The list holds this one entry. Callers choose its reach with the two keys: "NOID" with
        // "MODULE" covers every module through the class, while a module's identifier with "NOID"
        // concerns that module alone.
        TAccessRightsList list;
        list.Add(new TAccessRights(kAccountKindUser, userID, granted, denied));
        admin.Db.AccessProvider().SetAccessRights(objectID, classID, list);
    }
    // The module's saved content, as another module reads it back.
    static std::string ContentOf(TScriptingEngineModule& module) {
        // Two modules are equal for these tests when these bytes are equal, which spares comparing
        // their trees item by item.
        TMemoryStream stream;
        module.ScriptingModule().SaveToStream(stream);
        return test::EngineStreamBytes(stream);
    }

    TMessageQueue queue_;
    test::TProgConfigFolder config_;
    test::TKorvoServerFixture server_;
    // Declared after server_ because its initialiser asks that fixture for the connection data.
    ComPtr<TDbInfo> info_ = test::FixtureDbInfo(server_);
};

TEST_F(KorvoScriptingStorageServerTest, ChangeListsSendOnlyWhatRemainsAndASecondProgramLoadsIt) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    // The watcher logs on as another user, since the administrator is already attached by the
    // first desk.
    const std::unique_ptr<THostDesk> watcher = OpenDesk(kHostObserver);
    std::vector<std::string> sent;
    // Each notice with three elements becomes one line of kind, owner and key, such as "0 DB
    // LAYOUT". By the expectations below, 0 is an append, 1 an update and 2 a delete.
    TNotificationHandler channel([&](bool, const Variant& data) {
        if (data.IsArray() && data.ElementCount() == 3)
            sent.push_back(data.GetElementAt(0).AsString() + " " + data.GetElementAt(1).AsString() + " " +
                           data.GetElementAt(2).AsString());
    });
    TDbClient& watched = watcher->Db.DbClient();
    watched.RegisterHandler(watched.Modules.NotifySubject, channel);
    // Notices arrive through the message queue and have to be fetched, so the wait pumps messages
    // and processes them until the given line is the newest one. The tests wait for the LAYOUT
    // line: it is sent last, so the module lines are in by then.
    const auto hears = [&](const std::string& line) {
        return test::PumpMessagesUntil(queue_, [&] {
            watched.ProcessServerMessages();
            return !sent.empty() && sent.back() == line;
        });
    };
    TKorvoScriptingStorage& storage = desk->Storage();

    TScriptingEngineModule* const kept = AddModule(*desk, "MOD000000003", "Постоянный");
    // Copied as text because the identifier is needed for lookups long after the module was added.
    const std::string keptID = kept->ID();
    SaveScriptingEngine(*desk->Engine);
    ASSERT_TRUE(hears("0 DB LAYOUT"));
    EXPECT_EQ(sent, (std::vector<std::string>{"0 DB MOD000000003", "0 DB LAYOUT"}));
    sent.clear();

    // Added then deleted: only the delete. Added then changed: one append.
    // Changed twice: one update.
    TScriptingEngineModule* const gone = AddModule(*desk, "MOD000000001", "Временный");
    // This module never reached the server, yet its deletion is recorded and sent; the append,
    // however, must not be.
    desk->Engine->DeleteItem(gone);
    const ComPtr<TScriptingEngineFolder> folder(new TScriptingEngineFolder(*desk->Engine, "Папка"));
    desk->Engine->AddItem(folder.Get(), nullptr);
    const ComPtr<TScriptingEngineModule> added = NewModule(*desk, "MOD000000002", "Новый");
    // Put into the new folder, so the saved layout has a nested level and not just a flat list.
    desk->Engine->AddItem(added.Get(), folder.Get());
    Touch(*added, "Ф1");
    Touch(*kept, "Ф1");
    Touch(*kept, "Ф2");
    EXPECT_EQ(HostIDs(storage.AddedModules()), (std::vector<std::string>{"MOD000000002"}));
    EXPECT_EQ(HostIDs(storage.ChangedModules()), (std::vector<std::string>{keptID}));
    EXPECT_EQ(HostIDs(storage.DeletedModules()), (std::vector<std::string>{"MOD000000001"}));
    EXPECT_TRUE(storage.IsLayoutChanged());

    // From three lists and the layout flag, one save has to produce exactly four messages.
    SaveScriptingEngine(*desk->Engine);
    ASSERT_TRUE(hears("1 DB LAYOUT"));
    // The order is deletes, updates, appends and then the layout, so a program that reacts to the
    // LAYOUT notice finds the records it names already written. The layout is an update this time,
    // because the first save created its record.
    EXPECT_EQ(sent, (std::vector<std::string>{"2 DB MOD000000001", "1 DB MOD000000003", "0 DB MOD000000002",
                                              "1 DB LAYOUT"}));
    EXPECT_TRUE(storage.AddedModules().empty());
    EXPECT_TRUE(storage.ChangedModules().empty());
    EXPECT_TRUE(storage.DeletedModules().empty());
    EXPECT_FALSE(storage.IsLayoutChanged());
    // The records hold the module's record of the store stream and the folder tree.
    IKorvoServerModules& records = *desk->Db.DbClient().Modules.Modules;
    const auto stored = [&](const std::string& key) {
        const std::vector<uint8_t> bytes = records.Get(kDbModulesOwner, key);
        return std::string(bytes.begin(), bytes.end());
    };
    // The expected bytes are put together from name, identifier and content independently of the
    // engine, which pins down the stored format and not just a round trip.
    EXPECT_EQ(stored(keptID), TStoreBytes().Module("Постоянный", keptID, ContentOf(*kept)).b);
    // The tree is written from the top down: the unnamed root with 2 elements, then tag 1 with an
    // identifier for a module, or tag 2 with a name and a count of its own for a folder. Here the
    // folder has 1 element, the added module.
    EXPECT_EQ(stored("LAYOUT"), TStoreBytes()
                                    .Str("")
                                    .Int(2)
                                    .Byte(1)
                                    .Str(keptID)
                                    .Byte(2)
                                    .Str("Папка")
                                    .Int(1)
                                    .Byte(1)
                                    .Str("MOD000000002")
                                    .b);
    // Nothing left to send.
    sent.clear();
    // Silence cannot be waited for, so this save is judged at the end of the test, after the
    // second program's load has given a stray notice time to arrive.
    SaveScriptingEngine(*desk->Engine);

    // The second program sees the same modules, contents and tree.
    LoadScriptingEngine(*watcher->Engine);
    TScriptingEngine& loaded = *watcher->Engine;
    // Two, not three: the module that was added and deleted before the save has left no record.
    ASSERT_EQ(loaded.Modules().Count(), 2);
    TScriptingEngineModule* const keptCopy = loaded.Modules().FindByID(keptID);
    TScriptingEngineModule* const addedCopy = loaded.Modules().FindByID("MOD000000002");
    ASSERT_TRUE(keptCopy && addedCopy);
    EXPECT_EQ(keptCopy->Name(), "Постоянный");
    EXPECT_EQ(ContentOf(*keptCopy), ContentOf(*kept));
    EXPECT_EQ(ContentOf(*addedCopy), ContentOf(*added));
    ASSERT_EQ(loaded.Root().Items().Count(), 2);
    // The order in the tree is checked too, the module first and the folder after it, as they were
    // added.
    EXPECT_EQ(loaded.Root().Items().Item(0), keptCopy);
    auto* const folderCopy = dynamic_cast<TScriptingEngineFolder*>(loaded.Root().Items().Item(1));
    ASSERT_TRUE(folderCopy);
    EXPECT_EQ(folderCopy->Name(), "Папка");
    ASSERT_EQ(folderCopy->Items().Count(), 1);
    EXPECT_EQ(folderCopy->Items().Item(0), addedCopy);
    // Loading adds items to the engine, but these must not look like edits, or the next save would
    // send everything back.
    EXPECT_TRUE(watcher->Storage().AddedModules().empty());
    EXPECT_FALSE(watcher->Storage().IsLayoutChanged());
    // Nothing more was sent by the empty save.
    watched.ProcessServerMessages();
    EXPECT_TRUE(sent.empty());
    // The handler and the vector it writes to are locals destroyed before the watcher's
    // connection, so it has to be taken off first.
    watched.UnregisterHandler(channel);
}

TEST_F(KorvoScriptingStorageServerTest, RecordsLoadUnderTheirKeysWithoutLayoutAndDamageStopsTheLoad) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    TModulesHelper& server = desk->Db.DbClient().Modules;
    // Two records whose bytes claim the identifier "X" (another module's, with
    // its rights and autostart), an empty one, one of another owner.
    server.Append("DB", "K1", HostBytes(TStoreBytes().Module("Первый", "X", kHostContent).b));
    server.Append("DB", "K2", HostBytes(TStoreBytes().Module("Второй", "X", kHostContent).b));
    server.Append("DB", "K3", {});
    server.Append("P00000000001", "K4", HostBytes(TStoreBytes().Module("Чужой", "Y", kHostContent).b));

    // Four records lead to two modules: the empty one under K3 is passed over, and K4 belongs to
    // another owner.
    LoadScriptingEngine(*desk->Engine);
    TScriptingEngine& engine = *desk->Engine;
    ASSERT_EQ(engine.Modules().Count(), 2);
    EXPECT_EQ(engine.Modules().FindByID("X"), nullptr);
    for (const auto& [key, name] : {std::pair{"K1", "Первый"}, std::pair{"K2", "Второй"}}) {
        TScriptingEngineModule* const module = engine.Modules().FindByID(key);
        ASSERT_TRUE(module) << key;
        EXPECT_EQ(module->Name(), name);
        // The record's key also decides the access control. If the identifier inside the bytes
        // were used, both modules would be handled with the rights of "X".
        EXPECT_EQ(module->AccessControl()->ObjectID(), key);
        EXPECT_EQ(ContentOf(*module), kHostContent);
    }
    // There is no LAYOUT record, so the modules are loaded but appear nowhere in the tree.
    EXPECT_EQ(engine.Root().Items().Count(), 0);
    EXPECT_TRUE(desk->Storage().AddedModules().empty());

    // A load replaces what was there; a damaged record fails and leaves the
    // modules read before it.
    const struct {
        // Each row has an owner of its own, so the records of one case do not turn up in the next.
        const char* Owner;
        std::string Key;
        // The first damaged record announces 100 bytes of content and ends there, hence "0 bytes
        // left". The second breaks off after a single byte, before a length could be reported.
        std::string Data;
        std::string Error;
    } failures[] = {
        {"P00000000003", "Z", TStoreBytes().Str("Обрезанный").Byte(0).Str("Z").Int(100).b,
         "Invalid module content length 100 in stream (0 bytes left)"},
        {"P00000000004", "Z", std::string("\x05", 1), "Stream read error"},
    };
    for (const auto& row : failures) {
        // The good record is stored under A and the damaged one under Z. The single module
        // expected after the failure shows that A was read first.
        server.Append(row.Owner, "A", HostBytes(TStoreBytes().Module("Исходный", "X", kHostContent).b));
        server.Append(row.Owner, row.Key, HostBytes(row.Data));
        // The engine still holds the modules of the previous owner at this point; that just one is
        // left afterwards shows that the load cleared them before reading.
        SetScriptingEngineOwner(engine, row.Owner, &desk->ModuleClass());
        EXPECT_EQ(test::MessageOf<Exception>([&] { LoadScriptingEngine(engine); }), row.Error) << row.Owner;
        ASSERT_EQ(engine.Modules().Count(), 1) << row.Owner;
        EXPECT_EQ(engine.Modules().GetModule(0)->Name(), "Исходный");
    }
}

TEST_F(KorvoScriptingStorageServerTest, ChangesNeedTheEditRightAndAutostartTheRunOrAdministrationRight) {
    const std::unique_ptr<THostDesk> admin = OpenDesk();
    // The values are indexes into calls[] below, so both have to be kept in the same order.
    enum { Added, Changed, Deleted, Autostart };
    const struct {
        const char* User;
        // The rights granted on the module class. Each row lists the operations that must be
        // refused for them: editing needs the edit right, which the administration right does not
        // include, while autostart accepts either the run or the administration right.
        uint32_t Granted;
        std::vector<int> Refused;
    } rows[] = {
        {"Нулевой", 0, {Added, Changed, Deleted, Autostart}},
        {"Редактор", kModuleRightEdit, {Autostart}},
        {"Оператор", kModuleRightRun, {Added, Changed, Deleted}},
        {"Админ", kModuleRightAdmin, {Added, Changed, Deleted}},
        {"Все", kModuleRightEdit | kModuleRightRun, {}},
    };
    for (const auto& row : rows) {
        const std::string userID = test::MakeTestUser(admin->Db.DbClient(), row.User);
        // Written before the user's desk is opened, so the rights are in force from the moment of
        // logon.
        WriteEntry(*admin, "NOID", "MODULE", userID, row.Granted, 0);
        const std::unique_ptr<THostDesk> desk = OpenDesk(row.User);
        // The row's rights must be the only ones that count, so a user with administrator status
        // would spoil the case.
        ASSERT_FALSE(desk->Db.AccessProvider().IsAdministrator());
        TKorvoScriptingStorage& storage = desk->Storage();
        // Two modules keep the operations apart: one is added, the other is changed and then
        // deleted. On a single module the later calls would cancel the earlier ones in the lists.
        const ComPtr<TScriptingEngineModule> module = NewModule(*desk, "MOD000000001", "М");
        const ComPtr<TScriptingEngineModule> other = NewModule(*desk, "MOD000000002", "Д");
        const std::function<void()> calls[] = {
            [&] { storage.ModuleAdded(*module); },
            [&] { storage.ModuleChanged(*other); },
            [&] { storage.ModuleDeleted(*other); },
            [&] { storage.SetAutostart(*module, Variant::Null()); },
        };
        // The operations run in order on the same storage, so what is checked after the loop is
        // their combined effect. A refused call must leave no trace in the lists.
        for (int op = Added; op <= Autostart; ++op) {
            const bool refused = std::find(row.Refused.begin(), row.Refused.end(), op) != row.Refused.end();
            if (refused)
                EXPECT_EQ(test::MessageOf<Exception>(calls[op]), kHostNoRights) << row.User << " " << op;
            else
                EXPECT_NO_THROW(calls[op]()) << row.User << " " << op;
        }
        const bool edits = (row.Granted & kModuleRightEdit) != 0;
        EXPECT_EQ(HostIDs(storage.AddedModules()),
                  edits ? std::vector<std::string>{"MOD000000001"} : std::vector<std::string>{})
            << row.User;
        // Empty even for those who may edit: the second module was changed first and deleted
        // afterwards, and the deletion replaces the change.
        EXPECT_TRUE(storage.ChangedModules().empty()) << row.User;
        EXPECT_EQ(HostIDs(storage.DeletedModules()),
                  edits ? std::vector<std::string>{"MOD000000002"} : std::vector<std::string>{})
            << row.User;
    }
}

TEST_F(KorvoScriptingStorageServerTest, AutostartFollowsRightsEntriesAndThePreference) {
    const std::unique_ptr<THostDesk> admin = OpenDesk();
    const std::string own = "MOD000000001";
    const std::string plain = "MOD000000002";
    // Иванов: no run right, his own entry grants 16 on "own"; Сидоров: 4 and
    // 16 for every module through the class.
    const std::string ivanov = test::MakeTestUser(admin->Db.DbClient(), "Иванов");
    const std::string sidorov = test::MakeTestUser(admin->Db.DbClient(), "Сидоров");
    // Ivanov gets the autostart right on one module and no run right; Sidorov gets both rights on
    // the class. The first case thus tests an own entry, the second an inherited right together
    // with a preference.
    WriteEntry(*admin, own, "NOID", ivanov, kModuleRightAutostart, 0);
    WriteEntry(*admin, "NOID", "MODULE", sidorov, kModuleRightRun | kModuleRightAutostart, 0);

    {
        const std::unique_ptr<THostDesk> desk = OpenDesk("Иванов");
        TKorvoScriptingStorage& storage = desk->Storage();
        const ComPtr<TScriptingEngineModule> module = NewModule(*desk, own, "М");
        // Written although it should have no effect: without the run right the entry alone
        // decides, so the module starts despite the false here.
        desk->View.Prefs().WriteBool(psUser, own, kModuleStartPref, false);
        EXPECT_TRUE(storage.IsAutostart(*module)); // the preference is ignored
        EXPECT_TRUE(storage.HasOwnAutostart(*module));
        EXPECT_FALSE(storage.IsAutostartInherited(*module));
        EXPECT_TRUE(storage.SupportsDefaultAutostart());
        // The autostart right lets the module start but does not allow changing the setting; that
        // takes the run or the administration right.
        EXPECT_EQ(test::MessageOf<Exception>([&] { storage.SetAutostart(*module, Variant(true)); }),
                  kHostNoRights);
    }
    {
        const std::unique_ptr<THostDesk> desk = OpenDesk("Сидоров");
        TKorvoScriptingStorage& storage = desk->Storage();
        // Both modules have the same rights through the class, and only the first has a
        // preference. The differences in the following checks therefore come from the preference.
        const ComPtr<TScriptingEngineModule> withPref = NewModule(*desk, own, "М");
        const ComPtr<TScriptingEngineModule> without = NewModule(*desk, plain, "Н");
        desk->View.Prefs().WriteBool(psUser, own, kModuleStartPref, false);
        EXPECT_FALSE(storage.IsAutostart(*withPref)); // the preference wins over right 16
        EXPECT_TRUE(storage.HasOwnAutostart(*withPref));
        EXPECT_TRUE(storage.IsAutostart(*without));
        EXPECT_FALSE(storage.HasOwnAutostart(*without));
        EXPECT_TRUE(storage.IsAutostartInherited(*without));
        // A project's modules read the preference of scope 3 (closed view: the default).
        SetScriptingEngineOwner(*desk->Engine, "P00000000001", &desk->ModuleClass());
        // The same module answered false a few lines above. With a project as the owner the user
        // preference under its identifier is no longer read, and the class right decides again.
        EXPECT_TRUE(storage.IsAutostart(*withPref));
    }

    // The administrator's own entry and preference (his rights asked exactly).
    TKorvoScriptingStorage& storage = admin->Storage();
    const ComPtr<TScriptingEngineModule> module = NewModule(*admin, plain, "А");
    TAccessControl& control = *module->AccessControl();
    // The starting point: an administrator may do everything, yet without an entry or a preference
    // of his own nothing starts by itself.
    EXPECT_FALSE(storage.IsAutostart(*module));
    storage.SetAutostart(*module, Variant(true));
    EXPECT_TRUE(storage.IsAutostart(*module));
    EXPECT_TRUE(storage.HasOwnAutostart(*module));
    EXPECT_FALSE(storage.IsAutostartInherited(*module));
    storage.SetAutostart(*module, Variant(false));
    EXPECT_FALSE(storage.IsAutostart(*module));
    // Switching autostart off leaves a restriction behind, so the administrator now has an entry
    // of his own that says no.
    EXPECT_FALSE(control.IsNotRestricted(kModuleRightAutostart));
    // With that entry still in place the preference is set to true and wins, the mirror image of
    // Sidorov's case.
    admin->View.Prefs().WriteBool(psUser, plain, kModuleStartPref, true);
    EXPECT_TRUE(storage.IsAutostart(*module));
    // Null means back to the default and has to remove both the entry and the preference. If
    // either stayed, the checks below would not match the starting point.
    storage.SetAutostart(*module, Variant::Null());
    EXPECT_TRUE(control.IsNotRestricted(kModuleRightAutostart));
    EXPECT_FALSE(admin->View.Prefs().DoKeyExists(psUser, plain, kModuleStartPref));
    EXPECT_FALSE(storage.IsAutostart(*module));
    EXPECT_FALSE(storage.HasOwnAutostart(*module));
}

TEST_F(KorvoScriptingStorageServerTest, EmptyIdentifierIsRefusedBeforeTheServerHearsIt) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    AddModule(*desk, "MOD000000001", "Оставшийся");
    SaveScriptingEngine(*desk->Engine);

    // Added and deleted in the engine, the module without an identifier ends up in the delete list
    // with an empty key. The sound module that follows shows that one bad item holds back the
    // whole save.
    TScriptingEngineModule* const empty = AddModule(*desk, "", "Пустой");
    desk->Engine->DeleteItem(empty);
    AddModule(*desk, "MOD000000002", "Новый");
    EXPECT_EQ(test::MessageOf<Exception>([&] { SaveScriptingEngine(*desk->Engine); }),
              "Модуль \"Пустой\" не может быть сохранён: у него нет идентификатора");
    // Nothing was sent and the lists are kept.
    EXPECT_EQ(HostIDs(desk->Storage().DeletedModules()), (std::vector<std::string>{""}));
    EXPECT_EQ(HostIDs(desk->Storage().AddedModules()), (std::vector<std::string>{"MOD000000002"}));
    // A second program reads the records afresh: it must find the module saved at first and
    // neither of the later ones.
    const std::unique_ptr<THostDesk> second = OpenDesk(kHostObserver);
    LoadScriptingEngine(*second->Engine);
    ASSERT_EQ(second->Engine->Modules().Count(), 1);
    EXPECT_EQ(second->Engine->Modules().GetModule(0)->Name(), "Оставшийся");

    // New identifiers come from the server, none without a connection.
    EXPECT_EQ(desk->Storage().NewModuleID().size(), 12u);
    desk->Db.SetActive(false);
    EXPECT_EQ(desk->Storage().NewModuleID(), "");
}

TEST_F(KorvoScriptingStorageServerTest, FailedSaveKeepsWhatWasNotSentAndARetryFinishes) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    TModulesHelper& server = desk->Db.DbClient().Modules;
    AddModule(*desk, "MOD000000001", "Первый");
    AddModule(*desk, "MOD000000002", "Второй");
    // Another program stored the second one meanwhile: its append fails.
    server.Append("DB", "MOD000000002", HostBytes("x"));
    // The first append goes through and the second meets a record that already exists. The list
    // must then hold just the second module, and the layout stays pending because it is sent after
    // the modules.
    EXPECT_THROW(SaveScriptingEngine(*desk->Engine), Exception);
    EXPECT_EQ(HostIDs(desk->Storage().AddedModules()), (std::vector<std::string>{"MOD000000002"}));
    EXPECT_TRUE(desk->Storage().IsLayoutChanged());

    // With the foreign record gone, the next save sends only what was left over. Sending the first
    // module again would run into its own record and fail.
    server.Delete("DB", "MOD000000002");
    SaveScriptingEngine(*desk->Engine);
    EXPECT_TRUE(desk->Storage().AddedModules().empty());
    const std::unique_ptr<THostDesk> second = OpenDesk(kHostObserver);
    LoadScriptingEngine(*second->Engine);
    EXPECT_EQ(second->Engine->Modules().Count(), 2);
    EXPECT_EQ(second->Engine->Root().Items().Count(), 2);

    // A lost connection sends nothing: the save fails instead of forgetting the changes.
    AddModule(*desk, "MOD000000003", "Третий");
    // Only the flag of the client is switched; the connection underneath stays, so the test can go
    // on after setting it back.
    desk->Db.DbClient().Disconnected = true;
    EXPECT_EQ(test::MessageOf<Exception>([&] { SaveScriptingEngine(*desk->Engine); }),
              "Модули не сохранены: нет соединения с сервером данных");
    desk->Db.DbClient().Disconnected = false;
    // The pending changes survive the refused save, ready for another attempt once the connection
    // is back.
    EXPECT_EQ(HostIDs(desk->Storage().AddedModules()), (std::vector<std::string>{"MOD000000003"}));
    EXPECT_TRUE(desk->Storage().IsLayoutChanged());
}

// The file named between « and » in an error, "" when none.
std::string HostKeptFile(const std::string& message) {
    // When the opening mark is missing, the second search starts at npos and finds nothing either,
    // so a single check covers both cases.
    const size_t start = message.find("«");
    const size_t end = message.find("»", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    // The marks take two bytes each in UTF-8, so their size is used instead of 1. For "«a»" the
    // start is 0 and the end 3, which cuts out one byte from position 2: "a".
    return message.substr(start + std::string("«").size(), end - start - std::string("«").size());
}

TEST_F(KorvoScriptingStorageServerTest, SaveAndClearKeepsTheTextsALostConnectionDidNotTakeInAFile) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    // Two modules are stored first so that one can be changed and one deleted below. Together with
    // a new one this covers all three kinds of unsaved work.
    TScriptingEngineModule* const saved = AddModule(*desk, "MOD000000001", "Сохранённый");
    TScriptingEngineModule* const deleted = AddModule(*desk, "MOD000000003", "Удаляемый");
    SaveScriptingEngine(*desk->Engine);
    EXPECT_FALSE(ScriptingEngineUnsaved(*desk->Engine));
    EXPECT_FALSE(ScriptingModuleUnsaved(*saved));

    Touch(*saved, "Ф1");
    TScriptingEngineModule* const added = AddModule(*desk, "MOD000000002", "Новый");
    desk->Engine->DeleteItem(deleted);
    EXPECT_TRUE(ScriptingEngineUnsaved(*desk->Engine));
    EXPECT_TRUE(ScriptingModuleUnsaved(*saved));
    EXPECT_TRUE(ScriptingModuleUnsaved(*added));
    // Both texts are taken now, because the modules are gone from the engine once it has been
    // cleared.
    const std::string savedText = ContentOf(*saved);
    const std::string addedText = ContentOf(*added);

    desk->Db.DbClient().Disconnected = true;
    const std::string message = test::MessageOf<Exception>([&] { SaveAndClearScriptingEngine(*desk->Engine); });
    desk->Db.DbClient().Disconnected = false;
    // Searching backwards from position 0 can match at the very beginning only, so this checks
    // that the message starts with the text; the file name follows it.
    EXPECT_EQ(message.rfind("Модули не сохранены: нет соединения с сервером данных.\n", 0), 0u) << message;
    const std::string file = HostKeptFile(message);
    ASSERT_FALSE(file.empty()) << message;
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(GlobalProgConfig()->FilePath()).parent_path());
    EXPECT_EQ(std::filesystem::path(file).extension(), ".kvm");
    // The engine is emptied as on every close.
    EXPECT_EQ(desk->Engine->Modules().Count(), 0);
    EXPECT_FALSE(ScriptingEngineUnsaved(*desk->Engine));

    // The file imports back: the changed and the new module with their texts.
    const ComPtr<TScriptingEngine> back(new TScriptingEngine(nullptr, nullptr));
    LoadScriptingModuleFile(*back, file);
    // The file holds the changed module and then the new one. The deleted module is not in it, as
    // there is no text of it to rescue.
    ASSERT_EQ(back->Modules().Count(), 2);
    EXPECT_EQ(back->Modules().GetModule(0)->Name(), "Сохранённый");
    EXPECT_EQ(ContentOf(*back->Modules().GetModule(0)), savedText);
    EXPECT_EQ(back->Modules().GetModule(1)->Name(), "Новый");
    EXPECT_EQ(ContentOf(*back->Modules().GetModule(1)), addedText);
    EXPECT_EQ(back->Root().Items().Count(), 2);

    // A second loss the same second gets a file of its own.
    LoadScriptingEngine(*desk->Engine);
    // Another unsaved change is needed to have something to lose a second time; the first file
    // must survive it untouched.
    Touch(*desk->Engine->Modules().GetModule(0), "Ф2");
    desk->Db.DbClient().Disconnected = true;
    const std::string again = HostKeptFile(
        test::MessageOf<Exception>([&] { SaveAndClearScriptingEngine(*desk->Engine); }));
    desk->Db.DbClient().Disconnected = false;
    EXPECT_FALSE(again.empty());
    EXPECT_NE(again, file);
    EXPECT_TRUE(std::filesystem::exists(file));

    // Connected: saved, emptied, no file and no error.
    LoadScriptingEngine(*desk->Engine);
    AddModule(*desk, "MOD000000004", "Последний");
    SaveAndClearScriptingEngine(*desk->Engine);
    EXPECT_EQ(desk->Engine->Modules().Count(), 0);
    LoadScriptingEngine(*desk->Engine);
    // Three modules: the first, the last, and the one deleted earlier, whose deletion was lost
    // with the connection and never reached the server. The new module of that time exists in the
    // file only.
    EXPECT_EQ(desk->Engine->Modules().Count(), 3);
    ClearScriptingEngine(*desk->Engine);
}

TEST_F(KorvoScriptingStorageServerTest, ClearStopsTheModulesAndLoadForgetsTheChanges) {
    const std::unique_ptr<THostDesk> desk = OpenDesk();
    TScriptingEngineModule* const saved = AddModule(*desk, "MOD000000001", "Сохранённый");
    SaveScriptingEngine(*desk->Engine);
    // An own reference, so the module can still be asked after ClearScriptingEngine has removed it
    // from the engine.
    const ComPtr<TScriptingEngineModule> running(saved);
    running->ScriptingModule().Start();
    ASSERT_TRUE(running->ScriptingModule().Started());
    TScriptingEngineModule* const unsaved = AddModule(*desk, "MOD000000002", "Несохранённый");
    AddModule(*desk, "MOD000000004", "Ещё");
    // Together with the module added before it and the change after it, this fills all three
    // lists, so the clearing has something to empty in each.
    desk->Engine->DeleteItem(unsaved);
    Touch(*running, "Ф1");
    ASSERT_EQ(desk->Storage().ChangedModules().size(), 1u);
    ASSERT_EQ(desk->Storage().DeletedModules().size(), 1u);

    // The return value is the storage of the engine, which saves callers the cast. The object
    // stays the same; only its lists are emptied.
    TKorvoScriptingStorage& storage = ClearScriptingEngine(*desk->Engine);
    EXPECT_EQ(&storage, &desk->Storage());
    EXPECT_FALSE(running->ScriptingModule().Started());
    EXPECT_EQ(desk->Engine->Modules().Count(), 0);
    EXPECT_EQ(desk->Engine->Root().Items().Count(), 0);
    EXPECT_TRUE(storage.AddedModules().empty() && storage.ChangedModules().empty());
    EXPECT_TRUE(storage.DeletedModules().empty());
    EXPECT_FALSE(storage.IsLayoutChanged());

    // Loading brings the stored state back and records nothing.
    AddModule(*desk, "MOD000000003", "Лишний");
    // The superfluous module added just before was recorded as new. The load must drop both the
    // module and its record, or the next save would store it.
    LoadScriptingEngine(*desk->Engine);
    ASSERT_EQ(desk->Engine->Modules().Count(), 1);
    TScriptingEngineModule& loaded = *desk->Engine->Modules().GetModule(0);
    EXPECT_EQ(loaded.Name(), "Сохранённый");
    // The module was running when the engine was cleared; loading it again does not start it.
    EXPECT_FALSE(loaded.ScriptingModule().Started());
    ASSERT_EQ(desk->Engine->Root().Items().Count(), 1);
    EXPECT_EQ(desk->Engine->Root().Items().Item(0), &loaded);
    EXPECT_TRUE(storage.AddedModules().empty());
    EXPECT_FALSE(storage.IsLayoutChanged());
}

// ---- Without a server

// An item class the store cannot write.
class THostForeignItem final : public TScriptingEngineItem {
public:
    using TScriptingEngineItem::TScriptingEngineItem;
};

class KorvoLocalModulesTest : public test::EngineRigTest {
protected:
    KorvoLocalModulesTest() {
        // The hook captures this fixture and collects the messages instead of showing them. The
        // destructor has to put the former hook back, or later errors would be written into a
        // destroyed object.
        previousHook_ = SetAppExceptionHook([this](const std::exception& e) { shown_.push_back(e.what()); });
    }
    ~KorvoLocalModulesTest() override { SetAppExceptionHook(previousHook_); }

    ComPtr<TScriptingEngine> MakeAppEngine() {
        // The application's engine works without preferences: its autostart settings travel in the
        // module file itself.
        return ComPtr<TScriptingEngine>(new TApplicationScriptingEngine(site.Get(), nullptr));
    }
    std::string FileBytes() const { return test::ReadFileBytes(fileName_); }
    void WriteFile(const std::string& bytes) const { test::WriteFileBytes(fileName_, bytes); }

    test::TempDir folder_;
    // Built from folder_, which therefore has to be declared first.
    std::string fileName_ = (folder_.Path() / "Korvo.kvm").string();
    std::vector<std::string> shown_;
    TAppExceptionHook previousHook_;
};

TEST_F(KorvoLocalModulesTest, FileIsTheVersionWordAndTheStoreStream) {
    const ComPtr<TScriptingEngine> engine = MakeAppEngine();
    TScriptingEngineModule* const module = AddEngineModule(*engine, "Мой");
    // Gives the file an autostart entry, so the comparison covers that part of the stream as well.
    engine->SetAutostart(*module, Variant(true));
    SaveLocalScriptModules(*engine, fileName_);
    const std::string bytes = FileBytes();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x1C);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x01);
    // After the two version bytes the file is exactly what the general engine store writes, so
    // both can be read by the same code.
    EXPECT_EQ(bytes.substr(2), SaveEngine(*engine));
    // The group must have no access at all to the saved scripts, so all three of its permission
    // bits are tested together.
    EXPECT_EQ(std::filesystem::status(fileName_).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    EXPECT_TRUE(LocalScriptModulesFileName().ends_with("/Korvo.kvm"));
}

TEST_F(KorvoLocalModulesTest, AnyVersionLoadsAndTheAutostartModulesRun) {
    const ComPtr<test::TTestList> app(new test::TTestList());
    TScriptingNameSpace names;
    // Registered with global members, so the scripts can call Add without naming the object. Each
    // call leaves a text in the list, which shows which module ran.
    names.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    const std::string started =
        test::EngineModuleContent("P", "function Module_StartComplete() { Add('auto'); }");
    const std::string idle =
        test::EngineModuleContent("P", "function Module_StartComplete() { Add('idle'); }");
    TStoreBytes file;
    // The version bytes are 1 and 0, unlike the 0x1C 0x01 that a save writes, and the file must
    // load all the same. Two modules with the identifiers 0 and 1 follow.
    file.Byte(1).Byte(0).Int(2).Module("Авто", "0", started).Module("Ручной", "1", idle);
    // Next comes the tree, an unnamed root with both modules, and then the autostart list, one
    // identifier per line. It names 0 alone, so the second module must stay idle.
    file.Str("").Int(2).Byte(1).Str("0").Byte(1).Str("1").Str("0\r\n");
    WriteFile(file.b);

    const ComPtr<TScriptingEngine> engine = MakeAppEngine();
    // The names must be known before the load, because loading already starts the autostart
    // modules and their handler uses Add at once.
    engine->AddScriptingEngineNames(names);
    LoadLocalScriptModules(*engine, fileName_);
    ASSERT_EQ(engine->Modules().Count(), 2);
    EXPECT_TRUE(engine->Modules().FindByID("0")->ScriptingModule().Started());
    EXPECT_FALSE(engine->Modules().FindByID("1")->ScriptingModule().Started());
    ASSERT_EQ(app->Items.size(), 1u);
    EXPECT_EQ(app->Items[0].AsString(), "auto");
    EXPECT_TRUE(shown_.empty());
    engine->StopScriptingEngineModules();

    // A missing file changes nothing.
    const ComPtr<TScriptingEngine> none = MakeAppEngine();
    LoadLocalScriptModules(*none, (folder_.Path() / "absent.kvm").string());
    EXPECT_EQ(none->Modules().Count(), 0);
}

TEST_F(KorvoLocalModulesTest, DamagedFileIsShownAndNothingStarts) {
    TStoreBytes file;
    // The module is complete, but the root announces 5 elements and the file ends there. Modules
    // are read before the tree, which is why this row still leaves one in the engine.
    file.Byte(0x1C).Byte(1).Int(1).Module("Авто", "0", kHostContent).Str("").Int(5);
    const struct {
        std::string Bytes;
        int Modules;
        std::string Error;
    } rows[] = {{file.b, 1, "Invalid module folder element count 5 in stream (0 bytes left)"},
                {"\x1C", 0, "Stream read error"}};
    for (const auto& row : rows) {
        WriteFile(row.Bytes);
        shown_.clear();
        const ComPtr<TScriptingEngine> engine = MakeAppEngine();
        LoadLocalScriptModules(*engine, fileName_);
        // The load reports the failure through the hook and returns normally; an exception
        // escaping here would fail the test. Exactly one message is expected per damaged file.
        ASSERT_EQ(shown_.size(), 1u) << row.Modules;
        EXPECT_EQ(shown_[0], row.Error);
        EXPECT_EQ(engine->Modules().Count(), row.Modules);
        for (int i = 0; i < engine->Modules().Count(); ++i)
            EXPECT_FALSE(engine->Modules().GetModule(i)->ScriptingModule().Started());
    }
}

TEST_F(KorvoLocalModulesTest, FailedSaveLeavesTheOldFile) {
    const ComPtr<TScriptingEngine> engine = MakeAppEngine();
    AddEngineModule(*engine, "Мой");
    SaveLocalScriptModules(*engine, fileName_);
    // Kept for a byte by byte comparison: a failing save must not have touched the file, not even
    // by cutting it short.
    const std::string old = FileBytes();

    const ComPtr<THostForeignItem> foreign(new THostForeignItem(*engine, "Чужой"));
    engine->AddItem(foreign.Get(), nullptr);
    EXPECT_THROW(SaveLocalScriptModules(*engine, fileName_), EWriteError);
    EXPECT_EQ(FileBytes(), old);
    // A folder that does not exist: nothing is made.
    const std::string nowhere = (folder_.Path() / "нет" / "Korvo.kvm").string();
    // The item that cannot be written is taken out, so the next failure is due to the missing
    // folder and nothing else.
    engine->Root().Items().Remove(foreign.Get());
    EXPECT_THROW(SaveLocalScriptModules(*engine, nowhere), Exception);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // Only the file is left in the folder: no temporary one.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        ++entries;
    // One entry proves two things: the good file is still there, and neither failed save has left
    // anything beside it.
    EXPECT_EQ(entries, 1);
}

TEST_F(KorvoLocalModulesTest, SiteAndClassChecks) {
    test::TProgConfigFolder config;
    QWidget form;
    const ComPtr<TKorvoScriptingSite> host(new TKorvoScriptingSite(&form, site->cards.Get()));
    EXPECT_EQ(host->GetContextCards(), site->cards.Get());
    EXPECT_NE(host->GetWindowHandle(), HWND{});
    EXPECT_EQ(host->GetWindowHandle(), static_cast<HWND>(form.winId()));
    TNamedComponentList components;
    // Called through the site interface, the way a scripting module sees it.
    static_cast<IScriptingModuleSite&>(*host).AddNamedComponents(components);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].first, "Application.MainWindow");
    EXPECT_EQ(components[0].second, &form);
    // Without a form the site has no window to offer and must answer with an empty handle instead
    // of using the missing form.
    const ComPtr<TKorvoScriptingSite> formless(new TKorvoScriptingSite(nullptr, nullptr));
    EXPECT_EQ(formless->GetWindowHandle(), HWND{});

    // The application's engine is not a database engine, so each of the four operations must
    // refuse it with the typecast error. The reverse case, saving a database engine to the local
    // file, is checked further down.
    const ComPtr<TScriptingEngine> app = MakeAppEngine();
    for (const std::function<void()>& call : std::initializer_list<std::function<void()>>{
             [&] { SetScriptingEngineOwner(*app, "DB", nullptr); },
             [&] { ClearScriptingEngine(*app); },
             [&] { LoadScriptingEngine(*app); },
             [&] { SaveScriptingEngine(*app); },
         })
        EXPECT_EQ(test::MessageOf<EInvalidCast>(call), "Invalid class typecast");

    // The database is never opened. Creating the engine, setting its owner and clearing it must
    // work without a connection.
    TGisDatabase db;
    TProjectView view;
    const ComPtr<TDbScriptingEngine> engine(new TDbScriptingEngine(host.Get(), view.Prefs(), db));
    // A new database engine starts with the class control of the modules, before any owner is set.
    EXPECT_EQ(engine->AccessControl(), &db.AccessProvider().ClassControl(TClassControl::Module));
    EXPECT_EQ(test::MessageOf<EInvalidCast>([&] { SaveLocalScriptModules(*engine, fileName_); }),
              "Invalid class typecast");
    // The owner is kept to 12 characters; a closed database gives no identifier.
    SetScriptingEngineOwner(*engine, "0123456789ABCDEF", nullptr);
    // ClearScriptingEngine returns the storage, which makes the owner readable here. Of the 16
    // characters given, 0123456789AB remain.
    EXPECT_EQ(ClearScriptingEngine(*engine).OwnerID(), "0123456789AB");
    EXPECT_EQ(engine->AccessControl(), nullptr);
    EXPECT_EQ(engine->Storage()->NewModuleID(), "");
    // Modules of an engine without a control cannot be recorded.
    const ComPtr<TScriptingEngineModule> module(new TScriptingEngineModule(*engine, "X", "М"));
    EXPECT_EQ(test::AssertionOf([&] { engine->Storage()->ModuleAdded(*module); }),
              "Scripting module without access control");
    EXPECT_EQ(test::AssertionOf([&] { engine->Storage()->IsAutostart(*module); }),
              "Scripting module without access control");
}

} // namespace
} // namespace korvo
