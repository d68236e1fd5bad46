/*
 * Checks that a control group passes its enabled and visible state on to its widgets in the order
 * they were added. An event filter on the two widgets records the enabled changes, while a null
 * entry and a plain QObject in the same group must be passed over without harm.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <QEvent>

#include <vector>

#include "baseui/ControlGroups.h"

namespace korvo {
namespace {

// Records the widgets whose enabled state changes, in order.
class ChangeRecorder final : public QObject {
public:
    std::vector<QObject*> changed;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) changed.push_back(watched);
        return false;
    }
};

TEST(ControlGroupsTest, SwitchesEveryControlInOrderSkippingNilAndPlainObjects) {
    QWidget parent;
    auto* button = new QPushButton("Кнопка", &parent);
    auto* edit = new QLineEdit(&parent);
    QObject plain;
    // A child counts as visible only inside a shown parent, so the last check needs this.
    parent.show();

    ChangeRecorder recorder;
    button->installEventFilter(&recorder);
    edit->installEventFilter(&recorder);

    TControlGroup group({button, nullptr});
    group.AddControls({edit, &plain});
    // The null entry is kept and counted: 2 + 2 = 4.
    ASSERT_EQ(group.Count(), 4);
    EXPECT_EQ(group.Control(1), nullptr);

    group.Disable();
    EXPECT_EQ(recorder.changed, (std::vector<QObject*>{button, edit}));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    group.SetVisible(false);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(edit->isHidden());
    // No dynamic property was added to the object without one.
    EXPECT_TRUE(plain.dynamicPropertyNames().isEmpty());

    group.Enable();
    group.SetVisible(true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(edit->isVisible());
}

} // namespace
} // namespace korvo
