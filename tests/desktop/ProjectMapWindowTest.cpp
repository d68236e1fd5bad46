// The project map window on the test KorvoServer: the host the main window
// builds (a project view, a selection, the window filling its pane), the
// reactions to view operations and map-image changes, scroll bars and the
// saved view state.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest/QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "baseui/QtUIServices.h"
#include "baseui/VirtualKeys.h"
#include "editing/KorvoOptions.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabaseRecorders.h"
#include "model/MapImagePainters.h"
#include "model/MapObjectExchanges.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/DriveMap.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "remote/DbClients.h"
#include "render/AutomationCalls.h"
#include "render/MapScenes.h"
#include "render/RasterFileProviders.h"
#include "render/RasterTestFiles.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Where a part of a horizontal scroll bar is drawn now.
QRect PartOfHorzBar(QScrollBar& bar, QStyle::SubControl part) {
    // The option is filled from the bar's own range, value and page step, so the style computes
    // the same rectangle it uses when drawing. The result is in the bar's coordinates and can be
    // passed straight to QTest mouse calls. The slider position is taken from the value, so call
    // this while no drag is in progress.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = bar.value();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.subControls = QStyle::SC_All;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
}

using Geomet::TDRect;

// ---- Pure parts

struct TScrollCase {
    // The area and the visible part are given as X1, Y1, X2, Y2 with Y growing upwards. An
    // expected TMapScrollInfo holds the page size first and the position second, on a scale where
    // 32000 is the full extent of the area.
    const char* name;
    TDRect area, visible;
    TMapScrollInfo horz, vert;
};

TEST(ProjectMapWindowTest, ScrollInfosTable) {
    // Page is visible extent / area extent * 32000, capped at 32000, and position is the distance
    // from the left or top edge on the same scale. In the third row the width ratio 200 / 100 is
    // capped to 32000 and the left edge gives -50 / 100 * 32000 = -16000. Vertically 20 / 100
    // gives 6400, and the top edge (100 - 60) / 100 gives 12800. The last row yields 1 / 64000 *
    // 32000 = 0.5, which becomes 0.
    const TScrollCase cases[] = {
        {"whole area visible", {0, 0, 100, 100}, {0, 0, 100, 100}, {32000, 0}, {32000, 0}},
        {"quarter at the top left", {0, 0, 100, 100}, {0, 75, 25, 100}, {8000, 0}, {8000, 0}},
        {"view wider than the area", {0, 0, 100, 100}, {-50, 40, 150, 60}, {32000, -16000}, {6400, 12800}},
        {"halves round to even", {0, 0, 64000, 64000}, {1, 0, 64001, 64000}, {32000, 0}, {32000, 0}},
    };
    for (const auto& c : cases) {
        TMapScrollInfo horz, vert;
        ComputeMapScrollInfos(c.area, c.visible, horz, vert);
        EXPECT_EQ(horz, c.horz) << c.name;
        EXPECT_EQ(vert, c.vert) << c.name;
    }
    TMapScrollInfo horz, vert;
    // With an area 1e-9 wide the position would be 50 / 1e-9 * 32000 = 1.6e15, far beyond a 32-bit
    // scroll value, and the call has to throw instead of returning it.
    EXPECT_ANY_THROW(ComputeMapScrollInfos({0, 0, 1e-9, 1}, {50, 0, 150, 1}, horz, vert));
}

TEST(ProjectMapWindowTest, LineAndPageRequestsBecomeKeys) {
    // Horizontal paging maps to Home and End, vertical paging to Prior and Next, so a request from
    // a bar and the matching key press share one navigation path.
    EXPECT_EQ(MapScrollRequestKey(true, msrLineUp), VK_LEFT);
    EXPECT_EQ(MapScrollRequestKey(true, msrLineDown), VK_RIGHT);
    EXPECT_EQ(MapScrollRequestKey(true, msrPageUp), VK_HOME);
    EXPECT_EQ(MapScrollRequestKey(true, msrPageDown), VK_END);
    EXPECT_EQ(MapScrollRequestKey(false, msrLineUp), VK_UP);
    EXPECT_EQ(MapScrollRequestKey(false, msrLineDown), VK_DOWN);
    EXPECT_EQ(MapScrollRequestKey(false, msrPageUp), VK_PRIOR);
    EXPECT_EQ(MapScrollRequestKey(false, msrPageDown), VK_NEXT);
    // Thumb requests carry a position, which no key can express, so the mapping answers 0 for them
    // on both axes.
    EXPECT_EQ(MapScrollRequestKey(true, msrThumbPosition), 0);
    EXPECT_EQ(MapScrollRequestKey(false, msrThumbTrack), 0);
}

// ---- The host

// What the main window gives the map window: the window and the project view
// in the form's name space, a selection that asks the database for layers,
// the theme's and the selection's exchangers in one exchange, the view state
// restored when the project opens and saved when it closes, the Qt UI services.
class ProjectMapWindowHost : public ::testing::Test {
protected:
    // Both objects are shared by the whole suite. SetUIServices hands back the services that were
    // installed before, and these are kept so that the teardown can reinstate them for the suites
    // that follow.
    static void SetUpTestSuite() {
        library_ = std::make_unique<TAutomationLibrary>();
        previousServices_ = SetUIServices(std::make_shared<TQtUIServices>());
    }
    static void TearDownTestSuite() {
        // Undoes the set-up in reverse: the earlier services go back in first, and the automation
        // library is released last.
        SetUIServices(previousServices_);
        previousServices_.reset();
        library_.reset();
    }
    static inline std::unique_ptr<TAutomationLibrary> library_;
    static inline std::shared_ptr<TUIServices> previousServices_;

    // The area is the unit square, which is why the tests expect a centre of 0.5, 0.5 and give
    // object rectangles as fractions of the area. The window gets its size before the view, so it
    // has real dimensions by the time a project opens.
    ProjectMapWindowHost() {
        scene_.Area->Bounds = {0, 0, 1, 1};
        selection_.SetOnGetLayerID([this](const TID& id) { return scene_.Db.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&scene_.Db);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        exchange_->AddExchanger(window_->Theme().Exchanger());
        exchange_->AddExchanger(selection_.Exchanger());
        names_.AddObject(ProjectMapWindowName, window_.get());
        names_.AddObject("ProjectView", &view_);
        // Both names are added before the list is marked sorted; NameSpaceLookupAndNoArea keeps
        // the same order before its lookup.
        names_.SetSorted(true);
        view_.NotifyList().AddClient(&viewState_);
    }
    ~ProjectMapWindowHost() override {
        // The view-state client goes first, because a close notification arriving later would look
        // up the window through names_ while it is being destroyed. The exchange then lets go of
        // its exchangers while the window and the selection that supplied them still exist. The
        // window is destroyed explicitly, while the view, the selection and the scene it uses are
        // alive.
        viewState_.DetachAll();
        exchange_->ReleaseLinks();
        window_.reset();
    }
    void Open() {
        // Setting the project ID opens the view, and the open notification makes viewState_
        // restore the window's state. The painter may still have work afterwards, so tests that
        // check for new painting call RunToIdle next.
        window_->Update();
        view_.SetProjectID(scene_.Project->ID());
        window_->Update();
    }
    // Counts exact matches in the backing image. Pixels blended at an edge do not match, so
    // callers compare with a lower bound or an earlier count and not with an exact area.
    int CountPixels(QRgb colour) const {
        const QImage& image = window_->BackingImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour;
        return count;
    }
    // Steps the painter by hand without running the message queue. The limit of 10000 steps keeps
    // a painter that does not settle from hanging the run; the function then returns with the
    // painter still busy, and a later IsIdle check reports it.
    void RunToIdle() {
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        for (int n = 0; n < 10000 && !painter.IsIdle(); ++n) painter.Step();
    }

    // Declaration order matters because members are destroyed in reverse: the queue, scene, view
    // and selection precede the window that holds pointers to them, and names_ precedes the client
    // whose callback reads it.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TMapScene scene_;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    const ComPtr<TMapObjectExchange> exchange_{new TMapObjectExchange};
    TNameSpace names_;
    // Plays the main window's part. The window is found through the name space on every call,
    // which throws when the name is not registered, so names_ has to be filled before the view
    // opens or closes.
    TProjectViewNotifyClient viewState_{[this](TProjectView*, TProjectViewOperation operation, bool, const std::string&) {
        if (operation == pvoOpenComplete) GetProjectMapWindow(names_)->RestoreViewState();
        if (operation == pvoWillClose) GetProjectMapWindow(names_)->SaveViewState();
    }};
};

TEST_F(ProjectMapWindowHost, SameViewAgainRepaintsNothingAndReorderRepaintsAll) {
    Open();
    RunToIdle();
    ASSERT_TRUE(window_->MapImagePainter().IsIdle());
    // Assigning the view that is already set has to leave the painter idle; a restart here would
    // redraw the map for nothing.
    window_->SetProjectView(&view_);
    EXPECT_TRUE(window_->MapImagePainter().IsIdle());
    view_.NotifyList().Notify(&view_, pvoShowLayer, true, "000000000000");
    EXPECT_TRUE(window_->MapImagePainter().IsIdle());
    view_.NotifyList().Notify(&view_, pvoReorderMaps, false, "");
    EXPECT_FALSE(window_->MapImagePainter().IsIdle());
}

TEST_F(ProjectMapWindowHost, MapImageChangesFollowTrackingAndTheZeroRectangle) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* layer = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
    Open();
    RunToIdle();
    // Painting that a new tracking value may start is run out first, so the check that follows
    // sees the effect of the notification alone. The same pairing is used for value 2 below.
    window_->SetTrackDataChanges(0);
    RunToIdle();
    window_->MapImageChanged(true, 1, layer->ID(), {0, 0, 0, 0});
    EXPECT_TRUE(window_->MapImagePainter().IsIdle());
    window_->SetTrackDataChanges(2);
    RunToIdle();
    window_->MapImageChanged(true, 1, "FFFFFFFFFFFF", {0, 0, 0, 0});
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "a layer not in the view";
    // With tracking on and a layer that is in the view, the all-zero rectangle still starts a
    // repaint; it is not dropped as an empty area.
    window_->MapImageChanged(true, 1, layer->ID(), {0, 0, 0, 0});
    EXPECT_FALSE(window_->MapImagePainter().IsIdle());
}

TEST_F(ProjectMapWindowHost, RemoteMapChangesFollowMapImageSync) {
    TVectMap* map = scene_.AddVectMap("Карта");
    Open();
    RunToIdle();
    // The option belongs to the whole process. The local struct puts the value back in its
    // destructor, so it is restored on each way out of the test, including an exception.
    const uint8_t saved = KorvoOptions().MapImageSync;
    struct TPutBack {
        uint8_t value;
        ~TPutBack() { KorvoOptions().MapImageSync = value; }
    } const putBack{saved};
    // The rectangle is chosen in device pixels and converted to world coordinates, so the change
    // is sure to fall inside the 200 by 150 window.
    const TDRect changed = window_->DeviceInfo().DeviceRectToWorldRect({10, 10, 60, 60});
    const auto redPixels = [this] {
        const QImage& image = window_->BackingImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) red += image.pixel(x, y) == qRgb(255, 0, 0);
        return red;
    };
    // Red is also used for the frame of the area, so the count is not zero to begin with and the
    // checks compare against this starting value.
    const int before = redPixels();
    // Three settings, three results: 0 ignores the change, 1 draws a red mark on the window and
    // leaves the painter idle, 2 sends the painter back to work. Value 2 comes last because the
    // painter is busy after it.
    KorvoOptions().MapImageSync = 0;
    window_->MapImageChanged(true, 0, map->ID(), changed);
    EXPECT_TRUE(window_->MapImagePainter().IsIdle());
    EXPECT_EQ(redPixels(), before);
    KorvoOptions().MapImageSync = 1;
    window_->MapImageChanged(true, 0, map->ID(), changed);
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "the map image stays";
    EXPECT_GT(redPixels(), before);
    KorvoOptions().MapImageSync = 2;
    window_->MapImageChanged(true, 0, map->ID(), changed);
    EXPECT_FALSE(window_->MapImagePainter().IsIdle());
}

TEST_F(ProjectMapWindowHost, IdlePainterPutsTheMapImageOnTheWindow) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* layer = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* style = scene_.AddStyle(*layer, "Заливка", 0, FillPainter(RGB(0, 0, 255)));
    scene_.PutObject(*layer, ObjectIDOf(1), {{{0.2, 0.2, 0.6, 0.6}, style}});
    // A raster map of one tile beside the object: green on its left half,
    // magenta on its right.
    TempDir folder;
    // Drive D is mapped to the temporary folder and the raster folder is set to its root, so the
    // bare file name stored in the tile resolves to the bitmap written below.
    TDriveMap drives;
    drives.SetDrive('D', folder.Path().string());
    scene_.Db.RasterFileProvider().SetDriveMap(drives);
    scene_.Db.RasterFileProvider().SetFolders("D:\\", "");
    TTestPicture picture{40, 20, {}};
    // Pixels are appended row by row, 20 green and 20 magenta in each row of 40. Both colours read
    // the same with red and blue swapped, so the later counts do not depend on the channel order.
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) picture.Pixels.push_back(x < 20 ? 0x00FF00 : 0xFF00FF);
    WriteFileBytes(folder.Path() / "tile.bmp", BmpFile(picture, 24, {}));
    // The raster starts at X 0.65, to the right of the object's edge at 0.6, so the blue fill and
    // the tile do not cover each other and their pixels can be counted separately.
    TRasterMap* raster = scene_.Db.CreateRasterMap(scene_.Area->ID(), "Растр", 0, 0, {0.65, 0.05}, {0.3, 0.3},
                                                   {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
    scene_.Project->AddMap(raster->ID());
    const ComPtr<TRaster> tile(
        static_cast<TRaster*>(scene_.Db.GetProvider(sokRasters).CreateObject(scene_.Db.DbClient().GenerateID(), 0)));
    // The map and the file name are filled in before Append stores the tile, and all of this
    // happens before Open, so the first painting already finds it.
    tile->MapID = raster->ID();
    tile->FileName = "tile.bmp";
    tile->Append();
    Open();
    RunToIdle();
    const QImage& image = window_->BackingImage();
    // The X sums divided by the counts give the mean column of each colour, and comparing the two
    // shows a mirrored tile. The divisor is at least 1 because a failed EXPECT does not stop the
    // test and a count may be 0.
    int blue = 0, green = 0, magenta = 0;
    double greenX = 0, magentaX = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            blue += pixel == qRgb(0, 0, 255);
            if (pixel == qRgb(0, 255, 0)) {
                ++green;
                greenX += x;
            } else if (pixel == qRgb(255, 0, 255)) {
                ++magenta;
                magentaX += x;
            }
        }
    EXPECT_GT(blue, 100);
    EXPECT_GT(green, 300) << "the tile's left half";
    EXPECT_GT(magenta, 300) << "the tile's right half";
    EXPECT_LT(greenX / std::max(green, 1), magentaX / std::max(magenta, 1)) << "left stays left";
    EXPECT_NEAR(double(green) / std::max(magenta, 1), 1.0, 0.2);
    EXPECT_GT(CountPixels(qRgb(255, 0, 0)), 20) << "the area's dotted frame and its centre cross";
    EXPECT_EQ(window_->Buffer().Width(), window_->MapImagePainter().Bitmap()->Width());
}

TEST_F(ProjectMapWindowHost, ViewModeEmptiesTheSelection) {
    Open();
    // The selection accepts an ID that the scene has not stored, so no object has to be created to
    // check how the modes treat the count.
    selection_.Add("0001F0000001", -1, 0);
    window_->SetMapWindowMode(mmSelect);
    EXPECT_EQ(selection_.GetCount(), 1);
    window_->SetMapWindowMode(mmView);
    EXPECT_EQ(selection_.GetCount(), 0);
    TDRect bounds;
    EXPECT_FALSE(window_->GetSelectionBounds(false, bounds));
}

TEST_F(ProjectMapWindowHost, ViewStateDefaultsAndRoundTrip) {
    Open();
    TMatrixProjectionNavigator& nav = window_->MapNavigator();
    // These are the values the window takes when the project has no saved state: X axis at a right
    // angle, Y mirrored, and the middle of the unit area in the centre.
    EXPECT_NEAR(nav.XAngle(), M_PI / 2, 1e-12);
    EXPECT_TRUE(nav.YMirror());
    EXPECT_NEAR(nav.GetCenter().X, 0.5, 1e-6);
    EXPECT_NEAR(nav.GetCenter().Y, 0.5, 1e-6);
    nav.Navigate({0.25, 0.75}, false, nav.GetZoomScale() * 2);
    nav.SetXAngle(1.0);
    nav.SetYMirror(false);
    // Read after the angle and the mirror are set, so it is the scale in force when the state is
    // saved.
    const double scale = nav.GetZoomScale();
    view_.Close(); // the host saves the view state
    // Moves the centre and the scale away from the saved values; without this the check after
    // reopening would pass even if nothing were restored.
    nav.Navigate({0.5, 0.5}, false, scale / 2);
    view_.Open(); // and restores it
    const auto expectState = [scale](TMatrixProjectionNavigator& restored, const char* name) {
        EXPECT_NEAR(restored.GetCenter().X, 0.25, 1e-6) << name;
        EXPECT_NEAR(restored.GetCenter().Y, 0.75, 1e-6) << name;
        EXPECT_NEAR(restored.GetZoomScale(), scale, scale * 1e-9) << name;
        EXPECT_NEAR(restored.XAngle(), 1.0, 1e-12) << name;
        EXPECT_FALSE(restored.YMirror()) << name;
    };
    expectState(nav, "reopened");

    // This window is not registered in names_, so the host's callback does not reach it and
    // RestoreViewState is called by hand. It starts with its own state, so the angle and mirror it
    // ends up with must come from what was saved.
    TProjectMapWindow other(nullptr, &queue_);
    other.resize(200, 150);
    other.SetProjectView(&view_);
    other.Update();
    other.RestoreViewState();
    expectState(other.MapNavigator(), "a new window");
}

TEST_F(ProjectMapWindowHost, NameSpaceLookupAndNoArea) {
    TNameSpace names;
    // An empty name space makes the lookup throw, so callers get an exception and not a null
    // window.
    EXPECT_ANY_THROW(GetProjectMapWindow(names));
    names.AddObject(ProjectMapWindowName, window_.get());
    names.SetSorted(true);
    EXPECT_EQ(GetProjectMapWindow(names), window_.get());
    EXPECT_FALSE(window_->ZoomToProjectArea()) << "no project open";
}


TEST_F(ProjectMapWindowHost, ShowLayerRepaintsOnlyLayersVisibleAtThisScale) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* shown = scene_.Db.CreateLayer(map->ID(), "Видимый", 0, 0);
    // The scale limit of 1e-9 keeps this layer invisible at the scale the project opens with,
    // while the limits of 0 on the other layer do not hide it.
    TLayer* hidden = scene_.Db.CreateLayer(map->ID(), "Мелкий масштаб", 1e-9, 0);
    Open();
    RunToIdle();
    // The hidden layer is tried first: once the visible one has started the painter, an idle check
    // would tell nothing.
    view_.NotifyList().Notify(&view_, pvoShowLayer, true, hidden->ID());
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "hidden at this scale";
    view_.NotifyList().Notify(&view_, pvoShowLayer, true, shown->ID());
    EXPECT_FALSE(window_->MapImagePainter().IsIdle());
}

// Records whether the window painted it through Paint or PaintTo, or raises.
class TPaintRecordingEditor final : public TEditor {
public:
    // The log is held by reference and must outlive the editor. The raising flag affects Paint and
    // not PaintTo.
    explicit TPaintRecordingEditor(std::vector<std::string>& log, bool raises = false) : log_(log), raises_(raises) {}
    void Paint(TCanvas&) override {
        if (raises_) throw Exception("сбой рисования");
        log_.push_back("Paint");
    }
    void PaintTo(TCanvas&) override { log_.push_back("PaintTo"); }

private:
    std::vector<std::string>& log_;
    bool raises_;
};

TEST_F(ProjectMapWindowHost, EditorsPaintToWhenIdleAndARaisingEditorLeavesTheWindowUsable) {
    Open();
    RunToIdle();
    std::vector<std::string> log;
    TEditor* recorder = window_->AddEditor(new TPaintRecordingEditor(log));
    // The painter is idle here, so the editor is reached through PaintTo. InvalidateAll then gives
    // the painter work, and the same call goes through Paint. The log must hold just these two
    // entries, so one PaintMap reaches the editor once.
    window_->PaintMap(window_->Canvas());
    window_->InvalidateAll();
    window_->PaintMap(window_->Canvas());
    EXPECT_EQ(log, (std::vector<std::string>{"PaintTo", "Paint"}));
    window_->RemoveEditor(recorder);

    // The painter is still busy after InvalidateAll, and that is what routes this call to the
    // raising Paint. Running to idle first would send it to PaintTo, which does not throw.
    TEditor* raising = window_->AddEditor(new TPaintRecordingEditor(log, true));
    EXPECT_ANY_THROW(window_->PaintMap(window_->Canvas()));
    EXPECT_EQ(&window_->GetPaintCanvas(), &window_->Canvas()) << "the paint canvas is cleared";
    EXPECT_TRUE(window_->OverlaysVisible());
    window_->RemoveEditor(raising);
}

TEST_F(ProjectMapWindowHost, ScriptEditorsForwardInputPaintingAndViewChanges) {
    const ComPtr<TRecordingEventSource> events(new TRecordingEventSource);
    // The source is attached before Open so that the events fired while the project opens and
    // first paints are recorded too.
    scene_.Db.SetEventSource(events.Get());
    Open();
    RunToIdle();
    const auto has = [&events](const std::string& line) {
        return std::find(events->Lines.begin(), events->Lines.end(), line) != events->Lines.end();
    };
    EXPECT_TRUE(has("EditorsPaint surface"));
    EXPECT_TRUE(has("ViewChangeComplete"));
    // The log is emptied before each group of actions, so a line left by an earlier step cannot
    // satisfy a later check.
    events->Lines.clear();
    QTest::keyClick(window_.get(), Qt::Key_A);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
    // 65 is the key code of the letter A.
    EXPECT_TRUE(has("KeyDown 65 0"));
    EXPECT_TRUE(has("KeyUp 65 0"));
    // Matches the start and the end of a line and leaves the middle of the mouse events open; the
    // end holds the click position 30, 40.
    const auto starts = [&events](const std::string& head, const std::string& end) {
        return std::any_of(events->Lines.begin(), events->Lines.end(), [&](const std::string& line) {
            return line.starts_with(head) && line.ends_with(end);
        });
    };
    EXPECT_TRUE(starts("MouseDown 0 ", " 30 40"));
    EXPECT_TRUE(starts("MouseUp 0 ", " 30 40"));
    events->Lines.clear();
    window_->HideOverlays();
    window_->ShowOverlays();
    EXPECT_TRUE(has("EditorsRepaintDragging surface"));
    events->Lines.clear();
    window_->MapNavigator().Navigate({0.4, 0.4}, false, window_->MapNavigator().GetZoomScale());
    // Compares the whole list, so one Navigate must fire this event once and nothing besides it.
    EXPECT_EQ(events->Lines, std::vector<std::string>{"ViewChangeComplete"});

    events->Lines.clear();
    // The list is cleared before the view is taken away, so detaching must be as silent as the key
    // click after it.
    window_->SetProjectView(nullptr);
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_TRUE(events->Lines.empty()) << "no project view, nothing fired";
    window_->SetProjectView(&view_);
    // Detached before the recorder goes out of scope, because the database belongs to the fixture
    // and lives longer.
    scene_.Db.SetEventSource(nullptr);
}

TEST_F(ProjectMapWindowHost, SelectionBoundsOfSavedObjects) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* layer = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* style = scene_.AddStyle(*layer, "Заливка", 0, FillPainter(RGB(0, 0, 255)));
    const TDRect first{0.1, 0.1, 0.2, 0.2}, last{0.5, 0.6, 0.7, 0.8}, other{0.3, 0.05, 0.4, 0.15};
    scene_.PutObject(*layer, ObjectIDOf(1), {{first, style}, {last, style}});
    scene_.PutObject(*layer, ObjectIDOf(2), {{other, style}});
    Open();
    const auto expectRect = [](const TDRect& got, const TDRect& want, const char* name) {
        EXPECT_NEAR(got.X1, want.X1, 1e-9) << name;
        EXPECT_NEAR(got.Y1, want.Y1, 1e-9) << name;
        EXPECT_NEAR(got.X2, want.X2, 1e-9) << name;
        EXPECT_NEAR(got.Y2, want.Y2, 1e-9) << name;
    };
    // A shape index of -1 means the first shape here, and an index past the end is brought back to
    // the last one: the object has shapes 0 and 1, so 7 gives shape 1.
    const struct {
        int32_t shapeIndex;
        TDRect bounds;
        const char* name;
    } cases[] = {{-1, first, "-1: the first shape"}, {1, last, "1"}, {7, last, "past the end: the last shape"}};
    for (const auto& c : cases) {
        selection_.Clear(0);
        selection_.Add(ObjectIDOf(1), c.shapeIndex, 0);
        TDRect bounds;
        ASSERT_TRUE(window_->GetSelectionBounds(true, bounds)) << c.name;
        expectRect(bounds, c.bounds, c.name);
    }
    // The object from the last pass is still selected with index 7. With false the index does not
    // narrow the result: object 1 counts with both shapes, 0.1, 0.1 to 0.7, 0.8, and object 2
    // lowers the bottom to 0.05. Had the last shape alone been used, the left edge would be 0.3.
    selection_.Add(ObjectIDOf(2), -1, 0);
    TDRect all;
    ASSERT_TRUE(window_->GetSelectionBounds(false, all));
    expectRect(all, {0.1, 0.05, 0.7, 0.8}, "the union of the stored bounds");

    selection_.Clear(0);
    selection_.Add(ObjectIDOf(99), -1, 0);
    TDRect none;
    EXPECT_FALSE(window_->GetSelectionBounds(true, none)) << "an object not in the database";
    EXPECT_FALSE(window_->GetSelectionBounds(false, none));
}

// Compares the window's picture with a reference at every paint event.
class TPaintWatcher final : public QObject {
public:
    TPaintWatcher(TProjectMapWindow& window, QImage reference) : window_(window), reference_(std::move(reference)) {
        // Filtering lasts as long as the watcher does, so the window must outlive it; the
        // destructor refers to the window as well.
        window_.installEventFilter(this);
    }
    ~TPaintWatcher() override { window_.removeEventFilter(this); }
    int Changed = 0, Restored = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A filter runs before the window handles the event, so the backing image is compared as
        // it is about to be shown. Returning false lets the painting go on.
        if (event->type() == QEvent::Paint) ++(window_.BackingImage() == reference_ ? Restored : Changed);
        return false;
    }

private:
    TProjectMapWindow& window_;
    QImage reference_;
};

TEST_F(ProjectMapWindowHost, FlashObjectLeavesTheWindowAsItWas) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* layer = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* shown = scene_.AddStyle(*layer, "Видимый", 0, FillPainter(RGB(0, 0, 255)));
    TStyle* hidden = scene_.AddStyle(*layer, "Скрытый", 0, FillPainter(RGB(0, 255, 0)));
    scene_.PutObject(*layer, ObjectIDOf(1), {{{0.1, 0.1, 0.3, 0.3}, shown}, {{0.5, 0.5, 0.7, 0.7}, shown}});
    Open();
    RunToIdle();

    ComPtr<TMapObject> object = scene_.Db.MapObjects().GetObject(ObjectIDOf(1));
    // One shape gets a style that is left out of the visible set, so the two shapes can be told
    // apart. Index -1 asks for all shapes and a null set means no filtering, which gives 0 and 1.
    // With the set, shape 1 drops out, and asking for it by index gives an empty list.
    object->Shapes().GetShape(1)->SetStyle(hidden);
    TVisibleStyles visible;
    visible.HideAll();
    TPaintParams params;
    InitEditWindowPaintParams(*window_, params);
    visible.AddIfVisible(*shown, params);
    EXPECT_EQ(FlashShapeIndices(object->Shapes(), -1, nullptr), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(FlashShapeIndices(object->Shapes(), -1, &visible), std::vector<int32_t>{0});
    EXPECT_EQ(FlashShapeIndices(object->Shapes(), 1, nullptr), std::vector<int32_t>{1});
    EXPECT_TRUE(FlashShapeIndices(object->Shapes(), 1, &visible).empty());
    // The style is put back and the reference dropped before the flash, which finds the object by
    // its ID and is expected to highlight it normally.
    object->Shapes().GetShape(1)->SetStyle(shown);
    object = nullptr;

    // Paint events arrive once the window is exposed, and the watcher counts nothing without them.
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // A deep copy, because BackingImage returns a reference to the picture that the flashes draw
    // on.
    const QImage before = window_->BackingImage().copy();
    TPaintWatcher watcher(*window_, before);
    window_->FlashObject(ObjectIDOf(1), -1, 2, 2);
    EXPECT_EQ(watcher.Changed, 2) << "each of the two flashes was shown";
    EXPECT_EQ(watcher.Restored, 2);
    EXPECT_EQ(window_->BackingImage(), before) << "every highlight is erased again";
    // Starts the counts afresh for the two calls that must not draw. Restored is not checked after
    // them, since repainting the unchanged picture does no harm.
    watcher.Changed = watcher.Restored = 0;
    window_->FlashObject(ObjectIDOf(1), -1, 0, 200);
    window_->FlashObject(ObjectIDOf(99), -1, 1, 2);
    EXPECT_EQ(watcher.Changed, 0) << "count 0 and an unknown object draw nothing";
    EXPECT_EQ(window_->BackingImage(), before);
}

TEST_F(ProjectMapWindowHost, ThumbPositionMovesTheCentreByPositionTimesUnit) {
    Open();
    TMatrixProjectionNavigator& nav = window_->MapNavigator();
    // Four times closer, the area is larger than the window, which leaves the thumbs room to move
    // in both directions.
    nav.Navigate({0.5, 0.5}, false, nav.GetZoomScale() * 4);
    TDeviceInfo& info = window_->DeviceInfo();
    const TDRect area = info.Projection().ForwardRect({0, 0, 1, 1});
    // One scroll unit is the paper size of the area divided by the scroll range. The centre may be
    // off by one such unit because bar positions are whole numbers.
    const double unitX = area.Width() / kMapScrollRange, unitY = area.Height() / kMapScrollRange;
    const Geomet::TDPoint before = info.Projection().Forward(nav.GetCenter());
    const int32_t p0 = window_->HorzScrollBar().value();
    window_->ScrollRequest(true, msrThumbPosition, p0 + 1000);
    const Geomet::TDPoint afterH = info.Projection().Forward(nav.GetCenter());
    EXPECT_NEAR(afterH.X - before.X, 1000 * unitX, unitX);
    EXPECT_NEAR(afterH.Y, before.Y, 1e-9);
    EXPECT_EQ(window_->HorzScrollBar().value(), p0 + 1000);
    const int32_t q0 = window_->VertScrollBar().value();
    window_->ScrollRequest(false, msrThumbPosition, q0 + 500);
    const Geomet::TDPoint afterV = info.Projection().Forward(nav.GetCenter());
    EXPECT_NEAR(afterV.Y - afterH.Y, -500 * unitY, unitY) << "paper Y grows upwards";
    EXPECT_EQ(window_->VertScrollBar().value(), q0 + 500);
    // Position 0 is far from the current one, so a tracking request that was acted on would show
    // up clearly in the bar's value.
    window_->ScrollRequest(true, msrThumbTrack, 0);
    EXPECT_EQ(window_->HorzScrollBar().value(), p0 + 1000) << "tracking moves nothing";
}


// The bars as the user works them: a thumb dragged with the mouse moves the
// centre when it is let go, by the new position times the unit; a click on
// the bar past the thumb pages as the page key does.
TEST_F(ProjectMapWindowHost, ScrollBarsMovedWithTheMouse) {
    Open();
    TMatrixProjectionNavigator& nav = window_->MapNavigator();
    nav.Navigate({0.5, 0.5}, false, nav.GetZoomScale() * 4);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    TDeviceInfo& info = window_->DeviceInfo();
    const TDRect area = info.Projection().ForwardRect({0, 0, 1, 1});
    const double unitX = area.Width() / kMapScrollRange;
    QScrollBar& bar = window_->HorzScrollBar();
    ASSERT_TRUE(bar.isVisible());
    const QRect thumb = PartOfHorzBar(bar, QStyle::SC_ScrollBarSlider);
    ASSERT_FALSE(thumb.isEmpty());

    const Geomet::TDPoint before = info.Projection().Forward(nav.GetCenter());
    const int32_t p0 = bar.value();
    // The press, the moves and the release are sent separately so that the centre can be read
    // while the button is still down.
    QTest::mousePress(&bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(&bar, thumb.center() + QPoint(10, 0));
    QTest::mouseMove(&bar, thumb.center() + QPoint(20, 0));
    const Geomet::TDPoint dragging = info.Projection().Forward(nav.GetCenter());
    EXPECT_EQ(dragging.X, before.X) << "tracking moves nothing";
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, thumb.center() + QPoint(20, 0));
    // The distance in bar units depends on the style's geometry, so it is read back from the bar
    // after the release instead of being computed from the 20 pixels.
    const int32_t p1 = bar.value();
    EXPECT_GT(p1, p0);
    const Geomet::TDPoint after = info.Projection().Forward(nav.GetCenter());
    EXPECT_NEAR(after.X - before.X, (p1 - p0) * unitX, unitX);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);

    // A page to the right through the bar, then the same through the key.
    const Geomet::TDPoint start = info.Projection().Forward(nav.GetCenter());
    // Measured again because the drag has moved the thumb and with it the space to its right.
    const QRect pageRight = PartOfHorzBar(bar, QStyle::SC_ScrollBarAddPage);
    ASSERT_FALSE(pageRight.isEmpty());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pageRight.center());
    const double paged = info.Projection().Forward(nav.GetCenter()).X - start.X;
    EXPECT_GT(paged, 0);
    // Goes back to the starting centre so that the key covers the same step. Navigate takes world
    // coordinates, hence the inverse projection of the paper point.
    nav.Navigate(info.Projection().Inverse(start), false, nav.GetZoomScale());
    QTest::keyClick(window_.get(), Qt::Key_End);
    EXPECT_NEAR(info.Projection().Forward(nav.GetCenter()).X - start.X, paged, 1e-9);
}

// The thumb's share of its groove is the share of the area in view: a
// fitted area fills the groove, four times closer about a quarter of it.
TEST_F(ProjectMapWindowHost, TheThumbShowsTheShareOfTheAreaInView) {
    Open();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QScrollBar& bar = window_->HorzScrollBar();
    // Measures the bar anew at each call, so it can be used before and after the zoom.
    const auto thumbShare = [&bar] {
        return double(PartOfHorzBar(bar, QStyle::SC_ScrollBarSlider).width()) /
               PartOfHorzBar(bar, QStyle::SC_ScrollBarGroove).width();
    };
    window_->ZoomToProjectArea();
    // In Qt the maximum of a bar is the last position of the thumb's start, so it must be the
    // range less one page. With the whole area in view the page takes the entire range and the
    // maximum is 0.
    EXPECT_EQ(bar.maximum() + bar.pageStep(), kMapScrollRange);
    EXPECT_NEAR(thumbShare(), 1.0, 0.02);
    TMatrixProjectionNavigator& nav = window_->MapNavigator();
    nav.Navigate(nav.GetCenter(), false, nav.GetZoomScale() * 4);
    EXPECT_EQ(bar.maximum() + bar.pageStep(), kMapScrollRange);
    EXPECT_NEAR(thumbShare(), double(bar.pageStep()) / kMapScrollRange, 0.02);
    // The window is wider than the square area, so the share can come out above a quarter, roughly
    // 200 / 150 / 4 = 0.33; the limit of a half leaves room for that.
    EXPECT_LT(thumbShare(), 0.5);
}

TEST_F(ProjectMapWindowHost, ChangesPublishedByASecondSession) {
    TVectMap* map = scene_.AddVectMap("Карта");
    TLayer* layer = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
    Open();
    RunToIdle();
    // The account is created through the first session, because the second one needs it to log on.
    MakeTestUser(scene_.Db.DbClient(), "Петров");
    // A separate database object with its own logon to the same server, so its changes reach the
    // window as messages from another session and not as local calls.
    TGisDatabase second;
    second.SetDbInfo(&scene_.Info());
    second.SetLogonName("Петров");
    second.SetActive(true);
    // Counts the arrivals; the window hears each in the same notification.
    int arrived = 0;
    TMapImageNotifyClient counter([&arrived](int32_t, int32_t, const TDRect&, const std::string&) { ++arrived; });
    // Registered on the list that also serves the window, so a rise in the count proves that the
    // change was delivered and an idle painter afterwards means the window ignored it.
    scene_.Db.DbClient().MapImageNotifyList.AddClient(&counter);
    // Stops at the pass that delivered it, before the painter's step message.
    const auto publish = [&](int32_t kind, const std::string& id, const TDRect& rect) {
        // The count before publishing is kept, and messages are pumped until it rises. The result
        // tells whether the change arrived at all, which is why the callers assert it before
        // looking at the painter.
        const int before = arrived;
        second.DbClient().PublishMapImageChange(kind, id, rect);
        return PumpMessagesUntil(queue_, [&] {
            scene_.Db.DbClient().ProcessServerMessages();
            return arrived > before;
        });
    };
    window_->SetTrackDataChanges(0);
    RunToIdle();
    ASSERT_TRUE(publish(1, layer->ID(), {0, 0, 0, 0}));
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "not tracked";
    window_->SetTrackDataChanges(2);
    RunToIdle();
    // A change delivered during a mass operation is dropped and not kept for later: the painter is
    // still idle after the operation ends, and the same change published again starts it.
    scene_.Db.BeginMassOperation();
    ASSERT_TRUE(publish(1, layer->ID(), {0, 0, 0, 0}));
    scene_.Db.EndMassOperation();
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "a mass operation";
    ASSERT_TRUE(publish(1, layer->ID(), {0, 0, 0, 0}));
    EXPECT_FALSE(window_->MapImagePainter().IsIdle()) << "the zero rectangle";
    RunToIdle();

    const uint8_t saved = KorvoOptions().MapImageSync;
    KorvoOptions().MapImageSync = 1;
    const int red = CountPixels(qRgb(255, 0, 0));
    // The result is stored and not asserted at once, because a failing ASSERT leaves the test and
    // the process-wide option has to be put back before that.
    const bool crossed = publish(0, map->ID(), window_->DeviceInfo().DeviceRectToWorldRect({10, 10, 60, 60}));
    KorvoOptions().MapImageSync = saved;
    ASSERT_TRUE(crossed);
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "the map image stays";
    EXPECT_GT(CountPixels(qRgb(255, 0, 0)), red) << "the red cross";
    // The counter is a local that refers to another local, so it is taken off the fixture's list
    // before both go out of scope.
    scene_.Db.DbClient().MapImageNotifyList.RemoveClient(&counter);
    second.SetActive(false);
}

} // namespace
} // namespace korvo::test
