// The glue finder over a project view of the built KorvoServer: two vector
// maps whose layers hold polylines saved into their root sectors, a hidden
// layer view and a hidden style view, and the database's event source with
// a JScript "MapEditors_AddGlues" handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "editing/GisGlues.h"
#include "jscript/ScriptTestObjects.h"
#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/DbClients.h"
#include "scripting/JScriptRun.h"
#include "scripting/KorvoEvents.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;

// One shape of a saved object: a polyline and its style.
struct TGluePolyline {
    // World coordinates. The first point opens the contour and also seeds the object's bounds, so
    // the list must hold at least one.
    std::vector<TDPoint> Points;
    TStyle* Style;
};

// A glue as "<kind> <layer> <object> <shape> <hint>", the map-object parts
// empty for a plain glue.
std::string GlueLine(const TGlue* glue) {
    // Indexed by the numeric glue kind. Values above 3 are clamped and would read as "cross", and
    // 0 reads as "?".
    static const char* const kinds[] = {"?", "point", "edge", "cross"};
    std::string line = kinds[std::min<size_t>(size_t(GlueKind(glue)), 3)];
    // Only glues found on map objects carry layer, object and shape, so the script's vertex prints
    // just as "point скрипт".
    if (const auto* point = dynamic_cast<const TMapObjectPointGlue*>(glue))
        line += " " + point->LayerID + " " + point->ObjectID + " " + std::to_string(point->ShapeIndex);
    else if (const auto* edge = dynamic_cast<const TMapObjectEdgeGlue*>(glue))
        line += " " + edge->LayerID + " " + edge->ObjectID + " " + std::to_string(edge->ShapeIndex);
    return line + " " + glue->HintText;
}

class GisGlueFinderServerTest : public KorvoDbServerTest<> {
protected:
    static void SetUpTestSuite() {
        RegisterKorvoEventTypes();
        RegisterGisGluesTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    GisGlueFinderServerTest() {
        TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TProject* const project = db_.CreateProject(area->ID(), "Проект");
        TVectMap* const first = db_.CreateVectMap(area->ID(), "Карта 1", 0, 0);
        TVectMap* const second = db_.CreateVectMap(area->ID(), "Карта 2", 0, 0);
        project->AddMap(first->ID());
        project->AddMap(second->ID());
        visible_ = db_.CreateLayer(first->ID(), "Слой 1", 0, 0);
        hiddenLayer_ = db_.CreateLayer(first->ID(), "Скрытый слой", 0, 0);
        other_ = db_.CreateLayer(second->ID(), "Слой 2", 0, 0);
        TStyle* const line = AddLineStyle(*visible_, "Линия");
        hiddenStyle_ = AddLineStyle(*visible_, "Скрытая");
        TStyle* const hiddenLayerLine = AddLineStyle(*hiddenLayer_, "Линия");
        TStyle* const otherLine = AddLineStyle(*other_, "Линия 2");

        // Around (50, 50) with an aperture of 1: a vertex, an edge of a
        // hidden style, a vertex of a hidden layer, an edge on the second
        // map crossing the hidden one, and an object beyond the aperture box.
        PutPolylines(*visible_, "0001F0000001", {{{{50.5, 50.3}, {60, 60}, {70, 50}}, line}});
        PutPolylines(*visible_, "0001F0000002", {{{{80, 80}, {90, 90}}, line}});
        PutPolylines(*visible_, "0001F0000003", {{{{49.8, 40}, {49.8, 60}}, hiddenStyle_}});
        PutPolylines(*hiddenLayer_, "0001F0000005", {{{{50.1, 50.1}, {55, 55}}, hiddenLayerLine}});
        PutPolylines(*other_, "0001F0000004", {{{{40, 50.6}, {60, 50.6}}, otherLine}});
        static_cast<TSectorProvider&>(db_.GetProvider(sokSectors)).FreeMemory();

        view_.SetDatabase(&db_);
        view_.SetProjectID(project->ID());
        // Project order: the first map, then the second.
        view_.FindMapView(first->ID())->SetIndex(0);
        // The hidden layer's vertex (50.1, 50.1) is closer to (50, 50) than the visible layer's
        // (50.5, 50.3), so it would show up in the found lines if the layer's visibility were
        // ignored.
        view_.FindLayerView(hiddenLayer_->ID())->SetVisible(false);
        // Only the style is hidden here, while its layer stays visible. The edge at x = 49.8
        // passes 0.2 from the search point, so nothing but the style rule can keep it out.
        view_.FindLayerView(visible_->ID())->FindStyleView(hiddenStyle_->ID())->SetVisible(false);

        script_.AddItem("App", ComPtr<IDispatch>(log_.Get()));
        // The handler adds a vertex 0.1 to the right of the search point and logs the radius it
        // was given. The tests read that log to see whether, and with what aperture, the event was
        // raised.
        script_.Parse("function MapEditors_AddGlues(aX, aY, aRadius, aGlues) {\n"
                      "  aGlues.AddVertexGlue(aX + 0.1, aY, 'скрипт');\n"
                      "  App.Add(aRadius);\n"
                      "}\n");
        source_->ConnectScript(1, script_.Dispatch());
        db_.SetEventSource(source_.Get());
    }
    ~GisGlueFinderServerTest() override {
        // The database belongs to the base fixture and outlives this class's members. Both links
        // are cut here, before source_ and view_ are destroyed.
        db_.SetEventSource(nullptr);
        view_.SetDatabase(nullptr);
    }

    // A geometry-defining style drawn by a solid pen (a style without painters is never visible).
    TStyle* AddLineStyle(TLayer& layer, const std::string& name) {
        TStyle* const style = db_.CreateStyle(layer.ID(), name, zestDefineGeometry, {});
        auto* const painter = new TStdPainter;
        painter->Pen = MakePenInfo(kPenStyleSolid, 0x0000FF, kPenModeCopy, 0, 0);
        style->Painters().Add(painter);
        return style;
    }

    // Saves an object of polylines into the root sector of layer.
    void PutPolylines(TLayer& layer, const std::string& id, const std::vector<TGluePolyline>& shapes) {
        auto& sectors = static_cast<TSectorProvider&>(db_.GetProvider(sokSectors));
        const ComPtr<TSector> root = sectors.AcquireSector(layer.RootSectorID());
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
        object->ID = id;
        // The bounds start as an empty rectangle at the first point and grow with each point.
        // Object 0001F0000001 starts at (50.5, 50.3) and ends as 50.5, 50 to 70, 60. Without this
        // seed, whatever the bounds held before would be merged in.
        object->Bounds = {shapes[0].Points[0].X, shapes[0].Points[0].Y, shapes[0].Points[0].X,
                          shapes[0].Points[0].Y};
        for (const TGluePolyline& polyline : shapes) {
            auto shape = std::make_unique<TShape>(objects->StyleProvider());
            for (size_t i = 0; i < polyline.Points.size(); ++i) {
                const TDPoint& p = polyline.Points[i];
                if (i == 0)
                    shape->Contour().MoveTo(p);
                else
                    shape->Contour().LineTo(p);
                object->Bounds = {std::min(object->Bounds.X1, p.X), std::min(object->Bounds.Y1, p.Y),
                                  std::max(object->Bounds.X2, p.X), std::max(object->Bounds.Y2, p.Y)};
            }
            shape->SetStyle(polyline.Style);
            object->Shapes().Add(std::move(shape));
        }
        // The order matters: the object joins the sector's list, the sector is saved, and then the
        // client's object table is told which layer and sector hold this ID.
        objects->Add(object.Get());
        root->SaveObjects();
        db_.DbClient().MapObjects.UpdateObjectInfo(id, layer.ID(), root->ID());
    }

    // Keeps the order of the finder's list, so comparing the result also checks the order in which
    // glues were found.
    std::vector<std::string> Lines(TGisGlueFinder& finder) const {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < finder.Glues().Count(); ++i)
            lines.push_back(GlueLine(finder.Glues().GetItem(i)));
        return lines;
    }

    TLayer* visible_ = nullptr;
    TLayer* hiddenLayer_ = nullptr;
    TLayer* other_ = nullptr;
    TStyle* hiddenStyle_ = nullptr;
    TProjectView view_;
    ComPtr<TTestList> log_{new TTestList()};
    ComPtr<TContextCards> cards_{new TContextCards()};
    // Must stay below log_ and cards_: members are initialized in declaration order, and this
    // initializer uses both.
    ComPtr<TKorvoEventSource> source_{
        new TKorvoEventSource(static_cast<IDispatch*>(log_.Get()), cards_.Get())};
    TJScriptRun script_;
};

// Found glues come in a fixed order: the first map's objects, then the second map's, then whatever
// the script adds. The vertex of 0001F0000001 lies 0.5 and 0.3 from the point and stands for its
// shape, so no edge of that shape is listed.
TEST_F(GisGlueFinderServerTest, VisibleLayersInProjectOrderThenTheScriptsGlues) {
    TPaintParams params;
    // Together with the paper aperture of 0.001 passed to the finder, this gives a world aperture
    // of 0.001 / 0.001 = 1.
    params.Scale = 0.001;
    const TDPoint point{50, 50};
    const std::string o1 = visible_->ID() + " 0001F0000001 0";
    const std::string o3 = visible_->ID() + " 0001F0000003 0";
    const std::string o4 = other_->ID() + " 0001F0000004 0";
    struct Case {
        const char* Name;
        // Names one shape that is searched although its style is hidden; an empty reference names
        // none.
        TObjectShapeRef Ref;
        std::vector<std::string> Found;
        std::vector<std::string> Crosses;
    };
    const Case cases[] = {
        {"hidden style skipped",
         {},
         {"point " + o1 + " Линия", "edge " + o4 + " Линия 2", "point скрипт"},
         {}},
        {"referenced shape of the hidden style",
         MakeObjectShapeRef("0001F0000003", 0, -1),
         {"point " + o1 + " Линия", "edge " + o3 + " Скрытая", "edge " + o4 + " Линия 2", "point скрипт"},
         {"cross Скрытая X Линия 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log is shared by the cases, and each expects exactly one entry from its own search.
        log_->Items.clear();
        TGisGlueFinder finder(params, 0.001, 0, c.Ref, nullptr, &view_);
        ASSERT_DOUBLE_EQ(finder.Aperture(), 1);
        finder.FindGlues(point);
        EXPECT_EQ(Lines(finder), c.Found);
        ASSERT_EQ(log_->Items.size(), 1u);
        // The radius handed to the script is the world aperture, not the paper size of 0.001.
        EXPECT_EQ(log_->Items[0].AsDouble(), 1.0);
        // The script's vertex is the nearest point glue.
        ASSERT_NE(finder.BestGlue(), nullptr);
        // Its distance is 0.1, against about 0.58 for the vertex of 0001F0000001. In the second
        // case an edge lies 0.2 away, but a point glue is preferred to an edge.
        EXPECT_EQ(finder.BestGlue()->HintText, "скрипт");
        EXPECT_FALSE(IsMapObjectGlue(finder.BestGlue()));

        // Crossings are a separate step after the search, since they are formed from edges already
        // found. In the first case only one edge was found, so there is nothing to cross.
        finder.AddCrossGlues(point);
        std::vector<std::string> crosses = Lines(finder);
        // Crossings are appended behind the glues found before, so cutting off that many leading
        // lines leaves just the crossings.
        crosses.erase(crosses.begin(), crosses.begin() + std::ptrdiff_t(c.Found.size()));
        EXPECT_EQ(crosses, c.Crosses);
        if (!c.Crosses.empty()) {
            // The vertical line x = 49.8 meets the horizontal line y = 50.6 at (49.8, 50.6), about
            // 0.63 from the search point and so within the aperture of 1.
            const TGlue* cross = finder.Glues().GetItem(finder.Glues().Count() - 1);
            EXPECT_NEAR(cross->Point.X, 49.8, 1e-9);
            EXPECT_NEAR(cross->Point.Y, 50.6, 1e-9);
            EXPECT_TRUE(IsMapObjectGlue(cross));
        }
    }
}

// Two independent conditions are checked at once: with both maps hidden no object is searched, and
// with no event source on the database the script is not called, although it is still connected to
// source_.
TEST_F(GisGlueFinderServerTest, HiddenMapsAndUnboundSourcesGiveNothing) {
    TPaintParams params;
    params.Scale = 0.001;
    view_.GetMapView(0)->SetVisible(false);
    view_.GetMapView(1)->SetVisible(false);
    db_.SetEventSource(nullptr);
    TGisGlueFinder finder(params, 0.001, 0, {}, nullptr, &view_);
    finder.FindGlues({50, 50});
    EXPECT_EQ(finder.Glues().Count(), 0);
    EXPECT_TRUE(log_->Items.empty());
}

} // namespace
} // namespace korvo::test
