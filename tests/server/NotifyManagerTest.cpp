// The notify manager with raw loopback clients: subject codes, the notify
// logs of publications, delivery to the subscribed connection records only,
// and the packet bytes against a packet built by hand.
#include "server/NotifyManagers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "platform/Exceptions.h"
#include "server/DbConnections.h"
#include "server/SimpleOrbServer.h"

namespace korvo {
namespace {

using test::Int32Bytes;
using test::PumpUntil;
using test::RawClient;
using test::RawPacket;

// A broker that serves no classes: only its connections matter here.
class TBareServer : public TOrbServer {
public:
    explicit TBareServer(TMessageQueue& queue) : TOrbServer(&queue) {}

protected:
    void CreateObject(const std::string&, TOrbStubClass&, ComPtr<IUnknown>&) override {}
};

// Logs that write "subject:user:data" lines ("-" without a sender record).
class TRecordingLog : public TRefObject, public IDbNotifyLog {
public:
    TRecordingLog(std::vector<std::string>& lines, std::string subject)
        : lines_(lines), subject_(std::move(subject)) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    void Notify(const TDbConnection* connection, const Variant& payload) override {
        lines_.push_back(subject_ + ":" + (connection ? connection->UserName : "-") + ":" +
                         payload.ChangeType(varOleStr).StringRef());
    }

private:
    std::vector<std::string>& lines_;
    std::string subject_;
};

class TRecordingLogSource : public TDbNotifyLogSource {
public:
    std::vector<std::string> lines;
    std::vector<std::string> asked;

    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override {
        asked.push_back(subject);
        return ComPtr<IDbNotifyLog>(new TRecordingLog(lines, subject));
    }
};

struct NotifyManagerTest : ::testing::Test {
    TMessageQueue queue;
    TDbConnectionList records;
    TRecordingLogSource logs;
    TBareServer server{queue};
    TNotifyManager notify{server, logs, records};
    std::vector<std::unique_ptr<RawClient>> clients;

    NotifyManagerTest() { server.SetActive(true); }

    // Connects n raw clients (connections 1..n) and gives each a record "userK".
    void Connect(int n) {
        for (int i = 1; i <= n; ++i) {
            clients.push_back(std::make_unique<RawClient>(queue, server.ListeningPort()));
            EXPECT_TRUE(PumpUntil(queue, [&] { return server.GetConnectionIDs().size() == size_t(i); }));
            records.Add(std::make_unique<TDbConnection>(i, "", "user" + std::to_string(i), "", ""));
        }
    }

    // A marker to every connection: what a client reads before it came after nothing else.
    void SendMarker() { server.SendNotification(0, 9, 9, {}); }
    static bool IsMarker(const RawPacket& packet) { return packet.Receiver == 9 && packet.Command == 9; }
};

TEST_F(NotifyManagerTest, SubjectsGetCodesInRegistrationOrder) {
    EXPECT_EQ(notify.SubjectCount(), 1);
    EXPECT_EQ(notify.SubjectName(0), "");
    EXPECT_EQ(notify.RegisterSubject("SysCommand"), 1);
    EXPECT_EQ(notify.RegisterSubject("SysDbTable"), 2);
    EXPECT_EQ(notify.RegisterSubject("sysdbtable"), 2);
    EXPECT_EQ(notify.RegisterSubject("Слой"), 3);
    EXPECT_EQ(notify.RegisterSubject("СЛОЙ"), 3);
    EXPECT_EQ(notify.RegisterSubject("SysMapImage"), 4);
    EXPECT_EQ(notify.SubjectName(2), "SysDbTable");
    // One log per subject, asked for when it is registered; entry 0 for no name.
    EXPECT_EQ(logs.asked, (std::vector<std::string>{"", "SysCommand", "SysDbTable", "Слой", "SysMapImage"}));
}

TEST_F(NotifyManagerTest, PublicationReachesSubscribedRecordsAsHandBuiltPacket) {
    Connect(3);
    const int32_t code = notify.RegisterSubject("SysMapObjects");
    records.Get(0).Subscribe(code);
    records.Get(2).Subscribe(code);
    records.Get(2).Subscribe(code + 1); // another subject does not count

    EXPECT_EQ(notify.PublishFrom(1, code, Variant::AnsiString("Слой")), 2);
    SendMarker();

    // Int32 sender, Int32 code, then the variant: tag varString, count, windows-1251 bytes.
    const std::string body =
        Int32Bytes(1) + Int32Bytes(code) + std::string("\x00\x01", 2) + Int32Bytes(4) + "\xD1\xEB\xEE\xE9";
    for (const int index : {0, 2}) {
        const RawPacket packet = clients[index]->Read();
        EXPECT_EQ(
            test::PacketBytes(packet.Kind, packet.Sequence, packet.Receiver, packet.Command, packet.Body),
            test::PacketBytes(1, 0, 1, 0, body));
        EXPECT_TRUE(IsMarker(clients[index]->Read()));
    }
    EXPECT_TRUE(IsMarker(clients[1]->Read())); // not subscribed: nothing before the marker
    EXPECT_EQ(logs.lines, (std::vector<std::string>{"SysMapObjects:user1:Слой"}));
}

TEST_F(NotifyManagerTest, UnknownAndUnsubscribedCodesReachNobody) {
    Connect(2);
    const int32_t code = notify.RegisterSubject("SysPrefs");
    EXPECT_EQ(notify.PublishFrom(1, code, Variant(int32_t{1})), 0);
    EXPECT_EQ(notify.PublishFrom(1, 77, Variant(int32_t{2})), 0); // not registered: not logged
    EXPECT_EQ(notify.PublishFrom(1, -1, Variant(int32_t{3})), 0);
    // The sender without a record is logged without one.
    EXPECT_EQ(notify.PublishFrom(5, code, Variant(int32_t{4})), 0);
    EXPECT_EQ(logs.lines, (std::vector<std::string>{"SysPrefs:user1:1", "SysPrefs:-:4"}));
    SendMarker();
    for (const auto& client : clients)
        EXPECT_TRUE(IsMarker(client->Read()));
}

TEST_F(NotifyManagerTest, CodeZeroIsNeverLoggedAndReachesItsSubscribers) {
    Connect(2);
    records.Get(1).Subscribe(0);
    EXPECT_EQ(notify.PublishFrom(2, 0, Variant(int32_t{7})), 1);
    EXPECT_TRUE(logs.lines.empty());
    // The sender receives its own publication; outside a request the sender is 0.
    EXPECT_EQ(notify.Publish(0, Variant::Null()), 1);
    const RawPacket first = clients[1]->Read();
    EXPECT_EQ(first.Body, Int32Bytes(2) + Int32Bytes(0) + std::string("\x03\x00", 2) + Int32Bytes(7));
    const RawPacket second = clients[1]->Read();
    EXPECT_EQ(second.Body, Int32Bytes(0) + Int32Bytes(0) + std::string("\x01\x00", 2));
}

TEST_F(NotifyManagerTest, LatestSubjectIsLoggedLikeTheOthers) {
    Connect(1);
    notify.RegisterSubject("SysCommand");
    const int32_t latest = notify.RegisterSubject("SysBroadcastMessage");
    records.Get(0).Subscribe(latest);
    EXPECT_EQ(notify.PublishFrom(1, latest, Variant(std::string("hi"))), 1);
    EXPECT_EQ(logs.lines, (std::vector<std::string>{"SysBroadcastMessage:user1:hi"}));
    EXPECT_EQ(clients[0]->Read().Receiver, 1);
}

TEST_F(NotifyManagerTest, AClientsSubjectGoesWithItsLastHolderAndItsCodeServesTheNextName) {
    records.Add(std::make_unique<TDbConnection>(1, "", "one", "", ""));
    records.Add(std::make_unique<TDbConnection>(2, "", "two", "", ""));
    const int32_t server = notify.RegisterSubject("SysCommand");
    const int32_t shared = notify.RegisterSubjectFor(1, "Shared");
    EXPECT_EQ(notify.RegisterSubjectFor(2, "SHARED"), shared);
    const int32_t own = notify.RegisterSubjectFor(1, "Own");
    EXPECT_EQ(notify.RegisterSubjectFor(1, "SysCommand"), server);
    records.Get(1).Subscribe(own);
    records.Get(1).Subscribe(own);

    notify.ReleaseConnection(1);
    EXPECT_EQ(notify.SubjectName(own), "");
    EXPECT_EQ(notify.SubjectName(shared), "Shared");
    EXPECT_EQ(notify.SubjectName(server), "SysCommand");
    // A subscription to the freed code hears nothing of the next name.
    EXPECT_FALSE(records.Get(1).IsSubscribed(own));
    EXPECT_EQ(notify.RegisterSubjectFor(2, "Next"), own);
    const int32_t count = notify.SubjectCount();
    EXPECT_EQ(notify.RegisterSubjectFor(2, "own"), count);
    notify.ReleaseConnection(2);
    EXPECT_EQ(notify.SubjectName(shared), "");
    EXPECT_EQ(notify.RegisterSubject("SysCommand"), server);
}

TEST_F(NotifyManagerTest, AClientSubscribesOnlyToCodesInUse) {
    records.Add(std::make_unique<TDbConnection>(1, "", "one", "", ""));
    const int32_t server = notify.RegisterSubject("SysCommand");
    const int32_t freed = notify.RegisterSubjectFor(1, "Own");
    notify.ReleaseConnection(1);
    for (const int32_t code : {0, server})
        notify.Subscribe(records.Get(0), code);
    for (const int32_t code : {freed, -1, notify.SubjectCount()})
        EXPECT_THROW(notify.Subscribe(records.Get(0), code), Exception) << code;
    EXPECT_EQ(records.Get(0).Subscriptions.size(), 2u);
}

} // namespace
} // namespace korvo
