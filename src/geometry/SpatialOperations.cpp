// The routines the overlay's classificators and builders share: which edges
// bound a contour, walking from a vertex along an edge, choosing the edge to
// leave a vertex by, and spreading one decision along a chain of edges.
#include "geometry/SpatialOperations.h"

#include "geometry/Geometry.h"

namespace korvo {

using TopoNets::TTopoEdge;
using TopoNets::TTopoVertex;

namespace {

// Larger than any angle cost: the starting point of PickEdgeAt.
constexpr double kNoCost = 15;
// The flatness test of DirectionAt.
constexpr double kFlatTolerance = 1e-8;

} // namespace

int32_t BoundaryEdgeCount(const TTopoVertex& vertex) {
    int32_t count = 0;
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i)
        if (!vertex.GetEdge(i)->AllContoursEven()) ++count;
    return count;
}

TTopoVertex* OtherEnd(const TTopoVertex& vertex, const TTopoEdge& edge, double& convexity) {
    if (edge.V1() == &vertex) {
        convexity = edge.Convexity();
        return edge.V2();
    }
    convexity = -edge.Convexity();
    return edge.V1();
}

double DirectionAt(const TTopoVertex& vertex, const TTopoEdge& edge) {
    const bool fromV1 = edge.V1() == &vertex;
    const Geomet::TDArcInfo record = edge.GetEdgeRecord();
    if (Geometry::ArcIsFlat(record, kFlatTolerance))
        return Geometry::PolarAngle(vertex.Point(), fromV1 ? record.P2 : record.P1);
    // Along the sweep from V1, against it from V2.
    const bool clockwise = (record.Sweep >= 0) != fromV1;
    return Geometry::TangentAngle(record.Center, vertex.Point(), clockwise);
}

bool PickEdgeAt(const TTopoVertex& vertex, TPickEdgeTest test, int32_t value, TTopoEdge*& edge,
                TPickEdgeCost cost, double angle) {
    edge = nullptr;
    bool any = false;
    double best = kNoCost;
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i) {
        TTopoEdge* const candidate = vertex.GetEdge(i);
        if (!test(*candidate, value)) continue;
        any = true;
        const double c = cost(vertex, *candidate, angle);
        if (c < best) {
            best = c;
            edge = candidate;
        }
    }
    return any;
}

void SpreadTag(TTopoEdge& edge, int32_t value) {
    edge.SetTag(value);
    // Tag 0 marks the edges still open: spreading 0 would never end.
    if (value == OverlayTagNone) return;
    for (TTopoVertex* vertex : {edge.V1(), edge.V2()}) {
        for (;;) {
            // Exactly two boundary edges; the first of them still open goes on.
            int32_t boundary = 0;
            TTopoEdge* next = nullptr;
            for (int32_t i = 0; i < vertex->EdgeCount() && boundary <= 2; ++i) {
                TTopoEdge* const candidate = vertex->GetEdge(i);
                if (candidate->AllContoursEven()) continue;
                ++boundary;
                if (!next && candidate->Tag() == OverlayTagNone) next = candidate;
            }
            if (boundary != 2 || !next) break;
            next->SetTag(value);
            double convexity = 0;
            vertex = OtherEnd(*vertex, *next, convexity);
        }
    }
}

void Execute(TAbstractTopoNetClassificator& classificator, TTaskExecution& taskExecution) {
    classificator.Classify(taskExecution);
    TopoNets::TTopoNet& net = classificator.Net();
    if (net.OnChange()) net.OnChange()(&net);
}

} // namespace korvo
