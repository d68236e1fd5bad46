// The animation control: the wait window's bundled clip, playing and
// stepping round, transparent pixels, refused clips.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "baseui/Animates.h"
#include "baseui/LongOperations.h"
#include "support/AviClipBuilder.h"

namespace korvo {
namespace {

// Two frames of 2 x 1 pixels: the background colour (index 0) then blue, and
// the reverse; 1 ms each.
std::string TwoFrameClip(uint32_t background = 0x00FF00) {
    return test::AviVideoFile(2, 1, 8, 0, {background, 0x0000FF},
                              {std::string("\x00\x01\x00\x00", 4), std::string("\x01\x00\x00\x00", 4)}, 1000);
}

TEST(Animates, TheWaitWindowPlaysItsBundledClip) {
    TLongOperationForm form;
    TAnimate* animate = form.Animate;
    EXPECT_EQ(animate->ResName(), "LONGOPERATIONAVI");
    EXPECT_EQ(animate->FrameCount(), 8);
    EXPECT_EQ(animate->FrameWidth(), 32);
    EXPECT_EQ(animate->FrameHeight(), 32);
    EXPECT_EQ(animate->FrameInterval(), 100);
    EXPECT_EQ(animate->size(), QSize(32, 32));
    // The ring's head moves: each frame differs from the one before; the
    // corner is background, transparent.
    for (int i = 1; i < animate->FrameCount(); ++i)
        EXPECT_NE(animate->FrameImage(i), animate->FrameImage(i - 1)) << i;
    EXPECT_EQ(qAlpha(animate->FrameImage(0).pixel(0, 0)), 0);
    EXPECT_EQ(animate->FrameImage(0).pixel(15, 4), 0xFF000080u); // the head at the top, navy

    form.StartAnimation();
    EXPECT_TRUE(animate->Active());
    QTRY_VERIFY(animate->CurrentFrame() != 0);
    form.StopAnimation();
    EXPECT_FALSE(animate->Active());
}

TEST(Animates, StepsGoRoundAndSeekStaysInsideTheClip) {
    TAnimate animate;
    animate.Open(TwoFrameClip());
    EXPECT_EQ(animate.FrameInterval(), 1);
    EXPECT_EQ(animate.CurrentFrame(), 0);
    animate.Step();
    EXPECT_EQ(animate.CurrentFrame(), 1);
    animate.Step();
    EXPECT_EQ(animate.CurrentFrame(), 0);
    animate.Seek(7);
    EXPECT_EQ(animate.CurrentFrame(), 1);
    animate.Seek(-3);
    EXPECT_EQ(animate.CurrentFrame(), 0);
}

TEST(Animates, TheBackgroundColourLetsTheParentShow) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::red);
    parent.setPalette(palette);
    parent.resize(2, 1);
    auto* animate = new TAnimate(&parent);
    animate->Open(TwoFrameClip());
    animate->move(0, 0);

    QImage shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), 0xFFFF0000u); // the parent's red
    EXPECT_EQ(shown.pixel(1, 0), 0xFF0000FFu);
    animate->Step();
    shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(shown.pixel(1, 0), 0xFFFF0000u);

    animate->SetTransparent(false);
    shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixel(1, 0), 0xFF00FF00u); // the background colour itself
}

TEST(Animates, ARefusedClipLeavesTheOpenOne) {
    TAnimate animate;
    animate.Open(TwoFrameClip());
    const std::string clip = TwoFrameClip();
    EXPECT_THROW(animate.Open(clip.substr(0, clip.size() - 3)), EAviError);
    EXPECT_EQ(animate.FrameCount(), 2);
    try {
        animate.SetResName("NOSUCHAVI");
        FAIL() << "no error";
    } catch (const EAviError& e) {
        EXPECT_EQ(e.Message(), "AVI: no animation \"NOSUCHAVI\" among the resources");
    }
    EXPECT_EQ(animate.FrameCount(), 2);
}

} // namespace
} // namespace korvo
