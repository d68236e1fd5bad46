// The pick list popup: its placement on a fixed work area (below or above,
// moved inside, widened for the scroll bar) and, offscreen, the keys, the
// focus loss and the string variant of the running list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <functional>

#include "editing/PickStringList.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

constexpr TRect kWorkArea{0, 0, 800, 600};
constexpr int kScrollBar = 17;

struct PlacementCase {
    const char* name;
    TRect anchor;
    int itemCount;
    int width;
    TRect expected;
};

TEST(PickListTest, PlacementOnAFixedWorkArea) {
    const PlacementCase cases[] = {
        // One row free below and three items: still below, scrolling, so widened.
        {"three items drop below", {100, 540, 300, 570}, 3, 200, {100, 570, 300 + kScrollBar, 594}},
        // Many items near the bottom: above, as many rows as fit.
        {"many items open above", {100, 540, 300, 570}, 40, 200, {100, 540 - 26 * 20 - 4, 300 + kScrollBar, 540}},
        // Room below for every item: below, no scroll bar.
        {"all fit below", {100, 100, 300, 120}, 5, 250, {50, 120, 300, 224}},
        // Right-aligned past the left edge: moved right.
        {"moved inside", {0, 100, 40, 120}, 2, 120, {0, 120, 120, 164}},
        // Four items with three rows below: above.
        {"four items, three rows below", {100, 500, 300, 530}, 4, 200, {100, 416, 300, 500}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickListRect(c.anchor, kWorkArea, c.itemCount, c.width, 20, kScrollBar), c.expected);
    }
}

TPickListForm* VisiblePickList() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TPickListForm*>(widget); form != nullptr && form->isVisible()) return form;
    return nullptr;
}

// Runs action on the open list once the call below it is waiting.
void WhenPickListOpens(std::function<void(TPickListForm&)> action, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
    test::WhenWindow<TPickListForm>("the pick list", VisiblePickList, std::move(action), file, line);
}

const QStringList kItems{QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")};
constexpr TRect kAnchor{100, 100, 260, 120};

TEST(PickListTest, AltDownAcceptsAndDownMoves) {
    int index = 1;
    WhenPickListOpens([](TPickListForm& form) {
        EXPECT_EQ(form.ListBox().currentRow(), 1);
        QTest::keyClick(&form.ListBox(), Qt::Key_Down, Qt::AltModifier);
    });
    EXPECT_TRUE(ShowPickList(kAnchor, kItems, index));
    EXPECT_EQ(index, 1);

    index = 0;
    WhenPickListOpens([](TPickListForm& form) {
        QTest::keyClick(&form.ListBox(), Qt::Key_Down);
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.HasResult());
        QTest::keyClick(&form.ListBox(), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowPickList(kAnchor, kItems, index));
    EXPECT_EQ(index, 1);

    WhenPickListOpens([](TPickListForm& form) { QTest::keyClick(&form.ListBox(), Qt::Key_Escape); });
    EXPECT_FALSE(ShowPickList(kAnchor, kItems, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(VisiblePickList(), nullptr);
}

TEST(PickListTest, FocusLossCancelsAndKeepsIndex) {
    QWidget other;
    other.setGeometry(500, 400, 100, 50);
    other.show();
    int index = 2;
    WhenPickListOpens([&other](TPickListForm& form) {
        ASSERT_TRUE(QTest::qWaitFor([&form] { return form.ListBox().hasFocus(); }));
        QTest::keyClick(&form.ListBox(), Qt::Key_Up);  // moves, then the click elsewhere
        other.activateWindow();
        if (!QTest::qWaitFor([&form] { return !form.isVisible(); })) {
            ADD_FAILURE() << "the list stayed open";
            form.close();
        }
    });
    EXPECT_FALSE(ShowPickList(kAnchor, kItems, index));
    EXPECT_EQ(index, 2);
}

TEST(PickListTest, StringVariantSelectsTheTextOrNothing) {
    QString text = QStringLiteral("Пятый");
    WhenPickListOpens([](TPickListForm& form) {
        EXPECT_TRUE(form.ListBox().selectedItems().isEmpty());
        QTest::keyClick(&form.ListBox(), Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowPickListForString(kAnchor, text, kItems));
    EXPECT_EQ(text, QStringLiteral("Пятый"));

    text = QStringLiteral("второй");  // the list compares without case
    WhenPickListOpens([](TPickListForm& form) {
        EXPECT_EQ(form.ListBox().currentRow(), 1);
        QTest::keyClick(&form.ListBox(), Qt::Key_Down);
        QTest::keyClick(&form.ListBox(), Qt::Key_Space);
    });
    EXPECT_TRUE(ShowPickListForString(kAnchor, text, kItems));
    EXPECT_EQ(text, QStringLiteral("Третий"));
}

TEST(PickListTest, SizeFollowsTheTextsAndTheOwnerDrawing) {
    int index = 0;
    int drawn = 0;
    WhenPickListOpens([](TPickListForm& form) {
        EXPECT_GE(form.width(), 160);
        EXPECT_EQ(form.ListBox().ItemHeight(), 20);
        EXPECT_EQ(form.height(), 3 * 20 + 4 + 2);
        form.ListBox().viewport()->grab();
        QTest::keyClick(&form.ListBox(), Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowPickList(kAnchor, kItems, index,
                              [&drawn](const QString&, QPainter&, QStyle::State, const QRect&) { ++drawn; }));
    EXPECT_GE(drawn, 3);

    WhenPickListOpens([](TPickListForm& form) {
        const int height = form.ListBox().ItemHeight();
        EXPECT_GE(height, 10);
        EXPECT_EQ(height, form.ListBox().fontMetrics().height() + 4);
        // The mouse selects the item under it and a release accepts.
        const QRect second = form.ListBox().visualItemRect(form.ListBox().item(2));
        QTest::mouseClick(form.ListBox().viewport(), Qt::LeftButton, {}, second.center());
    });
    EXPECT_TRUE(ShowPickList(kAnchor, kItems, index));
    EXPECT_EQ(index, 2);
}

} // namespace
} // namespace korvo
