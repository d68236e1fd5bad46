// The project map window on the test KorvoServer: the host the main window
// builds (a project view, a selection, the window filling its pane), the
// reactions to view operations and map-image changes, scroll bars and the
// saved view state.
#include <gtest/gtest.h>

#include <QScrollBar>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "baseui/VirtualKeys.h"
#include "desktop/KorvoOptions.h"
#include "desktop/ProjectMapWindows.h"
#include "model/MapImagePainters.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "platform/MessageQueue.h"
#include "render/AutomationCalls.h"
#include "render/MapScenes.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

using Geomet::TDRect;

// ---- Pure parts

struct TScrollCase {
    const char* name;
    TDRect area, visible;
    TMapScrollInfo horz, vert;
};

TEST(ProjectMapWindowTest, ScrollInfosTable) {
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
    EXPECT_ANY_THROW(ComputeMapScrollInfos({0, 0, 1e-9, 1}, {50, 0, 150, 1}, horz, vert));
}

TEST(ProjectMapWindowTest, LineAndPageRequestsBecomeKeys) {
    EXPECT_EQ(MapScrollRequestKey(true, msrLineUp), VK_LEFT);
    EXPECT_EQ(MapScrollRequestKey(true, msrLineDown), VK_RIGHT);
    EXPECT_EQ(MapScrollRequestKey(true, msrPageUp), VK_HOME);
    EXPECT_EQ(MapScrollRequestKey(true, msrPageDown), VK_END);
    EXPECT_EQ(MapScrollRequestKey(false, msrLineUp), VK_UP);
    EXPECT_EQ(MapScrollRequestKey(false, msrLineDown), VK_DOWN);
    EXPECT_EQ(MapScrollRequestKey(false, msrPageUp), VK_PRIOR);
    EXPECT_EQ(MapScrollRequestKey(false, msrPageDown), VK_NEXT);
    EXPECT_EQ(MapScrollRequestKey(true, msrThumbPosition), 0);
    EXPECT_EQ(MapScrollRequestKey(false, msrThumbTrack), 0);
}

// ---- The host

class ProjectMapWindowHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<TAutomationLibrary>(); }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;

    ProjectMapWindowHost() {
        scene_.Area->Bounds = {0, 0, 1, 1};
        selection_.SetOnGetLayerID([this](const TID& id) { return scene_.Db.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&scene_.Db);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
    }
    ~ProjectMapWindowHost() override {
        window_.reset();
    }
    void Open() {
        view_.SetProjectID(scene_.Project->ID());
        window_->Update();
        window_->RestoreViewState();
    }
    void RunToIdle() {
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        for (int n = 0; n < 10000 && !painter.IsIdle(); ++n) painter.Step();
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TMapScene scene_;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
};

TEST_F(ProjectMapWindowHost, SameViewAgainRepaintsNothingAndReorderRepaintsAll) {
    Open();
    RunToIdle();
    ASSERT_TRUE(window_->MapImagePainter().IsIdle());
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
    window_->SetTrackDataChanges(0);
    RunToIdle();
    window_->MapImageChanged(true, 1, layer->ID(), {0, 0, 0, 0});
    EXPECT_TRUE(window_->MapImagePainter().IsIdle());
    window_->SetTrackDataChanges(2);
    RunToIdle();
    window_->MapImageChanged(true, 1, "FFFFFFFFFFFF", {0, 0, 0, 0});
    EXPECT_TRUE(window_->MapImagePainter().IsIdle()) << "a layer not in the view";
    window_->MapImageChanged(true, 1, layer->ID(), {0, 0, 0, 0});
    EXPECT_FALSE(window_->MapImagePainter().IsIdle());
}

TEST_F(ProjectMapWindowHost, RemoteMapChangesFollowMapImageSync) {
    TVectMap* map = scene_.AddVectMap("Карта");
    Open();
    RunToIdle();
    const uint8_t saved = KorvoOptions().MapImageSync;
    struct TPutBack {
        uint8_t value;
        ~TPutBack() { KorvoOptions().MapImageSync = value; }
    } const putBack{saved};
    const TDRect changed = window_->DeviceInfo().DeviceRectToWorldRect({10, 10, 60, 60});
    const auto redPixels = [this] {
        const QImage& image = window_->BackingImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) red += image.pixel(x, y) == qRgb(255, 0, 0);
        return red;
    };
    const int before = redPixels();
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
    Open();
    RunToIdle();
    const QImage& image = window_->BackingImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) blue += image.pixel(x, y) == qRgb(0, 0, 255);
    EXPECT_GT(blue, 100);
    EXPECT_EQ(window_->Buffer().Width(), window_->MapImagePainter().Bitmap()->Width());
}

TEST_F(ProjectMapWindowHost, ViewModeEmptiesTheSelection) {
    Open();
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
    EXPECT_NEAR(nav.XAngle(), M_PI / 2, 1e-12);
    EXPECT_TRUE(nav.YMirror());
    EXPECT_NEAR(nav.GetCenter().X, 0.5, 1e-6);
    EXPECT_NEAR(nav.GetCenter().Y, 0.5, 1e-6);
    nav.Navigate({0.25, 0.75}, false, nav.GetZoomScale() * 2);
    nav.SetYMirror(false);
    const double scale = nav.GetZoomScale();
    window_->SaveViewState();

    TProjectMapWindow other(nullptr, &queue_);
    other.resize(200, 150);
    other.SetProjectView(&view_);
    other.Update();
    other.RestoreViewState();
    EXPECT_NEAR(other.MapNavigator().GetCenter().X, 0.25, 1e-6);
    EXPECT_NEAR(other.MapNavigator().GetCenter().Y, 0.75, 1e-6);
    EXPECT_NEAR(other.MapNavigator().GetZoomScale(), scale, scale * 1e-9);
    EXPECT_FALSE(other.MapNavigator().YMirror());
}

TEST_F(ProjectMapWindowHost, NameSpaceLookupAndNoArea) {
    TNameSpace names;
    EXPECT_ANY_THROW(GetProjectMapWindow(names));
    names.AddObject(ProjectMapWindowName, window_.get());
    names.SetSorted(true);
    EXPECT_EQ(GetProjectMapWindow(names), window_.get());
    EXPECT_FALSE(window_->ZoomToProjectArea()) << "no project open";
}

} // namespace
} // namespace korvo::test
