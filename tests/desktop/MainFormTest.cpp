// The main window without a data server: its first place on the screen,
// Alt with the arrow keys, a broadcast text shown as plain text, and the
// application's exception handling (logged; shown only with the option
// "show-errors") and the mass operations action, which opens nothing without
// an active layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/LogFiles.h"
#include "baseui/HelpRecording.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/MainForms.h"
#include "editing/KorvoOptions.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Drives TMainForm with no database open, by sending it keys, triggering an action or calling its
// handlers directly. Each test makes its own window, while the fixture supplies a configuration
// folder and the prompter that records boxes. Tests that send keys or measure must first show the
// window and wait until it is exposed. The exception test also changes the shared options and
// error log and sets them again at its end.
class MainFormTest : public ::testing::Test {
protected:
    TProgConfigFolder config_;
    ScopedPrompter prompts_;
};

TEST_F(MainFormTest, AltWithArrowsMovesTheSplitAndResizesTheWindow) {
    TMainForm form;
    form.resize(1000, 600);
    // Without a project the back panel is in front, so the page with the split is chosen by hand.
    form.CentralPages->setCurrentWidget(form.Frame);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The split has no width to compare until it has been laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Frame->sizes().value(0) > 0; }));
    const int mapWidth = form.Frame->sizes().value(0);
    QTest::keyClick(&form, Qt::Key_Left, Qt::AltModifier);
    const int narrower = form.Frame->sizes().value(0);
    // Only the direction is checked for the split, while the window's height below must change by
    // exactly 50.
    EXPECT_LT(narrower, mapWidth);
    QTest::keyClick(&form, Qt::Key_Right, Qt::AltModifier);
    EXPECT_GT(form.Frame->sizes().value(0), narrower);

    const int height = form.height();
    QTest::keyClick(&form, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(form.height(), height - 50);
    QTest::keyClick(&form, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(&form, Qt::Key_Down, Qt::AltModifier);
    // One step up and two down make one step more than at the start: from 600 to 550, then 600 and
    // 650.
    EXPECT_EQ(form.height(), height + 50);
    // Without Alt, or with another modifier too, the keys pass.
    QTest::keyClick(&form, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(&form, Qt::Key_Up);
    EXPECT_EQ(form.height(), height + 50);
}

TEST_F(MainFormTest, WithoutASavedPlacementTheWindowTakesMostOfTheScreen) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(form.width(), area.width() * 4 / 5);
    EXPECT_GE(form.height(), area.height() * 4 / 5);
    EXPECT_TRUE(area.contains(form.geometry())) << form.geometry().x() << " " << form.geometry().y();
    // Whole pixels allow a difference of one: in an area of 1000 from 0, with its centre at 499, a
    // window 801 wide has its centre at 499 when placed at 99 and at 500 when placed at 100.
    EXPECT_LE(std::abs(form.geometry().center().x() - area.center().x()), 1);
}

TEST_F(MainFormTest, F1OpensTheHelpsStartPage) {
    TMainForm form;
    ExpectF1OpensTheHelpsStartPage(form);
}

TEST_F(MainFormTest, ABroadcastIsShownAsPlainText) {
    TMainForm form;
    const std::string text = "<b>Сервер</b> будет остановлен &amp; перезапущен";
    // Notifies the list directly, so no server is needed. The text holds both tags and an entity,
    // so either escaping or interpreting it would change the string compared below.
    form.Database().DbClient().BroadcastNotifyList.Notify(true, text);
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts_.prompter->asked[0].text, text);
}

TEST_F(MainFormTest, MassOperationsActionWithoutAnActiveLayerOpensNothing) {
    TMainForm form;
    EXPECT_EQ(form.ActionsToolsMassOperation->text().toStdString(), "&Массовые операции...");
    EXPECT_EQ(form.ActionsToolsMassOperation->shortcut(), QKeySequence(Qt::Key_F9));
    form.ActionsToolsMassOperation->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(MainFormTest, ExceptionsAreLoggedAndShownOnlyWithShowErrors) {
    const TempDir folder;
    // The log is shared by the whole process, so its file name is kept and put back before the
    // test ends.
    const std::string savedLog = ErrorLog().FileName();
    ErrorLog().SetFileName(folder / "Korvo.Err");
    TMainForm form;
    for (const bool show : {true, false}) {
        KorvoOptions().ShowErrors = show;
        // Emptied in each pass, so the count shows the boxes of one exception only.
        prompts_.prompter->asked.clear();
        form.ApplicationException(Exception(show ? "первая ошибка" : "вторая ошибка"));
        EXPECT_EQ(prompts_.prompter->asked.size(), show ? 1u : 0u) << show;
    }
    // A cancelled operation is neither logged nor shown.
    form.ApplicationException(EAbort("прервано"));
    EXPECT_TRUE(prompts_.prompter->asked.empty());
    KorvoOptions().ShowErrors = true;
    ErrorLog().SetFileName(savedLog);
    std::ifstream file(folder / "Korvo.Err", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The log is written in code page 1251 and the texts sought are UTF-8; without the conversion
    // the Cyrillic words would not be found.
    const std::string log = Cp1251ToUtf8(text.str());
    EXPECT_NE(log.find("первая ошибка"), std::string::npos) << log;
    EXPECT_NE(log.find("вторая ошибка"), std::string::npos) << log;
    EXPECT_EQ(log.find("прервано"), std::string::npos) << log;
}

} // namespace
} // namespace korvo::test
