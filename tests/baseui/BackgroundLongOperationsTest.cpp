// The background worker: a quick operation shows no window, a blocked one a
// modal window that Escape cancels, a raising one keeps the window until the
// cancel; a worker released after its waiting side went posts nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>

#include <thread>

#include "baseui/Application.h"
#include "baseui/BackgroundLongOperations.h"
#include "platform/Events.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// Counts the times a window is shown.
class ShowCounter final : public QObject {
public:
    int shown = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shown;
        // False lets the event go on to the window, so counting does not change how it is shown.
        return false;
    }
};

// Presses key on the operation's window once it runs modal, counting the presses.
void WhenOperationWindowShown(Qt::Key key, int& pressed, const char* file = __builtin_FILE(),
                              int line = __builtin_LINE()) {
    // The defaults for file and line are evaluated at the call, so they name the calling test and
    // not this helper. pressed is held by reference and must outlive the modal run.
    test::WhenFormModal<TBackgroundLongOperationForm>(
        [key, &pressed](TBackgroundLongOperationForm& form) {
            ++pressed;
            QTest::keyClick(&form, key);
        },
        "the operation's window", file, line);
}

TEST(BackgroundLongOperationsTest, QuickOperationReturnsItsResultWithoutAWindow) {
    TBackgroundLongOperationForm form;
    ShowCounter counter;
    // Installed before Run, so even a window shown for a moment would be counted.
    form.installEventFilter(&counter);
    OleVariant result;
    const bool done = form.Run([](const OleVariant& arg, OleVariant& r) { r = arg.AsInteger() * 2; },
                               OleVariant(int32_t(21)), result);
    EXPECT_TRUE(done);
    EXPECT_EQ(result.AsInteger(), 42);
    EXPECT_EQ(counter.shown, 0);
}

TEST(BackgroundLongOperationsTest, BlockedOperationShowsTheModalWindowAndEscapeCancels) {
    // The operation captures both events by value: after the cancel the call returns while the
    // worker is still blocked, so the worker needs its own share of them.
    auto release = std::make_shared<TEvent>();
    auto finished = std::make_shared<TEvent>();
    int pressed = 0;
    // Set up beforehand, because the call below does not return until the window has been
    // answered.
    WhenOperationWindowShown(Qt::Key_Escape, pressed);
    // Starting from 5 tells a cleared result from an untouched one: after the cancel the variant
    // must be empty.
    OleVariant result = OleVariant(int32_t(5));
    const bool done = RunBackgroundOperation(
        "Подключение к папке: /mnt/карты",
        [release, finished](const OleVariant&, OleVariant& r) {
            release->WaitFor();
            r = int32_t(1);
            finished->Set();
        },
        OleVariant(), result);
    EXPECT_FALSE(done);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(result.IsEmpty());
    // The worker is let go only after the checks, so it writes its 1 when the caller has already
    // returned. Waiting for finished keeps the test from ending before the operation has done so.
    release->Set();
    EXPECT_TRUE(finished->WaitFor());
}

TEST(BackgroundLongOperationsTest, RaisingOperationKeepsTheWindowUntilCancel) {
    int pressed = 0;
    WhenOperationWindowShown(Qt::Key_Return, pressed); // Enter presses the default, the cancel button
    OleVariant result;
    // The exception does not come out of this call and does not end the wait; the call returns
    // false once the key has pressed the cancel button.
    const bool done = RunBackgroundOperation(
        "Ошибка", [](const OleVariant&, OleVariant&) { throw std::runtime_error("нет связи"); }, OleVariant(),
        result);
    EXPECT_FALSE(done);
    EXPECT_EQ(pressed, 1);
}

TEST(BackgroundLongOperationsTest, WindowLayout) {
    TBackgroundLongOperationForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Подождите...");
    EXPECT_EQ(form.size(), QSize(458, 59));
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    EXPECT_TRUE(form.CancelButton->isDefault());
}

TEST(BackgroundLongOperationsTest, DetachedWorkerPostsNothing) {
    auto& queue = Application().MessageQueue();
    int posted = 0;
    TMessageWindow window(queue, [&posted](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) ++posted;
        return 0;
    });
    TEvent release;
    // A weak pointer watches the worker without keeping it alive. The operation refers to the
    // local release event, so the test may not end before the worker has.
    std::weak_ptr<TBackgroundOperationThread> worker;
    {
        auto thread = TBackgroundOperationThread::Start(
            [&release](const OleVariant&, OleVariant& r) {
                release.WaitFor();
                r = int32_t(3);
            },
            OleVariant(), queue, window.Handle());
        worker = thread;
        // Detach must come before release is set; otherwise the worker could finish while still
        // attached and post its message.
        thread->Detach();
    }
    release.Set();
    // The worker frees its state when it ends.
    while (!worker.expired())
        std::this_thread::yield();
    // The worker is gone by now, so a message it had posted would be in the queue and be counted
    // here.
    queue.ProcessMessages();
    EXPECT_EQ(posted, 0);
}

TEST(BackgroundLongOperationsTest, FinishedWorkerPostsToItsWindow) {
    auto& queue = Application().MessageQueue();
    int posted = 0;
    TMessageWindow window(queue, [&posted](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) ++posted;
        return 0;
    });
    auto thread = TBackgroundOperationThread::Start([](const OleVariant&, OleVariant& r) { r = int32_t(3); },
                                                    OleVariant(), queue, window.Handle());
    // The result is written on the worker's thread, so it is read only after the done event.
    ASSERT_TRUE(thread->DoneEvent.WaitFor());
    EXPECT_EQ(thread->Result().AsInteger(), 3);
    // The message follows the event; wait for it before letting the worker go.
    for (int i = 0; i < 1000 && posted == 0; ++i)
        queue.WaitAndProcess(std::chrono::milliseconds(100));
    // Once this side drops its share, the weak pointer expires when the worker drops its own. The
    // last pump then shows that detaching brings no second message: the count stays 1.
    std::weak_ptr<TBackgroundOperationThread> worker = thread;
    thread->Detach();
    thread.reset();
    while (!worker.expired())
        std::this_thread::yield();
    queue.ProcessMessages();
    EXPECT_EQ(posted, 1);
}

} // namespace
} // namespace korvo
