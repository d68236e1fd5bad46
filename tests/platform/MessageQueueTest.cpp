/*
 * Drives TMessageQueue and TMessageWindow through posting, sending, timers, waiting and quitting.
 * The fixture runs on a manual clock, so due times are exact and nothing sleeps for them; the last
 * tests use queues on their default clock. Work enters by Post, Send or a timer and is run by the
 * thread that owns the queue, and the number returned by a pass says how many items ran. Where
 * other threads take part, the test joins them before it reads what they wrote.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"

namespace korvo {
namespace {

using std::chrono::milliseconds;

// A queue on a manual clock with one window that logs what it receives
// ("timer 7", "msg 1025 2 3").
struct QueueFixture : ::testing::Test {
    // The order of the members matters: they are destroyed in reverse, so the window goes before
    // the log its handler writes to and the queue it belongs to, and the queue before its clock.
    TManualClock clock;
    TMessageQueue queue{clock.AsClock()};
    std::vector<std::string> log;
    TMessageWindow window{queue, [this](uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
                              if (msg == WM_TIMER)
                                  log.push_back("timer " + std::to_string(w));
                              else
                                  log.push_back("msg " + std::to_string(msg) + " " + std::to_string(w) + " " +
                                                std::to_string(l));
                              return LRESULT(w + l);
                          }};
};

TEST_F(QueueFixture, PostsAndTimersInTimeOrder) {
    EXPECT_TRUE(window.Post(WM_USER, 1, 2));           // t = 0
    EXPECT_TRUE(window.SetTimer(7, milliseconds(10))); // due at 10
    clock.Advance(milliseconds(15));
    queue.Post([this] { log.push_back("call"); }); // t = 15, after the due time
    // Posts and timers are merged by time: the post at 0, the timer due at 10, the call at 15.
    EXPECT_EQ(queue.ProcessMessages(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"msg 1024 1 2", "timer 7", "call"}));

    // A timer that missed several intervals fires once per pass and is re-armed from then.
    log.clear();
    // The time is now 50 and the timer was last armed at 15. It fires once and is due again at 60,
    // which is why 9 ms later nothing runs and 1 ms more brings the next tick.
    clock.Advance(milliseconds(35));
    EXPECT_EQ(queue.ProcessMessages(), 1);
    EXPECT_EQ(queue.TimeToNextEvent(), milliseconds(10));
    clock.Advance(milliseconds(9));
    EXPECT_EQ(queue.ProcessMessages(), 0);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(queue.ProcessMessages(), 1);
    EXPECT_TRUE(window.KillTimer(7));
    EXPECT_FALSE(window.KillTimer(7));
    clock.Advance(milliseconds(100));
    EXPECT_EQ(queue.ProcessMessages(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"timer 7", "timer 7"}));
    // No value means that neither a post nor a timer is outstanding.
    EXPECT_EQ(queue.TimeToNextEvent(), std::nullopt);
}

TEST_F(QueueFixture, PassesEndAlthoughHandlersRequeue) {
    // A 0 ms timer and a call that posts itself again each run once per pass
    // (the post comes first: it was made when the timer fell due).
    std::function<void()> again = [&] {
        log.push_back("again");
        queue.Post(again);
    };
    window.SetTimer(1, milliseconds(0));
    queue.Post(again);
    EXPECT_EQ(queue.ProcessMessages(), 2);
    EXPECT_EQ(queue.ProcessMessages(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"again", "timer 1", "again", "timer 1"}));
}

TEST_F(QueueFixture, DestroyedTargetLosesItsMessagesAndTimers) {
    auto other = std::make_unique<TMessageWindow>(queue, [&](uint32_t, WPARAM, LPARAM) -> LRESULT {
        log.push_back("other");
        return 0;
    });
    const HWND gone = other->Handle();
    other->Post(WM_USER);
    other->SetTimer(1, milliseconds(0));
    window.Post(WM_USER, 5);
    // Destroying the window drops its queued message and its timer, so the pass counts just the
    // message of the other window. The old handle is then refused by Post and SetTimer, and Send
    // answers 0 instead of waiting.
    other.reset();
    EXPECT_EQ(queue.ProcessMessages(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"msg 1024 5 0"}));
    EXPECT_FALSE(queue.Post(gone, WM_USER));
    EXPECT_FALSE(queue.SetTimer(gone, 1, milliseconds(0)));
    EXPECT_EQ(queue.Send(gone, WM_USER), 0);

    // A window may destroy itself from its own handler.
    std::unique_ptr<TMessageWindow> self;
    self = std::make_unique<TMessageWindow>(queue, [&](uint32_t, WPARAM, LPARAM) -> LRESULT {
        // This ends the window while its handler runs. The second post goes with it, which is why
        // the pass counts 1 and not 2.
        self.reset();
        return 0;
    });
    self->Post(WM_USER);
    self->Post(WM_USER);
    EXPECT_EQ(queue.ProcessMessages(), 1);
    EXPECT_EQ(self, nullptr);
}

TEST_F(QueueFixture, SendFromAnotherThreadWaitsForTheOwner) {
    EXPECT_EQ(window.Send(WM_USER, 2, 3), 5); // the owner runs it at once

    // Set once Send has returned. The handler reads it while the sender should still be blocked,
    // so false proves that Send waits for the result.
    std::atomic<bool> sent{false};
    bool sentBeforeHandled = true;
    TMessageWindow probe(queue, [&](uint32_t, WPARAM w, LPARAM l) -> LRESULT {
        sentBeforeHandled = sent;
        return LRESULT(w) + l;
    });
    LRESULT result = 0;
    std::thread sender([&] {
        result = probe.Send(WM_USER, 40, 2);
        sent = true;
    });
    // The minute is just a limit against hanging; the wait ends as soon as the message arrives.
    EXPECT_EQ(queue.WaitAndProcess(milliseconds(60000)), 1);
    sender.join();
    EXPECT_FALSE(sentBeforeHandled);
    EXPECT_EQ(result, 42);

    // The handler's exception reaches the sender.
    std::exception_ptr error;
    // An exception that left the thread function would end the program, so it is caught and
    // carried over. The owner's pass does not raise it and counts the call as run.
    std::thread failing([&] {
        try {
            queue.Send([] { throw EAbort("stop"); });
        } catch (...) {
            error = std::current_exception();
        }
    });
    EXPECT_EQ(queue.WaitAndProcess(milliseconds(60000)), 1);
    failing.join();
    EXPECT_THROW(std::rethrow_exception(error), EAbort);
}

TEST_F(QueueFixture, SendersAreReleasedWhenTheTargetGoes) {
    auto target =
        std::make_unique<TMessageWindow>(queue, [](uint32_t, WPARAM, LPARAM) -> LRESULT { return 9; });
    const HWND handle = target->Handle();
    std::promise<void> queued;
    // Signals that the message is in the queue. Without this wait the window could be gone before
    // Send starts, and the 0 would come from a dead handle. A promise can be set once, so the test
    // may wake the queue only once.
    queue.SetWakeHook([&] { queued.set_value(); });
    LRESULT result = -1;
    std::thread sender([&] { result = queue.Send(handle, WM_USER); });
    queued.get_future().wait();
    // The owner never processes the message; the destruction alone frees the sender, with 0 and
    // not the handler's 9.
    target.reset();
    sender.join();
    EXPECT_EQ(result, 0);
}

TEST_F(QueueFixture, WakeHookAndBlockingWait) {
    // Atomic because the hook may run on the posting thread.
    std::atomic<int> wakes{0};
    queue.SetWakeHook([&] { ++wakes; });
    window.Post(WM_USER);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.ProcessMessages(), 1);

    std::thread poster([&] { window.Post(WM_USER, 1); });
    EXPECT_EQ(queue.WaitAndProcess(milliseconds(60000)), 1);
    poster.join();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(queue.WaitAndProcess(milliseconds(0)), 0);
}

TEST_F(QueueFixture, RunUntilQuit) {
    queue.Quit();
    queue.Run(); // a quit made before Run ends it at once
    // Run uses up the request, so the next Run does not end at once.
    EXPECT_FALSE(queue.QuitRequested());

    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            window.Post(WM_USER, i);
        // Posted behind the three messages, so they are handled before the quit.
        queue.Post([&] { queue.Quit(); });
    });
    queue.Run();
    worker.join();
    EXPECT_EQ(log, (std::vector<std::string>{"msg 1024 0 0", "msg 1024 1 0", "msg 1024 2 0"}));
}

TEST_F(QueueFixture, FailuresOfHandlersAndPumps) {
    queue.Post([] { throw std::runtime_error("boom"); });
    window.Post(WM_USER);
    // The exception leaves the pass at once, and the message behind the failed call waits for the
    // next pass.
    EXPECT_THROW(queue.ProcessMessages(), std::runtime_error);
    EXPECT_EQ(queue.ProcessMessages(), 1); // the rest stayed queued

    // Processing is reserved to the thread that owns the queue.
    std::thread stranger([&] { EXPECT_THROW(queue.ProcessMessages(), EInvalidOperation); });
    stranger.join();
}

TEST(MessageQueue, CurrentIsTheThreadsFirstQueue) {
    EXPECT_EQ(TMessageQueue::Current(), nullptr);
    {
        TMessageQueue first;
        TMessageQueue second;
        EXPECT_EQ(TMessageQueue::Current(), &first);
        // The current queue is kept per thread, so a new thread has none.
        std::thread([] { EXPECT_EQ(TMessageQueue::Current(), nullptr); }).join();
    }
    EXPECT_EQ(TMessageQueue::Current(), nullptr);
}

// The idle wait is where Run sleeps: a post from another thread makes its
// descriptor readable, and a timer limits the wait it is given.
TEST(MessageQueue, IdleWaitWakesOnPostsAndTimers) {
    TMessageQueue queue;
    std::vector<std::optional<milliseconds>> waits;
    std::thread poster;
    queue.SetIdleWait([&](int descriptor, std::optional<milliseconds> wait) {
        waits.push_back(wait);
        // Started from inside the wait, so the post comes when Run has nothing to do. The check
        // matters because assigning to a thread that is still joinable ends the program.
        if (!poster.joinable()) poster = std::thread([&] { queue.Post([&] { queue.Quit(); }); });
        pollfd readable{descriptor, POLLIN, 0};
        ASSERT_GE(poll(&readable, 1, wait ? int(wait->count()) : -1), 0);
    });
    queue.Run();
    poster.join();
    ASSERT_FALSE(waits.empty());
    // With no timer there is no limit, which the hook hands to poll as -1.
    EXPECT_EQ(waits.front(), std::nullopt);

    // A timer: the wait is limited to its interval, and Run ends by its tick.
    TMessageQueue timed;
    TMessageWindow window(timed, [&](uint32_t, WPARAM, LPARAM) -> LRESULT {
        timed.Quit();
        return 0;
    });
    waits.clear();
    timed.SetIdleWait([&](int descriptor, std::optional<milliseconds> wait) {
        waits.push_back(wait);
        pollfd readable{descriptor, POLLIN, 0};
        ASSERT_GE(poll(&readable, 1, wait ? int(wait->count()) : -1), 0);
    });
    ASSERT_TRUE(window.SetTimer(1, milliseconds(20)));
    timed.Run();
    ASSERT_FALSE(waits.empty());
    ASSERT_TRUE(waits.front().has_value());
    // Time passes between setting the timer and the wait, so less than the full 20 ms may be left.
    EXPECT_LE(*waits.front(), milliseconds(20));
    timed.SetIdleWait(nullptr);
}

} // namespace
} // namespace korvo
