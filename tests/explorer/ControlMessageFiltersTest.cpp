// The event filter with before and after handlers and the edit prompt,
// offscreen: swallowed events, the after-handler, a freed control, a
// changed control, and the prompt's pixels as the user types and leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

#include "explorer/ControlMessageFilters.h"

namespace korvo {
namespace {

// Renders the widget afresh with grab(), so the count reflects what painting would produce now,
// not whether a repaint was scheduled. Only exact matches count; blended glyph edges are left out,
// and the total varies with the font. Callers should therefore test only for zero or more than
// zero.
int CountPixelsOf(QWidget& widget, const QColor& colour) {
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

TEST(ControlMessageFiltersTest, BeforeHandlerSwallowsAndAfterHandlerSeesTheEvent) {
    QLineEdit edit;
    TControlMessageFilter filter;
    filter.SetControl(&edit);
    std::vector<QEvent::Type> after;
    // Setting processed keeps the event from the control. Only the press of X is swallowed here;
    // its release and the other keys pass through.
    filter.OnBeforeControlHandler = [](TControlMessageFilter&, QEvent& event, bool& processed) {
        if (event.type() == QEvent::KeyPress && static_cast<QKeyEvent&>(event).key() == Qt::Key_X) processed = true;
    };
    // Runs for swallowed events too, and learns of them through processed. A swallowed press is
    // recorded as None, so typing "axb" gives KeyPress, None, KeyPress.
    filter.OnAfterControlHandler = [&after](TControlMessageFilter& sender, QEvent& event, bool& processed) {
        EXPECT_NE(sender.Control(), nullptr);
        if (event.type() == QEvent::KeyPress) after.push_back(processed ? QEvent::None : QEvent::KeyPress);
    };
    QTest::keyClicks(&edit, "axb");
    EXPECT_EQ(edit.text(), "ab");
    EXPECT_EQ(after, (std::vector<QEvent::Type>{QEvent::KeyPress, QEvent::None, QEvent::KeyPress}));
}

TEST(ControlMessageFiltersTest, FreedControlIsNotTouched) {
    auto filter = std::make_unique<TControlMessageFilter>();
    int seen = 0;
    filter->OnAfterControlHandler = [&seen](TControlMessageFilter&, QEvent&, bool&) { ++seen; };
    auto edit = std::make_unique<QLineEdit>();
    filter->SetControl(edit.get());
    // The control dies while the filter is still attached. The filter must drop its pointer by
    // itself, since nobody calls SetControl(nullptr) here.
    edit.reset();
    EXPECT_EQ(filter->Control(), nullptr);
    // Baseline taken after the first control is gone, because its events up to then, including
    // those of its destruction, may have raised the counter.
    const int before = seen;
    QLineEdit other;
    filter->SetControl(&other);
    filter.reset();  // removes itself from the live control only
    // The filter no longer exists, so the key must reach the edit without passing through the
    // handler, and the counter stays at the baseline.
    QTest::keyClicks(&other, "a");
    EXPECT_EQ(other.text(), "a");
    EXPECT_EQ(seen, before);
}

// The handler swallows every key press, so an empty text means the filter is attached to that edit
// and a typed letter means it is not. The filter is declared after both edits and is therefore
// destroyed before them.
TEST(ControlMessageFiltersTest, ChangingTheControlRestoresTheFirstOnesHandling) {
    QLineEdit first;
    QLineEdit second;
    TControlMessageFilter filter;
    filter.OnBeforeControlHandler = [](TControlMessageFilter&, QEvent& event, bool& processed) {
        if (event.type() == QEvent::KeyPress) processed = true;
    };
    filter.SetControl(&first);
    QTest::keyClicks(&first, "a");
    EXPECT_EQ(first.text(), "");
    filter.SetControl(&second);
    filter.SetControl(&second);  // the same control again changes nothing
    QTest::keyClicks(&first, "a");
    QTest::keyClicks(&second, "a");
    EXPECT_EQ(first.text(), "a");
    EXPECT_EQ(second.text(), "");
    // Null detaches the filter without a successor. The second edit then holds just "b", as its
    // earlier "a" was swallowed.
    filter.SetControl(nullptr);
    QTest::keyClicks(&second, "b");
    EXPECT_EQ(second.text(), "b");
}

TEST(ControlMessageFiltersTest, HintShowsOnlyWhileEmptyAndUnfocused) {
    // Two edits are needed so that focus has somewhere to go when it leaves the one with the hint.
    // The window owns both, which is why they are not deleted here.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    TEditorHint hint;
    // A pure colour that an ordinary line edit is not expected to paint, so red pixels can be
    // taken as the hint.
    const QColor red(255, 0, 0);
    hint.SetEdit(edit);
    hint.SetHint(QStringLiteral("Фильтр содержимого >"));
    hint.SetHintColor(red);
    EXPECT_EQ(hint.Edit(), edit);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus waits below would time out
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_GT(CountPixelsOf(*edit, red), 0);

    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    EXPECT_EQ(CountPixelsOf(*edit, red), 0);  // focused, still empty
    QTest::keyClicks(edit, "abc");
    // Leaves the edit with "abc" in it, so the text alone must now keep the hint away.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(CountPixelsOf(*edit, red), 0);  // text present

    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    // Clearing and leaving once more shows that the hint comes back; having typed before does not
    // turn it off for good.
    edit->clear();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_GT(CountPixelsOf(*edit, red), 0);

    // A control that is no line edit reads as none.
    QWidget plain;
    // The filter still attaches to the plain widget; only Edit() reports null, so a null there
    // does not mean that nothing is being watched.
    hint.SetEdit(&plain);
    EXPECT_EQ(hint.Edit(), nullptr);
    EXPECT_EQ(hint.Filter().Control(), &plain);
}

}  // namespace
}  // namespace korvo
