// The image designer in a shown edit window, driven by mouse events: hit
// tests and selection, snapping and rubber bands, figure handles, the
// clipboard block, undo, the options dialog and the figure creators.
#include <gtest/gtest.h>

#include <cmath>

#include "baseui/ScriptedPrompter.h"
#include "editing/EditingTestRig.h"
#include "figures/PictureFigures.h"
#include "figures/StdObjProps.h"
#include "figures/TextFigures.h"
#include "layouts/DesignerOptionsForms.h"
#include "layouts/FigureCreators.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/ImageDesigners.h"
#include "model/GisAccessProviders.h"
#include "platform/Clipboard.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

constexpr double kMm = 0.001;

// Both rectangles are in metres. A tolerance of 0 asks for exact equality, which the paste test
// uses.
void ExpectRectNear(const TDRect& actual, const TDRect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.X1, expected.X1, tolerance);
    EXPECT_NEAR(actual.Y1, expected.Y1, tolerance);
    EXPECT_NEAR(actual.X2, expected.X2, tolerance);
    EXPECT_NEAR(actual.Y2, expected.Y2, tolerance);
}

// Puts the designer in an edit window and feeds it mouse events through rig. AddRect places
// figures straight into the picture, which records no undo step, so the undo list holds just what
// a test's own commands put there.
class ImageDesignerTest : public ::testing::Test {
protected:
    ImageDesignerTest() : rig(false), source(test::StdPictureSource()) {
        SetClipboard(nullptr);
        designer.OnNotify = [this](TImageDesigner&, TImageDesignerNotify n) { notices.push_back(n); };
        Editor().Picture().SetFigureSource(source.Get());
        source->SetDesignerLink(&Editor().Link());
        designer.SetEditWindow(&rig.window);
        Editor().SetDesignMode(true);
        // Off by default here, so that mouse positions reach the figures as they are; tests that
        // need round millimetres switch it on with a step of their own.
        Editor().Options.SnapToGrid = false;
    }
    // The source and the window are let go of while the members still exist. The members are then
    // destroyed in reverse order, rig last, so the window outlives the designer.
    ~ImageDesignerTest() override {
        source->SetDesignerLink(nullptr);
        designer.SetEditWindow(nullptr);
    }

    TImageEditor& Editor() { return designer.Editor(); }
    TVectImage& Picture() { return Editor().Picture(); }

    QPoint At(const TDPoint& p) {
        const TPoint d = rig.Info().WorldToDevice(p);
        return {d.X, d.Y};
    }
    QPoint AtMm(double x, double y) { return At({x * kMm, y * kMm}); }

    // The picture owns the figure, and the returned pointer is good while the figure stays there.
    // The bounds are brought up to date before the figure is handed over.
    TRectFigure* AddRect(const TDRect& r) {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds(r);
        figure->UpdateBounds();
        return static_cast<TRectFigure*>(Picture().Add(std::move(figure)));
    }

    // Presses and moves with no keys held; atRelease applies to the last event alone. The first
    // move repeats the start, and the middle one gives the drag a step before it arrives at its
    // end.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers atRelease = {}) {
        rig.Press(from);
        rig.Move(from);
        rig.Move((from + to) / 2);
        rig.Move(to);
        rig.Release(to, Qt::LeftButton, atRelease);
    }
    void Click(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
        rig.Press(p, Qt::LeftButton, modifiers);
        rig.Release(p, Qt::LeftButton, modifiers);
    }

    // Keeps the selection's own order, so comparing with a list also checks which figure was
    // selected first.
    std::vector<TFigure*> Selected() {
        std::vector<TFigure*> list;
        for (int32_t i = 0; i < Editor().Selection().Count(); ++i) list.push_back(Editor().Selection().GetFigure(i));
        return list;
    }

    editing_test::EditWindowRig rig;
    ComPtr<TPictureSource> source;
    TImageDesigner designer;
    std::vector<TImageDesignerNotify> notices;
};

// ---- Hit tests and selection ---------------------------------------------------------------

TEST_F(ImageDesignerTest, TheSmallestFigureUnderThePointWinsAndEqualAreasTakeTheEarlier) {
    // The areas are 100 and 3600 square millimetres. Both rectangles contain (15, 15), but just
    // the large one contains (40, 40).
    TRectFigure* small = AddRect({10 * kMm, 10 * kMm, 20 * kMm, 20 * kMm});
    TRectFigure* large = AddRect({0, 0, 60 * kMm, 60 * kMm});
    EXPECT_EQ(Editor().FigureAt(rig.Info().WorldToDevice({15 * kMm, 15 * kMm})), small);
    EXPECT_EQ(Editor().FigureAt(rig.Info().WorldToDevice({40 * kMm, 40 * kMm})), large);
    TRectFigure* twin = AddRect({0, 0, 60 * kMm, 60 * kMm});
    EXPECT_NE(twin, large);
    EXPECT_EQ(Editor().FigureAt(rig.Info().WorldToDevice({40 * kMm, 40 * kMm})), large);
    EXPECT_EQ(Editor().FigureAt(rig.Info().WorldToDevice({90 * kMm, 90 * kMm})), nullptr);
}

TEST_F(ImageDesignerTest, ShiftClickDeselectsWithoutADrag) {
    TRectFigure* rect = AddRect({10 * kMm, 10 * kMm, 30 * kMm, 30 * kMm});
    Click(AtMm(20, 20));
    EXPECT_EQ(Selected(), std::vector<TFigure*>{rect});
    // With Shift the press on a selected figure starts no drag, so the 5 mm move that follows must
    // leave the rectangle where it is.
    rig.Press(AtMm(20, 20), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(Editor().Drager(), nullptr);
    rig.Move(AtMm(25, 25), Qt::ShiftModifier);
    rig.Release(AtMm(25, 25), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(Selected().empty());
    ExpectRectNear(rect->Rect(), {10 * kMm, 10 * kMm, 30 * kMm, 30 * kMm});
}

TEST_F(ImageDesignerTest, CtrlHeldOnlyAtReleaseCopiesTheMovedFigure) {
    // The mouse gives whole pixels. The 5 mm grid brings the distance back to round numbers and
    // allows the tight tolerance below.
    Editor().Options.SnapToGrid = true;
    Editor().Options.GridStep = 5 * kMm;
    TRectFigure* rect = AddRect({10 * kMm, 10 * kMm, 30 * kMm, 30 * kMm});
    // The drag goes 20 mm right and 10 mm up without Ctrl, and the key is down just when the
    // button comes up. The copy lands at 30..50 by 20..40 mm and the original keeps its place.
    Drag(AtMm(20, 20), AtMm(40, 30), Qt::ControlModifier);
    ASSERT_EQ(Picture().Count(), 2);
    ExpectRectNear(rect->Rect(), {10 * kMm, 10 * kMm, 30 * kMm, 30 * kMm});
    auto* copy = dynamic_cast<TRectFigure*>(Picture().GetFigure(1));
    ASSERT_NE(copy, nullptr);
    ExpectRectNear(copy->Rect(), {30 * kMm, 20 * kMm, 50 * kMm, 40 * kMm});
    EXPECT_EQ(Selected(), std::vector<TFigure*>{copy});
    EXPECT_EQ(Editor().UndoCaption(), "Копирование");
    // Without Ctrl at release the same drag moves.
    Drag(AtMm(40, 30), AtMm(45, 30));
    EXPECT_EQ(Picture().Count(), 2);
    ExpectRectNear(copy->Rect(), {35 * kMm, 20 * kMm, 55 * kMm, 40 * kMm});
    EXPECT_EQ(Editor().UndoCaption(), "Перемещение");
}

// ---- Snapping, grid and bands ---------------------------------------------------------------

TEST_F(ImageDesignerTest, SnapRoundsToTheNearestStepWithHalvesAwayFromZero) {
    Editor().Options.SnapToGrid = true;
    Editor().Options.GridStep = 0.005;
    // In steps of 5 mm, 12.6 mm is 2.52 and goes to 3, that is 15 mm; -12.4 mm is -2.48 and goes
    // to -2, that is -10 mm.
    const TDPoint p = Editor().SnapPoint({0.0126, -0.0124});
    EXPECT_NEAR(p.X, 0.015, 1e-12);
    EXPECT_NEAR(p.Y, -0.010, 1e-12);
    // Half a step on either side of zero: 0.5 goes to 1 and -0.5 goes to -1, not both upwards.
    const TDPoint half = Editor().SnapPoint({0.0025, -0.0025});
    EXPECT_NEAR(half.X, 0.005, 1e-12);
    EXPECT_NEAR(half.Y, -0.005, 1e-12);
    Editor().Options.SnapToGrid = false;
    EXPECT_EQ(Editor().SnapPoint({0.0126, -0.0124}), (TDPoint{0.0126, -0.0124}));
}

TEST_F(ImageDesignerTest, AGridFinerThanTwoPixelsDrawsNothing) {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const HDC dc = CreateImageDC(image);
    {
        // The inner block destroys the canvas before its device context is deleted.
        TCanvas canvas(dc);
        // The step is the paper length of one device pixel, below the two-pixel limit, so the
        // image must stay as white as it was filled.
        Editor().Options.GridStep = rig.Info().DeviceToPaperLength(1);
        Editor().PaintGrid(canvas);
    }
    DeleteDC(dc);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
}

TEST_F(ImageDesignerTest, RubberBandModes) {
    TRectFigure* a = AddRect({10 * kMm, 10 * kMm, 20 * kMm, 20 * kMm});
    TRectFigure* b = AddRect({40 * kMm, 10 * kMm, 50 * kMm, 20 * kMm});
    // The band starts from the selection in before and must leave the one in after, in that order.
    // Without keys it replaces the selection, Shift adds to it, and Ctrl toggles what the band
    // covers: {a, b} loses a, while {b} gains it at the end.
    struct TCase {
        std::vector<TFigure*> before;
        Qt::KeyboardModifiers keys;
        std::vector<TFigure*> after;
    };
    // The band covers a only.
    const std::vector<TCase> cases{
        {{b}, {}, {a}},
        {{b}, Qt::ShiftModifier, {b, a}},
        {{a, b}, Qt::ControlModifier, {b}},
        {{b}, Qt::ControlModifier, {b, a}},
    };
    for (const TCase& c : cases) {
        Editor().Link().SetSelection(c.before);
        // The band from (5, 25) to (25, 5) mm encloses a, at 10..20, and stays clear of b, which
        // begins at 40. It starts on an empty spot, so the press takes hold of no figure.
        const QPoint from = AtMm(5, 25), to = AtMm(25, 5);
        rig.Press(from, Qt::LeftButton, c.keys);
        rig.Move(AtMm(15, 15), c.keys);
        rig.Move(to, c.keys);
        rig.Release(to, Qt::LeftButton, c.keys);
        EXPECT_EQ(Selected(), c.after);
    }
}

TEST_F(ImageDesignerTest, ABandThatOnlyTouchesTheBoundsSelects) {
    TRectFigure* a = AddRect({10 * kMm, 10 * kMm, 20 * kMm, 20 * kMm});
    // SelectByRect takes device coordinates. This rectangle shares with the figure the single
    // corner at (20, 20) mm, which counts. The second one begins 1 mm further off, finds nothing
    // and empties the selection.
    Editor().SelectByRect(rig.Info().Projection().ForwardRect({20 * kMm, 20 * kMm, 30 * kMm, 30 * kMm}));
    EXPECT_EQ(Selected(), std::vector<TFigure*>{a});
    Editor().SelectByRect(rig.Info().Projection().ForwardRect({21 * kMm, 21 * kMm, 30 * kMm, 30 * kMm}));
    EXPECT_TRUE(Selected().empty());
}

// ---- Handles ---------------------------------------------------------------------------------

TEST_F(ImageDesignerTest, CtrlOnATriangleVertexMovesIt) {
    TPolygonFigure triangle;
    for (const TDPoint p : {TDPoint{0, 0}, TDPoint{0.04, 0}, TDPoint{0.02, 0.03}}) triangle.Points().Add(p);
    triangle.Points().SetClosed(true);
    TDragInfo info;
    // The point at (0.04, 0) is number 1, and that number sits above the low 16 bits of the
    // handle. With three points Ctrl gives 0 below it and no immediate action.
    triangle.GetDragCursor(rig.Info(), rig.Info().WorldToDevice({0.04, 0}), info, ssCtrl);
    EXPECT_EQ(info.Handle, (1 << 16) + 0);
    EXPECT_EQ(info.Cursor, crCross);
    EXPECT_EQ(info.Immediate, 0);
    // A fourth point changes the answer for the same vertex: the low part of the handle becomes 3
    // and Immediate is set.
    triangle.Points().Add({0.0, 0.03});
    triangle.GetDragCursor(rig.Info(), rig.Info().WorldToDevice({0.04, 0}), info, ssCtrl);
    EXPECT_EQ(info.Handle, (1 << 16) + 3);
    EXPECT_EQ(info.Immediate, 1);
}

TEST_F(ImageDesignerTest, TheClosingSegmentMovesTheLastAndTheFirstPoint) {
    auto polygon = std::make_unique<TPolygonFigure>();
    for (const TDPoint p : {TDPoint{0.01, 0.01}, TDPoint{0.05, 0.01}, TDPoint{0.05, 0.05}, TDPoint{0.01, 0.05}})
        polygon->Points().Add(p);
    polygon->Points().SetClosed(true);
    polygon->UpdateBounds();
    auto* figure = static_cast<TPolygonFigure*>(Picture().Add(std::move(polygon)));
    // The figure is selected first, so that the drag takes hold of its segment and is recorded as
    // a change of the figure, not as a move.
    Editor().Link().SetSelection({figure});
    // The closing segment runs from point 3 down to point 0 at X = 10 mm.
    Drag(AtMm(10, 30), AtMm(0, 30));
    EXPECT_EQ(Editor().UndoCaption(), "Изменение фигуры");
    // Snapping is off, so the shift is about -10 mm and not exact. It is checked to be beyond -5
    // mm, and then point 0 must have moved by the very same amount as point 3.
    const double dx = figure->Points().GetPoint(3).X - 0.01;
    EXPECT_LT(dx, -0.005);
    EXPECT_NEAR(figure->Points().GetPoint(0).X - 0.01, dx, 1e-12);
    EXPECT_NEAR(figure->Points().GetPoint(1).X, 0.05, 1e-12);
    EXPECT_NEAR(figure->Points().GetPoint(2).X, 0.05, 1e-12);
}

TEST_F(ImageDesignerTest, LineHandleZeroChangesAndNotifiesNothing) {
    TLineFigure line;
    int changes = 0;
    line.SetOnChange([&changes](TFigure*) { ++changes; });
    // With handle 0 the drager holds neither end of the line. Both the callback and the
    // coordinates are checked: the line keeps its default ends, (0, 0) and (10, 10) mm.
    ComPtr<TDrager> drager(new TDrager(0, nullptr, nullptr, nullptr));
    line.ApplyDrag(*drager);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(line.P1(), (TDPoint{0, 0}));
    EXPECT_EQ(line.P2(), (TDPoint{0.01, 0.01}));
}

TEST_F(ImageDesignerTest, RectangleHandlesGiveTheirCodesAndCursors) {
    TRectFigure rect;
    rect.SetBounds({0.01, 0.01, 0.05, 0.03});
    const TRect d = rig.Info().WorldRectToDeviceRect(rect.Rect());
    // Listed in the order of the grab points around the frame. Opposite handles are four apart and
    // share a cursor, and the handle codes run from 1 to 8.
    const TCursor cursors[] = {crSizeNESW, crSizeNS, crSizeNWSE, crSizeWE, crSizeNESW, crSizeNS, crSizeNWSE, crSizeWE};
    for (int i = 0; i < 8; ++i) {
        TDragInfo info;
        rect.GetDragCursor(rig.Info(), DeviceRectGrabPoint(d, i), info, 0);
        EXPECT_EQ(info.Handle, i + 1);
        EXPECT_EQ(info.Cursor, cursors[i]);
    }
    TDragInfo none;
    rect.GetDragCursor(rig.Info(), rig.Info().WorldToDevice({0.03, 0.02}), none, 0);
    EXPECT_EQ(none.Cursor, 0);
}

TEST_F(ImageDesignerTest, KindsGiveTheirToolbarBitmapsAndCaptions) {
    const char* const captions[] = {"Прямоугольник", "Круг", "Линия", "Многоугольник", "Текст", "Рисунок"};
    for (int16_t type = 1; type <= 6; ++type) {
        TBitmap bitmap(16, 16);
        // The bitmap is painted white first, so the grey found in its corner must come from
        // GetDescription.
        bitmap.Canvas().Brush() = {TBrushStyle::bsSolid, clWhite};
        bitmap.Canvas().FillRect({0, 0, 16, 16});
        std::string caption;
        source->FindSourceByType(type)->GetDescription(&bitmap, caption);
        EXPECT_EQ(caption, captions[type - 1]);
        // The corner of every bitmap is the grey background.
        EXPECT_EQ(GetPixel(bitmap.Canvas().Handle(), 0, 0), RGB(192, 192, 192)) << type;
    }
}

// ---- Clipboard and commands ------------------------------------------------------------------

TEST_F(ImageDesignerTest, CopyingTwoFiguresPutsTheBlockAndPasteKeepsTheirPlaces) {
    TRectFigure* a = AddRect({0.01, 0.02, 0.03, 0.04});
    TRectFigure* b = AddRect({0.05, 0.06, 0.07, 0.08});
    Editor().Link().SetSelection({a, b});
    Editor().CopySelected();
    // The expected bytes are built by hand: the count 2, then for each rectangle its type 1, the
    // common part, the bounds, the pen and the brush.
    test::TFigureBytes body;
    body.I32(2);
    for (const TDRect r : {TDRect{0.01, 0.02, 0.03, 0.04}, TDRect{0.05, 0.06, 0.07, 0.08}})
        body.I16(1).Base("", true).Rect(r.X1, r.Y1, r.X2, r.Y2).Pen(0, 0, 1, 0, 4).Brush(0, 0xFFFFFF, 0, 0);
    test::TFigureBytes block;
    // On the clipboard the body is preceded by its own length in bytes.
    block.I32(int32_t(body.Data.size())).Bytes(body.Data);
    Clipboard().Open();
    const auto stored = Clipboard().GetData(FiguresClipboardFormat());
    Clipboard().Close();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->end()), block.Data);
    EXPECT_TRUE(Clipboard().IsFormatAvailable(RegisterClipboardFormat("image/png")));

    Editor().Paste();
    ASSERT_EQ(Picture().Count(), 4);
    ExpectRectNear(static_cast<TRectFigure*>(Picture().GetFigure(2))->Rect(), a->Rect(), 0);
    ExpectRectNear(static_cast<TRectFigure*>(Picture().GetFigure(3))->Rect(), b->Rect(), 0);
    EXPECT_EQ(Selected(), (std::vector<TFigure*>{Picture().GetFigure(2), Picture().GetFigure(3)}));
    EXPECT_EQ(Editor().UndoCaption(), "Вставка фигур");
}

TEST_F(ImageDesignerTest, PasteWithoutTheFormatSaysSoAndChangesNothing) {
    AddRect({0.01, 0.02, 0.03, 0.04});
    try {
        Editor().Paste();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Буфер обмена не содержит данных в необходимом формате");
    }
    EXPECT_EQ(Picture().Count(), 1);
    EXPECT_EQ(Editor().UndoCount(), 0);
}

TEST_F(ImageDesignerTest, AnUnknownTypeKeepsTheFiguresPastedBeforeIt) {
    test::TFigureBytes body;
    // The count promises two figures: a good rectangle comes first, then type 77, which the source
    // does not know.
    body.I32(2).I16(1).Base("", true).Rect(0.01, 0.02, 0.03, 0.04).Pen(0, 0, 1, 0, 4).Brush(0, 0xFFFFFF, 0, 0);
    body.I16(77).Base("", true);
    const std::string data = test::TFigureBytes().I32(int32_t(body.Data.size())).Bytes(body.Data).Data;
    Clipboard().Open();
    Clipboard().Empty();
    Clipboard().SetData(FiguresClipboardFormat(), TClipboardBlock(data.begin(), data.end()));
    Clipboard().Close();
    // Paste throws at the second figure, but the rectangle already read stays and is covered by an
    // undo group, so Undo still brings the picture back to empty.
    EXPECT_THROW(Editor().Paste(), std::exception);
    EXPECT_EQ(Picture().Count(), 1);
    EXPECT_EQ(Editor().UndoCaption(), "Вставка фигур");
    Editor().Undo();
    EXPECT_EQ(Picture().Count(), 0);
}

TEST_F(ImageDesignerTest, WithoutTheImageRightNoImageGoesToTheClipboard) {
    TAccessControl ac(nullptr, "LAYOUT", "1");
    ac.DenyRights(kFiguresImageRight);
    ASSERT_FALSE(ac.HasRights(kFiguresImageRight));
    // The designer is given the address of a local object, so AC is set back to nullptr before ac
    // goes out of scope.
    designer.AC = &ac;
    TRectFigure* a = AddRect({0.01, 0.02, 0.03, 0.04});
    Editor().Link().SetSelection({a});
    Editor().CopySelected();
    EXPECT_TRUE(Clipboard().IsFormatAvailable(FiguresClipboardFormat()));
    EXPECT_FALSE(Clipboard().IsFormatAvailable(RegisterClipboardFormat("image/png")));
    designer.AC = nullptr;
}

TEST_F(ImageDesignerTest, RotationsAndFlipsOfTwoFigures) {
    const double halfPi = std::acos(-1.0) / 2;
    struct TCase {
        std::function<void(TImageEditor&)> run;
        // Expected bounds in millimetres. A turn by +90 degrees goes about the union's corner (0,
        // 0): (x, y) becomes (-y, x), so b lands at -20..0 by 20..40. A turn by -90 degrees goes
        // about (40, 0): the corner (0, 10) of a lands at (50, 40). Flips mirror inside the union:
        // x becomes 40 - x, which takes a from 0..10 to 30..40, or y becomes 20 - y.
        TDRect a, b;
    };
    // a (0, 0, 10, 10) mm and b (20, 0, 40, 20) mm; the union is (0, 0, 40, 20).
    const std::vector<TCase> cases{
        {[halfPi](TImageEditor& e) { e.RotateSelected(halfPi); }, {-10, 0, 0, 10}, {-20, 20, 0, 40}},
        {[halfPi](TImageEditor& e) { e.RotateSelected(-halfPi); }, {40, 30, 50, 40}, {40, 0, 60, 20}},
        {[](TImageEditor& e) { e.FlipSelected(true, false); }, {30, 0, 40, 10}, {0, 0, 20, 20}},
        {[](TImageEditor& e) { e.FlipSelected(false, true); }, {0, 10, 10, 20}, {20, 0, 40, 20}},
    };
    for (const TCase& c : cases) {
        // Clearing the picture drops its figures from the selection.
        Picture().Clear();
        EXPECT_TRUE(Selected().empty());
        TRectFigure* a = AddRect({0, 0, 10 * kMm, 10 * kMm});
        TRectFigure* b = AddRect({20 * kMm, 0, 40 * kMm, 20 * kMm});
        Editor().Link().SetSelection({a, b});
        c.run(Editor());
        ExpectRectNear(a->Rect(), {c.a.X1 * kMm, c.a.Y1 * kMm, c.a.X2 * kMm, c.a.Y2 * kMm});
        ExpectRectNear(b->Rect(), {c.b.X1 * kMm, c.b.Y1 * kMm, c.b.X2 * kMm, c.b.Y2 * kMm});
    }
}

// ---- Undo ------------------------------------------------------------------------------------

TEST_F(ImageDesignerTest, UndoingADeletionOfThreeRestoresTheirPlacesAndSelection) {
    std::vector<TFigure*> all;
    // The left edges at 0, 10, 20, 30 and 40 mm serve as marks: after the undo they show whether
    // each figure is back at its old index.
    for (int i = 0; i < 5; ++i) all.push_back(AddRect({i * 10 * kMm, 0, i * 10 * kMm + 5 * kMm, 5 * kMm}));
    // Selected out of picture order: the undo has to put the figures back at indexes 0, 2 and 3,
    // whatever order they were picked in.
    Editor().Link().SetSelection({all[3], all[0], all[2]});
    Editor().DeleteSelected();
    EXPECT_EQ(Picture().Count(), 2);
    EXPECT_EQ(Editor().UndoCaption(), "Удаление фигур");
    Editor().Undo();
    ASSERT_EQ(Picture().Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(static_cast<TRectFigure*>(Picture().GetFigure(i))->Rect().X1, i * 10 * kMm, 1e-12);
    const std::vector<TFigure*> selected = Selected();
    ASSERT_EQ(selected.size(), 3u);
    std::vector<int32_t> indexes;
    for (TFigure* f : selected) indexes.push_back(Picture().IndexOf(f));
    // Sorted, because the test makes no claim about the order within the restored selection.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Editor().UndoCaption(), "");
}

TEST_F(ImageDesignerTest, UndoAfterPasteLeavesAnEmptySelection) {
    TRectFigure* a = AddRect({0.01, 0.02, 0.03, 0.04});
    Editor().Link().SetSelection({a});
    Editor().CopySelected();
    Editor().Paste();
    EXPECT_EQ(Picture().Count(), 2);
    // The undo removes the pasted figure, which was the selection, so it must not stay listed
    // there. The earlier selection of the first rectangle is not brought back either.
    Editor().Undo();
    EXPECT_EQ(Picture().Count(), 1);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(ImageDesignerTest, UndoingBringToFrontRestoresEveryFiguresOrder) {
    std::vector<TFigure*> all;
    for (int i = 0; i < 6; ++i) all.push_back(AddRect({0, 0, (i + 1) * kMm, kMm}));
    Editor().Link().SetSelection({all[4], all[0], all[2]});
    Editor().BringToFront();
    EXPECT_EQ(Picture().GetFigure(5), all[4]);
    Editor().Undo();
    // Compared by pointer: the undo moves the same objects back and makes no new ones.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Picture().GetFigure(i), all[size_t(i)]);
    // An empty selection still records the group.
    Editor().Link().SetSelection({});
    Editor().SendToBack();
    EXPECT_EQ(Editor().UndoCaption(), "Изменение порядка фигур");
}

TEST_F(ImageDesignerTest, AnUndoItemOutsideThePictureRaisesAndItsGroupGoes) {
    AddRect({0.01, 0.02, 0.03, 0.04});
    TRectFigure* b = AddRect({0.05, 0.02, 0.06, 0.04});
    Editor().Link().SetSelection({b});
    Editor().FlipSelected(true, false);
    // A script takes the figure away behind the designer's back.
    Editor().Link().SetSelection({});
    Picture().Extract(1);
    // The flip was recorded for the figure at index 1, while the picture has just index 0 left.
    // The undo throws, yet its group is taken off the list, so the same error does not come back
    // at the next Undo.
    EXPECT_THROW(Editor().Undo(), EListError);
    EXPECT_EQ(Editor().UndoCount(), 0);
    EXPECT_EQ(Picture().Count(), 1);
}

TEST_F(ImageDesignerTest, AnInspectorEditWithoutChangeLeavesNoGroupButNotifies) {
    TRectFigure* a = AddRect({0.01, 0.02, 0.03, 0.04});
    Editor().Link().SetSelection({a});
    notices.clear();
    // Begin, the change and End form one edit. Its group is kept when the change did something; an
    // empty one is dropped, though idnUndoChanged is still sent.
    Editor().InspectorBeginChange();
    Editor().InspectorPropChange([] {});
    Editor().InspectorEndChange();
    EXPECT_EQ(Editor().UndoCount(), 0);
    EXPECT_NE(std::find(notices.begin(), notices.end(), idnUndoChanged), notices.end());
    Editor().InspectorBeginChange();
    Editor().InspectorPropChange([a] { a->SetName("Рамка"); });
    Editor().InspectorEndChange();
    EXPECT_EQ(Editor().UndoCaption(), "Изменение свойства");
    Editor().Undo();
    EXPECT_EQ(a->Name(), "");
}

// ---- Options ---------------------------------------------------------------------------------

TEST_F(ImageDesignerTest, OptionsDialogTakesTheStepInMillimetres) {
    // The handler is armed before EditOptions, which runs the dialog and returns once the handler
    // has closed it.
    test::WhenFormModal<TDesignerOptionsForm>([](TDesignerOptionsForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Параметры редактора");
        form.GridStepEdit->setText("2.5");
        form.OkButton->click();
    });
    EXPECT_TRUE(Editor().EditOptions());
    EXPECT_NEAR(Editor().Options.GridStep, 0.0025, 1e-12);
}

TEST_F(ImageDesignerTest, AZeroStepKeepsTheDialogOpenEvenOnCancel) {
    test::ScopedPrompter prompter;
    test::WhenFormModal<TDesignerOptionsForm>([&prompter](TDesignerOptionsForm& form) {
        form.GridStepEdit->setText("0");
        // The step is checked on Cancel too: with 0 in the field the window stays open after one
        // message, and it can close once the field holds 5.
        form.CancelButton->click();
        EXPECT_TRUE(form.isVisible());
        ASSERT_EQ(prompter.prompter->asked.size(), 1u);
        EXPECT_EQ(prompter.prompter->asked[0].text, "Шаг сетки должен быть больше нуля");
        form.GridStepEdit->setText("5");
        form.CancelButton->click();
    });
    EXPECT_FALSE(Editor().EditOptions());
    EXPECT_NEAR(Editor().Options.GridStep, 0.005, 1e-12);
}

TEST_F(ImageDesignerTest, OkWithoutChangeReportsNoChange) {
    // The window is set to the opposite of the options. Were they applied again after OK, buffered
    // painting would go off and the last check would see it.
    rig.window.SetBufferedPaint(true);
    test::WhenFormModal<TDesignerOptionsForm>([](TDesignerOptionsForm& form) { form.OkButton->click(); });
    EXPECT_FALSE(Editor().EditOptions());
    // Buffered painting was not re-applied from the options (which say off).
    EXPECT_TRUE(rig.window.BufferedPaint());
}

// ---- Creators --------------------------------------------------------------------------------

TEST_F(ImageDesignerTest, AClickCreatesATenMillimetreRectangleAndLine) {
    Editor().Options.SnapToGrid = true;
    Editor().Options.GridStep = kMm;
    Editor().StartCreation(1);
    EXPECT_EQ(Editor().CreationMode(), -1);
    // Press and release with no drag between them: the rectangle gets a size of 10 by 10 mm, with
    // the clicked point as its corner of least X and Y.
    Click(AtMm(20, 30));
    ASSERT_EQ(Picture().Count(), 1);
    auto* rect = dynamic_cast<TRectFigure*>(Picture().GetFigure(0));
    ASSERT_NE(rect, nullptr);
    ExpectRectNear(rect->Rect(), {20 * kMm, 30 * kMm, 30 * kMm, 40 * kMm});
    EXPECT_EQ(Editor().UndoCaption(), "Создание фигуры");
    EXPECT_EQ(Selected(), std::vector<TFigure*>{rect});

    Editor().StartCreation(3);
    Click(AtMm(50, 10));
    ASSERT_EQ(Picture().Count(), 2);
    auto* line = dynamic_cast<TLineFigure*>(Picture().GetFigure(1));
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->P1().X, 50 * kMm, 1e-12);
    EXPECT_NEAR(line->P2().X, 60 * kMm, 1e-12);
    EXPECT_NEAR(line->P2().Y, 10 * kMm, 1e-12);
}

TEST_F(ImageDesignerTest, RightAngleClicksSlideTheSecondPointToTheFoot) {
    Editor().Options.SnapToGrid = true;
    Editor().Options.GridStep = kMm;
    std::vector<TDPoint> created;
    ComPtr<TPolygonCreator> creator(new TPolygonCreator(1, true, [&created](const Geomet::TDPointList& points) {
        for (int32_t i = 0; i < points.GetCount(); ++i) created.push_back(points.GetPoint(i));
    }));
    creator->Filter = [this](const TDPoint& p) { return Editor().SnapPoint(p); };
    rig.window.AddEditor(creator.Get());
    for (const QPoint p : {AtMm(0, 0), AtMm(10, 1), AtMm(12, 8)}) Click(p);
    const Geomet::TDPointList& points = creator->Points();
    ASSERT_EQ(points.GetCount(), 3);
    EXPECT_NEAR(points.GetPoint(0).X, 0, 1e-12);
    // The foot of the perpendicular from (12, 8) on the line through (0, 0) and (10, 1).
    const double t = (12.0 * 10 + 8.0 * 1) / (10.0 * 10 + 1);
    // Here t is 128 / 101, about 1.2673, so the second point slides from (10, 1) to about (12.673,
    // 1.267) mm, and the corner there becomes a right angle. The foot itself is not snapped to the
    // 1 mm grid.
    EXPECT_NEAR(points.GetPoint(1).X, t * 10 * kMm, 1e-12);
    EXPECT_NEAR(points.GetPoint(1).Y, t * 1 * kMm, 1e-12);
    EXPECT_NEAR(points.GetPoint(2).X, 12 * kMm, 1e-12);
    EXPECT_NEAR(points.GetPoint(2).Y, 8 * kMm, 1e-12);
    // The creator is taken off the window before it and the list its callback writes to go out of
    // scope.
    DetachEditor(creator.Get());
}

TEST_F(ImageDesignerTest, ADoubleClickAfterTwoPointsCreatesNothing) {
    Editor().StartCreation(4);
    Click(AtMm(0, 0));
    Click(AtMm(20, 0));
    // The double click repeats the last point and does not count as a third one, so no polygon is
    // made. The creator goes on working: the triangle below is drawn without another
    // StartCreation.
    rig.Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, AtMm(20, 0));
    rig.Release(AtMm(20, 0));
    EXPECT_EQ(Picture().Count(), 0);
    // A triangle is made.
    Click(AtMm(0, 0));
    Click(AtMm(20, 0));
    Click(AtMm(10, 20));
    rig.Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, AtMm(10, 20));
    rig.Release(AtMm(10, 20));
    ASSERT_EQ(Picture().Count(), 1);
    auto* polygon = dynamic_cast<TPolygonFigure*>(Picture().GetFigure(0));
    ASSERT_NE(polygon, nullptr);
    // Three points, not four: the double click ends the figure and its own position is not added.
    EXPECT_EQ(polygon->Points().GetCount(), 3);
    EXPECT_TRUE(polygon->Points().Closed());
}

// ---- Properties ------------------------------------------------------------------------------

class FigurePropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitObjPropsUnit();
        InitStdObjPropsUnit();
    }
    void TearDown() override { DoneObjPropsUnit(); }
};

TEST_F(FigurePropsTest, EveryFigureOffersTheCommonSixThenItsKindsFields) {
    TPolygonFigure polygon;
    TPropInfoList infos;
    polygon.GetPropInfos(infos);
    const std::vector<std::string> names{"Название", "Видимый", "Низ", "Лево", "Высота", "Ширина",
                                         "Окантовка", "Закраска", "Замкнут"};
    // ASSERT and not EXPECT: with a longer list of properties the loop would index past the end of
    // names.
    ASSERT_EQ(infos.GetCount(), int(names.size()));
    for (int i = 0; i < infos.GetCount(); ++i) EXPECT_EQ(LangString(infos.GetName(i)), names[size_t(i)]);
}

TEST_F(FigurePropsTest, TheTextFigureAddsItsSixAfterTheRectangles) {
    TTextFigure text;
    TPropInfoList infos;
    text.GetPropInfos(infos);
    const std::vector<std::string> names{"Название", "Видимый", "Низ", "Лево", "Высота", "Ширина",
                                         "Окантовка", "Закраска", "Текст", "Шрифт", "Выравнивание",
                                         "Направление", "Отст(в мм)", "ЗаменаПолей"};
    ASSERT_EQ(infos.GetCount(), int(names.size()));
    for (int i = 0; i < infos.GetCount(); ++i) EXPECT_EQ(LangString(infos.GetName(i)), names[size_t(i)]);

    TTextProp lines;
    ASSERT_TRUE(text.GetPropValue(pnText, lines));
    EXPECT_EQ(lines.Get(), std::vector<std::string>{"Текст"});
    // The lines are joined with CR LF between them and nothing after the last.
    lines.Set({"a", "b"});
    text.SetPropValue(pnText, lines);
    EXPECT_EQ(text.GetText(), "a\r\nb");

    TDoubleProp indent;
    // The indent is kept in millimetres as given, unlike the lengths of a rectangle, which are
    // stored in metres.
    indent.Set(2.5);
    text.SetPropValue(pnOffsetMM, indent);
    EXPECT_DOUBLE_EQ(text.Indent(), 2.5);

    TTextOrientationProp orientation;
    orientation.Set(3);
    text.SetPropValue(pnOrientation, orientation);
    EXPECT_EQ(text.Orientation(), 3);

    TBooleanProp fields;
    fields.Set(0);
    text.SetPropValue(pnReplaceFields, fields);
    EXPECT_FALSE(text.FieldSubstitution());

    TFontProp font;
    ASSERT_TRUE(text.GetPropValue(pnFont, font));
    EXPECT_EQ(font.Get().Size, text.Font().Size);
}

TEST_F(FigurePropsTest, LengthsAreMillimetresAndMoveOrStretchTheRectangle) {
    TRectFigure rect;
    rect.SetBounds({0.02, 0.01, 0.05, 0.03});
    TDoubleProp value;
    ASSERT_TRUE(rect.GetPropValue(pnWidth, value));
    EXPECT_NEAR(value.Get(), 30, 1e-9);
    // Setting the left side shifts the rectangle and keeps its width: 20..50 becomes 10..40 mm.
    // Setting the width then moves the right edge alone, and 0 is accepted, which gives 10..10.
    value.Set(10);
    EXPECT_TRUE(rect.SetPropValue(pnLeft, value));
    ExpectRectNear(rect.Rect(), {0.01, 0.01, 0.04, 0.03});
    value.Set(0);
    EXPECT_TRUE(rect.SetPropValue(pnWidth, value));
    ExpectRectNear(rect.Rect(), {0.01, 0.01, 0.01, 0.03});
    TPenProp pen;
    ASSERT_TRUE(rect.GetPropValue(pnPen, pen));
    EXPECT_EQ(pen.Get().Width, rect.Pen().Width);
}

TEST_F(FigurePropsTest, ThePolygonAnswersClosedItself) {
    TPolygonFigure polygon;
    TBooleanProp closed;
    closed.Set(1);
    EXPECT_TRUE(polygon.SetPropValue(pnClosed, closed));
    EXPECT_TRUE(polygon.Points().Closed());
    // The same value a second time changes nothing, and SetPropValue says so with false.
    EXPECT_FALSE(polygon.SetPropValue(pnClosed, closed));
}

TEST_F(FigurePropsTest, AnImageOfAnUnsupportedFormatIsRefused) {
    TPictureFigure figure;
    TPictureProp picture;
    TPicture unsupported;
    unsupported.Graphic = std::make_shared<const TFigureGraphic>(kGraphicNone, std::string("x"));
    picture.Set(unsupported);
    try {
        figure.SetPropValue(pnPicture, picture);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Ошибка: Данный графический формат не поддерживается");
    }
    EXPECT_EQ(figure.Graphic(), nullptr);
    // An empty picture is no error: the call answers true and the figure stays without a graphic.
    picture.Set(TPicture());
    EXPECT_TRUE(figure.SetPropValue(pnPicture, picture));
    EXPECT_EQ(figure.Graphic(), nullptr);
}

} // namespace
} // namespace korvo
