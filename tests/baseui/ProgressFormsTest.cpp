// The progress window (its size with and without steps, the counters, the
// stop button and Escape, the other windows disabled while it is shown) and
// the paint progress bar on a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include "baseui/Application.h"
#include "baseui/PaintProgressForms.h"
#include "baseui/ProgressForms.h"
#include "baseui/ScriptedPrompter.h"

namespace korvo::progressforms_test {

// Frees what Close left for the event loop.
void FreeClosedForms() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ProgressFormsTest, TheStepListTakesExactlyItsRows) {
    TProgressForm* plain = ShowProgressForm("Удаление", {"", "  "});
    EXPECT_EQ(plain->windowTitle().toStdString(), "Удаление");
    EXPECT_EQ(plain->size(), QSize(385, 100));
    EXPECT_TRUE(plain->Steps->isHidden());
    EXPECT_EQ(plain->Steps->Items().Count(), 0);
    plain->Close();

    TProgressForm* stepped = ShowProgressForm("Импорт", {"Чтение", " ", " Запись "});
    const int rows = stepped->Steps->RowHeight() * 2;
    EXPECT_EQ(stepped->size(), QSize(385, 100 + rows));
    EXPECT_EQ(stepped->Steps->height(), rows);
    ASSERT_EQ(stepped->Steps->Items().Count(), 2);
    EXPECT_EQ(stepped->Steps->Items().Get(1), " Запись "); // added untrimmed
    EXPECT_EQ(stepped->Stop->text().toStdString(), "Остановить");
    EXPECT_LT(stepped->Steps->geometry().bottom(), stepped->CompleteCounts->geometry().top());
    stepped->Close();
    FreeClosedForms();
}

TEST(ProgressFormsTest, CountersShowPositionAndPercentage) {
    TProgressForm* form = ShowProgressForm("Процесс", {"Первый", "Второй"});
    form->NextStep(4);
    form->StepIt();
    EXPECT_EQ(form->CompleteCounts->text().toStdString(), "1 / 4");
    EXPECT_EQ(form->CompletePercents->text().toStdString(), "25 %");
    EXPECT_EQ(form->Steps->GetState(0), ssCurrent);
    form->NextStep(3);
    EXPECT_EQ(form->Steps->GetState(0), ssDone);
    for (int i = 0; i < 3; ++i)
        form->StepIt();
    EXPECT_EQ(form->CompleteCounts->text().toStdString(), "3 / 3");
    EXPECT_EQ(form->CompletePercents->text().toStdString(), "100 %");
    form->Close();

    // Without steps, and over a task without units.
    TProgressForm* plain = ShowProgressForm("Процесс", {});
    plain->NextStep(0);
    plain->StepIt();
    EXPECT_EQ(plain->CompleteCounts->text().toStdString(), "0 / 0");
    EXPECT_EQ(plain->CompletePercents->text().toStdString(), "0 %");
    plain->NextStep(2);
    plain->StepIt();
    EXPECT_EQ(plain->CompleteCounts->text().toStdString(), "1 / 2");
    EXPECT_EQ(plain->CompletePercents->text().toStdString(), "50 %");
    plain->Close();
    FreeClosedForms();
}

TEST(ProgressFormsTest, EscapeAsksBeforeStoppingAndTheOtherWindowsWait) {
    test::ScopedPrompter scoped;
    QWidget mainForm;
    mainForm.show();
    QWidget other;
    other.show();
    QWidget disabledBefore;
    disabledBefore.setEnabled(false);
    disabledBefore.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    Application().SetMainForm(&mainForm);

    QPointer<TProgressForm> form = ShowProgressForm("Удаление объектов", {"Удаление"});
    Application().SetMainForm(nullptr);
    EXPECT_EQ(form->parentWidget(), &mainForm); // owned by the main form
    EXPECT_FALSE(mainForm.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->Stop->isEnabled());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));

    scoped.prompter->answers = {IDNO, IDYES};
    QTest::keyClick(form.data(), Qt::Key_Escape);
    EXPECT_FALSE(form->Stopped());
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form.data(), Qt::Key_Escape);
    EXPECT_TRUE(form->Stopped());
    QTest::mouseClick(form->Stop, Qt::LeftButton); // stopped already: no question
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Остановить процесс. Вы уверены?");
    EXPECT_EQ(scoped.prompter->asked[0].flags, MB_ICONQUESTION | MB_YESNO);
    EXPECT_TRUE(form->isVisible());

    form->Close();
    EXPECT_TRUE(mainForm.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(disabledBefore.isEnabled());
    FreeClosedForms();
    EXPECT_TRUE(form.isNull());
}

TEST(ProgressFormsTest, TheWindowsComeBackOnEveryPath) {
    QWidget other;
    other.show();
    QWidget hidden;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    // Destroyed without Close.
    delete ShowProgressForm("Процесс", {});
    EXPECT_TRUE(other.isEnabled());

    // Making the form failed: the guard alone gives them back.
    {
        TDisabledTaskWindows windows;
        EXPECT_FALSE(other.isEnabled());
        EXPECT_TRUE(hidden.isEnabled()); // hidden windows are left alone
    }
    EXPECT_TRUE(other.isEnabled());

    TDisabledTaskWindows except(&other);
    EXPECT_TRUE(other.isEnabled());
}

// Counts the Show events of a widget.
class TPaintProgressShowCounter final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++count;
        return false;
    }
};

// A control on a form with a paint progress bar on a manual clock.
struct PaintProgressFixture {
    QWidget form;
    QWidget* map;
    TPaintProgressForm* bar;
    TManualClock clock;
    TPaintProgressShowCounter counter;

    PaintProgressFixture() {
        form.setGeometry(100, 100, 400, 300);
        map = new QWidget(&form);
        map->setGeometry(20, 40, 300, 200);
        form.show();
        bar = new TPaintProgressForm(map);
        bar->SetClock(clock.AsClock());
        bar->installEventFilter(&counter);
    }
    ~PaintProgressFixture() { bar->removeEventFilter(&counter); }
};

TEST(ProgressFormsTest, AShortPaintingPassNeverShowsTheBar) {
    PaintProgressFixture f;
    UpdatePaintProgress(f.bar, 0, 100);
    EXPECT_TRUE(f.bar->ShowAt().has_value());
    f.clock.Advance(std::chrono::milliseconds(100));
    UpdatePaintProgress(f.bar, 50, 100);
    f.clock.Advance(std::chrono::milliseconds(150));
    UpdatePaintProgress(f.bar, 90, 100); // exactly at the arming time: not past it
    UpdatePaintProgress(f.bar, 100, 100);
    EXPECT_FALSE(f.bar->ShowAt().has_value());
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_EQ(f.counter.count, 0);
}

TEST(ProgressFormsTest, ALongPaintingPassShowsTheBarOnceBesideItsControl) {
    PaintProgressFixture f;
    UpdatePaintProgress(f.bar, 0, 100);
    f.clock.Advance(std::chrono::milliseconds(300));
    UpdatePaintProgress(f.bar, 30, 100);
    EXPECT_TRUE(f.bar->isVisible());
    f.clock.Advance(std::chrono::milliseconds(300));
    UpdatePaintProgress(f.bar, 60, 100);
    EXPECT_EQ(f.counter.count, 1);
    EXPECT_EQ(f.bar->ProgressBar->value(), 60);
    EXPECT_EQ(f.bar->ProgressBar->maximum(), 100);
    EXPECT_EQ(f.bar->size(), QSize(82, 8));
    EXPECT_NE(QApplication::activeWindow(), f.bar);
    const QImage shown = f.bar->grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 4), QColor(0, 128, 0)); // the green part of the bar
    EXPECT_NE(shown.pixelColor(75, 4), QColor(0, 128, 0));
    EXPECT_EQ(f.bar->parentWidget(), &f.form);
    const QPoint mapTopRight = f.map->mapToGlobal(QPoint(f.map->width(), 0));
    EXPECT_EQ(f.bar->geometry().right() + 1, mapTopRight.x());
    EXPECT_EQ(f.bar->geometry().bottom() + 1, mapTopRight.y() - 1);

    UpdatePaintProgress(f.bar, 100, 100);
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_FALSE(f.bar->ShowAt().has_value());
}

} // namespace korvo::progressforms_test
