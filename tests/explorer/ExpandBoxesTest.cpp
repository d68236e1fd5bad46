// The collapsible box panel offscreen: header heights, the default content,
// the stacking of boxes, separators, header clicks and a refused expansion,
// the hand cursor, and who frees the boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "explorer/ExpandBoxes.h"

namespace korvo {
namespace {

// Checks the collapsible box panel by its geometry, its pixels and the calls it makes on its
// boxes. CountingBox records expansions, collapses and its own destruction, and can refuse to
// expand by throwing from BeforeExpand. Panel builds a set of fixed size and font, hands it the
// boxes and keeps plain references to them. A simulated click travels from the set's Back() widget
// to the box under it, which then changes state and shifts the boxes below.
class CountingBox final : public TExpandBox {
public:
    explicit CountingBox(int* freed = nullptr) : freed_(freed) {}
    // The counter belongs to the test and has to outlive the box. With a null pointer the
    // destruction is not counted.
    ~CountingBox() override {
        if (freed_ != nullptr) ++*freed_;
    }
    bool refuse = false;
    int expanded = 0;
    int collapsed = 0;

protected:
    // Runs before the state changes, so an exception here leaves the box collapsed and
    // NotifyExpanded is not called.
    void BeforeExpand() override {
        if (refuse) throw std::runtime_error("refused");
    }
    void NotifyExpanded() override { ++expanded; }
    void NotifyCollapsed() override { ++collapsed; }

private:
    int* freed_;
};

// The literal coordinates in the tests rest on this set-up: no border, 200 pixels wide and a font
// small enough for headers 16 pixels high. Changing one of these moves the expected rectangles.
struct Panel {
    TExpandBoxSet set;
    Panel() {
        set.SetBorderStyle(TExpandBoxBorderStyle::bsNone);
        QFont small = set.font();
        small.setPixelSize(8);
        set.setFont(small);
        set.resize(200, 300);
        set.show();
    }
    CountingBox& Add(const QString& caption, int* freed = nullptr) {
        auto box = std::make_unique<CountingBox>(freed);
        box->SetCaption(caption);
        // Ownership goes to the set. The downcast holds because AddBox gives back the very box
        // made two lines above.
        return static_cast<CountingBox&>(*set.AddBox(std::move(box)));
    }
    // Header rectangles are in the coordinates of Back(), which is why the click is sent there and
    // not to the set. The point is read anew for each click, so it follows a box that has moved.
    void Click(const TExpandBox& box) {
        const TRect header = box.HeaderRect();
        QTest::mouseClick(&set.Back(), Qt::LeftButton, {}, QPoint(header.Left + 30, header.Top + 3));
    }
};

TEST(ExpandBoxesTest, HeadersStackAndExpandedBoxesTakeTheirContent) {
    Panel panel;
    CountingBox& first = panel.Add(QString());
    CountingBox& second = panel.Add(QStringLiteral("Второй"));
    CountingBox& third = panel.Add(QStringLiteral("Третий"));
    EXPECT_EQ(first.BoxRect(), (TRect{0, 0, 200, 16}));
    EXPECT_EQ(second.BoxRect(), (TRect{0, 16, 200, 32}));
    EXPECT_EQ(third.BoxRect(), (TRect{0, 32, 200, 48}));
    EXPECT_EQ(panel.set.Back().geometry(), QRect(0, 0, 200, 48));

    second.SetIndent(10);
    panel.Click(second);
    EXPECT_TRUE(second.Expanded());
    EXPECT_EQ(second.expanded, 1);
    // The header takes 16 pixels and the default content 50, so the box runs from 16 to 16 + 66 =
    // 82 and the third box moves down to 82. The indent of 10 shifts the left edge of the content
    // but not that of the box.
    EXPECT_EQ(second.BoxRect(), (TRect{0, 16, 200, 82}));
    EXPECT_EQ(second.ContentRect(), (TRect{10, 32, 200, 82}));
    EXPECT_EQ(third.BoxRect(), (TRect{0, 82, 200, 98}));

    // A click in the content area does nothing; the header collapses again.
    QTest::mouseClick(&panel.set.Back(), Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_TRUE(second.Expanded());
    panel.Click(second);
    EXPECT_FALSE(second.Expanded());
    EXPECT_EQ(second.collapsed, 1);
    EXPECT_EQ(third.BoxRect().Top, 32);

    EXPECT_FALSE(first.HasSeparator());
    EXPECT_TRUE(second.HasSeparator());
    EXPECT_TRUE(third.HasSeparator());
    EXPECT_EQ(third.GetIndex(), 2);
}

TEST(ExpandBoxesTest, RefusedExpansionStaysCollapsed) {
    std::vector<std::string> errors;
    Application().OnException = [&errors](const std::exception& error) { errors.emplace_back(error.what()); };
    Panel panel;
    CountingBox& box = panel.Add(QStringLiteral("Отказ"));
    box.refuse = true;
    // A click arrives through event handling, so the exception ends in OnException. Calling
    // HeaderClick directly passes the same exception to the caller. Either way the box stays
    // collapsed, and once it no longer refuses the same call expands it.
    panel.Click(box);
    Application().OnException = nullptr;
    EXPECT_EQ(errors, std::vector<std::string>{"refused"});
    EXPECT_FALSE(box.Expanded());
    EXPECT_EQ(box.expanded, 0);
    EXPECT_THROW(box.HeaderClick(), std::runtime_error);
    EXPECT_FALSE(box.Expanded());
    box.refuse = false;
    box.HeaderClick();
    EXPECT_TRUE(box.Expanded());
}

TEST(ExpandBoxesTest, HandCursorOnlyOverHeaders) {
    Panel panel;
    CountingBox& box = panel.Add(QStringLiteral("Один"));
    box.SetExpanded(true);
    QTest::mouseMove(&panel.set.Back(), QPoint(40, 5));
    EXPECT_EQ(panel.set.Back().cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&panel.set.Back(), QPoint(40, 40));
    EXPECT_EQ(panel.set.Back().cursor().shape(), Qt::ArrowCursor);
}

TEST(ExpandBoxesTest, PaintsHeaderContentAndWindowColours) {
    Panel panel;
    CountingBox& box = panel.Add(QStringLiteral("Один"));
    box.SetExpanded(true);
    const QImage image = panel.set.viewport()->grab().toImage();
    // The column at x = 150 lies to the right of the caption. For one expanded box y = 2 is
    // header, y = 40 is content (16 to 66) and y = 200 is the bare window below.
    EXPECT_EQ(image.pixel(150, 2), TCustomExpandBoxSet::HeaderColor().rgb());
    EXPECT_EQ(image.pixel(150, 40), TCustomExpandBoxSet::ContentColor().rgb());
    EXPECT_EQ(image.pixel(150, 200), TCustomExpandBoxSet::WindowColor().rgb());
    // The arrow: grey pixels at least as dark as the glyph colour's blend.
    const int header = qGray(TCustomExpandBoxSet::HeaderColor().rgb());
    int glyph = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Equal red, green and blue mean grey, and being more than 8 levels darker than the
            // header keeps its background from being counted as part of the arrow.
            if (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) < header - 8) ++glyph;
        }
    EXPECT_GT(glyph, 0);
}

TEST(ExpandBoxesTest, RemovedBoxesAreNotFreedTheRestGoWithThePanel) {
    int freed = 0;
    // Declared after freed and outside the inner block: the removed box outlives the panel, and
    // the counter outlives the box.
    std::unique_ptr<TExpandBox> kept;
    {
        Panel panel;
        CountingBox& first = panel.Add(QStringLiteral("1"), &freed);
        CountingBox& second = panel.Add(QStringLiteral("2"), &freed);
        kept = panel.set.RemoveBox(&first);
        EXPECT_EQ(freed, 0);
        EXPECT_EQ(kept->Set(), nullptr);
        EXPECT_EQ(kept->GetIndex(), -1);
        // The second box moves up to the top and loses its separator, since it is now the first
        // one.
        EXPECT_EQ(second.BoxRect().Top, 0);
        EXPECT_FALSE(second.HasSeparator());
        EXPECT_EQ(panel.set.BoxCount(), 1);
    }
    // The panel frees just the box it still holds. The removed one is counted when kept lets go of
    // it.
    EXPECT_EQ(freed, 1);
    kept.reset();
    EXPECT_EQ(freed, 2);
}

} // namespace
} // namespace korvo
