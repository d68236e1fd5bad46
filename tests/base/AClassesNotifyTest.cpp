// Notification lists: calling order, changes of the list from inside handlers,
// nested notifications, and the links between clients and lists when either
// side is destroyed. Also the destroy notifier.
#include "base/AClasses.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

// A content list whose clients log their names; a client may carry an action
// that runs inside its handler.
class NotifyFixture : public ::testing::Test {
protected:
    // Clients are locals of the test bodies, so they are destroyed before this list and take
    // themselves out of it.
    TContentNotifyList list;
    std::vector<std::string> calls;

    // The list keeps plain pointers, so the caller must hold the returned client for as long as it
    // should be notified. The name is logged before the action runs, so a client whose action
    // throws still appears in calls.
    std::unique_ptr<TContentNotifyClient> Client(const std::string& name, bool notifyLast,
                                                 std::function<void()> action = {}) {
        return std::make_unique<TContentNotifyClient>(
            notifyLast, [this, name, action](uint8_t, TObject*, void*, uint8_t) {
                calls.push_back(name);
                if (action) action();
            });
    }

    // The log is cleared first, so the result covers one round only. If a handler throws, nothing
    // is returned, but calls keeps the names logged up to then.
    std::vector<std::string> Notified() {
        calls.clear();
        list.Notify(1, nullptr, nullptr, 0);
        return calls;
    }

    using Names = std::vector<std::string>;
};

// The clients go in as T1, F1, T2, F2. The two groups are kept apart in the list itself, not just
// while calling, and each group keeps its order of adding: F2 lands in front of T1, although T1
// was added first.
TEST_F(NotifyFixture, NotifyLastClientsComeAfterTheOthers) {
    auto t1 = Client("T1", true), f1 = Client("F1", false), t2 = Client("T2", true), f2 = Client("F2", false);
    for (TContentNotifyClient* c : {t1.get(), f1.get(), t2.get(), f2.get()})
        list.AddClient(c);
    EXPECT_EQ(Notified(), (Names{"F1", "F2", "T1", "T2"}));
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{f1.get(), f2.get(), t1.get(), t2.get()}));
}

TEST_F(NotifyFixture, PassesTheArguments) {
    TObject item;
    int data = 0;
    // The two pointers are stored as the results of comparisons, so a 1 in the second or third
    // place means the same address arrived.
    std::vector<int> seen;
    TContentNotifyClient client(false, [&](uint8_t action, TObject* i, void* d, uint8_t flag) {
        seen = {action, i == &item, d == &data, flag};
    });
    list.AddClient(&client);
    list.Notify(7, &item, &data, 9);
    EXPECT_EQ(seen, (std::vector<int>{7, 1, 1, 9}));
    client.SetOnNotify(nullptr);
    list.Notify(1, nullptr, nullptr, 0); // no handler: nothing happens
}

TEST_F(NotifyFixture, RemovingInsideAHandler) {
    std::unique_ptr<TContentNotifyClient> a, b, c;
    // The lambda captures the pointers by reference and reads them only when it is called. This is
    // why a, b and c are declared first and c may still be empty here.
    a = Client("A", false, [&] {
        list.RemoveClient(a.get()); // the client being called
        list.RemoveClient(c.get()); // a later one
    });
    b = Client("B", false);
    c = Client("C", false);
    for (TContentNotifyClient* x : {a.get(), b.get(), c.get()})
        list.AddClient(x);

    calls.clear();
    // An extra level around Notify keeps the list in its notifying state after the round ends.
    // Without it the emptied slots would be gone before they could be examined.
    list.BeginNotify();
    list.Notify(1, nullptr, nullptr, 0);
    EXPECT_EQ(calls, (Names{"A", "B"}));
    // A removed client leaves a null behind, so B keeps index 1 during the round. C is never
    // called because its slot is emptied before its turn. EndNotify then closes the gaps.
    EXPECT_EQ(list.Clients(),
              (std::vector<TNotifyClient*>{nullptr, b.get(), nullptr})); // slots while notifying
    list.EndNotify();
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{b.get()}));
    EXPECT_TRUE(a->Lists().empty());
    EXPECT_TRUE(c->Lists().empty());
    EXPECT_EQ(Notified(), (Names{"B"}));
}

// A client added during a round waits in Pending and isn't called in that round. When the round
// ends it is placed by the usual rule: "late" goes behind "first" but ahead of "last", which is a
// notify-last client. Removing "gone" while it waits takes it out of Pending and drops its link to
// the list.
TEST_F(NotifyFixture, AddingInsideAHandlerWaitsForTheEnd) {
    auto late = Client("late", false);
    auto gone = Client("gone", false);
    auto last = Client("last", true);
    auto first = Client("first", false, [&] {
        list.AddClient(late.get());
        list.AddClient(gone.get());
        list.RemoveClient(gone.get()); // added and removed within one notification
        EXPECT_EQ(list.Pending(), (std::vector<TNotifyClient*>{late.get()}));
    });
    list.AddClient(first.get());
    list.AddClient(last.get());
    EXPECT_EQ(Notified(), (Names{"first", "last"}));
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{first.get(), late.get(), last.get()}));
    EXPECT_TRUE(list.Pending().empty());
    EXPECT_TRUE(gone->Lists().empty());
}

// The local depth counts runs of the outer handler, not the nesting of the list. Run 1 adds a
// client and notifies again; run 2, inside that nested round, returns at once and "other" follows.
// Back in the outer round "other" is called once more, which gives outer, outer, other, other. The
// end of the nested round doesn't admit the pending client; only the end of the outermost one
// does.
TEST_F(NotifyFixture, NestedNotificationAdmitsPendingAtTheOuterEnd) {
    auto added = Client("added", false);
    int depth = 0;
    auto outer = Client("outer", false, [&] {
        if (++depth > 1) return;
        list.AddClient(added.get());
        list.Notify(2, nullptr, nullptr, 0); // the same clients, not the pending one
        EXPECT_EQ(list.Depth(), 1);
        EXPECT_EQ(list.Pending().size(), 1u);
    });
    auto other = Client("other", true);
    list.AddClient(outer.get());
    list.AddClient(other.get());
    EXPECT_EQ(Notified(), (Names{"outer", "outer", "other", "other"}));
    EXPECT_EQ(list.Depth(), 0);
    // With the counter already past 1 the handler returns immediately, so this round is a plain
    // one and shows the admitted client in its place.
    depth = 5;
    EXPECT_EQ(Notified(), (Names{"outer", "added", "other"}));
}

// The exception reaches the caller, yet the end-of-round work is still done: A's slot is removed,
// the pending client is admitted and the depth returns to 0. B is not called, since the exception
// ends the round.
TEST_F(NotifyFixture, AHandlerThatRaisesLeavesTheListRepaired) {
    std::unique_ptr<TContentNotifyClient> a, b;
    auto pending = Client("pending", false);
    a = Client("A", false, [&] {
        list.RemoveClient(a.get());
        list.AddClient(pending.get());
        throw EAbort("stop");
    });
    b = Client("B", false);
    list.AddClient(a.get());
    list.AddClient(b.get());
    EXPECT_THROW(Notified(), EAbort);
    EXPECT_EQ(calls, (Names{"A"}));
    EXPECT_EQ(list.Depth(), 0);
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{b.get(), pending.get()}));
}

// B is destroyed before its turn in the running round. Its destructor has to empty its slot in the
// list, or the round would go on to call a freed client.
TEST_F(NotifyFixture, DestroyingAClientInsideAHandler) {
    auto b = Client("B", false);
    auto a = Client("A", false, [&] { b.reset(); });
    list.AddClient(a.get());
    list.AddClient(b.get());
    EXPECT_EQ(Notified(), (Names{"A"}));
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{a.get()}));
}

// Links run both ways: a client knows its lists and a list knows its clients. Whichever side is
// destroyed first must remove itself from the other.
TEST_F(NotifyFixture, DestroyedClientsAndListsLeaveNoLinks) {
    auto other = std::make_unique<TContentNotifyList>();
    auto shared = Client("shared", false);
    auto kept = Client("kept", false);
    list.AddClient(shared.get());
    list.AddClient(kept.get());
    other->AddClient(shared.get());
    other->AddClient(kept.get());

    shared.reset(); // in two lists: gone from both
    EXPECT_EQ(list.Clients(), (std::vector<TNotifyClient*>{kept.get()}));
    EXPECT_EQ(other->Clients(), (std::vector<TNotifyClient*>{kept.get()}));

    other.reset(); // the client keeps working with its other list
    EXPECT_EQ(kept->Lists(), (std::vector<TNotifyList*>{&list}));
    EXPECT_EQ(Notified(), (Names{"kept"}));
}

// Each AddClient makes a separate registration and RemoveClient takes away just one. The count
// goes 2, 1, 2, and DetachAll then brings it to 0 in one call.
TEST_F(NotifyFixture, AClientAddedTwiceLeavesTwice) {
    auto twice = Client("twice", false);
    list.AddClient(twice.get());
    list.AddClient(twice.get());
    EXPECT_EQ(Notified(), (Names{"twice", "twice"}));
    list.RemoveClient(twice.get());
    EXPECT_EQ(twice->Lists().size(), 1u);
    list.AddClient(twice.get());
    twice->DetachAll();
    EXPECT_TRUE(list.Clients().empty());
    EXPECT_TRUE(twice->Lists().empty());
    list.RemoveClient(twice.get()); // not registered: nothing changes
    list.AddClient(nullptr);
    EXPECT_TRUE(list.Clients().empty());
}

TEST(NotifyListDeathTest, DestroyedWhileNotifying) {
    // The threadsafe style runs the death test in a freshly started copy of the program instead of
    // continuing in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto list = std::make_unique<TNotifyList>();
            list->BeginNotify();
            list.reset();
        },
        "Assertion failure");
}

TEST(DestroyNotifier, ReportsFreedComponents) {
    std::vector<TComponent*> freed;
    auto a = std::make_unique<TComponent>();
    auto b = std::make_unique<TComponent>();
    // After a.reset() the smart pointer is null, so the address is saved beforehand. It is only
    // compared, never dereferenced.
    TComponent* const aSeen = a.get();
    // The null entry among the components is accepted and skipped.
    TDestroyNotifier notifier([&](TComponent* c) { freed.push_back(c); }, {a.get(), nullptr, b.get()});
    a.reset();
    EXPECT_EQ(freed, (std::vector<TComponent*>{aSeen}));

    // A notifier that goes first is forgotten by the components it watched.
    auto c = std::make_unique<TComponent>();
    {
        TDestroyNotifier shortLived([&](TComponent* x) { freed.push_back(x); }, {c.get()});
        // b is now watched by two notifiers. Once shortLived is gone, freeing c is reported to
        // nobody and the count stays 1; freeing b is reported once, by notifier, which makes it 2.
        shortLived.AddComponent(b.get());
    }
    c.reset();
    EXPECT_EQ(freed.size(), 1u);
    b.reset();
    EXPECT_EQ(freed.size(), 2u);
}

} // namespace
} // namespace korvo
