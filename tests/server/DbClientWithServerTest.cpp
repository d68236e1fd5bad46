// Two database client connections against the built KorvoServer: storage,
// map-image and attribute-table notifications with their sender, preference
// cache drops, and a server killed and started again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "remote/DbClients.h"
#include "server/StoragesRig.h"
#include "support/KorvoServerFixture.h"

namespace korvo::test {
namespace {

// One desktop program's database: its connection and its client.
struct TDbClientSession {
    ComPtr<IKorvoClient> Client;
    TDbClient Db;

    void Attach(const TKorvoServerFixture& server, const std::string& userName = "Администратор") {
        Client = server.Connect();
        Db.Connect(Client, server.AttachDb(*Client, userName));
    }
};

class DbClientWithServer : public ::testing::Test {
protected:
    DbClientWithServer() { LogServerErrorsOnly = false; }
    ~DbClientWithServer() override { LogServerErrorsOnly = true; }

    // Serves the queue until done answers true; false after a generous wait.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue_.WaitAndProcess(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The administrator as A, a second user (added by A) as B.
    void AttachBoth() {
        a_.Attach(server_);
        if (!secondUser_) {
            a_.Db.UserManager.AddUser("", SecondUserName, "", "", "");
            secondUser_ = true;
        }
        b_.Attach(server_, SecondUserName);
    }

    static constexpr const char* SecondUserName = "Второй";
    bool secondUser_ = false;
    TMessageQueue queue_;
    TKorvoServerFixture server_;
    TDbClientSession a_, b_;
};

std::vector<uint8_t> DbClientProjectRecord(const std::string& name) {
    return TStorageRecordBytes().Text(name, 129).Id("").Vector();
}

// Counts the "SysDbTable" notifications of kind 2 a client receives.
struct TKindTwoCounter {
    int Count = 0;
    TNotificationHandler Handler{[this](bool, const Variant& data) {
        if (data.GetElementAt(0).AsInteger() == 2) ++Count;
    }};
};

TEST_F(DbClientWithServer, NotificationsCarryTheirSender) {
    AttachBoth();
    ASSERT_NE(a_.Db.ConnectionID, b_.Db.ConnectionID);

    std::vector<std::string> storageA, storageB, imageA, imageB;
    auto storageListener = [](std::vector<std::string>& seen) {
        return [&seen](bool remote, int32_t code, const std::string& id) {
            seen.push_back(std::to_string(remote) + " " + std::to_string(code) + " " + id);
        };
    };
    auto imageListener = [](std::vector<std::string>& seen) {
        return [&seen](int32_t source, int32_t kind, const Geomet::TDRect& rect, const std::string& id) {
            seen.push_back(std::to_string(source) + " " + std::to_string(kind) + " " + id + " " +
                           std::to_string(rect.X2));
        };
    };
    TStorageNotifyClient projectsA(storageListener(storageA)), projectsB(storageListener(storageB));
    TMapImageNotifyClient mapImageA(imageListener(imageA)), mapImageB(imageListener(imageB));
    a_.Db.GetStorageClient(0).NotifyList.AddClient(&projectsA);
    b_.Db.GetStorageClient(0).NotifyList.AddClient(&projectsB);
    a_.Db.MapImageNotifyList.AddClient(&mapImageA);
    b_.Db.MapImageNotifyList.AddClient(&mapImageB);
    TKindTwoCounter kindTwoA, kindTwoB;
    a_.Db.RegisterHandler(a_.Db.DbTableSubject, kindTwoA.Handler);
    b_.Db.RegisterHandler(b_.Db.DbTableSubject, kindTwoB.Handler);

    const std::string id = a_.Db.GetStorageClient(0).AppendData("", DbClientProjectRecord("P1"));
    ASSERT_FALSE(id.empty());
    a_.Db.PublishMapImageChange(1, id, Geomet::TDRect{0, 0, 5, 5});
    // Both answer kind 0 with kind 2, so each sees two; they arrive after the rest.
    a_.Db.PublishDbTableKind(0, "T1", 0, 0, "Table");
    ASSERT_TRUE(PumpUntil([&] { return kindTwoA.Count == 2 && kindTwoB.Count == 2; }));

    EXPECT_EQ(storageA, std::vector<std::string>{"0 0 " + id});
    EXPECT_EQ(storageB, std::vector<std::string>{"1 0 " + id});
    EXPECT_EQ(imageA, std::vector<std::string>{"0 1 " + id + " 5.000000"});
    EXPECT_EQ(imageB, std::vector<std::string>{"1 1 " + id + " 5.000000"});

    a_.Db.UnregisterHandler(kindTwoA.Handler);
    b_.Db.UnregisterHandler(kindTwoB.Handler);
    a_.Db.GetStorageClient(0).NotifyList.RemoveClient(&projectsA);
    b_.Db.GetStorageClient(0).NotifyList.RemoveClient(&projectsB);
    a_.Db.MapImageNotifyList.RemoveClient(&mapImageA);
    b_.Db.MapImageNotifyList.RemoveClient(&mapImageB);
}

TEST_F(DbClientWithServer, AGlobalPreferenceDropsTheOtherClientsCachedValue) {
    AttachBoth();
    TKindTwoCounter kindTwoB;
    b_.Db.RegisterHandler(b_.Db.DbTableSubject, kindTwoB.Handler);
    TUserManagerHelper& usersA = a_.Db.UserManager;
    TUserManagerHelper& usersB = b_.Db.UserManager;
    const std::string user = b_.Db.CurrentUserID;

    usersA.WriteProfileString(0, "", "Colour", "red");
    usersB.WriteProfileString(1, user, "Width", "1");
    // The notice of the write above is served before B reads.
    a_.Db.PublishDbTableKind(0, "T1", 0, 0, "Table");
    ASSERT_TRUE(PumpUntil([&] { return kindTwoB.Count == 2; }));
    EXPECT_EQ(usersB.ReadProfileString(0, "", "Colour", ""), "red");
    ASSERT_EQ(usersB.PrefsCacheCount(), 2u);

    usersA.WriteProfileString(0, "", "Colour", "green");
    usersA.WriteProfileString(1, user, "Width", "2");
    a_.Db.PublishDbTableKind(0, "T2", 0, 0, "Table");
    ASSERT_TRUE(PumpUntil([&] { return kindTwoB.Count == 4; }));
    // Only the scope 0 item went (a per-user write is not published); the
    // next read asks the server.
    EXPECT_EQ(usersB.PrefsCacheCount(), 1u);
    EXPECT_EQ(usersB.ReadProfileString(0, "", "Colour", ""), "green");
    EXPECT_EQ(usersB.ReadProfileString(1, user, "Width", ""), "1");
    b_.Db.UnregisterHandler(kindTwoB.Handler);
}

TEST_F(DbClientWithServer, AfterTheServerIsKilledTheClientsAttachAgain) {
    AttachBoth();
    server_.Kill();

    EXPECT_THROW(b_.Db.GetStorageClient(0).GetData("000100000001"), EServerDisconnect);
    for (TDbClientSession* session : {&b_, &a_}) {
        session->Db.Disconnected = true;
        session->Db.Connect({}, {});
        EXPECT_FALSE(session->Db.Client);
        EXPECT_FALSE(session->Db.Disconnected);
    }

    server_.Start();
    AttachBoth();
    std::vector<std::string> seen;
    TStorageNotifyClient projectsB([&](bool remote, int32_t code, const std::string& id) {
        seen.push_back(std::to_string(remote) + " " + std::to_string(code) + " " + id);
    });
    b_.Db.GetStorageClient(0).NotifyList.AddClient(&projectsB);
    const std::string id = a_.Db.GetStorageClient(0).AppendData("", DbClientProjectRecord("P2"));
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"1 0 " + id});
    b_.Db.GetStorageClient(0).NotifyList.RemoveClient(&projectsB);
}

} // namespace
} // namespace korvo::test
