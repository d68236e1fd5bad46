// The shape creator's rig over the built KorvoServer: the map window rig
// with the layer active, a host that lends the context page "Координаты",
// styles with their own creation options, the creator started through the
// layer editor, the window activated so that the menu's shortcuts work, and
// both message queues pumped after each step.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "baseui/Application.h"
#include "editing/LayerEditors.h"
#include "editing/ShapeCreatorForms.h"
#include "editing/ShapeCreators.h"
#include "figures/PicturePainters.h"
#include "model/Areas.h"
#include "model/MapObjects.h"

namespace korvo::editing_test {

class ShapeCreatorFixture : public GisMapWindowServerFixture {
protected:
    ShapeCreatorFixture() : editor_(window_->LayerEditor()) {
        view_.SetActiveLayerView(view_.FindLayerView(layer_->ID()));
        window_->SetOnRequestContextPage([this](const std::string& name) {
            requested_.push_back(name);
            return &page_;
        });
        window_->SetOnReleaseContextPage([this](TContextPage* page) { released_.push_back(page); });
        editor_.OnReselectRequest = [this](const TID& id, int32_t) { created_.push_back(id); };
    }
    // The creator leaves the window before the page goes.
    ~ShapeCreatorFixture() override {
        editor_.StopHandler();
        Pump();
    }

    // A geometry style of the layer with the creation options.
    TStyle* CreationStyle(const std::string& name, const TShapeOptions& options) {
        TStyle* style = AddStyle(name, zestDefineGeometry, 0);
        style->ShapeOptions = options;
        ShowAll();
        return style;
    }
    static TShapeOptions Options(uint8_t start, uint8_t closing, bool ortho = false, uint16_t minPoints = 1,
                                 uint16_t maxPoints = 0) {
        TShapeOptions options;
        options.CreationStart = start;
        options.CreationClosing = closing;
        options.CreationStartOrtho = ortho ? 1 : 0;
        options.MinPoints = minPoints;
        options.MaxPoints = maxPoints;
        return options;
    }
    // The layer editor's creator of a new object of style.
    TShapeCreator& Start(TStyle* style, uint8_t flags = 0) {
        editor_.StartObjectCreation("", style, flags);
        auto* creator = dynamic_cast<TShapeCreator*>(editor_.Handler());
        EXPECT_NE(creator, nullptr);
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        window_->setFocus();
        Pump();
        return *creator;
    }
    TShapeCreator& Creator() const { return *dynamic_cast<TShapeCreator*>(editor_.Handler()); }
    // The window's and the program's queues, a few rounds.
    void Pump() {
        for (int i = 0; i < 3; ++i) {
            queue_.ProcessMessages();
            Application().ProcessMessages();
        }
    }
    void ClickAt(const TDPoint& world) {
        MoveTo(world);
        Click(world);
        Pump();
    }
    void Shortcut(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window_.get(), key, modifiers);
        Pump();
    }
    // The errors shown so far, then forgotten.
    std::vector<std::string> TakeErrors() {
        std::vector<std::string> shown;
        shown.swap(errors_->Errors);
        return shown;
    }
    // The contour of the object's first shape as a second session reads it.
    std::vector<cc::TContourCommand> StoredCommands(const std::string& id) {
        TGisDatabase other;
        OpenSecond(other);
        std::vector<cc::TContourCommand> commands;
        if (!other.MapObjects().ObjectExists(id)) return commands;
        const ComPtr<TMapObject> object = other.MapObjects().GetObject(id);
        const cc::TContour& contour = object->Shapes().GetShape(0)->Contour();
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i) commands.push_back(contour.GetCommand(i));
        return commands;
    }
    static std::vector<int> Kinds(const std::vector<cc::TContourCommand>& commands) {
        std::vector<int> kinds;
        for (const cc::TContourCommand& c : commands) kinds.push_back(c.Kind);
        return kinds;
    }
    static std::vector<int> Kinds(const cc::TContour& contour) {
        std::vector<int> kinds;
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i) kinds.push_back(contour.GetCommandKind(i));
        return kinds;
    }
    // A second session as another user (one user attaches once).
    void OpenSecond(TGisDatabase& other) {
        if (secondUser_.empty()) secondUser_ = test::MakeTestUser(db_.DbClient(), "Второй");
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        other.SetDbInfo(info_.Get());
        other.SetLogonName("Второй");
        other.SetActive(true);
        SetUIServices(previous);
    }
    int32_t StoredObjectCount(const std::string& layerID) {
        TGisDatabase other;
        OpenSecond(other);
        int32_t count = 0;
        other.MapObjects().ForEachObjectOfLayer(layerID, [&count](TMapObject&, bool&) { ++count; });
        return count;
    }
    // The world length of one device pixel at the current scale.
    double Pixel() const {
        const TDPoint a = window_->DeviceInfo().DeviceToWorld({0, 0});
        const TDPoint b = window_->DeviceInfo().DeviceToWorld({1, 0});
        return a.DistanceTo(b);
    }

    // A layer related to the fixture's layer and an unrelated one, each with
    // one geometry style, visible in the view.
    void AddNeighbourLayers() {
        neighbours_ = db_.CreateLayer(map_->ID(), "Соседи", 0, 0);
        border_ = AddStyle("Граница соседа", zestDefineGeometry, 0, neighbours_);
        strangers_ = db_.CreateLayer(map_->ID(), "Чужие", 0, 0);
        stranger_ = AddStyle("Граница чужого", zestDefineGeometry, 0, strangers_);
        const ComPtr<TRelation> relation(new TRelation(&db_.GetProvider(sokRelations), db_.DbClient().GenerateID()));
        relation->LayerID1 = layer_->ID();
        relation->LayerID2 = neighbours_->ID();
        relation->Append();
        for (TLayer* layer : {neighbours_, strangers_}) {
            TLayerView* layerView = view_.FindLayerView(layer->ID());
            EXPECT_NE(layerView, nullptr);
            if (!layerView) continue;
            layerView->SetVisible(true);
            for (int i = 0; i < layerView->GetStyleViewCount(); ++i) layerView->GetStyleView(i)->SetVisible(true);
        }
    }

    TLayerEditor& editor_;
    // Set by AddNeighbourLayers.
    TLayer* neighbours_ = nullptr;
    TStyle* border_ = nullptr;
    TLayer* strangers_ = nullptr;
    TStyle* stranger_ = nullptr;
    TContextPage page_;
    std::vector<std::string> requested_;
    std::vector<TContextPage*> released_;
    std::string secondUser_;
    // The new objects the layer editor asked to select.
    std::vector<std::string> created_;
};

} // namespace korvo::editing_test
