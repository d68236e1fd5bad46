// A picture figure's enhanced metafile is played into its image by the
// canvas's metafile player; bytes that are no EMF file leave it undrawn.
#include <gtest/gtest.h>

#include <string>

#include "figures/PictureFigures.h"
#include "platform/gdi/Metafiles.h"

namespace korvo::test {
namespace {

TEST(PictureMetafileTest, AnEnhancedMetafileIsDrawnAtItsFrameSize) {
    const HDC dc = CreateEnhMetaFileDC(48, 24, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, TRect{0, 0, 24, 24}, red);
    DeleteObject(red);
    const TFigureGraphic graphic(kGraphicMetafile, CloseEnhMetaFileDC(dc));
    ASSERT_EQ(graphic.Width(), 48);
    ASSERT_EQ(graphic.Height(), 24);
    EXPECT_EQ(graphic.Image().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(graphic.Image().pixel(40, 10) & 0xFFFFFF, 0xFFFFFFu);

    const TFigureGraphic other(kGraphicMetafile, "EMF");
    EXPECT_TRUE(other.Image().isNull());
    EXPECT_EQ(other.Bytes(), "EMF");
}

} // namespace
} // namespace korvo::test
