// The selection highlight of a project map window over a database on the
// built KorvoServer: colours of the selected shape and of the other shapes
// read from the window's image, the outlines each painter gives, the cache
// against view changes, selection changes and object updates, dimming, a
// failing object logged, the window-paint limit and the flashed object.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "base/LogFiles.h"
#include "editing/LayerEditors.h"
#include "model/MapImagePainters.h"
#include "model/MapObjects.h"
#include "platform/gdi/Gdi.h"
#include "support/TestSupport.h"

namespace korvo::editing_test {
namespace {

// Selects objects on a real map window, lets the window paint and then checks the highlight twice:
// in pixels of the backing image and in the contour groups held by the selection painter. Most
// tests add boxes in world coordinates with a style made here, call Select and then Painted, which
// runs the incremental painter until it is idle before the editors are drawn on top. Editor,
// painter, selection, view and database are shared through the fixture, so one test's steps build
// on each other. A shape index of -1 selects a whole object, while 0 or more names one of its
// shapes.
constexpr TColor kHighlightColor = 0xED9564;
constexpr TColor kSelectedHighlightColor = 0x507FFF;

// TColor keeps red in the low byte, so 0xED9564 becomes red 100, green 149, blue 237, while QRgb
// keeps red above green and blue.
QRgb HighlightRgbOf(TColor color) {
    return qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// colour at transparency degree over white.
QRgb HighlightOverWhite(TColor color, int degree) {
    // Degree 1 gives alpha 0, which leaves white, and degree 11 would be opaque. Degree 9 gives
    // 204, so red 100 becomes (100 * 204 + 255 * 51) / 255 = 131; degree 6 gives 127 and red 177.
    const int alpha = (degree - 1) * 255 / 10;
    const auto mix = [alpha](int c) { return (c * alpha + 255 * (255 - alpha)) / 255; };
    const QRgb rgb = HighlightRgbOf(color);
    return qRgb(mix(qRed(rgb)), mix(qGreen(rgb)), mix(qBlue(rgb)));
}

// Two units per channel absorb the rounding of integer blending. Alpha is not compared.
bool HighlightNearRgb(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The match is exact, so blended pixels of nearly the same colour are not counted. The mask drops
// the alpha byte, which may differ between image formats.
int HighlightPixelCount(const QImage& image, QRgb rgb) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return count;
}

class SelectionHighlightServerTest : public GisMapWindowServerFixture {
protected:
    // Binding painter_ from editor_ relies on editor_ being declared first. The style is added in
    // the body because AddPaintedStyle needs the base fixture's database, layer and view.
    SelectionHighlightServerTest() : editor_(window_->LayerEditor()), painter_(editor_.SelectionPainter()) {
        fill_ = AddPaintedStyle("Заливка", {StdPainter(kBrushStyleSolid)});
    }

    // A nonzero upperScale becomes the painter's lower visibility bound, which is how a test keeps
    // a standard painter in the style without it taking part.
    static TPainter* StdPainter(uint8_t brushStyle, double upperScale = 0) {
        auto* painter = new TStdPainter;
        painter->Pen = MakePenInfo(0, 0, kPenModeCopy, 0, 0);
        painter->Brush = MakeBrushInfo(brushStyle, 0xFFFFFF, 0, 0);
        painter->SetVisibleMin(upperScale);
        return painter;
    }
    static TPainter* TextPainter() {
        auto* painter = new TTextPainter;
        painter->Text = "Подпись";
        return painter;
    }
    TStyle* AddPaintedStyle(const std::string& name, const std::vector<TPainter*>& painters) {
        TStyle* style = db_.CreateStyle(layer_->ID(), name, zestDefineGeometry, {});
        for (TPainter* painter : painters) style->Painters().Add(painter);
        // The style views are rebuilt only after every painter is in the style, so the view sees
        // the full list.
        view_.FindLayerView(layer_->ID())->RebuildStyleViews();
        ShowAll();
        return style;
    }
    void Select(const std::vector<std::pair<std::string, int32_t>>& items) {
        // The clear and the adds form one bracketed update, replacing the former selection rather
        // than extending it.
        selection_.BeginUpdate();
        selection_.Clear(0);
        for (const auto& [id, shape] : items) selection_.Add(id, shape, 0);
        selection_.EndUpdate();
    }
    // The map painted to the end, then joined with the editors.
    QImage Painted() {
        window_->InvalidateAll();
        TMapImageIncrementalPainter& image = window_->MapImagePainter();
        // The step limit ends the loop even if the painter never becomes idle, so a fault shows as
        // a failed check and not as a hang.
        for (int n = 0; n < 10000 && !image.IsIdle(); ++n) image.Step();
        {
            // The canvas lives in its own block so that the window's DC is released before the
            // backing image is copied. The copy is deep, so later paints leave it unchanged.
            const TWindowCanvas canvas = window_->GetWindowDC();
            window_->PaintMap(*canvas);
        }
        return window_->BackingImage().copy();
    }
    // The world point must fall inside the image, since nothing here checks the range.
    QRgb PixelAt(const QImage& image, const TDPoint& world) const {
        const QPoint p = At(world);
        return image.pixel(p.x(), p.y());
    }
    bool Painted(const std::string& id) const { return painter_.PaintedIDs().ContainsKey(id); }
    // The box as the standard painter outlines it.
    std::unique_ptr<cc::TContour> PaperBox(double x1, double y1, double x2, double y2) const {
        auto box = std::make_unique<cc::TContour>();
        for (const cc::TContourCommand& c : WorldBox(x1, y1, x2, y2)) box->AddCommand(c);
        // The painter's contours are compared in projected coordinates, so the world box must go
        // through the same projection before IsEqual can match.
        window_->DeviceInfo().Projection().ForwardContour(*box);
        return box;
    }
    // Writes the object's own shapes back unchanged, so the cache reacts to the update itself and
    // not to a new geometry.
    void UpdateShapes(const std::string& id) {
        const ComPtr<TMapObject> object = db_.MapObjects().GetObject(id);
        TShapeList shapes(object->Shapes());
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Изменение", false);
        t->UpdateObject(id, &shapes, nullptr, nullptr, 0);
        t->Commit();
    }

    TLayerEditor& editor_;
    TSelectionPainter& painter_;
    TStyle* fill_ = nullptr;
};

TEST_F(SelectionHighlightServerTest, NamedShapeIsFilledAndOutlinedStrongerThanTheOthers) {
    const std::string id = AddObject(
        {{WorldBox(60, 60, 80, 80), fill_}, {WorldBox(100, 60, 120, 80), fill_}, {WorldBox(140, 60, 160, 80), fill_}});
    Select({{id, 2}});
    const QImage image = Painted();
    struct TProbe {
        TDPoint At;
        QRgb Expected;
        const char* What;
    };
    // The outline probes lie 0.6 outside the right edges, at 160.6 and 80.6, where the line covers
    // white and not the translucent fill.
    const TProbe probes[] = {
        {{150, 70}, HighlightOverWhite(kHighlightColor, 9), "inside the named shape: degree 9"},
        {{70, 70}, HighlightOverWhite(kHighlightColor, 6), "inside another shape: degree 6"},
        {{110, 70}, HighlightOverWhite(kHighlightColor, 6), "inside another shape: degree 6"},
        {{160.6, 70}, HighlightRgbOf(kSelectedHighlightColor), "outline of the named shape over white"},
        {{80.6, 70}, HighlightRgbOf(kHighlightColor), "outline of another shape"},
        {{100, 150}, qRgb(255, 255, 255), "no dimming while the highlight is off"},
    };
    for (const TProbe& probe : probes) {
        const QRgb got = PixelAt(image, probe.At);
        EXPECT_TRUE(HighlightNearRgb(got, probe.Expected))
            << probe.What << ": " << std::hex << got << " instead of " << probe.Expected;
    }
    // Three filled shapes yield two contours: the named shape has its own group, and the other two
    // are merged.
    EXPECT_EQ(painter_.Group(sgSelectedFill).size(), 1u);
    EXPECT_EQ(painter_.Group(sgFill).size(), 1u) << "the other shapes share one combined contour";
}

TEST_F(SelectionHighlightServerTest, EachPainterOutlinesOnceAndTheLabelBoxOnlyWithoutAStandardPainter) {
    struct TCase {
        const char* Name;
        std::vector<TPainter*> Painters;
        bool OutlineIsTheBox;
        int32_t FillCommands;
    };
    // In the second case the visibility bound of 0.0001 rules out the standard painter, leaving
    // the label to supply the outline. In the third, two fills must still give 5 commands, not 10.
    const TCase cases[] = {
        {"Линия и подпись", {StdPainter(kBrushStyleClear), TextPainter()}, true, 0},
        {"Только подпись", {StdPainter(kBrushStyleClear, 0.0001), TextPainter()}, false, 0},
        {"Две заливки", {StdPainter(kBrushStyleSolid), StdPainter(kBrushStyleSolid)}, true, 5},
    };
    const std::unique_ptr<cc::TContour> box = PaperBox(60, 60, 90, 70);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string id = AddObject(WorldBox(60, 60, 90, 70), AddPaintedStyle(c.Name, c.Painters));
        Select({{id, -1}});
        // Prepares the contours without painting, which is enough to read the groups.
        editor_.PrepareSelection();
        ASSERT_EQ(painter_.Group(sgOutline).size(), 1u);
        const cc::TContour& outline = *painter_.Group(sgOutline)[0];
        EXPECT_EQ(outline.GetCommandCount(), 5) << "one closed box, added once";
        EXPECT_EQ(outline.IsEqual(box.get()), c.OutlineIsTheBox);
        // A clear brush leaves the fill group empty, so it is read as zero commands before the
        // first element is touched.
        const int32_t fill = painter_.Group(sgFill).empty() ? 0 : painter_.Group(sgFill)[0]->GetCommandCount();
        EXPECT_EQ(fill, c.FillCommands);
    }
}

TEST_F(SelectionHighlightServerTest, CacheFollowsTheViewTheSelectionAndUpdates) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80), fill_);
    const std::string b = AddObject(WorldBox(100, 60, 120, 80), fill_);
    const std::string far = AddObject(WorldBox(800, 800, 820, 820), fill_);
    Select({{a, -1}, {far, -1}});
    Painted();
    ASSERT_TRUE(painter_.Valid());
    EXPECT_TRUE(Painted(a));
    EXPECT_FALSE(Painted(far)) << "outside the prepared area";
    // The scale is kept and only the centre moves, which makes the prepared area too small without
    // making the existing contours wrong.
    Navigate(kScale, {810, 810});
    EXPECT_FALSE(painter_.Valid()) << "a view outside the area";
    EXPECT_TRUE(Painted(a)) << "the same transform keeps what was outlined";
    Painted();
    EXPECT_TRUE(Painted(far)) << "the area grows over the new view";
    EXPECT_TRUE(painter_.Area().ContainsRect({60, 60, 820, 820}));

    struct TStep {
        const char* What;
        std::function<void()> Do;
        bool StaysValid;
    };
    // Object b stays out of the selection until the last step, which selects it. That step must
    // remain last, because the checks on b before it expect an object that is not outlined.
    const TStep steps[] = {
        {"a small move inside the area", [this] { Navigate(kScale, {110, 100}); }, true},
        {"another transform", [this] { Navigate(kScale * 2); }, false},
        {"an update of an object not outlined", [this, b] { UpdateShapes(b); }, true},
        {"an update of an outlined object", [this, a] { UpdateShapes(a); }, false},
        {"Invalidate of an identifier not painted", [this, b] { painter_.Invalidate(b); }, true},
        {"Invalidate of a painted identifier", [this, a] { painter_.Invalidate(a); }, false},
        {"a selection change", [this, a, b] { Select({{a, -1}, {b, 0}}); }, false},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        // Returning to the same view and repainting gives each step a valid cache, whatever the
        // previous step dropped.
        Navigate(kScale);
        Painted();
        ASSERT_TRUE(painter_.Valid());
        step.Do();
        EXPECT_EQ(painter_.Valid(), step.StaysValid);
        // A step that invalidates the cache also empties it, unlike the earlier move outside the
        // area, which kept the outline of a.
        EXPECT_EQ(painter_.IsIdle(), !step.StaysValid);
    }

    // Valid together with idle means that preparation finished and found nothing to outline.
    view_.FindLayerView(layer_->ID())->SetVisible(false);
    Select({{a, -1}});
    Painted();
    EXPECT_TRUE(painter_.Valid());
    EXPECT_TRUE(painter_.IsIdle()) << "a hidden layer is not outlined";
}

TEST_F(SelectionHighlightServerTest, DimmingFollowsTheStep) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80), fill_);
    AddObject(WorldBox(100, 60, 120, 80), fill_);
    Select({{a, -1}});
    // Black pixels measure the dimming, because the styles draw black lines. The count must be
    // above zero, or the later zero would prove nothing.
    const int black = HighlightPixelCount(Painted(), qRgb(0, 0, 0));
    ASSERT_GT(black, 0);
    editor_.SetSelectionHighlight({true, 0});
    EXPECT_EQ(HighlightPixelCount(Painted(), qRgb(0, 0, 0)), black) << "step 0 dims nothing";
    editor_.SetSelectionHighlight({true, 5});
    EXPECT_EQ(editor_.GetSelectionHighlight(), (TSelectionHighlight{true, 5}));
    const QImage dimmed = Painted();
    EXPECT_EQ(HighlightPixelCount(dimmed, qRgb(0, 0, 0)), 0);
    EXPECT_TRUE(HighlightNearRgb(PixelAt(dimmed, {100, 150}), qRgb(255, 255, 255))) << "white over white";
    // Switching off keeps step 5 in the settings, yet the full count of black pixels must return.
    editor_.SetSelectionHighlight({false, 5});
    EXPECT_EQ(HighlightPixelCount(Painted(), qRgb(0, 0, 0)), black);
}

TEST_F(SelectionHighlightServerTest, FailingObjectIsLoggedAndTheOthersOutlined) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80), fill_);
    test::TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    // The unknown identifier is added first, so outlining a shows that preparation went on past
    // the failure.
    Select({{"ZZZZZZZZZZZZ", -1}, {a, -1}});
    Painted();
    // The former log name is restored before the checks and before the temporary directory goes
    // away.
    ErrorLog().SetFileName(oldName);
    EXPECT_TRUE(Painted(a));
    const std::string log = test::ReadFileBytes(dir.Path() / "errors.log");
    EXPECT_NE(log.find("(TLayerEditor.AddToSelection)"), std::string::npos) << log;
}

TEST_F(SelectionHighlightServerTest, WindowPaintsSkipFiftyCombinedContoursOtherCanvasesDoNot) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80), fill_);
    Select({{a, -1}});
    Painted();
    // Fifty full combined contours over the view.
    const std::unique_ptr<cc::TContour> box = PaperBox(90, 90, 110, 110);
    while (painter_.ContourCount() < TLayerEditor::kWindowPaintContourLimit) painter_.AddContour(a, sgOutline, *box);
    // The contours added by hand must leave the cache valid, so that the limit is met by the
    // paints below.
    ASSERT_TRUE(painter_.Valid());
    // Each call draws on a fresh white image. The canvas is closed before its DC is deleted, and
    // the image outlives both.
    const auto paint = [this](bool windowPaint) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        const HDC dc = CreateImageDC(image);
        {
            TCanvas canvas(dc);
            if (windowPaint)
                editor_.Paint(canvas);
            else
                editor_.PaintTo(canvas);
        }
        DeleteDC(dc);
        return HighlightPixelCount(image, HighlightRgbOf(kHighlightColor));
    };
    // The same contours are skipped by Paint at the limit but drawn by PaintTo, so the limit
    // belongs to window paints alone.
    EXPECT_EQ(paint(true), 0);
    EXPECT_GT(paint(false), 0);
}

// Catches the window's image at each paint the flash shows.
class TFlashWatcher : public QObject {
public:
    // The watcher holds a reference and unhooks itself in the destructor, so it must be destroyed
    // before the window.
    explicit TFlashWatcher(TProjectMapWindow& window) : window_(window) { window_.installEventFilter(this); }
    ~TFlashWatcher() override { window_.removeEventFilter(this); }
    std::vector<QImage> Frames;

protected:
    // A Qt event filter runs before the window handles the event, so the copy is the image about
    // to be shown. Returning false lets the paint go on.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) Frames.push_back(window_.BackingImage().copy());
        return false;
    }

private:
    TProjectMapWindow& window_;
};

TEST_F(SelectionHighlightServerTest, FlashObjectShowsTheHighlightOfTheNamedShapeAndErasesIt) {
    const std::string id = AddObject({{WorldBox(60, 60, 80, 80), fill_}, {WorldBox(100, 60, 120, 80), fill_}});
    const QImage before = Painted();
    // Installed after Painted, so that only paints caused by the flash are collected.
    TFlashWatcher watcher(*window_);
    window_->FlashObject(id, 1, 1, 2);
    ASSERT_EQ(watcher.Frames.size(), 2u);
    EXPECT_EQ(PixelAt(watcher.Frames[0], {120.6, 70}) & 0xFFFFFF, HighlightRgbOf(kSelectedHighlightColor) & 0xFFFFFF);
    EXPECT_EQ(PixelAt(watcher.Frames[0], {80.6, 70}) & 0xFFFFFF, 0xFFFFFFu) << "shape 0 is not flashed";
    // The whole image is compared, so erasing must restore every pixel and not just the outline.
    EXPECT_EQ(watcher.Frames[1], before);
}

} // namespace
} // namespace korvo::editing_test
