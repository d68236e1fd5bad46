// The bench polylines (BenchPolylines.h) saved as the objects of one layer of
// an open database: a quadtree of sectors of a few levels under the layer's
// root sector, each polyline a one-shape object in the deepest sector that
// holds its bounds, written through SaveObjects.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BenchPolylines.h"
#include "base/BinIds.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/DbClients.h"

namespace korvo::bench {

class TBenchPolylineSectors {
public:
    // The root sector of layer over bounds and depth levels of four children each.
    TBenchPolylineSectors(TGisDatabase& db, TLayer& layer, const Geomet::TDRect& bounds, int depth)
        : db_(db) {
        sectors_.push_back({Sectors().AcquireSector(layer.RootSectorID()), bounds, 0});
        for (size_t n = 0; n < sectors_.size(); ++n) {
            if (sectors_[n].Depth == depth) continue;
            const Geomet::TDRect b = sectors_[n].Bounds;
            const double midX = (b.X1 + b.X2) / 2, midY = (b.Y1 + b.Y2) / 2;
            const std::array<Geomet::TDRect, SectorChildCount> quarters{{{b.X1, b.Y1, midX, midY},
                                                                         {midX, b.Y1, b.X2, midY},
                                                                         {b.X1, midY, midX, b.Y2},
                                                                         {midX, midY, b.X2, b.Y2}}};
            for (size_t i = 0; i < SectorChildCount; ++i) {
                const std::string id = db_.DbClient().GenerateID();
                const ComPtr<TSector> child(static_cast<TSector*>(Sectors().CreateObject(id, 0)));
                child->LayerID = layer.ID();
                child->Bounds = quarters[i];
                child->Append();
                sectors_[n].Sector->SetChildID(i, id);
                sectors_[n].Children[i] = static_cast<int>(sectors_.size());
                sectors_.push_back({child, quarters[i], sectors_[n].Depth + 1});
            }
            sectors_[n].Sector->Save();
        }
    }

    TSectorProvider& Sectors() { return static_cast<TSectorProvider&>(db_.GetProvider(sokSectors)); }

    // The first count polylines as objects of style, IDs of class 0x0A numbered
    // from 1; visit(points) sees each polyline first.
    template <class Visit>
    void PutPolylines(int count, TStyle& style, Visit&& visit, TBenchPolylineVertices range = {}) {
        std::vector<ComPtr<TMapObjectList>> lists;
        for (TSectorNode& s : sectors_)
            lists.push_back(s.Sector->GetObjects());
        uint32_t number = 0;
        ForEachBenchPolyline(count, [&](const std::vector<Geomet::TDPoint>& points) {
            visit(points);
            Geomet::TDRect bounds{points[0].X, points[0].Y, points[0].X, points[0].Y};
            for (const Geomet::TDPoint& p : points)
                bounds = {std::min(bounds.X1, p.X), std::min(bounds.Y1, p.Y), std::max(bounds.X2, p.X),
                          std::max(bounds.Y2, p.Y)};
            TMapObjectList& list = *lists[DeepestHolding(bounds)];
            const ComPtr<TMapObject> object(new TMapObject(list.StyleProvider()));
            object->ID = BinIdToStr(TBinId{0x0A, ++number});
            object->Bounds = bounds;
            auto shape = std::make_unique<TShape>(list.StyleProvider());
            shape->Contour().MoveTo(points[0]);
            for (size_t k = 1; k < points.size(); ++k)
                shape->Contour().LineTo(points[k]);
            shape->SetStyle(&style);
            object->Shapes().Add(std::move(shape));
            list.Add(object.Get());
        }, range);
        for (TSectorNode& s : sectors_)
            s.Sector->SaveObjects();
    }

private:
    // A sector of the quadtree with the bounds its children split.
    struct TSectorNode {
        ComPtr<TSector> Sector;
        Geomet::TDRect Bounds;
        int Depth = 0;
        std::array<int, SectorChildCount> Children{-1, -1, -1, -1};
    };

    size_t DeepestHolding(const Geomet::TDRect& bounds) const {
        size_t node = 0;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (const int child : sectors_[node].Children) {
                if (child < 0) continue;
                const Geomet::TDRect& c = sectors_[size_t(child)].Bounds;
                if (bounds.X1 >= c.X1 && bounds.Y1 >= c.Y1 && bounds.X2 <= c.X2 && bounds.Y2 <= c.Y2) {
                    node = size_t(child);
                    deeper = true;
                    break;
                }
            }
        }
        return node;
    }

    TGisDatabase& db_;
    std::vector<TSectorNode> sectors_;
};

// A project of one vector map over an area of the polylines' square, with
// one layer of a solid one-pixel blue line style holding the first count
// polylines in depth levels of sectors; visit sees each polyline's points.
template <class Visit>
TProject& PutBenchPolylineProject(TGisDatabase& db, int count, int depth, Visit&& visit,
                                  TBenchPolylineVertices range = {}) {
    const Geomet::TDRect square{0, 0, kBenchPolylineWorldSide, kBenchPolylineWorldSide};
    TArea* area = db.CreateArea("Участок", square, 0, 0);
    TProject* project = db.CreateProject(area->ID(), "Проект");
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 0);
    project->AddMap(map->ID());
    TLayer* layer = db.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* style = db.CreateStyle(layer->ID(), "Линия", zestDefineGeometry, {});
    auto* painter = new TStdPainter;
    painter->Pen = MakePenInfo(kPenStyleSolid, 0xFF0000, kPenModeCopy, 0, 0);
    painter->Brush = MakeBrushInfo(kBrushStyleClear, 0xFFFFFF, 0xFFFFFF, 0);
    style->Painters().Add(painter);
    style->Save(); // a new session reads the painter from the database
    TBenchPolylineSectors sectors(db, *layer, square, depth);
    sectors.PutPolylines(count, *style, std::forward<Visit>(visit), range);
    return *project;
}

} // namespace korvo::bench
