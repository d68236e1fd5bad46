// Long operations: nesting of texts, the window modes, the wait window's
// cancel question, and the throttle of message processing.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "baseui/Application.h"
#include "baseui/LongOperations.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Begin and end calls nest: each begin with a text covers the previous one, each end brings it
// back, and the last end disposes of the wait window according to the mode. Mode 0 deletes the
// window, mode 1 hides it for reuse, mode 2 never creates it. Depth, window, mode and clock are
// shared by the whole program, so TearDown resets them all. It ends open operations first, since a
// failed ASSERT can leave some, and then deletes the window that mode 1 keeps.
class LongOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { SetLongOperationFormMode(0); }
    void TearDown() override {
        while (LongOperationDepth() > 0)
            EndLongOperation();
        delete LongOperationForm();
        SetLongOperationFormMode(0);
        // The throttle test's clock is a local of that test, so its function must not stay
        // installed.
        SetLongOperationClock({});
    }
    test::ScopedPrompter scoped;
};

// Reads the window without a null check, so call it only while one exists.
std::string ShownText() {
    return LongOperationForm()->OperationName->text().toStdString();
}

TEST_F(LongOperationsTest, NestedTextsReturnAndTheLastEndFreesTheWindow) {
    BeginLongOperationText("A", false);
    // QPointer turns null when the object is destroyed, so the later isNull check proves that the
    // window was deleted and not merely forgotten.
    QPointer<TLongOperationForm> form = LongOperationForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->AnimationActive());
    EXPECT_EQ(form->windowTitle().toStdString(), "Подождите...");
    BeginLongOperationText("B", false);
    EXPECT_EQ(ShownText(), "B");
    EXPECT_EQ(LongOperationDepth(), 2);
    EndLongOperation();
    EXPECT_EQ(ShownText(), "A");
    EndLongOperation();
    EXPECT_EQ(LongOperationForm(), nullptr);
    EXPECT_TRUE(form.isNull());
    // The depth stops at 0; if it went to -1, the next begin would not open an operation properly.
    EndLongOperation(); // without a begin: nothing
    EXPECT_EQ(LongOperationDepth(), 0);
}

TEST_F(LongOperationsTest, ModeOneHidesAndKeepsTheWindow) {
    SetLongOperationFormMode(1);
    BeginLongOperationText("A", true);
    TLongOperationForm* form = LongOperationForm();
    EndLongOperation();
    ASSERT_EQ(LongOperationForm(), form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->AnimationActive());
    EndLongOperation(); // depth 0: nothing
    // A later operation reuses it, cleared, without changing its button.
    form->Terminated = true;
    // Passes false, yet the button stays enabled: it was set when the window was created with
    // true, and reuse leaves it alone. The flag and the text, by contrast, are cleared.
    BeginLongOperation(false);
    EXPECT_EQ(LongOperationForm(), form);
    EXPECT_FALSE(form->Terminated);
    EXPECT_EQ(ShownText(), "");
    EXPECT_TRUE(form->TerminateButton->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(LongOperationsTest, ModeTwoShowsNothing) {
    SetLongOperationFormMode(2);
    BeginLongOperationText("A", true);
    SetLongOperationTextFmt("Шаг %d", {3});
    EXPECT_EQ(LongOperationForm(), nullptr);
    // In this mode a begin is not even counted, so the depth stays 0 and the matching end has
    // nothing to undo.
    EXPECT_EQ(LongOperationDepth(), 0);
    EXPECT_FALSE(LongOperationTerminated());
    EndLongOperation();
}

TEST_F(LongOperationsTest, TextIsIgnoredWhenEmptyOrNoOperationIsOpen) {
    // Without an open operation the text creates no window.
    SetLongOperationText("Нет окна");
    EXPECT_EQ(LongOperationForm(), nullptr);
    BeginLongOperationText("A", false);
    // An empty text leaves the shown one in place instead of clearing it.
    SetLongOperationText("");
    EXPECT_EQ(ShownText(), "A");
    SetLongOperationTextFmt("Запись %d из %d", {5, 10});
    EXPECT_EQ(ShownText(), "Запись 5 из 10");
}

TEST_F(LongOperationsTest, SpaceOnTheFocusedButtonAsksTheQuestion) {
    const struct {
        int answer;
        bool terminated;
    } cases[] = {{IDYES, true}, {IDNO, false}};
    for (const auto& c : cases) {
        scoped.prompter->asked.clear();
        scoped.prompter->answers = {c.answer};
        // Mode 0 deleted the window of the previous case, so each answer meets a new one.
        BeginLongOperationText("Работа", true);
        TLongOperationForm* form = LongOperationForm();
        EXPECT_FALSE(form->ControlPanel->isHidden());
        EXPECT_EQ(form->TerminateButton->text().toStdString(), "Отмена");
        // Space acts on the focused button, so the window has to give it the focus for the
        // keyboard to cancel.
        EXPECT_EQ(form->focusWidget(), form->TerminateButton);
        QTest::keyClick(form->TerminateButton, Qt::Key_Space);
        ASSERT_EQ(scoped.prompter->asked.size(), 1u);
        EXPECT_EQ(scoped.prompter->asked[0].text, "Операция будет прервана. Завершить?");
        EXPECT_EQ(scoped.prompter->asked[0].caption, "Предупреждение");
        // MB_DEFBUTTON2 makes No the default, so a stray Enter does not stop the operation.
        EXPECT_EQ(scoped.prompter->asked[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        EXPECT_EQ(LongOperationTerminated(), c.terminated);
        if (c.terminated) {
            // Once set, the button asks no more.
            QTest::keyClick(form->TerminateButton, Qt::Key_Space);
            EXPECT_EQ(scoped.prompter->asked.size(), 1u);
        }
        EndLongOperation();
        // The answer lasts only as long as the operation: after Yes too, the last end clears it.
        EXPECT_FALSE(LongOperationTerminated());
    }
}

TEST_F(LongOperationsTest, WithoutCanTerminateThereIsNoButton) {
    BeginLongOperationText("Работа", false);
    TLongOperationForm* form = LongOperationForm();
    EXPECT_TRUE(form->ControlPanel->isHidden());
    EXPECT_FALSE(form->TerminateButton->isEnabled());
    // A nested operation that could stop does not change the window.
    BeginLongOperation(true);
    EXPECT_TRUE(form->ControlPanel->isHidden());
}

TEST_F(LongOperationsTest, ProcessMessagesRunsAtMostOncePerHalfSecond) {
    // Time stands still except for Advance, so the counts do not depend on the machine's speed.
    TManualClock clock;
    SetLongOperationClock(clock.AsClock());
    auto& queue = Application().MessageQueue();
    int delivered = 0;
    // The first call runs at once and delivers the single handler posted so far. The later calls
    // come at most 99 ms after it, so their 999 handlers wait in the queue.
    for (int i = 0; i < 1000; ++i) {
        queue.Post([&delivered] { ++delivered; });
        LongOperationProcessMessages();
        if (i % 10 == 9) clock.Advance(std::chrono::milliseconds(1)); // 0.1 s in all
    }
    EXPECT_EQ(delivered, 1);
    // Now 100 + 500 = 600 ms have passed since the first call, more than the half second, and one
    // call delivers everything that waited.
    clock.Advance(std::chrono::milliseconds(500));
    LongOperationProcessMessages();
    EXPECT_EQ(delivered, 1000);
}

TEST_F(LongOperationsTest, HandlerExceptionReachesTheCaller) {
    // The handler runs inside LongOperationProcessMessages, which lets its exception through to
    // the code doing the work. No operation needs to be open for that.
    Application().MessageQueue().Post([] { throw EInvalidOperation("Сбой"); });
    EXPECT_THROW(LongOperationProcessMessages(), EInvalidOperation);
}

} // namespace
} // namespace korvo
