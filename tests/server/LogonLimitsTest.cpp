// Logons of the built KorvoServer as crowds and abusers meet them: a hundred
// workstations behind one address log on at once (each as a user of its
// own, or all as one account), logged-on connections are bounded per
// account and per peer, a checked logon is no logon, and wrong passwords
// are slowed down, then closed, and written to the work log at a bounded
// rate, while every other client is served; and the bookkeeping behind the
// slowing down, given the time.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RawDbSessions.h"
#include "ServerProgramRig.h"
#include "ServerTestSupport.h"
#include "platform/CodePages.h"
#include "platform/MessageQueue.h"
#include "server/KorvoServerObjects.h"
#include "server/LogonGuards.h"

namespace korvo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCrowd = 100;

std::string DbIdOf(const TKorvoServerFixture& server) {
    return server.Connect()->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
}

// Adds a user through an administrator's session; with shared, the user may
// be logged on more than once at a time (the database's right 64).
void AddUser(TRawDbSession& admin, const std::string& name, const std::string& password,
             bool shared = false) {
    const std::string id = admin.Db.UserManager.AddUser("", name, "", "", password);
    if (!shared) return;
    admin.Db.Db->GetUserManager()->WriteACL(
        "NOID", "NOID",
        Variant::CreateVariantArray(std::vector<Variant>{Variant::CreateVariantArray(
            std::vector<Variant>{Variant(id), Variant(0), Variant(64), Variant(0)})}));
}

// Calls attempt until it raises nothing; its last failure's text after the deadline.
std::string SucceedsWithin(const std::function<void()>& attempt, std::chrono::seconds deadline = 60s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const std::string failure = RaisedText(attempt);
        if (failure.empty() || std::chrono::steady_clock::now() > end) return failure;
        std::this_thread::sleep_for(20ms);
    }
}

TEST(LogonLimitsTest, AHundredWorkstationsFromOneAddressLogOnAtOnce) {
    const struct {
        const char* What;
        bool SharedAccount;
    } rows[] = {{"each as a user of its own", false}, {"all as one account", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TMessageQueue queue;
        TKorvoServerFixture server;
        const std::string dbId = DbIdOf(server);
        {
            TRawDbSession admin;
            admin.Attach(server, "Администратор");
            if (row.SharedAccount)
                AddUser(admin, "terminal", "pass", true);
            else
                for (int i = 1; i <= kCrowd; ++i)
                    AddUser(admin, "crowd-" + std::to_string(i), "pass");
        }
        std::barrier start(kCrowd);
        std::mutex lock;
        std::vector<std::string> failures;
        std::atomic<int> served{0};
        std::vector<std::thread> crowd;
        for (int i = 1; i <= kCrowd; ++i)
            crowd.emplace_back([&, i] {
                const std::string user = row.SharedAccount ? "terminal" : "crowd-" + std::to_string(i);
                start.arrive_and_wait();
                const std::string failure = RaisedText([&] {
                    TMessageQueue own;
                    const ComPtr<IKorvoClient> client = server.Connect();
                    const ComPtr<IKorvoServerDb> db =
                        client->CreateKorvoServer()->AttachDb(dbId, user, "pass");
                    if (db->GetDbID() == dbId) ++served;
                });
                if (!failure.empty()) {
                    const std::lock_guard guard(lock);
                    failures.push_back(user + ": " + failure);
                }
            });
        for (std::thread& thread : crowd)
            thread.join();
        EXPECT_EQ(served.load(), kCrowd) << (failures.empty() ? std::string() : failures.front());
        EXPECT_EQ(DbIdOf(server), dbId) << "another client after the crowd";
    }
}

TEST(LogonLimitsTest, LoggedOnConnectionsAreBoundPerAccountAndPerPeer) {
    TMessageQueue queue;
    TKorvoServerFixture server({},
                               "max-connections-per-account=\"2\" max-logged-on-connections-per-peer=\"4\"");
    const std::string dbId = DbIdOf(server);
    {
        TRawDbSession admin;
        admin.Attach(server, "Администратор");
        AddUser(admin, "terminal", "", true);
        for (const char* user : {"bob", "carol", "dave"})
            AddUser(admin, user, "");
    }
    std::vector<ComPtr<IKorvoClient>> clients;
    std::vector<ComPtr<IKorvoServerDb>> attached;
    const auto attach = [&](const std::string& user) {
        clients.push_back(server.Connect());
        attached.push_back(server.AttachDb(*clients.back(), user));
    };
    attach("terminal");
    attach("terminal");
    EXPECT_EQ(RaisedText([&] { attach("terminal"); }),
              "Ошибка сервера:\r\n" + std::string(LogonAccountFullText));
    attach("bob");
    attach("carol");
    EXPECT_EQ(RaisedText([&] { attach("dave"); }), "Ошибка сервера:\r\n" + std::string(LogonPeerFullText));
    // Not logged on, a connection is still answered.
    EXPECT_EQ(server.Connect()->CreateKorvoServer()->GetVersion(), KorvoServerVersion);
    // A connection that ends gives its places back.
    attached.front().Reset();
    clients.front().Reset();
    EXPECT_EQ(SucceedsWithin([&] { attach("dave"); }), "");
}

TEST(LogonLimitsTest, ACheckedLogonIsNoLogonForTheLimits) {
    TMessageQueue queue;
    TKorvoServerFixture server({}, "logon-timeout=\"1000\"");
    const std::string dbId = DbIdOf(server);
    const ComPtr<IKorvoClient> checked = server.Connect();
    checked->CreateKorvoServer()->CheckAttachDb(dbId, "Администратор", "");
    const ComPtr<IKorvoClient> attached = server.Connect();
    const ComPtr<IKorvoServerDb> db = server.AttachDb(*attached);
    EXPECT_TRUE(PumpUntil(
        queue, [&] { return !checked->Connected(); }, 60s))
        << "closed without a logon";
    EXPECT_EQ(db->GetDbID(), dbId) << "the logged-on connection stays";
}

// ---------------------------------------------------------------------------
// Failed logons

// Counted windows-1251 string.
std::string CountedText(std::string_view utf8) {
    const std::string bytes = Utf8ToCp1251(utf8);
    return Int32Bytes(static_cast<int32_t>(bytes.size())) + bytes;
}

constexpr int32_t kGetVersion = 1, kCheckAttachDb = 3, kAttachDb = 4, kGetAdmin = 6;

// A request of the test: the method and its arguments.
struct TRawCall {
    int32_t Method = 0;
    std::string Body;
};

// A raw connection of the test to the server, its root object made.
struct TRawRoot {
    RawClient Client;
    int32_t Sequence = 1;
    int32_t Root = 0; // the root object's number
    TRawRoot(TMessageQueue& queue, int port) : Client(queue, port) {
        const std::vector<std::string> made = Call({-1, "KorvoServer"}, 0);
        if (made.size() == 2 && made[0].size() == 4) std::memcpy(&Root, made[0].data(), 4);
        EXPECT_NE(Root, 0) << made.back();
    }
    // The answer to call on receiver (the root object by default).
    std::vector<std::string> Call(const TRawCall& call, std::optional<int32_t> receiver = std::nullopt) {
        const int32_t sequence = Sequence++;
        Client.Send(2, sequence, receiver.value_or(Root), call.Method, call.Body);
        return Answers(1).at(sequence);
    }
    // The next count answers by their sequences, as ReadOrbAnswer gives
    // them, the server's notifications skipped; closed lists the sequences
    // in the order their answers ended.
    std::map<int32_t, std::vector<std::string>> Answers(size_t count,
                                                        std::vector<int32_t>* closed = nullptr) {
        std::map<int32_t, std::vector<std::string>> answers;
        for (size_t ended = 0; ended < count;) {
            const RawPacket p = Client.Read();
            if (p.Kind == 1) continue;
            std::vector<std::string>& answer = answers[p.Sequence];
            if (p.Kind == 3) {
                answer.push_back(p.Body);
                continue;
            }
            answer.push_back(p.Kind == 4 ? "end" : "error: " + Cp1251ToUtf8(p.Body));
            if (closed) closed->push_back(p.Sequence);
            ++ended;
        }
        return answers;
    }
};

// One logon tried with a wrong password on a server of its own.
struct TFailedLogonCase {
    const char* What;
    bool AdminPassword;  // the server gets an administration password first
    int32_t Method;      // the logon tried
    const char* Refusal; // its answer
    const char* LogLine; // what the work log says of a failure
};

const TFailedLogonCase kFailedLogonCases[] = {
    {"AttachDb", false, kAttachDb, LogonRefusedText, "Неудачный вход в БД"},
    {"CheckAttachDb", false, kCheckAttachDb, LogonRefusedText, "Неудачная проверка входа в БД"},
    {"GetAdmin", true, kGetAdmin, AdminWrongPasswordText, "Отказ в получении административного доступа"},
};

// The server with the user "bob" (password "right", also the administration's
// when the case asks), and the case's wrong try.
struct TFailedLogonRig {
    TMessageQueue Queue;
    TKorvoServerFixture Server;
    std::string DbId;
    TRawCall Wrong;
    std::vector<std::string> Refused;

    TFailedLogonRig(const TFailedLogonCase& c, const std::string& settings)
        : Server({}, settings), DbId(DbIdOf(Server)), Refused{"error: " + std::string(c.Refusal)} {
        TRawDbSession admin;
        admin.Attach(Server, "Администратор");
        AddUser(admin, "bob", "right");
        if (c.AdminPassword) admin.Client->CreateKorvoServer()->GetAdmin("")->SetAdminPassword("right");
        Wrong = {c.Method, c.Method == kGetAdmin
                               ? Utf8ToCp1251("wrong")
                               : CountedText(DbId) + CountedText("bob") + CountedText("wrong")};
    }
};

TEST(LogonLimitsTest, WrongPasswordsWaitAfterAFewWhileOthersAreServed) {
    for (const TFailedLogonCase& c : kFailedLogonCases) {
        SCOPED_TRACE(c.What);
        TFailedLogonRig rig(c, {});
        TRawRoot raw(rig.Queue, rig.Server.Port());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(raw.Call(rig.Wrong), rig.Refused) << i;
        // The fourth failure is answered at once; the fifth try waits (a
        // second), and what the connection sends after it, also another
        // account's logon, is answered first.
        const int32_t fourth = raw.Sequence++, fifth = raw.Sequence++, version = raw.Sequence++,
                      other = raw.Sequence++;
        raw.Client.Write(PacketBytes(2, fourth, raw.Root, rig.Wrong.Method, rig.Wrong.Body) +
                         PacketBytes(2, fifth, raw.Root, rig.Wrong.Method, rig.Wrong.Body) +
                         PacketBytes(2, version, raw.Root, kGetVersion) +
                         PacketBytes(2, other, raw.Root, kAttachDb,
                                     CountedText(rig.DbId) + CountedText("Администратор") + CountedText("")));
        std::vector<int32_t> closed;
        std::map<int32_t, std::vector<std::string>> answers = raw.Answers(4, &closed);
        EXPECT_EQ(closed, (std::vector<int32_t>{fourth, version, other, fifth}));
        EXPECT_EQ(answers[fourth], rig.Refused);
        EXPECT_EQ(answers[version], (std::vector<std::string>{Int32Bytes(5), "end"}));
        EXPECT_EQ(answers[other].back(), "end");
        EXPECT_EQ(answers[fifth], rig.Refused);
    }
}

TEST(LogonLimitsTest, AConnectionHasOneTryWaitingAtATime) {
    for (const TFailedLogonCase& c : kFailedLogonCases) {
        SCOPED_TRACE(c.What);
        TFailedLogonRig rig(c, {});
        TRawRoot raw(rig.Queue, rig.Server.Port());
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(raw.Call(rig.Wrong), rig.Refused) << i;
        // Tries sent together: the first waits, those behind it are refused at
        // once and are no failures.
        const int32_t waits = raw.Sequence++, second = raw.Sequence++, third = raw.Sequence++;
        std::string tries;
        for (const int32_t sequence : {waits, second, third})
            tries += PacketBytes(2, sequence, raw.Root, rig.Wrong.Method, rig.Wrong.Body);
        raw.Client.Write(tries);
        std::vector<int32_t> closed;
        std::map<int32_t, std::vector<std::string>> answers = raw.Answers(3, &closed);
        EXPECT_EQ(closed, (std::vector<int32_t>{second, third, waits}));
        const std::vector<std::string> pending{"error: " + std::string(LogonTryPendingText)};
        EXPECT_EQ(answers[second], pending);
        EXPECT_EQ(answers[third], pending);
        EXPECT_EQ(answers[waits], rig.Refused);
        EXPECT_EQ(raw.Call({kGetVersion, ""}), (std::vector<std::string>{Int32Bytes(5), "end"}))
            << "the connection stays";
    }
}

TEST(LogonLimitsTest, ATryThatWouldWaitPastTheLogonDeadlineIsRefusedNamingTheWait) {
    for (const TFailedLogonCase& c : kFailedLogonCases) {
        SCOPED_TRACE(c.What);
        TFailedLogonRig rig(c, "logon-timeout=\"3000\"");
        TRawRoot raw(rig.Queue, rig.Server.Port());
        // Wrong passwords until a try would wait beyond the connection's
        // time for a logon: that one is answered with the wait, before the
        // connection is closed.
        const std::string prefix = "error: " + std::string(LogonWaitFormat).substr(0, 60);
        std::string answer;
        for (int i = 0; i < 8 && answer.find(prefix) != 0; ++i) {
            answer = raw.Call(rig.Wrong).back();
            if (answer.find(prefix) != 0) {
                ASSERT_EQ(answer, rig.Refused.back()) << i;
            }
        }
        EXPECT_EQ(answer.find(prefix), 0u) << answer;
        EXPECT_NE(answer.find(" с"), std::string::npos) << answer;
    }
}

TEST(LogonLimitsTest, MadeUpAccountsFromOneAddressShareItsCount) {
    const TFailedLogonCase& c = kFailedLogonCases[0];
    TFailedLogonRig rig(c, {});
    TRawRoot raw(rig.Queue, rig.Server.Port());
    const auto madeUp = [&](size_t i) {
        return TRawCall{kAttachDb, CountedText(rig.DbId) + CountedText("made-up " + std::to_string(i)) +
                                       CountedText("wrong")};
    };
    // The address's free failures, each on a name of its own, are answered at once.
    size_t i = 0;
    for (; i <= TLogonThrottle::PeerFreeFailures; ++i)
        ASSERT_EQ(raw.Call(madeUp(i)), rig.Refused) << i;
    // The next made-up name waits: what is sent after it is answered first.
    const int32_t waits = raw.Sequence++, version = raw.Sequence++;
    raw.Client.Write(PacketBytes(2, waits, raw.Root, kAttachDb, madeUp(i).Body) +
                     PacketBytes(2, version, raw.Root, kGetVersion));
    std::vector<int32_t> closed;
    std::map<int32_t, std::vector<std::string>> answers = raw.Answers(2, &closed);
    EXPECT_EQ(closed, (std::vector<int32_t>{version, waits}));
    EXPECT_EQ(answers[waits], rig.Refused);
}

TEST(LogonLimitsTest, WrongPasswordsCloseTheirConnectionFromTheTenthAndAreLoggedAtABoundedRate) {
    for (const TFailedLogonCase& c : kFailedLogonCases) {
        SCOPED_TRACE(c.What);
        TFailedLogonRig rig(c, "logon-failure-delay=\"1\"");
        auto raw = std::make_unique<TRawRoot>(rig.Queue, rig.Server.Port());
        // Answered, ever later, until the tenth failure closes the connection.
        for (int failures = 1; failures <= 10; ++failures)
            ASSERT_EQ(raw->Call(rig.Wrong), rig.Refused) << failures;
        EXPECT_TRUE(raw->Client.WaitClosed()) << "closed after the tenth failure";
        // A new connection is closed after each further failure; ten lines of
        // the twelve failures are written.
        for (int i = 0; i < 2; ++i) {
            raw = std::make_unique<TRawRoot>(rig.Queue, rig.Server.Port());
            EXPECT_EQ(raw->Call(rig.Wrong), rig.Refused);
            EXPECT_TRUE(raw->Client.WaitClosed());
        }
        const std::vector<std::string> lines = ServerWorkLogLines(rig.Server.CommonDataFolder());
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(c.LogLine) != std::string::npos; }),
            10);
        // The right password still logs on from this address.
        TMessageQueue own;
        const ComPtr<IKorvoClient> client = rig.Server.Connect();
        if (c.AdminPassword)
            EXPECT_TRUE(client->CreateKorvoServer()->GetAdmin("right"));
        else
            EXPECT_EQ(rig.Server.AttachDb(*client, "bob", "right")->GetDbID(), rig.DbId);
    }
}

// ---------------------------------------------------------------------------
// The bookkeeping of failed logons

TEST(LogonThrottle, TriesWaitAfterAFewFailuresLongerWithEachOne) {
    TLogonThrottle throttle(100ms);
    const TLogonThrottle::TTime start{};
    // The wait right after each failure of one peer on one account.
    const std::chrono::milliseconds waits[] = {0ms,   0ms,    0ms,    100ms,  200ms, 400ms,
                                               800ms, 1600ms, 3200ms, 3200ms, 3200ms};
    TLogonThrottle::TTime now = start;
    uint32_t failures = 0;
    for (const std::chrono::milliseconds wait : waits) {
        SCOPED_TRACE(failures + 1);
        EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nBOB", now), 0ms) << "the try before is due";
        EXPECT_EQ(throttle.Failed("10.0.0.1", "db\nBOB", now), ++failures);
        EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nBOB", now), wait);
        now += wait;
    }
    EXPECT_GE(failures, TLogonThrottle::CloseFailures);
    // Other peers and accounts are not held back.
    EXPECT_EQ(throttle.Wait("10.0.0.2", "db\nBOB", now), 0ms);
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nALICE", now), 0ms);
    // A quiet while forgets, and so does a success.
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nBOB", now + TLogonThrottle::ForgetAfter), 0ms);
    EXPECT_EQ(throttle.Failed("10.0.0.1", "db\nBOB", now + TLogonThrottle::ForgetAfter), 1u);
    throttle.Failed("10.0.0.2", "db\nBOB", now);
    throttle.Succeeded("10.0.0.2", "db\nBOB");
    EXPECT_EQ(throttle.Failed("10.0.0.2", "db\nBOB", now), 1u);
}

// Carol's failures, each try made when its wait is over; the time after the last.
TLogonThrottle::TTime FailCarol(TLogonThrottle& throttle, std::string_view peer, TLogonThrottle::TTime now,
                                uint32_t tries) {
    for (uint32_t i = 0; i < tries; ++i) {
        now += throttle.Wait(peer, "db\nCAROL", now);
        throttle.Failed(peer, "db\nCAROL", now);
    }
    return now;
}

TEST(LogonThrottle, MadeUpAccountsFlushNoDelayFromTheirAddressOrFromOthers) {
    TLogonThrottle throttle(1000ms);
    TLogonThrottle::TTime now = FailCarol(throttle, "10.0.0.1", {}, 6);
    ASSERT_EQ(throttle.Wait("10.0.0.1", "db\nCAROL", now), 4000ms);
    // Ten thousand made-up names from her address, as fast as they come.
    for (int i = 0; i < 10000; ++i)
        throttle.Failed("10.0.0.1", "db\nMADE-UP " + std::to_string(i), now);
    EXPECT_GE(throttle.Wait("10.0.0.1", "db\nCAROL", now), 4000ms) << "her delay stays";
    EXPECT_LE(throttle.Accounts(), TLogonThrottle::AccountsPerPeer);
    // The names beyond the peer's own counts share one, which slows them down.
    EXPECT_GT(throttle.Wait("10.0.0.1", "db\nANOTHER MADE-UP", now), 0ms);
    // Made-up peers, as many as the bound and more, each failing once.
    for (size_t i = 0; i < TLogonThrottle::MaxPeers + 100; ++i)
        throttle.Failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), "db\nX", now);
    EXPECT_LE(throttle.Peers(), TLogonThrottle::MaxPeers);
    EXPECT_LE(throttle.Accounts(), TLogonThrottle::MaxAccounts);
    EXPECT_GE(throttle.Wait("10.0.0.1", "db\nCAROL", now), 4000ms);
    now += throttle.Wait("10.0.0.1", "db\nCAROL", now);
    EXPECT_EQ(throttle.Failed("10.0.0.1", "db\nCAROL", now), 7u) << "her count goes on";
}

TEST(LogonThrottle, AnAddressFailingOnManyAccountsWaitsForAllAndRecoversWithinMinutes) {
    TLogonThrottle throttle(1000ms);
    const TLogonThrottle::TTime start{};
    // An office behind one address: its users' typos, each followed by the
    // right password, slow nobody down up to the address's free failures.
    for (uint32_t i = 0; i < TLogonThrottle::PeerFreeFailures; ++i) {
        throttle.Failed("10.0.0.1", "db\nUSER" + std::to_string(i), start);
        throttle.Succeeded("10.0.0.1", "db\nUSER" + std::to_string(i));
    }
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nSOMEBODY", start), 0ms);
    // Beyond them every try of the address waits, up to the longest delay.
    throttle.Failed("10.0.0.1", "db\nUSER", start);
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nSOMEBODY", start), 1000ms);
    EXPECT_EQ(throttle.Accounts(), 1u) << "a success forgets its account's count";
    for (int i = 0; i < 1000; ++i)
        throttle.Failed("10.0.0.1", "db\nUSER" + std::to_string(i), start);
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nSOMEBODY", start), 32000ms);
    EXPECT_EQ(throttle.Wait("10.0.0.2", "db\nSOMEBODY", start), 0ms) << "other addresses are not held back";
    // A success clears nothing of the address; a quiet while drains it.
    throttle.Succeeded("10.0.0.1", "db\nSOMEBODY");
    EXPECT_GT(throttle.Wait("10.0.0.1", "db\nSOMEBODY", start + 1s), 0ms);
    EXPECT_EQ(throttle.Wait("10.0.0.1", "db\nSOMEBODY", start + 5min), 0ms);
}

TEST(FailedLogonLines, AtMostTenAMinuteTheRestCountedInTheNext) {
    TFailedLogonLines lines;
    const TLogonThrottle::TTime start{};
    uint64_t skipped = 99;
    for (uint32_t i = 0; i < TFailedLogonLines::LinesPerMinute; ++i) {
        EXPECT_TRUE(lines.Due(start + std::chrono::seconds(i), skipped));
        EXPECT_EQ(skipped, 0u);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(lines.Due(start + 30s, skipped));
    EXPECT_TRUE(lines.Due(start + 60s, skipped));
    EXPECT_EQ(skipped, 5u);
}

TEST(LogSafeText, ControlsReplacedLengthBoundAtACharacter) {
    EXPECT_EQ(LogSafeText("bob"), "bob");
    EXPECT_EQ(LogSafeText("bob\r\n\tX\x7f"), "bob???X?");
    EXPECT_EQ(LogSafeText(std::string(100, 'a')), std::string(64, 'a'));
    // 63 bytes, then a two-byte letter that would end past the bound.
    EXPECT_EQ(LogSafeText(std::string(63, 'a') + "жж"), std::string(63, 'a'));
}

} // namespace
} // namespace korvo::test
