// Connection records: the fields of a new record, counted subscriptions and
// the search of the list.
#include "server/DbConnections.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvo {
namespace {

TEST(DbConnections, NewRecordKeepsWhoAndWhere) {
    const TDateTime before = Now();
    const TDbConnection record(7, "000100000003", "Администратор", "gis-host", "10.0.0.5");
    EXPECT_EQ(record.Connection, 7);
    EXPECT_EQ(record.UserID, "000100000003");
    EXPECT_EQ(record.UserName, "Администратор");
    EXPECT_EQ(record.Host, "gis-host");
    EXPECT_EQ(record.Address, "10.0.0.5");
    EXPECT_FALSE(record.TransactionOpen);
    EXPECT_GE(record.ConnectTime, before);
    EXPECT_LE(record.ConnectTime, Now());
    EXPECT_TRUE(record.Subscriptions.empty());
}

TEST(DbConnections, SubscriptionsAreCounted) {
    TDbConnection record(1, "", "u", "", "");
    record.Subscribe(3);
    record.Subscribe(3);
    record.Subscribe(5);
    ASSERT_EQ(record.Subscriptions.size(), 2u);
    EXPECT_EQ(record.Subscriptions[0].Subject, 3);
    EXPECT_EQ(record.Subscriptions[0].Count, 2);
    EXPECT_EQ(record.Subscriptions[1].Count, 1);

    record.Unsubscribe(3);
    EXPECT_TRUE(record.IsSubscribed(3));
    record.Unsubscribe(3);
    EXPECT_FALSE(record.IsSubscribed(3));
    record.Unsubscribe(9); // never subscribed: silent
    ASSERT_EQ(record.Subscriptions.size(), 1u);
    EXPECT_EQ(record.Subscriptions[0].Subject, 5);
}

TEST(DbConnections, ListFindsTheFirstRecordOfAConnection) {
    TDbConnectionList list;
    list.Add(std::make_unique<TDbConnection>(4, "", "first", "", ""));
    list.Add(std::make_unique<TDbConnection>(2, "", "second", "", ""));
    list.Add(std::make_unique<TDbConnection>(4, "", "third", "", ""));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Get(1).UserName, "second");
    ASSERT_NE(list.Find(4), nullptr);
    EXPECT_EQ(list.Find(4)->UserName, "first");
    EXPECT_EQ(list.Find(9), nullptr);
}

} // namespace
} // namespace korvo
