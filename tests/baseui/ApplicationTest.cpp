// The application object: the queue pump in the Qt event loop, exception
// reports and the configuration's message boxes through the prompter.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <thread>

#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"

namespace korvo {
namespace {

constexpr uint32_t WM_TEST = WM_USER + 1;

// Runs a Qt event loop until quit; the guard only ends a broken test.
void RunLoop(QEventLoop& loop) {
    // The loop itself is the timer's receiver, so a loop destroyed earlier takes the timer with it
    // and nothing calls into a dead local. After a timeout exec returns normally; the failure
    // shows only in the expectations that follow.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ApplicationTest, TheTitleIsNotAddedToTheWindowsTitles) {
    // The platform adds a set display name to every window's title.
    const QString displayName = QGuiApplication::applicationDisplayName();
    // The title belongs to the shared application object, so it is put back at the end.
    const std::string saved = Application().Title();
    Application().SetTitle("Сервер данных Korvo - Нет соединения");
    EXPECT_EQ(Application().Title(), "Сервер данных Korvo - Нет соединения");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);
    Application().SetTitle(saved);
}

TEST(ApplicationTest, MessagePostedFromAnotherThreadIsDeliveredByTheQtLoop) {
    QEventLoop loop;
    int delivered = 0;
    // The handler holds references to loop and delivered, which are declared first and so outlive
    // the window.
    TMessageWindow window(Application().MessageQueue(), [&](uint32_t msg, WPARAM wParam, LPARAM) -> LRESULT {
        if (msg == WM_TEST) {
            delivered += static_cast<int>(wParam);
            loop.quit();
        }
        return 0;
    });
    // join returns before the loop starts, so the message already waits in the queue when exec
    // begins; one delivery gives 0 + 7 = 7.
    std::thread([&window] { window.Post(WM_TEST, 7); }).join();
    RunLoop(loop);
    EXPECT_EQ(delivered, 7);
}

TEST(ApplicationTest, QueueTimersFireInTheQtLoop) {
    QEventLoop loop;
    int fired = 0;
    // The handler is an argument of the window's own constructor, so it reaches the window through
    // a pointer filled in afterwards, before the loop can deliver a timer message.
    TMessageWindow* self = nullptr;
    TMessageWindow window(Application().MessageQueue(), [&](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        // Only timer messages are counted, as && stops at any other. The second one kills the
        // timer, which keeps the count at exactly 2.
        if (msg == WM_TIMER && ++fired == 2) {
            self->KillTimer(1);
            loop.quit();
        }
        return 0;
    });
    self = &window;
    window.SetTimer(1, std::chrono::milliseconds(5));
    RunLoop(loop);
    EXPECT_EQ(fired, 2);
}

TEST(ApplicationTest, ExceptionOfAPumpedHandlerIsReportedAndTheRestDelivered) {
    test::ScopedPrompter scoped;
    Application().SetTitle("Корво");
    QEventLoop loop;
    bool after = false;
    auto& queue = Application().MessageQueue();
    // The raising handler is queued first, so the second one runs only if the pump goes on after
    // an exception.
    queue.Post([] { throw EInvalidOperation("Сбой обработчика"); });
    queue.Post([&] {
        after = true;
        loop.quit();
    });
    RunLoop(loop);
    EXPECT_TRUE(after);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Сбой обработчика");
    EXPECT_EQ(scoped.prompter->asked[0].caption, "Корво");
    EXPECT_EQ(scoped.prompter->asked[0].flags, MB_OK | MB_ICONERROR);
}

TEST(ApplicationTest, AbortIsSilentAndProcessMessagesPassesHandlerExceptions) {
    test::ScopedPrompter scoped;
    Application().HandleException(std::make_exception_ptr(EAbort("")));
    EXPECT_TRUE(scoped.prompter->asked.empty());

    // The Qt loop turns a handler's exception into a report; a direct ProcessMessages call lets it
    // out to the caller.
    Application().MessageQueue().Post([] { throw EInvalidOperation("Ошибка"); });
    EXPECT_THROW(Application().ProcessMessages(), EInvalidOperation);
}

TEST(ApplicationTest, ConfigurationMessageBoxesGoThroughThePrompter) {
    test::ScopedPrompter scoped;
    ReportConfigError("Нет раздела %s", {"Карты"}, 1);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Нет раздела Карты");
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
}

} // namespace
} // namespace korvo
