// Locks of connections on named resources: nesting, case, refusals with and
// without the holder's name, release of a connection's locks. The calling
// connection is given explicitly (the forms without it read the broker's
// current request).
#include "server/LockManagers.h"

#include <gtest/gtest.h>

#include <memory>

#include "server/DbConnections.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

// Drives a TLockManager that has no broker, over a connection list that starts empty, so a test
// decides which connections have a user name to report. LockError and UnlockError turn a refusal
// into its text, and Query shows the state, depth and owner left behind. The list is declared
// before the manager, which takes its address: members are built in that order and destroyed in
// reverse.
struct LockManagerTest : ::testing::Test {
    TDbConnectionList records;
    TLockManager locks{nullptr, &records};

    void Attach(int32_t connection, const std::string& user) {
        records.Add(std::make_unique<TDbConnection>(connection, "000100000001", user, "host", "127.0.0.1"));
    }
    std::string LockError(int32_t connection, const std::string& resource) {
        return MessageOf<Exception>([&] { locks.Lock(connection, resource); });
    }
    std::string UnlockError(int32_t connection, const std::string& resource) {
        return MessageOf<Exception>([&] { locks.Unlock(connection, resource); });
    }
};

TEST_F(LockManagerTest, LocksNestForTheirHolder) {
    locks.Lock(1, "SpatialTransaction");
    locks.Lock(1, "SpatialTransaction");
    TLockQuery query = locks.Query(1, "SpatialTransaction");
    EXPECT_EQ(query.State, TLockState::Mine);
    EXPECT_EQ(query.Count, 2);
    EXPECT_EQ(query.Owner, 1);
    // State is relative to the connection asking: the same lock reads Mine for 1 and Other for 2.
    EXPECT_EQ(locks.Query(2, "SpatialTransaction").State, TLockState::Other);

    locks.Unlock(1, "SpatialTransaction");
    EXPECT_EQ(locks.Query(1, "SpatialTransaction").Count, 1);
    // The depth goes 2, 1, 0, and the resource becomes free only at 0; one more unlock is then an
    // error.
    locks.Unlock(1, "SpatialTransaction");
    query = locks.Query(1, "SpatialTransaction");
    EXPECT_EQ(query.State, TLockState::Free);
    EXPECT_EQ(query.Count, 0);
    EXPECT_EQ(query.Owner, 0);
    EXPECT_EQ(UnlockError(1, "SpatialTransaction"), UnlockFreeText);
}

TEST_F(LockManagerTest, NamesCompareWithoutCase) {
    const struct {
        const char* locked;
        const char* queried;
    } cases[] = {{"abc", "ABC"}, {"Слой", "СЛОЙ"}, {"ёж", "ЁЖ"}, {"Sector 12", "sector 12"}};
    for (const auto& c : cases) {
        // Each pair is tried both ways: locked in one spelling and found in the other, then locked
        // in the other, giving depth 2 under the first.
        locks.Lock(1, c.locked);
        EXPECT_EQ(locks.Query(1, c.queried).Count, 1) << c.queried;
        locks.Lock(1, c.queried);
        EXPECT_EQ(locks.Query(1, c.locked).Count, 2) << c.locked;
    }
    // Eight Lock calls leave four entries, as Count counts resources and not their depth.
    EXPECT_EQ(locks.Count(), 4u);
    // Ignoring case must not merge different letters: this name ends in и, the locked one in й.
    EXPECT_EQ(locks.Query(1, "Слои").State, TLockState::Free);
}

TEST_F(LockManagerTest, OtherConnectionsAreRefusedWithTheHoldersName) {
    Attach(1, "Иванов");
    Attach(2, "Иванов");
    locks.Lock(1, "Object 7");
    // The same user on another connection is refused like anybody else.
    EXPECT_EQ(LockError(2, "object 7"), "Ресурс заблокирован пользователем: Иванов");
    EXPECT_EQ(UnlockError(2, "OBJECT 7"),
              "Попытка разблокировать ресурс, заблокированный пользователем: Иванов");

    locks.Lock(3, "Sector 1"); // connection 3 has no record
    // With no record there is no user name to give, so the general text is used.
    EXPECT_EQ(LockError(1, "Sector 1"), LockedByOtherText);
    EXPECT_EQ(UnlockError(1, "Sector 1"), UnlockOfOtherText);
    // The refused lock and unlock leave the holder's depth at 1.
    EXPECT_EQ(locks.Query(3, "Sector 1").Count, 1);

    TLockManager withoutDatabase(nullptr, nullptr);
    withoutDatabase.Lock(1, "x");
    EXPECT_EQ(MessageOf<Exception>([&] { withoutDatabase.Lock(2, "x"); }), LockedByOtherText);
}

TEST_F(LockManagerTest, ReleaseConnectionDropsEveryDepth) {
    for (int i = 0; i < 3; ++i)
        locks.Lock(1, "a");
    locks.Lock(1, "b");
    locks.Lock(2, "c");
    locks.ReleaseConnection(1);
    EXPECT_EQ(locks.Query(1, "a").State, TLockState::Free);
    EXPECT_EQ(locks.Query(1, "b").State, TLockState::Free);
    EXPECT_EQ(locks.Query(1, "c").State, TLockState::Other);
    // Taking "a" proves it is really free; together with "c" that makes two entries.
    locks.Lock(2, "a");
    EXPECT_EQ(locks.Count(), 2u);
}

TEST_F(LockManagerTest, WithoutABrokerTheCallerIsConnectionZero) {
    locks.Lock("r");
    EXPECT_EQ(locks.Query("r").State, TLockState::Mine);
    // A free resource reports owner 0 as well, so only State tells this lock from none.
    EXPECT_EQ(locks.Query("r").Owner, 0);
    locks.Unlock("r");
    EXPECT_EQ(locks.Count(), 0u);
}

} // namespace
} // namespace korvo
