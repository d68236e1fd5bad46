// Progress components: the bar moved once per pixel, the step rows and their
// marks, paint errors reported in a box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "baseui/Progresses.h"
#include "baseui/ScriptedPrompter.h"
#include "support/MessageOf.h"

namespace korvo::progresses_test {

// Counts the repaints and the message processing of the bar driver.
class TCountingProgress final : public TProgress {
public:
    using TProgress::TProgress;
    int repaints = 0;
    int processed = 0;

protected:
    void RepaintBar() override {
        ++repaints;
        TProgress::RepaintBar();
    }
    void ProcessMessages() override {
        ++processed;
        TProgress::ProcessMessages();
    }
};

TEST(ProgressesTest, TheBarMovesOncePerPixel) {
    QProgressBar bar;
    bar.resize(100, 16);
    QLabel label;
    TCountingProgress progress;
    progress.SetProgressBar(&bar);
    progress.SetProgressLabel(&label);
    progress.Start("Загрузка", 10000);
    EXPECT_EQ(label.text().toStdString(), "Загрузка");
    EXPECT_EQ(progress.BarMax(), 100);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(progress.processed, 1);
    progress.processed = 0;

    for (int i = 0; i < 10000; ++i)
        progress.StepIt();
    EXPECT_EQ(progress.Position(), 10000);
    EXPECT_EQ(progress.BarPosition(), 100);
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(progress.repaints, 100);
    EXPECT_EQ(progress.processed, 100);

    progress.Finish();
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(progress.Position(), 10000);
}

TEST(ProgressesTest, WithMaxZeroOnlyThePositionChanges) {
    QProgressBar bar;
    bar.resize(100, 16);
    TCountingProgress progress;
    progress.SetProgressBar(&bar);
    progress.Start("", 0);
    progress.processed = 0;
    progress.SetPosition(5);
    EXPECT_EQ(progress.Position(), 5);
    EXPECT_EQ(progress.BarPosition(), 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(progress.repaints, 0);
    EXPECT_EQ(progress.processed, 0);

    // Without a bar nothing but the position either.
    TCountingProgress bare;
    bare.Start("", 10);
    bare.StepIt();
    EXPECT_EQ(bare.Position(), 1);
    EXPECT_EQ(bare.repaints, 0);
}

TEST(ProgressesTest, VisibleShowsAndHidesBarAndLabel) {
    QWidget panel;
    auto* bar = new QProgressBar(&panel);
    auto* label = new QLabel(&panel);
    TProgress progress;
    EXPECT_TRUE(progress.Visible());
    progress.SetVisible(false);
    progress.SetProgressBar(bar);
    progress.SetProgressLabel(label);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(label->isHidden());
    progress.SetVisible(true);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(label->isHidden());
}

TStringList& ThreeStepRows() {
    static TStringList rows;
    if (rows.Count() == 0)
        for (const char* s : {"Чтение", "Проверка", "Запись"})
            rows.Add(s);
    return rows;
}

TEST(ProgressesTest, StepsAdvanceAndReset) {
    QProgressBar bar;
    bar.resize(100, 16);
    TProgress progress;
    progress.SetProgressBar(&bar);
    TStepByStep steps;
    EXPECT_EQ(steps.size(), QSize(100, 50));
    EXPECT_EQ(steps.Step(), -1);
    steps.SetProgress(&progress);
    steps.SetItems(ThreeStepRows());
    for (int i = 0; i < 3; ++i)
        steps.NextStep("шаг", 10);
    EXPECT_EQ(steps.GetState(0), ssDone);
    EXPECT_EQ(steps.GetState(1), ssDone);
    EXPECT_EQ(steps.GetState(2), ssCurrent);
    EXPECT_EQ(steps.Step(), 2);
    steps.StepIt();
    EXPECT_EQ(progress.Position(), 1);

    steps.Reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(steps.GetState(i), ssPending);
    EXPECT_EQ(progress.Position(), 0);

    steps.SetState(-1, ssGrayed);
    EXPECT_EQ(steps.GetState(1), ssGrayed);
    EXPECT_EQ(test::MessageOf<EStringListError>([&] { steps.SetState(3, ssDone); }), "List index out of bounds (3)");
}

TEST(ProgressesTest, RowsAreStackedFromTheTop) {
    TStepByStep steps;
    steps.resize(200, 100);
    steps.SetItems(ThreeStepRows());
    const int h = QFontMetrics(steps.font()).height() + 4;
    EXPECT_EQ(steps.RowHeight(), h);
    EXPECT_EQ(steps.GetItemRect(0), QRect(0, 0, 200, h));
    EXPECT_EQ(steps.GetItemRect(2), QRect(0, 2 * h, 200, h));
    EXPECT_EQ(steps.RowsHeight(), 3 * h);
}

// Whether any pixel of rect differs from the background colour.
bool HasInk(const QImage& image, const QRect& rect, const QColor& background) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != background) return true;
    return false;
}

// Whether rect holds a pixel of exactly colour.
bool HasColour(const QImage& image, const QRect& rect, const QColor& colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST(ProgressesTest, MarksAndTextsFollowTheStates) {
    TStepByStep steps;
    steps.resize(200, 100);
    steps.SetColor(Qt::white);
    steps.SetItems(ThreeStepRows());
    steps.SetState(0, ssDone);
    steps.SetState(1, ssCurrent);
    steps.SetState(2, ssGrayed);
    const QImage image = steps.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int h = steps.RowHeight();
    auto mark = [&](int row) { return QRect(0, row * h, h, h); };
    auto text = [&](int row) { return QRect(h, row * h, 200 - h, h); };
    EXPECT_TRUE(HasInk(image, mark(0), Qt::white));
    EXPECT_TRUE(HasInk(image, mark(1), Qt::white));
    EXPECT_FALSE(HasInk(image, mark(2), Qt::white));
    EXPECT_TRUE(HasColour(image, text(2), QColor(128, 128, 128)));
    EXPECT_FALSE(HasColour(image, text(2), steps.palette().color(QPalette::WindowText)));
    EXPECT_TRUE(HasColour(image, text(1), steps.palette().color(QPalette::WindowText)));
}

// Laid out among other controls, the step list gets every row whole: its
// height holds all rows and its width the mark and the widest (bold) text.
TEST(ProgressesTest, ALaidOutStepListShowsEveryRowWhole) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* steps = new TStepByStep(&page);
    TStringList items;
    for (const char* item : {"Пользователи", "Справочники", "Карты и слои", "Топологические отношения",
                             "Пространственные объекты", "Семантические данные", "Топологические связи"})
        items.Add(item);
    steps->SetItems(items);
    layout->addWidget(steps);
    layout->addWidget(new QLabel("Для начала экспорта нажмите кнопку \"Экспорт\"", &page));
    page.resize(page.minimumSizeHint());
    page.show();
    QApplication::processEvents();
    QFont bold = steps->font();
    bold.setBold(true);
    const int widest = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8("Пространственные объекты"));
    EXPECT_GE(steps->height(), steps->RowsHeight());
    EXPECT_GE(steps->width(), steps->RowHeight() + widest);
    EXPECT_LE(steps->GetItemRect(6).bottom(), steps->rect().bottom());
}

// A step list whose second row cannot be painted.
class TFailingStepByStep final : public TStepByStep {
protected:
    void DrawItem(QPainter& painter, int index, const QRect& rect) override {
        if (index == 1) throw Exception("Нет шрифта");
        TStepByStep::DrawItem(painter, index, rect);
    }
};

TEST(ProgressesTest, APaintErrorGoesToABox) {
    test::ScopedPrompter scoped;
    TFailingStepByStep steps;
    steps.SetItems(ThreeStepRows());
    steps.grab();
    QCoreApplication::processEvents();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Нет шрифта");
    EXPECT_EQ(scoped.prompter->asked[0].caption, "StepByStep");
    EXPECT_EQ(scoped.prompter->asked[0].flags, MB_OK);
}

} // namespace korvo::progresses_test
