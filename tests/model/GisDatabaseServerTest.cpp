// The open database against the built KorvoServer: opening and closing with
// their events, handlers, long-operation texts and work-log lines; a load
// that fails closes the session; areas, projects, project contents and
// relations made by one database are heard by a second one (another user,
// since each session is one user's) and stay in the server's database.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "model/Areas.h"
#include "model/GisDatabaseRecorders.h"
#include "model/Projects.h"
#include "model/UndoManagers.h"
#include "platform/CodePages.h"
#include "render/RasterFileProviders.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestStoredObjects.h"

namespace korvo::test {
namespace {

// A provider whose load fails after the others loaded.
class TFailingLoadProvider final : public TTestStoredObjectProvider {
public:
    using TTestStoredObjectProvider::TTestStoredObjectProvider;
    // The base class is not called, so the load ends with this exception each time it is tried.
    void LoadAll() override { throw EStoredObject("Сбой загрузки"); }
};

// The letter is passed as a string because a Cyrillic letter takes two bytes in UTF-8. The count
// is in letters: "П" taken 200 times is 400 bytes long.
std::string GisLetters(const char* letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
}

// Gives each test a running server, a description of its first database and a journal shared by
// the long-operation recorder, the event client and the handlers. The constructor also changes
// settings that live outside the fixture, so whatever it changes there the destructor has to set
// again, or it would carry over into the next test.
class GisDatabaseServerTest : public ::testing::Test {
protected:
    GisDatabaseServerTest() {
        LogServerErrorsOnly = false;
        // The recorder refers to journal_, so it must be uninstalled while journal_ still exists.
        // The destructor body does that, since members are destroyed only after it has run.
        previousServices_ = SetUIServices(std::make_shared<TRecordingLongOperations>(journal_));
        savedWorkLog_ = WorkLog().FileName();
        // Moves the work log into the test's own folder, so that WorkLogTexts reads only what this
        // test caused.
        WorkLog().SetFileName(config_.Folder / "work.log");
        // This connection serves only to learn the database ID, taken from the first cell of the
        // first row. It is released when the constructor ends; the tests open connections of their
        // own.
        const ComPtr<IKorvoClient> client = server_.Connect();
        const std::string dbId =
            client->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
        info_ = ComPtr<TDbInfo>(new TDbInfo(dbId));
        // The port is known only once the server fixture is running, so the address is put
        // together here.
        info_->Server = "127.0.0.1:" + std::to_string(server_.Port());
    }
    ~GisDatabaseServerTest() override {
        SetUIServices(previousServices_);
        WorkLog().SetFileName(savedWorkLog_);
        LogServerErrorsOnly = true;
    }

    // Writes db's events and handlers into the journal.
    void Record(TGisDatabase& db) {
        // events_ and the handlers refer to the fixture, which outlives a database declared in a
        // test body. Call Record before Open, or the opening events are missed.
        db.NotifyList().AddClient(&events_);
        db.OnActivated = [this](TGisDatabase&) { journal_.push_back("activated"); };
        db.OnDeactivating = [this](TGisDatabase&) { journal_.push_back("deactivating"); };
    }
    // The description and the user name have to be in place before SetActive, which does the
    // connecting. Its exceptions pass through to the caller, and the failure tests rely on that.
    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // Serves both databases' notifications until notes holds line.
    bool Hears(TGisDatabase& db, const TStoredObjectNotes& notes, const std::string& line) {
        // On each turn the condition processes the messages waiting for db and then searches all
        // lines collected so far. A line that arrived before the call therefore counts as heard,
        // and several lines can be awaited in any order.
        return PumpMessagesUntil(queue_, [&] {
            db.DbClient().ProcessServerMessages();
            return std::find(notes.Lines.begin(), notes.Lines.end(), line) != notes.Lines.end();
        });
    }
    // Notes of the given providers of db.
    static void Watch(TGisDatabase& db, TStoredObjectNotes& notes, std::initializer_list<TStoredObjectKind> kinds) {
        // Clients are added to the providers as they are at this moment. Tests call this after
        // opening, so that the notes hold later changes and not the first load.
        for (const TStoredObjectKind kind : kinds) db.GetProvider(kind).NotifyList().AddClient(&notes.Client);
    }
    // The work-log lines without their date and time.
    std::vector<std::string> WorkLogTexts() const {
        // A log line is a date, a time and a text parted by tabs. Only the first two tabs are cut
        // off, so a text with its own tab, such as user name and message, stays whole. Lines with
        // fewer than two tabs are skipped.
        std::vector<std::string> texts;
        const std::string log = Cp1251ToUtf8(ReadFileBytes(config_.Folder / "work.log"));
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find("\r\n", start);
            // A last line without a line break runs to the end of the log.
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            const size_t time = line.find('\t');
            const size_t text = time == std::string::npos ? time : line.find('\t', time + 1);
            if (text != std::string::npos) texts.push_back(line.substr(text + 1));
            // After such a last line start lies beyond the size, which the loop condition takes as
            // the end.
            start = end + 2;
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse, so the queue and the folder are
    // there before the server starts and remain until it is gone.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    std::vector<std::string> journal_;
    // Codes are journalled as plain numbers, so the expected lists show "event 0" to "event 3".
    TGisDatabaseNotifyClient events_{
        [this](TGisDatabase&, int32_t code) { journal_.push_back("event " + std::to_string(code)); }};
    std::shared_ptr<TUIServices> previousServices_;
    std::string savedWorkLog_;
};

TEST_F(GisDatabaseServerTest, OpensOnceAndClosesInOrder) {
    TGisDatabase db;
    Record(db);
    Open(db, kTestAdministratorName);
    // The second activation must do nothing: the journal compared below holds a single opening.
    db.SetActive(true);
    ASSERT_TRUE(db.Active());
    // The order is the point here. The load has its own long operation inside the outer one, event
    // 0 comes between connecting and loading, and event 1 and the handler come after the load but
    // before the outer operation ends.
    EXPECT_EQ(journal_, (std::vector<std::string>{"long+", "text Устанавливается соединение с сервером данных...",
                                                  "text Открывается база данных...", "event 0", "long+",
                                                  "text Происходит инициализация...", "long-", "event 1",
                                                  "activated", "long-"}));
    EXPECT_FALSE(db.ServerVersion().empty());
    EXPECT_TRUE(db.UndoManager().UndoFileOpen());
    EXPECT_TRUE(db.RasterFileProvider().RemoteFiles());
    const std::string caption = info_->GetDisplayCaption();
    // The search text stops at the colon because the port differs from run to run.
    EXPECT_NE(caption.find(" (на 127.0.0.1:"), std::string::npos) << caption;

    const ComPtr<TDbInfo> other(new TDbInfo("другая"));
    // While the database is open a different description is refused, but setting the one already
    // in use is accepted, as the next check shows.
    EXPECT_EQ(MessageOf<EGisDatabase>([&] { db.SetDbInfo(other.Get()); }),
              "Ошибка установки информации о базе данных:\r\nАктивизирована другая база данных");
    EXPECT_NO_THROW(db.SetDbInfo(info_.Get()));

    journal_.clear();
    db.SetActive(false);
    // Closing twice must give one set of closing lines, just as opening twice gave one set of
    // opening lines.
    db.SetActive(false);
    EXPECT_FALSE(db.Active());
    // The handler runs ahead of both closing events.
    EXPECT_EQ(journal_, (std::vector<std::string>{"deactivating", "event 2", "event 3"}));
    EXPECT_TRUE(db.ServerVersion().empty());
    EXPECT_FALSE(db.UndoManager().UndoFileOpen());
    EXPECT_FALSE(db.RasterFileProvider().RemoteFiles());
    EXPECT_FALSE(db.DbClient().Db);
    // The log holds one line for connecting and one for disconnecting. Each text starts with the
    // user's name and a tab, which WorkLogTexts leaves in place.
    EXPECT_EQ(WorkLogTexts(),
              (std::vector<std::string>{"Администратор\tПрисоединение к БД \"" + caption + "\"",
                                        "Администратор\tОтсоединение от БД \"" + caption + "\""}));

    // It opens again, with the same parts.
    journal_.clear();
    // The description and user name are not set again, so the database must have kept them through
    // the close.
    db.SetActive(true);
    EXPECT_TRUE(db.Active());
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "activated"), 1);
}

TEST_F(GisDatabaseServerTest, DestroyingAnOpenDatabaseClosesItFirst) {
    // Held by pointer so that the destructor runs at a chosen point, with the journal and the log
    // still there to be checked afterwards.
    auto db = std::make_unique<TGisDatabase>();
    Record(*db);
    Open(*db, kTestAdministratorName);
    ASSERT_TRUE(db->Active());
    const std::string caption = info_->GetDisplayCaption();
    journal_.clear();
    // Destruction must leave the same journal lines and log entry as SetActive(false).
    db.reset();
    EXPECT_EQ(journal_, (std::vector<std::string>{"deactivating", "event 2", "event 3"}));
    EXPECT_EQ(WorkLogTexts(),
              (std::vector<std::string>{"Администратор\tПрисоединение к БД \"" + caption + "\"",
                                        "Администратор\tОтсоединение от БД \"" + caption + "\""}));
    // A closed one goes without a word.
    journal_.clear();
    {
        // Has handlers and an event client but is never opened, so its destruction has nothing to
        // announce.
        TGisDatabase closed;
        Record(closed);
    }
    EXPECT_TRUE(journal_.empty());
}

TEST_F(GisDatabaseServerTest, FailedLoadClosesTheSessionAndRaises) {
    // A separate session that stays open throughout. It creates the user for the database under
    // test and later asks the server who is still connected.
    TKorvoServerSession admin;
    admin.Attach(server_);
    MakeTestUser(admin.Db, "Петров");

    TGisDatabase db;
    Record(db);
    // Constructed on the provider list before opening, so its LoadAll takes part in the load. The
    // test owns it and deletes it further down.
    auto* failing = new TFailingLoadProvider(&db.ProviderList(), sokRasterMaps);
    EXPECT_EQ(MessageOf<EStoredObject>([&] { Open(db, "Петров"); }), "Сбой загрузки");
    EXPECT_FALSE(db.Active());
    EXPECT_FALSE(db.DbClient().Db);
    // Event 1 and "activated" are absent because the load did not finish. The closing lines still
    // appear, and they come before the outer operation ends, so each "long+" has its "long-" even
    // on this path.
    EXPECT_EQ(journal_, (std::vector<std::string>{"long+", "text Устанавливается соединение с сервером данных...",
                                                  "text Открывается база данных...", "event 0", "long+",
                                                  "text Происходит инициализация...", "long-", "deactivating",
                                                  "event 2", "event 3", "long-"}));
    EXPECT_EQ(WorkLogTexts().size(), 1u);

    // The server lets the session go.
    const ComPtr<IKorvoServer> root = admin.Client->CreateKorvoServer();
    // Counts the rows whose element 3 equals the user name. A result that is not a one-dimensional
    // array counts as no sessions, and both bounds belong to the range.
    const auto sessionsOf = [&](const std::string& userName) {
        const Variant rows = root->GetConnectionInfo();
        int count = 0;
        if (rows.DimCount() != 1) return count;
        for (int32_t i = rows.LowBound(1); i <= rows.HighBound(1); ++i)
            if (rows.GetElementAt(i).GetElementAt(3).AsString() == userName) ++count;
        return count;
    };
    // The server may drop the session a little after the client has closed, so the count is polled
    // instead of being read once.
    EXPECT_TRUE(PumpMessagesUntil(queue_, [&] { return sessionsOf("Петров") == 0; }));

    // With the failing provider gone the same database object can load, which shows that the
    // failed attempt left it usable.
    delete failing;
    journal_.clear();
    db.SetActive(true);
    EXPECT_TRUE(db.Active());
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "activated"), 1);
}

TEST_F(GisDatabaseServerTest, NewObjectsReachTheOtherDatabase) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    // The user must exist before the second database logs on, so it is created through the first
    // one's session.
    MakeTestUser(first.DbClient(), "Петров");
    TGisDatabase second;
    Open(second, "Петров");
    TStoredObjectNotes firstNotes, secondNotes;
    Watch(first, firstNotes, {sokAreas, sokProjects, sokProjectContents, sokRelations});
    Watch(second, secondNotes, {sokAreas, sokProjects, sokProjectContents, sokRelations});

    TArea* area = first.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    // The name is longer than what is kept: 200 letters are given here, and the second database is
    // later expected to see 128.
    TProject* project = first.CreateProject(area->ID(), GisLetters("П", 200));
    TProjectContent* content = project->AddMap("0001000000AA");
    auto& relations = first.GetProvider(sokRelations);
    // Unlike the area and the project, the relation is put together by hand: it gets a generated
    // ID, its fields are filled in, and only then is it appended, so that the other database
    // receives the finished values.
    const ComPtr<TRelation> relation(new TRelation(&relations, first.DbClient().GenerateID()));
    relation->Name = "Отношение";
    relation->Reaction1 = zetrMoveObject;
    relation->Reaction2 = zetrProhibitMoving;
    relation->LayerID1 = "0001000000AA";
    relation->LayerID2 = "0001000000BB";
    relation->Append();

    // Each object gives code 0 and then code 1, both marked L. No messages are pumped before this
    // check, so local notes must arrive during the calls themselves.
    EXPECT_EQ(firstNotes.Lines, (std::vector<std::string>{
                                    "0 " + area->ID() + " L", "1 " + area->ID() + " L", "0 " + project->ID() + " L",
                                    "1 " + project->ID() + " L", "0 " + content->ID() + " L",
                                    "1 " + content->ID() + " L", "0 " + relation->ID() + " L",
                                    "1 " + relation->ID() + " L"}));
    ASSERT_EQ(area->Projects().Count(), 1);
    ASSERT_EQ(project->Contents().Count(), 1);
    // The order of the layers matters. Layer 1 is ...AA and layer 2 is ...BB, so asking from BB to
    // AA gives Reaction2, and asking from AA to BB gives Reaction1, as checked on the second
    // database below.
    EXPECT_EQ(GetRelationKind(relations, "0001000000BB", "0001000000AA"), zetrProhibitMoving);

    // The remaining checks read the second database's objects, so all four must have arrived
    // first. R marks a change that came from elsewhere.
    for (const TStoredObject* made : std::initializer_list<const TStoredObject*>{area, project, content,
                                                                                 relation.Get()})
        ASSERT_TRUE(Hears(second, secondNotes, "1 " + made->ID() + " R")) << made->ID();
    // The cast is unchecked and relies on the areas provider holding only TArea objects.
    auto* seenArea = static_cast<TArea*>(second.GetProvider(sokAreas).GetObject(area->ID()));
    EXPECT_EQ(seenArea->Name, "Территория 1");
    EXPECT_EQ(seenArea->Bounds.X2, 1010);
    EXPECT_EQ(seenArea->Bounds.Y2, 2020);
    auto* seenProject = static_cast<TProject*>(second.GetProvider(sokProjects).GetObject(project->ID()));
    // The limit is counted in letters, not bytes: 128 of these letters take 256 bytes.
    EXPECT_EQ(seenProject->Name, GisLetters("П", 128));
    EXPECT_EQ(seenProject->AreaID, area->ID());
    // The received objects must also be linked to each other: the area lists its project and the
    // project its content.
    ASSERT_EQ(seenArea->Projects().Count(), 1);
    ASSERT_EQ(seenProject->Contents().Count(), 1);
    EXPECT_EQ(seenProject->GetContent(0)->MapID, "0001000000AA");
    auto& seenRelations = second.GetProvider(sokRelations);
    EXPECT_EQ(GetRelationKind(seenRelations, "0001000000AA", "0001000000BB"), zetrMoveObject);
    EXPECT_EQ(GetRelationKind(seenRelations, "0001000000BB", "0001000000AA"), zetrProhibitMoving);
    EXPECT_TRUE(RelationExists(seenRelations, "0001000000BB", "0001000000AA"));

    // Including and excluding maps: the map's state decides before the rights.
    EXPECT_EQ(MessageOf<EStoredObject>([&] { project->AddMap("0001000000AA"); }),
              "Ошибка включения карты в проект: карта уже включена в проект");
    EXPECT_EQ(MessageOf<EStoredObject>([&] { seenProject->AddMap("0001000000AA"); }),
              "Ошибка включения карты в проект: карта уже включена в проект");
    // Here the map's state allows the call, so the missing right is what refuses it.
    EXPECT_EQ(MessageOf<EStoredObject>([&] { seenProject->AddMap("0001000000CC"); }),
              "У Вас нет прав включать карты в проект");
    EXPECT_EQ(MessageOf<EStoredObject>([&] { seenProject->RemoveMap("0001000000AA"); }),
              "У Вас нет прав исключать карты из проекта");
    EXPECT_EQ(MessageOf<EStoredObject>([&] { seenProject->RemoveMap("0001000000CC"); }),
              "Ошибка исключения карты из проекта: карта не включена в проект");
    EXPECT_EQ(MessageOf<EStoredObject>([&] { project->RemoveMap("0001000000CC"); }),
              "Ошибка исключения карты из проекта: карта не включена в проект");
    // None of the refused calls may have changed the contents.
    EXPECT_EQ(seenProject->Contents().Count(), 1);

    std::string accessClass;
    TStringList chain;
    second.GetObjectAccessInfo(project->ID(), accessClass, chain);
    EXPECT_EQ(accessClass, "PROJECT");
    // The chain runs from the nearest owner outwards: the project's area, then NOID where there is
    // no further owner.
    EXPECT_EQ(chain.CommaText(), area->ID() + ",NOID");

    // A third database loads what the server kept.
    TGisDatabase third;
    MakeTestUser(first.DbClient(), "Сидоров");
    // Opened after all the changes, so what it holds comes from its load and not from
    // notifications. It needs a third user because the other two have sessions open.
    Open(third, "Сидоров");
    auto* loadedProject = static_cast<TProject*>(third.GetProvider(sokProjects).GetObject(project->ID()));
    ASSERT_EQ(loadedProject->Contents().Count(), 1);
    EXPECT_EQ(loadedProject->GetContent(0)->ID(), content->ID());
    EXPECT_EQ(static_cast<TArea*>(third.GetProvider(sokAreas).GetObject(area->ID()))->Projects().Count(), 1);
}

TEST_F(GisDatabaseServerTest, DeletingAnAreaDeletesItsProjectsFirst) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    MakeTestUser(first.DbClient(), "Петров");
    TGisDatabase second;
    Open(second, "Петров");

    TArea* area = first.CreateArea("Территория 2", {0, 0, 1000, 1000}, 0, 0.0);
    TProject* project = first.CreateProject(area->ID(), "Проект 2");
    // The IDs are copied now because the objects must not be used once they are deleted, while the
    // checks still need them afterwards.
    const std::string areaID = area->ID(), projectID = project->ID();
    const std::string content1 = first.CreateProjectContent(projectID, "0001000000AA")->ID();
    const std::string content2 = first.CreateProjectContent(projectID, "0001000000BB")->ID();
    TStoredObjectNotes secondNotes;
    Watch(second, secondNotes, {sokAreas, sokProjects, sokProjectContents});
    // Waits for the content made last, so that the creation notes are in before the lines are
    // cleared and cannot mix with the notes of the deletion.
    ASSERT_TRUE(PumpMessagesUntil(queue_, [&] {
        second.DbClient().ProcessServerMessages();
        return second.GetProvider(sokProjectContents).ObjectExists(content2);
    }));

    secondNotes.Lines.clear();

    // A content that refuses to go stops the cascade and keeps the area.
    TStoredObjectNotes firstNotes;
    Watch(first, firstNotes, {sokAreas, sokProjects, sokProjectContents});
    // Throwing from the notification is how a client refuses. The ID test lets content1 go and
    // stops at content2, which leaves the cascade half done.
    TStoredObjectNotifyClient refusal([&](TStoredObject* object, int32_t code, bool) {
        if (code == socDeleting && object->ID() == content2) throw EStoredObject("Отказ");
    });
    first.GetProvider(sokProjectContents).NotifyList().AddClient(&refusal);
    EXPECT_EQ(MessageOf<EStoredObject>([&] { area->Delete(); }), "Отказ");
    EXPECT_TRUE(first.GetProvider(sokAreas).ObjectExists(areaID));
    EXPECT_TRUE(first.GetProvider(sokProjects).ObjectExists(projectID));
    // The cascade is not rolled back: content1, deleted before the refusal, stays deleted.
    EXPECT_FALSE(first.GetProvider(sokProjectContents).ObjectExists(content1));
    EXPECT_TRUE(first.GetProvider(sokProjectContents).ObjectExists(content2));
    // The announcements run from area to project to content, and only content1 gets its code 5.
    // The refused content2 still shows code 4, as firstNotes was added ahead of the refusing
    // client.
    EXPECT_EQ(firstNotes.Lines,
              (std::vector<std::string>{"4 " + areaID + " L", "4 " + projectID + " L", "4 " + content1 + " L",
                                        "5 " + content1 + " L", "4 " + content2 + " L"}));

    // Each dependent goes with codes 4 and 5, contents before their project.
    first.GetProvider(sokProjectContents).NotifyList().RemoveClient(&refusal);
    firstNotes.Lines.clear();
    // The second attempt picks up what is left, so content1 no longer appears in the lines.
    area->Delete();
    EXPECT_EQ(firstNotes.Lines,
              (std::vector<std::string>{"4 " + areaID + " L", "4 " + projectID + " L", "4 " + content2 + " L",
                                        "5 " + content2 + " L", "5 " + projectID + " L", "5 " + areaID + " L"}));
    // The area is the last to go, so once its line is heard the earlier ones should be there too.
    ASSERT_TRUE(Hears(second, secondNotes, "5 " + areaID + " R"));
    // The other database hears only completed deletions, code 5, and no announcements with code 4.
    // content1 comes first, from the attempt that was refused.
    EXPECT_EQ(secondNotes.Lines,
              (std::vector<std::string>{"5 " + content1 + " R", "5 " + content2 + " R", "5 " + projectID + " R",
                                        "5 " + areaID + " R"}));
    EXPECT_EQ(second.GetProvider(sokProjectContents).GetCount(), 0);
}

TEST_F(GisDatabaseServerTest, RefusedLogonLeavesTheDatabaseClosed) {
    TGisDatabase db;
    Record(db);
    // The wrong password has to be set before Open, since the logon happens inside it.
    db.SetLogonPassword("неверный");
    // Only the fact that an error with some message is raised is checked, not its wording.
    EXPECT_NE(MessageOf<Exception>([&] { Open(db, kTestAdministratorName); }), "");
    EXPECT_FALSE(db.Active());
    EXPECT_FALSE(db.DbClient().Db);
    // The refusal comes before the database is opened, so there are no events and no handler
    // calls, but the long operation is still ended.
    EXPECT_EQ(journal_, (std::vector<std::string>{"long+", "text Устанавливается соединение с сервером данных...",
                                                  "long-"}));
    // The password reaches no log.
    const std::string log = ReadFileBytes(config_.Folder / "work.log");
    // The log is in windows-1251 and the literal in UTF-8. Without the conversion the search could
    // not match, and the check would pass whatever the log held.
    EXPECT_EQ(Cp1251ToUtf8(log).find("неверный"), std::string::npos);
}

TEST_F(GisDatabaseServerTest, AddonDataGroupsAndFailedAppends) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TAddonDataHelper& addonData = db.DbClient().AddonData;
    // Empty data means removal, so for a name that is not there yet nothing may be created.
    db.SetAddonData("Модуль", {});
    EXPECT_FALSE(addonData.IsExists("Модуль"));
    db.SetAddonData("Модуль", Bytes("first"));
    EXPECT_EQ(addonData.Get("Модуль"), std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
    // Replaces five bytes with one, to show that nothing of the longer value is left behind.
    db.SetAddonData("Модуль", Bytes("2"));
    EXPECT_EQ(addonData.Get("Модуль"), std::vector<uint8_t>({'2'}));
    db.SetAddonData("Модуль", {});
    EXPECT_FALSE(addonData.IsExists("Модуль"));

    const int32_t number = db.AddIDGroup("Внешняя группа");
    EXPECT_GT(number, 0);
    // The groups are fetched afresh, so the number returned by AddIDGroup is compared with what
    // the list holds under that name.
    const std::unique_ptr<TIDGroupList> groups = db.GetIDGroups();
    int32_t found = 0;
    EXPECT_TRUE(groups->FindNumber("Внешняя группа", found));
    EXPECT_EQ(found, number);

    // An append refused on the way leaves no object.
    TStoredObjectNotifyClient refusal([](TStoredObject*, int32_t code, bool) {
        if (code == socAppending) throw EStoredObject("Отказ");
    });
    auto& areas = db.GetProvider(sokAreas);
    const int before = areas.GetCount();
    areas.NotifyList().AddClient(&refusal);
    EXPECT_EQ(MessageOf<EStoredObject>([&] { db.CreateArea("Лишняя", {0, 0, 1, 1}, 0, 0.0); }), "Отказ");
    EXPECT_EQ(areas.GetCount(), before);
}

} // namespace
} // namespace korvo::test
