// Scenes of a project on the built KorvoServer for the painting tests: a
// database with one area and one project, vector maps with layers, styles
// and objects saved into the layers' root sectors, and a painter kind that
// records what it is asked to draw. World coordinates are paper metres here
// (the identity projection), so rectangles are given in pixels at 96 dpi.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Painters.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"

namespace korvo::test {

// Writes "<tag>:<object ID>" for every shape it is asked to draw, or raises
// when fails is set; tables, when given, gets the attribute tables of the
// access it was handed.
class TRecordingPainter final : public TPainter {
public:
    TRecordingPainter(std::vector<std::string>& log, std::string tag, bool fails = false,
                      std::vector<const TSemTableList*>* tables = nullptr)
        : TPainter(100), log_(log), tag_(std::move(tag)), fails_(fails), tables_(tables) {}

    void Paint(const ContoursAndComplex::TContour&, TSemAccess* access, TPaintParams&) override {
        if (fails_) throw Exception("сбой рисования");
        log_.push_back(tag_ + ":" + (access ? access->ObjectID() : std::string()));
        if (tables_) {
            auto* tableAccess = dynamic_cast<TSemTableAccess*>(access);
            tables_->push_back(tableAccess ? &tableAccess->Tables() : nullptr);
        }
    }
    void CollectColors(TPalColors&) override {}
    bool GetBounds(const ContoursAndComplex::TContour&, TSemAccess*, Geomet::TDRect&) override { return false; }
    bool HitTest(const ContoursAndComplex::TContour&, TSemAccess*, intptr_t, TPaintParams&, const TPoint&) override { return false; }
    bool PickNearest(const ContoursAndComplex::TContour&, TSemAccess*, TPainterHit&, TPaintParams&, const TPoint&) override {
        return false;
    }
    bool IntersectsRect(const ContoursAndComplex::TContour&, TSemAccess*, const Geomet::TDRect&) override { return false; }
    void GetPaperOutline(const ContoursAndComplex::TContour&, TSemAccess*, bool&, ContoursAndComplex::TContour&, TPaintParams&) override {}
    void GetPaintExtent(TPaintParams&, Geomet::TDRect& rect) override { rect = {0, 0, 0, 0}; }
    bool AcceptTextVisitor(TPainterTextVisitor&) override { return false; }

private:
    std::vector<std::string>& log_;
    std::string tag_;
    bool fails_;
    std::vector<const TSemTableList*>* tables_;
};

// Paper metres of pixels.
inline double Px(double pixels) {
    return PaperMetresOfPixels(pixels);
}
inline Geomet::TDRect PxRect(double x1, double y1, double x2, double y2) {
    return {Px(x1), Px(y1), Px(x2), Px(y2)};
}

inline std::string ObjectIDOf(int number) {
    const std::string digits = std::to_string(number);
    return "0001F" + std::string(7 - digits.size(), '0') + digits;
}

// A solid fill without outline.
inline TStdPainter* FillPainter(COLORREF colour) {
    auto* painter = new TStdPainter;
    painter->Brush = MakeBrushInfo(0, colour, 0, 0);
    painter->Pen = MakePenInfo(5, 0, 4, 0, 0);
    return painter;
}

// The database of a started server, opened by the administrator, with one
// area and one project.
// Saves an object with one shape per (rectangle, style) into the root sector of layer.
inline void PutSceneObject(TGisDatabase& db, TLayer& layer, const std::string& id,
                           const std::vector<std::pair<Geomet::TDRect, TStyle*>>& shapes) {
    auto& sectors = static_cast<TSectorProvider&>(db.GetProvider(sokSectors));
    const ComPtr<TSector> root = sectors.AcquireSector(layer.RootSectorID());
    const ComPtr<TMapObjectList> objects = root->GetObjects();
    const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
    object->ID = id;
    bool first = true;
    for (const auto& [rect, style] : shapes) {
        auto shape = std::make_unique<TShape>(objects->StyleProvider());
        shape->Contour().AddRect(rect, true);
        shape->SetStyle(style);
        object->Shapes().Add(std::move(shape));
        if (first)
            object->Bounds = rect;
        else
            object->Bounds = {std::min(object->Bounds.X1, rect.X1), std::min(object->Bounds.Y1, rect.Y1),
                              std::max(object->Bounds.X2, rect.X2), std::max(object->Bounds.Y2, rect.Y2)};
        first = false;
    }
    objects->Add(object.Get());
    root->SaveObjects();
    db.DbClient().MapObjects.UpdateObjectInfo(id, layer.ID(), root->ID());
}

class TMapScene {
public:
    TMapScene() {
        Db.SetDbInfo(info_.Get());
        Db.SetLogonName(kTestAdministratorName);
        Db.SetActive(true);
        Area = Db.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        Project = Db.CreateProject(Area->ID(), "Проект");
    }

    TVectMap* AddVectMap(const std::string& name) {
        TVectMap* map = Db.CreateVectMap(Area->ID(), name, 0, 0);
        Project->AddMap(map->ID());
        return map;
    }
    TStyle* AddStyle(TLayer& layer, const std::string& name, int32_t flags, TPainter* painter) {
        TStyle* style = Db.CreateStyle(layer.ID(), name, flags, {});
        if (painter) style->Painters().Add(painter);
        return style;
    }
    void PutObject(TLayer& layer, const std::string& id,
                   const std::vector<std::pair<Geomet::TDRect, TStyle*>>& shapes) {
        PutSceneObject(Db, layer, id, shapes);
    }

    // The server's database, for a second session.
    TDbInfo& Info() const noexcept { return *info_; }

private:
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);

public:
    TGisDatabase Db;
    TArea* Area = nullptr;
    TProject* Project = nullptr;
};

} // namespace korvo::test
