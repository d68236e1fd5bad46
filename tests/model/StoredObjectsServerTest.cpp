// Stored objects against the built KorvoServer: a test kind over the
// projects storage (a 129-byte caption field and 13 raw bytes, the layout of
// that storage) is loaded, appended, saved, locked and deleted by one
// session, while a second session hears every change through the storage's
// channel and a third loads what the server kept. A user attaches once, so
// the other sessions are made users.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/TestStoredObjects.h"

namespace korvo::test {
namespace {

// One desktop program: its session and a provider list with the test kind.
struct TStoredObjectsSession {
    TKorvoServerSession Session;
    std::unique_ptr<TStoredObjectProviderList> List;
    TTestStoredObjectProvider* Provider = nullptr;
    TStoredObjectNotes Notes;

    void Attach(const TKorvoServerFixture& server, const std::string& userName = kTestAdministratorName) {
        List = std::make_unique<TStoredObjectProviderList>(nullptr, &Session.Db, nullptr, nullptr);
        Provider = new TTestStoredObjectProvider(List.get(), sokProjects);
        Provider->NotifyList().AddClient(&Notes.Client);
        Session.Attach(server, userName);
        List->LoadAll();
    }
    TTestStoredObject* Object(const std::string& id) const {
        return static_cast<TTestStoredObject*>(Provider->GetObject(id));
    }
};

class StoredObjectsServerTest : public ::testing::Test {
protected:
    StoredObjectsServerTest() {
        LogServerErrorsOnly = false;
        first_.Attach(server_);
        // An administrator: the server enforces the rights of his changes.
        MakeTestUser(first_.Session.Db, "Петров", {"000000000004"});
        second_.Attach(server_, "Петров");
    }
    ~StoredObjectsServerTest() override { LogServerErrorsOnly = true; }

    // Serves the session's notifications until it has heard line.
    bool Hears(TStoredObjectsSession& session, const std::string& line) {
        return PumpMessagesUntil(queue_, [&] {
            session.Session.Db.ProcessServerMessages();
            const auto& lines = session.Notes.Lines;
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    TMessageQueue queue_;
    TKorvoServerFixture server_;
    TStoredObjectsSession first_;
    TStoredObjectsSession second_;
};

TEST_F(StoredObjectsServerTest, ChangesOfOneSessionReachTheOther) {
    EXPECT_EQ(first_.Provider->GetCount(), 0);
    const std::string id = first_.Session.Db.GenerateID();
    ASSERT_EQ(id.size(), 12u);
    TTestStoredObject* made = first_.Provider->Make(id, "Дороги");
    made->Tail[0] = 3;
    made->Tail[1] = 'G';
    made->Append();
    ASSERT_TRUE(Hears(second_, "1 " + id + " R"));
    TTestStoredObject* seen = second_.Object(id);
    EXPECT_EQ(seen->Caption, "Дороги");
    EXPECT_EQ(seen->Tail, made->Tail);

    made->Caption = "Реки";
    made->Save();
    ASSERT_TRUE(Hears(second_, "3 " + id + " R"));
    EXPECT_EQ(seen->Caption, "Реки");

    made->Lock();
    EXPECT_EQ(made->GetLockType(), StoredObjectLockedHere);
    ASSERT_TRUE(Hears(second_, "6 " + id + " R"));
    EXPECT_EQ(seen->GetLockType(), StoredObjectLockedByOther);
    EXPECT_NE(MessageOf<Exception>([&] { seen->Lock(); }), "");
    made->Unlock();
    ASSERT_TRUE(Hears(second_, "7 " + id + " R"));
    EXPECT_EQ(seen->GetLockType(), StoredObjectNotLocked);

    const ComPtr<TStoredObject> keep(seen);
    made->Delete();
    ASSERT_TRUE(Hears(second_, "5 " + id + " R"));
    EXPECT_EQ(second_.Provider->GetCount(), 0);
    EXPECT_EQ(second_.Notes.Lines, (std::vector<std::string>{"1 " + id + " R", "3 " + id + " R", "6 " + id + " R",
                                                             "7 " + id + " R", "5 " + id + " R"}));

    // A change of the second session: once the first hears it, it has
    // served the echoes of its own changes too, which it did not announce.
    const std::string other = second_.Session.Db.GenerateID();
    second_.Provider->Make(other, "Мосты")->Append();
    ASSERT_TRUE(Hears(first_, "1 " + other + " R"));
    EXPECT_EQ(first_.Notes.Lines,
              (std::vector<std::string>{"0 " + id + " L", "1 " + id + " L", "2 " + id + " L", "3 " + id + " L",
                                        "4 " + id + " L", "5 " + id + " L", "1 " + other + " R"}));
    EXPECT_EQ(first_.Provider->GetCount(), 1);
}

TEST_F(StoredObjectsServerTest, ANewSessionLoadsWhatTheServerKept) {
    for (const char* caption : {"карта", "Zebra", "Ёлки", "map", "Карта"})
        first_.Provider->Make(first_.Session.Db.GenerateID(), caption)->Append();
    MakeTestUser(first_.Session.Db, "Сидоров");
    TStoredObjectsSession third;
    third.Attach(server_, "Сидоров");
    EXPECT_EQ(third.Provider->Captions(), (std::vector<std::string>{"map", "Zebra", "Ёлки", "Карта", "карта"}));
    for (int i = 0; i < third.Provider->GetCount(); ++i) {
        const TTestStoredObject* loaded = third.Provider->Test(i);
        EXPECT_EQ(first_.Object(loaded->ID())->Caption, loaded->Caption);
        EXPECT_FALSE(loaded->ReadIncomplete());
    }
    // The server refuses a second append of the same ID: nothing changes here.
    const std::string taken = third.Provider->Test(0)->ID();
    const ComPtr<TStoredObject> twin(third.Provider->Make(taken, "twin"));
    TStoredObjectNotes notes;
    third.Provider->NotifyList().AddClient(&notes.Client);
    EXPECT_NE(MessageOf<Exception>([&] { twin->Append(); }), "");
    EXPECT_EQ(notes.Lines, std::vector<std::string>{"0 " + taken + " L"});
    EXPECT_EQ(third.Provider->GetCount(), 5);
}

} // namespace
} // namespace korvo::test
