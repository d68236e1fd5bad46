// A main window too narrow for its toolbars: a toolbar's » button shows the
// buttons that do not fit over the map, and choosing one of them runs its
// command and closes that popup, as a menu closes.
#include <QAction>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <string>

#include "journeys/JourneyFixture.h"

namespace korvo::test {
namespace {

class ToolbarOverflowJourneyTest : public JourneyTest {};

// Commands that change only what the map window shows.
bool ShowsOnly(const QAction* action) {
    for (const char* name : {"ActionsViewZoomAll", "ActionsViewZoomIn", "ActionsViewZoomOut", "ActionsViewRefresh",
                             "ActionsViewZoomPrev"})
        if (action && action->objectName() == name) return true;
    return false;
}

TEST_F(ToolbarOverflowJourneyTest, AnOverflowPopupClosesOnceItsCommandIsChosen) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    Form().resize(300, Form().height());

    SCOPED_TRACE("step: a toolbar keeps a view command behind its » button");
    QToolButton* more = nullptr;
    QToolButton* hidden = nullptr;
    WaitFor("a view command no longer fits its toolbar", [&] {
        for (QToolBar* bar : Form().Toolbars) {
            auto* const extension = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            if (!bar->isVisible() || !extension || !extension->isVisible()) continue;
            for (QAction* action : bar->actions())
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                    button && ShowsOnly(action) && action->isEnabled() && !button->isVisible()) {
                    more = extension;
                    hidden = button;
                    return true;
                }
        }
        return false;
    });
    ASSERT_NE(hidden, nullptr);

    SCOPED_TRACE("step: » opens the popup with the command");
    QTest::mouseClick(more, Qt::LeftButton);
    WaitFor("the popup shows the command", [&] { return more->isChecked() && hidden->isVisible(); });

    SCOPED_TRACE("step: the command chosen, the popup closes");
    int ran = 0;
    QObject::connect(hidden->defaultAction(), &QAction::triggered, &Form(), [&ran] { ++ran; });
    QTest::mouseClick(hidden, Qt::LeftButton);
    WaitFor("the popup closes", [&] { return !more->isChecked() && !hidden->isVisible(); });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(more->isVisible()) << "» stays for the next time";
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test
