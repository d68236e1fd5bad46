// The map window's incremental painting: merging invalidated rectangles
// (against rectangles laid out by hand), the deadlines of the rect painters
// on a fake clock, resumable layer and delayed-shapes painters (a recording
// painter kind), scroll reuse and zoom, deactivation and the empty clip, and
// the idle image against TProjectView::Paint of the same scene, pixel for
// pixel. Scenes live on the built KorvoServer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorResolvers.h"
#include "model/FieldInfos.h"
#include "model/MapImagePainters.h"
#include "model/ProjectViews.h"
#include "model/SemTables.h"
#include "platform/UIServices.h"
#include "render/RasterFileProviders.h"
#include "support/ForwardingServerDb.h"
#include "support/ImageCompare.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "render/AutomationCalls.h"
#include "render/MapScenes.h"
#include "render/Projections.h"
#include "render/RasterTestFiles.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using namespace std::chrono_literals;
using Geomet::TDRect;

// Side in pixels of the square test window. Several expectations spell out numbers that follow
// from it, such as the band {390, 0, 400, 400} after a scroll by 10 pixels, so a change here has
// to reach those too.
constexpr int kMapImageSize = 400;

// World coordinates 1000 pixels from the paper's, so that the area's centre
// mark at the paper origin lies outside the window: the window shows the
// world from (dx, 0) pixels on.
constexpr double kPaperShift = 1000;
// Can be called again on the same info: the scroll test uses it to move the view by dx pixels and,
// with another dpi, to zoom. Each call sets projection, device, clip and origin anew, so nothing
// adds up from one call to the next.
void SetWindowDevice(TDeviceInfo& info, double dx = 0, int dpi = 96) {
    // The cast to a reference throws std::bad_cast if the device info holds another kind of
    // projection, so a wrong default fails at once.
    auto& projection = dynamic_cast<TMatrixProjection&>(info.Projection());
    projection.Reset();
    projection.Translate(Px(kPaperShift), Px(kPaperShift));
    info.SetDevice(TPoint{dpi, dpi}, TRect{0, 0, kMapImageSize, kMapImageSize});
    info.SetClipRect(TRect{0, 0, kMapImageSize, kMapImageSize});
    // The translation and the origin cancel out. With dx = 10 the origin lies at 1010 pixels and
    // world x = 10 is projected to 1010 as well, so it lands on device x = 0.
    info.SetOrigin(Geomet::TDPoint{Px(kPaperShift + dx), Px(kPaperShift)});
}

// Paint params on a canvas over a window-sized image, the window's device.
struct TWindowPaintParams {
    // The order of these members matters: Canvas is built on the DC of Image, and the constructor
    // body then fills Params from Canvas and Info. Members are destroyed in reverse, so the canvas
    // goes before the image it draws on.
    TGdiTestImage Image{kMapImageSize, kMapImageSize};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;
    TWindowPaintParams() {
        SetWindowDevice(Info);
        InitPaintParams(&Canvas, Info, {}, Params);
    }
    // Params is set up with the address of this object's own Canvas, and Canvas with the DC of its
    // own Image. A copy would go on using those of the source.
    TWindowPaintParams(const TWindowPaintParams&) = delete;
    TWindowPaintParams& operator=(const TWindowPaintParams&) = delete;
};

// A clock that moves only when told, or by Tick at every reading.
struct TStepClock {
    TPaintTime Now{};
    // With zero the clock stands still however often it is read, so a step's time never runs out
    // by itself. With 1ms every reading uses up part of the step, which forces painting to be
    // interrupted.
    std::chrono::nanoseconds Tick{0};
    // The returned function keeps a pointer to this object, so the clock must outlive the painter
    // that reads it; the tests declare it first. The tick is added before the value is returned:
    // from 0 with a tick of 1ms the first reading gives 1ms.
    TMessageClock AsClock() {
        return [this] {
            Now += Tick;
            return Now;
        };
    }
};

// Records the paint progress the painter reports.
class TProgressServices final : public TUIServices {
public:
    // Bars write through a reference into the log of the services object, which must therefore
    // live longer than the bars it hands out.
    struct TBar final : TPaintProgress {
        explicit TBar(std::vector<std::pair<int32_t, int32_t>>& log) : Log(log) {}
        void SetProgress(int32_t done, int32_t total) override { Log.emplace_back(done, total); }
        std::vector<std::pair<int32_t, int32_t>>& Log;
    };
    // A new bar continues the same log, so the entries of all bars stand in one sequence and the
    // last one is the latest progress reported.
    std::unique_ptr<TPaintProgress> CreatePaintProgress(void*) override { return std::make_unique<TBar>(Log); }
    std::vector<std::pair<int32_t, int32_t>> Log;
};

// A map painter that notes the deadline it is given, moves the clock by
// Cost per call and is done after Calls calls.
class TSliceRecorder final : public TMapPainter {
public:
    TSliceRecorder(TStepClock& clock, std::vector<std::string>& log, std::string name, int calls,
                   std::chrono::milliseconds cost)
        : clock_(clock), log_(log), name_(std::move(name)), calls_(calls), cost_(cost) {}
    // Runs at the start of Paint, before the log entry and the clock's advance, so a test can act
    // while the incremental painter is in the middle of a step.
    std::function<void()> OnPaint;
    // The context must have a deadline, as it is dereferenced unchecked. The entry gives the
    // deadline in milliseconds since the clock's zero, so painter R4 with a deadline at 2005 ms
    // writes "R4@2005".
    void Paint(TPaintContext& context) override {
        if (OnPaint) OnPaint();
        const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(*context.Deadline() - TPaintTime{});
        log_.push_back(name_ + "@" + std::to_string(deadline.count()));
        // The cost is charged after the entry is written. A call that starts exactly at its
        // deadline is thus still logged, and only the check after it finds the time used up.
        clock_.Now += cost_;
        // A count of zero or less also means done after the first call, because the counter is
        // lowered before it is compared.
        if (--calls_ <= 0) MarkDone();
    }

private:
    TStepClock& clock_;
    std::vector<std::string>& log_;
    std::string name_;
    int calls_;
    std::chrono::milliseconds cost_;
};

// A rect painter whose whole content is the one painter it was given. Overriding Build keeps the
// scene's maps and layers out of it, so deadline tests depend on the recorder alone.
class TSliceRectPainter final : public TMapRectPainter {
public:
    TSliceRectPainter(TGisDatabase& db, const TRect& device, const TDRect& world, TMapPainter* painter)
        : TMapRectPainter(db, device, world), painter_(painter) {}

protected:
    void Build(TPaintParams&) override { AddPainter(painter_.Get()); }

private:
    ComPtr<TMapPainter> painter_;
};

// Rect painters of TSliceRecorders: the n-th area made gets calls[n] calls.
class TSlicePainter final : public TMapImageIncrementalPainter {
public:
    TSlicePainter(TStepClock& clock, std::vector<std::string>& log, std::vector<int> calls)
        : TMapImageIncrementalPainter(nullptr, nullptr, clock.AsClock()), clock_(clock), log_(log),
          calls_(std::move(calls)) {}
    // Given to every recorder made from now on.
    std::function<void()> OnPaint;

protected:
    ComPtr<TMapRectPainter> NewRectPainter(TProjectView& view, const TRect& device, const TDRect& world) override {
        // Areas are numbered in the order their rect painters are made, and that number picks both
        // the name and the call count. The at() below throws std::out_of_range when a test makes
        // more areas than it listed counts for.
        const size_t n = made_++;
        auto* recorder = new TSliceRecorder(clock_, log_, "R" + std::to_string(n), calls_.at(n), 1ms);
        // The callback is copied here, so assigning the painter's OnPaint later does not change
        // recorders that already exist.
        recorder->OnPaint = OnPaint;
        return ComPtr<TMapRectPainter>(new TSliceRectPainter(*view.Database(), device, world, recorder));
    }

private:
    TStepClock& clock_;
    std::vector<std::string>& log_;
    std::vector<int> calls_;
    size_t made_ = 0;
};

// Fixture that builds the scene and the view on first use, so tests of pure functions such as
// CombineRects pay for neither. A test fills the scene, opens the view, binds a painter to the
// window and steps it until idle.
class MapImagePainterTest : public ::testing::Test {
protected:
    // The steps' paint surfaces need the drawing automation types.
    static void SetUpTestSuite() { library_ = std::make_unique<TAutomationLibrary>(); }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;

    ~MapImagePainterTest() override {
        // The view goes first because it was given a pointer to the scene's database. The raster
        // options are program-wide, so they are put back to their defaults for the tests that
        // follow.
        view_.reset();
        SetRasterProgramOptions({});
    }
    TMapScene& Scene() {
        if (!scene_) scene_ = std::make_unique<TMapScene>();
        return *scene_;
    }
    TProjectView& View() {
        if (!view_) {
            view_ = std::make_unique<TProjectView>();
            view_->SetDatabase(&Scene().Db);
        }
        return *view_;
    }
    // Selects the scene's project in the view. Tests that look up a map or layer view, or compare
    // a whole picture, add their maps and layers before this call.
    TProjectView& OpenView() {
        View().SetProjectID(Scene().Project->ID());
        return *view_;
    }
    // The area far off the painted window, so that its frame stays outside.
    void MoveAreaAway() { Scene().Area->Bounds = PxRect(-900, -900, -800, -800); }
    // The painter over view on the test window's device.
    static void BindToWindow(TMapImageIncrementalPainter& painter, TProjectView& view) {
        // After the view and the device are set, one rectangle covering the whole window is
        // pending. Nothing is painted until the first Step.
        painter.SetProjectView(&view);
        TDeviceInfo info;
        SetWindowDevice(info);
        painter.SetDeviceInfo(info);
    }
    // Steps by hand instead of waiting for the painter's own step event. The bound keeps a painter
    // that never gets idle from hanging the run; the later checks then meet an unfinished picture.
    // An exception thrown by a step passes through to the test.
    static void RunToIdle(TMapImageIncrementalPainter& painter, int* steps = nullptr) {
        int n = 0;
        while (!painter.IsIdle() && n < 10000) {
            painter.Step();
            ++n;
        }
        if (steps) *steps = n;
    }
    // The map image in an RGB32 image.
    static QImage ImageOf(TMapImageIncrementalPainter& painter) {
        TBitmap& bitmap = *painter.Bitmap();
        TGdiTestImage copy(bitmap.Width(), bitmap.Height());
        BitBlt(copy.DC, 0, 0, bitmap.Width(), bitmap.Height(), bitmap.Canvas().Handle(), 0, 0, SRCCOPY);
        // The copy owns its pixels, so the result stays valid after the local test image is gone.
        // The map image may be read between steps too; the scroll test does so to see what was
        // reused.
        return copy.Image.copy();
    }
    // TProjectView::Paint of the view into a window-coloured image.
    QImage SynchronousImage() {
        // The background is filled beforehand because the incremental image shows the window
        // colour wherever nothing is drawn. Without it, untouched pixels would differ in the
        // comparison.
        TGdiTestImage image(kMapImageSize, kMapImageSize, GetSysColor(COLOR_WINDOW));
        TCanvas canvas(image.DC);
        TDeviceInfo info;
        SetWindowDevice(info);
        TPaintParams params;
        InitPaintParams(&canvas, info, ProgramPaintOptions(false), params);
        // This really runs the scene's painters, so recording painters add to their log here as
        // well. A test that compares logs has to empty its log afterwards.
        View().Paint(nullptr, params, nullptr);
        return image.Image.copy();
    }

    // Members are destroyed from the last to the first, so the message queue and the configuration
    // folder outlive the scene, and the scene outlives the view.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    std::unique_ptr<TMapScene> scene_;
    std::unique_ptr<TProjectView> view_;
};

int PixelsOtherThanWindowColour(const QImage& image) {
    const COLORREF colour = GetSysColor(COLOR_WINDOW);
    // COLORREF and QRgb keep red and blue in opposite places, so the colour is rebuilt channel by
    // channel. QColor::rgb() is opaque, and so are the pixels read from an RGB32 image, hence the
    // plain comparison works.
    const QRgb window = QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)).rgb();
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != window;
    return other;
}

// ---- Merging

struct TCombineCase {
    const char* Name;
    std::vector<TRect> A, B;
    // Compared element by element, so the order of the rectangles and the way a region is cut into
    // bands are part of the expectation.
    std::vector<TRect> Expected;
};

// Lays squares of 10 pixels on a grid with a pitch of 20, fifteen to a row, so square 16 is {20,
// 20, 30, 30}. The gaps of 10 pixels are too wide for merging, which leaves the count as the only
// thing that varies.
std::vector<TRect> SeparateSquares(int count) {
    std::vector<TRect> rects;
    for (int i = 0; i < count; ++i) rects.push_back({(i % 15) * 20, (i / 15) * 20, (i % 15) * 20 + 10, (i / 15) * 20 + 10});
    return rects;
}

TEST_F(MapImagePainterTest, CombineRectsTable) {
    // The overlap case has three bands: y 0 to 5 holds only the first square, 5 to 10 both joined
    // from 0 to 15, 10 to 15 only the second. Eleven squares end at 10 * 20 + 10 = 210. A grid of
    // 150 has 15 columns and 10 rows, so it ends at 14 * 20 + 10 = 290 and 9 * 20 + 10 = 190.
    const std::vector<TCombineCase> cases = {
        {"nothing", {}, {}, {}},
        {"one pixel apart, same height", {{0, 0, 10, 10}}, {{11, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"one pixel apart, one above the other", {{0, 0, 10, 10}, {0, 11, 10, 20}}, {}, {{0, 0, 10, 20}}},
        {"two pixels apart stay two", {{0, 0, 10, 10}}, {{12, 0, 20, 10}}, {{0, 0, 10, 10}, {12, 0, 20, 10}}},
        {"overlapping become the region's bands", {{0, 0, 10, 10}}, {{5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"ten separate stay ten", SeparateSquares(10), {}, SeparateSquares(10)},
        {"eleven separate: the bounding rectangle", SeparateSquares(11), {}, {{0, 0, 210, 10}}},
        {"150 separate, beyond the region buffer: the bounding rectangle", SeparateSquares(150), {},
         {{0, 0, 290, 190}}},
    };
    for (const TCombineCase& c : cases) EXPECT_EQ(CombineRects(c.A, c.B), c.Expected) << c.Name;
}

// ---- Deadlines

TEST_F(MapImagePainterTest, DeadlinesShareTheStepNewestFirstAndAnEarlyFinishLeavesItsTime) {
    TProjectView& view = OpenView();
    TStepClock clock;
    // A round start time makes the logged deadlines easy to read: the single area gets the whole
    // step of 20 ms, hence 1020.
    clock.Now = TPaintTime{} + 1000ms;
    std::vector<std::string> log;
    // Area 0: the whole window, done at once; areas 1-4: four squares.
    TSlicePainter painter(clock, log, {1, 100, 100, 100, 1});
    BindToWindow(painter, view);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    painter.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"R0@1020"}));
    EXPECT_TRUE(painter.IsIdle());

    log.clear();
    clock.Now = TPaintTime{} + 2000ms;
    // The squares lie 90 pixels apart, so merging keeps them as four areas. Four painters share 20
    // ms, which puts their deadlines 5 ms apart.
    painter.Invalidate({{0, 0, 10, 10}, {100, 0, 110, 10}, {200, 0, 210, 10}, {300, 0, 310, 10}});
    ASSERT_EQ(painter.PendingRects().size(), 4u);
    painter.Step();
    // The newest area (made last) runs first with the earliest deadline:
    // R4 finishes at once, leaving its 5 ms to R3, which paints until 10 ms.
    std::vector<std::string> expected = {"R4@2005"};
    // R4 used 1 ms, so R3 starts at 2001. A deadline is passed only when the clock is beyond it,
    // so R3 still makes a call at 2010, its tenth, and hands over at 2011.
    for (int t = 1; t <= 10; ++t) expected.push_back("R3@2010");
    // R2 starts at 2011 and makes five calls, the last at 2015; R1 then does the same from 2016 to
    // 2020. Only R3 gains from the early finish of R4.
    for (int t = 11; t <= 15; ++t) expected.push_back("R2@2015");
    for (int t = 16; t <= 20; ++t) expected.push_back("R1@2020");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(painter.RectPainterCount(), 3); // R4 finished
}

TEST_F(MapImagePainterTest, InvalidationsWhileAStepPaintsWaitForTheEndOfTheStep) {
    TProjectView& view = OpenView();
    TStepClock clock;
    std::vector<std::string> log;
    TSlicePainter painter(clock, log, {1, 1});
    BindToWindow(painter, view);
    bool seenWhilePainting = false;
    // A value the painter would not report, so the check for 0 below fails if the callback never
    // ran.
    size_t pendingWhilePainting = 99;
    // Set before the first step because recorders take their copy of the callback when they are
    // made, which happens during that step.
    painter.OnPaint = [&] {
        painter.Invalidate({{0, 0, 10, 10}});
        seenWhilePainting = painter.Painting();
        pendingWhilePainting = painter.PendingRects().size();
        painter.Step(); // a nested step does nothing
    };
    painter.Step();
    EXPECT_TRUE(seenWhilePainting);
    EXPECT_EQ(pendingWhilePainting, 0u);
    // A single entry shows that the nested Step painted nothing. If it had, the callback would
    // have been entered again.
    EXPECT_EQ(log.size(), 1u);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    // Pending areas are held in world coordinates, so they are turned back into device pixels to
    // compare them with the rectangle that was invalidated.
    EXPECT_EQ(painter.DeviceInfo().WorldRectToDeviceRect(painter.PendingRects()[0]), (TRect{0, 0, 10, 10}));
}

// ---- The paint context

TEST_F(MapImagePainterTest, ContextClipsOncePerTurnForEveryClipModeAndTimesOutOnlyWithADeadline) {
    TProjectView& view = OpenView();
    TGdiTestImage image(kMapImageSize, kMapImageSize);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    SetWindowDevice(info);
    TPaintParams params;
    InitPaintParams(&canvas, info, {}, params);
    struct TClipCase {
        uint8_t Mode;
        bool Square;
        bool MayPaint;
        bool Clipped;
    };
    // Mode 0 ignores the contour and paints unclipped. Modes 1 and 2 clip to the square. Mode 2
    // with an empty contour forbids painting and leaves no clip region on the DC.
    for (const TClipCase& c : {TClipCase{0, true, true, false}, TClipCase{1, true, true, true},
                               TClipCase{2, true, true, true}, TClipCase{2, false, false, false}}) {
        SCOPED_TRACE(int(c.Mode));
        view.ClipMode = c.Mode;
        // The cases share one view, so the contour of the case before has to be removed first.
        view.ClipContour().Clear();
        if (c.Square) view.ClipContour().AddRect(PxRect(100, 100, 200, 200), true);
        const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params));
        EXPECT_EQ(context->ApplyProjectClip(), c.MayPaint);
        EXPECT_EQ(context->ApplyProjectClip(), c.MayPaint); // once: the stored answer
        // GetClipRgn copies into a region that must already exist, so an empty one is made for it.
        // It returns 1 when the DC has a clip region and 0 when it has none. The handle belongs to
        // the test, which deletes it at the end of each case.
        const HRGN region = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(image.DC, region) == 1, c.Clipped);
        context->ReleaseProjectClip();
        EXPECT_FALSE(context->ClipApplied());
        EXPECT_EQ(GetClipRgn(image.DC, region), 0);
        DeleteObject(region);
    }

    TStepClock clock;
    clock.Now = TPaintTime{} + 100ms;
    const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params, clock.AsClock()));
    EXPECT_FALSE(context->TimeIsUp());
    context->SetDeadline(TPaintTime{} + 100ms);
    // The clock stands exactly at the deadline here, which still counts as in time; 1 ms later it
    // is over. The call sequences expected in the deadline test rest on this strict comparison.
    EXPECT_FALSE(context->TimeIsUp());
    clock.Now += 1ms;
    EXPECT_TRUE(context->TimeIsUp());
    // Taking the deadline away brings back unlimited time, although the clock is already past the
    // old one.
    context->SetDeadline(std::nullopt);
    EXPECT_FALSE(context->TimeIsUp());
}

// ---- Failures and rasters

TEST_F(MapImagePainterTest, AFailingLayerPainterIsDoneAndPaintingGoesOnAtTheNextStep) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* good = scene.Db.CreateLayer(map->ID(), "Хороший", 0, 0);
    TLayer* bad = scene.Db.CreateLayer(map->ID(), "Сбой", 0, 0);
    TStyle* plain = scene.AddStyle(*good, "P", 0, new TRecordingPainter(log, "P"));
    // The last argument makes this painter fail when it draws. It leaves no entry in the log, as
    // the empty log after the first step confirms.
    TStyle* failing = scene.AddStyle(*bad, "F", 0, new TRecordingPainter(log, "F", true));
    scene.PutObject(*good, ObjectIDOf(1), {{PxRect(10, 10, 20, 20), plain}});
    scene.PutObject(*bad, ObjectIDOf(2), {{PxRect(10, 10, 20, 20), failing}});
    TProjectView& view = OpenView();
    // The bad layer is painted first (the bottom of the map).
    view.FindLayerView(bad->ID())->SetIndex(1);
    TStepClock clock;
    // The clock does not tick, so time cannot end the first step. The good layer being unpainted
    // after it is therefore due to the error alone.
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    try {
        painter.Step();
        FAIL() << "no error";
    } catch (const EPaintException& error) {
        // The error names the layer as its source, and its message leads from the layer to the
        // object, so a user can find what failed to draw.
        EXPECT_EQ(error.SourceID, bad->ID());
        EXPECT_TRUE(error.Message().starts_with("Слой: Сбой\r\nОшибка отрисовки объекта: " + ObjectIDOf(2)))
            << error.Message();
    }
    // The painting flag must be cleared even when a step ends with an exception. Left set, it
    // would turn each later Step into a nested one, which does nothing. The pending step event
    // shows that painting will go on without a new invalidation.
    EXPECT_FALSE(painter.Painting());
    EXPECT_TRUE(painter.StepEvent().Pending());
    EXPECT_TRUE(log.empty());
    RunToIdle(painter);
    // Only the good layer's object appears and the second run throws nothing, so the failed layer
    // painter counts as done and is not tried again.
    EXPECT_EQ(log, (std::vector<std::string>{"P:" + ObjectIDOf(1)}));
}

TEST_F(MapImagePainterTest, RasterGridOnlyAboveFourPixelsAndUnopenableTilesArePassedOver) {
    TMapScene& scene = Scene();
    TProjectView& view = OpenView();
    TDeviceInfo info;
    SetWindowDevice(info);
    // The two cells stand on either side of the limit: at 4 pixels the grid is left out, at 5 it
    // is drawn. In both cases the painter reports done.
    for (const auto& [cell, lines] : {std::pair{4, false}, std::pair{5, true}}) {
        SCOPED_TRACE(cell);
        TRasterMap* raster = scene.Db.CreateRasterMap(scene.Area->ID(), "Растр" + std::to_string(cell), 0, 0, {0, 0},
                                                      {Px(cell), Px(cell)}, {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
        TGdiTestImage image(kMapImageSize, kMapImageSize);
        TCanvas canvas(image.DC);
        TPaintParams params;
        InitPaintParams(&canvas, info, {}, params);
        const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params));
        const ComPtr<TRasterMapGridPainter> grid(new TRasterMapGridPainter(scene.Db, *raster, true, false));
        grid->Paint(*context);
        EXPECT_TRUE(grid->Done());
        int black = 0;
        // One row across the window is enough, because the vertical lines of a grid with 5 pixel
        // cells would cross it.
        for (int x = 0; x < kMapImageSize; ++x) black += image.At(x, 200) == RGB(0, 0, 0);
        EXPECT_EQ(black > 0, lines);
    }

    // A tile whose file is missing is passed over without a message.
    TRasterMap* raster = scene.Db.CreateRasterMap(scene.Area->ID(), "Плитки", 0, 0, {0, 0}, {Px(100), Px(100)},
                                                  {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
    const ComPtr<TRaster> tile(
        static_cast<TRaster*>(scene.Db.GetProvider(sokRasters).CreateObject(scene.Db.DbClient().GenerateID(), 0)));
    tile->MapID = raster->ID();
    tile->NumX = 1;
    tile->NumY = 1;
    tile->FileName = "нет.bmp";
    tile->Append();
    // The error manager is shared, so entries left by the setup are dropped. The count of 0 at the
    // end then speaks for the raster painter alone.
    ErrorManager().Clear();
    TGdiTestImage image(kMapImageSize, kMapImageSize);
    TCanvas canvas(image.DC);
    TPaintParams params;
    InitPaintParams(&canvas, info, {}, params);
    const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params));
    const ComPtr<TRasterMapPainter> painter(new TRasterMapPainter(scene.Db, *raster, true, nullptr));
    painter->Paint(*context);
    EXPECT_TRUE(painter->Done());
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

TEST_F(MapImagePainterTest, RasterTilesPaintBandByBandAcrossStepsAsTheSynchronousPaintDoes) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    TempDir folder;
    TDriveMap drives;
    // The raster folder is given as a path on drive D, which the map leads to the temporary
    // folder. Stored file names thus resolve without a real drive D on the machine.
    drives.SetDrive('D', folder.Path().string());
    scene.Db.RasterFileProvider().SetDriveMap(drives);
    scene.Db.RasterFileProvider().SetFolders("D:\\", "");
    TRasterMap* raster = scene.Db.CreateRasterMap(scene.Area->ID(), "Растр", 0, 0, {0, 0}, {Px(100), Px(100)},
                                                  {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
    scene.Project->AddMap(raster->ID());
    for (int n = 1; n <= 2; ++n) {
        const std::string name = "t" + std::to_string(n) + ".bmp";
        // Each tile gets its own seed and so its own pattern, which makes a swapped or repeated
        // tile show up in the comparison.
        WriteFileBytes(folder.Path() / name, BmpFile(PatternPicture(60, 50, 0xFFFFFF, uint32_t(n)), 24, {}));
        const ComPtr<TRaster> tile(static_cast<TRaster*>(
            scene.Db.GetProvider(sokRasters).CreateObject(scene.Db.DbClient().GenerateID(), 0)));
        tile->MapID = raster->ID();
        tile->NumX = n;
        tile->NumY = 1;
        tile->FileName = name;
        tile->Append();
    }
    ASSERT_EQ(raster->Rasters().Count(), 2);
    // Checked before any painting: if the file could not be opened, both pictures would lack the
    // tiles and still match.
    ASSERT_NE(scene.Db.RasterFileProvider().OpenLargeRaster("t1.bmp"), nullptr);
    TProjectView& view = OpenView();
    view.FindMapView(raster->ID())->SetPaintFlags(0);
    ASSERT_TRUE(view.FindMapView(raster->ID())->Visible());
    ErrorManager().Clear();
    const QImage expected = SynchronousImage();
    // Errors the synchronous paint only collects are turned into test failures with their details,
    // as the reference picture could not be relied on otherwise.
    for (int i = 0; i < ErrorManager().GetCount(); ++i) ADD_FAILURE() << ErrorManager().GetResolver(i)->Details();
    // Two cells of 100 by 100 pixels hold 20000 pixels and one only 10000, so passing 15000 needs
    // both tiles.
    EXPECT_GT(PixelsOtherThanWindowColour(expected), 15000);

    TStepClock clock;
    clock.Tick = 7ms; // a band, a tile or a painter per step
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    int steps = 0;
    RunToIdle(painter, &steps);
    // Makes sure that painting was really interrupted. Finished in one go, the picture would say
    // nothing about resuming.
    EXPECT_GT(steps, 2);
    EXPECT_TRUE(ImagesMatch(ImageOf(painter), expected, {}, ::testing::TempDir(), "map_image_rasters"));
}

// ---- Resumption

TEST_F(MapImagePainterTest, LayerPaintersResumeAndDrawEachObjectOnce) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* plain = scene.AddStyle(*layer, "0", 0, new TRecordingPainter(log, "0"));
    TStyle* after = scene.AddStyle(*layer, "16", zestPaintOrderAfterLayer, new TRecordingPainter(log, "16"));
    // Every object has one shape drawn during the walk and one held back until the layer is
    // finished, so 40 objects give 80 entries. Both the walk and the delayed list have to survive
    // an interruption.
    for (int i = 1; i <= 40; ++i)
        scene.PutObject(*layer, ObjectIDOf(i), {{PxRect(i * 5, 10, i * 5 + 4, 14), plain},
                                                {PxRect(i * 5, 20, i * 5 + 4, 24), after}});
    TProjectView& view = OpenView();
    std::vector<std::string> synchronous;
    SynchronousImage();
    // Keeps the reference order and leaves the log empty for the incremental run in one move.
    synchronous.swap(log);

    TStepClock clock;
    clock.Tick = 1ms; // every reading of the clock costs a millisecond
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    int steps = 0;
    RunToIdle(painter, &steps);
    EXPECT_GT(steps, 3);
    // Equality of the whole sequence covers three things at once: no object is skipped at a
    // resume, none is drawn twice, and the delayed shapes still come after the walk.
    EXPECT_EQ(log, synchronous);
    EXPECT_EQ(log.size(), 80u);
}

TEST_F(MapImagePainterTest, LayerPainterWithoutVisibleStylesIsDoneAfterOneCallWithoutWalking) {
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* style = scene.AddStyle(*layer, "S", 0, new TRecordingPainter(log, "S"));
    for (int i = 1; i <= 30; ++i) scene.PutObject(*layer, ObjectIDOf(i), {{PxRect(i, 10, i + 1, 11), style}});
    TProjectView& view = OpenView();
    TGdiTestImage image(kMapImageSize, kMapImageSize);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    SetWindowDevice(info);
    TPaintOptions options;
    std::vector<std::string> told;
    // Collects the texts the painters announce. The cast relies on the announced objects being
    // TPaintedText in this scene.
    options.OnPainted = [&](TObject* obj, bool&) { told.push_back(static_cast<TPaintedText*>(obj)->Text); };
    TPaintParams params;
    InitPaintParams(&canvas, info, options, params);
    const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params));
    const ComPtr<TDelayedShapesPainter> delayed(new TDelayedShapesPainter(scene.Db));
    const ComPtr<TVisibleStyles> none(new TVisibleStyles);
    none->HideAll();
    const ComPtr<TLayerPainter> painter(
        new TLayerPainter(scene.Db, *layer, true, none.Get(), *delayed, *delayed, *delayed));
    painter->Paint(*context);
    EXPECT_TRUE(painter->Done());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(told, (std::vector<std::string>{"L"})); // no "L (10)": no walk

    // With the style: the whole walk in one call without a deadline.
    const ComPtr<TVisibleStyles> all(new TVisibleStyles);
    // A TVisibleStyles on which HideAll was not called shows every style. The context has no
    // deadline, so one call of Paint has to get through all 30 objects.
    const ComPtr<TLayerPainter> walker(
        new TLayerPainter(scene.Db, *layer, true, all.Get(), *delayed, *delayed, *delayed));
    walker->Paint(*context);
    EXPECT_TRUE(walker->Done());
    EXPECT_EQ(log.size(), 30u);
    EXPECT_EQ(told.back(), "L (30)");
}

TEST_F(MapImagePainterTest, LabelsArePreloadedOncePerLayerPainter) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    MakeSemTablesTable(scene.Db.SemDataClient(), "PODPISI", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TVariantTable rows;
    for (int i = 1; i <= 60; ++i) rows.push_back({Variant(ObjectIDOf(i)), Variant("П" + std::to_string(i))});
    InsertSemTablesRows(scene.Db.SemDataClient(), "PODPISI", {"ID", "NAME"}, rows);
    TSemTable* table = scene.Db.CreateSemTable(layer->ID(), "Подписи", "PODPISI", SemLinkOneToOne);
    // Reads the field descriptions before the request counter is created, so whatever this asks of
    // the database is not counted.
    table->GetFieldInfos();
    auto* text = new TTextPainter;
    text->Text = "{Подписи.NAME}";
    TStyle* label = scene.AddStyle(*layer, "Подпись", 0, text);
    // The objects stand in ten columns with a pitch of 30 pixels. Number 60 gets column 0 and row
    // 6, so its shape is at (0, 180). All of them lie inside the window, hence all 60 labels are
    // needed.
    for (int i = 1; i <= 60; ++i)
        scene.PutObject(*layer, ObjectIDOf(i), {{PxRect((i % 10) * 30, (i / 10) * 30, (i % 10) * 30 + 20, (i / 10) * 30 + 5), label}});
    TProjectView& view = OpenView();

    TDbClient& client = scene.Db.DbClient();
    TSemDataRequestCounter counter(client);

    TStepClock clock;
    clock.Tick = 1ms;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    int steps = 0;
    RunToIdle(painter, &steps);
    EXPECT_GT(steps, 3);
    // One request despite several steps: the texts fetched at first are kept for the resumed
    // calls. A preload repeated at each resume would raise this count.
    EXPECT_EQ(counter.Requests, 1);
    EXPECT_EQ(table->TextCache().GetCount(), 60);
}

// Only labels make the preload walk the layer: without a visible painter
// whose texts name fields it loads no sector; with one it loads them.
TEST_F(MapImagePainterTest, LabelPreloadWalksTheObjectsOnlyForLabels) {
    TMapScene& scene = Scene();
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    MakeSemTablesTable(scene.Db.SemDataClient(), "PODPISI", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TSemTable* table = scene.Db.CreateSemTable(layer->ID(), "Подписи", "PODPISI", SemLinkOneToOne);
    table->GetFieldInfos();
    TStyle* fill = scene.AddStyle(*layer, "Заливка", 0, FillPainter(RGB(0, 0, 255)));
    auto* text = new TTextPainter;
    text->Text = "{Подписи.NAME}";
    TStyle* label = scene.AddStyle(*layer, "Подпись", 0, text);
    // The only object uses the fill. The label style has no shape at all, so what makes the
    // preload walk is that a label is visible, not that an object carries one.
    scene.PutObject(*layer, ObjectIDOf(1), {{PxRect(10, 10, 20, 20), fill}});
    TWindowPaintParams window;
    TPaintParams& params = window.Params;
    auto& sectors = static_cast<TSectorProvider&>(scene.Db.GetProvider(sokSectors));
    for (const bool labelShown : {false, true}) {
        TVisibleStyles visible;
        visible.HideAll();
        visible.AddIfVisible(*fill, params);
        if (labelShown) visible.AddIfVisible(*label, params);
        // Drops the loaded sectors so that both rounds start alike. Without it, sectors loaded
        // earlier would hide whether this preload loaded any.
        sectors.FreeMemory();
        ASSERT_FALSE(layer->GetRootSector()->IsLoaded());
        PreloadLayerLabels(scene.Db, *layer, nullptr, params, PxRect(0, 0, 400, 400), &visible);
        EXPECT_EQ(layer->GetRootSector()->IsLoaded(), labelShown) << (labelShown ? "labels" : "no labels");
    }
}

TEST_F(MapImagePainterTest, DelayedShapesOfTwoLayersSwitchTheAttributeAccess) {
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    std::vector<const TSemTableList*> tables;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* first = scene.Db.CreateLayer(map->ID(), "L1", 0, 0);
    TLayer* second = scene.Db.CreateLayer(map->ID(), "L2", 0, 0);
    // Besides its name, the painter notes which attribute tables are in use at the moment it
    // draws.
    TStyle* a = scene.AddStyle(*first, "A", zestPaintOrderAfterMap, new TRecordingPainter(log, "A", false, &tables));
    TStyle* b = scene.AddStyle(*second, "B", zestPaintOrderAfterMap, new TRecordingPainter(log, "B", false, &tables));
    scene.PutObject(*first, ObjectIDOf(1), {{PxRect(10, 10, 20, 20), a}});
    scene.PutObject(*second, ObjectIDOf(2), {{PxRect(10, 10, 20, 20), b}});
    TProjectView& view = OpenView();
    TWindowPaintParams window;
    TPaintParams& params = window.Params;
    const ComPtr<TPaintContext> context(new TPaintContext(view, nullptr, nullptr, params));
    const ComPtr<TMapRectPainter> rect(new TMapRectPainter(scene.Db, {0, 0, 400, 400}, PxRect(0, 0, 400, 400)));
    const ComPtr<TVisibleStyles> all(new TVisibleStyles);
    // The rect painter is put together by hand in the order a map with two layers needs. The flush
    // after the first layer adds one painter; the final one adds two, the second layer's delayed
    // shapes and then the map's, which makes five with the two layers.
    rect->AddLayerPainter(*first, true, all.Get());
    rect->FlushLayerDelayed();
    rect->AddLayerPainter(*second, true, all.Get());
    rect->FlushMapDelayed();
    ASSERT_EQ(rect->PainterCount(), 5); // layer, its delayed shapes, layer, its delayed shapes, the map's
    rect->Step(*context);
    EXPECT_TRUE(rect->IsFinished());
    EXPECT_EQ(log, (std::vector<std::string>{"A:" + ObjectIDOf(1), "B:" + ObjectIDOf(2)}));
    // Both shapes wait until the whole map has been walked, when the second layer was the last one
    // in use. Shape A must nevertheless see the tables of the first layer, so the access has to be
    // switched for each delayed shape.
    EXPECT_EQ(tables, (std::vector<const TSemTableList*>{&first->SemTables(), &second->SemTables()}));
}

// ---- Scroll, zoom and invalidations

TEST_F(MapImagePainterTest, ScrollAndWideningRepaintTheirBandsTheSameViewNothingAndZoomAll) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* red = scene.AddStyle(*layer, "R", 0, FillPainter(RGB(255, 0, 0)));
    scene.PutObject(*layer, ObjectIDOf(1), {{PxRect(100, 100, 200, 200), red}});
    TProjectView& view = OpenView();
    TStepClock clock;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    painter.SetProjectView(&view);
    TDeviceInfo info;
    SetWindowDevice(info);
    painter.SetDeviceInfo(info);
    RunToIdle(painter);
    const QImage before = ImageOf(painter);

    // The view moves 10 pixels to the right: the world 10 pixels right of
    // the old left edge is now at the left edge.
    SetWindowDevice(info, 10);
    painter.SetDeviceInfo(info);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    // The old picture moves 10 pixels to the left and uncovers columns 390 to 400 at the right
    // edge; only these have to be painted.
    EXPECT_EQ(painter.DeviceInfo().WorldRectToDeviceRect(painter.PendingRects()[0]), (TRect{390, 0, 400, 400}));
    // Taken before any further step, so it shows just what the scroll kept: column x now holds
    // what column x + 10 held before, and the new band is still blank.
    const QImage moved = ImageOf(painter);
    EXPECT_EQ(moved.copy(0, 0, 390, 400), before.copy(10, 0, 390, 400));
    EXPECT_EQ(PixelsOtherThanWindowColour(moved.copy(390, 0, 10, 400)), 0);
    // Guards the comparison above against passing on two blank pictures.
    EXPECT_GT(PixelsOtherThanWindowColour(moved), 0);
    RunToIdle(painter);
    // The reference is painted here because SynchronousImage works with an unscrolled window,
    // while this one needs the device info moved by 10 pixels.
    TGdiTestImage expected(kMapImageSize, kMapImageSize, GetSysColor(COLOR_WINDOW));
    {
        TCanvas canvas(expected.DC);
        TPaintParams params;
        InitPaintParams(&canvas, info, ProgramPaintOptions(false), params);
        view.Paint(nullptr, params, nullptr);
    }
    EXPECT_TRUE(ImagesMatch(ImageOf(painter), expected.Image, {}, ::testing::TempDir(), "map_image_scroll"));

    // The same view again (a zoom that finds it fitted already): the picture stays, nothing to repaint.
    painter.SetDeviceInfo(info);
    EXPECT_TRUE(painter.IsIdle());
    EXPECT_TRUE(ImagesMatch(ImageOf(painter), expected.Image, {}, ::testing::TempDir(), "map_image_unmoved"));
    // A wider window over the same left-bottom point: only the new band.
    const Geomet::TDPoint origin = info.GetOrigin();
    // The origin saved above is set again after the device has changed, so that the window grows
    // to the right over the same world point. The repaint is then the band from 400 to 450.
    info.SetDevice(info.Resolution(), TRect{0, 0, kMapImageSize + 50, kMapImageSize});
    info.SetOrigin(origin);
    painter.SetDeviceInfo(info);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    EXPECT_EQ(painter.DeviceInfo().WorldRectToDeviceRect(painter.PendingRects()[0]),
              (TRect{kMapImageSize, 0, kMapImageSize + 50, kMapImageSize}));
    // Only the old 400 columns are compared, before the new band is painted: they must come
    // through the resize unchanged.
    EXPECT_TRUE(ImagesMatch(ImageOf(painter).copy(0, 0, kMapImageSize, kMapImageSize), expected.Image, {},
                            ::testing::TempDir(), "map_image_wider"));

    // A zoom: the whole window again.
    SetWindowDevice(info, 10, 192);
    // At 192 dpi a world length takes twice as many pixels as before, so no part of the old
    // picture fits and the whole window becomes pending.
    painter.SetDeviceInfo(info);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    EXPECT_EQ(painter.DeviceInfo().WorldRectToDeviceRect(painter.PendingRects()[0]),
              (TRect{0, 0, kMapImageSize, kMapImageSize}));
}

TEST_F(MapImagePainterTest, AnInvalidationCoveringARunningAreaDropsItsRectPainter) {
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* style = scene.AddStyle(*layer, "S", 0, new TRecordingPainter(log, "S"));
    for (int i = 1; i <= 50; ++i) scene.PutObject(*layer, ObjectIDOf(i), {{PxRect(i, 10, i + 1, 11), style}});
    TProjectView& view = OpenView();
    TStepClock clock;
    clock.Tick = 1ms;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    // With a tick of 1ms this step runs out of time in the middle of the layer. The assertions
    // below make sure of it: some objects are drawn, not all 50, and the rect painter is still
    // there.
    painter.Step();
    ASSERT_EQ(painter.RectPainterCount(), 1);
    ASSERT_FALSE(log.empty());
    ASSERT_LT(log.size(), 50u);

    // A smaller area leaves the running one; a covering one drops it.
    painter.Invalidate({{10, 10, 20, 20}});
    // The running area is not replaced by the small one, because dropping it would lose the rest
    // of the window that it still has to paint.
    EXPECT_EQ(painter.RectPainterCount(), 1);
    painter.Invalidate({{0, 0, kMapImageSize, kMapImageSize}});
    EXPECT_EQ(painter.RectPainterCount(), 0);
    ASSERT_EQ(painter.PendingRects().size(), 1u);
    log.clear();
    RunToIdle(painter);
    // The new area owes nothing to the dropped one: all 50 objects are drawn again, not only those
    // that were left. The log was cleared before, so the count is that of the second run.
    EXPECT_EQ(log.size(), 50u); // repainted from the start
}

// ---- Deactivation and the empty clip

TEST_F(MapImagePainterTest, DeactivatingTheViewEmptiesThePainterAndClearsTheProgress) {
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* style = scene.AddStyle(*layer, "S", 0, new TRecordingPainter(log, "S"));
    for (int i = 1; i <= 50; ++i) scene.PutObject(*layer, ObjectIDOf(i), {{PxRect(i, 10, i + 1, 11), style}});
    TProjectView& view = OpenView();
    auto services = std::make_shared<TProgressServices>();
    const auto previous = SetUIServices(services);
    // Puts the previous services back even when an ASSERT leaves the test early. It is declared
    // before the painter, so the painter is destroyed while the test's services are still in
    // place.
    struct TRestore {
        std::shared_ptr<TUIServices> Previous;
        ~TRestore() { SetUIServices(Previous); }
    } restore{previous};

    TStepClock clock;
    clock.Tick = 1ms;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    int painted = 0;
    painter.OnPainted = [&](TMapImageIncrementalPainter&) { ++painted; };
    BindToWindow(painter, view);
    painter.Step();
    // The callback comes after a step that painted only a part, so the window can show the picture
    // as it grows.
    EXPECT_EQ(painted, 1);
    ASSERT_FALSE(services->Log.empty());
    // The amount done is still below the total, which proves that the view is taken away in the
    // middle of painting.
    EXPECT_LT(services->Log.back().first, services->Log.back().second);
    EXPECT_FALSE(painter.IsIdle());

    view.SetProjectID("");
    painter.Step();
    EXPECT_TRUE(painter.IsIdle());
    // The last report is zero of zero, which clears the progress display. Otherwise it would stay
    // at the share reached when painting broke off.
    EXPECT_EQ(services->Log.back(), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST_F(MapImagePainterTest, ClipModeTwoWithAnEmptyContourDrawsNoMap) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    std::vector<std::string> log;
    TVectMap* map = scene.AddVectMap("M");
    TLayer* layer = scene.Db.CreateLayer(map->ID(), "L", 0, 0);
    TStyle* fill = scene.AddStyle(*layer, "F", 0, FillPainter(RGB(255, 0, 0)));
    // Held back until everything else is painted, so this shape shows that the forbidden clip
    // silences the delayed shapes too, not only the layer walk.
    TStyle* late = scene.AddStyle(*layer, "S", zestPaintOrderAfterAll, new TRecordingPainter(log, "S"));
    scene.PutObject(*layer, ObjectIDOf(1), {{PxRect(100, 100, 200, 200), fill}, {PxRect(10, 10, 20, 20), late}});
    TProjectView& view = OpenView();
    view.ClipMode = 2;
    TStepClock clock;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    painter.Step();
    // One step is enough: work that may not be drawn still counts as done, or the painter would go
    // on stepping for nothing.
    EXPECT_TRUE(painter.IsIdle());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(PixelsOtherThanWindowColour(ImageOf(painter)), 0);
}

// ---- The idle image equals the synchronous picture

TEST_F(MapImagePainterTest, IdleImageEqualsTheSynchronousPaint) {
    MoveAreaAway();
    TMapScene& scene = Scene();
    // Each paint order has a colour of its own, so wherever shapes overlap, a wrong order changes
    // pixels.
    const std::vector<std::pair<int32_t, COLORREF>> orders = {
        {0, RGB(255, 0, 0)}, {16, RGB(0, 160, 0)}, {32, RGB(0, 0, 255)}, {48, RGB(200, 200, 0)}};
    int id = 0;
    for (const char* mapName : {"M1", "M2"}) {
        TVectMap* map = scene.AddVectMap(mapName);
        TLayer* layer = scene.Db.CreateLayer(map->ID(), std::string(mapName) + "L", 0, 0);
        std::vector<TStyle*> styles;
        for (const auto& [order, colour] : orders)
            styles.push_back(scene.AddStyle(*layer, std::to_string(order), order, FillPainter(colour)));
        // Overlapping squares, each object with shapes of every order.
        for (int i = 0; i < 6; ++i) {
            // The parity of id shifts every other object by 10 pixels. The second map starts with
            // id 7 and the first with 0, so squares with the same i get opposite shifts: 40 and 50
            // for i = 0. The maps overlap without covering each other fully.
            const double x = 40 + i * 45 + (id % 2) * 10, y = 60 + i * 30;
            std::vector<std::pair<TDRect, TStyle*>> shapes;
            for (size_t s = 0; s < styles.size(); ++s)
                shapes.emplace_back(PxRect(x + s * 12, y + s * 12, x + s * 12 + 60, y + s * 12 + 60), styles[s]);
            scene.PutObject(*layer, ObjectIDOf(++id), shapes);
        }
        auto* text = new TTextPainter;
        text->Text = "ЖЖЖ";
        text->Font = MakeFontInfo("Arial", 0, 0, 20, 0, 0, 204);
        TStyle* label = scene.AddStyle(*layer, "Подпись", zestPaintOrderAfterLayer, text);
        ++id;
        scene.PutObject(*layer, ObjectIDOf(id), {{PxRect(60, 280 + id * 2, 240, 290 + id * 2), label}});
    }
    TProjectView& view = OpenView();
    view.ClipMode = 2;
    // The contour cuts through the scene: the first object's square begins at x = 40, left of the
    // edge at 50. Clipping must come out the same in each step, and the contour's line has to be
    // drawn as in the reference.
    view.ClipContour().AddRect(PxRect(50, 50, 330, 330), true);
    view.ClipPen = MakePenInfo(0, 0, 4, 0, 0);
    TRasterProgramOptions options;
    options.RenderEngine = false;
    // Set before either picture is made, so that both are drawn with the same options. The
    // fixture's destructor resets them.
    SetRasterProgramOptions(options);

    const QImage expected = SynchronousImage();
    TStepClock clock;
    clock.Tick = 1ms;
    TMapImageIncrementalPainter painter(nullptr, nullptr, clock.AsClock());
    BindToWindow(painter, view);
    int steps = 0;
    RunToIdle(painter, &steps);
    // With one step there would have been no interruption, and equal pictures would prove little
    // about resuming.
    EXPECT_GT(steps, 1);
    EXPECT_TRUE(ImagesMatch(ImageOf(painter), expected, {}, ::testing::TempDir(), "map_image_idle"));
}

} // namespace
} // namespace korvo::test
