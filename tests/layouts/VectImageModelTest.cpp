// The picture model without painting: bounds grown by pens, paint order
// changes, the bound transforms, hit tests, colours, change notices and the
// lines a text figure paints.
#include <gtest/gtest.h>

#include <cmath>

#include "figures/PictureFigures.h"
#include "figures/TextFigures.h"
#include "layouts/FigureTestBytes.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

// Coordinates are paper metres, so 1e-12 forgives only rounding in the last digits. It serves
// results that come out of sums or a rotation.
void ExpectFigureRectNear(const TDRect& actual, const TDRect& expected) {
    EXPECT_NEAR(actual.X1, expected.X1, 1e-12);
    EXPECT_NEAR(actual.Y1, expected.Y1, 1e-12);
    EXPECT_NEAR(actual.X2, expected.X2, 1e-12);
    EXPECT_NEAR(actual.Y2, expected.Y2, 1e-12);
}

TEST(VectImageModelTest, NewRectangleBoundsEqualItsRect) {
    TRectFigure rect;
    rect.UpdateBounds();
    EXPECT_EQ(rect.Rect(), (TDRect{0, 0, 0.01, 0.01}));
    EXPECT_EQ(rect.Bounds(), rect.Rect());
}

TEST(VectImageModelTest, SolidPenGrowsBoundsByHalfItsWidth) {
    struct TCase {
        uint8_t Style;
        double ForZoomScale;
        double Grow;
    };
    // Width 2 is in millimetres and is multiplied by ForZoomScale; half of the product goes to
    // each side. Scale 1 gives 2 * 1 / 2 = 1 mm, or 0.001, scale 2 gives 0.002 and scale 0
    // nothing. Style 1 is not solid and adds nothing despite its width.
    for (const TCase c : {TCase{kPenStyleSolid, 1, 0.001}, TCase{1, 1, 0}, TCase{kPenStyleSolid, 0, 0},
                          TCase{kPenStyleSolid, 2, 0.002}}) {
        TRectFigure rect;
        rect.SetBounds(TDRect{0.01, 0.01, 0.05, 0.03});
        rect.SetPen(MakePenInfo(c.Style, clBlack, kPenModeCopy, 2, c.ForZoomScale));
        rect.UpdateBounds();
        ExpectFigureRectNear(rect.Bounds(), TDRect{0.01 - c.Grow, 0.01 - c.Grow, 0.05 + c.Grow, 0.03 + c.Grow});
    }
    TLineFigure line;
    line.SetPen(MakePenInfo(kPenStyleSolid, clBlack, kPenModeCopy, 2, 1));
    line.UpdateBounds();
    ExpectFigureRectNear(line.Bounds(), TDRect{-0.001, -0.001, 0.011, 0.011});
}

TEST(VectImageModelTest, PictureBoundsAreTheUnionOfFigures) {
    TVectImage picture;
    EXPECT_EQ(picture.GetBounds(), TDRect());
    auto* a = static_cast<TRectFigure*>(picture.Add(std::make_unique<TRectFigure>()));
    a->SetBounds(TDRect{0.02, 0.03, 0.04, 0.05});
    a->UpdateBounds();
    auto* polygon = static_cast<TPolygonFigure*>(picture.Add(std::make_unique<TPolygonFigure>()));
    EXPECT_EQ(polygon->GetRect(), TDRect());
    polygon->Points().Add(TDPoint{0.05, 0.01});
    polygon->Points().Add(TDPoint{0.06, 0.04});
    polygon->UpdateBounds();
    // Left 0.02 and top 0.05 come from the rectangle, bottom 0.01 and right 0.06 from the polygon.
    // Y grows upward on paper, so Y1 is the lower edge.
    EXPECT_EQ(picture.GetBounds(), (TDRect{0.02, 0.01, 0.06, 0.05}));
}

TEST(VectImageModelTest, BringToFrontAndSendToBackKeepTheOrder) {
    TVectImage picture;
    std::vector<TFigure*> figures;
    for (int i = 0; i < 6; ++i) figures.push_back(picture.Add(std::make_unique<TRectFigure>()));
    TFigureSelection selection;
    // The selection is filled in the order 4, 0, 2, yet the moves below must follow the paint
    // order 0, 2, 4. The stranger is not in this picture and has to be skipped without a notice.
    selection.Add(figures[4]);
    selection.Add(figures[0]);
    selection.Add(figures[2]);
    TRectFigure stranger;
    selection.Add(&stranger);
    std::vector<TFigure*> notified;
    picture.OnChange = [&](TVectImage*, TFigure* figure) { notified.push_back(figure); };

    // The order 0 1 2 3 4 5 becomes 1 3 5 0 2 4 here, and SendToBack then turns it into 0 2 4 1 3
    // 5. Selected and unselected figures each keep their inner order.
    picture.BringToFront(selection);
    EXPECT_EQ(picture.GetFigure(3), figures[0]);
    EXPECT_EQ(picture.GetFigure(4), figures[2]);
    EXPECT_EQ(picture.GetFigure(5), figures[4]);
    EXPECT_EQ(notified, (std::vector<TFigure*>{figures[0], figures[2], figures[4]}));

    picture.SendToBack(selection);
    EXPECT_EQ(picture.GetFigure(0), figures[0]);
    EXPECT_EQ(picture.GetFigure(1), figures[2]);
    EXPECT_EQ(picture.GetFigure(2), figures[4]);
    EXPECT_EQ(picture.GetFigure(3), figures[1]);

    picture.SetOrder(figures);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(picture.GetFigure(i), figures[size_t(i)]);
    EXPECT_THROW(picture.SetOrder({figures[0]}), EListError);
}

TEST(VectImageModelTest, FiguresTellTheirPictureAboutRealChangesOnly) {
    TVectImage picture;
    int changes = 0;
    picture.OnChange = [&](TVectImage* p, TFigure*) {
        EXPECT_EQ(p, &picture);
        ++changes;
    };
    auto* line = static_cast<TLineFigure*>(picture.Add(std::make_unique<TLineFigure>()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(line->Owner(), &picture);
    // Both setters get the value a new line already has, so neither raises a notice and the count
    // stays at 1.
    line->SetP1(TDPoint{0, 0});
    line->SetName("");
    EXPECT_EQ(changes, 1);
    line->SetP2(TDPoint{0.02, 0});
    line->SetVisible(false);
    EXPECT_EQ(changes, 3);
    std::unique_ptr<TFigure> taken = picture.Remove(line);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(taken->Owner(), nullptr);
    line->SetName("free");
    EXPECT_EQ(changes, 4);
    // The picture is empty by now, but Clear still raises its notice.
    picture.Clear();
    EXPECT_EQ(changes, 5);
}

TEST(VectImageModelTest, ZeroWidthFigureSpansTheTargetOfABoundsTransform) {
    TRectFigure rect;
    rect.SetBounds(TDRect{0.01, 0, 0.01, 0.01});
    // The source has no width to divide by, so KX falls back to 1, while KY is 0.02 / 0.01 = 2.
    // ApplyTransform still stretches the figure across the target: its two X edges go to 0 and
    // 0.005.
    TTransformBounds transform(rect.Rect(), TDRect{0, 0, 0.005, 0.02});
    EXPECT_EQ(transform.KX(), 1);
    EXPECT_EQ(transform.KY(), 2);
    rect.ApplyTransform(transform);
    EXPECT_EQ(rect.Rect(), (TDRect{0, 0, 0.005, 0.02}));

    TLineFigure line;
    line.SetP1(TDPoint{0.01, 0.03});
    // A vertical line that starts at its upper end. P1 goes to the left edge and P2 to the right
    // one, while P1 stays on top at 0.04 and P2 ends at 0.
    line.SetP2(TDPoint{0.01, 0.01});
    line.ApplyTransform(TTransformBounds(line.GetRect(), TDRect{0, 0, 0.005, 0.04}));
    EXPECT_EQ(line.P1(), (TDPoint{0, 0.04}));
    EXPECT_EQ(line.P2(), (TDPoint{0.005, 0}));
}

TEST(VectImageModelTest, MatrixTransformLengthsAndRotation) {
    TMatrixTransform transform(1);
    transform.Matrix.Scale(2, 2);
    // A length is scaled by the geometric mean of the axis scales: sqrt(2 * 2) * 3 = 6 here and
    // sqrt(2 * 8) * 3 = 12 below, where the arithmetic mean would give 15. Init in between resets
    // the matrix.
    EXPECT_DOUBLE_EQ(transform.TransformLength(3), 6);
    transform.Matrix.Init();
    transform.Matrix.Scale(2, 8);
    EXPECT_DOUBLE_EQ(transform.TransformLength(3), 12);
    // A rotation keeps rectangles axis-parallel, spanning their turned corners.
    TMatrixTransform turn(1);
    turn.Matrix.Rotate(std::acos(-1.0) / 2);
    TRectFigure rect;
    rect.SetBounds(TDRect{0.01, 0.0, 0.03, 0.01});
    // A quarter turn takes (x, y) to (-y, x), so the corners (0.01, 0) and (0.03, 0.01) land on
    // (0, 0.01) and (-0.01, 0.03), which are then sorted into a rectangle.
    rect.ApplyTransform(turn);
    ExpectFigureRectNear(rect.Rect(), TDRect{-0.01, 0.01, 0.0, 0.03});
    ExpectFigureRectNear(turn.TransformBounds(TDRect{0, 0, 1, 2}), TDRect{-2, 0, 0, 1});
}

TEST(VectImageModelTest, HitTests) {
    TDeviceInfo info;
    info.SetDevice(TPoint{254, 254}, TRect{0, 0, 500, 500});
    info.SetOrigin(TDPoint{0, 0});
    // 10 pixels per millimetre; device (x, y) is paper (x / 10, 50 - y / 10) mm.
    auto at = [](double xmm, double ymm) { return TPoint{int32_t(xmm * 10), int32_t(500 - ymm * 10)}; };
    TRectFigure rect;
    rect.SetBounds(TDRect{0.01, 0.01, 0.03, 0.02});
    rect.SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    rect.UpdateBounds();
    EXPECT_TRUE(rect.HitTest(info, at(20, 15)));
    EXPECT_FALSE(rect.HitTest(info, at(35, 15)));

    TLineFigure line;
    line.SetP1(TDPoint{0.01, 0.01});
    line.SetP2(TDPoint{0.04, 0.01});
    // The line lies on row 400. A probe about 2 pixels off still hits and one 5 pixels off misses,
    // so the catch distance lies between them.
    EXPECT_TRUE(line.HitTest(info, at(20, 10.2)));
    EXPECT_FALSE(line.HitTest(info, at(20, 10.5)));

    TPolygonFigure polygon;
    for (TDPoint p : {TDPoint{0.01, 0.01}, TDPoint{0.04, 0.01}, TDPoint{0.04, 0.04}, TDPoint{0.01, 0.04}})
        polygon.Points().Add(p);
    polygon.Points().SetClosed(true);
    EXPECT_TRUE(polygon.HitTest(info, at(25, 25)));
    EXPECT_TRUE(polygon.HitTest(info, at(10, 25)));
    polygon.SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    // The inside of a polygon counts only if the polygon is closed and its brush is not clear; a
    // rectangle, as shown above, is hit inside even with a clear brush. The outline is hit in
    // either case.
    EXPECT_FALSE(polygon.HitTest(info, at(25, 25)));
    EXPECT_TRUE(polygon.HitTest(info, at(40, 25)));
    polygon.SetBrush(InitBrushInfo());
    polygon.Points().SetClosed(false);
    EXPECT_FALSE(polygon.HitTest(info, at(25, 25)));

    TVectImage picture;
    picture.Add(std::make_unique<TRectFigure>())->UpdateBounds();
    TPaintParams params;
    TPaintOptions options;
    InitPaintParams(nullptr, info, options, params);
    EXPECT_TRUE(picture.HitTest(params, nullptr, at(10, 5)));
    EXPECT_FALSE(picture.HitTest(params, nullptr, at(12, 5)));
    TMatrixTransform shift(1);
    shift.Matrix.Translate(0.02, 0);
    EXPECT_TRUE(picture.HitTest(params, &shift, at(25, 5)));
}

TEST(VectImageModelTest, ColoursOfTheKinds) {
    TRectFigure rect;
    rect.SetPen(MakePenInfo(kPenStyleSolid, 0x11, kPenModeCopy, 0, 1));
    rect.SetBrush(MakeBrushInfo(3, 0x22, 0x33, 0));
    TPalColors palette(0);
    rect.CollectColors(palette);
    ASSERT_EQ(palette.Items().size(), 3u);
    // GetColor overwrites its argument only when the figure has a colour to offer. The pen comes
    // first, a clear pen gives way to the brush's hatch colour 0x33, and with both clear the
    // preset 0x99 stays.
    TColor color = 0x99;
    rect.GetColor(color);
    EXPECT_EQ(color, 0x11u);
    rect.SetPen(MakePenInfo(kPenStyleClear, 0x11, kPenModeCopy, 0, 1));
    rect.GetColor(color);
    EXPECT_EQ(color, 0x33u);
    rect.SetBrush(MakeBrushInfo(kBrushStyleClear, 0x22, 0x33, 0));
    color = 0x99;
    rect.GetColor(color);
    EXPECT_EQ(color, 0x99u);

    TTextFigure text;
    TFontInfo font = InitFontInfo();
    font.Color = 0x44;
    text.SetFont(font);
    TPalColors textColors(0);
    text.CollectColors(textColors);
    ASSERT_EQ(textColors.Items().size(), 1u);
    EXPECT_EQ(textColors.Items()[0].Color, 0x44u);
}

TEST(VectImageModelTest, TextLinesThroughTheSubstitutionHandler) {
    TVectImage picture;
    auto* text = static_cast<TTextFigure*>(picture.Add(std::make_unique<TTextFigure>()));
    EXPECT_EQ(text->Lines(), std::vector<std::string>{"Текст"});
    text->SetText("{a}\r\n\r\nc");
    EXPECT_EQ(text->Lines(), (std::vector<std::string>{"{a}", "", "c"}));
    EXPECT_EQ(text->LinesToPaint(), text->Lines());
    // The handler edits a line in place and may put breaks into it. LinesToPaint splits the result
    // again, taking both CR LF and LF CR as one break, so three lines become five and the blank
    // one stays.
    picture.OnSubstituteText = [](std::string& line) {
        if (line == "{a}") line = "a\r\nb";
        if (line == "c") line = "c\n\rd";
    };
    EXPECT_EQ(text->LinesToPaint(), (std::vector<std::string>{"a", "b", "", "c", "d"}));
    text->SetFieldSubstitution(false);
    EXPECT_EQ(text->LinesToPaint(), text->Lines());
}

TEST(VectImageModelTest, RegisteredKindsAndTheirTypes) {
    ComPtr<TPictureSource> source = test::StdPictureSource();
    ASSERT_EQ(source->Sources().size(), 6u);
    EXPECT_EQ(source->Editors().size(), 1u);
    const std::vector<std::string> captions{"Прямоугольник", "Круг", "Линия", "Многоугольник", "Текст", "Рисунок"};
    for (int16_t type = 1; type <= 6; ++type) {
        std::unique_ptr<TFigure> figure = source->CreateFigure(type);
        EXPECT_EQ(source->GetFigureType(*figure), type);
        std::string caption;
        source->FindSourceByType(type)->GetDescription(nullptr, caption);
        EXPECT_EQ(caption, captions[size_t(type - 1)]);
    }
    // Type 0 means that the class is not registered; FindSourceByType answers an unknown number
    // with nullptr instead of raising.
    EXPECT_EQ(source->GetFigureType(TNoAttrsRectFigure()), 0);
    EXPECT_EQ(source->FindSourceByType(7), nullptr);
}

} // namespace
} // namespace korvo
