// The map-window tools' rig over the built KorvoServer: a database with an
// area, a vector map in a project, a layer with a geometry style
// ("Граница"), a style without geometry ("Подпись") and a geometry style
// shown only at scales below 1:10000 ("Мелкий масштаб"); a shown 800 x 600
// project map window over the project at 1:1000 centred on (100, 100), with
// a selection; objects made through data transactions; QTest input at the
// device points of world points; refused clicks' beeps counted.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editing/MapObjectSelectors.h"
#include "editing/ProjectMapWindows.h"
#include "geometry/Complex.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Painters.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "render/AutomationCalls.h"
#include "render/DeviceInfos.h"
#include "support/ErrorBoxRecorders.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"

namespace korvo::editing_test {

using Geomet::TDPoint;
using Geomet::TDRect;
namespace cc = ContoursAndComplex;

// A closed ring through the points.
inline std::vector<cc::TContourCommand> WorldRing(const std::vector<TDPoint>& points) {
    // The first point becomes a move and each later one a line. The ring's start is not repeated
    // at the end, because the closing command joins the last point back to it. An empty list
    // yields a lone closing command, so callers pass real rings.
    std::vector<cc::TContourCommand> commands;
    for (size_t i = 0; i < points.size(); ++i)
        commands.push_back(i == 0 ? cc::MoveToCommand(points[i]) : cc::LineToCommand(points[i]));
    commands.push_back(cc::CloseLineCommand());
    return commands;
}

// The corners run (x1, y1), (x2, y1), (x2, y2), (x1, y2). WorldBox(60, 60, 80, 80) moves to (60,
// 60), draws lines to (80, 60), (80, 80) and (60, 80), then closes: five commands.
inline std::vector<cc::TContourCommand> WorldBox(double x1, double y1, double x2, double y2) {
    return WorldRing({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
}

// Tests drive the window with the input helpers, which take world points, and read the outcome
// from selection_, beeps_ or the database. The members are declared in dependency order: the
// server comes before the session that uses it, and the session before the view, the selection and
// the window.
class GisMapWindowServerFixture : public ::testing::Test {
protected:
    // Ten times the 0.0001 bound given to smallScale_, so that style's shapes do not show until a
    // test navigates to a smaller scale.
    static constexpr double kScale = 0.001;

    // The paint surfaces' types, which the map window's painting loads.
    static void SetUpTestSuite() { library_ = std::make_unique<test::TAutomationLibrary>(); }
    // The library is shared by all tests of a suite, so it goes after the last test and not with
    // each fixture.
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<test::TAutomationLibrary> library_;

    // The recorder is installed before the database opens, so error boxes from the whole set-up
    // are collected too and fail the check in the destructor.
    GisMapWindowServerFixture() {
        previousServices_ = SetUIServices(errors_);
        SetPrompter(errors_);
        info_ = test::FixtureDbInfo(server_);
        db_.SetDbInfo(info_.Get());
        db_.SetLogonName(test::kTestAdministratorName);
        // The connection data and the logon name have to be in place before the session is
        // activated. Everything created below needs the active session.
        db_.SetActive(true);
        TArea* area = db_.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        map_ = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
        layer_ = db_.CreateLayer(map_->ID(), "Слой", 0, 0);
        geometry_ = AddStyle("Граница", zestDefineGeometry, 0);
        label_ = AddStyle("Подпись", 0, 0);
        smallScale_ = AddStyle("Мелкий масштаб", zestDefineGeometry, 0.0001);
        project_ = db_.CreateProject(area->ID(), "Проект");
        project_->AddMap(map_->ID());
        // The selection asks for an object's layer through this callback, which reads db_. db_ is
        // declared before selection_ and so outlives it.
        selection_.SetOnGetLayerID([this](const TID& id) { return db_.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&db_);
        // The project is looked up in the database, so the database is set first. The project
        // already holds the map by now, which ShowAll relies on to find its view.
        view_.SetProjectID(project_->ID());
        view_.SelectInVisibleLayers = true;
        previousBeep_ = SetSelectorBeepHook([this] { ++beeps_; });
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(800, 600);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ShowAll();
        Navigate(kScale);
    }
    // The window goes first, while the view, the selection and the queue it was given still exist.
    // The global hook, prompter and services are then put back for the next test, and the recorded
    // errors are compared last, so that errors raised while the window closes count as well.
    ~GisMapWindowServerFixture() override {
        window_.reset();
        SetSelectorBeepHook(std::move(previousBeep_));
        SetPrompter(nullptr);
        SetUIServices(previousServices_);
        EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
    }

    // A style with one standard painter; upperScale bounds the paint scales it shows at (0: all).
    TStyle* AddStyle(const std::string& name, int32_t flags, double upperScale, TLayer* layer = nullptr) {
        // Without a layer argument the style goes to the fixture's own layer_.
        TStyle* style = db_.CreateStyle((layer ? layer : layer_)->ID(), name, flags, {});
        auto* painter = new TStdPainter;
        painter->Pen = MakePenInfo(0, 0, 4, 0, 0);
        painter->Brush = MakeBrushInfo(kBrushStyleClear, 0, 0, 0);
        // The bound belongs to the painter and not to the style. With 0.0001 the painter shows at
        // scales below 1:10000, and with 0 at all scales.
        painter->SetVisibleMin(upperScale);
        style->Painters().Add(painter);
        return style;
    }
    // A shape needs its map, layer and style views visible to be seen, so all three levels are
    // switched on. Only styles that exist at the time of the call are covered: a test that adds a
    // style calls this again. A failed ASSERT leaves just this method, and the caller runs on.
    void ShowAll() {
        TMapView* mapView = view_.FindMapView(map_->ID());
        ASSERT_NE(mapView, nullptr);
        mapView->SetVisible(true);
        TLayerView* layerView = view_.FindLayerView(layer_->ID());
        ASSERT_NE(layerView, nullptr);
        layerView->SetVisible(true);
        for (int i = 0; i < layerView->GetStyleViewCount(); ++i)
            layerView->GetStyleView(i)->SetVisible(true);
    }
    void Navigate(double scale, const TDPoint& center = {100, 100}) {
        window_->MapNavigator().Navigate(center, false, scale);
    }
    // An object of the layer with one shape per (contour, style).
    std::string AddObject(const std::vector<std::pair<std::vector<cc::TContourCommand>, TStyle*>>& contours) {
        return AddObjectTo(layer_, contours);
    }
    // Each pair becomes one shape in the given order, so a pair's position is the shape index that
    // tests later select by. The object is written in a transaction of its own and is committed
    // when the id is returned.
    std::string AddObjectTo(TLayer* layer,
                            const std::vector<std::pair<std::vector<cc::TContourCommand>, TStyle*>>& contours) {
        TStoredObjectProvider* styles = &db_.GetProvider(sokStyles);
        TShapeList shapes(styles);
        for (const auto& [commands, style] : contours) {
            auto shape = std::make_unique<TShape>(styles);
            for (const cc::TContourCommand& c : commands)
                shape->Contour().AddCommand(c);
            shape->SetStyle(style);
            shapes.Add(std::move(shape));
        }
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        std::string id;
        // The empty id argument leaves the choice of id to the transaction, which hands it back
        // through the last argument.
        t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
        t->Commit();
        return id;
    }
    std::string AddObject(const std::vector<cc::TContourCommand>& contour, TStyle* style = nullptr) {
        return AddObject({{contour, style ? style : geometry_}});
    }
    // Objects the theme hides.
    void HideInTheme(const std::string& id) {
        // With exclusion on, the listed ids are the hidden ones and the others stay shown. Further
        // calls add to the same list, so several objects can be hidden one after another.
        TObjectFilter& filter = window_->Theme().GetLayerTheme(layer_->ID())->Filter();
        filter.SetExclude(true);
        filter.IDs().Add(id);
        filter.SetEnabled(true);
    }

    // The conversion uses the window's current device info, so the same world point gives another
    // pixel after Navigate. Compute it right before the input it is meant for.
    QPoint At(const TDPoint& world) const {
        const TPoint p = window_->DeviceInfo().WorldToDevice(world);
        return {p.X, p.Y};
    }
    void Click(const TDPoint& world) { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, At(world)); }
    void DoubleClick(const TDPoint& world) {
        QTest::mouseDClick(window_.get(), Qt::LeftButton, {}, At(world));
    }
    // A move one pixel aside first: Qt drops a move to where the pointer already is.
    void MoveTo(const TDPoint& world) {
        QTest::mouseMove(window_.get(), At(world) + QPoint(1, 0));
        QTest::mouseMove(window_.get(), At(world));
    }
    void Key(Qt::Key key) { QTest::keyClick(window_.get(), key); }

    // Sorted, so tests do not depend on the order in which objects entered the selection. The
    // shape indexes are dropped; a test that cares about them asks selection_ itself.
    std::vector<std::string> Selected() const {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < selection_.GetCount(); ++i)
            ids.push_back(selection_.GetItem(i).ObjectID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Ids are given out at run time, so expected lists go through the same sorting as Selected
    // before they are compared.
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    const std::shared_ptr<test::TErrorBoxRecorder> errors_ = std::make_shared<test::TErrorBoxRecorder>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    test::TProgConfigFolder config_;
    test::TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // These pointers are filled by the constructor from objects that db_ created. The fixture does
    // not delete them, and they are of no use once db_ is gone.
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* geometry_ = nullptr;
    TStyle* label_ = nullptr;
    TStyle* smallScale_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    int beeps_ = 0;
    TSelectorBeepHook previousBeep_;
};

} // namespace korvo::editing_test
