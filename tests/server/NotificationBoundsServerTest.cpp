// Notifications and their subjects on the built KorvoServer, against
// clients that publish too much or read nothing: a subscriber that falls
// behind loses its connection (and the log says so) while one that reads gets
// every notification; a client's notification is bounded in size, and so is
// the memory the server spends reading a request's values; subject names are
// bounded in length and count per connection and go with the connections
// that registered them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "db/StrMarshals.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerMethods.h"
#include "server/DbObjects.h"
#include "server/ServerProgramRig.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

struct TSession {
    ComPtr<IKorvoClient> Client;
    ComPtr<IKorvoServerDb> Db;
};

// The Int32 of an answer chunk.
int32_t Int32Of(const std::string& bytes) {
    int32_t value = 0;
    if (bytes.size() != 4) throw std::runtime_error("not an Int32 answer: " + std::to_string(bytes.size()));
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

std::string StrBytes(const std::string& text) {
    return Int32Bytes(int32_t(text.size())) + text;
}

class NotificationBoundsServer : public ::testing::Test {
protected:
    explicit NotificationBoundsServer(const std::string& configAttributes = {})
        : server_({}, configAttributes), admin_(Attach("Администратор")) {}

    TSession Attach(const std::string& userName) const {
        TSession session;
        session.Client = server_.Connect();
        session.Db = server_.AttachDb(*session.Client, userName);
        return session;
    }
    TSession AttachNewUser(const std::string& userName) const {
        admin_.Db->GetUserManager()->AddUser("", userName, "", "", "");
        return Attach(userName);
    }
    bool ErrorLogHas(const std::string& text) const {
        return FindLogLine(ServerErrorLogLines(server_.CommonDataFolder()), text) >= 0;
    }
    // The client connections the server lists.
    int64_t ConnectionCount() const {
        const Variant rows = admin_.Client->CreateKorvoServer()->GetConnectionInfo();
        return rows.IsArray() ? rows.ElementCount() : 0;
    }
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue_.WaitAndProcess(std::chrono::milliseconds(20));
        }
        return true;
    }

    TMessageQueue queue_;
    TKorvoServerFixture server_;
    const TSession admin_;
};

// A client that logs on, subscribes to subject and then reads nothing, speaking the protocol by hand.
class TStalledSubscriber {
public:
    TStalledSubscriber(TMessageQueue& queue, int port, const std::string& dbId, const std::string& userName,
                       const std::string& subject)
        : raw_(queue, port) {
        const int32_t root = Int32Of(Call(1, 0, -1, "KorvoServer"));
        db_ = Int32Of(
            Call(2, root, KorvoServer::AttachDb.Number, StrBytes(dbId) + StrBytes(userName) + StrBytes("")));
        const int32_t code = Int32Of(Call(3, db_, KorvoServerDb::RegisterSubject.Number, subject));
        EXPECT_EQ(Call(4, db_, KorvoServerDb::Subscribe.Number, Int32Bytes(code)), "");
    }
    RawClient& Raw() { return raw_; }
    // Sends the client's SQL statement as an attribute-data request of the
    // database, not reading its answer.
    void SendSql(int32_t sequence, const std::string& sql) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrExecSql);
        WriteExecSql(m, {sql, {}, {}});
        std::string body = "<SemDataServerBinaryRequest/><!--";
        body.append(m.GetBytes().begin(), m.GetBytes().end());
        body += "-->";
        raw_.Send(2, sequence, db_, KorvoServerDb::DbXmlRequest.Number, body);
    }

private:
    // The request's answer data; the server's notices (kind 1) that come meanwhile are passed over.
    std::string Call(int32_t sequence, int32_t receiver, int32_t command, const std::string& body) {
        raw_.Send(2, sequence, receiver, command, body);
        std::string data;
        for (;;) {
            const RawPacket packet = raw_.Read();
            if (packet.Kind == 1) continue;
            EXPECT_EQ(packet.Sequence, sequence);
            if (packet.Kind == 3) {
                data += packet.Body;
                continue;
            }
            EXPECT_EQ(packet.Kind, 4) << packet.Body;
            return data;
        }
    }

    RawClient raw_;
    int32_t db_ = 0;
};

// Rows of 10 MB each, n of them.
std::string LargeRowsSql(int rows) {
    return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
           std::to_string(rows) + ") SELECT zeroblob(10000000) FROM c";
}

class BacklogServer : public NotificationBoundsServer {
protected:
    BacklogServer() : NotificationBoundsServer(R"(max-notification-backlog="1048576")") {}
};

TEST_F(BacklogServer, ASubscriberThatReadsNothingLosesItsConnectionAndOneThatReadsGetsEverything) {
    admin_.Db->GetUserManager()->AddUser("", "stalled", "", "", "");
    TStalledSubscriber stalled(queue_, server_.Port(), admin_.Db->GetDbID(), "stalled", "Bulk");
    const TSession reader = AttachNewUser("reader");
    const TSession publisher = AttachNewUser("publisher");
    const int32_t code = publisher.Db->RegisterSubject("Bulk");
    reader.Db->Subscribe(code);

    // Well past what the sockets' buffers take in.
    const Variant payload = Variant::CreateByteArray(std::vector<uint8_t>(1024 * 1024, 7));
    int published = 0;
    int32_t reached = 2;
    for (; published < 200 && reached == 2; ++published) {
        reached = publisher.Db->Publish(code, payload);
        queue_.ProcessMessages();
    }
    ASSERT_EQ(reached, 1) << "after " << published << " publications of 1 MiB";
    EXPECT_TRUE(stalled.Raw().WaitClosed());
    EXPECT_TRUE(ErrorLogHas("не принимает уведомления"));
    // The reader goes on receiving.
    EXPECT_EQ(publisher.Db->Publish(code, payload), 1);
}

TEST_F(BacklogServer, AnUnreadAnswerDoesNotCountAsTheSubscribersBacklog) {
    admin_.Db->GetUserManager()->AddUser("", "reader", "", "", "");
    TStalledSubscriber reader(queue_, server_.Port(), admin_.Db->GetDbID(), "reader", "Bulk");
    const TSession publisher = AttachNewUser("publisher");
    const int32_t code = publisher.Db->RegisterSubject("Bulk");
    // A 40 MB answer that the reader has not read yet, far beyond the backlog bound.
    const size_t before = ResidentBytes(server_.Pid());
    reader.SendSql(5, LargeRowsSql(4));
    ASSERT_TRUE(WaitUntil([&] { return ResidentBytes(server_.Pid()) > before + 30'000'000; }))
        << "the answer was not made";
    // Another user's small publication reaches the reader, who is not cut off.
    EXPECT_EQ(publisher.Db->Publish(code, Variant(int32_t(4))), 1);
    size_t answer = 0;
    int notifications = 0;
    for (;;) {
        const RawPacket packet = reader.Raw().Read();
        if (packet.Kind == 1) {
            ++notifications;
            continue;
        }
        if (packet.Kind == 3) {
            answer += packet.Body.size();
            continue;
        }
        ASSERT_EQ(packet.Kind, 4) << packet.Body;
        break;
    }
    EXPECT_GT(answer, 40'000'000u);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(ErrorLogHas("не принимает уведомления"));
}

class AccountBoundServer : public NotificationBoundsServer {
protected:
    static constexpr size_t Bound = size_t(32) << 20;
    AccountBoundServer() : NotificationBoundsServer(R"(max-held-bytes-per-account="33554432")") {}
};

TEST_F(AccountBoundServer, ConnectionsOfOneAccountThatReadNothingHoldNoMoreThanItsBound) {
    if (test::UnderSanitizers) GTEST_SKIP() << "the sanitizers' allocator keeps freed blocks in quarantine";
    // Without the bound: some 720 MB of answers and 240 MB of notifications.
    constexpr int Connections = 12;
    constexpr int Requests = 3;
    // The answer being made and what the allocator keeps of those refused.
    constexpr size_t Margin = size_t(160) << 20;
    const ComPtr<IKorvoServerUserManager> users = admin_.Db->GetUserManager();
    const std::string bob = users->AddUser("", "bob", "", "", "");
    // The right to log on more than once.
    users->WriteACL(
        "NOID", "NOID",
        Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
            std::vector<Variant>{Variant(bob), Variant(0), Variant(DbMultipleLogonRight), Variant(0)})}));
    std::vector<std::unique_ptr<TStalledSubscriber>> bobs;
    for (int i = 0; i < Connections; ++i)
        bobs.push_back(std::make_unique<TStalledSubscriber>(queue_, server_.Port(), admin_.Db->GetDbID(),
                                                            "bob", "Bulk"));
    const int32_t code = admin_.Db->RegisterSubject("Bulk");
    const size_t before = ResidentBytes(server_.Pid());
    size_t peak = before;
    for (int32_t sequence = 5; sequence < 5 + Requests; ++sequence)
        for (const auto& bob : bobs)
            bob->SendSql(sequence, LargeRowsSql(2));
    const Variant payload = Variant::CreateByteArray(std::vector<uint8_t>(4'000'000, 7));
    for (int i = 0; i < 5; ++i) {
        admin_.Db->Publish(code, payload);
        peak = std::max(peak, ResidentBytes(server_.Pid()));
    }
    ASSERT_TRUE(WaitUntil([&] {
        peak = std::max(peak, ResidentBytes(server_.Pid()));
        return ErrorLogHas("не помещаются");
    })) << "no answer was refused";
    // A while more, for the answers still being made.
    for (int i = 0; i < 50; ++i) {
        queue_.WaitAndProcess(std::chrono::milliseconds(20));
        peak = std::max(peak, ResidentBytes(server_.Pid()));
    }
    RecordProperty("growth_mib", std::to_string((peak - before) >> 20));
    EXPECT_LT(peak - before, Bound + Margin) << "grew by " << ((peak - before) >> 20) << " MiB";
}

class SmallNotificationServer : public NotificationBoundsServer {
protected:
    SmallNotificationServer() : NotificationBoundsServer(R"(max-notification-bytes="65536")") {}
};

TEST_F(SmallNotificationServer, AClientsNotificationAboveTheBoundIsRefused) {
    const TSession client = AttachNewUser("client");
    const int32_t code = client.Db->RegisterSubject("Bulk");
    client.Db->Subscribe(code);
    EXPECT_EQ(client.Db->Publish(code, Variant::CreateByteArray(std::vector<uint8_t>(60000, 1))), 1);
    const std::string refusal = MessageOf<Exception>(
        [&] { client.Db->Publish(code, Variant::CreateByteArray(std::vector<uint8_t>(70000, 1))); });
    EXPECT_NE(refusal.find("Ошибка публикации: уведомление занимает"), std::string::npos) << refusal;
}

TEST_F(NotificationBoundsServer, ARequestWhoseValuesWouldTakeManyTimesItsBytesIsRefused) {
    const TSession client = AttachNewUser("client");
    const int32_t code = client.Db->RegisterSubject("Bulk");
    // Two bytes on the wire each, many times that in memory.
    const VarArrayBound empties{0, 999999};
    const std::string refusal =
        MessageOf<Exception>([&] { client.Db->Publish(code, Variant::CreateArray(varVariant, {&empties, 1})); });
    EXPECT_NE(refusal.find(RequestDecodeRefusedText), std::string::npos) << refusal;
    // Values that take a few times their bytes pass, however many.
    Variant numbers = Variant::CreateArray(varVariant, {&empties, 1});
    for (int32_t i = 0; i <= empties.High; ++i) numbers.SetElementAt(i, Variant(i));
    EXPECT_EQ(client.Db->Publish(code, numbers), 0);
}

TEST_F(NotificationBoundsServer, AClientSubscribesOnlyToSubjectsInUse) {
    const TSession client = AttachNewUser("client");
    const int32_t code = client.Db->RegisterSubject("Bulk");
    for (const int32_t unknown : {-1, code + 1000, std::numeric_limits<int32_t>::max()})
        EXPECT_NE(MessageOf<Exception>([&] { client.Db->Subscribe(unknown); }).find("не зарегистрирована"),
                  std::string::npos)
            << unknown;
    client.Db->Subscribe(0);
    client.Db->Subscribe(code);
    EXPECT_EQ(client.Db->Publish(code, Variant(1)), 1);
}

class SubjectBoundsServer : public NotificationBoundsServer {
protected:
    SubjectBoundsServer()
        : NotificationBoundsServer(R"(max-subject-name-length="8" max-subjects-per-connection="3")") {}
};

TEST_F(SubjectBoundsServer, SubjectNamesAreBoundedAndGoWithTheConnectionsThatRegisteredThem) {
    TSession x = AttachNewUser("X");
    const TSession y = AttachNewUser("Y");
    // The server's own names cost nothing.
    const int32_t dbTable = x.Db->RegisterSubject("SysDbTable");
    const int32_t tema = x.Db->RegisterSubject("Тема1234");
    EXPECT_NE(MessageOf<Exception>([&] { x.Db->RegisterSubject("Тема12345"); }).find("длиннее 8 символов"),
              std::string::npos);
    const int32_t a = x.Db->RegisterSubject("a");
    const int32_t b = x.Db->RegisterSubject("b");
    EXPECT_EQ(x.Db->RegisterSubject("A"), a);
    EXPECT_NE(MessageOf<Exception>([&] { x.Db->RegisterSubject("c"); }).find("зарегистрировало 3 тем"),
              std::string::npos);
    EXPECT_EQ(y.Db->RegisterSubject("B"), b);

    // X ends: what only it held goes, and its codes serve the next new names.
    const int64_t before = ConnectionCount();
    x = {};
    ASSERT_TRUE(WaitUntil([&] { return ConnectionCount() < before; }));
    EXPECT_EQ(y.Db->RegisterSubject("b"), b);
    EXPECT_EQ(y.Db->RegisterSubject("Новая"), std::min(tema, a));
    EXPECT_EQ(y.Db->RegisterSubject("SysDbTable"), dbTable);
}

} // namespace
} // namespace korvo::test
