// The mass operations' server tests: one open database of the built
// KorvoServer with an area, a map and a layer "Слой" of three styles
// ("Граница" and "Дорога" define geometry, "Подпись" does not), a project
// view whose active layer it is, a selection list, a scripted prompter, and
// helpers that make objects of given shapes and read them back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/UndoManagers.h"
#include "platform/MessageQueue.h"
#include "queries/MassOperations.h"
#include "remote/DbClients.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {

// A shape: a polygon through points, or with Convexity an arc from the
// first to the second point, closed.
struct TMassShape {
    TStyle* Style;
    std::vector<Geomet::TDPoint> Points;
    double Convexity = 0;
};

// Records what a run shows; the per-object question goes to the prompter.
struct TMassTestHost final : TMassOperationHost {
    std::vector<std::string> Texts;
    int32_t Steps = 0;
    int32_t Total = 0;
    bool Ended = false;
    void ProgressStart(int32_t total) override { Total = total; }
    void ProgressStep() override { ++Steps; }
    void ProgressText(const std::string& text) override { Texts.push_back(text); }
    void ProgressEnd() override { Ended = true; }
};

class TMassOperationsFixture : public ::testing::Test {
protected:
    TMassOperationsFixture() {
        info_ = FixtureDbInfo(server_);
        s_.Open(*info_);
        area_ = Db().CreateArea("Участок", {-1000, -1000, 1000, 1000}, 0, 0);
        map_ = Db().CreateVectMap(area_->ID(), "Карта", 0, 1e9);
        layer_ = Db().CreateLayer(map_->ID(), "Слой", 0, 1e9);
        border_ = MakeStyle(layer_, "Граница", zestDefineGeometry);
        road_ = MakeStyle(layer_, "Дорога", zestDefineGeometry);
        label_ = MakeStyle(layer_, "Подпись", 0);
        project_ = Db().CreateProject(area_->ID(), "Проект");
        project_->AddMap(map_->ID());
    }

    // Opens the project (call after every map and layer exists) and makes layer active.
    void OpenView(TLayer* layer) {
        view_.SetDatabase(&Db());
        view_.SetProjectID(project_->ID());
        view_.SetActiveLayerView(view_.FindLayerView(layer->ID()));
        ASSERT_NE(view_.ActiveLayerView(), nullptr);
    }

    TGisDatabase& Db() { return s_.Db; }

    TStyle* MakeStyle(TLayer* layer, const std::string& name, int32_t flags) {
        TStyle* style = Db().CreateStyle(layer->ID(), name, flags, {});
        style->Painters().Add(CreateDefaultStdPainter().Get());
        style->Save();
        return style;
    }

    // One object of shapes in layer, with attribute requests; its ID.
    std::string MakeObject(TLayer* layer, const std::vector<TMassShape>& shapes,
                           const TSemDataChangeRequestList* sem = nullptr) {
        const ComPtr<IDataTransaction> t = Db().StartTransaction(nullptr, "Создание", false);
        TShapeList list(&Db().GetProvider(sokStyles));
        for (const TMassShape& s : shapes) {
            auto shape = std::make_unique<TShape>(&Db().GetProvider(sokStyles));
            shape->Contour().MoveTo(s.Points[0]);
            if (s.Convexity != 0) {
                shape->Contour().ArcTo(s.Points[1], s.Convexity);
            } else {
                for (size_t i = 1; i < s.Points.size(); ++i) shape->Contour().LineTo(s.Points[i]);
            }
            shape->Contour().CloseLine();
            shape->SetStyle(s.Style);
            list.Add(std::move(shape));
        }
        std::string id;
        t->CreateObject(layer, "", &list, sem, nullptr, id);
        t->Commit();
        return id;
    }

    // A unit square at (k, 0) of style.
    std::string MakeSquare(TStyle* style, double k = 0) {
        return MakeObject(layer_, {{style, {{k, 0}, {k + 1, 0}, {k + 1, 1}, {k, 1}}}});
    }

    std::vector<std::string> StyleNamesOf(const std::string& id) {
        std::vector<std::string> names;
        const ComPtr<TMapObject> object = Db().MapObjects().GetObject(id);
        for (int32_t i = 0; i < object->Shapes().GetCount(); ++i) {
            const TStyle* style = object->Shapes().GetShape(i)->Style();
            names.push_back(style ? style->Name : std::string());
        }
        return names;
    }

    // Sorted.
    std::vector<std::string> LayerObjects(TLayer* layer) {
        std::vector<std::string> ids = Db().DbClient().MapObjects.GetLayerObjectIDs(layer->ID());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    void Select(const std::vector<std::string>& ids) {
        for (const std::string& id : ids) selection_.Add(id, -1, 0);
    }

    TMassOperationSource Source(bool selectedOnly, TLayer* layer = nullptr) {
        TMassOperationSource source;
        source.Database = &Db();
        source.Layer = layer ? layer : layer_;
        source.Selection = &selection_;
        source.SelectedOnly = selectedOnly;
        source.Host = &host_;
        return source;
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TSemTablesSession s_;
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* border_ = nullptr;
    TStyle* road_ = nullptr;
    TStyle* label_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    TMassTestHost host_;
    ScopedPrompter prompter_;
};

} // namespace korvo::test
